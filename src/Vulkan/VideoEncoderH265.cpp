#include "VideoEncoderH265.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Vulkan
{
	VideoEncoderH265::VideoEncoderH265 (std::shared_ptr< Device > device) noexcept
		: m_device{std::move(device)}
	{

	}

	VideoEncoderH265::~VideoEncoderH265 ()
	{
		this->destroy();
	}

	bool
	VideoEncoderH265::create (const Settings & settings)
	{
		this->destroy();

		if ( m_device == nullptr || !m_device->hardwareVideoEncodeReady() )
		{
			TraceError{TracerTag} << "The device has no H.265 video-encode support !";

			return false;
		}

		if ( settings.width == 0 || settings.height == 0 || settings.width % 2 != 0 || settings.height % 2 != 0 )
		{
			TraceError{TracerTag} << "Invalid frame dimensions (must be non-zero and even) !";

			return false;
		}

		TraceError{TracerTag} << "The Vulkan Video H.265 session is not available in this version !";

		return false;
	}

	void
	VideoEncoderH265::destroy () noexcept
	{
		m_parameterSets.clear();
		m_settings = {};
	}

	bool
	VideoEncoderH265::encodeFrame (const Image & /*luma*/, const Image & /*chroma*/, std::vector< uint8_t > & output, bool & keyFrame)
	{
		output.clear();
		keyFrame = false;

		return false;
	}
}
