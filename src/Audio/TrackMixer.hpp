#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include <AL/al.h>

#include "Audio/OpenALExtensions.hpp"
#include "Audio/Source.hpp"
#include "Audio/Types.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Thread.hpp"
#include "Console/CommandResult.hpp"
#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Audio
{
	class Manager;
	class MusicResource;
	class PlaylistResource;

	/**
	 * @brief The engine's music player: plays music resources from a playlist through two private sources, so that a
	 * track can crossfade into the next, steps through the playlist by itself when a track ends (OpenAL's source-state
	 * events, on an event thread of its own), shuffles, loops or plays once, loads playlist manifests and notifies what
	 * it does. Its console object carries the nineteen music commands.
	 * @note Owned and started by the audio service (start and stop on the main thread). Every other operation may be
	 * called from any thread: one lock guards the state and the two sources. Notifications are sent on the calling
	 * thread without the lock. Traces carry "TrackMixerService".
	 */
	class TrackMixer final : public ServiceInterface, public Console::ControllableTrait, public Base::ObservableTrait, public Base::ObserverTrait
	{
		public:

			/* The class identifier is also the service name, the trace tag and the console name. */
			OVL_DECLARE_CLASS_IDENTITY("TrackMixerService");

			/** @brief The default of "Core/Audio/MusicVolume". */
			static constexpr float DefaultAudioMusicVolume{0.5F};
			/** @brief The gain a crossfade step moves each source by. */
			static constexpr float FadeStep{0.01F};
			/** @brief The pause between two crossfade steps (ms). */
			static constexpr int FadeStepIntervalMs{16};
			/** @brief The index of a track playing that is not in the playlist. */
			static constexpr size_t npos{std::numeric_limits< size_t >::max()};

			/** @brief What the mixer sends to its observers (synchronously, on the thread that caused it). */
			enum NotificationCode : int32_t
			{
				/** @brief A track started with the crossfade off (payload: the "Now playing" text). */
				TrackStarted = 0,
				/** @brief A track started with the crossfade on (payload: the "Fading to" text). */
				TrackFading = 1,
				Paused = 2,
				Resumed = 3,
				Stopped = 4,
				/** @brief next() or previous() moved the current entry (payload: the new index, size_t). */
				TrackIndexChanged = 5,
				/** @brief loadPlaylist() replaced the playlist (payload: the manifest's name). */
				PlaylistLoaded = 6
			};

			enum class PlaybackState : uint8_t
			{
				Stopped = 0,
				Playing = 1,
				Paused = 2
			};

			/** @brief A snapshot of the mixer, taken under its lock. */
			struct Status
			{
				std::vector< std::shared_ptr< MusicResource > > playlist;
				/** @brief The entry at currentIndex; empty when the index is out of range. */
				std::shared_ptr< MusicResource > currentTrack;
				std::shared_ptr< PlaylistResource > playlistManifest;
				size_t currentIndex{0};
				float volume{0.0F};
				PlaybackState state{PlaybackState::Stopped};
				PlayMode playMode{PlayMode::Loop};
				/** @brief A source carries a track (also while paused). */
				bool isPlaying{false};
				bool crossFaderEnabled{false};
				bool shuffleEnabled{false};
			};

			/** @brief Stores the services and seeds the shuffle; starts nothing. */
			TrackMixer (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Manager & audioManager) noexcept;

			TrackMixer (const TrackMixer & copy) = delete;
			TrackMixer (TrackMixer && other) = delete;
			TrackMixer & operator= (const TrackMixer & copy) = delete;
			TrackMixer & operator= (TrackMixer && other) = delete;

			/** @brief Removes the event callback and joins the event thread before anything goes. */
			~TrackMixer () override;

			/** @brief Clamps the volume to [0, 1] and applies it to the active source. Not written to the settings. */
			void setVolume (float volume) noexcept;

			/** @brief Switches the crossfade; switched off, a running fade ends at once (outgoing track cut). */
			void enableCrossFader (bool state) noexcept;

			/** @brief The mode of the next tracks, and the looping of the active source. */
			void setPlayMode (PlayMode mode) noexcept;

			/** @brief Switches shuffle; switched on, a new order is drawn with the current entry as its cursor. */
			void enableShuffle (bool state) noexcept;

			/**
			 * @brief Appends the track (duplicates kept) to the playlist, which becomes ad hoc (no manifest); reshuffles.
			 * @return False with an Error for a null pointer, which the playlist never holds.
			 */
			bool addToPlaylist (const std::shared_ptr< MusicResource > & track) noexcept;

			/** @brief Empties the playlist (ad hoc from now on); playback goes on. */
			void clearPlaylist () noexcept;

			/**
			 * @brief Replaces the playlist by the manifest's known tracks (each asked to load in the background) and
			 * restarts from its first entry when music was playing.
			 * @return False with a trace when unusable, for a null manifest, or when no name resolved (playlist kept).
			 */
			bool loadPlaylist (const std::shared_ptr< PlaylistResource > & manifest) noexcept;

			/** @brief Starts the current entry (the first when out of range); true at once when a source is active. */
			bool play () noexcept;

			/**
			 * @brief Plays the track now, or once it has loaded (true then, the start happening later).
			 * @return False with a trace when unusable or for a null pointer, or when the source refused a loaded track.
			 */
			bool play (const std::shared_ptr< MusicResource > & track) noexcept;

			/** @brief Plays the playlist entry at this index. @return False with a Warning outside the playlist. */
			bool playIndex (size_t index) noexcept;

			/** @brief Moves to the next entry (and plays it when playing). @return False while paused or empty. */
			bool next () noexcept { return this->stepTrack(true); }

			/** @brief Moves to the previous entry (and plays it when playing). @return False while paused or empty. */
			bool previous () noexcept { return this->stepTrack(false); }

			/** @brief Pauses the active source (announced); nothing when none is active. */
			void pause () noexcept { this->pauseOrResume(true); }

			/** @brief Resumes the active source (announced); nothing when none is active. */
			void resume () noexcept { this->pauseOrResume(false); }

			/** @brief Silences both sources and forgets a pending track. */
			void stop () noexcept;

			/** @brief Moves the active source to this position (seconds, unchecked). */
			void seek (float seconds) const noexcept;

			/** @brief The active source's position (s); 0 when nothing plays. */
			[[nodiscard]]
			float currentPosition () const noexcept;

			/** @brief The duration (s) of the entry at the current index; 0 out of range, not loaded or without a wave. */
			[[nodiscard]]
			float currentDuration () const noexcept;

			/** @brief Whether the mixer is usable and a source carries a track (paused included). */
			[[nodiscard]]
			bool isPlaying () const noexcept;

			[[nodiscard]]
			Status status () const;

			/** @brief The first playlist entry whose name contains the text, ignoring case; empty for an empty text. */
			[[nodiscard]]
			std::shared_ptr< MusicResource > findPlaylistTrack (const std::string & text) const;

			/** @brief The sorted names of the manifests the playlist store offers and of those held. */
			[[nodiscard]]
			std::vector< std::string > availablePlaylistNames () const;

			/** @brief The music volume in [0, 1]. Any thread. */
			[[nodiscard]]
			float volume () const noexcept;

			[[nodiscard]]
			PlayMode playMode () const noexcept;

			[[nodiscard]]
			bool isShuffleEnabled () const noexcept;

			[[nodiscard]]
			bool isCrossFaderEnabled () const noexcept;

			/** @brief The number of playlist entries. */
			[[nodiscard]]
			size_t playlistSize () const noexcept;

			/** @brief The crossfade steps run since the service started (the event thread counts them). */
			[[nodiscard]]
			uint64_t fadeStepCount () const noexcept;

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/** @brief Binds the nineteen music commands (TrackMixer.Console.cpp). */
			void onRegisterToConsole () override;

			/** @brief Installs the event callback. @return Whether the extension is there (a Warning otherwise). */
			bool enableSourceEvents () noexcept;

			/** @brief Removes the event callback. Never with the lock held: OpenAL holds its own while calling back. */
			void disableSourceEvents () noexcept;

			/** @brief OpenAL's callback: the active source stopped (its track ended). OpenAL's event thread. */
			static void AL_APIENTRY eventCallback (ALenum eventType, ALuint object, ALuint param, ALsizei length, const ALchar * message, void * userParam);

			/** @brief The event thread: steps to the next track on a track end, runs crossfade steps. */
			void eventLoop (const std::stop_token & stopToken);

			void stopEventThread () noexcept;

			void pauseOrResume (bool pause) noexcept;

			/** @brief Starts the track on the other source (fading or cutting the old one). Lock held. */
			bool startTrack (const std::shared_ptr< MusicResource > & track) noexcept;

			/** @brief Starts the pending track once it has loaded, if it is still the one asked for. */
			void playPendingTrack (const Base::ObservableTrait * observable) noexcept;

			void notifyTrackStarted (const std::shared_ptr< MusicResource > & track, bool crossfaded);

			/** @brief Applies the stepping rule to the cursor. Lock held. */
			void stepIndex (bool forward) noexcept;

			bool stepTrack (bool forward) noexcept;

			/** @brief Reshuffles after a change of the playlist or of the switch. Lock held. */
			void playlistChanged () noexcept;

			void generateShuffleOrder () noexcept;

			/** @brief One crossfade step of both sources. Lock held. */
			void fadeStep () noexcept;

			/** @brief The active source; null when none. Lock held. */
			[[nodiscard]]
			Source * activeSourceObject () const noexcept;

			/** @brief Makes the source of this number (0 none, 1 first, 2 second) the active one. Lock held. */
			void setActiveSource (uint8_t source) noexcept;

			/** @brief Wakes the event thread for a track end or a fade. Any lock but the wake lock may be held. */
			void wakeEventThread (bool trackEnded) noexcept;

			/** @brief The source that is not the active one; null when none is active. Lock held. */
			[[nodiscard]]
			Source * otherSourceObject () const noexcept;

			/** @brief The music container's track of this exact name, asked to load in the background; null when unknown. */
			[[nodiscard]]
			std::shared_ptr< MusicResource > musicByName (const std::string & name) const;

			void bindPlaybackCommands ();

			void bindSettingCommands ();

			/** @brief Binds a command that reads a switch without a state word and sets it with one. */
			void bindSwitchCommand (const char * name, const char * description, const char * parameterDescription, std::function< std::string () > read,
				std::function< const char * (bool) > apply);

			void bindQueryCommands ();

			void bindPlaylistCommands ();

			PrimaryServices & m_primaryServices;
			Resources::Manager & m_resourceManager;
			Manager & m_audioManager;
			mutable std::mutex m_lock;
			/* The event thread sleeps on the wake-up under a lock of its own, the last one ever taken: OpenAL calls
			 * back holding its callback lock, which it takes itself under its property lock (taken by every source
			 * call made under the mixer lock), so the callback must not wait for the mixer lock. */
			std::mutex m_wakeLock;
			std::condition_variable_any m_wakeUp;
			/* Guarded by the wake lock: a track end to handle, a fade to run. */
			bool m_trackEnded{false};
			bool m_fadeRequested{false};
			/* The OpenAL name of the active source, for the callback (0 when none is active). */
			std::atomic< ALuint > m_activeSourceName{0};
			std::unique_ptr< Source > m_firstSource;
			std::unique_ptr< Source > m_secondSource;
			std::vector< std::shared_ptr< MusicResource > > m_playlist;
			std::shared_ptr< PlaylistResource > m_playlistManifest;
			std::shared_ptr< MusicResource > m_pendingTrack;
			std::vector< size_t > m_shuffleOrder;
			std::mt19937 m_randomEngine;
			size_t m_currentIndex{0};
			size_t m_shufflePosition{0};
			float m_volume{0.0F};
			PlaybackState m_state{PlaybackState::Stopped};
			PlayMode m_playMode{PlayMode::Loop};
			uint8_t m_activeSource{0};
			bool m_crossFaderEnabled{false};
			bool m_fading{false};
			bool m_shuffleEnabled{false};
			bool m_sourceEventsEnabled{false};
			uint64_t m_fadeSteps{0};
			Base::Thread m_eventThread;
	};

	[[nodiscard]]
	constexpr const char *
	to_cstring (TrackMixer::PlaybackState state) noexcept
	{
		switch ( state )
		{
			case TrackMixer::PlaybackState::Stopped : return "Stopped";
			case TrackMixer::PlaybackState::Playing : return "Playing";
			case TrackMixer::PlaybackState::Paused : return "Paused";
		}

		return "";
	}
}
