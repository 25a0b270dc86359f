#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PlatformManager.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::PlatformManager;
using Ovl::Base::Severity;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::ScopedEnvironment;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;
namespace fs = std::filesystem;

namespace
{
	constexpr auto TracerTag{"PlatformManagerService"};

	std::optional< std::string >
	variable (const char * name)
	{
		const char * value = std::getenv(name);

		return value != nullptr ? std::optional< std::string >{value} : std::nullopt;
	}
}

TEST(PlatformManagerTest, PreparationAddsTheShippedLayerDirectoryOnly)
{
	ScratchDirectory executableDirectory;
	const auto layerDirectory = executableDirectory.path() / "vulkan" / "explicit_layer.d";
	ScopedEnvironment environment;
	environment.unset("VK_LAYER_PATH").set("VK_ADD_LAYER_PATH", "/user/layers");

	/* No directory beside the binary, or no binary directory at all: nothing changes. */
	EXPECT_FALSE(PlatformManager::prepareVulkanLoaderEnvironment(executableDirectory.path()));
	EXPECT_FALSE(PlatformManager::prepareVulkanLoaderEnvironment(fs::path{}));
	EXPECT_EQ(variable("VK_ADD_LAYER_PATH"), "/user/layers");

	fs::create_directories(layerDirectory);

	EXPECT_TRUE(PlatformManager::prepareVulkanLoaderEnvironment(executableDirectory.path()));
	EXPECT_EQ(variable("VK_ADD_LAYER_PATH"), layerDirectory.string() + ":/user/layers");

	/* The user's whole search path wins. */
	environment.set("VK_LAYER_PATH", "/mine");
	EXPECT_FALSE(PlatformManager::prepareVulkanLoaderEnvironment(executableDirectory.path()));
	EXPECT_EQ(variable("VK_ADD_LAYER_PATH"), layerDirectory.string() + ":/user/layers");
}

TEST(PlatformManagerTest, StartAndStopFollowTheWindowingLibrary)
{
	PlatformManager::postEmptyEvent();
	ASSERT_FALSE(PlatformManager::isGLFWReady());

	TraceCapture traces;
	ScopedEnvironment environment;
	environment.unset("VK_ADD_LAYER_PATH");

	{
		PlatformHarness harness{{"--show-video-infos"}};

		ASSERT_TRUE(harness.platform().initialize());
		EXPECT_TRUE(PlatformManager::isGLFWReady());
		EXPECT_TRUE(harness.platform().vulkanLoader().isOpen());
		EXPECT_TRUE(harness.platform().showInformation());
		/* The setting is created with its default even when a switch turns the details on. */
		EXPECT_TRUE(harness.settings().variableExists("Core/Video/ShowInformation"));
		EXPECT_TRUE(PlatformManager::isUsingX11());
		EXPECT_TRUE(PlatformManager::isLinux());
		EXPECT_FALSE(PlatformManager::isUsingWayland());
		EXPECT_FALSE(PlatformManager::isMacOS());
		EXPECT_FALSE(PlatformManager::isWindows());

		EXPECT_TRUE(traces.anyContains("No shipped layer directory in VK_ADD_LAYER_PATH"));
		EXPECT_EQ(traces.count(Severity::Info, TracerTag, std::string{"Vulkan loader restricted to the driver manifest '"} + *variable("VK_DRIVER_FILES") + "'."), 1U);
		EXPECT_EQ(traces.count(Severity::Success, TracerTag, "GLFW version : 3.3.8 initialized !"), 1U);

		PlatformManager::postEmptyEvent();

		EXPECT_TRUE(harness.platform().terminate());
		EXPECT_FALSE(PlatformManager::isGLFWReady());
		EXPECT_FALSE(harness.platform().vulkanLoader().isOpen());
	}

	PlatformManager::postEmptyEvent();
	EXPECT_FALSE(PlatformManager::isGLFWReady());
}

TEST(PlatformManagerTest, ShippedLayerPathIsReportedAndDetailsStayQuiet)
{
	TraceCapture traces;
	ScopedEnvironment environment;
	environment.set("VK_ADD_LAYER_PATH", "/opt/app/vulkan/explicit_layer.d");

	PlatformHarness harness;

	ASSERT_TRUE(harness.platform().initialize());
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "Vulkan layer search path : '/opt/app/vulkan/explicit_layer.d'."), 1U);
	EXPECT_FALSE(traces.anyContains("No shipped layer directory"));
	EXPECT_FALSE(traces.anyContains("GLFW version"));
}

TEST(PlatformManagerTest, WakeUpFromOtherThreadsRacesStartAndStop)
{
	std::atomic_bool running{true};
	std::thread waker{[&running] () {
		while ( running.load() )
		{
			PlatformManager::postEmptyEvent();
		}
	}};

	for ( int round = 0; round < 3; ++round )
	{
		PlatformHarness harness;

		ASSERT_TRUE(harness.platform().initialize());
		harness.platform().terminate();
	}

	running = false;
	waker.join();
}

/* A window-less start leaves the windowing library down, display or not: it starts on first need. The waits and
 * wake-ups work without it, then through it; the stop takes it down, and the next window-less start leaves it down again. */
TEST(PlatformManagerTest, AWindowLessStartStartsTheWindowingLibraryOnFirstNeed)
{
	using namespace std::chrono_literals;
	using Clock = std::chrono::steady_clock;

	ASSERT_TRUE(variable("DISPLAY").has_value()) << "the tests run on a display";

	TraceCapture traces;

	for ( int run = 0; run < 2; ++run )
	{
		SCOPED_TRACE(run);

		PlatformHarness harness{{"--window-less", "--show-video-infos"}};

		ASSERT_TRUE(harness.platform().initialize());
		EXPECT_TRUE(harness.platform().vulkanLoader().isOpen());
		EXPECT_FALSE(PlatformManager::isGLFWReady());
		EXPECT_EQ(traces.count(Severity::Success, TracerTag, "GLFW version : 3.3.8 initialized !"), static_cast< size_t >(run));

		/* Without the library a posted wake-up ends the wait. */
		PlatformManager::postEmptyEvent();
		auto start = Clock::now();
		PlatformManager::waitEvents(5.0);
		EXPECT_LT(Clock::now() - start, 2s);

		ASSERT_TRUE(PlatformManager::requireWindowingLibrary());
		EXPECT_TRUE(PlatformManager::isGLFWReady());
		EXPECT_TRUE(PlatformManager::requireWindowingLibrary());
		EXPECT_EQ(traces.count(Severity::Success, TracerTag, "GLFW version : 3.3.8 initialized !"), static_cast< size_t >(run) + 1);

		/* Through the library: the window system's empty event ends the wait. */
		PlatformManager::postEmptyEvent();
		start = Clock::now();
		PlatformManager::waitEvents(5.0);
		EXPECT_LT(Clock::now() - start, 2s);

		EXPECT_TRUE(harness.platform().terminate());
		EXPECT_FALSE(PlatformManager::isGLFWReady());
		EXPECT_FALSE(PlatformManager::requireWindowingLibrary());
		EXPECT_FALSE(PlatformManager::isGLFWReady());
	}

	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "The windowing library is asked for outside the service's run !"), 2U);
	EXPECT_EQ(traces.countStarting(Severity::Error, "GLFW", ""), 0U);
}

/* Without a display server a window-less start goes on without the windowing library, says so once when it is first
 * asked for, and still waits and wakes: a wake-up posted before the wait, or from another thread during it, ends it;
 * without one a bounded wait ends at its time-out. A start with a window still refuses, naming what is missing. */
TEST(PlatformManagerTest, AWindowLessStartNeedsNoDisplay)
{
	using namespace std::chrono_literals;
	using Clock = std::chrono::steady_clock;

	/* No shipped layer directory either: nothing asked for a layer, so nothing is warned of it. */
	ScopedEnvironment environment;
	environment.unset("DISPLAY").unset("WAYLAND_DISPLAY").unset("VK_ADD_LAYER_PATH");

	{
		TraceCapture traces;
		PlatformHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.platform().initialize());
		EXPECT_FALSE(PlatformManager::isGLFWReady());
		EXPECT_TRUE(harness.platform().vulkanLoader().isOpen());
		EXPECT_FALSE(traces.anyContains("The windowing library cannot start"));

		/* Asked for, it refuses: told once however often it is asked. */
		EXPECT_FALSE(PlatformManager::requireWindowingLibrary());
		EXPECT_FALSE(PlatformManager::requireWindowingLibrary());
		EXPECT_FALSE(PlatformManager::isGLFWReady());
		EXPECT_EQ(traces.count(Severity::Info, TracerTag, "The windowing library cannot start (X11: The DISPLAY environment variable is missing) : this window-less run goes on without it, "
			"with no window-system events (the engine's own wake-ups end the event waits)."), 1U);

		for ( const auto & entry : traces.entries() )
		{
			EXPECT_LT(entry.severity, Severity::Warning) << entry.tag << ": " << entry.message;
		}

		struct Case
		{
			const char * name;
			double timeout;
			bool wakeBefore;
			std::optional< std::chrono::milliseconds > wakeDuring;
			std::chrono::milliseconds atLeast;
			std::chrono::milliseconds below;
		};

		const std::vector< Case > cases{
			{"wake-up posted before a bounded wait", 5.0, true, std::nullopt, 0ms, 1000ms},
			{"wake-up from another thread during a bounded wait", 5.0, false, 50ms, 40ms, 2000ms},
			{"wake-up from another thread during an unbounded wait", 0.0, false, 50ms, 40ms, 2000ms},
			{"no wake-up: the time-out", 0.1, false, std::nullopt, 90ms, 2000ms},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			if ( testCase.wakeBefore )
			{
				PlatformManager::postEmptyEvent();
			}

			/* A late second wake-up bounds an unbounded wait that would miss the first. */
			std::jthread waker;

			if ( testCase.wakeDuring.has_value() )
			{
				waker = std::jthread{[delay = *testCase.wakeDuring] (const std::stop_token & stop) {
					std::this_thread::sleep_for(delay);
					PlatformManager::postEmptyEvent();

					for ( int round = 0; round < 100 && !stop.stop_requested(); ++round )
					{
						std::this_thread::sleep_for(50ms);
					}

					PlatformManager::postEmptyEvent();
				}};
			}

			const auto start = Clock::now();
			PlatformManager::waitEvents(testCase.timeout);
			const auto elapsed = Clock::now() - start;

			EXPECT_GE(elapsed, testCase.atLeast);
			EXPECT_LT(elapsed, testCase.below);

			waker.request_stop();
			waker = {};
			/* What the late wake-up left behind is not for the next case. */
			PlatformManager::waitEvents(0.001);
		}

		EXPECT_TRUE(harness.platform().terminate());
	}

	/* A window needs the display: the start refuses. */
	TraceCapture traces;
	PlatformHarness harness;

	EXPECT_FALSE(harness.platform().initialize());
	EXPECT_FALSE(PlatformManager::isGLFWReady());
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "Unable to check or wake the displays (X server screen saver and DPMS power management) : DISPLAY is not set."), 1U);
	/* The refusal names the missing display and the switch that runs without one. */
	EXPECT_EQ(traces.count(Severity::Fatal, TracerTag, "Unable to initialize GLFW. Aborting ... No display for the window (DISPLAY is not set): run window-less with -W (--window-less) to run without one."), 1U);
	EXPECT_EQ(traces.count(Severity::Error, "GLFW", "X11: The DISPLAY environment variable is missing (errno:65544)"), 1U);
	EXPECT_EQ(harness.platform().missingDisplay(), "DISPLAY is not set");
}
