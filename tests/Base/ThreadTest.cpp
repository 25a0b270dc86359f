/*
 * Exercises how a restartable thread object starts, stops, joins, moves and dies, along with the
 * mutex used beside it and a sleep that a stop token can interrupt. Tasks are parked on a gate
 * where the order of events matters, so the test thread decides when they go on instead of relying
 * on timing. Flags set by a task are read after its thread has been joined, whether by a direct
 * call, by destruction or by move assignment. Contract violations that abort the process run as
 * death tests, and static hooks on the thread class force refused starts or a late publication.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "Base/StopAwareSleep.hpp"
#include "Base/Thread.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;

namespace
{
	// Upper bound for waits that should end much sooner; it turns a hang into a failed test.
	constexpr auto Patience{std::chrono::seconds{30}};

	/* Blocks a task until the test opens it, or until its thread is asked to stop. */
	class Gate final
	{
		public:

			void
			open ()
			{
				{
					// The flag changes under the mutex, so a waiter cannot test it, miss the
					// change and then sleep through the notification.
					const MutexLock lock{m_mutex};

					m_open = true;
				}

				m_condition.notify_all();
			}

			/* Returns true when opened, false when the stop came first. */
			bool
			pass (const std::stop_token & token)
			{
				MutexLock lock{m_mutex};

				// The wait returns the last value of the predicate, so an opened gate gives true
				// even if a stop was requested as well.
				return m_condition.wait(lock, token, [this] () {
					return m_open;
				});
			}

			// Takes no token, so a stop request cannot release the task; only open() can.
			void
			pass ()
			{
				MutexLock lock{m_mutex};

				m_condition.wait(lock, [this] () {
					return m_open;
				});
			}

		private:

			Mutex m_mutex;
			std::condition_variable_any m_condition;
			bool m_open{false};
	};

	/* Records the thread on which it is destroyed. */
	struct DestructionProbe
	{
		// The pointed-to id must outlive the probe, because the destructor writes through it.
		explicit DestructionProbe (std::thread::id * destructionThread) noexcept : destroyedOn{destructionThread} { }

		DestructionProbe (const DestructionProbe & copy) = delete;

		// The source is left with a null pointer and records nothing, so only the last holder
		// reports, however often the callable is moved on its way into the thread.
		DestructionProbe (DestructionProbe && other) noexcept : destroyedOn{std::exchange(other.destroyedOn, nullptr)} { }

		~DestructionProbe ()
		{
			if ( destroyedOn != nullptr )
			{
				*destroyedOn = std::this_thread::get_id();
			}
		}

		std::thread::id * destroyedOn;
	};
}

TEST(ThreadTest, StartWhileRunningIsRefusedAndTheObjectRestartsAfterJoin)
{
	const Ovl::Tests::CapturedLog log;
	Gate gate;
	std::atomic< int > runs{0};
	Thread thread;

	// The gate keeps this task alive, which guarantees that the second start finds a running
	// thread.
	ASSERT_TRUE(thread.start([&] () {
		++runs;
		gate.pass();
	}));

	EXPECT_FALSE(thread.start([&] () {
		// Adding 100 makes a wrongly executed callable obvious: the total would be 101 instead of
		// 1.
		runs += 100;
	}));
	EXPECT_EQ(log.count(Severity::Error, "Thread", "Thread::start(), this object already owns a running thread (join it first) !"), 1U);
	EXPECT_TRUE(thread.isRunning());

	gate.open();
	thread.join();
	EXPECT_FALSE(thread.isRunning());
	EXPECT_EQ(runs.load(), 1);

	ASSERT_TRUE(thread.start([&] () {
		++runs;
	}));
	thread.join();
	EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadTest, ForcedFailuresRefuseExactlyTheNextStartsAndFreeTheCallableOnTheCaller)
{
	const Ovl::Tests::CapturedLog log;
	Thread thread;

	// The counter is static and covers the next two starts, so the third one below must succeed on
	// the same object.
	Thread::failNextStartsForTesting(2);

	for ( int attempt = 0; attempt < 2; ++attempt )
	{
		std::thread::id destroyedOn;
		bool ran = false;

		// Capturing the probe makes the lambda move-only. A default thread id matches no running
		// thread, so the check below also fails if the callable was never destroyed.
		EXPECT_FALSE(thread.start([probe = DestructionProbe{&destroyedOn}, &ran] () {
			ran = true;
		}));
		EXPECT_EQ(destroyedOn, std::this_thread::get_id()) << "attempt " << attempt;
		EXPECT_FALSE(ran);
		EXPECT_FALSE(thread.isRunning());
	}

	EXPECT_EQ(log.count(Severity::Error, "Thread", "Thread::start(), the system refused to start a thread (forced by the test seam) !"), 2U);

	std::atomic< bool > ran{false};

	ASSERT_TRUE(thread.start([&ran] () {
		ran = true;
	}));
	thread.join();
	EXPECT_TRUE(ran.load());
}

TEST(ThreadTest, EmptyTaskIsRefusedSilently)
{
	const Ovl::Tests::CapturedLog log;
	Thread thread;

	EXPECT_FALSE(thread.startTask(nullptr));
	EXPECT_FALSE(thread.isRunning());
	// Unlike a start on a running thread, a null task leaves no log entry.
	EXPECT_EQ(log.size(), 0U);
}

TEST(ThreadTest, TaskSeesItsOwnerPublishedFromItsFirstInstruction)
{
	/* The delay widens the window between the thread's creation and its publication. */
	for ( const uint32_t delay : {50U, 0U} )
	{
		Thread thread;
		std::promise< bool > seen;
		auto future = seen.get_future();

		Thread::delayNextPublicationForTesting(delay);

		// The task queries its owner at once. Were the thread published only after the task began,
		// isCurrentThread() or isRunning() could still answer false here.
		ASSERT_TRUE(thread.start([&thread, &seen] () {
			seen.set_value(thread.isCurrentThread() && thread.isRunning());
		}));

		ASSERT_EQ(future.wait_for(Patience), std::future_status::ready);
		EXPECT_TRUE(future.get()) << "delay " << delay;
		EXPECT_FALSE(thread.isCurrentThread());
	}
}

TEST(ThreadTest, JoinWithoutThreadReturnsAtOnce)
{
	Thread thread;

	thread.join();
	EXPECT_FALSE(thread.isRunning());
	EXPECT_FALSE(thread.isCurrentThread());

	ASSERT_TRUE(thread.start([] () { }));
	thread.join();
	// The second join finds nothing left to wait for and must return like the one on a fresh
	// object.
	thread.join();
	EXPECT_FALSE(thread.isRunning());
}

TEST(ThreadTest, StopRequestedBeforeTheFirstPollIsSeenAndDoesNotReachTheNextRun)
{
	Gate gate;
	std::atomic< bool > stopSeen{false};
	Thread thread;

	ASSERT_TRUE(thread.start([&] (std::stop_token token) {
		// Passing without the token holds the task until the stop has been requested, so its first
		// poll comes after the request.
		gate.pass();
		stopSeen = token.stop_requested();
	}));

	thread.requestStop();
	gate.open();
	thread.join();
	EXPECT_TRUE(stopSeen.load());

	// The same object gets a fresh stop state for each run; a token left over from the first run
	// would set the flag to true again.
	ASSERT_TRUE(thread.start([&] (std::stop_token token) {
		stopSeen = token.stop_requested();
	}));
	thread.join();
	EXPECT_FALSE(stopSeen.load());
}

TEST(ThreadTest, DestructionStopsAndJoinsATokenAwareTask)
{
	std::atomic< bool > stoppedByToken{false};

	// Declared outside the inner scope so that it outlives the task, and never opened, so only the
	// stop requested by the destructor can end the wait.
	Gate gate;

	{
		Thread thread;

		ASSERT_TRUE(thread.start([&] (std::stop_token token) {
			stoppedByToken = !gate.pass(token);
		}));
	}

	EXPECT_TRUE(stoppedByToken.load());
}

TEST(ThreadTest, MoveAssignmentStopsTheOwnThreadAndTakesTheOther)
{
	Gate targetGate;
	Gate sourceGate;
	Thread target;
	Thread source;
	std::atomic< bool > targetStopped{false};
	std::atomic< bool > sourceStopped{false};

	ASSERT_TRUE(target.start([&] (std::stop_token token) {
		targetStopped = !targetGate.pass(token);
	}));
	ASSERT_TRUE(source.start([&] (std::stop_token token) {
		sourceStopped = !sourceGate.pass(token);
	}));

	// The target's gate is never opened, so this assignment can return only by stopping the
	// target's old task before joining it.
	target = std::move(source);

	/* The former thread of the target was stopped and joined by the assignment. */
	EXPECT_TRUE(targetStopped.load());
	EXPECT_FALSE(source.isRunning());
	EXPECT_TRUE(target.isRunning());

	Thread moved{std::move(target)};
	EXPECT_FALSE(target.isRunning());
	EXPECT_TRUE(moved.isRunning());

	// The source's task has survived two moves and is still waiting; leaving through the gate
	// rather than a stop shows that moving did not request one.
	sourceGate.open();
	moved.join();
	EXPECT_FALSE(sourceStopped.load());

	// The reference names the same object, which makes the next line a self-move of an already
	// joined thread.
	auto & self = moved;
	moved = std::move(self);
	EXPECT_FALSE(moved.isRunning());
}

TEST(ThreadTest, TwoMutexesLockTogetherAndALockReleasesWhileWaiting)
{
	Mutex first;
	Mutex second;

	// std::lock needs lock, try_lock and unlock from both mutexes, and it avoids deadlock whatever
	// the order of its arguments.
	std::lock(first, second);
	EXPECT_FALSE(first.try_lock());
	first.unlock();
	second.unlock();
	ASSERT_TRUE(first.try_lock());
	first.unlock();

	/* The waiter's lock must be released during the wait, or the notifier would block forever. */
	std::condition_variable_any condition;
	bool ready = false;
	std::stop_source stop;

	std::thread notifier{[&] () {
		const MutexLock lock{first};

		ready = true;
		condition.notify_all();
	}};

	{
		MutexLock lock{first};

		// The predicate is tested before sleeping, so a notifier that ran first is not missed. No
		// stop is ever requested, so the wait ends only once the flag is set.
		EXPECT_TRUE(condition.wait(lock, stop.get_token(), [&ready] () {
			return ready;
		}));
	}

	notifier.join();
}

using ThreadDeathTest = ::testing::Test;

TEST_F(ThreadDeathTest, TaskThatDestroysItsOwnerAborts)
{
	// The statement runs in a child process. Deleting the owner makes its destructor join the
	// thread it is running on, while the main thread waits on a promise that is never fulfilled,
	// to keep the child alive until the abort.
	EXPECT_DEATH({
		auto * thread = new Thread;
		std::promise< void > never;

		thread->start([thread] () {
			delete thread;
		});

		never.get_future().wait_for(Patience);
	}, "a thread joins itself");
}

TEST_F(ThreadDeathTest, TaskThatJoinsItsOwnerAborts)
{
	// The pattern is a regular expression, hence the escaped parentheses, and it also requires the
	// message to name join().
	EXPECT_DEATH({
		Thread thread;
		std::promise< void > never;

		thread.start([&thread] () {
			thread.join();
		});

		never.get_future().wait_for(Patience);
	}, "Thread::join\\(\\), contract violation: a thread joins itself");
}

/* A nap ends at its deadline, or at once when a stop is requested on its token: before the nap, or from another thread
 * during it (the bounds are generous: a stop cuts a ten-second nap short by seconds, whatever the machine's load). */
TEST(ThreadTest, AStopRequestCutsANapShort)
{
	using namespace std::chrono_literals;
	using Clock = std::chrono::steady_clock;

	struct Case
	{
		const char * name;
		Clock::duration nap;
		bool stopBefore;
		std::optional< Clock::duration > stopDuring;
		bool deadlineReached;
		// Bounds on the measured time: the lower one catches a nap that ends early, the upper one
		// a ten-second nap that ignored the stop.
		Clock::duration atLeast;
		Clock::duration below;
	};

	const std::vector< Case > cases{
		{"no stop: the deadline", 30ms, false, std::nullopt, true, 30ms, 5s},
		{"a stop requested before the nap", 10s, true, std::nullopt, false, 0ms, 5s},
		{"a stop requested during the nap", 10s, false, 50ms, false, 50ms, 5s},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		std::stop_source stop;

		if ( testCase.stopBefore )
		{
			stop.request_stop();
		}

		// Declared after the stop source, so it is joined before the source it uses is destroyed.
		// Without a delayed stop it stays empty and its destructor does nothing.
		std::jthread stopper;

		if ( testCase.stopDuring.has_value() )
		{
			stopper = std::jthread{[&stop, delay = *testCase.stopDuring] () {
				std::this_thread::sleep_for(delay);
				stop.request_stop();
			}};
		}

		const auto start = Clock::now();
		EXPECT_EQ(Ovl::Base::sleepFor(stop.get_token(), testCase.nap), testCase.deadlineReached);
		const auto elapsed = Clock::now() - start;

		EXPECT_GE(elapsed, testCase.atLeast);
		EXPECT_LT(elapsed, testCase.below);
	}
}
