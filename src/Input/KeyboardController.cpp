#include "KeyboardController.hpp"

#include <algorithm>
#include <sstream>

#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Types.hpp"

namespace Ovl::Input
{
	namespace
	{
		bool
		inTable (int32_t key) noexcept
		{
			return key >= 0 && static_cast< size_t >(key) < KeyboardController::KeyCount;
		}
	}

	std::array< std::atomic_bool, KeyboardController::KeyCount > KeyboardController::s_deviceState{};
	std::array< std::atomic_bool, KeyboardController::KeyCount > KeyboardController::s_injectedState{};

	std::string
	KeyboardController::getRawState () const
	{
		std::ostringstream text;

		text << "Keyboard mapping.\n";

		for ( int32_t key = FirstKeyCode; key <= LastKeyCode; ++key )
		{
			text << "Key #" << key << (s_deviceState[static_cast< size_t >(key)].load(std::memory_order_relaxed) ? " : Pressed\n" : " : Released\n");
		}

		return text.str();
	}

	bool
	KeyboardController::isKeyPressed (int32_t key) const noexcept
	{
		if ( !inTable(key) || m_disabled )
		{
			return false;
		}

		return s_deviceState[static_cast< size_t >(key)].load(std::memory_order_relaxed);
	}

	bool
	KeyboardController::isKeyReleased (int32_t key) const noexcept
	{
		if ( !inTable(key) || m_disabled )
		{
			return true;
		}

		return !s_deviceState[static_cast< size_t >(key)].load(std::memory_order_relaxed);
	}

	bool
	KeyboardController::isAnyKeyPressed () const noexcept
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
	KeyboardController::changeKeyState (int32_t key, bool pressed) noexcept
	{
		if ( inTable(key) )
		{
			s_deviceState[static_cast< size_t >(key)].store(pressed, std::memory_order_relaxed);
		}
	}

	void
	KeyboardController::injectKeyState (int32_t key, bool pressed) noexcept
	{
		if ( inTable(key) )
		{
			s_injectedState[static_cast< size_t >(key)].store(pressed, std::memory_order_relaxed);
			s_deviceState[static_cast< size_t >(key)].store(pressed, std::memory_order_relaxed);
		}
	}

	void
	KeyboardController::readDeviceState (GLFWwindow * window) noexcept
	{
		for ( size_t key = 0; key < KeyCount; ++key )
		{
			/* The library knows keys from the space bar on; each query consumes a sticky press. */
			const bool raw = window != nullptr && key >= static_cast< size_t >(FirstKeyCode) && glfwGetKey(window, static_cast< int >(key)) == GLFW_PRESS;

			s_deviceState[key].store(s_injectedState[key].load(std::memory_order_relaxed) || raw, std::memory_order_relaxed);
		}
	}

	void
	KeyboardController::resetState () noexcept
	{
		for ( size_t key = 0; key < KeyCount; ++key )
		{
			s_injectedState[key].store(false, std::memory_order_relaxed);
			s_deviceState[key].store(false, std::memory_order_relaxed);
		}
	}
}
