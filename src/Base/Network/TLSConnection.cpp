/*
 * Gives one outgoing TCP connection a blocking interface over asynchronous asio operations. A
 * connect method resolves the host and races its addresses, opens a tunnel when a proxy is used,
 * then runs the TLS handshake unless cleartext was requested; write and read are refused until
 * that succeeds. The asynchronous steps preset their result to would_block, start the operation
 * and let runWithTimeout() drive the private event loop on the calling thread. Handlers write into
 * locals of the calling method, so none may still be pending when that method returns. A failed
 * write or read clears m_established, which turns later transfers away.
 */
#include "TLSConnection.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "SocketHelpers.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::TLSConnection"};
		constexpr std::chrono::milliseconds AttemptDelay{250};
		// Keeps a silent peer from holding up disconnect(), and so the destructor, for a whole
		// write time-out.
		constexpr std::chrono::milliseconds MaxCloseNotifyWait{200};
		// Tested before each read, so the buffer can pass it by one read: 8191 bytes still allow
		// another 512, giving 8703.
		constexpr size_t MaxProxyAnswerBytes{8192};
		constexpr size_t ProxyReadBytes{512};

		/* "[::1]" gives "::1"; anything else is returned unchanged. */
		std::string
		unbracket (const std::string & text)
		{
			// The size test comes first because front() and back() are undefined on an empty
			// string.
			if ( text.size() >= 2 && text.front() == '[' && text.back() == ']' )
			{
				return text.substr(1, text.size() - 2);
			}

			return text;
		}

		bool
		isPrivateIPv4 (const asio::ip::address_v4 & address) noexcept
		{
			const auto bits = address.to_uint();

			// Each shift leaves only the network prefix. For the twelve-bit range, 172.16 to
			// 172.31 all give 0xAC1, while 172.32 gives 0xAC2 and is not private.
			return (bits >> 24) == 10 || (bits >> 24) == 127 || (bits >> 16) == 0xA9FE || (bits >> 20) == 0xAC1 || (bits >> 16) == 0xC0A8;
		}
	}

	bool
	isPrivateNetworkAddress (const asio::ip::address & address) noexcept
	{
		if ( address.is_v4() )
		{
			return isPrivateIPv4(address.to_v4());
		}

		const auto v6 = address.to_v6();

		// A mapped address is really IPv4 traffic, so the IPv4 ranges decide; the IPv6 prefixes
		// below would call a mapped 10.x address public.
		if ( v6.is_v4_mapped() )
		{
			return isPrivateIPv4(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
		}

		// The masks keep only the prefix bits: a second byte of 0xBF gives 0x80 and is link-local,
		// 0xC0 stays 0xC0 and is not; a first byte of 0xFD gives 0xFC and is unique local.
		const auto bytes = v6.to_bytes();

		/* fe80::/10 link-local, fc00::/7 unique local. */
		return v6.is_loopback() || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) || (bytes[0] & 0xFE) == 0xFC;
	}

	// The stream is built on m_context, so m_context must stay declared before m_stream in the
	// class.
	TLSConnection::TLSConnection (asio::ssl::context & context, const TLSConnectionOptions & options)
		: m_stream{m_context, context},
		m_options{options}
	{

	}

	TLSConnection::~TLSConnection ()
	{
		/* A stop that runs now ends before the connection goes. */
		m_stopCallback.reset();

		// May run the event loop once more for the TLS goodbye, so destruction can block briefly
		// and belongs on the thread that runs the operations.
		this->disconnect();
	}

	void
	TLSConnection::CancelOnStop::operator() () const noexcept
	{
		// Set before the post, so the waiting thread already sees the cancellation when the posted
		// close wakes it.
		connection->m_cancelled.store(true, std::memory_order_release);

		/* Posting is the one operation of the event loop that another thread may do: it wakes the wait, which closes
		 * the socket (its pending operations end aborted). The handler waits in the queue when no wait runs. */
		try
		{
			asio::post(connection->m_context, [target = connection] {
				asio::error_code ignored;
				target->m_stream.lowest_layer().close(ignored);
			});
		}
		catch ( ... )
		{
			/* Without the wake-up, the next look at the flag (each wait's start) ends it. */
		}
	}

	void
	TLSConnection::setCancellation (const std::stop_token & token, const std::atomic< bool > * flag)
	{
		m_cancelFlag = flag;
		// Unregisters the previous token before a new one is taken. m_cancelled is not cleared, so
		// a connection cancelled once stays cancelled.
		m_stopCallback.reset();

		if ( token.stop_possible() )
		{
			// A token that is already stopped runs the callback right here, inside emplace(), on
			// the calling thread.
			m_stopCallback.emplace(token, CancelOnStop{this});
		}
	}

	bool
	TLSConnection::wasCancelled () const noexcept
	{
		return m_cancelled.load(std::memory_order_acquire) || (m_cancelFlag != nullptr && m_cancelFlag->load(std::memory_order_acquire));
	}

	void
	TLSConnection::log (const std::string & message) const
	{
		if ( !this->wasCancelled() )
		{
			Logging::log(Severity::Error, TracerTag, message);
		}
	}

	std::chrono::milliseconds
	TLSConnection::capped (std::chrono::milliseconds limit) const noexcept
	{
		if ( m_deadline == std::chrono::steady_clock::time_point::max() )
		{
			return limit;
		}

		const auto now = std::chrono::steady_clock::now();

		if ( now >= m_deadline )
		{
			return std::chrono::milliseconds{0};
		}

		// Rounds up so that a remainder below one millisecond does not become a zero wait. With
		// 1.2 s to the deadline and a limit of 30 s the result is 1200 ms.
		return std::min(std::chrono::ceil< std::chrono::milliseconds >(m_deadline - now), limit);
	}

	// Expects the operation to be started already. Returns once no handler is left, whether the
	// operation finished or was aborted; callers learn the outcome from the error their handler
	// stored.
	void
	TLSConnection::runWithTimeout (std::chrono::milliseconds limit)
	{
		// A loop that ran out of work stays stopped, and would return at once without running the
		// new operation.
		m_context.restart();

		// Fixed once for the whole wait, so that slicing it does not extend it.
		const auto until = std::chrono::steady_clock::now() + this->capped(limit);

		/* A cancelled connection waits no more. A flag is looked at between slices of the wait; a stop token posts the
		 * closing of the socket, which ends the pending operations and so the wait. */
		if ( !this->wasCancelled() )
		{
			do
			{
				const auto left = std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());

				// With a cancel flag, a 250 ms wait runs as slices of 100, 100 and 50 ms. Without
				// one, a single slice is enough because a stop token wakes the loop itself.
				m_context.run_for(m_cancelFlag != nullptr ? std::min< std::chrono::steady_clock::duration >(left, CancelFlagPollInterval) : left);

				// Stopped here means that the work ran out, so the handler has been called.
				if ( m_context.stopped() )
				{
					return;
				}
			}
			while ( !this->wasCancelled() && std::chrono::steady_clock::now() < until );
		}

		/* Time is up, or the connection is cancelled: closing aborts every pending operation, whose handlers then run. */
		asio::error_code ignored;
		m_stream.lowest_layer().close(ignored);

		m_context.restart();
		// Has no time limit on purpose: returning earlier would leave handlers holding references
		// to locals of a method that has ended.
		m_context.run();
	}

	// Resolution and the race each get the full connectTimeout, so together they may take twice
	// that unless the deadline is nearer.
	bool
	TLSConnection::establishTcp (const std::string & host, uint16_t port, bool requirePrivate)
	{
		asio::ip::tcp::resolver resolver{m_context};
		asio::error_code resolveError = asio::error::would_block;
		std::vector< asio::ip::tcp::endpoint > endpoints;

		resolver.async_resolve(unbracket(host), std::to_string(port), asio::ip::resolver_base::flags{}, [&] (const asio::error_code & error, const asio::ip::tcp::resolver::results_type & results) {
			resolveError = error;

			for ( const auto & entry : results )
			{
				endpoints.push_back(entry.endpoint());
			}
		});

		this->runWithTimeout(m_options.connectTimeout);

		// A lookup may succeed with no address; that case is reported as host_not_found.
		if ( resolveError || endpoints.empty() )
		{
			log("establishTcp(), unable to resolve '" + host + "' : " + IO::systemErrorText(resolveError ? resolveError : asio::error::host_not_found));

			return false;
		}

		if ( requirePrivate )
		{
			// One non-private address refuses the whole host, since the race could pick any of
			// them. The endpoints checked are the ones connected to, with no second lookup in
			// between.
			for ( const auto & endpoint : endpoints )
			{
				if ( !isPrivateNetworkAddress(endpoint.address()) )
				{
					log("establishTcp(), '" + host + "' resolves to the non-private address " + endpoint.address().to_string() + ": refused without TLS.");

					return false;
				}
			}
		}

		// With two IPv6 addresses before one IPv4 address, the IPv4 attempt starts after at most
		// 250 ms instead of 500 when the first family does not answer.
		const auto ordered = interleaveAddressFamilies(endpoints);
		// The race runs the loop itself rather than through runWithTimeout(), so the deadline cap
		// and the cancellation test are passed in. It rejects a socket that is already open.
		const auto connectError = connectFirstReachable(m_context, ordered, m_stream.next_layer(), this->capped(m_options.connectTimeout), AttemptDelay, [this] {
			return this->wasCancelled();
		});

		if ( connectError )
		{
			log("establishTcp(), unable to reach '" + host + ":" + std::to_string(port) + "' : " + IO::systemErrorText(connectError));

			return false;
		}

		return true;
	}

	bool
	TLSConnection::tunnelThroughProxy (const std::string & host, uint16_t port)
	{
		auto authority = unbracket(host);

		// Brackets are removed and put back so that a bare and a bracketed IPv6 literal both give
		// the form "[::1]:443"; a port after bare colons would be ambiguous.
		if ( authority.find(':') != std::string::npos )
		{
			authority = "[" + authority + "]";
		}

		authority += ":" + std::to_string(port);

		const auto request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
		auto & socket = m_stream.next_layer();

		asio::error_code writeError = asio::error::would_block;
		asio::async_write(socket, asio::buffer(request), [&] (const asio::error_code & error, size_t) {
			writeError = error;
		});

		this->runWithTimeout(m_options.writeTimeout);

		if ( writeError )
		{
			log("tunnelThroughProxy(), unable to send the CONNECT request : " + IO::systemErrorText(writeError));

			return false;
		}

		std::string answer;
		std::array< char, ProxyReadBytes > scratch{};

		while ( true )
		{
			// Searches everything gathered so far, so a blank line split across two reads is still
			// found.
			if ( const auto headEnd = answer.find("\r\n\r\n"); headEnd != std::string::npos )
			{
				const auto space = answer.find(' ');

				if ( space == std::string::npos || answer.size() - space - 1 < 3 )
				{
					log("tunnelThroughProxy(), malformed proxy response status line.");

					return false;
				}

				// In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from
				// index 9 are "200". Any status starting with 2 opens the tunnel.
				const auto status = answer.substr(space + 1, 3);

				if ( status.front() == '2' )
				{
					/* Whatever followed the proxy's head is dropped with the buffer. */
					return true;
				}

				log("tunnelThroughProxy(), the proxy refused the tunnel (status " + status + ").");

				return false;
			}

			if ( answer.size() >= MaxProxyAnswerBytes )
			{
				log("tunnelThroughProxy(), the proxy response exceeds the size limit.");

				return false;
			}

			asio::error_code readError = asio::error::would_block;
			size_t received = 0;

			socket.async_read_some(asio::buffer(scratch), [&] (const asio::error_code & error, size_t count) {
				readError = error;
				received = count;
			});

			// The time-out starts afresh for each read; only the deadline bounds the answer as a
			// whole.
			this->runWithTimeout(m_options.readTimeout);

			if ( readError )
			{
				log("tunnelThroughProxy(), unable to read the proxy response : " + IO::systemErrorText(readError));

				return false;
			}

			answer.append(scratch.data(), received);
		}
	}

	// The protocol floor, server name and verification must all be set before the handshake
	// starts. They go on this connection's stream, leaving the shared context unchanged.
	bool
	TLSConnection::performHandshake (const std::string & host)
	{
		const auto name = unbracket(host);
		asio::error_code parseError;
		bool isIPLiteral = false;

		(void)asio::ip::make_address_v6(name, parseError);

		if ( !parseError )
		{
			isIPLiteral = true;
		}
		else
		{
			(void)asio::ip::make_address_v4(name, parseError);
			isIPLiteral = !parseError;
		}

		auto * ssl = m_stream.native_handle();

		if ( SSL_set_min_proto_version(ssl, TLS1_2_VERSION) != 1 )
		{
			log("performHandshake(), unable to set the TLS 1.2 protocol floor !");

			return false;
		}

		// Server name indication carries host names only, so an IP literal is not sent.
		if ( !isIPLiteral && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1 )
		{
			log("performHandshake(), unable to set the SNI hostname '" + name + "' !");

			return false;
		}

		asio::error_code verifyError;
		m_stream.set_verify_mode(asio::ssl::verify_peer, verifyError);

		if ( !verifyError )
		{
			if ( isIPLiteral )
			{
				// Called for the certificates of the chain in turn. It must pass on a failed
				// preverification, or a broken chain would be accepted; the name is captured by
				// value because the callback outlives this method.
				m_stream.set_verify_callback([name] (bool preverified, asio::ssl::verify_context & context) {
					if ( !preverified )
					{
						return false;
					}

					auto * storeContext = context.native_handle();

					// Depth 0 is the peer's own certificate; the issuers above it need not carry
					// the address.
					if ( X509_STORE_CTX_get_error_depth(storeContext) > 0 )
					{
						return true;
					}

					auto * certificate = X509_STORE_CTX_get_current_cert(storeContext);

					// Compared with 1 because the check returns 0 for a mismatch and a negative
					// value for an error, which must not count as a match.
					return certificate != nullptr && X509_check_ip_asc(certificate, name.c_str(), 0) == 1;
				}, verifyError);
			}
			else
			{
				m_stream.set_verify_callback(asio::ssl::host_name_verification{name}, verifyError);
			}
		}

		if ( verifyError )
		{
			log("performHandshake(), unable to configure the peer verification : " + IO::systemErrorText(verifyError));

			return false;
		}

		asio::error_code handshakeError = asio::error::would_block;
		m_stream.async_handshake(asio::ssl::stream_base::client, [&] (const asio::error_code & error) {
			handshakeError = error;
		});

		this->runWithTimeout(m_options.handshakeTimeout);

		if ( handshakeError )
		{
			log("performHandshake(), the TLS handshake with '" + host + "' failed : " + IO::systemErrorText(handshakeError));

			return false;
		}

		return true;
	}

	bool
	TLSConnection::connect (const std::string & host, uint16_t port)
	{
		if ( m_established )
		{
			log("connect(), the connection is already established (single-use object) !");

			return false;
		}

		if ( !this->establishTcp(host, port, false) )
		{
			return false;
		}

		if ( !this->performHandshake(host) )
		{
			// Lets the caller tell a TLS failure from an unreachable host, which leaves this flag
			// alone.
			m_handshakeFailed = true;

			return false;
		}

		m_established = true;

		return true;
	}

	bool
	TLSConnection::connectViaProxy (const std::string & proxyHost, uint16_t proxyPort, const std::string & host, uint16_t port)
	{
		if ( m_established )
		{
			log("connectViaProxy(), the connection is already established (single-use object) !");

			return false;
		}

		// The target name goes to the proxy unresolved. The handshake then verifies the target
		// host, not the proxy, so the proxy only relays encrypted bytes.
		if ( !this->establishTcp(proxyHost, proxyPort, false) || !this->tunnelThroughProxy(host, port) )
		{
			return false;
		}

		if ( !this->performHandshake(host) )
		{
			m_handshakeFailed = true;

			return false;
		}

		m_established = true;

		return true;
	}

	bool
	TLSConnection::connectCleartextPrivate (const std::string & host, uint16_t port)
	{
		if ( m_established )
		{
			log("connectCleartextPrivate(), the connection is already established (single-use object) !");

			return false;
		}

		if ( !this->establishTcp(host, port, true) )
		{
			return false;
		}

		// Routes write() and read() to the plain socket and makes disconnect() skip the TLS
		// goodbye.
		m_cleartext = true;
		m_established = true;

		return true;
	}

	bool
	TLSConnection::write (const void * data, size_t size)
	{
		if ( !m_established )
		{
			log("write(), the connection is not established !");

			return false;
		}

		asio::error_code writeError = asio::error::would_block;
		size_t written = 0;
		const auto handler = [&] (const asio::error_code & error, size_t count) {
			writeError = error;
			written = count;
		};

		if ( m_cleartext )
		{
			asio::async_write(m_stream.next_layer(), asio::buffer(data, size), handler);
		}
		else
		{
			asio::async_write(m_stream, asio::buffer(data, size), handler);
		}

		this->runWithTimeout(m_options.writeTimeout);

		if ( !writeError && written == size )
		{
			return true;
		}

		log("write(), unable to send " + std::to_string(size) + " bytes : " + IO::systemErrorText(writeError ? writeError : asio::error::connection_aborted));
		// Part of the data may have gone out, so the stream cannot be resumed at a known position.
		m_established = false;

		return false;
	}

	// A capacity of zero would also return 0 and look like an end of stream, so callers should
	// offer room for at least one byte.
	std::optional< size_t >
	TLSConnection::read (void * buffer, size_t capacity)
	{
		if ( !m_established )
		{
			log("read(), the connection is not established !");

			return std::nullopt;
		}

		asio::error_code readError = asio::error::would_block;
		size_t received = 0;
		const auto handler = [&] (const asio::error_code & error, size_t count) {
			readError = error;
			received = count;
		};

		if ( m_cleartext )
		{
			m_stream.next_layer().async_read_some(asio::buffer(buffer, capacity), handler);
		}
		else
		{
			m_stream.async_read_some(asio::buffer(buffer, capacity), handler);
		}

		this->runWithTimeout(m_options.readTimeout);

		if ( !readError )
		{
			return received;
		}

		m_established = false;

		// Under TLS this means that the peer sent close_notify. In cleartext it is just the end of
		// the TCP stream, so a cut-off response must be recognised by its length.
		if ( readError == asio::error::eof )
		{
			return size_t{0};
		}

		if ( readError == asio::ssl::error::stream_truncated )
		{
			log("read(), the peer closed the connection without close_notify: the response is truncated.");

			return std::nullopt;
		}

		log("read(), unable to read from the peer : " + IO::systemErrorText(readError));

		return std::nullopt;
	}

	bool
	TLSConnection::isOpenAndIdle ()
	{
		if ( !m_established )
		{
			return false;
		}

		auto & socket = m_stream.next_layer();
		asio::error_code modeError;

		// The synchronous receive below would otherwise wait for data on an idle connection.
		socket.non_blocking(true, modeError);

		if ( modeError )
		{
			return false;
		}

		char byte = 0;
		asio::error_code peekError;
		(void)socket.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, peekError);

		asio::error_code restoreError;
		socket.non_blocking(false, restoreError);

		// Would-block is the one good answer: open, with nothing queued. The peek looks below TLS,
		// so even a record without application data counts as not idle, and the byte stays in the
		// queue.
		if ( peekError == asio::error::would_block && !restoreError )
		{
			return true;
		}

		/* A byte is waiting, the peer closed, or an error. */
		m_established = false;

		return false;
	}

	void
	TLSConnection::disconnect ()
	{
		// A broken connection has no usable TLS session left to end, so it goes straight to
		// closing. Calling this again is harmless.
		if ( m_established && !m_cleartext )
		{
			m_stream.async_shutdown([] (const asio::error_code &) {});

			this->runWithTimeout(std::min(m_options.writeTimeout, MaxCloseNotifyWait));
		}

		m_established = false;

		auto & socket = m_stream.lowest_layer();

		// The wait above may already have closed the socket on a time-out or a cancellation.
		if ( socket.is_open() )
		{
			asio::error_code ignored;
			socket.close(ignored);
		}
	}
}
