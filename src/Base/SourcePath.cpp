#include "SourcePath.hpp"

/* The build gives this unit the source tree's root, ending with a slash. */
#ifndef OVALIS_SOURCE_ROOT
#define OVALIS_SOURCE_ROOT ""
#endif

namespace Ovl::Base
{
	std::string_view
	sourceRelativePath (std::string_view path) noexcept
	{
		constexpr std::string_view Root{OVALIS_SOURCE_ROOT};

		if ( !Root.empty() && path.size() > Root.size() && path.starts_with(Root) )
		{
			path.remove_prefix(Root.size());

			return path;
		}

		/* A compiler cache that shares results between clones names the sources from the build directory ("../src/..."). */
		while ( path.starts_with("../") )
		{
			path.remove_prefix(3);
		}

		return path;
	}
}
