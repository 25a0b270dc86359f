#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"
#include "PlatformSpecific/VideoCaptureDevice.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Graphics
{
	/**
	 * @brief Camera frames for a host: reads its configuration, opens and closes a capture device on request and keeps
	 * the frames it is asked to grab as RGBA pixmaps, oldest first, within MaxCapturedBytes (the oldest go first).
	 * @note The renderer starts it among its sub-services; it stays down unless "Core/Video/Capture/Enable" is true.
	 * No method takes a lock: the service belongs to the thread that drives it (the device's capture thread only
	 * fills the device's own newest-frame buffer). Messages are traced under "GraphicsExternalInputService".
	 */
	class ExternalInput final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"GraphicsExternalInputService"};
			static constexpr auto TracerTag{ClassId};

			/* The settings, read by the start in this order; the last three only when the capture is enabled. */
			static constexpr auto EnableKey{"Core/Video/Capture/Enable"};
			static constexpr auto DeviceIndexKey{"Core/Video/Capture/DeviceIndex"};
			static constexpr auto WidthKey{"Core/Video/Capture/Width"};
			static constexpr auto HeightKey{"Core/Video/Capture/Height"};
			static constexpr bool DefaultVideoCaptureEnable{false};
			static constexpr int32_t DefaultVideoCaptureDeviceIndex{-1};
			static constexpr uint32_t DefaultVideoCaptureDeviceWidth{640};
			static constexpr uint32_t DefaultVideoCaptureDeviceHeight{480};

			/** @brief The most bytes of pixels the captured frames hold together (a few seconds of a 1080p camera). */
			static constexpr size_t MaxCapturedBytes{size_t{256} << 20U};

			using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

			/** @param primaryServices Must outlive the service. Nothing is read or opened yet. */
			explicit ExternalInput (PrimaryServices & primaryServices) noexcept;

			ExternalInput (const ExternalInput & copy) = delete;
			ExternalInput (ExternalInput && other) = delete;
			ExternalInput & operator= (const ExternalInput & copy) = delete;
			ExternalInput & operator= (ExternalInput && other) = delete;

			~ExternalInput () override = default;

			/** @brief The cameras the platform reports (traced by the device). */
			[[nodiscard]]
			static std::vector< PlatformSpecific::VideoCaptureDeviceInfo > enumerateDevices ();

			/**
			 * @brief Opens a camera by its identifier at the given size; 0 takes the configured width or height.
			 * @return false (traced by the device) when it cannot be opened or one is open already.
			 */
			bool openDevice (const std::string & deviceIdentifier, uint32_t width, uint32_t height);

			/** @brief openDevice() over another frame source (another capture system, or a test's); the label names it in traces. */
			bool openDevice (std::unique_ptr< PlatformSpecific::VideoFrameSource > source, const std::string & label, uint32_t width, uint32_t height);

			[[nodiscard]]
			bool isDeviceOpen () const noexcept { return m_device.isOpen(); }

			/** @brief Closes the device; the captured frames stay. */
			void closeDevice () noexcept { m_device.close(); }

			/**
			 * @brief Appends the device's newest frame as an RGBA pixmap of the device's current size (appendFrame()).
			 * @return false with a Warning when no device is open; false when no frame arrived since the previous grab or
			 * appendFrame() refuses the frame. Nothing is appended on false.
			 */
			bool captureFrame ();

			/**
			 * @brief Appends width × height RGBA bytes as the newest frame, first dropping the oldest frames as far as the
			 * new one needs to fit within MaxCapturedBytes.
			 * @return false with a Warning, the frames unchanged, when the byte count is not width × height × 4, the size
			 * is zero or not representable, or the frame alone is larger than MaxCapturedBytes.
			 */
			bool appendFrame (std::span< const uint8_t > rgbaBytes, uint32_t width, uint32_t height);

			/** @brief The captured frames, oldest first. */
			[[nodiscard]]
			const std::vector< Pixmap > & capturedFrames () const noexcept { return m_capturedFrames; }

			/** @brief The newest frame; null when there is none (valid until the frames change). */
			[[nodiscard]]
			const Pixmap * lastFrame () const noexcept { return m_capturedFrames.empty() ? nullptr : &m_capturedFrames.back(); }

			[[nodiscard]]
			size_t frameCount () const noexcept { return m_capturedFrames.size(); }

			/** @brief The bytes of pixels the captured frames hold (at most MaxCapturedBytes). */
			[[nodiscard]]
			size_t capturedBytes () const noexcept { return m_capturedBytes; }

			/** @brief Forgets the captured frames. */
			void clearFrames () noexcept;

			/* The configured values (the defaults until a start read the settings). */
			[[nodiscard]]
			int32_t defaultDeviceIndex () const noexcept { return m_defaultDeviceIndex; }

			[[nodiscard]]
			uint32_t captureWidth () const noexcept { return m_captureWidth; }

			[[nodiscard]]
			uint32_t captureHeight () const noexcept { return m_captureHeight; }

		private:

			/* Reads the enable switch, then, when it is on, the device index and the size; traced. */
			bool onInitialize () override;

			/* Closes the device and forgets the frames. */
			bool onTerminate () override;

			PrimaryServices & m_primaryServices;
			PlatformSpecific::VideoCaptureDevice m_device;
			std::vector< uint8_t > m_latestFrame;
			std::vector< Pixmap > m_capturedFrames;
			size_t m_capturedBytes{0};
			int32_t m_defaultDeviceIndex{DefaultVideoCaptureDeviceIndex};
			uint32_t m_captureWidth{DefaultVideoCaptureDeviceWidth};
			uint32_t m_captureHeight{DefaultVideoCaptureDeviceHeight};
	};
}
