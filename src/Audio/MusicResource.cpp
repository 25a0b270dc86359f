#include "MusicResource.hpp"

#include <algorithm>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "Audio/Manager.hpp"
#include "Audio/ResourceLoading.hpp"
#include "Audio/SoundfontResource.hpp"
#include "Base/IO.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/SFXScript.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Container.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		/** @brief The frequency files are read at: the one procedural sounds and MIDI files are rendered at. */
		constexpr uint32_t ReadingFrequency{48000};

		/** @brief The read options of the wave factory at the frequency, through the bank when one is given. */
		Base::WaveFactory::ReadOptions
		readOptions (uint32_t frequency, std::shared_ptr< Base::WaveFactory::Soundfont > soundfont = {})
		{
			Base::WaveFactory::ReadOptions options;
			options.frequency = frequency;
			options.soundfont = std::move(soundfont);
			options.maximumChannels = MusicResource::MaximumChannels;

			return options;
		}
	}

	bool
	MusicResource::isPlayableFile (const std::filesystem::path & filepath)
	{
		auto options = readOptions(ReadingFrequency);
		options.headerOnly = true;
		Base::WaveFactory::Wave< int16_t > unread;

		if ( !Base::WaveFactory::FileIO::read(filepath, unread, options) )
		{
			TraceError{ClassId} << "The music file '" << filepath.string() << "' is refused from its header !";

			return false;
		}

		return true;
	}

	MusicResource::MusicResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept :
		ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	size_t
	MusicResource::streamable () const noexcept
	{
		return this->isLoaded() ? m_buffers.size() : 0;
	}

	std::shared_ptr< Buffer >
	MusicResource::buffer (size_t index) const noexcept
	{
		if ( !this->isLoaded() || index >= m_buffers.size() )
		{
			return {};
		}

		return m_buffers[index];
	}

	void
	MusicResource::releaseBuffers () noexcept
	{
		/* The list is only written by the load, which has ended once Loaded. */
		if ( !this->isLoaded() )
		{
			return;
		}

		for ( const auto & buffer : m_buffers )
		{
			if ( buffer != nullptr )
			{
				buffer->destroy();
			}
		}
	}

	size_t
	MusicResource::memoryOccupied () const noexcept
	{
		return sizeof(*this) + m_wave.bytes();
	}

	std::string
	MusicResource::title () const
	{
		if ( !this->isLoaded() || m_title.empty() || m_title == UnknownTag )
		{
			return this->name();
		}

		return m_title;
	}

	std::string
	MusicResource::artist () const
	{
		return this->isLoaded() ? m_artist : std::string{UnknownTag};
	}

	bool
	MusicResource::beginLoad (bool & result)
	{
		if ( !beginAudioResourceLoad(*this, result) )
		{
			return false;
		}

		m_systemFrequency = Manager::processPlaybackFrequency();
		m_chunkSize = Manager::processMusicChunkSize();

		return true;
	}

	bool
	MusicResource::load ()
	{
		bool result = false;

		if ( !this->beginLoad(result) )
		{
			return result;
		}

		return this->setLoadSuccess(this->synthesizeDefaultMusic(m_systemFrequency));
	}

	bool
	MusicResource::load (const std::filesystem::path & filepath)
	{
		bool result = false;

		if ( !this->beginLoad(result) )
		{
			return result;
		}

		/* Only these spellings take the soundfont: "song.MID" is decoded as any file (the wave factory still renders it). */
		if ( const auto extension = filepath.extension(); extension == ".mid" || extension == ".midi" )
		{
			return this->loadMIDI(filepath);
		}

		if ( !Base::WaveFactory::FileIO::read(filepath, m_wave, readOptions(ReadingFrequency)) )
		{
			TraceError{ClassId} << "Unable to load the music file '" << filepath.string() << "' !";

			return this->setLoadSuccess(false);
		}

		if ( Base::IO::getFileExtension(filepath, true) != "json" )
		{
			this->readMetaData(filepath);
		}

		const auto pool = this->serviceProvider().primaryServices().threadPool();

		return this->setLoadSuccess(conformWave(m_wave, {m_systemFrequency, false, ClassId, "Music", this->name(), pool.get()}));
	}

	bool
	MusicResource::loadMIDI (const std::filesystem::path & filepath)
	{
		const auto soundfontName = this->serviceProvider().primaryServices().settings().getOrSetDefault< std::string >(SoundfontKey, "");

		if ( !soundfontName.empty() )
		{
			if ( auto * soundfonts = this->serviceProvider().container< SoundfontResource >(); soundfonts != nullptr )
			{
				m_soundfont = soundfonts->getResource(soundfontName, true);
			}

			if ( m_soundfont != nullptr )
			{
				m_pendingMidiPath = filepath;

				if ( this->addDependency(m_soundfont) )
				{
					/* Rendered once the soundfont has loaded, by onDependenciesLoaded(). */
					return this->setLoadSuccess(true);
				}

				m_soundfont.reset();
				m_pendingMidiPath.clear();

				/* A soundfont that failed already fails this music as well: nothing is left to fall back on. */
				if ( this->status() == Resources::Status::Failed )
				{
					return false;
				}

				TraceWarning{ClassId} << "Failed to add soundfont '" << soundfontName << "' as dependency for music '" << this->name() << "'. Falling back to additive synthesis.";
			}
			else
			{
				TraceWarning{ClassId} << "Soundfont '" << soundfontName << "' not found for music '" << this->name() << "'. Using additive synthesis fallback.";
			}
		}

		if ( !Base::WaveFactory::FileIO::read(filepath, m_wave, readOptions(ReadingFrequency)) )
		{
			TraceError{ClassId} << "Unable to load the MIDI file '" << filepath.string() << "' with additive synthesis !";

			return this->setLoadSuccess(false);
		}

		const auto pool = this->serviceProvider().primaryServices().threadPool();

		return this->setLoadSuccess(conformWave(m_wave, {m_systemFrequency, false, ClassId, "Music", this->name(), pool.get()}));
	}

	void
	MusicResource::readMetaData (const std::filesystem::path & filepath)
	{
		const TagLib::FileRef file{filepath.c_str(), true, TagLib::AudioProperties::Average};

		if ( file.isNull() )
		{
			TraceInfo{ClassId} << "No audio tag read from '" << filepath.string() << "'.";

			return;
		}

		const auto * tag = file.tag();

		if ( tag == nullptr )
		{
			TraceWarning{ClassId} << "Unable to read audio metadata from '" << filepath.string() << "' !";

			return;
		}

		m_title = tag->title().to8Bit(true);
		m_artist = tag->artist().to8Bit(true);

		/* A tag without an artist names none: the track plays by an unknown artist, not by an empty name. */
		if ( m_artist.empty() )
		{
			m_artist = UnknownTag;
		}
	}

	bool
	MusicResource::load (const Json::Value & data)
	{
		bool result = false;

		if ( !this->beginLoad(result) )
		{
			return result;
		}

		Base::WaveFactory::SFXScript< int16_t > script{m_wave, m_systemFrequency};

		if ( !script.processScript(data) )
		{
			TraceError{ClassId} << "Failed to generate music '" << this->name() << "' from JSON data !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(true);
	}

	bool
	MusicResource::renderPendingMidi ()
	{
		if ( m_soundfont == nullptr || m_soundfont->soundfont() == nullptr )
		{
			TraceError{ClassId} << "Soundfont dependency is not valid for MIDI rendering of '" << this->name() << "' !";

			return false;
		}

		/* The bank serialises the renderings through it: music sharing a soundfont renders one at a time. */
		if ( !Base::WaveFactory::FileIO::read(m_pendingMidiPath, m_wave, readOptions(m_systemFrequency, m_soundfont->soundfont())) )
		{
			TraceError{ClassId} << "Unable to render MIDI file '" << m_pendingMidiPath.string() << "' !";

			return false;
		}

		return true;
	}

	bool
	MusicResource::createBuffers ()
	{
		/* Chunks hold whole frames: a stereo chunk of an odd sample count would be refused by OpenAL, and would swap
		 * the channels of every chunk after it. */
		const auto channels = std::max< uint64_t >(m_wave.channelCount(), 1);
		const auto chunkSize = static_cast< size_t >(m_chunkSize - m_chunkSize % channels);
		const auto sampleCount = m_wave.sampleCount();
		const size_t count = chunkSize == 0 ? 0 : (sampleCount + chunkSize - 1) / chunkSize;

		m_buffers.resize(count);

		for ( size_t index = 0; index < count; ++index )
		{
			auto buffer = std::make_shared< Buffer >();

			if ( buffer->identifier() == 0 || !buffer->isCreated() || !buffer->feedData(m_wave, index, chunkSize) )
			{
				TraceError{ClassId} << "Unable to load buffer in audio memory !";

				return false;
			}

			m_buffers[index] = std::move(buffer);
		}

		return true;
	}

	bool
	MusicResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		/* A silent load has no samples and needs no buffer. */
		if ( !Manager::isAudioSystemAvailable() )
		{
			return true;
		}

		if ( !m_pendingMidiPath.empty() && !this->renderPendingMidi() )
		{
			return false;
		}

		if ( !this->createBuffers() )
		{
			return false;
		}

		m_pendingMidiPath.clear();
		m_soundfont.reset();

		return true;
	}
}
