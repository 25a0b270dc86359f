/*
 * Post-process effect costs at 1280×720 on lavapipe, without the validation layer, each against a peer doing the
 * floor of the same work in the same run, every iteration recorded, submitted and waited for on a fence.
 * - Style effects: the post-processor's direct program with the eighteen style effects (with their optional steps on:
 *   head switching, a second ghost, radial aberration on a barrel, white balance and hue, gamma and levels), drawn in
 *   the final composite's pass over the swap-chain image from the grab pass's colour; against the pass-through program
 *   (no direct effect) drawn in the same pass from the same input. Goal: within 3× the peer.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise; the
 * medians of their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Graphics/Effects/StyleEffectSet.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Vulkan/Framebuffer.hpp"

namespace
{
	using namespace Ovl;

	constexpr uint32_t Width{1280};
	constexpr uint32_t Height{720};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};

	using DirectEffects = std::vector< std::shared_ptr< Graphics::DirectPostProcessEffect > >;

	/* ---- Shared: the renderer, the post-processor and the final composite's pass. ---- */

	/*
	 * Made once: the window-less renderer of 1280×720, one empty frame so that a swap-chain image and the composite's
	 * framebuffer exist, the post-processor configured (its direct-program sets read the grab pass's colour).
	 */
	class CompositeFixture final
	{
		public:

			explicit CompositeFixture (Tests::RendererHarness & engine)
				: m_renderer{engine.renderer()},
				m_work{m_renderer}
			{
				m_error = this->prepare();
			}

			CompositeFixture (const CompositeFixture &) = delete;
			CompositeFixture & operator= (const CompositeFixture &) = delete;

			~CompositeFixture ()
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("PostProcessEffectsBench");
				}
			}

			/* The direct program of the effects in the composite's pass, submitted and waited for; false when a step failed. */
			bool
			directProgramFrame (const DirectEffects & effects)
			{
				return m_work.run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					const std::array< VkClearValue, 2 > clearValues{};

					commandBuffer.beginRenderPass(*m_compositeFramebuffer, VkRect2D{{0, 0}, {Width, Height}}, clearValues);
					const bool drawn = m_renderer.postProcessor().executeDirectPostProcessEffects(commandBuffer, effects);
					commandBuffer.endRenderPass();

					return drawn;
				});
			}

			/* Empty when everything was made; else what was not. */
			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

		private:

			[[nodiscard]]
			std::string
			prepare ()
			{
				if ( !m_work.ready() )
				{
					return "no command buffer";
				}

				if ( !m_renderer.beginFrame() )
				{
					return "the renderer did not begin a frame";
				}

				m_renderer.renderFrame(nullptr, nullptr, nullptr);
				m_renderer.device()->waitIdle("PostProcessEffectsBench");

				const auto & swapChain = m_renderer.swapChain();

				if ( swapChain == nullptr || swapChain->postProcessFramebuffer() == nullptr || swapChain->width() != Width || swapChain->height() != Height )
				{
					return "no 1280x720 swap chain";
				}

				m_compositeFramebuffer = swapChain->postProcessFramebuffer();

				auto & postProcessor = m_renderer.postProcessor();

				if ( !postProcessor.usable() || !postProcessor.configure(m_renderer.mainRenderTarget(), false, false, false, false, false, false) || postProcessor.grabPass() == nullptr )
				{
					return "the post-processor was not configured";
				}

				return {};
			}

			Graphics::Renderer & m_renderer;
			BenchHarness::GPUWork m_work;
			const Vulkan::Framebuffer * m_compositeFramebuffer{nullptr};
			std::string m_error;
	};

	/* The direct program of the effects, timed; its first frame (the program generated) left out of the timing. */
	void
	timeDirectProgram (benchmark::State & state, const DirectEffects & effects)
	{
		auto * bench = BenchHarness::sharedFixture< CompositeFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		if ( !bench->directProgramFrame(effects) )
		{
			state.SkipWithError("the direct program was not drawn");

			return;
		}

		for ( auto _ : state )
		{
			if ( !bench->directProgramFrame(effects) )
			{
				state.SkipWithError("the direct program was not drawn");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	/* ---- Style effects: all eighteen in one direct program, against the pass-through program. ---- */

	/* The eighteen, made once for the program (the program cache keys on the objects). */
	const DirectEffects &
	allEighteenStyleEffects ()
	{
		static const DirectEffects effects = Tests::DirectEffects::allStyleEffects();

		return effects;
	}

	void
	BM_DirectProgramWithEighteenStyleEffects (benchmark::State & state)
	{
		timeDirectProgram(state, allEighteenStyleEffects());
	}

	void
	BM_DirectPassThroughProgram (benchmark::State & state)
	{
		timeDirectProgram(state, {});
	}
}

/* Style effects. */
BENCHMARK(BM_DirectProgramWithEighteenStyleEffects)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DirectPassThroughProgram)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		/* Style effects. */
		{"BM_DirectProgramWithEighteenStyleEffects", "BM_DirectPassThroughProgram", 3.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
