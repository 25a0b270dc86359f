/*
 * Polls a window's mouse buttons through GLFW into the button tables, and prints their state as
 * text, one line per button.
 */
#include "PointerController.hpp"

#include <sstream>

#include "PlatformSpecific/WindowingLibrary.hpp"

namespace Ovl::Input
{
	std::string
	PointerController::getRawState () const
	{
		std::ostringstream text;

		text << "Pointer mapping.\n";

		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			text << "Button #" << button << (state(button) ? " : Pressed\n" : " : Released\n");
		}

		return text.str();
	}

	void
	PointerController::readDeviceState (GLFWwindow * window) noexcept
	{
		// With a null window the query answers released for each button, without a library call.
		readEntries([window] (size_t button) {
			/* Each query consumes a sticky press. */
			return window != nullptr && glfwGetMouseButton(window, static_cast< int >(button)) == GLFW_PRESS;
		});
	}
}
