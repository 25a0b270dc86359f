#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "HTTPResponse.hpp"

namespace Ovl::Base::Network
{
	/**
	 * @brief Reads one HTTP/1.x response from a byte stream that arrives in pieces of any size.
	 * @note Strict framing: duplicate or non-decimal Content-Length fields, malformed chunks and oversized
	 * heads, chunk lines, trailers and bodies fail the parse. Every failure is traced once under
	 * "Network::HTTPResponseParser"; Complete and Failed are final. One thread at a time; no locks.
	 */
	class HTTPResponseParser final
	{
		public:

			/** @brief The bounds of every part of the message, in bytes (interim responses in count). */
			struct Limits
			{
				uint64_t maxHeaderBytes{65536};
				uint64_t maxChunkLineBytes{1024};
				uint64_t maxTrailerBytes{8192};
				uint64_t maxInterimResponses{4};
				uint64_t maxBodyBytes{UINT64_MAX};
				/** @brief The body bound of a final response outside 2xx (the lower of the two bounds applies). */
				uint64_t maxUnsuccessfulBodyBytes{UINT64_MAX};
			};

			enum class State : uint8_t
			{
				ReadingHead = 0,
				ReadingFixedBody = 1,
				ReadingChunkSize = 2,
				ReadingChunkData = 3,
				ReadingChunkDataEnd = 4,
				ReadingTrailer = 5,
				ReadingUntilClose = 6,
				Complete = 7,
				Failed = 8
			};

			enum class Result : uint8_t
			{
				NeedMore = 0,
				Complete = 1,
				Failed = 2
			};

			/** @brief A parser waiting for the head of a response; headRequest says the request was HEAD (no body whatever the fields say). */
			explicit HTTPResponseParser (const Limits & limits, bool headRequest = false) noexcept;

			/** @brief Consumes a block of the stream. Failed once failed; Complete when the response is complete; NeedMore otherwise. */
			Result feed (const char * data, size_t size);

			/** @brief The stream ended: completes a body read until close; in any other unfinished state the parse fails. */
			Result finish ();

			/** @brief Appends bytes to the body when they fit under the body limit (counted); false and unchanged otherwise. */
			bool appendBody (const char * data, size_t size);

			/** @brief The last head parsed (a default response before the first). */
			[[nodiscard]]
			const HTTPResponse & response () const noexcept { return m_response; }

			/** @brief The body bytes collected so far; the owner may empty it to stream the body elsewhere. */
			[[nodiscard]]
			const std::string & body () const noexcept { return m_body; }

			[[nodiscard]]
			std::string & body () noexcept { return m_body; }

			/** @brief Every body byte accepted so far, drained or not. */
			[[nodiscard]]
			uint64_t bodyBytesReceived () const noexcept { return m_bodyBytesReceived; }

			[[nodiscard]]
			State state () const noexcept { return m_state; }

			[[nodiscard]]
			bool headRequest () const noexcept { return m_headRequest; }

			void setHeadRequest (bool headRequest) noexcept { m_headRequest = headRequest; }

			[[nodiscard]]
			const Limits & limits () const noexcept { return m_limits; }

		private:

			Result fail (const char * message);

			bool onHeaderSectionComplete (const std::string & head);

			[[nodiscard]]
			uint64_t bodyRoom () const noexcept { return m_bodyLimit - m_bodyBytesReceived; }

			Limits m_limits;
			HTTPResponse m_response;
			std::string m_headBuffer;
			std::string m_lineBuffer;
			std::string m_body;
			uint64_t m_bodyLimit;
			uint64_t m_remaining{0};
			uint64_t m_bodyBytesReceived{0};
			uint64_t m_interimResponses{0};
			State m_state{State::ReadingHead};
			bool m_headRequest{false};
	};
}
