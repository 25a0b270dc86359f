#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VideoEncoderDouble.hpp"
#include "Vulkan/VideoEncoderH265.hpp"

/* The recorder's hardware path on lavapipe, its encoder replaced by a double that returns the planes it is given: the
 * snapshots of the presented frames, their conversion on the GPU, the constant-frame-rate fillers, the raw stream and
 * the failures that stop a recording. */

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;
		using Script = Tests::VideoEncoderDouble::Script;

		constexpr auto Tag{"GraphicsRecorderService"};
		constexpr uint32_t WindowWidth{96};
		constexpr uint32_t WindowHeight{64};

		using RGB = std::array< uint8_t, 3 >;

		/* The stream the double's pictures make: the parameter sets, then each picture's planes. */
		struct RawStream
		{
			std::string parameterSets;
			std::vector< std::string > pictures;
			bool wellFormed{false};
		};

		RawStream
		parseStream (const std::string & bytes)
		{
			RawStream stream;
			const auto & sets = Tests::VideoEncoderDouble::ParameterSets;

			if ( bytes.compare(0, sets.size(), sets) != 0 )
			{
				return stream;
			}

			stream.parameterSets = bytes.substr(0, sets.size());
			size_t offset = sets.size();

			while ( offset + 8 <= bytes.size() && bytes.compare(offset, 4, Tests::VideoEncoderDouble::PictureTag) == 0 )
			{
				uint32_t size = 0;
				std::memcpy(&size, bytes.data() + offset + 4, 4);

				if ( offset + 8 + size > bytes.size() )
				{
					return stream;
				}

				stream.pictures.push_back(bytes.substr(offset + 8, size));
				offset += 8 + size;
			}

			stream.wellFormed = offset == bytes.size();

			return stream;
		}

		/* The BT.709 studio-range code of a colour by the real-valued equations. */
		double
		studioLuma (const RGB & colour) noexcept
		{
			return 16.0 + 219.0 * (0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2]) / 255.0;
		}

		double
		studioU (const RGB & colour) noexcept
		{
			return 128.0 + 224.0 * (-0.1146 * colour[0] - 0.3854 * colour[1] + 0.5 * colour[2]) / 255.0;
		}

		double
		studioV (const RGB & colour) noexcept
		{
			return 128.0 + 224.0 * (0.5 * colour[0] - 0.4542 * colour[1] - 0.0458 * colour[2]) / 255.0;
		}

		/* Whether a picture (luma then U, V pairs) is a uniform frame of that colour, each code within one step. */
		::testing::AssertionResult
		pictureOf (const std::string & picture, uint32_t width, uint32_t height, const RGB & colour)
		{
			const size_t lumaBytes = size_t{width} * height;

			if ( picture.size() != lumaBytes * 3 / 2 )
			{
				return ::testing::AssertionFailure() << "the picture holds " << picture.size() << " bytes";
			}

			for ( size_t index = 0; index < picture.size(); ++index )
			{
				const bool luma = index < lumaBytes;
				const double expected = luma ? studioLuma(colour) : ((index - lumaBytes) % 2 == 0 ? studioU(colour) : studioV(colour));
				const auto got = static_cast< uint8_t >(picture[index]);

				if ( std::abs(got - expected) > 1.0 )
				{
					return ::testing::AssertionFailure() << (luma ? "luma" : "chroma") << " byte " << index << " is " << static_cast< int >(got) << " for " << expected;
				}
			}

			return ::testing::AssertionSuccess();
		}

		/* A window-less renderer with the recorder enabled, a clock the test moves and the encoder double in place. */
		class RecorderHardwareTest : public ::testing::Test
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
					this->recorder().setHardwareEncoderFactory([script = m_script] (const std::shared_ptr< Vulkan::Device > & device) {
						return std::make_unique< Tests::VideoEncoderDouble >(device, script);
					});

					m_width = this->renderer().swapChain()->width() & ~1U;
					m_height = this->renderer().swapChain()->height() & ~1U;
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

				/* Frames that capture nothing until the stopped recording's last copies have retired and it has closed. */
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

				Tests::ScratchDirectory m_scratch;
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::shared_ptr< Script > m_script{std::make_shared< Script >()};
				std::chrono::nanoseconds m_elapsed{0};
				uint32_t m_width{0};
				uint32_t m_height{0};
		};
	}

	/* lavapipe has no video encode: without the hook the recorder keeps to the software path, and the H.265 encoder
	 * refuses the device. */
	TEST(RecorderHardwarePathTest, ADeviceWithoutVideoEncodeTakesTheSoftwarePath)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		harness.platform().settings().set< bool >(Recorder::EnableVideoKey, true);
		Tests::TraceCapture traces;
		ASSERT_TRUE(harness.start());

		auto & recorder = harness.renderer().recorder();
		EXPECT_FALSE(recorder.hardwarePath());
		EXPECT_FALSE(recorder.hardwareEncodeWithheld());
		EXPECT_STREQ(recorder.videoFileExtension(), "ivf");
		EXPECT_EQ(traces.count(Base::Severity::Info, Tag, "Video recording configured : 30 FPS (studio CFR), Preset: Medium, Encoder: software VP9 (no hardware support)"), 1U);

		Vulkan::VideoEncoderH265 encoder{harness.renderer().device()};
		EXPECT_FALSE(encoder.create({320, 240, 30, 16000, 24000, 1, 0}));
		EXPECT_EQ(traces.count(Base::Severity::Error, "VideoEncoderH265", "The device has no H.265 video-encode support !"), 1U);
		EXPECT_TRUE(encoder.encodedParameterSets().empty());

		/* The hook forces the path, whatever the device. */
		recorder.setHardwareEncoderFactory([] (const std::shared_ptr< Vulkan::Device > &) { return std::unique_ptr< Vulkan::VideoEncoderInterface >{}; });
		EXPECT_TRUE(recorder.hardwarePath());
		EXPECT_STREQ(recorder.videoFileExtension(), "h265");
		recorder.setHardwareEncoderFactory({});
		EXPECT_FALSE(recorder.hardwarePath());
	}

	/* Captures at slots 0, 1 and 4: five pictures after the parameter sets, the third and fourth repeating the second,
	 * each the GPU conversion of its frame's clear colour. */
	TEST_F(RecorderHardwareTest, CapturesAtSlotsZeroOneAndFourGiveFivePicturesWithTheGapFilled)
	{
		Tests::TraceCapture traces;
		const auto path = m_scratch / "rush.h265";

		ASSERT_TRUE(this->recorder().startRecording(path));
		EXPECT_TRUE(this->recorder().recordsOnHardware());
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Recording started : " + std::to_string(m_width) + "x" + std::to_string(m_height) + " @ 30 FPS [Hardware H.265 / Medium] -> " + path.string()), 1U);

		{
			const std::lock_guard< std::mutex > lock{m_script->lock};
			ASSERT_TRUE(m_script->settings.has_value());
			const auto & settings = *m_script->settings;
			EXPECT_EQ((std::array< uint32_t, 7 >{settings.width, settings.height, settings.frameRate, settings.averageBitrateKbps, settings.maxBitrateKbps, settings.idrPeriod, settings.reserved}),
				(std::array< uint32_t, 7 >{m_width, m_height, 30, 16000, 24000, 1, 0}));
		}

		const std::array< RGB, 3 > colours{{{200, 40, 40}, {40, 180, 60}, {50, 60, 210}}};
		this->frameAtSlot(0, colours[0]);
		this->frameAtSlot(1, colours[1]);
		this->frameAtSlot(4, colours[2]);

		ASSERT_TRUE(this->recorder().stopRecording());
		this->retireCopies();

		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Hardware encoding session finalized: 5 frames written to " + path.string() + " (2 CFR filler frames, 0 captures skipped)."), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Recording stopped -> " + path.string()), 1U);
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "rush.h265.part"));

		const auto stream = parseStream(Tests::ScratchDirectory::read(path));
		ASSERT_TRUE(stream.wellFormed);
		ASSERT_EQ(stream.pictures.size(), 5U);
		EXPECT_EQ(stream.pictures[2], stream.pictures[1]);
		EXPECT_EQ(stream.pictures[3], stream.pictures[1]);
		constexpr std::array< size_t, 5 > Shown{0, 1, 1, 1, 2};

		for ( size_t picture = 0; picture < stream.pictures.size(); ++picture )
		{
			EXPECT_TRUE(pictureOf(stream.pictures[picture], m_width, m_height, colours[Shown[picture]])) << "picture " << picture;
		}

		/* Everything is released: the snapshots are free. */
		for ( size_t slot = 0; slot < Recorder::HardwareSlotCount; ++slot )
		{
			EXPECT_EQ(this->recorder().hardwareSlotState(slot), Recorder::HardwareSlotState::Free) << slot;
		}

		EXPECT_FALSE(this->recorder().recordsOnHardware());
	}

	/* A recording without a capture still makes a stream: the parameter sets alone. */
	TEST_F(RecorderHardwareTest, ARecordingWithoutCapturesHoldsOnlyTheParameterSets)
	{
		Tests::TraceCapture traces;
		const auto path = m_scratch / "empty.h265";

		ASSERT_TRUE(this->recorder().startRecording(path));
		ASSERT_TRUE(this->recorder().stopRecording());
		EXPECT_FALSE(this->recorder().isActive());

		EXPECT_EQ(Tests::ScratchDirectory::read(path), Tests::VideoEncoderDouble::ParameterSets);
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Hardware encoding session finalized: 0 frames written to " + path.string() + " (0 CFR filler frames, 0 captures skipped)."), 1U);
		EXPECT_EQ(m_script->encodeCalls.load(), 0U);
	}

	/* Refused starts leave nothing on disk and no recording: a directory at the target, an encoder that refuses. */
	TEST_F(RecorderHardwareTest, ARefusedStartLeavesNoFileAndNoRecording)
	{
		Tests::TraceCapture traces;
		const auto directory = m_scratch / "folder.h265";
		std::filesystem::create_directory(directory);

		EXPECT_FALSE(this->recorder().startRecording(directory));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Unable to open output file " + directory.string() + " !"), 1U);
		EXPECT_TRUE(std::filesystem::is_empty(directory));
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "folder.h265.part"));
		EXPECT_FALSE(this->recorder().isRecording());
		EXPECT_FALSE(this->recorder().isActive());

		m_script->refuseCreate = true;
		const auto path = m_scratch / "refused.h265";
		EXPECT_FALSE(this->recorder().startRecording(path));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Unable to create the hardware encoder !"), 1U);
		EXPECT_FALSE(std::filesystem::exists(path));
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "refused.h265.part"));
		EXPECT_FALSE(this->recorder().isRecording());

		/* The next start, with an encoder that accepts, goes ahead. */
		m_script->refuseCreate = false;
		EXPECT_TRUE(this->recorder().startRecording(path));
		EXPECT_TRUE(this->recorder().stopRecording());
		EXPECT_TRUE(std::filesystem::exists(path));
	}

	/* The encoder fails on the second picture: the thread ends, and the next copy stops the recording rather than
	 * filling the four snapshots and then skipping every capture. The file keeps the picture written before. */
	TEST_F(RecorderHardwareTest, AnEncodeFailureStopsTheRecordingAtTheNextCopy)
	{
		Tests::TraceCapture traces;
		const auto path = m_scratch / "failing.h265";
		m_script->failingEncode = 2;

		ASSERT_TRUE(this->recorder().startRecording(path));
		this->frameAtSlot(0, {10, 200, 30});
		this->frameAtSlot(1, {200, 10, 30});

		/* Frames go on until the recorder sees the failure; bounded in frames and time. */
		const auto deadline = std::chrono::steady_clock::now() + 10s;
		int64_t slot = 2;

		while ( this->recorder().isRecording() && slot < 2000 && std::chrono::steady_clock::now() < deadline )
		{
			this->frameAtSlot(slot++, {60, 60, 60});
		}

		ASSERT_FALSE(this->recorder().isRecording());
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Hardware frame encode failed !"), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Recording stopped: the hardware encoding session failed."), 1U);

		this->retireCopies();
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Recording stopped -> " + path.string()), 1U);
		/* Captures made while the thread was failing were skipped once the four snapshots waited: their count varies. */
		EXPECT_TRUE(traces.anyContains("Hardware encoding session finalized: 1 frames written to " + path.string() + " (0 CFR filler frames, "));

		const auto stream = parseStream(Tests::ScratchDirectory::read(path));
		ASSERT_TRUE(stream.wellFormed);
		ASSERT_EQ(stream.pictures.size(), 1U);
		EXPECT_TRUE(pictureOf(stream.pictures[0], m_width, m_height, {10, 200, 30}));
	}
	/* No stop: the renderer's shutdown hands the last snapshots to the thread, which encodes them before the stream closes. */
	TEST_F(RecorderHardwareTest, StoppingTheRendererWhileRecordingEncodesEveryCapturedFrame)
	{
		Tests::TraceCapture traces;
		const auto path = m_scratch / "shutdown.h265";
		ASSERT_TRUE(this->recorder().startRecording(path));

		std::array< RGB, 4 > colours{};

		for ( int64_t slot = 0; slot < 4; ++slot )
		{
			colours[static_cast< size_t >(slot)] = {static_cast< uint8_t >(60 * slot), 90, 160};
			this->frameAtSlot(slot, colours[static_cast< size_t >(slot)]);
		}

		m_harness.stop();

		EXPECT_FALSE(std::filesystem::exists(m_scratch / "shutdown.h265.part"));
		const auto stream = parseStream(Tests::ScratchDirectory::read(path));
		ASSERT_TRUE(stream.wellFormed);
		ASSERT_EQ(stream.pictures.size(), 4U);

		for ( size_t picture = 0; picture < stream.pictures.size(); ++picture )
		{
			EXPECT_TRUE(pictureOf(stream.pictures[picture], m_width, m_height, colours[picture])) << "picture " << picture;
		}

		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Hardware encoding session finalized: 4 frames written to " + path.string() + " (0 CFR filler frames, 0 captures skipped)."), 1U);
	}
}
