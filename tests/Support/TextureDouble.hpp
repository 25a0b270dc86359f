/*
 * Stands in for a texture by handing back, through the texture interface, the image, view and
 * sampler it was built with, and supplies a ready description for creating a matching sampler.
 */
#pragma once

#include <memory>

#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Tests
{
	/** @brief A 2D texture made of whatever objects a test hands it (any of them may be missing). */
	class TextureDouble final : public Vulkan::TextureInterface
	{
		public:

			// Each pointer is shared, so the objects live at least as long as this double; null is
			// accepted.
			TextureDouble (std::shared_ptr< Vulkan::Image > image, std::shared_ptr< Vulkan::ImageView > imageView, std::shared_ptr< Vulkan::Sampler > sampler) noexcept
				: m_image{std::move(image)}, m_imageView{std::move(imageView)}, m_sampler{std::move(sampler)}
			{
			}

			[[nodiscard]]
			bool
			isCreated () const noexcept override
			{
				// Each null test precedes its call, so one missing object gives false instead of a
				// null dereference.
				return m_image != nullptr && m_image->isCreated() && m_imageView != nullptr && m_imageView->isCreated() && m_sampler != nullptr && m_sampler->isCreated();
			}

			[[nodiscard]] VkImageViewType type () const noexcept override { return VK_IMAGE_VIEW_TYPE_2D; }
			[[nodiscard]] uint32_t dimensions () const noexcept override { return 2; }
			[[nodiscard]] bool isCubemapTexture () const noexcept override { return false; }
			// Null when none was given, whatever isCreated() answers.
			[[nodiscard]] std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_image; }
			[[nodiscard]] std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return m_imageView; }
			[[nodiscard]] std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_sampler; }
			[[nodiscard]] bool request3DTextureCoordinates () const noexcept override { return false; }

		private:

			std::shared_ptr< Vulkan::Image > m_image;
			std::shared_ptr< Vulkan::ImageView > m_imageView;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
	};

	/** @brief A linear, clamped sampler description. */
	[[nodiscard]]
	inline VkSamplerCreateInfo
	linearSamplerInfo () noexcept
	{
		// Zeroing leaves pNext null, anisotropy and comparison off, and minLod at 0.
		VkSamplerCreateInfo info{};
		info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		info.magFilter = VK_FILTER_LINEAR;
		info.minFilter = VK_FILTER_LINEAR;
		info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
		// Zero would mean repeat, and linear filtering would then blend opposite edges at the
		// border.
		info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		// Left at 0, this would clamp lookups to the view's first mip level.
		info.maxLod = VK_LOD_CLAMP_NONE;

		return info;
	}
}
