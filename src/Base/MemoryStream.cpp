/*
 * Gives one stream interface over two kinds of memory: a fixed byte range that is read, or a
 * caller's vector that is written and grows on demand. Where both could apply, size, tell and seek
 * look at the byte range first. Neither memory is owned here, so it must outlive the stream.
 * Failures come back as false or -1 and leave the position unchanged.
 */
#include "MemoryStream.hpp"

#include <cstring>
#include <exception>

namespace Ovl::Base::IO
{
	namespace
	{
		/* Lengthens a vector with zero bytes up to length; false when it cannot hold that much. */
		[[nodiscard]]
		bool
		lengthen (std::vector< std::byte > & vector, uint64_t length) noexcept
		{
			if ( length <= vector.size() )
			{
				return true;
			}

			// Checked before the cast, so a 64-bit length cannot be truncated where size_t is
			// narrower.
			if ( length > vector.max_size() )
			{
				return false;
			}

			try
			{
				vector.resize(static_cast< size_t >(length));
			}
			catch ( const std::exception & )
			{
				return false;
			}

			return true;
		}
	}

	MemoryStream::MemoryStream (const std::byte * bytes, uint64_t count) noexcept
		: m_bytes{bytes},
		m_count{count}
	{

	}

	MemoryStream::MemoryStream (std::vector< std::byte > & output) noexcept
		: m_output{&output}
	{
		output.clear();
	}

	bool
	MemoryStream::read (void * destination, uint64_t count)
	{
		// All or nothing: with 10 bytes and position 8, asking for 3 fails since only 2 remain.
		// Testing the position first keeps the subtraction from wrapping.
		if ( m_bytes == nullptr || m_readPosition > m_count || count > m_count - m_readPosition )
		{
			return false;
		}

		if ( count > 0 )
		{
			std::memcpy(destination, m_bytes + m_readPosition, static_cast< size_t >(count));
			m_readPosition += count;
		}

		return true;
	}

	bool
	MemoryStream::write (const void * source, uint64_t count)
	{
		if ( m_output == nullptr || count > UINT64_MAX - m_writePosition )
		{
			return false;
		}

		const auto end = m_writePosition + count;

		// Overwriting inside the vector keeps its tail: size 10, position 4, count 3 ends at 7, so
		// nothing is resized.
		if ( !lengthen(*m_output, end) )
		{
			return false;
		}

		if ( count > 0 )
		{
			std::memcpy(m_output->data() + m_writePosition, source, static_cast< size_t >(count));
		}

		m_writePosition = end;

		return true;
	}

	bool
	MemoryStream::isOpen () const
	{
		return m_bytes != nullptr || m_output != nullptr;
	}

	uint64_t
	MemoryStream::size () const
	{
		if ( m_bytes != nullptr )
		{
			return m_count;
		}

		return m_output != nullptr ? m_output->size() : 0;
	}

	int64_t
	MemoryStream::tell ()
	{
		if ( m_bytes != nullptr )
		{
			return static_cast< int64_t >(m_readPosition);
		}

		return m_output != nullptr ? static_cast< int64_t >(m_writePosition) : -1;
	}

	int64_t
	MemoryStream::seek (int64_t offset, int origin)
	{
		if ( !this->isOpen() )
		{
			return -1;
		}

		int64_t target = 0;

		switch ( origin )
		{
			case FromStart :
				target = offset;
				break;

			case FromCurrent :
				if ( __builtin_add_overflow(this->tell(), offset, &target) )
				{
					return -1;
				}
				break;

			case FromEnd :
				if ( this->size() > static_cast< uint64_t >(INT64_MAX) || __builtin_add_overflow(static_cast< int64_t >(this->size()), offset, &target) )
				{
					return -1;
				}
				break;

			default :
				target = 0;
				break;
		}

		if ( target < 0 )
		{
			return -1;
		}

		const auto position = static_cast< uint64_t >(target);

		if ( m_bytes != nullptr )
		{
			if ( position > m_count )
			{
				return -1;
			}

			m_readPosition = position;

			return target;
		}

		// Seeking past the end grows the output at once, zero-filling the gap, whereas a byte
		// range refuses it.
		if ( !lengthen(*m_output, position) )
		{
			return -1;
		}

		m_writePosition = position;

		return target;
	}
}
