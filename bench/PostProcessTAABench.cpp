/*
 * Temporal anti-aliasing at 1280×720 on lavapipe, without the validation layer, against a peer doing the floor of its
 * work in the same run, every iteration recorded, submitted and waited for on a fence:
 * - the resolve of a still frame with a valid history (the 3 × 3 reconstruction, the depth dilation, the Catmull-Rom
 *   history and its tags, the blend) reading the RGBA16F chain colour, a depth, the velocity and the view block;
 *   against a vkCmdCopyImage of the same chain colour and one fullscreen pass writing a constant into an RGBA16F target
 *   of the same size. Goal: within 4× the peer.
 * Every case runs 5 repetitions, those of both cases in random order unless the command line says otherwise (lavapipe
 * runs on every core, so a load that comes and goes on the machine falls on both sides alike); the medians of their
 * real times are reported, then the ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MedianRatios.hpp"
#include "Graphics/Effects/Resolve/TAA.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace
{
	using namespace Ovl;

	constexpr uint32_t Width{1280};
	constexpr uint32_t Height{720};
	constexpr uint32_t Texels{Width * Height};
	constexpr uint64_t Timeout{30'000'000'000ULL};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};
	constexpr auto HalfFloat{VK_FORMAT_R16G16B16A16_SFLOAT};
	constexpr VkImageSubresourceRange ColourRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

	/* The peer's fullscreen stage: a constant colour. */
	constexpr auto ConstantFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(0.25, 0.5, 0.75, 1.0);
}
)"};

	void
	ensureEnvironment ()
	{
		static Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	/* One window-less renderer for the whole program, without the validation layer; null when it does not start. */
	Tests::RendererHarness *
	harness ()
	{
		static std::unique_ptr< Tests::RendererHarness > instance = [] {
			ensureEnvironment();

			auto made = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			return made->start() ? std::move(made) : nullptr;
		}();

		return instance.get();
	}

	/* The peer's pass through the effect services: the shared vertex stage and a constant fragment stage into a target,
	 * its set binding a texture the stage never reads (as the effects bind their inputs). */
	class ConstantPass final : public Graphics::IndirectPostProcessEffect
	{
		public:

			ConstantPass (Graphics::Renderer & renderer, const Vulkan::TextureInterface & bound) noexcept : IndirectPostProcessEffect{renderer}, m_bound{bound} { }

			~ConstantPass () override { this->destroy(); }

			bool
			create (uint32_t width, uint32_t height) override
			{
				auto & renderer = this->renderer();
				const auto inputLayout = this->getInputLayout(1, 0);
				m_layout = inputLayout != nullptr ? renderer.layoutManager().getPipelineLayout({inputLayout}) : nullptr;
				const auto vertex = this->getFullscreenVertexShader();
				const auto fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "PostProcessTAABenchConstantFS", Tessaline::ShaderType::FragmentShader, ConstantFragmentSource);

				if ( m_layout == nullptr || vertex == nullptr || fragment == nullptr || !m_target.create(renderer, width, height, HalfFloat, "PostProcessTAABenchConstant") )
				{
					return false;
				}

				m_pipeline = this->createFullscreenPipeline(this->label(), "PostProcessTAABenchConstant", vertex, fragment, m_layout, m_target);
				m_sets = this->createPerFrameDescriptorSets(inputLayout, this->label(), "PostProcessTAABenchConstantSet");

				return m_pipeline != nullptr && !m_sets.empty() && m_sets.front()->writeCombinedImageSampler(0, m_bound);
			}

			void
			destroy () noexcept override
			{
				m_sets.clear();
				m_pipeline.reset();
				m_target.destroy();
			}

			[[nodiscard]]
			Graphics::EffectSlot
			slot () const noexcept override
			{
				return Graphics::EffectSlot::Custom;
			}

			void
			record (const Vulkan::CommandBuffer & commandBuffer) const
			{
				recordFullscreenPass(commandBuffer, m_target, *m_pipeline, *m_layout, *m_sets.front(), nullptr, 0);
			}

		private:

			const Vulkan::TextureInterface & m_bound;
			Graphics::IntermediateRenderTarget m_target;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
	};

	/*
	 * What both sides draw from, made once: the chain colour, a depth and the velocity as targets of the frame's size,
	 * the view block, the effect with its history made by two frames ahead of the timing, the peer's copy target and pass.
	 */
	class Fixture final
	{
		public:

			explicit Fixture (Tests::RendererHarness & engine)
				: m_renderer{engine.renderer()},
				m_pool{std::make_shared< Vulkan::CommandPool >(m_renderer.device(), m_renderer.device()->graphicsQueues().familyIndex(), false, true)},
				m_fence{m_renderer.device()}
			{
				m_error = this->prepare();
			}

			Fixture (const Fixture &) = delete;
			Fixture & operator= (const Fixture &) = delete;

			~Fixture ()
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("PostProcessTAABench");
				}
			}

			/* One resolve; false when a step failed or the effect handed the chain colour back. */
			bool
			resolveFrame ()
			{
				const Vulkan::TextureInterface * result = nullptr;
				const bool done = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					result = &m_taa->execute(commandBuffer, m_colour, m_context);

					return true;
				});

				return done && result != &m_colour;
			}

			/* Its peer: the chain colour copied into the copy target, then the constant pass. */
			bool
			peerFrame ()
			{
				const auto & source = *m_colour.image();
				const auto & copy = *m_copyTarget.image();

				return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					const std::array< VkImageMemoryBarrier, 2 > before{{
						{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
							VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, source.handle(), ColourRange},
						{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
							VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, copy.handle(), ColourRange}
					}};
					commandBuffer.pipelineBarrier(before, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

					commandBuffer.copyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);

					const std::array< VkImageMemoryBarrier, 2 > after{{
						{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
							VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, source.handle(), ColourRange},
						{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
							VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, copy.handle(), ColourRange}
					}};
					commandBuffer.pipelineBarrier(after, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

					m_constantPass->record(commandBuffer);

					return true;
				});
			}

			/* Empty when everything was made; else what was not. */
			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

		private:

			/* The recording submitted and waited for; false when a step failed (the recording's own answer included). */
			bool
			run (const std::function< bool (const Vulkan::CommandBuffer &) > & record)
			{
				if ( !m_commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
				{
					return false;
				}

				const bool recorded = record(*m_commandBuffer);

				if ( !m_commandBuffer->end() )
				{
					return false;
				}

				Vulkan::SynchInfo synchInfo;
				synchInfo.fence = m_fence.handle();

				return m_renderer.graphicsQueue()->submit(m_commandBuffer->handle(), synchInfo) && m_fence.waitAndReset(Timeout) && recorded;
			}

			[[nodiscard]]
			std::string
			prepare ()
			{
				if ( !m_pool->createOnHardware() || !m_fence.createOnHardware() )
				{
					return "no command pool";
				}

				m_commandBuffer = std::make_unique< Vulkan::CommandBuffer >(m_pool);

				/* Targets rest cleared to zeros: a black frame on the near plane, standing still. */
				if ( !m_colour.create(m_renderer, Width, Height, HalfFloat, "PostProcessTAABenchColour", VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
					|| !m_depth.create(m_renderer, Width, Height, VK_FORMAT_R32_SFLOAT, "PostProcessTAABenchDepth")
					|| !m_velocity.create(m_renderer, Width, Height, VK_FORMAT_R16G16_SFLOAT, "PostProcessTAABenchVelocity")
					|| !m_copyTarget.create(m_renderer, Width, Height, HalfFloat, "PostProcessTAABenchCopy") )
				{
					return "no input targets";
				}

				m_taa = std::make_unique< Graphics::Effects::Resolve::TAA >(m_renderer);
				m_constantPass = std::make_unique< ConstantPass >(m_renderer, m_copyTarget);

				if ( !m_taa->create(Width, Height) || !m_constantPass->create(Width, Height) )
				{
					return "the effect or the peer's pass was not made";
				}

				m_viewBuffers = m_taa->createPerFrameUniformBuffers(Graphics::ViewReconstructionGLSL::UniformBlockBytes, "PostProcessTAABench", "PostProcessTAABenchView");
				const auto frameSlot = m_renderer.currentFrameIndex();
				const auto block = Graphics::PostProcessor::viewReconstruction(Base::Math::Matrix< 4, float >::perspectiveProjection(1.0F, 16.0F / 9.0F, 0.1F, 100.0F),
					Base::Math::Matrix< 4, float >{}, {0.0F, 0.0F, 0.0F});

				if ( frameSlot >= m_viewBuffers.size() || !Graphics::IndirectPostProcessEffect::updateUniformBufferData(*m_viewBuffers[frameSlot], block.block.data(), sizeof(block.block)) )
				{
					return "no view block";
				}

				m_context.depth = &m_depth;
				m_context.velocity = &m_velocity;
				m_context.viewReconstruction = m_viewBuffers[frameSlot].get();
				m_context.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_context.projectionJitter = {0.25F / Width, -0.5F / Height};

				/* Two frames ahead of the timing: the history made, then used. */
				if ( !this->resolveFrame() || !this->resolveFrame() || !m_taa->isHistoryValid() || !this->peerFrame() )
				{
					return "the first frames did not complete";
				}

				return {};
			}

			Graphics::Renderer & m_renderer;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			Vulkan::Sync::Fence m_fence;
			std::unique_ptr< Vulkan::CommandBuffer > m_commandBuffer;
			Graphics::IntermediateRenderTarget m_colour;
			Graphics::IntermediateRenderTarget m_depth;
			Graphics::IntermediateRenderTarget m_velocity;
			Graphics::IntermediateRenderTarget m_copyTarget;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_viewBuffers;
			std::unique_ptr< Graphics::Effects::Resolve::TAA > m_taa;
			std::unique_ptr< ConstantPass > m_constantPass;
			Graphics::IndirectPostProcessEffect::FrameContext m_context;
			std::string m_error;
	};

	/* The fixture of the program, made at its first use; null, with the benchmark skipped, when something was not made. */
	Fixture *
	fixture (benchmark::State & state)
	{
		static std::unique_ptr< Fixture > instance = [] () -> std::unique_ptr< Fixture > {
			auto * engine = harness();

			return engine != nullptr ? std::make_unique< Fixture >(*engine) : nullptr;
		}();

		if ( instance == nullptr )
		{
			state.SkipWithError("the renderer did not start");

			return nullptr;
		}

		if ( !instance->error().empty() )
		{
			state.SkipWithError(instance->error().c_str());

			return nullptr;
		}

		return instance.get();
	}

	/* The frames of one side, each recorded, submitted and waited for. */
	void
	runFrames (benchmark::State & state, bool (Fixture::*frame) (), const char * failure)
	{
		auto * bench = fixture(state);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !(bench->*frame)() )
			{
				state.SkipWithError(failure);

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Texels);
	}

	void
	BM_TemporalAntiAliasingResolve (benchmark::State & state)
	{
		runFrames(state, &Fixture::resolveFrame, "the resolve did not complete");
	}

	void
	BM_CopyAndEmptyFullscreenPass (benchmark::State & state)
	{
		runFrames(state, &Fixture::peerFrame, "the copy and the pass did not complete");
	}
}

BENCHMARK(BM_TemporalAntiAliasingResolve)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CopyAndEmptyFullscreenPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_TemporalAntiAliasingResolve", "BM_CopyAndEmptyFullscreenPass", 4.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
