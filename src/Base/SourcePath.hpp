#pragma once

#include <string_view>

namespace Ovl::Base
{
	/**
	 * @brief The path of one of the engine's source files as a trace shows it: relative to the source tree the library
	 * was built from (what __FILE__ and std::source_location give is the build machine's absolute path, or one relative
	 * to its build directory). Another absolute path comes back unchanged. Any thread.
	 */
	[[nodiscard]]
	std::string_view sourceRelativePath (std::string_view path) noexcept;
}
