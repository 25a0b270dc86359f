#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include <json/json.h>

#include "Wave.hpp"

namespace Ovl::Base::WaveFactory
{
	/**
	 * @brief Fills a wave from a procedural-sound script: a JSON description of generators and effects.
	 *
	 * The script is an object:
	 * @code
	 * {
	 *   "Duration": 0.45,                  // seconds, required, > 0
	 *   "Channels": 1,                     // 1 (default) or 2; generators write the same signal on both
	 *   "Steps": [                         // required; run in order over the wave
	 *     {"Operation": "sweep", "StartFrequency": 880, "EndFrequency": 220, "Amplitude": 0.7},
	 *     {"Operation": "bitCrush", "Bits": 10},
	 *     {"Operation": "adsr", "Attack": 0.005, "Decay": 0.1, "Sustain": 0.4, "Release": 0.1},
	 *     {"Operation": "layer", "Level": 0.6, "Steps": [
	 *       {"Operation": "sweep", "StartFrequency": 150, "EndFrequency": 80, "Amplitude": 0.5}
	 *     ]},
	 *     {"Operation": "normalize"}
	 *   ]
	 * }
	 * @endcode
	 *
	 * Every step may name its region with "Start" (seconds from the start of the sound or layer it belongs to,
	 * default 0) and "Length" (seconds, default up to the end); both are rounded to the nearest frame and the region
	 * must lie inside the sound. Generators replace the region's samples, effects transform them. Operations and
	 * their keys (the synthesiser's operations of the same meaning; defaults in parentheses):
	 * - "sine", "triangle", "sawtooth": "Frequency" (Hz, in (0, frequency ÷ 2]), "Amplitude" (1, in [0, 1]);
	 *   "square": the same and "DutyCycle" (0.5, in (0, 1)); "noise": "Amplitude" (1), "Seed" (0, an unsigned
	 *   integer); "sweep": "StartFrequency", "EndFrequency", "Amplitude" (1); "silence".
	 * - "adsr": "Attack", "Decay", "Sustain" (level), "Release"; "fadeIn", "fadeOut": "Time"; "bitCrush": "Bits"
	 *   (1 … 16); "chorus": "Rate" (Hz), "Depth" (ms), "Mix"; "reverb": "RoomSize", "Damping", "Mix"; "echo":
	 *   "Delay" (s), "Feedback", "Mix"; "lowPass", "highPass": "Cutoff" (Hz); "gain": "Factor"; "normalize".
	 * - "layer": "Steps" (required), "Level" (1): renders its steps on a silent sound as long as the region, with the
	 *   same channels, then adds it to the region at the level. Layers nest up to MaximumDepth.
	 * Keys that no operation reads are ignored, so scripts may carry comments as extra members.
	 *
	 * @note processScript() refuses, after one message under "WaveFactory::SFXScript" that names the step and the key,
	 * a script that is not an object, a missing or mistyped required key, a value out of range, an unknown operation,
	 * more than MaximumStepCount steps in all, layers deeper than MaximumDepth, steps that together process more than
	 * MaximumWorkFactor times the sound's samples (so that a short script cannot hold a thread for hours), a sound
	 * beyond the limits, or a rendering that would hold at once more bytes than the largest result allows (the limits'
	 * sample count in samples of this type): the result, every open layer, the copy of a layer being mixed and the
	 * synthesiser's float buffers of the step that runs all count, each before it is allocated. The wave is replaced
	 * only when the whole script ran. One thread at a time per script object.
	 */
	template< SampleElement sample_t >
	class SFXScript final
	{
		public:

			static constexpr auto ClassId{"WaveFactory::SFXScript"};
			/** @brief The most steps of a script, layers' steps included. */
			static constexpr size_t MaximumStepCount{4096};
			/** @brief The samples all steps may process together, as a multiple of the sound's samples. */
			static constexpr size_t MaximumWorkFactor{64};
			/** @brief The deepest nesting of layers. */
			static constexpr size_t MaximumDepth{8};
			/** @brief The frequencies a script renders at. */
			static constexpr uint32_t MinimumFrequency{1000};
			static constexpr uint32_t MaximumFrequency{384000};

			/** @brief A script runner that fills the wave at the frequency (Hz), within the limits. */
			SFXScript (Wave< sample_t > & wave, uint32_t frequency, const RenderLimits & limits = {}, std::stop_token stopToken = {}) noexcept;

			/** @brief Runs the script; false after one message on an invalid script (the wave is then untouched). */
			bool processScript (const Json::Value & script);

		private:

			/** @brief Runs a list of steps over a wave; false after the message. */
			bool runSteps (const Json::Value & steps, Wave< sample_t > & target, size_t depth, const std::string & path);

			/** @brief Runs one step over its region of the target; false after the message. */
			bool runStep (const Json::Value & step, Wave< sample_t > & target, size_t depth, const std::string & path);

			/** @brief Logs a refusal of the script and returns false. */
			bool fail (const std::string & message) const;

			/** @brief Bytes counted against the budget for as long as it lives. */
			class Holding;

			Wave< sample_t > & m_wave;
			uint32_t m_frequency;
			RenderLimits m_limits;
			std::stop_token m_stopToken;
			size_t m_stepCount{0};
			size_t m_work{0};
			size_t m_workBudget{0};
			size_t m_heldBytes{0};
			size_t m_byteBudget{0};
	};

	extern template class SFXScript< int16_t >;
	extern template class SFXScript< float >;
}
