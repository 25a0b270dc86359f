/*
 * Records and submits the GPU work that fills an image from a staging buffer and leaves it ready
 * for sampling in fragment shaders. A full upload takes two submissions: a copy on the upload
 * queue, which signals a semaphore, then a second one on the rendering queue, which waits for it,
 * builds or finalises the mip levels and signals the fence. A region update needs only one
 * submission, on the rendering queue. Every submission goes through submit(), which records it on
 * the image, and a failure along the way goes through releaseSlot(), so that the fence and
 * semaphore of the slot can serve again.
 */
#include "ImageTransferOperation.hpp"

#include <algorithm>

#include "Buffer.hpp"
#include "CommandBuffer.hpp"
#include "CommandPool.hpp"
#include "Device.hpp"
#include "Image.hpp"
#include "PhysicalDevice.hpp"
#include "Queue.hpp"
#include "SynchInfo.hpp"
#include "Sync/Fence.hpp"
#include "Sync/ImageMemoryBarrier.hpp"
#include "Sync/Semaphore.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* Every barrier of the uploads: colour aspect, no queue-family transfer. */
		struct Transition
		{
			VkImageLayout oldLayout;
			VkImageLayout newLayout;
			VkAccessFlags srcAccess;
			VkAccessFlags dstAccess;
			VkPipelineStageFlags srcStage;
			VkPipelineStageFlags dstStage;
		};

		// The old layout is undefined, so the driver may discard the previous texels. It therefore
		// suits only uploads that rewrite the image, and it has no earlier access to wait for.
		constexpr Transition UndefinedToDestination{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
		constexpr Transition DestinationToSource{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
		constexpr Transition SourceToDestination{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
		constexpr Transition DestinationToShader{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
		constexpr Transition SourceToShader{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
		// Names the real old layout, unlike the undefined one above, so texels outside the copied
		// region survive. The copy also waits for fragment shader reads recorded earlier on the
		// queue.
		constexpr Transition ShaderToDestination{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};

		void
		recordBarrier (const CommandBuffer & commandBuffer, const Image & image, const Transition & transition, const VkImageSubresourceRange & range)
		{
			const Sync::ImageMemoryBarrier barrier{image.handle(), transition.srcAccess, transition.dstAccess, transition.oldLayout, transition.newLayout, range};

			commandBuffer.pipelineBarrier(barrier, transition.srcStage, transition.dstStage);
		}

		// Covers every mip level of every layer, so all of them must be in the transition's old
		// layout, or that layout must be undefined.
		void
		recordBarrier (const CommandBuffer & commandBuffer, const Image & image, const Transition & transition)
		{
			recordBarrier(commandBuffer, image, transition, {VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mipLevels(), 0, image.arrayLayers()});
		}

		// Halves the side once per level and stops at 1, since a blit box cannot have an empty
		// side. For a 256x64 image, level 7 gives 256 >> 7 = 2 and 64 >> 7 = 0, raised to 1. The
		// level must stay below 32, the width of the shifted type.
		[[nodiscard]]
		int32_t
		mipSide (uint32_t base, uint32_t level) noexcept
		{
			return static_cast< int32_t >(std::max(base >> level, 1U));
		}
	}

	bool
	ImageTransferOperation::createOnHardware (const std::shared_ptr< CommandPool > & transferCommandPool, const std::shared_ptr< CommandPool > & graphicsCommandPool, VkDeviceSize stagingSize)
	{
		auto device = transferCommandPool != nullptr ? transferCommandPool->device() : nullptr;

		if ( !this->createStagingBuffer(device, stagingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT) )
		{
			return false;
		}

		m_transferCommandBuffer = std::make_unique< CommandBuffer >(transferCommandPool);
		// Without a graphics pool both command buffers come from the transfer pool. The second
		// buffer is still submitted to the rendering queue, so that pool then has to belong to the
		// same queue family.
		m_graphicsCommandBuffer = std::make_unique< CommandBuffer >(graphicsCommandPool != nullptr ? graphicsCommandPool : transferCommandPool);

		if ( !m_transferCommandBuffer->isCreated() || !m_graphicsCommandBuffer->isCreated() )
		{
			TraceError{TracerTag} << "Unable to allocate the command buffers of the image transfer !";

			return false;
		}

		return this->createFence(device) && this->createSemaphore(device, "image transfer");
	}

	Queue *
	ImageTransferOperation::renderingQueue (const Device & device) noexcept
	{
		return device.getPrimaryQueue(QueuePriority::High);
	}

	// Both steps release the slot on their own failures, so nothing is left to release here. The
	// second step must not run after a failed first one: it would wait for a semaphore that
	// nothing signals.
	bool
	ImageTransferOperation::transfer (Device & device, Image & image, uint32_t /*unused*/) const
	{
		if ( !this->transferToGPU(device, image) )
		{
			TraceError{TracerTag} << "The first step of image transfer failed!";

			return false;
		}

		return this->finalizeForGPU(device, image);
	}

	// Three combinations are used. First step with waitForImage: waits for the image's earlier
	// submissions and signals the semaphore. Second step without it: waits for the semaphore and
	// signals the fence. Second step with it: a lone submission that waits for the image's earlier
	// work and signals the fence, leaving the semaphore alone because no first step signalled it.
	bool
	ImageTransferOperation::submit (Device & device, const Queue * queue, const CommandBuffer & commandBuffer, Image & image, bool firstStep, bool waitForImage) const
	{
		if ( queue == nullptr )
		{
			return false;
		}

		// The points, the semaphore, the stage and the value are locals of the whole function
		// because synchInfo only keeps spans and pointers to them. Moving one into a branch would
		// leave it dangling at the submit call.
		const auto points = waitForImage ? image.pendingSubmissions().points() : SubmissionPoints{};
		const VkSemaphore semaphore = m_semaphore->handle();
		const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
		uint64_t value = 0;

		SynchInfo synchInfo;
		synchInfo.completionPoints = std::span< const SubmissionPoint >{points.data(), points.size()};
		synchInfo.trackedValue = &value;

		if ( firstStep )
		{
			synchInfo.signalSemaphores = std::span< const VkSemaphore >{&semaphore, 1};
		}
		else
		{
			if ( !waitForImage )
			{
				synchInfo.waitSemaphores = std::span< const VkSemaphore >{&semaphore, 1};
				synchInfo.waitStages = std::span< const VkPipelineStageFlags >{&waitStage, 1};
			}

			// Only the last submission carries the fence. In a two-step upload that submission
			// waits for the copy, so a signalled fence also means that the staging buffer is no
			// longer being read.
			synchInfo.fence = m_fence->handle();
		}

		if ( !queue->submit(commandBuffer.handle(), synchInfo) )
		{
			return false;
		}

		// Runs only after a successful submit, once the value has been filled through
		// trackedValue. The image's later uploads and its release then take this submission into
		// account.
		image.pendingSubmissions().record(*queue, value);

		if ( !firstStep )
		{
			// Only the final submission is published: after a first step the image is not yet in a
			// layout that shaders can read.
			device.publishUploadPoint(*queue, value);
		}

		return true;
	}

	// A reserved slot has an unsignalled fence, and after a failure no upload submission will
	// signal it. An otherwise empty submission does so instead. semaphorePending must be true once
	// the first step was submitted: its signal has to be consumed, because a binary semaphore
	// cannot be signalled again before a wait.
	void
	ImageTransferOperation::releaseSlot (const Device & device, bool semaphorePending) const
	{
		/* A fence still signalled was never reserved: nothing waits for it. */
		if ( m_fence == nullptr || m_semaphore == nullptr || m_fence->getStatus() == Sync::FenceStatus::Ready )
		{
			return;
		}

		this->submitFenceOnly(renderingQueue(device), semaphorePending);
	}

	bool
	ImageTransferOperation::transferToGPU (Device & device, Image & image) const
	{
		const auto layerBytes = image.layerBytes();

		if ( layerBytes == 0 )
		{
			TraceError{TracerTag} << "The image format " << static_cast< int >(image.format()) << " has no pixel size ! Unable to transfer the image.";

			this->releaseSlot(device, false);

			return false;
		}

		uint64_t required = 0;

		// Only full-resolution texels are staged, since lower levels are generated. A 256x256
		// image at 4 bytes per pixel takes 262144 bytes per layer, so six layers need 1572864. The
		// multiplication is checked because a wrapped product could pass the size test and let the
		// copy read past the buffer.
		if ( __builtin_mul_overflow(layerBytes, uint64_t{image.arrayLayers()}, &required) || m_stagingBuffer == nullptr || required > m_stagingBuffer->bytes() )
		{
			TraceError{TracerTag} << "The staging buffer holds " << (m_stagingBuffer != nullptr ? m_stagingBuffer->bytes() : 0) << " bytes, the image needs "
				<< image.arrayLayers() << " layer(s) of " << layerBytes << " bytes ! Unable to transfer the image.";

			this->releaseSlot(device, false);

			return false;
		}

		if ( image.mipLevels() > 1 )
		{
			/* Generated levels are blitted with linear filtering: the format must allow it. */
			const auto features = device.physicalDevice()->getFormatProperties(image.format()).optimalTilingFeatures;
			constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

			if ( (features & needed) != needed )
			{
				TraceError{TracerTag} << "The image format " << static_cast< int >(image.format()) << " cannot be blitted with linear filtering ! Unable to generate the mip levels.";

				this->releaseSlot(device, false);

			return false;
			}
		}

		const auto & commandBuffer = *m_transferCommandBuffer;

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			this->releaseSlot(device, false);

			return false;
		}

		commandBuffer.setCheckpoint("image-transfer:copy");

		recordBarrier(commandBuffer, image, UndefinedToDestination);
		commandBuffer.copy(*m_stagingBuffer, image);

		if ( image.mipLevels() > 1 )
		{
			// Moves the lower levels too, although nothing has been written to them yet. The
			// second step can then start each level from the same known layout, with level 0 ready
			// as the first blit source.
			recordBarrier(commandBuffer, image, DestinationToSource);
		}

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to finish the command buffer to transfer an image !";

			this->releaseSlot(device, false);

			return false;
		}

		if ( !this->submit(device, uploadQueue(device), commandBuffer, image, true, true) )
		{
			TraceError{TracerTag} << "Unable to transfer an image (1/2) !";

			this->releaseSlot(device, false);

			return false;
		}

		// The tracked layout follows the submission, not its completion on the GPU. If the second
		// step fails, the image keeps this value and transferRegion() refuses it.
		image.setCurrentLayout(image.mipLevels() > 1 ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);

		return true;
	}

	// Runs on the rendering queue because blits and the fragment shader stage need a queue with
	// graphics support, which an upload queue may lack. Expects the layouts left by
	// transferToGPU(): transfer source with several mip levels, transfer destination with one.
	bool
	ImageTransferOperation::finalizeForGPU (Device & device, Image & image) const
	{
		const auto & commandBuffer = *m_graphicsCommandBuffer;

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			this->releaseSlot(device, true);

			return false;
		}

		commandBuffer.setCheckpoint("image-transfer:finalize");

		if ( image.mipLevels() <= 1 )
		{
			recordBarrier(commandBuffer, image, DestinationToShader);
		}
		else
		{
			const auto & extent = image.extent();

			for ( uint32_t layer = 0; layer < image.arrayLayers(); ++layer )
			{
				// The order matters: each level is read from the one just above it. With 256x256,
				// level 1 (128x128) comes from level 0 and level 2 (64x64) from level 1. Level 0
				// is never a destination.
				for ( uint32_t level = 1; level < image.mipLevels(); ++level )
				{
					const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, layer, 1};

					recordBarrier(commandBuffer, image, SourceToDestination, range);

					VkImageBlit blit{};
					blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, layer, 1};
					// Offset 0 of both boxes stays at the origin from the value initialisation, so
					// only the far corners are set. Depth shrinks as well, which a 3D image needs;
					// a 2D image keeps a depth of 1.
					blit.srcOffsets[1] = {mipSide(extent.width, level - 1), mipSide(extent.height, level - 1), mipSide(extent.depth, level - 1)};
					blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
					blit.dstOffsets[1] = {mipSide(extent.width, level), mipSide(extent.height, level), mipSide(extent.depth, level)};

					commandBuffer.blitImage(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, blit, VK_FILTER_LINEAR);

					// Makes the blitted texels visible to the next iteration, which reads this
					// level. It also leaves every level as a transfer source, so that one barrier
					// after the loops can cover the whole image.
					recordBarrier(commandBuffer, image, DestinationToSource, range);
				}
			}

			recordBarrier(commandBuffer, image, SourceToShader);
		}

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to finish the command buffer to finalize the image !";

			this->releaseSlot(device, true);

			return false;
		}

		if ( !this->submit(device, renderingQueue(device), commandBuffer, image, false, false) )
		{
			TraceError{TracerTag} << "Unable to transfer an image (2/2) !";

			this->releaseSlot(device, true);

			return false;
		}

		image.setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		return true;
	}

	// Takes every level from the staging buffer, so it needs neither blits nor a format with a
	// pixel size. The regions are used as given and must cover each mip of each layer: the first
	// barrier discards old content and the last one exposes the whole image to shaders, so a
	// skipped level would show undefined texels.
	bool
	ImageTransferOperation::transferCompressed (Device & device, Image & image, std::span< const VkBufferImageCopy > regions) const
	{
		const auto & copyBuffer = *m_transferCommandBuffer;

		if ( !copyBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			this->releaseSlot(device, false);

			return false;
		}

		copyBuffer.setCheckpoint("image-transfer:compressed-copy");

		recordBarrier(copyBuffer, image, UndefinedToDestination);
		copyBuffer.copyBufferToImage(*m_stagingBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, regions);

		if ( !copyBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to finish the command buffer for compressed image transfer !";

			this->releaseSlot(device, false);

			return false;
		}

		if ( !this->submit(device, uploadQueue(device), copyBuffer, image, true, true) )
		{
			TraceError{TracerTag} << "Unable to transfer compressed image (1/2) !";

			this->releaseSlot(device, false);

			return false;
		}

		image.setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);

		const auto & finalBuffer = *m_graphicsCommandBuffer;

		// From here on the copy has been submitted and its semaphore signal is outstanding, so the
		// failure paths below release the slot with true instead of false.
		if ( !finalBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			this->releaseSlot(device, true);

			return false;
		}

		finalBuffer.setCheckpoint("image-transfer:compressed-graphics-queue");

		recordBarrier(finalBuffer, image, DestinationToShader);

		if ( !finalBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to finish the command buffer for compressed image finalization !";

			this->releaseSlot(device, true);

			return false;
		}

		if ( !this->submit(device, renderingQueue(device), finalBuffer, image, false, false) )
		{
			TraceError{TracerTag} << "Unable to transfer compressed image (2/2) !";

			this->releaseSlot(device, true);

			return false;
		}

		image.setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		return true;
	}

	// Runs the recorder at once, between begin and end, so it may capture the caller's locals by
	// reference. It releases the slot on every failure, and callers must not release it again. The
	// tracked layout is left to the caller, which knows what the recorder did.
	bool
	ImageTransferOperation::submitOnRenderingQueue (Device & device, Image & image, const char * checkpoint, const std::function< void (const CommandBuffer &) > & recorder) const
	{
		const auto & commandBuffer = *m_graphicsCommandBuffer;

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			this->releaseSlot(device, false);

			return false;
		}

		commandBuffer.setCheckpoint(checkpoint);
		recorder(commandBuffer);

		if ( !commandBuffer.end() || !this->submit(device, renderingQueue(device), commandBuffer, image, false, true) )
		{
			this->releaseSlot(device, false);

			return false;
		}

		return true;
	}

	bool
	ImageTransferOperation::transferRegion (Device & device, Image & image, const VkBufferImageCopy & region) const
	{
		// The first barrier below names the shader layout as the old one, so the image must really
		// be in it. An image that was never filled, or whose second step failed, stops here.
		if ( image.currentLayout() != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL )
		{
			TraceError{TracerTag} << "A partial image transfer requires a fully uploaded image (SHADER_READ_ONLY_OPTIMAL) !";

			this->releaseSlot(device, false);

			return false;
		}

		// Everything stays on one queue: the barriers involve the fragment shader stage, and a
		// single submission needs no semaphore. Shaders see the image either before the copy or
		// after it, as the barriers on both sides order their reads.
		const bool submitted = this->submitOnRenderingQueue(device, image, "image-transfer:region", [&] (const CommandBuffer & commandBuffer) {
			recordBarrier(commandBuffer, image, ShaderToDestination);
			commandBuffer.copyBufferToImage(*m_stagingBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::span< const VkBufferImageCopy >{&region, 1});
			recordBarrier(commandBuffer, image, DestinationToShader);
		});

		if ( !submitted )
		{
			TraceError{TracerTag} << "Unable to transfer an image region !";

			return false;
		}

		image.setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		return true;
	}
}
