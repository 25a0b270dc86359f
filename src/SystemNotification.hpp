#pragma once

#include <optional>
#include <string>

#include "PlatformSpecific/Desktop/Notification.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class Settings;
	class Window;

	/**
	 * @brief Shows desktop notifications for the application after asking the user once, remembering the answer in the
	 * setting "Core/Permissions/Notifications" ("ask", "allow" or "deny").
	 * @note Main thread (the permission question is a modal dialog over the window). Its start cannot fail; a service that
	 * is not started refuses every request.
	 */
	class SystemNotification final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the service name and trace tag. */
			static constexpr auto ClassId{"SystemNotificationService"};

			/** @brief The permission setting and its values. */
			static constexpr auto PermissionKey{"Core/Permissions/Notifications"};
			static constexpr auto PermissionAsk{"ask"};
			static constexpr auto PermissionAllow{"allow"};
			static constexpr auto PermissionDeny{"deny"};

			/** @brief The references must outlive the service. */
			SystemNotification (Settings & settings, const Window & window) noexcept
				: ServiceInterface{ClassId}, m_settings{settings}, m_window{window}
			{
			}

			/**
			 * @brief Whether notifications may be shown: "allow" and "deny" answer at once; otherwise the user is asked (Yes/No).
			 * Only an answer of the user is stored: a dialog that failed, was dismissed or could not be shown stores nothing,
			 * answers false, and the question comes again next time.
			 */
			[[nodiscard]]
			bool requestPermission () const;

			/**
			 * @brief Shows a notification (an empty message is accepted).
			 * @return false, traced, when not started, with an empty title, without permission, or when the desktop has no
			 * notification centre or refuses it.
			 */
			bool show (const std::string & title, const std::string & message, std::optional< PlatformSpecific::Desktop::NotificationIcon > icon = std::nullopt) const;

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			Settings & m_settings;
			const Window & m_window;
	};
}
