/*
 * Builds one scene of small cubes and times how long different ways of recording their draws take
 * on the CPU. The four benchmarks share a static Scene, constructed by the first call to scene(),
 * which holds the renderer, the instances, the batch list and the raw Vulkan entry points. Each
 * benchmark fetches it before its timed loop, then hands measureRecording() a callable that fills
 * one command buffer. The results are meant to be read in pairs: tracked against raw draws, and
 * batched against individual cubes.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderableInstance/SolidMaterial.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/*
 * Recording the draws of renderable instances on lavapipe, without the validation layer, in one run:
 * - 10,000 Unique draws of one cube recorded with a render-state tracker, against the raw vkCmd* loop of the same
 *   work per draw (its geometry bind, its 68-byte push and its indexed draw). Goal: at most 2 times slower.
 * - 4,096 cubes batched by the multi-draw-indirect builder (build and dispatch), against the same drawn one by one.
 *   Goal: at most 0.25 times as long.
 * The command buffers are recorded, never submitted.
 */

namespace
{
	using namespace Ovl;

	constexpr int UniqueDraws{10000};
	// Must not exceed UniqueDraws, because the batches and BM_IndividualCubes index into the
	// instances made for the unique draws.
	constexpr int BatchedDraws{4096};

	// Owns what the benchmarks use. The constructor returns early at the first failed step and
	// leaves ready false, so a partly built scene is never measured.
	struct Scene
	{
		Scene ()
		{
			environment.SetUp();
			harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			if ( !harness->start() )
			{
				return;
			}

			auto & renderer = harness->renderer();
			target = std::make_shared< Graphics::RenderTarget::Texture2D >("BenchTarget", 64, 64, 4, 100.0F, false);

			if ( !target->createRenderTarget(renderer) )
			{
				return;
			}

			// BM_RawDraws later reads its projection and view matrices from this same object, so
			// both sides of the comparison use one camera.
			auto & view = target->viewMatrices();
			view.updatePerspectiveViewProperties(64.0F, 64.0F, 60.0F, 100.0F);
			view.updateViewCoordinates(Base::Math::CartesianFrame< float >{{0.0F, 0.0F, 4.0F}}, {0.0F, 0.0F, 0.0F});
			view.publishStateForRendering(0);

			if ( !view.updateVideoMemory(0, 0) )
			{
				return;
			}

			geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(harness->resources(), "BenchCube", Graphics::Geometry::EnableNormal);
			material = std::make_shared< Tests::InstanceTesting::SolidMaterial >(harness->resources(), renderer, "BenchRed", std::array< float, 4 >{1.0F, 0.0F, 0.0F, 1.0F});
			mesh = std::make_shared< Graphics::Renderable::MeshResource >(harness->resources(), "BenchCubes");

			// The order matters and each step runs only if the one before succeeded: the mesh is
			// loaded from the geometry and the material, and only then is there a load to wait
			// for.
			if ( !geometry->load(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(1.0F, 1.0F, 1.0F, {})) || !material->valid() || !material->finishLoad() || !mesh->load(geometry, material) || !this->waitForMesh() )
			{
				return;
			}

			const Tessaline::Generator::SceneData noScene{};
			constexpr std::array< Graphics::RenderPassType, 1 > SimplePass{Graphics::RenderPassType::SimplePass};

			for ( int index = 0; index < UniqueDraws; ++index )
			{
				// Lays the instances out on a grid of 100 columns. Index 250 is column 50, row 2,
				// so x = -1.8 + 3.6 * 0.5 = 0 and y = -1.8 + 3.6 * 0.02 = -1.728. With 10,000
				// instances the rows also run from 0 to 99; a larger count would go on past y =
				// 1.8.
				const float x = -1.8F + 3.6F * static_cast< float >(index % 100) / 100.0F;
				const float y = -1.8F + 3.6F * static_cast< float >(index / 100) / 100.0F;
				frames.emplace_back(Base::Math::Vector< 3, float >{x, y, 0.0F}, Base::Math::Vector< 3, float >{0.02F, 0.02F, 0.02F});

				auto instance = std::make_shared< Graphics::RenderableInstance::Unique >(mesh, 0);

				// Every instance is prepared for both paths, since the first 4,096 are drawn one
				// by one and through the batch builder.
				if ( !instance->getReadyForRender(noScene, target, SimplePass, renderer) || !instance->getReadyForMDI(noScene, target, renderer) )
				{
					return;
				}

				instances.push_back(std::move(instance));
			}

			for ( int index = 0; index < BatchedDraws; ++index )
			{
				// Takes the address of a frame, so this loop must come after the one that fills
				// the vector: a later emplace_back() could reallocate it and leave the batches
				// with dangling pointers. The index gives each entry its own key.
				batches.emplace(static_cast< uint64_t >(index), Scenes::RenderBatch{instances[static_cast< size_t >(index)], &frames[static_cast< size_t >(index)], 0, 0});
			}

			/* The raw entry points, from the loader as the library's own. */
			const auto getInstanceProcAddr = harness->platform().platform().vulkanLoader().getInstanceProcAddr();
			const auto instanceHandle = harness->platform().instance().handle();
			cmdBindPipeline = reinterpret_cast< PFN_vkCmdBindPipeline >(getInstanceProcAddr(instanceHandle, "vkCmdBindPipeline"));
			cmdBindVertexBuffers = reinterpret_cast< PFN_vkCmdBindVertexBuffers >(getInstanceProcAddr(instanceHandle, "vkCmdBindVertexBuffers"));
			cmdBindIndexBuffer = reinterpret_cast< PFN_vkCmdBindIndexBuffer >(getInstanceProcAddr(instanceHandle, "vkCmdBindIndexBuffer"));
			cmdPushConstants = reinterpret_cast< PFN_vkCmdPushConstants >(getInstanceProcAddr(instanceHandle, "vkCmdPushConstants"));
			cmdDrawIndexed = reinterpret_cast< PFN_vkCmdDrawIndexed >(getInstanceProcAddr(instanceHandle, "vkCmdDrawIndexed"));

			// The lookup returns null for a command it cannot find, and BM_RawDraws calls these
			// pointers without checking them again.
			if ( cmdBindPipeline == nullptr || cmdBindVertexBuffers == nullptr || cmdBindIndexBuffer == nullptr || cmdPushConstants == nullptr || cmdDrawIndexed == nullptr )
			{
				return;
			}

			builder = std::make_unique< Graphics::MDI::BatchBuilder >(renderer.device(), 1);
			pool = std::make_shared< Vulkan::CommandPool >(renderer.device(), renderer.graphicsQueue()->familyIndex(), true, true);
			// The last step of the constructor, and the only place where ready can become true.
			ready = builder->createResources() && pool->createOnHardware();
		}

		Scene (const Scene &) = delete;
		Scene & operator= (const Scene &) = delete;

		~Scene ()
		{
			// Vulkan objects may be destroyed only once the device no longer uses them, so the
			// wait comes first. The resets then go from the users to what they were built on:
			// builder and pool, batches and instances, mesh before its material and geometry, and
			// the harness with its renderer last.
			if ( harness != nullptr && harness->renderer().device() != nullptr )
			{
				harness->renderer().device()->waitIdle("RenderableRecordBench");
			}

			builder.reset();
			pool.reset();
			batches.clear();
			instances.clear();
			mesh.reset();
			material.reset();
			geometry.reset();
			target.reset();
			harness.reset();
		}

		/** @brief The mesh loads on the resource threads: a bounded wait. */
		bool
		waitForMesh () const
		{
			// At most 500 sleeps of 10 ms, so a load that never completes gives up after about
			// five seconds. The flag is read once more after the loop, which also counts a mesh
			// that became ready during the last sleep.
			for ( int attempt = 0; attempt < 500 && !mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); ++attempt )
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{10});
			}

			return mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation);
		}

		/** @brief The simple-pass request of one instance. */
		[[nodiscard]]
		Graphics::RenderableInstance::RenderRequest
		request (size_t index) const
		{
			Graphics::RenderableInstance::RenderRequest request;
			request.renderTarget = target;
			request.renderPassType = Graphics::RenderPassType::SimplePass;
			// A raw pointer into frames, valid as long as the vector is neither resized nor
			// destroyed.
			request.worldCoordinates = &frames[index];

			return request;
		}

		Tests::GPUEnvironment environment;
		std::unique_ptr< Tests::RendererHarness > harness;
		std::shared_ptr< Graphics::RenderTarget::Texture2D > target;
		std::shared_ptr< Graphics::Geometry::IndexedVertexResource > geometry;
		std::shared_ptr< Tests::InstanceTesting::SolidMaterial > material;
		std::shared_ptr< Graphics::Renderable::MeshResource > mesh;
		std::vector< Base::Math::CartesianFrame< float > > frames;
		std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > instances;
		Scenes::RenderBatch::List batches;
		std::unique_ptr< Graphics::MDI::BatchBuilder > builder;
		std::shared_ptr< Vulkan::CommandPool > pool;
		PFN_vkCmdBindPipeline cmdBindPipeline{nullptr};
		PFN_vkCmdBindVertexBuffers cmdBindVertexBuffers{nullptr};
		PFN_vkCmdBindIndexBuffer cmdBindIndexBuffer{nullptr};
		PFN_vkCmdPushConstants cmdPushConstants{nullptr};
		PFN_vkCmdDrawIndexed cmdDrawIndexed{nullptr};
		bool ready{false};
	};

	// Returns null after marking the benchmark as skipped when the scene is not ready. The static
	// is constructed once, so a failed start is not retried and the remaining benchmarks are
	// skipped too.
	Scene *
	scene (benchmark::State & state)
	{
		static Scene instance;

		if ( !instance.ready )
		{
			state.SkipWithError("the renderer, the cube or its instances did not start");

			return nullptr;
		}

		return &instance;
	}

	/* Records the draws of instances 0 to count - 1 through their own render(), one tracker for the recording. */
	void
	recordUnique (const Scene & bench, const Vulkan::CommandBuffer & commandBuffer, int count)
	{
		// Must be new for each recording. A Vulkan command buffer begins with no bound state, so a
		// tracker kept from the previous one would remember bindings that no longer hold.
		Graphics::RenderableInstance::RenderStateTracker tracker{};

		for ( int index = 0; index < count; ++index )
		{
			bench.instances[static_cast< size_t >(index)]->render(bench.request(static_cast< size_t >(index)), commandBuffer, &tracker);
		}
	}

	/* Times one recording per iteration into a reused command buffer; record() answers false to stop with its error. */
	template< typename Record >
	void
	measureRecording (benchmark::State & state, const Scene & bench, int itemsPerRecording, Record record)
	{
		// Allocated once, outside the timed loop. Begin, end and reset are inside it, so each
		// benchmark carries the same fixed cost on top of its draws.
		const Vulkan::CommandBuffer commandBuffer{bench.pool};

		for ( auto _ : state )
		{
			commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);

			// The callable has to call SkipWithError() itself before answering false, because this
			// return leaves the benchmark loop early and reports no item count.
			if ( !record(commandBuffer) )
			{
				return;
			}

			commandBuffer.end();
			commandBuffer.reset(0);
		}

		// Counts draws, not recordings: 10 iterations of 10,000 draws report 100,000 items, which
		// makes the rates comparable per draw.
		state.SetItemsProcessed(state.iterations() * itemsPerRecording);
	}

	void
	BM_UniqueDrawsWithTracker (benchmark::State & state)
	{
		if ( const auto * bench = scene(state); bench != nullptr )
		{
			measureRecording(state, *bench, UniqueDraws, [bench] (const Vulkan::CommandBuffer & commandBuffer) {
				recordUnique(*bench, commandBuffer, UniqueDraws);

				return true;
			});
		}
	}

	void
	BM_RawDraws (benchmark::State & state)
	{
		auto * bench = scene(state);

		if ( bench == nullptr )
		{
			return;
		}

		/* The same work per draw as the tracker leaves: the geometry's buffers, a 68-byte push and the indexed draw. */
		const auto & instance = *bench->instances.front();
		// One program serves all the draws, because the instances share one mesh and so one
		// material. It is resolved here, before the timing starts.
		const auto program = instance.resolveProgram(bench->target, instance.buildProgramCacheKey(Graphics::Renderable::ProgramType::Rendering, Graphics::RenderPassType::SimplePass, Graphics::RenderableInstance::Abstract::mainRenderPassHandle(*bench->target), 0, false));
		const auto & layout = *program->pipelineLayout();
		const auto * vertices = bench->geometry->vertexBufferObject();
		const auto * indices = bench->geometry->indexBufferObject();
		// Used below as first index, then index count: a range of {0, 36} would draw 36 indices
		// starting at index 0.
		const auto range = bench->geometry->subGeometryRange(0);
		const auto viewProjection = bench->target->viewMatrices().projectionMatrix(0) * bench->target->viewMatrices().viewMatrix(0, false, 0);
		const auto vertexHandle = vertices->handle();
		const VkDeviceSize offset = 0;
		// 17 floats of 4 bytes make the 68 bytes pushed. The matrix fills the first 16 and the
		// last one stays zero.
		std::array< float, 17 > push{};

		measureRecording(state, *bench, UniqueDraws, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			const auto handle = commandBuffer.handle();
			// Bound once per recording, outside the draw loop, as the pipeline is the same for
			// each draw.
			bench->cmdBindPipeline(handle, VK_PIPELINE_BIND_POINT_GRAPHICS, program->graphicsPipeline()->handle());

			for ( int index = 0; index < UniqueDraws; ++index )
			{
				// Despite its name this is the full model-view-projection matrix. The product is
				// computed per draw and is part of the measured time.
				const auto model = viewProjection * bench->frames[static_cast< size_t >(index)].getModelMatrix();
				std::copy_n(model.data(), 16, push.begin());
				bench->cmdBindVertexBuffers(handle, 0, 1, &vertexHandle, &offset);
				// The index type has to match the uint32_t indices the cube was generated with.
				bench->cmdBindIndexBuffer(handle, indices->handle(), 0, VK_INDEX_TYPE_UINT32);
				bench->cmdPushConstants(handle, layout.handle(), VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), push.data());
				bench->cmdDrawIndexed(handle, range[1], 1, range[0], 0, 0);
			}

			return true;
		});
	}

	void
	BM_MDIBatchedCubes (benchmark::State & state)
	{
		if ( auto * bench = scene(state); bench != nullptr )
		{
			measureRecording(state, *bench, BatchedDraws, [bench, &state] (const Vulkan::CommandBuffer & commandBuffer) {
				// The build is timed together with the dispatch. All the cubes share one mesh and
				// are expected to collapse into a single run; any other count would measure a
				// different workload, so the benchmark stops with an error.
				if ( bench->builder->buildBatches(bench->batches, 0, 0) != 1 )
				{
					state.SkipWithError("the cubes did not make one run");

					return false;
				}

				bench->builder->dispatch(bench->target, commandBuffer, 0, 0);

				return true;
			});
		}
	}

	void
	BM_IndividualCubes (benchmark::State & state)
	{
		if ( const auto * bench = scene(state); bench != nullptr )
		{
			// Draws instances 0 to 4,095, the same ones the batches were made from, so the two
			// cube benchmarks differ only in how they record.
			measureRecording(state, *bench, BatchedDraws, [bench] (const Vulkan::CommandBuffer & commandBuffer) {
				recordUnique(*bench, commandBuffer, BatchedDraws);

				return true;
			});
		}
	}
}

BENCHMARK(BM_UniqueDrawsWithTracker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MDIBatchedCubes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndividualCubes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
