/* The H.265 encoder's frame: the planes copied into the source picture, the encode on the video-encode queue, the
 * feedback read back with the encoded bytes. */

#include "VideoEncoderH265.hpp"

#include <functional>

#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Colour aspect, one mip level and one array layer. Both barriers of the hand-over and the
		// transitions to the transfer layout use it, so they cover the same part of the picture.
		constexpr VkImageSubresourceRange SourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

		/* The two planes of a frame in the bounce buffer: luma at 0, the interleaved chroma after it. */
		std::array< VkBufferImageCopy, 2 >
		planeRegions (uint32_t width, uint32_t height, bool nv12Planes) noexcept
		{
			// Value initialisation leaves bufferRowLength, bufferImageHeight and imageOffset at
			// zero, so rows are tightly packed and copies start at the top left corner. Filling
			// and reading the bounce buffer must agree on this layout, which is why both
			// directions build their regions here.
			std::array< VkBufferImageCopy, 2 > regions{};
			regions[0].bufferOffset = 0;
			// With nv12Planes the regions address the two planes of one multi-planar picture;
			// without it, each addresses the colour aspect of its own image, as copyPlanes needs
			// for separate luma and chroma images.
			regions[0].imageSubresource = {nv12Planes ? VK_IMAGE_ASPECT_PLANE_0_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
			regions[0].imageExtent = {width, height, 1};
			// Luma takes one byte per pixel, so chroma starts at width * height. At 1920x1080 that
			// is 2,073,600; the chroma region is then 960x540 texels. The cast widens the product
			// to 64 bits before multiplying.
			regions[1].bufferOffset = VkDeviceSize{width} * height;
			regions[1].imageSubresource = {nv12Planes ? VK_IMAGE_ASPECT_PLANE_1_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
			// Chroma is subsampled by two both ways, and the integer division would drop the last
			// column or row of an odd size.
			regions[1].imageExtent = {width / 2, height / 2, 1};

			return regions;
		}

		/* The source picture's previous contents are dropped: it takes the planes by transfer. */
		VkImageMemoryBarrier
		sourceToTransferDestination (VkImage sourcePicture) noexcept
		{
			VkImageMemoryBarrier barrier{};
			barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
			barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
			// An undefined old layout lets the driver discard the pixels. For the same reason the
			// picture needs no release from the encode family before the graphics family writes it
			// again: ownership matters only when contents must survive.
			barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
			barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			barrier.image = sourcePicture;
			barrier.subresourceRange = SourceRange;

			return barrier;
		}

		/* What a one-time command buffer traces when it cannot begin or end, or its submission fails. */
		struct SubmissionFailures
		{
			const char * begin;
			const char * end;
			const char * submission;
		};

		/* Records a one-time command buffer of the pool, submits it without synchronisation or tracking and waits for the queue. */
		bool
		submitOnce (const std::shared_ptr< CommandPool > & pool, const Queue * queue, const std::function< bool (const CommandBuffer &) > & record, const SubmissionFailures & failures)
		{
			// The command buffer is local to this call, so the submission has to be finished
			// before returning; submitAndWait below provides that.
			const CommandBuffer commandBuffer{pool};

			if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
			{
				TraceError{VideoEncoderH265::TracerTag} << failures.begin;

				return false;
			}

			// A false result ends the call without a trace, so a callback that fails has to report
			// its own reason.
			if ( !record(commandBuffer) )
			{
				return false;
			}

			if ( !commandBuffer.end() )
			{
				TraceError{VideoEncoderH265::TracerTag} << failures.end;

				return false;
			}

			// A missing queue is only noticed here, after recording, and is reported as a failed
			// submission.
			if ( queue == nullptr || !queue->submitAndWait(commandBuffer.handle()) )
			{
				TraceError{VideoEncoderH265::TracerTag} << failures.submission;

				return false;
			}

			return true;
		}
	}

	// Runs the two submissions one after the other on the CPU: copyPlanes waits for the graphics
	// queue before the encode is recorded, and the encode is waited for before the feedback and
	// the bytes are read. That waiting takes the place of semaphores between the queues.
	bool
	VideoEncoderH265::encodeFrame (const Image & luma, const Image & chroma, std::vector< uint8_t > & output, bool & keyFrame)
	{
		/* Step 1. */
		const auto plan = planPicture(m_schedule);
		// Written before anything can fail, so the caller's flag changes even when the call
		// returns false.
		keyFrame = plan.keyFrame;

		if ( m_session == VK_NULL_HANDLE || m_encodeCommandPool == nullptr )
		{
			TraceError{TracerTag} << "The encoder is not created !";

			return false;
		}

		/* Step 2. */
		if ( !this->copyPlanes(luma, chroma) )
		{
			return false;
		}

		/* Steps 3 to 10. */
		const auto encode = [this, &plan] (const CommandBuffer & commandBuffer) { return this->recordEncode(commandBuffer, plan); };

		// The callback captures plan by reference, which holds because submitOnce calls it before
		// returning.
		if ( !submitOnce(m_encodeCommandPool, m_device->videoEncodeQueues().queue(QueuePriority::High), encode,
			{"Unable to begin the encode command buffer !", "Unable to end the encode command buffer !", "The encode submission failed !"}) )
		{
			return false;
		}

		/* Step 11. */
		EncodeFeedback feedback;

		if ( !this->readFeedback(feedback) )
		{
			TraceError{TracerTag} << "Unable to read the encode feedback query !";

			return false;
		}

		/* Steps 12 and 13. */
		const auto size = static_cast< size_t >(m_bitstreamBuffer->bytes());
		// Host caches may hold stale bytes when the memory is not coherent. This must come after
		// the encode has finished and before takeEncodedPicture looks at the span.
		m_bitstreamBuffer->invalidateMappedMemory(0, VK_WHOLE_SIZE);

		// The span covers the whole bitstream buffer; the feedback tells which part of it belongs
		// to this picture.
		return takeEncodedPicture(feedback, m_queryResultStatus, {m_bitstream, size}, m_settings.idrPeriod, m_schedule, output);
	}

	bool
	VideoEncoderH265::copyPlanes (const Image & luma, const Image & chroma)
	{
		// No barrier is recorded for the two input images, so the caller must hand them over
		// already in the transfer source layout.
		const auto recordCopies = [this, &luma, &chroma] (const CommandBuffer & commandBuffer) {
			const auto regions = planeRegions(m_settings.width, m_settings.height, false);
			vkCmdCopyImageToBuffer(commandBuffer.handle(), luma.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_bounceBuffer->handle(), 1, &regions[0]);
			vkCmdCopyImageToBuffer(commandBuffer.handle(), chroma.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_bounceBuffer->handle(), 1, &regions[1]);

			// With m_planesHandedOver the graphics queue also fills the source picture and
			// releases it. Otherwise the planes stay in the bounce buffer and recordEncode uploads
			// them on the encode queue.
			return !m_planesHandedOver || this->recordPlaneUploadWithRelease(commandBuffer);
		};

		return submitOnce(m_graphicsCommandPool, m_device->graphicsQueues().queue(QueuePriority::High), recordCopies,
			{"Unable to begin the plane-copy command buffer !", "Unable to end the plane-copy command buffer !", "The plane-copy submission failed !"});
	}

	bool
	VideoEncoderH265::recordPlaneUploadWithRelease (const CommandBuffer & commandBuffer) const
	{
		/* Step 1: the copies into the bounce buffer are done before it is read. */
		VkBufferMemoryBarrier bufferBarrier{};
		bufferBarrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
		bufferBarrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
		bufferBarrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
		bufferBarrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		bufferBarrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		bufferBarrier.buffer = m_bounceBuffer->handle();
		bufferBarrier.size = VK_WHOLE_SIZE;

		const auto toTransfer = sourceToTransferDestination(m_sourcePicture->handle());

		// One barrier does two jobs: it orders the buffer writes before the read of the same
		// buffer, and it moves the picture to the layout that the copy below expects.
		vkCmdPipelineBarrier(commandBuffer.handle(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1, &bufferBarrier, 1, &toTransfer);

		/* Step 2. */
		const auto regions = planeRegions(m_settings.width, m_settings.height, true);
		vkCmdCopyBufferToImage(commandBuffer.handle(), m_bounceBuffer->handle(), m_sourcePicture->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 2, regions.data());

		/* Step 3: the release half of the hand-over; the encode command buffer acquires it. */
		VkImageMemoryBarrier release{};
		// An ownership transfer takes two matching halves. Layouts, families and subresource range
		// here must equal those of the source barrier in recordEncode; change one side and the
		// other must follow.
		release.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
		release.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
		release.dstAccessMask = 0;
		release.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		release.newLayout = VK_IMAGE_LAYOUT_VIDEO_ENCODE_SRC_KHR;
		release.srcQueueFamilyIndex = this->graphicsFamily();
		release.dstQueueFamilyIndex = this->videoEncodeFamily();
		release.image = m_sourcePicture->handle();
		release.subresourceRange = SourceRange;

		// Nothing later on this queue uses the picture, so no stage has to wait; the encode queue
		// makes it visible with its own acquire.
		vkCmdPipelineBarrier(commandBuffer.handle(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &release);

		return true;
	}

	bool
	VideoEncoderH265::recordEncode (const CommandBuffer & commandBuffer, const PicturePlan & plan)
	{
		const VkCommandBuffer handle = commandBuffer.handle();
		const uint32_t width = m_settings.width;
		const uint32_t height = m_settings.height;

		/* Step 3. */
		vkCmdResetQueryPool(handle, m_feedbackQueryPool, 0, 1);

		/* Step 4: a family that can copy takes the planes itself. */
		const bool copied = !m_planesHandedOver;

		if ( copied )
		{
			const auto toTransfer = sourceToTransferDestination(m_sourcePicture->handle());

			// Nothing has to be waited for: earlier submissions were already waited for on the
			// CPU.
			vkCmdPipelineBarrier(handle, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toTransfer);

			const auto regions = planeRegions(width, height, true);
			vkCmdCopyBufferToImage(handle, m_bounceBuffer->handle(), m_sourcePicture->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 2, regions.data());
		}

		/* Step 5: the source picture for the encoder (the acquire half of a hand-over), the DPB for reading and writing. */
		std::array< VkImageMemoryBarrier2, 2 > barriers{};
		auto & source = barriers[0];
		source.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
		// After a hand-over the writes were made available by the release on the graphics queue,
		// so the acquire has no source stage or access of its own.
		source.srcStageMask = copied ? VK_PIPELINE_STAGE_2_COPY_BIT : VK_PIPELINE_STAGE_2_NONE;
		source.srcAccessMask = copied ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_NONE;
		source.dstStageMask = VK_PIPELINE_STAGE_2_VIDEO_ENCODE_BIT_KHR;
		source.dstAccessMask = VK_ACCESS_2_VIDEO_ENCODE_READ_BIT_KHR;
		source.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		source.newLayout = VK_IMAGE_LAYOUT_VIDEO_ENCODE_SRC_KHR;
		// Ignored families mean a plain layout transition; the real pair makes this barrier the
		// acquire.
		source.srcQueueFamilyIndex = copied ? VK_QUEUE_FAMILY_IGNORED : this->graphicsFamily();
		source.dstQueueFamilyIndex = copied ? VK_QUEUE_FAMILY_IGNORED : this->videoEncodeFamily();
		source.image = m_sourcePicture->handle();
		source.subresourceRange = SourceRange;

		auto & dpb = barriers[1];
		dpb.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
		// The first recording has no earlier contents and starts from an undefined layout. Later
		// ones must name the DPB layout, since an undefined one could discard the reference
		// picture, and they wait for the previous encode's writes.
		dpb.srcStageMask = m_dpbInitialized ? VK_PIPELINE_STAGE_2_VIDEO_ENCODE_BIT_KHR : VK_PIPELINE_STAGE_2_NONE;
		dpb.srcAccessMask = m_dpbInitialized ? VK_ACCESS_2_VIDEO_ENCODE_WRITE_BIT_KHR : VK_ACCESS_2_NONE;
		dpb.dstStageMask = VK_PIPELINE_STAGE_2_VIDEO_ENCODE_BIT_KHR;
		dpb.dstAccessMask = VK_ACCESS_2_VIDEO_ENCODE_READ_BIT_KHR | VK_ACCESS_2_VIDEO_ENCODE_WRITE_BIT_KHR;
		dpb.oldLayout = m_dpbInitialized ? VK_IMAGE_LAYOUT_VIDEO_ENCODE_DPB_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
		dpb.newLayout = VK_IMAGE_LAYOUT_VIDEO_ENCODE_DPB_KHR;
		dpb.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		dpb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		dpb.image = m_dpbPictures->handle();
		// The DPB slots are the layers of one image, so a single barrier covers them all.
		dpb.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, DpbSlotCount};

		VkDependencyInfo dependency{};
		dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
		dependency.imageMemoryBarrierCount = static_cast< uint32_t >(barriers.size());
		dependency.pImageMemoryBarriers = barriers.data();
		vkCmdPipelineBarrier2(handle, &dependency);
		m_dpbInitialized = true;

		/* Step 6. */
		PictureRecords records;
		// The structures below point into records, so it has to stay alive until the encode
		// command is recorded.
		fillPictureRecords(plan, records);

		const auto pictureResource = [width, height] (VkImageView view) {
			VkVideoPictureResourceInfoKHR resource{};
			resource.sType = VK_STRUCTURE_TYPE_VIDEO_PICTURE_RESOURCE_INFO_KHR;
			resource.codedOffset = {0, 0};
			resource.codedExtent = {width, height};
			// Layers count from the view's own first layer, so the slot is chosen by the view
			// alone.
			resource.baseArrayLayer = 0;
			resource.imageViewBinding = view;

			return resource;
		};

		const auto setupResource = pictureResource(m_dpbViews[plan.setupSlot]);
		// Without a reference the other slot stands in: setup slot 0 gives 1, and 1 gives 0. That
		// keeps the index valid, while the slot counts below leave the entry unused.
		const auto referenceResource = pictureResource(m_dpbViews[plan.referenceSlot.value_or(1 - plan.setupSlot)]);
		const bool predicted = plan.referenceSlot.has_value();

		VkVideoEncodeH265DpbSlotInfoKHR setupSlotInfo{VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_DPB_SLOT_INFO_KHR, nullptr, &records.setupInfo};
		VkVideoEncodeH265DpbSlotInfoKHR referenceSlotInfo{VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_DPB_SLOT_INFO_KHR, nullptr, &records.referenceInfo};

		/* Step 7: the slot the encode activates (index -1), and the reference. */
		std::array< VkVideoReferenceSlotInfoKHR, 2 > beginSlots{};
		// The setup slot comes first so that a count of 1 drops just the reference. Index -1 binds
		// the picture without claiming that its slot already holds a valid one.
		beginSlots[0] = {VK_STRUCTURE_TYPE_VIDEO_REFERENCE_SLOT_INFO_KHR, nullptr, -1, &setupResource};
		beginSlots[1] = {VK_STRUCTURE_TYPE_VIDEO_REFERENCE_SLOT_INFO_KHR, &referenceSlotInfo, static_cast< int32_t >(plan.referenceSlot.value_or(0)), &referenceResource};

		VkVideoBeginCodingInfoKHR beginInfo{};
		beginInfo.sType = VK_STRUCTURE_TYPE_VIDEO_BEGIN_CODING_INFO_KHR;
		// Vulkan expects each begin to state the rate control already in force. Before the first
		// control command there is none to state, hence the null.
		beginInfo.pNext = m_rateControlInitialized ? &m_rateControl.info : nullptr;
		beginInfo.videoSession = m_session;
		beginInfo.videoSessionParameters = m_sessionParameters;
		beginInfo.referenceSlotCount = predicted ? 2 : 1;
		beginInfo.pReferenceSlots = beginSlots.data();
		m_entryPoints.cmdBeginVideoCoding(handle, &beginInfo);

		/* Step 8: the session starts from a reset, then takes the rate control. */
		if ( !m_rateControlInitialized )
		{
			VkVideoCodingControlInfoKHR reset{};
			reset.sType = VK_STRUCTURE_TYPE_VIDEO_CODING_CONTROL_INFO_KHR;
			reset.flags = VK_VIDEO_CODING_CONTROL_RESET_BIT_KHR;
			// A new session must be reset before it encodes. The reset also returns rate control
			// to its default, so setting it has to come second.
			m_entryPoints.cmdControlVideoCoding(handle, &reset);

			VkVideoCodingControlInfoKHR rateControl{};
			rateControl.sType = VK_STRUCTURE_TYPE_VIDEO_CODING_CONTROL_INFO_KHR;
			rateControl.pNext = &m_rateControl.info;
			rateControl.flags = VK_VIDEO_CODING_CONTROL_ENCODE_RATE_CONTROL_BIT_KHR;
			m_entryPoints.cmdControlVideoCoding(handle, &rateControl);

			m_rateControlInitialized = true;
		}

		/* Step 9. */
		VkVideoEncodeH265NaluSliceSegmentInfoKHR slice{};
		slice.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_NALU_SLICE_SEGMENT_INFO_KHR;
		slice.constantQp = 0;
		slice.pStdSliceSegmentHeader = &records.sliceHeader;

		VkVideoEncodeH265PictureInfoKHR pictureInfo{};
		pictureInfo.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_PICTURE_INFO_KHR;
		pictureInfo.naluSliceSegmentEntryCount = 1;
		pictureInfo.pNaluSliceSegmentEntries = &slice;
		pictureInfo.pStdPictureInfo = &records.pictureInfo;

		// The same picture as beginSlots[0], now with its real index, so the encode stores the
		// reconstruction there and activates the slot for later pictures.
		const VkVideoReferenceSlotInfoKHR setupSlot{VK_STRUCTURE_TYPE_VIDEO_REFERENCE_SLOT_INFO_KHR, &setupSlotInfo, static_cast< int32_t >(plan.setupSlot), &setupResource};
		const VkVideoReferenceSlotInfoKHR & referenceSlot = beginSlots[1];

		VkVideoEncodeInfoKHR encodeInfo{};
		encodeInfo.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_INFO_KHR;
		encodeInfo.pNext = &pictureInfo;
		encodeInfo.dstBuffer = m_bitstreamBuffer->handle();
		encodeInfo.dstBufferOffset = 0;
		// The whole buffer is offered each time and written from offset 0, so a picture's bytes
		// must be taken out before the next encode.
		encodeInfo.dstBufferRange = m_bitstreamBuffer->bytes();
		encodeInfo.srcPictureResource = pictureResource(m_sourceView);
		encodeInfo.pSetupReferenceSlot = &setupSlot;
		encodeInfo.referenceSlotCount = predicted ? 1 : 0;
		// Reuses the entry given to the begin command, as a reference must be bound there before
		// an encode may name it.
		encodeInfo.pReferenceSlots = predicted ? &referenceSlot : nullptr;

		// The query encloses the single encode, so its result describes just this picture.
		vkCmdBeginQuery(handle, m_feedbackQueryPool, 0, 0);
		m_entryPoints.cmdEncodeVideo(handle, &encodeInfo);
		vkCmdEndQuery(handle, m_feedbackQueryPool, 0);

		/* Step 10: the bytes are read by the host. */
		VkVideoEndCodingInfoKHR endInfo{};
		endInfo.sType = VK_STRUCTURE_TYPE_VIDEO_END_CODING_INFO_KHR;
		m_entryPoints.cmdEndVideoCoding(handle, &endInfo);

		// Makes the encoder's writes available to the host; the invalidation in encodeFrame is the
		// other half, on the CPU side.
		VkMemoryBarrier2 toHost{};
		toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
		toHost.srcStageMask = VK_PIPELINE_STAGE_2_VIDEO_ENCODE_BIT_KHR;
		toHost.srcAccessMask = VK_ACCESS_2_VIDEO_ENCODE_WRITE_BIT_KHR;
		toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
		toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;

		VkDependencyInfo hostDependency{};
		hostDependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
		hostDependency.memoryBarrierCount = 1;
		hostDependency.pMemoryBarriers = &toHost;
		vkCmdPipelineBarrier2(handle, &hostDependency);

		return true;
	}

	bool
	VideoEncoderH265::readFeedback (EncodeFeedback & feedback) const
	{
		/* Offset and bytes written, then the status when the family reports one. */
		std::array< uint32_t, 3 > values{};
		// Each value is 32 bits, as no 64-bit flag is passed: 12 bytes with a status, 8 without.
		// The order of offset, then size, follows the order of Vulkan's feedback bits.
		const uint32_t count = m_queryResultStatus ? 3 : 2;
		const VkQueryResultFlags flags = VK_QUERY_RESULT_WAIT_BIT | (m_queryResultStatus ? VK_QUERY_RESULT_WITH_STATUS_BIT_KHR : 0);

		if ( vkGetQueryPoolResults(m_device->handle(), m_feedbackQueryPool, 0, 1, count * sizeof(uint32_t), values.data(), count * sizeof(uint32_t), flags) != VK_SUCCESS )
		{
			return false;
		}

		feedback.offset = values[0];
		feedback.bytes = values[1];
		// The status is signed, with negative values for errors. Without status support 1 is
		// filled in, the value Vulkan uses for a completed query.
		feedback.status = m_queryResultStatus ? static_cast< int32_t >(values[2]) : 1;

		return true;
	}
}
