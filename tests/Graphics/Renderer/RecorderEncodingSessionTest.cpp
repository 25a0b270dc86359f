/*
 * Feeds made-up pictures to an encoding session and checks the VP9 file that comes out, its
 * messages and its queue. The fixture starts a session on a scratch path; the tests push frames
 * with a time slot each and destroy the session, which ends the encoding and closes the file. The
 * result is then read back by an IVF parser and by ffprobe and ffmpeg, and decoded frames are
 * compared with the pictures pushed, which can be computed again from their capture number. Other
 * tests make writing or opening fail, keep the queue full or empty to move the encoder's speed,
 * and fill a session that was never started.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/I420Conversion.hpp"
#include "Graphics/Recorder.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VideoFileTesting.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Session = Recorder::EncodingSession;

		constexpr uint32_t Width{96};
		constexpr uint32_t Height{64};
		constexpr uint32_t FrameRate{30};

		/* A smooth picture that differs per capture: blue across, green down, red by capture. */
		std::vector< uint8_t >
		patternBGRA (uint32_t width, uint32_t height, uint32_t capture)
		{
			std::vector< uint8_t > bytes(static_cast< size_t >(width) * height * 4);

			for ( uint32_t row = 0; row < height; ++row )
			{
				for ( uint32_t column = 0; column < width; ++column )
				{
					auto * pixel = bytes.data() + (static_cast< size_t >(row) * width + column) * 4;
					// At 96 x 64 blue reaches at most 190, green 187 and red 218, so no channel
					// wraps at 256 and the picture stays smooth. The red offset is 0, 47, 94 and
					// 141 for captures 0 to 3, but only 8 for capture 4, since 188 % 180 = 8.
					pixel[0] = static_cast< uint8_t >(32 + column * 160 / width);
					pixel[1] = static_cast< uint8_t >(40 + row * 150 / height);
					pixel[2] = static_cast< uint8_t >(20 + (capture * 47) % 180 + (column + row) / 8);
					pixel[3] = 255;
				}
			}

			return bytes;
		}

		/* The RGB bytes of a BGRA picture, as the decoder's RGB output lays them out. */
		std::vector< uint8_t >
		toRGB (const std::vector< uint8_t > & bgra)
		{
			std::vector< uint8_t > rgb;
			rgb.reserve(bgra.size() / 4 * 3);

			// Steps over whole pixels, so the size must be a multiple of 4. Alpha is dropped.
			for ( size_t offset = 0; offset < bgra.size(); offset += 4 )
			{
				rgb.push_back(bgra[offset + 2]);
				rgb.push_back(bgra[offset + 1]);
				rgb.push_back(bgra[offset]);
			}

			return rgb;
		}

		class RecorderEncodingSessionTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());
				}

				// Returns null when the session refuses to start. Settings not named here keep
				// their defaults, and the speed test relies on that when it expects a starting
				// speed of 3.
				[[nodiscard]]
				std::unique_ptr< Session >
				startSession (const std::filesystem::path & path, uint32_t width = Width, uint32_t height = Height, uint32_t maxQueuedFrames = 90) const
				{
					auto session = std::make_unique< Session >(width, height, FrameRate, maxQueuedFrames);
					Recorder::EncodingSettings settings;
					settings.path = path;
					settings.conversion = i420ConversionFunction(bestI420ConversionPath(), false);

					if ( !session->start(settings) )
					{
						return nullptr;
					}

					return session;
				}

				/* Pushes one capture per slot; the picture of the n-th capture is patternBGRA(n). */
				static
				void
				pushCaptures (Session & session, const std::vector< int64_t > & slots)
				{
					// The tests push 30 captures at most this way against a queue of 90, so these
					// pushes never meet a full queue.
					for ( size_t capture = 0; capture < slots.size(); ++capture )
					{
						session.countSubmittedCapture();
						session.pushFrame({patternBGRA(session.width(), session.height(), static_cast< uint32_t >(capture)), slots[capture]});
					}
				}

				Tests::ScratchDirectory m_scratch;
				Tests::TraceCapture m_trace;
		};
	}

	TEST_F(RecorderEncodingSessionTest, ThirtyQueuedFramesBecomeAVP9FileThatFFmpegReadsWithItsSizeRateColoursAndPictures)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

		const auto path = m_scratch / "rush.ivf";
		auto session = this->startSession(path);
		ASSERT_NE(session, nullptr);

		/* Everything is queued before the stop: the session encodes all of it before it finalises the file. */
		std::vector< int64_t > slots;

		for ( int64_t slot = 0; slot < 30; ++slot )
		{
			slots.push_back(slot);
		}

		pushCaptures(*session, slots);
		// The frames go to a .part file that takes the final name only at the end, so the final
		// name does not show up while frames are still being written.
		EXPECT_TRUE(std::filesystem::exists(m_scratch / "rush.ivf.part"));
		EXPECT_FALSE(std::filesystem::exists(path));

		session->requestStop();
		// Destroying the session waits until the queue is encoded and the file is closed. The
		// checks below open the file at once and depend on that.
		session.reset();

		ASSERT_TRUE(std::filesystem::exists(path));
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "rush.ivf.part"));

		const auto file = Tests::readIVFFile(path);
		ASSERT_TRUE(file.has_value()) << "The records do not fill the file.";
		EXPECT_EQ(file->signature, "DKIF");
		EXPECT_EQ(file->headerSize, 32);
		EXPECT_EQ(file->fourCC, "VP90");
		EXPECT_EQ(file->width, Width);
		EXPECT_EQ(file->height, Height);
		// The two rate fields read together as 1/30: one step of a record's index lasts one frame
		// period of 1/30 second.
		EXPECT_EQ(file->rateDenominator, FrameRate);
		EXPECT_EQ(file->rateNumerator, 1U);
		EXPECT_EQ(file->frameCount, 30U);
		ASSERT_EQ(file->records.size(), 30U);

		/* Each packet carries its own picture's index, although the look-ahead returns it up to 16 calls late. */
		for ( size_t record = 0; record < file->records.size(); ++record )
		{
			EXPECT_EQ(file->records[record].index, static_cast< int64_t >(record));
		}

		const auto stream = Tests::probeVideoStream(path, m_scratch.path());
		// count() goes before at(), which throws on a missing key. An absent field then fails the
		// comparison as an empty string, and the checks after it still run.
		EXPECT_EQ(stream.count("codec_name") ? stream.at("codec_name") : "", "vp9");
		EXPECT_EQ(stream.count("width") ? stream.at("width") : "", std::to_string(Width));
		EXPECT_EQ(stream.count("height") ? stream.at("height") : "", std::to_string(Height));
		EXPECT_EQ(stream.count("r_frame_rate") ? stream.at("r_frame_rate") : "", "30/1");
		EXPECT_EQ(stream.count("pix_fmt") ? stream.at("pix_fmt") : "", "yuv420p");
		EXPECT_EQ(stream.count("color_range") ? stream.at("color_range") : "", "tv");
		EXPECT_EQ(stream.count("color_space") ? stream.at("color_space") : "", "bt709");
		EXPECT_EQ(stream.count("nb_read_frames") ? stream.at("nb_read_frames") : "", "30");

		EXPECT_EQ(Tests::decodingComplaints(path, m_scratch.path()), "");

		const auto decoded = Tests::decodeToRGB(path, Width, Height, m_scratch.path());
		ASSERT_EQ(decoded.size(), 30U);

		for ( uint32_t frame = 0; frame < 30; ++frame )
		{
			// The limit of 35 dB leaves room for lossy coding and for yuv420p's halved colour
			// resolution. Smooth pictures lose little to either.
			EXPECT_GE(Tests::peakSignalToNoise(decoded[frame], toRGB(patternBGRA(Width, Height, frame))), 35.0) << "frame " << frame;
		}

		EXPECT_TRUE(m_trace.anyContains("Encoding session finalized: 30 frames written to " + path.string() + " (0 CFR filler frames, 0 captures skipped by backpressure)."));
	}

	TEST_F(RecorderEncodingSessionTest, CapturesArePlacedOnTheConstantFrameRateLineWithTheGapsFilledByThePreviousPicture)
	{
		OVALIS_REQUIRE_TOOL("ffmpeg");

		struct Case
		{
			const char * name;
			std::vector< int64_t > slots;
			std::vector< int64_t > indices;
			/* For each IVF frame, the capture whose picture it shows. */
			std::vector< uint32_t > pictures;
			// Frames that repeat a picture to fill a gap: the number of indices less the number of
			// slots, so 5 - 3 = 2 in the first case.
			uint64_t fillers;
		};

		// A capture lands on its own slot or on the one after the last written, whichever is
		// later, and the periods skipped on the way repeat the previous picture. For slots 0, 3,
		// 2: capture 0 takes 0, capture 1 takes 3 after fillers at 1 and 2, and capture 2 comes
		// too late for 2 and takes 4. Nothing is filled before the first capture, so 7, 8 stays 7,
		// 8.
		const std::vector< Case > cases{
			{"a gap of two periods", {0, 1, 4}, {0, 1, 2, 3, 4}, {0, 1, 1, 1, 2}, 2},
			{"a first capture at slot 7", {7, 8}, {7, 8}, {0, 1}, 0},
			{"a late capture takes the next period", {0, 3, 2}, {0, 1, 2, 3, 4}, {0, 0, 0, 1, 2}, 2},
			{"a capture in a period already written", {0, 1, 1}, {0, 1, 2}, {0, 1, 2}, 0}
		};

		for ( size_t caseIndex = 0; caseIndex < cases.size(); ++caseIndex )
		{
			const auto & testCase = cases[caseIndex];
			SCOPED_TRACE(testCase.name);

			// The trace capture is shared by all the cases. A path of its own keeps a case from
			// matching the final message of an earlier one.
			const auto path = m_scratch / ("placement-" + std::to_string(caseIndex) + ".ivf");
			auto session = this->startSession(path);
			ASSERT_NE(session, nullptr);

			pushCaptures(*session, testCase.slots);
			// No stop is requested here: destroying the session is enough to have the queued
			// captures encoded and the file finalised.
			session.reset();

			const auto file = Tests::readIVFFile(path);
			ASSERT_TRUE(file.has_value());
			ASSERT_EQ(file->records.size(), testCase.indices.size());
			EXPECT_EQ(file->frameCount, testCase.indices.size());

			for ( size_t record = 0; record < testCase.indices.size(); ++record )
			{
				EXPECT_EQ(file->records[record].index, testCase.indices[record]) << "record " << record;
			}

			EXPECT_TRUE(m_trace.anyContains("Encoding session finalized: " + std::to_string(testCase.indices.size()) + " frames written to " + path.string() + " ("
				+ std::to_string(testCase.fillers) + " CFR filler frames"));

			/* Each decoded frame is nearest to the capture it stands for. */
			const auto decoded = Tests::decodeToRGB(path, Width, Height, m_scratch.path());
			ASSERT_EQ(decoded.size(), testCase.pictures.size());

			for ( size_t frame = 0; frame < decoded.size(); ++frame )
			{
				const auto expected = toRGB(patternBGRA(Width, Height, testCase.pictures[frame]));

				EXPECT_GE(Tests::peakSignalToNoise(decoded[frame], expected), 35.0) << "frame " << frame;

				// The picture must also be unlike the other captures, or a wrong filler could
				// pass. Captures 0 to 2 lie at least 47 apart in red, which keeps them under 30
				// dB; captures 0 and 4 would differ by 8 only, so a longer case may not meet this
				// limit.
				for ( uint32_t other = 0; other < testCase.slots.size(); ++other )
				{
					if ( other != testCase.pictures[frame] )
					{
						EXPECT_LT(Tests::peakSignalToNoise(decoded[frame], toRGB(patternBGRA(Width, Height, other))), 30.0) << "frame " << frame << " looks like capture " << other;
					}
				}
			}
		}
	}

	TEST_F(RecorderEncodingSessionTest, AFileThatCanNoLongerBeWrittenIsTruncatedWithItsMessagesAndAZeroFrameCount)
	{
		const auto path = m_scratch / "full.ivf";
		auto session = this->startSession(path, 128, 96);
		ASSERT_NE(session, nullptr);

		{
			/* Noise makes packets far larger than the room left. */
			const Tests::FileSizeLimit limit{2048};
			// The limit is set after the session has opened its file, so the writes fail and not
			// the start. The fixed seed repeats the same noise in each run of the test.
			std::mt19937 generator{57};
			// The standard does not allow uint8_t as a distribution's type, hence int and the cast
			// below.
			std::uniform_int_distribution< int > byte{0, 255};

			for ( int64_t slot = 0; slot < 24; ++slot )
			{
				// The size must match the session's 128 x 96: 49152 bytes per picture, against
				// 2048 for the whole file.
				std::vector< uint8_t > noise(static_cast< size_t >(128) * 96 * 4);

				for ( auto & value : noise )
				{
					value = static_cast< uint8_t >(byte(generator));
				}

				session->pushFrame({std::move(noise), slot});
			}

			// Destroyed inside the braces, so that the remaining writes and the closing still meet
			// the limit. The checks that follow run without it.
			session.reset();
		}

		EXPECT_TRUE(m_trace.anyContains("Unable to write to " + (m_scratch / "full.ivf.part").string() + " (File too large) ! The recording stops, the video is truncated."));
		EXPECT_TRUE(m_trace.anyContains("Encoding session TRUNCATED: "));
		EXPECT_TRUE(m_trace.anyContains(" frames written to " + path.string() + " before a write failed, the frames after it are lost."));
		EXPECT_FALSE(m_trace.anyContains("Encoding session finalized: "));

		/* What was written before the failure stays; the header's count was never patched. */
		ASSERT_TRUE(std::filesystem::exists(path));
		EXPECT_LE(std::filesystem::file_size(path), 2048U);
		std::ifstream stream{path, std::ios::binary};
		std::array< char, 32 > header{};
		stream.read(header.data(), header.size());
		ASSERT_EQ(stream.gcount(), 32);
		EXPECT_EQ(std::string(header.data(), 4), "DKIF");
		// Bytes 24 to 27 hold the frame count. Their OR is zero only if all four are zero.
		EXPECT_EQ(header[24] | header[25] | header[26] | header[27], 0);
	}

	TEST_F(RecorderEncodingSessionTest, AnOutputPathThatIsADirectoryIsRefusedAndNothingIsCreated)
	{
		const auto directory = m_scratch / "taken";
		std::filesystem::create_directory(directory);

		// The refusal has to come at the start. A taken.part beside the directory could be opened,
		// and the trouble would then show only at the final renaming; such a file would also
		// appear in the listing below.
		EXPECT_EQ(this->startSession(directory), nullptr);
		EXPECT_TRUE(m_trace.anyContains("Unable to open output file " + directory.string() + " !"));

		/* Only the directory itself. */
		size_t entries = 0;

		for ( const auto & entry : std::filesystem::directory_iterator{m_scratch.path()} )
		{
			EXPECT_EQ(entry.path(), directory);
			++entries;
		}

		EXPECT_EQ(entries, 1U);
		EXPECT_TRUE(std::filesystem::is_empty(directory));
	}

	TEST_F(RecorderEncodingSessionTest, AQueueKeptNearItsLimitRaisesTheSpeedOnceASecondAndAnEmptyOneLowersItBack)
	{
		/* A limit of 3: a queue holding 1 frame after a pop is near it (1 + 2 >= 3); 0 is at most a quarter. */
		auto session = this->startSession(m_scratch / "speed.ivf", Width, Height, 3);
		ASSERT_NE(session, nullptr);
		ASSERT_EQ(session->cpuUsed(), 3);

		const auto picture = patternBGRA(Width, Height, 0);
		int64_t slot = 0;

		/* Keeps the queue at that many frames until the message is traced. */
		const auto keepUntil = [&] (size_t queued, const std::string & message) {
			// Keeps a session that never changes its speed from blocking the test. A change is due
			// after about a second, so 4 seconds leave room for a slow machine.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{4};

			while ( !m_trace.anyContains(message) && std::chrono::steady_clock::now() < deadline )
			{
				// The slots run on without a gap across both calls, so no filler frames add to the
				// encoder's work. With 3 kept queued, a pop leaves about 2, near the limit; with
				// 1, a pop leaves none, which lets the speed come down.
				if ( session->queuedFrames() < queued )
				{
					session->pushFrame({picture, slot++});
				}
				else
				{
					std::this_thread::sleep_for(std::chrono::microseconds{200});
				}
			}

			// Asked again because the loop also ends at the deadline, and the message may have
			// arrived just then.
			return m_trace.anyContains(message);
		};

		/* Always 3 queued: raised one step after the first second. */
		const auto started = std::chrono::steady_clock::now();
		ASSERT_TRUE(keepUntil(3, "Grab buffer full: encoder speed raised to cpuUsed=4 to keep real frames flowing."));
		// The bound is a little under a second because this clock is read after the session has
		// started.
		EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds{900});
		EXPECT_EQ(session->cpuUsed(), 4);

		/* One frame at a time, each taken at once: lowered back to the preset's speed, never below. */
		ASSERT_TRUE(keepUntil(1, "Encoder ahead: speed lowered back to cpuUsed=3 (quality recovering)."));
		EXPECT_EQ(session->cpuUsed(), 3);
		EXPECT_FALSE(m_trace.anyContains("cpuUsed=2"));
	}

	TEST(RecorderEncodingSessionQueue, TheQueueIsBoundedByItsFrameCountAndByAGibibyteOfPixels)
	{
		struct Case
		{
			uint32_t width;
			uint32_t height;
			uint32_t maxQueuedFrames;
			size_t capacity;
		};

		/* 3840 × 2160 × 4 bytes: 32 frames fit a gibibyte; a single frame larger than one still queues alone. */
		constexpr std::array< Case, 4 > Cases{{
			{320, 240, 90, 90},
			{1920, 1080, 240, 129},
			{3840, 2160, 240, 32},
			{16384, 16400, 90, 1}
		}};

		// The capacity is the smaller of the frame limit and 2^30 / (width x height x 4), but at
		// least 1. A 1920 x 1080 frame takes 8294400 bytes, so 129 fit; 3495 frames of 320 x 240
		// would fit, so the limit of 90 decides; 16384 x 16400 gives 0 and is raised to 1.
		for ( const auto & testCase : Cases )
		{
			SCOPED_TRACE(std::to_string(testCase.width) + "x" + std::to_string(testCase.height));

			/* A session that is not started is only its queue: frames may be pushed without pixels. */
			Session session{testCase.width, testCase.height, FrameRate, testCase.maxQueuedFrames};
			EXPECT_EQ(session.queueCapacity(), testCase.capacity);

			// Stops one frame short of the capacity: 128 pushes for 129 and none for 1. Nothing
			// takes frames out of a session that is not started, so one more push fills the queue
			// exactly.
			for ( size_t frame = 0; frame + 1 < testCase.capacity; ++frame )
			{
				session.pushFrame({{}, static_cast< int64_t >(frame)});
			}

			EXPECT_FALSE(session.isQueueFull());
			session.pushFrame({{}, 0});
			EXPECT_TRUE(session.isQueueFull());
		}
	}
}
