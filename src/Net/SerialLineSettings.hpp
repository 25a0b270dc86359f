#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "SerialPort.hpp"

/* The terminal settings behind SerialPort::open(), apart so that each rule can be checked on its own. */
namespace Ovl::Net::SerialLineSettings
{
	/** @brief The terminal interface's constant for a rate; empty for a rate it has none for (set exactly afterwards). Pure. */
	[[nodiscard]]
	std::optional< speed_t > standardSpeed (uint32_t bitsPerSecond) noexcept;

	/**
	 * @brief Raw mode with the configuration's framing, parity and flow control: no translation, no line editing, no echo,
	 * no signals, reads that return at once with what is there. The speed is left alone. Pure.
	 */
	void apply (termios & settings, const SerialPortConfig & config) noexcept;
}
