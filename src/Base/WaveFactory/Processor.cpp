#include "Processor.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>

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
	Processor::resample (uint32_t frequency, std::stop_token stopToken, const RenderLimits & limits)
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

		int error = 0;
		const std::unique_ptr< SRC_STATE, ResamplerDeleter > state{src_new(static_cast< int >(m_quality), static_cast< int >(channels), &error)};

		if ( state == nullptr )
		{
			Logging::log(Severity::Error, ClassId, std::string{"Processor::resample(), unable to start the resampler: "} + src_strerror(error) + " !");

			return false;
		}

		std::vector< float > output;
		output.reserve((targetFrames + 64) * channels);
		/* Room for one chunk's output and what the filter still holds. */
		std::vector< float > block((static_cast< size_t >(static_cast< double >(ChunkFrames) * ratio) + 1024) * channels);
		const auto & input = m_wave.data();
		size_t consumed = 0;

		while ( true )
		{
			if ( stopToken.stop_requested() )
			{
				Logging::log(Severity::Warning, ClassId, "Processor::resample(), stopped before the end, the wave is left as it was.");

				return false;
			}

			const auto take = std::min(ChunkFrames, frames - consumed);
			SRC_DATA data{};
			data.data_in = input.data() + consumed * channels;
			data.input_frames = static_cast< long >(take);
			data.data_out = block.data();
			data.output_frames = static_cast< long >(block.size() / channels);
			data.end_of_input = consumed + take == frames ? 1 : 0;
			data.src_ratio = ratio;

			error = src_process(state.get(), &data);

			if ( error != 0 )
			{
				Logging::log(Severity::Error, ClassId, std::string{"Processor::resample(), the resampler failed: "} + src_strerror(error) + " !");

				return false;
			}

			consumed += static_cast< size_t >(data.input_frames_used);
			const auto produced = static_cast< size_t >(data.output_frames_gen) * channels;
			output.insert(output.end(), block.begin(), block.begin() + static_cast< std::ptrdiff_t >(produced));

			/* The end: every input frame taken and the filter drained. */
			if ( consumed == frames && data.output_frames_gen == 0 )
			{
				break;
			}

			if ( output.size() >= (targetFrames + 1024) * channels )
			{
				break;
			}
		}

		output.resize(std::max< size_t >(targetFrames, 1) * channels, 0.0F);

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
