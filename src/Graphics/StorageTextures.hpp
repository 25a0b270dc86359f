#pragma once

#include <memory>
#include <string>

#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief A named single-level storage image that compute passes write and shaders sample: the image, a sampled view,
	 * a storage view and a linear clamping sampler. Creation makes no layout transition: the image stays undefined
	 * until its user moves it. StorageTexture2D and StorageTexture3D fix the dimension.
	 * @note Created, destroyed and reformatted by its owner's thread; afterwards only read.
	 */
	class StorageTexture : public Vulkan::OwnedTexture
	{
		public:

			StorageTexture (const StorageTexture & copy) = delete;
			StorageTexture (StorageTexture && other) = delete;
			StorageTexture & operator= (const StorageTexture & copy) = delete;
			StorageTexture & operator= (StorageTexture && other) = delete;

			~StorageTexture () override { this->destroy(); }

			/** @brief Makes the image, both views and takes the sampler; true at once when created. @return false, with an Error, on failure, a format the device cannot store into and sample included (what was made stays until destroy()). */
			bool create (Renderer & renderer);

			/** @brief Releases the sampler, the storage view, the sampled view and the image; name, extent and format stay. */
			void destroy () noexcept;

			/** @brief The format of the next create(). @return false, with an Error, while the texture is created (the format stays). */
			bool setFormat (VkFormat format) noexcept;

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			VkFormat format () const noexcept { return m_format; }

			/** @brief The view for storage-image descriptors; imageView() is the one to sample. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ImageView > storageView () const noexcept { return m_storageView; }

			[[nodiscard]]
			bool isCreated () const noexcept override;

		protected:

			StorageTexture (std::string name, const VkExtent3D & extent, VkFormat format, bool is3D) noexcept
				: OwnedTexture{is3D ? Volume3D : Flat2D}, m_name{std::move(name)}, m_extent{extent}, m_format{format}
			{

			}

			[[nodiscard]]
			const VkExtent3D & extent3D () const noexcept { return m_extent; }

		private:

			[[nodiscard]]
			const char * tracerTag () const noexcept;

			[[nodiscard]]
			bool is3D () const noexcept { return this->type() == VK_IMAGE_VIEW_TYPE_3D; }

			std::string m_name;
			std::shared_ptr< Vulkan::ImageView > m_storageView;
			VkExtent3D m_extent;
			VkFormat m_format;
	};

	/** @brief A 2D storage texture; sampler "StorageTexture2DLinearClamp". */
	class StorageTexture2D final : public StorageTexture
	{
		public:

			static constexpr auto TracerTag{"StorageTexture2D"};

			StorageTexture2D (std::string name, const VkExtent2D & extent, VkFormat format) noexcept
				: StorageTexture{std::move(name), VkExtent3D{extent.width, extent.height, 1}, format, false}
			{

			}

			[[nodiscard]]
			VkExtent2D extent () const noexcept { return {this->extent3D().width, this->extent3D().height}; }
	};

	/** @brief A 3D storage texture; sampler "StorageTexture3DLinearClamp". */
	class StorageTexture3D final : public StorageTexture
	{
		public:

			static constexpr auto TracerTag{"StorageTexture3D"};

			StorageTexture3D (std::string name, const VkExtent3D & extent, VkFormat format) noexcept
				: StorageTexture{std::move(name), extent, format, true}
			{

			}

			[[nodiscard]]
			const VkExtent3D & extent () const noexcept { return this->extent3D(); }
	};
}
