/*
 * The compute tools on lavapipe, against floors in the same run:
 * - one GGX convolution of a rendered probe (faces of 128², 6 levels: the half-resolution copy, its mip chain and one
 *   prefilter dispatch per level from 1), against the same chain of blits alone (goal: within 10x).
 * Each case records into one command buffer, submits it and waits for its fence; medians of interleaved repetitions.
 */

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Graphics/Compute/ProbeConvolver.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace
{
	using namespace Ovl;

	constexpr double MinimumTime{0.3};
	constexpr int Repetitions{7};
	constexpr uint32_t ProbeSize{128};

	/* A 128² RGBA16F probe with its convolver, and a scratch cubemap for the blit chain alone. */
	class ProbeFixture final
	{
		public:

			explicit
			ProbeFixture (Tests::RendererHarness & harness)
				: m_work{harness.renderer()}
			{
				auto & renderer = harness.renderer();
				renderer.createDefaultResources(harness.resources());

				m_probe = std::make_shared< Graphics::RenderTarget::TextureCubemap >("BenchProbe", ProbeSize, 4, 100.0F, false, 16);
				m_probe->setProbeConvolution(true);

				if ( !m_probe->createRenderTarget(renderer) || m_probe->probeConvolver() == nullptr )
				{
					m_error = "the probe or its convolver was not made";

					return;
				}

				const auto * convolver = m_probe->probeConvolver();
				m_scratchSize = convolver->scratchSize();
				m_scratchLevels = convolver->scratchLevels();
				m_scratch = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, m_probe->image()->format(), VkExtent3D{m_scratchSize, m_scratchSize, 1},
					VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, m_scratchLevels);
				m_scratch->setArrayLayers(6);

				if ( !m_work.ready() || !m_scratch->createOnHardware() )
				{
					m_error = "the command buffer or the scratch cubemap was not made";
				}
			}

			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			/* The probe's own post-render work: the convolution. */
			bool
			convolve ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_probe->recordPostRenderCompute(commandBuffer);

					return true;
				});
			}

			/* Level 0 halved into the scratch and its chain, with the layouts the convolution moves them through. */
			bool
			blitChain ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					const auto & probe = *m_probe->image();

					barrier(commandBuffer, probe, 0, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT);
					barrier(commandBuffer, *m_scratch, 0, m_scratchLevels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
					commandBuffer.blitImage(probe, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_scratch, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region(0, ProbeSize, m_scratchSize), VK_FILTER_LINEAR);

					for ( uint32_t level = 1; level < m_scratchLevels; ++level )
					{
						barrier(commandBuffer, *m_scratch, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
						commandBuffer.blitImage(*m_scratch, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_scratch, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
							region(level, std::max(m_scratchSize >> (level - 1), 1U), std::max(m_scratchSize >> level, 1U)), VK_FILTER_LINEAR);
					}

					barrier(commandBuffer, probe, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT);

					return true;
				});
			}

		private:

			static void
			barrier (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, uint32_t level, uint32_t count, VkImageLayout from, VkImageLayout to, VkAccessFlags source, VkAccessFlags destination)
			{
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), source, destination, from, to, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, count, 0, 6}},
					VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
			}

			/* Six faces of a level (the one above it, or level 0 of the probe for level 0) onto that level. */
			static VkImageBlit
			region (uint32_t level, uint32_t from, uint32_t to)
			{
				VkImageBlit blit{};
				blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level == 0 ? 0 : level - 1, 0, 6};
				blit.srcOffsets[1] = {static_cast< int32_t >(from), static_cast< int32_t >(from), 1};
				blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 6};
				blit.dstOffsets[1] = {static_cast< int32_t >(to), static_cast< int32_t >(to), 1};

				return blit;
			}

			BenchHarness::GPUWork m_work;
			std::shared_ptr< Graphics::RenderTarget::TextureCubemap > m_probe;
			std::shared_ptr< Vulkan::Image > m_scratch;
			uint32_t m_scratchSize{0};
			uint32_t m_scratchLevels{0};
			std::string m_error;
	};

	/* One submission of the fixture's work per iteration. */
	void
	timeProbeWork (benchmark::State & state, bool (ProbeFixture::*work) ())
	{
		auto * fixture = BenchHarness::sharedFixture< ProbeFixture >(state, 64, 64);

		if ( fixture == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !(fixture->*work)() )
			{
				state.SkipWithError("the submission failed");

				return;
			}
		}
	}

	void
	BM_ProbeConvolution (benchmark::State & state)
	{
		timeProbeWork(state, &ProbeFixture::convolve);
	}

	void
	BM_ProbeBlitChainAlone (benchmark::State & state)
	{
		timeProbeWork(state, &ProbeFixture::blitChain);
	}
}

/* Probe convolution, against its blit chain. */
BENCHMARK(BM_ProbeConvolution)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ProbeBlitChainAlone)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_ProbeConvolution", "BM_ProbeBlitChainAlone", 10.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
