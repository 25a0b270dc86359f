/*
 * Writes generated signals into a region of a wave, or transforms the samples already there. Every
 * operation first resolves its region through prepare(), where 0 frames means a refusal already
 * logged, then checks its parameters before touching a sample. Generators hand a per-frame
 * function to generate(), which writes one value to all channels; effects hand a per-channel
 * function to transform(), which converts the channel to floats and back. Effects keep no state
 * between channels or calls, and the wave's length never changes, so echoes and reverberation end
 * with the region.
 */
#include "Synthesizer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		constexpr double TwoPi{2.0 * std::numbers::pi};

		/** @brief Whether a value is finite and inside [minimum, maximum]. */
		[[nodiscard]]
		bool
		within (float value, float minimum, float maximum) noexcept
		{
			// The finite test also rejects NaN. Both bounds are included, so callers with an open
			// range exclude the end values themselves.
			return std::isfinite(value) && value >= minimum && value <= maximum;
		}

		/** @brief The fractional part of a non-negative number. */
		[[nodiscard]]
		double
		fraction (double value) noexcept
		{
			return value - std::floor(value);
		}

		/** @brief The polynomial correction that removes the step of a discontinuity at phase 0 (phase and step in periods). */
		[[nodiscard]]
		double
		polyBLEP (double phase, double step) noexcept
		{
			// For a jump from -1 to 1, the correction is -1 just after the jump and 1 just before
			// it, so both sides meet at 0, and it fades to 0 one sample away. A jump downwards
			// subtracts it instead. The two branches cannot overlap while the step is at most 0.5,
			// which the Nyquist check ensures.
			if ( phase < step )
			{
				const auto t = phase / step;

				return t + t - t * t - 1.0;
			}

			if ( phase > 1.0 - step )
			{
				const auto t = (phase - 1.0) / step;

				return t * t + t + t + 1.0;
			}

			return 0.0;
		}

		/** @brief A frame count from seconds at a rate, rounded to the nearest frame. */
		[[nodiscard]]
		size_t
		framesOf (float seconds, uint32_t frequency) noexcept
		{
			// Computed in double, since a float cannot hold every large frame count. A time below
			// half a frame gives 0, which callers must allow for.
			return static_cast< size_t >(std::llround(static_cast< double >(seconds) * frequency));
		}

		/** @brief One second-order section (Direct Form I) with normalised coefficients. */
		struct Biquad
		{
			// The defaults pass the signal unchanged. The coefficients are already divided by a0,
			// which is why no a0 is stored.
			double b0{1.0};
			double b1{0.0};
			double b2{0.0};
			double a1{0.0};
			double a2{0.0};

			void
			run (std::vector< float > & samples) const noexcept
			{
				// The history is local and starts from silence, so one section can process several
				// channels in turn without mixing them.
				double x1 = 0.0;
				double x2 = 0.0;
				double y1 = 0.0;
				double y2 = 0.0;

				for ( auto & sample : samples )
				{
					const double x0 = sample;
					const double y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
					// The older value must be moved before the newer one overwrites it; the y pair
					// works the same way.
					x2 = x1;
					x1 = x0;
					y2 = y1;
					y1 = y0;
					sample = static_cast< float >(y0);
				}
			}
		};

		/** @brief The low-pass (or high-pass) section of a cutoff, with a Butterworth quality factor. */
		[[nodiscard]]
		Biquad
		passFilter (float cutoff, uint32_t frequency, bool highPass) noexcept
		{
			const double omega = TwoPi * cutoff / frequency;
			const double cosine = std::cos(omega);
			// The divisor is twice the quality factor √2 / 2, that is √2, which gives a flat
			// passband without a peak at the cutoff.
			const double alpha = std::sin(omega) / (2.0 * std::numbers::sqrt2 / 2.0);
			const double a0 = 1.0 + alpha;
			const double sign = highPass ? -1.0 : 1.0;

			Biquad section;
			// The sign selects the response. With a cutoff at a quarter of the rate, the cosine is
			// 0 and alpha about 0.707, so the low-pass gets b0 ≈ 0.293, b1 ≈ 0.586, a1 = 0 and a2
			// ≈ 0.172, and passes a constant signal at gain 1. The high-pass has b1 = -2 × b0,
			// which cancels a constant signal.
			section.b0 = (1.0 - sign * cosine) / 2.0 / a0;
			section.b1 = sign * (1.0 - sign * cosine) / a0;
			section.b2 = section.b0;
			section.a1 = -2.0 * cosine / a0;
			section.a2 = (1.0 - alpha) / a0;

			return section;
		}

		/** @brief A damped feedback comb filter of the reverberator. */
		class CombFilter final
		{
			public:

				// At least one element is kept, as the index is taken modulo the buffer's size and
				// a short delay at a low frequency could scale down to 0.
				CombFilter (size_t length, float feedback, float damping) : m_buffer(std::max< size_t >(length, 1), 0.0F), m_feedback{feedback}, m_damping{damping} {}

				float
				process (float input) noexcept
				{
					const auto output = m_buffer[m_index];
					// A one-pole low-pass inside the loop: the higher the damping, the faster high
					// frequencies die away with each repeat. The delayed output is returned before
					// this smoothing.
					m_store = output * (1.0F - m_damping) + m_store * m_damping;
					m_buffer[m_index] = input + m_store * m_feedback;
					m_index = (m_index + 1) % m_buffer.size();

					return output;
				}

			private:

				std::vector< float > m_buffer;
				size_t m_index{0};
				float m_store{0.0F};
				float m_feedback;
				float m_damping;
		};

		/** @brief An all-pass diffuser of the reverberator. */
		class AllPassFilter final
		{
			public:

				explicit AllPassFilter (size_t length) : m_buffer(std::max< size_t >(length, 1), 0.0F) {}

				float
				process (float input) noexcept
				{
					// The slot is read before it is overwritten, so what comes out entered one
					// buffer length earlier. This spreads the combs' regular repeats into a denser
					// tail.
					const auto delayed = m_buffer[m_index];
					m_buffer[m_index] = input + delayed * 0.5F;
					m_index = (m_index + 1) % m_buffer.size();

					return delayed - input;
				}

			private:

				std::vector< float > m_buffer;
				size_t m_index{0};
		};

		/* Delay lengths of the classic tuning at 44.1 kHz, scaled to the wave's frequency. */
		constexpr std::array< size_t, 8 > CombLengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
		constexpr std::array< size_t, 4 > AllPassLengths{556, 441, 341, 225};
	}

	// Stores the region unchecked; prepare() validates it at each operation against the wave's
	// length at that moment. A frame count of 0 stands for everything from the start frame on.
	template< SampleElement sample_t >
	Synthesizer< sample_t >::Synthesizer (Wave< sample_t > & wave, size_t startFrame, size_t frameCount) noexcept
		: m_wave{wave}, m_startFrame{startFrame}, m_frameCount{frameCount}
	{

	}

	template< SampleElement sample_t >
	size_t
	Synthesizer< sample_t >::prepare (const char * operation) const
	{
		const std::string prefix = std::string{"Synthesizer::"} + operation + "(), ";

		if ( !m_wave.isValid() )
		{
			Logging::log(Severity::Error, ClassId, prefix + "wave is not initialized !");

			return 0;
		}

		const auto total = m_wave.frameCount();

		// The start is tested first, so the subtraction cannot wrap, and no sum can overflow. With
		// 100 frames and a start of 90, a count of 20 is refused because 10 remain, while a count
		// of 0 gives those 10.
		if ( m_startFrame >= total || (m_frameCount != 0 && m_frameCount > total - m_startFrame) )
		{
			Logging::log(Severity::Error, ClassId, prefix + "the region of " + std::to_string(m_frameCount) + " frames from frame " + std::to_string(m_startFrame) + " lies outside the wave of " + std::to_string(total) + " frames !");

			return 0;
		}

		return m_frameCount == 0 ? total - m_startFrame : m_frameCount;
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::refuse (const char * operation, std::string_view parameter, float value, std::string_view range) const
	{
		std::ostringstream message;
		message << "Synthesizer::" << operation << "(), the " << parameter << ' ' << value << " lies outside " << range << " !";
		Logging::log(Severity::Error, ClassId, message.str());

		// Always false, so that an operation can log and leave in one return statement.
		return false;
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::checkFrequency (const char * operation, float frequency) const
	{
		const auto nyquist = static_cast< float >(m_wave.frequency()) / 2.0F;

		// The highest frequency accepted is exactly half the wave's rate; beyond it a tone would
		// fold back to a lower pitch.
		if ( std::isfinite(frequency) && frequency > 0.0F && frequency <= nyquist )
		{
			return true;
		}

		std::ostringstream range;
		range << "(0, " << nyquist << "] Hz";

		return this->refuse(operation, "frequency", frequency, range.str());
	}

	template< SampleElement sample_t >
	size_t
	Synthesizer< sample_t >::prepareTone (const char * operation, float frequency, float amplitude) const
	{
		const auto frames = this->prepare(operation);

		// The order gives one message per failure: a bad region stops here before the frequency is
		// looked at, and the wave's rate is read only once the wave is known to be valid.
		if ( frames == 0 || !this->checkFrequency(operation, frequency) )
		{
			return 0;
		}

		if ( !within(amplitude, 0.0F, 1.0F) )
		{
			this->refuse(operation, "amplitude", amplitude, "[0, 1]");

			return 0;
		}

		return frames;
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::generate (size_t frames, const std::function< float (size_t, size_t) > & signal)
	{
		const size_t channels = m_wave.channelCount();
		auto * samples = m_wave.data().data() + m_startFrame * channels;

		for ( size_t frame = 0; frame < frames; ++frame )
		{
			// The signal is called exactly once per frame, in ascending order, with the frame
			// counted from the region's start. The noise and the sweep carry state from call to
			// call and depend on this.
			const auto value = fromFloatSample< sample_t >(signal(frame, frames));

			std::fill_n(samples + frame * channels, channels, value);
		}

		return true;
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::transform (size_t frames, const std::function< void (std::vector< float > &) > & process)
	{
		const size_t channels = m_wave.channelCount();
		auto * samples = m_wave.data().data() + m_startFrame * channels;
		// One buffer serves all channels in turn. The function given must leave its size
		// unchanged, as the loop below reads back all frames.
		std::vector< float > channel(frames);

		for ( size_t index = 0; index < channels; ++index )
		{
			for ( size_t frame = 0; frame < frames; ++frame )
			{
				channel[frame] = toFloat(samples[frame * channels + index]);
			}

			// Called once per channel, in channel order; mix() counts these calls to know which
			// channel it is in.
			process(channel);

			for ( size_t frame = 0; frame < frames; ++frame )
			{
				samples[frame * channels + index] = fromFloatSample< sample_t >(channel[frame]);
			}
		}

		return true;
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::sineWave (float frequency, float amplitude)
	{
		const auto frames = this->prepareTone("sineWave", frequency, amplitude);

		if ( frames == 0 )
		{
			return false;
		}

		const double step = TwoPi * frequency / m_wave.frequency();

		return this->generate(frames, [&] (size_t frame, size_t) {
			// The angle is multiplied out from the frame number rather than accumulated, so
			// rounding errors do not add up over a long region.
			return static_cast< float >(amplitude * std::sin(step * static_cast< double >(frame)));
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::triangleWave (float frequency, float amplitude)
	{
		const auto frames = this->prepareTone("triangleWave", frequency, amplitude);

		if ( frames == 0 )
		{
			return false;
		}

		const double step = static_cast< double >(frequency) / m_wave.frequency();

		return this->generate(frames, [&] (size_t frame, size_t) {
			// The quarter period makes the wave start at 0 and rise, like the sine: phase 0.25
			// gives 0, phase 0.5 the peak of 1 and phase 0 the trough of -1. There is no jump,
			// hence no polyBLEP() correction.
			const auto phase = fraction(step * static_cast< double >(frame) + 0.25);

			return static_cast< float >(amplitude * (1.0 - 4.0 * std::abs(phase - 0.5)));
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::squareWave (float frequency, float amplitude, float dutyCycle)
	{
		const auto frames = this->prepareTone("squareWave", frequency, amplitude);

		if ( frames == 0 )
		{
			return false;
		}

		// A duty cycle of 0 or 1 would leave a constant level with no edges to correct.
		if ( !within(dutyCycle, 0.0F, 1.0F) || dutyCycle == 0.0F || dutyCycle == 1.0F )
		{
			return this->refuse("squareWave", "duty cycle", dutyCycle, "(0, 1)");
		}

		const double step = static_cast< double >(frequency) / m_wave.frequency();

		return this->generate(frames, [&] (size_t frame, size_t) {
			const auto phase = fraction(step * static_cast< double >(frame));
			auto value = phase < dutyCycle ? 1.0 : -1.0;
			// The rising edge lies at phase 0 and the falling edge at the duty cycle. The second
			// phase is shifted so that the falling edge lands on 0, and the added 1 keeps the
			// argument of fraction() positive.
			value += polyBLEP(phase, step);
			value -= polyBLEP(fraction(phase - dutyCycle + 1.0), step);

			return static_cast< float >(amplitude * value);
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::sawtoothWave (float frequency, float amplitude)
	{
		const auto frames = this->prepareTone("sawtoothWave", frequency, amplitude);

		if ( frames == 0 )
		{
			return false;
		}

		const double step = static_cast< double >(frequency) / m_wave.frequency();

		return this->generate(frames, [&] (size_t frame, size_t) {
			// Starting half a period in makes the first sample 0 instead of the bottom of the
			// ramp. The wrap is a fall from 1 to -1, so the correction is subtracted.
			const auto phase = fraction(step * static_cast< double >(frame) + 0.5);

			return static_cast< float >(amplitude * (2.0 * phase - 1.0 - polyBLEP(phase, step)));
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::whiteNoise (float amplitude, uint32_t seed)
	{
		const auto frames = this->prepare("whiteNoise");

		if ( frames == 0 )
		{
			return false;
		}

		if ( !within(amplitude, 0.0F, 1.0F) )
		{
			return this->refuse("whiteNoise", "amplitude", amplitude, "[0, 1]");
		}

		// Created anew for each call, so the same seed gives the same noise each time.
		std::mt19937 generator{seed};

		return this->generate(frames, [&] (size_t, size_t) {
			/* Drawn by hand from the 32-bit output: the standard distributions differ between libraries. */
			const auto unit = static_cast< double >(generator()) / 4294967295.0;

			return static_cast< float >(amplitude * (2.0 * unit - 1.0));
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::pitchSweep (float startFrequency, float endFrequency, float amplitude)
	{
		const auto frames = this->prepareTone("pitchSweep", startFrequency, amplitude);

		// The start frequency and amplitude were checked by prepareTone(); the end frequency needs
		// its own check.
		if ( frames == 0 || !this->checkFrequency("pitchSweep", endFrequency) )
		{
			return false;
		}

		const double rate = m_wave.frequency();
		double phase = 0.0;

		return this->generate(frames, [&] (size_t frame, size_t count) {
			// Reaches exactly 1 on the last frame: from 880 to 220 Hz over 101 frames, frame 50
			// has 550 Hz. A single frame uses the start frequency, which avoids dividing by 0.
			const auto progress = count > 1 ? static_cast< double >(frame) / static_cast< double >(count - 1) : 0.0;
			const auto value = static_cast< float >(amplitude * std::sin(phase));
			// The phase is accumulated because the frequency changes: multiplying the current
			// frequency by the elapsed time would give a wrong pitch. It advances after the value
			// is taken, so the sweep starts at 0, and the remainder keeps it small and precise.
			phase = std::fmod(phase + TwoPi * (startFrequency + (endFrequency - startFrequency) * progress) / rate, TwoPi);

			return value;
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::silence ()
	{
		const auto frames = this->prepare("silence");

		if ( frames == 0 )
		{
			return false;
		}

		return this->generate(frames, [] (size_t, size_t) { return 0.0F; });
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyADSR (float attack, float decay, float sustainLevel, float release)
	{
		constexpr auto Operation{"applyADSR"};
		// The largest finite float as upper bound leaves infinity as the only positive value
		// refused.
		constexpr auto Forever{std::numeric_limits< float >::max()};
		const auto frames = this->prepare(Operation);

		if ( frames == 0 )
		{
			return false;
		}

		if ( !within(attack, 0.0F, Forever) )
		{
			return this->refuse(Operation, "attack", attack, "[0, +inf)");
		}

		if ( !within(decay, 0.0F, Forever) )
		{
			return this->refuse(Operation, "decay", decay, "[0, +inf)");
		}

		if ( !within(sustainLevel, 0.0F, 1.0F) )
		{
			return this->refuse(Operation, "sustain level", sustainLevel, "[0, 1]");
		}

		if ( !within(release, 0.0F, Forever) )
		{
			return this->refuse(Operation, "release", release, "[0, +inf)");
		}

		const auto rate = m_wave.frequency();
		const auto attackFrames = framesOf(attack, rate);
		const auto decayFrames = framesOf(decay, rate);
		// The release is counted back from the region's end and shortened to fit. When attack and
		// decay do not fit before it, they are cut off where it begins.
		const auto releaseFrames = std::min(framesOf(release, rate), frames);
		const auto releaseStart = frames - releaseFrames;

		// The envelope before the release. At 1000 Hz with an attack of 10 frames, a decay of 20
		// and a sustain of 0.5, frame 5 gives 0.5, frame 20 gives 0.75 and frame 30 onwards 0.5. A
		// phase of 0 frames is skipped by its test, so neither division can be by 0.
		const auto level = [&] (size_t frame) -> double {
			if ( frame < attackFrames )
			{
				return static_cast< double >(frame) / static_cast< double >(attackFrames);
			}

			if ( frame - attackFrames < decayFrames )
			{
				return 1.0 - (1.0 - sustainLevel) * static_cast< double >(frame - attackFrames) / static_cast< double >(decayFrames);
			}

			return sustainLevel;
		};

		// The release falls from the level actually reached, not from the sustain level, so an
		// interrupted attack or decay does not click.
		const auto releaseLevel = level(releaseStart);

		return this->transform(frames, [&] (std::vector< float > & samples) {
			for ( size_t frame = 0; frame < frames; ++frame )
			{
				// Continuing the example over 100 frames with a release of 30: frame 70 gets 0.5 ×
				// 30 / 31 ≈ 0.484 and frame 99 gets 0.5 × 1 / 31 ≈ 0.016.
				const auto gain = frame < releaseStart ? level(frame) : releaseLevel * static_cast< double >(frames - frame) / static_cast< double >(releaseFrames + 1);

				samples[frame] = static_cast< float >(samples[frame] * gain);
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyFade (const char * operation, float time, bool fadeIn)
	{
		const auto frames = this->prepare(operation);

		if ( frames == 0 )
		{
			return false;
		}

		if ( !within(time, 0.0F, std::numeric_limits< float >::max()) )
		{
			return this->refuse(operation, "time", time, "[0, +inf)");
		}

		// A fade longer than the region is compressed into it, so the full ramp still happens.
		// Over 4 frames the gains are 0, 0.25, 0.5 and 0.75; a time of 0 changes nothing, as the
		// loop does not run.
		const auto fadeFrames = std::min(framesOf(time, m_wave.frequency()), frames);

		return this->transform(frames, [&] (std::vector< float > & samples) {
			for ( size_t index = 0; index < fadeFrames; ++index )
			{
				/* Fading in rises from the region's first frame, fading out falls to its last one. */
				samples[fadeIn ? index : frames - 1 - index] *= static_cast< float >(static_cast< double >(index) / static_cast< double >(fadeFrames));
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyFadeIn (float time)
	{
		return this->applyFade("applyFadeIn", time, true);
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyFadeOut (float time)
	{
		return this->applyFade("applyFadeOut", time, false);
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyBitCrush (uint32_t bitDepth)
	{
		const auto frames = this->prepare("applyBitCrush");

		if ( frames == 0 )
		{
			return false;
		}

		if ( bitDepth < 1 || bitDepth > 16 )
		{
			return this->refuse("applyBitCrush", "bit depth", static_cast< float >(bitDepth), "[1, 16]");
		}

		// Steps on each side of 0. With 3 bits there are 4, so 0.3 becomes round(1.2) / 4 = 0.25;
		// with 1 bit only -1, 0 and 1 remain.
		const auto levels = static_cast< float >(uint32_t{1} << (bitDepth - 1));

		return this->transform(frames, [&] (std::vector< float > & samples) {
			for ( auto & sample : samples )
			{
				sample = std::clamp(std::round(sample * levels) / levels, -1.0F, 1.0F);
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyChorus (float rate, float depth, float mix)
	{
		constexpr auto Operation{"applyChorus"};
		const auto frames = this->prepare(Operation);

		if ( frames == 0 )
		{
			return false;
		}

		if ( !within(rate, 0.0F, 20.0F) || rate == 0.0F )
		{
			return this->refuse(Operation, "rate", rate, "(0, 20] Hz");
		}

		if ( !within(depth, 0.0F, 50.0F) )
		{
			return this->refuse(Operation, "depth", depth, "[0, 50] ms");
		}

		if ( !within(mix, 0.0F, 1.0F) )
		{
			return this->refuse(Operation, "mix", mix, "[0, 1]");
		}

		const double frequency = m_wave.frequency();
		// A fixed 15 ms on top of which the modulation adds between 0 and the depth. At 48000 Hz
		// with a depth of 10 ms, the delay swings between 720 and 1200 frames.
		const double baseDelay = 0.015 * frequency;
		const double depthFrames = depth / 1000.0 * frequency;
		const double step = TwoPi * rate / frequency;

		return this->transform(frames, [&] (std::vector< float > & samples) {
			// The delayed reads need the original signal; reading from the buffer being written
			// would feed the effect back into itself.
			const auto dry = samples;

			for ( size_t frame = 0; frame < frames; ++frame )
			{
				const auto delay = baseDelay + depthFrames * 0.5 * (1.0 + std::sin(step * static_cast< double >(frame)));
				/* Linear interpolation between the two frames around the delayed position; before the start is silence. */
				const auto position = static_cast< double >(frame) - delay;
				const auto below = std::floor(position);
				const auto weight = static_cast< float >(position - below);
				const auto at = [&] (double index) {
					// Near the start the position is negative and floor() rounds downwards, so the
					// index can be -1 with its neighbour at 0; the range test lets the signal
					// enter smoothly from silence.
					return index >= 0.0 && index < static_cast< double >(frames) ? dry[static_cast< size_t >(index)] : 0.0F;
				};
				const auto first = at(below);
				const auto delayed = first + (at(below + 1.0) - first) * weight;

				samples[frame] = dry[frame] * (1.0F - mix) + delayed * mix;
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyReverb (float roomSize, float damping, float mix)
	{
		constexpr auto Operation{"applyReverb"};
		const auto frames = this->prepare(Operation);

		if ( frames == 0 )
		{
			return false;
		}

		if ( !within(roomSize, 0.0F, 1.0F) )
		{
			return this->refuse(Operation, "room size", roomSize, "[0, 1]");
		}

		if ( !within(damping, 0.0F, 1.0F) )
		{
			return this->refuse(Operation, "damping", damping, "[0, 1]");
		}

		if ( !within(mix, 0.0F, 1.0F) )
		{
			return this->refuse(Operation, "mix", mix, "[0, 1]");
		}

		const double scale = static_cast< double >(m_wave.frequency()) / 44100.0;
		// Between 0.7 and 0.98, for instance 0.84 for a room of 0.5. It must stay below 1, or the
		// combs would never decay.
		const auto feedback = 0.7F + roomSize * 0.28F;
		const auto loss = damping * 0.4F;

		return this->transform(frames, [&] (std::vector< float > & samples) {
			// Built inside the function so that each channel starts with empty delay lines and no
			// sound leaks from one channel into the next.
			std::vector< CombFilter > combs;
			std::vector< AllPassFilter > allPasses;
			combs.reserve(CombLengths.size());
			allPasses.reserve(AllPassLengths.size());

			for ( const auto length : CombLengths )
			{
				// Scaling keeps the delay times the same at any rate: 1116 frames at 44100 Hz
				// become 1214 at 48000 Hz.
				combs.emplace_back(static_cast< size_t >(static_cast< double >(length) * scale), feedback, loss);
			}

			for ( const auto length : AllPassLengths )
			{
				allPasses.emplace_back(static_cast< size_t >(static_cast< double >(length) * scale));
			}

			for ( auto & sample : samples )
			{
				// Attenuated on entry because eight resonating combs are summed; part of the level
				// is restored by the factor of 3 below.
				const auto input = sample * 0.015F;
				float wet = 0.0F;

				// The combs work in parallel on the same input and their outputs add up; the
				// all-pass filters then run in series on the sum.
				for ( auto & comb : combs )
				{
					wet += comb.process(input);
				}

				for ( auto & allPass : allPasses )
				{
					wet = allPass.process(wet);
				}

				sample = sample * (1.0F - mix) + wet * 3.0F * mix;
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyEcho (float delay, float feedback, float mix)
	{
		constexpr auto Operation{"applyEcho"};
		const auto frames = this->prepare(Operation);

		if ( frames == 0 )
		{
			return false;
		}

		if ( !within(delay, 0.0F, 5.0F) || delay == 0.0F )
		{
			return this->refuse(Operation, "delay", delay, "(0, 5] s");
		}

		if ( !within(feedback, 0.0F, 0.95F) )
		{
			return this->refuse(Operation, "feedback", feedback, "[0, 0.95]");
		}

		if ( !within(mix, 0.0F, 1.0F) )
		{
			return this->refuse(Operation, "mix", mix, "[0, 1]");
		}

		// At least one frame: a delay rounded to 0 would add each sample to itself instead of to
		// an earlier one.
		const auto delayFrames = std::max< size_t >(framesOf(delay, m_wave.frequency()), 1);

		return this->transform(frames, [&] (std::vector< float > & samples) {
			std::vector< float > echoed(samples);

			for ( size_t frame = delayFrames; frame < frames; ++frame )
			{
				// Runs forwards on its own output, so each repeat causes the next. With a feedback
				// and mix of 0.5, a single sample of 1 stays 1 and comes back as 0.25, then 0.125.
				// A delay as long as the region or longer produces no repeat.
				echoed[frame] += feedback * echoed[frame - delayFrames];
			}

			for ( size_t frame = 0; frame < frames; ++frame )
			{
				samples[frame] = samples[frame] * (1.0F - mix) + echoed[frame] * mix;
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyPassFilter (const char * operation, float cutoff, bool highPass)
	{
		const auto frames = this->prepare(operation);

		if ( frames == 0 )
		{
			return false;
		}

		const auto nyquist = static_cast< float >(m_wave.frequency()) / 2.0F;

		// Both ends are excluded: at 0 and at half the rate the sine in passFilter() vanishes,
		// alpha becomes 0 and the recursion would no longer decay.
		if ( !within(cutoff, 0.0F, nyquist) || cutoff == 0.0F || cutoff == nyquist )
		{
			std::ostringstream range;
			range << "(0, " << nyquist << ") Hz";

			return this->refuse(operation, "cutoff", cutoff, range.str());
		}

		const auto section = passFilter(cutoff, m_wave.frequency(), highPass);

		return this->transform(frames, [&] (std::vector< float > & samples) { section.run(samples); });
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyLowPass (float cutoff)
	{
		return this->applyPassFilter("applyLowPass", cutoff, false);
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyHighPass (float cutoff)
	{
		return this->applyPassFilter("applyHighPass", cutoff, true);
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::applyGain (float factor)
	{
		const auto frames = this->prepare("applyGain");

		if ( frames == 0 )
		{
			return false;
		}

		// Negative factors are refused here; mix() accepts a negative level, which subtracts the
		// other wave.
		if ( !within(factor, 0.0F, 64.0F) )
		{
			return this->refuse("applyGain", "factor", factor, "[0, 64]");
		}

		return this->transform(frames, [&] (std::vector< float > & samples) {
			for ( auto & sample : samples )
			{
				sample *= factor;
			}
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::mix (const Wave< sample_t > & other, float level)
	{
		const auto frames = this->prepare("mix");

		if ( frames == 0 )
		{
			return false;
		}

		if ( !other.isValid() )
		{
			Logging::log(Severity::Error, ClassId, "Synthesizer::mix(), the other wave is not initialized !");

			return false;
		}

		// No resampling or downmixing takes place: the rates must match, and the other wave must
		// be mono, which goes to every channel, or have the same channel count.
		if ( other.frequency() != m_wave.frequency() || (other.channelCount() != 1 && other.channelCount() != m_wave.channelCount()) )
		{
			Logging::log(Severity::Error, ClassId, "Synthesizer::mix(), the other wave (" + std::to_string(other.channelCount()) + " channels at " + std::to_string(other.frequency()) + " Hz) does not fit a wave of " + std::to_string(m_wave.channelCount()) + " channels at " + std::to_string(m_wave.frequency()) + " Hz !");

			return false;
		}

		if ( !within(level, -16.0F, 16.0F) )
		{
			return this->refuse("mix", "level", level, "[-16, 16]");
		}

		/* The other wave may be this one: read from a copy of the frames that are added. */
		const auto count = std::min(frames, other.frameCount());
		const size_t otherChannels = other.channelCount();
		const std::vector< sample_t > added(other.data().begin(), other.data().begin() + static_cast< std::ptrdiff_t >(count * otherChannels));
		size_t channel = 0;

		return this->transform(frames, [&] (std::vector< float > & samples) {
			// The counter follows transform()'s calls, one per channel in order, to pick the
			// matching channel of the interleaved copy.
			const auto source = otherChannels == 1 ? 0 : channel;

			for ( size_t frame = 0; frame < count; ++frame )
			{
				samples[frame] += level * toFloat(added[frame * otherChannels + source]);
			}

			++channel;
		});
	}

	template< SampleElement sample_t >
	bool
	Synthesizer< sample_t >::normalize ()
	{
		const auto frames = this->prepare("normalize");

		if ( frames == 0 )
		{
			return false;
		}

		const size_t channels = m_wave.channelCount();
		const auto begin = m_wave.data().begin() + static_cast< std::ptrdiff_t >(m_startFrame * channels);
		float peak = 0.0F;

		// One peak is taken over all channels, so they share one factor and the balance between
		// them is kept.
		std::for_each(begin, begin + static_cast< std::ptrdiff_t >(frames * channels), [&peak] (sample_t sample) {
			peak = std::max(peak, std::abs(toFloat(sample)));
		});

		// A nearly silent region is left as it is and counts as success; this also avoids dividing
		// by 0 and blowing up faint noise.
		if ( !(peak >= 0.0001F) )
		{
			return true;
		}

		const auto factor = 1.0F / peak;

		return this->transform(frames, [&] (std::vector< float > & samples) {
			for ( auto & sample : samples )
			{
				// A peak of 0.25 gives a factor of 4, and a float wave peaking at 2 is scaled down
				// by half. The clamp catches products that rounding pushes just past 1.
				sample = std::clamp(sample * factor, -1.0F, 1.0F);
			}
		});
	}

	// The template bodies are in this source file, so other files can link only against the sample
	// types instantiated here.
	template class Synthesizer< int16_t >;
	template class Synthesizer< float >;
}
