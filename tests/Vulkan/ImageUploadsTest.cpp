/*
 * Tests how an Image is filled through a started TransferManager, from pixmaps, cubemaps, movies,
 * raw memory and prepared mip chains. describe() only sets the parameters; the first create() or
 * createFromMipChain() makes the image on the device and uploads into it, and the write methods
 * need that to have happened. The content is then read back level by level and layer by layer and
 * compared with the source. Other checks cover refused input, which must be traced and must leave
 * the image as it was, and the reuse of transfer slots by several threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

#include "Graphics/CubemapResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Graphics/MovieResource.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/TransferManager.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Tests::TraceCapture;

namespace
{
	using Pixmap = Ovl::Base::PixelFactory::Pixmap< uint8_t >;

	/* A started transfer manager on the fixture's device; the fixture's pool serves the read-backs. */
	class ImageUploadsTest : public Ovl::Tests::TransferManagerFixture
	{
		protected:

			[[nodiscard]]
			std::shared_ptr< Image >
			describe (uint32_t width, uint32_t height, uint32_t mips = 1, uint32_t layers = 1, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM, VkImageCreateFlags flags = 0) const
			{
				auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{width, height, 1},
					VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, flags, mips);
				// Has to come before the first fill, since the number of layers is fixed when the
				// Vulkan image is created.
				image->setArrayLayers(layers);

				return image;
			}

			[[nodiscard]]
			std::vector< uint8_t >
			read (const Image & image, uint32_t mip, uint32_t layer = 0) const
			{
				// The read-back is told this layout, so it fits images that a fill has completed,
				// not ones that are merely described.
				return Ovl::Tests::readImageLevel(m_pool, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, mip, layer);
			}
	};

	/* A deterministic RGBA picture with detail at every scale. */
	Pixmap
	picture (uint32_t width, uint32_t height, uint32_t seed = 0)
	{
		Pixmap pixmap{width, height, ChannelMode::RGBA};
		std::vector< uint8_t > bytes(static_cast< size_t >(width) * height * 4);

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				auto * pixel = &bytes[(static_cast< size_t >(y) * width + x) * 4];
				pixel[0] = static_cast< uint8_t >(x * 13 + y * 5 + seed);
				// The remainder stays below 251, so green never wraps, unlike red above.
				pixel[1] = static_cast< uint8_t >((x * y + seed) % 251);
				// Squares of 8 texels give 0 or 220 and the seed adds at most 29, so blue stays at
				// 249 or less.
				pixel[2] = static_cast< uint8_t >(((x / 8 + y / 8) % 2) * 220 + seed % 30);
				pixel[3] = static_cast< uint8_t >(255 - x / 2);
			}
		}

		// A function that returns a value cannot use ASSERT, so a failed initialisation is
		// recorded and the pixmap is returned all the same.
		EXPECT_TRUE(pixmap.initialize(width, height, ChannelMode::RGBA, bytes));

		return pixmap;
	}

	// Returns the greatest difference between bytes at the same position. Vectors of different
	// sizes give 256, one more than two bytes can differ by, so a missing or short level cannot
	// pass for a close match.
	int
	largestDifference (const std::vector< uint8_t > & left, const std::vector< uint8_t > & right)
	{
		if ( left.size() != right.size() )
		{
			return 256;
		}

		int largest = 0;

		for ( size_t index = 0; index < left.size(); ++index )
		{
			largest = std::max(largest, std::abs(static_cast< int >(left[index]) - static_cast< int >(right[index])));
		}

		return largest;
	}
}

TEST_F(ImageUploadsTest, PixmapWithItsNineMipLevelsIsUploadedAndGenerated)
{
	const auto pixels = picture(256, 256);
	auto image = this->describe(256, 256, 9);

	ASSERT_TRUE(image->create(*m_manager, pixels));
	EXPECT_EQ(image->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

	/* Level 0 through the manager's download, the generated levels through copies. */
	Pixmap downloaded;
	ASSERT_TRUE(m_manager->downloadImage(*image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, downloaded));
	EXPECT_EQ(downloaded.data(), pixels.data());
	EXPECT_EQ(downloaded.channelCount(), 4U);

	// The chain starts from the source pixmap, which the download has just been compared with;
	// from then on each level is checked against the one read before it.
	auto previous = pixels.data();

	for ( uint32_t level = 1; level < 9; ++level )
	{
		const auto side = 256U >> level;
		const auto generated = this->read(*image, level);
		// The tolerance of 1 leaves room for rounding in the filter. For level 1 the reference is
		// the 256x256 source reduced to 128x128.
		EXPECT_LE(largestDifference(generated, Ovl::Tests::boxFilterRGBA8(previous, side * 2, side * 2)), 1) << "mip " << level;
		previous = generated;
	}
}

TEST_F(ImageUploadsTest, RegionWriteReplacesOnlyItsBox)
{
	const auto pixels = picture(32, 16);
	auto image = this->describe(32, 16);
	ASSERT_TRUE(image->create(*m_manager, pixels));

	/* A 5x4 box at (20, 9), given as rows of 8 texels. */
	std::vector< uint8_t > rows(8 * 4 * 4, 0);

	for ( size_t row = 0; row < 4; ++row )
	{
		// A row is 8 * 4 = 32 bytes, of which the box uses 5 * 4 = 20. The other 12 stay 0 and
		// must not reach the image, and each row has its own value so that a wrong stride shows.
		std::fill_n(rows.begin() + static_cast< ptrdiff_t >(row * 32), 20, static_cast< uint8_t >(0x40 + row));
	}

	VkBufferImageCopy region{};
	// Counted in texels, not bytes. With 0 the rows would be taken as 5 texels wide and the
	// padding would slip into the box.
	region.bufferRowLength = 8;
	region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
	region.imageOffset = {20, 9, 0};
	region.imageExtent = {5, 4, 1};

	ASSERT_TRUE(image->writeDataRegion(*m_manager, MemoryRegion{rows.data(), 0, rows.size()}, region));

	auto expected = pixels.data();

	for ( uint32_t row = 0; row < 4; ++row )
	{
		// The first row of the box begins at byte (9 * 32 + 20) * 4 = 1232 of the image.
		std::fill_n(expected.begin() + static_cast< ptrdiff_t >(((9 + row) * 32 + 20) * 4), 20, static_cast< uint8_t >(0x40 + row));
	}

	EXPECT_EQ(this->read(*image, 0), expected);

	/* A box that leaves the image, or rows the data does not hold, is refused before any slot is used. */
	TraceCapture capture;
	auto outside = region;
	// A box 5 texels wide from x = 30 ends at 35, beyond the width of 32.
	outside.imageOffset = {30, 9, 0};
	EXPECT_FALSE(image->writeDataRegion(*m_manager, MemoryRegion{rows.data(), 0, rows.size()}, outside));
	/* The last row ends at 3 rows of 8 texels plus 5 texels: 116 bytes. */
	EXPECT_FALSE(image->writeDataRegion(*m_manager, MemoryRegion{rows.data(), 0, 115}, region));
	EXPECT_TRUE(capture.anyContains("Invalid image region: the box is empty or not inside the mip level !"));
	EXPECT_TRUE(capture.anyContains("Invalid image region: it reads past the 115 staged bytes !"));
	// Neither refused write may have touched the texels of the accepted one.
	EXPECT_EQ(this->read(*image, 0), expected);
}

TEST_F(ImageUploadsTest, WholeRewriteReplacesTheContent)
{
	auto image = this->describe(8, 8);
	ASSERT_TRUE(image->create(*m_manager, picture(8, 8)));

	const auto second = picture(8, 8, 99);
	// An 8x8 RGBA picture is 256 bytes, which is exactly what a whole rewrite has to supply.
	ASSERT_TRUE(image->writeData(*m_manager, MemoryRegion{second.data().data(), 0, second.bytes()}));
	EXPECT_EQ(this->read(*image, 0), second.data());

	/* Filling again keeps the image and its memory: only the content changes. */
	const auto handle = image->handle();
	const auto third = picture(8, 8, 7);
	ASSERT_TRUE(image->create(*m_manager, third));
	// The same handle shows that the second create() filled the existing image and did not make
	// another one.
	EXPECT_EQ(image->handle(), handle);
	EXPECT_EQ(this->read(*image, 0), third.data());

	/* The data must start at 0 and cover the image: a partial rewrite would leave stale bytes in the copy. */
	TraceCapture capture;
	// One texel short, 252 bytes of 256. The next call has the full size but begins at offset 4
	// and is refused as well.
	EXPECT_FALSE(image->writeData(*m_manager, MemoryRegion{second.data().data(), 0, second.bytes() - 4}));
	EXPECT_FALSE(image->writeData(*m_manager, MemoryRegion{second.data().data(), 4, second.bytes()}));
	EXPECT_TRUE(capture.anyContains("the data holds 252 bytes ! Skipping transfer ..."));
}

TEST_F(ImageUploadsTest, CubemapFacesBecomeTheSixLayers)
{
	Ovl::Tests::ResourceProviderDouble provider;
	Ovl::Graphics::CubemapPixmaps faces;

	for ( uint32_t face = 0; face < 6; ++face )
	{
		faces[face] = picture(8, 8, face * 31);
	}

	auto cubemap = std::make_shared< Ovl::Graphics::CubemapResource >(provider, "Sky");
	// The resource must be loaded before it is handed to create(), which refuses one that is not.
	ASSERT_TRUE(cubemap->load(faces));

	auto image = this->describe(8, 8, 1, 6, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
	ASSERT_TRUE(image->create(*m_manager, cubemap));

	for ( uint32_t face = 0; face < 6; ++face )
	{
		EXPECT_EQ(this->read(*image, 0, face), faces[face].data()) << "face " << face;
	}
}

TEST_F(ImageUploadsTest, HdrCubemapFacesAreHalfFloatLayers)
{
	Ovl::Tests::ResourceProviderDouble provider;
	std::array< std::vector< uint16_t >, 6 > faces;

	for ( uint32_t face = 0; face < 6; ++face )
	{
		// A face is 4 * 4 texels of 4 channels, 64 values of 16 bits. Each face has its own bit
		// pattern, so a face in the wrong layer is noticed.
		faces[face].assign(4 * 4 * 4, static_cast< uint16_t >(0x3C00 + face));
	}

	auto cubemap = std::make_shared< Ovl::Graphics::CubemapResource >(provider, "HDRSky");
	ASSERT_TRUE(cubemap->loadHDR(4, faces));

	auto image = this->describe(4, 4, 1, 6, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
	ASSERT_TRUE(image->create(*m_manager, cubemap));

	for ( uint32_t face = 0; face < 6; ++face )
	{
		const auto bytes = this->read(*image, 0, face);
		// Four channels of 2 bytes make 8 bytes per texel, 128 bytes per face.
		ASSERT_EQ(bytes.size(), 4U * 4U * 8U);
		// Compares raw bytes, so a conversion of the half floats on the way would be caught.
		EXPECT_EQ(std::memcmp(bytes.data(), faces[face].data(), bytes.size()), 0) << "face " << face;
	}
}

TEST_F(ImageUploadsTest, MovieFramesBecomeLayersInFrameOrder)
{
	Ovl::Tests::ResourceProviderDouble provider;
	auto shared = std::make_shared< Ovl::Graphics::ImageResource >(provider, "Frame1");
	ASSERT_TRUE(shared->load(picture(4, 4, 50)));

	std::vector< Ovl::Graphics::MovieResource::Frame > frames(3);
	frames[0].pixmap = picture(4, 4, 10);
	// A frame may carry its own pixmap or refer to an image resource. The middle frame uses the
	// second form, which also shows that mixing the two keeps the order.
	frames[1].image = shared;
	frames[2].pixmap = picture(4, 4, 90);

	auto movie = std::make_shared< Ovl::Graphics::MovieResource >(provider, "Loop");
	ASSERT_TRUE(movie->load(std::move(frames)));

	auto image = this->describe(4, 4, 1, 3);
	ASSERT_TRUE(image->create(*m_manager, movie));

	// The frames were moved into the movie, so the expected pictures are generated again from the
	// same seeds.
	EXPECT_EQ(this->read(*image, 0, 0), picture(4, 4, 10).data());
	EXPECT_EQ(this->read(*image, 0, 1), shared->data().data());
	EXPECT_EQ(this->read(*image, 0, 2), picture(4, 4, 90).data());
}

TEST_F(ImageUploadsTest, PreparedChainIsUploadedLevelByLevel)
{
	/* Two layers of three levels, each level a flat value of its own. */
	std::vector< std::vector< uint8_t > > storage;
	std::vector< Image::MipLevelData > levels;

	for ( uint32_t layer = 0; layer < 2; ++layer )
	{
		for ( uint32_t mip = 0; mip < 3; ++mip )
		{
			const auto side = 4U >> mip;
			// The levels are ordered layer by layer, so an index is layer * 3 + mip. The value
			// tells both apart: layer 1, mip 2 is filled with 100 + 20 + 1 = 121.
			storage.emplace_back(side * side * 4, static_cast< uint8_t >(layer * 100 + mip * 10 + 1));
		}
	}

	for ( size_t index = 0; index < storage.size(); ++index )
	{
		const auto side = 4U >> (index % 3);
		// Only pointers into storage are kept here, so storage has to live as long as levels is
		// used.
		levels.push_back({storage[index].data(), static_cast< uint32_t >(storage[index].size()), side, side});
	}

	auto image = this->describe(4, 4, 3, 2);
	ASSERT_TRUE(image->createFromMipChain(*m_manager, levels, 2));

	for ( size_t index = 0; index < storage.size(); ++index )
	{
		// Undoes the same order: index 5 is mip 5 % 3 = 2 of layer 5 / 3 = 1.
		EXPECT_EQ(this->read(*image, static_cast< uint32_t >(index % 3), static_cast< uint32_t >(index / 3)), storage[index]) << "level #" << index;
	}

	/* A level shorter than its extent needs (outside data) is refused before the image is even created. */
	levels[4].size -= 1;
	// A fresh image is needed to see that nothing was created. Index 4 is layer 1, mip 1: 2 * 2 *
	// 4 = 16 bytes, now declared as 15.
	auto hostile = this->describe(4, 4, 3, 2);
	TraceCapture capture;
	EXPECT_FALSE(hostile->createFromMipChain(*m_manager, levels, 2));
	EXPECT_FALSE(hostile->isCreated());
	EXPECT_TRUE(capture.anyContains("Invalid compressed upload: the level #4 holds 15 bytes, 16 are needed"));
}

TEST_F(ImageUploadsTest, BlockCompressedChainKeepsItsBlocks)
{
	constexpr VkFormat Format{VK_FORMAT_BC1_RGB_UNORM_BLOCK};

	// Block-compressed formats are optional in Vulkan, so a device without them skips the test and
	// does not fail it.
	if ( (m_device->physicalDevice()->getFormatProperties(Format).optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) == 0 )
	{
		GTEST_SKIP() << "no BC1 textures on this device";
	}

	/* 8x8 is 2x2 blocks of 8 bytes; 4x4, 2x2 and 1x1 take one block each. */
	std::vector< std::vector< uint8_t > > blocks{std::vector< uint8_t >(32), std::vector< uint8_t >(8), std::vector< uint8_t >(8), std::vector< uint8_t >(8)};

	for ( size_t level = 0; level < blocks.size(); ++level )
	{
		for ( size_t index = 0; index < blocks[level].size(); ++index )
		{
			// The largest value is 3 * 40 + 7 * 3 + 1 = 142, so nothing wraps, and each level
			// begins with a different byte.
			blocks[level][index] = static_cast< uint8_t >(level * 40 + index * 3 + 1);
		}
	}

	std::vector< Image::MipLevelData > levels;

	for ( uint32_t level = 0; level < 4; ++level )
	{
		// The extent is given in texels even below the block size: the 2x2 and 1x1 levels still
		// bring a whole block of 8 bytes.
		levels.push_back({blocks[level].data(), static_cast< uint32_t >(blocks[level].size()), 8U >> level, 8U >> level});
	}

	auto image = this->describe(8, 8, 4, 1, Format);
	ASSERT_TRUE(image->createFromMipChain(*m_manager, levels, 1));

	for ( uint32_t level = 0; level < 4; ++level )
	{
		// The comparison is on the compressed blocks themselves; decoding or compressing again
		// would change them.
		EXPECT_EQ(this->read(*image, level), blocks[level]) << "mip " << level;
	}
}

TEST_F(ImageUploadsTest, UploadsFromSeveralThreadsShareTheSlots)
{
	constexpr uint32_t ThreadCount{4};
	std::vector< std::shared_ptr< Image > > images;
	std::vector< Pixmap > pictures;

	for ( uint32_t index = 0; index < ThreadCount; ++index )
	{
		images.push_back(this->describe(16, 16, 5));
		pictures.push_back(picture(16, 16, index * 60));
	}

	std::vector< std::thread > threads;
	// Each thread writes its own bool element, which needs no lock. A std::vector of bool could
	// pack neighbours into one byte and make those writes race.
	std::array< bool, ThreadCount > results{};

	for ( uint32_t index = 0; index < ThreadCount; ++index )
	{
		threads.emplace_back([&, index] {
			// A later round runs only if the one before succeeded, so a failure stays in results
			// and is not overwritten. The index is captured by value because the loop variable
			// changes while the threads run.
			for ( int round = 0; round < 3 && (round == 0 || results[index]); ++round )
			{
				results[index] = images[index]->create(*m_manager, pictures[index]);
			}
		});
	}

	for ( auto & thread : threads )
	{
		// Joining makes the results visible to this thread before they are read.
		thread.join();
	}

	for ( uint32_t index = 0; index < ThreadCount; ++index )
	{
		EXPECT_TRUE(results[index]) << "thread " << index;
		EXPECT_EQ(this->read(*images[index], 0), pictures[index].data()) << "thread " << index;
	}

	/* An upload does not wait for the GPU: a slot still in flight is not taken, so the rounds may have grown a slot
	 * each. Once their work is done, the next uploads share the idle slots and grow none. */
	m_device->waitIdle("UploadsFromSeveralThreadsShareTheSlots");

	// The slot list belongs to the manager and can grow during uploads, so it is read under the
	// manager's own mutex.
	const auto slotCount = [this] {
		const std::lock_guard< std::mutex > guard{m_manager->transferMutex()};

		return m_manager->imageTransferOperations().size();
	};
	const auto grown = slotCount();
	// At worst each of the 4 * 3 = 12 uploads found the slots busy and added one.
	EXPECT_LE(grown, size_t{ThreadCount} * 3);

	for ( uint32_t index = 0; index < ThreadCount; ++index )
	{
		// Each image gets its neighbour's picture, so the last check sees new content and not what
		// the threads left there.
		ASSERT_TRUE(images[index]->create(*m_manager, pictures[(index + 1) % ThreadCount]));
		// Waiting after each upload returns its slot before the next one asks, so the count has no
		// reason to grow.
		m_device->waitIdle("UploadsFromSeveralThreadsShareTheSlots");
	}

	EXPECT_EQ(slotCount(), grown);
	EXPECT_EQ(this->read(*images[0], 0), pictures[1].data());
}

TEST_F(ImageUploadsTest, FillsRefuseWhatTheyCannotUpload)
{
	Ovl::Tests::ResourceProviderDouble provider;
	auto rgbPixmap = Pixmap{8, 8, ChannelMode::RGB};
	auto unloaded = std::make_shared< Ovl::Graphics::ImageResource >(provider, "Unloaded");
	TransferManager stopped;

	// The fill callback receives a fresh image. The tag is part of each case because a manager
	// that was not started reports under its own name, not under the one of Image.
	struct Case
	{
		const char * what;
		std::function< bool (Image &) > fill;
		const char * tag;
		const char * message;
	};

	const std::vector< Case > cases{
		{"an empty pixmap", [&] (Image & image) { return image.create(*m_manager, Pixmap{}); }, Image::TracerTag, "The pixmap data ara invalid! Skipping transfer ..."},
		{"a resource not loaded", [&] (Image & image) { return image.create(*m_manager, unloaded); }, Image::TracerTag, "The image resource is null or not loaded! Skipping transfer ..."},
		{"no cubemap", [&] (Image & image) { return image.create(*m_manager, std::shared_ptr< Ovl::Graphics::CubemapResource >{}); }, Image::TracerTag, "The image resource is null or not loaded! Skipping transfer ..."},
		{"a manager not started", [&] (Image & image) { return image.create(stopped, picture(8, 8)); }, TransferManager::ClassId, "The transfer manager is not usable !"},
		{"a rewrite before creation", [&] (Image & image) { return image.writeData(*m_manager, MemoryRegion{rgbPixmap.data().data(), 0, 256}); }, Image::TracerTag,
			"The image is not created ! Use one of the Image::create() methods first."},
		{"RGB pixels for an RGBA image", [&] (Image & image) { return image.create(*m_manager, rgbPixmap); }, Image::TracerTag,
			"The pixmap of 8x8 pixels does not fit the image ! Skipping transfer ..."},
		{"a pixmap of another size", [&] (Image & image) { return image.create(*m_manager, picture(8, 4)); }, Image::TracerTag,
			"The pixmap of 8x4 pixels does not fit the image ! Skipping transfer ..."},
	};

	for ( const auto & testCase : cases )
	{
		// An image for each case keeps one refusal from influencing the next.
		auto image = this->describe(8, 8);

		TraceCapture capture;
		EXPECT_FALSE(testCase.fill(*image)) << testCase.what;
		// Exactly one error is expected, so a refusal that is reported twice or at two levels
		// fails too.
		EXPECT_EQ(capture.count(Severity::Error, testCase.tag, testCase.message), 1U) << testCase.what;
		EXPECT_TRUE(image->pendingSubmissions().points().empty()) << testCase.what;
	}

	/* Every slot the refusals touched is free again. */
	const std::lock_guard< std::mutex > guard{m_manager->transferMutex()};

	for ( const auto & operation : m_manager->imageTransferOperations() )
	{
		EXPECT_TRUE(operation.isIdle());
	}
}
