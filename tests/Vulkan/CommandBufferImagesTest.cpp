/*
 * Records image commands into command buffers, runs them on the device and compares the texels
 * read back with values worked out on the CPU. Every image starts in the undefined layout, is
 * moved to the transfer destination layout before it is written, and ends in the shader read
 * layout when its contents are to be read back. The shared helpers build 4 by 4 images and record
 * the layout changes, while the fixture supplies the pool and the blocking submission. One case
 * instead checks that a copy which cannot be sized is reported and left out of the recording.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

namespace
{
	/* Small colour images for the image commands, recorded and run through the fixture's pool. */
	class CommandBufferImagesTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			[[nodiscard]]
			std::shared_ptr< Image >
			makeImage (VkFormat format, uint32_t mips, uint32_t layers) const
			{
				// Both transfer usages are needed: destination for the clears and copies under
				// test, source for the blit, the image copy and the readback.
				auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{4, 4, 1},
					VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 0, mips);
				// The layer count is fixed once the Vulkan image exists, so it has to be set
				// before creation.
				image->setArrayLayers(layers);
				EXPECT_TRUE(image->createOnHardware());

				return image;
			}

			/* Every mip and layer from one layout to another, everything before to everything after. */
			static void
			transition (const CommandBuffer & commandBuffer, const Image & image, VkImageLayout from, VkImageLayout to)
			{
				// The range spans all levels and layers, so the whole image is in one layout
				// afterwards. The wide stages and accesses also order the commands on both sides,
				// which lets the tests use this as their only barrier. Coming from the undefined
				// layout, the old contents may be discarded, so that is used only before the first
				// write.
				const Sync::ImageMemoryBarrier barrier{image.handle(), VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, from, to,
					{VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mipLevels(), 0, image.arrayLayers()}};
				commandBuffer.pipelineBarrier(barrier, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
			}
	};
}

TEST_F(CommandBufferImagesTest, BufferCopyFillsEveryLayerFromItsOwnOffset)
{
	// Sixteen texels of four bytes make 64 bytes per layer.
	constexpr size_t LayerBytes{4 * 4 * 4};
	std::vector< uint8_t > bytes(3 * LayerBytes);

	for ( size_t index = 0; index < bytes.size(); ++index )
	{
		// Each layer gets its own value range: 0 to 6, 50 to 56 and 100 to 106. Byte 64, the first
		// of layer 1, is 50 + 64 % 7 = 51. A layer filled from another layer's offset therefore
		// cannot match.
		bytes[index] = static_cast< uint8_t >(index / LayerBytes * 50 + index % 7);
	}

	Buffer source{m_device, 0, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
	ASSERT_TRUE(source.createOnHardware());
	ASSERT_TRUE(source.writeData(MemoryRegion{bytes.data(), 0, bytes.size()}));

	auto image = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 1, 3);

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		transition(commandBuffer, *image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		commandBuffer.copy(source, *image);
		// The readback below is told this layout, so the two must stay in step.
		transition(commandBuffer, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}));

	for ( uint32_t layer = 0; layer < 3; ++layer )
	{
		// Layer 1 is expected to hold bytes 64 to 127 of the source, with the layers packed one
		// after the other without padding.
		const std::vector< uint8_t > expected(bytes.begin() + static_cast< ptrdiff_t >(layer * LayerBytes), bytes.begin() + static_cast< ptrdiff_t >((layer + 1) * LayerBytes));
		EXPECT_EQ(Ovl::Tests::readImageLevel(m_pool, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, layer), expected) << "layer " << layer;
	}
}

/* A 3D image takes every slice from the buffer, not only the first. */
TEST_F(CommandBufferImagesTest, BufferCopyFillsEverySliceOfAVolume)
{
	constexpr uint32_t Depth{3};
	std::vector< uint8_t > bytes(4 * 4 * Depth * 4);

	for ( size_t index = 0; index < bytes.size(); ++index )
	{
		// Multiplying by 7 modulo 256 repeats only after 256 steps, so all 192 bytes differ. Slice
		// 1 begins at byte 64 with 449 - 256 = 193, and a repeated or missing slice shows at once.
		bytes[index] = static_cast< uint8_t >(index * 7 + 1);
	}

	Buffer source{m_device, 0, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
	ASSERT_TRUE(source.createOnHardware());
	ASSERT_TRUE(source.writeData(MemoryRegion{bytes.data(), 0, bytes.size()}));

	const auto volume = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_3D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{4, 4, Depth},
		VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 0, 1);
	ASSERT_TRUE(volume->createOnHardware());
	// A volume has a single array layer, and its size counts all slices: 4 * 4 * 3 * 4 = 192
	// bytes.
	ASSERT_EQ(volume->layerBytes(), bytes.size());

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		transition(commandBuffer, *volume, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		commandBuffer.copy(source, *volume);
		transition(commandBuffer, *volume, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}));

	// Level 0 of layer 0 is the entire volume here, so one readback covers the three slices.
	EXPECT_EQ(Ovl::Tests::readImageLevel(m_pool, *volume, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 0), bytes);
}

TEST_F(CommandBufferImagesTest, BufferCopyIntoAFormatWithoutPixelSizeRecordsNothing)
{
	Buffer source{m_device, 0, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
	ASSERT_TRUE(source.createOnHardware());
	auto image = this->makeImage(VK_FORMAT_B8G8R8A8_UNORM, 1, 2);

	TraceCapture capture;
	// The submission still succeeds, because the refused copy leaves just the layout change in the
	// command buffer.
	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		transition(commandBuffer, *image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		commandBuffer.copy(source, *image);
	}));

	// The number 44 is the value of VK_FORMAT_B8G8R8A8_UNORM. The image has two layers but the
	// error is expected once, so it is raised per copy and not per layer.
	EXPECT_EQ(capture.count(Severity::Error, CommandBuffer::TracerTag, "The image format 44 has no pixel size : no buffer copy recorded !"), 1U);
}

TEST_F(CommandBufferImagesTest, ColourClearCoversEveryLevelAndLayer)
{
	auto image = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 3, 2);

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		transition(commandBuffer, *image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		commandBuffer.clearColor(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Ovl::Base::PixelFactory::Color< float >{0.0F, 1.0F, 0.2F, 1.0F});
		transition(commandBuffer, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}));

	// The last level of the last layer is checked, the one a clear limited to the first level or
	// layer would miss. Level 2 of a 4 by 4 image is a single texel, hence four bytes, and 0.2
	// becomes 0.2 * 255 = 51.
	const auto last = Ovl::Tests::readImageLevel(m_pool, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 2, 1);
	EXPECT_EQ(last, (std::vector< uint8_t >{0, 255, 51, 255}));
}

TEST_F(CommandBufferImagesTest, ImageCopyAndBlitMoveTheFirstLevel)
{
	auto source = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 1, 1);
	auto copied = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 1, 1);
	auto blitted = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 1, 1);

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		transition(commandBuffer, *source, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		commandBuffer.clearColor(*source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Ovl::Base::PixelFactory::Color< float >{1.0F, 0.0F, 0.0F, 1.0F});
		// Besides changing the layout, this makes the cleared texels visible to the copy and the
		// blit. Without it they could read the source before the clear has finished.
		transition(commandBuffer, *source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
		transition(commandBuffer, *copied, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		transition(commandBuffer, *blitted, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		commandBuffer.copyImage(*source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *copied, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		// The copy and the blit only read the source and write separate targets, so no barrier is
		// needed between them.
		commandBuffer.blit(*source, *blitted);
		transition(commandBuffer, *copied, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		transition(commandBuffer, *blitted, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}));

	std::vector< uint8_t > red;

	for ( int pixel = 0; pixel < 16; ++pixel )
	{
		red.insert(red.end(), {255, 0, 0, 255});
	}

	EXPECT_EQ(Ovl::Tests::readImageLevel(m_pool, *copied, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 0), red);
	EXPECT_EQ(Ovl::Tests::readImageLevel(m_pool, *blitted, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 0), red);
}
