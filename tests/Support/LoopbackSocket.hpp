#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace Ovl::Tests
{
	/**
	 * @brief Opens a TCP connection to 127.0.0.1:port with Nagle's algorithm off, for the test clients and benchmarks.
	 * @param timeoutMilliseconds Receive (and send) time-out of the socket; 0 keeps blocking calls unbounded.
	 * @param sendTimeout Whether the time-out also bounds sends.
	 * @return The connected descriptor, or -1 (nothing left open) when the connection failed.
	 */
	inline
	int
	connectLoopback (uint16_t port, int timeoutMilliseconds = 0, bool sendTimeout = false) noexcept
	{
		const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

		if ( descriptor < 0 )
		{
			return -1;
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
}
