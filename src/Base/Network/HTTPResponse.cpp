/*
 * Converts between the text of an HTTP response head and its status code, reason phrase, version
 * and fields. parseFirstLine() is called by the base class's parse() and checks each piece before
 * storing it. A reason phrase must pass the same check as a field value, whichever way it comes
 * in, because toString() copies it unescaped into the status line.
 */
#include "HTTPResponse.hpp"

#include "Base/Logging.hpp"
#include "Base/String.hpp"
#include "URI.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::HTTPResponse"};

		bool
		isDigit (char character) noexcept
		{
			return character >= '0' && character <= '9';
		}
	}

	HTTPResponse::HTTPResponse (int statusCode, const std::string & reasonPhrase, Version version) : m_statusCode{statusCode}
	{
		this->setVersion(version);

		if ( isFieldValueValid(reasonPhrase) )
		{
			m_reasonPhrase = reasonPhrase;
		}
		else
		{
			Logging::log(Severity::Error, TracerTag, "HTTPResponse(), a control character in the reason phrase, refused: the text stays empty.");
		}
	}

	bool
	HTTPResponse::setTextResponse (const std::string & text)
	{
		if ( !isFieldValueValid(text) )
		{
			Logging::log(Severity::Error, TracerTag, "setTextResponse(), a control character in the reason phrase, refused.");

			return false;
		}

		m_reasonPhrase = text;

		return true;
	}

	bool
	HTTPResponse::isValid () const
	{
		return m_statusCode >= 100 && m_statusCode <= 599;
	}

	bool
	HTTPResponse::keepConnectionAlive () const
	{
		// Lowercased so that "Close" and "close" count alike. A missing field gives an empty
		// string, which means close for HTTP/1.0 and keep for HTTP/1.1.
		const auto connection = URI::toLowerASCII(this->value("Connection"));

		switch ( this->version() )
		{
			case Version::HTTP10 :
				return connection == "keep-alive";

			case Version::HTTP11 :
				return connection != "close";

			default :
				return false;
		}
	}

	std::string
	HTTPResponse::toString () const
	{
		// HTTP/0.9 responses have no status line or fields.
		if ( this->version() == Version::HTTP09 )
		{
			return {};
		}

		std::string text{version(this->version())};
		text += ' ';
		text += std::to_string(m_statusCode);
		text += ' ';
		text += m_reasonPhrase;
		text += "\r\n";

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
	HTTPResponse::parseFirstLine (const std::string & line)
	{
		const auto pieces = String::explode(line, ' ', true, 2);

		if ( pieces.size() < 2 )
		{
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), invalid HTTP status line : " + line);

			return false;
		}

		const auto & versionText = pieces[0];

		// The length is tested first, so that the indices 5 to 7 exist. "HTTP/1.1" has its digits
		// at 5 and 7 and the dot at 6.
		if ( versionText.size() != 8 || versionText.compare(0, 5, "HTTP/") != 0 || !isDigit(versionText[5]) || versionText[6] != '.' ||
			 !isDigit(versionText[7]) )
		{
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), invalid HTTP version : " + line);

			return false;
		}

		const auto major = versionText[5] - '0';
		const auto minor = versionText[7] - '0';

		if ( major == 1 )
		{
			// Each minor version other than 0 is taken as HTTP/1.1, so "HTTP/1.2" gives HTTP11.
			this->setVersion(minor == 0 ? Version::HTTP10 : Version::HTTP11);
		}
		else if ( major == 0 && minor == 9 )
		{
			this->setVersion(Version::HTTP09);
		}
		else
		{
			// Reached by "HTTP/2.0" too, although the Version type has a value for it.
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), invalid HTTP version : " + line);

			return false;
		}

		const auto & codeText = pieces[1];

		// std::stoi throws on text without a number, so the digit tests must come before it; three
		// digits cannot overflow an int. "099" has the right form but fails the range.
		if ( codeText.size() != 3 || !isDigit(codeText[0]) || !isDigit(codeText[1]) || !isDigit(codeText[2]) || std::stoi(codeText) < 100 ||
			 std::stoi(codeText) > 599 )
		{
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), invalid HTTP status code : " + line);

			return false;
		}

		// The version is already stored by now, and a refused phrase leaves the new code stored as
		// well: after a false result the object is partly changed.
		m_statusCode = std::stoi(codeText);

		const std::string phrase = pieces.size() >= 3 ? pieces[2] : std::string{};

		if ( !isFieldValueValid(phrase) )
		{
			Logging::log(Severity::Error, TracerTag, "parseFirstLine(), a control character in the reason phrase, refused.");

			return false;
		}

		m_reasonPhrase = phrase;

		return true;
	}
}
