#pragma once

#include <cstddef>
#include <cstdint>

namespace Ovl::Base::IO
{
	/**
	 * @brief The byte source or sink that every file-format reader and writer works on.
	 * @note A stream is used by one thread at a time. No operation logs or throws for an input
	 * or output failure: results tell. A stream that is not open answers false, 0 or -1.
	 */
	class ByteStream
	{
		public:

			/** @brief Seek origins, the C library's values. */
			static constexpr int FromStart{0};
			static constexpr int FromCurrent{1};
			static constexpr int FromEnd{2};

			ByteStream () noexcept = default;

			ByteStream (const ByteStream & copy) = delete;
			ByteStream (ByteStream && other) = delete;
			ByteStream & operator= (const ByteStream & copy) = delete;
			ByteStream & operator= (ByteStream && other) = delete;

			virtual ~ByteStream () = default;

			/** @brief Copies exactly count bytes into destination; false when fewer are available. */
			[[nodiscard]]
			virtual bool read (void * destination, uint64_t count) = 0;

			/** @brief Writes count bytes from source; true when all were accepted. */
			[[nodiscard]]
			virtual bool write (const void * source, uint64_t count) = 0;

			/** @brief Whether the stream has something to read from or write to. */
			[[nodiscard]]
			virtual bool isOpen () const = 0;

			/** @brief The size of the content in bytes. */
			[[nodiscard]]
			virtual uint64_t size () const = 0;

			/** @brief The current position, or -1. */
			[[nodiscard]]
			virtual int64_t tell () = 0;

			/**
			 * @brief Moves the position by offset from an origin (FromStart, FromCurrent or FromEnd).
			 * @return The new absolute position, or -1.
			 */
			virtual int64_t seek (int64_t offset, int origin) = 0;

			/** @brief Whether the whole content lies in memory, readable in place through data(). */
			[[nodiscard]]
			virtual bool isMemoryBacked () const { return false; }

			/** @brief The first byte of the content in memory, or null. */
			[[nodiscard]]
			virtual const std::byte * data () const { return nullptr; }
	};
}
