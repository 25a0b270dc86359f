/*
 * Exercises the cubemap resource through each way of filling it: six pixmaps, half-float faces, a
 * colour, a painting function, the built-in default, files in a store, and an HDR panorama. Tests
 * without files build the resource on a provider double, while the fixture writes images and JSON
 * descriptions first and then starts a real manager that loads them. Faces are numbered +X, -X,
 * +Y, -Y, +Z, -Z throughout, and checks mostly read a texel near a face's centre. A resource
 * accepts one successful load, so each case makes its own.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Graphics/CubemapResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Graphics::CubemapFaceNames;
using Ovl::Graphics::CubemapPixmaps;
using Ovl::Graphics::CubemapResource;
using Pixmap8 = Ovl::Base::PixelFactory::Pixmap< uint8_t >;

namespace
{
	// Six separate square pixmaps that a test can then alter one by one.
	CubemapPixmaps
	faces (uint32_t side, ChannelMode mode = ChannelMode::RGBA)
	{
		CubemapPixmaps result;

		for ( auto & face : result )
		{
			face = Pixmap8{side, side, mode};
		}

		return result;
	}

	/* The distinct colour of each face, as ImageMagick names and as bytes. */
	constexpr std::array< const char *, 6 > FaceColours{"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#FF00FF", "#00FFFF"};
	// Must stay in step with the names above, entry by entry: the files are painted from the names
	// and the loaded texels are compared with these bytes.
	constexpr std::array< std::array< uint8_t, 3 >, 6 > FaceBytes{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}}};

	// Reads the texel at column width / 2 and row height / 2, column 4 and row 4 of an 8x8 face,
	// and keeps the first three channels. The face must not be empty and needs at least three
	// channels.
	std::array< uint8_t, 3 >
	centreOf (const Pixmap8 & face)
	{
		const auto * texel = face.row(face.height() / 2) + static_cast< size_t >(face.width() / 2) * face.channelCount();

		return {texel[0], texel[1], texel[2]};
	}

	/* A cubemap store with six face files, one packed image and one panorama, each described by a JSON file. */
	class CubemapStoreTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// A fatal failure in SetUp keeps the test body from running on an environment that
				// did not come up.
				ASSERT_TRUE(m_environment.servicesUp());
			}

			// Runs ImageMagick with the given arguments between the tool's name and the output
			// path. It returns void because the ASSERT macros require it.
			void
			convert (std::vector< std::string > arguments, const std::string & file) const
			{
				arguments.insert(arguments.begin(), "convert");
				arguments.push_back((m_environment.dataStores() / "Cubemaps" / file).string());
				// The directory has to exist before the tool writes into it; creating it again on
				// later calls is harmless.
				std::filesystem::create_directories(m_environment.dataStores() / "Cubemaps");
				ASSERT_EQ(Ovl::Tests::runTool(arguments), 0) << file;
			}

			// Call it after the images and descriptions are written, since the manager starts
			// here. The container belongs to the manager, so the reference is for use within the
			// test.
			Ovl::Resources::Container< CubemapResource > &
			start ()
			{
				auto & manager = m_environment.start([] (Ovl::Resources::Manager & resources) {
					resources.declareContainer< CubemapResource >("Cubemap manager", "Cubemaps");
				});

				return *manager.container< CubemapResource >();
			}

			// Declared before the environment, hence built before it and destroyed after it, so
			// the capture spans the environment's whole life.
			Ovl::Tests::TraceCapture m_traces;
			Ovl::Tests::ResourcesEnvironment m_environment;
	};
}

TEST(CubemapResourceTest, FacesMustBeSquaresOfOneSize)
{
	struct Case
	{
		const char * what;
		CubemapPixmaps faces;
		bool accepted;
	};

	auto mixedSize = faces(8);
	mixedSize[3] = Pixmap8{4, 4, ChannelMode::RGBA};
	auto mixedLayout = faces(8);
	mixedLayout[5] = Pixmap8{8, 8, ChannelMode::RGB};
	auto notSquare = faces(8);

	// All six faces get the same 8x4 size, so that being rectangular is the one reason left to
	// refuse them.
	for ( auto & face : notSquare )
	{
		face = Pixmap8{8, 4, ChannelMode::RGBA};
	}

	auto missing = faces(8);
	missing[0] = {};

	const std::vector< Case > cases{
		{"six equal squares", faces(8), true},
		{"a face of another size", mixedSize, false},
		{"an RGB face, made RGBA", mixedLayout, true},
		{"rectangles", notSquare, false},
		{"a missing face", missing, false},
	};

	Ovl::Tests::ResourceProviderDouble provider;

	for ( const auto & testCase : cases )
	{
		CubemapResource cubemap{provider, "Sky"};
		Ovl::Tests::TraceCapture capture;
		EXPECT_EQ(cubemap.load(testCase.faces), testCase.accepted) << testCase.what;
		EXPECT_EQ(cubemap.isLoaded(), testCase.accepted) << testCase.what;

		if ( testCase.accepted )
		{
			EXPECT_EQ(cubemap.faceSize(), 8U) << testCase.what;
			// Face 5 is the one given as RGB in the mixed layout case, so four channels here prove
			// its conversion.
			EXPECT_EQ(cubemap.data(5).channelCount(), 4U) << testCase.what;
		}
	}
}

TEST(CubemapResourceTest, HdrFacesHoldFourHalfFloatsPerTexel)
{
	Ovl::Tests::ResourceProviderDouble provider;
	std::array< std::vector< uint16_t >, 6 > hdr;
	// A face of side 4 takes 4 x 4 texels x 4 channels = 64 values; 0x3C00 is 1.0 as a half float.
	hdr.fill(std::vector< uint16_t >(4 * 4 * 4, 0x3C00));

	auto short_ = hdr;
	// One face with 63 values instead of 64 is enough to refuse all six.
	short_[2].pop_back();

	CubemapResource refused{provider, "Short"};
	EXPECT_FALSE(refused.loadHDR(4, short_));
	EXPECT_FALSE(refused.isLoaded());

	CubemapResource cubemap{provider, "HDR"};
	ASSERT_TRUE(cubemap.loadHDR(4, hdr));
	EXPECT_TRUE(cubemap.isHDR());
	EXPECT_EQ(cubemap.hdrFaceData(5).size(), 64U);
	// With radiance 1 in every direction, the cosine-weighted integral over the upper hemisphere
	// is π.
	EXPECT_FLOAT_EQ(cubemap.hemisphereIlluminanceFactor(), 3.1415927F);
	EXPECT_FALSE(cubemap.load(faces(4))) << "a resource loads once";

	Ovl::Tests::TraceCapture traces;
	// Index 6 is one past the last face: both accessors answer with face 0 and trace one error
	// each. The capture starts just above, so the counts belong to these two calls.
	EXPECT_EQ(cubemap.hdrFaceData(6).data(), cubemap.hdrFaceData(0).data());
	EXPECT_EQ(&cubemap.data(6), &cubemap.data(0));
	EXPECT_EQ(traces.count(Ovl::Base::Severity::Error, CubemapResource::ClassId, "HDR face index overflow !"), 1U);
	EXPECT_EQ(traces.count(Ovl::Base::Severity::Error, CubemapResource::ClassId, "Face index overflow !"), 1U);
}

TEST(CubemapResourceTest, HalfFloatsAreTruncated)
{
	EXPECT_EQ(CubemapResource::toHalf(1.0F), 0x3C00);
	// The sign bit gives 0x8000 and the exponent 1 + 15 = 16, shifted by 10, gives 0x4000.
	EXPECT_EQ(CubemapResource::toHalf(-2.0F), 0xC000);
	// Values beyond the half-float range stop at the largest finite one, 65504, instead of
	// becoming infinity.
	EXPECT_EQ(CubemapResource::toHalf(70000.0F), 0x7BFF);
	EXPECT_EQ(CubemapResource::toHalf(-70000.0F), 0xFBFF);
	// Below the smallest normal half float, about 6.1e-5, the result is zero rather than a
	// subnormal.
	EXPECT_EQ(CubemapResource::toHalf(1e-5F), 0x0000);
	// 0.1 is 1.6 x 2^-4: the exponent -4 + 15 = 11 gives 0x2C00, and 0.6 x 1024 = 614.4 is cut to
	// 614, or 0x266.
	EXPECT_EQ(CubemapResource::toHalf(0.1F), 0x2E66) << "the mantissa is truncated";
}

TEST(CubemapResourceTest, TheDefaultIsASunsetDarkAboveAndWarmAtTheHorizon)
{
	Ovl::Tests::ResourceProviderDouble provider;
	CubemapResource cubemap{provider, "Default"};
	ASSERT_TRUE(cubemap.load());
	EXPECT_EQ(cubemap.faceSize(), 512U);

	const auto up = centreOf(cubemap.data(2));
	const auto down = centreOf(cubemap.data(3));
	// Row 255 of 512 is the last one above the middle of the +Z face, so this texel looks just
	// above the horizon. The offset is 256 texels of 4 bytes.
	const auto horizon = cubemap.data(4).row(255) + 256 * 4;

	EXPECT_LT(up[0], 20) << "straight up is the first stop (0.02, 0.02, 0.1)";
	EXPECT_GT(up[2], up[0]);
	EXPECT_NEAR(down[0], 191, 1) << "straight down is the last stop (0.75, 0.65, 0.5)";
	EXPECT_GT(horizon[0], 240) << "the horizon glows red";

	// The sky is neither black nor fully white above, so its factor lies strictly between 0 and π.
	const auto factor = cubemap.hemisphereIlluminanceFactor();
	EXPECT_GT(factor, 0.0F);
	EXPECT_LT(factor, 3.1415927F);

	/* A uniform white sky casts π on an upward surface. */
	CubemapResource white{provider, "White"};
	ASSERT_TRUE(white.load(Ovl::Base::PixelFactory::Color< float >{1.0F, 1.0F, 1.0F, 1.0F}, 64));
	EXPECT_NEAR(white.hemisphereIlluminanceFactor(), 3.1415927F, 0.01F);
}

/* Faces painted by a function of the direction: each texel holds the colour of the unit direction through its centre
 * in Vulkan's cube addressing (here the direction's components mapped from -1..1 to bytes), within one step; a face
 * size of 0 is refused and fails the load. */
TEST(CubemapResourceTest, PaintedFacesHoldTheColourOfEachTexelsDirection)
{
	constexpr uint32_t Side{8};

	Ovl::Tests::ResourceProviderDouble provider;
	CubemapResource cubemap{provider, "Painted"};
	ASSERT_TRUE(cubemap.load(Side, [] (const std::array< float, 3 > & d) {
		return Ovl::Base::PixelFactory::Color< float >{(d[0] + 1.0F) * 0.5F, (d[1] + 1.0F) * 0.5F, (d[2] + 1.0F) * 0.5F, 1.0F};
	}));
	EXPECT_EQ(cubemap.faceSize(), Side);

	/* Vulkan's table: the face's major axis and how s and t run on it. */
	const std::array< std::array< std::array< float, 3 >, 3 >, 6 > axes{{
		{{{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},
		{{{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
		{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
		{{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}},
		{{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}},
		{{{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}},
	}};

	for ( size_t face = 0; face < 6; ++face )
	{
		for ( uint32_t row = 0; row < Side; ++row )
		{
			for ( uint32_t column = 0; column < Side; ++column )
			{
				// Texel centres mapped to -1..1: with 8 columns, column 0 gives 0.5 / 8 x 2 - 1 =
				// -0.875 and column 7 gives 0.875.
				const float s = (static_cast< float >(column) + 0.5F) / Side * 2.0F - 1.0F;
				const float t = (static_cast< float >(row) + 0.5F) / Side * 2.0F - 1.0F;
				std::array< float, 3 > direction{};
				float length = 0.0F;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					// The major axis plus s and t along theirs. On +X, the texel at column 0, row
					// 0 gives (1, 0.875, 0.875).
					direction[axis] = axes[face][0][axis] + s * axes[face][1][axis] + t * axes[face][2][axis];
					// Holds the squared length; the root is taken in the comparison below. For
					// that same texel it is 2.53125, so x becomes 1 / 1.591 = 0.6285 and the
					// expected red byte is about 207.6.
					length += direction[axis] * direction[axis];
				}

				const auto * texel = cubemap.data(static_cast< uint32_t >(face)).row(row) + static_cast< size_t >(column) * 4;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					EXPECT_NEAR(texel[axis], (direction[axis] / std::sqrt(length) + 1.0F) * 0.5F * 255.0F, 1.0F) << CubemapFaceNames[face] << " texel " << column << ", " << row;
				}
			}
		}
	}

	const Ovl::Tests::TraceCapture traces;
	CubemapResource empty{provider, "Empty"};
	EXPECT_FALSE(empty.load(0, [] (const std::array< float, 3 > &) { return Ovl::Base::PixelFactory::Color< float >{}; }));
	EXPECT_EQ(empty.status(), Ovl::Resources::Status::Failed);
	EXPECT_TRUE(traces.anyContains("Unable to paint the cubemap 'Empty' with faces of no texel !"));
}

TEST_F(CubemapStoreTest, SixFilesPackedAndPanoramaLandInTheirFaces)
{
	OVALIS_REQUIRE_TOOL("convert");

	for ( size_t face = 0; face < 6; ++face )
	{
		// Six-file cubemaps are found by name: the description's name, the face's name, then the
		// extension from "FileFormat".
		this->convert({"-size", "8x8", std::string{"xc:"} + FaceColours[face]}, std::string{"Sky."} + CubemapFaceNames[face] + ".png");
	}

	/* The packed image: +X +Y +Z on top, -X -Y -Z below. */
	this->convert({"-size", "24x16", "xc:black",
		"-fill", FaceColours[0], "-draw", "rectangle 0,0 7,7", "-fill", FaceColours[2], "-draw", "rectangle 8,0 15,7", "-fill", FaceColours[4], "-draw", "rectangle 16,0 23,7",
		"-fill", FaceColours[1], "-draw", "rectangle 0,8 7,15", "-fill", FaceColours[3], "-draw", "rectangle 8,8 15,15", "-fill", FaceColours[5], "-draw", "rectangle 16,8 23,15"}, "Cross.Packed.png");

	/* A panorama: the top half red, the bottom half blue. */
	this->convert({"-size", "64x32", "xc:blue", "-fill", "red", "-draw", "rectangle 0,0 63,15"}, "Pano.Equirectangular.png");

	m_environment.writeData("Cubemaps/Sky.json", R"({"FileFormat": "png"})");
	m_environment.writeData("Cubemaps/Cross.json", R"({"FileFormat": "png", "Packed": true})");
	// The size 0 is invalid on purpose: the load must warn and fall back to half the panorama's
	// height, 32 / 2 = 16.
	m_environment.writeData("Cubemaps/Pano.json", R"({"FileFormat": "png", "Equirectangular": true, "Size": 0})");
	// Has no image beside it: the format without the "Equirectangular" key is what the load must
	// refuse.
	m_environment.writeData("Cubemaps/Bright.json", R"({"FileFormat": "hdr"})");

	auto & cubemaps = this->start();

	for ( const auto * name : {"Sky", "Cross"} )
	{
		// The status is read right after the call, so with false the load has to be finished when
		// it returns.
		const auto cubemap = cubemaps.getResource(name, false);
		ASSERT_EQ(cubemap->status(), Ovl::Resources::Status::Loaded) << name;
		ASSERT_EQ(cubemap->faceSize(), 8U) << name;

		for ( uint32_t face = 0; face < 6; ++face )
		{
			EXPECT_EQ(centreOf(cubemap->data(face)), FaceBytes[face]) << name << ", face " << CubemapFaceNames[face];
			EXPECT_EQ(cubemap->data(face).channelCount(), 4U);
		}
	}

	const auto panorama = cubemaps.getResource("Pano", false);
	ASSERT_EQ(panorama->status(), Ovl::Resources::Status::Loaded);
	EXPECT_EQ(panorama->faceSize(), 16U) << "half the panorama's height";
	EXPECT_TRUE(m_traces.anyContains("The key 'Size' of cubemap 'Pano' must be an integer greater than 0 ! Using 16."));
	EXPECT_EQ(centreOf(panorama->data(2)), (std::array< uint8_t, 3 >{255, 0, 0})) << "+Y looks at the top row";
	EXPECT_EQ(centreOf(panorama->data(3)), (std::array< uint8_t, 3 >{0, 0, 255}));

	const auto bright = cubemaps.getResource("Bright", false);
	EXPECT_EQ(bright->status(), Ovl::Resources::Status::Failed);
	EXPECT_TRUE(m_traces.anyContains("HDR cubemaps are only supported through the 'Equirectangular' layout !"));

	/* Released faces come back from the description; the cached answers stay. */
	const auto sky = cubemaps.getResource("Sky", false);
	// Taken while the faces are resident, to compare with the answer given after their release.
	const auto colour = sky->averageColor();
	// Marking comes first: the release below is expected to free at least this cubemap's faces.
	sky->markLocalDataReleasable();
	EXPECT_GE(m_environment.manager().releaseLocalData(true), 1U);
	EXPECT_FALSE(sky->isLocalDataResident());
	EXPECT_EQ(sky->faceSize(), 8U);
	EXPECT_FLOAT_EQ(sky->averageColor().red(), colour.red());

	// The lease brings the faces back and is kept in a variable so that it still holds while
	// data() is read.
	const auto lease = sky->acquireLocalData();
	ASSERT_TRUE(lease);
	EXPECT_EQ(centreOf(sky->data(4)), FaceBytes[4]);
}

TEST(CubemapResourceTest, AnHDRPanoramaIsCalibratedToPiLuxAndStoredAsHalfFloats)
{
	Ovl::Tests::ResourceProviderDouble provider;
	using PixmapF = Ovl::Base::PixelFactory::Pixmap< float >;

	/* A uniform sky of radiance 2 over a black ground: its upper hemisphere casts 2π, so the factor is 1/2. */
	PixmapF panorama{64, 32, ChannelMode::RGB};

	for ( uint32_t row = 0; row < 32; ++row )
	{
		for ( uint32_t column = 0; column < 64; ++column )
		{
			auto * texel = panorama.row(row) + static_cast< size_t >(column) * 3;
			// Rows 0 to 15 are the upper half of the panorama, hence the directions above the
			// horizon.
			texel[0] = texel[1] = texel[2] = row < 16 ? 2.0F : 0.0F;
		}
	}

	Ovl::Tests::TraceCapture traces;
	CubemapResource sky{provider, "Sky"};
	ASSERT_TRUE(sky.loadEquirectangularHDR(panorama, 8));
	EXPECT_TRUE(sky.isHDR());
	EXPECT_EQ(sky.faceSize(), 8U);
	// The factor is π divided by the measured 2π. The matched text accepts 0.49 followed by
	// further digits, so a result just under one half is expected.
	EXPECT_TRUE(traces.anyContains("HDR cubemap 'Sky' calibrated (factor: 0.49")) << "close to 1/2";

	/* Straight up is radiance 2 × 0.5 = 1, straight down 0; alpha is 1. */
	const auto up = sky.hdrFaceData(2);
	const auto down = sky.hdrFaceData(3);
	// Row 4, column 4 of an 8x8 face, with four values per texel: index 144.
	const size_t centre = (4 * 8 + 4) * 4;
	// Four half-float steps below 1.0 is about 0.998, which leaves room for a factor slightly
	// under one half.
	EXPECT_NEAR(static_cast< int >(up[centre]), 0x3C00, 4);
	EXPECT_EQ(down[centre], 0U);
	EXPECT_EQ(up[centre + 3], 0x3C00);
	EXPECT_FLOAT_EQ(sky.hemisphereIlluminanceFactor(), 3.1415927F);
	EXPECT_NEAR(sky.averageColor().red(), 0.5F, 0.02F) << "half the sphere at radiance 1";

	/* After a release, the size stays known. */
	sky.extractMetadata();
	EXPECT_EQ(sky.faceSize(), 8U);

	// Its texels are left as the constructor made them; the refusal below relies on them being
	// zero.
	PixmapF night{64, 32, ChannelMode::RGB};
	CubemapResource dark{provider, "Dark"};
	// Without energy above the horizon, no factor can bring the sky to π, so the load fails
	// instead of scaling.
	EXPECT_FALSE(dark.loadEquirectangularHDR(night, 8));
	EXPECT_TRUE(traces.anyContains("The HDR source has no energy in its upper hemisphere, unable to calibrate it !"));
}
