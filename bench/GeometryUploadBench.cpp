/*
 * Geometry upload throughput (triangles per second) on lavapipe without the validation layer, for spheres of about
 * 10^4, 10^5 and 10^6 triangles (normals, texture coordinates, colours: 12 floats a vertex):
 * - through the engine, whole: a new indexed vertex resource loads the shape, converts it to interleaved vertices and
 *   indices, checks the indices, makes its device-local buffers and uploads them through the transfer manager, then the
 *   device idles;
 * - through the engine, upload only: the resource's createVideoMemoryBuffers() on arrays converted once (the index check,
 *   the buffer creation and the transfer manager's staging), then the device idles;
 * - the peer, a raw staging copy of the same bytes: the arrays are memcpy'd into a host-visible staging buffer made once,
 *   one vkCmdCopyBuffer per buffer into device-local buffers made once, submit and wait.
 * The gap is what the engine adds: the conversion, the checks, the buffer creation and the staging management.
 */

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace
{
	using namespace Ovl;
	using Shape = Graphics::Geometry::Interface::Shape;

	constexpr uint64_t Timeout{30'000'000'000ULL};
	constexpr uint32_t Flags{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnablePrimaryTextureCoordinates | Graphics::Geometry::EnableVertexColor};

	void
	ensureEnvironment ()
	{
		static Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	/* One window-less renderer for the whole program, without the validation layer; null (the run skipped) when it does not start. */
	Tests::RendererHarness *
	harness (benchmark::State & state)
	{
		static std::unique_ptr< Tests::RendererHarness > instance = [] {
			ensureEnvironment();

			auto made = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			return made->start() ? std::move(made) : nullptr;
		}();

		if ( instance == nullptr )
		{
			state.SkipWithError("the renderer did not start");
		}

		return instance.get();
	}

	/* A UV sphere of 2 × slices × (stacks − 1) triangles, made once per size. */
	const Shape &
	sphere (int64_t triangles)
	{
		static std::vector< std::pair< int64_t, Shape > > shapes;

		for ( const auto & [count, shape] : shapes )
		{
			if ( count == triangles )
			{
				return shape;
			}
		}

		const auto slices = static_cast< uint32_t >(triangles >= 1'000'000 ? 1000 : (triangles >= 100'000 ? 500 : 100));
		const auto stacks = static_cast< uint32_t >(triangles / (2 * slices)) + 1;

		Base::VertexFactory::ShapeBuilderOptions< float > options;
		options.enableNormal = true;
		options.enableTextureCoordinates = true;
		options.enableVertexColor = true;
		options.useGlobalVertexColor = true;

		shapes.emplace_back(triangles, Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(1.0F, slices, stacks, options));

		return shapes.back().second;
	}

	void
	setCounters (benchmark::State & state, const Shape & shape, size_t bytes)
	{
		const auto triangles = static_cast< double >(shape.triangles().size());

		state.counters["triangles"] = triangles;
		state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * static_cast< int64_t >(bytes));
	}

	void
	BM_EngineIndexedGeometryUpload (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		const auto & shape = sphere(state.range(0));
		auto & renderer = engine->renderer();
		size_t bytes = 0;

		for ( auto _ : state )
		{
			auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(engine->resources(), "Sphere", Flags);

			if ( !geometry->load(shape) )
			{
				state.SkipWithError("the geometry did not load");

				return;
			}

			renderer.device()->waitIdle("GeometryUploadBench");
			bytes = geometry->vertexBufferObject()->bytes() + geometry->indexBufferObject()->bytes();

			state.PauseTiming();
			geometry.reset();
			renderer.deferredDestructor().flush();
			state.ResumeTiming();
		}

		setCounters(state, shape, bytes);
	}

	/* The bytes the engine uploads for a shape, made once per size. */
	struct Arrays
	{
		std::vector< float > vertices;
		std::vector< uint32_t > indices;
		uint32_t elementCount{0};
	};

	Arrays
	arraysOf (const Shape & shape)
	{
		const auto format = Graphics::Geometry::getShapeVertexFormat(Flags, true);
		Arrays arrays;
		arrays.elementCount = shape.createIndexedVertexBuffer(arrays.vertices, arrays.indices, format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

		return arrays;
	}

	void
	BM_EngineBufferUpload (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		const auto & shape = sphere(state.range(0));
		const auto arrays = arraysOf(shape);
		const auto vertexCount = static_cast< uint32_t >(arrays.vertices.size() / arrays.elementCount);
		auto & renderer = engine->renderer();
		auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(engine->resources(), "Arrays", Flags);

		for ( auto _ : state )
		{
			if ( !geometry->createVideoMemoryBuffers(renderer.transferManager(), arrays.vertices, vertexCount, arrays.elementCount, arrays.indices) )
			{
				state.SkipWithError("the buffers did not upload");

				return;
			}

			renderer.device()->waitIdle("GeometryUploadBench");

			state.PauseTiming();
			renderer.deferredDestructor().flush();
			state.ResumeTiming();
		}

		setCounters(state, shape, (arrays.vertices.size() + arrays.indices.size()) * 4);
	}

	void
	BM_RawStagingCopy (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		const auto & shape = sphere(state.range(0));
		auto & renderer = engine->renderer();
		const auto & device = renderer.device();

		/* The same bytes the engine uploads, made once. */
		const auto [vertices, indices, elementCount] = arraysOf(shape);

		const auto vertexBytes = vertices.size() * sizeof(float);
		const auto indexBytes = indices.size() * sizeof(uint32_t);

		Vulkan::Buffer staging{device, 0, vertexBytes + indexBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
		Vulkan::Buffer vertexBuffer{device, 0, vertexBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false};
		Vulkan::Buffer indexBuffer{device, 0, indexBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT, false};
		auto pool = std::make_shared< Vulkan::CommandPool >(device, renderer.graphicsQueue()->familyIndex(), true, true);
		Vulkan::Sync::Fence fence{device};

		if ( !staging.createOnHardware() || !vertexBuffer.createOnHardware() || !indexBuffer.createOnHardware() || !pool->createOnHardware() || !fence.createOnHardware() )
		{
			state.SkipWithError("the raw buffers could not be made");

			return;
		}

		Vulkan::CommandBuffer commandBuffer{pool};

		for ( auto _ : state )
		{
			auto * mapped = static_cast< uint8_t * >(staging.mapMemory(0, vertexBytes + indexBytes));
			std::memcpy(mapped, vertices.data(), vertexBytes);
			std::memcpy(mapped + vertexBytes, indices.data(), indexBytes);
			staging.unmapMemory(0, vertexBytes + indexBytes);

			Vulkan::SynchInfo synchInfo;
			synchInfo.fence = fence.handle();

			const bool recorded = commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT)
				&& (commandBuffer.copy(staging, vertexBuffer, 0, 0, vertexBytes), commandBuffer.copy(staging, indexBuffer, vertexBytes, 0, indexBytes), commandBuffer.end());

			if ( !recorded || !renderer.graphicsQueue()->submit(commandBuffer.handle(), synchInfo) || !fence.wait(Timeout) || !fence.reset() )
			{
				state.SkipWithError("the copy did not complete");

				return;
			}
		}

		device->waitIdle("GeometryUploadBench");
		setCounters(state, shape, vertexBytes + indexBytes);
	}
}

BENCHMARK(BM_EngineIndexedGeometryUpload)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineBufferUpload)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawStagingCopy)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
