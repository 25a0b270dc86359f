/*
 * Parses the text with simdjson and fills a Document from the resulting tree, mostly with one
 * function per kind of record. readDocument() runs these in a fixed chain over the top-level
 * arrays. Each takes the shared JSONReader, an object and a text saying where it lies, and returns
 * false at a refusal, which stops the chain. The message stays in the JSONReader, so callers only
 * pass the false along. Large strings are lifted out before the parse and looked up again by the
 * reader. References between records are stored as the index numbers read.
 */
#include "GLTFParser.Internal.hpp"
#include "ReadNumber.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <simdjson.h>

/* The JSON text of a glTF document into its records, every member of a known property checked for its type. */

namespace Ovl::Scenes::Loaders::GLTF::Internal
{
	namespace
	{
		using simdjson::dom::array;
		using simdjson::dom::element;
		using simdjson::dom::element_type;
		using simdjson::dom::object;

		/**
		 * @brief Where a value lies in the document ("nodes[3].matrix[2]"), for the message of a refusal: a base text, then
		 * a member key or an element index, each under a parent location. The text is made only for a refusal, not for
		 * every value read. A location refers to its base and parent: it lives within the call that reads the value.
		 */
		class Location final
		{
			public:

				/* Implicit: a text is a location. */
				Location (const std::string & text) noexcept : m_base{text} {}

				Location (const char * text) noexcept : m_base{text} {}

				// Base and key in one step, without a parent location. Readers use it as {where,
				// key}, so naming a member costs two views and no string is built unless the
				// member is refused.
				Location (const std::string & base, std::string_view key) noexcept : m_base{base}, m_key{key}, m_step{Step::Key} {}

				// Keeps the address of the parent, which is often a temporary of the same call
				// expression. It lives until that expression ends, long enough for the reader
				// called; a Location stored for later would point at a dead parent.
				Location (const Location & parent, std::string_view key) noexcept : m_parent{&parent}, m_key{key}, m_step{Step::Key} {}

				Location (const Location & parent, size_t index) noexcept : m_parent{&parent}, m_index{index}, m_step{Step::Index} {}

				// Builds the text from the outermost location inwards: the parent's text first,
				// then this step. With base "nodes[3]", key "matrix" and index 2, the calls give
				// "nodes[3]", then ".matrix", then "[2]".
				[[nodiscard]]
				std::string
				text () const
				{
					auto text = m_parent != nullptr ? m_parent->text() : std::string{m_base};

					switch ( m_step )
					{
						case Step::None :
							break;

						case Step::Key :
							text += '.';
							text += m_key;
							break;

						case Step::Index :
							text += '[' + std::to_string(m_index) + ']';
							break;
					}

					return text;
				}

			private:

				enum class Step : uint8_t { None, Key, Index };

				// A view of the caller's text, not a copy. It stays empty when there is a parent,
				// whose text is used in its place.
				std::string_view m_base;
				const Location * m_parent{nullptr};
				std::string_view m_key;
				size_t m_index{0};
				Step m_step{Step::None};
		};

		/** @brief Keeps the first refusal; every reader returns false once there is one. */
		class JSONReader final
		{
			public:

				// Always returns false, so a reader can refuse with "return fail(...)". A refusal
				// met after the first one changes nothing, and the message reported is the one
				// nearest to the cause.
				bool
				fail (const Location & where, std::string_view what)
				{
					if ( m_error.empty() )
					{
						// The location is turned into text here and nowhere else. The message
						// holds at least the separating space, so error().empty() is a sound test
						// for "nothing refused yet", which readMaterialExtension() and the lights
						// step of readDocument() rely on.
						m_error = where.text() + " " + std::string{what};
					}

					return false;
				}

				[[nodiscard]] const std::string & error () const noexcept { return m_error; }

				// Tells an absent member from a present one without judging its type. A member
				// whose value is null counts as present, so the typed reader called next refuses
				// it instead of treating it as missing. Static because it needs no reader state
				// and cannot refuse.
				[[nodiscard]]
				static std::optional< element >
				member (const object & parent, std::string_view key)
				{
					element value;

					if ( parent.at_key(key).get(value) != simdjson::SUCCESS )
					{
						return std::nullopt;
					}

					return value;
				}

				// Accepts each form in which simdjson may hold a whole non-negative number; out is
				// written only on success. So 3 and 3.0 both give 3, while -1, 3.5, "3" and null
				// are refused.
				bool
				unsignedValue (const element & value, const Location & where, uint64_t & out)
				{
					switch ( value.type() )
					{
						// simdjson gives this type only to integers above the signed 64-bit
						// maximum; smaller ones, such as 12, arrive as INT64 below.
						case element_type::UINT64 :
							out = value.get_uint64().value_unsafe();
							return true;

						case element_type::INT64 :
							if ( value.get_int64().value_unsafe() >= 0 )
							{
								out = static_cast< uint64_t >(value.get_int64().value_unsafe());
								return true;
							}
							break;

						case element_type::DOUBLE :
						{
							const auto real = value.get_double().value_unsafe();

							// Some exporters' number forms, such as 12.0 or 1e3, parse as doubles.
							// The limit is 2 to the 53rd: beyond it a double no longer holds every
							// integer, so the value read might not be the one written. The range
							// test comes before the cast, which is undefined for a double outside
							// the target type, and it also turns NaN away.
							if ( real >= 0.0 && real <= 9007199254740992.0 && std::floor(real) == real )
							{
								out = static_cast< uint64_t >(real);
								return true;
							}
						}
							break;

						default :
							break;
					}

					return this->fail(where, "is not an unsigned integer");
				}

				/**
				 * @brief A number the engine keeps as a float: one past the float range would become an infinity once
				 * narrowed, so it is refused as a non-finite one is.
				 */
				bool
				number (const element & value, const Location & where, double & out)
				{
					// get_double() also converts integers, so 1 is read as 1.0. The range test
					// needs the value, so out is already written when a number is refused for its
					// size; the callers here pass a local and drop it.
					if ( value.get_double().get(out) != simdjson::SUCCESS || !fitsFloat(out) )
					{
						return this->fail(where, NotANumber);
					}

					return true;
				}

				/** @brief Reads the values lifted out of the text parsed (their raw content, valid JSON text). */
				explicit JSONReader (const std::vector< std::string_view > & lifted) noexcept : m_lifted{lifted} {}

				// Gives the decoded text of a string, whichever way it came through the parse. A
				// lifted string left only a marker in the parsed text: liftedIndex() turns it into
				// a position in m_lifted, and the raw JSON content found there still has its
				// escapes to decode. Other strings were decoded by the parser.
				bool
				text (const element & value, const Location & where, std::string & out)
				{
					std::string_view view;

					if ( value.get_string().get(view) != simdjson::SUCCESS )
					{
						return this->fail(where, "is not a string");
					}

					if ( const auto index = liftedIndex(view, m_lifted.size()) )
					{
						/* Checked when lifted. */
						static_cast< void >(decodeJSONString(m_lifted[*index], &out));

						return true;
					}

					// Copies the characters, since the view points into memory of the parser,
					// which is gone once readDocument() returns.
					out.assign(view);

					return true;
				}

				/**
				 * @brief A URI: as text(), but a large data URI without escapes is not copied: out keeps its header alone
				 * ("data:…;base64,") and lifted its whole text, where the document's text holds it.
				 */
				bool
				uri (const element & value, const Location & where, std::string & out, std::string_view & lifted)
				{
					std::string_view view;

					if ( value.get_string().get(view) == simdjson::SUCCESS )
					{
						if ( const auto index = liftedIndex(view, m_lifted.size()) )
						{
							// Raw content, still with its JSON escapes. A backslash would make the
							// raw bytes differ from the decoded text, so such a URI goes through
							// text() below and is copied whole.
							const auto raw = m_lifted[*index];

							if ( raw.starts_with("data:") && raw.find('\\') == std::string_view::npos )
							{
								const auto comma = raw.find(',');
								// A view, not a copy: it is valid only as long as the text it
								// points into, which therefore has to outlive the record that
								// receives it.
								lifted = raw;
								// Keeps the characters up to and including the comma. For
								// "data:image/png;base64,AAAA" the comma is at 21, so out gets the
								// first 22 characters. Without a comma only the 5 characters of
								// "data:" remain.
								out.assign(raw.substr(0, comma == std::string_view::npos ? 5 : comma + 1));

								return true;
							}
						}
					}

					// Every other case: a short URI, a lifted one that is a file name or has
					// escapes, and a value that is not a string, which text() refuses. In these
					// cases lifted is left as the caller had it.
					return this->text(value, where, out);
				}

				bool
				boolean (const element & value, const Location & where, bool & out)
				{
					if ( value.get_bool().get(out) != simdjson::SUCCESS )
					{
						return this->fail(where, "is not a boolean");
					}

					return true;
				}

				bool
				objectValue (const element & value, const Location & where, object & out)
				{
					if ( value.get_object().get(out) != simdjson::SUCCESS )
					{
						return this->fail(where, "is not an object");
					}

					return true;
				}

				bool
				arrayValue (const element & value, const Location & where, array & out)
				{
					if ( value.get_array().get(out) != simdjson::SUCCESS )
					{
						return this->fail(where, "is not an array");
					}

					return true;
				}

				/* Members of an object: absent ones keep their value, present ones must have the type. */

				bool
				optionalIndex (const object & parent, std::string_view key, const std::string & where, std::optional< uint64_t > & out)
				{
					if ( const auto value = member(parent, key) )
					{
						// Read into a local first, so that out becomes set only by a valid index
						// and a refused one leaves it as it was.
						uint64_t index = 0;

						if ( !this->unsignedValue(*value, {where, key}, index) )
						{
							return false;
						}

						out = index;
					}

					return true;
				}

				// When required is false, an absent member succeeds and out keeps the default the
				// caller put there. When it is true, the refusal names the parent, as there is no
				// member to point at: "bufferViews[2] lacks its 'byteLength'".
				bool
				unsignedMember (const object & parent, std::string_view key, const std::string & where, uint64_t & out, bool required)
				{
					const auto value = member(parent, key);

					if ( !value )
					{
						return required ? this->fail(where, "lacks its '" + std::string{key} + "'") : true;
					}

					return this->unsignedValue(*value, {where, key}, out);
				}

				// Absence succeeds and leaves out untouched rather than clearing it. A caller that
				// uses one optional for several members must reset it between them, as
				// readCamera() does, or want the earlier value kept, as readTextureReference()
				// does.
				bool
				numberMember (const object & parent, std::string_view key, const std::string & where, std::optional< double > & out)
				{
					if ( const auto value = member(parent, key) )
					{
						double real = 0;

						if ( !this->number(*value, {where, key}, real) )
						{
							return false;
						}

						out = real;
					}

					return true;
				}

				/** @brief A number member into a float; absent keeps the value. */
				bool
				floatMember (const object & parent, std::string_view key, const std::string & where, float & out)
				{
					std::optional< double > real;

					if ( !this->numberMember(parent, key, where, real) )
					{
						return false;
					}

					if ( real )
					{
						// The narrowing cannot overflow: number() has already refused values
						// beyond the float range. Precision may still be lost.
						out = static_cast< float >(*real);
					}

					return true;
				}

				bool
				textMember (const object & parent, std::string_view key, const std::string & where, std::string & out)
				{
					// An absent text is not refused and leaves out alone. Callers make use of that
					// in two ways: they preset a default, as for an animation sampler's "LINEAR",
					// or leave the text empty and let their own test of the allowed words refuse
					// it.
					const auto value = member(parent, key);

					return !value || this->text(*value, {where, key}, out);
				}

				bool
				booleanMember (const object & parent, std::string_view key, const std::string & where, bool & out)
				{
					const auto value = member(parent, key);

					return !value || this->boolean(*value, {where, key}, out);
				}

				bool
				objectMember (const object & parent, std::string_view key, const std::string & where, std::optional< object > & out)
				{
					if ( const auto value = member(parent, key) )
					{
						object child;

						if ( !this->objectValue(*value, {where, key}, child) )
						{
							return false;
						}

						// An object is a light handle into the parser's tree, so this copies no
						// members. The handle is valid only while the parser in readDocument()
						// lives and has not parsed another text.
						out = child;
					}

					return true;
				}

				// Appends the indices in document order. The element number in a refusal is taken
				// from out.size(), so out has to be empty on entry for the message to point at the
				// right element.
				bool
				indexArray (const element & value, const Location & where, std::vector< uint64_t > & out)
				{
					array items;

					if ( !this->arrayValue(value, where, items) )
					{
						return false;
					}

					out.reserve(items.size());

					for ( const element item : items )
					{
						uint64_t index = 0;

						if ( !this->unsignedValue(item, {where, out.size()}, index) )
						{
							return false;
						}

						out.push_back(index);
					}

					return true;
				}

				// As indexArray(), for numbers: values are appended and kept as doubles, and
				// nothing here checks how many there are. Callers that need a fixed count, such as
				// the 16 of a matrix, compare the size afterwards.
				bool
				numberArray (const element & value, const Location & where, std::vector< double > & out)
				{
					array items;

					if ( !this->arrayValue(value, where, items) )
					{
						return false;
					}

					out.reserve(out.size() + items.size());

					for ( const element item : items )
					{
						double real = 0;

						if ( !this->number(item, {where, out.size()}, real) )
						{
							return false;
						}

						out.push_back(real);
					}

					return true;
				}

				// Reads an array that must hold exactly as many numbers as out. A node's rotation
				// has four, so [0, 0, 0] is refused with "nodes[0].rotation does not hold 4
				// numbers". An absent member keeps the defaults in out.
				template< size_t count_t >
				bool
				floatsMember (const object & parent, std::string_view key, const std::string & where, std::array< float, count_t > & out)
				{
					const auto value = member(parent, key);

					if ( !value )
					{
						return true;
					}

					// Collected aside first, so out is changed only once every number and the
					// count have passed; a refused array leaves no half-written default behind.
					std::vector< double > reals;
					const Location place{where, key};

					if ( !this->numberArray(*value, place, reals) )
					{
						return false;
					}

					if ( reals.size() != count_t )
					{
						return this->fail(place, "does not hold " + std::to_string(count_t) + " numbers");
					}

					for ( size_t index = 0; index < count_t; ++index )
					{
						out[index] = static_cast< float >(reals[index]);
					}

					return true;
				}

				/** @brief Calls read(object, where) for every entry of a top-level array of objects. */
				template< typename function_t >
				bool
				eachObject (const object & root, std::string_view key, function_t && read)
				{
					// An absent array counts as an empty one and succeeds, which makes each
					// top-level list optional.
					const auto value = member(root, key);

					if ( !value )
					{
						return true;
					}

					array items;

					if ( !this->arrayValue(*value, std::string{key}, items) )
					{
						return false;
					}

					size_t index = 0;

					for ( const element item : items )
					{
						// Owns the text of the entry's place, such as "nodes[3]". The locations
						// made while the entry is read hold views of it, so it has to stay alive
						// until read() returns.
						const auto where = std::string{key} + "[" + std::to_string(index++) + "]";
						object entry;

						// The type test comes first, so read() is never handed an entry that is
						// not an object. A false from read() ends the walk at once, and the
						// entries after it are not looked at.
						if ( !this->objectValue(item, where, entry) || !read(entry, where) )
						{
							return false;
						}
					}

					return true;
				}

				// Reads a top-level list of strings. Absence gives an empty list, and one entry
				// that is not a string refuses the whole document.
				bool
				names (const object & root, std::string_view key, std::vector< std::string > & out)
				{
					const auto value = member(root, key);

					if ( !value )
					{
						return true;
					}

					array items;

					if ( !this->arrayValue(*value, std::string{key}, items) )
					{
						return false;
					}

					for ( const element item : items )
					{
						std::string name;

						if ( !this->text(item, std::string{key} + "[" + std::to_string(out.size()) + "]", name) )
						{
							return false;
						}

						out.push_back(std::move(name));
					}

					return true;
				}

			private:

				// A reference: the vector has to outlive the reader and keep its order, since the
				// positions taken from the parsed text index into it.
				const std::vector< std::string_view > & m_lifted;
				std::string m_error;
		};

		// Exact, case-sensitive match of the accessor's type word; "vec3" or an empty text gives
		// no value, which the caller turns into a refusal.
		[[nodiscard]]
		std::optional< ElementType >
		elementType (std::string_view text) noexcept
		{
			constexpr std::array< std::pair< std::string_view, ElementType >, 7 > Types{{
				{"SCALAR", ElementType::Scalar}, {"VEC2", ElementType::Vec2}, {"VEC3", ElementType::Vec3}, {"VEC4", ElementType::Vec4},
				{"MAT2", ElementType::Mat2}, {"MAT3", ElementType::Mat3}, {"MAT4", ElementType::Mat4}
			}};

			for ( const auto & [name, type] : Types )
			{
				if ( name == text )
				{
					return type;
				}
			}

			return std::nullopt;
		}

		// The length is required even for a buffer with a URI. Without a URI the record is
		// accepted with hasURI left as it was, so a buffer whose bytes come from elsewhere is not
		// refused here.
		bool
		readBuffer (JSONReader & reader, const object & entry, const std::string & where, Buffer & buffer)
		{
			if ( !reader.unsignedMember(entry, "byteLength", where, buffer.byteLength, true) )
			{
				return false;
			}

			if ( const auto uri = JSONReader::member(entry, "uri") )
			{
				// Set from the presence of the member, not from its text, so an empty URI can
				// still be told from none.
				buffer.hasURI = true;

				return reader.uri(*uri, where + ".uri", buffer.uri, buffer.liftedURI);
			}

			return true;
		}

		// Reads one meshopt compression object. The khr flag only records which of the two
		// extension names it came under; the members read are the same for both. The filter
		// defaults to "NONE" when absent, while the mode has no default: absent, it stays empty
		// and meets the refusal for an unknown mode.
		bool
		readMeshopt (JSONReader & reader, const object & extension, const std::string & where, bool khr, MeshoptCompression & meshopt)
		{
			meshopt.khr = khr;
			std::string mode;
			std::string filter{"NONE"};

			if ( !reader.unsignedMember(extension, "buffer", where, meshopt.buffer, true) ||
				!reader.unsignedMember(extension, "byteOffset", where, meshopt.byteOffset, false) ||
				!reader.unsignedMember(extension, "byteLength", where, meshopt.byteLength, true) ||
				!reader.unsignedMember(extension, "byteStride", where, meshopt.byteStride, true) ||
				!reader.unsignedMember(extension, "count", where, meshopt.count, true) ||
				!reader.textMember(extension, "mode", where, mode) ||
				!reader.textMember(extension, "filter", where, filter) )
			{
				return false;
			}

			if ( mode == "ATTRIBUTES" )
			{
				meshopt.mode = MeshoptMode::Attributes;
			}
			else if ( mode == "TRIANGLES" )
			{
				meshopt.mode = MeshoptMode::Triangles;
			}
			else if ( mode == "INDICES" )
			{
				meshopt.mode = MeshoptMode::Indices;
			}
			else
			{
				return reader.fail(where + ".mode", "is not ATTRIBUTES, TRIANGLES or INDICES");
			}

			constexpr std::array< std::pair< std::string_view, MeshoptFilter >, 5 > Filters{{
				{"NONE", MeshoptFilter::None}, {"OCTAHEDRAL", MeshoptFilter::Octahedral}, {"QUATERNION", MeshoptFilter::Quaternion},
				{"EXPONENTIAL", MeshoptFilter::Exponential}, {"COLOR", MeshoptFilter::Color}
			}};

			// Looks the word up in the table. Falling out of the loop means that no name matched,
			// so the refusal stands after it and not inside.
			for ( const auto & [name, value] : Filters )
			{
				if ( name == filter )
				{
					meshopt.filter = value;

					return true;
				}
			}

			return reader.fail(where + ".filter", "is not a meshopt filter");
		}

		bool
		readBufferView (JSONReader & reader, const object & entry, const std::string & where, BufferView & view)
		{
			std::optional< object > extensions;

			if ( !reader.unsignedMember(entry, "buffer", where, view.buffer, true) ||
				!reader.unsignedMember(entry, "byteOffset", where, view.byteOffset, false) ||
				!reader.unsignedMember(entry, "byteLength", where, view.byteLength, true) ||
				!reader.optionalIndex(entry, "byteStride", where, view.byteStride) ||
				!reader.objectMember(entry, "extensions", where, extensions) )
			{
				return false;
			}

			if ( extensions )
			{
				// The order of the pair decides: the KHR name comes first, so it wins when a view
				// carries both. The EXT object is then still checked to be an object, but its
				// members are not read.
				for ( const auto & [name, khr] : {std::pair{std::string_view{"KHR_meshopt_compression"}, true}, std::pair{std::string_view{"EXT_meshopt_compression"}, false}} )
				{
					std::optional< object > extension;

					if ( !reader.objectMember(*extensions, name, where + ".extensions", extension) )
					{
						return false;
					}

					if ( extension && !view.meshopt )
					{
						// Created before it is read, because readMeshopt() fills it in place. If
						// the read fails, the half-filled record stays in the view, and the false
						// stops the whole document.
						view.meshopt.emplace();

						if ( !readMeshopt(reader, *extension, where + ".extensions." + std::string{name}, khr, *view.meshopt) )
						{
							return false;
						}
					}
				}
			}

			return true;
		}

		bool
		readAccessorRecord (JSONReader & reader, const object & entry, const std::string & where, Accessor & accessor)
		{
			// Kept in 64 bits until it has been checked, so that a large number cannot be cut down
			// to a valid type unnoticed.
			uint64_t componentType = 0;
			std::string type;

			if ( !reader.optionalIndex(entry, "bufferView", where, accessor.bufferView) ||
				!reader.unsignedMember(entry, "byteOffset", where, accessor.byteOffset, false) ||
				!reader.unsignedMember(entry, "componentType", where, componentType, true) ||
				!reader.unsignedMember(entry, "count", where, accessor.count, true) ||
				!reader.booleanMember(entry, "normalized", where, accessor.normalized) )
			{
				return false;
			}

			// Both tests are needed. componentSize() sees only the low 32 bits, so 4294972422,
			// which is 5126 plus 2 to the 32nd, looks like 5126 to it; the second test refuses
			// that number. After both, the cast below loses nothing.
			if ( componentSize(static_cast< uint32_t >(componentType)) == 0 || componentType > std::numeric_limits< uint32_t >::max() )
			{
				return reader.fail(where + ".componentType", "is not a glTF component type (" + std::to_string(componentType) + ")");
			}

			accessor.componentType = static_cast< uint32_t >(componentType);

			// textMember() accepts an absent member, so absence is tested apart; it gets a message
			// of its own rather than the one for an unknown type with an empty name.
			if ( !JSONReader::member(entry, "type") )
			{
				return reader.fail(where, "lacks its 'type'");
			}

			if ( !reader.textMember(entry, "type", where, type) )
			{
				return false;
			}

			const auto elementKind = elementType(type);

			if ( !elementKind )
			{
				return reader.fail(where + ".type", "is not a glTF element type ('" + type + "')");
			}

			accessor.type = *elementKind;

			// Both bounds are optional and stay in double precision. How many numbers they hold is
			// not compared with the element type here.
			for ( const auto & [key, out] : {std::pair{"min", &accessor.min}, std::pair{"max", &accessor.max}} )
			{
				if ( const auto value = JSONReader::member(entry, key); value && !reader.numberArray(*value, {where, key}, *out) )
				{
					return false;
				}
			}

			std::optional< object > sparse;

			if ( !reader.objectMember(entry, "sparse", where, sparse) )
			{
				return false;
			}

			if ( sparse )
			{
				const auto sparseWhere = where + ".sparse";
				// The presence of this record marks the accessor as sparse. It is filled in place,
				// and a refusal further down stops the document anyway.
				auto & data = accessor.sparse.emplace();
				std::optional< object > indices;
				std::optional< object > values;
				uint64_t indexType = 0;

				if ( !reader.unsignedMember(*sparse, "count", sparseWhere, data.count, true) ||
					!reader.objectMember(*sparse, "indices", sparseWhere, indices) ||
					!reader.objectMember(*sparse, "values", sparseWhere, values) )
				{
					return false;
				}

				// objectMember() lets an absent object pass, so both are tested here, before they
				// are dereferenced below.
				if ( !indices || !values )
				{
					return reader.fail(sparseWhere, "lacks its 'indices' or 'values'");
				}

				if ( !reader.unsignedMember(*indices, "bufferView", sparseWhere + ".indices", data.indicesBufferView, true) ||
					!reader.unsignedMember(*indices, "byteOffset", sparseWhere + ".indices", data.indicesByteOffset, false) ||
					!reader.unsignedMember(*indices, "componentType", sparseWhere + ".indices", indexType, true) ||
					!reader.unsignedMember(*values, "bufferView", sparseWhere + ".values", data.valuesBufferView, true) ||
					!reader.unsignedMember(*values, "byteOffset", sparseWhere + ".values", data.valuesByteOffset, false) )
				{
					return false;
				}

				// A narrower test than the one for the accessor itself: indices may only be of the
				// glTF unsigned byte, short or int type. The message gives the number found, and
				// the cast after it cannot lose bits as only these three values get there.
				if ( indexType != 5121 && indexType != 5123 && indexType != 5125 )
				{
					return reader.fail(sparseWhere + ".indices.componentType", "is not an unsigned integer component type (" + std::to_string(indexType) + ")");
				}

				data.indicesComponentType = static_cast< uint32_t >(indexType);
			}

			return true;
		}

		// Reads one drawable part of a mesh. The attributes object is required, while indices and
		// material are optional and stay unset when absent. Draco data is read in addition to the
		// ordinary attributes, not in place of them.
		bool
		readPrimitive (JSONReader & reader, const object & entry, const std::string & where, Primitive & primitive)
		{
			const auto attributes = JSONReader::member(entry, "attributes");
			object attributeObject;
			// The glTF default, a triangle list. It stands when the member is absent, since
			// unsignedMember() then leaves it untouched.
			uint64_t mode = 4;

			if ( !attributes )
			{
				return reader.fail(where, "lacks its 'attributes'");
			}

			if ( !reader.objectValue(*attributes, where + ".attributes", attributeObject) ||
				!reader.optionalIndex(entry, "indices", where, primitive.indices) ||
				!reader.optionalIndex(entry, "material", where, primitive.material) ||
				!reader.unsignedMember(entry, "mode", where, mode, false) )
			{
				return false;
			}

			// glTF numbers its modes 0 to 6. The test is made on the 64-bit value, before the
			// cast.
			if ( mode > 6 )
			{
				return reader.fail(where + ".mode", "is not a glTF primitive mode (" + std::to_string(mode) + ")");
			}

			primitive.mode = static_cast< uint32_t >(mode);

			for ( const auto field : attributeObject )
			{
				uint64_t accessor = 0;

				// The inner Location is a temporary that lives to the end of this condition, so
				// the outer one may point at it. No string is built for an attribute that reads
				// well.
				if ( !reader.unsignedValue(field.value, {Location{where, "attributes"}, field.key}, accessor) )
				{
					return false;
				}

				// Attributes keep the order of the document, and each name is copied because the
				// key is a view into the parser's memory.
				primitive.attributes.emplace_back(std::string{field.key}, accessor);
			}

			std::optional< object > extensions;
			std::optional< object > draco;

			// The draco member is looked up only when there is an extensions object; the test on
			// the left of && protects the dereference.
			if ( !reader.objectMember(entry, "extensions", where, extensions) ||
				(extensions && !reader.objectMember(*extensions, "KHR_draco_mesh_compression", where + ".extensions", draco)) )
			{
				return false;
			}

			if ( draco )
			{
				const auto dracoWhere = where + ".extensions.KHR_draco_mesh_compression";
				// Creating the record marks the primitive as Draco compressed. The buffer view is
				// required, while an absent attributes object is accepted and gives an empty list.
				auto & data = primitive.draco.emplace();
				std::optional< object > dracoAttributes;

				if ( !reader.unsignedMember(*draco, "bufferView", dracoWhere, data.bufferView, true) ||
					!reader.objectMember(*draco, "attributes", dracoWhere, dracoAttributes) )
				{
					return false;
				}

				if ( dracoAttributes )
				{
					for ( const auto field : *dracoAttributes )
					{
						uint64_t id = 0;

						if ( !reader.unsignedValue(field.value, dracoWhere + ".attributes." + std::string{field.key}, id) )
						{
							return false;
						}

						// These are ids inside the compressed data, kept in 32 bits, unlike the
						// accessor indices above. An id of 4294967296 would wrap to 0 and select
						// another attribute, so it is refused.
						if ( id > std::numeric_limits< uint32_t >::max() )
						{
							return reader.fail(dracoWhere + ".attributes." + std::string{field.key}, "is beyond 32 bits");
						}

						data.attributes.emplace_back(std::string{field.key}, static_cast< uint32_t >(id));
					}
				}
			}

			return true;
		}

		// A mesh must have a primitives member, but an empty array is accepted. The index in a
		// primitive's location is the number of primitives already stored.
		bool
		readMesh (JSONReader & reader, const object & entry, const std::string & where, MeshData & mesh)
		{
			const auto primitives = JSONReader::member(entry, "primitives");
			array items;

			if ( !reader.textMember(entry, "name", where, mesh.name) )
			{
				return false;
			}

			if ( !primitives )
			{
				return reader.fail(where, "lacks its 'primitives'");
			}

			if ( !reader.arrayValue(*primitives, where + ".primitives", items) )
			{
				return false;
			}

			for ( const element item : items )
			{
				const auto primitiveWhere = where + ".primitives[" + std::to_string(mesh.primitives.size()) + "]";
				object primitiveObject;

				// The order matters: the entry is added by emplace_back() only after the item
				// proved to be an object. The reference it returns stays valid during the read, as
				// readPrimitive() does not touch the mesh's list.
				if ( !reader.objectValue(item, primitiveWhere, primitiveObject) || !readPrimitive(reader, primitiveObject, primitiveWhere, mesh.primitives.emplace_back()) )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief The rotation quaternion (x, y, z, w) of an orthonormal 3x3 block, by Shepperd's method. */
		[[nodiscard]]
		std::array< float, 4 >
		quaternionOf (const std::array< double, 9 > & r) noexcept
		{
			/* r is column-major: r[column * 3 + row]. */
			const auto m = [&r] (int row, int column) { return r[static_cast< size_t >(column * 3 + row)]; };
			// The sum of the diagonal equals 4w² - 1 for a rotation, so its sign tells whether w
			// is large enough to divide by. The branches below pick a component far from zero for
			// that: near a half turn w is close to 0, and the first formula would divide by almost
			// nothing.
			const auto trace = m(0, 0) + m(1, 1) + m(2, 2);
			double x = 0;
			double y = 0;
			double z = 0;
			double w = 1;

			if ( trace > 0 )
			{
				// Here s is 4w. For the identity the trace is 3, so s is 4, w is 1 and the
				// differences give 0 for x, y and z.
				const auto s = std::sqrt(trace + 1.0) * 2.0;
				w = 0.25 * s;
				x = (m(2, 1) - m(1, 2)) / s;
				y = (m(0, 2) - m(2, 0)) / s;
				z = (m(1, 0) - m(0, 1)) / s;
			}
			else if ( m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2) )
			{
				// x is the largest of the three, and s is 4x. A half turn about x has the diagonal
				// (1, -1, -1) and trace -1: s is 4, x is 1 and the other components are 0. The
				// next two branches do the same for y and z.
				const auto s = std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2)) * 2.0;
				w = (m(2, 1) - m(1, 2)) / s;
				x = 0.25 * s;
				y = (m(0, 1) + m(1, 0)) / s;
				z = (m(0, 2) + m(2, 0)) / s;
			}
			else if ( m(1, 1) > m(2, 2) )
			{
				const auto s = std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2)) * 2.0;
				w = (m(0, 2) - m(2, 0)) / s;
				x = (m(0, 1) + m(1, 0)) / s;
				y = 0.25 * s;
				z = (m(1, 2) + m(2, 1)) / s;
			}
			else
			{
				const auto s = std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1)) * 2.0;
				w = (m(1, 0) - m(0, 1)) / s;
				x = (m(0, 2) + m(2, 0)) / s;
				y = (m(1, 2) + m(2, 1)) / s;
				z = 0.25 * s;
			}

			// Brings the result back to unit length, which takes out rounding and the small errors
			// of a block that is not quite orthonormal.
			const auto length = std::sqrt(x * x + y * y + z * z + w * w);

			return {static_cast< float >(x / length), static_cast< float >(y / length), static_cast< float >(z / length), static_cast< float >(w / length)};
		}
	}

	// Splits a column-major matrix into the node's translation, rotation and scale, overwriting
	// all three. The translation is the fourth column, and the scale of each axis is the length of
	// its column. The bottom row is not read, and a shear is lost, since these three parts cannot
	// express one.
	void
	decomposeMatrix (const std::array< double, 16 > & matrix, Node & node) noexcept
	{
		node.translation = {static_cast< float >(matrix[12]), static_cast< float >(matrix[13]), static_cast< float >(matrix[14])};
		std::array< double, 9 > rotation{};

		for ( size_t column = 0; column < 3; ++column )
		{
			const auto x = matrix[column * 4];
			const auto y = matrix[column * 4 + 1];
			const auto z = matrix[column * 4 + 2];
			// Columns (2,0,0), (0,3,0) and (0,0,4) give lengths 2, 3 and 4 and leave the identity
			// as the rotation.
			auto length = std::sqrt(x * x + y * y + z * z);
			node.scale[column] = static_cast< float >(length);
			// After the scale is stored, so a collapsed axis keeps its scale of 0. Only the
			// divisor becomes 1, which avoids a division of zero by zero and the NaN it would put
			// into the rotation.
			length = length > 0 ? length : 1.0;
			rotation[column * 3] = x / length;
			rotation[column * 3 + 1] = y / length;
			rotation[column * 3 + 2] = z / length;
		}

		/* A mirroring matrix: one negative scale keeps the rotation proper. */
		const auto determinant = rotation[0] * (rotation[4] * rotation[8] - rotation[7] * rotation[5]) -
			rotation[3] * (rotation[1] * rotation[8] - rotation[7] * rotation[2]) +
			rotation[6] * (rotation[1] * rotation[5] - rotation[4] * rotation[2]);

		// A quaternion cannot express a reflection, so the sign moves into the x scale whichever
		// axis was mirrored. For the diagonal (1, -1, 1) the scale becomes (-1, 1, 1) and the
		// rotation (-1, -1, 1), a half turn about z; multiplied, they give the mirrored y again.
		if ( determinant < 0 )
		{
			node.scale[0] = -node.scale[0];
			rotation[0] = -rotation[0];
			rotation[1] = -rotation[1];
			rotation[2] = -rotation[2];
		}

		node.rotation = quaternionOf(rotation);
	}

	namespace
	{
		// Reads a node whose transform may come as separate parts or as a matrix; either way the
		// record ends up with translation, rotation and scale. Links to a mesh, skin, camera,
		// light and children are optional index numbers.
		bool
		readNode (JSONReader & reader, const object & entry, const std::string & where, Node & node)
		{
			std::optional< object > extensions;

			if ( !reader.textMember(entry, "name", where, node.name) ||
				!reader.optionalIndex(entry, "mesh", where, node.mesh) ||
				!reader.optionalIndex(entry, "skin", where, node.skin) ||
				!reader.optionalIndex(entry, "camera", where, node.camera) ||
				!reader.floatsMember(entry, "translation", where, node.translation) ||
				!reader.floatsMember(entry, "rotation", where, node.rotation) ||
				!reader.floatsMember(entry, "scale", where, node.scale) ||
				!reader.objectMember(entry, "extensions", where, extensions) )
			{
				return false;
			}

			if ( const auto children = JSONReader::member(entry, "children"); children && !reader.indexArray(*children, {where, "children"}, node.children) )
			{
				return false;
			}

			// Read after the separate parts, so the matrix wins when a node has both.
			if ( const auto matrix = JSONReader::member(entry, "matrix") )
			{
				std::vector< double > values;

				if ( !reader.numberArray(*matrix, {where, "matrix"}, values) )
				{
					return false;
				}

				// The size has to be checked before the copy below, which writes into a fixed
				// array of 16.
				if ( values.size() != 16 )
				{
					return reader.fail(where + ".matrix", "does not hold 16 numbers");
				}

				std::array< double, 16 > columns{};
				std::copy(values.begin(), values.end(), columns.begin());
				decomposeMatrix(columns, node);
			}

			if ( extensions )
			{
				std::optional< object > lights;

				if ( !reader.objectMember(*extensions, "KHR_lights_punctual", where + ".extensions", lights) ||
					(lights && !reader.optionalIndex(*lights, "light", where + ".extensions.KHR_lights_punctual", node.light)) )
				{
					return false;
				}
			}

			return true;
		}

		// Reads the channels, then the samplers they refer to by index. Both members are required,
		// though either array may be empty.
		bool
		readAnimation (JSONReader & reader, const object & entry, const std::string & where, Animation & animation)
		{
			if ( !reader.textMember(entry, "name", where, animation.name) )
			{
				return false;
			}

			const auto channels = JSONReader::member(entry, "channels");
			const auto samplers = JSONReader::member(entry, "samplers");
			array channelItems;
			array samplerItems;

			if ( !channels || !samplers )
			{
				return reader.fail(where, "lacks its 'channels' or 'samplers'");
			}

			if ( !reader.arrayValue(*channels, where + ".channels", channelItems) || !reader.arrayValue(*samplers, where + ".samplers", samplerItems) )
			{
				return false;
			}

			for ( const element item : channelItems )
			{
				const auto channelWhere = where + ".channels[" + std::to_string(animation.channels.size()) + "]";
				// Each pass adds exactly one entry and then uses its reference, so the list does
				// not grow while the reference is held. The location text above is built before
				// the entry is added, so it counts from 0.
				auto & channel = animation.channels.emplace_back();
				object channelObject;
				std::optional< object > target;
				std::string path;

				if ( !reader.objectValue(item, channelWhere, channelObject) ||
					!reader.unsignedMember(channelObject, "sampler", channelWhere, channel.sampler, true) ||
					!reader.objectMember(channelObject, "target", channelWhere, target) )
				{
					return false;
				}

				if ( !target )
				{
					return reader.fail(channelWhere, "lacks its 'target'");
				}

				// The node may be absent and then stays unset. The path has no such freedom:
				// absent, it stays empty and the lookup below refuses it.
				if ( !reader.optionalIndex(*target, "node", channelWhere + ".target", channel.node) ||
					!reader.textMember(*target, "path", channelWhere + ".target", path) )
				{
					return false;
				}

				constexpr std::array< std::pair< std::string_view, AnimationPath >, 4 > Paths{{
					{"translation", AnimationPath::Translation}, {"rotation", AnimationPath::Rotation}, {"scale", AnimationPath::Scale}, {"weights", AnimationPath::Weights}
				}};
				const auto found = std::find_if(Paths.begin(), Paths.end(), [&path] (const auto & known) { return known.first == path; });

				if ( found == Paths.end() )
				{
					return reader.fail(channelWhere + ".target.path", "is not a glTF animation path ('" + path + "')");
				}

				channel.path = found->second;
			}

			for ( const element item : samplerItems )
			{
				const auto samplerWhere = where + ".samplers[" + std::to_string(animation.samplers.size()) + "]";
				auto & sampler = animation.samplers.emplace_back();
				object samplerObject;
				// The default when the member is absent. For "LINEAR" no branch below assigns
				// anything, so the sampler keeps the interpolation it was constructed with.
				std::string interpolation{"LINEAR"};

				if ( !reader.objectValue(item, samplerWhere, samplerObject) ||
					!reader.unsignedMember(samplerObject, "input", samplerWhere, sampler.input, true) ||
					!reader.unsignedMember(samplerObject, "output", samplerWhere, sampler.output, true) ||
					!reader.textMember(samplerObject, "interpolation", samplerWhere, interpolation) )
				{
					return false;
				}

				if ( interpolation == "STEP" )
				{
					sampler.interpolation = Interpolation::Step;
				}
				else if ( interpolation == "CUBICSPLINE" )
				{
					sampler.interpolation = Interpolation::CubicSpline;
				}
				else if ( interpolation != "LINEAR" )
				{
					return reader.fail(samplerWhere + ".interpolation", "is not LINEAR, STEP or CUBICSPLINE");
				}
			}

			return true;
		}

		// The type word and the object of the same name must both be there: "perspective" with
		// only an orthographic object ends at the refusal at the bottom. An object of the other
		// kind is checked to be an object and otherwise ignored.
		bool
		readCamera (JSONReader & reader, const object & entry, const std::string & where, Camera & camera)
		{
			std::string type;
			std::optional< object > perspective;
			std::optional< object > orthographic;

			if ( !reader.textMember(entry, "name", where, camera.name) ||
				!reader.textMember(entry, "type", where, type) ||
				!reader.objectMember(entry, "perspective", where, perspective) ||
				!reader.objectMember(entry, "orthographic", where, orthographic) )
			{
				return false;
			}

			std::optional< double > value;
			const auto required = [&reader, &value] (const object & parent, std::string_view key, const std::string & place, double & out) {
				// One optional serves all calls, and numberMember() leaves it as it is for an
				// absent member. Without the reset, a missing znear would silently take the value
				// just read for yfov.
				value.reset();

				if ( !reader.numberMember(parent, key, place, value) )
				{
					return false;
				}

				if ( !value )
				{
					return reader.fail(place, "lacks its '" + std::string{key} + "'");
				}

				out = *value;

				return true;
			};

			if ( type == "perspective" && perspective )
			{
				const auto place = where + ".perspective";

				// The field of view and near plane are required. The far plane and aspect ratio go
				// straight into the camera's optionals, so their absence stays visible to whoever
				// uses the record.
				return required(*perspective, "yfov", place, camera.yfov) && required(*perspective, "znear", place, camera.znear) &&
					reader.numberMember(*perspective, "zfar", place, camera.zfar) && reader.numberMember(*perspective, "aspectRatio", place, camera.aspectRatio);
			}

			if ( type == "orthographic" && orthographic )
			{
				const auto place = where + ".orthographic";
				camera.orthographic = true;
				// An orthographic camera must have a far plane. It is read through a plain double
				// because the camera's own member is an optional, which the lambda cannot fill.
				double zfar = 0;

				if ( !required(*orthographic, "xmag", place, camera.xmag) || !required(*orthographic, "ymag", place, camera.ymag) ||
					!required(*orthographic, "znear", place, camera.znear) || !required(*orthographic, "zfar", place, zfar) )
				{
					return false;
				}

				camera.zfar = zfar;

				return true;
			}

			return reader.fail(where, "is neither a perspective nor an orthographic camera with its parameters");
		}

		// The type has no default, so an absent one is refused like an unknown word. Colour, range
		// and cone angles keep the record's defaults when absent.
		bool
		readLight (JSONReader & reader, const object & entry, const std::string & where, Light & light)
		{
			std::string type;
			std::optional< double > intensity;
			std::optional< double > range;
			std::optional< object > spot;

			if ( !reader.textMember(entry, "name", where, light.name) ||
				!reader.textMember(entry, "type", where, type) ||
				!reader.floatsMember(entry, "color", where, light.color) ||
				!reader.numberMember(entry, "intensity", where, intensity) ||
				!reader.numberMember(entry, "range", where, range) ||
				!reader.objectMember(entry, "spot", where, spot) )
			{
				return false;
			}

			if ( type == "directional" )
			{
				light.type = LightKind::Directional;
			}
			else if ( type == "point" )
			{
				light.type = LightKind::Point;
			}
			else if ( type == "spot" )
			{
				light.type = LightKind::Spot;
			}
			else
			{
				return reader.fail(where + ".type", "is not directional, point or spot");
			}

			// An absent intensity counts as 1.
			light.intensity = static_cast< float >(intensity.value_or(1.0));

			if ( range )
			{
				light.range = static_cast< float >(*range);
			}

			// Depends on the spot object alone, not on the light's type, so the angles are also
			// stored for a point light that carries one.
			if ( spot )
			{
				std::optional< double > inner;
				std::optional< double > outer;

				if ( !reader.numberMember(*spot, "innerConeAngle", where + ".spot", inner) || !reader.numberMember(*spot, "outerConeAngle", where + ".spot", outer) )
				{
					return false;
				}

				if ( inner )
				{
					light.innerConeAngle = static_cast< float >(*inner);
				}

				if ( outer )
				{
					light.outerConeAngle = static_cast< float >(*outer);
				}
			}

			return true;
		}

		// Reads one use of a texture by a material: the texture's index, which is required, the
		// coordinate set, a factor and an optional transform.
		bool
		readTextureReference (JSONReader & reader, const object & entry, const std::string & where, TextureReference & reference)
		{
			uint64_t texCoord = 0;
			// Takes both "scale" and "strength", two names for the one factor kept. If both are
			// present, "strength" is read last and wins.
			std::optional< double > factor;
			std::optional< object > extensions;

			if ( !reader.unsignedMember(entry, "index", where, reference.index, true) ||
				!reader.unsignedMember(entry, "texCoord", where, texCoord, false) ||
				!reader.numberMember(entry, "scale", where, factor) ||
				!reader.numberMember(entry, "strength", where, factor) ||
				!reader.objectMember(entry, "extensions", where, extensions) )
			{
				return false;
			}

			// Clamped rather than cut: 4294967301 becomes 4294967295, a set no mesh has, where a
			// plain cast would wrap it to 5 and select a wrong set that may exist.
			reference.texCoord = static_cast< uint32_t >(std::min< uint64_t >(texCoord, std::numeric_limits< uint32_t >::max()));

			if ( factor )
			{
				reference.scale = static_cast< float >(*factor);
			}

			if ( extensions )
			{
				std::optional< object > transform;

				if ( !reader.objectMember(*extensions, "KHR_texture_transform", where + ".extensions", transform) )
				{
					return false;
				}

				if ( transform )
				{
					const auto place = where + ".extensions.KHR_texture_transform";
					std::optional< uint64_t > transformTexCoord;
					// Present as soon as the extension is, even as an empty object; offset, scale
					// and rotation then keep their defaults.
					auto & values = reference.transform.emplace();

					if ( !reader.optionalIndex(*transform, "texCoord", place, transformTexCoord) ||
						!reader.floatsMember(*transform, "offset", place, values.offset) ||
						!reader.floatsMember(*transform, "scale", place, values.scale) ||
						!reader.floatMember(*transform, "rotation", place, values.rotation) )
					{
						return false;
					}

					// The extension may name another coordinate set. It is kept beside texCoord
					// instead of over it, so that both the plain and the transformed choice remain
					// known.
					if ( transformTexCoord )
					{
						reference.transformTexCoord = static_cast< uint32_t >(std::min< uint64_t >(*transformTexCoord, std::numeric_limits< uint32_t >::max()));
					}
				}
			}

			return true;
		}

		/** @brief Every member named "...Texture" of a material, its pbrMetallicRoughness and its extensions. */
		bool
		readMaterialTextures (JSONReader & reader, const object & entry, const std::string & where, const std::string & place, Material & material)
		{
			for ( const auto field : entry )
			{
				const std::string key{field.key};
				// Two paths are carried through the recursion. This one is the full location, for
				// messages; memberPlace below is the shorter key under which the texture is
				// stored.
				const auto memberWhere = where + "." + key;
				const auto memberPlace = place.empty() ? key : place + "." + key;

				// "Texture" has 7 characters, so a member of exactly that name does not count.
				if ( key.size() > 7 && key.ends_with("Texture") )
				{
					object referenceObject;
					TextureReference reference;

					if ( !reader.objectValue(field.value, memberWhere, referenceObject) || !readTextureReference(reader, referenceObject, memberWhere, reference) )
					{
						return false;
					}

					// The key is "normalTexture" at the top level,
					// "pbrMetallicRoughness.baseColorTexture" one level down, and
					// "KHR_materials_clearcoat.clearcoatTexture" for an extension, without the
					// "extensions." prefix.
					material.textures.emplace(memberPlace, reference);
				}
				else if ( key == "pbrMetallicRoughness" || (place == "extensions" && key != "KHR_texture_transform") || key == "extensions" )
				{
					// Inside an "extensions" object every member except the texture transform is
					// entered, also those of extensions this reader has no factors for, and each
					// must be an object. Other nested objects of a material or extension are
					// passed over.
					object child;

					// The place handed down restarts at "extensions" and then at the extension's
					// own name. That is what keeps the stored key short however deep the
					// extensions object lies.
					if ( !reader.objectValue(field.value, memberWhere, child) ||
						!readMaterialTextures(reader, child, memberWhere, key == "extensions" ? std::string{"extensions"} : (place == "extensions" ? key : memberPlace), material) )
					{
						return false;
					}
				}
			}

			return true;
		}

		/** @brief The factors of one material extension object, when the material has it. */
		template< typename function_t >
		bool
		readMaterialExtension (JSONReader & reader, const std::optional< object > & extensions, std::string_view name, const std::string & where, function_t && read)
		{
			std::optional< object > extension;

			if ( !extensions || !reader.objectMember(*extensions, name, where + ".extensions", extension) )
			{
				// Reached either because there are no extensions, which is fine, or because the
				// member was not an object, which is a refusal. The reader's message tells the two
				// apart; this works because callers stop at the first refusal and never come here
				// with an older one.
				return reader.error().empty();
			}

			// The callback receives the location of the extension as well, so its own refusals
			// name the full path.
			return !extension || read(*extension, where + ".extensions." + std::string{name});
		}

		// Reads the factors first: those of the material, of pbrMetallicRoughness and of the known
		// extensions. The textures come from a second walk over the same object. Absent factors
		// keep the defaults of the record.
		bool
		readMaterial (JSONReader & reader, const object & entry, const std::string & where, Material & material)
		{
			// Left empty when absent; neither an empty text nor "OPAQUE" assigns anything below,
			// so both keep the mode the record was constructed with.
			std::string alphaMode;
			std::optional< object > extensions;

			if ( !reader.textMember(entry, "name", where, material.name) ||
				!reader.floatMember(entry, "alphaCutoff", where, material.alphaCutoff) ||
				!reader.textMember(entry, "alphaMode", where, alphaMode) ||
				!reader.booleanMember(entry, "doubleSided", where, material.doubleSided) ||
				!reader.floatsMember(entry, "emissiveFactor", where, material.emissiveFactor) ||
				!reader.objectMember(entry, "extensions", where, extensions) )
			{
				return false;
			}

			if ( alphaMode == "MASK" )
			{
				material.alphaMode = AlphaMode::Mask;
			}
			else if ( alphaMode == "BLEND" )
			{
				material.alphaMode = AlphaMode::Blend;
			}
			else if ( !alphaMode.empty() && alphaMode != "OPAQUE" )
			{
				return reader.fail(where + ".alphaMode", "is not OPAQUE, MASK or BLEND");
			}

			if ( const auto pbr = JSONReader::member(entry, "pbrMetallicRoughness") )
			{
				object pbrObject;
				const auto place = where + ".pbrMetallicRoughness";

				if ( !reader.objectValue(*pbr, place, pbrObject) ||
					!reader.floatsMember(pbrObject, "baseColorFactor", place, material.baseColorFactor) ||
					!reader.floatMember(pbrObject, "metallicFactor", place, material.metallicFactor) ||
					!reader.floatMember(pbrObject, "roughnessFactor", place, material.roughnessFactor) )
				{
					return false;
				}
			}

			// Joined with &&, so the first refusal skips the remaining extensions. An extension
			// the material lacks yields true and does not break the chain.
			const bool extensionsRead =
				readMaterialExtension(reader, extensions, "KHR_materials_emissive_strength", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "emissiveStrength", place, material.emissiveStrength);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_clearcoat", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "clearcoatFactor", place, material.clearcoatFactor) && reader.floatMember(extension, "clearcoatRoughnessFactor", place, material.clearcoatRoughnessFactor);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_sheen", where, [&] (const object & extension, const std::string & place) {
					return reader.floatsMember(extension, "sheenColorFactor", place, material.sheenColorFactor) && reader.floatMember(extension, "sheenRoughnessFactor", place, material.sheenRoughnessFactor);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_transmission", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "transmissionFactor", place, material.transmissionFactor);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_iridescence", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "iridescenceFactor", place, material.iridescenceFactor) && reader.floatMember(extension, "iridescenceIor", place, material.iridescenceIor) &&
						reader.floatMember(extension, "iridescenceThicknessMinimum", place, material.iridescenceThicknessMinimum) &&
						reader.floatMember(extension, "iridescenceThicknessMaximum", place, material.iridescenceThicknessMaximum);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_anisotropy", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "anisotropyStrength", place, material.anisotropyStrength) && reader.floatMember(extension, "anisotropyRotation", place, material.anisotropyRotation);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_specular", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "specularFactor", place, material.specularFactor) && reader.floatsMember(extension, "specularColorFactor", place, material.specularColorFactor);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_ior", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "ior", place, material.ior);
				}) &&
				readMaterialExtension(reader, extensions, "KHR_materials_volume", where, [&] (const object & extension, const std::string & place) {
					return reader.floatMember(extension, "thicknessFactor", place, material.thicknessFactor) && reader.floatMember(extension, "attenuationDistance", place, material.attenuationDistance) &&
						reader.floatsMember(extension, "attenuationColor", place, material.attenuationColor);
				});

			// The empty place marks the top level, so keys there get no prefix.
			return extensionsRead && readMaterialTextures(reader, entry, where, {}, material);
		}

		// Keeps the plain source and those of the two image format extensions side by side, each
		// optional. Which one is used is not decided here.
		bool
		readTexture (JSONReader & reader, const object & entry, const std::string & where, Texture & texture)
		{
			std::optional< object > extensions;

			if ( !reader.textMember(entry, "name", where, texture.name) ||
				!reader.optionalIndex(entry, "source", where, texture.source) ||
				!reader.optionalIndex(entry, "sampler", where, texture.sampler) ||
				!reader.objectMember(entry, "extensions", where, extensions) )
			{
				return false;
			}

			return readMaterialExtension(reader, extensions, "KHR_texture_basisu", where, [&] (const object & extension, const std::string & place) {
					return reader.optionalIndex(extension, "source", place, texture.basisuSource);
				}) &&
				readMaterialExtension(reader, extensions, "EXT_texture_webp", where, [&] (const object & extension, const std::string & place) {
					return reader.optionalIndex(extension, "source", place, texture.webpSource);
				});
		}

		// Reads the name and the two wrap modes, as the numbers found. Other members of a sampler
		// are not read and so cannot cause a refusal.
		bool
		readSampler (JSONReader & reader, const object & entry, const std::string & where, Sampler & sampler)
		{
			return reader.textMember(entry, "name", where, sampler.name) &&
				reader.unsignedMember(entry, "wrapS", where, sampler.wrapS, false) &&
				reader.unsignedMember(entry, "wrapT", where, sampler.wrapT, false);
		}

		// An image may name a buffer view, a URI, both or neither; whatever is present is stored,
		// and no choice between them is made here.
		bool
		readImage (JSONReader & reader, const object & entry, const std::string & where, Image & image)
		{
			if ( !reader.textMember(entry, "name", where, image.name) ||
				!reader.optionalIndex(entry, "bufferView", where, image.bufferView) ||
				!reader.textMember(entry, "mimeType", where, image.mimeType) )
			{
				return false;
			}

			if ( const auto uri = JSONReader::member(entry, "uri") )
			{
				image.hasURI = true;

				return reader.uri(*uri, where + ".uri", image.uri, image.liftedURI);
			}

			return true;
		}
	}

	// The branch of readDocument() that parses a text in place promises the parser
	// ParsePaddingBytes readable bytes past its end. This fails the build should simdjson ever
	// need more than that.
	static_assert(ParsePaddingBytes >= simdjson::SIMDJSON_PADDING);

	// Fills document from json and returns false with a message in error at the first refusal.
	// readable counts the bytes that may be read from json.data() on, the text included. Records
	// are added before they are read, so after a false the document may hold some complete and one
	// half-filled; it is no use then. Large data URIs are kept as views, so the text must outlive
	// them.
	bool
	readDocument (std::string_view json, size_t readable, Document & document, std::string & error, uint64_t maxValues)
	{

		// Owns the tree that every element and object below refers to, so it has to live until the
		// last record is read.
		simdjson::dom::parser parser;
		element root;
		/* Text without the padding the parser reads past its end is copied into a padded buffer; a file's text is not. */
		simdjson::padded_string copy;
		// A starting value only: each of the three branches below replaces it before the parse.
		simdjson::padded_string_view text{json.data(), json.size(), json.size()};
		/* The parser copies every string value it meets: the large ones stay where they lie and are read there. */
		LiftedText lifted;

		// Must come before the parse, as its purpose is to keep the large strings out of it. It is
		// also the one step that gets maxValues.
		if ( !liftLargeStrings(json, lifted, error, maxValues) )
		{
			return false;
		}

		if ( !lifted.strings.empty() )
		{
			// The text with the large strings taken out. The third argument is the size of the
			// whole storage, which tells the parser how far it may read past the text.
			text = simdjson::padded_string_view{lifted.text.data(), lifted.text.size(), lifted.storage.size()};
		}
		else if ( readable >= json.size() + ParsePaddingBytes )
		{
			// Parsed where it lies. A text of 1000 bytes gets here only when at least 1000 +
			// ParsePaddingBytes bytes are readable.
			text = simdjson::padded_string_view{json.data(), json.size(), readable};
		}
		else
		{
			// The copy is declared outside this branch because text is only a view of it and is
			// used after the branch ends.
			copy = simdjson::padded_string{json.data(), json.size()};
			text = copy;
		}

		// Checks the syntax of the whole text at once, so the readers below only have to deal with
		// missing members and wrong types.
		if ( const auto code = parser.parse(text).get(root); code != simdjson::SUCCESS )
		{
			error = std::string{"the JSON text does not parse ("} + simdjson::error_message(code) + ")";

			return false;
		}

		JSONReader reader{lifted.strings};
		object top;

		// A lambda, so that each refusal inside can simply return false and the message is handed
		// over in a single place below.
		const auto readAll = [&] {
			if ( !reader.objectValue(root, "the document", top) )
			{
				return false;
			}

			/* The asset record is required and names the version. */
			const auto asset = JSONReader::member(top, "asset");
			object assetObject;
			std::string version;

			if ( !asset )
			{
				return reader.fail("the document", "lacks its 'asset'");
			}

			if ( !reader.objectValue(*asset, "asset", assetObject) || !reader.textMember(assetObject, "version", "asset", version) )
			{
				return false;
			}

			// An absent version is still empty here and is refused as well. "2.0" and "2.1" pass;
			// "2", "1.0" and "20.0" do not, because the point belongs to the prefix.
			if ( !version.starts_with("2.") )
			{
				return reader.fail("asset.version", "is not 2.x ('" + version + "')");
			}

			std::optional< object > extensions;

			// The && chain stops at the first list with a refusal, so the order decides which
			// message is reported. Beyond that, no reader needs another list to have been read,
			// since links are stored as numbers.
			return reader.names(top, "extensionsUsed", document.extensionsUsed) &&
				reader.names(top, "extensionsRequired", document.extensionsRequired) &&
				reader.optionalIndex(top, "scene", "the document", document.defaultScene) &&
				reader.eachObject(top, "buffers", [&] (const object & entry, const std::string & where) { return readBuffer(reader, entry, where, document.buffers.emplace_back()); }) &&
				reader.eachObject(top, "bufferViews", [&] (const object & entry, const std::string & where) { return readBufferView(reader, entry, where, document.bufferViews.emplace_back()); }) &&
				reader.eachObject(top, "accessors", [&] (const object & entry, const std::string & where) { return readAccessorRecord(reader, entry, where, document.accessors.emplace_back()); }) &&
				reader.eachObject(top, "meshes", [&] (const object & entry, const std::string & where) { return readMesh(reader, entry, where, document.meshes.emplace_back()); }) &&
				reader.eachObject(top, "nodes", [&] (const object & entry, const std::string & where) { return readNode(reader, entry, where, document.nodes.emplace_back()); }) &&
				reader.eachObject(top, "skins", [&] (const object & entry, const std::string & where) {
					auto & skin = document.skins.emplace_back();
					// A skin without joints is refused before its other members are looked at. The
					// matrices and the skeleton root are optional.
					const auto joints = JSONReader::member(entry, "joints");

					if ( !joints )
					{
						return reader.fail(where, "lacks its 'joints'");
					}

					return reader.textMember(entry, "name", where, skin.name) && reader.optionalIndex(entry, "inverseBindMatrices", where, skin.inverseBindMatrices) &&
						reader.optionalIndex(entry, "skeleton", where, skin.skeleton) && reader.indexArray(*joints, where + ".joints", skin.joints);
				}) &&
				reader.eachObject(top, "animations", [&] (const object & entry, const std::string & where) { return readAnimation(reader, entry, where, document.animations.emplace_back()); }) &&
				reader.eachObject(top, "cameras", [&] (const object & entry, const std::string & where) { return readCamera(reader, entry, where, document.cameras.emplace_back()); }) &&
				reader.eachObject(top, "images", [&] (const object & entry, const std::string & where) { return readImage(reader, entry, where, document.images.emplace_back()); }) &&
				reader.eachObject(top, "samplers", [&] (const object & entry, const std::string & where) { return readSampler(reader, entry, where, document.samplers.emplace_back()); }) &&
				reader.eachObject(top, "textures", [&] (const object & entry, const std::string & where) { return readTexture(reader, entry, where, document.textures.emplace_back()); }) &&
				reader.eachObject(top, "materials", [&] (const object & entry, const std::string & where) { return readMaterial(reader, entry, where, document.materials.emplace_back()); }) &&
				reader.eachObject(top, "scenes", [&] (const object & entry, const std::string & where) {
					auto & scene = document.scenes.emplace_back();
					const auto nodes = JSONReader::member(entry, "nodes");

					// A scene without nodes is accepted and keeps an empty list; the !nodes test
					// also guards the dereference.
					return reader.textMember(entry, "name", where, scene.name) && (!nodes || reader.indexArray(*nodes, where + ".nodes", scene.nodes));
				}) &&
				reader.objectMember(top, "extensions", "the document", extensions) &&
				[&] {
					// Lights lie one level deeper than the other lists, so their parent object is
					// fetched first. As a result their locations start at "lights[0]", without the
					// extension's name.
					std::optional< object > lights;

					if ( !extensions || !reader.objectMember(*extensions, "KHR_lights_punctual", "extensions", lights) || !lights )
					{
						// Having no lights is a success and a wrong type is a refusal; both end up
						// here, and the message kept by the reader decides.
						return reader.error().empty();
					}

					return reader.eachObject(*lights, "lights", [&] (const object & entry, const std::string & where) { return readLight(reader, entry, where, document.lights.emplace_back()); });
				}();
		};

		if ( !readAll() )
		{
			// Copied out because the reader, and the message with it, ends with this call.
			error = reader.error();

			return false;
		}

		return true;
	}
}
