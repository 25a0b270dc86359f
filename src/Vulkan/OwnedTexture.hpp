#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "TextureInterface.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A sampled texture that holds its own image, view and sampler and answers the texture interface over them.
	 * How shaders see it (view type, dimensions, cubemap, three coordinates) is a plain value fixed at construction. A
	 * holder deriving from it makes the three objects into the protected members; destroy() releases them.
	 * @note Created and destroyed by one thread (the holder's); the accessors may be read by others in between.
	 */
	class OwnedTexture : public TextureInterface
	{
		public:

			/** @brief How shaders see a texture: the interface's type(), dimensions(), isCubemapTexture() and request3DTextureCoordinates(). */
			struct Shape
			{
				VkImageViewType viewType;
				uint32_t dimensions;
				bool isCubemap;
				bool request3DTextureCoordinates;
			};

			static constexpr Shape Flat1D{VK_IMAGE_VIEW_TYPE_1D, 1, false, false};
			static constexpr Shape Flat2D{VK_IMAGE_VIEW_TYPE_2D, 2, false, false};
			static constexpr Shape Cubemap{VK_IMAGE_VIEW_TYPE_CUBE, 3, true, true};
			static constexpr Shape Volume3D{VK_IMAGE_VIEW_TYPE_3D, 3, false, true};

			/** @brief Holds nothing yet. */
			explicit OwnedTexture (const Shape & shape) noexcept : m_shape{shape} { }

			/** @brief Takes objects made elsewhere (any of them may be missing); destroy() releases them as its own. */
			OwnedTexture (const Shape & shape, std::shared_ptr< Image > image, std::shared_ptr< ImageView > imageView, std::shared_ptr< Sampler > sampler) noexcept;

			OwnedTexture (const OwnedTexture & copy) = delete;
			OwnedTexture (OwnedTexture && other) = delete;
			OwnedTexture & operator= (const OwnedTexture & copy) = delete;
			OwnedTexture & operator= (OwnedTexture && other) = delete;

			/** @brief Releases what is held, as destroy(). */
			~OwnedTexture () override;

			/** @brief Drops the sampler (shared through the renderer's cache), then destroys the view and the image, in that order; safe on a texture never created. A holder with objects of its own releases them first in its own destroy() and destructor. */
			void destroy () noexcept;

			/** @brief Destroys and drops a view; nothing when absent. */
			static void releaseView (std::shared_ptr< ImageView > & imageView) noexcept;

			/** @brief Whether the image, the view and the sampler all exist and are created. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			VkImageViewType type () const noexcept override { return m_shape.viewType; }

			[[nodiscard]]
			uint32_t dimensions () const noexcept override { return m_shape.dimensions; }

			[[nodiscard]]
			bool isCubemapTexture () const noexcept override { return m_shape.isCubemap; }

			[[nodiscard]]
			std::shared_ptr< Image > image () const noexcept override { return m_image; }

			[[nodiscard]]
			std::shared_ptr< ImageView > imageView () const noexcept override { return m_imageView; }

			[[nodiscard]]
			std::shared_ptr< Sampler > sampler () const noexcept override { return m_sampler; }

			[[nodiscard]]
			bool request3DTextureCoordinates () const noexcept override { return m_shape.request3DTextureCoordinates; }

		protected:

			std::shared_ptr< Image > m_image;
			std::shared_ptr< ImageView > m_imageView;
			std::shared_ptr< Sampler > m_sampler;

		private:

			Shape m_shape;
	};
}
