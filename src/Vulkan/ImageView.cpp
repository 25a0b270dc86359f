/*
 * Fills a Vulkan image view description in the constructor, completes it from the image at
 * creation, and releases the driver object on request or at destruction. The null state of
 * m_handle tells the release path whether a driver object exists.
 */
#include "ImageView.hpp"

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Image.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	// The base is initialised before m_image, so the device is read from the image before the
	// pointer is moved. A null image leaves no device, which createOnHardware() then reports.
	ImageView::ImageView (std::shared_ptr< Image > image, VkImageViewType viewType, const VkImageSubresourceRange & subresourceRange) noexcept
		: AbstractDeviceDependentObject{image != nullptr ? image->device() : nullptr}, m_image{std::move(image)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
		m_createInfo.viewType = viewType;
		m_createInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
		m_createInfo.subresourceRange = subresourceRange;
	}

	ImageView::~ImageView ()
	{
		this->destroyFromHardware();
	}

	bool
	ImageView::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this image view !";

			return false;
		}

		if ( m_image == nullptr || !m_image->isCreated() )
		{
			TraceError{TracerTag} << "The image is null or not created ! Cannot make a view of it !";

			return false;
		}

		m_createInfo.image = m_image->handle();
		m_createInfo.format = m_image->format();

		const auto result = vkCreateImageView(this->device()->handle(), &m_createInfo, nullptr, &m_handle);

		if ( result != VK_SUCCESS )
		{
			// A failed call leaves no usable handle, so null keeps the destructor from destroying
			// one.
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create an image view : " << vkResultToCString(result) << " !";

			return false;
		}

		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	bool
	ImageView::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			if ( m_handle == VK_NULL_HANDLE )
			{
				/* Nothing was made: nothing to release. */
				this->setDestroyed();

				return true;
			}

			TraceError{TracerTag} << "No device to destroy the image view " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		// Testing the handle lets the destructor run after an explicit release without destroying
		// the view twice.
		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroyImageView(this->device()->handle(), m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}
}
