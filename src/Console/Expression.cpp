/*
 * Splits one console line into identifiers, a command name and typed arguments. The constructor
 * scans the characters once, collecting text in a buffer that each separator empties into the
 * identifiers or the argument tokens. Tokens become typed arguments only after the scan, through
 * typeToken(). For example, Core.Settings.set("a", 3) gives the identifiers Core and Settings, the
 * command name set, a string and an integer. nextIdentifier() then hands out the identifiers in
 * order by moving a read position, while the stream operator prints everything without moving it.
 */
#include "Expression.hpp"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "Base/String.hpp"

namespace Ovl::Console
{
	namespace
	{
		/* Number words are read in the C numeric locale, whatever the process uses. */
		locale_t
		numericCLocale () noexcept
		{
			// Built once, on the first call, and kept for the whole run; readFloat() falls back to
			// the process locale when this is null.
			static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);

			return locale;
		}

		bool
		readFloat (const std::string & token, float & value) noexcept
		{
			char * end = nullptr;
			// strtof reports a range error through errno but never clears it, so an older ERANGE
			// would reject a valid number.
			errno = 0;

			const auto locale = numericCLocale();
			value = locale != nullptr ? ::strtof_l(token.c_str(), &end, locale) : std::strtof(token.c_str(), &end);

			// The whole token must be consumed: "1.5x" stops at the x and is refused, and so is
			// "1e999", which overflows.
			return end == token.c_str() + token.size() && errno != ERANGE && std::isfinite(value);
		}

		bool
		readInteger (const std::string & token, int32_t & value) noexcept
		{
			/* from_chars takes an optional "-" and decimal digits: no "+", no blanks, no base prefix. */
			const auto * end = token.data() + token.size();
			const auto [stop, error] = std::from_chars(token.data(), end, value, 10);

			return error == std::errc{} && stop == end;
		}

		/* Trims the buffer and moves it into the list when something is left. */
		void
		extractToken (std::string & buffer, std::vector< std::string > & list)
		{
			auto token = Base::String::trim(buffer);

			// Blank pieces are dropped, so f(1,,2) yields two arguments. An explicit "" survives,
			// because its quote characters are still in the buffer.
			if ( !token.empty() )
			{
				list.emplace_back(std::move(token));
			}

			buffer.clear();
		}

		bool
		isQuote (char character) noexcept
		{
			return character == '"' || character == '\'';
		}
	}

	Expression::Expression (const std::string & commandLine)
	{
		std::string buffer;
		std::vector< std::string > argumentTokens;
		char quote = 0;
		bool inArgumentList = false;

		const auto openArgumentList = [&] {
			if ( !buffer.empty() )
			{
				m_commandName = Base::String::trim(buffer);
				buffer.clear();
			}

			inArgumentList = true;
		};

		for ( const char character : commandLine )
		{
			if ( quote != 0 )
			{
				// Separators lose their meaning inside quotes, so "a,b" stays one token. The
				// quotes are kept for typeToken() to recognise, and no escape character exists.
				buffer.push_back(character);

				if ( character == quote )
				{
					quote = 0;
				}

				continue;
			}

			if ( inArgumentList )
			{
				switch ( character )
				{
					case '"' :
					case '\'' :
						/* A quote opens a string only at the start of a token. */
						if ( Base::String::trim(buffer).empty() )
						{
							quote = character;
						}
						buffer.push_back(character);
						break;

					case '(' :
						openArgumentList();
						break;

					case ')' :
						inArgumentList = false;
						extractToken(buffer, argumentTokens);
						break;

					case ',' :
						extractToken(buffer, argumentTokens);
						break;

					default :
						// A dot lands here too, which keeps 1.5 whole; outside the argument list
						// it separates identifiers.
						buffer.push_back(character);
						break;
				}

				continue;
			}

			switch ( character )
			{
				case '(' :
					openArgumentList();
					break;

				case ')' :
				case ',' :
					extractToken(buffer, argumentTokens);
					break;

				case '.' :
					extractToken(buffer, m_identifiers);
					break;

				default :
					buffer.push_back(character);
					break;
			}
		}

		// Without a parenthesis no command name was set, so the last piece of Core.Settings is one
		// more identifier.
		extractToken(buffer, m_commandName.empty() ? m_identifiers : argumentTokens);

		m_arguments.reserve(argumentTokens.size());

		for ( const auto & token : argumentTokens )
		{
			m_arguments.emplace_back(typeToken(token));
		}
	}

	Argument
	Expression::typeToken (const std::string & token)
	{
		// The size test keeps a lone quote character from matching itself as both ends. Quoting
		// forces text: "12" and "true" stay strings.
		if ( token.size() >= 2 && isQuote(token.front()) && token.back() == token.front() )
		{
			auto inner = token.substr(1, token.size() - 2);

			return Argument::parsed(inner, inner);
		}

		if ( token == "true" )
		{
			return Argument::parsed(true, token);
		}

		if ( token == "false" )
		{
			return Argument::parsed(false, token);
		}

		// This only selects the float attempt: 1e3 becomes 1000, while hello, which also contains
		// an e, fails to parse and stays text.
		if ( token.find_first_of(".eE") != std::string::npos )
		{
			float value = 0.0F;

			if ( readFloat(token, value) )
			{
				return Argument::parsed(value, token);
			}

			return Argument::parsed(token, token);
		}

		int32_t value = 0;

		// A value outside 32 bits, such as 3000000000, fails here and is kept as text rather than
		// truncated.
		if ( readInteger(token, value) )
		{
			return Argument::parsed(value, token);
		}

		return Argument::parsed(token, token);
	}

	std::string
	Expression::nextIdentifier ()
	{
		if ( m_readPosition >= m_identifiers.size() )
		{
			// Empty unambiguously means the end, since the constructor stores no empty identifier.
			return {};
		}

		return m_identifiers[m_readPosition++];
	}

	std::ostream &
	operator<< (std::ostream & out, const Expression & expression)
	{
		out << "Identifiers tree :\n";

		for ( size_t index = 0; index < expression.identifiers().size(); ++index )
		{
			out << index << " : '" << expression.identifiers()[index] << "'\n";
		}

		out << "Function name : " << expression.commandName() << "()\n";

		if ( !expression.arguments().empty() )
		{
			out << "Function parameters :\n";

			for ( size_t index = 0; index < expression.arguments().size(); ++index )
			{
				const auto & argument = expression.arguments()[index];

				out << index;

				switch ( argument.type() )
				{
					case ArgumentType::Undefined :
						out << " : undefined\n";
						break;

					case ArgumentType::Boolean :
						out << " : " << (argument.get< bool >() ? 1 : 0) << '\n';
						break;

					case ArgumentType::Integer :
						out << " : " << argument.get< int32_t >() << '\n';
						break;

					case ArgumentType::Float :
						out << " : " << argument.get< float >() << '\n';
						break;

					case ArgumentType::String :
						out << " : " << argument.get< std::string >() << '\n';
						break;
				}
			}
		}

		return out;
	}
}
