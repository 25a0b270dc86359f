/*
 * Checks the rules for movies made of flat frames or of cube frames: which frames stack together,
 * how durations add up, which frame a time falls on, and what a refused load leaves behind. Small
 * valid frames are built first, and the refusal tests then spoil one property at a time. Log
 * messages are read back through a capture that has to exist before the call it observes. A
 * refused first load ends in Failed, while a loaded movie turns down a second load and keeps its
 * frames.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graphics/CubemapMovieResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Graphics::CubemapMovieResource;
using Ovl::Graphics::ImageResource;
using Ovl::Graphics::MovieResource;
using Ovl::Resources::Status;
using Pixmap = Ovl::Base::PixelFactory::Pixmap< uint8_t >;

namespace
{
	/* Frames of their own pixels, 4 × 2 RGBA, with these durations. */
	std::vector< MovieResource::Frame >
	framesOf (const std::vector< uint32_t > & durations)
	{
		std::vector< MovieResource::Frame > frames(durations.size());

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			frames[index].pixmap = Pixmap{4, 2, ChannelMode::RGBA};
			frames[index].duration = durations[index];
		}

		return frames;
	}
}

TEST(MovieResourceTest, FramesShareOneSizeAndSumTheirDurations)
{
	Ovl::Tests::ResourceProviderDouble provider;
	auto shared = std::make_shared< ImageResource >(provider, "Shared");
	// The image has to be loaded before the movie takes it: an image resource that is not loaded
	// counts as an empty frame, and the movie is refused.
	ASSERT_TRUE(shared->load(Pixmap{4, 2, ChannelMode::RGBA}));

	auto frames = framesOf({100, 0, 40});
	frames[1].pixmap = Pixmap{};
	frames[1].image = shared;

	MovieResource movie{provider, "Loop"};
	ASSERT_TRUE(movie.load(std::move(frames)));
	EXPECT_EQ(movie.status(), Status::Loaded);
	EXPECT_EQ(movie.frameCount(), 3U);
	EXPECT_EQ(movie.frames()[1].duration, 0U) << "handed-in durations are kept as they are";
	EXPECT_EQ(movie.duration(), 140U);
	// Comparing addresses shows that the image's own pixmap is returned and not an equal copy.
	EXPECT_EQ(&MovieResource::picture(movie.frames()[1]), &shared->data()) << "a frame with an image resource shows its pixmap";
	EXPECT_EQ(&movie.data(1), &shared->data());

	/* One load per movie. */
	Ovl::Tests::TraceCapture capture;
	EXPECT_FALSE(movie.load(framesOf({10})));
	EXPECT_EQ(movie.frameCount(), 3U);

	/* An index past the end answers frame 0. */
	EXPECT_EQ(&movie.data(7), &MovieResource::picture(movie.frames()[0]));
	EXPECT_TRUE(capture.anyContains("Frame index overflow !"));
}

TEST(MovieResourceTest, FramesThatCannotBeStackedAreRefused)
{
	Ovl::Tests::ResourceProviderDouble provider;

	struct Case
	{
		const char * what;
		std::vector< MovieResource::Frame > frames;
		const char * message;
	};

	auto otherSize = framesOf({33, 33, 33});
	// 2 × 4 holds as many texels as 4 × 2, so a comparison of byte counts alone would let this
	// frame through.
	otherSize[2].pixmap = Pixmap{2, 4, ChannelMode::RGBA};

	auto otherLayout = framesOf({33, 33});
	otherLayout[1].pixmap = Pixmap{4, 2, ChannelMode::RGB};

	std::vector< MovieResource::Frame > unloaded(1);
	unloaded[0].image = std::make_shared< ImageResource >(provider, "Unloaded");

	std::vector< Case > cases;
	cases.push_back({"no frame", {}, "Unable to load the movie 'Broken': no frame provided !"});
	cases.push_back({"frames of two sizes", std::move(otherSize), "Unable to load the movie 'Broken': frame 2 is 2x4 with 4 channel(s) but frame 0 is 4x2 with 4 !"});
	cases.push_back({"frames of two channel counts", std::move(otherLayout), "Unable to load the movie 'Broken': frame 1 is 4x2 with 3 channel(s) but frame 0 is 4x2 with 4 !"});
	cases.push_back({"a frame whose image resource is not loaded", std::move(unloaded), "Unable to load the movie 'Broken': frame 0 is empty !"});

	for ( auto & testCase : cases )
	{
		MovieResource movie{provider, "Broken"};
		Ovl::Tests::TraceCapture capture;
		EXPECT_FALSE(movie.load(std::move(testCase.frames))) << testCase.what;
		EXPECT_EQ(movie.status(), Status::Failed) << testCase.what;
		EXPECT_TRUE(capture.anyContains(testCase.message)) << testCase.what;
		// A time can still be asked of a movie that failed to load, and the answer is frame 0.
		EXPECT_EQ(movie.frameIndexAt(50), 0U) << testCase.what;
	}
}

TEST(MovieResourceTest, ATimeOnABoundaryBelongsToTheEarlierFrame)
{
	Ovl::Tests::ResourceProviderDouble provider;

	struct Case
	{
		std::vector< uint32_t > durations;
		uint32_t time;
		uint32_t frame;
	};

	// With three frames of 33, frame 0 answers 0 to 33, frame 1 answers 34 to 66 and frame 2
	// answers 67 to 98. Time 99 is the total and starts the next loop at 0. 99 × 1000 + 40 is a
	// thousand whole loops and 40 more, which falls on frame 1.
	const std::vector< Case > cases{
		{{33, 33, 33}, 0, 0},
		{{33, 33, 33}, 33, 0},
		{{33, 33, 33}, 34, 1},
		{{33, 33, 33}, 66, 1},
		{{33, 33, 33}, 67, 2},
		{{33, 33, 33}, 98, 2},
		{{33, 33, 33}, 99, 0},
		{{33, 33, 33}, 99 * 1000 + 40, 1},
		/* A frame of no duration after the first is never shown. */
		{{10, 0, 10}, 10, 0},
		{{10, 0, 10}, 11, 2},
		{{10, 0, 10}, 19, 2},
		{{10, 0, 10}, 20, 0},
		/* One of no duration first is shown exactly at the start of each loop. */
		{{0, 10}, 0, 0},
		{{0, 10}, 1, 1},
	};

	for ( const auto & testCase : cases )
	{
		MovieResource movie{provider, "Timing"};
		ASSERT_TRUE(movie.load(framesOf(testCase.durations)));
		EXPECT_EQ(movie.frameIndexAt(testCase.time), testCase.frame) << "t = " << testCase.time << " over " << testCase.durations.size() << " frames of total " << movie.duration();
	}

	/* A movie without duration answers frame 0. */
	MovieResource still{provider, "Still"};
	// The total is 0, so there is no loop length to bring a time into.
	ASSERT_TRUE(still.load(framesOf({0, 0})));
	EXPECT_EQ(still.frameIndexAt(5), 0U);
}

TEST(MovieResourceTest, TheDefaultsAreSmallNoiseLoops)
{
	Ovl::Tests::ResourceProviderDouble provider;

	MovieResource movie{provider, "Default"};
	ASSERT_TRUE(movie.load());
	EXPECT_EQ(movie.frameCount(), 5U);
	EXPECT_EQ(movie.duration(), 5U * 33U);
	EXPECT_EQ(movie.data(4).width(), 32U);
	EXPECT_EQ(movie.data(4).channelCount(), 4U);
	EXPECT_FALSE(movie.isGrayScale()) << "grey noise kept in RGBA";
	// Five RGBA frames of 32 × 32 take 20480 bytes; the result has to be larger, so it counts more
	// than the pixels.
	EXPECT_GT(movie.memoryOccupied(), 5U * 32U * 32U * 4U);

	CubemapMovieResource cubemapMovie{provider, "Default"};
	ASSERT_TRUE(cubemapMovie.load());
	EXPECT_EQ(cubemapMovie.frameCount(), 5U);
	EXPECT_EQ(cubemapMovie.duration(), 500U);
	// The frames last 100 each, so 150 is past the end of frame 0 and before that of frame 1.
	EXPECT_EQ(cubemapMovie.frameIndexAt(150), 1U);

	/* Grey noise: red, green and blue are one draw. */
	const auto & face = cubemapMovie.data(2, 5);
	EXPECT_EQ(face.width(), 32U);
	EXPECT_EQ(face.data()[0], face.data()[1]);
	EXPECT_EQ(face.data()[3], 255);

	Ovl::Tests::TraceCapture capture;
	// Faces run from 0 to 5. Index 6 falls back to face 0 of the same frame and logs the overflow.
	EXPECT_EQ(&cubemapMovie.data(0, 6), &cubemapMovie.data(0, 0));
	EXPECT_TRUE(capture.anyContains("Face index overflow !"));
}

TEST(MovieResourceTest, ForeignFilesAndDescriptionsWithoutAStoreAreRefused)
{
	Ovl::Tests::ResourceProviderDouble provider;
	Ovl::Tests::TraceCapture capture;

	// The extension is matched with its case, so JSON in capitals is refused, and a file simply
	// named json has no extension at all.
	for ( const auto * file : {"data-stores/Movies/Clip.gif", "data-stores/Movies/Clip.JSON", "data-stores/Movies/json"} )
	{
		MovieResource movie{provider, "Clip"};
		EXPECT_FALSE(movie.load(std::filesystem::path{file})) << file;
		EXPECT_EQ(movie.status(), Status::Failed) << file;

		CubemapMovieResource cubemapMovie{provider, "Clip"};
		EXPECT_FALSE(cubemapMovie.load(std::filesystem::path{file})) << file;
		EXPECT_EQ(cubemapMovie.status(), Status::Failed) << file;
	}

	// This has to run before the descriptions below, which are expected to log under these same
	// tags into the same capture.
	for ( const auto & entry : capture.entries() )
	{
		EXPECT_TRUE(entry.tag != "MovieResource" && entry.tag != "CubemapMovieResource") << "refused without a message of their own: " << entry.message;
	}

	/* Without an image or cubemap store, no frame name is known. */
	MovieResource movie{provider, "Described"};
	EXPECT_FALSE(movie.load(Json::Value{Json::objectValue}));
	EXPECT_EQ(movie.status(), Status::Failed);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "MovieResource", "There is no 'BaseFrameName' or 'Frames' key in animated texture definition !"), 1U);

	Json::Value numbered{Json::objectValue};
	// The number in braces is the width of the frame number: {2} turns frame 1 into 'frame01', and
	// {1} further down gives 'sky1'. Numbering starts at 1.
	numbered["BaseFrameName"] = "frame{2}";
	numbered["FrameCount"] = 2;
	MovieResource storeless{provider, "Storeless"};
	EXPECT_FALSE(storeless.load(numbered));
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "MovieResource", "The frame #1 image 'frame01' of movie 'Storeless' does not exist !"), 1U);

	/* One load per movie: a described movie that is loaded stays as it is. */
	MovieResource loaded{provider, "Loaded"};
	ASSERT_TRUE(loaded.load());
	EXPECT_FALSE(loaded.load(numbered));
	EXPECT_EQ(loaded.status(), Status::Loaded);
	EXPECT_EQ(loaded.frameCount(), 5U);

	Json::Value cubemaps{Json::objectValue};
	cubemaps["BaseCubemapName"] = "sky{1}";
	cubemaps["FrameCount"] = 1;
	CubemapMovieResource cubemapMovie{provider, "Storeless"};
	EXPECT_FALSE(cubemapMovie.load(cubemaps));
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "CubemapMovieResource", "The frame #1 cubemap 'sky1' of cubemap movie 'Storeless' does not exist !"), 1U);
}

TEST(MovieResourceTest, CubemapFramesMustStackIntoOneCubeArray)
{
	Ovl::Tests::ResourceProviderDouble provider;

	const auto frame = [] (uint32_t side, ChannelMode mode) {
		CubemapMovieResource::Frame result;

		for ( auto & face : result.faces )
		{
			face = Pixmap{side, side, mode};
		}

		return result;
	};

	std::vector< CubemapMovieResource::Frame > good{frame(4, ChannelMode::RGBA), frame(4, ChannelMode::RGBA)};
	good[1].duration = 0;
	CubemapMovieResource movie{provider, "Good"};
	ASSERT_TRUE(movie.load(std::move(good)));
	// The first frame keeps the 33 a new Frame starts with. The second was set to 0, which a cube
	// movie replaces by its default, whereas the flat movie keeps a 0 handed to it.
	EXPECT_EQ(movie.duration(), 33U + CubemapMovieResource::DefaultFrameDuration);

	std::vector< CubemapMovieResource::Frame > mixed{frame(4, ChannelMode::RGBA), frame(8, ChannelMode::RGBA)};
	std::vector< CubemapMovieResource::Frame > notSquare{frame(4, ChannelMode::RGBA)};
	// One face out of six is changed, so the check has to look past the first face.
	notSquare[0].faces[3] = Pixmap{4, 2, ChannelMode::RGBA};

	// The list holds pointers, because a list of the vectors themselves would copy them and offer
	// only const elements to move from.
	for ( auto * frames : {&mixed, &notSquare} )
	{
		Ovl::Tests::TraceCapture capture;
		CubemapMovieResource refused{provider, "Refused"};
		EXPECT_FALSE(refused.load(std::move(*frames)));
		EXPECT_EQ(refused.status(), Status::Failed);
		EXPECT_TRUE(capture.anyContains("Unable to load the cubemap movie 'Refused': face "));
	}
}
