/*
 * Checks the life cycle of single resources and of small dependency graphs: which calls each
 * status accepts, when a parent completes, and how a failure or a stop climbs to the resources
 * that wait. The tests build resources by hand, open their declaration phase, link them with
 * addDependency, then close the phase with a success or a failure. Results are read from three
 * sides: the status and counters of the resource, the notifications counted by a shared observer,
 * and the captured traces. Apart from the threaded test, calls are made on the test's own thread
 * and results are read right after them, without waiting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	constexpr auto Chain{"ResourceChain"};

	/* Resources built by hand over a started manager (no store, no container involved). */
	class ResourceTraitTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// A fatal failure here leaves SetUp before start() and GoogleTest then skips the
				// test body, so no test reaches manager() while it has no manager to dereference.
				ASSERT_TRUE(m_environment.servicesUp());
				m_environment.start();
			}

			std::shared_ptr< GraphResource >
			make (const std::string & name)
			{
				auto resource = std::make_shared< GraphResource >(m_environment.manager(), name, 0U);
				// The observer is attached before the resource can change status, so even a
				// failure during its declarations is counted.
				m_outcomes.observe(resource.get());

				return resource;
			}

			/* Opens the declaration phase of a resource that then waits for the given dependencies. */
			std::shared_ptr< GraphResource >
			declaring (const std::string & name, const std::vector< std::shared_ptr< GraphResource > > & dependencies)
			{
				auto resource = this->make(name);
				// EXPECT is needed here, since the ASSERT macros return without a value and cannot
				// be used in a function that returns one.
				EXPECT_TRUE(resource->initializeEnqueuing(false));

				for ( const auto & dependency : dependencies )
				{
					EXPECT_TRUE(resource->addDependency(dependency));
				}

				return resource;
			}

			static void
			complete (GraphResource & resource)
			{
				ASSERT_TRUE(resource.initializeEnqueuing(false));
				ASSERT_TRUE(resource.setLoadSuccess(true));
			}

			// Members are built in this order and destroyed in reverse, so the capture exists
			// before the services start and is still there while the environment stops them.
			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
			Tests::LoadOutcomes m_outcomes;
	};
}

TEST_F(ResourceTraitTest, WithoutDependenciesTheCompletionRunsInsideSetLoadSuccess)
{
	const auto resource = this->make("alone");

	EXPECT_EQ(resource->status(), Status::Unloaded);
	ASSERT_TRUE(resource->initializeEnqueuing(false));
	EXPECT_EQ(resource->status(), Status::Enqueuing);
	// Nothing is pending, so this call goes from Enqueuing to Loaded and runs the completion step
	// before it returns.
	ASSERT_TRUE(resource->setLoadSuccess(true));

	EXPECT_EQ(resource->status(), Status::Loaded);
	EXPECT_EQ(resource->completions(), 1);
	EXPECT_EQ(m_outcomes.finished.load(), 1);

	/* Final states refuse a second declaration phase and a second outcome, and announce nothing more. */
	EXPECT_FALSE(resource->initializeEnqueuing(false));
	EXPECT_FALSE(resource->setLoadSuccess(true));
	EXPECT_EQ(m_outcomes.finished.load() + m_outcomes.failed.load(), 1);
}

TEST_F(ResourceTraitTest, AParentCompletesOnlyAfterItsLastDependencyAndAfterItsDependenciesAnnounced)
{
	const auto left = this->declaring("left", {});
	const auto right = this->declaring("right", {});
	const auto parent = this->declaring("parent", {left, right});

	/* Declaring a dependency twice records it once. */
	EXPECT_TRUE(parent->addDependency(left));
	EXPECT_EQ(parent->pendingDependencyCount(), 2U);
	// True means that the outcome was accepted, not that the resource is loaded: with two
	// dependencies pending the parent only moves to Loading.
	ASSERT_TRUE(parent->setLoadSuccess(true));
	EXPECT_EQ(parent->status(), Status::Loading);

	ASSERT_TRUE(left->setLoadSuccess(true));
	EXPECT_EQ(parent->status(), Status::Loading);
	EXPECT_EQ(parent->completions(), 0);

	// The last pending dependency completes the parent inside this call, which brings the finished
	// count to three: left, right and parent.
	ASSERT_TRUE(right->setLoadSuccess(true));
	EXPECT_EQ(parent->status(), Status::Loaded);
	EXPECT_EQ(parent->completions(), 1);
	EXPECT_EQ(m_outcomes.finished.load(), 3);

	/* A loaded dependency is not recorded: the new parent completes at once. */
	const auto late = this->declaring("late", {left});
	EXPECT_EQ(late->pendingDependencyCount(), 0U);
	ASSERT_TRUE(late->setLoadSuccess(true));
	EXPECT_EQ(late->status(), Status::Loaded);
}

TEST_F(ResourceTraitTest, EveryRefusedDeclarationFailsTheResourceAndAnnouncesIt)
{
	struct Case
	{
		const char * name;
		const char * message;
		// The shared pointer itself is passed, because the self case hands the resource back to
		// its own addDependency.
		std::function< bool (const std::shared_ptr< GraphResource > &) > declare;
	};

	const std::vector< Case > cases{
		{"null", "The dependency pointer is null !", [] (const auto & resource) { return resource->addDependency(nullptr); }},
		{"self", "The resource 'self' (GraphResource) cannot depend on itself !", [] (const auto & resource) { return resource->addDependency(resource); }},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		const auto parent = this->declaring(std::string{"parent-"} + entry.name, {});
		// The case name becomes the resource name, and the expected message of the self case
		// quotes it, so the two must stay in step.
		const auto resource = this->make(entry.name);
		ASSERT_TRUE(resource->initializeEnqueuing(false));
		ASSERT_TRUE(parent->addDependency(resource));
		// The observer is shared by both rounds, so the check is relative: the count goes from 0
		// to 2 in the first round and from 2 to 4 in the second.
		const auto failedBefore = m_outcomes.failed.load();

		EXPECT_FALSE(entry.declare(resource));

		EXPECT_EQ(resource->status(), Status::Failed);
		EXPECT_EQ(parent->status(), Status::Failed) << "the failure reaches the parent";
		EXPECT_EQ(m_outcomes.failed.load(), failedBefore + 2) << "both failures are announced";
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Chain, entry.message), 1U);
	}
}

TEST_F(ResourceTraitTest, ClosingACycleFailsTheDeclarantWithItsMessageAndTheOtherSide)
{
	const auto a = this->declaring("a", {});
	const auto b = this->declaring("b", {});
	const auto c = this->declaring("c", {});

	ASSERT_TRUE(a->addDependency(b));
	ASSERT_TRUE(b->addDependency(c));
	// With a waiting for b and b for c, this link would close the loop. The refusal fails c, the
	// declarant; b fails because it waits for c, then a because it waits for b, hence three
	// failures.
	EXPECT_FALSE(c->addDependency(a));

	EXPECT_EQ(m_traces.count(Base::Severity::Error, Chain, "Circular dependency detected ! Adding 'a' (GraphResource) as a dependency of 'c' (GraphResource) would create a cycle !"), 1U);
	EXPECT_EQ(c->status(), Status::Failed);
	EXPECT_EQ(b->status(), Status::Failed);
	EXPECT_EQ(a->status(), Status::Failed);
	EXPECT_EQ(m_outcomes.failed.load(), 3);
	EXPECT_EQ(m_outcomes.finished.load(), 0);
}

TEST_F(ResourceTraitTest, AFailedDependencyFailsEveryAncestorUnlessOneToleratesIt)
{
	/*   top
	 *   /  \
	 * mid  tolerant
	 *   \  /
	 *   bottom      */
	const auto bottom = this->declaring("bottom", {});
	const auto mid = this->declaring("mid", {bottom});

	// Built with make() instead of declaring(), so that the tolerance is set before the dependency
	// is attached.
	const auto tolerating = this->make("tolerant");
	tolerating->setTolerant(true);
	ASSERT_TRUE(tolerating->initializeEnqueuing(false));
	ASSERT_TRUE(tolerating->addDependency(bottom));

	const auto top = this->declaring("top", {mid, tolerating});
	// The three dependants close their declarations first, so they are all waiting when bottom
	// fails.
	ASSERT_TRUE(mid->setLoadSuccess(true));
	ASSERT_TRUE(tolerating->setLoadSuccess(true));
	ASSERT_TRUE(top->setLoadSuccess(true));

	// The call returns false because it reports a failure; the whole graph has been settled by the
	// time it returns.
	EXPECT_FALSE(bottom->setLoadSuccess(false));

	EXPECT_EQ(bottom->status(), Status::Failed);
	EXPECT_EQ(mid->status(), Status::Failed);
	// One intolerant path is enough: top fails through mid although its other dependency loads.
	EXPECT_EQ(top->status(), Status::Failed);
	EXPECT_EQ(tolerating->status(), Status::Loaded);
	EXPECT_EQ(tolerating->completions(), 1);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, Chain, "The resource 'tolerant' (GraphResource) goes on without its failed dependency 'bottom' (GraphResource)."), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, Chain, "The resource 'mid' (GraphResource) fails: its dependency 'bottom' (GraphResource) failed."), 1U);
	EXPECT_EQ(top->completions(), 0);
}

TEST_F(ResourceTraitTest, AResourceClosingItsDeclarationsWhileItsFailedDependencyIsJudgedNeverAnnouncesALoad)
{
	/* The resource's own thread closes its declarations while the failure of its only dependency is being judged
	 * (the step runs there): a failed dependency still counts, so nothing completes, and the resource fails once. */
	for ( const bool tolerant : {false, true} )
	{
		SCOPED_TRACE(tolerant ? "tolerant" : "intolerant");

		const auto dependency = this->declaring("material", {});
		const auto parent = this->declaring("sprite", {dependency});
		parent->setTolerant(tolerant);
		// The step runs inside onDependencyFailed, before the tolerance is returned. Closing the
		// declarations is accepted there in both rounds, even when the parent fails just
		// afterwards.
		parent->whileJudgingFailure([&parent] { EXPECT_TRUE(parent->setLoadSuccess(true)); });
		const auto finished = m_outcomes.finished.load();
		const auto failed = m_outcomes.failed.load();

		EXPECT_FALSE(dependency->setLoadSuccess(false));

		if ( tolerant )
		{
			/* Going on without it: the completion runs once, after the judgement. */
			EXPECT_EQ(parent->status(), Status::Loaded);
			EXPECT_EQ(parent->completions(), 1);
			EXPECT_EQ(m_outcomes.finished.load(), finished + 1);
			// Only the dependency failed here; in the intolerant round the parent adds a second
			// failure.
			EXPECT_EQ(m_outcomes.failed.load(), failed + 1);
		}
		else
		{
			EXPECT_EQ(parent->status(), Status::Failed);
			EXPECT_EQ(parent->completions(), 0);
			EXPECT_EQ(m_outcomes.finished.load(), finished) << "no load announced before the failure";
			EXPECT_EQ(m_outcomes.failed.load(), failed + 2);
		}

		// The step refers to the local parent variable, so it is removed before that variable goes
		// out of scope.
		parent->whileJudgingFailure(nullptr);
	}
}

TEST_F(ResourceTraitTest, ADependencyThatFailedBeforeItIsDeclaredIsJudgedAtOnce)
{
	const auto failed = this->make("broken");
	// The failure is set straight from Unloaded, without a declaration phase.
	ASSERT_TRUE(failed->failLoading());
	ASSERT_EQ(failed->status(), Status::Failed);

	const auto parent = this->declaring("parent", {});
	// No later notification will come from a resource that has already failed, so the link itself
	// asks the parent, which is intolerant and fails within this call.
	EXPECT_FALSE(parent->addDependency(failed));
	EXPECT_EQ(parent->status(), Status::Failed);

	/* setLoadSuccess on a failed resource refuses and sends nothing. */
	const auto announced = m_outcomes.failed.load();
	EXPECT_FALSE(parent->setLoadSuccess(true));
	EXPECT_EQ(m_outcomes.failed.load(), announced);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, Chain, "The resource 'parent' (GraphResource) has previously failed to load !"), 1U);
}

TEST_F(ResourceTraitTest, AbandoningFailsQuietlyOnlyWhatHasNotStartedLoading)
{
	const auto parent = this->declaring("parent", {});
	const auto abandoned = this->make("abandoned");
	ASSERT_TRUE(abandoned->initializeEnqueuing(false));
	ASSERT_TRUE(parent->addDependency(abandoned));
	ASSERT_TRUE(parent->setLoadSuccess(true));
	// Drops the messages of the setup, so the search below sees only what the abandonment writes.
	m_traces.clear();

	// Accepted because this resource is still declaring, although its parent is already Loading.
	EXPECT_TRUE(abandoned->abandonLoading());

	EXPECT_EQ(abandoned->status(), Status::Failed);
	EXPECT_TRUE(abandoned->isFailureQuiet());
	EXPECT_EQ(parent->status(), Status::Failed);
	EXPECT_TRUE(parent->isFailureQuiet()) << "a quiet failure stays quiet up the graph";
	EXPECT_FALSE(m_traces.anyContains("fails: its dependency")) << "no message for a stop";
	EXPECT_EQ(m_outcomes.failed.load(), 2) << "the notifications are still sent";

	const auto pending = this->declaring("pending", {});
	const auto loading = this->declaring("loading", {pending});
	ASSERT_TRUE(loading->setLoadSuccess(true));
	// Once the declarations are closed the request is refused and changes nothing, so the resource
	// can still load when its dependency does.
	EXPECT_FALSE(loading->abandonLoading());
	EXPECT_EQ(loading->status(), Status::Loading);

	/* Waiting resources hold each other: the test ends the wait. */
	ASSERT_TRUE(pending->setLoadSuccess(true));
	EXPECT_EQ(loading->status(), Status::Loaded);
}

TEST_F(ResourceTraitTest, ALoadGivenUpAtTheStopFailsQuietlyAndOneThatFailsOtherwiseIsTold)
{
	const auto parent = this->declaring("parent", {});
	const auto stopped = this->make("stopped");
	// A dependency may be linked while still Unloaded; the parent waits for it all the same.
	ASSERT_TRUE(parent->addDependency(stopped));
	ASSERT_TRUE(parent->setLoadSuccess(true));
	m_traces.clear();

	std::stop_source stop;
	stop.request_stop();

	{
		// The stop is already requested when the scope opens, and the failure must be reported
		// before the scope closes: that is what makes it quiet.
		const ResourceTrait::LoadStopScope scope{*stopped, stop.get_token()};
		ASSERT_TRUE(stopped->initializeEnqueuing(false));
		EXPECT_FALSE(stopped->setLoadSuccess(false));
	}

	EXPECT_EQ(stopped->status(), Status::Failed);
	EXPECT_TRUE(stopped->isFailureQuiet());
	EXPECT_EQ(parent->status(), Status::Failed);
	EXPECT_FALSE(m_traces.anyContains("failed to load")) << "no message for a stop";
	EXPECT_FALSE(m_traces.anyContains("fails: its dependency"));

	// Same failing call as above but outside any stop scope, so it counts as an ordinary failure
	// and leaves a message.
	const auto broken = this->make("broken");
	ASSERT_TRUE(broken->initializeEnqueuing(false));
	EXPECT_FALSE(broken->setLoadSuccess(false));
	EXPECT_FALSE(broken->isFailureQuiet());
	EXPECT_TRUE(m_traces.anyContains("Resource 'broken' (")) << "a failure without a stop is told";
}

TEST_F(ResourceTraitTest, ManualSuccessIsRefusedOutsideTheManualPhase)
{
	const auto automatic = this->declaring("automatic", {});
	// The refusal does not fail the resource: it stays in its automatic phase and could still be
	// closed with setLoadSuccess.
	EXPECT_FALSE(automatic->setManualLoadSuccess(true));
	EXPECT_EQ(automatic->status(), Status::Enqueuing);

	const auto manual = this->make("manual");
	ASSERT_TRUE(manual->initializeEnqueuing(true));
	EXPECT_EQ(manual->status(), Status::ManualEnqueuing);
	EXPECT_TRUE(manual->initializeEnqueuing(false)) << "a load inside an open manual phase keeps it";
	EXPECT_EQ(manual->status(), Status::ManualEnqueuing);
	EXPECT_TRUE(manual->setManualLoadSuccess(true));
	EXPECT_EQ(manual->status(), Status::Loaded);
}

TEST_F(ResourceTraitTest, TheLastTwoDependenciesFinishingOnTwoThreadsCompleteTheParentOnce)
{
	// A single round may run the two threads one after the other, so the race is repeated to give
	// them many chances to overlap.
	for ( int round = 0; round < 200; ++round )
	{
		const auto left = this->declaring("left", {});
		const auto right = this->declaring("right", {});
		const auto parent = this->declaring("parent", {left, right});
		// The parent is already waiting before the threads start, so its completion must come from
		// one of them, and exactly once.
		ASSERT_TRUE(parent->setLoadSuccess(true));

		std::thread first{[&left] { (void)left->setLoadSuccess(true); }};
		std::thread second{[&right] { (void)right->setLoadSuccess(true); }};
		first.join();
		second.join();

		// Both threads are joined before these assertions, which may leave the test early:
		// destroying a thread that is still joinable would end the process.
		ASSERT_EQ(parent->status(), Status::Loaded);
		ASSERT_EQ(parent->completions(), 1);
	}
}

TEST_F(ResourceTraitTest, ResourceNamesComeFromTheirPathInsideTheStore)
{
	struct Case
	{
		const char * path;
		const char * store;
		const char * name;
	};

	// The name is what follows the store directory, with subdirectories kept and only the last
	// extension removed: under Images, Textures/wall.png gives Textures/wall and wall.tar.gz gives
	// wall.tar.
	const std::vector< Case > cases{
		{"/data/data-stores/Images/Textures/wall.png", "Images", "Textures/wall"},
		{"/data/data-stores/Images/wall.tar.gz", "Images", "wall.tar"},
		{"/data/data-stores/Images/noextension", "Images", "noextension"},
		{"/data/data-stores/Sounds/wall.png", "Images", ""},
		{"/data/MyImages/x.png", "Images", "x"},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(ResourceTrait::getResourceNameFromFilepath(entry.path, entry.store), entry.name) << entry.path;
	}
}
