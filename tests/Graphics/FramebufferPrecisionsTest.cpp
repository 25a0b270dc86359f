/*
 * Builds framebuffer precisions from the fixture's device and the harness's settings, then checks
 * both the values the object answers and what the settings hold afterwards. The settings are the
 * shared state: a construction reads them and fills in missing keys, so a key must be set before
 * building the object meant to see it. Sample counts also depend on the device's limits, and a
 * depth of zero falls back to the default.
 */
#include <gtest/gtest.h>

#include <array>

#include "Graphics/FramebufferPrecisions.hpp"
#include "Settings.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using Ovl::Graphics::FramebufferPrecisions;

namespace
{
	using FramebufferPrecisionsTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(FramebufferPrecisionsTest, MissingKeysTakeAndWriteTheirDefaults)
{
	auto & settings = m_harness->services().settings();
	const FramebufferPrecisions precisions{*m_device, settings};

	EXPECT_EQ(precisions.redBits(), 8U);
	EXPECT_EQ(precisions.greenBits(), 8U);
	EXPECT_EQ(precisions.blueBits(), 8U);
	EXPECT_EQ(precisions.alphaBits(), 8U);
	EXPECT_EQ(precisions.depthBits(), 32U);
	EXPECT_EQ(precisions.stencilBits(), 0U);
	EXPECT_EQ(precisions.samples(), 1U);

	// The fallback of 0 differs from both defaults, so 32 and 1 can only come from keys the
	// construction stored.
	EXPECT_EQ(settings.get< uint32_t >(Ovl::VideoFramebufferDepthBitsKey, 0U), 32U);
	EXPECT_EQ(settings.get< uint32_t >(Ovl::VideoFramebufferSamplesKey, 0U), 1U);
}

TEST_F(FramebufferPrecisionsTest, SamplesAreTheDeviceAnswerAndTheSettingKeepsTheRequest)
{
	/* lavapipe renders with 1 or 4 samples, colour and depth alike. */
	const auto & limits = m_device->physicalDevice()->properties().properties.limits;
	// The expected counts below hold only where both masks offer exactly 1 and 4, so a different
	// device stops the test here.
	ASSERT_EQ(limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts, VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT);

	struct Case
	{
		uint32_t requested;
		uint32_t kept;
	};

	// A request falls to the highest supported count not above it, with 1 as the floor: 64 gives
	// 4, 3 gives 1 because 4 would exceed it, and 0 gives 1.
	const std::array< Case, 5 > cases{{{8, 4}, {4, 4}, {3, 1}, {64, 4}, {0, 1}}};
	auto & settings = m_harness->services().settings();

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.requested);
		settings.set< uint32_t >(Ovl::VideoFramebufferSamplesKey, testCase.requested);
		settings.set< uint32_t >(Ovl::VideoFramebufferStencilBitsKey, 8);

		const FramebufferPrecisions precisions{*m_device, settings};
		EXPECT_EQ(precisions.samples(), testCase.kept);
		EXPECT_EQ(precisions.stencilBits(), 8U);
		EXPECT_EQ(settings.get< uint32_t >(Ovl::VideoFramebufferSamplesKey, 0U), testCase.requested);
	}
}

/* The frame's render passes reference a depth view: a framebuffer without depth bits is refused when read. */
TEST_F(FramebufferPrecisionsTest, NoDepthBufferIsRefusedWithTheDefaultKept)
{
	auto & settings = m_harness->services().settings();
	settings.set< uint32_t >(Ovl::VideoFramebufferDepthBitsKey, 0);
	settings.set< uint32_t >(Ovl::VideoFramebufferStencilBitsKey, 8);

	// The capture starts before the construction because the settings are read there.
	const Ovl::Tests::TraceCapture capture;
	const FramebufferPrecisions precisions{*m_device, settings};

	EXPECT_EQ(precisions.depthBits(), Ovl::DefaultVideoFramebufferDepthBits);
	EXPECT_EQ(precisions.stencilBits(), 8U);
	EXPECT_TRUE(capture.anyContains("asks for no depth buffer"));

	// 24 is neither the refused 0 nor the 32 a missing key gives, so it shows a usable depth being
	// taken as asked.
	settings.set< uint32_t >(Ovl::VideoFramebufferDepthBitsKey, 24);
	EXPECT_EQ((FramebufferPrecisions{*m_device, settings}.depthBits()), 24U);
}
