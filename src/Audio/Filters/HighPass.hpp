#pragma once

#include "Audio/Filters/Abstract.hpp"

namespace Ovl::Audio::Filters
{
	/**
	 * @brief The EFX high-pass filter, a high-pass: the whole signal scaled by the gain, its low frequencies (below 250 Hz) further by the low-frequency gain.
	 * @note Gains lie in [0, 1]; others are refused with a Warning under "HighPass". See Abstract for the rest.
	 */
	class HighPass final : public Abstract
	{
		public:

			static constexpr auto ClassId{"HighPass"};

			/** @brief Generates the filter and gives it its type (OpenAL's defaults apply: every gain 1). */
			HighPass () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the overall gain (0 to 1). */
			void setGain (float value) noexcept;

			/** @brief Reads the overall gain from OpenAL; 0 without EFX. */
			[[nodiscard]]
			float gain () const noexcept;

			/** @brief Sets the low-frequency gain (0 to 1). */
			void setGainLF (float value) noexcept;

			/** @brief Reads the low-frequency gain from OpenAL; 0 without EFX. */
			[[nodiscard]]
			float gainLF () const noexcept;
	};
}
