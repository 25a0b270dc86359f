#pragma once

#include <chrono>
#include <thread>

namespace Ovl::Tests
{
	/** @brief Polls a condition until it holds or a generous timeout passes; returns its last value. */
	template< typename predicate_t >
	[[nodiscard]]
	bool
	eventually (predicate_t predicate, std::chrono::milliseconds timeout = std::chrono::seconds{30})
	{
		const auto deadline = std::chrono::steady_clock::now() + timeout;

		while ( !predicate() )
		{
			if ( std::chrono::steady_clock::now() >= deadline )
			{
				return predicate();
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{1});
		}

		return true;
	}
}
