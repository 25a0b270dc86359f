/*
 * Checks the program cache that a renderable keeps for its render targets, and the key that
 * selects a program in it. The key tests compare ProgramCacheKey::hash() with a literal and with a
 * separate computation. The cache tests then store programs under a target and a key, and watch
 * what replacement, render pass changes, clears and destroyed targets leave behind. Programs are
 * told apart by pointer, and the generation counter records clears, not insertions. The last test
 * covers flags, null volumes and wind settings of the renderable base.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/ProgramCacheKey.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Tessaline/Program.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Graphics::Renderable::ProgramCacheKey;
		using Graphics::Renderable::ProgramType;
		using TargetPointer = std::shared_ptr< const Graphics::RenderTarget::Abstract >;

		// Makes a new object at each call, so two programs are never equal by pointer, even under
		// one name. The name is a label for the reader; the checks compare the pointers.
		std::shared_ptr< Tessaline::Program >
		makeProgram (const std::string & name)
		{
			return std::make_shared< Tessaline::Program >(name, "450", "core");
		}

		/* The hash as the engine's documented formula gives it, written independently over the fields in mixing order. */
		uint64_t
		referenceHash (const std::vector< uint64_t > & valuesInMixingOrder)
		{
			// Each step feeds the shifted seed into the next, which makes the result depend on the
			// order of the values. From a seed of 0, a first value of 2 gives 2 + 0x9E3779B9 =
			// 0x9E3779BB; the next value is then mixed with that seed shifted both ways.
			uint64_t seed = 0;

			for ( const auto value : valuesInMixingOrder )
			{
				seed ^= value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2);
			}

			return seed;
		}
	}

	TEST(RenderableProgramCacheKey, AllZeroKeyHashesToTheFixedValue)
	{
		// A literal, not a call to referenceHash(), so that a change made to the engine's formula
		// and its copy here together still shows.
		EXPECT_EQ(ProgramCacheKey{}.hash(), 0x71CA1972086FEA89ULL);
	}

	// A field added to the key needs a case here. One left out of the equality would let two
	// different keys pass for the same and hand back the wrong program; one left out of the hash
	// would only make such keys collide.
	TEST(RenderableProgramCacheKey, EveryFieldChangesTheHashAndTheEquality)
	{
		// Pairs a field's name, shown when the case fails, with a function that changes that field
		// alone. The lambdas capture nothing, which is what lets them convert to a plain function
		// pointer.
		struct Case
		{
			const char * field;
			void (*change) (ProgramCacheKey &);
		};

		const std::vector< Case > cases{
			{"programType", [] (ProgramCacheKey & key) { key.programType = ProgramType::ShadowCasting; }},
			{"renderPassType", [] (ProgramCacheKey & key) { key.renderPassType = Graphics::RenderPassType::AmbientPass; }},
			{"renderPassHandle", [] (ProgramCacheKey & key) { key.renderPassHandle = 0xDEADBEEF; }},
			{"layerIndex", [] (ProgramCacheKey & key) { key.layerIndex = 3; }},
			{"materialLayoutHash", [] (ProgramCacheKey & key) { key.materialLayoutHash = 0x1234567890ULL; }},
			{"materialFlags", [] (ProgramCacheKey & key) { key.materialFlags = 0x8000; }},
			{"isInstancing", [] (ProgramCacheKey & key) { key.isInstancing = true; }},
			{"isLightingEnabled", [] (ProgramCacheKey & key) { key.isLightingEnabled = true; }},
			{"isDepthTestDisabled", [] (ProgramCacheKey & key) { key.isDepthTestDisabled = true; }},
			{"isDepthWriteDisabled", [] (ProgramCacheKey & key) { key.isDepthWriteDisabled = true; }},
			{"useBindless", [] (ProgramCacheKey & key) { key.useBindless = true; }},
			{"isMDI", [] (ProgramCacheKey & key) { key.isMDI = true; }},
			{"isSkinned", [] (ProgramCacheKey & key) { key.isSkinned = true; }},
			{"hasPreviousModelMatrices", [] (ProgramCacheKey & key) { key.hasPreviousModelMatrices = true; }},
		};

		const ProgramCacheKey base{};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.field);

			// A new key for each case, so that changes do not pile up and a difference can only
			// come from the field under test.
			ProgramCacheKey changed{};
			entry.change(changed);

			EXPECT_NE(changed, base);
			EXPECT_NE(changed.hash(), base.hash());
		}
	}

	// Sets known values and compares the hash with referenceHash() over the same values, listed by
	// hand in mixing order.
	TEST(RenderableProgramCacheKey, MixesTheFieldsInTheDocumentedOrder)
	{
		/* Distinct values per field, so that a swapped pair of fields changes the result. */
		ProgramCacheKey key{};
		key.programType = ProgramType::TBNSpace;
		key.renderPassType = Graphics::RenderPassType::DirectionalLightPass;
		key.renderPassHandle = 0xA1B2C3D4E5F60718ULL;
		key.layerIndex = 7;
		key.materialLayoutHash = 0x0F0E0D0C0B0A0908ULL;
		key.materialFlags = 0x55;
		key.isInstancing = true;
		key.isDepthTestDisabled = true;
		key.isMDI = true;
		key.hasPreviousModelMatrices = true;

		// TBNSpace enters as 2. The four flags before the layout hash read 1, 0, 1, 0 and the four
		// after the material flags 0, 1, 0, 1, so that swapping two neighbours within a group
		// changes the result.
		const auto expected = referenceHash({2, static_cast< uint64_t >(Graphics::RenderPassType::DirectionalLightPass), 0xA1B2C3D4E5F60718ULL, 7,
			1, 0, 1, 0, 0x0F0E0D0C0B0A0908ULL, 0x55, 0, 1, 0, 1});

		EXPECT_EQ(key.hash(), expected);
	}

	/* A renderable and two targets, each owned by the test. */
	class RenderableProgramCache : public ::testing::Test
	{
		protected:

			// GoogleTest builds a new fixture object for each test, so a test starts with an empty
			// cache and a generation of 0.
			FakeRenderable renderable;
			TargetPointer first{std::make_shared< FakeRenderTarget >("First")};
			TargetPointer second{std::make_shared< FakeRenderTarget >("Second")};

			// Fills only the fields that these tests vary and leaves the others at their defaults,
			// so keys from two calls are equal exactly when handle, layer and type agree.
			static ProgramCacheKey
			keyFor (uint64_t renderPassHandle, uint32_t layer = 0, ProgramType type = ProgramType::Rendering)
			{
				ProgramCacheKey key{};
				key.programType = type;
				key.renderPassHandle = renderPassHandle;
				key.layerIndex = layer;

				return key;
			}
	};

	// Target and key select a program together: the same key gives A for one target and B for the
	// other, and a change of layer or of one flag finds nothing.
	TEST_F(RenderableProgramCache, FindsWhatWasStoredPerTargetAndKey)
	{
		const auto programA = makeProgram("A");
		const auto programB = makeProgram("B");

		ASSERT_TRUE(renderable.cacheProgram(first, keyFor(1), programA));
		ASSERT_TRUE(renderable.cacheProgram(second, keyFor(1), programB));

		EXPECT_EQ(renderable.findCachedProgram(first, keyFor(1)), programA);
		EXPECT_EQ(renderable.findCachedProgram(second, keyFor(1)), programB);
		EXPECT_EQ(renderable.findCachedProgram(first, keyFor(1, 1)), nullptr);

		auto previous = keyFor(1);
		previous.hasPreviousModelMatrices = true;
		EXPECT_EQ(renderable.findCachedProgram(first, previous), nullptr);

		EXPECT_EQ(renderable.cachedProgramCount(first), 1U);
		EXPECT_TRUE(renderable.hasAnyCachedProgramsForRenderPass(first, 1));
		EXPECT_FALSE(renderable.hasAnyCachedProgramsForRenderPass(first, 2));
		EXPECT_EQ(renderable.programCacheGeneration(), 0U) << "storing never moves the generation";
	}

	// The same key takes the place of the earlier entry, hence a count of 1 and not 2.
	TEST_F(RenderableProgramCache, StoringTwiceKeepsTheSecondProgram)
	{
		const auto second_ = makeProgram("Second");

		renderable.cacheProgram(first, keyFor(1), makeProgram("First"));
		renderable.cacheProgram(first, keyFor(1), second_);

		EXPECT_EQ(renderable.cachedProgramCount(first), 1U);
		EXPECT_EQ(renderable.findCachedProgram(first, keyFor(1)), second_);
	}

	// Zero is an ordinary value for both material fields, not a mark of an unusable key. The two
	// ASSERTs make sure the key really has them at zero, should the defaults change.
	TEST_F(RenderableProgramCache, AKeyWithoutMaterialIsCacheable)
	{
		ProgramCacheKey key = keyFor(9);
		ASSERT_EQ(key.materialLayoutHash, 0U);
		ASSERT_EQ(key.materialFlags, 0U);

		const auto program = makeProgram("NoMaterial");

		EXPECT_TRUE(renderable.cacheProgram(first, key, program));
		EXPECT_EQ(renderable.findCachedProgram(first, key), program);
	}

	// A clear moves the generation by one whatever it removes, whether it covers one target or
	// all. The sequence here is 1 and 2 on an empty cache, then 3 and 4 with programs stored.
	TEST_F(RenderableProgramCache, ClearsMoveTheGenerationAlsoWhenNothingIsCached)
	{
		renderable.clearProgramCache(first);
		EXPECT_EQ(renderable.programCacheGeneration(), 1U);

		renderable.clearAllProgramCaches();
		EXPECT_EQ(renderable.programCacheGeneration(), 2U);
		// Queries on a target with no entry answer false, without needing the entry to exist.
		EXPECT_FALSE(renderable.hasAnyCachedPrograms(first));
		EXPECT_FALSE(renderable.hasAnyCachedProgramsForRenderPass(first, 0));

		renderable.cacheProgram(first, keyFor(1), makeProgram("A"));
		renderable.cacheProgram(second, keyFor(1), makeProgram("B"));

		renderable.clearProgramCache(first);
		EXPECT_EQ(renderable.programCacheGeneration(), 3U);
		EXPECT_FALSE(renderable.hasAnyCachedPrograms(first));
		EXPECT_TRUE(renderable.hasAnyCachedPrograms(second)) << "a target's clear leaves the other targets";

		renderable.clearAllProgramCaches();
		EXPECT_EQ(renderable.programCacheGeneration(), 4U);
		EXPECT_FALSE(renderable.hasAnyCachedPrograms(second));
		// Clearing everything removes the target entries themselves, not just the programs in
		// them.
		EXPECT_EQ(renderable.cachedTargetCount(), 0U);
	}

	TEST_F(RenderableProgramCache, RecreatedRenderPassesEvictThePassTheyReplace)
	{
		/* Ten resizes: each recreates the render pass with a new handle and regenerates the two layers' programs and
		 * the shadow program. Only the last pass's programs may stay. */
		for ( uint64_t handle = 100; handle < 110; ++handle )
		{
			// Storing under a new handle evicts the programs of the previous pass for the same
			// type. With handle 101, this insertion removes both layers of pass 100; the next line
			// shares handle 101 and so keeps it. The shadow program, under 1101, replaces 1100
			// only.
			renderable.cacheProgram(first, keyFor(handle, 0), makeProgram("Layer0"));
			renderable.cacheProgram(first, keyFor(handle, 1), makeProgram("Layer1"));
			renderable.cacheProgram(first, keyFor(handle + 1000, 0, ProgramType::ShadowCasting), makeProgram("Shadow"));
		}

		// Two layers of pass 109 and the shadow program of pass 1109. Without eviction, ten rounds
		// of three programs would leave 30.
		EXPECT_EQ(renderable.cachedProgramCount(first), 3U);
		EXPECT_TRUE(renderable.hasAnyCachedProgramsForRenderPass(first, 109));
		EXPECT_FALSE(renderable.hasAnyCachedProgramsForRenderPass(first, 108));
		EXPECT_NE(renderable.findCachedProgram(first, keyFor(1109, 0, ProgramType::ShadowCasting)), nullptr) << "another program type keeps its own pass";

		/* The other target's programs do not go with the first one's resizes. */
		renderable.cacheProgram(second, keyFor(7), makeProgram("Other"));
		// Evicts pass 109 from the first target; the second target's pass 7 has to survive,
		// because eviction stays within one target.
		renderable.cacheProgram(first, keyFor(200), makeProgram("Again"));
		EXPECT_EQ(renderable.cachedProgramCount(second), 1U);
	}

	TEST_F(RenderableProgramCache, ADestroyedTargetIsDroppedAndNeverFoundByItsSuccessor)
	{
		auto doomed = std::make_shared< FakeRenderTarget >("Doomed");
		// Kept only to word the trace message below; it is compared and never dereferenced, as the
		// target is gone by then.
		const auto * address = doomed.get();
		const std::weak_ptr< const Graphics::RenderTarget::Abstract > watch{doomed};

		// The temporary pointer ends with this statement, so after the reset below only a
		// reference held by the cache itself could keep the target alive.
		renderable.cacheProgram(TargetPointer{doomed}, keyFor(1), makeProgram("Stale"));
		doomed.reset();

		EXPECT_TRUE(watch.expired()) << "the cache does not keep its targets alive";

		/* A target made afterwards, whatever address it is given (often the freed one), is another target. */
		const TargetPointer successor{std::make_shared< FakeRenderTarget >("Successor")};
		SCOPED_TRACE(successor.get() == address ? "the successor took the freed address" : "the successor has another address");

		EXPECT_EQ(renderable.findCachedProgram(successor, keyFor(1)), nullptr);
		EXPECT_EQ(renderable.cachedProgramCount(successor), 0U);
		EXPECT_FALSE(renderable.hasAnyCachedProgramsForRenderPass(successor, 1));

		renderable.cacheProgram(first, keyFor(1), makeProgram("Live"));
		// One entry, for the first target: storing for a living target also sweeps out those whose
		// target has expired.
		EXPECT_EQ(renderable.cachedTargetCount(), 1U) << "the insertion dropped the destroyed target's entry";
	}

	// Prunes without any insertion in between, since an insertion would sweep the expired entry
	// first and leave nothing to count. For the same reason the doomed target is stored last and
	// destroyed only afterwards.
	TEST_F(RenderableProgramCache, PruneDropsOnlyDestroyedTargets)
	{
		auto doomed = std::make_shared< FakeRenderTarget >("Doomed");

		renderable.cacheProgram(first, keyFor(1), makeProgram("Live"));
		renderable.cacheProgram(TargetPointer{doomed}, keyFor(1), makeProgram("Stale"));
		doomed.reset();

		EXPECT_EQ(renderable.pruneExpiredTargets(), 1U);
		EXPECT_EQ(renderable.cachedTargetCount(), 1U);
		EXPECT_EQ(renderable.cachedProgramCount(first), 1U);
		// The returned number is what this call dropped, so a second call with nothing expired
		// gives 0.
		EXPECT_EQ(renderable.pruneExpiredTargets(), 0U);
	}

	// Refusal means false from the store, null from the look-up, and no entry left behind under a
	// null target.
	TEST_F(RenderableProgramCache, ANullTargetIsRefused)
	{
		EXPECT_FALSE(renderable.cacheProgram(nullptr, keyFor(1), makeProgram("A")));
		EXPECT_EQ(renderable.findCachedProgram(nullptr, keyFor(1)), nullptr);
		EXPECT_EQ(renderable.cachedTargetCount(), 0U);
	}

	TEST_F(RenderableProgramCache, ReadersAndAClearerOnOtherThreadsAgree)
	{
		/* A rendering thread looks programs up and stores them while the main thread clears: every look-up answers a
		 * program stored under that key or nothing, and the generation counts every clear. */
		const auto program = makeProgram("Shared");
		constexpr int Clears{200};

		// Captures the locals by reference, so the thread has to be joined before they go out of
		// scope.
		std::thread renderingThread{[&] {
			for ( int turn = 0; turn < 2000; ++turn )
			{
				const auto found = renderable.findCachedProgram(first, keyFor(1));

				if ( found == nullptr )
				{
					// A clear may fall between the failed look-up and this store, or right after
					// it. Both are fine: the next turn finds the program or stores it again.
					renderable.cacheProgram(first, keyFor(1), program);
				}
				else
				{
					EXPECT_EQ(found, program);
				}
			}
		}};

		for ( int clear = 0; clear < Clears; ++clear )
		{
			renderable.clearAllProgramCaches();
		}

		// Has to come before the last check, so that the cache is no longer in use when the
		// generation is read. The stores do not count, so the result is exactly 200 however the
		// threads interleave.
		renderingThread.join();

		EXPECT_EQ(renderable.programCacheGeneration(), static_cast< uint32_t >(Clears));
	}

	TEST(RenderableAbstract, FlagsVolumesAndWind)
	{
		using Graphics::Renderable::Abstract;

		// The flag values are pinned as separate bits, so that one can be set or cleared without
		// touching the other.
		EXPECT_EQ(Abstract::IsReadyForInstantiation, 0x1U);
		EXPECT_EQ(Abstract::HasWindAnimation, 0x8U);

		EXPECT_FALSE(Abstract::NullBoundingBox.isValid());
		// The null box is inside out, with its maximum at the lowest float and its minimum at the
		// highest. That makes it invalid, and merging a first point into it by minimum and maximum
		// gives exactly that point.
		EXPECT_EQ(Abstract::NullBoundingBox.maximum[0], -std::numeric_limits< float >::max());
		EXPECT_EQ(Abstract::NullBoundingBox.minimum[2], std::numeric_limits< float >::max());
		EXPECT_EQ(Abstract::NullBoundingSphere.radius, 0.0F);

		FakeRenderable renderable;
		EXPECT_EQ(renderable.meshScale(), 1.0F);
		EXPECT_EQ(renderable.windFlutterLayer(), Abstract::NoWindFlutterLayer);

		// Sets the flag and the flutter layer in one call; before it, the layer reads
		// NoWindFlutterLayer. Turning the animation off needs no layer argument.
		renderable.setWindAnimation(true, 2);
		EXPECT_TRUE(renderable.isFlagEnabled(Abstract::HasWindAnimation));
		EXPECT_EQ(renderable.windFlutterLayer(), 2U);

		renderable.setWindAnimation(false);
		EXPECT_FALSE(renderable.isFlagEnabled(Abstract::HasWindAnimation));
	}
}
