/*
 * Checks how images are described, sized, created, shared and released. The format, mip chain and
 * region tests need no device: they call static helpers or an image built on a null device. The
 * fixture tests create real images and go from description to creation, use and release, comparing
 * both the returned values and the messages a TraceCapture collects. Setters such as
 * setArrayLayers, setTiling and setExportable come before createOnHardware, which reads the
 * finished description. The last tests run on a device without an allocator, so the path with one
 * memory object per image is exercised too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DeviceRequirements.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

namespace
{
	using ImageTest = Ovl::Tests::VulkanDeviceFixture;
	using ImageExportTest = Ovl::Tests::VulkanCommandPoolFixture;

	// One level and one layer only, which fits the single-level images of the export test. A
	// barrier on a mipmapped or layered image needs a wider range, or the rest stays in its old
	// layout.
	constexpr VkImageSubresourceRange WholeColor{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

	/* A described image without a device: enough for the checks that read only the description. */
	std::unique_ptr< Image >
	describedImage (VkFormat format, VkExtent3D extent, uint32_t mipLevels, uint32_t layers = 1)
	{
		// With a null device only the checks that read format, extent, levels and layers may be
		// called on the result; anything that reaches the driver has no device to use.
		auto image = std::make_unique< Image >(nullptr, VK_IMAGE_TYPE_2D, format, extent, VK_IMAGE_USAGE_SAMPLED_BIT, 0, mipLevels);
		image->setArrayLayers(layers);

		return image;
	}

	std::shared_ptr< Image >
	sampledImage (const std::shared_ptr< Device > & device, VkExtent3D extent, uint32_t mipLevels = 1)
	{
		// Both transfer usages are set along with sampling. The image stays at one layer unless
		// the caller changes it before creation.
		return std::make_shared< Image >(device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, extent,
			VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, mipLevels);
	}
}

TEST(ImageFormatTest, PixelBytesCoverThePlainFormatsOnly)
{
	// A size of 0 is the answer for a format the table does not hold, so a caller has to test for
	// it before multiplying by it.
	const std::vector< std::pair< VkFormat, uint32_t > > cases{
		{VK_FORMAT_R8_SRGB, 1}, {VK_FORMAT_R16_SFLOAT, 2}, {VK_FORMAT_R8G8B8_UNORM, 3}, {VK_FORMAT_R8G8B8A8_SRGB, 4},
		{VK_FORMAT_R32_SFLOAT, 4}, {VK_FORMAT_R16G16B16_SFLOAT, 6}, {VK_FORMAT_R16G16B16A16_SFLOAT, 8}, {VK_FORMAT_R32G32B32_SFLOAT, 12},
		{VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {VK_FORMAT_R64G64B64_SFLOAT, 24}, {VK_FORMAT_R64G64B64A64_SFLOAT, 32},
		/* Outside the table: block-compressed, swizzled, depth. */
		{VK_FORMAT_BC7_UNORM_BLOCK, 0}, {VK_FORMAT_B8G8R8A8_UNORM, 0}, {VK_FORMAT_D32_SFLOAT, 0}, {VK_FORMAT_UNDEFINED, 0},
	};

	for ( const auto & [format, bytes] : cases )
	{
		EXPECT_EQ(Image::pixelBytes(format), bytes) << "format " << format;
	}
}

TEST(ImageFormatTest, LevelBytesCountWholeBlocksAndRefuseOverflow)
{
	/* 5x5 texels of BC1 take 2x2 blocks of 8 bytes; a 1x1 level still takes one block. */
	EXPECT_EQ(Image::levelBytes(VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, 5), 32U);
	// BC7 blocks hold 4x4 texels in 16 bytes, so a single texel still costs 16 bytes.
	EXPECT_EQ(Image::levelBytes(VK_FORMAT_BC7_UNORM_BLOCK, 1, 1), 16U);
	// Plain formats count texels: 256 * 256 * 4 = 262144.
	EXPECT_EQ(Image::levelBytes(VK_FORMAT_R8G8B8A8_UNORM, 256, 256), 262144U);
	// The optional last argument is the depth: 3 * 2 * 4 texels of 8 bytes give 192.
	EXPECT_EQ(Image::levelBytes(VK_FORMAT_R16G16B16A16_SFLOAT, 3, 2, 4), 192U);

	constexpr auto Max = std::numeric_limits< uint32_t >::max();
	// Three sides near 2^32 and 16 bytes per texel make about 2^100 bytes, far past 64 bits. The
	// result is an empty optional, not a wrapped number that would look like a small size.
	EXPECT_FALSE(Image::levelBytes(VK_FORMAT_R32G32B32A32_SFLOAT, Max, Max, Max).has_value());
	// A format without a known size gives the same empty optional, not zero bytes.
	EXPECT_FALSE(Image::levelBytes(VK_FORMAT_UNDEFINED, 4, 4).has_value());
}

TEST(ImageMipChainTest, LevelsAreSpreadOverLayersInSpanOrder)
{
	// The levels all point at the same bytes, because only their sizes and extents matter to the
	// layout.
	const std::array< uint8_t, 64 > bytes{};
	std::vector< Image::MipLevelData > levels;

	for ( uint32_t layer = 0; layer < 2; ++layer )
	{
		for ( uint32_t mip = 0; mip < 3; ++mip )
		{
			// Layer by layer, each from its largest mip down: 16, 8 and 4 bytes for 4x4, 2x2 and
			// 1x1 texels.
			levels.push_back({bytes.data(), 16U >> mip, 4U >> mip, 4U >> mip});
		}
	}

	// Six levels over two layers leave three mips per layer. The span order decides which layer a
	// level belongs to, so passing all layers of one mip first would send the data to the wrong
	// places.
	const auto layout = Image::computeMipChainLayout(levels, 2);
	ASSERT_TRUE(layout.has_value());
	ASSERT_EQ(layout->regions.size(), 6U);

	for ( uint32_t index = 0; index < 6; ++index )
	{
		const auto & region = layout->regions[index];
		// Level #4, for example, is mip 4 % 3 = 1 of layer 4 / 3 = 1.
		EXPECT_EQ(region.imageSubresource.mipLevel, index % 3) << "level #" << index;
		EXPECT_EQ(region.imageSubresource.baseArrayLayer, index / 3) << "level #" << index;
		EXPECT_EQ(region.imageSubresource.layerCount, 1U);
		EXPECT_EQ(region.imageSubresource.aspectMask, static_cast< VkImageAspectFlags >(VK_IMAGE_ASPECT_COLOR_BIT));
		EXPECT_EQ(region.imageExtent.width, levels[index].width);
		EXPECT_EQ(region.imageExtent.depth, 1U);
		// In Vulkan a row length of 0 means the rows are packed tightly, following the extent of
		// the region.
		EXPECT_EQ(region.bufferRowLength, 0U);
	}
}

TEST(ImageMipChainTest, LevelsStartOnFourByteBoundaries)
{
	const std::array< uint8_t, 16 > bytes{};
	// Sizes of 10, 7 and 1 bytes are not multiples of four, so the padding between levels shows up
	// in the offsets.
	const std::array< Image::MipLevelData, 3 > levels{{{bytes.data(), 10, 4, 4}, {bytes.data(), 7, 2, 2}, {bytes.data(), 1, 1, 1}}};

	const auto layout = Image::computeMipChainLayout(std::span{levels}.first(2), 1);
	ASSERT_TRUE(layout.has_value());
	EXPECT_EQ(layout->regions[0].bufferOffset, 0U);
	// The first level ends at byte 10, and the next multiple of four is 12.
	EXPECT_EQ(layout->regions[1].bufferOffset, 12U);
	// 12 + 7 = 19: the last level gets no padding after it, so the staging size is the end of the
	// data and need not be a multiple of four.
	EXPECT_EQ(layout->stagingSize, 19U);

	const auto three = Image::computeMipChainLayout(levels, 1);
	ASSERT_TRUE(three.has_value());
	// With a third level, the end at 19 is rounded up to 20, and its single byte brings the total
	// to 21.
	EXPECT_EQ(three->regions[2].bufferOffset, 20U);
	EXPECT_EQ(three->stagingSize, 21U);
}

TEST(ImageMipChainTest, LevelCountMustSplitEvenlyOverLayers)
{
	const std::array< uint8_t, 4 > bytes{};
	const std::vector< Image::MipLevelData > ten(10, Image::MipLevelData{bytes.data(), 4, 1, 1});

	// 10 levels over 3 layers leave a remainder of 1. No levels at all and no layers at all are
	// refused with the same message, the latter before it can serve as a divisor.
	const std::vector< std::tuple< size_t, uint32_t, std::string > > cases{
		{10, 3, "Invalid compressed upload: 10 mip level(s) for 3 layer(s) !"},
		{0, 1, "Invalid compressed upload: 0 mip level(s) for 1 layer(s) !"},
		{4, 0, "Invalid compressed upload: 4 mip level(s) for 0 layer(s) !"},
	};

	for ( const auto & [count, layers, message] : cases )
	{
		// A new capture for each case keeps the count of 1 from including messages of the cases
		// before it.
		TraceCapture capture;
		EXPECT_FALSE(Image::computeMipChainLayout(std::span{ten}.first(count), layers).has_value());
		EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, message), 1U) << message;
	}
}

TEST(ImageMipChainTest, LevelsAreCheckedAgainstTheImageFormatAndExtent)
{
	const std::vector< uint8_t > bytes(4096);
	// Five levels are the full chain of a 16 texel side: 16, 8, 4, 2, 1. The shorter side stops at
	// 1 while the longer one goes on halving.
	const auto image = describedImage(VK_FORMAT_BC1_RGB_UNORM_BLOCK, {16, 8, 1}, 5);

	/* 16x8 BC1: 4x2 blocks of 8 bytes, then 8x4 (2x1), 4x2 (1x1), 2x1 and 1x1 (one block each). */
	std::vector< Image::MipLevelData > chain{{bytes.data(), 64, 16, 8}, {bytes.data(), 16, 8, 4}, {bytes.data(), 8, 4, 2}, {bytes.data(), 8, 2, 1}, {bytes.data(), 8, 1, 1}};
	EXPECT_TRUE(image->checkMipChain(chain, 1));

	struct Case
	{
		const char * what;
		size_t level;
		Image::MipLevelData data;
		const char * fragment;
	};

	// Each case spoils one property of one level. Level 1 is 8x4, so 2x1 blocks or 16 bytes, and
	// 15 fall short. Level 2 has to be 4x2, and 8x2 is refused even with 4096 bytes, since spare
	// data does not make up for a wrong extent.
	const std::vector< Case > cases{
		{"a level one byte short", 1, {bytes.data(), 15, 8, 4}, "holds 15 bytes, 16 are needed"},
		{"a level of another extent", 2, {bytes.data(), 4096, 8, 2}, "the level #2 is 8x2"},
		{"a level without data", 0, {nullptr, 64, 16, 8}, "without data"},
	};

	for ( const auto & testCase : cases )
	{
		// Work on a copy, so that the valid chain stays intact and each refusal has a single
		// cause.
		auto broken = chain;
		broken[testCase.level] = testCase.data;

		TraceCapture capture;
		EXPECT_FALSE(image->checkMipChain(broken, 1)) << testCase.what;
		EXPECT_TRUE(capture.anyContains(testCase.fragment)) << testCase.what;
	}

	/* More levels per layer, or more layers, than the image has. */
	chain.push_back({bytes.data(), 8, 1, 1});
	// The chain now has six levels for one layer, and the image has five.
	EXPECT_FALSE(image->checkMipChain(chain, 1));
	// Two levels over two layers split evenly into one each, so the division rule accepts them; it
	// is the image's single layer that refuses them.
	EXPECT_FALSE(image->checkMipChain(std::span{chain}.first(2), 2));

	/* A format the engine cannot size is refused rather than copied blindly. */
	const auto unknown = describedImage(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, {2, 2, 1}, 1);
	// 64 bytes are plenty for 2x2 texels, so the refusal comes from the format and not from a lack
	// of data.
	const std::array< Image::MipLevelData, 1 > one{{{bytes.data(), 64, 2, 2}}};
	TraceCapture capture;
	EXPECT_FALSE(unknown->checkMipChain(one, 1));
	EXPECT_TRUE(capture.anyContains("has no known texel size"));
}

TEST(ImageRegionTest, RegionsMustLieInsideTheImageAndTheStagedBytes)
{
	// Three levels of 64x32, 32x16 and 16x8, on two layers. The box cases below are measured
	// against these extents, not against mip 0 alone.
	const auto image = describedImage(VK_FORMAT_R8G8B8A8_UNORM, {64, 32, 1}, 3, 2);

	// By default the data starts at byte 0 and its rows are packed tightly; a case names the last
	// two arguments only when it tests them.
	const auto region = [] (uint32_t mip, uint32_t layer, uint32_t layers, VkOffset3D offset, VkExtent3D extent, uint64_t bufferOffset = 0, uint32_t rowLength = 0) {
		VkBufferImageCopy copy{};
		copy.bufferOffset = bufferOffset;
		copy.bufferRowLength = rowLength;
		copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, layer, layers};
		copy.imageOffset = offset;
		copy.imageExtent = extent;

		return copy;
	};

	struct Case
	{
		const char * what;
		VkBufferImageCopy copy;
		uint64_t staged;
		bool accepted;
	};

	// This is 2^64 - 4, a multiple of the 4 byte texel, so the alignment rule lets it through.
	// Adding the 8192 bytes of the region wraps to 8188, which would look well inside the staged
	// bytes if the sum were not guarded.
	constexpr auto Huge = std::numeric_limits< uint64_t >::max() - 3;

	// Bounds are inclusive: the box in mip 1 ends at 16 + 16 = 32 and 8 + 8 = 16, exactly the
	// edges, while starting at 17 ends at 33. With rows of 100 texels the last row needs only its
	// own 8, so 100 * 4 + 8 * 4 = 432 bytes suffice. Refused cases given 1 << 20 bytes have ample
	// data, so it is the geometry, row length or alignment that fails.
	const std::vector< Case > cases{
		{"the whole mip 0 of layer 0", region(0, 0, 1, {0, 0, 0}, {64, 32, 1}), 64 * 32 * 4, true},
		{"one byte missing", region(0, 0, 1, {0, 0, 0}, {64, 32, 1}), 64 * 32 * 4 - 1, false},
		{"a box in mip 1", region(1, 1, 1, {16, 8, 0}, {16, 8, 1}), 16 * 8 * 4, true},
		{"a box past the edge of mip 1", region(1, 0, 1, {17, 0, 0}, {16, 8, 1}), 1 << 20, false},
		{"a mip the image lacks", region(3, 0, 1, {0, 0, 0}, {1, 1, 1}), 1 << 20, false},
		{"both layers", region(0, 0, 2, {0, 0, 0}, {64, 32, 1}), 2 * 64 * 32 * 4, true},
		{"a layer past the last", region(0, 1, 2, {0, 0, 0}, {1, 1, 1}), 1 << 20, false},
		{"a negative offset", region(0, 0, 1, {-1, 0, 0}, {1, 1, 1}), 1 << 20, false},
		{"an empty box", region(0, 0, 1, {0, 0, 0}, {0, 1, 1}), 1 << 20, false},
		{"rows of 100 texels", region(0, 0, 1, {0, 0, 0}, {8, 2, 1}, 0, 100), 100 * 4 + 8 * 4, true},
		{"rows shorter than the box", region(0, 0, 1, {0, 0, 0}, {8, 2, 1}, 0, 4), 1 << 20, false},
		{"a buffer offset past the staged bytes", region(0, 0, 1, {0, 0, 0}, {1, 1, 1}, 1024), 1024, false},
		{"a buffer offset that wraps around", region(0, 0, 1, {0, 0, 0}, {64, 32, 1}, Huge), std::numeric_limits< uint64_t >::max(), false},
		{"a misaligned buffer offset", region(0, 0, 1, {0, 0, 0}, {1, 1, 1}, 2), 1 << 20, false},
	};

	for ( const auto & testCase : cases )
	{
		TraceCapture capture;
		EXPECT_EQ(image->checkCopyRegion(testCase.copy, testCase.staged), testCase.accepted) << testCase.what;
		// The message has to appear exactly when the region is refused: an accepted region stays
		// silent.
		EXPECT_EQ(capture.anyContains("Invalid image region"), !testCase.accepted) << testCase.what;
	}
}

TEST_F(ImageTest, DescriptionsPastTheDeviceLimitsAreRefused)
{
	const auto & limits = m_device->physicalDevice()->properties().properties.limits;
	// The limits are read from the device, since they differ from one driver to another and the
	// expected messages quote them.
	const auto side = limits.maxImageDimension2D;
	const auto layers = limits.maxImageArrayLayers;

	struct Case
	{
		VkExtent3D extent;
		uint32_t mips;
		uint32_t layers;
		std::string message;
	};

	// Builds the whole expected line, including the empty image name between the quotes. The
	// counts in the middle are those asked for, the ones in brackets are those the device allows.
	const auto text = [&] (const std::string & size, uint32_t mips, uint32_t layerCount, const char * fault) {
		return "Unable to create the image '': " + size + ", " + std::to_string(mips) + " level(s), " + std::to_string(layerCount) + " layer(s) is " + fault +
			" (largest side " + std::to_string(side) + ", " + std::to_string(layers) + " layers) !";
	};

	// Each case breaks a single limit. A zero level count or a zero side is reported as empty, not
	// as past the limits.
	const std::vector< Case > cases{
		{{side + 1, 16, 1}, 1, 1, text(std::to_string(side + 1) + "x16x1", 1, 1, "past the device's limits")},
		{{16, 16, 1}, 0, 1, text("16x16x1", 0, 1, "empty")},
		{{16, 0, 1}, 1, 1, text("16x0x1", 1, 1, "empty")},
		{{16, 16, 1}, 1, layers + 1, text("16x16x1", 1, layers + 1, "past the device's limits")},
		/* 16 texels have 5 levels: a sixth does not exist. */
		{{16, 16, 1}, 6, 1, text("16x16x1", 6, 1, "past the device's limits")},
	};

	for ( const auto & testCase : cases )
	{
		auto image = sampledImage(m_device, testCase.extent, testCase.mips);
		// Layers are set after construction but before creation; the limits are checked only when
		// createOnHardware runs.
		image->setArrayLayers(testCase.layers);

		TraceCapture capture;
		EXPECT_FALSE(image->createOnHardware()) << testCase.message;
		EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, testCase.message), 1U) << testCase.message;
		EXPECT_EQ(image->handle(), VK_NULL_HANDLE);
		EXPECT_FALSE(image->isCreated());
	}
}

TEST_F(ImageTest, CubeImagesUseTheCubeLimit)
{
	const auto cubeSide = m_device->physicalDevice()->properties().properties.limits.maxImageDimensionCube;
	// One texel past the cube limit, which can be lower than the plain 2D one. The message must
	// quote the cube limit, which shows that the cube flag picked the limit.
	auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{cubeSide + 1, cubeSide + 1, 1},
		VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
	image->setArrayLayers(6);

	TraceCapture capture;
	EXPECT_FALSE(image->createOnHardware());
	EXPECT_TRUE(capture.anyContains("(largest side " + std::to_string(cubeSide) + ","));
}

TEST_F(ImageTest, CreatedImageHasMemoryAndAViewThenReleasesBoth)
{
	// 64 texels allow seven levels: 64, 32, 16, 8, 4, 2 and 1. The cube flag must be given at
	// creation, or Vulkan does not allow a cube view later.
	auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{64, 64, 1}, VK_IMAGE_USAGE_SAMPLED_BIT,
		VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 7);
	image->setArrayLayers(6);
	ASSERT_TRUE(image->createOnHardware());
	EXPECT_NE(image->handle(), VK_NULL_HANDLE);
	// Six faces of 64 * 64 * 4 bytes make 98304 for mip 0 alone. The smaller levels and the
	// driver's padding only add to it, hence a lower bound and not an equality.
	EXPECT_GE(image->allocatedSize(), 64U * 64U * 4U * 6U);
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_UNDEFINED);
	EXPECT_EQ(image->rowPitch(), 0U) << "optimal tiling has no row pitch";

	// The range spans the seven levels and the six faces; a cube view has to cover six layers.
	ImageView view{image, VK_IMAGE_VIEW_TYPE_CUBE, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 7, 0, 6}};
	ASSERT_TRUE(view.createOnHardware());
	EXPECT_NE(view.handle(), VK_NULL_HANDLE);
	EXPECT_EQ(view.createInfo().image, image->handle());
	EXPECT_EQ(view.createInfo().format, VK_FORMAT_R8G8B8A8_UNORM);

	// The view is destroyed before the image it refers to.
	EXPECT_TRUE(view.destroyFromHardware());
	EXPECT_EQ(view.handle(), VK_NULL_HANDLE);
	EXPECT_TRUE(image->destroyFromHardware());
	EXPECT_EQ(image->handle(), VK_NULL_HANDLE);
	EXPECT_EQ(image->allocatedSize(), 0U);
}

TEST_F(ImageTest, ViewOfAnImageNotCreatedIsRefused)
{
	// The image has a device and a full description but no handle yet, which is not enough for a
	// view.
	auto image = sampledImage(m_device, {8, 8, 1});
	ImageView view{image, VK_IMAGE_VIEW_TYPE_2D, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};

	TraceCapture capture;
	EXPECT_FALSE(view.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, ImageView::TracerTag, "The image is null or not created ! Cannot make a view of it !"), 1U);

	// A view is given no device of its own, only an image. Without one there is no device either,
	// so this case is reported by a different message.
	ImageView orphan{nullptr, VK_IMAGE_VIEW_TYPE_2D, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
	EXPECT_FALSE(orphan.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, ImageView::TracerTag, "No device to create this image view !"), 1U);
}

TEST_F(ImageTest, LinearHostVisibleImageIsMappedWithItsRowPitch)
{
	// A width of 30 gives rows of 120 bytes, which a driver may pad. Code that writes rows has to
	// step by rowPitch and not by the width.
	auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{30, 4, 1}, VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
	image->setTiling(VK_IMAGE_TILING_LINEAR);
	image->setHostVisible(true);

	// Capture starts before creation, because the placement is reported at that moment.
	TraceCapture capture;
	ASSERT_TRUE(image->createOnHardware());
	EXPECT_TRUE(capture.anyContains("Host-visible image '' placed by VMA in "));
	EXPECT_GE(image->rowPitch(), 30U * 4U);

	auto * bytes = static_cast< uint8_t * >(image->mapMemory());
	ASSERT_NE(bytes, nullptr);
	bytes[0] = 0x5A;
	image->unmapMemory();

	// An image without the host-visible request gives a null pointer and an error when mapped, so
	// callers have to test the pointer.
	auto deviceLocal = sampledImage(m_device, {4, 4, 1});
	ASSERT_TRUE(deviceLocal->createOnHardware());
	EXPECT_EQ(deviceLocal->mapMemory(), nullptr);
	EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, "This image is not host visible! You can't map it."), 1U);
}

TEST_F(ImageTest, SwapChainImageIsAdoptedNeverCreatedNorDestroyed)
{
	VkSwapchainCreateInfoKHR swapChainInfo{};
	swapChainInfo.imageFormat = VK_FORMAT_B8G8R8A8_SRGB;
	swapChainInfo.imageExtent = {800, 600};
	swapChainInfo.imageArrayLayers = 1;
	swapChainInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

	/* The handle is never given to the driver: the swap chain owns it. */
	const auto handle = reinterpret_cast< VkImage >(uintptr_t{0x1000});
	auto image = Image::createFromSwapChain(m_device, handle, swapChainInfo);

	ASSERT_NE(image, nullptr);
	EXPECT_TRUE(image->isCreated());
	EXPECT_TRUE(image->isSwapChainImage());
	EXPECT_EQ(image->handle(), handle);
	EXPECT_EQ(image->extent().width, 800U);
	// The swap chain gives a two-dimensional extent; the image fills in a depth of 1.
	EXPECT_EQ(image->extent().depth, 1U);
	EXPECT_EQ(image->format(), VK_FORMAT_B8G8R8A8_SRGB);
	EXPECT_EQ(image->usage(), swapChainInfo.imageUsage);

	TraceCapture capture;
	// Creation reports an error yet returns true, because the image is usable as it stands. The
	// handle must come through unchanged.
	EXPECT_TRUE(image->createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, "This is an image provided by the swap chain ! No need to create it."), 1U);
	EXPECT_EQ(image->handle(), handle);

	// Destroying only drops the handle. Since it is a made-up value, a call that passed it to the
	// driver would be invalid.
	EXPECT_TRUE(image->destroyFromHardware());
	EXPECT_EQ(image->handle(), VK_NULL_HANDLE);
}

TEST_F(ImageTest, ExternalMemoryDescriptorsAreChecked)
{
	const std::string invalid{"Invalid external image descriptor for a memory file descriptor import !"};
	// One entry per rule: kind, width, height, format and descriptor, each broken alone. The
	// number 7 is not opened by the test, so the refusal has to come before the descriptor is
	// used.
	const std::vector< ExternalImageDescriptor > cases{
		{1, 64, 64, VK_FORMAT_B8G8R8A8_UNORM, 7},
		{ExternalImageDescriptor::MemoryFdKind, 0, 64, VK_FORMAT_B8G8R8A8_UNORM, 7},
		{ExternalImageDescriptor::MemoryFdKind, 64, 0, VK_FORMAT_B8G8R8A8_UNORM, 7},
		{ExternalImageDescriptor::MemoryFdKind, 64, 64, VK_FORMAT_UNDEFINED, 7},
		{ExternalImageDescriptor::MemoryFdKind, 64, 64, VK_FORMAT_B8G8R8A8_UNORM, -1},
	};

	for ( const auto & descriptor : cases )
	{
		TraceCapture capture;
		EXPECT_EQ(Image::importFromExternalMemory(m_device, descriptor), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, invalid), 1U) << "kind " << descriptor.kind << ", " << descriptor.width << 'x' << descriptor.height;
	}

	/* A size the device cannot make is refused before anything is created (the validation layer stays silent). */
	const auto largest = m_device->physicalDevice()->properties().properties.limits.maxImageDimension2D;
	TraceCapture capture;
	EXPECT_EQ(Image::importFromExternalMemory(m_device, {ExternalImageDescriptor::MemoryFdKind, largest + 1, 64, VK_FORMAT_B8G8R8A8_UNORM, 7}), nullptr);
	EXPECT_TRUE(capture.anyContains("is past the device's limits"));
}

/* Memory exported by one image and imported by another is the same memory: what one side wrote, the other reads. */
TEST_F(ImageExportTest, AnExportedImageIsImportedWithItsContent)
{
	constexpr VkFormat Format{VK_FORMAT_B8G8R8A8_UNORM};
	// Missing support stops the test here as a failure; it is not skipped.
	ASSERT_TRUE(m_device->externalMemoryImportEnabled());
	ASSERT_TRUE(m_device->physicalDevice()->supportsExternalImageImport(Format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT));

	// Declared outside the block so that it outlives the exporting image.
	int fd = -1;

	{
		// The block ends this image before the import, so the content read back can have come only
		// through the descriptor.
		Image exported{m_device, VK_IMAGE_TYPE_2D, Format, {64, 32, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
		// Has to be set before creation, because Vulkan needs to know at allocation time that the
		// memory will be exported.
		exported.setExportable(true);
		ASSERT_TRUE(exported.createOnHardware());
		EXPECT_FALSE(exported.isImported());

		// Waiting for the clear makes sure it has finished before the memory is exported and the
		// image goes away.
		ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
			const Sync::ImageMemoryBarrier toTransfer{exported.handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, WholeColor};
			commandBuffer.pipelineBarrier(toTransfer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			commandBuffer.clearColor(exported, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {0.0F, 1.0F, 0.0F, 1.0F});
		}));

		fd = exported.exportMemoryFd();
		ASSERT_GE(fd, 0);
		/* The descriptor keeps the memory alive: the exporter may go. */
	}

	// The size and format repeat those of the exporter, as a descriptor carries no description of
	// the image. Vulkan takes ownership of an opaque descriptor on a successful import, so the
	// test does not close it.
	const auto image = Image::importFromExternalMemory(m_device, {ExternalImageDescriptor::MemoryFdKind, 64, 32, Format, fd});
	ASSERT_NE(image, nullptr);
	EXPECT_TRUE(image->isCreated());
	EXPECT_TRUE(image->isImported());
	EXPECT_GE(image->allocatedSize(), 64U * 32U * 4U);
	// The imported image gets transfer source usage only: it can be copied from, and a copy into
	// it would need another usage.
	EXPECT_EQ(image->usage(), static_cast< VkImageUsageFlags >(VK_IMAGE_USAGE_TRANSFER_SRC_BIT));

	Buffer readback{m_device, 0, 64 * 32 * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};
	readback.setHostReadable(true);
	ASSERT_TRUE(readback.createOnHardware());

	/* The importer cannot know the layout the exporter left: it starts from undefined. */
	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		const Sync::ImageMemoryBarrier toSource{image->handle(), 0, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, WholeColor};
		commandBuffer.pipelineBarrier(toSource, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		commandBuffer.copyImageToBuffer(*image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, VK_IMAGE_ASPECT_COLOR_BIT);
		// Waiting for the submission does not by itself make the copied bytes visible to the host;
		// this barrier does, and it has to follow the copy.
		const Sync::MemoryBarrier hostRead{VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
		commandBuffer.pipelineBarrier(hostRead, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
	}));

	const auto * bytes = static_cast< const uint8_t * >(readback.mapMemory(0, readback.bytes()));
	ASSERT_NE(bytes, nullptr);
	// Opaque green in B, G, R, A order: 0, 255, 0, 255.
	const std::array< uint8_t, 4 > green{0, 255, 0, 255};
	EXPECT_TRUE(std::equal(green.begin(), green.end(), bytes));
	// The last pixel starts at byte (64 * 32 - 1) * 4 = 8188. Checking both ends shows that the
	// copy covered the whole image.
	EXPECT_TRUE(std::equal(green.begin(), green.end(), bytes + (64 * 32 - 1) * 4));
	readback.unmapMemory(0, readback.bytes());

	TraceCapture capture;
	EXPECT_TRUE(image->createOnHardware()) << "an imported image is already created";
	EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, "This image was imported from an external memory handle ! It is created by its import factory."), 1U);
}

TEST_F(ImageTest, OnlyACreatedExportableImageExportsItsMemory)
{
	const std::string refusal{"Only a created exportable image can export its memory !"};
	TraceCapture capture;

	// Two halves of one rule: this image is created but not exportable, the next is exportable but
	// not created. Each returns -1, and the count of 2 at the end covers both.
	auto plain = sampledImage(m_device, {16, 16, 1});
	ASSERT_TRUE(plain->createOnHardware());
	EXPECT_EQ(plain->exportMemoryFd(), -1);

	auto described = sampledImage(m_device, {16, 16, 1});
	described->setExportable(true);
	EXPECT_EQ(described->exportMemoryFd(), -1);

	EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, refusal), 2U);
}

TEST_F(ImageTest, ReleaseWaitsForThePendingSubmissions)
{
	// The primary queue is kept busy until held.release(), which makes the submission numbered
	// value pending for as long as the test needs.
	const auto held = this->holdPrimaryQueue();
	ASSERT_NE(held.queue, nullptr);
	auto & queue = *held.queue;
	const auto value = held.value;

	DeferredDestructor destructor;
	// The device is handed the address of a local object, so it has to be cleared again before the
	// test returns.
	m_device->setDeferredDestructor(&destructor);

	auto image = sampledImage(m_device, {16, 16, 1});
	ASSERT_TRUE(image->createOnHardware());
	// This record ties the release to the submission: the image itself was not used in any command
	// here.
	image->pendingSubmissions().record(queue, value);

	const auto & allocator = *m_device->allocator();
	// Taken while the image still has its allocation, so a later drop of exactly one is its
	// memory.
	const auto before = allocator.totalStatistics().allocationCount;

	/* The wrapper forgets its handle at once; the memory goes only once the submission is reached. */
	EXPECT_TRUE(image->destroyFromHardware());
	EXPECT_EQ(image->handle(), VK_NULL_HANDLE);

	// Frames passing must not be enough: after ten ticks the count is unchanged, because the
	// recorded value has not been reached.
	for ( int frame = 0; frame < 10; ++frame )
	{
		destructor.tick();
	}

	EXPECT_EQ(allocator.totalStatistics().allocationCount, before) << "released while its submission still runs";

	ASSERT_TRUE(held.release());

	// The same ten ticks now free the memory, since ticking is what carries out the releases that
	// have become due.
	for ( int frame = 0; frame < 10; ++frame )
	{
		destructor.tick();
	}

	EXPECT_EQ(allocator.totalStatistics().allocationCount, before - 1);

	m_device->setDeferredDestructor(nullptr);
	// The event is destroyed only after the submission that waited on it was let go.
	EXPECT_TRUE(held.event->destroyFromHardware());
}

namespace
{
	/* A device made by hand: no allocator (every image a memory object of its own) and no optional extension. */
	class ImagePlainDeviceTest : public ::testing::Test
	{
		protected:

			// Fatal assertions here keep the test body from running, but GoogleTest still calls
			// TearDown, which is why that method tests both pointers.
			void
			SetUp () override
			{
				m_harness = std::make_unique< Ovl::Tests::VulkanInstanceHarness >();
				ASSERT_TRUE(m_harness->ready());

				auto & instance = m_harness->instance();
				std::shared_ptr< PhysicalDevice > physicalDevice;

				// Looks for Mesa's software rasterizer by name and skips null entries. The loop
				// does not stop at a match, so the last one wins.
				for ( const auto & candidate : instance.physicalDevices() )
				{
					if ( candidate != nullptr && candidate->deviceName().find("llvmpipe") != std::string::npos )
					{
						physicalDevice = candidate;
					}
				}

				ASSERT_NE(physicalDevice, nullptr);

				m_device = std::make_shared< Device >(instance, physicalDevice->deviceName(), physicalDevice, false);
				DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
				std::vector< const char * > extensions;
				// Runs before create, which takes both the extension list and the requirements.
				instance.requestTimelineSemaphore(*physicalDevice, extensions, requirements);
				ASSERT_TRUE(m_device->create(requirements, extensions, false));
			}

			void
			TearDown () override
			{
				if ( m_device != nullptr )
				{
					// The device goes before the instance that it was made from, as Vulkan
					// requires; terminate comes last for that reason.
					m_device->destroy();
				}

				m_device.reset();

				if ( m_harness != nullptr )
				{
					m_harness->terminate();
				}
			}

			std::unique_ptr< Ovl::Tests::VulkanInstanceHarness > m_harness;
			std::shared_ptr< Device > m_device;
	};
}

TEST_F(ImagePlainDeviceTest, ImageWithItsOwnMemoryIsCreatedAndReleased)
{
	// Guards the purpose of the test: with an allocator, the code path for separate memory would
	// not be reached.
	ASSERT_FALSE(m_device->useVMA());

	// 32 texels have six levels, so this is a full chain. The size check further on counts only
	// mip 0, 32 * 32 * 4 = 4096 bytes.
	auto image = sampledImage(m_device, {32, 32, 1}, 6);
	ASSERT_TRUE(image->createOnHardware());
	EXPECT_GE(image->allocatedSize(), 32U * 32U * 4U);

	auto linear = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8_UNORM, VkExtent3D{16, 2, 1}, VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
	linear->setTiling(VK_IMAGE_TILING_LINEAR);
	linear->setHostVisible(true);
	ASSERT_TRUE(linear->createOnHardware());
	// Mapping must also work on memory the image allocated for itself, not just through the
	// allocator.
	ASSERT_NE(linear->mapMemory(), nullptr);
	linear->unmapMemory();

	EXPECT_TRUE(image->destroyFromHardware());
	EXPECT_EQ(image->allocatedSize(), 0U);
	EXPECT_TRUE(linear->destroyFromHardware());
}

TEST_F(ImagePlainDeviceTest, ExternalMemoryImportIsRefusedWithoutTheExtension)
{
	// The test means something only while the extension is absent, so this is checked first.
	ASSERT_FALSE(m_device->hasExtension("VK_KHR_external_memory_fd"));

	TraceCapture capture;
	// The descriptor passes the field checks, which leaves the absent extension as the cause of
	// the refusal.
	EXPECT_EQ(Image::importFromExternalMemory(m_device, {ExternalImageDescriptor::MemoryFdKind, 64, 64, VK_FORMAT_B8G8R8A8_UNORM, 7}), nullptr);
	EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, "VK_KHR_external_memory_fd is not enabled on this device ! Unable to import the external image."), 1U);

	auto exportable = sampledImage(m_device, {16, 16, 1});
	exportable->setExportable(true);
	// Asking for an exportable image is accepted by the setter; the refusal comes at creation,
	// where the extension is needed.
	EXPECT_FALSE(exportable->createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, Image::TracerTag, "VK_KHR_external_memory_fd is not enabled on this device ! Unable to create an exportable image."), 1U);
}
