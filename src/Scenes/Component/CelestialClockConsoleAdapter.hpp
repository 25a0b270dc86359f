#pragma once

#include <memory>
#include <string>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "CelestialClock": thirteen commands that read one celestial clock of the active scene,
	 * run and pause it, move it in time (a time of day, a planet-model date, a UTC instant, now), move its observer,
	 * pace it, change its sun's photometry and search when a planet can be seen, each taking the entity address and the
	 * component name first. Arguments, the system time and the machine's place are worked out before the scene is
	 * touched; the replies carry the clock's state as JSON. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeCelestialClockConsoleAdapter (ActiveSceneAccess access);

	/**
	 * @brief The UTC text YYYY-MM-DDTHH:MM:SS.sssZ of a Julian day UT, rounded to the nearest millisecond, never with a
	 * 60th second; "invalid" when not finite or, once rounded, outside 1583-01-01 up to 10000-01-01 excluded. Any thread.
	 */
	[[nodiscard]]
	std::string utcText (double julianDay) noexcept;
}
