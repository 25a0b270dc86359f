#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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
