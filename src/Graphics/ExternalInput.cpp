/*
 * Reads the capture settings at start, opens a device on request and stores frames in a list of
 * bounded size. captureFrame() copies the device's newest bytes into a reused buffer and hands
 * them to appendFrame(), the one place that adds to the list. Eviction relies on m_capturedBytes
 * matching the sum of the stored pixmaps' bytes, so the two must change together.
 */
#include "ExternalInput.hpp"

#include <algorithm>
#include <utility>

#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	ExternalInput::ExternalInput (PrimaryServices & primaryServices) noexcept
		: ServiceInterface{ClassId},
		m_primaryServices{primaryServices}
	{

	}

	bool
	ExternalInput::onInitialize ()
	{
		auto & settings = m_primaryServices.settings();

		/* A disabled capture reads no other key, so none is written to the settings file. */
		if ( !settings.getOrSetDefault< bool >(EnableKey, DefaultVideoCaptureEnable) )
		{
			return this->disabledBy(EnableKey);
		}

		// The index is only stored for the getter: openDevice() takes an identifier and does not
		// consult it.
		m_defaultDeviceIndex = settings.getOrSetDefault< int32_t >(DeviceIndexKey, DefaultVideoCaptureDeviceIndex);
		m_captureWidth = settings.getOrSetDefault< uint32_t >(WidthKey, DefaultVideoCaptureDeviceWidth);
		m_captureHeight = settings.getOrSetDefault< uint32_t >(HeightKey, DefaultVideoCaptureDeviceHeight);

		TraceInfo{TracerTag} << "External input service initialized, device index: " << m_defaultDeviceIndex << ", resolution: " << m_captureWidth << "x" << m_captureHeight << ").";

		return true;
	}

	bool
	ExternalInput::onTerminate ()
	{
		m_device.close();
		this->clearFrames();

		return true;
	}

	std::vector< PlatformSpecific::VideoCaptureDeviceInfo >
	ExternalInput::enumerateDevices ()
	{
		return PlatformSpecific::VideoCaptureDevice::enumerateDevices();
	}

	bool
	ExternalInput::openDevice (const std::string & deviceIdentifier, uint32_t width, uint32_t height)
	{
		// Each dimension falls back by itself: 1280 × 0 asks for 1280 × 480 under the default
		// settings.
		return m_device.open(deviceIdentifier, width == 0 ? m_captureWidth : width, height == 0 ? m_captureHeight : height);
	}

	bool
	ExternalInput::openDevice (std::unique_ptr< PlatformSpecific::VideoFrameSource > source, const std::string & label, uint32_t width, uint32_t height)
	{
		return m_device.open(std::move(source), label, width == 0 ? m_captureWidth : width, height == 0 ? m_captureHeight : height);
	}

	bool
	ExternalInput::captureFrame ()
	{
		if ( !m_device.isOpen() )
		{
			TraceWarning{TracerTag} << "Cannot capture frame: no device is open.";

			return false;
		}

		if ( !m_device.captureFrame(m_latestFrame) )
		{
			return false;
		}

		// appendFrame() checks the device's size against the byte count, so a mismatched buffer is
		// refused.
		return this->appendFrame(m_latestFrame, m_device.width(), m_device.height());
	}

	// All refusals come before the list is touched. A 2 × 2 frame needs exactly 16 bytes.
	bool
	ExternalInput::appendFrame (std::span< const uint8_t > rgbaBytes, uint32_t width, uint32_t height)
	{
		/* A size that is not representable is refused (and traced) by the pixmap before anything is compared. */
		if ( width == 0 || height == 0 || !Pixmap::elementCountFits(width, height, Base::PixelFactory::ChannelMode::RGBA) ||
			rgbaBytes.size() != static_cast< size_t >(width) * height * 4 )
		{
			TraceWarning{TracerTag} << "Cannot capture frame: " << rgbaBytes.size() << " bytes do not make a " << width << "x" << height << " RGBA frame.";

			return false;
		}

		// The eviction loop needs this check: a frame over the limit would not fit even with the
		// list emptied, and the loop would run past the end.
		if ( rgbaBytes.size() > MaxCapturedBytes )
		{
			TraceWarning{TracerTag} << "Cannot capture frame: a " << width << "x" << height << " frame is larger than the " << (MaxCapturedBytes >> 20U) << " MiB the captured frames may hold.";

			return false;
		}

		/* The checks above are the pixmap's own: it takes the bytes. */
		Pixmap frame;

		if ( !frame.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA, rgbaBytes) )
		{
			return false;
		}

		/* The oldest frames make room. */
		auto kept = m_capturedFrames.begin();

		// A 1080p frame takes 8294400 bytes, so 32 fit and the 33rd drops one. The loop stops at
		// the latest when the count reaches 0.
		while ( m_capturedBytes + frame.bytes() > MaxCapturedBytes )
		{
			m_capturedBytes -= kept->bytes();
			++kept;
		}

		// A single erase moves the remaining pixmaps once; the range is empty when nothing had to
		// go.
		m_capturedFrames.erase(m_capturedFrames.begin(), kept);

		m_capturedBytes += frame.bytes();
		m_capturedFrames.push_back(std::move(frame));

		return true;
	}

	void
	ExternalInput::clearFrames () noexcept
	{
		// A count left over from cleared frames would make the next appendFrame() evict from an
		// empty list.
		m_capturedFrames.clear();
		m_capturedBytes = 0;
	}
}
