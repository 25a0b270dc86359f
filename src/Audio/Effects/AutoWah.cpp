/*
 * Maps the auto-wah parameters onto the checked setters and plain getters of the base class, which
 * does the OpenAL work. No value is kept here, so a getter reflects what OpenAL holds.
 */
#include "AutoWah.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	AutoWah::AutoWah () noexcept
	{
		// The base constructor has already generated the name; this must succeed before the
		// AL_AUTOWAH parameters below mean anything to OpenAL.
		this->assignType(AL_EFFECT_AUTOWAH, ClassId, "Unable to generate OpenAL Auto-Wah effect !");
	}

	void
	AutoWah::resetProperties () noexcept
	{
		// These writes skip the range check, so the constants have to respect the setters' limits
		// themselves: 1000 for the resonance is exactly its upper bound.
		this->writeFloat(AL_AUTOWAH_ATTACK_TIME, 0.06F);
		this->writeFloat(AL_AUTOWAH_RELEASE_TIME, 0.06F);
		this->writeFloat(AL_AUTOWAH_RESONANCE, 1000.0F);
		this->writeFloat(AL_AUTOWAH_PEAK_GAIN, 11.22F);
	}

	void
	AutoWah::setAttackTime (float value) noexcept
	{
		// The minimum is above zero, as in the other setters here, so a getter answering 0 is not
		// reporting a value that a setter wrote.
		this->setFloat(ClassId, AL_AUTOWAH_ATTACK_TIME, value, 0.0001F, 1.0F, "Attack time");
	}

	float
	AutoWah::attackTime () const noexcept
	{
		return this->readFloat(AL_AUTOWAH_ATTACK_TIME);
	}

	void
	AutoWah::setReleaseTime (float value) noexcept
	{
		this->setFloat(ClassId, AL_AUTOWAH_RELEASE_TIME, value, 0.0001F, 1.0F, "Release time");
	}

	float
	AutoWah::releaseTime () const noexcept
	{
		return this->readFloat(AL_AUTOWAH_RELEASE_TIME);
	}

	void
	AutoWah::setResonance (float value) noexcept
	{
		this->setFloat(ClassId, AL_AUTOWAH_RESONANCE, value, 2.0F, 1000.0F, "Resonance");
	}

	float
	AutoWah::resonance () const noexcept
	{
		return this->readFloat(AL_AUTOWAH_RESONANCE);
	}

	void
	AutoWah::setPeakGain (float value) noexcept
	{
		this->setFloat(ClassId, AL_AUTOWAH_PEAK_GAIN, value, 3e-05F, 31621.0F, "Peak gain");
	}

	float
	AutoWah::peakGain () const noexcept
	{
		return this->readFloat(AL_AUTOWAH_PEAK_GAIN);
	}
}
