/*
 * Computes CRC-32, MD5, SHA-1, SHA-256 and SHA-512 incrementally, plus one-shot hex digests and
 * HMAC-SHA-256. Each hasher takes bytes through update() in pieces of any size and writes its
 * result in final(). The SHA classes share one buffering and padding scheme, which calls back
 * their transform() with whole blocks, while MD5 keeps its own bit counter and buffer. SHA-256
 * picks between a portable and a processor-specific compression at run time. After final() the
 * block hashers hold a finished state, so reset() must come before the next message.
 */
#include "Hash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OVALIS_HASH_X86 1
#endif

namespace Ovl::Base::Hash
{
	namespace
	{
		/* Lookup table of the reflected CRC-32 polynomial: the remainder of every byte value. */
		constexpr std::array< uint32_t, 256 >
		makeTable () noexcept
		{
			// Divides each byte value bit by bit. The CRC is reflected, so the lowest bit leaves
			// first and the remainder shifts right. Index 1 becomes 0xEDB88320 after the first
			// step and 0x77073096 after all eight.
			std::array< uint32_t, 256 > table{};

			for ( uint32_t index = 0; index < 256; ++index )
			{
				uint32_t remainder = index;

				for ( int bit = 0; bit < 8; ++bit )
				{
					remainder = (remainder & 1U) != 0 ? (remainder >> 1) ^ 0xEDB88320U : remainder >> 1;
				}

				table[index] = remainder;
			}

			return table;
		}

		constexpr std::array< uint32_t, 256 > Table{makeTable()};

		/* Table k holds the remainder of a byte followed by k zero bytes, so that sixteen
		 * bytes are folded at once with one lookup per byte. Slice 0 is Table itself. */
		constexpr std::array< std::array< uint32_t, 256 >, 16 >
		makeSlices () noexcept
		{
			std::array< std::array< uint32_t, 256 >, 16 > slices{};

			slices[0] = Table;

			for ( size_t slice = 1; slice < slices.size(); ++slice )
			{
				for ( size_t index = 0; index < 256; ++index )
				{
					const auto previous = slices[slice - 1][index];

					// Running one zero byte through the table step turns the entry for k - 1
					// trailing zero bytes into the one for k. Slices must therefore be filled in
					// ascending order.
					slices[slice][index] = (previous >> 8) ^ Table[previous & 0xFFU];
				}
			}

			return slices;
		}

		constexpr std::array< std::array< uint32_t, 256 >, 16 > Slices{makeSlices()};

		/* Remainder contribution of the eight bytes of a little-endian word placed `last_v` slices from the end. */
		template< size_t last_v >
		inline
		uint32_t
		foldWord (uint64_t word) noexcept
		{
			// In a little-endian word the lowest byte came first in the message, so it has the
			// most bytes after it and needs the highest slice. With last_v = 8, byte 0 uses slice
			// 15 and byte 7 uses slice 8; with last_v = 0 they use slices 7 and 0.
			return Slices[last_v + 7][word & 0xFFU] ^ Slices[last_v + 6][(word >> 8) & 0xFFU] ^ Slices[last_v + 5][(word >> 16) & 0xFFU] ^
				Slices[last_v + 4][(word >> 24) & 0xFFU] ^ Slices[last_v + 3][(word >> 32) & 0xFFU] ^ Slices[last_v + 2][(word >> 40) & 0xFFU] ^
				Slices[last_v + 1][(word >> 48) & 0xFFU] ^ Slices[last_v][word >> 56];
		}

		// Stops the build if the generated table is wrong at either of these entries.
		static_assert(Table[1] == 0x77073096U && Table[255] == 0x2D02EF8DU);

		inline
		uint32_t
		loadBigEndian32 (const uint8_t * bytes) noexcept
		{
			// Assembling the word from single bytes works at any alignment and on any host byte
			// order: 01 02 03 04 gives 0x01020304.
			return (static_cast< uint32_t >(bytes[0]) << 24) | (static_cast< uint32_t >(bytes[1]) << 16) |
				(static_cast< uint32_t >(bytes[2]) << 8) | static_cast< uint32_t >(bytes[3]);
		}

		inline
		uint64_t
		loadBigEndian64 (const uint8_t * bytes) noexcept
		{
			return (static_cast< uint64_t >(loadBigEndian32(bytes)) << 32) | loadBigEndian32(bytes + 4);
		}

		inline
		void
		storeBigEndian32 (uint8_t * bytes, uint32_t value) noexcept
		{
			bytes[0] = static_cast< uint8_t >(value >> 24);
			bytes[1] = static_cast< uint8_t >(value >> 16);
			bytes[2] = static_cast< uint8_t >(value >> 8);
			bytes[3] = static_cast< uint8_t >(value);
		}

		inline
		void
		storeBigEndian64 (uint8_t * bytes, uint64_t value) noexcept
		{
			storeBigEndian32(bytes, static_cast< uint32_t >(value >> 32));
			storeBigEndian32(bytes + 4, static_cast< uint32_t >(value));
		}

		/* Reads one big-endian word of 32 or 64 bits. */
		template< typename word_t >
		word_t
		loadBigEndian (const uint8_t * bytes) noexcept
		{
			if constexpr ( sizeof(word_t) == 8 )
			{
				return loadBigEndian64(bytes);
			}
			else
			{
				return loadBigEndian32(bytes);
			}
		}

		/* Writes state words big-endian as the digest. */
		template< typename word_t, size_t count_v >
		void
		storeState (uint8_t * digest, const std::array< word_t, count_v > & state) noexcept
		{
			for ( size_t index = 0; index < count_v; ++index )
			{
				if constexpr ( sizeof(word_t) == 8 )
				{
					storeBigEndian64(digest + index * 8, state[index]);
				}
				else
				{
					storeBigEndian32(digest + index * 4, state[index]);
				}
			}
		}

		/*
		 * The buffering shared by the SHA family. The buffer holds two blocks so that the
		 * final padding can spill into the second one in place.
		 */
		template< size_t blockSize_v, size_t lengthField_v, typename hasher_t >
		void
		shaUpdate (hasher_t & hasher, uint8_t * buffer, uint64_t & pending, uint64_t & compressed, const void * data, size_t size) noexcept
		{
			// An empty input may come with a null pointer, as an empty string_view does, and
			// memcpy must not be given one.
			if ( size == 0 )
			{
				return;
			}

			const auto * input = static_cast< const uint8_t * >(data);
			// The invariant between calls is pending < blockSize_v, so there is room for at least
			// one byte. With 64-byte blocks, 60 pending and 150 new bytes, head is 4, rest is 146,
			// two whole blocks follow and 18 bytes remain.
			const auto head = std::min< size_t >(blockSize_v - pending, size);

			std::memcpy(buffer + pending, input, head);

			// The bytes just copied did not complete a block, so they only wait. A block filled
			// exactly is compressed at once, which keeps pending below the block size.
			if ( pending + size < blockSize_v )
			{
				pending += size;

				return;
			}

			const auto rest = size - head;
			const auto wholeBlocks = rest / blockSize_v;
			const auto * tail = input + head;

			// The buffered block holds the earlier bytes, so it must be compressed first. The
			// whole blocks after it are read straight from the caller's memory; their number may
			// be zero, which transform() has to accept.
			hasher.transform(buffer, 1);
			hasher.transform(tail, wholeBlocks);

			const auto remainder = rest % blockSize_v;

			std::memcpy(buffer, tail + wholeBlocks * blockSize_v, remainder);

			pending = remainder;
			// Counts the buffered block along with the whole ones. compressed + pending is then
			// the full message length that shaFinal() encodes; in the example above, 192 + 18 = 60
			// + 150.
			compressed += (wholeBlocks + 1) * blockSize_v;
		}

		template< size_t blockSize_v, size_t lengthField_v, typename hasher_t >
		void
		shaFinal (hasher_t & hasher, uint8_t * buffer, uint64_t pending, uint64_t compressed) noexcept
		{
			// The marker byte and the length field must fit behind the pending bytes. With 64-byte
			// blocks and an 8-byte field, 55 pending bytes still fit in one block (55 + 1 + 8 =
			// 64), while 56 need a second. For SHA-512 the limit is 111.
			const size_t blocks = pending <= blockSize_v - lengthField_v - 1 ? 1 : 2;
			const size_t paddedSize = blocks * blockSize_v;

			// Clears bytes left over from earlier blocks. The marker is written afterwards,
			// because this fill starts at the same position and would erase it.
			std::memset(buffer + pending, 0, paddedSize - pending);
			buffer[pending] = 0x80;

			/* The message length in bits; for a 128-bit field the upper half stays zero. */
			storeBigEndian64(buffer + paddedSize - 8, (compressed + pending) * 8);

			// The counters were passed by value, so the hasher still holds its old ones after this
			// call, next to a state that already includes the padding.
			hasher.transform(buffer, blocks);
		}

		/* Rotation and shift amounts of the SHA-2 functions Σ0, Σ1, σ0 and σ1. */
		struct SHA256Rotations
		{
			using Word = uint32_t;

			static constexpr size_t Rounds{64};
			static constexpr std::array< int, 3 > Sum0{2, 13, 22};
			static constexpr std::array< int, 3 > Sum1{6, 11, 25};
			// In Sigma0 and Sigma1 the third number is a plain right shift; all the others are
			// rotations. shaCompress() depends on this position.
			static constexpr std::array< int, 3 > Sigma0{7, 18, 3};
			static constexpr std::array< int, 3 > Sigma1{17, 19, 10};
		};

		struct SHA512Rotations
		{
			using Word = uint64_t;

			static constexpr size_t Rounds{80};
			static constexpr std::array< int, 3 > Sum0{28, 34, 39};
			static constexpr std::array< int, 3 > Sum1{14, 18, 41};
			static constexpr std::array< int, 3 > Sigma0{1, 8, 7};
			static constexpr std::array< int, 3 > Sigma1{19, 61, 6};
		};

		/* The SHA-2 compression of whole blocks (16 big-endian words each), with a rolling message schedule. */
		template< typename rotations_t >
		void
		shaCompress (typename rotations_t::Word * state, const uint8_t * blocks, size_t blockCount,
			const std::array< typename rotations_t::Word, rotations_t::Rounds > & constants) noexcept
		{
			using Word = typename rotations_t::Word;
			constexpr auto R = rotations_t{};

			for ( size_t block = 0; block < blockCount; ++block, blocks += 16 * sizeof(Word) )
			{
				// Only the last sixteen schedule words are kept, and each new one replaces the
				// oldest.
				std::array< Word, 16 > words{};

				for ( size_t index = 0; index < 16; ++index )
				{
					words[index] = loadBigEndian< Word >(blocks + index * sizeof(Word));
				}

				std::array< Word, 8 > v{};
				std::copy(state, state + 8, v.begin());

#pragma GCC unroll 80
				for ( size_t round = 0; round < rotations_t::Rounds; ++round )
				{
					Word word;

					if ( round < 16 )
					{
						word = words[round];
					}
					else
					{
						// Indices wrap modulo 16, so round + 1 means 15 rounds back and round + 14
						// means 2 back. Round 16 reads words 1, 14, 9 and 0, then stores its
						// result over word 0, which no later round needs.
						const auto w15 = words[(round + 1) & 15];
						const auto w2 = words[(round + 14) & 15];
						const auto s0 = std::rotr(w15, R.Sigma0[0]) ^ std::rotr(w15, R.Sigma0[1]) ^ (w15 >> R.Sigma0[2]);
						const auto s1 = std::rotr(w2, R.Sigma1[0]) ^ std::rotr(w2, R.Sigma1[1]) ^ (w2 >> R.Sigma1[2]);

						word = words[round & 15] + s0 + words[(round + 9) & 15] + s1;
						words[round & 15] = word;
					}

					// These names are references into v, not copies. They must not be read after
					// the assignment below, when they already show the next round's values.
					const auto & [a, b, c, d, e, f, g, h] = v;
					const auto sum1 = std::rotr(e, R.Sum1[0]) ^ std::rotr(e, R.Sum1[1]) ^ std::rotr(e, R.Sum1[2]);
					const auto choice = (e & f) ^ (~e & g);
					const auto t1 = h + sum1 + choice + constants[round] + word;
					const auto sum0 = std::rotr(a, R.Sum0[0]) ^ std::rotr(a, R.Sum0[1]) ^ std::rotr(a, R.Sum0[2]);
					const auto majority = (a & b) ^ (a & c) ^ (b & c);

					// The right-hand side is built completely from the old values before v is
					// overwritten, so the shift by one place needs no temporaries.
					v = {t1 + sum0 + majority, a, b, c, d + t1, e, f, g};
				}

				for ( size_t index = 0; index < 8; ++index )
				{
					// Adding the block's result to the state it started from chains the blocks, so
					// they must be processed in message order.
					state[index] += v[index];
				}
			}
		}

		constexpr std::array< char, 16 > HexDigits{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

		template< size_t size_v >
		std::string
		toHex (const std::array< uint8_t, size_v > & digest)
		{
			std::string text(size_v * 2, '0');

			for ( size_t index = 0; index < size_v; ++index )
			{
				// The high half of the byte comes first: 0xA5 becomes "a5".
				text[index * 2] = HexDigits[digest[index] >> 4];
				text[index * 2 + 1] = HexDigits[digest[index] & 0x0FU];
			}

			return text;
		}

		template< typename hasher_t >
		std::string
		digestHex (std::string_view text)
		{
			// No reset() is called here, so a default-constructed hasher must already be in its
			// starting state. Any class with Digest, update() and final() fits, which is why the
			// CRC goes through here as well.
			hasher_t hasher;
			typename hasher_t::Digest digest{};

			hasher.update(text.data(), text.size());
			hasher.final(digest);

			return toHex(digest);
		}
	}

	/* ---------------------------------------------------------------- CRC-32 */

	void
	CRC32::update (const void * data, size_t size) noexcept
	{
		// The register is carried over between calls, so splitting the input differently gives the
		// same checksum.
		const auto * bytes = static_cast< const uint8_t * >(data);
		auto crc = m_register;

		// foldWord() expects the first message byte in the lowest bits, which a plain memory copy
		// gives only on a little-endian host. Elsewhere the byte loop below handles the whole
		// input with the same result.
		if constexpr ( std::endian::native == std::endian::little )
		{
			while ( size >= 16 )
			{
				uint64_t first;
				uint64_t second;

				// memcpy reads the words without requiring the input to be aligned.
				std::memcpy(&first, bytes, 8);
				std::memcpy(&second, bytes + 8, 8);

				// The 32-bit register widens with zeros, so it affects only the first four bytes.
				// The first word has eight more bytes behind it and therefore uses slices 8 to 15;
				// the second uses slices 0 to 7.
				crc = foldWord< 8 >(first ^ crc) ^ foldWord< 0 >(second);

				bytes += 16;
				size -= 16;
			}

			// At most 15 bytes are left here, so one eight-byte step is enough and the byte loop
			// gets no more than seven. An input of 29 bytes takes one step of 16, one of 8 and
			// five single bytes.
			if ( size >= 8 )
			{
				uint64_t word;

				std::memcpy(&word, bytes, 8);

				crc = foldWord< 0 >(word ^ crc);

				bytes += 8;
				size -= 8;
			}
		}

		while ( size > 0 )
		{
			crc = (crc >> 8) ^ Table[(crc ^ *bytes) & 0xFFU];

			++bytes;
			--size;
		}

		m_register = crc;
	}

	void
	CRC32::final (Digest & digest) const noexcept
	{
		// Most significant byte first, so the hex text reads like the number itself.
		storeBigEndian32(digest.data(), this->value());
	}

	/* ---------------------------------------------------------------- MD5 */

	namespace
	{
		// One addend per step, indexed by the step number in transform().
		constexpr std::array< uint32_t, 64 > MD5Sines{
			0xD76AA478U, 0xE8C7B756U, 0x242070DBU, 0xC1BDCEEEU, 0xF57C0FAFU, 0x4787C62AU, 0xA8304613U, 0xFD469501U,
			0x698098D8U, 0x8B44F7AFU, 0xFFFF5BB1U, 0x895CD7BEU, 0x6B901122U, 0xFD987193U, 0xA679438EU, 0x49B40821U,
			0xF61E2562U, 0xC040B340U, 0x265E5A51U, 0xE9B6C7AAU, 0xD62F105DU, 0x02441453U, 0xD8A1E681U, 0xE7D3FBC8U,
			0x21E1CDE6U, 0xC33707D6U, 0xF4D50D87U, 0x455A14EDU, 0xA9E3E905U, 0xFCEFA3F8U, 0x676F02D9U, 0x8D2A4C8AU,
			0xFFFA3942U, 0x8771F681U, 0x6D9D6122U, 0xFDE5380CU, 0xA4BEEA44U, 0x4BDECFA9U, 0xF6BB4B60U, 0xBEBFBC70U,
			0x289B7EC6U, 0xEAA127FAU, 0xD4EF3085U, 0x04881D05U, 0xD9D4D039U, 0xE6DB99E5U, 0x1FA27CF8U, 0xC4AC5665U,
			0xF4292244U, 0x432AFF97U, 0xAB9423A7U, 0xFC93A039U, 0x655B59C3U, 0x8F0CCC92U, 0xFFEFF47DU, 0x85845DD1U,
			0x6FA87E4FU, 0xFE2CE6E0U, 0xA3014314U, 0x4E0811A1U, 0xF7537E82U, 0xBD3AF235U, 0x2AD7D2BBU, 0xEB86D391U,
		};

		/* Left rotations of each round, four per round. */
		constexpr std::array< int, 16 > MD5Shifts{7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
	}

	void
	MD5::reset () noexcept
	{
		m_buffer.fill(0);
		// The message length in bits as two halves, low word first. The fill level of the buffer
		// is derived from it, so both must start over together.
		m_count = {0, 0};
		m_state = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U};
	}

	void
	MD5::update (const void * data, size_t size) noexcept
	{
		if ( size == 0 )
		{
			return;
		}

		const auto * input = static_cast< const uint8_t * >(data);
		const auto oldBits = (static_cast< uint64_t >(m_count[1]) << 32) | m_count[0];
		const auto newBits = oldBits + static_cast< uint64_t >(size) * 8;
		// The position in the buffer follows from the bit count: after 70 bytes the count is 560,
		// and 560 / 8 % 64 gives 6.
		size_t index = (oldBits / 8) % BlockSize;

		m_count[0] = static_cast< uint32_t >(newBits);
		m_count[1] = static_cast< uint32_t >(newBits >> 32);

		const size_t partLength = BlockSize - index;
		size_t consumed = 0;

		// Enough input to complete the buffered block: that one goes first, then full blocks are
		// taken directly from the input. Otherwise consumed stays 0 and everything is appended
		// below.
		if ( size >= partLength )
		{
			std::memcpy(m_buffer.data() + index, input, partLength);
			this->transform(m_buffer.data());

			for ( consumed = partLength; consumed + BlockSize <= size; consumed += BlockSize )
			{
				this->transform(input + consumed);
			}

			index = 0;
		}

		// Stores what is left, always less than a full block. After an exact fit this copies zero
		// bytes.
		std::memcpy(m_buffer.data() + index, input + consumed, size - consumed);
	}

	void
	MD5::final (Digest & digest) noexcept
	{
		static constexpr std::array< uint8_t, 64 > padding{0x80};

		std::array< uint8_t, 8 > bits{};

		// The length must be captured before the padding is added, because update() counts the
		// padding bytes too.
		encode(bits.data(), m_count.data(), bits.size());

		const size_t index = (m_count[0] >> 3) & 0x3FU;
		// Pads to 56 bytes modulo 64, leaving eight for the length, and always adds at least one
		// byte. An index of 55 gives 1; an index of 56 gives 64, which runs into another block.
		const size_t paddingLength = index < 56 ? 56 - index : 120 - index;

		this->update(padding.data(), paddingLength);
		// These eight bytes complete the block, so this call runs the last transform() and m_state
		// is final afterwards.
		this->update(bits.data(), bits.size());

		encode(digest.data(), m_state.data(), DigestSize);

		m_buffer.fill(0);
	}

	void
	MD5::transform (const uint8_t * block) noexcept
	{
		std::array< uint32_t, 16 > words{};

		decode(words.data(), block, BlockSize);

		auto a = m_state[0];
		auto b = m_state[1];
		auto c = m_state[2];
		auto d = m_state[3];

#pragma GCC unroll 64
		// Each group of sixteen steps uses every message word once, in its own order, with its own
		// mixing function.
		for ( size_t step = 0; step < 64; ++step )
		{
			uint32_t mixed;
			size_t word;

			if ( step < 16 )
			{
				mixed = (b & c) | (~b & d);
				word = step;
			}
			else if ( step < 32 )
			{
				mixed = (b & d) | (c & ~d);
				// Step 16 reads word 1 and step 17 reads word 6. The next group starts 5, 8, and
				// the last one 0, 7.
				word = (5 * step + 1) % 16;
			}
			else if ( step < 48 )
			{
				mixed = b ^ c ^ d;
				word = (3 * step + 5) % 16;
			}
			else
			{
				mixed = c ^ (b | ~d);
				word = (7 * step) % 16;
			}

			// Four shifts belong to each group and repeat within it: step 17 uses entry 1 * 4 + 1
			// = 5, a rotation by 9.
			const auto rotated = std::rotl(a + mixed + MD5Sines[step] + words[word], MD5Shifts[(step / 16) * 4 + step % 4]);

			// The order matters: each variable is copied on before it is overwritten, and b
			// changes last because c takes its old value.
			a = d;
			d = c;
			c = b;
			b = b + rotated;
		}

		m_state[0] += a;
		m_state[1] += b;
		m_state[2] += c;
		m_state[3] += d;
	}

	void
	MD5::encode (uint8_t * output, const uint32_t * input, size_t size) noexcept
	{
		for ( size_t word = 0, byte = 0; byte + 4 <= size; ++word, byte += 4 )
		{
			// Lowest byte first, the opposite of the SHA helpers: 0x67452301 is written as 01 23
			// 45 67. Only whole words are converted, so size should be a multiple of 4.
			output[byte] = static_cast< uint8_t >(input[word]);
			output[byte + 1] = static_cast< uint8_t >(input[word] >> 8);
			output[byte + 2] = static_cast< uint8_t >(input[word] >> 16);
			output[byte + 3] = static_cast< uint8_t >(input[word] >> 24);
		}
	}

	void
	MD5::decode (uint32_t * output, const uint8_t * input, size_t size) noexcept
	{
		for ( size_t word = 0, byte = 0; byte + 4 <= size; ++word, byte += 4 )
		{
			output[word] = static_cast< uint32_t >(input[byte]) | (static_cast< uint32_t >(input[byte + 1]) << 8) |
				(static_cast< uint32_t >(input[byte + 2]) << 16) | (static_cast< uint32_t >(input[byte + 3]) << 24);
		}
	}

	/* ---------------------------------------------------------------- SHA-1 */

	void
	SHA1::reset () noexcept
	{
		m_totalLength = 0;
		m_length = 0;
		m_state = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};
	}

	void
	SHA1::update (const void * data, size_t size) noexcept
	{
		// SHA-1 appends its length as an 8-byte field. shaFinal() must be given the same block
		// size as this call.
		shaUpdate< BlockSize, 8 >(*this, m_block.data(), m_length, m_totalLength, data, size);
	}

	void
	SHA1::final (Digest & digest) noexcept
	{
		shaFinal< BlockSize, 8 >(*this, m_block.data(), m_length, m_totalLength);

		storeState(digest.data(), m_state);
	}

	void
	SHA1::transform (const uint8_t * blocks, size_t blockCount) noexcept
	{
		for ( size_t block = 0; block < blockCount; ++block, blocks += BlockSize )
		{
			std::array< uint32_t, 16 > words{};

			for ( size_t index = 0; index < 16; ++index )
			{
				words[index] = loadBigEndian< uint32_t >(blocks + index * 4);
			}

			auto a = m_state[0];
			auto b = m_state[1];
			auto c = m_state[2];
			auto d = m_state[3];
			auto e = m_state[4];

#pragma GCC unroll 80
			for ( size_t round = 0; round < 80; ++round )
			{
				uint32_t word;

				if ( round < 16 )
				{
					word = words[round];
				}
				else
				{
					// The indices mean 3, 8, 14 and 16 rounds back, modulo 16. Round 16 combines
					// words 13, 8, 2 and 0 and stores the result over word 0.
					word = std::rotl(words[(round + 13) & 15] ^ words[(round + 8) & 15] ^ words[(round + 2) & 15] ^ words[round & 15], 1);
					words[round & 15] = word;
				}

				uint32_t mixed;
				uint32_t constant;

				if ( round < 20 )
				{
					mixed = (b & c) | (~b & d);
					constant = 0x5A827999U;
				}
				else if ( round < 40 )
				{
					mixed = b ^ c ^ d;
					constant = 0x6ED9EBA1U;
				}
				else if ( round < 60 )
				{
					mixed = (b & c) | (b & d) | (c & d);
					constant = 0x8F1BBCDCU;
				}
				else
				{
					mixed = b ^ c ^ d;
					constant = 0xCA62C1D6U;
				}

				// Computed before the variables move along, since it needs the old a and e and the
				// mix of the old b, c and d.
				const auto next = std::rotl(a, 5) + mixed + e + constant + word;

				e = d;
				d = c;
				c = std::rotl(b, 30);
				b = a;
				a = next;
			}

			m_state[0] += a;
			m_state[1] += b;
			m_state[2] += c;
			m_state[3] += d;
			m_state[4] += e;
		}
	}

	/* ---------------------------------------------------------------- SHA-256 */

	const std::array< uint32_t, 64 > SHA256::sha256_k{
		0x428A2F98U, 0x71374491U, 0xB5C0FBCFU, 0xE9B5DBA5U, 0x3956C25BU, 0x59F111F1U, 0x923F82A4U, 0xAB1C5ED5U,
		0xD807AA98U, 0x12835B01U, 0x243185BEU, 0x550C7DC3U, 0x72BE5D74U, 0x80DEB1FEU, 0x9BDC06A7U, 0xC19BF174U,
		0xE49B69C1U, 0xEFBE4786U, 0x0FC19DC6U, 0x240CA1CCU, 0x2DE92C6FU, 0x4A7484AAU, 0x5CB0A9DCU, 0x76F988DAU,
		0x983E5152U, 0xA831C66DU, 0xB00327C8U, 0xBF597FC7U, 0xC6E00BF3U, 0xD5A79147U, 0x06CA6351U, 0x14292967U,
		0x27B70A85U, 0x2E1B2138U, 0x4D2C6DFCU, 0x53380D13U, 0x650A7354U, 0x766A0ABBU, 0x81C2C92EU, 0x92722C85U,
		0xA2BFE8A1U, 0xA81A664BU, 0xC24B8B70U, 0xC76C51A3U, 0xD192E819U, 0xD6990624U, 0xF40E3585U, 0x106AA070U,
		0x19A4C116U, 0x1E376C08U, 0x2748774CU, 0x34B0BCB5U, 0x391C0CB3U, 0x4ED8AA4AU, 0x5B9CCA4FU, 0x682E6FF3U,
		0x748F82EEU, 0x78A5636FU, 0x84C87814U, 0x8CC70208U, 0x90BEFFFAU, 0xA4506CEBU, 0xBEF9A3F7U, 0xC67178F2U,
	};

	namespace Detail
	{
		// Must give the same state as sha256CompressHardware() for the same blocks, since either
		// one may be chosen at run time.
		void
		sha256CompressPortable (uint32_t * state, const uint8_t * blocks, size_t blockCount) noexcept
		{
			shaCompress< SHA256Rotations >(state, blocks, blockCount, SHA256::sha256_k);
		}

#ifdef OVALIS_HASH_X86
		bool
		sha256HardwareAvailable () noexcept
		{
			// Hashing may start from a static initialiser, before the runtime has filled in the
			// processor data that the queries below read.
			__builtin_cpu_init();

			// The hardware version also uses SSSE3 instructions, which processors with SSE4.1
			// include.
			return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
		}

		// The attribute enables these instructions for this function alone, so the rest of the
		// program needs no special build flags. Call it only when sha256HardwareAvailable()
		// returned true; elsewhere the processor would stop on an illegal instruction.
		__attribute__((target("sha,sse4.1,ssse3")))
		void
		sha256CompressHardware (uint32_t * state, const uint8_t * blocks, size_t blockCount) noexcept
		{
			/* Reverses the bytes of each 32-bit word (the message is big-endian). */
			const auto byteSwap = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);

			/* The instructions work on the state split as ABEF and CDGH. */
			auto dcba = _mm_loadu_si128(reinterpret_cast< const __m128i * >(state));
			auto hgfe = _mm_loadu_si128(reinterpret_cast< const __m128i * >(state + 4));

			// The names list the lanes from highest to lowest. 0xB1 swaps the two words of each
			// half and 0x1B reverses all four; the next two lines then join the halves into ABEF
			// and CDGH.
			const auto cdab = _mm_shuffle_epi32(dcba, 0xB1);
			const auto efgh = _mm_shuffle_epi32(hgfe, 0x1B);

			auto abef = _mm_alignr_epi8(cdab, efgh, 8);
			auto cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

			for ( size_t block = 0; block < blockCount; ++block, blocks += SHA256::BlockSize )
			{
				// The block's result is added to these at the end, as in the portable version.
				const auto abefSaved = abef;
				const auto cdghSaved = cdgh;

				__m128i words[4];

				for ( size_t index = 0; index < 4; ++index )
				{
					words[index] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast< const __m128i * >(blocks + index * 16)), byteSwap);
				}

#pragma GCC unroll 16
				for ( size_t group = 0; group < 16; ++group )
				{
					const auto current = words[group & 3];
					auto message = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast< const __m128i * >(SHA256::sha256_k.data() + group * 4)));

					// Each instruction runs two rounds with the lower two message words. Its
					// result is the new ABEF, and the old ABEF serves as the new CDGH, so the two
					// registers swap roles instead of being moved.
					cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
					// Brings the upper two words down for the second pair of rounds.
					message = _mm_shuffle_epi32(message, 0x0E);
					abef = _mm_sha256rnds2_epu32(abef, cdgh, message);

					// Group g prepares words 4g + 16 to 4g + 19, so group 11 produces the last
					// ones, 60 to 63.
					if ( group < 12 )
					{
						/* W[t..t+3] from W[t-16..t-13], W[t-15..t-12], W[t-7..t-4] and W[t-4..t-1]. */
						auto next = _mm_sha256msg1_epu32(current, words[(group + 1) & 3]);

						next = _mm_add_epi32(next, _mm_alignr_epi8(words[(group + 3) & 3], words[(group + 2) & 3], 4));
						// Adds the σ1 terms. The upper two words depend on the lower two made by
						// this same instruction. The result replaces the oldest four words, which
						// are no longer needed.
						words[group & 3] = _mm_sha256msg2_epu32(next, words[(group + 3) & 3]);
					}
				}

				abef = _mm_add_epi32(abef, abefSaved);
				cdgh = _mm_add_epi32(cdgh, cdghSaved);
			}

			// Undoes the split, so that the state is stored in the plain order a to h that
			// storeState() and the portable version use.
			const auto feba = _mm_shuffle_epi32(abef, 0x1B);
			const auto dchg = _mm_shuffle_epi32(cdgh, 0xB1);

			dcba = _mm_blend_epi16(feba, dchg, 0xF0);
			hgfe = _mm_alignr_epi8(dchg, feba, 8);

			_mm_storeu_si128(reinterpret_cast< __m128i * >(state), dcba);
			_mm_storeu_si128(reinterpret_cast< __m128i * >(state + 4), hgfe);
		}
#else
		bool
		sha256HardwareAvailable () noexcept
		{
			// On other processors sha256Compressor() therefore picks the portable version; the
			// function below keeps the second name defined.
			return false;
		}

		void
		sha256CompressHardware (uint32_t * state, const uint8_t * blocks, size_t blockCount) noexcept
		{
			sha256CompressPortable(state, blocks, blockCount);
		}
#endif
	}

	namespace
	{
		using CompressFunction = void (*)(uint32_t *, const uint8_t *, size_t) noexcept;

		/* Chosen once, on first use (safe from static initialisers of other units). */
		CompressFunction
		sha256Compressor () noexcept
		{
			// A local static is initialised once even when several threads arrive together, so the
			// processor is queried a single time.
			static const CompressFunction compressor{
				Detail::sha256HardwareAvailable() ? &Detail::sha256CompressHardware : &Detail::sha256CompressPortable};

			return compressor;
		}
	}

	void
	SHA256::reset () noexcept
	{
		m_totalLength = 0;
		m_length = 0;
		m_state = {0x6A09E667U, 0xBB67AE85U, 0x3C6EF372U, 0xA54FF53AU, 0x510E527FU, 0x9B05688CU, 0x1F83D9ABU, 0x5BE0CD19U};
	}

	void
	SHA256::update (const void * data, size_t size) noexcept
	{
		shaUpdate< BlockSize, 8 >(*this, m_block.data(), m_length, m_totalLength, data, size);
	}

	void
	SHA256::final (Digest & digest) noexcept
	{
		shaFinal< BlockSize, 8 >(*this, m_block.data(), m_length, m_totalLength);

		storeState(digest.data(), m_state);
	}

	void
	SHA256::transform (const uint8_t * blocks, size_t blockCount) noexcept
	{
		// shaUpdate() passes zero blocks when the input ends with the buffered one.
		if ( blockCount > 0 )
		{
			sha256Compressor()(m_state.data(), blocks, blockCount);
		}
	}

	/* ---------------------------------------------------------------- SHA-512 */

	const std::array< uint64_t, 80 > SHA512::sha512_k{
		0x428A2F98D728AE22ULL, 0x7137449123EF65CDULL, 0xB5C0FBCFEC4D3B2FULL, 0xE9B5DBA58189DBBCULL,
		0x3956C25BF348B538ULL, 0x59F111F1B605D019ULL, 0x923F82A4AF194F9BULL, 0xAB1C5ED5DA6D8118ULL,
		0xD807AA98A3030242ULL, 0x12835B0145706FBEULL, 0x243185BE4EE4B28CULL, 0x550C7DC3D5FFB4E2ULL,
		0x72BE5D74F27B896FULL, 0x80DEB1FE3B1696B1ULL, 0x9BDC06A725C71235ULL, 0xC19BF174CF692694ULL,
		0xE49B69C19EF14AD2ULL, 0xEFBE4786384F25E3ULL, 0x0FC19DC68B8CD5B5ULL, 0x240CA1CC77AC9C65ULL,
		0x2DE92C6F592B0275ULL, 0x4A7484AA6EA6E483ULL, 0x5CB0A9DCBD41FBD4ULL, 0x76F988DA831153B5ULL,
		0x983E5152EE66DFABULL, 0xA831C66D2DB43210ULL, 0xB00327C898FB213FULL, 0xBF597FC7BEEF0EE4ULL,
		0xC6E00BF33DA88FC2ULL, 0xD5A79147930AA725ULL, 0x06CA6351E003826FULL, 0x142929670A0E6E70ULL,
		0x27B70A8546D22FFCULL, 0x2E1B21385C26C926ULL, 0x4D2C6DFC5AC42AEDULL, 0x53380D139D95B3DFULL,
		0x650A73548BAF63DEULL, 0x766A0ABB3C77B2A8ULL, 0x81C2C92E47EDAEE6ULL, 0x92722C851482353BULL,
		0xA2BFE8A14CF10364ULL, 0xA81A664BBC423001ULL, 0xC24B8B70D0F89791ULL, 0xC76C51A30654BE30ULL,
		0xD192E819D6EF5218ULL, 0xD69906245565A910ULL, 0xF40E35855771202AULL, 0x106AA07032BBD1B8ULL,
		0x19A4C116B8D2D0C8ULL, 0x1E376C085141AB53ULL, 0x2748774CDF8EEB99ULL, 0x34B0BCB5E19B48A8ULL,
		0x391C0CB3C5C95A63ULL, 0x4ED8AA4AE3418ACBULL, 0x5B9CCA4F7763E373ULL, 0x682E6FF3D6B2B8A3ULL,
		0x748F82EE5DEFB2FCULL, 0x78A5636F43172F60ULL, 0x84C87814A1F0AB72ULL, 0x8CC702081A6439ECULL,
		0x90BEFFFA23631E28ULL, 0xA4506CEBDE82BDE9ULL, 0xBEF9A3F7B2C67915ULL, 0xC67178F2E372532BULL,
		0xCA273ECEEA26619CULL, 0xD186B8C721C0C207ULL, 0xEADA7DD6CDE0EB1EULL, 0xF57D4F7FEE6ED178ULL,
		0x06F067AA72176FBAULL, 0x0A637DC5A2C898A6ULL, 0x113F9804BEF90DAEULL, 0x1B710B35131C471BULL,
		0x28DB77F523047D84ULL, 0x32CAAB7B40C72493ULL, 0x3C9EBE0A15C9BEBCULL, 0x431D67C49C100D4CULL,
		0x4CC5D4BECB3E42B6ULL, 0x597F299CFC657E2AULL, 0x5FCB6FAB3AD6FAECULL, 0x6C44198C4A475817ULL,
	};

	void
	SHA512::reset () noexcept
	{
		m_totalLength = 0;
		m_length = 0;
		m_state = {0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
			0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};
	}

	void
	SHA512::update (const void * data, size_t size) noexcept
	{
		// The length field is 16 bytes here, which shaFinal() reserves when it decides between one
		// and two padding blocks.
		shaUpdate< BlockSize, 16 >(*this, m_block.data(), m_length, m_totalLength, data, size);
	}

	void
	SHA512::final (Digest & digest) noexcept
	{
		shaFinal< BlockSize, 16 >(*this, m_block.data(), m_length, m_totalLength);

		storeState(digest.data(), m_state);
	}

	void
	SHA512::transform (const uint8_t * blocks, size_t blockCount) noexcept
	{
		// There is no hardware variant for this one; the shared template runs with 64-bit words
		// and 80 rounds.
		shaCompress< SHA512Rotations >(m_state.data(), blocks, blockCount, sha512_k);
	}

	/* ---------------------------------------------------------------- One-shot functions */

	std::string
	md5 (std::string_view text)
	{
		return digestHex< MD5 >(text);
	}

	std::string
	sha1 (std::string_view text)
	{
		return digestHex< SHA1 >(text);
	}

	std::string
	sha256 (std::string_view text)
	{
		return digestHex< SHA256 >(text);
	}

	std::string
	sha512 (std::string_view text)
	{
		return digestHex< SHA512 >(text);
	}

	std::string
	crc32 (std::string_view text)
	{
		return digestHex< CRC32 >(text);
	}

	std::string
	hmacSha256 (std::string_view key, std::string_view message)
	{
		// A short key is extended with these zeros to a full block. A key of exactly 64 bytes is
		// used unchanged; a longer one is replaced by its 32-byte digest followed by 32 zeros.
		std::array< uint8_t, SHA256::BlockSize > paddedKey{};

		if ( key.size() > SHA256::BlockSize )
		{
			SHA256 keyHasher;
			SHA256::Digest keyDigest{};

			keyHasher.update(key.data(), key.size());
			keyHasher.final(keyDigest);

			std::copy(keyDigest.begin(), keyDigest.end(), paddedKey.begin());
		}
		else if ( !key.empty() )
		{
			// The empty key is left out above because its data pointer may be null; it acts as a
			// block of zeros.
			std::memcpy(paddedKey.data(), key.data(), key.size());
		}

		std::array< uint8_t, SHA256::BlockSize > innerPad{};
		std::array< uint8_t, SHA256::BlockSize > outerPad{};

		for ( size_t index = 0; index < SHA256::BlockSize; ++index )
		{
			innerPad[index] = paddedKey[index] ^ 0x36U;
			outerPad[index] = paddedKey[index] ^ 0x5CU;
		}

		SHA256 hasher;
		SHA256::Digest innerDigest{};

		// The padded key must come before the message; the order is part of the HMAC definition.
		hasher.update(innerPad.data(), innerPad.size());
		hasher.update(message.data(), message.size());
		hasher.final(innerDigest);

		SHA256::Digest outerDigest{};

		// final() left the inner hash's finished state and counters behind, and the outer hash has
		// to start fresh. It covers the raw 32 digest bytes, not their hex text.
		hasher.reset();
		hasher.update(outerPad.data(), outerPad.size());
		hasher.update(innerDigest.data(), innerDigest.size());
		hasher.final(outerDigest);

		return toHex(outerDigest);
	}
}
