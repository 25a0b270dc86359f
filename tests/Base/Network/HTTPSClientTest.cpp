#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Base/Network/HTTPSClient.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Support/Eventually.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedPeer.hpp"
#include "Support/TestCertificatesFixture.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;
using Ovl::Tests::ScriptedPeer;
using Method = HTTPRequest::Method;

namespace
{
	constexpr auto TracerTag{"Network::HTTPSClient"};

	HTTPSClientOptions
	testOptions ()
	{
		HTTPSClientOptions options;
		options.tls.connectTimeout = std::chrono::milliseconds{5000};
		options.tls.handshakeTimeout = std::chrono::milliseconds{5000};
		options.tls.readTimeout = std::chrono::milliseconds{5000};
		options.tls.writeTimeout = std::chrono::milliseconds{5000};
		options.totalTimeoutMs = 20000;
		options.useEnvironmentProxy = false;

		return options;
	}

	/* The connection numbers of the nginx access log lines whose request contains the text. */
	std::vector< std::string >
	connectionsServing (const Ovl::Tests::NginxServer & server, const std::string & text)
	{
		std::vector< std::string > connections;

		for ( const auto & line : server.accessLog() )
		{
			if ( line.find(text) != std::string::npos )
			{
				connections.push_back(line.substr(0, line.find(' ')));
			}
		}

		return connections;
	}

	/* A cleartext peer that records one request head and answers with the given bytes. */
	class RecordingPeer final
	{
		public:

			explicit RecordingPeer (std::string answer)
				: m_peer{[this, answer = std::move(answer)] (int descriptor) {
					auto request = ScriptedPeer::receiveUntil(descriptor, "\r\n\r\n");

					{
						const std::lock_guard< std::mutex > lock{m_requestMutex};
						m_request = std::move(request);
					}

					ScriptedPeer::send(descriptor, answer);
				}}
			{

			}

			[[nodiscard]]
			uint16_t port () const noexcept { return m_peer.port(); }

			[[nodiscard]]
			URI uri (const std::string & path = "/") const { return URI{"http://127.0.0.1:" + std::to_string(this->port()) + path}; }

			/* Complete once the client call has returned (the peer thread may still be running). */
			[[nodiscard]]
			std::string
			request () const
			{
				const std::lock_guard< std::mutex > lock{m_requestMutex};

				return m_request;
			}

		private:

			mutable std::mutex m_requestMutex;
			std::string m_request;
			ScriptedPeer m_peer;
	};

	class HTTPSClientTest : public Ovl::Tests::TestCertificatesFixture
	{
		protected:

			void
			setUpWithCertificates () override
			{
				ASSERT_TRUE(TrustStore::applyCABundleFile(m_context, s_certificates->authority()));
			}

			/* nginx with a few files and redirects. */
			void
			startNginx ()
			{
				const auto plainPort = std::to_string(Ovl::Tests::freeLoopbackPort());
				ASSERT_TRUE(m_nginx.start(s_certificates->certificate("localhost"), s_certificates->key("localhost"),
					"    location = /to-http { return 301 http://localhost/hello.txt; }\n"
					"    location = /to-path { return 302 /hello.txt; }\n"
					"    location = /loop { return 302 /loop; }\n"));
				m_nginx.serve("hello.txt", "Hello, world!\n");
				m_nginx.serve("empty.txt", "");
				m_nginx.serve("large.bin", std::string(300000, 'L'));
			}

			[[nodiscard]]
			URI
			nginxURI (const std::string & path) const
			{
				return URI{"https://localhost:" + std::to_string(m_nginx.port()) + path};
			}

			asio::ssl::context m_context{asio::ssl::context::tls_client};
			Ovl::Tests::NginxServer m_nginx;
			Ovl::Tests::ScratchDirectory m_scratch;
	};
}

TEST_F(HTTPSClientTest, VerifiedFetchReturnsTheBody)
{
	this->startNginx();
	const HTTPSClient client{m_context, testOptions()};
	DownloadReport report;

	const auto response = client.request(Method::GET, this->nginxURI("/hello.txt"), {}, &report);

	ASSERT_TRUE(response.has_value());
	EXPECT_EQ(response->first.statusCode(), 200);
	EXPECT_EQ(response->second, "Hello, world!\n");
	EXPECT_EQ(report.outcome, DownloadOutcome::Success);
	EXPECT_EQ(report.httpStatus, 200);
	EXPECT_EQ(report.contentType, "text/plain");
}

TEST_F(HTTPSClientTest, PooledConnectionServesTheSecondRequest)
{
	this->startNginx();

	for ( const bool keepAlive : {true, false} )
	{
		auto options = testOptions();
		options.keepAlive = keepAlive;
		const HTTPSClient client{m_context, options};
		const auto path = keepAlive ? "/hello.txt?kept" : "/hello.txt?closed";

		ASSERT_TRUE(client.request(Method::GET, this->nginxURI(path), {}).has_value());
		EXPECT_EQ(client.idleConnectionCount(), keepAlive ? 1u : 0u);
		ASSERT_TRUE(client.request(Method::GET, this->nginxURI(path), {}).has_value());
		EXPECT_EQ(client.idleConnectionCount(), keepAlive ? 1u : 0u);

		/* Equal connection numbers: one connection, one TLS handshake. nginx writes its
		 * access log after answering, so the second line may still be on its way. */
		auto connections = connectionsServing(m_nginx, path);
		static_cast< void >(Ovl::Tests::eventually([&] {
			connections = connectionsServing(m_nginx, path);

			return connections.size() >= 2;
		}));
		ASSERT_EQ(connections.size(), 2u);
		EXPECT_EQ(connections[0] == connections[1], keepAlive) << keepAlive;
	}
}

TEST_F(HTTPSClientTest, RedirectsAreFollowedWithinTheirLimits)
{
	this->startNginx();
	const HTTPSClient client{m_context, testOptions()};

	const auto followed = client.request(Method::GET, this->nginxURI("/to-path"), {});
	ASSERT_TRUE(followed.has_value());
	EXPECT_EQ(followed->second, "Hello, world!\n");

	{
		const Ovl::Tests::CapturedLog log;
		DownloadReport report;

		EXPECT_FALSE(client.request(Method::GET, this->nginxURI("/to-http"), {}, &report).has_value());
		EXPECT_EQ(report.outcome, DownloadOutcome::Protocol);
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "resolveRedirect(), refused https -> http downgrade to 'http://localhost/hello.txt'."), 1u);
	}

	{
		const Ovl::Tests::CapturedLog log;
		DownloadReport report;

		EXPECT_FALSE(client.request(Method::GET, this->nginxURI("/loop"), {}, &report).has_value());
		EXPECT_EQ(report.outcome, DownloadOutcome::Protocol);
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "run(), too many redirects (limit 5)."), 1u);
		/* The access log may lag behind the answers. */
		static_cast< void >(Ovl::Tests::eventually([this] { return connectionsServing(m_nginx, "/loop").size() >= 6; }));
		EXPECT_EQ(connectionsServing(m_nginx, "/loop").size(), 6u);
	}

	auto options = testOptions();
	options.maxRedirects = 0;
	const HTTPSClient strict{m_context, options};
	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(strict.request(Method::GET, this->nginxURI("/to-path"), {}).has_value());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "run(), too many redirects (limit 0)."), 1u);
}

TEST_F(HTTPSClientTest, DownloadStreamsTheBodyIntoTheFile)
{
	this->startNginx();
	const HTTPSClient client{m_context, testOptions()};
	const auto destination = m_scratch / "large.bin";
	std::vector< std::pair< uint64_t, std::optional< uint64_t > > > calls;
	DownloadReport report;

	ASSERT_TRUE(client.download(this->nginxURI("/large.bin"), destination, [&calls] (uint64_t received, std::optional< uint64_t > total) {
		calls.emplace_back(received, total);
	}, &report));

	EXPECT_EQ(report.outcome, DownloadOutcome::Success);
	EXPECT_EQ(Ovl::Tests::ScratchDirectory::read(destination), std::string(300000, 'L'));
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls.back().first, 300000u);

	for ( const auto & call : calls )
	{
		EXPECT_EQ(call.second, std::optional< uint64_t >{300000});
	}
}

TEST_F(HTTPSClientTest, DownloadOfAnEmptyBodyReportsProgressOnce)
{
	this->startNginx();
	const HTTPSClient client{m_context, testOptions()};
	const auto destination = m_scratch / "empty.txt";
	std::vector< std::pair< uint64_t, std::optional< uint64_t > > > calls;

	ASSERT_TRUE(client.download(this->nginxURI("/empty.txt"), destination, [&calls] (uint64_t received, std::optional< uint64_t > total) {
		calls.emplace_back(received, total);
	}));

	EXPECT_TRUE(std::filesystem::is_regular_file(destination));
	EXPECT_EQ(std::filesystem::file_size(destination), 0u);
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls.front(), (std::pair< uint64_t, std::optional< uint64_t > >{0, std::nullopt}));
}

TEST_F(HTTPSClientTest, FailedDownloadsLeaveNoFile)
{
	this->startNginx();
	const HTTPSClient client{m_context, testOptions()};
	const auto destination = m_scratch / "out.bin";

	{
		DownloadReport report;
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(client.download(this->nginxURI("/missing"), destination, {}, &report));
		EXPECT_EQ(report.outcome, DownloadOutcome::HTTPStatus);
		EXPECT_EQ(report.httpStatus, 404);
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "download(), the server answered with status 404."), 1u);
		EXPECT_FALSE(std::filesystem::exists(destination));
	}

	{
		const std::atomic< bool > cancel{true};
		HTTPRequestOptions options;
		options.cancelFlag = &cancel;
		DownloadReport report;

		EXPECT_FALSE(client.download(this->nginxURI("/large.bin"), destination, options, {}, &report));
		EXPECT_EQ(report.outcome, DownloadOutcome::Cancelled);
		EXPECT_FALSE(std::filesystem::exists(destination));
	}

	{
		HTTPRequestOptions options;
		options.body = "x";
		DownloadReport report;

		EXPECT_FALSE(client.download(this->nginxURI("/hello.txt"), destination, options, {}, &report));
		EXPECT_EQ(report.outcome, DownloadOutcome::BadRequest);
	}
}

TEST_F(HTTPSClientTest, DownloadKeepsAnUnsuccessfulBodyUnderTheMemoryLimit)
{
	/* A non-2xx body is held in memory, never streamed to the file, so the memory bound applies to it. */
	const std::string large(4096, 'E');
	const std::vector< std::tuple< const char *, std::string, DownloadOutcome, uint16_t > > cases{
		{"404 with a content length over the limit", "HTTP/1.1 404 Not Found\r\nContent-Length: 4096\r\n\r\n" + large, DownloadOutcome::Protocol, 0},
		{"500 chunked over the limit", "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + large + "\r\n0\r\n\r\n", DownloadOutcome::Protocol, 0},
		{"404 until close over the limit", "HTTP/1.1 404 Not Found\r\n\r\n" + large, DownloadOutcome::Protocol, 0},
		{"404 under the limit", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", DownloadOutcome::HTTPStatus, 404},
	};

	auto options = testOptions();
	options.allowPrivateCleartext = true;
	options.maxMemoryBodyBytes = 100;
	const HTTPSClient client{m_context, options};
	const auto destination = m_scratch / "out.bin";

	for ( const auto & [name, answer, outcome, status] : cases )
	{
		RecordingPeer peer{answer};
		DownloadReport report;

		EXPECT_FALSE(client.download(peer.uri("/x"), destination, {}, &report)) << name;
		EXPECT_EQ(report.outcome, outcome) << name;
		EXPECT_EQ(report.httpStatus, status) << name;
		EXPECT_FALSE(std::filesystem::exists(destination)) << name;
	}

	/* A 2xx body of the same size still streams to the file past the memory bound. */
	RecordingPeer peer{"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + large};

	ASSERT_TRUE(client.download(peer.uri("/x"), destination, {}));
	EXPECT_EQ(std::filesystem::file_size(destination), large.size());
}

TEST_F(HTTPSClientTest, UntrustworthyServersAreTLSFailures)
{
	struct Case
	{
		const char * name;
		std::string leaf;
		std::vector< std::string > serverArguments;
	};

	const std::vector< Case > cases{
		{"wrong host name", "other", {}},
		{"expired certificate", "expired", {}},
		{"TLS 1.1 only", "localhost", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}},
	};

	const HTTPSClient client{m_context, testOptions()};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::OpenSSLServer server;
		ASSERT_TRUE(server.start(s_certificates->certificate(testCase.leaf), s_certificates->key(testCase.leaf), testCase.serverArguments));
		DownloadReport report;

		EXPECT_FALSE(client.request(Method::GET, URI{"https://localhost:" + std::to_string(server.port()) + "/"}, {}, &report).has_value()) << testCase.name;
		EXPECT_EQ(report.outcome, DownloadOutcome::TLSFailure) << testCase.name;
		EXPECT_EQ(report.httpStatus, 0) << testCase.name;
	}

	DownloadReport report;
	EXPECT_FALSE(client.request(Method::GET, URI{"https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/"}, {}, &report).has_value());
	EXPECT_EQ(report.outcome, DownloadOutcome::Unreachable);
}

TEST_F(HTTPSClientTest, TunnelThroughTinyproxyAndItsRefusal)
{
	this->startNginx();

	OVALIS_REQUIRE_TOOL("tinyproxy");

	Ovl::Tests::TinyProxy open;
	Ovl::Tests::TinyProxy guarded;
	ASSERT_TRUE(open.start());
	ASSERT_TRUE(guarded.start("user", "secret"));

	auto options = testOptions();
	options.proxy = "127.0.0.1:" + std::to_string(open.port());
	const HTTPSClient client{m_context, options};
	const auto response = client.request(Method::GET, this->nginxURI("/hello.txt"), {});

	ASSERT_TRUE(response.has_value());
	EXPECT_EQ(response->second, "Hello, world!\n");

	options.proxy = "http://user:wrong@127.0.0.1:" + std::to_string(guarded.port());
	const HTTPSClient refused{m_context, options};
	DownloadReport report;
	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(refused.request(Method::GET, this->nginxURI("/hello.txt"), {}, &report).has_value());
	EXPECT_EQ(report.outcome, DownloadOutcome::Unreachable);
	EXPECT_EQ(log.count(Severity::Error, "Network::TLSConnection", "tunnelThroughProxy(), the proxy refused the tunnel (status 407)."), 1u);
}

TEST_F(HTTPSClientTest, EnvironmentProxyUnlessExcluded)
{
	struct Case
	{
		const char * noProxy;
		bool proxied;
	};

	const std::vector< Case > cases{
		{nullptr, true},
		{"*", false},
		{" LOCALHOST ", false},
		{"host", true},
		{".localhost", true},
		{"other,, example.org", true},
	};

	for ( const auto & testCase : cases )
	{
		RecordingPeer proxy{"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"};
		Ovl::Tests::ScopedEnvironment environment;
		environment.set("https_proxy", "127.0.0.1:" + std::to_string(proxy.port())).unset("HTTPS_PROXY").unset("NO_PROXY").assign("no_proxy", testCase.noProxy);

		auto options = testOptions();
		options.useEnvironmentProxy = true;
		const HTTPSClient client{m_context, options};
		const auto target = URI{"https://localhost:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/"};

		EXPECT_FALSE(client.request(Method::GET, target, {}).has_value());

		if ( !testCase.proxied )
		{
			/* Unblocks the peer's accept. */
			Ovl::Tests::loopbackPortAccepts(proxy.port());
		}

		const auto expected = testCase.proxied ? "CONNECT localhost:" + std::to_string(target.domain().port()) + " HTTP/1.1\r\nHost: localhost:" + std::to_string(target.domain().port()) + "\r\n\r\n" : std::string{};

		EXPECT_EQ(proxy.request(), expected) << (testCase.noProxy != nullptr ? testCase.noProxy : "(unset)");
	}
}

TEST_F(HTTPSClientTest, RequestBytesFollowTheMethodAndTheCallerHeaders)
{
	struct Case
	{
		const char * name;
		Method method;
		std::string path;
		HTTPRequestOptions options;
		std::string expected;
	};

	const auto agent = std::string{"User-Agent: OvalisBase/1.0\r\n"};
	const std::vector< Case > cases{
		{"GET without body", Method::GET, "/a?b=c", {}, "GET /a?b=c HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + agent + "Accept-Encoding: identity\r\n\r\n"},
		{"DELETE without body", Method::DELETE, "/", {}, "DELETE / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + agent + "Accept-Encoding: identity\r\n\r\n"},
		{"POST without body", Method::POST, "/", {}, "POST / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + agent + "Accept-Encoding: identity\r\nContent-Length: 0\r\n\r\n"},
		{"PUT with body and type", Method::PUT, "/x", {{{"X-Key", "v"}}, "{}", "application/json", nullptr, {}, {}},
			"PUT /x HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + agent + "Accept-Encoding: identity\r\nX-Key: v\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
		{"caller agent and type win", Method::POST, "/", {{{"user-agent", "Mine"}, {"content-type", "text/plain"}}, "z", "application/json", nullptr, {}, {}},
			"POST / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: identity\r\nuser-agent: Mine\r\ncontent-type: text/plain\r\nContent-Length: 1\r\n\r\nz"},
	};

	auto options = testOptions();
	options.allowPrivateCleartext = true;
	const HTTPSClient client{m_context, options};

	for ( const auto & testCase : cases )
	{
		RecordingPeer peer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
		auto expected = testCase.expected;
		expected.replace(expected.find("PORT"), 4, std::to_string(peer.port()));

		const auto response = client.request(testCase.method, peer.uri(testCase.path), testCase.options);

		ASSERT_TRUE(response.has_value()) << testCase.name;
		EXPECT_EQ(response->second, "ok");
		/* The body was sent with the head; the recorder stops at the blank line. */
		EXPECT_TRUE(expected.starts_with(peer.request())) << testCase.name << "\n" << peer.request();
		EXPECT_EQ(expected.substr(0, expected.find("\r\n\r\n") + 4), peer.request()) << testCase.name;
	}
}

TEST_F(HTTPSClientTest, RefusedRequestsNeverConnect)
{
	const HTTPSClient client{m_context, testOptions()};
	const URI target{"https://localhost:1/"};

	for ( const auto * name : {"Content-Length", "host", "CONNECTION", "Transfer-Encoding", "accept-encoding", "Bad Name"} )
	{
		HTTPRequestOptions options;
		options.headers = {{name, "1"}};
		DownloadReport report;
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(client.request(Method::GET, target, options, &report).has_value()) << name;
		EXPECT_EQ(report.outcome, DownloadOutcome::BadRequest) << name;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, std::string{"run(), the request header '"} + name + "' is refused: bad field name, control character in the value, or a framing header the client owns."), 1u);
	}

	{
		HTTPRequestOptions options;
		options.body = "x";
		options.contentType = "text/plain\r\nX-Injected: 1";
		DownloadReport report;

		EXPECT_FALSE(client.request(Method::POST, target, options, &report).has_value());
		EXPECT_EQ(report.outcome, DownloadOutcome::BadRequest);
	}

	const Ovl::Tests::CapturedLog log;
	DownloadReport report;

	EXPECT_FALSE(client.request(Method::GET, URI{"http://127.0.0.1:1/"}, {}, &report).has_value());
	EXPECT_EQ(report.outcome, DownloadOutcome::BadScheme);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "performHop(), only https URIs with a host are supported (got 'http'; http needs allowPrivateCleartext)."), 1u);
}

TEST_F(HTTPSClientTest, ResponseEndedByCloseCompletesAndIsNotPooled)
{
	auto options = testOptions();
	options.allowPrivateCleartext = true;
	const HTTPSClient client{m_context, options};
	RecordingPeer peer{"HTTP/1.1 200 OK\r\n\r\nuntil close"};

	const auto response = client.request(Method::GET, peer.uri(), {});

	ASSERT_TRUE(response.has_value());
	EXPECT_EQ(response->second, "until close");
	EXPECT_EQ(client.idleConnectionCount(), 0u);
}

TEST_F(HTTPSClientTest, HostileResponsesFailAsProtocolErrors)
{
	const std::vector< std::pair< const char *, std::string > > cases{
		{"body over the memory limit", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n0123456789A"},
		{"huge content length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"},
		{"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
		{"truncated fixed body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort"},
		{"header flood", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'h')},
	};

	auto options = testOptions();
	options.allowPrivateCleartext = true;
	options.maxMemoryBodyBytes = 10;
	const HTTPSClient client{m_context, options};

	for ( const auto & [name, answer] : cases )
	{
		RecordingPeer peer{answer};
		DownloadReport report;

		EXPECT_FALSE(client.request(Method::GET, peer.uri(), {}, &report).has_value()) << name;
		EXPECT_EQ(report.outcome, DownloadOutcome::Protocol) << name;
		EXPECT_EQ(client.idleConnectionCount(), 0u);
	}
}

TEST_F(HTTPSClientTest, CallerHeadersFollowOnlySameOriginRedirects)
{
	auto options = testOptions();
	options.allowPrivateCleartext = true;
	const HTTPSClient client{m_context, options};
	HTTPRequestOptions request;
	request.headers = {{"Authorization", "Bearer secret"}};

	{
		/* A path-only redirect: the second request reuses the pooled connection and keeps the headers. */
		std::string firstRequest;
		std::string secondRequest;
		ScriptedPeer peer{[&] (int descriptor) {
			firstRequest = ScriptedPeer::receiveUntil(descriptor, "\r\n\r\n");
			ScriptedPeer::send(descriptor, "HTTP/1.1 307 Temporary Redirect\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
			secondRequest = ScriptedPeer::receiveUntil(descriptor, "\r\n\r\n");
			ScriptedPeer::send(descriptor, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
		}};

		ASSERT_TRUE(client.request(Method::GET, URI{"http://127.0.0.1:" + std::to_string(peer.port()) + "/first"}, request).has_value());
		EXPECT_TRUE(secondRequest.starts_with("GET /next HTTP/1.1\r\n")) << secondRequest;
		EXPECT_NE(secondRequest.find("Authorization: Bearer secret"), std::string::npos);
	}

	{
		RecordingPeer other{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
		RecordingPeer first{"HTTP/1.1 307 Temporary Redirect\r\nLocation: http://localhost:" + std::to_string(other.port()) + "/next\r\nContent-Length: 0\r\n\r\n"};
		const Ovl::Tests::CapturedLog log;

		ASSERT_TRUE(client.request(Method::GET, first.uri(), request).has_value());
		EXPECT_NE(first.request().find("Authorization: Bearer secret"), std::string::npos);
		EXPECT_TRUE(other.request().starts_with("GET /next HTTP/1.1\r\n"));
		EXPECT_EQ(other.request().find("Authorization"), std::string::npos);
		EXPECT_EQ(log.count(Severity::Info, TracerTag, "run(), the redirect leaves the origin: the caller headers are not forwarded."), 1u);
	}
}

/* One client shared by several threads: fetches and downloads over the shared connection pool,
 * refused connections, and a download cancelled from another thread, all at once. */
TEST_F(HTTPSClientTest, SharedClientServesSeveralThreadsAtOnce)
{
	this->startNginx();
	const std::string bigBody(2 * 1024 * 1024, 'B');
	m_nginx.serve("big.bin", bigBody);

	const HTTPSClient client{m_context, testOptions()};
	const URI refused{"https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/nothing"};

	constexpr int Workers{6};
	constexpr int Rounds{5};
	std::atomic< int > failures{0};
	std::vector< std::thread > threads;

	for ( int worker = 0; worker < Workers; ++worker )
	{
		threads.emplace_back([&, worker] {
			for ( int round = 0; round < Rounds; ++round )
			{
				const auto tag = "?w" + std::to_string(worker) + "r" + std::to_string(round);
				DownloadReport report;
				const auto response = client.request(Method::GET, this->nginxURI("/hello.txt" + tag), {}, &report);

				if ( !response || response->second != "Hello, world!\n" || report.httpStatus != 200 )
				{
					++failures;
				}

				const auto destination = m_scratch / ("large-" + std::to_string(worker) + "-" + std::to_string(round) + ".bin");

				if ( !client.download(this->nginxURI("/large.bin" + tag), destination, nullptr) || std::filesystem::file_size(destination) != 300000 )
				{
					++failures;
				}

				/* Every other worker also meets a refused connection. */
				if ( worker % 2 == 0 )
				{
					DownloadReport refusal;

					if ( client.request(Method::GET, refused, {}, &refusal).has_value() || refusal.outcome != DownloadOutcome::Unreachable )
					{
						++failures;
					}
				}
			}
		});
	}

	/* A download that another thread cancels once its first bytes have arrived. */
	std::atomic< bool > cancel{false};
	std::atomic< bool > receiving{false};
	DownloadReport cancelled;
	std::thread canceller{[&] {
		static_cast< void >(Ovl::Tests::eventually([&] { return receiving.load(); }));
		cancel = true;
	}};
	HTTPRequestOptions cancellable;
	cancellable.cancelFlag = &cancel;
	const auto cancelledFile = m_scratch / "cancelled.bin";
	const bool cancelledDone = client.download(this->nginxURI("/big.bin"), cancelledFile, std::move(cancellable), [&] (uint64_t, std::optional< uint64_t >) {
		receiving = true;
		/* Hold the transfer until the other thread has raised the flag. */
		static_cast< void >(Ovl::Tests::eventually([&] { return cancel.load(); }));
	}, &cancelled);
	canceller.join();

	for ( auto & thread : threads )
	{
		thread.join();
	}

	EXPECT_EQ(failures.load(), 0);
	EXPECT_FALSE(cancelledDone);
	EXPECT_EQ(cancelled.outcome, DownloadOutcome::Cancelled);
	EXPECT_FALSE(std::filesystem::exists(cancelledFile));
	EXPECT_LE(client.idleConnectionCount(), HTTPSClient::MaxIdleConnectionsPerKey);

	/* The pool was shared: some connection served more than one request (nginx writes its log after answering). */
	const auto reused = [this] {
		for ( const auto & line : m_nginx.accessLog() )
		{
			if ( const auto space = line.find(' '); space != std::string::npos && line.compare(space + 1, 2, "1 ") != 0 )
			{
				return true;
			}
		}

		return false;
	};
	EXPECT_TRUE(Ovl::Tests::eventually(reused));

	/* The client stays usable once the threads are gone. */
	EXPECT_TRUE(client.request(Method::GET, this->nginxURI("/hello.txt"), {}).has_value());
}

TEST_F(HTTPSClientTest, TrustIsPreparedOnceAtTheFirstTLSConnectionOnly)
{
	this->startNginx();

	std::atomic< int > preparations{0};
	asio::ssl::context lazyContext{asio::ssl::context::tls_client};
	auto options = testOptions();
	options.prepareTrust = [&] () {
		++preparations;

		return TrustStore::applyCABundleFile(lazyContext, s_certificates->authority());
	};

	{
		const HTTPSClient idle{lazyContext, options};
	}
	EXPECT_EQ(preparations.load(), 0);

	const HTTPSClient client{lazyContext, options};

	for ( int round = 0; round < 3; ++round )
	{
		DownloadReport report;
		const auto response = client.request(Method::GET, this->nginxURI("/hello.txt"), {}, &report);

		ASSERT_TRUE(response.has_value());
		EXPECT_EQ(report.outcome, DownloadOutcome::Success);
	}

	EXPECT_EQ(preparations.load(), 1);

	/* A trust that cannot be prepared fails every TLS exchange without connecting. */
	options.prepareTrust = [] () {
		return false;
	};
	asio::ssl::context untrusted{asio::ssl::context::tls_client};
	const HTTPSClient refused{untrusted, options};
	DownloadReport report;

	EXPECT_FALSE(refused.request(Method::GET, this->nginxURI("/hello.txt"), {}, &report).has_value());
	EXPECT_EQ(report.outcome, DownloadOutcome::TLSFailure);
}

TEST_F(HTTPSClientTest, AStopOrACancelEndsAnExchangeWithASilentPeerAtOnce)
{
	/* The peer accepts and never answers: a TLS client waits in its handshake, a cleartext one for the response. The
	 * time-outs are far longer than the test: only the cancellation can end the wait. A stop token closes the socket
	 * at once; a flag is looked at every TLSConnection::CancelFlagPollInterval. */
	struct Case
	{
		const char * name;
		const char * scheme;
		bool byToken;
	};

	const std::vector< Case > cases{
		{"the handshake, stopped by a token", "https", true},
		{"the response, stopped by a token", "http", true},
		{"the handshake, cancelled by a flag", "https", false},
		{"the response, cancelled by a flag", "http", false},
	};

	constexpr std::chrono::milliseconds CancelAfter{300};
	constexpr std::chrono::milliseconds Bound{1500};

	for ( const auto & test : cases )
	{
		SCOPED_TRACE(test.name);

		std::atomic< bool > connected{false};
		const ScriptedPeer silent{[&connected] (int descriptor) {
			connected = true;
			/* Until the client closes its end. */
			static_cast< void >(ScriptedPeer::receiveUntil(descriptor, "never sent", 1U << 20));
		}};

		auto options = testOptions();
		options.allowPrivateCleartext = true;
		options.tls.connectTimeout = options.tls.handshakeTimeout = options.tls.readTimeout = options.tls.writeTimeout = std::chrono::milliseconds{60000};
		options.totalTimeoutMs = 60000;
		const HTTPSClient client{m_context, options};

		std::stop_source stop;
		std::atomic< bool > flag{false};
		HTTPRequestOptions requestOptions;

		if ( test.byToken )
		{
			requestOptions.stopToken = stop.get_token();
		}
		else
		{
			requestOptions.cancelFlag = &flag;
		}

		std::thread canceller{[&] {
			static_cast< void >(Ovl::Tests::eventually([&] { return connected.load(); }));
			std::this_thread::sleep_for(CancelAfter);

			if ( test.byToken )
			{
				static_cast< void >(stop.request_stop());
			}
			else
			{
				flag = true;
			}
		}};

		const Ovl::Tests::CapturedLog log;
		DownloadReport report;
		const auto start = std::chrono::steady_clock::now();
		const auto response = client.request(Method::GET, URI{std::string{test.scheme} + "://127.0.0.1:" + std::to_string(silent.port()) + "/x"}, requestOptions, &report);
		const auto elapsed = std::chrono::steady_clock::now() - start;
		canceller.join();

		EXPECT_TRUE(connected.load());
		EXPECT_FALSE(response.has_value());
		EXPECT_EQ(report.outcome, DownloadOutcome::Cancelled);
		EXPECT_GE(elapsed, CancelAfter);
		EXPECT_LT(elapsed, Bound) << std::chrono::duration< double >{elapsed}.count() << " s";
		EXPECT_EQ(log.count(Severity::Info, TracerTag, "performHop(), cancelled by the caller."), 1u);
		/* A cancellation is no failure of the connection. */
		for ( const auto & entry : log.entries() )
		{
			EXPECT_NE(entry.severity, Severity::Error) << entry.tag << ": " << entry.message;
		}
		EXPECT_EQ(client.idleConnectionCount(), 0u);
	}
}

TEST_F(HTTPSClientTest, AnExchangeStoppedBeforeItStartsNeverConnects)
{
	std::atomic< bool > connected{false};
	const ScriptedPeer peer{[&connected] (int) {
		connected = true;
	}};

	auto options = testOptions();
	options.allowPrivateCleartext = true;
	const HTTPSClient client{m_context, options};

	std::stop_source stop;
	static_cast< void >(stop.request_stop());
	HTTPRequestOptions requestOptions;
	requestOptions.stopToken = stop.get_token();
	DownloadReport report;

	EXPECT_FALSE(client.request(Method::GET, URI{"http://127.0.0.1:" + std::to_string(peer.port()) + "/x"}, requestOptions, &report).has_value());
	EXPECT_EQ(report.outcome, DownloadOutcome::Cancelled);
	std::this_thread::sleep_for(std::chrono::milliseconds{100});
	EXPECT_FALSE(connected.load());
}
