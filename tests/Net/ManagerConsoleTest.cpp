#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Console/Output.hpp"
#include "Net/Manager.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/LocalServers.hpp"
#include "Support/NetManagerHarness.hpp"
#include "Support/TestHTTPServer.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Ovl::Base::Severity;
using Ovl::Base::Network::URI;
using Ovl::Console::CommandHint;
using Ovl::Console::OutputKind;
using Ovl::Net::DownloadStatus;
using Ovl::Tests::NetManagerHarness;

namespace
{
	/* One console answer: the command's success, then its single output. */
	struct Answer
	{
		bool success{false};
		Severity severity{Severity::Debug};
		OutputKind kind{OutputKind::Text};
		std::string message;
	};

	/* The manager under "Core", a plain-http peer on loopback with a 10-byte "/file", and a way to run command lines. */
	class ManagerConsoleTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_peer.start());
			}

			Net::Manager &
			start ()
			{
				auto & manager = m_harness.start();
				EXPECT_TRUE(manager.registerToObject(m_core));
				EXPECT_TRUE(manager.registerPeer(URI{this->peerURL("/")}, ""));

				return manager;
			}

			[[nodiscard]]
			std::string
			peerURL (const std::string & path) const
			{
				return "http://127.0.0.1:" + std::to_string(m_peer.port()) + path;
			}

			Answer
			run (const std::string & command)
			{
				const auto [success, outputs] = Ovl::Tests::executeLine(m_core, std::string{"NetManagerService."} + command);
				EXPECT_EQ(outputs.size(), 1U) << command;

				if ( outputs.empty() )
				{
					return {};
				}

				return Answer{success, outputs[0].severity, outputs[0].kind, outputs[0].message};
			}

			/* Issues a download from the console and dispatches until its ticket settles. */
			int
			downloadAndSettle (const std::string & url)
			{
				const auto answer = this->run("download(\"" + url + "\")");
				EXPECT_TRUE(answer.success) << answer.message;

				const int ticket = std::stoi(answer.message.substr(answer.message.find('#') + 1));
				(void)m_harness.settle(ticket);

				return ticket;
			}

			Ovl::Tests::TraceCapture m_traces;
			Ovl::Tests::TestHTTPServer m_peer;
			Ovl::Tests::TestControllable m_core{"Core"};
			NetManagerHarness m_harness;
	};
}

TEST_F(ManagerConsoleTest, CommandsAreBoundWithTheirHintsAndParameters)
{
	auto & manager = this->start();

	struct Case
	{
		const char * name;
		CommandHint hints;
		std::vector< std::string > parameters;
	};

	const std::vector< Case > cases{
		{"download", CommandHint::Idempotent, {"url"}},
		{"status", CommandHint::ReadOnly, {"ticket"}},
		{"listCache", CommandHint::ReadOnly, {}},
		{"clearCache", CommandHint::Destructive | CommandHint::Idempotent, {}},
		{"isEnabled", CommandHint::ReadOnly, {}},
	};

	EXPECT_EQ(manager.consoleName(), "NetManagerService");
	EXPECT_EQ(manager.parent(), &m_core);
	ASSERT_EQ(manager.commands().size(), cases.size());

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		const auto found = manager.commands().find(testCase.name);
		ASSERT_NE(found, manager.commands().end());
		EXPECT_EQ(found->second.hints, testCase.hints);

		std::vector< std::string > names;

		for ( const auto & parameter : found->second.parameters )
		{
			names.push_back(parameter.name());
		}

		EXPECT_EQ(names, testCase.parameters);
	}
}

TEST_F(ManagerConsoleTest, DownloadAnswersATicketOrARefusal)
{
	this->start();

	const auto first = this->run("download(\"" + this->peerURL("/file") + "\")");
	EXPECT_TRUE(first.success);
	EXPECT_EQ(first.severity, Severity::Success);
	const std::vector< std::string > issued{
		"Ticket #1 (Pending). Poll with status(1).",
		"Ticket #1 (Transferring). Poll with status(1).",
		"Ticket #1 (Done). Poll with status(1).",
	};
	EXPECT_NE(std::find(issued.begin(), issued.end(), first.message), issued.end()) << first.message;

	/* The same URL keeps its ticket. */
	const auto second = this->run("download(\"" + this->peerURL("/file") + "\")");
	EXPECT_EQ(second.message.substr(0, 10), "Ticket #1 ");
	(void)m_harness.settle(1);
	EXPECT_EQ(this->run("download(\"" + this->peerURL("/file") + "\")").message, "Ticket #1 (Done). Poll with status(1).");

	const std::vector< std::string > refused{
		"http://127.0.0.1:1/not-a-peer.bin",
		"ftp://example.org/file.bin",
	};

	for ( const auto & url : refused )
	{
		SCOPED_TRACE(url);
		const auto answer = this->run("download(\"" + url + "\")");
		EXPECT_FALSE(answer.success);
		EXPECT_EQ(answer.severity, Severity::Error);
		EXPECT_EQ(answer.message, "Download refused (disabled, not https, or no thread pool). See the log.");
	}
}

TEST_F(ManagerConsoleTest, StatusDescribesEachKindOfTicket)
{
	auto & manager = this->start();

	const int done = this->downloadAndSettle(this->peerURL("/file"));
	const int missing = this->downloadAndSettle(this->peerURL("/nothing.bin"));
	const int unreachable = this->downloadAndSettle("https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/x.bin");
	ASSERT_EQ(manager.downloadStatus(done), DownloadStatus::Done);

	struct Case
	{
		int ticket;
		std::string json;
	};

	const auto donePath = (m_harness.cacheDirectory() / Net::Manager::cacheFilenameFor(URI{this->peerURL("/file")})).string();

	const std::vector< Case > cases{
		{done, R"({"bytesReceived":10,"bytesTotal":10,"filepath":")" + donePath + R"(","kept":true,"remaining":0,"status":"Done","ticket":1})"},
		{missing, R"({"bytesReceived":0,"bytesTotal":0,"httpStatus":404,"reason":"HTTPStatus","remaining":0,"status":"Error","ticket":2})"},
		{unreachable, R"({"bytesReceived":0,"bytesTotal":0,"reason":"Unreachable","remaining":0,"status":"Error","ticket":3})"},
		{0, R"({"bytesReceived":0,"bytesTotal":0,"reason":"Success","remaining":0,"status":"Error","ticket":0})"},
		{-4, R"({"bytesReceived":0,"bytesTotal":0,"reason":"Success","remaining":0,"status":"Error","ticket":-4})"},
		{99, R"({"bytesReceived":0,"bytesTotal":0,"reason":"Success","remaining":0,"status":"Error","ticket":99})"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.ticket);
		const auto answer = this->run("status(" + std::to_string(testCase.ticket) + ")");
		EXPECT_TRUE(answer.success);
		EXPECT_EQ(answer.kind, OutputKind::Json);
		EXPECT_EQ(answer.message, testCase.json);
	}

	/* Argument errors come from the console core and reach no ticket. */
	for ( const auto * line : {"status()", "status(1, 2)", "status(\"one\")"} )
	{
		SCOPED_TRACE(line);
		const auto answer = this->run(line);
		EXPECT_FALSE(answer.success);
		EXPECT_EQ(answer.severity, Severity::Error);
	}
}

TEST_F(ManagerConsoleTest, ListAndClearTheCache)
{
	this->start();
	const int ticket = this->downloadAndSettle(this->peerURL("/file"));
	const auto path = (m_harness.cacheDirectory() / Net::Manager::cacheFilenameFor(URI{this->peerURL("/file")})).string();

	const auto listed = this->run("listCache()");
	EXPECT_EQ(listed.kind, OutputKind::Json);
	EXPECT_EQ(listed.message, R"([{"bytes":10,"filepath":")" + path + R"(","url":")" + this->peerURL("/file") + R"("}])");

	const auto cleared = this->run("clearCache()");
	EXPECT_TRUE(cleared.success);
	EXPECT_EQ(cleared.message, "Download cache cleared.");
	EXPECT_EQ(this->run("listCache()").message, "[]");

	/* The Done ticket now points at nothing. */
	EXPECT_NE(this->run("status(" + std::to_string(ticket) + ")").message.find(R"("filepath":"",)"), std::string::npos);
}

TEST_F(ManagerConsoleTest, ListingNeverShowsCredentialsOfURLs)
{
	m_harness.writeCacheFile("a.bin", "aaa");
	m_harness.writeCacheFile("index.json", R"({"Files": [{"URL": "https://user:pa55word@h.org/a.bin?access_token=t0ken", "Filename": "a.bin", "Bytes": 3}]})");
	this->start();

	const auto listed = this->run("listCache()");
	EXPECT_EQ(listed.message.find("pa55word"), std::string::npos) << listed.message;
	EXPECT_EQ(listed.message.find("t0ken"), std::string::npos) << listed.message;
	EXPECT_NE(listed.message.find(R"("url":"https://h.org/a.bin?<redacted>")"), std::string::npos) << listed.message;
}

TEST_F(ManagerConsoleTest, IsEnabledTellsWhyNot)
{
	this->start();
	EXPECT_EQ(this->run("isEnabled()").message, R"({"cacheBudgetBytes":2147483648,"enabled":true})");

	m_harness.settings().set< bool >("Core/Net/DownloadEnabled", false);
	this->start();
	EXPECT_EQ(this->run("isEnabled()").message, R"({"cacheBudgetBytes":0,"enabled":false,"reason":"the setting Core/Net/DownloadEnabled is false"})");

	const auto refused = this->run("download(\"https://example.org/a.bin\")");
	EXPECT_FALSE(refused.success);
}
