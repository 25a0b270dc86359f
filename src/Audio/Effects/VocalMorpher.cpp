/*
 * Configures an OpenAL EFX vocal morpher: two phonemes, a coarse tuning for each, and the waveform
 * and rate of the sweep between them. Tunings and rate are range-checked, the waveform goes
 * through threeValued, and phonemes are written as their enum values.
 */
#include "VocalMorpher.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	VocalMorpher::VocalMorpher () noexcept
	{
		this->assignType(AL_EFFECT_VOCAL_MORPHER, ClassId, "Unable to generate OpenAL Vocal Morpher effect !");
	}

	void
	VocalMorpher::resetProperties () noexcept
	{
		// The sweep runs between two different phonemes, A and ER, both left untransposed.
		this->writeInt(AL_VOCAL_MORPHER_PHONEMEA, static_cast< int >(Phoneme::A));
		this->writeInt(AL_VOCAL_MORPHER_PHONEMEA_COARSE_TUNING, 0);
		this->writeInt(AL_VOCAL_MORPHER_PHONEMEB, static_cast< int >(Phoneme::ER));
		this->writeInt(AL_VOCAL_MORPHER_PHONEMEB_COARSE_TUNING, 0);
		this->writeInt(AL_VOCAL_MORPHER_WAVEFORM, static_cast< int >(WaveForm::Sinusoid));
	}

	void
	VocalMorpher::setPhonemeA (Phoneme value) noexcept
	{
		// The enumerators carry the EFX numbers themselves, so the cast needs no lookup table;
		// renumbering Phoneme would change the sound selected.
		this->writeInt(AL_VOCAL_MORPHER_PHONEMEA, static_cast< int >(value));
	}

	VocalMorpher::Phoneme
	VocalMorpher::phonemeA () const noexcept
	{
		// The mask keeps the low byte so that the value fits the enum's uint8_t: 10 gives ER, and
		// bits above the eighth are dropped.
		return static_cast< Phoneme >(this->readInt(AL_VOCAL_MORPHER_PHONEMEA) & 0xFF);
	}

	void
	VocalMorpher::setPhonemeACoarseTuning (int value) noexcept
	{
		// The bounds allow two octaves either way, independently of the other phoneme's tuning.
		this->setInt(ClassId, AL_VOCAL_MORPHER_PHONEMEA_COARSE_TUNING, value, -24, 24, "Phoneme A coarse tuning");
	}

	int
	VocalMorpher::phonemeACoarseTuning () const noexcept
	{
		return this->readInt(AL_VOCAL_MORPHER_PHONEMEA_COARSE_TUNING);
	}

	void
	VocalMorpher::setPhonemeB (Phoneme value) noexcept
	{
		this->writeInt(AL_VOCAL_MORPHER_PHONEMEB, static_cast< int >(value));
	}

	VocalMorpher::Phoneme
	VocalMorpher::phonemeB () const noexcept
	{
		// Reduced to one byte for the same reason as in phonemeA.
		return static_cast< Phoneme >(this->readInt(AL_VOCAL_MORPHER_PHONEMEB) & 0xFF);
	}

	void
	VocalMorpher::setPhonemeBCoarseTuning (int value) noexcept
	{
		this->setInt(ClassId, AL_VOCAL_MORPHER_PHONEMEB_COARSE_TUNING, value, -24, 24, "Phoneme B coarse tuning");
	}

	int
	VocalMorpher::phonemeBCoarseTuning () const noexcept
	{
		return this->readInt(AL_VOCAL_MORPHER_PHONEMEB_COARSE_TUNING);
	}

	void
	VocalMorpher::setWaveForm (WaveForm value) noexcept
	{
		this->writeInt(AL_VOCAL_MORPHER_WAVEFORM, threeValued(static_cast< int >(value)));
	}

	VocalMorpher::WaveForm
	VocalMorpher::waveForm () const noexcept
	{
		return static_cast< WaveForm >(threeValued(this->readInt(AL_VOCAL_MORPHER_WAVEFORM)));
	}

	void
	VocalMorpher::setRate (float value) noexcept
	{
		this->setFloat(ClassId, AL_VOCAL_MORPHER_RATE, value, 0.0F, 10.0F, "Rate");
	}

	float
	VocalMorpher::rate () const noexcept
	{
		return this->readFloat(AL_VOCAL_MORPHER_RATE);
	}
}
