#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/ShadowMapBudget.hpp"
#include "Support/TraceCapture.hpp"

/* The shadow-map budget of a scene: the bytes of a map, the budget the setting and the device's heaps give, the side a
 * request gets from what is left, and the ledger that charges, warns and takes the bytes back. */

using namespace Ovl;
using Base::Severity;
using Graphics::ShadowMapBudget;
using Graphics::ShadowMapGrant;
using Graphics::planShadowMapGrant;
using Graphics::shadowMapBudgetBytes;
using Graphics::shadowMapBytes;
using HeapBudget = Vulkan::Device::MemoryHeapBudget;

namespace
{
	constexpr uint64_t MiB{1024ULL * 1024ULL};

	TEST(ShadowMapBudget, AMapTakesFourBytesPerTexelOfEachLayer)
	{
		EXPECT_EQ(shadowMapBytes(4096, 6), 384 * MiB);
		EXPECT_EQ(shadowMapBytes(2048, 1), 16 * MiB);
		EXPECT_EQ(shadowMapBytes(8192, 4), 1024 * MiB);
		/* The largest side a device may give a cube does not overflow. */
		EXPECT_EQ(shadowMapBytes(65536, 6), 6ULL * 65536 * 65536 * 4);
		EXPECT_EQ(shadowMapBytes(0, 6), 0U);
		/* Past what 64 bits count: the most, never a wrapped small figure. */
		EXPECT_EQ(shadowMapBytes(std::numeric_limits< uint32_t >::max(), 6), std::numeric_limits< uint64_t >::max());
	}

	TEST(ShadowMapBudget, TheSettingIsCappedByAQuarterOfTheLargestDeviceLocalHeap)
	{
		const struct
		{
			const char * what;
			uint64_t settingMiB;
			std::vector< HeapBudget > heaps;
			uint64_t expected;
		} cases[] = {
			{"no heap: the setting", 512, {}, 512 * MiB},
			{"a large heap: the setting", 512, {{0, 8192 * MiB, 0, 0, 0, 8192 * MiB, true}}, 512 * MiB},
			{"a small heap: its quarter", 512, {{0, 1024 * MiB, 0, 0, 0, 1024 * MiB, true}}, 256 * MiB},
			{"the budget reported counts, not the size", 4096, {{0, 2048 * MiB, 0, 0, 0, 16384 * MiB, true}}, 512 * MiB},
			{"no budget reported: the size", 4096, {{0, 0, 0, 0, 0, 2048 * MiB, true}}, 512 * MiB},
			{"the largest device-local heap", 4096, {{0, 1024 * MiB, 0, 0, 0, 1024 * MiB, true}, {1, 4096 * MiB, 0, 0, 0, 4096 * MiB, true}}, 1024 * MiB},
			{"host heaps do not count", 4096, {{0, 65536 * MiB, 0, 0, 0, 65536 * MiB, false}, {1, 2048 * MiB, 0, 0, 0, 2048 * MiB, true}}, 512 * MiB},
			{"only host heaps: the setting", 4096, {{0, 1024 * MiB, 0, 0, 0, 1024 * MiB, false}}, 4096 * MiB},
			{"a setting of 0: nothing", 0, {{0, 8192 * MiB, 0, 0, 0, 8192 * MiB, true}}, 0},
			{"a setting past 64 bits of bytes: the heap's quarter", std::numeric_limits< uint64_t >::max(), {{0, 8192 * MiB, 0, 0, 0, 8192 * MiB, true}}, 2048 * MiB},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			EXPECT_EQ(shadowMapBudgetBytes(testCase.settingMiB, testCase.heaps), testCase.expected);
		}
	}

	TEST(ShadowMapBudget, ARequestGetsItsSideOrTheLargestHalvingThatFitsDownTo256)
	{
		const struct
		{
			const char * what;
			uint32_t resolution;
			uint32_t layers;
			uint64_t left;
			ShadowMapGrant expected;
		} cases[] = {
			{"fits", 4096, 6, 512 * MiB, {4096, 384 * MiB}},
			{"fits exactly", 4096, 6, 384 * MiB, {4096, 384 * MiB}},
			{"one byte short: halved", 4096, 6, 384 * MiB - 1, {2048, 96 * MiB}},
			{"halved twice", 4096, 6, 95 * MiB, {1024, 24 * MiB}},
			{"down to 256", 4096, 6, 2 * MiB, {256, 3 * MiB / 2}},
			{"not even 256: none", 4096, 6, 3 * MiB / 2 - 1, {}},
			{"a side that is no power of two halves too", 3000, 1, 10 * MiB, {1500, 1500ULL * 1500 * 4}},
			{"a side below 256 is kept when it fits", 64, 1, 16384, {64, 16384}},
			{"a side below 256 is not cut", 64, 1, 16383, {}},
			{"a cascaded map of four layers", 4096, 4, 100 * MiB, {2048, 64 * MiB}},
			{"nothing left", 1024, 1, 0, {}},
			{"no side asked", 0, 6, 512 * MiB, {}},
			{"no layer", 1024, 0, 512 * MiB, {}},
			{"the largest side, halved without overflow", std::numeric_limits< uint32_t >::max(), 6, 384 * MiB, {4095, shadowMapBytes(4095, 6)}},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			const auto grant = planShadowMapGrant(testCase.resolution, testCase.layers, testCase.left);

			EXPECT_EQ(grant.resolution, testCase.expected.resolution);
			EXPECT_EQ(grant.bytes, testCase.expected.bytes);
			EXPECT_LE(grant.bytes, testCase.left);
		}
	}

	TEST(ShadowMapBudget, TheLedgerWarnsOfEachCutOrRefusalAndTakesTheBytesBackWithTheToken)
	{
		Tests::TraceCapture traces;
		ShadowMapBudget budget{shadowMapBytes(1024, 6) + shadowMapBytes(512, 6)};

		auto first = budget.charge("P0", 1024, 6);
		EXPECT_EQ(first.resolution, 1024U);
		EXPECT_TRUE(first.refund.isArmed());
		EXPECT_EQ(budget.usedBytes(), 24 * MiB);
		EXPECT_EQ(traces.countStarting(Severity::Warning, ShadowMapBudget::TracerTag, ""), 0U);

		auto second = budget.charge("P1", 1024, 6);
		EXPECT_EQ(second.resolution, 512U);
		EXPECT_EQ(budget.usedBytes(), 30 * MiB);
		EXPECT_EQ(traces.count(Severity::Warning, ShadowMapBudget::TracerTag, "The shadow map of light 'P1' asks 1024 px (24 MiB for 6 layer(s)) but 6 MiB are left of the scene's shadow-map budget of 30 MiB (setting \"Core/Graphics/ShadowMapping/MemoryBudget\"): it is made at 512 px (6 MiB)."), 1U);

		auto third = budget.charge("Spot", 2048, 1);
		EXPECT_EQ(third.resolution, 0U);
		EXPECT_FALSE(third.refund.isArmed());
		EXPECT_EQ(budget.usedBytes(), 30 * MiB);
		EXPECT_EQ(traces.count(Severity::Warning, ShadowMapBudget::TracerTag, "The shadow map of light 'Spot' asks 2048 px (16 MiB for 1 layer(s)) but 0 MiB are left of the scene's shadow-map budget of 30 MiB (setting \"Core/Graphics/ShadowMapping/MemoryBudget\"): no map is made, the light casts no shadow."), 1U);

		/* A light without a map asks for nothing and is not warned about. */
		const auto none = budget.charge("Plain", 0, 1);
		EXPECT_EQ(none.resolution, 0U);
		EXPECT_EQ(traces.countStarting(Severity::Warning, ShadowMapBudget::TracerTag, "The shadow map of light 'Plain'"), 0U);

		/* The first map released: its bytes come back and the spot's map fits now. */
		first.refund.reset();
		EXPECT_EQ(budget.usedBytes(), 6 * MiB);
		auto again = budget.charge("Spot", 2048, 1);
		EXPECT_EQ(again.resolution, 2048U);
		EXPECT_EQ(budget.usedBytes(), 22 * MiB);

		/* A token outliving the budget gives its bytes back to a ledger that is still there. */
		{
			ShadowMapBudget shortLived{shadowMapBytes(256, 1)};
			auto kept = shortLived.charge("Late", 256, 1);
			second.refund = std::move(kept.refund);
		}
		second.refund.reset();
		again.refund.reset();
		EXPECT_EQ(budget.usedBytes(), 0U);

		/* A total lowered below what is charged grants nothing more. */
		auto big = budget.charge("Big", 1024, 6);
		budget.setTotalBytes(MiB);
		EXPECT_EQ(budget.charge("Small", 256, 1).resolution, 0U);
		big.refund.reset();
		EXPECT_EQ(budget.charge("Small", 256, 1).resolution, 256U);
	}

	/* The setting the budget was made from is told once, at Info, at the first map a light asks for: a setting of 0 (no
	 * shadow maps), the lights then not warned about one by one; a setting above the device's quarter, what was asked
	 * and what is used, each cut still warned about; a setting within it, nothing. */
	TEST(ShadowMapBudget, TheSettingIsToldOnceAtTheFirstMapAskedForWhenItIsZeroOrAboveTheDevicesShare)
	{
		const std::vector< HeapBudget > heaps{{0, 2048 * MiB, 0, 0, 0, 2048 * MiB, true}};
		const struct
		{
			const char * what;
			uint64_t settingMiB;
			const char * told;
			size_t cutWarnings;
		} cases[] = {
			{"no shadow maps", 0, "Scene 'S' makes no shadow map: the setting \"Core/Graphics/ShadowMapping/MemoryBudget\" is 0 (no shadow maps), its lights cast no shadow.", 0},
			{"above the device's share", 100000, "The shadow maps of scene 'S' share 512 MiB: the setting \"Core/Graphics/ShadowMapping/MemoryBudget\" asks 100000 MiB, more than the device gives them (a quarter of its largest memory heap).", 2},
			{"past 64 bits of bytes", std::numeric_limits< uint64_t >::max(), "The shadow maps of scene 'S' share 512 MiB: the setting \"Core/Graphics/ShadowMapping/MemoryBudget\" asks 18446744073709551615 MiB, more than the device gives them (a quarter of its largest memory heap).", 2},
			{"within the device's share", 512, nullptr, 2},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			Tests::TraceCapture traces;
			ShadowMapBudget budget{0};
			budget.setFromSetting("S", testCase.settingMiB, heaps);

			/* A light without a map asks for nothing: the setting waits for the first map asked for. */
			EXPECT_EQ(budget.charge("Plain", 0, 1).resolution, 0U);
			EXPECT_EQ(traces.countStarting(Severity::Info, ShadowMapBudget::TracerTag, ""), 0U);

			/* 384 + 384 + 384 MiB asked: within 512 MiB, the second and the third are cut. */
			std::vector< ShadowMapBudget::Charge > charges;

			for ( const auto * light : {"P0", "P1", "P2"} )
			{
				charges.push_back(budget.charge(light, 4096, 6));
			}

			EXPECT_EQ(charges.front().resolution, testCase.settingMiB == 0 ? 0U : 4096U);
			EXPECT_EQ(traces.countStarting(Severity::Info, ShadowMapBudget::TracerTag, ""), testCase.told != nullptr ? 1U : 0U);

			if ( testCase.told != nullptr )
			{
				EXPECT_EQ(traces.count(Severity::Info, ShadowMapBudget::TracerTag, testCase.told), 1U);
			}

			EXPECT_EQ(traces.countStarting(Severity::Warning, ShadowMapBudget::TracerTag, "The shadow map of light '"), testCase.cutWarnings);
			EXPECT_EQ(traces.countStarting(Severity::Warning, ShadowMapBudget::TracerTag, "The shadow map of light 'P0'"), 0U);
		}
	}
}
