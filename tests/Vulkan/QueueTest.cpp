/*
 * Checks submission, waiting and presenting on a device queue whose tracked submissions each
 * signal the next value of a timeline semaphore. A test submits small command buffers, keeps the
 * values it gets back, and asks the queue whether those values are reached. Where work must stay
 * unfinished, the command buffer waits on an event that the host sets later, so the test decides
 * when the GPU goes on. Such a test has to set the event before it waits for completion or
 * destroys anything in use. Two tests submit from several threads, and the pending list is checked
 * against the same timeline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/PendingSubmissions.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	// Timeouts are in nanoseconds.
	constexpr uint64_t OneSecond{1'000'000'000ULL};

	class QueueTest : public Ovl::Tests::VulkanDeviceFixture
	{
		protected:

			Queue & queue () { return *m_device->getPrimaryQueue(QueuePriority::High); }

			// Submits with tracking and returns the timeline value that submit() wrote through the
			// pointer. The value and the synchronization info are locals, so they are used only
			// during the call.
			uint64_t
			submitTracked (VkCommandBuffer commandBuffer, std::span< const SubmissionPoint > points = {})
			{
				uint64_t value = 0;
				SynchInfo synchInfo;
				synchInfo.completionPoints = points;
				synchInfo.trackedValue = &value;
				EXPECT_TRUE(this->queue().submit(commandBuffer, synchInfo));

				return value;
			}
	};
}

TEST_F(QueueTest, TrackedSubmissionsSignalSuccessiveTimelineValues)
{
	auto & queue = this->queue();
	ASSERT_NE(queue.timeline(), VK_NULL_HANDLE);

	const auto first = this->submitTracked(this->recordFill(1));
	const auto second = this->submitTracked(this->recordFill(2));
	// The exact values 1 and 2 need a queue on which nothing was tracked before.
	EXPECT_EQ(first, 1U);
	EXPECT_EQ(second, 2U);

	EXPECT_TRUE(queue.waitUntilReached(second, OneSecond));
	EXPECT_TRUE(queue.isReached(first));
	// The value 0 counts as reached from the start, while 3 has not been handed out yet.
	EXPECT_TRUE(queue.isReached(0));
	EXPECT_FALSE(queue.isReached(3));

	/* An untracked submission consumes no value. */
	EXPECT_TRUE(queue.submit(this->recordFill(3)));
	EXPECT_EQ(this->submitTracked(this->recordFill(4)), 3U);
	EXPECT_TRUE(queue.waitIdle());
}

TEST_F(QueueTest, SubmissionWaitsForCompletionPointsOfItsQueue)
{
	Sync::Event event{m_device};
	ASSERT_TRUE(event.createOnHardware());

	auto & queue = this->queue();
	// This command buffer cannot finish until event.set() is called, so its value stays unreached
	// for as long as the checks below need.
	const auto held = this->submitTracked(this->recordWaitForHostEvent(event.handle()));

	/* Two points of the same queue merge into one wait for the larger value; a 0 point adds nothing. */
	const std::array< SubmissionPoint, 3 > points{SubmissionPoint{&queue, held}, SubmissionPoint{&queue, 0}, SubmissionPoint{&queue, held - 1}};
	const auto after = this->submitTracked(this->recordFill(9), points);
	// The second submission is accepted and gets its value at once, although the work it depends
	// on is still blocked.
	EXPECT_EQ(after, held + 1);

	Ovl::Tests::TraceCapture capture;
	EXPECT_FALSE(queue.isReached(held));
	// One millisecond, long enough to get a real timeout: the event is not set yet, so the wait
	// can only fail.
	EXPECT_FALSE(queue.waitUntilReached(held, 1'000'000));
	EXPECT_EQ(capture.count(Severity::Error, Queue::TracerTag, "Waiting the timeline value " + std::to_string(held) + " of the queue '' failed : VK_TIMEOUT !"), 1U);

	// Without this the two submissions would never end, and the waits after it would time out.
	ASSERT_TRUE(event.set());
	EXPECT_TRUE(queue.waitUntilReached(after, OneSecond));
	// Timeline values only grow, so reaching the later value means that the earlier one is reached
	// too.
	EXPECT_TRUE(queue.isReached(held));
	EXPECT_TRUE(event.destroyFromHardware());
}

/* A command buffer submitted and waited for by its timeline value (a bake, a scan) holds no lock while it runs: another
 * thread's submission goes through meanwhile, where a queue idle would hold it until the end. */
TEST_F(QueueTest, ASubmissionWaitedForByItsValueHoldsNoOtherSubmission)
{
	Sync::Event event{m_device};
	ASSERT_TRUE(event.createOnHardware());

	auto & queue = this->queue();
	// Both command buffers are recorded before the threads start, so the threads do nothing but
	// submit and wait.
	const auto held = this->recordWaitForHostEvent(event.handle());
	const auto other = this->recordFill(5);

	std::atomic_bool waited{false};
	std::atomic_bool ran{false};
	std::thread waiter{[&] {
		// The result is stored before the flag, so once waited is true, ran already holds its
		// final value.
		ran.store(queue.submitAndWait(held));
		waited.store(true);
	}};

	// Gives the waiter time to submit and block. The event is still unset, so it cannot have
	// returned.
	std::this_thread::sleep_for(std::chrono::milliseconds{100});
	EXPECT_FALSE(waited.load());

	std::atomic_bool submitted{false};
	std::thread submitter{[&] { submitted.store(queue.submit(other)); }};
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};

	// Polls with a deadline instead of joining. If the submission were blocked behind the waiter,
	// a join here would hang, because the event is set only afterwards.
	while ( !submitted.load() && std::chrono::steady_clock::now() < deadline )
	{
		std::this_thread::sleep_for(std::chrono::milliseconds{10});
	}

	EXPECT_TRUE(submitted.load()) << "a submission was held while another was waited for";
	EXPECT_FALSE(waited.load());

	// Not a fatal assertion: returning here would destroy two threads that are still joinable,
	// which terminates the process. The event also has to be set before the joins, or the waiter
	// would not return.
	EXPECT_TRUE(event.set());
	submitter.join();
	waiter.join();
	EXPECT_TRUE(ran.load());
	EXPECT_TRUE(queue.waitIdle());
	EXPECT_TRUE(event.destroyFromHardware());
}

TEST_F(QueueTest, SignalAndWaitLimitsAreCheckedBeforeSubmitting)
{
	std::vector< std::unique_ptr< Sync::Semaphore > > semaphores;
	std::vector< VkSemaphore > handles;

	for ( int index = 0; index < 8; ++index )
	{
		semaphores.push_back(std::make_unique< Sync::Semaphore >(m_device));
		ASSERT_TRUE(semaphores.back()->createOnHardware());
		handles.push_back(semaphores.back()->handle());
	}

	auto & queue = this->queue();
	Ovl::Tests::TraceCapture capture;
	// Starts at a value that no submission here produces, so the check for 0 below proves that a
	// refused submission resets it.
	uint64_t value = 99;

	SynchInfo refused;
	refused.signalSemaphores = std::span< const VkSemaphore >{handles.data(), 8};
	refused.trackedValue = &value;
	EXPECT_FALSE(queue.submit(this->recordFill(1), refused));
	EXPECT_EQ(value, 0U);
	EXPECT_EQ(capture.count(Severity::Error, Queue::TracerTag, "A tracked submission signals at most 7 semaphores of its own !"), 1U);

	/* Seven of its own are accepted: eight signalled with the timeline. */
	SynchInfo accepted;
	accepted.signalSemaphores = std::span< const VkSemaphore >{handles.data(), 7};
	accepted.trackedValue = &value;
	EXPECT_TRUE(queue.submit(this->recordFill(1), accepted));
	// The first value is still 1, so the refused submission used none up.
	EXPECT_EQ(value, 1U);

	/* Consume the signals so that the semaphores can be destroyed idle. */
	std::vector< VkPipelineStageFlags > stages(7, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
	SynchInfo consume;
	consume.waitSemaphores = std::span< const VkSemaphore >{handles.data(), 7};
	consume.waitStages = stages;
	EXPECT_TRUE(queue.submit(consume));

	/* 40 waits and 9 points are refused even when points are 0; mismatched stage counts too. */
	const std::vector< VkSemaphore > fortyWaits(40, handles[0]);
	const std::vector< VkPipelineStageFlags > fortyStages(40, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
	const std::vector< SubmissionPoint > ninePoints(9, SubmissionPoint{&queue, 0});
	SynchInfo tooMany;
	tooMany.waitSemaphores = fortyWaits;
	tooMany.waitStages = fortyStages;
	tooMany.completionPoints = ninePoints;
	EXPECT_FALSE(queue.submit(this->recordFill(1), tooMany));
	EXPECT_EQ(capture.count(Severity::Error, Queue::TracerTag, "A submission waits at most 48 semaphores, completion points included !"), 1U);

	SynchInfo mismatched;
	mismatched.waitSemaphores = std::span< const VkSemaphore >{handles.data(), 2};
	// Two semaphores with one stage. Both forms of submit(), with and without a command buffer,
	// have to refuse this, hence the count of 2.
	mismatched.waitStages = std::span< const VkPipelineStageFlags >{stages.data(), 1};
	EXPECT_FALSE(queue.submit(this->recordFill(1), mismatched));
	EXPECT_FALSE(queue.submit(mismatched));
	EXPECT_EQ(capture.count(Severity::Error, Queue::TracerTag, "Wait semaphore count must equal wait stage count!"), 2U);

	SynchInfo pointWithoutQueue;
	const std::array< SubmissionPoint, 1 > orphan{SubmissionPoint{nullptr, 3}};
	pointWithoutQueue.completionPoints = orphan;
	EXPECT_FALSE(queue.submit(this->recordFill(1), pointWithoutQueue));
	EXPECT_EQ(capture.count(Severity::Error, Queue::TracerTag, "A completion point names no queue timeline: the submission is refused !"), 1U);

	SynchInfo trackedSync;
	trackedSync.trackedValue = &value;
	EXPECT_FALSE(queue.submit(trackedSync));
	EXPECT_EQ(capture.count(Severity::Error, Queue::TracerTag, "A synchronization-only submission takes no completion point and tracks nothing !"), 1U);

	// The accepted submissions use the semaphores, so the queue has to be idle before they are
	// destroyed.
	EXPECT_TRUE(queue.waitIdle());

	for ( auto & semaphore : semaphores )
	{
		EXPECT_TRUE(semaphore->destroyFromHardware());
	}
}

TEST_F(QueueTest, LostDeviceReachesEveryPointAndAcceptsNoWork)
{
	auto & queue = this->queue();
	const auto value = this->submitTracked(this->recordFill(1));
	ASSERT_TRUE(queue.waitUntilReached(value, OneSecond));

	m_device->markDeviceLost();

	// On a lost device even a value that was never submitted counts as reached, so that code
	// polling a point does not wait forever. The answer therefore does not prove that the work
	// ran; waitUntilReached() still reports the failure.
	EXPECT_TRUE(queue.isReached(5));
	EXPECT_FALSE(queue.waitUntilReached(5, 0));
	EXPECT_FALSE(queue.submit(this->recordFill(2)));
	EXPECT_FALSE(queue.waitIdle());

	std::atomic< SwapChainStatus > status{SwapChainStatus::Ready};
	VkPresentInfoKHR presentInfo{};
	presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
	EXPECT_FALSE(queue.present(presentInfo, status));
	// The caller learns of the failed presentation through the status as well, which goes from
	// Ready to Failed.
	EXPECT_EQ(status.load(), SwapChainStatus::Failed);
}

TEST_F(QueueTest, PendingSubmissionsKeepOnePointPerQueueAndTakeTheUnreached)
{
	Sync::Event event{m_device};
	ASSERT_TRUE(event.createOnHardware());

	auto & queue = this->queue();
	const auto done = this->submitTracked(this->recordFill(1));
	ASSERT_TRUE(queue.waitUntilReached(done, OneSecond));
	const auto held = this->submitTracked(this->recordWaitForHostEvent(event.handle()));

	PendingSubmissions pending;
	pending.record(queue, 0);
	EXPECT_TRUE(pending.points().empty());

	pending.record(queue, done);
	pending.record(queue, held);
	// Recording an older value after a newer one must not lower the point. With done = 1 and held
	// = 2, the single entry kept for the queue stays at 2.
	pending.record(queue, done);
	ASSERT_EQ(pending.points().size(), 1U);
	EXPECT_EQ(pending.points()[0].value, held);

	/* Moving takes the points and empties the source. */
	PendingSubmissions moved;
	moved = std::move(pending);
	EXPECT_TRUE(pending.points().empty());

	// Takes the points out of the list and returns those not yet reached, so the list is empty
	// afterwards.
	const auto unreached = moved.takeUnreached();
	ASSERT_EQ(unreached.size(), 1U);
	EXPECT_EQ(unreached[0].value, held);
	EXPECT_TRUE(moved.points().empty());
	EXPECT_FALSE(PendingSubmissions::areReached(unreached));
	EXPECT_TRUE(PendingSubmissions::areReached({}));
	// With nothing to wait for, the wait succeeds at once, even with a timeout of zero.
	EXPECT_TRUE(PendingSubmissions::waitUntilReached({}, 0));

	ASSERT_TRUE(event.set());
	EXPECT_TRUE(PendingSubmissions::waitUntilReached(unreached, OneSecond));
	EXPECT_TRUE(PendingSubmissions::areReached(unreached));
	EXPECT_TRUE(event.destroyFromHardware());
}

TEST_F(QueueTest, ConcurrentTrackedSubmissionsGetDistinctSuccessiveValues)
{
	constexpr int Threads{4};
	constexpr int PerThread{10};

	std::vector< VkCommandBuffer > commandBuffers;

	// Recorded up front on one thread, so only the submissions run concurrently.
	for ( int index = 0; index < Threads * PerThread; ++index )
	{
		commandBuffers.push_back(this->recordFill(static_cast< uint32_t >(index)));
	}

	auto & queue = this->queue();
	std::mutex valuesLock;
	std::vector< uint64_t > values;
	std::vector< std::thread > threads;

	for ( int thread = 0; thread < Threads; ++thread )
	{
		// The thread number is captured by value because the loop variable changes while the
		// threads run; the rest is shared by reference.
		threads.emplace_back([&, thread] {
			for ( int index = 0; index < PerThread; ++index )
			{
				uint64_t value = 0;
				SynchInfo synchInfo;
				synchInfo.trackedValue = &value;
				// Each thread has its own slice of ten command buffers: thread 2 uses 20 to 29.
				// The call is made outside valuesLock, so the submissions really compete and the
				// queue itself has to order them.
				EXPECT_TRUE(queue.submit(commandBuffers[static_cast< size_t >(thread * PerThread + index)], synchInfo));

				const std::lock_guard< std::mutex > guard{valuesLock};
				values.push_back(value);
			}
		});
	}

	for ( auto & thread : threads )
	{
		// Joining first makes it possible to read the values below without the lock.
		thread.join();
	}

	std::sort(values.begin(), values.end());

	for ( size_t index = 0; index < values.size(); ++index )
	{
		// Once sorted, the 40 values have to be exactly 1 to 40. A duplicate or a gap would shift
		// an entry away from index + 1.
		EXPECT_EQ(values[index], index + 1);
	}

	EXPECT_TRUE(queue.waitUntilReached(values.back(), OneSecond));
}
