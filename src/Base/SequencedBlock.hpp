#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Ovl::Base
{
	/**
	 * @brief A published copy of a small block of bytes that one reader copies out without a lock while writers
	 * replace it (a sequence lock): a writer makes the sequence odd, stores the words, makes it even again; a read that
	 * saw the sequence odd or moved is discarded. Every shared word is an atomic, so a read racing a write is no data
	 * race, only a discarded copy.
	 * @note publish() and read() run on any thread under the owner's own lock of its writers (one writer at a time);
	 * tryCopyTo() runs on any thread without a lock. The size is a whole number of 8-byte words.
	 */
	template< size_t byte_count >
	class SequencedBlock final
	{
		static_assert(byte_count > 0 && byte_count % sizeof(uint64_t) == 0, "The block is a whole number of 8-byte words.");
		static_assert(std::atomic< uint64_t >::is_always_lock_free);

		public:

			static constexpr size_t WordCount{byte_count / sizeof(uint64_t)};

			/** @brief A block of zeros at version 0. */
			SequencedBlock () noexcept = default;

			SequencedBlock (const SequencedBlock & copy) = delete;
			SequencedBlock (SequencedBlock && other) = delete;
			SequencedBlock & operator= (const SequencedBlock & copy) = delete;
			SequencedBlock & operator= (SequencedBlock && other) = delete;

			~SequencedBlock () = default;

			/** @brief Replaces the block with byte_count bytes from source. Any thread; the caller keeps other writers out. */
			void
			publish (const void * source) noexcept
			{
				const auto * bytes = static_cast< const std::byte * >(source);
				const auto sequence = m_sequence.load(std::memory_order_relaxed);

				m_sequence.store(sequence + 1, std::memory_order_relaxed);

				/* Release stores: a reader that sees one of them also sees the odd sequence stored before it. */
				for ( size_t word = 0; word < WordCount; ++word )
				{
					uint64_t value;
					std::memcpy(&value, bytes + word * sizeof(uint64_t), sizeof(uint64_t));
					m_words[word].store(value, std::memory_order_release);
				}

				m_sequence.store(sequence + 2, std::memory_order_release);
			}

			/** @brief Copies the block into byte_count bytes at destination, for a caller that keeps the writers out. */
			void
			read (void * destination) const noexcept
			{
				auto * bytes = static_cast< std::byte * >(destination);

				for ( size_t word = 0; word < WordCount; ++word )
				{
					const uint64_t value = m_words[word].load(std::memory_order_relaxed);
					std::memcpy(bytes + word * sizeof(uint64_t), &value, sizeof(uint64_t));
				}
			}

			/**
			 * @brief Copies the block into byte_count bytes at destination. Any thread, no lock. False when a write ran
			 * meanwhile: destination then holds a mix and must be written again.
			 */
			[[nodiscard]]
			bool
			tryCopyTo (void * destination) const noexcept
			{
				auto * bytes = static_cast< std::byte * >(destination);
				const auto before = m_sequence.load(std::memory_order_acquire);

				if ( (before & 1U) != 0 )
				{
					return false;
				}

				/* Acquire loads: the sequence read after them is at least that of any write whose word they saw. */
				this->copyWords(bytes, std::make_index_sequence< WordCount >{});

				return m_sequence.load(std::memory_order_acquire) == before;
			}

			/** @brief Starts bringing the block into the cache (a hint before tryCopyTo()). */
			void
			prefetch () const noexcept
			{
				constexpr size_t LineSize{64};

				for ( size_t offset = 0; offset < sizeof(*this); offset += LineSize )
				{
					__builtin_prefetch(reinterpret_cast< const std::byte * >(this) + offset);
				}
			}

			/** @brief The number of writes so far, twice (odd while one runs). */
			[[nodiscard]]
			uint64_t sequence () const noexcept { return m_sequence.load(std::memory_order_acquire); }

		private:

			/* The copy unrolled: a loop of atomic loads is not unrolled by the compiler, and its counting keeps the
			 * processor from reaching the cache misses of the next block while it copies this one. */
			template< size_t... words >
			void
			copyWords (std::byte * bytes, std::index_sequence< words... > /*indices*/) const noexcept
			{
				((this->copyWord< words >(bytes)), ...);
			}

			template< size_t word >
			void
			copyWord (std::byte * bytes) const noexcept
			{
				const uint64_t value = m_words[word].load(std::memory_order_acquire);
				std::memcpy(bytes + word * sizeof(uint64_t), &value, sizeof(uint64_t));
			}

			std::atomic< uint64_t > m_sequence{0};
			std::array< std::atomic< uint64_t >, WordCount > m_words{};
	};
}
