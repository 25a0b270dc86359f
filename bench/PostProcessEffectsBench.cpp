/*
 * Post-process effect costs at 1280×720 on lavapipe, without the validation layer, each against a peer doing the floor
 * of the same work in the same run, every iteration recorded, submitted and waited for on a fence.
 * - Camera effects and temporal anti-aliasing, each against the floor of any effect of the chain
 *   (BM_EmptyPassAndFrameCopy): one empty fullscreen pass into an RGBA16F target of the frame's size plus a copy of the
 *   frame (vkCmdCopyImage of the RGBA16F scene colour). Goal: each effect within 4× the floor.
 *   - depth of field (BM_DepthOfField): the camera's lens (50 mm, f/2.8, 36 mm sensor, focused at 10 m with the
 *     auto-focus on) over a frame whose every pixel lies at 3 m, so that the near field's dilation and gather run
 *     everywhere;
 *   - motion blur (BM_MotionBlur): every pixel moving 12 pixels a frame sideways, the shutter open the whole frame;
 *   - temporal anti-aliasing (BM_TemporalAntiAliasingResolve): the resolve of a still frame with a valid history (the
 *     3 × 3 reconstruction, the depth dilation, the Catmull-Rom history and its tags, the blend) reading an RGBA16F
 *     chain colour, a depth and the velocity all cleared to zeros (a black frame on the near plane, standing still) and
 *     the view block, its history made by two frames ahead of the timing.
 *   The three and the floor run over one shared fixture (the inputs, the frame contexts, the floor's pass). Each camera
 *   effect's case is one function over the moving frame, its effect made afresh at each run; a case added for another
 *   camera effect takes the same shape. The resolve keeps its one effect, and so its history, from run to run.
 * - Style effects: the post-processor's direct program with the eighteen style effects
 *   (BM_DirectProgramWithEighteenStyleEffects, with their optional steps on: head switching, a second ghost, radial
 *   aberration on a barrel, white balance and hue, gamma and levels), drawn in the final composite's pass over the
 *   swap-chain image from the grab pass's colour; against the pass-through program (BM_DirectPassThroughProgram, no
 *   direct effect) drawn in the same pass from the same input. Goal: within 3× the peer.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise (lavapipe
 * runs on every core, so a load that comes and goes on the machine falls on both sides of a pair alike); the medians of
 * their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConstantPass.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Audio/Manager.hpp"
#include "Graphics/Effects/Camera/DepthOfField.hpp"
#include "Graphics/Effects/Camera/MotionBlur.hpp"
#include "Graphics/Effects/Resolve/TAA.hpp"
#include "Graphics/Effects/StyleEffectSet.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace
{
	using namespace Ovl;
	using FrameContext = Graphics::IndirectPostProcessEffect::FrameContext;
	using DirectEffects = std::vector< std::shared_ptr< Graphics::DirectPostProcessEffect > >;
	using BenchHarness::ConstantPass;

	constexpr uint32_t Width{1280};
	constexpr uint32_t Height{720};
	constexpr double MinimumTime{0.5};
	constexpr VkImageSubresourceRange ColourRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

	/* ---- The chain's effects against the floor: the inputs, the frame contexts and the floor's pass. ---- */

	/* The near plane and the far plane of the frame's projection, and the view depth of every pixel. */
	constexpr float Near{0.1F};
	constexpr float Far{1000.0F};
	constexpr float ViewDepth{3.0F};
	/* Pixels a frame, sideways. */
	constexpr float Motion{12.0F};

	/*
	 * What the chain's effects and the floor draw from, made once: the camera on an entity of a scene, the frame's inputs
	 * as targets of the frame's size filled with constants (the HDR scene colour, the depth of a point at 3 m in red, the
	 * velocity, the material properties with a full depth-of-field mask), the view-reconstruction block of the frame's
	 * projection, the frame context, a command buffer submitted and waited for, the floor's pass and copy target; and for
	 * the resolve, a still frame (its colour, depth and velocity resting cleared to zeros, its view block, its context)
	 * and the effect with its history made by two frames ahead of the timing.
	 */
	class ChainFixture final
	{
		public:

			explicit ChainFixture (Tests::RendererHarness & engine)
				: m_renderer{engine.renderer()},
				m_work{m_renderer},
				m_constant{m_renderer}
			{
				m_error = this->prepare();
			}

			ChainFixture (const ChainFixture &) = delete;
			ChainFixture & operator= (const ChainFixture &) = delete;

			~ChainFixture ()
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("PostProcessEffectsBench");
				}

				m_camera.reset();
				m_entity.reset();
				m_scene.reset();
			}

			/** @brief Why the fixture is not usable; empty when it is. */
			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_renderer; }

			[[nodiscard]]
			const FrameContext & context () const noexcept { return m_context; }

			[[nodiscard]]
			const Graphics::IntermediateRenderTarget & color () const noexcept { return m_color; }

			/** @brief The recording submitted and waited for; false when a step failed. */
			bool
			run (const std::function< bool (const Vulkan::CommandBuffer &) > & record)
			{
				return m_work.run(record);
			}

			/** @brief The floor: the empty pass into its target, then the frame's colour copied into the copy target. */
			bool
			recordFloor (const Vulkan::CommandBuffer & commandBuffer)
			{
				if ( !m_constant.record(commandBuffer, m_floorTarget, {0.25F, 0.5F, 0.75F, 1.0F}) )
				{
					return false;
				}

				const auto & source = *m_color.image();
				const auto & destination = *m_copy.image();

				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{source.handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ColourRange},
					VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{destination.handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, ColourRange},
					VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
				commandBuffer.copyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{source.handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, ColourRange},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{destination.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, ColourRange},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

				return true;
			}

			/** @brief One resolve of the still frame; false when a step failed or the effect handed the frame's colour back. */
			bool
			resolveStillFrame ()
			{
				const Vulkan::TextureInterface * result = nullptr;
				const bool done = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					result = &m_taa->execute(commandBuffer, m_stillColour, m_stillContext);

					return true;
				});

				return done && result != &m_stillColour;
			}

		private:

			/** @brief Everything made and filled; the reason when a step fails. */
			std::string
			prepare ()
			{
				if ( !m_work.ready() || !m_constant.create(Width, Height) )
				{
					return "no command buffer or constant pass";
				}

				m_scene = std::make_unique< Scenes::Scene >(m_renderer, m_audio, "PostProcessEffectsBench", 100.0F);
				m_entity = std::make_shared< Tests::EntityDouble >(*m_scene, "CameraNode");
				m_camera = std::make_shared< Scenes::Component::Camera >("Camera", *m_entity);
				m_camera->setFocalLength(50.0F);
				m_camera->setAperture(2.8F);
				m_camera->setFocusDistance(10.0F);
				m_camera->autoFocus.store(true);

				/* The depth of a point at 3 m under the projection below, and the motion in NDC units. */
				const float depth = (-Far / (Near - Far) * ViewDepth + Near * Far / (Near - Far)) / ViewDepth;
				const BenchHarness::ConstantInput inputs[]{
					{m_color, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchColor", {2.0F, 1.0F, 0.5F, 1.0F}},
					{m_depth, VK_FORMAT_R32_SFLOAT, "BenchDepth", {depth, 0.0F, 0.0F, 1.0F}},
					{m_velocity, VK_FORMAT_R16G16_SFLOAT, "BenchVelocity", {Motion * 2.0F / static_cast< float >(Width), 0.0F, 0.0F, 1.0F}},
					{m_materialProperties, VK_FORMAT_R8G8B8A8_UNORM, "BenchMaterialProps", {0.0F, 0.0F, 0.0F, 15.0F / 255.0F}},
					{m_floorTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchFloor", {}},
					{m_copy, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchCopy", {}}
				};

				if ( auto failure = BenchHarness::fillInputs(m_renderer, m_constant, [this] (const auto & record) { return this->run(record); }, inputs, Width, Height); !failure.empty() )
				{
					return failure;
				}

				bool sparse = false;
				m_viewReconstruction = BenchHarness::frameViewReconstruction(m_renderer, Near, Far, sparse);

				if ( m_viewReconstruction == nullptr )
				{
					return "no view-reconstruction block";
				}

				m_context.depth = &m_depth;
				m_context.velocity = &m_velocity;
				m_context.materialProperties = &m_materialProperties;
				m_context.camera = m_camera.get();
				m_context.viewReconstruction = m_viewReconstruction.get();
				m_context.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_context.deltaTime = 1.0F / 60.0F;
				m_context.shutterSpeed = 1.0F / 60.0F;
				m_context.time = 1.0F;
				m_context.sparseProjection = sparse;

				return this->prepareStillFrame();
			}

			/** @brief The resolve's still frame and the effect with its history; the reason when a step fails. */
			std::string
			prepareStillFrame ()
			{
				/* Targets rest cleared to zeros: a black frame on the near plane, standing still. */
				if ( !m_stillColour.create(m_renderer, Width, Height, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchStillColour", VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
					|| !m_stillDepth.create(m_renderer, Width, Height, VK_FORMAT_R32_SFLOAT, "BenchStillDepth")
					|| !m_stillVelocity.create(m_renderer, Width, Height, VK_FORMAT_R16G16_SFLOAT, "BenchStillVelocity") )
				{
					return "no still frame targets";
				}

				m_taa = std::make_unique< Graphics::Effects::Resolve::TAA >(m_renderer);

				if ( !m_taa->create(Width, Height) )
				{
					return "the temporal anti-aliasing was not made";
				}

				m_stillViewBuffers = m_taa->createPerFrameUniformBuffers(Graphics::ViewReconstructionGLSL::UniformBlockBytes, "PostProcessEffectsBench", "BenchStillView");
				const auto frameSlot = m_renderer.currentFrameIndex();
				const auto block = Graphics::PostProcessor::viewReconstruction(Base::Math::Matrix< 4, float >::perspectiveProjection(1.0F, 16.0F / 9.0F, 0.1F, 100.0F),
					Base::Math::Matrix< 4, float >{}, {0.0F, 0.0F, 0.0F});

				if ( frameSlot >= m_stillViewBuffers.size() || !Graphics::IndirectPostProcessEffect::updateUniformBufferData(*m_stillViewBuffers[frameSlot], block.block.data(), sizeof(block.block)) )
				{
					return "no still frame view block";
				}

				m_stillContext.depth = &m_stillDepth;
				m_stillContext.velocity = &m_stillVelocity;
				m_stillContext.viewReconstruction = m_stillViewBuffers[frameSlot].get();
				m_stillContext.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_stillContext.projectionJitter = {0.25F / Width, -0.5F / Height};

				/* Two frames ahead of the timing: the history made, then used. */
				if ( !this->resolveStillFrame() || !this->resolveStillFrame() || !m_taa->isHistoryValid() )
				{
					return "the first resolves did not complete";
				}

				return {};
			}

			Graphics::Renderer & m_renderer;
			BenchHarness::GPUWork m_work;
			ConstantPass m_constant;
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Tests::EntityDouble > m_entity;
			std::shared_ptr< Scenes::Component::Camera > m_camera;
			Graphics::IntermediateRenderTarget m_color;
			Graphics::IntermediateRenderTarget m_depth;
			Graphics::IntermediateRenderTarget m_velocity;
			Graphics::IntermediateRenderTarget m_materialProperties;
			Graphics::IntermediateRenderTarget m_floorTarget;
			Graphics::IntermediateRenderTarget m_copy;
			std::unique_ptr< Vulkan::UniformBufferObject > m_viewReconstruction;
			FrameContext m_context;
			Graphics::IntermediateRenderTarget m_stillColour;
			Graphics::IntermediateRenderTarget m_stillDepth;
			Graphics::IntermediateRenderTarget m_stillVelocity;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_stillViewBuffers;
			std::unique_ptr< Graphics::Effects::Resolve::TAA > m_taa;
			FrameContext m_stillContext;
			std::string m_error;
	};

	/* One effect of the chain created at the frame's size, executed over the fixture's colour every iteration; skipped
	 * when it cannot be created or hands the colour back (it did nothing). */
	template< typename effect_t >
	void
	runEffect (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< ChainFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		effect_t effect{bench->renderer()};

		if ( !effect.create(Width, Height) )
		{
			state.SkipWithError("the effect was not created");

			return;
		}

		for ( auto _ : state )
		{
			bool drew = false;
			const bool done = bench->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
				drew = &effect.execute(commandBuffer, bench->color(), bench->context()) != &bench->color();

				return true;
			});

			if ( !done || !drew )
			{
				state.SkipWithError(done ? "the effect did not draw" : "the effect's frame did not complete");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	void
	BM_DepthOfField (benchmark::State & state)
	{
		runEffect< Graphics::Effects::Camera::DepthOfField >(state);
	}

	void
	BM_MotionBlur (benchmark::State & state)
	{
		runEffect< Graphics::Effects::Camera::MotionBlur >(state);
	}

	void
	BM_EmptyPassAndFrameCopy (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< ChainFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !bench->run([&] (const Vulkan::CommandBuffer & commandBuffer) { return bench->recordFloor(commandBuffer); }) )
			{
				state.SkipWithError("the floor's frame did not complete");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	/* ---- Temporal anti-aliasing: the resolve of a still frame with a valid history, against the same floor. ---- */

	void
	BM_TemporalAntiAliasingResolve (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< ChainFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !bench->resolveStillFrame() )
			{
				state.SkipWithError("the resolve did not complete");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	/* ---- Style effects: all eighteen in one direct program, against the pass-through program. ---- */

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

/* Camera effects and temporal anti-aliasing, against the floor. */
BENCHMARK(BM_DepthOfField)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_MotionBlur)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_TemporalAntiAliasingResolve)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyPassAndFrameCopy)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
/* Style effects. */
BENCHMARK(BM_DirectProgramWithEighteenStyleEffects)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DirectPassThroughProgram)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		/* Camera effects and temporal anti-aliasing. */
		{"BM_DepthOfField", "BM_EmptyPassAndFrameCopy", 4.0},
		{"BM_MotionBlur", "BM_EmptyPassAndFrameCopy", 4.0},
		{"BM_TemporalAntiAliasingResolve", "BM_EmptyPassAndFrameCopy", 4.0},
		/* Style effects. */
		{"BM_DirectProgramWithEighteenStyleEffects", "BM_DirectPassThroughProgram", 3.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
