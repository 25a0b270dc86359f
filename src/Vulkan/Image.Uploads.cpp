/*
 * Fills an image from host memory through a staging buffer. The create overloads reduce pixmaps,
 * cubemaps, movies and mip chains to blocks of bytes, compare their sizes with the image
 * description, then make the Vulkan image if it does not exist yet; writeData and writeDataRegion
 * refill an image that was already created. Every path ends in withStagingSlot, which takes the
 * transfer lock, reserves a slot, lets a writer copy the bytes and then lets a runner record the
 * copy into the image. Checks come before the slot is reserved, so refused data does not occupy
 * one, and a failure at any step is reported as false.
 */
#include "Image.hpp"

#include <limits>
#include <mutex>
#include <vector>

#include "Buffer.hpp"
#include "Device.hpp"
#include "Graphics/CubemapMovieResource.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "ImageTransferOperation.hpp"
#include "Tracer.hpp"
#include "TransferManager.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Staging and slot errors are logged under this tag, while errors about the image or its
		// data use TracerTag.
		constexpr auto ManagerTag{"VulkanTransferManagerService"};

		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t, uint32_t >;

		/* One block of bytes to place in the staging buffer. */
		struct StagedPart
		{
			// Borrowed pointer: the source pixels must stay alive until the writer has copied
			// them.
			const void * data;
			uint64_t size;
		};

		/* The parts back to back; the total, or empty on overflow. */
		[[nodiscard]]
		std::optional< uint64_t >
		totalOf (const std::vector< StagedPart > & parts) noexcept
		{
			uint64_t total = 0;

			for ( const auto & part : parts )
			{
				// The running total is both operand and result. Sizes 100, 200 and 300 give 600;
				// an empty list gives 0.
				if ( __builtin_add_overflow(total, part.size, &total) )
				{
					return std::nullopt;
				}
			}

			return total;
		}
	}

	// The writer fills the staging buffer and the runner starts the copy. Both are called before
	// this method returns, so callers may pass lambdas that capture their locals by reference.
	template< typename writer_t, typename runner_t >
	bool
	Image::withStagingSlot (TransferManager & transferManager, uint64_t stagedBytes, writer_t && writer, runner_t && runner)
	{
		// Held until the runner has returned, so that checking the manager, reserving, writing and
		// starting the transfer form one step for other users of this mutex.
		const std::lock_guard< std::mutex > lock{transferManager.transferMutex()};

		if ( !transferManager.usable() )
		{
			TraceError{ManagerTag} << "The transfer manager is not usable !";

			return false;
		}

		// The reservation asks for the full staged size, so the writer's offsets must all end
		// within stagedBytes.
		auto * operation = transferManager.getAndReserveImageTransferOperation(stagedBytes);

		if ( operation == nullptr )
		{
			return false;
		}

		// The bytes must be in the staging buffer before the runner starts the copy that reads
		// them.
		if ( !writer(*operation->stagingBuffer()) )
		{
			/* The slot was reserved (its fence reset): give it back. */
			operation->releaseSlot(*this->device(), false);

			return false;
		}

		return runner(*operation);
	}

	// Requires an exact match between the data and all layers at mip level 0. Four layers of 64x64
	// texels at 4 bytes take 4 * 16384 = 65536 bytes; one byte more or less is refused.
	bool
	Image::checkStagedLayers (uint64_t stagedBytes) const
	{
		const auto layerBytes = this->layerBytes();
		uint64_t required = 0;

		// A layer size of 0 stands for a format without a plain pixel size, or a size that
		// overflowed. It is tested first, so that 0 staged bytes cannot match a required size of
		// 0.
		if ( layerBytes == 0 || __builtin_mul_overflow(layerBytes, uint64_t{m_createInfo.arrayLayers}, &required) || required != stagedBytes )
		{
			TraceError{TracerTag} << "The image takes " << m_createInfo.arrayLayers << " layer(s) of " << m_createInfo.extent.width << 'x' << m_createInfo.extent.height
				<< 'x' << m_createInfo.extent.depth << " texels of format " << static_cast< int >(m_createInfo.format) << " (" << this->pixelBytes()
				<< " bytes per pixel), the data holds " << stagedBytes << " bytes ! Skipping transfer ...";

			return false;
		}

		return true;
	}

	// Lays the parts end to end in the order given, which therefore decides the layer each one
	// lands in. Six faces of 262144 bytes start at 0, 262144, 524288 and so on, for a total of
	// 1572864.
	bool
	Image::uploadParts (TransferManager & transferManager, const std::vector< StagedPartView > & parts, const char * partWhat)
	{
		std::vector< StagedPart > blocks;
		blocks.reserve(parts.size());

		for ( const auto & part : parts )
		{
			blocks.push_back({part.data, part.size});
		}

		const auto total = totalOf(blocks);

		// The order matters: the total is read only once it is known to exist, and the image is
		// made on the device only after the size has been accepted.
		if ( !total.has_value() || !this->checkStagedLayers(*total) || !this->createOnHardware() )
		{
			return false;
		}

		const auto writer = [&] (const Buffer & staging) {
			uint64_t offset = 0;

			for ( const auto & block : blocks )
			{
				if ( !staging.writeData(MemoryRegion{block.data, offset, block.size}) )
				{
					TraceError{TracerTag} << "Unable to write " << block.size << " bytes of " << partWhat << "data in the staging buffer !";
					TraceError{ManagerTag} << "Unable to write " << *total << " bytes of data in the staging buffer (Image) !";

					return false;
				}

				// Advances only after a successful write, so each block starts exactly where the
				// previous one ended, without padding.
				offset += block.size;
			}

			return true;
		};

		return this->withStagingSlot(transferManager, *total, writer, [this] (const ImageTransferOperation & operation) {
			return operation.transfer(*this->device(), *this);
		});
	}

	bool
	Image::create (TransferManager & transferManager, const Pixmap8 & pixmap)
	{
		if ( !pixmap.isValid() )
		{
			TraceError{TracerTag} << "The pixmap data ara invalid! Skipping transfer ...";

			return false;
		}

		const auto bytes = static_cast< uint64_t >(pixmap.bytes());

		// Width and height are compared as well as bytes, because a 32x64 pixmap holds as many
		// bytes as a 64x32 image but its rows would be cut in the wrong places.
		if ( pixmap.width() != m_createInfo.extent.width || pixmap.height() != m_createInfo.extent.height || !this->checkStagedLayers(bytes) )
		{
			TraceError{TracerTag} << "The pixmap of " << pixmap.width() << 'x' << pixmap.height() << " pixels does not fit the image ! Skipping transfer ...";

			return false;
		}

		// Does nothing if the image already exists, so the same object can be filled again with
		// another pixmap of the same size.
		if ( !this->createOnHardware() )
		{
			return false;
		}

		const auto writer = [&] (const Buffer & staging) {
			if ( !staging.writeData(MemoryRegion{pixmap.data().data(), 0, bytes}) )
			{
				TraceError{ManagerTag} << "Unable to write " << bytes << " bytes of data in the staging buffer (Image) !";

				return false;
			}

			return true;
		};

		return this->withStagingSlot(transferManager, bytes, writer, [this] (const ImageTransferOperation & operation) {
			return operation.transfer(*this->device(), *this);
		});
	}

	bool
	Image::create (TransferManager & transferManager, const std::shared_ptr< Graphics::ImageResource > & imageResource)
	{
		if ( imageResource == nullptr || !imageResource->isLoaded() )
		{
			TraceError{TracerTag} << "The image resource is null or not loaded! Skipping transfer ...";

			return false;
		}

		return this->create(transferManager, imageResource->data());
	}

	bool
	Image::create (TransferManager & transferManager, const std::shared_ptr< Graphics::CubemapResource > & cubemapResource)
	{
		if ( cubemapResource == nullptr || !cubemapResource->isLoaded() )
		{
			TraceError{TracerTag} << "The image resource is null or not loaded! Skipping transfer ...";

			return false;
		}

		// The parts follow the face order of the resource, one array layer per face.
		std::vector< StagedPartView > parts;

		// HDR faces come from their own accessor as spans of texels, hence size_bytes() here and
		// bytes() for the pixmaps below.
		if ( cubemapResource->isHDR() )
		{
			for ( uint32_t face = 0; face < 6; ++face )
			{
				const auto texels = cubemapResource->hdrFaceData(face);
				parts.push_back({texels.data(), texels.size_bytes()});
			}

			return this->uploadParts(transferManager, parts, "HDR ");
		}

		for ( const auto & face : cubemapResource->data() )
		{
			parts.push_back({face.data().data(), face.bytes()});
		}

		return this->uploadParts(transferManager, parts, "");
	}

	bool
	Image::create (TransferManager & transferManager, const std::shared_ptr< Graphics::MovieResource > & movieResource)
	{
		if ( movieResource == nullptr )
		{
			TraceError{TracerTag} << "The movie resource is null! Skipping transfer ...";

			return false;
		}

		// Each frame becomes one array layer, so the image must have been described with as many
		// layers as the movie has frames.
		std::vector< StagedPartView > parts;

		for ( const auto & frame : movieResource->frames() )
		{
			const auto & picture = Graphics::MovieResource::picture(frame);
			parts.push_back({picture.data().data(), picture.bytes()});
		}

		return this->uploadParts(transferManager, parts, "");
	}

	bool
	Image::create (TransferManager & transferManager, const std::shared_ptr< Graphics::CubemapMovieResource > & cubemapMovieResource)
	{
		if ( cubemapMovieResource == nullptr || !cubemapMovieResource->isLoaded() )
		{
			TraceError{TracerTag} << "The cubemap movie resource is null or not loaded! Skipping transfer ...";

			return false;
		}

		std::vector< StagedPartView > parts;

		// Faces vary fastest: face f of frame n is part n * 6 + f, so face 3 of frame 2 goes to
		// layer 15.
		for ( const auto & frame : cubemapMovieResource->frames() )
		{
			for ( size_t face = 0; face < 6; ++face )
			{
				const auto & picture = Graphics::CubemapMovieResource::face(frame, face);
				parts.push_back({picture.data().data(), picture.bytes()});
			}
		}

		return this->uploadParts(transferManager, parts, "");
	}

	// Unlike the other fills, this one accepts several mip levels and block-compressed formats.
	// The levels are listed layer by layer, each layer with its whole chain.
	bool
	Image::createFromMipChain (TransferManager & transferManager, std::span< const MipLevelData > levels, uint32_t layerCount)
	{
		const auto layout = computeMipChainLayout(levels, layerCount);

		// The layout only places the bytes; checkMipChain then compares the levels with this
		// image. Both must pass before anything is made on the device.
		if ( !layout.has_value() || !this->checkMipChain(levels, layerCount) || !this->createOnHardware() )
		{
			return false;
		}

		const auto writer = [&] (const Buffer & staging) {
			for ( size_t index = 0; index < levels.size(); ++index )
			{
				// Writes at the offset stored in the copy region of the same index, so the staging
				// contents and the regions given to transferCompressed agree, alignment gaps
				// included.
				if ( !staging.writeData(MemoryRegion{levels[index].data, layout->regions[index].bufferOffset, levels[index].size}) )
				{
					TraceError{TracerTag} << "Unable to write " << levels[index].size << " bytes of mip data !";
					TraceError{ManagerTag} << "Unable to write " << layout->stagingSize << " bytes of compressed data in the staging buffer !";

					return false;
				}
			}

			return true;
		};

		return this->withStagingSlot(transferManager, layout->stagingSize, writer, [&] (const ImageTransferOperation & operation) {
			return operation.transferCompressed(*this->device(), *this, layout->regions);
		});
	}

	bool
	Image::createFromMipChain (TransferManager & transferManager, std::span< const Pixmap8 > levels, uint32_t layerCount)
	{
		std::vector< MipLevelData > records;
		records.reserve(levels.size());

		for ( const auto & level : levels )
		{
			// The record keeps its size in 32 bits. Without this test a larger level would be
			// truncated by the cast below and described as smaller than it is.
			if ( level.bytes() > std::numeric_limits< uint32_t >::max() )
			{
				TraceError{TracerTag} << "A mip level of " << level.width() << 'x' << level.height() << " pixels is too large to upload !";

				return false;
			}

			records.push_back({level.data().data(), static_cast< uint32_t >(level.bytes()), level.width(), level.height()});
		}

		// The explicit span type selects the MipLevelData overload. The records point into the
		// pixmaps, which the caller keeps alive during the call.
		return this->createFromMipChain(transferManager, std::span< const MipLevelData >{records}, layerCount);
	}

	bool
	Image::writeData (TransferManager & transferManager, const MemoryRegion & memoryRegion)
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The image is not created ! Use one of the Image::create() methods first.";

			return false;
		}

		/* The whole content is replaced: the data starts the staging buffer and covers every layer. */
		if ( memoryRegion.source == nullptr || memoryRegion.offset != 0 || !this->checkStagedLayers(memoryRegion.size) )
		{
			return false;
		}

		const auto writer = [&] (const Buffer & staging) {
			if ( !staging.writeData(memoryRegion) )
			{
				TraceError{ManagerTag} << "Unable to write " << memoryRegion.size << " bytes of data in the staging buffer (Image) !";

				return false;
			}

			return true;
		};

		return this->withStagingSlot(transferManager, memoryRegion.size, writer, [this] (const ImageTransferOperation & operation) {
			return operation.transfer(*this->device(), *this);
		});
	}

	// Replaces one box of one mip level. The region's bufferOffset counts from the start of the
	// staging buffer, not from the start of the source data.
	bool
	Image::writeDataRegion (TransferManager & transferManager, const MemoryRegion & memoryRegion, const VkBufferImageCopy & imageCopy)
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The image is not created ! Use one of the Image::create() methods first.";

			return false;
		}

		// The staging buffer must reach the end of the written range: 1024 bytes at offset 256
		// need 1280 staged bytes.
		uint64_t stagedBytes = 0;

		if ( memoryRegion.source == nullptr || __builtin_add_overflow(memoryRegion.offset, memoryRegion.size, &stagedBytes) || !this->checkCopyRegion(imageCopy, stagedBytes) )
		{
			TraceError{TracerTag} << "The region of " << memoryRegion.size << " bytes at offset " << memoryRegion.offset << " cannot fill the image box ! Skipping transfer ...";

			return false;
		}

		const auto writer = [&] (const Buffer & staging) {
			if ( !staging.writeData(memoryRegion) )
			{
				TraceError{ManagerTag} << "Unable to write " << memoryRegion.size << " bytes of data in the staging buffer (Image region) !";

				return false;
			}

			return true;
		};

		return this->withStagingSlot(transferManager, stagedBytes, writer, [&] (const ImageTransferOperation & operation) {
			return operation.transferRegion(*this->device(), *this, imageCopy);
		});
	}
}
