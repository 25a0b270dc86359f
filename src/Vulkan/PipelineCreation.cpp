/*
 * Funnels graphics and compute pipeline creation through one template, so timing, feedback, error
 * handling and handle replacement are the same for both. The create info is borrowed and its chain
 * is altered for the duration of the Vulkan call, so two threads must not pass the same one at
 * once. On success the old pipeline goes to releasePipelineAfterSubmissions(), the caller's handle
 * is overwritten, and the measured time goes to reportPipelineCreation().
 */
#include "PipelineCreation.hpp"

#include <chrono>
#include <optional>
#include <type_traits>

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "PipelineRelease.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		template< typename create_info_t >
		bool
		createTimed (const std::shared_ptr< Device > & device, create_info_t & createInfo, VkPipeline & handle, const char * tag, std::string_view label, const std::source_location & location)
		{
			VkPipelineCreationFeedback pipelineFeedback{};
			VkPipelineCreationFeedbackCreateInfo feedbackInfo{};
			const bool withFeedback = pipelineCreationFeedbackAvailable(*device);

			if ( withFeedback )
			{
				feedbackInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO;
				// The feedback record goes at the head of the chain and keeps the caller's own
				// chain behind it, so extension structures already there still reach the driver.
				feedbackInfo.pNext = createInfo.pNext;
				feedbackInfo.pPipelineCreationFeedback = &pipelineFeedback;

				createInfo.pNext = &feedbackInfo;
			}

			VkPipeline created{VK_NULL_HANDLE};

			const auto start = std::chrono::steady_clock::now();
			VkResult result;

			if constexpr ( std::is_same_v< create_info_t, VkGraphicsPipelineCreateInfo > )
			{
				result = vkCreateGraphicsPipelines(device->handle(), device->pipelineCache(), 1, &createInfo, nullptr, &created);
			}
			else
			{
				result = vkCreateComputePipelines(device->handle(), device->pipelineCache(), 1, &createInfo, nullptr, &created);
			}

			const auto elapsed = std::chrono::duration_cast< std::chrono::nanoseconds >(std::chrono::steady_clock::now() - start).count();

			if ( withFeedback )
			{
				// Undone before the result is tested, so both outcomes restore the chain.
				// Otherwise the caller would keep a pointer to feedbackInfo, which dies with this
				// call.
				createInfo.pNext = feedbackInfo.pNext;
			}

			constexpr auto kind = std::is_same_v< create_info_t, VkGraphicsPipelineCreateInfo > ? "graphics" : "compute";

			// Anything but VK_SUCCESS counts as a failure, positive status codes included. The old
			// pipeline has not been touched yet, so the caller can go on using it.
			if ( result != VK_SUCCESS )
			{
				TraceError{tag} << "Unable to create a " << kind << " pipeline : " << vkResultToCString(result) << " !";

				return false;
			}

			/* A pipeline made again replaces the previous one, which goes once the work that may bind it is done. */
			releasePipelineAfterSubmissions(device, handle);
			handle = created;

			reportPipelineCreation(tag, label, static_cast< uint64_t >(elapsed), withFeedback ? std::optional< VkPipelineCreationFeedback >{pipelineFeedback} : std::nullopt, location);

			return true;
		}
	}

	bool
	createPipeline (const std::shared_ptr< Device > & device, VkGraphicsPipelineCreateInfo & createInfo, VkPipeline & handle, const char * tag, std::string_view label,
		const std::source_location & location)
	{
		return createTimed(device, createInfo, handle, tag, label, location);
	}

	bool
	createPipeline (const std::shared_ptr< Device > & device, VkComputePipelineCreateInfo & createInfo, VkPipeline & handle, const char * tag, std::string_view label,
		const std::source_location & location)
	{
		return createTimed(device, createInfo, handle, tag, label, location);
	}
}
