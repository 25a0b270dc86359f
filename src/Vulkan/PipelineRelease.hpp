#pragma once

#include <memory>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief Destroys a pipeline that work already submitted on any queue of the device may still bind: through the
	 * device's deferred destruction behind the queues' last submissions (at once when they are all reached). Any thread.
	 */
	void releasePipelineAfterSubmissions (const std::shared_ptr< Device > & device, VkPipeline pipeline);
}
