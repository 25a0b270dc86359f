#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Graphics/I420Conversion.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/VideoColor.hpp"
#include "Graphics/VideoFrameConverter.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

/* The GPU conversion to luma and interleaved chroma planes on lavapipe: its test pattern and a real B8G8R8A8 frame
 * against the CPU scalar conversion, the sizes it refuses, and the grey-level dump read by ImageMagick. */

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto Tag{"VideoFrameConverter"};

		/* The frame the test program draws, as BGRA bytes, from its description: blue and green ramps over the width and
		 * height, red 255 on the odd squares of a 64-pixel checkerboard. */
		std::vector< uint8_t >
		testPatternBGRA (uint32_t width, uint32_t height)
		{
			std::vector< uint8_t > pixels;
			pixels.reserve(size_t{width} * height * 4);

			for ( uint32_t y = 0; y < height; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					const auto blue = static_cast< uint8_t >(x * 255 / std::max(width - 1, 1U));
					const auto green = static_cast< uint8_t >(y * 255 / std::max(height - 1, 1U));
					const auto red = static_cast< uint8_t >((x / 64 + y / 64) % 2 == 1 ? 255 : 0);
					pixels.insert(pixels.end(), {blue, green, red, 255});
				}
			}

			return pixels;
		}

		/* The planes the landed CPU conversion gives for a BGRA frame: luma, then the U and V planes interleaved as NV12. */
		void
		cpuPlanes (const std::vector< uint8_t > & bgra, uint32_t width, uint32_t height, std::vector< uint8_t > & luma, std::vector< uint8_t > & chroma)
		{
			const size_t quarter = size_t{width / 2} * (height / 2);
			std::vector< uint8_t > planeU(quarter);
			std::vector< uint8_t > planeV(quarter);
			luma.resize(size_t{width} * height);
			BGRAToI420_Scalar(bgra.data(), width, height, luma.data(), planeU.data(), planeV.data());

			chroma.clear();

			for ( size_t index = 0; index < quarter; ++index )
			{
				chroma.push_back(planeU[index]);
				chroma.push_back(planeV[index]);
			}
		}

		/* The first position where two planes differ, for the failure message. */
		std::string
		firstDifference (const std::vector< uint8_t > & got, const std::vector< uint8_t > & expected)
		{
			for ( size_t index = 0; index < std::min(got.size(), expected.size()); ++index )
			{
				if ( got[index] != expected[index] )
				{
					return "byte " + std::to_string(index) + ": " + std::to_string(got[index]) + " instead of " + std::to_string(expected[index]);
				}
			}

			return got.size() == expected.size() ? "none" : "sizes differ";
		}

		class VideoFrameConverterTest : public Tests::Offscreen::RendererTest
		{
			protected:

				VideoFrameConverterTest () noexcept : RendererTest{4, 4} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					if ( !this->HasFatalFailure() )
					{
						m_converter = std::make_unique< VideoFrameConverter >(this->renderer().device(), this->renderer().shaderManager());
					}
				}

				void
				TearDown () override
				{
					m_converter.reset();
					RendererTest::TearDown();
				}

				/* A B8G8R8A8 image of the frame (sampled, in the shader-read-only layout) and its view. */
				std::shared_ptr< Vulkan::ImageView >
				uploadFrame (const std::vector< uint8_t > & bgra, uint32_t width, uint32_t height)
				{
					const auto device = this->renderer().device();
					auto image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, VK_FORMAT_B8G8R8A8_UNORM, VkExtent3D{width, height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
					Vulkan::Buffer staging{device, 0, bgra.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};

					if ( !image->createOnHardware() || !staging.createOnHardware() || !staging.writeData(Vulkan::MemoryRegion{bgra.data(), 0, bgra.size()}) )
					{
						ADD_FAILURE() << "no source image";

						return nullptr;
					}

					constexpr VkImageSubresourceRange Level{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
					const Vulkan::CommandBuffer commandBuffer{m_pool};
					EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

					const VkImageMemoryBarrier toCopy{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
						VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image->handle(), Level};
					commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{&toCopy, 1}, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

					VkBufferImageCopy region{};
					region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
					region.imageExtent = {width, height, 1};
					commandBuffer.copyBufferToImage(staging, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::span< const VkBufferImageCopy >{&region, 1});

					const VkImageMemoryBarrier toRead{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
						VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image->handle(), Level};
					commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{&toRead, 1}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
					EXPECT_TRUE(commandBuffer.end());

					Vulkan::Sync::Fence fence{device};
					EXPECT_TRUE(fence.createOnHardware());
					Vulkan::SynchInfo synchInfo;
					synchInfo.fence = fence.handle();
					EXPECT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
					EXPECT_TRUE(fence.wait(Tests::GPUWaitLimit));
					image->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

					auto view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, Level);
					EXPECT_TRUE(view->createOnHardware());

					return view;
				}

				std::unique_ptr< VideoFrameConverter > m_converter;
		};

		struct FrameSize
		{
			uint32_t width;
			uint32_t height;
		};

		class VideoFrameConverterSizeTest : public VideoFrameConverterTest, public ::testing::WithParamInterface< FrameSize >
		{

		};
	}

	TEST(VideoColorTest, TheGLSLDefinesCarryTheNineCoefficientsInOrder)
	{
		EXPECT_EQ(VideoColor::glslDefines(),
			"#define Y_COEF_R 47\n#define Y_COEF_G 157\n#define Y_COEF_B 16\n"
			"#define U_COEF_R -26\n#define U_COEF_G -87\n#define U_COEF_B 112\n"
			"#define V_COEF_R 112\n#define V_COEF_G -102\n#define V_COEF_B -10\n");
	}

	/* A frame the size of a recording and one whose last workgroup column and row hang over the image (18 × 10 has
	 * 9 × 5 blocks: 2 × 1 groups of 8 × 8): both planes match the CPU conversion of the pattern in every byte. */
	TEST_P(VideoFrameConverterSizeTest, TheTestPatternMatchesTheCPUConversionInEveryByte)
	{
		const auto [width, height] = GetParam();
		Tests::TraceCapture traces;
		ASSERT_TRUE(m_converter->create(width, height));
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "GPU BGRA->I420 converter created (" + std::to_string(width) + "x" + std::to_string(height) + ", BT.709 integer path)."), 1U);

		uint64_t mismatches = 99;
		EXPECT_TRUE(m_converter->selfTest(mismatches));
		EXPECT_EQ(mismatches, 0U);
		const uint64_t compared = uint64_t{width} * height * 3 / 2;
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "GPU conversion matches the CPU reference byte-for-byte (" + std::to_string(compared) + " bytes compared)."), 1U);

		/* The self-test's reference against the scalar conversion of the frame the pattern describes. */
		std::vector< uint8_t > luma;
		std::vector< uint8_t > chroma;
		ASSERT_TRUE(m_converter->readbackPlanes(luma, chroma));
		std::vector< uint8_t > expectedLuma;
		std::vector< uint8_t > expectedChroma;
		cpuPlanes(testPatternBGRA(width, height), width, height, expectedLuma, expectedChroma);
		EXPECT_TRUE(luma == expectedLuma) << firstDifference(luma, expectedLuma);
		EXPECT_TRUE(chroma == expectedChroma) << firstDifference(chroma, expectedChroma);

		/* Black at the origin. */
		EXPECT_EQ(luma.front(), 16);
	}

	INSTANTIATE_TEST_SUITE_P(Sizes, VideoFrameConverterSizeTest, ::testing::Values(FrameSize{1280, 720}, FrameSize{18, 10}),
		[] (const ::testing::TestParamInfo< FrameSize > & size) { return std::to_string(size.param.width) + "x" + std::to_string(size.param.height); });

	/* The production program reads a real B8G8R8A8 frame through its view: red stays red (a swapped read turns the
	 * block's U and V), and each block's chroma is the truncated average of its four pixels as in the CPU form. */
	TEST_F(VideoFrameConverterTest, AFrameOfNoisyPixelsConvertsLikeTheCPUAndLeavesThePlanesReadyToCopy)
	{
		constexpr uint32_t Width{34};
		constexpr uint32_t Height{18};
		std::mt19937 random{57};
		std::uniform_int_distribution< int > byte{0, 255};
		std::vector< uint8_t > bgra(size_t{Width} * Height * 4);

		for ( auto & value : bgra )
		{
			value = static_cast< uint8_t >(byte(random));
		}

		/* Pure colours in the first blocks: red, green, blue, white (their CPU codes are fixed by the matrix). */
		const std::array< std::array< uint8_t, 4 >, 4 > primaries{{{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 0}}};

		for ( size_t block = 0; block < primaries.size(); ++block )
		{
			for ( const size_t pixel : {block * 2, block * 2 + 1, Width + block * 2, Width + block * 2 + 1} )
			{
				std::copy(primaries[block].begin(), primaries[block].end(), bgra.begin() + static_cast< std::ptrdiff_t >(pixel * 4));
			}
		}

		ASSERT_TRUE(m_converter->create(Width, Height));
		const auto view = this->uploadFrame(bgra, Width, Height);
		ASSERT_NE(view, nullptr);
		ASSERT_TRUE(m_converter->convertFrom(*view));
		EXPECT_EQ(m_converter->lumaImage()->currentLayout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
		EXPECT_EQ(m_converter->chromaImage()->currentLayout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

		std::vector< uint8_t > luma;
		std::vector< uint8_t > chroma;
		ASSERT_TRUE(m_converter->readbackPlanes(luma, chroma));
		std::vector< uint8_t > expectedLuma;
		std::vector< uint8_t > expectedChroma;
		cpuPlanes(bgra, Width, Height, expectedLuma, expectedChroma);
		EXPECT_TRUE(luma == expectedLuma) << firstDifference(luma, expectedLuma);
		EXPECT_TRUE(chroma == expectedChroma) << firstDifference(chroma, expectedChroma);

		/* BT.709 studio codes of red, green, blue and white (Y, U, V). */
		const std::array< std::array< uint8_t, 3 >, 4 > codes{{{63, 102, 240}, {172, 41, 26}, {32, 240, 118}, {235, 127, 128}}};

		for ( size_t block = 0; block < codes.size(); ++block )
		{
			EXPECT_EQ(luma[block * 2], codes[block][0]) << "block " << block;
			EXPECT_EQ(chroma[block * 2], codes[block][1]) << "block " << block;
			EXPECT_EQ(chroma[block * 2 + 1], codes[block][2]) << "block " << block;
		}

		/* A second frame replaces the first entirely. */
		std::vector< uint8_t > white(bgra.size(), 255);
		const auto whiteView = this->uploadFrame(white, Width, Height);
		ASSERT_NE(whiteView, nullptr);
		ASSERT_TRUE(m_converter->convertFrom(*whiteView));
		ASSERT_TRUE(m_converter->readbackPlanes(luma, chroma));
		EXPECT_EQ(std::count(luma.begin(), luma.end(), 235), static_cast< std::ptrdiff_t >(luma.size()));
		for ( size_t texel = 0; texel < chroma.size(); texel += 2 )
		{
			ASSERT_EQ(chroma[texel], 127) << "texel " << texel / 2;
			ASSERT_EQ(chroma[texel + 1], 128) << "texel " << texel / 2;
		}
	}

	/* Odd and zero sizes are refused with a message naming the size asked for; nothing stays allocated, and the
	 * operations of a converter that is not built fail. */
	TEST_F(VideoFrameConverterTest, OddOrZeroSizesAreRefusedNamingTheSize)
	{
		const std::array< FrameSize, 5 > sizes{{{1921, 1080}, {0, 1080}, {1920, 0}, {1920, 1081}, {1, 1}}};

		for ( const auto & [width, height] : sizes )
		{
			Tests::TraceCapture traces;
			EXPECT_FALSE(m_converter->create(width, height)) << width << "x" << height;
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Invalid frame dimensions " + std::to_string(width) + "x" + std::to_string(height) + " (must be non-zero and even) !"), 1U);
			EXPECT_FALSE(m_converter->isCreated());
			EXPECT_EQ(m_converter->lumaImage(), nullptr);
			EXPECT_EQ(m_converter->chromaImage(), nullptr);
		}

		std::vector< uint8_t > luma;
		std::vector< uint8_t > chroma;
		uint64_t mismatches = 0;
		EXPECT_FALSE(m_converter->dispatchConversion(false));
		EXPECT_FALSE(m_converter->readbackPlanes(luma, chroma));
		EXPECT_FALSE(m_converter->selfTest(mismatches));

		/* A size refused after a good one releases the good one. */
		ASSERT_TRUE(m_converter->create(18, 10));
		EXPECT_FALSE(m_converter->create(17, 10));
		EXPECT_FALSE(m_converter->isCreated());
		EXPECT_EQ(m_converter->lumaImage(), nullptr);
	}

	/* A 4 × 2 dump: two binary PGM files with 11-byte headers that ImageMagick reads as 4 × 2 and 4 × 1, holding the
	 * planes' bytes; the converter then survives two destroys and builds again. */
	TEST_F(VideoFrameConverterTest, TheDebugDumpWritesBothPlanesAsGreyLevelImages)
	{
		OVALIS_REQUIRE_TOOL("identify");
		const Tests::ScratchDirectory scratch;
		ASSERT_TRUE(m_converter->create(4, 2));
		ASSERT_TRUE(m_converter->dispatchConversion(false));
		ASSERT_TRUE(m_converter->debugDumpPlanes(scratch / "planes"));

		std::vector< uint8_t > luma;
		std::vector< uint8_t > chroma;
		ASSERT_TRUE(m_converter->readbackPlanes(luma, chroma));

		const auto lumaFile = Tests::ScratchDirectory::read(scratch / "planes_luma.pgm");
		const auto chromaFile = Tests::ScratchDirectory::read(scratch / "planes_chroma.pgm");
		EXPECT_EQ(lumaFile, (std::string{"P5\n4 2\n255\n"} + std::string{luma.begin(), luma.end()}));
		EXPECT_EQ(chromaFile, (std::string{"P5\n4 1\n255\n"} + std::string{chroma.begin(), chroma.end()}));
		EXPECT_EQ(lumaFile.size(), 11U + 8U);
		EXPECT_EQ(chromaFile.size(), 11U + 4U);

		for ( const auto & [file, expected] : {std::pair{"planes_luma.pgm", "PGM 4 2 Gray"}, std::pair{"planes_chroma.pgm", "PGM 4 1 Gray"}} )
		{
			const auto description = scratch / "identify.txt";
			ASSERT_EQ(Tests::runTool({"identify", "-format", "%m %w %h %[colorspace]", (scratch / file).string()}, description), 0) << file;
			EXPECT_EQ(Tests::ScratchDirectory::read(description), expected) << file;
		}

		/* A folder that does not exist cannot take the files. */
		EXPECT_FALSE(m_converter->debugDumpPlanes(scratch / "missing" / "planes"));

		m_converter->destroy();
		m_converter->destroy();
		EXPECT_FALSE(m_converter->debugDumpPlanes(scratch / "after"));
		EXPECT_FALSE(std::filesystem::exists(scratch / "after_luma.pgm"));

		ASSERT_TRUE(m_converter->create(18, 10));
		uint64_t mismatches = 99;
		EXPECT_TRUE(m_converter->selfTest(mismatches));
		EXPECT_EQ(mismatches, 0U);
	}
}
