/*
 * Turns keypad releases and held gamepad buttons into moves and turns of one node, through that
 * node's own operations. A released key goes through onKeyRelease(), which either changes the
 * stored mode and transform space or makes one step that reads both. update() reads button states
 * instead and applies a full step per call while a button is held, so the speed follows how often
 * it is called. Both paths share the node and the step sizes, but the gamepad path names its
 * spaces itself and ignores those chosen on the keypad.
 */
#include "NodeController.hpp"

#include <numbers>

#include "Input/Types.hpp"
#include "Node.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		[[nodiscard]]
		float
		radians (float degrees) noexcept
		{
			return degrees * std::numbers::pi_v< float > / 180.0F;
		}
	}

	bool
	NodeController::onKeyRelease (int32_t key, int32_t /*scancode*/, int32_t /*modifiers*/)
	{
		// Returning false leaves the key to other listeners. stepKeypad() dereferences the node
		// without a test and relies on this one.
		if ( m_node == nullptr )
		{
			return false;
		}

		switch ( key )
		{
			case Input::KeyPad0 :
				this->switchTransformSpace();
				return true;

			case Input::KeyPadDecimal :
				this->switchControlMode();
				return true;

			case Input::KeyPad4 : this->stepKeypad(0, 1.0F); return true;
			case Input::KeyPad5 : this->stepKeypad(1, 1.0F); return true;
			case Input::KeyPad6 : this->stepKeypad(2, 1.0F); return true;
			case Input::KeyPad7 : this->stepKeypad(0, -1.0F); return true;
			case Input::KeyPad8 : this->stepKeypad(1, -1.0F); return true;
			case Input::KeyPad9 : this->stepKeypad(2, -1.0F); return true;

			default :
				return false;
		}
	}

	void
	NodeController::stepKeypad (size_t axis, float sign) const noexcept
	{
		if ( m_rotationMode )
		{
			// The step is stored in degrees while the node turns in radians: the default of 1
			// becomes about 0.01745.
			const auto angle = sign * radians(m_rotationStep);

			switch ( axis )
			{
				case 0 : m_node->yaw(angle, m_transformSpace); break;
				case 1 : m_node->pitch(angle, m_transformSpace); break;
				default : m_node->roll(angle, m_transformSpace); break;
			}

			return;
		}

		LocatableInterface::Vector3 distance;
		// Only the chosen axis is written, so the step relies on default construction leaving the
		// other two at zero. With the default step, keypad 7 gives (-6, 0, 0).
		distance[axis] = sign * m_translationStep;

		m_node->move(distance, m_transformSpace);
	}

	void
	NodeController::switchTransformSpace () noexcept
	{
		switch ( m_transformSpace )
		{
			case TransformSpace::Local :
				m_transformSpace = TransformSpace::Parent;
				TraceInfo{TracerTag} << "Transform space : Parent.";
				break;

			case TransformSpace::Parent :
				m_transformSpace = TransformSpace::World;
				TraceInfo{TracerTag} << "Transform space : World.";
				break;

			case TransformSpace::World :
				m_transformSpace = TransformSpace::Local;
				TraceInfo{TracerTag} << "Transform space : Local.";
				break;
		}
	}

	void
	NodeController::switchControlMode () noexcept
	{
		// The space is overwritten on each switch, so a choice made with switchTransformSpace()
		// does not survive a change of mode.
		if ( m_rotationMode )
		{
			m_rotationMode = false;
			m_transformSpace = TransformSpace::Parent;

			TraceInfo{TracerTag} << "Translation mode (Parent transform space).";
		}
		else
		{
			m_rotationMode = true;
			m_transformSpace = TransformSpace::Local;

			TraceInfo{TracerTag} << "Rotation mode (Local transform space).";
		}
	}

	void
	NodeController::update () const noexcept
	{
		/* isButtonPressed() asks usable() first: an unbound or disabled gamepad reads as nothing held. */
		if ( m_node == nullptr || !m_gamepad.usable() )
		{
			return;
		}

		using Input::GamepadButton;
		using Space = TransformSpace;

		const auto held = [this] (GamepadButton button) {
			return m_gamepad.isButtonPressed(button);
		};
		const auto step = m_translationStep;
		const auto angle = radians(m_rotationStep);

		// X is tested before Y: with both held, only this block runs. Inside a block the tests are
		// independent, so two directions combine into a diagonal and opposite ones cancel out.
		if ( held(Input::ButtonX) )
		{
			if ( held(Input::ButtonDPadUp) ) { m_node->moveY(step, Space::Local); }
			if ( held(Input::ButtonDPadDown) ) { m_node->moveY(-step, Space::Local); }
			if ( held(Input::ButtonDPadLeft) ) { m_node->moveX(-step, Space::Local); }
			if ( held(Input::ButtonDPadRight) ) { m_node->moveX(step, Space::Local); }
			if ( held(Input::ButtonLeftBumper) ) { m_node->roll(angle, Space::Local); }
			if ( held(Input::ButtonRightBumper) ) { m_node->roll(-angle, Space::Local); }
		}
		else if ( held(Input::ButtonY) )
		{
			if ( held(Input::ButtonDPadUp) ) { m_node->moveZ(-step, Space::Local); }
			if ( held(Input::ButtonDPadDown) ) { m_node->moveZ(step, Space::Local); }
			if ( held(Input::ButtonDPadLeft) ) { m_node->moveX(-step, Space::Local); }
			if ( held(Input::ButtonDPadRight) ) { m_node->moveX(step, Space::Local); }
			if ( held(Input::ButtonLeftBumper) ) { m_node->moveY(step, Space::Local); }
			if ( held(Input::ButtonRightBumper) ) { m_node->moveY(-step, Space::Local); }
		}
		else
		{
			if ( held(Input::ButtonDPadUp) ) { m_node->moveZ(-step, Space::Local); }
			if ( held(Input::ButtonDPadDown) ) { m_node->moveZ(step, Space::Local); }
			// Yaw uses the Y axis of the World space while pitch keeps the node's own axis, so the
			// turning axis does not tilt with the node.
			if ( held(Input::ButtonDPadLeft) ) { m_node->yaw(angle, Space::World); }
			if ( held(Input::ButtonDPadRight) ) { m_node->yaw(-angle, Space::World); }
			if ( held(Input::ButtonLeftBumper) ) { m_node->pitch(-angle, Space::Local); }
			if ( held(Input::ButtonRightBumper) ) { m_node->pitch(angle, Space::Local); }
		}
	}
}
