#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include "Logging.hpp"

namespace Ovl::Base
{
	/**
	 * @brief A hash of unsigned integer keys whose values do not depend on the platform or the standard library.
	 * @note The key is zero-extended to 64 bits and mixed with the SplitMix64 finaliser. Composite keys chain
	 * the finaliser: combine(previous result, next word). Stateless; any thread.
	 */
	struct PortableHash
	{
		/** @brief The SplitMix64 finaliser. mix(0) is 0. */
		[[nodiscard]]
		static constexpr uint64_t
		mix (uint64_t value) noexcept
		{
			value ^= value >> 30;
			value *= 0xBF58476D1CE4E5B9ULL;
			value ^= value >> 27;
			value *= 0x94D049BB133111EBULL;
			value ^= value >> 31;

			return value;
		}

		/** @brief Chains one more word into a hash: mix(previous XOR word). */
		[[nodiscard]]
		static constexpr uint64_t
		combine (uint64_t previous, uint64_t word) noexcept
		{
			return mix(previous ^ word);
		}

		template< std::unsigned_integral key_t >
		[[nodiscard]]
		constexpr uint64_t
		operator() (key_t key) const noexcept
		{
			return mix(static_cast< uint64_t >(key));
		}
	};

	/**
	 * @brief An open-addressing hash map: one flat array of value-typed slots, linear probing,
	 * at most half full, no allocation per entry.
	 * @note The slot count is 0 or a power of two, at least 16 once anything was inserted. The map grows
	 * before an insertion when the slot count is below 2 × count + 2. Used by one thread at a time; the only
	 * cross-thread input is the stop token of reserve(). Growth throws std::length_error when the slot array
	 * would exceed the addressable size, and std::bad_alloc when memory runs out.
	 * @tparam key_t The key type (default-constructible, copyable).
	 * @tparam value_t The mapped type (default-constructible, movable).
	 * @tparam hash_t The hasher; may carry state.
	 * @tparam equal_t The key equality.
	 */
	template< typename key_t, typename value_t, typename hash_t = PortableHash, typename equal_t = std::equal_to< key_t > >
	class FlatHashMap final
	{
		public:

			/** @brief One table entry. A value-initialised slot is empty. */
			struct Slot
			{
				key_t key{};
				value_t value{};
				/* 0 = empty, 1 = occupied. */
				uint8_t state{0};
			};

			static constexpr uint8_t Empty{0};
			static constexpr uint8_t Occupied{1};

			/** @brief The slot count of the first table. */
			static constexpr size_t MinimumSlotCount{16};

			/** @brief reserve() builds its new array this many slots at a time, checking the stop token before each chunk. */
			static constexpr size_t ReserveChunk{65536};

			FlatHashMap () = default;

			explicit FlatHashMap (hash_t hasher, equal_t keyEqual = equal_t{}) : m_hasher{std::move(hasher)}, m_keyEqual{std::move(keyEqual)} {}

			/**
			 * @brief Makes room for a number of entries without further growth.
			 * @note The slot count becomes the smallest power of two at least twice the count and at least 16,
			 * unless the table is already that large.
			 * @return false, with the map unchanged, when a stop was requested before the new table was complete.
			 */
			bool
			reserve (size_t count, std::stop_token stopToken = {})
			{
				if ( count > std::numeric_limits< size_t >::max() / 2 )
				{
					throw std::length_error("FlatHashMap::reserve: Slot count exceeds the addressable size!");
				}

				const auto target = slotCountFor(2 * count);

				if ( m_slots.size() >= target )
				{
					return true;
				}

				std::vector< Slot > fresh;
				fresh.reserve(target);

				while ( fresh.size() < target )
				{
					if ( stopToken.stop_requested() )
					{
						return false;
					}

					fresh.resize(std::min(fresh.size() + ReserveChunk, target));
				}

				this->install(std::move(fresh));

				return true;
			}

			/**
			 * @brief Inserts the pair if the key is absent.
			 * @return A pointer to the mapped value and whether it was inserted. When the key is present,
			 * its stored value is left unchanged. The pointer stays valid until the next growth, rehash or erase.
			 */
			std::pair< value_t *, bool >
			tryEmplace (const key_t & key, value_t value)
			{
				this->growForInsertion();

				auto index = this->startSlot(key);

				while ( m_slots[index].state == Occupied )
				{
					if ( m_keyEqual(m_slots[index].key, key) )
					{
						return {&m_slots[index].value, false};
					}

					index = (index + 1) & m_mask;
				}

				auto & slot = m_slots[index];
				slot.key = key;
				slot.value = std::move(value);
				slot.state = Occupied;
				++m_count;

				return {&slot.value, true};
			}

			/** @brief Returns the mapped value of a key, inserting a value-initialised one when absent. */
			value_t &
			operator[] (const key_t & key)
			{
				return *this->tryEmplace(key, value_t{}).first;
			}

			/** @brief Returns the mapped value of a key, or null when absent. */
			[[nodiscard]]
			value_t *
			find (const key_t & key) noexcept
			{
				const auto index = this->findSlot(key);

				return index == NotFound ? nullptr : &m_slots[index].value;
			}

			/** @brief Returns the mapped value of a key, or null when absent. */
			[[nodiscard]]
			const value_t *
			find (const key_t & key) const noexcept
			{
				const auto index = this->findSlot(key);

				return index == NotFound ? nullptr : &m_slots[index].value;
			}

			[[nodiscard]]
			bool contains (const key_t & key) const noexcept { return this->findSlot(key) != NotFound; }

			/**
			 * @brief Removes a key. The entries behind it in its probe run move back so that no
			 * look-up is cut short. Returns whether the key was present.
			 */
			bool
			erase (const key_t & key)
			{
				auto hole = this->findSlot(key);

				if ( hole == NotFound )
				{
					return false;
				}

				for ( auto index = (hole + 1) & m_mask; m_slots[index].state == Occupied; index = (index + 1) & m_mask )
				{
					/* An entry may fill the hole only if its start slot does not lie cyclically in (hole, index]. */
					const auto start = this->startSlot(m_slots[index].key);
					const auto stays = hole <= index ? (hole < start && start <= index) : (hole < start || start <= index);

					if ( !stays )
					{
						m_slots[hole] = std::move(m_slots[index]);
						hole = index;
					}
				}

				m_slots[hole] = Slot{};
				--m_count;

				return true;
			}

			/** @brief Removes every entry and keeps the slot array (use rehash(0) to free it). */
			void
			clear () noexcept
			{
				if ( m_count == 0 )
				{
					return;
				}

				for ( auto & slot : m_slots )
				{
					slot = Slot{};
				}

				m_count = 0;
			}

			/**
			 * @brief Replaces the table by one of the given number of empty slots and re-inserts every entry.
			 * @note 0 empties the map. A count that is not a power of two is rounded up to one, and a count too
			 * small for the present entries is raised to the size an insertion would grow to.
			 */
			void
			rehash (size_t slotCount)
			{
				if ( slotCount == 0 )
				{
					m_slots = {};
					m_count = 0;
					m_mask = 0;

					return;
				}

				slotCount = std::max(ceilPowerOfTwo(slotCount), m_count == 0 ? size_t{1} : slotCountFor(2 * m_count + 2));

				this->install(std::vector< Slot >(slotCount));
			}

			/**
			 * @brief Installs an empty slot array and re-inserts every entry into it; the old array is freed.
			 * @return false, with an Error message under "FlatHashMap" and the map unchanged, when the array's
			 * length is not a power of two, leaves no free slot for the entries, or holds occupied slots.
			 */
			bool
			adopt (std::vector< Slot > slots)
			{
				const auto size = slots.size();
				const auto validSize = size == 0 ? m_count == 0 : std::has_single_bit(size) && size > m_count;
				const auto allEmpty = std::all_of(slots.begin(), slots.end(), [] (const Slot & slot) { return slot.state == Empty; });

				if ( !validSize || !allEmpty )
				{
					Logging::log(Severity::Error, "FlatHashMap", "adopt: the slot array must be empty, a power of two long and larger than the entry count.");

					return false;
				}

				this->install(std::move(slots));

				return true;
			}

			/** @brief Calls a function with (key, value) for every entry, in slot order. */
			template< typename function_t >
			void
			forEach (function_t && function)
			{
				for ( auto & slot : m_slots )
				{
					if ( slot.state == Occupied )
					{
						function(std::as_const(slot.key), slot.value);
					}
				}
			}

			/** @brief Calls a function with (key, value) for every entry, in slot order. */
			template< typename function_t >
			void
			forEach (function_t && function) const
			{
				for ( const auto & slot : m_slots )
				{
					if ( slot.state == Occupied )
					{
						function(slot.key, slot.value);
					}
				}
			}

			/** @brief Returns the number of entries. */
			[[nodiscard]]
			size_t size () const noexcept { return m_count; }

			[[nodiscard]]
			bool empty () const noexcept { return m_count == 0; }

			/** @brief Returns the length of the slot array (0 or a power of two). */
			[[nodiscard]]
			size_t slotCount () const noexcept { return m_slots.size(); }

			/** @brief Returns the slot count minus 1 (0 without a table). */
			[[nodiscard]]
			size_t mask () const noexcept { return m_mask; }

			/** @brief Gives read access to the table, for in-line probing loops and inspection. */
			[[nodiscard]]
			std::span< const Slot > slots () const noexcept { return m_slots; }

			[[nodiscard]]
			const hash_t & hasher () const noexcept { return m_hasher; }

			[[nodiscard]]
			const equal_t & keyEqual () const noexcept { return m_keyEqual; }

			/** @brief The slot count that an insertion grows to: the smallest power of two ≥ max(needed, 16). */
			[[nodiscard]]
			static size_t
			slotCountFor (size_t needed)
			{
				return ceilPowerOfTwo(std::max(needed, MinimumSlotCount));
			}

		private:

			static constexpr size_t NotFound{std::numeric_limits< size_t >::max()};

			static size_t
			ceilPowerOfTwo (size_t value)
			{
				if ( value > (std::numeric_limits< size_t >::max() / 2) + 1 )
				{
					throw std::length_error("FlatHashMap: Slot count exceeds the addressable size!");
				}

				return std::bit_ceil(value);
			}

			[[nodiscard]]
			size_t
			startSlot (const key_t & key) const noexcept
			{
				return static_cast< size_t >(m_hasher(key)) & m_mask;
			}

			[[nodiscard]]
			size_t
			findSlot (const key_t & key) const noexcept
			{
				if ( m_count == 0 )
				{
					return NotFound;
				}

				for ( auto index = this->startSlot(key); m_slots[index].state == Occupied; index = (index + 1) & m_mask )
				{
					if ( m_keyEqual(m_slots[index].key, key) )
					{
						return index;
					}
				}

				return NotFound;
			}

			/* Grows (before the look-up) so that the table stays at most half full after the insertion. */
			void
			growForInsertion ()
			{
				const auto needed = 2 * m_count + 2;

				if ( m_slots.size() < needed )
				{
					this->install(std::vector< Slot >(slotCountFor(needed)));
				}
			}

			/* Installs an empty array of a power-of-two length and re-inserts the old entries (keys known distinct). */
			void
			install (std::vector< Slot > fresh)
			{
				auto old = std::exchange(m_slots, std::move(fresh));

				m_mask = m_slots.empty() ? 0 : m_slots.size() - 1;

				for ( auto & slot : old )
				{
					if ( slot.state != Occupied )
					{
						continue;
					}

					auto index = this->startSlot(slot.key);

					while ( m_slots[index].state == Occupied )
					{
						index = (index + 1) & m_mask;
					}

					m_slots[index] = std::move(slot);
				}
			}

			std::vector< Slot > m_slots;
			size_t m_count{0};
			size_t m_mask{0};
			[[no_unique_address]] hash_t m_hasher{};
			[[no_unique_address]] equal_t m_keyEqual{};
	};
}
