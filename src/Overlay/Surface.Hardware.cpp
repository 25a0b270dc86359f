/*
 * Builds, refreshes and tears down the GPU side of an overlay surface: an image, its view and a
 * descriptor set, fed from a CPU pixmap or an accelerated source. createOnHardware() comes first
 * and stores the renderer without which processUpdates() does nothing. After that, a
 * processUpdates() call either applies a new generation or goes on to resize requests and the
 * upload of changed rows. m_bufferMutex guards the framebuffers, while atomics carry the
 * generations, the upload flag and the descriptor set to draw. That set is published as a raw
 * pointer, so it must be published again when the active framebuffer changes.
 */
#include "Surface.hpp"

#include <algorithm>
#include <chrono>

#include "Base/PixelFactory/Color.hpp"
#include "Graphics/Renderer.hpp"
#include "Manager.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/MemoryRegion.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		// Must agree with the RGBA pixmaps made by initializePixmap(), because their bytes are
		// copied to the image without conversion. At four bytes per pixel, a 200x100 surface takes
		// 80000 bytes.
		constexpr VkFormat SurfaceFormat{VK_FORMAT_R8G8B8A8_UNORM};
	}

	bool
	Surface::initializePixmap (Pixmap & pixmap, uint32_t width, uint32_t height)
	{
		if ( !pixmap.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA) )
		{
			return false;
		}

		/* A fresh surface shows nothing until the host paints it. */
		std::ranges::fill(pixmap.data(), uint8_t{0});
		// The fill above is not host painting, so it must not count as a changed area for the next
		// upload.
		pixmap.resetUpdatedArea();

		return true;
	}

	bool
	Surface::createOnHardware (Graphics::Renderer & renderer)
	{
		m_renderer = &renderer;

		// An accelerated source overrides the configured mode, so the switch below never asks for
		// direct mapping in that case.
		if ( m_acceleratedSource )
		{
			m_memoryMappingMode = MemoryMappingMode::Staging;
		}

		const auto & device = renderer.device();

		if ( device == nullptr )
		{
			TraceError{TracerTag} << "Surface '" << this->name() << "' : the renderer has no graphics device !";

			return false;
		}

		const auto & physicalDevice = *device->physicalDevice();
		// A mapped image would need LINEAR tiling, and Vulkan reports sampling support for it
		// separately from OPTIMAL tiling, hence the test on linearTilingFeatures.
		const bool linearSampling = (physicalDevice.getFormatProperties(SurfaceFormat).linearTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
		bool wantsDirect = false;

		switch ( m_memoryMappingMode )
		{
			case MemoryMappingMode::Automatic :
				wantsDirect = linearSampling && physicalDevice.hasMappableDeviceLocalMemory();
				break;

			case MemoryMappingMode::Direct :
				if ( !linearSampling )
				{
					TraceWarning{TracerTag} << "Surface '" << this->name() << "': memory mapping forced ON but the device lacks LINEAR+SAMPLED for the overlay format; falling back to staging.";
				}

				wantsDirect = linearSampling;
				break;

			case MemoryMappingMode::Staging :
				break;
		}

		/* One mapped image is sampled by every frame in flight: a host writing it would tear the frames still
		 * executing. The surface keeps its pixmap and uploads the changed rows instead, which the transfer orders
		 * after the frames that sample the image. */
		if ( wantsDirect )
		{
			TraceInfo{TracerTag} << "Surface '" << this->name() << "': direct mapping would let the host write an image that frames in flight still sample; the surface uploads its changed rows instead.";
		}

		// Whatever the switch concluded, the surface is not mapped: wantsDirect decides nothing
		// but the message above.
		m_directMapping = false;

		// The generation is read before the size. If the size changes between the two reads, the
		// stored generation is already outdated and processUpdates() sees a difference and checks
		// the size again; the reverse order could mark a stale size as applied.
		const auto generation = m_requestedGeneration.load(std::memory_order_acquire);
		const auto [width, height] = this->pixelSize();

		const Base::MutexLock lock{m_bufferMutex};

		if ( this->isStaging() && !initializePixmap(m_activeFramebuffer.pixmap, width, height) )
		{
			TraceError{TracerTag} << "Unable to initialize a " << width << "x" << height << "px pixmap for the surface '" << this->name() << "' !";

			return false;
		}

		// A sampler left from an earlier creation is kept as long as it is still created. It must
		// exist before the framebuffer resources, which write it into the descriptor set.
		if ( (m_sampler == nullptr || !m_sampler->isCreated()) && !this->getSampler(renderer) )
		{
			return false;
		}

		// The active buffer can be drawn as soon as it is published, so an accelerated image is
		// asked to start cleared. On failure some resources may already exist, and destroy() drops
		// them.
		if ( !this->createFramebufferResources(m_activeFramebuffer, renderer, width, height, true) )
		{
			m_activeFramebuffer.destroy();

			return false;
		}

		m_appliedGeneration.store(generation, std::memory_order_release);
		// The image has just been created from the pixmap, or cleared, so the first
		// processUpdates() has no content to send.
		m_contentUploaded.store(true, std::memory_order_release);

		this->publishDrawnBuffer();

		this->onActiveBufferReady(m_activeFramebuffer);

		const auto & properties = *m_framebufferProperties;

		TraceSuccess{TracerTag} << "Surface '" << this->name() << "' (" << width << "x" << height << "px, scale:" << std::max(properties.scaleX, properties.scaleY) << ") created!";

		return true;
	}

	bool
	Surface::getSampler (Graphics::Renderer & renderer)
	{
		m_sampler = renderer.getSampler(SamplerName, [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
			createInfo.borderColor = VK_BORDER_COLOR_INT_TRANSPARENT_BLACK;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get a sampler for the surface '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	// Creates the image, view and descriptor set in that order, each one needing the previous. The
	// pixmap must already be valid when staging, and no created image may remain in the
	// framebuffer. A false return can leave part of the objects in place, so the callers answer it
	// with destroy(). The clear flag matters for accelerated sources alone; otherwise the pixmap
	// supplies the first content.
	bool
	Surface::createFramebufferResources (Framebuffer & framebuffer, Graphics::Renderer & renderer, uint32_t width, uint32_t height, bool clear) const
	{
		if ( this->isStaging() && !framebuffer.pixmap.isValid() )
		{
			TraceError{TracerTag} << "The framebuffer local pixmap is invalid for the surface '" << this->name() << "' ! Unable to create the image for the GPU.";

			return false;
		}

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get a sampler for the surface '" << this->name() << "' !";

			return false;
		}

		// Overwriting a live image would drop it while frames may still sample it. Callers that
		// rebuild a framebuffer retire() it first, which is what lets them pass this test.
		if ( framebuffer.image != nullptr && framebuffer.image->isCreated() )
		{
			TraceError{TracerTag} << "The framebuffer image is already created for the surface '" << this->name() << "' ! Destroy it before.";

			return false;
		}

		/* Also a transfer source: a surface's content can be read back (captures, checks). */
		framebuffer.image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, SurfaceFormat, VkExtent3D{width, height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);

		auto & transferManager = renderer.transferManager();

		// No pixmap fills an accelerated image here, so its memory starts undefined. It still has
		// to reach the shader-read layout, which the descriptor set and later partial uploads rely
		// on.
		if ( m_acceleratedSource )
		{
			auto & image = *framebuffer.image;

			if ( !image.createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the framebuffer image for the surface '" << this->name() << "' !";
				framebuffer.image.reset();

				return false;
			}

			// Returns false itself, so that both failing paths below can report, release the image
			// and leave in one statement.
			const auto transitionFailed = [&] () {
				TraceError{TracerTag} << "Unable to transition the image layout for the surface '" << this->name() << "' !";
				framebuffer.image.reset();

				return false;
			};

			if ( clear )
			{
				VkClearValue transparent{};
				transparent.color = VkClearColorValue{.float32 = {0.0F, 0.0F, 0.0F, 0.0F}};

				// The returned value names the step that failed, which picks the right message;
				// None means that both the clear and the layout change went through.
				switch ( transferManager.clearImageToLayout(image, VK_IMAGE_ASPECT_COLOR_BIT, transparent, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
				{
					case Vulkan::TransferManager::ClearStep::Clear :
						TraceError{TracerTag} << "Unable to clear the framebuffer image of the surface '" << this->name() << "' !";
						framebuffer.image.reset();

						return false;

					case Vulkan::TransferManager::ClearStep::ToRestingLayout :
						return transitionFailed();

					case Vulkan::TransferManager::ClearStep::None :
						break;
				}
			}
			else if ( !transferManager.transitionImageLayout(image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
			{
				return transitionFailed();
			}
		}
		else if ( !framebuffer.image->create(transferManager, framebuffer.pixmap) )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer image for the surface '" << this->name() << "' !";
			framebuffer.image.reset();

			return false;
		}

		const VkImageSubresourceRange range{
			.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
			.baseMipLevel = 0,
			.levelCount = framebuffer.image->mipLevels(),
			.baseArrayLayer = 0,
			.layerCount = framebuffer.image->arrayLayers()
		};

		framebuffer.imageView = std::make_shared< Vulkan::ImageView >(framebuffer.image, VK_IMAGE_VIEW_TYPE_2D, range);

		if ( !framebuffer.imageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer image view for the surface '" << this->name() << "' !";

			return false;
		}

		// The layout comes from the overlay manager rather than being built here, so every
		// surface's set is created from the same source. The image and sampler go to binding 0 of
		// it.
		const auto layout = Manager::getDescriptorSetLayout(renderer.layoutManager());

		if ( layout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the overlay descriptor set layout for the surface '" << this->name() << "' !";

			return false;
		}

		framebuffer.descriptorSet = std::make_unique< Vulkan::DescriptorSet >(renderer.descriptorPool(), layout);

		if ( !framebuffer.descriptorSet->create() )
		{
			TraceError{TracerTag} << "Unable to create the surface descriptor set for the surface '" << this->name() << "' !";
			framebuffer.descriptorSet.reset();

			return false;
		}

		if ( !framebuffer.descriptorSet->writeCombinedImageSampler(0, *framebuffer.image, *framebuffer.imageView, *m_sampler) )
		{
			TraceError{TracerTag} << "Unable to write to the surface descriptor set of the surface '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	// Call it with m_bufferMutex held, since it reads the active framebuffer. The framebuffer
	// keeps ownership of the set; a missing or uncreated set is published as null.
	void
	Surface::publishDrawnBuffer () noexcept
	{
		const auto & descriptorSet = m_activeFramebuffer.descriptorSet;

		m_drawnDescriptorSet.store(descriptorSet != nullptr && descriptorSet->isCreated() ? descriptorSet.get() : nullptr, std::memory_order_release);
	}

	bool
	Surface::destroyFromHardware ()
	{
		const Base::MutexLock lock{m_bufferMutex};

		// The pointer is raw, so it is withdrawn before the framebuffers that own the sets are
		// destroyed.
		m_drawnDescriptorSet.store(nullptr, std::memory_order_release);

		m_transitionFramebuffer.destroy();
		m_activeFramebuffer.destroy();
		m_sampler.reset();

		/* Every accelerated copy was waited for: its objects are free. */
		m_popupCacheImage.reset();
		m_stagingBuffer.reset();
		m_acceleratedCopyFence.reset();
		// Vulkan frees a pool's command buffers along with the pool, so the buffer goes first.
		m_acceleratedCopyCommandBuffer.reset();
		m_acceleratedCopyCommandPool.reset();

		return true;
	}

	// Returning true also covers "nothing done": no renderer yet, or a mutex held elsewhere. One
	// call does either the generation change or the resize and upload work, never both.
	bool
	Surface::processUpdates (Graphics::Renderer & renderer)
	{
		/* A surface never created on the GPU has nothing to bring up to date (the screen skips it when drawing). */
		if ( m_renderer == nullptr )
		{
			return true;
		}

		/* The rendering thread never waits for a host thread: a busy surface waits for the next frame. */
		std::unique_lock< Base::Mutex > lock{m_bufferMutex, std::try_to_lock};

		if ( !lock.owns_lock() )
		{
			return true;
		}

		/* Whatever happens below, the frames draw the active buffer as it is now. */
		const struct PublishOnExit
		{
			Surface & surface;

			~PublishOnExit () { surface.publishDrawnBuffer(); }
		} publish{*this};

		const auto requested = m_requestedGeneration.load(std::memory_order_acquire);

		if ( requested != m_appliedGeneration.load(std::memory_order_acquire) )
		{
			if ( !this->updatePhysicalRepresentation(renderer) )
			{
				TraceError{TracerTag} << "Unable to update the physical representation of surface '" << this->name() << "' !";

				return false;
			}

			// Stores the value read at the start, not the current one: if it went from 4 to 5 and
			// a request makes it 6 during the work, 5 is stored and the next call handles 6. On
			// failure nothing is stored, so the work is retried.
			m_appliedGeneration.store(requested, std::memory_order_release);
			// The upload waits for a later call, once the generations match.
			m_contentUploaded.store(false, std::memory_order_release);

			return true;
		}

		if ( m_transitionBufferMode && !this->recreateTransitionBufferToRequestedSize(renderer) )
		{
			TraceError{TracerTag} << "Unable to honor the requested transition buffer resize for surface '" << this->name() << "' !";

			return false;
		}

		if ( this->isStaging() && m_activeFramebuffer.image != nullptr && !m_contentUploaded.load(std::memory_order_acquire) )
		{
			if ( !this->uploadDirtyContent(renderer) )
			{
				TraceError{TracerTag} << "Unable to update the content of surface '" << this->name() << "' !";

				return false;
			}
		}

		return true;
	}

	// The changed area is reset only after a successful upload, so a failure keeps both the area
	// and the pending flag for another try. The measured time includes a fallback to a full
	// upload.
	bool
	Surface::uploadDirtyContent (Graphics::Renderer & renderer)
	{
		auto & pixmap = m_activeFramebuffer.pixmap;
		const auto dirty = pixmap.updatedArea();
		const auto start = std::chrono::steady_clock::now();

		uint64_t bytesMoved = 0;
		bool partial = false;

		if ( !this->uploadActiveBuffer(renderer, dirty, bytesMoved, partial) )
		{
			return false;
		}

		const auto elapsed = std::chrono::duration_cast< std::chrono::nanoseconds >(std::chrono::steady_clock::now() - start).count();

		{
			const std::lock_guard< std::mutex > countersLock{m_countersMutex};

			accountUpload(m_uploadCounters, dirty, pixmap.width(), pixmap.height(), pixmap.bytes(), bytesMoved, partial, static_cast< uint64_t >(elapsed));
		}

		pixmap.resetUpdatedArea();
		m_contentUploaded.store(true, std::memory_order_release);

		return true;
	}

	bool
	Surface::uploadActiveBuffer (Graphics::Renderer & renderer, const PixelArea & dirty, uint64_t & bytesMoved, bool & partial)
	{
		auto & transferManager = renderer.transferManager();
		auto & image = *m_activeFramebuffer.image;
		const auto & pixmap = m_activeFramebuffer.pixmap;
		const auto fullBytes = static_cast< uint64_t >(pixmap.bytes());

		// The outputs start with the values of a full upload, and only a successful region copy
		// replaces them.
		bytesMoved = fullBytes;
		partial = false;

		const auto writeWhole = [&] () {
			return image.writeData(transferManager, Vulkan::MemoryRegion{pixmap.data().data(), 0, fullBytes});
		};

		// A region copy keeps the rows it does not touch, so the image must already hold content
		// in the sampled layout and match the pixmap's size exactly. Anything else takes the full
		// write.
		const bool regionCopyPossible =
			image.currentLayout() == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && image.mipLevels() == 1 && image.arrayLayers() == 1 &&
			pixmap.width() != 0 && pixmap.height() != 0 && image.width() == pixmap.width() && image.height() == pixmap.height();

		if ( !regionCopyPossible )
		{
			return writeWhole();
		}

		const auto band = uploadBand(dirty, pixmap.width(), pixmap.height(), fullBytes);

		// Zero row length and image height mean tightly packed rows in Vulkan. The band spans the
		// full width, so its rows are contiguous in the pixmap: with firstRow 10 and rowCount 20
		// on a 200-pixel-wide surface, the copy goes to offset (0, 10) with extent 200x20.
		VkBufferImageCopy region{};
		region.bufferOffset = 0;
		region.bufferRowLength = 0;
		region.bufferImageHeight = 0;
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageOffset = {0, static_cast< int32_t >(band.firstRow), 0};
		region.imageExtent = {pixmap.width(), band.rowCount, 1};

		if ( image.writeDataRegion(transferManager, Vulkan::MemoryRegion{pixmap.data().data() + band.byteOffset, 0, band.byteCount}, region) )
		{
			bytesMoved = band.byteCount;
			partial = true;

			return true;
		}

		TraceWarning{TracerTag} << "Partial upload failed for surface '" << this->name() << "', falling back to a full one.";

		return writeWhole();
	}
}
