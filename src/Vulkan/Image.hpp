#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "MemoryRegion.hpp"
#include "PendingSubmissions.hpp"

namespace Ovl::Graphics
{
	class ImageResource;
	class CubemapResource;
	class MovieResource;
	class CubemapMovieResource;
}

namespace Ovl::Vulkan
{
	class DeviceMemory;
	class TransferManager;
	struct MemoryAllocation;

	/** @brief What a host hands over to share an image with the engine: a memory object exported as a file descriptor. */
	struct ExternalImageDescriptor
	{
		/** @brief The only kind imported: an opaque memory file descriptor (VK_KHR_external_memory_fd). */
		static constexpr uint32_t MemoryFdKind{3};

		uint32_t kind{0};
		uint32_t width{0};
		uint32_t height{0};
		VkFormat format{VK_FORMAT_UNDEFINED};
		/** @brief The exported memory (opaque fd). The driver owns it once the import succeeded. */
		int memoryFd{-1};
	};

	/** @brief The texel block of a format: its extent in texels and its size in bytes (1x1 for uncompressed formats). */
	struct TexelBlock
	{
		uint32_t width{1};
		uint32_t height{1};
		uint32_t bytes{0};
	};

	/**
	 * @brief A GPU image: render targets, textures, cubemaps, animated textures and their mip chains, swap-chain
	 * images and imported images. Filled through the transfer manager's image slots; tracks the layout its
	 * transfers leave it in and releases itself behind the submissions that use it.
	 * @note Held by shared pointers. Fills serialise on the transfer manager's lock; the pending submissions
	 * have their own lock; the rest belongs to the owner's thread.
	 */
	class Image final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanImage"};

			/** @brief One level of a prepared mip chain (the bytes stay the caller's). */
			struct MipLevelData
			{
				const void * data{nullptr};
				uint32_t size{0};
				uint32_t width{0};
				uint32_t height{0};
			};

			/** @brief Where each level of a mip chain goes in the staging buffer and in the image. */
			struct MipChainLayout
			{
				std::vector< VkBufferImageCopy > regions;
				/** @brief The end of the last level: the staging size. */
				VkDeviceSize stagingSize{0};
			};

			/**
			 * @brief Describes an image; nothing is created on the device. One array layer, one sample, optimal tiling,
			 * device-local memory unless set otherwise before createOnHardware().
			 */
			Image (std::shared_ptr< Device > device, VkImageType imageType, VkFormat format, const VkExtent3D & extent, VkImageUsageFlags usage,
				VkImageCreateFlags createFlags = 0, uint32_t mipLevels = 1) noexcept;

			/** @brief Describes an image from a full create-info (its sharing and layout are reset to exclusive and undefined). */
			Image (std::shared_ptr< Device > device, const VkImageCreateInfo & createInfo, bool hostVisible = false) noexcept;

			Image (const Image & copy) = delete;
			Image (Image && other) = delete;
			Image & operator= (const Image & copy) = delete;
			Image & operator= (Image && other) = delete;

			/** @brief Releases the image (deferred behind its submissions). */
			~Image () override;

			/**
			 * @brief Wraps an image owned by a swap chain (2D, its format, extent, layers and usage); the image never releases the handle.
			 * @return Never null.
			 */
			[[nodiscard]]
			static std::shared_ptr< Image > createFromSwapChain (std::shared_ptr< Device > device, VkImage handle, const VkSwapchainCreateInfoKHR & createInfo);

			/**
			 * @brief Imports a 2D image whose memory comes from another API or process as an opaque file descriptor, with dedicated memory.
			 * @return Empty, with an Error, for an invalid descriptor, a device without VK_KHR_external_memory_fd, or a refused import.
			 */
			[[nodiscard]]
			static std::shared_ptr< Image > importFromExternalMemory (std::shared_ptr< Device > device, const ExternalImageDescriptor & descriptor);

			/**
			 * @brief Checks the description against the device's limits and creates the image with its memory; an image
			 * that exists is kept (true). An exportable image gets dedicated memory of its own.
			 * @return false, with an Error, on failure (for an exportable image also without VK_KHR_external_memory_fd).
			 */
			bool createOnHardware () override;

			/**
			 * @brief Exports the memory of a created exportable image as a new opaque file descriptor, which the caller owns
			 * (importFromExternalMemory() on another device or in another process takes it over).
			 * @return -1, with an Error, when the image is not exportable or not created, or the driver refuses.
			 */
			[[nodiscard]]
			int exportMemoryFd () const;

			/** @brief Releases the image and its memory, deferred while submissions still use it. @return false only without a device for hand-made memory. */
			bool destroyFromHardware () override;

			/* Fills, through the transfer manager (they take its lock). */

			/** @brief Creates the image and uploads an 8-bit pixmap into mip 0 of every layer (the lower levels are generated). */
			bool create (TransferManager & transferManager, const Base::PixelFactory::Pixmap< uint8_t, uint32_t > & pixmap);

			/** @brief The same with a loaded image resource's pixmap. */
			bool create (TransferManager & transferManager, const std::shared_ptr< Graphics::ImageResource > & imageResource);

			/** @brief Creates the 6-layer image and uploads the six faces (8-bit, or half-float RGBA for an HDR cubemap). */
			bool create (TransferManager & transferManager, const std::shared_ptr< Graphics::CubemapResource > & cubemapResource);

			/** @brief Creates the image with one layer per frame and uploads the frames. */
			bool create (TransferManager & transferManager, const std::shared_ptr< Graphics::MovieResource > & movieResource);

			/** @brief Creates the image with six layers per frame and uploads every face of every frame. */
			bool create (TransferManager & transferManager, const std::shared_ptr< Graphics::CubemapMovieResource > & cubemapMovieResource);

			/**
			 * @brief Creates the image and uploads a prepared chain (every level from the data, none generated).
			 * @param levels Layer 0's levels from the largest, then layer 1's, and so on.
			 */
			bool createFromMipChain (TransferManager & transferManager, std::span< const MipLevelData > levels, uint32_t layerCount);

			/** @brief The same from 8-bit levels in that order (the records are made here); false, traced, for a level past 4 GiB. */
			bool createFromMipChain (TransferManager & transferManager, std::span< const Base::PixelFactory::Pixmap< uint8_t, uint32_t > > levels, uint32_t layerCount);

			/** @brief Replaces the whole content of a created image (mip 0 of every layer; lower levels generated). */
			bool writeData (TransferManager & transferManager, const MemoryRegion & memoryRegion);

			/** @brief Overwrites one region of an image already fully uploaded; the region reads the staging bytes from its buffer offset. */
			bool writeDataRegion (TransferManager & transferManager, const MemoryRegion & memoryRegion, const VkBufferImageCopy & imageCopy);

			/* Host access. */

			/** @brief Maps the memory of a host-visible image. @return Null, with an Error, otherwise. */
			[[nodiscard]]
			void * mapMemory () const;

			/** @brief Unmaps (and, with the allocator, flushes) the memory of a host-visible image. */
			void unmapMemory () const;

			/** @brief The row pitch of mip 0, layer 0 of a linear image; 0 for any other tiling. */
			[[nodiscard]]
			VkDeviceSize rowPitch () const noexcept;

			/** @brief Bytes per pixel of the image's format (see the static form). */
			[[nodiscard]]
			uint32_t pixelBytes () const noexcept { return pixelBytes(m_createInfo.format); }

			/* Description. */

			void setArrayLayers (uint32_t layers) noexcept { m_createInfo.arrayLayers = layers; }

			void setSamples (VkSampleCountFlagBits samples) noexcept { m_createInfo.samples = samples; }

			void setTiling (VkImageTiling tiling) noexcept { m_createInfo.tiling = tiling; }

			/** @brief Chains a structure into the create info (a video profile list); it must outlive createOnHardware(). */
			void setCreateInfoNext (const void * next) noexcept { m_createInfo.pNext = next; }

			void setHostVisible (bool state) noexcept { m_hostVisible = state; }

			/** @brief The memory can be shared with other devices or processes through exportMemoryFd(). Before createOnHardware(). */
			void setExportable (bool state) noexcept { m_exportable = state; }

			[[nodiscard]]
			VkImage handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkImageCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			VkFormat format () const noexcept { return m_createInfo.format; }

			[[nodiscard]]
			const VkExtent3D & extent () const noexcept { return m_createInfo.extent; }

			[[nodiscard]]
			uint32_t width () const noexcept { return m_createInfo.extent.width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_createInfo.extent.height; }

			[[nodiscard]]
			uint32_t depth () const noexcept { return m_createInfo.extent.depth; }

			[[nodiscard]]
			uint32_t mipLevels () const noexcept { return m_createInfo.mipLevels; }

			[[nodiscard]]
			uint32_t arrayLayers () const noexcept { return m_createInfo.arrayLayers; }

			[[nodiscard]]
			VkImageUsageFlags usage () const noexcept { return m_createInfo.usage; }

			[[nodiscard]]
			bool isHostVisible () const noexcept { return m_hostVisible; }

			[[nodiscard]]
			bool isSwapChainImage () const noexcept { return m_swapChainImage; }

			[[nodiscard]]
			bool isImported () const noexcept { return m_imported; }

			[[nodiscard]]
			bool isExportable () const noexcept { return m_exportable; }

			/** @brief The size of the memory bound to the image (0 before creation and after release). */
			[[nodiscard]]
			VkDeviceSize allocatedSize () const noexcept { return m_allocatedSize; }

			/** @brief The layout the last transfer or transition left the image in. */
			[[nodiscard]]
			VkImageLayout currentLayout () const noexcept { return m_currentLayout; }

			/** @brief Stored by the transfers and one-shot transitions. */
			void setCurrentLayout (VkImageLayout layout) noexcept { m_currentLayout = layout; }

			/** @brief The submissions that still use the image. */
			[[nodiscard]]
			PendingSubmissions & pendingSubmissions () noexcept { return m_pendingSubmissions; }

			[[nodiscard]]
			const PendingSubmissions & pendingSubmissions () const noexcept { return m_pendingSubmissions; }

			/* Format arithmetic (device-free). */

			/**
			 * @brief Bytes per pixel of the plain 8/16/32/64-bit R, RG, RGB and RGBA formats the uploads copy by pixel;
			 * 0 for every other format (block-compressed, packed, depth, BGR ...), which whole-image uploads refuse.
			 */
			[[nodiscard]]
			static uint32_t pixelBytes (VkFormat format) noexcept;

			/** @brief The texel block of a format that uploads can size; empty for formats unknown to the engine. */
			[[nodiscard]]
			static std::optional< TexelBlock > texelBlock (VkFormat format) noexcept;

			/** @brief Bytes of a tightly packed width × height × depth box of the format; empty for an unknown format or an overflow. */
			[[nodiscard]]
			static std::optional< uint64_t > levelBytes (VkFormat format, uint32_t width, uint32_t height, uint32_t depth = 1) noexcept;

			/**
			 * @brief Lays a mip chain out in a staging buffer: levels in span order, each at the previous end rounded up to
			 * 4 bytes, with their copy regions (mip = index mod levels per layer, layer = index ÷ levels per layer).
			 * @return Empty, with the Error "Invalid compressed upload ...", when the level count is 0, the layer count is 0,
			 * or the level count is not a multiple of the layer count.
			 */
			[[nodiscard]]
			static std::optional< MipChainLayout > computeMipChainLayout (std::span< const MipLevelData > levels, uint32_t layerCount);

			/**
			 * @brief Checks a prepared chain against this image: a level per mip of every layer, each of the mip's extent
			 * with at least the bytes the format needs for it. @return false, with an Error, otherwise.
			 */
			[[nodiscard]]
			bool checkMipChain (std::span< const MipLevelData > levels, uint32_t layerCount) const;

			/** @brief Bytes one full-resolution layer takes in a staging buffer (0 when the format is not in the pixel-byte table or on overflow). */
			[[nodiscard]]
			uint64_t layerBytes () const noexcept;

			/**
			 * @brief Checks a copy region against this image and the staged bytes: a subresource and a box inside the image,
			 * and the region's bytes inside [0, stagedBytes). @return false, with an Error, otherwise.
			 */
			[[nodiscard]]
			bool checkCopyRegion (const VkBufferImageCopy & region, uint64_t stagedBytes) const;

		private:

			/** @brief Whether the description fits the device's limits; traces the refusal. */
			bool checkLimits () const;

			bool createWithAllocator ();

			bool createByHand ();

			/** @brief A block of host bytes of a multi-part upload (faces, frames). */
			struct StagedPartView
			{
				const void * data;
				uint64_t size;
			};

			/** @brief Whether the staged bytes are exactly every layer of this image; traces the refusal. */
			bool checkStagedLayers (uint64_t stagedBytes) const;

			/** @brief Creates the image, writes the parts back to back into one slot and runs its full transfer. */
			bool uploadParts (TransferManager & transferManager, const std::vector< StagedPartView > & parts, const char * partWhat);

			/**
			 * @brief Under the manager's lock: reserves a slot of the staged size, lets the writer fill its staging buffer
			 * and runs the runner on it (a failed write gives the slot back).
			 */
			template< typename writer_t, typename runner_t >
			bool withStagingSlot (TransferManager & transferManager, uint64_t stagedBytes, writer_t && writer, runner_t && runner);

			VkImage m_handle{VK_NULL_HANDLE};
			VkImageCreateInfo m_createInfo{};
			std::unique_ptr< DeviceMemory > m_deviceMemory;
			MemoryAllocation * m_allocation{nullptr};
			VkDeviceSize m_allocatedSize{0};
			VkImageLayout m_currentLayout{VK_IMAGE_LAYOUT_UNDEFINED};
			PendingSubmissions m_pendingSubmissions;
			bool m_swapChainImage{false};
			bool m_imported{false};
			bool m_hostVisible{false};
			bool m_exportable{false};
	};
}
