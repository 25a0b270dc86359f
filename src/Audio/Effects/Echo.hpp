#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX Echo effect, an echo: two delayed taps with damping and feedback.
	 * @note Out-of-range values are refused with a Warning under "Echo"; see Abstract for the rest of the contract.
	 */
	class Echo final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Echo"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			Echo () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the first tap's delay (s) (0.0 to 0.207). */
			void setDelay (float value) noexcept;

			/** @brief Reads the first tap's delay (s) from OpenAL. */
			[[nodiscard]]
			float delay () const noexcept;

			/** @brief Sets the second tap's delay after the first (s) (0.0 to 0.404). */
			void setLRDelay (float value) noexcept;

			/** @brief Reads the second tap's delay after the first (s) from OpenAL. */
			[[nodiscard]]
			float LRDelay () const noexcept;

			/** @brief Sets the high-frequency damping (0.0 to 0.99). */
			void setDamping (float value) noexcept;

			/** @brief Reads the high-frequency damping from OpenAL. */
			[[nodiscard]]
			float damping () const noexcept;

			/** @brief Sets the share of the output fed back (0.0 to 1.0). */
			void setFeedBack (float value) noexcept;

			/** @brief Reads the share of the output fed back from OpenAL. */
			[[nodiscard]]
			float feedBack () const noexcept;

			/** @brief Sets the stereo spread of the taps (-1.0 to 1.0). */
			void setSpread (float value) noexcept;

			/** @brief Reads the stereo spread of the taps from OpenAL. */
			[[nodiscard]]
			float spread () const noexcept;
	};
}
