#pragma once

#include <cstdint>

#include "Support/ScopedEnvironment.hpp"
#include "Support/VirtualDisplay.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A screen of the test's own: a private virtual display of that size, named by DISPLAY while it lives (the
	 * display the process had comes back after). For the tests that assert on the screen's geometry, which a display
	 * inherited from a parent (shared with other programs, of another size) would not give. One thread.
	 */
	class OwnScreen final
	{
		public:

			explicit OwnScreen (uint32_t width = 320, uint32_t height = 240)
			{
				if ( m_display.start(width, height) )
				{
					m_environment.set("DISPLAY", m_display.display());
				}
			}

			/** @brief Whether the server runs and DISPLAY names it. */
			[[nodiscard]]
			bool started () const noexcept { return !m_display.display().empty(); }

		private:

			VirtualDisplay m_display;
			ScopedEnvironment m_environment;
	};
}
