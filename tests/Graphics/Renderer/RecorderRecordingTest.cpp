#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VideoFileTesting.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;

		constexpr auto Tag{"GraphicsRecorderService"};
		constexpr uint32_t WindowWidth{96};
		constexpr uint32_t WindowHeight{64};

		using RGB = std::array< uint8_t, 3 >;

		/* A window-less renderer with the recorder enabled and a clock the test moves. */
		class RecorderRecordingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());

					auto & settings = m_harness.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(WindowWidth));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(WindowHeight));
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

				/* Waits (bounded) for the session to move its finished file into place. */
				static
				bool
				awaitFile (const std::filesystem::path & path)
				{
					auto partial = path;
					partial += ".part";
					const auto deadline = std::chrono::steady_clock::now() + 20s;

					while ( (std::filesystem::exists(partial) || !std::filesystem::exists(path)) && std::chrono::steady_clock::now() < deadline )
					{
						std::this_thread::sleep_for(10ms);
					}

					return std::filesystem::exists(path) && !std::filesystem::exists(partial);
				}

				Tests::ScratchDirectory m_scratch;
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::chrono::nanoseconds m_elapsed{0};
		};

		/* Whether the centre pixel of a decoded RGB frame is within the tolerance of the colour. */
		::testing::AssertionResult
		centreIs (const std::vector< uint8_t > & frame, uint32_t width, uint32_t height, const RGB & expected, int tolerance)
		{
			const size_t centre = (static_cast< size_t >(height / 2) * width + width / 2) * 3;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(static_cast< int >(frame[centre + channel]) - static_cast< int >(expected[channel])) > tolerance )
				{
					return ::testing::AssertionFailure() << "channel " << channel << " is " << static_cast< int >(frame[centre + channel]) << " for " << static_cast< int >(expected[channel]);
				}
			}

			return ::testing::AssertionSuccess();
		}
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
		ASSERT_TRUE(awaitFile(path));

		const auto file = Tests::readIVFFile(path);
		ASSERT_TRUE(file.has_value());
		ASSERT_EQ(file->records.size(), 5U);
		EXPECT_EQ(file->frameCount, 5U);

		for ( size_t record = 0; record < file->records.size(); ++record )
		{
			EXPECT_EQ(file->records[record].index, static_cast< int64_t >(record));
		}

		EXPECT_TRUE(traces.anyContains("Encoding session finalized: 5 frames written to " + path.string() + " (2 CFR filler frames, 0 captures skipped by backpressure)."));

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
}
