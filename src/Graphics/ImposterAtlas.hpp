#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class Image;
	class ImageView;
	class Sampler;
	class TransferManager;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief The two images of an imposter: a square grid of pre-rendered views of an object, one RGBA8 sRGB image of
	 * albedo and one RGBA16F image of surface normals, each with its mip chain. Cell (i, j) covers the pixels
	 * [i × cellSize, (i + 1) × cellSize) × [j × cellSize, (j + 1) × cellSize) from the first row, and shows the object
	 * from the hemi-octahedral direction of (i, j) / (gridSize - 1). The bake target copies its renders in; materials
	 * sample the two textures, which share one sampler.
	 * @note Made and baked by the rendering thread (creation takes the transfer mutex); afterwards only read. Shared by
	 * the scene toolkit and the materials that draw it.
	 */
	class ImposterAtlas final
	{
		public:

			static constexpr auto TracerTag{"ImposterAtlas"};

			/** @brief The level count whose sampler is named plainly "ImposterAtlas" (the tree imposters' 8 × 128 px, 5 levels). */
			static constexpr uint32_t DefaultMipLevels{5};

			/**
			 * @brief Stores the name and the clamped sizes: at least 2 cells per side, at least 1 pixel per cell, and from 1
			 * (asked 0) to floor(log2(cellSize)) + 1 levels, so a cell covers a pixel at the smallest level. Creates nothing.
			 */
			ImposterAtlas (std::string name, uint32_t gridSize, uint32_t cellSize, uint32_t mipLevels) noexcept;

			ImposterAtlas (const ImposterAtlas & copy) = delete;
			ImposterAtlas (ImposterAtlas && other) = delete;
			ImposterAtlas & operator= (const ImposterAtlas & copy) = delete;
			ImposterAtlas & operator= (ImposterAtlas && other) = delete;

			~ImposterAtlas ();

			/** @brief The sampler name of a level count: "ImposterAtlas" for DefaultMipLevels, else followed by the count in decimal. */
			[[nodiscard]]
			static std::string samplerName (uint32_t mipLevels);

			/**
			 * @brief Takes the sampler, makes both images cleared to transparent black in the shader-read layout, their views
			 * and the two textures; true at once when created. @return false, with an Error, on failure (nothing kept).
			 */
			bool create (Renderer & renderer);

			/** @brief Whether both atlas textures exist and are created. */
			[[nodiscard]]
			bool isCreated () const noexcept;

			/**
			 * @brief Records the copy of the bake's albedo and normal images (gridSize × cellSize square, in the
			 * transfer-source layout when the commands run) into the atlas with their mip chains, and marks the atlas baked.
			 * @return false when the atlas is not created (an Error, nothing recorded), else true.
			 */
			bool recordBake (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & albedo, const Vulkan::Image & normal);

			/**
			 * @brief Records the blit of level 0 of a source (transfer-source layout) into one atlas image (shader-read
			 * layout) and the rebuild of its mip chain, leaving the atlas image in the shader-read layout.
			 */
			void recordCopyAndMips (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & source, Vulkan::Image & target) const;

			/**
			 * @brief Downloads level 0 of the albedo image and writes it to the file (format by its extension), replacing
			 * one there. Blocks; takes the transfer mutex. @return false without an albedo image (silently), with an Error
			 * when the download fails, else the writer's result.
			 */
			bool writeAlbedo (Vulkan::TransferManager & transferManager, const std::filesystem::path & filepath) const;

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			/** @brief The albedo texture; null before creation. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::TextureInterface > albedoTexture () const noexcept;

			/** @brief The normal texture; null before creation. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::TextureInterface > normalTexture () const noexcept;

			/** @brief Views per side of the grid, at least 2. */
			[[nodiscard]]
			uint32_t gridSize () const noexcept { return m_gridSize; }

			/** @brief Pixels per side of one view, at least 1. */
			[[nodiscard]]
			uint32_t cellSize () const noexcept { return m_cellSize; }

			/** @brief Pixels per side of the atlas: gridSize × cellSize. */
			[[nodiscard]]
			uint32_t side () const noexcept { return m_gridSize * m_cellSize; }

			[[nodiscard]]
			uint32_t mipLevels () const noexcept { return m_mipLevels; }

			/** @brief Whether a bake has been recorded. */
			[[nodiscard]]
			bool baked () const noexcept { return m_baked; }

		private:

			class AtlasTexture;

			/** @brief One atlas image and its view, cleared and left in the shader-read layout; false with an Error. */
			[[nodiscard]]
			bool makeImage (Renderer & renderer, VkFormat format, const std::string & imageName, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const;

			/** @brief Drops the textures, the views and the images. */
			void release () noexcept;

			std::string m_name;
			std::shared_ptr< Vulkan::Image > m_albedoImage;
			std::shared_ptr< Vulkan::Image > m_normalImage;
			std::shared_ptr< AtlasTexture > m_albedoTexture;
			std::shared_ptr< AtlasTexture > m_normalTexture;
			uint32_t m_gridSize;
			uint32_t m_cellSize;
			uint32_t m_mipLevels;
			bool m_baked{false};
	};
}
