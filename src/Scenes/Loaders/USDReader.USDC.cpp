#include "USDReader.USDC.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <lz4.h>

#include "Base/HalfFloat.hpp"

namespace Ovl::Scenes::Loaders::USD::Reader
{
	namespace
	{
		using namespace USDC;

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

		class CrateReader final
		{
			public:

				CrateReader (std::span< const std::byte > bytes, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors) noexcept
					: m_bytes{bytes}, m_name{name}, m_budget{budget}, m_layer{layer}, m_warnings{warnings}, m_errors{errors}
				{
				}

				bool
				run ()
				{
					return this->bootstrap() && this->tokens() && this->strings() && this->fields() && this->fieldSets() && this->paths() && this->specs() && this->build();
				}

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

				/** @brief The bytes of a section by name; false when the table lacks it. */
				bool
				section (std::string_view name, Cursor & cursor)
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
				bootstrap ()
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
						const std::string_view name{text, strnlen(text, 16)};
						const auto start = load< uint64_t >(entry + 16);
						const auto size = load< uint64_t >(entry + 24);

						if ( start > m_bytes.size() || size > m_bytes.size() - start )
						{
							return this->fail("the section " + std::string{name} + " (" + std::to_string(size) + " bytes at " + std::to_string(start) + ") runs past the crate");
						}

						m_sections.emplace_back(std::string{name}, Cursor{start, start + size});
					}

					return true;
				}

				/**
				 * @brief Inflates LZ4 data in the crate's framing (a chunk count, then one block, or sized chunks) into
				 * exactly expected bytes at most; the size actually produced is answered.
				 */
				bool
				inflate (uint64_t offset, uint64_t size, std::vector< std::byte > & out, uint64_t capacity, uint64_t & produced, std::string_view what)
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

				bool
				tokens ()
				{
					Cursor cursor{};
					uint64_t count = 0;
					uint64_t size = 0;
					uint64_t compressed = 0;

					if ( !this->section("TOKENS", cursor) || !this->read(cursor, count, "TOKENS") || !this->read(cursor, size, "TOKENS") || !this->read(cursor, compressed, "TOKENS") )
					{
						return false;
					}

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
				token (uint64_t index, std::string & out)
				{
					if ( index >= m_tokens.size() )
					{
						return this->fail("token index " + std::to_string(index) + " is out of range (" + std::to_string(m_tokens.size()) + " tokens)");
					}

					out = m_tokens[index];

					return true;
				}

				bool
				strings ()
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

				bool
				fields ()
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
				fieldSets ()
				{
					Cursor cursor{};
					uint64_t count = 0;

					if ( !this->section("FIELDSETS", cursor) || !this->read(cursor, count, "FIELDSETS") || !this->compressedIntegers(cursor, count, m_fieldSets, "the field sets") )
					{
						return false;
					}

					for ( const auto index : m_fieldSets )
					{
						if ( index != std::numeric_limits< uint32_t >::max() && index >= m_fieldReps.size() )
						{
							return this->fail("field index " + std::to_string(index) + " is out of range");
						}
					}

					return true;
				}

				bool
				paths ()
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
								const auto tokenIndex = element < 0 ? -static_cast< int64_t >(element) : static_cast< int64_t >(element);
								std::string name;

								if ( !this->token(static_cast< uint64_t >(tokenIndex), name) )
								{
									return false;
								}

								path = element < 0 ? parent + "." + name : (parent == "/" ? "/" + name : parent + "/" + name);
							}

							if ( !this->charge(path.size(), 1, "a path") )
							{
								return false;
							}

							m_paths[slot] = path;
							assigned[slot] = true;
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

				bool
				specs ()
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

				/** @brief The bytes at a value's offset, count elements of elementBytes, checked against the file. */
				bool
				at (uint64_t offset, uint64_t count, uint64_t elementBytes, std::string_view what)
				{
					if ( offset > m_bytes.size() || (elementBytes != 0 && count > (m_bytes.size() - offset) / elementBytes) )
					{
						return this->fail(std::string{what} + ": " + std::to_string(count) + " elements at " + std::to_string(offset) + " run past the crate");
					}

					return true;
				}

				/**
				 * @brief A compressed array of floating-point scalars: 'i', integers stored as compressed integers; 't', a
				 * table of distinct values and the compressed index of each element's value.
				 */
				bool
				compressedReals (Cursor & cursor, uint64_t count, const NumericType & type, Value & value)
				{
					int8_t code = 0;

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
							value.reals.push_back(static_cast< int32_t >(integer));
						}

						return true;
					}

					if ( code != 't' )
					{
						return this->fail("a compressed array has the unknown code " + std::to_string(code));
					}

					uint32_t tableSize = 0;

					if ( !this->read(cursor, tableSize, "a compressed array") || !this->at(cursor.position, tableSize, type.bytes, "a value table") || !this->charge(tableSize, 8, "a value table") )
					{
						return false;
					}

					Value table;

					for ( uint32_t index = 0; index < tableSize; ++index )
					{
						appendScalar(type, m_bytes.data() + cursor.position + uint64_t{index} * type.bytes, table);
					}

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

				/** @brief Appends one scalar of a numeric crate type read from memory. */
				static void
				appendScalar (const NumericType & type, const std::byte * data, Value & value)
				{
					switch ( type.scalar )
					{
						case ScalarType::Bool :
						case ScalarType::UChar :
							value.integers.push_back(std::to_integer< int64_t >(*data));
							break;

						case ScalarType::Int :
							value.integers.push_back(load< int32_t >(data));
							break;

						case ScalarType::UInt :
							value.integers.push_back(load< uint32_t >(data));
							break;

						case ScalarType::Int64 :
						case ScalarType::UInt64 :
							value.integers.push_back(load< int64_t >(data));
							break;

						case ScalarType::Half :
							value.reals.push_back(Base::halfToFloat(load< uint16_t >(data)));
							break;

						case ScalarType::Float :
							value.reals.push_back(load< float >(data));
							break;

						default :
							value.reals.push_back(load< double >(data));
							break;
					}
				}

				/** @brief Token, string or asset indices as texts. */
				bool
				texts (CrateType type, const std::vector< uint32_t > & indices, std::vector< std::string > & out)
				{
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

						if ( !this->token(tokenIndex, out.emplace_back()) )
						{
							return false;
						}
					}

					return true;
				}

				/** @brief A count-prefixed list of 32-bit indices at an offset. */
				bool
				indexList (Cursor & cursor, std::vector< uint32_t > & out, std::string_view what)
				{
					uint64_t count = 0;

					if ( !this->read(cursor, count, what) )
					{
						return false;
					}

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

				/** @brief An attribute value; false only for a value that lies outside the crate or a budget refusal. */
				bool
				value (ValueRep rep, const std::string & typeName, Value & value, bool & usable)
				{
					usable = false;
					const auto type = rep.type();
					const auto baseName = typeName.ends_with("[]") ? typeName.substr(0, typeName.size() - 2) : typeName;
					const auto info = lookUpType(baseName);

					if ( type == CrateType::Token || type == CrateType::String || type == CrateType::AssetPath )
					{
						value.type = info.value_or(TypeInfo{type == CrateType::AssetPath ? ScalarType::Asset : type == CrateType::String ? ScalarType::String : ScalarType::Token, 1});
						value.isArray = rep.isArray();
						std::vector< uint32_t > indices;

						if ( rep.isInlined() )
						{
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

					const auto numeric = numericType(type);

					if ( !numeric )
					{
						return true;
					}

					value.type = info.value_or(TypeInfo{numeric->scalar, numeric->components});
					value.isArray = rep.isArray();

					if ( value.type.components != numeric->components )
					{
						m_warnings += std::string{m_name} + ": a value of type '" + typeName + "' holds " + std::to_string(numeric->components) + " components; it is skipped\n";

						return true;
					}

					if ( rep.isInlined() )
					{
						/* Inlined: a 32-bit scalar in the payload, a double as a float, vectors and matrix diagonals as 8-bit integers. */
						const auto payload = rep.payload();

						if ( numeric->components == 1 )
						{
							const auto low = static_cast< uint32_t >(payload);

							switch ( numeric->scalar )
							{
								case ScalarType::Float :
								case ScalarType::Double :
								case ScalarType::TimeCode :
									value.reals.push_back(std::bit_cast< float >(low));
									break;

								case ScalarType::Half :
									value.reals.push_back(Base::halfToFloat(static_cast< uint16_t >(low)));
									break;

								case ScalarType::Int :
									value.integers.push_back(static_cast< int32_t >(low));
									break;

								default :
									value.integers.push_back(low);
									break;
							}
						}
						else
						{
							const bool matrix = type == CrateType::Matrix2d || type == CrateType::Matrix3d || type == CrateType::Matrix4d;
							const size_t side = type == CrateType::Matrix2d ? 2 : type == CrateType::Matrix3d ? 3 : 4;

							for ( size_t component = 0; component < numeric->components; ++component )
							{
								double scalar = 0.0;

								if ( !matrix )
								{
									scalar = static_cast< int8_t >((payload >> (8 * component)) & 0xFFU);
								}
								else if ( component % (side + 1) == 0 )
								{
									scalar = static_cast< int8_t >((payload >> (8 * (component / (side + 1)))) & 0xFFU);
								}

								if ( numeric->scalar == ScalarType::Int )
								{
									value.integers.push_back(static_cast< int64_t >(scalar));
								}
								else
								{
									value.reals.push_back(scalar);
								}
							}
						}

						usable = true;

						return true;
					}

					Cursor cursor{rep.payload(), m_bytes.size()};
					uint64_t count = 1;

					if ( rep.isArray() )
					{
						if ( m_minor >= 7 )
						{
							if ( !this->read(cursor, count, "an array") )
							{
								return false;
							}
						}
						else
						{
							uint32_t narrow = 0;

							if ( !this->read(cursor, narrow, "an array") )
							{
								return false;
							}

							count = narrow;
						}
					}

					const uint64_t elementBytes = uint64_t{numeric->bytes} * numeric->components;

					if ( rep.isCompressed() && count >= MinimumCompressedArraySize )
					{
						const bool real = numeric->scalar == ScalarType::Float || numeric->scalar == ScalarType::Double || numeric->scalar == ScalarType::Half;

						if ( real && numeric->components == 1 )
						{
							usable = this->compressedReals(cursor, count, *numeric, value);

							return usable || m_errors.empty();
						}

						if ( (numeric->scalar != ScalarType::Int && numeric->scalar != ScalarType::UInt) || numeric->components != 1 )
						{
							m_warnings += std::string{m_name} + ": a compressed array of '" + typeName + "' is not read yet; it is skipped\n";

							return true;
						}

						std::vector< uint32_t > integers;

						if ( !this->compressedIntegers(cursor, count, integers, "a compressed array") || !this->charge(count, sizeof(int64_t), "an array") )
						{
							return false;
						}

						value.integers.reserve(count);

						for ( const auto integer : integers )
						{
							value.integers.push_back(numeric->scalar == ScalarType::Int ? static_cast< int64_t >(static_cast< int32_t >(integer)) : integer);
						}

						usable = true;

						return true;
					}

					if ( !this->at(cursor.position, count, elementBytes, "an array") || !this->charge(count * numeric->components, 8, "an array") )
					{
						return false;
					}

					/* One pass per array, the element kind chosen once: the arrays of a mesh hold millions of scalars. */
					const auto scalars = count * numeric->components;
					const auto * data = m_bytes.data() + cursor.position;

					const auto widen = [data, scalars] (auto & into, auto sample) {
						using Sample = decltype(sample);
						into.resize(scalars);

						for ( uint64_t index = 0; index < scalars; ++index )
						{
							into[index] = load< Sample >(data + index * sizeof(Sample));
						}
					};

					switch ( numeric->scalar )
					{
						case ScalarType::Float :
							widen(value.reals, float{});
							break;

						case ScalarType::Double :
						case ScalarType::TimeCode :
							widen(value.reals, double{});
							break;

						case ScalarType::Int :
							widen(value.integers, int32_t{});
							break;

						case ScalarType::UInt :
							widen(value.integers, uint32_t{});
							break;

						case ScalarType::Int64 :
						case ScalarType::UInt64 :
							widen(value.integers, int64_t{});
							break;

						default :
							for ( uint64_t index = 0; index < scalars; ++index )
							{
								appendScalar(*numeric, data + index * numeric->bytes, value);
							}

							break;
					}

					/* Quaternions are stored (x, y, z, w), as this reader keeps them. */
					usable = true;

					return true;
				}

				/** @brief A reference or payload entry: asset path (a string), prim path, layer offset, and for a reference its custom data. */
				bool
				arcEntry (Cursor & cursor, bool reference, std::vector< Arc > & out)
				{
					uint32_t asset = 0;
					uint32_t path = 0;
					double offset = 0.0;
					double scale = 1.0;

					if ( !this->read(cursor, asset, "an arc") || !this->read(cursor, path, "an arc") || (m_minor >= 8 || reference ? !this->read(cursor, offset, "an arc") || !this->read(cursor, scale, "an arc") : false) )
					{
						return false;
					}

					if ( reference )
					{
						uint64_t customData = 0;

						if ( !this->read(cursor, customData, "an arc") )
						{
							return false;
						}

						if ( customData != 0 )
						{
							m_warnings += std::string{m_name} + ": a reference with custom data is not read; the references of the prim stop there\n";

							return false;
						}
					}

					if ( asset >= m_strings.size() || path >= m_paths.size() )
					{
						return this->fail("an arc names a string or path out of range");
					}

					auto & arc = out.emplace_back();
					arc.assetPath = m_tokens[m_strings[asset]];
					arc.primPath = m_paths[path] == "/" ? std::string{} : m_paths[path];

					return true;
				}

				/** @brief The arcs of a reference or payload list operation (explicit, added, prepended and appended items), or of one payload. */
				bool
				arcs (ValueRep rep, std::vector< Arc > & out)
				{
					Cursor cursor{rep.payload(), m_bytes.size()};

					if ( rep.isInlined() )
					{
						return true;
					}

					const bool reference = rep.type() == CrateType::ReferenceListOp;

					if ( rep.type() == CrateType::Payload )
					{
						return this->arcEntry(cursor, false, out) || m_errors.empty();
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
								/* Custom data this reader does not skip: what was read stays, without an error. */
								out.insert(out.end(), entries.begin(), entries.end());

								return m_errors.empty();
							}
						}

						if ( bit != 8 && bit != 16 )
						{
							out.insert(out.end(), entries.begin(), entries.end());
						}
					}

					return true;
				}

				/** @brief The path list of a path list operation (explicit, added, prepended and appended items). */
				bool
				pathListOperation (ValueRep rep, std::vector< std::string > & out)
				{
					Cursor cursor{rep.payload(), m_bytes.size()};
					uint8_t header = 0;

					if ( rep.isInlined() || !this->read(cursor, header, "a path list") )
					{
						return !rep.isInlined() ? false : true;
					}

					/* The lists in their stored order: explicit, added, deleted, ordered, prepended, appended. */
					for ( const uint8_t bit : {uint8_t{2}, uint8_t{4}, uint8_t{8}, uint8_t{16}, uint8_t{32}, uint8_t{64}} )
					{
						if ( (header & bit) == 0 )
						{
							continue;
						}

						std::vector< uint32_t > indices;

						if ( !this->indexList(cursor, indices, "a path list") )
						{
							return false;
						}

						if ( bit == 8 || bit == 16 )
						{
							continue;
						}

						for ( const auto index : indices )
						{
							if ( index >= m_paths.size() )
							{
								return this->fail("path index " + std::to_string(index) + " is out of range");
							}

							out.push_back(m_paths[index]);
						}
					}

					return true;
				}

				/**
				 * @brief Makes every prim the crate's records name, their parents first, each sibling list sized once so that the
				 * prims keep their place; prims are then found by path in one look-up.
				 */
				bool
				layOutPrims ()
				{
					struct Node
					{
						size_t parent;
						std::string name;
						size_t children{0};
					};

					constexpr size_t Root{std::numeric_limits< size_t >::max()};
					std::vector< Node > nodes;
					std::unordered_map< std::string, size_t > indices;
					size_t rootCount = 0;

					const auto add = [&] (const std::string & primPath) -> bool {
						if ( indices.contains(primPath) )
						{
							return true;
						}

						if ( std::count(primPath.begin(), primPath.end(), '/') > static_cast< ptrdiff_t >(MaxNestingDepth) )
						{
							return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
						}

						if ( !this->charge(1, sizeof(PrimSpec) + sizeof(Node), "the prims") )
						{
							return false;
						}

						/* Parents first: each prefix up to a slash is a prim too. */
						size_t parent = Root;

						for ( size_t slash = primPath.find('/', 1); ; slash = primPath.find('/', slash + 1) )
						{
							const auto prefix = primPath.substr(0, slash);
							const auto found = indices.find(prefix);

							if ( found != indices.end() )
							{
								parent = found->second;
							}
							else
							{
								const auto last = prefix.rfind('/');
								nodes.push_back({parent, prefix.substr(last + 1)});
								(parent == Root ? rootCount : nodes[parent].children) += 1;
								parent = nodes.size() - 1;
								indices.emplace(prefix, parent);
							}

							if ( slash == std::string::npos )
							{
								return true;
							}
						}
					};

					for ( size_t spec = 0; spec < m_specPaths.size(); ++spec )
					{
						const auto & path = m_paths[m_specPaths[spec]];
						const auto type = static_cast< SpecType >(m_specTypes[spec]);
						const auto dot = path.rfind('.');

						if ( type == SpecType::Prim && path.size() > 1 && dot == std::string::npos )
						{
							if ( !add(path) )
							{
								return false;
							}
						}
						else if ( (type == SpecType::Attribute || type == SpecType::Relationship) && dot != std::string::npos && dot > 1 && !add(path.substr(0, dot)) )
						{
							return false;
						}
					}

					m_layer.primSpecs.reserve(rootCount);
					m_prims.assign(nodes.size(), nullptr);

					for ( size_t index = 0; index < nodes.size(); ++index )
					{
						auto & siblings = nodes[index].parent == Root ? m_layer.primSpecs : m_prims[nodes[index].parent]->children;
						auto & prim = siblings.emplace_back();
						prim.name = std::move(nodes[index].name);
						prim.specifier = Specifier::Over;
						prim.children.reserve(nodes[index].children);
						m_prims[index] = &prim;
					}

					m_primIndices = std::move(indices);

					return true;
				}

				/** @brief The prim laid out at a path, or null. */
				PrimSpec *
				primAt (const std::string & path) const
				{
					const auto found = m_primIndices.find(path);

					return found == m_primIndices.end() ? nullptr : m_prims[found->second];
				}

				bool
				build ()
				{
					if ( !this->layOutPrims() )
					{
						return false;
					}

					for ( size_t spec = 0; spec < m_specPaths.size(); ++spec )
					{
						const auto & path = m_paths[m_specPaths[spec]];
						const auto type = static_cast< SpecType >(m_specTypes[spec]);

						/* The fields of the record, up to the terminator. */
						std::vector< std::pair< std::string, ValueRep > > fields;

						for ( auto index = m_specFieldSets[spec]; index < m_fieldSets.size() && m_fieldSets[index] != std::numeric_limits< uint32_t >::max(); ++index )
						{
							fields.emplace_back(m_tokens[m_fieldTokens[m_fieldSets[index]]], m_fieldReps[m_fieldSets[index]]);
						}

						const auto tokenOf = [this] (ValueRep rep) { return rep.isInlined() && rep.payload() < m_tokens.size() ? m_tokens[rep.payload()] : std::string{}; };
						const auto number = [this] (ValueRep rep) -> std::optional< double > {
							Value value;
							bool usable = false;

							return this->value(rep, "double", value, usable) && usable && !value.reals.empty() ? std::optional< double >{value.reals.front()} : std::nullopt;
						};

						if ( type == SpecType::PseudoRoot )
						{
							auto & metadata = m_layer.metadata;

							for ( const auto & [name, rep] : fields )
							{
								if ( name == "upAxis" ) { metadata.upAxis = tokenOf(rep); }
								else if ( name == "defaultPrim" ) { metadata.defaultPrim = tokenOf(rep); }
								else if ( name == "metersPerUnit" ) { metadata.metersPerUnit = number(rep); }
								else if ( name == "startTimeCode" ) { metadata.startTimeCode = number(rep); }
								else if ( name == "endTimeCode" ) { metadata.endTimeCode = number(rep); }
								else if ( name == "timeCodesPerSecond" ) { metadata.timeCodesPerSecond = number(rep); }
								else if ( name == "framesPerSecond" ) { metadata.framesPerSecond = number(rep); }
							}

							continue;
						}

						if ( type == SpecType::Prim )
						{
							auto * prim = this->primAt(path);

							if ( prim == nullptr )
							{
								continue;
							}

							for ( const auto & [name, rep] : fields )
							{
								if ( name == "specifier" ) { prim->specifier = rep.payload() == 0 ? Specifier::Def : rep.payload() == 2 ? Specifier::Class : Specifier::Over; }
								else if ( name == "typeName" ) { prim->typeName = tokenOf(rep); }
								else if ( name == "kind" ) { prim->kind = tokenOf(rep); }
								else if ( name == "active" ) { prim->active = rep.payload() != 0; }
								else if ( name == "inherits" && !this->pathListOperation(rep, prim->inherits) ) { return false; }
								else if ( name == "references" && !this->arcs(rep, prim->references) ) { return false; }
								else if ( name == "payload" && !this->arcs(rep, prim->payloads) ) { return false; }
								else if ( name == "specializes" && !this->pathListOperation(rep, prim->specializes) ) { return false; }
							}

							continue;
						}

						if ( type != SpecType::Attribute && type != SpecType::Relationship )
						{
							continue;
						}

						const auto dot = path.rfind('.');

						if ( dot == std::string::npos || dot == 0 )
						{
							continue;
						}

						auto * prim = this->primAt(path.substr(0, dot));

						if ( prim == nullptr )
						{
							continue;
						}

						auto & property = prim->properties.emplace_back();
						property.name = path.substr(dot + 1);
						property.isRelationship = type == SpecType::Relationship;
						std::optional< ValueRep > defaultValue;

						for ( const auto & [name, rep] : fields )
						{
							if ( name == "typeName" ) { property.typeName = tokenOf(rep); }
							else if ( name == "default" ) { defaultValue = rep; }
							else if ( name == "variability" ) { property.uniform = rep.payload() == 1; }
							else if ( name == "custom" ) { property.custom = rep.payload() != 0; }
							else if ( name == "timeSamples" ) { property.hasTimeSamples = true; }
							else if ( name == "interpolation" ) { property.metadata["interpolation"] = tokenOf(rep); }
							else if ( (name == "targetPaths" || name == "connectionPaths") && !this->pathListOperation(rep, property.targets) ) { return false; }
						}

						if ( defaultValue )
						{
							if ( defaultValue->type() == CrateType::ValueBlock )
							{
								property.blocked = true;

								continue;
							}

							Value value;
							bool usable = false;

							if ( !this->value(*defaultValue, property.typeName, value, usable) )
							{
								return false;
							}

							if ( usable )
							{
								property.value = std::move(value);
							}
						}
					}

					return true;
				}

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

	bool
	readUSDC (std::span< const std::byte > bytes, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors)
	{
		return CrateReader{bytes, name, budget, layer, warnings, errors}.run();
	}
}
