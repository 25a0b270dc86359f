/*
 * Listens on one TCP address through Asio and hands each accepted connection over as a TCPClient
 * that owns the bare descriptor. listen() sets up a local acceptor and stores it in the
 * implementation once it listens; accept() starts an asynchronous accept on it and drives the
 * io_context itself until the handler has run or the time is up. No background thread runs the
 * context, so handlers run inside accept() and close(). Asio errors are converted by
 * Base::Network::toStandardError() before they reach m_lastError.
 */
#include "TCPServer.hpp"

#include <netinet/in.h>

#include <chrono>

#include "Base/Network/SocketHelpers.hpp"
#include "Tracer.hpp"

namespace Ovl::Net
{
	struct TCPServer::Implementation
	{
		// Declared before the acceptor and so destroyed after it: the acceptor uses this context
		// until its own end.
		asio::io_context context;
		std::unique_ptr< asio::ip::tcp::acceptor > acceptor;
	};

	namespace
	{
		/* The endpoint to listen on: loopback unless an address is named; literals only. */
		std::optional< asio::ip::tcp::endpoint >
		listeningEndpoint (const std::string & localAddress, uint16_t port, std::error_code & error)
		{
			if ( localAddress.empty() )
			{
				return asio::ip::tcp::endpoint{asio::ip::address_v4::loopback(), port};
			}

			if ( localAddress == "0.0.0.0" )
			{
				return asio::ip::tcp::endpoint{asio::ip::address_v4::any(), port};
			}

			// A separate error hides the failed IPv6 attempt: an IPv4 literal fails here and then
			// parses below, and for a host name the caller gets the error of the IPv4 parser.
			std::error_code parseError;

			if ( const auto ipv6 = asio::ip::make_address_v6(localAddress, parseError); !parseError )
			{
				return asio::ip::tcp::endpoint{ipv6, port};
			}

			const auto ipv4 = asio::ip::make_address_v4(localAddress, error);

			if ( error )
			{
				return std::nullopt;
			}

			return asio::ip::tcp::endpoint{ipv4, port};
		}
	}

	TCPServer::TCPServer ()
		: m_implementation{std::make_unique< Implementation >()}
	{
	}

	TCPServer::TCPServer (TCPServer && other) noexcept
		: m_implementation{std::move(other.m_implementation)}, m_lastError{other.m_lastError}, m_acceptTimedOut{other.m_acceptTimedOut}
	{
		other.m_lastError = std::error_code{0, std::system_category()};
		other.m_acceptTimedOut = false;
	}

	TCPServer &
	TCPServer::operator= (TCPServer && other) noexcept
	{
		if ( this == &other )
		{
			return *this;
		}

		// Must run before the implementation is replaced, so that cancelled completions are
		// delivered by the context they belong to.
		this->close();

		m_implementation = std::move(other.m_implementation);
		m_lastError = other.m_lastError;
		m_acceptTimedOut = other.m_acceptTimedOut;

		other.m_lastError = std::error_code{0, std::system_category()};
		other.m_acceptTimedOut = false;

		return *this;
	}

	TCPServer::~TCPServer ()
	{
		this->close();
	}

	bool
	TCPServer::listen (uint16_t port, int backlog, const std::string & localAddress)
	{
		// Only a move leaves this pointer empty, so the branch answers for a moved-from server.
		if ( m_implementation == nullptr )
		{
			m_lastError = std::make_error_code(std::errc::bad_file_descriptor);

			return false;
		}

		this->close();

		std::error_code error;
		const auto endpoint = listeningEndpoint(localAddress, port, error);

		if ( !endpoint )
		{
			m_lastError = Base::Network::toStandardError(error);

			return false;
		}

		auto acceptor = std::make_unique< asio::ip::tcp::acceptor >(m_implementation->context);
		acceptor->open(endpoint->protocol(), error);

		if ( error )
		{
			m_lastError = Base::Network::toStandardError(error);

			return false;
		}

		const auto handle = acceptor->native_handle();

		// A refusal is traced but is no failure; listening goes on.
		if ( handle < 0 || !Base::Network::preventHandleInheritance(static_cast< uint64_t >(handle)) )
		{
			TraceWarning{TracerTag} << "Unable to make the listening socket private to this process: a started process may inherit it.";
		}

		const auto fail = [this, &acceptor] (const std::error_code & failure) {
			m_lastError = Base::Network::toStandardError(failure);
			std::error_code ignored;
			acceptor->close(ignored);

			return false;
		};

		// With v6-only off, the IPv6 any-address takes IPv4 peers too; the option has to be set
		// before bind().
		if ( endpoint->address().is_v6() && endpoint->address().to_v6().is_unspecified() )
		{
			acceptor->set_option(asio::ip::v6_only{false}, error);

			if ( error )
			{
				return fail(error);
			}
		}

		std::error_code ignored;
		acceptor->set_option(asio::socket_base::reuse_address{true}, ignored);

		acceptor->bind(*endpoint, error);

		if ( error )
		{
			return fail(error);
		}

		acceptor->listen(backlog, error);

		if ( error )
		{
			return fail(error);
		}

		// Stored last: after any earlier return the member is still empty from close(), so
		// isListening() answers false.
		m_implementation->acceptor = std::move(acceptor);

		return true;
	}

	bool
	TCPServer::isListening () const noexcept
	{
		return m_implementation != nullptr && m_implementation->acceptor != nullptr && m_implementation->acceptor->is_open();
	}

	std::optional< TCPClient >
	TCPServer::accept (uint32_t timeoutMilliseconds)
	{
		m_lastError = std::error_code{0, std::system_category()};
		m_acceptTimedOut = false;

		if ( !this->isListening() )
		{
			return std::nullopt;
		}

		auto & context = m_implementation->context;
		auto & acceptor = *m_implementation->acceptor;
		asio::ip::tcp::socket peer{context};
		/* Would-block stands for an accept that has not completed yet. */
		std::error_code result{asio::error::would_block};

		// The operation and its handler refer to the locals peer and result, so no path below may
		// return before the handler has run.
		acceptor.async_accept(peer, [&result] (const std::error_code & error) {
			result = error;
		});

		// A context that ran out of work stays stopped; without restart() the next accept would
		// end at once.
		context.restart();

		if ( timeoutMilliseconds != 0 )
		{
			const auto deadline = Base::Network::steadyDeadline(std::chrono::milliseconds{timeoutMilliseconds});

			while ( result == asio::error::would_block && std::chrono::steady_clock::now() < deadline )
			{
				// Zero means that the deadline passed or the context stopped; the loop condition
				// catches the first, the break the second.
				if ( context.run_one_until(deadline) == 0 && context.stopped() )
				{
					break;
				}
			}
		}
		else
		{
			/* A failure of the loop itself reaches the error hook, which ends the process. */
			context.run();
		}

		if ( result == asio::error::would_block )
		{
			m_acceptTimedOut = true;
			std::error_code ignored;
			// Cancelling completes the pending accept, and the run after it delivers the handler
			// while result and peer still exist.
			acceptor.cancel(ignored);
			context.restart();

			/* A failure of the loop itself reaches the error hook, which ends the process. */
			context.run();

			return std::nullopt;
		}

		if ( result == asio::error::operation_aborted )
		{
			m_acceptTimedOut = true;

			return std::nullopt;
		}

		if ( result )
		{
			m_lastError = Base::Network::toStandardError(result);

			return std::nullopt;
		}

		const auto handle = peer.native_handle();

		if ( handle < 0 || !Base::Network::preventHandleInheritance(static_cast< uint64_t >(handle)) )
		{
			TraceWarning{TracerTag} << "Unable to make a peer connection private to this process.";
		}

		std::error_code releaseError;
		// release() gives up ownership, so the destructor of peer leaves the descriptor open for
		// the TCPClient that adopts it.
		const auto descriptor = peer.release(releaseError);

		if ( releaseError )
		{
			m_lastError = Base::Network::toStandardError(releaseError);

			return std::nullopt;
		}

		return std::optional< TCPClient >{std::in_place, static_cast< intptr_t >(descriptor)};
	}

	bool
	TCPServer::getLocalAddress (std::string & address, uint16_t & port) const
	{
		if ( !this->isListening() )
		{
			return false;
		}

		std::error_code error;
		const auto endpoint = m_implementation->acceptor->local_endpoint(error);

		if ( error )
		{
			return false;
		}

		address = endpoint.address().to_string();
		port = endpoint.port();

		return true;
	}

	void
	TCPServer::close () noexcept
	{
		if ( m_implementation == nullptr || m_implementation->acceptor == nullptr )
		{
			return;
		}

		auto & acceptor = *m_implementation->acceptor;

		if ( acceptor.is_open() )
		{
			std::error_code ignored;
			acceptor.cancel(ignored);
			acceptor.close(ignored);

			m_implementation->context.restart();
			/* Delivers the cancelled completions; a failure of the loop reaches the error hook. */
			m_implementation->context.poll();
		}

		m_implementation->acceptor.reset();
	}
}
