/*
 * Drives an OpenAL EFX frequency shifter that has one shift in hertz and a separate direction for
 * each stereo channel. The frequency goes through a range check, while both directions pass
 * through threeValued on the way in and on the way out.
 */
#include "FrequencyShifter.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	FrequencyShifter::FrequencyShifter () noexcept
	{
		this->assignType(AL_EFFECT_FREQUENCY_SHIFTER, ClassId, "Unable to generate OpenAL Frequency Shifter effect !");
	}

	void
	FrequencyShifter::resetProperties () noexcept
	{
		// With a shift of 0 Hz the Down direction moves nothing, so the channels stay put until
		// setFrequency gives another value.
		this->writeFloat(AL_FREQUENCY_SHIFTER_FREQUENCY, 0.0F);
		this->writeInt(AL_FREQUENCY_SHIFTER_LEFT_DIRECTION, static_cast< int >(Direction::Down));
		this->writeInt(AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION, static_cast< int >(Direction::Down));
	}

	void
	FrequencyShifter::setFrequency (float value) noexcept
	{
		this->setFloat(ClassId, AL_FREQUENCY_SHIFTER_FREQUENCY, value, 0.0F, 24000.0F, "Frequency");
	}

	float
	FrequencyShifter::frequency () const noexcept
	{
		return this->readFloat(AL_FREQUENCY_SHIFTER_FREQUENCY);
	}

	void
	FrequencyShifter::setLeftDirection (Direction value) noexcept
	{
		this->writeInt(AL_FREQUENCY_SHIFTER_LEFT_DIRECTION, threeValued(static_cast< int >(value)));
	}

	FrequencyShifter::Direction
	FrequencyShifter::leftDirection () const noexcept
	{
		// The integer goes through threeValued before the cast because Direction names only 0, 1
		// and 2.
		return static_cast< Direction >(threeValued(this->readInt(AL_FREQUENCY_SHIFTER_LEFT_DIRECTION)));
	}

	void
	FrequencyShifter::setRightDirection (Direction value) noexcept
	{
		this->writeInt(AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION, threeValued(static_cast< int >(value)));
	}

	FrequencyShifter::Direction
	FrequencyShifter::rightDirection () const noexcept
	{
		return static_cast< Direction >(threeValued(this->readInt(AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION)));
	}
}
