#pragma once

#include <cstdint>
#include <stop_token>

#include "Wave.hpp"

namespace Ovl::Base
{
	class ThreadPool;
}

namespace Ovl::Base::WaveFactory
{
	/** @brief How carefully a processor resamples: the converters of the resampling library, best first. */
	enum class ResamplingQuality : uint8_t
	{
		Best = 0,
		Medium = 1,
		Fastest = 2
	};

	/**
	 * @brief A float working copy of a wave for the conversions that change its layout: mixing down to mono and
	 * changing its frequency. Each operation works on the processed wave and keeps it unchanged on failure.
	 * @note Failures return false after one message under "WaveFactory::Processor"; an operation asked before
	 * fromWave() succeeded logs "Processor::requires(), no processed wave available !". One thread at a time.
	 */
	class Processor final
	{
		public:

			static constexpr auto ClassId{"WaveFactory::Processor"};
			/** @brief The frequencies resample() accepts. */
			static constexpr uint32_t MinimumFrequency{1000};
			static constexpr uint32_t MaximumFrequency{384000};

			/** @brief A processor holding nothing. */
			Processor () noexcept = default;

			/** @brief A processor resampling with another converter than the default (Medium). */
			explicit Processor (ResamplingQuality quality) noexcept : m_quality{quality} {}

			/** @brief Takes a float copy of the wave; false (keeping the previous copy) for an invalid wave. */
			bool fromWave (const Wave< int16_t > & wave);

			/** @brief Averages all channels into one; a mono wave is left as it is. */
			bool mixDown ();

			/**
			 * @brief Converts to the frequency (in [MinimumFrequency, MaximumFrequency]) with a band-limited resampler.
			 * @note The result holds round(frames × new ÷ old) frames, so the duration is kept to the frame. A stop
			 * requested through the token ends the work early with false and the wave unchanged. The output is checked
			 * against the limits before it is made. With a pool of several workers, a long wave is converted in segments
			 * on the pool (the calling thread takes part), which give the same frames as one pass to within the
			 * rounding of the resampler's position.
			 */
			bool resample (uint32_t frequency, std::stop_token stopToken = {}, const RenderLimits & limits = {}, ThreadPool * pool = nullptr);

			/** @brief The processed wave, or null (after the message) when there is none. */
			[[nodiscard]]
			const Wave< float > * processedWave () const;

			/** @brief Writes the processed wave as 16-bit samples (dataConversion()); false when there is none. */
			bool toWave (Wave< int16_t > & wave) const;

		private:

			/** @brief Whether a processed wave is held; logs the missing output otherwise. */
			bool requireOutput () const;

			Wave< float > m_wave;
			ResamplingQuality m_quality{ResamplingQuality::Medium};
	};
}
