/*
 * Checks UserInfo against the machine's own password database under a controlled environment, then
 * the functions that turn a time-zone name into a location. The account tests read their expected
 * values with getpwuid at run time, so they hold for whichever account runs them, and they set the
 * variables before initialize(). The location tests build up from a single coordinate field,
 * through a table held in a string, to the system's installed tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "PlatformSpecific/UserInfo.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific;
using Ovl::Base::Severity;
using Ovl::Tests::ScopedEnvironment;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"UserInfoService"};

	/* The database's home directory of the real user, read directly. */
	std::string
	databaseHome ()
	{
		const auto * entry = ::getpwuid(::getuid());

		// getpwuid returns storage that a later call may overwrite, so the directory is copied
		// into a string here. A missing entry or directory gives an empty string.
		return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
	}

	/* A user identifier that no account of the test machine uses. */
	constexpr uid_t UnknownUserID{3999999};

	bool
	hasNoEntry (uid_t userID)
	{
		return ::getpwuid(userID) == nullptr;
	}
}

TEST(UserInfoTest, HomeFollowsAnAbsoluteSessionHomeElseTheDatabase)
{
	// Three of the four cases expect this directory, and an empty one could not show that the
	// fallback happened.
	ASSERT_FALSE(databaseHome().empty());

	struct HomeCase
	{
		// No value means HOME is unset, which is a different case from HOME set to an empty
		// string.
		std::optional< std::string > home;
		std::string expected;
	};

	const std::vector< HomeCase > cases{
		{"/tmp/somewhere/else", "/tmp/somewhere/else"},
		{std::nullopt, databaseHome()},
		{"", databaseHome()},
		{"relative/home", databaseHome()},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.home.value_or("<unset>"));

		ScopedEnvironment environment;

		if ( testCase.home )
		{
			environment.set("HOME", *testCase.home);
		}
		else
		{
			environment.unset("HOME");
		}

		UserInfo userInfo;
		ASSERT_TRUE(userInfo.initialize());
		EXPECT_EQ(userInfo.homeDirectory(), testCase.expected);
		EXPECT_FALSE(userInfo.accountName().empty());
	}
}

TEST(UserInfoTest, AccountComesFromThePasswordDatabase)
{
	// UserInfo may look up the same account and overwrite this entry, so both fields are copied
	// before initialize() runs.
	const auto * entry = ::getpwuid(::getuid());
	ASSERT_NE(entry, nullptr);
	const std::string comment{entry->pw_gecos != nullptr ? entry->pw_gecos : ""};
	const std::string loginName{entry->pw_name};

	ScopedEnvironment environment;
	// These names differ from the database's on purpose: the account name must still be the
	// database's when an entry exists.
	environment.set("LOGNAME", "someone-else").set("USER", "someone-else");

	// Has to exist before initialize(), since the warning counted below is expected during the
	// start.
	TraceCapture capture;
	UserInfo userInfo;
	ASSERT_TRUE(userInfo.initialize());

	EXPECT_EQ(userInfo.accountName(), loginName);
	// Only the part before the first comma is the name: "Test User,Room 1" gives "Test User".
	// Without a comma, find() returns npos and substr() keeps the whole field.
	EXPECT_EQ(userInfo.userName(), comment.substr(0, comment.find(',')));
	// An account without a full name must warn exactly once, and one with a name must not warn.
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "Unable to get the username !"), userInfo.userName().empty() ? 1U : 0U);
}

TEST(UserInfoTest, PreferredLanguageFollowsTheGettextOrder)
{
	struct LanguageCase
	{
		const char * language;
		const char * all;
		const char * messages;
		const char * lang;
		std::string expected;
	};

	// Must outlive the cases, which keep only its c_str() pointer. A value this long is expected
	// to yield no language at all, not a shortened one.
	const std::string tooLong(128, 'x');

	// Only the first element of LANGUAGE counts: "fr:en" gives "fr", while ":en" starts with an
	// empty element and moves on to LC_ALL instead of taking "en". After that come LC_MESSAGES and
	// LANG, and an encoding suffix is kept.
	const std::vector< LanguageCase > cases{
		{"fr:en", "de_DE.UTF-8", "it_IT", "es_ES", "fr"},
		{"pt_BR", nullptr, nullptr, nullptr, "pt_BR"},
		{"", "de_DE.UTF-8", "it_IT", "es_ES", "de_DE.UTF-8"},
		{":en", "de_DE.UTF-8", nullptr, nullptr, "de_DE.UTF-8"},
		{nullptr, nullptr, "it_IT.UTF-8", "es_ES", "it_IT.UTF-8"},
		{nullptr, nullptr, nullptr, "es_ES.UTF-8", "es_ES.UTF-8"},
		{nullptr, nullptr, nullptr, tooLong.c_str(), ""},
		{nullptr, nullptr, nullptr, nullptr, ""},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.expected);

		ScopedEnvironment environment;
		const std::pair< const char *, const char * > variables[]{
			{"LANGUAGE", testCase.language}, {"LC_ALL", testCase.all}, {"LC_MESSAGES", testCase.messages}, {"LANG", testCase.lang}};

		for ( const auto & [name, value] : variables )
		{
			environment.assign(name, value);
		}

		UserInfo userInfo;
		ASSERT_TRUE(userInfo.initialize());
		EXPECT_EQ(userInfo.preferredLanguage(), testCase.expected);
	}
}

TEST(UserInfoTest, ReportShowsTheAccountOnceStarted)
{
	UserInfo userInfo;
	EXPECT_EQ(to_string(userInfo), "User information : Not found !\n");

	ScopedEnvironment environment;
	// Three variables are empty and one is unset; neither state names a language, so the report
	// must say "unknown".
	environment.set("HOME", "/home/tester").set("LANGUAGE", "").set("LC_ALL", "").set("LC_MESSAGES", "").unset("LANG");
	ASSERT_TRUE(userInfo.initialize());

	EXPECT_EQ(to_string(userInfo), "User information :\nAccount : " + userInfo.accountName() + "\nName : " + userInfo.userName() +
		"\nHome : /home/tester\nPreferred language : unknown\n");

	ASSERT_TRUE(userInfo.terminate());
	EXPECT_EQ(to_string(userInfo), "User information : Not found !\n");
	// Termination withdraws the report, but the home directory already found stays readable.
	EXPECT_EQ(userInfo.homeDirectory(), "/home/tester");
}

/* Runs in a child process that gave up its identity for one without an account. */
TEST(UserInfoTest, MissingPasswordEntryFallsBackToTheSession)
{
	if ( ::geteuid() != 0 || !hasNoEntry(UnknownUserID) )
	{
		GTEST_SKIP() << "Needs to run as root to take a user identifier without an account.";
	}

	// Each call runs inside EXPECT_EXIT's child, so the identity change and _Exit never reach the
	// test process. The exit code tells which step failed: 90 the identity change, 91 the start,
	// 92 an unexpected user name, 93 a wrong account or home.
	const auto startAs = [] (const char * logName, const char * user, const char * home) {
		ScopedEnvironment environment;
		const std::pair< const char *, const char * > variables[]{{"LOGNAME", logName}, {"USER", user}, {"HOME", home}};

		for ( const auto & [name, value] : variables )
		{
			environment.assign(name, value);
		}

		// For root this replaces the real, effective and saved identifiers together, so a look-up
		// by getuid() finds no entry either.
		if ( ::setuid(UnknownUserID) != 0 )
		{
			std::_Exit(90);
		}

		UserInfo userInfo;

		if ( !userInfo.initialize() )
		{
			std::_Exit(91);
		}

		if ( !userInfo.userName().empty() )
		{
			std::_Exit(92);
		}

		// LOGNAME wins over USER, and with neither the account is the identifier in digits,
		// "3999999".
		const auto expectedAccount = logName != nullptr ? std::string{logName} : user != nullptr ? std::string{user} : std::to_string(UnknownUserID);

		if ( userInfo.accountName() != expectedAccount || userInfo.homeDirectory() != home )
		{
			std::_Exit(93);
		}

		std::_Exit(0);
	};

	EXPECT_EXIT(startAs("ghost", "phantom", "/tmp/ghost-home"), ::testing::ExitedWithCode(0), "");
	EXPECT_EXIT(startAs(nullptr, "phantom", "/tmp/ghost-home"), ::testing::ExitedWithCode(0), "");
	EXPECT_EXIT(startAs(nullptr, nullptr, "/tmp/ghost-home"), ::testing::ExitedWithCode(0), "");
	/* Neither an entry nor a session home: the start fails with its message. */
	EXPECT_EXIT(startAs("ghost", nullptr, nullptr), ::testing::ExitedWithCode(91), "Unable to get the home directory !");
}

TEST(UserInfoTest, CoordinateFieldsParseToDegrees)
{
	struct CoordinateCase
	{
		const char * text;
		std::optional< std::pair< double, double > > expected;
	};

	// Latitude has two degree digits and longitude three, each followed by minutes and optional
	// seconds. The sign covers the whole value, so "-3352" is -(33 + 52/60). The limits 90 and 180
	// are accepted but one minute more is not, and 60 minutes or seconds are refused.
	const std::vector< CoordinateCase > cases{
		{"+4852+00220", std::pair{48.0 + 52.0 / 60.0, 2.0 + 20.0 / 60.0}},
		{"+404251-0740023", std::pair{40.0 + 42.0 / 60.0 + 51.0 / 3600.0, -(74.0 + 0.0 / 60.0 + 23.0 / 3600.0)}},
		{"-3352+15113", std::pair{-(33.0 + 52.0 / 60.0), 151.0 + 13.0 / 60.0}},
		{"+9000-18000", std::pair{90.0, -180.0}},
		{"+9001+00000", std::nullopt},
		{"+0000+18001", std::nullopt},
		{"+4860+00220", std::nullopt},
		{"+4852+00260", std::nullopt},
		{"+485260+00220", std::nullopt},
		{"+48520+00220", std::nullopt},
		{"+4852+0022", std::nullopt},
		{"4852+00220", std::nullopt},
		{"+48a2+00220", std::nullopt},
		{"+4852", std::nullopt},
		{"+", std::nullopt},
		{"", std::nullopt},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.text);

		const auto location = parseZoneCoordinates(testCase.text);
		// Stops the test on a mismatch, so expected surely holds a value when it is read below.
		ASSERT_EQ(location.has_value(), testCase.expected.has_value());

		if ( location )
		{
			EXPECT_DOUBLE_EQ(location->latitude, testCase.expected->first);
			EXPECT_DOUBLE_EQ(location->longitude, testCase.expected->second);
			EXPECT_TRUE(location->zone.empty());
		}
	}
}

TEST(UserInfoTest, ZoneTableLookUpTakesTheFirstMatchingLine)
{
	// Short lines must be skipped without ending the look-up. Europe/Paris also stands in a
	// comment line and in a later line with other coordinates, and neither may win.
	const std::string table =
		"# comment\tline\tEurope/Paris\n"
		"\n"
		"XX\n"
		"XX\t\n"
		"XX\t+0000+00000\n"
		"FR,MC\t+4852+00220\tEurope/Paris\n"
		"ZZ\t+9999+00000\tBroken/Zone\tcomment\n"
		"ZZ\t+1000+01000\tBroken/Zone\n"
		"US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
		"DE\t+5230+01322\tEurope/Paris\n";

	struct ZoneCase
	{
		const char * zone;
		std::optional< std::pair< double, double > > expected;
	};

	// Names match whole and by case, so "europe/paris" and "Europe" find nothing.
	const std::vector< ZoneCase > cases{
		{"Europe/Paris", std::pair{48.0 + 52.0 / 60.0, 2.0 + 20.0 / 60.0}},
		{"America/New_York", std::pair{40.0 + 42.0 / 60.0 + 51.0 / 3600.0, -(74.0 + 23.0 / 3600.0)}},
		/* A malformed matching line ends the look-up even though a later line would parse. */
		{"Broken/Zone", std::nullopt},
		{"europe/paris", std::nullopt},
		{"Europe", std::nullopt},
		{"", std::nullopt},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.zone);

		// Reading uses up the stream, so each case starts with a new one.
		std::istringstream stream{table};
		const auto location = findZone(stream, testCase.zone);
		ASSERT_EQ(location.has_value(), testCase.expected.has_value());

		if ( location )
		{
			EXPECT_DOUBLE_EQ(location->latitude, testCase.expected->first);
			EXPECT_DOUBLE_EQ(location->longitude, testCase.expected->second);
			EXPECT_EQ(location->zone, testCase.zone);
		}
	}
}

TEST(UserInfoTest, SystemZoneComesFromTheEnvironmentFirst)
{
	if ( !std::filesystem::exists("/usr/share/zoneinfo/zone1970.tab") || !std::filesystem::exists("/usr/share/zoneinfo/zone.tab") )
	{
		GTEST_SKIP() << "The system's time-zone tables are not installed.";
	}

	struct SystemZoneCase
	{
		const char * tz;
		std::optional< std::string > zone;
	};

	// A leading colon is dropped, and a path is cut after its last "zoneinfo/"; cutting after the
	// first would leave "posix/zoneinfo/America/New_York". An unlisted name or a lone colon gives
	// no location.
	const std::vector< SystemZoneCase > cases{
		{":Europe/Paris", "Europe/Paris"},
		{"/usr/share/zoneinfo/America/New_York", "America/New_York"},
		{"/some/where/zoneinfo/posix/zoneinfo/America/New_York", "America/New_York"},
		/* Listed only in the older table. */
		{"Europe/Amsterdam", "Europe/Amsterdam"},
		{"Nowhere/Atlantis", std::nullopt},
		{":", std::nullopt},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.tz);

		ScopedEnvironment environment;
		environment.set("TZ", testCase.tz);

		const auto location = approximateLocation();
		ASSERT_EQ(location.has_value(), testCase.zone.has_value());

		if ( location )
		{
			EXPECT_EQ(location->zone, *testCase.zone);
		}
	}

	// The loop compares only names; this also checks the coordinates read for the zone from the
	// older table, 52°22' and 4°54'.
	ScopedEnvironment environment;
	environment.set("TZ", "Europe/Amsterdam");
	const auto amsterdam = approximateLocation();
	ASSERT_TRUE(amsterdam.has_value());
	EXPECT_DOUBLE_EQ(amsterdam->latitude, 52.0 + 22.0 / 60.0);
	EXPECT_DOUBLE_EQ(amsterdam->longitude, 4.0 + 54.0 / 60.0);
}
