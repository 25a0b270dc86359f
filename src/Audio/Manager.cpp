#include "Manager.hpp"

#include "Tracer.hpp"

namespace Ovl::Audio
{
	std::atomic< bool > Manager::s_audioSystemAvailable{false};
	std::atomic< bool > Manager::s_audioEnabled{false};

	bool
	Manager::onInitialize ()
	{
		TraceWarning{ClassId} << "The audio layer is not built: the engine runs without sound.";

		return false;
	}
}
