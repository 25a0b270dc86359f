#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Graphics/CubemapResource.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Graphics::CubemapPixmaps;
using Ovl::Graphics::CubemapResource;

namespace
{
	CubemapPixmaps
	faces (uint32_t side, ChannelMode mode = ChannelMode::RGBA)
	{
		CubemapPixmaps result;

		for ( auto & face : result )
		{
			face = Ovl::Base::PixelFactory::Pixmap< uint8_t >{side, side, mode};
		}

		return result;
	}
}

TEST(CubemapResourceTest, FacesMustBeSquaresOfOneSizeAndLayout)
{
	struct Case
	{
		const char * what;
		CubemapPixmaps faces;
		bool accepted;
	};

	auto mixedSize = faces(8);
	mixedSize[3] = Ovl::Base::PixelFactory::Pixmap< uint8_t >{4, 4, ChannelMode::RGBA};
	auto mixedLayout = faces(8);
	mixedLayout[5] = Ovl::Base::PixelFactory::Pixmap< uint8_t >{8, 8, ChannelMode::RGB};
	auto notSquare = faces(8);

	for ( auto & face : notSquare )
	{
		face = Ovl::Base::PixelFactory::Pixmap< uint8_t >{8, 4, ChannelMode::RGBA};
	}

	auto missing = faces(8);
	missing[0] = {};

	const std::vector< Case > cases{
		{"six equal squares", faces(8), true},
		{"a face of another size", mixedSize, false},
		{"a face of another channel count", mixedLayout, false},
		{"rectangles", notSquare, false},
		{"a missing face", missing, false},
	};

	for ( const auto & testCase : cases )
	{
		CubemapResource cubemap{"Sky"};
		Ovl::Tests::TraceCapture capture;
		EXPECT_EQ(cubemap.load(testCase.faces), testCase.accepted) << testCase.what;
		EXPECT_EQ(cubemap.isLoaded(), testCase.accepted) << testCase.what;
		EXPECT_EQ(cubemap.faceSize(), testCase.accepted ? 8U : 0U) << testCase.what;
	}
}

TEST(CubemapResourceTest, HdrFacesHoldFourHalfFloatsPerTexel)
{
	std::array< std::vector< uint16_t >, 6 > hdr;
	hdr.fill(std::vector< uint16_t >(4 * 4 * 4, 0x3C00));

	auto short_ = hdr;
	short_[2].pop_back();

	CubemapResource refused{"Short"};
	EXPECT_FALSE(refused.loadHDR(4, short_));
	EXPECT_FALSE(refused.isLoaded());

	CubemapResource cubemap{"HDR"};
	ASSERT_TRUE(cubemap.loadHDR(4, hdr));
	EXPECT_TRUE(cubemap.isHDR());
	EXPECT_EQ(cubemap.hdrFaceData(5).size(), 64U);
	EXPECT_TRUE(cubemap.hdrFaceData(6).empty());
	EXPECT_FALSE(cubemap.load(faces(4))) << "a resource loads once";
}
