#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX VocalMorpher effect, a vocal morpher: two formant filters swept between two phonemes.
	 * @note Out-of-range values are refused with a Warning under "VocalMorpher"; see Abstract for the rest of the contract.
	 */
	class VocalMorpher final : public Abstract
	{
		public:

			static constexpr auto ClassId{"VocalMorpher"};

			/** @brief The sweep waveform (EFX values). */
			enum class WaveForm : uint8_t
			{
				Sinusoid = 0,
				Triangle = 1,
				Sawtooth = 2
			};

			/** @brief The EFX phonemes (EFX values). */
			enum class Phoneme : uint8_t
			{
				A = 0,
				E = 1,
				I = 2,
				O = 3,
				U = 4,
				AA = 5,
				AE = 6,
				AH = 7,
				AO = 8,
				EH = 9,
				ER = 10,
				IH = 11,
				IY = 12,
				UH = 13,
				UW = 14,
				B = 15,
				D = 16,
				F = 17,
				G = 18,
				J = 19,
				K = 20,
				L = 21,
				M = 22,
				N = 23,
				P = 24,
				R = 25,
				S = 26,
				T = 27,
				V = 28,
				Z = 29
			};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			VocalMorpher () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the first phoneme. */
			void setPhonemeA (Phoneme value) noexcept;

			/** @brief Reads the first phoneme from OpenAL. */
			[[nodiscard]]
			Phoneme phonemeA () const noexcept;

			/** @brief Sets the first phoneme's transposition in semitones (-24 to 24). */
			void setPhonemeACoarseTuning (int value) noexcept;

			/** @brief Reads the first phoneme's transposition in semitones from OpenAL. */
			[[nodiscard]]
			int phonemeACoarseTuning () const noexcept;

			/** @brief Sets the second phoneme. */
			void setPhonemeB (Phoneme value) noexcept;

			/** @brief Reads the second phoneme from OpenAL. */
			[[nodiscard]]
			Phoneme phonemeB () const noexcept;

			/** @brief Sets the second phoneme's transposition in semitones (-24 to 24). */
			void setPhonemeBCoarseTuning (int value) noexcept;

			/** @brief Reads the second phoneme's transposition in semitones from OpenAL. */
			[[nodiscard]]
			int phonemeBCoarseTuning () const noexcept;

			/** @brief Sets the sweep waveform. */
			void setWaveForm (WaveForm value) noexcept;

			/** @brief Reads the sweep waveform from OpenAL. */
			[[nodiscard]]
			WaveForm waveForm () const noexcept;

			/** @brief Sets the sweep rate (Hz) (0.0 to 10.0). */
			void setRate (float value) noexcept;

			/** @brief Reads the sweep rate (Hz) from OpenAL. */
			[[nodiscard]]
			float rate () const noexcept;
	};
}
