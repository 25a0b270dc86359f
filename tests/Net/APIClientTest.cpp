#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Net/APIClient.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/Eventually.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/APIClientHarness.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::Severity;
using Ovl::Base::ThreadPool;
using Ovl::Base::Network::DownloadOutcome;
using Ovl::Base::Network::HTTPRequestOptions;
using Ovl::Base::Network::URI;
using Ovl::Net::APIClient;
using Ovl::Net::APIRequestStatus;
using Ovl::Tests::TLSTestServer;
using Method = Ovl::Base::Network::HTTPRequest::Method;

namespace
{
	constexpr auto TracerTag{APIClient::ClassId};

	/* The notifications of a service in order, as (code, ticket); ticket 0 without an int payload. */
	class NotificationRecorder final : public Ovl::Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Ovl::Base::ObservableTrait *, int32_t code, const Ovl::Base::Any & data) override
			{
				const auto * ticket = data.get< int >();
				received.emplace_back(code, ticket != nullptr ? *ticket : 0);

				return true;
			}

			std::vector< std::pair< int32_t, int > > received;
	};

	class APIClientTest : public Ovl::Tests::APIClientHarness
	{
	};
}

TEST_F(APIClientTest, JSONAnswersAreParsedAndOtherBodiesKeptRaw)
{
	struct Case
	{
		const char * name;
		std::string contentType;
		std::string body;
		bool parsed;
		bool warned;
	};

	const std::string nested = std::string(20, '[') + std::string(20, ']');
	const std::vector< Case > cases{
		{"plain JSON", "application/json", R"({"id":7,"name":"x"})", true, false},
		{"vendor type with charset", "application/vnd.api+JSON; charset=utf-8", R"([1,2,3])", true, false},
		{"JSON text declared as plain text", "text/plain", R"({"id":7})", false, false},
		{"no content type", "", R"({"id":7})", false, false},
		{"truncated document", "application/json", R"({"id":7,"na)", false, true},
		{"nesting beyond the limit", "application/json", nested, false, true},
		{"binary bytes", "application/json", std::string{"\0\xff\x80{", 4}, false, true},
		{"empty body", "application/json", "", false, false},
	};

	auto & client = this->startClient();
	const auto * current = &cases.front();
	this->startServer([&current] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, current->contentType, current->body);
	});

	for ( const auto & testCase : cases )
	{
		current = &testCase;
		const int ticket = client.get(this->url("/items"));

		ASSERT_NE(ticket, 0) << testCase.name;
		ASSERT_TRUE(this->finishes(ticket)) << testCase.name;
		EXPECT_EQ(client.requestStatus(ticket), APIRequestStatus::Done) << testCase.name;
		EXPECT_EQ(client.responseStatusCode(ticket), 200) << testCase.name;
		EXPECT_EQ(client.responseBody(ticket), testCase.body) << testCase.name;

		Json::Value document{"untouched"};
		EXPECT_EQ(client.responseJSON(ticket, document), testCase.parsed) << testCase.name;

		if ( testCase.parsed )
		{
			EXPECT_FALSE(document.isString()) << testCase.name;
		}
		else
		{
			EXPECT_EQ(document, Json::Value{"untouched"}) << testCase.name;
		}

		const auto warning = "'" + this->url("/items").redacted() + "' (ticket #" + std::to_string(ticket) + ") declared '" + testCase.contentType +
			"' but its body is not valid JSON; it stays readable as text.";
		EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, warning), testCase.warned ? 1U : 0U) << testCase.name;
	}

	Json::Value document;
	ASSERT_TRUE(client.responseJSON(1, document));
	EXPECT_EQ(document["id"].asInt(), 7);
	EXPECT_EQ(document["name"].asString(), "x");
	EXPECT_EQ(client.responseHeader(1, "content-TYPE"), "application/json");
	EXPECT_EQ(client.responseHeader(1, "X-Absent"), "");
}

TEST_F(APIClientTest, EveryTruncationOfAJSONAnswerStaysReadableText)
{
	const std::string whole = R"({"id":7,"tags":["a","\u00e9"],"n":null,"f":-1.5e3})";
	auto & client = this->startClient();
	size_t length = 0;
	this->startServer([&whole, &length] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "application/json", whole.substr(0, length));
	});

	for ( length = 0; length <= whole.size(); ++length )
	{
		const int ticket = client.get(this->url("/document"));

		ASSERT_TRUE(this->finishes(ticket)) << length;
		EXPECT_EQ(client.requestStatus(ticket), APIRequestStatus::Done) << length;
		EXPECT_EQ(client.responseBody(ticket), whole.substr(0, length)) << length;

		Json::Value document;
		EXPECT_EQ(client.responseJSON(ticket, document), length == whole.size()) << length;
		EXPECT_TRUE(client.release(ticket)) << length;
	}
}

TEST_F(APIClientTest, FailuresAreReportedOnTheTicket)
{
	m_settings->setValue(APIClient::MaxResponseBytesKey, int64_t{64});
	auto & client = this->startClient();
	this->startServer([] (const TLSTestServer::Request & request) {
		if ( request.target == "/missing" )
		{
			return TLSTestServer::answer(404, "application/json", R"({"error":"no such actor"})");
		}

		if ( request.target == "/huge" )
		{
			return TLSTestServer::answer(200, "application/json", "[" + std::string(100, '1') + "]");
		}

		/* A head that announces more than it sends, then the connection closes. */
		return std::string{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"partial\":"};
	});

	const int missing = client.get(this->url("/missing"));
	ASSERT_TRUE(this->finishes(missing));
	EXPECT_EQ(client.requestStatus(missing), APIRequestStatus::Done);
	EXPECT_EQ(client.responseStatusCode(missing), 404);
	EXPECT_EQ(client.requestFailure(missing).outcome, DownloadOutcome::HTTPStatus);
	EXPECT_EQ(client.requestFailure(missing).httpStatus, 404);
	EXPECT_EQ(client.responseBody(missing), R"({"error":"no such actor"})");

	struct Case
	{
		const char * name;
		URI target;
		DownloadOutcome outcome;
	};

	const std::vector< Case > cases{
		{"body over the response ceiling", this->url("/huge"), DownloadOutcome::Protocol},
		{"truncated answer", this->url("/truncated"), DownloadOutcome::Protocol},
		{"nobody listening", URI{"https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/"}, DownloadOutcome::Unreachable},
	};

	for ( const auto & testCase : cases )
	{
		const int ticket = client.get(testCase.target);

		ASSERT_TRUE(this->finishes(ticket)) << testCase.name;
		EXPECT_EQ(client.requestStatus(ticket), APIRequestStatus::Error) << testCase.name;
		EXPECT_EQ(client.requestFailure(ticket).outcome, testCase.outcome) << testCase.name;
		EXPECT_EQ(client.requestFailure(ticket).httpStatus, 0) << testCase.name;
		EXPECT_EQ(client.responseBody(ticket), "") << testCase.name;
		EXPECT_EQ(client.responseHeader(ticket, "Content-Type"), "") << testCase.name;
		EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "'" + testCase.target.redacted() + "' (ticket #" + std::to_string(ticket) + ") failed: " +
			Ovl::Base::Network::to_cstring(testCase.outcome) + "."), 1U) << testCase.name;
	}
}

TEST_F(APIClientTest, RefusedCallsHoldNothingAndUseNoTicketNumber)
{
	auto & client = this->startClient();
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(204, "", "");
	});

	const URI plain{"http://127.0.0.1:1/items?key=hidden"};
	EXPECT_EQ(client.get(plain), 0);
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "Only https:// URLs are callable, '" + plain.redacted() + "' refused."), 1U);
	EXPECT_FALSE(m_traces.anyContains("hidden"));

	HTTPRequestOptions framing;
	framing.headers = {{"Content-Length", "3"}};
	EXPECT_EQ(client.request(Method::POST, this->url("/items"), framing), 0);
	EXPECT_EQ(client.request(Method::None, this->url("/items"), {}), 0);

	EXPECT_EQ(client.get(this->url("/a")), 1);
	EXPECT_EQ(client.get(this->url("/b")), 2);
	EXPECT_TRUE(this->settles());
	EXPECT_EQ(client.retainedCount(), 2U);
	EXPECT_EQ(m_server->requestCount(), 2U);
}

TEST_F(APIClientTest, DisabledOrPoolLessServiceRefusesOrFailsCalls)
{
	{
		m_settings->setValue(APIClient::EnabledKey, false);
		APIClient disabled{*m_settings, m_pool};
		ASSERT_TRUE(disabled.initialize());

		const auto tracesBefore = m_traces.entries().size();
		EXPECT_EQ(disabled.get(URI{"https://127.0.0.1:1/"}), 0);
		EXPECT_EQ(m_traces.entries().size(), tracesBefore);
		EXPECT_FALSE(disabled.isEnabled());
		EXPECT_EQ(disabled.disabledReason(), "the setting Core/Net/API/Enabled is false");
		disabled.terminate();
	}

	m_settings->setValue(APIClient::EnabledKey, true);
	auto & client = this->startClient(0);
	NotificationRecorder recorder;
	recorder.observe(&client);

	const URI target{"https://127.0.0.1:1/"};
	const int ticket = client.get(target);

	ASSERT_EQ(ticket, 1);
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "No thread pool available, '" + target.redacted() + "' fails."), 1U);
	EXPECT_EQ(client.requestStatus(ticket), APIRequestStatus::Error);
	EXPECT_EQ(client.requestFailure(ticket).outcome, DownloadOutcome::BadRequest);
	EXPECT_EQ(client.inFlightCount(), 0U);

	client.dispatchCompleted();
	const std::vector< std::pair< int32_t, int > > expected{{APIClient::RequestStarted, 1}, {APIClient::ResponseReceived, 1}};
	EXPECT_EQ(recorder.received, expected);
}

TEST_F(APIClientTest, DefaultHeadersGoFirstUnlessTheCallSetsThem)
{
	auto & client = this->startClient();
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "text/plain", "ok");
	});

	EXPECT_TRUE(client.setDefaultHeader("X-Trace", "first"));
	EXPECT_TRUE(client.setDefaultHeader("Accept", "text/plain"));
	EXPECT_TRUE(client.setDefaultHeader("x-trace", "replaced"));
	EXPECT_EQ(client.defaultHeaders(), (std::vector< std::pair< std::string, std::string > >{{"X-Trace", "replaced"}, {"Accept", "text/plain"}}));

	for ( const auto & [name, value] : std::vector< std::pair< std::string, std::string > >{{"Content-Length", "1"}, {"X-Split", "a\nb"}, {"Bad Name", "v"}, {"Host", "elsewhere"}} )
	{
		EXPECT_FALSE(client.setDefaultHeader(name, value)) << name;
	}

	HTTPRequestOptions options;
	options.headers = {{"accept", "application/json"}, {"X-Own", "1"}};
	options.body = R"({"name":"x"})";
	options.contentType = "application/json";
	const int ticket = client.request(Method::PUT, this->url("/actors/1"), options);
	ASSERT_TRUE(this->finishes(ticket));

	const auto requests = m_server->requests();
	ASSERT_EQ(requests.size(), 1U);
	const auto & head = requests[0].head;
	EXPECT_EQ(requests[0].method, "PUT");
	EXPECT_EQ(requests[0].body, R"({"name":"x"})");
	EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
	EXPECT_EQ(head.find("Accept: text/plain"), std::string::npos) << head;
	ASSERT_NE(head.find("X-Trace: replaced\r\naccept: application/json\r\nX-Own: 1\r\n"), std::string::npos) << head;
	EXPECT_EQ(requests[0].header("User-Agent"), "OvalisBase/1.6.0 (linux-64bit-x86_64)");

	EXPECT_TRUE(client.removeDefaultHeader("X-TRACE"));
	EXPECT_FALSE(client.removeDefaultHeader("X-Trace"));
	client.clearDefaultHeaders();
	EXPECT_TRUE(client.defaultHeaders().empty());
}

TEST_F(APIClientTest, CredentialsNeverReachTheTraces)
{
	auto & client = this->startClient();
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "application/json", "{}", "Set-Cookie: session=cookie-secret-value\r\n");
	});

	ASSERT_TRUE(client.setDefaultHeader("Authorization", "Bearer default-secret-value"));
	EXPECT_FALSE(client.setDefaultHeader("X-Api-Token", "token-secret-value\r\nX-Injected: 1"));

	HTTPRequestOptions options;
	options.headers = {{"Cookie", "session=call-secret-value"}};
	const int ticket = client.request(Method::GET, URI{m_server->url("/me?access_token=query-secret-value")}, options);
	ASSERT_TRUE(this->finishes(ticket));
	EXPECT_EQ(m_server->requests().at(0).header("Authorization"), "Bearer default-secret-value");

	HTTPRequestOptions refused;
	refused.headers = {{"Proxy-Authorization", "Basic refused-secret-value\n"}};
	EXPECT_EQ(client.request(Method::GET, this->url("/me"), refused), 0);

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_EQ(entry.message.find("secret-value"), std::string::npos) << entry.message;
	}
}

TEST_F(APIClientTest, RetentionCeilingDropsTheOldestFinishedTickets)
{
	m_settings->setValue(APIClient::MaxRetainedTicketsKey, int64_t{2});
	auto & client = this->startClient();
	auto & server = this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "application/json", "[]");
	});

	const auto warning = "The retention ceiling (2, Core/Net/API/MaxRetainedTickets) dropped the oldest terminal ticket(s). "
						 "Call release(ticket) once a response has been read, otherwise a response may be evicted before anything reads it.";

	/* Unfinished tickets are never dropped: the count may stay above the ceiling. */
	server.hold();

	for ( int ticket = 1; ticket <= 3; ++ticket )
	{
		ASSERT_EQ(client.get(this->url("/items")), ticket);
	}

	EXPECT_EQ(client.retainedCount(), 3U);
	server.open();
	ASSERT_TRUE(this->settles());
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, warning), 0U);

	/* Three finished tickets exceed the ceiling once a fourth call is accepted: the oldest go. */
	server.hold();
	ASSERT_EQ(client.get(this->url("/items")), 4);
	EXPECT_EQ(client.retainedCount(), 2U);
	EXPECT_EQ(client.requestStatus(1), APIRequestStatus::Unknown);
	EXPECT_EQ(client.requestStatus(2), APIRequestStatus::Unknown);
	EXPECT_EQ(client.requestStatus(3), APIRequestStatus::Done);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, warning), 1U);

	ASSERT_EQ(client.get(this->url("/items")), 5);
	ASSERT_EQ(client.get(this->url("/items")), 6);
	EXPECT_EQ(client.requestStatus(3), APIRequestStatus::Unknown);
	EXPECT_EQ(client.retainedCount(), 3U);

	server.open();
	ASSERT_TRUE(this->settles());
	ASSERT_EQ(client.get(this->url("/items")), 7);
	EXPECT_EQ(client.retainedCount(), 2U);
	EXPECT_EQ(client.requestStatus(6), APIRequestStatus::Done);
	/* Later drops are silent. */
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, warning), 1U);
	EXPECT_TRUE(this->settles());
}

TEST_F(APIClientTest, ZeroCeilingKeepsEveryTicket)
{
	m_settings->setValue(APIClient::MaxRetainedTicketsKey, int64_t{0});
	auto & client = this->startClient();
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "text/plain", "x");
	});

	for ( int index = 0; index < 5; ++index )
	{
		ASSERT_TRUE(this->finishes(client.get(this->url("/items"))));
	}

	EXPECT_EQ(client.retainedCount(), 5U);
}

TEST_F(APIClientTest, ReleaseAndCancelFollowTheTicketState)
{
	auto & client = this->startClient();
	auto & server = this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "application/json", R"({"kept":true})");
	});
	NotificationRecorder recorder;
	recorder.observe(&client);

	const int done = client.get(this->url("/done"));
	ASSERT_TRUE(this->finishes(done));

	server.hold();
	const int running = client.get(this->url("/running"));
	ASSERT_TRUE(Ovl::Tests::eventually([&server] { return server.requestCount() == 2; }));
	EXPECT_EQ(client.requestStatus(running), APIRequestStatus::InFlight);
	EXPECT_FALSE(client.release(running));

	EXPECT_TRUE(client.cancel(running));
	EXPECT_FALSE(client.cancel(running));
	server.open();
	ASSERT_TRUE(this->finishes(running));
	EXPECT_EQ(client.requestStatus(running), APIRequestStatus::Cancelled);
	EXPECT_EQ(client.responseBody(running), "");
	EXPECT_EQ(client.responseStatusCode(running), 0);

	/* A finished ticket loses its answer at once; status code and headers stay. */
	EXPECT_TRUE(client.cancel(done));
	EXPECT_EQ(client.requestStatus(done), APIRequestStatus::Cancelled);
	EXPECT_EQ(client.responseBody(done), "");
	EXPECT_EQ(client.responseStatusCode(done), 200);
	Json::Value document;
	EXPECT_FALSE(client.responseJSON(done, document));

	EXPECT_TRUE(client.release(done));
	EXPECT_FALSE(client.release(done));
	EXPECT_EQ(client.requestStatus(done), APIRequestStatus::Unknown);
	EXPECT_FALSE(client.cancel(done));
	EXPECT_FALSE(client.cancel(0));

	EXPECT_TRUE(this->settles());
	/* The cancelled call was never announced as answered. */
	for ( const auto & [code, ticket] : recorder.received )
	{
		EXPECT_FALSE(code == APIClient::ResponseReceived && ticket == running);
	}
}

TEST_F(APIClientTest, ACancelOrAStopInterruptsACallTheServerNeverAnswers)
{
	/* The server reads the request and holds its answer far past the test; the call's own time-out is 20 s. It serves
	 * one connection at a time: each call gets a server of its own. */
	constexpr std::chrono::milliseconds Bound{2000};
	const auto silentServer = [this] () -> TLSTestServer & {
		auto & server = this->startServer([] (const TLSTestServer::Request &) {
			return TLSTestServer::answer(200, "text/plain", "too late");
		});
		server.hold();

		return server;
	};
	auto & client = this->startClient();
	auto * server = &silentServer();

	/* A cancel ends its call at once. */
	const int cancelled = client.get(this->url("/cancelled"));
	ASSERT_TRUE(Ovl::Tests::eventually([server] { return server->requestCount() == 1; }));
	EXPECT_EQ(client.requestStatus(cancelled), APIRequestStatus::InFlight);
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(client.cancel(cancelled));
	ASSERT_TRUE(this->finishes(cancelled));
	EXPECT_LT(std::chrono::steady_clock::now() - start, Bound);
	EXPECT_EQ(client.requestStatus(cancelled), APIRequestStatus::Cancelled);
	EXPECT_EQ(client.requestFailure(cancelled).outcome, DownloadOutcome::Cancelled);

	/* The stop ends every call on the wire: the pool's wait does not wait for the server. */
	server = &silentServer();
	const int stopped = client.get(this->url("/stopped"));
	ASSERT_TRUE(Ovl::Tests::eventually([server] { return server->requestCount() == 1; }));
	EXPECT_EQ(client.requestStatus(stopped), APIRequestStatus::InFlight);
	start = std::chrono::steady_clock::now();
	client.requestStop();
	m_pool->wait();
	EXPECT_LT(std::chrono::steady_clock::now() - start, Bound);
	EXPECT_EQ(client.requestStatus(stopped), APIRequestStatus::Error);
	EXPECT_EQ(client.requestFailure(stopped).outcome, DownloadOutcome::Cancelled);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'" + this->url("/stopped").redacted() + "' (ticket #" + std::to_string(stopped) + ") failed: Cancelled (the service stops: the call was interrupted)."), 1U);
	EXPECT_EQ(m_traces.countStarting(Severity::Error, TracerTag, "'"), 0U);
	server->open();
}

TEST_F(APIClientTest, NotificationsFollowTheBurstOfCalls)
{
	auto & client = this->startClient();
	auto & server = this->startServer([] (const TLSTestServer::Request & request) {
		return request.target == "/fails" ? std::string{"garbage\r\n\r\n"} : TLSTestServer::answer(200, "application/json", "{}");
	});
	NotificationRecorder recorder;
	recorder.observe(&client);

	server.hold();
	const int first = client.get(this->url("/a"));
	const int second = client.get(this->url("/fails"));
	ASSERT_TRUE(Ovl::Tests::eventually([&client] { return client.inFlightCount() == 2; }));

	client.dispatchCompleted();
	const std::vector< std::pair< int32_t, int > > started{{APIClient::RequestStarted, first}};
	EXPECT_EQ(recorder.received, started);

	server.open();
	ASSERT_TRUE(this->settles());

	ASSERT_EQ(recorder.received.size(), 4U);
	EXPECT_EQ(recorder.received[0], started[0]);
	EXPECT_EQ((std::set< std::pair< int32_t, int > >{recorder.received[1], recorder.received[2]}),
		(std::set< std::pair< int32_t, int > >{{APIClient::ResponseReceived, first}, {APIClient::ResponseReceived, second}}));
	EXPECT_EQ(recorder.received[3], (std::pair< int32_t, int >{APIClient::RequestsFinished, 0}));
	EXPECT_EQ(client.requestStatus(second), APIRequestStatus::Error);

	/* Nothing more until the next call. */
	client.dispatchCompleted();
	EXPECT_EQ(recorder.received.size(), 4U);
}

TEST_F(APIClientTest, StoppedTasksNeverRunAndTerminateForgetsEverything)
{
	auto & client = this->startClient(1);
	auto & server = this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "text/plain", "late");
	});

	server.hold();
	const int running = client.get(this->url("/running"));
	const int queued = client.get(this->url("/queued"));
	ASSERT_TRUE(Ovl::Tests::eventually([&server] { return server.requestCount() == 1; }));
	ASSERT_TRUE(client.setDefaultHeader("X-Kept", "1"));

	client.requestStop();
	EXPECT_EQ(client.get(this->url("/after-stop")), 0);
	EXPECT_FALSE(client.isEnabled());
	server.open();
	m_pool->wait();

	/* The queued call was dropped, not sent. */
	EXPECT_EQ(server.requestCount(), 1U);
	EXPECT_EQ(client.requestStatus(queued), APIRequestStatus::Pending);
	EXPECT_NE(client.requestStatus(running), APIRequestStatus::Unknown);

	EXPECT_TRUE(client.terminate());
	EXPECT_EQ(client.retainedCount(), 0U);
	EXPECT_EQ(client.inFlightCount(), 0U);
	EXPECT_TRUE(client.defaultHeaders().empty());
	EXPECT_EQ(client.get(this->url("/after-terminate")), 0);
}

TEST_F(APIClientTest, IdentityAndStartMessages)
{
	auto & client = this->startClient();

	EXPECT_EQ(client.classUID(), Ovl::Base::ObservableTrait::getClassUID("NetAPIClientService"));
	EXPECT_TRUE(client.is(client.classUID()));
	EXPECT_FALSE(client.is(Ovl::Base::ObservableTrait::getClassUID("NetManagerService")));
	EXPECT_EQ(client.consoleName(), "NetAPIClientService");
	EXPECT_TRUE(client.isEnabled());
	EXPECT_EQ(client.maxRetainedTickets(), 64U);
	EXPECT_TRUE(m_traces.anyContains("(trust store loaded on first use, response ceiling 16777216 bytes, keeping 64 terminal ticket(s))."));

	m_settings->setValue(APIClient::CABundleFileKey, std::string{"/nonexistent/bundle.pem"});
	APIClient other{*m_settings, m_pool};
	ASSERT_TRUE(other.initialize());
	EXPECT_TRUE(other.isEnabled());
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag,
		"Unable to load the CA bundle '/nonexistent/bundle.pem' (Core/Net/CABundleFile), continuing with the system trust store alone."), 1U);
	other.terminate();
}
