#include "AerialPerspective.hpp"

#include <algorithm>
#include <string>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		constexpr VkFormat OutputFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

		/* The volumes spread their slices quadratically over 128 km: slice s ends at 4 km × s at the square root. The first
		 * sampled slice (half a slice, 2 km) fades to nothing at the camera; the fog response of the surface scales it all. */
		constexpr auto Source{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D sceneTex;
layout(set = 0, binding = 1) uniform sampler2D depthTex;
layout(set = 0, binding = 2) uniform sampler2D materialPropsTex;
layout(set = 0, binding = 3) uniform sampler3D inscatterVolume;
layout(set = 0, binding = 4) uniform sampler3D transmittanceVolume;

layout(push_constant) uniform OvAerialPush
{
	mat4 invRelativeViewProj;
	vec4 parameters;
} pc;

void main ()
{
	vec4 scene = texture(sceneTex, vUV);
	float depth = texture(depthTex, vUV).r;

	if ( depth >= 1.0 )
	{
		outColor = vec4(scene.rgb, 1.0);

		return;
	}

	vec4 surface = pc.invRelativeViewProj * vec4(vUV * 2.0 - 1.0, depth, 1.0);
	float distanceKm = length(surface.xyz / surface.w) * 0.001;
	float slice = distanceKm / pc.parameters.y;
	float weight = 1.0;

	if ( slice < 0.5 )
	{
		weight = clamp(slice * 2.0, 0.0, 1.0);
		slice = 0.5;
	}

	uint alpha = uint(texture(materialPropsTex, vUV).a * 255.0);
	weight *= float(alpha >> 4u) / 15.0;

	vec3 uvw = vec3(vUV, sqrt(slice / pc.parameters.z));
	vec3 inscatter = textureLod(inscatterVolume, uvw, 0.0).rgb * weight;
	vec3 transmittance = 1.0 - weight * (1.0 - textureLod(transmittanceVolume, uvw, 0.0).rgb);

	outColor = vec4(scene.rgb * transmittance + inscatter * pc.parameters.x, 1.0);
}
)"};
	}

	AerialPerspective::AerialPerspective (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	AerialPerspective::~AerialPerspective ()
	{
		this->destroy();
	}

	bool
	AerialPerspective::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		/* Readable by a copy, for captures and checks. */
		if ( !m_output.create(renderer, width, height, OutputFormat, "AP_Output", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create the output target !";

			return false;
		}

		const auto inputLayout = this->getInputLayout(5, 0);

		if ( inputLayout == nullptr )
		{
			return false;
		}

		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({inputLayout}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PushConstants)}});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		const auto vertexShader = this->getFullscreenVertexShader();

		if ( vertexShader == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the vertex shader !";

			return false;
		}

		const auto fragmentShader = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "AP_Apply_FS", Tessaline::ShaderType::FragmentShader, Source);

		if ( fragmentShader == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the fragment shader !";

			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "AP_Apply", vertexShader, fragmentShader, m_pipelineLayout, m_output);

		if ( m_pipeline == nullptr )
		{
			return false;
		}

		m_descriptorSets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, "APDescSet");

		return !m_descriptorSets.empty();
	}

	void
	AerialPerspective::destroy () noexcept
	{
		m_descriptorSets.clear();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_output.destroy();
	}

	const Vulkan::TextureInterface &
	AerialPerspective::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto target = this->renderer().mainRenderTarget();

		if ( context.skyAtmosphere == nullptr || context.depth == nullptr || context.materialProperties == nullptr || m_pipeline == nullptr || target == nullptr )
		{
			return input;
		}

		const auto frame = this->renderer().currentFrameIndex();

		if ( frame >= m_descriptorSets.size() )
		{
			return input;
		}

		const auto & set = *m_descriptorSets[frame];
		const auto & sky = *context.skyAtmosphere;

		if ( !set.writeCombinedImageSampler(0, input) || !set.writeCombinedImageSampler(1, *context.depth) || !set.writeCombinedImageSampler(2, *context.materialProperties)
			|| !set.writeCombinedImageSampler(3, sky.aerialInscatterTexture()) || !set.writeCombinedImageSampler(4, sky.aerialTransmittanceTexture()) )
		{
			TraceError{TracerTag} << "Unable to bind the inputs of the aerial perspective !";

			return input;
		}

		PushConstants values;
		values.parameters = {context.preExposure, KilometresPerSlice, SliceCount, 0.0F};

		/* The camera's rotation only: the surface comes out as an offset from the eye. */
		const auto & viewMatrices = target->viewMatrices();
		auto rotation = viewMatrices.viewMatrix(context.renderStateIndex, false, 0);
		rotation[12] = 0.0F;
		rotation[13] = 0.0F;
		rotation[14] = 0.0F;

		const auto inverse = (viewMatrices.projectionMatrix(context.renderStateIndex) * rotation).inverse();
		std::copy_n(inverse.data(), 16, values.inverseRelativeViewProjection.begin());

		recordFullscreenPass(commandBuffer, m_output, *m_pipeline, *m_pipelineLayout, set, &values, sizeof(values));

		return m_output;
	}
}
