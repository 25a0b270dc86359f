#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/CapturedLog.hpp"
#include "Support/ObserverDoubles.hpp"

using Ovl::Base::Any;
using Ovl::Base::ObservableTrait;
using Ovl::Tests::RecordingObserver;
using Ovl::Tests::TestObservable;

namespace
{
	/* Members of one object have increasing addresses: the first observer is called first. */
	struct DetacherBeforeTarget
	{
		explicit DetacherBeforeTarget (TestObservable & subject)
			: observable{subject},
			detacher{[this] (RecordingObserver &, const ObservableTrait *, int32_t, const Any &) {
				target.forget(&this->observable);

				return true;
			}}
		{
		}

		TestObservable & observable;
		RecordingObserver detacher;
		RecordingObserver target;
	};

	struct DestroyerBeforeTarget
	{
		explicit DestroyerBeforeTarget (int & targetCalls)
			: destroyer{[this] (RecordingObserver &, const ObservableTrait *, int32_t, const Any &) {
				target.reset();

				return true;
			}},
			target{std::in_place, [&targetCalls] (RecordingObserver &, const ObservableTrait *, int32_t, const Any &) {
				++targetCalls;

				return true;
			}}
		{
		}

		RecordingObserver destroyer;
		std::optional< RecordingObserver > target;
	};

	/* Destroys itself from its own notification and answers false. */
	class SelfDestroying final : public Ovl::Base::ObserverTrait
	{
		public:

			explicit SelfDestroying (int & destroyed) : m_destroyed{destroyed} { }

			~SelfDestroying () override { ++m_destroyed; }

			bool
			onNotification (const ObservableTrait *, int32_t, const Any &) override
			{
				delete this;

				return false;
			}

		private:

			int & m_destroyed;
	};
}

TEST(ObservableTraitTest, ClassIdentifiersAreFnv1aHashes)
{
	EXPECT_EQ(ObservableTrait::getClassUID("ConsoleControllerService"), 0x76EF6DD1CCCCF779ULL);
	EXPECT_EQ(ObservableTrait::getClassUID("NetManagerService"), 0x3981C1B93D2D994AULL);
	EXPECT_EQ(ObservableTrait::getClassUID(""), 0xcbf29ce484222325ULL);
	EXPECT_EQ(ObservableTrait::getClassUID("a"), 0xaf63dc4c8601ec8cULL);
	/* Bytes above 0x7F are taken unsigned. */
	EXPECT_EQ(ObservableTrait::getClassUID("\xFF"), (0xcbf29ce484222325ULL ^ 0xFFULL) * 0x100000001b3ULL);

	const TestObservable controller{"ConsoleControllerService"};
	EXPECT_EQ(controller.classUID(), 0x76EF6DD1CCCCF779ULL);
	EXPECT_TRUE(controller.is(0x76EF6DD1CCCCF779ULL));
	EXPECT_FALSE(controller.is(ObservableTrait::getClassUID("NetManagerService")));
	EXPECT_FALSE(controller.is(0));
}

TEST(ObservableTraitTest, NotifyPassesSenderCodeAndPayloadToEveryObserver)
{
	TestObservable observable;
	std::string received;
	RecordingObserver reading{[&received] (RecordingObserver &, const ObservableTrait *, int32_t, const Any & data) {
		if ( const auto * text = Ovl::Base::anyValue< std::string >(data, "Test") )
		{
			received = *text;
		}

		return true;
	}};
	RecordingObserver counting;

	reading.observe(&observable);
	counting.observe(&observable);

	observable.notify(42, Any{std::string{"resource loaded"}});

	EXPECT_EQ(received, "resource loaded");
	EXPECT_EQ(reading.lastCode, 42);
	EXPECT_EQ(counting.lastCode, 42);
	EXPECT_EQ(counting.lastSender.load(), &observable);

	/* An empty payload is ignored by the typed access, with its one message. */
	const Ovl::Tests::CapturedLog log;
	observable.notify(5);
	EXPECT_EQ(counting.calls, 2);
	EXPECT_EQ(received, "resource loaded");
	EXPECT_EQ(log.size(), 1U);
}

TEST(ObservableTraitTest, ObserverAnsweringFalseIsDetachedFromBothSides)
{
	TestObservable observable;
	RecordingObserver once{[] (RecordingObserver &, const ObservableTrait *, int32_t, const Any &) { return false; }};
	RecordingObserver always;

	once.observe(&observable);
	always.observe(&observable);

	observable.notify(1);
	EXPECT_EQ(once.calls, 1);
	EXPECT_FALSE(once.isObserving(&observable));
	EXPECT_FALSE(observable.isObservedBy(&once));

	observable.notify(2);
	EXPECT_EQ(once.calls, 1);
	EXPECT_EQ(always.calls, 2);
}

TEST(ObservableTraitTest, ObserverThatForgetsTheSenderAndAnswersFalseIsSimplyGone)
{
	TestObservable observable;
	RecordingObserver leaving{[] (RecordingObserver & self, const ObservableTrait * sender, int32_t, const Any &) {
		self.forget(const_cast< ObservableTrait * >(sender));

		return false;
	}};

	leaving.observe(&observable);
	observable.notify(1);
	observable.notify(2);

	EXPECT_EQ(leaving.calls, 1);
	EXPECT_EQ(observable.observerCount(), 0U);
	EXPECT_EQ(leaving.observableCount(), 0U);
}

TEST(ObservableTraitTest, ObserverDetachedByAnotherDuringAPassIsStillCalledInIt)
{
	TestObservable observable;
	DetacherBeforeTarget pair{observable};

	pair.detacher.observe(&observable);
	pair.target.observe(&observable);

	observable.notify(1);
	EXPECT_EQ(pair.target.calls, 1);
	EXPECT_FALSE(pair.target.isObserving(&observable));
	EXPECT_FALSE(observable.isObservedBy(&pair.target));

	observable.notify(2);
	EXPECT_EQ(pair.target.calls, 1);
	EXPECT_EQ(pair.detacher.calls, 2);
}

TEST(ObservableTraitTest, ObserverSubscribedDuringAPassIsCalledFromTheNextOne)
{
	TestObservable observable;
	RecordingObserver newcomer;
	RecordingObserver recruiter{[&] (RecordingObserver &, const ObservableTrait *, int32_t, const Any &) {
		newcomer.observe(&observable);

		return true;
	}};

	recruiter.observe(&observable);

	observable.notify(1);
	EXPECT_EQ(newcomer.calls, 0);
	EXPECT_TRUE(newcomer.isObserving(&observable));

	observable.notify(2);
	EXPECT_EQ(newcomer.calls, 1);
	EXPECT_EQ(newcomer.lastCode, 2);
}

TEST(ObservableTraitTest, ObserverDestroyedDuringAPassIsNotCalledAnyMore)
{
	TestObservable observable;
	int targetCalls = 0;
	DestroyerBeforeTarget pair{targetCalls};

	pair.destroyer.observe(&observable);
	pair.target->observe(&observable);

	observable.notify(1);
	EXPECT_FALSE(pair.target.has_value());
	EXPECT_EQ(targetCalls, 0);
	EXPECT_EQ(observable.observerCount(), 1U);

	int destroyed = 0;
	auto * selfDestroying = new SelfDestroying{destroyed};
	selfDestroying->observe(&observable);

	observable.notify(2);
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(observable.observerCount(), 1U);
	EXPECT_EQ(pair.destroyer.calls, 2);
}

TEST(ObservableTraitTest, ObserverMayNotifyTheSenderAgainFromItsNotification)
{
	TestObservable observable;
	RecordingObserver echo{[] (RecordingObserver &, const ObservableTrait * sender, int32_t code, const Any &) {
		if ( code < 3 )
		{
			const_cast< ObservableTrait * >(sender)->notify(code + 1);
		}

		return true;
	}};

	echo.observe(&observable);
	observable.notify(0);

	EXPECT_EQ(echo.calls, 4);
}

TEST(ObservableTraitTest, ConcurrentNotificationsReachEveryObserver)
{
	constexpr int Threads = 4;
	constexpr int Rounds = 500;

	TestObservable observable;
	RecordingObserver steady;
	/* Comes and goes while the others notify; destroyed only after every pass has ended. */
	RecordingObserver transient;
	steady.observe(&observable);

	std::vector< std::thread > threads;

	for ( int thread = 0; thread < Threads; ++thread )
	{
		threads.emplace_back([&observable, &transient, thread] () {
			for ( int round = 0; round < Rounds; ++round )
			{
				if ( thread == 0 )
				{
					transient.observe(&observable);
					observable.notify(round);
					transient.forget(&observable);
				}
				else
				{
					observable.notify(round);
				}
			}
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	EXPECT_EQ(steady.calls, Threads * Rounds);
	EXPECT_EQ(observable.observerCount(), 1U);
}
