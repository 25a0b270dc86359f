#include "SSGI.hpp"

#include <algorithm>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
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
	namespace
	{
		/* The projection forms: index 0 the matrix form, 1 the sparse one. */
		constexpr std::array< const char *, 2 > FormSuffixes{"_Matrix", "_Sparse"};

		constexpr VkShaderStageFlags PushStages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		/** @brief Half a dimension, never below 1. */
		[[nodiscard]]
		constexpr uint32_t
		halved (uint32_t dimension) noexcept
		{
			return std::max(1U, dimension / 2);
		}
	}

	SSGI::SSGI (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}, m_denoiser{renderer, TracerTag}
	{

	}

	SSGI::~SSGI ()
	{
		this->destroy();
	}

	GIDenoiser::Configuration
	SSGI::readDenoiserConfiguration (Settings & settings)
	{
		constexpr GIDenoiser::Configuration Denoiser{};
		GIDenoiser::Configuration configuration;

		configuration.depthSigma = settings.getOrSetDefault< float >(DepthSigmaKey, Denoiser.depthSigma);
		configuration.normalSigma = settings.getOrSetDefault< float >(NormalSigmaKey, Denoiser.normalSigma);
		configuration.luminanceSigma = settings.getOrSetDefault< float >(LuminanceSigmaKey, Denoiser.luminanceSigma);
		configuration.atrousIterations = settings.getOrSetDefaultInRange< uint32_t >(IterationsKey, Denoiser.atrousIterations, 0, 8);
		configuration.temporalAlpha = settings.getOrSetDefault< float >(TemporalAlphaKey, Denoiser.temporalAlpha);
		configuration.depthTolerance = settings.getOrSetDefault< float >(DepthToleranceKey, Denoiser.depthTolerance);
		configuration.normalThreshold = settings.getOrSetDefault< float >(NormalThresholdKey, Denoiser.normalThreshold);
		configuration.varianceClipGamma = settings.getOrSetDefault< float >(VarianceGammaKey, Denoiser.varianceClipGamma);
		configuration.maxAccumulation = settings.getOrSetDefaultInRange< uint32_t >(MaxAccumulationKey, Denoiser.maxAccumulation, 1, 1024);
		configuration.antiLag = settings.getOrSetDefault< bool >(AntiLagKey, Denoiser.antiLag);
		configuration.antiLagFastFrames = settings.getOrSetDefaultInRange< uint32_t >(AntiLagFastFramesKey, Denoiser.antiLagFastFrames, 1, 64);
		configuration.antiLagSigma = settings.getOrSetDefaultInRange< float >(AntiLagSigmaKey, Denoiser.antiLagSigma, 0.5F, 32.0F);
		configuration.antiLagTemporalSigmaWeight = settings.getOrSetDefaultInRange< float >(AntiLagTemporalSigmaKey, Denoiser.antiLagTemporalSigmaWeight, 0.0F, 4.0F);
		configuration.antiLagResetRatio = settings.getOrSetDefaultInRange< float >(AntiLagResetRatioKey, Denoiser.antiLagResetRatio, 1.5F, 1000000.0F);
		configuration.accumulationCounter = settings.getOrSetDefault< bool >(AccumulationCounterKey, Denoiser.accumulationCounter);
		configuration.varianceClip = settings.getOrSetDefault< bool >(NeighborhoodClampKey, Denoiser.varianceClip);
		configuration.animatedNoise = settings.getOrSetDefault< bool >(AnimatedNoiseKey, Denoiser.animatedNoise);
		configuration.reflectionMode = false;

		return configuration;
	}

	void
	SSGI::readSettings ()
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.maxDistance = settings.getOrSetDefault< float >(MaxDistanceKey, Defaults.maxDistance);
		m_parameters.intensity = settings.getOrSetDefault< float >(IntensityKey, Defaults.intensity);
		m_parameters.thickness = settings.getOrSetDefault< float >(ThicknessKey, Defaults.thickness);
		m_parameters.sampleCount = settings.getOrSetDefaultInRange< uint32_t >(SampleCountKey, Defaults.sampleCount, 1, 64);
		m_parameters.stepCount = settings.getOrSetDefaultInRange< uint32_t >(StepCountKey, Defaults.stepCount, 1, 128);
		m_parameters.skyVisibilityEnabled = settings.getOrSetDefault< bool >(SkyVisibilityEnabledKey, Defaults.skyVisibilityEnabled);
		m_parameters.skyVisibilityRadius = settings.getOrSetDefault< float >(SkyVisibilityRadiusKey, Defaults.skyVisibilityRadius);
		m_parameters.skyVisibilityFalloffRange = settings.getOrSetDefault< float >(SkyVisibilityFalloffKey, Defaults.skyVisibilityFalloffRange);
		m_parameters.skyVisibilitySliceCount = settings.getOrSetDefaultInRange< uint32_t >(SkyVisibilitySliceCountKey, Defaults.skyVisibilitySliceCount, 1, 16);
		m_parameters.skyVisibilityStepCount = settings.getOrSetDefaultInRange< uint32_t >(SkyVisibilityStepCountKey, Defaults.skyVisibilityStepCount, 1, 64);

		auto configuration = readDenoiserConfiguration(settings);
		m_parameters.debugView = settings.getOrSetDefault< uint32_t >(DebugViewKey, Defaults.debugView);
		m_parameters.temporalEnabled = settings.getOrSetDefault< bool >(TemporalEnabledKey, Defaults.temporalEnabled);
		m_parameters.animatedNoise = configuration.animatedNoise;

		m_denoiser.setConfiguration(configuration);
		m_denoiser.setDenoising(m_parameters.temporalEnabled);
	}

	bool
	SSGI::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		this->readSettings();

		const auto traceWidth = halved(width);
		const auto traceHeight = halved(height);

		/* Both can be copied out, for captures and checks. */
		if ( !m_trace.create(renderer, traceWidth, traceHeight, TargetFormat, "SSGI_Trace", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSGI trace target !";

			return false;
		}

		m_skyTerm = false;

		if ( m_parameters.skyVisibilityEnabled )
		{
			if ( renderer.bindlessTextureManager().descriptorSetLayout() == nullptr )
			{
				TraceWarning{TracerTag} << NoBindlessWarning;
			}
			else
			{
				m_skyTerm = true;

				if ( !m_skyVisibility.create(renderer, traceWidth, traceHeight, TargetFormat, "SSGI_SkyVisibility", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
				{
					TraceError{TracerTag} << "Failed to create the SSGI sky-visibility target !";

					return false;
				}
			}
		}

		if ( !m_denoiser.create(traceWidth, traceHeight) )
		{
			TraceError{TracerTag} << "Failed to create the SSGI denoiser component !";

			return false;
		}

		if ( !this->createPipelines() )
		{
			return false;
		}

		m_traceSets = this->createPerFrameDescriptorSets(this->getInputLayout(m_skyTerm ? 5 : 4, 1), TracerTag, "Trace_DescSet");

		if ( m_traceSets.empty() )
		{
			return false;
		}

		m_output = &m_trace;

		return true;
	}

	bool
	SSGI::createPipelines ()
	{
		auto & renderer = this->renderer();
		auto & layoutManager = renderer.layoutManager();
		const auto traceSetLayout = this->getInputLayout(m_skyTerm ? 5 : 4, 1);

		if ( traceSetLayout == nullptr )
		{
			return false;
		}

		Vulkan::PipelineLayout::SetLayouts traceSetLayouts{traceSetLayout};

		if ( m_skyTerm )
		{
			traceSetLayouts.emplace_back(renderer.bindlessTextureManager().descriptorSetLayout());
		}

		m_traceLayout = layoutManager.getPipelineLayout(traceSetLayouts, {VkPushConstantRange{PushStages, 0, sizeof(TracePushConstants)}});

		if ( m_traceLayout == nullptr )
		{
			return false;
		}

		if ( m_skyTerm )
		{
			const auto skySetLayout = this->getInputLayout(2, 1);

			if ( skySetLayout == nullptr )
			{
				return false;
			}

			m_skyLayout = layoutManager.getPipelineLayout({skySetLayout}, {VkPushConstantRange{PushStages, 0, sizeof(SkyVisibilityPushConstants)}});
			m_skySets = this->createPerFrameDescriptorSets(skySetLayout, TracerTag, "SkyVisibility_DescSet");

			if ( m_skyLayout == nullptr || m_skySets.empty() )
			{
				return false;
			}
		}

		for ( size_t form = 0; form < FormSuffixes.size(); ++form )
		{
			const std::string suffix{FormSuffixes[form]};
			const bool sparse = form == 1;
			const FragmentProgram trace{(m_skyTerm ? "SSGI_TraceSky_FS" : "SSGI_Trace_FS") + suffix, traceShaderSource(m_skyTerm, sparse)};

			m_tracePipelines[form] = this->createFullscreenPipeline(TracerTag, "SSGI_Trace" + suffix, trace, m_traceLayout, m_trace);

			if ( m_tracePipelines[form] == nullptr )
			{
				return false;
			}

			if ( !m_skyTerm )
			{
				continue;
			}

			const FragmentProgram skyVisibility{"SSGI_SkyVisibility_FS" + suffix, skyVisibilityShaderSource(sparse)};

			m_skyPipelines[form] = this->createFullscreenPipeline(TracerTag, "SSGI_SkyVisibility" + suffix, skyVisibility, m_skyLayout, m_skyVisibility);

			if ( m_skyPipelines[form] == nullptr )
			{
				return false;
			}
		}

		return true;
	}

	void
	SSGI::destroy () noexcept
	{
		m_output = nullptr;
		m_skyTerm = false;
		m_skySets.clear();
		m_traceSets.clear();

		for ( auto & pipeline : m_skyPipelines )
		{
			pipeline.reset();
		}

		for ( auto & pipeline : m_tracePipelines )
		{
			pipeline.reset();
		}

		m_skyLayout.reset();
		m_traceLayout.reset();
		m_denoiser.destroy();
		m_skyVisibility.destroy();
		m_trace.destroy();
	}

	float
	SSGI::noiseFrameIndex () const noexcept
	{
		if ( m_parameters.temporalEnabled && m_parameters.animatedNoise && m_denoiser.hasTemporalChain() )
		{
			return static_cast< float >(m_denoiser.noiseFrameCounter());
		}

		return -1.0F;
	}

	bool
	SSGI::recordSkyVisibility (const Vulkan::CommandBuffer & commandBuffer, const FrameContext & context, uint32_t frame, size_t form, float noise)
	{
		const auto target = this->renderer().mainRenderTarget();

		if ( target == nullptr || frame >= m_skySets.size() || m_skyPipelines[form] == nullptr )
		{
			return false;
		}

		const auto & set = *m_skySets[frame];

		if ( !set.writeUniformBufferObject(2, *context.viewReconstruction) || !set.writeCombinedImageSampler(0, *context.depth) || !set.writeCombinedImageSampler(1, *context.normals) )
		{
			return false;
		}

		const auto inverseView = target->viewMatrices().viewMatrix(context.renderStateIndex, false, 0).inverse();
		const auto column = [&inverseView] (size_t index, float w) {
			return std::array< float, 4 >{inverseView[index * 4], inverseView[index * 4 + 1], inverseView[index * 4 + 2], w};
		};

		const SkyVisibilityPushConstants push{
			.invViewCol0 = column(0, m_parameters.skyVisibilityRadius),
			.invViewCol1 = column(1, m_parameters.skyVisibilityFalloffRange),
			.invViewCol2 = column(2, noise),
			.sliceCount = m_parameters.skyVisibilitySliceCount,
			.stepCount = m_parameters.skyVisibilityStepCount
		};

		recordFullscreenPass(commandBuffer, m_skyVisibility, *m_skyPipelines[form], *m_skyLayout, set, &push, sizeof(push));

		return true;
	}

	void
	SSGI::recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const size_t form = context.sparseProjection ? 1 : 0;

		/* Every binding of the trace must be written: without a required input there is nothing to gather. */
		if ( context.viewReconstruction == nullptr || context.depth == nullptr || context.normals == nullptr || context.materialProperties == nullptr
			|| m_tracePipelines[form] == nullptr || frame >= m_traceSets.size() )
		{
			return;
		}

		const auto & traceSet = *m_traceSets[frame];

		if ( !traceSet.writeCombinedImageSampler(0, *context.depth) || !traceSet.writeCombinedImageSampler(1, *context.normals) || !traceSet.writeCombinedImageSampler(2, input)
			|| !traceSet.writeCombinedImageSampler(3, *context.materialProperties) || !traceSet.writeUniformBufferObject(m_skyTerm ? 5 : 4, *context.viewReconstruction)
			|| (m_skyTerm && !traceSet.writeCombinedImageSampler(4, m_skyVisibility)) )
		{
			return;
		}

		const float noise = this->noiseFrameIndex();

		GIDenoiser::FrameInputs inputs;
		inputs.preExposure = context.preExposure;
		inputs.renderStateIndex = context.renderStateIndex;
		m_denoiser.updateFrameData(frame, inputs);

		if ( m_skyTerm && !this->recordSkyVisibility(commandBuffer, context, frame, form, noise) )
		{
			return;
		}

		const TracePushConstants push{
			.texelSizeX = 1.0F / static_cast< float >(m_trace.width()),
			.texelSizeY = 1.0F / static_cast< float >(m_trace.height()),
			.maxDistance = m_parameters.maxDistance,
			.thickness = m_parameters.thickness,
			.sampleCount = m_parameters.sampleCount,
			.stepCount = m_parameters.stepCount,
			.noiseFrameIndex = noise,
			.skyLuminance = m_skyTerm ? context.backgroundLuminance * context.preExposure : 0.0F,
			.iblSlotBase = 3 * frame
		};

		const auto * bindless = m_skyTerm ? this->renderer().bindlessTextureManager().descriptorSet() : nullptr;

		recordFullscreenPass(commandBuffer, m_trace, *m_tracePipelines[form], *m_traceLayout, traceSet, &push, sizeof(push), bindless);

		m_output = &m_denoiser.recordResolve(commandBuffer, m_trace, context, nullptr);
	}

	IndirectPostProcessEffect::CombineContribution
	SSGI::combineContribution (const FrameContext & /*context*/) const
	{
		if ( m_parameters.debugView != 0 && m_denoiser.hasTemporalChain() )
		{
			return m_denoiser.debugCombineContribution("ssgi", m_parameters.debugView);
		}

		CombineContribution contribution;
		contribution.name = "ssgi";
		contribution.textures[0] = {"Tex", m_output != nullptr ? m_output : &m_trace};
		contribution.textureCount = 1;
		contribution.needsMaterialProperties = true;
		contribution.needsAlbedo = true;
		contribution.dynamics[0] = {m_parameters.intensity, 0.0F, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;
		contribution.code =
			"\tvec3 g = texture(ssgiTex, vUV).rgb;\n"
			"\tfloat emissive = float(uint(texture(ovMaterialProps, vUV).b * 255.0 + 0.5) & 0xFu) / 15.0;\n"
			"\tg *= 1.0 - emissive;\n"
			"\tvec4 albedo = texture(ovAlbedo, vUV);\n"
			"\tg *= albedo.rgb * albedo.a;\n"
			"\tov_Color.rgb += g * ovDyn.ssgiDynamics0.x;\n";

		return contribution;
	}
}
