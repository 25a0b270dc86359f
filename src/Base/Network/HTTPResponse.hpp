#pragma once

#include <cstdint>
#include <string>

#include "HTTPHeaders.hpp"

namespace Ovl::Base::Network
{
	/** @brief An HTTP response head: status code, reason phrase and fields. Failures are traced under "Network::HTTPResponse". */
	class HTTPResponse final : public HTTPHeaders
	{
		public:

			/** @brief Status 0, empty phrase, HTTP/1.1, no fields. */
			HTTPResponse () = default;

			/** @brief The reason phrase is refused (stays empty, traced) when it holds a control character. */
			explicit HTTPResponse (int statusCode, const std::string & reasonPhrase = {}, Version version = Version::HTTP11);

			[[nodiscard]]
			int statusCode () const noexcept { return m_statusCode; }

			void setStatusCode (int statusCode) noexcept { m_statusCode = statusCode; }

			[[nodiscard]]
			const std::string & reasonPhrase () const noexcept { return m_reasonPhrase; }

			/** @brief Replaces the reason phrase; false (traced, unchanged) when it holds a control character. */
			bool setTextResponse (const std::string & text);

			/** @brief The status code lies from 100 to 599. */
			[[nodiscard]]
			bool isValid () const override;

			/** @brief Whether the connection may be kept after this response, from the version and the Connection field. */
			[[nodiscard]]
			bool keepConnectionAlive () const;

			/** @brief The status line and the fields; empty for HTTP/0.9. No body. */
			[[nodiscard]]
			std::string toString () const override;

			/** @brief Parses "HTTP/x.y code [reason phrase]". */
			bool parseFirstLine (const std::string & line) override;

		private:

			int m_statusCode{0};
			std::string m_reasonPhrase;
	};
}
