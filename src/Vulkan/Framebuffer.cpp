/*
 * Creates and destroys a Vulkan framebuffer from a render pass and a list of attachments. The
 * device comes from the render pass, so a null one leaves the object without a device and creation
 * fails. Attachments must be in place before createOnHardware(), which checks its inputs before
 * calling the driver. The destructor releases the handle if that was not done already.
 */
#include "Framebuffer.hpp"

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "RenderPass.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		std::shared_ptr< Device >
		deviceOf (const std::shared_ptr< const RenderPass > & renderPass) noexcept
		{
			return renderPass != nullptr ? renderPass->device() : nullptr;
		}
	}

	// The base is initialised first, so deviceOf() reads the pointer before the move empties it.
	Framebuffer::Framebuffer (std::shared_ptr< const RenderPass > renderPass, const VkExtent3D & extent, VkFramebufferCreateFlags flags) noexcept
		: AbstractDeviceDependentObject{deviceOf(renderPass)}, m_renderPass{std::move(renderPass)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
		m_createInfo.flags = flags;
		m_createInfo.width = extent.width;
		m_createInfo.height = extent.height;
		// The depth serves as the layer count, so a plain 2D framebuffer needs a depth of 1;
		// Vulkan does not accept 0 layers.
		m_createInfo.layers = extent.depth;
	}

	Framebuffer::~Framebuffer ()
	{
		this->destroyFromHardware();

		m_attachments.clear();
		m_renderPass.reset();
	}

	bool
	Framebuffer::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this framebuffer !";

			return false;
		}

		if ( m_renderPass == nullptr || !m_renderPass->isCreated() )
		{
			TraceError{TracerTag} << "The render pass is null or not created ! Cannot make a framebuffer with it !";

			return false;
		}

		if ( m_attachments.empty() )
		{
			TraceError{TracerTag} << "No attachment to create this framebuffer !";

			return false;
		}

		m_createInfo.renderPass = m_renderPass->handle();
		m_createInfo.attachmentCount = static_cast< uint32_t >(m_attachments.size());
		// Points into the vector's own storage, so it is set right before the call: adding
		// attachments earlier could have moved that storage.
		m_createInfo.pAttachments = m_attachments.data();

		if ( const auto result = vkCreateFramebuffer(this->device()->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a framebuffer : " << vkResultToCString(result) << " !";

			return false;
		}

		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	bool
	Framebuffer::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			/* Nothing was ever made: nothing to release. */
			if ( m_handle == VK_NULL_HANDLE && !this->isCreated() )
			{
				return true;
			}

			TraceError{TracerTag} << "No device to destroy the framebuffer " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroyFramebuffer(this->device()->handle(), m_handle, nullptr);
			// Cleared so that a later call, such as the destructor's, does not destroy the same
			// handle twice.
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}
}
