/* Texts quoted and escaped straight into a JSON text written by hand, by words or by vector blocks for the long ones. */

#include "FastJSONQuoting.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <sstream>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Ovl::Base::FastJSON
{
	namespace
	{
		/** @brief How a byte is written inside a JSON string: its length once escaped and, for one or two bytes, its last byte. */
		struct EscapeTable
		{
			std::array< uint8_t, 256 > lengths{};
			std::array< char, 256 > last{};
		};

		/* The writer's rules with UTF-8 emitted: the two-character escapes, \u00XX (lower-case hexadecimal) for the
		 * other control characters, every other byte as it is ('/' included). */
		constexpr EscapeTable Escapes = [] {
			EscapeTable table;

			for ( size_t byte = 0; byte < 256; ++byte )
			{
				table.lengths[byte] = byte < 0x20 ? 6 : 1;
				table.last[byte] = static_cast< char >(byte);
			}

			constexpr std::array< std::pair< char, char >, 7 > ShortEscapes{{{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}}};

			for ( const auto & [byte, letter] : ShortEscapes )
			{
				table.lengths[static_cast< unsigned char >(byte)] = 2;
				table.last[static_cast< unsigned char >(byte)] = letter;
			}

			return table;
		}();
	}

	namespace
	{
		constexpr uint64_t EachByte{0x0101010101010101ULL};
		constexpr uint64_t HighBits{0x8080808080808080ULL};
		/* What the word-wise writer may write past the end of the escaped text (and then gives back). */
		constexpr size_t WordSlack{sizeof(uint64_t)};

		/* The high bit of each byte of a word that is zero, below 0x20, a quote or a backslash: exactly, since no carry
		 * crosses a byte. */

		[[nodiscard]]
		constexpr uint64_t
		zeroBytes (uint64_t word) noexcept
		{
			return ~(((word & ~HighBits) + ~HighBits) | word) & HighBits;
		}

		[[nodiscard]]
		constexpr uint64_t
		controlBytes (uint64_t word) noexcept
		{
			return ~(((word & ~HighBits) + EachByte * (0x80 - 0x20)) | word) & HighBits;
		}

		[[nodiscard]]
		constexpr uint64_t
		quoteBytes (uint64_t word) noexcept
		{
			return zeroBytes(word ^ (EachByte * '"')) | zeroBytes(word ^ (EachByte * '\\'));
		}

		[[nodiscard]]
		uint64_t
		wordAt (const char * bytes) noexcept
		{
			uint64_t word = 0;
			std::memcpy(&word, bytes, sizeof(word));

			return word;
		}

#if defined(__x86_64__)
		/*
		 * Sixteen bytes at a time on x86-64, for the long texts (a listing of a whole scene quoted as one string): the
		 * bytes to escape are found by vector comparisons (SSE2), their count taken by POPCNT, and a block with quotes or
		 * backslashes is spread by one byte shuffle per half (SSSE3), each marked byte taking a backslash before it (the
		 * two checked at run time). A block with a control character goes byte by byte, as the words do. They also take
		 * the tails of the wide blocks below.
		 */

		constexpr size_t BlockSize{16};

		/** @brief For each mask of marked bytes among eight, where each output byte comes from: the input byte, or lane 8 (a backslash). */
		struct BlockShuffles
		{
			alignas(16) std::array< std::array< uint8_t, BlockSize >, 256 > sources{};
			std::array< uint8_t, 256 > lengths{};
		};

		constexpr BlockShuffles Shuffles = [] {
			BlockShuffles table;

			for ( size_t mask = 0; mask < 256; ++mask )
			{
				size_t length = 0;

				for ( uint8_t byte = 0; byte < 8; ++byte )
				{
					if ( (mask >> byte) & 1U )
					{
						table.sources[mask][length++] = 8;
					}

					table.sources[mask][length++] = byte;
				}

				table.lengths[mask] = static_cast< uint8_t >(length);
			}

			return table;
		}();

		/** @brief The marks of a block: bit i for byte i. */
		struct BlockMarks
		{
			/** @brief A quote or a backslash. */
			uint32_t quotes;
			/** @brief Below 0x20. */
			uint32_t controls;
		};

		[[nodiscard]]
		BlockMarks
		blockMarks (__m128i bytes) noexcept
		{
			const auto quotes = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
			const auto controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);

			return {static_cast< uint32_t >(_mm_movemask_epi8(quotes)), static_cast< uint32_t >(_mm_movemask_epi8(controls))};
		}

		[[nodiscard]]
		__m128i
		blockAt (const char * bytes) noexcept
		{
			return _mm_loadu_si128(reinterpret_cast< const __m128i * >(bytes));
		}

		/** @brief What a block takes beyond its own length, by its marks: a byte for each one without a control character, else counted byte by byte. */
		[[nodiscard]]
		__attribute__((target("popcnt")))
		size_t
		blockEscapeGrowth (std::string_view block, uint64_t quotes, uint64_t controls) noexcept
		{
			if ( controls == 0 )
			{
				return static_cast< size_t >(std::popcount(quotes));
			}

			size_t growth = 0;

			for ( const char character : block )
			{
				growth += Escapes.lengths[static_cast< unsigned char >(character)] - 1U;
			}

			return growth;
		}

		/** @brief What the whole blocks of the text take beyond their own length; position set past the last block. */
		__attribute__((target("popcnt")))
		size_t
		blocksEscapeGrowth (std::string_view text, size_t & position) noexcept
		{
			size_t growth = 0;

			for ( ; position + BlockSize <= text.size(); position += BlockSize )
			{
				const auto marks = blockMarks(blockAt(text.data() + position));
				growth += blockEscapeGrowth(text.substr(position, BlockSize), marks.quotes, marks.controls);
			}

			return growth;
		}

		/* Defined below, with the words' writer. */
		char * writeEscapedBytes (char * output, std::string_view text) noexcept;

		/**
		 * @brief Writes the escaped whole blocks of the text; returns the end of what it wrote, position set past the last
		 * block. Writes up to eight bytes past that end.
		 */
		__attribute__((target("ssse3")))
		char *
		writeEscapedBlocks (char * output, std::string_view text, size_t & position) noexcept
		{
			const auto backslashes = _mm_set1_epi8('\\');
			/* Kept apart from the caller's position, which the bytes written might alias. */
			auto block = position;

			for ( ; block + BlockSize <= text.size(); block += BlockSize )
			{
				const auto bytes = blockAt(text.data() + block);
				const auto marks = blockMarks(bytes);

				if ( marks.controls != 0 )
				{
					output = writeEscapedBytes(output, text.substr(block, BlockSize));
				}
				else if ( marks.quotes == 0 )
				{
					_mm_storeu_si128(reinterpret_cast< __m128i * >(output), bytes);
					output += BlockSize;
				}
				else
				{
					/* Each half beside eight backslashes, spread by its marks: at most sixteen bytes, of which lengths[] are kept. */
					const auto low = marks.quotes & 0xFFU;
					const auto high = marks.quotes >> 8U;
					_mm_storeu_si128(reinterpret_cast< __m128i * >(output), _mm_shuffle_epi8(_mm_unpacklo_epi64(bytes, backslashes), _mm_load_si128(reinterpret_cast< const __m128i * >(Shuffles.sources[low].data()))));
					output += Shuffles.lengths[low];
					_mm_storeu_si128(reinterpret_cast< __m128i * >(output), _mm_shuffle_epi8(_mm_unpackhi_epi64(bytes, backslashes), _mm_load_si128(reinterpret_cast< const __m128i * >(Shuffles.sources[high].data()))));
					output += Shuffles.lengths[high];
				}
			}

			position = block;

			return output;
		}

		/*
		 * Sixty-four bytes at a time where the processor has AVX-512 (VBMI2) and BMI2: the marks of a block are mask
		 * registers, their count taken by POPCNT, and each half of a block with quotes or backslashes is written by one
		 * masked byte expansion of its bytes over a register of backslashes. A block with a control character goes byte
		 * by byte, as the narrower blocks do.
		 */

		constexpr size_t WideBlockSize{64};
		constexpr size_t HalfBlockSize{WideBlockSize / 2};

		/** @brief The marks of a wide block: bit i for byte i. */
		struct WideBlockMarks
		{
			/** @brief A quote or a backslash. */
			uint64_t quotes;
			/** @brief Below 0x20. */
			uint64_t controls;
		};

		[[nodiscard]]
		__attribute__((target("avx512f,avx512bw")))
		WideBlockMarks
		wideBlockMarks (__m512i bytes) noexcept
		{
			const auto quotes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"')) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\\'));
			const auto controls = _mm512_cmple_epu8_mask(bytes, _mm512_set1_epi8(0x1F));

			return {_cvtmask64_u64(quotes), _cvtmask64_u64(controls)};
		}

		/** @brief What the whole wide blocks of the text take beyond their own length; position set past the last block. */
		__attribute__((target("avx512f,avx512bw,popcnt")))
		size_t
		wideBlocksEscapeGrowth (std::string_view text, size_t & position) noexcept
		{
			size_t growth = 0;

			for ( ; position + WideBlockSize <= text.size(); position += WideBlockSize )
			{
				const auto marks = wideBlockMarks(_mm512_loadu_si512(text.data() + position));
				growth += blockEscapeGrowth(text.substr(position, WideBlockSize), marks.quotes, marks.controls);
			}

			return growth;
		}

		/**
		 * @brief Which lanes of the escaped half block hold its bytes (the others a backslash), for the half's marks: each
		 * byte takes two slots, the first a backslash kept only when the byte is marked, so the lanes are the kept slots
		 * that are second ones. Bits past the escaped length are zero.
		 */
		[[nodiscard]]
		__attribute__((target("bmi2")))
		uint64_t
		halfBlockLanes (uint32_t marks) noexcept
		{
			constexpr uint64_t FirstSlots{0x5555555555555555ULL};
			constexpr uint64_t SecondSlots{~FirstSlots};

			return _pext_u64(SecondSlots, _pdep_u64(marks, FirstSlots) | SecondSlots);
		}

		/**
		 * @brief Writes a half block with marks (in the register's low half), spread over backslashes by its lanes;
		 * returns the end of what it wrote. Writes the whole register when more than half a block is still to come after
		 * it (what it writes past its end is written again), else nothing past its end.
		 */
		__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))
		char *
		writeEscapedHalfBlock (char * output, __m512i half, uint32_t marks, __m512i backslashes, bool followed) noexcept
		{
			const auto length = static_cast< unsigned >(HalfBlockSize) + static_cast< unsigned >(std::popcount(marks));
			const auto escaped = _mm512_mask_expand_epi8(backslashes, _cvtu64_mask64(halfBlockLanes(marks)), half);

			if ( followed )
			{
				_mm512_storeu_si512(output, escaped);
			}
			else
			{
				_mm512_mask_storeu_epi8(output, _cvtu64_mask64(_bzhi_u64(~uint64_t{0}, length)), escaped);
			}

			return output + length;
		}

		/**
		 * @brief Writes the escaped whole wide blocks of the text; returns the end of what it wrote, position set past the
		 * last block. Writes past that end only where the escaped rest of the text goes.
		 */
		__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))
		char *
		writeEscapedWideBlocks (char * output, std::string_view text, size_t & position) noexcept
		{
			const auto backslashes = _mm512_set1_epi8('\\');
			/* Kept apart from the caller's position, which the bytes written might alias. */
			auto block = position;

			for ( ; block + WideBlockSize <= text.size(); block += WideBlockSize )
			{
				const auto bytes = _mm512_loadu_si512(text.data() + block);
				const auto marks = wideBlockMarks(bytes);

				if ( marks.controls != 0 )
				{
					output = writeEscapedBytes(output, text.substr(block, WideBlockSize));
				}
				else if ( marks.quotes == 0 )
				{
					_mm512_storeu_si512(output, bytes);
					output += WideBlockSize;
				}
				else
				{
					/* Each half escaped takes at most a whole register; the high one is moved down first. The low half is
					 * always followed by the high one, the high one by the text's next half block, if any. */
					const bool followed = block + WideBlockSize + HalfBlockSize <= text.size();
					output = writeEscapedHalfBlock(output, bytes, static_cast< uint32_t >(marks.quotes), backslashes, true);
					output = writeEscapedHalfBlock(output, _mm512_maskz_shuffle_i64x2(0xFF, bytes, bytes, 0xEE), static_cast< uint32_t >(marks.quotes >> HalfBlockSize), backslashes, followed);
				}
			}

			position = block;

			return output;
		}
#endif

		using Detail::EscapePath;

		/* The widest way the escaping may read by; the tests narrow it. */
		std::atomic< EscapePath > s_escapePathLimit{EscapePath::Blocks64};

		/** @brief The way the next text is escaped by: the widest offered, within the tests' limit. */
		[[nodiscard]]
		EscapePath
		escapePath () noexcept
		{
			return std::min(Detail::widestEscapePath(), s_escapePathLimit.load(std::memory_order_relaxed));
		}

		/** @brief The bytes the escaped text takes beyond the text's own length, counted a block or a word at a time. */
		[[nodiscard]]
		size_t
		escapeGrowth (std::string_view text, EscapePath path) noexcept
		{
			size_t growth = 0;
			size_t position = 0;

#if defined(__x86_64__)
			if ( path == EscapePath::Blocks64 )
			{
				growth = wideBlocksEscapeGrowth(text, position);
			}

			if ( path >= EscapePath::Blocks16 )
			{
				growth += blocksEscapeGrowth(text, position);
			}
#endif

			for ( ; position + sizeof(uint64_t) <= text.size(); position += sizeof(uint64_t) )
			{
				const auto word = wordAt(text.data() + position);

				/* A quote or a backslash takes one byte more: the marks summed across the word's bytes. */
				growth += static_cast< size_t >((((quoteBytes(word) >> 7U) * EachByte) >> 56U));

				/* Control characters are rare: counted byte by byte when the word has one. */
				if ( controlBytes(word) != 0 )
				{
					for ( const char character : text.substr(position, sizeof(uint64_t)) )
					{
						if ( const auto byte = static_cast< unsigned char >(character); byte < 0x20 )
						{
							growth += Escapes.lengths[byte] - 1U;
						}
					}
				}
			}

			for ( const char character : text.substr(position) )
			{
				growth += Escapes.lengths[static_cast< unsigned char >(character)] - 1U;
			}

			return growth;
		}

		/** @brief Writes the escaped bytes one by one; returns the end of what it wrote. */
		char *
		writeEscapedBytes (char * output, std::string_view text) noexcept
		{
			constexpr std::string_view Hexadecimal{"0123456789abcdef"};

			/* Plain bytes and two-character escapes without a branch: a backslash written, then overwritten by a plain byte
			 * or followed by the escape's letter. */
			for ( const char character : text )
			{
				const auto byte = static_cast< unsigned char >(character);

				if ( const auto escaped = Escapes.lengths[byte]; escaped <= 2 )
				{
					output[0] = '\\';
					output[escaped - 1] = Escapes.last[byte];
					output += escaped;
				}
				else
				{
					std::memcpy(output, "\\u00", 4);
					output[4] = Hexadecimal[byte >> 4];
					output[5] = Hexadecimal[byte & 0x0F];
					output += 6;
				}
			}

			return output;
		}

		/**
		 * @brief Writes the escaped text a word at a time: a word without a quote, a backslash or a control character is
		 * copied whole, one with quotes or backslashes is copied between them (JSON listings quoted whole have a quote every
		 * few bytes). The output has WordSlack bytes to spare past the escaped text.
		 */
		void
		writeEscaped (char * output, std::string_view text, EscapePath path) noexcept
		{
			size_t position = 0;

#if defined(__x86_64__)
			if ( path == EscapePath::Blocks64 )
			{
				output = writeEscapedWideBlocks(output, text, position);
			}

			if ( path >= EscapePath::Blocks16 )
			{
				output = writeEscapedBlocks(output, text, position);
			}
#endif

			/* The bytes of a word are found by their place in it, which assumes the lowest byte comes first. */
			if constexpr ( std::endian::native == std::endian::little )
			{
				for ( ; position + sizeof(uint64_t) <= text.size(); position += sizeof(uint64_t) )
				{
					const char * input = text.data() + position;
					const auto word = wordAt(input);

					if ( controlBytes(word) != 0 )
					{
						output = writeEscapedBytes(output, text.substr(position, sizeof(uint64_t)));

						continue;
					}

					/* Each copy is of the word's bytes from the last mark on, of which those up to the next mark are kept. */
					size_t done = 0;

					for ( auto marks = quoteBytes(word); marks != 0; marks &= marks - 1 )
					{
						const auto place = static_cast< size_t >(std::countr_zero(marks)) / 8;
						const auto rest = word >> (8 * done);
						std::memcpy(output, &rest, sizeof(rest));
						output += place - done;
						output[0] = '\\';
						output[1] = input[place];
						output += 2;
						done = place + 1;
					}

					if ( done < sizeof(uint64_t) )
					{
						const auto rest = word >> (8 * done);
						std::memcpy(output, &rest, sizeof(rest));
						output += sizeof(uint64_t) - done;
					}
				}
			}

			writeEscapedBytes(output, text.substr(position));
		}
	}

	namespace
	{
		/** @brief Whether a text of at most a few words has no byte to escape: read by words (the last one overlapping), by two halves of a word, or byte by byte below four bytes. */
		[[nodiscard]]
		bool
		isPlainShortText (std::string_view text) noexcept
		{
			if ( text.size() < sizeof(uint32_t) )
			{
				return std::ranges::all_of(text, [] (char character) { return Escapes.lengths[static_cast< unsigned char >(character)] == 1; });
			}

			/* From four to seven bytes: the first four and the last four, overlapping, as one word. */
			if ( text.size() < sizeof(uint64_t) )
			{
				uint32_t first = 0;
				uint32_t last = 0;
				std::memcpy(&first, text.data(), sizeof(first));
				std::memcpy(&last, text.data() + text.size() - sizeof(last), sizeof(last));
				const auto word = static_cast< uint64_t >(first) | (static_cast< uint64_t >(last) << 32U);

				return (quoteBytes(word) | controlBytes(word)) == 0;
			}

			const auto plain = [&text] (size_t position) {
				const auto word = wordAt(text.data() + position);

				return (quoteBytes(word) | controlBytes(word)) == 0;
			};

			for ( size_t position = 0; position + sizeof(uint64_t) < text.size(); position += sizeof(uint64_t) )
			{
				if ( !plain(position) )
				{
					return false;
				}
			}

			return plain(text.size() - sizeof(uint64_t));
		}
	}

	namespace
	{
		/** @brief The texts that copyPlainBelowTwoWords() takes are shorter; the longer ones are read in two halves of that size. */
		constexpr size_t TwoWords{2 * sizeof(uint64_t)};

		/** @brief Whether a word has no byte to escape. */
		[[nodiscard]]
		constexpr bool
		isPlainWord (uint64_t word) noexcept
		{
			return (quoteBytes(word) | controlBytes(word)) == 0;
		}

		/**
		 * @brief Copies a text shorter than two words to output by at most two overlapping loads and stores of its
		 * own bytes, checking what it loaded: whether the text has no byte to escape. Checked in the registers rather
		 * than read back from the output, which would wait for the stores just made.
		 */
		[[nodiscard]]
		bool
		copyPlainBelowTwoWords (char * output, std::string_view text) noexcept
		{
			const auto * bytes = text.data();
			const auto size = text.size();

			if ( size >= sizeof(uint64_t) )
			{
				const auto first = wordAt(bytes);
				const auto last = wordAt(bytes + size - sizeof(uint64_t));
				std::memcpy(output, &first, sizeof(first));
				std::memcpy(output + size - sizeof(uint64_t), &last, sizeof(last));

				return isPlainWord(first) && isPlainWord(last);
			}

			if ( size >= sizeof(uint32_t) )
			{
				uint32_t first = 0;
				uint32_t last = 0;
				std::memcpy(&first, bytes, sizeof(first));
				std::memcpy(&last, bytes + size - sizeof(last), sizeof(last));
				std::memcpy(output, &first, sizeof(first));
				std::memcpy(output + size - sizeof(last), &last, sizeof(last));

				return isPlainWord(static_cast< uint64_t >(first) | (static_cast< uint64_t >(last) << 32U));
			}

			bool plain = true;

			for ( size_t index = 0; index < size; ++index )
			{
				output[index] = bytes[index];
				plain &= Escapes.lengths[static_cast< unsigned char >(bytes[index])] == 1;
			}

			return plain;
		}

		/* From this length on, an escaped text is written into room that is not filled first (see UnfilledRoom). */
		constexpr size_t UnfilledRoomBytes{16384};

		/**
		 * @brief A string taken over as a string buffer, for its room past the text: the buffer lets the room up to
		 * the string's capacity be written in place, without the zero fill of a resize that the escaping would
		 * overwrite at once (a megabyte listing quoted whole paid a pass over its answer's memory for it).
		 */
		class UnfilledRoom final : public std::stringbuf
		{
			public:
				/** @brief Takes the string over; the room is what its capacity leaves past its text. */
				explicit UnfilledRoom (std::string && text)
					: std::stringbuf{std::move(text), std::ios_base::out | std::ios_base::ate}
				{
				}

				/** @brief Where the room starts; room() bytes may be written there. */
				[[nodiscard]]
				char * start () const noexcept { return this->pptr(); }

				/** @brief The bytes that may be written from start(). */
				[[nodiscard]]
				size_t room () const noexcept { return static_cast< size_t >(this->epptr() - this->pptr()); }

				/** @brief Gives the string back, the given count of bytes written at start() added to its text. */
				[[nodiscard]]
				std::string
				release (size_t written) &&
				{
					this->pbump(static_cast< int >(written));

					return std::move(*this).str();
				}
		};

		/**
		 * @brief Appends the escaped text, of the given length, between quotes when asked, written in place into room
		 * that is not filled first.
		 * @return false, the string unchanged, when the buffer offers too little room or the length does not fit its count.
		 */
		bool
		appendEscapedIntoUnfilledRoom (std::string & json, std::string_view text, size_t length, EscapePath path, bool quoted)
		{
			const size_t quotes = quoted ? 2 : 0;

			if ( length + quotes > static_cast< size_t >(std::numeric_limits< int >::max()) )
			{
				return false;
			}

			/* Growing the capacity copies the text only. */
			json.reserve(json.size() + length + quotes + WordSlack);
			UnfilledRoom room{std::move(json)};

			if ( room.room() < length + quotes + WordSlack )
			{
				json = std::move(room).release(0);

				return false;
			}

			auto * output = room.start();

			if ( quoted )
			{
				output[0] = '"';
			}

			/* The escaping may write its slack past the text: the closing quote comes after it. */
			writeEscaped(output + quotes / 2, text, path);

			if ( quoted )
			{
				output[length + 1] = '"';
			}

			json = std::move(room).release(length + quotes);

			return true;
		}
	}

	char *
	writePlainQuoted (char * output, std::string_view text) noexcept
	{
		static_assert(PlainQuotedLimit <= 2 * TwoWords, "a text of two words or more is read in two overlapping halves");

		const auto size = text.size();

		if ( size > PlainQuotedLimit )
		{
			return nullptr;
		}

		output[0] = '"';
		bool plain = false;

		if ( size < TwoWords )
		{
			plain = copyPlainBelowTwoWords(output + 1, text);
		}
		else
		{
#if defined(__x86_64__)
			static_assert(BlockSize == TwoWords);

			/* The first and the last sixteen bytes, overlapping below thirty-two: no byte read beyond the text. */
			const auto first = blockAt(text.data());
			const auto last = blockAt(text.data() + size - BlockSize);
			_mm_storeu_si128(reinterpret_cast< __m128i * >(output + 1), first);
			_mm_storeu_si128(reinterpret_cast< __m128i * >(output + 1 + size - BlockSize), last);
			const auto firstMarks = blockMarks(first);
			const auto lastMarks = blockMarks(last);
			plain = (firstMarks.quotes | firstMarks.controls | lastMarks.quotes | lastMarks.controls) == 0;
#else
			std::memcpy(output + 1, text.data(), size);
			plain = isPlainShortText(text);
#endif
		}

		if ( !plain )
		{
			return nullptr;
		}

		output[size + 1] = '"';

		return output + size + 2;
	}

	void
	appendEscaped (std::string & json, std::string_view text)
	{
		const auto path = escapePath();
		const auto length = text.size() + escapeGrowth(text, path);

		if ( length >= UnfilledRoomBytes && appendEscapedIntoUnfilledRoom(json, text, length, path, false) )
		{
			return;
		}

		const auto start = json.size();
		json.resize(start + length + WordSlack);
		writeEscaped(json.data() + start, text, path);
		json.resize(start + length);
	}

	void
	appendQuoted (std::string & json, std::string_view text)
	{
		/* A short text (a name, most often) that needs no escape is copied whole between its quotes. */
		if ( text.size() <= PlainQuotedLimit && isPlainShortText(text) )
		{
			const auto start = json.size();
			json.resize(start + text.size() + 2);
			auto * output = json.data() + start;
			output[0] = '"';
			std::memcpy(output + 1, text.data(), text.size());
			output[text.size() + 1] = '"';

			return;
		}

		const auto path = escapePath();
		const auto length = text.size() + escapeGrowth(text, path);

		if ( length >= UnfilledRoomBytes && appendEscapedIntoUnfilledRoom(json, text, length, path, true) )
		{
			return;
		}

		const auto start = json.size();
		json.resize(start + length + 2 + WordSlack);
		json[start] = '"';
		writeEscaped(json.data() + start + 1, text, path);
		json[start + 1 + length] = '"';
		json.resize(start + length + 2);
	}

	namespace Detail
	{
		EscapePath
		widestEscapePath () noexcept
		{
#if defined(__x86_64__)
			static const EscapePath widest = [] {
				if ( __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0 )
				{
					return EscapePath::Blocks64;
				}

				if ( __builtin_cpu_supports("ssse3") != 0 && __builtin_cpu_supports("popcnt") != 0 )
				{
					return EscapePath::Blocks16;
				}

				return EscapePath::Words;
			}();

			return widest;
#else
			return EscapePath::Words;
#endif
		}

		void
		limitEscapePathForTesting (EscapePath path) noexcept
		{
			s_escapePathLimit.store(path, std::memory_order_relaxed);
		}
	}
}
