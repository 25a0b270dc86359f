#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX PitchShifter effect, a pitch shifter: the input transposed.
	 * @note Out-of-range values are refused with a Warning under "PitchShifter"; see Abstract for the rest of the contract.
	 */
	class PitchShifter final : public Abstract
	{
		public:

			static constexpr auto ClassId{"PitchShifter"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			PitchShifter () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the transposition in semitones (-12 to 12). */
			void setShifterCoarseTune (int value) noexcept;

			/** @brief Reads the transposition in semitones from OpenAL. */
			[[nodiscard]]
			int shifterCoarseTune () const noexcept;

			/** @brief Sets the fine transposition in cents (-50 to 50). */
			void setShifterFineTune (int value) noexcept;

			/** @brief Reads the fine transposition in cents from OpenAL. */
			[[nodiscard]]
			int shifterFineTune () const noexcept;
	};
}
