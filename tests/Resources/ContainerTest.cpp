/*
 * Exercises a resource container with running services and a thread pool. A request answers a
 * shared resource whose load runs on the pool or, when asked for synchronously, on the calling
 * thread; after asynchronous requests the tests wait with eventually() and settled() before they
 * read a loaded status. Definitions come from files in the data stores or from JSON merged into
 * them, and code-built resources from a loader callback. ContainerEvents counts the notifications,
 * and MadeResource covers a name that its class builds itself.
 */
#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "Base/ThreadPool.hpp"
#include "ResourcesTesting.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	/* Counts the container's notifications by code. */
	class ContainerEvents final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait *, int32_t code, const Base::Any &) override
			{
				// Loads may notify from pool threads while the test reads the counts, so both
				// sides take the lock.
				const std::lock_guard< std::mutex > lock{m_mutex};
				++m_counts[code];

				return true;
			}

			[[nodiscard]]
			int
			count (int32_t code) const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};
				const auto found = m_counts.find(code);

				return found != m_counts.end() ? found->second : 0;
			}

		private:

			mutable std::mutex m_mutex;
			std::map< int32_t, int > m_counts;
	};

	/* A class that makes a resource of its own, "Made", whose payload says which thread-side load built it. */
	class MadeResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MadeResource");
			static constexpr uint8_t Complexity{0};
			static constexpr std::array< std::string_view, 1 > BuiltInNames{"Made"};

			MadeResource (Resources::AbstractServiceProvider & provider, std::string name, uint32_t flags) noexcept
				: ResourceTrait{provider, std::move(name), flags}
			{
			}

			bool
			load () override
			{
				return this->initializeEnqueuing(false) && this->setLoadSuccess(true);
			}

			bool
			load (const Json::Value & data) override
			{
				m_payload = data.get("Payload", "").asString();

				return this->initializeEnqueuing(false) && this->setLoadSuccess(true);
			}

			bool
			loadBuiltIn ()
			{
				// Counted here and not in load(), so a resource that came from a store definition
				// leaves the counter at 0.
				s_builds.fetch_add(1);
				m_payload = this->isFlagEnabled(LoadedSynchronously) ? "built here" : "built on the pool";

				return this->initializeEnqueuing(false) && this->setLoadSuccess(true);
			}

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			[[nodiscard]]
			const std::string & payload () const noexcept { return m_payload; }

			// Shared by all instances and atomic, because builds can run on pool threads while the
			// test reads it. It outlives the environments, so the test sets it back to 0 for every
			// row.
			static inline std::atomic< int > s_builds{0};

		private:

			std::string m_payload;
	};

	class ContainerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				// The tests ask for these files as 'plain' and 'node': the name leaves out the
				// directory and the extension. 'node' lists 'plain' as a dependency, so loading it
				// brings in both.
				m_environment.writeData("Graphs/plain.txt", "plain bytes");
				m_environment.writeData("Graphs/node.json", R"({"Payload": "from a file", "Dependencies": ["plain"]})");
				m_environment.start();
				m_events.observe(&m_environment.graphs());
			}

			/* The loading tasks may still notify after a resource has settled: the pool stops before the counter goes. */
			void
			TearDown () override
			{
				m_environment.stop();
			}

			[[nodiscard]]
			Container< GraphResource > & graphs () const { return m_environment.graphs(); }

			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
			// Declared last and so destroyed first, while the environment still exists; that is
			// why TearDown() has to stop the pool.
			ContainerEvents m_events;
	};
}

TEST_F(ContainerTest, DefaultIsBuiltOnceAndAnswersUnknownNames)
{
	// No wait is needed: the default resource is already loaded when the request returns.
	const auto first = this->graphs().getResource(Default);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->status(), Status::Loaded);
	EXPECT_EQ(first->payload(), "default");
	EXPECT_EQ(this->graphs().getResource(Default), first);

	// An unknown name gets the default resource and a message, not a null pointer;
	// resourceStatus() is what tells the caller that the name is unknown.
	EXPECT_EQ(this->graphs().getResource("nobody"), first);
	EXPECT_TRUE(m_traces.anyContains("The resource named 'nobody' doesn't exist !"));
	EXPECT_EQ(this->graphs().resourceStatus("nobody"), std::nullopt);
}

TEST_F(ContainerTest, TwoRequestsForOneStoreNameMakeOneResourceAndOneLoad)
{
	const auto first = this->graphs().getResource("plain");
	const auto second = this->graphs().getResource("plain");

	ASSERT_EQ(first, second);
	ASSERT_TRUE(Tests::eventually([&first] { return Tests::settled(*first); }));
	EXPECT_EQ(first->status(), Status::Loaded);
	EXPECT_EQ(first->payload(), "plain bytes");
	EXPECT_FALSE(first->isFlagEnabled(ResourceTrait::LoadedSynchronously));
	// The end of loading may be notified after the resource has settled, hence the second wait.
	// The two counts below are read without one, so they rely on having been notified by then.
	EXPECT_TRUE(Tests::eventually([this] { return m_events.count(Container< GraphResource >::LoadingProcessFinished) == 1; }));
	EXPECT_EQ(m_events.count(Container< GraphResource >::LoadingProcessStarted), 1);
	EXPECT_EQ(m_events.count(Container< GraphResource >::ResourceLoaded), 1);
}

TEST_F(ContainerTest, ASynchronousRequestLoadsTheResourceAndItsDependenciesBeforeReturning)
{
	const auto node = this->graphs().getResource("node", false);

	EXPECT_EQ(node->status(), Status::Loaded);
	EXPECT_TRUE(node->isFlagEnabled(ResourceTrait::LoadedSynchronously));
	EXPECT_EQ(node->payload(), "from a file");

	// The test never asked for 'plain' itself: it came in as a dependency of 'node' and was loaded
	// within the same synchronous request.
	const auto plain = this->graphs().findResource("plain");
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->status(), Status::Loaded);
}

TEST_F(ContainerTest, ASynchronousRequestForAURLAnswersAFailedResource)
{
	ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [{"Name": "remote", "Source": "ExternalData", "Data": "https://127.0.0.1:9/x.txt"}]}})"));

	// The request is refused instead of waiting for a download, and the caller gets a resource in
	// the Failed state.
	const auto remote = this->graphs().getResource("remote", false);

	EXPECT_EQ(remote->status(), Status::Failed);
	EXPECT_TRUE(m_traces.anyContains("comes from an URL and cannot be loaded synchronously"));
}

TEST_F(ContainerTest, CodeBuiltResourcesRunTheirLoaderUnlessTheStoreDefinesTheName)
{
	std::atomic< int > calls{0};
	const auto loader = [&calls] (GraphResource & resource) {
		++calls;

		// This call is what finishes the resource; returning true alone would leave it in creation
		// mode and fail it.
		return resource.setManualLoadSuccess(true);
	};

	const auto made = this->graphs().getOrCreateResource("+made", loader);
	ASSERT_TRUE(Tests::eventually([&made] { return Tests::settled(*made); }));
	EXPECT_EQ(made->status(), Status::Loaded);
	EXPECT_EQ(calls.load(), 1);

	/* A live name is answered as it is. */
	EXPECT_EQ(this->graphs().getOrCreateResource("+made", loader), made);

	/* A store name is loaded from the store; the loader is never called. */
	const auto stored = this->graphs().getOrCreateResource("plain", loader);
	ASSERT_TRUE(Tests::eventually([&stored] { return Tests::settled(*stored); }));
	EXPECT_EQ(stored->payload(), "plain bytes");
	// Still 1: neither the repeated '+made' nor the store's 'plain' reached the loader.
	EXPECT_EQ(calls.load(), 1);

	const auto synchronous = this->graphs().getOrCreateResourceSync("+sync", loader);
	EXPECT_EQ(synchronous->status(), Status::Loaded);
	EXPECT_EQ(synchronous->name(), "+sync");
}

/* Loads asked for within a reading continue it on the pool (and on this thread for a synchronous one): their loaders'
 * repeated message counts there, and the reading's summary is told once the last of them has ended. Asked for outside
 * a reading, each load tells it. */
TEST_F(ContainerTest, LoadsAskedForWithinAReadingCountTheirRepeatedMessagesAgainstIt)
{
	using Base::Severity;

	const auto loader = [] (GraphResource & resource) {
		TraceWarning{"GraphLoader"} << "The graph '" << resource.name() << "' has a loose end.";

		return resource.setManualLoadSuccess(true);
	};
	std::vector< std::shared_ptr< GraphResource > > made;

	{
		// With a limit of 2, the six loads asked for in this scope give two full messages and a
		// summary of the rest: 5 on the pool + 1 on this thread - 2 = 4.
		const TraceRepetitionLimit reading{2};

		for ( int index = 0; index < 5; ++index )
		{
			made.push_back(this->graphs().getOrCreateResource("+read" + std::to_string(index), loader));
		}

		made.push_back(this->graphs().getOrCreateResourceSync("+readHere", loader));
	}

	ASSERT_TRUE(Tests::eventually([&made] { return std::ranges::all_of(made, [] (const auto & resource) { return Tests::settled(*resource); }); }));
	// Cut off before the resource name, because the order of the loads decides which message is
	// the first one left out.
	const std::string summary{"4 more messages of this kind were left out, the first of them: The graph '"};
	// The resources can settle before the last load has ended and the summary is told, so this
	// waits once more.
	ASSERT_TRUE(Tests::eventually([this, &summary] { return m_traces.countStarting(Severity::Warning, "GraphLoader", summary) == 1; }));
	EXPECT_EQ(m_traces.countStarting(Severity::Warning, "GraphLoader", "The graph '"), 2U);

	m_traces.clear();
	made.clear();

	for ( int index = 0; index < 5; ++index )
	{
		made.push_back(this->graphs().getOrCreateResource("+unread" + std::to_string(index), loader));
	}

	ASSERT_TRUE(Tests::eventually([&made] { return std::ranges::all_of(made, [] (const auto & resource) { return Tests::settled(*resource); }); }));
	ASSERT_TRUE(Tests::eventually([this] { return m_traces.countStarting(Severity::Warning, "GraphLoader", "The graph '") == 5; }));
	EXPECT_FALSE(m_traces.anyContains("left out"));
}

TEST_F(ContainerTest, ALoaderThatDoesNotFinishItsResourceFailsIt)
{
	// The loader claims success but never calls setManualLoadSuccess(), so the resource ends as
	// Failed.
	const auto unfinished = this->graphs().getOrCreateResource("unfinished", [] (GraphResource &) { return true; });
	ASSERT_TRUE(Tests::eventually([&unfinished] { return Tests::settled(*unfinished); }));
	EXPECT_EQ(unfinished->status(), Status::Failed);
	EXPECT_TRUE(m_traces.anyContains("The manual resource 'unfinished is still in creation mode !"));

	const auto refused = this->graphs().getOrCreateResourceSync("refused", [] (GraphResource &) { return false; });
	// The synchronous request answers the default resource when the loader refuses, while the
	// failed one stays in the container under its own name.
	EXPECT_EQ(refused->name(), Default);
	EXPECT_EQ(this->graphs().findResource("refused")->status(), Status::Failed);

	EXPECT_EQ(this->graphs().getOrCreateResource(Default, [] (GraphResource &) { return true; })->name(), Default);
}

TEST_F(ContainerTest, AClassThatAnswersFalseWithoutFailingStillReleasesItsParents)
{
	ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [
		{"Name": "silent", "Source": "DirectData", "Data": {"Silent": true}},
		{"Name": "waiting", "Source": "DirectData", "Data": {"Dependencies": ["silent"]}}]}})"));

	const auto waiting = this->graphs().getResource("waiting");

	// 'waiting' depends on 'silent': if the false answer were not turned into a failure, the
	// parent would stay unsettled until this limit runs out.
	ASSERT_TRUE(Tests::eventually([&waiting] { return Tests::settled(*waiting); }, std::chrono::seconds{10}));
	EXPECT_EQ(waiting->status(), Status::Failed);
	EXPECT_EQ(this->graphs().findResource("silent")->status(), Status::Failed);
}

TEST_F(ContainerTest, UnloadingDropsOnlyWhatNobodyElseHolds)
{
	auto held = this->graphs().getResource("plain", false);
	(void)this->graphs().getResource("node", false);

	/* "node" is held by nobody; "plain" by this test. */
	EXPECT_EQ(this->graphs().unloadUnusedResources(), 1U);
	EXPECT_EQ(this->graphs().unloadUnusedResources(), 0U);

	// This was the last reference outside the container, so the next unload can drop 'plain'.
	held.reset();
	EXPECT_EQ(this->graphs().unloadUnusedResources(), 1U);
	EXPECT_EQ(this->graphs().resourceCount(), 0U);
}

TEST_F(ContainerTest, AStopDropsQueuedLoadsAndFailsTheirResourcesQuietly)
{
	const auto pool = m_environment.services().threadPool();
	ASSERT_NE(pool, nullptr);

	/* Every worker waits, so the loads stay queued. */
	Tests::PoolBlocker blocker{*pool};

	std::vector< std::shared_ptr< GraphResource > > queued;

	for ( int index = 0; index < 3; ++index )
	{
		// The raw string is cut after the letter q so that the index can be put in: index 0
		// defines 'q0'.
		ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [{"Name": "q)" + std::to_string(index) + R"(", "Source": "DirectData", "Data": {}}]}})"));
		queued.push_back(this->graphs().getResource("q" + std::to_string(index)));
	}

	m_traces.clear();
	// The stop comes before the release; with the workers freed first, the loads could run and end
	// as Loaded.
	this->graphs().stopBackgroundWork();
	blocker.release();

	for ( const auto & resource : queued )
	{
		EXPECT_EQ(resource->status(), Status::Failed);
		EXPECT_TRUE(resource->isFailureQuiet());
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Info, "GraphResource", "3 resource load(s) cancelled by the stop."), 1U);
	EXPECT_FALSE(m_traces.anyContains("failed to load"));
}

TEST_F(ContainerTest, ADownloadNotificationForAnUnknownTicketChangesNothing)
{
	auto & net = m_environment.services().netManager();
	const auto before = this->graphs().resourceCount();

	// True here does not mean that something was done: an unmatched ticket and a value of the
	// wrong type are both taken in and change nothing.
	EXPECT_TRUE(this->graphs().onNotification(&net, Net::Manager::FileDownloaded, Base::Any{4242}));
	EXPECT_TRUE(this->graphs().onNotification(&net, Net::Manager::FileDownloaded, Base::Any{std::string{"not a ticket"}}));
	EXPECT_EQ(this->graphs().resourceCount(), before);

	/* Another sender is dropped. */
	EXPECT_FALSE(this->graphs().onNotification(&m_environment.assemblies(), Net::Manager::FileDownloaded, Base::Any{1}));
}

/*
 * A class's built-in name is known to its container without a store definition (exists, listed once, requested) and is
 * built by the class itself when first asked for, on the pool or on the asking thread, then shared; unloaded when
 * nobody holds it, it is built again at the next request. A store definition of that name comes first.
 */
TEST(ContainerBuiltInTest, ABuiltInNameIsKnownWithoutTheStoreBuiltOnFirstRequestAndAStoreDefinitionComesFirst)
{
	struct Case
	{
		const char * name;
		// Null leaves the name undefined in the store, so the class has to build it.
		const char * stores;
		bool asynchronous;
		const char * payload;
		int builds;
	};

	const std::array< Case, 3 > cases{{
		{"on the pool", nullptr, true, "built on the pool", 1},
		{"on the asking thread", nullptr, false, "built here", 1},
		{"a store definition of the name", R"({"Stores": {"Made": [{"Name": "Made", "Source": "DirectData", "Data": {"Payload": "from the store"}}]}})", true, "from the store", 0},
	}};

	for ( const auto & row : cases )
	{
		SCOPED_TRACE(row.name);

		// A new environment for each row, so that the definition merged for one cannot reach
		// another.
		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());
		environment.start([] (Resources::Manager & manager) {
			manager.declareContainer< MadeResource >("Made manager", "Made");
		});

		if ( row.stores != nullptr )
		{
			ASSERT_TRUE(environment.merge(row.stores));
		}

		auto & made = *environment.manager().container< MadeResource >();
		MadeResource::s_builds.store(0);

		EXPECT_TRUE(made.isResourceExists("Made"));
		EXPECT_FALSE(made.isResourceExists("made")) << "names are case-sensitive";
		const auto names = made.availableResourceNames();
		// One entry even in the last row, where both the class and the store supply the name.
		EXPECT_EQ(std::ranges::count(names, std::string{"Made"}), 1);

		auto resource = made.getResource("Made", row.asynchronous);
		ASSERT_NE(resource, nullptr);
		ASSERT_TRUE(Tests::eventually([&resource] { return Tests::settled(*resource); }));
		EXPECT_EQ(resource->name(), "Made");
		EXPECT_EQ(resource->status(), Status::Loaded);
		EXPECT_EQ(resource->payload(), row.payload);
		EXPECT_EQ(made.getResource("Made"), resource) << "built once, then shared";
		EXPECT_EQ(MadeResource::s_builds.load(), row.builds);

		if ( row.stores == nullptr )
		{
			// A weak pointer shows whether the resource is really destroyed, without keeping it in
			// use itself.
			const std::weak_ptr< MadeResource > first = resource;
			resource.reset();
			EXPECT_EQ(made.unloadUnusedResources(), 1U);
			EXPECT_TRUE(first.expired());
			// This asks for the second build without handing out the resource; getResource() then
			// shares it, so the counter ends at 2 and not 3.
			EXPECT_TRUE(made.requestResource("Made"));
			const auto again = made.getResource("Made");
			ASSERT_TRUE(Tests::eventually([&again] { return Tests::settled(*again); }));
			EXPECT_EQ(again->status(), Status::Loaded);
			EXPECT_EQ(MadeResource::s_builds.load(), 2);
		}

		environment.stop();
	}
}
