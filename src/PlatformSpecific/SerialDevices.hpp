#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Net/SerialPort.hpp"

/** @brief The Linux side of the serial ports: the device list from sysfs, and exact rates through termios2. */
namespace Ovl::PlatformSpecific::SerialDevices
{
	/**
	 * @brief The serial devices under a tty class directory ("/sys/class/tty"): ttyS ports whose UART exists, ttyUSB, ttyACM.
	 * @note Paths are deviceDirectory / name; USB data come from the nearest ancestor of the device with an "idVendor"
	 * (ten entries at most); device texts are cut to 255 bytes and dropped when they hold a control character. Unsorted.
	 */
	[[nodiscard]]
	std::vector< Net::SerialPortInfo > enumerate (const std::filesystem::path & ttyClassDirectory, const std::filesystem::path & deviceDirectory);

	/** @brief Sets an exact input and output rate on a terminal (termios2, BOTHER); false when the driver refuses. */
	bool setExactSpeed (int descriptor, uint32_t bitsPerSecond) noexcept;
}
