#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "TCPClient.hpp"

namespace Ovl::Net
{
	/**
	 * @brief A listening TCP socket for hosts that hands out accepted connections as TCPClient objects.
	 * @note Listens on loopback unless the host names another address. Not thread-safe: its operations
	 * must not overlap; an accepted client is independent of the server. Failures are reported by the
	 * results and kept in lastError(); two warnings are traced under "TCPServer". Movable, not copyable.
	 */
	class TCPServer final
	{
		public:

			static constexpr auto TracerTag{"TCPServer"};

			/** @brief A server that does not listen. */
			TCPServer ();

			TCPServer (const TCPServer & copy) = delete;
			TCPServer & operator= (const TCPServer & copy) = delete;

			/** @brief Takes the listener and the error state; the source is left without either. */
			TCPServer (TCPServer && other) noexcept;

			/** @brief Closes this server, then takes the other's listener as the move constructor does. */
			TCPServer & operator= (TCPServer && other) noexcept;

			/** @brief Stops listening. */
			~TCPServer ();

			/**
			 * @brief Closes any previous listener, then listens on the address and port (0: the system chooses).
			 * @param localAddress An IPv4 or IPv6 literal (an IPv6 one may carry a "%" scope). Empty means 127.0.0.1;
			 * "0.0.0.0" the IPv4 any-address; "::" the IPv6 any-address, which also takes IPv4 peers. Host names are refused.
			 * @return false with lastError() set; the server is then not listening.
			 */
			bool listen (uint16_t port, int backlog = 16, const std::string & localAddress = {});

			[[nodiscard]]
			bool isListening () const noexcept;

			/**
			 * @brief Waits for one connection, at most the time-out (0: no limit).
			 * @return The connected client; empty on time-out (acceptTimedOut() true), when not listening, or on
			 * failure (lastError() set). lastError() and acceptTimedOut() are reset at the start of each call.
			 */
			[[nodiscard]]
			std::optional< TCPClient > accept (uint32_t timeoutMilliseconds);

			/** @brief The listening address (IPv6 with its "%" scope when scoped) and port; false when not listening. */
			bool getLocalAddress (std::string & address, uint16_t & port) const;

			/** @brief Stops listening. Never fails. */
			void close () noexcept;

			/** @brief The last recorded failure (value 0 of the system category when none). */
			[[nodiscard]]
			std::error_code lastError () const noexcept { return m_lastError; }

			/** @brief The last accept() ended by its time-out or by cancellation. */
			[[nodiscard]]
			bool acceptTimedOut () const noexcept { return m_acceptTimedOut; }

		private:

			struct Implementation;

			std::unique_ptr< Implementation > m_implementation;
			std::error_code m_lastError{0, std::system_category()};
			bool m_acceptTimedOut{false};
	};
}
