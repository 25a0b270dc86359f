/*
 * Tests the object that owns the seven primary services, from its construction through
 * initialize() to terminate(), mostly by reading the traces it leaves. The fixture puts the home
 * directory in a scratch folder, builds the services from a made-up command line and captures each
 * trace, so a test can read start and stop order as a list of names. Construction already starts
 * the argument service, initialize() starts the others and creates the thread pool, and
 * terminate() stops what was started in reverse order. Further tests cover failed starts, child
 * processes and network jobs still queued at the stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.hpp"
#include "Base/Logging.hpp"
#include "Base/Network/URI.hpp"
#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Net/APIClient.hpp"
#include "Net/Manager.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/Eventually.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tracer.hpp"

using namespace Ovl;
using Base::Severity;
namespace fs = std::filesystem;

namespace
{
	constexpr auto TracerTag{"PrimaryServices"};
	constexpr auto ReverseIdentifier{"example.ovalis.primaryservicestest"};

	// The reverse of the start order, with ArgumentsService last because it is started first, in
	// the constructor. A service added to the start sequence needs its place here too.
	const std::vector< std::string > FullStopOrder{
		"NetManagerService", "NetAPIClientService", "SystemInfoService", "SettingsService", "FileSystemService", "UserInfoService", "ArgumentsService"
	};

	/*
	 * The primary services over a scratch home (XDG variables removed), with every trace captured
	 * and the tracer put back to its defaults afterwards.
	 */
	class PrimaryServicesTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// Without the XDG variables the directories are derived from HOME, which is what
				// userData() and config() below expect. This has to happen before a test builds
				// the services, or they could read and write the real user's files.
				m_environment.set("HOME", m_home.path().string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
			}

			void
			TearDown () override
			{
				// Also reached after a test has called terminate() itself, so the fixture relies
				// on a second call being harmless. The check covers tests that reset the pointer.
				if ( m_services != nullptr )
				{
					m_services->terminate();
					m_services.reset();
				}

				// Comes after the services are gone, since their set-up and their stop still use
				// the tracer, which is shared by the whole test program.
				Tests::restoreTracerSetUp();
			}

			PrimaryServices &
			build (std::vector< std::string > items)
			{
				// The argument list is kept in a member so that it lives as long as the services
				// built from it.
				m_argv = std::make_unique< Tests::Argv >(std::move(items));
				// On a second build the new object is constructed before the assignment destroys
				// the old one. Tests that build twice therefore call terminate() on the old
				// services first.
				m_services = std::make_unique< PrimaryServices >(m_argv->count(), m_argv->values(), m_identification);

				return *m_services;
			}

			// The child form: a process name, which shows up in the traces instead of "main", and
			// extra options given as name and value pairs.
			PrimaryServices &
			buildChild (std::vector< std::string > items, std::string processName, const std::vector< std::pair< std::string, std::string > > & extra)
			{
				m_argv = std::make_unique< Tests::Argv >(std::move(items));
				m_services = std::make_unique< PrimaryServices >(m_argv->count(), m_argv->values(), m_identification, std::move(processName), extra);

				return *m_services;
			}

			/* The service names of the traces under the primary services' tag whose text holds the fragment, in order. */
			[[nodiscard]]
			std::vector< std::string >
			servicesTraced (const std::string & fragment, size_t from = 0) const
			{
				std::vector< std::string > names;
				// Works on a local list, so traces arriving from other threads do not disturb the
				// loop.
				const auto entries = m_traces.entries();

				for ( auto index = from; index < entries.size(); ++index )
				{
					const auto & entry = entries[index];

					if ( entry.tag != TracerTag )
					{
						continue;
					}

					if ( const auto position = entry.message.find(fragment); position != std::string::npos )
					{
						// The text before the fragment is the service name: "SettingsService
						// primary service up! [main]" searched for " primary service up! [main]"
						// gives "SettingsService". The fragment must therefore start with its
						// space.
						names.push_back(entry.message.substr(0, position));
					}
				}

				return names;
			}

			/* The number of traces since the mark with this severity, tag and text. */
			[[nodiscard]]
			size_t
			countSince (size_t from, Severity severity, std::string_view tag, std::string_view message) const
			{
				const auto entries = m_traces.entries();

				// The start is clamped to the number of entries, as an iterator moved past the end
				// would be undefined behaviour. Severity, tag and the full message must all match.
				return static_cast< size_t >(std::count_if(entries.begin() + static_cast< std::ptrdiff_t >(std::min(from, entries.size())), entries.end(), [&] (const auto & entry) {
					return entry.severity == severity && entry.tag == tag && entry.message == message;
				}));
			}

			// The current number of traces, used as a starting index so that a test with several
			// cases counts only what the current case adds.
			[[nodiscard]]
			size_t mark () const { return m_traces.entries().size(); }

			[[nodiscard]]
			fs::path userData () const { return m_home / ".local/share" / ReverseIdentifier; }

			[[nodiscard]]
			fs::path config () const { return m_home / ".config" / ReverseIdentifier; }

			Tests::ScratchDirectory m_home;
			Tests::ScopedEnvironment m_environment;
			Tests::TraceCapture m_traces;
			Identification m_identification{"PrimaryServicesTest", Base::Version{2, 1, 0}, "Ovalis", "ovalis.example"};
			// Declared before the services, so that it is destroyed after them.
			std::unique_ptr< Tests::Argv > m_argv;
			std::unique_ptr< PrimaryServices > m_services;
	};
}

TEST_F(PrimaryServicesTest, ServicesStartInTheirFixedOrderAndStopInReverse)
{
	auto & services = this->build({});

	ASSERT_TRUE(services.initialize());

	// Six names, not seven: ArgumentsService is already running when initialize() begins and does
	// not appear among these traces.
	EXPECT_EQ(this->servicesTraced(" primary service up! [main]"), (std::vector< std::string >{
		"UserInfoService", "FileSystemService", "SettingsService", "SystemInfoService", "NetAPIClientService", "NetManagerService"
	}));

	// The pointers stay valid after terminate(), which stops the services but does not destroy
	// them, so the same list serves for both checks.
	const std::vector< const ServiceInterface * > all{
		&services.arguments(), &services.userInfo(), &services.fileSystem(), &services.settings(), &services.systemInfo(), &services.apiClient(), &services.netManager()
	};

	for ( const auto * service : all )
	{
		EXPECT_TRUE(service->usable()) << service->name();
	}

	/* The late set-up ran once the settings were up: it writes its defaults back. */
	EXPECT_TRUE(services.settings().variableExists("Core/Tracer/LogFormat"));

	services.terminate();

	EXPECT_EQ(this->servicesTraced(" primary service terminated gracefully! [main]"), FullStopOrder);
	EXPECT_TRUE(this->servicesTraced(" primary service failed to terminate properly!").empty());

	for ( const auto * service : all )
	{
		EXPECT_FALSE(service->usable()) << service->name();
	}

	/* The pool outlives terminate(). */
	EXPECT_NE(services.threadPool(), nullptr);
}

/*
 * Every worker of the pool is busy and a download and an API call wait in the queue behind them.
 * Stopping must close the network services' task groups before it waits for the pool: the queued
 * jobs are dropped unrun, instead of holding the stop until they have run (each could take minutes).
 */
TEST_F(PrimaryServicesTest, StoppingDropsQueuedNetworkJobsBeforeWaitingForThePool)
{
	auto & services = this->build({});
	ASSERT_TRUE(services.initialize());

	const auto pool = services.threadPool();
	// Both atomics are captured by reference in the worker tasks, so they have to outlive those
	// tasks; terminate() waits for the pool before the test ends.
	std::atomic< size_t > busy{0};
	std::atomic< bool > release{false};

	for ( size_t worker = 0; worker < pool->workerCount(); ++worker )
	{
		ASSERT_TRUE(pool->enqueueTask(Base::ThreadPool::Task{[&busy, &release] {
			++busy;
			// Holds the worker until the release. The wait is bounded, so a worker is not blocked
			// for good if the release never comes.
			static_cast< void >(Tests::eventually([&release] { return release.load(); }));
		}}));
	}

	// The network jobs may be queued only once all workers are held. With one still free, a job
	// could start at once instead of waiting in the queue.
	ASSERT_TRUE(Tests::eventually([&] { return busy.load() == pool->workerCount(); }));

	/* Nothing listens there: a job that ran would fail at once with a trace naming the address. */
	const auto target = "127.0.0.1:" + std::to_string(Tests::freeLoopbackPort());
	// A result other than 0 means the job was accepted; 0 is the refusal that the probes below
	// wait for.
	const int download = services.netManager().download(Base::Network::URI{"https://" + target + "/queued.bin"});
	const int call = services.apiClient().get(Base::Network::URI{"https://" + target + "/queued.json"});
	ASSERT_NE(download, 0);
	ASSERT_NE(call, 0);

	/* Releases the workers once both services refuse new work, that is once they are stopping while
	 * the pool is still busy; after a bounded wait it releases them anyway, so a faulty stop ends. */
	bool refusedWhilePoolBusy = false;
	// Runs beside terminate(), which blocks this thread until the pool is done. Without a second
	// thread nobody could release the workers during the stop.
	std::thread releaser{[&] {
		/* The probe has its own address: a probe accepted just before the stop is traced with it. */
		const Base::Network::URI probe{"https://127.0.0.1:" + std::to_string(Tests::freeLoopbackPort()) + "/probe"};
		// The answer is settled before the release below. Each service gets up to 10 seconds, and
		// the API client is probed only after the download manager has refused.
		refusedWhilePoolBusy =
			Tests::eventually([&] { return services.netManager().download(probe) == 0; }, std::chrono::seconds{10}) &&
			Tests::eventually([&] { return services.apiClient().get(probe) == 0; }, std::chrono::seconds{10});
		release = true;
	}};

	services.terminate();
	// The join also makes the plain bool readable here, because the other thread has finished
	// writing it.
	releaser.join();

	EXPECT_TRUE(refusedWhilePoolBusy);
	// A dropped download does not stay pending: it ends in the error state, with cancellation as
	// the reason.
	EXPECT_EQ(services.netManager().downloadStatus(download), Net::DownloadStatus::Error);
	EXPECT_EQ(services.netManager().downloadFailure(download).first, Base::Network::DownloadOutcome::Cancelled);
	// The port is part of the searched text, so traces about the probe address do not count.
	EXPECT_FALSE(m_traces.anyContains(target)) << "a queued network job ran during the stop";
	EXPECT_EQ(this->servicesTraced(" primary service terminated gracefully! [main]"), FullStopOrder);
}

TEST_F(PrimaryServicesTest, ThreadPoolIsCreatedByInitializeWithOneWorkerPerHardwareThread)
{
	auto & services = this->build({});

	EXPECT_EQ(services.threadPool(), nullptr);

	ASSERT_TRUE(services.initialize());

	const auto pool = services.threadPool();
	ASSERT_NE(pool, nullptr);
	// At least one worker is expected, even where the number of logical cores is reported as 0.
	EXPECT_EQ(pool->workerCount(), std::max< size_t >(1, services.systemInfo().logicalCores()));
	EXPECT_EQ(services.threadPool(), pool);
}

TEST_F(PrimaryServicesTest, AccessorsHandOutTheServicesBuiltForTheCommandLine)
{
	// The argument checks below come before initialize(), since the command line is parsed during
	// construction.
	auto & services = this->build({"--verbose", "--level", "4"});
	const auto & constServices = services;

	EXPECT_FALSE(services.isChildProcess());
	EXPECT_TRUE(services.arguments().usable());
	EXPECT_TRUE(constServices.arguments().isSwitchPresent("--verbose"));
	EXPECT_EQ(constServices.arguments().get("--level"), "4");

	const std::vector< std::pair< const ServiceInterface *, std::string > > named{
		{&constServices.arguments(), "ArgumentsService"},
		{&constServices.userInfo(), "UserInfoService"},
		{&constServices.fileSystem(), "FileSystemService"},
		{&constServices.settings(), "SettingsService"},
		{&constServices.systemInfo(), "SystemInfoService"},
		{&constServices.netManager(), "NetManagerService"},
		{&constServices.apiClient(), "NetAPIClientService"},
	};

	for ( const auto & [service, name] : named )
	{
		EXPECT_EQ(service->name(), name);
	}

	// The const and non-const accessors must give the same object, not merely an equal one.
	EXPECT_EQ(&services.fileSystem(), &constServices.fileSystem());
	EXPECT_EQ(&services.settings(), &constServices.settings());
	EXPECT_EQ(&services.netManager(), &constServices.netManager());
	EXPECT_EQ(&services.apiClient(), &constServices.apiClient());

	ASSERT_TRUE(services.initialize());
	EXPECT_EQ(services.fileSystem().configDirectory(), this->config());
	/* The main process saves its settings at exit. */
	EXPECT_TRUE(services.settings().saveAtExit());
}

/* Start-up stops at a service that cannot start; terminate() then stops exactly the ones started. */
TEST_F(PrimaryServicesTest, FailingServiceStopsStartUpAndOnlyStartedServicesStop)
{
	const auto noPreparation = [] (PrimaryServices &) { };
	// The table is local to the test because two of its rows need paths inside the scratch home.
	const struct
	{
		const char * label;
		std::vector< std::string > options;
		// Runs between construction and initialize(). It returns void, as ASSERT_TRUE requires of
		// the function it is used in; a failure there leaves only the lambda.
		std::function< void (PrimaryServices &) > prepare;
		std::string fatalService;
		// Tells on which side of the pool's creation the start-up broke off: the file system and
		// settings services come before it, the API client after it.
		bool poolCreated;
		std::vector< std::string > stopOrder;
	} cases[]{
		{"settings file named on the command line is missing", {"--settings-filepath", (m_home / "missing.json").string()}, noPreparation,
			"SettingsService", false, {"FileSystemService", "UserInfoService", "ArgumentsService"}},
		{"configuration directory names a file", {"--config-directory", m_home.write("file-in-the-way", "not a directory").string()}, noPreparation,
			"FileSystemService", false, {"UserInfoService", "ArgumentsService"}},
		/* A service cannot start twice: the API client started beforehand refuses the primary start. */
		{"API client refuses to start", {}, [] (PrimaryServices & services) { ASSERT_TRUE(services.apiClient().initialize()); },
			"NetAPIClientService", true, {"SystemInfoService", "SettingsService", "FileSystemService", "UserInfoService", "ArgumentsService"}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		const auto from = this->mark();
		auto & services = this->build(testCase.options);
		testCase.prepare(services);

		EXPECT_FALSE(services.initialize());
		EXPECT_EQ(this->countSince(from, Severity::Fatal, TracerTag, testCase.fatalService + " primary service failed to execute! [main]"), 1U);
		// The pool pointer stays null when start-up ends before the pool is made, so callers
		// cannot count on it after a failed initialize().
		EXPECT_EQ(services.threadPool() != nullptr, testCase.poolCreated);
		EXPECT_FALSE(services.netManager().usable());

		services.terminate();

		// The failed service is not in the list. In the API client case it is in fact running, but
		// the start was the test's own, so terminate() leaves it alone.
		EXPECT_EQ(this->servicesTraced(" primary service terminated gracefully! [main]", from), testCase.stopOrder);

		/* What the test started itself, it stops itself. */
		if ( services.apiClient().usable() )
		{
			EXPECT_TRUE(services.apiClient().terminate());
		}

		// Destroys this case's services now, so that two sets do not exist side by side when the
		// next case builds its own.
		m_services.reset();
	}
}

TEST_F(PrimaryServicesTest, UnreadableDefaultSettingsFileLeavesTheEngineOnDefaults)
{
	fs::create_directories(this->config());
	// The absolute configuration path is made relative to the scratch home, because write() is
	// given names within that folder. The file has to be there before initialize() reads it.
	m_home.write(this->config().lexically_relative(m_home.path()) / "settings.json", "{ this is not JSON");

	auto & services = this->build({});

	// A broken file at the default place is tolerated, whereas a missing file named on the command
	// line ends the start-up, as the case table above shows.
	ASSERT_TRUE(services.initialize());

	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag,
		"SettingsService primary service failed to execute! [main]\n"
		"There is a problem to read or write the core settings file.\n"
		"The engine will use the default configuration."), 1U);
	/* No late set-up: the tracer wrote none of its settings. */
	EXPECT_FALSE(services.settings().variableExists("Core/Tracer/LogFormat"));
	EXPECT_NE(services.threadPool(), nullptr);
	EXPECT_TRUE(services.netManager().usable());

	services.terminate();

	// SettingsService is absent from the stop list because it did not start; the services after it
	// started and stop as usual.
	EXPECT_EQ(this->servicesTraced(" primary service terminated gracefully! [main]"), (std::vector< std::string >{
		"NetManagerService", "NetAPIClientService", "SystemInfoService", "FileSystemService", "UserInfoService", "ArgumentsService"
	}));
	/* The unreadable file is left as it was. */
	EXPECT_EQ(Tests::ScratchDirectory::read(this->config() / "settings.json"), "{ this is not JSON");
}

TEST_F(PrimaryServicesTest, CapturesDirectoryIsCreatedOnceAndAFailureIsOnlyAWarning)
{
	const auto captures = this->userData() / "captures";
	const auto created = "Captures directory \"" + captures.string() + "\" created.";

	ASSERT_TRUE(this->build({}).initialize());
	EXPECT_TRUE(fs::is_directory(captures));
	// This count covers the whole test, so finding 1 again after the second start proves that no
	// further message was added.
	EXPECT_EQ(m_traces.count(Severity::Success, TracerTag, created), 1U);
	m_services->terminate();

	/* An existing directory is not mentioned again. */
	ASSERT_TRUE(this->build({}).initialize());
	EXPECT_EQ(m_traces.count(Severity::Success, TracerTag, created), 1U);
	m_services->terminate();

	// Works because the directory is empty. A plain file then takes its name, so creating the
	// directory must fail on the next start.
	fs::remove(captures);
	m_home.write(captures.lexically_relative(m_home.path()), "a file in the way");

	// The start still succeeds: without a captures directory the services run on.
	ASSERT_TRUE(this->build({}).initialize());
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "Unable to create captures directory \"" + captures.string() + "\"!"), 1U);
}

/* The early set-up (which forwards the Base log to the tracer) runs even when the command line cannot be parsed, except in a child process. */
TEST_F(PrimaryServicesTest, FailedArgumentsStartIsTracedAndSkipsEarlySetUpOnlyInAChild)
{
	const struct
	{
		const char * label;
		bool child;
		bool forwarded;
	} cases[]{
		{"main process", false, true},
		{"child process", true, false},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		const auto from = this->mark();
		// Clears the sink left by an earlier set-up. Otherwise the child case, which runs second,
		// could still forward the log through the sink of the main process and pass for the wrong
		// reason.
		Base::Logging::setSink({});

		// A count of 0 with a null list is a command line that cannot be parsed, which makes the
		// argument service fail inside the constructor.
		const char * const * noItems = nullptr;

		if ( testCase.child )
		{
			m_services = std::make_unique< PrimaryServices >(0, noItems, m_identification, "worker", std::vector< std::pair< std::string, std::string > >{{"--extra", ""}});
		}
		else
		{
			m_services = std::make_unique< PrimaryServices >(0, noItems, m_identification);
		}

		// This message lacks the word "primary" and the process name, unlike the failures reported
		// by initialize(), so the search text differs from the other tests.
		EXPECT_EQ(this->countSince(from, Severity::Error, TracerTag, "ArgumentsService service failed to execute!"), 1U);
		EXPECT_FALSE(m_services->arguments().usable());
		// When parsing fails, the extra option of the child is not added either.
		EXPECT_FALSE(m_services->arguments().isSwitchPresent("--extra"));

		::testing::internal::CaptureStdout();
		// Standard output is captured around the call to keep anything printed there out of the
		// test report. The text is thrown away, as only the forwarded trace matters.
		Base::Logging::log(Severity::Error, "IO", "probe message");
		static_cast< void >(::testing::internal::GetCapturedStdout());

		EXPECT_EQ(this->countSince(from, Severity::Error, "IO", "probe message"), testCase.forwarded ? 1U : 0U);

		m_services->terminate();
		m_services.reset();
	}
}

TEST_F(PrimaryServicesTest, ChildProcessAddsItsOptionsAndTracesUnderItsName)
{
	// An empty value stands for a plain switch. "--verbose" is given twice on purpose, once on the
	// command line and once as an extra.
	auto & services = this->buildChild({"--verbose"}, "worker", {{"--no-audio", ""}, {"--port", "4321"}, {"--verbose", ""}});

	EXPECT_TRUE(services.isChildProcess());
	// The flag sits in the shared tracer, so it outlives these services until the fixture restores
	// the defaults.
	EXPECT_TRUE(Tracer::getInstance().isChildProcess());
	EXPECT_TRUE(services.arguments().isSwitchPresent("--no-audio"));
	EXPECT_EQ(services.arguments().get("--port"), "4321");

	const auto & raw = services.arguments().rawArguments();
	// Extras go to the end in the order given: a pair with a value is joined as "--port=4321", one
	// without stays bare, and a repeated switch is appended again. Only the last three entries are
	// compared, since the rest comes from the command line.
	EXPECT_EQ(std::vector< std::string >(raw.end() - 3, raw.end()), (std::vector< std::string >{"--no-audio", "--port=4321", "--verbose"}));

	ASSERT_TRUE(services.initialize());
	// The same six services as in the main process, with the child's name in the brackets.
	EXPECT_EQ(this->servicesTraced(" primary service up! [worker]").size(), 6U);
	/* A child never writes the settings file. */
	EXPECT_FALSE(services.settings().saveAtExit());

	services.terminate();
	EXPECT_EQ(this->servicesTraced(" primary service terminated gracefully! [worker]"), FullStopOrder);
}

TEST_F(PrimaryServicesTest, InformationFramesTheFiveReportsEvenBeforeStartUp)
{
	auto & services = this->build({"--some-switch"});

	const auto report = services.information();
	const std::string head{"\n ================== GENERAL INFORMATION ==================\n"};
	const std::string tail{"\n ================ GENERAL INFORMATION EOF ================\n\n"};

	// Guards the subtraction below: with a report shorter than the tail the unsigned size would
	// wrap around and substr() would throw.
	ASSERT_GE(report.size(), head.size() + tail.size());
	EXPECT_EQ(report.substr(0, head.size()), head);
	EXPECT_EQ(report.substr(report.size() - tail.size()), tail);

	std::ostringstream systemReport;
	systemReport << services.systemInfo();

	// Each report but the last is followed by a line break; after the settings the tail brings its
	// own. The comparison is exact, so it holds only if the services give the same text when asked
	// a second time.
	const std::string expected = head +
		systemReport.str() + '\n' +
		PlatformSpecific::to_string(services.userInfo()) + '\n' +
		to_string(services.arguments()) + '\n' +
		to_string(services.fileSystem()) + '\n' +
		to_string(services.settings()) + tail;
	EXPECT_EQ(report, expected);
	EXPECT_NE(report.find("--some-switch"), std::string::npos);
}
