#pragma once

#include <cstdint>
#include <memory>

#include "Abstract.hpp"

namespace Ovl::Graphics
{
	class ImageResource;
}

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled 1D texture of an image resource (lookup ramps): the first row of the image, its lower levels
	 * generated on the GPU, a 1D view (single-channel ramps sampled as grey) and the shared "Texture1D" sampler. Only the
	 * sRGB identity flag matters here.
	 * @note Messages go under "Texture1DResource". Created on the loading thread that completes the image.
	 */
	class Texture1D final : public Abstract
	{
		public:

			static constexpr auto ClassId{"Texture1DResource"};
			static constexpr uint64_t ClassUID{getClassUID(ClassId)};
			static constexpr uint8_t Complexity{1};

			Texture1D (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			Texture1D (const Texture1D & copy) = delete;
			Texture1D (Texture1D && other) = delete;
			Texture1D & operator= (const Texture1D & copy) = delete;
			Texture1D & operator= (Texture1D && other) = delete;

			~Texture1D () override;

			[[nodiscard]]
			const char * classLabel () const noexcept override { return ClassId; }

			[[nodiscard]]
			uint64_t classUID () const noexcept override { return ClassUID; }

			[[nodiscard]]
			bool is (uint64_t classUID) const noexcept override { return classUID == ClassUID; }

			/** @brief The texture of the image store's default image. */
			bool load () override;

			/** @brief The texture of an image file (the image resource of the same name in the "Images" store). */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused. */
			bool load (const Json::Value & data) override;

			/** @brief The texture of an image resource. @return false, with an Error, for a null image or a refused dependency. */
			bool load (const std::shared_ptr< ImageResource > & image);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			bool onDependencyFailed (const Resources::ResourceTrait & dependency) override;

			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			VkImageViewType type () const noexcept override { return VK_IMAGE_VIEW_TYPE_1D; }

			[[nodiscard]]
			uint32_t dimensions () const noexcept override { return 1; }

			[[nodiscard]]
			bool isCubemapTexture () const noexcept override { return false; }

			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_image; }

			[[nodiscard]]
			std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return m_imageView; }

			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_sampler; }

			[[nodiscard]]
			bool request3DTextureCoordinates () const noexcept override { return false; }

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;

			bool destroyTexture () override;

			[[nodiscard]]
			bool isGrayScale () const noexcept override;

			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept override;

			/** @brief The source image (null before a load). */
			[[nodiscard]]
			std::shared_ptr< ImageResource > localData () const noexcept { return m_localData; }

		private:

			std::shared_ptr< ImageResource > m_localData;
			std::shared_ptr< Vulkan::Image > m_image;
			std::shared_ptr< Vulkan::ImageView > m_imageView;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
	};
}
