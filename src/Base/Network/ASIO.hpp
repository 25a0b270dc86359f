#pragma once

/* The one place that includes asio: every user of the networking library includes this
 * header, so that asio is always built without exceptions and with our error hook. */

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif

#ifndef ASIO_NO_EXCEPTIONS
#define ASIO_NO_EXCEPTIONS
#endif

#include <string_view>

namespace Ovl::Base::Network
{
	/**
	 * @brief Ends the process on an error that asio would have thrown.
	 * @note Traces "Fatal error: " and the error text with the severity Fatal under "Network::ASIO", then aborts. Any thread.
	 */
	[[noreturn]]
	void fatalNetworkError (std::string_view what) noexcept;
}

#include <asio/detail/throw_exception.hpp>

namespace asio::detail
{
	/* asio built without exceptions reports its errors through this hook (std::system_error
	 * and the few other exception types it raises): none of them is recoverable here. */
	template< typename exception_t >
	void
	throw_exception (const exception_t & error)
	{
		Ovl::Base::Network::fatalNetworkError(error.what());
	}
}

#include <asio.hpp>
