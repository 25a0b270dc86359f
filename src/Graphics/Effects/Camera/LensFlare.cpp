/*
 * Draws lens ghosts and a ring from the bright parts of the frame in two half-size passes, whose
 * result is later added to the chain colour. Each frame, recordOverlayPasses takes the sun from
 * frameSun, turns it and the parameters into push constants through the pure functions
 * sourceValues and ghostValues, then records the source pass and the ghost pass that samples it.
 * combineContribution hands over the ghost target with the snippet that adds it. create must have
 * succeeded first, otherwise recording returns early. The source sets are rewritten every frame,
 * while the ghost sets keep the binding written at creation.
 */
#include "LensFlare.hpp"
#include "LensFlare.Shaders.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	using namespace LensFlareShaders;

	namespace
	{
		constexpr auto SourceShaderName{"LF_Source_FS"};
		constexpr auto GhostShaderName{"LF_Ghost_FS"};

		/** @brief Half a dimension, never below 1. */
		[[nodiscard]]
		constexpr uint32_t
		halved (uint32_t dimension) noexcept
		{
			return std::max(1U, dimension / 2);
		}

		/** @brief The frame's display exposure relative to the pre-exposure; 1 without a tone mapper. */
		[[nodiscard]]
		float
		exposureOf (const IndirectPostProcessEffect::FrameContext & context) noexcept
		{
			// Zero, negative and NaN exposures all fail the comparison and become 1, so
			// ghostValues can divide by the result.
			return context.exposure > 0.0F ? context.exposure : 1.0F;
		}
	}

	LensFlare::SourcePushConstants
	LensFlare::sourceValues (const Parameters & parameters, uint32_t width, uint32_t height, const FrameContext & context, const std::optional< Sun > & sun, bool cloudTransmittance) noexcept
	{
		// Height over width, the inverse of the ratio in ghostValues. It turns a radius in frame
		// heights into U units so the disc stays round: on a 960 × 540 target, 0.02 becomes
		// 0.01125 across.
		const float aspect = static_cast< float >(height) / static_cast< float >(std::max(1U, width));
		const float exposure = exposureOf(context);

		SourcePushConstants values;
		values.texelSizeX = 1.0F / static_cast< float >(width);
		values.texelSizeY = 1.0F / static_cast< float >(height);
		values.threshold = parameters.threshold;
		values.softKnee = parameters.softKnee;
		values.exposure = exposure;
		values.occlusionRadiusX = aspect * parameters.occlusionRadius;
		values.occlusionRadiusY = parameters.occlusionRadius;
		values.cloudTransmittanceEnabled = cloudTransmittance ? 1.0F : 0.0F;

		// Returning here leaves sunRadiusY at 0, which makes the shader skip the disc while the
		// thresholded frame still feeds the ghosts. The negated test also catches a NaN radius.
		if ( !sun.has_value() || !(parameters.sunRadius > 0.0F) )
		{
			return values;
		}

		/* The sun stands far along the way its light comes from; a broken direction puts it on the eye, which projects nowhere. */
		const auto towardsSun = -sun->propagation.normalized();
		const auto point = sun->cameraPosition + towardsSun * SunDistance;
		const auto clip = sun->projection * (sun->view * Base::Math::Vector< 4, float >{point, 1.0F});

		// A point behind the eye has a negative w, and dividing by it would mirror the sun into
		// the frame. The negated form also rejects NaN.
		if ( !(clip[3] > 0.001F) )
		{
			return values;
		}

		// Maps clip space from -1..1 to UV 0..1, so a sun straight ahead lands on 0.5, 0.5.
		const float screenX = clip[0] / clip[3] * 0.5F + 0.5F;
		const float screenY = clip[1] / clip[3] * 0.5F + 0.5F;
		const float fromCentre = std::hypot(screenX - 0.5F, screenY - 0.5F);
		// Full strength up to 0.5 UV from the centre, then linear down to nothing at 1.5. A sun at
		// 1.5, 0.5 is 1.0 away and keeps half its light.
		const float fade = std::clamp(1.5F - fromCentre, 0.0F, 1.0F);

		if ( !(fade > 0.0F) )
		{
			return values;
		}

		// The disc's fields are written only once every test has passed, so an early return never
		// leaves a half-filled sun.
		values.lightScreenX = screenX;
		values.lightScreenY = screenY;
		values.sunRadiusX = aspect * parameters.sunRadius;
		values.sunRadiusY = parameters.sunRadius;

		/* The disc's angular radius from its size on the frame, and the solid angle its soft edge really covers. */
		const float angularRadius = 2.0F * parameters.sunRadius / std::max(1e-6F, std::abs(sun->projection(1, 1)));
		// 0.648 is the mean of the shader's 1 - smoothstep(0.6, 1.0, r) over the unit disc, so
		// changing that edge means changing this factor. With a sunRadius of 0.01 and a
		// projection(1, 1) of 1, the angular radius is 0.02 and the solid angle about 0.00081.
		const float solidAngle = std::numbers::pi_v< float > * angularRadius * angularRadius * 0.648F;
		// Dividing by the solid angle keeps the total light constant: doubling the radius gives a
		// disc four times dimmer.
		const float luminance = sun->illuminance / std::max(1e-12F, solidAngle) * exposure * context.preExposure * fade;
		const float brightest = std::max({sun->color[0], sun->color[1], sun->color[2]});
		// Scaling all channels by one factor keeps the hue, which the shader's per-channel limit
		// would not. A brightest channel of 2 lowers the cap to 25000, so that channel peaks at
		// 50000; below 1 the cap stays at 50000.
		const float capped = std::min(SunLuminanceCap / std::max(1.0F, brightest), luminance);

		values.sunLuminanceR = capped * sun->color[0];
		values.sunLuminanceG = capped * sun->color[1];
		values.sunLuminanceB = capped * sun->color[2];

		return values;
	}

	LensFlare::GhostPushConstants
	LensFlare::ghostValues (const Parameters & parameters, uint32_t width, uint32_t height, const FrameContext & context) noexcept
	{
		GhostPushConstants values;
		values.ghostDispersal = parameters.ghostDispersal;
		values.haloWidth = parameters.haloWidth;
		values.chromaticDistortion = parameters.chromaticDistortion;
		values.intensity = parameters.intensity;
		values.ghostCount = parameters.ghostCount;
		values.aspect = static_cast< float >(width) / static_cast< float >(std::max(1U, height));
		// Undoes the exposure applied by the source pass, so both functions need the same context:
		// an exposure of 4 gives 0.25 here.
		values.inverseExposure = 1.0F / exposureOf(context);
		values.haloIntensity = parameters.haloIntensity;

		return values;
	}

	LensFlare::LensFlare (Renderer & renderer, const Parameters & parameters) noexcept
		: IndirectPostProcessEffect{renderer}, m_parameters{parameters}
	{

	}

	LensFlare::~LensFlare ()
	{
		this->destroy();
	}

	bool
	LensFlare::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		/* Both can be copied out, for captures and checks. */
		if ( !m_source.create(renderer, halved(width), halved(height), TargetFormat, "LF_Source", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create the source target !";

			return false;
		}

		// Must keep the size of the source target, because recordOverlayPasses derives the push
		// constants of both passes from the source's size.
		if ( !m_ghost.create(renderer, halved(width), halved(height), TargetFormat, "LF_Ghost", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create the ghost target !";

			return false;
		}

		// The three inputs are bindings 0 to 2 of SourceShader: chain colour, depth and cloud
		// transmittance. The ghost pass has only the source.
		const auto sourceSetLayout = this->getInputLayout(3, 0);
		const auto ghostSetLayout = this->getInputLayout(1, 0);

		if ( sourceSetLayout == nullptr || ghostSetLayout == nullptr )
		{
			return false;
		}

		auto & layoutManager = renderer.layoutManager();
		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		// The range sizes come from the C++ structs, whose field order and types must match the
		// GLSL push blocks.
		m_sourceLayout = layoutManager.getPipelineLayout({sourceSetLayout}, {VkPushConstantRange{Stages, 0, sizeof(SourcePushConstants)}});
		m_ghostLayout = layoutManager.getPipelineLayout({ghostSetLayout}, {VkPushConstantRange{Stages, 0, sizeof(GhostPushConstants)}});

		if ( m_sourceLayout == nullptr || m_ghostLayout == nullptr )
		{
			return false;
		}

		m_sourcePipeline = this->createFullscreenPipeline(TracerTag, "LF_Source", {SourceShaderName, SourceShader}, m_sourceLayout, m_source);
		m_ghostPipeline = this->createFullscreenPipeline(TracerTag, "LF_Ghost", {GhostShaderName, GhostShader}, m_ghostLayout, m_ghost);

		if ( m_sourcePipeline == nullptr || m_ghostPipeline == nullptr )
		{
			return false;
		}

		m_sourceSets = this->createPerFrameDescriptorSets(sourceSetLayout, TracerTag, "LF_Source_DescSet");
		m_ghostSets = this->createPerFrameDescriptorSets(ghostSetLayout, TracerTag, "LF_Ghost_DescSet");

		// Empty lists must be refused here, since all_of below would answer true for them.
		if ( m_sourceSets.empty() || m_ghostSets.empty() )
		{
			return false;
		}

		return std::ranges::all_of(m_ghostSets, [this] (const auto & set) { return set->writeCombinedImageSampler(0, m_source); });
	}

	void
	LensFlare::destroy () noexcept
	{
		// Users go before what they use: sets, pipelines, layouts, then targets. The cloud
		// transmittance pointer is not owned and stays as it was set.
		m_ghostSets.clear();
		m_sourceSets.clear();
		m_ghostPipeline.reset();
		m_sourcePipeline.reset();
		m_ghostLayout.reset();
		m_sourceLayout.reset();
		m_ghost.destroy();
		m_source.destroy();
	}

	std::optional< LensFlare::Sun >
	LensFlare::frameSun (const FrameContext & context) const
	{
		if ( context.lightSet == nullptr )
		{
			return std::nullopt;
		}

		const auto light = context.lightSet->mainDirectionalLight();
		const auto target = this->renderer().mainRenderTarget();

		if ( light == nullptr || !light->isEnabled() || target == nullptr )
		{
			return std::nullopt;
		}

		// The same state index serves the view and the light, so the disc is projected with
		// matching camera and sun data.
		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();
		const auto color = light->colorForRendering(slot);

		return Sun{
			.view = viewMatrices.viewMatrix(slot, false, 0),
			.projection = viewMatrices.projectionMatrix(slot),
			.cameraPosition = viewMatrices.position(slot),
			.propagation = light->directionForRendering(slot),
			.color = {color[0], color[1], color[2]},
			.illuminance = light->intensityForRendering(slot)
		};
	}

	void
	LensFlare::recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();

		if ( m_sourcePipeline == nullptr || m_ghostPipeline == nullptr || frame >= m_sourceSets.size() || frame >= m_ghostSets.size() || context.depth == nullptr )
		{
			return;
		}

		const auto & sourceSet = *m_sourceSets[frame];
		// Binding 2 needs a valid texture even without clouds, so depth stands in;
		// cloudTransmittanceEnabled is then 0 and the shader never samples it.
		const auto & transmittance = m_cloudTransmittance != nullptr ? *m_cloudTransmittance : *context.depth;

		// The input can differ from frame to frame, hence the rewrite, limited to the current
		// frame slot's set. The first failed write skips both passes.
		if ( !sourceSet.writeCombinedImageSampler(0, input) || !sourceSet.writeCombinedImageSampler(1, *context.depth) || !sourceSet.writeCombinedImageSampler(2, transmittance) )
		{
			return;
		}

		const auto width = m_source.width();
		const auto height = m_source.height();
		const auto sourcePush = sourceValues(m_parameters, width, height, context, this->frameSun(context), m_cloudTransmittance != nullptr);
		const auto ghostPush = ghostValues(m_parameters, width, height, context);

		recordFullscreenPass(commandBuffer, m_source, *m_sourcePipeline, *m_sourceLayout, sourceSet, &sourcePush, sizeof(sourcePush));
		recordFullscreenPass(commandBuffer, m_ghost, *m_ghostPipeline, *m_ghostLayout, *m_ghostSets[frame], &ghostPush, sizeof(ghostPush));
	}

	IndirectPostProcessEffect::CombineContribution
	LensFlare::combineContribution (const FrameContext & /*context*/) const
	{
		CombineContribution contribution;
		contribution.name = "lflare";
		contribution.textures[0] = {"Tex", &m_ghost};
		contribution.textureCount = 1;
		// The sampler name lflareTex joins the contribution's name and the texture's suffix, so
		// the three strings must change together.
		contribution.code = "\tov_Color.rgb += texture(lflareTex, vUV).rgb;\n\tov_Color.a = 1.0;\n";

		return contribution;
	}
}
