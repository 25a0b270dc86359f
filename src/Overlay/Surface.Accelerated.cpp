/* The frames of accelerated source surfaces: whole frames from CPU bytes or from images shared as exported memory,
 * copied into the active or the transition image on the renderer's graphics queue, with a popup layer composited
 * into them. Each copy runs with the surface's own command buffer and fence and is waited for before returning. */

#include "Surface.hpp"

#include <algorithm>
#include <limits>

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		// A fence wait with this value does not give up while the copy still runs, so the staging
		// buffer, the imported image and the command buffer are not reused or released under the
		// GPU.
		constexpr uint64_t NoTimeout{std::numeric_limits< uint64_t >::max()};
		// Bytes of one texel in a frame. It gives the size a CPU frame must have, and it is the
		// only texel size checkExternalFormat() accepts.
		constexpr uint32_t FramePixelBytes{4};

		/* A barrier over every level and layer of the image's colour aspect, queue ownership unchanged. */
		void
		recordBarrier (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage)
		{
			const Vulkan::Sync::ImageMemoryBarrier barrier{image.handle(), srcAccess, dstAccess, oldLayout, newLayout, {VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mipLevels(), 0, image.arrayLayers()}};

			commandBuffer.pipelineBarrier(barrier, srcStage, dstStage);
		}

		/* A surface image leaves the frames that sample it for a copy ... */
		void
		recordSampledToTransfer (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image)
		{
			// The old layout comes from the image's own record, so that record must match what the
			// GPU last did. This is why the callers set it after each successful copy. The barrier
			// also makes the copy wait for fragment shaders of earlier submissions that still read
			// the image.
			recordBarrier(commandBuffer, image, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, image.currentLayout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		}

		/* ... and goes back to them once written. */
		void
		recordTransferToSampled (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image)
		{
			// Makes the copied texels visible to the fragment shaders of the frames submitted
			// after this copy. Without it they could sample stale data or an image in a transfer
			// layout.
			recordBarrier(commandBuffer, image, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		}

		/* An imported image holds the provider's content in a layout the engine cannot know. */
		void
		recordImportedToSource (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image)
		{
			recordBarrier(commandBuffer, image, 0, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		}

		/* A copy of mip 0, layer 0 of the colour aspects, from the source's origin. */
		[[nodiscard]]
		VkImageCopy
		colorCopy (int32_t x, int32_t y, uint32_t width, uint32_t height) noexcept
		{
			constexpr VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};

			// The source offset is fixed at the origin and only the destination moves, so an area
			// smaller than the source keeps its top-left part and cuts its right and bottom edges.
			return VkImageCopy{layers, {0, 0, 0}, layers, {x, y, 0}, {width, height, 1}};
		}

		/* The common part of two images, from their top-left corners. */
		[[nodiscard]]
		VkImageCopy
		commonAreaCopy (const Vulkan::Image & source, const Vulkan::Image & destination) noexcept
		{
			// Taking the smaller size on each axis keeps the region inside both images, as Vulkan
			// requires. A 1024x768 source and an 800x600 destination give 800x600; a 640x480
			// source gives 640x480 and leaves the rest of the destination unwritten.
			return colorCopy(0, 0, std::min(source.width(), destination.width()), std::min(source.height(), destination.height()));
		}

		// These formats have to be told apart by name because some of them, such as D32_SFLOAT,
		// have four-byte texels like the accepted colour formats, while every copy and barrier
		// here addresses the colour aspect only.
		[[nodiscard]]
		bool
		isDepthOrStencil (VkFormat format) noexcept
		{
			switch ( format )
			{
				case VK_FORMAT_D16_UNORM :
				case VK_FORMAT_X8_D24_UNORM_PACK32 :
				case VK_FORMAT_D32_SFLOAT :
				case VK_FORMAT_S8_UINT :
				case VK_FORMAT_D16_UNORM_S8_UINT :
				case VK_FORMAT_D24_UNORM_S8_UINT :
				case VK_FORMAT_D32_SFLOAT_S8_UINT :
					return true;

				default :
					return false;
			}
		}
	}

	// Places the popup inside the target by sliding it back from the right and bottom edges, then
	// cutting what still does not fit. Each axis is solved alone. An empty result means that
	// nothing can be drawn, which happens when the target or the popup has a zero size on either
	// axis.
	std::optional< Surface::PopupPlacement >
	Surface::popupPlacement (int32_t positionX, int32_t positionY, uint32_t targetWidth, uint32_t targetHeight, uint32_t popupWidth, uint32_t popupHeight) noexcept
	{
		struct Span
		{
			int64_t start;
			int64_t length;
		};

		/* One axis: 64-bit arithmetic, so that no position or size can wrap around. */
		const auto place = [] (int32_t position, uint32_t target, uint32_t popup) -> Span {
			const auto targetSize = static_cast< int64_t >(target);
			const auto popupSize = static_cast< int64_t >(popup);
			// A negative position is pulled to the left or top edge; the popup is moved, not cut.
			int64_t start = position < 1 ? 0 : position;

			if ( start + popupSize > targetSize )
			{
				// With a target of 100 and a popup of 30 at position 90, the end would be 120, so
				// the start slides back to 70 and the whole popup shows. With a popup of 150 the
				// start becomes -50, which the clamp below brings to 0.
				start = targetSize - popupSize;
			}

			start = std::clamp< int64_t >(start, 0, targetSize);

			// The length is what remains after the start, at most the popup's size: the popup of
			// 150 on a target of 100 starts at 0 and keeps 100. A start at the target's end leaves
			// no room and yields 0.
			return {start, start >= targetSize ? 0 : std::min(targetSize - start, popupSize)};
		};

		const auto horizontal = place(positionX, targetWidth, popupWidth);
		const auto vertical = place(positionY, targetHeight, popupHeight);

		if ( horizontal.length == 0 || vertical.length == 0 )
		{
			return std::nullopt;
		}

		// The narrowing loses nothing: the start is never negative nor greater than a positive
		// requested position, and the length never exceeds the popup's own 32-bit size.
		return PopupPlacement{static_cast< int32_t >(horizontal.start), static_cast< int32_t >(vertical.start), static_cast< uint32_t >(horizontal.length), static_cast< uint32_t >(vertical.length)};
	}

	// Gate of every frame operation. The accelerated mode is tested before the renderer, so a
	// surface in the wrong mode is told about the mode even when it is not on the GPU either. The
	// frame kind only changes the wording of the traces.
	bool
	Surface::checkAcceleratedPreconditions (FrameKind kind) const
	{
		if ( !m_acceleratedSource )
		{
			if ( kind == FrameKind::Popup )
			{
				TraceError{TracerTag} << "The surface '" << this->name() << "' is not in accelerated source mode !";
			}
			else
			{
				TraceError{TracerTag} << "The surface '" << this->name() << "' is not in accelerated source mode ! Call enableAcceleratedSource() before createOnHardware().";
			}

			return false;
		}

		// The locked functions dereference the renderer without testing it again, so they must
		// only be reached through this check.
		if ( m_renderer == nullptr )
		{
			const char * what = kind == FrameKind::CPU ? "upload an accelerated frame" : (kind == FrameKind::External ? "import an accelerated frame" : "import an accelerated popup frame");

			TraceError{TracerTag} << "The surface '" << this->name() << "' is not created on the GPU yet ! Unable to " << what << ".";

			return false;
		}

		return true;
	}

	// Decides which buffer a whole frame belongs to by comparing exact sizes. With an active
	// buffer of 800x600 and a waiting transition buffer of 1024x768, a 1024x768 frame goes to the
	// transition, an 800x600 frame to the active buffer, and a 640x480 frame matches neither and
	// requests a resize. The caller holds the buffer mutex.
	Surface::FrameTarget
	Surface::chooseFrameTarget (uint32_t width, uint32_t height)
	{
		/* Only a transition buffer still waiting for its content takes frames: after a commit, the transition slot keeps
		 * the former active buffer, and a late frame of the former size must not bring that size back. */
		const auto state = m_transitionState.load(std::memory_order_acquire);
		// A buffer being prepared is excluded even when a transition is pending.
		const bool transitionWaits = m_transitionBufferMode && m_transitionFramebuffer.isValid() && state != TransitionPreparing &&
			(m_transitionPending.load(std::memory_order_acquire) || state == TransitionNoCPUContent);

		// Tested before the active buffer so that, when both have the same size, the frame fills
		// the waiting buffer and commits it instead of leaving the transition open.
		if ( transitionWaits && width == m_transitionFramebuffer.width() && height == m_transitionFramebuffer.height() )
		{
			return FrameTarget::Transition;
		}

		if ( width == m_activeFramebuffer.width() && height == m_activeFramebuffer.height() )
		{
			return FrameTarget::Active;
		}

		/* The provider paints at a size of its own: the next frame processing rebuilds the transition buffer at it. */
		this->requestTransitionBufferResize(width, height);

		return FrameTarget::Unmatched;
	}

	// Creates the command pool, command buffer and fence at the first copy and keeps them for the
	// later ones. It is all or nothing: each failure releases what was made before it, so the next
	// frame starts again from a clean state and no caller meets a partial set.
	bool
	Surface::prepareAcceleratedCopyResources (Graphics::Renderer & renderer)
	{
		if ( m_acceleratedCopyCommandPool != nullptr && m_acceleratedCopyCommandBuffer != nullptr && m_acceleratedCopyFence != nullptr )
		{
			return true;
		}

		// Leftovers go in the reverse order of creation, because the command buffer was allocated
		// from the pool.
		m_acceleratedCopyFence.reset();
		m_acceleratedCopyCommandBuffer.reset();
		m_acceleratedCopyCommandPool.reset();

		const auto & device = renderer.device();
		const auto family = device != nullptr ? device->graphicsFamilyIndex() : std::nullopt;

		if ( family.has_value() )
		{
			m_acceleratedCopyCommandPool = std::make_shared< Vulkan::CommandPool >(device, *family, true, true);
		}

		// A missing device or graphics family leaves the pool null, so those cases end here too,
		// with the same trace as a failed creation.
		if ( m_acceleratedCopyCommandPool == nullptr || !m_acceleratedCopyCommandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the accelerated-copy command pool for the surface '" << this->name() << "' !";

			m_acceleratedCopyCommandPool.reset();

			return false;
		}

		m_acceleratedCopyCommandBuffer = std::make_shared< Vulkan::CommandBuffer >(m_acceleratedCopyCommandPool, true);

		if ( !m_acceleratedCopyCommandBuffer->isCreated() )
		{
			TraceError{TracerTag} << "Unable to create the accelerated-copy command buffer for the surface '" << this->name() << "' !";

			m_acceleratedCopyCommandBuffer.reset();
			m_acceleratedCopyCommandPool.reset();

			return false;
		}

		m_acceleratedCopyFence = std::make_shared< Vulkan::Sync::Fence >(device);

		if ( !m_acceleratedCopyFence->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the accelerated-copy fence for the surface '" << this->name() << "' !";

			m_acceleratedCopyFence.reset();
			m_acceleratedCopyCommandBuffer.reset();
			m_acceleratedCopyCommandPool.reset();

			return false;
		}

		return true;
	}

	// Must succeed before runAcceleratedCopy(), which dereferences the fence and the command
	// buffer without testing them. Null means either that the copy resources failed, already
	// traced there, or that the renderer has no graphics queue, traced here.
	const Vulkan::Queue *
	Surface::acceleratedCopyQueue (Graphics::Renderer & renderer, FrameKind kind)
	{
		if ( !this->prepareAcceleratedCopyResources(renderer) )
		{
			return nullptr;
		}

		const auto * queue = renderer.graphicsQueue();

		if ( queue == nullptr )
		{
			const char * what = kind == FrameKind::CPU ? "upload the CPU frame" : (kind == FrameKind::External ? "copy the accelerated frame" : "copy the accelerated popup frame");

			TraceError{TracerTag} << "The renderer has no graphics queue yet ! Unable to " << what << " for the surface '" << this->name() << "'.";
		}

		return queue;
	}

	// Records, submits and waits for one copy, blocking the caller until the GPU is done. Since
	// nothing is left in flight after a successful return, one command buffer and one fence serve
	// all the copies of the surface. The record function cannot report a failure; whatever can
	// fail must be checked before this call.
	bool
	Surface::runAcceleratedCopy (const Vulkan::Queue & queue, const CopyMessages & messages, const std::function< void (const Vulkan::CommandBuffer &) > & record)
	{
		const auto & fence = *m_acceleratedCopyFence;
		const auto & commandBuffer = *m_acceleratedCopyCommandBuffer;

		// Each message ends with an opening quote; the surface name and the closing quote are
		// added here.
		const auto fail = [this] (const char * text) {
			TraceError{TracerTag} << text << this->name() << "' !";

			return false;
		};

		// The fence is still signalled from the previous copy. It must be reset before it is
		// submitted again, otherwise the wait below could return before this copy has run.
		if ( !fence.reset() )
		{
			return fail(messages.reset);
		}

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return fail(messages.begin);
		}

		commandBuffer.setCheckpoint(messages.checkpoint);

		record(commandBuffer);

		if ( !commandBuffer.end() )
		{
			return fail(messages.end);
		}

		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = fence.handle();

		if ( !queue.submit(commandBuffer.handle(), synchInfo) )
		{
			return fail(messages.submit);
		}

		/* The images are handed back to the frames only once the copy is complete. */
		if ( !fence.wait(NoTimeout) )
		{
			return fail(messages.wait);
		}

		return true;
	}

	// Puts the visible popup back over a whole frame, whose copy has just overwritten it. It runs
	// between the frame's copy and the return to the sampled layout, so the target must be in the
	// transfer destination layout.
	void
	Surface::recordAcceleratedPopupComposite (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & target) const
	{
		/* A cache that a failed popup copy left without a frame is not a transfer source. */
		if ( !m_popupVisible || m_popupCacheImage == nullptr || !m_popupCacheImage->isCreated() || m_popupCacheImage->currentLayout() != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL )
		{
			return;
		}

		this->recordPopupCopy(commandBuffer, target);
	}

	// Copies the cached popup at its current position. It requires a cache holding a frame in the
	// transfer source layout and a target in the transfer destination layout, and leaves both
	// layouts unchanged. When the placement is empty it records nothing, which is not an error.
	void
	Surface::recordPopupCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & target) const
	{
		const auto & cache = *m_popupCacheImage;
		const auto placement = popupPlacement(m_popupPositionX, m_popupPositionY, target.width(), target.height(), cache.width(), cache.height());

		if ( !placement.has_value() )
		{
			return;
		}

		/* The popup lands on texels the frame's copy just wrote: it must come after that copy, not race it. */
		recordBarrier(commandBuffer, target, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		commandBuffer.copyImage(cache, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, colorCopy(placement->x, placement->y, placement->width, placement->height));
	}

	// Makes the transition buffer the active one once a frame has filled it. The former active
	// buffer stays in the transition slot, and clearing both the state and the pending flag is
	// what stops chooseFrameTarget() from sending later frames there.
	void
	Surface::commitByFrame (const char * frameWhat)
	{
		swap(m_activeFramebuffer, m_transitionFramebuffer);

		m_transitionState.store(TransitionNone, std::memory_order_release);
		m_transitionPending.store(false, std::memory_order_release);

		// Read after the swap, so the size shown is that of the newly active buffer.
		TraceSuccess{TracerTag} << "Surface '" << this->name() << "' transition buffer committed by " << frameWhat << " (" << m_activeFramebuffer.width() << "x" << m_activeFramebuffer.height() << "px).";
	}

	// Accepts single-texel, four-byte colour formats. R8G8B8A8_UNORM passes; R16G16B16A16_SFLOAT
	// is refused for its eight bytes, and a format without a known texel block is refused too.
	bool
	Surface::checkExternalFormat (const Vulkan::ExternalImageDescriptor & descriptor) const
	{
		/* Image copies move raw texels between formats of one texel size: no conversion, no swizzle. */
		const auto block = Vulkan::Image::texelBlock(descriptor.format);

		if ( block.has_value() && block->bytes == FramePixelBytes && block->width == 1 && block->height == 1 && !isDepthOrStencil(descriptor.format) )
		{
			return true;
		}

		TraceError{TracerTag} << "The accelerated frame format " << static_cast< int32_t >(descriptor.format) << " cannot be copied into the surface '" << this->name() << "' (4-byte colour formats only) !";

		return false;
	}

	// Common frame of the three public operations: preconditions, work under the buffer mutex,
	// then the redraw request. The result and the copied flag are separate because a popup frame
	// for a hidden popup succeeds without changing a texel, and so must not ask for a redraw.
	bool
	Surface::runFrameOperation (FrameKind kind, const std::function< bool (bool & copied) > & work)
	{
		if ( !this->checkAcceleratedPreconditions(kind) )
		{
			return false;
		}

		bool copied = false;
		bool result = false;

		{
			const Base::MutexLock lock{m_bufferMutex};

			result = work(copied);
		}

		/* The redraw request runs without the buffer mutex: the screen may take its own locks. */
		if ( copied )
		{
			this->notifyChange();
		}

		return result;
	}

	// Every target other than the transition resolves to the active image. An unmatched external
	// frame relies on this, while an unmatched CPU frame is dropped before it gets here. The
	// pointer is not owning: it is meant for use under the buffer mutex.
	Vulkan::Image *
	Surface::frameTargetImage (FrameTarget target, const char * frameWhat) const
	{
		const auto & image = target == FrameTarget::Transition ? m_transitionFramebuffer.image : m_activeFramebuffer.image;

		if ( image == nullptr || !image->isCreated() )
		{
			TraceError{TracerTag} << "The surface '" << this->name() << "' has no valid target image for the " << frameWhat << " !";

			return nullptr;
		}

		return image.get();
	}

	// Wraps a whole frame's copy into the fixed sequence both frame sources share: leave the
	// sampled layout, copy, composite the popup, return to the sampled layout. The given function
	// only records its own copy and finds the image ready as a transfer destination.
	bool
	Surface::copyFrameIntoTarget (const Vulkan::Queue & queue, const CopyMessages & messages, Vulkan::Image & image, FrameTarget target, const char * committer, const std::function< void (const Vulkan::CommandBuffer &) > & recordCopy)
	{
		const bool copied = this->runAcceleratedCopy(queue, messages, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			recordSampledToTransfer(commandBuffer, image);
			recordCopy(commandBuffer);
			this->recordAcceleratedPopupComposite(commandBuffer, image);
			recordTransferToSampled(commandBuffer, image);
		});

		// A failed copy changes neither the recorded layout nor the active buffer, so the surface
		// keeps showing its former one.
		if ( !copied )
		{
			return false;
		}

		image.setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		if ( target == FrameTarget::Transition )
		{
			// Committed only after the copy has been waited for, so the frames never receive a
			// transition buffer whose content is still being written.
			this->commitByFrame(committer);
		}

		return true;
	}

	bool
	Surface::uploadAcceleratedFrameFromCPU (std::span< const uint8_t > bytes, uint32_t width, uint32_t height)
	{
		return this->runFrameOperation(FrameKind::CPU, [&] (bool & copied) {
			uint64_t frameBytes = 0;

			// Width times height always fits in 64 bits, but the factor of four may not, hence the
			// checked multiplication. A 1920x1080 frame needs 8,294,400 bytes; a shorter span is
			// refused, which keeps the upload from reading past its end.
			if ( width == 0 || height == 0 || __builtin_mul_overflow(static_cast< uint64_t >(width) * height, uint64_t{FramePixelBytes}, &frameBytes) || bytes.size() < frameBytes )
			{
				TraceError{TracerTag} << "Invalid CPU frame for the surface '" << this->name() << "' (" << width << "x" << height << ", " << bytes.size() << " bytes) !";

				return false;
			}

			// Bytes beyond the frame are cut off, so they neither enlarge the staging buffer nor
			// get written to it.
			copied = this->uploadCPUFrameLocked(bytes.first(frameBytes), width, height);

			return copied;
		});
	}

	// Checks the target and the queue before touching the staging buffer, so a dropped frame costs
	// no allocation and no memory write. The caller has validated the size and holds the buffer
	// mutex.
	bool
	Surface::uploadCPUFrameLocked (std::span< const uint8_t > bytes, uint32_t width, uint32_t height)
	{
		auto & renderer = *m_renderer;
		const auto target = this->chooseFrameTarget(width, height);

		/* Neither buffer has the frame's size: the frame is dropped (a wrong-size copy would show a torn frame). */
		if ( target == FrameTarget::Unmatched )
		{
			return false;
		}

		auto * image = this->frameTargetImage(target, "CPU frame");

		if ( image == nullptr )
		{
			return false;
		}

		const auto * queue = this->acceleratedCopyQueue(renderer, FrameKind::CPU);

		if ( queue == nullptr )
		{
			return false;
		}

		/* The staging buffer grows to the largest frame and is kept. */
		if ( m_stagingBuffer == nullptr || m_stagingBuffer->bytes() < bytes.size() )
		{
			// An 800x600 frame makes a buffer of 1,920,000 bytes; a later 640x480 frame needs
			// 1,228,800 and reuses it. Replacing the buffer is possible because an earlier upload
			// waited for its copy before returning.
			m_stagingBuffer = std::make_shared< Vulkan::Buffer >(renderer.device(), 0, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);

			if ( !m_stagingBuffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the staging buffer of the surface '" << this->name() << "' !";

				// Dropped so that the next frame tries again; a kept buffer would pass the size
				// test above without existing on the GPU.
				m_stagingBuffer.reset();

				return false;
			}
		}

		if ( !m_stagingBuffer->writeData(Vulkan::MemoryRegion{bytes.data(), 0, bytes.size()}) )
		{
			TraceError{TracerTag} << "Unable to write the CPU frame into the staging buffer of the surface '" << this->name() << "' !";

			return false;
		}

		static constexpr CopyMessages Messages{
			"overlay:accelerated-upload",
			"Unable to prepare the CPU-frame copy of the surface '",
			"Unable to prepare the CPU-frame copy of the surface '",
			"Unable to end the CPU-frame copy command buffer of the surface '",
			"Unable to submit the CPU-frame copy of the surface '",
			"Unable to wait the CPU-frame copy fence of the surface '"
		};

		return this->copyFrameIntoTarget(*queue, Messages, *image, target, "a CPU frame", [&] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.copy(*m_stagingBuffer, *image);
		});
	}

	bool
	Surface::importAcceleratedFrame (const Vulkan::ExternalImageDescriptor & descriptor)
	{
		return this->runFrameOperation(FrameKind::External, [&] (bool & copied) {
			copied = this->importFrameLocked(descriptor);

			return copied;
		});
	}

	// Unlike the CPU path, this one does not stop on an unmatched size. The frame is cut to the
	// active image while the resize requested by chooseFrameTarget() lets a later frame fit
	// exactly.
	bool
	Surface::importFrameLocked (const Vulkan::ExternalImageDescriptor & descriptor)
	{
		auto & renderer = *m_renderer;
		/* A frame of another size still shows, in the top-left area both images cover. */
		const auto target = this->chooseFrameTarget(descriptor.width, descriptor.height);
		auto * image = this->frameTargetImage(target, "accelerated frame");

		if ( image == nullptr )
		{
			return false;
		}

		const auto * queue = this->acceleratedCopyQueue(renderer, FrameKind::External);

		// The format is checked before the import, so a frame that could not be copied is refused
		// without importing its memory.
		if ( queue == nullptr || !this->checkExternalFormat(descriptor) )
		{
			return false;
		}

		const auto external = Vulkan::Image::importFromExternalMemory(renderer.device(), descriptor);

		if ( external == nullptr )
		{
			return false;
		}

		static constexpr CopyMessages Messages{
			"overlay:accelerated-import-copy",
			"Unable to reset the accelerated-copy fence for the surface '",
			"Unable to begin the accelerated-copy command buffer for the surface '",
			"Unable to end the accelerated-copy command buffer for the surface '",
			"Unable to submit the accelerated-copy command buffer for the surface '",
			"Unable to wait the accelerated-copy fence for the surface '"
		};

		/* The imported image is released once the copy is done (on return). */
		return this->copyFrameIntoTarget(*queue, Messages, *image, target, "an accelerated frame", [&] (const Vulkan::CommandBuffer & commandBuffer) {
			// The target was already moved to its transfer layout by copyFrameIntoTarget(); only
			// the imported image still needs its own transition before it can be read.
			recordImportedToSource(commandBuffer, *external);
			commandBuffer.copyImage(*external, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, commonAreaCopy(*external, *image));
		});
	}

	bool
	Surface::importAcceleratedPopupFrame (const Vulkan::ExternalImageDescriptor & descriptor)
	{
		return this->runFrameOperation(FrameKind::Popup, [&] (bool & copied) {
			return this->importPopupFrameLocked(descriptor, copied);
		});
	}

	// Keeps the popup's frame in a cache image and draws it at once over the active image. The
	// cache is what lets later whole frames get the popup back without the provider sending it
	// again. The transition buffer is not touched here; it receives the popup with the frame that
	// commits it.
	bool
	Surface::importPopupFrameLocked (const Vulkan::ExternalImageDescriptor & descriptor, bool & copied)
	{
		copied = false;

		// A popup frame that arrives after the popup was hidden is accepted and ignored, with no
		// copy and no redraw.
		if ( !m_popupVisible )
		{
			return true;
		}

		const auto & activeImage = m_activeFramebuffer.image;

		if ( activeImage == nullptr || !activeImage->isCreated() )
		{
			TraceError{TracerTag} << "The surface '" << this->name() << "' has no valid active image for the accelerated popup frame !";

			return false;
		}

		auto & renderer = *m_renderer;
		const auto * queue = this->acceleratedCopyQueue(renderer, FrameKind::Popup);

		if ( queue == nullptr || !this->checkExternalFormat(descriptor) )
		{
			return false;
		}

		/* The cache follows the popup frame's size (and format). */
		if ( m_popupCacheImage == nullptr || m_popupCacheImage->width() != descriptor.width || m_popupCacheImage->height() != descriptor.height || m_popupCacheImage->format() != descriptor.format )
		{
			// Released before the new one is made, so a failed creation leaves no cache, a case
			// the composite skips, rather than one of the wrong size or format.
			m_popupCacheImage.reset();

			auto cache = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, descriptor.format, VkExtent3D{descriptor.width, descriptor.height, 1}, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);

			if ( !cache->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the accelerated popup cache image for the surface '" << this->name() << "' !";

				return false;
			}

			m_popupCacheImage = std::move(cache);
		}

		const auto external = Vulkan::Image::importFromExternalMemory(renderer.device(), descriptor);

		if ( external == nullptr )
		{
			return false;
		}

		static constexpr CopyMessages Messages{
			"overlay:accelerated-popup-copy",
			"Unable to prepare the accelerated-copy command buffer for the popup of surface '",
			"Unable to prepare the accelerated-copy command buffer for the popup of surface '",
			"Unable to end the accelerated-copy command buffer for the popup of surface '",
			"Unable to submit the accelerated popup copy for the surface '",
			"Unable to wait the accelerated popup copy fence for the surface '"
		};

		auto & cache = *m_popupCacheImage;
		auto & image = *activeImage;

		const bool done = this->runAcceleratedCopy(*queue, Messages, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			// A new cache has an undefined layout and no earlier access to wait for. A reused one
			// was last read by a popup copy, so its barrier orders this write after that read.
			const auto cacheLayout = cache.currentLayout();

			recordImportedToSource(commandBuffer, *external);
			recordBarrier(commandBuffer, cache, cacheLayout != VK_IMAGE_LAYOUT_UNDEFINED ? VK_ACCESS_TRANSFER_READ_BIT : 0, VK_ACCESS_TRANSFER_WRITE_BIT, cacheLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			commandBuffer.copyImage(*external, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, cache, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, commonAreaCopy(*external, cache));
			// The cache stays in the transfer source layout after this copy, ready for the
			// composite of the following whole frames.
			recordBarrier(commandBuffer, cache, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			recordSampledToTransfer(commandBuffer, image);
			// Called directly rather than through recordAcceleratedPopupComposite(): the recorded
			// layout of the cache is updated only after the copy has run, so for a new cache that
			// function would still see an undefined layout and draw nothing.
			this->recordPopupCopy(commandBuffer, image);
			recordTransferToSampled(commandBuffer, image);
		});

		if ( !done )
		{
			return false;
		}

		// Recorded only on success. After a failed first copy the cache keeps its undefined
		// layout, which is how the composite recognises that it holds no frame.
		cache.setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
		image.setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		copied = true;

		return true;
	}

	// Hiding also drops the cache, so a popup shown again stays absent until a new popup frame
	// arrives. No redraw is requested here: the popup leaves the surface with the next whole
	// frame, whose copy is no longer followed by the composite.
	void
	Surface::setAcceleratedPopupVisible (bool visible)
	{
		// Taking the buffer mutex makes this wait for a copy in progress, so the cache is not
		// released while that copy reads it.
		const Base::MutexLock lock{m_bufferMutex};

		m_popupVisible = visible;

		if ( !visible )
		{
			m_popupCacheImage.reset();
		}
	}

	// The position is only stored, in the target's pixels, and is read when the next whole or
	// popup frame is recorded. Values outside the target are allowed, since popupPlacement()
	// brings them back inside.
	void
	Surface::setAcceleratedPopupPosition (int32_t x, int32_t y)
	{
		const Base::MutexLock lock{m_bufferMutex};

		m_popupPositionX = x;
		m_popupPositionY = y;
	}
}
