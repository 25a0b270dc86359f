/* The window's operations that depend on the display server: X11 through the windowing library. */

#include "Window.hpp"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* Xlib calls this once the connection is broken, after its own report; returning keeps the
		 * process alive (Xlib's default ends it) and leaves the connection dead: later calls on it fail quietly. */
		void
		displayConnectionExitHandler (Display * /*display*/, void * userData)
		{
			if ( auto * window = static_cast< Window * >(userData); window != nullptr )
			{
				window->onDisplayConnectionLost();
			}
		}
	}

	bool
	Window::initializeNativeWindow ()
	{
		if ( m_nativeWindowInitialized )
		{
			return true;
		}

		if ( Display * display = this->getX11Display(); display != nullptr )
		{
			XSetIOErrorExitHandler(display, displayConnectionExitHandler, this);
			m_nativeWindowInitialized = true;
		}

		return true;
	}

	void
	Window::releaseNativeWindow () noexcept
	{
		if ( !m_nativeWindowInitialized )
		{
			return;
		}

		/* A lost connection is left alone: nothing can be set on it any more. */
		if ( Display * display = this->getX11Display(); display != nullptr && !this->isDisplayConnectionLost() )
		{
			XSetIOErrorExitHandler(display, nullptr, nullptr);
		}

		m_nativeWindowInitialized = false;
	}

	void
	Window::onDisplayConnectionLost ()
	{
		if ( m_displayConnectionLost.exchange(true, std::memory_order_acq_rel) )
		{
			return;
		}

		TraceError{ClassId} << "The connection to the display server is lost !";

		this->notify(DisplayConnectionLost);
	}

	void
	Window::cancelQuitRequest () noexcept
	{
		/* Quit requests arrive as termination signals here: nothing waits for an answer. */
	}

	void
	Window::disableTitleBar () noexcept
	{
	}

	void
	Window::applyTitleBarTheme () noexcept
	{
	}

	void
	Window::drainDisplayConnection () const noexcept
	{
		/* The main thread's event wait reads the connection; a loss reaches the exit handler there. */
	}

	_XDisplay *
	Window::getX11Display () const noexcept
	{
		if ( m_windowless || m_handle == nullptr )
		{
			return nullptr;
		}

		return glfwGetX11Display();
	}

	unsigned long
	Window::getX11Window () const noexcept
	{
		if ( m_windowless || m_handle == nullptr )
		{
			return 0;
		}

		return glfwGetX11Window(m_handle.get());
	}

	bool
	Window::setUrgencyHint (bool urgent) const noexcept
	{
		return PlatformSpecific::setWindowUrgency(this->getX11Display(), this->getX11Window(), urgent);
	}
}
