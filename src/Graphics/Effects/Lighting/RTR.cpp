/*
 * Runs ray-traced reflections as a chain of passes: trace, temporal resolve, mip pyramid, then a
 * blur and a combine that shared shaders carry out from the contributions returned here. create()
 * reads the settings and builds the resources in the order they depend on each other, and
 * recordPreDenoisePasses() records the first three steps for the current frame. The denoise
 * contribution reads the resolved texture and writes the blur targets, the second of which the
 * combine contribution samples, so the blur has to run between them. m_recorded holds both
 * contributions back until a first trace exists. The hit data image links the steps: the trace
 * writes it, and the denoiser and the combine read it.
 */
#include "RTR.hpp"

#include <algorithm>
#include <cmath>

#include "RTSceneAccess.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/LightSet.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		// Two half floats per pixel, cone width in red and hit distance in green; the shader
		// declares the image as rg16f, so the two change together.
		constexpr VkFormat HitDataFormat{VK_FORMAT_R16G16_SFLOAT};
		// This binding and the next repeat numbers written in the trace's GLSL inputs; bindings 0
		// to 3 are the sampled textures.
		constexpr uint32_t HitDataBinding{4};
		constexpr uint32_t TraceBlockBinding{5};
	}

	// A null image answers false instead of being dereferenced.
	bool
	RTR::ImageTextureAdapter::isCreated () const noexcept
	{
		return m_image != nullptr && m_image->isCreated();
	}

	RTR::RTR (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}, m_denoiser{renderer, TracerTag}
	{

	}

	// Goes through destroy() so that resources are released in its order, not in that of the
	// members.
	RTR::~RTR ()
	{
		this->destroy();
	}

	// Called by create() before anything is sized. Values are limited here, so later code and the
	// shaders can rely on their ranges. Trace distance, intensity and the blur's values are not
	// read from the settings here.
	void
	RTR::readSettings ()
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.pixelDoubling = settings.getOrSetDefault< bool >(PixelDoublingKey, Defaults.pixelDoubling);
		m_parameters.glossyCone = settings.getOrSetDefault< bool >(GlossyConeEnabledKey, Defaults.glossyCone);
		m_parameters.blendStart = std::max(settings.getOrSetDefault< float >(BlendStartKey, Defaults.blendStart), 0.0F);
		// Never below blendStart, so the fade range in the combine cannot be reversed: a start of
		// 4 with a stored 2 gives 4, and the fade becomes a near step.
		m_parameters.blendFull = std::max(settings.getOrSetDefault< float >(BlendFullKey, Defaults.blendFull), m_parameters.blendStart);
		m_parameters.maxLod = std::max(settings.getOrSetDefault< float >(MaxLodKey, Defaults.maxLod), 0.0F);
		m_parameters.temporalEnabled = settings.getOrSetDefault< bool >(TemporalEnabledKey, Defaults.temporalEnabled);

		GIDenoiser::Configuration configuration;
		configuration.temporalAlpha = std::clamp(settings.getOrSetDefault< float >(TemporalAlphaKey, 0.1F), 0.01F, 1.0F);
		configuration.depthTolerance = std::max(settings.getOrSetDefault< float >(DepthToleranceKey, 0.05F), 0.001F);
		configuration.normalThreshold = std::clamp(settings.getOrSetDefault< float >(NormalThresholdKey, 0.8F), -1.0F, 1.0F);
		configuration.varianceClipGamma = std::max(settings.getOrSetDefault< float >(VarianceGammaKey, 1.0F), 0.0F);
		configuration.maxAccumulation = settings.getOrSetDefaultInRange< uint32_t >(MaxAccumulationKey, 32, 1, 1024);
		/* No spatial passes: the shared denoise blurs by roughness. */
		configuration.atrousIterations = 0;
		// From here on the options are fixed for reflections and have no setting.
		configuration.reflectionMode = true;
		configuration.varianceClip = true;
		configuration.animatedNoise = false;
		configuration.accumulationCounter = true;
		configuration.antiLag = true;

		m_denoiser.setConfiguration(configuration);
		m_denoiser.setDenoising(m_parameters.temporalEnabled);
	}

	// Must get the trace's own size, because the shader stores by trace pixel. The view needs the
	// image on the hardware first. After a false return, destroy() releases what was made.
	bool
	RTR::createHitData (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		// Storage usage serves the shader's writes, sampled usage the later reads.
		m_hitData = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, HitDataFormat, VkExtent3D{width, height, 1},
			VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, 1);

		if ( !m_hitData->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the glossy cone width image !";

			return false;
		}

		m_hitDataView = std::make_shared< Vulkan::ImageView >(m_hitData, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
		// The combine samples this image at full-resolution coordinates, hence linear filtering;
		// clamping keeps the opposite border from bleeding in. There is a single level, so both
		// level limits are 0.
		m_hitDataSampler = renderer.getSampler("RTRConeWidth", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 0.0F;
		});

		return m_hitDataView->createOnHardware() && m_hitDataSampler != nullptr;
	}

	// Stops at the first failure and leaves the earlier resources for destroy(). The settings come
	// first because pixelDoubling decides the extent that the trace, denoiser, hit data, blur
	// targets and pyramid share.
	bool
	RTR::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		this->readSettings();

		const auto traceWidth = RTSceneAccess::traceExtent(width, m_parameters.pixelDoubling);
		const auto traceHeight = RTSceneAccess::traceExtent(height, m_parameters.pixelDoubling);

		if ( !m_trace.create(renderer, traceWidth, traceHeight, TargetFormat, "RTR_Trace") )
		{
			TraceError{TracerTag} << "Failed to create RTR trace target !";

			return false;
		}

		if ( !m_denoiser.create(traceWidth, traceHeight) )
		{
			TraceError{TracerTag} << "Failed to create the RTR temporal denoiser component !";

			return false;
		}

		if ( !this->createHitData(traceWidth, traceHeight) )
		{
			return false;
		}

		const std::array< RTSceneAccess::TargetRequest, 2 > blurs{{
			{&m_blurH, "RTR_BlurH", "Failed to create RTR blur H target !"},
			{&m_blurV, "RTR_BlurV", "Failed to create RTR blur V target !"}
		}};

		if ( !RTSceneAccess::createTargets(renderer, TracerTag, traceWidth, traceHeight, TargetFormat, blurs) )
		{
			return false;
		}

		// The layout is looked up by name in the renderer's layout manager, so a later create(),
		// or another instance, reuses it; it is declared only when not found.
		auto & layoutManager = renderer.layoutManager();
		auto inputLayout = layoutManager.getDescriptorSetLayout("RTR_TraceInput");

		if ( inputLayout == nullptr )
		{
			inputLayout = layoutManager.prepareNewDescriptorSetLayout("RTR_TraceInput");
			bool declared = inputLayout != nullptr;

			// Stops at the first binding that cannot be declared, and the test below then fails as
			// a whole.
			for ( uint32_t binding = 0; declared && binding < 4; ++binding )
			{
				declared = inputLayout->declare({binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
			}

			if ( !declared || !inputLayout->declare({HitDataBinding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr})
				|| !inputLayout->declare({TraceBlockBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) || !layoutManager.createDescriptorSetLayout(inputLayout) )
			{
				TraceError{TracerTag} << "Unable to create the trace input descriptor set layout !";

				return false;
			}
		}

		if ( renderer.rtDescriptorSetLayout() == nullptr || renderer.bindlessTextureManager().descriptorSetLayout() == nullptr )
		{
			return RTSceneAccess::createPipelineLayout(renderer, TracerTag, inputLayout, false, 0) != nullptr;
		}

		// Hits take their indirect diffuse light from the probes, so the pipeline layout cannot be
		// made without the probes' set layout.
		const auto * volume = renderer.irradianceProbeVolume();

		if ( volume == nullptr || volume->descriptorSetLayout() == nullptr )
		{
			TraceError{TracerTag} << "The irradiance probe volume is not available: the ray-traced reflections need it for the indirect diffuse at their hits !";

			return false;
		}

		m_layout = RTSceneAccess::createPipelineLayout(renderer, TracerTag, inputLayout, true, 0);

		if ( m_layout == nullptr )
		{
			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "RTR_Trace", {"RTR_Trace_FS", traceShaderSource()}, m_layout, m_trace);
		m_sets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, "Trace_DescSet");

		// The view is bound once, for GENERAL layout. The image therefore has to be in that layout
		// whenever the trace draws, which the first barrier in recordPreDenoisePasses() sees to.
		if ( m_pipeline == nullptr || m_sets.empty() || !std::ranges::all_of(m_sets, [this] (const auto & set) {
			return set->writeStorageImage(HitDataBinding, *m_hitDataView, VK_IMAGE_LAYOUT_GENERAL);
		}) )
		{
			return false;
		}

		// One buffer per frame, so writing the current frame's values does not touch a buffer that
		// an earlier frame may still be reading on the GPU.
		m_buffers = this->createPerFrameUniformBuffers(sizeof(TraceBlock), TracerTag, "RTR_Trace_Frame_UBO");

		// The loop below indexes both lists with one counter, so a shorter buffer list must stop
		// here.
		if ( m_buffers.size() != m_sets.size() )
		{
			TraceError{TracerTag} << "Failed to create the per-frame trace parameter buffers !";

			return false;
		}

		for ( size_t frame = 0; frame < m_sets.size(); ++frame )
		{
			if ( !m_sets[frame]->writeUniformBufferObject(TraceBlockBinding, *m_buffers[frame]) )
			{
				TraceError{TracerTag} << "Failed to bind the trace parameter buffer for frame " << frame << " !";

				return false;
			}
		}

		const auto & environment = renderer.defaultTextureCubemap();

		if ( environment == nullptr || !environment->isCreated() )
		{
			TraceError{TracerTag} << "No environment cubemap available for the trace miss fallback !";

			return false;
		}

		if ( !std::ranges::all_of(m_sets, [&environment] (const auto & set) { return set->writeCombinedImageSampler(2, *environment); }) )
		{
			return false;
		}

		// Made last; its answer is the answer of create().
		return m_pyramid.create(renderer, {traceWidth, traceHeight});
	}

	// Takes things down roughly in reverse: the view goes before its image, and the pipeline
	// before its layout. m_resolved is dropped along with the denoiser, since it may point at one
	// of the denoiser's textures.
	void
	RTR::destroy () noexcept
	{
		m_recorded = false;
		m_denoiser.destroy();
		m_resolved = nullptr;
		m_pyramid.destroy();
		m_hitDataSampler.reset();
		m_hitDataView.reset();
		m_hitData.reset();
		m_sets.clear();
		m_buffers.clear();
		m_pipeline.reset();
		m_layout.reset();
		m_blurV.destroy();
		m_blurH.destroy();
		m_trace.destroy();
	}

	// Fills the frame's descriptor set and parameter block, traces, then resolves and builds the
	// pyramid from the result. The order is fixed by data: the hit data must be readable before
	// the resolve, and the resolve finished before the pyramid copies from it.
	void
	RTR::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();
		const auto target = renderer.mainRenderTarget();

		// Covers a call before create() too, when both lists are empty. Nothing is recorded, and
		// m_recorded keeps its value.
		if ( frame >= m_sets.size() || frame >= m_buffers.size() || m_pipeline == nullptr || target == nullptr )
		{
			return;
		}

		const auto & set = *m_sets[frame];

		RTSceneAccess::writeSurfaceInputs(set, context);

		if ( context.albedo != nullptr )
		{
			static_cast< void >(set.writeCombinedImageSampler(3, *context.albedo));
		}

		const auto camera = RTSceneAccess::cameraMatrices(renderer, context.renderStateIndex);
		const auto & projection = target->viewMatrices().projectionMatrix(context.renderStateIndex);
		// A dim grey is used when there is no light set. The fourth value is the background
		// luminance in both cases; the shader scales its sky light by it.
		std::array< float, 4 > ambient{0.15F, 0.15F, 0.15F, context.backgroundLuminance};

		if ( context.lightSet != nullptr )
		{
			const auto color = context.lightSet->ambientLightColor();
			ambient = {color.red() * context.ambientIlluminance, color.green() * context.ambientIlluminance, color.blue() * context.ambientIlluminance, context.backgroundLuminance};
		}

		// coneScale turns a size over distance into trace pixels: height 540 with a vertical
		// projection scale of -1.732 gives 540 * 1.732 * 0.5, about 468. The absolute value is
		// needed because a flipped Y axis makes that scale negative. iblGroup is the first of
		// three cubemap slots per frame: for frame 1 it is 3, and the shader adds 1 for irradiance
		// and 2 for the prefiltered sky, so it reads slots 4 and 5.
		const TraceBlock block{
			.invRelativeViewProj = camera.inverseRelativeViewProjection,
			.invViewCol0 = camera.inverseViewColumn0,
			.invViewCol1 = camera.inverseViewColumn1,
			.invViewCol2 = camera.inverseViewColumn2,
			.maxDistance = m_parameters.maxDistance,
			.intensity = m_parameters.intensity,
			.screenEdgeFade = m_parameters.screenEdgeFade,
			.lightCount = renderer.rtLightCount(),
			.ambient = ambient,
			.coneScale = static_cast< float >(m_trace.height()) * std::abs(projection[5]) * 0.5F,
			.preExposure = context.preExposure,
			.iblGroup = frame * 3
		};

		// Leaving here comes before the first barrier, so a failed upload records no commands in
		// this method and leaves the hit data's layout unchanged.
		if ( !updateUniformBufferData(*m_buffers[frame], &block, sizeof(block)) )
		{
			TraceError{TracerTag} << "Failed to update the trace parameter buffer !";

			return;
		}

		const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

		// The UNDEFINED old layout lets the driver discard last frame's contents. That costs
		// nothing, because the shader stores a zero at each traced pixel before it does anything
		// else.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_hitData->handle(), 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, whole},
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

		RTSceneAccess::recordPass(renderer, commandBuffer, m_trace, *m_pipeline, *m_layout, set, true);
		m_recorded = true;

		// Makes the shader's writes visible to the fragment shaders that sample the image next,
		// and moves it to the layout sampling expects.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_hitData->handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, whole}, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		// The barrier was given only the raw handle, so the image object has to be told its new
		// layout.
		m_hitData->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		GIDenoiser::FrameInputs inputs;
		inputs.preExposure = context.preExposure;
		inputs.renderStateIndex = context.renderStateIndex;
		static_cast< void >(m_denoiser.updateFrameData(frame, inputs));
		m_resolved = &m_denoiser.recordResolve(commandBuffer, m_trace, context, &m_hitDataAdapter);

		if ( m_pyramid.image() != nullptr )
		{
			// The pyramid is built from the resolved reflection, before the roughness blur; the
			// combine mixes the two by cone width.
			m_pyramid.record(commandBuffer, m_resolved != nullptr ? *m_resolved : m_trace, frame);
		}
	}

	// Uses the current frame index, as the pyramid's recording does.
	uint32_t
	RTR::pyramidBaseSlot (const Vulkan::TextureInterface & source)
	{
		return m_pyramid.baseSlot(source, this->renderer().currentFrameIndex());
	}

	// The blur starts from the resolved texture, or from the raw trace if there is none, and uses
	// the two blur targets for its two directions.
	IndirectPostProcessEffect::DenoiseContribution
	RTR::denoiseContribution (const FrameContext & /*context*/)
	{
		/* A new target holds zeros: nothing to blur before the first trace. */
		if ( !m_recorded )
		{
			return {};
		}

		DenoiseContribution contribution;
		contribution.name = "rtr";
		contribution.source = m_resolved != nullptr ? m_resolved : &m_trace;
		contribution.targetA = &m_blurH;
		contribution.targetB = &m_blurV;
		contribution.needsDepth = true;
		contribution.needsNormals = true;
		// Order as denoiseCode() reads it: x depth sigma, y normal sigma, z radius.
		contribution.dynamics = {m_parameters.blurDepthSigma, m_parameters.blurNormalSigma, static_cast< float >(m_parameters.blurRadius), 0.0F};
		contribution.code = denoiseCode();

		return contribution;
	}

	// Binds the blurred result, the pyramid and the cone width under the names combineCode()
	// samples: "rtr" followed by "Tex", "Pyramid" and "Cone".
	IndirectPostProcessEffect::CombineContribution
	RTR::combineContribution (const FrameContext & /*context*/) const
	{
		/* A new target holds zeros: nothing to blend before the first trace. */
		if ( !m_recorded )
		{
			return {};
		}

		const bool pyramid = m_pyramid.image() != nullptr && m_trace.width() > 0;
		// The log2 of pyramid width over trace width, which the shader undoes with exp2: a
		// 480-wide pyramid for a 960-wide trace gives -1, so widths are halved. The width test
		// above keeps the division from meeting zero.
		const float widthRatio = pyramid ? std::log2(static_cast< float >(m_pyramid.extent().width) / static_cast< float >(m_trace.width())) : 0.0F;
		// The last existing level or the configured limit, whichever is lower: 6 levels with a
		// limit of 4 give 4, with a limit of 8 they give 5.
		const float topLevel = pyramid ? std::min(static_cast< float >(m_pyramid.levels() - 1), m_parameters.maxLod) : 0.0F;

		CombineContribution contribution;
		contribution.name = "rtr";
		contribution.textures[0] = {"Tex", &m_blurV};
		contribution.textures[1] = {"Pyramid", &m_pyramidAdapter};
		contribution.textures[2] = {"Cone", &m_hitDataAdapter};
		contribution.textureCount = 3;
		contribution.needsDepth = true;
		contribution.needsNormals = true;
		contribution.needsMaterialProperties = true;
		// The second value multiplies the cone width, so 0 turns the wide gather off without a
		// different shader.
		contribution.dynamics[0] = {m_parameters.intensity, m_parameters.glossyCone ? 1.0F : 0.0F, widthRatio, topLevel};
		contribution.dynamics[1] = {m_parameters.blendStart, m_parameters.blendFull, 0.0F, 0.0F};
		contribution.dynamicsCount = 2;
		contribution.code = combineCode();

		return contribution;
	}

	// Lists the raw trace only, and nothing before the target is created.
	IndirectPostProcessEffect::RadianceTargets
	RTR::radianceTargets () const noexcept
	{
		RadianceTargets targets;

		if ( m_trace.isCreated() )
		{
			targets.push_back({"RTR_Trace", &m_trace});
		}

		return targets;
	}
}
