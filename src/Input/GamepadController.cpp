/*
 * Copies gamepad states from GLFW into a class-wide table of slots and answers queries from that
 * table. readDeviceState takes a snapshot from the library and hands it to storeDeviceState; the
 * instance queries read the record of their bound slot without calling GLFW. Entries are separate
 * relaxed atomics, so a reader running beside a store can see new buttons together with old axes.
 */
#include "GamepadController.hpp"

#include <sstream>

#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Tracer.hpp"

namespace Ovl::Input
{
	namespace
	{
		bool
		validSlot (int32_t deviceID) noexcept
		{
			// The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and fails
			// just as 16 does.
			return static_cast< uint32_t >(deviceID) < static_cast< uint32_t >(GameDeviceController::SlotCount);
		}
	}

	std::array< GamepadController::DeviceState, GameDeviceController::SlotCount > GamepadController::s_devicesState{};

	std::string
	GamepadController::getRawState () const
	{
		// Tests the binding only, so a disabled controller still reports its slot's values here.
		if ( !this->isConnected() )
		{
			return "No gamepad connected !\n";
		}

		const auto & state = s_devicesState[static_cast< size_t >(this->deviceID())];
		std::ostringstream text;

		text << "Gamepad #" << this->deviceID() << " mapping.\n";

		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			text << "Button #" << button << (state.buttons[button].load(std::memory_order_relaxed) != 0 ? " : Pressed\n" : " : Released\n");
		}

		for ( size_t axis = 0; axis < AxisCount; ++axis )
		{
			text << "Axe #" << axis << " : " << state.axes[axis].load(std::memory_order_relaxed) << "\n";
		}

		return text.str();
	}

	bool
	GamepadController::isButtonPressed (GamepadButton button) const noexcept
	{
		// usable() must hold before the table is indexed, as an unbound controller carries the id
		// -1.
		if ( !this->usable() || button >= ButtonCount )
		{
			return false;
		}

		return s_devicesState[static_cast< size_t >(this->deviceID())].buttons[button].load(std::memory_order_relaxed) == GLFW_PRESS;
	}

	float
	GamepadController::axisValue (GamepadAxis axis) const noexcept
	{
		if ( !this->usable() || axis >= AxisCount )
		{
			return 0.0F;
		}

		return s_devicesState[static_cast< size_t >(this->deviceID())].axes[axis].load(std::memory_order_relaxed);
	}

	void
	GamepadController::readDeviceState (int32_t deviceID)
	{
		if ( !validSlot(deviceID) )
		{
			return;
		}

		GLFWgamepadstate state{};

		// GLFW fails here for an empty slot and also for a joystick that has no gamepad mapping.
		if ( glfwGetGamepadState(deviceID, &state) != GLFW_TRUE )
		{
			TraceError{"GamepadController"} << "Gamepad device #" << deviceID << " is not connected !";

			return;
		}

		storeDeviceState(deviceID, state);
	}

	void
	GamepadController::storeDeviceState (int32_t deviceID, const GLFWgamepadstate & state) noexcept
	{
		if ( !validSlot(deviceID) )
		{
			return;
		}

		auto & record = s_devicesState[static_cast< size_t >(deviceID)];

		// ButtonCount and AxisCount equal the array lengths of GLFWgamepadstate, so neither loop
		// needs a length check.
		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			record.buttons[button].store(state.buttons[button], std::memory_order_relaxed);
		}

		for ( size_t axis = 0; axis < AxisCount; ++axis )
		{
			record.axes[axis].store(state.axes[axis], std::memory_order_relaxed);
		}
	}

	void
	GamepadController::clearDeviceState (int32_t deviceID) noexcept
	{
		if ( !validSlot(deviceID) )
		{
			return;
		}

		auto & record = s_devicesState[static_cast< size_t >(deviceID)];

		for ( auto & button : record.buttons )
		{
			button.store(0, std::memory_order_relaxed);
		}

		for ( auto & axis : record.axes )
		{
			axis.store(0.0F, std::memory_order_relaxed);
		}
	}
}
