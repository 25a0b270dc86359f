#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX AutoWah effect, an automatic wah filter: a resonant band-pass swept by the input envelope.
	 * @note Out-of-range values are refused with a Warning under "AutoWah"; see Abstract for the rest of the contract.
	 */
	class AutoWah final : public Abstract
	{
		public:

			static constexpr auto ClassId{"AutoWah"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			AutoWah () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the time the filter takes to reach its peak (s) (0.0001 to 1.0). */
			void setAttackTime (float value) noexcept;

			/** @brief Reads the time the filter takes to reach its peak (s) from OpenAL. */
			[[nodiscard]]
			float attackTime () const noexcept;

			/** @brief Sets the time the filter takes to fall back (s) (0.0001 to 1.0). */
			void setReleaseTime (float value) noexcept;

			/** @brief Reads the time the filter takes to fall back (s) from OpenAL. */
			[[nodiscard]]
			float releaseTime () const noexcept;

			/** @brief Sets the filter's resonance (2.0 to 1000.0). */
			void setResonance (float value) noexcept;

			/** @brief Reads the filter's resonance from OpenAL. */
			[[nodiscard]]
			float resonance () const noexcept;

			/** @brief Sets the gain at the filter's peak (3e-05 to 31621.0). */
			void setPeakGain (float value) noexcept;

			/** @brief Reads the gain at the filter's peak from OpenAL. */
			[[nodiscard]]
			float peakGain () const noexcept;
	};
}
