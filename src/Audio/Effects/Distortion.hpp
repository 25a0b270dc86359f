#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX Distortion effect, a distortion: the input clipped, filtered and equalised.
	 * @note Out-of-range values are refused with a Warning under "Distortion"; see Abstract for the rest of the contract.
	 */
	class Distortion final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Distortion"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			Distortion () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the shape of the clipping (0.0 to 1.0). */
			void setEdge (float value) noexcept;

			/** @brief Reads the shape of the clipping from OpenAL. */
			[[nodiscard]]
			float edge () const noexcept;

			/** @brief Sets the output gain (0.01 to 1.0). */
			void setGain (float value) noexcept;

			/** @brief Reads the output gain from OpenAL. */
			[[nodiscard]]
			float gain () const noexcept;

			/** @brief Sets the cut-off of the pre-filter (Hz) (80.0 to 24000.0). */
			void setLowPassCutOff (float value) noexcept;

			/** @brief Reads the cut-off of the pre-filter (Hz) from OpenAL. */
			[[nodiscard]]
			float lowPassCutOff () const noexcept;

			/** @brief Sets the centre of the post-equaliser band (Hz) (80.0 to 24000.0). */
			void setEQCenter (float value) noexcept;

			/** @brief Reads the centre of the post-equaliser band (Hz) from OpenAL. */
			[[nodiscard]]
			float EQCenter () const noexcept;

			/** @brief Sets the width of the post-equaliser band (Hz) (80.0 to 24000.0). */
			void setEQBandWidth (float value) noexcept;

			/** @brief Reads the width of the post-equaliser band (Hz) from OpenAL. */
			[[nodiscard]]
			float EQBandWidth () const noexcept;
	};
}
