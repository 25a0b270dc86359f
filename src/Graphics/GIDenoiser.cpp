/*
 * Builds and records a chain of fullscreen passes that turns a noisy radiance texture into a
 * steadier one by blending it with results kept from earlier frames. create() makes the frame
 * buffers, then targets, pipelines and descriptor sets, each stage relying on the one before. Each
 * frame, updateFrameData() uploads the uniform block the passes read, and recordResolve() binds
 * textures, records the passes and flips the ping-pong slot. The two calls share m_historyValid,
 * m_historyIndex and the pre-exposure members, so the upload must come first: it judges the
 * history before the resolve replaces it.
 */
#include "GIDenoiser.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Matrix4 = Base::Math::Matrix< 4, float >;

		/* Bindings of the temporal layout (temporal, moments, anti-lag). */
		constexpr uint32_t RawBinding{0};
		constexpr uint32_t DepthBinding{1};
		constexpr uint32_t NormalsBinding{2};
		constexpr uint32_t HistoryBinding{3};
		constexpr uint32_t NormalHistoryBinding{4};
		constexpr uint32_t VelocityBinding{5};
		constexpr uint32_t MomentsHistoryBinding{6};
		constexpr uint32_t HitDataBinding{7};
		constexpr uint32_t AntiLagBinding{8};
		// Follows the nine texture bindings 0 to 8, which is why the temporal set layout is
		// requested with nine inputs and one uniform buffer.
		constexpr uint32_t FrameBinding{9};

		/** @brief The matrix as the block's 16 floats (column-major). */
		[[nodiscard]]
		std::array< float, 16 >
		floatsOf (const Matrix4 & matrix) noexcept
		{
			std::array< float, 16 > values{};
			std::copy_n(matrix.data(), values.size(), values.begin());

			return values;
		}

		/** @brief Column c of the upper 3 × 3 of the matrix, with w. */
		[[nodiscard]]
		std::array< float, 4 >
		columnOf (const Matrix4 & matrix, size_t column, float w) noexcept
		{
			// Elements are column-major, so column 1 reads elements 4, 5 and 6. The fourth element
			// is dropped and its place is used to carry another scalar.
			return {matrix[column * 4], matrix[column * 4 + 1], matrix[column * 4 + 2], w};
		}

		/** @brief The pre-exposure the passes work with: a positive finite value, else 1. */
		[[nodiscard]]
		float
		sanitisedPreExposure (float value) noexcept
		{
			// NaN, infinity, zero and negative values all become 1, so the value can later serve
			// as a divisor when the history is rescaled.
			return std::isfinite(value) && value > 0.0F ? value : 1.0F;
		}
	}

	// The prefix pointer is kept, not the text, so the characters must outlive the denoiser. A
	// null prefix falls back to the trace tag, which keeps the later std::string constructions
	// valid.
	GIDenoiser::GIDenoiser (Renderer & renderer, const char * namePrefix) noexcept
		: IndirectPostProcessEffect{renderer}, m_namePrefix{namePrefix != nullptr ? namePrefix : TracerTag}
	{

	}

	GIDenoiser::~GIDenoiser ()
	{
		this->destroy();
	}

	bool
	GIDenoiser::create (uint32_t width, uint32_t height)
	{
		// Fresh targets hold no usable history. Clearing the flag makes the next updateFrameData()
		// send an alpha of 1 and a rescale of 1 instead of the configured blend.
		m_historyValid = false;
		m_historyIndex = 0;
		m_noiseFrameCounter = 0;

		// Made even with denoising off, because the owner's own trace passes read this block
		// through frameUniformBuffer().
		m_frameBuffers = this->createPerFrameUniformBuffers(sizeof(FrameData), TracerTag, std::string{m_namePrefix} + "_Frame_UBO");

		if ( m_frameBuffers.empty() )
		{
			return false;
		}

		if ( !m_denoising )
		{
			return true;
		}

		// The order matters: the pipelines are built against existing targets, and the à-trous
		// sets bind target images as soon as they are made. The chain stops at the first failure,
		// and what was already made stays held until destroy().
		return this->createTargets(width, height) && this->createPipelines() && this->createDescriptorSets();
	}

	bool
	GIDenoiser::createTargets (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();
		const std::string prefix{m_namePrefix};
		/* Every target can be copied out, for captures and checks. */
		constexpr uint32_t Readable{VK_IMAGE_USAGE_TRANSFER_SRC_BIT};

		// Each kind of target comes in pairs. For the history, normals and moments, one slot is
		// read as the previous frame while the other is written, since a pass cannot sample the
		// image it renders to.
		for ( uint32_t index = 0; index < 2; ++index )
		{
			const auto suffix = std::to_string(index);

			if ( !m_history[index].create(renderer, width, height, TargetFormat, prefix + "_GIHistory" + suffix, Readable) )
			{
				TraceError{TracerTag} << "Failed to create the GI history target #" << index << " !";

				return false;
			}

			if ( !m_normalHistory[index].create(renderer, width, height, TargetFormat, prefix + "_GINormalHistory" + suffix, Readable) )
			{
				TraceError{TracerTag} << "Failed to create the GI normal history target #" << index << " !";

				return false;
			}

			if ( !m_moments[index].create(renderer, width, height, TargetFormat, prefix + "_GIMoments" + suffix, Readable) )
			{
				TraceError{TracerTag} << "Failed to create the GI moments target #" << index << " !";

				return false;
			}

			// With zero iterations the à-trous pair stays uncreated, and createPipelines(),
			// createDescriptorSets() and recordResolve() test the same count before touching it.
			if ( m_configuration.atrousIterations != 0 && !m_atrous[index].create(renderer, width, height, TargetFormat, prefix + "_GIAtrous" + suffix, Readable) )
			{
				TraceError{TracerTag} << "Failed to create the GI à-trous target #" << index << " !";

				return false;
			}
		}

		if ( this->wantsAntiLag() )
		{
			for ( uint32_t index = 0; index < 2; ++index )
			{
				const auto name = prefix + "_GIAntiLag" + std::to_string(index);

				if ( !m_antiLag[index].create(renderer, width, height, TargetFormat, name, Readable) )
				{
					TraceError{TracerTag} << "Failed to create the GI anti-lag target '" << name << "' !";

					return false;
				}
			}
		}

		return true;
	}

	bool
	GIDenoiser::createPipelines ()
	{
		auto & renderer = this->renderer();
		// The counts are sampled textures, then uniform buffers: nine and one for the temporal
		// layout, one and one for the normal copy, four and none for à-trous, which gets its
		// parameters by push constants.
		const auto temporalSetLayout = this->getInputLayout(9, 1);
		const auto normalCopySetLayout = this->getInputLayout(1, 1);
		const auto atrousSetLayout = this->getInputLayout(4, 0);

		if ( temporalSetLayout == nullptr || normalCopySetLayout == nullptr || atrousSetLayout == nullptr )
		{
			return false;
		}

		auto & layoutManager = renderer.layoutManager();
		// Temporal, moments and anti-lag share one pipeline layout, so their descriptor sets have
		// the same shape and bindContextTextures() can serve all three.
		m_temporalLayout = layoutManager.getPipelineLayout({temporalSetLayout});
		m_momentsLayout = m_temporalLayout;
		m_antiLagLayout = m_temporalLayout;
		m_normalCopyLayout = layoutManager.getPipelineLayout({normalCopySetLayout});
		// The 32-byte range must match the size pushed for each iteration in recordResolve(). It
		// stays well under the 128 bytes that Vulkan guarantees for push constants.
		m_atrousLayout = layoutManager.getPipelineLayout({atrousSetLayout},
			{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(AtrousPushConstants)}});

		if ( m_temporalLayout == nullptr || m_normalCopyLayout == nullptr || m_atrousLayout == nullptr )
		{
			return false;
		}

		const bool withAtrous = m_configuration.atrousIterations != 0;
		const bool withAntiLag = this->wantsAntiLag();
		const std::string prefix{m_namePrefix};

		// Slot 0 stands for both slots of a pair here: they are created with the same format and
		// size, so one pipeline can draw into either.
		m_temporalPipeline = this->createFullscreenPipeline(TracerTag, prefix + "_GITemporal", {"GIDenoiser_Temporal_FS", temporalShaderSource()}, m_temporalLayout, m_history[0]);
		m_momentsPipeline = this->createFullscreenPipeline(TracerTag, prefix + "_GIMoments", {"GIDenoiser_Moments_FS", momentsShaderSource()}, m_momentsLayout, m_moments[0]);
		m_normalCopyPipeline = this->createFullscreenPipeline(TracerTag, prefix + "_GINormalCopy", {"GIDenoiser_NormalCopy_FS", normalCopyShaderSource()}, m_normalCopyLayout, m_normalHistory[0]);

		if ( m_temporalPipeline == nullptr || m_momentsPipeline == nullptr || m_normalCopyPipeline == nullptr )
		{
			return false;
		}

		if ( withAntiLag )
		{
			// Both variants are built up front because context.pooledAntiLag picks between them
			// per frame. runsAntiLag() requires the two together.
			m_antiLagPipeline = this->createFullscreenPipeline(TracerTag, prefix + "_GIAntiLag", {"GIDenoiser_AntiLag_FS", antiLagShaderSource(false)}, m_antiLagLayout, m_antiLag[0]);
			m_antiLagPooledPipeline = this->createFullscreenPipeline(TracerTag, prefix + "_GIAntiLagPooled", {"GIDenoiser_AntiLagPooled_FS", antiLagShaderSource(true)}, m_antiLagLayout, m_antiLag[0]);

			if ( m_antiLagPipeline == nullptr || m_antiLagPooledPipeline == nullptr )
			{
				return false;
			}
		}

		if ( withAtrous )
		{
			m_atrousPipeline = this->createFullscreenPipeline(TracerTag, prefix + "_GIAtrous", {"GIDenoiser_Atrous_FS", atrousShaderSource()}, m_atrousLayout, m_atrous[0]);

			if ( m_atrousPipeline == nullptr )
			{
				return false;
			}
		}

		return true;
	}

	bool
	GIDenoiser::createDescriptorSets ()
	{
		const std::string prefix{m_namePrefix};
		const auto temporalSetLayout = this->getInputLayout(9, 1);
		const auto normalCopySetLayout = this->getInputLayout(1, 1);

		if ( temporalSetLayout == nullptr || normalCopySetLayout == nullptr )
		{
			return false;
		}

		if ( this->wantsAntiLag() )
		{
			// When anti-lag is not wanted this vector stays empty, which the uniform-buffer loop
			// below uses as its sign to skip these sets.
			m_antiLagSets = this->createPerFrameDescriptorSets(temporalSetLayout, TracerTag, prefix + "_GIAntiLag_DescSet");

			if ( m_antiLagSets.empty() || !std::ranges::all_of(m_antiLagSets, [] (const auto & set) { return set != nullptr; }) )
			{
				return false;
			}
		}

		m_temporalSets = this->createPerFrameDescriptorSets(temporalSetLayout, TracerTag, prefix + "_GITemporal_DescSet");
		m_momentsSets = this->createPerFrameDescriptorSets(temporalSetLayout, TracerTag, prefix + "_GIMoments_DescSet");
		m_normalCopySets = this->createPerFrameDescriptorSets(normalCopySetLayout, TracerTag, prefix + "_GINormalCopy_DescSet");

		if ( m_temporalSets.empty() || m_momentsSets.empty() || m_normalCopySets.empty() )
		{
			return false;
		}

		// Set i is tied to frame buffer i once, here, so recordResolve() has only textures left to
		// rewrite. The size tests come before each indexing and rely on short-circuit evaluation.
		for ( size_t frame = 0; frame < m_frameBuffers.size(); ++frame )
		{
			const auto & buffer = *m_frameBuffers[frame];

			if ( frame >= m_temporalSets.size() || frame >= m_momentsSets.size() || frame >= m_normalCopySets.size()
				|| !m_temporalSets[frame]->writeUniformBufferObject(FrameBinding, buffer) || !m_momentsSets[frame]->writeUniformBufferObject(FrameBinding, buffer)
				|| !m_normalCopySets[frame]->writeUniformBufferObject(1, buffer)
				|| (!m_antiLagSets.empty() && (frame >= m_antiLagSets.size() || !m_antiLagSets[frame]->writeUniformBufferObject(FrameBinding, buffer))) )
			{
				return false;
			}
		}

		if ( m_configuration.atrousIterations == 0 )
		{
			return true;
		}

		const auto atrousSetLayout = this->getInputLayout(4, 0);

		if ( atrousSetLayout == nullptr )
		{
			return false;
		}

		// A chain can read three different inputs: the history, à-trous target 0 and à-trous
		// target 1. Each gets its own set, because rewriting a set between two draws of the same
		// command buffer would disturb the draw already recorded. Family 0 is bound each frame,
		// since the history slot it reads alternates.
		for ( size_t index = 0; index < m_atrousSets.size(); ++index )
		{
			m_atrousSets[index] = this->createPerFrameDescriptorSets(atrousSetLayout, TracerTag, prefix + "_GIAtrous_DescSet" + std::to_string(index));

			if ( m_atrousSets[index].empty() )
			{
				return false;
			}
		}

		/* Sets 1 and 2 read the two à-trous targets, which never change while they exist. */
		return std::ranges::all_of(m_atrousSets[1], [this] (const auto & set) { return set->writeCombinedImageSampler(0, m_atrous[0]); })
			&& std::ranges::all_of(m_atrousSets[2], [this] (const auto & set) { return set->writeCombinedImageSampler(0, m_atrous[1]); });
	}

	void
	GIDenoiser::destroy () noexcept
	{
		// Descriptor sets go first, ahead of the targets and buffers they refer to, then pipelines
		// ahead of their layouts.
		for ( auto & sets : m_atrousSets )
		{
			sets.clear();
		}

		m_antiLagSets.clear();
		m_normalCopySets.clear();
		m_momentsSets.clear();
		m_temporalSets.clear();
		m_antiLagPooledPipeline.reset();
		m_antiLagPipeline.reset();
		m_atrousPipeline.reset();
		m_normalCopyPipeline.reset();
		m_momentsPipeline.reset();
		m_temporalPipeline.reset();
		m_antiLagLayout.reset();
		m_atrousLayout.reset();
		m_normalCopyLayout.reset();
		m_momentsLayout.reset();
		m_temporalLayout.reset();

		// The five members have the same array type, so a list of pointers to them lets one loop
		// release all ten targets, including pairs that were not created.
		for ( auto * targets : {&m_antiLag, &m_atrous, &m_moments, &m_normalHistory, &m_history} )
		{
			for ( auto & target : *targets )
			{
				target.destroy();
			}
		}

		m_frameBuffers.clear();
		// m_previousPreExposure is left as it is: updateFrameData() ignores it while the history
		// is invalid, and the resolve that makes the history valid again also overwrites it.
		m_historyValid = false;
		m_historyIndex = 0;
		m_noiseFrameCounter = 0;
	}

	bool
	GIDenoiser::runsAntiLag () const noexcept
	{
		// The configuration can change after create(), so the pipelines are tested as well:
		// turning anti-lag on without a new create() leaves them null and the answer false.
		return m_denoising && this->wantsAntiLag() && m_antiLagPipeline != nullptr && m_antiLagPooledPipeline != nullptr;
	}

	const Vulkan::UniformBufferObject *
	GIDenoiser::frameUniformBuffer (uint32_t frameIndex) const noexcept
	{
		// The buffer stays owned by m_frameBuffers, so the pointer must not be kept across
		// destroy() or another create().
		return frameIndex < m_frameBuffers.size() ? m_frameBuffers[frameIndex].get() : nullptr;
	}

	bool
	GIDenoiser::updateFrameData (uint32_t frameIndex, const FrameInputs & inputs)
	{
		// Value-initialised, so without a main render target the matrices and camera vectors go up
		// as zeros while the parameters below are still filled in.
		FrameData data{};

		if ( const auto target = this->renderer().mainRenderTarget(); target != nullptr )
		{
			const auto & viewMatrices = target->viewMatrices();
			// One slot serves every current-frame matrix and the position, so they all describe
			// the same camera state. The previous-frame accessors take no slot.
			const auto slot = inputs.renderStateIndex;
			const auto & projection = viewMatrices.projectionMatrix(slot);
			const auto inverseView = viewMatrices.viewMatrix(slot, false, 0).inverse();
			const auto previousInverseView = viewMatrices.previousViewMatrix().inverse();
			const auto & position = viewMatrices.position(slot);

			data.invRelativeViewProj = floatsOf((projection * viewMatrices.viewMatrix(slot, true, 0)).inverse());
			data.prevViewProj = floatsOf(viewMatrices.previousProjectionMatrix() * viewMatrices.previousViewMatrix());
			// The camera position is spread over the w components of the three columns, x in the
			// first, y in the second and z in the third, which saves a separate vector in the
			// block.
			data.invViewCol0 = columnOf(inverseView, 0, position[0]);
			data.invViewCol1 = columnOf(inverseView, 1, position[1]);
			data.invViewCol2 = columnOf(inverseView, 2, position[2]);
			// In a column-major matrix elements 12 to 14 are the translation, which for an
			// inverted view matrix is the camera's world position. The 1 in w is a placeholder,
			// replaced by the history rescale further down.
			data.prevCamPos = {previousInverseView[12], previousInverseView[13], previousInverseView[14], 1.0F};
		}

		// Kept as a member because recordResolve() pushes it to the à-trous passes and then stores
		// it as the exposure of the history it has just written.
		m_currentPreExposure = sanitisedPreExposure(inputs.preExposure);

		const bool temporal = this->hasTemporalChain();
		// These defaults apply when there is nothing to reuse: an alpha of 1 takes the new
		// radiance alone, and a rescale of 1 changes nothing.
		float rescale = 1.0F;
		float alpha = 1.0F;

		if ( temporal && m_historyValid )
		{
			// The history was stored under the exposure of its own frame, so it is scaled into the
			// current one. Going from 0.5 to 1.0 gives a rescale of 2, which doubles the stored
			// radiance to match the new input.
			rescale = m_previousPreExposure > 0.0F ? m_currentPreExposure / m_previousPreExposure : 1.0F;
			alpha = m_configuration.temporalAlpha;
		}

		// The bits travel as a float in temporalParams. All five add up to 31, which a float holds
		// exactly. The default configuration with a running temporal chain and anti-lag gives 2 +
		// 4 + 16 = 22.
		uint32_t flags = 0;
		flags |= m_configuration.varianceClip ? VarianceClipFlag : 0U;
		flags |= m_configuration.animatedNoise && temporal ? AnimatedNoiseFlag : 0U;
		flags |= m_configuration.accumulationCounter ? AccumulationCounterFlag : 0U;
		flags |= m_configuration.reflectionMode ? ReflectionModeFlag : 0U;
		flags |= temporal && this->runsAntiLag() ? AntiLagFlag : 0U;

		data.prevCamPos[3] = rescale;
		data.traceParams = {inputs.maxTraceDistance, inputs.bias, inputs.sampleCount, static_cast< float >(m_noiseFrameCounter)};
		data.temporalParams = {alpha, m_configuration.depthTolerance, m_configuration.normalThreshold, static_cast< float >(flags)};
		data.bounceParams = {inputs.multiBounceStrength, inputs.preExposure, m_configuration.varianceClipGamma, static_cast< float >(m_configuration.maxAccumulation)};
		data.skyParams = {inputs.sky[0], inputs.sky[1], inputs.sky[2], static_cast< float >(inputs.skyInteger)};
		data.skyStarMask = inputs.skyStarMask;
		data.antiLagParams = {static_cast< float >(m_configuration.antiLagFastFrames), m_configuration.antiLagSigma, m_configuration.antiLagTemporalSigmaWeight,
			m_configuration.antiLagResetRatio};
		data.iblParams = {3 * frameIndex, 0, 0, 0};

		m_lastFrameData = data;
		// Advances after the block was filled, so this frame used the old value, and does so even
		// if the upload fails. The wrap goes from 4095 back to 0 and keeps the counter exact as a
		// float.
		m_noiseFrameCounter = (m_noiseFrameCounter + 1) % NoiseFramePeriod;

		const auto * buffer = this->frameUniformBuffer(frameIndex);

		if ( buffer == nullptr || !updateUniformBufferData(*buffer, &data, sizeof(data)) )
		{
			TraceError{TracerTag} << "Failed to update the GI denoiser frame UBO !";

			return false;
		}

		return true;
	}

	bool
	GIDenoiser::bindContextTextures (const Vulkan::DescriptorSet & set, const FrameContext & context)
	{
		// The pointers are dereferenced unchecked; recordResolve() tests all three before it gets
		// here.
		return set.writeCombinedImageSampler(DepthBinding, *context.depth) && set.writeCombinedImageSampler(NormalsBinding, *context.normals)
			&& set.writeCombinedImageSampler(VelocityBinding, *context.velocity);
	}

	const Vulkan::TextureInterface &
	GIDenoiser::recordResolve (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & raw, const FrameContext & context,
		const Vulkan::TextureInterface * hitData)
	{
		// This index selects sets that were tied to the frame buffer of the same index, so the
		// owner must have passed the same slot to updateFrameData() for this frame.
		const auto frame = this->renderer().currentFrameIndex();

		// The early returns come before any pass is recorded and leave the history slot, its
		// validity and its exposure untouched, so a skipped frame does not pass for a resolved
		// one.
		if ( !this->hasTemporalChain() || m_momentsPipeline == nullptr || m_normalCopyPipeline == nullptr || frame >= m_temporalSets.size() || frame >= m_momentsSets.size()
			|| frame >= m_normalCopySets.size() )
		{
			return raw;
		}

		/* The passes read all three: without one a binding would keep a texture of another frame, perhaps released. */
		if ( context.depth == nullptr || context.normals == nullptr || context.velocity == nullptr )
		{
			return raw;
		}

		const uint32_t current = m_historyIndex;
		// The two slots swap roles each resolve: with current 0 the passes read slot 1 and write
		// slot 0, and the next resolve does the reverse.
		const uint32_t previous = 1 - current;
		const bool antiLag = this->runsAntiLag() && frame < m_antiLagSets.size();
		// Every binding of the set needs a texture, so the raw radiance fills in where there is no
		// hit data or no anti-lag result. The flags in the frame block tell the shaders which
		// features are on.
		const auto & hits = hitData != nullptr ? *hitData : raw;
		const auto & antiLagInput = antiLag ? static_cast< const Vulkan::TextureInterface & >(m_antiLag[current]) : raw;
		const auto & temporalSet = *m_temporalSets[frame];
		const auto & momentsSet = *m_momentsSets[frame];
		const auto & normalCopySet = *m_normalCopySets[frame];

		// All textures are written before the first pass is recorded, since a set must not change
		// once a command buffer uses it. The moments set has the previous moments at both its
		// history and moments bindings, so both passes keep the same layout.
		const bool bound = temporalSet.writeCombinedImageSampler(RawBinding, raw) && temporalSet.writeCombinedImageSampler(HistoryBinding, m_history[previous])
			&& temporalSet.writeCombinedImageSampler(NormalHistoryBinding, m_normalHistory[previous]) && temporalSet.writeCombinedImageSampler(MomentsHistoryBinding, m_moments[previous])
			&& momentsSet.writeCombinedImageSampler(RawBinding, raw) && momentsSet.writeCombinedImageSampler(HistoryBinding, m_moments[previous])
			&& momentsSet.writeCombinedImageSampler(NormalHistoryBinding, m_normalHistory[previous]) && momentsSet.writeCombinedImageSampler(MomentsHistoryBinding, m_moments[previous])
			&& temporalSet.writeCombinedImageSampler(HitDataBinding, hits) && momentsSet.writeCombinedImageSampler(HitDataBinding, hits)
			&& temporalSet.writeCombinedImageSampler(AntiLagBinding, antiLagInput) && momentsSet.writeCombinedImageSampler(AntiLagBinding, antiLagInput)
			&& bindContextTextures(temporalSet, context) && bindContextTextures(momentsSet, context)
			&& normalCopySet.writeCombinedImageSampler(0, *context.normals);

		if ( !bound )
		{
			return raw;
		}

		auto * profiler = this->renderer().gpuProfiler();

		if ( antiLag )
		{
			const auto & antiLagSet = *m_antiLagSets[frame];

			// Raw radiance also fills the anti-lag binding here, because the real anti-lag target
			// of this slot is what the pass renders into and sampling it would form a feedback
			// loop.
			if ( antiLagSet.writeCombinedImageSampler(RawBinding, raw) && antiLagSet.writeCombinedImageSampler(HistoryBinding, m_antiLag[previous])
				&& antiLagSet.writeCombinedImageSampler(NormalHistoryBinding, m_normalHistory[previous]) && antiLagSet.writeCombinedImageSampler(MomentsHistoryBinding, m_moments[previous])
				&& antiLagSet.writeCombinedImageSampler(HitDataBinding, raw) && antiLagSet.writeCombinedImageSampler(AntiLagBinding, raw) && bindContextTextures(antiLagSet, context) )
			{
				/* Pooled when the frame asks for it, per pixel otherwise. */
				const Vulkan::GPUProfilerScope scope{profiler, commandBuffer, TracerTag, "antiLag"};

				recordFullscreenPass(commandBuffer, m_antiLag[current], context.pooledAntiLag ? *m_antiLagPooledPipeline : *m_antiLagPipeline, *m_antiLagLayout, antiLagSet, nullptr, 0);
			}
		}

		{
			// Recorded after the anti-lag pass, whose output for this slot it samples. The braces
			// end the profiler scope with the pass, so each one is timed separately.
			const Vulkan::GPUProfilerScope scope{profiler, commandBuffer, TracerTag, "temporal"};

			recordFullscreenPass(commandBuffer, m_history[current], *m_temporalPipeline, *m_temporalLayout, temporalSet, nullptr, 0);
		}

		{
			const Vulkan::GPUProfilerScope scope{profiler, commandBuffer, TracerTag, "moments"};

			recordFullscreenPass(commandBuffer, m_moments[current], *m_momentsPipeline, *m_momentsLayout, momentsSet, nullptr, 0);
		}

		{
			const Vulkan::GPUProfilerScope scope{profiler, commandBuffer, TracerTag, "normalHistory"};

			// Stores this frame's normals in the current slot, which the next resolve reads as the
			// previous one. The passes above sample the other slot, so they still see the normals
			// that belong to their history.
			recordFullscreenPass(commandBuffer, m_normalHistory[current], *m_normalCopyPipeline, *m_normalCopyLayout, normalCopySet, nullptr, 0);
		}

		const Vulkan::TextureInterface * resolved = &m_history[current];

		// The pipeline and set sizes are tested along with the count, so raising the iterations
		// after create() without making the resources leaves the temporal result as the answer.
		if ( m_configuration.atrousIterations != 0 && m_atrousPipeline != nullptr && frame < m_atrousSets[0].size() && frame < m_atrousSets[1].size() && frame < m_atrousSets[2].size() )
		{
			const std::array< const Vulkan::DescriptorSet *, 3 > sets{m_atrousSets[0][frame].get(), m_atrousSets[1][frame].get(), m_atrousSets[2][frame].get()};
			// Family 0 takes the history slot just written. The other two families had their input
			// bound at creation and need just the moments, depth and normals below.
			bool ready = sets[0]->writeCombinedImageSampler(0, m_history[current]);

			for ( const auto * set : sets )
			{
				ready = ready && set->writeCombinedImageSampler(1, m_moments[current]) && set->writeCombinedImageSampler(2, *context.depth)
					&& set->writeCombinedImageSampler(3, *context.normals);
			}

			if ( ready )
			{
				const Vulkan::GPUProfilerScope scope{profiler, commandBuffer, TracerTag, "atrous"};

				// With four iterations the step sizes are 1, 2, 4 and 8, and the path is history
				// to target 0, 0 to 1, 1 to 0, then 0 to 1, so target 1 is returned. The filtered
				// image is not written back to the history, so the blur does not build up from
				// frame to frame.
				for ( uint32_t iteration = 1; iteration <= m_configuration.atrousIterations; ++iteration )
				{
					const AtrousPushConstants push{
						.stepSize = static_cast< float >(1U << (iteration - 1)),
						.depthSigma = m_configuration.depthSigma,
						.normalSigma = m_configuration.normalSigma,
						.luminanceSigma = m_configuration.luminanceSigma,
						.firstIteration = iteration == 1 ? 1.0F : 0.0F,
						.preExposure = m_currentPreExposure
					};
					/* The first reads the history; then target 0 and target 1 alternate. */
					const auto & set = iteration == 1 ? *sets[0] : (iteration % 2 == 0 ? *sets[1] : *sets[2]);
					// Odd iterations write target 0 and even ones target 1, the opposite of what
					// the chosen set reads, so no iteration samples its own output.
					const auto & target = iteration % 2 == 1 ? m_atrous[0] : m_atrous[1];

					recordFullscreenPass(commandBuffer, target, *m_atrousPipeline, *m_atrousLayout, set, &push, sizeof(push));
					resolved = &target;
				}
			}
		}

		// These three change together once the passes are recorded, so the next updateFrameData()
		// sees a valid history along with the exposure it was written under.
		m_historyIndex = previous;
		m_historyValid = true;
		m_previousPreExposure = m_currentPreExposure;

		// The reference points to a target owned by the denoiser, or to one a later resolve will
		// overwrite in turn, so it is meant for use within this frame.
		return *resolved;
	}

	IndirectPostProcessEffect::CombineContribution
	GIDenoiser::debugCombineContribution (const char * name, uint32_t mode) const
	{
		CombineContribution contribution;
		contribution.name = name;
		/* The last resolve wrote the slot before the current one. */
		contribution.textures[0] = {"Moments", &m_moments[1 - m_historyIndex]};
		contribution.textureCount = 1;
		// The mode travels in x and the pre-exposure in y, where the code below reads them back.
		contribution.dynamics[0] = {static_cast< float >(mode), m_currentPreExposure, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;

		// A null name becomes an empty prefix, because building a std::string from null is
		// undefined. The identifiers in the code must agree with the texture name and dynamics
		// index set above.
		const std::string prefix{name != nullptr ? name : ""};
		const auto dynamics = "ovDyn." + prefix + "Dynamics0";

		// Modes 0 and 1 fall below 1.5 and show the variance, scaled up and capped at 1e4; higher
		// modes show the accumulation age. An age of 32 gives 32 / 64 × 100 = 50, while an age
		// under 4 jumps to 1e4 so that recently reset pixels stand out. The final product applies
		// the pre-exposure to either view.
		contribution.code =
			"\tvec4 moments = texture(" + prefix + "Moments, vUV);\n"
			"\tfloat variance = max(moments.g * moments.g - moments.r * moments.r, 0.0);\n"
			"\tif ( " + dynamics + ".x < 1.5 )\n"
			"\t{\n"
			"\t\tov_Color.rgb = vec3(min(variance * 1e6, 1e4));\n"
			"\t}\n"
			"\telse\n"
			"\t{\n"
			"\t\tov_Color.rgb = vec3(moments.b < 4.0 ? 1e4 : moments.b / 64.0 * 100.0);\n"
			"\t}\n"
			"\tov_Color.rgb *= " + dynamics + ".y;\n";

		return contribution;
	}
}
