/*
 * Loads images from files, pixmaps, pack recipes and a resource store, then checks their pixels,
 * metadata, status and trace messages. The fixture creates image files by writing raw texels and
 * running an external converter, and builds resources on a provider double. Several tests follow
 * one cycle: load, release the pixels, then acquire a lease that brings them back from the image's
 * source. A source is attached before the load and comes into play again at that reacquisition.
 * The last test runs the same cycle through a real resource manager and its store directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Graphics/ImageResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::PixelFactory::Channel;
		using Base::PixelFactory::ChannelMode;
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

		// Trace counts below are filtered by this tag, so messages logged under other tags do not
		// affect them.
		constexpr auto Tag{ImageResource::ClassId};
		constexpr uint32_t Width{8};
		constexpr uint32_t Height{4};

		/* A colourful pattern, RGB or RGBA, row by row: no two texels alike, nothing grey. */
		std::vector< uint8_t >
		pattern (uint32_t channels)
		{
			std::vector< uint8_t > bytes;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					// The factors keep the values within a byte at the largest coordinates (7, 3):
					// red reaches 216, green falls to 65, blue stays at or below 179 and alpha
					// falls to 55. A larger Width or Height needs smaller factors.
					bytes.push_back(static_cast< uint8_t >(20 + x * 28));
					bytes.push_back(static_cast< uint8_t >(200 - y * 45));
					bytes.push_back(static_cast< uint8_t >(60 + (x ^ y) * 17));

					if ( channels == 4 )
					{
						bytes.push_back(static_cast< uint8_t >(255 - (x + y) * 20));
					}
				}
			}

			return bytes;
		}

		/* The RGBA form of an RGB pattern (alpha 255). */
		std::vector< uint8_t >
		opaque (const std::vector< uint8_t > & rgb)
		{
			std::vector< uint8_t > rgba;

			// The input length must be a multiple of 3, as the loop reads three elements at a
			// time.
			for ( size_t index = 0; index < rgb.size(); index += 3 )
			{
				rgba.insert(rgba.end(), {rgb[index], rgb[index + 1], rgb[index + 2], 255});
			}

			return rgba;
		}

		/* A pixmap whose alpha holds `transparent` texels at 0, `middle` at 128 and the rest at 255. */
		Pixmap8
		alphaMix (size_t transparent, size_t middle)
		{
			Pixmap8 pixmap{10, 10, ChannelMode::RGBA};
			auto & elements = pixmap.data();

			for ( size_t texel = 0; texel < 100; ++texel )
			{
				// The transparent texels come first, then the middle ones. alphaMix(95, 5) gives
				// texels 0 to 94 alpha 0 and 95 to 99 alpha 128, leaving none at 255. The colour
				// elements are not set here.
				elements[texel * 4 + 3] = texel < transparent ? 0 : (texel < transparent + middle ? 128 : 255);
			}

			return pixmap;
		}

		class ImageResourceTest : public ::testing::Test
		{
			protected:

				/* Writes the raw texels and has ImageMagick turn them into the file. */
				std::filesystem::path
				makeFile (const std::string & name, uint32_t channels, const std::vector< uint8_t > & bytes, const std::vector< std::string > & options = {}) const
				{
					// The raw file has no header, so its length must match the size, depth and
					// channel count given to the converter: 8 × 4 × 3 = 96 bytes for RGB.
					const auto raw = m_scratch.write(name + ".raw", std::string_view{reinterpret_cast< const char * >(bytes.data()), bytes.size()});
					const auto path = m_scratch / name;
					const auto size = std::to_string(Width) + "x" + std::to_string(Height);

					std::vector< std::string > arguments{"convert", "-size", size, "-depth", "8", std::string{channels == 4 ? "rgba:" : (channels == 3 ? "rgb:" : "gray:")} + raw.string()};
					// The options stand between input and output, so they act on the texels
					// already read and on how the result is written. The output format follows
					// from the extension in the name.
					arguments.insert(arguments.end(), options.begin(), options.end());
					arguments.push_back(path.string());
					// ASSERT_EQ would not compile here, because fatal assertions need a function
					// that returns void.
					EXPECT_EQ(Tests::runTool(arguments), 0) << name;

					return path;
				}

				std::shared_ptr< ImageResource >
				image (const std::string & name) { return std::make_shared< ImageResource >(m_provider, name); }

				/* Releases the pixels at once, as the idle pass would. */
				static void
				release (ImageResource & resource)
				{
					// The resource must be marked releasable first. A time one second ahead and a
					// zero duration let the release succeed without the test having to sleep. A
					// fatal failure here returns from this helper but does not end the calling
					// test.
					resource.markLocalDataReleasable();
					ASSERT_TRUE(resource.releaseLocalDataIfIdle(std::chrono::steady_clock::now() + std::chrono::seconds{1}, std::chrono::nanoseconds{0}));
					ASSERT_FALSE(resource.isLocalDataResident());
				}

				// The images are built on this provider. They are local to the test bodies and so
				// are destroyed before the fixture's members.
				Tests::ResourceProviderDouble m_provider;
				Tests::ScratchDirectory m_scratch;
				Tests::TraceCapture m_traces;
		};

		struct FileCase
		{
			const char * file;
			uint32_t channels;
			std::vector< std::string > options;
			/* The largest difference allowed per element (lossy formats). */
			int tolerance;
		};
	}

	TEST_F(ImageResourceTest, EveryReadableFormatLoadsAsFourChannelsOrOneForGrey)
	{
		OVALIS_REQUIRE_TOOL("convert");

		// Lossless formats must match exactly, while the JPEG may differ by up to 12 per element.
		// The flipped alpha.tga is compared with the unflipped pattern, so its loaded rows must
		// run from top to bottom again.
		const std::vector< FileCase > cases{
			{"colour.png", 3, {}, 0},
			{"alpha.png", 4, {}, 0},
			{"colour.tga", 3, {"-orient", "TopLeft"}, 0},
			/* Rows stored bottom-up, as the file's origin says. */
			{"alpha.tga", 4, {"-flip"}, 0},
			{"colour.tif", 3, {}, 0},
			{"alpha.webp", 4, {"-define", "webp:lossless=true"}, 0},
			{"colour.jpg", 3, {"-quality", "100"}, 12},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.file);

			const auto source = pattern(entry.channels);
			// Three-channel files are expected to gain an alpha of 255; four-channel files must
			// keep the alpha they were written with.
			const auto expected = entry.channels == 4 ? source : opaque(source);
			const auto resource = this->image(entry.file);

			ASSERT_TRUE(resource->load(this->makeFile(entry.file, entry.channels, source, entry.options)));
			ASSERT_TRUE(resource->isLoaded());

			const auto & pixels = resource->data();
			ASSERT_EQ(pixels.channelCount(), 4U);
			ASSERT_EQ(pixels.width(), Width);
			ASSERT_EQ(pixels.height(), Height);

			for ( size_t index = 0; index < expected.size(); ++index )
			{
				ASSERT_NEAR(pixels.data()[index], expected[index], entry.tolerance) << "element " << index;
			}

			EXPECT_FALSE(resource->isGrayScale());
		}

		/* A grey-scale file keeps its single channel. */
		std::vector< uint8_t > grey(Width * Height);

		for ( size_t index = 0; index < grey.size(); ++index )
		{
			// The 32 texels get the values 0, 8 and so on up to 248, which fit in a byte.
			grey[index] = static_cast< uint8_t >(index * 8);
		}

		const auto greyImage = this->image("grey");
		ASSERT_TRUE(greyImage->load(this->makeFile("grey.png", 1, grey)));
		EXPECT_EQ(greyImage->data().channelCount(), 1U);
		EXPECT_TRUE(greyImage->isGrayScale());
		EXPECT_EQ(greyImage->data().data(), grey);

		/* A radiance file decodes to 8 bits per channel. */
		const auto hdr = this->image("radiance");
		// Just the shape is checked here, not the texel values.
		ASSERT_TRUE(hdr->load(this->makeFile("colour.hdr", 3, pattern(3))));
		EXPECT_EQ(hdr->data().channelCount(), 4U);
		EXPECT_EQ(hdr->width(), Width);
	}

	TEST_F(ImageResourceTest, ColourConversionWarnsUnlessQuiet)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto path = this->makeFile("colour.png", 3, pattern(3));
		const std::string warning{"The pixmap for resource 'loud' color channel mismatch the system ! Converting to RGBA ..."};
		// The flag is static and thus shared with the other tests in the process, so its value is
		// saved here and put back at the end.
		const auto previous = Resources::ResourceTrait::s_quietConversion.load();

		Resources::ResourceTrait::s_quietConversion = false;
		ASSERT_TRUE(this->image("loud")->load(path));
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, Tag, warning), 1U);

		Resources::ResourceTrait::s_quietConversion = true;
		// The second image has its own name, so the search below cannot match the warning already
		// logged for 'loud'.
		ASSERT_TRUE(this->image("quiet")->load(path));
		EXPECT_FALSE(m_traces.anyContains("'quiet' color channel mismatch"));

		Resources::ResourceTrait::s_quietConversion = previous;
	}

	TEST_F(ImageResourceTest, GPUContainersAndUnreadableFilesFail)
	{
		// The mixed-case extensions check that containers are recognised whatever the letter case.
		// The content is plain text, so the rejection has to come from the name.
		for ( const auto * file : {"Bricks.KTX2", "sky.basis", "old.Dds"} )
		{
			const auto path = m_scratch.write(file, "not decoded");
			const auto resource = this->image(file);

			EXPECT_FALSE(resource->load(path));
			EXPECT_EQ(resource->status(), Resources::Status::Failed);
			EXPECT_TRUE(m_traces.anyContains(std::string{"The image '"} + file + "' is a GPU container (")) << file;
			EXPECT_TRUE(m_traces.anyContains("it belongs to the GPUTextures store, not to Images")) << file;
		}

		const auto broken = this->image("broken");
		EXPECT_FALSE(broken->load(m_scratch.write("broken.png", "no PNG at all")));
		EXPECT_EQ(broken->status(), Resources::Status::Failed);
		// The inner double quotes are those the standard library adds when a filesystem path is
		// written to a stream.
		EXPECT_TRUE(m_traces.anyContains("Unable to load the image file '\"" + (m_scratch / "broken.png").string() + "\"' !"));

		// Loading from a JSON value is not supported for images: it must fail and log exactly one
		// error. The variable ends in an underscore because inline is a keyword.
		const auto inline_ = this->image("inline");
		EXPECT_FALSE(inline_->load(Json::Value{Json::objectValue}));
		EXPECT_EQ(inline_->status(), Resources::Status::Failed);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "This method can't be used !"), 1U);
	}

	TEST_F(ImageResourceTest, TheDefaultImageIsOpaqueNoiseThatKeepsItsPixels)
	{
		// Two images of the same name are loaded so that their noise can be compared.
		const auto first = this->image("Default");
		const auto second = this->image("Default");
		ASSERT_TRUE(first->load());
		ASSERT_TRUE(second->load());

		const auto & pixels = first->data();
		ASSERT_EQ(pixels.width(), 64U);
		ASSERT_EQ(pixels.height(), 64U);
		ASSERT_EQ(pixels.channelCount(), 4U);

		for ( size_t index = 3; index < pixels.data().size(); index += 4 )
		{
			ASSERT_EQ(pixels.data()[index], 255) << "texel " << index / 4;
		}

		EXPECT_NE(first->data().data(), second->data().data()) << "the noise differs from one image to the next";
		EXPECT_FALSE(first->releasesLocalData()) << "nothing to reload it from";
	}

	TEST_F(ImageResourceTest, BinaryAlphaMasksNeedNinetyPercentOfExtremeAlphas)
	{
		struct Case
		{
			const char * what;
			Pixmap8 pixmap;
			bool expected;
		};

		// The share counts alphas at 0 or 255 together: 95 of 100 passes and 89 does not. A fully
		// opaque image is not a mask although all its alphas are extreme, and neither is one
		// without an alpha channel.
		const std::vector< Case > cases{
			{"RGB", Pixmap8{10, 10, ChannelMode::RGB}, false},
			{"every alpha opaque", alphaMix(0, 0), false},
			{"95 % transparent, 5 % half", alphaMix(95, 5), true},
			{"89 % transparent, 11 % half", alphaMix(89, 11), false},
			{"half transparent, half opaque", alphaMix(50, 0), true},
		};

		for ( const auto & entry : cases )
		{
			const auto resource = this->image(entry.what);
			// The case table is const, so the load gets a temporary copy and the entry keeps its
			// pixels.
			ASSERT_TRUE(resource->load(Pixmap8{entry.pixmap}));
			EXPECT_EQ(resource->isBinaryAlphaMask(), entry.expected) << entry.what;
		}
	}

	TEST_F(ImageResourceTest, PackRecipesComposeChannelsAndNameThemselves)
	{
		auto wide = this->image("rock_ao");
		auto tall = this->image("rock_rough");
		// The sources differ in both dimensions, so neither has the size of the packed result and
		// both must be resampled to 512 × 512.
		ASSERT_TRUE(wide->load(Pixmap8{512, 256, ChannelMode::RGBA, {0.2F, 0.4F, 0.6F, 1.0F}}));
		ASSERT_TRUE(tall->load(Pixmap8{256, 512, ChannelMode::Grayscale, {0.8F, 0.8F, 0.8F, 1.0F}}));

		PackRecipe recipe;
		recipe.channelSource(Channel::Red) = {wide, Channel::Blue, 0};
		recipe.channelSource(Channel::Green) = {tall, Channel::Green, 0};
		recipe.channelSource(Channel::Blue) = {tall, Channel::Alpha, 0};
		// Without an image, the channel takes the constant 77, and the recipe's name shows it as
		// #77 instead of an image name and channel letter.
		recipe.channelSource(Channel::Alpha) = {nullptr, Channel::Red, 77};

		EXPECT_EQ(recipe.name("Rock"), "Packed/Rock/rock_ao.b|rock_rough.g|rock_rough.a|#77");

		const auto packed = this->image(recipe.name("Rock"));
		ASSERT_TRUE(packed->load(recipe));
		ASSERT_EQ(packed->status(), Resources::Status::Loaded);

		const auto & pixels = packed->data();
		ASSERT_EQ(pixels.width(), 512U) << "the widest source";
		ASSERT_EQ(pixels.height(), 512U) << "the tallest source";
		ASSERT_EQ(pixels.channelCount(), 4U);

		for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{511U, 511U}, std::pair{300U, 17U}} )
		{
			const auto * texel = pixels.row(y) + static_cast< size_t >(x) * 4;
			// The fill value 0.6 is 0.6 × 255 = 153 and 0.8 is 204. The tolerance of 1 leaves room
			// for rounding in the fill and the resampling.
			EXPECT_NEAR(texel[0], 153, 1) << "red from the blue of the resampled wide source";
			EXPECT_NEAR(texel[1], 204, 1) << "green from the grey value";
			EXPECT_EQ(texel[2], 255) << "the alpha of a grey source is opaque";
			EXPECT_EQ(texel[3], 77) << "a constant alpha";
		}

		/* The composed image can be read back after a release. */
		this->release(*packed);
		const auto lease = packed->acquireLocalData();
		ASSERT_TRUE(lease);
		EXPECT_EQ(packed->data().width(), 512U);

		// Channels left untouched default to the constant 0, which is why the name holds three #0
		// parts. A recipe of constants alone has no image to take a size from and must fail to
		// load.
		PackRecipe constants;
		constants.channelSource(Channel::Alpha).fillValue = 255;
		EXPECT_FALSE(constants.hasSource());
		EXPECT_EQ(constants.name("P"), "Packed/P/#0|#0|#0|#255");

		const auto empty = this->image("empty");
		EXPECT_FALSE(empty->load(constants));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "The packed image 'empty' has no source image !"), 1U);
	}

	TEST_F(ImageResourceTest, MetadataSurvivesAReleaseAndTheOwnSourceBringsThePixelsBack)
	{
		OVALIS_REQUIRE_TOOL("convert");

		/* The PNG sits inside a larger container file, at an offset. */
		const auto png = this->makeFile("inner.png", 4, pattern(4));
		std::string bytes;
		ASSERT_TRUE(Base::IO::fileGetContents(png, bytes));

		// The 128 bytes before the PNG and the trailer after it make sure the decoder uses both
		// the offset and the length of the range.
		const std::string prefix(128, 'x');
		const auto container = m_scratch.write("scene.glb", prefix + bytes + "trailer");

		const auto resource = this->image("tex");
		Pixmap8 decoded;
		EncodedSource source{container, prefix.size(), bytes.size(), nullptr, static_cast< uint8_t >(Pixmap8::Format::PNG), EncodedSource::FileRange};
		ASSERT_TRUE(source.decode(decoded));
		EXPECT_FALSE(resource->releasesLocalData()) << "no source yet";

		// The pixels are handed over already decoded, so the image can be released just because
		// this source tells it where to read them again.
		resource->setOwnSource(source);
		ASSERT_TRUE(resource->load(std::move(decoded)));
		ASSERT_TRUE(resource->releasesLocalData());

		// These values are recorded while the pixels are resident, then compared after the
		// release, when they can no longer be computed from them.
		const auto before = std::tuple{resource->width(), resource->height(), resource->isGrayScale(), resource->averageColor().red(), resource->isBinaryAlphaMask()};
		// This copies the elements instead of referring to them, so they remain available for
		// comparison after the release.
		const auto pixels = resource->data().data();

		this->release(*resource);
		// With the pixels gone, the reported memory is down to the object itself.
		EXPECT_EQ(resource->memoryOccupied(), sizeof(ImageResource));
		EXPECT_EQ((std::tuple{resource->width(), resource->height(), resource->isGrayScale(), resource->averageColor().red(), resource->isBinaryAlphaMask()}), before);

		{
			// The lease stays in scope while the restored pixels are compared.
			const auto lease = resource->acquireLocalData();
			ASSERT_TRUE(lease);
			EXPECT_EQ(resource->data().data(), pixels);
		}

		const EncodedSource range{"scene.glb", 128, 4096, nullptr, 0, EncodedSource::FileRange};
		const EncodedSource file{"a.png", 0, 0, nullptr, 0, EncodedSource::File};
		const EncodedSource unknown{"a.png", 0, 0, nullptr, 0, 7};
		EXPECT_EQ(range.describe(), "bytes [128, +4096) of scene.glb");
		EXPECT_EQ(file.describe(), "file a.png");
		EXPECT_EQ(unknown.describe(), "");
	}

	TEST_F(ImageResourceTest, AnEmbeddedSourceMustReturnExactlyItsLength)
	{
		OVALIS_REQUIRE_TOOL("convert");

		// Static storage lets the lambda below use the bytes without capturing them; a lambda with
		// a capture could not become a plain function pointer.
		static std::string s_bytes;
		ASSERT_TRUE(Base::IO::fileGetContents(this->makeFile("embedded.png", 4, pattern(4)), s_bytes));

		const auto shortProvider = [] (const EncodedSource &, uint32_t index, std::vector< std::byte > & output) {
			const auto * begin = reinterpret_cast< const std::byte * >(s_bytes.data());
			// Index 3 delivers one byte too few but still returns true, so the failure must come
			// from comparing the length and not from the return value.
			output.assign(begin, begin + s_bytes.size() - (index == 3 ? 1 : 0));

			return true;
		};

		// For an embedded source the offset is the index handed to the provider, not a byte
		// position. The unary plus turns the lambda into a function pointer.
		EncodedSource whole{"scene.fbx", 2, s_bytes.size(), +shortProvider, static_cast< uint8_t >(Pixmap8::Format::PNG), EncodedSource::Embedded};
		Pixmap8 decoded;
		ASSERT_TRUE(whole.decode(decoded));
		EXPECT_EQ(decoded.width(), Width);

		auto truncated = whole;
		truncated.offset = 3;
		EXPECT_FALSE(truncated.decode(decoded));

		const auto resource = this->image("embedded");
		resource->setOwnSource(truncated);
		// The load uses pixels already in memory, so it succeeds despite the truncated source. The
		// source is read after the release, and there the acquisition yields a lease that tests
		// false.
		ASSERT_TRUE(resource->load(std::move(decoded)));
		this->release(*resource);

		EXPECT_FALSE(resource->acquireLocalData());
		EXPECT_TRUE(m_traces.anyContains("The image 'embedded' cannot be read back from its embedded image #3 of scene.fbx !"));
	}

	// This test does without the fixture because it needs a running manager and a store on disk,
	// not a provider double.
	TEST(ImageResourceStoreTest, AStoreImageIsReleasedAndReadAgainFromItsFile)
	{
		OVALIS_REQUIRE_TOOL("convert");

		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());

		// All 16 × 16 × 4 = 1024 bytes are 0x7F, so the first element checked at the end has that
		// value whichever channel it holds.
		const auto raw = environment.writeData("raw.rgba", std::string(static_cast< size_t >(16 * 16 * 4), '\x7f'));
		const auto file = environment.dataStores() / "Images" / "Walls" / "brick.png";
		std::filesystem::create_directories(file.parent_path());
		ASSERT_EQ(Tests::runTool({"convert", "-size", "16x16", "-depth", "8", "rgba:" + raw.string(), file.string()}), 0);

		auto & manager = environment.start([] (Resources::Manager & resources) {
			resources.declareContainer< ImageResource >("Image manager", "Images");
		});

		auto * images = manager.container< ImageResource >();
		ASSERT_NE(images, nullptr);

		// The name is the path below the store directory without its extension. With false as the
		// second argument, the image is already loaded when the call returns.
		const auto brick = images->getResource("Walls/brick", false);
		ASSERT_EQ(brick->status(), Resources::Status::Loaded);
		ASSERT_TRUE(brick->releasesLocalData()) << "a store file to reload from";
		EXPECT_EQ(brick->data().width(), 16U);

		brick->markLocalDataReleasable();
		// The result counts the released resources, and the brick is the one marked releasable
		// here.
		EXPECT_EQ(manager.releaseLocalData(true), 1U);
		EXPECT_FALSE(brick->isLocalDataResident());
		EXPECT_EQ(brick->width(), 16U) << "cached";

		const auto lease = brick->acquireLocalData();
		ASSERT_TRUE(lease);
		EXPECT_EQ(brick->data().width(), 16U);
		EXPECT_EQ(brick->data().data()[0], 0x7F);
	}
}
