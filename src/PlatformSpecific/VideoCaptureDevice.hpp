#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ovl::PlatformSpecific
{
	/** @brief One camera of a listing. */
	struct VideoCaptureDeviceInfo final
	{
		/** @brief The key to pass to VideoCaptureDevice::open (the device path, as "/dev/video0"). */
		std::string identifier;
		/** @brief The name the driver gives the camera. */
		std::string name;
		/** @brief The position in the listing, counting from 0. */
		uint32_t position{0};
	};

	/** @brief A source of camera frames, read by the capture thread of a VideoCaptureDevice. */
	class VideoFrameSource
	{
		public:

			/** @brief The pixel layouts a source may deliver. */
			enum class PixelLayout : uint8_t
			{
				/** @brief Packed YUV 4:2:2: Y0 U Y1 V for two pixels. */
				YUYV,
				/** @brief Four bytes per pixel, R G B A. */
				RGBA
			};

			/** @brief One frame, valid only during the consumer's call. */
			struct Frame final
			{
				const uint8_t * data{nullptr};
				size_t size{0};
				uint32_t width{0};
				uint32_t height{0};
				/** @brief Bytes from one row to the next. */
				uint32_t stride{0};
				PixelLayout layout{PixelLayout::YUYV};
			};

			using Consumer = std::function< void (const Frame & frame) >;

			VideoFrameSource () noexcept = default;

			VideoFrameSource (const VideoFrameSource & copy) = delete;
			VideoFrameSource (VideoFrameSource && other) = delete;
			VideoFrameSource & operator= (const VideoFrameSource & copy) = delete;
			VideoFrameSource & operator= (VideoFrameSource && other) = delete;

			virtual ~VideoFrameSource () = default;

			/** @brief Starts delivering frames near the requested size; false (traced) when it cannot. Caller's thread. */
			virtual bool start (uint32_t requestedWidth, uint32_t requestedHeight) = 0;

			/** @brief Waits at most the timeout for the next frame and hands it to the consumer; false when none came. Capture thread. */
			virtual bool nextFrame (std::chrono::milliseconds timeout, const Consumer & consumer) = 0;

			/** @brief Stops delivering; called after the capture thread ended. Caller's thread. */
			virtual void stop () noexcept = 0;
	};

	/**
	 * @brief Frames of a camera (V4L2, YUYV) as tightly packed RGBA bytes: lists the cameras, opens one at a requested
	 * size, captures on a thread of its own and hands out the newest frame on request.
	 * @note open(), close(), captureFrame() and the listing run on the caller's thread; frames arrive on the capture
	 * thread, which keeps only the newest. Messages are traced under "VideoCaptureDevice". Not copyable.
	 */
	class VideoCaptureDevice final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VideoCaptureDevice"};

			/** @brief How long open() waits for the first frame before it goes on with a warning. */
			static constexpr std::chrono::milliseconds FirstFrameTimeout{3000};

			/** @brief How long the capture thread waits for a frame before it looks at its stop request again. */
			static constexpr std::chrono::milliseconds FramePollInterval{100};

			VideoCaptureDevice () noexcept = default;

			VideoCaptureDevice (const VideoCaptureDevice & copy) = delete;
			VideoCaptureDevice (VideoCaptureDevice && other) = delete;
			VideoCaptureDevice & operator= (const VideoCaptureDevice & copy) = delete;
			VideoCaptureDevice & operator= (VideoCaptureDevice && other) = delete;

			/** @brief Closes the device. */
			~VideoCaptureDevice ();

			/** @brief The cameras that capture video ("/dev/video*" offering capture and streaming), in device order; traced. */
			[[nodiscard]]
			static std::vector< VideoCaptureDeviceInfo > enumerateDevices ();

			/** @brief Opens a camera by identifier (a device path) at about the requested size; false (traced) when it cannot. */
			bool open (const std::string & deviceIdentifier, uint32_t requestedWidth, uint32_t requestedHeight);

			/** @brief Opens with a given frame source (another capture system, or a test's); false (traced) when it cannot start. */
			bool open (std::unique_ptr< VideoFrameSource > source, const std::string & label, uint32_t requestedWidth, uint32_t requestedHeight);

			/** @brief Stops the capture thread and the source; nothing when closed. */
			void close () noexcept;

			[[nodiscard]]
			bool isOpen () const noexcept { return m_open; }

			/** @brief 0 while closed; the requested size once opened; the size of the last frame handed out afterwards. */
			[[nodiscard]]
			uint32_t width () const noexcept { return m_width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_height; }

			/**
			 * @brief Copies the newest frame as RGBA (the output is resized to width × height × 4).
			 * @return false, output untouched, when closed or when no frame arrived since the previous call.
			 */
			bool captureFrame (std::vector< uint8_t > & output);

			/**
			 * @brief Converts packed YUYV (BT.601, limited range) to RGBA with alpha 255, with integer arithmetic only.
			 * @param rowStride Bytes per source row; 0 for width × 2.
			 * @return false, output untouched, when the width is odd or 0, the height 0, the data null, the stride below
			 * width × 2, or the data shorter than the frame.
			 */
			static bool convertYUYVtoRGBA (const uint8_t * data, size_t dataSize, std::vector< uint8_t > & output, uint32_t width, uint32_t height, uint32_t rowStride = 0);

		private:

			/* The capture thread's loop: frames from the source into the newest-frame buffer until stopped. */
			void captureLoop (const std::stop_token & stopToken);

			/* Stores one frame as RGBA (capture thread); malformed frames are dropped. */
			void storeFrame (const VideoFrameSource::Frame & frame);

			/* Waits for the first frame at most the timeout; whether it came. */
			bool waitForFirstFrame (std::chrono::milliseconds timeout);

			uint32_t m_width{0};
			uint32_t m_height{0};
			bool m_open{false};
			std::unique_ptr< VideoFrameSource > m_source;

			/* Guards the frame, its size and the two flags. */
			std::mutex m_frameAccess;
			std::condition_variable m_firstFrameArrived;
			std::vector< uint8_t > m_frame;
			uint32_t m_frameWidth{0};
			uint32_t m_frameHeight{0};
			bool m_hasNewFrame{false};
			bool m_firstFrameReceived{false};

			std::jthread m_captureThread;
	};
}
