/*
 * Sorts an input script by cycle when it is set, so that each logics step can find the entry in
 * force by binary search and hand its inputs to the controller.
 */
#include "Vehicle.hpp"

#include <algorithm>
#include <cmath>

#include "Scenes/Scene.hpp"

namespace Ovl::Scenes::Component
{
	bool
	Vehicle::setInputScript (std::vector< ScriptEntry > script) noexcept
	{
		const auto finite = [] (const ScriptEntry & entry) noexcept {
			return std::isfinite(entry.throttle) && std::isfinite(entry.steering) && std::isfinite(entry.brake) && std::isfinite(entry.handBrake);
		};

		if ( !std::all_of(script.begin(), script.end(), finite) )
		{
			this->traceNonFiniteValue("setInputScript");

			return false;
		}

		std::stable_sort(script.begin(), script.end(), [] (const ScriptEntry & lhs, const ScriptEntry & rhs) noexcept {
			return lhs.cycle < rhs.cycle;
		});

		m_script = std::move(script);

		return true;
	}

	void
	Vehicle::processLogics (Scene & scene) noexcept
	{
		const auto cycle = scene.processedCycles();

		/* The first entry after the cycle; the one before it is the last one reached. */
		const auto next = std::upper_bound(m_script.cbegin(), m_script.cend(), cycle, [] (uint64_t value, const ScriptEntry & entry) noexcept {
			return value < entry.cycle;
		});

		if ( next == m_script.cbegin() )
		{
			// No entry is reached yet, so the controller keeps the input it has.
			return;
		}

		// With entries at cycles 0, 10 and 10, cycle 12 takes the second 10, which the stable sort
		// left last.
		const auto & entry = *std::prev(next);

		m_controller.setInput(entry.throttle, entry.steering, entry.brake, entry.handBrake);
	}
}
