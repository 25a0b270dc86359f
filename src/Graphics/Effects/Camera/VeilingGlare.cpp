/*
 * Turns the part of the frame above the bloom threshold into a blurred glare by a chain of
 * fullscreen passes. create() makes the targets, then the pipelines built against them, then the
 * descriptor sets that point at them. On each frame execute() writes the incoming textures into
 * the sets of the current frame slot, shrinks the light level by level, and widens it back while
 * adding the downsample level of the same size. A single push constant block is carried through
 * the passes and altered between them. The result is composited over the input, or stays in the
 * last upsample target when folded.
 */
#include "VeilingGlare.hpp"
#include "VeilingGlare.Shaders.hpp"

#include <algorithm>
#include <string>

#include "Graphics/Renderer.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	using namespace VeilingGlareShaders;

	namespace
	{
		constexpr auto DownsampleShaderName{"VeilingGlareDownsampleFS"};
		constexpr auto UpsampleShaderName{"VeilingGlareUpsampleFS"};
		constexpr auto CompositeShaderName{"VeilingGlareCompositeFS"};

		/** @brief Half a dimension, never below 1. */
		[[nodiscard]]
		constexpr uint32_t
		halved (uint32_t dimension) noexcept
		{
			// Odd sizes round down, 135 giving 67, and the floor keeps a 1-texel side at 1 instead
			// of 0, which could be neither an image size nor a divisor in setTexelSize().
			return std::max(1U, dimension / 2);
		}

		/** @brief The texel size of a target, as pushed. */
		void
		setTexelSize (VeilingGlare::PushConstants & pushConstants, uint32_t width, uint32_t height) noexcept
		{
			pushConstants.texelSizeX = 1.0F / static_cast< float >(width);
			pushConstants.texelSizeY = 1.0F / static_cast< float >(height);
		}
	}

	std::array< VkExtent2D, VeilingGlare::DownsampleLevels >
	VeilingGlare::downsampleSizes (uint32_t width, uint32_t height) noexcept
	{
		std::array< VkExtent2D, DownsampleLevels > sizes{};
		VkExtent2D previous{width, height};

		for ( auto & size : sizes )
		{
			// Halves the size already rounded and floored, so a very flat frame keeps a side of 1
			// while the other goes on shrinking: 64 × 2 gives 32×1, 16×1, 8×1, 4×1, 2×1.
			size = {halved(previous.width), halved(previous.height)};
			previous = size;
		}

		return sizes;
	}

	VeilingGlare::PushConstants
	VeilingGlare::firstPassValues (const Parameters & parameters, const FrameContext & context) noexcept
	{
		const float preExposure = context.effectivePreExposure();
		const auto * camera = context.camera;
		// Kept before pre-exposure, because the firefly ceiling below compares it with 1 before
		// scaling.
		const float threshold = camera != nullptr ? camera->bloomThreshold() : parameters.threshold;

		PushConstants values;
		values.threshold = threshold * preExposure;
		// A fraction of the threshold, hence not pre-exposed itself. With a pushed threshold of 1
		// and a knee of 0.5, light starts to pass at a brightness of 0.5, and a brightness of 1
		// keeps about 0.125.
		values.softKnee = parameters.softKnee;
		values.intensity = camera != nullptr ? camera->bloomIntensity() : parameters.intensity;
		values.spread = parameters.spread;
		// The inner maximum keeps the ceiling above zero when the threshold is 0, where the
		// shader's clamp would otherwise black out the glare. A threshold of 1000 at a
		// pre-exposure of 0.001 gives a ceiling of 64.
		values.fireflyClamp = std::max(1.0F, threshold) * 64.0F * preExposure;
		values.firstPass = 1;
		values.karisLuminanceScale = context.exposure > 0.0F ? context.exposure : 1.0F / preExposure;

		return values;
	}

	VeilingGlare::VeilingGlare (Renderer & renderer, const Parameters & parameters) noexcept
		: IndirectPostProcessEffect{renderer}, m_parameters{parameters}
	{

	}

	VeilingGlare::~VeilingGlare ()
	{
		this->destroy();
	}

	bool
	VeilingGlare::create (uint32_t width, uint32_t height)
	{
		// The targets come first: the pipelines are made against them and the sets hold references
		// to their images.
		if ( !this->createTargets(width, height) )
		{
			return false;
		}

		if ( !this->createPipelines() )
		{
			TraceError{TracerTag} << "Failed to create bloom pipelines !";

			return false;
		}

		return this->createDescriptorSets();
	}

	bool
	VeilingGlare::createTargets (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();
		const auto sizes = downsampleSizes(width, height);

		for ( uint32_t level = 0; level < DownsampleLevels; ++level )
		{
			if ( !m_downsample[level].create(renderer, sizes[level].width, sizes[level].height, TargetFormat, "VeilingGlareDown" + std::to_string(level)) )
			{
				TraceError{TracerTag} << "Failed to create downsample target " << level << " !";

				return false;
			}
		}

		/* Up0 takes Down3's size, ..., Up3 Down0's. The last level and the output leave the effect (the tone mapping
		 * samples the glare, the chain the output): both can also be copied out, for captures and checks. */
		for ( uint32_t level = 0; level < UpsampleLevels; ++level )
		{
			const auto & size = sizes[UpsampleLevels - 1 - level];
			const uint32_t usage = level + 1 == UpsampleLevels ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0;

			if ( !m_upsample[level].create(renderer, size.width, size.height, TargetFormat, "VeilingGlareUp" + std::to_string(level), usage) )
			{
				TraceError{TracerTag} << "Failed to create upsample target " << level << " !";

				return false;
			}
		}

		if ( !m_output.create(renderer, width, height, TargetFormat, "VeilingGlareOutput", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create bloom output target !";

			return false;
		}

		return true;
	}

	bool
	VeilingGlare::createPipelines ()
	{
		auto & renderer = this->renderer();
		// Asked for with the same arguments in createDescriptorSets(), so that the sets fit the
		// layout the pipelines are made with.
		const auto inputLayout = this->getInputLayout(2, 0);

		if ( inputLayout == nullptr )
		{
			return false;
		}

		/* The layout manager shares one layout among the three passes: the same set and the same push range. */
		auto & layoutManager = renderer.layoutManager();
		// Covers the whole struct, which recordPass() pushes in one go. The order of its fields
		// must stay that of the OvGlarePush block in the shader header, since the bytes are
		// matched by offset.
		const VkPushConstantRange pushRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PushConstants)};

		m_downsampleLayout = layoutManager.getPipelineLayout({inputLayout}, {pushRange});
		m_upsampleLayout = layoutManager.getPipelineLayout({inputLayout}, {pushRange});
		m_compositeLayout = layoutManager.getPipelineLayout({inputLayout}, {pushRange});

		if ( m_downsampleLayout == nullptr || m_upsampleLayout == nullptr || m_compositeLayout == nullptr )
		{
			return false;
		}

		// Made against level 0 but bound for every level of its pyramid, which relies on the
		// levels sharing TargetFormat.
		m_downsamplePipeline = this->createFullscreenPipeline(TracerTag, "VeilingGlareDownsample", {DownsampleShaderName, std::string{Header} + DownsampleBody}, m_downsampleLayout, m_downsample[0]);
		m_upsamplePipeline = this->createFullscreenPipeline(TracerTag, "VeilingGlareUpsample", {UpsampleShaderName, std::string{Header} + UpsampleBody}, m_upsampleLayout, m_upsample[0]);
		m_compositePipeline = this->createFullscreenPipeline(TracerTag, "VeilingGlareComposite", {CompositeShaderName, std::string{Header} + CompositeBody}, m_compositeLayout, m_output);

		return m_downsamplePipeline != nullptr && m_upsamplePipeline != nullptr && m_compositePipeline != nullptr;
	}

	bool
	VeilingGlare::createDescriptorSets ()
	{
		const auto inputLayout = this->getInputLayout(2, 0);
		// Once false it stays false: makeSets then returns at once, so a single test at the end
		// covers every step.
		bool complete = inputLayout != nullptr;

		/* Binding 0 the level read, binding 1 the second texture of the pass (unused past the first downsample: the
		 * level itself). */
		const auto makeSets = [&] (DescriptorSets & sets, const std::string & name, const IntermediateRenderTarget * first, const IntermediateRenderTarget * second) {
			if ( !complete )
			{
				return;
			}

			sets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, name);
			complete = !sets.empty();

			for ( const auto & set : sets )
			{
				// A null first texture leaves the sets unwritten, and the second is dereferenced
				// only when the first is given.
				if ( first != nullptr && (!set->writeCombinedImageSampler(0, *first) || !set->writeCombinedImageSampler(1, *second)) )
				{
					complete = false;
				}
			}
		};

		/* The first downsample set and the composite set are pointed at the frame's textures by execute(). */
		makeSets(m_downsampleSets[0], "DownDescSet0", nullptr, nullptr);

		for ( uint32_t level = 1; level < DownsampleLevels; ++level )
		{
			// The shader still declares and references binding 1 when the branch that samples it
			// is not taken, so a valid texture has to be bound there.
			makeSets(m_downsampleSets[level], "DownDescSet" + std::to_string(level), &m_downsample[level - 1], &m_downsample[level - 1]);
		}

		/* Up0 reads Down4 with Down3, then each upsample level the one before with the downsample level of its size. */
		makeSets(m_upsampleSets[0], "UpDescSet0", &m_downsample[DownsampleLevels - 1], &m_downsample[DownsampleLevels - 2]);

		for ( uint32_t level = 1; level < UpsampleLevels; ++level )
		{
			// Level 1 pairs Up0 with Down2, and level 3 pairs Up2 with Down0.
			makeSets(m_upsampleSets[level], "UpDescSet" + std::to_string(level), &m_upsample[level - 1], &m_downsample[UpsampleLevels - 1 - level]);
		}

		makeSets(m_compositeSets, "CompositeDescSet", nullptr, nullptr);

		for ( const auto & set : m_compositeSets )
		{
			// The glare image stays the same from frame to frame, so only binding 0 is left for
			// execute() to write.
			if ( !set->writeCombinedImageSampler(1, m_upsample.back()) )
			{
				complete = false;
			}
		}

		if ( !complete )
		{
			TraceError{TracerTag} << "Failed to create bloom descriptor sets !";
		}

		return complete;
	}

	void
	VeilingGlare::destroy () noexcept
	{
		// Reverse of the creation order: the sets go before the images they refer to.
		m_compositeSets.clear();

		for ( auto & sets : m_upsampleSets )
		{
			sets.clear();
		}

		for ( auto & sets : m_downsampleSets )
		{
			sets.clear();
		}

		m_downsamplePipeline.reset();
		m_upsamplePipeline.reset();
		m_compositePipeline.reset();
		m_downsampleLayout.reset();
		m_upsampleLayout.reset();
		m_compositeLayout.reset();

		m_output.destroy();

		for ( auto & target : m_upsample )
		{
			target.destroy();
		}

		for ( auto & target : m_downsample )
		{
			target.destroy();
		}
	}

	void
	VeilingGlare::recordPass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & layout, const Vulkan::DescriptorSet & set, const PushConstants & pushConstants) const
	{
		recordFullscreenPass(commandBuffer, target, pipeline, layout, set, &pushConstants, sizeof(PushConstants));
	}

	const Vulkan::TextureInterface &
	VeilingGlare::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();

		/* Not created, or a frame slot made after the sets: the chain goes on without the glare. The first pass reads
		 * the material properties, which the chain always grabs for this effect. */
		if ( m_downsamplePipeline == nullptr || m_upsamplePipeline == nullptr || m_compositePipeline == nullptr || frame >= m_downsampleSets[0].size() || frame >= m_compositeSets.size() || context.materialProperties == nullptr )
		{
			return input;
		}

		// Each frame slot has its own set, so rewriting this one does not touch the set another
		// frame in flight may still be reading.
		const auto & firstSet = *m_downsampleSets[0][frame];

		if ( !firstSet.writeCombinedImageSampler(0, input) || !firstSet.writeCombinedImageSampler(1, *context.materialProperties) )
		{
			return input;
		}

		// Folded, the composite is not recorded and its set needs no update. All descriptor writes
		// come before the first recorded pass, so a failure leaves the command buffer untouched.
		if ( !m_folded && !m_compositeSets[frame]->writeCombinedImageSampler(0, input) )
		{
			return input;
		}

		/* Down0 from the frame, thresholded; then each level from the one above it. */
		auto pushConstants = firstPassValues(m_parameters, context);
		// The downsample taps are spaced in texels of the image read, here the full frame and not
		// the half-size target.
		pushConstants.texelSizeX = 1.0F / context.frameSize[0];
		pushConstants.texelSizeY = 1.0F / context.frameSize[1];
		this->recordPass(commandBuffer, m_downsample[0], *m_downsamplePipeline, *m_downsampleLayout, firstSet, pushConstants);

		pushConstants.threshold = 0.0F;
		// Turns off the luminance weighting, the threshold and the material response, which would
		// otherwise cut the light again at every level. The firefly ceiling stays in the block and
		// still clamps these passes.
		pushConstants.firstPass = 0;

		for ( uint32_t level = 1; level < DownsampleLevels; ++level )
		{
			const auto & source = m_downsample[level - 1];
			setTexelSize(pushConstants, source.width(), source.height());
			this->recordPass(commandBuffer, m_downsample[level], *m_downsamplePipeline, *m_downsampleLayout, *m_downsampleSets[level][frame], pushConstants);
		}

		/* Back up, each level in texels of the level written. */
		pushConstants.softKnee = 0.0F;

		for ( uint32_t level = 0; level < UpsampleLevels; ++level )
		{
			const auto & target = m_upsample[level];
			// At a spread of 1 the taps sit about half a source texel apart: Up0 at 120×67 reads
			// the 60×33 level in steps of 1/120 across.
			setTexelSize(pushConstants, target.width(), target.height());
			// Levels add up without being averaged: away from edges, a uniform extracted light L
			// becomes 2L in Up0 and 5L in Up3, so an intensity of 0.03 adds 0.15L to the frame.
			this->recordPass(commandBuffer, target, *m_upsamplePipeline, *m_upsampleLayout, *m_upsampleSets[level][frame], pushConstants);
		}

		if ( m_folded )
		{
			// The pushed intensity has not been applied to the glare at this point; only the
			// composite shader multiplies by it.
			return input;
		}

		setTexelSize(pushConstants, m_output.width(), m_output.height());
		this->recordPass(commandBuffer, m_output, *m_compositePipeline, *m_compositeLayout, *m_compositeSets[frame], pushConstants);

		return m_output;
	}
}
