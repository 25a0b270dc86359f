/* The engine core: the features its shortcuts, its file drop and its console reach before they exist. Each says so
 * and does nothing, so that a key or a command is never silently lost. */

#include "Core.hpp"

#include "Tracer.hpp"

namespace Ovl
{
	size_t
	Core::openFiles (const std::vector< std::filesystem::path > & paths)
	{
		TraceWarning{TracerTag} << "Opening files is not available yet: " << paths.size() << " file(s) ignored.";

		return paths.size();
	}

	bool
	Core::cycleViewerAnimation ()
	{
		/* The space bar reaches here at every release the host leaves: an information, not a warning. */
		TraceInfo{TracerTag} << "The model viewer is not available yet: no animation to cycle.";

		return false;
	}

	bool
	Core::resetViewerAnimation ()
	{
		TraceWarning{TracerTag} << "The model viewer is not available yet: no animation to reset.";

		return false;
	}

	void
	Core::toggleEditorMode ()
	{
		TraceWarning{TracerTag} << "The scene editor is not available yet.";
	}
}
