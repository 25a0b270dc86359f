/*
 * Implements a byte stream over one disk file, used in a single direction fixed at construction.
 * The mode decides which of the two standard streams is opened, and read(), write(), tell() and
 * seek() all choose by it. Failures are reported as false or -1, and the standard stream's own
 * state carries them from call to call.
 */
#include "FileStream.hpp"

#include <limits>

#include "IO.hpp"

namespace Ovl::Base::IO
{
	namespace
	{
		[[nodiscard]]
		std::ios::seekdir
		seekDirection (int origin) noexcept
		{
			switch ( origin )
			{
				case ByteStream::FromCurrent :
					return std::ios::cur;

				case ByteStream::FromEnd :
					return std::ios::end;

				default :
					return std::ios::beg;
			}
		}

		[[nodiscard]]
		bool
		fitsStreamSize (uint64_t count) noexcept
		{
			// std::streamsize is signed, so a larger count would turn negative in the casts of
			// read() and write().
			return count <= static_cast< uint64_t >(std::numeric_limits< std::streamsize >::max());
		}
	}

	FileStream::FileStream (const std::filesystem::path & path, Mode mode)
		: m_mode{mode}
	{
		if ( m_mode == Mode::Read )
		{
			if ( openInputFile(path, m_input, std::ios::binary) )
			{
				m_input.seekg(0, std::ios::end);
				const auto position = static_cast< std::streamoff >(m_input.tellg());
				// tellg() answers -1 on failure, which the unsigned cast would turn into a huge
				// size.
				m_size = position < 0 ? 0 : static_cast< uint64_t >(position);
				// Drops an error left by the measurement, which would otherwise make the seek back
				// to the start fail.
				m_input.clear();
				m_input.seekg(0, std::ios::beg);
			}
		}
		else
		{
			openOutputFile(path, m_output, std::ios::binary | std::ios::trunc);
		}
	}

	bool
	FileStream::read (void * destination, uint64_t count)
	{
		if ( m_mode != Mode::Read || !m_input.is_open() || !fitsStreamSize(count) )
		{
			return false;
		}

		m_input.read(static_cast< char * >(destination), static_cast< std::streamsize >(count));

		return !m_input.fail() && !m_input.bad();
	}

	bool
	FileStream::write (const void * source, uint64_t count)
	{
		if ( m_mode != Mode::Write || !m_output.is_open() || !fitsStreamSize(count) )
		{
			return false;
		}

		m_output.write(static_cast< const char * >(source), static_cast< std::streamsize >(count));

		return !m_output.fail() && !m_output.bad();
	}

	bool
	FileStream::isOpen () const
	{
		return m_mode == Mode::Read ? m_input.is_open() : m_output.is_open();
	}

	uint64_t
	FileStream::size () const
	{
		return m_size;
	}

	int64_t
	FileStream::tell ()
	{
		std::streamoff position = -1;

		if ( m_mode == Mode::Write )
		{
			if ( !m_output.fail() && !m_output.bad() )
			{
				position = m_output.tellp();
			}
		}
		else
		{
			position = m_input.tellg();
		}

		return position < 0 ? -1 : static_cast< int64_t >(position);
	}

	int64_t
	FileStream::seek (int64_t offset, int origin)
	{
		if ( m_mode == Mode::Write )
		{
			m_output.seekp(offset, seekDirection(origin));
		}
		else
		{
			// Only the end-of-file bit is dropped. A read past the end also sets the fail bit,
			// which stays, so the seek does nothing and tell() returns -1.
			m_input.clear(m_input.rdstate() & ~std::ios::eofbit);
			m_input.seekg(offset, seekDirection(origin));
		}

		return this->tell();
	}
}
