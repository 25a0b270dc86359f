#include "MovieResource.hpp"

#include "ImageResource.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	const Base::PixelFactory::Pixmap< uint8_t > &
	MovieResource::picture (const Frame & frame) noexcept
	{
		return frame.image != nullptr ? frame.image->data() : frame.pixmap;
	}

	bool
	MovieResource::load (std::vector< Frame > frames)
	{
		if ( m_loaded )
		{
			TraceError{ClassId} << "The movie resource '" << m_name << "' is already loaded !";

			return false;
		}

		if ( frames.empty() )
		{
			TraceError{ClassId} << "Unable to load the movie resource '" << m_name << "' without frames !";

			return false;
		}

		const auto & first = picture(frames.front());
		uint32_t duration = 0;

		for ( auto & frame : frames )
		{
			const auto & current = picture(frame);

			if ( !current.isValid() || current.width() != first.width() || current.height() != first.height() || current.channelMode() != first.channelMode() )
			{
				TraceError{ClassId} << "Unable to load the movie resource '" << m_name << "': every frame needs a valid picture of one size and channel count !";

				return false;
			}

			if ( frame.duration == 0 )
			{
				frame.duration = DefaultFrameDuration;
			}

			duration += frame.duration;
		}

		m_frames = std::move(frames);
		m_duration = duration;
		m_loaded = true;

		return true;
	}
}
