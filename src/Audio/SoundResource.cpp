#include "SoundResource.hpp"

#include "Audio/Manager.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/Processor.hpp"
#include "Base/WaveFactory/SFXScript.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	using Base::WaveFactory::Synthesizer;

	SoundResource::SoundResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept :
		ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	void
	SoundResource::releaseBuffers () noexcept
	{
		if ( m_buffer != nullptr )
		{
			m_buffer->destroy();
		}
	}

	size_t
	SoundResource::memoryOccupied () const noexcept
	{
		return sizeof(*this) + m_wave.sampleCount() * sizeof(int16_t);
	}

	bool
	SoundResource::beginLoad (bool & result)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			result = false;

			return false;
		}

		/* Silent: nothing to read, but the load ends so that its waiters go on. */
		if ( !Manager::isAudioSystemAvailable() )
		{
			result = this->setLoadSuccess(true);

			return false;
		}

		return true;
	}

	bool
	SoundResource::load ()
	{
		bool result = false;

		if ( !this->beginLoad(result) )
		{
			return result;
		}

		const auto frequency = Manager::processPlaybackFrequency();
		const size_t chirp = frequency / 10;
		const size_t gap = frequency / 20;

		const auto synthesizeChirp = [this] (size_t start, size_t count, float from, float to) {
			Synthesizer< int16_t > synthesizer{m_wave, start, count};

			return synthesizer.pitchSweep(from, to, 0.6F) && synthesizer.applyADSR(0.01F, 0.02F, 0.7F, 0.05F) && synthesizer.applyBitCrush(12);
		};

		const bool success = m_wave.initialize(2 * chirp + gap, 1, frequency) &&
			synthesizeChirp(0, chirp, 880.0F, 440.0F) &&
			synthesizeChirp(chirp + gap, chirp, 440.0F, 660.0F) &&
			Synthesizer< int16_t >{m_wave}.normalize();

		return this->setLoadSuccess(success);
	}

	bool
	SoundResource::load (const std::filesystem::path & filepath)
	{
		bool result = false;

		if ( !this->beginLoad(result) )
		{
			return result;
		}

		Base::WaveFactory::ReadOptions options;
		options.frequency = 48000;

		if ( !Base::WaveFactory::FileIO::read(filepath, m_wave, options) )
		{
			TraceError{ClassId} << "Unable to load the sound file '" << filepath.string() << "' !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->conformWave(Manager::processPlaybackFrequency()));
	}

	bool
	SoundResource::conformWave (uint32_t frequency)
	{
		if ( m_wave.channelCount() == 1 && m_wave.frequency() == frequency )
		{
			return true;
		}

		const bool quiet = s_quietConversion.load();
		Base::WaveFactory::Processor processor;

		if ( !processor.fromWave(m_wave) )
		{
			TraceError{ClassId} << "Unable to copy the fixed wave format !";

			return false;
		}

		if ( m_wave.channelCount() > 1 )
		{
			if ( !quiet )
			{
				TraceWarning{ClassId} << "The sound '" << this->name() << "' is multichannel ! Performing a mix down ...";
			}

			if ( !processor.mixDown() )
			{
				TraceError{ClassId} << "Mix down failed !";

				return false;
			}
		}

		if ( m_wave.frequency() != frequency )
		{
			if ( !quiet )
			{
				TraceWarning{ClassId} << "Sound '" << this->name() << "' frequency mismatch the system ! Resampling the wave from " << m_wave.frequency() << "Hz to " << frequency << "Hz ...";
			}

			if ( !processor.resample(frequency) )
			{
				TraceError{ClassId} << "Unable to resample the wave to " << frequency << "Hz !";

				return false;
			}
		}

		if ( !processor.toWave(m_wave) || m_wave.sampleCount() == 0 )
		{
			TraceError{ClassId} << "Unable to copy the fixed wave format !";

			return false;
		}

		return true;
	}

	bool
	SoundResource::load (const Json::Value & data)
	{
		bool result = false;

		if ( !this->beginLoad(result) )
		{
			return result;
		}

		Base::WaveFactory::SFXScript< int16_t > script{m_wave, Manager::processPlaybackFrequency()};

		if ( !script.processScript(data) )
		{
			TraceError{ClassId} << "Failed to generate sound '" << this->name() << "' from JSON data !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(true);
	}

	bool
	SoundResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		/* A silent load has no samples and needs no buffer. */
		if ( !Manager::isAudioSystemAvailable() )
		{
			return true;
		}

		m_buffer = std::make_shared< Buffer >();

		if ( !m_buffer->isCreated() )
		{
			TraceError{ClassId} << "Unable to create a buffer in audio memory !";

			return false;
		}

		if ( !m_buffer->feedData(m_wave) )
		{
			TraceError{ClassId} << "Unable to load local data in audio buffer !";

			return false;
		}

		return true;
	}
}
