/*
 * Checks the geometries that do not come from a shape: height grids, displaced grids, raw arrays
 * and vertices without a buffer. Grids and raw arrays are read back from the GPU and drawn against
 * a CPU rasterisation, while refused input must leave a message and no vertex buffer. A living
 * grid takes new heights in two steps: they are staged, from another thread if need be, then
 * published by the renderer's flush into new buffers. The tests that need no renderer use a fake
 * service provider.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "Graphics/Geometry/PulledVertexResource.hpp"
#include "Graphics/Geometry/RawVertexResource.hpp"
#include "Graphics/Geometry/VertexGridResource.hpp"
#include "GeometryFixture.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Grid = Interface::Grid;
		using Vector3 = Base::Math::Vector< 3, float >;

		using Tests::GeometryFixture::download;

		/** @brief A grid of 1.2 units, 24 quads a side, displaced by a bump and a ripple. */
		Grid
		displacedGrid (float amplitude)
		{
			Grid grid;
			// An expectation, since a fatal assertion cannot be used in a function that returns a
			// value.
			EXPECT_TRUE(grid.initializeByGridSize(1.2F, 24));

			for ( uint32_t y = 0; y < grid.pointCount(); ++y )
			{
				for ( uint32_t x = 0; x < grid.pointCount(); ++x )
				{
					const auto position = grid.position(x, y);
					// Heights are stored row by row: with 24 quads there are 25 points a side, so
					// point (2, 1) is at 2 + 1 * 25 = 27. In the centre the exponential is 1 and
					// the sine 0, so the height there equals the amplitude.
					grid.heights()[x + y * grid.pointCount()] = amplitude * (std::exp(-8.0F * (position[0] * position[0] + position[2] * position[2])) + 0.1F * std::sin(10.0F * position[0]));
				}
			}

			// The heights were written directly into the array, so the bounds have to be
			// recomputed by hand. The vertex colour test depends on them to find the highest and
			// lowest points.
			grid.updateBoundingBox();

			return grid;
		}

		class GridAndRawGeometryTest : public Tests::GeometryFixture::Fixture
		{
			protected:

				/** @brief Draws a grid and compares it with the CPU rasterisation of its triangle list over its own vertices. */
				void
				expectGridSilhouette (const VertexGridResource & grid)
				{
					// The triangle indices refer to the order in which the grid writes its
					// vertices, which is not row by row, so the positions are taken from the
					// buffer itself.
					const auto vertices = download< float >(this->renderer(), *grid.vertexBufferObject());

					this->expectSilhouette(grid, Tests::GeometryFixture::rasterize(vertices, grid.vertexBufferObject()->vertexElementCount(), grid.generateTriangleListIndicesForRT()));
				}
		};
	}

	TEST_F(GridAndRawGeometryTest, ASmallGridWritesEachPointOnceAndOneRestartedStripPerRow)
	{
		auto grid = std::make_shared< VertexGridResource >(m_harness.resources(), "Small", EnablePrimitiveRestart);
		ASSERT_TRUE(grid->load(2.0F, 2, 1.0F));
		ASSERT_TRUE(grid->isCreated());

		EXPECT_EQ(grid->vertexBufferObject()->vertexCount(), 9U);
		EXPECT_EQ(grid->vertexBufferObject()->vertexElementCount(), 3U);

		constexpr auto R{VertexGridResource::RestartIndex};
		// Each strip alternates between two rows of points. The second reuses 1, 3 and 5 from the
		// first and adds 6, 7 and 8. Two rows of 2 * 3 + 1 indices, restart included, make 14.
		EXPECT_EQ(download< uint32_t >(this->renderer(), *grid->indexBufferObject()), (std::vector< uint32_t >{0, 1, 2, 3, 4, 5, R, 1, 6, 3, 7, 5, 8, R}));
		EXPECT_EQ(grid->subGeometryRange(5), (std::array< uint32_t, 2 >{0, 14}));
		// The strips unrolled without restarts: 8 triangles, 24 indices. In each row every second
		// triangle has two corners swapped (1, 3, 2 and not 1, 2, 3), because a strip flips its
		// winding at each step and a list does not.
		EXPECT_EQ(grid->generateTriangleListIndicesForRT(), (std::vector< uint32_t >{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4, 1, 6, 3, 6, 7, 3, 3, 7, 5, 7, 8, 5}));

		/* Every point once: the positions read back are the grid's, in the strip order of the first two rows. */
		const auto vertices = download< float >(this->renderer(), *grid->vertexBufferObject());
		const auto expectPoint = [&] (uint32_t vertex, uint32_t x, uint32_t y) {
			const auto position = grid->localData().position(x, y);
			EXPECT_EQ((std::vector< float >{vertices.begin() + 3 * vertex, vertices.begin() + 3 * vertex + 3}), (std::vector< float >{position[0], position[1], position[2]})) << vertex;
		};
		expectPoint(0, 0, 0);
		expectPoint(1, 0, 1);
		expectPoint(4, 2, 0);
		expectPoint(6, 0, 2);
		expectPoint(8, 2, 2);

		grid->destroyFromHardware(true);
		// Clearing the local data removes the layout flags but keeps primitive restart. Without it
		// a later upload would write strips that the pipeline does not cut.
		EXPECT_EQ(grid->flags() & GeometryFlagsMask, static_cast< uint32_t >(EnablePrimitiveRestart));
		EXPECT_FALSE(grid->localData().isValid());
	}

	TEST_F(GridAndRawGeometryTest, AGroundLayoutCarriesTheFlagsAttributes)
	{
		constexpr uint32_t Ground{EnableTangentSpace | EnablePrimaryTextureCoordinates | EnableVertexColor | EnablePrimitiveRestart};

		auto grid = std::make_shared< VertexGridResource >(m_harness.resources(), "Ground", Ground);
		// The colour mode must be chosen before the load, which writes the vertices; the end of
		// this test shows the refusal afterwards.
		grid->enableVertexColorFromCoords();
		ASSERT_TRUE(grid->load(displacedGrid(0.3F)));
		ASSERT_TRUE(grid->isCreated());
		// 3 for the position, 9 for the tangent frame, 2 for the coordinates and 4 for the colour.
		// Coordinates therefore start at float 12 and the colour at 14, with blue at 16 and alpha
		// at 17.
		ASSERT_EQ(grid->vertexBufferObject()->vertexElementCount(), 18U);

		const auto & data = grid->localData();
		const auto vertices = download< float >(this->renderer(), *grid->vertexBufferObject());
		// Both start values lie outside the range of a colour, so the checks after the loop fail
		// if no vertex reaches the top or the bottom of the bounding box.
		float highestBlue = 2.0F;
		float lowestBlue = -1.0F;

		for ( size_t vertex = 0; vertex < vertices.size() / 18; ++vertex )
		{
			const auto * floats = vertices.data() + vertex * 18;
			EXPECT_EQ(floats[17], 1.0F) << "alpha";

			if ( std::abs(floats[1] - data.boundingBox().maximum[1]) < 1e-6F )
			{
				highestBlue = floats[16];
			}

			if ( std::abs(floats[1] - data.boundingBox().minimum[1]) < 1e-6F )
			{
				lowestBlue = floats[16];
			}

			/* The last column has u = the multiplier. */
			if ( std::abs(floats[0] - data.halfSize()) < 1e-6F )
			{
				EXPECT_NEAR(floats[12], data.uvMultiplier()[0] + data.uvOffset()[0], 1e-5F);
			}
		}

		// Blue falls with height: 1 at the lowest point and 0 at the highest.
		EXPECT_NEAR(highestBlue, 0.0F, 1e-5F);
		EXPECT_NEAR(lowestBlue, 1.0F, 1e-5F);

		Tests::TraceCapture capture;
		grid->enableVertexColor(Base::Math::Vector< 4, float >{1.0F, 1.0F, 1.0F, 1.0F});
		EXPECT_TRUE(capture.anyContains("Vertex color must be enabled before loading the data !"));
		EXPECT_EQ(grid->vertexColorMode(), VertexGridResource::VertexColorMode::FromCoordinates);
	}

	TEST_F(GridAndRawGeometryTest, ADisplacedGridDrawsItsCPURasterisation)
	{
		auto grid = std::make_shared< VertexGridResource >(m_harness.resources(), "Displaced", EnableNormal | EnablePrimitiveRestart);
		ASSERT_TRUE(grid->load(displacedGrid(0.5F)));
		ASSERT_TRUE(grid->isCreated());
		// Two triangles for each of the 24 * 24 quads: 1152 triangles, 3456 indices.
		EXPECT_EQ(grid->generateTriangleListIndicesForRT().size(), 3U * 2U * 24U * 24U);

		this->expectGridSilhouette(*grid);
	}

	TEST_F(GridAndRawGeometryTest, NewHeightsGoToNewBuffersWhileFramesInFlightKeepTheOldOnes)
	{
		auto grid = std::make_shared< VertexGridResource >(m_harness.resources(), "Living", EnablePrimitiveRestart);
		ASSERT_TRUE(grid->load(displacedGrid(0.1F)));
		ASSERT_TRUE(grid->isCreated());

		const auto * before = grid->vertexBufferObject();
		// The content is copied now; after the publication the old pointer serves for comparison
		// and is no longer read.
		const auto oldVertices = download< float >(this->renderer(), *before);
		const auto pendingBefore = this->renderer().deferredDestructor().pendingCount();

		ASSERT_TRUE(grid->stageGrid(displacedGrid(0.6F)));
		// Staging leaves the buffers alone and registers one update with the renderer, which the
		// flush then carries out.
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[1], 1U);
		EXPECT_EQ(grid->vertexBufferObject(), before) << "nothing changes before the frame publishes it";

		this->renderer().flushGeometryVideoMemoryUpdates();

		ASSERT_TRUE(grid->isCreated());
		EXPECT_NE(grid->vertexBufferObject(), before);
		// An acceleration structure built over the old vertices no longer matches the new heights
		// and has to be built again.
		EXPECT_TRUE(grid->isBLASStale());

		/* The buffers the GPU may still read wait in the deferred destructor, untouched. */
		if ( !this->renderer().deferredDestructor().isImmediate() )
		{
			// Two more entries wait: the old vertex buffer and the old index buffer. An immediate
			// destructor keeps nothing waiting, hence the condition.
			EXPECT_EQ(this->renderer().deferredDestructor().pendingCount(), pendingBefore + 2);
		}

		EXPECT_NE(download< float >(this->renderer(), *grid->vertexBufferObject()), oldVertices);
		this->expectGridSilhouette(*grid);

		/* Heights staged by another thread while the rendering thread publishes: each publication is whole. */
		std::thread stager{[&grid] {
			for ( int step = 0; step < 8; ++step )
			{
				EXPECT_TRUE(grid->stageGrid(displacedGrid(0.1F * static_cast< float >(step))));
			}
		}};

		// Nothing between the start of the thread and its join may leave the test, since
		// destroying a joinable thread ends the program. No fatal assertion stands in this part
		// for that reason.
		for ( int frame = 0; frame < 8; ++frame )
		{
			this->renderer().flushGeometryVideoMemoryUpdates();
		}

		stager.join();
		// The last heights may have been staged after the final pass of the loop, so one more
		// flush publishes what is left.
		this->renderer().flushGeometryVideoMemoryUpdates();
		ASSERT_TRUE(grid->isCreated());
		// However the threads interleave, the buffer keeps its full size of 3 * 25 * 25 = 1875
		// floats.
		EXPECT_EQ(download< float >(this->renderer(), *grid->vertexBufferObject()).size(), 3U * 25U * 25U);

		/* A grid of another size is refused. */
		Tests::TraceCapture capture;
		Grid other;
		ASSERT_TRUE(other.initializeByGridSize(1.0F, 8));
		// The grid in place has 24 cells a side and this one 8, so its vertices would not fit the
		// existing layout.
		EXPECT_FALSE(grid->stageGrid(other));
		EXPECT_TRUE(capture.anyContains("cannot replace it"));

		/* Without staged heights the update does nothing and says so. */
		EXPECT_TRUE(grid->updateVideoMemory());
		EXPECT_TRUE(capture.anyContains("Updating geometry in video memory is not handled yet !"));
	}

	TEST_F(GridAndRawGeometryTest, GridDescriptionsAreCheckedBeforeAllocation)
	{
		struct Case
		{
			const char * name;
			const char * json;
			bool loads;
			uint32_t cells;
			float uvMultiplier;
		};

		// A division that is too large is refused, but one that cannot be read as 32 bits, or a
		// root that is no object, falls back to 500. A missing multiplier also gives 500, while an
		// explicit zero leaves the grid's own 1.
		const std::vector< Case > cases{
			{"division past the maximum", R"({"Division": 4097, "Size": 10})", false, 0, 0.0F},
			{"division beyond 32 bits keeps the default", R"({"Division": 123456789012, "Size": 10})", true, 500, 500.0F},
			{"not a description", R"([1, 2])", true, 500, 500.0F},
			{"negative size", R"({"Division": 4, "Size": -3})", false, 0, 0.0F},
			{"zero multiplier keeps the grid's", R"({"Division": 4, "Size": 10, "UVMultiplier": 0})", true, 4, 1.0F},
			{"given multiplier", R"({"Division": 16, "Size": 10, "UVMultiplier": 3})", true, 16, 3.0F},
		};

		for ( const auto & [name, json, loads, cells, uvMultiplier] : cases )
		{
			SCOPED_TRACE(name);

			Json::Value value;
			ASSERT_TRUE(Json::Reader{}.parse(json, value));

			auto grid = std::make_shared< VertexGridResource >(m_harness.resources(), name, EnablePrimitiveRestart);
			EXPECT_EQ(grid->load(value), loads);

			if ( loads )
			{
				EXPECT_EQ(grid->localData().cellCount(), cells);
				EXPECT_EQ(grid->localData().uvMultiplier()[0], uvMultiplier);
				// One strip per row with two indices per point and a restart: 4 cells give 4 * (2
				// * 5 + 1) = 44 indices, 16 cells give 16 * (2 * 17 + 1) = 560.
				EXPECT_EQ(grid->indexBufferObject()->indexCount(), cells * (2 * (cells + 1) + 1));
			}
			else
			{
				EXPECT_EQ(grid->status(), Resources::Status::Failed);
				EXPECT_EQ(grid->vertexBufferObject(), nullptr);
			}
		}

		Tests::TraceCapture capture;
		auto refused = std::make_shared< VertexGridResource >(m_harness.resources(), "Refused", EnablePrimitiveRestart);
		Json::Value tooFine;
		tooFine["Division"] = 5000;
		EXPECT_FALSE(refused->load(tooFine));
		// The message must carry the name of the grid, the requested division and the limit, so
		// that the description at fault can be found.
		EXPECT_TRUE(capture.anyContains("Vertex grid 'Refused': a division of 5000 exceeds 4096 !"));

		auto empty = std::make_shared< VertexGridResource >(m_harness.resources(), "Empty", EnablePrimitiveRestart);
		EXPECT_FALSE(empty->load(Grid{}));
		EXPECT_TRUE(capture.anyContains("The grid geometry is invalid!"));
	}

	TEST(DisplacedGridResource, OneSurfaceCoversTheWholeGrid)
	{
		struct Case
		{
			float target;
			uint32_t cells;
			float cellSize;
		};

		// The grid is 10 units wide. A target of 3 gives 3 cells of 10 / 3 so that they fill the
		// width exactly, and a target wider than the grid gives one cell. Zero, a negative number
		// and NaN fall back to the grid's own 10 cells of 1 unit.
		for ( const auto & [target, cells, cellSize] : {Case{3.0F, 3, 10.0F / 3.0F}, Case{20.0F, 1, 10.0F}, Case{0.0F, 10, 1.0F}, Case{-1.0F, 10, 1.0F}, Case{NAN, 10, 1.0F}} )
		{
			DisplacedGridResource grid{Tests::FakeServiceProvider::instance(), "Displaced", target};
			EXPECT_TRUE(grid.isFlagEnabled(EnableMeshShadingSurface));
			EXPECT_EQ(grid.meshShadingSurface(), nullptr) << "no grid, no surface";
			EXPECT_FALSE(grid.meshShadingSurfaceFor({0.0F, 0.0F, 0.0F}).has_value());

			Grid data;
			ASSERT_TRUE(data.initializeByGridSize(10.0F, 10));
			ASSERT_TRUE(grid.load(data) || grid.status() == Resources::Status::Failed);

			/* The load's upload needs a renderer; the surface only needs the grid. */
			const auto * surface = grid.meshShadingSurface();
			ASSERT_NE(surface, nullptr);
			EXPECT_EQ(surface->cellCountX, cells) << target;
			EXPECT_EQ(surface->cellCountZ, cells);
			EXPECT_FLOAT_EQ(surface->cellSize, cellSize);
			// The grid is centred on the origin, so its surface starts at minus half its size on
			// both axes.
			EXPECT_FLOAT_EQ(surface->originX, -5.0F);
			EXPECT_FLOAT_EQ(surface->originZ, -5.0F);
			// A displaced grid answers to its own class and to that of the plain grid; the reverse
			// does not hold, as the end of the test shows.
			EXPECT_TRUE(grid.is(VertexGridResource::ClassUID));
			EXPECT_TRUE(grid.is(DisplacedGridResource::ClassUID));
		}

		VertexGridResource plain{Tests::FakeServiceProvider::instance(), "Plain"};
		EXPECT_FALSE(plain.is(DisplacedGridResource::ClassUID));
	}

	TEST_F(GridAndRawGeometryTest, RawArraysGoUpWithTheirBoundsAndDraw)
	{
		const std::vector< float > positions{-0.7F, -0.6F, 0.0F, 0.7F, -0.5F, 0.1F, 0.0F, 0.7F, -0.2F};

		auto triangle = std::make_shared< RawIndexedVertexResource >(m_harness.resources(), "Triangle");
		ASSERT_TRUE(triangle->load(positions, std::vector< uint32_t >{0, 1, 2}, {}, {}, {}, RawGeometryOptions{}));
		ASSERT_TRUE(triangle->isLoaded());
		ASSERT_TRUE(triangle->isCreated());
		EXPECT_EQ(triangle->boundingBox().maximum, (Vector3{0.7F, 0.7F, 0.1F}));
		EXPECT_EQ(triangle->boundingBox().minimum, (Vector3{-0.7F, -0.6F, -0.2F}));
		// The middle of the bounding box: (-0.6 + 0.7) / 2 = 0.05 and (-0.2 + 0.1) / 2 = -0.05.
		const Vector3 centre{0.0F, 0.05F, -0.05F};
		EXPECT_NEAR((triangle->boundingSphere().centre - centre).length(), 0.0F, 1e-6F);
		// The first corner lies about 0.957 from the centre. Half the diagonal of the box would be
		// about 0.967, so the sphere is fitted to the vertices and not to the box.
		EXPECT_NEAR(triangle->boundingSphere().radius, (Vector3{-0.7F, -0.6F, 0.0F} - centre).length(), 1e-6F) << "the farthest corner";
		EXPECT_EQ(triangle->subGeometryRange(5), triangle->subGeometryRange(0));

		const auto expected = Tests::GeometryFixture::rasterize(positions, 3, {0, 1, 2});
		EXPECT_TRUE(Tests::Offscreen::matchesReference(this->draw(*triangle), Tests::GeometryFixture::silhouette(expected), {.channel = 0, .pixelsOut = 4}));

		/* Separate arrays add their flags and interleave. */
		const std::vector< float > normals{0, 0, 1, 0, 0, 1, 0, 0, 1};
		const std::vector< float > colors{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
		RawGeometryOptions corners;
		// The corners replace the bounds of the positions and may come in either order, here the
		// larger first. The box from -1 to 1 then has half a diagonal of sqrt(1 + 1 + 1) as its
		// radius.
		corners.firstCorner = Vector3{1.0F, 1.0F, 1.0F};
		corners.secondCorner = Vector3{-1.0F, -1.0F, -1.0F};

		auto coloured = std::make_shared< RawVertexResource >(m_harness.resources(), "Coloured");
		ASSERT_TRUE(coloured->load(positions, normals, {}, colors, corners));
		// The resource was made without flags; the arrays that are present decide them, and the
		// empty coordinates add none.
		EXPECT_EQ(coloured->flags() & GeometryFlagsMask, static_cast< uint32_t >(EnableNormal | EnableVertexColor));
		EXPECT_EQ(coloured->vertexBufferObject()->vertexElementCount(), 10U);
		EXPECT_FLOAT_EQ(coloured->boundingSphere().radius, std::sqrt(3.0F));
		EXPECT_EQ(coloured->subGeometryRange(0), (std::array< uint32_t, 2 >{0, 3}));

		const auto readBack = download< float >(this->renderer(), *coloured->vertexBufferObject());
		// Floats 10 to 19 are the second vertex: its position, its normal and its green colour. A
		// wrong stride or order would mix in a neighbour.
		EXPECT_EQ((std::vector< float >{readBack.begin() + 10, readBack.begin() + 20}), (std::vector< float >{0.7F, -0.5F, 0.1F, 0, 0, 1, 0, 1, 0, 1}));
	}

	TEST_F(GridAndRawGeometryTest, RawCountsAndIndicesFromOutsideAreRefused)
	{
		const std::vector< float > nine{0, 0, 0, 1, 0, 0, 0, 1, 0};
		// The tenth float makes the size indivisible by 3, which serves both the interleaved and
		// the separate form of the load.
		const std::vector< float > ten{0, 0, 0, 1, 0, 0, 0, 1, 0, 5};

		struct Case
		{
			const char * name;
			std::function< bool (RawIndexedVertexResource &) > load;
			const char * message;
		};

		// Each case breaks one rule and leaves the rest valid, so the message found belongs to
		// that rule. The functions hold the two arrays by reference and must not outlive them.
		const std::vector< Case > cases{
			{"element count below 3", [&] (auto & geometry) { return geometry.load(nine, 2, std::vector< uint32_t >{0, 1, 2}, {}); }, "Vertex element count must be at least 3 (position xyz), got 2 !"},
			{"attributes not a multiple", [&] (auto & geometry) { return geometry.load(ten, 3, std::vector< uint32_t >{0, 1, 2}, {}); }, "Vertex attributes size (10) is not a multiple of vertexElementCount (3) !"},
			{"no index", [&] (auto & geometry) { return geometry.load(nine, 3, {}, {}); }, "Index buffer is empty !"},
			{"index past the vertices", [&] (auto & geometry) { return geometry.load(nine, 3, std::vector< uint32_t >{0, 1, 3}, {}); }, "has the index 3 (position 2) past its 3 vertices"},
			{"normals of another count", [&] (auto & geometry) { return geometry.load(nine, std::vector< uint32_t >{0, 1, 2}, std::vector< float >{0, 0, 1}, {}, {}, {}); }, "Normals size (3) does not match vertexCount * 3 (9) !"},
			{"positions not a multiple of 3", [&] (auto & geometry) { return geometry.load(ten, std::vector< uint32_t >{0, 1, 2}, {}, {}, {}, {}); }, "Positions size (10) must be a non-zero multiple of 3 !"},
		};

		for ( const auto & [name, load, message] : cases )
		{
			SCOPED_TRACE(name);
			Tests::TraceCapture capture;

			auto geometry = std::make_shared< RawIndexedVertexResource >(m_harness.resources(), name);
			EXPECT_FALSE(load(*geometry));
			EXPECT_TRUE(capture.anyContains(message));
			EXPECT_EQ(geometry->vertexBufferObject(), nullptr);
			EXPECT_EQ(geometry->status(), Resources::Status::Failed);
		}

		Tests::TraceCapture capture;
		auto noDefault = std::make_shared< RawVertexResource >(m_harness.resources(), "NoDefault");
		EXPECT_FALSE(noDefault->load());
		EXPECT_TRUE(capture.anyContains("Default loading is not supported for raw geometry resources !"));
		// After the failed load there is still no data, so the creation is refused on its own
		// account, with its own message.
		EXPECT_FALSE(noDefault->createOnHardware(this->renderer().transferManager()));
		EXPECT_TRUE(capture.anyContains("No data available ! Use load() with raw buffers first."));
	}

	TEST(PulledVertexResource, OnlyACountAndATopology)
	{
		Tests::TraceCapture capture;
		PulledVertexResource pulled{Tests::FakeServiceProvider::instance(), "Beam"};
		EXPECT_EQ(pulled.topology(), Topology::TriangleStrip);
		EXPECT_FALSE(pulled.load(Json::Value{}));
		EXPECT_TRUE(capture.anyContains("A pulled-vertex geometry is built by its owner, never loaded from data !"));
		// The refusal leaves the status as it was, unlike the other geometries here, which end up
		// as failed. The resource can still be created afterwards.
		EXPECT_EQ(pulled.status(), Resources::Status::Unloaded);

		// A transfer manager that was never set up is enough, because this geometry has no buffer
		// to send.
		Vulkan::TransferManager unused;
		EXPECT_TRUE(pulled.createOnHardware(unused));
		EXPECT_TRUE(pulled.isCreated());
		// No vertex count was set, so the range is empty, and an index past the first one gives
		// the same answer.
		EXPECT_EQ(pulled.subGeometryRange(3), (std::array< uint32_t, 2 >{0, 0}));
		EXPECT_EQ(pulled.vertexBufferObject(), nullptr);
		EXPECT_TRUE(pulled.updateVideoMemory());
		pulled.destroyFromHardware(false);
		EXPECT_FALSE(pulled.isCreated());
	}
}
