/*
 * Settles the engine's directories once at start, then resolves and reads data files inside them.
 * The start runs its steps in a fixed order, because later steps build on the binary directory,
 * the home and the flags stored by earlier ones. Candidates for a directory go through
 * checkDirectoryRequirements(), which accepts, creates or refuses them. Look-ups first refuse a
 * file path that escapes by its text, then walk the data directories in order until one holds the
 * file. The console commands and the text report only read the settled paths.
 */
#include "FileSystem.hpp"

#include <optional>
#include <sstream>
#include <system_error>

#include <json/json.h>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Console/CommandResult.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/Environment.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace fs = std::filesystem;

	namespace
	{
		/* The normal form of a relative path that stays beneath its root by its text alone, or nothing. */
		std::optional< fs::path >
		lexicallyBeneath (const fs::path & relative)
		{
			// A rooted path must be refused here, since joining it to a store with the path
			// operator would replace the store instead of extending it.
			if ( relative.empty() || relative.has_root_name() || relative.has_root_directory() )
			{
				return std::nullopt;
			}

			auto normal = relative.lexically_normal();

			// Normalising collapses inner ".." parts and leaves those that climb above the start
			// at the front, so testing the first component is enough: "a/../b" becomes "b" and
			// passes, "a/../../b" becomes "../b" and is refused.
			if ( normal.empty() || *normal.begin() == ".." )
			{
				return std::nullopt;
			}

			return normal;
		}
	}

	// The arguments and the user information are held by reference, so both must outlive this
	// service. The command line is not consulted until onInitialize().
	FileSystem::FileSystem (const Arguments & arguments, const PlatformSpecific::UserInfo & userInfo, const Identification & identification, bool childProcess)
		: ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_arguments{arguments},
		m_userInfo{userInfo},
		m_organizationName{identification.organizationName()},
		m_applicationName{identification.applicationName()},
		m_reverseIdentifier{identification.reverseIdentifier()},
		m_childProcess{childProcess}
	{
	}

	bool
	FileSystem::onInitialize ()
	{
		// Both flags are read before any step, because the checks below use them to trace and to
		// choose between the standalone and the per-user layout.
		m_verbose = !m_childProcess && m_arguments.isSwitchPresent("--verbose");
		m_standalone = m_arguments.isSwitchPresent("--standalone");

		if ( m_organizationName.empty() || m_applicationName.empty() )
		{
			TraceError{ClassId} << "The name of the organization or the application is invalid !";

			return false;
		}

		if ( !this->checkBinaryName() )
		{
			TraceError{ClassId} << "Unable to determine the binary name !";

			return false;
		}

		// Comes before the directory steps: the standalone layout and the shipped data are both
		// located from the binary directory.
		if ( !this->checkBinaryPath() )
		{
			TraceError{ClassId} << "Unable to determine the binary parent directory !";

			return false;
		}

		// Must run before the configuration, cache and data steps, since it stores the home that
		// userBaseDirectory() falls back on.
		if ( !this->checkUserDataDirectory() )
		{
			TraceError{ClassId} << "Unable to use the user directory !";

			return false;
		}

		if ( !this->checkConfigDirectory() )
		{
			TraceError{ClassId} << "Unable to reach a valid config data directory ! You can provide a custom path with argument '--config-directory'.";

			return false;
		}

		if ( !this->checkCacheDirectory() )
		{
			TraceError{ClassId} << "Unable to reach a valid cache directory ! You can provide a custom path with argument '--cache-directory'.";

			return false;
		}

		if ( !this->checkDataDirectories() )
		{
			TraceError{ClassId} << "Unable to reach a valid data directory ! You can provide a custom path with argument '--data-directory'.";

			return false;
		}

		if ( m_verbose )
		{
			TraceInfo{ClassId} << to_string(*this);
		}

		return true;
	}

	bool
	FileSystem::onTerminate ()
	{
		return true;
	}

	bool
	FileSystem::checkBinaryName ()
	{
		// A path that ends with a separator has an empty file name and so fails this step.
		m_binaryName = fs::path{m_arguments.binaryFilepath()}.filename().string();

		return !m_binaryName.empty();
	}

	bool
	FileSystem::checkBinaryPath ()
	{
		m_binaryDirectory = PlatformSpecific::SystemInfo::getRealApplicationDir();

		if ( m_binaryDirectory.empty() )
		{
			TraceError{ClassId} << "The binary path is empty !";

			return false;
		}

		return true;
	}

	// Returns an empty path when there is neither an absolute value nor a known home, and callers
	// test for that before appending. With the home "/home/u", a relative "XDG_CACHE_HOME" is
	// passed over and the result is "/home/u/.cache".
	fs::path
	FileSystem::userBaseDirectory (const char * variable, const char * homeRelative) const
	{
		/* A relative value is invalid for the base directories and is ignored. */
		if ( fs::path base{PlatformSpecific::readEnvironmentVariable(variable)}; base.is_absolute() )
		{
			return base;
		}

		if ( m_userDirectory.empty() )
		{
			return {};
		}

		return m_userDirectory / homeRelative;
	}

	bool
	FileSystem::checkUserDataDirectory ()
	{
		if ( m_verbose )
		{
			TraceInfo{ClassId} << "Looking for user data directories ...";
		}

		const auto & home = m_userInfo.homeDirectory();

		if ( home.empty() )
		{
			TraceError{ClassId} << "Unable to detect the current user home directory !";

			return false;
		}

		// Stored before the candidate is computed, because userBaseDirectory() reads this member.
		// The home must exist even in standalone mode, where the candidate does not use it.
		m_userDirectory = home;

		if ( !Base::IO::directoryExists(home) )
		{
			return false;
		}

		const auto candidate = m_standalone ? m_binaryDirectory / "data" : this->userBaseDirectory("XDG_DATA_HOME", ".local/share") / m_reverseIdentifier;

		return this->registerDirectory(candidate, true, true, m_userDataDirectory);
	}

	// Tries the sources by precedence: the option, then the standalone directory, then the
	// per-user one. The first two are final, so a bad option value fails the step instead of
	// silently falling back to another directory.
	bool
	FileSystem::checkUserDirectory (const char * lookingMessage, const char * optionName, const char * standaloneName, const char * baseVariable, const char * homeRelative, fs::path & destination)
	{
		if ( m_verbose )
		{
			TraceInfo{ClassId} << lookingMessage;
		}

		if ( const auto forced = m_arguments.get(optionName) )
		{
			return this->registerForcedDirectory(optionName, *forced, destination);
		}

		if ( m_standalone )
		{
			return this->registerDirectory(m_binaryDirectory / standaloneName, true, true, destination);
		}

		std::vector< fs::path > candidates;

		if ( const auto base = this->userBaseDirectory(baseVariable, homeRelative); !base.empty() )
		{
			candidates.emplace_back(base / m_reverseIdentifier);
		}

		// Only the last candidate may be created, so that an existing directory earlier in the
		// list would win over making a new one. The list holds at most one entry here, so index 0
		// is also the last and gets created when missing.
		for ( size_t index = 0; index < candidates.size(); ++index )
		{
			if ( this->registerDirectory(candidates[index], index + 1 == candidates.size(), true, destination) )
			{
				return true;
			}
		}

		// Reached when no candidate was accepted. registerDirectory() leaves the destination
		// untouched on failure, so on a first start it is still empty and the step fails.
		return !destination.empty();
	}

	bool
	FileSystem::checkConfigDirectory ()
	{
		return this->checkUserDirectory("Looking for config directories ...", "--config-directory", "config", "XDG_CONFIG_HOME", ".config", m_configDirectory);
	}

	bool
	FileSystem::checkCacheDirectory ()
	{
		return this->checkUserDirectory("Looking for cache directories ...", "--cache-directory", "cache", "XDG_CACHE_HOME", ".cache", m_cacheDirectory);
	}

	// Builds the search order used by the look-ups. A forced directory or the standalone one
	// becomes the only entry added; otherwise the shipped data comes first, followed by the added
	// directory, the two system locations and the per-user directory. None of them has to be
	// writable.
	bool
	FileSystem::checkDataDirectories ()
	{
		if ( m_verbose )
		{
			TraceInfo{ClassId} << "Looking for data directories ...";
		}

		if ( const auto forced = m_arguments.get("--data-directory") )
		{
			// A forced data directory must already exist; unlike the configuration and cache
			// options, this one creates nothing.
			if ( !this->checkDirectoryRequirements(*forced, false, false) )
			{
				return false;
			}

			m_dataDirectories.emplace_back(*forced);

			return true;
		}

		if ( m_standalone )
		{
			const auto directory = m_binaryDirectory / "data";

			if ( !this->checkDirectoryRequirements(directory, true, false) )
			{
				return false;
			}

			m_dataDirectories.emplace_back(directory);

			return true;
		}

		std::vector< fs::path > candidates;

		if ( const auto added = m_arguments.get("--add-data-directory") )
		{
			candidates.emplace_back(*added);
		}

		candidates.emplace_back(fs::path{"/usr/share/games"} / m_applicationName);
		candidates.emplace_back(fs::path{"/usr/local/share/games"} / m_applicationName);

		if ( const auto base = this->userBaseDirectory("XDG_DATA_HOME", ".local/share"); !base.empty() )
		{
			candidates.emplace_back(base / m_reverseIdentifier);
		}

		/* The data shipped beside the executable heads the search. The executable's directory may be a
		 * shared system directory, so it is used when present and never created. */
		if ( const auto shipped = resourcesDirectory(m_binaryDirectory) / "data"; this->checkDirectoryRequirements(shipped, false, false) )
		{
			m_dataDirectories.emplace_back(shipped);
		}

		// A candidate that is not accepted is skipped without failing the step. Only the last may
		// be created: with an added directory there are four, so index 3, the per-user one. It is
		// last because checkUserDataDirectory() has already required a home, and system locations
		// are therefore only used when present.
		for ( size_t index = 0; index < candidates.size(); ++index )
		{
			if ( this->checkDirectoryRequirements(candidates[index], index + 1 == candidates.size(), false) )
			{
				m_dataDirectories.emplace_back(candidates[index]);
			}
		}

		return true;
	}

	// The link status is taken without following links, so a marker that is itself a symbolic link
	// does not count. A missing marker or a failed query yields a type other than a regular file,
	// hence false.
	bool
	FileSystem::isCreatedByEngine (const fs::path & directory) noexcept
	{
		std::error_code error;

		return fs::is_regular_file(fs::symlink_status(directory / OwnershipMarker, error));
	}

	// The marker is written only in the branch where this call created the directory. A directory
	// that was already there is accepted without one, which keeps a user's own folder from being
	// taken for local data that may be wiped.
	bool
	FileSystem::checkDirectoryRequirements (const fs::path & path, bool createIfMissing, bool mustBeWritable) const
	{
		if ( Base::IO::directoryExists(path) )
		{
			if ( mustBeWritable && !Base::IO::writable(path) )
			{
				TraceError{ClassId} << "The directory '" << path.string() << "' exists, but it's not writable !";

				return false;
			}
		}
		else if ( !createIfMissing )
		{
			if ( m_verbose )
			{
				TraceInfo{ClassId} << "Trying to use directory '" << path.string() << "', but doesn't exists ...";
			}

			return false;
		}
		else if ( !Base::IO::createDirectory(path, false) )
		{
			TraceError{ClassId} << "Unable to create the directory '" << path.string() << "' !";

			return false;
		}
		else if ( !Base::IO::filePutContents(path / OwnershipMarker, "Created by the engine: a local-data wipe may delete this directory.\n") )
		{
			// Failing to write the marker does not reject the directory; the flow continues to the
			// success return.
			TraceWarning{ClassId} << "Unable to mark the directory '" << path.string() << "' as created by the engine: a local-data wipe will keep it.";
		}

		if ( m_verbose )
		{
			TraceSuccess{ClassId} << "The directory '" << path.string() << "' is valid !";
		}

		return true;
	}

	// The destination is written only after the checks pass, so a refused path leaves the earlier
	// value in place, which checkUserDirectory() relies on for its final result.
	bool
	FileSystem::registerDirectory (const fs::path & path, bool createIfMissing, bool mustBeWritable, fs::path & destination) const
	{
		if ( !this->checkDirectoryRequirements(path, createIfMissing, mustBeWritable) )
		{
			return false;
		}

		destination = path;

		return true;
	}

	bool
	FileSystem::registerForcedDirectory (const char * optionName, const fs::path & path, fs::path & destination) const
	{
		if ( path.empty() )
		{
			TraceError{ClassId} << "The argument " << optionName << " gives an empty path !";

			return false;
		}

		if ( !Base::IO::directoryExists(path) )
		{
			// Told apart from a missing path so that the trace names the real cause rather than a
			// failed creation.
			if ( Base::IO::fileExists(path) )
			{
				TraceError{ClassId} << "The argument " << optionName << " names '" << path.string() << "', which is a file, not a directory !";

				return false;
			}

			/* Only the last component may be created: the parent must already be there. */
			const auto named = path.has_filename() ? path : path.parent_path();
			// A trailing separator has to be dropped first: "/opt/conf/" has no file name, and its
			// parent path is "/opt/conf", the very directory that is missing. With it dropped, the
			// parent tested is "/opt".
			const auto parent = named.parent_path();

			// An empty parent means a single relative name such as "conf", which lies in the
			// current directory and is allowed. The test is needed because creation also makes
			// missing ancestors, so a mistyped option would otherwise build a whole tree.
			if ( !parent.empty() && !Base::IO::directoryExists(parent) )
			{
				TraceError{ClassId} <<
					"The argument " << optionName << " names '" << path.string() << "', whose parent directory '" << parent.string() <<
					"' does not exist : create it, or fix the argument !";

				return false;
			}
		}

		// The checks inside trace the cause; the message below adds which option supplied the
		// path.
		if ( !this->registerDirectory(path, true, true, destination) )
		{
			TraceError{ClassId} << "The directory '" << path.string() << "' given by " << optionName << " is unusable (see above) !";

			return false;
		}

		return true;
	}

	// The text check runs once before the loop, since its verdict does not depend on the data
	// directory. The first directory holding the file wins, so an earlier entry of the list hides
	// the same file in later ones.
	fs::path
	FileSystem::getFilepathFromDataDirectories (const std::string & store, const std::string & file) const
	{
		const auto relative = lexicallyBeneath(file);

		if ( !relative )
		{
			TraceError{ClassId} << "The data path '" << file << "' leaves its store '" << store << "' (absolute, or escaping with \"..\") : refused !";

			return {};
		}

		for ( const auto & directory : m_dataDirectories )
		{
			/* A symbolic link inside a data directory must not lead the look-up out of the store either. */
			const auto candidate = Base::IO::confinedPath(directory / store, *relative);

			if ( candidate && Base::IO::fileExists(*candidate) )
			{
				return *candidate;
			}
		}

		return {};
	}

	bool
	FileSystem::readDataFile (const std::string & store, const std::string & file, std::vector< std::byte > & content) const
	{
		// Cleared before any check, so that a refused path does not leave the caller with bytes
		// from an earlier read.
		content.clear();

		const auto relative = lexicallyBeneath(file);

		if ( !relative )
		{
			TraceError{ClassId} << "The data path '" << file << "' leaves its store '" << store << "' (absolute, or escaping with \"..\") : refused !";

			return false;
		}

		for ( const auto & directory : m_dataDirectories )
		{
			// A data directory without this store is an ordinary miss, so it is passed over before
			// any attempt to open the file.
			if ( !Base::IO::directoryExists(directory / store) )
			{
				continue;
			}

			// A failed read does not end the search: the next data directory is tried, and false
			// is returned once all are exhausted.
			if ( Base::IO::confinedGetContents(directory / store, *relative, content, MaxDataFileBytes, true) )
			{
				return true;
			}
		}

		return false;
	}

	fs::path
	FileSystem::resourcesDirectory (const fs::path & binaryDirectory)
	{
		return binaryDirectory;
	}

	void
	FileSystem::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		// The commands capture this object and build their answer when called, so they report the
		// paths held at that moment and must not be run after the service is gone.
		this->bindCommand("print", "Prints all filesystem paths as text.", CommandHint::ReadOnly, [this] () {
			return CommandResult::info(to_string(*this));
		});

		this->bindCommand("getJson", "Returns all filesystem paths as JSON.", CommandHint::ReadOnly, [this] () {
			Json::Value root{Json::objectValue};
			root["binaryName"] = m_binaryName;
			root["binaryDirectory"] = m_binaryDirectory.string();
			root["userDirectory"] = m_userDirectory.string();
			root["userDataDirectory"] = m_userDataDirectory.string();
			root["configDirectory"] = m_configDirectory.string();
			root["cacheDirectory"] = m_cacheDirectory.string();

			// The reference designates the array stored inside the root, so the appends below
			// change the document itself. Assigning an array value first makes an empty list
			// appear as an empty array rather than null.
			auto & dataDirectories = root["dataDirectories"] = Json::Value{Json::arrayValue};

			for ( const auto & directory : m_dataDirectories )
			{
				dataDirectories.append(directory.string());
			}

			return CommandResult::json(Base::FastJSON::stringify(root));
		});

		this->bindCommand("get", "Returns one filesystem path by its name.", CommandHint::ReadOnly, [this] (const std::string & name) {
			// The names match the keys of "getJson", except that the data directories are left out
			// because they are a list; asking for "dataDirectories" gives the error below. The
			// comparison is case-sensitive.
			const std::pair< const char *, std::string > paths[]{
				{"binaryName", m_binaryName},
				{"binaryDirectory", m_binaryDirectory.string()},
				{"userDirectory", m_userDirectory.string()},
				{"userDataDirectory", m_userDataDirectory.string()},
				{"configDirectory", m_configDirectory.string()},
				{"cacheDirectory", m_cacheDirectory.string()},
			};

			for ( const auto & [pathName, path] : paths )
			{
				if ( name == pathName )
				{
					return CommandResult::info(path);
				}
			}

			return CommandResult::error("Unknown path name '" + name + "'.");
		}, Parameter{"name", "The path name: binaryName, binaryDirectory, userDirectory, userDataDirectory, configDirectory or cacheDirectory."});
	}

	// Paths are converted to strings first, because streaming a filesystem path directly would put
	// it in quotes.
	std::ostream &
	operator<< (std::ostream & out, const FileSystem & obj)
	{
		out <<
			"File system information :\n"
			" - Binary name : " << obj.m_binaryName <<
			"\n - Binary directory : " << obj.m_binaryDirectory.string() <<
			"\n - User home directory : " << obj.m_userDirectory.string() <<
			"\n - Config directory : " << obj.m_configDirectory.string() <<
			"\n - Data (Writable) directory : " << obj.m_userDataDirectory.string() <<
			"\n - Cache directory : " << obj.m_cacheDirectory.string() <<
			"\n - Data (Read-only) directories :\n";

		for ( const auto & directory : obj.m_dataDirectories )
		{
			out << '\t' << directory.string() << '\n';
		}

		return out;
	}

	std::string
	to_string (const FileSystem & obj)
	{
		std::ostringstream text;
		text << obj;

		return text.str();
	}
}
