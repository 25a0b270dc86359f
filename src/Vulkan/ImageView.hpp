#pragma once

#include <memory>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	class Image;

	/**
	 * @brief A view over one image (the view keeps its image alive). Views are released at once, never deferred:
	 * their owner releases them after the submissions that use them.
	 * @note Created and destroyed by their owner's thread.
	 */
	class ImageView final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanImageView"};

			/** @brief Describes the view (identity swizzle); the image's handle and format are taken at creation. */
			ImageView (std::shared_ptr< Image > image, VkImageViewType viewType, const VkImageSubresourceRange & subresourceRange) noexcept;

			ImageView (const ImageView & copy) = delete;
			ImageView (ImageView && other) = delete;
			ImageView & operator= (const ImageView & copy) = delete;
			ImageView & operator= (ImageView && other) = delete;

			~ImageView () override;

			/** @brief Creates the view. @return false, with an Error, without a device, without a created image, or when the driver refuses. */
			bool createOnHardware () override;

			/** @brief Destroys the view at once. @return false, with an Error, without a device. */
			bool destroyFromHardware () override;

			/** @brief Replaces the swizzle; read by the next createOnHardware(). */
			void setComponentMapping (const VkComponentMapping & components) noexcept { m_createInfo.components = components; }

			[[nodiscard]]
			VkImageView handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkImageViewCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			const std::shared_ptr< Image > & image () const noexcept { return m_image; }

		private:

			VkImageView m_handle{VK_NULL_HANDLE};
			VkImageViewCreateInfo m_createInfo{};
			std::shared_ptr< Image > m_image;
	};
}
