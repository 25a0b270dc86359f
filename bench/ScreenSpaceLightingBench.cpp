/*
 * Screen-space lighting costs at 640×360 on lavapipe, without the validation layer, each against a peer in the same run,
 * every iteration recorded, submitted and waited for on a fence.
 * - The screen-space effects, each against an empty fullscreen pass into an RGBA16F target of the frame's size
 *   (BM_EmptyFullscreenPass), each timed as the overlay flush records it: the effect's own pass, the shared denoise of
 *   its term and the combine of its contribution into the chain colour.
 *   - ambient occlusion (BM_SSAO): 32 samples for each half-resolution pixel over a wall facing the eye at 3 m, fully
 *     responsive, so that no pixel leaves early. Goal: within 12× the empty pass.
 *   - contact shadows (BM_SSContactShadows): 16 steps for each pixel of the same wall towards a sun behind the eye, no
 *     step blocked. For reference.
 *   The effects and the peer run over one shared fixture (the inputs, the frame context, the sun, the shared passes, the
 *   peer's target); a case added for another effect takes the same shape (runOverlay() for an overlay effect).
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise (lavapipe
 * runs on every core, so a load that comes and goes on the machine falls on both sides of a pair alike); the medians of
 * their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConstantPass.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Audio/Manager.hpp"
#include "Graphics/CombinePass.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Effects/Lighting/SSAO.hpp"
#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace
{
	using namespace Ovl;
	using FrameContext = Graphics::IndirectPostProcessEffect::FrameContext;

	constexpr uint32_t Width{640};
	constexpr uint32_t Height{360};
	constexpr int64_t Pixels{int64_t{Width} * Height};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};

	/* The view depth of the wall, in metres. */
	constexpr float WallDistance{3.0F};

	/*
	 * What the effects and the peer draw from, made once: the main render target's view at the origin looking down −Z
	 * (a 60° perspective of the frame's proportions) and its view-reconstruction block; the frame's inputs as targets of
	 * the frame's size filled with constants (an HDR colour, the depth of the wall in red, its normal facing the eye, the
	 * material properties fully responsive to occlusion and contact shadows); a scene whose main directional light
	 * shines from behind the eye; the frame context; the shared denoise and combine passes; the peer's target.
	 */
	class LightingFixture final : public BenchHarness::RendererFixture
	{
		public:

			explicit LightingFixture (Tests::RendererHarness & engine)
				: RendererFixture{engine},
				m_constant{m_renderer},
				m_denoise{m_renderer},
				m_combine{m_renderer}
			{
				m_error = this->prepare();
			}

			~LightingFixture () override
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("ScreenSpaceLightingBench");
				}

				m_sun.reset();
				m_sunNode.reset();
				m_scene.reset();
			}

			/** @brief The peer: one empty fullscreen pass into its target of the frame's size. */
			bool
			recordEmptyPass (const Vulkan::CommandBuffer & commandBuffer)
			{
				return m_constant.record(commandBuffer, m_emptyTarget, {0.25F, 0.5F, 0.75F, 1.0F});
			}

			/**
			 * @brief An overlay effect's frame as the flush records it: its own pass, the shared denoise of its term, the
			 * combine of its contribution into the colour; false when the denoise fails or the combine hands the colour back.
			 */
			bool
			recordOverlay (const Vulkan::CommandBuffer & commandBuffer, Graphics::IndirectPostProcessEffect & effect)
			{
				effect.recordPreDenoisePasses(commandBuffer, m_color, m_context);

				const std::vector< Graphics::IndirectPostProcessEffect::DenoiseContribution > group{effect.denoiseContribution(m_context)};
				const std::vector< Graphics::IndirectPostProcessEffect::CombineContribution > contributions{effect.combineContribution(m_context)};

				return m_denoise.record(commandBuffer, group, m_context) && &m_combine.record(commandBuffer, m_color, contributions, m_context, 0) != &m_color;
			}

		private:

			/** @brief Everything made and filled; the reason when a step fails. */
			std::string
			prepare ()
			{
				const auto mainTarget = m_renderer.mainRenderTarget();

				if ( !m_work.ready() || !m_constant.create(Width, Height) || !m_combine.create(Width, Height) || mainTarget == nullptr )
				{
					return "no command buffer, constant pass, combine pass or main render target";
				}

				auto & viewMatrices = mainTarget->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(Width), static_cast< float >(Height), 60.0F, 1000.0F);
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);

				const auto & projection = viewMatrices.projectionMatrix(0);
				const auto clip = projection * Base::Math::Vector< 4, float >{0.0F, 0.0F, -WallDistance, 1.0F};
				const struct
				{
					Graphics::IntermediateRenderTarget & target;
					VkFormat format;
					const char * name;
					std::array< float, 4 > value;
				} inputs[]{
					{m_color, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchColor", {2.0F, 1.0F, 0.5F, 1.0F}},
					{m_depth, VK_FORMAT_R32_SFLOAT, "BenchDepth", {clip[2] / clip[3], 0.0F, 0.0F, 1.0F}},
					{m_normals, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchNormals", {0.0F, 0.0F, 1.0F, 0.5F}},
					{m_materialProperties, VK_FORMAT_R8G8B8A8_UNORM, "BenchMaterialProps", {0.0F, 1.0F, 0.0F, 0.0F}},
					{m_emptyTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchEmptyPass", {}}
				};

				for ( const auto & input : inputs )
				{
					if ( !input.target.create(m_renderer, Width, Height, input.format, input.name) )
					{
						return std::string{"no target "} + input.name;
					}

					if ( !this->run([&] (const Vulkan::CommandBuffer & commandBuffer) { return m_constant.record(commandBuffer, input.target, input.value); }) )
					{
						return std::string{"target "} + input.name + " not filled";
					}
				}

				const auto block = Graphics::PostProcessor::viewReconstruction(projection, viewMatrices.viewMatrix(0, false, 0), viewMatrices.position(0));
				m_viewReconstruction = std::make_unique< Vulkan::UniformBufferObject >(m_renderer.device(), Graphics::ViewReconstructionGLSL::UniformBlockBytes, 0, true);

				if ( !m_viewReconstruction->createOnHardware() || !Graphics::IndirectPostProcessEffect::updateUniformBufferData(*m_viewReconstruction, block.block.data(), sizeof(block.block)) )
				{
					return "no view-reconstruction block";
				}

				/* The sun shines from behind the eye, a little from above and the side: it lights the whole wall. */
				m_scene = std::make_unique< Scenes::Scene >(m_renderer, m_audio, "ScreenSpaceLightingBench", 100.0F);
				const auto travel = Base::Math::Vector< 3, float >{0.3F, -0.4F, -1.0F}.normalized();
				m_sunNode = m_scene->root()->createChild("SunNode", Base::Math::CartesianFrame< float >{-travel * 100.0F}, 0);
				m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();

				if ( m_sun == nullptr || m_scene->lightSet().mainDirectionalLight() != m_sun )
				{
					return "no sun";
				}

				m_sun->publishStateForRendering(0);

				m_context.depth = &m_depth;
				m_context.normals = &m_normals;
				m_context.materialProperties = &m_materialProperties;
				m_context.viewReconstruction = m_viewReconstruction.get();
				m_context.lightSet = &m_scene->lightSet();
				m_context.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_context.deltaTime = 1.0F / 60.0F;
				m_context.time = 1.0F;
				m_context.sparseProjection = block.sparse;
				m_context.renderStateIndex = 0;

				return {};
			}

			BenchHarness::ConstantPass m_constant;
			Graphics::DenoisePass m_denoise;
			Graphics::CombinePass m_combine;
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Scenes::Node > m_sunNode;
			std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
			Graphics::IntermediateRenderTarget m_color;
			Graphics::IntermediateRenderTarget m_depth;
			Graphics::IntermediateRenderTarget m_normals;
			Graphics::IntermediateRenderTarget m_materialProperties;
			Graphics::IntermediateRenderTarget m_emptyTarget;
			std::unique_ptr< Vulkan::UniformBufferObject > m_viewReconstruction;
			FrameContext m_context;
	};

	/* One overlay effect created at the frame's size, its frame (own pass, shared denoise, combine) every iteration after
	 * one untimed frame that builds the shared passes' programs; skipped when it cannot be created or does not combine. */
	template< typename effect_t >
	void
	runOverlay (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< LightingFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		effect_t effect{bench->renderer()};
		const auto record = [&] (const Vulkan::CommandBuffer & commandBuffer) { return bench->recordOverlay(commandBuffer, effect); };

		if ( !effect.create(Width, Height) || !bench->run(record) )
		{
			state.SkipWithError("the effect was not created or did not combine");

			return;
		}

		BenchHarness::timeRecordings(state, *bench, Pixels, record, "the effect's frame did not complete");
	}

	void
	BM_SSAO (benchmark::State & state)
	{
		runOverlay< Graphics::Effects::Lighting::SSAO >(state);
	}

	void
	BM_SSContactShadows (benchmark::State & state)
	{
		runOverlay< Graphics::Effects::Lighting::SSContactShadows >(state);
	}

	void
	BM_EmptyFullscreenPass (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< LightingFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		BenchHarness::timeRecordings(state, *bench, Pixels, [&] (const Vulkan::CommandBuffer & commandBuffer) { return bench->recordEmptyPass(commandBuffer); },
			"the empty pass's frame did not complete");
	}
}

/* The screen-space effects, against the empty pass. */
BENCHMARK(BM_SSAO)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SSContactShadows)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyFullscreenPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		/* The screen-space effects. */
		{"BM_SSAO", "BM_EmptyFullscreenPass", 12.0},
		{"BM_SSContactShadows", "BM_EmptyFullscreenPass", 0.0, "no goal set"}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
