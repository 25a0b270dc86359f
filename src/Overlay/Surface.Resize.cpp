/*
 * Handles size changes of a surface, either by rebuilding the active buffer in place or by
 * preparing a second, transition buffer that is swapped in on commit. processUpdates() drives the
 * rebuilding methods with m_bufferMutex held, so the hooks they call run under that lock. Other
 * callers file a resize request, poll isTransitionBufferReady() and call commitTransitionBuffer().
 * Replaced GPU objects go through retire() and the deferred destructor, since frames in flight may
 * still use them.
 */
#include "Surface.hpp"

#include <algorithm>
#include <mutex>

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Overlay
{
	bool
	Surface::fitsDeviceLimits (const Graphics::Renderer & renderer, uint32_t width, uint32_t height) const
	{
		const auto & device = renderer.device();

		// Without a device no limit can be checked, so the size counts as refused.
		if ( device == nullptr )
		{
			return false;
		}

		const auto limit = device->physicalDevice()->properties().properties.limits.maxImageDimension2D;

		// The limit itself is allowed: with a limit of 16384, a side of 16384 passes and 16385 is
		// refused.
		if ( width <= limit && height <= limit )
		{
			return true;
		}

		TraceError{TracerTag} << "The surface '" << this->name() << "' would be " << width << "x" << height << " px, past the device limit of " << limit << " px per side: the size is refused, the current buffer stays !";

		return false;
	}

	bool
	Surface::updatePhysicalRepresentation (Graphics::Renderer & renderer)
	{
		const auto [width, height] = this->pixelSize();

		if ( width == 0 || height == 0 || !this->fitsDeviceLimits(renderer, width, height) )
		{
			// An empty or refused size reports success on purpose: processUpdates() then marks the
			// generation as applied instead of trying the same size again every frame.
			return true;
		}

		if ( width == m_activeFramebuffer.width() && height == m_activeFramebuffer.height() )
		{
			// For example, an 800x600 surface is asked for 1024x768, then for 800x600 again before
			// the commit. The provider may already follow the 1024x768 buffer, so that buffer is
			// retired and the hook points the provider back to the active one. Without a pending
			// transition there is nothing to undo.
			if ( m_transitionPending.load(std::memory_order_acquire) )
			{
				TraceInfo{TracerTag} << "Surface '" << this->name() << "' came back to its active size (" << width << "x" << height << "px) before its transition was committed: the content provider is re-synced.";

				m_transitionPending.store(false, std::memory_order_release);

				if ( m_transitionBufferMode )
				{
					m_transitionFramebuffer.retire(renderer.deferredDestructor());
					m_transitionState.store(TransitionNone, std::memory_order_release);
				}

				this->onActiveBufferReady(m_activeFramebuffer);
			}

			return true;
		}

		if ( m_transitionBufferMode )
		{
			return this->prepareTransitionBuffer(renderer, width, height);
		}

		return this->rebuildActiveBuffer(renderer, width, height);
	}

	bool
	Surface::prepareTransitionBuffer (Graphics::Renderer & renderer, uint32_t width, uint32_t height)
	{
		// Keeps isTransitionBufferReady() false until the new resources exist. After a failure the
		// state stays as it is while processUpdates() retries.
		m_transitionState.store(TransitionPreparing, std::memory_order_release);

		if ( this->isStaging() )
		{
			bool prepared = false;

			// Scaling the active content gives the transition something to show before the
			// provider repaints. If scaling fails, the buffer starts transparent instead of
			// failing the whole transition.
			if ( !m_startTransitionsEmpty && m_activeFramebuffer.pixmap.isValid() )
			{
				auto resized = Base::PixelFactory::Processor< uint8_t >::resize(m_activeFramebuffer.pixmap, width, height, Base::PixelFactory::FilteringMode::Linear, nullptr);

				if ( resized.isValid() )
				{
					m_transitionFramebuffer.pixmap = std::move(resized);
					m_transitionFramebuffer.pixmap.resetUpdatedArea();
					prepared = true;
				}
				else
				{
					TraceWarning{TracerTag} << "Unable to resize the active pixmap to transition buffer for the surface '" << this->name() << "'. Initializing empty.";
				}
			}

			if ( !prepared && !initializePixmap(m_transitionFramebuffer.pixmap, width, height) )
			{
				TraceError{TracerTag} << "Unable to initialize the transition pixmap for the surface '" << this->name() << "' !";

				return false;
			}
		}

		// The pixmap is filled before this and checked as valid afterwards, so retire() concerns
		// the GPU objects. It must precede the creation, which refuses a framebuffer whose image
		// still exists.
		m_transitionFramebuffer.retire(renderer.deferredDestructor());

		// No clear is requested, because this buffer is not drawn before a commit makes it the
		// active one.
		if ( !this->createFramebufferResources(m_transitionFramebuffer, renderer, width, height, false) )
		{
			m_transitionFramebuffer.destroy();

			return false;
		}

		m_transitionState.store(m_startTransitionsEmpty || !this->isStaging() ? TransitionNoCPUContent : TransitionNone, std::memory_order_release);
		// Remembers that a commit is awaited, so that a return to the active size can cancel it.
		m_transitionPending.store(true, std::memory_order_release);

		this->onTransitionBufferReady(m_transitionFramebuffer);

		return true;
	}

	// Used without transition mode. A staging pixmap restarts transparent at the new size and its
	// old content is lost, so the provider has to paint again after onActiveBufferReady().
	bool
	Surface::rebuildActiveBuffer (Graphics::Renderer & renderer, uint32_t width, uint32_t height)
	{
		if ( this->isStaging() && !initializePixmap(m_activeFramebuffer.pixmap, width, height) )
		{
			TraceError{TracerTag} << "Unable to resize the active pixmap for the surface '" << this->name() << "' !";

			return false;
		}

		m_activeFramebuffer.retire(renderer.deferredDestructor());

		if ( !this->createFramebufferResources(m_activeFramebuffer, renderer, width, height, true) )
		{
			m_activeFramebuffer.destroy();

			return false;
		}

		this->onActiveBufferReady(m_activeFramebuffer);

		return true;
	}

	void
	Surface::requestTransitionBufferResize (uint32_t width, uint32_t height)
	{
		if ( width == 0 || height == 0 || !m_transitionBufferMode )
		{
			return;
		}

		// This separate mutex is held just long enough to copy the request, so the caller does not
		// wait for buffer work. The latest request wins: 800x600 followed by 640x480 before the
		// next update builds 640x480 alone.
		const Base::MutexLock lock{m_transitionRequestMutex};

		m_requestedTransitionWidth = width;
		m_requestedTransitionHeight = height;
		m_transitionResizeRequested = true;
	}

	bool
	Surface::recreateTransitionBufferToRequestedSize (Graphics::Renderer & renderer)
	{
		uint32_t width = 0;
		uint32_t height = 0;

		{
			const Base::MutexLock lock{m_transitionRequestMutex};

			if ( !m_transitionResizeRequested )
			{
				return true;
			}

			width = m_requestedTransitionWidth;
			height = m_requestedTransitionHeight;
			// Cleared in the same locked section that reads the size, so a request filed from here
			// on sets the flag again and is not lost.
			m_transitionResizeRequested = false;
		}

		// A valid buffer that already has the painted size is kept. If the provider painted
		// 801x600 for an 800x600 buffer, the buffer is recreated at 801x600.
		if ( (m_transitionFramebuffer.isValid() && m_transitionFramebuffer.width() == width && m_transitionFramebuffer.height() == height) || !this->fitsDeviceLimits(renderer, width, height) )
		{
			return true;
		}

		TraceWarning{TracerTag} << "Surface '" << this->name() << "' transition buffer size (" << m_transitionFramebuffer.width() << "x" << m_transitionFramebuffer.height() << "px) diverges from the content provider's painted size (" << width << "x" << height << "px). Recreating the transition buffer at the painted size.";

		m_transitionState.store(TransitionPreparing, std::memory_order_release);

		if ( this->isStaging() && !initializePixmap(m_transitionFramebuffer.pixmap, width, height) )
		{
			TraceError{TracerTag} << "Unable to initialize the transition pixmap for the surface '" << this->name() << "' !";

			return false;
		}

		m_transitionFramebuffer.retire(renderer.deferredDestructor());

		if ( !this->createFramebufferResources(m_transitionFramebuffer, renderer, width, height, false) )
		{
			m_transitionFramebuffer.destroy();

			return false;
		}

		// The pixmap was just reset to transparent, so the buffer holds no painted content yet,
		// whatever m_startTransitionsEmpty says.
		m_transitionState.store(TransitionNoCPUContent, std::memory_order_release);

		this->onTransitionBufferMatchedToProvider(m_transitionFramebuffer);

		return true;
	}

	// Never blocks: a busy mutex simply reads as not ready, and the caller asks again later.
	bool
	Surface::isTransitionBufferReady () const
	{
		if ( !m_transitionBufferMode )
		{
			TraceWarning{TracerTag} << "The surface '" << this->name() << "' is not using the transition buffer mode !";

			return false;
		}

		/* A buffer being worked on (by the rendering thread, or by the caller's own hook) is not ready yet. */
		const std::unique_lock< Base::Mutex > lock{m_bufferMutex, std::try_to_lock};

		return lock.owns_lock() && m_transitionFramebuffer.isValid() && m_transitionState.load(std::memory_order_acquire) != TransitionPreparing;
	}

	bool
	Surface::commitTransitionBuffer ()
	{
		if ( !m_transitionBufferMode )
		{
			TraceWarning{TracerTag} << "The surface '" << this->name() << "' is not using the transition buffer mode !";

			return false;
		}

		{
			const Base::MutexLock lock{m_bufferMutex};

			if ( !m_transitionFramebuffer.isValid() )
			{
				TraceError{TracerTag} << "The surface '" << this->name() << "' transition buffer is invalid !";

				return false;
			}

			// The former active buffer lands in the transition slot and stays there until the next
			// preparation retires it. The published descriptor set is not changed here; the next
			// processUpdates() that gets the lock publishes the new one.
			swap(m_activeFramebuffer, m_transitionFramebuffer);

			const auto & properties = *m_framebufferProperties;

			TraceSuccess{TracerTag} << "Surface '" << this->name() << "' transition buffer committed (" << m_activeFramebuffer.width() << "x" << m_activeFramebuffer.height() << "px, scale:" << std::max(properties.scaleX, properties.scaleY) << ").";

			m_transitionState.store(TransitionNone, std::memory_order_release);
			m_transitionPending.store(false, std::memory_order_release);

			// The provider may have painted the pixmap after its image was created, so the image
			// cannot be assumed to match it.
			if ( this->isStaging() )
			{
				/* The whole new pixmap goes up with the next frame. */
				m_activeFramebuffer.pixmap.markEverythingUpdated();
				m_contentUploaded.store(false, std::memory_order_release);
			}
		}

		// Called once the lock is released, so a listener that needs m_bufferMutex is not held up
		// by this commit.
		this->notifyChange();

		return true;
	}
}
