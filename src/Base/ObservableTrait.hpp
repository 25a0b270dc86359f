#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "Any.hpp"
#include "Thread.hpp"

namespace Ovl::Base
{
	class ObserverTrait;

	/**
	 * @brief The mix-in of an object that announces events to the observers that registered
	 * interest (ObserverTrait::observe).
	 * @note A notification is a synchronous call of every observer on the notifying thread;
	 * its payload lives for the duration of notify(). Any thread may notify. Whichever side
	 * is destroyed first unregisters itself from the other. An observable must not be
	 * destroyed while it is notifying.
	 */
	class ObservableTrait
	{
		public:

			ObservableTrait (const ObservableTrait & copy) = delete;
			ObservableTrait (ObservableTrait && other) = delete;
			ObservableTrait & operator= (const ObservableTrait & copy) = delete;
			ObservableTrait & operator= (ObservableTrait && other) = delete;

			/** @brief Removes this observable from every observer's set. */
			virtual ~ObservableTrait ();

			/** @brief Returns the class identifier: getClassUID() of the class identifier string. */
			[[nodiscard]]
			virtual uint64_t classUID () const noexcept = 0;

			/** @brief Returns whether this object is of the class with the given identifier. */
			[[nodiscard]]
			virtual bool is (uint64_t classUID) const noexcept = 0;

			/**
			 * @brief Calls onNotification(this, code, payload) of every subscribed observer, in
			 * address order, on the calling thread; detaches those that answer false.
			 * @note No lock is held while observers run: they may observe, forget or notify
			 * (this observable included). An observer subscribed during the pass is first called
			 * in the next pass; one that unsubscribes during the pass is still called in it; one
			 * destroyed during the pass (on this thread) is not called any more.
			 */
			void notify (int32_t code, const Any & payload = Any{});

			/** @brief Returns the number of subscribed observers. Any thread. */
			[[nodiscard]]
			size_t observerCount () const;

			/** @brief Returns whether an observer is subscribed. Any thread. */
			[[nodiscard]]
			bool isObservedBy (const ObserverTrait * observer) const;

			/** @brief The standard 64-bit FNV-1a hash of a class identifier string (no terminating byte). */
			[[nodiscard]]
			static constexpr uint64_t
			getClassUID (std::string_view classIdentifier) noexcept
			{
				uint64_t hash = 0xcbf29ce484222325ULL;

				for ( const char byte : classIdentifier )
				{
					hash ^= static_cast< uint8_t >(byte);
					hash *= 0x100000001b3ULL;
				}

				return hash;
			}

		protected:

			ObservableTrait () noexcept = default;

		private:

			friend class ObserverTrait;

			/** @brief Returns whether an observer is this very object (a class deriving from both traits). */
			[[nodiscard]]
			bool isSameObjectAs (const ObserverTrait * observer) const noexcept;

			mutable Mutex m_mutex;
			std::set< ObserverTrait * > m_observers;
	};
}
