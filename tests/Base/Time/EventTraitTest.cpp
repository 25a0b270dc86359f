/*
 * These tests run real timer threads through the trait and watch them from the test thread. A
 * callback writes to atomics, the test polls those with a bounded wait, then checks how many
 * timers the trait still holds. The registration returned by createTimer ties a timer to a scope,
 * and resetting it removes the timer. A callback that returns true ends its timer, while false
 * lets a repeating one go on. A timer destroyed from its own callback is first set aside as
 * retired and freed later from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "Base/Time/EventTrait.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/Eventually.hpp"

using namespace Ovl::Base;
using namespace std::chrono_literals;

namespace
{
	using Trait = Time::EventTrait<>;

	/* A repeating callback that counts its firings. */
	Trait::Callback
	counting (std::atomic< int > & firings)
	{
		// The counter is captured by reference, so it has to outlive the timer that holds this
		// callback.
		return [&firings] (uint32_t) {
			++firings;

			return false;
		};
	}
}

TEST(EventTraitTest, IdentifiersStartAtOne)
{
	Trait trait;
	// Zero can mean "not fired yet" because identifiers start at 1.
	std::atomic< uint32_t > first{0};
	std::atomic< uint32_t > second{0};

	const auto a = trait.createTimer([&first] (uint32_t identifier) {
		first = identifier;

		return true;
	}, 1, true, true);
	const auto b = trait.createTimer([&second] (uint32_t identifier) {
		second = identifier;

		return true;
	}, 1, true, true);

	// These checks hold even if the 1 ms one-shot timers have already fired: a finished timer
	// stays registered.
	ASSERT_TRUE(a.isArmed());
	ASSERT_TRUE(b.isArmed());
	EXPECT_TRUE(Ovl::Tests::eventually([&] () { return first != 0 && second != 0; }));
	EXPECT_EQ(first.load(), 1U);
	EXPECT_EQ(second.load(), 2U);
}

TEST(EventTraitTest, ResettingTheRegistrationStopsTheTimerForGood)
{
	Trait trait;
	std::atomic< int > firings{0};

	auto registration = trait.createTimer(counting(firings), 1, false, true);

	// Two firings prove that the timer really repeats, so the silence after the reset is not just
	// a one-shot timer ending.
	ASSERT_TRUE(Ovl::Tests::eventually([&] () { return firings >= 2; }));
	EXPECT_EQ(trait.timerCount(), 1U);

	registration.reset();

	/* The timer thread has been joined: nothing can fire any more. */
	const int atReset = firings.load();
	EXPECT_EQ(trait.timerCount(), 0U);
	std::this_thread::sleep_for(10ms);
	EXPECT_EQ(firings.load(), atReset);
}

TEST(EventTraitTest, TimerCreatedWithoutStartNeverFires)
{
	Trait trait;
	std::atomic< int > firings{0};

	// The last argument is false: the timer is registered and counted, but its thread is not
	// started.
	const auto registration = trait.createTimer(counting(firings), 1, false, false);

	EXPECT_TRUE(registration.isArmed());
	EXPECT_EQ(trait.timerCount(), 1U);
	std::this_thread::sleep_for(10ms);
	EXPECT_EQ(firings.load(), 0);
}

TEST(EventTraitTest, TimerWhoseThreadCannotStartIsDiscarded)
{
	const Ovl::Tests::CapturedLog log;
	Trait trait;
	std::atomic< int > firings{0};

	// The hook makes the next thread start fail, so it must be set before createTimer, which
	// starts the timer at once here.
	Thread::failNextStartsForTesting(1);

	const auto registration = trait.createTimer(counting(firings), 1, false, true);

	EXPECT_FALSE(registration.isArmed());
	EXPECT_EQ(trait.timerCount(), 0U);
	EXPECT_EQ(log.count(Severity::Error, "Thread", "Thread::start(), the system refused to start a thread (forced by the test seam) !"), 1U);
}

TEST(EventTraitTest, PauseAndResumeApplyToEveryTimer)
{
	Trait trait;
	std::atomic< int > firings[2]{};

	// The registrations are declared after the counters and so are destroyed before them. Keep
	// that order, since the callbacks write to the counters by reference.
	const auto a = trait.createTimer(counting(firings[0]), 2, false, true);
	const auto b = trait.createTimer(counting(firings[1]), 2, false, true);

	ASSERT_TRUE(Ovl::Tests::eventually([&] () { return firings[0] >= 1 && firings[1] >= 1; }));

	trait.pauseTimers();

	/* A firing already under way when pausing may still complete. */
	const int pausedAt[2] = {firings[0].load(), firings[1].load()};
	// Twenty milliseconds are ten periods of 2 ms, so a timer that ignored the pause would go well
	// past the single extra firing allowed below.
	std::this_thread::sleep_for(20ms);

	for ( int index = 0; index < 2; ++index )
	{
		EXPECT_LE(firings[index].load(), pausedAt[index] + 1);
	}

	const int resumedAt[2] = {firings[0].load(), firings[1].load()};
	trait.resumeTimers();

	EXPECT_TRUE(Ovl::Tests::eventually([&] () { return firings[0] > resumedAt[0] && firings[1] > resumedAt[1]; }));
}

// A timer thread cannot join itself, so destroying the timer from its callback only retires it.
// Each pass lets a different later step free it.
TEST(EventTraitTest, TimerDestroyedFromItsCallbackIsFreedByAnotherThread)
{
	enum class FreedBy
	{
		Creation,
		Destruction,
		TraitDestructor
	};

	for ( const auto freedBy : {FreedBy::Creation, FreedBy::Destruction, FreedBy::TraitDestructor} )
	{
		auto trait = std::make_unique< Trait >();
		std::atomic< bool > returned{false};
		Trait * raw = trait.get();

		auto registration = trait->createTimer([raw, &returned] (uint32_t identifier) {
			raw->destroyTimer(identifier);
			returned = true;

			return false;
		}, 1, false, true);

		// The flag is set after destroyTimer returns, so the counts read next already include the
		// removal.
		ASSERT_TRUE(Ovl::Tests::eventually([&] () { return returned.load(); }));
		EXPECT_EQ(trait->timerCount(), 0U);
		EXPECT_EQ(trait->retiredTimerCount(), 1U);

		switch ( freedBy )
		{
			case FreedBy::Creation :
			{
				// Creating a timer frees the retired ones first, even when the new timer is not
				// started.
				const auto other = trait->createTimer([] (uint32_t) { return true; }, 1000, false, false);

				EXPECT_EQ(trait->retiredTimerCount(), 0U);
			}
				break;

			case FreedBy::Destruction :
				// No timer has this identifier, yet the call still frees what was retired.
				trait->destroyTimer(999);
				EXPECT_EQ(trait->retiredTimerCount(), 0U);
				break;

			// Nothing is freed here, so the trait is destroyed below with one timer still retired.
			case FreedBy::TraitDestructor :
				break;
		}

		/* Unregistering a timer that is already gone does nothing. */
		registration.reset();
		trait.reset();
	}
}

using EventTraitDeathTest = ::testing::Test;

TEST_F(EventTraitDeathTest, DestroyingTheTraitFromATimerCallbackAborts)
{
	// The statement runs in a child process, which the failed self-join must end with this text on
	// its error output. The registration is leaked on purpose so that no destructor stops the
	// timer first, and the long sleep keeps the child alive until the callback runs.
	EXPECT_DEATH({
		auto * trait = new Trait;
		auto * registration = new ScopedRegistration{trait->createTimer([trait] (uint32_t) {
			delete trait;

			return true;
		}, 1, true, true)};

		(void)registration;
		std::this_thread::sleep_for(30s);
	}, "a thread joins itself");
}
