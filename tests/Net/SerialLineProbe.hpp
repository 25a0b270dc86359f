#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Ovl::Tests
{
	/** @brief A terminal's settings as the kernel holds them, read through a descriptor of the test's own. */
	struct SerialLineSettings
	{
		uint32_t inputSpeed{0};
		uint32_t outputSpeed{0};
		uint32_t controlFlags{0};
		uint32_t inputFlags{0};
		uint32_t outputFlags{0};
		uint32_t localFlags{0};
		uint8_t minimumCount{0};
		uint8_t timeTenths{0};
		/** @brief The rate is set as an exact number, not through a rate constant. */
		bool exactRate{false};
	};

	/** @brief Opens the terminal and reads its settings with the kernel's termios2 request; empty when that fails. */
	[[nodiscard]]
	std::optional< SerialLineSettings > readSerialLineSettings (const std::string & path);
}
