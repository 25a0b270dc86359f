#include <algorithm>

#include <gtest/gtest.h>

#include "PlatformSpecific/SystemInfo.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkaninfoSummary.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Surface.hpp"

using Ovl::Tests::PlatformHarness;
using Ovl::Vulkan::Instance;

namespace
{
	constexpr auto InstanceTag{"VulkanInstanceService"};

	/* A small window: lavapipe renders and presents on the CPU. The trace capture sees everything the harness says. */
	class GraphicsStartupTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				auto & settings = m_harness.settings();
				settings.set< int >("Core/Video/Window/Width", 160);
				settings.set< int >("Core/Video/Window/Height", 120);
				settings.set< int >("Core/Video/Window/XPosition", 0);
				settings.set< int >("Core/Video/Window/YPosition", 0);
			}

			/* The platform, then the window with its surface. */
			[[nodiscard]]
			bool
			startWindowed ()
			{
				return m_harness.startPlatform() && m_harness.startWindow();
			}

			Ovl::Tests::TraceCapture m_capture;
			PlatformHarness m_harness;
	};
}

/* The engine's start-up on the virtual display: loader environment, platform, instance with the validation layer
 * and its messenger, a window with its surface, the graphics device for that surface and a compute device. */
TEST_F(GraphicsStartupTest, WindowSurfaceGraphicsAndComputeDevicesOnLavapipe)
{
	Ovl::PlatformManager::prepareVulkanLoaderEnvironment(Ovl::PlatformSpecific::SystemInfo::getRealApplicationDir());

	auto & capture = m_capture;
	auto & harness = m_harness;
	ASSERT_TRUE(this->startWindowed());

	auto & instance = harness.instance();
	auto & window = harness.window();

	EXPECT_TRUE(instance.hasDebugMessenger());
	ASSERT_EQ(instance.physicalDevices().size(), 1U);
	ASSERT_NE(window.surface(), nullptr);
	ASSERT_NE(window.surface()->handle(), VK_NULL_HANDLE);

	const auto & lavapipe = instance.physicalDevices().front();
	const auto name = lavapipe->deviceName();

	/* The presentation check scores the surface's formats and present modes on top of the window-less score. */
	const auto ranked = instance.getScoredGraphicsDevices(&window);
	ASSERT_EQ(ranked.size(), 1U);
	EXPECT_EQ(ranked.back().device, lavapipe);

	const auto * surface = window.surface();
	EXPECT_TRUE(surface->presentationSupported());
	ASSERT_FALSE(surface->formats().empty());
	ASSERT_FALSE(surface->presentModes().empty());
	EXPECT_EQ(ranked.back().score,
		1 + surface->formats().size() + surface->presentModes().size() + lavapipe->getExtensions(nullptr).size() + 10 * lavapipe->getTotalQueueCount());
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Success, InstanceTag, "'" + name + "' support presentation!"), 1U);

	auto graphics = instance.getGraphicsDevice(&window);
	ASSERT_NE(graphics, nullptr);
	EXPECT_TRUE(graphics->isCreated());
	EXPECT_EQ(graphics->physicalDevice(), lavapipe);
	EXPECT_EQ(instance.getGraphicsDevice(&window), graphics);
	EXPECT_TRUE(instance.deviceRefusals().empty());

	/* The device presents from its graphics family to the window's surface, through the swap-chain extension. */
	ASSERT_TRUE(graphics->graphicsFamilyIndex().has_value());
	EXPECT_TRUE(lavapipe->getSurfaceSupport(surface->handle(), *graphics->graphicsFamilyIndex()));
	const auto & extensions = graphics->enabledExtensions();
	EXPECT_NE(std::find(extensions.begin(), extensions.end(), VK_KHR_SWAPCHAIN_EXTENSION_NAME), extensions.end());

	/* The instance's format choice is the attachment-format choice of the device. */
	const auto color = Instance::findColorFormat(*graphics, 8, 8, 8, 8);
	EXPECT_NE(color, VK_FORMAT_UNDEFINED);
	EXPECT_EQ(color, Ovl::Vulkan::findColorFormat(*graphics, 8, 8, 8, 8));
	const auto depth = Instance::findDepthStencilFormat(*graphics, 24, 8);
	EXPECT_NE(depth, VK_FORMAT_UNDEFINED);
	EXPECT_EQ(depth, Ovl::Vulkan::findDepthStencilFormat(*graphics, 24, 8));

	auto compute = instance.getComputeDevice();
	ASSERT_NE(compute, nullptr);
	EXPECT_TRUE(compute->isCreated());
	EXPECT_NE(compute, graphics);
	EXPECT_TRUE(compute->computeFamilyIndex().has_value());

	/* Both devices are the one vulkaninfo reports. */
	const auto summary = Ovl::Tests::vulkaninfoSummary();
	ASSERT_FALSE(summary.empty()) << "vulkaninfo --summary did not run";
	EXPECT_EQ(graphics->physicalDevice()->deviceName(), summary.at("deviceName"));
	EXPECT_EQ(compute->physicalDevice()->deviceName(), summary.at("deviceName"));
	EXPECT_EQ(Ovl::Vulkan::versionToString(lavapipe->properties().properties.apiVersion), summary.at("apiVersion"));
	EXPECT_EQ(std::string{lavapipe->vulkan12Properties().driverName}, summary.at("driverName"));

	graphics.reset();
	compute.reset();
	harness.stop();
}

/* A window service that did not start is not a window to present to. */
TEST_F(GraphicsStartupTest, UnstartedWindowRefusesTheGraphicsDevice)
{
	auto & capture = m_capture;
	auto & harness = m_harness;
	ASSERT_TRUE(harness.startPlatform());

	auto & instance = harness.instance();
	auto & window = harness.window();
	ASSERT_FALSE(window.usable());

	const auto & lavapipe = instance.physicalDevices().front();

	EXPECT_EQ(instance.createGraphicsDevice(&window, lavapipe), nullptr);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, InstanceTag, "The window is not usable !"), 1U);
	EXPECT_TRUE(instance.deviceRefusals().empty()) << "an unusable window leaves no refusal record";

	/* Scoring treats it as a window-less run: no presentation check. */
	const auto ranked = instance.getScoredGraphicsDevices(&window);
	ASSERT_EQ(ranked.size(), 1U);
	EXPECT_FALSE(capture.anyContains("support presentation!"));

	harness.stop();
}

/* A started window whose surface is gone: the device is still made, and the missing surface is said. */
TEST_F(GraphicsStartupTest, WindowWithoutItsSurfaceIsReportedAndTheDeviceStillMade)
{
	auto & capture = m_capture;
	auto & harness = m_harness;
	ASSERT_TRUE(this->startWindowed());

	auto & instance = harness.instance();
	auto & window = harness.window();
	window.destroySurface();
	ASSERT_TRUE(window.surface() == nullptr || window.surface()->handle() == VK_NULL_HANDLE);

	auto device = instance.createGraphicsDevice(&window, instance.physicalDevices().front());
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanDeviceRequirements", "The window surface pointer is null!"), 1U);

	device.reset();
	harness.stop();
}
