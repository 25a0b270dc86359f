/*
 * Keeps the observer's side of each subscription: observe() and forget() change both objects' sets
 * together, and the destructor withdraws from the observables still listed. Null and self checks
 * run before any lock is taken.
 */
#include "ObserverTrait.hpp"

#include <mutex>

#include "Contract.hpp"

namespace Ovl::Base
{
	ObserverTrait::~ObserverTrait ()
	{
		// Pairs with the acquire loads in ObservableTrait::notify().
		m_alive->store(false, std::memory_order_release);

		std::set< ObservableTrait * > observables;

		{
			const MutexLock lock{m_mutex};

			// Swapping the set out avoids holding this mutex while locking an observable's, the
			// reverse of the order notify() uses to detach.
			observables.swap(m_observables);
		}

		for ( auto * observable : observables )
		{
			const MutexLock lock{observable->m_mutex};

			observable->m_observers.erase(this);
		}
	}

	bool
	ObserverTrait::isOtherObject (const ObservableTrait * observable) const noexcept
	{
		if ( observable == nullptr )
		{
			return false;
		}

		if ( observable->isSameObjectAs(this) )
		{
			abortOnContractViolation("ObserverTrait", "An object cannot observe itself.");
		}

		return true;
	}

	void
	ObserverTrait::observe (ObservableTrait * observable)
	{
		if ( !this->isOtherObject(observable) )
		{
			return;
		}

		// Takes both mutexes without deadlock, whichever order another thread uses.
		const std::scoped_lock lock{m_mutex, observable->m_mutex};

		// A repeated subscription yields false here and leaves both sets as they are.
		if ( m_observables.insert(observable).second )
		{
			observable->m_observers.insert(this);
		}
	}

	void
	ObserverTrait::forget (ObservableTrait * observable)
	{
		if ( !this->isOtherObject(observable) )
		{
			return;
		}

		const std::scoped_lock lock{m_mutex, observable->m_mutex};

		if ( m_observables.erase(observable) > 0 )
		{
			observable->m_observers.erase(this);
		}
	}

	bool
	ObserverTrait::isObserving (const ObservableTrait * observable) const
	{
		const MutexLock lock{m_mutex};

		return m_observables.contains(const_cast< ObservableTrait * >(observable));
	}

	size_t
	ObserverTrait::observableCount () const
	{
		const MutexLock lock{m_mutex};

		return m_observables.size();
	}
}
