/*
 * Parses URI text into decoded and encoded parts, prints them back and resolves references against
 * a base. Text enters through URI::parseRawString(), which cuts it at its raw separators before
 * anything is decoded; the authority goes on to URIDomain and then Hostname, the path and query to
 * assignEncodedPath() and assignEncodedQuery(). Those two, like setPath() and setQuery(), write
 * the decoded and encoded members together, so both forms keep matching. Printing takes path and
 * query from the encoded members as stored, while the fragment is held decoded and encoded on
 * output.
 */
#include "URI.hpp"

#include <sstream>
#include <vector>

#include "Base/Logging.hpp"
#include "Base/String.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto URITag{"Network::URI"};
		constexpr auto DomainTag{"Network::URIDomain"};

		/* Split keeping the empty pieces; a separator at the very end adds no piece. */
		std::vector< std::string >
		split (const std::string & text, char separator)
		{
			// The third argument keeps empty pieces, and callers rely on the resulting counts:
			// "user:" split at ':' gives one piece, "a::b" gives three.
			return String::explode(text, separator, true);
		}

		// Compares character ranges directly, so bytes above 127, negative where char is signed,
		// simply do not match; the <cctype> functions would need a cast to unsigned char first.
		bool
		isHexDigit (char character) noexcept
		{
			return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F');
		}

		// Expects a character that isHexDigit() accepted; anything else ends in the last return
		// with a meaningless number. For 'b' the result is 'b' - 'a' + 10 = 11.
		int
		hexValue (char character) noexcept
		{
			if ( character >= '0' && character <= '9' )
			{
				return character - '0';
			}

			if ( character >= 'a' && character <= 'f' )
			{
				return character - 'a' + 10;
			}

			return character - 'A' + 10;
		}

		bool
		isAlpha (char character) noexcept
		{
			return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
		}

		bool
		isDigit (char character) noexcept
		{
			return character >= '0' && character <= '9';
		}

		// True for an empty text as well, so callers check for emptiness before they treat the
		// text as a number.
		bool
		allDigits (std::string_view text) noexcept
		{
			for ( const auto character : text )
			{
				if ( !isDigit(character) )
				{
					return false;
				}
			}

			return true;
		}

		// Takes the byte as unsigned so that the shift yields an index from 0 to 15. Byte 0xE9
		// gives Digits[14] and Digits[9], written as "%E9".
		void
		appendEscape (std::string & output, unsigned char byte)
		{
			static constexpr char Digits[]{"0123456789ABCDEF"};

			output.push_back('%');
			output.push_back(Digits[byte >> 4]);
			output.push_back(Digits[byte & 0x0F]);
		}

		// Requires a letter first, then letters, digits, '+', '-' or '.'. "svn+ssh" passes and
		// "1a" fails on its first character; the empty check must come before front() is read.
		bool
		isValidScheme (const std::string & candidate) noexcept
		{
			if ( candidate.empty() || !isAlpha(candidate.front()) )
			{
				return false;
			}

			for ( const auto character : candidate )
			{
				if ( !isAlpha(character) && !isDigit(character) && character != '+' && character != '-' && character != '.' )
				{
					return false;
				}
			}

			return true;
		}

		// Expects a non-empty host, because front() is read at once. A leading '[' selects the
		// rules for IPv6 literals; any other host is checked as a name. Both look at length and
		// permitted characters only.
		bool
		isValidHost (const std::string & host) noexcept
		{
			if ( host.front() == '[' )
			{
				// The shortest literal that passes is "[::]", which has four characters.
				if ( host.size() < 4 || host.back() != ']' )
				{
					return false;
				}

				// Starts at 1 and stops before the last character, so the brackets themselves are
				// not tested.
				for ( size_t index = 1; index + 1 < host.size(); ++index )
				{
					const auto character = host[index];

					if ( !isHexDigit(character) && character != ':' && character != '.' && character != '%' )
					{
						return false;
					}
				}

				return true;
			}

			if ( host.size() > 253 )
			{
				return false;
			}

			for ( const auto character : host )
			{
				if ( !isAlpha(character) && !isDigit(character) && character != '-' && character != '.' && character != '_' )
				{
					return false;
				}
			}

			return true;
		}
	}

	namespace PercentEncoding
	{
		// Letters, digits and "-._~" pass in each component; the switch below adds the punctuation
		// a component may carry unescaped. No set contains '%', which is why encode() turns a
		// literal percent sign into "%25".
		bool
		isAllowed (unsigned char byte, Component component) noexcept
		{
			if ( isAlpha(static_cast< char >(byte)) || isDigit(static_cast< char >(byte)) )
			{
				return true;
			}

			switch ( byte )
			{
				case '-' :
				case '.' :
				case '_' :
				case '~' :
					return true;

				default :
					break;
			}

			std::string_view extra;

			switch ( component )
			{
				case Component::Path :
					extra = "!$&'()*+,;=:@/";
					break;

				case Component::PathSegment :
					// Lacks '/', so a slash inside a single segment is escaped rather than
					// starting a new segment.
					extra = "!$&'()*+,;=:@";
					break;

				case Component::Query :
				case Component::Fragment :
					extra = "!$&'()*+,;=:@/?";
					break;

				case Component::QueryParameter :
					// Leaves out '&', '=', '+' and ';'. Query::fromString() splits at '&' and '=',
					// so a value such as "a&b" has to be written "a%26b" to come back as one
					// value.
					extra = "!$'()*,/:?@";
					break;

				case Component::UserInfo :
					extra = "!$&'()*+,;=:";
					break;

				default :
					return false;
			}

			return byte != 0 && extra.find(static_cast< char >(byte)) != std::string_view::npos;
		}

		std::string
		encode (std::string_view text, Component component)
		{
			std::string output;
			output.reserve(text.size());

			for ( const auto character : text )
			{
				const auto byte = static_cast< unsigned char >(character);

				if ( isAllowed(byte, component) )
				{
					output.push_back(character);
				}
				else
				{
					appendEscape(output, byte);
				}
			}

			return output;
		}

		// Meant for text that may already be encoded. A second pass changes nothing, since its
		// output holds only allowed characters and complete escapes; assignEncodedPath() and
		// assignEncodedQuery() can therefore be given text that is already encoded. For a path, "a
		// b%20c%zz" becomes "a%20b%20c%25zz".
		std::string
		encodePreservingEscapes (std::string_view text, Component component)
		{
			std::string output;
			output.reserve(text.size());

			for ( size_t index = 0; index < text.size(); ++index )
			{
				const auto character = text[index];
				const auto byte = static_cast< unsigned char >(character);

				// The bound makes sure both digits exist before they are read. In "%41", index 0
				// gives 0 + 2 < 3 and passes; in "%4" it fails and the percent sign is escaped.
				if ( character == '%' && index + 2 < text.size() && isHexDigit(text[index + 1]) && isHexDigit(text[index + 2]) )
				{
					output.append(text.substr(index, 3));
					// Together with the loop's own increment this moves past all three characters
					// of the escape.
					index += 2;
				}
				else if ( isAllowed(byte, component) )
				{
					output.push_back(character);
				}
				else
				{
					appendEscape(output, byte);
				}
			}

			return output;
		}

		// Works in a single pass and does not look at its own output again: "%2541" becomes "%41",
		// not "A". Decoding a text twice would therefore change its meaning.
		std::string
		decode (std::string_view text)
		{
			std::string output;
			output.reserve(text.size());

			for ( size_t index = 0; index < text.size(); ++index )
			{
				if ( text[index] == '%' && index + 2 < text.size() && isHexDigit(text[index + 1]) && isHexDigit(text[index + 2]) )
				{
					// The first digit supplies the high four bits: "%4B" gives (4 << 4) | 11 = 75,
					// the letter 'K'.
					output.push_back(static_cast< char >((hexValue(text[index + 1]) << 4) | hexValue(text[index + 2])));
					index += 2;
				}
				else
				{
					output.push_back(text[index]);
				}
			}

			return output;
		}
	}

	// Splits first and decodes afterwards, so an escaped "%26" or "%3D" stays part of a name or
	// value instead of acting as a separator.
	Query
	Query::fromString (std::string_view text)
	{
		Query query;

		for ( const auto & piece : split(std::string{text}, '&') )
		{
			if ( piece.empty() )
			{
				continue;
			}

			// Only the first '=' separates: "a=b=c" gives the name "a" and the value "b=c".
			const auto equal = piece.find('=');

			if ( equal == std::string::npos )
			{
				query.parameters.try_emplace(PercentEncoding::decode(piece), std::string{});
			}
			else
			{
				// try_emplace() leaves an existing entry alone, which makes the first occurrence
				// win: "a=1&a=2" keeps "1".
				query.parameters.try_emplace(PercentEncoding::decode(std::string_view{piece}.substr(0, equal)),
					PercentEncoding::decode(std::string_view{piece}.substr(equal + 1)));
			}
		}

		return query;
	}

	// A missing parameter and one with an empty value give the same result here; contains() tells
	// them apart.
	std::string
	Query::value (const std::string & name) const
	{
		const auto found = parameters.find(name);

		return found != parameters.end() ? found->second : std::string{};
	}

	// Follows the order of the map, so parameters come out sorted by name and not in the order of
	// the parsed text.
	std::ostream &
	operator<< (std::ostream & stream, const Query & query)
	{
		bool first = true;

		for ( const auto & [name, value] : query.parameters )
		{
			if ( !first )
			{
				stream << '&';
			}

			first = false;
			stream << PercentEncoding::encode(name, PercentEncoding::Component::QueryParameter);

			if ( !value.empty() )
			{
				stream << '=' << PercentEncoding::encode(value, PercentEncoding::Component::QueryParameter);
			}
		}

		return stream;
	}

	Hostname
	Hostname::fromString (const std::string & host)
	{
		Hostname hostname;

		if ( host.empty() )
		{
			return hostname;
		}

		const auto labels = split(host, '.');
		size_t firstRegistrable = labels.size();

		while ( firstRegistrable > 0 )
		{
			--firstRegistrable;

			if ( labels[firstRegistrable].size() >= 4 )
			{
				break;
			}
		}

		const std::vector< std::string > leading(labels.begin(), labels.begin() + static_cast< std::ptrdiff_t >(firstRegistrable));
		const std::vector< std::string > trailing(labels.begin() + static_cast< std::ptrdiff_t >(firstRegistrable), labels.end());

		hostname.subdomains = leading.empty() ? std::string{} : String::implode(leading, '.');
		hostname.registrableDomain = trailing.empty() ? std::string{} : String::implode(trailing, '.');

		return hostname;
	}

	std::string
	Hostname::name () const
	{
		if ( subdomains.empty() )
		{
			return registrableDomain;
		}

		return subdomains + '.' + registrableDomain;
	}

	// Cuts at the first dot, so "example.co.uk" gives "co.uk".
	std::string
	Hostname::tld () const
	{
		const auto dot = registrableDomain.find('.');

		return dot == std::string::npos ? std::string{} : registrableDomain.substr(dot + 1);
	}

	// Takes the authority apart from the outside in: user information, then host and port, then
	// the checks on each. A return on a refused host leaves the user information and port read so
	// far in place, so callers look at hasHost() to learn whether a host was accepted.
	URIDomain::URIDomain (std::string authority)
	{
		if ( authority.empty() )
		{
			return;
		}

		// Searches from the right, so an unescaped '@' inside a password still belongs to the user
		// information.
		const auto at = authority.rfind('@');

		if ( at != std::string::npos )
		{
			this->parseUserInfos(authority.substr(0, at));
			authority.erase(0, at + 1);
		}

		std::string hostText;
		std::string portText;

		// An IPv6 literal contains colons of its own, so its end is found by the bracket and not
		// by searching for the port separator.
		if ( !authority.empty() && authority.front() == '[' )
		{
			const auto closing = authority.find(']');

			if ( closing == std::string::npos )
			{
				Logging::log(Severity::Error, DomainTag, "URIDomain(), unterminated IPv6 literal in '" + authority + "'.");

				return;
			}

			hostText = authority.substr(0, closing + 1);

			if ( closing + 1 < authority.size() )
			{
				if ( authority[closing + 1] != ':' )
				{
					Logging::log(Severity::Error, DomainTag, "URIDomain(), junk after the IPv6 literal in '" + authority + "'.");

					return;
				}

				// Skips the bracket and the colon. For "[::1]:80" closing is 4 and the port text
				// starts at 6; with nothing after the colon the text is empty and no port is set.
				portText = authority.substr(closing + 2);
			}
		}
		else
		{
			const auto colon = authority.rfind(':');

			// Treats the last colon as a port separator only when digits alone follow.
			// "example.com:8080" is cut at 11 into "example.com" and "8080".
			if ( colon != std::string::npos && colon + 1 < authority.size() && allDigits(std::string_view{authority}.substr(colon + 1)) )
			{
				hostText = authority.substr(0, colon);
				portText = authority.substr(colon + 1);
			}
			else if ( authority.back() == ':' && authority.find('[') == std::string::npos )
			{
				hostText = authority.substr(0, authority.size() - 1);
			}
			else
			{
				hostText = authority;
			}
		}

		if ( !portText.empty() )
		{
			if ( allDigits(portText) )
			{
				uint64_t value = 0;

				for ( const auto digit : portText )
				{
					value = value * 10 + static_cast< uint64_t >(digit - '0');

					// Leaving the loop at the first value above the limit keeps a very long digit
					// string from overflowing the 64-bit value.
					if ( value > 65535 )
					{
						break;
					}
				}

				if ( value > 65535 )
				{
					m_portRejected = true;
					Logging::log(Severity::Error, DomainTag, "URIDomain(), port '" + portText + "' out of range, ignored.");
				}
				else
				{
					// An explicit port 0 is stored like a missing one, and host() then prints no
					// port.
					m_port = static_cast< uint32_t >(value);
				}
			}
			else
			{
				// Reached only from the bracketed form, because the other branch passes on nothing
				// but digits.
				m_portRejected = true;
				Logging::log(Severity::Error, DomainTag, "URIDomain(), non-numeric port '" + portText + "', ignored.");
			}
		}

		if ( hostText.empty() )
		{
			return;
		}

		if ( hostText.front() != '[' )
		{
			// Decoding comes before the check, so escaped characters are judged by their real
			// value. Bracketed literals keep their '%' as written.
			hostText = PercentEncoding::decode(hostText);
		}

		if ( hostText.empty() )
		{
			return;
		}

		if ( !isValidHost(hostText) )
		{
			// The host is encoded for the message, so control characters in it reach the log as
			// escapes.
			Logging::log(Severity::Error, DomainTag,
				"URIDomain(), illegal host '" + PercentEncoding::encode(hostText, PercentEncoding::Component::UserInfo) + "' refused.");

			return;
		}

		// Lowering the case here makes hosts that differ only in case compare equal.
		m_hostname = Hostname::fromString(URI::toLowerASCII(hostText));
	}

	// Reads "user:password;name=value;...". All splitting happens on the encoded text, so an
	// escaped ':' or ';' ends up inside a value. Options start at piece 1, since piece 0 holds the
	// credentials.
	void
	URIDomain::parseUserInfos (const std::string & userInfo)
	{
		const auto pieces = split(userInfo, ';');

		for ( size_t index = 1; index < pieces.size(); ++index )
		{
			const auto parts = split(pieces[index], '=');

			// "a=" splits into one part and "a=b=c" into three, so both are reported as invalid
			// options and skipped.
			if ( parts.size() == 2 )
			{
				m_options.try_emplace(PercentEncoding::decode(parts[0]), PercentEncoding::decode(parts[1]));
			}
			else
			{
				Logging::log(Severity::Warning, DomainTag, "parseUserInfos(), invalid option '" + pieces[index] + "'.");
			}
		}

		const auto credentials = split(pieces.front(), ':');

		if ( credentials.size() == 1 )
		{
			m_username = PercentEncoding::decode(credentials[0]);
		}
		else if ( credentials.size() == 2 )
		{
			m_username = PercentEncoding::decode(credentials[0]);
			m_password = PercentEncoding::decode(credentials[1]);
		}
		else
		{
			// With more than one ':' neither the user name nor the password is set.
			Logging::log(Severity::Warning, DomainTag, "parseUserInfos(), multiple ':' in user information.");
		}
	}

	std::string
	URIDomain::userinfo () const
	{
		auto text = PercentEncoding::encode(m_username, PercentEncoding::Component::UserInfo);

		if ( !m_password.empty() )
		{
			text += ':';
			text += PercentEncoding::encode(m_password, PercentEncoding::Component::UserInfo);
		}

		for ( const auto & [name, value] : m_options )
		{
			text += ';';
			text += name;
			text += '=';
			text += value;
		}

		return text;
	}

	std::string
	URIDomain::host () const
	{
		auto text = m_hostname.name();

		if ( m_port != 0 )
		{
			text += ':';
			text += std::to_string(m_port);
		}

		return text;
	}

	std::ostream &
	operator<< (std::ostream & stream, const URIDomain & domain)
	{
		if ( !domain.username().empty() )
		{
			stream << domain.userinfo() << '@';
		}

		return stream << domain.host();
	}

	URI::URI (std::string text)
	{
		if ( !this->parseRawString(text) )
		{
			Logging::log(Severity::Warning, URITag, "URI(), empty string, the URI stays empty.");
		}
	}

	URI &
	URI::operator= (std::string text)
	{
		if ( !this->parseRawString(text) )
		{
			Logging::log(Severity::Warning, URITag, "URI::operator=(), empty string, the URI keeps its previous value.");
		}

		return *this;
	}

	// Replaces all members when the text is not empty, so nothing of an earlier value survives; an
	// empty text returns false before anything is touched. The cutting order matters: fragment
	// first, then query, then scheme, then authority.
	bool
	URI::parseRawString (const std::string & text)
	{
		if ( text.empty() )
		{
			return false;
		}

		std::string working = text;
		std::string fragmentText;
		std::string queryText;
		bool hasFragment = false;
		bool hasQuery = false;

		// The fragment goes first because it may contain '?', '/' and ':' that must not be taken
		// for separators.
		if ( const auto hash = working.find('#'); hash != std::string::npos )
		{
			hasFragment = true;
			fragmentText = working.substr(hash + 1);
			working.erase(hash);
		}

		if ( const auto question = working.find('?'); question != std::string::npos )
		{
			hasQuery = true;
			queryText = working.substr(question + 1);
			working.erase(question);
		}

		std::string schemeCandidate;

		// The colon must come before the first '/'; without a slash find() returns npos, which is
		// larger than any position. "//host:80/x" thus has no scheme, while "localhost:8080/x" is
		// read as scheme "localhost" with path "8080/x".
		if ( const auto colon = working.find(':'); colon != std::string::npos && colon < working.find('/') )
		{
			schemeCandidate = working.substr(0, colon);
			working.erase(0, colon + 1);
		}

		std::string authority;
		bool hasAuthority = false;

		if ( working.size() >= 2 && working.compare(0, 2, "//") == 0 )
		{
			hasAuthority = true;
			working.erase(0, 2);

			const auto slash = working.find('/');

			if ( slash == std::string::npos )
			{
				authority = std::move(working);
				// A moved-from string has an unspecified value, so it is cleared to give a
				// definite empty path.
				working.clear();
			}
			else
			{
				authority = working.substr(0, slash);
				working.erase(0, slash);
			}
		}

		if ( isValidScheme(schemeCandidate) )
		{
			m_scheme = toLowerASCII(schemeCandidate);
		}
		else
		{
			m_scheme.clear();

			if ( !schemeCandidate.empty() )
			{
				// A prefix that is no valid scheme was ordinary path text, so it is put back
				// together with its colon: "1a:b" becomes the path "1a:b".
				working = schemeCandidate + ':' + working;
			}
		}

		m_domain = hasAuthority ? URIDomain{authority} : URIDomain{};
		this->assignEncodedPath(working);
		this->assignEncodedQuery(hasQuery ? std::string_view{queryText} : std::string_view{});
		m_fragment = hasFragment ? PercentEncoding::decode(fragmentText) : std::string{};

		return true;
	}

	void
	URI::assignEncodedPath (std::string_view text)
	{
		m_encodedPath = PercentEncoding::encodePreservingEscapes(text, PercentEncoding::Component::Path);

		// Only absolute paths are normalised here. A relative "../x" must keep its dots until
		// resolve() has merged it with a base path.
		if ( !m_encodedPath.empty() && m_encodedPath.front() == '/' )
		{
			m_encodedPath = removeDotSegments(m_encodedPath);
		}

		m_path = PercentEncoding::decode(m_encodedPath);
	}

	void
	URI::assignEncodedQuery (std::string_view text)
	{
		m_encodedQuery = PercentEncoding::encodePreservingEscapes(text, PercentEncoding::Component::Query);
		// Parses the normalised text and not the argument, which keeps query() equal to
		// Query::fromString(encodedQuery()).
		m_query = Query::fromString(m_encodedQuery);
	}

	void
	URI::setPath (const std::filesystem::path & path)
	{
		m_path = path.string();
		// Uses encode() because a file name is raw text: a file called "a%20b" becomes "a%2520b"
		// and decodes to the same name again.
		m_encodedPath = PercentEncoding::encode(m_path, PercentEncoding::Component::Path);
	}

	void
	URI::setQuery (const Query & query)
	{
		m_query = query;

		std::ostringstream stream;
		stream << query;
		m_encodedQuery = stream.str();
	}

	std::string
	URI::resource () const
	{
		std::string target = m_encodedPath.empty() ? std::string{"/"} : m_encodedPath;

		if ( !m_encodedQuery.empty() )
		{
			target += '?';
			target += m_encodedQuery;
		}

		return target;
	}

	// Takes the host from URIDomain::host() and not from its stream operator, which would also
	// write the user information.
	std::string
	URI::redacted () const
	{
		std::string text;

		if ( !m_scheme.empty() )
		{
			text += m_scheme;
			text += ':';
		}

		if ( this->hasHost() )
		{
			text += "//";
			text += m_domain.host();
		}

		text += m_encodedPath;

		if ( !m_encodedQuery.empty() )
		{
			text += "?<redacted>";
		}

		return text;
	}

	// Each turn either consumes a dot segment or moves one segment to the output, so the input
	// keeps shrinking. "/a/b/../c" first builds "/a/b"; "/../" then removes "/b" and leaves "/c"
	// as input, giving "/a/c".
	std::string
	URI::removeDotSegments (const std::string & path)
	{
		/* RFC 3986 5.2.4, working on an input view and an output buffer. */
		std::string_view input{path};
		std::string output;
		output.reserve(path.size());

		const auto removeLastSegment = [&output] () {
			const auto slash = output.rfind('/');
			// With no slash left the whole output is erased, so ".." cannot climb above the root:
			// "/../a" gives "/a".
			output.erase(slash == std::string::npos ? 0 : slash);
		};

		while ( !input.empty() )
		{
			if ( input.starts_with("../") )
			{
				input.remove_prefix(3);
			}
			else if ( input.starts_with("./") )
			{
				input.remove_prefix(2);
			}
			else if ( input.starts_with("/./") )
			{
				// Removes two of the three characters, because the remaining '/' starts the next
				// segment.
				input.remove_prefix(2);
			}
			else if ( input == "/." )
			{
				input = "/";
			}
			else if ( input.starts_with("/../") )
			{
				input.remove_prefix(3);
				removeLastSegment();
			}
			else if ( input == "/.." )
			{
				input = "/";
				removeLastSegment();
			}
			else if ( input == "." || input == ".." )
			{
				input = {};
			}
			else
			{
				// The search skips a leading '/', which belongs to the segment being copied;
				// otherwise the segment would be empty and the loop would not advance.
				const auto next = input.find('/', input.front() == '/' ? 1 : 0);
				const auto segment = input.substr(0, next);
				output.append(segment);
				input.remove_prefix(segment.size());
			}
		}

		return output;
	}

	// Replaces everything after the last '/' of the base path: "/a/b" with "c" gives "/a/c". A
	// base with a host but an empty path gives "/c", since a path after an authority has to start
	// with a slash.
	std::string
	URI::mergePath (const std::string & referencePath) const
	{
		if ( !this->hasHost() || !m_encodedPath.empty() )
		{
			const auto slash = m_encodedPath.rfind('/');

			if ( slash == std::string::npos )
			{
				return referencePath;
			}

			return m_encodedPath.substr(0, slash + 1) + referencePath;
		}

		return '/' + referencePath;
	}

	URI
	URI::resolve (const URI & base, const std::string & reference)
	{
		URI parsed;
		// Called directly because an empty reference is valid here and needs no warning; parsed
		// then stays empty and the base is returned without its fragment.
		parsed.parseRawString(reference);

		URI result;

		if ( !parsed.m_scheme.empty() )
		{
			result.m_scheme = parsed.m_scheme;
			result.m_domain = parsed.m_domain;
			// The explicit call also covers paths without a leading '/', which assignEncodedPath()
			// would leave as they are.
			result.assignEncodedPath(removeDotSegments(parsed.m_encodedPath));
			result.assignEncodedQuery(parsed.m_encodedQuery);
		}
		else
		{
			result.m_scheme = base.m_scheme;

			if ( parsed.hasHost() )
			{
				result.m_domain = parsed.m_domain;
				result.assignEncodedPath(removeDotSegments(parsed.m_encodedPath));
				result.assignEncodedQuery(parsed.m_encodedQuery);
			}
			else
			{
				result.m_domain = base.m_domain;

				if ( parsed.m_encodedPath.empty() )
				{
					result.assignEncodedPath(base.m_encodedPath);
					// An empty reference path means the base's own resource, so the base query is
					// kept unless the reference has one.
					result.assignEncodedQuery(parsed.m_encodedQuery.empty() ? base.m_encodedQuery : parsed.m_encodedQuery);
				}
				else
				{
					if ( parsed.m_encodedPath.front() == '/' )
					{
						result.assignEncodedPath(removeDotSegments(parsed.m_encodedPath));
					}
					else
					{
						result.assignEncodedPath(removeDotSegments(base.mergePath(parsed.m_encodedPath)));
					}

					result.assignEncodedQuery(parsed.m_encodedQuery);
				}
			}
		}

		// The base's fragment is never inherited.
		result.m_fragment = parsed.m_fragment;

		return result;
	}

	// Independent of the locale; bytes outside 'A' to 'Z', including those of UTF-8 sequences,
	// stay unchanged.
	std::string
	URI::toLowerASCII (std::string_view text)
	{
		std::string output{text};

		for ( auto & character : output )
		{
			if ( character >= 'A' && character <= 'Z' )
			{
				character = static_cast< char >(character - 'A' + 'a');
			}
		}

		return output;
	}

	std::ostream &
	operator<< (std::ostream & stream, const URI & uri)
	{
		return stream << to_string(uri);
	}

	std::string
	to_string (const URI & uri)
	{
		std::string text;

		if ( !uri.scheme().empty() )
		{
			text += uri.scheme();
			text += ':';
		}

		if ( uri.hasHost() )
		{
			std::ostringstream domain;
			domain << uri.domain();
			text += "//";
			text += domain.str();
		}

		text += uri.encodedPath();

		if ( !uri.encodedQuery().empty() )
		{
			text += '?';
			text += uri.encodedQuery();
		}

		if ( !uri.fragment().empty() )
		{
			text += '#';
			// Path and query are stored encoded and copied as they are; encoding them here as well
			// would turn each "%" into "%25".
			text += PercentEncoding::encode(uri.fragment(), PercentEncoding::Component::Fragment);
		}

		return text;
	}
}
