/*
 * Drives an EFX distortion whose state lives in OpenAL: the constructor assigns the type, setters
 * pass a range and a label to the base class, and getters read the value back. A value outside its
 * range is refused, not clamped.
 */
#include "Distortion.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Distortion::Distortion () noexcept
	{
		this->assignType(AL_EFFECT_DISTORTION, ClassId, "Unable to generate OpenAL Distortion effect !");
	}

	void
	Distortion::resetProperties () noexcept
	{
		// These writes skip the range checks of the setters, so any changed literal must be kept
		// within the matching setter's limits by hand.
		this->writeFloat(AL_DISTORTION_EDGE, 0.2F);
		this->writeFloat(AL_DISTORTION_GAIN, 0.05F);
		this->writeFloat(AL_DISTORTION_LOWPASS_CUTOFF, 8000.0F);
		this->writeFloat(AL_DISTORTION_EQCENTER, 3600.0F);
		this->writeFloat(AL_DISTORTION_EQBANDWIDTH, 3600.0F);
	}

	void
	Distortion::setEdge (float value) noexcept
	{
		// The label for this property is "ShapeEdge", not "Edge", which matters when searching the
		// traces.
		this->setFloat(ClassId, AL_DISTORTION_EDGE, value, 0.0F, 1.0F, "ShapeEdge");
	}

	float
	Distortion::edge () const noexcept
	{
		return this->readFloat(AL_DISTORTION_EDGE);
	}

	void
	Distortion::setGain (float value) noexcept
	{
		// The floor is 0.01, so a gain of 0 is refused and cannot be used to mute the effect.
		this->setFloat(ClassId, AL_DISTORTION_GAIN, value, 0.01F, 1.0F, "Gain");
	}

	float
	Distortion::gain () const noexcept
	{
		return this->readFloat(AL_DISTORTION_GAIN);
	}

	void
	Distortion::setLowPassCutOff (float value) noexcept
	{
		this->setFloat(ClassId, AL_DISTORTION_LOWPASS_CUTOFF, value, 80.0F, 24000.0F, "Low-pass cut-off");
	}

	float
	Distortion::lowPassCutOff () const noexcept
	{
		return this->readFloat(AL_DISTORTION_LOWPASS_CUTOFF);
	}

	void
	Distortion::setEQCenter (float value) noexcept
	{
		this->setFloat(ClassId, AL_DISTORTION_EQCENTER, value, 80.0F, 24000.0F, "EQ center");
	}

	float
	Distortion::EQCenter () const noexcept
	{
		return this->readFloat(AL_DISTORTION_EQCENTER);
	}

	void
	Distortion::setEQBandWidth (float value) noexcept
	{
		this->setFloat(ClassId, AL_DISTORTION_EQBANDWIDTH, value, 80.0F, 24000.0F, "EQ bandwidth");
	}

	float
	Distortion::EQBandWidth () const noexcept
	{
		return this->readFloat(AL_DISTORTION_EQBANDWIDTH);
	}
}
