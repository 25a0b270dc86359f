/*
 * Builds and records one fullscreen draw whose names, binding counts and push size come from a
 * Description. The steps of create() depend on each other: the pipeline needs the output and its
 * layout, the sets need the input layout. In each frame the owner asks frameSet() for a set,
 * writes its inputs there, then hands it to record().
 */
#include "AtmospherePass.hpp"

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	bool
	AtmospherePass::create (const IndirectPostProcessEffect & effect, const std::string & fragmentSource, uint32_t width, uint32_t height)
	{
		auto & renderer = effect.renderer();
		const auto & description = m_description;

		if ( !m_output.create(renderer, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, description.outputName, VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{description.tracerTag} << description.outputFailure;

			return false;
		}

		const auto inputLayout = effect.getInputLayout(description.samplerCount, description.uniformBufferCount);

		if ( inputLayout == nullptr )
		{
			return false;
		}

		// One range from offset 0, visible to both stages; its size is also the one record()
		// pushes.
		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({inputLayout}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, description.pushConstantBytes}});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		m_pipeline = effect.createFullscreenPipeline(description.tracerTag, description.pipelineName, {description.fragmentName, fragmentSource}, m_pipelineLayout, m_output);

		if ( m_pipeline == nullptr )
		{
			return false;
		}

		m_descriptorSets = effect.createPerFrameDescriptorSets(inputLayout, description.tracerTag, description.setName);

		return !m_descriptorSets.empty();
	}

	void
	AtmospherePass::destroy () noexcept
	{
		m_descriptorSets.clear();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_output.destroy();
	}

	const Vulkan::DescriptorSet *
	AtmospherePass::frameSet (const Renderer & renderer) const noexcept
	{
		const auto frame = renderer.currentFrameIndex();

		// A create() that stopped early leaves no pipeline or no sets, hence null; so does frame
		// index 2 when only two sets exist.
		return m_pipeline != nullptr && frame < m_descriptorSets.size() ? m_descriptorSets[frame].get() : nullptr;
	}

	// Needs a created pass, which a non-null frameSet() shows, and at least pushConstantBytes
	// readable bytes behind the pointer.
	void
	AtmospherePass::record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet & set, const void * pushConstants) const
	{
		IndirectPostProcessEffect::recordFullscreenPass(commandBuffer, m_output, *m_pipeline, *m_pipelineLayout, set, pushConstants, m_description.pushConstantBytes);
	}
}
