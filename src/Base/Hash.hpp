#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/**
 * @brief Common digests and checksums, bit-exact with the published algorithms:
 * CRC-32 (zlib/PNG), MD5, SHA-1, SHA-256, SHA-512 and HMAC-SHA-256.
 * @note Every digest exists as a streaming class (reset, any number of update calls,
 * one final) and as a one-shot function returning lower-case hexadecimal text.
 * The one-shot functions keep no state and may run on any thread at once; a streaming
 * object belongs to one thread at a time. Nothing here fails: every input has a digest.
 */
namespace Ovl::Base::Hash
{
	/** @brief CRC-32 with the reflected polynomial 0xEDB88320, as used by zlib and PNG. */
	class CRC32 final
	{
		public:

			static constexpr size_t DigestSize{4};

			using Digest = std::array< uint8_t, DigestSize >;

			CRC32 () noexcept = default;

			/** @brief Starts over: the register becomes 0xFFFFFFFF. */
			void reset () noexcept { m_register = 0xFFFFFFFFU; }

			/** @brief Absorbs bytes. A null pointer is accepted with a count of 0. */
			void update (const void * data, size_t size) noexcept;

			/** @brief Writes the checksum as four bytes, most significant first. Does not reset. */
			void final (Digest & digest) const noexcept;

			/** @brief Returns the checksum of the bytes absorbed so far. */
			[[nodiscard]]
			uint32_t value () const noexcept { return ~m_register; }

		private:

			uint32_t m_register{0xFFFFFFFFU};
	};

	/** @brief MD5 message digest. */
	class MD5 final
	{
		public:

			static constexpr size_t BlockSize{64};
			static constexpr size_t DigestSize{16};

			using Digest = std::array< uint8_t, DigestSize >;

			MD5 () noexcept { this->reset(); }

			/** @brief Starts over: zero length and the initial state words. */
			void reset () noexcept;

			/** @brief Absorbs bytes. A null pointer is accepted with a count of 0. */
			void update (const void * data, size_t size) noexcept;

			/** @brief Pads, writes the digest and wipes the buffer. The object must be reset before reuse. */
			void final (Digest & digest) noexcept;

			/** @brief Compresses one 64-byte block into the state (the length is not counted). */
			void transform (const uint8_t * block) noexcept;

			/** @brief Writes 32-bit words as little-endian bytes; size is the byte count (a multiple of 4). */
			static void encode (uint8_t * output, const uint32_t * input, size_t size) noexcept;

			/** @brief Reads little-endian bytes into 32-bit words; size is the byte count (a multiple of 4). */
			static void decode (uint32_t * output, const uint8_t * input, size_t size) noexcept;

		private:

			std::array< uint8_t, BlockSize > m_buffer{};
			std::array< uint32_t, 2 > m_count{};
			std::array< uint32_t, 4 > m_state{};
	};

	/** @brief SHA-1 message digest. */
	class SHA1 final
	{
		public:

			static constexpr size_t BlockSize{64};
			static constexpr size_t DigestSize{20};

			using Digest = std::array< uint8_t, DigestSize >;

			SHA1 () noexcept { this->reset(); }

			/** @brief Starts over: zero counts and the initial state words. */
			void reset () noexcept;

			/** @brief Absorbs bytes; whole blocks are compressed straight from the caller's memory. */
			void update (const void * data, size_t size) noexcept;

			/** @brief Pads, writes the digest. The object must be reset before reuse. */
			void final (Digest & digest) noexcept;

			/** @brief Compresses whole blocks into the state (the length is not counted). */
			void transform (const uint8_t * blocks, size_t blockCount) noexcept;

		private:

			uint64_t m_totalLength{0};
			uint64_t m_length{0};
			std::array< uint8_t, 2 * BlockSize > m_block{};
			std::array< uint32_t, 5 > m_state{};
	};

	/** @brief SHA-256 message digest. Uses the processor's SHA instructions when it has them. */
	class SHA256 final
	{
		public:

			static constexpr size_t BlockSize{64};
			static constexpr size_t DigestSize{32};

			using Digest = std::array< uint8_t, DigestSize >;

			SHA256 () noexcept { this->reset(); }

			/** @brief Starts over: zero counts and the initial hash values. */
			void reset () noexcept;

			/** @brief Absorbs bytes; whole blocks are compressed straight from the caller's memory. */
			void update (const void * data, size_t size) noexcept;

			/** @brief Pads, writes the digest. The object must be reset before reuse. */
			void final (Digest & digest) noexcept;

			/** @brief Compresses whole blocks into the state (the length is not counted). */
			void transform (const uint8_t * blocks, size_t blockCount) noexcept;

			/** @brief The 64 round constants. */
			static const std::array< uint32_t, 64 > sha256_k;

		private:

			uint64_t m_totalLength{0};
			uint64_t m_length{0};
			std::array< uint8_t, 2 * BlockSize > m_block{};
			std::array< uint32_t, 8 > m_state{};
	};

	/** @brief SHA-512 message digest. */
	class SHA512 final
	{
		public:

			static constexpr size_t BlockSize{128};
			static constexpr size_t DigestSize{64};

			using Digest = std::array< uint8_t, DigestSize >;

			SHA512 () noexcept { this->reset(); }

			/** @brief Starts over: zero counts and the initial hash values. */
			void reset () noexcept;

			/** @brief Absorbs bytes; whole blocks are compressed straight from the caller's memory. */
			void update (const void * data, size_t size) noexcept;

			/** @brief Pads, writes the digest. The object must be reset before reuse. */
			void final (Digest & digest) noexcept;

			/** @brief Compresses whole blocks into the state (the length is not counted). */
			void transform (const uint8_t * blocks, size_t blockCount) noexcept;

			/** @brief The 80 round constants. */
			static const std::array< uint64_t, 80 > sha512_k;

		private:

			uint64_t m_totalLength{0};
			uint64_t m_length{0};
			std::array< uint8_t, 2 * BlockSize > m_block{};
			std::array< uint64_t, 8 > m_state{};
	};

	/**
	 * @brief The two SHA-256 block compressors behind SHA256::transform, exposed so that
	 * they can be checked against each other. transform picks the accelerated one when
	 * the processor supports it.
	 */
	namespace Detail
	{
		/** @brief Compresses whole blocks with plain integer code. */
		void sha256CompressPortable (uint32_t * state, const uint8_t * blocks, size_t blockCount) noexcept;

		/** @brief Returns whether the processor has the SHA and SSE4.1 instructions. */
		[[nodiscard]]
		bool sha256HardwareAvailable () noexcept;

		/** @brief Compresses whole blocks with the SHA instructions. Only call when sha256HardwareAvailable() is true. */
		void sha256CompressHardware (uint32_t * state, const uint8_t * blocks, size_t blockCount) noexcept;
	}

	/** @brief Returns the MD5 digest of a text, 32 lower-case hexadecimal digits. */
	[[nodiscard]]
	std::string md5 (std::string_view text);

	/** @brief Returns the SHA-1 digest of a text, 40 lower-case hexadecimal digits. */
	[[nodiscard]]
	std::string sha1 (std::string_view text);

	/** @brief Returns the SHA-256 digest of a text, 64 lower-case hexadecimal digits. */
	[[nodiscard]]
	std::string sha256 (std::string_view text);

	/** @brief Returns the SHA-512 digest of a text, 128 lower-case hexadecimal digits. */
	[[nodiscard]]
	std::string sha512 (std::string_view text);

	/** @brief Returns the CRC-32 of a text, 8 lower-case hexadecimal digits (the usual printed form). */
	[[nodiscard]]
	std::string crc32 (std::string_view text);

	/** @brief Returns the HMAC-SHA-256 of a message under a key, 64 lower-case hexadecimal digits. */
	[[nodiscard]]
	std::string hmacSha256 (std::string_view key, std::string_view message);
}
