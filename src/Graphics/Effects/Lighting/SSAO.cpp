/*
 * Estimates screen-space ambient occlusion into a raw half-size term and leaves the blur and the
 * combine to shared passes. create() reads the settings, then builds the targets, the pipeline and
 * the descriptor sets in that order, since each step uses what the one before left in the members.
 * For a frame, recordPreDenoisePasses() binds the images, draws the raw term and tells m_term so;
 * denoiseContribution() and combineContribution() hand out the snippets through that same m_term.
 */
#include "SSAO.hpp"
#include "SSAO.Shaders.hpp"

#include <algorithm>

#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace SSAOShaders;

	namespace
	{
		// Six 4-byte fields. The struct is pushed as raw bytes, so a field added or moved has to
		// be matched in the shader's block.
		static_assert(sizeof(SSAO::PushConstants) == 24, "The AO pass pushes 24 bytes.");
	}

	VkExtent2D
	SSAO::targetExtent (uint32_t width, uint32_t height) noexcept
	{
		// Integer division rounds down, and the floor of 1 keeps a one-pixel side from becoming 0:
		// 1921 × 1 gives 960 × 1.
		return {std::max(width / 2, 1U), std::max(height / 2, 1U)};
	}

	SSAO::SSAO (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	SSAO::~SSAO ()
	{
		this->destroy();
	}

	bool
	SSAO::create (uint32_t width, uint32_t height)
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.radius = settings.getOrSetDefault< float >(RadiusKey, Defaults.radius);
		m_parameters.intensity = settings.getOrSetDefault< float >(IntensityKey, Defaults.intensity);
		m_parameters.bias = settings.getOrSetDefault< float >(BiasKey, Defaults.bias);
		m_parameters.sampleCount = settings.getOrSetDefaultInRange< uint32_t >(SampleCountKey, Defaults.sampleCount, 1, 128);

		const auto extent = targetExtent(width, height);
		const DenoisedTerm::Names names{"SSAO_AO", "SSAO_BlurH", "SSAO_BlurV", "Failed to create SSAO AO target !", "Failed to create SSAO blur H target !", "Failed to create SSAO blur V target !"};

		// The targets come first because createPipeline() builds against m_term.raw(); when they
		// fail, the || skips it.
		if ( !m_term.create(this->renderer(), extent.width, extent.height, TargetFormat, names, TracerTag) || !this->createPipeline() )
		{
			return false;
		}

		m_descriptorSets = this->createPerFrameDescriptorSets(m_inputLayout, TracerTag, "AO_DescSet");

		return !m_descriptorSets.empty();
	}

	bool
	SSAO::createPipeline ()
	{
		// Three samplers at bindings 0 to 2, then one uniform buffer at ViewReconstructionBinding
		// (3).
		m_inputLayout = this->getInputLayout(3, 1);

		if ( m_inputLayout == nullptr )
		{
			return false;
		}

		auto & renderer = this->renderer();
		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({m_inputLayout}, {VkPushConstantRange{Stages, 0, sizeof(PushConstants)}});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "SSAO_AO", {"SSAO_AO_FS", fragmentShaderSource()}, m_pipelineLayout, m_term.raw());

		return m_pipeline != nullptr;
	}

	void
	SSAO::destroy () noexcept
	{
		m_descriptorSets.clear();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_inputLayout.reset();
		m_term.destroy();
	}

	void
	SSAO::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();

		// An empty m_descriptorSets, as after destroy(), fails the frame test too, so the indexing
		// below stays in range.
		if ( context.viewReconstruction == nullptr || context.materialProperties == nullptr || m_pipeline == nullptr || frame >= m_descriptorSets.size() )
		{
			return;
		}

		const auto & set = *m_descriptorSets[frame];

		// The images come with the frame's context, so the current slot's set is rewritten on each
		// call; a failed write returns before anything is recorded.
		if ( (context.depth != nullptr && !set.writeCombinedImageSampler(0, *context.depth))
			|| (context.normals != nullptr && !set.writeCombinedImageSampler(1, *context.normals))
			|| !set.writeCombinedImageSampler(2, *context.materialProperties)
			|| !set.writeUniformBufferObject(ViewReconstructionBinding, *context.viewReconstruction) )
		{
			return;
		}

		const auto & occlusion = m_term.raw();
		// The texel size is that of the half-size target: a 1920 × 1080 frame gives 1/960 and
		// 1/540.
		const PushConstants push{
			1.0F / static_cast< float >(occlusion.width()), 1.0F / static_cast< float >(occlusion.height()),
			m_parameters.radius, m_parameters.intensity, m_parameters.bias, m_parameters.sampleCount
		};

		recordFullscreenPass(commandBuffer, occlusion, *m_pipeline, *m_pipelineLayout, set, &push, sizeof(push));

		// Reached only after the pass is recorded; the early returns above leave the term's state
		// as it was.
		m_term.noteRecorded();
	}

	IndirectPostProcessEffect::DenoiseContribution
	SSAO::denoiseContribution (const FrameContext & /*context*/)
	{
		return m_term.denoiseContribution("ssao", DenoiseCode, {});
	}

	IndirectPostProcessEffect::CombineContribution
	SSAO::combineContribution (const FrameContext & /*context*/) const
	{
		return m_term.combineContribution("ssao", CombineCode, m_parameters.intensity);
	}
}
