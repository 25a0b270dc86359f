/*
 * Checks how movies and cubemap movies are built from JSON descriptions, over a scratch store
 * filled with pictures made by ffmpeg and ImageMagick. A fixture writes the store's files first
 * and starts the resource manager after them; its load() then parses a JSON text, feeds it to a
 * fresh movie, and checks the returned boolean and the status together. Errors traced on the way
 * are held in m_traces and counted by tag and message, so a test has to clear the capture before
 * it counts the same message again. Two closing tests feed randomly edited descriptions to the
 * loaders and check what must hold after a success or a failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/CubemapMovieResource.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/AddressSpaceLimit.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::Severity;
using Ovl::Graphics::CubemapMovieResource;
using Ovl::Graphics::CubemapResource;
using Ovl::Graphics::ImageResource;
using Ovl::Graphics::MovieResource;
using Ovl::Resources::Status;

namespace
{
	// Two digits are needed to tell a padded name from a plain one: frame 10 is "ripple010" but
	// "img10". The descriptions below write this 12 out as text, so a change here has to be made
	// there too.
	constexpr uint32_t RippleCount = 12;
	// The size mismatch test expects a message that spells this size as 64x64, next to frames of
	// 32x32.
	constexpr uint32_t RippleSize = 64;

	/* Any JSON value, scalars included. */
	Json::Value
	parse (const std::string & text)
	{
		// The text becomes the only element of an array root: 5 is parsed as [5] and taken back
		// out as 5.
		auto root = Ovl::Base::FastJSON::getRootFromString("[" + text + "]", 64, false);
		EXPECT_TRUE(root.has_value()) << text;

		// On a parse failure the test is already marked as failed; a null value is returned so
		// that the empty optional is not dereferenced.
		return root.has_value() ? (*root)[0] : Json::Value{};
	}

	/* Each message traced once as an Error under the tag, and no other Error under it. */
	void
	expectOnlyErrors (const Ovl::Tests::TraceCapture & traces, const char * tag, const std::vector< std::string > & messages, const std::string & what)
	{
		// The messages must differ from one another: one listed twice would be traced twice and
		// fail its count of 1.
		for ( const auto & message : messages )
		{
			EXPECT_EQ(traces.count(Severity::Error, tag, message), 1U) << what << " -> " << message;
		}

		// Once the listed messages are known to appear once each, an equal total rules out an
		// unlisted error. The total covers the whole capture, so the caller clears it before the
		// load under test.
		size_t errors = 0;

		for ( const auto & entry : traces.entries() )
		{
			// Entries of another tag, or of this tag with another severity, add 0.
			errors += entry.tag == tag && entry.severity == Severity::Error ? 1 : 0;
		}

		EXPECT_EQ(errors, messages.size()) << what << ": no other " << tag << " error";
	}

	/* A few random edits of a description: a member of it or of one of its frames set to one of the values or removed,
	 * or a frame replaced by a value. */
	void
	mutate (Json::Value & description, std::mt19937 & random, const std::vector< std::string > & keys, const std::vector< std::string > & values)
	{
		// One to four edits, applied one after the other to the same value: a later edit meets the
		// results of the earlier ones, so the shape of "Frames" is looked at again in each round.
		for ( auto mutations = 1 + random() % 4; mutations > 0; --mutations )
		{
			const auto & key = keys[random() % keys.size()];
			// isMember() has to come before the non-const operator[], which in JsonCpp would add a
			// missing "Frames" as null and so change the description just by looking at it.
			auto * target = &description;

			/* The description itself stays an object: only frames are replaced whole. */
			if ( description.isMember("Frames") && description["Frames"].isArray() && !description["Frames"].empty() && random() % 2 == 0 )
			{
				auto & frames = description["Frames"];
				// The pointer refers to the element inside the description, not to a copy, so the
				// edit below lands in the description itself.
				target = &frames[static_cast< Json::ArrayIndex >(random() % frames.size())];
			}

			// An object is edited by key, so with the seeds used here a non-object target is a
			// frame of a list put in by an earlier edit, such as [[[[]]]]. It has no members to
			// edit and is replaced whole; the key drawn above is then unused.
			if ( !target->isObject() )
			{
				*target = parse(values[random() % values.size()]);
			}
			else if ( random() % 5 == 0 )
			{
				// One edit in five removes instead of setting. The key may be absent at this
				// level, as "Image" is on the root, and the removal then changes nothing.
				target->removeMember(key);
			}
			else
			{
				(*target)[key] = parse(values[random() % values.size()]);
			}
		}
	}

	std::string
	readBytes (const std::filesystem::path & path)
	{
		// Binary mode keeps the bytes as they are on platforms that translate line ends. A file
		// that does not open gives an empty string, which then fails the caller's comparison.
		std::ifstream stream{path, std::ios::binary};

		return {std::istreambuf_iterator< char >{stream}, std::istreambuf_iterator< char >{}};
	}

	/* The image and movie containers over a scratch store: twelve 64 × 64 frames of ffmpeg's test pattern as
	 * "Images/ripple001.png" to "ripple012.png", with ffmpeg's own RGBA decoding of them as the reference. */
	class MovieDescriptionTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("ffmpeg");
				// A fatal failure in SetUp() makes GoogleTest leave out the test body, so no test
				// runs without the services.
				ASSERT_TRUE(m_environment.servicesUp());
				// ffmpeg writes into this directory but does not create it.
				std::filesystem::create_directories(this->images());
			}

			[[nodiscard]]
			std::filesystem::path images () const { return m_environment.dataStores() / "Images"; }

			/* Frames of ffmpeg's moving test pattern, named prefix001.png and up. */
			void
			makeFrames (const std::string & prefix, uint32_t size, uint32_t count) const
			{
				const auto dimensions = std::to_string(size) + "x" + std::to_string(size);
				// ffmpeg numbers image sequences from 1, so "%03d" starts at 001. The assertion
				// returns from this helper only: the calling test goes on with the failure
				// recorded. "-nostdin" keeps ffmpeg from reading the terminal of the test run.
				ASSERT_EQ(Ovl::Tests::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + dimensions + ":rate=12",
					"-frames:v", std::to_string(count), (this->images() / (prefix + "%03d.png")).string()}), 0) << prefix;
			}

			/* ffmpeg's RGBA decoding of one PNG. */
			[[nodiscard]]
			std::string
			referenceBytes (const std::string & file) const
			{
				// Written to the scratch directory, outside "Images", so the reference files do
				// not mix with the store's pictures.
				const auto output = m_environment.scratch() / (file + ".rgba");
				// Raw output has no header: four bytes per pixel, 64 × 64 × 4 = 16384 bytes for a
				// ripple frame. EXPECT is used because a fatal assertion is not allowed in a
				// function that returns a value.
				EXPECT_EQ(Ovl::Tests::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", (this->images() / file).string(), "-f", "rawvideo", "-pix_fmt", "rgba", output.string()}), 0) << file;

				return readBytes(output);
			}

			void
			copyFrame (const std::string & from, const std::string & to) const
			{
				// Without this option copy_file() reports an error when the target exists.
				std::filesystem::copy_file(this->images() / from, this->images() / to, std::filesystem::copy_options::overwrite_existing);
			}

			/* The PNG cut after its first bytes: its image fails to decode. */
			void
			truncateFrame (const std::string & file) const
			{
				// The PNG signature and header chunk take the first 33 bytes, so the file still
				// begins like a PNG and keeps its name in the store, but its pixel data is cut
				// off.
				std::filesystem::resize_file(this->images() / file, 100);
			}

			Ovl::Resources::Manager &
			start ()
			{
				// Movies look their frames up by name among the images, so the image container is
				// declared along with the movie one. Tests call this after their files are
				// written.
				return m_environment.start([] (Ovl::Resources::Manager & resources) {
					resources.declareContainer< ImageResource >("Image manager", "Images");
					resources.declareContainer< MovieResource >("Movie manager", "Movies");
				});
			}

			/* A movie named "Clip" loaded from a description given as text. */
			std::shared_ptr< MovieResource >
			load (const std::string & description, bool expected)
			{
				// Built directly rather than asked from the movie container, so no file is needed
				// for it. The manager gives it access to the images, and the name "Clip" comes
				// back in the expected messages.
				auto movie = std::make_shared< MovieResource >(m_environment.manager(), "Clip");
				EXPECT_EQ(movie->load(parse(description)), expected) << description;
				// The boolean and the status are two separate results of a load and must agree:
				// true with Loaded, false with Failed.
				EXPECT_EQ(movie->status(), expected ? Status::Loaded : Status::Failed) << description;

				return movie;
			}

			// Errors only, and only under the movie tag: a decoding error traced by an image under
			// another tag is not counted here.
			[[nodiscard]]
			size_t errors (const std::string & message) const { return m_traces.count(Severity::Error, "MovieResource", message); }

			// Declared before the environment, hence built before it and destroyed after it: the
			// capture exists for the environment's whole lifetime.
			Ovl::Tests::TraceCapture m_traces;
			Ovl::Tests::ResourcesEnvironment m_environment;
	};
}

TEST_F(MovieDescriptionTest, NumberedFramesAreTheStoreImagesInOrder)
{
	this->makeFrames("ripple", RippleSize, RippleCount);
	this->start();

	// The number in braces is a digit count, read with or without a leading zero: both patterns
	// name "ripple001" to "ripple012".
	for ( const auto * pattern : {"ripple{3}", "ripple{03}"} )
	{
		const auto movie = this->load(std::string{R"({"BaseFrameName": ")"} + pattern + R"(", "FrameCount": 12})", true);
		// Fatal, because the loop below indexes the frames up to this count.
		ASSERT_EQ(movie->frameCount(), RippleCount) << pattern;
		EXPECT_EQ(movie->duration(), RippleCount * 33U) << pattern << ": 33 ms by default";
		EXPECT_TRUE(movie->isLooping()) << pattern;

		for ( uint32_t index = 0; index < RippleCount; ++index )
		{
			const auto & frame = movie->frames()[index];
			char name[16];
			// Frame index 0 is picture number 1.
			std::snprintf(name, sizeof(name), "ripple%03u", index + 1);
			ASSERT_NE(frame.image, nullptr) << pattern;
			EXPECT_EQ(frame.image->name(), name) << pattern;
			EXPECT_EQ(frame.duration, 33U) << pattern;
		}
	}

	/* The pictures are the PNGs, texel for texel. */
	const auto movie = this->load(R"({"BaseFrameName": "ripple{3}", "FrameCount": 12, "IsLooping": false})", true);
	EXPECT_FALSE(movie->isLooping());
	// The time is 12 × 33 × 5 = 1980 ms, exactly five turns of the 396 ms movie. A looping movie
	// would be back at frame 0 there, so index 11 can only come from holding the last frame.
	EXPECT_EQ(movie->frameIndexAt(RippleCount * 33U * 5U), RippleCount - 1) << "without looping the last frame stays";

	// A sample is enough: indices 0, 5 and 10, which are pictures 001, 006 and 011.
	for ( uint32_t index = 0; index < RippleCount; index += 5 )
	{
		char file[24];
		std::snprintf(file, sizeof(file), "ripple%03u.png", index + 1);
		const auto & picture = movie->data(index);
		ASSERT_EQ(picture.width(), RippleSize);
		// The reference is RGBA, so the byte comparison has a meaning only with four channels.
		ASSERT_EQ(picture.channelCount(), 4U);
		EXPECT_EQ(std::string(picture.data().begin(), picture.data().end()), this->referenceBytes(file)) << file;
	}
}

TEST_F(MovieDescriptionTest, TagsArePaddedOrWrittenInFullAndReplacedEverywhere)
{
	this->makeFrames("ripple", 16, RippleCount);

	// Copies the padded pictures under other names: "img1" to "img12" without padding, and
	// "twin01-01" to "twin03-03" with the number written twice.
	for ( uint32_t number = 1; number <= RippleCount; ++number )
	{
		char source[24];
		std::snprintf(source, sizeof(source), "ripple%03u.png", number);
		this->copyFrame(source, "img" + std::to_string(number) + ".png");

		if ( number <= 3 )
		{
			char twin[24];
			std::snprintf(twin, sizeof(twin), "twin%02u-%02u.png", number, number);
			this->copyFrame(source, twin);
		}
	}

	this->start();

	struct Case
	{
		const char * description;
		std::vector< std::string > names;
	};

	// The digit count is a minimum width, not a limit: "img{1}" gives "img9" and then "img10".
	// "{0000000003}" reads as 3, however many zeros lead it, and both tags of "twin{2}-{2}" take
	// the same frame number.
	const std::vector< Case > cases{
		{R"({"BaseFrameName": "img{1}", "FrameCount": 12})", {"img1", "img2", "img3", "img4", "img5", "img6", "img7", "img8", "img9", "img10", "img11", "img12"}},
		{R"({"BaseFrameName": "twin{2}-{2}", "FrameCount": 3})", {"twin01-01", "twin02-02", "twin03-03"}},
		{R"({"BaseFrameName": "ripple{0000000003}", "FrameCount": 2})", {"ripple001", "ripple002"}},
		/* A fractional count is cut toward zero. */
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": 1.9})", {"ripple001"}},
		/* The pattern wins over a list. */
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": 2, "Frames": [{"Image": "img5"}]})", {"ripple001", "ripple002"}},
	};

	for ( const auto & testCase : cases )
	{
		const auto movie = this->load(testCase.description, true);
		std::vector< std::string > names;

		for ( const auto & frame : movie->frames() )
		{
			// A missing image becomes a text, so that the comparison reports it instead of the
			// test crashing on a null pointer.
			names.push_back(frame.image != nullptr ? frame.image->name() : "(no image)");
		}

		EXPECT_EQ(names, testCase.names) << testCase.description;
	}
}

TEST_F(MovieDescriptionTest, DurationKeysFollowTheirPrecedence)
{
	this->makeFrames("ripple", 16, 3);
	this->start();

	struct Case
	{
		// JSON members pasted as they are into the description; a duration of 0 stands for a
		// description that must be refused.
		const char * keys;
		uint32_t duration;
	};

	// "FrameRate" comes first, then "AnimationDuration", then "FrameDuration", then 33 ms. A rate
	// or animation length that is 0, negative or a string passes to the next key. Divisions drop
	// the fraction: 1000 / 30 = 33, and 1000 ms over 3 frames is 333. A key that is accepted but
	// gives 0 ends the search: a rate of 1001 gives 1000 / 1001 = 0 and the "FrameDuration" of 50
	// beside it is not tried.
	const std::vector< Case > cases{
		{R"("FrameRate": 30)", 33},
		{R"("FrameRate": 0, "AnimationDuration": 1000)", 333},
		{R"("FrameRate": 30, "AnimationDuration": 1000, "FrameDuration": 7)", 33},
		{R"("AnimationDuration": 1000, "FrameDuration": 7)", 333},
		{R"("FrameRate": 0, "AnimationDuration": 0, "FrameDuration": 7)", 7},
		{R"("FrameRate": "30", "FrameDuration": 7)", 7},
		{R"("FrameRate": -30, "AnimationDuration": 90)", 30},
		{R"("IsLooping": "no")", 33},
		/* Each of these comes to 0, which refuses the description. */
		{R"("FrameRate": 2000)", 0},
		{R"("AnimationDuration": 2)", 0},
		{R"("FrameDuration": 0)", 0},
		{R"("FrameRate": 1001, "FrameDuration": 50)", 0},
	};

	for ( const auto & testCase : cases )
	{
		// The refused cases expect the same two messages, so without this the second one would
		// count 2.
		m_traces.clear();
		const auto description = std::string{R"({"BaseFrameName": "ripple{3}", "FrameCount": 3, )"} + testCase.keys + "}";
		const auto movie = this->load(description, testCase.duration != 0);

		if ( testCase.duration == 0 )
		{
			// A refusal traces two errors: the cause, then the form of description that failed.
			EXPECT_EQ(this->errors("Invalid frame duration !"), 1U) << description;
			EXPECT_EQ(this->errors("Unable to load the animated texture with parametric key 'BaseFrameName' !"), 1U) << description;
			EXPECT_EQ(movie->frameCount(), 0U) << description;

			continue;
		}

		ASSERT_EQ(movie->frameCount(), 3U) << description;

		for ( const auto & frame : movie->frames() )
		{
			EXPECT_EQ(frame.duration, testCase.duration) << description;
		}

		// The total is the sum of the cut durations: 1000 ms over 3 frames comes to 999, not 1000.
		EXPECT_EQ(movie->duration(), 3 * testCase.duration) << description;
		// No case here gives a boolean "IsLooping": absent, or the string "no", it leaves the
		// movie looping.
		EXPECT_TRUE(movie->isLooping()) << description;
	}
}

TEST_F(MovieDescriptionTest, BadDescriptionsAreRefusedWithTheirMessage)
{
	// Only "ripple001" to "ripple003" exist, so a count of 4 fails on its last frame.
	this->makeFrames("ripple", 16, 3);
	this->start();

	constexpr auto Parametric = "Unable to load the animated texture with parametric key 'BaseFrameName' !";
	constexpr auto Manual = "Unable to load the animated texture with manual key 'Frames' !";

	struct Case
	{
		const char * description;
		std::vector< std::string > messages;
	};

	// Digit counts of 0 and 11 are refused, as is anything but digits between the braces. A
	// "FrameCount" of 0.5 is cut to 0 and refused like 0, and 4294967296 is one more than 32
	// unsigned bits can hold. An empty list, or a description with neither key, traces its own
	// message without the Parametric or Manual one.
	const std::vector< Case > cases{
		{R"({"BaseFrameName": "img{00}", "FrameCount": 3})", {"Invalid basename 'img{00}' !", Parametric}},
		{R"({"BaseFrameName": "img{11}", "FrameCount": 3})", {"Invalid basename 'img{11}' !", Parametric}},
		{R"({"BaseFrameName": "img{a}", "FrameCount": 3})", {"Invalid basename 'img{a}' !", Parametric}},
		{R"({"BaseFrameName": "img{}", "FrameCount": 3})", {"Invalid basename 'img{}' !", Parametric}},
		{R"({"BaseFrameName": "img{3", "FrameCount": 3})", {"Invalid basename 'img{3' !", Parametric}},
		{R"({"BaseFrameName": "img{ 3}", "FrameCount": 3})", {"Invalid basename 'img{ 3}' !", Parametric}},
		{R"({"BaseFrameName": "img", "FrameCount": 3})", {"Invalid basename 'img' !", Parametric}},
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": -3})", {"Invalid number of frame !", Parametric}},
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": "3"})", {"Invalid number of frame !", Parametric}},
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": 0})", {"Invalid number of frame !", Parametric}},
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": 0.5})", {"Invalid number of frame !", Parametric}},
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": 4294967296})", {"Invalid number of frame !", Parametric}},
		{R"({"BaseFrameName": "ripple{3}"})", {"Invalid number of frame !", Parametric}},
		/* A pattern that is not a string fails the form without a message of its own. */
		{R"({"BaseFrameName": 3, "FrameCount": 3})", {Parametric}},
		{R"({"BaseFrameName": "ripple{3}", "FrameCount": 4})", {"The frame #4 image 'ripple004' of movie 'Clip' does not exist !", Parametric}},
		{R"({"Name": "ripple"})", {"There is no 'BaseFrameName' or 'Frames' key in animated texture definition !"}},
		{R"([1, 2])", {"There is no 'BaseFrameName' or 'Frames' key in animated texture definition !"}},
		{R"({"Frames": {"Image": "ripple001"}})", {"The 'Frames' key  is not present or not an array in movie definition !", Manual}},
		{R"({"Frames": [{"Image": "ripple001"}, {"Image": "nowhere"}]})", {"The frame image 'nowhere' of movie 'Clip' does not exist !", Manual}},
		{R"({"Frames": []})", {"There is no valid frame for this movie !"}},
	};

	for ( const auto & testCase : cases )
	{
		// expectOnlyErrors() counts all the errors captured, so those of the previous case must go
		// first.
		m_traces.clear();
		static_cast< void >(this->load(testCase.description, false));
		expectOnlyErrors(m_traces, "MovieResource", testCase.messages, testCase.description);
	}
}

TEST_F(MovieDescriptionTest, ListedFramesSkipElementsWithoutAnImageAndAlwaysLoop)
{
	this->makeFrames("ripple", 16, 3);
	this->start();

	constexpr auto Skip = "The 'Image' key is not present or not a string in movie frame definition ! Skipping that frame...";

	/* Nothing usable: one skip per element, then no frame. */
	const auto empty = this->load(R"({"Frames": [{}, 5, {"Image": 3}, {"Duration": 10}]})", false);
	// All four elements are skipped: an empty object, a number, an "Image" that is not a string,
	// and a duration alone.
	EXPECT_EQ(this->errors(Skip), 4U);
	EXPECT_EQ(this->errors("There is no valid frame for this movie !"), 1U);
	EXPECT_EQ(empty->frameCount(), 0U);

	// The first load left four skips in the capture; the next one is expected to add just one.
	m_traces.clear();
	const auto movie = this->load(R"({"IsLooping": false, "Frames": [{"Image": "ripple003", "Duration": 0}, {"Image": 7}, {"Image": "ripple001"}, {"Image": "ripple002", "Duration": 20.8}, {"Image": "ripple001", "Duration": -4}]})", true);
	EXPECT_EQ(this->errors(Skip), 1U);
	// Five elements, the second one skipped: the later frames move up, so "ripple002", fourth in
	// the list, is frame 2.
	ASSERT_EQ(movie->frameCount(), 4U);
	EXPECT_EQ(movie->frames()[0].image->name(), "ripple003");
	EXPECT_EQ(movie->frames()[2].image->name(), "ripple002");

	std::vector< uint32_t > durations;

	for ( const auto & frame : movie->frames() )
	{
		durations.push_back(frame.duration);
	}

	// A listed duration of 0 is valid, unlike a "FrameDuration" of 0 in the numbered form, which
	// refuses the description.
	EXPECT_EQ(durations, (std::vector< uint32_t >{0, 33, 20, 33})) << "0 kept, fractions cut, absent or negative as 33";
	// 0 + 33 + 20 + 33 = 86.
	EXPECT_EQ(movie->duration(), 86U);
	EXPECT_TRUE(movie->isLooping()) << "a list does not read \"IsLooping\"";
	// 96 ms is 10 ms into the second turn. Frame 0 lasts 0 ms and covers no time, so frame 1, from
	// 0 to 33 ms, is the one shown.
	EXPECT_EQ(movie->frameIndexAt(86 + 10), 1U) << "past the end it starts again";
}

TEST_F(MovieDescriptionTest, FramesThatDidNotLoadOrDifferInSizeFailTheMovie)
{
	// Three families are made from the same pictures: "broken" with its second file cut, "dead"
	// with both cut, "mixed" with a smaller third picture. Only copies are truncated, so the
	// ripple pictures stay usable in the lists below.
	this->makeFrames("ripple", RippleSize, 3);
	this->makeFrames("small", 32, 1);
	this->copyFrame("ripple001.png", "broken001.png");
	this->copyFrame("ripple002.png", "broken002.png");
	this->truncateFrame("broken002.png");
	this->copyFrame("ripple001.png", "dead001.png");
	this->copyFrame("ripple001.png", "dead002.png");
	this->truncateFrame("dead001.png");
	this->truncateFrame("dead002.png");
	this->copyFrame("ripple001.png", "mixed001.png");
	this->copyFrame("ripple002.png", "mixed002.png");
	this->copyFrame("small001.png", "mixed003.png");
	this->start();

	/* A frame whose image failed would hold no pixels. */
	const auto broken = this->load(R"({"BaseFrameName": "broken{3}", "FrameCount": 2})", false);
	// "did not load" is a different error from "does not exist": the image is found by name, but
	// its decoding failed. This message counts frames from 1.
	EXPECT_EQ(this->errors("The frame #2 image 'broken002' of movie 'Clip' did not load !"), 1U);
	EXPECT_EQ(this->errors("Unable to load the animated texture with parametric key 'BaseFrameName' !"), 1U);

	/* Not even a 0 × 0 movie of failed images. */
	m_traces.clear();
	const auto dead = this->load(R"({"BaseFrameName": "dead{3}", "FrameCount": 2})", false);
	EXPECT_EQ(this->errors("The frame #1 image 'dead001' of movie 'Clip' did not load !"), 1U);
	EXPECT_EQ(dead->frameCount(), 0U);

	/* The list fails on such an image too, with the manual key only. */
	m_traces.clear();
	static_cast< void >(this->load(R"({"Frames": [{"Image": "ripple001"}, {"Image": "dead001"}]})", false));
	EXPECT_EQ(this->errors("Unable to load the animated texture with manual key 'Frames' !"), 1U);

	/* A 32 × 32 frame among 64 × 64 ones, by either form. */
	constexpr auto Uniformity = "Unable to load the movie 'Clip': frame 2 is 32x32 with 4 channel(s) but frame 0 is 64x64 with 4 !";

	// In both forms the small picture is the third one. The uniformity message counts from 0 and
	// calls it frame 2, where the messages with "#" would say #3.
	for ( const auto * description : {R"({"BaseFrameName": "mixed{3}", "FrameCount": 3})", R"({"Frames": [{"Image": "ripple001"}, {"Image": "ripple002"}, {"Image": "small001"}, {"Image": "ripple003"}]})"} )
	{
		m_traces.clear();
		static_cast< void >(this->load(description, false));
		EXPECT_EQ(this->errors(Uniformity), 1U) << description;
	}
}

TEST_F(MovieDescriptionTest, AHostileFrameCountAllocatesNothing)
{
	this->makeFrames("ripple", 16, 2);
	this->start();

	struct Case
	{
		const char * pattern;
		const char * message;
		// Frames found before the first missing name, which the failed movie still holds.
		size_t framesLeft;
	};

	/* A second movie shares the images the first one loaded: the limit sees only the movie's own allocations. */
	static_cast< void >(this->load(R"({"BaseFrameName": "ripple{3}", "FrameCount": 2})", true));

	// No "absent" picture exists, so the walk ends at frame 1 with nothing kept. Two ripple
	// pictures exist, so it ends at frame 3 with two frames kept.
	for ( const auto & testCase : {Case{"absent{3}", "The frame #1 image 'absent001' of movie 'Clip' does not exist !", 0}, Case{"ripple{3}", "The frame #3 image 'ripple003' of movie 'Clip' does not exist !", 2}} )
	{
		m_traces.clear();
		// 4294967295 is the largest 32-bit unsigned value. It passes as a count, so the error is a
		// missing image and not an invalid number. The description and the movie object are made
		// before the limit is set, and their memory does not count against it.
		const auto description = parse(std::string{R"({"BaseFrameName": ")"} + testCase.pattern + R"(", "FrameCount": 4294967295})");
		auto movie = std::make_shared< MovieResource >(m_environment.manager(), "Clip");
		const auto start = std::chrono::steady_clock::now();
		// Declared outside the block so that the result can be checked once the limit object is
		// gone.
		bool loaded = true;

		{
			/* 4294967295 frames would take hundreds of gigabytes: 64 MiB more is plenty for a walk that stops at once. */
			std::optional< Ovl::Tests::AddressSpaceLimit > limit;

			// Where the limit is not supported the load runs without it, and the time and capacity
			// checks below still apply.
			if ( Ovl::Tests::AddressSpaceLimit::unsupportedReason() == nullptr )
			{
				// 64 × 2^20 bytes, that is 64 MiB. The optional is destroyed at the end of the
				// block, before the checks that follow.
				limit.emplace(64U << 20U);
				EXPECT_TRUE(limit->applied());
			}

			loaded = movie->load(description);
		}

		EXPECT_FALSE(loaded) << testCase.pattern;
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2}) << testCase.pattern << ": the walk stops at the first missing name";
		EXPECT_EQ(this->errors(testCase.message), 1U) << testCase.pattern;
		EXPECT_EQ(movie->frameCount(), testCase.framesLeft) << testCase.pattern << ": frames of the failed walk stay";
		// Two frames leave a vector with a small capacity; one reserved from the count would show
		// here even if the memory had been granted.
		EXPECT_LT(movie->frames().capacity(), 1024U) << testCase.pattern << ": nothing reserved by the count";
	}
}

TEST_F(MovieDescriptionTest, AMovieFileIsReadThroughItsDescription)
{
	this->makeFrames("ripple", 16, 3);
	// The file name without its extension is the name asked from the container: "Movies/Wave.json"
	// is "Wave".
	m_environment.writeData("Movies/Wave.json", R"({"BaseFrameName": "ripple{3}", "FrameCount": 3, "FrameRate": 10})");
	m_environment.writeData("Movies/Bad.json", R"({"BaseFrameName": "ripple{3}", "FrameCount": 9})");
	m_environment.writeData("Movies/Later.json", R"({"Frames": [{"Image": "ripple002", "Duration": 70}, {"Image": "ripple003"}]})");
	auto & manager = this->start();
	auto & movies = *manager.container< MovieResource >();

	// With false the movie is ready, or failed, when the call returns: its status is read at once,
	// with no wait.
	const auto wave = movies.getResource("Wave", false);
	ASSERT_EQ(wave->status(), Status::Loaded);
	EXPECT_EQ(wave->frameCount(), 3U);
	// 10 frames per second give 100 ms each, and three frames give 300.
	EXPECT_EQ(wave->duration(), 300U);

	const auto bad = movies.getResource("Bad", false);
	EXPECT_EQ(bad->status(), Status::Failed);
	// The message carries the name taken from the file. Nine frames are asked for and three exist,
	// so the walk stops at the fourth.
	EXPECT_EQ(this->errors("The frame #4 image 'ripple004' of movie 'Bad' does not exist !"), 1U);

	/* On a loading thread of the container, which fetches the images there. */
	const auto later = movies.getResource("Later");
	// Without the false argument the load may still be running when the call returns, so the
	// status is read only after the movie has settled, with ten seconds at most to get there.
	ASSERT_TRUE(Ovl::Tests::eventually([&later] { return Ovl::Tests::settled(*later); }, std::chrono::seconds{10}));
	ASSERT_EQ(later->status(), Status::Loaded);
	// 70 from the list plus the default 33 of the second frame.
	EXPECT_EQ(later->duration(), 103U);
	EXPECT_EQ(later->frames()[1].image->name(), "ripple003");
}

TEST_F(MovieDescriptionTest, RandomMutationsOfValidDescriptionsNeverCrash)
{
	this->makeFrames("ripple", 8, 3);
	this->copyFrame("ripple001.png", "broken001.png");
	this->truncateFrame("broken001.png");
	this->start();

	// The third seed names a cut image, so it fails unless the edits get that frame out of the
	// way; the first two load as they stand.
	const std::vector< std::string > seeds{
		R"({"BaseFrameName": "ripple{3}", "FrameCount": 3, "FrameRate": 24, "IsLooping": false})",
		R"({"BaseFrameName": "ripple{03}", "FrameCount": 2, "AnimationDuration": 500, "FrameDuration": 10})",
		R"({"Frames": [{"Image": "ripple001", "Duration": 10}, {"Image": "ripple002"}, {"Image": "broken001"}]})",
	};

	/* Values of every kind a hostile or careless file may hold. */
	const std::vector< std::string > values{
		"null", "true", "false", "0", "1", "-1", "1.9", "-0.5", "4294967295", "4294967296", "1e300", "-1e300", "\"\"", "\"3\"", "\"ripple{3}\"",
		"\"{10}\"", "\"{11}\"", "\"{}{}{}\"", "\"ripple{1}{1}{1}\"", "\"\\u0000{3}\"", "[]", "{}", "[{}]", "[{\"Image\": \"ripple001\"}]", "[[[[]]]]",
		"{\"Image\": \"ripple003\"}", "[{\"Image\": 1e300, \"Duration\": -1e300}]", "\"" + std::string(300, '{') + "3}\""};
	// Keys of both levels are mixed, so "Image" may land on the root and "FrameCount" in a frame.
	const std::vector< std::string > keys{"BaseFrameName", "FrameCount", "FrameRate", "AnimationDuration", "FrameDuration", "IsLooping", "Frames", "Image", "Duration"};

	// With a fixed seed the edits come in the same order on each run. Only how far the sequence
	// goes depends on the clock, and a failure prints the description that caused it.
	std::mt19937 random{20260101};
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};
	size_t runs = 0;
	size_t loaded = 0;

	// Bounded by time for slow machines and by count for fast ones.
	while ( std::chrono::steady_clock::now() < deadline && runs < 5000 )
	{
		auto description = parse(seeds[random() % seeds.size()]);
		mutate(description, random, keys, values);

		// Taken before the load, so a failure message shows the description just as the movie
		// received it.
		const auto text = Ovl::Base::FastJSON::stringify(description);
		MovieResource movie{m_environment.manager(), "Mutant"};
		const bool success = movie.load(description);
		++runs;

		// Whatever the input, a load has to end in one of the two final states, in agreement with
		// its boolean.
		ASSERT_EQ(movie.status(), success ? Status::Loaded : Status::Failed) << text;

		if ( success )
		{
			++loaded;
			// Fatal: data(0) on the next lines stands for the first frame of the movie.
			ASSERT_GE(movie.frameCount(), 1U) << text;
			ASSERT_GT(movie.data(0).width(), 0U) << text;
			uint32_t total = 0;

			for ( const auto & frame : movie.frames() )
			{
				// A loaded movie has frames of one width, and its duration is the sum of theirs.
				ASSERT_EQ(MovieResource::picture(frame).width(), movie.data(0).width()) << text;
				total += frame.duration;
			}

			ASSERT_EQ(movie.duration(), total) << text;
		}
	}

	// Guards against a pass that tested next to nothing. The two checks after it make sure that
	// both outcomes, success and failure, were reached.
	EXPECT_GT(runs, 100U);
	EXPECT_GT(loaded, 0U) << "some mutations stay valid";
	EXPECT_LT(loaded, runs) << "most do not";
}

namespace
{
	/* The cubemap and cubemap-movie containers over a scratch store of cubemaps made by ImageMagick: "CubeN" packed
	 * images of 8 × 8 faces (N = 1 to 3), "Big1" of 16 × 16 faces, "Hot1" a Radiance panorama (HDR). */
	class CubemapMovieDescriptionTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("convert");
				ASSERT_TRUE(m_environment.servicesUp());

				// A packed image is 3 × 2 faces: 24x16 gives faces of 8 × 8, and 48x32 faces of 16
				// × 16.
				const std::vector< std::pair< std::string, std::string > > packed{{"Cube1", "24x16"}, {"Cube2", "24x16"}, {"Cube3", "24x16"}, {"Big1", "48x32"}};
				// Matched to the packed images by index, so the order matters: "Cube2" gets
				// #808080, and a test below looks for that 0x80.
				const std::vector< std::string > colours{"#202020", "#808080", "#C0C0C0", "#FFFFFF"};

				for ( size_t index = 0; index < packed.size(); ++index )
				{
					// "xc:" is ImageMagick's canvas of a single colour. The picture
					// "Cube1.Packed.png" goes beside its description "Cube1.json".
					this->convert({"-size", packed[index].second, "xc:" + colours[index]}, packed[index].first + ".Packed.png");
					m_environment.writeData("Cubemaps/" + packed[index].first + ".json", R"({"FileFormat": "png", "Packed": true})");
				}

				this->convert({"-size", "32x16", "xc:gray"}, "Hot1.Equirectangular.hdr");
				m_environment.writeData("Cubemaps/Hot1.json", R"({"FileFormat": "hdr", "Equirectangular": true, "Size": 8})");

				// Only the eight-byte PNG signature: the file is there and starts like a PNG, but
				// holds no image, so the cubemap exists and fails to load.
				m_environment.writeData("Cubemaps/Torn1.Packed.png", "\x89PNG\r\n\x1a\n");
				m_environment.writeData("Cubemaps/Torn1.json", R"({"FileFormat": "png", "Packed": true})");

				// Started once the files are written. Unlike the movie fixture, SetUp() does this
				// itself, so the tests load straight away.
				m_environment.start([] (Ovl::Resources::Manager & resources) {
					resources.declareContainer< CubemapResource >("Cubemap manager", "Cubemaps");
					resources.declareContainer< CubemapMovieResource >("Cubemap movie manager", "CubemapMovies");
				});
			}

			void
			convert (std::vector< std::string > arguments, const std::string & file) const
			{
				// The program name goes first and the output path last, as ImageMagick expects.
				// The arguments are taken by value because both are added here.
				arguments.insert(arguments.begin(), "convert");
				arguments.push_back((m_environment.dataStores() / "Cubemaps" / file).string());
				// The first picture is converted before any description is written, so the
				// directory may not exist yet.
				std::filesystem::create_directories(m_environment.dataStores() / "Cubemaps");
				ASSERT_EQ(Ovl::Tests::runTool(arguments), 0) << file;
			}

			std::shared_ptr< CubemapMovieResource >
			load (const std::string & description, bool expected)
			{
				// The name "Sky" comes back in the expected messages.
				auto movie = std::make_shared< CubemapMovieResource >(m_environment.manager(), "Sky");
				EXPECT_EQ(movie->load(parse(description)), expected) << description;
				EXPECT_EQ(movie->status(), expected ? Status::Loaded : Status::Failed) << description;

				return movie;
			}

			[[nodiscard]]
			size_t errors (const std::string & message) const { return m_traces.count(Severity::Error, "CubemapMovieResource", message); }

			Ovl::Tests::TraceCapture m_traces;
			Ovl::Tests::ResourcesEnvironment m_environment;
	};
}

TEST_F(CubemapMovieDescriptionTest, BothFormsNameTheStoreCubemaps)
{
	const auto numbered = this->load(R"({"BaseCubemapName": "Cube{1}", "FrameCount": 3, "AnimationDuration": 600, "IsLooping": false})", true);
	ASSERT_EQ(numbered->frameCount(), 3U);
	EXPECT_EQ(numbered->duration(), 600U);
	EXPECT_FALSE(numbered->isLooping());
	// 5000 ms is far past the 600 ms of the movie, which stays on its last frame. Looping would
	// give 5000 mod 600 = 200 ms, the start of frame 1.
	EXPECT_EQ(numbered->frameIndexAt(5000), 2U);

	for ( uint64_t frame = 0; frame < 3; ++frame )
	{
		EXPECT_EQ(numbered->frames()[frame].cubemap->name(), "Cube" + std::to_string(frame + 1));
		// Face 5 is the last of the six.
		EXPECT_EQ(numbered->data(frame, 5).width(), 8U);
	}

	// The first byte is the red of #808080. The canvas has a single colour, so the value tells
	// "Cube2" from its neighbours.
	EXPECT_EQ(numbered->data(1, 3).data()[0], 0x80) << "face -Y of Cube2";

	/* A list: durations of its own, "IsLooping" not read, HDR accepted. */
	const auto listed = this->load(R"({"IsLooping": false, "Frames": [{"Cubemap": "Hot1", "Duration": 0}, {"Duration": 5}]})", true);
	EXPECT_EQ(this->errors("The 'Cubemap' key is not present or not a string in cubemap movie frame definition ! Skipping that frame..."), 1U);
	// The element without a "Cubemap" is skipped, which leaves the HDR one alone. The numbered
	// form refuses the same cubemap, as the next test shows.
	ASSERT_EQ(listed->frameCount(), 1U);
	EXPECT_TRUE(listed->frames()[0].cubemap->isHDR());
	EXPECT_TRUE(listed->isLooping());

	/* Face index 6 answers face 0. */
	EXPECT_EQ(&numbered->data(0, 6), &numbered->data(0, 0));
	EXPECT_EQ(this->errors("Face index overflow !"), 1U);
	// The movie has frames 0 to 2, so 3 is the first index out of range: it answers frame 0 and
	// traces an error. Comparing addresses proves that it is the same picture, not an equal one.
	EXPECT_EQ(&numbered->data(3, 0), &numbered->data(0, 0));
	EXPECT_EQ(this->errors("Frame index overflow !"), 1U);
}

TEST_F(CubemapMovieDescriptionTest, BadDescriptionsAreRefusedWithTheirMessage)
{
	constexpr auto Parametric = "Unable to load the cubemap movie with parametric key 'BaseCubemapName' !";
	constexpr auto Manual = "Unable to load the cubemap movie with manual key 'Frames' !";

	struct Case
	{
		const char * description;
		std::vector< std::string > messages;
	};

	// A cubemap that failed to load is named by the numbered form, but gives only the Manual
	// message in a list. A list may hold an HDR cubemap, though not after one that is not HDR.
	// "BaseFrameName" and "Image" belong to plain movies and are not read here. A rate of 5000
	// gives 1000 / 5000 = 0 ms, hence the invalid duration.
	const std::vector< Case > cases{
		{R"({"BaseCubemapName": "Hot{1}", "FrameCount": 1})", {"Cubemap 'Hot1' is HDR, which cubemap movies do not support !", Parametric}},
		{R"({"BaseCubemapName": "Cube{1}", "FrameCount": 4})", {"The frame #4 cubemap 'Cube4' of cubemap movie 'Sky' does not exist !", Parametric}},
		{R"({"BaseCubemapName": "Torn{1}", "FrameCount": 1})", {"The frame #1 cubemap 'Torn1' of cubemap movie 'Sky' did not load !", Parametric}},
		{R"({"BaseCubemapName": "Cube{x}", "FrameCount": 1})", {"Invalid basename 'Cube{x}' !", Parametric}},
		{R"({"BaseCubemapName": "Cube{1}", "FrameCount": "2"})", {"Invalid number of frame !", Parametric}},
		{R"({"BaseCubemapName": "Cube{1}", "FrameCount": 2, "FrameRate": 5000})", {"Invalid frame duration !", Parametric}},
		{R"({"Frames": "Cube1"})", {"The 'Frames' key is not present or not an array in cubemap movie definition !", Manual}},
		{R"({"Frames": [{"Cubemap": "Nowhere"}]})", {"The frame cubemap 'Nowhere' of cubemap movie 'Sky' does not exist !", Manual}},
		{R"({"Frames": [{"Cubemap": "Cube1"}, {"Cubemap": "Torn1"}]})", {Manual}},
		{R"({"Frames": [{"Image": "Cube1"}]})", {"The 'Cubemap' key is not present or not a string in cubemap movie frame definition ! Skipping that frame...", "There is no valid frame for this cubemap movie !"}},
		{R"({"BaseFrameName": "Cube{1}", "FrameCount": 1})", {"There is no 'BaseCubemapName' or 'Frames' key in cubemap movie definition !"}},
		/* One cube-array image holds every face: frames of another face size are refused. */
		{R"({"Frames": [{"Cubemap": "Cube1"}, {"Cubemap": "Cube2"}, {"Cubemap": "Big1"}]})", {"Unable to load the cubemap movie 'Sky': frame 2 is 16x16 with 4 channel(s) but frame 0 is 8x8 with 4 !"}},
		{R"({"Frames": [{"Cubemap": "Cube1"}, {"Cubemap": "Hot1"}]})", {"Unable to load the cubemap movie 'Sky': frame 1 is HDR but frame 0 is not !"}},
	};

	for ( const auto & testCase : cases )
	{
		m_traces.clear();
		static_cast< void >(this->load(testCase.description, false));
		expectOnlyErrors(m_traces, "CubemapMovieResource", testCase.messages, testCase.description);
	}
}

TEST_F(CubemapMovieDescriptionTest, RandomMutationsOfValidDescriptionsNeverCrash)
{
	// The second seed mixes an HDR cubemap and one that cannot load with a plain one, so it fails
	// until the edits remove the conflict.
	const std::vector< std::string > seeds{
		R"({"BaseCubemapName": "Cube{1}", "FrameCount": 3, "FrameRate": 24})",
		R"({"Frames": [{"Cubemap": "Cube1", "Duration": 10}, {"Cubemap": "Hot1"}, {"Cubemap": "Torn1"}]})",
	};
	// "Hot{1}" and "Big{1}" match one cubemap each, so the edits also reach the HDR refusal,
	// another face size and a second frame that does not exist.
	const std::vector< std::string > values{"null", "true", "0", "-1", "2.5", "4294967295", "1e300", "\"\"", "\"2\"", "\"Cube{1}\"", "\"Hot{1}\"", "\"Big{1}\"",
		"\"{11}\"", "[]", "{}", "[{\"Cubemap\": \"Big1\"}]", "[[[]]]", "{\"Cubemap\": \"Cube2\"}"};
	const std::vector< std::string > keys{"BaseCubemapName", "FrameCount", "FrameRate", "AnimationDuration", "FrameDuration", "IsLooping", "Frames", "Cubemap", "Duration"};

	std::mt19937 random{777};
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{2};
	size_t runs = 0;

	while ( std::chrono::steady_clock::now() < deadline && runs < 3000 )
	{
		auto description = parse(seeds[random() % seeds.size()]);
		mutate(description, random, keys, values);

		CubemapMovieResource movie{m_environment.manager(), "Mutant"};
		const bool success = movie.load(description);
		++runs;

		ASSERT_EQ(movie.status(), success ? Status::Loaded : Status::Failed) << Ovl::Base::FastJSON::stringify(description);

		if ( success )
		{
			ASSERT_GE(movie.frameCount(), 1U);

			for ( const auto & frame : movie.frames() )
			{
				// Frames of a loaded movie share one face size; frame 0 is the reference.
				ASSERT_EQ(CubemapMovieResource::faceSize(frame), CubemapMovieResource::faceSize(movie.frames()[0]));
			}
		}
	}

	EXPECT_GT(runs, 100U);
}
