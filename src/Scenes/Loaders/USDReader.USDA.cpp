#include "USDReader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace Ovl::Scenes::Loaders::USD::Reader
{
	namespace
	{
		enum class TokenKind : uint8_t
		{
			End,
			Identifier,
			Number,
			String,
			Asset,
			Path,
			Punctuation,
			Invalid
		};

		struct Token
		{
			TokenKind kind{TokenKind::End};
			/** @brief The source text: an identifier, a number, a string with its quotes, an asset or path without delimiters. */
			std::string_view text;
			size_t line{1};
			/** @brief For a string: how many quote characters open and close it (1 or 3). */
			uint8_t quotes{0};

			[[nodiscard]] bool is (char punctuation) const noexcept { return kind == TokenKind::Punctuation && text.size() == 1 && text[0] == punctuation; }

			[[nodiscard]] bool isWord (std::string_view word) const noexcept { return kind == TokenKind::Identifier && text == word; }
		};

		[[nodiscard]]
		bool
		isIdentifierStart (char character) noexcept
		{
			return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || character == '_';
		}

		[[nodiscard]]
		bool
		isIdentifierPart (char character) noexcept
		{
			return isIdentifierStart(character) || (character >= '0' && character <= '9') || character == ':' || character == '.';
		}

		[[nodiscard]]
		bool
		isNumberStart (char character) noexcept
		{
			return (character >= '0' && character <= '9') || character == '-' || character == '+' || character == '.';
		}

		[[nodiscard]]
		bool
		isNumberPart (char character) noexcept
		{
			return (character >= '0' && character <= '9') || character == '-' || character == '+' || character == '.' || character == 'e' || character == 'E';
		}

		/** @brief Splits USDA text into tokens, one of look-ahead, counting lines; comments are skipped. */
		class Lexer final
		{
			public:

				explicit Lexer (std::string_view text) noexcept : m_text{text} { }

				[[nodiscard]]
				const Token &
				peek ()
				{
					if ( !m_hasPeeked )
					{
						m_peeked = this->scan();
						m_hasPeeked = true;
					}

					return m_peeked;
				}

				Token
				next ()
				{
					const auto token = this->peek();
					m_hasPeeked = false;

					return token;
				}

				[[nodiscard]] size_t line () const noexcept { return m_hasPeeked ? m_peeked.line : m_line; }

				/** @brief The rest of the current line, consumed (the header's version). */
				std::string_view
				restOfLine () noexcept
				{
					const auto end = m_text.find('\n', m_position);
					const auto stop = end == std::string_view::npos ? m_text.size() : end;
					const auto rest = m_text.substr(m_position, stop - m_position);
					m_position = stop;

					return rest;
				}

				[[nodiscard]] size_t position () const noexcept { return m_position; }

			private:

				void
				skipSpace () noexcept
				{
					while ( m_position < m_text.size() )
					{
						const auto character = m_text[m_position];

						if ( character == '\n' )
						{
							++m_line;
							++m_position;
						}
						else if ( character == ' ' || character == '\t' || character == '\r' )
						{
							++m_position;
						}
						else if ( character == '#' )
						{
							while ( m_position < m_text.size() && m_text[m_position] != '\n' )
							{
								++m_position;
							}
						}
						else
						{
							return;
						}
					}
				}

				Token
				delimited (TokenKind kind, std::string_view closing, size_t skip)
				{
					Token token{kind, {}, m_line};
					const auto start = m_position + skip;
					const auto end = m_text.find(closing, start);

					if ( end == std::string_view::npos )
					{
						token.kind = TokenKind::Invalid;
						token.text = kind == TokenKind::Path ? "an unterminated path" : "an unterminated asset path";
						m_position = m_text.size();

						return token;
					}

					token.text = m_text.substr(start, end - start);

					for ( const auto character : token.text )
					{
						m_line += character == '\n' ? 1 : 0;
					}

					m_position = end + closing.size();

					return token;
				}

				Token
				quoted (char quote)
				{
					Token token{TokenKind::String, {}, m_line};
					const auto start = m_position;
					const auto isTriple = [this, quote] (size_t at) noexcept {
						return at + 2 < m_text.size() && m_text[at] == quote && m_text[at + 1] == quote && m_text[at + 2] == quote;
					};
					const bool triple = isTriple(m_position);
					token.quotes = triple ? 3 : 1;
					auto position = m_position + token.quotes;

					while ( true )
					{
						if ( position >= m_text.size() )
						{
							token.kind = TokenKind::Invalid;
							token.text = "an unterminated string";
							m_position = m_text.size();

							return token;
						}

						const auto character = m_text[position];

						if ( character == '\\' )
						{
							position += 2;

							continue;
						}

						if ( character == '\n' )
						{
							if ( !triple )
							{
								token.kind = TokenKind::Invalid;
								token.text = "a line break inside a string";
								m_position = position;

								return token;
							}

							++m_line;
						}

						if ( character == quote && (!triple || isTriple(position)) )
						{
							position += token.quotes;

							break;
						}

						++position;
					}

					token.text = m_text.substr(start, position - start);
					m_position = position;

					return token;
				}

				Token
				scan ()
				{
					this->skipSpace();

					if ( m_position >= m_text.size() )
					{
						return {TokenKind::End, {}, m_line};
					}

					const auto character = m_text[m_position];

					if ( character == '"' || character == '\'' )
					{
						return this->quoted(character);
					}

					if ( character == '@' )
					{
						if ( m_text.substr(m_position, 3) == "@@@" )
						{
							return this->delimited(TokenKind::Asset, "@@@", 3);
						}

						return this->delimited(TokenKind::Asset, "@", 1);
					}

					if ( character == '<' )
					{
						return this->delimited(TokenKind::Path, ">", 1);
					}

					const auto start = m_position;

					if ( isIdentifierStart(character) )
					{
						while ( m_position < m_text.size() && isIdentifierPart(m_text[m_position]) )
						{
							++m_position;
						}

						return {TokenKind::Identifier, m_text.substr(start, m_position - start), m_line};
					}

					if ( isNumberStart(character) )
					{
						++m_position;

						/* "-inf" is the one number that holds letters past its exponent. */
						if ( m_text.substr(start, 4) == "-inf" )
						{
							m_position = start + 4;
						}

						while ( m_position < m_text.size() && isNumberPart(m_text[m_position]) )
						{
							++m_position;
						}

						return {TokenKind::Number, m_text.substr(start, m_position - start), m_line};
					}

					++m_position;

					return {TokenKind::Punctuation, m_text.substr(start, 1), m_line};
				}

				std::string_view m_text;
				size_t m_position{0};
				size_t m_line{1};
				Token m_peeked;
				bool m_hasPeeked{false};
		};

		/** @brief Where the parser stands: at the root, in a prim body, a variant set block or a variant body. */
		struct Frame
		{
			enum class Kind : uint8_t
			{
				Root,
				Prim,
				VariantSetBlock
			};

			Kind kind{Kind::Root};
			PrimSpec * prim{nullptr};
			VariantSet * set{nullptr};
		};

		[[nodiscard]]
		std::string
		describe (const Token & token)
		{
			switch ( token.kind )
			{
				case TokenKind::End :
					return "the end of the file";

				case TokenKind::Invalid :
					return std::string{token.text};

				default :
					return "'" + std::string{token.text.substr(0, 64)} + "'";
			}
		}

		class Parser final
		{
			public:

				Parser (std::string_view text, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors) noexcept
					: m_lexer{text}, m_name{name}, m_budget{budget}, m_layer{layer}, m_warnings{warnings}, m_errors{errors}
				{
				}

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
				fail (const std::string & what)
				{
					m_errors += std::string{m_name} + ":" + std::to_string(m_lexer.line()) + ": " + what + "\n";

					return false;
				}

				void
				warn (const std::string & what)
				{
					m_warnings += std::string{m_name} + ":" + std::to_string(m_lexer.line()) + ": " + what + "\n";
				}

				bool
				expected (std::string_view what, const Token & token)
				{
					if ( token.kind == TokenKind::Invalid )
					{
						return this->fail(describe(token));
					}

					return this->fail("expected " + std::string{what} + ", found " + describe(token));
				}

				bool
				expect (char punctuation)
				{
					const auto token = m_lexer.next();

					if ( !token.is(punctuation) )
					{
						return this->expected(std::string{"'"} + punctuation + "'", token);
					}

					return true;
				}

				/** @brief Consumes the punctuation when it comes next. */
				bool
				accept (char punctuation)
				{
					if ( m_lexer.peek().is(punctuation) )
					{
						m_lexer.next();

						return true;
					}

					return false;
				}

				bool
				overBudget (std::string_view what)
				{
					return this->fail(std::string{what} + " exceeds the memory budget of " + std::to_string(m_budget.limit() >> 20) + " MiB");
				}

				/** @brief Charges sizeof(T) per new element before a vector grows (by doubling). */
				template< typename element_t >
				bool
				grow (std::vector< element_t > & vector)
				{
					if ( vector.size() < vector.capacity() )
					{
						return true;
					}

					const auto capacity = std::max< size_t >(16, vector.capacity() * 2);

					if ( !m_budget.charge(capacity - vector.capacity(), sizeof(element_t)) )
					{
						return this->overBudget("an array of " + std::to_string(capacity) + " elements");
					}

					vector.reserve(capacity);

					return true;
				}

				/** @brief The content of a string token, escapes decoded, charged to the budget. */
				bool
				decode (const Token & token, std::string & out)
				{
					const auto inner = token.text.substr(token.quotes, token.text.size() - 2 * size_t{token.quotes});

					if ( !m_budget.charge(inner.size(), 1) )
					{
						return this->overBudget("a string of " + std::to_string(inner.size()) + " bytes");
					}

					out.clear();
					out.reserve(inner.size());

					for ( size_t index = 0; index < inner.size(); ++index )
					{
						const auto character = inner[index];

						if ( character != '\\' || index + 1 >= inner.size() )
						{
							out.push_back(character);

							continue;
						}

						const auto escaped = inner[++index];

						switch ( escaped )
						{
							case 'n' :
								out.push_back('\n');
								break;

							case 't' :
								out.push_back('\t');
								break;

							case 'r' :
								out.push_back('\r');
								break;

							default :
								out.push_back(escaped);
								break;
						}
					}

					return true;
				}

				/** @brief A text token's own text (identifier, asset, path), charged to the budget. */
				bool
				copy (std::string_view text, std::string & out)
				{
					if ( !m_budget.charge(text.size(), 1) )
					{
						return this->overBudget("a name of " + std::to_string(text.size()) + " bytes");
					}

					out.assign(text);

					return true;
				}

				bool
				stringValue (std::string & out)
				{
					const auto token = m_lexer.next();

					if ( token.kind != TokenKind::String )
					{
						return this->expected("a string", token);
					}

					return this->decode(token, out);
				}

				bool
				number (double & out)
				{
					const auto token = m_lexer.next();

					if ( token.kind != TokenKind::Number && !token.isWord("inf") && !token.isWord("nan") )
					{
						return this->expected("a number", token);
					}

					return this->convert(token, out);
				}

				bool
				convert (const Token & token, double & out)
				{
					auto text = token.text;

					if ( text == "inf" || text == "+inf" )
					{
						out = std::numeric_limits< double >::infinity();

						return true;
					}

					if ( text == "-inf" )
					{
						out = -std::numeric_limits< double >::infinity();

						return true;
					}

					if ( text == "nan" )
					{
						out = std::numeric_limits< double >::quiet_NaN();

						return true;
					}

					if ( text.starts_with('+') )
					{
						text.remove_prefix(1);
					}

					const auto * end = text.data() + text.size();
					const auto [stop, error] = std::from_chars(text.data(), end, out);

					if ( error != std::errc{} || stop != end )
					{
						return this->fail("malformed number " + describe(token));
					}

					return true;
				}

				/** @brief One scalar of a typed value, appended to the value's storage. */
				bool
				scalar (ScalarType type, Value & value)
				{
					const auto token = m_lexer.next();

					switch ( type )
					{
						case ScalarType::String :
						case ScalarType::Token :
						{
							if ( token.kind != TokenKind::String )
							{
								return this->expected("a string", token);
							}

							if ( !this->grow(value.texts) )
							{
								return false;
							}

							return this->decode(token, value.texts.emplace_back());
						}

						case ScalarType::Asset :
						{
							if ( token.kind != TokenKind::Asset )
							{
								return this->expected("an asset path", token);
							}

							if ( !this->grow(value.texts) )
							{
								return false;
							}

							return this->copy(token.text, value.texts.emplace_back());
						}

						case ScalarType::Bool :
						{
							int64_t flag = 0;

							if ( token.isWord("true") || (token.kind == TokenKind::Number && token.text == "1") )
							{
								flag = 1;
							}
							else if ( !token.isWord("false") && !(token.kind == TokenKind::Number && token.text == "0") )
							{
								return this->expected("a boolean", token);
							}

							if ( !this->grow(value.integers) )
							{
								return false;
							}

							value.integers.push_back(flag);

							return true;
						}

						case ScalarType::UChar :
						case ScalarType::Int :
						case ScalarType::UInt :
						case ScalarType::Int64 :
						case ScalarType::UInt64 :
						{
							if ( token.kind != TokenKind::Number )
							{
								return this->expected("an integer", token);
							}

							auto text = token.text;

							if ( text.starts_with('+') )
							{
								text.remove_prefix(1);
							}

							int64_t integer = 0;
							const auto * end = text.data() + text.size();
							const auto [stop, error] = std::from_chars(text.data(), end, integer);

							if ( error != std::errc{} || stop != end )
							{
								return this->fail("malformed integer " + describe(token));
							}

							if ( !this->grow(value.integers) )
							{
								return false;
							}

							value.integers.push_back(integer);

							return true;
						}

						case ScalarType::Half :
						case ScalarType::Float :
						{
							float real = 0.0F;
							auto text = token.text;

							if ( token.kind == TokenKind::Number && text != "-inf" && text != "+inf" )
							{
								if ( text.starts_with('+') )
								{
									text.remove_prefix(1);
								}

								const auto * end = text.data() + text.size();
								const auto [stop, error] = std::from_chars(text.data(), end, real);

								if ( error == std::errc::result_out_of_range && stop == end )
								{
									/* Past the float range: infinity or zero, as a float of the file would hold. */
									double wide = 0.0;

									if ( !this->convert(token, wide) )
									{
										return false;
									}

									real = static_cast< float >(wide);
								}
								else if ( error != std::errc{} || stop != end )
								{
									return this->fail("malformed number " + describe(token));
								}
							}
							else
							{
								double wide = 0.0;

								if ( (token.kind != TokenKind::Number && !token.isWord("inf") && !token.isWord("nan")) )
								{
									return this->expected("a number", token);
								}

								if ( !this->convert(token, wide) )
								{
									return false;
								}

								real = static_cast< float >(wide);
							}

							if ( !this->grow(value.reals) )
							{
								return false;
							}

							value.reals.push_back(real);

							return true;
						}

						case ScalarType::Double :
						case ScalarType::TimeCode :
						{
							double real = 0.0;

							if ( token.kind != TokenKind::Number && !token.isWord("inf") && !token.isWord("nan") )
							{
								return this->expected("a number", token);
							}

							if ( !this->convert(token, real) )
							{
								return false;
							}

							if ( !this->grow(value.reals) )
							{
								return false;
							}

							value.reals.push_back(real);

							return true;
						}
					}

					return this->fail("unknown scalar type");
				}

				/** @brief One element: a scalar, a tuple, or a matrix's tuple of row tuples. */
				bool
				element (const TypeInfo & type, Value & value)
				{
					if ( type.components == 1 )
					{
						return this->scalar(type.scalar, value);
					}

					const auto first = value.reals.size() + value.integers.size();
					const size_t columns = type.components / type.rows;

					if ( !this->expect('(') )
					{
						return false;
					}

					for ( size_t row = 0; row < type.rows; ++row )
					{
						if ( row > 0 && !this->expect(',') )
						{
							return false;
						}

						if ( type.rows > 1 && !this->expect('(') )
						{
							return false;
						}

						for ( size_t column = 0; column < columns; ++column )
						{
							if ( column > 0 && !this->expect(',') )
							{
								return false;
							}

							if ( !this->scalar(type.scalar, value) )
							{
								return false;
							}
						}

						if ( type.rows > 1 && !this->expect(')') )
						{
							return false;
						}
					}

					if ( !this->expect(')') )
					{
						return false;
					}

					if ( type.quaternion )
					{
						/* (w, x, y, z) as written; kept as (x, y, z, w). */
						std::rotate(value.reals.begin() + static_cast< ptrdiff_t >(first), value.reals.begin() + static_cast< ptrdiff_t >(first) + 1, value.reals.end());
					}

					return true;
				}

				bool
				typedValue (const TypeInfo & type, bool isArray, Value & value)
				{
					value.type = type;
					value.isArray = isArray;

					if ( !isArray )
					{
						return this->element(type, value);
					}

					if ( !this->expect('[') )
					{
						return false;
					}

					while ( !this->accept(']') )
					{
						if ( !this->element(type, value) )
						{
							return false;
						}

						if ( !this->accept(',') && !m_lexer.peek().is(']') )
						{
							return this->expected("',' or ']'", m_lexer.next());
						}
					}

					return true;
				}

				/**
				 * @brief Skips one value of any form (a token, or a bracketed group with everything inside), counting its
				 * nesting without recursion; an asset followed by a path is one value.
				 */
				bool
				skipValue ()
				{
					size_t depth = 0;

					do
					{
						const auto token = m_lexer.next();

						if ( token.kind == TokenKind::End || token.kind == TokenKind::Invalid )
						{
							return this->expected("a value", token);
						}

						if ( token.is('(') || token.is('[') || token.is('{') )
						{
							if ( m_stack.size() + ++depth > MaxNestingDepth )
							{
								return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
							}
						}
						else if ( token.is(')') || token.is(']') || token.is('}') )
						{
							if ( depth == 0 )
							{
								return this->expected("a value", token);
							}

							--depth;
						}
						else if ( depth == 0 && token.kind == TokenKind::Asset && m_lexer.peek().kind == TokenKind::Path )
						{
							m_lexer.next();
						}
					}
					while ( depth > 0 );

					return true;
				}

				/** @brief A list of strings, or one string, or None (an empty list). */
				bool
				stringList (std::vector< std::string > & out)
				{
					out.clear();

					if ( m_lexer.peek().isWord("None") )
					{
						m_lexer.next();

						return true;
					}

					if ( !this->accept('[') )
					{
						return this->stringValue(out.emplace_back());
					}

					while ( !this->accept(']') )
					{
						if ( !this->grow(out) || !this->stringValue(out.emplace_back()) )
						{
							return false;
						}

						if ( !this->accept(',') && !m_lexer.peek().is(']') )
						{
							return this->expected("',' or ']'", m_lexer.next());
						}
					}

					return true;
				}

				/** @brief A list of paths, or one path, or None. */
				bool
				pathList (std::vector< std::string > & out)
				{
					out.clear();

					if ( m_lexer.peek().isWord("None") )
					{
						m_lexer.next();

						return true;
					}

					const bool list = this->accept('[');

					do
					{
						if ( list && this->accept(']') )
						{
							return true;
						}

						const auto token = m_lexer.next();

						if ( token.kind != TokenKind::Path )
						{
							return this->expected("a path", token);
						}

						if ( !this->grow(out) || !this->copy(token.text, out.emplace_back()) )
						{
							return false;
						}

						if ( list && !this->accept(',') && !m_lexer.peek().is(']') )
						{
							return this->expected("',' or ']'", m_lexer.next());
						}
					}
					while ( list );

					return true;
				}

				/** @brief One reference or payload: @asset@ with an optional <path>, or a <path>; a layer offset is skipped. */
				bool
				arc (std::vector< Arc > & out)
				{
					const auto token = m_lexer.next();

					if ( token.kind != TokenKind::Asset && token.kind != TokenKind::Path )
					{
						return this->expected("an asset path or a prim path", token);
					}

					if ( !this->grow(out) )
					{
						return false;
					}

					auto & entry = out.emplace_back();

					if ( token.kind == TokenKind::Asset )
					{
						if ( !this->copy(token.text, entry.assetPath) )
						{
							return false;
						}

						if ( m_lexer.peek().kind == TokenKind::Path && !this->copy(m_lexer.next().text, entry.primPath) )
						{
							return false;
						}
					}
					else if ( !this->copy(token.text, entry.primPath) )
					{
						return false;
					}

					if ( m_lexer.peek().is('(') )
					{
						return this->skipValue();
					}

					return true;
				}

				bool
				arcList (std::vector< Arc > & out)
				{
					out.clear();

					if ( m_lexer.peek().isWord("None") )
					{
						m_lexer.next();

						return true;
					}

					if ( !this->accept('[') )
					{
						return this->arc(out);
					}

					while ( !this->accept(']') )
					{
						if ( !this->arc(out) )
						{
							return false;
						}

						if ( !this->accept(',') && !m_lexer.peek().is(']') )
						{
							return this->expected("',' or ']'", m_lexer.next());
						}
					}

					return true;
				}

				/** @brief A list operation word (prepend, append, add, delete) when one comes next. */
				ListOperation
				listOperation ()
				{
					const auto & token = m_lexer.peek();
					auto operation = ListOperation::Explicit;

					if ( token.isWord("prepend") )
					{
						operation = ListOperation::Prepend;
					}
					else if ( token.isWord("append") )
					{
						operation = ListOperation::Append;
					}
					else if ( token.isWord("add") )
					{
						operation = ListOperation::Add;
					}
					else if ( token.isWord("delete") )
					{
						operation = ListOperation::Delete;
					}
					else
					{
						return operation;
					}

					m_lexer.next();

					return operation;
				}

				/** @brief Skips "key = value" whose key was read, or fails. */
				bool
				skipAssignment ()
				{
					return this->expect('=') && this->skipValue();
				}

				bool
				metadataNumber (std::optional< double > & out)
				{
					double value = 0.0;

					if ( !this->expect('=') || !this->number(value) )
					{
						return false;
					}

					out = value;

					return true;
				}

				bool
				layerMetadata ()
				{
					m_lexer.next();

					while ( !this->accept(')') )
					{
						auto & metadata = m_layer.metadata;
						const auto token = m_lexer.next();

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

							metadata.subLayers.clear();

							for ( auto & layer : layers )
							{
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

						auto & selection = prim.variantSelections.emplace_back();
						const bool named = key.kind == TokenKind::String ? this->decode(key, selection.first) : this->copy(key.text, selection.first);

						if ( !named || !this->expect('=') || !this->stringValue(selection.second) )
						{
							return false;
						}

						this->accept(';');
					}

					return true;
				}

				bool
				boolean (bool & out)
				{
					if ( !this->expect('=') )
					{
						return false;
					}

					const auto token = m_lexer.next();

					if ( token.isWord("true") || (token.kind == TokenKind::Number && token.text == "1") )
					{
						out = true;
					}
					else if ( token.isWord("false") || (token.kind == TokenKind::Number && token.text == "0") )
					{
						out = false;
					}
					else
					{
						return this->expected("a boolean", token);
					}

					return true;
				}

				/** @brief The parenthesised metadata of a prim (or of a variant, into that variant's spec). */
				bool
				primMetadata (PrimSpec & prim)
				{
					m_lexer.next();

					while ( !this->accept(')') )
					{
						if ( m_lexer.peek().kind == TokenKind::String )
						{
							std::string documentation;

							if ( !this->stringValue(documentation) )
							{
								return false;
							}

							continue;
						}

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
							read = this->expect('=') && this->arcList(arcs);

							if ( operation == ListOperation::Prepend )
							{
								arcs.insert(arcs.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
								list = std::move(arcs);
							}
							else if ( operation == ListOperation::Explicit )
							{
								list = std::move(arcs);
							}
							else
							{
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

				bool
				property (PrimSpec & prim)
				{
					bool custom = false;
					bool uniform = false;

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

					property->custom = property->custom || custom;
					property->uniform = property->uniform || uniform;

					if ( property->typeName.empty() && (!this->copy(typeToken.text, property->typeName)) )
					{
						return false;
					}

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
							property->hasTimeSamples = property->hasTimeSamples || suffix == ".timeSamples";

							if ( !this->skipValue() )
							{
								return false;
							}
						}
					}
					else if ( this->accept('=') )
					{
						const auto type = lookUpType(typeToken.text);

						if ( m_lexer.peek().isWord("None") )
						{
							m_lexer.next();
							property->blocked = true;
							property->value.reset();
						}
						else if ( !type )
						{
							this->warn("the value of '" + std::string{name} + "' has the unknown type '" + std::string{typeToken.text} + "' and is skipped");

							if ( !this->skipValue() )
							{
								return false;
							}
						}
						else
						{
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

				bool
				push (const Frame & frame)
				{
					if ( m_stack.size() >= MaxNestingDepth )
					{
						return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
					}

					m_stack.push_back(frame);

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
					prim.specifier = specifier.text == "def" ? Specifier::Def : specifier.text == "over" ? Specifier::Over : Specifier::Class;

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
					m_stack.push_back({});

					while ( true )
					{
						const auto frame = m_stack.back();
						const auto & token = m_lexer.peek();
						const bool primStart = token.isWord("def") || token.isWord("over") || token.isWord("class");

						if ( token.kind == TokenKind::Invalid )
						{
							return this->fail(describe(token));
						}

						if ( this->accept(';') )
						{
							continue;
						}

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

						if ( token.kind == TokenKind::End )
						{
							return this->expected("'}'", token);
						}

						if ( this->accept('}') )
						{
							m_stack.pop_back();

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

				Lexer m_lexer;
				std::string_view m_name;
				MemoryBudget & m_budget;
				Layer & m_layer;
				std::string & m_warnings;
				std::string & m_errors;
				std::vector< Frame > m_stack;
		};
	}

	bool
	readUSDA (std::string_view text, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors)
	{
		if ( !text.starts_with("#usda") )
		{
			errors += std::string{name} + ": not a USDA layer (no \"#usda\" header)\n";

			return false;
		}

		const auto headerEnd = text.find('\n');
		const auto version = text.substr(5, headerEnd == std::string_view::npos ? std::string_view::npos : headerEnd - 5);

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
