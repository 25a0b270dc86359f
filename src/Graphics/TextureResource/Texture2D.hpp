#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "SourcedTexture.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled 2D texture of an image resource: its pixels become a mip chain (box-filtered on the CPU, in
	 * linear light for sRGB textures), top levels skipped by the settings unless full resolution is asked, uploaded
	 * as one image with a 2D view and a shared sampler that follows the texture's addressing modes. Opaque grey images
	 * are stored as one channel and sampled as grey.
	 * @note Messages go under "Texture2DResource". The GPU objects are made on the loading thread that completes the
	 * image; the queries may be called from any thread.
	 */
	class Texture2D final : public SourcedTexture< Texture2D, ImageResource >
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("Texture2DResource");
			static constexpr uint8_t Complexity{1};
			static constexpr auto SourceStore{"Images"};
			static constexpr auto SourceWhat{"image"};

			/** @brief How a block-compressed creation from pixels ended. */
			enum class CompressionOutcome : uint8_t
			{
				Created,
				FallBack,
				Stopped
			};

			/** @brief The levels wanted, counted from full resolution, and the top levels left out of the upload. */
			struct MipLevels
			{
				uint32_t count{1};
				uint32_t skipped{0};
			};

			Texture2D (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: SourcedTexture{serviceProvider, std::move(name), flags, Flat2D}
			{

			}

			using SourcedTexture::load;

			/**
			 * @brief The texture of a compressed image (a KTX2 chain), uploaded unchanged.
			 * @return false, with an Error, for a null image or a refused dependency.
			 */
			bool load (const std::shared_ptr< CompressedImageResource > & compressedImage);

			/** @brief Falls back to the image store's loaded default image, dropping a failed compressed image. */
			bool onDependencyFailed (const Resources::ResourceTrait & dependency) override;

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;

			[[nodiscard]]
			bool isBinaryAlphaMask () const noexcept override;

			/** @brief The compressed source (null unless loaded from one). */
			[[nodiscard]]
			std::shared_ptr< CompressedImageResource > compressedData () const noexcept { return m_compressedData; }

			/**
			 * @brief The compressed upload path: the chain as it is (sRGB partner format when asked), top levels skipped.
			 * @return false, with an Error, without levels, without block-compression support or on a failed upload.
			 */
			bool createFromCompressedData (Renderer & renderer);

			/** @brief The pixel upload path: lease, Y flip, level arithmetic, upload, release mark. */
			bool createFromPixelData (Renderer & renderer, const std::stop_token & stopToken);

			/** @brief Whether pixels are block-compressed: BC support, "Core/Graphics/Texture/BlockCompression" and a started compressor. */
			[[nodiscard]]
			static bool blockCompressionWanted (Renderer & renderer);

			/**
			 * @brief Compresses the chain with the renderer's compressor (BC7, BC5 for normal maps, BC4 for opaque grey) and
			 * uploads the kept levels. An empty chain or a failed upload is a Warning and falls back; a stop ends it.
			 */
			CompressionOutcome createCompressedImage (Renderer & renderer, const Base::PixelFactory::Pixmap< uint8_t > & pixmap, const MipLevels & mipLevels, const std::stop_token & stopToken);

			/** @brief Builds the kept levels and uploads them uncompressed. @return false, with an Error, on failure. */
			bool createUncompressedImage (Renderer & renderer, const Base::PixelFactory::Pixmap< uint8_t > & pixmap, const MipLevels & mipLevels);

			/** @brief Whether R8_SRGB is sampled, blitted both ways and filtered linearly with optimal tiling. */
			[[nodiscard]]
			static bool supportsGreyScaleColour (Renderer & renderer);

			/** @brief The top levels to skip: 0 at full resolution, else the normal, albedo (sRGB) or data setting. */
			[[nodiscard]]
			uint32_t skippedMipLevels (Settings & settings) const;

			/** @brief The level arithmetic of an image of that size for the requested and skipped levels. */
			[[nodiscard]]
			static MipLevels computeMipLevels (uint32_t width, uint32_t height, uint32_t requested, uint32_t skippedSetting) noexcept;

			/** @brief The sampler name of a pair of addressing modes: "Texture2D", or "Texture2D-" and one letter (R, M, C) per axis. */
			[[nodiscard]]
			static std::string samplerName (AddressMode modeU, AddressMode modeV);

		private:

			std::shared_ptr< CompressedImageResource > m_compressedData;
	};
}
