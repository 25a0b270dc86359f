#include "ImageResource.hpp"

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	bool
	ImageResource::load (const Base::PixelFactory::Pixmap< uint8_t > & pixmap)
	{
		if ( m_loaded )
		{
			TraceError{ClassId} << "The image resource '" << m_name << "' is already loaded !";

			return false;
		}

		if ( !pixmap.isValid() )
		{
			TraceError{ClassId} << "Unable to load the image resource '" << m_name << "' from an invalid pixmap !";

			return false;
		}

		m_data = pixmap;
		m_loaded = true;

		return true;
	}
}
