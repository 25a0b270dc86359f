/*
 * Screenshot latency: from Renderer::captureFrames() for one frame to the PNG file on disk, while the renderer renders
 * frames on a thread of its own (as the engine's rendering thread does), on lavapipe without the validation layer:
 * - a 640x480 window of the virtual display, against ImageMagick's "import" grabbing that same window into a PNG right
 *   after each engine screenshot (the screenshot a user takes from outside the engine; it reads what the X server
 *   shows, not a frame of the renderer);
 * - the window-less ring (1280x720), the size a headless run captures.
 * Each capture writes a new file into a scratch captures directory; the file is removed after it was checked.
 */

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Window.hpp"

namespace
{
	using namespace Ovl;
	using namespace std::chrono_literals;

	namespace fs = std::filesystem;

	constexpr int WindowWidth{640};
	constexpr int WindowHeight{480};

	void
	ensureEnvironment ()
	{
		static Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	/* A renderer started in a scratch home (its captures directory is the scratch one), rendering on a thread. */
	class CaptureBench final
	{
		public:

			explicit CaptureBench (std::vector< std::string > items)
			{
				m_environment.set("HOME", m_scratch.path().string());
				m_environment.set("XDG_CONFIG_HOME", (m_scratch / "config").string());
				m_environment.set("XDG_DATA_HOME", (m_scratch / "data").string());
				m_environment.set("XDG_CACHE_HOME", (m_scratch / "cache").string());

				m_harness = std::make_unique< Tests::RendererHarness >(std::move(items), false);

				auto & settings = m_harness->platform().settings();

				if ( !m_harness->platform().primaryServices().initialize() )
				{
					return;
				}

				settings.set< int >("Core/Video/Window/Width", WindowWidth);
				settings.set< int >("Core/Video/Window/Height", WindowHeight);
				settings.set< bool >(Vulkan::VideoEnableVSyncKey, false);

				if ( !m_harness->start() || m_harness->renderer().swapChain() == nullptr )
				{
					return;
				}

				m_harness->renderer().swapChain()->setClearColor({0.25F, 0.5F, 0.75F, 1.0F});

				auto & renderer = m_harness->renderer();

				m_loop = std::jthread{[&renderer] (const std::stop_token & stop) {
					while ( !stop.stop_requested() )
					{
						static_cast< void >(renderer.beginFrame());
						renderer.renderFrame(nullptr, nullptr, nullptr);
					}
				}};

				m_ready = true;
			}

			CaptureBench (const CaptureBench &) = delete;
			CaptureBench & operator= (const CaptureBench &) = delete;

			~CaptureBench ()
			{
				if ( m_loop.joinable() )
				{
					m_loop.request_stop();
					m_loop.join();
				}

				m_harness.reset();
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_ready; }

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness->renderer(); }

			[[nodiscard]]
			Window & window () noexcept { return m_harness->platform().window(); }

			[[nodiscard]]
			fs::path scratch (const std::string & name) const { return m_scratch / name; }

		private:

			Tests::ScratchDirectory m_scratch;
			Tests::ScopedEnvironment m_environment;
			std::unique_ptr< Tests::RendererHarness > m_harness;
			std::jthread m_loop;
			bool m_ready{false};
	};

	/* One screenshot through the engine: the time until the copy retired (the capture stops capturing), the frames
	 * presented meanwhile, and the whole time until the file exists (the rest is the PNG encode). */
	struct EngineShot
	{
		bool success{false};
		std::string error;
		double waitMilliseconds{0.0};
		double totalMilliseconds{0.0};
		uint64_t framesWaited{0};
	};

	[[nodiscard]]
	EngineShot
	engineScreenshot (CaptureBench & bench)
	{
		auto & renderer = bench.renderer();
		const auto start = std::chrono::steady_clock::now();
		const auto framesBefore = renderer.presentedFrames();
		std::atomic< int64_t > retiredAt{0};
		std::atomic< uint64_t > framesAtRetirement{0};

		/* The capture leaves its capturing state once its copy retired, before its file is encoded. */
		std::jthread watcher{[&] (const std::stop_token & stop) {
			bool capturing = false;

			while ( !stop.stop_requested() )
			{
				const auto captureState = renderer.frameCapture().state();

				if ( captureState == Graphics::FrameCapture::State::Capturing )
				{
					capturing = true;
				}
				else if ( capturing )
				{
					framesAtRetirement = renderer.presentedFrames();
					retiredAt = (std::chrono::steady_clock::now() - start).count();

					return;
				}

				std::this_thread::sleep_for(20us);
			}
		}};

		const auto result = renderer.captureFrames(1, false, 5000ms, 0, {});
		const auto total = std::chrono::steady_clock::now() - start;
		watcher.request_stop();
		watcher.join();

		EngineShot shot;
		shot.success = result.success && result.files.size() == 1 && fs::is_regular_file(result.files[0]);
		shot.error = result.error;
		shot.totalMilliseconds = std::chrono::duration< double, std::milli >(total).count();
		shot.waitMilliseconds = static_cast< double >(retiredAt.load()) * 1e-6;
		shot.framesWaited = framesAtRetirement.load() > framesBefore ? framesAtRetirement.load() - framesBefore : 0;

		std::error_code error;

		for ( const auto & file : result.files )
		{
			fs::remove(file, error);
		}

		return shot;
	}

	/* One screenshot per iteration through the engine (and, on a window, one by ImageMagick's import of that window
	 * right after, its time measured apart: vs_import is the engine's total over import's). Counters: framesWaited,
	 * the frames presented until the copy retired; wait_ms and encode_ms split the engine's time. */
	void
	measureEngineScreenshots (benchmark::State & state, CaptureBench & bench, bool withImport)
	{
		if ( !bench.ready() )
		{
			state.SkipWithError("the renderer did not start");

			return;
		}

		if ( withImport && !Tests::toolAvailable("import") )
		{
			state.SkipWithError("ImageMagick's import is not installed");

			return;
		}

		const auto output = bench.scratch("import.png");
		const auto window = withImport ? std::to_string(bench.window().getX11Window()) : std::string{};
		std::error_code error;
		double engineTotal = 0.0;
		double waitTotal = 0.0;
		double importTotal = 0.0;
		uint64_t framesWaited = 0;

		for ( auto _ : state )
		{
			const auto shot = engineScreenshot(bench);

			if ( !shot.success )
			{
				state.SkipWithError(("capture failed: " + shot.error).c_str());

				break;
			}

			engineTotal += shot.totalMilliseconds;
			waitTotal += shot.waitMilliseconds;
			framesWaited += shot.framesWaited;

			if ( withImport )
			{
				state.PauseTiming();
				const auto begin = std::chrono::steady_clock::now();

				if ( Tests::runTool({"import", "-window", window, output.string()}) != 0 || !fs::is_regular_file(output) )
				{
					state.SkipWithError("import failed");

					break;
				}

				importTotal += std::chrono::duration< double, std::milli >(std::chrono::steady_clock::now() - begin).count();
				fs::remove(output, error);
				state.ResumeTiming();
			}
		}

		const auto iterations = static_cast< double >(state.iterations());
		state.counters["framesWaited"] = static_cast< double >(framesWaited) / iterations;
		state.counters["wait_ms"] = waitTotal / iterations;
		state.counters["encode_ms"] = (engineTotal - waitTotal) / iterations;

		if ( withImport && importTotal > 0.0 )
		{
			state.counters["import_ms"] = importTotal / iterations;
			state.counters["vs_import"] = engineTotal / importTotal;
		}

		const auto swapChain = bench.renderer().swapChain();
		state.counters["pixels"] = swapChain != nullptr ? static_cast< double >(swapChain->width()) * swapChain->height() : 0.0;
	}

	void
	EngineScreenshotOnAWindow (benchmark::State & state)
	{
		ensureEnvironment();

		CaptureBench bench{{}};

		measureEngineScreenshots(state, bench, true);
	}

	void
	EngineScreenshotWindowless (benchmark::State & state)
	{
		ensureEnvironment();

		CaptureBench bench{{"--window-less"}};

		measureEngineScreenshots(state, bench, false);
	}
}

BENCHMARK(EngineScreenshotOnAWindow)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineScreenshotWindowless)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
