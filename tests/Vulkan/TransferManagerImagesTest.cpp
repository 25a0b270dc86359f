/*
 * Exercises the image side of the transfer manager: layout transitions, clears, downloads into a
 * pixmap and the reuse of staging slots. Most tests make an 8 × 4 image, bring it to the transfer
 * destination layout, clear it to a known value, then download it and compare bytes. The layout
 * given to each call must be the one the image is really in, since the validation layer turns a
 * mismatch into a failure. Steps that need a hand-written command, such as a barrier on a single
 * level, go through submitAndWait. Refusals are checked by return value and by the exact message
 * traced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageTransferOperation.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/TransferManager.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

namespace
{
	using Pixmap = Ovl::Base::PixelFactory::Pixmap< uint8_t >;

	/* A started transfer manager on the fixture's device, with a clock the test moves. */
	class TransferManagerImagesTest : public Ovl::Tests::TransferManagerFixture
	{
		protected:

			// The image has one layer of 8 × 4 texels, so a second level is 4 × 2. The default
			// usage allows both transfer directions, which a clear followed by a download needs. A
			// failed creation is recorded as a test failure but the image is still returned,
			// because a fatal assertion cannot be used in a function that returns a value.
			[[nodiscard]]
			std::shared_ptr< Image >
			makeImage (VkFormat format, uint32_t mips = 1, VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT) const
			{
				auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{8, 4, 1}, usage, 0, mips);
				EXPECT_TRUE(image->createOnHardware());

				return image;
			}
	};
}

TEST_F(TransferManagerImagesTest, KnownTransitionsRunAndUnknownOnesSubmitNothing)
{
	struct Case
	{
		VkFormat format;
		VkImageAspectFlags aspect;
		VkImageLayout from;
		VkImageLayout to;
		// False when the manager is expected to refuse the pair.
		bool known;
	};

	// The last two rows start from a layout the new image is not in. That works only because a
	// refused transition submits nothing; if one ran, the validation layer would see the wrong old
	// layout.
	const std::vector< Case > cases{
		{VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true},
		{VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, true},
		{VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true},
		{VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, true},
		{VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false},
		{VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false},
	};

	for ( const auto & testCase : cases )
	{
		// The attachment layout needs an image created with the matching usage, while a colour
		// format cannot have that usage and gets 0.
		const VkImageUsageFlags depthUsage = testCase.aspect == VK_IMAGE_ASPECT_DEPTH_BIT ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : 0;
		auto image = this->makeImage(testCase.format, 2, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | depthUsage);

		TraceCapture capture;
		EXPECT_EQ(m_manager->transitionImageLayout(*image, testCase.aspect, testCase.from, testCase.to), testCase.known) << testCase.from << " -> " << testCase.to;
		// After a refusal the image is still undefined, as it was created, and not in the layout
		// the case names as its start.
		EXPECT_EQ(image->currentLayout(), testCase.known ? testCase.to : VK_IMAGE_LAYOUT_UNDEFINED);
		EXPECT_EQ(image->pendingSubmissions().points().empty(), !testCase.known) << "a submission is recorded exactly when the transition runs";
		EXPECT_EQ(capture.count(Severity::Error, TransferManager::ClassId, "Unsupported layout transition for the image '' !"), testCase.known ? 0U : 1U);
	}

	/* A chain of two: the second starts from the first's layout. */
	auto image = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM);
	// Asserted rather than expected, because the second transition names this one's result as its
	// old layout and would be meaningless after a failure.
	ASSERT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
	EXPECT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

TEST_F(TransferManagerImagesTest, ColourClearReachesTheDownloadedPixels)
{
	// The image has three levels, but the pixmap checked below has the size of the first one only.
	auto image = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 3);
	ASSERT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));

	// The value starts at zero and channel 2 is not set, so blue is expected to read 0.
	VkClearColorValue colour{};
	colour.float32[0] = 1.0F;
	// 0.5 × 255 is 127.5, which has to come back as 128 and not be cut to 127.
	colour.float32[1] = 0.5F;
	colour.float32[3] = 1.0F;
	ASSERT_TRUE(m_manager->clearColorImage(*image, colour));
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) << "a clear keeps the layout";

	Pixmap pixmap;
	ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));
	ASSERT_EQ(pixmap.width(), 8U);
	ASSERT_EQ(pixmap.height(), 4U);

	for ( size_t index = 0; index < pixmap.pixelCount(); ++index )
	{
		// Four bytes per pixel in the order red, green, blue, alpha. Pixel 3, for example, starts
		// at byte 12.
		const auto * pixel = &pixmap.data()[index * 4];
		ASSERT_EQ(pixel[0], 255);
		ASSERT_EQ(pixel[1], 128);
		ASSERT_EQ(pixel[2], 0);
		ASSERT_EQ(pixel[3], 255);
	}
}

TEST_F(TransferManagerImagesTest, ClearingIntoARestingLayoutLeavesTheValueThereOrNamesTheStepThatFailed)
{
	using ClearStep = TransferManager::ClearStep;

	struct Case
	{
		const char * name;
		VkFormat format;
		VkImageAspectFlags aspect;
		VkImageLayout resting;
		// The step the clear should report as failed; None stands for a complete success.
		ClearStep failure;
		/* The one byte every channel of every pixel downloads as, after a success. */
		uint8_t expected;
	};

	// 0.25 × 255 is 63.75, hence 64 in each row. The colour rows put 0.25 in all four channels and
	// the depth row in its single one, so one expected byte serves both.
	const std::vector< Case > cases{
		{"colour, sampled", VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, ClearStep::None, 64},
		{"depth, read-only", VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, ClearStep::None, 64},
		/* No transition leads from the transfer destination to the general layout: cleared, but left where the clear was. */
		{"an unknown resting layout", VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL, ClearStep::ToRestingLayout, 64},
	};

	for ( const auto & [name, format, aspect, resting, failure, expected] : cases )
	{
		SCOPED_TRACE(name);

		const VkImageUsageFlags depthUsage = aspect == VK_IMAGE_ASPECT_DEPTH_BIT ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : 0;
		auto image = this->makeImage(format, 1, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | depthUsage);

		VkClearValue value{};

		// VkClearValue is a union: only the member that matches the aspect may be written, as the
		// other one shares its bytes.
		if ( aspect == VK_IMAGE_ASPECT_DEPTH_BIT )
		{
			value.depthStencil = {0.25F, 0};
		}
		else
		{
			value.color = VkClearColorValue{{0.25F, 0.25F, 0.25F, 0.25F}};
		}

		TraceCapture capture;
		EXPECT_EQ(m_manager->clearImageToLayout(*image, aspect, value, resting), failure);

		// When the last step fails, the image is still in the transfer destination layout, and the
		// download must be told that one instead of the resting layout.
		const auto layout = failure == ClearStep::None ? resting : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		EXPECT_EQ(image->currentLayout(), layout);

		Pixmap pixmap;
		// The pixels are read in the failing case too, which shows that the clear itself ran
		// before the final transition was refused.
		ASSERT_TRUE(m_manager->downloadImage(*image, layout, aspect, pixmap));

		for ( const auto byte : pixmap.data() )
		{
			ASSERT_EQ(byte, expected) << "0.25 of 255, rounded";
		}
	}
}

TEST_F(TransferManagerImagesTest, DepthClearDownloadsAsOneChannel)
{
	/* A float depth and a 24-bit one padded to 32 bits (the depth-only format a 24-bit request may get). */
	for ( const auto format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32} )
	{
		SCOPED_TRACE(::testing::Message() << "format " << format);

		// Depth formats get the attachment usage here and no sampled usage, as the test only
		// clears and copies.
		auto image = this->makeImage(format, 2, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
		ASSERT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
		// Neither format has a stencil part, so the stencil value 7 has nowhere to go; the clear
		// must succeed all the same.
		ASSERT_TRUE(m_manager->clearDepthImage(*image, 0.25F, 7));

		Pixmap pixmap;
		ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, pixmap));
		EXPECT_EQ(pixmap.channelCount(), 1U);
		// 32 texels give 32 bytes although both formats store 32 bits per texel: the download
		// reduces each depth to one 8-bit value.
		ASSERT_EQ(pixmap.bytes(), 8U * 4U);

		for ( const auto value : pixmap.data() )
		{
			ASSERT_EQ(value, 64) << "0.25 of 255, rounded";
		}
	}
}

TEST_F(TransferManagerImagesTest, TheStencilOfACombinedImageDownloadsAsOneByteAndMissingLayersAreRefused)
{
	auto image = this->makeImage(VK_FORMAT_D32_SFLOAT_S8_UINT, 1, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
	// A barrier on a combined format has to name both aspects unless separate depth and stencil
	// layouts are enabled, so the two move together.
	ASSERT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
	/* Depth and stencil at 0, then the depth alone at 0.25 (the view targets' tests read non-zero stencils back). */
	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		commandBuffer.clearDepthStencil(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	}));
	ASSERT_TRUE(m_manager->clearDepthImage(*image, 0.25F, 0));

	/* The copy of the stencil aspect holds one byte per texel, whatever the depth's size. */
	Pixmap stencil;
	ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_STENCIL_BIT, stencil));
	EXPECT_EQ(stencil.channelCount(), 1U);
	ASSERT_EQ(stencil.bytes(), 8U * 4U);
	// The depth holds 0.25 at this point, so a download that took the wrong aspect would show 64
	// here instead of 0.
	EXPECT_TRUE(std::all_of(stencil.data().begin(), stencil.data().end(), [] (uint8_t value) { return value == 0; }));

	Pixmap depth;
	// This names the same start layout as the stencil download, so it also relies on that download
	// having put the image back where it found it.
	ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, depth));
	EXPECT_TRUE(std::all_of(depth.data().begin(), depth.data().end(), [] (uint8_t value) { return value == 64; }));

	TraceCapture capture;
	Pixmap missing;
	// The last argument is the layer. The image has only layer 0, so 1 is the first index out of
	// range.
	EXPECT_FALSE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, missing, 1));
	EXPECT_EQ(capture.count(Severity::Error, TransferManager::ClassId, "The image '' has 1 layer(s) : layer 1 cannot be downloaded !"), 1U);
	// A refused download must not leave a pixmap that looks usable.
	EXPECT_FALSE(missing.isValid());
}

TEST_F(TransferManagerImagesTest, DepthClearTouchesOnlyTheFirstLevel)
{
	auto image = this->makeImage(VK_FORMAT_D32_SFLOAT_S8_UINT, 2, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
	ASSERT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));

	/* Every level at depth 0 first, then the clear to 1. */
	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		commandBuffer.clearDepthStencil(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	}));
	// Depth 1 is as far as possible from the 0 written just before, so a level that was touched
	// cannot be confused with one that was not.
	ASSERT_TRUE(m_manager->clearDepthImage(*image, 1.0F, 0));

	Pixmap first;
	ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, first));
	ASSERT_EQ(first.bytes(), 8U * 4U);
	// 1.0 × 255 is 255: the first level did receive the clear.
	EXPECT_TRUE(std::all_of(first.data().begin(), first.data().end(), [] (uint8_t value) { return value == 255; }));

	/* The second level (4 × 2 texels) read back by hand: still at 0. */
	Buffer readBack{m_device, 0, 4 * 2 * sizeof(float), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};
	// Asked for before the creation, since the test maps this buffer to read the depths on the
	// host.
	readBack.setHostReadable(true);
	ASSERT_TRUE(readBack.createOnHardware());

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		// Level 1 alone, in its single layer. Both aspects are named because the format is a
		// combined one, although only the depth is copied.
		const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 1, 1, 0, 1};
		// Makes the earlier clear's writes visible to the copy and moves the level to the layout
		// the copy reads from. Without it the copy would race with those writes and name a layout
		// the level is not in.
		const Sync::ImageMemoryBarrier toSource{image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range};
		commandBuffer.pipelineBarrier(toSource, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		// The buffer row length and image height stay 0, which means tightly packed: 4 × 2 floats
		// fill the 32 bytes of the buffer exactly. The copy names the depth alone, as a region may
		// hold only one aspect of such an image.
		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 1, 0, 1};
		region.imageExtent = {4, 2, 1};
		commandBuffer.copyImageToBuffer(*image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readBack, region);

		// Puts the second level back beside the first, so that the whole image is again in one
		// layout, the transfer destination.
		const Sync::ImageMemoryBarrier back{image->handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range};
		commandBuffer.pipelineBarrier(back, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	}));

	std::array< float, 8 > depths{};
	const auto * data = readBack.mapMemory(0, readBack.bytes());
	ASSERT_NE(data, nullptr);
	// The values are copied out before the unmapping, after which the mapped pointer may no longer
	// be read.
	std::memcpy(depths.data(), data, sizeof(depths));
	readBack.unmapMemory(0, readBack.bytes());

	for ( const auto depth : depths )
	{
		EXPECT_EQ(depth, 0.0F) << "the clear reached the second level";
	}
}

TEST_F(TransferManagerImagesTest, ImageAlreadyReadableIsDownloadedWithoutABarrier)
{
	/* A mip chain half-way: the first level ready to read, the second still written. A barrier would name every
	 * level with the first one's layout, which the validation layer reports against the second. */
	auto image = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM, 2);
	ASSERT_TRUE(m_manager->transitionImageLayout(*image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));

	VkClearColorValue colour{};
	colour.float32[2] = 1.0F;
	colour.float32[3] = 1.0F;
	ASSERT_TRUE(m_manager->clearColorImage(*image, colour));

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		// Only level 0 moves to the source layout; level 1 stays in the destination layout, so no
		// single layout describes the whole image from here on.
		const Sync::ImageMemoryBarrier firstLevel{image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
		commandBuffer.pipelineBarrier(firstLevel, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	}));

	Pixmap pixmap;
	// The layout passed in is already the one a copy reads from, so the download has no transition
	// to make.
	ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));
	ASSERT_EQ(pixmap.pixelCount(), 8U * 4U);

	for ( size_t index = 0; index < pixmap.pixelCount(); ++index )
	{
		// Only blue and alpha were set to 1, so blue reads 255 and red 0.
		ASSERT_EQ(pixmap.data()[index * 4 + 2], 255);
		ASSERT_EQ(pixmap.data()[index * 4], 0);
	}

	/* Both levels are still where they were: a later transition from them passes the validation layer. */
	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		// Each level gets its own barrier because their histories differ. The first was last read
		// by the download and sits in the source layout, whereas the second was last written by
		// the clear and sits in the destination layout.
		const Sync::ImageMemoryBarrier firstLevel{image->handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
		commandBuffer.pipelineBarrier(firstLevel, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		const Sync::ImageMemoryBarrier secondLevel{image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {VK_IMAGE_ASPECT_COLOR_BIT, 1, 1, 0, 1}};
		commandBuffer.pipelineBarrier(secondLevel, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	}));
}

TEST_F(TransferManagerImagesTest, DownloadRefusesImagesItCannotRead)
{
	struct Case
	{
		VkFormat format;
		VkImageUsageFlags usage;
		const char * message;
	};

	// Each row breaks one rule only: the first has an accepted format without the source usage,
	// the second the source usage with a refused format. The 97 in the second message is the
	// numeric value of VK_FORMAT_R16G16B16A16_SFLOAT.
	const std::vector< Case > cases{
		{VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
			"The image '' has not been created with VK_IMAGE_USAGE_TRANSFER_SRC_BIT, it cannot be downloaded ! Add the usage flag where the image is created."},
		{VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
			"The image '' has the format 97, which cannot be downloaded (8-bit RGB(A) / BGR(A), UNORM or sRGB, and the depth / stencil formats only) !"},
	};

	for ( const auto & testCase : cases )
	{
		auto image = this->makeImage(testCase.format, 1, testCase.usage);
		Pixmap pixmap;

		TraceCapture capture;
		// The images are never transitioned, so undefined is their true layout; the refusal has to
		// come before any copy is recorded.
		EXPECT_FALSE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));
		EXPECT_EQ(capture.count(Severity::Error, TransferManager::ClassId, testCase.message), 1U);
		EXPECT_FALSE(pixmap.isValid());
	}
}

TEST_F(TransferManagerImagesTest, IdleImageSlotsAreReusedThenReleased)
{
	constexpr uint64_t MiB{1024ULL * 1024};

	/* Reserves, then gives the slot back as an abandoned upload does; answers its index. */
	const auto useSlot = [this] (uint64_t bytes) {
		// The caller holds the lock while it reserves. It is kept to the end because the operation
		// is a pointer into the manager's list, from whose start the index is computed.
		const std::lock_guard< std::mutex > guard{m_manager->transferMutex()};
		auto * operation = m_manager->getAndReserveImageTransferOperation(bytes);
		EXPECT_NE(operation, nullptr);
		EXPECT_FALSE(operation->isIdle());
		operation->releaseSlot(*m_device, false);
		// The slot counts as free once its fence is signalled, so the wait lets the next call find
		// it idle.
		EXPECT_TRUE(operation->fence()->wait(1'000'000'000ULL));

		return static_cast< size_t >(operation - m_manager->imageTransferOperations().data());
	};

	EXPECT_EQ(useSlot(4 * MiB), 0U);
	EXPECT_EQ(useSlot(1 * MiB), 0U) << "an idle slot large enough is reused";
	// This leaves the slot at 20 MiB, above the size at which the sweep below drops an idle slot
	// without regard to its age.
	EXPECT_EQ(useSlot(20 * MiB), 0U) << "an idle slot is grown before a new one is made";

	/* Above 16 MiB, an idle slot goes at the next sweep, within the second. */
	m_now += std::chrono::milliseconds{10};
	// The lock taken in the lambda is released by now. It has to be, since a sweep that finds the
	// mutex held gives way and releases nothing.
	m_manager->releaseIdleStagingBuffers();
	EXPECT_TRUE(m_manager->imageTransferOperations().empty());
}

TEST_F(TransferManagerImagesTest, ClearsInARowAreQueuedWithoutWaitingAndWhatFollowsThemSeesEachValue)
{
	/* More clears than a one-shot buffer could hold at once: each takes a slot of its own, none is recorded over while pending. */
	constexpr size_t Images{12};

	std::vector< std::shared_ptr< Image > > images;

	for ( size_t index = 0; index < Images; ++index )
	{
		auto image = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM);
		// Image 0 gets 1/16 and image 11 gets 12/16, so each image has its own value and a mix-up
		// between slots would show. Sixteenths are exact in a float.
		const auto level = static_cast< float >(index + 1) / 16.0F;

		VkClearValue value{};
		value.color = VkClearColorValue{{level, level, level, level}};

		ASSERT_EQ(m_manager->clearImageToLayout(*image, VK_IMAGE_ASPECT_COLOR_BIT, value, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL), TransferManager::ClearStep::None);
		EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		/* The frames wait for the upload frontier: it reaches the clear's point. */
		const auto points = image->pendingSubmissions().points();
		// The clear and the transitions around it leave a single point to wait for.
		ASSERT_EQ(points.size(), 1U);

		const auto frontier = m_device->uploadFrontier();
		const auto reached = std::ranges::any_of(frontier, [&points] (const SubmissionPoint & point) {
			// A larger value on the same queue also covers the point, as a later submission there
			// stands for the earlier ones. Values of different queues cannot be compared, hence
			// the test on the queue first.
			return point.queue == points[0].queue && point.value >= points[0].value;
		});
		EXPECT_TRUE(reached) << "image " << index;

		images.push_back(std::move(image));
	}

	/* Nothing waited for the clears: an image dropped now is released only once its clear is done (the validation
	 * layer, on in this fixture, fails the test on a destruction under pending work). */
	for ( size_t index = 0; index < Images; index += 3 )
	{
		// Runs for the indices 0, 3, 6 and 9, which makes four extra images. Their pixels are
		// never read, so the clear value stays at zero.
		auto dropped = this->makeImage(VK_FORMAT_R8G8B8A8_UNORM);
		VkClearValue value{};
		ASSERT_EQ(m_manager->clearImageToLayout(*dropped, VK_IMAGE_ASPECT_COLOR_BIT, value, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL), TransferManager::ClearStep::None);
		ASSERT_FALSE(dropped->pendingSubmissions().points().empty());
		// Gives up the test's only reference without any wait, while the clear may still be
		// running.
		dropped.reset();
	}

	for ( size_t index = 0; index < Images; ++index )
	{
		Pixmap pixmap;
		ASSERT_TRUE(m_manager->downloadImage(*images[index], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

		// The byte is computed as the clear value was: image 0 gives 15.94 and so 16, image 7
		// gives 127.5 and so 128, image 11 gives 191.25 and so 191.
		const auto expected = static_cast< uint8_t >(std::lround(static_cast< double >(index + 1) / 16.0 * 255.0));

		for ( const auto byte : pixmap.data() )
		{
			ASSERT_EQ(byte, expected) << "image " << index;
		}
	}
}
