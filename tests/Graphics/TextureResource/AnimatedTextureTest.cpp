/*
 * Drives animated 2D and cubemap textures from end to end on a window-less renderer: generated
 * pixmaps become movies, movies become layered images, and the texels are drawn back and compared
 * byte by byte. The fixture holds the renderer harness, the painter and the captured traces that
 * the tests share, and its helpers chain: movie() feeds texture(), whose result goes to
 * expectLayers(). Settings steer the level count and the compression, so a test changes them
 * before it creates the texture meant to follow them. Failures are checked by the status they
 * leave and by the trace they write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CubemapMovieResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/AnimatedTextureCubemap.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Settings.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TexelComparison.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	namespace
	{
		using Base::PixelFactory::ChannelMode;
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
		using Tests::expectNear;

		/* A size × size frame whose texels tell the frame apart: smooth gradients (block compression keeps them close), blue by frame. */
		Pixmap8
		framePicture (uint32_t size, uint32_t frame, uint8_t alpha = 255)
		{
			Pixmap8 pixmap{size, size, ChannelMode::RGBA};
			auto & elements = pixmap.data();
			// A size of 8 gives a step of 32: red runs from 0 to 224 and green from 255 down to
			// 31. The size must lie between 1 and 256, as zero would divide by zero and a larger
			// one would round the step to 0 and flatten both gradients.
			const auto step = 256 / size;

			for ( uint32_t texel = 0; texel < size * size; ++texel )
			{
				const auto x = texel % size;
				const auto y = texel / size;
				elements[texel * 4 + 0] = static_cast< uint8_t >(x * step);
				elements[texel * 4 + 1] = static_cast< uint8_t >(255 - y * step);
				// Frames 0, 1 and 2 give 30, 120 and 210. A frame 3 would reach 300 and wrap to
				// 44, too close to frame 0 to tell them apart under a loose tolerance.
				elements[texel * 4 + 2] = static_cast< uint8_t >(30 + frame * 90);
				elements[texel * 4 + 3] = alpha;
			}

			return pixmap;
		}

		/* An opaque grey ramp (at most 16 × 16, frame 0 or 1), brighter by frame. */
		Pixmap8
		greyPicture (uint32_t size, uint32_t frame)
		{
			Pixmap8 pixmap{size, size, ChannelMode::RGBA};
			auto & elements = pixmap.data();

			for ( uint32_t texel = 0; texel < size * size; ++texel )
			{
				// The brightest texel of a 16 × 16 picture in frame 1 is 150 + 60 + 30 = 240,
				// which still fits a byte; a frame 2 would reach 270 and wrap.
				const auto value = static_cast< uint8_t >((texel % size) * 10 + (texel / size) * 4 + frame * 30);
				elements[texel * 4 + 0] = elements[texel * 4 + 1] = elements[texel * 4 + 2] = value;
				elements[texel * 4 + 3] = 255;
			}

			return pixmap;
		}

		/* A grey level as a view with the (R, R, R, 1) mapping samples it. */
		std::vector< uint8_t >
		greyAsRGBA (const Pixmap8 & rgba)
		{
			std::vector< uint8_t > result;

			// One step per RGBA texel: red stands for the grey level and alpha is forced to 255,
			// so the input must have four channels, with red, green and blue equal.
			for ( size_t index = 0; index < rgba.data().size(); index += 4 )
			{
				result.insert(result.end(), {rgba.data()[index], rgba.data()[index], rgba.data()[index], 255});
			}

			return result;
		}

		/* The renderer with the movie containers started, as the core declares them. */
		class AnimatedTextureTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here ends the set-up and skips the test body, but GoogleTest
					// still runs TearDown(), with the painter left null.
					ASSERT_TRUE(m_harness.start());

					auto & resources = m_harness.resources();
					// Each movie container shares its store name with the container of the
					// textures made from it. All four are declared before initialize(), which
					// brings them up.
					resources.declareContainer< MovieResource >("Movie manager", "Movies");
					resources.declareContainer< AnimatedTexture2D >("Animated texture 2D manager", "Movies");
					resources.declareContainer< CubemapMovieResource >("Cubemap movie manager", "CubemapMovies");
					resources.declareContainer< AnimatedTextureCubemap >("Animated texture cubemap manager", "CubemapMovies");
					ASSERT_TRUE(resources.initialize());

					/* The uncompressed path unless a test asks for block compression. */
					this->settings().set("Core/Graphics/Texture/BlockCompression", false);

					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				void
				TearDown () override
				{
					// The painter was built on the harness's renderer, so it is released before
					// the resources are shut down.
					m_painter.reset();

					auto & resources = m_harness.resources();
					// Background work stops first, so that no load is running while resources are
					// unloaded and the manager terminates. The casts discard both results: a
					// refusal here does not fail the test.
					resources.stopBackgroundWork();
					static_cast< void >(resources.unloadUnusedResources());
					static_cast< void >(resources.terminate());
				}

				Settings & settings () noexcept { return m_harness.platform().settings(); }

				/* A loaded movie of these pictures, 40 ms each; the middle frame, when there are three or more, held by an image resource. */
				std::shared_ptr< MovieResource >
				movie (const std::string & name, const std::vector< Pixmap8 > & pictures)
				{
					std::vector< MovieResource::Frame > frames(pictures.size());

					for ( size_t index = 0; index < pictures.size(); ++index )
					{
						frames[index].duration = 40;

						// A movie of three pictures thus covers both sources a frame can have, an
						// image resource and a pixmap of its own, within one texture.
						if ( pictures.size() >= 3 && index == 1 )
						{
							frames[index].image = std::make_shared< ImageResource >(m_harness.resources(), name + "/frame1");
							EXPECT_TRUE(frames[index].image->load(pictures[index]));

							continue;
						}

						frames[index].pixmap = pictures[index];
					}

					auto resource = std::make_shared< MovieResource >(m_harness.resources(), name);
					// EXPECT rather than ASSERT, because the fatal macros return without a value
					// and so only compile in functions returning void. The resource comes back
					// even when the load failed.
					EXPECT_TRUE(resource->load(std::move(frames)));

					return resource;
				}

				/* The texture of a movie, sRGB when asked, loaded (created on the GPU) before returning. */
				std::shared_ptr< AnimatedTexture2D >
				texture (const std::shared_ptr< MovieResource > & source, bool sRGB = false)
				{
					auto resource = std::make_shared< AnimatedTexture2D >(m_harness.resources(), source->name());
					// The colour space is set before load(), since loading creates the image and
					// the image's format depends on it.
					EXPECT_TRUE(resource->enableSRGB(sRGB));
					EXPECT_TRUE(resource->load(source));
					// The status is read without waiting: the movie is already loaded, so the
					// texture is expected to finish inside load().
					EXPECT_EQ(resource->status(), Resources::Status::Loaded) << source->name();

					return resource;
				}

				/* Every layer as the array view fetches it and as its own per-frame view fetches it: both must be the expected texels. */
				void
				expectLayers (const AnimatedTexture2D & texture, uint32_t level, const std::vector< std::vector< uint8_t > > & expected, int tolerance, const std::string & what)
				{
					// The loop indexes the views by layer, so a wrong count must stop here. ASSERT
					// leaves this helper only; the calling test goes on.
					ASSERT_EQ(texture.frameImageViews().size(), expected.size()) << what;

					for ( uint32_t layer = 0; layer < expected.size(); ++layer )
					{
						const auto label = what + ", layer " + std::to_string(layer) + ", level " + std::to_string(level);
						expectNear(Tests::fetchTexels2D(m_harness.renderer(), *m_painter, texture, level, layer), expected[layer], tolerance, label + " (array view)");
						// No layer is passed this time: the frame's view covers a single layer, so
						// picking the view picks the frame. A view with a wrong base layer would
						// fail here while the array view still passed.
						expectNear(Tests::fetchTexels2D(m_harness.renderer(), *m_painter, *texture.image(), *texture.frameImageViews()[layer], *texture.sampler(), level), expected[layer], tolerance, label + " (frame view)");
					}
				}

				// Declared first and so destroyed last, after the painter that uses its renderer.
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				Tests::TraceCapture m_traces;
		};
	}

	TEST_F(AnimatedTextureTest, EachFrameIsOneLayerWithAViewOfItsOwn)
	{
		// An alpha of 200 lets the exact comparison below notice an alpha channel that was dropped
		// or forced to opaque.
		const std::vector< Pixmap8 > pictures{framePicture(8, 0, 200), framePicture(8, 1, 200), framePicture(8, 2, 200)};
		const auto source = this->movie("Flicker", pictures);

		const auto texture = std::make_shared< AnimatedTexture2D >(m_harness.resources(), "Flicker");

		/* Nothing to animate before the load. */
		EXPECT_EQ(texture->frameCount(), 0U);
		EXPECT_EQ(texture->duration(), 0U);
		// With a duration of 0 there is no cycle to wrap the time into, so any time has to answer
		// frame 0.
		EXPECT_EQ(texture->frameIndexAt(50), 0U);
		EXPECT_FALSE(texture->isGrayScale());
		EXPECT_EQ(texture->averageColor().red(), 0.0F);
		EXPECT_EQ(texture->averageColor().alpha(), 1.0F);

		ASSERT_TRUE(texture->load(source));
		ASSERT_EQ(texture->status(), Resources::Status::Loaded);
		ASSERT_TRUE(texture->isCreated());

		EXPECT_EQ(texture->type(), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
		EXPECT_TRUE(texture->request3DTextureCoordinates());
		EXPECT_EQ(texture->frameCount(), 3U);
		EXPECT_EQ(texture->duration(), 120U);
		// A frame includes its last millisecond: 40 is still frame 0 and 41 is frame 1. The time
		// 201 wraps by the 120 ms cycle to 81, just past the end of frame 1 at 80, hence frame 2.
		EXPECT_EQ(texture->frameIndexAt(40), 0U);
		EXPECT_EQ(texture->frameIndexAt(41), 1U);
		EXPECT_EQ(texture->frameIndexAt(120 + 81), 2U);
		EXPECT_NEAR(texture->averageColor().blue(), source->averageColor().blue(), 1e-6F);

		const auto image = texture->image();
		EXPECT_EQ(image->format(), VK_FORMAT_R8G8B8A8_UNORM);
		EXPECT_EQ(image->width(), 8U);
		EXPECT_EQ(image->mipLevels(), 1U) << "one level by default";
		EXPECT_EQ(image->arrayLayers(), 3U);
		// A plain layered image needs no creation flag, unlike the cubemap further down, which
		// must be cube compatible.
		EXPECT_EQ(image->createInfo().flags, 0U);
		EXPECT_EQ(texture->imageView()->createInfo().subresourceRange.layerCount, 3U);
		// The sampler's limit follows the level setting and not the image: it is 1 although the
		// only level is level 0.
		EXPECT_EQ(texture->sampler()->createInfo().maxLod, 1.0F);

		for ( uint32_t layer = 0; layer < 3; ++layer )
		{
			const auto & range = texture->frameImageViews()[layer]->createInfo().subresourceRange;
			EXPECT_EQ(range.baseArrayLayer, layer);
			EXPECT_EQ(range.layerCount, 1U);
		}

		// Uncompressed frames must come back bit for bit, hence the tolerance of 0.
		this->expectLayers(*texture, 0, {pictures[0].data(), pictures[1].data(), pictures[2].data()}, 0, "RGBA frames");

		/* Destroyed, the texture keeps its place but holds no GPU object. */
		EXPECT_TRUE(texture->destroyTexture());
		EXPECT_FALSE(texture->isCreated());
		EXPECT_TRUE(texture->frameImageViews().empty());
		// The count outlives the GPU objects because it does not come from the views, which are
		// gone by now.
		EXPECT_EQ(texture->frameCount(), 3U);
	}

	TEST_F(AnimatedTextureTest, LevelsFollowTheSettingAndGreyMoviesTakeOneChannel)
	{
		this->settings().set("Core/Graphics/Texture/MipMappingLevels", 20U);

		/* Twenty levels asked of 16 × 16 frames: the full chain of five, each level the engine's chain of that frame. */
		const std::vector< Pixmap8 > pictures{framePicture(16, 0), framePicture(16, 1)};
		const auto colour = this->texture(this->movie("Colour", pictures));
		ASSERT_EQ(colour->image()->mipLevels(), 5U);
		// The image stops at the five levels that 16 × 16 allows (16, 8, 4, 2, 1), while the
		// sampler keeps the 20 of the setting.
		EXPECT_EQ(colour->sampler()->createInfo().maxLod, 20.0F);

		std::vector< std::vector< uint8_t > > level2;

		for ( const auto & picture : pictures )
		{
			// The callback receives every level of one picture and copies out level 2, which is 4
			// × 4 here. Pictures are visited in frame order, so entry n of level2 is what layer n
			// must hold.
			ASSERT_TRUE(MipChain::build(picture, 5, {false, false, true}, [&level2] (uint32_t index, const Pixmap8 & level) {
				if ( index == 2 )
				{
					level2.push_back(level.data());
				}

				return true;
			}));
		}

		this->expectLayers(*colour, 2, level2, 0, "level 2");

		/* Opaque grey frames are stored as one channel and sampled as grey. */
		this->settings().set("Core/Graphics/Texture/MipMappingLevels", 1U);
		const std::vector< Pixmap8 > greys{greyPicture(8, 0), greyPicture(8, 1)};
		const auto grey = this->texture(this->movie("Grey", greys));
		EXPECT_EQ(grey->image()->format(), VK_FORMAT_R8_UNORM);
		// The image stores one byte per texel, but a fetch returns four channels, so the expected
		// pictures are expanded to (R, R, R, 255).
		this->expectLayers(*grey, 0, {greyAsRGBA(greys[0]), greyAsRGBA(greys[1])}, 0, "grey frames");

		/* One coloured frame keeps all four channels. */
		const auto mixed = this->texture(this->movie("Mixed", {greyPicture(8, 0), framePicture(8, 1)}));
		// All layers of a Vulkan image share one format, so a single coloured frame decides for
		// the grey one too.
		EXPECT_EQ(mixed->image()->format(), VK_FORMAT_R8G8B8A8_UNORM);
		this->expectLayers(*mixed, 0, {greyPicture(8, 0).data(), framePicture(8, 1).data()}, 0, "mixed frames");

		/* As sRGB, grey stays one channel only where R8_SRGB is fully usable. */
		const auto albedo = this->texture(this->movie("Albedo", greys), true);
		// The expected format is worked out from the renderer in use, so the test holds on devices
		// with and without a usable R8_SRGB.
		EXPECT_EQ(albedo->image()->format(), Texture2D::supportsGreyScaleColour(m_harness.renderer()) ? VK_FORMAT_R8_SRGB : VK_FORMAT_R8G8B8A8_SRGB);
	}

	TEST_F(AnimatedTextureTest, FramesAreBlockCompressedWhenTheDeviceAllowsIt)
	{
		// Overrides the value written by SetUp(), and has to come before the first texture is
		// created.
		this->settings().set("Core/Graphics/Texture/BlockCompression", true);
		ASSERT_TRUE(Texture2D::blockCompressionWanted(m_harness.renderer())) << "lavapipe samples BC formats";

		const std::vector< Pixmap8 > pictures{framePicture(16, 0), framePicture(16, 1), framePicture(16, 2)};
		const auto colour = this->texture(this->movie("Colour", pictures));
		EXPECT_EQ(colour->image()->format(), VK_FORMAT_BC7_UNORM_BLOCK);
		EXPECT_EQ(colour->image()->arrayLayers(), 3U);
		// BC7 is lossy, so each channel may be off by up to 8. The smooth gradients of the
		// pictures keep the error that small.
		this->expectLayers(*colour, 0, {pictures[0].data(), pictures[1].data(), pictures[2].data()}, 8, "BC7 frames");

		const auto albedo = this->texture(this->movie("Albedo", pictures), true);
		EXPECT_EQ(albedo->image()->format(), VK_FORMAT_BC7_SRGB_BLOCK);

		const std::vector< Pixmap8 > greys{greyPicture(16, 0), greyPicture(16, 1)};
		const auto grey = this->texture(this->movie("Grey", greys));
		EXPECT_EQ(grey->image()->format(), VK_FORMAT_BC4_UNORM_BLOCK);
		// BC4 keeps a single channel, so the expectation is the expanded grey again, here within
		// 4.
		this->expectLayers(*grey, 0, {greyAsRGBA(greys[0]), greyAsRGBA(greys[1])}, 4, "BC4 frames, sampled as grey");

		/* A single coloured frame makes the whole movie BC7. */
		EXPECT_EQ(AnimatedTexture2D::selectBlockFormat(this->movie("Mixed", {greyPicture(16, 0), framePicture(16, 1)})->frames(), false, false), BlockFormat::BC7);
		EXPECT_FALSE(m_traces.anyContains("falling back to uncompressed"));
	}

	TEST_F(AnimatedTextureTest, ReleasedFrameImagesComeBackForANewCreationOrFailIt)
	{
		/* Frame 1 is an image resource that can read its pixels back from a file once they are released. */
		const Tests::ScratchDirectory scratch;
		const auto file = scratch / "frame1.png";
		const auto picture = framePicture(8, 1);
		// PNG is lossless, so a frame read back from this file can be compared exactly with the
		// picture.
		ASSERT_TRUE(Base::PixelFactory::FileIO::write(picture, file));

		auto image = std::make_shared< ImageResource >(m_harness.resources(), "frame1");
		ASSERT_TRUE(image->load(picture));
		// This source is what allows the pixels to be dropped and read again later.
		image->setOwnSource(EncodedSource{file});

		std::vector< MovieResource::Frame > frames(2);
		frames[0].pixmap = framePicture(8, 0);
		// The test keeps its own pointer to the image, to release its pixels and check their
		// residency while the movie uses it. Frame 0 carries a pixmap and is not touched by that
		// release.
		frames[1].image = image;
		auto source = std::make_shared< MovieResource >(m_harness.resources(), "Released");
		ASSERT_TRUE(source->load(std::move(frames)));

		const auto texture = this->texture(source);
		ASSERT_TRUE(texture->isCreated());

		/* The upload made the frame's pixels releasable: the idle pass drops them. */
		const auto release = [&image] {
			// Passing a moment one second ahead and an idle time of zero makes the image count as
			// idle at once, without sleeping. An ASSERT in this lambda leaves the lambda only, not
			// the test.
			ASSERT_TRUE(image->releaseLocalDataIfIdle(std::chrono::steady_clock::now() + std::chrono::seconds{1}, std::chrono::nanoseconds{0}));
			ASSERT_FALSE(image->isLocalDataResident());
		};

		release();
		// The old image has to go first, so that the creation below really needs the frames'
		// pixels again.
		EXPECT_TRUE(texture->destroyTexture());
		ASSERT_TRUE(texture->createTexture(m_harness.renderer(), {})) << "the lease reads the file again";
		this->expectLayers(*texture, 0, {framePicture(8, 0).data(), picture.data()}, 0, "re-created from the reloaded frame");

		/* Without its file the frame cannot come back: the creation fails and says why. */
		release();
		std::filesystem::remove(file);
		EXPECT_TRUE(texture->destroyTexture());
		EXPECT_FALSE(texture->createTexture(m_harness.renderer(), {}));
		EXPECT_FALSE(texture->isCreated());
		EXPECT_TRUE(m_traces.anyContains("The images of animated texture 'Released' are not resident (their CPU copy was released) !"));
	}

	TEST_F(AnimatedTextureTest, ACubemapMovieLandsFaceKOfFrameFInLayer6FPlusK)
	{
		/* Every face of every frame one flat colour of its own. */
		const auto colourOf = [] (uint32_t frame, uint32_t face) {
			// The twelve colours all differ and stay within a byte: frame 0, face 0 is (20, 0,
			// 250) and frame 1, face 5 is (220, 100, 93). A swapped face or frame therefore shows
			// up as a wrong colour.
			return std::array< uint8_t, 4 >{static_cast< uint8_t >(20 + face * 40), static_cast< uint8_t >(frame * 100), static_cast< uint8_t >(250 - face * 30 - frame * 7), 255};
		};

		std::vector< CubemapMovieResource::Frame > frames(2);

		for ( uint32_t frame = 0; frame < frames.size(); ++frame )
		{
			for ( uint32_t face = 0; face < 6; ++face )
			{
				const auto rgba = colourOf(frame, face);
				auto & pixmap = frames[frame].faces[face];
				pixmap = Pixmap8{4, 4, ChannelMode::RGBA};

				for ( size_t texel = 0; texel < 16; ++texel )
				{
					// Writes the four bytes of one texel; a 4 × 4 face has 16 of them, so the last
					// copy starts at byte 60.
					std::copy(rgba.begin(), rgba.end(), pixmap.data().begin() + static_cast< std::ptrdiff_t >(texel * 4));
				}
			}

			frames[frame].duration = 100;
		}

		const auto movie = std::make_shared< CubemapMovieResource >(m_harness.resources(), "Caustics");
		ASSERT_TRUE(movie->load(std::move(frames)));

		const auto texture = std::make_shared< AnimatedTextureCubemap >(m_harness.resources(), "Caustics");
		EXPECT_EQ(texture->frameCount(), 0U);
		ASSERT_TRUE(texture->load(movie));
		ASSERT_EQ(texture->status(), Resources::Status::Loaded);

		EXPECT_EQ(texture->frameCount(), 2U);
		EXPECT_EQ(texture->duration(), 200U);
		// Frame 1 covers 101 to 200 ms.
		EXPECT_EQ(texture->frameIndexAt(150), 1U);
		EXPECT_TRUE(texture->isCubemapTexture());
		EXPECT_EQ(texture->type(), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);

		const auto image = texture->image();
		// Two frames of six faces each.
		EXPECT_EQ(image->arrayLayers(), 12U);
		EXPECT_EQ(image->mipLevels(), 1U);
		EXPECT_EQ(image->format(), VK_FORMAT_R8G8B8A8_UNORM);
		// Vulkan demands this flag on an image before a cube or cube array view may be made of it.
		EXPECT_NE(image->createInfo().flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 0U);
		// With the same default setting the 2D texture's sampler stops at 1; the cubemap's stops
		// at 0.
		EXPECT_EQ(texture->sampler()->createInfo().maxLod, 0.0F);

		/* One probe per face and frame: the face's centre direction, the frame as the cube index. */
		const std::array< const char *, 6 > directions{"vec3(1, 0, 0)", "vec3(-1, 0, 0)", "vec3(0, 1, 0)", "vec3(0, -1, 0)", "vec3(0, 0, 1)", "vec3(0, 0, -1)"};
		std::string probes;
		std::vector< uint8_t > expected;

		for ( uint32_t frame = 0; frame < 2; ++frame )
		{
			for ( uint32_t face = 0; face < 6; ++face )
			{
				// The fourth component selects the cube in the array. Frame 1, face 2 becomes
				// probe 8, which is also its layer, 6 × 1 + 2.
				probes += (probes.empty() ? "" : ", ") + std::string{"vec4("} + directions[face] + ", " + std::to_string(frame) + ")";
				const auto rgba = colourOf(frame, face);
				expected.insert(expected.end(), rgba.begin(), rgba.end());
			}
		}

		// One pixel per probe: gl_FragCoord.x is 0.5 to 11.5, which int() turns into 0 to 11. The
		// width, the array size and the number of probes must stay equal. Each face is flat, so
		// filtering at its centre cannot change the colour.
		const auto pixels = Tests::drawTexels(m_harness.renderer(), *m_painter, 12, 1, "samplerCubeArray", "texture(uTexture, vec4[12](" + probes + ")[int(gl_FragCoord.x)])", [&texture] (const Vulkan::DescriptorSet & set) {
			return set.writeCombinedImageSampler(0, *texture);
		});
		expectNear(pixels, expected, 0, "face k of frame f");
	}

	TEST_F(AnimatedTextureTest, AFailedMovieIsReplacedByTheLoadedDefaultMovie)
	{
		auto * movies = m_harness.resources().container< MovieResource >();
		ASSERT_NE(movies, nullptr);
		// Loaded up front, so that the default is ready to step in at the moment the other movie
		// fails.
		const auto fallback = movies->getResource("Default", false);
		ASSERT_TRUE(fallback->isLoaded());

		/* The texture waits for a movie whose frames then turn out not to stack. */
		const auto broken = std::make_shared< MovieResource >(m_harness.resources(), "Broken");
		const auto texture = std::make_shared< AnimatedTexture2D >(m_harness.resources(), "Broken");
		// Accepting a movie that is not loaded yet is no failure: the texture stays in Loading
		// until that movie succeeds or fails.
		ASSERT_TRUE(texture->load(broken));
		EXPECT_EQ(texture->status(), Resources::Status::Loading);

		std::vector< MovieResource::Frame > frames(2);
		frames[0].pixmap = framePicture(8, 0);
		// A 4 × 4 frame cannot join an 8 × 8 one, since the layers of an image share one size.
		frames[1].pixmap = framePicture(4, 1);
		EXPECT_FALSE(broken->load(std::move(frames)));

		// No wait is needed: the movie's failure reaches the texture inside the load() call above,
		// and the creation from the default ends there too.
		ASSERT_EQ(texture->status(), Resources::Status::Loaded);
		EXPECT_EQ(texture->localData(), fallback);
		// Five frames, 32 texels wide, are the default movie's; the broken one had two, of 8 and
		// 4.
		EXPECT_EQ(texture->frameCount(), 5U);
		EXPECT_EQ(texture->image()->arrayLayers(), 5U);
		EXPECT_EQ(texture->image()->width(), 32U);
		EXPECT_TRUE(m_traces.anyContains("The resource 'Broken' (AnimatedTexture2DResource) goes on without its failed dependency 'Broken' (MovieResource)."));

		/* The default itself failing has nothing to fall back to. */
		EXPECT_FALSE(texture->onDependencyFailed(*fallback));
	}

	TEST_F(AnimatedTextureTest, DescriptionsAndEmptyMoviesAreRefused)
	{
		const Json::Value description{Json::objectValue};

		const auto described = std::make_shared< AnimatedTexture2D >(m_harness.resources(), "Described");
		EXPECT_FALSE(described->load(description));
		EXPECT_EQ(described->status(), Resources::Status::Unloaded) << "no load step ran";
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "AnimatedTexture2DResource", "This type of resource is not intended to be loaded this way !"), 1U);

		const auto describedCube = std::make_shared< AnimatedTextureCubemap >(m_harness.resources(), "DescribedCube");
		EXPECT_FALSE(describedCube->load(description));
		EXPECT_EQ(describedCube->status(), Resources::Status::Unloaded);
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "AnimatedTextureCubemapResource", "This type of resource is not intended to be loaded this way !"), 1U);

		const auto empty = std::make_shared< AnimatedTexture2D >(m_harness.resources(), "Empty");
		// The empty pointer is typed to select the overload that takes a movie. Unlike a
		// description, which leaves the texture Unloaded, it ends in Failed.
		EXPECT_FALSE(empty->load(std::shared_ptr< MovieResource >{}));
		EXPECT_EQ(empty->status(), Resources::Status::Failed);
		EXPECT_TRUE(m_traces.anyContains("The movie resource is an empty smart pointer !"));

		const auto emptyCube = std::make_shared< AnimatedTextureCubemap >(m_harness.resources(), "EmptyCube");
		EXPECT_FALSE(emptyCube->load(std::shared_ptr< CubemapMovieResource >{}));
		EXPECT_EQ(emptyCube->status(), Resources::Status::Failed);
		EXPECT_TRUE(m_traces.anyContains("The cubemap movie resource is an empty smart pointer !"));

		/* The default load takes the store's placeholder movie. */
		const auto placeholder = std::make_shared< AnimatedTextureCubemap >(m_harness.resources(), "Placeholder");
		ASSERT_TRUE(placeholder->load());
		ASSERT_EQ(placeholder->status(), Resources::Status::Loaded);
		EXPECT_EQ(placeholder->localData()->name(), "Default");
		// Five cubes of six faces.
		EXPECT_EQ(placeholder->image()->arrayLayers(), 30U);
	}

	TEST_F(AnimatedTextureTest, TheBindlessTableBindsTheFrameOfTheSceneTime)
	{
		const auto texture = this->texture(this->movie("Flicker", {framePicture(4, 0), framePicture(4, 1), framePicture(4, 2)}));
		const auto & views = texture->frameImageViews();
		ASSERT_EQ(views.size(), 3U);

		// Pairs of a scene time and the frame it must bind, for a cycle of 3 × 40 = 120 ms. The
		// time 121 wraps to 1, frame 0, and 120045 drops a thousand whole cycles to leave 45,
		// frame 1.
		for ( const auto & [time, frame] : std::vector< std::pair< uint32_t, size_t > >{{0, 0}, {40, 0}, {41, 1}, {100, 2}, {121, 0}, {1000 * 120 + 45, 1}} )
		{
			const auto view = BindlessTextureManager::animatedFrameView(*texture, time);
			ASSERT_TRUE(view.has_value()) << time;
			EXPECT_EQ(*view, views[frame]) << "t = " << time;
		}

		/* A single frame, or a texture that is not animated, is bound as a still image. */
		const auto still = this->texture(this->movie("Still", {framePicture(4, 0)}));
		EXPECT_FALSE(BindlessTextureManager::animatedFrameView(*still, 10).has_value());

		auto image = std::make_shared< ImageResource >(m_harness.resources(), "Image");
		ASSERT_TRUE(image->load(framePicture(4, 0)));
		const auto plain = std::make_shared< Texture2D >(m_harness.resources(), "Image");
		ASSERT_TRUE(plain->load(image));
		EXPECT_FALSE(BindlessTextureManager::animatedFrameView(*plain, 10).has_value());
	}
}
