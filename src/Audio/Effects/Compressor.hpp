#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX Compressor effect, an automatic gain control that evens the input level.
	 * @note Out-of-range values are refused with a Warning under "Compressor"; see Abstract for the rest of the contract.
	 */
	class Compressor final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Compressor"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			Compressor () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets whether the compressor acts. */
			void enable (bool value) noexcept;

			/** @brief Reads whether the compressor acts from OpenAL. */
			[[nodiscard]]
			bool isEnabled () const noexcept;
	};
}
