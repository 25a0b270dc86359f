/*
 * Drives the track mixer through its text commands and compares success flag, severity and message
 * of what comes back. One ordered table of exchanges is played twice, once directly through
 * runCommand() and once over the remote console, and expectAnswer() judges both runs by the same
 * rules. The main fixture starts the audio, hangs the audio manager under a "Core" object and
 * registers that with a console controller, so a full path runs from "Core" down to a command. Two
 * further tests on that fixture cover the MCP client and a refused play. A second fixture runs
 * without audio and attaches the mixer straight under its own "Core", with no controller.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/TrackMixerTesting.hpp"
#include "Base/FastJSON.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/RemoteListener.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RemoteConsoleSession.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;

		// Ends with a dot so that a command line can be appended as it is. "Core." is left out
		// because runCommand() starts from that object; the remote test puts it in front itself.
		constexpr auto MixerPath{"AudioManagerService.TrackMixerService."};

		/* One console line and what it answers: success, the severity of its one output and its text (or only the
		 * beginning of it, where a playback position follows). */
		struct Exchange
		{
			// Relative to the mixer: "status()" is sent as
			// "AudioManagerService.TrackMixerService.status()", so the same entry serves the local
			// and the remote run.
			std::string line;
			bool success;
			// Success alone does not fix the severity. In the session a successful query gives
			// Info and a successful change gives Success, while a failure is a Warning when the
			// state leaves nothing to act on ("Nothing to play !") and an Error when the argument
			// is at fault ("Volume must be between 0 and 100.").
			Severity severity;
			std::string message;
			// Defaults to false, so most entries give four values and are compared whole. With
			// true, whatever follows the message in the answer is ignored, including further
			// lines, as in the "State: Paused" entry.
			bool prefixOnly{false};
		};

		constexpr auto Ok{true};
		constexpr auto Failed{false};

		/* A session over the three tracks of the store, from an empty stopped mixer to a cleared playlist: every command,
		 * its aliases, every refusal and error, the bounds of the values. Each answer is deterministic: looping tracks
		 * never end, the crossfade is switched off before anything plays, and positions are only compared up to them. */
		const std::vector< Exchange > &
		session ()
		{
			// The order of the entries is part of the test, since each one acts on the state the
			// earlier ones left; inserting or moving a line can change the answers after it. For
			// instance "playlistPlay(2)" on three tracks makes the current track 2/3, "next()"
			// then answers 3/3, "prev()" 2/3 and "previous()" 1/3, and the "play()" after them
			// names 1/3. Indexes are counted from 1 here, with the playlist size as the upper
			// bound, which is why an empty playlist answers "between 1 and 0".
			static const std::vector< Exchange > exchanges{
				{"status()", Ok, Severity::Info, "=== Track Mixer Status ===\nState: Stopped\nVolume: 50%\nLoop: OFF\nShuffle: OFF\nCrossfade: ON\nPlaylist: 0 track(s)\n"},
				{"play()", Failed, Severity::Warning, "Nothing to play !"},
				{"pause()", Failed, Severity::Warning, "There is no track playing !"},
				{"stop()", Failed, Severity::Warning, "There is no track playing !"},
				{"next()", Failed, Severity::Warning, "Playlist is empty !"},
				{"prev()", Failed, Severity::Warning, "Playlist is empty !"},
				{"seek()", Failed, Severity::Warning, "No track is currently playing !"},
				{"seek(1)", Failed, Severity::Warning, "No track is currently playing !"},
				{"nowPlaying()", Ok, Severity::Info, "No track is currently playing."},
				{"playlist()", Ok, Severity::Info, "Playlist is empty."},
				{"cpl()", Ok, Severity::Info, "No playlist manifest loaded (ad-hoc or empty playlist). Tracks: 0."},
				{"playlistPlay(1)", Failed, Severity::Error, "Invalid index. Must be between 1 and 0."},
				{"volume(80)", Ok, Severity::Success, "Volume set to 80%"},
				{"vol()", Ok, Severity::Info, "Current volume: 80%"},
				{"volume(100.5)", Failed, Severity::Error, "Volume must be between 0 and 100."},
				{"volume(-1)", Failed, Severity::Error, "Volume must be between 0 and 100."},
				{"volume()", Ok, Severity::Info, "Current volume: 80%"},
				{"volume(loud)", Failed, Severity::Error, "Argument 'volume' expects a float, got 'loud'."},
				{"volume(12.25)", Ok, Severity::Success, "Volume set to 12.25%"},
				{"volume()", Ok, Severity::Info, "Current volume: 12.25%"},
				{"volume(0)", Ok, Severity::Success, "Volume set to 0%"},
				{"volume(100)", Ok, Severity::Success, "Volume set to 100%"},
				{"volume(50)", Ok, Severity::Success, "Volume set to 50%"},
				{"shuffle()", Ok, Severity::Info, "Shuffle mode: OFF"},
				{"shuffle(ON)", Failed, Severity::Error, "Invalid argument. Use 'on' or 'off'."},
				{"shuffle(2)", Failed, Severity::Error, "Invalid argument. Use 'on' or 'off'."},
				{"shuffle(true)", Ok, Severity::Success, "Shuffle mode enabled."},
				{"shuffle()", Ok, Severity::Info, "Shuffle mode: ON"},
				{"shuffle(0)", Ok, Severity::Success, "Shuffle mode disabled."},
				{"loop(off)", Ok, Severity::Success, "Loop mode disabled."},
				{"loop()", Ok, Severity::Info, "Loop mode: OFF"},
				{"loop(1)", Ok, Severity::Success, "Loop mode enabled."},
				{"loop()", Ok, Severity::Info, "Loop mode: ON"},
				{"crossfade()", Ok, Severity::Info, "Crossfade: ON"},
				{"crossfade(yes)", Failed, Severity::Error, "Invalid argument. Use 'on' or 'off'."},
				{"crossfade(false)", Ok, Severity::Success, "Crossfade disabled."},
				{"crossfade()", Ok, Severity::Info, "Crossfade: OFF"},
				{"lpl()", Ok, Severity::Info, "=== Available Playlists (3) ===\n  Ghosts\n  Partly\n  Trio\n"},
				{"playlistAdd(Nope)", Failed, Severity::Error, "Track 'Nope' not found !"},
				{"playlistAdd(One)", Ok, Severity::Success, "Added 'One' to playlist."},
				{"playlistAdd(Two)", Ok, Severity::Success, "Added 'Two' to playlist."},
				{"playlistAdd(Three)", Ok, Severity::Success, "Added 'Three' to playlist."},
				{"pl()", Ok, Severity::Info, "=== Playlist (3 track(s)) ===\n > 1. One\n   2. Two\n   3. Three\n"},
				{"currentPlaylist()", Ok, Severity::Info, "No playlist manifest loaded (ad-hoc or empty playlist). Tracks: 3."},
				{"playlistPlay(0)", Failed, Severity::Error, "Invalid index. Must be between 1 and 3."},
				{"playlistPlay(4)", Failed, Severity::Error, "Invalid index. Must be between 1 and 3."},
				{"play(nothing)", Failed, Severity::Error, "No track matches 'nothing' (exact resource name or substring in current playlist) !"},
				{"playlistPlay(2)", Ok, Severity::Success, "Playing track 2."},
				{"status()", Ok, Severity::Info, "=== Track Mixer Status ===\nState: Playing\nVolume: 50%\nLoop: ON\nShuffle: OFF\nCrossfade: OFF\nPlaylist: 3 track(s)\nCurrent track: 2/3\nPosition: ", true},
				{"np()", Ok, Severity::Info, "=== Now Playing ===\nTitle: Two\nArtist: Unknown\nPosition: ", true},
				{"seek(100)", Failed, Severity::Error, "Position must be between 0 and 0.3 seconds."},
				{"seek(-1)", Failed, Severity::Error, "Position must be between 0 and 0.3 seconds."},
				{"seek(0.1)", Ok, Severity::Success, "Seeked to 0.1s"},
				{"seek()", Ok, Severity::Info, "Current position: ", true},
				{"pause()", Ok, Severity::Success, "Paused."},
				{"status()", Ok, Severity::Info, "=== Track Mixer Status ===\nState: Paused\n", true},
				{"play()", Ok, Severity::Success, "Resumed."},
				{"next()", Ok, Severity::Success, "Playing next track (3/3)"},
				{"prev()", Ok, Severity::Success, "Playing previous track (2/3)"},
				{"previous()", Ok, Severity::Success, "Playing previous track (1/3)"},
				{"play()", Ok, Severity::Success, "Playing track 1/3."},
				{"play(tHr)", Ok, Severity::Success, "Playing 'Three' ..."},
				{"play(Two)", Ok, Severity::Success, "Playing 'Two' ..."},
				{"lp(Nothing)", Failed, Severity::Error, "No playlist manifest matches 'Nothing' !"},
				{"lp(Ghosts)", Failed, Severity::Error, "Failed to load playlist 'Ghosts' (empty or unresolved tracks) !"},
				{"loadPlaylist(Partly)", Ok, Severity::Success, "Loaded playlist 'Partly' (2 tracks)."},
				{"cpl()", Ok, Severity::Info, "Current playlist: 'Partly' (1 tracks)."},
				{"lp(tri)", Ok, Severity::Success, "Loaded playlist 'Trio' (3 tracks)."},
				{"status()", Ok, Severity::Info, "=== Track Mixer Status ===\nState: Playing\nVolume: 50%\nLoop: ON\nShuffle: OFF\nCrossfade: OFF\nPlaylist: 3 track(s)\nCurrent track: 1/3\n", true},
				{"stop()", Ok, Severity::Success, "Stopped."},
				{"playlistClear()", Ok, Severity::Success, "Playlist cleared."},
				{"playlist()", Ok, Severity::Info, "Playlist is empty."},
				{"cpl()", Ok, Severity::Info, "No playlist manifest loaded (ad-hoc or empty playlist). Tracks: 0."},
				{"play(One, Two)", Failed, Severity::Error, "Too many arguments: 2 given, at most 1 accepted."},
				{"playlistPlay(first)", Failed, Severity::Error, "Argument 'index' expects an integer, got 'first'."},
			};

			return exchanges;
		}

		/* The expectation of one exchange against what came back. */
		void
		expectAnswer (const Exchange & exchange, bool success, const std::vector< std::string > & messages, const std::vector< Severity > & severities)
		{
			// Adds the command to each failure reported below; without it, a failure inside a loop
			// over the whole session would not say which exchange it belongs to.
			SCOPED_TRACE(exchange.line);
			EXPECT_EQ(success, exchange.success);
			// Exactly one output is expected, and front() below needs a non-empty vector. A failed
			// ASSERT leaves only this function, so the calling loop goes on with the next
			// exchange.
			ASSERT_EQ(messages.size(), 1U);
			ASSERT_EQ(severities.size(), 1U);
			EXPECT_EQ(severities.front(), exchange.severity);

			if ( exchange.prefixOnly )
			{
				EXPECT_TRUE(messages.front().starts_with(exchange.message)) << messages.front();
			}
			else
			{
				EXPECT_EQ(messages.front(), exchange.message);
			}
		}

		/* The mixer's commands reached through a console controller, the audio service attached under "Core", the tracks
		 * of the store loaded first (so that a track asked for plays at once). */
		class TrackMixerConsoleTest : public TrackMixerTest
		{
			protected:

				void
				SetUp () override
				{
					TrackMixerTest::SetUp();

					// A failed ASSERT in the base SetUp() returns from that function only, so
					// control comes back here. Without this check the audio would be started on a
					// fixture that is only partly set up.
					if ( this->HasFatalFailure() )
					{
						return;
					}

					// Changes the settings before the controller is built and initialized below;
					// the remote and MCP tests then ask that controller for its listener and its
					// server.
					enableLoopbackConsoles(m_environment.settings());

					this->startAudio();

					for ( const auto * name : {"One", "Two", "Three"} )
					{
						static_cast< void >(this->track(name));
					}

					// Builds the chain that gives the commands their path: the manager goes under
					// "Core", and "Core" goes under the controller, which is initialized last. A
					// failure at any link is fatal, because the tests could not reach the mixer
					// through it.
					m_controller = std::make_unique< Console::Controller >(m_environment.services());
					ASSERT_TRUE(m_manager->registerToObject(m_core));
					ASSERT_TRUE(m_core.registerToConsole(*m_controller));
					ASSERT_TRUE(m_controller->initialize());
				}

				void
				TearDown () override
				{
					// GoogleTest calls TearDown() even after a fatal failure in SetUp(), so the
					// controller may never have been created.
					if ( m_controller != nullptr )
					{
						// Comes before the base TearDown(), as the controller was built on the
						// services of the environment that the base fixture provides.
						m_controller->terminate();
					}

					TrackMixerTest::TearDown();
				}

				[[nodiscard]]
				CommandReply
				mixerCommand (const std::string & line)
				{
					return runCommand(m_core, MixerPath + line);
				}

				// Declared before the controller it is registered with: members are destroyed in
				// reverse order, so the controller goes first and this object outlives it.
				TestControllable m_core{"Core"};
				std::unique_ptr< Console::Controller > m_controller;
		};

		/* The session typed at the console. */
		TEST_F(TrackMixerConsoleTest, TheCommandsAnswerTheirTexts)
		{
			// All exchanges run on one mixer within one test, so the state carries over from line
			// to line as the table expects.
			for ( const auto & exchange : session() )
			{
				const auto reply = this->mixerCommand(exchange.line);
				expectAnswer(exchange, reply.success, reply.messages, reply.severities);
			}
		}

		/* The session sent over the remote console by socat (in batches below the listener's limit of pending lines): the
		 * same answers, in the protocol's JSON lines. */
		TEST_F(TrackMixerConsoleTest, TheCommandsAnswerOverTheRemoteConsole)
		{
			OVALIS_REQUIRE_TOOL("socat");
			ASSERT_NE(m_controller->remoteListener(), nullptr);
			const auto & exchanges = session();
			std::vector< std::string > lines;

			for ( const auto & exchange : exchanges )
			{
				// The remote console needs the path from the root, for example
				// "Core.AudioManagerService.TrackMixerService.play()".
				lines.push_back(std::string{"Core."} + MixerPath + exchange.line);
			}

			// The callback polls the controller while the lines are exchanged; nothing else in
			// this test calls poll().
			const auto replies = sendOverSocat(m_controller->remoteListener()->port(), lines, m_environment.scratch().path(), [this] { m_controller->poll(); });
			// Replies carry no command here and are matched to the exchanges by position. A
			// missing or extra one would shift the pairs or run past the end of the table, so the
			// count must agree first.
			ASSERT_EQ(replies.size(), lines.size());

			for ( size_t index = 0; index < replies.size(); ++index )
			{
				expectAnswer(exchanges[index], replies[index].success, replies[index].messages, replies[index].severities);
			}
		}

		/* The commands are MCP tools: the official TypeScript SDK client lists them with their hints and gets their texts. */
		TEST_F(TrackMixerConsoleTest, TheCommandsAreMCPToolsForTheOfficialClient)
		{
			OVALIS_REQUIRE_TOOL("node");
			OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
			ASSERT_NE(m_controller->mcpServer(), nullptr);

			const auto output = m_environment.scratch().path() / "client.txt";
			const pid_t client = startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/mixer.mjs", m_controller->mcpServer()->endpoint()}, output);
			ASSERT_GT(client, 0);

			// The client runs as a separate process for up to 60 seconds, and the controller is
			// polled meanwhile through the callback.
			const int exitStatus = awaitTool(client, std::chrono::seconds{60}, [this] { m_controller->poll(); });
			const auto report = ScratchDirectory::read(output);
			// The three checks complete each other: the exit status, no "FAIL" in the report, and
			// one named success line. The last one keeps an empty or shortened report from passing
			// merely because it holds no failure.
			EXPECT_EQ(exitStatus, 0) << report;
			EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
			EXPECT_NE(report.find("ok tools/call: nowPlaying names the track"), std::string::npos) << report;
		}

		/* A loaded track that the source refuses (audio switched off) is an error, not a "Playing" success. */
		TEST_F(TrackMixerConsoleTest, APlayTheMixerRefusesIsAnError)
		{
			// Switched off only now, after SetUp() has loaded the tracks with the audio on, so the
			// command finds a loaded "One" and the refusal comes from starting it.
			m_manager->enableAudio(false);
			const auto reply = this->mixerCommand("play(One)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, (std::vector< std::string >{"Unable to play 'One' !"}));
			EXPECT_EQ(reply.severities, (std::vector< Severity >{Severity::Error}));
			EXPECT_FALSE(this->mixer().isPlaying());
		}

		// Derives from TrackMixerTest and not from the console fixture, whose SetUp() starts the
		// audio and builds a controller.
		class TrackMixerConsoleDisabledTest : public TrackMixerTest
		{
			protected:

				TrackMixerConsoleDisabledTest () : TrackMixerTest{{"--disable-audio"}} {}
		};

		/* Without audio every command refuses, but the two playlist listings answer from the empty state. */
		TEST_F(TrackMixerConsoleDisabledTest, AnUnavailableMixerRefusesAllButTheListings)
		{
			// Initialization is expected to succeed even with the audio disabled, and the mixer
			// object to exist; it is merely unusable.
			ASSERT_TRUE(m_manager->initialize());
			auto & mixer = *m_manager->trackMixer();
			TestControllable core{"Core"};
			// The mixer is attached directly to this object, without the manager between them, so
			// the paths below begin at "TrackMixerService.".
			ASSERT_TRUE(mixer.registerToObject(core));

			// The list mixes queries such as "volume()" with changes, and names a track and a
			// playlist of the store. The one shared message shows that availability decides the
			// answer, not the argument.
			for ( const auto * line : {"play()", "play(One)", "pause()", "stop()", "volume()", "next()", "prev()", "shuffle()", "loop()", "crossfade()",
				"seek()", "status()", "np()", "lp(Trio)", "playlist()", "playlistClear()", "playlistAdd(One)", "playlistPlay(1)"} )
			{
				const auto reply = runCommand(core, std::string{"TrackMixerService."} + line);
				EXPECT_FALSE(reply.success) << line;
				EXPECT_EQ(reply.messages, (std::vector< std::string >{"The track mixer is unavailable !"})) << line;
				EXPECT_EQ(reply.severities, (std::vector< Severity >{Severity::Warning})) << line;
			}

			const auto current = runCommand(core, "TrackMixerService.cpl()");
			EXPECT_TRUE(current.success);
			EXPECT_EQ(current.messages, (std::vector< std::string >{"No playlist manifest loaded (ad-hoc or empty playlist). Tracks: 0."}));
			const auto listing = runCommand(core, "TrackMixerService.lpl()");
			EXPECT_TRUE(listing.success);
			ASSERT_EQ(listing.messages.size(), 1U);
			// Only the heading is compared, up to the opening parenthesis; the number of playlists
			// and their names are left open.
			EXPECT_TRUE(listing.messages.front().starts_with("=== Available Playlists (")) << listing.messages.front();
		}
	}
}
