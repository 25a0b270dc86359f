/*
 * Checks when the CPU copy of a loaded resource is dropped and how it comes back. The tests start
 * an environment with chosen settings and load resources, then release copies through a scheduled
 * pass, a direct call on the manager, or a call on the container or the resource with a chosen
 * time. A lease holds back the release and, when taken on a released copy, brings the data back by
 * blocking; a request does the same through a background job. Work done by jobs is awaited with
 * eventually(), while the absence of work is checked after a short sleep.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	constexpr auto Tag{"ResourcesManagerService"};

	/* Graph resources loaded from files: their copies are releasable once "uploaded" and reload from the file. */
	class ManagerReleaseTest : public ::testing::Test
	{
		protected:

			// Writes the files before start() is called, so the stores filled at the start know
			// them as "first" and "second": the name is the file's path in its store without the
			// extension.
			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				m_environment.writeData("Graphs/first.bin", "first file bytes");
				m_environment.writeData("Graphs/second.bin", "second file bytes");
			}

			// Settings go in before the environment starts, because the manager takes them up at
			// its start. Information traces are switched on since some tests count them.
			void
			start (float delaySeconds, bool releaseLocalData = true)
			{
				m_environment.settings().set("Core/Resources/LocalDataReleaseDelay", delaySeconds);
				m_environment.settings().set("Core/Resources/ReleaseLocalData", releaseLocalData);
				m_environment.settings().set("Core/Resources/ShowInformation", true);
				m_environment.start();
			}

			// Uses EXPECT rather than ASSERT: a fatal assertion returns without a value, which
			// does not compile in a function that returns one.
			std::shared_ptr< GraphResource >
			loaded (const std::string & name) const
			{
				auto resource = m_environment.graphs().getResource(name, false);
				EXPECT_EQ(resource->status(), Status::Loaded);

				return resource;
			}

			// Declared before the environment, so it is built first and destroyed last and can
			// also capture what the environment traces while it goes down.
			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
	};
}

TEST_F(ManagerReleaseTest, AnIdleCopyIsReleasedByThePassAndReloadedThroughALease)
{
	this->start(0.0F);

	const auto first = this->loaded("first");
	ASSERT_TRUE(first->isLocalDataResident());

	// Only schedules the pass; the release happens later on a job, hence the wait on the next line
	// instead of a direct check.
	m_environment.manager().releaseIdleLocalData();
	ASSERT_TRUE(Tests::eventually([&first] { return !first->isLocalDataResident(); }));
	EXPECT_EQ(first->memoryOccupied(), 0U);
	// Awaited on its own: the copy can already be gone while the pass has not yet traced its
	// total.
	EXPECT_TRUE(Tests::eventually([this] { return m_traces.count(Base::Severity::Info, Tag, "1 CPU copy of uploaded resources released.") == 1; }));

	{
		const auto lease = first->acquireLocalData();
		ASSERT_TRUE(lease);
		EXPECT_EQ(first->payload(), "first file bytes");
		EXPECT_EQ(first->reloads(), 1);
		EXPECT_EQ(first->localDataLeaseCount(), 1U);
		EXPECT_TRUE(m_traces.anyContains("The local data of 'first' was reloaded from its store source."));

		/* A held lease keeps the copy whatever the delay. */
		EXPECT_EQ(m_environment.manager().releaseLocalData(true), 0U);
	}

	// The lease ended with the block above, so the count is back to zero and the same forced call
	// that returned 0 now releases the one copy.
	EXPECT_EQ(first->localDataLeaseCount(), 0U);
	EXPECT_EQ(m_environment.manager().releaseLocalData(true), 1U);
}

TEST_F(ManagerReleaseTest, PassesAreScheduledAtMostOnceASecond)
{
	this->start(0.0F);

	const auto first = this->loaded("first");
	const auto second = this->loaded("second");

	// Both copies are resident before the first call, so a single pass takes the two of them and
	// traces one line with the count 2. The other 59 calls fall within the same second.
	for ( int cycle = 0; cycle < 60; ++cycle )
	{
		m_environment.manager().releaseIdleLocalData();
	}

	ASSERT_TRUE(Tests::eventually([&] { return !first->isLocalDataResident() && !second->isLocalDataResident(); }));

	/* Reloaded at once, the copies stay for the rest of the second: no other pass runs. */
	(void)first->acquireLocalData();

	for ( int cycle = 0; cycle < 60; ++cycle )
	{
		m_environment.manager().releaseIdleLocalData();
	}

	// Leaves a wrongly scheduled pass time to run, yet stays far below the second after which a
	// new pass would be legitimate.
	std::this_thread::sleep_for(std::chrono::milliseconds{50});
	EXPECT_TRUE(first->isLocalDataResident());
	EXPECT_EQ(m_traces.count(Base::Severity::Info, Tag, "2 CPU copies of uploaded resources released."), 1U);
}

TEST_F(ManagerReleaseTest, TheDelayCountsFromTheMomentTheCopyBecameReleasable)
{
	this->start(3600.0F);

	const auto first = this->loaded("first");
	// Taken after the load, so the copy became releasable at this moment or slightly before. At
	// now + 59 minutes it has been idle for less than the hour, at now + 2 hours for more. The
	// time is passed in, so nothing really waits.
	const auto now = std::chrono::steady_clock::now();

	EXPECT_FALSE(first->releaseLocalDataIfIdle(now, std::chrono::hours{1}));
	EXPECT_FALSE(first->releaseLocalDataIfIdle(now + std::chrono::minutes{59}, std::chrono::hours{1}));
	EXPECT_TRUE(first->releaseLocalDataIfIdle(now + std::chrono::hours{2}, std::chrono::hours{1}));
	EXPECT_FALSE(first->releaseLocalDataIfIdle(now + std::chrono::hours{3}, std::chrono::hours{1})) << "released once";

	/* The manager's own pass uses the configured hour: nothing goes. */
	const auto second = this->loaded("second");
	// With false the configured delay counts: 3600 seconds have not passed, so 0 copies go. With
	// true, as in the other tests, the delay is ignored.
	EXPECT_EQ(m_environment.manager().releaseLocalData(false), 0U);
	EXPECT_TRUE(second->isLocalDataResident());
}

TEST_F(ManagerReleaseTest, WithTheSettingOffNoPassRunsButAnExplicitReleaseStillDoes)
{
	this->start(0.0F, false);

	const auto first = this->loaded("first");

	m_environment.manager().releaseIdleLocalData();
	// Nothing can be awaited when nothing should happen, so a pass started by mistake is given 100
	// milliseconds to show itself.
	std::this_thread::sleep_for(std::chrono::milliseconds{100});
	EXPECT_TRUE(first->isLocalDataResident());

	EXPECT_EQ(m_environment.manager().releaseLocalData(true), 1U);
	EXPECT_FALSE(first->isLocalDataResident());
}

TEST_F(ManagerReleaseTest, RetainedAndNonReleasingCopiesStay)
{
	this->start(0.0F);
	// The payload sits in the definition itself. Unlike the copies read from files, this one is
	// not releasable.
	ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [{"Name": "inline", "Source": "DirectData", "Data": {"Payload": "kept"}}]}})"));

	const auto first = this->loaded("first");
	const auto inline_ = this->loaded("inline");
	first->retainLocalData();

	// Even the forced release returns 0, for two separate reasons: "first" was retained
	// explicitly, and "inline" never became releasable.
	EXPECT_EQ(m_environment.manager().releaseLocalData(true), 0U);
	EXPECT_TRUE(first->isLocalDataResident());
	EXPECT_EQ(inline_->payload(), "kept");
}

TEST_F(ManagerReleaseTest, TwoReadersOfAReleasedCopyShareOneReload)
{
	this->start(0.0F);

	const auto first = this->loaded("first");

	// Repeated to give the two threads many chances to meet in the reload. Each round must begin
	// with a released copy, which the assertion on 1 guarantees.
	for ( int round = 0; round < 20; ++round )
	{
		ASSERT_EQ(m_environment.manager().releaseLocalData(true), 1U);

		std::atomic< int > leased{0};
		// The lease is a temporary of the condition and ends before the counter is raised, so none
		// is left after the joins. No release runs between the two readers, so the later one finds
		// the copy resident or joins the reload under way.
		std::thread reader1{[&] { if ( first->acquireLocalData() ) { ++leased; } }};
		std::thread reader2{[&] { if ( first->acquireLocalData() ) { ++leased; } }};
		reader1.join();
		reader2.join();

		ASSERT_EQ(leased.load(), 2);
		// One reload per round, not one per reader: 1 after round 0 and 20 after round 19.
		ASSERT_EQ(first->reloads(), round + 1);
		ASSERT_EQ(first->localDataLeaseCount(), 0U);
	}
}

TEST_F(ManagerReleaseTest, ARequestReloadsInTheBackgroundAndNeverBlocks)
{
	this->start(0.0F);

	const auto first = this->loaded("first");
	ASSERT_EQ(m_environment.manager().releaseLocalData(true), 1U);

	EXPECT_FALSE(first->requestLocalData()) << "released: no lease now";
	ASSERT_TRUE(Tests::eventually([&first] { return first->isLocalDataResident(); }));
	EXPECT_EQ(first->localDataLeaseCount(), 0U) << "a background reload holds no lease";
	EXPECT_TRUE(first->requestLocalData());

	/* A thread that may not block (the rendering thread) gets no blocking reload. */
	ASSERT_EQ(m_environment.manager().releaseLocalData(true), 1U);

	// Runs in a thread of its own so that the test's main thread is not the one forbidden to
	// block.
	std::thread renderer{[&first] {
		ResourceTrait::forbidBlockingLocalDataReload();
		EXPECT_FALSE(first->acquireLocalData());
	}};
	renderer.join();

	EXPECT_TRUE(m_traces.anyContains("The local data of 'first' is released and this thread may not reload it by blocking (requestLocalData() instead) !"));
}

TEST_F(ManagerReleaseTest, AReloadWithoutASourceFailsAndTheCopyStaysReleased)
{
	this->start(0.0F);

	const auto first = this->loaded("first");
	ASSERT_EQ(m_environment.manager().releaseLocalData(true), 1U);
	// Removed only after the load and the release: the file is the source a reload would read.
	std::filesystem::remove(m_environment.dataStores() / "Graphs/first.bin");

	EXPECT_FALSE(first->acquireLocalData());
	EXPECT_FALSE(first->isLocalDataResident());
	EXPECT_TRUE(m_traces.anyContains("The local data of 'first' could not be reloaded (no usable store source, own source or GPU readback) !"));

	/* The background path says the same, and leaves the next request free to try again. */
	(void)first->requestLocalData();
	// The first of the two errors came from the blocking attempt above, the second comes from the
	// job, at a time the test cannot know.
	ASSERT_TRUE(Tests::eventually([this] { return m_traces.count(Base::Severity::Error, "ResourceChain", "The local data of 'first' could not be reloaded (no usable store source, own source or GPU readback) !") == 2; }));
	// No lease is held here, so the extra lowering must leave the count at zero instead of
	// wrapping it to a huge value.
	first->lowerLocalDataLeases();
	EXPECT_EQ(first->localDataLeaseCount(), 0U);
}

TEST_F(ManagerReleaseTest, UnloadingTakesTheMostComplexFirstSoTheirPartsFollowInOneCall)
{
	this->start(5.0F);
	ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Assemblies": [{"Name": "machine", "Source": "DirectData", "Data": {"Payload": "machine", "Parts": ["first", "second"]}}]}})"));

	auto machine = m_environment.assemblies().getResource("machine", false);
	ASSERT_EQ(machine->status(), Status::Loaded);
	// Drops the test's own reference. The container's reference is then the last one on the
	// machine, which makes it unused.
	machine.reset();

	// The payload "machine" has 7 characters. The two parts are not counted as unused yet, because
	// the machine still refers to them.
	EXPECT_EQ(m_environment.manager().unusedMemoryOccupied(), 7U) << "only the machine is held by its container alone";
	// The machine goes first and lets go of "first" and "second", which the same call then finds
	// unused: 1 + 2 = 3. In the opposite order the parts would still be held and need a second
	// call.
	EXPECT_EQ(m_environment.manager().unloadUnusedResources(), 3U);
	EXPECT_EQ(m_environment.manager().unloadUnusedResources(), 0U);
	EXPECT_EQ(m_environment.manager().memoryOccupied(), 0U);
}

TEST_F(ManagerReleaseTest, AfterTheBackgroundWorkStoppedNoPassRuns)
{
	this->start(0.0F);

	const auto first = this->loaded("first");

	m_environment.manager().stopBackgroundWork();
	m_environment.manager().releaseIdleLocalData();
	std::this_thread::sleep_for(std::chrono::milliseconds{100});

	EXPECT_TRUE(first->isLocalDataResident());

	/* Nor any background reload: the request says so and a later blocking reader is not held up. */
	ASSERT_EQ(m_environment.manager().releaseLocalData(true), 1U);
	EXPECT_FALSE(first->requestLocalData());
	EXPECT_TRUE(m_traces.anyContains("The local data of 'first' cannot be reloaded in the background (the resource jobs are stopped) !"));
	// A blocking reload runs without the resource jobs, so it still works after they have stopped.
	EXPECT_TRUE(first->acquireLocalData());
}

/* The pass looks only at the copies idle for the delay, in the order they became releasable: the container's schedule
 * must hold every releasable copy once, follow a reload, and adopt copies that became releasable elsewhere. */

TEST_F(ManagerReleaseTest, AReloadedCopyIsDueAgainOnlyADelayAfterItsReload)
{
	this->start(3600.0F);

	// Calling the container's own pass through its interface lets the test choose the time and
	// delay, and skips the limit of one pass per second.
	auto & container = static_cast< ContainerInterface & >(m_environment.graphs());
	constexpr std::chrono::hours Delay{1};

	const auto first = this->loaded("first");
	const auto releasableSince = std::chrono::steady_clock::now();

	ASSERT_EQ(container.releaseIdleLocalData(releasableSince + Delay, Delay, false), 1U);
	ASSERT_FALSE(first->isLocalDataResident());

	// Puts the reload clearly after releasableSince, so a pass at releasableSince + 1 hour finds
	// the reloaded copy idle for at least 2 milliseconds too little.
	std::this_thread::sleep_for(std::chrono::milliseconds{2});
	(void)first->acquireLocalData();
	const auto reloadedBefore = std::chrono::steady_clock::now();
	ASSERT_TRUE(first->isLocalDataResident());

	/* Due by the moment of its first idle clock, not by its reload's. */
	EXPECT_EQ(container.releaseIdleLocalData(releasableSince + Delay, Delay, false), 0U);
	EXPECT_TRUE(first->isLocalDataResident());

	EXPECT_EQ(container.releaseIdleLocalData(reloadedBefore + Delay, Delay, false), 1U);
	EXPECT_FALSE(first->isLocalDataResident());

	/* Released, it is not due again until reloaded. */
	EXPECT_EQ(container.releaseIdleLocalData(reloadedBefore + 2 * Delay, Delay, false), 0U);
}

TEST_F(ManagerReleaseTest, APassReleasesTheDueCopiesOnlyAndKeepsTheOthersForLater)
{
	this->start(3600.0F);

	auto & container = static_cast< ContainerInterface & >(m_environment.graphs());
	constexpr std::chrono::hours Delay{1};

	const auto first = this->loaded("first");
	const auto afterFirst = std::chrono::steady_clock::now();
	// Separates the two idle clocks: at afterFirst + 1 hour the first copy is due and the second
	// is still about 2 milliseconds short.
	std::this_thread::sleep_for(std::chrono::milliseconds{2});
	const auto second = this->loaded("second");
	const auto afterSecond = std::chrono::steady_clock::now();

	EXPECT_EQ(container.releaseIdleLocalData(afterFirst + Delay, Delay, false), 1U);
	EXPECT_FALSE(first->isLocalDataResident());
	EXPECT_TRUE(second->isLocalDataResident());

	/* A due copy under a lease waits for the next pass after the lease. */
	{
		const auto lease = second->leaseLocalData();
		ASSERT_TRUE(lease);
		EXPECT_EQ(container.releaseIdleLocalData(afterSecond + Delay, Delay, false), 0U);
	}

	// The same time as the call under the lease, now with 1 released: the pass that met the lease
	// kept the copy in the schedule.
	EXPECT_EQ(container.releaseIdleLocalData(afterSecond + Delay, Delay, false), 1U);
	EXPECT_FALSE(second->isLocalDataResident());
}

TEST_F(ManagerReleaseTest, ACopyReleasableBeforeItsResourceJoinedTheContainerIsReleasedToo)
{
	this->start(0.0F);

	// Built by hand and not by a container, so its copy becomes releasable while no container's
	// schedule knows it. Adding the resource later must put the copy on the schedule.
	auto outside = std::make_shared< GraphResource >(m_environment.manager(), "outside", 0U);
	Json::Value data{Json::objectValue};
	data["Releasable"] = true;
	data["Payload"] = "outside copy";

	ASSERT_TRUE(outside->load(data));
	ASSERT_TRUE(Tests::eventually([&outside] { return outside->status() == Status::Loaded; }));

	EXPECT_EQ(m_environment.manager().releaseLocalData(true), 0U) << "not in a container yet";
	ASSERT_TRUE(m_environment.graphs().addResource(outside));
	EXPECT_EQ(m_environment.manager().releaseLocalData(true), 1U);
	EXPECT_FALSE(outside->isLocalDataResident());
}
