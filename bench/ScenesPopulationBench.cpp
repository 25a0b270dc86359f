/*
 * The render-list population of one view (Scene::prepareRender) over 1,000, 10,000 and 100,000 static entities, each
 * an unlit cube instance, against a peer doing the same work around Bullet's btDbvt::collideKDOP, in the same run.
 * Goal: at most 1.5 times slower, by the medians of interleaved repetitions.
 * Ours: the scene's whole render frame, whose begin and end bracket the culling, the filling of its lists, the staging
 * of every seen instance's transforms into the mapped instance buffer and the sort of its seven lists.
 * The peer: collideKDOP with the same six frustum planes on a top-down balanced tree, then, for each leaf reported, the
 * 64 bytes of its model matrix written into a mapped host-visible buffer of the same device and one item of the
 * scene's own type pushed into each of as many lists as the scene's frame filled, each list sorted by its keys.
 * The cubes stand on a cubic grid, 3 m apart; the camera stands at the middle of the grid's +Z face looking toward -Z
 * with a 90° field, so that about two thirds of them are in view. Each count has its scene and view, built once and
 * readied by a first frame before any timing. The window-less renderer runs on lavapipe, without the validation layer.
 * Two cases of each count:
 * - the view standing still: every frame after the first refills the lists in the order of the last, which the scene's
 *   sort takes over, while the peer sorts from scratch (the same keys in the same order every frame);
 * - the view walking: before each frame, on both sides alike, the camera takes the next of 96 steps a turn around a
 *   circle of 1 m in the plane of the +Z face (about 6.5 cm a step, the same sequence on both sides), so that the keys
 *   change and the cubes at the edges of the view come and go: the scene's sort finds its last order stale, or of
 *   another length, and puts it right or sorts afresh. The peer reads the six planes and the eye of the moved view
 *   each frame.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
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
#include "Vulkan/ShaderStorageBufferObject.hpp"

#include "MedianRatios.hpp"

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
	constexpr std::array ListKinds{Kind::Opaque, Kind::Translucent, Kind::OpaqueLighted, Kind::TranslucentLighted, Kind::ShadowCasting, Kind::TranslucentGB, Kind::TranslucentGBLighted};
	constexpr std::array Counts{1000, 10000, 100000};
	/* The walk of the moving view: a circle of this radius through the standing point, in this many steps a turn. */
	constexpr float WalkRadius{1.0F};
	constexpr uint64_t WalkSteps{96};

	/** @brief Whether the view stands still or walks a step before each frame. */
	enum class Motion
	{
		Standing,
		Walking
	};

	/** @brief Where the camera is, from its standing point, at a step of its walk; step 0 is the standing point itself. */
	[[nodiscard]]
	Vector3
	walkOffset (uint64_t step) noexcept
	{
		constexpr float Turn{6.28318530718F};
		const float angle = Turn * static_cast< float >(step % WalkSteps) / static_cast< float >(WalkSteps);

		return {WalkRadius * (std::cos(angle) - 1.0F), WalkRadius * std::sin(angle), 0.0F};
	}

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

	/** @brief One count's scene: its entities, its own view and what its first frame saw. */
	struct Population
	{
		std::unique_ptr< Scenes::Scene > scene;
		std::vector< std::shared_ptr< Scenes::StaticEntity > > entities;
		std::shared_ptr< Graphics::RenderTarget::View2D > target;
		std::vector< Vector3 > centres;
		/** @brief Where the camera stands: the middle of the grid's +Z face. */
		Vector3 standingPoint;
		/** @brief The entities of the opaque list after the first frame. */
		size_t seen{0};
		/** @brief How many of the seven lists the first frame filled. */
		size_t filledLists{0};
	};

	/** @brief The renderer, the cube mesh and the scene of each count for the whole program. */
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

			for ( const int count : Counts )
			{
				if ( !this->populate(count) )
				{
					return;
				}
			}

			ready = true;
		}

		Services (const Services &) = delete;
		Services & operator= (const Services &) = delete;

		~Services ()
		{
			if ( harness != nullptr && harness->renderer().device() != nullptr )
			{
				harness->renderer().device()->waitIdle("ScenesPopulationBench");
			}

			populations.clear();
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

		/** @brief Builds the scene of count cubes and its view, and readies its instances by a first frame; false when it fails or sees nothing. */
		bool
		populate (int count)
		{
			auto & population = populations[count];
			population.centres = gridCentres(count);
			const float extent = static_cast< float >(gridSide(count)) * Spacing;
			population.scene = std::make_unique< Scenes::Scene >(harness->renderer(), audio, "Population" + std::to_string(count), extent);

			for ( size_t index = 0; index < population.centres.size(); ++index )
			{
				const std::string name{"Cube" + std::to_string(index)};
				auto entity = population.scene->createStaticEntity(name, Frame{population.centres[index]});

				if ( entity == nullptr || entity->componentBuilder< Scenes::Component::Visual >(name + "Look").build(mesh, Graphics::RenderableInstance::Lighting::Disabled) == nullptr )
				{
					return false;
				}

				population.entities.push_back(std::move(entity));
			}

			population.target = std::make_shared< Graphics::RenderTarget::View2D >("BenchView" + std::to_string(count), TargetSize, TargetSize, Graphics::FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, 100.0F, false);

			if ( !population.target->createRenderTarget(harness->renderer()) )
			{
				return false;
			}

			/* At the middle of the +Z face, looking toward -Z; deep enough for the grid's far corners. */
			population.target->updateViewRangesProperties(FieldOfView, extent * 2.0F);
			population.standingPoint = Vector3{0.0F, 0.0F, extent * 0.5F};
			placeView(population, 0);
			population.scene->publishStateForRendering();

			/* The first frame readies every instance in view for the target. */
			if ( !frame(population) )
			{
				return false;
			}

			population.seen = population.scene->renderList(Kind::Opaque).size();
			population.filledLists = static_cast< size_t >(std::ranges::count_if(ListKinds, [&population] (Kind kind) { return !population.scene->renderList(kind).empty(); }));

			return population.seen > 0;
		}

		/** @brief The camera moved to a step of its walk (0: where it stands) and published for every render slot. */
		static
		void
		placeView (Population & population, uint64_t step) noexcept
		{
			auto & viewMatrices = population.target->viewMatrices();
			viewMatrices.updateViewCoordinates(Frame{population.standingPoint + walkOffset(step)}, {0.0F, 0.0F, 0.0F});

			for ( uint32_t slot = 0; slot < Scenes::Scene::RenderStateSlotCount; ++slot )
			{
				viewMatrices.publishStateForRendering(slot);
			}
		}

		/**
		 * @brief One render frame of the scene for its view: true when the view saw something. A list is put in key
		 * order at its first read, which the passes make; the frame reads each here, so that the sort is timed as it is
		 * on the peer's side.
		 */
		static
		bool
		frame (Population & population)
		{
			auto & scene = *population.scene;
			scene.beginRenderFrame();
			const bool result = scene.prepareRender(population.target);

			for ( const auto kind : ListKinds )
			{
				scene.renderList(kind).sort();
			}

			scene.endRenderFrame();

			return result;
		}

		Tests::GPUEnvironment environment;
		std::unique_ptr< Tests::RendererHarness > harness;
		Audio::Manager audio;
		std::shared_ptr< Graphics::Geometry::IndexedVertexResource > geometry;
		std::shared_ptr< Tests::InstanceTesting::SolidMaterial > material;
		std::shared_ptr< Graphics::Renderable::MeshResource > mesh;
		std::map< int, Population > populations;
		bool ready{false};
	};

	/** @brief The services, or null (the state skipped) when they did not start. */
	Services *
	services (benchmark::State & state)
	{
		static Services instance;

		if ( !instance.ready )
		{
			state.SkipWithError("the renderer, the cube, a scene or its view did not start, or a view saw nothing");

			return nullptr;
		}

		return &instance;
	}

	/** @brief The view's render frames, the view walking a step before each when it moves; it stands again at the end. */
	void
	prepareRender (benchmark::State & state, Motion motion)
	{
		auto * bench = services(state);

		if ( bench == nullptr )
		{
			return;
		}

		auto & population = bench->populations.at(static_cast< int >(state.range(0)));
		uint64_t step = 0;
		size_t seen = 0;

		for ( auto _ : state )
		{
			if ( motion == Motion::Walking )
			{
				Services::placeView(population, ++step);
			}

			benchmark::DoNotOptimize(Services::frame(population));
			seen += population.scene->renderList(Kind::Opaque).size();
		}

		if ( motion == Motion::Walking )
		{
			Services::placeView(population, 0);
		}

		/* The entities seen, on average over the frames. */
		state.counters["seen"] = state.iterations() > 0 ? static_cast< double >(seen) / static_cast< double >(state.iterations()) : 0.0;
		state.counters["lists"] = static_cast< double >(population.filledLists);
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

	/** @brief The column-major model matrix of an unrotated, unscaled cube at a centre: what the peer writes per leaf. */
	[[nodiscard]]
	std::array< float, 16 >
	translationMatrix (const Vector3 & centre) noexcept
	{
		return {1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, centre.x(), centre.y(), centre.z(), 1.0F};
	}

	/** @brief The six planes of the view's frustum as collideKDOP takes them. */
	struct KDOPPlanes
	{
		explicit KDOPPlanes (const Graphics::Frustum & frustum) noexcept
		{
			for ( size_t index = 0; index < 6; ++index )
			{
				const auto & plane = frustum.plane(static_cast< Graphics::Frustum::PlaneIndex >(index));
				normals[index] = btVector3{plane.normal.x(), plane.normal.y(), plane.normal.z()};
				offsets[index] = plane.distance;
			}
		}

		std::array< btVector3, 6 > normals{};
		std::array< btScalar, 6 > offsets{};
	};

	/** @brief The peer's frames, the view walking the same steps as ours before each when it moves; it stands again at the end. */
	void
	bulletKDOPWriteAndSort (benchmark::State & state, Motion motion)
	{
		auto * bench = services(state);

		if ( bench == nullptr )
		{
			return;
		}

		/* The same grid, the same view and as many lists as the scene's frame. */
		auto & population = bench->populations.at(static_cast< int >(state.range(0)));
		const auto & centres = population.centres;
		btDbvt tree;

		for ( size_t index = 0; index < centres.size(); ++index )
		{
			const auto & centre = centres[index];
			const btVector3 half{CubeSide * 0.5F, CubeSide * 0.5F, CubeSide * 0.5F};
			const btVector3 middle{centre.x(), centre.y(), centre.z()};
			tree.insert(btDbvtVolume::FromMM(middle - half, middle + half), reinterpret_cast< void * >(static_cast< intptr_t >(index)))->dataAsInt = static_cast< int >(index);
		}

		tree.optimizeTopDown();

		const auto & viewMatrices = population.target->viewMatrices();

		constexpr size_t MatrixBytes{16 * sizeof(float)};
		Vulkan::ShaderStorageBufferObject buffer{bench->harness->renderer().device(), centres.size() * MatrixBytes, true};

		if ( !buffer.createOnHardware() )
		{
			state.SkipWithError("the peer's host-visible buffer was not created");

			return;
		}

		const Frame coordinates{};
		LeafCollector collector;
		std::vector< std::vector< std::pair< uint64_t, Scenes::RenderBatch > > > lists(population.filledLists);
		collector.indices.reserve(centres.size());

		for ( auto & list : lists )
		{
			list.reserve(centres.size());
		}

		KDOPPlanes planes{viewMatrices.frustum(0, 0)};
		auto eye = viewMatrices.position(0);
		uint64_t step = 0;
		size_t seen = 0;

		for ( auto _ : state )
		{
			if ( motion == Motion::Walking )
			{
				Services::placeView(population, ++step);
				planes = KDOPPlanes{viewMatrices.frustum(0, 0)};
				eye = viewMatrices.position(0);
			}

			collector.indices.clear();

			for ( auto & list : lists )
			{
				list.clear();
			}

			auto * mapped = static_cast< std::byte * >(buffer.mapMemory(0, VK_WHOLE_SIZE));

			if ( mapped == nullptr )
			{
				state.SkipWithError("the peer's buffer could not be mapped");

				return;
			}

			btDbvt::collideKDOP(tree.m_root, planes.normals.data(), planes.offsets.data(), 6, collector);
			seen += collector.indices.size();

			for ( size_t written = 0; written < collector.indices.size(); ++written )
			{
				const auto index = collector.indices[written];
				const auto matrix = translationMatrix(centres[index]);
				std::memcpy(mapped + written * MatrixBytes, matrix.data(), MatrixBytes);

				const auto key = Scenes::RenderListRules::frontToBackKey(Vector3::distance(centres[index], eye));

				for ( auto & list : lists )
				{
					list.emplace_back(key, Scenes::RenderBatch{nullptr, &coordinates, 0, 0});
				}
			}

			buffer.unmapMemory(0, collector.indices.size() * MatrixBytes);

			for ( auto & list : lists )
			{
				std::ranges::sort(list, {}, &std::pair< uint64_t, Scenes::RenderBatch >::first);
			}

			benchmark::DoNotOptimize(lists.data());
		}

		if ( motion == Motion::Walking )
		{
			Services::placeView(population, 0);
		}

		state.counters["seen"] = state.iterations() > 0 ? static_cast< double >(seen) / static_cast< double >(state.iterations()) : 0.0;
		state.counters["lists"] = static_cast< double >(lists.size());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	/** @brief Each side with the view standing and walking, at each count. */
	void
	registerCases ()
	{
		using Case = void (*) (benchmark::State &, Motion);
		const std::array< std::tuple< const char *, Case, Motion >, 4 > cases{{
			{"BM_PrepareRender", prepareRender, Motion::Standing},
			{"BM_BulletKDOPWriteAndSort", bulletKDOPWriteAndSort, Motion::Standing},
			{"BM_PrepareRenderWalkingView", prepareRender, Motion::Walking},
			{"BM_BulletKDOPWriteAndSortWalkingView", bulletKDOPWriteAndSort, Motion::Walking}
		}};

		for ( const auto & [name, run, motion] : cases )
		{
			auto * registered = benchmark::RegisterBenchmark(name, run, motion);

			for ( const int count : Counts )
			{
				registered->Arg(count);
			}

			registered->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true)->UseRealTime();
		}
	}
}

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	registerCases();

	MedianRatioReporter reporter{{
		{"BM_PrepareRender/1000", "BM_BulletKDOPWriteAndSort/1000", 1.5},
		{"BM_PrepareRender/10000", "BM_BulletKDOPWriteAndSort/10000", 1.5},
		{"BM_PrepareRender/100000", "BM_BulletKDOPWriteAndSort/100000", 1.5},
		{"BM_PrepareRenderWalkingView/1000", "BM_BulletKDOPWriteAndSortWalkingView/1000", 1.5},
		{"BM_PrepareRenderWalkingView/10000", "BM_BulletKDOPWriteAndSortWalkingView/10000", 1.5},
		{"BM_PrepareRenderWalkingView/100000", "BM_BulletKDOPWriteAndSortWalkingView/100000", 1.5}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
