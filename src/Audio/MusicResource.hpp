#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <json/value.h>

#include "Audio/Buffer.hpp"
#include "Audio/PlayableInterface.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/WaveFactory/Wave.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Audio
{
	class SoundfontResource;

	/**
	 * @brief A music track of the "Musics" store, decoded whole into one 16-bit wave at the audio service's playback
	 * frequency and cut into consecutive buffers of its music chunk size, which a source queues all at once. Files
	 * are decoded by the wave factory (their title and artist tags read), procedural-sound scripts run, and files
	 * ending exactly in ".mid" or ".midi" are rendered through the soundfont named by "Core/Audio/MusicSoundfont",
	 * once that soundfont has loaded, or by additive synthesis when the setting is empty.
	 * @note Without an audio system a load ends Loaded at once with no data, so nobody waits on it. The loading threads
	 * fill the wave, the tags and the buffers; the accessors answer neutral values until the load ended Loaded, and
	 * read-only values from then on, from any thread. Messages go under "MusicResource".
	 */
	class MusicResource final : public PlayableInterface, public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MusicResource");

			/** @brief The resource's complexity rank among the resource classes (it waits for a soundfont). */
			static constexpr uint8_t Complexity{1};

			/** @brief The setting naming the soundfont that MIDI files are rendered through (empty: additive synthesis). */
			static constexpr auto SoundfontKey{"Core/Audio/MusicSoundfont"};

			/** @brief The tag text of a title or an artist not read (yet). */
			static constexpr auto UnknownTag{"Unknown"};

			/** @brief The most channels a music file may hold: its buffers take mono or stereo samples. */
			static constexpr uint8_t MaximumChannels{2};

			/**
			 * @brief Whether a music file's header announces what load() takes (its channels, its frequency, a declared
			 * length within the read limits), read without decoding anything.
			 * @return False after the refusal's Error, naming the cause. Any thread.
			 */
			[[nodiscard]]
			static bool isPlayableFile (const std::filesystem::path & filepath);

			MusicResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			MusicResource (const MusicResource & copy) = delete;
			MusicResource (MusicResource && other) = delete;
			MusicResource & operator= (const MusicResource & copy) = delete;
			MusicResource & operator= (MusicResource && other) = delete;

			~MusicResource () override = default;

			/** @brief The number of buffers to queue; 0 until Loaded. */
			[[nodiscard]]
			size_t streamable () const noexcept override;

			/** @brief The buffer at this index; empty until Loaded or for an index >= streamable(). */
			[[nodiscard]]
			std::shared_ptr< Buffer > buffer (size_t index) const noexcept override;

			/** @brief Deletes every buffer's OpenAL buffer (the objects stay, reporting not created). */
			void releaseBuffers () noexcept override;

			/** @brief The default music: a generated melody of about 80 s, stereo at the playback frequency. */
			bool load () override;

			/** @brief Reads a music file (or renders a MIDI file, runs a procedural-sound script) at the playback frequency. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Runs a procedural-sound script at the playback frequency. */
			bool load (const Json::Value & data) override;

			/** @brief The object and the wave's samples. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The title tag once Loaded, unless empty or "Unknown"; the resource name otherwise. */
			[[nodiscard]]
			std::string title () const;

			/** @brief The artist tag once Loaded ("Unknown" when the file has none); "Unknown" before. */
			[[nodiscard]]
			std::string artist () const;

			/** @brief The decoded track (interleaved, at the playback frequency once Loaded). Not while loading. */
			[[nodiscard]]
			const Base::WaveFactory::Wave< int16_t > & localData () const noexcept { return m_wave; }

		private:

			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief Opens the load and copies the service's playback frequency and chunk size. @return Whether to read. */
			bool beginLoad (bool & result);

			/** @brief The MIDI route: waits for the soundfont of the setting, or renders by additive synthesis. */
			bool loadMIDI (const std::filesystem::path & filepath);

			/** @brief Reads the title and artist tags of a decoded file; the previous ones stay when nothing can be read. */
			void readMetaData (const std::filesystem::path & filepath);

			/** @brief Renders the pending MIDI file through the loaded soundfont dependency. */
			bool renderPendingMidi ();

			/** @brief Fills the wave with the default melody at the frequency. */
			bool synthesizeDefaultMusic (uint32_t frequency);

			/** @brief Cuts the wave into buffers of the chunk size (whole frames). */
			bool createBuffers ();

			std::vector< std::shared_ptr< Buffer > > m_buffers;
			Base::WaveFactory::Wave< int16_t > m_wave;
			std::string m_title{UnknownTag};
			std::string m_artist{UnknownTag};
			uint32_t m_systemFrequency{0};
			uint64_t m_chunkSize{0};
			std::filesystem::path m_pendingMidiPath;
			std::shared_ptr< SoundfontResource > m_soundfont;
	};
}
