#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "NonCryptographicHash.hpp"

namespace Ovl::Base
{
	/**
	 * @brief A hash-map key made of a byte string: equal only when every byte is equal, hashed over all its bytes.
	 * Numbers are appended as 8 little-endian bytes, texts as their 8-byte length followed by their bytes, so that two
	 * different sequences of fields never give the same bytes.
	 * @note A plain value: not guarded. Clearing keeps the capacity, so a scratch key can be rebuilt in place.
	 */
	class ExactKey final
	{
		public:

			ExactKey () noexcept = default;

			/** @brief Empties the key, keeping its capacity. */
			void clear () noexcept { m_bytes.clear(); }

			/** @brief Reserves room for a number of bytes. */
			void reserve (size_t bytes) { m_bytes.reserve(bytes); }

			/** @brief Appends a number as 8 little-endian bytes. */
			ExactKey &
			appendNumber (uint64_t number)
			{
				char bytes[8];

				for ( size_t index = 0; index < 8; ++index )
				{
					bytes[index] = static_cast< char >((number >> (index * 8)) & 0xFFU);
				}

				m_bytes.append(bytes, 8);

				return *this;
			}

			/** @brief Appends a text as its length (8 little-endian bytes) followed by its bytes. */
			ExactKey &
			appendText (std::string_view text)
			{
				this->appendNumber(text.size());
				m_bytes.append(text);

				return *this;
			}

			/** @brief Appends raw bytes as they are (the caller keeps the fields unambiguous). */
			ExactKey &
			appendBytes (std::string_view bytes)
			{
				m_bytes.append(bytes);

				return *this;
			}

			[[nodiscard]]
			bool empty () const noexcept { return m_bytes.empty(); }

			[[nodiscard]]
			size_t size () const noexcept { return m_bytes.size(); }

			/** @brief The bytes of the key. */
			[[nodiscard]]
			std::string_view bytes () const noexcept { return m_bytes; }

			[[nodiscard]]
			uint64_t hash () const noexcept { return cityHash64(m_bytes); }

			[[nodiscard]]
			bool operator== (const ExactKey & other) const noexcept = default;

		private:

			std::string m_bytes;
	};
}

template<>
struct std::hash< Ovl::Base::ExactKey >
{
	size_t
	operator() (const Ovl::Base::ExactKey & key) const noexcept
	{
		return static_cast< size_t >(key.hash());
	}
};
