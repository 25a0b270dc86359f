/*
 * Drives an EFX echo made of two taps. The constructor assigns the type, setters send
 * range-checked values, and getters read them back from OpenAL.
 */
#include "Echo.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Echo::Echo () noexcept
	{
		this->assignType(AL_EFFECT_ECHO, ClassId, "Unable to generate OpenAL Echo effect !");
	}

	void
	Echo::resetProperties () noexcept
	{
		// With both delays at 0.1 s, the first tap comes at 0.1 s and the second at 0.2 s, since
		// the LR delay is added to the first.
		this->writeFloat(AL_ECHO_DELAY, 0.1F);
		this->writeFloat(AL_ECHO_LRDELAY, 0.1F);
		this->writeFloat(AL_ECHO_DAMPING, 0.5F);
		this->writeFloat(AL_ECHO_SPREAD, -1.0F);
	}

	void
	Echo::setDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_ECHO_DELAY, value, 0.0F, 0.207F, "Delay");
	}

	float
	Echo::delay () const noexcept
	{
		return this->readFloat(AL_ECHO_DELAY);
	}

	void
	Echo::setLRDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_ECHO_LRDELAY, value, 0.0F, 0.404F, "LR Delay");
	}

	float
	Echo::LRDelay () const noexcept
	{
		return this->readFloat(AL_ECHO_LRDELAY);
	}

	void
	Echo::setDamping (float value) noexcept
	{
		// The ceiling is 0.99, so a caller passing 1.0 for full damping is refused.
		this->setFloat(ClassId, AL_ECHO_DAMPING, value, 0.0F, 0.99F, "Damping");
	}

	float
	Echo::damping () const noexcept
	{
		return this->readFloat(AL_ECHO_DAMPING);
	}

	void
	Echo::setFeedBack (float value) noexcept
	{
		this->setFloat(ClassId, AL_ECHO_FEEDBACK, value, 0.0F, 1.0F, "Feedback");
	}

	float
	Echo::feedBack () const noexcept
	{
		return this->readFloat(AL_ECHO_FEEDBACK);
	}

	void
	Echo::setSpread (float value) noexcept
	{
		// The sign selects which side the first tap goes to and the magnitude how far apart the
		// taps are; 0 centres both.
		this->setFloat(ClassId, AL_ECHO_SPREAD, value, -1.0F, 1.0F, "Spread");
	}

	float
	Echo::spread () const noexcept
	{
		return this->readFloat(AL_ECHO_SPREAD);
	}
}
