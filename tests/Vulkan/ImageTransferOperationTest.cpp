/*
 * Drives one ImageTransferOperation slot by hand, without a transfer manager, and checks the
 * texels that land in the image. A test makes an image, calls stage() to create, reserve and fill
 * the slot, then runs one of the transfer methods and waitForSlot() before it reads levels back.
 * The slot lives in m_operation and a new stage() call replaces it, so earlier work has to be
 * finished first. Refusals are checked through the captured traces, the image state and the fence.
 * The last test holds the queue to show that an upload returns without waiting for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Support/Eventually.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageTransferOperation.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

namespace
{
	/* A slot on a pool of the graphics family, reserved and filled the way the transfer manager does it. */
	class ImageTransferOperationTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			void
			TearDown () override
			{
				// The device is null when the set-up did not get that far. Otherwise the GPU must
				// finish first, because a test that left early through ASSERT may still have a
				// submission using the slot's staging buffer and fence.
				if ( m_device != nullptr )
				{
					m_device->waitIdle("ImageTransferOperationTest");
				}

				// The slot was created on m_pool, so it is released before the fixture's own
				// tear-down.
				m_operation.reset();
				VulkanCommandPoolFixture::TearDown();
			}

			/* Creates the slot, reserves it and writes the bytes at the start of its staging buffer. */
			void
			stage (const std::vector< uint8_t > & bytes, VkDeviceSize stagingSize = 0)
			{
				m_operation = std::make_unique< ImageTransferOperation >();
				// A stagingSize of 0 means exactly as many bytes as given. Another value sets the
				// capacity apart from the content, as the refusal test does with 255 bytes and
				// nothing written.
				ASSERT_TRUE(m_operation->createOnHardware(m_pool, nullptr, stagingSize != 0 ? stagingSize : bytes.size()));
				ASSERT_TRUE(m_operation->reserve(std::chrono::steady_clock::now()));

				if ( !bytes.empty() )
				{
					ASSERT_TRUE(m_operation->stagingBuffer()->writeData(MemoryRegion{bytes.data(), 0, bytes.size()}));
				}
			}

			/* Waits until the slot is free again (the manager's wait before reuse). */
			void
			waitForSlot () const
			{
				// The limit turns a submission that never completes into a failure instead of an
				// endless wait. A refused transfer has to leave the fence signalled too, or this
				// call would run out of time.
				ASSERT_TRUE(m_operation->fence()->wait(Ovl::Tests::GPUWaitLimit));
			}

			[[nodiscard]]
			std::shared_ptr< Image >
			makeImage (uint32_t width, uint32_t height, uint32_t mips, uint32_t layers = 1, VkImageCreateFlags flags = 0, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) const
			{
				// TRANSFER_DST receives the copy, TRANSFER_SRC lets a level be the source of the
				// next one and of the read-back, and the final shader-read layout requires
				// SAMPLED.
				auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{width, height, 1},
					VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, flags, mips);
				// The layer count is fixed when the Vulkan image is created, so it is set before
				// createOnHardware().
				image->setArrayLayers(layers);
				EXPECT_TRUE(image->createOnHardware());

				return image;
			}

			[[nodiscard]]
			std::vector< uint8_t >
			read (const Image & image, uint32_t mip, uint32_t layer = 0) const
			{
				return Ovl::Tests::readImageLevel(m_pool, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, mip, layer);
			}

			// Null until stage() is called.
			std::unique_ptr< ImageTransferOperation > m_operation;
	};

	/* A deterministic picture with detail at every scale. */
	std::vector< uint8_t >
	pattern (uint32_t width, uint32_t height, uint32_t seed = 0)
	{
		std::vector< uint8_t > pixels(static_cast< size_t >(width) * height * 4);

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				auto * pixel = &pixels[(static_cast< size_t >(y) * width + x) * 4];
				// Red and green wrap modulo 256: at x = 40, y = 0 and seed 0, 40 * 7 = 280 is
				// stored as 24. Only these two channels take the seed.
				pixel[0] = static_cast< uint8_t >(x * 7 + y * 3 + seed);
				pixel[1] = static_cast< uint8_t >((x ^ y) * 5 + seed);
				// The checkerboard of 16-texel squares gives 0 or 200 and the product at most 36,
				// so the sum never exceeds 236 and does not wrap.
				pixel[2] = static_cast< uint8_t >(((x / 16 + y / 16) % 2) * 200 + (x * y) % 37);
				pixel[3] = static_cast< uint8_t >(255 - (x + y) / 2);
			}
		}

		return pixels;
	}

	/* The largest difference of two byte vectors of one size. */
	int
	largestDifference (const std::vector< uint8_t > & left, const std::vector< uint8_t > & right)
	{
		int largest = 0;

		for ( size_t index = 0; index < left.size() && index < right.size(); ++index )
		{
			largest = std::max(largest, std::abs(static_cast< int >(left[index]) - static_cast< int >(right[index])));
		}

		// Two bytes differ by 255 at most, so 256 makes a size mismatch fail the tolerance of 1
		// used by the tests.
		return left.size() == right.size() ? largest : 256;
	}
}

TEST_F(ImageTransferOperationTest, GeneratedMipLevelsFollowABoxFilter)
{
	const auto pixels = pattern(256, 256);
	auto image = this->makeImage(256, 256, 9);
	this->stage(pixels);

	ASSERT_TRUE(m_operation->transfer(*m_device, *image));
	// The layout and the submission point are set by transfer() itself, so they are checked before
	// the GPU is known to have finished.
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_FALSE(image->pendingSubmissions().points().empty());
	this->waitForSlot();

	auto previous = this->read(*image, 0);
	EXPECT_EQ(previous, pixels) << "mip 0 is the uploaded picture";

	for ( uint32_t level = 1; level < 9; ++level )
	{
		const auto side = 256U >> level;
		const auto generated = this->read(*image, level);
		ASSERT_EQ(generated.size(), static_cast< size_t >(side) * side * 4) << "mip " << level;
		// The reference is filtered from the level read back just before, not from the upload, so
		// rounding does not add up along the chain. Level 3, 32x32, is compared with the filtered
		// 64x64 level 2.
		EXPECT_LE(largestDifference(generated, Ovl::Tests::boxFilterRGBA8(previous, side * 2, side * 2)), 1) << "mip " << level;
		previous = generated;
	}
}

TEST_F(ImageTransferOperationTest, NarrowImageKeepsWidthOneAtEveryLevel)
{
	const auto pixels = pattern(1, 300);
	auto image = this->makeImage(1, 300, 9);
	this->stage(pixels);

	ASSERT_TRUE(m_operation->transfer(*m_device, *image));
	this->waitForSlot();

	EXPECT_EQ(this->read(*image, 8).size(), 4U) << "mip 8 of 1x300 is 1x1";
	// The height 300 >> 3 is 37, rounded down from 37.5, while the width is held at 1 instead of
	// reaching 0: 37 texels of 4 bytes.
	EXPECT_EQ(this->read(*image, 3).size(), 37U * 4U);
}

TEST_F(ImageTransferOperationTest, CubemapFacesComeFromBackToBackLayers)
{
	constexpr uint32_t Side = 8;
	constexpr size_t FaceBytes = Side * Side * 4;
	std::vector< uint8_t > faces;

	for ( uint32_t face = 0; face < 6; ++face )
	{
		// The seed gives each face its own picture, so swapped or repeated layers are noticed.
		const auto picture = pattern(Side, Side, face * 40);
		faces.insert(faces.end(), picture.begin(), picture.end());
	}

	auto image = this->makeImage(Side, Side, 1, 6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
	this->stage(faces);

	ASSERT_TRUE(m_operation->transfer(*m_device, *image));
	this->waitForSlot();

	for ( uint32_t face = 0; face < 6; ++face )
	{
		// Face 3 is bytes 768 to 1023 of the staged data, from 3 * 256 up to 4 * 256.
		const std::vector< uint8_t > expected(faces.begin() + static_cast< ptrdiff_t >(face * FaceBytes), faces.begin() + static_cast< ptrdiff_t >((face + 1) * FaceBytes));
		EXPECT_EQ(this->read(*image, 0, face), expected) << "face " << face;
	}
}

TEST_F(ImageTransferOperationTest, RegionOverwritesOnlyItsBoxOfAnUploadedImage)
{
	const auto pixels = pattern(16, 16);
	auto image = this->makeImage(16, 16, 1);
	this->stage(pixels);
	// The full upload comes first because transferRegion() refuses an image that is not yet in the
	// shader-read layout.
	ASSERT_TRUE(m_operation->transfer(*m_device, *image));
	this->waitForSlot();

	/* A 4x3 box at (5, 6), staged after 64 bytes of something else. */
	std::vector< uint8_t > staged(64, 0xEE);
	const std::vector< uint8_t > box(4 * 3 * 4, 0x11);
	staged.insert(staged.end(), box.begin(), box.end());
	this->stage(staged);

	VkBufferImageCopy region{};
	// Skips the filler: if the offset were ignored, 0xEE would show up in the box. The row length
	// left at 0 means tightly packed rows of 4 texels.
	region.bufferOffset = 64;
	region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
	region.imageOffset = {5, 6, 0};
	region.imageExtent = {4, 3, 1};

	ASSERT_TRUE(m_operation->transferRegion(*m_device, *image, region));
	this->waitForSlot();

	auto expected = pixels;

	for ( uint32_t y = 6; y < 9; ++y )
	{
		// Row 6 begins at byte (6 * 16 + 5) * 4 = 404, and 4 texels take 16 bytes. The whole image
		// is compared afterwards, so a change outside the box fails as well.
		std::fill_n(expected.begin() + static_cast< ptrdiff_t >((y * 16 + 5) * 4), 16, uint8_t{0x11});
	}

	EXPECT_EQ(this->read(*image, 0), expected);
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

TEST_F(ImageTransferOperationTest, PreparedLevelsAreCopiedWithoutGeneration)
{
	auto image = this->makeImage(4, 4, 3);

	/* Each level a flat colour of its own: a generated level would average level 0 instead. */
	const std::vector< uint8_t > level0(4 * 4 * 4, 10);
	const std::vector< uint8_t > level1(2 * 2 * 4, 200);
	const std::vector< uint8_t > level2(1 * 1 * 4, 77);
	const std::vector< Image::MipLevelData > levels{{level0.data(), 64, 4, 4}, {level1.data(), 16, 2, 2}, {level2.data(), 4, 1, 1}};

	const auto layout = Image::computeMipChainLayout(levels, 1);
	ASSERT_TRUE(layout.has_value());

	std::vector< uint8_t > staged(layout->stagingSize);

	for ( size_t index = 0; index < levels.size(); ++index )
	{
		// The computed layout decides where each level begins, so the copy follows bufferOffset
		// and does not assume that the levels touch.
		std::memcpy(staged.data() + layout->regions[index].bufferOffset, levels[index].data, levels[index].size);
	}

	this->stage(staged);
	ASSERT_TRUE(m_operation->transferCompressed(*m_device, *image, layout->regions));
	this->waitForSlot();

	EXPECT_EQ(this->read(*image, 0), level0);
	EXPECT_EQ(this->read(*image, 1), level1);
	EXPECT_EQ(this->read(*image, 2), level2);
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

TEST_F(ImageTransferOperationTest, RefusedTransfersSubmitNothingAndFreeTheSlot)
{
	struct Case
	{
		const char * what;
		VkFormat format;
		VkDeviceSize stagingSize;
		bool regionOnly;
		const char * message;
	};

	// An 8x8 image needs 256 bytes, so the 1024 bytes of the first two cases rule out size as the
	// reason for their refusal.
	const std::vector< Case > cases{
		{"a region of an image never uploaded", VK_FORMAT_R8G8B8A8_UNORM, 1024, true, "A partial image transfer requires a fully uploaded image (SHADER_READ_ONLY_OPTIMAL) !"},
		{"a format without pixel size", VK_FORMAT_B8G8R8A8_UNORM, 1024, false, "The image format 44 has no pixel size ! Unable to transfer the image."},
		{"a staging buffer one byte short", VK_FORMAT_R8G8B8A8_UNORM, 8 * 8 * 4 - 1, false, "The staging buffer holds 255 bytes, the image needs 1 layer(s) of 256 bytes ! Unable to transfer the image."},
	};

	for ( const auto & testCase : cases )
	{
		auto image = this->makeImage(8, 8, 1, 1, 0, testCase.format);
		this->stage({}, testCase.stagingSize);

		TraceCapture capture;
		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {1, 1, 1};

		EXPECT_FALSE(testCase.regionOnly ? m_operation->transferRegion(*m_device, *image, region) : m_operation->transfer(*m_device, *image)) << testCase.what;
		EXPECT_EQ(capture.count(Severity::Error, ImageTransferOperation::TracerTag, testCase.message), 1U) << testCase.what;
		EXPECT_TRUE(image->pendingSubmissions().points().empty()) << testCase.what;
		EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_UNDEFINED) << testCase.what;

		/* The reserved slot is given back: the manager can reserve it again. */
		this->waitForSlot();
		EXPECT_TRUE(m_operation->isIdle()) << testCase.what;
	}
}

/* One queue uploads and renders (lavapipe): the copy and the finalisation go in one submission, without a semaphore
 * between them. A second submission waiting on that semaphore would hold its caller in the driver until everything
 * queued before the copy ran (a heavy frame takes minutes there); here the call returns while the queue is held, and
 * the picture and its generated level land once it runs. */
TEST_F(ImageTransferOperationTest, AnUploadBehindAHeldQueueReturnsAtOnceAndLandsWhenTheQueueRuns)
{
	ASSERT_TRUE(ImageTransferOperation::sharesOneQueue(*m_device)) << "the processor has one queue";

	const auto pixels = pattern(64, 64, 5);
	auto image = this->makeImage(64, 64, 2);
	this->stage(pixels);

	const auto held = this->holdPrimaryQueue();
	ASSERT_NE(held.queue, nullptr);

	std::atomic_bool returned{false};
	std::atomic_bool transferred{false};
	std::thread uploader{[&] {
		// The result is stored before the flag, so whoever sees returned as true also finds the
		// final result.
		transferred.store(m_operation->transfer(*m_device, *image));
		returned.store(true);
	}};

	// EXPECT lets the test go on after a failure, so the queue is still released below.
	EXPECT_TRUE(Ovl::Tests::eventually([&] { return returned.load(); }, std::chrono::seconds{5})) << "the upload waited for the held queue";
	// A busy fence shows that the work is queued behind the held queue and has not completed.
	EXPECT_EQ(m_operation->fence()->getStatus(), Sync::FenceStatus::Busy) << "the upload ran before the held queue";

	ASSERT_TRUE(held.release(Ovl::Tests::GPUWaitLimit));
	uploader.join();
	ASSERT_TRUE(transferred.load());
	this->waitForSlot();

	EXPECT_EQ(this->read(*image, 0), pixels);
	EXPECT_LE(largestDifference(this->read(*image, 1), Ovl::Tests::boxFilterRGBA8(pixels, 64, 64)), 1);
}
