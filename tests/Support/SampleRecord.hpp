#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/ByteStream.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A small binary format for testing readers of byte streams: the magic "SREC",
	 * a 16-bit entry count, then for each entry a 32-bit length and that many bytes
	 * (little-endian). The reader checks every field against what the stream still holds.
	 */
	struct SampleRecord
	{
		std::vector< std::string > entries;

		/** @brief The encoded form. */
		[[nodiscard]]
		std::vector< std::byte >
		encode () const
		{
			std::vector< std::byte > bytes;

			const auto append = [&bytes] (const void * source, size_t count) {
				const auto * first = static_cast< const std::byte * >(source);
				bytes.insert(bytes.end(), first, first + count);
			};

			append("SREC", 4);
			const auto count = static_cast< uint16_t >(entries.size());
			append(&count, sizeof(count));

			for ( const auto & entry : entries )
			{
				const auto length = static_cast< uint32_t >(entry.size());
				append(&length, sizeof(length));
				append(entry.data(), entry.size());
			}

			return bytes;
		}

		/** @brief Reads a record; false, with nothing read past the stream, on any truncation or hostile field. */
		[[nodiscard]]
		bool
		decode (Base::IO::ByteStream & stream)
		{
			entries.clear();

			char magic[4]{};
			uint16_t count = 0;

			if ( !stream.read(magic, sizeof(magic)) || std::memcmp(magic, "SREC", 4) != 0 || !stream.read(&count, sizeof(count)) )
			{
				return false;
			}

			for ( uint16_t index = 0; index < count; ++index )
			{
				uint32_t length = 0;

				if ( !stream.read(&length, sizeof(length)) )
				{
					return false;
				}

				const auto position = stream.tell();

				if ( position < 0 || length > stream.size() - static_cast< uint64_t >(position) )
				{
					return false;
				}

				std::string entry(length, '\0');

				if ( !stream.read(entry.data(), length) )
				{
					return false;
				}

				entries.push_back(std::move(entry));
			}

			return true;
		}
	};
}
