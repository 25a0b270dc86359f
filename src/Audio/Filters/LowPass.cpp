/*
 * Binds the overall and the high-frequency gain of the EFX low-pass filter to the shared accessors
 * of Abstract.
 */
#include "LowPass.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Filters
{
	LowPass::LowPass () noexcept
	{
		// The type can only be set once the base constructor has made the name; without one
		// nothing happens.
		this->assignType(AL_FILTER_LOWPASS, ClassId, "Unable to generate OpenAL Low-Pass filter !");
	}

	void
	LowPass::resetProperties () noexcept
	{
		this->writeFloat(AL_LOWPASS_GAIN, 1.0F);
		this->writeFloat(AL_LOWPASS_GAINHF, 1.0F);
	}

	void
	LowPass::setGain (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_LOWPASS_GAIN, value);
	}

	float
	LowPass::gain () const noexcept
	{
		return this->readFloat(AL_LOWPASS_GAIN);
	}

	void
	LowPass::setGainHF (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_LOWPASS_GAINHF, value);
	}

	float
	LowPass::gainHF () const noexcept
	{
		return this->readFloat(AL_LOWPASS_GAINHF);
	}
}
