#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Any.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Net/Manager.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/Eventually.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/** @brief Records the download manager's notifications as (code, ticket) pairs; the ticket is 0 without payload. */
	class NotificationLog final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait *, int32_t code, const Base::Any & data) override
			{
				const auto * ticket = data.get< int >();
				const std::lock_guard< std::mutex > lock{m_mutex};
				m_entries.emplace_back(code, ticket != nullptr ? *ticket : 0);

				return true;
			}

			[[nodiscard]]
			std::vector< std::pair< int32_t, int > >
			take ()
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				return std::exchange(m_entries, {});
			}

		private:

			std::mutex m_mutex;
			std::vector< std::pair< int32_t, int > > m_entries;
	};

	/**
	 * @brief The services a download manager needs, over a scratch home (XDG variables and proxies removed):
	 * a started file system, settings that are never saved, and a thread pool. Managers built by the harness
	 * share the cache directory, like successive runs of one application.
	 */
	class NetManagerHarness final
	{
		public:

			explicit NetManagerHarness (size_t workers = 2)
			{
				const auto home = m_scratch / "home";
				std::filesystem::create_directories(home);
				m_environment.set("HOME", home.string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
				m_environment.unset("https_proxy").unset("HTTPS_PROXY").unset("no_proxy").unset("NO_PROXY");

				(void)m_userInfo.initialize();
				(void)(*m_commandLine)->initialize();
				m_fileSystem = std::make_unique< FileSystem >(**m_commandLine, m_userInfo, m_identification, false);
				(void)m_fileSystem->initialize();
				m_settings = std::make_unique< Settings >(**m_commandLine, *m_fileSystem, "1.0.0");
				m_settings->set< uint32_t >("Core/Net/DownloadTimeoutSeconds", 20);

				if ( workers != 0 )
				{
					pool = std::make_shared< Base::ThreadPool >(workers);
				}
			}

			NetManagerHarness (const NetManagerHarness &) = delete;
			NetManagerHarness & operator= (const NetManagerHarness &) = delete;

			~NetManagerHarness ()
			{
				this->stop();
			}

			/** @brief Builds and starts a new manager (stopping the previous one); the log observes it. */
			Net::Manager &
			start ()
			{
				this->stop();
				m_manager = std::make_unique< Net::Manager >(*m_fileSystem, *m_settings, pool);
				notifications.observe(m_manager.get());
				(void)m_manager->initialize();

				return *m_manager;
			}

			/** @brief Stops the manager (if started); returns what its stop returned. */
			bool
			stop ()
			{
				bool result = true;

				if ( m_manager != nullptr )
				{
					result = m_manager->terminate();
					m_manager.reset();
				}

				return result;
			}

			[[nodiscard]]
			Net::Manager & manager () const noexcept { return *m_manager; }

			[[nodiscard]]
			Settings & settings () const noexcept { return *m_settings; }

			/** @brief The manager's cache directory, known before any manager starts. */
			[[nodiscard]]
			std::filesystem::path cacheDirectory () const { return m_fileSystem->cacheDirectory("downloads"); }

			/** @brief Dispatches on this (main) thread until the ticket is neither Pending nor Transferring. */
			[[nodiscard]]
			Net::DownloadStatus
			settle (int ticket)
			{
				(void)eventually([this, ticket] {
					m_manager->dispatchCompleted();
					const auto status = m_manager->downloadStatus(ticket);

					return status != Net::DownloadStatus::Pending && status != Net::DownloadStatus::Transferring;
				});
				m_manager->dispatchCompleted();

				return m_manager->downloadStatus(ticket);
			}

			/** @brief Writes a file into the cache directory (created when missing) directly, as an earlier run would have left it. */
			std::filesystem::path
			writeCacheFile (const std::string & name, std::string_view content) const
			{
				const auto path = this->cacheDirectory() / name;
				std::filesystem::create_directories(path.parent_path());
				std::ofstream stream{path, std::ios::binary};
				stream.write(content.data(), static_cast< std::streamsize >(content.size()));

				return path;
			}

			/** @brief The regular files of the cache directory with the extension given (".part", ...). */
			[[nodiscard]]
			std::vector< std::filesystem::path >
			cacheFilesWithExtension (const std::string & extension) const
			{
				std::vector< std::filesystem::path > found;
				std::error_code errorCode;

				for ( const auto & entry : std::filesystem::directory_iterator{this->cacheDirectory(), errorCode} )
				{
					if ( entry.path().extension() == extension )
					{
						found.push_back(entry.path());
					}
				}

				return found;
			}

			/* Declared first: the environment must hold while the services below read it. */
		private:

			ScratchDirectory m_scratch;
			ScopedEnvironment m_environment;

		public:

			std::shared_ptr< Base::ThreadPool > pool;
			NotificationLog notifications;

		private:

			PlatformSpecific::UserInfo m_userInfo;
			std::unique_ptr< CommandLine > m_commandLine{std::make_unique< CommandLine >(std::vector< std::string >{})};
			Identification m_identification{"OvalisNetTest", Base::Version{1, 0, 0}, "Example", "example.org"};
			std::unique_ptr< FileSystem > m_fileSystem;
			std::unique_ptr< Settings > m_settings;
			std::unique_ptr< Net::Manager > m_manager;
	};
}
