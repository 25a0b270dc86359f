/*
 * Traces a short-range shadow of the main directional light and hands it to the shared denoise and
 * combine passes as GLSL snippets with their parameters. create() must succeed first: it reads the
 * settings and builds one descriptor set and one uniform buffer per frame. Each frame,
 * recordPreDenoisePasses() fills the current frame's pair, draws into the raw target of m_term and
 * marks the term as recorded, which the two contributions depend on. Settings are read only in
 * create(), so a changed value waits for the next one.
 */
#include "RTContactShadows.hpp"
#include "RTContactShadows.Shaders.hpp"

#include <array>

#include "RTSceneAccess.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace RTContactShadowsShaders;


	// The scene program text goes first because GLSL needs the helpers and sceneTLAS declared
	// before TraceBody uses them.
	std::string
	RTContactShadows::traceShaderSource ()
	{
		return RTSceneAccess::traceProgramGLSL() + TraceBody;
	}

	// One axis of a separable blur whose radius is the maximum times the occluder distance in
	// green. With a maximum of 10 and green 0.5 the radius is 5 texels, so the pairs of taps sit
	// at 1.25, 2.5, 3.75 and 5. The centre weight plus twice the other four sums to 1, which keeps
	// an even shadow unchanged. Green is passed on unblurred because the second axis derives its
	// radius from it too.
	std::string
	RTContactShadows::denoiseCode ()
	{
		return
			"\tvec4 centre = texture(cshdwSrc, vUV);\n"
			"\tfloat h = centre.g;\n"
			"\tfloat radius = ovDyn.cshdwDynamics0.x * h;\n"
			"\tvec4 cshdwResult = centre;\n"
			"\tif ( radius >= 0.5 )\n"
			"\t{\n"
			"\t\tconst float weights[5] = float[5](0.227027, 0.194596, 0.121621, 0.054054, 0.016216);\n"
			"\t\tvec2 stepUV = ovDenoiseDir / vec2(textureSize(cshdwSrc, 0));\n"
			"\t\tfloat sum = centre.r * weights[0];\n"
			"\t\tfor ( int k = 1; k <= 4; ++k )\n"
			"\t\t{\n"
			"\t\t\tvec2 offset = stepUV * (float(k) / 4.0 * radius);\n"
			"\t\t\tsum += (texture(cshdwSrc, vUV + offset).r + texture(cshdwSrc, vUV - offset).r) * weights[k];\n"
			"\t\t}\n"
			"\t\tcshdwResult = vec4(sum, h, 0.0, 1.0);\n"
			"\t}\n";
	}

	// The response is the low four bits of the material's green byte; adding 0.5 rounds to the
	// stored byte before the cast truncates. A shadow of 0.25 at intensity 0.8 becomes 0.4, and a
	// response of 5 / 15 weakens that to 0.8. Response 0 leaves the colour untouched.
	std::string
	RTContactShadows::combineCode ()
	{
		return
			"\tfloat s = texture(cshdwTex, vUV).r;\n"
			"\tfloat response = float(uint(texture(ovMaterialProps, vUV).g * 255.0 + 0.5) & 0xFu) / 15.0;\n"
			"\ts = mix(1.0, s, ovDyn.cshdwDynamics0.x);\n"
			"\ts = mix(1.0, s, response);\n"
			"\tov_Color.rgb *= s;\n";
	}

	RTContactShadows::~RTContactShadows ()
	{
		this->destroy();
	}

	void
	RTContactShadows::readSettings ()
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.maxDistance = settings.getOrSetDefault< float >(MaxDistanceKey, Defaults.maxDistance);
		m_parameters.normalBias = settings.getOrSetDefault< float >(NormalBiasKey, Defaults.normalBias);
		m_parameters.intensity = settings.getOrSetDefault< float >(IntensityKey, Defaults.intensity);
		m_parameters.maxBlurRadius = settings.getOrSetDefaultInRange< float >(MaxBlurRadiusKey, Defaults.maxBlurRadius, 0.0F, 64.0F);
		m_parameters.pixelDoubling = settings.getOrSetDefault< bool >(PixelDoublingKey, Defaults.pixelDoubling);
	}

	bool
	RTContactShadows::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		// Must come before the extents, since pixelDoubling decides the size of the targets.
		this->readSettings();

		const auto traceWidth = RTSceneAccess::traceExtent(width, m_parameters.pixelDoubling);
		const auto traceHeight = RTSceneAccess::traceExtent(height, m_parameters.pixelDoubling);

		constexpr DenoisedTerm::Names names{"CS_RTShadow", "CS_BlurH", "CS_BlurV",
			"Failed to create shadow target !", "Failed to create horizontal blur target !", "Failed to create vertical blur target !"};

		if ( !m_term.create(renderer, traceWidth, traceHeight, TargetFormat, names, TracerTag) )
		{
			return false;
		}

		if ( renderer.rtDescriptorSetLayout() == nullptr )
		{
			TraceError{TracerTag} << RTSceneAccess::LayoutMissingError;

			return false;
		}

		// Two samplers and one uniform buffer, matching bindings 0, 1 and 2 of set 1 in TraceBody.
		const auto inputLayout = this->getInputLayout(2, 1);

		if ( inputLayout == nullptr )
		{
			return false;
		}

		m_layout = RTSceneAccess::createPipelineLayout(renderer, TracerTag, inputLayout, false, 0);

		if ( m_layout == nullptr )
		{
			return false;
		}

		// Built against the raw target, so m_term has to be created before this point.
		m_pipeline = this->createFullscreenPipeline(TracerTag, "CS_RTShadow", {"CS_RTShadow_FS", traceShaderSource()}, m_layout, m_term.raw());

		if ( m_pipeline == nullptr )
		{
			return false;
		}

		m_sets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, "CS_RTShadow_DescSet");

		if ( m_sets.empty() )
		{
			return false;
		}

		m_buffers = this->createPerFrameUniformBuffers(sizeof(ShadowBlock), TracerTag, "CS_RTShadow_Frame_UBO");

		// The sets are known not to be empty here, so equal sizes also rule out a failed buffer
		// creation and let the loop below index both vectors alike.
		if ( m_buffers.size() != m_sets.size() )
		{
			TraceError{TracerTag} << "Failed to create the per-frame shadow parameter buffers !";

			return false;
		}

		// The buffers are bound once; afterwards only their contents change, while the depth and
		// normal inputs are written again at each recording.
		for ( size_t frame = 0; frame < m_sets.size(); ++frame )
		{
			if ( !m_sets[frame]->writeUniformBufferObject(2, *m_buffers[frame]) )
			{
				TraceError{TracerTag} << "Failed to bind the shadow parameter buffer for frame " << frame << " !";

				return false;
			}
		}

		return true;
	}

	void
	RTContactShadows::destroy () noexcept
	{
		// Reverse order of creation: what create() made last goes first, and the targets go last.
		m_buffers.clear();
		m_sets.clear();
		m_pipeline.reset();
		m_layout.reset();
		m_term.destroy();
	}

	std::optional< RTContactShadows::ShadowBlock >
	RTContactShadows::shadowBlock (const FrameContext & context) const
	{
		if ( context.lightSet == nullptr )
		{
			return std::nullopt;
		}

		/* Held for the read: the logic thread may drop the light after the chain's gate. */
		const auto light = context.lightSet->mainDirectionalLight();

		if ( light == nullptr )
		{
			return std::nullopt;
		}

		const auto camera = RTSceneAccess::cameraMatrices(this->renderer(), context.renderStateIndex);
		// Read with the same render state index as the camera, so light and view belong to the
		// same state. The direction is stored as emitted; the shader negates it to aim at the
		// light.
		const auto direction = light->directionForRendering(context.renderStateIndex);

		return ShadowBlock{
			.invRelativeViewProj = camera.inverseRelativeViewProjection,
			.invViewCol0 = camera.inverseViewColumn0,
			.invViewCol1 = camera.inverseViewColumn1,
			.invViewCol2 = camera.inverseViewColumn2,
			.light = {direction[0], direction[1], direction[2], m_parameters.maxDistance},
			.shadow = {m_parameters.normalBias, 0.0F, 0.0F, 0.0F}
		};
	}

	void
	RTContactShadows::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();

		// Covers a create() that never ran or stopped partway, for instance with sets made but too
		// few buffers.
		if ( frame >= m_sets.size() || frame >= m_buffers.size() || m_pipeline == nullptr )
		{
			return;
		}

		const auto & set = *m_sets[frame];

		RTSceneAccess::writeSurfaceInputs(set, context);

		const auto block = this->shadowBlock(context);

		if ( !block )
		{
			return;
		}

		if ( !updateUniformBufferData(*m_buffers[frame], &*block, sizeof(ShadowBlock)) )
		{
			TraceError{TracerTag} << "Failed to update the shadow parameter buffer !";

			return;
		}

		RTSceneAccess::recordPass(renderer, commandBuffer, m_term.raw(), *m_pipeline, *m_layout, set, false);
		// Reached only once the pass is recorded; the early returns above must not mark the term.
		m_term.noteRecorded();
	}

	IndirectPostProcessEffect::DenoiseContribution
	RTContactShadows::denoiseContribution (const FrameContext & /*context*/)
	{
		// The prefix must match the cshdw names in the snippet, whose cshdwDynamics0.x is the
		// maximum blur radius here.
		return m_term.denoiseContribution("cshdw", denoiseCode().c_str(), {m_parameters.maxBlurRadius, 0.0F, 0.0F, 0.0F});
	}

	IndirectPostProcessEffect::CombineContribution
	RTContactShadows::combineContribution (const FrameContext & /*context*/) const
	{
		// In this pass cshdwDynamics0.x carries the intensity instead of the blur radius.
		return m_term.combineContribution("cshdw", combineCode().c_str(), m_parameters.intensity);
	}
}
