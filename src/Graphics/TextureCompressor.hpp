#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include <volk.h>

#include "Base/PixelFactory/Pixmap.hpp"
#include "ServiceInterface.hpp"

namespace Ovl::Base
{
	class ThreadPool;
}

namespace Ovl::Graphics
{
	/** @brief The GPU block formats the engine compresses to. */
	enum class BlockFormat : uint8_t
	{
		BC7 = 0,
		BC5 = 1,
		BC4 = 2
	};

	/** @brief "BC7", "BC5", "BC4", or "Unknown" for any other value. */
	[[nodiscard]]
	const char * to_cstring (BlockFormat format) noexcept;

	/**
	 * @brief One block-compressed mip level: ceil(width / 4) × ceil(height / 4) blocks in row-major order, 16 bytes a
	 * block in BC7 and BC5, 8 in BC4. An empty data vector means "no result".
	 */
	struct CompressedMipLevel
	{
		std::vector< uint8_t > data;
		uint32_t width{0};
		uint32_t height{0};
	};

	/**
	 * @brief Turns 8-bit pixmaps into BC7 (colour), BC5 (tangent-space normal maps) or BC4 (opaque grey) mip chains on the CPU.
	 * @note The renderer owns one. Accepted pixmaps everywhere: non-zero size, data, 1 (grey) or 4 (RGBA) channels.
	 * Compression keeps no mutable state: once initialised, any number of threads may compress at once. The blocks of a
	 * level are spread over the thread pool given at construction (the calling thread takes part, so a pool job may
	 * compress); the output does not depend on the pool or its size.
	 */
	class TextureCompressor final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"TextureCompressorService"};

			using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

			/** @brief Builds the service; without a pool the blocks are encoded on the calling thread. */
			explicit TextureCompressor (std::shared_ptr< Base::ThreadPool > threadPool = nullptr) noexcept;

			~TextureCompressor () override = default;

			TextureCompressor (const TextureCompressor & copy) = delete;
			TextureCompressor (TextureCompressor && other) = delete;
			TextureCompressor & operator= (const TextureCompressor & copy) = delete;
			TextureCompressor & operator= (TextureCompressor && other) = delete;

			/**
			 * @brief Compresses the mip chain of a pixmap, level 0 first.
			 * @param mipCount 0 for the full chain; a larger count than the full chain is lowered to it.
			 * @param sRGB With BC7, the levels are reduced in linear light (the Vulkan format is the sRGB one).
			 * @param stopToken Checked before each row of blocks and after the chain.
			 * @return The levels; empty for an invalid pixmap or an unstarted service (Error), for a failed base level (Error)
			 * or a stop (no message). A chain cut by a failing level keeps the levels made before it (Error). Any thread.
			 */
			[[nodiscard]]
			std::vector< CompressedMipLevel > compress (const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, std::stop_token stopToken) const;

			/**
			 * @brief compress() of a pixmap whose alpha may be data (a packed map) rather than coverage: with alphaIsData,
			 * BC7 levels keep the colour under transparent texels and the alpha as it downsamples. Any thread.
			 */
			[[nodiscard]]
			std::vector< CompressedMipLevel > compress (const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, bool alphaIsData, std::stop_token stopToken) const;

			/** @brief One BC7 level of the pixmap as given (no chain, no stop); empty data on failure (Error). Any thread. */
			[[nodiscard]]
			CompressedMipLevel compressSingle (const Pixmap & pixmap) const;

			/** @brief True for a valid 1-channel pixmap, or a 4-channel one whose pixels all have R = G = B and A = 255. */
			[[nodiscard]]
			static bool isOpaqueGrey (const Pixmap & pixmap) noexcept;

			/** @brief BC5 for a linear normal map, BC4 for linear opaque grey, BC7 otherwise (an sRGB normal map: Error, BC7). */
			[[nodiscard]]
			static BlockFormat selectFormat (const Pixmap & pixmap, bool sRGB, bool normalMap) noexcept;

			/** @brief The Vulkan format of a block format (sRGB only changes BC7); VK_FORMAT_UNDEFINED for an unknown value. */
			[[nodiscard]]
			static VkFormat vulkanFormat (BlockFormat format, bool sRGB) noexcept;

			/** @brief Single-channel formats (R8, BC4) sample as opaque grey (R, R, R, 1); every other format is identity. */
			[[nodiscard]]
			static VkComponentMapping componentMapping (VkFormat format) noexcept;

		private:

			/** @copydoc ServiceInterface::onInitialize() */
			bool onInitialize () override;

			/** @copydoc ServiceInterface::onTerminate() */
			bool onTerminate () override;

			/** @brief One level in a format; empty data when stopped (the token may be null: never stopped). */
			[[nodiscard]]
			CompressedMipLevel compressLevel (const Pixmap & level, BlockFormat format, const std::stop_token * stopToken) const;

			std::shared_ptr< Base::ThreadPool > m_threadPool;
	};
}
