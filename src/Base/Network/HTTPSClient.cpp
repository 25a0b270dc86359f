/*
 * Sends HTTP/1.1 requests over TLS, or cleartext when permitted, and returns the body in memory or
 * streams it to a file. request() and download() both go through run(), which validates headers,
 * fixes one deadline for the whole exchange and follows redirects. For each hop performHop() picks
 * the route, builds the request text, has sendRequest() obtain a connection and write to it, then
 * lets readResponse() feed an HTTPResponseParser. Connections that ended cleanly go into an idle
 * pool shared between calls under a mutex; trust preparation runs once per client. Errors travel
 * back as a DownloadOutcome beside an empty result.
 */
#include "HTTPSClient.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "Base/String.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::HTTPSClient"};
		constexpr size_t ReadBlockBytes{16384};
		constexpr uint16_t DefaultProxyPort{8080};
		/* About 31 years: keeps the deadline arithmetic far from overflowing. */
		constexpr uint64_t MaxTotalTimeoutMs{1000ULL * 1000 * 1000 * 1000};

		// Where a hop connects, as extractTarget() derives it; the port is already resolved to a
		// default, so two targets can be compared field by field.
		struct Target
		{
			std::string host;
			uint16_t port{0};
			bool cleartext{false};
		};

		/* The announced body size, when the response states one plainly. */
		std::optional< uint64_t >
		announcedLength (const HTTPResponse & response)
		{
			const auto length = response.value("Content-Length");

			// With Transfer-Encoding present the length would not describe the body, so nothing is
			// announced. The cap of 19 digits keeps std::stoull from throwing: 9999999999999999999
			// still fits in 64 bits, while 20 digits may not.
			if ( response.value("Transfer-Encoding").empty() && !length.empty() && length.size() <= 19 && length.find_first_not_of("0123456789") == std::string::npos )
			{
				return std::stoull(length);
			}

			return std::nullopt;
		}

		/* Host, port and cleartext flag of an https URI (or http with the permission). */
		std::optional< Target >
		extractTarget (const URI & uri, bool allowCleartext)
		{
			Target target;
			const auto scheme = URI::toLowerASCII(uri.scheme());

			// With the permission missing, "http" falls into the next branch and is refused like
			// an unknown scheme.
			if ( scheme == "http" && allowCleartext )
			{
				target.cleartext = true;
			}
			else if ( scheme != "https" )
			{
				return std::nullopt;
			}

			target.host = uri.domain().hostname().name();

			if ( target.host.empty() || uri.domain().portRejected() || uri.domain().port() > 65535 )
			{
				return std::nullopt;
			}

			const auto port = uri.domain().port();
			// Port 0 stands for a URI without a port: https gives 443 and http gives 80. The cast
			// cannot truncate, since ports above 65535 were refused above.
			target.port = port == 0 ? (target.cleartext ? 80 : 443) : static_cast< uint16_t >(port);

			return target;
		}

		// The lower-case name wins as soon as it is set, even to an empty text; in that case the
		// upper-case variable is not consulted.
		std::string
		environmentValue (const char * lowerName, const char * upperName)
		{
			if ( const char * value = std::getenv(lowerName); value != nullptr )
			{
				return value;
			}

			if ( const char * value = std::getenv(upperName); value != nullptr )
			{
				return value;
			}

			return {};
		}

		/* The proxy text without the user information of its authority (which may hold a password). */
		std::string
		withoutUserInformation (const std::string & text)
		{
			const auto schemeEnd = text.find("://");
			const auto authorityStart = schemeEnd == std::string::npos ? size_t{0} : schemeEnd + 3;
			const auto authorityEnd = text.find_first_of("/?#", authorityStart);
			const auto at = text.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);

			if ( at == std::string::npos || at < authorityStart )
			{
				return text;
			}

			return text.substr(0, authorityStart) + text.substr(at + 1);
		}

		// Tests a host against a comma-separated exclusion list, ignoring case and the blanks
		// around entries. "example.com" covers itself and "a.example.com"; ".example.com" covers
		// "a.example.com" but not "example.com" itself; "*" covers every host.
		bool
		noProxyMatches (const std::string & host, const std::string & noProxy)
		{
			const auto lowerHost = URI::toLowerASCII(host);

			for ( const auto & rawEntry : String::explode(noProxy, ',') )
			{
				const auto entry = URI::toLowerASCII(String::trim(rawEntry));

				if ( entry.empty() )
				{
					continue;
				}

				if ( entry == "*" || lowerHost == entry )
				{
					return true;
				}

				if ( entry.front() == '.' )
				{
					if ( lowerHost.ends_with(entry) )
					{
						return true;
					}

					continue;
				}

				// The added dot makes the match stop at a label boundary: with the entry
				// "example.com", "a.example.com" matches and "badexample.com" does not.
				if ( lowerHost.size() > entry.size() && lowerHost.ends_with("." + entry) )
				{
					return true;
				}
			}

			return false;
		}

		bool
		hasHeader (const std::vector< std::pair< std::string, std::string > > & headers, std::string_view name)
		{
			for ( const auto & header : headers )
			{
				if ( HTTPHeaders::CaseInsensitiveEqual{}(header.first, name) )
				{
					return true;
				}
			}

			return false;
		}

		// The error_code overload reports failures without throwing, and a file that does not
		// exist is no error, so cleanup paths may call this whether or not a file was created.
		void
		removeQuietly (const std::filesystem::path & path)
		{
			std::error_code ignored;
			std::filesystem::remove(path, ignored);
		}
	}

	const char *
	to_cstring (DownloadOutcome outcome) noexcept
	{
		switch ( outcome )
		{
			case DownloadOutcome::Success :
				return "Success";

			case DownloadOutcome::BadScheme :
				return "BadScheme";

			case DownloadOutcome::Unreachable :
				return "Unreachable";

			case DownloadOutcome::TLSFailure :
				return "TLSFailure";

			case DownloadOutcome::Timeout :
				return "Timeout";

			case DownloadOutcome::Protocol :
				return "Protocol";

			case DownloadOutcome::HTTPStatus :
				return "HTTPStatus";

			case DownloadOutcome::LocalIO :
				return "LocalIO";

			case DownloadOutcome::BadRequest :
				return "BadRequest";

			case DownloadOutcome::Cancelled :
				return "Cancelled";
		}

		// Reached only by a value outside the enumerators. With no default case in the switch, a
		// compiler can warn when a new enumerator is left out.
		return "Unknown";
	}

	// An asio ssl context cannot be copied, so the client refers to the caller's one, which must
	// outlive it.
	HTTPSClient::HTTPSClient (asio::ssl::context & context, HTTPSClientOptions options)
		: m_context{context},
		m_options{std::move(options)}
	{

	}

	// Refuses malformed fields and the framing headers. requestText() decides those itself, so a
	// second copy from the caller could contradict the bytes actually sent, for instance a
	// Transfer-Encoding in front of a body written plainly with its length.
	bool
	HTTPSClient::isRequestHeaderAcceptable (const std::string & name, const std::string & value)
	{
		static constexpr std::array< std::string_view, 5 > FramingHeaders{"Host", "Connection", "Content-Length", "Accept-Encoding", "Transfer-Encoding"};

		if ( !HTTPHeaders::isFieldNameValid(name) || !HTTPHeaders::isFieldValueValid(value) )
		{
			return false;
		}

		for ( const auto framing : FramingHeaders )
		{
			if ( HTTPHeaders::CaseInsensitiveEqual{}(name, framing) )
			{
				return false;
			}
		}

		return true;
	}

	// Runs the exchange with the body kept in memory. A final status outside 2xx still returns the
	// response, with HTTPStatus in the report, so the caller can read the error body; an empty
	// result means that no usable final response was obtained.
	std::optional< HTTPSClient::Response >
	HTTPSClient::request (HTTPRequest::Method method, const URI & uri, HTTPRequestOptions options, DownloadReport * report) const
	{
		DownloadReport localReport;
		auto & out = report != nullptr ? *report : localReport;
		out = DownloadReport{};

		auto outcome = DownloadOutcome::Success;
		auto result = this->run(method, uri, BodySink::Memory, {}, options, {}, outcome);

		// The outcome is meaningful only when run() gives no result: a successful hop leaves the
		// provisional Protocol value in it, which is why the report is derived from the status
		// below.
		if ( !result )
		{
			out.outcome = outcome;

			return std::nullopt;
		}

		const auto status = result->first.statusCode();
		out.httpStatus = static_cast< uint16_t >(status);
		out.contentType = result->first.value("Content-Type");
		out.outcome = status >= 200 && status <= 299 ? DownloadOutcome::Success : DownloadOutcome::HTTPStatus;

		return result;
	}

	bool
	HTTPSClient::download (const URI & uri, const std::filesystem::path & destination, const ProgressFunction & progress, DownloadReport * report) const
	{
		return this->download(uri, destination, HTTPRequestOptions{}, progress, report);
	}

	// Runs a GET whose 2xx body goes to the destination file. Unlike request(), a status outside
	// 2xx counts as a failure here: the file is removed and the body is not handed back.
	bool
	HTTPSClient::download (const URI & uri, const std::filesystem::path & destination, HTTPRequestOptions options, const ProgressFunction & progress, DownloadReport * report) const
	{
		DownloadReport localReport;
		auto & out = report != nullptr ? *report : localReport;
		out = DownloadReport{};

		if ( !options.body.empty() )
		{
			Logging::log(Severity::Error, TracerTag, "download(), a download is a GET: it carries no body.");
			out.outcome = DownloadOutcome::BadRequest;

			return false;
		}

		auto outcome = DownloadOutcome::Success;
		const auto result = this->run(HTTPRequest::Method::GET, uri, BodySink::File, destination, options, progress, outcome);

		if ( !result )
		{
			removeQuietly(destination);
			out.outcome = outcome;

			return false;
		}

		const auto status = result->first.statusCode();
		out.httpStatus = static_cast< uint16_t >(status);
		out.contentType = result->first.value("Content-Type");

		if ( status >= 200 && status <= 299 )
		{
			return true;
		}

		Logging::log(Severity::Error, TracerTag, "download(), the server answered with status " + std::to_string(status) + ".");
		removeQuietly(destination);
		out.outcome = DownloadOutcome::HTTPStatus;

		return false;
	}

	// Validates the caller's fields, then performs hops until a response is not a redirect to
	// follow. The options are the by-value copy held by request() or download(), so they can be
	// altered between hops without the caller seeing it.
	std::optional< HTTPSClient::Response >
	HTTPSClient::run (HTTPRequest::Method method, const URI & uri, BodySink sink, const std::filesystem::path & destination, HTTPRequestOptions & options, const ProgressFunction & progress, DownloadOutcome & outcome) const
	{
		for ( const auto & [name, value] : options.headers )
		{
			if ( !isRequestHeaderAcceptable(name, value) )
			{
				Logging::log(Severity::Error, TracerTag, "run(), the request header '" + name + "' is refused: bad field name, control character in the value, or a framing header the client owns.");
				outcome = DownloadOutcome::BadRequest;

				return std::nullopt;
			}
		}

		// The content type is a separate option but ends up as a header line too, so it passes the
		// same check before any connection is opened.
		if ( !options.contentType.empty() && !isRequestHeaderAcceptable("Content-Type", options.contentType) )
		{
			Logging::log(Severity::Error, TracerTag, "run(), the request content type is refused: it carries a control character.");
			outcome = DownloadOutcome::BadRequest;

			return std::nullopt;
		}

		// The deadline is computed once, outside the loop, so redirects share the budget instead
		// of each getting a new one. The cap of 10^12 ms is 10^18 ns, below the limit of about 9.2
		// * 10^18 of a signed 64-bit nanosecond count.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{std::min(m_options.totalTimeoutMs, MaxTotalTimeoutMs)};
		auto current = uri;
		uint32_t hops = 0;

		while ( true )
		{
			if ( isCancelled(options) )
			{
				Logging::log(Severity::Info, TracerTag, "performHop(), cancelled by the caller.");
				outcome = DownloadOutcome::Cancelled;

				return std::nullopt;
			}

			auto response = this->performHop(method, current, sink, destination, options, deadline, outcome, progress);

			if ( !response )
			{
				return std::nullopt;
			}

			const auto status = response->first.statusCode();

			// 304 answers a conditional request and points nowhere, so it is final. The other 3xx
			// statuses need a usable Location: without one, resolveRedirect() returns nothing and
			// the whole run ends as Protocol.
			if ( status < 300 || status > 399 || status == 304 )
			{
				return response;
			}

			// Checked before following, so the limit counts redirects and not exchanges: with
			// maxRedirects at 2, two redirects are followed and a third one fails, after three
			// exchanges.
			if ( hops == m_options.maxRedirects )
			{
				Logging::log(Severity::Error, TracerTag, "run(), too many redirects (limit " + std::to_string(m_options.maxRedirects) + ").");
				outcome = DownloadOutcome::Protocol;

				return std::nullopt;
			}

			auto next = resolveRedirect(current, response->first.value("Location"));

			if ( !next )
			{
				outcome = DownloadOutcome::Protocol;

				return std::nullopt;
			}

			// 303 turns every method but HEAD into GET, while 301 and 302 do so only for POST. The
			// body and its type go with the old method, otherwise the GET would carry them. 307
			// and 308 do not enter here and repeat the method and body unchanged.
			if ( (status == 303 && method != HTTPRequest::Method::HEAD) || ((status == 301 || status == 302) && method == HTTPRequest::Method::POST) )
			{
				method = HTTPRequest::Method::GET;
				options.body.clear();
				options.contentType.clear();
			}

			// Caller headers may hold credentials meant for one server, so they follow a redirect
			// only while scheme, host and port stay the same. Once cleared they stay cleared, even
			// if a later hop returns to the first origin.
			if ( !options.headers.empty() )
			{
				const auto from = extractTarget(current, true);
				const auto to = extractTarget(*next, true);

				if ( !from || !to || from->cleartext != to->cleartext || from->port != to->port || !HTTPHeaders::CaseInsensitiveEqual{}(from->host, to->host) )
				{
					Logging::log(Severity::Info, TracerTag, "run(), the redirect leaves the origin: the caller headers are not forwarded.");
					options.headers.clear();
				}
			}

			current = std::move(*next);
			++hops;
		}
	}

	// Turns a Location, relative or absolute, into the next URI. An empty text, a result without a
	// host and a step from https down to another scheme give nothing, which run() reports as
	// Protocol.
	std::optional< URI >
	HTTPSClient::resolveRedirect (const URI & base, const std::string & location)
	{
		const auto trimmed = String::trim(location);

		if ( trimmed.empty() )
		{
			return std::nullopt;
		}

		auto next = URI::resolve(base, trimmed);

		if ( !next.hasHost() )
		{
			Logging::log(Severity::Error, TracerTag, "resolveRedirect(), the Location '" + trimmed + "' resolves to no host.");

			return std::nullopt;
		}

		// This holds even when allowPrivateCleartext is set: that permission covers a chain that
		// starts in http, not one that has begun encrypted. Going from http to https passes.
		if ( URI::toLowerASCII(base.scheme()) == "https" && URI::toLowerASCII(next.scheme()) != "https" )
		{
			Logging::log(Severity::Error, TracerTag, "resolveRedirect(), refused https -> http downgrade to '" + trimmed + "'.");

			return std::nullopt;
		}

		return next;
	}

	// Carries out one request and its response, without following redirects. The outcome is preset
	// before each stage to the failure that stage would mean, so an early return already reports
	// the right cause.
	std::optional< HTTPSClient::Response >
	HTTPSClient::performHop (HTTPRequest::Method method, const URI & uri, BodySink sink, const std::filesystem::path & destination, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline, DownloadOutcome & outcome, const ProgressFunction & progress) const
	{
		outcome = DownloadOutcome::BadScheme;

		const auto target = extractTarget(uri, m_options.allowPrivateCleartext);

		if ( !target )
		{
			Logging::log(Severity::Error, TracerTag, "performHop(), only https URIs with a host are supported (got '" + uri.scheme() + "'; http needs allowPrivateCleartext).");

			return std::nullopt;
		}

		const char * methodName = HTTPRequest::method(method);

		if ( methodName == nullptr )
		{
			Logging::log(Severity::Error, TracerTag, "performHop(), the request has no method.");
			outcome = DownloadOutcome::BadRequest;

			return std::nullopt;
		}

		/* Route and pool key. */
		ConnectionKey key{target->host, {}, target->port, 0, target->cleartext};

		if ( !target->cleartext )
		{
			// The proxy is filled in before the key is used, because it is part of the pool key: a
			// connection made through a proxy is not handed to a direct request for the same host.
			// Cleartext targets skip the proxy. The returned flag is not needed, since an empty
			// proxyHost means a direct route.
			this->resolveProxy(target->host, key.proxyHost, key.proxyPort);
		}

		/* The whole request in one buffer, sent with one write. */
		const auto requestBytes = this->requestText(methodName, method, uri, key, options);

		std::unique_ptr< TLSConnection > connection;
		std::array< char, ReadBlockBytes > block;
		std::optional< size_t > firstRead;

		if ( !this->sendRequest(key, method, requestBytes, options, deadline, connection, block, firstRead, outcome) )
		{
			if ( outcome == DownloadOutcome::Cancelled )
			{
				Logging::log(Severity::Info, TracerTag, "performHop(), cancelled by the caller.");
			}

			return std::nullopt;
		}

		auto limits = m_options.responseLimits;

		// UINT64_MAX means that no explicit body limit was set, so the bound that fits the sink
		// applies; any other value is kept as given.
		if ( limits.maxBodyBytes == UINT64_MAX )
		{
			limits.maxBodyBytes = sink == BodySink::File ? m_options.maxFileBodyBytes : m_options.maxMemoryBodyBytes;
		}

		/* Only a 2xx body is streamed to the file: any other one stays in memory and keeps to the memory bound. */
		limits.maxUnsuccessfulBodyBytes = std::min(limits.maxUnsuccessfulBodyBytes, m_options.maxMemoryBodyBytes);

		HTTPResponseParser parser{limits, method == HTTPRequest::Method::HEAD};

		std::ofstream file;
		bool fileOpen = false;

		if ( sink == BodySink::File )
		{
			// The file is opened after the request was sent and the first read tried, so a failure
			// to connect does not open it. With a destinationRoot the path is made relative to
			// that root, and the opening is done from there.
			const bool opened = options.destinationRoot.empty() ? IO::openOutputFile(destination, file) :
				IO::openOutputFileBeneath(options.destinationRoot, destination.lexically_relative(options.destinationRoot), file);

			if ( !opened )
			{
				Logging::log(Severity::Error, TracerTag, "performHop(), unable to open '" + destination.string() + "' for writing.");
				outcome = DownloadOutcome::LocalIO;

				return std::nullopt;
			}

			fileOpen = true;
		}

		// Shared exit for failures once the file may be open. The stream is closed before the
		// removal because some platforms refuse to delete an open file.
		const auto failAfterOpen = [&] (DownloadOutcome failure) -> std::optional< Response > {
			outcome = failure;

			if ( fileOpen )
			{
				file.close();
				removeQuietly(destination);
			}

			return std::nullopt;
		};

		bool completedOnData = false;

		if ( const auto failure = this->readResponse(*connection, parser, block, firstRead, sink, file, destination, options, deadline, progress, completedOnData) )
		{
			return failAfterOpen(*failure);
		}

		if ( fileOpen )
		{
			file.flush();
			file.close();

			// Buffered bytes may reach the disk only at flush or close, so a full disk can show up
			// here after every write seemed to succeed. The state is therefore tested after both
			// calls.
			if ( file.fail() )
			{
				Logging::log(Severity::Error, TracerTag, "performHop(), unable to flush '" + destination.string() + "' (disk full?).");
				removeQuietly(destination);
				outcome = DownloadOutcome::LocalIO;

				return std::nullopt;
			}

			const auto status = parser.response().statusCode();

			// readResponse() reports progress only with body bytes, so an empty 2xx body would
			// leave the observer without any call; it gets this single one.
			if ( parser.bodyBytesReceived() == 0 && status >= 200 && status <= 299 && progress )
			{
				progress(0, std::nullopt);
			}
		}

		// A connection is worth keeping only if the response ended on received data. A body that
		// ended with the close of the stream leaves nothing to reuse.
		if ( completedOnData && m_options.keepAlive && parser.response().keepConnectionAlive() )
		{
			this->keepIdleConnection(key, std::move(connection));
		}

		Response response{parser.response(), {}};

		if ( sink == BodySink::Memory )
		{
			// The body is moved out of the parser to avoid a copy. With the file sink the second
			// member stays empty.
			response.second = std::move(parser.body());
		}

		return response;
	}

	// Builds the request line, the headers and the body as one text. The caller's headers have
	// passed isRequestHeaderAcceptable() in run(), so they are appended without a new check; a
	// User-Agent or Content-Type among them replaces the client's own.
	std::string
	HTTPSClient::requestText (const char * methodName, HTTPRequest::Method method, const URI & uri, const ConnectionKey & key, const HTTPRequestOptions & options) const
	{
		const bool callerUserAgent = hasHeader(options.headers, "User-Agent");
		const bool callerContentType = hasHeader(options.headers, "Content-Type");

		std::string requestBytes;
		requestBytes.reserve(options.body.size() + 256);

		const auto appendLine = [&requestBytes] (std::string_view name, std::string_view value) {
			requestBytes.append(name);
			requestBytes.append(": ");
			requestBytes.append(value);
			requestBytes.append("\r\n");
		};

		auto resource = uri.resource();

		// The target in the request line must start with a slash: an empty resource becomes "/"
		// and "?q=1" becomes "/?q=1".
		if ( resource.empty() || resource.front() != '/' )
		{
			resource.insert(0, "/");
		}

		requestBytes.append(methodName);
		requestBytes.push_back(' ');
		requestBytes.append(resource);
		requestBytes.append(" HTTP/1.1\r\n");

		const uint16_t defaultPort = key.cleartext ? 80 : 443;
		// The port is named only when it differs from the scheme's default: https on 443 sends
		// "host", on 8443 "host:8443".
		appendLine("Host", key.port == defaultPort ? key.host : key.host + ":" + std::to_string(key.port));

		if ( !callerUserAgent )
		{
			appendLine("User-Agent", m_options.userAgent);
		}

		// Asks for an unencoded body, because the bytes are passed to memory or to the file as
		// they come, with no decompression.
		appendLine("Accept-Encoding", "identity");

		if ( !m_options.keepAlive )
		{
			appendLine("Connection", "close");
		}

		for ( const auto & [name, value] : options.headers )
		{
			appendLine(name, value);
		}

		if ( !options.body.empty() && !options.contentType.empty() && !callerContentType )
		{
			appendLine("Content-Type", options.contentType);
		}

		if ( !options.body.empty() )
		{
			appendLine("Content-Length", std::to_string(options.body.size()));
		}
		else if ( method == HTTPRequest::Method::POST || method == HTTPRequest::Method::PUT || method == HTTPRequest::Method::PATCH )
		{
			// These methods normally carry a body, so an empty one is stated explicitly; some
			// servers refuse such a request without a length.
			appendLine("Content-Length", "0");
		}

		requestBytes.append("\r\n");
		requestBytes.append(options.body);

		return requestBytes;
	}

	bool
	HTTPSClient::isCancelled (const HTTPRequestOptions & options) noexcept
	{
		// Either source is enough to cancel, and the flag is optional, hence the null test before
		// the load.
		return options.stopToken.stop_requested() || (options.cancelFlag != nullptr && options.cancelFlag->load());
	}

	// Creates a connection and opens it along the route in the key: private cleartext, proxy or
	// direct. Returns null on failure, with the outcome set; on success the outcome is left
	// untouched.
	std::unique_ptr< TLSConnection >
	HTTPSClient::openConnection (const ConnectionKey & key, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline, DownloadOutcome & outcome) const
	{
		if ( !key.cleartext && !this->trustReady() )
		{
			Logging::log(Severity::Error, TracerTag, "openConnection(), no trust store to verify '" + key.host + "' against.");
			outcome = DownloadOutcome::TLSFailure;

			return nullptr;
		}

		auto connection = std::make_unique< TLSConnection >(m_context, m_options.tls);
		// The deadline and the cancellation are set before connecting, so that they also apply to
		// the connection attempt.
		connection->setDeadline(deadline);
		connection->setCancellation(options.stopToken, options.cancelFlag);

		bool opened = false;

		if ( key.cleartext )
		{
			opened = connection->connectCleartextPrivate(key.host, key.port);
		}
		else if ( !key.proxyHost.empty() )
		{
			opened = connection->connectViaProxy(key.proxyHost, key.proxyPort, key.host, key.port);
		}
		else
		{
			opened = connection->connect(key.host, key.port);
		}

		if ( opened )
		{
			return connection;
		}

		// The causes are tested in order of precedence: a cancellation or an expired budget is
		// reported as such, and only then is the failure put down to the handshake or the network.
		if ( connection->wasCancelled() )
		{
			outcome = DownloadOutcome::Cancelled;
		}
		else if ( std::chrono::steady_clock::now() >= deadline )
		{
			Logging::log(Severity::Error, TracerTag, "performHop(), the total time budget expired while connecting.");
			outcome = DownloadOutcome::Timeout;
		}
		else
		{
			outcome = connection->handshakeFailed() ? DownloadOutcome::TLSFailure : DownloadOutcome::Unreachable;
		}

		return nullptr;
	}

	// Obtains a connection, writes the request and makes the first read. That read belongs here
	// because a pooled connection closed by the server may accept the write and fail only when the
	// answer is awaited. True means the request was written; the first read may still be empty or
	// zero, which readResponse() interprets.
	bool
	HTTPSClient::sendRequest (const ConnectionKey & key, HTTPRequest::Method method, const std::string & requestBytes, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline,
		std::unique_ptr< TLSConnection > & connection, std::span< char > block, std::optional< size_t > & firstRead, DownloadOutcome & outcome) const
	{
		bool reused = false;
		// Methods whose repetition could act twice on the server take no pooled connection, since
		// a stale one would require sending the request again. Their new connection can still join
		// the pool afterwards.
		const bool idempotent = method != HTTPRequest::Method::POST && method != HTTPRequest::Method::CONNECT && method != HTTPRequest::Method::PATCH;

		if ( idempotent && m_options.keepAlive )
		{
			connection = this->takeIdleConnection(key);
			reused = connection != nullptr;
		}

		if ( reused )
		{
			connection->setDeadline(deadline);
			connection->setCancellation(options.stopToken, options.cancelFlag);
		}
		else
		{
			connection = this->openConnection(key, options, deadline, outcome);

			if ( connection == nullptr )
			{
				return false;
			}
		}

		outcome = DownloadOutcome::Protocol;

		while ( true )
		{
			const bool written = connection->write(requestBytes.data(), requestBytes.size());

			if ( written )
			{
				firstRead = connection->read(block.data(), block.size());
			}

			/* A cancelled exchange tries no other connection. */
			if ( connection->wasCancelled() )
			{
				outcome = DownloadOutcome::Cancelled;

				return false;
			}

			/* A stale keep-alive connection is replaced once by a new one. */
			if ( reused && (!written || !firstRead || *firstRead == 0) )
			{
				// Clearing the flag limits the replacement to one: the second pass works on a new
				// connection, whose failure is final.
				reused = false;
				connection = this->openConnection(key, options, deadline, outcome);

				if ( connection == nullptr )
				{
					return false;
				}

				outcome = DownloadOutcome::Protocol;

				continue;
			}

			if ( !written )
			{
				if ( std::chrono::steady_clock::now() >= deadline )
				{
					outcome = DownloadOutcome::Timeout;
				}

				return false;
			}

			break;
		}

		return true;
	}

	// Reads and parses until the response is complete, moving a 2xx body to the file block by
	// block. An empty result means success; otherwise it holds the cause, and the caller removes
	// the file.
	std::optional< DownloadOutcome >
	HTTPSClient::readResponse (TLSConnection & connection, HTTPResponseParser & parser, std::span< char > block, std::optional< size_t > firstRead, BodySink sink, std::ofstream & file,
		const std::filesystem::path & destination, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline, const ProgressFunction & progress, bool & completedOnData) const
	{
		// The outer optional tells whether the announced length was looked up, the inner one
		// whether it is known. The header is thus examined once, even when it gives no length.
		std::optional< std::optional< uint64_t > > total;
		bool firstPass = true;

		while ( true )
		{
			if ( isCancelled(options) || connection.wasCancelled() )
			{
				Logging::log(Severity::Info, TracerTag, "performHop(), cancelled by the caller.");

				return DownloadOutcome::Cancelled;
			}

			if ( std::chrono::steady_clock::now() >= deadline )
			{
				Logging::log(Severity::Error, TracerTag, "performHop(), the total time budget expired.");

				return DownloadOutcome::Timeout;
			}

			// The first pass consumes what sendRequest() already placed in the block; reading
			// again at this point would overwrite the start of the response.
			const auto received = firstPass ? firstRead : connection.read(block.data(), block.size());
			firstPass = false;

			if ( !received )
			{
				if ( connection.wasCancelled() )
				{
					Logging::log(Severity::Info, TracerTag, "performHop(), cancelled by the caller.");

					return DownloadOutcome::Cancelled;
				}

				if ( std::chrono::steady_clock::now() >= deadline )
				{
					Logging::log(Severity::Error, TracerTag, "performHop(), the total time budget expired while reading.");

					return DownloadOutcome::Timeout;
				}

				return DownloadOutcome::Protocol;
			}

			HTTPResponseParser::Result result;

			if ( *received == 0 )
			{
				// Zero bytes mean that the peer closed the stream. The parser decides whether that
				// ends a body read until close or cuts the response short.
				result = parser.finish();
			}
			else
			{
				result = parser.feed(block.data(), *received);
			}

			if ( result == HTTPResponseParser::Result::Failed )
			{
				return DownloadOutcome::Protocol;
			}

			const auto status = parser.response().statusCode();

			// Past ReadingHead the status is that of the final response. Bodies outside 2xx, such
			// as those of redirects and errors, stay in the parser under the memory bound and do
			// not reach the file.
			if ( sink == BodySink::File && parser.state() != HTTPResponseParser::State::ReadingHead && status >= 200 && status <= 299 && !parser.body().empty() )
			{
				file.write(parser.body().data(), static_cast< std::streamsize >(parser.body().size()));
				// Emptying the body after each write keeps memory use small for large files. The
				// parser's byte counter is separate, so the progress figure and the body limit
				// still cover the whole body.
				parser.body().clear();

				if ( !file )
				{
					Logging::log(Severity::Error, TracerTag, "performHop(), unable to write to '" + destination.string() + "'.");

					return DownloadOutcome::LocalIO;
				}

				if ( progress )
				{
					if ( !total )
					{
						total = announcedLength(parser.response());
					}

					progress(parser.bodyBytesReceived(), *total);
				}
			}

			if ( result == HTTPResponseParser::Result::Complete )
			{
				completedOnData = *received > 0;

				break;
			}

			if ( *received == 0 )
			{
				/* finish() answered neither Complete nor Failed: cannot happen, but never loop on a closed stream. */
				return DownloadOutcome::Protocol;
			}
		}

		return std::nullopt;
	}

	// Chooses the proxy for a host. A proxy set in the options comes first and ignores no_proxy;
	// the environment is consulted only without one and when allowed. False leaves both output
	// arguments untouched.
	bool
	HTTPSClient::resolveProxy (const std::string & host, std::string & proxyHost, uint16_t & proxyPort) const
	{
		auto proxyText = m_options.proxy;

		if ( proxyText.empty() )
		{
			if ( !m_options.useEnvironmentProxy )
			{
				return false;
			}

			if ( const auto noProxy = environmentValue("no_proxy", "NO_PROXY"); !noProxy.empty() && noProxyMatches(host, noProxy) )
			{
				return false;
			}

			proxyText = environmentValue("https_proxy", "HTTPS_PROXY");
		}

		if ( proxyText.empty() )
		{
			return false;
		}

		// Without a scheme, "proxy:3128" could be read as scheme "proxy"; the leading "//" makes
		// the parser take it as host and port.
		const URI proxyURI{proxyText.find("://") != std::string::npos ? proxyText : "//" + proxyText};
		const auto & domain = proxyURI.domain();

		if ( domain.hostname().name().empty() || domain.portRejected() || domain.port() > 65535 )
		{
			Logging::log(Severity::Error, TracerTag, "resolveProxy(), unparseable proxy '" + withoutUserInformation(proxyText) + "'.");

			return false;
		}

		proxyHost = domain.hostname().name();
		proxyPort = domain.port() == 0 ? DefaultProxyPort : static_cast< uint16_t >(domain.port());

		return true;
	}

	// Prepares the trust store on first need. Concurrent first callers wait for the one running
	// it, and a returned result, good or bad, is kept for the client's lifetime. If the callback
	// throws, std::call_once lets a later call try again.
	bool
	HTTPSClient::trustReady () const
	{
		std::call_once(m_trustPrepared, [this] () {
			if ( m_options.prepareTrust )
			{
				m_trustReady = m_options.prepareTrust();
			}
		});

		return m_trustReady;
	}

	// Hands over an idle connection for the key, or null. The caller becomes the owner, so no two
	// exchanges can share one connection. A candidate that fails isOpenAndIdle() is destroyed and
	// the search starts again.
	std::unique_ptr< TLSConnection >
	HTTPSClient::takeIdleConnection (const ConnectionKey & key) const
	{
		while ( true )
		{
			std::unique_ptr< TLSConnection > taken;
			std::vector< std::unique_ptr< TLSConnection > > expired;

			{
				const std::lock_guard< std::mutex > lock{m_poolMutex};
				const auto entry = m_pool.find(key);

				if ( entry == m_pool.end() )
				{
					return nullptr;
				}

				const auto now = std::chrono::steady_clock::now();
				auto & list = entry->second;

				while ( !list.empty() )
				{
					// Connections are appended as they are returned, so taking from the back gives
					// the most recently used one, the least likely to have been closed by the
					// server.
					auto idle = std::move(list.back());
					list.pop_back();

					if ( now - idle.idleSince > MaxIdleTime )
					{
						expired.push_back(std::move(idle.connection));

						continue;
					}

					taken = std::move(idle.connection);

					break;
				}

				if ( list.empty() )
				{
					// Dropping empty lists keeps the map from growing with each host once
					// contacted. The list reference and the iterator are invalid from here on.
					m_pool.erase(entry);
				}
			}

			/* Closed outside the lock. */
			expired.clear();

			if ( taken == nullptr )
			{
				return nullptr;
			}

			// Tested after the lock is released, so a slow check does not hold up other threads;
			// the connection has already left the pool and belongs to this call.
			if ( taken->isOpenAndIdle() )
			{
				return taken;
			}
		}
	}

	// Takes ownership of a finished connection and stores it, or closes it when it is unusable or
	// its list is full.
	void
	HTTPSClient::keepIdleConnection (const ConnectionKey & key, std::unique_ptr< TLSConnection > connection) const
	{
		if ( connection == nullptr || !connection->isEstablished() || connection->wasCancelled() )
		{
			return;
		}

		/* The exchange's cancellation ends with it (its flag may go): the next one gives its own. */
		connection->setDeadline(std::chrono::steady_clock::time_point::max());
		// A stop token or flag left in place could cancel, or outlive its owner, during a later
		// exchange; sendRequest() installs new ones on reuse.
		connection->setCancellation({}, nullptr);

		std::vector< std::unique_ptr< TLSConnection > > discarded;

		{
			const std::lock_guard< std::mutex > lock{m_poolMutex};
			const auto now = std::chrono::steady_clock::now();

			// Expired connections of every key are swept here, since a host that is not contacted
			// again would otherwise keep its own open. The sweep comes before the insertion, so
			// the new entry cannot be caught by it.
			for ( auto entry = m_pool.begin(); entry != m_pool.end(); )
			{
				auto & list = entry->second;

				for ( auto idle = list.begin(); idle != list.end(); )
				{
					if ( now - idle->idleSince > MaxIdleTime )
					{
						discarded.push_back(std::move(idle->connection));
						idle = list.erase(idle);
					}
					else
					{
						++idle;
					}
				}

				// Erasing returns the following entry, so the walk goes on without using an
				// invalid iterator.
				entry = list.empty() ? m_pool.erase(entry) : std::next(entry);
			}

			auto & list = m_pool[key];

			// When the list is full the connection just returned is closed, and those already
			// waiting stay.
			if ( list.size() >= MaxIdleConnectionsPerKey )
			{
				discarded.push_back(std::move(connection));
			}
			else
			{
				list.push_back({std::move(connection), now});
			}
		}

		/* Closed outside the lock. */
		discarded.clear();
	}

	// Counts what the pool holds at this moment, including connections past their idle time that
	// no call has swept yet.
	size_t
	HTTPSClient::idleConnectionCount () const
	{
		const std::lock_guard< std::mutex > lock{m_poolMutex};
		size_t count = 0;

		for ( const auto & [key, list] : m_pool )
		{
			count += list.size();
		}

		return count;
	}
}
