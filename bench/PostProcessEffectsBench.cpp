/*
 * The chain's camera effects at 1280×720 on lavapipe, without the validation layer, each against the floor of any
 * effect of the chain in the same run: one empty fullscreen pass into an RGBA16F target of the frame's size plus a copy
 * of the frame (vkCmdCopyImage of the RGBA16F scene colour). Every iteration is recorded, submitted and waited for on a
 * fence. Goal: each effect within 4× the floor.
 * - depth of field: the camera's lens (50 mm, f/2.8, 36 mm sensor, focused at 10 m with the auto-focus on) over a
 *   frame whose every pixel lies at 3 m, so that the near field's dilation and gather run everywhere;
 * - motion blur: every pixel moving 12 pixels a frame sideways, the shutter open the whole frame.
 * Each effect's case is one function over the shared fixture (the inputs, the frame context, the floor's pass); a case
 * added for another effect takes the same shape. Every case runs 5 repetitions, those of all cases in random order
 * unless the command line says otherwise; the medians of their real times are reported, then each effect's ratio over
 * the floor with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FencedGPUWork.hpp"
#include "MedianRatios.hpp"
#include "Audio/Manager.hpp"
#include "Graphics/Effects/Camera/DepthOfField.hpp"
#include "Graphics/Effects/Camera/MotionBlur.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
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

	constexpr uint32_t Width{1280};
	constexpr uint32_t Height{720};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};
	constexpr VkImageSubresourceRange ColourRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

	/* The near plane and the far plane of the frame's projection, and the view depth of every pixel. */
	constexpr float Near{0.1F};
	constexpr float Far{1000.0F};
	constexpr float ViewDepth{3.0F};
	/* Pixels a frame, sideways. */
	constexpr float Motion{12.0F};

	/* The floor's fullscreen stage, and the stage that writes each input's constant value. */
	constexpr auto ConstantFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform Value { vec4 value; } pc;
void main ()
{
	outColor = pc.value;
}
)"};

	/* A fullscreen pass writing a pushed constant into a target, through the effect services (the floor's empty pass,
	 * and the fixture's way of filling its inputs). */
	class ConstantPass final : public Graphics::IndirectPostProcessEffect
	{
		public:

			explicit ConstantPass (Graphics::Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

			~ConstantPass () override { this->destroy(); }

			/* The pass binds one set: a sampler the stage does not read, over a texel of its own. */
			bool
			create (uint32_t /*width*/, uint32_t /*height*/) override
			{
				auto & renderer = this->renderer();

				if ( !m_unused.create(renderer, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, "BenchUnused") )
				{
					return false;
				}

				m_set = this->createSamplerSet({&m_unused}, "PostProcessEffectsBench", "ConstantSet");
				m_layout = renderer.layoutManager().getPipelineLayout({this->getInputLayout(1, 0)}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}});
				m_vertex = this->getFullscreenVertexShader();
				m_fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "PostProcessEffectsBenchConstantFS", Tessaline::ShaderType::FragmentShader, ConstantFragmentSource);

				return m_set != nullptr && m_layout != nullptr && m_vertex != nullptr && m_fragment != nullptr;
			}

			void
			destroy () noexcept override
			{
				m_pipelines.clear();
				m_set.reset();
				m_unused.destroy();
			}

			[[nodiscard]]
			Graphics::EffectSlot slot () const noexcept override { return Graphics::EffectSlot::Custom; }

			/* The pass into the target (its pipeline made at its first pass); false when it cannot be made. */
			bool
			record (const Vulkan::CommandBuffer & commandBuffer, const Graphics::IntermediateRenderTarget & target, const std::array< float, 4 > & value)
			{
				auto & pipeline = m_pipelines[&target];

				if ( pipeline == nullptr )
				{
					pipeline = this->createFullscreenPipeline("PostProcessEffectsBench", "PostProcessEffectsBenchConstant", m_vertex, m_fragment, m_layout, target);
				}

				if ( pipeline == nullptr )
				{
					return false;
				}

				recordFullscreenPass(commandBuffer, target, *pipeline, *m_layout, *m_set, value.data(), sizeof(value));

				return true;
			}

		private:

			Graphics::IntermediateRenderTarget m_unused;
			std::unique_ptr< Vulkan::DescriptorSet > m_set;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::ShaderModule > m_vertex;
			std::shared_ptr< Vulkan::ShaderModule > m_fragment;
			std::map< const Graphics::IntermediateRenderTarget *, std::shared_ptr< Vulkan::GraphicsPipeline > > m_pipelines;
	};

	/*
	 * What every case draws from, made once: the camera on an entity of a scene, the frame's inputs as targets of the
	 * frame's size filled with constants (the HDR scene colour, the depth of a point at 3 m in red, the velocity, the
	 * material properties with a full depth-of-field mask), the view-reconstruction block of the frame's projection, the
	 * frame context, a command buffer submitted and waited for, the floor's pass and copy target.
	 */
	class Fixture final
	{
		public:

			explicit Fixture (Graphics::Renderer & renderer)
				: m_renderer{renderer},
				m_work{renderer},
				m_constant{renderer}
			{
				m_error = this->prepare();
			}

			Fixture (const Fixture &) = delete;
			Fixture & operator= (const Fixture &) = delete;

			~Fixture ()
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
				const struct
				{
					Graphics::IntermediateRenderTarget & target;
					VkFormat format;
					const char * name;
					std::array< float, 4 > value;
				} inputs[]{
					{m_color, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchColor", {2.0F, 1.0F, 0.5F, 1.0F}},
					{m_depth, VK_FORMAT_R32_SFLOAT, "BenchDepth", {depth, 0.0F, 0.0F, 1.0F}},
					{m_velocity, VK_FORMAT_R16G16_SFLOAT, "BenchVelocity", {Motion * 2.0F / static_cast< float >(Width), 0.0F, 0.0F, 1.0F}},
					{m_materialProperties, VK_FORMAT_R8G8B8A8_UNORM, "BenchMaterialProps", {0.0F, 0.0F, 0.0F, 15.0F / 255.0F}},
					{m_floorTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchFloor", {}},
					{m_copy, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchCopy", {}}
				};

				for ( const auto & input : inputs )
				{
					if ( !input.target.create(m_renderer, Width, Height, input.format, input.name, VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
					{
						return std::string{"no target "} + input.name;
					}

					if ( !this->run([&] (const Vulkan::CommandBuffer & commandBuffer) { return m_constant.record(commandBuffer, input.target, input.value); }) )
					{
						return std::string{"target "} + input.name + " not filled";
					}
				}

				/* The frame's projection: right-handed, Vulkan's depth, looking down -Z from the origin. */
				Base::Math::Matrix< 4, float > projection;
				Base::Math::Matrix< 4, float > view;

				for ( size_t index = 0; index < 16; ++index )
				{
					projection[index] = 0.0F;
					view[index] = index % 5 == 0 ? 1.0F : 0.0F;
				}

				projection[0] = 1.0F;
				projection[5] = -1.7777778F;
				projection[10] = Far / (Near - Far);
				projection[11] = -1.0F;
				projection[14] = Near * Far / (Near - Far);

				const auto block = Graphics::PostProcessor::viewReconstruction(projection, view, Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F});
				m_viewReconstruction = std::make_unique< Vulkan::UniformBufferObject >(m_renderer.device(), Graphics::ViewReconstructionGLSL::UniformBlockBytes, 0, true);

				if ( !m_viewReconstruction->createOnHardware() || !Graphics::IndirectPostProcessEffect::updateUniformBufferData(*m_viewReconstruction, block.block.data(), sizeof(block.block)) )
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
				m_context.sparseProjection = block.sparse;

				return {};
			}

			Graphics::Renderer & m_renderer;
			FencedGPUWork m_work;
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
			std::string m_error;
	};

	/* The one fixture of the run, made at the first case; null, the case skipped with the reason, when it is not usable. */
	Fixture *
	fixture (benchmark::State & state)
	{
		static std::unique_ptr< Fixture > instance = [] () -> std::unique_ptr< Fixture > {
			auto * engine = windowLessRenderer(Width, Height);

			return engine != nullptr ? std::make_unique< Fixture >(engine->renderer()) : nullptr;
		}();

		if ( instance == nullptr || !instance->error().empty() )
		{
			state.SkipWithError(instance == nullptr ? "the renderer did not start" : instance->error().c_str());

			return nullptr;
		}

		return instance.get();
	}

	/* One effect of the chain created at the frame's size, executed over the fixture's colour every iteration; skipped
	 * when it cannot be created or hands the colour back (it did nothing). */
	template< typename effect_t >
	void
	runEffect (benchmark::State & state)
	{
		auto * bench = fixture(state);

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
		auto * bench = fixture(state);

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
}

BENCHMARK(BM_DepthOfField)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_MotionBlur)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyPassAndFrameCopy)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_DepthOfField", "BM_EmptyPassAndFrameCopy", 4.0},
		{"BM_MotionBlur", "BM_EmptyPassAndFrameCopy", 4.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
