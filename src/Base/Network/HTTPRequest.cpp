/*
 * Converts between the text of an HTTP request head and its method, URI, version and fields.
 * Parsing runs from the constructor through the base class's parse(), which calls back into
 * parseFirstLine(); writing goes through toString(), which first asks isValid().
 */
#include "HTTPRequest.hpp"

#include "Base/Logging.hpp"
#include "Base/String.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::HTTPRequest"};

		// The order must match the enumerators of Method, since positions are cast both ways:
		// "PUT" is at index 6 and Method::PUT is 6. None is 9, one past the last index, so
		// method() gives a null pointer for it.
		constexpr const char * MethodTexts[]{"GET", "HEAD", "POST", "OPTIONS", "CONNECT", "TRACE", "PUT", "PATCH", "DELETE"};
	}

	HTTPRequest::HTTPRequest (const std::string & head)
	{
		// Replaces the default of HTTP/1.1, because a request line of only two pieces sets no
		// version and must read as HTTP/0.9.
		this->setVersion(Version::HTTP09);

		if ( !this->parse(head) )
		{
			Logging::log(Severity::Error, TracerTag, "HTTPRequest(), unable to parse the HTTP request.");
		}
	}

	HTTPRequest::Method
	HTTPRequest::parseMethod (const std::string & word) noexcept
	{
		for ( size_t index = 0; index < std::size(MethodTexts); ++index )
		{
			if ( word == MethodTexts[index] )
			{
				return static_cast< Method >(index);
			}
		}

		return Method::None;
	}

	const char *
	HTTPRequest::method (Method method) noexcept
	{
		const auto index = static_cast< size_t >(method);

		return index < std::size(MethodTexts) ? MethodTexts[index] : nullptr;
	}

	bool
	HTTPRequest::isValid () const
	{
		if ( m_method == Method::None )
		{
			return false;
		}

		return (!m_uri.scheme().empty() && m_uri.hasHost()) || !m_uri.path().empty();
	}

	std::string
	HTTPRequest::toString () const
	{
		if ( !this->isValid() )
		{
			Logging::log(Severity::Error, TracerTag, "toString(), the request has no method or no resource, nothing written.");

			return {};
		}

		auto target = m_uri.resource();

		if ( target.empty() || target.front() != '/' )
		{
			target.insert(target.begin(), '/');
		}

		// isValid() has ruled out None, whose null text could not build a string.
		std::string text{method(m_method)};
		text += ' ';
		text += target;

		if ( this->version() != Version::HTTP09 )
		{
			text += ' ';
			text += version(this->version());
		}

		text += "\r\n";

		// The fields come in the order of the hash table, not of insertion.
		for ( const auto & [name, value] : this->fields() )
		{
			text += name;
			text += ": ";
			text += value;
			text += "\r\n";
		}

		text += "\r\n";

		return text;
	}

	bool
	HTTPRequest::parseFirstLine (const std::string & line)
	{
		const auto pieces = String::explode(line, ' ', true);

		if ( pieces.size() < 2 )
		{
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), invalid HTTP request line '" + line + "'.");

			return false;
		}

		m_method = parseMethod(pieces[0]);

		if ( m_method == Method::None )
		{
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), invalid method in the request line '" + line + "'.");

			return false;
		}

		m_uri = pieces[1];

		if ( pieces.size() >= 3 )
		{
			this->setVersion(parseVersion(pieces[2]));
		}

		return true;
	}
}
