/*
 * Puts a stored permission between the application and the desktop's notifications. A call to
 * show() reads the setting: "deny" ends it, and "ask" goes through requestPermission(), which
 * opens the dialog and writes a Yes or No back to the setting. The setting is read again on each
 * call, so a changed value counts from the next one.
 */
#include "SystemNotification.hpp"

#include "PlatformSpecific/Desktop/Dialog/Message.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl
{
	using namespace PlatformSpecific::Desktop;

	bool
	SystemNotification::onInitialize ()
	{
		TraceInfo{ClassId} << "System notification service initialized.";

		return true;
	}

	bool
	SystemNotification::onTerminate ()
	{
		TraceInfo{ClassId} << "System notification service terminated.";

		return true;
	}

	bool
	SystemNotification::requestPermission () const
	{
		if ( !this->usable() )
		{
			TraceWarning{ClassId} << "Cannot request permission: service not initialized.";

			return false;
		}

		const auto permission = m_settings.get< std::string >(PermissionKey, PermissionAsk);

		if ( permission == PermissionAllow )
		{
			return true;
		}

		if ( permission == PermissionDeny )
		{
			return false;
		}

		TraceInfo{ClassId} << "Showing notification permission dialog...";

		Dialog::Message dialog{"Notification Permission", "This application wants to show desktop notifications.\n\nDo you want to allow notifications?", Dialog::ButtonLayout::YesNo, Dialog::MessageType::Question};
		dialog.execute(m_window, false);

		switch ( dialog.getAnswer() )
		{
			case Dialog::Answer::Yes :
				// Writing from a const method compiles because m_settings is a reference: const
				// protects the reference, not the Settings object behind it.
				m_settings.set< std::string >(PermissionKey, PermissionAllow);
				TraceInfo{ClassId} << "User granted notification permission.";

				return true;

			case Dialog::Answer::No :
				m_settings.set< std::string >(PermissionKey, PermissionDeny);
				TraceInfo{ClassId} << "User denied notification permission.";

				return false;

			default :
				/* Not a choice of the user: nothing is remembered. */
				TraceInfo{ClassId} << "The notification permission got no answer ('" << Dialog::to_cstring(dialog.getAnswer()) << "') : it will be asked again.";

				return false;
		}
	}

	bool
	SystemNotification::show (const std::string & title, const std::string & message, std::optional< NotificationIcon > icon) const
	{
		// requestPermission() has the same check, but a stored "allow" never reaches it.
		if ( !this->usable() )
		{
			TraceWarning{ClassId} << "Cannot show notification: service not initialized.";

			return false;
		}

		// Tested before the permission, so a request that cannot succeed never opens the dialog.
		if ( title.empty() )
		{
			TraceWarning{ClassId} << "Cannot show notification: title is empty.";

			return false;
		}

		const auto permission = m_settings.get< std::string >(PermissionKey, PermissionAsk);

		if ( permission == PermissionDeny )
		{
			TraceInfo{ClassId} << "Notification blocked: permission denied.";

			return false;
		}

		// The dialog opens only for "ask". After a Yes, this same call goes on to show the
		// notification, while a No or a missing answer drops it.
		if ( permission == PermissionAsk && !this->requestPermission() )
		{
			return false;
		}

		return Notification{&m_window, title, message, icon}.show();
	}
}
