/*
 * Plays music on two OpenAL sources used in turn, so that one track can fade out while the next
 * fades in. Requests end in startTrack(), which swaps the sources; a track still loading waits in
 * m_pendingTrack until its load notification. An event thread sleeps until a track ends or a fade
 * begins, then steps the playlist or moves the gains. m_lock guards the playback state and is not
 * recursive: public methods take it, while helpers such as startTrack(), stepIndex(),
 * playlistChanged() and fadeStep() expect it to be held. Observers are notified after it is
 * released, so they may call the mixer back.
 */
#include "TrackMixer.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <sstream>
#include <thread>
#include <utility>

#include "Audio/Manager.hpp"
#include "Audio/MusicResource.hpp"
#include "Audio/PlaylistResource.hpp"
#include "Base/PortableRandom.hpp"
#include "Base/String.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		constexpr auto UnavailableText{"The track mixer is unavailable !"};
		constexpr auto EmptyPlaylistText{"The playlist is empty !"};
		constexpr auto InvalidIndexText{"Invalid playlist index !"};
		constexpr auto MusicVolumeKey{"Core/Audio/MusicVolume"};
	}

	TrackMixer::TrackMixer (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Manager & audioManager) noexcept
		: ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_primaryServices{primaryServices},
		m_resourceManager{resourceManager},
		m_audioManager{audioManager},
		m_randomEngine{std::random_device{}()}
	{
	}

	// OpenAL and the event thread both hold a pointer to this object, so both must let go before
	// the members are destroyed. After onTerminate() the first call finds its flag cleared and
	// returns at once.
	TrackMixer::~TrackMixer ()
	{
		this->disableSourceEvents();
		this->stopEventThread();
	}

	bool
	TrackMixer::onInitialize ()
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			// Relative to the listener and with a rolloff of 0, the music keeps its level wherever
			// the listener goes. The gain starts at 0 and is set by startTrack().
			for ( auto * source : {&m_firstSource, &m_secondSource} )
			{
				*source = std::make_unique< Source >();
				(*source)->setRelativeState(true);
				(*source)->setRolloffFactor(0.0F);
				(*source)->setGain(0.0F);
			}
		}

		// Missing events are not fatal: tracks still play, but their end is not reported through
		// the callback, and the play mode keeps the value it had. The block above has released
		// m_lock because this call takes it.
		if ( this->enableSourceEvents() )
		{
			TraceSuccess{ClassId} << "Events for source are enabled !";

			const std::lock_guard< std::mutex > lock{m_lock};
			m_playMode = PlayMode::Once;
		}

		// The stored setting may hold a value outside the range; 1.7 is brought back to 1.0 before
		// it becomes a gain.
		const auto volume = std::clamp(m_primaryServices.settings().getOrSetDefault< float >(MusicVolumeKey, DefaultAudioMusicVolume), 0.0F, 1.0F);

		{
			const std::lock_guard< std::mutex > lock{m_lock};
			m_volume = volume;
			m_fadeSteps = 0;
		}

		// Started last, when the sources and the volume are in place, because the thread works on
		// them. If it fails, onTerminate() undoes the steps above, which it can do as no lock is
		// held here.
		if ( !m_eventThread.start([this] (const std::stop_token & stopToken) { this->eventLoop(stopToken); }) )
		{
			TraceError{ClassId} << "Unable to start the track mixer event thread: the track mixer is disabled !";

			this->onTerminate();

			return false;
		}

		return true;
	}

	bool
	TrackMixer::onTerminate ()
	{
		/* Before the lock: OpenAL holds its callback lock while it calls back, and the callback takes the mixer lock. */
		this->disableSourceEvents();
		// The event thread takes m_lock in its loop, so joining it with that lock held could wait
		// forever.
		this->stopEventThread();

		const std::lock_guard< std::mutex > lock{m_lock};

		for ( auto * source : {m_firstSource.get(), m_secondSource.get()} )
		{
			if ( source != nullptr )
			{
				source->stop();
				source->removeSound();
			}
		}

		// Done while the sources still exist. It clears the published source name, so nothing
		// refers to a source by the time both are released below.
		this->setActiveSource(0);
		m_fading = false;
		m_pendingTrack.reset();
		m_firstSource.reset();
		m_secondSource.reset();

		return true;
	}

	// Registers the callback before switching the event type on, so the first event already has a
	// receiver. m_lock is taken after the OpenAL calls, just for the flag.
	bool
	TrackMixer::enableSourceEvents () noexcept
	{
		if ( !OpenAL::g_isEventsAvailable || OpenAL::alEventCallbackSOFT == nullptr || OpenAL::alEventControlSOFT == nullptr )
		{
			TraceWarning{ClassId} << "The OpenAL extension for source events is not available !";

			return false;
		}

		const std::array< ALenum, 1 > sourceEvents{OpenAL::g_sourceStateChangedEventType};

		OpenAL::alEventCallbackSOFT(&TrackMixer::eventCallback, this);
		OpenAL::alEventControlSOFT(static_cast< ALsizei >(sourceEvents.size()), sourceEvents.data(), AL_TRUE);

		const std::lock_guard< std::mutex > lock{m_lock};
		m_sourceEventsEnabled = true;

		return true;
	}

	// Can be called repeatedly: the flag is tested and cleared in one locked step, so a second
	// call leaves OpenAL alone. The lock is dropped before the OpenAL calls.
	void
	TrackMixer::disableSourceEvents () noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( !m_sourceEventsEnabled )
			{
				return;
			}

			m_sourceEventsEnabled = false;
		}

		/* Without a device (the audio service closed it first) there is no context to talk to. */
		if ( Manager::isAudioSystemAvailable() && OpenAL::alEventControlSOFT != nullptr && OpenAL::alEventCallbackSOFT != nullptr )
		{
			const std::array< ALenum, 1 > sourceEvents{OpenAL::g_sourceStateChangedEventType};

			OpenAL::alEventControlSOFT(static_cast< ALsizei >(sourceEvents.size()), sourceEvents.data(), AL_FALSE);
			OpenAL::alEventCallbackSOFT(nullptr, nullptr);
		}
	}

	// Called by OpenAL, not by the mixer's own threads. It reads the active source's name from an
	// atomic and merely sets a flag through wakeEventThread(), so it does not wait for m_lock; the
	// real work is left to the event thread.
	void AL_APIENTRY
	TrackMixer::eventCallback (ALenum eventType, ALuint object, ALuint param, ALsizei /*length*/, const ALchar * /*message*/, void * userParam)
	{
		if ( userParam == nullptr || eventType != OpenAL::g_sourceStateChangedEventType || param != AL_STOPPED )
		{
			return;
		}

		auto * mixer = static_cast< TrackMixer * >(userParam);

		/* The stop of a fading-out source is not the end of the track. */
		if ( object == 0 || object != mixer->m_activeSourceName.load(std::memory_order_acquire) )
		{
			return;
		}

		mixer->wakeEventThread(true);
	}

	// The flag changes under m_wakeLock, so the event thread cannot miss it between testing its
	// condition and falling asleep. startTrack() calls this with m_lock held, which fixes the
	// order: m_lock first, then m_wakeLock, never the reverse.
	void
	TrackMixer::wakeEventThread (bool trackEnded) noexcept
	{
		{
			const std::lock_guard< std::mutex > wakeLock{m_wakeLock};

			if ( trackEnded )
			{
				m_trackEnded = true;
			}
			else
			{
				m_fadeRequested = true;
			}
		}

		m_wakeUp.notify_one();
	}

	// Keeps the source number and the published OpenAL name in step, so m_activeSource must not be
	// written elsewhere while the mixer runs. Number 0 means no active source and publishes the
	// name 0, which the callback ignores. Needs m_lock.
	void
	TrackMixer::setActiveSource (uint8_t source) noexcept
	{
		m_activeSource = source;

		const auto * active = this->activeSourceObject();
		m_activeSourceName.store(active != nullptr ? active->identifier() : 0, std::memory_order_release);
	}

	void
	TrackMixer::eventLoop (const std::stop_token & stopToken)
	{
		while ( true )
		{
			bool trackEnded = false;

			{
				std::unique_lock< std::mutex > wakeLock{m_wakeLock};

				// Wakes for a flag or for a stop request. The flags are taken and cleared here,
				// and m_wakeLock is released before m_lock is requested, to respect the lock
				// order.
				m_wakeUp.wait(wakeLock, stopToken, [this] { return m_trackEnded || m_fadeRequested; });

				trackEnded = std::exchange(m_trackEnded, false);
				m_fadeRequested = false;
			}

			std::unique_lock< std::mutex > lock{m_lock};

			if ( trackEnded )
			{
				/* A stop event of a source restarted since then (stop, play) is stale: the track goes on. */
				const auto * active = this->activeSourceObject();
				// With no active source, as after stop(), the event is dropped. Otherwise the
				// source is asked for its present state, since the flag tells only what was true
				// earlier.
				const bool ended = active != nullptr && active->getIntValue(AL_SOURCE_STATE, AL_STOPPED) == AL_STOPPED;
				const auto state = m_state;

				// stepTrack() takes m_lock itself, so it has to be free during the call.
				lock.unlock();

				if ( ended && state != PlaybackState::Stopped )
				{
					static_cast< void >(this->stepTrack(true));
				}

				lock.lock();
			}

			// The lock is released during the sleep, so other calls can change the volume, stop or
			// switch tracks between two steps; m_fading is therefore read again each time. A track
			// end signalled meanwhile stays in m_trackEnded and is handled on the next round.
			while ( m_fading && !stopToken.stop_requested() )
			{
				this->fadeStep();

				lock.unlock();
				std::this_thread::sleep_for(std::chrono::milliseconds{FadeStepIntervalMs});
				lock.lock();
			}

			if ( stopToken.stop_requested() )
			{
				return;
			}
		}
	}

	// The stop request also ends the wait in eventLoop(). If a fade is running, the join may last
	// until the current sleep is over.
	void
	TrackMixer::stopEventThread () noexcept
	{
		m_eventThread.requestStop();
		m_eventThread.join();
	}

	Source *
	TrackMixer::activeSourceObject () const noexcept
	{
		switch ( m_activeSource )
		{
			case 1 : return m_firstSource.get();
			case 2 : return m_secondSource.get();
			default : return nullptr;
		}
	}

	// The partner of the active source, which is the outgoing one during a fade. With no active
	// source there is no partner either, and the result is null.
	Source *
	TrackMixer::otherSourceObject () const noexcept
	{
		switch ( m_activeSource )
		{
			case 1 : return m_secondSource.get();
			case 2 : return m_firstSource.get();
			default : return nullptr;
		}
	}

	// Needs m_lock and a loaded track. The sources alternate: from 0 or 2 the track goes to source
	// 1, from 1 to source 2.
	bool
	TrackMixer::startTrack (const std::shared_ptr< MusicResource > & track) noexcept
	{
		const auto previous = m_activeSource;
		// The switch comes before the old source is stopped. Its stop event then no longer carries
		// the active name, and the callback does not take it for the end of a track.
		this->setActiveSource(previous == 1 ? 2 : 1);

		if ( previous != 0 )
		{
			if ( m_crossFaderEnabled )
			{
				m_fading = true;
			}
			else if ( auto * outgoing = this->otherSourceObject(); outgoing != nullptr )
			{
				outgoing->stop();
				outgoing->removeSound();
			}
		}

		auto * incoming = this->activeSourceObject();

		if ( incoming != nullptr )
		{
			// The incoming source starts silent only when there is something to fade from; a first
			// track starts at full volume even with the crossfader on.
			incoming->setGain(m_crossFaderEnabled && previous != 0 ? 0.0F : m_volume);
		}

		if ( incoming == nullptr || !incoming->play(track, m_playMode) )
		{
			m_fading = false;
			// With the crossfader on, the previous source was not stopped and becomes active
			// again. Otherwise it has just been stopped, so no source is active.
			this->setActiveSource(m_crossFaderEnabled ? previous : 0);

			return false;
		}

		if ( m_fading )
		{
			// The event thread may be asleep, and m_fading alone would not wake it.
			this->wakeEventThread(false);
		}

		return true;
	}

	// Starts a loaded track at once; one still loading is remembered and true is returned, so true
	// does not mean that sound is already heard. A second request made meanwhile replaces the
	// first.
	bool
	TrackMixer::play (const std::shared_ptr< MusicResource > & track) noexcept
	{
		if ( !this->usable() )
		{
			TraceWarning{ClassId} << UnavailableText;

			return false;
		}

		if ( track == nullptr )
		{
			TraceError{ClassId} << "The track is a null pointer !";

			return false;
		}

		{
			std::unique_lock< std::mutex > lock{m_lock};

			m_state = PlaybackState::Playing;

			const auto found = std::find(m_playlist.begin(), m_playlist.end(), track);
			// A track from outside the playlist gets npos. A forward step then goes to the first
			// entry, a backward step to the last.
			m_currentIndex = found != m_playlist.end() ? static_cast< size_t >(found - m_playlist.begin()) : npos;

			if ( track->isLoaded() )
			{
				m_pendingTrack.reset();

				const bool crossfaded = m_crossFaderEnabled;

				if ( !this->startTrack(track) )
				{
					return false;
				}

				lock.unlock();

				this->notifyTrackStarted(track, crossfaded);

				return true;
			}

			m_pendingTrack = track;
		}

		// Called without m_lock, because a load notification leads to playPendingTrack(), which
		// takes it.
		this->observe(track.get());

		/* A load that ended before the observation would never notify. */
		if ( track->isLoaded() )
		{
			this->playPendingTrack(track.get());
		}

		return true;
	}

	// Can be reached twice for one track, from the notification and from play(). The pending track
	// is taken out under the lock, so the second call finds nothing and returns. A track replaced
	// by a later request fails the pointer comparison and is not started.
	void
	TrackMixer::playPendingTrack (const Base::ObservableTrait * observable) noexcept
	{
		std::shared_ptr< MusicResource > track;
		bool crossfaded = false;

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( m_pendingTrack == nullptr || static_cast< const Base::ObservableTrait * >(m_pendingTrack.get()) != observable )
			{
				return;
			}

			track = std::move(m_pendingTrack);
			m_pendingTrack.reset();
			crossfaded = m_crossFaderEnabled;

			if ( !this->startTrack(track) )
			{
				return;
			}
		}

		this->notifyTrackStarted(track, crossfaded);
	}

	bool
	TrackMixer::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & /*data*/)
	{
		if ( observable == nullptr || !observable->is(MusicResource::ClassUID) )
		{
			return false;
		}

		switch ( notificationCode )
		{
			case Resources::ResourceTrait::LoadFailed :
			{
				const std::lock_guard< std::mutex > lock{m_lock};

				// A failed load matters only if the track is still the awaited one; a newer
				// request must not be cancelled by an older track.
				if ( m_pendingTrack != nullptr && static_cast< const Base::ObservableTrait * >(m_pendingTrack.get()) == observable )
				{
					m_pendingTrack.reset();

					TraceWarning{ClassId} << "The track has failed to load ! Cancelling the playback...";
				}

				break;
			}

			case Resources::ResourceTrait::LoadFinished :
				this->playPendingTrack(observable);
				break;

			default :
				break;
		}

		/* One notification is all the mixer waits for from a track. */
		return false;
	}

	// Called without m_lock, since notify() can run code that calls the mixer back.
	void
	TrackMixer::notifyTrackStarted (const std::shared_ptr< MusicResource > & track, bool crossfaded)
	{
		std::ostringstream text;
		text << (crossfaded ? "Fading to '" : "Now playing '") << track->title() << "' track from '" << track->artist() << "'.";

		this->notify(crossfaded ? TrackFading : TrackStarted, text.str());
	}

	bool
	TrackMixer::play () noexcept
	{
		std::shared_ptr< MusicResource > entry;

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			// An active source, paused or not, counts as success and nothing is changed. usable()
			// is called with m_lock held here and in other methods, so it must not take that lock.
			if ( this->usable() && m_activeSource != 0 )
			{
				return true;
			}

			if ( m_playlist.empty() )
			{
				TraceWarning{ClassId} << EmptyPlaylistText;

				return false;
			}

			if ( m_currentIndex >= m_playlist.size() )
			{
				m_currentIndex = 0;
			}

			entry = m_playlist[m_currentIndex];
		}

		if ( entry == nullptr )
		{
			TraceWarning{ClassId} << EmptyPlaylistText;

			return false;
		}

		// The block above has ended, so m_lock is free for the overload, which takes it again. The
		// shared pointer keeps the track alive in between, even if the playlist is cleared.
		return this->play(entry);
	}

	bool
	TrackMixer::playIndex (size_t index) noexcept
	{
		std::shared_ptr< MusicResource > entry;

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( index >= m_playlist.size() )
			{
				TraceWarning{ClassId} << (m_playlist.empty() ? EmptyPlaylistText : InvalidIndexText);

				return false;
			}

			m_currentIndex = index;
			entry = m_playlist[index];
		}

		if ( entry == nullptr )
		{
			TraceWarning{ClassId} << InvalidIndexText;

			return false;
		}

		return this->play(entry);
	}

	// Moves m_currentIndex by one with wrap-around. Needs m_lock and a playlist that is not empty,
	// as count - 1 would wrap for 0; stepTrack() checks this beforehand.
	void
	TrackMixer::stepIndex (bool forward) noexcept
	{
		const auto count = m_playlist.size();

		// In shuffle mode the position moves through m_shuffleOrder and the index is read from
		// there. With the order {2, 0, 1} and position 2, a forward step returns to position 0 and
		// selects entry 2. The size test avoids using an order made for another playlist length.
		if ( m_shuffleEnabled && m_shuffleOrder.size() == count )
		{
			if ( forward )
			{
				m_shufflePosition = m_shufflePosition + 1 < count ? m_shufflePosition + 1 : 0;
			}
			else
			{
				m_shufflePosition = m_shufflePosition >= 1 && m_shufflePosition - 1 < count ? m_shufflePosition - 1 : count - 1;
			}

			m_currentIndex = m_shuffleOrder[m_shufflePosition];

			return;
		}

		if ( forward )
		{
			m_currentIndex = m_currentIndex != npos && m_currentIndex + 1 < count ? m_currentIndex + 1 : 0;
		}
		else
		{
			// From 0, and from an index outside the playlist such as npos, a backward step goes to
			// the last entry: with 4 tracks, 0 leads to 3.
			m_currentIndex = m_currentIndex > 0 && m_currentIndex < count ? m_currentIndex - 1 : count - 1;
		}
	}

	// Moves to a neighbouring entry and plays it if the mixer is playing. When stopped, the index
	// moves and observers are told, but nothing starts; when paused, nothing moves and the result
	// is false.
	bool
	TrackMixer::stepTrack (bool forward) noexcept
	{
		std::shared_ptr< MusicResource > entry;
		size_t index = 0;
		PlaybackState state{PlaybackState::Stopped};

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( m_state == PlaybackState::Paused )
			{
				return false;
			}

			if ( m_playlist.empty() )
			{
				TraceWarning{ClassId} << EmptyPlaylistText;

				return false;
			}

			this->stepIndex(forward);
			index = m_currentIndex;
			entry = m_playlist[index];
			state = m_state;
		}

		if ( entry == nullptr )
		{
			TraceWarning{ClassId} << EmptyPlaylistText;

			return false;
		}

		if ( state == PlaybackState::Playing && !this->play(entry) )
		{
			return false;
		}

		this->notify(TrackIndexChanged, index);

		return true;
	}

	// Fills the order with 0 to n - 1 and mixes it, so each entry comes up once per round. Needs
	// m_lock.
	void
	TrackMixer::generateShuffleOrder () noexcept
	{
		m_shuffleOrder.resize(m_playlist.size());
		std::iota(m_shuffleOrder.begin(), m_shuffleOrder.end(), size_t{0});
		Base::PortableRandom::shuffle(m_randomEngine, m_shuffleOrder);
		m_shufflePosition = 0;
	}

	// To be called with m_lock held after a change to the playlist or the shuffle mode;
	// m_currentIndex must already have its new value, because the cursor is placed on it.
	void
	TrackMixer::playlistChanged () noexcept
	{
		if ( m_shuffleEnabled && !m_playlist.empty() )
		{
			this->generateShuffleOrder();

			// The new order is random, so the current track may sit anywhere in it. Moving the
			// cursor there makes the next step continue from that track: with index 1 and the
			// order {2, 0, 1}, the position becomes 2.
			const auto cursor = std::find(m_shuffleOrder.begin(), m_shuffleOrder.end(), m_currentIndex);

			if ( cursor != m_shuffleOrder.end() )
			{
				m_shufflePosition = static_cast< size_t >(cursor - m_shuffleOrder.begin());
			}

			return;
		}

		m_shuffleOrder.clear();
		m_shufflePosition = 0;
	}

	void
	TrackMixer::enableShuffle (bool state) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		m_shuffleEnabled = state;

		this->playlistChanged();
	}

	bool
	TrackMixer::addToPlaylist (const std::shared_ptr< MusicResource > & track) noexcept
	{
		/* Every reader of the playlist (the console's listing, the steps) takes its entries as tracks. */
		if ( track == nullptr )
		{
			TraceError{ClassId} << "The track is a null pointer !";

			return false;
		}

		const std::lock_guard< std::mutex > lock{m_lock};

		m_playlist.push_back(track);
		// The list no longer matches the manifest it came from, so the link is dropped.
		m_playlistManifest.reset();

		this->playlistChanged();

		return true;
	}

	void
	TrackMixer::clearPlaylist () noexcept
	{
		// m_currentIndex is not changed, so it can now lie past the end. That is why readers
		// compare it with the playlist size before using it.
		const std::lock_guard< std::mutex > lock{m_lock};

		m_playlist.clear();
		m_playlistManifest.reset();

		this->playlistChanged();
	}

	bool
	TrackMixer::loadPlaylist (const std::shared_ptr< PlaylistResource > & manifest) noexcept
	{
		if ( !this->usable() )
		{
			TraceWarning{ClassId} << UnavailableText;

			return false;
		}

		if ( manifest == nullptr )
		{
			TraceError{ClassId} << "The playlist manifest is a null pointer !";

			return false;
		}

		// The names are resolved into a local list first, so a manifest without one known track
		// leaves the present playlist and playback untouched.
		std::vector< std::shared_ptr< MusicResource > > tracks;

		for ( const auto & name : manifest->trackNames() )
		{
			auto track = this->musicByName(name);

			if ( track == nullptr )
			{
				TraceWarning{ClassId} << "Playlist manifest '" << manifest->name() << "' references unknown track '" << name << "'. Skipped.";

				continue;
			}

			tracks.push_back(std::move(track));
		}

		if ( tracks.empty() )
		{
			TraceError{ClassId} << "Playlist manifest '" << manifest->name() << "' resolved to zero valid tracks. Previous playlist preserved.";

			return false;
		}

		bool wasPlaying = false;

		{
			const std::lock_guard< std::mutex > lock{m_lock};
			// Read before stop(), which sets the state to Stopped. A paused mixer does not count
			// as playing, so the new playlist is loaded without being started.
			wasPlaying = m_state == PlaybackState::Playing;
		}

		this->stop();

		// Taken before the list is moved into m_playlist, as it is needed for the message below.
		const auto count = tracks.size();

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			m_playlist = std::move(tracks);
			m_playlistManifest = manifest;
			m_currentIndex = 0;

			this->playlistChanged();
		}

		TraceSuccess{ClassId} << "Loaded playlist '" << manifest->name() << "' with " << count << " track(s).";

		this->notify(PlaylistLoaded, manifest->name());

		return wasPlaying ? this->playIndex(0) : true;
	}

	std::shared_ptr< MusicResource >
	TrackMixer::musicByName (const std::string & name) const
	{
		auto * musics = m_resourceManager.container< MusicResource >();

		if ( musics == nullptr || !musics->isResourceExists(name) )
		{
			return nullptr;
		}

		return musics->getResource(name, true);
	}

	// Without an active source nothing happens: the state stays and no notification is sent.
	void
	TrackMixer::pauseOrResume (bool pause) noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_lock};
			auto * active = this->activeSourceObject();

			if ( active == nullptr )
			{
				return;
			}

			if ( pause )
			{
				active->pause();
			}
			else
			{
				active->resume();
			}

			m_state = pause ? PlaybackState::Paused : PlaybackState::Playing;
		}

		this->notify(pause ? Paused : Resumed);
	}

	void
	TrackMixer::stop () noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			// State and pending track are cleared before the test for an active source, so a track
			// still loading is cancelled too. In that case no Stopped notification follows.
			m_state = PlaybackState::Stopped;
			m_pendingTrack.reset();

			if ( m_activeSource == 0 )
			{
				return;
			}

			// Both sources are stopped, because during a fade both can be heard.
			for ( auto * source : {m_firstSource.get(), m_secondSource.get()} )
			{
				if ( source != nullptr )
				{
					source->stop();
				}
			}

			this->setActiveSource(0);
			m_fading = false;
		}

		this->notify(Stopped);
	}

	void
	TrackMixer::setVolume (float volume) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		// The value is kept even when there is no source to apply it to; startTrack() uses it
		// later. A request for 1.4 is stored as 1.0.
		m_volume = std::clamp(volume, 0.0F, 1.0F);

		if ( auto * active = this->activeSourceObject(); active != nullptr && this->usable() )
		{
			active->setGain(m_volume);
		}
	}

	void
	TrackMixer::setPlayMode (PlayMode mode) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		m_playMode = mode;

		if ( auto * active = this->activeSourceObject(); active != nullptr && this->usable() )
		{
			// Applied to the running source at once; later tracks receive the mode through
			// startTrack(). A looping source does not reach its stopped state by itself, so the
			// playlist does not advance while Loop is set.
			active->setIntValue(AL_LOOPING, mode == PlayMode::Loop ? AL_TRUE : AL_FALSE);
		}
	}

	// Switching on just affects the next track change. Switching off also ends a running fade: the
	// outgoing source is stopped and the incoming one gets the full volume.
	void
	TrackMixer::enableCrossFader (bool state) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		m_crossFaderEnabled = state;

		if ( state || !this->usable() )
		{
			return;
		}

		m_fading = false;

		auto * active = this->activeSourceObject();

		if ( active == nullptr )
		{
			return;
		}

		if ( auto * other = this->otherSourceObject(); other != nullptr && other->getFloatValue(AL_GAIN, 0.0F) > 0.0F )
		{
			other->stop();
			other->removeSound();
		}

		active->setGain(m_volume);
	}

	// One step of the fade, run by the event thread with m_lock held. The gains are read back from
	// the sources, so a step continues from whatever level they have.
	void
	TrackMixer::fadeStep () noexcept
	{
		auto * incoming = this->activeSourceObject();
		auto * outgoing = this->otherSourceObject();

		if ( incoming == nullptr || outgoing == nullptr )
		{
			m_fading = false;

			return;
		}

		++m_fadeSteps;

		/* Within half a step of its end a gain has arrived: a sum of float steps of 0.01 falls short of the target
		 * (fifty of them make 0.49999), which would cost a step more than the gain's distance says. */
		constexpr float arrival{FadeStep * 0.5F};

		/* Fade out. */
		if ( const auto gain = outgoing->getFloatValue(AL_GAIN, 0.0F); gain > 0.0F )
		{
			const auto lowered = gain - FadeStep;

			if ( lowered <= arrival )
			{
				outgoing->setGain(0.0F);
				outgoing->stop();
				outgoing->removeSound();
			}
			else
			{
				outgoing->setGain(lowered);
			}
		}

		/* Fade in. */
		const auto raised = incoming->getFloatValue(AL_GAIN, 0.0F) + FadeStep;

		// With a volume of 0.5 and steps of 0.01, the threshold is 0.495: step 49 gives about 0.49
		// and goes on, step 50 gives about 0.5 and ends the fade at exactly the volume.
		if ( raised >= m_volume - arrival )
		{
			incoming->setGain(m_volume);
			m_fading = false;
		}
		else
		{
			incoming->setGain(raised);
		}
	}

	// The value goes to OpenAL as given, in seconds from the start; the caller has to check it
	// against the duration.
	void
	TrackMixer::seek (float seconds) const noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_lock};

		if ( const auto * active = this->activeSourceObject(); active != nullptr )
		{
			active->setFloatValue(AL_SEC_OFFSET, seconds);
		}
	}

	float
	TrackMixer::currentPosition () const noexcept
	{
		if ( !this->usable() )
		{
			return 0.0F;
		}

		const std::lock_guard< std::mutex > lock{m_lock};
		const auto * active = this->activeSourceObject();

		return active != nullptr ? active->getFloatValue(AL_SEC_OFFSET, 0.0F) : 0.0F;
	}

	// Measures the playlist entry at the current index, not the sound in the source, so a track
	// played from outside the playlist gives 0.
	float
	TrackMixer::currentDuration () const noexcept
	{
		std::shared_ptr< MusicResource > entry;

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( m_currentIndex >= m_playlist.size() )
			{
				return 0.0F;
			}

			entry = m_playlist[m_currentIndex];
		}

		if ( entry == nullptr || !entry->isLoaded() )
		{
			return 0.0F;
		}

		const auto & wave = entry->localData();

		if ( wave.frequency() == 0 || wave.channelCount() == 0 )
		{
			return 0.0F;
		}

		// The samples of all channels are counted together, so they are divided by the channel
		// count first: 882000 samples in 2 channels at 44100 Hz are 441000 frames, or 10 seconds.
		// Zero divisors were excluded above.
		return static_cast< float >(wave.sampleCount() / wave.channelCount()) / static_cast< float >(wave.frequency());
	}

	bool
	TrackMixer::isPlaying () const noexcept
	{
		if ( !this->usable() )
		{
			return false;
		}

		const std::lock_guard< std::mutex > lock{m_lock};

		return m_activeSource != 0;
	}

	// The fields are copied under a single lock, so they agree with one another. The shared
	// pointers keep the tracks and the manifest alive for the caller, even if the mixer drops
	// them.
	TrackMixer::Status
	TrackMixer::status () const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		Status status;
		status.playlist = m_playlist;
		status.currentTrack = m_currentIndex < m_playlist.size() ? m_playlist[m_currentIndex] : nullptr;
		status.playlistManifest = m_playlistManifest;
		status.currentIndex = m_currentIndex;
		status.volume = m_volume;
		status.state = m_state;
		status.playMode = m_playMode;
		status.isPlaying = m_activeSource != 0;
		status.crossFaderEnabled = m_crossFaderEnabled;
		status.shuffleEnabled = m_shuffleEnabled;

		return status;
	}

	std::shared_ptr< MusicResource >
	TrackMixer::findPlaylistTrack (const std::string & text) const
	{
		// An empty text would be found in every name and select the first entry, so it is refused.
		if ( text.empty() )
		{
			return nullptr;
		}

		const auto needle = Base::String::toLower(text);

		const std::lock_guard< std::mutex > lock{m_lock};

		for ( const auto & entry : m_playlist )
		{
			if ( entry != nullptr && Base::String::toLower(entry->name()).find(needle) != std::string::npos )
			{
				return entry;
			}
		}

		return nullptr;
	}

	std::vector< std::string >
	TrackMixer::availablePlaylistNames () const
	{
		const auto * playlists = m_resourceManager.container< PlaylistResource >();

		if ( playlists == nullptr )
		{
			return {};
		}

		auto names = playlists->availableResourceNames();
		const auto loaded = playlists->loadedResourceNames();
		names.insert(names.end(), loaded.begin(), loaded.end());

		// A playlist can be both available and loaded. std::unique() removes only neighbouring
		// duplicates, so the sort has to come first.
		std::sort(names.begin(), names.end());
		names.erase(std::unique(names.begin(), names.end()), names.end());

		return names;
	}

	float
	TrackMixer::volume () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_volume;
	}

	PlayMode
	TrackMixer::playMode () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_playMode;
	}

	bool
	TrackMixer::isShuffleEnabled () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_shuffleEnabled;
	}

	bool
	TrackMixer::isCrossFaderEnabled () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_crossFaderEnabled;
	}

	size_t
	TrackMixer::playlistSize () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_playlist.size();
	}

	uint64_t
	TrackMixer::fadeStepCount () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_fadeSteps;
	}
}
