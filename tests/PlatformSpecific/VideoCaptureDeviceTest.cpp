/*
 * Tests a video capture device on two fronts: its conversion of YUYV pixels to RGBA, called
 * directly, and its capture loop, driven by a fake source instead of a camera. A test pushes
 * frames into a queue shared with the fake, the device pulls them through nextFrame() into its
 * consumer, and captureFrame() hands the converted pixels back to the test. The queue, the size
 * and the flags sit behind one mutex, because the test and the capture thread both use them.
 * Delivery is asynchronous, so the tests poll with a time limit after a push.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <random>
#include "PlatformSpecific/Process.hpp"
#include "PlatformSpecific/VideoCaptureDevice.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific;
using namespace std::chrono_literals;
using Ovl::Base::Severity;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"VideoCaptureDevice"};

	/* A frame source fed by the test: each pushed frame is delivered once on the capture thread. */
	class FakeFrameSource final : public VideoFrameSource
	{
		public:

			// State held jointly by the test and the source. The device takes ownership of the
			// source itself, so this is the test's way to feed it and to look at it after close().
			// Access to the fields goes through the mutex once the capture thread runs.
			struct Shared
			{
				std::mutex access;
				std::condition_variable pushed;
				std::deque< std::vector< uint8_t > > frames;
				uint32_t width{0};
				uint32_t height{0};
				// Counts frames whose consumer call has returned, not frames taken from the queue,
				// so a test that sees the number knows the device has finished with those frames.
				int delivered{0};
				bool started{false};
				bool stopped{false};
				bool refuseStart{false};
			};

			explicit FakeFrameSource (std::shared_ptr< Shared > shared) noexcept : m_shared{std::move(shared)} { }

			bool
			start (uint32_t requestedWidth, uint32_t requestedHeight) override
			{
				const std::lock_guard lock{m_shared->access};

				// A refused start returns before the size and the started flag are written.
				if ( m_shared->refuseStart )
				{
					return false;
				}

				m_shared->width = requestedWidth;
				m_shared->height = requestedHeight;
				m_shared->started = true;

				return true;
			}

			bool
			nextFrame (std::chrono::milliseconds timeout, const Consumer & consumer) override
			{
				std::unique_lock lock{m_shared->access};

				// The predicate form ignores spurious wake-ups and returns at once if a frame was
				// queued before the wait began. It gives false only when the time is up and the
				// queue is still empty.
				if ( !m_shared->pushed.wait_for(lock, timeout, [this] { return !m_shared->frames.empty(); }) )
				{
					return false;
				}

				// The frame moves into a local, which keeps its bytes alive for the whole consumer
				// call after the queue entry is gone.
				const auto frame = std::move(m_shared->frames.front());
				m_shared->frames.pop_front();
				const uint32_t width = m_shared->width;
				const uint32_t height = m_shared->height;
				// The consumer runs without the mutex, so the test can go on pushing frames and
				// reading the counters while the device handles this one.
				lock.unlock();

				// YUYV takes two bytes per pixel, so a packed row of width 4 has a stride of 8.
				// The pointer is valid only until this call returns.
				consumer({frame.data(), frame.size(), width, height, width * 2, PixelLayout::YUYV});

				lock.lock();
				++m_shared->delivered;

				return true;
			}

			void
			stop () noexcept override
			{
				// Sets the flag without signalling the condition variable, so a nextFrame()
				// already waiting goes on until a frame comes or its timeout ends.
				const std::lock_guard lock{m_shared->access};

				m_shared->stopped = true;
			}

		private:

			std::shared_ptr< Shared > m_shared;
	};

	/* A uniform YUYV frame: every pair is (y, u, y, v). */
	std::vector< uint8_t >
	uniformFrame (uint32_t width, uint32_t height, uint8_t y, uint8_t u, uint8_t v)
	{
		std::vector< uint8_t > frame;

		// One pass writes the four bytes of two pixels: a 4x2 frame takes 4 passes and gives 16
		// bytes.
		for ( uint32_t pair = 0; pair < width * height / 2; ++pair )
		{
			frame.insert(frame.end(), {y, u, y, v});
		}

		return frame;
	}

	void
	push (FakeFrameSource::Shared & shared, std::vector< uint8_t > frame)
	{
		{
			// The lock ends with the inner block, before the notification, so the woken capture
			// thread does not run straight into a mutex that is still held.
			const std::lock_guard lock{shared.access};
			shared.frames.push_back(std::move(frame));
		}

		shared.pushed.notify_one();
	}

	/* Polls captureFrame() until it answers, at most the given time. */
	bool
	captureWithin (VideoCaptureDevice & device, std::vector< uint8_t > & output, std::chrono::milliseconds limit)
	{
		// The steady clock keeps the limit right even if the system time is changed during the
		// wait.
		const auto end = std::chrono::steady_clock::now() + limit;

		while ( std::chrono::steady_clock::now() < end )
		{
			if ( device.captureFrame(output) )
			{
				return true;
			}

			std::this_thread::sleep_for(2ms);
		}

		return false;
	}

	// Names an expected pixel list as RGBA and turns the braces into a vector, four bytes per
	// pixel.
	std::vector< uint8_t >
	rgba (std::initializer_list< uint8_t > bytes)
	{
		return bytes;
	}
}

TEST(VideoCaptureDevice, ListingWithoutACameraIsEmptyAndTraced)
{
	const TraceCapture capture;
	const auto devices = VideoCaptureDevice::enumerateDevices();

	// The result depends on the machine: without a camera the trace must say so, and with cameras
	// the count in the trace must match the list. Both outcomes pass.
	if ( devices.empty() )
	{
		EXPECT_EQ(capture.count(Severity::Info, TracerTag, "No video capture devices found on Linux."), 1U);
	}
	else
	{
		EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Found " + std::to_string(devices.size()) + " video capture device(s) on Linux."), 1U);

		for ( uint32_t index = 0; index < devices.size(); ++index )
		{
			// Positions must run from 0 without gaps, in list order.
			EXPECT_EQ(devices[index].position, index);
			EXPECT_TRUE(devices[index].identifier.starts_with("/dev/video"));
		}
	}
}

TEST(VideoCaptureDevice, OpeningAMissingDeviceFailsAndStaysClosed)
{
	const TraceCapture capture;
	VideoCaptureDevice device;

	EXPECT_FALSE(device.open("/dev/ovalis-no-such-camera", 640, 480));
	EXPECT_FALSE(device.isOpen());
	EXPECT_EQ(device.width(), 0U);
	EXPECT_TRUE(capture.anyContains("Failed to find video device with ID '/dev/ovalis-no-such-camera'"));
}

// One row of two pixels: four YUYV bytes in, eight RGBA bytes out. The name becomes part of the
// test name, where GoogleTest accepts only letters, digits and underscores.
struct ConversionCase
{
	const char * name;
	std::vector< uint8_t > yuyv;
	std::vector< uint8_t > expected;
};

class YUYVConversionTest : public testing::TestWithParam< ConversionCase >
{
};

TEST_P(YUYVConversionTest, GivesTheLimitedRangeColours)
{
	std::vector< uint8_t > output;

	ASSERT_TRUE(VideoCaptureDevice::convertYUYVtoRGBA(GetParam().yuyv.data(), GetParam().yuyv.size(), output, 2, 1));
	EXPECT_EQ(output, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pixels, YUYVConversionTest, testing::Values(
	ConversionCase{"BlackAndWhite", {16, 128, 235, 128}, rgba({0, 0, 0, 255, 255, 255, 255, 255})},
	/* Sums before the shift: 65306, 2 and -110, so blue clamps from -1 to 0. */
	ConversionCase{"RedClampsBlueAtZero", {81, 90, 81, 240}, rgba({255, 0, 0, 255, 255, 0, 0, 255})},
	ConversionCase{"BelowBlackClampsAtZero", {0, 128, 255, 128}, rgba({0, 0, 0, 255, 255, 255, 255, 255})}),
	[] (const testing::TestParamInfo< ConversionCase > & testCase) { return std::string{testCase.param.name}; });

// A frame description the converter must reject. A stride of 0 stands for packed rows, so the
// cases that use it fail for another reason.
struct RefusalCase
{
	const char * name;
	uint32_t width;
	uint32_t height;
	uint32_t stride;
	size_t dataSize;
	bool nullData;
};

class YUYVRefusalTest : public testing::TestWithParam< RefusalCase >
{
};

TEST_P(YUYVRefusalTest, LeavesTheOutputUntouched)
{
	// The buffer really holds 64 bytes, at least as many as any case claims, so a refusal comes
	// from the arguments and not from a short buffer.
	const std::vector< uint8_t > data(64, 128);
	// Marker bytes: a converter that cleared or resized the output before checking its input would
	// change them.
	std::vector< uint8_t > output{1, 2, 3};
	const auto & refusal = GetParam();

	EXPECT_FALSE(VideoCaptureDevice::convertYUYVtoRGBA(refusal.nullData ? nullptr : data.data(), refusal.dataSize, output, refusal.width, refusal.height, refusal.stride));
	EXPECT_EQ(output, (std::vector< uint8_t >{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Frames, YUYVRefusalTest, testing::Values(
	RefusalCase{"OddWidth", 3, 1, 0, 64, false},
	RefusalCase{"ZeroWidth", 0, 1, 0, 64, false},
	RefusalCase{"ZeroHeight", 2, 0, 0, 64, false},
	RefusalCase{"StrideBelowTheRow", 4, 2, 7, 64, false},
	/* Two rows of 8 bytes with a stride of 16: 24 bytes are needed. */
	RefusalCase{"DataShorterThanTheFrame", 4, 2, 16, 23, false},
	RefusalCase{"NullData", 2, 1, 0, 64, true}),
	[] (const testing::TestParamInfo< RefusalCase > & testCase) { return std::string{testCase.param.name}; });

TEST(VideoCaptureDevice, AStrideSkipsThePaddingAndZeroMeansPacked)
{
	/* Two rows of one pair, padded to 6 bytes. */
	const std::vector< uint8_t > padded{16, 128, 235, 128, 99, 99, 235, 128, 16, 128, 99, 99};
	const std::vector< uint8_t > packed{16, 128, 235, 128, 235, 128, 16, 128};
	std::vector< uint8_t > fromPadded;
	std::vector< uint8_t > fromPacked;

	// The size passed is 10 although the buffer has 12 bytes: one full stride of 6 plus 4 bytes of
	// pixels, as the padding after the last row is not required. A 99 read as a pixel would break
	// the comparison.
	ASSERT_TRUE(VideoCaptureDevice::convertYUYVtoRGBA(padded.data(), 10, fromPadded, 2, 2, 6));
	ASSERT_TRUE(VideoCaptureDevice::convertYUYVtoRGBA(packed.data(), packed.size(), fromPacked, 2, 2, 0));
	EXPECT_EQ(fromPadded, fromPacked);
	EXPECT_EQ(fromPacked, rgba({0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(VideoCaptureDevice, TheConverterAgreesWithFFmpeg)
{
	OVALIS_REQUIRE_TOOL("ffmpeg");

	constexpr uint32_t Width{64};
	constexpr uint32_t Height{32};
	const ScratchDirectory scratch;

	/* Random samples over the whole video range (Y 16 to 235, chroma 16 to 240); a second frame has smooth gradients. */
	std::vector< uint8_t > frames;
	// The fixed seed repeats the same samples on every run with the same standard library, so a
	// failure can be reproduced.
	std::mt19937 random{20261218};
	std::uniform_int_distribution< int > luma{16, 235};
	std::uniform_int_distribution< int > chroma{16, 240};

	for ( uint32_t pair = 0; pair < Width * Height / 2; ++pair )
	{
		// Elements in braces are evaluated from left to right, so the order of the random draws is
		// fixed.
		frames.insert(frames.end(), {static_cast< uint8_t >(luma(random)), static_cast< uint8_t >(chroma(random)), static_cast< uint8_t >(luma(random)), static_cast< uint8_t >(chroma(random))});
	}

	for ( uint32_t row = 0; row < Height; ++row )
	{
		for ( uint32_t pair = 0; pair < Width / 2; ++pair )
		{
			// Luma climbs from 16 to 236 and the chroma values span 0 to 248 and 255 down to 7, so
			// this frame also goes a little past the video range without overflowing a byte.
			frames.insert(frames.end(), {static_cast< uint8_t >(16 + pair * 7), static_cast< uint8_t >(row * 8), static_cast< uint8_t >(16 + pair * 7 + 3), static_cast< uint8_t >(255 - row * 8)});
		}
	}

	const auto input = scratch.write("frames.yuyv", std::string_view{reinterpret_cast< const char * >(frames.data()), frames.size()});
	const auto output = scratch / "frames.rgba";

	/* Each chroma pair shared by its two pixels (nearest, not interpolated) and exact rounding: ffmpeg's default
	 * table-driven path is itself up to 3 away from the BT.601 values. */
	ASSERT_EQ(runProcessAndWait({"ffmpeg", "-loglevel", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", std::to_string(Width) + "x" + std::to_string(Height),
		"-i", input.string(), "-sws_flags", "neighbor+accurate_rnd+full_chroma_int", "-f", "rawvideo", "-pix_fmt", "rgba", output.string()}), 0);

	const auto reference = ScratchDirectory::read(output);
	// Two frames of 64 x 32 pixels at 4 bytes make 16384. Checking this first keeps the indexing
	// below within the reference.
	ASSERT_EQ(reference.size(), static_cast< size_t >(Width) * Height * 4 * 2);

	const size_t frameBytes = static_cast< size_t >(Width) * Height * 2;
	int worst = 0;

	for ( size_t frame = 0; frame < 2; ++frame )
	{
		std::vector< uint8_t > converted;
		ASSERT_TRUE(VideoCaptureDevice::convertYUYVtoRGBA(frames.data() + frame * frameBytes, frameBytes, converted, Width, Height));

		for ( size_t index = 0; index < converted.size(); ++index )
		{
			// Through uint8_t a byte of 200 stays 200; taken as a signed char it would be -56 and
			// spoil the difference.
			const int expected = static_cast< uint8_t >(reference[frame * converted.size() + index]);
			worst = std::max(worst, std::abs(static_cast< int >(converted[index]) - expected));
		}
	}

	// The largest error over all channels of both frames may be 2, which leaves room for different
	// rounding in the two converters.
	EXPECT_LE(worst, 2);
}

TEST(VideoCaptureDevice, TheCaptureLoopDeliversTheNewestFrameUntilClosed)
{
	const TraceCapture capture;
	auto shared = std::make_shared< FakeFrameSource::Shared >();
	VideoCaptureDevice device;

	/* The first frame is there before open() waits for it. */
	push(*shared, uniformFrame(4, 2, 235, 128, 128));
	ASSERT_TRUE(device.open(std::make_unique< FakeFrameSource >(shared), "fake", 4, 2));
	EXPECT_TRUE(device.isOpen());
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Video capture device 'fake' opened successfully on Linux (4x2)."), 1U);

	std::vector< uint8_t > output;
	ASSERT_TRUE(captureWithin(device, output, 2s));
	// Luma 235 with neutral chroma is full white, and alpha is 255 too, so all 32 bytes are equal.
	EXPECT_EQ(output, std::vector< uint8_t >(4 * 2 * 4, 255));
	EXPECT_EQ(device.width(), 4U);
	EXPECT_EQ(device.height(), 2U);

	/* No new frame since: the second call answers false and leaves the output alone. */
	EXPECT_FALSE(device.captureFrame(output));

	/* Several frames while nobody asks: only the newest is kept. */
	for ( const uint8_t y : {16, 100, 16} )
	{
		push(*shared, uniformFrame(4, 2, y, 128, 128));
	}

	/* The capture thread must have taken all three before the test asks, or the newest would not be the last. */
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	bool allDelivered = false;

	while ( !allDelivered && std::chrono::steady_clock::now() < deadline )
	{
		{
			const std::lock_guard lock{shared->access};

			// The first frame plus the three pushed above. The counter rises after the consumer
			// returns, so at 4 the newest frame has already reached the device.
			allDelivered = shared->delivered == 4;
		}

		if ( !allDelivered )
		{
			std::this_thread::sleep_for(1ms);
		}
	}

	ASSERT_TRUE(allDelivered);

	ASSERT_TRUE(captureWithin(device, output, 2s));
	// The newest frame has luma 16, which gives 0; the middle one with luma 100 would give about
	// 98.
	EXPECT_EQ(output[0], 0);
	EXPECT_EQ(output[3], 255);

	/* Frames keep flowing while the test reads them. */
	for ( int frame = 0; frame < 50; ++frame )
	{
		// Luma runs from 16 to 65. Waiting for an answer after each push means that no frame here
		// is replaced by a later one.
		push(*shared, uniformFrame(4, 2, static_cast< uint8_t >(16 + frame), 128, 128));
		ASSERT_TRUE(captureWithin(device, output, 2s)) << frame;
	}

	device.close();
	EXPECT_FALSE(device.isOpen());
	EXPECT_EQ(device.width(), 0U);
	EXPECT_FALSE(device.captureFrame(output));
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Video capture device closed on Linux."), 1U);

	const std::lock_guard lock{shared->access};
	EXPECT_TRUE(shared->stopped);
}

TEST(VideoCaptureDevice, AFirstFrameThatDoesNotComeOnlyWarns)
{
	const TraceCapture capture;
	auto shared = std::make_shared< FakeFrameSource::Shared >();
	VideoCaptureDevice device;

	// A missing first frame does not fail open(): the device counts as open and leaves only a
	// trace.
	ASSERT_TRUE(device.open(std::make_unique< FakeFrameSource >(shared), "slow", 8, 8));
	EXPECT_TRUE(capture.anyContains("Timed out waiting for first frame from 'slow'."));

	std::vector< uint8_t > output;
	EXPECT_FALSE(device.captureFrame(output));

	/* A second open while open is refused; the first stays. */
	EXPECT_FALSE(device.open(std::make_unique< FakeFrameSource >(shared), "again", 8, 8));
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "Device already open. Close it first."), 1U);
	EXPECT_TRUE(device.isOpen());
}

TEST(VideoCaptureDevice, ASourceThatCannotStartLeavesTheDeviceClosed)
{
	auto shared = std::make_shared< FakeFrameSource::Shared >();
	shared->refuseStart = true;
	VideoCaptureDevice device;

	EXPECT_FALSE(device.open(std::make_unique< FakeFrameSource >(shared), "broken", 8, 8));
	EXPECT_FALSE(device.isOpen());
}

TEST(VideoCaptureDevice, ClosingAClosedDeviceDoesNothing)
{
	const TraceCapture capture;
	VideoCaptureDevice device;

	device.close();

	// Not a single trace under any tag, so close() on a closed device must not report a closing
	// either.
	EXPECT_TRUE(capture.entries().empty());
}
