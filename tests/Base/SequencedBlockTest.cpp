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
	 * writer's versions come in order, and the spoilt copies are refused instead. The writers go on past their
	 * versions until the reader has accepted copies beside them, so that a loaded machine, which may run both
	 * writers to their end before the reader starts, still makes them overlap. */
	TEST(SequencedBlock, AcceptedCopiesNeverMixTwoWrites)
	{
		constexpr uint64_t Versions{20000};
		constexpr uint64_t WantedAccepted{64};

		SequencedBlock< sizeof(Block) > published;
		std::mutex writersLock;
		std::atomic_bool stop{false};
		std::atomic_int finished{0};
		std::atomic< uint64_t > acceptedBeside{0};
		std::array< std::atomic< uint64_t >, 2 > written{};
		std::vector< std::thread > writers;

		for ( uint64_t writer = 0; writer < 2; ++writer )
		{
			writers.emplace_back([&, writer] {
				for ( uint64_t version = 1; !stop.load(); ++version )
				{
					if ( version > Versions && acceptedBeside.load(std::memory_order_relaxed) >= WantedAccepted )
					{
						break;
					}

					/* The writer is the lowest bit, so that a copy tells whose write it holds. */
					const auto block = filled(version * 2 + writer);
					const std::lock_guard< std::mutex > lock{writersLock};

					published.publish(block.data());
					written[writer].store(version);
				}

				++finished;
			});
		}

		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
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

			/* Counted only while both writers still run: those copies were taken beside their writes. */
			if ( finished.load() == 0 )
			{
				acceptedBeside.fetch_add(1, std::memory_order_relaxed);
			}

			const auto writer = copy.front() % 2;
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
		EXPECT_GE(acceptedBeside.load(), WantedAccepted) << "copies taken while both writers ran, of " << accepted;

		/* Quiet again: the copy is the last write, whoever made it, and each write moved the sequence by two. */
		ASSERT_TRUE(published.tryCopyTo(copy.data()));
		EXPECT_EQ(published.sequence(), 2 * (written[0].load() + written[1].load()));
		EXPECT_TRUE(copy == filled(written[0].load() * 2) || copy == filled(written[1].load() * 2 + 1)) << copy.front();
	}
}
