#include "PrimaryServices.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "Base/ThreadPool.hpp"
#include "FaultInjection.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Net/APIClient.hpp"
#include "Net/Manager.hpp"
#include "PlatformSpecific/Environment.hpp"
#include "PlatformSpecific/HeapMemory.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "ServiceInterface.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	/* The services in their order of construction; members are destroyed in reverse. */
	struct PrimaryServices::Impl
	{
		Impl (int argc, const char * const * argv, const Identification & identification, std::string name, bool child)
			: processName{std::move(name)},
			arguments{argc, argv, child},
			fileSystem{arguments, userInfo, identification, child},
			settings{arguments, fileSystem, Base::to_string(identification.applicationVersion())},
			systemInfo{arguments, settings},
			netManager{fileSystem, settings, threadPool},
			apiClient{settings, threadPool},
			childProcess{child}
		{
			if ( child )
			{
				settings.enableChildProcessMode();
			}
		}

		std::string processName;
		Arguments arguments;
		PlatformSpecific::UserInfo userInfo;
		FileSystem fileSystem;
		Settings settings;
		PlatformSpecific::SystemInfo systemInfo;
		std::shared_ptr< Base::ThreadPool > threadPool;
		Net::Manager netManager;
		Net::APIClient apiClient;
		std::vector< ServiceInterface * > startedServices;
		bool childProcess;

		/* Starts the arguments service first of all; false (traced) when it cannot parse the command line. */
		bool
		startArguments ()
		{
			if ( arguments.initialize(startedServices) )
			{
				return true;
			}

			TraceError{ClassId} << arguments.name() << " service failed to execute!";

			return false;
		}

		/* Starts one service: "up" on success, "fatal" on failure. */
		bool
		start (ServiceInterface & service)
		{
			if ( !service.initialize(startedServices) )
			{
				TraceFatal{ClassId} << service.name() << " primary service failed to execute! [" << processName << "]";

				return false;
			}

			this->traceUp(service);

			return true;
		}

		[[nodiscard]]
		bool
		isStarted (const ServiceInterface & service) const noexcept
		{
			return std::find(startedServices.begin(), startedServices.end(), &service) != startedServices.end();
		}

		void
		traceUp (const ServiceInterface & service) const
		{
			TraceSuccess{ClassId} << service.name() << " primary service up! [" << processName << "]";
		}

		void
		stop (ServiceInterface & service) const
		{
			if ( service.terminate() )
			{
				TraceSuccess{ClassId} << service.name() << " primary service terminated gracefully! [" << processName << "]";
			}
			else
			{
				TraceError{ClassId} << service.name() << " primary service failed to terminate properly! [" << processName << "]";
			}
		}

		/* The user-data directory's "captures": created when missing (its parent must exist); a failure is only a warning. */
		void
		ensureCapturesDirectory () const
		{
			const auto directory = fileSystem.userDataDirectory("captures");
			std::error_code error;

			if ( std::filesystem::is_directory(directory, error) )
			{
				return;
			}

			if ( std::filesystem::create_directory(directory, error) && !error )
			{
				TraceSuccess{ClassId} << "Captures directory " << directory << " created.";
			}
			else
			{
				TraceWarning{ClassId} << "Unable to create captures directory " << directory << "!";
			}
		}
	};

	PrimaryServices::PrimaryServices (int argc, const char * const * argv, const Identification & identification)
		: m_impl{std::make_unique< Impl >(argc, argv, identification, "main", false)}
	{
		/* The environment the libraries read is set while the process has one thread: setenv() races a getenv() of another. */
		PlatformSpecific::quietSoundLibraryLog();

		m_impl->startArguments();

		Tracer::getInstance().earlySetup(m_impl->arguments, m_impl->processName, false);

		/* Before the engine's threads allocate: the large blocks freed from then on go back to the system. */
		static_cast< void >(PlatformSpecific::tuneHeap());

		FaultInjection::configure(m_impl->arguments);
	}

	PrimaryServices::PrimaryServices (int argc, const char * const * argv, const Identification & identification, std::string processName, const std::vector< std::pair< std::string, std::string > > & extraArguments)
		: m_impl{std::make_unique< Impl >(argc, argv, identification, std::move(processName), true)}
	{
		if ( !m_impl->startArguments() )
		{
			return;
		}

		for ( const auto & [name, value] : extraArguments )
		{
			if ( value.empty() )
			{
				m_impl->arguments.addSwitch(name, true);
			}
			else
			{
				m_impl->arguments.addArgument(name, value, true);
			}
		}

		Tracer::getInstance().earlySetup(m_impl->arguments, m_impl->processName, true);
	}

	PrimaryServices::~PrimaryServices ()
	{
		m_impl.reset();

		Tracer::getInstance().disableLogger();
	}

	bool
	PrimaryServices::initialize ()
	{
		auto & impl = *m_impl;

		if ( !impl.start(impl.userInfo) || !impl.start(impl.fileSystem) )
		{
			return false;
		}

		impl.ensureCapturesDirectory();

		if ( impl.settings.initialize(impl.startedServices) )
		{
			Tracer::getInstance().lateSetup(impl.arguments, impl.fileSystem, impl.settings);

			impl.traceUp(impl.settings);
		}
		else if ( impl.settings.namedFileMissing() )
		{
			TraceFatal{ClassId} << impl.settings.name() << " primary service failed to execute! [" << impl.processName << "]";

			return false;
		}
		else
		{
			TraceError{ClassId} <<
				impl.settings.name() << " primary service failed to execute! [" << impl.processName << "]\n"
				"There is a problem to read or write the core settings file.\n"
				"The engine will use the default configuration.";
		}

		if ( !impl.start(impl.systemInfo) )
		{
			return false;
		}

		/* A report of zero hardware threads gives the pool its minimum of one worker. */
		impl.threadPool = std::make_shared< Base::ThreadPool >(impl.systemInfo.logicalCores());

		return impl.start(impl.apiClient) && impl.start(impl.netManager);
	}

	void
	PrimaryServices::terminate ()
	{
		auto & impl = *m_impl;
		auto & started = impl.startedServices;

		/* Before the pool drains, the network services close their task groups: their queued
		 * transfers are dropped instead of run, so that a long queue of downloads cannot hold the
		 * shutdown. Transfers already running end at once (their sockets closed). */
		if ( impl.isStarted(impl.netManager) )
		{
			impl.netManager.requestStop();
		}

		if ( impl.isStarted(impl.apiClient) )
		{
			impl.apiClient.requestStop();
		}

		/* No pool job may run against a service being stopped. */
		if ( impl.threadPool != nullptr )
		{
			impl.threadPool->wait();
		}

		while ( !started.empty() )
		{
			impl.stop(*started.back());
			started.pop_back();
		}
	}

	Arguments &
	PrimaryServices::arguments () noexcept
	{
		return m_impl->arguments;
	}

	const Arguments &
	PrimaryServices::arguments () const noexcept
	{
		return m_impl->arguments;
	}

	const PlatformSpecific::UserInfo &
	PrimaryServices::userInfo () const noexcept
	{
		return m_impl->userInfo;
	}

	FileSystem &
	PrimaryServices::fileSystem () noexcept
	{
		return m_impl->fileSystem;
	}

	const FileSystem &
	PrimaryServices::fileSystem () const noexcept
	{
		return m_impl->fileSystem;
	}

	Settings &
	PrimaryServices::settings () noexcept
	{
		return m_impl->settings;
	}

	const Settings &
	PrimaryServices::settings () const noexcept
	{
		return m_impl->settings;
	}

	const PlatformSpecific::SystemInfo &
	PrimaryServices::systemInfo () const noexcept
	{
		return m_impl->systemInfo;
	}

	std::shared_ptr< Base::ThreadPool >
	PrimaryServices::threadPool () const noexcept
	{
		return m_impl->threadPool;
	}

	Net::Manager &
	PrimaryServices::netManager () noexcept
	{
		return m_impl->netManager;
	}

	const Net::Manager &
	PrimaryServices::netManager () const noexcept
	{
		return m_impl->netManager;
	}

	Net::APIClient &
	PrimaryServices::apiClient () noexcept
	{
		return m_impl->apiClient;
	}

	const Net::APIClient &
	PrimaryServices::apiClient () const noexcept
	{
		return m_impl->apiClient;
	}

	bool
	PrimaryServices::isChildProcess () const noexcept
	{
		return m_impl->childProcess;
	}

	std::string
	PrimaryServices::information () const
	{
		std::ostringstream report;

		report <<
			"\n ================== GENERAL INFORMATION ==================\n" <<
			m_impl->systemInfo << '\n' <<
			m_impl->userInfo << '\n' <<
			m_impl->arguments << '\n' <<
			m_impl->fileSystem << '\n' <<
			m_impl->settings <<
			"\n ================ GENERAL INFORMATION EOF ================\n\n";

		return report.str();
	}

	std::string
	PrimaryServices::consoleFilesRootRefusal (const std::string & path, const std::filesystem::path & root)
	{
		return "The path '" + path + "' is outside " + root.string() + " ! Files opened from the console must lie " + ConsoleFilesRootRule
			+ ", which only the settings file changes (--settings-filepath names another one).";
	}

	std::filesystem::path
	PrimaryServices::resolveConsoleFilePath (const std::string & path, const std::filesystem::path & root, std::string & refusal)
	{
		const std::filesystem::path named{path};

		if ( !named.has_root_directory() )
		{
			refusal = "The path '" + path + "' is not absolute!";

			return {};
		}

		/* Outside the root, one answer whether the file exists or not. */
		auto resolved = Base::IO::resolvedPath(named);

		if ( root.empty() || resolved.empty() || !Base::IO::liesBeneath(resolved, root) )
		{
			refusal = consoleFilesRootRefusal(path, root);

			return {};
		}

		return resolved;
	}

	std::filesystem::path
	PrimaryServices::consoleFilesRoot ()
	{
		const auto & home = this->fileSystem().userDirectory();
		const std::filesystem::path configured{this->settings().getOrSetDefault< std::string >(ConsoleFilesRootKey, std::string{})};

		if ( configured.empty() )
		{
			return Base::IO::resolvedPath(home);
		}

		if ( !configured.is_absolute() )
		{
			TraceWarning{ClassId} << "The setting '" << ConsoleFilesRootKey << "' must name an absolute directory ('" << configured.string() << "' is not): the home directory is used.";

			return Base::IO::resolvedPath(home);
		}

		return Base::IO::resolvedPath(configured);
	}
}
