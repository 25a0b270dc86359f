#include "KeyboardController.hpp"

#include <sstream>

#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Types.hpp"

namespace Ovl::Input
{
	std::string
	KeyboardController::getRawState () const
	{
		std::ostringstream text;

		text << "Keyboard mapping.\n";

		for ( int32_t key = FirstKeyCode; key <= LastKeyCode; ++key )
		{
			text << "Key #" << key << (state(static_cast< size_t >(key)) ? " : Pressed\n" : " : Released\n");
		}

		return text.str();
	}

	void
	KeyboardController::readDeviceState (GLFWwindow * window) noexcept
	{
		readEntries([window] (size_t key) {
			/* The library knows keys from the space bar on; each query consumes a sticky press. */
			return window != nullptr && key >= static_cast< size_t >(FirstKeyCode) && glfwGetKey(window, static_cast< int >(key)) == GLFW_PRESS;
		});
	}
}
