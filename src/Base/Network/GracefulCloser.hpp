#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ASIO.hpp"

namespace Ovl::Base::Network
{
	/**
	 * @brief Ends finished TCP connections in an orderly way: half-close, drain what the peer still
	 * sends for a while (within a byte budget), then close.
	 * @note Not synchronised: every call and completion runs on the owner's network thread (or on the owner's
	 * stopping thread once that thread has been joined).
	 */
	class GracefulCloser final
	{
		public:

			using Socket = asio::ip::tcp::socket;

			/** @brief One socket being drained; kept alive by its own pending timer wait and receive. */
			class Lingering final : public std::enable_shared_from_this< Lingering >
			{
				public:

					Lingering (std::shared_ptr< Socket > socket, size_t drainBudget);

					/** @brief Half-closes the socket and starts the linger timer and the draining. */
					void start (int64_t lingerMilliseconds);

					/** @brief Starts one receive of at most one buffer. */
					void drain ();

					/** @brief Closes the socket at once (no shutdown) and cancels the timer; later completions do nothing. */
					void abort ();

					[[nodiscard]]
					bool isClosed () const noexcept { return m_closed; }

				private:

					void closeNow ();

					std::shared_ptr< Socket > m_socket;
					asio::steady_timer m_timer;
					std::array< char, 4096 > m_buffer{};
					size_t m_drainBudget;
					size_t m_drained{0};
					bool m_closed{false};
			};

			/** @brief The limits: lingering sockets at once, linger time, bytes drained per socket. */
			GracefulCloser (size_t maxLingering, int64_t lingerMilliseconds, size_t drainBudget) noexcept;

			GracefulCloser (const GracefulCloser & copy) = delete;
			GracefulCloser (GracefulCloser && other) = delete;
			GracefulCloser & operator= (const GracefulCloser & copy) = delete;
			GracefulCloser & operator= (GracefulCloser && other) = delete;

			~GracefulCloser () = default;

			/** @brief Takes a socket over for lingering. */
			void close (Socket socket);

			/** @brief Takes a socket over for lingering; nothing for an empty pointer or a closed socket; closes at once when the list is full. */
			void close (const std::shared_ptr< Socket > & socket);

			/** @brief Forgets the entries that are closed or destroyed. */
			void prune ();

			/** @brief Closes every socket still lingering and empties the list. */
			void abortAll ();

			/** @brief The number of sockets still lingering. */
			[[nodiscard]]
			size_t lingering ();

		private:

			std::vector< std::weak_ptr< Lingering > > m_entries;
			int64_t m_lingerMilliseconds;
			size_t m_maxLingering;
			size_t m_drainBudget;
	};
}
