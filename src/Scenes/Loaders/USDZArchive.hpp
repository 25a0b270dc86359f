#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "USDReader.hpp"

namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief A USDZ archive held for one import: its bytes (mapped read-only when possible), its entry table, the root
	 * layer to open, and the asset resolution that finds every layer and image a stage names among its entries, never
	 * on disk.
	 * @note Opened and equipped on the loading thread; read-only afterwards, so bytes() may be called from any thread
	 * while a shared pointer keeps the archive alive. Messages use the tag "USDLoader".
	 */
	class USDZArchive final
	{
		public:

			/** @brief The 21 extensions whose assets the archive answers, in registration order ("*" last). */
			static constexpr std::string_view HandledExtensions[]{"usd", "usda", "usdc", "USD", "USDA", "USDC", "png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tga", "TGA", "exr", "EXR", "hdr", "HDR", "mdl", "MDL", "*"};

			USDZArchive () noexcept = default;
			USDZArchive (const USDZArchive &) = delete;
			USDZArchive & operator= (const USDZArchive &) = delete;
			USDZArchive (USDZArchive &&) = delete;
			USDZArchive & operator= (USDZArchive &&) = delete;
			~USDZArchive () = default;

			/** @brief Takes the archive from a file: mapped, or read into memory when mapping fails; false after an Error. */
			bool open (const std::filesystem::path & path);

			/** @brief Takes the archive from bytes handed over (name for messages only); false after an Error. */
			bool openMemory (std::vector< std::byte > bytes, const std::string & name);

			/** @brief Reads the entry table and chooses the root layer (the USD layer stored first); false after an Error. */
			bool readTable (const std::string & name);

			/** @brief Installs the archive as the resolver's handler of every extension a stage may reference. */
			void equip (USD::Reader::AssetResolver & resolver);

			/** @brief The entry an asset path names (exact, normalised, prefixed, then a unique suffix); false when none. */
			[[nodiscard]]
			bool resolve (const std::string & assetPath, const std::vector< std::string > & searchPaths, std::string & entryName) const;

			/** @brief Splits at "/" and "\", drops empty and "." segments, lets ".." remove one, joins with "/". Pure. */
			[[nodiscard]]
			static std::string normalize (std::string_view path);

			/** @brief The bytes of an entry, by exact name, and their count; null and 0 when it does not exist. Any thread. */
			[[nodiscard]]
			const std::byte * bytes (const std::string & entryName, size_t & size) const noexcept;

			/** @brief Where an entry lies in the archive file (offset, length); empty when missing or after openMemory(). */
			[[nodiscard]]
			std::optional< std::pair< uint64_t, uint64_t > > entryRange (const std::string & entryName) const noexcept;

			/** @brief True when the text after the last "." is usd, usda or usdc, in any case. Pure. */
			[[nodiscard]]
			static bool isUSDName (std::string_view entryName) noexcept;

			/* The three functions of the resolver's handler; user data is the archive. 0 found, -1 not in it, -2 bad argument or short buffer. */
			static int resolveHandler (const char * assetPath, const std::vector< std::string > & searchPaths, std::string * resolvedPath, std::string * error, void * userData);
			static int sizeHandler (const char * assetPath, uint64_t * size, std::string * error, void * userData);
			static int readHandler (const char * assetPath, uint64_t requestedSize, uint8_t * buffer, uint64_t * readSize, std::string * error, void * userData);

			/** @brief The entry name of the root layer. */
			[[nodiscard]] const std::string & rootLayer () const noexcept { return m_rootLayer; }

			/** @brief rootLayer() before its last "/", empty when it has none. */
			[[nodiscard]] const std::string & rootDirectory () const noexcept { return m_rootDirectory; }

			/** @brief The path open() was given; empty after openMemory(). */
			[[nodiscard]] const std::filesystem::path & archivePath () const noexcept { return m_archivePath; }

			/** @brief Whether the bytes are a mapping of the file. */
			[[nodiscard]] bool mapped () const noexcept { return m_mapped; }

			/** @brief The number of entries of the table. */
			[[nodiscard]] size_t entryCount () const noexcept { return m_assetTable.entries.size(); }

		private:

			/** @brief The (begin, end) of an entry found by exact name with begin below end; null otherwise. */
			[[nodiscard]]
			const std::pair< size_t, size_t > * entry (std::string_view entryName) const noexcept;

			USD::Reader::MappedFile m_mappedFile;
			std::vector< std::byte > m_ownedBytes;
			const std::byte * m_archiveData{nullptr};
			uint64_t m_archiveSize{0};
			USD::Reader::USDZAsset m_assetTable;
			std::string m_rootLayer;
			std::string m_rootDirectory;
			std::filesystem::path m_archivePath;
			USD::Reader::AssetResolver * m_equippedResolver{nullptr};
			bool m_mapped{false};
	};
}
