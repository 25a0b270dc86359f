#pragma once

#include <cstdint>

#include "ControllerInterface.hpp"

namespace Ovl::Input
{
	/**
	 * @brief What joystick and gamepad controllers share: the bound slot of the windowing library (0 to 15, -1 for
	 * none), the dead zone and sensitivity of the axes, and the disabled switch.
	 * @note Tuning and binding are set by the owner's thread; the device tables are the derived classes'.
	 */
	class GameDeviceController : public ControllerInterface
	{
		public:

			/** @brief The number of device slots of the windowing library. */
			static constexpr int32_t SlotCount{16};

			static constexpr float DefaultDeadZone{0.15F};
			static constexpr float DefaultSensitivity{4.0F};

			void disable (bool state) noexcept override { m_disabled = state; }

			[[nodiscard]]
			bool disabled () const noexcept override { return m_disabled; }

			/** @brief Whether the controller is bound to a slot 0 to 15. */
			[[nodiscard]]
			bool isConnected () const noexcept override { return static_cast< uint32_t >(m_deviceID) < static_cast< uint32_t >(SlotCount); }

			/** @brief Connected and not disabled. */
			[[nodiscard]]
			bool usable () const noexcept { return this->isConnected() && !m_disabled; }

			/** @brief Binds a slot: below 16 it is taken (a negative one leaves the controller unbound); 16 or more is refused with an Error trace and the previous slot stays. */
			void attachDeviceID (int32_t deviceID);

			[[nodiscard]]
			int32_t deviceID () const noexcept { return m_deviceID; }

			[[nodiscard]]
			float deadZone () const noexcept { return m_deadZone; }

			void setDeadZone (float deadZone) noexcept { m_deadZone = deadZone; }

			[[nodiscard]]
			float sensitivity () const noexcept { return m_sensitivity; }

			void setSensitivity (float sensitivity) noexcept { m_sensitivity = sensitivity; }

		protected:

			/** @param tracerTag The trace tag of the derived class. */
			explicit GameDeviceController (const char * tracerTag) noexcept : m_tracerTag{tracerTag} { }

		private:

			const char * m_tracerTag;
			int32_t m_deviceID{-1};
			float m_deadZone{DefaultDeadZone};
			float m_sensitivity{DefaultSensitivity};
			bool m_disabled{false};
	};
}
