#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/SequencedBlock.hpp"

namespace Ovl::Base
{
	namespace
	{
		/* The size of the standard material's block: 74 words. */
		using Block = std::array< uint64_t, 74 >;

		Block
		filled (uint64_t value)
		{
			Block block{};
			block.fill(value);

			return block;
		}
	}

	TEST(SequencedBlock, ACopyReturnsTheLastPublishedBytes)
	{
		SequencedBlock< sizeof(Block) > published;
		Block copy = filled(7);

		ASSERT_TRUE(published.tryCopyTo(copy.data()));
		EXPECT_EQ(copy, filled(0)) << "a new block is zeros";
		EXPECT_EQ(published.sequence(), 0U);

		/* Bytes that are not words of one value: each lands at its place. */
		std::array< std::byte, sizeof(Block) > pattern{};

		for ( size_t index = 0; index < pattern.size(); ++index )
		{
			pattern[index] = static_cast< std::byte >(index * 37 + 11);
		}

		published.publish(filled(3).data());
		published.publish(pattern.data());

		std::array< std::byte, sizeof(Block) > read{};
		ASSERT_TRUE(published.tryCopyTo(read.data()));
		EXPECT_EQ(read, pattern);
		EXPECT_EQ(published.sequence(), 4U) << "two per write, even between writes";
	}

	/* Writers on two threads (kept apart by their own lock, as the owner of a block does) publish blocks whose words
	 * all hold the version, while a reader copies: every copy accepted holds one version in all its words, each
	 * writer's versions come in order, and the spoilt copies are refused instead. */
	TEST(SequencedBlock, AcceptedCopiesNeverMixTwoWrites)
	{
		constexpr uint64_t Versions{20000};

		SequencedBlock< sizeof(Block) > published;
		std::mutex writersLock;
		std::atomic_bool stop{false};
		std::atomic_int finished{0};
		std::atomic_int completed{0};
		std::vector< std::thread > writers;

		for ( uint64_t writer = 0; writer < 2; ++writer )
		{
			writers.emplace_back([&, writer] {
				uint64_t version = 1;

				for ( ; version <= Versions && !stop.load(); ++version )
				{
					/* Writer 1's versions sit above writer 0's, so that a copy tells whose write it holds. */
					const auto block = filled(writer * Versions + version);
					const std::lock_guard< std::mutex > lock{writersLock};

					published.publish(block.data());
				}

				completed += version > Versions ? 1 : 0;
				++finished;
			});
		}

		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};
		std::array< uint64_t, 2 > lastSeen{0, 0};
		uint64_t accepted = 0;
		uint64_t mixed = 0;
		uint64_t backwards = 0;
		Block copy{};

		while ( std::chrono::steady_clock::now() < deadline && finished.load() < 2 )
		{
			if ( !published.tryCopyTo(copy.data()) )
			{
				continue;
			}

			++accepted;

			if ( std::ranges::any_of(copy, [&copy] (uint64_t word) { return word != copy.front(); }) )
			{
				++mixed;

				continue;
			}

			if ( copy.front() == 0 )
			{
				continue;
			}

			const auto writer = (copy.front() - 1) / Versions;
			backwards += copy.front() < lastSeen[writer] ? 1U : 0U;
			lastSeen[writer] = std::max(lastSeen[writer], copy.front());
		}

		stop = true;

		for ( auto & writer : writers )
		{
			writer.join();
		}

		EXPECT_EQ(mixed, 0U) << "of " << accepted << " accepted copies";
		EXPECT_EQ(backwards, 0U);
		EXPECT_GT(accepted, 0U);

		/* Quiet again: the copy is the last write, whoever made it. */
		ASSERT_TRUE(published.tryCopyTo(copy.data()));
		EXPECT_EQ(published.sequence() % 2, 0U);

		if ( completed.load() == 2 )
		{
			EXPECT_TRUE(copy == filled(Versions) || copy == filled(2 * Versions)) << copy.front();
			EXPECT_EQ(published.sequence(), 4 * Versions);
		}
	}
}
