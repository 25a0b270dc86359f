/*
 * Streams 16-bit PCM samples into a new WAV file whose length is unknown until the end. open()
 * resets the per-file state and writes a header describing zero data bytes, append() adds samples
 * behind it, and finish() patches the two size fields and closes. Writes go through writeAt() at
 * explicit offsets, so m_dataBytes alone decides where the next samples land and what sizes the
 * header finally states.
 */
#include "WaveFileWriter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Ovl::Audio
{
	namespace
	{
		// Shifts out the lowest byte first, so the result does not depend on the host's byte
		// order: 44100 (0xAC44) over 4 bytes gives 44 AC 00 00.
		void
		putLittleEndian (uint8_t * target, uint32_t value, size_t bytes) noexcept
		{
			for ( size_t index = 0; index < bytes; ++index )
			{
				target[index] = static_cast< uint8_t >((value >> (8U * index)) & 0xFFU);
			}
		}
	}

	WaveFileWriter::WaveFileWriter (uint16_t channels, uint32_t frequency, uint64_t dataLimit) noexcept :
		m_channels{channels},
		m_frequency{frequency},
		m_dataLimit{std::min(dataLimit, MaximumDataBytes)}
	{

	}

	WaveFileWriter::~WaveFileWriter ()
	{
		if ( this->isOpen() )
		{
			static_cast< void >(this->finish());
		}
	}

	WaveFileWriter::OpenResult
	WaveFileWriter::open (const std::filesystem::path & path) noexcept
	{
		if ( this->isOpen() )
		{
			static_cast< void >(this->finish());
		}

		m_dataBytes = 0;
		m_failed = false;
		m_limitReached = false;

		// O_EXCL makes the existence check and the creation one atomic step, so no file can appear
		// in between and be overwritten.
		m_descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

		if ( m_descriptor < 0 )
		{
			return errno == EEXIST ? OpenResult::AlreadyExists : OpenResult::CreationFailed;
		}

		std::array< uint8_t, HeaderSize > header{};
		std::memcpy(header.data(), "RIFF", 4);
		// The RIFF size excludes its own first 8 bytes: 44 - 8 = 36 while there are no samples.
		putLittleEndian(header.data() + 4, 36, 4);
		std::memcpy(header.data() + 8, "WAVEfmt ", 8);
		putLittleEndian(header.data() + 16, 16, 4);
		putLittleEndian(header.data() + 20, 1, 2);
		putLittleEndian(header.data() + 22, m_channels, 2);
		putLittleEndian(header.data() + 24, m_frequency, 4);
		putLittleEndian(header.data() + 28, m_frequency * this->blockAlign(), 4);
		putLittleEndian(header.data() + 32, this->blockAlign(), 2);
		putLittleEndian(header.data() + 34, 16, 2);
		std::memcpy(header.data() + 36, "data", 4);
		putLittleEndian(header.data() + 40, 0, 4);

		if ( !this->writeAt(header.data(), header.size(), 0) )
		{
			::close(m_descriptor);
			m_descriptor = -1;

			return OpenResult::HeaderFailed;
		}

		return OpenResult::Opened;
	}

	WaveFileWriter::AppendResult
	WaveFileWriter::append (const int16_t * samples, size_t sampleCount) noexcept
	{
		if ( m_failed || !this->isOpen() )
		{
			return AppendResult::WriteFailed;
		}

		if ( m_limitReached )
		{
			return AppendResult::LimitReached;
		}

		uint64_t bytes = static_cast< uint64_t >(sampleCount) * sizeof(int16_t);
		// Rounds down to whole frames so a cut never splits one: with 10 bytes left in stereo, 10
		// / 4 * 4 = 8. An append that exactly fills the room still returns Written; the next
		// non-empty one reports the limit.
		const uint64_t room = (m_dataLimit - m_dataBytes) / this->blockAlign() * this->blockAlign();

		if ( bytes > room )
		{
			bytes = room;
			m_limitReached = true;
		}

		if ( bytes > 0 && !this->writeAt(samples, static_cast< size_t >(bytes), HeaderSize + m_dataBytes) )
		{
			m_failed = true;

			return AppendResult::WriteFailed;
		}

		// Advanced only after a complete write, so a failed append is not counted. The cast cannot
		// truncate, since the constructor caps the limit below 2^32.
		m_dataBytes += static_cast< uint32_t >(bytes);

		return m_limitReached ? AppendResult::LimitReached : AppendResult::Written;
	}

	bool
	WaveFileWriter::finish () noexcept
	{
		if ( !this->isOpen() )
		{
			return false;
		}

		std::array< uint8_t, 4 > field{};
		putLittleEndian(field.data(), m_dataBytes + 36U, 4);
		bool success = !m_failed && this->writeAt(field.data(), field.size(), 4);
		putLittleEndian(field.data(), m_dataBytes, 4);
		// The call stands left of && so that it runs even after an earlier failure; close() below
		// does likewise, which releases the descriptor in every case.
		success = this->writeAt(field.data(), field.size(), 40) && success;
		success = ::close(m_descriptor) == 0 && success;
		m_descriptor = -1;

		return success;
	}

	bool
	WaveFileWriter::writeAt (const void * data, size_t size, uint64_t offset) const noexcept
	{
		const auto * bytes = static_cast< const uint8_t * >(data);

		while ( size > 0 )
		{
			const auto written = ::pwrite(m_descriptor, bytes, size, static_cast< off_t >(offset));

			if ( written < 0 )
			{
				// A signal interrupted the call before any byte was written, so the same range is
				// tried again.
				if ( errno == EINTR )
				{
					continue;
				}

				return false;
			}

			if ( written == 0 )
			{
				return false;
			}

			bytes += written;
			size -= static_cast< size_t >(written);
			offset += static_cast< uint64_t >(written);
		}

		return true;
	}
}
