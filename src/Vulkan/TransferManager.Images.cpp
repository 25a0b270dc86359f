/*
 * Changes image layouts, clears images and reads them back to the host. Transitions and plain
 * clears go through runOneShot(), which reuses one command buffer and one fence and blocks until
 * the GPU is done; clearImageToLayout() takes a transfer slot instead and returns right after the
 * submission. downloadImage() supplies the barriers, the copy and the pixel conversion, and
 * downloadThroughHost() runs them. These methods hold m_transferMutex while they use the shared
 * one-shot objects or slots. Barrier stages and accesses come from KnownTransitions, or from
 * sideBefore() and sideAfter() for downloads.
 */
#include "TransferManager.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "AttachmentFormats.hpp"
#include "Buffer.hpp"
#include "CommandBuffer.hpp"
#include "CommandPool.hpp"
#include "Device.hpp"
#include "Image.hpp"
#include "ImageTransferOperation.hpp"
#include "Queue.hpp"
#include "SynchInfo.hpp"
#include "Sync/Fence.hpp"
#include "Sync/ImageMemoryBarrier.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		constexpr auto TracerTag{TransferManager::ClassId};

		/* The failure texts of one kind of one-shot command (reset, begin, end, submit, wait), each followed by the image's identifier and "' !". */
		using OneShotMessages = std::array< const char *, 5 >;

		// runOneShot() picks a text by its index, so the order of the five entries must not
		// change.
		constexpr OneShotMessages TransitionMessages{{
			"Unable to reset the image layout transition fence for the image '",
			"Unable to begin the image layout transition command buffer for the image '",
			"Unable to end the image layout transition command buffer for the image '",
			"Unable to submit the image layout transition command buffer for the image '",
			"Unable to wait the image layout transition command fence for the image '"}};

		// clearImageToLayout() also uses entries 1 and 3 of the two clear tables, for a failed
		// slot reservation and a failed submission.
		constexpr OneShotMessages ClearColorMessages{{
			"Unable to reset the fence for clearing the color image '",
			"Unable to begin the command buffer for clearing the color image '",
			"Unable to end the command buffer for clearing the color image '",
			"Unable to submit the command buffer for clearing the color image '",
			"Unable to wait the fence for clearing the color image '"}};

		constexpr OneShotMessages ClearDepthMessages{{
			"Unable to reset the fence for clearing the depth image '",
			"Unable to begin the command buffer for clearing the depth image '",
			"Unable to end the command buffer for clearing the depth image '",
			"Unable to submit the command buffer for clearing the depth image '",
			"Unable to wait the fence for clearing the depth image '"}};

		/* One side of a barrier. */
		struct BarrierSide
		{
			VkPipelineStageFlags stage;
			// An access of 0 means this side has no memory access to make available or visible.
			VkAccessFlags access;
		};

		/* The transitions the one-shot command knows. */
		struct LayoutTransition
		{
			VkImageLayout oldLayout;
			VkImageLayout newLayout;
			BarrierSide source;
			BarrierSide destination;
		};

		// Rows that start from VK_IMAGE_LAYOUT_UNDEFINED let the driver drop the old contents, so
		// they name no earlier access. A pair without a row is refused by transitionImageLayout(),
		// for example VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL to
		// VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL. The count is written out, so a new row needs
		// it raised too.
		constexpr std::array< LayoutTransition, 6 > KnownTransitions{{
			{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0}, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT}},
			{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT}, {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT}},
			{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0}, {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT}},
			{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0},
				{VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT}},
			{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT}, {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT}},
			{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0}, {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT}},
		}};

		/** @brief The barrier sides of a known transition; KnownTransitions.end() for a pair it does not know. */
		[[nodiscard]]
		const LayoutTransition *
		findTransition (VkImageLayout oldLayout, VkImageLayout newLayout) noexcept
		{
			// Both layouts must match. The result may be end(), which must not be dereferenced.
			return std::find_if(KnownTransitions.begin(), KnownTransitions.end(), [&] (const LayoutTransition & known) {
				return known.oldLayout == oldLayout && known.newLayout == newLayout;
			});
		}

		/* What the download reads from an image format: bytes per texel and pixmap channels. */
		struct DownloadFormat
		{
			// The size of one texel in the copied data, from which the download buffer is sized.
			uint32_t texelBytes;
			uint32_t channels;
			// When true, each texel goes through depthToByte() before it reaches the pixmap.
			bool depth;
		};

		// The sizes are those of the copied aspect, not of the whole texel: a depth copy takes 4
		// bytes per texel even for VK_FORMAT_D32_SFLOAT_S8_UINT, because Vulkan copies the stencil
		// separately. Depth formats give one channel, as the pixmap receives one byte per texel.
		[[nodiscard]]
		std::optional< DownloadFormat >
		downloadFormat (VkFormat format) noexcept
		{
			switch ( format )
			{
				case VK_FORMAT_R8G8B8_UNORM :
				case VK_FORMAT_R8G8B8_SRGB :
				case VK_FORMAT_B8G8R8_UNORM :
				case VK_FORMAT_B8G8R8_SRGB :
					return DownloadFormat{3, 3, false};

				case VK_FORMAT_R8G8B8A8_UNORM :
				case VK_FORMAT_R8G8B8A8_SRGB :
				case VK_FORMAT_B8G8R8A8_UNORM :
				case VK_FORMAT_B8G8R8A8_SRGB :
					return DownloadFormat{4, 4, false};

				case VK_FORMAT_D32_SFLOAT :
				case VK_FORMAT_X8_D24_UNORM_PACK32 :
				case VK_FORMAT_D24_UNORM_S8_UINT :
				case VK_FORMAT_D32_SFLOAT_S8_UINT :
					return DownloadFormat{4, 1, true};

				case VK_FORMAT_S8_UINT :
					return DownloadFormat{1, 1, false};

				default :
					// The empty result makes downloadImage() refuse the image before anything is
					// allocated or recorded.
					return std::nullopt;
			}
		}

		/* The work a layout was left with, to wait for before the download reads it. */
		[[nodiscard]]
		BarrierSide
		sideBefore (VkImageLayout layout) noexcept
		{
			switch ( layout )
			{
				case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL :
				case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR :
					return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};

				case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL :
					// Late tests are the last stage to write depth, so they are the one to wait
					// for; sideAfter() names the early tests, the first stage to use it again.
					return {VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};

				case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL :
					return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT};

				case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL :
					/* An upload or a clear left it there: its writes come first. */
					return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};

				default :
					return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};
			}
		}

		/* The work that will use the layout once the download gave it back. */
		[[nodiscard]]
		BarrierSide
		sideAfter (VkImageLayout layout) noexcept
		{
			switch ( layout )
			{
				case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL :
				case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR :
					return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};

				case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL :
					return {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};

				case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL :
					return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT};

				default :
					return {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0};
			}
		}

		// Covers all mip levels and array layers, so the whole image ends in one layout. This
		// matches the single layout that setCurrentLayout() stores for an image.
		void
		recordBarrier (const CommandBuffer & commandBuffer, const Image & image, VkImageAspectFlags aspectMask, VkImageLayout oldLayout, VkImageLayout newLayout,
			const BarrierSide & source, const BarrierSide & destination)
		{
			/* A layout belongs to both aspects of a combined depth-stencil format: a barrier names them together. */
			const auto formatAspectMask = formatAspects(image.format());
			// Example: VK_IMAGE_ASPECT_DEPTH_BIT on VK_FORMAT_D24_UNORM_S8_UINT becomes depth plus
			// stencil, while a colour mask passes unchanged.
			const auto barrierAspects = (aspectMask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0 ? aspectMask | formatAspectMask : aspectMask;
			const Sync::ImageMemoryBarrier barrier{image.handle(), source.access, destination.access, oldLayout, newLayout,
				{barrierAspects, 0, image.mipLevels(), 0, image.arrayLayers()}};

			commandBuffer.pipelineBarrier(barrier, source.stage, destination.stage);
		}

		/* The clear of every level and layer of a colour image, and of every layer of a depth image, in the transfer destination. */
		void
		recordColorClear (const CommandBuffer & commandBuffer, const Image & image, const VkClearColorValue & color)
		{
			// The clear call names VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, so the image must already
			// be in that layout when the command runs; nothing here moves it.
			const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mipLevels(), 0, image.arrayLayers()};
			vkCmdClearColorImage(commandBuffer.handle(), image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
		}

		void
		recordDepthClear (const CommandBuffer & commandBuffer, const Image & image, const VkClearDepthStencilValue & value)
		{
			const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, image.arrayLayers()};
			vkCmdClearDepthStencilImage(commandBuffer.handle(), image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
		}

		constexpr auto UnsupportedTransitionMessage{"Unsupported layout transition for the image '' !"};

		/* One 8-bit value per depth texel: the depth in [0, 1] scaled to 255 and rounded. */
		[[nodiscard]]
		uint8_t
		depthToByte (VkFormat format, const uint8_t * texel) noexcept
		{
			// Four bytes are read whatever the format, which matches the 4-byte texels of the
			// depth formats. Going through memcpy avoids any alignment or aliasing demand on the
			// source pointer.
			uint32_t word = 0;
			std::memcpy(&word, texel, sizeof(word));

			float depth = 0.0F;

			if ( format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_X8_D24_UNORM_PACK32 )
			{
				// The depth sits in the low 24 bits and the mask drops the high byte. The divisor
				// is the largest 24-bit value, so a word of 0x00FFFFFF gives 1.0.
				depth = static_cast< float >(word & 0x00FFFFFFU) / 16777215.0F;
			}
			else
			{
				std::memcpy(&depth, &word, sizeof(depth));
			}

			// The test is negated so that NaN, which fails every ordered comparison, also becomes
			// 0, as a negative depth does.
			if ( !(depth >= 0.0F) )
			{
				depth = 0.0F;
			}

			// Example: a depth of 0.5 gives 127.5, which std::lround takes away from zero to 128;
			// a depth of 2.0 is capped to 1.0 and gives 255.
			return static_cast< uint8_t >(std::lround(std::min(depth, 1.0F) * 255.0F));
		}
	}

	// Records one command through the recorder, submits it and blocks until its fence signals. The
	// caller must hold m_transferMutex, because the command buffer and the fence are shared
	// between calls. The recorder is called at once, so it may capture locals by reference. On
	// failure the text of the failed step is traced and false is returned; the image's stored
	// layout is left to the caller.
	template< typename recorder_t >
	bool
	TransferManager::runOneShot (Image & image, const char * checkpoint, const std::array< const char *, 5 > & messages, recorder_t && recorder) const
	{
		// The one-shot objects are null until onInitialize() has made them, and again after
		// releaseEverything().
		if ( m_device == nullptr || m_oneShotFence == nullptr || m_oneShotCommandBuffer == nullptr )
		{
			TraceError{TracerTag} << "The transfer manager is not usable !";

			return false;
		}

		const auto fail = [] (const char * message) {
			TraceError{TracerTag} << message << "' !";

			return false;
		};

		// The fence starts signalled and is signalled again by each completed run, so it must be
		// reset before it can track a new submission.
		if ( !m_oneShotFence->reset() )
		{
			return fail(messages[0]);
		}

		const auto & commandBuffer = *m_oneShotCommandBuffer;

		// Recording again relies on the previous run having waited for its fence: Vulkan forbids
		// beginning a command buffer that is still pending.
		if ( !commandBuffer.begin(0) )
		{
			return fail(messages[1]);
		}

		commandBuffer.setCheckpoint(checkpoint);
		recorder(commandBuffer);

		if ( !commandBuffer.end() )
		{
			return fail(messages[2]);
		}

		/* The command runs after every earlier tracked use of the image. */
		const auto points = image.pendingSubmissions().points();
		uint64_t value = 0;

		SynchInfo synchInfo;
		// The span only views the local points, which must stay in scope until submit() has
		// returned.
		synchInfo.completionPoints = {points.data(), points.size()};
		synchInfo.fence = m_oneShotFence->handle();
		// Asks for a tracked submission; the timeline value written here is what the image and the
		// device are told about below.
		synchInfo.trackedValue = &value;

		auto * queue = m_device->getPrimaryQueue(QueuePriority::High);

		if ( queue == nullptr || !queue->submit(commandBuffer.handle(), synchInfo) )
		{
			/* Nothing will signal the fence: put it back in the signalled state the next reset expects. */
			if ( queue != nullptr )
			{
				SynchInfo release;
				release.fence = m_oneShotFence->handle();
				queue->submit(release);
			}

			return fail(messages[3]);
		}

		// Recorded before the wait, so later work that honours the image's points is ordered after
		// this command even if the wait fails.
		image.pendingSubmissions().record(*queue, value);
		m_device->publishUploadPoint(*queue, value);

		// With the largest 64-bit timeout, the wait in practice ends only on the signal or on an
		// error.
		if ( !m_oneShotFence->wait(std::numeric_limits< uint64_t >::max()) )
		{
			return fail(messages[4]);
		}

		return true;
	}

	// The caller states the old layout, which is not compared with the one stored in the image.
	// The pair is looked up before anything is recorded, so an unknown pair leaves the image and
	// its stored layout untouched.
	bool
	TransferManager::transitionImageLayout (Image & image, VkImageAspectFlags aspectMask, VkImageLayout oldLayout, VkImageLayout newLayout) const
	{
		const std::lock_guard< std::mutex > guard{m_transferMutex};

		const auto * transition = findTransition(oldLayout, newLayout);

		if ( transition == KnownTransitions.end() )
		{
			TraceError{TracerTag} << UnsupportedTransitionMessage;

			return false;
		}

		const bool done = this->runOneShot(image, "transfer:image-layout-transition", TransitionMessages, [&] (const CommandBuffer & commandBuffer) {
			recordBarrier(commandBuffer, image, aspectMask, oldLayout, newLayout, transition->source, transition->destination);
		});

		if ( done )
		{
			// The stored layout changes only once the command is known to have finished;
			// TextureInterface::getDescriptorInfo() copies it into descriptors, so it has to match
			// the real one.
			image.setCurrentLayout(newLayout);
		}

		return done;
	}

	// Needs the image in VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL and leaves it there, so any
	// transition before or after is up to the caller. The clear is complete when this returns
	// true.
	bool
	TransferManager::clearColorImage (Image & image, const VkClearColorValue & color) const
	{
		const std::lock_guard< std::mutex > guard{m_transferMutex};

		return this->runOneShot(image, "transfer:clear-color-image", ClearColorMessages, [&] (const CommandBuffer & commandBuffer) {
			recordColorClear(commandBuffer, image, color);
		});
	}

	// Follows the same layout rule as clearColorImage().
	bool
	TransferManager::clearDepthImage (Image & image, float depth, uint32_t stencil) const
	{
		const std::lock_guard< std::mutex > guard{m_transferMutex};

		return this->runOneShot(image, "transfer:clear-depth-image", ClearDepthMessages, [&] (const CommandBuffer & commandBuffer) {
			recordDepthClear(commandBuffer, image, VkClearDepthStencilValue{depth, stencil});
		});
	}

	// Puts the first transition, the clear and the final transition in one command and does not
	// wait for the GPU. The result names the first step still to be done: Clear when nothing was
	// submitted, ToRestingLayout when the image is cleared but stays in the transfer destination,
	// None when nothing is left. Example: VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL leads to None,
	// VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL to ToRestingLayout.
	TransferManager::ClearStep
	TransferManager::clearImageToLayout (Image & image, VkImageAspectFlags aspectMask, const VkClearValue & value, VkImageLayout restingLayout)
	{
		// This pair is the first row of KnownTransitions, so the result is used without a test
		// against end(). Removing that row would break the first barrier.
		const auto * toDestination = findTransition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		const auto * toResting = findTransition(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, restingLayout);
		// The depth bit alone decides which clear is recorded and which texts are traced; a mask
		// without it takes the colour path.
		const bool depth = (aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
		const auto & messages = depth ? ClearDepthMessages : ClearColorMessages;

		const std::lock_guard< std::mutex > guard{m_transferMutex};

		if ( !this->usable() || m_device == nullptr )
		{
			TraceError{TracerTag} << "The transfer manager is not usable !";

			return ClearStep::Clear;
		}

		/* A slot of its own, so that nothing waits here: behind a busy queue, a wait costs the whole queue ahead.
		 * The image's points and the upload frontier order the frames and later transfers after it. */
		auto * operation = this->getAndReserveImageTransferOperation(ClearSlotBytes);

		if ( operation == nullptr )
		{
			TraceError{TracerTag} << messages[1] << "' !";

			return ClearStep::Clear;
		}

		const bool submitted = operation->submitOnRenderingQueue(*m_device, image, "transfer:clear-image-to-layout", [&] (const CommandBuffer & commandBuffer) {
			recordBarrier(commandBuffer, image, aspectMask, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, toDestination->source, toDestination->destination);

			if ( depth )
			{
				recordDepthClear(commandBuffer, image, value.depthStencil);
			}
			else
			{
				recordColorClear(commandBuffer, image, value.color);
			}

			/* A resting layout no transition leads to: the image stays cleared in the transfer destination. */
			if ( toResting != KnownTransitions.end() )
			{
				recordBarrier(commandBuffer, image, aspectMask, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, restingLayout, toResting->source, toResting->destination);
			}
		});

		if ( !submitted )
		{
			TraceError{TracerTag} << messages[3] << "' !";

			return ClearStep::Clear;
		}

		if ( toResting == KnownTransitions.end() )
		{
			// The clear was submitted, so the stored layout must follow the image even though a
			// step is still missing.
			image.setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);

			TraceError{TracerTag} << UnsupportedTransitionMessage;

			return ClearStep::ToRestingLayout;
		}

		// Set at submission, not at completion: work ordered after this command will find the
		// image in that layout.
		image.setCurrentLayout(restingLayout);

		return ClearStep::None;
	}

	// Copies mip level 0 of one layer into the pixmap and blocks until it is done. The given
	// layout must be the one the image is really in, because the first barrier starts from it and
	// the last one returns to it; the stored layout therefore needs no update. A failure before
	// the bytes are read leaves the pixmap untouched.
	bool
	TransferManager::downloadImage (const Image & image, VkImageLayout layout, VkImageAspectFlags aspectMask, Base::PixelFactory::Pixmap< uint8_t > & pixmap, uint32_t layer)
	{
		const std::lock_guard< std::mutex > guard{m_transferMutex};

		if ( !this->usable() || m_device == nullptr )
		{
			TraceError{TracerTag} << "The transfer manager is not usable !";

			return false;
		}

		if ( (image.usage() & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0 )
		{
			TraceError{TracerTag} << "The image '' has not been created with VK_IMAGE_USAGE_TRANSFER_SRC_BIT, it cannot be downloaded ! Add the usage flag where the image is created.";

			return false;
		}

		// Layers count from 0: an image with 6 layers accepts 0 to 5.
		if ( layer >= image.arrayLayers() )
		{
			TraceError{TracerTag} << "The image '' has " << image.arrayLayers() << " layer(s) : layer " << layer << " cannot be downloaded !";

			return false;
		}

		/* The stencil aspect of a combined format is copied out as one byte per texel, whatever the depth's size. */
		const bool stencilOfCombined = aspectMask == VK_IMAGE_ASPECT_STENCIL_BIT && (formatAspects(image.format()) & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
		// Without this case, the stencil of VK_FORMAT_D24_UNORM_S8_UINT would get the 4-byte depth
		// entry and its bytes would be converted as depths.
		const auto format = stencilOfCombined ? std::optional< DownloadFormat >{DownloadFormat{1, 1, false}} : downloadFormat(image.format());

		if ( !format.has_value() )
		{
			TraceError{TracerTag} << "The image '' has the format " << static_cast< int >(image.format())
				<< ", which cannot be downloaded (8-bit RGB(A) / BGR(A), UNORM or sRGB, and the depth / stencil formats only) !";

			return false;
		}

		// Widened to 64 bits before the product, so a large image does not overflow 32 bits.
		// Example: 640 by 480 in a 4-byte format is 307200 texels and 1228800 bytes.
		const auto texelCount = static_cast< uint64_t >(image.width()) * image.height();
		const auto size = texelCount * format->texelBytes;

		// The order here is begin, end, fence creation, submit, wait, as downloadThroughHost()
		// indexes it; it is not the order of OneShotMessages.
		static constexpr std::array< const char *, 5 > Messages{
			"Unable to begin image download command buffer !",
			"Unable to end image download command buffer !",
			"Unable to create image download fence !",
			"Unable to submit image download command buffer !",
			"Unable to wait for image download fence !"
		};

		/* The copy runs after the submissions that still write the image (an upload in flight on another queue). */
		return this->downloadThroughHost(size, image.pendingSubmissions().points(), Messages, "transfer:image-download",
			[&] (const CommandBuffer & commandBuffer, const Buffer & downloadBuffer) {
				constexpr BarrierSide TransferRead{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
				// An image already in the transfer source layout gets neither barrier, and its
				// earlier writes are then ordered by the completion points alone.
				const bool moved = layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

				if ( moved )
				{
					recordBarrier(commandBuffer, image, aspectMask, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sideBefore(layout), TransferRead);
				}

				// The zeroed offset, row length and image height mean tightly packed rows from the
				// start of the buffer, which the computed size and the reader below both rely on.
				VkBufferImageCopy region{};
				// The copy takes the caller's aspect alone, even where the barriers widen it to
				// depth and stencil.
				region.imageSubresource = {aspectMask, 0, layer, 1};
				/* A pixmap holds one slice: the first of a 3D image. */
				region.imageExtent = {image.width(), image.height(), 1};
				commandBuffer.copyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, downloadBuffer, region);

				if ( moved )
				{
					// Both barriers span the whole image although one layer is copied, so each
					// level and layer goes back to the layout it came from.
					recordBarrier(commandBuffer, image, aspectMask, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, TransferRead, sideAfter(layout));
				}
			},
			[&] (const uint8_t * data) {
				const auto channelMode = static_cast< Base::PixelFactory::ChannelMode >(format->channels);

				if ( format->depth )
				{
					// The mapping holds four bytes per depth texel and the pixmap takes one, so
					// the values are first converted into a separate vector.
					std::vector< uint8_t > depths(texelCount);

					for ( uint64_t texel = 0; texel < texelCount; ++texel )
					{
						depths[texel] = depthToByte(image.format(), data + texel * 4);
					}

					return pixmap.initialize(image.width(), image.height(), channelMode, depths);
				}

				// These bytes come straight from the mapping, which downloadThroughHost() unmaps
				// as soon as this lambda returns.
				return pixmap.initialize(image.width(), image.height(), channelMode, std::span< const uint8_t >{data, size});
			});
	}
}
