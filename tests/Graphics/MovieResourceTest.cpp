#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graphics/ImageResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Graphics::ImageResource;
using Ovl::Graphics::MovieResource;
using Pixmap = Ovl::Base::PixelFactory::Pixmap< uint8_t >;

TEST(MovieResourceTest, FramesShareOneSizeAndSumTheirDurations)
{
	Ovl::Tests::ResourceProviderDouble provider;
	auto shared = std::make_shared< ImageResource >(provider, "Shared");
	ASSERT_TRUE(shared->load(Pixmap{4, 2, ChannelMode::RGBA}));

	std::vector< MovieResource::Frame > frames(3);
	frames[0].pixmap = Pixmap{4, 2, ChannelMode::RGBA};
	frames[0].duration = 100;
	frames[1].image = shared;
	frames[1].duration = 0;
	frames[2].pixmap = Pixmap{4, 2, ChannelMode::RGBA};
	frames[2].duration = 40;

	MovieResource movie{"Loop"};
	ASSERT_TRUE(movie.load(frames));
	EXPECT_EQ(movie.frameCount(), 3U);
	EXPECT_EQ(movie.frames()[1].duration, MovieResource::DefaultFrameDuration) << "a missing duration takes the default";
	EXPECT_EQ(movie.duration(), 100U + MovieResource::DefaultFrameDuration + 40U);
	EXPECT_EQ(&MovieResource::picture(movie.frames()[1]), &shared->data()) << "a frame with an image resource shows its pixmap";
}

TEST(MovieResourceTest, FramesThatCannotBeStackedAreRefused)
{
	Ovl::Tests::ResourceProviderDouble provider;
	struct Case
	{
		const char * what;
		std::vector< MovieResource::Frame > frames;
	};

	std::vector< MovieResource::Frame > otherSize(2);
	otherSize[0].pixmap = Pixmap{4, 2, ChannelMode::RGBA};
	otherSize[1].pixmap = Pixmap{2, 4, ChannelMode::RGBA};

	std::vector< MovieResource::Frame > otherLayout(2);
	otherLayout[0].pixmap = Pixmap{4, 2, ChannelMode::RGBA};
	otherLayout[1].pixmap = Pixmap{4, 2, ChannelMode::RGB};

	std::vector< MovieResource::Frame > unloaded(1);
	unloaded[0].image = std::make_shared< ImageResource >(provider, "Unloaded");

	const std::vector< Case > cases{
		{"no frame", {}},
		{"frames of two sizes", otherSize},
		{"frames of two channel counts", otherLayout},
		{"a frame whose image resource is not loaded", unloaded},
	};

	for ( const auto & testCase : cases )
	{
		MovieResource movie{"Broken"};
		Ovl::Tests::TraceCapture capture;
		EXPECT_FALSE(movie.load(testCase.frames)) << testCase.what;
		EXPECT_FALSE(movie.isLoaded()) << testCase.what;
	}
}
