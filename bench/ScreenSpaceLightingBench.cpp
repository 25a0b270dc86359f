/*
 * The screen-space lighting passes of the scene target at 640 × 360 on lavapipe, in one run, medians of interleaved
 * repetitions.
 * The deferred light resolve: 1024 point lights of 2 m reach scattered over a 40 m plane, its tile-culling pass and its
 * additive fullscreen draw recorded over the geometry buffer the scene pass left, with the tile culling on against the
 * same record with it off (every tile holds every light). Goal: culling at least 4 times faster (ratio <= 0.25).
 * The plane is of a matte standard material; the default camera looks straight down at it from high enough to see all
 * of it; an effect that asks for the geometry buffer and passes the frame on keeps the frame on the internal path, so
 * that the scene target holds normals, material properties, albedo and depth. The frames before the timing prepare the
 * resolve: each timed iteration records the prepared lights again, submits and waits.
 */

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/Eventually.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"

#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "StartedServices.hpp"

namespace
{
	using namespace Ovl;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	constexpr uint32_t TargetWidth{640};
	constexpr uint32_t TargetHeight{360};
	constexpr float PlaneSide{40.0F};
	constexpr uint32_t LightCount{1024};
	constexpr float LightReach{2.0F};
	constexpr double MinimumTime{0.5};
	constexpr int Repetitions{5};

	/** @brief The renderer, the plane, the lights and the prepared resolve. */
	struct Services
	{
		Services ()
		{
			environment.SetUp();
			harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			auto & settings = harness->platform().settings();
			settings.set< int >("Core/Video/Window/Width", static_cast< int >(TargetWidth));
			settings.set< int >("Core/Video/Window/Height", static_cast< int >(TargetHeight));

			if ( !harness->platform().primaryServices().initialize() || !harness->start() || harness->renderer().swapChain() == nullptr )
			{
				return;
			}

			auto & renderer = harness->renderer();
			renderer.createDefaultResources(harness->resources());
			input = std::make_unique< Input::Manager >(harness->platform().primaryServices(), harness->platform().window());

			material = std::make_shared< Graphics::Material::StandardResource >(harness->resources(), "BenchMatte");
			geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(harness->resources(), "BenchPlane", Graphics::Geometry::EnableNormal);
			mesh = std::make_shared< Graphics::Renderable::MeshResource >(harness->resources(), "BenchPlaneMesh");

			const bool materialMade = material->initializeEnqueuing(true) && material->setAlbedoComponent(Graphics::Material::StandardResource::Color{0.5F, 0.5F, 0.5F, 1.0F}) && material->setRoughnessComponent(0.6F) && material->setMetalnessComponent(0.0F) && material->setManualLoadSuccess(true);

			if ( !materialMade || !geometry->load(Base::VertexFactory::ShapeGenerator::generateQuad< float, uint32_t >(PlaneSide, PlaneSide, {})) || !mesh->load(geometry, material) || !Tests::eventually([this] { return mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); }, std::chrono::seconds{5}) )
			{
				return;
			}

			ready = this->buildScene() && this->prepared();
		}

		Services (const Services &) = delete;
		Services & operator= (const Services &) = delete;

		~Services ()
		{
			if ( harness != nullptr && harness->renderer().device() != nullptr )
			{
				harness->renderer().device()->waitIdle("ScreenSpaceLightingBench");
			}

			if ( scene != nullptr )
			{
				scene->disable();
			}

			work.reset();
			entities.clear();
			scene.reset();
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

		bool
		buildScene ()
		{
			scene = std::make_shared< Scenes::Scene >(harness->renderer(), audio, "DeferredLights", PlaneSide * 4.0F);
			scene->lightSet().enable(true);

			if ( !scene->enable(*input, harness->platform().settings()) )
			{
				return false;
			}

			const auto plane = scene->createStaticEntity("Plane", Frame{});

			if ( plane == nullptr || plane->componentBuilder< Scenes::Component::Visual >("Look").build(mesh, Graphics::RenderableInstance::Lighting::Enabled) == nullptr )
			{
				return false;
			}

			entities.push_back(plane);

			std::mt19937 random{1024};
			std::uniform_real_distribution< float > across{-PlaneSide * 0.5F, PlaneSide * 0.5F};
			std::uniform_real_distribution< float > height{0.2F, 1.5F};

			for ( uint32_t index = 0; index < LightCount; ++index )
			{
				auto entity = scene->createStaticEntity("Lamp" + std::to_string(index), Frame{Vector3{across(random), across(random), height(random)}});
				const auto light = entity != nullptr ? entity->componentBuilder< Scenes::Component::PointLight >("Bulb").build(0) : nullptr;

				if ( light == nullptr )
				{
					return false;
				}

				light->setIntensity(2.0F);
				light->setRadius(LightReach);
				entities.push_back(std::move(entity));
			}

			const auto cameraNode = scene->root()->findChild("DefaultCameraNode");
			const auto camera = cameraNode != nullptr ? std::dynamic_pointer_cast< Scenes::Component::Camera >(cameraNode->getComponent("DefaultCamera")) : nullptr;

			if ( camera == nullptr )
			{
				return false;
			}

			/* High enough to see the whole plane. */
			camera->move(Frame{Vector3{0.0F, 0.0F, PlaneSide * 1.4F}});
			scene->requirePostProcessStack().addEffect(Tests::geometryBufferPass(harness->renderer()));

			return true;
		}

		/** @brief A few frames, after which the resolve holds the 1024 lights prepared over the scene target. */
		bool
		prepared ()
		{
			auto & renderer = harness->renderer();

			for ( int frame = 0; frame < 4; ++frame )
			{
				scene->publishStateForRendering();

				if ( !renderer.beginFrame() )
				{
					return false;
				}

				renderer.renderFrame(scene, nullptr, nullptr);
			}

			renderer.device()->waitIdle("ScreenSpaceLightingBench");
			work = std::make_unique< BenchHarness::GPUWork >(renderer);

			return renderer.sceneRenderTarget() != nullptr && renderer.deferredLightResolve().resolvedLights().size() == LightCount && work->ready();
		}

		/** @brief The resolve recorded again, submitted and waited for. */
		bool
		recordResolve (bool culling)
		{
			auto & renderer = harness->renderer();
			auto & resolve = renderer.deferredLightResolve();
			const auto & target = *renderer.sceneRenderTarget();

			resolve.enableTileCulling(culling);

			return work->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
				return resolve.record(commandBuffer, target, scene->renderReadSlot(), target.viewMatrices());
			});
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
		std::unique_ptr< BenchHarness::GPUWork > work;
		bool ready{false};
	};

	void
	timeResolve (benchmark::State & state, bool culling)
	{
		auto * bench = startedServices< Services >(state, "the renderer, the plane or the prepared resolve did not start");

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !bench->recordResolve(culling) )
			{
				state.SkipWithError("the resolve could not be recorded or submitted");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * LightCount);
	}

	void
	BM_DeferredResolveTileCulled (benchmark::State & state)
	{
		timeResolve(state, true);
	}

	void
	BM_DeferredResolveEveryLightPerTile (benchmark::State & state)
	{
		timeResolve(state, false);
	}
}

/* The deferred light resolve of 1024 lights, culled per tile against every light in every tile. */
BENCHMARK(BM_DeferredResolveTileCulled)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DeferredResolveEveryLightPerTile)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		/* The deferred resolve: culling at least 4 times faster. */
		{"BM_DeferredResolveTileCulled", "BM_DeferredResolveEveryLightPerTile", 0.25}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
