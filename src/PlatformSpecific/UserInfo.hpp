#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "ServiceInterface.hpp"

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief The current user: full name, login name, home directory and preferred language.
	 * @note Filled once by the start on the thread that starts the primary services, only read
	 * afterwards (any thread, no lock). The account comes from the password database entry of the
	 * real user identifier. A missing entry or an empty full name is not a failure: the login name
	 * then comes from the environment ("LOGNAME", "USER", else the numeric user identifier).
	 * The home directory is "HOME" when it holds an absolute path, so that a session (or a test)
	 * can move it, else the database's home directory.
	 */
	class UserInfo final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"UserInfoService"};

			/** @brief Builds an empty service; nothing is read before the start. */
			UserInfo () noexcept : ServiceInterface{ClassId} { }

			/** @brief The full name of the account (may be empty). */
			[[nodiscard]]
			const std::string & userName () const noexcept { return m_userName; }

			/** @brief The login name. */
			[[nodiscard]]
			const std::string & accountName () const noexcept { return m_accountName; }

			/** @brief The home directory; empty before a successful start. */
			[[nodiscard]]
			const std::filesystem::path & homeDirectory () const noexcept { return m_homeDirectory; }

			/** @brief The preferred language as the environment gives it (as "fr_FR.UTF-8"), or empty. */
			[[nodiscard]]
			const std::string & preferredLanguage () const noexcept { return m_preferredLanguage; }

			/** @brief Writes the user report, or "User information : Not found !" when the service is not started. */
			friend std::ostream & operator<< (std::ostream & out, const UserInfo & obj);

		private:

			/** @brief Reads the language and the account; false (traced) when no home directory can be found. */
			bool onInitialize () override;

			/** @brief Always true; the fields stay. */
			bool onTerminate () override;

			std::string m_userName;
			std::string m_accountName;
			std::filesystem::path m_homeDirectory;
			std::string m_preferredLanguage;
	};

	/** @brief The user report as a string. */
	[[nodiscard]]
	std::string to_string (const UserInfo & obj);

	/** @brief A place estimated from a time zone. */
	struct ZoneLocation final
	{
		/** @brief Degrees, north positive, within [-90, 90]. */
		double latitude{0.0};
		/** @brief Degrees, east positive, within [-180, 180]. */
		double longitude{0.0};
		/** @brief The time-zone name that was looked up (as "Europe/Paris"). */
		std::string zone;
	};

	/**
	 * @brief Estimates where the machine is from its time zone ("TZ", else the link "/etc/localtime"):
	 * the coordinates of the zone's reference city in the system's time-zone tables.
	 * @return Nothing, without a message, when the zone or its city cannot be found. Any thread.
	 */
	[[nodiscard]]
	std::optional< ZoneLocation > approximateLocation ();

	/**
	 * @brief Scans a time-zone table ("zone1970.tab" or "zone.tab" format) for a zone name.
	 * @return The place of the first line naming the zone (exact match), or nothing when no line
	 * does or when that line's coordinates are malformed.
	 */
	[[nodiscard]]
	std::optional< ZoneLocation > findZone (std::istream & table, std::string_view zoneName);

	/**
	 * @brief Parses an ISO 6709 coordinate field such as "+4852+00220" or "+404251-0740023".
	 * @return The place with an empty zone, or nothing when malformed or out of range.
	 */
	[[nodiscard]]
	std::optional< ZoneLocation > parseZoneCoordinates (std::string_view text);
}
