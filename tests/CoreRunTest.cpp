#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "Base/Thread.hpp"
#include "Console/MCP/Server.hpp"
#include "CoreTesting.hpp"
#include "FaultInjection.hpp"
#include "PlatformManager.hpp"
#include "PlatformSpecific/Desktop/Dialog/Abstract.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/RemoteConsoleSession.hpp"
#include "Support/Netpbm.hpp"
#include "Support/SilentDialogProgram.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Vulkan/Device.hpp"

using namespace Ovl;
using namespace Ovl::Tests;
using namespace std::chrono_literals;

namespace
{
	using SteadyClock = std::chrono::steady_clock;

	/* A host run in a scratch home on the virtual display of the suite. */
	class CoreRunTest : public testing::Test
	{
		protected:

			CoreHome m_home;
			TraceCapture m_traces;
	};

	/* Records the core's notifications in order. */
	class NotificationLog final : public Base::ObserverTrait
	{
		public:

			std::vector< int32_t > codes;

		private:

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t notificationCode, const Base::Any & /*data*/) override
			{
				codes.push_back(notificationCode);

				return true;
			}
	};
}

/* The secondary services come up in order, the threads run, and the host's code ends the run. */
TEST_F(CoreRunTest, HostStopCodeEndsTheRun)
{
	const Argv argv{{}};
	TestHost host{argv};
	NotificationLog log;
	log.observe(&host);

	host.mainLoopCycle = [] (TestHost & self) {
		/* Some logic cycles first: the 60 Hz thread is running. */
		if ( self.logicsCycleCount() >= 3 )
		{
			self.stop(42);
		}
	};

	EXPECT_EQ(host.run(), 42);
	log.forget(&host);

	EXPECT_GE(host.logicsCycleCount(), 3U);
	EXPECT_EQ(host.logicsTime(), host.logicsCycleCount() * 1'000'000 / 60);
	EXPECT_EQ(log.codes, (std::vector< int32_t >{Core::Started, Core::Stopping, Core::Stopped, Core::MainLoopEnded}));
	EXPECT_TRUE(host.secondaryServices().empty());

	/* Platform, instance, window, input, renderer (and the system notifications when a session bus answers), each traced up; the rest named as missing. */
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "PlatformManagerService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "VulkanInstanceService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "WindowService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "InputManagerService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "RendererService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "RendererService secondary service terminated gracefully!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "SceneManagerService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "SceneManagerService secondary service terminated gracefully!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "WindowService secondary service terminated gracefully!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "[THREAD] Logics process terminated successfully !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "[THREAD] Rendering process terminated successfully !"), 1U);
}

/* A stop requested a second time repeats no step. */
TEST_F(CoreRunTest, StopIsIdempotent)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	NotificationLog log;
	log.observe(&host);

	host.mainLoopCycle = [] (TestHost & self) {
		self.stop(7);
		self.stop(8);
		self.proceedStop();
	};

	EXPECT_EQ(host.run(), 7);
	log.forget(&host);
	EXPECT_EQ(host.stopRequests.load(), 1);
	EXPECT_EQ(std::count(log.codes.begin(), log.codes.end(), Core::Stopping), 1);
}

/* The console's exit command ends the run with 0: typed locally, and sent over the remote console with socat. */
TEST_F(CoreRunTest, ConsoleExitEndsTheRun)
{
	{
		const Argv argv{{"--window-less"}};
		TestHost host{argv};

		host.mainLoopCycle = [] (TestHost & self) {
			self.consoleController().executeCommand("exit");
		};

		EXPECT_EQ(host.run(), 0);
		EXPECT_EQ(m_traces.count(Base::Severity::Info, "Core", "Stop requested by the console."), 1U);
	}

	OVALIS_REQUIRE_TOOL("socat");

	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);

	const Argv argv{{"--window-less", "--enable-remote-console", std::to_string(port)}};
	TestHost host{argv};
	std::thread client;

	host.started = [&client, port] (TestHost &) {
		client = std::thread{[port] {
			const auto command = "printf 'exit\\n' | socat -t 3 - TCP:127.0.0.1:" + std::to_string(port) + " > /dev/null";

			static_cast< void >(std::system(command.c_str()));
		}};

		return true;
	};

	const auto start = SteadyClock::now();
	EXPECT_EQ(host.run(), 0);
	EXPECT_LT(SteadyClock::now() - start, 10s);

	client.join();
}

/* As a user scripts the console: "printf 'command' | socat" sends a last line without its newline and ends its sending
 * side. That line is answered, then the connection closes (socat ends by itself, long before its -t 10). */
TEST_F(CoreRunTest, ALastRemoteLineWithoutItsNewlineIsAnsweredBeforeTheClose)
{
	OVALIS_REQUIRE_TOOL("socat");

	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);

	const Argv argv{{"--window-less", "--enable-remote-console", std::to_string(port)}};
	TestHost host{argv};
	const auto output = m_home.root().path() / "socat-answers.txt";
	int status = -1;
	SteadyClock::duration took{};
	bool sent = false;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( std::exchange(sent, true) )
		{
			return;
		}

		const auto start = SteadyClock::now();
		const auto client = startTool({"sh", "-c", "printf 'Core.remoteConsoleStatus()' | socat -t 10 - TCP:127.0.0.1:" + std::to_string(port)}, output);
		status = awaitTool(client, 20s, [&self] { self.consoleController().poll(); });
		took = SteadyClock::now() - start;

		self.stop(0);
	};

	ASSERT_EQ(host.run(), 0);
	EXPECT_EQ(status, 0);
	EXPECT_LT(took, 5s) << "the console closes once it has answered";

	std::ifstream answers{output};
	std::string welcome;
	std::string answer;
	ASSERT_TRUE(std::getline(answers, welcome));
	ASSERT_TRUE(std::getline(answers, answer)) << "the last line was not answered";

	const auto root = Base::FastJSON::getRootFromString(answer, 16, false);
	ASSERT_TRUE(root.has_value()) << answer;
	EXPECT_TRUE((*root)["ok"].asBool()) << answer;
	ASSERT_EQ((*root)["outputs"].size(), 1U) << answer;

	const auto reported = Base::FastJSON::getRootFromString((*root)["outputs"][0]["message"].asString(), 16, false);
	ASSERT_TRUE(reported.has_value()) << answer;
	EXPECT_TRUE((*reported)["running"].asBool());
	EXPECT_EQ((*reported)["endpoint"].asString(), "127.0.0.1:" + std::to_string(port));

	std::string extra;
	EXPECT_FALSE(std::getline(answers, extra)) << extra;
}

/* A line typed at the remote console that is a JSON document is a scene definition: the running engine builds and
 * enables it, and a broken one answers why; a command line beside them still runs as a command. */
TEST_F(CoreRunTest, SceneDefinitionsTypedAtTheRemoteConsoleBecomeTheActiveScene)
{
	OVALIS_REQUIRE_TOOL("socat");

	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);

	const Argv argv{{"--window-less", "--enable-remote-console", std::to_string(port)}};
	TestHost host{argv};
	std::vector< CommandReply > replies;
	std::string activeScene{"(none)"};
	bool sent = false;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( sent )
		{
			return;
		}

		sent = true;
		replies = sendOverSocat(port, {
			"{x",
			R"({"Name": "Typed", "Boundary": 40, "Nodes": [{"Name": "Cam", "Position": [0, 1, 5], "LookAt": [0, 0, 0]}]})",
			"Core.remoteConsoleStatus()"
		}, m_home.root().path(), [&self] { self.consoleController().poll(); });

		if ( const auto scene = self.sceneManager().activeScene(); scene != nullptr )
		{
			activeScene = scene->name();
		}

		self.stop(0);
	};

	ASSERT_EQ(host.run(), 0);
	ASSERT_EQ(replies.size(), 3U);
	EXPECT_FALSE(replies[0].success);
	EXPECT_EQ(replies[0].messages, std::vector< std::string >{"Invalid JSON !"});
	EXPECT_TRUE(replies[1].success);
	EXPECT_EQ(replies[1].messages, std::vector< std::string >{"Scene 'Typed' loaded from JSON and enabled."});
	EXPECT_TRUE(replies[2].success);
	EXPECT_EQ(activeScene, "Typed");
}

/* SIGTERM: a host that acknowledges ends at once with 0, one that keeps refusing ends with 0 once 3000 ms passed on the
 * stop clock (driven here, 100 ms per main-loop cycle), not before. */
TEST_F(CoreRunTest, TerminationSignalIsASystemStop)
{
	for ( const bool acknowledges : {true, false} )
	{
		const Argv argv{{}};
		TestHost host{argv};
		host.acceptStop = acknowledges;

		const auto origin = SteadyClock::now();
		SteadyClock::duration driven{};
		bool raised = false;
		SteadyClock::time_point raisedAt{};

		host.stopClock = [&origin, &driven] { return origin + driven; };

		host.mainLoopCycle = [&raised, &raisedAt, &driven] (TestHost & self) {
			if ( !raised )
			{
				raised = true;
				raisedAt = SteadyClock::now();
				std::raise(SIGTERM);

				return;
			}

			driven += 100ms;

			/* A stop clock the core does not read would never end the run: give up well past the deadline. */
			if ( driven > 10s )
			{
				self.acceptStop = true;
				self.stop(0);
			}
		};

		EXPECT_EQ(host.run(), 0) << acknowledges;
		/* A guard against a hang only (the driven bounds below say which clock the core read). Start-up (window,
		 * device) is not counted: on a loaded machine it alone can take seconds. */
		ASSERT_TRUE(raised) << acknowledges;
		EXPECT_LT(SteadyClock::now() - raisedAt, 8s) << acknowledges;

		if ( acknowledges )
		{
			EXPECT_LT(driven, 1s);
		}
		else
		{
			/* The deadline was set when the signal was handled, at most a few cycles after it was raised. */
			EXPECT_GE(driven, 3s);
			EXPECT_LT(driven, 3500ms);
			EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Core", "The application did not acknowledge the system stop within 3000 ms : the stop proceeds."), 1U);
		}
	}

	EXPECT_TRUE(m_traces.anyContains("The system requests the stop (SIGTERM) : the application has 3000 ms to acknowledge it."));
}

/* While paused no logic cycle runs; a termination signal is still honoured and ends the pause. */
TEST_F(CoreRunTest, PauseStopsTheCyclesAndASignalEndsIt)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	uint64_t cyclesAtPause = 0;
	int pausedCycles = 0;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( !self.isPaused() && self.logicsCycleCount() >= 2 && pausedCycles == 0 )
		{
			self.pause();
			self.pause();
			/* The logics thread may be inside a cycle: it is counted when it ends. */
			std::this_thread::sleep_for(40ms);
			cyclesAtPause = self.logicsCycleCount();
		}
		else if ( self.isPaused() && ++pausedCycles == 10 )
		{
			std::raise(SIGTERM);
		}
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_EQ(host.pausedCalls.load(), 1);
	EXPECT_EQ(host.logicsCycleCount(), cyclesAtPause);
	EXPECT_GE(pausedCycles, 10);
}

/* A real MCP client (the official SDK) calls the core's exit tool: it is answered, and the run ends with 0, its settings
 * saved, within a bounded time. */
TEST_F(CoreRunTest, MCPExitEndsTheRun)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":160,"Height":120}}}})");

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto output = m_home.root() / "client.txt";
	pid_t client = -1;
	const auto start = SteadyClock::now();

	host.started = [&client, &output] (TestHost & self) {
		const auto * server = self.consoleController().mcpServer();

		if ( server == nullptr )
		{
			ADD_FAILURE() << "The MCP server did not start.";

			return false;
		}

		client = startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/quit.mjs", server->endpoint()}, output);

		return client > 0;
	};

	/* A client that ended without the exit having stopped the run (the stop is then proceeding already and a second
	 * one changes nothing), or one that never asks, would keep the engine running: end with another code. */
	int exitStatus = -1;

	host.mainLoopCycle = [&start, &client, &exitStatus] (TestHost & self) {
		if ( exitStatus < 0 && toolEnded(client, exitStatus) )
		{
			self.stop(3);
		}

		if ( SteadyClock::now() - start > 30s )
		{
			self.stop(3);
		}
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_LT(SteadyClock::now() - start, 30s);

	if ( exitStatus < 0 )
	{
		exitStatus = awaitTool(client, 10s);
	}

	const auto report = ScratchDirectory::read(output);

	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_NE(report.find("ok tools/call: exit answered before the engine stops"), std::string::npos) << report;
	const auto settings = ScratchDirectory::read(m_home.configDirectory() / "settings.json");
	EXPECT_NE(settings.find("\"MCP\""), std::string::npos) << settings;
}

/* A refused thread start or a start hook that fails ends the run with 1, even when the host refuses every stop. */
TEST_F(CoreRunTest, FailedStartsEndWithOne)
{
	{
		const Argv argv{{"--window-less"}};
		TestHost host{argv};
		host.acceptStop = false;
		host.started = [] (TestHost &) { return false; };

		EXPECT_EQ(host.run(), 1);
		EXPECT_EQ(m_traces.count(Base::Severity::Fatal, "Core", "The application failed to start ! Exiting ..."), 1U);
	}

	/* The run above stored the pipeline cache, whose restore would take the refused thread start: it is cleared. */
	/* The track mixer's event thread and the notifier's timer thread would take the refused start. */
	const Argv argv{{"--window-less", "--clear-renderer-cache", "--disable-audio"}};
	TestHost host{argv};
	host.acceptStop = false;
	bool started = false;
	host.started = [&started] (TestHost &) { started = true; return true; };
	host.m_notifierDisabled = true;

	Base::Thread::failNextStartsForTesting(1);

	EXPECT_EQ(host.run(), 1);
	EXPECT_FALSE(started);
	EXPECT_EQ(m_traces.count(Base::Severity::Fatal, "Core", "The system refused to start the logics or the rendering thread ! Exiting ..."), 1U);
}

/* A host that keeps refusing gets the force-quit dialog once three refusals were made over 10 s of the stop clock
 * (driven here, 3333 ms per refusal): not at the fourth refusal (9999 ms), at the fifth (13332 ms); "Force Quit" ends
 * with 99. */
TEST_F(CoreRunTest, ForceQuitDialog)
{
	namespace Dialog = PlatformSpecific::Desktop::Dialog;

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	host.acceptStop = false;

	const auto origin = SteadyClock::now();
	SteadyClock::duration driven{};
	int dialogs = 0;
	int refusalsAtDialog = 0;
	SteadyClock::duration drivenAtDialog{};

	host.stopClock = [&origin, &driven] { return origin + driven; };

	Dialog::setRunner([&] (const std::vector< std::string > & arguments, std::string & output) {
		++dialogs;
		refusalsAtDialog = host.stopRequests.load();
		drivenAtDialog = driven;
		EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--extra-button=Force Quit"), arguments.end());
		EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--title=Application not responding"), arguments.end());
		output = "Force Quit\n";

		PlatformSpecific::ProcessOutcome outcome;
		outcome.end = PlatformSpecific::ProcessOutcome::End::Exited;
		outcome.exitCode = 1;

		return outcome;
	});

	bool first = true;

	host.mainLoopCycle = [&first, &driven] (TestHost & self) {
		if ( !first )
		{
			driven += 3333ms;
		}

		first = false;

		/* A stop clock the core does not read would keep the dialog away: give up well past the delay. */
		if ( driven > 60s )
		{
			self.acceptStop = true;
		}

		self.stop(5);
	};

	EXPECT_EQ(host.run(), 99);
	Dialog::setRunner({});

	EXPECT_EQ(dialogs, 1);
	EXPECT_EQ(refusalsAtDialog, 5);
	EXPECT_EQ(drivenAtDialog, 13332ms);
	EXPECT_LT(SteadyClock::now() - origin, 10s);
}

/* No Vulkan driver: the start-up is refused with its diagnosis and the run ends with 97. */
TEST_F(CoreRunTest, NoVulkanDriverIsARefusedStartup)
{
	ScopedEnvironment environment;
	environment.set("VK_DRIVER_FILES", (m_home.root() / "no-such-driver.json").string());
	environment.unset("VK_ICD_FILENAMES");

	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	EXPECT_EQ(host.run(), 97);
	EXPECT_EQ(host.refusalCause(), 2);
	EXPECT_TRUE(m_traces.anyContains("Startup refused (Graphics driver required): This application needs a graphics driver supporting Vulkan 1.2, and none was found on this computer."));
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "PlatformManagerService secondary service terminated gracefully!"), 1U);
}

/* The active scene is ticked by the logics thread and reached by the main thread's writers between its cycles; the
 * service stops with the others and takes the scene with it. */
TEST_F(CoreRunTest, TheLogicsThreadTicksTheActiveSceneAndAWriterReachesItBetweenCycles)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::shared_ptr< Scenes::Scene > created;
	uint64_t ticked = 0;
	bool written = false;

	host.mainLoopCycle = [&] (TestHost & self) {
		auto & scenes = self.sceneManager();

		if ( created == nullptr )
		{
			created = scenes.newScene("Running", 100.0F);
			ASSERT_NE(created, nullptr);
			ASSERT_TRUE(scenes.enableScene(created));

			return;
		}

		scenes.withExclusiveActiveScene([&] (Scenes::Scene & scene) {
			ticked = scene.cycle();

			if ( !written )
			{
				written = scene.root()->createChild("Written") != nullptr;
			}
		});

		if ( ticked >= 3 )
		{
			self.stop(0);
		}
	};

	EXPECT_EQ(host.run(), 0);

	EXPECT_GE(ticked, 3U);
	EXPECT_TRUE(written);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "SceneManagerService", "Scene 'Running' loaded !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "SceneManagerService", "The scene 'Running' smart pointer still have 2 uses ! Force a call to Scene::destroy()."), 1U);
	EXPECT_FALSE(host.sceneManager().usable());
	EXPECT_TRUE(host.sceneManager().getSceneNames().empty());
	EXPECT_EQ(host.sceneManager().activeScene(), nullptr);
}

/* A stop requested while the frames wait for the active scene's first publication ends the wait at once: the logics
 * thread, here held in the host's hook before the scene's first cycle publishes, may never publish it. */
TEST_F(CoreRunTest, AStopBeforeTheActiveScenePublishesIsNotHeldByTheFramesWaitingForIt)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::shared_ptr< Scenes::Scene > created;
	std::atomic< bool > logicsHeld{false};
	std::atomic< bool > renderingEndedWhileHeld{false};
	std::optional< SteadyClock::time_point > stopTime;

	/* The cycle that first sees the scene is held before its publication, until the rendering thread has ended. */
	host.processLogics = [&] (TestHost & self, size_t /*cycle*/) {
		if ( logicsHeld.load() || self.sceneManager().activeScene() == nullptr )
		{
			return;
		}

		logicsHeld.store(true);

		const auto deadline = SteadyClock::now() + 10s;

		while ( SteadyClock::now() < deadline )
		{
			if ( m_traces.countStarting(Base::Severity::Success, "Core", "[THREAD] Rendering process terminated successfully !") != 0 )
			{
				renderingEndedWhileHeld.store(true);

				return;
			}

			std::this_thread::sleep_for(1ms);
		}
	};

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( created == nullptr )
		{
			created = self.sceneManager().newScene("Unpublished", 100.0F);
			ASSERT_NE(created, nullptr);
			ASSERT_TRUE(self.sceneManager().enableScene(created));

			return;
		}

		if ( logicsHeld.load() && !stopTime.has_value() )
		{
			/* Time for the rendering thread to reach the wait (a frame is drawn every few milliseconds without a scene). */
			std::this_thread::sleep_for(100ms);

			stopTime = SteadyClock::now();
			self.stop(0);
		}
	};

	EXPECT_EQ(host.run(), 0);

	ASSERT_TRUE(stopTime.has_value());
	EXPECT_TRUE(renderingEndedWhileHeld.load()) << "the rendering thread did not end while the scene had not published";
	/* The wait would have lasted 5 s. */
	EXPECT_LT(SteadyClock::now() - *stopTime, 2s);
	created.reset();
}

/* Exclusive access asked from the logics thread is a contract violation. */
TEST(CoreRunDeathTest, ExclusiveAccessFromTheLogicsThreadAborts)
{
	EXPECT_DEATH({
		CoreHome home;
		const Argv argv{{"--window-less"}};
		TestHost host{argv};
		host.processLogics = [] (TestHost & self, size_t) {
			const Scenes::ExclusiveAccess access{self.sceneManager()};
		};
		static_cast< void >(host.run());
	}, "withExclusiveActiveScene\\(\\), contract violation: an exclusive access from inside the logic cycle on its own thread");
}

/* The event wait of a cycle: the fallback without a scheduled cycle, else the time left, at least 1 ms, capped by a positive fallback. */
TEST_F(CoreRunTest, MainLoopWaitFollowsTheScheduledCycle)
{
	const Argv argv{{"--help"}};
	TestHost host{argv};

	EXPECT_EQ(host.mainLoopWaitTimeout(0.01), 0.01);

	host.scheduleMainLoopCycle(3);
	EXPECT_GT(host.mainLoopWaitTimeout(0.01), 0.0009);
	EXPECT_LE(host.mainLoopWaitTimeout(0.01), 0.003);

	host.scheduleMainLoopCycle(50);
	EXPECT_EQ(host.mainLoopWaitTimeout(0.01), 0.01);
	EXPECT_GT(host.mainLoopWaitTimeout(0.0), 0.04);

	/* A cycle already due waits 1 ms; the cycle body then clears the deadline. */
	host.scheduleMainLoopCycle(-5);
	EXPECT_EQ(host.mainLoopWaitTimeout(0.01), 0.001);
	host.executeMainLoopCycle();
	EXPECT_EQ(host.mainLoopWaitTimeout(0.01), 0.01);
}

/*
 * Killing the display server ends the run with 96. The windowing library keeps the dead connection for the rest of
 * its process (its termination would read replies on it), and the next initialisation in that process would be handed
 * it: the run goes in a child process of its own, so that the tests after this one open their displays as usual.
 */
TEST_F(CoreRunTest, LostDisplayEndsWithDisplayLostCode)
{
	OVALIS_REQUIRE_TOOL("Xvfb");

	/* In the child: 0 when the run ended with 96 within 10 s and told the loss. */
	const auto scenario = [this] {
		/* A display of this test's own, away from the suite's. */
		VirtualDisplay server;

		if ( !server.start() )
		{
			std::fputs("the test's display did not start\n", stderr);
			return 2;
		}

		ScopedEnvironment environment;
		environment.set("DISPLAY", server.display());

		const Argv argv{{}};
		TestHost host{argv};
		bool killed = false;

		host.mainLoopCycle = [&server, &killed] (TestHost & self) {
			if ( !killed && self.logicsCycleCount() >= 2 )
			{
				killed = true;
				server.stop();
			}
		};

		const auto start = SteadyClock::now();
		const int code = host.run();
		const bool quick = SteadyClock::now() - start < 10s;
		const bool told = m_traces.anyContains("Display connection lost: The connection to the display was lost: the application must close.");
		std::fprintf(stderr, "run %d, %s, %s\n", code, quick ? "within 10 s" : "over 10 s", told ? "the loss told" : "the loss not told");
		return code == 96 && quick && told ? 0 : 1;
	};

	EXPECT_EXIT(std::_Exit(scenario()), ::testing::ExitedWithCode(0), "run 96, within 10 s, the loss told");
}

/*
 * While the engine runs, a write on any thread to a connection whose peer is gone (the display's, once its server
 * died, as above) fails with EPIPE where it is made rather than ending the process by the broken pipe signal.
 */
TEST_F(CoreRunTest, AWriteToAConnectionWhosePeerIsGoneFailsWithEPIPEInsteadOfEndingTheProcess)
{
	const Argv argv{{}};
	TestHost host{argv};
	int mainThreadError = 0;
	int otherThreadError = 0;

	host.mainLoopCycle = [&mainThreadError, &otherThreadError] (TestHost & self) {
		const auto writeToAGonePeer = [] {
			int ends[2];

			if ( ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 )
			{
				return -1;
			}

			::close(ends[1]);
			const char byte{'x'};
			errno = 0;
			const auto written = ::write(ends[0], &byte, 1);
			const int error = written < 0 ? errno : 0;
			::close(ends[0]);

			return error;
		};

		mainThreadError = writeToAGonePeer();
		std::thread other{[&otherThreadError, &writeToAGonePeer] { otherThreadError = writeToAGonePeer(); }};
		other.join();
		self.stop(0);
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_EQ(mainThreadError, EPIPE);
	EXPECT_EQ(otherThreadError, EPIPE);
}

/* On a window the rendering thread draws frames through the renderer until the host stops, which ends with 0. */
TEST_F(CoreRunTest, TheRenderingThreadPresentsFramesOnAWindow)
{
	const Argv argv{{"--show-rendering-stats"}};
	TestHost host{argv};

	/* The statistics are printed once a second. */
	host.mainLoopCycle = [this] (TestHost & self) {
		if ( self.renderer().presentedFrames() >= 30 && m_traces.anyContains("][FPS:") )
		{
			self.stop(0);
		}
	};

	const auto start = SteadyClock::now();
	EXPECT_EQ(host.run(), 0);
	EXPECT_LT(SteadyClock::now() - start, 20s);

	EXPECT_GE(host.renderedFrames(), 30U);
	EXPECT_GE(host.renderer().frameCounter(), 30U);
	EXPECT_FALSE(host.renderer().hasGivenUp());
	EXPECT_EQ(std::ranges::count_if(m_traces.entries(), [] (const auto & entry) { return entry.severity == Base::Severity::Error; }), 0);
	EXPECT_TRUE(m_traces.anyContains("Graceful shutdown requested. Waiting for frames in-flight to complete..."));
	EXPECT_TRUE(m_traces.anyContains("Pipelines statistics : "));

	/* The main loop printed the frame statistics. */
	const auto entries = m_traces.entries();
	const auto line = std::ranges::find_if(entries, [] (const auto & entry) { return entry.message.starts_with("[TIME:"); });
	ASSERT_NE(line, entries.end());
	EXPECT_EQ(line->message.find(" s][FPS:"), 11U) << line->message;
	EXPECT_NE(line->message.find(" ms][FPS-AVG: "), std::string::npos) << line->message;
}

/* A window-less run on a display leaves the windowing library down through its start and its cycles; asked for in a
 * cycle, it starts there, the run goes on waiting and waking through it, and the stop takes it down without an error. */
TEST_F(CoreRunTest, AWindowLessRunStartsTheWindowingLibraryOnlyWhenAskedFor)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the tests run on a display";

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::vector< bool > readiness;

	host.mainLoopCycle = [&readiness] (TestHost & self) {
		readiness.push_back(PlatformManager::isGLFWReady());

		if ( readiness.size() == 2 )
		{
			readiness.push_back(PlatformManager::requireWindowingLibrary());
		}
		else if ( readiness.size() > 4 )
		{
			self.stop(0);
		}

		/* The next cycle comes after a wake-up, through the library once it runs. */
		PlatformManager::postEmptyEvent();
	};

	EXPECT_EQ(host.run(), 0);
	ASSERT_GE(readiness.size(), 5U);
	EXPECT_EQ(std::vector< bool >(readiness.begin(), readiness.begin() + 5), (std::vector< bool >{false, false, true, true, true}));
	EXPECT_FALSE(PlatformManager::isGLFWReady());

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_LT(entry.severity, Base::Severity::Error) << entry.tag << ": " << entry.message;
	}
}

/* A window-less run needs no display server at all (DISPLAY unset, as on a server or a CI machine without X): it renders
 * offscreen, captures a frame in the clear colour (the swap chain's default, opaque black) and ends with 0. The
 * windowing library is not even tried; the log says nothing of macOS facilities or of a missing layer directory. */
TEST_F(CoreRunTest, AWindowLessRunNeedsNoDisplayAndCapturesAFrame)
{
	OVALIS_REQUIRE_TOOL("convert");

	ScopedEnvironment environment;
	environment.unset("DISPLAY").unset("WAYLAND_DISPLAY");

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::future< Graphics::FrameCapture::Result > capture;
	const auto start = SteadyClock::now();

	/* The capture is asked from another thread, as the console asks while the rendering thread renders. */
	host.mainLoopCycle = [&capture, start] (TestHost & self) {
		if ( !capture.valid() )
		{
			capture = std::async(std::launch::async, [&self] () {
				return self.renderer().captureFrames(1, false, 10s, 0, {});
			});
		}
		else if ( capture.wait_for(0s) == std::future_status::ready )
		{
			self.stop(0);
		}
		else if ( SteadyClock::now() - start > 20s )
		{
			self.stop(1);
		}
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_LT(SteadyClock::now() - start, 20s);
	ASSERT_TRUE(capture.valid());

	const auto result = capture.get();
	ASSERT_TRUE(result.success) << result.error;
	ASSERT_EQ(result.files.size(), 1U);
	EXPECT_EQ(result.files[0].parent_path(), m_home.userDataDirectory() / "captures");
	EXPECT_GE(host.renderedFrames(), 1U);

	/* The file as ImageMagick reads it: every pixel the clear colour. */
	const ScratchDirectory scratch;
	const auto pixels = scratch / "capture.ppm";
	ASSERT_EQ(runTool({"convert", result.files[0].string(), "-depth", "8", "ppm:" + pixels.string()}), 0);
	const auto image = readNetpbm(pixels);
	ASSERT_TRUE(image.valid());
	EXPECT_EQ(image.depth, 3U);
	EXPECT_EQ(std::ranges::count_if(image.samples, [] (uint8_t sample) { return sample != 0; }), 0);

	/* Nothing asked for the windowing library: it was not tried. Nothing is an error, nothing speaks of another platform. */
	EXPECT_FALSE(m_traces.anyContains("The windowing library cannot start"));

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_LT(entry.severity, Base::Severity::Error) << entry.tag << ": " << entry.message;
		EXPECT_NE(entry.tag, "GLFW") << entry.message;

		if ( entry.severity == Base::Severity::Warning )
		{
			for ( const auto * word : {"macOS", "CoreGraphics", "IOKit", "Contents/Resources", "layer directory", "explicit_layer.d", "display"} )
			{
				EXPECT_EQ(entry.message.find(word), std::string::npos) << entry.tag << ": " << entry.message;
			}
		}
	}
}

/* A swap chain that cannot be recreated makes the renderer give up after 30 attempts: the run ends with 98, or with 95
 * when the device ran out of memory shortly before. */
class CoreRunGiveUpTest : public CoreRunTest, public testing::WithParamInterface< bool >
{
};

TEST_P(CoreRunGiveUpTest, ASwapChainGivenUpEndsTheRunWithItsExitCode)
{
	const bool outOfMemory = GetParam();
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	host.started = [outOfMemory] (TestHost & self) {
		auto & renderer = self.renderer();
		renderer.setSwapChainRecreationOverride([] (bool /*full*/) { return false; });

		if ( outOfMemory )
		{
			renderer.device()->noteOutOfDeviceMemory();
		}

		renderer.setSwapChainDegraded();

		return true;
	};

	const auto start = SteadyClock::now();
	EXPECT_EQ(host.run(), outOfMemory ? 95 : 98);
	EXPECT_LT(SteadyClock::now() - start, 20s);

	EXPECT_EQ(m_traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 20/30), retrying every 100 ms."), 1U);
	EXPECT_TRUE(m_traces.anyContains(outOfMemory ? "the video memory is exhausted, the renderer gives up, the engine stops." : "consecutive attempts: the renderer gives up, the engine stops."));
}

INSTANTIATE_TEST_SUITE_P(Causes, CoreRunGiveUpTest, testing::Bool(), [] (const testing::TestParamInfo< bool > & cause) {
	return cause.param ? std::string{"RecentOutOfMemory"} : std::string{"NoOutOfMemory"};
});

/* A runtime fault armed for the test and injected by the host once frames are presented: the two that act on the
 * renderer run through its own recovery (the swap chain given up for lack of video memory, 95; a failed main
 * submission that the run survives), the two others stop at once with their exit codes. */
struct InjectedFault
{
	const char * label;
	FaultInjection::RuntimeFault fault;
	/* The exit code; 0 when the run survives the fault and the host ends it. */
	int exitCode;
	const char * warning;
};

void
PrintTo (const InjectedFault & fault, std::ostream * out)
{
	*out << fault.label;
}

class CoreRunInjectedFaultTest : public CoreRunTest, public testing::WithParamInterface< InjectedFault >
{
	protected:

		void TearDown () override { FaultInjection::armRuntimeFaultForTesting(FaultInjection::RuntimeFault::None); }
};

TEST_P(CoreRunInjectedFaultTest, TheHostInjectsTheArmedFaultOnce)
{
	const auto & injected = GetParam();
	FaultInjection::armRuntimeFaultForTesting(injected.fault);

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	uint64_t presentedAtInjection = 0;
	int injections = 0;

	host.mainLoopCycle = [&] (TestHost & self) {
		const auto presented = self.renderer().presentedFrames();

		if ( presentedAtInjection == 0 && presented >= 3 )
		{
			presentedAtInjection = presented;
		}

		/* The host asks at every cycle once frames are presented: the core injects once. */
		if ( presentedAtInjection != 0 )
		{
			++injections;
			self.injectRuntimeFailure();
		}

		/* A survived fault: the run goes on presenting. */
		if ( presentedAtInjection != 0 && presented >= presentedAtInjection + 10 )
		{
			self.stop(0);
		}
	};

	const auto start = SteadyClock::now();
	EXPECT_EQ(host.run(), injected.exitCode);
	EXPECT_LT(SteadyClock::now() - start, 20s);

	EXPECT_GT(injections, 0);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Core", injected.warning), 1U);

	switch ( injected.fault )
	{
		case FaultInjection::RuntimeFault::SwapChainOutOfVideoMemory :
			EXPECT_TRUE(host.renderer().hasGivenUp());
			EXPECT_TRUE(host.renderer().isVideoMemoryExhausted());
			EXPECT_EQ(m_traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 20/30), retrying every 100 ms."), 1U);
			EXPECT_TRUE(m_traces.anyContains("the video memory is exhausted, the renderer gives up, the engine stops."));
			break;

		case FaultInjection::RuntimeFault::FrameSubmitFailure :
			/* Exactly one frame was recorded and not presented; the swap chain came back for the next ones. */
			EXPECT_FALSE(host.renderer().hasGivenUp());
			EXPECT_EQ(host.renderer().frameCounter(), host.renderer().presentedFrames() + 1);
			EXPECT_GE(host.renderer().presentedFrames(), presentedAtInjection + 10);
			EXPECT_EQ(std::ranges::count_if(m_traces.entries(), [] (const auto & entry) {
				return entry.severity == Base::Severity::Error && entry.message.find("was made to fail (fault injection) !") != std::string::npos;
			}), 1);
			break;

		default :
			EXPECT_FALSE(host.renderer().hasGivenUp());
			break;
	}
}

INSTANTIATE_TEST_SUITE_P(Faults, CoreRunInjectedFaultTest, testing::Values(
	InjectedFault{"SwapChainOutOfVideoMemory", FaultInjection::RuntimeFault::SwapChainOutOfVideoMemory, 95, "FAULT INJECTION: the swap-chain is degraded; its recreations fail for lack of video memory."},
	InjectedFault{"DeviceLoss", FaultInjection::RuntimeFault::DeviceLoss, 98, "FAULT INJECTION: the engine stops as on a lost graphics device."},
	InjectedFault{"DisplayLoss", FaultInjection::RuntimeFault::DisplayLoss, 96, "FAULT INJECTION: the engine stops as on a lost display connection."},
	InjectedFault{"FrameSubmitFailure", FaultInjection::RuntimeFault::FrameSubmitFailure, 0, "FAULT INJECTION: the main submission of the next frame fails."}
), [] (const testing::TestParamInfo< InjectedFault > & fault) {
	return std::string{fault.param.label};
});

/* The exhausted video memory of a window-less run under the engine's own dialog rules, a dialog program on PATH that
 * would never answer: nobody could answer, no dialog is shown, the run ends with 95 without waiting. */
TEST_F(CoreRunTest, AWindowLessRunShowsNoDialogForTheExhaustedVideoMemory)
{
	namespace Dialog = PlatformSpecific::Desktop::Dialog;

	const SilentDialogProgram program;
	const auto previousPolicy = Dialog::policy();
	Dialog::setPolicy(Dialog::Policy::Interactive);

	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	host.started = [] (TestHost & self) {
		auto & renderer = self.renderer();
		renderer.setSwapChainRecreationOverride([] (bool /*full*/) { return false; });
		renderer.device()->noteOutOfDeviceMemory();
		renderer.setSwapChainDegraded();

		return true;
	};

	const auto start = SteadyClock::now();
	const auto exitCode = host.run();
	Dialog::setPolicy(previousPolicy);

	EXPECT_EQ(exitCode, 95);
	EXPECT_LT(SteadyClock::now() - start, 20s);
	EXPECT_FALSE(program.wasStarted());
	EXPECT_EQ(m_traces.count(Base::Severity::Info, "Core", "The dialog 'Not enough graphics memory' is not shown : the engine runs without a window."), 1U);
}

/* On demand, nothing is drawn until a redraw is asked; a request draws one frame per frame in flight. */
TEST_F(CoreRunTest, OnDemandRenderingDrawsOnlyTheRequestedFrames)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	host.m_renderOnDemand = true;
	/* The notifier's start asks for frames of its own: only the host's request counts here. */
	host.m_notifierDisabled = true;

	uint64_t framesBeforeRequest = 1;
	uint64_t framesInFlight = 0;
	uint64_t requestCycle = 0;
	uint64_t settledCycle = 0;

	host.mainLoopCycle = [&] (TestHost & self) {
		const auto cycle = self.logicsCycleCount();

		if ( requestCycle == 0 && cycle >= 12 )
		{
			framesBeforeRequest = self.renderedFrames();
			framesInFlight = self.renderer().framesInFlight();
			requestCycle = cycle;
			self.requestRedraw();
		}
		else if ( requestCycle != 0 && settledCycle == 0 && self.renderedFrames() >= framesBeforeRequest + self.renderer().framesInFlight() )
		{
			settledCycle = cycle;
		}
		else if ( settledCycle != 0 && cycle >= settledCycle + 12 )
		{
			self.stop(0);
		}
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_EQ(framesBeforeRequest, 0U);
	EXPECT_GT(framesInFlight, 1U);
	EXPECT_EQ(host.renderedFrames(), framesInFlight);
	EXPECT_EQ(host.renderer().presentedFrames(), framesInFlight);
}

/* The core runs the overlay: its own hidden "CoreScreen", the input wiring, and a frame when a host's screen is shown. */
TEST_F(CoreRunTest, TheOverlayRunsWithTheCoreScreenAndAShownScreenAsksForFrames)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	host.m_renderOnDemand = true;
	/* The notifier's start asks for frames of its own: only the core's screen and the host's count here. */
	host.m_notifierDisabled = true;

	uint64_t framesBeforeShow = 1;
	uint64_t framesInFlight = 0;
	uint64_t shownCycle = 0;
	bool coreScreenChecked = false;

	host.mainLoopCycle = [&] (TestHost & self) {
		const auto cycle = self.logicsCycleCount();
		auto & overlay = self.overlayManager();

		if ( shownCycle == 0 && cycle >= 12 )
		{
			const auto coreScreen = overlay.findScreen(Core::CoreScreenName);
			coreScreenChecked = overlay.usable() && overlay.isEnabled() && coreScreen != nullptr && !coreScreen->isVisible() && !coreScreen->isListeningKeyboard() && !coreScreen->isListeningPointer();

			framesBeforeShow = self.renderedFrames();
			framesInFlight = self.renderer().framesInFlight();
			shownCycle = cycle;

			const auto screen = overlay.createScreen("Host", false, false);
			EXPECT_NE(screen->createSurface("Panel", Overlay::Surface::Rectangle{0.0F, 0.0F, 0.5F, 0.5F}, true), nullptr);
			EXPECT_TRUE(overlay.enableScreen("Host"));
		}
		/* The first frame after the show makes the overlay's program, which takes seconds under the sanitizers: the
		 * cycle bound only ends a run that would otherwise never end. */
		else if ( shownCycle != 0 && (self.renderedFrames() >= framesBeforeShow + framesInFlight || cycle >= shownCycle + 1200) )
		{
			self.stop(0);
		}
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_TRUE(coreScreenChecked);
	EXPECT_EQ(framesBeforeShow, 0U);
	EXPECT_GE(host.renderedFrames(), framesInFlight);
	EXPECT_FALSE(host.overlayManager().usable());
}

/* The notifier starts right after the overlay, shows a notice on the window within its 500 ms timer and stops with the other services. */
TEST_F(CoreRunTest, TheNotifierShowsANoticeAndStopsWithTheServices)
{
	const Argv argv{{}};
	TestHost host{argv};

	bool started = false;
	bool shown = false;
	SteadyClock::time_point deadline{};

	host.mainLoopCycle = [&] (TestHost & self) {
		auto & notifier = self.notifier();

		if ( !started )
		{
			const auto & services = self.secondaryServices();
			const auto overlay = std::ranges::find(services, &self.overlayManager());
			started = notifier.usable() && overlay != services.end() && overlay + 1 != services.end() && *(overlay + 1) == &notifier;
			deadline = SteadyClock::now() + 5s;

			notifier.push("Music paused!");

			return;
		}

		const auto surface = notifier.surface();
		shown = surface != nullptr && surface->isVisible();

		if ( shown || SteadyClock::now() > deadline )
		{
			self.stop(0);
		}
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_TRUE(started);
	EXPECT_TRUE(shown);
	EXPECT_FALSE(host.notifier().usable());
	EXPECT_FALSE(host.notifier().isTimerRunning());
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "NotifierService service up!"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "NotifierService secondary service terminated gracefully!"), 1U);
	EXPECT_FALSE(m_traces.anyContains("NotifierService is not built yet"));
}

/* A host that turns the notifier off runs without it. */
TEST_F(CoreRunTest, ADisabledNotifierIsNotStarted)
{
	const Argv argv{{}};
	TestHost host{argv};
	host.m_notifierDisabled = true;

	bool listed = true;

	host.mainLoopCycle = [&listed] (TestHost & self) {
		listed = self.notifier().usable() || std::ranges::find(self.secondaryServices(), &self.notifier()) != self.secondaryServices().end();

		self.stop(0);
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_FALSE(listed);
	EXPECT_FALSE(m_traces.anyContains("NotifierService"));
}

/* A notifier that cannot start (its timer thread refused) is traced, and the engine runs on without it. */
TEST_F(CoreRunTest, ANotifierThatCannotStartLeavesTheEngineRunning)
{
	/* No pipeline cache to restore and no audio (whose track mixer starts an event thread): the notifier's timer is the
	 * first thread the run starts. */
	const Argv argv{{"--window-less", "--clear-renderer-cache", "--disable-audio"}};
	TestHost host{argv};

	bool listed = true;

	host.mainLoopCycle = [&listed] (TestHost & self) {
		listed = self.notifier().usable() || std::ranges::find(self.secondaryServices(), &self.notifier()) != self.secondaryServices().end();

		self.stop(0);
	};

	Base::Thread::failNextStartsForTesting(1);

	EXPECT_EQ(host.run(), 0);
	EXPECT_FALSE(listed);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "NotifierService", "Unable to start the notifier's timer !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Core", "NotifierService service failed to execute!"), 1U);
	EXPECT_EQ(host.overlayManager().findScreen(Notifier::ScreenName), nullptr);
}
