#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include "ASIO.hpp"

/**
 * @brief Helpers shared by the engine's socket users: close-on-exec descriptors, and the ordering
 * and staggered racing of connection attempts over resolved addresses.
 */
namespace Ovl::Base::Network
{
	/** @brief Now on the steady clock plus a delay (which may be negative), saturating at the clock's limits. Any thread. */
	[[nodiscard]]
	std::chrono::steady_clock::time_point steadyDeadline (std::chrono::milliseconds delay) noexcept;

	/**
	 * @brief An error of asio's own system category as the same number in the standard system category, so that
	 * it compares equal to std::errc conditions; other errors unchanged. Pure.
	 */
	[[nodiscard]]
	std::error_code toStandardError (const std::error_code & error) noexcept;

	/**
	 * @brief Waits until a descriptor is readable (data, end of stream, hang-up or error pending), at most the time-out;
	 * a negative time-out waits without limit, 0 only looks. A wait interrupted by a signal resumes with the time left.
	 * @note poll(), so any descriptor number works. Any thread.
	 * @return 1 when readable, 0 when the time passed, -1 on failure (errno set; EBADF for a descriptor that is not open).
	 */
	int waitReadable (int descriptor, std::chrono::milliseconds timeout) noexcept;

	/**
	 * @brief Marks a descriptor close-on-exec so that started processes do not inherit it.
	 * @return true when the flag is set afterwards; false for an invalid descriptor. Any thread.
	 */
	bool preventHandleInheritance (uint64_t nativeHandle) noexcept;

	/**
	 * @brief Reorders addresses so that families alternate, the family of the first address leading.
	 * @note Pure; an empty span gives an empty vector.
	 */
	[[nodiscard]]
	std::vector< asio::ip::tcp::endpoint > interleaveAddressFamilies (std::span< const asio::ip::tcp::endpoint > endpoints);

	/**
	 * @brief Races connection attempts over the endpoints in the order given: one attempt starts at once, the
	 * next one after each attempt delay or at once when an attempt fails; the first connection wins.
	 * @param context The caller's event loop; it is run on the calling thread and left stopped without work.
	 * @param socket A closed socket that receives the winning connection.
	 * @param abandoned May be empty; asked after each event of the loop and at least every AbandonPollInterval: true
	 * ends the race (every attempt closed).
	 * @return Empty on success; EINVAL for an empty list or an open socket; ETIMEDOUT when the budget passes;
	 * ECANCELED when abandoned; otherwise the error of the attempt that failed last.
	 */
	std::error_code connectFirstReachable (asio::io_context & context, std::span< const asio::ip::tcp::endpoint > endpoints,
		asio::ip::tcp::socket & socket, std::chrono::milliseconds budget, std::chrono::milliseconds attemptDelay, const std::function< bool () > & abandoned = {});

	/** @brief How often connectFirstReachable() asks whether its caller abandoned the race. */
	inline constexpr std::chrono::milliseconds AbandonPollInterval{100};
}
