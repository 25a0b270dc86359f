/*
 * Builds a response head and body from bytes that arrive in pieces of any size. feed() runs a
 * state machine over each piece and keeps unfinished lines in buffers between calls. Once the head
 * is whole, onHeaderSectionComplete() decides how the body ends: at once, after a counted length,
 * after the last chunk, or when the connection closes. The caller must report the end of the
 * stream through finish(), the one place where a body read until close completes. Chunk-size
 * lines, chunk terminators and the trailer share m_lineBuffer, so each state leaves it empty for
 * the next.
 */
#include "HTTPResponseParser.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Base/Logging.hpp"
#include "Base/String.hpp"
#include "URI.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::HTTPResponseParser"};
		constexpr std::string_view HeadTerminator{"\r\n\r\n"};

		/* Digits only, at least one, fitting in 64 bits (leading zeros allowed). */
		bool
		parseStrictDecimal (std::string_view text, uint64_t & value) noexcept
		{
			if ( text.empty() )
			{
				return false;
			}

			// The output is overwritten from here on, even when a later character makes the call
			// fail.
			value = 0;

			for ( const auto character : text )
			{
				if ( character < '0' || character > '9' )
				{
					return false;
				}

				const auto digit = static_cast< uint64_t >(character - '0');

				// Tested before multiplying, as the product could wrap. With 1844674407370955161
				// read so far, a final 5 gives exactly UINT64_MAX and passes, while a 6 is
				// refused.
				if ( value > (UINT64_MAX - digit) / 10 )
				{
					return false;
				}

				value = value * 10 + digit;
			}

			return true;
		}

		int
		hexDigitValue (char character) noexcept
		{
			if ( character >= '0' && character <= '9' )
			{
				return character - '0';
			}

			if ( character >= 'a' && character <= 'f' )
			{
				return character - 'a' + 10;
			}

			if ( character >= 'A' && character <= 'F' )
			{
				return character - 'A' + 10;
			}

			return -1;
		}

		/* Hexadecimal digits only, at least one, fitting in 64 bits (leading zeros allowed). */
		bool
		parseStrictHexadecimal (std::string_view text, uint64_t & value) noexcept
		{
			if ( text.empty() )
			{
				return false;
			}

			value = 0;

			for ( const auto character : text )
			{
				const auto digit = hexDigitValue(character);

				// The shift needs the top four bits free. Sixteen "F" digits fill all 64 bits, so
				// a seventeenth digit is refused, while leading zeros cost nothing.
				if ( digit < 0 || value > (UINT64_MAX >> 4) )
				{
					return false;
				}

				value = (value << 4) | static_cast< uint64_t >(digit);
			}

			return true;
		}

		bool
		equalsIgnoringCase (std::string_view left, std::string_view right) noexcept
		{
			return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [] (char a, char b) {
				const auto lower = [] (char c) {
					return c >= 'A' && c <= 'Z' ? static_cast< char >(c - 'A' + 'a') : c;
				};

				return lower(a) == lower(b);
			});
		}

		/* Field lines of the raw head named Content-Length (any case), a colon after optional blanks.
		 * The field table keeps only the first value, so duplicates are counted here. */
		size_t
		countContentLengthLines (std::string_view head) noexcept
		{
			static constexpr std::string_view Name{"content-length"};

			size_t count = 0;
			size_t lineStart = 0;

			while ( lineStart < head.size() )
			{
				if ( head.size() - lineStart >= Name.size() && equalsIgnoringCase(head.substr(lineStart, Name.size()), Name) )
				{
					auto position = lineStart + Name.size();

					while ( position < head.size() && (head[position] == ' ' || head[position] == '\t') )
					{
						++position;
					}

					// The colon test keeps longer names out: in "Content-Length-Extra: 1" the name
					// is followed by a hyphen.
					if ( position < head.size() && head[position] == ':' )
					{
						++count;
					}
				}

				const auto lineFeed = head.find('\n', lineStart);

				// The head comes without its terminator, so its last line normally has no line
				// feed and the walk ends here.
				if ( lineFeed == std::string_view::npos )
				{
					break;
				}

				lineStart = lineFeed + 1;
			}

			return count;
		}
	}

	HTTPResponseParser::HTTPResponseParser (const Limits & limits, bool headRequest) noexcept
		: m_limits{limits},
		m_bodyLimit{limits.maxBodyBytes},
		m_headRequest{headRequest}
	{

	}

	HTTPResponseParser::Result
	HTTPResponseParser::fail (const char * message)
	{
		Logging::log(Severity::Error, TracerTag, std::string{"parsing failed : "} + message);

		// This state is final: feed() refuses further data at once, and finish() fails again.
		m_state = State::Failed;

		return Result::Failed;
	}

	bool
	HTTPResponseParser::appendBody (const char * data, size_t size)
	{
		// Tested for the whole piece before appending, so a refused piece leaves no part of itself
		// in the body.
		if ( this->bodyRoom() < size )
		{
			return false;
		}

		m_body.append(data, size);
		m_bodyBytesReceived += size;

		return true;
	}

	HTTPResponseParser::Result
	HTTPResponseParser::finish ()
	{
		if ( m_state == State::Complete )
		{
			return Result::Complete;
		}

		if ( m_state == State::ReadingUntilClose )
		{
			m_state = State::Complete;

			return Result::Complete;
		}

		// Also the result for a stream that ended before any byte arrived, or after an earlier
		// failure.
		return this->fail("the stream ended on a truncated response");
	}

	HTTPResponseParser::Result
	HTTPResponseParser::feed (const char * data, size_t size)
	{
		if ( m_state == State::Failed )
		{
			return Result::Failed;
		}

		size_t position = 0;

		// Each pass lets the current state take what it needs; the rest of the piece goes to the
		// next state. An empty piece skips the loop and just reports the state.
		while ( position < size )
		{
			const auto available = size - position;

			switch ( m_state )
			{
				case State::ReadingHead :
				{
					const auto previousSize = static_cast< uint64_t >(m_headBuffer.size());
					// The head buffer never grows past maxHeaderBytes, and the terminator counts
					// towards that limit.
					const auto room = m_limits.maxHeaderBytes > previousSize ? m_limits.maxHeaderBytes - previousSize : 0;
					const auto taken = static_cast< size_t >(std::min< uint64_t >(room, available));

					m_headBuffer.append(data + position, taken);
					position += taken;

					// The terminator can be split between two calls, so the search steps back
					// three bytes. If "abc\r\n\r" is buffered and "\n" arrives, the search starts
					// at 3 and finds it there.
					const auto searchFrom = previousSize >= 3 ? static_cast< size_t >(previousSize - 3) : 0;
					const auto terminator = m_headBuffer.find(HeadTerminator, searchFrom);

					if ( terminator != std::string::npos )
					{
						// An earlier terminator would have been found already, so headEnd lies
						// past previousSize and the step back stays within this call's data. With
						// 100 bytes buffered and headEnd at 80, position goes back by 20.
						const auto headEnd = terminator + HeadTerminator.size();

						/* The bytes that followed the terminator belong to the next state. */
						position -= m_headBuffer.size() - headEnd;

						auto head = m_headBuffer.substr(0, terminator);
						m_headBuffer.clear();

						if ( !this->onHeaderSectionComplete(head) )
						{
							return this->fail("invalid header section");
						}
					}
					else if ( m_headBuffer.size() >= m_limits.maxHeaderBytes )
					{
						return this->fail("header section exceeds the size limit");
					}
				}
					break;

				case State::ReadingFixedBody :
				case State::ReadingChunkData :
				{
					// Capped at what the body or chunk still lacks, so that bytes after it are
					// left for the next state.
					const auto count = std::min< uint64_t >(available, m_remaining);

					if ( this->bodyRoom() < count )
					{
						return this->fail("body exceeds the size limit");
					}

					m_body.append(data + position, static_cast< size_t >(count));
					m_bodyBytesReceived += count;
					m_remaining -= count;
					position += static_cast< size_t >(count);

					if ( m_remaining == 0 )
					{
						// A chunk is followed by its own line break, which must be consumed before
						// the next size line; a fixed body has none.
						m_state = m_state == State::ReadingFixedBody ? State::Complete : State::ReadingChunkDataEnd;
					}
				}
					break;

				case State::ReadingChunkSize :
				{
					const auto * lineFeed = static_cast< const char * >(std::memchr(data + position, '\n', available));
					// Counts the line feed too. Without one, the whole piece is part of an
					// unfinished line, which waits in m_lineBuffer for the next call.
					const auto wanted = lineFeed != nullptr ? static_cast< size_t >(lineFeed - (data + position)) + 1 : available;
					const auto room = m_limits.maxChunkLineBytes > m_lineBuffer.size() ? m_limits.maxChunkLineBytes - m_lineBuffer.size() : 0;

					if ( wanted > room )
					{
						return this->fail("chunk-size line exceeds the length limit");
					}

					m_lineBuffer.append(data + position, wanted);
					position += wanted;

					if ( lineFeed == nullptr )
					{
						break;
					}

					// Three bytes are the shortest valid line: one digit, a carriage return and a
					// line feed. A bare line feed is refused.
					if ( m_lineBuffer.size() < 3 || !m_lineBuffer.ends_with("\r\n") )
					{
						return this->fail("malformed chunk-size line terminator");
					}

					// A view into m_lineBuffer, which therefore may be cleared only after the size
					// is parsed. "1A;name=x\r\n" is cut to "1A", which gives 26.
					auto sizeText = std::string_view{m_lineBuffer}.substr(0, m_lineBuffer.size() - 2);

					/* A chunk extension is ignored. */
					if ( const auto semicolon = sizeText.find(';'); semicolon != std::string_view::npos )
					{
						sizeText = sizeText.substr(0, semicolon);
					}

					uint64_t chunkSize = 0;

					if ( !parseStrictHexadecimal(sizeText, chunkSize) )
					{
						return this->fail("malformed chunk size");
					}

					m_lineBuffer.clear();

					if ( chunkSize > 0 )
					{
						m_remaining = chunkSize;
						m_state = State::ReadingChunkData;
					}
					else
					{
						// A chunk of size 0 ends the body, and no data or data terminator follows
						// it.
						m_state = State::ReadingTrailer;
					}
				}
					break;

				case State::ReadingChunkDataEnd :
				{
					// The two bytes may come in separate calls. The buffer is empty on entry and
					// is left once it holds two, so the subtraction cannot wrap.
					const auto count = std::min(available, 2 - m_lineBuffer.size());

					m_lineBuffer.append(data + position, count);
					position += count;

					if ( m_lineBuffer.size() < 2 )
					{
						break;
					}

					if ( m_lineBuffer != "\r\n" )
					{
						return this->fail("malformed chunk data terminator");
					}

					m_lineBuffer.clear();
					m_state = State::ReadingChunkSize;
				}
					break;

				case State::ReadingTrailer :
					while ( position < size )
					{
						// Bytes are taken one at a time so that reading stops exactly at the end
						// of the trailer. The test comes before each byte, so a trailer of exactly
						// maxTrailerBytes is accepted.
						if ( m_lineBuffer.size() >= m_limits.maxTrailerBytes )
						{
							return this->fail("trailer section exceeds the size limit");
						}

						m_lineBuffer.push_back(data[position++]);

						// Without trailer fields the section is a lone line break; with fields it
						// ends on an empty line.
						if ( m_lineBuffer == "\r\n" || (m_lineBuffer.size() > 3 && m_lineBuffer.ends_with(HeadTerminator)) )
						{
							/* Trailer fields are neither parsed nor kept. */
							m_lineBuffer.clear();
							m_state = State::Complete;

							break;
						}
					}
					break;

				case State::ReadingUntilClose :
					if ( !this->appendBody(data + position, available) )
					{
						return this->fail("body exceeds the size limit");
					}

					position = size;
					break;

				case State::Complete :
					// The surplus is dropped and the finished response stays valid.
					Logging::log(Severity::Warning, TracerTag, "unexpected data past the end of the response.");

					return Result::Complete;

				case State::Failed :
					return Result::Failed;
			}
		}

		if ( m_state == State::Failed )
		{
			return Result::Failed;
		}

		return m_state == State::Complete ? Result::Complete : Result::NeedMore;
	}

	bool
	HTTPResponseParser::onHeaderSectionComplete (const std::string & head)
	{
		// Starts afresh for each head: add() keeps the first value of a name, so fields of an
		// interim response would otherwise hide those of the final one.
		m_response = HTTPResponse{};

		if ( !m_response.parse(head) )
		{
			return false;
		}

		const auto status = m_response.statusCode();

		if ( status < 100 || status > 599 )
		{
			return false;
		}

		if ( status < 200 )
		{
			/* Protocol switching is not supported. */
			if ( status == 101 )
			{
				return false;
			}

			// Incremented before the test: with a limit of 2, two interim responses pass and the
			// third fails.
			if ( ++m_interimResponses > m_limits.maxInterimResponses )
			{
				return false;
			}

			m_headBuffer.clear();

			// The state is still ReadingHead, so the bytes that follow are read as another head.
			return true;
		}

		if ( status > 299 )
		{
			// The minimum means that an unsuccessful status can lower the body limit but never
			// raise it. This must precede the Content-Length test below, which uses the result.
			m_bodyLimit = std::min(m_limits.maxBodyBytes, m_limits.maxUnsuccessfulBodyBytes);
		}

		// These responses have no body whatever their fields say, so this comes before the framing
		// fields are read. The answer to a HEAD request may announce 5000 bytes that never follow.
		if ( m_headRequest || status == 204 || status == 304 )
		{
			m_state = State::Complete;

			return true;
		}

		/* A Transfer-Encoding always wins over a Content-Length. */
		const auto transferEncoding = URI::toLowerASCII(String::trim(m_response.value("Transfer-Encoding")));

		if ( !transferEncoding.empty() )
		{
			if ( transferEncoding == "chunked" )
			{
				m_lineBuffer.clear();
				m_state = State::ReadingChunkSize;
			}
			else
			{
				// With any other coding the body is stored as received, and its end is the end of
				// the connection.
				m_state = State::ReadingUntilClose;
			}

			return true;
		}

		const auto contentLength = String::trim(m_response.value("Content-Length"));

		if ( contentLength.empty() )
		{
			m_state = State::ReadingUntilClose;

			return true;
		}

		// Repeated lines are refused even when their values agree.
		if ( countContentLengthLines(head) > 1 )
		{
			return false;
		}

		uint64_t length = 0;

		// An announced length above the limit fails here, before any body byte is stored.
		if ( !parseStrictDecimal(contentLength, length) || length > m_bodyLimit )
		{
			return false;
		}

		// Must complete at once: the fixed-body state notices that nothing remains only while
		// handling a byte, and none may come.
		if ( length == 0 )
		{
			m_state = State::Complete;
		}
		else
		{
			m_remaining = length;
			m_state = State::ReadingFixedBody;
		}

		return true;
	}
}
