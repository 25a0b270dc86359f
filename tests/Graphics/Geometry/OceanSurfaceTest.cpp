/*
 * Checks the ocean's level-of-detail tables and its draw selection on the CPU, without a renderer.
 * Loading fills the tables and bounds, and the tests then set the patch index count by hand,
 * because selecting draws needs a non-zero one. Each call to prepareAdaptiveRendering replaces the
 * selection, which is read back either as raw selections or as the ranges and constants of the
 * draw calls. The tiling test paints those selections onto a grid of 1 m cells to find gaps and
 * overlaps, with and without a frustum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <json/value.h>

#include "Base/Math/Matrix.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/Geometry/OceanSurfaceResource.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;

		/** @brief A coarse ocean whose draws can be rasterised at 1 m: 4-quad patches of 1 m, 4 levels, 32 m roots, 4 per side. */
		OceanSurfaceParameters
		coarseParameters ()
		{
			OceanSurfaceParameters parameters;
			parameters.cellSize = 1.0F;
			parameters.patchQuads = 4;
			parameters.lodLevelCount = 4;
			parameters.detailDistance = 6.0F;
			parameters.maxWaveHeight = 2.0F;
			// With waves of at most 2 m around -3, the surface stays between -5 and -1, the
			// heights of the boxes built in the tiling test.
			parameters.seaLevel = -3.0F;

			return parameters;
		}

		/** @brief How many draws cover each 1 m cell of the square of side cells whose minimum corner is (minX, minZ). */
		std::vector< int >
		coverage (const OceanSurfaceResource & ocean, double minX, double minZ, int64_t cells)
		{
			std::vector< int > counts(static_cast< size_t >(cells * cells), 0);
			// The patch's indices are taken as four equal runs, one per quarter of the patch: 96
			// indices give runs of 24.
			const uint32_t quarter = ocean.patchIndexCount() / 4;

			for ( const auto & selection : ocean.selections() )
			{
				auto column = static_cast< int64_t >(std::llround(selection.originX - minX));
				auto row = static_cast< int64_t >(std::llround(selection.originZ - minZ));
				auto span = static_cast< int64_t >(std::llround(selection.size));

				// A partial draw keeps the origin and size of its whole node, and only its first
				// index tells which quarter it covers. For a node of 8 m with a first index of 48,
				// 48 / 24 = 2, so the span becomes 4, the column stays and the row moves by 4.
				if ( selection.indexCount != ocean.patchIndexCount() )
				{
					const uint32_t index = selection.firstIndex / quarter;
					span /= 2;
					column += (index & 1U) * span;
					row += (index >> 1U) * span;
				}

				for ( int64_t z = row; z < row + span; ++z )
				{
					for ( int64_t x = column; x < column + span; ++x )
					{
						if ( x < 0 || z < 0 || x >= cells || z >= cells )
						{
							// Stopping here keeps the increment below inside the vector.
							// ADD_FAILURE is not fatal, so it can be used in a function that
							// returns a value.
							ADD_FAILURE() << "a draw leaves the root square at " << x << ", " << z;

							return counts;
						}

						++counts[static_cast< size_t >(z * cells + x)];
					}
				}
			}

			return counts;
		}
	}

	TEST(OceanSurfaceResource, TheDefaultsNumbers)
	{
		OceanSurfaceResource ocean{Tests::FakeServiceProvider::instance(), "Sea"};

		EXPECT_STREQ(ocean.classLabel(), "OceanSurfaceResource");
		EXPECT_EQ(ocean.classUID(), 0x2372aa19fcd2e7ecULL) << "64-bit FNV-1a of the label";
		EXPECT_EQ(ocean.flags() & GeometryFlagsMask, 0x5000U);
		EXPECT_TRUE(ocean.isAdaptiveLOD());

		/* Without a renderer the load's GPU step fails; the tables and bounds are set before it. */
		ocean.load();

		// A level-0 patch is 64 quads of 0.5 m, so 32 m, and it doubles over the seven levels
		// above: 32 * 128 = 4096. Four such roots per side give the half extent of 8192 below.
		EXPECT_EQ(ocean.rootNodeSize(), 4096.0);
		EXPECT_EQ(ocean.boundingBox().minimum, (Vector3{-8192.0F, -8.0F, -8192.0F}));
		EXPECT_EQ(ocean.boundingBox().maximum, (Vector3{8192.0F, 8.0F, 8192.0F}));
		EXPECT_EQ(ocean.boundingSphere().radius, 8192.0F);
		EXPECT_EQ(generateCDLODPatchIndices(ocean.parameters().patchQuads).size(), 24576U);

		for ( uint32_t level = 0; level < 7; ++level )
		{
			EXPECT_EQ(ocean.lodRanges()[level], 48.0F * static_cast< float >(1U << level)) << level;
		}

		EXPECT_EQ(ocean.lodRanges()[6], 3072.0F);
		EXPECT_EQ(ocean.lodRanges()[7], std::numeric_limits< float >::max());
		// The morph starts at 0.66 of the level's range: 0.66 * 48 = 31.68.
		EXPECT_NEAR(ocean.morphConstants()[0].first, 31.68F, 1e-4F);
		EXPECT_NEAR(ocean.morphConstants()[0].second, 1.0F / (0.99F * (48.0F - 31.68F)), 1e-6F);
		// The last level has no finite range to morph towards, so its start is out of reach and
		// its factor is zero.
		EXPECT_EQ(ocean.morphConstants()[7], (std::pair{1e30F, 0.0F}));
	}

	TEST(OceanSurfaceResource, InvalidParametersAreRefused)
	{
		// The order of the fields matters, since the rows below are filled by position.
		struct Case
		{
			uint32_t patchQuads;
			uint32_t levels;
			uint32_t roots;
			float cellSize;
		};

		Tests::TraceCapture capture;
		size_t refusals = 0;

		for ( const auto & [patchQuads, levels, roots, cellSize] : {
			// Each row breaks one parameter and keeps the others valid. NAN has a row of its own
			// because every ordered comparison with it is false, so a plain "less than or equal to
			// zero" check would let it through.
			Case{3, 8, 4, 0.5F}, Case{0, 8, 4, 0.5F}, Case{64, 0, 4, 0.5F}, Case{64, 17, 4, 0.5F},
			Case{64, 8, 0, 0.5F}, Case{64, 8, 4, 0.0F}, Case{64, 8, 4, -1.0F}, Case{64, 8, 4, NAN}
		} )
		{
			OceanSurfaceParameters parameters;
			parameters.patchQuads = patchQuads;
			parameters.lodLevelCount = levels;
			parameters.rootGridSize = roots;
			parameters.cellSize = cellSize;

			OceanSurfaceResource ocean{Tests::FakeServiceProvider::instance(), "Bad"};
			EXPECT_FALSE(ocean.load(parameters));
			// The capture spans the whole loop, so the expected count grows by one with each
			// refused ocean.
			EXPECT_EQ(capture.count(Base::Severity::Error, "OceanSurfaceResource", "Ocean 'Bad': invalid parameters (even patch quads, 1-16 levels, a positive cell) !"), ++refusals) << patchQuads << " " << levels << " " << roots << " " << cellSize;
		}

		OceanSurfaceResource fromJson{Tests::FakeServiceProvider::instance(), "Json"};
		EXPECT_FALSE(fromJson.load(Json::Value{Json::objectValue}));
		EXPECT_EQ(capture.count(Base::Severity::Warning, "OceanSurfaceResource", "This resource is not intended to be loaded by a JSON file!"), 1U);
	}

	TEST(OceanSurfaceResource, DrawsTileTheRootSquareOnceAroundRandomCameras)
	{
		OceanSurfaceResource ocean{Tests::FakeServiceProvider::instance(), "Coarse"};
		ocean.load(coarseParameters());
		// Four by four quads of two triangles make 96 indices.
		ocean.setPatchIndexCount(4 * 4 * 6);
		ASSERT_EQ(ocean.rootNodeSize(), 32.0);

		// The fixed seed makes a failing sample number reproducible from run to run.
		std::mt19937 random{4511};
		std::uniform_real_distribution< float > coordinate{-1000.0F, 1000.0F};
		std::uniform_real_distribution< float > altitude{-1.0F, 60.0F};
		std::uniform_real_distribution< float > turn{0.0F, 6.2831853F};

		for ( int sample = 0; sample < 200; ++sample )
		{
			const Vector3 camera{coordinate(random), altitude(random), coordinate(random)};
			const float heading = turn(random);

			Frustum frustum;
			// The target is one unit away horizontally and 0.4 lower, so the view is never
			// parallel to the up vector, which would leave lookAt without a side axis.
			frustum.update(Matrix4::perspectiveProjection(1.0F, 1.5F, 0.1F, 500.0F) * Matrix4::lookAt(camera, Vector3{camera[0] + std::cos(heading), camera[1] - 0.4F, camera[2] + std::sin(heading)}, Vector3{0.0F, 1.0F, 0.0F}));

			/* The root square: 4 roots of 32 m per side around the root-grid line nearest the camera. */
			const double minX = (std::floor(camera[0] / 32.0 + 0.5) - 2.0) * 32.0;
			const double minZ = (std::floor(camera[2] / 32.0 + 0.5) - 2.0) * 32.0;
			EXPECT_LE(std::abs(minX + 64.0 - camera[0]), 16.0);

			// Without a frustum every cell must be drawn; with one, a gap is accepted where
			// culling explains it.
			for ( const Frustum * used : {static_cast< const Frustum * >(nullptr), static_cast< const Frustum * >(&frustum)} )
			{
				SCOPED_TRACE(testing::Message() << "camera " << sample << (used != nullptr ? " with the frustum" : " without"));
				ocean.prepareAdaptiveRendering(camera, used, nullptr);

				const auto counts = coverage(ocean, minX, minZ, 128);
				size_t missing = 0;
				size_t doubled = 0;

				for ( int64_t z = 0; z < 128; ++z )
				{
					for ( int64_t x = 0; x < 128; ++x )
					{
						const int count = counts[static_cast< size_t >(z * 128 + x)];
						// An overlap is an error even outside the frustum, while a gap counts only
						// if the cell's box, over the full wave height, is visible.
						doubled += count > 1 ? 1U : 0U;

						if ( count == 0 )
						{
							Interface::Box cell;
							cell.minimum = {static_cast< float >(minX + x), -5.0F, static_cast< float >(minZ + z)};
							cell.maximum = {static_cast< float >(minX + x + 1), -1.0F, static_cast< float >(minZ + z + 1)};
							missing += used == nullptr || used->isSeeing(cell) ? 1U : 0U;
						}
					}
				}

				EXPECT_EQ(missing, 0U);
				EXPECT_EQ(doubled, 0U);

				/* Every draw is within its level's range, and level-0 draws are whole patches. */
				for ( const auto & selection : ocean.selections() )
				{
					const auto level = static_cast< uint32_t >(selection.level);
					Interface::Box node;
					node.minimum = {selection.originX, -5.0F, selection.originZ};
					node.maximum = {selection.originX + selection.size, -1.0F, selection.originZ + selection.size};
					EXPECT_LE(distanceToBox(camera, node), ocean.lodRanges()[level]);
					EXPECT_EQ(selection.size, static_cast< float >(4U << level));
					// Level 0 has no finer level to take over some of its quarters, so it is never
					// drawn in part.
					EXPECT_TRUE(level > 0 || selection.indexCount == 96U);
				}
			}
		}
	}

	TEST(OceanSurfaceResource, FarAboveEachRootIsOneDraw)
	{
		struct Case
		{
			uint32_t roots;
			size_t draws;
		};

		/* An odd root count loses one root per side. */
		for ( const auto & [roots, draws] : {Case{4, 16}, Case{5, 16}, Case{1, 0}, Case{2, 4}} )
		{
			auto parameters = coarseParameters();
			parameters.rootGridSize = roots;

			OceanSurfaceResource ocean{Tests::FakeServiceProvider::instance(), "High"};
			ocean.load(parameters);
			ocean.setPatchIndexCount(96);
			// At this height every finite range is exceeded, and only the unbounded last level, 3,
			// accepts the roots.
			ocean.prepareAdaptiveRendering(Vector3{40.0F, 1e6F, -70.0F}, nullptr, nullptr);

			ASSERT_EQ(ocean.getAdaptiveDrawCallCount(), draws) << roots;

			for ( uint32_t index = 0; index < ocean.getAdaptiveDrawCallCount(); ++index )
			{
				// The range is the first index and the index count, so each root is drawn as a
				// whole patch.
				EXPECT_EQ(ocean.getAdaptiveDrawCallRange(index), (std::array< uint32_t, 2 >{0, 96}));
				EXPECT_EQ(ocean.getAdaptiveDrawCallConstants(index)[2], 32.0F);
				EXPECT_EQ(ocean.getAdaptiveDrawCallConstants(index)[3], 3.0F);
			}
		}

		/* The first root of the square around (40, -70): the nearest root-grid lines are x = 32 and z = -64. */
		OceanSurfaceResource ocean{Tests::FakeServiceProvider::instance(), "Corner"};
		ocean.load(coarseParameters());
		ocean.setPatchIndexCount(96);
		ocean.prepareAdaptiveRendering(Vector3{40.0F, 1e6F, -70.0F}, nullptr, nullptr);
		ASSERT_EQ(ocean.getAdaptiveDrawCallCount(), 16U);
		EXPECT_EQ(ocean.getAdaptiveDrawCallConstants(0), (std::array< float, 4 >{-32.0F, -128.0F, 32.0F, 3.0F}));

		/* A camera that is not finite, or no patch mesh, selects nothing. */
		ocean.prepareAdaptiveRendering(Vector3{NAN, 10.0F, 0.0F}, nullptr, nullptr);
		// The previous call left 16 draws, so a count of zero shows that the old selection was
		// dropped.
		EXPECT_EQ(ocean.getAdaptiveDrawCallCount(), 0U);
		ocean.setPatchIndexCount(0);
		ocean.prepareAdaptiveRendering(Vector3{0.0F, 10.0F, 0.0F}, nullptr, nullptr);
		EXPECT_EQ(ocean.getAdaptiveDrawCallCount(), 0U);
	}
}
