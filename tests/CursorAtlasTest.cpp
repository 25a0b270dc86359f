/*
 * Checks a cache of mouse cursors that keeps one cursor per standard shape and one per name. Tests
 * call setCursor() and then look at what it left behind through standardCursor() and
 * customCursor(). The latter answers a pair: whether the name is known, and its cursor, which can
 * be null for a known name. The fixture holds the platform, a trace capture and the atlas. Every
 * fixture test calls start() first, because the harness does not exist before that. Errors of the
 * windowing library are recognised by the text "(errno:" in the captured traces.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "CursorAtlas.hpp"
#include "Graphics/ImageResource.hpp"
#include "PlatformManager.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::CursorAtlas;
using Ovl::CursorType;
using Ovl::Base::Severity;
using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Base::PixelFactory::Pixmap;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::TraceCapture;

namespace
{
	/* A started window (or windowless instance) with an atlas that goes before the windowing library stops. */
	class CursorAtlasTest : public ::testing::Test
	{
		protected:

			// Has to return void, because a failing ASSERT_TRUE leaves the function with a plain
			// return. The items are the command line arguments of the instance, such as "-W" for a
			// windowless one.
			void
			start (std::vector< std::string > items)
			{
				m_harness = std::make_unique< PlatformHarness >(std::move(items));
				// The size goes into the settings of the harness, so it is written after the
				// harness is built and before startWindow().
				m_harness->settings().set< int >("Core/Video/Window/Width", 160);
				m_harness->settings().set< int >("Core/Video/Window/Height", 120);

				ASSERT_TRUE(m_harness->startPlatform());
				ASSERT_TRUE(m_harness->startWindow());
			}

			void
			TearDown () override
			{
				m_atlas.clear();
			}

			// The order of these members matters: they are destroyed in reverse, so the atlas goes
			// first and the harness last.
			std::unique_ptr< PlatformHarness > m_harness;
			TraceCapture m_traces;
			CursorAtlas m_atlas;
	};

	// Gives width * height opaque RGBA pixels of one red level, row after row. An 8 x 8 image is
	// 64 pixels, so 256 bytes.
	std::vector< unsigned char >
	solidImage (int width, int height, unsigned char red)
	{
		std::vector< unsigned char > pixels;

		for ( int index = 0; index < width * height; ++index )
		{
			pixels.insert(pixels.end(), {red, 0, 0, 255});
		}

		return pixels;
	}
}

TEST(NotAllowedCursorTest, DrawnAsARedRingWithABar)
{
	constexpr int Size = Ovl::PlatformSpecific::WindowingLibrary::NotAllowedCursorSize;
	const auto * pixels = Ovl::PlatformSpecific::WindowingLibrary::notAllowedCursorPixels();

	// Rows follow each other without padding, four bytes per pixel: pixel (x, y) starts at byte (y
	// * Size + x) * 4, and index 3 of the result is its alpha.
	const auto at = [pixels] (int x, int y) {
		return std::array< unsigned char, 4 >{pixels[(y * Size + x) * 4], pixels[(y * Size + x) * 4 + 1], pixels[(y * Size + x) * 4 + 2], pixels[(y * Size + x) * 4 + 3]};
	};

	/* Transparent corners, a red centre (on the bar) and a red ring on the axes. */
	EXPECT_EQ(at(0, 0)[3], 0);
	EXPECT_EQ(at(Size - 1, Size - 1)[3], 0);
	EXPECT_EQ(at(Size / 2, Size / 2), (std::array< unsigned char, 4 >{220, 20, 20, 255}));
	EXPECT_EQ(at(Size / 2, 2), (std::array< unsigned char, 4 >{220, 20, 20, 255}));
	/* Off the bar, inside the ring: transparent. */
	EXPECT_EQ(at(Size / 2 + 2, Size / 2 - 3)[3], 0);
}

TEST_F(CursorAtlasTest, StandardShapesAreMadeOnceEachAndShown)
{
	this->start({});

	// Walks the shapes by their numeric value, which relies on the enumeration running without
	// gaps from 0 to StandardCursorCount - 1.
	for ( uint8_t value = 0; value < CursorAtlas::StandardCursorCount; ++value )
	{
		SCOPED_TRACE(static_cast< int >(value));
		const auto type = static_cast< CursorType >(value);

		m_atlas.setCursor(m_harness->window(), type);
		auto * first = m_atlas.standardCursor(type);

		ASSERT_NE(first, nullptr);
		m_atlas.setCursor(m_harness->window(), type);
		// The same pointer after a second request shows that the cached cursor was used again.
		EXPECT_EQ(m_atlas.standardCursor(type), first);
	}

	/* Out of the enumeration: nothing. */
	m_atlas.setCursor(m_harness->window(), static_cast< CursorType >(7));
	EXPECT_EQ(m_atlas.standardCursor(static_cast< CursorType >(7)), nullptr);

	m_atlas.resetCursor(m_harness->window());
	PlatformHarness::pumpEvents(1);
	// One check covers every shape, the value outside the enumeration and the reset, since the
	// capture has been running since the fixture was built.
	EXPECT_FALSE(m_traces.anyContains("(errno:"));

	m_atlas.clear();
	EXPECT_EQ(m_atlas.standardCursor(CursorType::Arrow), nullptr);
}

TEST_F(CursorAtlasTest, NamedCursorKeepsItsFirstImageUntilCleared)
{
	this->start({});

	// The two images differ in their red level only, so size and position cannot explain a
	// different result.
	const auto red = solidImage(8, 8, 255);
	const auto dark = solidImage(8, 8, 10);

	m_atlas.setCursor(m_harness->window(), "pointer", {8, 8}, red.data(), {1, 1});
	const auto first = m_atlas.customCursor("pointer");

	ASSERT_TRUE(first.first);
	ASSERT_NE(first.second, nullptr);

	m_atlas.setCursor(m_harness->window(), "pointer", {8, 8}, dark.data(), {1, 1});
	// Compares the complete pair: an unchanged pointer means that the dark pixels were ignored for
	// a name already known.
	EXPECT_EQ(m_atlas.customCursor("pointer"), first);

	m_atlas.clear();
	// Clearing forgets the name itself, not only its cursor, so the next call with that name
	// creates a cursor again.
	EXPECT_FALSE(m_atlas.customCursor("pointer").first);

	m_atlas.setCursor(m_harness->window(), "pointer", {8, 8}, dark.data(), {1, 1});
	EXPECT_TRUE(m_atlas.customCursor("pointer").first);
	EXPECT_NE(m_atlas.customCursor("pointer").second, nullptr);
}

TEST_F(CursorAtlasTest, FailedCreationIsRememberedAsTheDefaultCursor)
{
	this->start({});

	const auto pixels = solidImage(4, 4, 255);

	/* The windowing library refuses an empty image (and reports it). */
	m_atlas.setCursor(m_harness->window(), "broken", {0, 4}, pixels.data(), {0, 0});

	// The name is known but has no cursor: the failed creation takes the place of a cursor in the
	// cache.
	EXPECT_EQ(m_atlas.customCursor("broken"), (std::pair< bool, GLFWcursor * >{true, nullptr}));
	EXPECT_TRUE(m_traces.anyContains("(errno:"));

	/* Good pixels under that name change nothing until the atlas is cleared. */
	m_atlas.setCursor(m_harness->window(), "broken", {4, 4}, pixels.data(), {0, 0});
	EXPECT_EQ(m_atlas.customCursor("broken").second, nullptr);
}

TEST_F(CursorAtlasTest, PixmapsAreExpandedToRGBA)
{
	this->start({});

	Pixmap< uint8_t > gray{3, 2, ChannelMode::Grayscale};
	m_atlas.setCursor(m_harness->window(), "gray", gray, {0, 0});
	// One channel per pixel is accepted. Only the existence of the cursor is checked here, not the
	// expanded pixels.
	EXPECT_NE(m_atlas.customCursor("gray").second, nullptr);

	Pixmap< uint8_t > rgba{5, 5, ChannelMode::RGBA};
	m_atlas.setCursor(m_harness->window(), "rgba", rgba, {2, 2});
	EXPECT_NE(m_atlas.customCursor("rgba").second, nullptr);

	/* The empty pixmap has 3 channels and nothing to expand. */
	m_atlas.setCursor(m_harness->window(), "empty", Pixmap< uint8_t >{}, {0, 0});
	EXPECT_EQ(m_traces.count(Severity::Error, "CursorAtlas", "The cursor image 'empty' cannot be expanded to RGBA !"), 1U);
	// Unlike a creation refused by the windowing library, a failed expansion leaves the name
	// unknown, so a later call can still supply an image for it.
	EXPECT_FALSE(m_atlas.customCursor("empty").first);
}

TEST_F(CursorAtlasTest, WindowlessInstanceCachesWithoutShowing)
{
	this->start({"-W"});

	/* The window-less start left the windowing library down: the first cursor starts it. */
	EXPECT_FALSE(Ovl::PlatformManager::isGLFWReady());

	const auto pixels = solidImage(4, 4, 255);

	m_atlas.setCursor(m_harness->window(), CursorType::Crosshair);
	EXPECT_TRUE(Ovl::PlatformManager::isGLFWReady());
	m_atlas.setCursor(m_harness->window(), "pointer", {4, 4}, pixels.data(), {0, 0});
	m_atlas.resetCursor(m_harness->window());

	// Both cursors exist in the cache although this instance has no window to show them on.
	EXPECT_NE(m_atlas.standardCursor(CursorType::Crosshair), nullptr);
	EXPECT_NE(m_atlas.customCursor("pointer").second, nullptr);
	EXPECT_FALSE(m_traces.anyContains("(errno:"));
}

TEST_F(CursorAtlasTest, ALoadedImageResourceBecomesACursorUnderItsName)
{
	this->start({});

	// Declared before the image resources built from it, so it is destroyed after them.
	Ovl::Tests::ResourceProviderDouble provider;
	const auto unloaded = std::make_shared< Ovl::Graphics::ImageResource >(provider, "later");
	m_atlas.setCursor(m_harness->window(), unloaded, {0, 0});
	EXPECT_FALSE(m_atlas.customCursor("later").first) << "nothing before the image is loaded";

	const auto hand = std::make_shared< Ovl::Graphics::ImageResource >(provider, "Cursors/hand");
	ASSERT_TRUE(hand->load(Pixmap< uint8_t >{6, 6, ChannelMode::Grayscale}));
	m_atlas.setCursor(m_harness->window(), hand, {3, 3});

	EXPECT_NE(m_atlas.customCursor("Cursors/hand").second, nullptr) << "a grey image is expanded to RGBA";
	EXPECT_TRUE(hand->localDataRetained()) << "its pixels stay for a later creation";
	EXPECT_EQ(hand->localDataLeaseCount(), 0U) << "the lease is given back";
	EXPECT_EQ(hand->data().channelCount(), 1U) << "the resource keeps its own pixels";
}
