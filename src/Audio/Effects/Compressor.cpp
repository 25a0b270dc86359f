/*
 * Switches an EFX compressor on or off through one integer property, the only one it handles.
 */
#include "Compressor.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Compressor::Compressor () noexcept
	{
		this->assignType(AL_EFFECT_COMPRESSOR, ClassId, "Unable to generate OpenAL Compressor effect !");
	}

	void
	Compressor::resetProperties () noexcept
	{
		// Resetting turns the compressor on, even after enable(false).
		this->writeInt(AL_COMPRESSOR_ONOFF, 1);
	}

	void
	Compressor::enable (bool value) noexcept
	{
		this->writeInt(AL_COMPRESSOR_ONOFF, value ? 1 : 0);
	}

	bool
	Compressor::isEnabled () const noexcept
	{
		// OpenAL holds the switch as an integer, hence the conversion.
		return this->readInt(AL_COMPRESSOR_ONOFF) > 0;
	}
}
