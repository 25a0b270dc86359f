#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class Arguments;
	class Identification;

	namespace PlatformSpecific
	{
		class UserInfo;
	}

	/**
	 * @brief Where the engine and the application find and keep their files: the binary, the
	 * user's home, the writable user-data, configuration and cache directories, and the ordered
	 * list of read-only data directories.
	 * @note The per-user directories follow the XDG base directories ("XDG_DATA_HOME",
	 * "XDG_CONFIG_HOME", "XDG_CACHE_HOME" when they hold absolute paths, else "~/.local/share",
	 * "~/.config" and "~/.cache"), each named by the application's reverse identifier. With
	 * "--standalone" they all lie beside the binary. "--config-directory", "--cache-directory",
	 * "--data-directory" and "--add-data-directory" override them. Everything is settled once by
	 * the start on the thread that starts the primary services; afterwards the service is only read,
	 * without locks, from any thread. Console commands run on the main thread.
	 */
	class FileSystem final : public ServiceInterface, public Console::ControllableTrait
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			static constexpr auto ClassId{"FileSystemService"};

			/**
			 * @brief The file that marks a directory as created by the engine (written when the start creates it). Only a
			 * marked directory may be wiped as local data.
			 */
			static constexpr auto OwnershipMarker{".ovalis-created"};

			/** @brief The largest data file readDataFile() reads whole (1 GiB). */
			static constexpr uint64_t MaxDataFileBytes{1ULL << 30U};

			/** @brief Whether the directory holds the engine's ownership marker (a regular file). Any thread. */
			[[nodiscard]]
			static bool isCreatedByEngine (const std::filesystem::path & directory) noexcept;

			/**
			 * @brief Keeps the two services and copies the names out of the identity; every path stays empty.
			 * @param childProcess True for the service set of a child process (never verbose).
			 */
			FileSystem (const Arguments & arguments, const PlatformSpecific::UserInfo & userInfo, const Identification & identification, bool childProcess);

			/** @brief The file name of the binary. */
			[[nodiscard]]
			const std::string & binaryName () const noexcept { return m_binaryName; }

			/** @brief The directory of the running executable, symbolic links resolved. */
			[[nodiscard]]
			const std::filesystem::path & binaryDirectory () const noexcept { return m_binaryDirectory; }

			/** @brief The user's home directory. */
			[[nodiscard]]
			const std::filesystem::path & userDirectory () const noexcept { return m_userDirectory; }

			/** @brief The writable directory of the user's data (captures, screenshots, recordings). */
			[[nodiscard]]
			const std::filesystem::path & userDataDirectory () const noexcept { return m_userDataDirectory; }

			/** @brief The writable configuration directory. */
			[[nodiscard]]
			const std::filesystem::path & configDirectory () const noexcept { return m_configDirectory; }

			/** @brief The writable directory of caches and logs. */
			[[nodiscard]]
			const std::filesystem::path & cacheDirectory () const noexcept { return m_cacheDirectory; }

			/** @brief The read-only data directories, in search order. */
			[[nodiscard]]
			const std::vector< std::filesystem::path > & dataDirectories () const noexcept { return m_dataDirectories; }

			/** @brief The user-data directory joined with the name; nothing is checked or created. */
			[[nodiscard]]
			std::filesystem::path userDataDirectory (const std::filesystem::path & name) const { return m_userDataDirectory / name; }

			/** @brief The configuration directory joined with the name; nothing is checked or created. */
			[[nodiscard]]
			std::filesystem::path configDirectory (const std::filesystem::path & name) const { return m_configDirectory / name; }

			/** @brief The cache directory joined with the name; nothing is checked or created. */
			[[nodiscard]]
			std::filesystem::path cacheDirectory (const std::filesystem::path & name) const { return m_cacheDirectory / name; }

			/**
			 * @brief Finds a data file: the first data directory, in search order, holding store/file as a regular file.
			 * @param store A relative sub-path chosen by the caller (as "data-stores/SoundBanks"); not confined.
			 * @param file The file's path inside the store; it must stay beneath the store, symbolic links included.
			 * @return The file's path, or an empty path when none holds it (silent) or when the file path leaves
			 * its store (an Error trace).
			 */
			[[nodiscard]]
			std::filesystem::path getFilepathFromDataDirectories (const std::string & store, const std::string & file) const;

			/**
			 * @brief Reads a data file whole: the first data directory, in search order, holding store/file. The file is
			 * opened beneath the store in one step (see Base::IO::openBeneath()), so a symbolic link swapped in after
			 * any check cannot lead the read out of it. A file past MaxDataFileBytes, or one that is no regular file, is
			 * refused before it is read.
			 * @return False, content empty, when no data directory holds it (silent) or after an Error trace.
			 */
			bool readDataFile (const std::string & store, const std::string & file, std::vector< std::byte > & content) const;

			/** @brief The directory of the application's resources: the binary's own directory (no bundles here). */
			[[nodiscard]]
			static std::filesystem::path resourcesDirectory (const std::filesystem::path & binaryDirectory);

			/** @brief Writes every path, one per line. */
			friend std::ostream & operator<< (std::ostream & out, const FileSystem & obj);

		private:

			/** @brief Settles every path; false (traced) at the first step that fails. */
			bool onInitialize () override;

			/** @brief Does nothing: every path stays. Always true. */
			bool onTerminate () override;

			/** @brief Binds "print", "getJson" and "get". */
			void onRegisterToConsole () override;

			bool checkBinaryName ();

			bool checkBinaryPath ();

			bool checkUserDataDirectory ();

			bool checkConfigDirectory ();

			bool checkCacheDirectory ();

			bool checkDataDirectories ();

			/** @brief The configuration and cache steps: the option, the standalone sub-directory, else the per-user candidate. */
			bool checkUserDirectory (const char * lookingMessage, const char * optionName, const char * standaloneName, const char * baseVariable, const char * homeRelative, std::filesystem::path & destination);

			/**
			 * @brief Accepts an existing directory (writable when asked) or, when allowed, creates it with its ancestors.
			 * @return false (traced) when it is not writable, cannot be created, or is missing and may not be created.
			 */
			[[nodiscard]]
			bool checkDirectoryRequirements (const std::filesystem::path & path, bool createIfMissing, bool mustBeWritable) const;

			/** @brief checkDirectoryRequirements(), and on success the destination receives the path. */
			bool registerDirectory (const std::filesystem::path & path, bool createIfMissing, bool mustBeWritable, std::filesystem::path & destination) const;

			/** @brief The checks of a directory named by an option: not empty, not a file, an existing parent, writable. */
			bool registerForcedDirectory (const char * optionName, const std::filesystem::path & path, std::filesystem::path & destination) const;

			/** @brief The XDG base directory named by the variable when it is absolute, else the home joined with the default. */
			[[nodiscard]]
			std::filesystem::path userBaseDirectory (const char * variable, const char * homeRelative) const;

			const Arguments & m_arguments;
			const PlatformSpecific::UserInfo & m_userInfo;
			std::string m_organizationName;
			std::string m_applicationName;
			std::string m_reverseIdentifier;
			std::string m_binaryName;
			std::filesystem::path m_binaryDirectory;
			std::filesystem::path m_userDirectory;
			std::filesystem::path m_userDataDirectory;
			std::filesystem::path m_configDirectory;
			std::filesystem::path m_cacheDirectory;
			std::vector< std::filesystem::path > m_dataDirectories;
			bool m_childProcess;
			bool m_verbose{false};
			bool m_standalone{false};
	};

	/** @brief The text report of the paths as a string. */
	[[nodiscard]]
	std::string to_string (const FileSystem & obj);
}
