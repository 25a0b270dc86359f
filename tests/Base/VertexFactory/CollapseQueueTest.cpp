#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Base/VertexFactory/CollapseQueue.hpp"

using namespace Ovl::Base::VertexFactory;

namespace
{
	/* The queue's order: cost, then the whole tie-break key, then (never reached, keys differ) the slot. */
	using Key = std::tuple< double, uint64_t, uint32_t >;

	/*
	 * Candidates whose costs often tie and whose tie-break keys often share their high half, so that every part
	 * of the order is used; the low half is a counter, so that no two keys are the same. Enough of them that the
	 * queue goes through its warm partition, the refills of its hot tier and its last, unlimited tier.
	 */
	class CollapseQueueTest : public testing::Test
	{
		protected:

			static constexpr uint32_t Count{300000};

			CollapseCandidate
			nextCandidate ()
			{
				CollapseCandidate candidate;
				candidate.cost = static_cast< double >(m_random() % 2000) / 8.0;
				candidate.tieBreakKey = ((m_random() % 4) << 32) | m_counter++;

				return candidate;
			}

			std::mt19937_64 m_random{20240917};
			uint32_t m_counter{0};
	};
}

TEST_F(CollapseQueueTest, PopsInTheOrderOfOneSortOverEveryKey)
{
	CollapseQueue queue;
	std::vector< Key > expected;

	queue.reserve(Count);

	for ( uint32_t index = 0; index < Count; ++index )
	{
		const auto candidate = this->nextCandidate();
		const auto slot = queue.allocate(candidate);

		queue.append(slot);
		expected.emplace_back(candidate.cost, candidate.tieBreakKey, slot);
	}

	std::sort(expected.begin(), expected.end());

	for ( const auto & [cost, tieBreakKey, slot] : expected )
	{
		ASSERT_FALSE(queue.empty());
		ASSERT_EQ(queue.pop(), slot) << "cost " << cost;
	}

	EXPECT_TRUE(queue.empty());
}

/* Between pops, queued slots get new keys (lower and higher: a hot key that only grew is brought up to date
 * lazily), some are released and new slots take their places, as a collapse does with the edges around it. */
TEST_F(CollapseQueueTest, FollowsUpdatesReleasesAndNewSlotsBetweenPops)
{
	CollapseQueue queue;
	std::set< Key > expected;
	std::vector< Key > keyOf;
	/* The queued slots, for a random pick, and each slot's index among them. */
	std::vector< uint32_t > queued;
	std::vector< uint32_t > queuedIndex;

	const auto track = [&] (uint32_t slot, const CollapseCandidate & candidate) {
		if ( slot >= keyOf.size() )
		{
			keyOf.resize(slot + 1);
			queuedIndex.resize(slot + 1);
		}

		keyOf[slot] = {candidate.cost, candidate.tieBreakKey, slot};
		expected.insert(keyOf[slot]);
		queuedIndex[slot] = static_cast< uint32_t >(queued.size());
		queued.push_back(slot);
	};
	const auto untrack = [&] (uint32_t slot) {
		expected.erase(keyOf[slot]);
		queued[queuedIndex[slot]] = queued.back();
		queuedIndex[queued.back()] = queuedIndex[slot];
		queued.pop_back();
	};

	for ( uint32_t index = 0; index < Count; ++index )
	{
		const auto candidate = this->nextCandidate();
		const auto slot = queue.allocate(candidate);

		queue.append(slot);
		track(slot, candidate);
	}

	size_t pops = 0;

	while ( !expected.empty() )
	{
		const auto best = std::get< 2 >(*expected.begin());

		ASSERT_EQ(queue.pop(), best) << "pop " << pops;
		untrack(best);
		++pops;

		for ( int operation = 0; operation < 3 && !queued.empty(); ++operation )
		{
			const auto slot = queued[m_random() % queued.size()];

			switch ( m_random() % 4 )
			{
				case 0 :
					untrack(slot);
					queue.release(slot);

					/* A new slot in its place, in the first half only, so that the queue runs empty in the end. */
					if ( pops < Count / 2 )
					{
						const auto candidate = this->nextCandidate();
						const auto reused = queue.allocate(CollapseCandidate{});

						queue.update(reused, candidate);
						track(reused, candidate);
					}
					break;

				default :
				{
					auto candidate = this->nextCandidate();

					/* Often just above the key held now, the lazy case. */
					if ( m_random() % 2 == 0 )
					{
						candidate.cost = std::get< 0 >(keyOf[slot]) + 0.125;
					}

					untrack(slot);
					queue.update(slot, candidate);
					track(slot, candidate);
					break;
				}
			}
		}
	}

	EXPECT_TRUE(queue.empty());
}
