/*
 * Collects the last submitted value of each queue and hands the pipeline's destruction to the
 * device with those that are not yet reached.
 */
#include "PipelineRelease.hpp"

#include "Device.hpp"
#include "PendingSubmissions.hpp"
#include "Queue.hpp"

namespace Ovl::Vulkan
{
	void
	releasePipelineAfterSubmissions (const std::shared_ptr< Device > & device, VkPipeline pipeline)
	{
		if ( device == nullptr || pipeline == VK_NULL_HANDLE )
		{
			return;
		}

		PendingSubmissions pending;

		for ( const auto & queue : device->queues() )
		{
			if ( queue != nullptr )
			{
				pending.record(*queue, queue->lastSubmittedValue());
			}
		}

		// The closure holds its own reference to the device, so the device outlives the
		// destruction call.
		device->destroyAfter(pending.takeUnreached(), [device, pipeline] {
			vkDestroyPipeline(device->handle(), pipeline, nullptr);
		});
	}
}
