/*
 * Runs the external input service against a camera played by the test, so no capture hardware is
 * needed. A test pushes a frame into a queue shared with the scripted source, the service's
 * capture thread takes it through nextFrame(), and captureFrame() then appends it to the service's
 * list; other tests skip the camera and call appendFrame() directly. The queue and the recorded
 * sizes are touched from both sides and are guarded by one mutex. Capture has to be enabled in the
 * settings before initialize() is called. The last test checks the same service as started and
 * stopped by the renderer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/ExternalInput.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/JSONQuery.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;
		using Base::Severity;
		using PlatformSpecific::VideoFrameSource;

		constexpr auto Tag{"GraphicsExternalInputService"};
		constexpr auto NoDeviceWarning{"Cannot capture frame: no device is open."};

		/* One RGBA frame of its own size. */
		struct TestFrame
		{
			uint32_t width{0};
			uint32_t height{0};
			std::vector< uint8_t > bytes;
		};

		/* A frame whose every byte is the marker, so frames tell apart. */
		TestFrame
		markedFrame (uint32_t width, uint32_t height, uint8_t marker)
		{
			// The cast widens the product before it is multiplied, so large sizes do not wrap in
			// 32 bits. A 4 × 2 frame gives 4 * 2 * 4 = 32 bytes.
			return {width, height, std::vector< uint8_t >(static_cast< size_t >(width) * height * 4, marker)};
		}

		/* A camera played by the test: it records the size it was asked for and delivers each pushed frame once, as RGBA. */
		class ScriptedFrameSource final : public VideoFrameSource
		{
			public:

				// Held by shared pointer because the source itself is handed over to the service:
				// the test keeps this part to push frames and read back the requested size.
				struct Shared
				{
					// Guards every other field here; the condition variable is waited on with it
					// as well.
					std::mutex access;
					std::condition_variable pushed;
					std::deque< TestFrame > frames;
					uint32_t requestedWidth{0};
					uint32_t requestedHeight{0};
				};

				explicit ScriptedFrameSource (std::shared_ptr< Shared > shared) noexcept : m_shared{std::move(shared)} { }

				bool
				start (uint32_t requestedWidth, uint32_t requestedHeight) override
				{
					const std::lock_guard lock{m_shared->access};

					m_shared->requestedWidth = requestedWidth;
					m_shared->requestedHeight = requestedHeight;

					return true;
				}

				bool
				nextFrame (std::chrono::milliseconds timeout, const Consumer & consumer) override
				{
					// A unique_lock, because the wait has to release the mutex while it sleeps and
					// the lock is dropped by hand further down.
					std::unique_lock lock{m_shared->access};

					// The predicate covers both a frame queued before the wait began and a
					// spurious wake-up. Only a queue still empty at the timeout gives false.
					if ( !m_shared->pushed.wait_for(lock, timeout, [this] { return !m_shared->frames.empty(); }) )
					{
						return false;
					}

					// Moved out under the lock, so the bytes belong to this call alone. The
					// consumer then runs unlocked, and the test can push the next frame meanwhile.
					const auto frame = std::move(m_shared->frames.front());
					m_shared->frames.pop_front();
					lock.unlock();

					// The consumer gets a pointer into the local frame, valid only until this call
					// returns. The fifth value is the length of a row in bytes: 16 for a frame 4
					// pixels wide.
					consumer({frame.bytes.data(), frame.bytes.size(), frame.width, frame.height, frame.width * 4, PixelLayout::RGBA});

					return true;
				}

				// Nothing to release or wake: a waiting nextFrame() ends by its own timeout.
				void stop () noexcept override { }

			private:

				std::shared_ptr< Shared > m_shared;
		};

		/* The service on the primary services of a test (settings in memory), with a scripted camera at hand. */
		class ExternalInputTest : public ::testing::Test
		{
			protected:

				/* Starts the service with the capture enabled. */
				void
				startEnabled ()
				{
					// Has to come before initialize(), which reads the key and returns false when
					// capture is disabled.
					this->settings().set< bool >(ExternalInput::EnableKey, true);
					ASSERT_TRUE(m_input.initialize());
				}

				/* Opens the scripted camera at the size given (0: the configured one); its first frame is queued so the
				 * open does not wait, and taken out again so the grabs of the test see only their own frames. */
				bool
				openScripted (uint32_t width = 0, uint32_t height = 0)
				{
					this->push(markedFrame(2, 2, 0));

					if ( !m_input.openDevice(std::make_unique< ScriptedFrameSource >(m_camera), "scripted camera", width, height) )
					{
						return false;
					}

					const bool grabbed = this->grabWithin(5s);
					m_input.clearFrames();

					return grabbed;
				}

				void
				push (TestFrame frame)
				{
					{
						// The inner scope releases the mutex before the notification, so the woken
						// thread does not block on it at once.
						const std::lock_guard lock{m_camera->access};
						m_camera->frames.push_back(std::move(frame));
					}

					m_camera->pushed.notify_one();
				}

				/* Grabs until the service takes a frame, at most the given time (the frame crosses the capture thread). */
				bool
				grabWithin (std::chrono::milliseconds limit)
				{
					// The steady clock keeps the limit right even if the system time is changed
					// during the wait.
					const auto end = std::chrono::steady_clock::now() + limit;

					while ( std::chrono::steady_clock::now() < end )
					{
						if ( m_input.captureFrame() )
						{
							return true;
						}

						// The pause gives the capture thread time to deliver; a failed grab only
						// means that no new frame has arrived yet.
						std::this_thread::sleep_for(1ms);
					}

					return false;
				}

				Settings & settings () noexcept { return m_services.settings(); }

				// Declared first because m_input is built from its primary services; members are
				// destroyed in reverse order, so the service goes before what it uses. GoogleTest
				// makes a new fixture for each test, so neither settings nor frames carry over.
				Tests::PrimaryServicesHarness m_services{Identification{"OvalisExternalInputTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
				std::shared_ptr< ScriptedFrameSource::Shared > m_camera{std::make_shared< ScriptedFrameSource::Shared >()};
				ExternalInput m_input{m_services.primaryServices()};
		};

		TEST_F(ExternalInputTest, DisabledByDefaultWritesNoOtherCaptureKey)
		{
			OVALIS_REQUIRE_TOOL("jq");

			// Created before initialize(), so that the traces of the start are seen.
			Tests::TraceCapture traces;

			EXPECT_FALSE(m_input.initialize());
			EXPECT_FALSE(m_input.usable());
			EXPECT_FALSE(traces.anyContains("External input service initialized"));

			const Tests::ScratchDirectory scratch;
			const auto file = scratch / "settings.json";
			ASSERT_TRUE(this->settings().writeFile(file));

			// The whole object is compared, so this shows two things: the enable key was written
			// with its default although the test never set it, and the device index, width and
			// height were not.
			EXPECT_EQ(Tests::jq(".Core.Video.Capture", file), R"({"Enable":false})");
		}

		TEST_F(ExternalInputTest, EnabledReadsItsConfigurationAndWritesTheDefaults)
		{
			OVALIS_REQUIRE_TOOL("jq");

			struct Case
			{
				const char * name;
				bool configured;
				int32_t deviceIndex;
				uint32_t width;
				uint32_t height;
				const char * trace;
			};

			const std::vector< Case > cases{
				{"defaults", false, -1, 640, 480, "External input service initialized, device index: -1, resolution: 640x480)."},
				{"configured", true, 2, 1280, 720, "External input service initialized, device index: 2, resolution: 1280x720)."}
			};

			for ( const auto & entry : cases )
			{
				SCOPED_TRACE(entry.name);

				// Each case has its own services: values set or written as defaults by one case
				// would otherwise still be in the settings for the next.
				Tests::PrimaryServicesHarness services{Identification{"OvalisExternalInputTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
				auto & settings = services.settings();
				settings.set< bool >(ExternalInput::EnableKey, true);

				// The "defaults" case leaves these keys unset, so the values checked below come
				// from the service itself.
				if ( entry.configured )
				{
					settings.set< int32_t >(ExternalInput::DeviceIndexKey, entry.deviceIndex);
					settings.set< uint32_t >(ExternalInput::WidthKey, entry.width);
					settings.set< uint32_t >(ExternalInput::HeightKey, entry.height);
				}

				Tests::TraceCapture traces;
				ExternalInput input{services.primaryServices()};

				ASSERT_TRUE(input.initialize());
				EXPECT_EQ(input.defaultDeviceIndex(), entry.deviceIndex);
				EXPECT_EQ(input.captureWidth(), entry.width);
				EXPECT_EQ(input.captureHeight(), entry.height);
				EXPECT_EQ(traces.count(Severity::Info, Tag, entry.trace), 1U);

				const Tests::ScratchDirectory scratch;
				const auto file = scratch / "settings.json";
				ASSERT_TRUE(settings.writeFile(file));
				// Reading the file back shows that initialize() also stored the values it used.
				// The first case gives [true,-1,640,480] without the test having set those three
				// numbers.
				EXPECT_EQ(Tests::jq(".Core.Video.Capture | [.Enable, .DeviceIndex, .Width, .Height]", file),
					"[true," + std::to_string(entry.deviceIndex) + "," + std::to_string(entry.width) + "," + std::to_string(entry.height) + "]");
			}
		}

		TEST_F(ExternalInputTest, ZeroSizeOpensAtTheConfiguredSize)
		{
			struct Case
			{
				const char * name;
				uint32_t configuredWidth;
				uint32_t configuredHeight;
				uint32_t width;
				uint32_t height;
				uint32_t expectedWidth;
				uint32_t expectedHeight;
			};

			const std::vector< Case > cases{
				{"both zero, default configuration", 0, 0, 0, 0, 640, 480},
				{"both zero, configured", 1280, 720, 0, 0, 1280, 720},
				{"zero width only", 1280, 720, 0, 360, 1280, 360},
				{"zero height only", 1280, 720, 320, 0, 320, 720},
				{"explicit size", 1280, 720, 320, 240, 320, 240}
			};

			for ( const auto & entry : cases )
			{
				SCOPED_TRACE(entry.name);

				Tests::PrimaryServicesHarness services{Identification{"OvalisExternalInputTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
				services.settings().set< bool >(ExternalInput::EnableKey, true);

				// A configured width of 0 marks the case that leaves both keys unset.
				if ( entry.configuredWidth != 0 )
				{
					services.settings().set< uint32_t >(ExternalInput::WidthKey, entry.configuredWidth);
					services.settings().set< uint32_t >(ExternalInput::HeightKey, entry.configuredHeight);
				}

				ExternalInput input{services.primaryServices()};
				ASSERT_TRUE(input.initialize());

				auto camera = std::make_shared< ScriptedFrameSource::Shared >();
				// Queued before the open, which would otherwise wait for a first frame.
				camera->frames.push_back(markedFrame(2, 2, 0));

				// Each dimension falls back on its own: 0 × 360 with 1280 × 720 configured asks
				// the camera for 1280 × 360.
				ASSERT_TRUE(input.openDevice(std::make_unique< ScriptedFrameSource >(camera), "scripted camera", entry.width, entry.height));
				EXPECT_TRUE(input.isDeviceOpen());

				// The capture thread may still be using the shared state. Being declared last, the
				// lock is also released first, before the service is destroyed and its thread may
				// need the mutex.
				const std::lock_guard lock{camera->access};
				EXPECT_EQ(camera->requestedWidth, entry.expectedWidth);
				EXPECT_EQ(camera->requestedHeight, entry.expectedHeight);
			}
		}

		TEST_F(ExternalInputTest, GrabWithoutAnOpenDeviceWarnsAndKeepsTheFrames)
		{
			this->startEnabled();

			Tests::TraceCapture traces;

			/* Never opened. */
			EXPECT_FALSE(m_input.captureFrame());
			EXPECT_EQ(m_input.frameCount(), 0U);
			EXPECT_EQ(m_input.lastFrame(), nullptr);
			EXPECT_EQ(traces.count(Severity::Warning, Tag, NoDeviceWarning), 1U);

			/* Closed after a grab: the frame it took stays, untouched. */
			ASSERT_TRUE(this->openScripted());
			// Size and marker differ from the 2 × 2 frame of zeros that openScripted() uses, so
			// the two cannot be confused.
			this->push(markedFrame(4, 2, 7));
			ASSERT_TRUE(this->grabWithin(5s));
			m_input.closeDevice();
			EXPECT_FALSE(m_input.isDeviceOpen());

			EXPECT_FALSE(m_input.captureFrame());
			// The count runs over the whole test: one warning from the grab before the open and
			// one from this grab. The polls made while the device was open added none.
			EXPECT_EQ(traces.count(Severity::Warning, Tag, NoDeviceWarning), 2U);
			ASSERT_EQ(m_input.frameCount(), 1U);
			EXPECT_EQ(m_input.lastFrame()->data(), markedFrame(4, 2, 7).bytes);
		}

		TEST_F(ExternalInputTest, EachGrabAppendsTheDevicesNewestFrame)
		{
			this->startEnabled();
			ASSERT_TRUE(this->openScripted());

			/* The camera may change its size between frames: each frame keeps its own. */
			const std::vector< TestFrame > frames{markedFrame(4, 2, 11), markedFrame(4, 2, 22), markedFrame(6, 4, 33)};

			for ( const auto & frame : frames )
			{
				// One frame is pushed and grabbed before the next, so a later frame cannot take
				// the place of an earlier one.
				this->push(frame);
				ASSERT_TRUE(this->grabWithin(5s));
			}

			/* Nothing new from the camera: nothing appended. */
			EXPECT_FALSE(m_input.captureFrame());

			ASSERT_EQ(m_input.frameCount(), 3U);
			ASSERT_NE(m_input.lastFrame(), nullptr);
			// The pointer refers to the element in the service's own list, not to a copy.
			EXPECT_EQ(m_input.lastFrame(), &m_input.capturedFrames().back());

			for ( size_t index = 0; index < frames.size(); ++index )
			{
				const auto & captured = m_input.capturedFrames()[index];

				EXPECT_EQ(captured.width(), frames[index].width) << index;
				EXPECT_EQ(captured.height(), frames[index].height) << index;
				EXPECT_EQ(captured.channelMode(), Base::PixelFactory::ChannelMode::RGBA) << index;
				EXPECT_EQ(captured.data(), frames[index].bytes) << index;
			}

			// Pixels per frame: 4 * 2 = 8 twice, then 6 * 4 = 24. With 4 bytes each, that is 160
			// bytes.
			EXPECT_EQ(m_input.capturedBytes(), (8U + 8U + 24U) * 4U);
		}

		TEST_F(ExternalInputTest, WrongSizeFrameIsRefusedAndNothingAppended)
		{
			this->startEnabled();
			// No device is needed to append. This frame is the reference that each refused call
			// below must leave untouched.
			ASSERT_TRUE(m_input.appendFrame(markedFrame(4, 2, 5).bytes, 4, 2));

			struct Case
			{
				const char * name;
				size_t byteCount;
				uint32_t width;
				uint32_t height;
			};

			// A 4 × 2 frame needs exactly 32 bytes; the first four cases give 31, 36, 0 and 24.
			// With a zero width or height the expected count is 0 and matches the empty data, so
			// only a check of the dimensions themselves can refuse those. In the last case a
			// 32-bit pixel count would wrap to 0.
			const std::vector< Case > cases{
				{"one byte short", 4 * 2 * 4 - 1, 4, 2},
				{"one pixel too many", 4 * 2 * 4 + 4, 4, 2},
				{"no bytes", 0, 4, 2},
				{"RGB bytes", 4 * 2 * 3, 4, 2},
				{"zero width", 0, 0, 2},
				{"zero height", 0, 4, 0},
				/* 2^32 pixels: the element count is not representable, whatever the bytes. */
				{"size beyond a pixmap", 16, 65536, 65536}
			};

			for ( const auto & entry : cases )
			{
				SCOPED_TRACE(entry.name);

				// Parentheses choose the constructor taking a count and a value. The value 9
				// differs from the 5 of the stored frame, so an overwrite would show.
				const std::vector< uint8_t > bytes(entry.byteCount, 9);

				EXPECT_FALSE(m_input.appendFrame(bytes, entry.width, entry.height));
				ASSERT_EQ(m_input.frameCount(), 1U);
				EXPECT_EQ(m_input.lastFrame()->data(), markedFrame(4, 2, 5).bytes);
				EXPECT_EQ(m_input.capturedBytes(), 4U * 2U * 4U);
			}
		}

		TEST_F(ExternalInputTest, CapturedFramesStayWithinTheirBudgetDroppingTheOldest)
		{
			this->startEnabled();

			/* 64 MiB frames: four fill the budget exactly. */
			constexpr uint32_t Side{4096};
			constexpr size_t FrameBytes{size_t{Side} * Side * 4};
			// Ties the expected lists to the budget: if the limit changes, the test stops
			// compiling instead of failing on its markers.
			static_assert(FrameBytes * 4 == ExternalInput::MaxCapturedBytes);

			/* The first byte tells the frames apart; the rest stays zero (cheap to build). */
			const auto frame = [] (uint32_t width, uint32_t height, uint8_t marker) {
				// The size must not be zero, since front() needs an element.
				std::vector< uint8_t > bytes(static_cast< size_t >(width) * height * 4);
				bytes.front() = marker;

				return bytes;
			};
			const auto markers = [this] {
				// Stored as int so that a failure prints numbers, not characters. The order is
				// that of the service's list, oldest first.
				std::vector< int > found;

				for ( const auto & captured : m_input.capturedFrames() )
				{
					found.push_back(captured.data().front());
				}

				return found;
			};

			for ( uint8_t marker = 1; marker <= 4; ++marker )
			{
				ASSERT_TRUE(m_input.appendFrame(frame(Side, Side, marker), Side, Side));
			}

			EXPECT_EQ(markers(), (std::vector< int >{1, 2, 3, 4})) << "a budget filled exactly drops nothing";
			EXPECT_EQ(m_input.capturedBytes(), ExternalInput::MaxCapturedBytes);

			ASSERT_TRUE(m_input.appendFrame(frame(Side, Side, 5), Side, Side));
			// A fifth frame would bring the total to 320 MiB against a budget of 256, so the
			// oldest one goes.
			EXPECT_EQ(markers(), (std::vector< int >{2, 3, 4, 5}));

			/* A frame twice as large makes room by dropping two. */
			ASSERT_TRUE(m_input.appendFrame(frame(Side * 2, Side, 6), Side * 2, Side));
			// The new frame takes 128 MiB, which leaves room for only two of the 64 MiB ones: 2
			// and 3 are dropped, 4 and 5 stay.
			EXPECT_EQ(markers(), (std::vector< int >{4, 5, 6}));
			EXPECT_EQ(m_input.capturedBytes(), ExternalInput::MaxCapturedBytes);

			/* A frame larger than the whole budget is refused, and nothing is dropped for it. */
			EXPECT_FALSE(m_input.appendFrame(frame(Side * 2, Side * 2 + 1, 7), Side * 2, Side * 2 + 1));
			// 8192 × 8193 pixels are one row, or 32768 bytes, over the budget. Dropping every
			// frame would not make it fit, so the refusal has to come before any is dropped.
			EXPECT_EQ(markers(), (std::vector< int >{4, 5, 6}));

			/* Forgotten frames free their share of the budget. */
			m_input.clearFrames();
			EXPECT_EQ(m_input.capturedBytes(), 0U);

			// Four full-size frames fit again only if clearing also reset the byte total; a stale
			// total would cost some of them their place.
			for ( uint8_t marker = 8; marker <= 11; ++marker )
			{
				ASSERT_TRUE(m_input.appendFrame(frame(Side, Side, marker), Side, Side));
			}

			EXPECT_EQ(markers(), (std::vector< int >{8, 9, 10, 11}));
		}

		TEST_F(ExternalInputTest, TerminateClosesTheDeviceAndForgetsTheFrames)
		{
			this->startEnabled();
			ASSERT_TRUE(this->openScripted());
			this->push(markedFrame(4, 2, 3));
			ASSERT_TRUE(this->grabWithin(5s));

			EXPECT_TRUE(m_input.terminate());
			EXPECT_FALSE(m_input.isDeviceOpen());
			EXPECT_EQ(m_input.frameCount(), 0U);
			EXPECT_EQ(m_input.capturedBytes(), 0U);

			/* A fresh budget once started again. */
			ASSERT_TRUE(m_input.initialize());
			EXPECT_TRUE(m_input.appendFrame(markedFrame(4, 2, 4).bytes, 4, 2));
			// 32 bytes and not 64: the frame taken before terminate() no longer counts.
			EXPECT_EQ(m_input.capturedBytes(), 4U * 2U * 4U);
		}

		/* The renderer starts the camera input among its sub-services when the settings enable it, and stops it. */
		TEST(ExternalInputInRenderer, StartsWhenEnabledAndStopsWithTheRenderer)
		{
			Tests::RendererHarness harness{{"--window-less"}};
			// Set before start(), as the renderer decides during its own start whether this
			// service comes up.
			harness.platform().settings().set< bool >(ExternalInput::EnableKey, true);

			Tests::TraceCapture traces;

			ASSERT_TRUE(harness.start());

			auto & input = harness.renderer().externalInput();
			EXPECT_TRUE(input.usable());
			EXPECT_EQ(traces.count(Severity::Success, "RendererService", "GraphicsExternalInputService service up!"), 1U);
			EXPECT_EQ(traces.count(Severity::Warning, "RendererService", "GraphicsExternalInputService service failed or disabled at startup!"), 0U);

			// Gives the service something to lose, so that the count of 0 after the stop means the
			// frames were really dropped.
			ASSERT_TRUE(input.appendFrame(markedFrame(4, 2, 1).bytes, 4, 2));

			harness.stop();
			// The reference is used after stop(), so this relies on the renderer object outliving
			// its own shutdown.
			EXPECT_FALSE(input.usable());
			EXPECT_EQ(input.frameCount(), 0U);
			EXPECT_EQ(traces.count(Severity::Success, "RendererService", "GraphicsExternalInputService sub-service terminated gracefully!"), 1U);
		}
	}
}
