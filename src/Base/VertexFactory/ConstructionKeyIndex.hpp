#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief The index from construction keys (quantised attributes, tens of bytes each) to list indices that a shape
	 * keeps while it is built: the entries (key, index) in a dense list in the order they were added, and a flat table
	 * of 8-byte slots (a 32-bit tag of the key's hash, an entry number) probed linearly, at most half full.
	 * @note Up to LinearLimit keys the list is searched from its start and no key is hashed (a shape of a few vertices,
	 * built by the thousand, pays neither hashes nor a table to clear); the table is filled from the list when a key
	 * more arrives. A probe reads the small slots and compares a key only where the tag matches; emptying the index
	 * empties the list and sets the table aside, keeping both storages (a table of the same size is filled again when
	 * the list outgrows the limit). The key's hash must spread its upper 32 bits: the tag and the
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

			/** @brief The most keys searched in the list alone, without a table. */
			static constexpr size_t LinearLimit{8};

			/**
			 * @brief Looks the key up, or books it for the index given when it is absent.
			 * @return std::pair< index_t, bool > The index of the key and whether it was booked now.
			 */
			std::pair< index_t, bool >
			tryEmplace (const key_t & key, index_t index)
			{
				if ( !m_hashed )
				{
					if ( m_entries.size() < LinearLimit )
					{
						return this->tryEmplaceInList(key, index);
					}

					this->rebuild(std::max(m_slots.size(), slotCountFor(2 * m_entries.size() + 2)));
				}

				this->growForInsertion();

				const auto tag = tagOf(key);
				auto position = static_cast< size_t >(tag) & m_mask;

				for ( ; m_slots[position].entry != EmptyEntry; position = (position + 1) & m_mask )
				{
					const auto & slot = m_slots[position];

					if ( slot.tag == tag && sameKey(m_entries[slot.entry].key, key) )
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
				if ( m_hashed )
				{
					m_slots[m_lastBooked] = {};
				}

				m_entries.pop_back();
			}

			/** @brief Makes room for a number of keys without further growth. */
			void
			reserve (size_t count)
			{
				m_entries.reserve(count);

				/* The list alone holds so few keys without growing. */
				if ( count <= LinearLimit )
				{
					return;
				}

				if ( const auto needed = slotCountFor(2 * count); !m_hashed || m_slots.size() < needed )
				{
					this->rebuild(std::max(m_slots.size(), needed));
				}
			}

			/** @brief Removes every key, keeping the storage (the table is cleared when it is next filled). */
			void
			clear () noexcept
			{
				m_entries.clear();
				m_hashed = false;
			}

			/** @brief Removes every key and frees the storage. */
			void
			release () noexcept
			{
				m_slots = {};
				m_entries = {};
				m_mask = 0;
				m_hashed = false;
			}

			/** @brief The number of keys. */
			[[nodiscard]]
			size_t size () const noexcept { return m_entries.size(); }

			/** @brief The slot count of the table kept (0 or a power of two), in use or set aside. */
			[[nodiscard]]
			size_t slotCount () const noexcept { return m_slots.size(); }

			/** @brief The bytes of the storage kept for the keys and the table, in use or set aside. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept { return m_slots.capacity() * sizeof(Slot) + m_entries.capacity() * sizeof(Entry); }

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

			/* Keys made of whole 8-byte words are compared word by word in line, without a call to memcmp. */
			[[nodiscard]]
			static bool
			sameKey (const key_t & first, const key_t & second) noexcept
			{
				if constexpr ( std::has_unique_object_representations_v< key_t > && sizeof(key_t) % sizeof(uint64_t) == 0 )
				{
					uint64_t difference = 0;

					#pragma GCC unroll 16
					for ( size_t offset = 0; offset < sizeof(key_t); offset += sizeof(uint64_t) )
					{
						uint64_t a = 0;
						uint64_t b = 0;
						std::memcpy(&a, reinterpret_cast< const unsigned char * >(&first) + offset, sizeof(a));
						std::memcpy(&b, reinterpret_cast< const unsigned char * >(&second) + offset, sizeof(b));
						difference |= a ^ b;
					}

					return difference == 0;
				}
				else
				{
					return first == second;
				}
			}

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

			/* The first entry of the list with the key, or the key booked at its end (the list is short). */
			std::pair< index_t, bool >
			tryEmplaceInList (const key_t & key, index_t index)
			{
				for ( const auto & entry : m_entries )
				{
					if ( sameKey(entry.key, key) )
					{
						return {entry.index, false};
					}
				}

				m_entries.push_back({key, index});

				return {index, true};
			}

			/* A table of the slot count, the entries placed again in their order from their tags; a table set aside of
			 * that size is cleared and used again. */
			void
			rebuild (size_t slotCount)
			{
				std::vector< Slot > fresh;

				if ( m_slots.size() == slotCount )
				{
					fresh = std::move(m_slots);
					std::fill(fresh.begin(), fresh.end(), Slot{});
				}
				else
				{
					fresh.resize(slotCount);
				}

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
				m_hashed = true;
			}

			std::vector< Slot > m_slots;
			std::vector< Entry > m_entries;
			size_t m_mask{0};
			size_t m_lastBooked{0};
			/* The table indexes the list; otherwise the list is searched alone (at most LinearLimit keys). */
			bool m_hashed{false};
	};
}
