#include "PointerController.hpp"

#include <algorithm>
#include <sstream>

#include "PlatformSpecific/WindowingLibrary.hpp"

namespace Ovl::Input
{
	std::array< std::atomic_bool, PointerController::ButtonCount > PointerController::s_deviceState{};
	std::array< std::atomic_bool, PointerController::ButtonCount > PointerController::s_injectedState{};

	std::string
	PointerController::getRawState () const
	{
		std::ostringstream text;

		text << "Pointer mapping.\n";

		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			text << "Button #" << button << (s_deviceState[button].load(std::memory_order_relaxed) ? " : Pressed\n" : " : Released\n");
		}

		return text.str();
	}

	bool
	PointerController::isButtonPressed (MouseButton button) const noexcept
	{
		if ( button >= ButtonCount || m_disabled )
		{
			return false;
		}

		return s_deviceState[button].load(std::memory_order_relaxed);
	}

	bool
	PointerController::isButtonReleased (MouseButton button) const noexcept
	{
		if ( button >= ButtonCount || m_disabled )
		{
			return true;
		}

		return !s_deviceState[button].load(std::memory_order_relaxed);
	}

	bool
	PointerController::isAnyButtonPressed () const noexcept
	{
		if ( m_disabled )
		{
			return false;
		}

		return std::any_of(s_deviceState.begin(), s_deviceState.end(), [] (const std::atomic_bool & state) {
			return state.load(std::memory_order_relaxed);
		});
	}

	void
	PointerController::injectButtonState (int32_t button, bool pressed) noexcept
	{
		if ( button >= 0 && static_cast< size_t >(button) < ButtonCount )
		{
			s_injectedState[static_cast< size_t >(button)].store(pressed, std::memory_order_relaxed);
			s_deviceState[static_cast< size_t >(button)].store(pressed, std::memory_order_relaxed);
		}
	}

	void
	PointerController::readDeviceState (GLFWwindow * window) noexcept
	{
		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			/* Each query consumes a sticky press. */
			const bool raw = window != nullptr && glfwGetMouseButton(window, static_cast< int >(button)) == GLFW_PRESS;

			s_deviceState[button].store(s_injectedState[button].load(std::memory_order_relaxed) || raw, std::memory_order_relaxed);
		}
	}

	void
	PointerController::resetState () noexcept
	{
		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			s_injectedState[button].store(false, std::memory_order_relaxed);
			s_deviceState[button].store(false, std::memory_order_relaxed);
		}
	}
}
