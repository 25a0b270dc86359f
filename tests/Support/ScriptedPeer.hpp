#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "Support/LoopbackSocket.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A TCP listener on 127.0.0.1 (ephemeral port) that accepts one connection on its own thread and runs a
	 * script on the connected descriptor; the connection is closed when the script returns.
	 */
	class ScriptedPeer final
	{
		public:

			using Script = std::function< void (int descriptor) >;

			explicit ScriptedPeer (Script script)
			{
				m_listener = listenLoopback(4, 0, m_port);

				if ( m_listener < 0 )
				{
					return;
				}

				m_thread = std::thread{[this, script = std::move(script)] {
					const int connection = ::accept(m_listener, nullptr, nullptr);

					if ( connection >= 0 )
					{
						script(connection);
						::close(connection);
					}
				}};
			}

			ScriptedPeer (const ScriptedPeer &) = delete;
			ScriptedPeer & operator= (const ScriptedPeer &) = delete;

			~ScriptedPeer ()
			{
				stopListening(m_listener, m_thread);
			}

			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

			/** @brief Sends the whole text. */
			static void
			send (int descriptor, const std::string & text)
			{
				size_t sent = 0;

				while ( sent < text.size() )
				{
					const auto count = ::send(descriptor, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

					if ( count <= 0 )
					{
						return;
					}

					sent += static_cast< size_t >(count);
				}
			}

			/** @brief Reads until the text ends with the terminator, the peer closes, or limit bytes. */
			static std::string
			receiveUntil (int descriptor, const std::string & terminator, size_t limit = 65536)
			{
				std::string text;
				char byte = 0;

				while ( text.size() < limit && !text.ends_with(terminator) && ::recv(descriptor, &byte, 1, 0) == 1 )
				{
					text.push_back(byte);
				}

				return text;
			}

		private:

			int m_listener{-1};
			uint16_t m_port{0};
			std::thread m_thread;
	};
}
