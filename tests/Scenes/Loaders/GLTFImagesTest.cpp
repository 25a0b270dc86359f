/*
 * Checks how the images of a parsed glTF are turned into sources and then into registered
 * resources. The first tests build a small triangle document, add images, parse it, ask where its
 * buffers lie on disk, and pass those locations to the resolver, which answers with bytes, a file
 * path or a failure. The fixture tests go one step further: they start a resource manager with two
 * image containers, load the images into it and wait for the decoding to settle. Log output is
 * captured too, since warnings and errors are part of the expected result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/String.hpp"
#include "Scenes/Loaders/GLTFImages.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace
{
	using namespace Ovl;
	namespace GLTF = Scenes::Loaders::GLTF;
	using Kind = GLTF::ImageSource::Kind;
	using Format = Base::PixelFactory::Pixmap< uint8_t >::Format;

	/* Twelve bytes standing for an encoded picture: resolving a source never decodes it. */
	const std::vector< std::byte > Picture = Tests::GLTFTesting::bytesOf("\x89PNG-picture");

	/** @brief The triangle with the picture appended to its buffer as view 2 (at byte 44, after padding), image 0 in it. */
	[[nodiscard]]
	Tests::GLTFTesting::Triangle
	triangleWithPicture ()
	{
		Tests::GLTFTesting::Triangle triangle;
		// Zero-fills up to byte 44, a multiple of four. With the twelve picture bytes the buffer
		// ends at 56, and the view added below covers bytes 44 to 55.
		triangle.buffer.resize(44, std::byte{0});
		triangle.buffer.insert(triangle.buffer.end(), Picture.begin(), Picture.end());
		// The declared length has to follow the grown buffer, or the new view would reach past the
		// end of the buffer the document describes.
		triangle.document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
		triangle.document["bufferViews"][2] = Tests::GLTFTesting::Triangle::view(44, Picture.size());
		triangle.document["images"][0]["bufferView"] = 2;
		triangle.document["images"][0]["mimeType"] = "image/png";

		return triangle;
	}

	// Reads the whole file and cuts out the bytes from offset up to offset + length. A range past
	// the end gives an empty vector instead of an out-of-bounds copy: offset 8 and length 4 in a
	// ten-byte file need 12 bytes, so the caller's comparison fails. EXPECT_TRUE is used because
	// the ASSERT macros return void and cannot stand in a function with a result.
	[[nodiscard]]
	std::vector< std::byte >
	fileRange (const std::filesystem::path & path, uint64_t offset, uint64_t length)
	{
		std::vector< std::byte > bytes;
		EXPECT_TRUE(Base::IO::fileGetContents(path, bytes));

		return offset + length <= bytes.size() ? std::vector< std::byte >{bytes.begin() + static_cast< std::ptrdiff_t >(offset), bytes.begin() + static_cast< std::ptrdiff_t >(offset + length)} : std::vector< std::byte >{};
	}

	// The same document is written in two layouts because the picture's position differs: in the
	// .bin its offset is the view's own, in the GLB the header and the JSON chunk come before it.
	// Both must yield the picture's bytes and a range that finds them again on disk.
	TEST(GLTFImagesTest, ABufferViewImageInAFileRecordsExactlyItsByteRange)
	{
		Tests::ScratchDirectory scratch;
		const auto triangle = triangleWithPicture();

		struct FileCase
		{
			const char * name;
			std::filesystem::path modelPath;
			bool isGLB;
		};

		/* Written by the test: the GLB container (BIN chunk) and the .gltf beside its "triangle.bin". */
		const auto glbPath = scratch / "triangle.glb";
		Base::IO::filePutContents(glbPath, triangle.glb(), false, true);
		const auto gltfPath = triangle.write(scratch.path());

		for ( const auto & testCase : {FileCase{"GLB", glbPath, true}, FileCase{"glTF and its .bin", gltfPath, false}} )
		{
			SCOPED_TRACE(testCase.name);
			auto asset = Tests::GLTFTesting::parseFile(testCase.modelPath);
			ASSERT_TRUE(asset.has_value());

			// One entry per buffer. It is filled here because both layouts keep the buffer in a
			// real file.
			const auto locations = GLTF::bufferLocations(*asset->gltf, testCase.modelPath, scratch.path());
			ASSERT_EQ(locations.size(), 1U);
			ASSERT_TRUE(locations[0].has_value());

			const auto source = GLTF::resolveImageSource(*asset, 0, locations, scratch.path());
			ASSERT_EQ(source.kind, Kind::Bytes);
			EXPECT_EQ(source.bytes, Picture);
			EXPECT_EQ(source.mimeType, "image/png");
			ASSERT_TRUE(source.encodedSource.has_value());

			const auto & range = *source.encodedSource;
			EXPECT_EQ(range.kind, Graphics::EncodedSource::FileRange);
			EXPECT_EQ(range.path, testCase.isGLB ? glbPath : scratch / "triangle.bin");
			EXPECT_EQ(range.length, Picture.size());
			EXPECT_EQ(range.format, static_cast< uint8_t >(Format::PNG));
			/* Read back from the file itself: the range holds the picture and nothing else. */
			EXPECT_EQ(fileRange(range.path, range.offset, range.length), Picture);
		}
	}

	// Counterpart of the test above: bytes from a data URI have no path and offset to record, so
	// the picture still resolves to its bytes but encodedSource stays empty. Both ways in are
	// covered, a view into an inlined buffer and an image with its own data URI.
	TEST(GLTFImagesTest, BytesThatLiveInNoFileRecordNoEncodedSource)
	{
		Tests::ScratchDirectory scratch;
		auto triangle = triangleWithPicture();
		/* The buffer as a data URI: its view's bytes exist only in memory. */
		triangle.document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base::String::encodeBase64(triangle.buffer);
		/* Image 1: a data URI of its own. */
		triangle.document["images"][1]["uri"] = "data:image/jpeg;base64," + Base::String::encodeBase64(Tests::GLTFTesting::bytesOf("\xFF\xD8jpeg"));

		// The document is parsed from memory; inline.gltf is a name for it, and the test writes no
		// such file.
		const auto bytes = Tests::GLTFTesting::bytesOf(triangle.text());
		auto asset = GLTF::parse(bytes, scratch.path(), false, "inline.gltf");
		ASSERT_TRUE(asset.has_value());
		const auto locations = GLTF::bufferLocations(*asset->gltf, scratch / "inline.gltf", scratch.path());
		ASSERT_EQ(locations.size(), 1U);
		// The buffer still has its entry, which keeps the list aligned with the buffer indices;
		// the entry is just empty.
		EXPECT_FALSE(locations[0].has_value());

		const auto view = GLTF::resolveImageSource(*asset, 0, locations, scratch.path());
		ASSERT_EQ(view.kind, Kind::Bytes);
		EXPECT_EQ(view.bytes, Picture);
		EXPECT_FALSE(view.encodedSource.has_value());

		const auto inlined = GLTF::resolveImageSource(*asset, 1, locations, scratch.path());
		ASSERT_EQ(inlined.kind, Kind::Bytes);
		EXPECT_EQ(inlined.bytes, Tests::GLTFTesting::bytesOf("\xFF\xD8jpeg"));
		EXPECT_EQ(inlined.mimeType, "image/jpeg");
		EXPECT_FALSE(inlined.encodedSource.has_value());
	}

	/* A large data URI, kept out of the JSON parse, resolves to its bytes whether the document holds the file's bytes
	 * (it is read where they lie) or not (it is copied as the document is read). */
	TEST(GLTFImagesTest, ALargeDataURIResolvesToItsBytes)
	{
		Tests::ScratchDirectory scratch;
		auto triangle = triangleWithPicture();
		triangle.document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base::String::encodeBase64(triangle.buffer);
		std::string picture{"\xFF\xD8"};

		// Grows the picture from its two leading bytes to exactly 100000. The values run 0, 7, 14
		// and so on modulo 251, so the pattern repeats after 251 bytes and a shifted copy would
		// not compare equal. In base64 the picture takes 133336 characters.
		for ( size_t index = 0; picture.size() < 100000; ++index )
		{
			picture += static_cast< char >(index * 7 % 251);
		}

		triangle.document["images"][1]["uri"] = "data:image/jpeg;base64," + Base::String::encodeBase64(Tests::GLTFTesting::bytesOf(picture));
		const auto text = triangle.text();
		const auto bytes = Tests::GLTFTesting::bytesOf(text);
		// The two calls differ in who owns the text. A temporary vector is handed over here, so
		// the document can keep it; the span in the next call refers to bytes that stay with the
		// caller.
		auto held = GLTF::parse(Tests::GLTFTesting::bytesOf(text), scratch.path(), false, "inline.gltf");
		auto aside = GLTF::parse(std::span< const std::byte >{bytes}, scratch.path(), false, "inline.gltf");
		ASSERT_TRUE(held.has_value());
		ASSERT_TRUE(aside.has_value());
		// The text after << is printed when the expectation fails, so it describes the failure and
		// not the expected state: liftedURI must be filled for the held text and empty for the
		// span.
		EXPECT_FALSE(held->gltf->images[1].liftedURI.empty()) << "the held text was copied";
		EXPECT_TRUE(aside->gltf->images[1].liftedURI.empty()) << "a view of text the document does not hold";

		for ( auto * asset : {&*held, &*aside} )
		{
			// These 23 characters are the header up to and including the comma. It must be present
			// in uri in both cases, even where the payload is kept apart.
			EXPECT_EQ(asset->gltf->images[1].uri.substr(0, 23), "data:image/jpeg;base64,");
			const auto locations = GLTF::bufferLocations(*asset->gltf, scratch / "inline.gltf", scratch.path());
			const auto inlined = GLTF::resolveImageSource(*asset, 1, locations, scratch.path());
			ASSERT_EQ(inlined.kind, Kind::Bytes);
			EXPECT_EQ(inlined.bytes, Tests::GLTFTesting::bytesOf(picture));
			EXPECT_EQ(inlined.mimeType, "image/jpeg");
		}
	}

	// Relative URIs are percent-decoded and normalised, then end in one of three ways: a path left
	// for later, bytes read at once, or a failure. A symbolic link whose target lies outside the
	// directory is a failure although the target exists.
	TEST(GLTFImagesTest, URIImagesResolveBeneathTheModelsDirectory)
	{
		Tests::ScratchDirectory scratch;
		std::filesystem::create_directories(scratch / "textures");
		scratch.write("textures/wood.ktx2", "KTX2 payload");
		/* A link out of the directory, to a file that exists. */
		Tests::ScratchDirectory outside;
		const auto secret = outside.write("secret.ktx2", "outside");
		std::filesystem::create_symlink(secret, scratch / "textures" / "linked.ktx2");

		struct URICase
		{
			const char * uri;
			Kind kind;
			std::filesystem::path relativePath;
			std::string bytes;
		};

		// The row number is also the image index in the document. The test writes neither a.png
		// nor "my image.png" nor the upper-case wood.KTX2: resolving to Kind::File does not
		// require the file to exist.
		const URICase cases[] = {
			{"textures/../a.png", Kind::File, "a.png", ""},
			{"my%20image.png", Kind::File, "my image.png", ""},
			/* Read now, and named by its path in what its decoder says. */
			{"textures/wood.ktx2", Kind::Bytes, "textures/wood.ktx2", "KTX2 payload"},
			/* Read by the file reader later (which refuses KTX2): only ".ktx2" is read now. */
			{"textures/wood.KTX2", Kind::File, "textures/wood.KTX2", ""},
			{"textures/missing.ktx2", Kind::Failed, "", ""},
			{"textures/linked.ktx2", Kind::Failed, "", ""},
		};

		Tests::GLTFTesting::Triangle triangle;

		for ( size_t index = 0; index < std::size(cases); ++index )
		{
			triangle.document["images"][static_cast< Json::ArrayIndex >(index)]["uri"] = cases[index].uri;
		}

		/* And an image without any source. */
		triangle.document["images"][static_cast< Json::ArrayIndex >(std::size(cases))]["name"] = "Nothing";
		const auto modelPath = triangle.write(scratch.path());
		auto asset = Tests::GLTFTesting::parseFile(modelPath);
		ASSERT_TRUE(asset.has_value());
		const auto locations = GLTF::bufferLocations(*asset->gltf, modelPath, scratch.path());

		for ( size_t index = 0; index < std::size(cases); ++index )
		{
			const auto & testCase = cases[index];
			SCOPED_TRACE(testCase.uri);
			// A fresh capture per row, so that the count below concerns this row alone.
			Tests::TraceCapture traces;

			const auto source = GLTF::resolveImageSource(*asset, index, locations, scratch.path());
			EXPECT_EQ(source.kind, testCase.kind);
			EXPECT_EQ(source.relativePath, testCase.relativePath);
			EXPECT_EQ(source.bytes, Tests::GLTFTesting::bytesOf(testCase.bytes));
			EXPECT_FALSE(source.encodedSource.has_value());

			if ( testCase.kind == Kind::Failed )
			{
				// The message joins the directory and the URI as written, for the link as for the
				// missing file, so the log does not tell the two apart.
				EXPECT_EQ(traces.count(Base::Severity::Error, "GLTFLoader", "Unable to read the KTX2 file '" + (scratch.path() / testCase.uri).string() + "' !"), 1U);
			}
		}

		// With six rows in the table, index 6 is the image without a source and 7 lies past the
		// end of the list.
		EXPECT_EQ(GLTF::resolveImageSource(*asset, std::size(cases), locations, scratch.path()).kind, Kind::Failed);
		EXPECT_EQ(GLTF::resolveImageSource(*asset, std::size(cases) + 1, locations, scratch.path()).kind, Kind::Failed) << "past the images";
	}

	// The match is exact and case-sensitive: image/jpg and IMAGE/PNG are not recognised and give
	// Format::None. KTX2 has no hint here either.
	TEST(GLTFImagesTest, TheMediaTypeGivesTheDecoderHint)
	{
		EXPECT_EQ(GLTF::imageFormatHint("image/png"), Format::PNG);
		EXPECT_EQ(GLTF::imageFormatHint("image/jpeg"), Format::Jpeg);
		EXPECT_EQ(GLTF::imageFormatHint("image/webp"), Format::WebP);

		for ( const auto * other : {"image/ktx2", "image/jpg", "IMAGE/PNG", ""} )
		{
			EXPECT_EQ(GLTF::imageFormatHint(other), Format::None) << other;
		}
	}
}

#include "Resources/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"

namespace
{
	/* Images of one asset registered as resources of a manager with the two image containers. */
	class GLTFLoadImagesTest : public ::testing::Test
	{
		protected:

			// The services are checked before start(), and the containers are declared in its
			// callback. A fatal failure in here keeps the test body from running, so the bodies
			// can use m_manager and m_png without checking them.
			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				m_manager = &m_environment.start([] (Resources::Manager & manager) {
					manager.declareContainer< Graphics::ImageResource >("Image manager", "Images");
					manager.declareContainer< Graphics::CompressedImageResource >("Compressed image manager", "GPUTextures");
				});

				/* A 2 × 1 RGB picture by ImageMagick: red then blue, no alpha. */
				const auto raw = m_scratch.write("picture.rgb", std::string_view{"\xFF\x00\x00\x00\x00\xFF", 6});
				// A .rgb file has no header, so size and depth must be given: 2 x 1 pixels with
				// three 8-bit channels are the six bytes written above. The string_view states
				// that length because the data holds zero bytes and would otherwise end after the
				// first byte.
				ASSERT_EQ(Tests::runTool({"convert", "-size", "2x1", "-depth", "8", "rgb:" + raw.string(), (m_scratch / "picture.png").string()}), 0);
				ASSERT_TRUE(Base::IO::fileGetContents(m_scratch / "picture.png", m_png));
			}

			// True once loading has ended either way. A null pointer counts as unsettled, so a
			// wait on it runs into its timeout instead of dereferencing it. A failed resource is
			// settled too, so callers still have to check isLoaded().
			[[nodiscard]]
			static bool
			settled (const std::shared_ptr< Graphics::ImageResource > & image)
			{
				return image != nullptr && (image->isLoaded() || image->status() == Resources::Status::Failed);
			}

			// A failing ASSERT leaves just this helper and not the calling test, which goes on
			// with its next check.
			static void
			expectRedThenBlue (const Graphics::ImageResource & image)
			{
				ASSERT_TRUE(image.isLoaded());
				EXPECT_EQ(image.width(), 2U);
				EXPECT_EQ(image.height(), 1U);
				const auto & texels = image.data().data();
				ASSERT_EQ(texels.size(), 8U) << "four channels, a missing alpha made opaque";
				EXPECT_EQ(texels, (std::vector< uint8_t >{255, 0, 0, 255, 0, 0, 255, 255}));
			}

			// Members are destroyed in reverse order, so the scratch files outlive the environment
			// declared after them.
			Tests::ScratchDirectory m_scratch;
			Tests::ResourcesEnvironment m_environment;
			Resources::Manager * m_manager{nullptr};
			std::vector< std::byte > m_png;
	};

	// Five images in one asset take different ways through loading. The slots keep the image
	// index, so a failure in one must not shift or stop the others.
	TEST_F(GLTFLoadImagesTest, EachImageBecomesItsOwnResourceOrTheDefaultWithAWarning)
	{
		/* 0: a view of the GLB's BIN chunk; 1: a file beside the model; 2: a PNG declared as JPEG; 3: no source;
		 * 4: the same name as 0. */
		Tests::GLTFTesting::Triangle triangle;
		triangle.buffer.resize(44, std::byte{0});
		triangle.buffer.insert(triangle.buffer.end(), m_png.begin(), m_png.end());
		triangle.document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
		triangle.document["bufferViews"][2] = Tests::GLTFTesting::Triangle::view(44, m_png.size());
		auto & images = triangle.document["images"];
		images[0]["name"] = "Albedo";
		images[0]["bufferView"] = 2;
		images[0]["mimeType"] = "image/png";
		images[1]["uri"] = "picture.png";
		// The media type decides the decoder hint, so these valid PNG bytes are decoded as JPEG
		// and must fail.
		images[2]["uri"] = "data:image/jpeg;base64," + Base::String::encodeBase64(m_png);
		images[3]["name"] = "Nothing";
		// Same name and same view as image 0 on purpose: names need not be unique in glTF, so the
		// index has to keep the two resources apart.
		images[4]["name"] = "Albedo";
		images[4]["bufferView"] = 2;
		images[4]["mimeType"] = "image/png";

		const auto modelPath = m_scratch / "model.glb";
		Base::IO::filePutContents(modelPath, triangle.glb(), false, true);
		auto asset = Tests::GLTFTesting::parseFile(modelPath);
		ASSERT_TRUE(asset.has_value());

		Tests::TraceCapture traces;
		GLTF::LoadedImages loaded;
		// The options are the name prefix, whether block-compressed images are kept, and the
		// largest dimension. The result is false because image 3 falls back to the default; image
		// 2 fails later, while decoding, and its own resource stays in its slot.
		EXPECT_FALSE(GLTF::loadImages(*m_manager, *asset, modelPath, m_scratch.path(), {"model.glb/", false, 4096}, loaded));
		ASSERT_EQ(loaded.images.size(), 5U);
		ASSERT_EQ(loaded.compressedImages.size(), 5U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, "GLTFLoader", "Image 3 ('Nothing') failed to load, using default."), 1U);
		EXPECT_EQ(loaded.images[3]->name(), Resources::Default);

		for ( size_t index = 0; index < 5; ++index )
		{
			ASSERT_NE(loaded.images[index], nullptr) << index;
			EXPECT_EQ(loaded.compressedImages[index], nullptr) << index;
			// Loading may still be running when loadImages() returns, so states and pixels are
			// read after this wait, which gives up after five seconds.
			ASSERT_TRUE(Tests::eventually([&] { return settled(loaded.images[index]); }, std::chrono::seconds{5})) << index;
		}

		EXPECT_NE(loaded.images[0]->name(), loaded.images[4]->name()) << "same name, distinct resources by index";
		expectRedThenBlue(*loaded.images[0]);
		expectRedThenBlue(*loaded.images[1]);
		expectRedThenBlue(*loaded.images[4]);
		EXPECT_EQ(loaded.images[2]->status(), Resources::Status::Failed) << "PNG bytes decoded with the JPEG hint";

		/* Loading the same file again finds every resource registered. */
		GLTF::LoadedImages again;
		// The return value is dropped because the comparison of pointers below is what matters. It
		// includes image 2, whose failed resource is found again and not replaced.
		static_cast< void >(GLTF::loadImages(*m_manager, *asset, modelPath, m_scratch.path(), {"model.glb/", false, 4096}, again));

		for ( size_t index = 0; index < 5; ++index )
		{
			EXPECT_EQ(again.images[index], loaded.images[index]) << index;
		}
	}

	TEST_F(GLTFLoadImagesTest, AnAssetWithoutImagesSucceedsSilently)
	{
		Tests::GLTFTesting::Triangle triangle;
		const auto modelPath = triangle.write(m_scratch.path());
		auto asset = Tests::GLTFTesting::parseFile(modelPath);
		ASSERT_TRUE(asset.has_value());

		Tests::TraceCapture traces;
		GLTF::LoadedImages loaded;
		// Stale entries, as if left from an earlier use: loadImages() has to clear them and not
		// append to them.
		loaded.images.resize(3);
		EXPECT_TRUE(GLTF::loadImages(*m_manager, *asset, modelPath, m_scratch.path(), {"triangle.gltf/", false, 4096}, loaded));
		EXPECT_TRUE(loaded.images.empty());
		EXPECT_TRUE(traces.entries().empty());
	}
}

#include "Graphics/KTX2/KTX2Testing.hpp"

namespace
{
	// The same two containers are loaded twice, first as for a device that cannot sample
	// block-compressed images and then as for one that can. Different prefixes keep the second
	// load from finding the resources that the first one registered.
	TEST_F(GLTFLoadImagesTest, AKTX2PayloadStaysBlockCompressedWhereTheDeviceSamplesItAndIsDecodedElsewhere)
	{
		using namespace Tests::KTX2Testing;

		/* 0: an 8-bit RGBA container, 6 × 3 with 3 levels; 1: a block-compressed one (BC7, 8 × 8). */
		const auto pixels = makeContainer(shape2D(37, 6, 3, 3));
		const auto blocks = makeContainer(shape2D(145, 8, 8, 1));
		ASSERT_TRUE(Base::IO::filePutContents(m_scratch / "pixels.ktx2", pixels));
		ASSERT_TRUE(Base::IO::filePutContents(m_scratch / "blocks.ktx2", blocks));

		Tests::GLTFTesting::Triangle triangle;
		triangle.document["images"][0]["uri"] = "pixels.ktx2";
		triangle.document["images"][1]["uri"] = "blocks.ktx2";
		const auto modelPath = triangle.write(m_scratch.path());
		auto asset = Tests::GLTFTesting::parseFile(modelPath);
		ASSERT_TRUE(asset.has_value());

		{
			/* Without block compression: decoded pixels, the first level within the maximum dimension (2: the third). */
			Tests::TraceCapture traces;
			GLTF::LoadedImages loaded;
			// The levels measure 6 x 3, 3 x 1 and 1 x 1; with a limit of 2 the first that fits is
			// the third, hence width 1 and the four bytes of one RGBA pixel below. The call
			// returns true although the block-compressed image fails later on its task.
			EXPECT_TRUE(GLTF::loadImages(*m_manager, *asset, modelPath, m_scratch.path(), {"decoded/", false, 2}, loaded));
			ASSERT_NE(loaded.images[0], nullptr);
			EXPECT_EQ(loaded.compressedImages[0], nullptr);
			ASSERT_TRUE(Tests::eventually([&] { return settled(loaded.images[0]); }, std::chrono::seconds{5}));
			ASSERT_TRUE(loaded.images[0]->isLoaded());
			EXPECT_EQ(loaded.images[0]->width(), 1U);
			EXPECT_EQ(loaded.images[0]->data().data(), pattern(4, imageSeed(2, 0, 0)));
			/* A block-compressed payload cannot be decoded to pixels: its resource fails on the loading task. */
			ASSERT_TRUE(Tests::eventually([&] { return settled(loaded.images[1]); }, std::chrono::seconds{5}));
			EXPECT_EQ(loaded.images[1]->status(), Resources::Status::Failed);
			EXPECT_FALSE(traces.anyContains("kept block-compressed"));
		}

		/* With it: the blocks go to the compressed container untouched, their image entry empty; 8-bit pixels are
		 * still decoded (the block-compressed path refuses them). */
		Tests::TraceCapture traces;
		GLTF::LoadedImages loaded;
		EXPECT_TRUE(GLTF::loadImages(*m_manager, *asset, modelPath, m_scratch.path(), {"kept/", true, 4096}, loaded));
		EXPECT_EQ(traces.count(Base::Severity::Info, "GLTFLoader", "1 of 2 image(s) kept block-compressed from the KTX2 payload (no decode, no CPU compression pass)."), 1U);
		EXPECT_EQ(loaded.images[1], nullptr);
		ASSERT_NE(loaded.compressedImages[1], nullptr);
		EXPECT_EQ(loaded.compressedImages[0], nullptr);
		ASSERT_NE(loaded.images[0], nullptr);
		ASSERT_TRUE(Tests::eventually([&] { return settled(loaded.images[0]); }, std::chrono::seconds{5}));
		EXPECT_EQ(loaded.images[0]->width(), 6U) << "the full size within 4096";

		const auto & kept = loaded.compressedImages[1];
		// settled() takes an ImageResource, so the same condition is written out for the
		// compressed type.
		ASSERT_TRUE(Tests::eventually([&] { return kept->isLoaded() || kept->status() == Resources::Status::Failed; }, std::chrono::seconds{5}));
		EXPECT_TRUE(kept->isLoaded());
	}
}
