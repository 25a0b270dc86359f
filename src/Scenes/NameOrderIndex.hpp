#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Ovl::Scenes
{
	/**
	 * @brief The entries of a map keyed by name, in the map's order, side by side: a walk of many entries reads them
	 * from one array and asks for the memory of those ahead, where the map's own walk waits for each node in turn.
	 * The owner keeps it in step with its map, under the map's own guards: insert() after each insertion, erase()
	 * before each erasure (the entry's name is read), clear() with the map. The map's entries never move, so the
	 * index holds their addresses.
	 */
	template< typename value_t >
	class NameOrderIndex final
	{
		public:

			using Entry = std::pair< const std::string, value_t >;

			/** @brief Places the map's new entry at its name's place. */
			void
			insert (const Entry & entry)
			{
				m_entries.insert(this->lowerBound(entry.first), &entry);
			}

			/** @brief Takes out the entry of that name, if any. */
			void
			erase (const std::string & name) noexcept
			{
				if ( const auto found = this->lowerBound(name); found != m_entries.end() && (*found)->first == name )
				{
					m_entries.erase(found);
				}
			}

			/** @brief Takes out every entry. */
			void clear () noexcept { m_entries.clear(); }

			/** @brief The map's entries in its order. */
			[[nodiscard]]
			std::span< const Entry * const >
			entries () const noexcept
			{
				return m_entries;
			}

		private:

			[[nodiscard]]
			typename std::vector< const Entry * >::iterator
			lowerBound (const std::string & name) noexcept
			{
				return std::ranges::lower_bound(m_entries, name, {}, [] (const Entry * entry) -> const std::string & { return entry->first; });
			}

			std::vector< const Entry * > m_entries;
	};
}
