/*
 * The render-list population of one view (Scene::prepareRender) over 1,000, 10,000 and 100,000 static entities, each
 * an unlit cube instance, against Bullet's btDbvt::collideKDOP with the same six frustum planes followed by std::sort of
 * the same keys, in the same run. Goal: at most 2 times slower.
 * The cubes stand on a cubic grid, 3 m apart; the camera stands at the middle of the grid's +Z face looking toward -Z
 * with a 90° field, so that about two thirds of them are in view. The instances are readied before the timing, and the
 * timed frame is the scene's whole render frame (its begin and end bracket the population and the sort of its lists).
 * The window-less renderer runs on lavapipe, without the validation layer.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderableInstance/SolidMaterial.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/RenderBatch.hpp"
#include "Scenes/RenderListRules.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"

namespace
{
	using namespace Ovl;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Frame = Base::Math::CartesianFrame< float >;
	using Kind = Scenes::Scene::RenderListKind;

	constexpr float Spacing{3.0F};
	constexpr float CubeSide{1.0F};
	constexpr float FieldOfView{90.0F};
	constexpr uint32_t TargetSize{64};

	/** @brief The grid's side in cubes for a count: the smallest whose cube holds the count. */
	[[nodiscard]]
	int
	gridSide (int count) noexcept
	{
		int side = 1;

		while ( side * side * side < count )
		{
			++side;
		}

		return side;
	}

	/** @brief The centres of count cubes, filled row by row on a grid centred at the origin. */
	[[nodiscard]]
	std::vector< Vector3 >
	gridCentres (int count)
	{
		const int side = gridSide(count);
		const float half = static_cast< float >(side - 1) * Spacing * 0.5F;
		std::vector< Vector3 > centres;
		centres.reserve(static_cast< size_t >(count));

		for ( int index = 0; index < count; ++index )
		{
			const int x = index % side;
			const int y = (index / side) % side;
			const int z = index / (side * side);
			centres.emplace_back(static_cast< float >(x) * Spacing - half, static_cast< float >(y) * Spacing - half, static_cast< float >(z) * Spacing - half);
		}

		return centres;
	}

	/** @brief The renderer, the cube mesh and one view target for the whole program. */
	struct Services
	{
		Services ()
		{
			environment.SetUp();
			harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			if ( !harness->start() )
			{
				return;
			}

			auto & renderer = harness->renderer();
			geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(harness->resources(), "BenchCube", Graphics::Geometry::EnableNormal);
			material = std::make_shared< Tests::InstanceTesting::SolidMaterial >(harness->resources(), renderer, "BenchRed", std::array< float, 4 >{1.0F, 0.0F, 0.0F, 1.0F});
			mesh = std::make_shared< Graphics::Renderable::MeshResource >(harness->resources(), "BenchCubes");

			if ( !geometry->load(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(CubeSide, CubeSide, CubeSide, {})) || !material->valid() || !material->finishLoad() || !mesh->load(geometry, material) || !this->waitForMesh() )
			{
				return;
			}

			target = std::make_shared< Graphics::RenderTarget::View2D >("BenchView", TargetSize, TargetSize, Graphics::FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, 100.0F, false);
			ready = target->createRenderTarget(renderer);
		}

		Services (const Services &) = delete;
		Services & operator= (const Services &) = delete;

		~Services ()
		{
			if ( harness != nullptr && harness->renderer().device() != nullptr )
			{
				harness->renderer().device()->waitIdle("ScenesPopulationBench");
			}

			scene.reset();
			entities.clear();
			target.reset();
			mesh.reset();
			material.reset();
			geometry.reset();

			if ( harness != nullptr )
			{
				harness->renderer().deferredDestructor().flush();
			}

			harness.reset();
		}

		/** @brief The mesh loads on the resource threads: a bounded wait. */
		bool
		waitForMesh () const
		{
			for ( int attempt = 0; attempt < 500 && !mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); ++attempt )
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{10});
			}

			return mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation);
		}

		/** @brief A scene of count cubes seen by the target, its instances readied by a first population; the number of entities in view, or 0. */
		size_t
		populate (int count)
		{
			if ( scene != nullptr && entities.size() == static_cast< size_t >(count) )
			{
				return seen;
			}

			if ( harness->renderer().device() != nullptr )
			{
				harness->renderer().device()->waitIdle("ScenesPopulationBench");
			}

			entities.clear();
			scene.reset();
			harness->renderer().deferredDestructor().flush();

			const auto centres = gridCentres(count);
			const float extent = static_cast< float >(gridSide(count)) * Spacing;
			scene = std::make_unique< Scenes::Scene >(harness->renderer(), audio, "Population", extent);

			for ( size_t index = 0; index < centres.size(); ++index )
			{
				const std::string name{"Cube" + std::to_string(index)};
				auto entity = scene->createStaticEntity(name, Frame{centres[index]});

				if ( entity == nullptr || entity->componentBuilder< Scenes::Component::Visual >(name + "Look").build(mesh, Graphics::RenderableInstance::Lighting::Disabled) == nullptr )
				{
					return 0;
				}

				entities.push_back(std::move(entity));
			}

			/* At the middle of the +Z face, looking toward -Z; deep enough for the grid's far corners. */
			camera = Frame{Vector3{0.0F, 0.0F, extent * 0.5F}};
			target->updateViewRangesProperties(FieldOfView, extent * 2.0F);
			target->viewMatrices().updateViewCoordinates(camera, {0.0F, 0.0F, 0.0F});

			for ( uint32_t slot = 0; slot < Scenes::Scene::RenderStateSlotCount; ++slot )
			{
				target->viewMatrices().publishStateForRendering(slot);
			}

			scene->publishStateForRendering();

			/* The first frame readies every instance in view for the target. */
			if ( !this->frame() )
			{
				return 0;
			}

			seen = scene->renderList(Kind::Opaque).size();

			return seen;
		}

		/**
		 * @brief One render frame of the scene for the target: true when the view saw something. A list is put in key
		 * order at its first read, which the passes make; the frame reads each here, so that the sort is timed as it is
		 * on the peer's side.
		 */
		bool
		frame ()
		{
			scene->beginRenderFrame();
			const bool result = scene->prepareRender(target);

			for ( const auto kind : {Kind::Opaque, Kind::Translucent, Kind::OpaqueLighted, Kind::TranslucentLighted, Kind::ShadowCasting, Kind::TranslucentGB, Kind::TranslucentGBLighted} )
			{
				scene->renderList(kind).sort();
			}

			scene->endRenderFrame();

			return result;
		}

		Tests::GPUEnvironment environment;
		std::unique_ptr< Tests::RendererHarness > harness;
		Audio::Manager audio;
		std::shared_ptr< Graphics::Geometry::IndexedVertexResource > geometry;
		std::shared_ptr< Tests::InstanceTesting::SolidMaterial > material;
		std::shared_ptr< Graphics::Renderable::MeshResource > mesh;
		std::shared_ptr< Graphics::RenderTarget::View2D > target;
		std::unique_ptr< Scenes::Scene > scene;
		std::vector< std::shared_ptr< Scenes::StaticEntity > > entities;
		Frame camera;
		size_t seen{0};
		bool ready{false};
	};

	Services *
	services (benchmark::State & state)
	{
		static Services instance;

		if ( !instance.ready )
		{
			state.SkipWithError("the renderer, the cube or the view did not start");

			return nullptr;
		}

		return &instance;
	}

	void
	BM_PrepareRender (benchmark::State & state)
	{
		auto * bench = services(state);

		if ( bench == nullptr )
		{
			return;
		}

		const size_t seen = bench->populate(static_cast< int >(state.range(0)));

		if ( seen == 0 )
		{
			state.SkipWithError("the scene was not built or its view saw nothing");

			return;
		}

		for ( auto _ : state )
		{
			benchmark::DoNotOptimize(bench->frame());
		}

		state.counters["seen"] = static_cast< double >(seen);
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	/** @brief The leaves collideKDOP reports, as the indices of their cubes. */
	struct LeafCollector final : btDbvt::ICollide
	{
		void
		Process (const btDbvtNode * leaf) override
		{
			indices.push_back(static_cast< uint32_t >(leaf->dataAsInt));
		}

		std::vector< uint32_t > indices;
	};

	void
	BM_BulletKDOPAndSort (benchmark::State & state)
	{
		auto * bench = services(state);

		if ( bench == nullptr )
		{
			return;
		}

		/* The same grid and the same camera as the scene's. */
		const int count = static_cast< int >(state.range(0));

		if ( bench->populate(count) == 0 )
		{
			state.SkipWithError("the scene was not built or its view saw nothing");

			return;
		}

		const auto centres = gridCentres(count);
		btDbvt tree;

		for ( size_t index = 0; index < centres.size(); ++index )
		{
			const auto & centre = centres[index];
			const btVector3 half{CubeSide * 0.5F, CubeSide * 0.5F, CubeSide * 0.5F};
			const btVector3 middle{centre.x(), centre.y(), centre.z()};
			tree.insert(btDbvtVolume::FromMM(middle - half, middle + half), reinterpret_cast< void * >(static_cast< intptr_t >(index)))->dataAsInt = static_cast< int >(index);
		}

		tree.optimizeTopDown();

		const auto & frustum = bench->target->viewMatrices().frustum(0, 0);
		std::array< btVector3, 6 > normals{};
		std::array< btScalar, 6 > offsets{};

		for ( size_t index = 0; index < 6; ++index )
		{
			const auto & plane = frustum.plane(static_cast< Graphics::Frustum::PlaneIndex >(index));
			normals[index] = btVector3{plane.normal.x(), plane.normal.y(), plane.normal.z()};
			offsets[index] = plane.distance;
		}

		const auto eye = bench->target->viewMatrices().position(0);
		LeafCollector collector;
		std::vector< std::pair< uint64_t, uint32_t > > keys;
		collector.indices.reserve(centres.size());
		keys.reserve(centres.size());

		for ( auto _ : state )
		{
			collector.indices.clear();
			keys.clear();
			btDbvt::collideKDOP(tree.m_root, normals.data(), offsets.data(), 6, collector);

			for ( const auto index : collector.indices )
			{
				keys.emplace_back(Scenes::RenderListRules::frontToBackKey(Vector3::distance(centres[index], eye)), index);
			}

			std::sort(keys.begin(), keys.end());
			benchmark::DoNotOptimize(keys.data());
		}

		state.counters["seen"] = static_cast< double >(collector.indices.size());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
}

/* Each count's pair one after the other: the scene of a count is built once for both. */
BENCHMARK(BM_PrepareRender)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletKDOPAndSort)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareRender)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletKDOPAndSort)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareRender)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletKDOPAndSort)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
