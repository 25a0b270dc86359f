#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX Reverb effect, the standard reverb: reflections and late reverb.
	 * @note Out-of-range values are refused with a Warning under "Reverb"; see Abstract for the rest of the contract.
	 */
	class Reverb final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Reverb"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			Reverb () noexcept;

			void resetProperties () noexcept override;

			/** @brief Sets the modal density (0.0 to 1.0). */
			void setDensity (float value) noexcept;

			/** @brief Reads the modal density from OpenAL. */
			[[nodiscard]]
			float density () const noexcept;

			/** @brief Sets the echo density (0.0 to 1.0). */
			void setDiffusion (float value) noexcept;

			/** @brief Reads the echo density from OpenAL. */
			[[nodiscard]]
			float diffusion () const noexcept;

			/** @brief Sets the master gain (0.0 to 1.0). */
			void setGain (float value) noexcept;

			/** @brief Reads the master gain from OpenAL. */
			[[nodiscard]]
			float gain () const noexcept;

			/** @brief Sets the high-frequency gain (0.0 to 1.0). */
			void setGainHF (float value) noexcept;

			/** @brief Reads the high-frequency gain from OpenAL. */
			[[nodiscard]]
			float gainHF () const noexcept;

			/** @brief Sets the decay time (s) (0.1 to 20.0). */
			void setDecayTime (float value) noexcept;

			/** @brief Reads the decay time (s) from OpenAL. */
			[[nodiscard]]
			float decayTime () const noexcept;

			/** @brief Sets the high-frequency decay ratio (0.1 to 2.0). */
			void setDecayHFRatio (float value) noexcept;

			/** @brief Reads the high-frequency decay ratio from OpenAL. */
			[[nodiscard]]
			float decayHFRatio () const noexcept;

			/** @brief Sets the early reflections' gain (0.0 to 3.16). */
			void setReflectionsGain (float value) noexcept;

			/** @brief Reads the early reflections' gain from OpenAL. */
			[[nodiscard]]
			float reflectionsGain () const noexcept;

			/** @brief Sets the early reflections' delay (s) (0.0 to 0.3). */
			void setReflectionsDelay (float value) noexcept;

			/** @brief Reads the early reflections' delay (s) from OpenAL. */
			[[nodiscard]]
			float reflectionsDelay () const noexcept;

			/** @brief Sets the late reverb's gain (0.0 to 10.0). */
			void setLateGain (float value) noexcept;

			/** @brief Reads the late reverb's gain from OpenAL. */
			[[nodiscard]]
			float lateGain () const noexcept;

			/** @brief Sets the late reverb's delay (s) (0.0 to 0.1). */
			void setLateDelay (float value) noexcept;

			/** @brief Reads the late reverb's delay (s) from OpenAL. */
			[[nodiscard]]
			float lateDelay () const noexcept;

			/** @brief Sets the high-frequency air absorption per metre (0.892 to 1.0). */
			void setAirAbsorptionGainHF (float value) noexcept;

			/** @brief Reads the high-frequency air absorption per metre from OpenAL. */
			[[nodiscard]]
			float airAbsorptionGainHF () const noexcept;

			/** @brief Sets the room's roll-off factor (0.0 to 10.0). */
			void setRoomRollOffFactor (float value) noexcept;

			/** @brief Reads the room's roll-off factor from OpenAL. */
			[[nodiscard]]
			float roomRollOffFactor () const noexcept;

			/** @brief Sets whether the high-frequency decay is limited by air absorption. */
			void setDecayHFLimit (bool value) noexcept;

			/** @brief Reads whether the high-frequency decay is limited by air absorption from OpenAL. */
			[[nodiscard]]
			bool decayHFLimit () const noexcept;
	};
}
