/*
 * Captures camera frames through V4L2 on a background thread and hands the newest one out as
 * packed RGBA. Opening starts a frame source, then the capture thread, which pulls frames through
 * a callback, converts them and overwrites one shared buffer; the caller copies that buffer when
 * it wants a picture. The buffer, its size and the two arrival flags are shared under one mutex,
 * while the open flag and the public width and height belong to the caller's thread and are not
 * locked. The order matters: a source is started before the thread exists and stopped only after
 * the thread has been joined.
 */
#include "VideoCaptureDevice.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Base/IO.hpp"
#include "Tracer.hpp"

namespace Ovl::PlatformSpecific
{
	namespace
	{
		constexpr auto TracerTag{VideoCaptureDevice::TracerTag};

		/* The driver's buffers of a stream. */
		constexpr uint32_t StreamBufferCount{4};

		std::string
		errorText (int code)
		{
			return Base::IO::systemErrorText(std::error_code{code, std::generic_category()});
		}

		/* An ioctl retried while interrupted. */
		int
		control (int descriptor, unsigned long request, void * argument) noexcept
		{
			int result = 0;

			// Only an interrupted call is repeated. Other failures, such as EAGAIN from the
			// non-blocking descriptor, return at once with errno intact for the caller's message.
			do
			{
				result = ::ioctl(descriptor, request, argument);
			}
			while ( result < 0 && errno == EINTR );

			return result;
		}

		/* Whether the device captures video by streaming; its card name when so. */
		std::optional< std::string >
		captureCardName (int descriptor)
		{
			v4l2_capability capability{};

			if ( control(descriptor, VIDIOC_QUERYCAP, &capability) < 0 )
			{
				return std::nullopt;
			}

			// One camera can expose several device nodes. The capabilities field describes the
			// whole device, so the per-node device_caps is preferred when the driver fills it in;
			// otherwise a node that cannot capture could be accepted.
			const auto capabilities = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;

			if ( (capabilities & V4L2_CAP_VIDEO_CAPTURE) == 0 || (capabilities & V4L2_CAP_STREAMING) == 0 )
			{
				return std::nullopt;
			}

			// The card name is a fixed-size array, so the length search is bounded by that size.
			return std::string{reinterpret_cast< const char * >(capability.card), ::strnlen(reinterpret_cast< const char * >(capability.card), sizeof(capability.card))};
		}

		/* A V4L2 camera streaming YUYV through memory-mapped buffers. */
		class V4L2FrameSource final : public VideoFrameSource
		{
			public:

				explicit V4L2FrameSource (std::string devicePath) noexcept : m_devicePath{std::move(devicePath)} { }

				~V4L2FrameSource () override { this->stop(); }

				bool
				start (uint32_t requestedWidth, uint32_t requestedHeight) override
				{
					// Non-blocking mode leaves the waiting to poll() in nextFrame(), where a
					// timeout applies. Read and write access is needed for the shared writable
					// mappings made later.
					m_descriptor = ::open(m_devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

					if ( m_descriptor < 0 )
					{
						TraceError{TracerTag} << "Failed to find video device with ID '" << m_devicePath << "' on Linux (" << errorText(errno) << ").";

						return false;
					}

					if ( !captureCardName(m_descriptor).has_value() )
					{
						TraceError{TracerTag} << "The device '" << m_devicePath << "' does not capture video by streaming.";
						this->stop();

						return false;
					}

					if ( !this->negotiateFormat(requestedWidth, requestedHeight) || !this->mapBuffers() )
					{
						this->stop();

						return false;
					}

					// Streaming is switched on last, once the format is fixed and the buffers are
					// mapped and queued. The request takes a pointer to an int, hence the cast.
					auto type = static_cast< int >(V4L2_BUF_TYPE_VIDEO_CAPTURE);

					if ( control(m_descriptor, VIDIOC_STREAMON, &type) < 0 )
					{
						TraceError{TracerTag} << "Capture session failed to start for '" << m_devicePath << "' (" << errorText(errno) << ").";
						this->stop();

						return false;
					}

					m_streaming = true;

					return true;
				}

				bool
				nextFrame (std::chrono::milliseconds timeout, const Consumer & consumer) override
				{
					pollfd watched{m_descriptor, POLLIN, 0};

					// A timeout, an interrupted wait and an error event without readable data all
					// count as "no frame"; the capture loop then checks its stop request and calls
					// again.
					if ( ::poll(&watched, 1, static_cast< int >(timeout.count())) <= 0 || (watched.revents & POLLIN) == 0 )
					{
						return false;
					}

					v4l2_buffer buffer{};
					buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
					buffer.memory = V4L2_MEMORY_MMAP;

					// The driver chooses which buffer it returns and writes its index, which is
					// checked before it selects a mapping.
					if ( control(m_descriptor, VIDIOC_DQBUF, &buffer) < 0 || buffer.index >= m_buffers.size() )
					{
						return false;
					}

					const auto & mapped = m_buffers[buffer.index];

					// The frame points straight into the mapped memory without a copy, and its
					// size is capped at the mapped length. The consumer has to finish before the
					// buffer is queued again below, because the driver may then overwrite it.
					consumer({static_cast< const uint8_t * >(mapped.first), std::min< size_t >(buffer.bytesused, mapped.second), m_width, m_height, m_stride, PixelLayout::YUYV});

					// Gives the buffer back to the driver; without this the stream would run out
					// of buffers after a few frames.
					control(m_descriptor, VIDIOC_QBUF, &buffer);

					return true;
				}

				// Undoes whatever part of start() was reached, so it serves the failure paths, the
				// normal stop and the destructor. Each step resets its own state, which makes a
				// second call do nothing.
				void
				stop () noexcept override
				{
					// Streaming ends before the memory is unmapped, so the driver is no longer
					// filling the buffers.
					if ( m_streaming )
					{
						auto type = static_cast< int >(V4L2_BUF_TYPE_VIDEO_CAPTURE);
						control(m_descriptor, VIDIOC_STREAMOFF, &type);
						m_streaming = false;
					}

					for ( const auto & [address, length] : m_buffers )
					{
						::munmap(address, length);
					}

					m_buffers.clear();

					if ( m_descriptor >= 0 )
					{
						::close(m_descriptor);
						m_descriptor = -1;
					}
				}

			private:

				bool
				negotiateFormat (uint32_t requestedWidth, uint32_t requestedHeight)
				{
					v4l2_format format{};
					format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
					format.fmt.pix.width = requestedWidth;
					format.fmt.pix.height = requestedHeight;
					format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
					format.fmt.pix.field = V4L2_FIELD_NONE;

					if ( control(m_descriptor, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV )
					{
						TraceError{TracerTag} << "Cannot add capture output to session for '" << m_devicePath << "' : the device does not deliver YUYV frames.";

						return false;
					}

					// The driver may adjust the requested size, so the values it wrote back are
					// the ones kept.
					m_width = format.fmt.pix.width;
					m_height = format.fmt.pix.height;
					// Rows can be padded, but never count as shorter than two bytes per pixel: at
					// width 640, a reported 0 becomes 1280 and a reported 1344 stays.
					m_stride = std::max(format.fmt.pix.bytesperline, m_width * 2);

					return true;
				}

				bool
				mapBuffers ()
				{
					v4l2_requestbuffers request{};
					request.count = StreamBufferCount;
					request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
					request.memory = V4L2_MEMORY_MMAP;

					if ( control(m_descriptor, VIDIOC_REQBUFS, &request) < 0 || request.count == 0 )
					{
						TraceError{TracerTag} << "Cannot add capture input to session for '" << m_devicePath << "' : no streaming buffers.";

						return false;
					}

					// The driver writes the granted count back into the request, and it may differ
					// from the number asked for.
					for ( uint32_t index = 0; index < request.count; ++index )
					{
						v4l2_buffer buffer{};
						buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
						buffer.memory = V4L2_MEMORY_MMAP;
						buffer.index = index;

						if ( control(m_descriptor, VIDIOC_QUERYBUF, &buffer) < 0 )
						{
							return false;
						}

						void * address = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, buffer.m.offset);

						if ( address == MAP_FAILED )
						{
							TraceError{TracerTag} << "Failed to allocate the capture context.";

							return false;
						}

						// Recorded before queueing, so that stop() also unmaps this buffer if the
						// next call fails.
						m_buffers.emplace_back(address, buffer.length);

						if ( control(m_descriptor, VIDIOC_QBUF, &buffer) < 0 )
						{
							return false;
						}
					}

					return true;
				}

				std::string m_devicePath;
				int m_descriptor{-1};
				// Address and length of each mapping; the position in the vector equals the
				// driver's buffer index.
				std::vector< std::pair< void *, size_t > > m_buffers;
				uint32_t m_width{0};
				uint32_t m_height{0};
				uint32_t m_stride{0};
				bool m_streaming{false};
		};

		constexpr uint8_t
		clampToByte (int32_t value) noexcept
		{
			// Clamping comes before the narrowing cast, which would otherwise wrap: 278 becomes
			// 255 instead of 22, and -19 becomes 0.
			return static_cast< uint8_t >(std::clamp(value, 0, 255));
		}

		void
		writeYUVPixel (uint8_t * pixel, int32_t luma, int32_t blueDifference, int32_t redDifference) noexcept
		{
			// Equals 298 * (luma - 16) + 128, where 128 rounds the later division by 256. With
			// neutral colour, luma 16 gives 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255.
			const int32_t scaled = 298 * luma - 4640;

			pixel[0] = clampToByte((scaled + 409 * redDifference) >> 8);
			pixel[1] = clampToByte((scaled - 100 * blueDifference - 208 * redDifference) >> 8);
			pixel[2] = clampToByte((scaled + 516 * blueDifference) >> 8);
			pixel[3] = 255;
		}
	}

	VideoCaptureDevice::~VideoCaptureDevice ()
	{
		this->close();
	}

	std::vector< VideoCaptureDeviceInfo >
	VideoCaptureDevice::enumerateDevices ()
	{
		std::vector< std::string > paths;
		std::error_code errorCode;

		// With the error code given, a directory that cannot be opened yields an empty loop
		// instead of an exception.
		for ( const auto & entry : std::filesystem::directory_iterator{"/dev", errorCode} )
		{
			if ( entry.path().filename().string().starts_with("video") )
			{
				paths.push_back(entry.path().string());
			}
		}

		/* video2 before video10. */
		std::sort(paths.begin(), paths.end(), [] (const std::string & left, const std::string & right) {
			// Comparing lengths first puts numbers with fewer digits ahead; at equal length, text
			// order matches numeric order.
			return left.size() != right.size() ? left.size() < right.size() : left < right;
		});

		std::vector< VideoCaptureDeviceInfo > devices;

		for ( const auto & path : paths )
		{
			const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

			if ( descriptor < 0 )
			{
				continue;
			}

			if ( auto name = captureCardName(descriptor); name.has_value() )
			{
				// The position counts accepted cameras only: if video0 and video2 qualify but
				// video1 does not, they get 0 and 1. It is therefore not the number in the path.
				devices.push_back({path, std::move(*name), static_cast< uint32_t >(devices.size())});
			}

			::close(descriptor);
		}

		if ( devices.empty() )
		{
			TraceInfo{TracerTag} << "No video capture devices found on Linux.";
		}
		else
		{
			TraceInfo{TracerTag} << "Found " << devices.size() << " video capture device(s) on Linux.";
		}

		return devices;
	}

	bool
	VideoCaptureDevice::open (const std::string & deviceIdentifier, uint32_t requestedWidth, uint32_t requestedHeight)
	{
		return this->open(std::make_unique< V4L2FrameSource >(deviceIdentifier), deviceIdentifier, requestedWidth, requestedHeight);
	}

	bool
	VideoCaptureDevice::open (std::unique_ptr< VideoFrameSource > source, const std::string & label, uint32_t requestedWidth, uint32_t requestedHeight)
	{
		if ( m_open )
		{
			TraceWarning{TracerTag} << "Device already open. Close it first.";

			return false;
		}

		if ( source == nullptr || !source->start(requestedWidth, requestedHeight) )
		{
			return false;
		}

		{
			// Clears what an earlier session left behind. A stale first-frame flag would end the
			// wait below at once, and a stale new-frame flag would hand out an old picture.
			const std::lock_guard lock{m_frameAccess};

			m_hasNewFrame = false;
			m_firstFrameReceived = false;
		}

		// Has to precede the thread, whose loop uses m_source immediately.
		m_source = std::move(source);

		try
		{
			m_captureThread = std::jthread{[this] (const std::stop_token & stopToken) { this->captureLoop(stopToken); }};
		}
		catch ( const std::system_error & error )
		{
			TraceError{TracerTag} << "Capture session failed to start for '" << label << "' : " << error.what() << ".";
			m_source->stop();
			m_source.reset();

			return false;
		}

		// The requested size stands in until captureFrame() replaces it with the size of a real
		// frame.
		m_width = requestedWidth;
		m_height = requestedHeight;
		m_open = true;

		if ( !this->waitForFirstFrame(FirstFrameTimeout) )
		{
			TraceWarning{TracerTag} << "Timed out waiting for first frame from '" << label << "'. The device is open but capture may not be ready yet.";
		}

		TraceInfo{TracerTag} << "Video capture device '" << label << "' opened successfully on Linux (" << m_width << "x" << m_height << ").";

		return true;
	}

	void
	VideoCaptureDevice::close () noexcept
	{
		if ( !m_open )
		{
			return;
		}

		/* The thread ends before the source stops, so no frame is read from a stopped source. */
		if ( m_captureThread.joinable() )
		{
			// The loop notices the request once its current nextFrame() call returns, so with the
			// V4L2 source the join waits for about one poll interval.
			m_captureThread.request_stop();
			m_captureThread.join();
		}

		m_source->stop();
		m_source.reset();

		m_open = false;
		m_width = 0;
		m_height = 0;

		TraceInfo{TracerTag} << "Video capture device closed on Linux.";
	}

	bool
	VideoCaptureDevice::captureFrame (std::vector< uint8_t > & output)
	{
		if ( !m_open )
		{
			return false;
		}

		const std::lock_guard lock{m_frameAccess};

		if ( !m_hasNewFrame || m_frame.empty() )
		{
			return false;
		}

		output.assign(m_frame.begin(), m_frame.end());
		// Copied under the same lock as the bytes, so the reported size matches the output.
		m_width = m_frameWidth;
		m_height = m_frameHeight;
		m_hasNewFrame = false;

		return true;
	}

	void
	VideoCaptureDevice::captureLoop (const std::stop_token & stopToken)
	{
		const VideoFrameSource::Consumer consumer = [this] (const VideoFrameSource::Frame & frame) { this->storeFrame(frame); };

		while ( !stopToken.stop_requested() )
		{
			m_source->nextFrame(FramePollInterval, consumer);
		}
	}

	void
	VideoCaptureDevice::storeFrame (const VideoFrameSource::Frame & frame)
	{
		const std::lock_guard lock{m_frameAccess};

		if ( frame.layout == VideoFrameSource::PixelLayout::YUYV )
		{
			// Conversion writes directly into the shared buffer while the lock is held. A refused
			// frame leaves the previous picture, its size and its flag as they were.
			if ( !convertYUYVtoRGBA(frame.data, frame.size, m_frame, frame.width, frame.height, frame.stride) )
			{
				return;
			}
		}
		else
		{
			const size_t rowBytes = static_cast< size_t >(frame.width) * 4;
			const size_t stride = frame.stride == 0 ? rowBytes : frame.stride;

			// The last row needs no padding: with width 4, stride 20 and height 3, 16 + 20 * 2 =
			// 56 bytes suffice.
			if ( frame.data == nullptr || frame.width == 0 || frame.height == 0 || stride < rowBytes || frame.size < rowBytes + stride * (frame.height - 1) )
			{
				return;
			}

			m_frame.resize(rowBytes * frame.height);

			for ( uint32_t row = 0; row < frame.height; ++row )
			{
				std::memcpy(m_frame.data() + row * rowBytes, frame.data + row * stride, rowBytes);
			}
		}

		m_frameWidth = frame.width;
		m_frameHeight = frame.height;
		m_hasNewFrame = true;

		if ( !m_firstFrameReceived )
		{
			m_firstFrameReceived = true;
			m_firstFrameArrived.notify_one();
		}
	}

	bool
	VideoCaptureDevice::waitForFirstFrame (std::chrono::milliseconds timeout)
	{
		std::unique_lock lock{m_frameAccess};

		// The wait releases the mutex so that storeFrame() can run. The predicate covers a frame
		// that arrived before the wait began, as well as spurious wake-ups.
		return m_firstFrameArrived.wait_for(lock, timeout, [this] { return m_firstFrameReceived; });
	}

	bool
	VideoCaptureDevice::convertYUYVtoRGBA (const uint8_t * data, size_t dataSize, std::vector< uint8_t > & output, uint32_t width, uint32_t height, uint32_t rowStride)
	{
		// Two neighbouring pixels share one pair of colour values, so an odd width cannot be
		// converted.
		if ( width == 0 || (width % 2) != 0 || height == 0 || data == nullptr )
		{
			return false;
		}

		const size_t rowBytes = static_cast< size_t >(width) * 2;
		const size_t stride = rowStride == 0 ? rowBytes : rowStride;

		if ( stride < rowBytes || dataSize < rowBytes + stride * (height - 1) )
		{
			return false;
		}

		output.resize(static_cast< size_t >(width) * height * 4);

		for ( uint32_t row = 0; row < height; ++row )
		{
			const uint8_t * source = data + stride * row;
			uint8_t * target = output.data() + static_cast< size_t >(width) * 4 * row;

			// Four source bytes make two pixels, or eight output bytes; a row of 640 pixels takes
			// 320 steps from 1280 bytes to 2560.
			for ( uint32_t pair = 0; pair < width / 2; ++pair, source += 4, target += 8 )
			{
				// Colour differences are stored with an offset of 128, so a byte of 128 means no
				// colour.
				const int32_t blueDifference = static_cast< int32_t >(source[1]) - 128;
				const int32_t redDifference = static_cast< int32_t >(source[3]) - 128;

				writeYUVPixel(target, source[0], blueDifference, redDifference);
				writeYUVPixel(target + 4, source[2], blueDifference, redDifference);
			}
		}

		return true;
	}
}
