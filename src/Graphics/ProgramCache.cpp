/*
 * Keeps generated programs in a map behind one mutex, so look-ups, insertions and removals from
 * several threads do not interleave. find() returns a shared pointer, so a program removed by
 * evict() or clear() lives on while a caller still holds it.
 */
#include "ProgramCache.hpp"

#include <algorithm>

#include "Tessaline/Program.hpp"

namespace Ovl::Graphics
{
	bool
	ProgramCache::sameOwner (const std::weak_ptr< Tessaline::Program > & left, const std::weak_ptr< Tessaline::Program > & right) noexcept
	{
		// Equivalence by control block: no reference is taken, so expired pointers compare as
		// well.
		return !left.owner_before(right) && !right.owner_before(left);
	}

	ProgramCache::~ProgramCache () = default;

	void
	ProgramCache::reserve ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		m_programs.reserve(ReservedEntries);
	}

	std::shared_ptr< Tessaline::Program >
	ProgramCache::find (const Base::ExactKey & key) const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		const auto found = m_programs.find(key);

		return found != m_programs.end() ? found->second : nullptr;
	}

	bool
	ProgramCache::store (const Base::ExactKey & key, const std::shared_ptr< Tessaline::Program > & program)
	{
		// Refused so that a null from find() can only mean an absent key.
		if ( program == nullptr )
		{
			return false;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		if ( !m_programs.emplace(key, program).second )
		{
			return false;
		}

		m_programsCached.fetch_add(1, std::memory_order_relaxed);

		return true;
	}

	void
	ProgramCache::evict (const std::vector< std::weak_ptr< Tessaline::Program > > & programs)
	{
		if ( programs.empty() )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		// A program whose last reference goes here is destroyed under the lock, so its destructor
		// must not call this cache: the mutex is not recursive.
		std::erase_if(m_programs, [&programs] (const auto & entry) {
			const std::weak_ptr< Tessaline::Program > cached{entry.second};

			return std::any_of(programs.begin(), programs.end(), [&cached] (const auto & stale) { return sameOwner(stale, cached); });
		});
	}

	void
	ProgramCache::clear () noexcept
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		m_programs.clear();
	}

	size_t
	ProgramCache::size () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_programs.size();
	}
}
