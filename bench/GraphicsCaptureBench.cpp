/*
 * Screenshot latency: from Renderer::captureFrames() for one frame to the PNG file on disk, while the renderer renders
 * frames on a thread of its own (as the engine's rendering thread does), on lavapipe without the validation layer:
 * - a 640x480 window of the virtual display, against ImageMagick's "import" grabbing that same window into a PNG (the
 *   screenshot a user takes from outside the engine; it reads what the X server shows, not a frame of the renderer);
 * - the window-less ring (1280x720), the size a headless run captures.
 * Each capture writes a new file into a scratch captures directory; the file is removed after it was checked.
 */

#include <benchmark/benchmark.h>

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

	/* One screenshot per iteration through the engine; the file is checked to exist, then removed. */
	void
	measureEngineScreenshots (benchmark::State & state, CaptureBench & bench)
	{
		if ( !bench.ready() )
		{
			state.SkipWithError("the renderer did not start");

			return;
		}

		std::error_code error;
		const auto presentedBefore = bench.renderer().presentedFrames();

		for ( auto _ : state )
		{
			const auto result = bench.renderer().captureFrames(1, false, 5000ms, 0, {});

			if ( !result.success || result.files.size() != 1 || !fs::is_regular_file(result.files[0]) )
			{
				state.SkipWithError(("capture failed: " + result.error).c_str());

				break;
			}

			state.PauseTiming();
			fs::remove(result.files[0], error);
			state.ResumeTiming();
		}

		/* The frames the renderer presented per screenshot: a capture waits for one frame, then for its slot to retire. */
		state.counters["framesPerCapture"] = benchmark::Counter{static_cast< double >(bench.renderer().presentedFrames() - presentedBefore), benchmark::Counter::kAvgIterations};

		const auto swapChain = bench.renderer().swapChain();
		state.counters["pixels"] = swapChain != nullptr ? static_cast< double >(swapChain->width()) * swapChain->height() : 0.0;
	}

	void
	EngineScreenshotOnAWindow (benchmark::State & state)
	{
		ensureEnvironment();

		CaptureBench bench{{}};

		measureEngineScreenshots(state, bench);
	}

	void
	ImportScreenshotOfTheWindow (benchmark::State & state)
	{
		ensureEnvironment();

		if ( !Tests::toolAvailable("import") )
		{
			state.SkipWithError("ImageMagick's import is not installed");

			return;
		}

		CaptureBench bench{{}};

		if ( !bench.ready() )
		{
			state.SkipWithError("the renderer did not start");

			return;
		}

		const auto output = bench.scratch("import.png");
		const auto window = std::to_string(bench.window().getX11Window());
		std::error_code error;

		for ( auto _ : state )
		{
			if ( Tests::runTool({"import", "-window", window, output.string()}) != 0 || !fs::is_regular_file(output) )
			{
				state.SkipWithError("import failed");

				break;
			}

			state.PauseTiming();
			fs::remove(output, error);
			state.ResumeTiming();
		}

		state.counters["pixels"] = static_cast< double >(WindowWidth) * WindowHeight;
	}

	void
	EngineScreenshotWindowless (benchmark::State & state)
	{
		ensureEnvironment();

		CaptureBench bench{{"--window-less"}};

		measureEngineScreenshots(state, bench);
	}
}

BENCHMARK(EngineScreenshotOnAWindow)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportScreenshotOfTheWindow)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineScreenshotWindowless)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
