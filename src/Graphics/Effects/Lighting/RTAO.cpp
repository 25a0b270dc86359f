/*
 * Fills a raw occlusion target by tracing rays or, when a lane source is set, by reading occlusion
 * from that source. The shared denoise then blurs it along two axes and the shared combine darkens
 * the chain colour with it. create() reads the settings and builds the targets, layout, two
 * pipelines and per-frame sets. Recording picks a pipeline and notes the pass, which is what makes
 * both contributions non-empty.
 */
#include "RTAO.hpp"
#include "RTAO.Shaders.hpp"

#include <array>

#include "RTSceneAccess.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace RTAOShaders;


	std::string
	RTAO::traceShaderSource ()
	{
		return RTSceneAccess::traceProgramGLSL() + Declarations + TraceBody;
	}

	std::string
	RTAO::derivedShaderSource ()
	{
		// Takes the same prefix and declarations as the trace, which keeps both programs
		// compatible with the one pipeline layout.
		return RTSceneAccess::traceProgramGLSL() + Declarations + DerivedBody;
	}

	std::string
	RTAO::denoiseCode ()
	{
		// Each tap is weighted by distance, depth and normal, so the blur stops at edges;
		// background passes through. Sigma is half the radius: at radius 4 the last tap weighs
		// exp(-2), about 0.14. Radius 0 is treated apart, since it would divide zero by zero. A
		// smaller normal sigma is stricter: 0.1 raises the cosine to the power 10.
		return
			"\tvec2 texelStep = ovDenoiseDir / vec2(textureSize(rtaoSrc, 0));\n"
			"\tvec2 centre = texture(rtaoSrc, vUV).rg;\n"
			"\tvec4 rtaoResult = vec4(centre.r, centre.g, 0.0, 1.0);\n"
			"\tif ( centre.g < 1.0 )\n"
			"\t{\n"
			"\t\tvec3 centreNormal = texture(ovNormals, vUV).rgb;\n"
			"\t\tint radius = int(ovDyn.rtaoDynamics0.y);\n"
			"\t\tfloat sigma = float(radius) * 0.5;\n"
			"\t\tfloat normalPower = 1.0 / max(ovDyn.rtaoDynamics0.x, 0.001);\n"
			"\t\tfloat sum = 0.0;\n"
			"\t\tfloat weights = 0.0;\n"
			"\t\tfor ( int k = -radius; k <= radius; ++k )\n"
			"\t\t{\n"
			"\t\t\tvec2 uv = vUV + texelStep * float(k);\n"
			"\t\t\tvec2 tap = texture(rtaoSrc, uv).rg;\n"
			"\t\t\tvec3 tapNormal = texture(ovNormals, uv).rgb;\n"
			"\t\t\tfloat spatial = radius == 0 ? 1.0 : exp(-float(k * k) / (2.0 * sigma * sigma));\n"
			"\t\t\tfloat depthStep = tap.g - centre.g;\n"
			"\t\t\tfloat weight = spatial * exp(-depthStep * depthStep * 10000.0) * pow(max(dot(centreNormal, tapNormal), 0.0), normalPower);\n"
			"\t\t\tsum += tap.r * weight;\n"
			"\t\t\tweights += weight;\n"
			"\t\t}\n"
			"\t\trtaoResult = vec4(sum / max(weights, 0.001), centre.g, 0.0, 1.0);\n"
			"\t}\n";
	}

	std::string
	RTAO::combineCode ()
	{
		// Response is the high four bits of green and emissive the low four of blue; adding 0.5
		// rounds back to the stored byte. The clamp is needed because an intensity above 1
		// extrapolates: 0.4 at intensity 2 gives -0.2, held at 0. A fully emissive surface is not
		// darkened.
		return
			"\tfloat a = texture(rtaoTex, vUV).r;\n"
			"\tvec4 props = texture(ovMaterialProps, vUV);\n"
			"\tfloat response = float((uint(props.g * 255.0 + 0.5) >> 4) & 0xFu) / 15.0;\n"
			"\tfloat emissive = float(uint(props.b * 255.0 + 0.5) & 0xFu) / 15.0;\n"
			"\ta = clamp(mix(1.0, a, ovDyn.rtaoDynamics0.x), 0.0, 1.0);\n"
			"\ta = mix(1.0, a, response * (1.0 - emissive));\n"
			"\tov_Color.rgb *= a;\n";
	}

	RTAO::~RTAO ()
	{
		this->destroy();
	}

	void
	RTAO::readSettings ()
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		// At least one ray, because the shader divides by the count.
		m_parameters.sampleCount = settings.getOrSetDefaultInRange< uint32_t >(SampleCountKey, Defaults.sampleCount, 1, 64);
		m_parameters.intensity = settings.getOrSetDefault< float >(IntensityKey, Defaults.intensity);
		m_parameters.bias = settings.getOrSetDefault< float >(BiasKey, Defaults.bias);
		m_parameters.maxDistance = settings.getOrSetDefault< float >(MaxDistanceKey, Defaults.maxDistance);
		// Radius 16 means 33 taps for each pixel and direction.
		m_parameters.blurRadius = settings.getOrSetDefaultInRange< uint32_t >(BlurRadiusKey, Defaults.blurRadius, 0, 16);
		m_parameters.normalSigma = settings.getOrSetDefault< float >(NormalSigmaKey, Defaults.normalSigma);
		m_parameters.pixelDoubling = settings.getOrSetDefault< bool >(PixelDoublingKey, Defaults.pixelDoubling);
	}

	bool
	RTAO::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		// Read before anything is made, as pixel doubling decides the size of the targets.
		this->readSettings();

		const auto traceWidth = RTSceneAccess::traceExtent(width, m_parameters.pixelDoubling);
		const auto traceHeight = RTSceneAccess::traceExtent(height, m_parameters.pixelDoubling);

		constexpr DenoisedTerm::Names names{"RTAO_Trace", "RTAO_BlurH", "RTAO_BlurV",
			"Failed to create RTAO trace target !", "Failed to create RTAO blur H target !", "Failed to create RTAO blur V target !"};

		// This and the later failures return with what was already made still held; destroy()
		// releases it.
		if ( !m_term.create(renderer, traceWidth, traceHeight, TargetFormat, names, TracerTag) )
		{
			return false;
		}

		// Three inputs, for the depth, normal and lane samplers of the declarations.
		const auto inputLayout = this->getInputLayout(3, 0);

		if ( inputLayout == nullptr )
		{
			return false;
		}

		m_layout = RTSceneAccess::createPipelineLayout(renderer, TracerTag, inputLayout, false, sizeof(PushConstants));

		if ( m_layout == nullptr )
		{
			return false;
		}

		// Both pipelines are made up front against the raw target, so a lane source can come or go
		// between frames without a rebuild.
		m_tracePipeline = this->createFullscreenPipeline(TracerTag, "RTAO_Trace", {"RTAO_Trace_FS", traceShaderSource()}, m_layout, m_term.raw());
		m_derivedPipeline = this->createFullscreenPipeline(TracerTag, "RTAO_Derived", {"RTAO_Derived_FS", derivedShaderSource()}, m_layout, m_term.raw());

		if ( m_tracePipeline == nullptr || m_derivedPipeline == nullptr )
		{
			return false;
		}

		// One set for each frame in flight, so that writing this frame's inputs does not touch a
		// set the GPU may still be reading.
		m_sets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, "Trace_DescSet");

		return !m_sets.empty();
	}

	void
	RTAO::destroy () noexcept
	{
		// Released in the reverse of their creation: sets, pipelines, then the layout they were
		// built on.
		m_sets.clear();
		m_derivedPipeline.reset();
		m_tracePipeline.reset();
		m_layout.reset();
		// Forgotten as well, so that after a new create() rays are traced until a lane source is
		// set again.
		m_laneSource = nullptr;
		m_term.destroy();
	}

	void
	RTAO::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();

		// Leaves before the pass is noted, so an effect that never recorded contributes nothing.
		if ( frame >= m_sets.size() || m_tracePipeline == nullptr || m_derivedPipeline == nullptr )
		{
			return;
		}

		const auto & set = *m_sets[frame];

		// All descriptor writes precede the recording, since a bound set may not ordinarily be
		// changed afterwards.
		RTSceneAccess::writeSurfaceInputs(set, context);

		/* The lane binding is never left empty: without a lane the trace reads nothing from it. */
		if ( const auto * lane = m_laneSource != nullptr ? m_laneSource : context.depth; lane != nullptr )
		{
			static_cast< void >(set.writeCombinedImageSampler(2, *lane));
		}

		const auto camera = RTSceneAccess::cameraMatrices(renderer, context.renderStateIndex);
		const PushConstants push{
			.invRelativeViewProj = camera.inverseRelativeViewProjection,
			.invViewCol0 = camera.inverseViewColumn0,
			.invViewCol1 = camera.inverseViewColumn1,
			.invViewCol2 = camera.inverseViewColumn2,
			.maxDistance = m_parameters.maxDistance,
			.intensity = m_parameters.intensity,
			.bias = m_parameters.bias,
			.sampleCount = m_parameters.sampleCount
		};

		// With a lane source no rays are cast; the output has the same two channels, so the
		// denoise needs no change.
		const auto & pipeline = m_laneSource != nullptr ? *m_derivedPipeline : *m_tracePipeline;

		RTSceneAccess::recordPass(renderer, commandBuffer, m_term.raw(), pipeline, *m_layout, set, false, &push, sizeof(push));
		// Noted after the recording, because from here on the contributions expose the targets.
		m_term.noteRecorded();
	}

	IndirectPostProcessEffect::DenoiseContribution
	RTAO::denoiseContribution (const FrameContext & /*context*/)
	{
		// The order is fixed by the blur code: x is the normal sigma and y the radius, which GLSL
		// turns back into an integer.
		auto contribution = m_term.denoiseContribution("rtao", denoiseCode().c_str(), {m_parameters.normalSigma, static_cast< float >(m_parameters.blurRadius), 0.0F, 0.0F});

		/* The blur keeps to surfaces of one orientation. */
		contribution.needsNormals = !contribution.isEmpty();

		return contribution;
	}

	IndirectPostProcessEffect::CombineContribution
	RTAO::combineContribution (const FrameContext & /*context*/) const
	{
		// Here rtaoDynamics0.x is the intensity, whereas in the denoise the same name carries the
		// normal sigma.
		return m_term.combineContribution("rtao", combineCode().c_str(), m_parameters.intensity);
	}
}
