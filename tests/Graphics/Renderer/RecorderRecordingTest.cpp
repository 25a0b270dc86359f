#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RecordingTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VideoFileTesting.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;

		constexpr auto Tag{"GraphicsRecorderService"};
		constexpr uint32_t WindowWidth{96};
		constexpr uint32_t WindowHeight{64};

		using Tests::RGB;
		using Tests::awaitFinishedFile;
		using Tests::centreIs;

		/* A window-less renderer with the recorder enabled and a clock the test moves. */
		class RecorderRecordingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());

					auto & settings = m_harness.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(m_windowWidth));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(m_windowHeight));
					settings.set< bool >(Recorder::EnableVideoKey, true);

					ASSERT_TRUE(m_harness.start());
					ASSERT_TRUE(this->recorder().usable());

					this->recorder().setClock([this] () { return Recorder::Clock::time_point{} + m_elapsed; });
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Recorder & recorder () noexcept { return m_harness.renderer().recorder(); }

				/* One frame cleared to the colour, at the start of a constant-frame-rate slot (plus a little). */
				void
				frameAtSlot (int64_t slot, const RGB & colour)
				{
					m_elapsed = std::chrono::nanoseconds{slot * 1'000'000'000 / 30 + 1'000'000};
					this->renderer().swapChain()->setClearColor({colour[0] / 255.0F, colour[1] / 255.0F, colour[2] / 255.0F, 1.0F});

					ASSERT_TRUE(this->renderer().beginFrame());
					this->renderer().renderFrame(nullptr, nullptr, nullptr);
				}

				/* Frames that capture nothing until the stopped recording's last copies have retired. */
				void
				retireCopies ()
				{
					for ( int frame = 0; frame < 8 && this->recorder().isActive(); ++frame )
					{
						ASSERT_TRUE(this->renderer().beginFrame());
						this->renderer().renderFrame(nullptr, nullptr, nullptr);
					}

					ASSERT_FALSE(this->recorder().isActive());
				}

				/* The window-less chain takes this colour format (recreated at once). */
				void
				useColorFormat (VkFormat format)
				{
					auto & renderer = this->renderer();
					renderer.swapChain()->setWindowLessColorFormat(format);
					renderer.setSwapChainDegraded();
					EXPECT_FALSE(renderer.beginFrame());
					renderer.renderFrame(nullptr, nullptr, nullptr);
					ASSERT_EQ(renderer.swapChain()->status(), Vulkan::SwapChainStatus::Ready);
					ASSERT_EQ(renderer.swapChainColorFormat(), format);
				}

				uint32_t m_windowWidth{WindowWidth};
				uint32_t m_windowHeight{WindowHeight};
				Tests::ScratchDirectory m_scratch;
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::chrono::nanoseconds m_elapsed{0};
		};

		/* A swap chain of odd size. */
		class RecorderOddSizeTest : public RecorderRecordingTest
		{
			protected:

				RecorderOddSizeTest ()
				{
					m_windowWidth = 321;
					m_windowHeight = 241;
				}
		};
	}

	TEST_F(RecorderRecordingTest, TheRenderersFramesBecomeAFileWithTheGapsFilledAndTheirColoursInOrder)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

		Tests::TraceCapture traces;
		const auto path = m_scratch / "rush.ivf";
		const auto width = this->renderer().swapChain()->width() & ~1U;
		const auto height = this->renderer().swapChain()->height() & ~1U;

		ASSERT_TRUE(this->recorder().startRecording(path));
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Recording started : " + std::to_string(width) + "x" + std::to_string(height) + " @ 30 FPS [Studio / Medium] -> " + path.string()), 1U);

		/* Red, green and blue in order would read back swapped under a wrong channel order, and off under BT.601. */
		const std::array< RGB, 3 > colours{{{200, 40, 40}, {40, 180, 60}, {50, 60, 210}}};
		this->frameAtSlot(0, colours[0]);
		this->frameAtSlot(1, colours[1]);
		this->frameAtSlot(4, colours[2]);

		ASSERT_TRUE(this->recorder().stopRecording());

		/* The last copies are still on the GPU: a new recording waits for them. */
		if ( this->recorder().isActive() )
		{
			EXPECT_FALSE(this->recorder().startRecording(m_scratch / "next.ivf"));
			EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "The previous rush is still closing (its last frame copies are on the GPU): retry in a moment."), 1U);
		}

		this->retireCopies();
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Recording stopped (encoding continues in background) -> " + path.string()), 1U);
		ASSERT_TRUE(awaitFinishedFile(path));

		const auto file = Tests::readIVFFile(path);
		ASSERT_TRUE(file.has_value());
		ASSERT_EQ(file->records.size(), 5U);
		EXPECT_EQ(file->frameCount, 5U);

		for ( size_t record = 0; record < file->records.size(); ++record )
		{
			EXPECT_EQ(file->records[record].index, static_cast< int64_t >(record));
		}

		/* The session's thread traces the end after it has put the finished file in place. */
		EXPECT_TRUE(Tests::eventually([&] { return traces.anyContains("Encoding session finalized: 5 frames written to " + path.string() + " (2 CFR filler frames, 0 captures skipped by backpressure)."); }, 10s));

		const auto stream = Tests::probeVideoStream(path, m_scratch.path());
		EXPECT_EQ(stream.count("width") ? stream.at("width") : "", std::to_string(width));
		EXPECT_EQ(stream.count("height") ? stream.at("height") : "", std::to_string(height));
		EXPECT_EQ(stream.count("color_space") ? stream.at("color_space") : "", "bt709");
		EXPECT_EQ(stream.count("nb_read_frames") ? stream.at("nb_read_frames") : "", "5");
		EXPECT_EQ(Tests::decodingComplaints(path, m_scratch.path()), "");

		/* Frames 2 and 3 repeat the capture of slot 1. */
		const auto decoded = Tests::decodeToRGB(path, width, height, m_scratch.path());
		ASSERT_EQ(decoded.size(), 5U);
		constexpr std::array< size_t, 5 > Shown{0, 1, 1, 1, 2};

		for ( size_t frame = 0; frame < decoded.size(); ++frame )
		{
			EXPECT_TRUE(centreIs(decoded[frame], width, height, colours[Shown[frame]], 3)) << "frame " << frame;
		}

		/* Once the previous session has finished, a new recording starts. */
		EXPECT_TRUE(this->recorder().startRecording(m_scratch / "next.ivf"));
		EXPECT_TRUE(this->recorder().stopRecording());
		this->retireCopies();
	}

	TEST_F(RecorderRecordingTest, StoppingTheRendererWhileRecordingCompletesTheFileWithEveryCapturedFrame)
	{
		OVALIS_REQUIRE_TOOL("ffmpeg");

		Tests::TraceCapture traces;
		const auto path = m_scratch / "shutdown.ivf";
		ASSERT_TRUE(this->recorder().startRecording(path));

		for ( int64_t slot = 0; slot < 8; ++slot )
		{
			this->frameAtSlot(slot, {static_cast< uint8_t >(30 * slot), 90, 160});
		}

		/* No stop: the renderer's shutdown stops the recording, harvests its copies and waits for the encoding. */
		m_harness.stop();

		EXPECT_TRUE(std::filesystem::exists(path));
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "shutdown.ivf.part"));

		const auto file = Tests::readIVFFile(path);
		ASSERT_TRUE(file.has_value());
		std::string indices;

		for ( const auto & record : file->records )
		{
			indices += std::to_string(record.index) + " ";
		}

		EXPECT_EQ(file->records.size(), 8U) << indices;
		EXPECT_EQ(file->frameCount, 8U);
		EXPECT_EQ(Tests::decodingComplaints(path, m_scratch.path()), "");

		/* When the shutdown had to wait, it said so before and after. */
		if ( traces.anyContains("The shutdown waits for the rush " + path.string() + " to finish encoding: ") )
		{
			EXPECT_TRUE(traces.anyContains("The rush " + path.string() + " finished encoding after "));
		}
	}

	TEST_F(RecorderRecordingTest, AnOutputPathThatIsADirectoryRefusesTheStartAndCreatesNothing)
	{
		Tests::TraceCapture traces;
		const auto directory = m_scratch / "taken";
		std::filesystem::create_directory(directory);

		EXPECT_FALSE(this->recorder().startRecording(directory));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Unable to open output file " + directory.string() + " !"), 1U);
		EXPECT_FALSE(this->recorder().isRecording());
		EXPECT_FALSE(this->recorder().isActive());
		EXPECT_EQ(this->recorder().session(), nullptr);
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "taken.part"));

		/* The refusal leaves the recorder ready. */
		EXPECT_TRUE(this->recorder().startRecording(m_scratch / "after.ivf"));
		EXPECT_TRUE(this->recorder().stopRecording());
		this->retireCopies();
	}

	TEST_F(RecorderRecordingTest, EitherChannelOrderOfTheSwapChainRecordsTheClearedColours)
	{
		OVALIS_REQUIRE_TOOL("ffmpeg");

		/* Red and blue apart: a swapped conversion would show each one as the other. */
		const std::array< RGB, 2 > colours{{{210, 60, 30}, {30, 90, 220}}};

		for ( const auto format : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM} )
		{
			const auto name = format == VK_FORMAT_B8G8R8A8_UNORM ? std::string{"B8G8R8A8"} : std::string{"R8G8B8A8"};
			SCOPED_TRACE(name);

			this->useColorFormat(format);
			ASSERT_FALSE(::testing::Test::HasFatalFailure());

			const auto path = m_scratch / (name + ".ivf");
			m_elapsed = std::chrono::nanoseconds{0};
			ASSERT_TRUE(this->recorder().startRecording(path));
			this->frameAtSlot(0, colours[0]);
			this->frameAtSlot(1, colours[1]);
			ASSERT_TRUE(this->recorder().stopRecording());
			this->retireCopies();

			EXPECT_TRUE(Tests::recordingShows(path, WindowWidth, WindowHeight, {colours[0], colours[1]}, 0, m_scratch.path()));
		}
	}

	TEST_F(RecorderRecordingTest, ASwapChainFormatOtherThanEightBitBGRAOrRGBAIsRefusedByName)
	{
		Tests::TraceCapture traces;
		this->useColorFormat(VK_FORMAT_R16G16B16A16_SFLOAT);
		ASSERT_FALSE(::testing::Test::HasFatalFailure());

		EXPECT_FALSE(this->recorder().startRecording(m_scratch / "wide.ivf"));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "The swap-chain format R16G16B16A16_SFLOAT cannot be recorded (B8G8R8A8 or R8G8B8A8 only) !"), 1U);
		EXPECT_FALSE(this->recorder().isRecording());
		EXPECT_FALSE(this->recorder().isActive());
		EXPECT_TRUE(std::filesystem::is_empty(m_scratch.path()));

		/* Back to eight bits: the recorder starts. */
		this->useColorFormat(VK_FORMAT_B8G8R8A8_UNORM);
		EXPECT_TRUE(this->recorder().startRecording(m_scratch / "narrow.ivf"));
		EXPECT_TRUE(this->recorder().stopRecording());
		this->retireCopies();
	}

	TEST_F(RecorderOddSizeTest, AnOddSwapChainRecordsTheEvenSizeBelowIt)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

		Tests::TraceCapture traces;
		ASSERT_EQ(this->renderer().swapChain()->width(), 321U);
		ASSERT_EQ(this->renderer().swapChain()->height(), 241U);

		const auto path = m_scratch / "odd.ivf";
		ASSERT_TRUE(this->recorder().startRecording(path));
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Recording started : 320x240 @ 30 FPS [Studio / Medium] -> " + path.string()), 1U);

		const std::array< RGB, 2 > colours{{{180, 90, 40}, {40, 160, 200}}};
		this->frameAtSlot(0, colours[0]);
		this->frameAtSlot(1, colours[1]);

		/* The 321x241 images are the recording's size once cut to even: no frame is refused for its size. */
		EXPECT_FALSE(traces.anyContains("The swap-chain is 321x241 while the rush records"));
		ASSERT_TRUE(this->recorder().stopRecording());
		this->retireCopies();

		EXPECT_TRUE(Tests::recordingShows(path, 320, 240, {colours[0], colours[1]}, 0, m_scratch.path()));

		const auto stream = Tests::probeVideoStream(path, m_scratch.path());
		EXPECT_EQ(stream.count("width") ? stream.at("width") : "", "320");
		EXPECT_EQ(stream.count("height") ? stream.at("height") : "", "240");
	}

	TEST_F(RecorderRecordingTest, AWindowResizedAwayAndBackWhileTheRenderingThreadRecordsLeavesAWholeFile)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

		/* The real clock: the rendering thread draws as fast as it can, the main thread resizes the window-less chain. */
		this->recorder().setClock({});
		auto & renderer = this->renderer();
		const RGB colour{70, 140, 210};
		renderer.swapChain()->setClearColor({colour[0] / 255.0F, colour[1] / 255.0F, colour[2] / 255.0F, 1.0F});

		Tests::TraceCapture traces;
		const auto path = m_scratch / "resized.ivf";
		ASSERT_TRUE(this->recorder().startRecording(path));
		const auto * session = this->recorder().session();

		std::atomic_bool drawing{true};
		std::atomic_uint64_t frames{0};
		std::thread renderingThread{[&renderer, &drawing, &frames] () {
			while ( drawing.load(std::memory_order_acquire) )
			{
				/* A frame that finds the chain degraded recreates it at the window's size. */
				const bool began = renderer.beginFrame();
				renderer.renderFrame(nullptr, nullptr, nullptr);

				if ( began )
				{
					frames.fetch_add(1, std::memory_order_relaxed);
				}
			}
		}};

		/* Until the rendering thread has drawn a few frames at each size (bounded). */
		const auto drawSome = [&frames] () {
			const auto target = frames.load(std::memory_order_relaxed) + 6;
			const auto deadline = std::chrono::steady_clock::now() + 5s;

			while ( frames.load(std::memory_order_relaxed) < target && std::chrono::steady_clock::now() < deadline )
			{
				std::this_thread::sleep_for(1ms);
			}

			std::this_thread::sleep_for(100ms);
		};

		/* A window-less renderer does not follow the window: its chain is marked for recreation at the new size. */
		const auto resize = [this, &renderer] (uint32_t width, uint32_t height) {
			EXPECT_TRUE(m_harness.platform().window().resize(static_cast< int >(width), static_cast< int >(height)));
			renderer.setSwapChainDegraded();
		};

		drawSome();
		resize(64, 48);
		drawSome();
		resize(WindowWidth, WindowHeight);
		drawSome();

		EXPECT_TRUE(this->recorder().stopRecording());
		drawing.store(false, std::memory_order_release);
		renderingThread.join();
		renderer.device()->waitIdle("RecorderRecordingTest");
		this->recorder().onDeviceIdle();
		EXPECT_FALSE(this->recorder().isActive());

		/* The other size was seen, said once, and its frames skipped; the file runs on over the gap. */
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag,
			"The swap-chain is 64x48 while the rush records 96x64: frames are no longer captured until it comes back to that size."), 1U);
		ASSERT_TRUE(awaitFinishedFile(path));

		/* The periods spent at the other size repeat the last picture before it. */
		const auto file = Tests::readIVFFile(path);
		ASSERT_TRUE(file.has_value());
		ASSERT_FALSE(file->records.empty());
		EXPECT_GT(session->fillerFrames(), 0U);
		EXPECT_EQ(session->capturesSubmitted() + session->fillerFrames(), file->records.size());
		EXPECT_TRUE(Tests::recordingShows(path, WindowWidth, WindowHeight, std::vector< RGB >(file->records.size(), colour), file->records.front().index, m_scratch.path()));
	}
}
