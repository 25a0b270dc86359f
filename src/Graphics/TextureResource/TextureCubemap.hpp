#pragma once

#include <cstdint>
#include <memory>

#include "Abstract.hpp"

namespace Ovl::Graphics
{
	class CubemapResource;
}

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled cube texture of a cubemap resource: the six faces as the six layers of one cube-compatible
	 * image (RGBA8, or RGBA16F for an HDR cubemap), the full mip chain generated on the GPU, a cube view and the shared
	 * "Cubemap" sampler. Only the sRGB identity flag matters here.
	 * @note Messages go under "TextureCubemapResource". Created on the loading thread that completes the cubemap.
	 */
	class TextureCubemap final : public Abstract
	{
		public:

			static constexpr auto ClassId{"TextureCubemapResource"};
			static constexpr uint64_t ClassUID{getClassUID(ClassId)};
			static constexpr uint8_t Complexity{1};

			TextureCubemap (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			TextureCubemap (const TextureCubemap & copy) = delete;
			TextureCubemap (TextureCubemap && other) = delete;
			TextureCubemap & operator= (const TextureCubemap & copy) = delete;
			TextureCubemap & operator= (TextureCubemap && other) = delete;

			~TextureCubemap () override;

			[[nodiscard]]
			const char * classLabel () const noexcept override { return ClassId; }

			[[nodiscard]]
			uint64_t classUID () const noexcept override { return ClassUID; }

			[[nodiscard]]
			bool is (uint64_t classUID) const noexcept override { return classUID == ClassUID; }

			/** @brief The texture of the cubemap store's default cubemap. */
			bool load () override;

			/** @brief The texture of a cubemap file (the cubemap resource of the same name in the "Cubemaps" store). */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused. */
			bool load (const Json::Value & data) override;

			/** @brief The texture of a cubemap resource. @return false, with an Error, for a null cubemap or a refused dependency. */
			bool load (const std::shared_ptr< CubemapResource > & cubemap);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			bool onDependencyFailed (const Resources::ResourceTrait & dependency) override;

			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			VkImageViewType type () const noexcept override { return VK_IMAGE_VIEW_TYPE_CUBE; }

			[[nodiscard]]
			uint32_t dimensions () const noexcept override { return 3; }

			[[nodiscard]]
			bool isCubemapTexture () const noexcept override { return true; }

			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_image; }

			[[nodiscard]]
			std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return m_imageView; }

			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_sampler; }

			[[nodiscard]]
			bool request3DTextureCoordinates () const noexcept override { return true; }

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;

			bool destroyTexture () override;

			[[nodiscard]]
			bool isGrayScale () const noexcept override;

			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept override;

			/** @brief The cubemap's upper-hemisphere illuminance; π until loaded. */
			[[nodiscard]]
			float hemisphereIlluminanceFactor () const noexcept;

			/** @brief The source cubemap (null before a load). */
			[[nodiscard]]
			std::shared_ptr< CubemapResource > localData () const noexcept { return m_localData; }

		private:

			std::shared_ptr< CubemapResource > m_localData;
			std::shared_ptr< Vulkan::Image > m_image;
			std::shared_ptr< Vulkan::ImageView > m_imageView;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
	};
}
