/*
 * Binds the three gains of the EFX band-pass filter to the checked setter and the plain getter of
 * Abstract, which do the OpenAL work.
 */
#include "BandPass.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Filters
{
	// The base constructor has already run, so the name exists if it could be made; without one
	// assignType() returns at once.
	BandPass::BandPass () noexcept
	{
		this->assignType(AL_FILTER_BANDPASS, ClassId, "Unable to generate OpenAL Band-Pass filter !");
	}

	void
	BandPass::resetProperties () noexcept
	{
		// Goes around the range check, which a constant 1 does not need.
		this->writeFloat(AL_BANDPASS_GAIN, 1.0F);
		this->writeFloat(AL_BANDPASS_GAINHF, 1.0F);
		this->writeFloat(AL_BANDPASS_GAINLF, 1.0F);
	}

	void
	BandPass::setGain (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_BANDPASS_GAIN, value);
	}

	float
	BandPass::gain () const noexcept
	{
		return this->readFloat(AL_BANDPASS_GAIN);
	}

	void
	BandPass::setGainHF (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_BANDPASS_GAINHF, value);
	}

	float
	BandPass::gainHF () const noexcept
	{
		return this->readFloat(AL_BANDPASS_GAINHF);
	}

	void
	BandPass::setGainLF (float value) noexcept
	{
		this->setGainParameter(ClassId, AL_BANDPASS_GAINLF, value);
	}

	float
	BandPass::gainLF () const noexcept
	{
		return this->readFloat(AL_BANDPASS_GAINLF);
	}
}
