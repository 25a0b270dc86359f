/* The renderer around its frames: the recovery of a degraded swap chain, the recreation of the rendering system, the
 * window notifications it follows and the shutdown request. */

#include "Renderer.hpp"

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Surface.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	bool
	Renderer::SwapChainRetry::due (std::chrono::steady_clock::time_point now) const noexcept
	{
		return m_attempts == 0 || now - m_lastAttempt >= SwapChainRetryInterval;
	}

	Renderer::SwapChainRetry::Verdict
	Renderer::SwapChainRetry::recordFailure (std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point lastOutOfMemory) noexcept
	{
		++m_attempts;
		m_lastAttempt = now;

		if ( lastOutOfMemory != std::chrono::steady_clock::time_point{} && now - lastOutOfMemory <= RecentOutOfMemory )
		{
			m_recentOutOfMemory = true;
		}

		if ( m_attempts < MaxSwapChainRetries )
		{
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

		m_attempts = 0;
		m_recentOutOfMemory = false;
	}

	void
	Renderer::retryDegradedSwapChain ()
	{
		if ( this->hasGivenUp() )
		{
			return;
		}

		const auto now = std::chrono::steady_clock::now();

		if ( !m_swapChainRetry.due(now) )
		{
			return;
		}

		const bool recreated = m_recreationOverride ? m_recreationOverride(false) : this->recreateRenderingSubSystem(false);

		if ( recreated )
		{
			/* A chain degraded again during the recreation is retried by the next frame. */
			if ( m_swapChain != nullptr && m_swapChain->status() == Vulkan::SwapChainStatus::Ready )
			{
				m_swapChainRetry.recordSuccess();
			}

			return;
		}

		const auto lastOutOfMemory = m_device != nullptr ? m_device->lastOutOfDeviceMemory() : std::chrono::steady_clock::time_point{};

		switch ( m_swapChainRetry.recordFailure(std::chrono::steady_clock::now(), lastOutOfMemory) )
		{
			case SwapChainRetry::Verdict::Retry :
				this->setSwapChainDegraded();
				break;

			case SwapChainRetry::Verdict::GiveUpOnVideoMemory :
				m_videoMemoryExhausted.store(true, std::memory_order_release);
				m_gaveUp.store(true, std::memory_order_release);
				break;

			case SwapChainRetry::Verdict::GiveUp :
				m_gaveUp.store(true, std::memory_order_release);
				break;
		}
	}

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
			const auto packed = m_window.framebufferExtent();

			if ( (packed >> 32) == 0 || (packed & 0xFFFFFFFFU) == 0 )
			{
				return true;
			}
		}

		m_device->waitIdle("Renderer::recreateSystem()");

		/* The copies of a running capture completed with the device idle; a chain of another size ends it as resized. */
		{
			const auto packed = windowed ? m_window.framebufferExtent() : Window::packExtent(m_swapChain->width(), m_swapChain->height());

			m_frameCapture.abandonOnRecreation(static_cast< uint32_t >(packed >> 32), static_cast< uint32_t >(packed & 0xFFFFFFFFU));
		}

		if ( windowed )
		{
			auto * surface = m_window.surface();

			if ( surface == nullptr || !surface->update(m_device) )
			{
				TraceError{TracerTag} << "Unable to update the handle surface from a framebuffer resized!";

				return false;
			}

			const auto & extent = surface->capabilities().currentExtent;

			if ( extent.width == 0 || extent.height == 0 )
			{
				return true;
			}
		}

		if ( !(full ? m_swapChain->fullRecreate() : m_swapChain->recreate()) )
		{
			return false;
		}

		this->publishSwapChainExtent();

		/* The frame slots follow the image count; the rendering system is idle (the device waited above). */
		if ( m_swapChain->imageCount() != this->frameScopeCount() )
		{
			TraceInfo{TracerTag} << "The swap-chain now has " << m_swapChain->imageCount() << " images (" << this->frameScopeCount() << " before): the frame scopes are rebuilt.";

			if ( !this->createRenderingSystem(m_swapChain->imageCount()) )
			{
				return false;
			}
		}

		/* The pipelines built for the destroyed render passes are never handed out again. */
		this->releaseStaleCacheEntries();

		this->notify(RenderingSystemRecreated);

		return true;
	}

	const Vulkan::Framebuffer *
	Renderer::overlayFramebuffer () const noexcept
	{
		return m_swapChain != nullptr ? m_swapChain->framebuffer() : nullptr;
	}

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
				this->setSwapChainDegraded();
				break;

			default :
				break;
		}

		return true;
	}

	void
	Renderer::requestShutdown ()
	{
		TraceInfo{TracerTag} << "Graceful shutdown requested. Waiting for frames in-flight to complete...";

		m_shutdownRequested.store(true, std::memory_order_release);

		for ( const auto & scope : m_frameScopes )
		{
			if ( scope.inFlightFence() != nullptr )
			{
				static_cast< void >(scope.inFlightFence()->wait(FrameTimeout));
			}
		}

		TraceInfo{TracerTag} << "All frames in-flight have completed.";
	}
}
