#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

/**
 * @brief The values that name remote resources: URI references, their authority, host names,
 * percent-encoding and query parameters.
 * @note Plain values without shared state; every function is reentrant. Character classes are ASCII.
 * Failures are traced under "Network::URI" and "Network::URIDomain" and leave empty members.
 */
namespace Ovl::Base::Network
{
	namespace PercentEncoding
	{
		/** @brief The URI component a text is encoded for; each one leaves its own set of characters as they are. */
		enum class Component : uint8_t
		{
			Path = 0,
			PathSegment = 1,
			Query = 2,
			QueryParameter = 3,
			Fragment = 4,
			UserInfo = 5
		};

		/** @brief True when the byte may appear unencoded in the component. */
		[[nodiscard]]
		bool isAllowed (unsigned char byte, Component component) noexcept;

		/** @brief Writes every byte that the component does not allow as "%" and two upper-case hex digits. */
		[[nodiscard]]
		std::string encode (std::string_view text, Component component);

		/** @brief As encode(), but a "%" followed by two hex digits is kept as written; any other "%" becomes "%25". */
		[[nodiscard]]
		std::string encodePreservingEscapes (std::string_view text, Component component);

		/** @brief Turns each "%" and two hex digits into its byte; anything else (invalid escapes, "+") is copied. */
		[[nodiscard]]
		std::string decode (std::string_view text);
	}

	/** @brief The decoded parameters of a query string, ordered by name; the first occurrence of a name wins. */
	struct Query
	{
		std::map< std::string, std::string > parameters;

		/** @brief Parses "a=1&b&c=2": empty pieces are skipped, a piece without "=" has an empty value. */
		[[nodiscard]]
		static Query fromString (std::string_view text);

		/** @brief The value of a parameter, or an empty string. */
		[[nodiscard]]
		std::string value (const std::string & name) const;

		/** @brief True when the parameter exists. */
		[[nodiscard]]
		bool contains (const std::string & name) const { return parameters.contains(name); }

		/** @brief Sets (or replaces) a parameter. */
		void set (const std::string & name, const std::string & value) { parameters[name] = value; }

		friend bool operator== (const Query &, const Query &) = default;
	};

	/** @brief Writes the encoded query (no leading "?"): names and values encoded for QueryParameter, an empty value as the bare name. */
	std::ostream & operator<< (std::ostream & stream, const Query & query);

	/** @brief A host name split into its leading labels and its registrable domain. */
	struct Hostname
	{
		std::string subdomains;
		std::string registrableDomain;

		/** @brief Splits at "."; trailing labels form the registrable domain up to and including the first one of 4 or more characters. */
		[[nodiscard]]
		static Hostname fromString (const std::string & host);

		/** @brief The whole host name. */
		[[nodiscard]]
		std::string name () const;

		/** @brief The registrable domain after its first "."; empty when it has none. */
		[[nodiscard]]
		std::string tld () const;

		friend bool operator== (const Hostname &, const Hostname &) = default;
	};

	/** @brief The authority of a URI: user information with options, host (lower case) and port. */
	class URIDomain final
	{
		public:

			URIDomain () = default;

			/** @brief Parses an authority text; refused parts are traced and left empty (see portRejected()). */
			explicit URIDomain (std::string authority);

			[[nodiscard]]
			const std::string & username () const noexcept { return m_username; }

			[[nodiscard]]
			const std::string & password () const noexcept { return m_password; }

			[[nodiscard]]
			const std::map< std::string, std::string > & options () const noexcept { return m_options; }

			[[nodiscard]]
			const Hostname & hostname () const noexcept { return m_hostname; }

			/** @brief The port, 0 when none was given. */
			[[nodiscard]]
			uint32_t port () const noexcept { return m_port; }

			/** @brief True when port text was present but refused: the address is unusable. */
			[[nodiscard]]
			bool portRejected () const noexcept { return m_portRejected; }

			/** @brief True when the authority names a host. */
			[[nodiscard]]
			bool hasHost () const noexcept { return !m_hostname.registrableDomain.empty(); }

			/** @brief The encoded user name, ":" and password when there is one, then ";name=value" per option. */
			[[nodiscard]]
			std::string userinfo () const;

			/** @brief The host name, with ":" and the port when a port was given. */
			[[nodiscard]]
			std::string host () const;

			friend bool operator== (const URIDomain &, const URIDomain &) = default;

		private:

			void parseUserInfos (const std::string & userInfo);

			std::string m_username;
			std::string m_password;
			std::map< std::string, std::string > m_options;
			Hostname m_hostname;
			uint32_t m_port{0};
			bool m_portRejected{false};
	};

	/** @brief Writes "userinfo@" (only with a user name), the host name and ":port" when a port was given. */
	std::ostream & operator<< (std::ostream & stream, const URIDomain & domain);

	/**
	 * @brief A parsed URI reference, kept decoded and in a normalised encoded form.
	 * @note Invariants: path() is the decoding of encodedPath(), query() is Query::fromString(encodedQuery()).
	 */
	class URI final
	{
		public:

			/** @brief An empty URI. */
			URI () = default;

			/** @brief Parses the text; an empty text leaves the URI empty with a warning. */
			explicit URI (std::string text);

			/** @brief Parses the text; an empty text keeps the previous value with a warning. */
			URI & operator= (std::string text);

			[[nodiscard]]
			const std::string & scheme () const noexcept { return m_scheme; }

			[[nodiscard]]
			const URIDomain & domain () const noexcept { return m_domain; }

			/** @brief The decoded path. */
			[[nodiscard]]
			const std::string & path () const noexcept { return m_path; }

			/** @brief The path as printed and sent. */
			[[nodiscard]]
			const std::string & encodedPath () const noexcept { return m_encodedPath; }

			[[nodiscard]]
			const Query & query () const noexcept { return m_query; }

			/** @brief The query as printed and sent, without "?". */
			[[nodiscard]]
			const std::string & encodedQuery () const noexcept { return m_encodedQuery; }

			/** @brief The decoded fragment, without "#". */
			[[nodiscard]]
			const std::string & fragment () const noexcept { return m_fragment; }

			/** @brief True when the authority names a host. */
			[[nodiscard]]
			bool hasHost () const noexcept { return m_domain.hasHost(); }

			/** @brief Sets the path from a file-system path, encoding every character the path component does not allow ("%" included). */
			void setPath (const std::filesystem::path & path);

			/** @brief Sets the query parameters; the encoded query is their printed form. */
			void setQuery (const Query & query);

			/** @brief The request target: the encoded path (or "/"), then "?" and the encoded query when there is one. */
			[[nodiscard]]
			std::string resource () const;

			/** @brief The form for logs: no user information, query values or fragment. */
			[[nodiscard]]
			std::string redacted () const;

			/** @brief Merges a reference path with this (base) URI's encoded path. */
			[[nodiscard]]
			std::string mergePath (const std::string & referencePath) const;

			/** @brief Resolves a reference against a base URI (strict resolution on encoded paths and queries). */
			[[nodiscard]]
			static URI resolve (const URI & base, const std::string & reference);

			/** @brief Removes "." and ".." segments from an encoded path as it stands. */
			[[nodiscard]]
			static std::string removeDotSegments (const std::string & path);

			/** @brief A copy with "A" to "Z" lowered. */
			[[nodiscard]]
			static std::string toLowerASCII (std::string_view text);

			friend bool operator== (const URI &, const URI &) = default;

		private:

			bool parseRawString (const std::string & text);

			void assignEncodedPath (std::string_view text);

			void assignEncodedQuery (std::string_view text);

			std::string m_scheme;
			URIDomain m_domain;
			std::string m_path;
			std::string m_encodedPath;
			Query m_query;
			std::string m_encodedQuery;
			std::string m_fragment;
	};

	/** @brief Writes the full text of the URI. */
	std::ostream & operator<< (std::ostream & stream, const URI & uri);

	/** @brief The full text of the URI; equal URIs give equal text. */
	[[nodiscard]]
	std::string to_string (const URI & uri);
}
