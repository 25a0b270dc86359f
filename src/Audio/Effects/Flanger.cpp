/*
 * Configures an OpenAL EFX flanger through the helpers inherited from Abstract. The constructor
 * assigns the effect type, the ranged setters hand their bounds and a property name to setInt or
 * setFloat, and the getters go through readInt or readFloat.
 */
#include "Flanger.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Flanger::Flanger () noexcept
	{
		this->assignType(AL_EFFECT_FLANGER, ClassId, "Unable to generate OpenAL Flanger effect !");
	}

	void
	Flanger::resetProperties () noexcept
	{
		// The defaults skip the range checks because these constants already lie inside the
		// setters' ranges; the delay of 0.002, for example, is the middle of 0.0 to 0.004.
		this->writeInt(AL_FLANGER_WAVEFORM, static_cast< int >(WaveForm::Triangle));
		this->writeInt(AL_FLANGER_PHASE, 0);
		this->writeFloat(AL_FLANGER_RATE, 0.27F);
		this->writeFloat(AL_FLANGER_DEPTH, 1.0F);
		this->writeFloat(AL_FLANGER_FEEDBACK, -0.5F);
		this->writeFloat(AL_FLANGER_DELAY, 0.002F);
	}

	void
	Flanger::setWaveForm (WaveForm value) noexcept
	{
		// Anything other than Triangle is written as 0, so OpenAL receives nothing but 0 or 1
		// here.
		this->writeInt(AL_FLANGER_WAVEFORM, value == WaveForm::Triangle ? 1 : 0);
	}

	Flanger::WaveForm
	Flanger::waveForm () const noexcept
	{
		// Without EFX there is no property to read, so the answer is Triangle, the same waveform
		// resetProperties selects.
		if ( !OpenAL::g_isEFXAvailable )
		{
			return WaveForm::Triangle;
		}

		return this->readInt(AL_FLANGER_WAVEFORM) != 0 ? WaveForm::Triangle : WaveForm::Sinusoid;
	}

	void
	Flanger::setPhase (int value) noexcept
	{
		this->setInt(ClassId, AL_FLANGER_PHASE, value, -180, 180, "Phase");
	}

	int
	Flanger::phase () const noexcept
	{
		return this->readInt(AL_FLANGER_PHASE);
	}

	void
	Flanger::setRate (float value) noexcept
	{
		this->setFloat(ClassId, AL_FLANGER_RATE, value, 0.0F, 10.0F, "Rate");
	}

	float
	Flanger::rate () const noexcept
	{
		return this->readFloat(AL_FLANGER_RATE);
	}

	void
	Flanger::setDepth (float value) noexcept
	{
		this->setFloat(ClassId, AL_FLANGER_DEPTH, value, 0.0F, 1.0F, "Depth");
	}

	float
	Flanger::depth () const noexcept
	{
		return this->readFloat(AL_FLANGER_DEPTH);
	}

	void
	Flanger::setFeedBack (float value) noexcept
	{
		this->setFloat(ClassId, AL_FLANGER_FEEDBACK, value, -1.0F, 1.0F, "Feedback");
	}

	float
	Flanger::feedBack () const noexcept
	{
		return this->readFloat(AL_FLANGER_FEEDBACK);
	}

	void
	Flanger::setDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_FLANGER_DELAY, value, 0.0F, 0.004F, "Delay");
	}

	float
	Flanger::delay () const noexcept
	{
		return this->readFloat(AL_FLANGER_DELAY);
	}
}
