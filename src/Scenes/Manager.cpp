#include "Manager.hpp"

#include "Base/Contract.hpp"

namespace Ovl::Scenes
{
	void
	Manager::announceExclusiveAccess () const noexcept
	{
		m_exclusiveAccesses.fetch_add(1, std::memory_order_acq_rel);
	}

	void
	Manager::withdrawExclusiveAccess () const noexcept
	{
		if ( m_exclusiveAccesses.fetch_sub(1, std::memory_order_acq_rel) == 1 )
		{
			/* The lock orders the last withdrawal with a waiter that has just read a non-zero count. */
			{
				const std::lock_guard< std::mutex > lock{m_exclusiveAccessLock};
			}

			m_exclusiveAccessCondition.notify_all();
		}
	}

	void
	Manager::waitForAnnouncedExclusiveAccesses () const
	{
		if ( m_exclusiveAccesses.load(std::memory_order_acquire) == 0 )
		{
			return;
		}

		std::unique_lock< std::mutex > lock{m_exclusiveAccessLock};

		m_exclusiveAccessCondition.wait(lock, [this] {
			return m_exclusiveAccesses.load(std::memory_order_acquire) == 0;
		});
	}

	void
	Manager::refuseExclusiveAccessInsideLogicCycle () const noexcept
	{
		if ( this->isInsideLogicCycle() )
		{
			Base::abortOnContractViolation(ClassId, "Exclusive access asked from the logics thread (inside onCoreProcessLogics() or a scene's logic step), contract violation: it would wait for the cycle that asks it ! Use shared accesses there. Aborting.");
		}
	}

	ExclusiveAccess::ExclusiveAccess (const Manager & manager)
		: m_manager{manager}
	{
		manager.refuseExclusiveAccessInsideLogicCycle();

		m_logicLock = std::unique_lock< std::mutex >{manager.logicMutex()};

		manager.announceExclusiveAccess();

		m_sceneLock = std::unique_lock< std::shared_mutex >{manager.sceneMutex()};
	}

	ExclusiveAccess::~ExclusiveAccess ()
	{
		m_sceneLock.unlock();
		m_logicLock.unlock();
		m_manager.withdrawExclusiveAccess();
	}
}
