/*
 * Defines the shared registry and the destructor check that traces an object created but never
 * marked destroyed.
 */
#include "AbstractObject.hpp"

#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	std::map< const void *, std::string > AbstractObject::s_tracking;
	std::mutex AbstractObject::s_trackingAccess;

	AbstractObject::~AbstractObject ()
	{
		if ( this->isCreated() && !this->isDestroyed() )
		{
			TraceError{TracerTag} << "A Vulkan object is not correctly destroyed !";
		}
	}
}
