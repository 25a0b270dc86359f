#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "Any.hpp"
#include "ObservableTrait.hpp"
#include "Thread.hpp"

namespace Ovl::Base
{
	/**
	 * @brief The mix-in of an object that receives the notifications of the observables it
	 * subscribed to.
	 * @note onNotification runs on the notifying thread: an observer of an object notified
	 * from several threads protects its own state. An observer must not be destroyed while
	 * another thread runs a notification pass that includes it.
	 */
	class ObserverTrait
	{
		public:

			ObserverTrait (const ObserverTrait & copy) = delete;
			ObserverTrait (ObserverTrait && other) = delete;
			ObserverTrait & operator= (const ObserverTrait & copy) = delete;
			ObserverTrait & operator= (ObserverTrait && other) = delete;

			/** @brief Removes this observer from every observable it observes. */
			virtual ~ObserverTrait ();

			/**
			 * @brief Receives a notification: the sender, a code defined by the sender's class and
			 * the payload (valid during the call only).
			 * @return true to stay subscribed, false to be detached after the pass.
			 */
			virtual bool onNotification (const ObservableTrait * observable, int32_t notificationCode, const Any & data) = 0;

			/**
			 * @brief Subscribes to an observable; nothing happens if already subscribed (or if null).
			 * @note Observing itself (the same object) is a contract violation: the process ends. Any thread.
			 */
			void observe (ObservableTrait * observable);

			/**
			 * @brief Unsubscribes from an observable; nothing happens if not subscribed (or if null).
			 * @note The same contract as observe(). Any thread.
			 */
			void forget (ObservableTrait * observable);

			/** @brief Returns whether this observer is subscribed to an observable. Any thread. */
			[[nodiscard]]
			bool isObserving (const ObservableTrait * observable) const;

			/** @brief Returns the number of observables this observer is subscribed to. Any thread. */
			[[nodiscard]]
			size_t observableCount () const;

		protected:

			ObserverTrait () = default;

		private:

			friend class ObservableTrait;

			/** @brief Returns false for null; ends the process when the observable is this very object. */
			[[nodiscard]]
			bool isOtherObject (const ObservableTrait * observable) const noexcept;

			mutable Mutex m_mutex;
			std::set< ObservableTrait * > m_observables;
			/* Cleared first thing at destruction; a notification pass holds a reference and skips
			 * an observer destroyed (on its thread) after the pass took its snapshot. */
			std::shared_ptr< std::atomic_bool > m_alive{std::make_shared< std::atomic_bool >(true)};
	};
}
