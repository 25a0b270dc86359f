#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "Wave.hpp"

namespace Ovl::Base::WaveFactory
{
	/**
	 * @brief Writes and shapes sound in a wave, over all of it or over a region of frames.
	 * @note Generators (sineWave … silence) replace the region's samples, the same signal on every channel; the
	 * apply… operations and mix() transform what is there. The work is done in float and stored back clamped to full
	 * scale. Every operation returns false, changing nothing, after one message under "WaveFactory::Synthesizer" when
	 * the wave is empty ("Synthesizer::sineWave(), wave is not initialized !"), when the region does not lie inside
	 * the wave, or when a parameter is out of its range (NaN and the infinities always are). Times are in seconds,
	 * frequencies in Hz, amplitudes and levels in full-scale units. A synthesiser refers to its wave: one thread at a
	 * time, and the wave must outlive it.
	 */
	template< SampleElement sample_t >
	class Synthesizer final
	{
		public:

			static constexpr auto ClassId{"WaveFactory::Synthesizer"};

			/**
			 * @brief Works on the frames [startFrame, startFrame + frameCount) of the wave; a count of 0 means up to the
			 * end of the wave. The region is checked by each operation, so a wave sized later is seen as it is then.
			 */
			explicit Synthesizer (Wave< sample_t > & wave, size_t startFrame = 0, size_t frameCount = 0) noexcept;

			/** @brief A sine of the frequency, checked to lie in (0, sample rate ÷ 2], and the amplitude in [0, 1]. */
			bool sineWave (float frequency, float amplitude);

			/** @brief A triangle wave; same ranges as sineWave(). */
			bool triangleWave (float frequency, float amplitude);

			/** @brief A band-limited square wave whose high part lasts dutyCycle of each period (in (0, 1)). */
			bool squareWave (float frequency, float amplitude, float dutyCycle = 0.5F);

			/** @brief A band-limited rising sawtooth; same ranges as sineWave(). */
			bool sawtoothWave (float frequency, float amplitude);

			/** @brief Uniform white noise of the amplitude; the same seed gives the same noise. */
			bool whiteNoise (float amplitude, uint32_t seed = 0);

			/** @brief A sine whose frequency moves linearly from the start to the end frequency across the region; both in (0, sample rate ÷ 2]. */
			bool pitchSweep (float startFrequency, float endFrequency, float amplitude);

			/** @brief Zeroes the region. */
			bool silence ();

			/**
			 * @brief An envelope: rises from 0 to 1 over attack, falls to the sustain level over decay, holds it, and falls
			 * to 0 over the release, which ends with the region. Times >= 0; sustain in [0, 1]. Phases longer than the
			 * region are cut: the release then starts from the level reached.
			 */
			bool applyADSR (float attack, float decay, float sustainLevel, float release);

			/** @brief Rises from silence over the first time seconds of the region (time >= 0, cut to the region). */
			bool applyFadeIn (float time);

			/** @brief Falls to silence over the last time seconds of the region (time >= 0, cut to the region). */
			bool applyFadeOut (float time);

			/** @brief Quantises to 2^bitDepth levels (bitDepth in [1, 16]). */
			bool applyBitCrush (uint32_t bitDepth);

			/**
			 * @brief Chorus: the signal mixed with a copy delayed by 15 ms plus a sine-modulated depth.
			 * @param rate The modulation rate in Hz, in (0, 20].
			 * @param depth The modulation depth in milliseconds, in [0, 50].
			 * @param mix The share of the delayed copy, in [0, 1].
			 */
			bool applyChorus (float rate, float depth, float mix);

			/**
			 * @brief A Schroeder-Moorer reverberator (eight damped comb filters, four all-pass filters) per channel.
			 * @param roomSize The decay time, in [0, 1]. @param damping The loss of high frequencies, in [0, 1].
			 * @param mix The share of the reverberated signal, in [0, 1]. The tail is cut at the end of the region.
			 */
			bool applyReverb (float roomSize, float damping, float mix);

			/** @brief A feedback echo: delay in (0, 5] s, feedback in [0, 0.95], mix of the echoed signal in [0, 1]. */
			bool applyEcho (float delay, float feedback, float mix);

			/** @brief A second-order low-pass filter with its cutoff in (0, sample rate ÷ 2). */
			bool applyLowPass (float cutoff);

			/** @brief A second-order high-pass filter with its cutoff in (0, sample rate ÷ 2). */
			bool applyHighPass (float cutoff);

			/** @brief Multiplies the samples by a factor in [0, 64] (clamped to full scale when stored). */
			bool applyGain (float factor);

			/**
			 * @brief Adds another wave times a level in [-16, 16] to the region, from the other wave's first frame, over as
			 * many frames as both have. The other wave has the same frequency and either the same channel count or one
			 * channel (added to every channel); it may be the same wave.
			 */
			bool mix (const Wave< sample_t > & other, float level);

			/**
			 * @brief Scales the region so that its peak reaches full scale. A peak below 0.0001 of full scale is left as
			 * it is (and the result is true).
			 */
			bool normalize ();

			/** @brief The first frame of the region. */
			[[nodiscard]]
			size_t startFrame () const noexcept { return m_startFrame; }

			/** @brief The frame count asked for (0 meaning to the end). */
			[[nodiscard]]
			size_t requestedFrameCount () const noexcept { return m_frameCount; }

		private:

			/** @brief The region's frames, or 0 after a message (empty wave, region outside the wave). */
			size_t prepare (const char * operation) const;

			/** @brief Logs a parameter outside its range and returns false. */
			bool refuse (const char * operation, std::string_view parameter, float value, std::string_view range) const;

			/** @brief Writes one signal, computed frame by frame from the region's start (frame index, region length), on every channel. */
			bool generate (size_t frames, const std::function< float (size_t, size_t) > & signal);

			/** @brief Runs the process over each channel of the region as floats, then stores the result. */
			bool transform (size_t frames, const std::function< void (std::vector< float > &) > & process);

			/** @brief Checks a frequency against (0, sample rate ÷ 2]. */
			bool checkFrequency (const char * operation, float frequency) const;

			/** @brief The region's frames for a tone, or 0 after the message: the wave, the region, the frequency and an amplitude in [0, 1]. */
			size_t prepareTone (const char * operation, float frequency, float amplitude) const;

			/** @brief A fade over the first (fade in) or last time seconds of the region. */
			bool applyFade (const char * operation, float time, bool fadeIn);

			/** @brief A low-pass or high-pass section over the region. */
			bool applyPassFilter (const char * operation, float cutoff, bool highPass);

			Wave< sample_t > & m_wave;
			size_t m_startFrame;
			size_t m_frameCount;
	};

	extern template class Synthesizer< int16_t >;
	extern template class Synthesizer< float >;
}
