#include "SSContactShadows.hpp"

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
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
		static_assert(sizeof(SSContactShadows::MarchParameters) == 160, "The march parameters are 160 bytes.");

		constexpr auto Header{R"(#version 460

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outShadow;

layout(set = 0, binding = 0) uniform sampler2D uDepth;
layout(set = 0, binding = 1) uniform sampler2D uNormals;

layout(set = 0, binding = 2, std140) uniform MarchParams
{
	mat4 inverseProjectionMatrix;
	mat4 projectionMatrix;
	vec4 lightParameters;
	vec4 marchParameters;
} march;

)"};

		/* The depth buffer is read texel by texel (nearest, whatever the sampler filters). The projection carries the
		 * image's Y flip, so none is applied here. */
		constexpr auto Body{R"(
vec3 ovMarchViewPosition (vec2 uv, float depth)
{
	vec4 p = march.inverseProjectionMatrix * vec4(uv * 2.0 - 1.0, depth, 1.0);

	return p.xyz / p.w;
}

void main ()
{
	const vec4 unshadowed = vec4(1.0, 1.0, 0.0, 1.0);
	ivec2 size = textureSize(uDepth, 0);
	ivec2 texel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
	float depth = texelFetch(uDepth, texel, 0).r;

	if ( depth >= 1.0 )
	{
		outShadow = unshadowed;

		return;
	}

	vec3 n = texelFetch(uNormals, texel, 0).xyz;

	if ( dot(n, n) < 0.0001 )
	{
		outShadow = unshadowed;

		return;
	}

	vec3 P = ovMarchViewPosition((vec2(texel) + 0.5) / vec2(size), depth);
	vec3 N = normalize(n);
	float forwardSign = P.z < 0.0 ? -1.0 : 1.0;
	float viewDepth = P.z * forwardSign;

	/* The offset grows with the distance and at grazing angles, where the depth buffer is coarsest. */
	float NdotV = max(abs(dot(N, -normalize(P))), 0.001);
	float grazing = min(1.0 / NdotV, 10.0);
	float bias = march.marchParameters.x * max(1.0, viewDepth) * grazing;

	vec3 O = P + N * bias;
	vec3 L = normalize(-march.lightParameters.xyz);

	if ( dot(N, L) <= 0.0 )
	{
		outShadow = unshadowed;

		return;
	}

	float maxDistance = march.lightParameters.w;
	float thickness = march.marchParameters.y;
	int steps = int(march.marchParameters.z);
	float stepLength = maxDistance / float(steps);
	float jitter = ovInterleavedGradientNoise(gl_FragCoord.xy);
	float shadow = 1.0;
	float hit = 1.0;

	for ( int i = 0; i < steps; ++i )
	{
		float travelled = (float(i) + jitter) * stepLength;
		vec3 S = O + L * travelled;
		vec4 clip = march.projectionMatrix * vec4(S, 1.0);

		if ( clip.w <= 0.0 )
		{
			break;
		}

		vec2 uv = clip.xy / clip.w * 0.5 + 0.5;

		/* Off the frame: what might occlude there is not known. */
		if ( any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) )
		{
			break;
		}

		float sceneDepth = texelFetch(uDepth, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;

		if ( sceneDepth >= 1.0 )
		{
			continue;
		}

		float behind = S.z * forwardSign - ovMarchViewPosition(uv, sceneDepth).z * forwardSign;

		if ( behind > bias && behind < thickness )
		{
			shadow = smoothstep(0.0, maxDistance, travelled);
			hit = clamp(travelled / maxDistance, 0.0, 1.0);

			break;
		}
	}

	shadow = mix(shadow, 1.0, clamp(viewDepth / (maxDistance * 10.0), 0.0, 1.0));
	outShadow = vec4(shadow, hit, 0.0, 1.0);
}
)"};

		/* A blur along the pass direction over a radius growing with the contact distance: none at contact. */
		constexpr auto DenoiseCode{R"(	vec4 c = texture(sscsSrc, vUV);
	float radius = ovDyn.sscsDynamics0.x * c.g;
	vec4 sscsResult = c;

	if ( radius >= 0.5 )
	{
		const float weights[4] = float[4](0.194596, 0.121621, 0.054054, 0.016216);
		vec2 texel = ovDenoiseDir / vec2(textureSize(sscsSrc, 0));
		float sum = c.r * 0.227027;

		for ( int i = 1; i <= 4; ++i )
		{
			vec2 offset = texel * (float(i) / 4.0 * radius);
			sum += (texture(sscsSrc, vUV + offset).r + texture(sscsSrc, vUV - offset).r) * weights[i - 1];
		}

		sscsResult = vec4(sum, c.g, 0.0, 1.0);
	}
)"};

		/* The shadow factor taken by the intensity, then by the surface's response. */
		constexpr auto CombineCode{R"(	float s = texture(sscsTex, vUV).r;
	float response = float(uint(texture(ovMaterialProps, vUV).g * 255.0 + 0.5) & 15u) / 15.0;
	s = mix(1.0, s, ovDyn.sscsDynamics0.x);
	s = mix(1.0, s, response);
	ov_Color.rgb *= s;
)"};
	}

	std::string
	SSContactShadows::fragmentShaderSource ()
	{
		return std::string{Header} + std::string{MarchDitherGLSL} + Body;
	}

	SSContactShadows::SSContactShadows (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	SSContactShadows::~SSContactShadows ()
	{
		this->destroy();
	}

	bool
	SSContactShadows::create (uint32_t width, uint32_t height)
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.maxDistance = settings.getOrSetDefault< float >(MaxDistanceKey, Defaults.maxDistance);
		m_parameters.normalBias = settings.getOrSetDefault< float >(NormalBiasKey, Defaults.normalBias);
		m_parameters.intensity = settings.getOrSetDefault< float >(IntensityKey, Defaults.intensity);
		m_parameters.maxBlurRadius = settings.getOrSetDefaultInRange< float >(MaxBlurRadiusKey, Defaults.maxBlurRadius, 0.0F, 64.0F);
		m_parameters.thickness = settings.getOrSetDefault< float >(ThicknessKey, Defaults.thickness);
		m_parameters.stepCount = settings.getOrSetDefaultInRange< uint32_t >(StepCountKey, Defaults.stepCount, 1, 128);

		const DenoisedTerm::Names names{"SSCS_Shadow", "SSCS_BlurH", "SSCS_BlurV", "Failed to create shadow target !", "Failed to create horizontal blur target !", "Failed to create vertical blur target !"};

		return m_term.create(this->renderer(), width, height, TargetFormat, names, TracerTag) && this->createPipeline() && this->createFrameResources();
	}

	bool
	SSContactShadows::createPipeline ()
	{
		m_inputLayout = this->getInputLayout(2, 1);

		if ( m_inputLayout == nullptr )
		{
			return false;
		}

		auto & renderer = this->renderer();

		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({m_inputLayout});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "SSCS_Shadow", {"SSCS_Shadow_FS", fragmentShaderSource()}, m_pipelineLayout, m_term.raw());

		return m_pipeline != nullptr;
	}

	bool
	SSContactShadows::createFrameResources ()
	{
		m_descriptorSets = this->createPerFrameDescriptorSets(m_inputLayout, TracerTag, "SSCS_Shadow_DescSet");

		if ( m_descriptorSets.empty() )
		{
			return false;
		}

		m_frameBuffers = this->createPerFrameUniformBuffers(sizeof(MarchParameters), TracerTag, "SSCS_Shadow_Frame_UBO");

		if ( m_frameBuffers.size() != m_descriptorSets.size() )
		{
			TraceError{TracerTag} << "Failed to create the per-frame march parameter buffers !";

			return false;
		}

		for ( size_t frame = 0; frame < m_descriptorSets.size(); ++frame )
		{
			if ( !m_descriptorSets[frame]->writeUniformBufferObject(MarchParametersBinding, *m_frameBuffers[frame]) )
			{
				TraceError{TracerTag} << "Failed to bind the march parameter buffer for frame " << frame << " !";

				return false;
			}
		}

		return true;
	}

	void
	SSContactShadows::destroy () noexcept
	{
		m_frameBuffers.clear();
		m_descriptorSets.clear();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_inputLayout.reset();
		m_term.destroy();
	}

	std::optional< SSContactShadows::MarchParameters >
	SSContactShadows::marchParameters (const FrameContext & context) const
	{
		if ( context.lightSet == nullptr )
		{
			return std::nullopt;
		}

		const auto light = context.lightSet->mainDirectionalLight();
		const auto target = this->renderer().mainRenderTarget();

		if ( light == nullptr || target == nullptr )
		{
			return std::nullopt;
		}

		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();
		const auto & projection = viewMatrices.projectionMatrix(slot);
		const auto inverseProjection = projection.inverse();
		const auto travel = light->directionForRendering(slot);
		/* A direction: the view's rotation only. */
		const auto viewTravel = viewMatrices.viewMatrix(slot, false, 0) * Base::Math::Vector< 4, float >{travel[0], travel[1], travel[2], 0.0F};

		MarchParameters parameters{};

		for ( size_t index = 0; index < 16; ++index )
		{
			parameters.inverseProjectionMatrix[index] = inverseProjection[index];
			parameters.projectionMatrix[index] = projection[index];
		}

		parameters.lightParameters = {viewTravel[0], viewTravel[1], viewTravel[2], m_parameters.maxDistance};
		parameters.marchParameters = {m_parameters.normalBias, m_parameters.thickness, static_cast< float >(m_parameters.stepCount), 0.0F};

		return parameters;
	}

	void
	SSContactShadows::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();

		if ( m_pipeline == nullptr || frame >= m_descriptorSets.size() || frame >= m_frameBuffers.size() )
		{
			return;
		}

		const auto parameters = this->marchParameters(context);

		if ( !parameters )
		{
			return;
		}

		const auto & set = *m_descriptorSets[frame];

		if ( (context.depth != nullptr && !set.writeCombinedImageSampler(0, *context.depth)) || (context.normals != nullptr && !set.writeCombinedImageSampler(1, *context.normals)) )
		{
			return;
		}

		if ( !updateUniformBufferData(*m_frameBuffers[frame], &*parameters, sizeof(MarchParameters)) )
		{
			TraceError{TracerTag} << "Failed to update the march parameter buffer !";

			return;
		}

		recordFullscreenPass(commandBuffer, m_term.raw(), *m_pipeline, *m_pipelineLayout, set, nullptr, 0);

		m_term.noteRecorded();
	}

	IndirectPostProcessEffect::DenoiseContribution
	SSContactShadows::denoiseContribution (const FrameContext & /*context*/)
	{
		return m_term.denoiseContribution("sscs", DenoiseCode, {m_parameters.maxBlurRadius, 0.0F, 0.0F, 0.0F});
	}

	IndirectPostProcessEffect::CombineContribution
	SSContactShadows::combineContribution (const FrameContext & /*context*/) const
	{
		return m_term.combineContribution("sscs", CombineCode, m_parameters.intensity);
	}
}
