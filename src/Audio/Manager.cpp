#include "Manager.hpp"

#include "Tracer.hpp"

namespace Ovl::Audio
{
	bool
	Manager::onInitialize ()
	{
		TraceWarning{ClassId} << "The audio layer is not built: the engine runs without sound.";

		return false;
	}
}
