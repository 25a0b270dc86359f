/*
 * Drives an EFX four-band equalizer: a low shelf, two mid bands and a high shelf. The constructor
 * assigns the type, after which each band is tuned through its own range-checked setters; no
 * setter looks at another band's values. Getters query OpenAL, which holds the only copy.
 */
#include "Equalizer.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Equalizer::Equalizer () noexcept
	{
		this->assignType(AL_EFFECT_EQUALIZER, ClassId, "Unable to generate OpenAL Equalize effect !");
	}

	void
	Equalizer::resetProperties () noexcept
	{
		// All four gains are written as 1.0, so the preset is flat: the cut-offs, centres and
		// widths become audible only once a gain moves away from 1.0.
		this->writeFloat(AL_EQUALIZER_LOW_GAIN, 1.0F);
		this->writeFloat(AL_EQUALIZER_LOW_CUTOFF, 200.0F);
		this->writeFloat(AL_EQUALIZER_MID1_GAIN, 1.0F);
		this->writeFloat(AL_EQUALIZER_MID1_CENTER, 500.0F);
		this->writeFloat(AL_EQUALIZER_MID1_WIDTH, 1.0F);
		this->writeFloat(AL_EQUALIZER_MID2_GAIN, 1.0F);
		this->writeFloat(AL_EQUALIZER_MID2_CENTER, 3000.0F);
		this->writeFloat(AL_EQUALIZER_MID2_WIDTH, 1.0F);
		this->writeFloat(AL_EQUALIZER_HIGH_GAIN, 1.0F);
		this->writeFloat(AL_EQUALIZER_HIGH_CUTOFF, 6000.0F);
	}

	void
	Equalizer::setLowGain (float value) noexcept
	{
		// Gains are linear factors, not decibels: 0.126 is about -18 dB and 7.943 about +18 dB. A
		// 0 is refused, so a band can be lowered but not removed.
		this->setFloat(ClassId, AL_EQUALIZER_LOW_GAIN, value, 0.126F, 7.943F, "Low gain");
	}

	float
	Equalizer::lowGain () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_LOW_GAIN);
	}

	void
	Equalizer::setLowCutOff (float value) noexcept
	{
		// The 800 Hz ceiling stays below the 4000 Hz floor of setHighCutOff(), so the two shelves
		// cannot cross.
		this->setFloat(ClassId, AL_EQUALIZER_LOW_CUTOFF, value, 50.0F, 800.0F, "Low cut-off");
	}

	float
	Equalizer::lowCutOff () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_LOW_CUTOFF);
	}

	void
	Equalizer::setMid1Gain (float value) noexcept
	{
		this->setFloat(ClassId, AL_EQUALIZER_MID1_GAIN, value, 0.126F, 7.943F, "Mid1 gain");
	}

	float
	Equalizer::mid1Gain () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_MID1_GAIN);
	}

	void
	Equalizer::setMid1Center (float value) noexcept
	{
		// This range overlaps that of setMid2Center() between 1000 and 3000 Hz, and nothing here
		// keeps the first centre below the second.
		this->setFloat(ClassId, AL_EQUALIZER_MID1_CENTER, value, 200.0F, 3000.0F, "Mid1 center");
	}

	float
	Equalizer::mid1Center () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_MID1_CENTER);
	}

	void
	Equalizer::setMid1Width (float value) noexcept
	{
		// The width is in octaves, not hertz, so 1.0 is the widest band and covers more hertz as
		// the centre rises.
		this->setFloat(ClassId, AL_EQUALIZER_MID1_WIDTH, value, 0.01F, 1.0F, "Mid1 width");
	}

	float
	Equalizer::mid1Width () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_MID1_WIDTH);
	}

	void
	Equalizer::setMid2Gain (float value) noexcept
	{
		this->setFloat(ClassId, AL_EQUALIZER_MID2_GAIN, value, 0.126F, 7.943F, "Mid2 gain");
	}

	float
	Equalizer::mid2Gain () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_MID2_GAIN);
	}

	void
	Equalizer::setMid2Center (float value) noexcept
	{
		this->setFloat(ClassId, AL_EQUALIZER_MID2_CENTER, value, 1000.0F, 8000.0F, "Mid2 center");
	}

	float
	Equalizer::mid2Center () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_MID2_CENTER);
	}

	void
	Equalizer::setMid2Width (float value) noexcept
	{
		this->setFloat(ClassId, AL_EQUALIZER_MID2_WIDTH, value, 0.01F, 1.0F, "Mid2 width");
	}

	float
	Equalizer::mid2Width () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_MID2_WIDTH);
	}

	void
	Equalizer::setHighGain (float value) noexcept
	{
		this->setFloat(ClassId, AL_EQUALIZER_HIGH_GAIN, value, 0.126F, 7.943F, "High gain");
	}

	float
	Equalizer::highGain () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_HIGH_GAIN);
	}

	void
	Equalizer::setHighCutOff (float value) noexcept
	{
		this->setFloat(ClassId, AL_EQUALIZER_HIGH_CUTOFF, value, 4000.0F, 16000.0F, "High cut-off");
	}

	float
	Equalizer::highCutOff () const noexcept
	{
		return this->readFloat(AL_EQUALIZER_HIGH_CUTOFF);
	}
}
