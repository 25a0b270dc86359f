#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "USDReader.hpp"

/* The USDA reader's tokens and the reading of values, names and lists, shared by its two source files. */

namespace Ovl::Scenes::Loaders::USD::Reader::USDA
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
	inline
	bool
	isIdentifierStart (char character) noexcept
	{
		return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || character == '_';
	}

	[[nodiscard]]
	inline
	bool
	isIdentifierPart (char character) noexcept
	{
		return isIdentifierStart(character) || (character >= '0' && character <= '9') || character == ':' || character == '.';
	}

	[[nodiscard]]
	inline
	bool
	isNumberStart (char character) noexcept
	{
		return (character >= '0' && character <= '9') || character == '-' || character == '+' || character == '.';
	}

	[[nodiscard]]
	inline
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

	/** @brief A token for messages: the end of the file, the reason of an invalid token, or its first 64 characters quoted. */
	[[nodiscard]]
	std::string describe (const Token & token);

	/**
	 * @brief The reading of values, texts and lists of one USDA text, every text and array charged to the budget before
	 * it grows, every failure appended to the errors as "name:line: what".
	 */
	class ValueReader
	{
		public:

			ValueReader (std::string_view text, std::string_view name, MemoryBudget & budget, std::string & warnings, std::string & errors) noexcept
				: m_lexer{text}, m_name{name}, m_budget{budget}, m_warnings{warnings}, m_errors{errors}
			{
			}

		protected:

			/** @brief Appends "name:line: what" to the errors; false. */
			bool fail (const std::string & what);

			/** @brief Appends "name:line: what" to the warnings. */
			void warn (const std::string & what);

			/** @brief Fails with "expected what, found token" (an invalid token's own reason). */
			bool expected (std::string_view what, const Token & token);

			bool expect (char punctuation);

			/** @brief Consumes the punctuation when it comes next. */
			bool accept (char punctuation);

			bool overBudget (std::string_view what);

			/** @brief The content of a string token, escapes decoded, charged to the budget. */
			bool decode (const Token & token, std::string & out);

			/** @brief A text token's own text (identifier, asset, path), charged to the budget. */
			bool copy (std::string_view text, std::string & out);

			bool stringValue (std::string & out);

			bool number (double & out);

			/** @brief A number token (inf, -inf and nan included) as a double. */
			bool convert (const Token & token, double & out);

			/** @brief One scalar of a typed value, appended to the value's storage. */
			bool scalar (ScalarType type, Value & value);

			/** @brief One element: a scalar, a tuple, or a matrix's tuple of row tuples. */
			bool element (const TypeInfo & type, Value & value);

			/** @brief An element, or an array of them between brackets (a trailing comma allowed). */
			bool typedValue (const TypeInfo & type, bool isArray, Value & value);

			/**
			 * @brief Skips one value of any form (a token, or a bracketed group with everything inside), counting its
			 * nesting without recursion; an asset followed by a path is one value.
			 */
			bool skipValue ();

			/** @brief A list of strings, or one string, or None (an empty list). */
			bool stringList (std::vector< std::string > & out);

			/** @brief A list of paths, or one path, or None. */
			bool pathList (std::vector< std::string > & out);

			/** @brief One reference or payload: @asset@ with an optional <path>, or a <path>; a layer offset is skipped. */
			bool arc (std::vector< Arc > & out);

			bool arcList (std::vector< Arc > & out);

			/** @brief A list operation word (prepend, append, add, delete) when one comes next. */
			ListOperation listOperation ();

			/** @brief Skips "key = value" whose key was read, or fails. */
			bool skipAssignment ();

			bool metadataNumber (std::optional< double > & out);

			bool boolean (bool & out);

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

			Lexer m_lexer;
			std::string_view m_name;
			MemoryBudget & m_budget;
			std::string & m_warnings;
			std::string & m_errors;
			/** @brief The blocks (prims, variant sets, variants) the parser has open: they count in the nesting limit. */
			size_t m_openBlocks{0};
	};
}
