/* The post-processed frame: the decision each frame whether the scene is post-processed, the scene render target kept
 * only while it is, and the internal path that draws the scene into that target, runs the chain and composites into
 * the swap-chain image. */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <array>
#include <memory>
#include <vector>

#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/NearestLights.hpp"
#include "Graphics/PathDebugOverlay.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Editor/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/**
		 * @brief Whether a frame that nothing post-processes takes the internal path all the same: the scene's point and
		 * spot lights that the deferred resolve shades are more than the forward passes take, the resolve is switched on
		 * and the chain can composite the scene target (its empty run copies the frame through).
		 */
		[[nodiscard]]
		bool
		takesInternalPathForLights (const Scenes::Scene & scene, bool chainUsable, bool deferredLights, bool shadowMapping)
		{
			if ( !chainUsable || !deferredLights || !scene.lightSet().isEnabled() )
			{
				return false;
			}

			return DeferredLightResolve::countResolvableLights(scene.lightSet(), shadowMapping, scene.renderReadSlot()) > MaxForwardPunctualLights;
		}
	}

	void
	Renderer::setPostProcessRequirements (const PostProcessRequirements & requirements) noexcept
	{
		m_postProcessor->setRequirements(requirements);
	}

	const Renderer::PostProcessRequirements &
	Renderer::postProcessRequirements () const noexcept
	{
		return m_postProcessor->requirements();
	}

	std::shared_ptr< const Renderer::FinalPassEffects >
	Renderer::composeFinalPassEffects (const PostProcessStack * stack, const Scenes::Component::Camera * camera)
	{
		auto lensEffects = camera != nullptr ? camera->lensEffects() : nullptr;

		if ( stack == nullptr || stack->directEffects().empty() )
		{
			return lensEffects;
		}

		auto composed = std::make_shared< FinalPassEffects >(stack->directEffects());

		if ( lensEffects != nullptr )
		{
			composed->insert(composed->end(), lensEffects->begin(), lensEffects->end());
		}

		return composed;
	}

	PostProcessor::SceneInputs
	Renderer::chainSceneInputs (const Scenes::Scene & scene, const Scenes::Component::Camera * camera)
	{
		PostProcessor::SceneInputs inputs;
		inputs.lightSet = &scene.lightSet();
		inputs.camera = camera;
		inputs.backgroundLuminance = scene.background() != nullptr ? scene.background()->luminance() : 0.0F;
		inputs.ambientIlluminance = scene.effectiveAmbientIlluminance();
		inputs.renderStateIndex = scene.renderReadSlot();

		if ( const auto & medium = scene.participatingMedium(); medium.enabled && medium.density > 0.0F )
		{
			inputs.participatingMedium = &medium;
		}

		if ( !scene.cloudSet().volumes().empty() )
		{
			inputs.cloudSet = &scene.cloudSet();
		}

		return inputs;
	}

	Renderer::FramePostProcessing
	Renderer::preparePostProcessing (Scenes::Scene * scene)
	{
		FramePostProcessing frame;

		if ( scene == nullptr )
		{
			/* Nothing to post-process: no scene target is kept. */
			this->retireUnusedSceneTarget();

			return frame;
		}

		frame.camera = scene->activeCamera();

		auto * stack = scene->postProcessStack();
		const auto * clouds = scene->cloudSet().volumes().empty() ? nullptr : &scene->cloudSet();
		const auto sky = sceneSkyOf(*scene);
		const bool visibleSource = scene->lightSet().hasVisibleSource(scene->renderReadSlot());
		const bool sceneEffects = clouds != nullptr || sky.physical || visibleSource;

		/* A camera that asks for post-processing, or a scene that calls for effects of its own, brings the scene its stack. */
		if ( stack == nullptr && (sceneEffects || (frame.camera != nullptr && frame.camera->requiresPostProcessing())) )
		{
			stack = &scene->requirePostProcessStack();
		}

		if ( stack != nullptr )
		{
			/* A resize noted from another thread is applied here, on the rendering thread. */
			if ( !stack->applyPendingResize() )
			{
				TraceError{TracerTag} << "The post-process stack could not follow the new size !";
			}

			if ( stack->syncCameraEffects(frame.camera.get(), *this) )
			{
				this->retireSceneTarget();
			}

			if ( sceneEffects && stack->syncSceneEffects(clouds, sky.physical, sky.drawsStars, visibleSource, *this) )
			{
				this->retireSceneTarget();
			}

			stack->syncSlotSelection(*this, &scene->lightSet(), clouds);
			stack->syncSlotPairings(clouds);
		}

		frame.stack = stack;
		frame.active = m_postProcessor->usable() && m_postProcessor->isEnabled() && this->isPostProcessingAllowed()
			&& ((stack != nullptr && (!stack->orderedEffects().empty() || !stack->directEffects().empty())) || (frame.camera != nullptr && frame.camera->hasLensEffects()));

		/* More point and spot lights than the forward passes take: the frame takes the internal path for the deferred
		 * resolve even where nothing is post-processed (or post-processing is off), with a stack that holds no effect, so
		 * that every light the resolve can shade lights what it reaches. */
		if ( !frame.active && takesInternalPathForLights(*scene, m_postProcessor->usable(), this->deferredPunctualLightsEnabled(), this->shadowMappingEnabled()) )
		{
			frame.stack = &m_frameState->lightResolveStack;
			frame.active = true;
		}

		const bool forLightResolve = frame.active && frame.stack == &m_frameState->lightResolveStack;

		/* The unshadowed point and spot lights are resolved over the geometry buffer, which the effects alone may not ask
		 * for: the target holds it while the scene has such a light (a target made before one came is made again). */
		const bool resolvesLights = frame.active && this->deferredPunctualLightsEnabled() && scene->lightSet().isEnabled()
			&& DeferredLightResolve::holdsResolvableLight(scene->lightSet(), this->shadowMappingEnabled());

		if ( resolvesLights && m_sceneRenderTarget != nullptr && !DeferredLightResolve::hasGeometryBuffer(*m_sceneRenderTarget) )
		{
			this->retireSceneTarget();
		}

		/* A target made for the resolve alone lacks what the effects ask for, and the other way round. */
		if ( m_sceneRenderTarget != nullptr && frame.active && m_frameState->sceneTargetForLightResolve != forLightResolve )
		{
			this->retireSceneTarget();
		}

		/* The scene target follows the decision: made for the stack's needs when post-processing starts, retired when it stops. */
		if ( frame.active && frame.stack != nullptr && m_sceneRenderTarget == nullptr )
		{
			const auto & needed = *frame.stack;
			const PostProcessRequirements needs{needed.requiresHDR(), needed.requiresDepth(), needed.requiresNormals() || resolvesLights,
				needed.requiresMaterialProperties() || resolvesLights, needed.requiresAlbedo() || resolvesLights, needed.requiresVelocity()};

			m_postProcessor->setRequirements(needs);
			this->setInternalPathInUse(true);
			m_frameState->sceneTargetForLightResolve = forLightResolve;
			this->tellSingleSampledSceneTarget();

			if ( this->recreateSceneTarget() && m_sceneRenderTarget != nullptr )
			{
				static_cast< void >(this->refreshGrabPass());

				if ( !m_postProcessor->configure(m_sceneRenderTarget, needs.hdr, needs.depth, needs.normals, needs.materialProperties, needs.albedo, needs.velocity) )
				{
					TraceError{TracerTag} << "Unable to reconfigure the post-processor with the scene target!";
				}
			}
		}
		else if ( !frame.active )
		{
			this->retireUnusedSceneTarget();
		}

		return frame;
	}

	void
	Renderer::tellSingleSampledSceneTarget ()
	{
		const uint32_t samples = m_swapChain != nullptr ? m_swapChain->precisions().samples() : 1;

		if ( samples <= 1 || m_frameState->singleSampledSceneTargetTold )
		{
			return;
		}

		m_frameState->singleSampledSceneTargetTold = true;

		if ( m_frameState->sceneTargetForLightResolve )
		{
			TraceWarning{TracerTag} << "'" << VideoFramebufferSamplesKey << "' asks for " << samples << " samples, which only frames drawn straight into the window get: "
				"this scene has more point and spot lights than the " << MaxForwardPunctualLights << " the forward passes draw and is drawn into a "
				"single-sampled scene target, whose geometry buffer the deferred resolve reads texel by texel to light them all, so its edges are not multisampled.";

			return;
		}

		TraceWarning{TracerTag} << "'" << VideoFramebufferSamplesKey << "' asks for " << samples << " samples, which only frames drawn straight into the window get: "
			"this scene is post-processed (its camera's exposure and tone mapping, its sky or its effects) and is drawn into a single-sampled scene target, "
			"whose depth and layers the effects read texel by texel, so its edges are not multisampled.";
	}

	void
	Renderer::retireUnusedSceneTarget ()
	{
		if ( m_sceneRenderTarget == nullptr )
		{
			return;
		}

		this->setInternalPathInUse(false);
		this->retireSceneTarget();

		/* The materials' copy follows the colour source back to the swap chain. */
		static_cast< void >(this->refreshGrabPass());
	}

	void
	Renderer::runFinalPassEffects (const FramePostProcessing & frame, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameSlot)
	{
		/* A frame on this path for the resolve alone draws no lens effect: post-processing did not ask for it. */
		const bool forLightResolve = frame.stack == &m_frameState->lightResolveStack;
		auto effects = composeFinalPassEffects(frame.stack, forLightResolve ? nullptr : frame.camera.get());

		static const FinalPassEffects none;

		if ( !m_postProcessor->executeDirectPostProcessEffects(commandBuffer, effects != nullptr ? *effects : none) )
		{
			TraceWarning{TracerTag} << "Post-processor unable to execute the direct effects!";
		}

		/* The list lives until the frame slot that draws it retires. */
		m_frameState->finalPassEffects[frameSlot % m_frameState->finalPassEffects.size()] = std::move(effects);
	}

	void
	Renderer::renderFrameWithInternal (const std::shared_ptr< Scenes::Scene > & scene, const FramePostProcessing & frame, const Overlay::Manager * overlay,
		const Scenes::Editor::Manager * editor, RendererFrameScope & scope, const std::shared_ptr< Vulkan::CommandBuffer > & commandBuffer)
	{
		const auto & target = m_sceneRenderTarget;
		auto * profiler = m_gpuProfiler.get();
		auto & stack = *frame.stack;

		/* 1. The scene's lists for the target's view, the texture table and the structure builds, outside the passes. */
		const bool sceneReady = scene->prepareRender(target);
		target->setScenePrepared(sceneReady);

		m_bindlessTextureManager->syncTextureSet(scope.frameIndex(), scene->bindlessTextureSet(), scene->lifetimeMS());
		this->recordSceneRayTracing(*scene, *target, *commandBuffer, scope.frameIndex());

		/* 2. The scene pass into the target; the unshadowed point and spot lights of the opaque surfaces are resolved
		 * over the geometry buffer between the opaque and the translucent objects, the forward passes leaving them out. */
		const bool deferredPrepared = sceneReady && this->deferredPunctualLightsEnabled() && scene->lightSet().isEnabled() && target->resumeFramebuffer() != nullptr;
		const bool deferredDrawn = deferredPrepared
			&& m_deferredLightResolve->prepare(*target, scene->lightSet(), scene->renderReadSlot(), target->viewMatrices(), this->shadowMappingEnabled());
		const DeferredLightResolve::LightList skippedLights = deferredPrepared ? m_deferredLightResolve->skippedLights() : DeferredLightResolve::LightList{};

		{
			const Vulkan::GPUProfilerScope scenePass{profiler, *commandBuffer, "ScenePass"};
			const auto clearValues = target->clearValues(m_frameState->sceneClearPalette);
			const VkRect2D area{{0, 0}, {target->width(), target->height()}};
			const std::span< const VkClearValue > clears{clearValues.data(), clearValues.size()};

			m_device->setCheckpoint(commandBuffer->handle(), "frame:scene");
			commandBuffer->beginRenderPass(*target->framebuffer(), area, clears);

			if ( sceneReady )
			{
				if ( deferredDrawn )
				{
					scene->renderOpaque(target, *commandBuffer, m_deferredLightResolve->resolvedLights(), skippedLights);
					commandBuffer->endRenderPass();

					{
						const Vulkan::GPUProfilerScope deferredLights{profiler, *commandBuffer, "DeferredLights"};

						static_cast< void >(m_deferredLightResolve->record(*commandBuffer, *target, scene->renderReadSlot(), target->viewMatrices()));
					}

					commandBuffer->beginRenderPass(*target->resumeFramebuffer(), area, clears);
				}
				else
				{
					scene->renderOpaque(target, *commandBuffer, {}, skippedLights);
				}

				/* Translucent surfaces are not in the geometry buffer: the resolved lights still light them forward. */
				scene->renderTranslucent(target, *commandBuffer, skippedLights);

				if ( this->isTBNSpaceRenderingEnabled() )
				{
					scene->renderTBNSpace(target, *commandBuffer);
				}
			}

			commandBuffer->endRenderPass();
		}

		const auto star = scene->environmentStarMask();
		m_postProcessor->setEnvironmentStarMask({star.direction[0], star.direction[1], star.direction[2], star.halfAngle});

		const auto inputs = chainSceneInputs(*scene, frame.camera.get());
		const bool hasTranslucentGB = sceneReady && scene->hasTranslucentGBObjects();
		auto phase = ChainPhase::Full;

		/* 3. Contact shadows and indirect diffuse before the translucent objects, written back into the scene colour. */
		if ( this->cutFrameAroundTranslucency() && hasTranslucentGB && !stack.orderedEffects().empty() && stack.hasEnabledPreTranslucencyEffect() )
		{
			const Vulkan::GPUProfilerScope preTranslucency{profiler, *commandBuffer, "PostFXChain/PreTranslucency"};

			m_device->setCheckpoint(commandBuffer->handle(), "frame:post-process (pre-translucency)");
			m_postProcessor->recordBlit(*commandBuffer);
			static_cast< void >(m_postProcessor->executeIndirectPostProcessEffects(*commandBuffer, stack, inputs, ChainPhase::PreTranslucency));

			phase = ChainPhase::PostTranslucency;
		}

		/* 4. The materials' own copy of the frame, then the translucent objects that read it. */
		if ( hasTranslucentGB )
		{
			if ( m_grabPass != nullptr && m_grabPass->isCreated() )
			{
				const Vulkan::GPUProfilerScope grab{profiler, *commandBuffer, "GrabPass"};

				m_grabPass->recordBlit(*commandBuffer, *target->colorImage(), m_grabPass->holds(GrabPass::Auxiliary::Depth) ? target->depthStencilImage().get() : nullptr, nullptr, nullptr);
			}

			const Vulkan::GPUProfilerScope translucent{profiler, *commandBuffer, "TranslucentGBPass"};
			const auto clearValues = target->clearValues(m_frameState->sceneClearPalette);

			commandBuffer->beginRenderPass(*target->postProcessFramebuffer(), VkRect2D{{0, 0}, {target->width(), target->height()}}, std::span< const VkClearValue >{clearValues.data(), clearValues.size()});
			scene->renderTranslucentGB(target, *commandBuffer, skippedLights);
			commandBuffer->endRenderPass();
		}

		/* 5. The highlighted entities' depth. */
		const auto width = m_swapChain->renderArea().extent.width;
		const auto height = m_swapChain->renderArea().extent.height;
		bool selectionDrawn = false;

		if ( sceneReady )
		{
			const Vulkan::GPUProfilerScope selection{profiler, *commandBuffer, "SelectionDepth"};

			selectionDrawn = this->selectionOutline().recordDepth(*commandBuffer, *scene, width, height, m_swapChain->viewMatrices());
		}

		/* 6. The chain over the grab of the finished scene. */
		m_postProcessor->recordBlit(*commandBuffer);

		{
			/* An empty chain still runs: it binds this frame's grab for the final pass (the lens effects may keep this path). */
			const bool chainRuns = !stack.orderedEffects().empty();
			const Vulkan::GPUProfilerScope chain{chainRuns ? profiler : nullptr, *commandBuffer, "PostFXChain"};

			if ( chainRuns )
			{
				m_device->setCheckpoint(commandBuffer->handle(), "frame:post-process");
			}

			static_cast< void >(m_postProcessor->executeIndirectPostProcessEffects(*commandBuffer, stack, inputs, phase));
		}

		/* 7. The final composite into the swap-chain image: the direct effects, the outline, the debug aids, the editor and the overlay. */
		const Vulkan::GPUProfilerScope composite{profiler, *commandBuffer, "FinalComposite"};
		const auto & compositeFramebuffer = *m_swapChain->postProcessFramebuffer();
		const auto clearValues = this->swapChainClearValues();

		/* The swap chain's own scene pass, empty, clears the acquired image and leaves it where the pass drawn over the frame starts. */
		m_device->setCheckpoint(commandBuffer->handle(), "frame:composite");
		commandBuffer->beginRenderPass(*m_swapChain->framebuffer(), m_swapChain->renderArea(), clearValues);
		commandBuffer->endRenderPass();
		commandBuffer->beginRenderPass(compositeFramebuffer, m_swapChain->renderArea(), clearValues);

		this->runFinalPassEffects(frame, *commandBuffer, scope.frameIndex());

		this->recordFrameOverlays(scene, overlay, editor, *commandBuffer, compositeFramebuffer, selectionDrawn, m_postProcessor->grabPass(), sceneReady);

		commandBuffer->endRenderPass();
	}
}
