/*
 * Transposes through the OpenAL EFX pitch shifter, using a coarse and a fine integer tuning that
 * are both range-checked.
 */
#include "PitchShifter.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	PitchShifter::PitchShifter () noexcept
	{
		this->assignType(AL_EFFECT_PITCH_SHIFTER, ClassId, "Unable to generate OpenAL Pith Shifter effect !");
	}

	void
	PitchShifter::resetProperties () noexcept
	{
		// Twelve semitones make one octave up, so a reset effect is not neutral.
		this->writeInt(AL_PITCH_SHIFTER_COARSE_TUNE, 12);
		this->writeInt(AL_PITCH_SHIFTER_FINE_TUNE, 0);
	}

	void
	PitchShifter::setShifterCoarseTune (int value) noexcept
	{
		this->setInt(ClassId, AL_PITCH_SHIFTER_COARSE_TUNE, value, -12, 12, "Coarse tune");
	}

	int
	PitchShifter::shifterCoarseTune () const noexcept
	{
		return this->readInt(AL_PITCH_SHIFTER_COARSE_TUNE);
	}

	void
	PitchShifter::setShifterFineTune (int value) noexcept
	{
		// Fifty cents is half a semitone: coarse 3 with fine 50 equals coarse 4 with fine -50.
		this->setInt(ClassId, AL_PITCH_SHIFTER_FINE_TUNE, value, -50, 50, "Fine tune");
	}

	int
	PitchShifter::shifterFineTune () const noexcept
	{
		return this->readInt(AL_PITCH_SHIFTER_FINE_TUNE);
	}
}
