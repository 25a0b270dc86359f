#pragma once

/* A fullscreen pass writing a pushed constant into a target through the effect services: the floor's empty pass of the
 * post-process benchmarks, and their way of filling an input with one value. */

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace BenchHarness
{
	/* The pass's stage: the pushed value everywhere. */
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

			explicit ConstantPass (Ovl::Graphics::Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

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

				m_set = this->createSamplerSet({&m_unused}, "BenchConstantPass", "ConstantSet");
				m_layout = renderer.layoutManager().getPipelineLayout({this->getInputLayout(1, 0)}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}});
				m_vertex = this->getFullscreenVertexShader();
				m_fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "BenchConstantFS", Ovl::Tessaline::ShaderType::FragmentShader, ConstantFragmentSource);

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
					pipeline = this->createFullscreenPipeline("BenchConstantPass", "BenchConstant", m_vertex, m_fragment, m_layout, target);
				}

				if ( pipeline == nullptr )
				{
					return false;
				}

				recordFullscreenPass(commandBuffer, target, *pipeline, *m_layout, *m_set, value.data(), sizeof(value));

				return true;
			}

		private:

			Ovl::Graphics::IntermediateRenderTarget m_unused;
			std::unique_ptr< Ovl::Vulkan::DescriptorSet > m_set;
			std::shared_ptr< Ovl::Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Ovl::Vulkan::ShaderModule > m_vertex;
			std::shared_ptr< Ovl::Vulkan::ShaderModule > m_fragment;
			std::map< const Ovl::Graphics::IntermediateRenderTarget *, std::shared_ptr< Ovl::Vulkan::GraphicsPipeline > > m_pipelines;
	};
}
