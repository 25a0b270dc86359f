/* The renderer's frame: begin (slot retirement, acquisition), the direct recording, submission and presentation, the
 * give-back of images that are not presented, the frame-rate limiter and the video-memory budget watch. */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>
#include <thread>

#include <sched.h>

#include <json/value.h>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/IrradianceProbes/ProbeGridPlanning.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Editor/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Scenes/SceneMetaData.hpp"
#include "Tracer.hpp"
#include "Vulkan/AccelerationStructure.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/**
		 * @brief The ray-traced lighting's share of a frame, before its passes: the scene's top-level build, the frame
		 * slot's ray-tracing set (structure, the scene's tables, the light list; a missing buffer leaves its binding as it
		 * was), then the irradiance probes' update following the main view. Nothing without a structure: a device
		 * without ray tracing has no builder, and a frame whose tables could not be uploaded has no structure.
		 * @return Whether the frame slot's set holds a built structure (the ray-traced effects can run).
		 */
		bool
		recordRayTracingFrame (Renderer & renderer, Scenes::Scene & scene, const RenderTarget::Abstract & mainTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex)
		{
			auto & metaData = scene.sceneMetaData();

			if ( metaData.accelerationStructureBuilder() == nullptr )
			{
				return false;
			}

			metaData.recordTLASBuild(commandBuffer.handle(), renderer.skinnedGeometryProcessor());

			const auto * structure = metaData.topLevelAccelerationStructure();
			const auto * set = renderer.rtDescriptorSet(frameIndex);

			if ( structure == nullptr || set == nullptr )
			{
				return false;
			}

			static_cast< void >(set->writeAccelerationStructure(0, structure->handle()));

			const auto writeBuffer = [set] (uint32_t binding, const Vulkan::ShaderStorageBufferObject * buffer) {
				if ( buffer != nullptr && buffer->isCreated() )
				{
					static_cast< void >(set->writeStorageBuffer(binding, buffer->descriptorInfo()));
				}
			};

			writeBuffer(1, metaData.meshMetaDataBuffer(frameIndex));
			writeBuffer(2, metaData.materialDataBuffer(frameIndex));
			writeBuffer(3, scene.lightSet().RTLightBuffer(frameIndex));
			writeBuffer(4, metaData.subGeometryBuffer(frameIndex));

			auto * volume = renderer.irradianceProbeVolume();
			const auto * bindlessSet = renderer.bindlessTextureManager().descriptorSet();

			if ( volume == nullptr || volume->descriptorSet(frameIndex) == nullptr || bindlessSet == nullptr )
			{
				return true;
			}

			const auto readSlot = scene.renderReadSlot();
			std::array< float, 16 > view{};
			std::copy_n(mainTarget.viewMatrices().viewMatrix(readSlot, false, 0).data(), view.size(), view.begin());

			IrradianceProbeVolume::FrameInputs inputs;
			inputs.eyePosition = IrradianceProbes::eyePositionFromView(view);

			const auto ambient = scene.lightSet().ambientLightColor();
			const auto illuminance = scene.effectiveAmbientIlluminance();
			inputs.ambientColor = {ambient.red() * illuminance, ambient.green() * illuminance, ambient.blue() * illuminance};
			/* The sky the probes see is the background's, at its luminance; without one it adds nothing. */
			const auto & background = scene.background();
			inputs.skyLuminance = background != nullptr ? background->luminance() : 0.0F;
			inputs.lightCount = scene.lightSet().RTLightCount();

			const auto star = scene.environmentStarMask();
			inputs.skyStarMask = {star.direction[0], star.direction[1], star.direction[2], star.halfAngle * 2.0F};

			volume->recordUpdate(commandBuffer, frameIndex, set, bindlessSet, inputs);

			return true;
		}

		using clock_t = std::chrono::steady_clock;

		constexpr double MebiByte{1024.0 * 1024.0};
		constexpr double AtBudget{0.98};
		constexpr double BackUnderBudget{0.9};

		/* A member of an allocation-group record, or the fallback when it is missing or of another type. */
		std::string
		groupText (const Json::Value & group, const char * key)
		{
			const auto & value = group[key];

			return value.isString() ? value.asString() : std::string{"?"};
		}

		/* Sleeps until a moment of the steady clock (the monotonic clock on Linux), resuming after signals. */
		void
		sleepUntil (clock_t::time_point deadline) noexcept
		{
			const auto sinceEpoch = std::chrono::duration_cast< std::chrono::nanoseconds >(deadline.time_since_epoch()).count();

			timespec wake{};
			wake.tv_sec = static_cast< time_t >(sinceEpoch / 1'000'000'000);
			wake.tv_nsec = static_cast< long >(sinceEpoch % 1'000'000'000);

			while ( ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR )
			{
			}
		}

		/* Begins the scene's frame (the freshest published state) and ends it on every way out of the frame. */
		class SceneFrame final
		{
			public:

				explicit
				SceneFrame (Scenes::Scene * scene) noexcept
					: m_scene{scene}
				{
					if ( m_scene != nullptr )
					{
						m_scene->beginRenderFrame();
					}
				}

				SceneFrame (const SceneFrame & copy) = delete;
				SceneFrame (SceneFrame && other) = delete;
				SceneFrame & operator= (const SceneFrame & copy) = delete;
				SceneFrame & operator= (SceneFrame && other) = delete;

				~SceneFrame ()
				{
					if ( m_scene != nullptr )
					{
						m_scene->endRenderFrame();
					}
				}

			private:

				Scenes::Scene * m_scene;
		};

		double
		groupNumber (const Json::Value & group, const char * key)
		{
			const auto & value = group[key];

			return value.isNumeric() ? value.asDouble() : 0.0;
		}
	}

	/* The frame state read through the facade. */

	int64_t
	Renderer::framePeriod () const noexcept
	{
		return m_frameState->framePeriod;
	}

	uint64_t
	Renderer::presentedFrames () const noexcept
	{
		return m_frameState->presentedFrames.load(std::memory_order_acquire);
	}

	const Base::Time::Statistics::RealTime<> &
	Renderer::frameStatistics () const noexcept
	{
		return m_frameState->frameStatistics;
	}

	const Renderer::SwapChainRetry &
	Renderer::swapChainRetry () const noexcept
	{
		return m_frameState->swapChainRetry;
	}

	void
	Renderer::failNextMainSubmission () noexcept
	{
		m_frameState->failNextMainSubmission.store(true, std::memory_order_release);
	}

	void
	Renderer::setSwapChainRecreationOverride (std::function< bool (bool full) > recreation)
	{
		m_frameState->recreationOverride = std::move(recreation);
	}

	float
	Renderer::latchedPreExposure () const noexcept
	{
		return m_frameState->latchedPreExposure.load(std::memory_order_acquire);
	}

	Renderer::TemporalDiscontinuity &
	Renderer::temporalDiscontinuity () noexcept
	{
		return m_frameState->temporalDiscontinuity;
	}

	uint64_t
	Renderer::frameCounter () const noexcept
	{
		return m_frameState->frameCounter.load(std::memory_order_acquire);
	}

	void
	Renderer::countFrame () noexcept
	{
		m_frameState->frameCounter.fetch_add(1, std::memory_order_acq_rel);
	}

	bool
	Renderer::isShutdownRequested () const noexcept
	{
		return m_frameState->shutdownRequested.load(std::memory_order_acquire);
	}

	bool
	Renderer::hasGivenUp () const noexcept
	{
		return m_frameState->gaveUp.load(std::memory_order_acquire);
	}

	bool
	Renderer::isVideoMemoryExhausted () const noexcept
	{
		return m_frameState->videoMemoryExhausted.load(std::memory_order_acquire);
	}

	bool
	Renderer::isImageAcquired () const noexcept
	{
		return m_frameState->imageAcquired;
	}

	uint32_t
	Renderer::acquiredImageIndex () const noexcept
	{
		return m_frameState->acquiredImageIndex;
	}

	int64_t
	Renderer::framePeriodFor (uint32_t frameRateLimit) noexcept
	{
		return frameRateLimit == 0 ? 0 : static_cast< int64_t >(1'000'000'000U / frameRateLimit);
	}

	Renderer::LimiterPlan
	Renderer::planFrameRateLimit (int64_t period, int64_t elapsed) noexcept
	{
		const auto remaining = period - elapsed;

		if ( period <= 0 || remaining <= 0 )
		{
			return {};
		}

		/* All but the spin time is slept; the rest is yielded so that the period ends on time despite the wake-up latency. */
		if ( remaining > LimiterSpinTime.count() )
		{
			return {std::chrono::nanoseconds{remaining - LimiterSpinTime.count()}, true};
		}

		return {std::chrono::nanoseconds{0}, true};
	}

	bool
	Renderer::isSwapChainDegraded () const noexcept
	{
		return m_swapChain != nullptr && m_swapChain->status() == Vulkan::SwapChainStatus::Degraded;
	}

	bool
	Renderer::owesSwapChainRecreation () const noexcept
	{
		return !this->hasGivenUp() && this->isSwapChainDegraded();
	}

	bool
	Renderer::isPresentBlocking () const noexcept
	{
		return m_swapChain != nullptr && m_swapChain->isPresentationBlocking();
	}

	bool
	Renderer::beginFrame ()
	{
		/* An image acquired by an earlier turn and neither rendered nor abandoned is given back: its semaphore must be
		 * consumed before the slot acquires again. */
		if ( m_frameState->imageAcquired && !m_frameScopes.empty() )
		{
			this->abandonFrame();
		}

		m_frameState->imageAcquired = false;

		if ( m_device == nullptr || m_device->isDeviceLost() || m_swapChain == nullptr || m_frameScopes.empty() )
		{
			return false;
		}

		if ( m_frameState->framePeriod > 0 )
		{
			m_frameState->limiterFrameStart = clock_t::now();
		}

		m_swapChain->degradeIfExtentIsStale();

		/* A chain that failed (a lost surface, a refused acquisition or presentation) is rebuilt like a degraded one:
		 * left as it is, it would stop the frames for good while the engine runs on; the retries end the run when it
		 * never comes back. */
		if ( const auto status = m_swapChain->status(); status == Vulkan::SwapChainStatus::Failed || status == Vulkan::SwapChainStatus::Uninitialized )
		{
			this->setSwapChainDegraded();
		}

		if ( m_swapChain->status() == Vulkan::SwapChainStatus::Degraded )
		{
			return false;
		}

		const auto frameIndex = this->currentFrameIndex();
		auto & scope = m_frameScopes[frameIndex];

		this->retireCapturedSlotsEarly(frameIndex);

		/* On a device that is the processor (lavapipe), the frame before is done too: the submissions of the frame to
		 * come, made under the caller's scene lock (the sky, the shadow maps), would otherwise queue behind it, and such a
		 * device runs it for seconds on a heavy model. A GPU goes on recording a frame while it runs the one before. */
		if ( const auto previous = (frameIndex + this->frameScopeCount() - 1) % this->frameScopeCount();
			previous != frameIndex && m_device->physicalDevice()->properties().properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU )
		{
			static_cast< void >(m_frameScopes[previous].inFlightFence()->wait(FrameTimeout));
		}

		if ( !scope.inFlightFence()->wait(FrameTimeout) )
		{
			if ( !m_device->isDeviceLost() )
			{
				TraceError{TracerTag} << "The fence of the frame #" << frameIndex << " did not signal within " << FrameTimeout / 1'000'000 << " ms : the device is considered lost.";

				m_device->dumpDeviceLostDiagnostics("Renderer::beginFrame (fence timeout)");
			}

			return false;
		}

		/* The slot retired: the GPU is done with its command buffers, semaphores and the capture's copies. */
		this->sampleRetiredFrame();

		m_frameCapture.onFrameSlotRetired(frameIndex);

		/* The video recorder harvests the frame copies of the slot, the overflow census its counts. */
		m_recorder->onFrameSlotRetired(frameIndex);
		m_postProcessor->onFrameSlotRetired(frameIndex);

		if ( m_gpuProfiler != nullptr )
		{
			m_gpuProfiler->harvest(frameIndex);
		}

		scope.prepareForNewFrame();

		this->checkMemoryBudget();

		m_transferManager.releaseIdleStagingBuffers();

		const auto imageIndex = m_swapChain->acquireNextImage(scope.imageAvailableSemaphore().get(), FrameTimeout);

		if ( !imageIndex.has_value() )
		{
			return false;
		}

		m_frameState->acquiredImageIndex = *imageIndex;
		m_frameState->imageAcquired = true;

		return true;
	}

	void
	Renderer::retireCapturedSlotsEarly (uint32_t currentSlot)
	{
		/* A capture's copy is complete as soon as its slot's fence signals; the slot itself comes round again only after
		 * every other slot, and its waiter would wait that many more frames for nothing. */
		for ( uint32_t slot = 0; slot < this->frameScopeCount(); ++slot )
		{
			if ( slot != currentSlot && m_frameCapture.waitsOnFrameSlot(slot) && m_frameScopes[slot].inFlightFence()->getStatus() == Vulkan::Sync::FenceStatus::Ready )
			{
				m_frameCapture.onFrameSlotRetired(slot);
			}
		}
	}

	void
	Renderer::sampleRetiredFrame ()
	{
		if ( !m_frameState->frameStarted )
		{
			return;
		}

		m_frameState->frameStarted = false;

		const std::lock_guard< std::mutex > lock{m_frameState->frameStatisticsLock};

		m_frameState->frameStatistics.stop();
	}

	Renderer::FrameStatisticsSnapshot
	Renderer::frameStatisticsSnapshot () const
	{
		const std::lock_guard< std::mutex > lock{m_frameState->frameStatisticsLock};

		return {m_frameState->frameStatistics.lastExecutionsPerSecond(), m_frameState->frameStatistics.lastDuration(), m_frameState->frameStatistics.averageExecutionsPerSecond(), m_frameState->frameStatistics.averageDuration()};
	}

	void
	Renderer::abandonFrame ()
	{
		if ( !m_frameState->imageAcquired )
		{
			return;
		}

		m_frameState->imageAcquired = false;

		if ( auto * scope = this->frameScope(this->currentFrameIndex()); scope != nullptr )
		{
			this->discardAcquiredImage(*scope, false);
		}
	}

	void
	Renderer::discardAcquiredImage (RendererFrameScope & scope, bool signalFence) const
	{
		scope.promotePrimaryToSecondary();

		/* The image-available semaphore first, then every declared one once. */
		std::vector< VkSemaphore > waits;
		waits.reserve(1 + scope.secondarySemaphores().size());

		if ( scope.imageAvailableSemaphore() != nullptr )
		{
			waits.push_back(scope.imageAvailableSemaphore()->handle());
		}

		for ( const auto semaphore : scope.secondarySemaphores() )
		{
			if ( std::ranges::find(waits, semaphore) == waits.end() )
			{
				waits.push_back(semaphore);
			}
		}

		const std::vector< VkPipelineStageFlags > stages(waits.size(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);

		Vulkan::SynchInfo synchInfo{};
		synchInfo.waitSemaphores = waits;
		synchInfo.waitStages = stages;

		if ( signalFence && scope.inFlightFence() != nullptr )
		{
			synchInfo.fence = scope.inFlightFence()->handle();
		}

		if ( m_graphicsQueue == nullptr || !m_graphicsQueue->submit(synchInfo) )
		{
			TraceError{TracerTag} << "Unable to drain the synchronization of the abandoned frame #" << scope.frameIndex() << "!";
		}

		scope.clearDeclaredSemaphores();

		/* An acquired image that is never presented: the chain is recreated before the next frame. */
		if ( m_swapChain != nullptr )
		{
			m_swapChain->setStatus(Vulkan::SwapChainStatus::Degraded);
		}
	}

	void
	Renderer::renderFrame (const std::shared_ptr< Scenes::Scene > & scene, const Overlay::Manager * overlay, const Scenes::Editor::Manager * editor, const std::function< void () > & recorded)
	{
		if ( m_device == nullptr || m_device->isDeviceLost() )
		{
			return;
		}

		if ( !m_frameState->imageAcquired )
		{
			if ( this->isSwapChainDegraded() )
			{
				this->retryDegradedSwapChain();
			}

			return;
		}

		const auto imageIndex = m_frameState->acquiredImageIndex;
		m_frameState->imageAcquired = false;

		const auto frameIndex = this->currentFrameIndex();
		auto & scope = m_frameScopes[frameIndex];

		m_deferredDestructor.tick();

		if ( !scope.inFlightFence()->reset() )
		{
			TraceError{TracerTag} << "Something wrong happens while reset the fence for image #" << frameIndex << "!";

			this->discardAcquiredImage(scope, false);

			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_frameState->frameStatisticsLock};

			m_frameState->frameStatistics.start();
		}

		m_frameState->frameStarted = true;
		this->countFrame();

		if ( m_gpuProfiler != nullptr )
		{
			m_gpuProfiler->openFrame(frameIndex);
		}

		/* Step: the recording, the scene's frame begun here and ended on every way out of it. The submission after it
		 * reads neither the scene nor the overlay: the caller lets them go at recorded(), so that a frame the GPU takes
		 * seconds to run (lavapipe runs it in the submission) holds no scene lock meanwhile. */
		std::unique_lock< std::mutex > submission{m_frameState->submissionLock, std::defer_lock};
		bool captured = false;
		bool recorderCopied = false;
		bool ended = false;
		std::shared_ptr< Vulkan::CommandBuffer > commandBuffer;

		{
			const SceneFrame sceneFrame{scene.get()};

			if ( scene != nullptr )
			{
				this->prepareSceneFrame(scope, *scene);
			}
			else
			{
				this->prepareFrameJitter(nullptr);
				/* A frame without a sky leaves none in its slot for the passes that read it. */
				static_cast< void >(this->clearSkySlot(scope.frameIndex()));
			}

			/* What no texture target consumed is waited on by the frame's own submission. */
			scope.promotePrimaryToSecondary();

			commandBuffer = scope.getCommandBuffer(m_swapChain.get());

			if ( commandBuffer == nullptr || !commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
			{
				this->discardAcquiredImage(scope, true);

				return;
			}

			m_device->setCheckpoint(commandBuffer->handle(), "frame:begin");

			if ( m_gpuProfiler != nullptr )
			{
				m_gpuProfiler->beginFrame(*commandBuffer, frameIndex);
			}

			/* Whether the scene is post-processed this frame; the scene target lives only while it is. */
			const auto postProcessing = this->preparePostProcessing(scene.get());

			/* Scenes publish no temporal epoch yet: a discontinuity comes from a new scene or a request. */
			this->latchPreExposure(scene.get(), postProcessing.active ? postProcessing.stack : nullptr);
			m_postProcessor->setTemporalDiscontinuity(m_frameState->temporalDiscontinuity.latch(scene, 0));

			if ( scene != nullptr && m_sceneRenderTarget != nullptr && postProcessing.active )
			{
				this->renderFrameWithInternal(scene, postProcessing, overlay, editor, scope, commandBuffer);
			}
			else
			{
				this->renderFrameDirect(scene, postProcessing, overlay, editor, scope, commandBuffer);
			}

			this->publishFrameDiagnostics(scene.get());

			if ( scene != nullptr )
			{
				m_swapChain->viewMatrices().archiveStateAfterRendering(scene->renderReadSlot());
			}

			/* The capture and the recorder that took a copy of this frame are told whether the frame was submitted. */
			captured = m_frameCapture.isAccepting() && this->recordFrameCapture(scene.get(), *commandBuffer, imageIndex);
			recorderCopied = this->recordVideoFrameCopy(*commandBuffer, imageIndex);

			if ( m_gpuProfiler != nullptr )
			{
				m_gpuProfiler->endFrame(*commandBuffer);
			}

			m_device->setCheckpoint(commandBuffer->handle(), "frame:end");

			ended = commandBuffer->end();

			/* Taken while the caller still holds what the frame drew: a retirement that waits for the frames in flight
			 * after it sees this one submitted. */
			submission.lock();
		}

		/* Step: the submission, the scene let go. */
		if ( recorded )
		{
			recorded();
		}

		const bool submitted = ended && this->submitAndPresent(scope, *commandBuffer, imageIndex);

		submission.unlock();

		if ( captured )
		{
			m_frameCapture.confirmSubmit(submitted);
		}

		if ( recorderCopied )
		{
			m_recorder->confirmSubmit(submitted);
		}

		if ( !submitted )
		{
			this->discardAcquiredImage(scope, true);

			return;
		}

		this->applyFrameRateLimit();
	}

	void
	Renderer::prepareSceneFrame (RendererFrameScope & scope, Scenes::Scene & scene)
	{
		const auto skinningFrame = ++m_frameState->skinningFrameCounter;
		RenderableInstance::Abstract::s_skinningFrameCursor.store(skinningFrame, std::memory_order_release);

		this->prepareFrameJitter(&scene);

		const auto readSlot = scene.renderReadSlot();

		this->flushMaterialVideoMemoryUpdates();
		this->flushGeometryVideoMemoryUpdates();
		this->updateSurfaceGeometries(readSlot);

		const bool shadowMapping = this->shadowMappingEnabled();

		scene.updateVideoMemory(shadowMapping, RenderToTexturesEnabled);

		/* The sky first: the passes after it may read its tables. */
		this->renderSkyAtmosphere(scope, scene);

		for ( const auto pass : planOffscreenPasses(true, shadowMapping, RenderToTexturesEnabled) )
		{
			switch ( pass )
			{
				case OffscreenPass::ShadowMaps :
					this->renderShadowMaps(scope, scene);
					break;

				case OffscreenPass::RenderToTextures :
					this->renderRenderToTextures(scope, scene);
					break;
			}
		}
	}

	SelectionOutline &
	Renderer::selectionOutline ()
	{
		if ( m_frameState->selectionOutline == nullptr )
		{
			m_frameState->selectionOutline = std::make_unique< SelectionOutline >(*this);
		}

		return *m_frameState->selectionOutline;
	}

	void
	Renderer::renderFrameDirect (const std::shared_ptr< Scenes::Scene > & scene, const FramePostProcessing & postProcessing, const Overlay::Manager * overlay, const Scenes::Editor::Manager * editor, RendererFrameScope & scope, const std::shared_ptr< Vulkan::CommandBuffer > & commandBuffer)
	{
		const auto mainTarget = this->mainRenderTarget();

		/* The scene's lists for the swap chain's view; without a scene (or one not ready) the pass only clears. */
		bool sceneReady = false;

		if ( scene != nullptr && mainTarget != nullptr )
		{
			sceneReady = scene->prepareRender(mainTarget);
			mainTarget->setScenePrepared(sceneReady);

			m_bindlessTextureManager->syncTextureSet(scope.frameIndex(), scene->bindlessTextureSet(), scene->lifetimeMS());

			/* Compute and structure builds, outside the passes. */
			this->recordSceneRayTracing(*scene, *mainTarget, *commandBuffer, scope.frameIndex());
		}
		else
		{
			m_rtLightCount.store(0U, std::memory_order_release);
			m_rayTracingReady.store(false, std::memory_order_release);
		}

		const auto clearValues = this->swapChainClearValues();

		m_device->setCheckpoint(commandBuffer->handle(), "frame:scene");
		commandBuffer->beginRenderPass(*m_swapChain->framebuffer(), m_swapChain->renderArea(), clearValues);

		/* The opaque multi-pass scheme (ambient, then one pass per light), then the translucent objects, farthest first.
		 * Every light is drawn forward: there is no deferred resolve on this path, which a frame takes only while the
		 * forward passes take all the point and spot lights that the resolve would shade. */
		if ( sceneReady )
		{
			m_deferredLightResolve->noteFrameDrawnForward(scene->lightSet(), scene->renderReadSlot());
			scene->renderOpaque(mainTarget, *commandBuffer, {}, {});
			scene->renderTranslucent(mainTarget, *commandBuffer, {});

			if ( this->isTBNSpaceRenderingEnabled() )
			{
				scene->renderTBNSpace(mainTarget, *commandBuffer);
			}
		}

		commandBuffer->endRenderPass();

		/* The highlighted entities' depth, drawn in a pass of its own between the scene pass and the final one. */
		const auto width = m_swapChain->renderArea().extent.width;
		const auto height = m_swapChain->renderArea().extent.height;
		bool selectionDrawn = false;

		if ( sceneReady )
		{
			selectionDrawn = this->selectionOutline().recordDepth(*commandBuffer, *scene, width, height, m_swapChain->viewMatrices());
		}

		/* The materials' copy of the frame for the translucent objects that read it, and for the outline's hidden parts. */
		const bool grabbed = sceneReady && (selectionDrawn || scene->hasTranslucentGBObjects()) && m_grabPass != nullptr && m_grabPass->isCreated();

		if ( grabbed )
		{
			const auto image = this->currentSwapChainColorImage();
			const auto depth = this->currentSwapChainDepthStencilImage();

			if ( image != nullptr )
			{
				m_grabPass->recordBlit(*commandBuffer, *image, m_grabPass->holds(GrabPass::Auxiliary::Depth) ? depth.get() : nullptr, nullptr, nullptr);
			}
		}

		/* The pass the grab-pass translucency, the outline, the editor and the overlay draw in; it leaves the image presentable. */
		const auto & postProcessFramebuffer = *m_swapChain->postProcessFramebuffer();

		commandBuffer->beginRenderPass(postProcessFramebuffer, m_swapChain->renderArea(), clearValues);

		if ( sceneReady && scene->hasTranslucentGBObjects() )
		{
			scene->renderTranslucentGB(mainTarget, *commandBuffer, {});
		}

		/* Post-processing on this path: the camera's lens effects without a stack, or a scene target that could not be made. */
		if ( scene != nullptr && postProcessing.active )
		{
			commandBuffer->endRenderPass();

			m_postProcessor->recordBlit(*commandBuffer);

			const auto star = scene->environmentStarMask();
			m_postProcessor->setEnvironmentStarMask({star.direction[0], star.direction[1], star.direction[2], star.halfAngle});

			/* An empty chain binds this frame's grab for the final pass, in place of what an effect taken out last left bound. */
			if ( postProcessing.stack != nullptr )
			{
				m_device->setCheckpoint(commandBuffer->handle(), "frame:post-process");
				static_cast< void >(m_postProcessor->executeIndirectPostProcessEffects(*commandBuffer, *postProcessing.stack, chainSceneInputs(*scene, postProcessing.camera.get()), ChainPhase::Full));
			}

			commandBuffer->beginRenderPass(postProcessFramebuffer, m_swapChain->renderArea(), clearValues);

			this->runFinalPassEffects(postProcessing, *commandBuffer, scope.frameIndex());
		}

		this->recordFrameOverlays(scene, overlay, editor, *commandBuffer, postProcessFramebuffer, selectionDrawn, grabbed ? m_grabPass.get() : nullptr, sceneReady);

		commandBuffer->endRenderPass();
	}

	void
	Renderer::recordFrameOverlays (const std::shared_ptr< Scenes::Scene > & scene, const Overlay::Manager * overlay, const Scenes::Editor::Manager * editor,
		const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, bool selectionDrawn, const GrabPass * depthCopy, bool sceneReady)
	{
		const auto mainTarget = this->mainRenderTarget();
		const auto width = m_swapChain->renderArea().extent.width;
		const auto height = m_swapChain->renderArea().extent.height;
		const bool srgbOutput = m_swapChain->colorFormat() == VK_FORMAT_B8G8R8A8_SRGB;

		/* Where a copy of the scene's depth exists, the outline fades where its entity is hidden; without one every
		 * covered pixel counts as visible. */
		if ( selectionDrawn )
		{
			std::optional< SelectionOutline::SceneDepth > sceneDepth;

			if ( depthCopy != nullptr && depthCopy->holds(GrabPass::Auxiliary::Depth) )
			{
				sceneDepth = SelectionOutline::SceneDepth{depthCopy->auxiliaryImage(GrabPass::Auxiliary::Depth).get(), depthCopy->auxiliaryImageView(GrabPass::Auxiliary::Depth).get(),
					depthCopy->auxiliarySampler(GrabPass::Auxiliary::Depth).get()};
			}

			this->selectionOutline().recordComposite(commandBuffer, framebuffer, width, height, sceneDepth.has_value() ? &*sceneDepth : nullptr, m_swapChain->viewMatrices(), srgbOutput);
		}

		/* The scene's debug paths, over the scene and under the editor and the overlay screens. */
		if ( sceneReady && !scene->instanceTransforms().debugPaths().empty() )
		{
			if ( m_frameState->pathDebugOverlay == nullptr )
			{
				m_frameState->pathDebugOverlay = std::make_unique< PathDebugOverlay >(*this);
			}

			m_device->setCheckpoint(commandBuffer.handle(), "frame:paths");

			const Vulkan::GPUProfilerScope profilerScope{m_gpuProfiler.get(), commandBuffer, "PathDebugOverlay"};

			m_frameState->pathDebugOverlay->record(commandBuffer, framebuffer, width, height, scene->instanceTransforms(), m_swapChain->viewMatrices(), scene->renderReadSlot(), srgbOutput);
		}

		/* The scene's debug aids (also over a view that sees nothing), then the editor's gizmo, then the overlay screens
		 * over everything. */
		if ( mainTarget != nullptr && (scene != nullptr || editor != nullptr) )
		{
			/* Their pipelines take the viewport and scissor as dynamic state. */
			mainTarget->setViewport(commandBuffer);

			if ( scene != nullptr )
			{
				m_device->setCheckpoint(commandBuffer.handle(), "frame:debug");

				scene->renderDebugOverlay(commandBuffer);
			}

			if ( editor != nullptr )
			{
				m_device->setCheckpoint(commandBuffer.handle(), "frame:editor");

				editor->render(commandBuffer);
			}
		}

		m_device->setCheckpoint(commandBuffer.handle(), "frame:overlay");

		if ( overlay != nullptr )
		{
			overlay->render(mainTarget, commandBuffer);
		}
	}

	std::array< VkClearValue, 2 >
	Renderer::swapChainClearValues () const noexcept
	{
		const auto color = m_swapChain->clearColor();
		VkClearValue clearColor{};
		clearColor.color = {{color.red(), color.green(), color.blue(), color.alpha()}};
		VkClearValue clearDepth{};
		clearDepth.depthStencil = {1.0F, 0};

		return {clearColor, clearDepth};
	}

	void
	Renderer::recordSceneRayTracing (Scenes::Scene & scene, const RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex)
	{
		const bool ready = recordRayTracingFrame(*this, scene, target, commandBuffer, frameIndex);

		m_rtLightCount.store(ready ? scene.lightSet().RTLightCount() : 0U, std::memory_order_release);
		m_rayTracingReady.store(ready, std::memory_order_release);
	}

	bool
	Renderer::recordVideoFrameCopy (const Vulkan::CommandBuffer & commandBuffer, uint32_t imageIndex)
	{
		if ( !m_recorder->isRecording() || !m_recorder->shouldCaptureFrame() )
		{
			return false;
		}

		const auto * image = this->swapChainColorImage(imageIndex);

		return image != nullptr && m_recorder->recordFrameCopy(commandBuffer, *image, this->swapChainFinalColorLayout(), this->currentFrameIndex());
	}

	const Vulkan::Image *
	Renderer::swapChainColorImage (uint32_t imageIndex) const noexcept
	{
		if ( m_swapChain == nullptr || imageIndex >= m_swapChain->imageCount() || imageIndex >= m_swapChain->frames().size() )
		{
			return nullptr;
		}

		return m_swapChain->frames()[imageIndex].colorImage.get();
	}

	Vulkan::SubmissionPoint
	Renderer::framesInFlightPoint () const
	{
		/* The frame between its recording and the end of its submission is part of it: its value is written before the
		 * lock is given back. */
		const std::lock_guard< std::mutex > submission{m_frameState->submissionLock};

		return {m_graphicsQueue, m_frameState->lastFrameValue.load(std::memory_order_acquire)};
	}

	void
	Renderer::waitForFrames (const Vulkan::SubmissionPoint & point) const
	{
		if ( point.queue == nullptr || point.value == 0 || m_device == nullptr || !m_device->isCreated() || m_device->isDeviceLost() )
		{
			return;
		}

		/* A timeline wait takes no queue lock: the uploads and frames of other threads go on while this one waits. The
		 * wait has no limit, as a device-wide idle had none: a frame the processor (lavapipe) runs may take minutes. */
		static_cast< void >(point.queue->waitUntilReached(point.value, std::numeric_limits< uint64_t >::max()));
	}

	void
	Renderer::waitForFramesInFlight () const
	{
		this->waitForFrames(this->framesInFlightPoint());
	}

	void
	Renderer::waitForFramesAndUploads () const
	{
		this->waitForFramesInFlight();

		if ( m_device == nullptr )
		{
			return;
		}

		for ( const auto & point : m_device->uploadFrontier() )
		{
			this->waitForFrames(point);
		}
	}

	void
	Renderer::waitForRenderingIdle () const
	{
		this->waitForFramesAndUploads();

		if ( m_graphicsQueue != nullptr && m_device != nullptr && m_device->isCreated() && !m_device->isDeviceLost() )
		{
			static_cast< void >(m_graphicsQueue->waitIdle());
		}
	}

	void
	Renderer::waitForDeviceIdle () const
	{
		/* The frame between its recording and the end of its submission first, then the whole device. */
		{
			const std::lock_guard< std::mutex > submission{m_frameState->submissionLock};
		}

		if ( m_device != nullptr && m_device->isCreated() && !m_device->isDeviceLost() )
		{
			m_device->waitIdle("Renderer::waitForDeviceIdle");
		}
	}

	bool
	Renderer::submitAndPresent (RendererFrameScope & scope, const Vulkan::CommandBuffer & commandBuffer, uint32_t imageIndex)
	{
		const auto * presentReady = this->presentSemaphore(imageIndex);

		if ( presentReady == nullptr || m_graphicsQueue == nullptr )
		{
			return false;
		}

		/* The declared semaphores (offscreen passes of the frame) are waited for where their images are sampled, the
		 * acquired image where it is first written. */
		scope.promotePrimaryToSecondary();

		m_frameState->frameWaitSemaphores.assign(scope.secondarySemaphores().begin(), scope.secondarySemaphores().end());
		m_frameState->frameWaitStages.assign(m_frameState->frameWaitSemaphores.size(), VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		m_frameState->frameWaitSemaphores.push_back(scope.imageAvailableSemaphore()->handle());
		m_frameState->frameWaitStages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);

		const auto frontier = m_device->uploadFrontier();
		const std::array< VkSemaphore, 1 > signals{presentReady->handle()};
		/* A window-less ring has no presentation engine to wait for the frame: its empty present submission waits on
		 * nothing. Waiting there on a binary semaphore this frame signals would hold the rendering thread in the submit
		 * until a threaded driver (lavapipe) has run the whole frame, so the next frame's recording could not overlap it. */
		const VkSemaphore presentWait = m_swapChain->isHeadless() ? VK_NULL_HANDLE : presentReady->handle();

		Vulkan::SynchInfo synchInfo{};
		synchInfo.waitSemaphores = m_frameState->frameWaitSemaphores;
		synchInfo.waitStages = m_frameState->frameWaitStages;

		if ( presentWait != VK_NULL_HANDLE )
		{
			synchInfo.signalSemaphores = signals;
		}

		synchInfo.completionPoints = std::span< const Vulkan::SubmissionPoint >{frontier.data(), frontier.size()};
		synchInfo.fence = scope.inFlightFence()->handle();
		uint64_t frameValue = 0;
		synchInfo.trackedValue = &frameValue;

		if ( m_frameState->failNextMainSubmission.exchange(false, std::memory_order_acq_rel) )
		{
			TraceError{TracerTag} << "The main submission of the frame #" << scope.frameIndex() << " was made to fail (fault injection) !";

			return false;
		}

		if ( !m_graphicsQueue->submit(commandBuffer.handle(), synchInfo) )
		{
			return false;
		}

		/* Under the submission lock: framesInFlightPoint() sees it with the frame. */
		m_frameState->lastFrameValue.store(frameValue, std::memory_order_release);

		/* The submission consumed every wait of the slot. */
		scope.clearDeclaredSemaphores();

		m_swapChain->present(imageIndex, m_graphicsQueue, presentWait);

		m_frameState->presentedFrames.fetch_add(1, std::memory_order_acq_rel);
		m_currentFrameIndex.store((this->currentFrameIndex() + 1) % this->frameScopeCount(), std::memory_order_release);

		return true;
	}

	void
	Renderer::applyFrameRateLimit () const
	{
		if ( m_frameState->framePeriod <= 0 )
		{
			return;
		}

		const auto elapsed = [this] () {
			return std::chrono::duration_cast< std::chrono::nanoseconds >(clock_t::now() - m_frameState->limiterFrameStart).count();
		};

		const auto plan = planFrameRateLimit(m_frameState->framePeriod, elapsed());

		/* The sleep ends at an absolute moment, so that neither the planning nor a signal moves the frame's end. */
		if ( plan.sleep.count() > 0 )
		{
			sleepUntil(m_frameState->limiterFrameStart + std::chrono::nanoseconds{m_frameState->framePeriod} - LimiterSpinTime);
		}

		if ( plan.yield )
		{
			while ( elapsed() < m_frameState->framePeriod )
			{
				::sched_yield();
			}
		}
	}

	void
	Renderer::prepareFrameJitter (const Scenes::Scene * scene)
	{
		if ( m_swapChain == nullptr )
		{
			return;
		}

		auto & viewMatrices = m_swapChain->viewMatrices();
		const auto extent = m_swapChain->extent();

		/* The jitter only serves the temporal effects of a scene's post-process stack; whether the chain runs is the last
		 * frame's decision, this frame takes its own later. */
		const auto * stack = scene != nullptr ? scene->postProcessStack() : nullptr;

		if ( stack == nullptr || !this->isInternalPathInUse() || !stack->requiresJitter() || extent.width == 0 || extent.height == 0 )
		{
			viewMatrices.disableProjectionJitter();

			return;
		}

		const auto & offset = HaltonJitterSequence[m_frameState->jitterCounter % HaltonJitterSequence.size()];
		++m_frameState->jitterCounter;

		viewMatrices.setProjectionJitter({2.0F * offset[0] / static_cast< float >(extent.width), 2.0F * offset[1] / static_cast< float >(extent.height)});
	}

	void
	Renderer::checkMemoryBudget ()
	{
		const auto now = clock_t::now();

		if ( m_device == nullptr || (m_frameState->lastBudgetCheck != clock_t::time_point{} && now - m_frameState->lastBudgetCheck < MemoryBudgetInterval) )
		{
			return;
		}

		m_frameState->lastBudgetCheck = now;

		for ( const auto & heap : m_device->memoryBudgets() )
		{
			if ( !heap.deviceLocal || heap.heapIndex > 63 || heap.budget == 0 )
			{
				continue;
			}

			const uint64_t bit = 1ULL << heap.heapIndex;
			const auto usage = static_cast< double >(heap.usage);
			const auto budget = static_cast< double >(heap.budget);

			if ( usage >= AtBudget * budget && (m_frameState->overBudgetHeaps & bit) == 0 )
			{
				m_frameState->overBudgetHeaps |= bit;

				TraceWarning{TracerTag} << "GPU memory AT ITS BUDGET on device-local heap " << heap.heapIndex << ": " << usage / MebiByte << " MiB used for a budget of " << budget / MebiByte
					<< " MiB (heap " << static_cast< double >(heap.heapSize) / MebiByte << " MiB, this engine's allocations " << static_cast< double >(heap.allocationBytes) / MebiByte
					<< " MiB). New allocations go to system memory: frames may stall for seconds, a device may be lost. Breakdown: Core.RendererService.getGPUMemory().";

				for ( const auto & group : this->gpuAllocationGroups(12) )
				{
					TraceWarning{TracerTag} << "  GPU memory group: heap " << groupNumber(group, "heap") << ", " << groupText(group, "kind") << " " << groupText(group, "usage") << ": "
						<< groupNumber(group, "count") << " allocations, " << groupNumber(group, "MiB") << " MiB (largest " << groupNumber(group, "largestMiB") << " MiB).";
				}
			}
			else if ( usage < BackUnderBudget * budget && (m_frameState->overBudgetHeaps & bit) != 0 )
			{
				m_frameState->overBudgetHeaps &= ~bit;

				TraceInfo{TracerTag} << "GPU memory back under budget on device-local heap " << heap.heapIndex << ": " << usage / MebiByte << " MiB of " << budget / MebiByte << " MiB.";
			}
		}
	}
}
