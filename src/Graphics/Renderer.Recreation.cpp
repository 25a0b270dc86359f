/* The renderer around its frames: the recovery of a degraded swap chain, the recreation of the rendering system, the
 * window notifications it follows and the shutdown request. */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include "FaultInjection.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Surface.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	// The first attempt of a series goes at once; the later ones wait for the interval, counted
	// from the last recorded failure.
	bool
	Renderer::SwapChainRetry::due (std::chrono::steady_clock::time_point now) const noexcept
	{
		return m_attempts == 0 || now - m_lastAttempt >= SwapChainRetryInterval;
	}

	// Counts the failure and decides what follows. Attempts below the limit answer Retry; the one
	// that reaches it gives up, and the verdict then tells whether a lack of video memory was seen
	// during the series.
	Renderer::SwapChainRetry::Verdict
	Renderer::SwapChainRetry::recordFailure (std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point lastOutOfMemory) noexcept
	{
		++m_attempts;
		m_lastAttempt = now;

		// A default time point means that no lack of memory was ever noted. It is excluded by name
		// because the epoch of the steady clock is unspecified, and on a clock that started
		// recently it could pass for a recent event.
		if ( lastOutOfMemory != std::chrono::steady_clock::time_point{} && now - lastOutOfMemory <= RecentOutOfMemory )
		{
			// This stays set until a success: a lack of memory seen at the third failure still
			// decides the verdict of the last one.
			m_recentOutOfMemory = true;
		}

		if ( m_attempts < MaxSwapChainRetries )
		{
			// Only three attempts of a long series are traced, so that the retries do not flood
			// the log.
			if ( m_attempts == 1 || m_attempts == 10 || m_attempts == 20 )
			{
				TraceError{TracerTag} << "Unable to refresh the swap-chain (attempt " << m_attempts << "/" << MaxSwapChainRetries << "), retrying every "
					<< std::chrono::duration_cast< std::chrono::milliseconds >(SwapChainRetryInterval).count() << " ms.";
			}

			return Verdict::Retry;
		}

		if ( m_recentOutOfMemory )
		{
			TraceFatal{TracerTag} << "Unable to refresh the swap-chain after " << m_attempts << " consecutive attempts: the video memory is exhausted, the renderer gives up, the engine stops.";

			return Verdict::GiveUpOnVideoMemory;
		}

		TraceFatal{TracerTag} << "Unable to refresh the swap-chain after " << m_attempts << " consecutive attempts: the renderer gives up, the engine stops.";

		return Verdict::GiveUp;
	}

	void
	Renderer::SwapChainRetry::recordSuccess () noexcept
	{
		if ( m_attempts > 0 )
		{
			TraceInfo{TracerTag} << "The swap-chain was recreated after " << m_attempts << " failed attempt(s).";
		}

		// With the count back at zero, due() accepts the next attempt at once, and a memory
		// shortage of this series no longer weighs on a later one.
		m_attempts = 0;
		m_recentOutOfMemory = false;
	}

	// One attempt, not a full recreation. An override set in the frame state takes the place of
	// the real recreation and its answer is used as is.
	bool
	Renderer::attemptSwapChainRecreation ()
	{
		/* An injected lack of video memory fails the attempt as the allocations of a real one would. */
		if ( FaultInjection::swapChainOutOfVideoMemoryInjected() )
		{
			if ( m_device != nullptr )
			{
				// The note is what recordFailure() later receives through lastOutOfDeviceMemory(),
				// so the injected failure leads to the same verdict as a real one.
				m_device->noteOutOfDeviceMemory();
			}

			return false;
		}

		return m_frameState->recreationOverride ? m_frameState->recreationOverride(false) : this->recreateRenderingSubSystem(false);
	}

	// One step of the recovery: nothing once the renderer gave up or while the interval runs,
	// otherwise one attempt whose outcome goes to the retry counter.
	void
	Renderer::retryDegradedSwapChain ()
	{
		if ( this->hasGivenUp() )
		{
			return;
		}

		const auto now = std::chrono::steady_clock::now();

		if ( !m_frameState->swapChainRetry.due(now) )
		{
			return;
		}

		const bool recreated = this->attemptSwapChainRecreation();

		// True does not always mean a new chain: a minimised window also gives true with nothing
		// done. The count is therefore reset only if the chain is really ready; otherwise the call
		// counts neither as a success nor as a failure.
		if ( recreated )
		{
			/* A chain degraded again during the recreation is retried by the next frame. */
			if ( m_swapChain != nullptr && m_swapChain->status() == Vulkan::SwapChainStatus::Ready )
			{
				m_frameState->swapChainRetry.recordSuccess();
			}

			return;
		}

		const auto lastOutOfMemory = m_device != nullptr ? m_device->lastOutOfDeviceMemory() : std::chrono::steady_clock::time_point{};

		// The clock is read again because the attempt may have waited long for the rendering to
		// end: the interval then runs from the end of the attempt, not from its start.
		switch ( m_frameState->swapChainRetry.recordFailure(std::chrono::steady_clock::now(), lastOutOfMemory) )
		{
			case SwapChainRetry::Verdict::Retry :
				// Keeps the chain marked as degraded so that the recovery goes on; due() spaces
				// the attempts.
				this->setSwapChainDegraded();
				break;

			case SwapChainRetry::Verdict::GiveUpOnVideoMemory :
				// The reason is stored before gaveUp, both with release order: a thread that sees
				// gaveUp through an acquire load also sees the reason.
				m_frameState->videoMemoryExhausted.store(true, std::memory_order_release);
				m_frameState->gaveUp.store(true, std::memory_order_release);
				break;

			case SwapChainRetry::Verdict::GiveUp :
				m_frameState->gaveUp.store(true, std::memory_order_release);
				break;
		}
	}

	// The order matters: idle first, then the surface, the swap chain, the frame scopes, the scene
	// target, the grab pass and the post-processor, since each takes its size, count or images
	// from those before it. False means that the attempt failed; true also covers a window with no
	// area, where the chain is left alone.
	bool
	Renderer::recreateRenderingSubSystem (bool full)
	{
		if ( m_device == nullptr || m_swapChain == nullptr )
		{
			return false;
		}

		const bool windowed = !m_swapChain->isHeadless();

		/* A minimised window has nothing to present into: everything stays as it is until it comes back. */
		if ( windowed )
		{
			// The width is in the high 32 bits and the height in the low ones: 1920x1080 is (1920
			// << 32) | 1080. One zero side is enough to leave.
			const auto packed = m_window.framebufferExtent();

			if ( (packed >> 32) == 0 || (packed & 0xFFFFFFFFU) == 0 )
			{
				return true;
			}
		}

		/* The frames, their uploads and presentations end; the other threads' submissions are held only for the last. */
		this->waitForRenderingIdle();

		/* The copies of a running capture completed with their frames; a chain of another size ends it as resized. */
		{
			// The window is read again, as its size may have changed during the wait; a headless
			// chain has no window to follow and gives its own size.
			const auto packed = windowed ? m_window.framebufferExtent() : Window::packExtent(m_swapChain->width(), m_swapChain->height());

			m_frameCapture.abandonOnRecreation(static_cast< uint32_t >(packed >> 32), static_cast< uint32_t >(packed & 0xFFFFFFFFU));
		}

		/* Every submitted frame copy is complete: the video recorder harvests them before the frame slots change. */
		m_recorder->onDeviceIdle();

		if ( windowed )
		{
			auto * surface = m_window.surface();

			// The surface is updated before the chain, so that the capabilities read below are
			// those of the present window.
			if ( surface == nullptr || !surface->update(m_device) )
			{
				TraceError{TracerTag} << "Unable to update the handle surface from a framebuffer resized!";

				return false;
			}

			const auto & extent = surface->capabilities().currentExtent;

			// The window may have been minimised since the first test. A chain cannot be made with
			// a zero extent, so the present one stays.
			if ( extent.width == 0 || extent.height == 0 )
			{
				return true;
			}
		}

		// A failure here ends the attempt before anything that depends on the chain is rebuilt.
		if ( !(full ? m_swapChain->fullRecreate() : m_swapChain->recreate()) )
		{
			return false;
		}

		this->publishSwapChainExtent();

		/* The frame slots follow the image count; the rendering system is idle (waited for above). */
		if ( m_swapChain->imageCount() != this->frameScopeCount() )
		{
			TraceInfo{TracerTag} << "The swap-chain now has " << m_swapChain->imageCount() << " images (" << this->frameScopeCount() << " before): the frame scopes are rebuilt.";

			if ( !this->createRenderingSystem(m_swapChain->imageCount()) )
			{
				return false;
			}
		}

		// Done after the chain, whose extent sets the size. A failure is traced only: the member
		// is then null, and the grab pass and the post-processor below work from the swap chain
		// instead.
		if ( m_sceneRenderTarget != nullptr && !this->recreateSceneTarget() )
		{
			TraceError{TracerTag} << "Unable to recreate the scene render target on resize!";
		}

		// Comes after the scene target because it copies the size and format of the current scene
		// colour image.
		static_cast< void >(this->refreshGrabPass());

		/* The chain follows the new size with the needs it was configured for, over the scene target when there is one. */
		if ( m_postProcessor->usable() )
		{
			// Taken by value, so that configure() cannot change the needs while it is being given
			// them.
			const auto needs = m_postProcessor->requirements();
			const std::shared_ptr< RenderTarget::Abstract > target = m_sceneRenderTarget != nullptr ? std::static_pointer_cast< RenderTarget::Abstract >(m_sceneRenderTarget) : m_swapChain;

			if ( !m_postProcessor->configure(target, needs.hdr, needs.depth, needs.normals, needs.materialProperties, needs.albedo, needs.velocity) )
			{
				TraceError{TracerTag} << "Unable to reconfigure the post-processor on resize!";
			}
		}

		/* The pipelines built for the destroyed render passes are never handed out again. */
		this->releaseStaleCacheEntries();

		// Sent last, so that the observers find the new chain and targets already in place.
		this->notify(RenderingSystemRecreated);

		return true;
	}

	// Leaves the member null at once, so that new work uses the swap chain, while the target
	// itself lives on in the deferred action that owns it.
	void
	Renderer::retireSceneTarget () noexcept
	{
		if ( m_sceneRenderTarget == nullptr )
		{
			return;
		}

		/* The frames still in flight may sample it: it goes once they retired. */
		m_deferredDestructor.retireAction([target = std::move(m_sceneRenderTarget)] {
			target->destroyRenderTarget();
		});

		m_sceneRenderTarget.reset();
	}

	// Retires the old target in any case and makes a new one only while the internal path is in
	// use. True with a null member is thus a normal result; after a failure the member is null as
	// well.
	bool
	Renderer::recreateSceneTarget ()
	{
		this->retireSceneTarget();

		if ( !m_internalPathInUse.load(std::memory_order_acquire) )
		{
			return true;
		}

		const auto & needs = m_postProcessor->requirements();
		// HDR and depth are left out: the first only changes the colour format, and the
		// depth-stencil format is passed whatever the needs are.
		const bool anyLayer = needs.normals || needs.materialProperties || needs.albedo || needs.velocity;
		const VkFormat colorFormat = needs.hdr ? VK_FORMAT_R16G16B16A16_SFLOAT : this->swapChainColorFormat();

		uint32_t width = 0;
		uint32_t height = 0;

		if ( m_swapChain != nullptr )
		{
			width = m_swapChain->extent().width;
			height = m_swapChain->extent().height;
		}
		else
		{
			const auto packed = m_window.framebufferExtent();
			width = static_cast< uint32_t >(packed >> 32);
			height = static_cast< uint32_t >(packed & 0xFFFFFFFFU);
		}

		const auto viewDistance = m_primaryServices.settings().getOrSetDefault< float >(ViewDistanceKey, DefaultViewDistance);

		// The layers are cumulative: asking for one also makes those before it. Normals alone give
		// one layer beside the colour; albedo gives three, with the last two undefined; velocity
		// gives all five, the R8 one included.
		auto target = std::make_shared< SceneRenderTarget >(SceneRenderTargetName, width, height, colorFormat,
			anyLayer ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_UNDEFINED,
			needs.materialProperties || needs.albedo || needs.velocity ? VK_FORMAT_R8G8B8A8_UNORM : VK_FORMAT_UNDEFINED,
			needs.albedo || needs.velocity ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_UNDEFINED,
			needs.velocity ? VK_FORMAT_R16G16_SFLOAT : VK_FORMAT_UNDEFINED,
			needs.velocity ? VK_FORMAT_R8_UNORM : VK_FORMAT_UNDEFINED,
			this->swapChainDepthStencilFormat(), viewDistance);

		if ( !target->createRenderTarget(*this) )
		{
			TraceError{TracerTag} << "Unable to create the scene render target!";

			// Releases what a creation that stopped halfway may have made.
			target->destroyRenderTarget();

			return false;
		}

		/* Both targets draw from one camera. */
		if ( m_swapChain != nullptr )
		{
			// The target receives a pointer into the swap chain, not a copy: those matrices must
			// stay valid as long as the target uses them.
			target->setSharedViewMatrices(&m_swapChain->viewMatrices());
		}

		TraceSuccess{TracerTag} << "Scene render target created (" << width << "x" << height << ", format: " << (needs.hdr ? "R16G16B16A16_SFLOAT" : "swapchain") << ").";

		m_sceneRenderTarget = std::move(target);

		return true;
	}

	// Builds the new grab pass completely before touching the old one, so a failure leaves the old
	// one in use. False also covers having no swap chain or no colour image to copy from.
	bool
	Renderer::refreshGrabPass ()
	{
		if ( m_swapChain == nullptr )
		{
			return false;
		}

		/* The colour source: the scene target's colour, else the swap chain's current image. */
		const auto source = this->currentSceneColorImage();

		if ( source == nullptr )
		{
			return false;
		}

		// The depth format follows the same source as the colour: the scene target when it has a
		// depth image, else the swap chain.
		const VkFormat depthFormat = m_sceneRenderTarget != nullptr && m_sceneRenderTarget->depthStencilImage() != nullptr
			? m_sceneRenderTarget->depthStencilImage()->format() : this->swapChainDepthStencilFormat();

		auto grabPass = std::make_shared< GrabPass >(true);

		// The five undefined formats ask for none of the other layers: this grab pass is made from
		// a colour and a depth format only.
		if ( !grabPass->create(*this, source->width(), source->height(), source->format(), depthFormat,
			VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED) )
		{
			TraceError{TracerTag} << "Unable to create the grab pass texture !";

			return false;
		}

		/* The frames in flight may still sample the old one. */
		if ( m_grabPass != nullptr )
		{
			m_deferredDestructor.retireObject(std::move(m_grabPass));
		}

		m_grabPass = std::move(grabPass);

		if ( m_bindlessTextureManager->usable() )
		{
			// The bindless slots are fixed, so they must be pointed at the new images; otherwise
			// they would still name those of the pass just retired.
			static_cast< void >(m_bindlessTextureManager->updateTexture2D(BindlessTextureManager::GrabPassColorSlot, *m_grabPass));

			if ( m_grabPass->holds(GrabPass::Auxiliary::Depth) )
			{
				static_cast< void >(m_bindlessTextureManager->updateTexture2DFromDescriptorInfo(BindlessTextureManager::GrabPassDepthSlot, m_grabPass->depthDescriptorInfo()));
			}
		}

		return true;
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneColorImage () const noexcept
	{
		return m_sceneRenderTarget != nullptr ? m_sceneRenderTarget->colorImage() : this->currentSwapChainColorImage();
	}

	// Follows the same choice as the colour image, so that both belong to one target.
	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneDepthImage () const noexcept
	{
		return m_sceneRenderTarget != nullptr ? m_sceneRenderTarget->depthStencilImage() : this->currentSwapChainDepthStencilImage();
	}

	// Null without a scene target, with no fallback to the swap chain as for colour and depth. The
	// slot is cast unchecked, so callers must pass a SceneRenderTarget::ColorSlot value.
	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneImage (uint32_t slot) const noexcept
	{
		return m_sceneRenderTarget != nullptr ? m_sceneRenderTarget->image(static_cast< SceneRenderTarget::ColorSlot >(slot)) : nullptr;
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneNormalsImage () const noexcept
	{
		return this->currentSceneImage(SceneRenderTarget::Normals);
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneMaterialPropertiesImage () const noexcept
	{
		return this->currentSceneImage(SceneRenderTarget::MaterialProperties);
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneAlbedoImage () const noexcept
	{
		return this->currentSceneImage(SceneRenderTarget::Albedo);
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneVelocityImage () const noexcept
	{
		return this->currentSceneImage(SceneRenderTarget::Velocity);
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSceneReactiveImage () const noexcept
	{
		return this->currentSceneImage(SceneRenderTarget::Reactive);
	}

	const Vulkan::Framebuffer *
	Renderer::overlayFramebuffer () const noexcept
	{
		/* The overlay is recorded in the pass that ends the frame (the post-process pass), not in the scene's. */
		return m_swapChain != nullptr ? m_swapChain->postProcessFramebuffer() : nullptr;
	}

	// The image depends on the chain's current index, so it must be asked for again in each frame
	// rather than kept.
	std::shared_ptr< Vulkan::Image >
	Renderer::currentSwapChainColorImage () const noexcept
	{
		return m_swapChain != nullptr ? m_swapChain->currentColorImage() : nullptr;
	}

	std::shared_ptr< Vulkan::Image >
	Renderer::currentSwapChainDepthStencilImage () const noexcept
	{
		return m_swapChain != nullptr ? m_swapChain->currentDepthStencilImage() : nullptr;
	}

	// VK_FORMAT_UNDEFINED stands for "no swap chain" and must not reach the creation of an image.
	VkFormat
	Renderer::swapChainColorFormat () const noexcept
	{
		return m_swapChain != nullptr ? m_swapChain->colorFormat() : VK_FORMAT_UNDEFINED;
	}

	VkFormat
	Renderer::swapChainDepthStencilFormat () const noexcept
	{
		return m_swapChain != nullptr ? m_swapChain->depthStencilFormat() : VK_FORMAT_UNDEFINED;
	}

	VkImageLayout
	Renderer::swapChainFinalColorLayout () const noexcept
	{
		/* Without a swap chain the presentable layout, as a windowed chain would take. */
		return m_swapChain != nullptr ? m_swapChain->finalColorLayout() : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	}

	// False only for a sender that is null or not a Window; each Window notification answers true,
	// even those ignored below.
	bool
	Renderer::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & /*data*/)
	{
		if ( observable == nullptr || !observable->is(Base::ObservableTrait::getClassUID(Window::ClassId)) )
		{
			return false;
		}

		switch ( notificationCode )
		{
			case Window::FramebufferResized :
			case Window::ContentScaleChanged :
				// No recreation from inside the notification: a resize takes the same route as a
				// failed attempt.
				this->setSwapChainDegraded();
				break;

			default :
				break;
		}

		return true;
	}

	// Blocks the calling thread on the fences of the frame scopes, one after the other.
	void
	Renderer::requestShutdown ()
	{
		TraceInfo{TracerTag} << "Graceful shutdown requested. Waiting for frames in-flight to complete...";

		// Raised before the waits, with release order, so that a thread reading it with acquire
		// sees the request while this one is still waiting.
		m_frameState->shutdownRequested.store(true, std::memory_order_release);

		for ( const auto & scope : m_frameScopes )
		{
			if ( scope.inFlightFence() != nullptr )
			{
				// Each wait has its own limit and its result is dropped, so one that times out
				// does not stop the loop: with three scopes the call can last up to three times
				// FrameTimeout.
				static_cast< void >(scope.inFlightFence()->wait(FrameTimeout));
			}
		}

		TraceInfo{TracerTag} << "All frames in-flight have completed.";
	}
}
