/*
 * Sends a desktop notification over the D-Bus session bus with sd-bus. show() opens a connection
 * for each call, asks the bus whether a notification server is present, asks that server whether
 * it reads markup, and only then sends the notification. Small owning types release the
 * connection, the replies and the errors on each return path.
 */
#include "Notification.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include <systemd/sd-bus.h>

#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl::PlatformSpecific::Desktop
{
	namespace
	{
		constexpr auto ObjectPath{"/org/freedesktop/Notifications"};
		constexpr auto BusService{"org.freedesktop.DBus"};
		constexpr auto BusPath{"/org/freedesktop/DBus"};

		/* The urgency levels of the notification protocol. */
		constexpr uint8_t NormalUrgency{1};
		constexpr uint8_t CriticalUrgency{2};

		struct BusDeleter
		{
			// Flushes what is still queued before closing, then drops the reference.
			void operator() (sd_bus * bus) const noexcept { sd_bus_flush_close_unref(bus); }
		};

		struct MessageDeleter
		{
			void operator() (sd_bus_message * message) const noexcept { sd_bus_message_unref(message); }
		};

		using BusHandle = std::unique_ptr< sd_bus, BusDeleter >;
		using MessageHandle = std::unique_ptr< sd_bus_message, MessageDeleter >;

		/* A bus error, freed with its owner. */
		class BusError final
		{
			public:

				BusError () noexcept = default;

				// A copy would share the strings of the error, and both destructors would free
				// them.
				BusError (const BusError & copy) = delete;
				BusError & operator= (const BusError & copy) = delete;

				~BusError () { sd_bus_error_free(&m_error); }

				sd_bus_error * get () noexcept { return &m_error; }

				// Prefers the message sent with the error. Without one, the result is a negative
				// errno value as sd-bus returns it, and is negated for strerror().
				[[nodiscard]]
				std::string
				text (int result) const
				{
					if ( m_error.message != nullptr )
					{
						return m_error.message;
					}

					return std::strerror(-result);
				}

			private:

				sd_bus_error m_error{SD_BUS_ERROR_NULL};
		};

		const char *
		iconNameOf (std::optional< NotificationIcon > icon) noexcept
		{
			if ( !icon.has_value() )
			{
				return "";
			}

			switch ( *icon )
			{
				case NotificationIcon::Warning :
					return "dialog-warning";

				case NotificationIcon::Error :
					return "dialog-error";

				case NotificationIcon::Info :
				default :
					return "dialog-information";
			}
		}

		constexpr uint64_t
		callTimeoutMicroseconds () noexcept
		{
			// sd-bus counts timeouts in microseconds: 2000 ms become 2000000.
			return static_cast< uint64_t >(std::chrono::duration_cast< std::chrono::microseconds >(Notification::CallTimeout).count());
		}

		/* Whether someone owns the server's name; empty when the bus cannot answer. */
		std::optional< bool >
		serverPresent (sd_bus * bus, std::string & failure)
		{
			BusError error;
			sd_bus_message * reply = nullptr;
			const auto result = sd_bus_call_method(bus, BusService, BusPath, BusService, "NameHasOwner", error.get(), &reply, "s", Notification::ServiceName);
			// Owns the reply from here on, so the early returns release it too. After a failed
			// call the pointer is null and the deleter is not run.
			const MessageHandle replyHandle{reply};

			if ( result < 0 )
			{
				failure = error.text(result);

				return std::nullopt;
			}

			// sd-bus writes a boolean ("b") into an int; a bool would be too small for it.
			int owned = 0;

			if ( sd_bus_message_read(reply, "b", &owned) < 0 )
			{
				failure = "unreadable answer";

				return std::nullopt;
			}

			return owned != 0;
		}

		/* Whether the server reads the body as markup (its "body-markup" capability). */
		bool
		serverReadsMarkup (sd_bus * bus)
		{
			BusError error;
			sd_bus_message * reply = nullptr;
			const auto result = sd_bus_call_method(bus, Notification::ServiceName, ObjectPath, Notification::ServiceName, "GetCapabilities", error.get(), &reply, "");
			const MessageHandle replyHandle{reply};

			// A server that does not tell its capabilities is treated as one without markup, and
			// its body is sent unescaped.
			if ( result < 0 )
			{
				return false;
			}

			char ** capabilities = nullptr;

			if ( sd_bus_message_read_strv(reply, &capabilities) < 0 || capabilities == nullptr )
			{
				return false;
			}

			bool markup = false;

			for ( char ** capability = capabilities; *capability != nullptr; ++capability )
			{
				// The caller owns the strings and the array. The loop therefore does not stop at a
				// match: each string has to be freed, and the array after them.
				markup = markup || std::strcmp(*capability, "body-markup") == 0;
				std::free(*capability);
			}

			std::free(capabilities);

			return markup;
		}
	}

	std::string
	escapeNotificationMarkup (const std::string & text)
	{
		std::string escaped;
		escaped.reserve(text.size());

		// One pass over the source text, so the '&' of an inserted entity is not escaped again:
		// "a<b&c" becomes "a&lt;b&amp;c".
		for ( const char character : text )
		{
			switch ( character )
			{
				case '&' :
					escaped += "&amp;";
					break;

				case '<' :
					escaped += "&lt;";
					break;

				case '>' :
					escaped += "&gt;";
					break;

				default :
					escaped += character;
					break;
			}
		}

		return escaped;
	}

	bool
	Notification::show () const
	{
		sd_bus * rawBus = nullptr;

		if ( const auto result = sd_bus_open_user(&rawBus); result < 0 )
		{
			TraceWarning{TracerTag} << "No notification centre: the session bus is not reachable (" << std::strerror(-result) << ") !";

			return false;
		}

		const BusHandle bus{rawBus};
		// Set before the first call so that it applies to the presence and capability queries as
		// well as to the notification.
		sd_bus_set_method_call_timeout(bus.get(), callTimeoutMicroseconds());

		std::string failure;
		const auto present = serverPresent(bus.get(), failure);

		// Three outcomes are kept apart: no value means that the bus failed to answer, false that
		// it answered and the name has no owner.
		if ( !present.has_value() )
		{
			TraceWarning{TracerTag} << "No notification centre: the session bus does not answer (" << failure << ") !";

			return false;
		}

		if ( !*present )
		{
			TraceWarning{TracerTag} << "No notification centre: nobody owns '" << ServiceName << "' on the session bus !";

			return false;
		}

		// Only a server that reads markup gets entities; another one would display "&lt;"
		// literally.
		const auto body = serverReadsMarkup(bus.get()) ? escapeNotificationMarkup(m_message) : m_message;
		const std::string application = m_window != nullptr ? m_window->title() : std::string{"Ovalis"};
		// Sent below as the single entry of the hints: the 1 counts the entries, "y" is the byte
		// type of the value. The 0 before it is the length of an empty action list.
		const uint8_t urgency = m_icon == NotificationIcon::Error ? CriticalUrgency : NormalUrgency;

		BusError error;
		sd_bus_message * reply = nullptr;
		/* Arguments: application, replaced notification, icon, summary, body, actions, hints, expiry (-1: the server's). */
		const auto result = sd_bus_call_method(bus.get(), ServiceName, ObjectPath, ServiceName, "Notify", error.get(), &reply, "susssasa{sv}i",
			application.c_str(), 0U, iconNameOf(m_icon), m_title.c_str(), body.c_str(), 0, 1, "urgency", "y", urgency, -1);
		const MessageHandle replyHandle{reply};

		if ( result < 0 )
		{
			TraceError{TracerTag} << "The notification centre refused the notification '" << m_title << "' : " << error.text(result) << " !";

			return false;
		}

		uint32_t identifier = 0;

		// The notification is already accepted here, so an unreadable identifier does not change
		// the result; the previous identifier is then kept.
		if ( sd_bus_message_read(reply, "u", &identifier) >= 0 )
		{
			m_identifier = identifier;
		}

		return true;
	}
}
