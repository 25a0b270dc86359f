/*
 * Turns USDA text into a Layer: readUSDA checks the header line, then a Parser reads the optional
 * layer metadata and the tree of prims, variants and properties. Tokens come from the lexer of the
 * ValueReader base, which also supplies the helpers for values, paths and lists. Nested blocks are
 * not handled by recursion: body() loops over a stack of frames, and openPrim, openVariantSet and
 * openVariant read a block's header and push the frame whose contents the next passes read. The
 * methods return false on failure and that result travels straight up to readUSDA, so parsing
 * stops at the first error. Records are built in place inside the Layer.
 */
#include "USDReader.USDA.hpp"

namespace Ovl::Scenes::Loaders::USD::Reader
{
	namespace
	{
		/** @brief Where the parser stands: at the root, in a prim body, a variant set block or a variant body. */
		struct Frame
		{
			enum class Kind : uint8_t
			{
				Root,
				// Serves for a variant body too: a variant is stored as a prim record, so both
				// kinds of body accept the same statements.
				Prim,
				VariantSetBlock
			};

			// The defaults describe the root frame, and body() relies on this when it pushes an
			// empty Frame.
			Kind kind{Kind::Root};
			// Set only in Prim frames. It points into a vector of sibling records, which stays put
			// because that vector grows only while the parent's frame is on top, after this one
			// has been popped.
			PrimSpec * prim{nullptr};
			// Set only in VariantSetBlock frames, where prim is null; the same lifetime rule holds
			// for the vector of variant sets.
			VariantSet * set{nullptr};
		};

		using namespace USDA;

		/** @brief The layer's structure: its metadata and prims, one frame per open block on an explicit stack. */
		class Parser final : private ValueReader
		{
			public:

				Parser (std::string_view text, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors) noexcept
					: ValueReader{text, name, budget, warnings, errors}, m_layer{layer}
				{
				}

				// Layer metadata is recognised only as the first token, ahead of any prim. Call
				// this once per Parser, since body() pushes a root frame and leaves it on the
				// stack when it succeeds.
				bool
				run ()
				{
					if ( m_lexer.peek().is('(') && !this->layerMetadata() )
					{
						return false;
					}

					return this->body();
				}

			private:

				bool
				layerMetadata ()
				{
					m_lexer.next();

					// Input that ends before the ')' does not loop forever: the end token is
					// neither a string nor an identifier, so it is reported as an error below.
					while ( !this->accept(')') )
					{
						auto & metadata = m_layer.metadata;
						// Taken by value because the name is compared again after stringValue()
						// has moved the lexer on.
						const auto token = m_lexer.next();

						// A bare string is the layer's documentation, stored in the same field as
						// a 'doc' entry; whichever comes last wins.
						if ( token.kind == TokenKind::String )
						{
							if ( !this->decode(token, metadata.documentation) )
							{
								return false;
							}
						}
						else if ( token.kind != TokenKind::Identifier )
						{
							return this->expected("layer metadata", token);
						}
						else if ( token.text == "defaultPrim" || token.text == "upAxis" || token.text == "doc" )
						{
							std::string text;

							if ( !this->expect('=') || !this->stringValue(text) )
							{
								return false;
							}

							if ( token.text == "defaultPrim" )
							{
								metadata.defaultPrim = std::move(text);
							}
							else if ( token.text == "upAxis" )
							{
								metadata.upAxis = std::move(text);
							}
							else
							{
								metadata.documentation = std::move(text);
							}
						}
						else if ( token.text == "metersPerUnit" )
						{
							if ( !this->metadataNumber(metadata.metersPerUnit) )
							{
								return false;
							}
						}
						else if ( token.text == "startTimeCode" )
						{
							if ( !this->metadataNumber(metadata.startTimeCode) )
							{
								return false;
							}
						}
						else if ( token.text == "endTimeCode" )
						{
							if ( !this->metadataNumber(metadata.endTimeCode) )
							{
								return false;
							}
						}
						else if ( token.text == "timeCodesPerSecond" )
						{
							if ( !this->metadataNumber(metadata.timeCodesPerSecond) )
							{
								return false;
							}
						}
						else if ( token.text == "framesPerSecond" )
						{
							if ( !this->metadataNumber(metadata.framesPerSecond) )
							{
								return false;
							}
						}
						else if ( token.text == "subLayers" )
						{
							std::vector< Arc > layers;

							if ( !this->expect('=') || !this->arcList(layers) )
							{
								return false;
							}

							// The list replaces whatever an earlier subLayers entry gave, so a
							// repeated entry does not add to it.
							metadata.subLayers.clear();

							for ( auto & layer : layers )
							{
								// arcList() can yield an arc without an asset path, which names no
								// layer to load. Of the arcs that pass, only the path is kept.
								if ( layer.assetPath.empty() )
								{
									return this->fail("a sublayer must be an asset path");
								}

								metadata.subLayers.push_back(std::move(layer.assetPath));
							}
						}
						else if ( !this->skipAssignment() )
						{
							return false;
						}

						this->accept(';');
					}

					return true;
				}

				/** @brief variants = { string set = "choice" ... }. */
				bool
				variantSelections (PrimSpec & prim)
				{
					if ( !this->expect('=') || !this->expect('{') )
					{
						return false;
					}

					while ( !this->accept('}') )
					{
						const auto type = m_lexer.next();

						if ( !type.isWord("string") && !type.isWord("token") )
						{
							return this->expected("'string'", type);
						}

						const auto key = m_lexer.next();

						if ( key.kind != TokenKind::Identifier && key.kind != TokenKind::String )
						{
							return this->expected("a variant set name", key);
						}

						if ( !this->grow(prim.variantSelections) )
						{
							return false;
						}

						// The entry is added first and filled in place, so a failure can leave it
						// half filled; the parse ends there in that case. Entries keep file order,
						// and a set named twice gives two entries.
						auto & selection = prim.variantSelections.emplace_back();
						// The set name may be quoted or bare. A quoted one has to be decoded, a
						// bare one is copied as it stands: string shape = "round" gives the pair
						// (shape, round) either way.
						const bool named = key.kind == TokenKind::String ? this->decode(key, selection.first) : this->copy(key.text, selection.first);

						if ( !named || !this->expect('=') || !this->stringValue(selection.second) )
						{
							return false;
						}

						this->accept(';');
					}

					return true;
				}

				/** @brief The parenthesised metadata of a prim (or of a variant, into that variant's prim record). */
				bool
				primMetadata (PrimSpec & prim)
				{
					m_lexer.next();

					while ( !this->accept(')') )
					{
						if ( m_lexer.peek().kind == TokenKind::String )
						{
							// The documentation string of a prim is read to move past it and then
							// dropped.
							std::string documentation;

							if ( !this->stringValue(documentation) )
							{
								return false;
							}

							continue;
						}

						// The list operation word comes before the key, so it has to be taken
						// first; it then decides how the references and payloads below are merged.
						const auto operation = this->listOperation();
						const auto key = m_lexer.next();

						if ( key.kind != TokenKind::Identifier )
						{
							return this->expected("prim metadata", key);
						}

						bool read = true;

						if ( operation == ListOperation::Delete )
						{
							/* A deletion removes opinions of weaker layers; this reader composes no such list edits. */
							read = this->skipAssignment();
						}
						else if ( key.text == "references" || key.text == "payload" )
						{
							auto & list = key.text == "references" ? prim.references : prim.payloads;
							std::vector< Arc > arcs;
							// The arcs go to a local list first, so that they can be merged with
							// those already held. If reading fails, the merge below still runs,
							// but the check of read ends the parse.
							read = this->expect('=') && this->arcList(arcs);

							if ( operation == ListOperation::Prepend )
							{
								// New arcs go in front and keep their own order: prepending A, B
								// to a list holding C gives A, B, C.
								arcs.insert(arcs.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
								list = std::move(arcs);
							}
							else if ( operation == ListOperation::Explicit )
							{
								list = std::move(arcs);
							}
							else
							{
								// The remaining operations add at the end: A, B added to a list
								// holding C gives C, A, B.
								list.insert(list.end(), std::make_move_iterator(arcs.begin()), std::make_move_iterator(arcs.end()));
							}
						}
						else if ( key.text == "inherits" || key.text == "specializes" )
						{
							auto & list = key.text == "inherits" ? prim.inherits : prim.specializes;
							std::vector< std::string > paths;
							read = this->expect('=') && this->pathList(paths);
							list.insert(operation == ListOperation::Prepend ? list.begin() : list.end(), paths.begin(), paths.end());
						}
						else if ( key.text == "variantSets" || key.text == "apiSchemas" )
						{
							auto & list = key.text == "variantSets" ? prim.variantSetNames : prim.apiSchemas;
							std::vector< std::string > names;
							read = this->expect('=') && this->stringList(names);
							list.insert(list.end(), names.begin(), names.end());
						}
						else if ( key.text == "variants" )
						{
							read = this->variantSelections(prim);
						}
						else if ( key.text == "kind" )
						{
							read = this->expect('=') && this->stringValue(prim.kind);
						}
						else if ( key.text == "active" )
						{
							read = this->boolean(prim.active);
						}
						else if ( key.text == "instanceable" )
						{
							read = this->boolean(prim.instanceable);
						}
						else
						{
							read = this->skipAssignment();
						}

						if ( !read )
						{
							return false;
						}

						this->accept(';');
					}

					return true;
				}

				/** @brief The parenthesised metadata of a property: text and number values kept, the rest skipped. */
				bool
				propertyMetadata (Property & property)
				{
					m_lexer.next();

					while ( !this->accept(')') )
					{
						const auto key = m_lexer.next();

						// A bare string is the property's documentation and is not kept.
						if ( key.kind == TokenKind::String )
						{
							continue;
						}

						if ( key.kind != TokenKind::Identifier )
						{
							return this->expected("property metadata", key);
						}

						if ( !this->expect('=') )
						{
							return false;
						}

						// This refers to the lexer's lookahead, so its kind is tested before
						// next() consumes the token.
						const auto & value = m_lexer.peek();

						if ( value.kind == TokenKind::String )
						{
							std::string keyText;
							std::string text;

							if ( !this->copy(key.text, keyText) || !this->decode(m_lexer.next(), text) )
							{
								return false;
							}

							property.metadata[std::move(keyText)] = std::move(text);
						}
						else if ( value.kind == TokenKind::Number || value.kind == TokenKind::Identifier )
						{
							std::string keyText;
							std::string text;

							// Numbers and bare words are kept as the text written in the file, so
							// elementSize = 2 is stored as "2". A repeated key overwrites the
							// earlier value.
							if ( !this->copy(key.text, keyText) || !this->copy(m_lexer.next().text, text) )
							{
								return false;
							}

							property.metadata[std::move(keyText)] = std::move(text);
						}
						else if ( !this->skipValue() )
						{
							return false;
						}

						this->accept(';');
					}

					return true;
				}

				/** @brief The property of that name in the prim, created when it is new. */
				Property *
				propertyNamed (PrimSpec & prim, std::string_view name)
				{
					if ( auto * existing = prim.property(name) )
					{
						return existing;
					}

					if ( !this->grow(prim.properties) )
					{
						return nullptr;
					}

					auto & property = prim.properties.emplace_back();

					if ( !this->copy(name, property.name) )
					{
						return nullptr;
					}

					return &property;
				}

				// Reads the rest of a relationship after property() has consumed the qualifiers
				// and the word 'rel'. It uses the same list as attributes, marked by
				// isRelationship. A relationship with no '=' is still recorded, without new
				// targets.
				bool
				relationship (PrimSpec & prim, bool custom)
				{
					const auto name = m_lexer.next();

					if ( name.kind != TokenKind::Identifier )
					{
						return this->expected("a relationship name", name);
					}

					auto * property = this->propertyNamed(prim, name.text);

					if ( property == nullptr )
					{
						return false;
					}

					property->isRelationship = true;
					property->custom = custom;

					if ( this->accept('=') )
					{
						// Only peeked at, to note the block; the word itself is left for
						// pathList() to consume.
						if ( m_lexer.peek().isWord("None") )
						{
							property->blocked = true;
						}

						if ( !this->pathList(property->targets) )
						{
							return false;
						}
					}

					if ( m_lexer.peek().is('(') )
					{
						return this->propertyMetadata(*property);
					}

					return true;
				}

				// Reads one attribute, or hands over to relationship(). The order is fixed by the
				// grammar: qualifiers, type, optional [], name with optional suffix, value, then
				// metadata in parentheses.
				bool
				property (PrimSpec & prim)
				{
					bool custom = false;
					bool uniform = false;

					// Qualifiers may come in any order and number. Only custom and uniform are
					// remembered; varying and the list operation words are consumed without a
					// trace. The first other word ends the loop and is left to be read as the
					// type.
					while ( true )
					{
						const auto & word = m_lexer.peek();

						if ( word.isWord("custom") )
						{
							custom = true;
						}
						else if ( word.isWord("uniform") )
						{
							uniform = true;
						}
						else if ( !word.isWord("varying") && !word.isWord("prepend") && !word.isWord("append") && !word.isWord("add") && !word.isWord("delete") )
						{
							break;
						}

						m_lexer.next();
					}

					const auto typeToken = m_lexer.next();

					if ( typeToken.kind != TokenKind::Identifier )
					{
						return this->expected("a property", typeToken);
					}

					if ( typeToken.text == "rel" )
					{
						return this->relationship(prim, custom);
					}

					bool isArray = false;

					if ( this->accept('[') )
					{
						if ( !this->expect(']') )
						{
							return false;
						}

						isArray = true;
					}

					const auto nameToken = m_lexer.next();

					if ( nameToken.kind != TokenKind::Identifier )
					{
						return this->expected("an attribute name", nameToken);
					}

					auto name = nameToken.text;
					std::string_view suffix;

					// The suffix arrives as part of the name token and is cut off, so that
					// points.timeSamples and points both find the record named points.
					for ( const std::string_view candidate : {".connect", ".timeSamples", ".spline"} )
					{
						if ( name.ends_with(candidate) )
						{
							suffix = candidate;
							name.remove_suffix(candidate.size());

							break;
						}
					}

					auto * property = this->propertyNamed(prim, name);

					if ( property == nullptr )
					{
						return false;
					}

					// Flags accumulate, because a later statement on the same property may omit a
					// qualifier that an earlier one gave.
					property->custom = property->custom || custom;
					property->uniform = property->uniform || uniform;

					// The first statement settles the type name; later ones do not change it.
					if ( property->typeName.empty() && (!this->copy(typeToken.text, property->typeName)) )
					{
						return false;
					}

					// The brackets are separate tokens, so they are put back here: float3 followed
					// by [] is stored as float3[]. The test stops a second statement from giving
					// float3[][].
					if ( isArray && !property->typeName.ends_with("[]") )
					{
						property->typeName += "[]";
					}

					if ( !suffix.empty() )
					{
						if ( !this->expect('=') )
						{
							return false;
						}

						if ( suffix == ".connect" )
						{
							if ( !this->pathList(property->targets) )
							{
								return false;
							}
						}
						else
						{
							// Samples are not stored, only the fact that they exist. A spline is
							// skipped without setting this flag.
							property->hasTimeSamples = property->hasTimeSamples || suffix == ".timeSamples";

							if ( !this->skipValue() )
							{
								return false;
							}
						}
					}
					else if ( this->accept('=') )
					{
						// Looks up the element type without its brackets; isArray carries that
						// part to typedValue().
						const auto type = lookUpType(typeToken.text);

						if ( m_lexer.peek().isWord("None") )
						{
							m_lexer.next();
							property->blocked = true;
							// A block removes a value read earlier, and a value read later clears
							// the block again, so the last statement wins.
							property->value.reset();
						}
						else if ( !type )
						{
							// An unknown type is a warning, not an error: the property keeps its
							// name and type, and the parse goes on after the value.
							this->warn("the value of '" + std::string{name} + "' has the unknown type '" + std::string{typeToken.text} + "' and is skipped");

							if ( !this->skipValue() )
							{
								return false;
							}
						}
						else
						{
							// Read into a local first, so a value that fails to parse never
							// replaces the one the property held.
							Value value;

							if ( !this->typedValue(*type, isArray, value) )
							{
								return false;
							}

							property->value = std::move(value);
							property->blocked = false;
						}
					}

					if ( m_lexer.peek().is('(') )
					{
						return this->propertyMetadata(*property);
					}

					return true;
				}

				// Limits how many frames may be open at once. The root frame counts, so the blocks
				// a file can nest are one fewer than MaxNestingDepth.
				bool
				push (const Frame & frame)
				{
					if ( m_stack.size() >= MaxNestingDepth )
					{
						return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
					}

					m_stack.push_back(frame);
					// m_openBlocks mirrors the stack size and must be updated wherever the stack
					// is pushed or popped.
					m_openBlocks = m_stack.size();

					return true;
				}

				/** @brief def, over or class: the header, the metadata and the opening brace; the body then becomes the frame. */
				bool
				openPrim (std::vector< PrimSpec > & siblings)
				{
					const auto specifier = m_lexer.next();

					if ( !this->grow(siblings) )
					{
						return false;
					}

					auto & prim = siblings.emplace_back();
					// body() calls this only on def, over or class, so whatever is not one of the
					// first two is class.
					prim.specifier = specifier.text == "def" ? Specifier::Def : specifier.text == "over" ? Specifier::Over : Specifier::Class;

					// The type is optional: def Mesh "Body" has one, while def "World" goes
					// straight to the quoted name.
					if ( m_lexer.peek().kind == TokenKind::Identifier && !this->copy(m_lexer.next().text, prim.typeName) )
					{
						return false;
					}

					if ( !this->stringValue(prim.name) )
					{
						return false;
					}

					if ( prim.name.empty() )
					{
						return this->fail("a prim without a name");
					}

					if ( m_lexer.peek().is('(') && !this->primMetadata(prim) )
					{
						return false;
					}

					// The new record is pushed only once its header is complete. Its contents are
					// read by later passes of body(), not before this returns.
					return this->expect('{') && this->push({Frame::Kind::Prim, &prim, nullptr});
				}

				bool
				openVariantSet (PrimSpec & prim)
				{
					m_lexer.next();

					if ( !this->grow(prim.variantSets) )
					{
						return false;
					}

					auto & set = prim.variantSets.emplace_back();

					if ( !this->stringValue(set.name) || !this->expect('=') || !this->expect('{') )
					{
						return false;
					}

					// The braces of a set hold only variants, so it gets its own kind of frame, in
					// which body() calls openVariant().
					return this->push({Frame::Kind::VariantSetBlock, nullptr, &set});
				}

				bool
				openVariant (VariantSet & set)
				{
					if ( !this->grow(set.variants) )
					{
						return false;
					}

					auto & variant = set.variants.emplace_back();

					if ( !this->stringValue(variant.name) )
					{
						return false;
					}

					// A variant is handled as a prim record, so its metadata and its body go
					// through the same code as a prim's.
					if ( m_lexer.peek().is('(') && !this->primMetadata(variant) )
					{
						return false;
					}

					return this->expect('{') && this->push({Frame::Kind::Prim, &variant, nullptr});
				}

				/** @brief The prims of the layer, one frame per open block on an explicit stack. */
				bool
				body ()
				{
					// The root frame never closes: the loop leaves it only by returning at the end
					// of the text or on an error.
					m_stack.push_back({});
					m_openBlocks = m_stack.size();

					while ( true )
					{
						// A copy, since the calls below push onto m_stack and may move its
						// storage.
						const auto frame = m_stack.back();
						const auto & token = m_lexer.peek();
						// Worked out while token still refers to the word ahead; the calls below
						// consume it.
						const bool primStart = token.isWord("def") || token.isWord("over") || token.isWord("class");

						if ( token.kind == TokenKind::Invalid )
						{
							return this->fail(describe(token));
						}

						if ( this->accept(';') )
						{
							continue;
						}

						// Handled before the closing brace is tried, so a stray '}' at the top
						// level is an error and cannot pop the root frame.
						if ( frame.kind == Frame::Kind::Root )
						{
							if ( token.kind == TokenKind::End )
							{
								return true;
							}

							if ( !primStart )
							{
								return this->expected("'def', 'over' or 'class'", m_lexer.next());
							}

							if ( !this->openPrim(m_layer.primSpecs) )
							{
								return false;
							}

							continue;
						}

						// The text ended with a block still open, which is an error here although
						// it is the normal finish at the root.
						if ( token.kind == TokenKind::End )
						{
							return this->expected("'}'", token);
						}

						if ( this->accept('}') )
						{
							m_stack.pop_back();
							m_openBlocks = m_stack.size();

							continue;
						}

						bool read = true;

						if ( frame.kind == Frame::Kind::VariantSetBlock )
						{
							read = this->openVariant(*frame.set);
						}
						else if ( primStart )
						{
							read = this->openPrim(frame.prim->children);
						}
						else if ( token.isWord("variantSet") )
						{
							read = this->openVariantSet(*frame.prim);
						}
						else if ( token.isWord("reorder") )
						{
							// The new order is read and dropped, so children and properties stay
							// in the order in which they were first written.
							m_lexer.next();
							const auto what = m_lexer.next();
							read = what.kind == TokenKind::Identifier ? this->skipAssignment() : this->expected("'nameChildren' or 'properties'", what);
						}
						else
						{
							read = this->property(*frame.prim);
						}

						if ( !read )
						{
							return false;
						}
					}
				}

				// Filled in place while frames hold pointers into its vectors, so nothing else may
				// change or move it during the parse.
				Layer & m_layer;
				std::vector< Frame > m_stack;
		};
	}

	// Messages are appended to errors, not substituted for what it holds. When this returns false
	// after parsing has begun, layer may contain the part read before the error, so the result
	// decides whether to use it.
	bool
	readUSDA (std::string_view text, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors)
	{
		if ( !text.starts_with("#usda") )
		{
			errors += std::string{name} + ": not a USDA layer (no \"#usda\" header)\n";

			return false;
		}

		const auto headerEnd = text.find('\n');
		// Takes what follows the five characters of "#usda" up to the line end: "#usda 1.0" gives
		// " 1.0". Without a newline, the rest of the text is taken.
		const auto version = text.substr(5, headerEnd == std::string_view::npos ? std::string_view::npos : headerEnd - 5);

		// A carriage return counts as blank, so a bare "#usda" line with Windows line endings is
		// also reported as having no version.
		if ( version.find_first_not_of(" \t\r") == std::string_view::npos )
		{
			errors += std::string{name} + ":1: the \"#usda\" header has no version\n";

			return false;
		}

		/* The header line is a comment to the lexer. */
		Parser parser{text, name, budget, layer, warnings, errors};

		return parser.run();
	}
}
