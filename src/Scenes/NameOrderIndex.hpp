#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ovl::Scenes
{
	/**
	 * @brief The entries of a map keyed by name and holding shared objects, in the map's order, side by side: a walk
	 * of many entries reads them from short arrays, each with the object its value points to and its name's bytes
	 * when the name is short (most are), where the map's own walk waits for each of its nodes in turn, which lie
	 * apart in memory. The owner keeps it in step with its map, under the map's own guards: insert() after each
	 * insertion, erase() before each erasure (the entry's name is read), clear() with the map; a value is never
	 * replaced in place (the index keeps the object it pointed to when inserted). The map's entries never move, so
	 * the index holds their addresses.
	 * The entries lie in blocks of at most BlockCapacity, so that an insertion or an erasure anywhere moves at most one
	 * block's entries: a map filled in any order keeps its logarithmic cost per change.
	 */
	template< typename value_t >
	class NameOrderIndex final
	{
		public:

			using Entry = std::pair< const std::string, value_t >;
			using Object = typename value_t::element_type;

			/** @brief The most entries a block holds; a fuller one is split in two. */
			static constexpr size_t BlockCapacity{512};

			/** @brief The longest name whose bytes the index holds itself. */
			static constexpr size_t HeldNameLimit{15};

			/** @brief One entry as the index holds it: its address, the object its value points to, and its name. */
			class Held final
			{
				public:

					/** @brief The map's entry; reading it reaches the map's own memory, which the rest spares. */
					[[nodiscard]]
					const Entry &
					entry () const noexcept
					{
						return *m_entry;
					}

					/** @brief The object the entry's value points to, read from the index. */
					[[nodiscard]]
					Object *
					object () const noexcept
					{
						return m_object;
					}

					/** @brief The entry's name: the index's copy of a short one, else the entry's own. */
					[[nodiscard]]
					std::string_view
					name () const noexcept
					{
						if ( m_length <= HeldNameLimit )
						{
							return {m_text.data(), m_length};
						}

						return m_entry->first;
					}

				private:

					friend class NameOrderIndex;

					explicit
					Held (const Entry & entry) noexcept
						: m_entry{&entry}, m_object{entry.second.get()}
					{
						if ( entry.first.size() <= HeldNameLimit )
						{
							std::ranges::copy(entry.first, m_text.begin());
							m_length = static_cast< uint8_t >(entry.first.size());
						}
					}

					const Entry * m_entry;
					Object * m_object;
					std::array< char, HeldNameLimit > m_text{};
					/** @brief The name's size when held; past HeldNameLimit when the entry's own is read. */
					uint8_t m_length{HeldNameLimit + 1};
			};

			/** @brief Places the map's new entry at its name's place. */
			void
			insert (const Entry & entry)
			{
				if ( m_blocks.empty() )
				{
					m_blocks.emplace_back().push_back(Held{entry});
					++m_size;

					return;
				}

				const auto block = this->blockFor(entry.first);
				auto & entries = *block;
				entries.insert(lowerBound(entries, entry.first), Held{entry});
				++m_size;

				if ( entries.size() > BlockCapacity )
				{
					/* The upper half moves to a new block right after. */
					const auto half = static_cast< std::ptrdiff_t >(entries.size() / 2);
					Block upper(entries.begin() + half, entries.end());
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

				if ( const auto found = lowerBound(entries, name); found != entries.end() && found->name() == name )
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
			 * @brief Calls visitor(const Held &) on each entry in the map's order, from the index's own memory, which lies
			 * in order (the map's entries are read only by a visitor that calls entry(), or for a long name). The visitor
			 * must not change the index.
			 */
			template< typename visitor_t >
			void
			forEach (visitor_t && visitor) const
			{
				for ( const auto & entries : m_blocks )
				{
					for ( const auto & held : entries )
					{
						visitor(held);
					}
				}
			}

		private:

			using Block = std::vector< Held >;

			[[nodiscard]]
			static typename Block::iterator
			lowerBound (Block & entries, std::string_view name) noexcept
			{
				return std::ranges::lower_bound(entries, name, {}, &Held::name);
			}

			/** @brief The block where that name belongs: the last one whose first name is not after it, else the first. */
			[[nodiscard]]
			typename std::vector< Block >::iterator
			blockFor (const std::string & name) noexcept
			{
				const auto after = std::ranges::upper_bound(m_blocks, std::string_view{name}, {}, [] (const Block & block) { return block.front().name(); });

				return after == m_blocks.begin() ? after : after - 1;
			}

			std::vector< Block > m_blocks;
			size_t m_size{0};
	};
}
