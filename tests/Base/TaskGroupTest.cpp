/*
 * Runs task groups and task handles against real thread pools and checks how their jobs are
 * refused, dropped, stopped and awaited. Several tests park a worker on a Gate, so that what is
 * running and what is still queued is known before the stop or the wait under test. Captures with
 * a counted release show when a job's callable is destroyed, not just whether it ran. The death
 * tests cover waits that must abort: on the job's own group or handle, from a pool worker, or on
 * work queued behind the only worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "Base/TaskGroup.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;

namespace
{
	// Upper bound for waits that should end quickly: a lost wake-up then fails the test instead of
	// hanging it.
	constexpr auto Patience{std::chrono::seconds{60}};

	/* Lets a job run until the test opens it or the job's stop token fires. */
	class Gate final
	{
		public:

			/* Returns true when opened, false when stopped first. */
			bool
			pass (const std::stop_token & token)
			{
				MutexLock lock{m_mutex};

				m_entered = true;
				m_condition.notify_all();

				// A stop request wakes this wait too. The result is the predicate's last value, so
				// a gate that is already open gives true even if the token has fired.
				return m_condition.wait(lock, token, [this] () {
					return m_open;
				});
			}

			void
			pass ()
			{
				MutexLock lock{m_mutex};

				m_entered = true;
				m_condition.notify_all();
				// Without a token only open() ends this wait, so a job held here must be released
				// before its pool can be waited for.
				m_condition.wait(lock, [this] () {
					return m_open;
				});
			}

			[[nodiscard]]
			bool
			awaitEntered ()
			{
				MutexLock lock{m_mutex};

				// No stop is ever requested on this source, so the wait ends by arrival or by
				// timeout.
				const std::stop_source never;

				return m_condition.wait_for(lock, never.get_token(), Patience, [this] () {
					return m_entered;
				});
			}

			void
			open ()
			{
				{
					// The flag changes under the mutex: otherwise a waiter that had just found it
					// false could miss the notification and sleep on.
					const MutexLock lock{m_mutex};

					m_open = true;
				}

				m_condition.notify_all();
			}

		private:

			Mutex m_mutex;
			std::condition_variable_any m_condition;
			// Stays true after the first arrival, so a gate can announce only one job.
			bool m_entered{false};
			bool m_open{false};
	};

	/* A capture whose release is counted. */
	std::shared_ptr< void >
	releaseCounter (std::atomic< int > & released)
	{
		// A shared_ptr to null still owns its deleter, which runs when the last copy goes. Moving
		// or copying the job therefore does not change the count: one per capture. The counter
		// must outlive every copy.
		return {nullptr, [&released] (void *) {
			++released;
		}};
	}
}

TEST(TaskGroupTest, ClosedGroupRefusesSubmissionsSilently)
{
	const Ovl::Tests::CapturedLog log;
	ThreadPool pool{2};
	TaskGroup group;
	bool ran = false;

	EXPECT_FALSE(group.stopRequested());
	group.requestStop();
	EXPECT_TRUE(group.stopRequested());

	EXPECT_FALSE(pool.submit(group, [&ran] () {
		ran = true;
	}));

	pool.wait();
	EXPECT_FALSE(ran);
	EXPECT_EQ(group.pendingCount(), 0U);
	// A closed group refuses without logging, whereas use with a second pool is logged as an
	// error.
	EXPECT_EQ(log.size(), 0U);
}

TEST(TaskGroupTest, GroupServesOnlyTheFirstPoolItWasUsedWith)
{
	const Ovl::Tests::CapturedLog log;
	ThreadPool first{2};
	ThreadPool second{2};
	TaskGroup group;
	std::atomic< int > runs{0};
	const auto job = [&runs] () {
		++runs;
	};

	ASSERT_TRUE(first.submit(group, job));
	EXPECT_FALSE(second.submit(group, job));
	EXPECT_EQ(log.count(Severity::Error, "TaskGroup", "submit(), a task group serves one thread pool only: the task is refused !"), 1U);
	// The refusal by the second pool leaves the group usable with the first, hence two runs out of
	// three submissions.
	EXPECT_TRUE(first.submit(group, job));

	group.waitForAll();
	EXPECT_EQ(runs.load(), 2);
}

TEST(TaskGroupTest, StopDropsQueuedJobsUnrunAndLetsTheRunningOneSeeItsToken)
{
	ThreadPool pool{1};
	TaskGroup group;
	Gate gate;
	std::atomic< bool > stoppedByToken{false};
	std::atomic< int > ran{0};
	std::atomic< int > released{0};

	ASSERT_TRUE(pool.submit(group, [&] (std::stop_token token) {
		stoppedByToken = !gate.pass(token);
	}));
	// The job must be running before the stop. Still queued, it would be dropped with the others
	// and never see its token.
	ASSERT_TRUE(gate.awaitEntered());

	for ( int job = 0; job < 20; ++job )
	{
		ASSERT_TRUE(pool.submit(group, [&ran, capture = releaseCounter(released)] () {
			++ran;
		}));
	}

	// One running job plus 20 queued ones: the pending count includes the job being run.
	EXPECT_EQ(group.pendingCount(), 21U);

	group.requestStop();

	/* The queued jobs are gone at once, before the running one returns. */
	EXPECT_EQ(released.load(), 20);
	EXPECT_EQ(pool.queuedCount(), 0U);

	// The gate is never opened, so this returns only because the stop reached the running job's
	// token.
	group.waitForAll();

	EXPECT_TRUE(stoppedByToken.load());
	EXPECT_EQ(ran.load(), 0);
	EXPECT_EQ(group.pendingCount(), 0U);
}

TEST(TaskGroupTest, DestroyingTheGroupStopsAndAwaitsItsJobs)
{
	ThreadPool pool{2};
	std::atomic< int > stoppedByToken{0};

	Gate gates[2];

	{
		TaskGroup group;

		for ( auto & gate : gates )
		{
			ASSERT_TRUE(pool.submit(group, [&gate, &stoppedByToken] (std::stop_token token) {
				stoppedByToken += gate.pass(token) ? 0 : 1;
			}));
		}

		// Both jobs must have started, since one still queued would be dropped unrun and the count
		// would stay below 2.
		ASSERT_TRUE(gates[0].awaitEntered());
		ASSERT_TRUE(gates[1].awaitEntered());
	}

	EXPECT_EQ(stoppedByToken.load(), 2);
}

TEST(TaskGroupTest, JobsSubmittedToAStoppingPoolReleaseTheGroup)
{
	auto pool = std::make_unique< ThreadPool >(1);
	TaskGroup group;
	// The job goes through a raw pointer because reset() clears the unique_ptr before it destroys
	// the pool.
	ThreadPool * raw = pool.get();
	std::atomic< bool > refused{false};

	ASSERT_TRUE(pool->submitDetached([raw, &group, &refused] () {
		// Ends only once the pool refuses, which happens when its destruction has begun.
		while ( raw->submit(group, [] () { }) )
		{
			std::this_thread::yield();
		}

		refused = true;
	}));

	pool.reset();

	EXPECT_TRUE(refused.load());
	// Neither the accepted jobs nor the refused one may leave a pending count behind, or the
	// group's destructor would have something to wait for.
	EXPECT_EQ(group.pendingCount(), 0U);
}

TEST(TaskGroupTest, RunScopesNestPerThread)
{
	TaskGroup::State outer;
	TaskGroup::State inner;

	EXPECT_FALSE(TaskGroupRunScope::runsOnThisThread(&outer));

	{
		const TaskGroupRunScope outerScope{&outer};

		{
			const TaskGroupRunScope innerScope{&inner};

			EXPECT_TRUE(TaskGroupRunScope::runsOnThisThread(&outer));
			EXPECT_TRUE(TaskGroupRunScope::runsOnThisThread(&inner));

			// Both scopes are active here, yet another thread must not see them.
			std::thread other{[&] () {
				EXPECT_FALSE(TaskGroupRunScope::runsOnThisThread(&outer));
			}};
			other.join();
		}

		EXPECT_FALSE(TaskGroupRunScope::runsOnThisThread(&inner));
		EXPECT_TRUE(TaskGroupRunScope::runsOnThisThread(&outer));
	}

	EXPECT_FALSE(TaskGroupRunScope::runsOnThisThread(&outer));
}

TEST(TaskHandleTest, WaitReturnsAfterTheJobAndItsCapturesAreGone)
{
	ThreadPool pool{2};
	std::atomic< int > released{0};
	std::atomic< bool > sawToken{false};

	TaskHandle handle = pool.submitWithHandle([&sawToken, capture = releaseCounter(released)] (std::stop_token token) {
		sawToken = token.stop_possible() && !token.stop_requested();
	});

	ASSERT_FALSE(handle.empty());
	handle.wait();

	EXPECT_TRUE(handle.finished());
	EXPECT_TRUE(sawToken.load());
	// Read straight after handle.wait(), with no pool.wait(): the captures must be gone by the
	// time the handle's wait returns.
	EXPECT_EQ(released.load(), 1);
}

TEST(TaskHandleTest, JobStoppedBeforeItStartsNeverRuns)
{
	ThreadPool pool{1};
	Gate gate;
	std::atomic< bool > ran{false};
	std::atomic< int > released{0};

	ASSERT_TRUE(pool.submitDetached([&gate] () {
		gate.pass();
	}));
	ASSERT_TRUE(gate.awaitEntered());

	TaskHandle handle = pool.submitWithHandle([&ran, capture = releaseCounter(released)] () {
		ran = true;
	});

	EXPECT_FALSE(handle.finished());
	handle.requestStop();
	// The only worker is still held by the gate, so the job can be finished only by having been
	// removed from the queue.
	EXPECT_TRUE(handle.finished());
	EXPECT_EQ(released.load(), 1);

	gate.open();
	pool.wait();
	handle.wait();

	EXPECT_FALSE(ran.load());
}

TEST(TaskHandleTest, HandleOfAStoppingPoolIsEmptyAndFinished)
{
	auto pool = std::make_unique< ThreadPool >(1);
	ThreadPool * raw = pool.get();
	std::atomic< bool > gotEmpty{false};

	ASSERT_TRUE(pool->submitDetached([raw, &gotEmpty] () {
		for ( ;; )
		{
			TaskHandle handle = raw->submitWithHandle([] () { });

			if ( handle.empty() )
			{
				gotEmpty = handle.finished();

				return;
			}

			/* Leaving the scope drops the queued job unrun: it cannot run while this only worker is busy. */
			std::this_thread::yield();
		}
	}));

	pool.reset();

	EXPECT_TRUE(gotEmpty.load());
}

TEST(TaskHandleTest, ReplacingAHandleStopsAndAwaitsItsFormerJob)
{
	ThreadPool pool{2};
	Gate firstGate;
	Gate secondGate;
	std::atomic< bool > firstStopped{false};

	TaskHandle handle = pool.submitWithHandle([&] (std::stop_token token) {
		firstStopped = !firstGate.pass(token);
	});
	ASSERT_TRUE(firstGate.awaitEntered());

	TaskHandle other = pool.submitWithHandle([&] (std::stop_token token) {
		secondGate.pass(token);
	});

	// The assignment blocks until the former job has ended. Its gate is never opened, so only the
	// stop request can end it.
	handle = std::move(other);

	EXPECT_TRUE(firstStopped.load());
	EXPECT_TRUE(other.empty());
	EXPECT_TRUE(other.finished());
	EXPECT_FALSE(handle.finished());

	secondGate.open();
	handle.wait();
	EXPECT_TRUE(handle.finished());
}

TEST(TaskHandleTest, PoolWithoutWorkersFinishesTheJobBeforeReturningTheHandle)
{
	const Ovl::Tests::CapturedLog log;

	// Makes the pool's single thread fail to start, so the job runs on the calling thread and a
	// plain bool is enough.
	Thread::failNextStartsForTesting(1);

	ThreadPool pool{1};
	bool ran = false;

	ASSERT_EQ(pool.workerCount(), 0U);

	const TaskHandle handle = pool.submitWithHandle([&ran] () {
		ran = true;
	});

	EXPECT_TRUE(ran);
	EXPECT_TRUE(handle.finished());
}

TEST(TaskHandleTest, WorkerMayWaitForAQueuedJobWhenAnotherWorkerCanRunIt)
{
	// Two workers are needed: one blocks in inner.wait() while the other runs the inner job.
	ThreadPool pool{2};
	std::promise< bool > done;

	ASSERT_TRUE(pool.submitDetached([&pool, &done] () {
		TaskHandle inner = pool.submitWithHandle([] () { });

		inner.wait();
		done.set_value(inner.finished());
	}));

	auto future = done.get_future();
	ASSERT_EQ(future.wait_for(Patience), std::future_status::ready);
	EXPECT_TRUE(future.get());
	// The future can be ready while the job is still inside set_value(). Waiting here keeps the
	// promise alive until the job has returned.
	pool.wait();
}

using TaskGroupDeathTest = ::testing::Test;

TEST_F(TaskGroupDeathTest, JobWaitingForItsOwnGroupAborts)
{
	// The statement runs in a child process, and the pattern is matched against its error output,
	// hence the escaped parentheses.
	EXPECT_DEATH({
		ThreadPool pool{2};
		TaskGroup group;

		pool.submit(group, [&group] () {
			group.wait();
		});
		group.wait();
	}, "wait\\(\\), contract violation: a task waits for \\(or destroys\\) its own group");
}

TEST_F(TaskGroupDeathTest, JobWaitingForAllOfItsOwnGroupAborts)
{
	EXPECT_DEATH({
		ThreadPool pool{2};
		TaskGroup group;

		pool.submit(group, [&group] () {
			group.waitForAll();
		});
		group.wait();
	}, "waitForAll\\(\\), contract violation: called from a thread-pool worker");
}

TEST_F(TaskGroupDeathTest, WaitForAllOnAnyPoolWorkerAborts)
{
	EXPECT_DEATH({
		ThreadPool pool{2};
		TaskGroup other;

		pool.submitDetached([&other] () {
			// This group has no jobs at all, so the abort depends on the calling thread and not on
			// what the group holds.
			other.waitForAll();
		});
		pool.wait();
	}, "waitForAll\\(\\), contract violation: called from a thread-pool worker");
}

TEST_F(TaskGroupDeathTest, JobWaitingForItsOwnHandleAborts)
{
	EXPECT_DEATH({
		ThreadPool pool{2};
		TaskHandle handle;
		std::promise< TaskHandle * > published;
		auto future = published.get_future().share();

		handle = pool.submitWithHandle([future] () {
			// The address arrives through the future only after the assignment to the handle is
			// complete, so the job cannot touch a handle still being written.
			future.get()->wait();
		});
		published.set_value(&handle);
		handle.wait();
	}, "wait\\(\\), contract violation: a task waits for \\(or destroys\\) its own handle");
}

TEST_F(TaskGroupDeathTest, OnlyWorkerWaitingForAJobQueuedBehindItAborts)
{
	EXPECT_DEATH({
		ThreadPool pool{1};

		pool.submitDetached([&pool] () {
			// The inner job sits behind the very job that waits for it, so with one worker the
			// wait could never end.
			TaskHandle inner = pool.submitWithHandle([] () { });

			inner.wait();
		});
		pool.wait();
	}, "the only worker of a thread pool waits for a task still queued in it");
}

TEST_F(TaskGroupDeathTest, OnlyWorkerWaitingForItsGroupsQueuedJobsAborts)
{
	EXPECT_DEATH({
		ThreadPool pool{1};
		TaskGroup group;

		pool.submitDetached([&pool, &group] () {
			pool.submit(group, [] () { });
			group.wait();
		});
		pool.wait();
	}, "the only worker of a thread pool waits for tasks still queued in it");
}

TEST(TaskGroupTest, WorkerMayWaitForAnotherGroupWhenAnotherWorkerCanRunIt)
{
	ThreadPool pool{2};
	TaskGroup inner;
	std::atomic< int > innerRuns{0};
	std::promise< size_t > done;

	ASSERT_TRUE(pool.submitDetached([&] () {
		for ( int job = 0; job < 10; ++job )
		{
			pool.submit(inner, [&innerRuns] () {
				++innerRuns;
			});
		}

		// Unlike waitForAll(), wait() is allowed on a worker as long as the group is not the job's
		// own and another worker can run its jobs.
		inner.wait();
		done.set_value(inner.pendingCount());
	}));

	auto future = done.get_future();
	ASSERT_EQ(future.wait_for(Patience), std::future_status::ready);
	EXPECT_EQ(future.get(), 0U);
	EXPECT_EQ(innerRuns.load(), 10);
	pool.wait();
}
