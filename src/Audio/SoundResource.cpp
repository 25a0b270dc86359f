/*
 * Produces the samples of a sound from a built-in synthesis, a file or a JSON script, then hands
 * them to an OpenAL buffer. The load() forms fill m_wave only; onDependenciesLoaded() creates the
 * buffer from it afterwards. Without an audio system both stages succeed with neither samples nor
 * buffer.
 */
#include "SoundResource.hpp"

#include "Audio/Manager.hpp"
#include "Audio/ResourceLoading.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/SFXScript.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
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
		// The pointer stays null after a silent load. Otherwise the Buffer object is kept and only
		// told to destroy its content, so holders of the shared pointer keep a valid object.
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
	SoundResource::load ()
	{
		bool result = false;

		if ( !beginAudioResourceLoad(*this, result) )
		{
			return result;
		}

		const auto frequency = Manager::processPlaybackFrequency();
		// At 48000 Hz a chirp takes 4800 samples and the gap 2400. The second chirp starts at 7200
		// and the wave ends at 12000, a quarter of a second.
		const size_t chirp = frequency / 10;
		const size_t gap = frequency / 20;

		const auto synthesizeChirp = [this] (size_t start, size_t count, float from, float to) {
			// Bound to its own range of the wave, so the envelope and bit crush of one chirp leave
			// the other alone.
			Synthesizer< int16_t > synthesizer{m_wave, start, count};

			return synthesizer.pitchSweep(from, to, 0.6F) && synthesizer.applyADSR(0.01F, 0.02F, 0.7F, 0.05F) && synthesizer.applyBitCrush(12);
		};

		// The wave must be initialized before a synthesizer writes into it, and the chain stops at
		// the first failure. Normalizing comes last and covers the whole wave, so both chirps are
		// scaled together.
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

		if ( !beginAudioResourceLoad(*this, result) )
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

		// Held in a local variable for the whole conversion, because conformWave() receives only
		// the raw pointer.
		const auto pool = this->serviceProvider().primaryServices().threadPool();

		// Mix down is always asked for: OpenAL positions mono buffers in space, but not
		// multichannel ones.
		return this->setLoadSuccess(conformWave(m_wave, {Manager::processPlaybackFrequency(), true, ClassId, "Sound", this->name(), pool.get()}));
	}

	bool
	SoundResource::load (const Json::Value & data)
	{
		bool result = false;

		if ( !beginAudioResourceLoad(*this, result) )
		{
			return result;
		}

		// The script is given the playback frequency from the start, so the result does not pass
		// through conformWave().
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

		// Creation is checked before feeding, so that each failure gets its own message.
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
