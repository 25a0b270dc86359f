#pragma once

#include <cstdint>

#include "Audio/Effects/Abstract.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The EFX EAX reverb effect, the EAX reverb: reflections, late reverb, echo and modulation with panning.
	 * @note Out-of-range values are refused with a Warning under "EAXReverb"; see Abstract for the rest of the contract.
	 */
	class EAXReverb final : public Abstract
	{
		public:

			static constexpr auto ClassId{"EAXReverb"};

			/** @brief Generates the effect and gives it its type (an Error trace when OpenAL refuses the type). */
			EAXReverb () noexcept;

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

			/** @brief Sets the low-frequency gain (0.0 to 1.0). */
			void setGainLF (float value) noexcept;

			/** @brief Reads the low-frequency gain from OpenAL. */
			[[nodiscard]]
			float gainLF () const noexcept;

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

			/** @brief Sets the low-frequency decay ratio (0.1 to 2.0). */
			void setDecayLFRatio (float value) noexcept;

			/** @brief Reads the low-frequency decay ratio from OpenAL. */
			[[nodiscard]]
			float decayLFRatio () const noexcept;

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

			/** @brief Sets the early reflections' direction (finite, of length 1 at most). */
			void setReflectionsPan (const Base::Math::Vector< 3, float > & value) noexcept;

			/** @brief Reads the early reflections' direction from OpenAL. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > reflectionsPan () const noexcept;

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

			/** @brief Sets the late reverb's direction (finite, of length 1 at most). */
			void setLatePan (const Base::Math::Vector< 3, float > & value) noexcept;

			/** @brief Reads the late reverb's direction from OpenAL. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > latePan () const noexcept;

			/** @brief Sets the echo time (s) (0.075 to 0.25). */
			void setEchoTime (float value) noexcept;

			/** @brief Reads the echo time (s) from OpenAL. */
			[[nodiscard]]
			float echoTime () const noexcept;

			/** @brief Sets the echo depth (0.0 to 1.0). */
			void setEchoDepth (float value) noexcept;

			/** @brief Reads the echo depth from OpenAL. */
			[[nodiscard]]
			float echoDepth () const noexcept;

			/** @brief Sets the modulation time (s) (0.04 to 4.0). */
			void setModulationTime (float value) noexcept;

			/** @brief Reads the modulation time (s) from OpenAL. */
			[[nodiscard]]
			float modulationTime () const noexcept;

			/** @brief Sets the modulation depth (0.0 to 1.0). */
			void setModulationDepth (float value) noexcept;

			/** @brief Reads the modulation depth from OpenAL. */
			[[nodiscard]]
			float modulationDepth () const noexcept;

			/** @brief Sets the high-frequency air absorption per metre (0.892 to 1.0). */
			void setAirAbsorptionGainHF (float value) noexcept;

			/** @brief Reads the high-frequency air absorption per metre from OpenAL. */
			[[nodiscard]]
			float airAbsorptionGainHF () const noexcept;

			/** @brief Sets the high-frequency reference (Hz) (1000.0 to 20000.0). */
			void setHFReference (float value) noexcept;

			/** @brief Reads the high-frequency reference (Hz) from OpenAL. */
			[[nodiscard]]
			float HFReference () const noexcept;

			/** @brief Sets the low-frequency reference (Hz) (20.0 to 1000.0). */
			void setLFReference (float value) noexcept;

			/** @brief Reads the low-frequency reference (Hz) from OpenAL. */
			[[nodiscard]]
			float LFReference () const noexcept;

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
