#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX Equalizer effect, a four-band equaliser.
	 * @note Out-of-range values are refused with a Warning under "Equalizer"; see Abstract for the rest of the contract.
	 */
	class Equalizer final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Equalizer"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			Equalizer () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the low band's gain (0.126 to 7.943). */
			void setLowGain (float value) noexcept;

			/** @brief Reads the low band's gain from OpenAL. */
			[[nodiscard]]
			float lowGain () const noexcept;

			/** @brief Sets the low band's cut-off (Hz) (50.0 to 800.0). */
			void setLowCutOff (float value) noexcept;

			/** @brief Reads the low band's cut-off (Hz) from OpenAL. */
			[[nodiscard]]
			float lowCutOff () const noexcept;

			/** @brief Sets the first middle band's gain (0.126 to 7.943). */
			void setMid1Gain (float value) noexcept;

			/** @brief Reads the first middle band's gain from OpenAL. */
			[[nodiscard]]
			float mid1Gain () const noexcept;

			/** @brief Sets the first middle band's centre (Hz) (200.0 to 3000.0). */
			void setMid1Center (float value) noexcept;

			/** @brief Reads the first middle band's centre (Hz) from OpenAL. */
			[[nodiscard]]
			float mid1Center () const noexcept;

			/** @brief Sets the first middle band's width (octaves) (0.01 to 1.0). */
			void setMid1Width (float value) noexcept;

			/** @brief Reads the first middle band's width (octaves) from OpenAL. */
			[[nodiscard]]
			float mid1Width () const noexcept;

			/** @brief Sets the second middle band's gain (0.126 to 7.943). */
			void setMid2Gain (float value) noexcept;

			/** @brief Reads the second middle band's gain from OpenAL. */
			[[nodiscard]]
			float mid2Gain () const noexcept;

			/** @brief Sets the second middle band's centre (Hz) (1000.0 to 8000.0). */
			void setMid2Center (float value) noexcept;

			/** @brief Reads the second middle band's centre (Hz) from OpenAL. */
			[[nodiscard]]
			float mid2Center () const noexcept;

			/** @brief Sets the second middle band's width (octaves) (0.01 to 1.0). */
			void setMid2Width (float value) noexcept;

			/** @brief Reads the second middle band's width (octaves) from OpenAL. */
			[[nodiscard]]
			float mid2Width () const noexcept;

			/** @brief Sets the high band's gain (0.126 to 7.943). */
			void setHighGain (float value) noexcept;

			/** @brief Reads the high band's gain from OpenAL. */
			[[nodiscard]]
			float highGain () const noexcept;

			/** @brief Sets the high band's cut-off (Hz) (4000.0 to 16000.0). */
			void setHighCutOff (float value) noexcept;

			/** @brief Reads the high band's cut-off (Hz) from OpenAL. */
			[[nodiscard]]
			float highCutOff () const noexcept;
	};
}
