#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ovl
{
	class Arguments;
	class FileSystem;
	class Identification;
	class Settings;

	namespace PlatformSpecific
	{
		class SystemInfo;
		class UserInfo;
	}

	namespace Base
	{
		class ThreadPool;
	}

	namespace Net
	{
		class APIClient;
		class Manager;
	}

	/**
	 * @brief Builds, starts, stops and hands out the services every other part of the engine
	 * needs first: the command line, the user information, the file-system layout, the settings,
	 * the system information, the shared worker pool, the API client and the download manager.
	 * @note Construction, initialize(), terminate() and destruction run on the main thread. After
	 * initialize() the accessors may be used from any thread (the services never move); each
	 * service's own thread rules apply. Traces go under the tag "PrimaryServices".
	 */
	class PrimaryServices final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto ClassId{"PrimaryServices"};

			/**
			 * @brief Builds the services of the main process ("main"), starts the arguments service,
			 * runs the tracer's early set-up and configures fault injection.
			 * @note A failed arguments start is traced; the instance stays usable either way.
			 */
			PrimaryServices (int argc, const char * const * argv, const Identification & identification);

			/**
			 * @brief Builds the services of a child process under the given name, starts the arguments
			 * service, adds the extra options (an empty value makes a switch) and runs the tracer's early
			 * set-up. A failed arguments start is traced and skips the options and the early set-up.
			 */
			PrimaryServices (int argc, const char * const * argv, const Identification & identification, std::string processName, const std::vector< std::pair< std::string, std::string > > & extraArguments);

			PrimaryServices (const PrimaryServices & copy) = delete;
			PrimaryServices (PrimaryServices && other) = delete;
			PrimaryServices & operator= (const PrimaryServices & copy) = delete;
			PrimaryServices & operator= (PrimaryServices && other) = delete;

			/** @brief Destroys the services, then closes the tracer's log file. Call terminate() first. */
			~PrimaryServices ();

			/**
			 * @brief Starts the user information, the file system, the settings, the system information,
			 * creates the thread pool, then starts the API client and the download manager.
			 * @return false when start-up must not continue (a Fatal trace names the service); the services
			 * started so far stay in the started list for terminate(). A settings start failure is fatal
			 * only when the settings file named on the command line is missing.
			 */
			[[nodiscard]]
			bool initialize ();

			/**
			 * @brief Stops every started service in reverse start order, once the pool has no job left.
			 * @note The download manager and the API client drop their queued jobs before the pool is
			 * awaited, so queued transfers never delay the stop. The pool itself lives until destruction.
			 */
			void terminate ();

			[[nodiscard]]
			Arguments & arguments () noexcept;

			[[nodiscard]]
			const Arguments & arguments () const noexcept;

			[[nodiscard]]
			const PlatformSpecific::UserInfo & userInfo () const noexcept;

			[[nodiscard]]
			FileSystem & fileSystem () noexcept;

			[[nodiscard]]
			const FileSystem & fileSystem () const noexcept;

			[[nodiscard]]
			Settings & settings () noexcept;

			[[nodiscard]]
			const Settings & settings () const noexcept;

			[[nodiscard]]
			const PlatformSpecific::SystemInfo & systemInfo () const noexcept;

			/** @brief The setting naming the directory that the files named by console and MCP clients must resolve beneath. */
			static constexpr auto ConsoleFilesRootKey{"Core/Console/OpenFilesRoot"};

			/**
			 * @brief The resolved directory of ConsoleFilesRootKey (links followed): the user's home when the setting is
			 * empty, or, traced, when it is not absolute. Main thread.
			 */
			[[nodiscard]]
			std::filesystem::path consoleFilesRoot ();

			/** @brief What a console or MCP client is answered for a path outside the root: where files may lie and where that is set. Any thread. */
			[[nodiscard]]
			static std::string consoleFilesRootRefusal (const std::string & path, const std::filesystem::path & root);

			/** @brief The words of the file parameters of console commands: where their files must lie. */
			static constexpr auto ConsoleFilesRootRule{"beneath the setting \"Core/Console/OpenFilesRoot\" (the home directory unless set)"};

			/**
			 * @brief The one rule of every console and MCP command that takes a file path: an absolute path that resolves
			 * (links followed) beneath the root. A relative path is refused: it would depend on the host's working directory.
			 * @return The resolved path; empty with the refusal in refusal ("The path '…' is not absolute!", or
			 * consoleFilesRootRefusal()) for a relative path, a root or path that does not resolve, or a path outside the root.
			 * Whether a file exists there is the caller's next step. Any thread.
			 */
			[[nodiscard]]
			static std::filesystem::path resolveConsoleFilePath (const std::string & path, const std::filesystem::path & root, std::string & refusal);

			/** @brief The shared worker pool; empty before initialize() has created it. */
			[[nodiscard]]
			std::shared_ptr< Base::ThreadPool > threadPool () const noexcept;

			[[nodiscard]]
			Net::Manager & netManager () noexcept;

			[[nodiscard]]
			const Net::Manager & netManager () const noexcept;

			[[nodiscard]]
			Net::APIClient & apiClient () noexcept;

			[[nodiscard]]
			const Net::APIClient & apiClient () const noexcept;

			/** @brief Whether the instance was built with the child-process constructor. */
			[[nodiscard]]
			bool isChildProcess () const noexcept;

			/** @brief The general information report: system, user, arguments, file system and settings between two banners. */
			[[nodiscard]]
			std::string information () const;

		private:

			struct Impl;

			std::unique_ptr< Impl > m_impl;
	};
}
