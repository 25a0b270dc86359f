#pragma once

#include <cstdint>
#include <memory>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Vulkan/DescriptorSet.hpp"

namespace Ovl::Vulkan
{
	class DeferredDestructor;
	class Image;
	class ImageView;
}

namespace Ovl::Overlay
{
	/**
	 * @brief One CPU/GPU buffer pair of an overlay surface: the pixmap the host paints (staging surfaces only), the GPU
	 * image made from it, its view and the descriptor set the overlay pipeline samples (binding 0).
	 * @note Guarded by its surface's buffer mutex; not thread-safe by itself.
	 */
	class Framebuffer final
	{
		public:

			using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

			Framebuffer () noexcept = default;

			Framebuffer (const Framebuffer & copy) = delete;
			Framebuffer & operator= (const Framebuffer & copy) = delete;

			Framebuffer (Framebuffer && other) noexcept = default;

			/** @brief Moves every member; the previous descriptor set of this buffer is destroyed at once, its image and view references dropped. */
			Framebuffer & operator= (Framebuffer && other) noexcept;

			~Framebuffer ();

			/** @brief Exchanges every member. */
			friend void
			swap (Framebuffer & lhs, Framebuffer & rhs) noexcept
			{
				std::swap(lhs.pixmap, rhs.pixmap);
				std::swap(lhs.image, rhs.image);
				std::swap(lhs.imageView, rhs.imageView);
				std::swap(lhs.descriptorSet, rhs.descriptorSet);
			}

			/** @brief The image, its view and the descriptor set exist and are created. */
			[[nodiscard]]
			bool isValid () const noexcept;

			/** @brief The image's width when there is one, else the pixmap's. */
			[[nodiscard]]
			uint32_t width () const noexcept;

			/** @brief The image's height when there is one, else the pixmap's. */
			[[nodiscard]]
			uint32_t height () const noexcept;

			/**
			 * @brief Destroys the GPU objects at once (descriptor set, view, image). The pixmap stays.
			 * @note Only for objects no submitted frame uses (a failed creation, a surface whose frames have completed).
			 */
			void destroy () noexcept;

			/** @brief Hands the descriptor set, the view and the image to the deferred destructor and empties the slots. The pixmap stays. */
			void retire (Vulkan::DeferredDestructor & deferredDestructor);

			Pixmap pixmap;
			std::shared_ptr< Vulkan::Image > image;
			std::shared_ptr< Vulkan::ImageView > imageView;
			std::unique_ptr< Vulkan::DescriptorSet > descriptorSet;
	};
}
