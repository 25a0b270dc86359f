#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "PlatformManager.hpp"
#include "Settings.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Instance.hpp"
#include "Window.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The start-up chain of the window, as the engine runs it: platform manager, Vulkan instance (validation layer,
	 * with a guard failing the test on validation errors), then the window service; stopped in reverse.
	 * @note Needs the GPU environment (a display and lavapipe). Build it inside a test; the primary services are not
	 * started, so the settings are in memory only.
	 */
	class PlatformHarness final
	{
		public:

			/**
			 * @param items The command line after the binary path (the layer option is added).
			 * @param validation Whether the validation layer and its guard are on (benchmarks measure without them).
			 */
			explicit PlatformHarness (std::vector< std::string > items = {}, bool validation = true);

			PlatformHarness (const PlatformHarness &) = delete;
			PlatformHarness & operator= (const PlatformHarness &) = delete;

			~PlatformHarness ();

			/** @brief Starts the platform manager and the instance; false when either fails. */
			bool startPlatform ();

			/** @brief Starts the window service (after startPlatform()). */
			bool startWindow ();

			/** @brief Removes the validation guard (before the instance is stopped by hand with objects still alive). */
			void dropValidationGuard () noexcept { m_guard.reset(); }

			/** @brief Stops what started, window first. */
			void stop ();

			/** @brief Runs the windowing library's pending events a few times, waiting at most a little each time. */
			static void pumpEvents (int rounds = 10);

			/** @brief Asks an X window to close as a window manager does (WM_DELETE_WINDOW), on a connection of its own. */
			static bool requestClose (unsigned long window);

			/** @brief Unmaps a window through a given connection and waits for the server's answer (errors reach that connection's handler). */
			static void unmapWindow (_XDisplay * display, unsigned long window);

			[[nodiscard]]
			PrimaryServices & primaryServices () noexcept { return m_services.primaryServices(); }

			[[nodiscard]]
			Settings & settings () noexcept { return m_services.settings(); }

			[[nodiscard]]
			Arguments & arguments () noexcept { return m_services.arguments(); }

			[[nodiscard]]
			PlatformManager & platform () noexcept { return m_platform; }

			[[nodiscard]]
			Vulkan::Instance & instance () noexcept { return m_instance; }

			[[nodiscard]]
			Window & window () noexcept { return m_window; }

		private:

			PrimaryServicesHarness m_services;
			PlatformManager m_platform{m_services.primaryServices()};
			Vulkan::Instance m_instance{m_services.identification(), m_services.primaryServices(), false};
			std::unique_ptr< ValidationGuard > m_guard;
			bool m_validation;
			Window m_window{m_services.primaryServices(), m_instance, m_services.identification()};
	};
}
