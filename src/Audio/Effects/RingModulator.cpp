/*
 * Controls an OpenAL EFX ring modulator through a carrier frequency, a high-pass cut-off and a
 * carrier waveform. The two frequencies are range-checked, and the waveform passes through
 * threeValued in both directions.
 */
#include "RingModulator.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	RingModulator::RingModulator () noexcept
	{
		this->assignType(AL_EFFECT_RING_MODULATOR, ClassId, "Unable to generate OpenAL Ring Modulator effect !");
	}

	void
	RingModulator::resetProperties () noexcept
	{
		// Multiplying by the carrier yields sums and differences: a 1000 Hz input with this 440 Hz
		// carrier gives 560 Hz and 1440 Hz.
		this->writeFloat(AL_RING_MODULATOR_FREQUENCY, 440.0F);
		this->writeFloat(AL_RING_MODULATOR_HIGHPASS_CUTOFF, 800.0F);
		this->writeInt(AL_RING_MODULATOR_WAVEFORM, static_cast< int >(WaveForm::Sinusoid));
	}

	void
	RingModulator::setFrequency (float value) noexcept
	{
		this->setFloat(ClassId, AL_RING_MODULATOR_FREQUENCY, value, 0.0F, 8000.0F, "Frequency");
	}

	float
	RingModulator::frequency () const noexcept
	{
		return this->readFloat(AL_RING_MODULATOR_FREQUENCY);
	}

	void
	RingModulator::setHighPassCutOff (float value) noexcept
	{
		this->setFloat(ClassId, AL_RING_MODULATOR_HIGHPASS_CUTOFF, value, 0.0F, 24000.0F, "HighPass CutOff");
	}

	float
	RingModulator::highPassCutOff () const noexcept
	{
		return this->readFloat(AL_RING_MODULATOR_HIGHPASS_CUTOFF);
	}

	void
	RingModulator::setWaveForm (WaveForm value) noexcept
	{
		this->writeInt(AL_RING_MODULATOR_WAVEFORM, threeValued(static_cast< int >(value)));
	}

	RingModulator::WaveForm
	RingModulator::waveForm () const noexcept
	{
		// WaveForm names only 0 to 2, so the integer read goes through threeValued before it is
		// cast.
		return static_cast< WaveForm >(threeValued(this->readInt(AL_RING_MODULATOR_WAVEFORM)));
	}
}
