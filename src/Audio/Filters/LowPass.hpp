#pragma once

#include "Audio/Filters/Abstract.hpp"

namespace Ovl::Audio::Filters
{
	/**
	 * @brief The EFX low-pass filter, a low-pass: the whole signal scaled by the gain, its high frequencies (above 5 kHz) further by the high-frequency gain.
	 * @note Gains lie in [0, 1]; others are refused with a Warning under "LowPass". See Abstract for the rest.
	 */
	class LowPass final : public Abstract
	{
		public:

			static constexpr auto ClassId{"LowPass"};

			/** @brief Generates the filter and gives it its type (OpenAL's defaults apply: every gain 1). */
			LowPass () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the overall gain (0 to 1). */
			void setGain (float value) noexcept;

			/** @brief Reads the overall gain from OpenAL; 0 without EFX. */
			[[nodiscard]]
			float gain () const noexcept;

			/** @brief Sets the high-frequency gain (0 to 1). */
			void setGainHF (float value) noexcept;

			/** @brief Reads the high-frequency gain from OpenAL; 0 without EFX. */
			[[nodiscard]]
			float gainHF () const noexcept;
	};
}
