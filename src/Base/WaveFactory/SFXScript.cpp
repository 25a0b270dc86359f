/*
 * Renders a sound from a JSON script whose steps are generators, effects and nested layers.
 * processScript() checks the settings, counts the steps and sets the budgets, then runSteps() and
 * runStep() apply each step in turn to one wave, on the region the step names. A layer step calls
 * runSteps() again on a wave of its own and mixes the outcome into its region, so the two methods
 * recurse. Every level shares the counters for steps, processed samples and held bytes, which
 * processScript() must set before a step runs. The result replaces m_wave once the whole script
 * has succeeded.
 */
#include "SFXScript.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>

#include "Base/FastJSON.hpp"
#include "Synthesizer.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		/** @brief Reads the numbers of one step and says which key failed. */
		class StepReader final
		{
			public:

				// Keeps references to both arguments, so the step and the failure string must
				// outlive the reader. The string is overwritten at each failed key: after several
				// reads it names the last one that failed.
				StepReader (const Json::Value & step, std::string & failure) noexcept : m_step{step}, m_failure{failure} {}

				/** @brief A finite number, or the fallback when the key is absent; empty (with the failure) otherwise. */
				[[nodiscard]]
				std::optional< float >
				number (const char * key, std::optional< float > fallback = std::nullopt) const
				{
					const auto * member = FastJSON::findMember(m_step, key);

					if ( member == nullptr )
					{
						// Without a fallback, the value returned below is itself empty, which is
						// how the caller learns that the key was required.
						if ( !fallback )
						{
							m_failure = std::string{"the key '"} + key + "' is missing";
						}

						return fallback;
					}

					const auto value = FastJSON::asFiniteFloat(*member);

					if ( !value )
					{
						m_failure = std::string{"the key '"} + key + "' is not a finite number";
					}

					return value;
				}

				/** @brief An unsigned integer, or the fallback when the key is absent. */
				[[nodiscard]]
				std::optional< uint32_t >
				integer (const char * key, std::optional< uint32_t > fallback = std::nullopt) const
				{
					const auto * member = FastJSON::findMember(m_step, key);

					if ( member == nullptr )
					{
						if ( !fallback )
						{
							m_failure = std::string{"the key '"} + key + "' is missing";
						}

						return fallback;
					}

					// isIntegral() turns down 1.5 before the conversion is tried, but accepts 2.0,
					// whose value is whole.
					const auto value = member->isIntegral() ? FastJSON::asValue< unsigned int >(*member) : std::nullopt;

					if ( !value )
					{
						m_failure = std::string{"the key '"} + key + "' is not an unsigned integer";
					}

					return value;
				}

			private:

				const Json::Value & m_step;
				std::string & m_failure;
		};

		/**
		 * @brief The float buffers, each as long as the region, that the synthesiser holds while an operation runs:
		 * none for a generator, the channel being worked on for an effect, and a copy of it besides for the chorus (its
		 * dry signal) and the echo (its echoed signal).
		 */
		[[nodiscard]]
		size_t
		workingChannelBuffers (std::string_view operation) noexcept
		{
			// These names must match the operations runStep() dispatches on. A generator left out
			// of the list would be charged one buffer. An unknown operation also counts as one,
			// and is refused at the end of runStep().
			constexpr std::array< std::string_view, 7 > Generators{"sine", "triangle", "sawtooth", "square", "noise", "sweep", "silence"};

			// A layer counts as zero here because runStep() charges its buffers separately, once
			// their sizes are known.
			if ( std::ranges::find(Generators, operation) != Generators.end() || operation == "layer" )
			{
				return 0;
			}

			return operation == "chorus" || operation == "echo" ? 2 : 1;
		}

		/** @brief a × b, or nothing when the product does not fit. */
		[[nodiscard]]
		std::optional< size_t >
		product (size_t a, size_t b) noexcept
		{
			// Dividing the maximum by a tests the product without computing it, so nothing wraps;
			// a zero a is let through first to avoid dividing by zero.
			if ( a != 0 && b > std::numeric_limits< size_t >::max() / a )
			{
				return std::nullopt;
			}

			return a * b;
		}
	}

	// A scoped share of the byte budget: what take() adds to m_heldBytes is given back when the
	// scope ends, on every return path. Steps in sequence therefore reuse the same bytes, while
	// nested layers add up.
	template< SampleElement sample_t >
	class SFXScript< sample_t >::Holding final
	{
		public:

			explicit Holding (SFXScript & script) noexcept : m_script{script} {}

			// A copy would give the same bytes back twice and make m_heldBytes wrap below zero.
			Holding (const Holding &) = delete;
			Holding & operator= (const Holding &) = delete;

			~Holding () { m_script.m_heldBytes -= m_bytes; }

			/** @brief Counts bytes more against the budget; false (after the message) when they do not fit. */
			bool
			take (std::optional< size_t > bytes, const std::string & where)
			{
				// Cannot wrap: bytes are added after they are found to fit, so m_heldBytes stays
				// at or below m_byteBudget.
				const auto available = m_script.m_byteBudget - m_script.m_heldBytes;

				// An empty count comes from product() overflowing, and is treated as too large for
				// any budget.
				if ( !bytes || *bytes > available )
				{
					return m_script.fail(where + "the rendering would hold more than " + std::to_string(m_script.m_byteBudget) + " bytes at once (its result, its layers and their working buffers)");
				}

				m_script.m_heldBytes += *bytes;
				m_bytes += *bytes;

				return true;
			}

		private:

			SFXScript & m_script;
			size_t m_bytes{0};
	};

	// Checks nothing, the frequency included: processScript() tests it and can report the refusal.
	template< SampleElement sample_t >
	SFXScript< sample_t >::SFXScript (Wave< sample_t > & wave, uint32_t frequency, const RenderLimits & limits, std::stop_token stopToken) noexcept
		: m_wave{wave}, m_frequency{frequency}, m_limits{limits}, m_stopToken{std::move(stopToken)}
	{

	}

	template< SampleElement sample_t >
	bool
	SFXScript< sample_t >::fail (const std::string & message) const
	{
		// The constant false below lets callers log and leave in one statement, as in return
		// this->fail(...).
		Logging::log(Severity::Error, ClassId, "SFXScript::processScript(), " + message + " !");

		return false;
	}

	template< SampleElement sample_t >
	bool
	SFXScript< sample_t >::processScript (const Json::Value & script)
	{
		// The counters start again with each call, so an earlier script does not use up the
		// allowance of the next.
		m_stepCount = 0;
		m_work = 0;

		if ( m_frequency < MinimumFrequency || m_frequency > MaximumFrequency )
		{
			return this->fail("the frequency " + std::to_string(m_frequency) + " Hz lies outside [" + std::to_string(MinimumFrequency) + ", " + std::to_string(MaximumFrequency) + "] Hz");
		}

		if ( !script.isObject() )
		{
			return this->fail("the script is not a JSON object");
		}

		std::string failure;
		const StepReader reader{script, failure};
		const auto duration = reader.number("Duration");
		const auto channels = reader.integer("Channels", 1);

		if ( !duration || !channels )
		{
			return this->fail(failure);
		}

		if ( !(*duration > 0.0F) )
		{
			return this->fail("the duration must be above 0 s");
		}

		if ( *channels != 1 && *channels != 2 )
		{
			return this->fail("the channel count " + std::to_string(*channels) + " is neither 1 nor 2");
		}

		const auto * steps = FastJSON::findMember(script, "Steps");

		if ( steps == nullptr || !steps->isArray() )
		{
			return this->fail("the key 'Steps' is missing or not an array");
		}

		// Computed in double, since a float holds whole numbers exactly only up to 2^24. At 44100
		// Hz, 0.5 s gives 22050 frames; 0.00001 s would round to 0 and is raised to 1.
		const auto frames = std::max< long long >(std::llround(static_cast< double >(*duration) * m_frequency), 1);

		if ( !checkRenderSize(ClassId, "SFXScript::processScript()", *duration, static_cast< size_t >(frames), static_cast< uint8_t >(*channels), m_limits) )
		{
			return false;
		}

		/* Counted up front: a script that holds too many steps is refused whatever its steps would do. */
		const auto countSteps = [] (const auto & self, const Json::Value & list, size_t depth) -> size_t {
			// Starts from the list's own length and adds the nested lists: three steps, one of
			// them holding two more, give 5. A nested 'Steps' array counts whatever the operation
			// beside it.
			size_t count = list.size();

			// Stops as soon as the count or the depth passes its limit, which bounds the recursion
			// on a hostile or huge script. The count may then fall short of the full total.
			for ( Json::ArrayIndex index = 0; index < list.size() && depth <= MaximumDepth && count <= MaximumStepCount; ++index )
			{
				const auto * nested = FastJSON::findMember(list[index], "Steps");

				if ( nested != nullptr && nested->isArray() )
				{
					count += self(self, *nested, depth + 1);
				}
			}

			return count;
		};

		if ( countSteps(countSteps, *steps, 0) > MaximumStepCount )
		{
			return this->fail("the script holds more than " + std::to_string(MaximumStepCount) + " steps");
		}

		// Counted in samples, not frames: 22050 stereo frames allow 44100 × MaximumWorkFactor
		// samples, shared by all steps and layers.
		m_workBudget = static_cast< size_t >(frames) * *channels * MaximumWorkFactor;

		/* Everything the rendering holds at once counts against what its result may cost, before it is allocated. */
		m_byteBudget = product(std::min(m_limits.maximumSampleCount, Wave< sample_t >::MaxSampleCount), sizeof(sample_t)).value_or(std::numeric_limits< size_t >::max());
		// Must be zero before the first Holding is made, as each one adds to this counter and
		// subtracts from it.
		m_heldBytes = 0;

		Holding holding{*this};
		// Steps work on this separate wave, so a failure halfway leaves m_wave as it was.
		Wave< sample_t > result;

		// The order matters: the bytes are charged before the wave is allocated, and the wave must
		// exist before the steps write to it.
		if ( !holding.take(product(static_cast< size_t >(frames) * *channels, sizeof(sample_t)), "") ||
			!result.initialize(static_cast< size_t >(frames), static_cast< uint8_t >(*channels), m_frequency) ||
			!this->runSteps(*steps, result, 0, "Steps") )
		{
			return false;
		}

		m_wave = std::move(result);

		return true;
	}

	template< SampleElement sample_t >
	bool
	SFXScript< sample_t >::runSteps (const Json::Value & steps, Wave< sample_t > & target, size_t depth, const std::string & path)
	{
		// Steps run in array order on the same target, so each effect works on what the steps
		// before it left there. The first failure ends the list.
		for ( Json::ArrayIndex index = 0; index < steps.size(); ++index )
		{
			// The path grows with the nesting, as in Steps[2].Steps[0], so that a message points
			// at the exact step.
			if ( !this->runStep(steps[index], target, depth, path + "[" + std::to_string(index) + "]") )
			{
				return false;
			}
		}

		return true;
	}

	template< SampleElement sample_t >
	bool
	SFXScript< sample_t >::runStep (const Json::Value & step, Wave< sample_t > & target, size_t depth, const std::string & path)
	{
		// The token is looked at between steps and not handed to the synthesiser, so a step
		// already under way finishes first.
		if ( m_stopToken.stop_requested() )
		{
			return this->fail("stopped at step " + path);
		}

		if ( ++m_stepCount > MaximumStepCount )
		{
			return this->fail("the script holds more than " + std::to_string(MaximumStepCount) + " steps");
		}

		const auto operationValue = FastJSON::getValue< std::string >(step, "Operation");

		if ( !operationValue )
		{
			return this->fail("step " + path + " has no 'Operation' string");
		}

		const auto & operation = *operationValue;
		const auto where = "step " + path + " ('" + operation + "'): ";
		std::string failure;
		const StepReader reader{step, failure};

		/* The region, in frames of the target. */
		const auto start = reader.number("Start", 0.0F);
		// An absent or zero length means the rest of the target from the start.
		const auto length = reader.number("Length", 0.0F);

		if ( !start || !length )
		{
			return this->fail(where + failure);
		}

		// Inside a layer the target is the layer's own wave, so start and length are measured from
		// the layer's beginning.
		const auto total = target.frameCount();
		const auto startFrame = std::llround(static_cast< double >(*start) * m_frequency);
		const auto lengthFrames = std::llround(static_cast< double >(*length) * m_frequency);

		// The signs are tested on the seconds, as -0.000001 s would round to frame 0 and pass. The
		// start is checked before the subtraction, which then cannot wrap. A positive length that
		// rounds to 0 is refused, or it would mean the whole rest. With 22050 frames at 44100 Hz,
		// 0.2 s from 0.4 s needs 8820 frames where 4410 remain, and is refused.
		if ( *start < 0.0F || *length < 0.0F || static_cast< unsigned long long >(startFrame) >= total || static_cast< unsigned long long >(lengthFrames) > total - static_cast< size_t >(startFrame) || (*length > 0.0F && lengthFrames == 0) )
		{
			std::ostringstream message;
			message << where << "the region of " << *length << " s from " << *start << " s lies outside the sound of " << static_cast< double >(total) / m_frequency << " s";

			return this->fail(message.str());
		}

		const auto regionFrames = lengthFrames == 0 ? total - static_cast< size_t >(startFrame) : static_cast< size_t >(lengthFrames);
		// Charged before the work is done. A layer step pays for its region here, and its nested
		// steps pay again for theirs.
		m_work += regionFrames * target.channelCount();

		if ( m_work > m_workBudget )
		{
			return this->fail(where + "the steps process more than " + std::to_string(MaximumWorkFactor) + " times the sound's samples");
		}

		// Lives until this step returns, so a layer's bytes stay counted while its nested steps
		// run.
		Holding holding{*this};

		// With 4-byte floats, a chorus over 22050 frames takes 22050 × 2 × 4 = 176400 bytes; a
		// generator takes 0.
		if ( !holding.take(product(regionFrames, workingChannelBuffers(operation) * sizeof(float)), where) )
		{
			return false;
		}

		Synthesizer< sample_t > synthesizer{target, static_cast< size_t >(startFrame), static_cast< size_t >(lengthFrames)};

		/* Runs an operation once its numbers are read; a missing or mistyped key, or the synthesiser's refusal, fails. */
		const auto run = [&] (bool numbersRead, auto && call) {
			// The call is skipped when a number is missing, so the lambdas below may dereference
			// their optionals without testing them again.
			if ( !numbersRead )
			{
				return this->fail(where + failure);
			}

			if ( !call() )
			{
				return this->fail(where + "the operation was refused");
			}

			return true;
		};

		if ( operation == "sine" || operation == "triangle" || operation == "sawtooth" )
		{
			const auto frequency = reader.number("Frequency");
			const auto amplitude = reader.number("Amplitude", 1.0F);

			return run(frequency && amplitude, [&] {
				if ( operation == "sine" )
				{
					return synthesizer.sineWave(*frequency, *amplitude);
				}

				return operation == "triangle" ? synthesizer.triangleWave(*frequency, *amplitude) : synthesizer.sawtoothWave(*frequency, *amplitude);
			});
		}

		if ( operation == "square" )
		{
			const auto frequency = reader.number("Frequency");
			const auto amplitude = reader.number("Amplitude", 1.0F);
			const auto dutyCycle = reader.number("DutyCycle", 0.5F);

			return run(frequency && amplitude && dutyCycle, [&] { return synthesizer.squareWave(*frequency, *amplitude, *dutyCycle); });
		}

		if ( operation == "noise" )
		{
			const auto amplitude = reader.number("Amplitude", 1.0F);
			// Noise steps that give no seed all pass 0 to the synthesiser.
			const auto seed = reader.integer("Seed", 0U);

			return run(amplitude && seed, [&] { return synthesizer.whiteNoise(*amplitude, *seed); });
		}

		if ( operation == "sweep" )
		{
			const auto from = reader.number("StartFrequency");
			const auto to = reader.number("EndFrequency");
			const auto amplitude = reader.number("Amplitude", 1.0F);

			return run(from && to && amplitude, [&] { return synthesizer.pitchSweep(*from, *to, *amplitude); });
		}

		if ( operation == "silence" )
		{
			return run(true, [&] { return synthesizer.silence(); });
		}

		if ( operation == "adsr" )
		{
			// All four are required and all are read before the test: if both 'Attack' and
			// 'Release' are missing, the message names 'Release'.
			const auto attack = reader.number("Attack");
			const auto decay = reader.number("Decay");
			const auto sustain = reader.number("Sustain");
			const auto release = reader.number("Release");

			return run(attack && decay && sustain && release, [&] { return synthesizer.applyADSR(*attack, *decay, *sustain, *release); });
		}

		if ( operation == "fadeIn" || operation == "fadeOut" )
		{
			const auto time = reader.number("Time");

			return run(time.has_value(), [&] { return operation == "fadeIn" ? synthesizer.applyFadeIn(*time) : synthesizer.applyFadeOut(*time); });
		}

		if ( operation == "bitCrush" )
		{
			const auto bits = reader.integer("Bits");

			return run(bits.has_value(), [&] { return synthesizer.applyBitCrush(*bits); });
		}

		if ( operation == "chorus" )
		{
			const auto rate = reader.number("Rate");
			// This is the chorus setting; the parameter depth is the nesting level of layers.
			const auto depthValue = reader.number("Depth");
			const auto mix = reader.number("Mix");

			return run(rate && depthValue && mix, [&] { return synthesizer.applyChorus(*rate, *depthValue, *mix); });
		}

		if ( operation == "reverb" )
		{
			const auto roomSize = reader.number("RoomSize");
			const auto damping = reader.number("Damping");
			const auto mix = reader.number("Mix");

			return run(roomSize && damping && mix, [&] { return synthesizer.applyReverb(*roomSize, *damping, *mix); });
		}

		if ( operation == "echo" )
		{
			const auto delay = reader.number("Delay");
			const auto feedback = reader.number("Feedback");
			const auto mix = reader.number("Mix");

			return run(delay && feedback && mix, [&] { return synthesizer.applyEcho(*delay, *feedback, *mix); });
		}

		if ( operation == "lowPass" || operation == "highPass" )
		{
			const auto cutoff = reader.number("Cutoff");

			return run(cutoff.has_value(), [&] { return operation == "lowPass" ? synthesizer.applyLowPass(*cutoff) : synthesizer.applyHighPass(*cutoff); });
		}

		if ( operation == "gain" )
		{
			const auto factor = reader.number("Factor");

			return run(factor.has_value(), [&] { return synthesizer.applyGain(*factor); });
		}

		if ( operation == "normalize" )
		{
			return run(true, [&] { return synthesizer.normalize(); });
		}

		if ( operation == "layer" )
		{
			// Read before the nested steps run, so a mistyped level fails before the layer is
			// rendered.
			const auto level = reader.number("Level", 1.0F);

			if ( !level )
			{
				return this->fail(where + failure);
			}

			// Top-level steps have depth 0 and each layer adds one, so steps may run at
			// MaximumDepth but cannot open another layer there.
			if ( depth >= MaximumDepth )
			{
				return this->fail(where + "layers nest deeper than " + std::to_string(MaximumDepth) + " levels");
			}

			const auto * steps = FastJSON::findMember(step, "Steps");

			if ( steps == nullptr || !steps->isArray() )
			{
				return this->fail(where + "the key 'Steps' is missing or not an array");
			}

			/* The layer's own sound is held while its steps run; the mix then holds a copy of it and a channel. */
			const auto layerBytes = product(regionFrames * target.channelCount(), sizeof(sample_t));
			// Takes the region's length and the target's channel count, so it matches the part of
			// the target it is mixed into.
			Wave< sample_t > layer;

			if ( !holding.take(layerBytes, where) || !layer.initialize(regionFrames, target.channelCount(), m_frequency) || !this->runSteps(*steps, layer, depth + 1, path + ".Steps") )
			{
				return false;
			}

			// Charged after the nested steps have given their bytes back, on top of the layer
			// itself. For 1000 stereo frames of 16-bit samples, the layer, its copy and the float
			// channel take 4000 bytes each, 12000 in all.
			if ( !holding.take(layerBytes, where) || !holding.take(product(regionFrames, sizeof(float)), where) )
			{
				return false;
			}

			return run(true, [&] { return synthesizer.mix(layer, *level); });
		}

		return this->fail(where + "the operation is unknown");
	}

	// The member templates are defined in this source file, so another sample type needs its own
	// instantiation here to link.
	template class SFXScript< int16_t >;
	template class SFXScript< float >;
}
