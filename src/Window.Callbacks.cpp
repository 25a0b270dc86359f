/*
 * Turns GLFW window events into updates of the window's cached state and into notifications. Each
 * callback recovers the Window through fromHandle() and does nothing when there is none. Where an
 * event carries values, they are stored in m_state before notify() runs, so an observer that reads
 * the window back finds the values of the event.
 */
#include "Window.hpp"

#include "Window.Internal.hpp"

namespace Ovl
{
	using namespace WindowDetail;

	// The user pointer holds a UserPointerRecord, not the Window itself. A null handle, an unset
	// pointer and a record without a window all give null, so callers must test the result.
	Window *
	Window::fromHandle (GLFWwindow * window) noexcept
	{
		if ( window == nullptr )
		{
			return nullptr;
		}

		const auto * record = static_cast< const UserPointerRecord * >(glfwGetWindowUserPointer(window));

		return record != nullptr ? record->window : nullptr;
	}

	void
	Window::windowPositionCallback (GLFWwindow * window, int x, int y)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->m_state.windowXPosition = x;
			self->m_state.windowYPosition = y;
			self->notify(Moved);
		}
	}

	void
	Window::windowSizeCallback (GLFWwindow * window, int width, int height)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->m_state.windowWidth = nonNegative(width);
			self->m_state.windowHeight = nonNegative(height);
			// GLFW has no callback for the frame borders, so the cached ones are refreshed with
			// each size event, before the notification.
			glfwGetWindowFrameSize(window, &self->m_state.borderLeftSize, &self->m_state.borderTopSize, &self->m_state.borderRightSize, &self->m_state.borderBottomSize);
			self->notify(Resized);
		}
	}

	void
	Window::windowCloseCallback (GLFWwindow * window)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			/* The window never closes by itself: the engine decides. */
			glfwSetWindowShouldClose(window, GLFW_FALSE);
			// GLFW reports both cases through this one callback; the check decides which of the
			// two notifications goes out.
			self->notify(self->isDisplayConnectionLost() ? DisplayConnectionLost : CloseRequested);
		}
	}

	void
	Window::windowRefreshCallback (GLFWwindow * window)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(RefreshRequested);
		}
	}

	void
	Window::windowFocusCallback (GLFWwindow * window, int focused)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(focused == GLFW_TRUE ? Focused : Blurred);
		}
	}

	void
	Window::windowIconifyCallback (GLFWwindow * window, int iconified)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(iconified == GLFW_TRUE ? Iconified : Restored);
		}
	}

	void
	Window::windowMaximizeCallback (GLFWwindow * window, int maximized)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(maximized == GLFW_TRUE ? Maximized : Unmaximized);
		}
	}

	void
	Window::framebufferSizeCallback (GLFWwindow * window, int width, int height)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->storeFramebufferSize(nonNegative(width), nonNegative(height));

			int windowWidth = 0;
			int windowHeight = 0;

			// Reads the window size too, so that both cached sizes agree when FramebufferResized
			// goes out, whichever of the two size events comes first. GLFW gives zeros on an
			// error; the last known size is then kept.
			glfwGetWindowSize(window, &windowWidth, &windowHeight);

			if ( windowWidth > 0 && windowHeight > 0 )
			{
				self->m_state.windowWidth = static_cast< uint32_t >(windowWidth);
				self->m_state.windowHeight = static_cast< uint32_t >(windowHeight);
			}

			self->notify(FramebufferResized);
		}
	}

	void
	Window::windowContentScaleCallback (GLFWwindow * window, float xScale, float yScale)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->m_state.contentXScale = xScale;
			self->m_state.contentYScale = yScale;
			self->notify(ContentScaleChanged);
		}
	}
}
