#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "ByteStream.hpp"

namespace Ovl::Base::IO
{
	/**
	 * @brief A byte stream over one file on disk, open from construction to destruction or never.
	 * @note A failed read or write leaves the stream failed: later reads, writes and seeks fail too.
	 */
	class FileStream final : public ByteStream
	{
		public:

			/** @brief The direction of a file stream. */
			enum class Mode : uint8_t
			{
				Read = 0,
				Write = 1
			};

			/**
			 * @brief Opens a file: a regular file for reading (its size is measured once), or a file
			 * created or emptied for writing. A failed open gives a stream that is not open.
			 */
			FileStream (const std::filesystem::path & path, Mode mode);

			/** @copydoc ByteStream::read */
			[[nodiscard]]
			bool read (void * destination, uint64_t count) override;

			/** @copydoc ByteStream::write */
			[[nodiscard]]
			bool write (const void * source, uint64_t count) override;

			/** @brief Whether the file of the stream's own mode is open. */
			[[nodiscard]]
			bool isOpen () const override;

			/** @brief The size measured at opening; 0 in write mode and after a failed open. */
			[[nodiscard]]
			uint64_t size () const override;

			/** @copydoc ByteStream::tell */
			[[nodiscard]]
			int64_t tell () override;

			/** @brief Moves the position; an origin other than FromCurrent and FromEnd counts from the start. */
			int64_t seek (int64_t offset, int origin) override;

		private:

			Mode m_mode;
			std::ifstream m_input;
			std::ofstream m_output;
			uint64_t m_size{0};
	};
}
