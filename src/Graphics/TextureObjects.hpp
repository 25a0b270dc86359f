#pragma once

#include <memory>

#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

/* What the textures the engine makes itself (placeholders, lookup tables, IBL and storage targets) share about the
 * objects they hold directly: when they count as created, and how they are released. */
namespace Ovl::Graphics
{
	/** @brief Whether the image, the view and the sampler all exist and are created. */
	[[nodiscard]]
	inline bool
	textureObjectsCreated (const std::shared_ptr< Vulkan::Image > & image, const std::shared_ptr< Vulkan::ImageView > & imageView, const std::shared_ptr< Vulkan::Sampler > & sampler) noexcept
	{
		return image != nullptr && image->isCreated() && imageView != nullptr && imageView->isCreated() && sampler != nullptr && sampler->isCreated();
	}

	/** @brief Destroys and drops a view (nothing when absent). */
	inline void
	releaseImageView (std::shared_ptr< Vulkan::ImageView > & imageView) noexcept
	{
		if ( imageView != nullptr )
		{
			imageView->destroyFromHardware();
			imageView.reset();
		}
	}

	/** @brief Drops the sampler (shared through the renderer's cache), then destroys the view and the image, in that order. */
	inline void
	releaseTextureObjects (std::shared_ptr< Vulkan::Sampler > & sampler, std::shared_ptr< Vulkan::ImageView > & imageView, std::shared_ptr< Vulkan::Image > & image) noexcept
	{
		sampler.reset();
		releaseImageView(imageView);

		if ( image != nullptr )
		{
			image->destroyFromHardware();
			image.reset();
		}
	}
}
