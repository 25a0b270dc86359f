#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Support/ObserverDoubles.hpp"

using Ovl::Tests::ObservingObservable;
using Ovl::Tests::RecordingObserver;
using Ovl::Tests::TestObservable;

TEST(ObserverTraitTest, ObserveIsIdempotentAndOneForgetEndsTheSubscription)
{
	TestObservable observable;
	RecordingObserver observer;

	observer.observe(&observable);
	observer.observe(&observable);
	EXPECT_TRUE(observer.isObserving(&observable));
	EXPECT_TRUE(observable.isObservedBy(&observer));
	EXPECT_EQ(observable.observerCount(), 1U);

	observer.forget(&observable);
	EXPECT_FALSE(observer.isObserving(&observable));
	EXPECT_FALSE(observable.isObservedBy(&observer));

	observable.notify(1);
	EXPECT_EQ(observer.calls, 0);

	/* Forgetting again, or a null observable, changes nothing. */
	observer.forget(&observable);
	observer.observe(nullptr);
	observer.forget(nullptr);
	EXPECT_EQ(observer.observableCount(), 0U);
}

TEST(ObserverTraitTest, DestroyingTheObserverFirstLeavesEveryObservableWithoutIt)
{
	TestObservable first;
	TestObservable second;
	RecordingObserver staying;

	{
		RecordingObserver leaving;
		leaving.observe(&first);
		leaving.observe(&second);
		staying.observe(&first);
		ASSERT_EQ(first.observerCount(), 2U);
	}

	EXPECT_EQ(first.observerCount(), 1U);
	EXPECT_EQ(second.observerCount(), 0U);
	first.notify(3);
	second.notify(3);
	EXPECT_EQ(staying.calls, 1);
}

TEST(ObserverTraitTest, DestroyingTheObservableFirstLeavesEveryObserverWithoutIt)
{
	RecordingObserver first;
	RecordingObserver second;
	TestObservable staying;

	{
		TestObservable leaving;
		first.observe(&leaving);
		second.observe(&leaving);
		first.observe(&staying);
		ASSERT_EQ(first.observableCount(), 2U);
	}

	EXPECT_EQ(first.observableCount(), 1U);
	EXPECT_EQ(second.observableCount(), 0U);
	EXPECT_TRUE(first.isObserving(&staying));
}

TEST(ObserverTraitTest, ObservingItselfEndsTheProcess)
{
	EXPECT_DEATH(
		{
			ObservingObservable object;
			object.observe(&object);
		},
		"An object cannot observe itself");

	EXPECT_DEATH(
		{
			ObservingObservable object;
			object.forget(&object);
		},
		"An object cannot observe itself");
}

TEST(ObserverTraitTest, AnObjectOfBothSidesMayObserveOthers)
{
	ObservingObservable left;
	ObservingObservable right;

	left.observe(&right);
	right.observe(&left);
	right.notify(7);
	left.notify(8);

	EXPECT_EQ(left.calls, 1);
	EXPECT_EQ(left.lastCode, 7);
	EXPECT_EQ(right.calls, 1);
	EXPECT_EQ(right.lastCode, 8);
}

TEST(ObserverTraitTest, ConcurrentSubscriptionsKeepBothSidesConsistent)
{
	constexpr int Threads = 4;
	constexpr int Rounds = 300;

	std::vector< std::unique_ptr< TestObservable > > observables;
	std::vector< std::unique_ptr< RecordingObserver > > observers;

	for ( int index = 0; index < Threads; ++index )
	{
		observables.push_back(std::make_unique< TestObservable >());
		observers.push_back(std::make_unique< RecordingObserver >());
	}

	std::vector< std::thread > threads;

	for ( int thread = 0; thread < Threads; ++thread )
	{
		threads.emplace_back([&, thread] () {
			auto & observer = *observers[static_cast< size_t >(thread)];

			for ( int round = 0; round < Rounds; ++round )
			{
				/* Every thread takes the observable-observer pairs in another order. */
				auto & observable = *observables[static_cast< size_t >((round + thread) % Threads)];
				observer.observe(&observable);
				observables[static_cast< size_t >(thread)]->notify(round);
				if ( round % 3 == 0 )
				{
					observer.forget(&observable);
				}
			}
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	for ( const auto & observer : observers )
	{
		for ( const auto & observable : observables )
		{
			EXPECT_EQ(observer->isObserving(observable.get()), observable->isObservedBy(observer.get()));
		}
	}
}
