#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ovl::Graphics::KTX2
{
	/** @brief The 12 bytes every KTX 2.0 file begins with. */
	inline constexpr std::array< uint8_t, 12 > Identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

	/** @brief The fixed header: identifier, nine 32-bit fields, then the section index. */
	inline constexpr size_t HeaderBytes{80};

	/** @brief One entry of the level index: byte offset, byte length, inflated byte length (three u64). */
	inline constexpr size_t LevelIndexEntryBytes{24};

	/** @brief No container holds more levels: a 32-bit extent has at most 32 halvings to 1. */
	inline constexpr uint32_t MaxLevels{32};

	/** @brief The largest level a reader inflates (1 GiB): a small zstd stream cannot make it allocate more. */
	inline constexpr uint64_t MaxInflatedLevelBytes{uint64_t{1} << 30};

	/** @brief The supercompression schemes of the standard. */
	enum class Supercompression : uint32_t
	{
		None = 0,
		BasisLZ = 1,
		Zstandard = 2,
		ZLIB = 3
	};

	/** @brief Data format descriptor colour models this code names. */
	inline constexpr uint8_t ColorModelRGBSDA{1};
	inline constexpr uint8_t ColorModelETC1S{163};
	inline constexpr uint8_t ColorModelUASTC{166};

	/** @brief Data format descriptor transfer functions. */
	inline constexpr uint8_t TransferLinear{1};
	inline constexpr uint8_t TransferSRGB{2};

	/** @brief What the code knows of a Vulkan format: its texel block and the bytes one block takes. */
	struct FormatInfo
	{
		uint32_t blockBytes{0};
		uint8_t blockWidth{1};
		uint8_t blockHeight{1};
		/** @brief The descriptor colour model a writer declares (0 when the writer does not describe the format). */
		uint8_t colorModel{0};
		bool blockCompressed{false};
		bool sRGB{false};
	};

	/** @brief The block layout of a Vulkan format, or nothing for a format this code does not know. Pure. */
	[[nodiscard]]
	std::optional< FormatInfo > formatInfo (uint32_t vkFormat) noexcept;

	/** @brief The shape of a texture as the header gives it (a height of 0 is a 1D texture, a depth of 0 not 3D). */
	struct Description
	{
		uint32_t vkFormat{0};
		uint32_t typeSize{1};
		uint32_t width{0};
		uint32_t height{0};
		uint32_t depth{0};
		/** @brief 0 for a texture that is not an array. */
		uint32_t layerCount{0};
		/** @brief 1, or 6 for a cubemap. */
		uint32_t faceCount{1};
		/** @brief 0 asks the loader to generate the chain from the one stored level. */
		uint32_t levelCount{1};
	};

	/** @brief The fields of the basic data format descriptor block that readers use. */
	struct DataFormat
	{
		uint8_t colorModel{0};
		uint8_t colorPrimaries{0};
		uint8_t transferFunction{0};
		uint8_t flags{0};
		std::array< uint8_t, 4 > texelBlockDimension{};
		uint8_t bytesPlane0{0};
		uint32_t sampleCount{0};
	};

	/** @brief One level of the index as the file states it. */
	struct LevelEntry
	{
		uint64_t byteOffset{0};
		uint64_t byteLength{0};
		uint64_t uncompressedByteLength{0};
	};

	/** @brief The extent of a level: max(1, extent >> level) per used dimension. */
	[[nodiscard]]
	constexpr uint32_t
	levelExtent (uint32_t extent, uint32_t level) noexcept
	{
		if ( level >= 32 )
		{
			return 1;
		}

		const auto shifted = extent >> level;

		return shifted == 0 ? 1 : shifted;
	}

	/**
	 * @brief A checked view of a KTX 2.0 file held in memory: every header field, level index entry, descriptor
	 * and key/value entry has been checked against the bytes, and every level's size against its format and extent.
	 * @note The view does not own the bytes: they must outlive it. Read-only after parse(): any thread may read.
	 * Basis Universal payloads (BasisLZ, UASTC) are refused: this engine does not transcode them.
	 */
	class Reader final
	{
		public:

			/**
			 * @brief Checks the whole container structure (not the inflated payloads).
			 * @param error Receives the reason of a refusal, in words.
			 * @return The view, or nothing when the bytes are not a container this code reads.
			 */
			[[nodiscard]]
			static std::optional< Reader > parse (std::span< const uint8_t > bytes, std::string & error);

			[[nodiscard]]
			const Description & description () const noexcept { return m_description; }

			[[nodiscard]]
			Supercompression supercompression () const noexcept { return m_supercompression; }

			[[nodiscard]]
			const DataFormat & dataFormat () const noexcept { return m_dataFormat; }

			[[nodiscard]]
			const FormatInfo & format () const noexcept { return m_format; }

			/** @brief The levels stored: the header's level count, or 1 when it asks for generation. */
			[[nodiscard]]
			uint32_t storedLevelCount () const noexcept { return static_cast< uint32_t >(m_levels.size()); }

			[[nodiscard]]
			const LevelEntry & levelEntry (uint32_t level) const noexcept { return m_levels[level]; }

			/** @brief The layers stored (1 for a texture that is not an array). */
			[[nodiscard]]
			uint32_t layers () const noexcept { return m_description.layerCount == 0 ? 1 : m_description.layerCount; }

			/** @brief The bytes of one face of one layer at a level (every depth slice of a 3D level). */
			[[nodiscard]]
			uint64_t imageBytes (uint32_t level) const noexcept;

			/**
			 * @brief The whole payload of a level (every layer, face and slice), inflated when supercompressed.
			 * @return False with the reason when the level cannot be inflated to its declared size; out is then empty.
			 */
			bool levelData (uint32_t level, std::vector< uint8_t > & out, std::string & error) const;

			/** @brief The payload of a level as stored in the file (still supercompressed, if it is). */
			[[nodiscard]]
			std::span< const uint8_t > storedLevelData (uint32_t level) const noexcept;

			/** @brief The key/value entries in file order (the value includes a terminating NUL when the writer put one). */
			[[nodiscard]]
			const std::vector< std::pair< std::string, std::vector< uint8_t > > > & keyValues () const noexcept { return m_keyValues; }

			/** @brief The value of the first entry of that key, or null. */
			[[nodiscard]]
			const std::vector< uint8_t > * findValue (std::string_view key) const noexcept;

		private:

			Reader () noexcept = default;

			bool readDataFormat (std::string & error);

			bool readKeyValues (std::string & error);

			bool readLevelIndex (std::string & error);

			std::span< const uint8_t > m_bytes;
			Description m_description;
			Supercompression m_supercompression{Supercompression::None};
			DataFormat m_dataFormat;
			FormatInfo m_format;
			std::vector< LevelEntry > m_levels;
			std::vector< std::pair< std::string, std::vector< uint8_t > > > m_keyValues;
			uint64_t m_indexEnd{0};
			uint32_t m_dfdOffset{0};
			uint32_t m_dfdLength{0};
			uint32_t m_kvdOffset{0};
			uint32_t m_kvdLength{0};
			uint64_t m_sgdOffset{0};
			uint64_t m_sgdLength{0};
	};

	/**
	 * @brief Assembles a KTX 2.0 file: the shape, every image, the key/value entries, then serialize() lays out
	 * the header, index, descriptor, entries (sorted by key) and the levels (smallest first, aligned as the
	 * standard asks), optionally supercompressed with zstd.
	 * @note A plain object used by one thread at a time.
	 */
	class Builder final
	{
		public:

			/**
			 * @brief A builder with zero-filled levels for a shape this code can describe.
			 * @return Nothing, with the reason, for a format without a descriptor here or an inconsistent shape.
			 */
			[[nodiscard]]
			static std::optional< Builder > create (const Description & description, std::string & error);

			/** @brief Copies one image (one face of one layer at a level); false with the reason for a bad index or size. */
			bool setImage (uint32_t level, uint32_t layer, uint32_t face, std::span< const uint8_t > bytes, std::string & error);

			/** @brief Adds or replaces an entry; false for an empty key or a key holding a NUL. */
			bool setKeyValue (std::string_view key, std::span< const uint8_t > value, std::string & error);

			/**
			 * @brief The whole file. zstdLevel 0 stores the levels as they are, 1 to 22 supercompresses them.
			 * @return False with the reason on a compression failure or a level out of range.
			 */
			bool serialize (uint32_t zstdLevel, std::vector< uint8_t > & out, std::string & error) const;

			[[nodiscard]]
			const Description & description () const noexcept { return m_description; }

		private:

			Builder () noexcept = default;

			[[nodiscard]]
			std::vector< uint8_t > dataFormatDescriptor () const;

			Description m_description;
			FormatInfo m_format;
			std::vector< std::vector< uint8_t > > m_levels;
			std::vector< uint64_t > m_imageBytes;
			std::map< std::string, std::vector< uint8_t > > m_keyValues;
	};
}
