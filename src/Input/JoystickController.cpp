/*
 * Keeps the last stored axes, buttons and hats of each joystick slot in a class-wide table and
 * answers queries from it. readDeviceState fetches three GLFW arrays, reported turns each into a
 * span, and storeDeviceState copies them into the slot's record. The single-value queries go
 * through boundState and fall back to a neutral answer when it gives null. getRawState indexes the
 * table directly, so it also reports a disabled controller.
 */
#include "JoystickController.hpp"

#include <algorithm>
#include <sstream>

#include "PlatformSpecific/WindowingLibrary.hpp"

namespace Ovl::Input
{
	namespace
	{
		bool
		validSlot (int32_t deviceID) noexcept
		{
			// A negative id wraps to a huge unsigned value, so this one comparison refuses both -1
			// and 16.
			return static_cast< uint32_t >(deviceID) < static_cast< uint32_t >(GameDeviceController::SlotCount);
		}

		/* The library's array of a device, empty when it reports none. */
		template< typename element_t >
		std::span< const element_t >
		reported (const element_t * values, int count) noexcept
		{
			// GLFW gives a null array for an absent device; the empty span makes the matching copy
			// loop run zero times.
			return values != nullptr && count > 0 ? std::span< const element_t >{values, static_cast< size_t >(count)} : std::span< const element_t >{};
		}
	}

	std::array< JoystickController::DeviceState, GameDeviceController::SlotCount > JoystickController::s_devicesState{};

	const JoystickController::DeviceState *
	JoystickController::boundState () const noexcept
	{
		// The pointer leads into the static table, so it stays valid after the controller is gone,
		// and what it shows changes with each store.
		return this->usable() ? &s_devicesState[static_cast< size_t >(this->deviceID())] : nullptr;
	}

	std::string
	JoystickController::getRawState () const
	{
		if ( !this->isConnected() )
		{
			return "No joystick connected !\n";
		}

		const auto & state = s_devicesState[static_cast< size_t >(this->deviceID())];
		std::ostringstream text;

		text << "Joystick #" << this->deviceID() << " mapping.\n";

		for ( size_t axis = 0; axis < AxisCount; ++axis )
		{
			text << "Axe #" << axis << " : " << state.axes[axis].load(std::memory_order_relaxed) << "\n";
		}

		for ( size_t button = 0; button < ButtonCount; ++button )
		{
			text << "Button #" << button << (state.buttons[button].load(std::memory_order_relaxed) ? " : Pressed\n" : " : Released\n");
		}

		for ( size_t hat = 0; hat < HatCount; ++hat )
		{
			text << "Hat #" << hat << " : " << static_cast< unsigned >(state.hats[hat].load(std::memory_order_relaxed)) << "\n";
		}

		return text.str();
	}

	float
	JoystickController::axeValue (JoystickAxis axis) const noexcept
	{
		const auto * state = this->boundState();

		if ( state == nullptr || axis >= AxisCount )
		{
			return 0.0F;
		}

		const float value = state->axes[axis].load(std::memory_order_relaxed);

		// The dead zone is a threshold and is not subtracted from the value. With the defaults
		// 0.15 and 4, an axis at 0.1 gives 0, one at 0.5 gives 2 and one at -0.5 gives -2, so
		// results can leave the range -1 to 1.
		return value > this->deadZone() || value < -this->deadZone() ? value * this->sensitivity() : 0.0F;
	}

	bool
	JoystickController::isButtonPressed (int32_t button) const noexcept
	{
		const auto * state = this->boundState();

		// The cast also turns a negative button into a value above the limit.
		if ( state == nullptr || static_cast< uint32_t >(button) >= ButtonCount )
		{
			return false;
		}

		return state->buttons[static_cast< size_t >(button)].load(std::memory_order_relaxed);
	}

	bool
	JoystickController::isButtonReleased (int32_t button) const noexcept
	{
		const auto * state = this->boundState();

		if ( state == nullptr || static_cast< uint32_t >(button) >= ButtonCount )
		{
			// With no usable slot or no such button the answer is released, the counterpart of the
			// false given by isButtonPressed.
			return true;
		}

		return !state->buttons[static_cast< size_t >(button)].load(std::memory_order_relaxed);
	}

	uint8_t
	JoystickController::hatValue (int32_t hat) const noexcept
	{
		const auto * state = this->boundState();

		if ( state == nullptr || static_cast< uint32_t >(hat) >= HatCount )
		{
			// 0 is GLFW's centred position, so a hat that cannot be read looks untouched.
			return 0;
		}

		return state->hats[static_cast< size_t >(hat)].load(std::memory_order_relaxed);
	}

	void
	JoystickController::readDeviceState (int32_t deviceID) noexcept
	{
		if ( !validSlot(deviceID) )
		{
			return;
		}

		int axisCount = 0;
		int buttonCount = 0;
		int hatCount = 0;
		// GLFW owns the returned arrays and may invalidate them on a later call or a
		// disconnection, so they are copied before this method returns.
		const auto * axes = glfwGetJoystickAxes(deviceID, &axisCount);
		const auto * buttons = glfwGetJoystickButtons(deviceID, &buttonCount);
		const auto * hats = glfwGetJoystickHats(deviceID, &hatCount);

		storeDeviceState(deviceID, reported(axes, axisCount), reported(buttons, buttonCount), reported(hats, hatCount));
	}

	void
	JoystickController::storeDeviceState (int32_t deviceID, std::span< const float > axes, std::span< const unsigned char > buttons, std::span< const unsigned char > hats) noexcept
	{
		if ( !validSlot(deviceID) )
		{
			return;
		}

		auto & state = s_devicesState[static_cast< size_t >(deviceID)];

		// The shorter of the two lengths bounds the copy. A device with 2 axes updates axes 0 and
		// 1, and the other entries keep their earlier values; axes beyond AxisCount are dropped.
		for ( size_t axis = 0; axis < std::min(axes.size(), AxisCount); ++axis )
		{
			state.axes[axis].store(axes[axis], std::memory_order_relaxed);
		}

		for ( size_t button = 0; button < std::min(buttons.size(), ButtonCount); ++button )
		{
			// Reduced to a bool here, so readers need no GLFW constant.
			state.buttons[button].store(buttons[button] == GLFW_PRESS, std::memory_order_relaxed);
		}

		for ( size_t hat = 0; hat < std::min(hats.size(), HatCount); ++hat )
		{
			state.hats[hat].store(hats[hat], std::memory_order_relaxed);
		}
	}

	void
	JoystickController::clearDeviceState (int32_t deviceID) noexcept
	{
		if ( !validSlot(deviceID) )
		{
			return;
		}

		auto & state = s_devicesState[static_cast< size_t >(deviceID)];

		// Unlike a store, this reaches every entry of the record, however few the device reported.
		for ( auto & axis : state.axes )
		{
			axis.store(0.0F, std::memory_order_relaxed);
		}

		for ( auto & button : state.buttons )
		{
			button.store(false, std::memory_order_relaxed);
		}

		for ( auto & hat : state.hats )
		{
			hat.store(0, std::memory_order_relaxed);
		}
	}
}
