/*
 * Checks how the bindless texture table is sized from a device's descriptor limits, and how its
 * manager answers when the table cannot exist. The first two tests pass plain numbers to static
 * functions and need no device. The last two start a window-less renderer and work on the manager
 * it owns, so the first of them branches on what the device underneath offers. Captured traces are
 * part of the evidence, because a refused call gives its reason there beside the returned false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/BindlessTextureManager.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Capacities = BindlessTextureManager::Capacities;

		// The tag on the manager's own messages. The renderer reports under "RendererService", so
		// counting by tag keeps the two apart.
		constexpr auto Tag{"BindlessTextureManagerService"};
	}

	TEST(BindlessTextureTable, TheBudgetChoosesTheProfile)
	{
		struct Case
		{
			uint32_t budget;
			bool accepted;
			Capacities capacities;
			// Debug marks a row where no message at all is expected.
			Base::Severity severity;
		};

		// A refused budget must leave the caller's capacities as they were constructed.
		const Capacities untouched{};
		// The rows sit on both sides of the thresholds. A profile needs the sum of its first five
		// values plus 32; the sixth is the first dynamic slot and is not summed. The minimal
		// profile starts at 59 + 32 = 91 and gives the spare budget to 2D: at 279 that is 279 - 32
		// - 45 = 202. The reduced one starts at 248 + 32 = 280 with 24 2D entries, which stop
		// growing at 4096. The full one needs 4928 + 32 = 4960.
		const std::vector< Case > cases{
			{90, false, untouched, Base::Severity::Error},
			{91, true, {4, 14, 4, 23, 14, 6}, Base::Severity::Warning},
			{279, true, {4, 202, 4, 23, 14, 6}, Base::Severity::Warning},
			{280, true, {32, 24, 32, 128, 32, 16}, Base::Severity::Warning},
			{4959, true, {32, 4096, 32, 128, 32, 16}, Base::Severity::Warning},
			{4960, true, {256, 4096, 256, 256, 64, 16}, Base::Severity::Debug}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.budget);

			// A new capture for each row, so the entry count below belongs to this budget alone.
			Tests::TraceCapture traces;
			Capacities capacities;

			EXPECT_EQ(BindlessTextureManager::applyBudget(testCase.budget, "maxPerStageUpdateAfterBindResources", capacities), testCase.accepted);
			EXPECT_EQ(capacities, testCase.capacities);

			const auto entries = traces.entries();

			if ( testCase.severity == Base::Severity::Debug )
			{
				EXPECT_TRUE(entries.empty());
			}
			else
			{
				// Fatal on purpose: entries[0] must not be read from an empty list.
				ASSERT_EQ(entries.size(), 1U);
				EXPECT_EQ(entries[0].severity, testCase.severity);
				EXPECT_EQ(entries[0].tag, Tag);
			}
		}

		/* The minimal profile holds 59 descriptors and leaves 32 to the other sets. */
		EXPECT_EQ((Capacities{4, 14, 4, 23, 14, 6}.total()), 59U);

		Tests::TraceCapture traces;
		Capacities capacities;

		// The same 91 as in the table under another limit name: the name is only quoted in the
		// message, and the profile is unchanged.
		BindlessTextureManager::applyBudget(91, "maxPerSetDescriptors", capacities);
		EXPECT_EQ(traces.entries().at(0).message,
			"The device descriptor budget (91 descriptors, set by 'maxPerSetDescriptors') cannot host the reduced bindless table. Minimal profile: 1D[4], 2D[14], 3D[4], Cube[23], CubeArray[14], first dynamic slot lowered from 16 to 6. "
			"This is a virtualised or non-conformant device: the engine runs, but a scene of any size will fail to register textures.");

		traces.clear();
		BindlessTextureManager::applyBudget(90, "maxDescriptorSetUpdateAfterBindSamplers", capacities);
		EXPECT_EQ(traces.entries().at(0).message,
			"The device descriptor budget (90 descriptors, set by 'maxDescriptorSetUpdateAfterBindSamplers') cannot host the minimal bindless descriptor table (59 minimum, plus 32 reserved for other sets) !");
	}

	TEST(BindlessTextureTable, TheBudgetIsTheSmallestLimitNamedByTheFirstThatReachesIt)
	{
		// On a tie the first limit in argument order gives its name.
		const auto equal = BindlessTextureManager::computeBudget({500, 500, 500, 500, 500});
		EXPECT_EQ(equal.first, 500U);
		EXPECT_STREQ(equal.second, "maxPerStageDescriptorUpdateAfterBindSamplers");

		// The smallest value comes last, so the search has to go through all five limits.
		const auto later = BindlessTextureManager::computeBudget({900, 800, 700, 700, 600});
		EXPECT_EQ(later.first, 600U);
		EXPECT_STREQ(later.second, "maxPerStageUpdateAfterBindResources");

		// The second limit is the first to reach 300; the equal values after it do not take the
		// name over.
		const auto middle = BindlessTextureManager::computeBudget({900, 300, 300, 400, 300});
		EXPECT_STREQ(middle.second, "maxDescriptorSetUpdateAfterBindSamplers");
	}

	TEST(BindlessTextureTable, ADeviceWithoutDescriptorIndexingStartsWithoutTheTable)
	{
		Tests::TraceCapture traces;
		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		auto & bindless = renderer.bindlessTextureManager();

		// The device decides which half of the test runs: a table that is up, or a renderer that
		// works without one.
		if ( renderer.device()->bindlessAvailable() )
		{
			/* A device with the features: the table is up with a created set. */
			EXPECT_TRUE(bindless.usable());
			ASSERT_NE(bindless.descriptorSet(), nullptr);
			EXPECT_NE(bindless.descriptorSetLayout(), nullptr);
			EXPECT_TRUE(traces.anyContains("Bindless textures manager initialized successfully with: 1D["));

			return;
		}

		EXPECT_TRUE(renderer.usable());
		EXPECT_FALSE(bindless.usable());
		EXPECT_EQ(bindless.descriptorSet(), nullptr);
		EXPECT_EQ(bindless.descriptorSetLayout(), nullptr);
		EXPECT_EQ(traces.count(Base::Severity::Info, "RendererService",
			"BindlessTextureManagerService unavailable: the device lacks the descriptor-indexing features. The bindless texture table and what only it feeds are off."), 1U);

		/* Writes are refused with a message, never written to a set that does not exist. */
		const Tests::TextureDouble texture{nullptr, nullptr, nullptr};
		traces.clear();

		// This slot is in range, so the call passes the index check and stops at the missing set.
		EXPECT_FALSE(bindless.updateTexture2D(BindlessTextureManager::BRDFLUTSlot, texture));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Descriptor set is not created !"), 1U);

		// 4096 is one past the last 2D index. The message names the index, which shows that it is
		// checked before the set.
		EXPECT_FALSE(bindless.updateTexture2D(4096, texture));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Invalid 2D texture index: 4096"), 1U);

		EXPECT_FALSE(bindless.updateTextureCubeArray(64, texture));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Invalid cube array texture index: 64"), 1U);

		// The total is 2 and not 4: the two index refusals above did not report the missing set as
		// well.
		EXPECT_FALSE(bindless.updateTexture2DFromDescriptorInfo(BindlessTextureManager::GrabPassDepthSlot, VkDescriptorImageInfo{}));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Descriptor set is not created !"), 2U);

		/* Started by hand on this device, the manager refuses instead of building a layout the device cannot take. */
		bindless.setDevice(renderer.device());
		EXPECT_FALSE(bindless.initialize());
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "The device does not enable the descriptor-indexing features of the bindless table !"), 1U);

		// A manager that never received setDevice() is stopped earlier, with its own message.
		BindlessTextureManager orphan{renderer};
		EXPECT_FALSE(orphan.initialize());
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "No device set for the bindless textures manager !"), 1U);
	}

	TEST(BindlessTextureTable, ASceneSyncWithoutTheTableWritesNothingAndAFrameBeyondTheGroupsIsRefused)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		auto & manager = harness.renderer().bindlessTextureManager();
		Scenes::BindlessTextureSet set;
		set.registerTexture2D(std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr));

		// Capturing starts after the renderer's start and the registration, so their messages
		// cannot spoil the check for an empty trace.
		Tests::TraceCapture traces;

		/* Without descriptor indexing the set does not exist: the sync and the clear do nothing, silently. */
		for ( uint32_t frame = 0; frame < BindlessTextureManager::MaxIBLGroups; ++frame )
		{
			manager.syncTextureSet(frame, set, 1000);
		}

		manager.clearTextureSet(set);
		EXPECT_TRUE(traces.entries().empty());

		// The valid frames are 0 to 4, so 5 is the first one refused. This is an error even when
		// there is no table to write to.
		manager.syncTextureSet(5, set, 0);
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "syncTextureSet(): the frame index 5 has no IBL group (5 frames at most) !"), 1U);
	}
}
