#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "Base/LargePages.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief An edge's collapse of second into first, as the shape decimator queues it.
	 * @note Its survivor's position is not kept: the ends are current whenever their edge is (a collapse gives every
	 * edge of its survivor a new candidate), so the decimator's collapsePosition() gives it again, and a queue slot is
	 * half a cache line.
	 */
	struct CollapseCandidate
	{
		double cost{0};
		uint64_t tieBreakKey{0};
		uint32_t first{0};
		uint32_t second{0};
	};

	/**
	 * @brief The shape decimator's queue of edge collapses, best first: one slot per edge holding its current
	 * candidate, and the queued slots in two tiers split by a limit key: a 4-ary min-heap (the hot tier, best on top)
	 * of the slots whose keys are below the limit, and an unordered array (the cold tier) of the rest. The hot tier
	 * holds some tens of thousands of entries and stays in the processor's caches; most new keys of a collapse's edges
	 * are above the limit and are written in place in the cold tier, without a sift through a heap of millions of
	 * entries. The front of the cold array is its warm region: the cold keys below a second limit, some hundred
	 * thousand. When the hot tier runs empty, a new limit is taken from a sample of the warm keys and one pass over
	 * the warm region moves the entries below it into the hot tier; only an empty warm region costs a pass over the
	 * whole cold array. The best hot slot is the best queued slot, so the pop order is the one a single heap over
	 * every slot would give.
	 * A slot knows its place in either tier, so a collapse moves the edges around it to their new keys (a hot key that
	 * only grew lazily, see update()) and drops the edges it removed. Lower cost comes first, then the lower tie-break
	 * key; a comparison involving a NaN cost never counts as lower (a NaN key stays cold until every other key has
	 * gone). Keys differ between queued slots, so the pop order is fully determined by the candidates.
	 * An entry is 16 bytes (the cost, the high half of the tie-break key and the slot); the low half of the key held
	 * for a slot sits in the slot's cache line, beside its candidate, and is read only when cost and high half tie.
	 * The heap starts three entries into a cache-line aligned array, so that the four children of an entry share one
	 * cache line.
	 * A queue is used by one thread at a time.
	 */
	class CollapseQueue final
	{
		public:

			CollapseQueue ()
				: m_heap(Offset)
			{
			}

			/* Room for a count of slots, without reallocation. */
			void
			reserve (size_t count)
			{
				m_cold.reserve(count);
				m_slots.reserve(count);
				m_places.reserve(count);
			}

			/* Whether no slot is queued. */
			[[nodiscard]] bool empty () const noexcept { return this->hotSize() == 0 && m_cold.empty(); }

			/* A slot holding the candidate, out of the queue; released slots are used again first. */
			uint32_t
			allocate (const CollapseCandidate & candidate)
			{
				if ( !m_released.empty() )
				{
					const auto slot = m_released.back();
					m_released.pop_back();
					m_slots[slot].candidate = candidate;

					return slot;
				}

				m_slots.push_back({candidate, 0});
				m_places.push_back(Absent);

				return static_cast< uint32_t >(m_slots.size() - 1);
			}

			[[nodiscard]] const CollapseCandidate & candidate (uint32_t slot) const noexcept { return m_slots[slot].candidate; }

			/* The two vertices of a slot's candidate, first then second. */
			[[nodiscard]]
			std::array< uint32_t, 2 >
			ends (uint32_t slot) const noexcept
			{
				return {m_slots[slot].candidate.first, m_slots[slot].candidate.second};
			}

			/* A queued slot that the next pop is likely to return (the queue must not be empty): the hot top. */
			[[nodiscard]]
			uint32_t
			top () const noexcept
			{
				return this->hotSize() != 0 ? m_heap[Offset].slot : m_cold.front().slot;
			}

			/* Asks for the cache line of a slot ahead of its use. */
			void
			prefetch (uint32_t slot) const noexcept
			{
				__builtin_prefetch(&m_slots[slot]);
			}

			/* Asks for the line of a slot's place, which an update reads first and prefetchEntry() needs. */
			void
			prefetchPlace (uint32_t slot) const noexcept
			{
				__builtin_prefetch(&m_places[slot]);
			}

			/* Asks for the entry of a queued slot ahead of an update (reads the slot's place). */
			void
			prefetchEntry (uint32_t slot) const noexcept
			{
				const auto place = m_places[slot];

				if ( place < this->hotSize() )
				{
					__builtin_prefetch(&m_heap[place + Offset]);
				}
				else if ( place != Absent )
				{
					__builtin_prefetch(&m_cold[coldIndex(place)]);
				}
			}

			/* Takes the slot out of the queue if it is there and makes it free for allocate(). */
			void
			release (uint32_t slot)
			{
				this->remove(slot);
				m_released.push_back(slot);
			}

			/* Queues an out-of-queue slot without ordering, before the first pop. */
			void
			append (uint32_t slot)
			{
				this->pushCold(slot, this->keyOf(slot));
			}

			/* Gives the slot a new candidate and moves it to its place, queueing it when it was out of the queue. */
			void
			update (uint32_t slot, const CollapseCandidate & candidate)
			{
				m_slots[slot].candidate = candidate;

				const Key key{candidate.cost, candidate.tieBreakKey};
				const auto place = m_places[slot];
				const auto hot = this->belowLimit(key);

				if ( place == Absent )
				{
					if ( hot )
					{
						this->pushHot(slot, key);
					}
					else
					{
						this->pushCold(slot, key);
					}

					return;
				}

				if ( place >= this->hotSize() )
				{
					if ( hot )
					{
						this->removeCold(coldIndex(place));
						this->pushHot(slot, key);
					}
					else if ( (coldIndex(place) < m_warmEnd) == this->belowWarmLimit(key) )
					{
						m_cold[coldIndex(place)] = this->hold(slot, key);
					}
					else
					{
						this->removeCold(coldIndex(place));
						this->pushCold(slot, key);
					}

					return;
				}

				if ( !hot )
				{
					this->removeHot(place);
					this->pushCold(slot, key);

					return;
				}

				/* A hot key that only grew waits in place when the entry has grandchildren: the key the heap holds stays
				 * a lower bound of the slot's, and pop() brings it up to date if it ever reaches the top, at the price
				 * of a sift from the root. In the two lowest levels, where most entries are, sinking at once costs at
				 * most one level, so the key is written there. */
				if ( better(this->heldKey(place), key) && Arity * (Arity * place + 1) + 1 < this->hotSize() )
				{
					return;
				}

				this->at(place) = this->hold(slot, key);
				this->restore(place);
			}

			/*
			 * Takes the best slot out of the queue and returns it (the queue must not be empty); the slot keeps its
			 * candidate. A hot top whose key is behind its slot's is given the slot's key and sunk first: every held
			 * key is a lower bound of its slot's, so the first top that is current is the best slot. Every hot
			 * slot's key is below the limit (update() moves one that reaches it to the cold tier), so the sunk
			 * key stays hot.
			 */
			uint32_t
			pop () noexcept
			{
				while ( true )
				{
					if ( this->hotSize() == 0 )
					{
						this->refill();
					}

					const auto slot = this->at(0).slot;
					const auto current = this->keyOf(slot);

					if ( !better(this->heldKey(0), current) )
					{
						this->removeHot(0);

						/* The next pop reads the new top's candidate and held key: fetch them while the collapse runs. */
						if ( this->hotSize() != 0 )
						{
							__builtin_prefetch(&m_slots[this->at(0).slot]);
						}

						return slot;
					}

					this->at(0) = this->hold(slot, current);
					this->siftDown(0);
				}
			}

		private:

			static constexpr size_t Arity{4};
			/* Padding entries before the root: the children of entry i, 4i + 1 to 4i + 4, then start a cache line. */
			static constexpr size_t Offset{Arity - 1};
			static constexpr uint32_t Absent{std::numeric_limits< uint32_t >::max()};
			static constexpr size_t CacheLine{64};
			/* How many cold entries a refill moves into the hot tier (half a megabyte of entries). */
			static constexpr size_t HotTarget{size_t{1} << 15};
			/* How many cold entries a partition puts in the warm region, which the next refills scan alone. */
			static constexpr size_t WarmTarget{8 * HotTarget};
			/* Cold keys sampled to choose a refill's limit. */
			static constexpr size_t LimitSamples{1024};

			/* The full ordering key of a candidate. */
			struct Key
			{
				double cost{0};
				uint64_t tieBreakKey{0};
			};

			/* The queue holds the cost and the high half of the key next to the slot so that sifting reads only the heap. */
			struct Entry
			{
				double cost{0};
				uint32_t tieBreakHigh{0};
				uint32_t slot{0};
			};

			/* Two slots per cache line: a candidate and the low half of the key the queue holds for it. */
			struct alignas(CacheLine / 2) Slot
			{
				CollapseCandidate candidate;
				uint32_t tieBreakLow{0};
			};

			static_assert(sizeof(Entry) * Arity == CacheLine && sizeof(Slot) == CacheLine / 2);

			/*
			 * A slot's place is its hot index counted up from 0, or its cold index counted down from Absent - 1: the
			 * two ranges never meet, since the queue holds fewer entries than there are slots. A place at or above
			 * the hot tier's size is cold.
			 */
			[[nodiscard]] static uint32_t coldPlace (size_t index) noexcept { return Absent - 1 - static_cast< uint32_t >(index); }

			[[nodiscard]] static size_t coldIndex (uint32_t place) noexcept { return Absent - 1 - place; }

			[[nodiscard]] size_t hotSize () const noexcept { return m_heap.size() - Offset; }

			[[nodiscard]] Entry & at (size_t index) noexcept { return m_heap[index + Offset]; }

			[[nodiscard]]
			Key
			keyOf (uint32_t slot) const noexcept
			{
				return {m_slots[slot].candidate.cost, m_slots[slot].candidate.tieBreakKey};
			}

			/* The key the heap holds at an index. */
			[[nodiscard]]
			Key
			heldKey (size_t index) noexcept
			{
				const auto & entry = this->at(index);

				return {entry.cost, (static_cast< uint64_t >(entry.tieBreakHigh) << 32) | m_slots[entry.slot].tieBreakLow};
			}

			/* The entry of a key for a slot, whose low half the slot keeps. */
			[[nodiscard]]
			Entry
			hold (uint32_t slot, const Key & key) noexcept
			{
				m_slots[slot].tieBreakLow = static_cast< uint32_t >(key.tieBreakKey);

				return {key.cost, static_cast< uint32_t >(key.tieBreakKey >> 32), slot};
			}

			[[nodiscard]]
			static bool
			better (const Key & lhs, const Key & rhs) noexcept
			{
				if ( lhs.cost < rhs.cost )
				{
					return true;
				}

				return lhs.cost == rhs.cost && lhs.tieBreakKey < rhs.tieBreakKey;
			}

			/* The order of better() on the cost and the high half alone, which the limit is made of. */
			[[nodiscard]]
			static bool
			aheadOf (double cost, uint32_t tieBreakHigh, const Entry & limit) noexcept
			{
				return cost < limit.cost || (cost == limit.cost && tieBreakHigh < limit.tieBreakHigh);
			}

			/* The same order as better() on the held keys; the low halves are read only on a tie of the rest. */
			[[nodiscard]]
			bool
			better (const Entry & lhs, const Entry & rhs) const noexcept
			{
				if ( lhs.cost < rhs.cost )
				{
					return true;
				}

				if ( !(lhs.cost == rhs.cost) )
				{
					return false;
				}

				if ( lhs.tieBreakHigh != rhs.tieBreakHigh )
				{
					return lhs.tieBreakHigh < rhs.tieBreakHigh;
				}

				return m_slots[lhs.slot].tieBreakLow < m_slots[rhs.slot].tieBreakLow;
			}

			/* Whether a key belongs to the hot tier: below the limit, which holds no low half (its keys end in zeros). */
			[[nodiscard]]
			bool
			belowLimit (const Key & key) const noexcept
			{
				return m_unlimited || aheadOf(key.cost, static_cast< uint32_t >(key.tieBreakKey >> 32), m_limit);
			}

			/* Adds an entry at the end of the hot heap, without ordering. */
			void
			appendHot (const Entry & entry)
			{
				m_places[entry.slot] = static_cast< uint32_t >(this->hotSize());
				m_heap.push_back(entry);
			}

			void
			pushHot (uint32_t slot, const Key & key)
			{
				this->appendHot(this->hold(slot, key));
				this->siftUp(this->hotSize() - 1);
			}

			/* Whether a cold key belongs to the warm region, at the front of the cold array. */
			[[nodiscard]]
			bool
			belowWarmLimit (const Key & key) const noexcept
			{
				return aheadOf(key.cost, static_cast< uint32_t >(key.tieBreakKey >> 32), m_warmLimit);
			}

			void
			pushCold (uint32_t slot, const Key & key)
			{
				const auto entry = this->hold(slot, key);

				if ( !this->belowWarmLimit(key) )
				{
					m_places[slot] = coldPlace(m_cold.size());
					m_cold.push_back(entry);

					return;
				}

				/* The first entry past the warm region makes room at the end. */
				if ( m_warmEnd < m_cold.size() )
				{
					const auto moved = m_cold[m_warmEnd];

					m_places[moved.slot] = coldPlace(m_cold.size());
					m_cold.push_back(moved);
					m_cold[m_warmEnd] = entry;
				}
				else
				{
					m_cold.push_back(entry);
				}

				m_places[slot] = coldPlace(m_warmEnd++);
			}

			/* Moves a cold entry to another index of the cold array. */
			void
			moveCold (size_t from, size_t to) noexcept
			{
				if ( from != to )
				{
					m_cold[to] = m_cold[from];
					m_places[m_cold[to].slot] = coldPlace(to);
				}
			}

			void
			removeHot (size_t index) noexcept
			{
				m_places[this->at(index).slot] = Absent;

				const auto last = m_heap.back();
				m_heap.pop_back();

				if ( index < this->hotSize() )
				{
					this->place(index, last);
					this->restore(index);
				}
			}

			/* The last entry of the removed one's region takes its place; a warm hole passes to the last cold entry. */
			void
			removeCold (size_t index) noexcept
			{
				m_places[m_cold[index].slot] = Absent;

				if ( index < m_warmEnd )
				{
					--m_warmEnd;
					this->moveCold(m_warmEnd, index);
					index = m_warmEnd;
				}

				this->moveCold(m_cold.size() - 1, index);
				m_cold.pop_back();
			}

			void
			remove (uint32_t slot) noexcept
			{
				const auto place = m_places[slot];

				if ( place == Absent )
				{
					return;
				}

				if ( place < this->hotSize() )
				{
					this->removeHot(place);
				}
				else
				{
					this->removeCold(coldIndex(place));
				}
			}

			/*
			 * Fills the empty hot tier from the warm region and orders it: with the whole region when it is small,
			 * else with its entries below a new limit, the key of the sampled warm entry whose rank matches
			 * HotTarget entries. An empty warm region is first filled by a pass over the cold array, under a warm
			 * limit sampled for WarmTarget entries. When few cold entries are left, or none is below a limit (NaN
			 * costs only), every entry goes hot and the limits are lifted for good.
			 */
			void
			refill () noexcept
			{
				if ( !m_unlimited && m_warmEnd == 0 )
				{
					this->partitionWarm();
				}

				if ( m_unlimited )
				{
					for ( const auto & entry : m_cold )
					{
						this->appendHot(entry);
					}

					m_cold.clear();
					m_warmEnd = 0;
				}
				else
				{
					m_limit = m_warmEnd <= 2 * HotTarget ? m_warmLimit : this->sampledLimit(m_warmEnd, HotTarget);

					for ( size_t index = 0; index < m_warmEnd; )
					{
						const auto entry = m_cold[index];

						if ( aheadOf(entry.cost, entry.tieBreakHigh, m_limit) )
						{
							this->removeCold(index);
							this->appendHot(entry);
						}
						else
						{
							++index;
						}
					}
				}

				if ( this->hotSize() == 0 )
				{
					m_unlimited = true;
					this->refill();

					return;
				}

				for ( auto index = this->hotSize() / Arity + 1; index-- > 0; )
				{
					this->siftDown(index);
				}
			}

			/* Moves the cold entries below a new warm limit to the front of the (unpartitioned) cold array. */
			void
			partitionWarm () noexcept
			{
				if ( m_cold.size() <= 2 * HotTarget )
				{
					m_unlimited = true;

					return;
				}

				m_warmLimit = this->sampledLimit(m_cold.size(), WarmTarget);

				for ( size_t index = 0; index < m_cold.size(); ++index )
				{
					const auto entry = m_cold[index];

					if ( aheadOf(entry.cost, entry.tieBreakHigh, m_warmLimit) )
					{
						this->moveCold(m_warmEnd, index);
						m_cold[m_warmEnd] = entry;
						m_places[entry.slot] = coldPlace(m_warmEnd++);
					}
				}
			}

			/* The key (its low half zero) of the sampled entry among the first cold ones whose rank matches a count of them. */
			[[nodiscard]]
			Entry
			sampledLimit (size_t count, size_t wanted) const noexcept
			{
				std::array< Entry, LimitSamples > samples;
				const auto stride = count / LimitSamples;

				for ( size_t index = 0; index < LimitSamples; ++index )
				{
					samples[index] = m_cold[index * stride];
				}

				const auto rank = std::clamp< size_t >(wanted * LimitSamples / count, 1, LimitSamples - 1);

				/* NaN costs last, so that the limit is a number whenever the sample has one at that rank. */
				std::nth_element(samples.begin(), samples.begin() + static_cast< ptrdiff_t >(rank), samples.end(), [] (const Entry & lhs, const Entry & rhs) {
					if ( std::isnan(lhs.cost) || std::isnan(rhs.cost) )
					{
						return !std::isnan(lhs.cost) && std::isnan(rhs.cost);
					}

					return aheadOf(lhs.cost, lhs.tieBreakHigh, rhs);
				});

				return {samples[rank].cost, samples[rank].tieBreakHigh, 0};
			}

			/* Moves the entry at an index up or down to its place after its key changed. */
			void
			restore (size_t index) noexcept
			{
				if ( index > 0 && this->better(this->at(index), this->at((index - 1) / Arity)) )
				{
					this->siftUp(index);
				}
				else
				{
					this->siftDown(index);
				}
			}

			void
			siftUp (size_t index) noexcept
			{
				const auto moving = this->at(index);

				while ( index > 0 )
				{
					const auto parent = (index - 1) / Arity;

					if ( !this->better(moving, this->at(parent)) )
					{
						break;
					}

					this->place(index, this->at(parent));
					index = parent;
				}

				this->place(index, moving);
			}

			void
			siftDown (size_t index) noexcept
			{
				const auto count = this->hotSize();

				if ( index >= count )
				{
					return;
				}

				const auto moving = this->at(index);

				while ( true )
				{
					const auto firstChild = Arity * index + 1;

					if ( firstChild >= count )
					{
						break;
					}

					/* The sibling groups one level further down, while this one is compared. */
					for ( auto grandchild = Arity * firstChild + 1; grandchild < count && grandchild <= Arity * (firstChild + Arity - 1) + 1; grandchild += Arity )
					{
						__builtin_prefetch(&this->at(grandchild));
					}

					auto best = firstChild;
					const auto lastChild = std::min(firstChild + Arity, count);

					for ( auto child = firstChild + 1; child < lastChild; ++child )
					{
						if ( this->better(this->at(child), this->at(best)) )
						{
							best = child;
						}
					}

					if ( !this->better(this->at(best), moving) )
					{
						break;
					}

					this->place(index, this->at(best));
					index = best;
				}

				this->place(index, moving);
			}

			void
			place (size_t index, const Entry & entry) noexcept
			{
				this->at(index) = entry;
				m_places[entry.slot] = static_cast< uint32_t >(index);
			}

			/* The arrays start on a cache line (and are offered huge pages when large). */
			std::vector< Entry, LargePageAllocator< Entry > > m_heap;
			std::vector< Entry, LargePageAllocator< Entry > > m_cold;
			std::vector< Slot, LargePageAllocator< Slot > > m_slots;
			/* The place of each slot (Absent when out of the queue), apart from the slots: every step of a sift
			 * writes one, and this array is small enough to stay in the caches where the slots are not. */
			std::vector< uint32_t, LargePageAllocator< uint32_t > > m_places;
			std::vector< uint32_t > m_released;
			/* Hot keys are below the limit, warm ones below the warm limit (their low halves are zero); nothing is
			 * until the first refill. The warm region is the front of the cold array, up to m_warmEnd. */
			Entry m_limit{-std::numeric_limits< double >::infinity(), 0, 0};
			Entry m_warmLimit{-std::numeric_limits< double >::infinity(), 0, 0};
			size_t m_warmEnd{0};
			bool m_unlimited{false};
	};
}
