#pragma once

#include "Audio/Filters/Abstract.hpp"

namespace Ovl::Audio::Filters
{
	/**
	 * @brief The EFX band-pass filter, a band-pass: the whole signal scaled by the gain, its low and high frequencies further by their own gains.
	 * @note Gains lie in [0, 1]; others are refused with a Warning under "BandPass". See Abstract for the rest.
	 */
	class BandPass final : public Abstract
	{
		public:

			static constexpr auto ClassId{"BandPass"};

			/** @brief Generates the filter and gives it its type (OpenAL's defaults apply: every gain 1). */
			BandPass () noexcept;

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

			/** @brief Sets the low-frequency gain (0 to 1). */
			void setGainLF (float value) noexcept;

			/** @brief Reads the low-frequency gain from OpenAL; 0 without EFX. */
			[[nodiscard]]
			float gainLF () const noexcept;
	};
}
