/*
 * Screen-space lighting costs at 640×360 on lavapipe, without the validation layer, each against a peer doing the floor
 * of the same work in the same run, every iteration recorded, submitted and waited for on a fence.
 * - The reflections' min-depth pyramid (BM_HiZBuild): the copy of a D32 depth into level 0 of the R32F Hi-Z pyramid
 *   and the reductions of its nine further levels, with the barriers between them, as the reflections record it each
 *   frame; against a plain copy of that depth into a depth image of its size (BM_DepthCopy, vkCmdCopyImage with its
 *   two barriers). Goal: within 3× the copy.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise (lavapipe
 * runs on every core, so a load that comes and goes on the machine falls on both sides of a pair alike); the medians of
 * their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Graphics/Effects/Lighting/SSR.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/EffectDrawing.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace
{
	using namespace Ovl;

	constexpr uint32_t Width{640};
	constexpr uint32_t Height{360};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};
	constexpr VkImageSubresourceRange DepthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};

	/* ---- The reflections' Hi-Z pyramid against a copy of the depth: the depth, the effect and the copy's target. ---- */

	class HiZFixture final
	{
		public:

			explicit HiZFixture (Tests::RendererHarness & harness)
				: m_renderer{harness.renderer()}, m_work{m_renderer}, m_effect{m_renderer}
			{
				m_error = this->prepare();
			}

			~HiZFixture ()
			{
				m_renderer.device()->waitIdle("ScreenSpaceLightingBench");
			}

			HiZFixture (const HiZFixture &) = delete;
			HiZFixture & operator= (const HiZFixture &) = delete;

			/* The pyramid rebuilt from the depth; false when the frame did not run. */
			bool
			hiZBuild ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_effect.pyramids().recordHiZ(commandBuffer, m_depth->depth(), 0);

					return true;
				});
			}

			/* The depth copied into the copy's target, both back in their layouts; false when the frame did not run. */
			bool
			depthCopy ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					const auto & source = *m_depth->depth().image();

					commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{source.handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, DepthRange},
						VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
					commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_copy->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, DepthRange},
						VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
					commandBuffer.copyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
					commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{source.handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, DepthRange},
						VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

					return true;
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

				/* A floor receding to the horizon under a sky band: depths that vary everywhere. */
				std::vector< float > depth(static_cast< size_t >(Width) * Height, 1.0F);

				for ( uint32_t y = Height / 4; y < Height; ++y )
				{
					for ( uint32_t x = 0; x < Width; ++x )
					{
						depth[static_cast< size_t >(y) * Width + x] = 0.9F + 0.0999F * std::exp(-static_cast< float >(y - Height / 4) / 40.0F) - 0.0001F * static_cast< float >(x % 7);
					}
				}

				m_pool = std::make_shared< Vulkan::CommandPool >(m_renderer.device(), m_renderer.device()->graphicsQueues().familyIndex(), false, true);
				m_depth = std::make_unique< Tests::Offscreen::EffectInputs >(m_renderer, Tests::Offscreen::EffectInputImages{
					.color = Tests::Offscreen::FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
					.depth = depth,
					.normals = Tests::Offscreen::FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});

				if ( !m_pool->createOnHardware() || !m_depth->create(m_pool, *m_renderer.graphicsQueue()) )
				{
					return "the depth was not made";
				}

				if ( !m_effect.create(Width, Height) || m_effect.pyramids().hiZLevels() != 10 )
				{
					return "the reflections were not made";
				}

				m_copy = std::make_shared< Vulkan::Image >(m_renderer.device(), VK_IMAGE_TYPE_2D, Tests::Offscreen::EffectInputs::DepthFormat, VkExtent3D{Width, Height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT);

				return m_copy->createOnHardware() ? std::string{} : "the copy's target was not made";
			}

			Graphics::Renderer & m_renderer;
			BenchHarness::GPUWork m_work;
			Graphics::Effects::Lighting::SSR m_effect;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			std::unique_ptr< Tests::Offscreen::EffectInputs > m_depth;
			std::shared_ptr< Vulkan::Image > m_copy;
			std::string m_error;
	};

	/* One of the fixture's frames, timed; a first one left out of the timing. */
	void
	timeHiZFixture (benchmark::State & state, bool (HiZFixture::*frame) ())
	{
		auto * bench = BenchHarness::sharedFixture< HiZFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		if ( !(bench->*frame)() )
		{
			state.SkipWithError("the frame did not run");

			return;
		}

		for ( auto _ : state )
		{
			if ( !(bench->*frame)() )
			{
				state.SkipWithError("the frame did not run");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	void
	BM_HiZBuild (benchmark::State & state)
	{
		timeHiZFixture(state, &HiZFixture::hiZBuild);
	}

	void
	BM_DepthCopy (benchmark::State & state)
	{
		timeHiZFixture(state, &HiZFixture::depthCopy);
	}
}

/* The reflections' Hi-Z pyramid, against a copy of the depth. */
BENCHMARK(BM_HiZBuild)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DepthCopy)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		/* The reflections' Hi-Z pyramid. */
		{"BM_HiZBuild", "BM_DepthCopy", 3.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
