/*
 * Races TCP connection attempts over a list of endpoints within a time budget, and supplies the
 * small clock, error, polling and descriptor helpers around it. connectFirstReachable() drives the
 * caller's io_context itself: it starts a ConnectionRace, runs one handler at a time until there
 * is a winner, no work, an abandonment or the deadline, then drains the loop. The race's handlers
 * hold a raw pointer to an object on that call's stack, so none may be left pending when the call
 * returns. The context must carry no other work, because "out of work" is what ends a race and the
 * drain waits for it.
 */
#include "SocketHelpers.hpp"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "Base/Contract.hpp"

namespace Ovl::Base::Network
{
	void
	fatalNetworkError (std::string_view what) noexcept
	{
		std::string message{"Fatal error: "};
		message += what;
		abortOnContractViolation("Network::ASIO", message);
	}

	std::chrono::steady_clock::time_point
	steadyDeadline (std::chrono::milliseconds delay) noexcept
	{
		using Clock = std::chrono::steady_clock;
		static_assert(std::is_same_v< Clock::rep, int64_t >);

		// The sum is done in 128 bits and clamped, so an extreme delay cannot wrap into the past.
		// With nanosecond ticks, milliseconds::max() (about 9.2e18) becomes about 9.2e24 ticks,
		// which int64_t cannot hold; the result is then the clock's largest time point.
		const auto now = static_cast< __int128 >(Clock::now().time_since_epoch().count());
		const auto offset = static_cast< __int128 >(std::chrono::duration_cast< Clock::duration >(std::chrono::milliseconds{1}).count()) * delay.count();
		const auto target = std::clamp< __int128 >(now + offset, std::numeric_limits< int64_t >::min(), std::numeric_limits< int64_t >::max());

		return Clock::time_point{Clock::duration{static_cast< int64_t >(target)}};
	}

	std::error_code
	toStandardError (const std::error_code & error) noexcept
	{
		// Standalone ASIO has its own system category object, and error codes compare equal only
		// within one category. The value is kept and rehomed; other categories pass through
		// unchanged.
		if ( error.category() == asio::system_category() )
		{
			return {error.value(), std::system_category()};
		}

		return error;
	}

	// Returns 1 when poll() reports an event, 0 on time-out and -1 with errno set on failure. A
	// hang-up or socket error also gives 1, leaving the next read to reveal it. A negative timeout
	// waits without limit; zero polls once.
	int
	waitReadable (int descriptor, std::chrono::milliseconds timeout) noexcept
	{
		const auto deadline = steadyDeadline(timeout);
		pollfd waiting{descriptor, POLLIN, 0};

		while ( true )
		{
			int wait = -1;

			if ( timeout.count() >= 0 )
			{
				/* Rounded up, so that a wait never ends before its deadline. */
				const auto left = std::chrono::ceil< std::chrono::milliseconds >(deadline - std::chrono::steady_clock::now()).count();
				// A wait beyond poll()'s int range is cut to about 24.8 days, so a zero result may
				// come before the deadline and the loop then goes round again.
				wait = static_cast< int >(std::clamp< int64_t >(left, 0, std::numeric_limits< int >::max()));
			}

			const auto result = ::poll(&waiting, 1, wait);

			if ( result > 0 )
			{
				if ( (waiting.revents & POLLNVAL) != 0 )
				{
					errno = EBADF;

					return -1;
				}

				return 1;
			}

			if ( result == 0 )
			{
				if ( timeout.count() >= 0 && std::chrono::steady_clock::now() < deadline )
				{
					continue;
				}

				return 0;
			}

			// After a signal the remaining time is computed afresh from the fixed deadline, so
			// repeated interruptions do not lengthen the wait.
			if ( errno != EINTR )
			{
				return -1;
			}
		}
	}

	bool
	preventHandleInheritance (uint64_t nativeHandle) noexcept
	{
		if ( nativeHandle > static_cast< uint64_t >(std::numeric_limits< int >::max()) )
		{
			return false;
		}

		const auto descriptor = static_cast< int >(nativeHandle);
		const auto flags = ::fcntl(descriptor, F_GETFD);

		if ( flags < 0 )
		{
			return false;
		}

		if ( (flags & FD_CLOEXEC) != 0 )
		{
			return true;
		}

		// The flags just read are written back with the new one added, so other descriptor flags
		// survive.
		return ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) == 0;
	}

	std::vector< asio::ip::tcp::endpoint >
	interleaveAddressFamilies (std::span< const asio::ip::tcp::endpoint > endpoints)
	{
		std::vector< asio::ip::tcp::endpoint > ordered;

		if ( endpoints.empty() )
		{
			return ordered;
		}

		const bool firstIsV4 = endpoints.front().address().is_v4();
		std::vector< asio::ip::tcp::endpoint > leading;
		std::vector< asio::ip::tcp::endpoint > following;

		// Order within each family is kept. For example, v6 A, v6 B, v4 C splits into A, B and C,
		// and comes out as A, C, B; once one family runs out, the rest of the other follows.
		for ( const auto & endpoint : endpoints )
		{
			(endpoint.address().is_v4() == firstIsV4 ? leading : following).push_back(endpoint);
		}

		ordered.reserve(endpoints.size());

		for ( size_t index = 0; index < leading.size() || index < following.size(); ++index )
		{
			if ( index < leading.size() )
			{
				ordered.push_back(leading[index]);
			}

			if ( index < following.size() )
			{
				ordered.push_back(following[index]);
			}
		}

		return ordered;
	}

	namespace
	{
		using Clock = std::chrono::steady_clock;

		/* The state of one connectFirstReachable() call; all handlers run on the calling thread. */
		class ConnectionRace final
		{
			public:

				ConnectionRace (asio::io_context & context, std::span< const asio::ip::tcp::endpoint > endpoints, std::chrono::milliseconds attemptDelay)
					: m_context{context}, m_endpoints{endpoints}, m_staggerTimer{context}, m_attemptDelay{attemptDelay}
				{
					// At most one socket is added per endpoint, so the vector never reallocates
					// while connects are pending on its elements.
					m_sockets.reserve(endpoints.size());
				}

				void
				startNextAttempt ()
				{
					if ( m_won || m_finished )
					{
						return;
					}

					// Loops past endpoints whose socket cannot be opened and stops at the first
					// connect it launches. A failed socket keeps its place in the vector, so
					// positions stay valid.
					while ( m_nextEndpoint < m_endpoints.size() )
					{
						const auto & endpoint = m_endpoints[m_nextEndpoint];
						const auto position = m_sockets.size();
						++m_nextEndpoint;

						auto & socket = m_sockets.emplace_back(m_context);
						std::error_code error;
						socket.open(endpoint.address().is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), error);

						if ( error )
						{
							m_lastError = error;

							continue;
						}

						preventHandleInheritance(static_cast< uint64_t >(socket.native_handle()));

						socket.async_connect(endpoint, [this, position] (const std::error_code & connectError) {
							this->onConnected(position, connectError);
						});

						if ( m_nextEndpoint < m_endpoints.size() )
						{
							const auto generation = ++m_generation;
							m_staggerTimer.expires_at(steadyDeadline(m_attemptDelay));
							m_staggerTimer.async_wait([this, generation] (const std::error_code & waitError) {
								// Cancelling cannot recall a wait that has already expired and
								// been queued, which arrives without an error. If generation 1 is
								// armed and a failure raises the counter to 2, that late handler
								// no longer matches and starts nothing.
								if ( !waitError && generation == m_generation )
								{
									this->startNextAttempt();
								}
							});
						}

						return;
					}
				}

				void
				closeLosers ()
				{
					m_staggerTimer.cancel();

					for ( size_t position = 0; position < m_sockets.size(); ++position )
					{
						if ( m_won && position == m_winner )
						{
							continue;
						}

						if ( m_sockets[position].is_open() )
						{
							std::error_code ignored;
							m_sockets[position].close(ignored);
						}
					}
				}

				void finish () noexcept { m_finished = true; }

				[[nodiscard]]
				bool won () const noexcept { return m_won; }

				[[nodiscard]]
				const std::error_code & lastError () const noexcept { return m_lastError; }

				[[nodiscard]]
				asio::ip::tcp::socket & winner () noexcept { return m_sockets[m_winner]; }

				void
				closeAll ()
				{
					m_staggerTimer.cancel();

					for ( auto & socket : m_sockets )
					{
						std::error_code ignored;
						socket.close(ignored);
					}
				}

			private:

				void
				onConnected (size_t position, const std::error_code & error)
				{
					if ( m_won || m_finished )
					{
						return;
					}

					if ( error )
					{
						m_lastError = error;
						// A failure starts the next endpoint immediately instead of waiting out
						// the stagger delay. Earlier attempts still in progress stay in the race.
						++m_generation;
						m_staggerTimer.cancel();
						this->startNextAttempt();

						return;
					}

					m_winner = position;
					m_won = true;
					// Closing the others makes their handlers complete as aborted, and they return
					// early because the race is won. The loop then runs out of work, which ends
					// the caller's wait.
					this->closeLosers();
				}

				asio::io_context & m_context;
				std::span< const asio::ip::tcp::endpoint > m_endpoints;
				std::vector< asio::ip::tcp::socket > m_sockets;
				asio::steady_timer m_staggerTimer;
				std::chrono::milliseconds m_attemptDelay;
				std::error_code m_lastError{asio::error::host_not_found};
				size_t m_winner{0};
				bool m_won{false};
				size_t m_nextEndpoint{0};
				uint64_t m_generation{0};
				bool m_finished{false};
		};
	}

	std::error_code
	connectFirstReachable (asio::io_context & context, std::span< const asio::ip::tcp::endpoint > endpoints, asio::ip::tcp::socket & socket,
		std::chrono::milliseconds budget, std::chrono::milliseconds attemptDelay, const std::function< bool () > & abandoned)
	{
		if ( endpoints.empty() || socket.is_open() )
		{
			return std::make_error_code(std::errc::invalid_argument);
		}

		ConnectionRace race{context, endpoints, attemptDelay};

		context.restart();
		race.startNextAttempt();

		const auto deadline = steadyDeadline(budget);
		bool outOfWork = false;
		bool cancelled = false;

		while ( true )
		{
			if ( context.stopped() )
			{
				outOfWork = true;

				break;
			}

			if ( abandoned && abandoned() )
			{
				cancelled = true;

				break;
			}

			const auto now = Clock::now();

			if ( now >= deadline )
			{
				break;
			}

			/* The caller's answer is asked again at least every AbandonPollInterval. */
			const auto until = abandoned && deadline - now > AbandonPollInterval ? now + AbandonPollInterval : deadline;

			// Zero with the context not stopped just means this slice of time has passed, so the
			// loop goes on to its checks.
			if ( context.run_one_until(until) == 0 && context.stopped() )
			{
				outOfWork = true;

				break;
			}
		}

		std::error_code result;

		if ( !outOfWork )
		{
			// Marking the race finished first keeps the aborted handlers from launching further
			// attempts while run() drains them.
			race.finish();
			race.closeLosers();
			context.restart();
			context.run();
		}

		// Abandonment outranks a win: a socket that connected meanwhile is not handed over and is
		// closed below.
		if ( cancelled )
		{
			result = std::make_error_code(std::errc::operation_canceled);
		}
		else if ( race.won() )
		{
			socket = std::move(race.winner());
		}
		else
		{
			result = outOfWork ? race.lastError() : std::make_error_code(std::errc::timed_out);
		}

		// A winner already moved out is unaffected, since its old slot no longer owns the
		// descriptor.
		race.closeAll();
		/* Leave the loop stopped and without work. */
		context.restart();
		context.run();
		context.stop();

		return result;
	}
}
