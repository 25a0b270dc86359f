#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Base/ThreadPool.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Renderable/LevelsOfDetail.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "RenderableTesting.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;
		using Tests::RenderableTesting::drawnTriangles;

		TEST(RenderableAutomaticLODPlan, LevelCountsFollowTheTargets)
		{
			struct Case
			{
				uint32_t triangles;
				uint32_t minimum;
				float ratio;
				uint32_t levels;
			};

			const std::vector< Case > cases{
				{800, 250, 0.33F, 1},      /* 264 kept, 87 below */
				{700, 250, 0.33F, 0},      /* 231 below: no job */
				{100000, 250, 0.33F, 3},   /* 33000, 10890, 3593 */
				{3732, 250, 0.33F, 2},     /* 1231, 406, then 134 below */
				{758, 250, 0.33F, 1},      /* 250.14 truncates to the minimum itself */
				{757, 250, 0.33F, 0},      /* 249.81 truncates below */
				{1000, 100, 0.5F, 3},      /* 500, 250, 125 */
				{0, 250, 0.33F, 0},
				{1000000, 250, 0.0F, 0},   /* a ratio of 0 aims at nothing */
			};

			for ( const auto & entry : cases )
			{
				SCOPED_TRACE(std::to_string(entry.triangles) + " triangles, minimum " + std::to_string(entry.minimum) + ", ratio " + std::to_string(entry.ratio));

				const AutomaticLODSettings settings{true, entry.minimum, entry.ratio};
				EXPECT_EQ(settings.plannedLevelCount(entry.triangles), entry.levels);
			}
		}

		/* Meshes over generated planes and the assimp samples, with the automatic generation switched on. */
		class AutomaticLOD : public Tests::RenderableTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->IsSkipped() || this->HasFatalFailure() )
					{
						return;
					}

					m_environment.settings().set< bool >(AutomaticLODSettings::EnableKey, true);
				}

				/* An indexed geometry of a flat grid: 2 × divisions² triangles. */
				std::shared_ptr< Geometry::IndexedVertexResource >
				plane (const std::string & name, uint32_t xDivisions, uint32_t zDivisions) const
				{
					Base::VertexFactory::ShapeBuilderOptions< float > options;
					options.enableNormal = true;
					options.enableTextureCoordinates = true;

					auto geometry = std::make_shared< Geometry::IndexedVertexResource >(this->resources(), name, Geometry::EnableNormal | Geometry::EnablePrimaryTextureCoordinates);
					EXPECT_TRUE(geometry->load(Base::VertexFactory::ShapeGenerator::generatePlane< float, uint32_t >(10.0F, 10.0F, xDivisions, zDivisions, options)));
					EXPECT_TRUE(waitFor(geometry));

					return geometry;
				}

				std::shared_ptr< MeshResource >
				meshOver (const std::string & name, const std::shared_ptr< Geometry::Interface > & geometry) const
				{
					auto mesh = std::make_shared< MeshResource >(this->resources(), name);
					EXPECT_TRUE(mesh->load(geometry, nullptr));
					EXPECT_TRUE(waitFor(mesh));

					return mesh;
				}

				/* Waits (bounded; sanitizer builds decimate far slower) until the mesh publishes that many levels. */
				template< typename mesh_t >
				static bool
				waitForLevels (const std::shared_ptr< mesh_t > & mesh, uint32_t count)
				{
					return Tests::eventually([&mesh, count] { return mesh->levelOfDetailCount() >= count; }, std::chrono::seconds{60});
				}

				[[nodiscard]]
				size_t
				lodMessages () const
				{
					size_t count = 0;

					for ( const auto & entry : m_traces.entries() )
					{
						count += entry.message.find("LOD") != std::string::npos ? 1 : 0;
					}

					return count;
				}
		};
	}

	TEST_F(AutomaticLOD, EightHundredTrianglesGiveExactlyOneLevel)
	{
		const auto geometry = this->plane("Grid800", 20, 20);
		ASSERT_EQ(geometry->localData().triangles().size(), 800U);

		const auto mesh = this->meshOver("Plane", geometry);
		ASSERT_EQ(mesh->status(), Status::Loaded);
		EXPECT_EQ(m_traces.count(Severity::Info, "SimpleMeshResource", "Generating 1 LOD level(s) for 'Plane' (800 triangles)."), 1U);

		ASSERT_TRUE(waitForLevels(mesh, 2));
		ASSERT_TRUE(Tests::eventually([this] { return m_traces.anyContains("LOD 1 ready for 'Plane'"); }));

		const auto * level = mesh->geometry(1);
		ASSERT_NE(level, nullptr);
		EXPECT_EQ(level->name(), "Plane_LOD1");
		const auto triangles = drawnTriangles(*level);
		EXPECT_NEAR(static_cast< double >(triangles), 264.0, 264.0 * 0.1) << "a third of the source";
		EXPECT_TRUE(m_traces.anyContains("LOD 1 ready for 'Plane' (" + std::to_string(triangles) + " triangles, 33%)."));

		/* The job generates nothing more; the source stays level 0 and bounds the mesh. */
		std::this_thread::sleep_for(std::chrono::milliseconds{100});
		EXPECT_EQ(mesh->levelOfDetailCount(), 2U);
		EXPECT_EQ(mesh->geometry(0), geometry.get());
		EXPECT_EQ(mesh->geometry(9), level);
		EXPECT_EQ(&mesh->boundingBox(), &geometry->boundingBox());
	}

	TEST_F(AutomaticLOD, AHundredThousandTrianglesGiveThreeLevels)
	{
		const auto geometry = this->plane("Grid100k", 250, 200);
		ASSERT_EQ(geometry->localData().triangles().size(), 100000U);

		const auto mesh = this->meshOver("Large", geometry);
		EXPECT_EQ(m_traces.count(Severity::Info, "SimpleMeshResource", "Generating 3 LOD level(s) for 'Large' (100000 triangles)."), 1U);
		ASSERT_TRUE(waitForLevels(mesh, 4));

		const std::vector< double > targets{100000.0, 33000.0, 10890.0, 3593.0};

		for ( uint32_t level = 0; level < 4; ++level )
		{
			SCOPED_TRACE(level);
			EXPECT_NEAR(static_cast< double >(drawnTriangles(*mesh->geometry(level))), targets[level], targets[level] * 0.02);
		}
	}

	TEST_F(AutomaticLOD, ReadersSeeTheLevelsAsTheyComeIn)
	{
		/* 30,000 triangles: three levels published one after the other while another thread reads them as the renderer
		 * does, without a lock: never past the published count, never a level without its buffers. */
		const auto mesh = this->meshOver("Read", this->plane("Grid30k", 150, 100));

		std::atomic_bool done{false};
		std::atomic_uint32_t readerFaults{0};
		std::atomic_uint32_t highestSeen{0};

		std::thread reader{[&] {
			/* The read after done is seen comes after the last level was published: it sees all of them. */
			for ( bool last = false; !last; )
			{
				last = done.load();

				const auto count = mesh->levelOfDetailCount();
				const auto * coarsest = mesh->geometry(count - 1);

				if ( count == 0 || coarsest == nullptr || coarsest->vertexBufferObject() == nullptr )
				{
					readerFaults.fetch_add(1);
				}

				highestSeen.store(std::max(highestSeen.load(), count));
			}
		}};

		const bool complete = waitForLevels(mesh, 4);
		done.store(true);
		reader.join();

		ASSERT_TRUE(complete);
		EXPECT_EQ(readerFaults.load(), 0U);
		EXPECT_EQ(highestSeen.load(), 4U);
	}

	TEST_F(AutomaticLOD, SmallMeshesOwnLevelsAndTheSwitchGiveNoJob)
	{
		/* 700 triangles: a third is below the minimum of 250. */
		const auto small = this->meshOver("Small", this->plane("Grid700", 14, 25));
		EXPECT_FALSE(small->hasLODJob());

		/* A mesh that carries its own levels says so and generates nothing. */
		const auto big = this->plane("Grid800", 20, 20);
		auto layered = std::make_shared< MultiLayerMeshResource >(this->resources(), "OwnLevels");
		const auto red = this->resources().container< Material::StandardResource >()->getResource("Red", false);
		ASSERT_TRUE(waitFor(red));
		EXPECT_TRUE(layered->load(std::vector< std::shared_ptr< Geometry::Interface > >{big, big}, {red}));
		ASSERT_TRUE(waitFor(layered));
		EXPECT_EQ(layered->status(), Status::Loaded);
		EXPECT_EQ(m_traces.count(Severity::Info, "MeshResource", "'OwnLevels' carries its own 2 LOD levels: no automatic LOD."), 1U);
		EXPECT_FALSE(layered->hasLODJob());

		/* Switched off (the default), a mesh that would get levels gets no message at all. */
		m_environment.settings().set< bool >(AutomaticLODSettings::EnableKey, false);
		const auto off = this->meshOver("Off", big);
		EXPECT_FALSE(off->hasLODJob());

		EXPECT_EQ(this->lodMessages(), 1U) << "only the own-levels message";
	}

	TEST_F(AutomaticLOD, AnAssimpModelGetsItsTwoLevels)
	{
		const auto faces = Tests::RenderableTesting::assimpFigure(Tests::RenderableTesting::AssimpModels / "WusonOBJ.obj", "Faces", m_environment.dataStores().parent_path());
		ASSERT_TRUE(faces.has_value());

		const auto mesh = this->loadDefinition< MeshResource >("Wuson", R"({"GeometryName": "WusonOBJ", "MaterialName": "Green"})");
		ASSERT_EQ(mesh->status(), Status::Loaded);
		EXPECT_EQ(m_traces.count(Severity::Info, "SimpleMeshResource", "Generating 2 LOD level(s) for 'Wuson' (" + std::to_string(*faces) + " triangles)."), 1U);

		ASSERT_TRUE(waitForLevels(mesh, 3));

		const std::vector< double > ratios{1.0, 0.33, 0.33 * 0.33};

		for ( uint32_t level = 0; level < 3; ++level )
		{
			SCOPED_TRACE(level);

			const auto * geometry = mesh->geometry(level);
			ASSERT_NE(geometry, nullptr);
			EXPECT_EQ(geometry->name(), level == 0 ? std::string{"WusonOBJ"} : "Wuson_LOD" + std::to_string(level));
			EXPECT_NEAR(static_cast< double >(drawnTriangles(*geometry)), ratios[level] * *faces, ratios[level] * *faces * 0.1);
		}
	}

	TEST_F(AutomaticLOD, ALevelThatLostAGroupIsDropped)
	{
		/* 55 groups: level 3 aims at 97 triangles, fewer than two per group, so decimation removes whole groups. A level
		 * without every group would draw layer i with the wrong sub-geometry: it is dropped with a warning. */
		m_environment.settings().set< uint32_t >(AutomaticLODSettings::MinTriangleCountKey, 50);

		const auto meshes = Tests::RenderableTesting::assimpFigure(Tests::RenderableTesting::AssimpModels / "regr01.obj", "Meshes", m_environment.dataStores().parent_path());
		ASSERT_TRUE(meshes.has_value());

		std::string layers;

		for ( uint32_t layer = 0; layer < *meshes; ++layer )
		{
			layers += std::string{layer == 0 ? "" : ", "} + R"({"MaterialName": "Blue"})";
		}

		const auto mesh = this->loadDefinition< MultiLayerMeshResource >("Regression", R"({"GeometryName": "regr01", "Layers": [)" + layers + "]}");
		ASSERT_EQ(mesh->status(), Status::Loaded);
		ASSERT_EQ(mesh->subGeometryCount(), *meshes);

		ASSERT_TRUE(Tests::eventually([this] { return m_traces.anyContains("LOD 3 of 'Regression' kept ") || m_traces.anyContains("LOD 3 ready for 'Regression'"); }, std::chrono::seconds{20}));

		EXPECT_TRUE(m_traces.anyContains("LOD 3 of 'Regression' kept ")) << "the decimation removed groups";
		EXPECT_TRUE(m_traces.anyContains("sub-geometries: the level is dropped."));

		for ( uint32_t level = 0; level < mesh->levelOfDetailCount(); ++level )
		{
			EXPECT_EQ(mesh->geometry(level)->subGeometryCount(), *meshes) << "published level " << level << " keeps every layer's sub-geometry";
		}

		EXPECT_LT(mesh->levelOfDetailCount(), 4U);
	}

	TEST_F(AutomaticLOD, DestructionStopsAndAwaitsItsJob)
	{
		const auto pool = m_environment.services().threadPool();
		ASSERT_NE(pool, nullptr);

		/* Queued behind busy workers: the destruction takes the job out of the queue. */
		{
			const auto geometry = this->plane("Queued", 20, 20);
			Tests::PoolBlocker blocker{*pool};
			auto mesh = this->meshOver("QueuedMesh", geometry);
			EXPECT_TRUE(mesh->hasLODJob());
			mesh.reset();
		}

		/* Running: a large mesh is destroyed in the middle of its decimation; the destructor returns once the job has
		 * stopped, and no level is published afterwards. */
		{
			auto mesh = this->meshOver("RunningMesh", this->plane("Running", 150, 150));
			ASSERT_TRUE(mesh->hasLODJob());
			std::this_thread::sleep_for(std::chrono::milliseconds{30});

			const auto start = std::chrono::steady_clock::now();
			mesh.reset();
			EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{5}) << "the stop reaches the decimator";
		}

		std::this_thread::sleep_for(std::chrono::milliseconds{200});
		EXPECT_FALSE(m_traces.anyContains("ready for 'QueuedMesh'"));
		EXPECT_FALSE(m_traces.anyContains("LOD 2 ready for 'RunningMesh'"));
	}
}
