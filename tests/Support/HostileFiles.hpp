#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <type_traits>

#include <gtest/gtest.h>

#include "Base/IO.hpp"

/* What a cache reader may find in a file's place: a sparse file of any size, a FIFO that holds a reader for ever. */

namespace Ovl::Tests
{
	/** @brief Makes (or replaces) a regular file of that size without writing it: its blocks cost nothing on disk. */
	inline
	void
	makeSparseFile (const std::filesystem::path & path, uint64_t size)
	{
		/* Whatever was there goes first: opening a FIFO left in the place would wait. */
		std::error_code ignored;
		std::filesystem::remove(path, ignored);

		const Base::IO::FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};

		ASSERT_TRUE(file.isOpen()) << path;
		ASSERT_EQ(::ftruncate(file.get(), static_cast< off_t >(size)), 0) << path;
	}

	/**
	 * @brief Runs a read of whatever lies at path on another thread, for at most the bound. A read still waiting then
	 * (an open of a FIFO waits for a writer) is released by opening the FIFO itself, so that the test ends.
	 * @return The read's result, or nothing when it did not end within the bound.
	 */
	template< typename read_t >
	std::optional< std::invoke_result_t< read_t > >
	readWithin (const std::filesystem::path & path, std::chrono::milliseconds bound, read_t read)
	{
		auto reading = std::async(std::launch::async, std::move(read));

		if ( reading.wait_for(bound) == std::future_status::ready )
		{
			return reading.get();
		}

		const Base::IO::FileDescriptor release{::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
		static_cast< void >(reading.get());

		return std::nullopt;
	}
}
