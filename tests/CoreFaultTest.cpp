#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CoreTesting.hpp"
#include "PlatformSpecific/Process.hpp"
#include "Support/DescriptorShortage.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/SilentDialogProgram.hpp"

using namespace Ovl;
using namespace Ovl::Tests;
using namespace std::chrono_literals;

/*
 * The fatal conditions of a running engine, made by the fault layer of the tests (a Vulkan layer between the engine and
 * lavapipe, enabled in the child's environment only) and seen from outside: the host runs as a child process with its
 * window on the suite's virtual display and the validation layer on, and its exit code, its messages and its time are
 * checked. A child still running after ChildTimeout is killed and the case fails: a fault must never hang the engine.
 */
namespace
{
	constexpr auto FaultLayerName{"VK_LAYER_OVALIS_fault_injection"};

	/* Far above what a fault takes to end a run (a second or a few), far below the suite's time-out. */
	constexpr std::chrono::milliseconds ChildTimeout{60'000};

	/* A run that no fault ends stops by itself with 0, which no case expects: well below the child timeout, and long
	 * enough for a start-up under ThreadSanitizer on a loaded machine (one took 20 s). */
	constexpr auto UnfaultedRunSeconds{"40"};

	/* A moment of a run (its process number written, a step of its start-up) is waited for at most this long: a
	 * start-up under the load of the whole suite took 8 s on a machine that is not the slowest to run it. A run reaches
	 * the guard above only once started, and the stop that follows a moment takes far less than the rest of ChildTimeout. */
	constexpr std::chrono::seconds MomentWait{40};

	/* The orders of the fault layer (see tests/Support/FaultLayer/FaultLayer.cpp). */
	constexpr std::array< const char *, 9 > FaultVariables{
		"OVALIS_FAULT_LOSE_DEVICE_AFTER_SUBMITS",
		"OVALIS_FAULT_LOSS_SEEN_BY",
		"OVALIS_FAULT_FAIL_ALLOCATIONS_AFTER",
		"OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE",
		"OVALIS_FAULT_FAIL_DEVICE_CREATION",
		"OVALIS_FAULT_FAIL_DEVICE_CREATIONS_AFTER",
		"OVALIS_FAULT_FAIL_SWAPCHAIN_CREATION",
		"OVALIS_FAULT_HOLD_QUEUE_FROM",
		"OVALIS_FAULT_HOLD_QUEUE_SECONDS"
	};

	using Variables = std::vector< std::pair< std::string, std::string > >;

	/* What a run sees besides the faults: variables of its own, whether it has a standard input at all, its descriptor limit. */
	struct HostSetup final
	{
		Variables environment;
		bool withoutStandardInput{false};
		std::optional< int > descriptorLimit{};
	};

	struct FaultRun final
	{
		PlatformSpecific::ProcessOutcome outcome;
		std::string output;
		std::chrono::steady_clock::duration duration{};

		[[nodiscard]]
		bool
		says (const std::string & text) const
		{
			return output.find(text) != std::string::npos;
		}

		/* The frames the host presented, from its last line; -1 when the line is missing. */
		[[nodiscard]]
		long
		presentedFrames () const
		{
			static const std::regex Line{R"(Fault host: (\d+) frames presented\.)"};
			std::smatch match;

			return std::regex_search(output, match, Line) ? std::stol(match[1].str()) : -1;
		}
	};

	/* The fault host in a scratch home, on the suite's display, with the fault layer and the validation layer. */
	class CoreFaultTest : public testing::Test
	{
		protected:

			FaultRun
			runHost (const Variables & faults, const std::vector< std::string > & options = {}, const HostSetup & setup = {}) const
			{
				ScopedEnvironment environment;
				environment.set("VK_ADD_LAYER_PATH", OVALIS_FAULT_LAYER_DIR);
				environment.set("VK_INSTANCE_LAYERS", FaultLayerName);

				for ( const auto * variable : FaultVariables )
				{
					environment.unset(variable);
				}

				for ( const auto & [name, value] : faults )
				{
					environment.set(name, value);
				}

				for ( const auto & [name, value] : setup.environment )
				{
					environment.set(name, value);
				}

#if defined(__SANITIZE_ADDRESS__)
				/* The Vulkan loader unloads the layers and the driver of a failed start before the host exits, so
				 * what they keep for their lifetime reaches LeakSanitizer from unknown modules, which no suppression
				 * can name, and its exit code would replace the host's. Address errors still end the child. */
				const auto * sanitizerOptions = std::getenv("ASAN_OPTIONS");
				environment.set("ASAN_OPTIONS", std::string{sanitizerOptions != nullptr ? sanitizerOptions : ""} + ":detect_leaks=0");
#endif

				std::vector< std::string > arguments;

				if ( setup.descriptorLimit.has_value() )
				{
					arguments.insert(arguments.end(), {"prlimit", "--nofile=" + std::to_string(*setup.descriptorLimit)});
				}

				/* The shell only closes descriptor 0 and gives its place to the host. */
				if ( setup.withoutStandardInput )
				{
					arguments.insert(arguments.end(), {"sh", "-c", "exec \"$0\" \"$@\" <&-"});
				}

				arguments.insert(arguments.end(), {OVALIS_FAULT_HOST, "--set-vk-layers=VK_LAYER_KHRONOS_validation", "--stop-after", UnfaultedRunSeconds});
				arguments.insert(arguments.end(), options.begin(), options.end());

				FaultRun run;
				const auto start = std::chrono::steady_clock::now();
				run.outcome = PlatformSpecific::runProcess(arguments, {ChildTimeout, PlatformSpecific::TimeoutAction::Stop}, &run.output);
				run.duration = std::chrono::steady_clock::now() - start;

				return run;
			}

			/* The run ended by itself with this code, the layer injected its fault, and the validation layer stayed silent. */
			static void
			expectEnded (const FaultRun & run, int32_t exitCode, const char * injection)
			{
				ASSERT_NE(run.outcome.end, PlatformSpecific::ProcessOutcome::End::TimedOut) << "The engine hung:\n" << run.output;
				ASSERT_EQ(run.outcome.exitCodeIfExited(), exitCode) << run.output;
				EXPECT_TRUE(run.says(std::string{"[FaultLayer] "} + injection)) << run.output;
				EXPECT_TRUE(run.says("khronos-validation-createinstance-status-message")) << "The validation layer was not on:\n" << run.output;
				EXPECT_FALSE(run.says("[VALIDATION][ERROR]")) << run.output;
				EXPECT_FALSE(run.says("no fault ended the run in time")) << run.output;
			}

			CoreHome m_home;
	};

	/* Where a lost device first shows: the layer answers VK_ERROR_DEVICE_LOST there first, then everywhere. */
	struct DeviceLoss final
	{
		const char * name;
		const char * seenBy;
		const char * injection;
		const char * engineReport;
	};

	/* The case's name in gtest's reports. */
	[[maybe_unused]]
	void
	PrintTo (const DeviceLoss & loss, std::ostream * stream)
	{
		*stream << loss.name;
	}

	class CoreDeviceLossTest : public CoreFaultTest, public testing::WithParamInterface< DeviceLoss >
	{
	};
}

/* The device lost after 40 frames, seen by the submission, the presentation or the frame fence: the run ends with 98 at
 * once, with the device named in the message, whether the window was being resized meanwhile or the host refuses every
 * stop. */
TEST_P(CoreDeviceLossTest, EndsTheRunWithDeviceLostCode)
{
	constexpr long Frames{40};
	/* The grab pass, the tone mapper's targets and the census's images, each cleared or moved by a submission. */
	constexpr long PostProcessingStartSubmits{12};
	const auto & loss = GetParam();

	for ( const auto & [host, options] : std::vector< std::pair< const char *, std::vector< std::string > > >{
		{"plain host", {}},
		{"window resized after 10 frames", {"--resize-after-frames", "10", "480", "360"}},
		{"host refusing every stop", {"--refuse-stops"}}} )
	{
		SCOPED_TRACE(host);

		const auto run = this->runHost({{"OVALIS_FAULT_LOSE_DEVICE_AFTER_SUBMITS", std::to_string(Frames)}, {"OVALIS_FAULT_LOSS_SEEN_BY", loss.seenBy}}, options);

		expectEnded(run, 98, loss.injection);
		EXPECT_TRUE(run.says(loss.engineReport)) << run.output;
		EXPECT_TRUE(run.says("The graphics device is lost or the renderer is no longer usable : the engine stops now (exit code 98).")) << run.output;
		EXPECT_TRUE(run.says("Graphics card not responding: The graphics card stopped responding (llvmpipe")) << run.output;
		EXPECT_TRUE(run.says("): the application must close.")) << run.output;
		/* No dialog for a lost device. */
		EXPECT_FALSE(run.says("The dialog 'Graphics card not responding'")) << run.output;
		/* The frames before the loss were drawn and presented; none after it. The frame that starts the scene's
		 * post-processing makes its targets with one-time submissions, which the layer counts as well. */
		EXPECT_GE(run.presentedFrames(), Frames - 1 - PostProcessingStartSubmits) << run.output;
		EXPECT_LE(run.presentedFrames(), Frames) << run.output;
		EXPECT_LT(run.duration, 20s) << run.output;

		/* The refusing host was asked, and overruled. */
		EXPECT_EQ(run.says("Fault host: stop refused."), options == std::vector< std::string >{"--refuse-stops"}) << run.output;
	}
}

INSTANTIATE_TEST_SUITE_P(SeenBy, CoreDeviceLossTest, testing::Values(
	DeviceLoss{"Submission", "submit", "VK_ERROR_DEVICE_LOST injected into a submission", "DEVICE LOST (Queue::submit)"},
	DeviceLoss{"Presentation", "present", "VK_ERROR_DEVICE_LOST injected into a presentation", "DEVICE LOST (Queue::present)"},
	DeviceLoss{"FrameFence", "wait", "VK_ERROR_DEVICE_LOST injected into a wait", "DEVICE LOST (Fence::wait)"}
), [] (const testing::TestParamInfo< DeviceLoss > & loss) { return std::string{loss.param.name}; });

/* The device memory runs out when the window grows: the swap chain cannot be recreated, the renderer gives up after its
 * 30 attempts (100 ms apart), and the run ends with 95 and the message that tells the user to restart. */
TEST_F(CoreFaultTest, VideoMemoryExhaustedAtSwapChainRecreationEndsWithItsCode)
{
	/* 2 MiB: the start-up's memory blocks shrink under it, a 1024x768 depth buffer (3 MiB) cannot. */
	const auto run = this->runHost({{"OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE", "2097152"}}, {"--resize-after-frames", "10", "1024", "768"});

	expectEnded(run, 95, "VK_ERROR_OUT_OF_DEVICE_MEMORY injected into vkAllocateMemory");
	EXPECT_GE(run.presentedFrames(), 10) << run.output;
	EXPECT_TRUE(run.says("Unable to refresh the swap-chain (attempt 1/30), retrying every 100 ms.")) << run.output;
	EXPECT_TRUE(run.says("Unable to refresh the swap-chain after 30 consecutive attempts: the video memory is exhausted, the renderer gives up, the engine stops.")) << run.output;
	EXPECT_TRUE(run.says("The video memory is exhausted and the swap-chain cannot be recreated : the engine stops now (exit code 95).")) << run.output;
	EXPECT_TRUE(run.says("Not enough graphics memory: The graphics card's memory is full (llvmpipe")) << run.output;
	EXPECT_TRUE(run.says(" MiB): the application must close. Restart it to continue working. If this happens again, close other programs that use the graphics card, or contact support.")) << run.output;
	/* The one fatal condition told in a dialog (answered at once in tests). */
	EXPECT_TRUE(run.says("The dialog 'Not enough graphics memory' answers its default at once")) << run.output;
	EXPECT_LT(run.duration, 30s) << run.output;
}

/* A renderer that cannot start refuses the start-up with 97: without a device the refusal is explained (trace and dialog);
 * with a device whose swap chain or device memory cannot be made there is nothing the user could act on, so only the
 * renderer's own traces tell it. */
TEST_F(CoreFaultTest, FailedRendererStartIsARefusedStartup)
{
	{
		SCOPED_TRACE("device creation refused");

		const auto run = this->runHost({{"OVALIS_FAULT_FAIL_DEVICE_CREATION", "1"}});

		expectEnded(run, 97, "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateDevice");
		EXPECT_TRUE(run.says("RendererService service failed to execute!")) << run.output;
		EXPECT_TRUE(run.says("Startup refused (Graphics hardware not compatible): No graphics device of this computer can run this application.")) << run.output;
		EXPECT_TRUE(run.says("The dialog 'Graphics hardware not compatible' answers its default at once")) << run.output;
		EXPECT_EQ(run.presentedFrames(), 0) << run.output;
	}

	for ( const auto & [variable, value, injection] : std::vector< std::tuple< const char *, const char *, const char * > >{
		{"OVALIS_FAULT_FAIL_SWAPCHAIN_CREATION", "1", "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateSwapchainKHR"},
		{"OVALIS_FAULT_FAIL_ALLOCATIONS_AFTER", "0", "VK_ERROR_OUT_OF_DEVICE_MEMORY injected into vkAllocateMemory after this many allocations (0)"}} )
	{
		SCOPED_TRACE(variable);

		const auto run = this->runHost({{variable, value}});

		expectEnded(run, 97, injection);
		EXPECT_TRUE(run.says("Unable to create the swap-chain!")) << run.output;
		EXPECT_TRUE(run.says("RendererService service failed to execute!")) << run.output;
		EXPECT_FALSE(run.says("Startup refused")) << run.output;
		EXPECT_FALSE(run.says("The dialog")) << run.output;
		EXPECT_EQ(run.presentedFrames(), 0) << run.output;
	}
}

/*
 * The fatal paths that end in a dialog (a refused start-up, the exhausted video memory), in runs where nobody answers
 * it. With the tests' own policy every dialog answers at once; with the engine's own rules (interactive dialogs) and a
 * dialog program that never answers, a window-less run or one without a standard input shows none, a dialog's time
 * limit ends it, and so does a termination signal: the exit code is the fatal path's own every time.
 */
namespace
{
	constexpr auto NoDriver{"VK_DRIVER_FILES"};
	constexpr auto NoDriverFile{"/nonexistent/driver.json"};

	/* A fatal path made for a run: its variables, the host's options and what it ends with. */
	struct FatalPath final
	{
		const char * name;
		Variables variables;
		std::vector< std::string > options;
		int32_t exitCode;
		const char * title;
		const char * engineReport;
	};

	const FatalPath NoDriverPath{"no Vulkan driver", {{NoDriver, NoDriverFile}}, {}, 97, "Graphics driver required",
		"Startup refused (Graphics driver required): This application needs a graphics driver supporting Vulkan 1.2, and none was found on this computer."};

	const FatalPath VideoMemoryPath{"video memory exhausted", {{"OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE", "2097152"}}, {"--resize-after-frames", "10", "1024", "768"}, 95,
		"Not enough graphics memory", "The video memory is exhausted and the swap-chain cannot be recreated : the engine stops now (exit code 95)."};

	/* The host's process number, first line of its steps file, waited for at most MomentWait. */
	std::optional< pid_t >
	hostProcess (const std::filesystem::path & stepsFile)
	{
		std::optional< pid_t > process;

		static_cast< void >(eventually([&] {
			const auto text = ScratchDirectory::read(stepsFile);

			if ( text.find('\n') != std::string::npos )
			{
				process = static_cast< pid_t >(std::stol(text));
			}

			return process.has_value();
		}, MomentWait));

		return process;
	}

	class CoreFatalDialogTest : public CoreFaultTest
	{
		protected:

			/* The path's run with the engine's own dialog rules, the silent dialog program on PATH. */
			FaultRun
			runPath (const FatalPath & path, std::vector< std::string > options, const HostSetup & setup = {}) const
			{
				options.insert(options.begin(), path.options.begin(), path.options.end());
				options.emplace_back("--interactive-dialogs");

				Variables faults;
				HostSetup childSetup = setup;

				for ( const auto & variable : path.variables )
				{
					(variable.first == NoDriver ? childSetup.environment : faults).push_back(variable);
				}

				return this->runHost(faults, options, childSetup);
			}

			static void
			expectEndedWith (const FaultRun & run, const FatalPath & path)
			{
				ASSERT_NE(run.outcome.end, PlatformSpecific::ProcessOutcome::End::TimedOut) << "The engine hung:\n" << run.output;
				EXPECT_EQ(run.outcome.exitCodeIfExited(), path.exitCode) << run.output;
				EXPECT_TRUE(run.says(path.engineReport)) << run.output;
				EXPECT_FALSE(run.says("no fault ended the run in time")) << run.output;
			}

			SilentDialogProgram m_program;
	};
}

/* Nobody could answer: no dialog program is even started, and the code comes within seconds. */
TEST_F(CoreFatalDialogTest, WithNobodyToAnswerNoDialogIsShown)
{
	for ( const auto * path : {&NoDriverPath, &VideoMemoryPath} )
	{
		for ( const auto & [name, options, setup, report] : std::vector< std::tuple< const char *, std::vector< std::string >, HostSetup, const char * > >{
			{"window-less", {"-W"}, {}, "is not shown : the engine runs without a window."},
			{"no standard input", {}, {{}, true}, "is not shown : the application runs without a standard input."}} )
		{
			/* A window-less run has no window to resize: its memory is not exhausted that way. */
			if ( path == &VideoMemoryPath && options == std::vector< std::string >{"-W"} )
			{
				continue;
			}

			SCOPED_TRACE(std::string{path->name} + ", " + name);

			const auto run = this->runPath(*path, options, setup);

			expectEndedWith(run, *path);
			EXPECT_TRUE(run.says(std::string{"The dialog '"} + path->title + "' " + report)) << run.output;
			EXPECT_FALSE(m_program.wasStarted());
			EXPECT_LT(run.duration, 15s) << run.output;
		}
	}
}

/* The tests' own policy: the dialog answers at once, window-less or not, with or without a standard input. */
TEST_F(CoreFatalDialogTest, UnderTheTestPolicyTheDialogAnswersAtOnce)
{
	for ( const auto & [name, options, setup] : std::vector< std::tuple< const char *, std::vector< std::string >, HostSetup > >{
		{"with a window", {}, {}},
		{"window-less", {"-W"}, {}},
		{"no standard input", {}, {{}, true}}} )
	{
		SCOPED_TRACE(name);

		HostSetup childSetup = setup;
		childSetup.environment.emplace_back(NoDriver, NoDriverFile);
		const auto run = this->runHost({}, options, childSetup);

		expectEndedWith(run, NoDriverPath);
		EXPECT_FALSE(m_program.wasStarted());
		EXPECT_LT(run.duration, 15s) << run.output;
	}
}

/* A dialog shown and never answered closes at its time limit (1 s here, 60 s by default), as the dialog program does
 * (a program that hangs past it is stopped: tests/PlatformSpecific/Desktop/Dialog/UnansweredDialogTest.cpp). */
TEST_F(CoreFatalDialogTest, AnUnansweredDialogEndsAtItsTimeLimit)
{
	const SilentDialogProgram unanswered{SilentDialogProgram::TimeLimit::Kept};

	for ( const auto * path : {&NoDriverPath, &VideoMemoryPath} )
	{
		SCOPED_TRACE(path->name);

		unanswered.forgetStart();
		const auto run = this->runPath(*path, {"--fatal-dialog-timeout", "1"});

		expectEndedWith(run, *path);
		EXPECT_TRUE(unanswered.wasStarted()) << run.output;
		EXPECT_NE(unanswered.arguments().find("\n--timeout=1\n"), std::string::npos) << unanswered.arguments();
		EXPECT_NE(unanswered.arguments().find(std::string{"\n--title="} + path->title + "\n"), std::string::npos) << unanswered.arguments();
		EXPECT_LT(run.duration, 15s) << run.output;
	}
}

/* A termination signal ends the wait for a dialog of a minute at once; the fatal path's code stands. */
TEST_F(CoreFatalDialogTest, ATerminationSignalEndsTheDialog)
{
	for ( const auto * path : {&NoDriverPath, &VideoMemoryPath} )
	{
		SCOPED_TRACE(path->name);

		const auto stepsFile = m_home.root() / "steps";
		std::filesystem::remove(stepsFile);
		m_program.forgetStart();
		std::chrono::steady_clock::time_point signalled{};
		bool dialogShown = false;

		std::thread system{[&] {
			const auto host = hostProcess(stepsFile);
			dialogShown = m_program.waitForStart(20s).has_value();

			if ( host.has_value() )
			{
				signalled = std::chrono::steady_clock::now();
				::kill(*host, SIGTERM);
			}
		}};

		const auto run = this->runPath(*path, {"--steps-file", stepsFile.string()});
		const auto ended = std::chrono::steady_clock::now();
		system.join();

		expectEndedWith(run, *path);
		EXPECT_TRUE(dialogShown) << run.output;
		/* The default time limit reached the program. */
		EXPECT_NE(m_program.arguments().find("\n--timeout=60\n"), std::string::npos) << m_program.arguments();
		EXPECT_TRUE(run.says(std::string{"The dialog '"} + path->title + "' is closed unanswered : the system asks the application to quit.")) << run.output;
		EXPECT_LT(ended - signalled, 5s) << run.output;
	}
}

/*
 * A termination signal at several moments of the start-up, each one observed: the MCP server answers (base level), the
 * core level begins, the host's start hook ran. The signal waits for the main loop, which makes it the system's stop:
 * the run ends with 0 and the settings are written, as after a signal in the main loop.
 */
TEST_F(CoreFaultTest, ASignalDuringTheStartUpIsTheNormalStop)
{
	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);
	const auto stepsFile = m_home.root() / "steps";
	const auto settingsFile = m_home.configDirectory() / "settings.json";
	const auto originalSettings = ScratchDirectory::read(settingsFile);
	ASSERT_EQ(originalSettings.find("WrittenAtDate"), std::string::npos);

	const auto stepWritten = [&stepsFile] (const char * step) {
		return [&stepsFile, step] { return ScratchDirectory::read(stepsFile).find(std::string{"\n"} + step + "\n") != std::string::npos; };
	};

	for ( const auto & [moment, reached] : std::vector< std::pair< const char *, std::function< bool () > > >{
		{"the MCP server answers", [port] { return loopbackPortAccepts(port); }},
		{"the core level begins", stepWritten("core level")},
		{"the host started", stepWritten("started")}} )
	{
		SCOPED_TRACE(moment);

		std::filesystem::remove(stepsFile);
		std::ofstream{settingsFile, std::ios::trunc} << originalSettings;
		bool signalled = false;
		std::string signalStep{"no process number in the steps file"};

		std::thread system{[&, reached = reached] {
			const auto start = std::chrono::steady_clock::now();
			const auto host = hostProcess(stepsFile);

			if ( !host.has_value() )
			{
				return;
			}

			const bool inTime = eventually(reached, MomentWait);
			const auto waited = std::chrono::duration_cast< std::chrono::milliseconds >(std::chrono::steady_clock::now() - start);

			if ( !inTime )
			{
				signalStep = "the moment not reached after " + std::to_string(waited.count()) + " ms";

				return;
			}

			signalled = ::kill(*host, SIGTERM) == 0;
			signalStep = std::string{signalled ? "signalled" : "the signal refused"} + " after " + std::to_string(waited.count()) + " ms";
		}};

		const auto run = this->runHost({}, {"--enable-mcp=" + std::to_string(port), "--steps-file", stepsFile.string()});
		system.join();

		SCOPED_TRACE(signalStep + ", the run ended after " + std::to_string(std::chrono::duration_cast< std::chrono::milliseconds >(run.duration).count()) + " ms");
		ASSERT_TRUE(signalled) << run.output;
		ASSERT_NE(run.outcome.end, PlatformSpecific::ProcessOutcome::End::TimedOut) << "The engine hung:\n" << run.output;
		EXPECT_EQ(run.outcome.exitCodeIfExited(), 0) << "Ended by the signal's default action? status " << run.outcome.rawStatus << "\n" << run.output;
		EXPECT_TRUE(run.says("The system asks the application to quit: SIGTERM received.")) << run.output;
		EXPECT_FALSE(run.says("no fault ended the run in time")) << run.output;

		/* Written at exit: the header stamps are there. */
		const auto settingsAfter = ScratchDirectory::read(settingsFile);
		EXPECT_NE(settingsAfter.find("\"WrittenAtDate\""), std::string::npos) << settingsAfter;
	}
}

/*
 * A stop that the device holds ends within its time. The fault layer holds a submission of the running host on the device
 * for ten minutes (as lavapipe runs a frame of a heavy scene: no Vulkan call cancels it), then a termination signal comes.
 * The rendering thread cannot end, so the stop gives up at its time (5 s here, Core::StopTimeout by default): the forced
 * quit's code and a Fatal line naming what it waited for. A host refusing the stop is overruled by the system stop's
 * grace (3 s) within that same time. Validation stays silent.
 */
TEST_F(CoreFaultTest, AStopThatTheDeviceHoldsEndsWithinItsTime)
{
	constexpr std::chrono::seconds StopTimeout{5};
	const auto stepsFile = m_home.root() / "steps";
	const auto holdFile = m_home.root() / "hold";

	for ( const auto & [host, options] : std::vector< std::pair< const char *, std::vector< std::string > > >{
		{"plain host", {}},
		{"host refusing every stop", {"--refuse-stops"}}} )
	{
		SCOPED_TRACE(host);

		std::filesystem::remove(stepsFile);
		std::filesystem::remove(holdFile);
		std::filesystem::remove(holdFile.string() + ".held");
		std::chrono::steady_clock::time_point signalled{};
		std::string signalStep{"no process number in the steps file"};

		std::thread system{[&] {
			const auto process = hostProcess(stepsFile);

			if ( !process.has_value() )
			{
				return;
			}

			if ( !eventually([&stepsFile] { return ScratchDirectory::read(stepsFile).find("\nstarted\n") != std::string::npos; }, MomentWait) )
			{
				signalStep = "the host did not start in time";

				return;
			}

			/* The frames run: the next submission takes the hold, and the layer says so. */
			std::ofstream{holdFile} << "hold\n";

			if ( !eventually([&holdFile] { return std::filesystem::exists(holdFile.string() + ".held"); }, MomentWait) )
			{
				signalStep = "no submission was held in time";

				return;
			}

			signalled = std::chrono::steady_clock::now();
			signalStep = ::kill(*process, SIGTERM) == 0 ? "signalled" : "the signal refused";
		}};

		std::vector< std::string > arguments{"--stop-timeout", std::to_string(StopTimeout.count()), "--steps-file", stepsFile.string()};
		arguments.insert(arguments.end(), options.begin(), options.end());

		HostSetup setup;
#if defined(__SANITIZE_THREAD__)
		/* The forced end leaves the engine threads running, on purpose: ThreadSanitizer's exit would tell them as leaked
		 * and replace the host's code with its own. Races are still reported. */
		const auto * sanitizerOptions = std::getenv("TSAN_OPTIONS");
		setup.environment.emplace_back("TSAN_OPTIONS", std::string{sanitizerOptions != nullptr ? sanitizerOptions : ""} + ":report_thread_leaks=0");
#endif

		const auto run = this->runHost({{"OVALIS_FAULT_HOLD_QUEUE_FROM", holdFile.string()}}, arguments, setup);
		const auto ended = std::chrono::steady_clock::now();
		system.join();

		ASSERT_EQ(signalStep, "signalled") << run.output;
		expectEnded(run, Core::ExitForcedQuit, "A submission holds the queue for this many seconds (600).");
		EXPECT_TRUE(run.says("The system asks the application to quit: SIGTERM received.")) << run.output;
		EXPECT_LT(run.output.find("[FaultLayer] A submission holds the queue"), run.output.find("SIGTERM received")) << "the signal came before the hold:\n" << run.output;
		EXPECT_TRUE(run.says("[Fatal][Core] The stop did not end within 5 s : it gave up waiting for the rendering thread to end")) << run.output;
		EXPECT_TRUE(run.says(". The process ends now with the exit code 99.")) << run.output;
		/* Given up at its time, neither before nor long after; the refusing host was asked, and overruled. */
		EXPECT_GE(ended - signalled, StopTimeout) << run.output;
		EXPECT_LT(ended - signalled, StopTimeout + 10s) << run.output;
		EXPECT_EQ(run.says("Fault host: stop refused."), !options.empty()) << run.output;
	}
}

/*
 * A core level that fails for want of descriptors is no missing driver: the loader finds no driver when it cannot open
 * their manifests. The run says what failed and ends with 1 (97 stays for the refusals the user can act on by a driver
 * or other hardware). First the exact moment (the host leaves no descriptor just before the Vulkan instance), then as it
 * happens: a low limit, and a burst of connections to the MCP server while the Vulkan instance is still to start
 * (there the loader may still find a descriptor, as the server's accepts and closes fall: the run then goes on, and is
 * no refusal either).
 */
namespace
{
	void
	expectDescriptorShortage (const FaultRun & run)
	{
		ASSERT_NE(run.outcome.end, PlatformSpecific::ProcessOutcome::End::TimedOut) << "The engine hung:\n" << run.output;
		EXPECT_EQ(run.outcome.exitCodeIfExited(), 1) << run.output;
		EXPECT_TRUE(run.says("The start-up failed because the process is out of file descriptors (Too many open files): this is no graphics driver or hardware problem.")) << run.output;
		EXPECT_FALSE(run.says("Startup refused")) << run.output;
		EXPECT_FALSE(run.says("no fault ended the run in time")) << run.output;
	}
}

TEST_F(CoreFaultTest, NoDescriptorLeftForTheVulkanLoaderIsNoMissingDriver)
{
	if ( const auto * reason = DescriptorShortage::unsupportedReason(); reason != nullptr )
	{
		GTEST_SKIP() << reason;
	}

	const auto run = this->runHost({}, {"--exhaust-descriptors-before-vulkan"});

	EXPECT_TRUE(run.says("Fault host: exhausting the descriptors.")) << run.output;
	EXPECT_TRUE(run.says("VulkanInstanceService service failed to execute!")) << run.output;
	expectDescriptorShortage(run);
}

TEST_F(CoreFaultTest, ABurstOfConnectionsUnderALowLimitIsNoMissingDriver)
{
	OVALIS_REQUIRE_TOOL("prlimit");

	if ( const auto * reason = DescriptorShortage::unsupportedReason(); reason != nullptr )
	{
		GTEST_SKIP() << reason;
	}

	constexpr int Limit{40};
	constexpr size_t MostHeld{4 * Limit};
	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);
	const auto stepsFile = m_home.root() / "steps";
	const auto holdFile = m_home.root() / "go";
	std::atomic_bool ended{false};
	size_t openInHost = 0;

	const auto connect = [port] {
		const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		/* Bounds the connect too, should the server's backlog be full. */
		const timeval bound{0, 200'000};
		::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);

		if ( connection >= 0 && ::connect(connection, reinterpret_cast< sockaddr * >(&address), sizeof(address)) != 0 )
		{
			::close(connection);

			return -1;
		}

		return connection;
	};

	/* The burst begins while the host waits before its Vulkan instance and goes on until the run ends. The connections
	 * the server took stay open until then: its limit leaves it fewer than it would take, so that each one closed would
	 * not give the loader a descriptor back. Past MostHeld, each newcomer is let go at once, waiting in the backlog or
	 * refused. */
	std::thread burst{[&] {
		std::vector< int > held;
		const auto host = hostProcess(stepsFile);
		const auto cycle = [&] {
			if ( const int connection = connect(); connection >= 0 )
			{
				if ( held.size() < MostHeld )
				{
					held.push_back(connection);
				}
				else
				{
					::close(connection);
				}
			}
		};

		if ( host.has_value() && eventually([&] { return ScratchDirectory::read(stepsFile).find("\nvulkan\n") != std::string::npos; }, 20s) )
		{
			const auto descriptors = std::filesystem::path{"/proc"} / std::to_string(*host) / "fd";

			static_cast< void >(eventually([&] {
				cycle();
				std::error_code error;
				openInHost = static_cast< size_t >(std::distance(std::filesystem::directory_iterator{descriptors, error}, std::filesystem::directory_iterator{}));

				return openInHost + 1 >= static_cast< size_t >(Limit);
			}, 10s));
		}

		std::ofstream{holdFile} << "go";

		static_cast< void >(eventually([&] {
			cycle();

			return ended.load();
		}, 30s));

		for ( const int connection : held )
		{
			::close(connection);
		}
	}};

	HostSetup setup;
	setup.descriptorLimit = Limit;
	const auto run = this->runHost({}, {"--enable-mcp=" + std::to_string(port), "--steps-file", stepsFile.string(), "--hold-before-vulkan", holdFile.string()}, setup);
	ended = true;
	burst.join();

	EXPECT_GE(openInHost + 1, static_cast< size_t >(Limit)) << "The server did not take the host to its limit.";

	/* Whether the loader finds a descriptor depends on when it runs against the server's own accepts and closes at its
	 * limit (a loaded machine runs it late): the start-up then fails naming the descriptors, or goes on and the run
	 * ends as usual. Neither is ever a refusal for a missing driver. */
	if ( run.says("VulkanInstanceService service failed to execute!") )
	{
		expectDescriptorShortage(run);
	}
	else
	{
		ASSERT_NE(run.outcome.end, PlatformSpecific::ProcessOutcome::End::TimedOut) << "The engine hung:\n" << run.output;
		EXPECT_EQ(run.outcome.exitCodeIfExited(), 0) << run.output;
		EXPECT_FALSE(run.says("Startup refused")) << run.output;
		EXPECT_FALSE(run.says("needs a graphics driver")) << run.output;
		EXPECT_FALSE(run.says("this is no graphics driver or hardware problem")) << run.output;
	}
}
