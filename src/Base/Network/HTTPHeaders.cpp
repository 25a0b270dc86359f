/*
 * Stores the version and fields of an HTTP head and checks text before it enters the table.
 * parse() splits the head into lines, hands the first to the derived class through
 * parseFirstLine(), and sends the rest through add(), which applies both validators. Lookups
 * ignore the case of names because the table uses the hash and the comparison defined here.
 */
#include "HTTPHeaders.hpp"

#include <vector>

#include "Base/Logging.hpp"
#include "Base/String.hpp"
#include "URI.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::HTTPHeaders"};

		constexpr unsigned char
		lowered (char character) noexcept
		{
			// Unsigned, so that bytes of 128 and above do not turn into negative numbers that
			// would spread ones over the upper hash bits.
			const auto byte = static_cast< unsigned char >(character);

			return byte >= 'A' && byte <= 'Z' ? static_cast< unsigned char >(byte - 'A' + 'a') : byte;
		}

		void
		traceRefusedField (const char * operation, const std::string & name)
		{
			// A refused name may hold control characters, so it is percent-encoded for the trace;
			// the value is left out.
			Logging::log(Severity::Error, TracerTag,
				String::concatenate(operation, "(), the field '", PercentEncoding::encode(name, PercentEncoding::Component::UserInfo),
					"' has an invalid name or value, refused."));
		}
	}

	size_t
	HTTPHeaders::CaseInsensitiveHash::operator() (std::string_view text) const noexcept
	{
		uint64_t hash = 14695981039346656037ULL;

		for ( const auto character : text )
		{
			// The letters must be folded exactly as in CaseInsensitiveEqual: if "Host" and "host"
			// hashed differently, find() could miss a stored field.
			hash ^= lowered(character);
			hash *= 1099511628211ULL;
		}

		return static_cast< size_t >(hash);
	}

	bool
	HTTPHeaders::CaseInsensitiveEqual::operator() (std::string_view left, std::string_view right) const noexcept
	{
		if ( left.size() != right.size() )
		{
			return false;
		}

		for ( size_t index = 0; index < left.size(); ++index )
		{
			if ( lowered(left[index]) != lowered(right[index]) )
			{
				return false;
			}
		}

		return true;
	}

	HTTPHeaders::HTTPHeaders ()
	{
		m_fields.max_load_factor(1.0F);
	}

	bool
	HTTPHeaders::isFieldNameValid (std::string_view name) noexcept
	{
		static constexpr std::string_view Punctuation{"!#$%&'*+-.^_`|~"};

		if ( name.empty() )
		{
			return false;
		}

		for ( const auto character : name )
		{
			const bool alphanumeric = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9');

			if ( !alphanumeric && Punctuation.find(character) == std::string_view::npos )
			{
				return false;
			}
		}

		return true;
	}

	bool
	HTTPHeaders::isFieldValueValid (std::string_view value) noexcept
	{
		for ( const auto character : value )
		{
			const auto byte = static_cast< unsigned char >(character);

			// On the signed type, bytes of 128 and above would count as below 32 and be refused.
			if ( (byte < 32 && byte != '\t') || byte == 127 )
			{
				return false;
			}
		}

		return true;
	}

	const char *
	HTTPHeaders::version (Version version) noexcept
	{
		switch ( version )
		{
			case Version::HTTP10 :
				return "HTTP/1.0";

			case Version::HTTP11 :
				return "HTTP/1.1";

			case Version::HTTP20 :
				return "HTTP/2.0";

			case Version::HTTP30 :
				return "HTTP/3.0";

			default :
				return "HTTP/0.9";
		}
	}

	HTTPHeaders::Version
	HTTPHeaders::parseVersion (const std::string & text) noexcept
	{
		for ( const auto candidate : {Version::HTTP10, Version::HTTP11, Version::HTTP20, Version::HTTP30} )
		{
			if ( text == version(candidate) )
			{
				return candidate;
			}
		}

		return Version::HTTP09;
	}

	bool
	HTTPHeaders::add (const std::string & name, const std::string & value)
	{
		if ( !isFieldNameValid(name) || !isFieldValueValid(value) )
		{
			traceRefusedField("add", name);

			return false;
		}

		// A repeated name leaves the first value in place and still gives true, so parse() does
		// not count a duplicate as a failure.
		m_fields.try_emplace(name, value);

		return true;
	}

	bool
	HTTPHeaders::set (const std::string & name, const std::string & value)
	{
		if ( !isFieldNameValid(name) || !isFieldValueValid(value) )
		{
			traceRefusedField("set", name);

			return false;
		}

		if ( auto found = m_fields.find(name); found != m_fields.end() )
		{
			// Only the value is assigned; the key in the table keeps the spelling it was inserted
			// with.
			found->second = value;
		}
		else
		{
			m_fields.emplace(name, value);
		}

		return true;
	}

	std::string
	HTTPHeaders::value (const std::string & name) const
	{
		const auto found = m_fields.find(name);

		return found != m_fields.end() ? found->second : std::string{};
	}

	bool
	HTTPHeaders::parse (const std::string & head)
	{
		std::vector< std::string > lines;

		for ( auto & line : String::explode(head, std::string_view{"\r\n"}, false) )
		{
			// Blank lines are dropped wherever they stand, so lines.front() is the first line with
			// content, even after leading line breaks.
			if ( !line.empty() )
			{
				lines.push_back(std::move(line));
			}
		}

		if ( lines.empty() )
		{
			Logging::log(Severity::Error, TracerTag, "parse(), the message head is empty, message rejected.");

			return false;
		}

		if ( !this->parseFirstLine(lines.front()) )
		{
			Logging::log(Severity::Error, TracerTag, "parse(), the start line (request line or status line) was refused, message rejected.");

			return false;
		}

		size_t failures = 0;

		for ( size_t index = 1; index < lines.size(); ++index )
		{
			const auto & line = lines[index];
			const auto colon = line.find(':');

			// A colon at index 0 would leave an empty name.
			if ( colon == std::string::npos || colon == 0 )
			{
				Logging::log(Severity::Warning, TracerTag, "parse(), unable to parse header line : " + line);
				++failures;

				continue;
			}

			const auto name = String::trim(line.substr(0, colon));
			// The split is at the first colon, so later ones stay in the value: "Host: example:80"
			// gives "Host" and "example:80".
			const auto value = String::trim(line.substr(colon + 1));

			if ( !this->add(name, value) )
			{
				++failures;
			}
		}

		// One bad line makes the result false but does not stop the loop, so a caller that gets
		// false may still find the other fields filled in.
		return failures == 0;
	}
}
