/*
 * Checks how chosen settings are carried from a backup JSON file into a live Settings object. A
 * SettingsKeyRestoration holds two declared lists, single keys and whole stores; restore() reads
 * the backup, copies what was declared and fills a Report with the entries kept and those absent.
 * The fixture provides a scratch directory for the backup, a capture of the traces and a Settings
 * object that has not been started, so what a test finds in it came from restore() or from the
 * test itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Settings.hpp"
#include "SettingsKeyRestoration.hpp"
#include "Support/CommandLine.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Settings;
using Ovl::SettingsKeyRestoration;
using Ovl::Base::Severity;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"SettingsKeyRestoration"};

	class SettingsKeyRestorationTest : public ::testing::Test
	{
		protected:

			/* The previous settings, as the reset found them on disk. */
			std::filesystem::path
			backup (std::string_view content)
			{
				return m_directory.write("backup.json", content);
			}

			// Members are built in this order and the later ones take the earlier ones: the file
			// system needs the command line, the user info and the identification, and the
			// settings need the file system.
			ScratchDirectory m_directory;
			TraceCapture m_traces;
			Ovl::Tests::CommandLine m_commandLine{{}};
			Ovl::PlatformSpecific::UserInfo m_userInfo;
			Ovl::Identification m_identification{"RestoreTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
			Ovl::FileSystem m_fileSystem{*m_commandLine, m_userInfo, m_identification, false};
			Settings m_settings{*m_commandLine, m_fileSystem, "1.0.0"};
	};

	// Compared as an ordered list, so both the set and the order of the built-in keys are fixed
	// here; adding a default key also changes the count of 5 checked after forget().
	const std::vector< std::string > DefaultKeys{
		"Core/Permissions/Notifications",
		"Core/Console/EnableRemoteListener",
		"Core/Console/RemoteListenerAddress",
		"Core/Video/Window/Width",
		"Core/Video/Window/Height",
		"Core/Video/Window/GLFW/Wayland/EnableLibDecor"};
}

TEST_F(SettingsKeyRestorationTest, DeclarationsRefuseEmptyReservedAndRootEntries)
{
	EXPECT_EQ(SettingsKeyRestoration{}.keptKeys(), DefaultKeys);
	EXPECT_TRUE(SettingsKeyRestoration::blank().keptKeys().empty());

	// Of these four keys one is added: the stamp and the empty path are refused with a warning,
	// and the second App/Theme is dropped in silence. With the refused root store below, that
	// makes three traces in total.
	const std::string_view keys[]{"App/Theme", "WrittenAtDate", "", "App/Theme"};
	const std::string_view stores[]{"App/Profiles", "", "App/Profiles"};
	const SettingsKeyRestoration restoration{keys, stores};

	auto expectedKeys = DefaultKeys;
	expectedKeys.emplace_back("App/Theme");
	EXPECT_EQ(restoration.keptKeys(), expectedKeys);
	EXPECT_EQ(restoration.keptStores(), std::vector< std::string >{"App/Profiles"});

	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "The file header stamp 'WrittenAtDate' cannot be kept across a reset: it would defeat the version guard. Ignored."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "An empty setting path cannot be kept across a reset. Ignored."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "The root store cannot be kept across a reset: it carries the file header stamps. Ignored."), 1U);
	EXPECT_EQ(m_traces.entries().size(), 3U);

	for ( const auto * stamp : {"WrittenAtDate", "WrittenByEngineVersion", "WrittenByApplicationVersion"} )
	{
		EXPECT_TRUE(SettingsKeyRestoration::isReservedKey(stamp)) << stamp;
	}

	// The reserved check is case-sensitive and looks at the whole path, so the same name inside a
	// store is an ordinary key.
	EXPECT_FALSE(SettingsKeyRestoration::isReservedKey("writtenAtDate"));
	EXPECT_FALSE(SettingsKeyRestoration::isReservedKey("Core/WrittenAtDate"));

	SettingsKeyRestoration forgetting;
	// forget() takes the path out of both lists: one of the six default keys goes, and the store
	// just declared goes too.
	forgetting.keepStore("Core/Video/Window/Width").forget("Core/Video/Window/Width");
	EXPECT_EQ(forgetting.keptKeys().size(), 5U);
	EXPECT_TRUE(forgetting.keptStores().empty());
}

TEST_F(SettingsKeyRestorationTest, NodesAreFoundThroughObjectsOnly)
{
	const auto root = Ovl::Base::FastJSON::getRootFromString(R"({"A":{"B":{"C":1},"L":[1]},"V":2})", 16, false).value();

	const struct
	{
		std::string_view path;
		// Pointers into root itself: the test compares addresses, so findNode() has to return the
		// node in place and not a copy. An array index such as A/L/0 is not followed.
		const Json::Value * expected;
	} cases[]{
		{"", &root},
		{"A/B/C", &root["A"]["B"]["C"]},
		{"A/B", &root["A"]["B"]},
		{"A/X", nullptr},
		{"V/W", nullptr},
		{"A/L/0", nullptr},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(SettingsKeyRestoration::findNode(root, testCase.path), testCase.expected) << testCase.path;
	}
}

TEST_F(SettingsKeyRestorationTest, DefaultKeysComeBackAndMissingOnesAreReportedAbsent)
{
	const auto file = this->backup(R"({"Core":{"Video":{"Window":{"Width":1920,"Height":1080,"Title":"x"}}},"WrittenAtDate":"2020-1-1"})");
	SettingsKeyRestoration::Report report;
	// A leftover entry that must be gone afterwards, since restore() empties the report before
	// filling it.
	report.kept.emplace_back("stale");

	ASSERT_TRUE(SettingsKeyRestoration{}.restore(file, m_settings, report));

	EXPECT_EQ(report.kept, (std::vector< std::string >{"Core/Video/Window/Width", "Core/Video/Window/Height"}));
	EXPECT_EQ(report.absent, (std::vector< std::string >{"Core/Permissions/Notifications", "Core/Console/EnableRemoteListener", "Core/Console/RemoteListenerAddress",
								 "Core/Video/Window/GLFW/Wayland/EnableLibDecor"}));
	EXPECT_EQ(m_settings.get("Core/Video/Window/Width", int32_t{0}), 1920);
	EXPECT_EQ(m_settings.get("Core/Video/Window/Height", int32_t{0}), 1080);
	EXPECT_FALSE(m_settings.variableExists("Core/Video/Window/Title"));
	EXPECT_FALSE(m_settings.variableExists("WrittenAtDate"));
}

TEST_F(SettingsKeyRestorationTest, StoresComeBackWholeAndKeysNamingStoresDoNot)
{
	const auto file = this->backup(R"({"Core":{"Console":{"EnableRemoteListener":true,"Hosts":["a","b"],"Deep":{"Port":7000}},"Other":1}})");
	SettingsKeyRestoration restoration = SettingsKeyRestoration::blank();
	// Core/Console is declared both ways: as a key it is refused and reported absent, as a store
	// it comes back whole. Core/Other is a number in the backup, so as a store it counts as
	// absent.
	restoration.keep("Core/Console").keepStore("Core/Console").keepStore("Core/Other").keepStore("Core/Missing");
	SettingsKeyRestoration::Report report;

	ASSERT_TRUE(restoration.restore(file, m_settings, report));

	EXPECT_EQ(report.kept, std::vector< std::string >{"Core/Console/*"});
	EXPECT_EQ(report.absent, (std::vector< std::string >{"Core/Console", "Core/Other/*", "Core/Missing/*"}));
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "The backup holds a store at 'Core/Console', not a variable: declare it with keepStore() to carry it over. Skipped."), 1U);
	EXPECT_TRUE(m_settings.get("Core/Console/EnableRemoteListener", false));
	EXPECT_EQ(m_settings.getArrayAs< std::string >("Core/Console/Hosts"), (std::vector< std::string >{"a", "b"}));
	EXPECT_EQ(m_settings.get("Core/Console/Deep/Port", int32_t{0}), 7000);
	EXPECT_FALSE(m_settings.variableExists("Core/Other"));
}

TEST_F(SettingsKeyRestorationTest, AKeptArrayReplacesTheArrayOfTheSettings)
{
	const auto file = this->backup(R"({"App":{"Recent":["one",null,"two"]}})");
	// Already holds an element, to tell replacing from appending; the null in the backup is left
	// out of the result.
	m_settings.setInArray("App/Recent", "current");
	SettingsKeyRestoration restoration = SettingsKeyRestoration::blank();
	restoration.keep("App/Recent");
	SettingsKeyRestoration::Report report;

	ASSERT_TRUE(restoration.restore(file, m_settings, report));

	EXPECT_EQ(report.kept, std::vector< std::string >{"App/Recent"});
	EXPECT_EQ(m_settings.getArrayAs< std::string >("App/Recent"), (std::vector< std::string >{"one", "two"}));
}

TEST_F(SettingsKeyRestorationTest, ABlankRestorationDoesNotOpenTheBackup)
{
	SettingsKeyRestoration::Report report{{"x"}, {"y"}};

	// With nothing declared the restore succeeds although the file does not exist, and the old
	// report is still emptied.
	EXPECT_TRUE(SettingsKeyRestoration::blank().restore(m_directory / "missing.json", m_settings, report));
	EXPECT_TRUE(report.kept.empty());
	EXPECT_TRUE(report.absent.empty());
	EXPECT_TRUE(m_traces.entries().empty());
}

TEST_F(SettingsKeyRestorationTest, AnUnreadableBackupRestoresNothing)
{
	for ( const auto & content : {std::string{"{\"Core\": "}, std::string{"not json"}} )
	{
		const auto file = this->backup(content);
		// Filled beforehand to show that a failed restore clears the report as well.
		SettingsKeyRestoration::Report report{{"x"}, {"y"}};
		m_traces.clear();

		EXPECT_FALSE(SettingsKeyRestoration{}.restore(file, m_settings, report)) << content;
		EXPECT_TRUE(report.kept.empty());
		EXPECT_TRUE(report.absent.empty());
		EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "Unable to parse the settings backup \"" + file.string() + "\": no entry restored."), 1U) << content;
	}

	EXPECT_EQ(m_settings.toJsonString(), "");
}
