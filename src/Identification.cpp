/*
 * Copies the host's names and composes the identification texts from them, once, in the
 * constructor. orEmpty screens each pointer before a string is made of it, and
 * composeReverseIdentifier splits the stored domain and joins its parts backwards.
 */
#include "Identification.hpp"

#include <string_view>
#include <vector>

#include "Base/String.hpp"

namespace Ovl
{
	namespace
	{
		std::string
		orEmpty (const char * text)
		{
			// Constructing a std::string from a null pointer is undefined, hence the test.
			return text != nullptr ? std::string{text} : std::string{};
		}

		/* Every part of the domain is kept, empty ones included ("a..b." has four parts). */
		std::string
		composeReverseIdentifier (std::string_view domainName, const std::string & applicationName)
		{
			// These views point into the caller's characters, so that string must outlive the loop
			// below.
			std::vector< std::string_view > parts;
			size_t start = 0;

			for ( auto dot = domainName.find('.'); dot != std::string_view::npos; dot = domainName.find('.', start) )
			{
				parts.emplace_back(domainName.substr(start, dot - start));
				start = dot + 1;
			}

			// Runs even without a dot: an empty domain leaves one empty part, so "Gamma" gives
			// ".gamma".
			parts.emplace_back(domainName.substr(start));

			std::string reversed;

			for ( auto part = parts.crbegin(); part != parts.crend(); ++part )
			{
				reversed.append(*part).push_back('.');
			}

			return Base::String::toLower(reversed + applicationName);
		}
	}

	Identification::Identification (const char * applicationName, const Base::Version & applicationVersion, const char * organizationName, const char * domainName)
		: m_applicationName{orEmpty(applicationName)},
		m_applicationVersion{applicationVersion},
		m_organizationName{orEmpty(organizationName)},
		m_domainName{orEmpty(domainName)}
	{
		// __DATE__ is the day this source was compiled, not the day the program runs.
		m_engineIdentification = "Ovalis (" + to_string(EngineVersion) + ", base " + to_string(BaseLibraryVersion) + "; " + PlatformTag + "; " + __DATE__ + ")";
		m_applicationIdentification = m_applicationName + " (" + to_string(m_applicationVersion) + ") - " + m_organizationName;
		m_reverseIdentifier = composeReverseIdentifier(m_domainName, m_applicationName);
	}
}
