#pragma once

#include <cstdint>
#include <string>

#include "HTTPHeaders.hpp"
#include "URI.hpp"

namespace Ovl::Base::Network
{
	/** @brief An HTTP request head: method, target and fields. Failures are traced under "Network::HTTPRequest". */
	class HTTPRequest final : public HTTPHeaders
	{
		public:

			enum class Method : uint8_t
			{
				GET = 0,
				HEAD = 1,
				POST = 2,
				OPTIONS = 3,
				CONNECT = 4,
				TRACE = 5,
				PUT = 6,
				PATCH = 7,
				DELETE = 8,
				None = 9
			};

			/** @brief An empty HTTP/1.1 request without method. */
			HTTPRequest () = default;

			/** @brief Parses a head (version HTTP/0.9 until a request line says otherwise); keeps what was parsed before a failure. */
			explicit HTTPRequest (const std::string & head);

			/** @brief The method whose text is exactly the word (case-sensitive), else None. */
			[[nodiscard]]
			static Method parseMethod (const std::string & word) noexcept;

			/** @brief The text of a method, or nullptr for None and unknown values. */
			[[nodiscard]]
			static const char * method (Method method) noexcept;

			[[nodiscard]]
			Method method () const noexcept { return m_method; }

			void setMethod (Method method) noexcept { m_method = method; }

			[[nodiscard]]
			const URI & uri () const noexcept { return m_uri; }

			void setURI (const URI & uri) { m_uri = uri; }

			/** @brief A method, and a URI with scheme and host or with a non-empty path. */
			[[nodiscard]]
			bool isValid () const override;

			/** @brief The request line and the fields; empty (traced) without method or resource. No body. */
			[[nodiscard]]
			std::string toString () const override;

			/** @brief Parses "METHOD target [version]". */
			bool parseFirstLine (const std::string & line) override;

		private:

			Method m_method{Method::None};
			URI m_uri;
	};
}
