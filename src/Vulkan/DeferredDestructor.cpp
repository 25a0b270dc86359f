#include "DeferredDestructor.hpp"

namespace Ovl::Vulkan
{
	DeferredDestructor::~DeferredDestructor ()
	{
		this->flush();
	}

	bool
	DeferredDestructor::enqueue (Entry & entry)
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		if ( m_immediate )
		{
			return false;
		}

		entry.retiredAtFrame = m_frameCounter;
		m_queue.emplace_back(std::move(entry));

		return true;
	}

	void
	DeferredDestructor::retireObject (std::shared_ptr< void > object)
	{
		if ( object == nullptr )
		{
			return;
		}

		Entry entry{0, std::move(object), {}, {}};

		/* In immediate mode the entry (hence the reference) dies here, outside the lock. */
		this->enqueue(entry);
	}

	void
	DeferredDestructor::retireAction (std::function< void () > action)
	{
		if ( !action )
		{
			return;
		}

		Entry entry{0, {}, std::move(action), {}};

		if ( !this->enqueue(entry) )
		{
			entry.action();
		}
	}

	void
	DeferredDestructor::retireActionWhen (std::function< bool () > condition, std::function< void () > action)
	{
		if ( !action )
		{
			return;
		}

		Entry entry{0, {}, std::move(action), std::move(condition)};

		if ( !this->enqueue(entry) )
		{
			entry.action();
		}
	}

	void
	DeferredDestructor::release (std::deque< Entry > & entries) noexcept
	{
		/* Every action runs before any object goes. */
		for ( auto & entry : entries )
		{
			if ( entry.action )
			{
				entry.action();
			}
		}

		entries.clear();
	}

	void
	DeferredDestructor::tick ()
	{
		std::deque< Entry > ready;

		{
			const std::lock_guard< std::mutex > guard{m_lock};

			++m_frameCounter;

			for ( auto entryIt = m_queue.begin(); entryIt != m_queue.end(); )
			{
				/* Entries are in retirement order: the first too young one ends the walk. */
				if ( m_frameCounter - entryIt->retiredAtFrame < m_frameDelay )
				{
					break;
				}

				if ( !entryIt->condition || entryIt->condition() )
				{
					ready.emplace_back(std::move(*entryIt));
					entryIt = m_queue.erase(entryIt);
				}
				else
				{
					++entryIt;
				}
			}
		}

		release(ready);
	}

	void
	DeferredDestructor::flush ()
	{
		/* What the released entries retire in their turn (an object whose destruction retires its buffers) goes in the
		 * same flush: a flush before a shutdown leaves nothing behind. */
		while ( true )
		{
			std::deque< Entry > taken;

			{
				const std::lock_guard< std::mutex > guard{m_lock};

				taken.swap(m_queue);
			}

			if ( taken.empty() )
			{
				return;
			}

			release(taken);
		}
	}

	void
	DeferredDestructor::shutdown ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		m_immediate = true;
	}

	void
	DeferredDestructor::reopen (uint32_t frameDelay)
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		m_frameDelay = frameDelay;
		m_immediate = false;
	}

	uint32_t
	DeferredDestructor::frameDelay () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_frameDelay;
	}

	uint64_t
	DeferredDestructor::frameCounter () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_frameCounter;
	}

	size_t
	DeferredDestructor::pendingCount () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_queue.size();
	}

	bool
	DeferredDestructor::isImmediate () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_immediate;
	}
}
