/*
 * Binds the overall and the low-frequency gain of the EFX high-pass filter to the shared accessors
 * of Abstract.
 */
#include "HighPass.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Filters
{
	HighPass::HighPass () noexcept
	{
		// Needs the name that the base constructor generated just before; on a name of 0 the call
		// does nothing.
		this->assignType(AL_FILTER_HIGHPASS, ClassId, "Unable to generate OpenAL High-Pass filter !");
	}

	void
	HighPass::resetProperties () noexcept
	{
		this->writeFloat(AL_HIGHPASS_GAIN, 1.0F);
		this->writeFloat(AL_HIGHPASS_GAINLF, 1.0F);
	}

	void
	HighPass::setGain (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_HIGHPASS_GAIN, value);
	}

	float
	HighPass::gain () const noexcept
	{
		return this->readFloat(AL_HIGHPASS_GAIN);
	}

	void
	HighPass::setGainLF (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_HIGHPASS_GAINLF, value);
	}

	float
	HighPass::gainLF () const noexcept
	{
		return this->readFloat(AL_HIGHPASS_GAINLF);
	}
}
