#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Base/PixelFactory/Color.hpp"
#include "Graphics/MoonSurfacePhotometry.hpp"

using Ovl::Graphics::MoonSurfacePhotometry;
using Pixmap = MoonSurfacePhotometry::Pixmap;
using Ovl::Base::PixelFactory::ChannelMode;

namespace
{
	constexpr auto Pi{std::numbers::pi_v< float >};
	constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};

	/* A map whose pixel (x, y) is the value the function gives, in every channel of the mode. */
	template< typename function_t >
	Pixmap
	mapOf (uint32_t width, uint32_t height, ChannelMode mode, function_t && value)
	{
		Pixmap map{width, height, mode};
		const auto channels = map.channelCount();

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				for ( size_t c = 0; c < channels; ++c )
				{
					map.data()[(static_cast< size_t >(y) * width + x) * channels + c] = value(x, y);
				}
			}
		}

		return map;
	}
}

/* A uniform grey needs no correction: a table of ones, the near side as bright as the grey's linear value. */
TEST(MoonSurfacePhotometryTest, UniformGreyGivesOnes)
{
	for ( const auto mode : {ChannelMode::Grayscale, ChannelMode::RGB, ChannelMode::RGBA} )
	{
		const auto grey = mapOf(64, 32, mode, [] (uint32_t, uint32_t) { return uint8_t{128}; });
		const auto photometry = MoonSurfacePhotometry::measure(grey, true);
		ASSERT_TRUE(photometry.has_value());
		EXPECT_NEAR(photometry->nearSideAlbedo(), Ovl::Base::PixelFactory::sRGBToLinear(128.0F / 255.0F), 1.0e-6F);

		for ( uint32_t row = 0; row < MoonSurfacePhotometry::TableRows; ++row )
		{
			for ( uint32_t column = 0; column < MoonSurfacePhotometry::TableColumns; ++column )
			{
				ASSERT_NEAR(photometry->entry(row, column), 1.0F, 1.0e-5F) << row << ", " << column;
			}
		}

		/* Without the sRGB flag the value is taken as linear. */
		EXPECT_NEAR(MoonSurfacePhotometry::measure(grey, false)->nearSideAlbedo(), 128.0F / 255.0F, 1.0e-6F);
		EXPECT_NEAR(*MoonSurfacePhotometry::sphereMean(grey, false), 128.0F / 255.0F, 1.0e-6F);
	}
}

/* Dark east, bright west: lit from the east the moon shows its dark half, lit from the west its bright one. */
TEST(MoonSurfacePhotometryTest, HalfDarkNearSide)
{
	/* Columns right of the centre are east (longitude > 0). */
	const auto halves = mapOf(256, 128, ChannelMode::Grayscale, [] (uint32_t x, uint32_t) { return x >= 128 ? uint8_t{0} : uint8_t{255}; });
	const auto photometry = MoonSurfacePhotometry::measure(halves, false);
	ASSERT_TRUE(photometry.has_value());
	EXPECT_NEAR(photometry->nearSideAlbedo(), 0.5F, 1.0e-3F);

	const auto east = photometry->relativeBrightness({Pi / 2.0F, 0.0F});
	const auto west = photometry->relativeBrightness({-Pi / 2.0F, 0.0F});
	EXPECT_LT(east, 0.05F);
	EXPECT_GT(west, 1.95F);
	EXPECT_LE(west, 2.0F + 1.0e-5F);
	EXPECT_NEAR(photometry->relativeBrightness({0.0F, 0.0F}), 1.0F, 1.0e-3F) << "a full moon shows both halves";

	/* Half bright above, half dark below: the area-weighted mean is one half. */
	const auto northern = mapOf(64, 32, ChannelMode::Grayscale, [] (uint32_t, uint32_t y) { return y < 16 ? uint8_t{255} : uint8_t{0}; });
	EXPECT_NEAR(*MoonSurfacePhotometry::sphereMean(northern, false), 0.5F, 1.0e-5F);
}

/* Maps that cannot be measured: empty or black; a single pixel works. */
TEST(MoonSurfacePhotometryTest, EmptyBlackAndTinyMaps)
{
	const auto black = mapOf(16, 8, ChannelMode::RGB, [] (uint32_t, uint32_t) { return uint8_t{0}; });
	EXPECT_FALSE(MoonSurfacePhotometry::measure(black, true).has_value());
	EXPECT_FALSE(MoonSurfacePhotometry::sphereMean(black, true).has_value());
	EXPECT_FALSE(MoonSurfacePhotometry::measure(Pixmap{}, true).has_value());
	EXPECT_FALSE(MoonSurfacePhotometry::sphereMean(Pixmap{}, true).has_value());

	/* The far side alone lit: the near side is black. */
	const auto farOnly = mapOf(16, 8, ChannelMode::Grayscale, [] (uint32_t x, uint32_t) { return x < 4 || x >= 12 ? uint8_t{255} : uint8_t{0}; });
	EXPECT_FALSE(MoonSurfacePhotometry::measure(farOnly, false).has_value());
	EXPECT_TRUE(MoonSurfacePhotometry::sphereMean(farOnly, false).has_value());

	const auto single = mapOf(1, 1, ChannelMode::Grayscale, [] (uint32_t, uint32_t) { return uint8_t{200}; });
	const auto photometry = MoonSurfacePhotometry::measure(single, false);
	ASSERT_TRUE(photometry.has_value());
	EXPECT_NEAR(photometry->nearSideAlbedo(), 200.0F / 255.0F, 1.0e-6F);
	EXPECT_NEAR(photometry->relativeBrightness({0.3F, 0.2F}), 1.0F, 1.0e-5F);
}

/* The sub-solar point in the moon frame: full and new moon, a sun on the observer's right (east), the fallbacks. */
TEST(MoonSurfacePhotometryTest, SubSolarPoint)
{
	using Geometry = MoonSurfacePhotometry::MoonGeometry;

	struct Case
	{
		Geometry geometry;
		float longitude;
		float latitude;
		const char * what;
	};

	/* The observer looks along +Z with +Y up, so its right hand is -X. */
	const std::vector< Case > cases{
		{{{0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}}, 0.0F, 0.0F, "full moon: the sun behind the observer"},
		{{{-1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}}, Pi / 2.0F, 0.0F, "the sun on the observer's right: east"},
		{{{1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}}, -Pi / 2.0F, 0.0F, "the sun on the left: west"},
		{{{0.0F, 0.6F, -0.8F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}}, 0.0F, std::asin(0.6F), "the sun high in the north, behind the observer"},
		{{{0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}}, 0.0F, 0.0F, "a pole along the line of sight takes the fallback axis"},
		{{{-1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, -1.0F}}, Pi / 2.0F, 0.0F, "the fallback is +Y: the right is still east"},
		{{{0.0F, 0.0F, -1.0F}, {0.0F, NaN, 1.0F}, {0.0F, 1.0F, 0.0F}}, 0.0F, 0.0F, "a NaN in the line of sight"},
		{{{-1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {NaN, 1.0F, 0.0F}}, 0.0F, 0.0F, "a NaN in the pole"}
	};

	for ( const auto & entry : cases )
	{
		const auto point = MoonSurfacePhotometry::subSolarPoint(entry.geometry);
		EXPECT_NEAR(point.longitude, entry.longitude, 1.0e-6F) << entry.what;
		EXPECT_NEAR(point.latitude, entry.latitude, 1.0e-6F) << entry.what;
	}

	/* New moon: the sun beyond the moon, at longitude ±π. */
	const auto newMoon = MoonSurfacePhotometry::subSolarPoint({{0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}});
	EXPECT_NEAR(std::abs(newMoon.longitude), Pi, 1.0e-6F);
}

/* The look-up: bilinear between entries, longitudes wrapped, latitudes clamped, NaN neutral. */
TEST(MoonSurfacePhotometryTest, LookUp)
{
	/* Brightness that grows with longitude: the table is not flat. */
	const auto ramp = mapOf(128, 64, ChannelMode::Grayscale, [] (uint32_t x, uint32_t) { return static_cast< uint8_t >(40 + x); });
	const auto photometry = MoonSurfacePhotometry::measure(ramp, false);
	ASSERT_TRUE(photometry.has_value());

	const auto step = 5.0F * Pi / 180.0F;
	const auto at = [&photometry] (float longitude, float latitude) {
		return photometry->relativeBrightness({longitude, latitude});
	};

	/* On the grid the entry itself; halfway, the mean of the neighbours. */
	EXPECT_FLOAT_EQ(at(-Pi + 40.0F * step, -Pi / 2.0F + 20.0F * step), photometry->entry(20, 40));
	EXPECT_NEAR(at(-Pi + 40.5F * step, -Pi / 2.0F + 20.0F * step), 0.5F * (photometry->entry(20, 40) + photometry->entry(20, 41)), 1.0e-5F);
	EXPECT_NEAR(at(-Pi + 40.0F * step, -Pi / 2.0F + 20.5F * step), 0.5F * (photometry->entry(20, 40) + photometry->entry(21, 40)), 1.0e-5F);
	EXPECT_NE(photometry->entry(18, 30), photometry->entry(18, 42));

	EXPECT_NEAR(at(3.0F * Pi, 0.1F), at(Pi, 0.1F), 1.0e-4F);
	EXPECT_NEAR(at(0.5F + 2.0F * Pi, 0.1F), at(0.5F, 0.1F), 1.0e-4F);
	EXPECT_FLOAT_EQ(at(0.3F, 2.0F), at(0.3F, Pi / 2.0F));
	EXPECT_FLOAT_EQ(at(0.3F, -7.0F), at(0.3F, -Pi / 2.0F));
	EXPECT_EQ(at(NaN, 0.0F), 1.0F);
	EXPECT_EQ(at(0.0F, NaN), 1.0F);
}
