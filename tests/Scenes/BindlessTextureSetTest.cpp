/*
 * Checks how a BindlessTextureSet gives out, recycles and forgets texture indices, using test
 * doubles built on null pointers as textures. Each test builds its own set, fills it through the
 * register and set calls, and reads the result back from the returned indices or from a snapshot.
 * Where indices matter, setCapacities comes first, because it fixes both the first index of a kind
 * and the bound the indices stay under. The last test runs registrations and snapshots from
 * several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Scenes/BindlessTextureSet.hpp"
#include "Support/TextureDouble.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr auto None{BindlessTextureSet::NoIndex};

		std::shared_ptr< Vulkan::TextureInterface >
		texture ()
		{
			// Each call makes a new object, so two results count as two textures: the set is asked
			// to drop a texture by its address, not by its content.
			return std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr);
		}

		std::vector< uint32_t >
		indices (const std::vector< BindlessTextureSet::Entry > & entries)
		{
			std::vector< uint32_t > result;

			for ( const auto & entry : entries )
			{
				result.push_back(entry.index);
			}

			return result;
		}
	}

	TEST(BindlessTextureSetTest, IndicesStartAtTheFirstUsableOneAndStopAtTheCapacity)
	{
		BindlessTextureSet set;
		// The order is 2D, cube, cube array, 3D, then the first 2D and the first cube index. A
		// capacity is an exclusive upper bound on the index, not a number of textures: 4 with a
		// first index of 2 leaves only 2 and 3.
		set.setCapacities({4, 18, 3, 256, 2, 15});

		const auto a = texture();
		const auto b = texture();

		EXPECT_EQ(set.registerTexture2D(a), 2U);
		EXPECT_EQ(set.registerTexture2D(b), 3U);
		EXPECT_EQ(set.registerTexture2D(texture()), None);
		// A null texture gets the same answer as a full set, so a caller can't tell the two apart
		// from the index alone.
		EXPECT_EQ(set.registerTexture2D(nullptr), None);

		/* The same texture twice: its index, one entry. */
		EXPECT_EQ(set.registerTexture2D(a), 2U);
		EXPECT_EQ(set.snapshot().textures2D.size(), 2U);

		/* Each kind counts on its own: cube from its first index, cube arrays from the 2D one, 3D from 0. */
		EXPECT_EQ(set.registerTextureCube(a), 15U);
		EXPECT_EQ(set.registerTextureCubeArray(a), 2U);
		// The cube array capacity of 3 with a first index of 2 leaves one slot, which the line
		// above took.
		EXPECT_EQ(set.registerTextureCubeArray(b), None);
		EXPECT_EQ(set.registerTexture3D(a), 0U);
	}

	TEST(BindlessTextureSetTest, TheCapacitiesFollowTheRenderersTableAndKeepTheIBLCubeSlots)
	{
		using Table = Graphics::BindlessTextureManager::Capacities;

		struct Case
		{
			const char * profile;
			Table table;
			BindlessTextureSet::Capacities expected;
		};

		/* The table's fields come 1D, 2D, 3D, cube, cube array; the set's 2D, cube, cube array, 3D. */
		const std::vector< Case > cases{
			{"full", Table{}, {4096, 256, 64, 256, 16, 16}},
			{"reduced", Table{8, 200, 12, 40, 10, 16}, {200, 40, 10, 12, 16, 16}},
			/* A first slot below the 15 IBL cube slots: the cubes start after them. */
			{"minimal", Table{4, 14, 4, 23, 14, 6}, {14, 23, 14, 4, 6, 15}}
		};

		for ( const auto & [profile, table, expected] : cases )
		{
			SCOPED_TRACE(profile);

			const auto capacities = BindlessTextureSet::capacitiesOf(table);
			EXPECT_EQ(capacities.texture2D, expected.texture2D);
			EXPECT_EQ(capacities.textureCube, expected.textureCube);
			EXPECT_EQ(capacities.textureCubeArray, expected.textureCubeArray);
			EXPECT_EQ(capacities.texture3D, expected.texture3D);
			// One first slot in the table becomes two in the set: the 2D one is taken as it is,
			// the cube one is raised to 15 when lower. For example 6 gives 6 and 15, while 10
			// gives 10 and 16 gives 16 only where the table says so; see the expected rows.
			EXPECT_EQ(capacities.first2D, expected.first2D);
			EXPECT_EQ(capacities.firstCube, expected.firstCube);
		}

		/* A set sized by the minimal table hands out its first cube past the IBL groups. */
		BindlessTextureSet set;
		set.setCapacities(BindlessTextureSet::capacitiesOf(Table{4, 14, 4, 23, 14, 6}));
		EXPECT_EQ(set.registerTextureCube(texture()), 15U);
		EXPECT_EQ(set.registerTexture2D(texture()), 6U);
	}

	TEST(BindlessTextureSetTest, FreedIndicesAreReusedOldestFirst)
	{
		BindlessTextureSet set;
		set.setCapacities({8, 256, 64, 256, 2, 16});

		const auto a = texture();
		const auto b = texture();
		const auto c = texture();

		ASSERT_EQ(set.registerTexture2D(a), 2U);
		ASSERT_EQ(set.registerTexture2D(b), 3U);

		set.unregisterTexture2D(a.get());
		EXPECT_EQ(set.registerTexture2D(c), 2U);

		/* Free 3 then 2: the next two registrations get 3, then 2. */
		set.unregisterTexture2D(b.get());
		// The order of these two calls is the point: index 3 is freed before 2, so a set that
		// reused the lowest index first would fail the next check.
		set.unregisterTexture2D(c.get());
		EXPECT_EQ(set.registerTexture2D(b), 3U);
		EXPECT_EQ(set.registerTexture2D(a), 2U);
		// The entries come in the order of registration, not sorted by index.
		EXPECT_EQ(indices(set.snapshot().textures2D), (std::vector< uint32_t >{3, 2}));

		/* Unregistering what is not there changes nothing. */
		set.unregisterTexture2D(c.get());
		// This texture is registered as 2D only. Each kind is looked up on its own, so dropping it
		// as 3D must leave the 2D entry alone.
		set.unregisterTexture3D(a.get());
		EXPECT_EQ(set.snapshot().textures2D.size(), 2U);
	}

	TEST(BindlessTextureSetTest, ClearForgetsTheRegistrationsAndTheEnvironmentOnly)
	{
		BindlessTextureSet set;
		set.setCapacities({8, 256, 64, 256, 4, 15});

		const auto environment = texture();
		const auto irradiance = texture();
		const auto prefiltered = texture();
		set.setEnvironmentCubemap(environment);
		set.setIrradianceCubemap(irradiance);
		set.setPrefilteredCubemap(prefiltered);
		set.registerTexture2D(texture());
		set.registerTexture3D(texture());

		set.clear();

		const auto snapshot = set.snapshot();
		EXPECT_TRUE(snapshot.textures2D.empty());
		EXPECT_TRUE(snapshot.textures3D.empty());
		EXPECT_EQ(snapshot.environmentCubemap, nullptr);
		EXPECT_EQ(snapshot.irradianceCubemap, irradiance);
		EXPECT_EQ(snapshot.prefilteredCubemap, prefiltered);

		/* The counters start over. */
		EXPECT_EQ(set.registerTexture2D(texture()), 4U);
		EXPECT_EQ(set.registerTexture3D(texture()), 0U);
	}

	TEST(BindlessTextureSetTest, ASkyIsAdoptedOnlyOverThePlaceholderItWasBuiltFor)
	{
		BindlessTextureSet set;
		const auto placeholder = texture();
		const auto sky = texture();
		const auto skyIrradiance = texture();
		const auto skyPrefiltered = texture();

		/* No irradiance set: it stays empty. */
		set.setEnvironmentCubemap(placeholder);
		ASSERT_TRUE(set.adoptSkyEnvironment(placeholder, sky, skyIrradiance, skyPrefiltered));
		EXPECT_EQ(set.environmentCubemap(), sky);
		EXPECT_EQ(set.snapshot().irradianceCubemap, nullptr);
		EXPECT_EQ(set.snapshot().prefilteredCubemap, skyPrefiltered);

		/* The same sky again, now with an irradiance in place. */
		set.setIrradianceCubemap(texture());
		// The environment is now the sky itself, no longer the placeholder, and the call still
		// succeeds. Adopting a sky that is already in place is therefore accepted, and it
		// refreshes the irradiance.
		ASSERT_TRUE(set.adoptSkyEnvironment(placeholder, sky, skyIrradiance, skyPrefiltered));
		EXPECT_EQ(set.snapshot().irradianceCubemap, skyIrradiance);

		/* Someone replaced the environment in between: theirs stays. */
		const auto chosen = texture();
		set.setEnvironmentCubemap(chosen);
		EXPECT_FALSE(set.adoptSkyEnvironment(placeholder, texture(), texture(), texture()));
		EXPECT_EQ(set.environmentCubemap(), chosen);
		// A refused adoption changes nothing at all: the prefiltered cubemap is still the one from
		// the earlier sky.
		EXPECT_EQ(set.snapshot().prefilteredCubemap, skyPrefiltered);
	}

	TEST(BindlessTextureSetTest, SnapshotsWhileOtherThreadsRegisterStayConsistent)
	{
		BindlessTextureSet set;
		set.setCapacities({64, 256, 64, 256, 0, 16});

		std::atomic_bool done{false};
		std::vector< std::thread > writers;

		for ( int writer = 0; writer < 4; ++writer )
		{
			// A writer holds at most one index at a time, so the four together never need more
			// than 4 of the 64 slots.
			writers.emplace_back([&set] {
				for ( int round = 0; round < 500; ++round )
				{
					const auto own = texture();
					const auto index = set.registerTexture2D(own);

					if ( index != None )
					{
						set.unregisterTexture2D(own.get());
					}
				}
			});
		}

		std::thread reader{[&set, &done] {
			while ( !done.load() )
			{
				const auto snapshot = set.snapshot();

				for ( const auto & entry : snapshot.textures2D )
				{
					// A failed ASSERT here leaves only this lambda, not the test; the thread then
					// ends and can still be joined.
					ASSERT_LT(entry.index, 64U);
				}
			}
		}};

		for ( auto & writer : writers )
		{
			writer.join();
		}

		// The reader loops until this flag is set, so it must be stored before the join, and after
		// the writers are done so that snapshots overlap their work.
		done.store(true);
		reader.join();

		/* Every index came back: 64 distinct textures fit again. */
		std::vector< std::shared_ptr< Vulkan::TextureInterface > > kept;
		for ( int count = 0; count < 64; ++count )
		{
			// The vector keeps every texture alive, so no later one can reuse an address and pass
			// for a texture already registered.
			kept.push_back(texture());
			EXPECT_NE(set.registerTexture2D(kept.back()), None) << count;
		}
		EXPECT_EQ(set.registerTexture2D(texture()), None);
	}
}
