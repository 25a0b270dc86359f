#pragma once

#include <cstdio>
#include <string_view>

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief Writes as much of the text to the descriptor as goes without waiting: a pipe or a terminal nobody reads, or
	 * a socket whose peer takes nothing, stops the write instead of holding it (the descriptor is reopened non-blocking
	 * for the call, so that its own mode, shared with other processes, stays as it is); a file is written whole.
	 * @return true when the whole text went. Any thread; it allocates nothing.
	 */
	bool writeWithoutWaiting (int descriptor, std::string_view text) noexcept;

	/**
	 * @brief Flushes what a C stream holds when that goes without waiting: nobody else holds the stream, and its
	 * descriptor takes the bytes at once (a file always). Otherwise they stay where they are. Any thread.
	 */
	void flushWithoutWaiting (std::FILE * stream) noexcept;
}
