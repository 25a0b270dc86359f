#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Ovl::Scenes
{
	/**
	 * @brief The entries of a map keyed by name, in the map's order, side by side: a walk of many entries reads them
	 * from short arrays and asks for the memory of those ahead, where the map's own walk waits for each node in turn.
	 * The owner keeps it in step with its map, under the map's own guards: insert() after each insertion, erase()
	 * before each erasure (the entry's name is read), clear() with the map. The map's entries never move, so the
	 * index holds their addresses.
	 * The entries lie in blocks of at most BlockCapacity, so that an insertion or an erasure anywhere moves at most one
	 * block's pointers: a map filled in any order keeps its logarithmic cost per change.
	 */
	template< typename value_t >
	class NameOrderIndex final
	{
		public:

			using Entry = std::pair< const std::string, value_t >;

			/** @brief The most entries a block holds; a fuller one is split in two. */
			static constexpr size_t BlockCapacity{512};

			/** @brief How many entries ahead forEach() asks for the memory of the entry it will visit. */
			static constexpr size_t ReadAhead{8};

			/** @brief Places the map's new entry at its name's place. */
			void
			insert (const Entry & entry)
			{
				if ( m_blocks.empty() )
				{
					m_blocks.emplace_back().push_back(&entry);
					++m_size;

					return;
				}

				const auto block = this->blockFor(entry.first);
				auto & entries = *block;
				entries.insert(lowerBound(entries, entry.first), &entry);
				++m_size;

				if ( entries.size() > BlockCapacity )
				{
					/* The upper half moves to a new block right after. */
					const auto half = static_cast< std::ptrdiff_t >(entries.size() / 2);
					std::vector< const Entry * > upper(entries.begin() + half, entries.end());
					entries.erase(entries.begin() + half, entries.end());
					m_blocks.insert(block + 1, std::move(upper));
				}
			}

			/** @brief Takes out the entry of that name, if any. */
			void
			erase (const std::string & name) noexcept
			{
				if ( m_blocks.empty() )
				{
					return;
				}

				const auto block = this->blockFor(name);
				auto & entries = *block;

				if ( const auto found = lowerBound(entries, name); found != entries.end() && (*found)->first == name )
				{
					entries.erase(found);
					--m_size;

					if ( entries.empty() )
					{
						m_blocks.erase(block);
					}
				}
			}

			/** @brief Takes out every entry. */
			void
			clear () noexcept
			{
				m_blocks.clear();
				m_size = 0;
			}

			/** @brief The count of entries. */
			[[nodiscard]]
			size_t
			size () const noexcept
			{
				return m_size;
			}

			/** @brief Whether no entry is held. */
			[[nodiscard]]
			bool
			empty () const noexcept
			{
				return m_size == 0;
			}

			/**
			 * @brief Calls visitor(const Entry &) on each entry in the map's order, asking meanwhile for the memory of the
			 * entry ReadAhead places on. The visitor must not change the index.
			 */
			template< typename visitor_t >
			void
			forEach (visitor_t && visitor) const
			{
				for ( size_t blockIndex = 0; blockIndex < m_blocks.size(); ++blockIndex )
				{
					const auto & entries = m_blocks[blockIndex];
					const auto * next = blockIndex + 1 < m_blocks.size() ? &m_blocks[blockIndex + 1] : nullptr;

					for ( size_t index = 0; index < entries.size(); ++index )
					{
						if ( const size_t ahead = index + ReadAhead; ahead < entries.size() )
						{
							__builtin_prefetch(entries[ahead]);
						}
						else if ( next != nullptr && ahead - entries.size() < next->size() )
						{
							__builtin_prefetch((*next)[ahead - entries.size()]);
						}

						visitor(*entries[index]);
					}
				}
			}

		private:

			using Block = std::vector< const Entry * >;

			[[nodiscard]]
			static typename Block::iterator
			lowerBound (Block & entries, const std::string & name) noexcept
			{
				return std::ranges::lower_bound(entries, name, {}, [] (const Entry * entry) -> const std::string & { return entry->first; });
			}

			/** @brief The block where that name belongs: the last one whose first name is not after it, else the first. */
			[[nodiscard]]
			typename std::vector< Block >::iterator
			blockFor (const std::string & name) noexcept
			{
				const auto after = std::ranges::upper_bound(m_blocks, name, {}, [] (const Block & block) -> const std::string & { return block.front()->first; });

				return after == m_blocks.begin() ? after : after - 1;
			}

			std::vector< Block > m_blocks;
			size_t m_size{0};
	};
}
