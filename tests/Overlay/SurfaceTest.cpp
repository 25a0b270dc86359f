#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Overlay/FramebufferProperties.hpp"
#include "Overlay/Surface.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		using Rectangle = Surface::Rectangle;
		using PixelArea = Surface::PixelArea;

		constexpr uint32_t Unset{std::numeric_limits< uint32_t >::max()};

		FramebufferProperties
		properties (uint32_t width, uint32_t height, float scaleX, float scaleY)
		{
			FramebufferProperties result;
			result.set(width, height, scaleX, scaleY);

			return result;
		}

		TEST(FramebufferPropertiesTest, ScalesAreSanitisedAndTheResolutionIsInPoints)
		{
			struct Case
			{
				float scaleX;
				float scaleY;
				float expectedX;
				float expectedY;
			};

			const auto nan = std::numeric_limits< float >::quiet_NaN();
			const auto infinity = std::numeric_limits< float >::infinity();

			for ( const auto & testCase : std::vector< Case >{{2.0F, 2.0F, 2.0F, 2.0F}, {0.0F, 2.0F, 1.0F, 2.0F}, {-1.0F, nan, 1.0F, 1.0F}, {infinity, 1.5F, 1.0F, 1.5F}} )
			{
				const auto record = properties(2880, 1800, testCase.scaleX, testCase.scaleY);

				EXPECT_FLOAT_EQ(record.scaleX, testCase.expectedX);
				EXPECT_FLOAT_EQ(record.scaleY, testCase.expectedY);
				EXPECT_FLOAT_EQ(record.inverseScaleX, 1.0F / testCase.expectedX);
				EXPECT_FLOAT_EQ(record.resolutionWidth, 2880.0F / testCase.expectedX);
				EXPECT_FLOAT_EQ(record.resolutionHeight, 1800.0F / testCase.expectedY);
			}

			auto record = properties(2880, 1800, 2.0F, 2.0F);
			EXPECT_EQ(to_string(record), "Framebuffer size : 2880x1800px\nScreen scaling (HDPI). X : 2, Y : 2\nResolution : 1440x900pt\n");

			record.reset();
			EXPECT_EQ(to_string(record), "Framebuffer size : 0x0px\nScreen scaling (HDPI). X : 1, Y : 1\nResolution : 0x0pt\n");
		}

		TEST(SurfaceGeometryTest, PixelSizeFollowsPointsAndScale)
		{
			struct Case
			{
				FramebufferProperties framebuffer;
				Rectangle rectangle;
				uint32_t width;
				uint32_t height;
			};

			const std::vector< Case > cases{
				{properties(1920, 1080, 2.0F, 2.0F), {0.0F, 0.0F, 0.5F, 0.25F}, 960, 270},
				{properties(1000, 500, 1.0F, 1.0F), {0.1F, 0.2F, 0.5F, 0.6F}, 400, 200},
				/* 0.333 × 100 pt = 33.3 → 33 pt → 49.5 → 50 px (halves away from zero). */
				{properties(150, 150, 1.5F, 1.5F), {0.0F, 0.0F, 0.333F, 0.333F}, 50, 50},
				{properties(1000, 500, 1.0F, 1.0F), {0.6F, 0.6F, 0.5F, 0.5F}, 0, 0},
			};

			for ( const auto & testCase : cases )
			{
				const Surface surface{testCase.framebuffer, "s", testCase.rectangle, true};
				const auto size = surface.pixelSize();

				EXPECT_EQ(size[0], testCase.width);
				EXPECT_EQ(size[1], testCase.height);
			}

			EXPECT_EQ(Surface::pixelExtent(1.0F, 1.0e10F, 1.0F), Unset);
			EXPECT_EQ(Surface::pixelExtent(std::numeric_limits< float >::quiet_NaN(), 100.0F, 1.0F), 0U);
		}

		TEST(SurfaceGeometryTest, ModelMatrixMapsTheQuadOntoTheRectangleAtItsDepth)
		{
			struct Case
			{
				Rectangle rectangle;
				float depth;
				std::array< float, 3 > translation;
				std::array< float, 2 > scale;
			};

			const std::vector< Case > cases{
				{{0.25F, 0.25F, 0.75F, 0.75F}, 0.002F, {0.0F, 0.0F, 0.002F}, {0.5F, 0.5F}},
				{{0.0F, 0.0F, 0.5F, 0.25F}, 0.0F, {-0.5F, -0.75F, 0.0F}, {0.5F, 0.25F}},
				/* Inverted extents collapse at the left and top edges. */
				{{0.75F, 0.5F, 0.25F, 0.25F}, 0.0F, {0.5F, 0.0F, 0.0F}, {0.0F, 0.0F}},
			};

			const auto framebuffer = properties(1000, 500, 1.0F, 1.0F);

			for ( const auto & testCase : cases )
			{
				Surface surface{framebuffer, "s", testCase.rectangle, true};
				surface.setDepth(testCase.depth);

				const auto model = surface.modelMatrix();
				const auto * matrix = model.data();

				EXPECT_FLOAT_EQ(matrix[0], testCase.scale[0]);
				EXPECT_FLOAT_EQ(matrix[5], testCase.scale[1]);
				EXPECT_FLOAT_EQ(matrix[10], 1.0F);
				EXPECT_FLOAT_EQ(matrix[12], testCase.translation[0]);
				EXPECT_FLOAT_EQ(matrix[13], testCase.translation[1]);
				EXPECT_FLOAT_EQ(matrix[14], testCase.translation[2]);
				EXPECT_FLOAT_EQ(matrix[15], 1.0F);

				/* The quad's corners land on the rectangle's corners in device coordinates. */
				if ( testCase.scale[0] > 0.0F )
				{
					EXPECT_NEAR(matrix[12] - matrix[0], 2.0F * testCase.rectangle.left - 1.0F, 1e-6F);
					EXPECT_NEAR(matrix[13] + matrix[5], 2.0F * testCase.rectangle.bottom - 1.0F, 1e-6F);
				}
			}
		}

		TEST(SurfaceGeometryTest, HitTestsFollowTheMovedRectangleEdgesIncluded)
		{
			auto framebuffer = properties(1000, 500, 1.0F, 1.0F);
			Surface surface{framebuffer, "s", {0.0F, 0.0F, 0.5F, 0.5F}, true};

			struct Case
			{
				Rectangle rectangle;
				float x;
				float y;
				bool below;
			};

			const std::vector< Case > cases{
				{{0.0F, 0.0F, 0.5F, 0.5F}, 500.0F, 250.0F, true},
				{{0.0F, 0.0F, 0.5F, 0.5F}, 500.01F, 100.0F, false},
				{{0.0F, 0.0F, 0.5F, 0.5F}, 0.0F, 0.0F, true},
				{{0.25F, 0.5F, 0.75F, 1.0F}, 250.0F, 250.0F, true},
				{{0.25F, 0.5F, 0.75F, 1.0F}, 249.9F, 300.0F, false},
				{{0.25F, 0.5F, 0.75F, 1.0F}, 750.0F, 500.0F, true},
				{{0.25F, 0.5F, 0.75F, 1.0F}, 500.0F, 100.0F, false},
			};

			for ( const auto & testCase : cases )
			{
				const auto generation = surface.requestedGeneration();

				surface.setGeometry(testCase.rectangle);

				EXPECT_EQ(surface.isBelowPoint(testCase.x, testCase.y), testCase.below) << testCase.x << ", " << testCase.y;
				EXPECT_EQ(surface.requestedGeneration(), generation + 1);
			}

			/* The same normalised rectangle covers more pixels in a larger framebuffer. */
			framebuffer.set(2000, 1000, 1.0F, 1.0F);
			EXPECT_TRUE(surface.isBelowPoint(1400.0F, 900.0F));
		}

		TEST(SurfaceGeometryTest, EventBlockingFollowsTheFlagsAndThePixelAlpha)
		{
			const auto framebuffer = properties(1000, 500, 1.0F, 1.0F);
			Surface surface{framebuffer, "s", {0.1F, 0.2F, 0.5F, 0.6F}, true};

			surface.paint([] (Surface::Pixmap & pixmap) {
				ASSERT_TRUE(pixmap.initialize(10, 10, Base::PixelFactory::ChannelMode::RGBA));
				pixmap.data()[(3 * 10 + 2) * 4 + 3] = 26;
				pixmap.data()[(3 * 10 + 3) * 4 + 3] = 25;
			});

			struct Case
			{
				bool blocks;
				bool alphaTested;
				float x;
				float y;
				bool blocked;
			};

			const std::vector< Case > cases{
				{false, true, 102.5F, 103.5F, false},
				{true, false, 5.0F, 5.0F, true},
				{true, true, 102.5F, 103.5F, true},
				{true, true, 103.5F, 103.5F, false},
				{true, true, 150.0F, 103.5F, true},
				{true, true, 50.0F, 103.5F, true},
			};

			for ( const auto & testCase : cases )
			{
				surface.setBlockingEvents(testCase.blocks);
				surface.setAlphaTestedBlocking(testCase.alphaTested);

				EXPECT_EQ(surface.isEventBlocked(testCase.x, testCase.y), testCase.blocked) << testCase.x << ", " << testCase.y;
			}
		}

		TEST(SurfaceUploadTest, TheBandCoversTheDirtyRowsAtFullWidth)
		{
			struct Case
			{
				const char * description;
				PixelArea dirty;
				uint32_t firstRow;
				uint32_t rowCount;
			};

			const std::vector< Case > cases{
				{"ten rows", {0, 10, 100, 20}, 10, 10},
				{"a narrow column still moves full rows", {40, 5, 41, 7}, 5, 2},
				{"empty: every row", {Unset, Unset, 0, 0}, 0, 50},
				{"top past the last row is clamped", {0, 70, 10, 90}, 49, 1},
				{"bottom past the end", {0, 45, 100, 80}, 45, 5},
			};

			for ( const auto & testCase : cases )
			{
				const auto band = Surface::uploadBand(testCase.dirty, 100, 50, 100 * 50 * 4);

				EXPECT_EQ(band.firstRow, testCase.firstRow) << testCase.description;
				EXPECT_EQ(band.rowCount, testCase.rowCount) << testCase.description;
				EXPECT_EQ(band.byteOffset, uint64_t{testCase.firstRow} * 400) << testCase.description;
				EXPECT_EQ(band.byteCount, uint64_t{testCase.rowCount} * 400) << testCase.description;
			}
		}

		TEST(SurfaceUploadTest, AccountingSeparatesBandsBoxesAndRegionLessUploads)
		{
			constexpr uint64_t Full{100 * 50 * 4};

			Surface::UploadCounters counters{};

			/* Ten rows of a 100-pixel-wide box: 4000 bytes moved and referenced as the band; the box is 10 × 10. */
			Surface::accountUpload(counters, {0, 10, 10, 20}, 100, 50, Full, 4000, true, 2'500'999);
			/* An empty rectangle: region-less, the references are the whole surface. */
			Surface::accountUpload(counters, {Unset, Unset, 0, 0}, 100, 50, Full, Full, true, 1'000);
			/* The whole surface through the full path. */
			Surface::accountUpload(counters, {0, 0, 100, 50}, 100, 50, Full, Full, false, 0);

			EXPECT_EQ(counters[Surface::Uploads], 3U);
			EXPECT_EQ(counters[Surface::BytesMoved], 4000U + 2 * Full);
			EXPECT_EQ(counters[Surface::FullUploadBytes], 3 * Full);
			EXPECT_EQ(counters[Surface::BoundingBoxBytes], 10U * 10 * 4 + Full + Full);
			EXPECT_EQ(counters[Surface::RowBandBytes], 4000U + Full + Full);
			EXPECT_EQ(counters[Surface::UploadMicroseconds], 2500U + 1);
			EXPECT_EQ(counters[Surface::PartialUploads], 2U);
			EXPECT_EQ(counters[Surface::FullSurfaceUploads], 1U);
			EXPECT_EQ(counters[Surface::RegionLessUploads], 1U);
		}

		TEST(SurfaceModesTest, MemoryMappingModesParseExactly)
		{
			using Mode = Surface::MemoryMappingMode;

			const std::vector< std::pair< const char *, Mode > > cases{
				{"staging", Mode::Staging}, {"direct", Mode::Direct}, {"Direct", Mode::Automatic}, {"STAGING", Mode::Automatic}, {"", Mode::Automatic}, {"automatic", Mode::Automatic},
			};

			for ( const auto & [text, mode] : cases )
			{
				EXPECT_EQ(Surface::parseMemoryMappingMode(text), mode) << text;
			}
		}
	}
}
