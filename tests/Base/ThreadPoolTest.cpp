#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;

namespace
{
	constexpr auto Patience{std::chrono::seconds{60}};

	/* Holds jobs until opened; counts the jobs that have arrived. */
	class Barrier final
	{
		public:

			void
			arriveAndWait ()
			{
				std::unique_lock< std::mutex > lock{m_mutex};

				++m_arrived;
				m_condition.notify_all();
				m_condition.wait(lock, [this] () {
					return m_open;
				});
			}

			[[nodiscard]]
			bool
			awaitArrivals (size_t count)
			{
				std::unique_lock< std::mutex > lock{m_mutex};

				return m_condition.wait_for(lock, Patience, [this, count] () {
					return m_arrived >= count;
				});
			}

			void
			open ()
			{
				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					m_open = true;
				}

				m_condition.notify_all();
			}

		private:

			std::mutex m_mutex;
			std::condition_variable m_condition;
			size_t m_arrived{0};
			bool m_open{false};
	};

	/* Counts its own destructions (moved-from objects excluded). */
	template< size_t padding >
	struct CountedCallable
	{
		explicit CountedCallable (std::atomic< int > * destructions) noexcept : destroyed{destructions} { }

		CountedCallable (CountedCallable && other) noexcept : destroyed{std::exchange(other.destroyed, nullptr)} { }

		~CountedCallable ()
		{
			if ( destroyed != nullptr )
			{
				++*destroyed;
			}
		}

		void operator() () const { }

		std::atomic< int > * destroyed;
		std::array< std::byte, padding > bytes{};
	};

	/* A job that records its number in a shared list. */
	auto
	recorder (std::mutex & mutex, std::vector< int > & order, int number)
	{
		return [&mutex, &order, number] () {
			const std::lock_guard< std::mutex > lock{mutex};

			order.push_back(number);
		};
	}
}

TEST(ThreadPoolTest, TaskStoresSmallCallablesInlineAndDestroysEveryCallableOnce)
{
	std::atomic< int > destroyed{0};
	const int owner = 0;

	{
		ThreadPool::Task small{CountedCallable< 40 >{&destroyed}, &owner};
		ThreadPool::Task large{CountedCallable< 41 >{&destroyed}};

		static_assert(sizeof(CountedCallable< 40 >) == 48);
		EXPECT_TRUE(small.isInline());
		EXPECT_FALSE(large.isInline());

		ThreadPool::Task movedSmall{std::move(small)};
		ThreadPool::Task movedLarge;
		movedLarge = std::move(large);

		EXPECT_TRUE(small.empty());
		EXPECT_EQ(small.owner(), nullptr);
		EXPECT_FALSE(small.isInline());
		EXPECT_EQ(movedSmall.owner(), &owner);
		EXPECT_TRUE(movedSmall.isInline());
		EXPECT_TRUE(large.empty());
		EXPECT_FALSE(movedLarge.isInline());
		EXPECT_EQ(destroyed.load(), 0);

		movedSmall();
		movedLarge();
		movedSmall.reset();
		EXPECT_TRUE(movedSmall.empty());
		EXPECT_EQ(destroyed.load(), 1);
	}

	EXPECT_EQ(destroyed.load(), 2);
}

TEST(ThreadPoolTest, ZeroWantedWorkersGiveOne)
{
	ThreadPool pool{0};

	EXPECT_EQ(pool.workerCount(), 1U);
}

TEST(ThreadPoolTest, WorkersThatCannotStartAreReported)
{
	struct Case
	{
		uint32_t failures;
		size_t wanted;
		size_t started;
		const char * message;
	};

	const Case cases[] = {
		{1, 3, 2, "Only 2 of 3 worker threads could start."},
		{3, 3, 0, "Only 0 of 3 worker threads could start: the tasks run on the calling thread."},
	};

	for ( const auto & testCase : cases )
	{
		const Ovl::Tests::CapturedLog log;

		Thread::failNextStartsForTesting(testCase.failures);

		ThreadPool pool{testCase.wanted};

		EXPECT_EQ(pool.workerCount(), testCase.started);
		EXPECT_EQ(log.count(Severity::Error, "ThreadPool", testCase.message), 1U) << testCase.message;

		std::atomic< int > runs{0};

		for ( int job = 0; job < 10; ++job )
		{
			EXPECT_TRUE(pool.submitDetached([&runs] () {
				++runs;
			}));
		}

		pool.wait();
		EXPECT_EQ(runs.load(), 10);
	}
}

TEST(ThreadPoolTest, PoolWithoutWorkersRunsTheJobOnTheCallerBeforeReturning)
{
	Thread::failNextStartsForTesting(1);

	const Ovl::Tests::CapturedLog log;
	ThreadPool pool{1};
	std::thread::id ranOn;

	ASSERT_EQ(pool.workerCount(), 0U);
	EXPECT_TRUE(pool.submitDetached([&ranOn] () {
		ranOn = std::this_thread::get_id();
	}));
	EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ThreadPoolTest, OneWorkerRunsJobsInSubmissionOrder)
{
	ThreadPool pool{1};
	Barrier barrier;
	std::mutex mutex;
	std::vector< int > order;
	std::vector< int > expected;

	ASSERT_TRUE(pool.submitDetached([&barrier] () {
		barrier.arriveAndWait();
	}));

	for ( int number = 0; number < 200; ++number )
	{
		ASSERT_TRUE(pool.submitDetached(recorder(mutex, order, number)));
		expected.push_back(number);
	}

	barrier.open();
	pool.wait();

	EXPECT_EQ(order, expected);
}

TEST(ThreadPoolTest, DestructionRunsTheQueuedJobsAndRefusesLaterOnes)
{
	auto pool = std::make_unique< ThreadPool >(1);
	std::atomic< int > queuedRuns{0};
	std::atomic< bool > refusedDuringStop{false};
	ThreadPool * raw = pool.get();

	/* The first job keeps submitting until the destructor starts refusing; the jobs behind it were queued before. */
	ASSERT_TRUE(pool->submitDetached([raw, &refusedDuringStop] () {
		while ( raw->submitDetached([] () { }) )
		{
			std::this_thread::yield();
		}

		refusedDuringStop = true;
	}));

	for ( int job = 0; job < 50; ++job )
	{
		ASSERT_TRUE(pool->submitDetached([&queuedRuns] () {
			++queuedRuns;
		}));
	}

	pool.reset();

	EXPECT_TRUE(refusedDuringStop.load());
	EXPECT_EQ(queuedRuns.load(), 50);
}

TEST(ThreadPoolTest, PurgeRemovesExactlyTheOwnersJobsUnrunOutsideThePoolLock)
{
	ThreadPool pool{1};
	Barrier barrier;
	std::mutex mutex;
	std::vector< int > order;
	const int ownerA = 0;
	const int ownerB = 0;
	std::atomic< int > purgedDestroyed{0};

	ASSERT_TRUE(pool.submitDetached([&barrier] () {
		barrier.arriveAndWait();
	}));
	ASSERT_TRUE(barrier.awaitArrivals(1));

	const void * owners[] = {&ownerA, &ownerB, nullptr, &ownerA, &ownerB, nullptr, &ownerA};

	for ( int number = 0; number < 7; ++number )
	{
		if ( owners[number] == &ownerA )
		{
			/* Its destructor takes the pool lock: a destruction under that lock would deadlock. */
			auto guard = std::shared_ptr< void >(nullptr, [&pool, &purgedDestroyed] (void *) {
				++purgedDestroyed;
				(void)pool.queuedCount();
				pool.purgeQueued(&purgedDestroyed);
			});

			ASSERT_TRUE(pool.enqueueTask(ThreadPool::Task{[guard, record = recorder(mutex, order, number)] () {
				record();
			}, owners[number]}));
		}
		else
		{
			ASSERT_TRUE(pool.enqueueTask(ThreadPool::Task{recorder(mutex, order, number), owners[number]}));
		}
	}

	pool.purgeQueued(nullptr);
	EXPECT_EQ(pool.queuedCount(), 7U);

	pool.purgeQueued(&ownerA);
	EXPECT_EQ(pool.queuedCount(), 4U);
	EXPECT_EQ(purgedDestroyed.load(), 3);

	barrier.open();
	pool.wait();

	EXPECT_EQ(order, (std::vector< int >{1, 2, 4, 5}));
}

TEST(ThreadPoolTest, WaitReturnsOnlyAfterEveryJobRanAndWasDestroyed)
{
	ThreadPool pool{4};
	std::atomic< int > destroyed{0};
	std::atomic< int > ran{0};

	for ( int job = 0; job < 500; ++job )
	{
		auto guard = std::shared_ptr< void >(nullptr, [&destroyed] (void *) {
			++destroyed;
		});

		ASSERT_TRUE(pool.submitDetached([guard, &ran] () {
			++ran;
		}));
	}

	pool.wait();

	EXPECT_EQ(ran.load(), 500);
	EXPECT_EQ(destroyed.load(), 500);
	EXPECT_EQ(pool.queuedCount(), 0U);
	EXPECT_EQ(pool.activeCount(), 0U);
}

TEST(ThreadPoolTest, SmallLoopsRunAsOneChunkOnTheCaller)
{
	struct Case
	{
		size_t workers;
		uint32_t first;
		uint32_t end;
		uint32_t minimumChunk;
		size_t expectedCalls;
	};

	const Case cases[] = {
		{4, 10, 10, 1, 0},   /* empty */
		{4, 12, 10, 1, 0},   /* reversed */
		{4, 0, 64, 64, 1},   /* not larger than the minimum chunk */
		{4, 5, 6, 0, 1},     /* one index, minimum 0 taken as 1 */
		{1, 0, 10000, 1, 1}, /* one worker */
	};

	for ( const auto & testCase : cases )
	{
		ThreadPool pool{testCase.workers};
		std::vector< std::pair< uint32_t, uint32_t > > calls;

		pool.parallelForChunks(testCase.first, testCase.end, [&calls] (uint32_t first, uint32_t end) {
			EXPECT_FALSE(ThreadPool::isWorkerThread());
			calls.emplace_back(first, end);
		}, testCase.minimumChunk);

		ASSERT_EQ(calls.size(), testCase.expectedCalls) << testCase.first << ".." << testCase.end;

		if ( testCase.expectedCalls == 1 )
		{
			EXPECT_EQ(calls.front(), std::make_pair(testCase.first, testCase.end));
		}
	}
}

TEST(ThreadPoolTest, LoopIsSplitIntoAboutSixteenChunksPerWorker)
{
	ThreadPool pool{8};
	std::mutex mutex;
	std::vector< std::pair< uint32_t, uint32_t > > chunks;

	pool.parallelForChunks(uint32_t{0}, uint32_t{1000}, [&] (uint32_t first, uint32_t end) {
		const std::lock_guard< std::mutex > lock{mutex};

		chunks.emplace_back(first, end);
	});

	std::sort(chunks.begin(), chunks.end());

	/* 1000 / (16 x 8) = 7 indices a chunk, the last one shorter. */
	ASSERT_EQ(chunks.size(), 143U);

	for ( size_t index = 0; index < chunks.size(); ++index )
	{
		EXPECT_EQ(chunks[index].first, index * 7);
		EXPECT_EQ(chunks[index].second, std::min< uint32_t >(static_cast< uint32_t >(index * 7 + 7), 1000));
	}
}

TEST(ThreadPoolTest, LoopNeverRunsOnMoreThreadsThanTheMachineHasCores)
{
	/* A pool with more workers than cores: a loop that handed a chunk to every worker would leave some of
	 * them waiting for a core in the middle of a chunk. */
	const size_t cores = ThreadPool::coresBesidesCaller() + 1;
	ThreadPool pool{2 * cores};
	std::mutex mutex;
	std::set< std::thread::id > threads;

	pool.parallelForChunks(uint32_t{0}, uint32_t{100000}, [&] (uint32_t, uint32_t) {
		/* Long enough for every assist job that exists to claim a chunk. */
		std::this_thread::sleep_for(std::chrono::microseconds{200});

		const std::lock_guard< std::mutex > lock{mutex};

		threads.insert(std::this_thread::get_id());
	});

	EXPECT_LE(threads.size(), cores);
	EXPECT_GT(threads.size(), 1U);
}

template< typename index_t >
class ThreadPoolIndexTest : public ::testing::Test
{
};

using IndexTypes = ::testing::Types< uint32_t, uint64_t >;
TYPED_TEST_SUITE(ThreadPoolIndexTest, IndexTypes);

TYPED_TEST(ThreadPoolIndexTest, MillionIndicesAreVisitedExactlyOnceBySixteenWorkers)
{
	constexpr TypeParam First{7};
	constexpr TypeParam End{First + 1000000};

	ThreadPool pool{16};
	std::vector< std::atomic< uint8_t > > visits(End);

	pool.parallelFor(First, End, [&visits] (TypeParam index) {
		visits[index].fetch_add(1, std::memory_order_relaxed);
	});

	size_t wrong = 0;

	for ( TypeParam index = 0; index < End; ++index )
	{
		wrong += visits[index].load() != (index < First ? 0 : 1) ? 1 : 0;
	}

	EXPECT_EQ(wrong, 0U);
}

TEST(ThreadPoolTest, LoopInsideAJobCompletesWhileTheOtherWorkersAreBusy)
{
	constexpr size_t Workers{16};
	constexpr uint32_t Count{1000000};

	ThreadPool pool{Workers};
	Barrier barrier;

	for ( size_t job = 0; job + 1 < Workers; ++job )
	{
		ASSERT_TRUE(pool.submitDetached([&barrier] () {
			barrier.arriveAndWait();
		}));
	}

	ASSERT_TRUE(barrier.awaitArrivals(Workers - 1));

	std::vector< std::atomic< uint8_t > > visits(Count);
	std::promise< bool > done;
	auto future = done.get_future();

	ASSERT_TRUE(pool.submitDetached([&] () {
		pool.parallelFor(uint32_t{0}, Count, [&visits] (uint32_t index) {
			visits[index].fetch_add(1, std::memory_order_relaxed);
		});

		done.set_value(ThreadPool::isWorkerThread());
	}));

	const bool finished = future.wait_for(Patience) == std::future_status::ready;

	barrier.open();
	pool.wait();

	ASSERT_TRUE(finished) << "the loop inside a job did not complete while the other workers were busy";
	EXPECT_TRUE(future.get());

	size_t wrong = 0;

	for ( const auto & visit : visits )
	{
		wrong += visit.load() != 1 ? 1 : 0;
	}

	EXPECT_EQ(wrong, 0U);
}

using ThreadPoolDeathTest = ::testing::Test;

TEST_F(ThreadPoolDeathTest, WaitFromAWorkerOfTheSamePoolAborts)
{
	EXPECT_DEATH({
		ThreadPool pool{2};

		pool.submitDetached([&pool] () {
			pool.wait();
		});
	}, "wait\\(\\), contract violation: called from a worker of the same pool");
}

TEST(ThreadPoolTest, WaitFromAWorkerOfAnotherPoolIsAllowed)
{
	ThreadPool outer{1};
	ThreadPool inner{2};
	std::atomic< int > innerRuns{0};
	std::promise< void > done;

	ASSERT_TRUE(outer.submitDetached([&] () {
		for ( int job = 0; job < 20; ++job )
		{
			inner.submitDetached([&innerRuns] () {
				++innerRuns;
			});
		}

		inner.wait();
		done.set_value();
	}));

	ASSERT_EQ(done.get_future().wait_for(Patience), std::future_status::ready);
	EXPECT_EQ(innerRuns.load(), 20);
	outer.wait();
}

/* More jobs than the rings hold, queued behind a blocked lone worker: the later ones spill into the overflow
 * list, a purge leaves holes in the ring and removes from the list, and the survivors still run in submission order. */
TEST(ThreadPoolTest, OverflowingJobsKeepTheirOrderThroughAPurge)
{
	/* A lone worker's ring holds 8192 jobs. */
	constexpr int Jobs{12000};

	ThreadPool pool{1};
	Barrier barrier;
	std::mutex mutex;
	std::vector< int > order;
	std::vector< int > expected;
	const int purgedOwner = 0;
	std::atomic< int > purgedDestroyed{0};

	ASSERT_TRUE(pool.submitDetached([&barrier] () {
		barrier.arriveAndWait();
	}));
	ASSERT_TRUE(barrier.awaitArrivals(1));

	for ( int number = 0; number < Jobs; ++number )
	{
		if ( number % 3 == 1 )
		{
			auto guard = std::shared_ptr< void >(nullptr, [&purgedDestroyed] (void *) {
				++purgedDestroyed;
			});

			ASSERT_TRUE(pool.enqueueTask(ThreadPool::Task{[guard, record = recorder(mutex, order, number)] () {
				record();
			}, &purgedOwner}));
		}
		else
		{
			ASSERT_TRUE(pool.submitDetached(recorder(mutex, order, number)));
			expected.push_back(number);
		}
	}

	EXPECT_EQ(pool.queuedCount(), static_cast< size_t >(Jobs));

	pool.purgeQueued(&purgedOwner);

	EXPECT_EQ(purgedDestroyed.load(), Jobs - static_cast< int >(expected.size()));
	EXPECT_EQ(pool.queuedCount(), expected.size());

	barrier.open();
	pool.wait();

	EXPECT_EQ(order, expected);
	EXPECT_EQ(pool.queuedCount(), 0U);
}

/* Purges race with the workers taking the same jobs: every job either runs or is destroyed unrun, exactly once. */
TEST(ThreadPoolTest, PurgesRacingWithTheWorkersSettleEveryJobExactlyOnce)
{
	constexpr int Jobs{20000};
	constexpr int Owners{4};

	ThreadPool pool{8};
	std::vector< std::atomic< uint8_t > > settled(Jobs);
	const std::array< int, Owners > owners{};
	std::atomic< bool > submitting{true};

	std::thread purger{[&] () {
		while ( submitting.load() )
		{
			pool.purgeQueued(&owners[1]);
			pool.purgeQueued(&owners[3]);
			std::this_thread::yield();
		}
	}};

	for ( int number = 0; number < Jobs; ++number )
	{
		/* Counted once by whichever comes first of the run and the destruction. */
		auto settle = std::shared_ptr< void >(nullptr, [&settled, number] (void *) {
			settled[number].fetch_add(1);
		});

		ASSERT_TRUE(pool.enqueueTask(ThreadPool::Task{[settle] () { }, &owners[number % Owners]}));
	}

	submitting = false;
	purger.join();
	pool.wait();

	size_t wrong = 0;

	for ( const auto & count : settled )
	{
		wrong += count.load() != 1 ? 1 : 0;
	}

	EXPECT_EQ(wrong, 0U);
	EXPECT_EQ(pool.queuedCount(), 0U);
	EXPECT_EQ(pool.activeCount(), 0U);
}

/* Jobs that submit jobs, on pools of several sizes: every job of the tree runs exactly once and wait() sees them all. */
TEST(ThreadPoolTest, JobsSubmittedFromJobsAllRun)
{
	constexpr int Depth{11};
	constexpr int TreeSize{(1 << (Depth + 1)) - 1};

	for ( const size_t workers : {1U, 2U, 8U} )
	{
		ThreadPool pool{workers};
		std::atomic< int > ran{0};

		struct Node
		{
			ThreadPool & pool;
			std::atomic< int > & ran;

			void
			spawn (int depth) const
			{
				EXPECT_TRUE(pool.submitDetached([this, depth] () {
					++ran;

					if ( depth < Depth )
					{
						this->spawn(depth + 1);
						this->spawn(depth + 1);
					}
				}));
			}
		};

		const Node root{pool, ran};

		root.spawn(0);
		pool.wait();

		EXPECT_EQ(ran.load(), TreeSize) << workers << " workers";
		EXPECT_EQ(pool.queuedCount(), 0U);
	}
}

/* A worker blocked on a long job keeps the jobs it was dealt in its queues: the idle workers steal them. Then the
 * pool is destroyed while its jobs keep submitting: every accepted job runs exactly once, the later ones are refused. */
TEST(ThreadPoolTest, IdleWorkersStealFromABlockedOneAndStopRunsEveryAcceptedJob)
{
	constexpr size_t Workers{4};
	constexpr int Jobs{400};

	auto pool = std::make_unique< ThreadPool >(Workers);
	Barrier barrier;
	std::atomic< int > ran{0};

	/* The blocked job submits its own jobs, which go to its own queue. */
	ASSERT_TRUE(pool->submitDetached([&] () {
		for ( int job = 0; job < Jobs; ++job )
		{
			EXPECT_TRUE(pool->submitDetached([&ran] () {
				++ran;
			}));
		}

		barrier.arriveAndWait();
	}));
	ASSERT_TRUE(barrier.awaitArrivals(1));

	/* Jobs from outside go to every worker's ring in turn, the blocked one's included. */
	for ( int job = 0; job < Jobs; ++job )
	{
		ASSERT_TRUE(pool->submitDetached([&ran] () {
			++ran;
		}));
	}

	const auto deadline = std::chrono::steady_clock::now() + Patience;

	while ( ran.load() != 2 * Jobs && std::chrono::steady_clock::now() < deadline )
	{
		std::this_thread::sleep_for(std::chrono::milliseconds{1});
	}

	EXPECT_EQ(ran.load(), 2 * Jobs) << "the jobs queued behind a blocked worker were not stolen";

	barrier.open();
	pool->wait();

	/* Every worker keeps feeding the pool while it stops. */
	std::atomic< int > accepted{0};
	std::atomic< int > finished{0};
	std::atomic< bool > refused{false};
	ThreadPool * raw = pool.get();

	std::function< void () > feed = [&] () {
		++finished;

		if ( raw->submitDetached([&feed] () { feed(); }) )
		{
			++accepted;
		}
		else
		{
			refused = true;
		}
	};

	for ( size_t worker = 0; worker < Workers; ++worker )
	{
		ASSERT_TRUE(pool->submitDetached([&feed] () { feed(); }));
		++accepted;
	}

	std::this_thread::sleep_for(std::chrono::milliseconds{5});
	pool.reset();

	EXPECT_TRUE(refused.load());
	EXPECT_EQ(finished.load(), accepted.load());
}

/* Jobs submitted while the workers fall asleep, at moments spread around the end of their spinning: each one must
 * be run, never left queued with every worker asleep (each wait is bounded, so a lost wake-up fails, not hangs). */
TEST(ThreadPoolTest, SleepingWorkersAreWokenForEveryJob)
{
	for ( const size_t workers : {1U, 3U} )
	{
		ThreadPool pool{workers};
		std::mt19937 random{static_cast< unsigned >(workers)};
		std::uniform_int_distribution< int > pause{0, 1500};

		for ( int attempt = 0; attempt < 60; ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::microseconds{pause(random)});

			std::promise< void > ran;
			auto future = ran.get_future();

			ASSERT_TRUE(pool.submitDetached([&ran] () {
				ran.set_value();
			}));
			ASSERT_EQ(future.wait_for(Patience), std::future_status::ready) << "a job was left with the workers asleep (" << workers << " workers, attempt " << attempt << ")";
		}
	}
}

/* A job waits for a job it submitted to its own queue while the other workers sleep: one of them is woken and steals it. */
TEST(ThreadPoolTest, AJobQueuedByABlockedWorkerIsStolenBySleepingOnes)
{
	ThreadPool pool{4};

	for ( int attempt = 0; attempt < 20; ++attempt )
	{
		/* Long enough for every worker to fall asleep. */
		std::this_thread::sleep_for(std::chrono::milliseconds{2});

		std::promise< bool > outcome;
		auto future = outcome.get_future();

		ASSERT_TRUE(pool.submitDetached([&pool, &outcome] () {
			std::promise< void > childRan;
			auto child = childRan.get_future();

			EXPECT_TRUE(pool.submitDetached([&childRan] () {
				childRan.set_value();
			}));

			outcome.set_value(child.wait_for(Patience) == std::future_status::ready);
		}));

		ASSERT_EQ(future.wait_for(Patience * 2), std::future_status::ready);
		ASSERT_TRUE(future.get()) << "the job queued by a blocked worker was never stolen (attempt " << attempt << ")";
		pool.wait();
	}
}
