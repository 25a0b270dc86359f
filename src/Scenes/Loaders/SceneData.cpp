/*
 * Answers from the stop token at each call, and keeps a flag so that later checks answer true
 * without tracing again.
 */
#include "SceneData.hpp"

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	bool
	Interface::cancelled (const char * tracerTag, const std::string & name)
	{
		if ( !options.stopToken.stop_requested() )
		{
			return false;
		}

		if ( !m_cancellationTold )
		{
			m_cancellationTold = true;

			TraceInfo{tracerTag} << "The opening of '" << name << "' is cancelled: it was asked to stop.";
		}

		return true;
	}
}
