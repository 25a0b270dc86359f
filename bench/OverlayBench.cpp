/*
 * Overlay costs on lavapipe, without the validation layer:
 * - the upload of a 16-row dirty band of a 512x512 RGBA surface, against the upload of the whole surface (the realised
 *   gain of band uploads; bytesPerUpload shows what each moves);
 * - the overlay's cost per frame with 1, 8 and 64 visible surfaces that each change a band every frame
 *   (updateVideoMemory, then a frame recorded with the overlay), against the same frame without the overlay;
 * - one whole 512x512 frame of an accelerated surface, from CPU bytes (0) or from an image shared as exported memory
 *   (1), each copied and waited for (against FullSurfaceUpload, the same pixels through a staging surface).
 */

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/PixelFactory/Color.hpp"
#include "Graphics/Renderer.hpp"
#include "Input/Manager.hpp"
#include "Overlay/Manager.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"

namespace
{
	using namespace Ovl;

	constexpr uint32_t SurfaceSide{512};
	constexpr uint32_t BandRows{16};

	const Base::PixelFactory::Color< float > Paint{0.2F, 0.6F, 0.9F, 0.8F};

	void
	ensureEnvironment ()
	{
		static Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	/* A started renderer (window-less) shared by the benchmarks. */
	Tests::RendererHarness *
	harness ()
	{
		static std::unique_ptr< Tests::RendererHarness > instance = [] {
			ensureEnvironment();

			auto started = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"-W"}, false);

			return started->start() ? std::move(started) : nullptr;
		}();

		return instance.get();
	}

	/* Marks the rows [first, first + BandRows) changed over the full width, or the whole pixmap. */
	void
	paintBand (Overlay::Surface & surface, uint32_t first, bool whole)
	{
		surface.paint([first, whole] (Overlay::Surface::Pixmap & pixmap) {
			if ( whole )
			{
				pixmap.markEverythingUpdated();

				return;
			}

			pixmap.setPixel(0, first, Paint);
			pixmap.setPixel(pixmap.width() - 1, first + BandRows - 1, Paint);
		});
	}

	/* A SurfaceSide² surface created on the shared renderer; null, with the benchmark skipped, when that failed. */
	std::unique_ptr< Overlay::Surface >
	createBenchSurface (benchmark::State & state, bool accelerated)
	{
		auto * bench = harness();

		if ( bench == nullptr )
		{
			state.SkipWithError("the renderer did not start");

			return nullptr;
		}

		static const Overlay::FramebufferProperties properties = [] {
			Overlay::FramebufferProperties drawingSpace;
			drawingSpace.set(SurfaceSide * 2, SurfaceSide * 2, 1.0F, 1.0F);

			return drawingSpace;
		}();

		auto surface = std::make_unique< Overlay::Surface >(properties, "bench", Overlay::Surface::Rectangle{0.0F, 0.0F, 0.5F, 0.5F}, true);
		surface->enableAcceleratedSource(accelerated);

		if ( !surface->createOnHardware(bench->renderer()) )
		{
			state.SkipWithError("the surface was not created");

			return nullptr;
		}

		return surface;
	}

	void
	measureUpload (benchmark::State & state, bool whole)
	{
		const auto created = createBenchSurface(state, false);

		if ( created == nullptr )
		{
			return;
		}

		auto & surface = *created;
		auto * bench = harness();
		uint32_t row = 0;

		for ( auto _ : state )
		{
			paintBand(surface, row, whole);
			row = (row + BandRows) % SurfaceSide;

			if ( !surface.processUpdates(bench->renderer()) )
			{
				state.SkipWithError("the upload failed");

				break;
			}
		}

		const auto counters = surface.takeUploadCounters();

		state.counters["bytesPerUpload"] = benchmark::Counter{static_cast< double >(counters[Overlay::Surface::BytesMoved]), benchmark::Counter::kAvgIterations};
		state.counters["uploads"] = static_cast< double >(counters[Overlay::Surface::Uploads]);
	}

	void
	BandUpload (benchmark::State & state)
	{
		measureUpload(state, false);
	}

	void
	FullSurfaceUpload (benchmark::State & state)
	{
		measureUpload(state, true);
	}

	/* One accelerated frame per iteration: CPU bytes (argument 0) or a shared image (argument 1). */
	void
	AcceleratedFrame (benchmark::State & state)
	{
		const auto created = createBenchSurface(state, true);

		if ( created == nullptr )
		{
			return;
		}

		auto & surface = *created;
		auto * bench = harness();
		const bool shared = state.range(0) == 1;
		const std::vector< uint8_t > bytes(static_cast< size_t >(SurfaceSide) * SurfaceSide * 4, 0x7F);

		/* The provider's side: one exported image, whose memory is handed over again for every frame. */
		Vulkan::Image exported{bench->renderer().device(), VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, {SurfaceSide, SurfaceSide, 1}, VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
		exported.setExportable(true);

		if ( shared && !exported.createOnHardware() )
		{
			state.SkipWithError("the shared image was not created");

			return;
		}

		for ( auto _ : state )
		{
			bool copied = false;

			if ( shared )
			{
				copied = surface.importAcceleratedFrame({Vulkan::ExternalImageDescriptor::MemoryFdKind, SurfaceSide, SurfaceSide, VK_FORMAT_R8G8B8A8_UNORM, exported.exportMemoryFd()});
			}
			else
			{
				copied = surface.uploadAcceleratedFrameFromCPU(bytes, SurfaceSide, SurfaceSide);
			}

			if ( !copied )
			{
				state.SkipWithError("the frame was not copied");

				break;
			}
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * static_cast< int64_t >(bytes.size()));
	}

	/* One frame per iteration; with surfaces, the overlay is updated and drawn, every surface changing a band. */
	void
	FrameWithOverlay (benchmark::State & state)
	{
		auto * bench = harness();

		if ( bench == nullptr )
		{
			state.SkipWithError("the renderer did not start");

			return;
		}

		auto & renderer = bench->renderer();
		const auto surfaceCount = static_cast< uint32_t >(state.range(0));

		Input::Manager input{bench->platform().primaryServices(), bench->platform().window()};
		Overlay::Manager manager{bench->platform().primaryServices(), bench->resources()};

		if ( surfaceCount > 0 )
		{
			if ( !manager.initialize() )
			{
				state.SkipWithError("the overlay manager did not start (no overlay program?)");

				return;
			}

			manager.onWindowResized();
		}

		std::vector< std::shared_ptr< Overlay::Surface > > surfaces;

		if ( surfaceCount > 0 )
		{
			const auto screen = manager.createScreen("Bench", false, false);
			const auto columns = static_cast< uint32_t >(std::ceil(std::sqrt(static_cast< double >(surfaceCount))));
			const auto cell = 1.0F / static_cast< float >(columns);

			for ( uint32_t index = 0; index < surfaceCount; ++index )
			{
				const auto left = static_cast< float >(index % columns) * cell;
				const auto top = static_cast< float >(index / columns) * cell;

				surfaces.push_back(screen->createSurface("S" + std::to_string(index), Overlay::Surface::Rectangle{left, top, left + cell * 0.9F, top + cell * 0.9F}, true));
			}

			manager.enableScreen("Bench");
			manager.enable(input, true);
		}

		uint64_t frame = 0;

		for ( auto _ : state )
		{
			for ( const auto & surface : surfaces )
			{
				if ( surface != nullptr )
				{
					surface->paint([frame] (Overlay::Surface::Pixmap & pixmap) {
						const auto row = static_cast< uint32_t >(frame % pixmap.height());
						pixmap.setPixel(0, row, Paint);
						pixmap.setPixel(pixmap.width() - 1, row, Paint);
					});
				}
			}

			if ( surfaceCount > 0 )
			{
				manager.updateVideoMemory();
			}

			static_cast< void >(renderer.beginFrame());
			renderer.renderFrame(nullptr, surfaceCount > 0 ? &manager : nullptr, nullptr);

			++frame;
		}

		renderer.device()->waitIdle("OverlayBench");

		surfaces.clear();

		if ( manager.usable() )
		{
			manager.terminate();
		}
	}
}

BENCHMARK(BandUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullSurfaceUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameWithOverlay)->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(AcceleratedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
