#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "Console/Controller.hpp"
#include "Support/APIClientHarness.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ConsoleObjects.hpp"

using Ovl::Base::Severity;
using Ovl::Base::Network::URI;
using Ovl::Console::Output;
using Ovl::Console::OutputKind;
using Ovl::Net::APIClient;
using Ovl::Net::APIRequestStatus;
using Ovl::Tests::TLSTestServer;

namespace
{
	/* The client attached below "Core" of a console, as the engine core attaches it. */
	class APIClientConsoleTest : public Ovl::Tests::APIClientHarness
	{
		protected:

			struct Answer
			{
				bool success{false};
				std::vector< Output > outputs;

				/* The message of the only output (empty when there is not exactly one). */
				[[nodiscard]]
				std::string
				text () const
				{
					return outputs.size() == 1 ? outputs.front().message : std::string{};
				}
			};

			APIClient &
			attach (APIClient & client)
			{
				EXPECT_TRUE(m_core.registerToConsole(m_console));
				EXPECT_TRUE(client.registerToObject(m_core));

				return client;
			}

			/* Runs one command of the service through the console. */
			Answer
			run (const std::string & command)
			{
				Answer answer;
				answer.success = m_console.executeCommand("Core.NetAPIClientService." + command, answer.outputs);

				return answer;
			}

			Ovl::Console::Controller m_console;
			Ovl::Tests::TestControllable m_core{"Core"};
	};

	/* The text with every "elapsedMS" value written as 0. */
	std::string
	withoutElapsedTimes (std::string text)
	{
		static constexpr std::string_view Key{"\"elapsedMS\":"};

		for ( auto position = text.find(Key); position != std::string::npos; position = text.find(Key, position + 1) )
		{
			const auto digits = position + Key.size();
			const auto end = text.find_first_not_of("0123456789", digits);
			text.replace(digits, end - digits, "0");
		}

		return text;
	}

	/* A JSON answer read back: it must be valid JSON. */
	Json::Value
	parsed (const std::string & text)
	{
		Json::Value document;
		Json::CharReaderBuilder builder;
		std::string errors;
		const std::unique_ptr< Json::CharReader > reader{builder.newCharReader()};
		EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &document, &errors)) << errors << "\n" << text;

		return document;
	}
}

TEST_F(APIClientConsoleTest, QueriesOfAnIdleServiceAnswerCompactDocuments)
{
	this->attach(this->startClient());

	const std::vector< std::pair< std::string, std::string > > cases{
		{"list()", "[]"},
		{"headers()", "[]"},
		{"status(0)", R"j({"ticket":0,"status":"Unknown","note":"not held: never issued, released, or dropped by the retention ceiling (Core/Net/API/MaxRetainedTickets)","inFlight":0,"retained":0})j"},
		{"header(3, Content-Type)", R"({"name":"Content-Type","value":""})"},
		{"isEnabled()", R"({"enabled":true,"retentionCeiling":64,"retained":0,"inFlight":0})"},
		{"events()", R"({"watching":false,"received":0,"dropped":0,"events":[]})"},
	};

	for ( const auto & [command, expected] : cases )
	{
		const auto answer = this->run(command);

		EXPECT_TRUE(answer.success) << command;
		ASSERT_EQ(answer.outputs.size(), 1U) << command;
		EXPECT_EQ(answer.outputs[0].kind, OutputKind::Json) << command;
		EXPECT_EQ(answer.text(), expected) << command;
	}
}

TEST_F(APIClientConsoleTest, IsEnabledSaysWhyCallsAreRefused)
{
	m_settings->setValue(APIClient::EnabledKey, false);
	auto & client = this->attach(this->startClient());

	EXPECT_EQ(this->run("isEnabled()").text(), R"({"enabled":false,"reason":"the setting Core/Net/API/Enabled is false","retentionCeiling":0,"retained":0,"inFlight":0})");

	const auto refused = this->run("get(https://127.0.0.1:1/)");
	EXPECT_FALSE(refused.success);
	EXPECT_EQ(refused.text(), "Call refused (disabled, not https, malformed header, or no thread pool). See the log.");
	EXPECT_EQ(client.retainedCount(), 0U);
}

TEST_F(APIClientConsoleTest, IssuingCommandsAnswerTheirTicket)
{
	this->attach(this->startClient(0));
	const std::string target = "https://127.0.0.1:1/actors";

	/* Without a pool every call ends at once as an error, so the status word is known. */
	EXPECT_EQ(this->run("request(DELETE, " + target + ")").text(), "Ticket #1 (Error). Poll with status(1).");
	EXPECT_EQ(this->run("get(" + target + ")").text(), "Ticket #2. Poll with status(2).");
	EXPECT_EQ(this->run("post(" + target + ", '{}')").text(), "Ticket #3. Poll with status(3).");
	EXPECT_EQ(this->run("request(TRACE, " + target + ")").text(), "Ticket #4 (Error). Poll with status(4).");

	struct Refusal
	{
		const char * command;
		const char * answer;
	};

	const std::vector< Refusal > refusals{
		{"request(post, https://127.0.0.1:1/)", "Unknown HTTP method 'post'."},
		{"request(FETCH, https://127.0.0.1:1/)", "Unknown HTTP method 'FETCH'."},
		{"get(http://127.0.0.1:1/)", "Call refused (disabled, not https, malformed header, or no thread pool). See the log."},
	};

	for ( const auto & refusal : refusals )
	{
		const auto answer = this->run(refusal.command);

		EXPECT_FALSE(answer.success) << refusal.command;
		EXPECT_EQ(answer.text(), refusal.answer) << refusal.command;
	}

	for ( const char * command : {"get()", "status(1, 2)", "status(one)", "watchEvents(maybe)"} )
	{
		const auto answer = this->run(command);

		EXPECT_FALSE(answer.success) << command;
		ASSERT_EQ(answer.outputs.size(), 1U) << command;
		EXPECT_EQ(answer.outputs[0].severity, Severity::Error) << command;
	}

	EXPECT_EQ(m_client->retainedCount(), 4U);
	EXPECT_EQ(this->run("status(1)").text(), R"({"ticket":1,"status":"Error","reason":"BadRequest","inFlight":0,"retained":4})");
}

TEST_F(APIClientConsoleTest, BodiesGoVerbatimWithJSONAsTheDefaultType)
{
	this->attach(this->startClient());
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(201, "application/json", "{}");
	});

	struct Case
	{
		std::string command;
		std::string method;
		std::string body;
		std::string contentType;
	};

	const auto url = m_server->url("/actors");
	const std::vector< Case > cases{
		{"request(POST, " + url + ", '{\"name\":\"x, y\"}')", "POST", R"({"name":"x, y"})", "application/json"},
		{"request(PATCH, " + url + ", 'a=1', application/x-www-form-urlencoded)", "PATCH", "a=1", "application/x-www-form-urlencoded"},
		{"request(PUT, " + url + ")", "PUT", "", ""},
		{"post(" + url + ", '[1,2]')", "POST", "[1,2]", "application/json"},
		{"post(" + url + ", 'plain (text)', text/plain)", "POST", "plain (text)", "text/plain"},
	};

	for ( const auto & testCase : cases )
	{
		const auto answer = this->run(testCase.command);
		ASSERT_TRUE(answer.success) << testCase.command << ": " << answer.text();

		const int ticket = m_client->heldTickets().back().ticket;
		const auto number = std::to_string(ticket);
		const std::set< std::string > expected{"Ticket #" + number + ". Poll with status(" + number + ").",
			"Ticket #" + number + " (Pending). Poll with status(" + number + ").", "Ticket #" + number + " (InFlight). Poll with status(" + number + ")."};
		EXPECT_TRUE(expected.contains(answer.text())) << answer.text();
		ASSERT_TRUE(this->finishes(ticket)) << testCase.command;

		const auto request = m_server->requests().back();
		EXPECT_EQ(request.method, testCase.method) << testCase.command;
		EXPECT_EQ(request.body, testCase.body) << testCase.command;
		EXPECT_EQ(request.header("Content-Type"), testCase.contentType) << testCase.command;
	}
}

TEST_F(APIClientConsoleTest, StatusAndListDescribeFinishedTickets)
{
	const std::string rawBody = std::string{"quote\" backslash\\ tab\t ctl\x01 bs\b nl\n caf\xc3\xa9 /"};
	auto & client = this->attach(this->startClient());
	this->startServer([&rawBody] (const TLSTestServer::Request & request) {
		if ( request.target == "/json" )
		{
			return TLSTestServer::answer(200, "application/json; charset=utf-8", R"({"ok":true})");
		}

		return TLSTestServer::answer(404, "text/plain", rawBody);
	});

	const int missing = client.get(this->url("/missing"));
	ASSERT_TRUE(this->finishes(missing));
	const int json = client.get(this->url("/json"));
	ASSERT_TRUE(this->finishes(json));
	const URI nowhere{"https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/x?key=hidden"};
	const int failed = client.get(nowhere);
	ASSERT_TRUE(this->finishes(failed));

	EXPECT_EQ(this->run("status(1)").text(),
		R"({"ticket":1,"status":"Done","httpStatus":404,"contentType":"text/plain","bodyBytes":)" + std::to_string(rawBody.size()) +
		R"(,"jsonParsed":false,"body":"quote\" backslash\\ tab\t ctl\u0001 bs\u0008 nl\n caf)" + "\xc3\xa9" + R"( /","inFlight":0,"retained":3})");
	EXPECT_EQ(parsed(this->run("status(1)").text())["body"].asString(), rawBody);

	const auto jsonStatus = parsed(this->run("status(2)").text());
	EXPECT_EQ(jsonStatus["status"].asString(), "Done");
	EXPECT_TRUE(jsonStatus["jsonParsed"].asBool());
	EXPECT_EQ(jsonStatus["contentType"].asString(), "application/json; charset=utf-8");

	EXPECT_EQ(this->run("status(3)").text(), R"({"ticket":3,"status":"Error","reason":"Unreachable","inFlight":0,"retained":3})");

	EXPECT_EQ(this->run("list()").text(),
		R"([{"ticket":1,"method":"GET","url":")" + this->url("/missing").redacted() + R"(","status":"Done","httpStatus":404},)" +
		R"({"ticket":2,"method":"GET","url":")" + this->url("/json").redacted() + R"(","status":"Done","httpStatus":200},)" +
		R"({"ticket":3,"method":"GET","url":")" + nowhere.redacted() + R"(","status":"Error","httpStatus":0}])");
	EXPECT_EQ(this->run("list()").text().find("hidden"), std::string::npos);

	EXPECT_EQ(this->run("header(2, content-type)").text(), R"({"name":"content-type","value":"application/json; charset=utf-8"})");
}

TEST_F(APIClientConsoleTest, HousekeepingCommandsAnswerSentences)
{
	this->attach(this->startClient());
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "text/plain", "x");
	});
	ASSERT_TRUE(this->finishes(m_client->get(this->url("/one"))));

	struct Case
	{
		const char * command;
		bool success;
		const char * answer;
	};

	const std::vector< Case > cases{
		{"setHeader(Accept, text/plain)", true, "Default header set; it is sent with every subsequent call."},
		{"setHeader(Content-Length, 5)", false, "Header refused: bad field name, control character in the value, or a framing header the HTTPS client owns."},
		{"setHeader('Bad Name', v)", false, "Header refused: bad field name, control character in the value, or a framing header the HTTPS client owns."},
		{"removeHeader(accept)", true, "Default header removed."},
		{"removeHeader(Accept)", false, "No such default header."},
		{"cancel(1)", true, "Ticket abandoned; a call already on the wire is interrupted (its connection closed), its response is dropped."},
		{"cancel(1)", false, "Unknown ticket, or it was already cancelled."},
		{"release(1)", true, "Ticket released."},
		{"release(1)", false, "Unknown ticket, or it is still in flight (cancel it instead)."},
		{"cancel(99)", false, "Unknown ticket, or it was already cancelled."},
	};

	for ( const auto & testCase : cases )
	{
		const auto answer = this->run(testCase.command);

		EXPECT_EQ(answer.success, testCase.success) << testCase.command;
		ASSERT_EQ(answer.outputs.size(), 1U) << testCase.command;
		EXPECT_EQ(answer.outputs[0].severity, testCase.success ? Severity::Success : Severity::Error) << testCase.command;
		EXPECT_EQ(answer.text(), testCase.answer) << testCase.command;
	}
}

TEST_F(APIClientConsoleTest, CredentialHeadersAreMaskedInAnswersAndTraces)
{
	this->attach(this->startClient());
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "application/json", "{}", "Set-Cookie: session=cookie-secret-value\r\n");
	});

	ASSERT_TRUE(this->run("setHeader(Authorization, 'Bearer header-secret-value')").success);
	ASSERT_TRUE(this->run("setHeader(X-Api-Token, token-secret-value)").success);
	ASSERT_TRUE(this->run("setHeader(Accept, text/plain)").success);

	EXPECT_EQ(this->run("headers()").text(),
		R"([{"name":"Authorization","value":"***"},{"name":"X-Api-Token","value":"***"},{"name":"Accept","value":"text/plain"}])");

	const auto issued = this->run("get(" + m_server->url("/me") + ")");
	ASSERT_TRUE(issued.success);
	ASSERT_TRUE(this->finishes(1));
	EXPECT_EQ(m_server->requests().at(0).header("Authorization"), "Bearer header-secret-value");
	EXPECT_EQ(this->run("header(1, set-cookie)").text(), R"({"name":"set-cookie","value":"***"})");

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_EQ(entry.message.find("secret-value"), std::string::npos) << entry.message;
	}
}

TEST_F(APIClientConsoleTest, EventsKeepTheLatestNotifications)
{
	auto & client = this->attach(this->startClient());

	EXPECT_EQ(this->run("watchEvents(false)").text(), "Notification recording stopped; events() still shows the log.");
	EXPECT_EQ(this->run("watchEvents(true)").text(), "Notification recording started, log cleared: read it with events().");
	EXPECT_EQ(this->run("watchEvents(1)").text(), "Notification recording started, log cleared: read it with events().");
	EXPECT_EQ(client.observerCount(), 1U);

	for ( int index = 1; index <= 70; ++index )
	{
		client.notify(APIClient::ResponseReceived, Ovl::Base::Any{index});
	}

	const auto events = parsed(this->run("events()").text());
	EXPECT_TRUE(events["watching"].asBool());
	EXPECT_EQ(events["received"].asUInt64(), 70U);
	EXPECT_EQ(events["dropped"].asUInt64(), 6U);
	ASSERT_EQ(events["events"].size(), 64U);

	for ( Json::ArrayIndex position = 0; position < 64; ++position )
	{
		const auto & entry = events["events"][position];
		EXPECT_EQ(entry["sequence"].asUInt64(), position + 7);
		EXPECT_EQ(entry["ticket"].asInt(), static_cast< int >(position) + 7);
		EXPECT_EQ(entry["code"].asString(), "ResponseReceived");
		EXPECT_TRUE(entry["onOwnerThread"].asBool());
	}

	/* Starting again clears the log and does not attach twice. */
	EXPECT_TRUE(this->run("watchEvents(true)").success);
	EXPECT_EQ(client.observerCount(), 1U);

	const Ovl::Tests::CapturedLog log;
	client.notify(APIClient::RequestStarted, Ovl::Base::Any{5});
	client.notify(APIClient::RequestsFinished, Ovl::Base::Any{6});
	client.notify(7, Ovl::Base::Any{8});
	client.notify(APIClient::ResponseReceived, Ovl::Base::Any{std::string{"not a ticket"}});
	client.notify(APIClient::ResponseReceived);
	std::thread{[&client] { client.notify(APIClient::RequestStarted, Ovl::Base::Any{9}); }}.join();

	EXPECT_EQ(log.count(Severity::Error, APIClient::NotificationLog::TracerTag,
		"A notification payload is not of the expected type (or is empty): the notification is ignored."), 2U);

	EXPECT_EQ(withoutElapsedTimes(this->run("events()").text()),
		R"({"watching":true,"received":6,"dropped":0,"events":[)"
		R"({"sequence":1,"elapsedMS":0,"code":"RequestStarted","ticket":5,"onOwnerThread":true},)"
		R"({"sequence":2,"elapsedMS":0,"code":"RequestsFinished","onOwnerThread":true},)"
		R"({"sequence":3,"elapsedMS":0,"code":"Unknown","onOwnerThread":true},)"
		R"({"sequence":4,"elapsedMS":0,"code":"ResponseReceived","onOwnerThread":true},)"
		R"({"sequence":5,"elapsedMS":0,"code":"ResponseReceived","onOwnerThread":true},)"
		R"({"sequence":6,"elapsedMS":0,"code":"RequestStarted","ticket":9,"onOwnerThread":false}]})");

	/* Stopping keeps the log readable. */
	EXPECT_TRUE(this->run("watchEvents(0)").success);
	EXPECT_EQ(client.observerCount(), 0U);
	client.notify(APIClient::RequestStarted, Ovl::Base::Any{10});
	const auto stopped = parsed(this->run("events()").text());
	EXPECT_FALSE(stopped["watching"].asBool());
	EXPECT_EQ(stopped["received"].asUInt64(), 6U);
}

TEST_F(APIClientConsoleTest, RecordedCallsShowTheirNotifications)
{
	auto & client = this->attach(this->startClient());
	this->startServer([] (const TLSTestServer::Request &) {
		return TLSTestServer::answer(200, "application/json", "{}");
	});

	ASSERT_TRUE(this->run("watchEvents(true)").success);
	m_server->hold();
	const int first = client.get(this->url("/a"));
	const int second = client.get(this->url("/b"));
	client.dispatchCompleted();
	m_server->open();
	ASSERT_TRUE(this->settles());

	const auto events = parsed(this->run("events()").text())["events"];
	ASSERT_EQ(events.size(), 4U);
	EXPECT_EQ(events[0]["code"].asString(), "RequestStarted");
	EXPECT_EQ(events[0]["ticket"].asInt(), first);
	EXPECT_EQ(events[1]["code"].asString(), "ResponseReceived");
	EXPECT_EQ(events[2]["code"].asString(), "ResponseReceived");
	EXPECT_EQ(events[1]["ticket"].asInt() + events[2]["ticket"].asInt(), first + second);
	EXPECT_EQ(events[3]["code"].asString(), "RequestsFinished");
	EXPECT_FALSE(events[3].isMember("ticket"));
}

TEST_F(APIClientConsoleTest, CommandsCarryTheirHintsAndHelp)
{
	auto & client = this->attach(this->startClient());

	using Ovl::Console::CommandHint;
	const std::vector< std::pair< const char *, CommandHint > > cases{
		{"request", CommandHint::None}, {"get", CommandHint::None}, {"post", CommandHint::None}, {"status", CommandHint::ReadOnly},
		{"header", CommandHint::ReadOnly}, {"list", CommandHint::ReadOnly}, {"release", CommandHint::Destructive}, {"cancel", CommandHint::Destructive},
		{"setHeader", CommandHint::Idempotent}, {"removeHeader", CommandHint::None}, {"headers", CommandHint::ReadOnly},
		{"watchEvents", CommandHint::Idempotent}, {"events", CommandHint::ReadOnly}, {"isEnabled", CommandHint::ReadOnly},
	};

	ASSERT_EQ(client.commands().size(), cases.size());

	for ( const auto & [name, hints] : cases )
	{
		const auto command = client.commands().find(name);
		ASSERT_NE(command, client.commands().end()) << name;
		EXPECT_EQ(command->second.hints, hints) << name;
	}

	const auto & request = client.commands().at("request");
	ASSERT_EQ(request.parameters.size(), 4U);
	EXPECT_FALSE(request.parameters[1].isOptional());
	EXPECT_TRUE(request.parameters[2].isOptional());
	EXPECT_TRUE(request.parameters[3].isOptional());
	EXPECT_EQ(client.commands().at("post").parameters[2].defaultValue()->asString(), "application/json");
	EXPECT_TRUE(request.description.starts_with("Issues an API call and returns a ticket, e.g. request(POST, https://"));
	EXPECT_TRUE(request.description.ends_with("/actors, '{\"name\":\"x\"}', application/json)."));
}
