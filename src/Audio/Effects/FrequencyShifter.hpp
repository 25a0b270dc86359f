#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX FrequencyShifter effect, a frequency shifter: every component of the input moved by one frequency.
	 * @note Out-of-range values are refused with a Warning under "FrequencyShifter"; see Abstract for the rest of the contract.
	 */
	class FrequencyShifter final : public Abstract
	{
		public:

			static constexpr auto ClassId{"FrequencyShifter"};

			/** @brief The direction of a channel's shift (EFX values). */
			enum class Direction : uint8_t
			{
				Down = 0,
				Up = 1,
				Off = 2
			};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			FrequencyShifter () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the shift (Hz) (0.0 to 24000.0). */
			void setFrequency (float value) noexcept;

			/** @brief Reads the shift (Hz) from OpenAL. */
			[[nodiscard]]
			float frequency () const noexcept;

			/** @brief Sets the left channel's direction. */
			void setLeftDirection (Direction value) noexcept;

			/** @brief Reads the left channel's direction from OpenAL. */
			[[nodiscard]]
			Direction leftDirection () const noexcept;

			/** @brief Sets the right channel's direction. */
			void setRightDirection (Direction value) noexcept;

			/** @brief Reads the right channel's direction from OpenAL. */
			[[nodiscard]]
			Direction rightDirection () const noexcept;
	};
}
