#pragma once

#include <string>

#include "Base/Version.hpp"

namespace Ovl
{
	/**
	 * @brief The identity of the application and of the engine running it.
	 * @note Built once, first, from the host's names and version; the composed texts are
	 * fixed at construction and nothing validates the inputs (an empty name gives an empty part).
	 * Immutable afterwards, so any thread may read it.
	 */
	class Identification final
	{
		public:

			/** @brief The engine's version. */
			static constexpr Base::Version EngineVersion{1, 3, 0};

			/** @brief The version of the engine's base library. */
			static constexpr Base::Version BaseLibraryVersion{1, 6, 0};

			/** @brief The platform tag of this build. */
			static constexpr auto PlatformTag{"linux-64bit-x86_64"};

			/**
			 * @brief Composes the engine identification, the application identification and the reverse identifier.
			 * @param applicationName The application's name (a null pointer counts as empty).
			 * @param applicationVersion The application's version.
			 * @param organizationName The organisation's name (a null pointer counts as empty).
			 * @param domainName The organisation's web domain, as "example.org" (a null pointer counts as empty).
			 */
			Identification (const char * applicationName, const Base::Version & applicationVersion, const char * organizationName, const char * domainName);

			[[nodiscard]]
			const std::string & applicationName () const noexcept { return m_applicationName; }

			[[nodiscard]]
			const Base::Version & applicationVersion () const noexcept { return m_applicationVersion; }

			[[nodiscard]]
			const std::string & organizationName () const noexcept { return m_organizationName; }

			[[nodiscard]]
			const std::string & domainName () const noexcept { return m_domainName; }

			/** @brief "Ovalis (1.3.0, base 1.6.0; <platform tag>; <build date>)". */
			[[nodiscard]]
			const std::string & engineIdentification () const noexcept { return m_engineIdentification; }

			/** @brief "<application name> (<major>.<minor>.<revision>) - <organisation name>". */
			[[nodiscard]]
			const std::string & applicationIdentification () const noexcept { return m_applicationIdentification; }

			/**
			 * @brief The domain's dot-separated parts in reverse order, each followed by a dot, then the
			 * application name, all lower case ("alpha.beta" and "Gamma" give "beta.alpha.gamma").
			 */
			[[nodiscard]]
			const std::string & reverseIdentifier () const noexcept { return m_reverseIdentifier; }

		private:

			std::string m_applicationName;
			Base::Version m_applicationVersion;
			std::string m_organizationName;
			std::string m_domainName;
			std::string m_engineIdentification;
			std::string m_applicationIdentification;
			std::string m_reverseIdentifier;
	};
}
