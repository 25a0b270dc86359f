/*
 * Checks command declarations, converts positional arguments to the types a command's parameters
 * ask for, and builds the texts shown to users, with secrets masked. A signature is expected to
 * pass validate() first, because checkArgumentCount() and usage() rely on the parameter order it
 * enforces. For a call, selectArgument() picks the given argument or the default, and a
 * convertArgument() overload then writes the typed value or returns false, leaving
 * missingArgumentError() and conversionError() to word the failure. The numeric and boolean
 * overloads take their rules from isConvertible(), and the text forms come from writeArgument().
 * The functions keep no shared state: results go out through return values and reference
 * parameters.
 */
#include "Parameter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

namespace Ovl::Console
{
	namespace
	{
		/* Largest magnitude up to which every whole float is exact. */
		constexpr float LargestExactFloatInteger{16777216.0F};

		// Guards the cast to int32_t in convertArgument(): a float that passes has no fraction and
		// fits the integer range. 3.0 passes; 3.5, NaN and infinity do not.
		bool
		isWholeExactFloat (float value) noexcept
		{
			return std::isfinite(value) && std::trunc(value) == value && std::abs(value) <= LargestExactFloatInteger;
		}

		bool
		endsWithIgnoringCase (std::string_view text, std::string_view suffix) noexcept
		{
			// Without this check the iterator computed below would point before the start of a
			// shorter text.
			if ( text.size() < suffix.size() )
			{
				return false;
			}

			return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast< std::ptrdiff_t >(suffix.size()), [] (char a, char b) {
				// std::tolower() is undefined for negative values other than EOF, which a plain
				// char can hold for non-ASCII bytes, hence the casts.
				return std::tolower(static_cast< unsigned char >(a)) == std::tolower(static_cast< unsigned char >(b));
			});
		}

		/* Whether a default value suits the parameter's type. */
		bool
		defaultSuits (const Argument & value, ParameterType type) noexcept
		{
			// Accepts the same combinations as isConvertible(), so a default that passes here also
			// converts when a call leaves the argument out. Keep the two in step.
			switch ( type )
			{
				case ParameterType::Float :
					return value.type() == ArgumentType::Integer || (value.type() == ArgumentType::Float && std::isfinite(value.get< float >()));

				case ParameterType::Integer :
					return value.type() == ArgumentType::Integer || (value.type() == ArgumentType::Float && isWholeExactFloat(value.get< float >()));

				case ParameterType::Boolean :
					return value.type() == ArgumentType::Boolean ||
						(value.type() == ArgumentType::Integer && (value.get< int32_t >() == 0 || value.get< int32_t >() == 1));

				default :
					return value.type() != ArgumentType::Undefined;
			}
		}
	}

	bool
	isSecretName (std::string_view name) noexcept
	{
		// Only the end of the name counts: "apiTOKEN" matches, "tokenCount" does not.
		if ( endsWithIgnoringCase(name, "Token") || endsWithIgnoringCase(name, "Password") || endsWithIgnoringCase(name, "Secret") )
		{
			return true;
		}

		/* HTTP header fields that carry credentials. */
		return std::ranges::any_of(std::array< std::string_view, 4 >{"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}, [name] (std::string_view field) {
			// Equal sizes turn the suffix test into a comparison of the whole name, so "X-Cookie"
			// is not matched by "Cookie".
			return name.size() == field.size() && endsWithIgnoringCase(name, field);
		});
	}

	std::string
	maskURLCredentials (std::string_view text)
	{
		constexpr std::string_view Separator{"://"};

		/* Where an authority ends: its path, query or fragment, or whatever cannot stand in a URL. */
		const auto endsAuthority = [] (char character) {
			// Where char is signed, bytes from 0x80 up would be negative and pass the <= 0x20
			// test, ending the authority at any non-ASCII character.
			const auto byte = static_cast< unsigned char >(character);

			return character == '/' || character == '?' || character == '#' || character == '"' || character == '\'' || character == '<' || character == '>' || byte <= 0x20 || byte == 0x7F;
		};

		const auto isSchemeCharacter = [] (char character) {
			return std::isalnum(static_cast< unsigned char >(character)) != 0 || character == '+' || character == '-' || character == '.';
		};

		std::string masked;
		masked.reserve(text.size());
		size_t copied = 0;

		for ( auto separator = text.find(Separator); separator != std::string_view::npos; separator = text.find(Separator, separator + Separator.size()) )
		{
			/* "://" right after a scheme (letters, digits, '+', '-', '.'). */
			if ( separator == 0 || !isSchemeCharacter(text[separator - 1]) )
			{
				// Nothing is lost by skipping: copied stays put, so this stretch goes out with a
				// later append.
				continue;
			}

			const auto start = separator + Separator.size();
			auto end = start;

			while ( end < text.size() && !endsAuthority(text[end]) )
			{
				++end;
			}

			/* The last '@' ends the user information: a password may hold one unencoded. */
			const auto at = text.substr(start, end - start).rfind('@');

			if ( at == std::string_view::npos )
			{
				continue;
			}

			// The count cannot underflow: an authority stops at '/', so the next "://" has its
			// slashes past this authority and its start lies beyond copied.
			masked.append(text.substr(copied, start - copied));
			masked.append(MaskedSecret);
			// Resumes on the '@' itself, which therefore stays in the output.
			copied = start + at;
		}

		masked.append(text.substr(copied));

		return masked;
	}

	bool
	Parameter::isSecret () const noexcept
	{
		return isSecretName(m_name);
	}

	// Stops at the first fault found; error is left untouched on success.
	bool
	CommandSignature::validate (std::string & error) const
	{
		std::set< std::string, std::less<> > seen;
		bool optionalSeen = false;

		for ( size_t index = 0; index < m_parameters.size(); ++index )
		{
			const auto & parameter = m_parameters[index];
			const auto & name = parameter.name();
			const bool hasDefault = parameter.defaultValue().has_value();

			if ( name.empty() )
			{
				// The index counts from 0, so the first parameter is reported as #0.
				error = "parameter #" + std::to_string(index) + " has no name";

				return false;
			}

			if ( !seen.emplace(name).second )
			{
				error = "parameter '" + name + "' is declared twice";

				return false;
			}

			switch ( parameter.arity() )
			{
				case ParameterArity::Variadic :
					if ( index + 1 != m_parameters.size() )
					{
						error = "the variadic parameter '" + name + "' must be the last one";

						return false;
					}
					// A variadic parameter shares the rules of an optional one: no default, and no
					// plain required parameter after it.
					[[fallthrough]];

				case ParameterArity::Optional :
					if ( hasDefault )
					{
						error = "parameter '" + name + "' is optional or variadic and cannot declare a default value";

						return false;
					}

					optionalSeen = true;
					break;

				case ParameterArity::Required :
					if ( hasDefault )
					{
						// A default makes a required parameter omissible, so it counts as optional
						// for those after it: (a, b = 1, c) is refused at c, since arguments are
						// matched by position and b could not be left out alone.
						optionalSeen = true;

						if ( !defaultSuits(*parameter.defaultValue(), parameter.type()) )
						{
							error = "the default value of '" + name + "' is not a " + to_cstring(parameter.type());

							return false;
						}
					}
					else if ( optionalSeen )
					{
						error = "the required parameter '" + name + "' follows an optional one";

						return false;
					}
					break;
			}
		}

		return true;
	}

	bool
	CommandSignature::checkArgumentCount (const std::vector< Argument > & arguments, std::string & error) const
	{
		// Looking at the last parameter is enough, as validate() allows a variadic one nowhere
		// else. The empty() test must come first because back() needs an element.
		if ( !m_parameters.empty() && m_parameters.back().arity() == ParameterArity::Variadic )
		{
			return true;
		}

		if ( arguments.size() > m_parameters.size() )
		{
			error = "Too many arguments: " + std::to_string(arguments.size()) + " given, at most " + std::to_string(m_parameters.size()) + " accepted.";

			return false;
		}

		// Too few arguments are not refused here; selectArgument() returns null for a missing one
		// without a default.
		return true;
	}

	std::string
	CommandSignature::usage (const std::string & commandName) const
	{
		std::string text{commandName};
		text += '(';

		size_t openBrackets = 0;

		for ( size_t index = 0; index < m_parameters.size(); ++index )
		{
			const auto & parameter = m_parameters[index];

			if ( parameter.isOptional() )
			{
				// Each optional parameter opens a bracket that is closed only at the end, so they
				// nest: two optional ones give "f([a [, b]])". This works because no required
				// parameter may follow an optional one.
				text += index == 0 ? "[" : " [, ";
				++openBrackets;
			}
			else if ( index > 0 )
			{
				text += ", ";
			}

			text += parameter.name();

			if ( parameter.arity() == ParameterArity::Variadic )
			{
				text += "...";
			}
			else if ( parameter.defaultValue() )
			{
				text += " = ";
				text += parameter.isSecret() ? std::string{MaskedSecret} : writeArgument(*parameter.defaultValue());
			}
		}

		text.append(openBrackets, ']');
		text += ')';

		return text;
	}

	std::string
	hintsText (CommandHint hints)
	{
		std::string text;

		const auto append = [&text] (const char * word) {
			if ( !text.empty() )
			{
				text += ", ";
			}

			text += word;
		};

		if ( hasHint(hints, CommandHint::ReadOnly) )
		{
			append("read-only");
		}

		if ( hasHint(hints, CommandHint::Destructive) )
		{
			append("destructive");
		}

		if ( hasHint(hints, CommandHint::Idempotent) )
		{
			append("idempotent");
		}

		return text;
	}

	std::string
	CommandSignature::hintsText () const
	{
		// The qualification is needed: inside the class, the member of the same name hides the
		// free function.
		return Console::hintsText(m_hints);
	}

	bool
	isConvertible (const Argument & argument, ParameterType type) noexcept
	{
		switch ( argument.type() )
		{
			case ArgumentType::Undefined :
				return false;

			case ArgumentType::Boolean :
				return type == ParameterType::Boolean || type == ParameterType::String || type == ParameterType::Any;

			case ArgumentType::Integer :
				// Only 0 and 1 stand for a boolean; for the other parameter types any integer is
				// accepted.
				if ( type == ParameterType::Boolean )
				{
					return argument.get< int32_t >() == 0 || argument.get< int32_t >() == 1;
				}
				return true;

			case ArgumentType::Float :
				switch ( type )
				{
					case ParameterType::Boolean :
						return false;

					case ParameterType::Integer :
						return isWholeExactFloat(argument.get< float >());

					case ParameterType::Float :
						return std::isfinite(argument.get< float >());

					default :
						return true;
				}

			case ArgumentType::String :
				// Strings are never parsed into numbers or booleans: "800" does not convert to an
				// integer.
				return type == ParameterType::String || type == ParameterType::Any;
		}

		return false;
	}

	const Argument *
	selectArgument (const std::vector< Argument > & arguments, size_t index, const Parameter & parameter) noexcept
	{
		// An Undefined argument works as a placeholder, letting a caller skip a position and still
		// get its default.
		if ( index < arguments.size() && arguments[index].type() != ArgumentType::Undefined )
		{
			return &arguments[index];
		}

		if ( parameter.defaultValue() )
		{
			// Points into the parameter, as the return above points into the list: the result is
			// valid only while its owner lives unchanged.
			return &*parameter.defaultValue();
		}

		return nullptr;
	}

	std::string
	missingArgumentError (const Parameter & parameter)
	{
		return "Missing argument '" + parameter.name() + "' (" + to_cstring(parameter.type()) + ": " + parameter.description() + ")";
	}

	std::string
	conversionError (const Parameter & parameter, const Argument & argument)
	{
		std::string text{"Argument '"};
		text += parameter.name();
		text += "' expects ";
		text += parameter.type() == ParameterType::Integer ? "an " : "a ";
		text += to_cstring(parameter.type());
		text += ", got ";

		/* An argument built in code or sent as JSON (MCP) has no text as written: its kind is said, so that a client
		 * sending the string "800" for an integer sees why it is refused. */
		if ( argument.sourceText().empty() )
		{
			switch ( argument.type() )
			{
				case ArgumentType::Boolean :
					text += "the boolean ";
					break;

				case ArgumentType::Integer :
					text += "the integer ";
					break;

				case ArgumentType::Float :
					text += "the number ";
					break;

				case ArgumentType::String :
					text += "the string ";
					break;

				// An Undefined argument without source text gets no kind and an empty value, so
				// the message ends in "got ''."
				case ArgumentType::Undefined :
				default :
					break;
			}
		}

		text += "'";
		// The parameter's name decides on masking, whatever the argument holds, so a rejected
		// secret is not echoed.
		text += parameter.isSecret() ? std::string{MaskedSecret} : writeArgument(argument);
		text += "'.";

		return text;
	}

	bool
	convertArgument (const Argument & argument, bool & value)
	{
		if ( !isConvertible(argument, ParameterType::Boolean) )
		{
			return false;
		}

		// Past the check, a non-boolean can only be the integer 0 or 1, so comparing with 1
		// settles it.
		value = argument.type() == ArgumentType::Boolean ? argument.get< bool >() : argument.get< int32_t >() == 1;

		return true;
	}

	bool
	convertArgument (const Argument & argument, int32_t & value)
	{
		if ( !isConvertible(argument, ParameterType::Integer) )
		{
			return false;
		}

		value = argument.type() == ArgumentType::Integer ? argument.get< int32_t >() : static_cast< int32_t >(argument.get< float >());

		return true;
	}

	bool
	convertArgument (const Argument & argument, float & value)
	{
		if ( !isConvertible(argument, ParameterType::Float) )
		{
			return false;
		}

		value = argument.type() == ArgumentType::Float ? argument.get< float >() : static_cast< float >(argument.get< int32_t >());

		return true;
	}

	bool
	convertArgument (const Argument & argument, std::string & value)
	{
		// Same outcome as isConvertible() for a String parameter: everything except Undefined has
		// a text form.
		if ( argument.type() == ArgumentType::Undefined )
		{
			return false;
		}

		value = writeArgument(argument);

		return true;
	}

	bool
	convertArgument (const Argument & argument, Argument & value)
	{
		if ( argument.type() == ArgumentType::Undefined )
		{
			return false;
		}

		value = argument;

		return true;
	}

	std::string
	writeArgument (const Argument & argument)
	{
		// Tested before the source text, so a string gives its value even when a source text is
		// present.
		if ( argument.type() == ArgumentType::String )
		{
			return argument.get< std::string >();
		}

		if ( !argument.sourceText().empty() )
		{
			return argument.sourceText();
		}

		switch ( argument.type() )
		{
			case ArgumentType::Float :
			{
				std::ostringstream stream;
				// Default stream formatting keeps six significant digits and drops trailing zeros:
				// 0.5 gives "0.5", where std::to_string() would give "0.500000".
				stream << argument.get< float >();

				return stream.str();
			}

			case ArgumentType::Integer :
				return std::to_string(argument.get< int32_t >());

			case ArgumentType::Boolean :
				return argument.get< bool >() ? "true" : "false";

			default :
				return {};
		}
	}
}

