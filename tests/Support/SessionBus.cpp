/*
 * Runs a session bus daemon for a test and answers desktop notification calls on it from a
 * separate thread. The bus object starts the daemon and publishes its address in the environment;
 * the server's thread then opens the user bus through that address, so the bus must be built
 * first. Calls reach the static handlers through the vtable, with the server as user data, and
 * each notification is stored under a mutex shared with the test's thread. Atomic flags carry
 * readiness, failure and the stop request between the two threads.
 */
#include "SessionBus.hpp"

#include <csignal>
#include <sstream>

#include <systemd/sd-bus.h>

#include "PlatformSpecific/Process.hpp"

namespace Ovl::Tests
{
	namespace
	{
		constexpr auto ServiceName{"org.freedesktop.Notifications"};
		constexpr auto ObjectPath{"/org/freedesktop/Notifications"};

		// Walks the a{sv} hints and leaves the caller's value as it was when no "urgency" key is
		// present, so -1 in a record means the hint was not sent.
		int
		readUrgency (sd_bus_message * message, int32_t & urgency)
		{
			int result = sd_bus_message_enter_container(message, 'a', "{sv}");

			while ( result >= 0 && (result = sd_bus_message_enter_container(message, 'e', "sv")) > 0 )
			{
				const char * key = nullptr;

				if ( (result = sd_bus_message_read(message, "s", &key)) < 0 )
				{
					return result;
				}

				if ( std::string{key} == "urgency" )
				{
					uint8_t value = 0;
					result = sd_bus_message_read(message, "v", "y", &value);
					urgency = value;
				}
				else
				{
					// The value of an unknown key must still be consumed, or the entry could not
					// be exited.
					result = sd_bus_message_skip(message, "v");
				}

				if ( result < 0 || (result = sd_bus_message_exit_container(message)) < 0 )
				{
					return result;
				}
			}

			// Entering an entry gives 0 at the end of the array; leaving the array here lets the
			// caller read the expiry that follows it.
			return result < 0 ? result : sd_bus_message_exit_container(message);
		}

		int
		onNotify (sd_bus_message * message, void * userData, sd_bus_error * /*error*/)
		{
			auto * server = static_cast< NotificationServer * >(userData);
			const char * application = nullptr;
			const char * icon = nullptr;
			const char * summary = nullptr;
			const char * body = nullptr;
			NotificationServer::Received received;

			// Reads follow the "susssasa{sv}i" signature in order: the five leading fields, the
			// skipped string array, the hints, then the expiry.
			int result = sd_bus_message_read(message, "susss", &application, &received.replacesIdentifier, &icon, &summary, &body);

			if ( result < 0 || (result = sd_bus_message_skip(message, "as")) < 0 || (result = readUrgency(message, received.urgency)) < 0 ||
				(result = sd_bus_message_read(message, "i", &received.expiry)) < 0 )
			{
				return result;
			}

			// The pointers belong to the message, so the texts are copied before the handler
			// returns.
			received.application = application;
			received.icon = icon;
			received.summary = summary;
			received.body = body;

			return sd_bus_reply_method_return(message, "u", server->record(std::move(received)));
		}

		int
		onGetCapabilities (sd_bus_message * message, void * userData, sd_bus_error * /*error*/)
		{
			const auto * server = static_cast< const NotificationServer * >(userData);
			sd_bus_message * reply = nullptr;
			int result = sd_bus_message_new_method_return(message, &reply);

			if ( result >= 0 )
			{
				result = server->readsMarkup() ? sd_bus_message_append(reply, "as", 2, "body", "body-markup") : sd_bus_message_append(reply, "as", 1, "body");
			}

			if ( result >= 0 )
			{
				// With a null bus, the reply goes out on the bus the message is attached to.
				result = sd_bus_send(nullptr, reply, nullptr);
			}

			sd_bus_message_unref(reply);

			return result;
		}

		int
		onGetServerInformation (sd_bus_message * message, void * /*userData*/, sd_bus_error * /*error*/)
		{
			return sd_bus_reply_method_return(message, "ssss", "OvalisTestServer", "Ovalis", "1.0", "1.2");
		}

		const sd_bus_vtable NotificationsTable[] = {
			SD_BUS_VTABLE_START(0),
			SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
			SD_BUS_METHOD("GetCapabilities", "", "as", onGetCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
			SD_BUS_METHOD("GetServerInformation", "", "ssss", onGetServerInformation, SD_BUS_VTABLE_UNPRIVILEGED),
			SD_BUS_VTABLE_END
		};
	}

	PrivateSessionBus::PrivateSessionBus ()
	{
		if ( m_directory.path().empty() )
		{
			return;
		}

		std::string output;
		// With --fork the launched process exits once the daemon is in the background, which ends
		// the capture; the address and process number arrive on standard output.
		const auto code = PlatformSpecific::runProcessCapturingOutput({"dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1",
			"--address=unix:path=" + (m_directory / "bus").string()}, output, {std::chrono::milliseconds{10000}});

		std::istringstream lines{output};
		std::string address;
		pid_t daemon = 0;

		if ( code != 0 || !std::getline(lines, address) || !(lines >> daemon) || daemon <= 0 )
		{
			return;
		}

		m_address = address;
		m_daemon = daemon;
		m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_address);
	}

	PrivateSessionBus::~PrivateSessionBus ()
	{
		// A failed start leaves 0 here, and kill() with 0 would signal the test's own process
		// group.
		if ( m_daemon > 0 )
		{
			::kill(m_daemon, SIGTERM);
		}
	}

	NotificationServer::NotificationServer (bool readsMarkup)
		: m_readsMarkup{readsMarkup}
	{
		m_thread = std::thread{[this] { this->serve(); }};

		// Waits until the thread reports success or failure, at most 10 seconds, so that ready()
		// is meaningful once the constructor returns.
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};

		while ( !m_ready && !m_failed && std::chrono::steady_clock::now() < end )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{5});
		}
	}

	NotificationServer::~NotificationServer ()
	{
		m_stop = true;
		m_thread.join();
	}

	std::vector< NotificationServer::Received >
	NotificationServer::received () const
	{
		const std::lock_guard lock{m_access};

		return m_received;
	}

	uint32_t
	NotificationServer::record (Received notification)
	{
		const std::lock_guard lock{m_access};

		m_received.push_back(std::move(notification));

		// The identifier is the new size: 1 for the first notification, 2 for the second, so never
		// 0.
		return static_cast< uint32_t >(m_received.size());
	}

	void
	NotificationServer::serve ()
	{
		sd_bus * bus = nullptr;
		sd_bus_slot * slot = nullptr;

		// The object is registered before the name is requested, so a client that sees the name
		// finds its methods. Without flags, the request fails if another connection owns the name.
		if ( sd_bus_open_user(&bus) < 0 || sd_bus_add_object_vtable(bus, &slot, ObjectPath, ServiceName, NotificationsTable, this) < 0 ||
			sd_bus_request_name(bus, ServiceName, 0) < 0 )
		{
			m_failed = true;
			sd_bus_slot_unref(slot);
			sd_bus_flush_close_unref(bus);

			return;
		}

		m_ready = true;

		while ( !m_stop )
		{
			const int processed = sd_bus_process(bus, nullptr);

			if ( processed < 0 )
			{
				break;
			}

			if ( processed == 0 )
			{
				// Sleeps only when nothing was pending, and for at most 50000 µs (50 ms), which
				// bounds how late the loop notices m_stop while idle.
				sd_bus_wait(bus, 50000);
			}
		}

		sd_bus_slot_unref(slot);
		sd_bus_flush_close_unref(bus);
	}
}
