#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreTesting.hpp"
#include "Input/Types.hpp"
#include "PlatformSpecific/Desktop/Dialog/Abstract.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LineClient.hpp"
#include "Support/LocalServers.hpp"
#include "Net/Manager.hpp"
#include "Support/Netpbm.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Tessaline/ShaderManager.hpp"

using namespace Ovl;
using namespace Ovl::Tests;
using namespace std::chrono_literals;

namespace
{
	namespace Dialog = PlatformSpecific::Desktop::Dialog;

	using Base::Severity;
	using SteadyClock = std::chrono::steady_clock;

	constexpr int32_t None{0};
	constexpr int32_t Shift{Input::ModKeyShift};
	constexpr int32_t Control{Input::ModKeyControl};

	/* A window-less host in a scratch home; run() gives the body the running engine in its first main-loop cycle. */
	class CoreShortcutsTest : public testing::Test
	{
		protected:

			/* Runs the host, calls the body once from the main loop (stops are refused meanwhile), then ends the run. */
			static
			void
			runOnce (TestHost & host, const std::function< void (TestHost &) > & body)
			{
				bool done = false;
				host.acceptStop = false;

				host.mainLoopCycle = [&done, &body] (TestHost & self) {
					if ( !done )
					{
						done = true;
						body(self);
						self.cancelStopRequest();
					}

					self.acceptStop = true;
					self.stop(0);
				};

				ASSERT_EQ(host.run(), 0);
				ASSERT_TRUE(done);
			}

			/* The messages traced under "Core" from that entry on, with their severity. */
			[[nodiscard]]
			std::vector< std::pair< Severity, std::string > >
			coreTracesFrom (size_t first) const
			{
				std::vector< std::pair< Severity, std::string > > traces;
				const auto entries = m_traces.entries();

				for ( size_t index = first; index < entries.size(); ++index )
				{
					if ( entries[index].tag == Core::TracerTag )
					{
						traces.emplace_back(entries[index].severity, entries[index].message);
					}
				}

				return traces;
			}

			CoreHome m_home;
			TraceCapture m_traces;
	};

	/* Stands in for the dialog program: answers each dialog in turn and records what it was shown. */
	class ScriptedDialogs final
	{
		public:

			/* One answer: the program's exit code and its standard output. */
			using Reply = std::pair< int32_t, std::string >;

			explicit ScriptedDialogs (std::vector< Reply > replies)
				: m_replies{std::move(replies)}
			{
				Dialog::setRunner([this] (const std::vector< std::string > & arguments, std::string & output) {
					shown.push_back(arguments);

					PlatformSpecific::ProcessOutcome outcome;
					outcome.end = PlatformSpecific::ProcessOutcome::End::Exited;

					if ( m_next < m_replies.size() )
					{
						outcome.exitCode = m_replies[m_next].first;
						output = m_replies[m_next].second;
						++m_next;
					}
					else
					{
						/* Unscripted: refused. */
						outcome.exitCode = 1;
					}

					return outcome;
				});
			}

			ScriptedDialogs (const ScriptedDialogs &) = delete;
			ScriptedDialogs & operator= (const ScriptedDialogs &) = delete;

			~ScriptedDialogs () { Dialog::setRunner({}); }

			/* The value of the argument beginning with the prefix in the indexed dialog; empty when none. */
			[[nodiscard]]
			std::string
			argument (size_t dialog, const std::string & prefix) const
			{
				if ( dialog >= shown.size() )
				{
					return {};
				}

				for ( const auto & argument : shown[dialog] )
				{
					if ( argument.starts_with(prefix) )
					{
						return argument.substr(prefix.size());
					}
				}

				return {};
			}

			std::vector< std::vector< std::string > > shown;

		private:

			std::vector< Reply > m_replies;
			size_t m_next{0};
	};
}

/* The key releases as the core answers them: the Shift shortcuts first (the host's hook never sees them), then the
 * hook, then the plain keys unless the host disabled them. */
TEST_F(CoreShortcutsTest, KeyReleasesFollowTheShortcutTableThenTheHookThenThePlainKeys)
{
	struct Case
	{
		const char * name;
		int32_t key;
		int32_t modifiers;
		bool shortcutsDisabled;
		bool hookTakes;
		bool consumed;
		int stops;
		bool hookAsked;
		/* The Core traces the release gives, in order; and the newest notice it shows (empty: none). */
		std::vector< std::pair< Severity, std::string > > traces;
		std::string notice;
	};

	const std::pair< Severity, std::string > escapeStop{Severity::Info, "Stop requested by the Escape key."};

	const Case cases[]{
		{"Escape", Input::KeyEscape, None, false, false, true, 1, true, {escapeStop}, ""},
		{"Shift+Escape", Input::KeyEscape, Shift, false, false, true, 1, false, {escapeStop}, ""},
		{"Escape, shortcuts disabled", Input::KeyEscape, None, true, false, false, 0, true, {}, ""},
		{"Shift+Escape, shortcuts disabled", Input::KeyEscape, Shift, true, false, true, 1, false, {escapeStop}, ""},
		{"Escape taken by the hook", Input::KeyEscape, None, false, true, true, 0, true, {}, ""},
		{"Shift+Escape, the hook would take it", Input::KeyEscape, Shift, false, true, true, 1, false, {escapeStop}, ""},
		{"Space taken by the hook", Input::KeySpace, None, false, true, true, 0, true, {}, ""},
		{"Space, shortcuts disabled", Input::KeySpace, None, true, false, false, 0, true, {}, ""},
		{"Grave accent", Input::KeyGraveAccent, None, false, false, true, 0, true, {}, ""},
		{"Grave accent, shortcuts disabled", Input::KeyGraveAccent, None, true, false, false, 0, true, {}, ""},
		{"A", Input::KeyA, None, false, false, false, 0, true, {}, ""},
		{"Shift+A has no shortcut", Input::KeyA, Shift, false, false, false, 0, true, {}, ""},
		{"Control+F12 without Shift", Input::KeyF12, Control, false, false, false, 0, true, {}, ""},
		{"Shift+F1 without a scene", Input::KeyF1, Shift, false, false, true, 0, false, {{Severity::Info, "No active scene !"}}, ""},
		{"Shift+F2", Input::KeyF2, Shift, false, false, true, 0, false, {{Severity::Info, "The physical camera panel requires OVALIS_ENABLE_IMGUI."}}, ""},
		{"Shift+F2, shortcuts disabled", Input::KeyF2, Shift, true, true, true, 0, false, {{Severity::Info, "The physical camera panel requires OVALIS_ENABLE_IMGUI."}}, ""},
		{"Shift+F4", Input::KeyF4, Shift, false, false, true, 0, false, {{Severity::Info, "Reset window size to default 1280X720"}}, ""},
		{"Shift+F9", Input::KeyF9, Shift, false, false, true, 0, false, {{Severity::Info, "0 resources cleaned !"}}, "Cleaning unused resources ..."},
		{"Shift+C", Input::KeyC, Shift, false, false, true, 0, false, {}, "RenderDoc not available (not injected)."},
		{"Shift+Control+C", Input::KeyC, Shift | Control, false, false, true, 0, false, {}, "RenderDoc not available (not injected)."}};

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	int hookCalls = 0;
	bool hookTakes = false;

	host.keyRelease = [&] (int32_t /*key*/, int32_t /*modifiers*/) {
		++hookCalls;

		return hookTakes;
	};

	runOnce(host, [&] (TestHost & self) {
		/* What start-up left unused goes first, so that Shift+F9 has nothing left to clean. */
		static_cast< void >(self.resourceManager().unloadUnusedResources());

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			self.m_coreShortcutsDisabled = testCase.shortcutsDisabled;
			hookTakes = testCase.hookTakes;
			hookCalls = 0;
			self.notifier().clear();

			const auto stopsBefore = self.stopRequests.load();
			const auto tracesBefore = m_traces.entries().size();

			EXPECT_EQ(self.onKeyRelease(testCase.key, 0, testCase.modifiers), testCase.consumed);
			EXPECT_EQ(self.stopRequests.load() - stopsBefore, testCase.stops);
			EXPECT_EQ(hookCalls > 0, testCase.hookAsked);
			EXPECT_EQ(this->coreTracesFrom(tracesBefore), testCase.traces);

			const auto notices = self.notifier().notices();
			EXPECT_EQ(notices.empty() ? std::string{} : notices.back().first, testCase.notice);

			self.cancelStopRequest();
		}

		self.m_coreShortcutsDisabled = false;
	});

	/* Shift+F4 left the window-less window at the default size. */
	EXPECT_EQ(host.window().state().windowWidth, Window::DefaultWidth);
	EXPECT_EQ(host.window().state().windowHeight, Window::DefaultHeight);
}

/* Pause pressed pauses, pressed again resumes, and its key repeats are the host's; the window's focus resumes a pause
 * made with the key. */
TEST_F(CoreShortcutsTest, PauseKeyTogglesThePauseAndFocusResumesIt)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::vector< std::string > steps;

	const auto step = [&steps] (TestHost & self, const char * what, bool answer) {
		steps.push_back(std::string{what} + ": " + (answer ? "consumed" : "passed") + (self.isPaused() ? ", paused" : ", running"));
	};

	runOnce(host, [&] (TestHost & self) {
		step(self, "press", self.onKeyPress(Input::KeyPause, 0, None, false));
		step(self, "repeat", self.onKeyPress(Input::KeyPause, 0, None, true));
		step(self, "press", self.onKeyPress(Input::KeyPause, 0, None, false));
		step(self, "press", self.onKeyPress(Input::KeyPause, 0, Shift, false));
		step(self, "focus gained", self.onNotification(&self.window(), Window::Focused, {}));
		step(self, "press", self.onKeyPress(Input::KeyPause, 0, None, false));
		step(self, "restored", self.onNotification(&self.window(), Window::Restored, {}));

		/* Focus lost pauses only a host that asks for it. */
		step(self, "focus lost", self.onNotification(&self.window(), Window::Blurred, {}));
		self.m_pauseOnFocusLoss = true;
		step(self, "focus lost, pause on focus loss", self.onNotification(&self.window(), Window::Blurred, {}));
		step(self, "focus gained", self.onNotification(&self.window(), Window::Focused, {}));
		step(self, "iconified", self.onNotification(&self.window(), Window::Iconified, {}));
		step(self, "restored", self.onNotification(&self.window(), Window::Restored, {}));
		self.m_pauseOnFocusLoss = false;
	});

	EXPECT_EQ(steps, (std::vector< std::string >{
		"press: consumed, paused",
		"repeat: passed, paused",
		"press: consumed, running",
		"press: consumed, paused",
		"focus gained: consumed, running",
		"press: consumed, paused",
		"restored: consumed, running",
		"focus lost: consumed, running",
		"focus lost, pause on focus loss: consumed, paused",
		"focus gained: consumed, running",
		"iconified: consumed, paused",
		"restored: consumed, running"}));
	EXPECT_EQ(host.pausedCalls.load(), 5);
	EXPECT_EQ(host.resumedCalls.load(), 5);
}

/* The notifications of the services the core owns, each answered by its row; what no service row takes is the host's. */
TEST_F(CoreShortcutsTest, NotificationsOfTheServicesAreAnsweredByTheirRows)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const TestObservable stranger;

	runOnce(host, [&] (TestHost & self) {
		struct Case
		{
			const char * name;
			const Base::ObservableTrait * observable;
			int32_t code;
			Base::Any payload;
			int stops;
			std::vector< std::pair< Severity, std::string > > traces;
		};

		const Case cases[]{
			{"console exit", &self.consoleController(), Console::Controller::ExitRequested, {}, 1, {{Severity::Info, "Stop requested by the console."}}},
			{"window close", &self.window(), Window::CloseRequested, {}, 1, {{Severity::Info, "Stop requested by the window system (close request)."}}},
			{"window moved", &self.window(), Window::Moved, {}, 0, {}},
			{"network manager", &self.primaryServices().netManager(), 0, {}, 0, {}},
			{"files dropped, wrong payload", &self.inputManager(), Input::Manager::FilesDropped, Base::Any{std::string{"/tmp/a.png"}}, 0,
				{{Severity::Error, "A notification payload is not of the expected type (or is empty): the notification is ignored."}}},
			{"shader failed, wrong payload", &self.renderer().shaderManager(), Tessaline::ShaderManager::ShaderCompilationFailed, Base::Any{42}, 0,
				{{Severity::Error, "A notification payload is not of the expected type (or is empty): the notification is ignored."}}},
			{"shader failed", &self.renderer().shaderManager(), Tessaline::ShaderManager::ShaderCompilationFailed,
				Base::Any{std::pair< std::string, std::string >{"Lit", "0:12: error"}}, 0, {{Severity::Error, "Shader 'Lit' compilation failed!"}}},
			{"scene deleted", &self.sceneManager(), Scenes::Manager::SceneDeleted, {}, 0, {}},
			{"stranger", &stranger, 7, {}, 0, {}}};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			const auto stopsBefore = self.stopRequests.load();
			const auto tracesBefore = m_traces.entries().size();

			EXPECT_TRUE(self.onNotification(testCase.observable, testCase.code, testCase.payload));
			EXPECT_EQ(self.stopRequests.load() - stopsBefore, testCase.stops);
			EXPECT_EQ(this->coreTracesFrom(tracesBefore), testCase.traces);

			self.cancelStopRequest();
		}

		/* The failed shader's report waits for the user as a core message. */
		EXPECT_TRUE(self.hasCoreMessages());
		ASSERT_TRUE(self.displayCoreMessages());
		EXPECT_FALSE(self.hasCoreMessages());

		/* A shader fails on the thread that compiles it, while the main thread reads the messages. */
		std::atomic_bool delivered{false};
		std::thread compiler{[&self, &delivered] {
			static_cast< void >(self.onNotification(&self.renderer().shaderManager(), Tessaline::ShaderManager::ShaderCompilationFailed,
				Base::Any{std::pair< std::string, std::string >{"Sky", "0:3: error"}}));
			delivered = true;
		}};

		while ( !delivered )
		{
			static_cast< void >(self.hasCoreMessages());
		}

		compiler.join();
		EXPECT_TRUE(self.hasCoreMessages());
	});
}

/* Shift+F12 captures the next presented frame into the captures directory: ImageMagick reads it at the window's size,
 * all of it the clear colour of a scene-less frame. */
TEST_F(CoreShortcutsTest, ShiftF12SavesTheNextFrameAsAScreenshot)
{
	OVALIS_REQUIRE_TOOL("convert");

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	bool consumed = false;

	host.acceptStop = false;
	host.mainLoopCycle = [&] (TestHost & self) {
		if ( self.renderedFrames() >= 2 && !self.acceptStop )
		{
			consumed = self.onKeyRelease(Input::KeyF12, 0, Shift);
			self.acceptStop = true;
			self.stop(0);
		}
	};

	ASSERT_EQ(host.run(), 0);
	EXPECT_TRUE(consumed);

	const auto captures = m_home.userDataDirectory() / "captures";
	std::vector< std::filesystem::path > files;

	for ( const auto & entry : std::filesystem::directory_iterator{captures} )
	{
		files.push_back(entry.path());
	}

	ASSERT_EQ(files.size(), 1U);
	EXPECT_EQ(m_traces.count(Severity::Success, "Core", "The screenshot is saved to " + files[0].string()), 1U);

	const ScratchDirectory scratch;
	const auto pixels = scratch / "screenshot.ppm";
	ASSERT_EQ(runTool({"convert", files[0].string(), "-depth", "8", "ppm:" + pixels.string()}), 0);
	const auto image = readNetpbm(pixels);
	ASSERT_TRUE(image.valid());
	EXPECT_EQ(image.width, 160U);
	EXPECT_EQ(image.height, 120U);
	EXPECT_EQ(std::ranges::count_if(image.samples, [] (uint8_t sample) { return sample != 0; }), 0);
}

/* Without a rendering thread no frame is presented: the screenshot fails with the renderer's reason. */
TEST_F(CoreShortcutsTest, AScreenshotWithoutSwapChainTellsTheRenderersReason)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	EXPECT_FALSE(host.screenshot());
	EXPECT_EQ(m_traces.count(Severity::Error, "Core", "Unable to take the screenshot: There is no swap-chain to capture."), 1U);
}

/* The snapshot directory is made when missing and refused when it cannot be written. */
TEST_F(CoreShortcutsTest, DumpFramebufferPreparesAWritableDirectory)
{
	const Argv argv{{"--window-less"}};
	const TestHost host{argv};
	const auto directory = m_home.userDataDirectory() / "framebuffer-snapshots";

	ASSERT_FALSE(std::filesystem::exists(directory));
	EXPECT_TRUE(host.dumpFramebuffer());
	EXPECT_TRUE(std::filesystem::is_directory(directory));
	EXPECT_TRUE(host.dumpFramebuffer());

	if ( ::geteuid() != 0 )
	{
		std::filesystem::permissions(directory, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
		EXPECT_FALSE(host.dumpFramebuffer());
		EXPECT_EQ(m_traces.count(Severity::Error, "Core", "Unable to write into directory '" + directory.string() + "' !"), 1U);
		std::filesystem::permissions(directory, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
	}
}

namespace
{
	/* Polls the console until the client has an answer line (bounded). */
	std::string
	remoteAnswer (Console::Controller & controller, LineClient & client)
	{
		auto line = std::async(std::launch::async, [&client] { return client.readLine(); });

		for ( int cycle = 0; cycle < 5000 && line.wait_for(1ms) != std::future_status::ready; ++cycle )
		{
			controller.poll();
		}

		return line.get().value_or(std::string{});
	}
}

/* Shift+F10 asks where to open the remote console: an address of another machine is refused and the console stays
 * closed; a loopback endpoint opens it for a real client; a second Shift+F10 closes it. The engine waits paused behind
 * the dialogs and runs on afterwards. */
TEST_F(CoreShortcutsTest, ShiftF10OpensTheRemoteConsoleOnLoopbackOnlyAndClosesIt)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	auto & controller = host.consoleController();
	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);
	const auto portText = std::to_string(port);

	ASSERT_TRUE(controller.remoteListenerEndpoint().empty());

	struct Case
	{
		const char * name;
		std::vector< ScriptedDialogs::Reply > replies;
		/* The text of the dialog shown after the prompt; empty when none. */
		std::string answerDialog;
		bool listening;
	};

	const Case cases[]{
		{"cancelled", {{1, ""}}, "", false},
		{"not an endpoint", {{0, "port 80\n"}, {0, ""}}, "'port 80' is not a valid port nor address:port. The console stays closed.", false},
		{"another machine", {{0, "192.0.2.1:" + portText + "\n"}, {0, ""}}, "Unable to listen on 192.0.2.1:" + portText + " (port in use, or address not local). See the log.", false},
		{"loopback", {{0, "127.0.0.1:" + portText + "\n"}, {0, ""}},
			"Listening on 127.0.0.1:" + portText + ".\n\nExample: python3 tools/remote-console.py --host 127.0.0.1 --port " + portText + " \"Core.RendererService.getStatus()\"", true}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const ScriptedDialogs dialogs{testCase.replies};

		EXPECT_TRUE(host.onKeyRelease(Input::KeyF10, 0, Shift));
		EXPECT_FALSE(host.isPaused());

		ASSERT_GE(dialogs.shown.size(), 1U);
		EXPECT_EQ(dialogs.argument(0, "--title="), "Open the remote console");
		EXPECT_EQ(dialogs.argument(0, "--entry-text="), std::to_string(DefaultConsoleRemoteListenerPort));
		EXPECT_TRUE(dialogs.argument(0, "--text=").starts_with("The remote console is closed.\n\nEnter the TCP port to listen on, or an address and a port to accept other machines"));
		EXPECT_EQ(dialogs.argument(1, "--text="), testCase.answerDialog);
		EXPECT_EQ(dialogs.shown.size(), testCase.answerDialog.empty() ? 1U : 2U);
		EXPECT_EQ(controller.remoteListenerEndpoint().empty(), !testCase.listening);
	}

	EXPECT_EQ(m_traces.count(Severity::Error, Console::Controller::ClassId, "The remote console listens on loopback addresses only (127.0.0.0/8 or ::1): '192.0.2.1' is refused."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Success, "Core", "Remote console opened from the keyboard on 127.0.0.1:" + portText + " (this session only)."), 1U);
	EXPECT_EQ(host.pausedCalls.load(), 4);
	EXPECT_EQ(host.resumedCalls.load(), 4);

	/* The client the dialog names drives the core on that port; so does a bare line client. */
	{
		OVALIS_REQUIRE_TOOL("python3");

		const ScratchDirectory scratch;
		const auto printed = scratch / "printed.txt";
		const auto client = startTool({"python3", OVALIS_REMOTE_CONSOLE_CLIENT, "--host", "127.0.0.1", "--port", portText, "Core.togglePhysicalSimulation()", "Core.nothing()"}, printed);
		ASSERT_GT(client, 0);
		EXPECT_EQ(awaitTool(client, 10s, [&controller] { controller.poll(); }), 1);
		EXPECT_EQ(ScratchDirectory::read(printed), "Success: Physical simulation DISABLED (entities move, nothing collides).\nError: Object command 'nothing()' not found !\n");
		EXPECT_FALSE(host.m_collisionsEnabled.load());
	}
	{
		LineClient client{port};
		ASSERT_TRUE(client.isConnected());
		ASSERT_TRUE(client.readLine().has_value());
		ASSERT_TRUE(client.send("Core.remoteConsoleStatus()\n"));
		auto answer = remoteAnswer(controller, client);
		std::erase(answer, '\\');
		EXPECT_TRUE(answer.starts_with(R"({"ok":true,)")) << answer;
		EXPECT_NE(answer.find(R"("running":true)"), std::string::npos) << answer;
		EXPECT_NE(answer.find(R"("endpoint":"127.0.0.1:)" + portText + R"(")"), std::string::npos) << answer;
	}

	/* Open: the question to close it; No keeps it, Yes closes it. */
	for ( const auto & [reply, listening] : {std::pair{1, true}, std::pair{0, false}} )
	{
		const ScriptedDialogs dialogs{{{reply, ""}}};

		EXPECT_TRUE(host.onKeyRelease(Input::KeyF10, 0, Shift));
		ASSERT_EQ(dialogs.shown.size(), 1U);
		EXPECT_EQ(dialogs.argument(0, "--title="), "Remote console");
		EXPECT_EQ(dialogs.argument(0, "--text="), "The remote console is listening on 127.0.0.1:" + portText + ".\n\nClose it ? Connected clients will be disconnected.");
		EXPECT_EQ(controller.remoteListenerEndpoint().empty(), !listening);
	}

	EXPECT_EQ(m_traces.count(Severity::Info, "Core", "Remote console closed from the keyboard (was 127.0.0.1:" + portText + ")."), 1U);
	EXPECT_FALSE(loopbackPortAccepts(port));
	EXPECT_FALSE(host.isPaused());

	/* A pause the user made stays. */
	host.pause();
	{
		const ScriptedDialogs dialogs{{{1, ""}}};
		EXPECT_TRUE(host.onKeyRelease(Input::KeyF10, 0, Shift));
	}
	EXPECT_TRUE(host.isPaused());
}

/* Shift+F1 traces the active scene's content while the engine threads run on it; a scene deleted afterwards leaves
 * "No active scene !". */
TEST_F(CoreShortcutsTest, ShiftF1TracesTheActiveScenesContentInOneTrace)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::string expected;

	runOnce(host, [&] (TestHost & self) {
		auto & scenes = self.sceneManager();
		const auto scene = scenes.newScene("Stats", 100.0F);
		ASSERT_NE(scene, nullptr);
		ASSERT_NE(scene->root()->createChild("Probe"), nullptr);
		ASSERT_TRUE(scenes.enableScene(scene));

		EXPECT_TRUE(self.onKeyRelease(Input::KeyF1, 0, Shift));

		/* What the scene itself tells of its sectors, entities, nodes and lights, in that order, under one heading. */
		scenes.withExclusiveActiveScene([&expected] (Scenes::Scene & active) {
			expected = "Scene 'Stats' content:\nOctree System : \n" + active.getSectorSystemStatistics(true) +
				"Static entities : \n" + active.getStaticEntitySystemStatistics(true) +
				"Node entities : \n" + active.getNodeSystemStatistics(true) +
				"Light set : \n" + Scenes::to_string(active.lightSet());
		});

		ASSERT_TRUE(scenes.deleteScene("Stats"));
		EXPECT_TRUE(self.onKeyRelease(Input::KeyF1, 0, Shift));
	});

	EXPECT_NE(expected.find("Probe"), std::string::npos) << expected;
	EXPECT_EQ(m_traces.count(Severity::Info, "Core", expected), 1U);
	EXPECT_EQ(m_traces.count(Severity::Info, "Core", "No active scene !"), 1U);
}
