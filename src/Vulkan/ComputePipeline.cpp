/*
 * Builds a compute pipeline in steps: the constructor prepares the create info, a setter supplies
 * the shader stage, and createOnHardware() hands the result to createPipeline(). The setters only
 * edit the create info, so calling one after creation leaves the existing pipeline unchanged.
 */
#include "ComputePipeline.hpp"

#include "Device.hpp"
#include "PipelineCreation.hpp"
#include "PipelineLayout.hpp"
#include "ShaderModule.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	ComputePipeline::ComputePipeline (std::shared_ptr< Device > device, std::shared_ptr< const PipelineLayout > layout) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_layout{std::move(layout)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
		m_createInfo.flags = 0;
		m_createInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		m_createInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		m_createInfo.stage.pName = "main";
		// A null layout is tolerated here and refused later by createOnHardware(), which also
		// reads the handle again.
		m_createInfo.layout = m_layout != nullptr ? m_layout->handle() : VK_NULL_HANDLE;
		m_createInfo.basePipelineHandle = VK_NULL_HANDLE;
		m_createInfo.basePipelineIndex = 0;
	}

	ComputePipeline::~ComputePipeline ()
	{
		this->destroyFromHardware();

		m_layout.reset();
	}

	void
	ComputePipeline::setShaderModule (VkShaderModule module) noexcept
	{
		// Clearing the whole stage drops any specialization or extension pointer left by an
		// earlier setter.
		m_createInfo.stage = {};
		m_createInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		m_createInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		m_createInfo.stage.module = module;
		m_createInfo.stage.pName = "main";
	}

	bool
	ComputePipeline::setShaderModule (const ShaderModule & module)
	{
		// On refusal the previously set stage stays in place.
		if ( !module.isCreated() || module.stage() != VK_SHADER_STAGE_COMPUTE_BIT )
		{
			TraceError{TracerTag} << "The shader module is not a created compute module !";

			return false;
		}

		// This is a shallow copy: the entry name and specialization pointers still refer to the
		// source's data.
		m_createInfo.stage = module.pipelineShaderStageCreateInfo();

		return true;
	}

	bool
	ComputePipeline::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this compute pipeline !";

			return false;
		}

		if ( m_layout == nullptr )
		{
			TraceError{TracerTag} << "No pipeline layout to create this compute pipeline !";

			return false;
		}

		const auto device = this->device();

		/* The layout may have been created after this pipeline was constructed. */
		m_createInfo.layout = m_layout->handle();

		if ( !createPipeline(device, m_createInfo, m_handle, TracerTag, "") )
		{
			return false;
		}

		// Reached only after a successful creation, so a failed attempt does not mark the pipeline
		// as created.
		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	bool
	ComputePipeline::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			/* Nothing was ever made: nothing to release. */
			if ( m_handle == VK_NULL_HANDLE && !this->isCreated() )
			{
				// Lets the destructor of a pipeline that never had a device finish without tracing
				// an error.
				return true;
			}

			TraceError{TracerTag} << "No device to destroy this compute pipeline !";

			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroyPipeline(this->device()->handle(), m_handle, nullptr);
			// Clearing the handle lets the destructor call this method again after an explicit
			// destruction without destroying the pipeline twice.
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}
}
