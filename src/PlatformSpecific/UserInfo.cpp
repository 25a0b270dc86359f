#include "UserInfo.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "Base/IO.hpp"
#include "Environment.hpp"
#include "Tracer.hpp"

namespace Ovl::PlatformSpecific
{
	namespace
	{
		/* The scratch buffer of the password database when the system gives no size. */
		constexpr size_t DefaultPasswordBufferSize{16384};

		/* The largest scratch buffer tried when an entry does not fit. */
		constexpr size_t MaximumPasswordBufferSize{1024 * 1024};

		/* The longest language tag kept, terminating zero included. */
		constexpr size_t LanguageBufferSize{128};

		/* The first preferred language of the session: "LANGUAGE" holds a list separated by ':'. */
		std::string
		readPreferredLanguage ()
		{
			for ( const char * variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"} )
			{
				auto value = readEnvironmentVariable(variable);
				value = value.substr(0, value.find(':'));

				if ( !value.empty() && value.size() < LanguageBufferSize )
				{
					return value;
				}
			}

			return {};
		}

		/* The password database entry of the real user, copied out of the scratch buffer. */
		struct AccountEntry
		{
			std::string loginName;
			std::string comment;
			std::string homeDirectory;
		};

		std::optional< AccountEntry >
		readAccountEntry (uid_t userID)
		{
			const auto limit = ::sysconf(_SC_GETPW_R_SIZE_MAX);
			std::vector< char > buffer(limit < 0 ? DefaultPasswordBufferSize : static_cast< size_t >(limit));

			struct passwd entry{};
			struct passwd * found = nullptr;

			while ( true )
			{
				const auto result = ::getpwuid_r(userID, &entry, buffer.data(), buffer.size(), &found);

				/* An entry larger than the announced size: grow the buffer and ask again. */
				if ( result == ERANGE && buffer.size() < MaximumPasswordBufferSize )
				{
					buffer.resize(buffer.size() * 2);

					continue;
				}

				if ( result != 0 || found == nullptr )
				{
					return std::nullopt;
				}

				break;
			}

			AccountEntry account;
			account.loginName = entry.pw_name != nullptr ? entry.pw_name : "";
			account.comment = entry.pw_gecos != nullptr ? entry.pw_gecos : "";
			account.homeDirectory = entry.pw_dir != nullptr ? entry.pw_dir : "";

			return account;
		}

		/* The text after the last "zoneinfo/", or the whole text. */
		std::string
		extractZoneName (const std::string & zonePath)
		{
			static constexpr std::string_view Marker{"zoneinfo/"};

			const auto position = zonePath.rfind(Marker);

			return position == std::string::npos ? zonePath : zonePath.substr(position + Marker.size());
		}

		/* The time-zone name of the system: "TZ", else the target of "/etc/localtime". */
		std::string
		systemZoneName ()
		{
			auto zone = readEnvironmentVariable("TZ");

			if ( !zone.empty() )
			{
				if ( zone.front() == ':' )
				{
					zone.erase(0, 1);
				}

				return extractZoneName(zone);
			}

			std::error_code errorCode;
			const auto target = std::filesystem::read_symlink("/etc/localtime", errorCode);

			if ( errorCode )
			{
				return {};
			}

			return extractZoneName(target.string());
		}

		bool
		isDigit (char character) noexcept
		{
			return character >= '0' && character <= '9';
		}

		/* Two digits as a number; both are known to be digits. */
		int
		twoDigits (std::string_view text) noexcept
		{
			return (text[0] - '0') * 10 + (text[1] - '0');
		}

		/* One signed component: sign, degreeDigits digits of degrees, 2 of minutes and optionally 2 of seconds. */
		std::optional< double >
		readComponent (std::string_view text, size_t degreeDigits)
		{
			if ( text.size() != degreeDigits + 3 && text.size() != degreeDigits + 5 )
			{
				return std::nullopt;
			}

			if ( text.front() != '+' && text.front() != '-' )
			{
				return std::nullopt;
			}

			for ( const char character : text.substr(1) )
			{
				if ( !isDigit(character) )
				{
					return std::nullopt;
				}
			}

			double degrees = 0.0;

			for ( const char character : text.substr(1, degreeDigits) )
			{
				degrees = degrees * 10.0 + (character - '0');
			}

			const auto minutes = twoDigits(text.substr(1 + degreeDigits, 2));
			const auto seconds = text.size() == degreeDigits + 5 ? twoDigits(text.substr(3 + degreeDigits, 2)) : 0;

			if ( minutes >= 60 || seconds >= 60 )
			{
				return std::nullopt;
			}

			const double value = degrees + minutes / 60.0 + seconds / 3600.0;

			return text.front() == '-' ? -value : value;
		}

		std::optional< ZoneLocation >
		findZoneInFile (const std::filesystem::path & tablePath, const std::string & zoneName)
		{
			/* A missing table is not worth a message: the caller has its own default place. */
			if ( !Base::IO::fileExists(tablePath) )
			{
				return std::nullopt;
			}

			std::ifstream table;

			if ( !Base::IO::openInputFile(tablePath, table, std::ios::in) )
			{
				return std::nullopt;
			}

			return findZone(table, zoneName);
		}
	}

	bool
	UserInfo::onInitialize ()
	{
		m_preferredLanguage = readPreferredLanguage();

		const auto userID = ::getuid();
		const auto account = readAccountEntry(userID);

		if ( !account )
		{
			TraceWarning{ClassId} << "Unable to find the user " << userID << " in the password database, using the environment !";
		}
		else
		{
			/* The comment field holds the full name, then optional ','-separated office details. */
			m_userName = account->comment.substr(0, account->comment.find(','));
			m_accountName = account->loginName;
		}

		if ( m_userName.empty() )
		{
			TraceWarning{ClassId} << "Unable to get the username !";
		}

		/* Without a database entry (a container, a deleted account) the login name comes from the session. */
		for ( const char * variable : {"LOGNAME", "USER"} )
		{
			if ( m_accountName.empty() )
			{
				m_accountName = readEnvironmentVariable(variable);
			}
		}

		if ( m_accountName.empty() )
		{
			m_accountName = std::to_string(userID);
		}

		/* The session's HOME wins over the database, as for every other program of the session. */
		if ( const std::filesystem::path home{readEnvironmentVariable("HOME")}; home.is_absolute() )
		{
			m_homeDirectory = home;
		}
		else if ( account )
		{
			m_homeDirectory = account->homeDirectory;
		}

		if ( m_homeDirectory.empty() )
		{
			TraceError{ClassId} << "Unable to get the home directory !";

			return false;
		}

		return true;
	}

	bool
	UserInfo::onTerminate ()
	{
		return true;
	}

	std::ostream &
	operator<< (std::ostream & out, const UserInfo & obj)
	{
		if ( !obj.usable() )
		{
			return out << "User information : Not found !\n";
		}

		return out <<
			"User information :\n"
			"Account : " << obj.m_accountName << "\n"
			"Name : " << obj.m_userName << "\n"
			"Home : " << obj.m_homeDirectory.string() << "\n"
			"Preferred language : " << (obj.m_preferredLanguage.empty() ? std::string{"unknown"} : obj.m_preferredLanguage) << "\n";
	}

	std::string
	to_string (const UserInfo & obj)
	{
		std::ostringstream text;
		text << obj;

		return text.str();
	}

	std::optional< ZoneLocation >
	approximateLocation ()
	{
		const auto zoneName = systemZoneName();

		if ( zoneName.empty() )
		{
			return std::nullopt;
		}

		auto location = findZoneInFile("/usr/share/zoneinfo/zone1970.tab", zoneName);

		if ( !location )
		{
			location = findZoneInFile("/usr/share/zoneinfo/zone.tab", zoneName);
		}

		return location;
	}

	std::optional< ZoneLocation >
	findZone (std::istream & table, std::string_view zoneName)
	{
		if ( zoneName.empty() )
		{
			return std::nullopt;
		}

		std::string line;

		while ( std::getline(table, line) )
		{
			if ( line.empty() || line.front() == '#' )
			{
				continue;
			}

			const auto firstTab = line.find('\t');

			if ( firstTab == std::string::npos || firstTab + 1 >= line.size() )
			{
				continue;
			}

			const auto secondTab = line.find('\t', firstTab + 1);

			if ( secondTab == std::string::npos )
			{
				continue;
			}

			const auto zoneEnd = line.find('\t', secondTab + 1);
			const std::string_view zone{std::string_view{line}.substr(secondTab + 1, zoneEnd == std::string::npos ? std::string::npos : zoneEnd - secondTab - 1)};

			if ( zone != zoneName )
			{
				continue;
			}

			auto location = parseZoneCoordinates(std::string_view{line}.substr(firstTab + 1, secondTab - firstTab - 1));

			if ( location )
			{
				location->zone = zoneName;
			}

			return location;
		}

		return std::nullopt;
	}

	std::optional< ZoneLocation >
	parseZoneCoordinates (std::string_view text)
	{
		if ( text.size() < 2 )
		{
			return std::nullopt;
		}

		const auto sign = text.find_first_of("+-", 1);

		if ( sign == std::string_view::npos )
		{
			return std::nullopt;
		}

		const auto latitude = readComponent(text.substr(0, sign), 2);
		const auto longitude = readComponent(text.substr(sign), 3);

		if ( !latitude || !longitude || *latitude < -90.0 || *latitude > 90.0 || *longitude < -180.0 || *longitude > 180.0 )
		{
			return std::nullopt;
		}

		return ZoneLocation{*latitude, *longitude, {}};
	}
}
