#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Ovl::Tests
{
	/** @brief Assembles a little-endian binary file field by field, for readers of outside bytes. */
	class ByteBuilder final
	{
		public:

			template< typename value_t >
			ByteBuilder &
			put (value_t value)
			{
				char bytes[sizeof(value_t)];
				std::memcpy(bytes, &value, sizeof(value_t));
				m_bytes.append(bytes, sizeof(value_t));

				return *this;
			}

			ByteBuilder & i8 (uint8_t value) { return this->put(value); }
			ByteBuilder & i16 (int16_t value) { return this->put(value); }
			ByteBuilder & u16 (uint16_t value) { return this->put(value); }
			ByteBuilder & i32 (int32_t value) { return this->put(value); }
			ByteBuilder & u32 (uint32_t value) { return this->put(value); }
			ByteBuilder & f32 (float value) { return this->put(value); }

			/** @brief Appends text, padded with zero bytes (or cut) to width when width is not 0. */
			ByteBuilder &
			text (std::string_view value, size_t width = 0)
			{
				if ( width == 0 )
				{
					m_bytes.append(value);
				}
				else
				{
					m_bytes.append(value.substr(0, width));
					m_bytes.append(width - std::min(width, value.size()), '\0');
				}

				return *this;
			}

			ByteBuilder & zeros (size_t count) { m_bytes.append(count, '\0'); return *this; }

			/** @brief Overwrites a 32-bit field already written at offset. */
			template< typename value_t >
			ByteBuilder &
			patch (size_t offset, value_t value)
			{
				std::memcpy(m_bytes.data() + offset, &value, sizeof(value_t));

				return *this;
			}

			[[nodiscard]] size_t size () const noexcept { return m_bytes.size(); }
			[[nodiscard]] const std::string & bytes () const noexcept { return m_bytes; }

		private:

			std::string m_bytes;
	};
}
