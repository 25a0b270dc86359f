#include "AbstractObject.hpp"

#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	std::map< const void *, std::string > AbstractObject::s_tracking;
	std::mutex AbstractObject::s_trackingAccess;

	AbstractObject::~AbstractObject ()
	{
		if ( m_created.load(std::memory_order_acquire) && !m_destroyed.load(std::memory_order_acquire) )
		{
			TraceError{TracerTag} << "A Vulkan object is not correctly destroyed !";
		}
	}
}
