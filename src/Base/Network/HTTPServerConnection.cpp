#include "HTTPServerConnection.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "Base/String.hpp"
#include "HTTPServer.hpp"
#include "SocketHelpers.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		/* Bodies up to this size are read into the answer itself (one system call for the head and the body). */
		constexpr size_t InlineFileBytes{16384};
		/* Larger bodies go from the file to the socket in the kernel. An answer sends at most this much (strings or
		 * file) per turn of the event loop, so that one fast reader of a large answer never stalls the other connections. */
		constexpr size_t TurnBytes{1048576};
		constexpr size_t ImmediateSendBytes{65536};
		/* A file body up to this size leaves joined to its head (one segment and one wake-up of the client fewer).
		 * Before a larger body the head leaves at once on its own: the client wakes and reads while the body follows,
		 * instead of the server waking it segment after segment (joined, a 1 MiB answer cost the server twice the time). */
		constexpr uint64_t JoinedHeadBodyBytes{65536};
		/* What one look at the socket takes of a request that arrived while the previous answer left. */
		constexpr size_t ReadAheadBytes{4096};

		/* Reads exactly the length at the offset; false on a short read or an error. */
		bool
		readExactly (int descriptor, char * target, size_t length, uint64_t offset) noexcept
		{
			while ( length > 0 )
			{
				const auto count = ::pread(descriptor, target, length, static_cast< off_t >(offset));

				if ( count < 0 && errno == EINTR )
				{
					continue;
				}

				if ( count <= 0 )
				{
					return false;
				}

				target += count;
				length -= static_cast< size_t >(count);
				offset += static_cast< uint64_t >(count);
			}

			return true;
		}

		/* 1 to 19 decimal digits and nothing else. */
		std::optional< uint64_t >
		parseDecimal (std::string_view text) noexcept
		{
			if ( text.empty() || text.size() > 19 )
			{
				return std::nullopt;
			}

			uint64_t value = 0;

			for ( const auto character : text )
			{
				if ( character < '0' || character > '9' )
				{
					return std::nullopt;
				}

				value = value * 10 + static_cast< uint64_t >(character - '0');
			}

			return value;
		}

		std::string
		lowerASCII (std::string text)
		{
			for ( auto & character : text )
			{
				if ( character >= 'A' && character <= 'Z' )
				{
					character = static_cast< char >(character - 'A' + 'a');
				}
			}

			return text;
		}

		uint64_t
		saturatedSum (uint64_t left, uint64_t right) noexcept
		{
			return left > std::numeric_limits< uint64_t >::max() - right ? std::numeric_limits< uint64_t >::max() : left + right;
		}

		/* The body timeout, plus the time the body's length takes at the minimum rate. */
		std::chrono::milliseconds
		bodyDeadline (const HTTPServerOptions & options, uint64_t length) noexcept
		{
			/* A day: far beyond any body the limits let in, and far from the clock's overflow. */
			constexpr uint64_t LongestMilliseconds{86400000};
			uint64_t milliseconds = options.bodyTimeoutMilliseconds;

			if ( options.minimumBytesPerSecond > 0 )
			{
				const auto perSecond = uint64_t{options.minimumBytesPerSecond};
				const auto seconds = length / perSecond;
				const auto rest = length % perSecond;
				milliseconds = saturatedSum(milliseconds, seconds > LongestMilliseconds / 1000 ? LongestMilliseconds : seconds * 1000 + (rest * 1000 + perSecond - 1) / perSecond);
			}

			return std::chrono::milliseconds{static_cast< int64_t >(std::min(milliseconds, LongestMilliseconds))};
		}

		size_t
		inputLimit (const HTTPServerOptions & options) noexcept
		{
			return static_cast< size_t >(std::min< uint64_t >(saturatedSum(options.maxHeaderBytes, options.maxBodyBytes), std::numeric_limits< size_t >::max()));
		}

		/* True when a head holds a NUL byte, or a carriage return or a line feed outside a CR LF pair. */
		bool
		hasForbiddenControl (std::string_view head) noexcept
		{
			for ( size_t index = 0; index < head.size(); ++index )
			{
				const char character = head[index];

				if ( character == '\0' || (character == '\r' && (index + 1 >= head.size() || head[index + 1] != '\n')) ||
					 (character == '\n' && (index == 0 || head[index - 1] != '\r')) )
				{
					return true;
				}
			}

			return false;
		}

		/* Ends a request head at its empty line, or at once at a line feed that lacks its carriage return:
		 * such a head is refused when it arrives rather than left waiting for an end that never comes. */
		struct RequestHeadEnd
		{
			template< typename iterator_t >
			std::pair< iterator_t, bool >
			operator() (iterator_t begin, iterator_t end) const
			{
				constexpr std::string_view Terminator{"\r\n\r\n"};
				size_t matched = 0;
				bool hasPrevious = false;
				char previous = 0;
				auto partialStart = begin;

				for ( auto position = begin; position != end; ++position )
				{
					const char character = *position;

					if ( character == '\n' && (!hasPrevious || previous != '\r') )
					{
						return {std::next(position), true};
					}

					if ( character == Terminator[matched] )
					{
						if ( matched == 0 )
						{
							partialStart = position;
						}

						if ( ++matched == Terminator.size() )
						{
							return {std::next(position), true};
						}
					}
					else if ( character == '\r' )
					{
						matched = 1;
						partialStart = position;
					}
					else
					{
						matched = 0;
					}

					previous = character;
					hasPrevious = true;
				}

				/* The next search starts at a pending "\r", "\r\n" or "\r\n\r", so that it sees the whole terminator. */
				return {matched > 0 ? partialStart : end, false};
			}
		};
	}
}

template<>
struct asio::is_match_condition< Ovl::Base::Network::RequestHeadEnd > : std::true_type
{
};

namespace Ovl::Base::Network
{

	std::string
	HTTPServerRequest::header (const std::string & name) const
	{
		const auto found = headers.find(name);

		return found != headers.end() ? found->second : std::string{};
	}

	std::string
	HTTPServerRequest::path () const
	{
		return target.substr(0, target.find('?'));
	}

	const char *
	reasonPhrase (int status) noexcept
	{
		switch ( status )
		{
			case 200 : return "OK";
			case 202 : return "Accepted";
			case 206 : return "Partial Content";
			case 400 : return "Bad Request";
			case 401 : return "Unauthorized";
			case 403 : return "Forbidden";
			case 404 : return "Not Found";
			case 405 : return "Method Not Allowed";
			case 408 : return "Request Timeout";
			case 411 : return "Length Required";
			case 413 : return "Content Too Large";
			case 415 : return "Unsupported Media Type";
			case 416 : return "Range Not Satisfiable";
			case 431 : return "Request Header Fields Too Large";
			case 500 : return "Internal Server Error";
			case 501 : return "Not Implemented";
			case 503 : return "Service Unavailable";
			default : return "Error";
		}
	}

	std::optional< ByteRange >
	parseByteRange (std::string_view rangeText, uint64_t size, bool & unsatisfiable) noexcept
	{
		unsatisfiable = false;

		if ( rangeText.size() <= 6 || !rangeText.starts_with("bytes=") )
		{
			return std::nullopt;
		}

		const auto range = rangeText.substr(6);

		if ( range.find(',') != std::string_view::npos )
		{
			return std::nullopt;
		}

		const auto dash = range.find('-');

		if ( dash == std::string_view::npos )
		{
			return std::nullopt;
		}

		if ( dash == 0 )
		{
			const auto suffix = parseDecimal(range.substr(1));

			if ( !suffix )
			{
				return std::nullopt;
			}

			if ( size == 0 || *suffix == 0 )
			{
				unsatisfiable = true;

				return std::nullopt;
			}

			const auto length = std::min(*suffix, size);

			return ByteRange{size - length, length};
		}

		const auto first = parseDecimal(range.substr(0, dash));

		if ( !first )
		{
			return std::nullopt;
		}

		uint64_t last = size == 0 ? 0 : size - 1;

		if ( dash + 1 < range.size() )
		{
			const auto end = parseDecimal(range.substr(dash + 1));

			if ( !end || *end < *first )
			{
				return std::nullopt;
			}

			last = std::min(*end, last);
		}

		if ( *first >= size )
		{
			unsatisfiable = true;

			return std::nullopt;
		}

		return ByteRange{*first, last - *first + 1};
	}

	HTTPServerConnection::HTTPServerConnection (HTTPServer & server, asio::ip::tcp::socket socket, uint64_t id)
		: m_server{server}, m_socket{std::move(socket)}, m_timer{m_socket.get_executor()}, m_input{inputLimit(server.options())}, m_id{id}
	{
	}

	HTTPServerConnection::~HTTPServerConnection ()
	{
		std::error_code ignored;
		m_socket.close(ignored);
	}

	ConnectionProgress
	HTTPServerConnection::progress (std::chrono::steady_clock::time_point now) const noexcept
	{
		ConnectionProgress progress;
		progress.phase = m_phase;
		progress.completedRequests = m_completedRequests;
		progress.streaming = m_streaming;
		progress.elapsed = std::max(std::chrono::duration_cast< std::chrono::microseconds >(now - m_phaseSince), std::chrono::microseconds{0});

		/* The input holds what has come of the request so far (what is read is committed as it arrives). */
		if ( m_phase == RequestPhase::ReadingHead || m_phase == RequestPhase::ReadingBody )
		{
			progress.requestBytes = m_requestBytesTaken + m_input.size();
		}

		return progress;
	}

	void
	HTTPServerConnection::start ()
	{
		this->readRequest();
	}

	void
	HTTPServerConnection::readRequest ()
	{
		if ( m_closed )
		{
			return;
		}

		m_phase = RequestPhase::WaitingForHead;
		m_phaseSince = std::chrono::steady_clock::now();
		m_requestBytesTaken = 0;

		if ( m_input.size() > 0 || this->takeArrivedBytes() )
		{
			this->readHead();

			return;
		}

		if ( m_closed )
		{
			return;
		}

		/* Idle until the first byte of the next head; from then on the head has its own short deadline. */
		this->armTimer(std::chrono::seconds{m_server.options().idleTimeoutSeconds}, TimerRole::Idle);

		m_socket.async_wait(asio::socket_base::wait_read, [self = this->shared_from_this()] (const std::error_code & error) {
			if ( self->m_closed )
			{
				return;
			}

			if ( error )
			{
				self->close();

				return;
			}

			self->readHead();
		});
	}

	bool
	HTTPServerConnection::takeArrivedBytes ()
	{
		/* A keep-alive client often sends its next request while the previous answer leaves: reading it now
		 * saves arming the idle wait (a reactor registration and a turn of the event loop) for every request. */
		const auto room = std::min(ReadAheadBytes, m_input.max_size() - m_input.size());

		if ( room == 0 )
		{
			return false;
		}

		const auto buffer = m_input.prepare(room);
		const auto count = ::recv(m_socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);

		if ( count > 0 )
		{
			m_input.commit(static_cast< size_t >(count));

			return true;
		}

		/* The peer closed between requests, or the connection failed. */
		if ( count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) )
		{
			this->close();
		}

		return false;
	}

	void
	HTTPServerConnection::readHead ()
	{
		m_phase = RequestPhase::ReadingHead;
		m_phaseSince = std::chrono::steady_clock::now();
		this->armTimer(std::chrono::milliseconds{m_server.options().headTimeoutMilliseconds}, TimerRole::Head);

		asio::async_read_until(m_socket, m_input, RequestHeadEnd{}, [self = this->shared_from_this()] (const std::error_code & error, size_t bytes) {
			self->onHeaderSection(error, bytes);
		});
	}

	void
	HTTPServerConnection::onHeaderSection (const std::error_code & error, size_t bytes)
	{
		if ( m_closed )
		{
			return;
		}

		const auto & options = m_server.options();
		/* The head is complete (or refused): what follows is an answer, unless a body must come first. */
		m_phase = RequestPhase::Answering;

		if ( error )
		{
			if ( error == asio::error::not_found )
			{
				m_keepAlive = false;
				this->respondEmpty(431);
			}
			else
			{
				this->close();
			}

			return;
		}

		this->armTimer(std::chrono::seconds{options.requestTimeoutSeconds}, TimerRole::Request);

		if ( bytes > options.maxHeaderBytes )
		{
			m_keepAlive = false;
			this->respondEmpty(431);

			return;
		}

		const auto data = m_input.data();
		std::string section{asio::buffers_begin(data), asio::buffers_begin(data) + static_cast< std::ptrdiff_t >(bytes)};
		m_input.consume(bytes);
		m_requestBytesTaken += bytes;
		m_request = HTTPServerRequest{};

		/* Bare line feeds and NUL bytes are refused: other readers of the same bytes would split or cut them differently. */
		if ( !section.ends_with("\r\n\r\n") || hasForbiddenControl(section) || !this->parseHeaderSection(section) )
		{
			m_keepAlive = false;
			this->respondEmpty(400);

			return;
		}

		m_keepAlive = m_request.version == "HTTP/1.1" && lowerASCII(m_request.header("connection")) != "close";

		if ( !m_request.header("transfer-encoding").empty() )
		{
			m_keepAlive = false;
			this->respondEmpty(501);

			return;
		}

		const auto contentLength = m_request.header("content-length");
		uint64_t bodyLength = 0;

		if ( contentLength.empty() )
		{
			if ( m_request.method == "POST" )
			{
				m_keepAlive = false;
				this->respondEmpty(411);

				return;
			}
		}
		else
		{
			const auto parsed = parseDecimal(contentLength);

			if ( !parsed )
			{
				m_keepAlive = false;
				this->respondEmpty(400);

				return;
			}

			if ( *parsed > options.maxBodyBytes )
			{
				m_keepAlive = false;
				this->respondEmpty(413);

				return;
			}

			bodyLength = *parsed;
		}

		/* A body that has not come with its head has a deadline of its own: a client may not hold its slot
		 * for the request time-out by sending it a byte at a time. */
		if ( m_input.size() < bodyLength )
		{
			m_phase = RequestPhase::ReadingBody;
			this->armTimer(bodyDeadline(options, bodyLength), TimerRole::Body);
		}

		this->readBody(bodyLength);
	}

	bool
	HTTPServerConnection::parseHeaderSection (const std::string & section)
	{
		std::vector< std::string_view > lines;
		std::string_view rest{section};

		while ( !rest.empty() )
		{
			const auto newline = rest.find('\n');
			auto line = rest.substr(0, newline);

			if ( line.ends_with('\r') )
			{
				line.remove_suffix(1);
			}

			lines.push_back(line);
			rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
		}

		if ( lines.empty() || lines.front().empty() )
		{
			return false;
		}

		const auto requestLine = lines.front();
		const auto firstBlank = requestLine.find(' ');

		if ( firstBlank == std::string_view::npos || firstBlank + 1 >= requestLine.size() )
		{
			return false;
		}

		const auto secondBlank = requestLine.find(' ', firstBlank + 1);

		if ( secondBlank == std::string_view::npos )
		{
			return false;
		}

		m_request.method = requestLine.substr(0, firstBlank);
		m_request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
		m_request.version = requestLine.substr(secondBlank + 1);

		if ( m_request.method.empty() || m_request.target.empty() || (m_request.version != "HTTP/1.1" && m_request.version != "HTTP/1.0") )
		{
			return false;
		}

		static const std::vector< std::string > UniqueHeaders{"host", "content-length", "authorization", "origin", "transfer-encoding", "range"};

		for ( size_t index = 1; index < lines.size(); ++index )
		{
			const auto line = lines[index];

			if ( line.empty() )
			{
				break;
			}

			const auto colon = line.find(':');

			if ( colon == std::string_view::npos || colon == 0 )
			{
				return false;
			}

			auto name = lowerASCII(std::string{line.substr(0, colon)});
			auto value = String::trim(std::string{line.substr(colon + 1)}, " \n\r\t");

			if ( m_request.headers.contains(name) )
			{
				if ( std::find(UniqueHeaders.begin(), UniqueHeaders.end(), name) != UniqueHeaders.end() )
				{
					return false;
				}

				continue;
			}

			m_request.headers.emplace(std::move(name), std::move(value));
		}

		return true;
	}

	void
	HTTPServerConnection::readBody (uint64_t length)
	{
		if ( m_input.size() >= length )
		{
			const auto data = m_input.data();
			m_request.body.assign(asio::buffers_begin(data), asio::buffers_begin(data) + static_cast< std::ptrdiff_t >(length));
			m_input.consume(static_cast< size_t >(length));
			this->handleRequest();

			return;
		}

		const auto missing = static_cast< size_t >(length - m_input.size());

		asio::async_read(m_socket, m_input, asio::transfer_exactly(missing), [self = this->shared_from_this(), length] (const std::error_code & error, size_t) {
			if ( self->m_closed )
			{
				return;
			}

			if ( error )
			{
				self->close();

				return;
			}

			self->readBody(length);
		});
	}

	void
	HTTPServerConnection::handleRequest ()
	{
		m_phase = RequestPhase::Answering;
		m_timer.cancel();
		++m_completedRequests;

		if ( !m_server.isAcceptedHost(m_request.header("host")) )
		{
			this->respondEmpty(403);

			return;
		}

		if ( const auto origin = m_request.header("origin"); !origin.empty() && !m_server.isAcceptedOrigin(origin) )
		{
			this->respondEmpty(403);

			return;
		}

		if ( const auto authorization = m_server.checkAuthorization(m_request.header("authorization")); authorization != Authorization::Granted )
		{
			m_server.refuseUnauthorized(this->shared_from_this(), authorization);

			return;
		}

		if ( const auto & handler = m_server.requestHandler(); handler )
		{
			handler(this->shared_from_this());
		}
		else
		{
			this->respondEmpty(404);
		}
	}

	std::string
	HTTPServerConnection::statusLine (int status) const
	{
		return String::concatenate("HTTP/1.1 ", std::to_string(status), " ", reasonPhrase(status), "\r\n");
	}

	const char *
	HTTPServerConnection::connectionHeader () const noexcept
	{
		return m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
	}

	std::string
	HTTPServerConnection::responseHead (int status, std::string_view contentType, size_t bodyLength, std::string_view extraHeaders) const
	{
		std::string head = this->statusLine(status);
		head += "Content-Type: ";
		head += contentType;
		head += "\r\n";
		head += extraHeaders;
		head += "Content-Length: ";
		head += std::to_string(bodyLength);
		head += "\r\n";
		head += this->connectionHeader();
		head += "\r\n";

		return head;
	}

	void
	HTTPServerConnection::respond (int status, std::string_view contentType, std::string_view body, std::string_view extraHeaders)
	{
		auto response = this->responseHead(status, contentType, body.size(), extraHeaders);

		if ( m_request.method != "HEAD" )
		{
			response += body;
		}

		this->finishWith(std::move(response));
	}

	void
	HTTPServerConnection::respondWithBody (int status, std::string_view contentType, std::string body, std::string_view extraHeaders)
	{
		auto head = this->responseHead(status, contentType, body.size(), extraHeaders);

		if ( m_request.method == "HEAD" )
		{
			body.clear();
		}

		this->finishWith(std::move(head), std::move(body));
	}

	void
	HTTPServerConnection::respondEmpty (int status, std::string_view extraHeaders)
	{
		std::string response = this->statusLine(status);
		response += extraHeaders;
		response += "Content-Length: 0\r\n";
		response += this->connectionHeader();
		response += "\r\n";

		this->finishWith(std::move(response));
	}

	HTTPServerConnection::FileBody::~FileBody ()
	{
		::close(descriptor);
	}

	void
	HTTPServerConnection::respondFile (const std::filesystem::path & path, std::string_view contentType, std::string_view extraHeaders)
	{
		const auto & systemPath = IO::systemPath(path);
		struct stat information{};

		/* Only regular files are opened: opening a device or a pipe may block or act. */
		if ( ::stat(systemPath.c_str(), &information) != 0 || !S_ISREG(information.st_mode) )
		{
			this->respondEmpty(404);

			return;
		}

		this->respondFile(IO::FileDescriptor{::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)}, contentType, extraHeaders);
	}

	void
	HTTPServerConnection::respondFile (IO::FileDescriptor file, std::string_view contentType, std::string_view extraHeaders)
	{
		struct stat information{};
		const int descriptor = file.get();

		if ( !file.isOpen() || ::fstat(descriptor, &information) != 0 || !S_ISREG(information.st_mode) )
		{
			this->respondEmpty(404);

			return;
		}

		const auto size = static_cast< uint64_t >(information.st_size);
		int code = 200;
		uint64_t offset = 0;
		uint64_t length = size;

		if ( const auto range = m_request.header("range"); !range.empty() && m_request.header("if-range").empty() )
		{
			bool unsatisfiable = false;

			if ( const auto byteRange = parseByteRange(range, size, unsatisfiable) )
			{
				code = 206;
				offset = byteRange->offset;
				length = byteRange->length;
			}
			else if ( unsatisfiable )
			{
				this->respondEmpty(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");

				return;
			}
		}

		std::string fileHeaders{"Accept-Ranges: bytes\r\n"};

		if ( code == 206 )
		{
			fileHeaders += String::concatenate("Content-Range: bytes ", std::to_string(offset), "-", std::to_string(offset + length - 1), "/", std::to_string(size));
			fileHeaders += "\r\n";
		}

		fileHeaders += extraHeaders;
		auto headers = this->responseHead(code, contentType, static_cast< size_t >(length), fileHeaders);

		if ( m_request.method == "HEAD" || length == 0 )
		{
			this->finishWith(std::move(headers));

			return;
		}

		if ( length <= InlineFileBytes )
		{
			const auto headSize = headers.size();
			headers.resize(headSize + static_cast< size_t >(length));

			if ( !readExactly(descriptor, headers.data() + headSize, static_cast< size_t >(length), offset) )
			{
				Logging::log(Severity::Error, "HTTPServer", m_server.options().name + ": a file shrank or failed while it was being sent; the connection is closed.");
				this->close();

				return;
			}

			this->finishWith(std::move(headers));

			return;
		}

		m_fileBody.emplace(file.release(), offset, length);
		/* The body follows what is queued now and the head; anything queued later waits for its end. */
		m_stringsBeforeFile = m_writeQueue.size() + 1;
		this->armTimer(std::chrono::milliseconds{m_server.options().writeTimeoutMilliseconds}, TimerRole::Write);
		this->finishWith(std::move(headers));
	}

	void
	HTTPServerConnection::finishWith (std::string response, std::string body)
	{
		m_closeAfterWrite = !m_keepAlive;
		m_readAfterWrite = m_keepAlive;

		if ( m_closed )
		{
			return;
		}

		m_writeQueue.push_back(std::move(response));

		/* Its own buffer of the same gathered write. */
		if ( !body.empty() )
		{
			m_writeQueue.push_back(std::move(body));
		}

		if ( !m_writing )
		{
			this->writeNext();
		}
	}

	void
	HTTPServerConnection::writeNext ()
	{
		if ( m_fileBody && m_stringsBeforeFile == 0 )
		{
			this->sendFileBody();

			return;
		}

		if ( m_writeQueue.empty() )
		{
			m_writing = false;

			if ( m_timerRole == TimerRole::Write )
			{
				m_timer.cancel();

				if ( m_streaming && !m_heartbeat.empty() && m_heartbeatSeconds != 0 )
				{
					this->armTimer(std::chrono::seconds{m_heartbeatSeconds}, TimerRole::Heartbeat);
				}
			}

			if ( m_closeAfterWrite )
			{
				this->closeGracefully();
			}
			else if ( m_readAfterWrite )
			{
				m_readAfterWrite = false;
				this->readRequest();
			}

			return;
		}

		m_writing = true;

		switch ( this->sendQueuedStrings() )
		{
			case SendProgress::Done :
				this->writeNext();

				return;

			case SendProgress::Turn :
				this->continueNextTurn();

				return;

			case SendProgress::Full :
				this->waitForRoom();

				return;

			case SendProgress::Failed :
				this->close();

				return;
		}
	}

	HTTPServerConnection::SendProgress
	HTTPServerConnection::sendQueuedStrings ()
	{
		/* Straight from the queued strings, as many as one call takes, in as many calls as the socket takes at once: the
		 * reactor is only asked to wait when the socket is full. Before a small file body the strings are flagged "more
		 * to come", so that the kernel joins a partial segment to the body's first bytes (see JoinedHeadBodyBytes). */
		std::array< iovec, 16 > vectors{};
		size_t sentThisTurn = 0;

		while ( true )
		{
			const auto queued = m_fileBody ? std::min(m_writeQueue.size(), m_stringsBeforeFile) : m_writeQueue.size();

			if ( queued == 0 )
			{
				return SendProgress::Done;
			}

			if ( sentThisTurn >= TurnBytes )
			{
				return SendProgress::Turn;
			}

			const auto count = std::min(queued, vectors.size());

			for ( size_t index = 0; index < count; ++index )
			{
				const auto skipped = index == 0 ? m_frontSentBytes : 0;
				vectors[index] = {m_writeQueue[index].data() + skipped, m_writeQueue[index].size() - skipped};
			}

			msghdr message{};
			message.msg_iov = vectors.data();
			message.msg_iovlen = count;

			const int joined = m_fileBody && count == queued && m_fileBody->remaining <= JoinedHeadBodyBytes ? MSG_MORE : 0;
			const auto sent = ::sendmsg(m_socket.native_handle(), &message, joined | MSG_NOSIGNAL | MSG_DONTWAIT);

			if ( sent < 0 )
			{
				if ( errno == EINTR )
				{
					continue;
				}

				return errno == EAGAIN || errno == EWOULDBLOCK ? SendProgress::Full : SendProgress::Failed;
			}

			sentThisTurn += static_cast< size_t >(sent);
			this->dropSentBytes(static_cast< size_t >(sent));
		}
	}

	void
	HTTPServerConnection::dropSentBytes (size_t sent)
	{
		/* Strings that left whole (empty ones too) are dropped; of one cut short, only the count already sent is kept (no
		 * copy of its rest). */
		while ( !m_writeQueue.empty() && !(m_fileBody && m_stringsBeforeFile == 0) )
		{
			const auto left = m_writeQueue.front().size() - m_frontSentBytes;

			if ( sent < left )
			{
				m_frontSentBytes += sent;

				return;
			}

			sent -= left;
			m_frontSentBytes = 0;
			m_writeQueue.pop_front();
			m_stringsBeforeFile -= std::min< size_t >(1, m_stringsBeforeFile);
		}
	}

	void
	HTTPServerConnection::continueNextTurn ()
	{
		/* Let the other connections run between large slices of an answer. */
		asio::post(m_socket.get_executor(), [self = this->shared_from_this()] () {
			if ( !self->m_closed )
			{
				self->writeNext();
			}
		});
	}

	void
	HTTPServerConnection::waitForRoom ()
	{
		/* A client that stops reading must not hold its connection for ever: each wait for room has the write bound. */
		this->armTimer(std::chrono::milliseconds{m_server.options().writeTimeoutMilliseconds}, TimerRole::Write);

		m_socket.async_wait(asio::socket_base::wait_write, [self = this->shared_from_this()] (const std::error_code & error) {
			if ( self->m_closed )
			{
				return;
			}

			if ( error )
			{
				self->close();

				return;
			}

			self->writeNext();
		});
	}

	void
	HTTPServerConnection::sendFileBody ()
	{
		m_writing = true;

		if ( !m_socket.native_non_blocking() )
		{
			std::error_code error;
			m_socket.native_non_blocking(true, error);

			if ( error )
			{
				this->close();

				return;
			}
		}

		uint64_t sentThisTurn = 0;

		while ( m_fileBody->remaining > 0 )
		{
			if ( sentThisTurn >= TurnBytes )
			{
				this->continueNextTurn();

				return;
			}

			auto offset = static_cast< off_t >(m_fileBody->offset);
			const auto count = static_cast< size_t >(std::min< uint64_t >(m_fileBody->remaining, TurnBytes));
			const auto sent = ::sendfile(m_socket.native_handle(), m_fileBody->descriptor, &offset, count);

			if ( sent > 0 )
			{
				m_fileBody->offset += static_cast< uint64_t >(sent);
				m_fileBody->remaining -= static_cast< uint64_t >(sent);
				sentThisTurn += static_cast< uint64_t >(sent);

				continue;
			}

			if ( sent < 0 && errno == EINTR )
			{
				continue;
			}

			if ( sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) )
			{
				this->waitForRoom();

				return;
			}

			/* Nothing left to read before the announced end, or a read error: the answer cannot be completed. */
			if ( sent == 0 || errno == EIO )
			{
				Logging::log(Severity::Error, "HTTPServer", m_server.options().name + ": a file shrank or failed while it was being sent; the connection is closed.");
			}

			this->close();

			return;
		}

		m_fileBody.reset();

		this->writeNext();
	}

	void
	HTTPServerConnection::write (std::string text)
	{
		if ( m_closed )
		{
			return;
		}

		m_writeQueue.push_back(std::move(text));

		if ( !m_writing )
		{
			this->writeNext();
		}
	}

	bool
	HTTPServerConnection::startStream (std::string_view contentType, std::string_view extraHeaders, std::string heartbeat, uint32_t heartbeatSeconds)
	{
		if ( !m_server.admitStream(this->shared_from_this()) )
		{
			m_keepAlive = false;
			this->respond(503, "text/plain; charset=utf-8",
				"Too many event streams are open (" + std::to_string(m_server.options().maxStreams) + "). Close one or retry shortly.\n", "Retry-After: 1\r\n");

			return false;
		}

		m_streaming = true;
		m_heartbeat = std::move(heartbeat);
		m_heartbeatSeconds = heartbeatSeconds;

		std::string head{"HTTP/1.1 200 OK\r\nContent-Type: "};
		head += contentType;
		head += "\r\n";
		head += extraHeaders;
		head += "Connection: keep-alive\r\n\r\n";
		this->write(std::move(head));

		if ( !m_heartbeat.empty() && m_heartbeatSeconds != 0 && !m_writing )
		{
			this->armTimer(std::chrono::seconds{m_heartbeatSeconds}, TimerRole::Heartbeat);
		}

		this->watchForClose();

		return true;
	}

	void
	HTTPServerConnection::sendStream (std::string text)
	{
		if ( !m_streaming || m_closed )
		{
			return;
		}

		this->write(std::move(text));
	}

	void
	HTTPServerConnection::watchForClose ()
	{
		if ( m_closed )
		{
			return;
		}

		m_socket.async_receive(asio::buffer(m_scratch), [self = this->shared_from_this()] (const std::error_code & error, size_t) {
			if ( self->m_closed )
			{
				return;
			}

			if ( error )
			{
				self->close();

				return;
			}

			self->watchForClose();
		});
	}

	void
	HTTPServerConnection::armTimer (std::chrono::milliseconds delay, TimerRole role)
	{
		m_timerRole = role;
		m_timer.cancel();
		m_timer.expires_at(steadyDeadline(delay));
		m_timer.async_wait([self = this->shared_from_this(), role] (const std::error_code & error) {
			if ( error || self->m_closed || self->m_timerRole != role )
			{
				return;
			}

			if ( role == TimerRole::Heartbeat )
			{
				self->write(self->m_heartbeat);

				if ( self->m_timerRole == TimerRole::Heartbeat )
				{
					self->armTimer(std::chrono::seconds{self->m_heartbeatSeconds}, TimerRole::Heartbeat);
				}

				return;
			}

			self->close();
		});
	}

	void
	HTTPServerConnection::writeNowAndClose (std::string_view text)
	{
		/* A string that a full socket cut short is finished first: the peer never sees the text inside half an event. */
		std::string finished;

		if ( !m_closed && !text.empty() && m_frontSentBytes > 0 && !m_writeQueue.empty() )
		{
			finished = std::string_view{m_writeQueue.front()}.substr(m_frontSentBytes);
			finished += text;
			text = finished;
		}

		if ( !m_closed && !text.empty() )
		{
			const auto deadline = steadyDeadline(std::chrono::seconds{m_server.options().requestTimeoutSeconds});
			std::error_code error;
			m_socket.non_blocking(true, error);

			while ( !error && !text.empty() )
			{
				const auto piece = text.substr(0, ImmediateSendBytes);
				const auto sent = m_socket.send(asio::buffer(piece.data(), piece.size()), 0, error);

				if ( error == asio::error::would_block || error == asio::error::try_again )
				{
					const auto now = std::chrono::steady_clock::now();

					if ( now >= deadline )
					{
						break;
					}

					const auto wait = std::chrono::duration_cast< std::chrono::milliseconds >(deadline - now).count();
					pollfd descriptor{m_socket.native_handle(), POLLOUT, 0};
					error.clear();

					if ( ::poll(&descriptor, 1, static_cast< int >(std::min< int64_t >(wait, 1000))) < 0 && errno != EINTR )
					{
						break;
					}

					continue;
				}

				text.remove_prefix(sent);
			}
		}

		this->close();
	}

	void
	HTTPServerConnection::close ()
	{
		if ( m_closed )
		{
			return;
		}

		m_closed = true;
		m_fileBody.reset();
		m_timer.cancel();

		std::error_code ignored;
		m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
		m_socket.close(ignored);

		m_server.removeConnection(this->shared_from_this());
	}

	void
	HTTPServerConnection::closeGracefully ()
	{
		if ( m_closed )
		{
			return;
		}

		m_closed = true;
		m_fileBody.reset();
		m_timer.cancel();

		std::error_code ignored;
		m_socket.cancel(ignored);
		m_server.closer().close(std::move(m_socket));

		m_server.removeConnection(this->shared_from_this());
	}
}
