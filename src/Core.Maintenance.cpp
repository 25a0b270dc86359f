/* The engine core: the local-data wipe, the settings reset and the settings version guard. */

#include "Core.hpp"

#include <ctime>
#include <sstream>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		namespace fs = std::filesystem;

		const std::string DoubleRule(70, '=');
		const std::string SingleRule(70, '-');

		/** @brief The path made absolute and free of "." and ".." and of symbolic links as far as it exists. */
		fs::path
		resolved (const fs::path & path)
		{
			std::error_code error;
			auto result = fs::weakly_canonical(path, error);

			return error ? path.lexically_normal() : result;
		}

		/** @brief Whether ancestor is the path itself or one of its parents. */
		bool
		contains (const fs::path & ancestor, const fs::path & path)
		{
			auto ancestorPart = ancestor.begin();
			auto pathPart = path.begin();

			for ( ; ancestorPart != ancestor.end(); ++ancestorPart, ++pathPart )
			{
				/* A trailing separator leaves an empty last element. */
				if ( ancestorPart->empty() )
				{
					continue;
				}

				if ( pathPart == path.end() || *ancestorPart != *pathPart )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief The settings file's backup path: the path, ".", the Unix time in seconds and "-bck". */
		fs::path
		backupPathOf (const fs::path & settingsFile)
		{
			return fs::path{settingsFile.string() + "." + std::to_string(std::time(nullptr)) + "-bck"};
		}

		/** @brief Reads a version stamp of the settings file; nothing when absent or unreadable. */
		std::optional< Base::Version >
		readStamp (const Json::Value & root, const char * key)
		{
			if ( !root.isObject() || !root.isMember(key) || !root[key].isString() )
			{
				return std::nullopt;
			}

			Base::Version version{0, 0, 0};

			if ( !version.parseFromString(root[key].asString(), '.') )
			{
				return std::nullopt;
			}

			return version;
		}
	}

	std::string
	Core::humanSize (uint64_t bytes)
	{
		if ( bytes < 1024 )
		{
			return std::to_string(bytes) + " bytes";
		}

		if ( bytes < 1024 * 1024 )
		{
			return std::to_string(bytes / 1024) + " KiB";
		}

		return std::to_string(bytes >> 20) + " MiB";
	}

	std::string
	Core::formatRestorationReport (const SettingsKeyRestoration::Report & report)
	{
		std::string text;

		for ( const auto & name : report.kept )
		{
			text += "  [KEPT]   " + name + "\n";
		}

		for ( const auto & name : report.absent )
		{
			text += "  [ABSENT] " + name + "\n";
		}

		return text;
	}

	std::optional< std::string >
	Core::wipeRefusal (const fs::path & directory) const
	{
		const auto & fileSystem = m_primaryServices.fileSystem();
		const auto target = resolved(directory);

		if ( !FileSystem::isCreatedByEngine(directory) )
		{
			return "the engine did not create it (no '" + std::string{FileSystem::OwnershipMarker} + "' marker)";
		}

		std::vector< std::pair< fs::path, const char * > > protectedPlaces{
			{fs::path{"/"}, "the root directory"},
			{fileSystem.binaryDirectory(), "the executable's directory"},
			{fileSystem.configDirectory(), "the configuration directory"}};

		if ( const char * home = std::getenv("HOME"); home != nullptr && home[0] != '\0' )
		{
			protectedPlaces.emplace_back(fs::path{home}, "the home directory");
		}

		/* The user-data directory is also searched for data: what lies inside it is the engine's own. */
		const auto userData = resolved(fileSystem.userDataDirectory());

		for ( const auto & dataDirectory : fileSystem.dataDirectories() )
		{
			if ( userData.empty() || !contains(userData, resolved(dataDirectory)) )
			{
				protectedPlaces.emplace_back(dataDirectory, "a read-only data directory");
			}
		}

		for ( const auto & [place, description] : protectedPlaces )
		{
			if ( place.empty() )
			{
				continue;
			}

			/* The target may be neither a protected place nor hold one. */
			if ( contains(target, resolved(place)) )
			{
				return std::string{"it is or holds "} + description;
			}
		}

		return std::nullopt;
	}

	void
	Core::executeWipeLocalData (bool dryRun)
	{
		const auto & fileSystem = m_primaryServices.fileSystem();

		std::ostringstream report;
		report << "\n" << DoubleRule << "\n" << (dryRun ? "  LOCAL DATA WIPE - DRY RUN (nothing will be deleted)" : "  LOCAL DATA WIPE - CONFIRM (data will be permanently deleted)") << "\n" << DoubleRule << "\n";

		uint64_t totalFiles = 0;
		uint64_t totalBytes = 0;

		struct Target
		{
			const fs::path & directory;
			const char * label;
			const char * wipedText;
			const char * failedText;
		};

		const Target targets[]{
			{fileSystem.cacheDirectory(), "[WIPE TARGET] Cache: ", "  * Cache directory wiped.", "  ! Failed to wipe cache directory!"},
			{fileSystem.userDataDirectory(), "[WIPE TARGET] User data: ", "  * User data directory wiped.", "  ! Failed to wipe user data directory!"}};

		for ( const auto & target : targets )
		{
			if ( target.directory.empty() || !Base::IO::directoryExists(target.directory) )
			{
				continue;
			}

			report << target.label << target.directory.string() << "\n";

			/* Only a directory of the engine's own is listed and counted: nothing else would be deleted. */
			if ( const auto refusal = this->wipeRefusal(target.directory); refusal.has_value() )
			{
				report << "  ! Kept, not wiped: " << *refusal << ".\n";

				continue;
			}

			uint64_t files = 0;
			uint64_t bytes = 0;
			std::error_code error;

			for ( auto entry = fs::recursive_directory_iterator{target.directory, fs::directory_options::skip_permission_denied, error}; !error && entry != fs::recursive_directory_iterator{}; entry.increment(error) )
			{
				std::error_code statusError;

				if ( entry->is_symlink(statusError) )
				{
					continue;
				}

				if ( entry->is_regular_file(statusError) )
				{
					std::error_code sizeError;
					const auto size = entry->file_size(sizeError);
					const uint64_t counted = sizeError ? 0 : size;

					report << "\t" << entry->path().string() << " (" << counted << " bytes)\n";

					++files;
					bytes += counted;
				}
				else if ( entry->is_directory(statusError) )
				{
					report << "\t" << entry->path().string() << "/\n";
				}
			}

			if ( error )
			{
				Base::IO::logDirectoryWalkError(target.directory, error);
			}

			report << "  => " << files << " files, " << humanSize(bytes) << "\n";

			totalFiles += files;
			totalBytes += bytes;

			if ( !dryRun )
			{
				report << (Base::IO::eraseDirectory(target.directory, true) ? target.wipedText : target.failedText) << "\n";
			}
		}

		report << SingleRule << "\n[PRESERVED] Settings: " << fileSystem.configDirectory().string() << "\n";
		report << "Total: " << totalFiles << " files, " << humanSize(totalBytes) << "\n" << SingleRule << "\n";
		report << (dryRun ? "This was a dry run. Use --wipe-local-data-confirm to actually delete." : "Local data wipe complete.") << "\n" << DoubleRule;

		TraceWarning{TracerTag} << report.str();
	}

	void
	Core::executeResetSettings ()
	{
		auto & settings = m_primaryServices.settings();
		const auto & filepath = settings.filepath();

		if ( filepath.empty() || !Base::IO::fileExists(filepath) )
		{
			TraceWarning{TracerTag} << "\n" << DoubleRule << "\n  SETTINGS RESET\n" << DoubleRule << "\nNo settings file found. Nothing to reset.\n" << SingleRule << "\nRestart the application without --reset-settings.\n" << DoubleRule;

			return;
		}

		const auto backup = backupPathOf(filepath);
		std::error_code error;

		fs::rename(filepath, backup, error);

		if ( error )
		{
			TraceError{TracerTag} << "Failed to backup settings file: " << Base::IO::systemErrorText(error);

			return;
		}

		settings.clear();

		SettingsKeyRestoration::Report restored;

		if ( !m_settingsKeyRestoration.restore(backup, settings, restored) )
		{
			TraceError{TracerTag} << "Settings reset: unable to read the entries to keep back from the backup. Fresh settings will be generated on the next launch.";
		}

		std::string closing;

		if ( !restored.kept.empty() )
		{
			if ( settings.save() )
			{
				closing = "A minimal settings file has been written holding these kept entries:\n" + formatRestorationReport(restored);
			}
			else
			{
				TraceError{TracerTag} << "Settings reset: unable to write the minimal settings file with the kept entries.";

				closing = "The kept entries could not be written; fresh settings will be generated on the next launch.\n";
			}
		}
		else
		{
			closing = "No declared entry was found in the backup.\n" + formatRestorationReport(restored);
		}

		TraceWarning{TracerTag} << "\n" << DoubleRule << "\n  SETTINGS RESET\n" << DoubleRule << "\nSettings file backed up to:\n  " << backup.string() << "\n" << SingleRule << "\n" << closing << SingleRule << "\nRestart the application without --reset-settings.\n" << DoubleRule;
	}

	void
	Core::resetSettingsIfOutdated ()
	{
		auto & settings = m_primaryServices.settings();
		const auto filepath = settings.filepath();

		if ( filepath.empty() || !Base::IO::fileExists(filepath) )
		{
			return;
		}

		const auto root = Base::FastJSON::getRootFromFile(filepath, 16, true).value_or(Json::Value{});
		const auto engineStamp = readStamp(root, Settings::WrittenByEngineVersionKey);
		const auto applicationStamp = readStamp(root, Settings::WrittenByApplicationVersionKey);
		const auto & applicationVersion = m_identification.applicationVersion();

		std::string reason;

		if ( !engineStamp.has_value() || !applicationStamp.has_value() )
		{
			reason = "missing version stamp (file predates the version keys)";
		}
		else if ( *engineStamp < Identification::EngineVersion )
		{
			reason = "engine version " + Base::to_string(*engineStamp) + " older than " + Base::to_string(Identification::EngineVersion);
		}
		else if ( *applicationStamp < applicationVersion )
		{
			reason = "application version " + Base::to_string(*applicationStamp) + " older than " + Base::to_string(applicationVersion);
		}
		else
		{
			return;
		}

		SettingsKeyRestoration::Report restored;

		if ( !settings.saveAtExit() )
		{
			settings.clear();

			if ( !m_settingsKeyRestoration.restore(filepath, settings, restored) )
			{
				TraceError{TracerTag} << "Settings version guard: unable to read the entries to keep back from the settings file. The run starts on fully fresh settings.";
			}

			TraceWarning{TracerTag} << "\n" << DoubleRule << "\n  SETTINGS RESET IN MEMORY (version guard, the file is not written)\n" << DoubleRule << "\nReset reason: " << reason << ".\n"
				"The settings file is left untouched (the settings are not saved in this run):\n  " << filepath.string() << "\n"
				"The run uses fresh settings, except the entries kept from the file:\n" << formatRestorationReport(restored) << DoubleRule;

			return;
		}

		const auto backup = backupPathOf(filepath);
		std::error_code error;

		fs::rename(filepath, backup, error);

		if ( error )
		{
			TraceError{TracerTag} << "Settings version guard: failed to back up '" << filepath.string() << "': " << Base::IO::systemErrorText(error) << " - keeping the current settings.";

			return;
		}

		settings.clear();

		if ( !m_settingsKeyRestoration.restore(backup, settings, restored) )
		{
			TraceError{TracerTag} << "Settings version guard: unable to read the entries to keep back from the backup. The application starts on fully fresh settings.";
		}

		if ( !settings.save() )
		{
			TraceError{TracerTag} << "Settings version guard: unable to write the fresh settings file '" << filepath.string() << "' now; it will be written at exit.";
		}

		TraceWarning{TracerTag} << "\n" << DoubleRule << "\n  SETTINGS RESET (version guard)\n" << DoubleRule << "\nReset reason: " << reason << ".\n"
			"The settings file has been backed up to:\n  " << backup.string() << "\n"
			"The application starts on fresh settings, written at once, except the entries kept from the backup:\n" << formatRestorationReport(restored) << DoubleRule;
	}
}
