/* The window's operations that depend on the display server: X11 through the windowing library. */

#include "Window.hpp"

/* The windowing library's X11 accessors (its native header also wants the RandR headers, which nothing here uses). */
extern "C"
{
	_XDisplay * glfwGetX11Display ();
	unsigned long glfwGetX11Window (GLFWwindow * window);
}

#include "PlatformSpecific/TerminationSignals.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		void
		displayConnectionLost (void * userData)
		{
			if ( auto * window = static_cast< Window * >(userData); window != nullptr )
			{
				window->onDisplayConnectionLost();
			}
		}

		void
		windowLost (void * userData)
		{
			if ( auto * window = static_cast< Window * >(userData); window != nullptr )
			{
				window->onWindowLost();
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

		if ( auto * display = this->getX11Display(); display != nullptr )
		{
			PlatformSpecific::setDisplayLossHandler(display, displayConnectionLost, this);
			PlatformSpecific::setWindowErrorHandler(this->getX11Window(), windowLost, this);
			m_nativeWindowInitialized = true;
		}

		return true;
	}

	void
	Window::releaseNativeWindow () noexcept
	{
		/* A held quit request is not answered: the quit goes on. */
		m_pendingQuitRequest = nullptr;

		if ( !m_nativeWindowInitialized )
		{
			return;
		}

		/* A lost connection is left alone: only the callback is forgotten. */
		PlatformSpecific::setDisplayLossHandler(this->isDisplayConnectionLost() ? nullptr : this->getX11Display(), nullptr, nullptr);
		PlatformSpecific::setWindowErrorHandler(0, nullptr, nullptr);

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
	Window::onWindowLost ()
	{
		if ( m_windowLost.exchange(true, std::memory_order_acq_rel) )
		{
			return;
		}

		TraceError{ClassId} << "The window was destroyed from outside the engine !";

		this->notify(CloseRequested);
	}

	const char *
	Window::processSystemQuitRequest ()
	{
		/* The signal handler only recorded the number: everything else happens here, on the main thread. */
		const char * signalName = PlatformSpecific::TerminationSignalCatcher::takePendingSignalName();

		if ( signalName == nullptr )
		{
			return nullptr;
		}

		if ( m_pendingQuitRequest != nullptr )
		{
			/* A second request while one is held is passed on; the first stays the one to answer. */
			TraceInfo{ClassId} << "The system asks the application to quit again: " << signalName << " received.";
		}
		else
		{
			TraceInfo{ClassId} << "The system asks the application to quit: " << signalName << " received.";

			m_pendingQuitRequest = signalName;
		}

		this->notify(SystemQuitRequested);

		return signalName;
	}

	void
	Window::cancelQuitRequest () noexcept
	{
		if ( m_pendingQuitRequest == nullptr )
		{
			return;
		}

		TraceInfo{ClassId} << "The quit request of the system (" << m_pendingQuitRequest << ") is cancelled : the application runs on.";

		m_pendingQuitRequest = nullptr;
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
