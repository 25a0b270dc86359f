#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <json/value.h>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "KTX2Decoder.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Graphics
{
	/**
	 * @brief A block-compressed mip chain read from a KTX2 file of the "GPUTextures" store (or from a container held in
	 * memory), uploaded by textures without any CPU compression. The chain is kept for the resource's life.
	 * @note Loads run on a loading thread; once the resource is Loaded its chain is read-only and any thread may read it.
	 * Messages go under "CompressedImageResource".
	 */
	class CompressedImageResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("CompressedImageResource");
			static constexpr auto TracerTag{ClassId};
			static constexpr uint8_t Complexity{0};

			/** @brief The setting that bounds the first delivered level's width and height. */
			static constexpr auto MaxDimensionKey{"Core/Graphics/Texture/MaxDimension"};
			static constexpr uint32_t DefaultMaxDimension{4096};

			CompressedImageResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
				: ResourceTrait{serviceProvider, std::move(name), flags}
			{

			}

			/** @brief "Core/Graphics/Texture/MaxDimension" (stored with its default 4096 when absent; no range check). */
			[[nodiscard]]
			static uint32_t maxDimension (Settings & settings);

			/**
			 * @brief Builds the built-in image (the "Default" resource): 64 × 64 Perlin noise compressed to one BC7 level
			 * by the renderer's texture compressor. False (the load failed) when the compressor cannot be reached.
			 */
			bool load () override;

			/**
			 * @brief Loads a KTX2 file. The resource's name must be a GPU texture name (<TextureName>.<Purpose>) and the
			 * container's format must hold the channels its purposes need. False, the resource Failed, otherwise.
			 */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused: a compressed image has no JSON description. */
			bool load (const Json::Value & data) override;

			/**
			 * @brief A manual load from a KTX2 container held in memory (no name or channel check), its levels within the
			 * pixel budget ("Core/Import/ImageMaxPixels") and counted on the account of the model's pictures when one is given.
			 */
			bool load (std::span< const uint8_t > bytes, Base::PixelFactory::PictureAccount * account = nullptr);

			/** @brief The size of the object plus the bytes of every level. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The chain and its format (empty until the load succeeded). Read it once the resource is Loaded. */
			[[nodiscard]]
			const KTX2Decoder::Result & result () const noexcept { return m_result; }

		private:

			/** @brief One BC7 level of the default pixmap from the renderer's compressor; empty data when unreachable. */
			[[nodiscard]]
			CompressedMipLevel compressDefaultPixmap (const Base::PixelFactory::Pixmap< uint8_t > & pixmap) const;

			KTX2Decoder::Result m_result;
	};
}
