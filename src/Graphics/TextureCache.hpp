#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Graphics
{
	/**
	 * @brief Block-compressed mip chains kept on disk, so that a texture is compressed once and read back on later runs.
	 * Entries are files "<16 hex digits of the key>.bc7cache" in the cache directory's "texture-cache" folder:
	 * "BC7C", version 6, the block format, the level count (1 to 20), then per level width, height, byte size and blocks
	 * (u32 little-endian fields).
	 * @note The entries are outside input: an entry is used only when its format and its level 0 match the request and
	 * every level below has the extent that halving level 0 gives (rounded down, at least 1) and the bytes of that
	 * extent; a damaged one (or anything not a regular file, or larger than the request's chain) is erased and written
	 * again. Entries are written beside their name and renamed into
	 * place, so a reader sees a whole entry or none. No lock and no mutable state but the directory (set by the
	 * start and the stop): any number of loading threads may use it at once.
	 */
	class TextureCache final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"TextureCacheService"};
			static constexpr auto TracerTag{ClassId};

			/** @brief The setting that switches the cache (default on). */
			static constexpr auto EnabledKey{"Core/Graphics/Texture/EnableTextureCache"};

			/** @brief The folder of the entries in the cache directory, and their extension. */
			static constexpr auto DirectoryName{"texture-cache"};
			static constexpr auto Extension{".bc7cache"};

			static constexpr uint32_t Magic{0x43374342};
			static constexpr uint32_t Version{6};
			static constexpr uint32_t MaxLevels{20};
			/** @brief The largest entry read (a whole BC7 chain of 16384 x 16384 is about 358 MB). */
			static constexpr uint64_t MaxEntryBytes{512ULL << 20U};

			using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

			/** @param compressor The renderer's compressor; both must outlive the cache. Nothing is read or made yet. */
			TextureCache (PrimaryServices & primaryServices, const TextureCompressor & compressor) noexcept;

			TextureCache (const TextureCache & copy) = delete;
			TextureCache (TextureCache && other) = delete;
			TextureCache & operator= (const TextureCache & copy) = delete;
			TextureCache & operator= (TextureCache && other) = delete;

			~TextureCache () override = default;

			/**
			 * @brief The key of a request: FNV-1a over the pixel bytes (each read as a signed byte), then width, height,
			 * channel count and requested mip count combined, then the format (BC5, BC4) or the colour space (BC7 linear),
			 * then a marker when the alpha is data (BC7 only: the other formats have no alpha).
			 */
			[[nodiscard]]
			static uint64_t cacheKey (const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, bool alphaIsData = false) noexcept;

			/** @brief The entry file of a key in the cache directory (empty directory: the cache is off). */
			[[nodiscard]]
			std::filesystem::path cacheFilePath (uint64_t key) const;

			/** @brief Whether entries are read and written: started, with the setting on and a usable directory. */
			[[nodiscard]]
			bool isEnabled () const noexcept { return !m_directory.empty(); }

			/**
			 * @brief The stored chain of a key when its entry is whole and matches the format and the level 0 size (0 x 0:
			 * any size); empty otherwise. A damaged entry is erased (with a Warning when its sizes lie).
			 */
			[[nodiscard]]
			std::vector< CompressedMipLevel > tryLoad (uint64_t key, BlockFormat format, uint32_t width = 0, uint32_t height = 0) const;

			/** @brief Writes an entry beside its name and renames it into place; false (traced) for an empty chain or a failure. */
			bool store (uint64_t key, BlockFormat format, const std::vector< CompressedMipLevel > & chain) const;

			/**
			 * @brief The stored chain of the request, else the compressor's, stored for the next run (a failed store only
			 * warns). @return Empty when compression failed or was stopped. Any thread.
			 */
			[[nodiscard]]
			std::vector< CompressedMipLevel > getOrCompress (const std::string & name, const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, std::stop_token stopToken) const;

			/** @brief getOrCompress() of a pixmap whose alpha may be data rather than coverage (TextureCompressor::compress()). Any thread. */
			[[nodiscard]]
			std::vector< CompressedMipLevel > getOrCompress (const std::string & name, const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, bool alphaIsData, std::stop_token stopToken) const;

			/** @brief Erases every ".bc7cache" file of the cache directory (nothing else); traces the count. */
			void clearCache () const;

			/** @brief The requests answered from disk since the start. */
			[[nodiscard]]
			uint64_t hits () const noexcept { return m_hits.load(std::memory_order_relaxed); }

			/** @brief The requests that were compressed since the start. */
			[[nodiscard]]
			uint64_t compressions () const noexcept { return m_compressions.load(std::memory_order_relaxed); }

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			PrimaryServices & m_primaryServices;
			const TextureCompressor & m_compressor;
			std::filesystem::path m_directory;
			mutable std::atomic_uint64_t m_hits{0};
			mutable std::atomic_uint64_t m_compressions{0};
	};
}
