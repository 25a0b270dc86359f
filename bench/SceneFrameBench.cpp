/*
 * The engine's whole frame over 100, 1,000 and 10,000 static lit cubes under one shadowed sun: one logics cycle of the
 * scene (its logic with the collision pass, then its publication for the rendering thread) and one render frame of the
 * renderer (begun, recorded, submitted and presented), as the two threads of the engine make them, on lavapipe.
 * Goal: within 2 times the floor at every count, by the medians of interleaved repetitions.
 * The logics thread's share alone (the cycle and its publication) is timed for reference, without a goal.
 * The floor is a bare Vulkan loop recording the same instanced draws and the same shadow pass into the same targets;
 * it is not written yet: the program prints "no floor yet" for every count instead of a ratio.
 * The cubes (1 m, of a matte standard material, lit) stand on a square grid in the plane z = 0, 2 m apart; the default
 * camera looks straight down at the grid from high enough to see all of it; the sun shines down along -Z with a
 * 1024² plain shadow map covering the grid. The window-less renderer draws a 256 × 256 chain, without the validation
 * layer. Only one count's scene lives at a time: a case whose count is not the scene's rebuilds it before its timing.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/Eventually.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"

#include "MedianRatios.hpp"
#include "StartedServices.hpp"

namespace
{
	using namespace Ovl;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	constexpr uint32_t ChainSize{256};
	constexpr float Spacing{2.0F};
	constexpr float CubeSide{1.0F};
	constexpr uint32_t SunMapResolution{1024};
	constexpr float SunIntensity{5.0F};
	constexpr std::array Counts{100, 1000, 10000};

	/** @brief The grid's side in cubes for a count: the smallest whose square holds the count. */
	[[nodiscard]]
	int
	gridSide (int count) noexcept
	{
		int side = 1;

		while ( side * side < count )
		{
			++side;
		}

		return side;
	}

	/** @brief The renderer, the material, the cube mesh and the scene of the count last asked for. */
	struct Services
	{
		Services ()
		{
			environment.SetUp();
			harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			auto & settings = harness->platform().settings();
			settings.set< int >("Core/Video/Window/Width", static_cast< int >(ChainSize));
			settings.set< int >("Core/Video/Window/Height", static_cast< int >(ChainSize));

			if ( !harness->platform().primaryServices().initialize() || !harness->start() || harness->renderer().swapChain() == nullptr )
			{
				return;
			}

			auto & renderer = harness->renderer();
			renderer.createDefaultResources(harness->resources());
			input = std::make_unique< Input::Manager >(harness->platform().primaryServices(), harness->platform().window());

			material = std::make_shared< Graphics::Material::StandardResource >(harness->resources(), "BenchMatte");
			geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(harness->resources(), "BenchCube", Graphics::Geometry::EnableNormal);
			mesh = std::make_shared< Graphics::Renderable::MeshResource >(harness->resources(), "BenchCubes");

			/* A matte material made by hand, the way a definition would describe it. */
			const bool materialMade = material->initializeEnqueuing(true) && material->setAlbedoComponent(Graphics::Material::StandardResource::Color{0.5F, 0.5F, 0.5F, 1.0F}) && material->setRoughnessComponent(1.0F) && material->setMetalnessComponent(0.0F) && material->setManualLoadSuccess(true);

			if ( !materialMade || !geometry->load(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(CubeSide, CubeSide, CubeSide, {})) || !mesh->load(geometry, material) || !Tests::eventually([this] { return mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); }, std::chrono::seconds{5}) )
			{
				return;
			}

			ready = true;
		}

		Services (const Services &) = delete;
		Services & operator= (const Services &) = delete;

		~Services ()
		{
			this->dropScene();
			mesh.reset();
			geometry.reset();
			material.reset();
			input.reset();

			if ( harness != nullptr && harness->renderer().device() != nullptr )
			{
				harness->renderer().deferredDestructor().flush();
				harness->renderer().clearDefaultResources();
			}

			harness.reset();
		}

		void
		dropScene ()
		{
			if ( scene == nullptr )
			{
				return;
			}

			harness->renderer().device()->waitIdle("SceneFrameBench");
			scene->disable();
			entities.clear();
			sun.reset();
			scene.reset();
			harness->renderer().deferredDestructor().flush();
			count = 0;
		}

		/** @brief The scene of a count, built unless it is the current one, and readied by a few frames; false when it fails. */
		bool
		sceneOf (int wanted)
		{
			if ( scene != nullptr && count == wanted )
			{
				return true;
			}

			this->dropScene();

			const int side = gridSide(wanted);
			const float extent = static_cast< float >(side) * Spacing;
			const float half = static_cast< float >(side - 1) * Spacing * 0.5F;
			scene = std::make_shared< Scenes::Scene >(harness->renderer(), audio, "Frame" + std::to_string(wanted), extent * 2.0F);
			scene->lightSet().enable(true);

			if ( !scene->enable(*input, harness->platform().settings()) )
			{
				return false;
			}

			for ( int index = 0; index < wanted; ++index )
			{
				const std::string name{"Cube" + std::to_string(index)};
				const Vector3 centre{static_cast< float >(index % side) * Spacing - half, static_cast< float >(index / side) * Spacing - half, 0.0F};
				auto entity = scene->createStaticEntity(name, Frame{centre});

				if ( entity == nullptr || entity->componentBuilder< Scenes::Component::Visual >("Look").build(mesh, Graphics::RenderableInstance::Lighting::Enabled) == nullptr )
				{
					return false;
				}

				entities.push_back(std::move(entity));
			}

			sun = scene->createStaticEntity("SunEntity", Frame{Vector3{0.0F, 0.0F, extent}});

			if ( sun == nullptr )
			{
				return false;
			}

			const auto light = sun->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build(SunMapResolution, extent * 1.5F);

			if ( light == nullptr || !light->enableShadowCasting(true) )
			{
				return false;
			}

			light->setColor(1.0F, 1.0F, 1.0F);
			light->setIntensity(SunIntensity);

			/* The default camera, high enough above the grid's centre to see all of it. */
			const auto cameraNode = scene->root()->findChild("DefaultCameraNode");
			const auto camera = cameraNode != nullptr ? std::dynamic_pointer_cast< Scenes::Component::Camera >(cameraNode->getComponent("DefaultCamera")) : nullptr;

			if ( camera == nullptr )
			{
				return false;
			}

			camera->move(Frame{Vector3{0.0F, 0.0F, extent * 1.2F}});
			count = wanted;

			/* The first frames ready the instances, the programs and the shadow map for the three render-state slots. */
			for ( int frame = 0; frame < 4; ++frame )
			{
				if ( !this->frame() )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief One cycle of the logics thread: the scene's logic with the collision pass, then its publication. */
		void
		logicsCycle ()
		{
			scene->processLogics(cycle++, true);
			scene->publishStateForRendering();
		}

		/** @brief One logics cycle, then one render frame; false when no image could be acquired. */
		bool
		frame ()
		{
			this->logicsCycle();

			auto & renderer = harness->renderer();

			if ( !renderer.beginFrame() )
			{
				return false;
			}

			renderer.renderFrame(scene, nullptr, nullptr);

			return true;
		}

		Tests::GPUEnvironment environment;
		std::unique_ptr< Tests::RendererHarness > harness;
		Audio::Manager audio;
		std::unique_ptr< Input::Manager > input;
		std::shared_ptr< Graphics::Material::StandardResource > material;
		std::shared_ptr< Graphics::Geometry::IndexedVertexResource > geometry;
		std::shared_ptr< Graphics::Renderable::MeshResource > mesh;
		std::shared_ptr< Scenes::Scene > scene;
		std::vector< std::shared_ptr< Scenes::StaticEntity > > entities;
		std::shared_ptr< Scenes::StaticEntity > sun;
		uint64_t cycle{0};
		int count{0};
		bool ready{false};
	};

	/** @brief The services with the scene of the case's count, or null (the state skipped) when either fails. */
	Services *
	servicesWithScene (benchmark::State & state)
	{
		auto * bench = startedServices< Services >(state, "the renderer, the material or the cube did not start");

		if ( bench != nullptr && !bench->sceneOf(static_cast< int >(state.range(0))) )
		{
			state.SkipWithError("the scene of the count could not be built or drawn");

			return nullptr;
		}

		return bench;
	}

	void
	BM_EngineFrame (benchmark::State & state)
	{
		auto * bench = servicesWithScene(state);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !bench->frame() )
			{
				state.SkipWithError("no swap-chain image was acquired");

				return;
			}
		}

		/* The frames in flight are part of the work timed. */
		bench->harness->renderer().device()->waitIdle("SceneFrameBench");
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	/* The logics thread's share of the frame alone. */
	void
	BM_LogicsCycle (benchmark::State & state)
	{
		auto * bench = servicesWithScene(state);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			bench->logicsCycle();
		}

		/* The static entities the cycles still run: the sun's (its light publishes every cycle) once the cubes sleep. */
		state.counters["awake"] = static_cast< double >(bench->scene->awakeStaticEntityCount());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
}

BENCHMARK(BM_EngineFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_LogicsCycle)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();

	for ( const int count : Counts )
	{
		std::printf("BM_EngineFrame/%-21d %-34s no floor yet (goal: within 2 times a bare Vulkan loop of the same draws and shadow pass)\n", count, "bare Vulkan floor");
	}

	benchmark::Shutdown();

	return 0;
}
