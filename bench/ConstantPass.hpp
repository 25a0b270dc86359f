#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "RendererBenchHarness.hpp"
#include "Base/Math/Matrix.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/* The effect benchmarks' empty pass: a fullscreen pass writing a pushed constant into a target, made through the effect
 * services, the floor of any effect and the way the fixtures fill their inputs. */

namespace BenchHarness
{
	/* The floor's fullscreen stage, and the stage that writes each input's constant value. */
	inline constexpr auto ConstantFragmentSource{R"(#version 450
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

				m_set = this->createSamplerSet({&m_unused}, "ConstantPass", "ConstantSet");
				m_layout = renderer.layoutManager().getPipelineLayout({this->getInputLayout(1, 0)}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}});
				m_vertex = this->getFullscreenVertexShader();
				m_fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "BenchConstantPassFS", Ovl::Tessaline::ShaderType::FragmentShader, ConstantFragmentSource);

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
					pipeline = this->createFullscreenPipeline("ConstantPass", "BenchConstantPass", m_vertex, m_fragment, m_layout, target);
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


	/** @brief One input of an effect benchmark: a target of the frame's size filled with a constant. */
	struct TargetFill
	{
		Ovl::Graphics::IntermediateRenderTarget & target;
		VkFormat format;
		const char * name;
		std::array< float, 4 > value;
	};

	/** @brief Each target made (readable by a copy) and filled by the constant pass; the reason when a step fails, else empty. */
	inline std::string
	fillTargets (Ovl::Graphics::Renderer & renderer, GPUWork & work, ConstantPass & constant, std::span< const TargetFill > fills, uint32_t width, uint32_t height)
	{
		for ( const auto & fill : fills )
		{
			if ( !fill.target.create(renderer, width, height, fill.format, fill.name, VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				return std::string{"no target "} + fill.name;
			}

			if ( !work.run([&] (const Ovl::Vulkan::CommandBuffer & commandBuffer) { return constant.record(commandBuffer, fill.target, fill.value); }) )
			{
				return std::string{"target "} + fill.name + " not filled";
			}
		}

		return {};
	}

	/** @brief The benchmarks' projection: right-handed, Vulkan's depth and rows, a 16:9 frame, looking down −Z. */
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

	/**
	 * @brief The view-reconstruction block of a camera at that height looking down −Z through the projection, in a
	 * buffer of its own; null when it cannot be made. Sets sparse to whether the projection is sparse.
	 */
	[[nodiscard]]
	inline std::unique_ptr< Ovl::Vulkan::UniformBufferObject >
	viewBlock (Ovl::Graphics::Renderer & renderer, const Ovl::Base::Math::Matrix< 4, float > & projection, float height, bool & sparse)
	{
		Ovl::Base::Math::Matrix< 4, float > view;

		for ( size_t index = 0; index < 16; ++index )
		{
			view[index] = index % 5 == 0 ? 1.0F : 0.0F;
		}

		view[13] = -height;

		const auto block = Ovl::Graphics::PostProcessor::viewReconstruction(projection, view, Ovl::Base::Math::Vector< 3, float >{0.0F, height, 0.0F});
		auto buffer = std::make_unique< Ovl::Vulkan::UniformBufferObject >(renderer.device(), Ovl::Graphics::ViewReconstructionGLSL::UniformBlockBytes, 0, true);
		sparse = block.sparse;

		if ( !buffer->createOnHardware() || !Ovl::Graphics::IndirectPostProcessEffect::updateUniformBufferData(*buffer, block.block.data(), sizeof(block.block)) )
		{
			return nullptr;
		}

		return buffer;
	}
}
