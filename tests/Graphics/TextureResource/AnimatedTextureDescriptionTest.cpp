/*
 * Verifies that a movie described by numbered image files becomes a texture array whose layers
 * follow the file order. ffmpeg writes the frames into a scratch image store, the movie resource
 * loads them from a JSON description, and the animated texture is built from the movie. The same
 * files are decoded again by ffmpeg into raw RGBA, which gives a reference independent of the
 * engine's own image reader. Each layer is then fetched from the GPU and compared with its frame.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Settings.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TexelComparison.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics::TextureResource
{
	namespace
	{
		// Both values are repeated as literals in the ffmpeg source (64x64) and the JSON
		// description (12 frames), so they have to be changed together.
		constexpr uint32_t FrameCount = 12;
		constexpr uint32_t FrameSize = 64;


		/* The renderer over a scratch data directory whose "Images" store holds twelve frames of ffmpeg's test pattern. */
		class AnimatedTextureDescriptionTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					OVALIS_REQUIRE_TOOL("ffmpeg");
					std::filesystem::create_directories(this->images());
					// ffmpeg numbers its output from 1, giving ripple001.png to ripple012.png; the
					// directory has to exist beforehand, as ffmpeg does not create it.
					ASSERT_EQ(Tests::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=12",
						"-frames:v", std::to_string(FrameCount), (this->images() / "ripple%03d.png").string()}), 0);

					/* The store is read from the data directory by the file system, started over a scratch home. */
					m_environment.redirectHome(m_scratch.path().string());
					// Follows the home redirection, so that the services start with the scratch
					// paths, and comes before the harness, whose resources are read through them.
					ASSERT_TRUE(m_harness.platform().primaryServices().initialize());
					ASSERT_TRUE(m_harness.start());

					auto & resources = m_harness.resources();
					resources.declareContainer< ImageResource >("Image manager", "Images");
					resources.declareContainer< MovieResource >("Movie manager", "Movies");
					resources.declareContainer< AnimatedTexture2D >("Animated texture 2D manager", "Movies");
					ASSERT_TRUE(resources.initialize());

					// Without block compression the texels can be compared exactly.
					m_harness.platform().settings().set("Core/Graphics/Texture/BlockCompression", false);
					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				void
				TearDown () override
				{
					m_painter.reset();
					m_harness.stopResources();
				}

				// Lies under the directory given to the harness as --data-directory, so files
				// written here are found by the "Images" store.
				[[nodiscard]]
				std::filesystem::path images () const { return m_scratch / "data" / "data-stores" / "Images"; }

				/* ffmpeg's own RGBA decoding of the frame files, in order. */
				[[nodiscard]]
				std::vector< std::vector< uint8_t > >
				referenceFrames () const
				{
					const auto output = m_scratch / "frames.rgba";
					EXPECT_EQ(Tests::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", (this->images() / "ripple%03d.png").string(), "-f", "rawvideo", "-pix_fmt", "rgba", output.string()}), 0);
					std::ifstream stream{output, std::ios::binary};
					const std::vector< uint8_t > bytes{std::istreambuf_iterator< char >{stream}, std::istreambuf_iterator< char >{}};
					// One frame takes 64 * 64 * 4 = 16384 bytes, so twelve make 196608.
					const size_t frameBytes = FrameSize * FrameSize * 4;
					EXPECT_EQ(bytes.size(), frameBytes * FrameCount);

					std::vector< std::vector< uint8_t > > frames;

					// Only whole frames are cut out; a truncated output gives fewer of them, which
					// the caller has to check before indexing.
					for ( size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes )
					{
						frames.emplace_back(bytes.begin() + static_cast< std::ptrdiff_t >(offset), bytes.begin() + static_cast< std::ptrdiff_t >(offset + frameBytes));
					}

					return frames;
				}

				// Must stay ahead of the harness, whose initializer already uses its path; it is
				// also destroyed after it.
				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
				Tests::RendererHarness m_harness{{"--window-less", "--data-directory", (m_scratch / "data").string()}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				Tests::TraceCapture m_traces;
		};
	}

	TEST_F(AnimatedTextureDescriptionTest, LayerKIsFrameKOfTheNumberedImages)
	{
		// The {3} stands for a frame number of three digits, matching the %03d used when the files
		// were written.
		const auto description = Base::FastJSON::getRootFromString(R"({"BaseFrameName": "ripple{3}", "FrameCount": 12, "FrameRate": 12})", 16, false);
		ASSERT_TRUE(description.has_value());

		const auto movie = std::make_shared< MovieResource >(m_harness.resources(), "Ripple");
		ASSERT_TRUE(movie->load(*description));
		ASSERT_EQ(movie->frameCount(), FrameCount);
		// At 12 frames per second a frame lasts 1000 / 12 = 83.3 ms, kept as 83, so the total is
		// 996 ms and not 1000.
		EXPECT_EQ(movie->duration(), FrameCount * 83U);

		const auto texture = std::make_shared< AnimatedTexture2D >(m_harness.resources(), "Ripple");
		ASSERT_TRUE(texture->load(movie));
		ASSERT_EQ(texture->status(), Resources::Status::Loaded);
		EXPECT_EQ(texture->image()->arrayLayers(), FrameCount);
		EXPECT_EQ(texture->image()->width(), FrameSize);
		EXPECT_EQ(texture->image()->format(), VK_FORMAT_R8G8B8A8_UNORM);
		// 83 * 4 + 1 = 333 ms is just past the start of the fifth frame, whose index is 4.
		EXPECT_EQ(texture->frameIndexAt(83 * 4 + 1), 4U);

		const auto references = this->referenceFrames();
		ASSERT_EQ(references.size(), FrameCount);

		for ( uint32_t layer = 0; layer < FrameCount; ++layer )
		{
			// Layers count from 0 and files from 1, so layer 0 belongs to ripple001.png. The
			// tolerance is 0 because the format is uncompressed and linear.
			Tests::expectNear(Tests::fetchTexels2D(m_harness.renderer(), *m_painter, *texture, 0, layer), references[layer], 0, "layer " + std::to_string(layer) + " against frame file #" + std::to_string(layer + 1));
		}
	}
}
