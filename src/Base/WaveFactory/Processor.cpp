#include "Processor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>

#include "Base/ThreadPool.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		/** @brief The frames one step of the resampler takes in: small enough to answer a stop quickly. */
		constexpr size_t ChunkFrames{16384};

		struct ResamplerDeleter
		{
			void operator() (SRC_STATE * state) const noexcept { src_delete(state); }
		};

		/**
		 * @brief Runs a fresh converter over one span of frames and writes its output frames [skipped, skipped + wanted)
		 * to the destination; what the converter gives past its input's end (it pads with silence) fills any frames the
		 * span ends before. False after the message when the converter fails or a stop is requested.
		 */
		bool
		convertSpan (ResamplingQuality quality, size_t channels, const float * input, size_t frames, double ratio, size_t skipped, size_t wanted, float * destination, const std::stop_token & stopToken)
		{
			int error = 0;
			const std::unique_ptr< SRC_STATE, ResamplerDeleter > state{src_new(static_cast< int >(quality), static_cast< int >(channels), &error)};

			if ( state == nullptr )
			{
				Logging::log(Severity::Error, Processor::ClassId, std::string{"Processor::resample(), unable to start the resampler: "} + src_strerror(error) + " !");

				return false;
			}

			/* Room for one chunk's output and what the filter still holds. */
			std::vector< float > block((static_cast< size_t >(static_cast< double >(ChunkFrames) * ratio) + 1024) * channels);
			size_t consumed = 0;
			size_t produced = 0;

			while ( produced < skipped + wanted )
			{
				if ( stopToken.stop_requested() )
				{
					Logging::log(Severity::Warning, Processor::ClassId, "Processor::resample(), stopped before the end, the wave is left as it was.");

					return false;
				}

				const auto take = std::min(ChunkFrames, frames - consumed);
				SRC_DATA data{};
				data.data_in = input + consumed * channels;
				data.input_frames = static_cast< long >(take);
				data.data_out = block.data();
				data.output_frames = static_cast< long >(block.size() / channels);
				data.end_of_input = consumed + take == frames ? 1 : 0;
				data.src_ratio = ratio;

				error = src_process(state.get(), &data);

				if ( error != 0 )
				{
					Logging::log(Severity::Error, Processor::ClassId, std::string{"Processor::resample(), the resampler failed: "} + src_strerror(error) + " !");

					return false;
				}

				consumed += static_cast< size_t >(data.input_frames_used);
				const auto generated = static_cast< size_t >(data.output_frames_gen);

				/* The part of this block that falls within [skipped, skipped + wanted). */
				const size_t from = std::max(produced, skipped);
				const size_t to = std::min(produced + generated, skipped + wanted);

				if ( from < to )
				{
					std::copy_n(block.data() + (from - produced) * channels, (to - from) * channels, destination + (from - skipped) * channels);
				}

				produced += generated;

				/* The end: every input frame taken and the filter drained; the frames not reached stay silent. */
				if ( consumed == frames && generated == 0 )
				{
					break;
				}
			}

			return true;
		}

		/** @brief How resample() splits a wave among the workers of a pool; one segment means a single pass. */
		struct SegmentPlan
		{
			size_t segmentCount{1};
			/** @brief Input frames of a segment (the last one may be shorter), a multiple of the input period. */
			size_t segmentFrames{0};
			/** @brief Input frames read before and after a segment, a multiple of the input period. */
			size_t contextFrames{0};
			/** @brief The smallest whole numbers of input and output frames that span the same time. */
			size_t inputPeriod{1};
			size_t outputPeriod{1};
		};

		/** @brief The frames a segment holds at least: below this a single pass costs less than the split. */
		constexpr size_t MinimumSegmentFrames{65536};

		/**
		 * @brief Splits the wave into segments that start where an output frame falls exactly on an input frame, with a
		 * context on each side wider than the converter's filter (its zero crossings: 23 for Fastest, 46 for Medium,
		 * 143 for Best, widened by the reduction when the frequency goes down), so that each segment's kept output
		 * equals one pass's to the rounding of its position.
		 */
		SegmentPlan
		planSegments (ResamplingQuality quality, uint32_t from, uint32_t to, size_t frames, size_t workers) noexcept
		{
			SegmentPlan plan;

			if ( workers <= 1 || frames < 2 * MinimumSegmentFrames )
			{
				return plan;
			}

			const auto divisor = std::gcd(from, to);
			plan.inputPeriod = from / divisor;
			plan.outputPeriod = to / divisor;

			const double crossings = quality == ResamplingQuality::Best ? 143.0 : (quality == ResamplingQuality::Medium ? 46.0 : 23.0);
			const auto filterFrames = static_cast< size_t >(std::ceil(crossings * std::max(1.0, static_cast< double >(from) / to))) + 64;
			plan.contextFrames = (filterFrames + plan.inputPeriod - 1) / plan.inputPeriod * plan.inputPeriod;

			/* About four segments a worker, each far longer than its contexts. */
			const size_t byWorkers = frames / (4 * workers);
			const size_t wanted = std::max({MinimumSegmentFrames, byWorkers, 16 * plan.contextFrames});
			plan.segmentFrames = (wanted + plan.inputPeriod - 1) / plan.inputPeriod * plan.inputPeriod;

			if ( plan.segmentFrames >= frames )
			{
				return SegmentPlan{};
			}

			plan.segmentCount = (frames + plan.segmentFrames - 1) / plan.segmentFrames;

			return plan;
		}
	}

	bool
	Processor::requireOutput () const
	{
		if ( m_wave.isValid() )
		{
			return true;
		}

		Logging::log(Severity::Error, ClassId, "Processor::requires(), no processed wave available !");

		return false;
	}

	bool
	Processor::fromWave (const Wave< int16_t > & wave)
	{
		if ( !wave.isValid() )
		{
			Logging::log(Severity::Error, ClassId, "Processor::fromWave(), the wave is not initialized !");

			return false;
		}

		Wave< float > copy;

		if ( !dataConversion(wave, copy) )
		{
			return false;
		}

		m_wave = std::move(copy);

		return true;
	}

	bool
	Processor::mixDown ()
	{
		if ( !this->requireOutput() )
		{
			return false;
		}

		const size_t channels = m_wave.channelCount();

		if ( channels == 1 )
		{
			return true;
		}

		const auto frames = m_wave.frameCount();
		const auto & source = m_wave.data();
		std::vector< float > mono(frames);

		for ( size_t frame = 0; frame < frames; ++frame )
		{
			float sum = 0.0F;

			for ( size_t channel = 0; channel < channels; ++channel )
			{
				sum += source[frame * channels + channel];
			}

			mono[frame] = sum / static_cast< float >(channels);
		}

		return m_wave.initialize(std::move(mono), 1, m_wave.frequency());
	}

	bool
	Processor::resample (uint32_t frequency, std::stop_token stopToken, const RenderLimits & limits, ThreadPool * pool)
	{
		if ( !this->requireOutput() )
		{
			return false;
		}

		if ( frequency < MinimumFrequency || frequency > MaximumFrequency )
		{
			Logging::log(Severity::Error, ClassId, "Processor::resample(), the frequency " + std::to_string(frequency) + " Hz lies outside [" + std::to_string(MinimumFrequency) + ", " + std::to_string(MaximumFrequency) + "] Hz !");

			return false;
		}

		const auto sourceFrequency = m_wave.frequency();

		if ( frequency == sourceFrequency )
		{
			return true;
		}

		const double ratio = static_cast< double >(frequency) / sourceFrequency;

		if ( src_is_valid_ratio(ratio) == 0 )
		{
			Logging::log(Severity::Error, ClassId, "Processor::resample(), converting " + std::to_string(sourceFrequency) + " Hz to " + std::to_string(frequency) + " Hz is beyond the resampler's ratio !");

			return false;
		}

		/* frames × frequency cannot overflow: frames < 2^31 and frequency <= 384000 < 2^19. */
		const size_t channels = m_wave.channelCount();
		const auto frames = m_wave.frameCount();
		const auto targetFrames = static_cast< size_t >((static_cast< unsigned __int128 >(frames) * frequency + sourceFrequency / 2) / sourceFrequency);

		if ( !checkRenderSize(ClassId, "Processor::resample()", static_cast< double >(frames) / sourceFrequency, std::max< size_t >(targetFrames, 1), static_cast< uint8_t >(channels), limits) )
		{
			return false;
		}

		const auto & input = m_wave.data();
		std::vector< float > output(std::max< size_t >(targetFrames, 1) * channels, 0.0F);
		const auto plan = planSegments(m_quality, sourceFrequency, frequency, frames, pool != nullptr ? pool->workerCount() : 0);

		if ( plan.segmentCount <= 1 )
		{
			if ( !convertSpan(m_quality, channels, input.data(), frames, ratio, 0, output.size() / channels, output.data(), stopToken) )
			{
				return false;
			}
		}
		else
		{
			/* Each segment restarts the converter a context ahead of its first frame, where the output index is whole,
			 * and keeps only its own frames: the filter sees the same samples as one pass would. */
			std::atomic< bool > failed{false};

			pool->parallelFor(size_t{0}, plan.segmentCount, [&] (size_t segment) {
				if ( failed.load(std::memory_order_relaxed) )
				{
					return;
				}

				const size_t first = segment * plan.segmentFrames;
				const size_t start = first > plan.contextFrames ? first - plan.contextFrames : 0;
				const size_t end = std::min(frames, first + plan.segmentFrames + plan.contextFrames);
				const size_t outputFirst = first / plan.inputPeriod * plan.outputPeriod;
				const size_t skipped = (first - start) / plan.inputPeriod * plan.outputPeriod;
				const size_t wanted = std::min(targetFrames, outputFirst + plan.segmentFrames / plan.inputPeriod * plan.outputPeriod) - std::min(targetFrames, outputFirst);

				if ( wanted > 0 && !convertSpan(m_quality, channels, input.data() + start * channels, end - start, ratio, skipped, wanted, output.data() + outputFirst * channels, stopToken) )
				{
					failed.store(true, std::memory_order_relaxed);
				}
			});

			if ( failed.load() )
			{
				return false;
			}
		}

		return m_wave.initialize(std::move(output), static_cast< uint8_t >(channels), frequency);
	}

	const Wave< float > *
	Processor::processedWave () const
	{
		return this->requireOutput() ? &m_wave : nullptr;
	}

	bool
	Processor::toWave (Wave< int16_t > & wave) const
	{
		if ( !this->requireOutput() )
		{
			return false;
		}

		return dataConversion(m_wave, wave);
	}
}
