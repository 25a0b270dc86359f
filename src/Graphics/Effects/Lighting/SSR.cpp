/*
 * Creates the GPU objects of the reflection effect and records its passes for each frame. create()
 * goes from settings to targets, pipelines, descriptor sets and pyramids, each step using the
 * results of the earlier ones. recordPreDenoisePasses() then rebuilds the pyramids, traces into
 * m_trace and resolves into m_resolve. The last two stages are only described here:
 * denoiseContribution() sends m_resolve through m_blurH to m_blurV, and combineContribution()
 * hands m_blurV on. Both return pointers to members, so the effect and its targets must outlive
 * their use.
 */
#include "SSR.hpp"
#include "SSR.Shaders.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace SSRShaders;

	namespace
	{
		// Half floats keep radiance above 1, which an 8-bit format would clip, and the alpha that
		// carries the confidence.
		constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr auto ResolveLayoutName{"SSRResolveInputView"};
		// Vulkan wants a push to name every stage of the range it touches, so whatever pushes into
		// these layouts has to use both stages.
		constexpr VkShaderStageFlags PushStages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		// Mirrors OvTracePush in the trace shader: eight 4-byte scalars in the same order, 32
		// bytes. Reordering one side alone still compiles and feeds the shader wrong values.
		struct TracePush
		{
			float texelSizeX;
			float texelSizeY;
			float maxDistance;
			float thickness;
			float fadeScreenEdge;
			uint32_t maxSteps;
			uint32_t hiZMaxLevel;
			uint32_t padding;
		};

		// Mirrors OvResolvePush: three vec4 columns at offsets 0, 16 and 32, eight floats from 48
		// and the slot base at 80, 84 bytes in all. The columns have four floats, although only
		// three are used, to match the shader's vec4 members.
		struct ResolvePush
		{
			std::array< float, 4 > invViewCol0;
			std::array< float, 4 > invViewCol1;
			std::array< float, 4 > invViewCol2;
			float texelSizeX;
			float texelSizeY;
			float envFallbackIntensity;
			float intensity;
			float pyramidLodOffset;
			float pyramidMaxLod;
			float skyLuminance;
			float debugNonFinite;
			uint32_t iblSlotBase;
		};

		static_assert(sizeof(TracePush) == 32 && sizeof(ResolvePush) == 84, "The reflection passes push 32 and 84 bytes.");
	}

	VkExtent2D
	SSR::traceSize (uint32_t width, uint32_t height, bool pixelDoubling) noexcept
	{
		// Halving rounds down, so 1281 by 721 becomes 640 by 360. The floor of 1 keeps a one-texel
		// side from becoming 0, an extent Vulkan rejects for an image.
		return pixelDoubling ? VkExtent2D{std::max(width / 2, 1U), std::max(height / 2, 1U)} : VkExtent2D{width, height};
	}

	SSR::SSR (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	SSR::~SSR ()
	{
		this->destroy();
	}

	bool
	SSR::create (uint32_t width, uint32_t height)
	{
		/* Step 1: the settings and the trace size. */
		constexpr Options Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_options.pixelDoubling = settings.getOrSetDefault< bool >(PixelDoublingKey, Defaults.pixelDoubling);
		// The radius is the upper bound of the denoise loop: 16 allows up to 33 samples per pixel
		// and direction. A radius of 0 does not turn the blur off, as the shader raises it to 1.
		m_options.blurRadius = settings.getOrSetDefaultInRange< uint32_t >(BlurRadiusKey, Defaults.blurRadius, 0, 16);
		m_options.depthSigma = settings.getOrSetDefault< float >(DepthSigmaKey, Defaults.depthSigma);
		m_options.normalSigma = settings.getOrSetDefault< float >(NormalSigmaKey, Defaults.normalSigma);
		m_options.debugNonFinite = settings.getOrSetDefault< bool >(DebugNonFiniteKey, Defaults.debugNonFinite);

		// The four targets use this size, while the pyramids receive both it and the full frame
		// size.
		const auto size = traceSize(width, height, m_options.pixelDoubling);

		/* Steps 2 to 4: the targets, the layouts and the pipelines. */
		if ( !this->createTargets(size) || !this->createPipelines() )
		{
			return false;
		}

		/* Step 5: the per-frame sets, the trace bound once into every resolve set. */
		m_traceSets = this->createPerFrameDescriptorSets(this->getInputLayout(2, 1), TracerTag, "Trace_DescSet");
		// createPipelines() has already obtained this layout, so the lookup by name finds the
		// existing one.
		m_resolveSets = this->createPerFrameDescriptorSets(this->resolveInputLayout(), TracerTag, "Resolve_DescSet");

		// The empty checks come first because all_of is true for an empty range and would let a
		// failed creation pass. The trace target stays the same from frame to frame, so binding 1
		// needs no write while recording.
		if ( m_traceSets.empty() || m_resolveSets.empty() || !std::ranges::all_of(m_resolveSets, [this] (const auto & set) { return set->writeCombinedImageSampler(1, m_trace); }) )
		{
			return false;
		}

		/* Step 6: the pyramids, bound into both kinds of sets. */
		return m_pyramids.create(this->renderer(), size, {width, height}, m_traceSets, m_resolveSets);
	}

	bool
	SSR::createTargets (VkExtent2D size)
	{
		auto & renderer = this->renderer();

		/* The trace and the resolve are readable by a copy, for captures and checks. */
		if ( !m_trace.create(renderer, size.width, size.height, TargetFormat, "SSR_Trace", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSR trace target !";

			return false;
		}

		if ( !m_resolve.create(renderer, size.width, size.height, TargetFormat, "SSR_Resolve", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSR resolve target !";

			return false;
		}

		// Only an intermediate between the two blur directions, hence without the copy usage of
		// the other three.
		if ( !m_blurH.create(renderer, size.width, size.height, TargetFormat, "SSR_BlurH") )
		{
			TraceError{TracerTag} << "Failed to create SSR blur H target !";

			return false;
		}

		if ( !m_blurV.create(renderer, size.width, size.height, TargetFormat, "SSR_BlurV", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSR blur V target !";

			return false;
		}

		return true;
	}

	// Called by both createPipelines() and create(). The layout is registered under its name, so
	// both get the same object and the sets fit the pipeline layout.
	std::shared_ptr< Vulkan::DescriptorSetLayout >
	SSR::resolveInputLayout () const
	{
		auto & layoutManager = this->renderer().layoutManager();

		if ( auto layout = layoutManager.getDescriptorSetLayout(ResolveLayoutName); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ResolveLayoutName);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		// The last pass of the loop, binding 6, declares the view-reconstruction buffer; 0 to 5
		// are the samplers of ResolveHeader.
		for ( uint32_t binding = 0; binding <= ResolveViewBinding; ++binding )
		{
			const auto type = binding < ResolveViewBinding ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;

			if ( !layout->declare(VkDescriptorSetLayoutBinding{binding, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) )
			{
				return nullptr;
			}
		}

		return layoutManager.createDescriptorSetLayout(layout) ? layout : nullptr;
	}

	// Needs the targets to exist, since each pipeline is built against the one it draws into.
	bool
	SSR::createPipelines ()
	{
		auto & renderer = this->renderer();
		const auto traceInputs = this->getInputLayout(2, 1);
		const auto resolveInputs = this->resolveInputLayout();

		if ( traceInputs == nullptr || resolveInputs == nullptr )
		{
			return false;
		}

		/* Without the bindless table the resolve has no set 1 and no environment to fall back to. */
		const auto & bindless = renderer.bindlessTextureManager();
		// Decided before the layout and the shader are made, because both depend on it and must
		// agree. It also tells recordPreDenoisePasses() whether to bind a second set.
		m_environmentFallback = bindless.usable() && bindless.descriptorSetLayout() != nullptr && bindless.descriptorSet() != nullptr;

		// destroy() leaves m_fallbackWarned alone, so a resize that runs create() again does not
		// repeat the warning.
		if ( !m_environmentFallback && !m_fallbackWarned )
		{
			TraceWarning{TracerTag} << NoEnvironmentFallbackWarning;

			m_fallbackWarned = true;
		}

		auto & layoutManager = renderer.layoutManager();
		m_traceLayout = layoutManager.getPipelineLayout({traceInputs}, {VkPushConstantRange{PushStages, 0, sizeof(TracePush)}});
		// The position in the list is the set number: the inputs are set 0 and the bindless table
		// is set 1, as the shader declares.
		m_resolveLayout = m_environmentFallback ?
			layoutManager.getPipelineLayout({resolveInputs, bindless.descriptorSetLayout()}, {VkPushConstantRange{PushStages, 0, sizeof(ResolvePush)}}) :
			layoutManager.getPipelineLayout({resolveInputs}, {VkPushConstantRange{PushStages, 0, sizeof(ResolvePush)}});

		if ( m_traceLayout == nullptr || m_resolveLayout == nullptr )
		{
			return false;
		}

		m_tracePipeline = this->createFullscreenPipeline(TracerTag, "SSR_Trace", {"SSR_Trace_FS", traceShaderSource()}, m_traceLayout, m_trace);
		m_resolvePipeline = this->createFullscreenPipeline(TracerTag, "SSR_Resolve", {"SSR_Resolve_FS", resolveShaderSource(m_environmentFallback)}, m_resolveLayout, m_resolve);

		return m_tracePipeline != nullptr && m_resolvePipeline != nullptr;
	}

	// Goes from users to used: the sets refer to the pyramids and targets, so they go first and
	// the targets last. This also cleans up after a create() that stopped halfway.
	void
	SSR::destroy () noexcept
	{
		m_resolveSets.clear();
		m_traceSets.clear();
		m_pyramids.destroy();

		m_resolvePipeline.reset();
		m_tracePipeline.reset();
		m_resolveLayout.reset();
		m_traceLayout.reset();

		m_blurV.destroy();
		m_blurH.destroy();
		m_resolve.destroy();
		m_trace.destroy();
	}

	void
	SSR::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();

		// Also covers an effect whose create() failed or never ran: its pipelines are null or its
		// set lists empty. The frame index is checked before it is used on either list.
		if ( context.viewReconstruction == nullptr || m_tracePipeline == nullptr || m_resolvePipeline == nullptr || frame >= m_traceSets.size() || frame >= m_resolveSets.size() )
		{
			return;
		}

		/* Step 1: the frame's inputs of the trace, and the view reconstruction of the resolve. */
		const auto & traceSet = *m_traceSets[frame];
		// Each frame index has its own sets, so the writes below leave the other frames' sets
		// untouched. A set is written before the pass that binds it is recorded, as an ordinary
		// Vulkan set must not change once bound in a command buffer awaiting execution.
		const auto & resolveSet = *m_resolveSets[frame];

		if ( (context.normals != nullptr && !traceSet.writeCombinedImageSampler(0, *context.normals)) || !traceSet.writeUniformBufferObject(TraceViewBinding, *context.viewReconstruction)
			|| !resolveSet.writeUniformBufferObject(ResolveViewBinding, *context.viewReconstruction) )
		{
			return;
		}

		/* Step 2: the pyramids; without depth the Hi-Z pyramid keeps its previous content. */
		if ( context.depth != nullptr )
		{
			m_pyramids.recordHiZ(commandBuffer, *context.depth, frame);
		}

		// Has to come before the resolve, which samples this pyramid for rough surfaces.
		m_pyramids.recordColor(commandBuffer, input, frame);

		/* Step 3: the trace. */
		const TracePush trace{
			1.0F / static_cast< float >(m_trace.width()), 1.0F / static_cast< float >(m_trace.height()),
			m_parameters.maxDistance, m_parameters.thickness, m_parameters.screenEdgeFade, m_parameters.maxTraceSteps, m_pyramids.hiZLevels() - 1, 0
		};
		// Must be recorded ahead of the resolve, which reads m_trace through binding 1.
		recordFullscreenPass(commandBuffer, m_trace, *m_tracePipeline, *m_traceLayout, traceSet, &trace, sizeof(trace));

		/* Step 4: the resolve, with the inverse view rotation of the frame's camera. */
		if ( !resolveSet.writeCombinedImageSampler(0, input) || (context.depth != nullptr && !resolveSet.writeCombinedImageSampler(2, *context.depth))
			|| (context.normals != nullptr && !resolveSet.writeCombinedImageSampler(3, *context.normals)) || (context.albedo != nullptr && !resolveSet.writeCombinedImageSampler(5, *context.albedo)) )
		{
			return;
		}

		// The offset converts a blur width in trace texels to a level of the colour pyramid: with
		// a trace 1920 wide and a pyramid image 960 wide it is -1, so a width of 4 texels gives
		// log2(4) - 1 = level 1. The level count minus one is the last valid level. The columns
		// start as the identity, which remains in use when there is no main render target.
		ResolvePush resolve{
			{1.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F, 0.0F},
			1.0F / static_cast< float >(m_resolve.width()), 1.0F / static_cast< float >(m_resolve.height()),
			m_parameters.environmentFallbackIntensity, m_parameters.intensity,
			-std::log2(static_cast< float >(m_trace.width()) / static_cast< float >(m_pyramids.colorImage()->width())),
			static_cast< float >(m_pyramids.colorLevels() - 1), context.backgroundLuminance * context.effectivePreExposure(),
			m_options.debugNonFinite ? 1.0F : 0.0F, 3 * frame
		};

		if ( const auto target = renderer.mainRenderTarget(); target != nullptr )
		{
			// The resolve reflects in view space, but the environment is looked up by world
			// direction, hence the inverse of the view matrix.
			const auto inverse = target->viewMatrices().viewMatrix(context.renderStateIndex, false, 0).inverse();

			// The matrix is stored by columns, so column 2, row 1 is element 2 * 4 + 1 = 9. The
			// fourth column, the translation, is left out because a direction has no position.
			for ( size_t row = 0; row < 3; ++row )
			{
				resolve.invViewCol0[row] = inverse[0 * 4 + row];
				resolve.invViewCol1[row] = inverse[1 * 4 + row];
				resolve.invViewCol2[row] = inverse[2 * 4 + row];
			}
		}

		// The second set is passed only when the pipeline layout was built with a set 1.
		recordFullscreenPass(commandBuffer, m_resolve, *m_resolvePipeline, *m_resolveLayout, resolveSet, &resolve, sizeof(resolve),
			m_environmentFallback ? renderer.bindlessTextureManager().descriptorSet() : nullptr);
	}

	IndirectPostProcessEffect::DenoiseContribution
	SSR::denoiseContribution (const FrameContext & /*context*/)
	{
		DenoiseContribution contribution;
		contribution.name = "ssr";
		contribution.source = &m_resolve;
		contribution.targetA = &m_blurH;
		contribution.targetB = &m_blurV;
		contribution.needsDepth = true;
		contribution.needsNormals = true;
		// The order is fixed by DenoiseCode, which reads x as the depth sigma, y as the normal
		// sigma and z as the radius. A normal sigma of 0.3 raises the normals' dot product to the
		// power 1 / 0.3, about 3.3, so a smaller sigma keeps edges sharper.
		contribution.dynamics = {m_options.depthSigma, m_options.normalSigma, static_cast< float >(m_options.blurRadius), 0.0F};
		contribution.code = DenoiseCode;

		return contribution;
	}

	IndirectPostProcessEffect::CombineContribution
	SSR::combineContribution (const FrameContext & /*context*/) const
	{
		CombineContribution contribution;
		contribution.name = "ssr";
		// This is targetB of denoiseContribution(), so the denoise has to run before the combine
		// reads it.
		contribution.textures[0] = {"Tex", &m_blurV};
		contribution.textureCount = 1;
		contribution.needsMaterialProperties = true;
		// CombineCode reads only x, the overall strength of the blend.
		contribution.dynamics[0] = {m_parameters.intensity, 0.0F, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;
		contribution.code = CombineCode;

		return contribution;
	}
}
