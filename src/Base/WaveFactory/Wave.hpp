#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/Logging.hpp"

namespace Ovl::Base::WaveFactory
{
	/** @brief Sample types a wave can hold: signed 16-bit PCM, or float where 1.0 is full scale. */
	template< typename sample_t >
	concept SampleElement = std::is_same_v< sample_t, int16_t > || std::is_same_v< sample_t, float >;

	/** @brief Named channel counts (a wave accepts any count from 1 to 255; frames are interleaved in this order). */
	namespace Channels
	{
		inline constexpr uint8_t Mono{1};
		inline constexpr uint8_t Stereo{2};
		/** @brief Front left, front right, centre, low-frequency effects, rear left, rear right. */
		inline constexpr uint8_t Surround51{6};
	}

	/**
	 * @brief Bounds on what rendering or decoding outside input (scripts, MIDI files, audio files) may produce.
	 * @note Both are checked before the samples are allocated, with overflow-safe arithmetic.
	 */
	struct RenderLimits
	{
		/** @brief The longest result in seconds (30 minutes by default). */
		double maximumDuration{1800.0};
		/** @brief The most samples (frames × channels) of a result: 2^28 by default, 512 MiB of 16-bit samples. */
		size_t maximumSampleCount{size_t{1} << 28};
	};

	/** @brief A 16-bit sample as a float: full scale (32767) is 1.0. */
	[[nodiscard]]
	constexpr float
	toFloatSample (int16_t sample) noexcept
	{
		return static_cast< float >(sample) / 32767.0F;
	}

	/** @brief A float as a sample of the type: 16-bit samples are scaled by 32767, rounded and clamped; NaN gives 0. */
	template< SampleElement sample_t >
	[[nodiscard]]
	sample_t
	fromFloatSample (float value) noexcept
	{
		if constexpr ( std::is_same_v< sample_t, int16_t > )
		{
			if ( !(value == value) )
			{
				return 0;
			}

			const auto scaled = std::clamp(value * 32767.0F, -32768.0F, 32767.0F);

			return static_cast< int16_t >(std::lrint(scaled));
		}
		else
		{
			return value;
		}
	}

	/** @brief A sample of either type as a float (16-bit samples ÷ 32767). */
	template< SampleElement sample_t >
	[[nodiscard]]
	constexpr float
	toFloat (sample_t sample) noexcept
	{
		if constexpr ( std::is_same_v< sample_t, int16_t > )
		{
			return toFloatSample(sample);
		}
		else
		{
			return sample;
		}
	}

	/**
	 * @brief Sound data: interleaved samples of 1 to 255 channels at a frequency in Hz.
	 * @note The sample count covers every channel (frames × channels). A plain value with no lock: one writer at a time.
	 */
	template< SampleElement sample_t >
	class Wave final
	{
		public:

			static constexpr auto ClassId{"WaveFactory::Wave"};
			/** @brief The most samples a wave accepts whatever the caller's limits (2^31, 4 GiB of 16-bit samples). */
			static constexpr size_t MaxSampleCount{size_t{1} << 31};

			/** @brief The empty wave: no samples, no channel, 0 Hz. */
			Wave () noexcept = default;

			/**
			 * @brief Sizes the samples to frames × channels and zero-fills them.
			 * @return False with a message, leaving the wave empty, for a zero frame or channel count, a zero frequency, a
			 * size past MaxSampleCount or a failed allocation. Any thread.
			 */
			bool
			initialize (size_t frameCount, uint8_t channelCount, uint32_t frequency) noexcept
			{
				this->clear();

				if ( frameCount == 0 || channelCount == 0 )
				{
					Logging::log(Severity::Error, ClassId, "Wave::initialize(), trying to allocate a zero-length audio buffer !");

					return false;
				}

				if ( frequency == 0 )
				{
					Logging::log(Severity::Error, ClassId, "Wave::initialize(), the frequency must be above 0 Hz !");

					return false;
				}

				if ( frameCount > MaxSampleCount / channelCount )
				{
					Logging::log(Severity::Error, ClassId, "Wave::initialize(), " + std::to_string(frameCount) + " frames of " + std::to_string(channelCount) + " channels exceed the limit of " + std::to_string(MaxSampleCount) + " samples !");

					return false;
				}

				try
				{
					m_samples.assign(frameCount * channelCount, sample_t{0});
				}
				catch ( const std::bad_alloc & )
				{
					Logging::log(Severity::Error, ClassId, "Wave::initialize(), unable to allocate " + std::to_string(frameCount * channelCount) + " samples !");
					this->clear();

					return false;
				}

				m_channelCount = channelCount;
				m_frequency = frequency;

				return true;
			}

			/**
			 * @brief Takes the samples (interleaved, a whole number of frames) with their layout.
			 * @return False with a message, leaving the wave empty, for no sample, no channel, a zero frequency, a partial
			 * last frame or a size past MaxSampleCount.
			 */
			bool
			initialize (std::vector< sample_t > && samples, uint8_t channelCount, uint32_t frequency) noexcept
			{
				this->clear();

				if ( samples.empty() || channelCount == 0 )
				{
					Logging::log(Severity::Error, ClassId, "Wave::initialize(), trying to allocate a zero-length audio buffer !");

					return false;
				}

				if ( frequency == 0 || samples.size() % channelCount != 0 || samples.size() > MaxSampleCount )
				{
					Logging::log(Severity::Error, ClassId, "Wave::initialize(), " + std::to_string(samples.size()) + " samples do not make whole frames of " + std::to_string(channelCount) + " channels at " + std::to_string(frequency) + " Hz !");

					return false;
				}

				m_samples = std::move(samples);
				m_channelCount = channelCount;
				m_frequency = frequency;

				return true;
			}

			/** @brief Back to the empty wave, releasing the samples. */
			void
			clear () noexcept
			{
				m_samples.clear();
				m_samples.shrink_to_fit();
				m_channelCount = 0;
				m_frequency = 0;
			}

			/** @brief Whether the wave holds samples, channels and a frequency. */
			[[nodiscard]]
			bool
			isValid () const noexcept
			{
				return !m_samples.empty() && m_channelCount > 0 && m_frequency > 0;
			}

			/** @brief The interleaved samples. */
			[[nodiscard]]
			const std::vector< sample_t > & data () const noexcept { return m_samples; }

			/** @brief The interleaved samples, to write in place (their count must stay a whole number of frames). */
			[[nodiscard]]
			std::vector< sample_t > & data () noexcept { return m_samples; }

			/** @brief The number of samples of every channel together. */
			[[nodiscard]]
			size_t sampleCount () const noexcept { return m_samples.size(); }

			/** @brief The number of frames (one sample per channel each); 0 without a channel. */
			[[nodiscard]]
			size_t frameCount () const noexcept { return m_channelCount == 0 ? 0 : m_samples.size() / m_channelCount; }

			/** @brief The channel count; 0 for the empty wave. */
			[[nodiscard]]
			uint8_t channelCount () const noexcept { return m_channelCount; }

			/** @brief The frequency in Hz; 0 for the empty wave. */
			[[nodiscard]]
			uint32_t frequency () const noexcept { return m_frequency; }

			/** @brief The length in seconds; 0 for the empty wave. */
			[[nodiscard]]
			double
			duration () const noexcept
			{
				return m_frequency == 0 ? 0.0 : static_cast< double >(this->frameCount()) / m_frequency;
			}

			/** @brief The size of the samples in bytes. */
			[[nodiscard]]
			size_t bytes () const noexcept { return m_samples.size() * sizeof(sample_t); }

		private:

			std::vector< sample_t > m_samples;
			uint8_t m_channelCount{0};
			uint32_t m_frequency{0};
	};

	/**
	 * @brief Converts a float wave to 16-bit samples (clamped to full scale) with the same layout.
	 * @return False, leaving the target empty, for an invalid source. Any thread.
	 */
	bool dataConversion (const Wave< float > & source, Wave< int16_t > & target);

	/**
	 * @brief Converts a 16-bit wave to floats (full scale 1.0) with the same layout.
	 * @return False, leaving the target empty, for an invalid source. Any thread.
	 */
	bool dataConversion (const Wave< int16_t > & source, Wave< float > & target);

	/**
	 * @brief Checks frames × channels against the limits and the hard limit of a wave, overflow-safe.
	 * @return False after a message under the tag that names the caller's operation.
	 */
	bool checkRenderSize (const char * tag, std::string_view operation, double seconds, size_t frameCount, uint8_t channelCount, const RenderLimits & limits);
}
