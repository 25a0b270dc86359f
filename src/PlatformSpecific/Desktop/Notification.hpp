#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Ovl
{
	class Window;
}

namespace Ovl::PlatformSpecific::Desktop
{
	/** @brief The icon of a desktop notification. */
	enum class NotificationIcon : uint8_t
	{
		Info,
		Warning,
		Error
	};

	/**
	 * @brief A desktop notification, handed to the notification server of the session bus ("org.freedesktop.Notifications").
	 * @note Texts are shown as they are (never read as markup). The call blocks at most CallTimeout. Main thread.
	 */
	class Notification final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"DesktopNotification"};

			/** @brief The bus name of the notification server. */
			static constexpr auto ServiceName{"org.freedesktop.Notifications"};

			/** @brief The longest wait for an answer of the bus. */
			static constexpr std::chrono::milliseconds CallTimeout{2000};

			/** @param window The window the notification belongs to (its title names the application); may be null. */
			Notification (const Window * window, std::string title, std::string message, std::optional< NotificationIcon > icon = std::nullopt) noexcept
				: m_window{window}, m_title{std::move(title)}, m_message{std::move(message)}, m_icon{icon}
			{
			}

			/**
			 * @brief Delivers the notification.
			 * @return true when the notification server accepted it; false, traced, without a session bus or when nobody owns
			 * the server's name (no notification centre), or when the server refused it.
			 */
			bool show () const;

			/** @brief The server's identifier of the last notification shown by this object; 0 before. */
			[[nodiscard]]
			uint32_t identifier () const noexcept { return m_identifier; }

		private:

			const Window * m_window;
			std::string m_title;
			std::string m_message;
			std::optional< NotificationIcon > m_icon;
			mutable uint32_t m_identifier{0};
	};

	/** @brief The text with '&', '<' and '>' escaped, for a server that reads the body as markup. */
	[[nodiscard]]
	std::string escapeNotificationMarkup (const std::string & text);
}
