/*
 * Runs the temporal resolve over two history targets that swap roles each frame: one is read while
 * the other is written and returned. create() builds the targets, two pipeline variants and one
 * descriptor set per frame slot; execute() binds the frame's images, derives the push constants
 * and records the pass. The write index, the validity flag and the last pre-exposure carry over
 * between frames, and they advance only once a pass has been recorded. Until then the blend weight
 * is 1, which keeps the shader from reading an empty history.
 */
#include "TAA.hpp"
#include "TAA.Shaders.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Graphics/Renderer.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	using namespace TAAShaders;

	namespace
	{
		constexpr auto ResolveShaderName{"TAAResolveFS"};
		constexpr auto LargeChangeShaderName{"TAAResolveLargeChangeFS"};
		// Follows the five samplers at bindings 0 to 4. The generated source and the descriptor
		// write both use it, and the layout asks for five samplers and one uniform buffer to
		// match.
		constexpr uint32_t ViewReconstructionBinding{5};

		/** @brief A finite pre-exposure above 0, else 1. */
		[[nodiscard]]
		float
		usablePreExposure (float preExposure) noexcept
		{
			// The result is later used as a divisor, so zero, negative, NaN and infinite values
			// must not get through.
			return std::isfinite(preExposure) && preExposure > 0.0F ? preExposure : 1.0F;
		}
	}

	TAA::~TAA ()
	{
		this->destroy();
	}

	std::string
	TAA::resolveSource (bool largeChange)
	{
		std::string source{"#version 450\n"};

		// GLSL wants #version ahead of everything else, and the define has to come before the
		// resolve code whose #ifdef tests it.
		if ( largeChange )
		{
			source += "#define OVL_TAA_LARGE_CHANGE 1\n";
		}

		source += Declarations;
		source += ViewReconstructionGLSL::sourceGLSL(0, ViewReconstructionBinding);
		source += ResolveCode;

		return source;
	}

	bool
	TAA::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();
		auto & settings = renderer.primaryServices().settings();

		m_alpha = settings.getOrSetDefaultInRange(AlphaKey, DefaultGraphicsPPTemporalAAAlpha, MinGraphicsPPTemporalAAAlpha, MaxGraphicsPPTemporalAAAlpha);
		m_varianceGamma = settings.getOrSetDefaultInRange(VarianceGammaKey, DefaultGraphicsPPTemporalAAVarianceGamma, MinGraphicsPPTemporalAAVarianceGamma, MaxGraphicsPPTemporalAAVarianceGamma);
		m_largeChangeThreshold = settings.getOrSetDefaultInRange(LargeChangeThresholdKey, DefaultGraphicsPPTemporalAALargeChangeThreshold, MinGraphicsPPTemporalAALargeChangeThreshold, MaxGraphicsPPTemporalAALargeChangeThreshold);
		m_lumaWeighting = settings.getOrSetDefault< bool >(LumaWeightingKey, DefaultGraphicsPPTemporalAALumaWeighting);
		m_debugNonFinite = settings.getOrSetDefault< bool >(DebugNonFiniteKey, DefaultGraphicsPPDebugNonFinite);
		// Caps the view number, so 7 becomes 3.
		m_debugView = std::min(settings.getOrSetDefault< uint32_t >(DebugViewKey, DefaultGraphicsPPTemporalAADebugView), LastDebugView);
		// New targets hold no resolved frame yet, so the first execute() must output the current
		// colour alone.
		m_historyValid = false;
		m_writeIndex = 0;

		/* The histories leave the effect as the chain colour: they can be copied out, for captures and checks. */
		for ( uint32_t index = 0; index < m_historyTargets.size(); ++index )
		{
			if ( !m_historyTargets[index].create(renderer, width, height, TargetFormat, "TAA_History" + std::to_string(index), VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				TraceError{TracerTag} << "Failed to create TAA history target #" << index << " !";

				return false;
			}
		}

		// Made only when a view is chosen; execute() checks for it before drawing.
		if ( m_debugView != 0 && !m_debugViewTarget.create(renderer, width, height, TargetFormat, "TAA_DebugView", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create the TAA debug view target !";

			return false;
		}

		const auto inputLayout = this->getInputLayout(5, 1);

		if ( inputLayout == nullptr )
		{
			TraceError{TracerTag} << "Failed to create descriptor set layout !";

			return false;
		}

		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({inputLayout}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PushConstants)}});

		if ( m_pipelineLayout == nullptr )
		{
			TraceError{TracerTag} << "Failed to create pipeline layout !";

			return false;
		}

		// Both pipelines are built against the first history but also draw into the second and
		// into the debug view, so the three targets have to keep the same format.
		m_resolvePipeline = this->createFullscreenPipeline(TracerTag, "TAAResolve", {ResolveShaderName, resolveSource(false)}, m_pipelineLayout, m_historyTargets[0]);
		m_largeChangePipeline = this->createFullscreenPipeline(TracerTag, "TAAResolveLargeChange", {LargeChangeShaderName, resolveSource(true)}, m_pipelineLayout, m_historyTargets[0]);

		if ( m_resolvePipeline == nullptr || m_largeChangePipeline == nullptr )
		{
			TraceError{TracerTag} << "Failed to create TAA pipeline !";

			return false;
		}

		// execute() rewrites its set every time, and a set must not be updated while the GPU may
		// still be reading it for an earlier frame, hence one per frame slot.
		m_descriptorSets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, "TAADescSet");

		if ( m_descriptorSets.empty() )
		{
			TraceError{TracerTag} << "Failed to create per-frame descriptor sets !";

			return false;
		}

		return true;
	}

	void
	TAA::destroy () noexcept
	{
		m_descriptorSets.clear();
		m_resolvePipeline.reset();
		m_largeChangePipeline.reset();
		m_pipelineLayout.reset();

		for ( auto & target : m_historyTargets )
		{
			target.destroy();
		}

		m_debugViewTarget.destroy();
		m_historyValid = false;
		m_writeIndex = 0;
	}

	// Must run before execute() updates the history fields, because it needs the pre-exposure the
	// history was written with.
	TAA::PushConstants
	TAA::pushConstants (uint32_t width, uint32_t height, const FrameContext & context) const noexcept
	{
		const float preExposure = usablePreExposure(context.preExposure);
		const bool historyUsable = m_historyValid && context.velocity != nullptr && context.depth != nullptr;

		PushConstants values;
		values.texelSizeX = 1.0F / static_cast< float >(width);
		values.texelSizeY = 1.0F / static_cast< float >(height);
		values.alpha = historyUsable ? m_alpha : 1.0F;
		values.varianceGamma = m_varianceGamma;
		values.lumaWeighting = m_lumaWeighting ? 1.0F : 0.0F;
		// The jitter is given in clip units, 2 across the image, and UV is 1 across: 0.001 becomes
		// 0.0005.
		values.jitterUVX = context.projectionJitter[0] * 0.5F;
		values.jitterUVY = context.projectionJitter[1] * 0.5F;
		values.debugNonFinite = m_debugNonFinite ? 1.0F : 0.0F;
		values.displayExposure = context.exposure;
		values.debugView = 0.0F;
		values.reactiveEnabled = context.reactive != nullptr ? 1.0F : 0.0F;
		// A history written at pre-exposure 2 and read at 1 is scaled by 0.5.
		values.historyRescale = historyUsable && m_previousPreExposure > 0.0F ? preExposure / m_previousPreExposure : 1.0F;
		values.largeChangeThreshold = m_largeChangeThreshold;

		return values;
	}

	const Vulkan::TextureInterface &
	TAA::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();

		// A create() that failed before its sets were made leaves the vector empty, so the frame
		// index test catches that case too.
		if ( context.viewReconstruction == nullptr || m_resolvePipeline == nullptr || m_largeChangePipeline == nullptr || frame >= m_descriptorSets.size() )
		{
			return input;
		}

		const auto writeIndex = m_writeIndex;
		const auto readIndex = 1 - writeIndex;
		const auto & set = *m_descriptorSets[frame];

		/* Without depth or velocity (the chain skips the effect then) the bindings keep the frame's colour: the pass
		 * writes the current colour alone. */
		const auto & depth = context.depth != nullptr ? *context.depth : input;
		const auto & velocity = context.velocity != nullptr ? *context.velocity : input;
		const auto & reactive = context.reactive != nullptr ? *context.reactive : input;

		// The writes stop at the first failure, before anything is recorded, so the indices and
		// the history stay as they were.
		if ( !set.writeCombinedImageSampler(0, input) || !set.writeCombinedImageSampler(1, depth) || !set.writeCombinedImageSampler(2, velocity)
			|| !set.writeCombinedImageSampler(3, m_historyTargets[readIndex]) || !set.writeCombinedImageSampler(4, reactive)
			|| !set.writeUniformBufferObject(ViewReconstructionBinding, *context.viewReconstruction) )
		{
			return input;
		}

		const auto & target = m_historyTargets[writeIndex];
		const auto & pipeline = this->usesLargeChangePipeline(context) ? *m_largeChangePipeline : *m_resolvePipeline;
		auto push = this->pushConstants(target.width(), target.height(), context);

		recordFullscreenPass(commandBuffer, target, pipeline, *m_pipelineLayout, set, &push, sizeof(push));

		// The target just written becomes the one read next: write index 0 turns into 1, then back
		// to 0.
		m_writeIndex = readIndex;
		m_historyValid = true;
		m_previousPreExposure = usablePreExposure(context.preExposure);

		if ( m_debugView == 0 || !m_debugViewTarget.isCreated() )
		{
			return target;
		}

		// The history pass ran with debugView at 0, so accumulation goes on undisturbed. This
		// second pass reuses the same set, which still points at the previous history, and shows
		// the decisions just made.
		push.debugView = static_cast< float >(m_debugView);
		recordFullscreenPass(commandBuffer, m_debugViewTarget, pipeline, *m_pipelineLayout, set, &push, sizeof(push));

		return m_debugViewTarget;
	}
}
