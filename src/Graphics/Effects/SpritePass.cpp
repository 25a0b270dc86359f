/*
 * Builds and draws an additive pass of sprite quads into a render target of its own. create()
 * makes the target first, then the set layout, the pipeline layout, both shader stages, the
 * pipeline, the shared index list and the per-frame sets, and stops at the first failure. record()
 * needs the result of a create() that succeeded and draws in batches over that one index list.
 * destroy() lets go of everything, including what a failed create() left behind.
 */
#include "SpritePass.hpp"

#include <algorithm>

#include "Base/Contract.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics::Effects
{
	namespace
	{
		// Every needed feature bit must be present, as the target is rendered to, blended into and
		// later sampled. The packed format takes 32 bits a texel and has no alpha; the fallback
		// takes 64, and Vulkan requires devices to support it for these uses.
		[[nodiscard]]
		VkFormat
		spriteTargetFormat (const Renderer & renderer)
		{
			constexpr VkFormatFeatureFlags Needed{VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT};
			VkFormatProperties properties{};
			vkGetPhysicalDeviceFormatProperties(renderer.device()->physicalDevice()->handle(), VK_FORMAT_B10G11R11_UFLOAT_PACK32, &properties);

			return (properties.optimalTilingFeatures & Needed) == Needed ? VK_FORMAT_B10G11R11_UFLOAT_PACK32 : VK_FORMAT_R16G16B16A16_SFLOAT;
		}
	}

	bool
	SpritePass::create (const IndirectPostProcessEffect & effect, uint32_t width, uint32_t height, const SpritePassDescription & description)
	{
		auto & renderer = effect.renderer();

		if ( !m_target.create(renderer, width, height, spriteTargetFormat(renderer), description.targetName, VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{description.tag} << description.targetFailure;

			return false;
		}

		auto & layoutManager = renderer.layoutManager();
		// The tag is the key: when a layout is already registered under it, that one is used and
		// the description's bindings are not read. Two descriptions sharing a tag must therefore
		// declare the same bindings.
		m_setLayout = layoutManager.getDescriptorSetLayout(description.tag);

		if ( m_setLayout == nullptr )
		{
			auto layout = layoutManager.prepareNewDescriptorSetLayout(description.tag);
			bool declared = layout != nullptr;

			for ( const auto & binding : description.bindings )
			{
				// The short circuit skips declare() on a null layout and after a first refusal, so
				// one test below covers all three failures.
				declared = declared && layout->declare(binding);
			}

			if ( !declared || !layoutManager.createDescriptorSetLayout(layout) )
			{
				TraceError{description.tag} << description.layoutFailure;

				return false;
			}

			m_setLayout = layout;
		}

		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};
		// One range from offset 0, visible to both stages. Vulkan wants its size to be a non-zero
		// multiple of 4.
		m_pipelineLayout = layoutManager.getPipelineLayout({m_setLayout}, {VkPushConstantRange{Stages, 0, description.pushConstantBytes}});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		const auto vertexShader = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), description.vertexName, Tessaline::ShaderType::VertexShader, description.vertexSource);

		if ( vertexShader == nullptr )
		{
			TraceError{description.tag} << "Failed to compile the vertex program '" << description.vertexName << "' !";

			return false;
		}

		const auto fragmentShader = effect.compileFragmentProgram(description.tag, {description.fragmentName, description.fragmentSource});

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		m_pipeline = effect.createAdditivePipeline(description.targetName, vertexShader, fragmentShader, m_pipelineLayout, m_target);

		if ( m_pipeline == nullptr )
		{
			TraceError{description.tag} << description.pipelineFailure;

			return false;
		}

		/* Quad q is vertices 4q to 4q + 3, drawn as 0 1 2 and 0 2 3. */
		std::vector< uint32_t > indices;
		indices.reserve(static_cast< size_t >(QuadsPerDraw) * 6U);

		for ( uint32_t quad = 0; quad < QuadsPerDraw; ++quad )
		{
			// Quad 1 starts at vertex 4 and gives 4 5 6 and 4 6 7. The full list holds 98304
			// indices, the highest being 65535.
			const uint32_t first = quad * 4U;

			indices.insert(indices.end(), {first, first + 1U, first + 2U, first, first + 2U, first + 3U});
		}

		m_quadIndices = std::make_unique< Vulkan::IndexBufferObject >(renderer.device(), static_cast< uint32_t >(indices.size()));

		if ( !m_quadIndices->createOnHardware() || !m_quadIndices->transferData(renderer.transferManager(), indices) )
		{
			TraceError{description.tag} << description.pipelineFailure;
			// An index buffer that was not filled must not stay: record() takes a non-null pointer
			// as ready to bind.
			m_quadIndices.reset();

			return false;
		}

		m_sets = effect.createPerFrameDescriptorSets(m_setLayout, description.tag, description.setName);

		return !m_sets.empty();
	}

	void
	SpritePass::destroy () noexcept
	{
		// Users go before what they were made from: the sets before their layout, the pipeline
		// before its own.
		m_sets.clear();
		m_quadIndices.reset();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_setLayout.reset();
		m_target.destroy();
	}

	void
	SpritePass::record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet * set, const void * pushConstants, uint32_t pushConstantsSize, uint32_t spriteCount) const
	{
		if ( spriteCount > MaxSprites )
		{
			Base::abortOnContractViolation("SpritePass", "record(), contract violation: more sprites than one pass holds ! Aborting.");
		}

		// Without the index buffer the set is passed as null, which leaves the target cleared and
		// nothing drawn, so the callback never dereferences a null buffer.
		IndirectPostProcessEffect::recordSpritePass(commandBuffer, m_target, m_pipeline.get(), m_pipelineLayout.get(), m_quadIndices != nullptr ? set : nullptr,
			pushConstants, pushConstantsSize, [&] (const Vulkan::CommandBuffer & recorder) {
				recorder.bind(*m_quadIndices);

				for ( uint32_t first = 0; first < spriteCount; first += QuadsPerDraw )
				{
					const uint32_t quads = std::min(QuadsPerDraw, spriteCount - first);

					// The vertex offset moves the same indices on to the batch's sprites, and
					// gl_VertexIndex includes it, so ovSpriteIndex() keeps counting across draws.
					// 40000 sprites make draws of 16384, 16384 and 7232 quads at offsets 0, 65536
					// and 131072. The MaxSprites check keeps the offset within a signed 32-bit
					// integer.
					vkCmdDrawIndexed(recorder.handle(), quads * 6U, 1, 0, static_cast< int32_t >(first * 4U), 0);
				}
			}, spriteCount > 0);
	}
}
