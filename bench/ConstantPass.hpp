#pragma once

/* A fullscreen pass writing a pushed constant into a target, through the effect services: the empty fullscreen pass the
 * post-process benchmarks race their effects against, and their way of filling an input target with one value. */

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "Base/Math/Matrix.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace BenchHarness
{
	/* The pass's fullscreen stage. */
	inline constexpr auto ConstantFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform Value { vec4 value; } pc;
void main ()
{
	outColor = pc.value;
}
)"};

	class ConstantPass final : public Ovl::Graphics::IndirectPostProcessEffect
	{
		public:

			/* The label names its set, pipelines and shader in the traces. */
			explicit ConstantPass (Ovl::Graphics::Renderer & renderer, const char * label = "PostProcessEffectsBench") noexcept : IndirectPostProcessEffect{renderer}, m_label{label} { }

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

				m_set = this->createSamplerSet({&m_unused}, m_label, "ConstantSet");
				m_layout = renderer.layoutManager().getPipelineLayout({this->getInputLayout(1, 0)}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}});
				m_vertex = this->getFullscreenVertexShader();
				m_fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "PostProcessEffectsBenchConstantFS", Ovl::Tessaline::ShaderType::FragmentShader, ConstantFragmentSource);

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
			Ovl::Graphics::EffectSlot slot () const noexcept override { return Ovl::Graphics::EffectSlot::Custom; }

			/* The pass into the target (its pipeline made at its first pass); false when it cannot be made. */
			bool
			record (const Ovl::Vulkan::CommandBuffer & commandBuffer, const Ovl::Graphics::IntermediateRenderTarget & target, const std::array< float, 4 > & value)
			{
				auto & pipeline = m_pipelines[&target];

				if ( pipeline == nullptr )
				{
					pipeline = this->createFullscreenPipeline(m_label, "PostProcessEffectsBenchConstant", m_vertex, m_fragment, m_layout, target);
				}

				if ( pipeline == nullptr )
				{
					return false;
				}

				recordFullscreenPass(commandBuffer, target, *pipeline, *m_layout, *m_set, value.data(), sizeof(value));

				return true;
			}

		private:

			const char * m_label;
			Ovl::Graphics::IntermediateRenderTarget m_unused;
			std::unique_ptr< Ovl::Vulkan::DescriptorSet > m_set;
			std::shared_ptr< Ovl::Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Ovl::Vulkan::ShaderModule > m_vertex;
			std::shared_ptr< Ovl::Vulkan::ShaderModule > m_fragment;
			std::map< const Ovl::Graphics::IntermediateRenderTarget *, std::shared_ptr< Ovl::Vulkan::GraphicsPipeline > > m_pipelines;
	};

	/* An input target of a benchmark's frame and the value a constant pass fills it with. */
	struct ConstantInput
	{
		Ovl::Graphics::IntermediateRenderTarget & target;
		VkFormat format;
		const char * name;
		std::array< float, 4 > value;
	};

	/* Each input made at that size (readable by a copy) and filled by the pass through the runner; the reason when a step fails, empty otherwise. */
	inline std::string
	fillInputs (Ovl::Graphics::Renderer & renderer, ConstantPass & pass, const std::function< bool (const std::function< bool (const Ovl::Vulkan::CommandBuffer &) > &) > & run,
		std::span< const ConstantInput > inputs, uint32_t width, uint32_t height)
	{
		for ( const auto & input : inputs )
		{
			if ( !input.target.create(renderer, width, height, input.format, input.name, VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				return std::string{"no target "} + input.name;
			}

			if ( !run([&] (const Ovl::Vulkan::CommandBuffer & commandBuffer) { return pass.record(commandBuffer, input.target, input.value); }) )
			{
				return std::string{"target "} + input.name + " not filled";
			}
		}

		return {};
	}

	/* The benchmarks' projection: right-handed, Vulkan's depth, x scale 1, y scale −16/9, between the planes. */
	[[nodiscard]]
	inline Ovl::Base::Math::Matrix< 4, float >
	frameProjection (float near, float far) noexcept
	{
		Ovl::Base::Math::Matrix< 4, float > projection;

		for ( size_t index = 0; index < 16; ++index )
		{
			projection[index] = 0.0F;
		}

		projection[0] = 1.0F;
		projection[5] = -1.7777778F;
		projection[10] = far / (near - far);
		projection[11] = -1.0F;
		projection[14] = near * far / (near - far);

		return projection;
	}

	/* The view-reconstruction block of the benchmarks' frame: a camera that high over the origin looking down -Z through
	 * frameProjection(); null when it cannot be made. Whether the projection is sparse goes to sparse. */
	inline std::unique_ptr< Ovl::Vulkan::UniformBufferObject >
	frameViewReconstruction (Ovl::Graphics::Renderer & renderer, float near, float far, bool & sparse, float height = 0.0F)
	{
		const auto projection = frameProjection(near, far);
		Ovl::Base::Math::Matrix< 4, float > view;

		for ( size_t index = 0; index < 16; ++index )
		{
			view[index] = index % 5 == 0 ? 1.0F : 0.0F;
		}

		view[13] = -height;

		const auto block = Ovl::Graphics::PostProcessor::viewReconstruction(projection, view, Ovl::Base::Math::Vector< 3, float >{0.0F, height, 0.0F});
		auto buffer = std::make_unique< Ovl::Vulkan::UniformBufferObject >(renderer.device(), Ovl::Graphics::ViewReconstructionGLSL::UniformBlockBytes, 0, true);

		if ( !buffer->createOnHardware() || !Ovl::Graphics::IndirectPostProcessEffect::updateUniformBufferData(*buffer, block.block.data(), sizeof(block.block)) )
		{
			return nullptr;
		}

		sparse = block.sparse;

		return buffer;
	}
}
