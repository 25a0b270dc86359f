/*
 * Smears a frame along its screen motion with four fullscreen passes, each drawing into its own
 * target. Velocity is reduced across tile rows, then down tile columns, then over neighbouring
 * tiles, and a last pass samples the frame along the resulting vector. create() has to succeed
 * first: it makes targets, then pipelines, then descriptor sets, each step using what the one
 * before made. execute() turns the frame's timing into a shutter angle, rewrites the descriptor
 * sets of the current frame slot, then records the passes in order. When the frame gives it
 * nothing to blur, it hands the input texture back.
 */
#include "MotionBlur.hpp"
#include "MotionBlur.Shaders.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Graphics/Renderer.hpp"
#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	using namespace MotionBlurShaders;

	namespace
	{
		// Two signed half floats hold one vector in pixels. The first pass caps its length at
		// MaxBlurRadius, so the values stay far inside the format's range.
		constexpr VkFormat TileFormat{VK_FORMAT_R16G16_SFLOAT};
		constexpr VkFormat OutputFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

		/* The view reconstruction follows the gather's four samplers. */
		constexpr uint32_t GatherViewBinding{4};

		// Mirrors OvTilePush field for field. Scalars alone keep both sides packed at 4-byte
		// offsets; a vec2 in the GLSL block would bring its own 8-byte alignment.
		struct TilePush
		{
			float velocityTexelSizeX;
			float velocityTexelSizeY;
			float tileSize;
			float shutterAngle;
			float maxBlurRadiusPixels;
			float deadZonePixels;
		};

		struct GatherPush
		{
			float texelSizeX;
			float texelSizeY;
			float frameWidth;
			float frameHeight;
			float shutterAngle;
			float maxBlurRadiusPixels;
			// With 0.05, a sample 0.025 behind the pixel gets a foreground weight of 0.5, and one
			// 0.05 behind gets 0. The shader floors the extent at 1e-5, so 0 acts as a hard step.
			float softDepthExtent;
			// Compared with the dominant vector, which already includes the shutter angle, unlike
			// deadZonePixels, which is tested before it. A motion of 0.8 pixels at an angle of 0.5
			// passes a dead zone of 0.25, yet its 0.4 pixel smear stays under 0.5 and the pixel
			// keeps its colour.
			float minVelocityPixels;
			float time;
			uint32_t sampleCount;
		};

		// Checks sizes, not order: two swapped floats would still pass, so edit the struct and its
		// GLSL block together.
		static_assert(sizeof(TilePush) == 24 && sizeof(GatherPush) == 40, "The motion blur passes push 24 and 40 bytes.");
	}

	VkExtent2D
	MotionBlur::tileCount (uint32_t width, uint32_t height) noexcept
	{
		// Rounds up so that a partial tile at the edge is kept: for 1080 rows, 1143 / 64 gives 17,
		// the last tile holding 56 rows. The shaders clamp their fetches to the last texel there.
		return {(width + TileSize - 1) / TileSize, (height + TileSize - 1) / TileSize};
	}

	float
	MotionBlur::shutterAngle (const FrameContext & context) noexcept
	{
		// Written as a negation so that a NaN delta time is refused along with zero and negative
		// ones.
		if ( !(context.deltaTime > 0.0F) )
		{
			return 0.0F;
		}

		// The angle can exceed 1: a shutter of 1/48 s over a frame of 1/60 s gives 1.25, a smear
		// longer than the frame's own motion.
		const float angle = context.shutterSpeed / context.deltaTime;

		/* A NaN is no shutter either: only a positive angle blurs. */
		return angle > 0.0F ? std::min(angle, MaxShutterAngle) : 0.0F;
	}

	MotionBlur::MotionBlur (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	MotionBlur::~MotionBlur ()
	{
		this->destroy();
	}

	bool
	MotionBlur::create (uint32_t width, uint32_t height)
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		// Two parameters come from the settings; minVelocity and deadZone keep their defaults.
		m_parameters.sampleCount = settings.getOrSetDefaultInRange< uint32_t >(SampleCountKey, Defaults.sampleCount, 1, 128);
		m_parameters.softDepthExtent = settings.getOrSetDefaultInRange< float >(SoftDepthExtentKey, Defaults.softDepthExtent, 0.0F, 10.0F, true);

		return this->createTargets(width, height) && this->createPipelines() && this->createDescriptorSets();
	}

	bool
	MotionBlur::createTargets (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();
		const auto tiles = tileCount(width, height);

		// Full height, one column per tile: a 1920 × 1080 frame gives 30 × 1080 here and 30 × 17
		// after the vertical pass. Splitting the reduction costs 64 fetches per texel in each pass
		// instead of 4096 in one.
		if ( !m_tileMaxH.create(renderer, tiles.width, height, TileFormat, "MB_TileMaxH") )
		{
			TraceError{TracerTag} << "Failed to create the horizontal tile max target !";

			return false;
		}

		if ( !m_tileMax.create(renderer, tiles.width, tiles.height, TileFormat, "MB_TileMax") )
		{
			TraceError{TracerTag} << "Failed to create the tile max target !";

			return false;
		}

		if ( !m_neighborMax.create(renderer, tiles.width, tiles.height, TileFormat, "MB_NeighborMax") )
		{
			TraceError{TracerTag} << "Failed to create the neighbor max target !";

			return false;
		}

		/* Readable by a copy, for captures and checks. */
		if ( !m_output.create(renderer, width, height, OutputFormat, "MB_Output", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create the output target !";

			return false;
		}

		return true;
	}

	bool
	MotionBlur::createPipelines ()
	{
		// The counts are samplers, then uniform buffers. createDescriptorSets() must ask for the
		// same pairs, or its sets would not match these pipeline layouts.
		const auto oneSampler = this->getInputLayout(1, 0);
		const auto gatherInputs = this->getInputLayout(4, 1);

		if ( oneSampler == nullptr || gatherInputs == nullptr )
		{
			return false;
		}

		auto & renderer = this->renderer();
		auto & layoutManager = renderer.layoutManager();
		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		m_tileMaxHLayout = layoutManager.getPipelineLayout({oneSampler}, {VkPushConstantRange{Stages, 0, sizeof(TilePush)}});
		m_tileMaxVLayout = layoutManager.getPipelineLayout({oneSampler}, {VkPushConstantRange{Stages, 0, sizeof(TilePush)}});
		m_neighborMaxLayout = layoutManager.getPipelineLayout({oneSampler}, {VkPushConstantRange{Stages, 0, sizeof(TilePush)}});
		m_gatherLayout = layoutManager.getPipelineLayout({gatherInputs}, {VkPushConstantRange{Stages, 0, sizeof(GatherPush)}});

		if ( m_tileMaxHLayout == nullptr || m_tileMaxVLayout == nullptr || m_neighborMaxLayout == nullptr || m_gatherLayout == nullptr )
		{
			return false;
		}

		// The order matters: #version must come first, and GatherBody calls ovViewDepth and
		// ovInterleavedGradientNoise, which GLSL needs declared before their use.
		const std::string gatherSource{std::string{Header} + GatherSamplers + ViewReconstructionGLSL::sourceGLSL(0, GatherViewBinding) + std::string{MarchDitherGLSL} + GatherBody};

		m_tileMaxHPipeline = this->createFullscreenPipeline(TracerTag, "MB_TileMaxH", {"MB_TileMaxH_FS", std::string{Header} + TilePushBlock + TileMaxHBody}, m_tileMaxHLayout, m_tileMaxH);
		m_tileMaxVPipeline = this->createFullscreenPipeline(TracerTag, "MB_TileMaxV", {"MB_TileMaxV_FS", std::string{Header} + TilePushBlock + TileMaxVBody}, m_tileMaxVLayout, m_tileMax);
		m_neighborMaxPipeline = this->createFullscreenPipeline(TracerTag, "MB_NeighborMax", {"MB_NeighborMax_FS", std::string{Header} + TilePushBlock + NeighborMaxBody}, m_neighborMaxLayout, m_neighborMax);
		m_gatherPipeline = this->createFullscreenPipeline(TracerTag, "MB_Gather", {"MB_Gather_FS", gatherSource}, m_gatherLayout, m_output);

		return m_tileMaxHPipeline != nullptr && m_tileMaxVPipeline != nullptr && m_neighborMaxPipeline != nullptr && m_gatherPipeline != nullptr;
	}

	bool
	MotionBlur::createDescriptorSets ()
	{
		// These sets are rewritten in execute(), hence one per frame slot: a set must not be
		// updated while an earlier frame still in flight reads it. The two single sets below keep
		// pointing at this effect's own targets.
		m_tileMaxHSets = this->createPerFrameDescriptorSets(this->getInputLayout(1, 0), TracerTag, "MB_TileMaxH_DescSet");
		m_gatherSets = this->createPerFrameDescriptorSets(this->getInputLayout(4, 1), TracerTag, "MB_Gather_DescSet");
		m_tileMaxVSet = this->createSamplerSet({&m_tileMaxH}, TracerTag, "MB_TileMaxV_DescSet");
		m_neighborMaxSet = this->createSamplerSet({&m_tileMax}, TracerTag, "MB_NeighborMax_DescSet");

		if ( m_tileMaxHSets.empty() || m_gatherSets.empty() || m_tileMaxVSet == nullptr || m_neighborMaxSet == nullptr )
		{
			return false;
		}

		// Binding 3 is written once here; execute() writes bindings 0 to 2 and the view
		// reconstruction for each blurred frame.
		return std::ranges::all_of(m_gatherSets, [this] (const auto & set) { return set->writeCombinedImageSampler(3, m_neighborMax); });
	}

	void
	MotionBlur::destroy () noexcept
	{
		// Sets go first because they refer to the targets' images.
		m_tileMaxHSets.clear();
		m_gatherSets.clear();
		m_tileMaxVSet.reset();
		m_neighborMaxSet.reset();

		m_tileMaxHPipeline.reset();
		m_tileMaxVPipeline.reset();
		m_neighborMaxPipeline.reset();
		m_gatherPipeline.reset();
		m_tileMaxHLayout.reset();
		m_tileMaxVLayout.reset();
		m_neighborMaxLayout.reset();
		m_gatherLayout.reset();

		m_output.destroy();
		m_neighborMax.destroy();
		m_tileMax.destroy();
		m_tileMaxH.destroy();
	}

	const Vulkan::TextureInterface &
	MotionBlur::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const bool created = m_tileMaxHPipeline != nullptr && m_tileMaxVPipeline != nullptr && m_neighborMaxPipeline != nullptr && m_gatherPipeline != nullptr;

		if ( context.velocity == nullptr || context.depth == nullptr || context.viewReconstruction == nullptr || !created || frame >= m_tileMaxHSets.size() || frame >= m_gatherSets.size() )
		{
			return input;
		}

		/* No shutter (a frame without a camera), or none open this frame: nothing moves on the sensor. */
		const float angle = shutterAngle(context);

		if ( angle <= 0.0F )
		{
			return input;
		}

		const auto & tileSet = *m_tileMaxHSets[frame];
		const auto & gatherSet = *m_gatherSets[frame];

		// All writes come before the first recorded pass, so a failed one can still return the
		// input with the command buffer untouched.
		if ( !tileSet.writeCombinedImageSampler(0, *context.velocity) || !gatherSet.writeCombinedImageSampler(0, input) || !gatherSet.writeCombinedImageSampler(1, *context.depth)
			|| !gatherSet.writeCombinedImageSampler(2, *context.velocity) || !gatherSet.writeUniformBufferObject(GatherViewBinding, *context.viewReconstruction) )
		{
			return input;
		}

		// The shader halves the inverse texel size because NDC spans 2 units: a velocity of 0.1
		// across 1920 pixels is 96 pixels, 48 at an angle of 0.5, and cut to 64 at an angle of 1.
		const TilePush tiles{1.0F / context.frameSize[0], 1.0F / context.frameSize[1], static_cast< float >(TileSize), angle, MaxBlurRadius, m_parameters.deadZone};
		recordFullscreenPass(commandBuffer, m_tileMaxH, *m_tileMaxHPipeline, *m_tileMaxHLayout, tileSet, &tiles, sizeof(tiles));
		recordFullscreenPass(commandBuffer, m_tileMax, *m_tileMaxVPipeline, *m_tileMaxVLayout, *m_tileMaxVSet, &tiles, sizeof(tiles));
		recordFullscreenPass(commandBuffer, m_neighborMax, *m_neighborMaxPipeline, *m_neighborMaxLayout, *m_neighborMaxSet, &tiles, sizeof(tiles));

		// Values follow the field order of GatherPush. With 24 samples and a dominant vector of 40
		// pixels, offsets run from -20 to +20 in steps of 40 / 23, about 1.74 pixels.
		const GatherPush gather{
			1.0F / static_cast< float >(m_output.width()), 1.0F / static_cast< float >(m_output.height()), context.frameSize[0], context.frameSize[1],
			angle, MaxBlurRadius, m_parameters.softDepthExtent, m_parameters.minVelocity, context.time, std::max(m_parameters.sampleCount, 1U)
		};
		recordFullscreenPass(commandBuffer, m_output, *m_gatherPipeline, *m_gatherLayout, gatherSet, &gather, sizeof(gather));

		return m_output;
	}
}
