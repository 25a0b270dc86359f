/*
 * Binds the mixer's text commands to the console and turns their arguments into calls on the
 * mixer. onRegisterToConsole() runs four binders, and their handlers capture the mixer itself, so
 * it must outlive the bindings. A handler that acts on playback first asks usable(), then checks
 * its argument, calls the public methods and words the answer; two listing commands skip the first
 * check because they read stored data. No mixer lock is held here: the called methods lock for
 * themselves, so two calls in one handler can see different states. Users count tracks from 1 and
 * volume in percent, the mixer from 0 and in 0.0 to 1.0.
 */
#include "TrackMixer.hpp"

#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "Audio/MusicResource.hpp"
#include "Audio/PlaylistResource.hpp"
#include "Base/String.hpp"
#include "Resources/Manager.hpp"

namespace Ovl::Audio
{
	using Console::CommandHint;
	using Console::CommandResult;
	using Console::Parameter;

	namespace
	{
		constexpr auto UnavailableText{"The track mixer is unavailable !"};
		constexpr auto NotPlayingText{"There is no track playing !"};
		constexpr auto NoCurrentTrackText{"No track is currently playing !"};
		constexpr auto StateDescription{"'on' (or 1, true) / 'off' (or 0, false); omit it to read the current mode."};

		/** @brief What a command answers when the mixer cannot act at all: one warning text, a failure. */
		CommandResult
		refusal (const std::string & message)
		{
			std::vector< Console::Output > outputs;
			outputs.emplace_back(Base::Severity::Warning, message);

			return CommandResult::fromOutputs(std::move(outputs), false);
		}

		/** @brief The value of a state word ("on", "1", "true" / "off", "0", "false", exactly); nothing otherwise. */
		std::optional< bool >
		parseState (const std::string & word)
		{
			// The comparison is case-sensitive: "on" gives true, while "ON" matches neither list
			// and ends as an empty optional.
			if ( word == "on" || word == "1" || word == "true" )
			{
				return true;
			}

			if ( word == "off" || word == "0" || word == "false" )
			{
				return false;
			}

			// An empty optional keeps a mistyped word apart from a valid "off", which is a present
			// value that happens to be false.
			return std::nullopt;
		}

		constexpr const char *
		onOff (bool state) noexcept
		{
			return state ? "ON" : "OFF";
		}

		/** @brief A text made of the pieces, numbers in the default stream format (floats as printf's %g). */
		template< typename... pieces_t >
		std::string
		compose (const pieces_t &... pieces)
		{
			// A new stream for each call means that no precision or flag carries over between
			// messages. A volume of 0.25 multiplied by 100 is printed as 25, not as 25.000000.
			std::ostringstream text;
			(text << ... << pieces);

			return text.str();
		}
	}

	void
	TrackMixer::onRegisterToConsole ()
	{
		this->bindPlaybackCommands();
		this->bindSettingCommands();
		this->bindQueryCommands();
		this->bindPlaylistCommands();
	}

	/* play, pause, stop. */
	void
	TrackMixer::bindPlaybackCommands ()
	{
		// With a name, the handler looks for a track and plays it. Without one, it tries to resume
		// first and falls back to the playlist.
		this->bindCommand("play", "Play or resume a music. Without argument: resumes or starts the playlist.", CommandHint::None,
			[this] (const std::optional< std::string > & trackName) {
				// The test belongs inside the handler: the command stays bound while the mixer's
				// state changes, so the answer has to be found at each call.
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				if ( !trackName.has_value() )
				{
					// One snapshot serves the whole branch, so the index and the playlist size
					// used below belong to the same moment.
					const auto status = this->status();

					// The paused state is tested before the playlist, so a paused track resumes
					// even if the playlist has been emptied since.
					if ( status.state == PlaybackState::Paused )
					{
						this->resume();

						return CommandResult::success("Resumed.");
					}

					if ( status.playlist.empty() )
					{
						return refusal("Nothing to play !");
					}

					// The current index can be npos (the track came from outside the playlist) or
					// lie past the end of a playlist that changed; both start at the first entry.
					// With 3 entries, index 2 is kept and reported as 3/3, while npos becomes 0
					// and is reported as 1/3.
					const auto index = status.currentIndex < status.playlist.size() ? status.currentIndex : 0;

					// The playlist may have changed since the snapshot. playIndex() checks the
					// index again under the lock, and its refusal is reported here.
					if ( !this->playIndex(index) )
					{
						return refusal("Nothing to play !");
					}

					return CommandResult::success(compose("Playing track ", index + 1, "/", status.playlist.size(), "."));
				}

				// An exact name is looked up among the music resources first, so it wins over a
				// partial match. The substring search covers the current playlist alone and runs
				// when the exact name is unknown.
				auto track = this->musicByName(*trackName);

				if ( track == nullptr )
				{
					track = this->findPlaylistTrack(*trackName);
				}

				if ( track == nullptr )
				{
					return CommandResult::error("No track matches '" + *trackName + "' (exact resource name or substring in current playlist) !");
				}

				/* A track still loading is a success: it starts once loaded. A loaded one the source refused is not. */
				if ( !this->play(track) )
				{
					return CommandResult::error("Unable to play '" + track->name() + "' !");
				}

				return CommandResult::success("Playing '" + track->name() + "' ...");
			},
			Parameter{"track", "Exact music resource name OR case-insensitive substring of a playlist entry; omit it to resume or start the playlist."});

		this->bindCommand("pause", "Pause music playback.", CommandHint::None, [this] {
			if ( !this->usable() )
			{
				return refusal(UnavailableText);
			}

			if ( !this->isPlaying() )
			{
				return refusal(NotPlayingText);
			}

			this->pause();

			return CommandResult::success("Paused.");
		});

		this->bindCommand("stop", "Stop music.", CommandHint::None, [this] {
			if ( !this->usable() )
			{
				return refusal(UnavailableText);
			}

			// isPlaying() tests for an active source, not for the Playing state, so a paused track
			// passes and can be stopped.
			if ( !this->isPlaying() )
			{
				return refusal(NotPlayingText);
			}

			this->stop();

			return CommandResult::success("Stopped.");
		});
	}

	/* volume, next, previous, shuffle, loop, crossfade, seek. */
	void
	TrackMixer::bindSettingCommands ()
	{
		this->bindCommand("volume,vol", "Get or set the music volume.", CommandHint::Idempotent,
			[this] (const std::optional< float > & value) {
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				if ( !value.has_value() )
				{
					return CommandResult::info(compose("Current volume: ", this->volume() * 100.0F, "%"));
				}

				// Out-of-range values are refused here because setVolume() would clamp them
				// without a word: 150 would become full volume. The limits themselves are
				// accepted, and 35 is passed on as 0.35.
				if ( *value < 0.0F || *value > 100.0F )
				{
					return CommandResult::error("Volume must be between 0 and 100.");
				}

				this->setVolume(*value / 100.0F);

				return CommandResult::success(compose("Volume set to ", *value, "%"));
			},
			Parameter{"volume", "The new volume, in percent (0 to 100); omit it to read the current one."});

		// One loop binds both directions. The handler copies the flag and the pointer, which stays
		// valid after the loop because it points to a string literal.
		for ( const bool forward : {true, false} )
		{
			const char * direction = forward ? "next" : "previous";

			this->bindCommand(forward ? "next" : "previous,prev", forward ? "Play next track in playlist." : "Play previous track in playlist.", CommandHint::None,
				[this, forward, direction] {
					if ( !this->usable() )
					{
						return refusal(UnavailableText);
					}

					// An empty playlist gets its own answer, ahead of the general failure text
					// below.
					if ( this->playlistSize() == 0 )
					{
						return refusal("Playlist is empty !");
					}

					if ( !(forward ? this->next() : this->previous()) )
					{
						return CommandResult::error(compose("Unable to play ", direction, " track !"));
					}

					// Read after the step, so the message shows the entry moved to. Moving from
					// the first to the second of 5 tracks gives "2/5".
					const auto status = this->status();

					return CommandResult::success(compose("Playing ", direction, " track (", status.currentIndex + 1, "/", status.playlist.size(), ")"));
				});
		}

		// A switch needs just two functions: one that words the current mode, one that applies a
		// new state and returns its confirmation. bindSwitchCommand() adds the availability check
		// and the parsing around them.
		this->bindSwitchCommand("shuffle", "Get or set the shuffle mode.", StateDescription,
			[this] { return compose("Shuffle mode: ", onOff(this->isShuffleEnabled())); },
			[this] (bool state) {
				this->enableShuffle(state);

				return state ? "Shuffle mode enabled." : "Shuffle mode disabled.";
			});

		// Loop is one value of the play mode rather than a flag of its own, so switching it off
		// selects PlayMode::Once.
		this->bindSwitchCommand("loop", "Get or set the loop mode.", StateDescription,
			[this] { return compose("Loop mode: ", onOff(this->playMode() == PlayMode::Loop)); },
			[this] (bool state) {
				this->setPlayMode(state ? PlayMode::Loop : PlayMode::Once);

				return state ? "Loop mode enabled." : "Loop mode disabled.";
			});

		this->bindSwitchCommand("crossfade", "Get or set the crossfade transition.", "'on' (or 1, true) / 'off' (or 0, false); omit it to read the current setting.",
			[this] { return compose("Crossfade: ", onOff(this->isCrossFaderEnabled())); },
			[this] (bool state) {
				this->enableCrossFader(state);

				return state ? "Crossfade enabled." : "Crossfade disabled.";
			});

		this->bindCommand("seek", "Get or set the playback position of the current track.", CommandHint::Idempotent,
			[this] (const std::optional< float > & position) {
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				// A position exists only on an active source, so both reading and setting it need
				// one.
				if ( !this->isPlaying() )
				{
					return refusal(NoCurrentTrackText);
				}

				if ( !position.has_value() )
				{
					return CommandResult::info(compose("Current position: ", this->currentPosition(), "s / ", this->currentDuration(), "s"));
				}

				const auto duration = this->currentDuration();

				// seek() passes its value on unchecked, so the range is enforced here, both ends
				// included: on a 200 second track, 200 is accepted and 200.5 is not.
				// currentDuration() answers 0 when it has no loaded playlist entry to measure, and
				// then 0 is the one position accepted.
				if ( *position < 0.0F || *position > duration )
				{
					return CommandResult::error(compose("Position must be between 0 and ", duration, " seconds."));
				}

				this->seek(*position);

				return CommandResult::success(compose("Seeked to ", *position, "s"));
			},
			Parameter{"position", "The new position, in seconds from the start of the track; omit it to read the current one."});
	}

	// Common frame of the on/off commands: no word calls read, a valid word calls apply, another
	// word is an error that changes nothing. Both functions are moved into the handler, which
	// keeps them for as long as the command is bound, so they must not refer to locals of the
	// binder.
	void
	TrackMixer::bindSwitchCommand (const char * name, const char * description, const char * parameterDescription, std::function< std::string () > read,
		std::function< const char * (bool) > apply)
	{
		this->bindCommand(name, description, CommandHint::Idempotent,
			[this, read = std::move(read), apply = std::move(apply)] (const std::optional< std::string > & word) {
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				if ( !word.has_value() )
				{
					return CommandResult::info(read());
				}

				const auto state = parseState(*word);

				// The test is for the presence of a value, not for the value: "off" parses to
				// false and must still reach apply.
				if ( !state.has_value() )
				{
					return CommandResult::error("Invalid argument. Use 'on' or 'off'.");
				}

				return CommandResult::success(apply(*state));
			},
			Parameter{"state", parameterDescription});
	}

	/* status, nowPlaying, currentPlaylist, listPlaylists. */
	void
	TrackMixer::bindQueryCommands ()
	{
		this->bindCommand("status", "Show current track mixer status.", CommandHint::ReadOnly, [this] {
			if ( !this->usable() )
			{
				return refusal(UnavailableText);
			}

			// The lines up to the current track come from this one copy. Position and duration are
			// asked for later through their own locked calls, so they can be slightly newer than
			// the rest.
			const auto status = this->status();
			std::ostringstream text;
			text << "=== Track Mixer Status ===\n"
				<< "State: " << to_cstring(status.state) << "\n"
				<< "Volume: " << status.volume * 100.0F << "%\n"
				<< "Loop: " << onOff(status.playMode == PlayMode::Loop) << "\n"
				<< "Shuffle: " << onOff(status.shuffleEnabled) << "\n"
				<< "Crossfade: " << onOff(status.crossFaderEnabled) << "\n"
				<< "Playlist: " << status.playlist.size() << " track(s)\n";

			// The line is left out when the index designates no entry, as npos or after the
			// playlist was emptied.
			if ( status.currentIndex < status.playlist.size() )
			{
				text << "Current track: " << status.currentIndex + 1 << "/" << status.playlist.size() << "\n";
			}

			if ( status.isPlaying )
			{
				text << "Position: " << this->currentPosition() << "s / " << this->currentDuration() << "s\n";
			}

			return CommandResult::info(text.str());
		});

		this->bindCommand("nowPlaying,np", "Show the track currently playing (title, artist, position, playlist index).", CommandHint::ReadOnly, [this] {
			if ( !this->usable() )
			{
				return refusal(UnavailableText);
			}

			const auto status = this->status();

			// Having nothing to show is an ordinary answer to a query, so it is an info here,
			// whereas pause and stop refuse in the same situation.
			if ( !status.isPlaying )
			{
				return CommandResult::info("No track is currently playing.");
			}

			if ( status.currentIndex >= status.playlist.size() )
			{
				return refusal("Playing state is inconsistent (no playlist entry at current index) !");
			}

			if ( status.currentTrack == nullptr )
			{
				return CommandResult::error("Current playlist entry is a null pointer !");
			}

			/* Both accessors answer the resource name and "Unknown" while the track is loading. */
			return CommandResult::info(compose(
				"=== Now Playing ===\n",
				"Title: ", status.currentTrack->title(), "\n",
				"Artist: ", status.currentTrack->artist(), "\n",
				"Position: ", this->currentPosition(), "s / ", this->currentDuration(), "s\n",
				"Index: ", status.currentIndex + 1, "/", status.playlist.size()));
		});

		// No usable() check: the answer comes from stored fields, not from a source. The manifest
		// pointer is null after addToPlaylist() or clearPlaylist(), which is what the second
		// answer stands for.
		this->bindCommand("currentPlaylist,cpl",
			"Show the manifest name currently backing the playlist. Returns 'no manifest' if the playlist was modified ad-hoc via addToPlaylist.",
			CommandHint::ReadOnly, [this] {
				const auto status = this->status();

				if ( status.playlistManifest != nullptr )
				{
					return CommandResult::info(compose("Current playlist: '", status.playlistManifest->name(), "' (", status.playlist.size(), " tracks)."));
				}

				return CommandResult::info(compose("No playlist manifest loaded (ad-hoc or empty playlist). Tracks: ", status.playlist.size(), "."));
			});

		// This too works without usable(), since it reads resource names and touches no source.
		this->bindCommand("listPlaylists,lpl", "List available playlists (store-backed manifests + runtime-created).", CommandHint::ReadOnly, [this] {
			const auto names = this->availablePlaylistNames();

			if ( names.empty() )
			{
				return CommandResult::info("No playlist manifest available.");
			}

			std::ostringstream text;
			text << "=== Available Playlists (" << names.size() << ") ===\n";

			for ( const auto & name : names )
			{
				text << "  " << name << "\n";
			}

			return CommandResult::info(text.str());
		});
	}

	/* loadPlaylist, playlist, playlistClear, playlistAdd, playlistPlay. */
	void
	TrackMixer::bindPlaylistCommands ()
	{
		this->bindCommand("loadPlaylist,lp",
			"Swap the current playlist for a manifest from the MusicPlaylists store. If music was playing, restarts from track 1 of the new playlist.",
			CommandHint::None,
			[this] (const std::string & name) {
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				auto * playlists = m_resourceManager.container< PlaylistResource >();
				std::shared_ptr< PlaylistResource > manifest;

				// The exact name goes first, so a manifest called "Menu" is found even if
				// "MainMenu" comes earlier in the list.
				if ( playlists != nullptr && playlists->isResourceExists(name) )
				{
					manifest = playlists->getResource(name, false);
				}

				// The fallback lowers both sides and takes the first match in the order of the
				// store's names. "menu" would thus pick "MainMenu" if that name is met before
				// another one containing it.
				if ( manifest == nullptr && playlists != nullptr )
				{
					const auto needle = Base::String::toLower(name);

					for ( const auto & candidate : playlists->availableResourceNames() )
					{
						if ( Base::String::toLower(candidate).find(needle) != std::string::npos )
						{
							manifest = playlists->getResource(candidate, false);

							break;
						}
					}
				}

				if ( manifest == nullptr )
				{
					return CommandResult::error("No playlist manifest matches '" + name + "' !");
				}

				// loadPlaylist() resolves the tracks before it replaces anything, so after this
				// error the former playlist is still in place.
				if ( !this->loadPlaylist(manifest) )
				{
					return CommandResult::error("Failed to load playlist '" + manifest->name() + "' (empty or unresolved tracks) !");
				}

				return CommandResult::success(compose("Loaded playlist '", manifest->name(), "' (", manifest->trackNames().size(), " tracks)."));
			},
			Parameter{"name", "Exact playlist manifest name OR case-insensitive substring of one (listPlaylists() lists them)."});

		this->bindCommand("playlist,pl", "Lists the playlist (the current entry is marked).", CommandHint::ReadOnly, [this] {
			if ( !this->usable() )
			{
				return refusal(UnavailableText);
			}

			const auto status = this->status();

			if ( status.playlist.empty() )
			{
				return CommandResult::info("Playlist is empty.");
			}

			std::ostringstream text;
			text << "=== Playlist (" << status.playlist.size() << " track(s)) ===\n";

			for ( size_t index = 0; index < status.playlist.size(); ++index )
			{
				// The entries are dereferenced without a test because addToPlaylist() refuses null
				// tracks and loadPlaylist() skips them. With an index of npos no line gets the
				// marker.
				text << (index == status.currentIndex ? " > " : "   ") << index + 1 << ". " << status.playlist[index]->name() << "\n";
			}

			return CommandResult::info(text.str());
		});

		// Emptying the list leaves the active source alone, so a track being heard goes on.
		// Repeating the command changes nothing more, hence the Idempotent hint.
		this->bindCommand("playlistClear", "Empties the playlist.", CommandHint::Destructive | CommandHint::Idempotent, [this] {
			if ( !this->usable() )
			{
				return refusal(UnavailableText);
			}

			this->clearPlaylist();

			return CommandResult::success("Playlist cleared.");
		});

		// Unlike "play", this takes the exact resource name; no substring is tried.
		this->bindCommand("playlistAdd", "Appends a music to the playlist.", CommandHint::None,
			[this] (const std::string & trackName) {
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				const auto track = this->musicByName(trackName);

				if ( track == nullptr || !this->addToPlaylist(track) )
				{
					return CommandResult::error("Track '" + trackName + "' not found !");
				}

				return CommandResult::success("Added '" + trackName + "' to playlist.");
			},
			Parameter{"track", "The music resource name."});

		this->bindCommand("playlistPlay", "Plays one entry of the playlist.", CommandHint::None,
			[this] (int32_t index) {
				if ( !this->usable() )
				{
					return refusal(UnavailableText);
				}

				const auto count = this->playlistSize();

				// The lower bound is tested on the signed value, before the cast. It also keeps 0
				// from wrapping around in the subtraction below. With 3 entries, 1 to 3 pass and
				// become 0 to 2.
				if ( index < 1 || static_cast< size_t >(index) > count )
				{
					return CommandResult::error(compose("Invalid index. Must be between 1 and ", count, "."));
				}

				if ( !this->playIndex(static_cast< size_t >(index) - 1) )
				{
					return CommandResult::error("Unable to play track !");
				}

				return CommandResult::success(compose("Playing track ", index, "."));
			},
			Parameter{"index", "The 1-based playlist index (playlist() lists them)."});
	}
}
