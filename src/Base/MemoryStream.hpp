#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteStream.hpp"

namespace Ovl::Base::IO
{
	/**
	 * @brief A byte stream that reads a caller's block of memory or writes into a caller's vector.
	 * @note The stream owns nothing: the caller keeps the memory alive as long as the stream, and the
	 * stream is the only user of a vector it writes into. The form (reading or writing) is fixed for life.
	 */
	class MemoryStream final : public ByteStream
	{
		public:

			/** @brief Reads count bytes starting at bytes, from position 0. */
			MemoryStream (const std::byte * bytes, uint64_t count) noexcept;

			/** @brief Writes into the vector, which is emptied first. */
			explicit MemoryStream (std::vector< std::byte > & output) noexcept;

			/** @brief Copies count bytes from the read position; false when fewer remain (reading 0 bytes at the end succeeds). */
			[[nodiscard]]
			bool read (void * destination, uint64_t count) override;

			/** @brief Writes at the write position, over what is there, lengthening the vector with zero bytes as needed. */
			[[nodiscard]]
			bool write (const void * source, uint64_t count) override;

			/** @copydoc ByteStream::isOpen */
			[[nodiscard]]
			bool isOpen () const override;

			/** @brief The count of the memory block, or the vector's current length. */
			[[nodiscard]]
			uint64_t size () const override;

			/** @copydoc ByteStream::tell */
			[[nodiscard]]
			int64_t tell () override;

			/**
			 * @brief Moves the position; an unknown origin moves to 0. A reading stream refuses a target past
			 * its end; a writing stream lengthens its vector with zero bytes up to the target.
			 */
			int64_t seek (int64_t offset, int origin) override;

			/** @brief Always true. */
			[[nodiscard]]
			bool isMemoryBacked () const override { return true; }

			/** @brief The memory block read from; null for a writing stream. */
			[[nodiscard]]
			const std::byte * data () const override { return m_bytes; }

		private:

			const std::byte * m_bytes{nullptr};
			uint64_t m_count{0};
			uint64_t m_readPosition{0};
			std::vector< std::byte > * m_output{nullptr};
			uint64_t m_writePosition{0};
	};
}
