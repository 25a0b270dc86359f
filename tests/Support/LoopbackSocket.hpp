#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace Ovl::Tests
{
	/**
	 * @brief Opens a TCP connection to 127.0.0.1:port with Nagle's algorithm off, for the test clients and benchmarks.
	 * @param timeoutMilliseconds Receive (and send) time-out of the socket; 0 keeps blocking calls unbounded.
	 * @param sendTimeout Whether the time-out also bounds sends.
	 * @param receiveBufferBytes When positive, the socket's receive buffer, set before connecting so that the window the
	 * peer sees stays that small (what is not read backs up at the sender at once).
	 * @return The connected descriptor, or -1 (nothing left open) when the connection failed.
	 */
	inline
	int
	connectLoopback (uint16_t port, int timeoutMilliseconds = 0, bool sendTimeout = false, int receiveBufferBytes = 0) noexcept
	{
		const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

		if ( descriptor < 0 )
		{
			return -1;
		}

		if ( receiveBufferBytes > 0 )
		{
			::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
		}

		if ( timeoutMilliseconds > 0 )
		{
			const timeval timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
			::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

			if ( sendTimeout )
			{
				::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
			}
		}

		const int noDelay = 1;
		::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(port);
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

		if ( ::connect(descriptor, reinterpret_cast< const sockaddr * >(&address), sizeof(address)) != 0 )
		{
			::close(descriptor);

			return -1;
		}

		return descriptor;
	}

	/**
	 * @brief Opens a TCP listener on 127.0.0.1 at an ephemeral port.
	 * @param socketFlags Flags or-ed into the socket type (SOCK_CLOEXEC...).
	 * @param port Set to the port chosen, 0 on failure.
	 * @return The listening descriptor, or -1 (nothing left open) on failure.
	 */
	inline
	int
	listenLoopback (int backlog, int socketFlags, uint16_t & port) noexcept
	{
		port = 0;

		const int listener = ::socket(AF_INET, SOCK_STREAM | socketFlags, 0);

		if ( listener < 0 )
		{
			return -1;
		}

		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);

		if ( ::bind(listener, reinterpret_cast< sockaddr * >(&address), sizeof(address)) != 0 || ::listen(listener, backlog) != 0 ||
			::getsockname(listener, reinterpret_cast< sockaddr * >(&address), &length) != 0 )
		{
			::close(listener);

			return -1;
		}

		port = ntohs(address.sin_port);

		return listener;
	}

	/** @brief Wakes the thread blocked in accept() on the listener, joins it, then closes the listener (-1 afterwards). */
	inline
	void
	stopListening (int & listener, std::thread & thread) noexcept
	{
		if ( listener >= 0 )
		{
			::shutdown(listener, SHUT_RDWR);
		}

		if ( thread.joinable() )
		{
			thread.join();
		}

		if ( listener >= 0 )
		{
			::close(listener);
			listener = -1;
		}
	}
}
