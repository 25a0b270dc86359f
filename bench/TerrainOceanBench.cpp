/*
 * Terrain and ocean costs, on lavapipe without the validation layer:
 * - the ocean wave update (evolve, row and column transforms of four complex pairs in each of three 256² cascades,
 *   resolve), recorded, submitted and waited for, against its peer: FFTW 3 (single precision, single thread, a plan
 *   measured once) doing the same twelve 256² inverse complex transforms. Goal: the GPU update within 3× of FFTW.
 * - the staging of one clipmap step (every level's strips copied from the terrain's tiled 16-bit levels, with
 *   their copy and bake regions), against a memcpy of the same bytes. Goal: at least 50 % of memcpy's rate.
 * - the quadtree selection of a 16384-cell terrain (9 levels of detail) for a camera flying over it, with a frustum.
 *   Goal: below 2 % of a 60 Hz frame (333 µs).
 */

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/Geometry/CDLODTerrainResource.hpp"
#include "Graphics/OceanWaves.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace
{
	using namespace Ovl;
	using Grid = Graphics::Geometry::Interface::Grid;
	using Vector3 = Base::Math::Vector< 3, float >;

	constexpr uint64_t Timeout{30'000'000'000ULL};
	constexpr int N{static_cast< int >(Graphics::OceanWaves::Resolution)};
	constexpr int Transforms{12};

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

	void
	BM_OceanWaveUpdateOnTheGPU (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		auto & renderer = engine->renderer();
		Graphics::OceanWaves waves{renderer.device(), renderer.shaderManager()};

		if ( !waves.create(Graphics::OceanWaveParameters{}) )
		{
			state.SkipWithError("the waves were not created");

			return;
		}

		const auto pool = std::make_shared< Vulkan::CommandPool >(renderer.device(), renderer.device()->graphicsQueues().familyIndex(), false, true);
		Vulkan::Sync::Fence fence{renderer.device()};

		if ( !pool->createOnHardware() || !fence.createOnHardware() )
		{
			state.SkipWithError("no command pool");

			return;
		}

		const Vulkan::CommandBuffer commandBuffer{pool};
		float time = 0.0F;

		for ( auto _ : state )
		{
			commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
			waves.recordUpdate(commandBuffer, time, 1.0F / 60.0F);
			commandBuffer.end();

			Vulkan::SynchInfo synchInfo;
			synchInfo.fence = fence.handle();

			if ( !renderer.graphicsQueue()->submit(commandBuffer.handle(), synchInfo) || !fence.waitAndReset(Timeout) )
			{
				state.SkipWithError("the update did not complete");

				return;
			}

			time += 1.0F / 60.0F;
		}

		state.counters["transforms"] = Transforms;
		state.counters["transforms/s"] = benchmark::Counter(Transforms, benchmark::Counter::kIsIterationInvariantRate);
	}

	void
	BM_FFTWTwelveInverseTransforms (benchmark::State & state)
	{
		auto * data = fftwf_alloc_complex(static_cast< size_t >(N) * N * Transforms);
		const int sizes[2]{N, N};

		/* One plan for the twelve transforms, in place, measured before the run. */
		auto * plan = fftwf_plan_many_dft(2, sizes, Transforms, data, nullptr, 1, N * N, data, nullptr, 1, N * N, FFTW_BACKWARD, FFTW_MEASURE);
		std::mt19937 random{7};
		std::normal_distribution< float > noise;

		for ( size_t index = 0; index < static_cast< size_t >(N) * N * Transforms; ++index )
		{
			data[index][0] = noise(random);
			data[index][1] = noise(random);
		}

		for ( auto _ : state )
		{
			fftwf_execute(plan);
			benchmark::DoNotOptimize(data[0][0]);
		}

		fftwf_destroy_plan(plan);
		fftwf_free(data);

		state.counters["transforms"] = Transforms;
		state.counters["transforms/s"] = benchmark::Counter(Transforms, benchmark::Counter::kIsIterationInvariantRate);
	}

	/* A loaded terrain of cells² cells of 1 m, rolling hills, on the harness's resources. */
	std::shared_ptr< Graphics::Geometry::CDLODTerrainResource >
	makeTerrain (Tests::RendererHarness & engine, uint32_t cells, const Graphics::Geometry::CDLODTerrainParameters & parameters)
	{
		auto grid = std::make_shared< Grid >();

		if ( !grid->initializeByCellSize(cells, 1.0F) )
		{
			return nullptr;
		}

		for ( uint32_t row = 0; row < grid->pointCount(); ++row )
		{
			const float z = static_cast< float >(row);
			const float across = 20.0F * std::sin(z * 0.011F);

			for ( uint32_t column = 0; column < grid->pointCount(); ++column )
			{
				grid->heights()[static_cast< size_t >(row) * grid->pointCount() + column] = across + 15.0F * std::sin(static_cast< float >(column) * 0.007F);
			}
		}

		grid->updateBoundingBox();

		auto terrain = std::make_shared< Graphics::Geometry::CDLODTerrainResource >(engine.resources(), "Bench");

		return terrain->load(grid, parameters) ? terrain : nullptr;
	}

	void
	BM_ClipmapStripStaging (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		/* 4096 cells, clip levels of 512 texels moving by 32: each step sends two strips on every moved level. */
		Graphics::Geometry::CDLODTerrainParameters parameters;
		parameters.clipLevelTexels = 512;
		parameters.clipUpdateTexels = 32;
		const auto terrain = makeTerrain(*engine, 4096, parameters);

		if ( terrain == nullptr )
		{
			state.SkipWithError("the terrain did not load");

			return;
		}

		terrain->commitClipmapUpload(terrain->planClipmapUpload({0.0F, 0.0F, 0.0F}));

		/* As the rendering thread plans each frame: into the same upload, its storage kept. */
		Graphics::Geometry::ClipmapUpload upload;
		uint64_t bytes = 0;

		for ( auto _ : state )
		{
			terrain->planClipmapUpload({40.0F, 0.0F, 40.0F}, upload);
			bytes = upload.bytes();
			benchmark::DoNotOptimize(upload.staging.data());
			benchmark::ClobberMemory();
		}

		/* Level 0's share: the grid's own samples, quantised once at load like the levels above. */
		uint64_t levelZeroTexels = 0;

		for ( const auto & copy : upload.copies )
		{
			levelZeroTexels += copy.layer == 0 ? static_cast< uint64_t >(copy.width) * copy.height : 0U;
		}

		state.counters["strip bytes"] = static_cast< double >(bytes);
		state.counters["level 0 bytes"] = static_cast< double >(levelZeroTexels * sizeof(uint16_t));
		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * bytes));
	}

	void
	BM_MemcpyOfTheStripBytes (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		Graphics::Geometry::CDLODTerrainParameters parameters;
		parameters.clipLevelTexels = 512;
		parameters.clipUpdateTexels = 32;
		const auto terrain = makeTerrain(*engine, 4096, parameters);

		if ( terrain == nullptr )
		{
			state.SkipWithError("the terrain did not load");

			return;
		}

		terrain->commitClipmapUpload(terrain->planClipmapUpload({0.0F, 0.0F, 0.0F}));
		const auto bytes = terrain->planClipmapUpload({40.0F, 0.0F, 40.0F}).bytes();

		/* Source and destination both on a cache line's start, memcpy's best case: a copy between blocks not equally
		 * aligned within a line runs far slower, and two plain vectors were placed so or not as the heap went. */
		constexpr size_t Line{64};
		const size_t stride = (bytes + Line - 1) / Line * Line;
		std::vector< std::byte > blocks(2 * stride + Line, std::byte{7});
		std::byte * const source = blocks.data() + (Line - reinterpret_cast< uintptr_t >(blocks.data()) % Line) % Line;
		std::byte * const destination = source + stride;

		for ( auto _ : state )
		{
			std::memcpy(destination, source, bytes);
			benchmark::DoNotOptimize(destination);
			benchmark::ClobberMemory();
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * bytes));
	}

	void
	BM_SelectionOfA16384CellTerrain (benchmark::State & state)
	{
		auto * engine = harness(state);

		if ( engine == nullptr )
		{
			return;
		}

		Graphics::Geometry::CDLODTerrainParameters parameters;
		const auto terrain = makeTerrain(*engine, 16384, parameters);

		if ( terrain == nullptr )
		{
			state.SkipWithError("the terrain did not load");

			return;
		}

		terrain->setPatchIndexCount(parameters.patchQuads * parameters.patchQuads * 6);

		/* A camera 150 m above the ground flying across, looking ahead and down, 60° of field. */
		const auto projection = Base::Math::Matrix< 4, float >::perspectiveProjection(1.0472F, 16.0F / 9.0F, 0.5F, 20000.0F);
		size_t step = 0;
		size_t draws = 0;

		for ( auto _ : state )
		{
			const float along = -6000.0F + static_cast< float >(step % 1200) * 10.0F;
			const Vector3 camera{along, 150.0F, along * 0.5F};
			const auto view = Base::Math::Matrix< 4, float >::lookAt(camera, camera + Vector3{1.0F, -0.3F, 0.5F}, Vector3{0.0F, 1.0F, 0.0F});
			Graphics::Frustum frustum;
			frustum.update(projection * view);

			terrain->prepareAdaptiveRendering(camera, &frustum, nullptr);
			draws = terrain->getAdaptiveDrawCallCount();
			++step;
		}

		state.counters["draws"] = static_cast< double >(draws);
		state.counters["levels"] = terrain->lodLevelCount();
	}
}

BENCHMARK(BM_OceanWaveUpdateOnTheGPU)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FFTWTwelveInverseTransforms)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ClipmapStripStaging)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheStripBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectionOfA16384CellTerrain)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
