#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX Chorus effect, a chorus: delayed copies of the input modulated in time.
	 * @note Out-of-range values are refused with a Warning under "Chorus"; see Abstract for the rest of the contract.
	 */
	class Chorus final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Chorus"};

			/** @brief The modulation waveform (EFX values). */
			enum class WaveForm : uint8_t
			{
				Sinusoid = 0,
				Triangle = 1
			};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			Chorus () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the modulation waveform. */
			void setWaveForm (WaveForm value) noexcept;

			/** @brief Reads the modulation waveform from OpenAL. */
			[[nodiscard]]
			WaveForm waveForm () const noexcept;

			/** @brief Sets the phase between the left and right modulations (degrees) (-180 to 180). */
			void setPhase (int value) noexcept;

			/** @brief Reads the phase between the left and right modulations (degrees) from OpenAL. */
			[[nodiscard]]
			int phase () const noexcept;

			/** @brief Sets the modulation rate (Hz) (0.0 to 10.0). */
			void setRate (float value) noexcept;

			/** @brief Reads the modulation rate (Hz) from OpenAL. */
			[[nodiscard]]
			float rate () const noexcept;

			/** @brief Sets the modulation depth (0.0 to 1.0). */
			void setDepth (float value) noexcept;

			/** @brief Reads the modulation depth from OpenAL. */
			[[nodiscard]]
			float depth () const noexcept;

			/** @brief Sets the share of the output fed back (-1.0 to 1.0). */
			void setFeedBack (float value) noexcept;

			/** @brief Reads the share of the output fed back from OpenAL. */
			[[nodiscard]]
			float feedBack () const noexcept;

			/** @brief Sets the average delay (s) (0.0 to 0.016). */
			void setDelay (float value) noexcept;

			/** @brief Reads the average delay (s) from OpenAL. */
			[[nodiscard]]
			float delay () const noexcept;
	};
}
