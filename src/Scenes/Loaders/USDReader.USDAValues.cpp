/*
 * Turns the lexer's tokens into numbers, texts, tuples, arrays and arcs. Scalars feed elements and
 * elements feed typed values, while the list readers share one pattern of brackets and commas.
 * Methods that can fail return false once a message is in the errors, and callers pass that false
 * straight up, so outputs may be left half filled and the parse is meant to stop there. The single
 * look-ahead token is shared state: a peek leaves it in place for the next call, while a plain
 * read consumes it even when it turns out to be wrong. Storage for elements and copied text is
 * generally charged to the budget before it grows.
 */
#include "USDReader.USDA.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Ovl::Scenes::Loaders::USD::Reader::USDA
{
	std::string
	describe (const Token & token)
	{
		switch ( token.kind )
		{
			case TokenKind::End :
				return "the end of the file";

			// The text of an invalid token is the lexer's reason, not source text, so it is given
			// without quotes.
			case TokenKind::Invalid :
				return std::string{token.text};

			default :
				// Long tokens are cut so that a message stays short: a path of 100 characters
				// shows its first 64. A shorter text is taken whole, since substr clamps the
				// length.
				return "'" + std::string{token.text.substr(0, 64)} + "'";
		}
	}

	// Returning false lets a caller report and leave in one statement. The line is that of the
	// peeked token if one is held, otherwise the line the lexer has reached, which for a string
	// over several lines is the line of its closing quotes.
	bool
	ValueReader::fail (const std::string & what)
	{
		m_errors += std::string{m_name} + ":" + std::to_string(m_lexer.line()) + ": " + what + "\n";

		return false;
	}

	// Uses the same prefix as an error but returns nothing, because reading goes on after a
	// warning.
	void
	ValueReader::warn (const std::string & what)
	{
		m_warnings += std::string{m_name} + ":" + std::to_string(m_lexer.line()) + ": " + what + "\n";
	}

	bool
	ValueReader::expected (std::string_view what, const Token & token)
	{
		// An invalid token already explains itself, so "an unterminated string" is reported alone
		// rather than as something found in place of something else.
		if ( token.kind == TokenKind::Invalid )
		{
			return this->fail(describe(token));
		}

		return this->fail("expected " + std::string{what} + ", found " + describe(token));
	}

	// Consumes the next token whether or not it matches, so a mismatch cannot be retried as
	// another form. Use accept for punctuation that is optional.
	bool
	ValueReader::expect (char punctuation)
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
	ValueReader::accept (char punctuation)
	{
		if ( m_lexer.peek().is(punctuation) )
		{
			m_lexer.next();

			return true;
		}

		return false;
	}

	bool
	ValueReader::overBudget (std::string_view what)
	{
		// The shift turns bytes into whole MiB, rounding down: 536870912 >> 20 gives 512.
		return this->fail(std::string{what} + " exceeds the memory budget of " + std::to_string(m_budget.limit() >> 20) + " MiB");
	}

	/** @brief The content of a string token, escapes decoded, charged to the budget. */
	bool
	ValueReader::decode (const Token & token, std::string & out)
	{
		// The token's text still has its quotes, so they are cut from both ends: a text of 8
		// characters with triple quotes gives substr(3, 2), the 2 characters between them.
		const auto inner = token.text.substr(token.quotes, token.text.size() - 2 * size_t{token.quotes});

		if ( !m_budget.charge(inner.size(), 1) )
		{
			return this->overBudget("a string of " + std::to_string(inner.size()) + " bytes");
		}

		out.clear();
		// Each escape turns two characters into one and nothing makes the text longer, so the size
		// charged above is enough for the whole result.
		out.reserve(inner.size());

		for ( size_t index = 0; index < inner.size(); ++index )
		{
			const auto character = inner[index];

			// The second test keeps the read of the escaped character inside the text: a backslash
			// in last place is kept as it is.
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
					// This is how an escaped quote or backslash becomes the bare character.
					out.push_back(escaped);
					break;
			}
		}

		return true;
	}

	/** @brief A text token's own text (identifier, asset, path), charged to the budget. */
	bool
	ValueReader::copy (std::string_view text, std::string & out)
	{
		if ( !m_budget.charge(text.size(), 1) )
		{
			return this->overBudget("a name of " + std::to_string(text.size()) + " bytes");
		}

		// The view points into the source text, so the characters are copied for the result to
		// stand on its own.
		out.assign(text);

		return true;
	}

	bool
	ValueReader::stringValue (std::string & out)
	{
		const auto token = m_lexer.next();

		if ( token.kind != TokenKind::String )
		{
			return this->expected("a string", token);
		}

		return this->decode(token, out);
	}

	bool
	ValueReader::number (double & out)
	{
		const auto token = m_lexer.next();

		// The lexer gives inf and nan as identifiers because they start with a letter, while -inf
		// comes as a number token. Any other word is refused here, before convert sees it.
		if ( token.kind != TokenKind::Number && !token.isWord("inf") && !token.isWord("nan") )
		{
			return this->expected("a number", token);
		}

		return this->convert(token, out);
	}

	bool
	ValueReader::convert (const Token & token, double & out)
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

		// std::from_chars takes a leading minus but no plus, so the plus is removed first.
		if ( text.starts_with('+') )
		{
			text.remove_prefix(1);
		}

		const auto * end = text.data() + text.size();
		const auto [stop, error] = std::from_chars(text.data(), end, out);

		// The whole token must be used up. The lexer takes "1-2" as one number token, and the
		// conversion stops after the 1, so it is refused here.
		if ( error != std::errc{} || stop != end )
		{
			return this->fail("malformed number " + describe(token));
		}

		return true;
	}

	/** @brief One scalar of a typed value, appended to the value's storage. */
	bool
	ValueReader::scalar (ScalarType type, Value & value)
	{
		// The token is consumed before its kind is checked, so each case either stores it or
		// fails.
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

				// Growing comes before emplace_back so that the vector has paid for its new
				// capacity and does not reallocate on its own. The characters are charged apart,
				// in decode.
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
				// Booleans share the integer storage, as 0 or 1.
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

				// A fraction or an exponent is not an integer: "1.5" stops at the point and "1e3"
				// at the e, so both are malformed.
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

				// Finite numbers are parsed directly as float, which rounds once; going through
				// double first could round twice.
				if ( token.kind == TokenKind::Number && text != "-inf" && text != "+inf" )
				{
					if ( text.starts_with('+') )
					{
						text.remove_prefix(1);
					}

					const auto * end = text.data() + text.size();
					const auto [stop, error] = std::from_chars(text.data(), end, real);

					// For 1e39 the text is well formed but too large for a float, so it is read as
					// a double and narrowed to infinity; 1e-50 becomes zero. A number past the
					// double range as well, such as 1e400, fails in convert.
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

		// Reached only when the type matches no case, since each case returns.
		return this->fail("unknown scalar type");
	}

	/** @brief One element: a scalar, a tuple, or a matrix's tuple of row tuples. */
	bool
	ValueReader::element (const TypeInfo & type, Value & value)
	{
		if ( type.components == 1 )
		{
			return this->scalar(type.scalar, value);
		}

		// Where this element starts in the storage. A value fills only one of the two vectors, so
		// the sum is the size of the one in use.
		const auto first = value.reals.size() + value.integers.size();
		// A matrix of 16 components in 4 rows has 4 columns; a plain vector of 3 components has 1
		// row and 3 columns, and so no inner parentheses.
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

		// Only the part from first onwards is turned, so earlier quaternions of an array stay as
		// they are: the second one starts at 4, and its (1, 0, 0, 0) becomes (0, 0, 0, 1).
		if ( type.quaternion )
		{
			/* (w, x, y, z) as written; kept as (x, y, z, w). */
			std::rotate(value.reals.begin() + static_cast< ptrdiff_t >(first), value.reals.begin() + static_cast< ptrdiff_t >(first) + 1, value.reals.end());
		}

		return true;
	}

	// The storage is not cleared here: elements are added after whatever the value already holds.
	bool
	ValueReader::typedValue (const TypeInfo & type, bool isArray, Value & value)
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

			// The bracket is only peeked at, so that the loop's own accept consumes it. "[]" and
			// "[1, 2,]" both pass, while "[1 2]" fails at the 2.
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
	ValueReader::skipValue ()
	{
		size_t depth = 0;

		do
		{
			const auto token = m_lexer.next();

			// This also ends the loop for a group that is never closed, which would otherwise read
			// the end token forever.
			if ( token.kind == TokenKind::End || token.kind == TokenKind::Invalid )
			{
				return this->expected("a value", token);
			}

			if ( token.is('(') || token.is('[') || token.is('{') )
			{
				// The blocks the parser already has open count too, so the limit holds for the
				// whole nesting and not just for this value. Brackets inside strings do not count,
				// as a string is one token.
				if ( m_openBlocks + ++depth > MaxNestingDepth )
				{
					return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
				}
			}
			else if ( token.is(')') || token.is(']') || token.is('}') )
			{
				// A closing bracket before any opening one means the value is absent, as in "key =
				// )".
				if ( depth == 0 )
				{
					return this->expected("a value", token);
				}

				--depth;
			}
			else if ( depth == 0 && token.kind == TokenKind::Asset && m_lexer.peek().kind == TokenKind::Path )
			{
				// Only needed outside brackets: within a group the loop consumes the path anyway,
				// but here it would end after the asset and leave the path to be read as the next
				// statement.
				m_lexer.next();
			}
		}
		while ( depth > 0 );

		return true;
	}

	/** @brief A list of strings, or one string, or None (an empty list). */
	bool
	ValueReader::stringList (std::vector< std::string > & out)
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
	ValueReader::pathList (std::vector< std::string > & out)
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
			// Tested ahead of each path, which covers both an empty list and a trailing comma.
			// Without an opening bracket the loop runs once and no comma is looked for.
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
	ValueReader::arc (std::vector< Arc > & out)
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

		// The reference stays valid because nothing more is added to the list while this entry is
		// filled.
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

			/* "</>" names no prim: the layer's default prim, as an empty path does. */
			if ( entry.primPath == "/" )
			{
				entry.primPath.clear();
			}
		}
		else if ( !this->copy(token.text, entry.primPath) )
		{
			return false;
		}

		// The parenthesis is only peeked at, since skipValue must read it itself to count the
		// group's depth.
		if ( m_lexer.peek().is('(') )
		{
			return this->skipValue();
		}

		return true;
	}

	// Growth is charged inside arc, for a single arc and for a list alike.
	bool
	ValueReader::arcList (std::vector< Arc > & out)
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
	ValueReader::listOperation ()
	{
		// This refers to the lexer's own look-ahead token, so it is read in full before next is
		// called.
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
			// The token is left unread, as it is the name that the caller parses next.
			return operation;
		}

		m_lexer.next();

		return operation;
	}

	/** @brief Skips "key = value" whose key was read, or fails. */
	bool
	ValueReader::skipAssignment ()
	{
		return this->expect('=') && this->skipValue();
	}

	bool
	ValueReader::metadataNumber (std::optional< double > & out)
	{
		double value = 0.0;

		if ( !this->expect('=') || !this->number(value) )
		{
			return false;
		}

		// Set only after the number is read, so a failure leaves the earlier state, empty or not,
		// untouched.
		out = value;

		return true;
	}

	// Reads the equals sign as well, so it must be called right after the key. The accepted forms
	// match those of a boolean scalar: true, false, 1 and 0.
	bool
	ValueReader::boolean (bool & out)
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
}
