#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "USDReader.USDC.hpp"

/* The crate reader's parts: its sections (USDReader.USDC.cpp), its values and list operations (USDReader.USDC.Values.cpp)
 * and the prims and properties its records make (USDReader.USDC.Prims.cpp). Internal to the reader. */

namespace Ovl::Scenes::Loaders::USD::Reader::USDC
{
	/** @brief The bootstrap: identifier, version (3 bytes and 5 spare), table-of-contents offset, 8 reserved words. */
	constexpr size_t BootstrapBytes{88};

	/** @brief One table-of-contents entry: a 16-byte name, start and size. */
	constexpr size_t SectionEntryBytes{32};

	/** @brief What one compressed byte may inflate to at most (LZ4's own bound, rounded up). */
	constexpr uint64_t LZ4ExpansionBound{256};

	/** @brief The small arrays a writer stores uncompressed even when it marks them compressed. */
	constexpr uint64_t MinimumCompressedArraySize{16};

	template< typename value_t >
	[[nodiscard]]
	value_t
	load (const std::byte * at) noexcept
	{
		value_t value;
		std::memcpy(&value, at, sizeof(value_t));

		return value;
	}

	/** @brief Reads one crate into a layer; every failure is appended to the errors under the crate's name. One thread. */
	class CrateReader final
	{
		public:

			CrateReader (std::span< const std::byte > bytes, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors) noexcept
				: m_bytes{bytes}, m_name{name}, m_budget{budget}, m_layer{layer}, m_warnings{warnings}, m_errors{errors}
			{
			}

			/** @brief Reads the sections in their order, then builds the layer; false at the first failure. */
			bool
			run ();

		private:

			/** @brief A range of the file read forward, every read checked against its end. */
			struct Cursor
			{
				uint64_t position;
				uint64_t end;
			};

			bool
			fail (const std::string & what)
			{
				m_errors += std::string{m_name} + ": " + what + "\n";

				return false;
			}

			bool
			charge (uint64_t count, uint64_t elementBytes, std::string_view what)
			{
				if ( !m_budget.charge(count, elementBytes) )
				{
					return this->fail(std::string{what} + " of " + std::to_string(count) + " elements exceeds the memory budget of " + std::to_string(m_budget.limit() >> 20) + " MiB");
				}

				return true;
			}

			template< typename value_t >
			bool
			read (Cursor & cursor, value_t & value, std::string_view what)
			{
				if ( cursor.end - cursor.position < sizeof(value_t) || cursor.position > cursor.end )
				{
					return this->fail(std::string{what} + " runs past its section");
				}

				value = load< value_t >(m_bytes.data() + cursor.position);
				cursor.position += sizeof(value_t);

				return true;
			}

			/** @brief Integers delta-coded in 2-bit classes after the common delta, LZ4-compressed behind their size. */
			template< typename integer_t >
			bool
			compressedIntegers (Cursor & cursor, uint64_t count, std::vector< integer_t > & out, std::string_view what)
			{
				using Small = std::conditional_t< sizeof(integer_t) == 4, int8_t, int16_t >;
				using Medium = std::conditional_t< sizeof(integer_t) == 4, int16_t, int32_t >;
				using Signed = std::make_signed_t< integer_t >;

				uint64_t size = 0;

				if ( !this->read(cursor, size, what) )
				{
					return false;
				}

				if ( size > cursor.end - cursor.position )
				{
					return this->fail(std::string{what} + ": " + std::to_string(size) + " compressed bytes run past their section");
				}

				/* Four codes per inflated byte at least: the count must be within what the bytes can give. */
				if ( count / 4 > size * LZ4ExpansionBound )
				{
					return this->fail(std::string{what} + ": " + std::to_string(count) + " integers cannot come from " + std::to_string(size) + " compressed bytes");
				}

				const uint64_t codeBytes = (count * 2 + 7) / 8;
				const uint64_t capacity = sizeof(integer_t) + codeBytes + count * sizeof(integer_t);

				if ( !this->charge(count, sizeof(integer_t), what) )
				{
					return false;
				}

				std::vector< std::byte > working;
				uint64_t produced = 0;

				if ( !this->inflate(cursor.position, size, working, capacity, produced, what) )
				{
					return false;
				}

				cursor.position += size;

				if ( produced < sizeof(integer_t) + codeBytes )
				{
					return this->fail(std::string{what} + " inflates to too few bytes for " + std::to_string(count) + " integers");
				}

				const auto common = load< Signed >(working.data());
				const auto * codes = working.data() + sizeof(integer_t);
				uint64_t tail = sizeof(integer_t) + codeBytes;
				integer_t previous = 0;
				out.resize(count);

				for ( uint64_t index = 0; index < count; ++index )
				{
					const auto code = (std::to_integer< uint32_t >(codes[index / 4]) >> (2 * (index % 4))) & 3U;
					Signed delta = common;
					const uint64_t width = code == 1 ? sizeof(Small) : code == 2 ? sizeof(Medium) : code == 3 ? sizeof(integer_t) : 0;

					if ( produced - tail < width )
					{
						return this->fail(std::string{what} + " ends inside integer " + std::to_string(index));
					}

					if ( code == 1 )
					{
						delta = load< Small >(working.data() + tail);
					}
					else if ( code == 2 )
					{
						delta = load< Medium >(working.data() + tail);
					}
					else if ( code == 3 )
					{
						delta = load< Signed >(working.data() + tail);
					}

					tail += width;
					previous = static_cast< integer_t >(previous + static_cast< integer_t >(delta));
					out[index] = previous;
				}

				return true;
			}

			/** @brief The bytes of a section by name; false when the table lacks it. */
			bool
			section (std::string_view name, Cursor & cursor);

			/** @brief The identifier, version and table of contents. */
			bool
			bootstrap ();

			/**
			 * @brief Inflates LZ4 data in the crate's framing (a chunk count, then one block, or sized chunks) into
			 * exactly expected bytes at most; the size actually produced is answered.
			 */
			bool
			inflate (uint64_t offset, uint64_t size, std::vector< std::byte > & out, uint64_t capacity, uint64_t & produced, std::string_view what);

			/** @brief The TOKENS section: its texts, inflated. */
			bool
			tokens ();

			/** @brief The token of an index, its copy charged to the budget; fails for one out of range or past the budget. */
			bool
			token (uint64_t index, std::string & out);

			/** @brief The STRINGS section: token indices. */
			bool
			strings ();

			/** @brief The FIELDS section: field names and value representations. */
			bool
			fields ();

			/** @brief The FIELDSETS section: runs of field indices, each ended by ~0. */
			bool
			fieldSets ();

			/** @brief The PATHS section: the path tree, every path made whole. */
			bool
			paths ();

			/** @brief The SPECS section: path, field set and record type of each record. */
			bool
			specs ();

			/** @brief The bytes at a value's offset, count elements of elementBytes, checked against the file. */
			bool
			at (uint64_t offset, uint64_t count, uint64_t elementBytes, std::string_view what);

			/**
			 * @brief A compressed array of floating-point scalars: 'i', integers stored as compressed integers; 't', a
			 * table of distinct values and the compressed index of each element's value.
			 */
			bool
			compressedReals (Cursor & cursor, uint64_t count, const NumericType & type, Value & value);

			/** @brief Token, string or asset indices as texts, each copy charged to the budget. */
			bool
			texts (CrateType type, const std::vector< uint32_t > & indices, std::vector< std::string > & out);

			/** @brief A count-prefixed list of 32-bit indices at an offset. */
			bool
			indexList (Cursor & cursor, std::vector< uint32_t > & out, std::string_view what);

			/**
			 * @brief An attribute value, read by its kind: texts, a number inlined in its representation, a compressed
			 * array or numbers stored as they are; a value of another kind, or whose type name disagrees with its
			 * components, is skipped (usable false). False only for a value that lies outside the crate or a budget refusal.
			 */
			bool
			value (ValueRep rep, const std::string & typeName, Value & value, bool & usable);

			/** @brief A token, string or asset path value (inlined, one index; else an index list), typed by its name when it has one. */
			bool
			textValue (ValueRep rep, const std::optional< TypeInfo > & info, Value & value, bool & usable);

			/**
			 * @brief A number inlined in its representation: a 32-bit scalar in the payload, a double as a float,
			 * vectors and matrix diagonals as 8-bit integers.
			 */
			static void
			inlinedNumber (ValueRep rep, const NumericType & numeric, Value & value);

			/** @brief The element count ahead of an array: 64 bits from version 0.7, 32 before. */
			bool
			arrayCount (Cursor & cursor, uint64_t & count);

			/**
			 * @brief An array marked compressed: reals and the scalar integer kinds decoded; any other kind so marked is
			 * damaged and skipped with a warning.
			 */
			bool
			compressedNumbers (Cursor & cursor, uint64_t count, const NumericType & numeric, const std::string & typeName, Value & value, bool & usable);

			/** @brief Count elements stored as they are at the cursor, checked against the crate and charged. */
			bool
			storedNumbers (const Cursor & cursor, uint64_t count, const NumericType & numeric, Value & value, bool & usable);

			/** @brief A reference or payload entry: asset path (a string), prim path, layer offset, and for a reference its custom data. */
			bool
			arcEntry (Cursor & cursor, bool reference, std::vector< Arc > & out);

			/** @brief The arcs of a reference or payload list operation (explicit, added, prepended and appended items), or of one payload. */
			bool
			arcs (ValueRep rep, std::vector< Arc > & out);

			/**
			 * @brief The items of a list operation of indices (explicit, added, prepended and appended; deleted and
			 * reordered items are skipped), each index named through nameOf, which fails for one out of range.
			 */
			template< typename name_t >
			bool
			listOperation (ValueRep rep, std::string_view what, const name_t & nameOf, std::vector< std::string > & out);

			/** @brief The paths of a path list operation. */
			bool
			pathListOperation (ValueRep rep, std::vector< std::string > & out);

			/** @brief The names of a token list operation (apiSchemas). */
			bool
			tokenListOperation (ValueRep rep, std::vector< std::string > & out);

			/** @brief The texts of a string list operation (variantSetNames). */
			bool
			stringListOperation (ValueRep rep, std::vector< std::string > & out);

			/** @brief The names of a token vector (primChildren, properties, variantSetChildren, variantChildren). */
			bool
			tokenVector (ValueRep rep, std::vector< std::string > & out);

			/** @brief The variant chosen per set: a count, then pairs of strings (set, variant). */
			bool
			variantSelections (ValueRep rep, std::vector< std::pair< std::string, std::string > > & out);

			/**
			 * @brief Reads a dictionary (custom data, asset information) at a cursor and leaves the cursor past it: the
			 * entry count, then per entry its key (a string), the offset from there to the entry's value and the value,
			 * the next entry after it. Every count, key, offset and value is checked and every entry charged; nested
			 * dictionaries are read on a stack no deeper than MaxNestingDepth. The layers keep none of it.
			 */
			bool
			dictionary (Cursor & cursor);

			/**
			 * @brief Where the element of a prim path that starts at from ends: a name at the next '/' or '{', a
			 * variant selection ("{set=variant}") past its '}'; npos for a selection left open.
			 */
			[[nodiscard]]
			static size_t
			elementEnd (std::string_view path, size_t from) noexcept;

			/**
			 * @brief Makes every prim and variant the crate's records name, their parents first, each list of siblings,
			 * variant sets and variants sized once so that the prims keep their place; prims are then found by path
			 * in one look-up. A variant ("/Prim{set=variant}") is the prim record of that name in the variant set of
			 * its parent; "/Prim{set=}" declares the set.
			 */
			bool
			layOutPrims ();

			/** @brief The prim laid out at a path, or null. */
			PrimSpec *
			primAt (const std::string & path) const;

			/** @brief The orders the records' lists state for one prim's children, properties, variant sets and variants. */
			struct ListedOrder
			{
				std::vector< std::string > children;
				std::vector< std::string > properties;
				std::vector< std::string > variantSets;
				/** @brief Per variant set, its variants. */
				std::vector< std::pair< std::string, std::vector< std::string > > > variants;
			};

			/** @brief Lays out the prims, then fills them, their properties and the layer's metadata from the records. */
			bool
			build ();

			/**
			 * @brief Puts the children, properties, variant sets and variants of every prim, and the layer's root prims,
			 * in the order their parents list them (a writer may leave its records in any order); what a list leaves
			 * out keeps its record order after what it names. Prims go from the last laid out to the first, so that each is
			 * still in place when its own lists apply.
			 */
			void
			orderAsListed (std::unordered_map< size_t, ListedOrder > & orders, const std::vector< std::string > & rootOrder);

			std::span< const std::byte > m_bytes;
			std::string_view m_name;
			MemoryBudget & m_budget;
			Layer & m_layer;
			std::string & m_warnings;
			std::string & m_errors;
			uint32_t m_minor{0};
			std::vector< std::pair< std::string, Cursor > > m_sections;
			std::vector< std::string > m_tokens;
			std::vector< uint32_t > m_strings;
			std::vector< uint32_t > m_fieldTokens;
			std::vector< ValueRep > m_fieldReps;
			std::vector< uint32_t > m_fieldSets;
			std::vector< std::string > m_paths;
			std::vector< uint32_t > m_specPaths;
			std::vector< uint32_t > m_specFieldSets;
			std::vector< uint32_t > m_specTypes;
			std::vector< PrimSpec * > m_prims;
			std::unordered_map< std::string, size_t > m_primIndices;
	};
}
