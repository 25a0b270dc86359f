/* The offscreen passes of the frame: the shadow maps and the render-to-texture targets of the scene, each recorded into
 * a command buffer of its own and submitted on the graphics queue before the frame's own submission, which waits on
 * their semaphores through the frame scope. */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <array>
#include <string>
#include <vector>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* A texture target whose first subpass writes this many colours (the scene target's layout) clears each. */
		constexpr uint32_t GBufferColorCount{4};

		Renderer::OffscreenTargetFlags
		readFlags (const RenderTarget::Abstract & target) noexcept
		{
			return {target.isReadyForRendering(), target.isRefreshRequested(), target.isRenderedEveryFrame(), target.yieldsToReflectionProvider(), target.isRenderedOnce()};
		}

		void
		applyOutcome (RenderTarget::Abstract & target, const Renderer::OffscreenOutcome & outcome) noexcept
		{
			if ( outcome.markRendered )
			{
				target.markRendered();
			}

			if ( outcome.clearRefreshRequest )
			{
				target.clearRefreshRequest();
			}
		}

		/* The colour attachments of the first subpass of the framebuffer's render pass; 0 when it cannot be told. */
		uint32_t
		firstSubpassColorCount (const Vulkan::Framebuffer & framebuffer) noexcept
		{
			const auto & renderPass = framebuffer.renderPass();

			if ( renderPass == nullptr )
			{
				return 0;
			}

			const auto subpasses = renderPass->getSubPassDescriptions();

			return subpasses.empty() ? 0 : subpasses[0].colorAttachmentCount;
		}
	}

	Renderer::OffscreenPassPlan
	Renderer::planOffscreenPasses (bool hasScene, bool shadowMappingEnabled, bool renderToTexturesEnabled) noexcept
	{
		OffscreenPassPlan plan;

		if ( !hasScene )
		{
			return plan;
		}

		/* The shadow maps go first: a texture target that sees a lit scene samples them. */
		if ( shadowMappingEnabled )
		{
			plan.emplace_back(OffscreenPass::ShadowMaps);
		}

		if ( renderToTexturesEnabled )
		{
			plan.emplace_back(OffscreenPass::RenderToTextures);
		}

		return plan;
	}

	bool
	Renderer::isOffscreenTargetDue (const OffscreenTargetFlags & flags, bool reflectionProviderEnabled) noexcept
	{
		if ( !flags.readyForRendering || (!flags.refreshRequested && !flags.renderedEveryFrame) )
		{
			return false;
		}

		return !(flags.yieldsToReflectionProvider && flags.renderedOnce && reflectionProviderEnabled);
	}

	Renderer::OffscreenOutcome
	Renderer::planOffscreenOutcome (bool submitted, bool renderedEveryFrame, bool everyPassRecorded) noexcept
	{
		if ( !submitted || !everyPassRecorded )
		{
			return {};
		}

		return {true, !renderedEveryFrame};
	}

	bool
	Renderer::submitOffscreenTarget (const RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer, std::span< const VkSemaphore > waits) const
	{
		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to finish the command buffer for render target '" << target.id() << "' !";

			return false;
		}

		const std::vector< VkPipelineStageFlags > stages(waits.size(), VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		const auto frontier = m_device->uploadFrontier();
		std::array< VkSemaphore, 1 > signals{VK_NULL_HANDLE};

		Vulkan::SynchInfo synchInfo{};
		synchInfo.waitSemaphores = waits;
		synchInfo.waitStages = stages;
		synchInfo.completionPoints = std::span< const Vulkan::SubmissionPoint >{frontier.data(), frontier.size()};

		if ( target.semaphore() != nullptr )
		{
			signals[0] = target.semaphore()->handle();
			synchInfo.signalSemaphores = signals;
		}

		if ( m_graphicsQueue == nullptr || !m_graphicsQueue->submit(commandBuffer.handle(), synchInfo) )
		{
			TraceError{TracerTag} << "Unable to submit command buffer for render target '" << target.id() << "' !";

			return false;
		}

		return true;
	}

	void
	Renderer::renderShadowMaps (RendererFrameScope & scope, Scenes::Scene & scene)
	{
		/* A snapshot taken under the set's lock: the targets stay alive through it while they render without the lock. */
		for ( const auto & target : scene.shadowMapTargets() )
		{
			if ( !isOffscreenTargetDue(readFlags(*target), false) )
			{
				continue;
			}

			const auto commandBuffer = scope.getCommandBuffer(target.get());

			if ( commandBuffer == nullptr || !commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
			{
				TraceError{TracerTag} << "Unable to begin with render target '" << target->id() << "' command buffer!";

				continue;
			}

			m_device->setCheckpoint(commandBuffer->handle(), "shadow-map");

			const bool profiled = m_gpuProfiler != nullptr && m_gpuProfiler->beginSubmissionScope(*commandBuffer, "ShadowMap", target->id().c_str());

			VkClearValue clearDepth{};
			clearDepth.depthStencil = {1.0F, 0};
			const std::array< VkClearValue, 1 > clearValues{clearDepth};

			bool everyPassRecorded = true;

			for ( uint32_t pass = 0; pass < target->layerPassCount(); ++pass )
			{
				const auto * framebuffer = target->layerFramebuffer(pass);

				if ( framebuffer == nullptr )
				{
					TraceError{TracerTag} << "The shadow map '" << target->id() << "' has no framebuffer for its pass #" << pass << " !";

					everyPassRecorded = false;

					continue;
				}

				commandBuffer->beginRenderPass(*framebuffer, target->renderArea(), clearValues);
				scene.castShadows(target, *commandBuffer, pass);
				commandBuffer->endRenderPass();
			}

			if ( profiled )
			{
				m_gpuProfiler->endScope(*commandBuffer);
			}

			/* A map that lost a pass is still submitted with the others; it keeps its request for the missing one. */
			const bool submitted = this->submitOffscreenTarget(*target, *commandBuffer, {});

			if ( submitted )
			{
				scope.declareSemaphore(target->semaphore(), true);
			}

			applyOutcome(*target, planOffscreenOutcome(submitted, target->isRenderedEveryFrame(), everyPassRecorded));
		}
	}

	void
	Renderer::renderRenderToTextures (RendererFrameScope & scope, Scenes::Scene & scene)
	{
		/* No post-process stack in this build, so no reflection provider stands in for a fallback target. */
		constexpr bool reflectionProviderEnabled{false};

		bool primaryWaitsConsumed = false;

		for ( const auto & target : scene.textureTargets() )
		{
			if ( !isOffscreenTargetDue(readFlags(*target), reflectionProviderEnabled) )
			{
				continue;
			}

			const auto * framebuffer = target->framebuffer();
			const auto commandBuffer = framebuffer != nullptr ? scope.getCommandBuffer(target.get()) : nullptr;

			if ( commandBuffer == nullptr || !commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
			{
				TraceError{TracerTag} << "Unable to begin with render target '" << target->id() << "' command buffer!";

				continue;
			}

			m_device->setCheckpoint(commandBuffer->handle(), "render-to-texture");

			const bool profiled = m_gpuProfiler != nullptr && m_gpuProfiler->beginSubmissionScope(*commandBuffer, "RenderToTexture", target->id().c_str());

			/* The swap chain's clear values, the colour replaced by the target's own when it has one; a G-buffer layout
			 * clears each of its colours. */
			const auto color = target->useClearColor() ? target->clearColor() : Base::PixelFactory::Color< float >{0.0F, 0.0F, 0.0F, 1.0F};
			VkClearValue clearColor{};
			clearColor.color = {{color.red(), color.green(), color.blue(), color.alpha()}};
			VkClearValue clearDepth{};
			clearDepth.depthStencil = {1.0F, 0};

			const std::array< VkClearValue, 2 > simpleClear{clearColor, clearDepth};
			const std::array< VkClearValue, GBufferColorCount + 1 > gBufferClear{clearColor, clearColor, clearColor, clearColor, clearDepth};

			const std::span< const VkClearValue > clearValues = firstSubpassColorCount(*framebuffer) == GBufferColorCount ? std::span< const VkClearValue >{gBufferClear} : std::span< const VkClearValue >{simpleClear};

			/* One pass, or one per face of a cube drawn face by face: the lists are filled once and drawn in each. */
			bool ready = false;

			for ( uint32_t pass = 0; pass < target->layerPassCount(); ++pass )
			{
				const auto * passFramebuffer = target->layerFramebuffer(pass);

				if ( passFramebuffer == nullptr )
				{
					continue;
				}

				commandBuffer->beginRenderPass(*passFramebuffer, target->renderArea(), clearValues);

				if ( pass == 0 )
				{
					ready = scene.prepareRender(target);
					target->setScenePrepared(ready);

					if ( ready )
					{
						m_bindlessTextureManager->syncTextureSet(scope.frameIndex(), scene.bindlessTextureSet(), scene.lifetimeMS());
					}
				}

				if ( ready )
				{
					scene.renderOpaque(target, *commandBuffer, {}, {}, pass);
					scene.renderTranslucent(target, *commandBuffer, {}, pass);
					scene.renderTranslucentGB(target, *commandBuffer, {}, pass);
				}

				commandBuffer->endRenderPass();
			}

			/* An imposter bake copies its cells into the atlas and moves to its next job here. */
			target->recordPostRenderCompute(*commandBuffer);

			if ( profiled )
			{
				m_gpuProfiler->endScope(*commandBuffer);
			}

			/* The first submission waits on the shadow maps: the later ones are ordered after it on the same queue. */
			std::span< const VkSemaphore > waits;

			if ( !primaryWaitsConsumed )
			{
				waits = scope.primarySemaphores();
			}

			const bool submitted = this->submitOffscreenTarget(*target, *commandBuffer, waits);

			if ( submitted )
			{
				if ( !primaryWaitsConsumed && !scope.primarySemaphores().empty() )
				{
					scope.clearPrimarySemaphores();
				}

				primaryWaitsConsumed = true;

				scope.declareSemaphore(target->semaphore(), false);
			}

			applyOutcome(*target, planOffscreenOutcome(submitted, target->isRenderedEveryFrame(), true));
		}
	}
}
