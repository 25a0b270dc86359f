/*
 * Decodes what a ValueRep stands for: a number or text index held in its payload, or data at the
 * offset the payload gives. value() is the entry for attribute values and hands over to the
 * readers of texts, inlined, compressed and plain numbers; the others read the list operations,
 * arcs, variant selections and dictionaries that build up the prims. Sizes read from the crate are
 * checked and charged before memory is taken for them. In the number and text readers a false
 * return means failure, while true with usable left false means the value was skipped.
 */
#include "USDReader.USDC.Crate.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "Base/HalfFloat.hpp"

namespace Ovl::Scenes::Loaders::USD::Reader::USDC
{
	namespace
	{
		/** @brief Reads scalars stored one after the other into a value's reals or integers, in one pass. */
		using ScalarsReader = void (*) (const std::byte * data, uint64_t scalars, Value & value);

		// The member pointer chooses the destination, so one body serves both vectors. It replaces
		// what the vector held, and the caller must have checked that all the scalars lie within
		// the crate.
		template< typename stored_t, auto into >
		void
		readScalars (const std::byte * data, uint64_t scalars, Value & value)
		{
			auto & out = value.*into;
			out.resize(scalars);

			for ( uint64_t index = 0; index < scalars; ++index )
			{
				out[index] = load< stored_t >(data + index * sizeof(stored_t));
			}
		}

		// Each scalar takes two bytes and is widened, since Value has no vector of halves.
		void
		readHalves (const std::byte * data, uint64_t scalars, Value & value)
		{
			value.reals.resize(scalars);

			for ( uint64_t index = 0; index < scalars; ++index )
			{
				value.reals[index] = Base::halfToFloat(load< uint16_t >(data + index * sizeof(uint16_t)));
			}
		}

		/** @brief The reader of each numeric scalar kind as the crate stores it; unsigned 64-bit integers keep their bits. */
		constexpr std::array< std::pair< ScalarType, ScalarsReader >, 10 > ScalarReaders{{
			{ScalarType::Bool, readScalars< uint8_t, &Value::integers >},
			{ScalarType::UChar, readScalars< uint8_t, &Value::integers >},
			{ScalarType::Int, readScalars< int32_t, &Value::integers >},
			{ScalarType::UInt, readScalars< uint32_t, &Value::integers >},
			{ScalarType::Int64, readScalars< int64_t, &Value::integers >},
			{ScalarType::UInt64, readScalars< int64_t, &Value::integers >},
			{ScalarType::Half, readHalves},
			{ScalarType::Float, readScalars< float, &Value::reals >},
			{ScalarType::Double, readScalars< double, &Value::reals >},
			{ScalarType::TimeCode, readScalars< double, &Value::reals >}
		}};

		/** @brief The reader of a scalar kind; null for the texts, which are no numbers. */
		[[nodiscard]]
		ScalarsReader
		scalarsReader (ScalarType scalar) noexcept
		{
			// Callers use the result without testing it, so they must pass a kind listed in the
			// table.
			const auto found = std::ranges::find(ScalarReaders, scalar, &std::pair< ScalarType, ScalarsReader >::first);

			return found != ScalarReaders.end() ? found->second : nullptr;
		}

		/** @brief Whether a crate type is stored as indices of texts: tokens, strings or asset paths. */
		[[nodiscard]]
		bool
		isText (CrateType type) noexcept
		{
			return type == CrateType::Token || type == CrateType::String || type == CrateType::AssetPath;
		}
	}

	// Reads one of two codings, told apart by a leading byte: reals written as integers, or
	// indices into a table of distinct values. The type must be a single real scalar, because the
	// table is read back through Value::reals.
	bool
	CrateReader::compressedReals (Cursor & cursor, uint64_t count, const NumericType & type, Value & value)
	{
		int8_t code = 0;

		// Eight bytes per entry, the size of a double in the result, whatever the stored width.
		if ( !this->read(cursor, code, "a compressed array") || !this->charge(count, 8, "an array") )
		{
			return false;
		}

		if ( code == 'i' )
		{
			std::vector< uint32_t > integers;

			if ( !this->compressedIntegers(cursor, count, integers, "a compressed array") )
			{
				return false;
			}

			value.reals.reserve(count);

			for ( const auto integer : integers )
			{
				// The decoder yields unsigned words; the cast restores the sign, so 0xFFFFFFFF
				// becomes -1.0.
				value.reals.push_back(static_cast< int32_t >(integer));
			}

			return true;
		}

		if ( code != 't' )
		{
			// The code prints as a number, not as a character, because it is promoted to int.
			return this->fail("a compressed array has the unknown code " + std::to_string(code));
		}

		uint32_t tableSize = 0;

		if ( !this->read(cursor, tableSize, "a compressed array") || !this->at(cursor.position, tableSize, type.bytes, "a value table") || !this->charge(tableSize, 8, "a value table") )
		{
			return false;
		}

		Value table;
		// The table is stored uncompressed, ahead of the indices. With the table {0.5, 2.0}, the
		// indices 1, 0, 1 give 2.0, 0.5, 2.0.
		scalarsReader(type.scalar)(m_bytes.data() + cursor.position, tableSize, table);
		// The compressed indices start right after the table, so the cursor has to pass it first.
		cursor.position += uint64_t{tableSize} * type.bytes;
		std::vector< uint32_t > indices;

		if ( !this->compressedIntegers(cursor, count, indices, "a compressed array") )
		{
			return false;
		}

		value.reals.reserve(count);

		for ( const auto index : indices )
		{
			if ( index >= tableSize )
			{
				return this->fail("a compressed array names entry " + std::to_string(index) + " of a table of " + std::to_string(tableSize));
			}

			value.reals.push_back(table.reals[index]);
		}

		return true;
	}

	// Appends one text per index. Tokens and asset paths index the tokens directly, while strings
	// take one more step: the index selects an entry of m_strings, which holds the token index.
	bool
	CrateReader::texts (CrateType type, const std::vector< uint32_t > & indices, std::vector< std::string > & out)
	{
		/* The texts themselves are charged as they are copied. */
		if ( !this->charge(indices.size(), sizeof(std::string), "a text array") )
		{
			return false;
		}

		out.reserve(indices.size());

		for ( const auto index : indices )
		{
			auto tokenIndex = static_cast< uint64_t >(index);

			if ( type == CrateType::String )
			{
				if ( index >= m_strings.size() )
				{
					return this->fail("string index " + std::to_string(index) + " is out of range");
				}

				tokenIndex = m_strings[index];
			}

			// The new entry is filled in place, so after a failure out ends with an unfinished one
			// and is not to be used.
			if ( !this->token(tokenIndex, out.emplace_back()) )
			{
				return false;
			}
		}

		return true;
	}

	// Reads a 64-bit count followed by that many 32-bit indices, replaces the contents of out and
	// leaves the cursor just past the list. What the indices refer to is for the caller to check.
	bool
	CrateReader::indexList (Cursor & cursor, std::vector< uint32_t > & out, std::string_view what)
	{
		uint64_t count = 0;

		if ( !this->read(cursor, count, what) )
		{
			return false;
		}

		// Both tests come before the resize, so a damaged count fails instead of asking for the
		// memory.
		if ( !this->at(cursor.position, count, 4, what) || !this->charge(count, 4, what) )
		{
			return false;
		}

		out.resize(count);

		for ( auto & entry : out )
		{
			entry = load< uint32_t >(m_bytes.data() + cursor.position);
			cursor.position += 4;
		}

		return true;
	}

	// The declared type wins over the stored one: the crate type decides only when the type name
	// is unknown.
	bool
	CrateReader::textValue (ValueRep rep, const std::optional< TypeInfo > & info, Value & value, bool & usable)
	{
		const auto type = rep.type();
		value.type = info.value_or(TypeInfo{type == CrateType::AssetPath ? ScalarType::Asset : type == CrateType::String ? ScalarType::String : ScalarType::Token, 1});
		value.isArray = rep.isArray();
		std::vector< uint32_t > indices;

		if ( rep.isInlined() )
		{
			// An inlined text is a single index in the low 32 bits of the payload.
			indices.push_back(static_cast< uint32_t >(rep.payload()));
		}
		else
		{
			Cursor cursor{rep.payload(), m_bytes.size()};

			if ( !this->indexList(cursor, indices, "a text array") )
			{
				return false;
			}
		}

		usable = this->texts(type, indices, value.texts);

		return usable;
	}

	// Unpacks a number from the payload alone, without reading the crate. A single scalar lies in
	// the low bits, a vector as one signed byte per component, and a matrix as one signed byte per
	// diagonal entry.
	void
	CrateReader::inlinedNumber (ValueRep rep, const NumericType & numeric, Value & value)
	{
		const auto type = rep.type();
		const auto payload = rep.payload();

		if ( numeric.components == 1 )
		{
			const auto low = static_cast< uint32_t >(payload);

			switch ( numeric.scalar )
			{
				case ScalarType::Float :
				case ScalarType::Double :
				case ScalarType::TimeCode :
					// Doubles and time codes are inlined as 32-bit floats too: the bits 0x3F800000
					// give 1.0 for all three kinds.
					value.reals.push_back(std::bit_cast< float >(low));
					break;

				case ScalarType::Half :
					value.reals.push_back(Base::halfToFloat(static_cast< uint16_t >(low)));
					break;

				case ScalarType::Int :
					value.integers.push_back(static_cast< int32_t >(low));
					break;

				default :
					// Taken as unsigned: 0xFFFFFFFF gives 4294967295 here, where the Int case
					// gives -1.
					value.integers.push_back(low);
					break;
			}

			return;
		}

		const bool matrix = type == CrateType::Matrix2d || type == CrateType::Matrix3d || type == CrateType::Matrix4d;
		// Used only when matrix is set; the 4 a vector gets here has no effect.
		const size_t side = type == CrateType::Matrix2d ? 2 : type == CrateType::Matrix3d ? 3 : 4;

		for ( size_t component = 0; component < numeric.components; ++component )
		{
			double scalar = 0.0;

			if ( !matrix )
			{
				// The first component is the lowest byte: a payload of 0xFF01 read as three
				// components gives (1, -1, 0).
				scalar = static_cast< int8_t >((payload >> (8 * component)) & 0xFFU);
			}
			else if ( component % (side + 1) == 0 )
			{
				// The diagonal of a 4x4 matrix is at 0, 5, 10 and 15, which divided by 5 selects
				// bytes 0 to 3: 0x01030202 gives the diagonal 2, 2, 3, 1. Entries off the diagonal
				// stay 0.
				scalar = static_cast< int8_t >((payload >> (8 * (component / (side + 1)))) & 0xFFU);
			}

			if ( numeric.scalar == ScalarType::Int )
			{
				value.integers.push_back(static_cast< int64_t >(scalar));
			}
			else
			{
				value.reals.push_back(scalar);
			}
		}
	}

	// The count is 64 bits wide from minor version 7 on and 32 bits before. Reading the wrong
	// width would shift all the data that follows.
	bool
	CrateReader::arrayCount (Cursor & cursor, uint64_t & count)
	{
		if ( m_minor >= 7 )
		{
			return this->read(cursor, count, "an array");
		}

		uint32_t narrow = 0;

		if ( !this->read(cursor, narrow, "an array") )
		{
			return false;
		}

		count = narrow;

		return true;
	}

	// Sends single reals to compressedReals() and decodes the scalar integers itself, widening
	// them to 64 bits. A kind that cannot be compressed gives a warning and is skipped, without
	// failing the crate.
	bool
	CrateReader::compressedNumbers (Cursor & cursor, uint64_t count, const NumericType & numeric, const std::string & typeName, Value & value, bool & usable)
	{
		const bool real = numeric.scalar == ScalarType::Float || numeric.scalar == ScalarType::Double || numeric.scalar == ScalarType::Half;

		if ( real && numeric.components == 1 )
		{
			usable = this->compressedReals(cursor, count, numeric, value);

			// False only when an error has been recorded; otherwise the array counts as skipped.
			return usable || m_errors.empty();
		}

		/* The crate compresses arrays of the scalar integer kinds too (32-bit and 64-bit codings); vectors, matrices
		 * and texts never: such an array marked compressed is damaged. */
		const bool wide = numeric.scalar == ScalarType::Int64 || numeric.scalar == ScalarType::UInt64;

		if ( (numeric.scalar != ScalarType::Int && numeric.scalar != ScalarType::UInt && !wide) || numeric.components != 1 )
		{
			m_warnings += std::string{m_name} + ": an array of '" + typeName + "' is marked compressed, which the crate never compresses; it is skipped\n";

			return true;
		}

		if ( !this->charge(count, sizeof(int64_t), "an array") )
		{
			return false;
		}

		if ( wide )
		{
			/* Decoded unsigned, where the running sum wraps as the writer's did. */
			std::vector< uint64_t > integers;

			if ( !this->compressedIntegers(cursor, count, integers, "a compressed array") )
			{
				return false;
			}

			// The conversion keeps the bits, so the largest 64-bit unsigned value becomes -1, just
			// as in an uncompressed array.
			value.integers.assign(integers.begin(), integers.end());
			usable = true;

			return true;
		}

		std::vector< uint32_t > integers;

		if ( !this->compressedIntegers(cursor, count, integers, "a compressed array") )
		{
			return false;
		}

		value.integers.reserve(count);

		for ( const auto integer : integers )
		{
			// The sign matters for Int only: 0xFFFFFFFE is -2 there and 4294967294 for UInt.
			value.integers.push_back(numeric.scalar == ScalarType::Int ? static_cast< int64_t >(static_cast< int32_t >(integer)) : integer);
		}

		usable = true;

		return true;
	}

	bool
	CrateReader::storedNumbers (const Cursor & cursor, uint64_t count, const NumericType & numeric, Value & value, bool & usable)
	{
		const uint64_t elementBytes = uint64_t{numeric.bytes} * numeric.components;

		// Ten elements of three floats span 10 * 12 = 120 bytes in the crate but are charged 30 *
		// 8 = 240, as each scalar is kept in 64 bits.
		if ( !this->at(cursor.position, count, elementBytes, "an array") || !this->charge(count * numeric.components, 8, "an array") )
		{
			return false;
		}

		/* One pass per array, the element kind chosen once: the arrays of a mesh hold millions of scalars. Quaternions
		 * are stored (x, y, z, w), as this reader keeps them. */
		scalarsReader(numeric.scalar)(m_bytes.data() + cursor.position, count * numeric.components, value);
		usable = true;

		return true;
	}

	// Decodes one value in the light of the attribute's type name. True with usable false means
	// that the value is of no supported kind or does not fit the type; the caller then goes on
	// without it.
	bool
	CrateReader::value (ValueRep rep, const std::string & typeName, Value & value, bool & usable)
	{
		usable = false;
		const auto type = rep.type();
		// An array's type is looked up by its element: "float3[]" becomes "float3", and isArray is
		// set from the rep instead.
		const auto info = lookUpType(typeName.ends_with("[]") ? typeName.substr(0, typeName.size() - 2) : typeName);

		if ( isText(type) )
		{
			return this->textValue(rep, info, value, usable);
		}

		/* A type that is neither text nor number is no attribute value: skipped. */
		const auto numeric = numericType(type);

		if ( !numeric )
		{
			return true;
		}

		value.type = info.value_or(TypeInfo{numeric->scalar, numeric->components});
		value.isArray = rep.isArray();

		// Only the component counts are compared. Whether the scalars go into reals or integers
		// follows the stored kind, which may differ from the scalar in value.type.
		if ( value.type.components != numeric->components )
		{
			m_warnings += std::string{m_name} + ": a value of type '" + typeName + "' holds " + std::to_string(numeric->components) + " components; it is skipped\n";

			return true;
		}

		if ( rep.isInlined() )
		{
			this->inlinedNumber(rep, *numeric, value);
			usable = true;

			return true;
		}

		Cursor cursor{rep.payload(), m_bytes.size()};
		// A single value that is not inlined is stored without a count and read as an array of
		// one.
		uint64_t count = 1;

		if ( rep.isArray() && !this->arrayCount(cursor, count) )
		{
			return false;
		}

		// Shorter arrays are stored plain even when marked compressed, so the flag alone does not
		// decide.
		if ( rep.isCompressed() && count >= MinimumCompressedArraySize )
		{
			return this->compressedNumbers(cursor, count, *numeric, typeName, value, usable);
		}

		return this->storedNumbers(cursor, count, *numeric, value, usable);
	}

	// Reads one arc: a string index for the asset, a path index, then an offset and a scale where
	// the layout has them. The cursor must end exactly past the entry, because the next one in a
	// list follows directly.
	bool
	CrateReader::arcEntry (Cursor & cursor, bool reference, std::vector< Arc > & out)
	{
		uint32_t asset = 0;
		uint32_t path = 0;
		double offset = 0.0;
		double scale = 1.0;

		// References have the offset and scale in any version, payloads from minor version 8 on.
		// Both are read only to move the cursor and are not kept.
		if ( !this->read(cursor, asset, "an arc") || !this->read(cursor, path, "an arc") || (m_minor >= 8 || reference ? !this->read(cursor, offset, "an arc") || !this->read(cursor, scale, "an arc") : false) )
		{
			return false;
		}

		/* A reference's custom data follows it inline. */
		if ( reference && !this->dictionary(cursor) )
		{
			return false;
		}

		if ( asset >= m_strings.size() || path >= m_paths.size() )
		{
			return this->fail("an arc names a string or path out of range");
		}

		/* Charged with its texts: many entries may name one long asset path. */
		const auto & assetPath = m_tokens[m_strings[asset]];

		if ( !this->charge(1, sizeof(Arc) + assetPath.size() + m_paths[path].size(), "an arc") )
		{
			return false;
		}

		auto & arc = out.emplace_back();
		arc.assetPath = assetPath;
		// The root path says that no prim was named, which Arc expresses with an empty primPath.
		arc.primPath = m_paths[path] == "/" ? std::string{} : m_paths[path];

		return true;
	}

	// Gathers the arcs of a single payload or of a list operation into one flat list. An inlined
	// rep adds nothing and is no error.
	bool
	CrateReader::arcs (ValueRep rep, std::vector< Arc > & out)
	{
		Cursor cursor{rep.payload(), m_bytes.size()};

		if ( rep.isInlined() )
		{
			return true;
		}

		const bool reference = rep.type() == CrateType::ReferenceListOp;

		if ( rep.type() == CrateType::Payload )
		{
			// A lone payload has no header byte and no count: the entry starts at the offset
			// itself.
			return this->arcEntry(cursor, false, out);
		}

		uint8_t header = 0;

		if ( !this->read(cursor, header, "an arc list") )
		{
			return false;
		}

		for ( const uint8_t bit : {uint8_t{2}, uint8_t{4}, uint8_t{8}, uint8_t{16}, uint8_t{32}, uint8_t{64}} )
		{
			if ( (header & bit) == 0 )
			{
				continue;
			}

			uint64_t count = 0;

			if ( !this->read(cursor, count, "an arc list") || count > (m_bytes.size() - cursor.position) / 16 )
			{
				return this->fail("an arc list of " + std::to_string(count) + " entries runs past the crate");
			}

			std::vector< Arc > entries;

			for ( uint64_t index = 0; index < count; ++index )
			{
				if ( !this->arcEntry(cursor, reference, entries) )
				{
					return false;
				}
			}

			// The deleted and ordered lists are decoded like the others, since the next list
			// starts where they end, but their arcs are dropped. The rest are joined in stored
			// order: a header with bits 32 and 64 gives the prepended arcs, then the appended
			// ones.
			if ( bit != 8 && bit != 16 )
			{
				out.insert(out.end(), entries.begin(), entries.end());
			}
		}

		return true;
	}

	template< typename name_t >
	bool
	CrateReader::listOperation (ValueRep rep, std::string_view what, const name_t & nameOf, std::vector< std::string > & out)
	{
		// Nothing is stored for an inlined operation; out stays as it was.
		if ( rep.isInlined() )
		{
			return true;
		}

		Cursor cursor{rep.payload(), m_bytes.size()};
		uint8_t header = 0;

		if ( !this->read(cursor, header, what) )
		{
			return false;
		}

		/* The lists in their stored order: explicit, added, deleted, ordered, prepended, appended. */
		for ( const uint8_t bit : {uint8_t{2}, uint8_t{4}, uint8_t{8}, uint8_t{16}, uint8_t{32}, uint8_t{64}} )
		{
			if ( (header & bit) == 0 )
			{
				continue;
			}

			std::vector< uint32_t > indices;

			if ( !this->indexList(cursor, indices, what) )
			{
				return false;
			}

			// Deleted and ordered entries only had to be passed over; their indices are not
			// resolved, so a bad one among them goes unnoticed.
			if ( bit == 8 || bit == 16 )
			{
				continue;
			}

			for ( const auto index : indices )
			{
				// nameOf checks the index and fills the new entry; its false ends the whole read.
				if ( !nameOf(index, out.emplace_back()) )
				{
					return false;
				}
			}
		}

		return true;
	}

	bool
	CrateReader::pathListOperation (ValueRep rep, std::vector< std::string > & out)
	{
		return this->listOperation(rep, "a path list", [this] (uint32_t index, std::string & path) {
			if ( index >= m_paths.size() )
			{
				return this->fail("path index " + std::to_string(index) + " is out of range");
			}

			// Charged per entry with its text, because a short list of indices may repeat one long
			// path many times.
			if ( !this->charge(1, sizeof(std::string) + m_paths[index].size(), "a path list") )
			{
				return false;
			}

			path = m_paths[index];

			return true;
		}, out);
	}

	bool
	CrateReader::tokenListOperation (ValueRep rep, std::vector< std::string > & out)
	{
		return this->listOperation(rep, "a token list", [this] (uint32_t index, std::string & name) { return this->token(index, name); }, out);
	}

	bool
	CrateReader::stringListOperation (ValueRep rep, std::vector< std::string > & out)
	{
		// String indices lead to a token through m_strings, unlike those of a token list, hence
		// the check before the extra lookup.
		return this->listOperation(rep, "a string list", [this] (uint32_t index, std::string & text) {
			if ( index >= m_strings.size() )
			{
				return this->fail("string index " + std::to_string(index) + " is out of range");
			}

			return this->token(m_strings[index], text);
		}, out);
	}

	// Reads a plain list of tokens, without the header of a list operation, and appends the texts
	// to out.
	bool
	CrateReader::tokenVector (ValueRep rep, std::vector< std::string > & out)
	{
		if ( rep.isInlined() )
		{
			return true;
		}

		Cursor cursor{rep.payload(), m_bytes.size()};
		std::vector< uint32_t > indices;

		return this->indexList(cursor, indices, "a token vector") && this->texts(CrateType::Token, indices, out);
	}

	bool
	CrateReader::variantSelections (ValueRep rep, std::vector< std::pair< std::string, std::string > > & out)
	{
		if ( rep.isInlined() )
		{
			return true;
		}

		Cursor cursor{rep.payload(), m_bytes.size()};
		uint64_t count = 0;

		if ( !this->read(cursor, count, "a variant selection") )
		{
			return false;
		}

		// Each selection is two 32-bit string indices, set name first, hence 8 bytes in the crate.
		if ( !this->at(cursor.position, count, 8, "a variant selection") || !this->charge(count, sizeof(std::pair< std::string, std::string >) + 8, "a variant selection") )
		{
			return false;
		}

		// Two entries make four indices, read as set, variant, set, variant. The size is always
		// even, so the pairing below never runs past the end.
		std::vector< uint32_t > indices(count * 2);

		for ( auto & index : indices )
		{
			index = load< uint32_t >(m_bytes.data() + cursor.position);
			cursor.position += 4;
		}

		std::vector< std::string > texts;

		if ( !this->texts(CrateType::String, indices, texts) )
		{
			return false;
		}

		for ( size_t index = 0; index < texts.size(); index += 2 )
		{
			out.emplace_back(std::move(texts[index]), std::move(texts[index + 1]));
		}

		return true;
	}

	// Walks a dictionary and those nested in it to check them, keeping nothing, and leaves the
	// cursor past the outermost one so that a reference entry can be read on. It uses a stack of
	// its own instead of recursion, so the depth is bounded by MaxNestingDepth and not by the call
	// stack.
	bool
	CrateReader::dictionary (Cursor & cursor)
	{
		/* A key, an offset and a value at least, each entry further on than the last. */
		constexpr uint64_t SmallestEntry{sizeof(uint32_t) + sizeof(int64_t) + sizeof(ValueRep)};

		struct Level
		{
			// Where the next entry of this dictionary starts.
			uint64_t position;
			uint64_t entries;
		};

		std::vector< Level > levels;

		const auto open = [&] (Cursor & at) {
			uint64_t count = 0;

			if ( !this->read(at, count, "a dictionary") )
			{
				return false;
			}

			// Dividing the bytes left, instead of multiplying the count, cannot overflow on a huge
			// count.
			if ( count > (m_bytes.size() - at.position) / SmallestEntry )
			{
				return this->fail("a dictionary of " + std::to_string(count) + " entries runs past the crate");
			}

			// This also ends a dictionary that contains itself, which would otherwise be opened
			// forever.
			if ( levels.size() >= MaxNestingDepth )
			{
				return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
			}

			if ( !this->charge(1, sizeof(Level), "a dictionary") )
			{
				return false;
			}

			levels.push_back({at.position, count});

			return true;
		};

		if ( !open(cursor) )
		{
			return false;
		}

		while ( !levels.empty() )
		{
			auto & level = levels.back();

			if ( level.entries == 0 )
			{
				/* The outermost dictionary ends where its last entry did. */
				if ( levels.size() == 1 )
				{
					cursor.position = level.position;
				}

				levels.pop_back();

				continue;
			}

			// Counted off before the entry is read, so that each continue below already leaves the
			// level up to date.
			level.entries -= 1;
			Cursor entry{level.position, m_bytes.size()};
			uint32_t key = 0;
			int64_t offset = 0;

			if ( !this->read(entry, key, "a dictionary") || !this->read(entry, offset, "a dictionary") )
			{
				return false;
			}

			if ( key >= m_strings.size() )
			{
				return this->fail("a dictionary key names string " + std::to_string(key) + ", out of range");
			}

			/* The offset counts from its own first byte, past itself to the value. */
			const auto offsetAt = entry.position - sizeof(int64_t);

			// The sign is tested first, so the cast in the second test sees positive offsets only.
			// The minimum of 8 makes each entry move forward.
			if ( offset < static_cast< int64_t >(sizeof(int64_t)) || static_cast< uint64_t >(offset) > m_bytes.size() - offsetAt )
			{
				return this->fail("a dictionary value offset of " + std::to_string(offset) + " does not lie ahead within the crate");
			}

			// With an entry at 100, the key takes 100 to 103 and the offset is at 104; an offset
			// of 8 puts the value at 112, and the next entry starts at 120.
			entry.position = offsetAt + static_cast< uint64_t >(offset);
			ValueRep rep;

			if ( !this->read(entry, rep.bits, "a dictionary") || !this->charge(1, sizeof(std::string) + sizeof(Value), "a dictionary") )
			{
				return false;
			}

			// Saved before a nested dictionary is opened: open() may reallocate levels, after
			// which the reference level is no longer valid.
			level.position = entry.position;

			if ( rep.type() == CrateType::Dictionary )
			{
				if ( rep.isInlined() || rep.isArray() )
				{
					continue;
				}

				// The nested dictionary lies at its payload's offset and has a cursor of its own,
				// so the parent later resumes at its saved position.
				Cursor nested{rep.payload(), m_bytes.size()};

				if ( !open(nested) )
				{
					return false;
				}

				continue;
			}

			Value value;
			bool usable = false;

			// Decoded only to find errors; the result is dropped, so a value that is not usable
			// passes as well.
			if ( !this->value(rep, {}, value, usable) )
			{
				return false;
			}
		}

		return true;
	}
}
