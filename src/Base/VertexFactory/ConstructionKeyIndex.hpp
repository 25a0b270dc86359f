#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief The index from construction keys (quantised attributes, tens of bytes each) to list indices that a shape
	 * keeps while it is built: the entries (key, index) in a dense list in the order they were added, and a flat table
	 * of 8-byte slots (a 32-bit tag of the key's hash, an entry number) probed linearly, at most half full.
	 * @note A probe reads the small slots and compares a key only where the tag matches; emptying the index clears the
	 * small table and the list, keeping their storage. The key's hash must spread its upper 32 bits: the tag and the
	 * start slot are taken from them. One thread at a time; growth throws std::bad_alloc when memory runs out.
	 * @tparam key_t The key type (copyable, equality-comparable).
	 * @tparam index_t The unsigned list index type.
	 * @tparam hash_t The hasher, giving 64 bits.
	 */
	template< typename key_t, typename index_t, typename hash_t >
	class ConstructionKeyIndex final
	{
		public:

			/** @brief The slot count of the first table. */
			static constexpr size_t MinimumSlotCount{16};

			/**
			 * @brief Looks the key up, or books it for the index given when it is absent.
			 * @return std::pair< index_t, bool > The index of the key and whether it was booked now.
			 */
			std::pair< index_t, bool >
			tryEmplace (const key_t & key, index_t index)
			{
				this->growForInsertion();

				const auto tag = tagOf(key);
				auto position = static_cast< size_t >(tag) & m_mask;

				for ( ; m_slots[position].entry != EmptyEntry; position = (position + 1) & m_mask )
				{
					const auto & slot = m_slots[position];

					if ( slot.tag == tag && m_entries[slot.entry].key == key )
					{
						return {m_entries[slot.entry].index, false};
					}
				}

				m_entries.push_back({key, index});
				m_slots[position] = {tag, static_cast< uint32_t >(m_entries.size() - 1)};
				m_lastBooked = position;

				return {index, true};
			}

			/**
			 * @brief Takes back the last key that tryEmplace() booked, when the list entry it was booked for could not be
			 * made; nothing else may have been booked since.
			 */
			void
			unbookLast () noexcept
			{
				/* A key is booked in the first free slot of its run: no other key's run passes through that slot, so
				 * freeing it leaves every look-up as it was before. */
				m_slots[m_lastBooked] = {};
				m_entries.pop_back();
			}

			/** @brief Makes room for a number of keys without further growth. */
			void
			reserve (size_t count)
			{
				m_entries.reserve(count);

				if ( const auto needed = slotCountFor(2 * count); m_slots.size() < needed )
				{
					this->rebuild(needed);
				}
			}

			/** @brief Removes every key, keeping the storage. */
			void
			clear () noexcept
			{
				if ( m_entries.empty() )
				{
					return;
				}

				std::fill(m_slots.begin(), m_slots.end(), Slot{});
				m_entries.clear();
			}

			/** @brief Removes every key and frees the storage. */
			void
			release () noexcept
			{
				m_slots = {};
				m_entries = {};
				m_mask = 0;
			}

			/** @brief The number of keys. */
			[[nodiscard]]
			size_t size () const noexcept { return m_entries.size(); }

			/** @brief The slot count of the table (0 or a power of two). */
			[[nodiscard]]
			size_t slotCount () const noexcept { return m_slots.size(); }

		private:

			static constexpr uint32_t EmptyEntry{std::numeric_limits< uint32_t >::max()};

			struct Slot
			{
				uint32_t tag{0};
				uint32_t entry{EmptyEntry};
			};

			struct Entry
			{
				key_t key;
				index_t index;
			};

			[[nodiscard]]
			static uint32_t
			tagOf (const key_t & key) noexcept
			{
				return static_cast< uint32_t >(static_cast< uint64_t >(hash_t{}(key)) >> 32);
			}

			[[nodiscard]]
			static size_t
			slotCountFor (size_t needed) noexcept
			{
				return std::bit_ceil(std::max(needed, MinimumSlotCount));
			}

			/* Grows before a look-up so that the table stays at most half full after an insertion. */
			void
			growForInsertion ()
			{
				if ( const auto needed = 2 * m_entries.size() + 2; m_slots.size() < needed )
				{
					this->rebuild(slotCountFor(needed));
				}
			}

			/* A table of the slot count, the entries placed again in their order from their tags. */
			void
			rebuild (size_t slotCount)
			{
				std::vector< Slot > fresh(slotCount);
				const auto mask = slotCount - 1;

				for ( size_t entry = 0; entry < m_entries.size(); ++entry )
				{
					const auto tag = tagOf(m_entries[entry].key);
					auto position = static_cast< size_t >(tag) & mask;

					while ( fresh[position].entry != EmptyEntry )
					{
						position = (position + 1) & mask;
					}

					fresh[position] = {tag, static_cast< uint32_t >(entry)};
				}

				m_slots = std::move(fresh);
				m_mask = mask;
			}

			std::vector< Slot > m_slots;
			std::vector< Entry > m_entries;
			size_t m_mask{0};
			size_t m_lastBooked{0};
	};
}
