#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX RingModulator effect, a ring modulator: the input multiplied by a carrier.
	 * @note Out-of-range values are refused with a Warning under "RingModulator"; see Abstract for the rest of the contract.
	 */
	class RingModulator final : public Abstract
	{
		public:

			static constexpr auto ClassId{"RingModulator"};

			/** @brief The carrier waveform (EFX values). */
			enum class WaveForm : uint8_t
			{
				Sinusoid = 0,
				Sawtooth = 1,
				Square = 2
			};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			RingModulator () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the carrier frequency (Hz) (0.0 to 8000.0). */
			void setFrequency (float value) noexcept;

			/** @brief Reads the carrier frequency (Hz) from OpenAL. */
			[[nodiscard]]
			float frequency () const noexcept;

			/** @brief Sets the cut-off of the input's high-pass (Hz) (0.0 to 24000.0). */
			void setHighPassCutOff (float value) noexcept;

			/** @brief Reads the cut-off of the input's high-pass (Hz) from OpenAL. */
			[[nodiscard]]
			float highPassCutOff () const noexcept;

			/** @brief Sets the carrier waveform. */
			void setWaveForm (WaveForm value) noexcept;

			/** @brief Reads the carrier waveform from OpenAL. */
			[[nodiscard]]
			WaveForm waveForm () const noexcept;
	};
}
