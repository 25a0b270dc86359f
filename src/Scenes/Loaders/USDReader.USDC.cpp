/*
 * Turns the bytes of a binary crate into lookup tables, one section at a time, and then has them
 * built into a layer. The bootstrap yields the section ranges, and each later step asks section()
 * for its range and reads it through a cursor. The tables refer to each other by index: strings
 * and field names point into the tokens, field sets into the fields, records into the paths and
 * field sets. Packed data passes through inflate(), and charge() meters the memory that counts in
 * the file ask for.
 */
#include "USDReader.USDC.Crate.hpp"

#include <algorithm>

#include <lz4.h>

namespace Ovl::Scenes::Loaders::USD::Reader::USDC
{
	// The && chain is the schedule: the first step to return false ends the run. tokens() must
	// precede strings(), fields() and paths(), which check their indexes against m_tokens;
	// fieldSets() needs m_fieldReps, and specs() needs m_paths and m_fieldSets.
	bool
	CrateReader::run ()
	{
		return this->bootstrap() && this->tokens() && this->strings() && this->fields() && this->fieldSets() && this->paths() && this->specs() && this->build();
	}

	bool
	CrateReader::section (std::string_view name, Cursor & cursor)
	{
		for ( const auto & [sectionName, range] : m_sections )
		{
			if ( sectionName == name )
			{
				cursor = range;

				return true;
			}
		}

		return this->fail("no " + std::string{name} + " section");
	}

	bool
	CrateReader::bootstrap ()
	{
		if ( m_bytes.size() < BootstrapBytes )
		{
			return this->fail("a crate of " + std::to_string(m_bytes.size()) + " bytes is shorter than its bootstrap");
		}

		const auto major = std::to_integer< uint32_t >(m_bytes[8]);
		m_minor = std::to_integer< uint32_t >(m_bytes[9]);

		if ( major != 0 || m_minor < 4 || m_minor > 10 )
		{
			return this->fail("crate version " + std::to_string(major) + "." + std::to_string(m_minor) + " is not read (0.4 to 0.10 are)");
		}

		const auto tocOffset = load< uint64_t >(m_bytes.data() + 16);
		Cursor toc{tocOffset, m_bytes.size()};
		uint64_t count = 0;

		if ( tocOffset < BootstrapBytes || tocOffset > m_bytes.size() || !this->read(toc, count, "the table of contents") )
		{
			return this->fail("the table of contents lies outside the crate");
		}

		if ( count > (toc.end - toc.position) / SectionEntryBytes )
		{
			return this->fail(std::to_string(count) + " sections do not fit the table of contents");
		}

		for ( uint64_t index = 0; index < count; ++index )
		{
			const auto * entry = m_bytes.data() + toc.position + index * SectionEntryBytes;
			const auto * text = reinterpret_cast< const char * >(entry);
			// A name that fills all 16 bytes has no terminator, so the length is capped instead of
			// relying on a zero byte.
			const std::string_view name{text, strnlen(text, 16)};
			const auto start = load< uint64_t >(entry + 16);
			const auto size = load< uint64_t >(entry + 24);

			// The start is tested first so that the subtraction cannot wrap. In a crate of 100
			// bytes, a start of 90 passes with size 10 and fails with size 11.
			if ( start > m_bytes.size() || size > m_bytes.size() - start )
			{
				return this->fail("the section " + std::string{name} + " (" + std::to_string(size) + " bytes at " + std::to_string(start) + ") runs past the crate");
			}

			m_sections.emplace_back(std::string{name}, Cursor{start, start + size});
		}

		return true;
	}

	// The caller must have checked that the size bytes from offset on lie within the file. The
	// first byte is the number of chunks: 0 means that the rest is one LZ4 block, otherwise a
	// 4-byte length precedes each chunk. out is sized to the capacity, so its valid part is the
	// first produced bytes, which may be fewer.
	bool
	CrateReader::inflate (uint64_t offset, uint64_t size, std::vector< std::byte > & out, uint64_t capacity, uint64_t & produced, std::string_view what)
	{
		if ( size == 0 )
		{
			return this->fail(std::string{what} + " is empty");
		}

		/* What the counts ask for, but never more than the compressed bytes can give (the size is within the file). */
		capacity = std::min(capacity, size * LZ4ExpansionBound);

		if ( !this->charge(capacity, 1, what) )
		{
			return false;
		}

		out.resize(capacity);
		const auto * source = reinterpret_cast< const char * >(m_bytes.data() + offset);
		const auto chunks = static_cast< uint8_t >(source[0]);
		produced = 0;

		const auto block = [&] (const char * data, uint64_t length) {
			if ( length > static_cast< uint64_t >(LZ4_MAX_INPUT_SIZE) || capacity - produced > static_cast< uint64_t >(std::numeric_limits< int >::max()) )
			{
				return false;
			}

			// Each block is written behind the previous ones and gets the capacity that is left:
			// with 100 bytes and 60 produced, 40 remain. The result is negative for damaged data
			// and for output that does not fit.
			const auto result = LZ4_decompress_safe(data, reinterpret_cast< char * >(out.data()) + produced, static_cast< int >(length), static_cast< int >(capacity - produced));

			if ( result < 0 )
			{
				return false;
			}

			produced += static_cast< uint64_t >(result);

			return true;
		};

		if ( chunks == 0 )
		{
			if ( !block(source + 1, size - 1) )
			{
				return this->fail(std::string{what} + " does not inflate");
			}

			return true;
		}

		uint64_t position = 1;

		for ( uint32_t chunk = 0; chunk < chunks; ++chunk )
		{
			if ( size - position < 4 )
			{
				return this->fail(std::string{what} + " is cut in chunk " + std::to_string(chunk));
			}

			// Passing through uint32_t avoids sign extension: a length of -1 becomes 4294967295,
			// which block() refuses as too long for LZ4 if the size test has not refused it
			// already.
			const auto length = static_cast< uint64_t >(static_cast< uint32_t >(load< int32_t >(m_bytes.data() + offset + position)));
			position += 4;

			if ( length > size - position || !block(source + position, length) )
			{
				return this->fail(std::string{what} + " does not inflate in chunk " + std::to_string(chunk));
			}

			position += length;
		}

		return true;
	}

	bool
	CrateReader::tokens ()
	{
		Cursor cursor{};
		uint64_t count = 0;
		uint64_t size = 0;
		uint64_t compressed = 0;

		if ( !this->section("TOKENS", cursor) || !this->read(cursor, count, "TOKENS") || !this->read(cursor, size, "TOKENS") || !this->read(cursor, compressed, "TOKENS") )
		{
			return false;
		}

		// A token ends in a zero byte, so there cannot be more tokens than bytes. Testing
		// compressed against the section first keeps its product with the bound from overflowing.
		if ( compressed > cursor.end - cursor.position || size > compressed * LZ4ExpansionBound || count > size )
		{
			return this->fail("the TOKENS section states " + std::to_string(count) + " tokens in " + std::to_string(size) + " bytes from " + std::to_string(compressed) + " compressed bytes, which its bytes cannot hold");
		}

		std::vector< std::byte > text;
		uint64_t produced = 0;

		if ( !this->inflate(cursor.position, compressed, text, size, produced, "the TOKENS section") || !this->charge(count, sizeof(std::string), "the token table") )
		{
			return false;
		}

		m_tokens.reserve(count);
		// The view stops at produced rather than at the end of the buffer, whose unused tail is
		// zero filling that would read as empty tokens.
		const std::string_view all{reinterpret_cast< const char * >(text.data()), produced};
		size_t start = 0;

		for ( uint64_t index = 0; index < count; ++index )
		{
			const auto end = all.find('\0', start);

			if ( end == std::string_view::npos )
			{
				return this->fail("the TOKENS section holds " + std::to_string(index) + " tokens, not " + std::to_string(count));
			}

			m_tokens.emplace_back(all.substr(start, end - start));
			start = end + 1;
		}

		return true;
	}

	bool
	CrateReader::token (uint64_t index, std::string & out)
	{
		if ( index >= m_tokens.size() )
		{
			return this->fail("token index " + std::to_string(index) + " is out of range (" + std::to_string(m_tokens.size()) + " tokens)");
		}

		/* Every copy is charged: a few bytes of indices may name a long token many times. */
		if ( !this->charge(m_tokens[index].size(), 1, "a text") )
		{
			return false;
		}

		out = m_tokens[index];

		return true;
	}

	bool
	CrateReader::strings ()
	{
		Cursor cursor{};
		uint64_t count = 0;

		if ( !this->section("STRINGS", cursor) || !this->read(cursor, count, "STRINGS") )
		{
			return false;
		}

		if ( count > (cursor.end - cursor.position) / 4 || !this->charge(count, 4, "the string table") )
		{
			return this->fail(std::to_string(count) + " strings do not fit the STRINGS section");
		}

		m_strings.resize(count);

		for ( auto & entry : m_strings )
		{
			if ( !this->read(cursor, entry, "STRINGS") )
			{
				return false;
			}

			if ( entry >= m_tokens.size() )
			{
				return this->fail("string token index " + std::to_string(entry) + " is out of range");
			}
		}

		return true;
	}

	// Fills m_fieldTokens and m_fieldReps as parallel arrays: the same position gives a field's
	// name and its value representation. The names come first in the section, then a byte size and
	// the packed 64-bit values.
	bool
	CrateReader::fields ()
	{
		Cursor cursor{};
		uint64_t count = 0;

		if ( !this->section("FIELDS", cursor) || !this->read(cursor, count, "FIELDS") || !this->compressedIntegers(cursor, count, m_fieldTokens, "the field names") )
		{
			return false;
		}

		for ( const auto index : m_fieldTokens )
		{
			if ( index >= m_tokens.size() )
			{
				return this->fail("field name token " + std::to_string(index) + " is out of range");
			}
		}

		uint64_t size = 0;

		if ( !this->read(cursor, size, "FIELDS") || size > cursor.end - cursor.position )
		{
			return this->fail("the field values run past the FIELDS section");
		}

		std::vector< std::byte > reps;
		uint64_t produced = 0;

		if ( count > std::numeric_limits< uint64_t >::max() / 8 || !this->inflate(cursor.position, size, reps, count * 8, produced, "the field values") )
		{
			return false;
		}

		// inflate() accepts less output than the capacity, so the exact length is checked here: 3
		// fields need 24 bytes, and with 16 the loop below would read filler for the third.
		if ( produced != count * 8 )
		{
			return this->fail("the field values inflate to " + std::to_string(produced) + " bytes, not " + std::to_string(count * 8));
		}

		m_fieldReps.resize(count);

		for ( uint64_t index = 0; index < count; ++index )
		{
			m_fieldReps[index].bits = load< uint64_t >(reps.data() + index * 8);
		}

		return true;
	}

	bool
	CrateReader::fieldSets ()
	{
		Cursor cursor{};
		uint64_t count = 0;

		if ( !this->section("FIELDSETS", cursor) || !this->read(cursor, count, "FIELDSETS") || !this->compressedIntegers(cursor, count, m_fieldSets, "the field sets") )
		{
			return false;
		}

		// The largest uint32_t is let through although it is no field index. Code that walks
		// m_fieldSets must test for it before indexing m_fieldReps.
		for ( const auto index : m_fieldSets )
		{
			if ( index != std::numeric_limits< uint32_t >::max() && index >= m_fieldReps.size() )
			{
				return this->fail("field index " + std::to_string(index) + " is out of range");
			}
		}

		return true;
	}

	// Rebuilds full path texts from three parallel arrays: the slot in m_paths, the token of the
	// last path element, and the jump to the next sibling. The stack holds siblings still to
	// visit, so a deep tree does not deepen the call stack. Slots that no entry reaches stay
	// empty.
	bool
	CrateReader::paths ()
	{
		Cursor cursor{};
		uint64_t count = 0;
		uint64_t encoded = 0;
		std::vector< uint32_t > pathIndexes;
		std::vector< int32_t > elements;
		std::vector< int32_t > jumps;

		if ( !this->section("PATHS", cursor) || !this->read(cursor, count, "PATHS") || !this->read(cursor, encoded, "PATHS") )
		{
			return false;
		}

		if ( count > encoded || !this->charge(count, sizeof(std::string), "the path table") )
		{
			return this->fail(std::to_string(count) + " paths cannot come from " + std::to_string(encoded) + " encoded ones");
		}

		if ( !this->compressedIntegers(cursor, encoded, pathIndexes, "the path indexes") || !this->compressedIntegers(cursor, encoded, elements, "the path elements") || !this->compressedIntegers(cursor, encoded, jumps, "the path jumps") )
		{
			return false;
		}

		m_paths.assign(count, {});
		std::vector< bool > assigned(count, false);

		/* The tree in pre-order: a jump names where the next sibling starts; children follow their parent. */
		std::vector< std::pair< uint64_t, std::string > > stack{{0, {}}};

		while ( !stack.empty() )
		{
			auto [current, parent] = std::move(stack.back());
			stack.pop_back();
			bool more = true;

			while ( more )
			{
				if ( current >= encoded )
				{
					return this->fail("path entry " + std::to_string(current) + " is past the " + std::to_string(encoded) + " encoded paths");
				}

				const auto here = current++;
				const auto slot = pathIndexes[here];

				// This also bounds the walk: each visited entry uses up a slot, so jumps that lead
				// to the same entry twice end in an error instead of repeated work.
				if ( slot >= count || assigned[slot] )
				{
					return this->fail("path index " + std::to_string(slot) + " is out of range or given twice");
				}

				std::string path;

				if ( parent.empty() )
				{
					path = "/";
				}
				else
				{
					const auto element = elements[here];
					// A negative element marks a property, and its absolute value is the token: -5
					// names token 5, joined with a dot. The widening comes before the negation
					// because the lowest int32_t has no positive counterpart.
					const auto tokenIndex = element < 0 ? -static_cast< int64_t >(element) : static_cast< int64_t >(element);
					std::string name;

					if ( !this->token(static_cast< uint64_t >(tokenIndex), name) )
					{
						return false;
					}

					/* A variant selection ("{set=variant}") and what lies in it join without a slash: "/A{set=variant}B". */
					const bool joined = !name.empty() && (name.front() == '{' || parent.back() == '}');
					path = element < 0 ? parent + "." + name : (parent == "/" ? "/" + name : parent + (joined ? "" : "/") + name);
				}

				if ( !this->charge(path.size(), 1, "a path") )
				{
					return false;
				}

				m_paths[slot] = path;
				assigned[slot] = true;
				// Above 0, the child is the next entry and the sibling lies that many entries
				// ahead; 0 means a sibling next and no child, -1 a child and no sibling, anything
				// lower neither. Take the entries "/", A, B, C with jumps -1, 2, -2, -2: A pushes
				// entry 3 with parent "/", B becomes "/A/B", and the popped entry gives "/C".
				const auto jump = jumps[here];
				const bool hasChild = jump > 0 || jump == -1;
				const bool hasSibling = jump >= 0;

				if ( hasChild && hasSibling )
				{
					stack.emplace_back(here + static_cast< uint64_t >(jump), parent);
				}

				if ( hasChild )
				{
					parent = std::move(path);
				}

				more = hasChild || hasSibling;
			}
		}

		return true;
	}

	// A record is spread over three parallel arrays. Its path and field set are range-checked
	// here; m_specTypes is taken over as read, so a number in it may match no SpecType.
	bool
	CrateReader::specs ()
	{
		Cursor cursor{};
		uint64_t count = 0;

		if ( !this->section("SPECS", cursor) || !this->read(cursor, count, "SPECS") )
		{
			return false;
		}

		if ( !this->compressedIntegers(cursor, count, m_specPaths, "the record paths") || !this->compressedIntegers(cursor, count, m_specFieldSets, "the record field sets") || !this->compressedIntegers(cursor, count, m_specTypes, "the record types") )
		{
			return false;
		}

		for ( uint64_t index = 0; index < count; ++index )
		{
			if ( m_specPaths[index] >= m_paths.size() || m_specFieldSets[index] >= m_fieldSets.size() )
			{
				return this->fail("record " + std::to_string(index) + " names a path or field set out of range");
			}
		}

		return true;
	}

	// Dividing the bytes left avoids an overflowing product. With 100 bytes, offset 40 and 12-byte
	// elements, 60 / 12 lets 5 elements pass and refuses 6. An elementBytes of 0 leaves just the
	// offset test.
	bool
	CrateReader::at (uint64_t offset, uint64_t count, uint64_t elementBytes, std::string_view what)
	{
		if ( offset > m_bytes.size() || (elementBytes != 0 && count > (m_bytes.size() - offset) / elementBytes) )
		{
			return this->fail(std::string{what} + ": " + std::to_string(count) + " elements at " + std::to_string(offset) + " run past the crate");
		}

		return true;
	}
}

namespace Ovl::Scenes::Loaders::USD::Reader
{
	bool
	readUSDC (std::span< const std::byte > bytes, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors)
	{
		return USDC::CrateReader{bytes, name, budget, layer, warnings, errors}.run();
	}
}
