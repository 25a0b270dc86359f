/*
 * Delivers notifications to subscribed observers and cuts the links that end. Each link is stored
 * twice, in m_observers here and in the observer's m_observables, and removal updates both sides
 * under their mutexes. notify() works in three steps: copy the subscribers under the lock, call
 * them unlocked, then detach those that returned false.
 */
#include "ObservableTrait.hpp"

#include <memory>
#include <utility>

#include "Contract.hpp"
#include "ObserverTrait.hpp"

namespace Ovl::Base
{
	ObservableTrait::~ObservableTrait ()
	{
		std::set< ObserverTrait * > observers;

		{
			const MutexLock lock{m_mutex};

			// Emptying the member first lets the loop below take each observer's mutex while this
			// one is free.
			observers.swap(m_observers);
		}

		for ( auto * observer : observers )
		{
			const MutexLock lock{observer->m_mutex};

			observer->m_observables.erase(this);
		}
	}

	bool
	ObservableTrait::isSameObjectAs (const ObserverTrait * observer) const noexcept
	{
		/* Both traits are polymorphic: compare the most derived objects, not the base sub-objects. */
		return dynamic_cast< const void * >(this) == dynamic_cast< const void * >(observer);
	}

	void
	ObservableTrait::notify (int32_t code, const Any & payload)
	{
		std::vector< std::pair< ObserverTrait *, std::shared_ptr< std::atomic_bool > > > snapshot;

		{
			const MutexLock lock{m_mutex};

			snapshot.reserve(m_observers.size());

			for ( auto * observer : m_observers )
			{
				// The shared flag outlives the observer, so later steps can test it before using a
				// pointer that may dangle.
				snapshot.emplace_back(observer, observer->m_alive);
			}
		}

		std::vector< std::pair< ObserverTrait *, std::shared_ptr< std::atomic_bool > > > detached;

		for ( auto & [observer, alive] : snapshot )
		{
			/* An earlier observer of this pass may have destroyed this one. */
			if ( !alive->load(std::memory_order_acquire) )
			{
				continue;
			}

			if ( !observer->onNotification(this, code, payload) )
			{
				detached.emplace_back(observer, std::move(alive));
			}
		}

		for ( const auto & [observer, alive] : detached )
		{
			// A later observer of the pass may have destroyed this one after it answered false.
			if ( !alive->load(std::memory_order_acquire) )
			{
				continue;
			}

			if ( this->isSameObjectAs(observer) )
			{
				abortOnContractViolation("ObservableTrait", "An object cannot observe itself.");
			}

			/* Observable before observer, like every path that holds both without std::lock. */
			const MutexLock lock{m_mutex};
			const MutexLock observerLock{observer->m_mutex};

			// Zero means the link was already cut, for instance by forget() during the pass, which
			// updates both sets.
			if ( m_observers.erase(observer) > 0 )
			{
				observer->m_observables.erase(this);
			}
		}
	}

	size_t
	ObservableTrait::observerCount () const
	{
		const MutexLock lock{m_mutex};

		return m_observers.size();
	}

	bool
	ObservableTrait::isObservedBy (const ObserverTrait * observer) const
	{
		const MutexLock lock{m_mutex};

		return m_observers.contains(const_cast< ObserverTrait * >(observer));
	}
}
