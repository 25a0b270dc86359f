#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A private session bus for one test: a dbus-daemon of its own on a socket in a scratch directory, named by
	 * DBUS_SESSION_BUS_ADDRESS while it lives; stopped at the end.
	 * @note Needs the program "dbus-daemon".
	 */
	class PrivateSessionBus final
	{
		public:

			PrivateSessionBus ();

			PrivateSessionBus (const PrivateSessionBus &) = delete;
			PrivateSessionBus & operator= (const PrivateSessionBus &) = delete;

			~PrivateSessionBus ();

			/** @brief Whether the daemon started and its address is set. */
			[[nodiscard]]
			bool running () const noexcept { return m_daemon > 0; }

			[[nodiscard]]
			const std::string & address () const noexcept { return m_address; }

		private:

			ScratchDirectory m_directory;
			ScopedEnvironment m_environment;
			std::string m_address;
			pid_t m_daemon{0};
	};

	/**
	 * @brief A small desktop notification server on the session bus: owns "org.freedesktop.Notifications", records every
	 * notification it is given and answers with increasing identifiers. Runs on a thread of its own.
	 */
	class NotificationServer final
	{
		public:

			/** @brief One notification as the server received it. */
			struct Received
			{
				std::string application;
				uint32_t replacesIdentifier{0};
				std::string icon;
				std::string summary;
				std::string body;
				int32_t urgency{-1};
				int32_t expiry{0};
			};

			/** @param readsMarkup Whether the server announces the "body-markup" capability. */
			explicit NotificationServer (bool readsMarkup);

			NotificationServer (const NotificationServer &) = delete;
			NotificationServer & operator= (const NotificationServer &) = delete;

			~NotificationServer ();

			/** @brief Whether the server owns its name on the bus. */
			[[nodiscard]]
			bool ready () const noexcept { return m_ready.load(); }

			/** @brief The notifications received so far. */
			[[nodiscard]]
			std::vector< Received > received () const;

			/** @internal Records a notification (the bus thread). */
			uint32_t record (Received notification);

			/** @internal Whether the capabilities include "body-markup". */
			[[nodiscard]]
			bool readsMarkup () const noexcept { return m_readsMarkup; }

		private:

			void serve ();

			bool m_readsMarkup;
			std::atomic_bool m_ready{false};
			std::atomic_bool m_failed{false};
			std::atomic_bool m_stop{false};
			mutable std::mutex m_access;
			std::vector< Received > m_received;
			std::thread m_thread;
	};
}
