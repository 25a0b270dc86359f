/*
 * Starts a file-system service in a scratch home directory and checks the paths it settles, the
 * directories it creates and the messages it traces. The fixture redirects HOME before the user
 * information is read, then start() builds a fresh service over a given command line. Expected
 * paths come from userData(), config(), cache() and normalDataDirectories(), which work them out
 * apart from the service. Environment changes have to come before the start they are meant to
 * affect, and a TraceCapture has to exist before the start it observes. The directory of the
 * binary is read from /proc, so the tests need a Linux-like system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Support/CommandLine.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Base::Severity;
using Tests::CommandLine;
using Tests::TraceCapture;
namespace fs = std::filesystem;

namespace
{
	// The tag expected on the service's traces. The console tests address the service by the same
	// word.
	constexpr auto TracerTag{"FileSystemService"};
	// The directory name expected below the base directories: the domain "example.org" that
	// start() passes, reversed, then the application name "OvalisFileSystemTest" in lower case.
	constexpr auto ReverseIdentifier{"org.example.ovalisfilesystemtest"};

	// The closing error for each kind of directory that cannot be settled. It follows the error
	// that tells the cause, and the option cases compare both word for word.
	const std::string ConfigFailure{"Unable to reach a valid config data directory ! You can provide a custom path with argument '--config-directory'."};
	const std::string CacheFailure{"Unable to reach a valid cache directory ! You can provide a custom path with argument '--cache-directory'."};
	const std::string DataFailure{"Unable to reach a valid data directory ! You can provide a custom path with argument '--data-directory'."};
	const std::string UserFailure{"Unable to use the user directory !"};

	/* The directory of the running test program, read directly. */
	fs::path
	executableDirectory ()
	{
		// The link holds the full path of the running binary, so its parent is the directory that
		// the service has to find by itself.
		return fs::read_symlink("/proc/self/exe").parent_path();
	}

	/*
	 * A home directory in a scratch directory, with the XDG variables removed, and a factory
	 * of started file-system services over a given command line.
	 */
	class FileSystemTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_FALSE(m_scratch.path().empty());
				m_home = m_scratch / "home";
				fs::create_directory(m_home);

				// The user information takes the home from HOME, so this line has to precede
				// initialize(). Without the removals, XDG values of the account that runs the
				// tests would move the directories away from the paths expected below the scratch
				// home.
				m_environment.set("HOME", m_home.string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
				ASSERT_TRUE(m_userInfo.initialize());
			}

			/* Builds and starts a service; the command line and the service live until the next call. */
			bool
			start (std::vector< std::string > items, bool childProcess = false, const char * applicationName = "OvalisFileSystemTest", const char * organizationName = "Example")
			{
				// The old service was built from the command line and the identification, so it is
				// released before either of them is replaced.
				m_fileSystem.reset();
				m_commandLine = std::make_unique< CommandLine >(std::move(items), childProcess);
				// EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not
				// compile in a method that returns bool.
				EXPECT_TRUE((*m_commandLine)->initialize());

				m_identification = std::make_unique< Identification >(applicationName, Base::Version{1, 0, 0}, organizationName, "example.org");
				m_fileSystem = std::make_unique< FileSystem >(**m_commandLine, m_userInfo, *m_identification, childProcess);

				// On failure the service stays in m_fileSystem, so a test can still look at the
				// paths of a service that did not start.
				return m_fileSystem->initialize();
			}

			// Valid only after a call of start(), since the pointer is null before. The reference
			// ends with the next start(), which destroys the service.
			[[nodiscard]]
			FileSystem & fileSystem () const noexcept { return *m_fileSystem; }

			/* The directories that the service settles for this user by default. */
			[[nodiscard]]
			fs::path userData () const { return m_home / ".local/share" / ReverseIdentifier; }

			[[nodiscard]]
			fs::path config () const { return m_home / ".config" / ReverseIdentifier; }

			[[nodiscard]]
			fs::path cache () const { return m_home / ".cache" / ReverseIdentifier; }

			/* The data directories expected in the normal mode after the given leading ones. */
			[[nodiscard]]
			std::vector< fs::path >
			normalDataDirectories (const std::vector< fs::path > & added) const
			{
				std::vector< fs::path > expected;

				// A data directory beside the test program depends on where it was built, so it is
				// expected only if it is there. With one added directory and nothing beside the
				// binary, the result is {added, userData()}.
				if ( fs::is_directory(executableDirectory() / "data") )
				{
					expected.emplace_back(executableDirectory() / "data");
				}

				expected.insert(expected.end(), added.begin(), added.end());
				expected.emplace_back(this->userData());

				return expected;
			}

			// Destruction runs backwards through these members: the service goes before the
			// objects it was built from, and the scratch directory goes last.
			Tests::ScratchDirectory m_scratch;
			fs::path m_home;
			Tests::ScopedEnvironment m_environment;
			PlatformSpecific::UserInfo m_userInfo;
			std::unique_ptr< CommandLine > m_commandLine;
			std::unique_ptr< Identification > m_identification;
			std::unique_ptr< FileSystem > m_fileSystem;
	};

	bool
	runsAsRoot ()
	{
		// Takes the effective user, not the real one, because file permissions are checked against
		// it.
		return ::geteuid() == 0;
	}
}

TEST_F(FileSystemTest, NormalModeCreatesTheUserDirectoriesBelowTheHome)
{
	TraceCapture capture;
	ASSERT_TRUE(this->start({}));

	EXPECT_EQ(fileSystem().binaryName(), "game");
	EXPECT_EQ(fileSystem().binaryDirectory(), executableDirectory());
	EXPECT_EQ(fileSystem().userDirectory(), m_home);
	EXPECT_EQ(fileSystem().userDataDirectory(), this->userData());
	EXPECT_EQ(fileSystem().configDirectory(), this->config());
	EXPECT_EQ(fileSystem().cacheDirectory(), this->cache());
	EXPECT_EQ(fileSystem().dataDirectories(), this->normalDataDirectories({}));

	// SetUp() made the home and nothing below it, so these directories can only come from the
	// start.
	for ( const auto & directory : {this->userData(), this->config(), this->cache()} )
	{
		EXPECT_TRUE(fs::is_directory(directory)) << directory;
	}

	/* A quiet start says nothing. */
	EXPECT_TRUE(capture.entries().empty());
}

TEST_F(FileSystemTest, AbsoluteBaseDirectoryVariablesMoveTheUserDirectories)
{
	const auto elsewhere = m_scratch / "xdg";
	m_environment.set("XDG_DATA_HOME", (elsewhere / "data").string()).set("XDG_CONFIG_HOME", (elsewhere / "config").string());
	/* A relative value is invalid and falls back to the home. */
	m_environment.set("XDG_CACHE_HOME", "relative/cache");

	ASSERT_TRUE(this->start({}));

	EXPECT_EQ(fileSystem().userDataDirectory(), elsewhere / "data" / ReverseIdentifier);
	EXPECT_EQ(fileSystem().configDirectory(), elsewhere / "config" / ReverseIdentifier);
	EXPECT_EQ(fileSystem().cacheDirectory(), this->cache());
	// The list of data directories follows the moved user data directory, which stays its last
	// entry.
	EXPECT_EQ(fileSystem().dataDirectories().back(), elsewhere / "data" / ReverseIdentifier);
	// The test never creates the "xdg" directory, so the service has to create the missing parents
	// as well.
	EXPECT_TRUE(fs::is_directory(elsewhere / "config" / ReverseIdentifier));
}

/* The only test that writes beside the test program: everything it creates there is removed. */
TEST_F(FileSystemTest, StandaloneModeKeepsEverythingBesideTheBinary)
{
	const auto binaryDirectory = executableDirectory();
	// Collects the directories that are absent before the start. Only these are deleted later, so
	// a data directory already beside the binary survives the test.
	std::vector< fs::path > created;

	for ( const char * name : {"data", "config", "cache"} )
	{
		if ( !fs::exists(binaryDirectory / name) )
		{
			created.emplace_back(binaryDirectory / name);
		}
	}

	const auto cleanUp = [&created] () {
		for ( const auto & directory : created )
		{
			// With an error code, remove_all() reports a failed removal without throwing, so the
			// loop goes on to the next directory.
			std::error_code errorCode;
			fs::remove_all(directory, errorCode);
		}
	};

	// The outcome of this start is held in local variables and checked after cleanUp(), because a
	// failing ASSERT_TRUE(started) ends the test at once.
	const bool started = this->start({"--standalone", "--add-data-directory", m_scratch.path().string()});
	const std::vector< fs::path > dataDirectories = fileSystem().dataDirectories();
	const auto userData = fileSystem().userDataDirectory();
	const auto config = fileSystem().configDirectory();
	const auto cache = fileSystem().cacheDirectory();
	const bool allCreated = fs::is_directory(binaryDirectory / "data") && fs::is_directory(binaryDirectory / "config") && fs::is_directory(binaryDirectory / "cache");

	/* The home checks apply in standalone mode too. */
	m_environment.set("HOME", (m_scratch / "missing-home").string());
	// The fixture's user information was read with the earlier HOME, so the changed variable needs
	// a new object.
	PlatformSpecific::UserInfo homeless;
	ASSERT_TRUE(homeless.initialize());
	CommandLine commandLine{{"--standalone"}};
	ASSERT_TRUE(commandLine->initialize());
	const Identification identification{"OvalisFileSystemTest", Base::Version{1, 0, 0}, "Example", "example.org"};
	FileSystem withoutHome{*commandLine, homeless, identification, false};
	const bool startedWithoutHome = withoutHome.initialize();

	cleanUp();

	ASSERT_TRUE(started);
	EXPECT_TRUE(allCreated);
	EXPECT_EQ(userData, binaryDirectory / "data");
	EXPECT_EQ(config, binaryDirectory / "config");
	EXPECT_EQ(cache, binaryDirectory / "cache");
	// Exactly one entry: in standalone mode the directory given by --add-data-directory is left
	// out, and so is the user data below the home.
	EXPECT_EQ(dataDirectories, std::vector< fs::path >{binaryDirectory / "data"});
	EXPECT_FALSE(startedWithoutHome);
}

TEST_F(FileSystemTest, HomeMustBeKnownAndExist)
{
	{
		TraceCapture capture;
		m_environment.set("HOME", (m_scratch / "missing-home").string());
		PlatformSpecific::UserInfo userInfo;
		ASSERT_TRUE(userInfo.initialize());
		CommandLine commandLine{{}};
		ASSERT_TRUE(commandLine->initialize());
		const Identification identification{"OvalisFileSystemTest", Base::Version{1, 0, 0}, "Example", "example.org"};
		FileSystem fileSystem{*commandLine, userInfo, identification, false};

		EXPECT_FALSE(fileSystem.initialize());
		// The path taken from HOME can still be read after the failed start, which helps to tell a
		// missing home from an unknown one.
		EXPECT_EQ(fileSystem.userDirectory(), m_scratch / "missing-home");
		EXPECT_EQ(capture.count(Severity::Error, TracerTag, UserFailure), 1U);
		// The missing home gives this single error: no message about the config, cache or data
		// directories follows.
		EXPECT_EQ(capture.entries().size(), 1U);
	}

	{
		/* A user information service that never started knows no home. */
		TraceCapture capture;
		const PlatformSpecific::UserInfo unknownUser;
		CommandLine commandLine{{}};
		ASSERT_TRUE(commandLine->initialize());
		const Identification identification{"OvalisFileSystemTest", Base::Version{1, 0, 0}, "Example", "example.org"};
		FileSystem fileSystem{*commandLine, unknownUser, identification, false};

		EXPECT_FALSE(fileSystem.initialize());
		EXPECT_EQ(capture.count(Severity::Error, TracerTag, "Unable to detect the current user home directory !"), 1U);
		// Two errors here: the first says that no home was detected, the second is the one that a
		// missing home gives too.
		EXPECT_EQ(capture.count(Severity::Error, TracerTag, UserFailure), 1U);
	}
}

TEST_F(FileSystemTest, NamesOfTheIdentityAreRequired)
{
	// Each pair leaves one of the two names empty, as either of them is enough to refuse the
	// start.
	for ( const auto & [application, organization] : {std::pair{"", "Example"}, std::pair{"OvalisFileSystemTest", ""}} )
	{
		TraceCapture capture;

		EXPECT_FALSE(this->start({}, false, application, organization));
		EXPECT_EQ(capture.count(Severity::Error, TracerTag, "The name of the organization or the application is invalid !"), 1U);
		// The user directory is still empty, so the start gave up before settling any home.
		EXPECT_TRUE(fileSystem().userDirectory().empty());
	}
}

TEST_F(FileSystemTest, OptionDirectoriesOverrideTheSearch)
{
	const auto existing = m_scratch / "existing";
	fs::create_directory(existing);
	const auto regularFile = m_scratch.write("file.txt", "x");
	const auto missing = m_scratch / "missing";
	// The trailing slash is intended: parent_path() of "x/missing-too/" is "x/missing-too", the
	// missing directory itself, so looking for that parent would wrongly refuse the option.
	const auto missingWithSeparator = m_scratch.path().string() + "/missing-too/";
	// Two levels are missing here. The service may create the last component of an option path,
	// but not its parent.
	const auto belowMissingParent = m_scratch / "no-parent" / "child";

	// One start with its expected outcome. A config or cache without a value is not checked, and
	// errors holds the complete trace in order, empty for a quiet start.
	struct OptionCase
	{
		const char * label;
		std::vector< std::string > items;
		bool success;
		std::optional< fs::path > config;
		std::optional< fs::path > cache;
		std::vector< std::string > errors;
	};

	// Builds the error expected when an option names the regular file. The option name is the only
	// part that varies.
	const auto aFile = [&regularFile] (const char * option) {
		return std::string{"The argument "} + option + " names '" + regularFile.string() + "', which is a file, not a directory !";
	};

	// A value can follow as the next item or after an equals sign. "--config-directory" alone
	// counts as a switch and leaves the default, whereas "--config-directory=" gives an empty path
	// and fails. Each failing case lists its cause first and the closing error second.
	const std::vector< OptionCase > cases{
		{"existing directory", {"--config-directory", existing.string()}, true, existing, std::nullopt, {}},
		{"missing directory is created", {"--config-directory=" + missing.string()}, true, missing, std::nullopt, {}},
		{"trailing separator", {"--cache-directory", missingWithSeparator}, true, std::nullopt, fs::path{missingWithSeparator}, {}},
		{"switch without a value is ignored", {"--config-directory"}, true, this->config(), std::nullopt, {}},
		{"regular file", {"--config-directory", regularFile.string()}, false, std::nullopt, std::nullopt, {aFile("--config-directory"), ConfigFailure}},
		{"regular file for the cache", {"--cache-directory", regularFile.string()}, false, std::nullopt, std::nullopt, {aFile("--cache-directory"), CacheFailure}},
		{"missing parent", {"--config-directory", belowMissingParent.string()}, false, std::nullopt, std::nullopt,
			{"The argument --config-directory names '" + belowMissingParent.string() + "', whose parent directory '" + (m_scratch / "no-parent").string() +
				"' does not exist : create it, or fix the argument !", ConfigFailure}},
		{"empty value", {"--config-directory="}, false, std::nullopt, std::nullopt, {"The argument --config-directory gives an empty path !", ConfigFailure}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		// A new capture for each case, so messages of the previous start do not count.
		TraceCapture capture;
		EXPECT_EQ(this->start(testCase.items), testCase.success);

		if ( testCase.config )
		{
			EXPECT_EQ(fileSystem().configDirectory(), *testCase.config);
			EXPECT_TRUE(fs::is_directory(*testCase.config));
		}

		if ( testCase.cache )
		{
			EXPECT_EQ(fileSystem().cacheDirectory(), *testCase.cache);
			EXPECT_TRUE(fs::is_directory(*testCase.cache));
		}

		// This has to be an ASSERT: the loop below indexes the captured entries by the number of
		// expected errors.
		ASSERT_EQ(capture.entries().size(), testCase.errors.size());

		for ( size_t index = 0; index < testCase.errors.size(); ++index )
		{
			EXPECT_EQ(capture.entries()[index].severity, Severity::Error);
			EXPECT_EQ(capture.entries()[index].message, testCase.errors[index]);
		}
	}

	// The refused option has left nothing behind, not even the missing parent.
	EXPECT_FALSE(fs::exists(m_scratch / "no-parent"));
}

TEST_F(FileSystemTest, RelativeOptionDirectoryOfOneComponentHasNoParentToCheck)
{
	// The current directory belongs to the entire process, so it is put back before the first
	// expectation. The results are gathered while it still points to the scratch directory,
	// because the relative path depends on it.
	const auto previous = fs::current_path();
	fs::current_path(m_scratch.path());

	const bool started = this->start({"--cache-directory", "local-cache"});
	const auto cache = fileSystem().cacheDirectory();
	const bool created = fs::is_directory(m_scratch / "local-cache");

	fs::current_path(previous);

	EXPECT_TRUE(started);
	// The path is kept as it was given and not made absolute. Its parent_path() is empty, so there
	// is no parent whose existence could be demanded.
	EXPECT_EQ(cache, "local-cache");
	EXPECT_TRUE(created);
}

TEST_F(FileSystemTest, UnwritableDirectoriesAreRefused)
{
	if ( runsAsRoot() )
	{
		GTEST_SKIP() << "Every directory is writable for root.";
	}

	const auto readOnly = m_scratch / "read-only";
	fs::create_directory(readOnly);
	// The owner may list and enter the directory but not write to it.
	fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);

	TraceCapture capture;
	EXPECT_FALSE(this->start({"--config-directory", readOnly.string()}));
	// Three errors lead from the cause to the result: the directory is not writable, the option
	// that named it is unusable, and no config directory is left.
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "The directory '" + readOnly.string() + "' exists, but it's not writable !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "The directory '" + readOnly.string() + "' given by --config-directory is unusable (see above) !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, ConfigFailure), 1U);

	/* The same directory is fine as the only data directory, which is only read. */
	EXPECT_TRUE(this->start({"--data-directory", readOnly.string()}));
	EXPECT_EQ(fileSystem().dataDirectories(), std::vector< fs::path >{readOnly});

	fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(FileSystemTest, DataDirectoryOptionMustNameAnExistingDirectory)
{
	const auto existing = m_scratch / "shipped-data";
	fs::create_directory(existing);
	::chmod(existing.c_str(), 0555);

	ASSERT_TRUE(this->start({"--data-directory", existing.string(), "--add-data-directory", m_scratch.path().string()}));
	// --data-directory replaces the entire list, so neither the added scratch directory nor the
	// user data appears.
	EXPECT_EQ(fileSystem().dataDirectories(), std::vector< fs::path >{existing});

	TraceCapture capture;
	EXPECT_FALSE(this->start({"--data-directory", (m_scratch / "absent").string()}));
	// A missing data directory is an error and is not created, unlike the directories of the
	// config and cache options.
	EXPECT_FALSE(fs::exists(m_scratch / "absent"));
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, DataFailure), 1U);

	::chmod(existing.c_str(), 0755);
}

TEST_F(FileSystemTest, AddedDataDirectoryIsSearchedBeforeTheUserData)
{
	const auto added = m_scratch / "added";
	fs::create_directory(added);

	ASSERT_TRUE(this->start({"--add-data-directory", added.string()}));
	// The added directory stands between the optional one beside the binary and the user data.
	EXPECT_EQ(fileSystem().dataDirectories(), this->normalDataDirectories({added}));

	TraceCapture capture;
	ASSERT_TRUE(this->start({"--add-data-directory", (m_scratch / "absent").string()}));
	EXPECT_EQ(fileSystem().dataDirectories(), this->normalDataDirectories({}));
	EXPECT_FALSE(fs::exists(m_scratch / "absent"));
	// An added directory that does not exist is skipped: the start succeeds, nothing is created
	// and no message appears.
	EXPECT_TRUE(capture.entries().empty());
}

TEST_F(FileSystemTest, DataFilesAreFoundInSearchOrderBeneathTheirStore)
{
	const auto added = m_scratch / "added";
	fs::create_directories(added / "stores" / "sub");
	ASSERT_TRUE(this->start({"--add-data-directory", added.string()}));

	// The files are put in place after the start. The look-up reads the disk when it is called, so
	// it finds them without a new start.
	const auto userStore = this->userData() / "stores";
	fs::create_directories(userStore / "sub");
	// This name exists in both stores with different text. The added directory is searched first,
	// so its copy has to win.
	m_scratch.write("added/stores/both.json", "added");
	m_scratch.write("added/stores/sub/nested.json", "added");
	std::ofstream{userStore / "both.json"} << "user";
	std::ofstream{userStore / "user-only.json"} << "user";
	/* A directory with the file's name is no match: the later regular file is. */
	fs::create_directory(added / "stores" / "named-like-a-file.json");
	std::ofstream{userStore / "named-like-a-file.json"} << "user";
	/* A link that leads out of the store is refused, even though its target exists. */
	m_scratch.write("outside.json", "secret");
	fs::create_symlink(m_scratch / "outside.json", added / "stores" / "escape.json");

	// One look-up in the store "stores". An empty expected path means that nothing is found.
	struct LookUpCase
	{
		const char * file;
		fs::path expected;
	};

	// Dots are resolved before the search: "sub/../both.json" becomes "both.json" and
	// "./sub//nested.json" becomes "sub/nested.json". "sub" exists, but as a directory it is no
	// match.
	const std::vector< LookUpCase > cases{
		{"both.json", added / "stores" / "both.json"},
		{"user-only.json", userStore / "user-only.json"},
		{"sub/nested.json", added / "stores" / "sub" / "nested.json"},
		{"sub/../both.json", added / "stores" / "both.json"},
		{"./sub//nested.json", added / "stores" / "sub" / "nested.json"},
		{"named-like-a-file.json", userStore / "named-like-a-file.json"},
		{"sub", {}},
		{"absent.json", {}},
		{"escape.json", {}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.file);
		EXPECT_EQ(fileSystem().getFilepathFromDataDirectories("stores", testCase.file), testCase.expected);
	}

	// These are refused by their text alone, with an error, whatever is on the disk. "sub/../../x"
	// resolves to "../x", one level above the store. An empty path gets the same refusal.
	for ( const char * escaping : {"../x", "/etc/passwd", "", "sub/../../x", ".."} )
	{
		SCOPED_TRACE(escaping);

		TraceCapture capture;
		EXPECT_TRUE(fileSystem().getFilepathFromDataDirectories("stores", escaping).empty());
		EXPECT_EQ(capture.count(Severity::Error, TracerTag,
			std::string{"The data path '"} + escaping + "' leaves its store 'stores' (absolute, or escaping with \"..\") : refused !"), 1U);
	}
}

TEST_F(FileSystemTest, VerboseStartReportsEachStepExceptInAChildProcess)
{
	{
		TraceCapture capture;
		ASSERT_TRUE(this->start({"--verbose"}));

		for ( const char * message : {"Looking for user data directories ...", "Looking for config directories ...", "Looking for cache directories ...",
				 "Looking for data directories ..."} )
		{
			EXPECT_EQ(capture.count(Severity::Info, TracerTag, message), 1U) << message;
		}

		EXPECT_EQ(capture.count(Severity::Success, TracerTag, "The directory '" + this->config().string() + "' is valid !"), 1U);
		// Assumes that the machine running the test has no such directory. The last component is
		// the application name as given, not the lower-case identifier used below the home.
		EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Trying to use directory '/usr/local/share/games/OvalisFileSystemTest', but doesn't exists ..."), 1U);
		// A verbose start also traces the complete report, the same text that to_string() returns.
		EXPECT_EQ(capture.count(Severity::Info, TracerTag, to_string(fileSystem())), 1U);
	}

	{
		TraceCapture capture;
		ASSERT_TRUE(this->start({"--verbose"}, true));

		// Only entries with the service's own tag are ruled out, since other parts may still trace
		// in a verbose child process.
		for ( const auto & entry : capture.entries() )
		{
			EXPECT_NE(entry.tag, TracerTag) << entry.message;
		}
	}
}

TEST_F(FileSystemTest, JoinedNamesCreateNothing)
{
	ASSERT_TRUE(this->start({}));

	EXPECT_EQ(fileSystem().cacheDirectory("shader-binaries"), this->cache() / "shader-binaries");
	EXPECT_FALSE(fs::exists(this->cache() / "shader-binaries"));
	EXPECT_EQ(fileSystem().configDirectory("settings.json"), this->config() / "settings.json");
	EXPECT_EQ(fileSystem().userDataDirectory("captures"), this->userData() / "captures");
	// Joining an empty name adds a trailing separator. Comparing strings makes that slash
	// explicit.
	EXPECT_EQ(fileSystem().cacheDirectory("").string(), this->cache().string() + "/");
	// An absolute name replaces the directory instead of being appended, as the path operator / of
	// the standard library does.
	EXPECT_EQ(fileSystem().cacheDirectory("/tmp/elsewhere"), "/tmp/elsewhere");
	ASSERT_TRUE(fileSystem().terminate());
	// The settled paths remain readable after terminate().
	EXPECT_EQ(fileSystem().cacheDirectory(), this->cache());
}

TEST_F(FileSystemTest, ResourcesAreTheBinaryDirectoryItself)
{
	for ( const char * directory : {"/usr/local/bin", "/A.app/Contents/MacOS", "/opt/game/", ""} )
	{
		// The function is static, so no service is started. A trailing slash and an empty path
		// come back unchanged.
		EXPECT_EQ(FileSystem::resourcesDirectory(directory), fs::path{directory});
	}
}

TEST_F(FileSystemTest, ReportListsEveryPath)
{
	const auto added = m_scratch / "added";
	fs::create_directory(added);
	ASSERT_TRUE(this->start({"--add-data-directory", added.string()}));

	// The expected text is put together from the fixture's own paths, so each label, space and
	// line break of the report is pinned. A change of the report's layout has to be repeated here.
	std::string expected = "File system information :\n - Binary name : game\n - Binary directory : " + executableDirectory().string() +
		"\n - User home directory : " + m_home.string() + "\n - Config directory : " + this->config().string() +
		"\n - Data (Writable) directory : " + this->userData().string() + "\n - Cache directory : " + this->cache().string() +
		"\n - Data (Read-only) directories :\n";

	// Each data directory takes one line that begins with a tab, in search order.
	for ( const auto & directory : this->normalDataDirectories({added}) )
	{
		expected += "\t" + directory.string() + "\n";
	}

	EXPECT_EQ(to_string(fileSystem()), expected);
}

TEST_F(FileSystemTest, ConsoleCommandsAnswerThePaths)
{
	ASSERT_TRUE(this->start({}));
	// Commands are run as text through this parent object, so the service has to be registered to
	// it before executeLine() can reach "FileSystemService".
	Tests::TestControllable core{"Core"};
	ASSERT_TRUE(fileSystem().registerToObject(core));

	for ( const auto & [name, command] : fileSystem().commands() )
	{
		SCOPED_TRACE(name);
		// Every command of the service has to carry the read-only hint, so a command added without
		// it fails here.
		EXPECT_TRUE(Console::hasHint(command.hints, Console::CommandHint::ReadOnly));
	}

	EXPECT_EQ(fileSystem().commands().at("print").description, "Prints all filesystem paths as text.");
	EXPECT_EQ(fileSystem().commands().at("getJson").description, "Returns all filesystem paths as JSON.");
	EXPECT_EQ(fileSystem().commands().at("get").description, "Returns one filesystem path by its name.");
	ASSERT_EQ(fileSystem().commands().at("get").parameters.size(), 1U);
	EXPECT_EQ(fileSystem().commands().at("get").parameters[0].name(), "name");
	EXPECT_EQ(fileSystem().commands().at("get").parameters[0].type(), Console::ParameterType::String);

	// One call of get() with the expected outcome: a success answers the bare path, a failure
	// names the unknown word.
	struct GetCase
	{
		std::string name;
		bool success;
		std::string message;
	};

	// Names are matched with their case, so "CacheDirectory" is unknown. "dataDirectories" is a
	// list and cannot be asked for with get(); the report and the JSON contain it.
	const std::vector< GetCase > cases{
		{"binaryName", true, "game"},
		{"binaryDirectory", true, executableDirectory().string()},
		{"userDirectory", true, m_home.string()},
		{"userDataDirectory", true, this->userData().string()},
		{"configDirectory", true, this->config().string()},
		{"cacheDirectory", true, this->cache().string()},
		{"dataDirectories", false, "Unknown path name 'dataDirectories'."},
		{"CacheDirectory", false, "Unknown path name 'CacheDirectory'."},
		{"", false, "Unknown path name ''."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		// For "binaryName" the line reads FileSystemService.get("binaryName") and the single
		// output is "game".
		const auto [success, outputs] = Tests::executeLine(core, "FileSystemService.get(\"" + testCase.name + "\")");
		EXPECT_EQ(success, testCase.success);
		// An ASSERT, because the next lines read the first output.
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].severity, testCase.success ? Severity::Info : Severity::Error);
		EXPECT_EQ(outputs[0].message, testCase.message);
	}

	{
		const auto [success, outputs] = Tests::executeLine(core, "FileSystemService.print()");
		EXPECT_TRUE(success);
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].message, to_string(fileSystem()));
	}

	{
		// Without its argument the command fails with one error. The text of that error is left
		// open.
		const auto [success, outputs] = Tests::executeLine(core, "FileSystemService.get()");
		EXPECT_FALSE(success);
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].severity, Severity::Error);
	}

	const auto [success, outputs] = Tests::executeLine(core, "FileSystemService.getJson()");
	ASSERT_TRUE(success);
	ASSERT_EQ(outputs.size(), 1U);
	// The kind marks the output as JSON, so a reader of the console can tell it from plain text.
	EXPECT_EQ(outputs[0].kind, Console::OutputKind::Json);

	const auto root = Base::FastJSON::getRootFromString(outputs[0].message, 16, false);
	// Has to hold before *root is used below, since an empty optional must not be dereferenced.
	ASSERT_TRUE(root.has_value());
	EXPECT_EQ((*root)["binaryName"].asString(), "game");
	EXPECT_EQ((*root)["binaryDirectory"].asString(), executableDirectory().string());
	EXPECT_EQ((*root)["userDirectory"].asString(), m_home.string());
	EXPECT_EQ((*root)["userDataDirectory"].asString(), this->userData().string());
	EXPECT_EQ((*root)["configDirectory"].asString(), this->config().string());
	EXPECT_EQ((*root)["cacheDirectory"].asString(), this->cache().string());

	const auto & dataDirectories = (*root)["dataDirectories"];
	ASSERT_TRUE(dataDirectories.isArray());
	const auto expected = this->normalDataDirectories({});
	// Equal sizes are required first, because the loop uses one index for both lists. The order
	// counts as well, as it is the search order.
	ASSERT_EQ(dataDirectories.size(), expected.size());

	for ( Json::ArrayIndex index = 0; index < dataDirectories.size(); ++index )
	{
		EXPECT_EQ(dataDirectories[index].asString(), expected[index].string());
	}
}
