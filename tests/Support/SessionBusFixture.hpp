#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "Support/ExternalTool.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/SessionBus.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A test with a private session bus and a built (unstarted) window with in-memory settings, for the desktop
	 * notification cases. SetUp() ends the test when the bus cannot start (a failure under CI without dbus-daemon).
	 */
	class SessionBusFixture : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("dbus-daemon");

				m_bus = std::make_unique< PrivateSessionBus >();
				ASSERT_TRUE(m_bus->running());
			}

			PlatformHarness m_harness;
			std::unique_ptr< PrivateSessionBus > m_bus;
	};
}
