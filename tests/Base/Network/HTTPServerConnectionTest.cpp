/*
 * Sends hand-built HTTP text to a live server on the loopback address and compares the raw bytes
 * that come back, so framing, header order and connection closing are tested as well as status and
 * content. Most tests use a fixture that starts a TestHTTPServer, while the two write tests run an
 * HTTPServer with handlers of their own and the two range tests call plain functions without a
 * server. In the fixture tests startServer has to run first, because the port and the Host line
 * that requests are built from exist only afterwards. Requests then go either through get and
 * exchange, one connection each, or through a RawHTTPClient kept open for pipelining, slow reading
 * or early leaving.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/Network/HTTPServer.hpp"
#include "Base/Network/HTTPServerConnection.hpp"
#include "Support/Eventually.hpp"
#include "Support/RawHTTPClient.hpp"
#include "Support/TestHTTPServer.hpp"

using namespace Ovl::Base::Network;
using Ovl::Tests::RawHTTPClient;
using Ovl::Tests::TestHTTPServer;

namespace
{
	// GoogleTest builds a new fixture object for each test, so every test has its own server, port
	// and options and nothing carries over from one to the next.
	class HTTPServerConnectionTest : public testing::Test
	{
		protected:

			// Call this before anything that reads m_server or m_host. The ASSERT leaves only this
			// function when the start fails; the calling test goes on, with m_host still empty.
			void
			startServer (HTTPServerOptions options = {})
			{
				// The options are taken by value, so a test can still read its own copy
				// afterwards, as the size limit test does with maxHeaderBytes.
				m_server = std::make_unique< TestHTTPServer >(std::move(options));
				ASSERT_TRUE(m_server->start());
				// The port is known only once the server has started. The line carries its own
				// line break, so it can be joined directly with a request line before it and other
				// headers after it.
				m_host = "Host: 127.0.0.1:" + std::to_string(m_server->port()) + "\r\n";
			}

			/* One request on a fresh connection; the raw answer. */
			std::string
			exchange (const std::string & request, bool headOnly = false)
			{
				RawHTTPClient client{m_server->port()};
				client.send(request);

				// An answer to HEAD announces a Content-Length but has no body, so the reader must
				// be told not to wait for one.
				return client.readResponse(headOnly);
			}

			// Adds the Host line and the closing blank line itself. Each entry in extraHeaders
			// must therefore end in its own CRLF, and an empty string adds nothing.
			std::string
			get (const std::string & target, const std::string & extraHeaders = {}, const std::string & method = "GET")
			{
				return this->exchange(method + " " + target + " HTTP/1.1\r\n" + m_host + extraHeaders + "\r\n", method == "HEAD");
			}

			// Null until startServer has run.
			std::unique_ptr< TestHTTPServer > m_server;
			std::string m_host;
	};

	// Takes the text before the first CRLF. Without a CRLF, find gives npos and the whole text
	// comes back, so an empty answer gives an empty status that matches no expected one.
	std::string
	statusOf (const std::string & response)
	{
		return response.substr(0, response.find("\r\n"));
	}

	// An answer with no blank line gives the same empty string as one with an empty body. An
	// expected empty body therefore proves little unless the status is checked too.
	std::string
	bodyOf (const std::string & response)
	{
		const auto end = response.find("\r\n\r\n");

		return end == std::string::npos ? std::string{} : response.substr(end + 4);
	}
}

TEST(HTTPServerConnectionRangeTest, ByteRangesFollowTheSingleRangeGrammar)
{
	// The two results together tell three outcomes apart: a range to send, no range but
	// unsatisfiable (answered with 416), and no range with the flag false, where the header is
	// ignored and the whole file is sent.
	struct Case
	{
		std::string header;
		uint64_t size;
		std::optional< ByteRange > range;
		bool unsatisfiable;
	};

	// ByteRange holds an offset and a length, not first and last: 5-100 of 10 bytes is cut to the
	// end and becomes {5, 5}, and the suffix -3 becomes {7, 3}. The twenty-digit numbers exceed
	// the 64-bit maximum of 18446744073709551615 and make the header invalid, whereas the
	// nineteen-digit ones fit, so they count as a start past the end or as an end to be cut back.
	const std::vector< Case > cases{
		{"bytes=0-", 10, ByteRange{0, 10}, false},
		{"bytes=-3", 10, ByteRange{7, 3}, false},
		{"bytes=5-100", 10, ByteRange{5, 5}, false},
		{"bytes=2-2", 10, ByteRange{2, 1}, false},
		{"bytes=-20", 10, ByteRange{0, 10}, false},
		{"bytes=10-", 10, std::nullopt, true},
		{"bytes=-0", 10, std::nullopt, true},
		{"bytes=0-", 0, std::nullopt, true},
		{"bytes=-5", 0, std::nullopt, true},
		{"bytes=3-1", 10, std::nullopt, false},
		{"bytes=0-1,3-4", 10, std::nullopt, false},
		{"bytes= 0-1", 10, std::nullopt, false},
		{"Bytes=0-1", 10, std::nullopt, false},
		{"bytes=", 10, std::nullopt, false},
		{"bytes=5", 10, std::nullopt, false},
		{"bytes=-", 10, std::nullopt, false},
		{"bytes=99999999999999999999-", 10, std::nullopt, false},
		{"bytes=0-99999999999999999999", 10, std::nullopt, false},
		{"bytes=9999999999999999999-", 10, std::nullopt, true},
		{"bytes=0-9999999999999999999", 10, ByteRange{0, 10}, false},
	};

	for ( const auto & testCase : cases )
	{
		// Starts as the opposite of the expected value, so the check below fails if parseByteRange
		// leaves the flag untouched on some path.
		bool unsatisfiable = !testCase.unsatisfiable;

		EXPECT_EQ(parseByteRange(testCase.header, testCase.size, unsatisfiable), testCase.range) << testCase.header;
		EXPECT_EQ(unsatisfiable, testCase.unsatisfiable) << testCase.header;
	}
}

TEST(HTTPServerConnectionRangeTest, ReasonPhrasesCoverTheSentStatuses)
{
	EXPECT_STREQ(reasonPhrase(206), "Partial Content");
	EXPECT_STREQ(reasonPhrase(413), "Content Too Large");
	EXPECT_STREQ(reasonPhrase(431), "Request Header Fields Too Large");
	// A code without an entry of its own gets the general word, not a null pointer, which would be
	// no use in a status line.
	EXPECT_STREQ(reasonPhrase(418), "Error");
}

TEST_F(HTTPServerConnectionTest, AnswersCarryLengthTypeAndConnectionHeaders)
{
	this->startServer();

	// The echo target answers with the method, a colon and the request body, so a GET without a
	// body yields the four bytes "GET:". For HEAD the length is 5, the size of the "HEAD:" that is
	// not sent.
	EXPECT_EQ(this->get("/echo"), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\nGET:");
	EXPECT_EQ(this->get("/echo", {}, "HEAD"), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n");
	EXPECT_EQ(this->get("/nothing"), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
}

TEST_F(HTTPServerConnectionTest, RequestsFedOneByteAtATimeAreAnsweredLikeOneBlock)
{
	this->startServer();
	// Mixed case in the length header, spaces around a value and a query string are all included,
	// so the incremental path has to cope with them too. The length 11 is that of "hello world".
	const std::string request{"POST /echo?x=1 HTTP/1.1\r\n" + m_host + "content-LENGTH: 11\r\nX-Note:  spaced  \r\n\r\nhello world"};

	const auto whole = this->exchange(request);

	RawHTTPClient client{m_server->port()};
	for ( const auto byte : request )
	{
		// A read on the server can now end at any point: inside a header name, between CR and LF,
		// or in the middle of the body. The parser has to keep its state across such cuts.
		ASSERT_TRUE(client.send(std::string_view{&byte, 1}));
	}

	EXPECT_EQ(client.readResponse(), whole);
	EXPECT_EQ(bodyOf(whole), "POST:hello world");
}

TEST_F(HTTPServerConnectionTest, PipelinedRequestsAreAnsweredInOrder)
{
	this->startServer();
	RawHTTPClient client{m_server->port()};

	// Both requests leave in one send, so the server can receive the second together with the
	// first. Only the length of 3 tells it where "one" ends and the next request line begins.
	client.send("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 3\r\n\r\none" + "POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 3\r\n\r\ntwo");
	EXPECT_EQ(bodyOf(client.readResponse()), "POST:one");
	EXPECT_EQ(bodyOf(client.readResponse()), "POST:two");
}

TEST_F(HTTPServerConnectionTest, MalformedOrRefusedRequestsGetTheirStatusAndAClose)
{
	HTTPServerOptions options;
	// Small enough for the 300-byte header to go over it, yet large enough for the other heads in
	// the table, which must fail for their own reason and not for their size.
	options.maxHeaderBytes = 256;
	options.maxBodyBytes = 16;
	this->startServer(options);

	// Adds the blank line that ends the header section. The last case in the table does without
	// it, since it has to be refused while its header section is still unfinished.
	const auto request = [this] (const std::string & head, const std::string & body = {}) {
		return head + "\r\n" + body;
	};

	struct Case
	{
		std::string text;
		std::string status;
	};

	// Some of these hinge on details: two Content-Length headers are refused although they agree,
	// Transfer-Encoding gives 501 even beside a valid length, and the 17-byte body is refused on
	// its announced length alone, as none of it is sent.
	const std::vector< Case > cases{
		{request("GET / HTTP/2.0\r\n" + m_host), "HTTP/1.1 400 Bad Request"},
		{request("GET /\r\n" + m_host), "HTTP/1.1 400 Bad Request"},
		{request(" / HTTP/1.1\r\n" + m_host), "HTTP/1.1 400 Bad Request"},
		{request("GET /echo HTTP/1.1\r\n" + m_host + m_host), "HTTP/1.1 400 Bad Request"},
		{request("GET /echo HTTP/1.1\r\n" + m_host + ": no name\r\n"), "HTTP/1.1 400 Bad Request"},
		{request("GET /echo HTTP/1.1\r\n" + m_host + "no colon\r\n"), "HTTP/1.1 400 Bad Request"},
		{request("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 1x\r\n"), "HTTP/1.1 400 Bad Request"},
		{request("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 1\r\nContent-Length: 1\r\n", "x"), "HTTP/1.1 400 Bad Request"},
		{request("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "abc"), "HTTP/1.1 501 Not Implemented"},
		{request("POST /echo HTTP/1.1\r\n" + m_host), "HTTP/1.1 411 Length Required"},
		{request("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 17\r\n"), "HTTP/1.1 413 Content Too Large"},
		{request("GET /echo HTTP/1.1\r\n" + m_host + "X-Big: " + std::string(300, 'a') + "\r\n"), "HTTP/1.1 431 Request Header Fields Too Large"},
		{"GET /echo HTTP/1.1\r\n" + std::string(400, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
	};

	for ( const auto & testCase : cases )
	{
		RawHTTPClient client{m_server->port()};
		client.send(testCase.text);
		std::string received;

		// The close matters as much as the status: after a refused request the server can't know
		// where the next one would start, so the connection can't be used again.
		EXPECT_TRUE(client.readUntilClosed(received)) << testCase.text;
		EXPECT_EQ(statusOf(received), testCase.status) << testCase.text;
		EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos) << testCase.text;
	}
}

TEST_F(HTTPServerConnectionTest, SizeLimitsAreInclusive)
{
	HTTPServerOptions options;
	options.maxBodyBytes = 16;
	this->startServer(options);

	const auto head = "POST /echo HTTP/1.1\r\n" + m_host;
	// A body of 16 bytes with a limit of 16 is accepted; the table of refused requests above
	// covers 17.
	EXPECT_EQ(bodyOf(this->exchange(head + "Content-Length: 16\r\n\r\n" + std::string(16, 'b'))), "POST:" + std::string(16, 'b'));

	/* A header section of exactly the limit (blank line included) passes; one byte more does not. */
	const std::string start{"GET /echo HTTP/1.1\r\n" + m_host + "X-Pad: "};
	// The 4 stands for the CRLF that ends the padded header and the CRLF of the blank line. The
	// request line counts as well: with a five-digit port, start is 50 bytes long, so the padding
	// is the limit less 54.
	const auto padding = options.maxHeaderBytes - start.size() - 4;
	EXPECT_EQ(statusOf(this->exchange(start + std::string(padding, 'p') + "\r\n\r\n")), "HTTP/1.1 200 OK");
	EXPECT_EQ(statusOf(this->exchange(start + std::string(padding + 1, 'p') + "\r\n\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(HTTPServerConnectionTest, AServerWithoutBodiesRefusesEveryBody)
{
	HTTPServerOptions options;
	options.maxBodyBytes = 0;
	this->startServer(options);

	EXPECT_EQ(statusOf(this->exchange("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 1\r\n\r\nx")), "HTTP/1.1 413 Content Too Large");
	// A missing length stays a 411 even when no body is allowed, and a declared length of zero on
	// the next line is within the limit and gets its answer.
	EXPECT_EQ(statusOf(this->exchange("POST /echo HTTP/1.1\r\n" + m_host + "\r\n")), "HTTP/1.1 411 Length Required");
	EXPECT_EQ(statusOf(this->exchange("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 0\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(HTTPServerConnectionTest, HTTP10AndConnectionCloseEndTheConnectionAfterTheAnswer)
{
	this->startServer();

	// HTTP/1.0 closes without being asked, and the capital in "Close" shows that the option is
	// matched without regard to case. The answer names HTTP/1.1 in both cases.
	for ( const std::string & request : {"GET /echo HTTP/1.0\r\n" + m_host + "\r\n", "GET /echo HTTP/1.1\r\n" + m_host + "Connection: Close\r\n\r\n"} )
	{
		RawHTTPClient client{m_server->port()};
		client.send(request);
		std::string received;

		EXPECT_TRUE(client.readUntilClosed(received)) << request;
		EXPECT_EQ(statusOf(received), "HTTP/1.1 200 OK");
		EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos);
	}

	/* A repeated ordinary header keeps its first value. */
	EXPECT_EQ(statusOf(this->get("/echo", "Accept: a\r\nAccept: b\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(HTTPServerConnectionTest, FilesHonourRangesHeadAndIfRange)
{
	this->startServer();

	struct Case
	{
		std::string target;
		std::string headers;
		std::string method;
		std::string status;
		std::string contentRange;
		std::string body;
	};

	const std::vector< Case > cases{
		{"/file", "", "GET", "HTTP/1.1 200 OK", "", "0123456789"},
		{"/file", "Range: bytes=0-\r\n", "GET", "HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-9/10\r\n", "0123456789"},
		{"/file", "Range: bytes=-3\r\n", "GET", "HTTP/1.1 206 Partial Content", "Content-Range: bytes 7-9/10\r\n", "789"},
		{"/file", "Range: bytes=5-100\r\n", "GET", "HTTP/1.1 206 Partial Content", "Content-Range: bytes 5-9/10\r\n", "56789"},
		{"/file", "Range: bytes=10-\r\n", "GET", "HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */10\r\n", ""},
		{"/file", "Range: bytes=-0\r\n", "GET", "HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */10\r\n", ""},
		{"/file", "Range: bytes=3-1\r\n", "GET", "HTTP/1.1 200 OK", "", "0123456789"},
		{"/file", "Range: bytes=0-1,4-5\r\n", "GET", "HTTP/1.1 200 OK", "", "0123456789"},
		{"/file", "Range: Bytes=0-1\r\n", "GET", "HTTP/1.1 200 OK", "", "0123456789"},
		{"/file", "Range: bytes=2-3\r\nIf-Range: \"tag\"\r\n", "GET", "HTTP/1.1 200 OK", "", "0123456789"},
		{"/file", "Range: bytes=2-3\r\n", "HEAD", "HTTP/1.1 206 Partial Content", "Content-Range: bytes 2-3/10\r\n", ""},
		{"/file", "", "HEAD", "HTTP/1.1 200 OK", "", ""},
		{"/empty", "Range: bytes=0-\r\n", "GET", "HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */0\r\n", ""},
		{"/empty", "", "GET", "HTTP/1.1 200 OK", "", ""},
		{"/missing", "", "GET", "HTTP/1.1 404 Not Found", "", ""},
	};

	for ( const auto & testCase : cases )
	{
		const auto response = this->get(testCase.target, testCase.headers, testCase.method);
		const auto label = testCase.method + " " + testCase.target + " " + testCase.headers;

		EXPECT_EQ(statusOf(response), testCase.status) << label;
		EXPECT_EQ(bodyOf(response), testCase.body) << label;

		// An empty contentRange means that nothing is checked, not that the header must be
		// missing.
		if ( !testCase.contentRange.empty() )
		{
			EXPECT_NE(response.find(testCase.contentRange), std::string::npos) << label << response;
		}

		// The two headers below are looked for only on answers that describe the file itself. The
		// second search spans a line break, so it also fixes the order: X-Extra comes directly
		// before Content-Length.
		if ( testCase.target == "/file" && testCase.status != "HTTP/1.1 416 Range Not Satisfiable" )
		{
			EXPECT_NE(response.find("Accept-Ranges: bytes\r\n"), std::string::npos) << label;
			EXPECT_NE(response.find("X-Extra: 1\r\nContent-Length: "), std::string::npos) << label;
		}
	}

	/* HEAD gives the same head as GET. */
	const auto get = this->get("/file", "Range: bytes=2-3\r\n");
	// Bytes 2-3 make a body of two bytes, so cutting two from the end of the GET answer leaves
	// exactly its head.
	EXPECT_EQ(this->get("/file", "Range: bytes=2-3\r\n", "HEAD"), get.substr(0, get.size() - 2));
}

TEST_F(HTTPServerConnectionTest, LargeFilesArriveByteForByteWholeAndByRangeOnOneConnection)
{
	this->startServer();

	const auto content = TestHTTPServer::largeFileContent();
	const auto size = content.size();
	const auto total = std::to_string(size);

	// For HEAD, length is still the announced Content-Length, though no body follows.
	struct Case
	{
		std::string range;
		std::string method;
		std::string status;
		size_t offset;
		size_t length;
	};

	// Both ends of a range are included: 3500000 - 1000 + 1 gives 3499001, and 3 to 65538 gives
	// 65536. The full GET at the end repeats the first case after two HEAD answers, so a stray
	// body byte from those would show up in its head.
	const std::vector< Case > cases{
		{"", "GET", "HTTP/1.1 200 OK", 0, size},
		{"bytes=1000-3500000", "GET", "HTTP/1.1 206 Partial Content", 1000, 3499001},
		{"bytes=-20000", "GET", "HTTP/1.1 206 Partial Content", size - 20000, 20000},
		{"bytes=5-16", "GET", "HTTP/1.1 206 Partial Content", 5, 12},
		/* The largest body that leaves joined to its head, and the smallest that does not. */
		{"bytes=3-65538", "GET", "HTTP/1.1 206 Partial Content", 3, 65536},
		{"bytes=3-65539", "GET", "HTTP/1.1 206 Partial Content", 3, 65537},
		{"bytes=0-", "HEAD", "HTTP/1.1 206 Partial Content", 0, size},
		{"", "HEAD", "HTTP/1.1 200 OK", 0, size},
		{"", "GET", "HTTP/1.1 200 OK", 0, size},
	};

	/* Every answer on the same keep-alive connection: each body must end exactly where the next head starts. */
	RawHTTPClient client{m_server->port()};

	for ( const auto & testCase : cases )
	{
		const auto label = testCase.method + " " + testCase.range;
		const auto rangeHeader = testCase.range.empty() ? std::string{} : "Range: " + testCase.range + "\r\n";
		client.send(testCase.method + " /large HTTP/1.1\r\n" + m_host + rangeHeader + "\r\n");
		const auto response = client.readResponse(testCase.method == "HEAD");

		// Stops the test at once, since after a wrong answer the later ones on this connection
		// could no longer be matched to their requests.
		ASSERT_EQ(statusOf(response), testCase.status) << label;
		EXPECT_NE(response.find("Content-Length: " + std::to_string(testCase.length) + "\r\n"), std::string::npos) << label;

		if ( testCase.status == "HTTP/1.1 206 Partial Content" )
		{
			// The header names the last byte, not the one after it: offset 5 and length 12 give
			// "bytes 5-16".
			const auto contentRange = "Content-Range: bytes " + std::to_string(testCase.offset) + "-" + std::to_string(testCase.offset + testCase.length - 1) + "/" + total + "\r\n";
			EXPECT_NE(response.find(contentRange), std::string::npos) << label;
		}

		const auto body = bodyOf(response);

		if ( testCase.method == "HEAD" )
		{
			EXPECT_TRUE(body.empty()) << label;
		}
		else
		{
			ASSERT_EQ(body.size(), testCase.length) << label;
			// Comparing inside EXPECT_TRUE prints just the label on failure; EXPECT_EQ would print
			// both strings, which run to megabytes.
			EXPECT_TRUE(body == content.substr(testCase.offset, testCase.length)) << label;
		}
	}

	/* Pipelined: a small answer queued behind a large one comes after all of it. */
	client.send("GET /large HTTP/1.1\r\n" + m_host + "\r\nGET /file HTTP/1.1\r\n" + m_host + "\r\n");
	EXPECT_TRUE(bodyOf(client.readResponse()) == content);
	EXPECT_EQ(bodyOf(client.readResponse()), "0123456789");
}

/* A body handed over goes out after its head in the same answer: whole past a socket buffer, none for HEAD, nothing of
 * it before or after its own answer on a pipelined connection. */
TEST_F(HTTPServerConnectionTest, ABodyHandedOverArrivesWholeAfterItsHead)
{
	this->startServer();
	const auto content = TestHTTPServer::largeFileContent();

	const auto whole = this->get("/taken");
	// The 4 keeps the blank line in the compared part, so the complete head is matched, order
	// included, while the large body is compared separately.
	EXPECT_EQ(whole.substr(0, whole.find("\r\n\r\n") + 4),
		"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Extra: 2\r\nContent-Length: " + std::to_string(content.size()) +
			"\r\nConnection: keep-alive\r\n\r\n");
	EXPECT_TRUE(bodyOf(whole) == content);

	EXPECT_EQ(this->get("/taken", {}, "HEAD"),
		"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Extra: 2\r\nContent-Length: " + std::to_string(content.size()) +
			"\r\nConnection: keep-alive\r\n\r\n");
	EXPECT_EQ(this->get("/taken-empty"), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");

	RawHTTPClient client{m_server->port()};
	// The order puts a small file directly after the large body and an answer with an empty body
	// before the last one, so leftover or missing bytes at any of these joins would spoil the next
	// head.
	client.send("GET /taken HTTP/1.1\r\n" + m_host + "\r\nGET /file HTTP/1.1\r\n" + m_host + "\r\nGET /taken-empty HTTP/1.1\r\n" + m_host +
		"\r\nPOST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 4\r\n\r\nlast");
	EXPECT_TRUE(bodyOf(client.readResponse()) == content);
	EXPECT_EQ(bodyOf(client.readResponse()), "0123456789");
	// The status is checked here because the body is empty by design, and an empty body would look
	// the same as no answer at all.
	EXPECT_EQ(statusOf(client.readResponse()), "HTTP/1.1 200 OK");
	EXPECT_EQ(bodyOf(client.readResponse()), "POST:last");
}

TEST_F(HTTPServerConnectionTest, ARequestSentWhileTheLastAnswerLeavesIsAnswered)
{
	this->startServer();
	const auto content = TestHTTPServer::largeFileContent();
	const std::string next{"GET /file HTTP/1.1\r\n" + m_host + "\r\n"};

	/* How much of the next request arrives while the large body is still on its way (the client reads none of it
	 * yet, so the server waits on a full socket), and whether the client then stops sending. */
	struct Case
	{
		const char * label;
		size_t earlyBytes;
		bool finishSending;
	};

	// Seven bytes end at "GET /fi", and leaving off two bytes holds back just the final CRLF. In
	// the two whole cases nothing remains for the later send.
	const std::vector< Case > cases{
		{"whole", next.size(), false},
		{"cut in its request line", 7, false},
		{"cut before its empty line", next.size() - 2, false},
		{"whole, then the client stops sending", next.size(), true},
	};

	for ( const auto & testCase : cases )
	{
		RawHTTPClient client{m_server->port()};
		client.send("GET /large HTTP/1.1\r\n" + m_host + "\r\n");
		// Gives the server time to start on the large answer and fill the socket, so the next
		// bytes arrive during that answer and not before it.
		std::this_thread::sleep_for(std::chrono::milliseconds{50});
		client.send(std::string_view{next}.substr(0, testCase.earlyBytes));

		if ( testCase.finishSending )
		{
			// Only the sending side ends. The server must not take this for a client that has
			// gone: it still owes the rest of the large body and the answer to the second request.
			client.finishSending();
		}

		const auto large = client.readResponse();
		ASSERT_EQ(statusOf(large), "HTTP/1.1 200 OK") << testCase.label;
		EXPECT_TRUE(bodyOf(large) == content) << testCase.label;

		/* The rest comes once the server has had every chance to take the first part and wait. */
		std::this_thread::sleep_for(std::chrono::milliseconds{50});
		// When everything went out early, earlyBytes equals the length of next. That is still a
		// valid position for substr and yields an empty view.
		client.send(std::string_view{next}.substr(testCase.earlyBytes));
		EXPECT_EQ(bodyOf(client.readResponse()), "0123456789") << testCase.label;

		if ( testCase.finishSending )
		{
			std::string rest;
			// With no further request possible, the server is expected to close by itself once
			// both answers are out, and to send nothing more.
			EXPECT_TRUE(client.readUntilClosed(rest)) << testCase.label;
			EXPECT_EQ(rest, "") << testCase.label;
		}
	}
}

/* Large answers, pipelined, to a reader far slower than the server: the server waits for room again and again, in the
 * middle of a head, a body handed over or a file, and each answer still arrives whole, in order, and nothing but itself. */
TEST_F(HTTPServerConnectionTest, LargeAnswersReachASlowReaderWholeAndInOrder)
{
	this->startServer();
	const auto content = TestHTTPServer::largeFileContent();

	RawHTTPClient client{m_server->port(), 5, 4096};
	// Set before the requests go out, so that reading is slow from the first byte of the first
	// answer.
	client.readSlowly(8192, std::chrono::microseconds{20});
	client.send("GET /taken HTTP/1.1\r\n" + m_host + "\r\nGET /file HTTP/1.1\r\n" + m_host + "\r\nGET /large HTTP/1.1\r\n" + m_host +
		"\r\nHEAD /taken HTTP/1.1\r\n" + m_host + "\r\nGET /taken HTTP/1.1\r\n" + m_host + "\r\nPOST /echo HTTP/1.1\r\n" + m_host +
		"Content-Length: 4\r\n\r\nlast");

	const auto taken = client.readResponse();
	EXPECT_EQ(statusOf(taken), "HTTP/1.1 200 OK");
	EXPECT_TRUE(bodyOf(taken) == content);
	EXPECT_EQ(bodyOf(client.readResponse()), "0123456789");
	EXPECT_TRUE(bodyOf(client.readResponse()) == content);
	// The flag is vital here: without it the reader would take the announced length at its word
	// and swallow the two answers that follow as a body.
	EXPECT_EQ(bodyOf(client.readResponse(true)), "");
	// Compares head and body with the first /taken answer, which shows that handing the body over
	// once does not use it up for later requests.
	EXPECT_TRUE(client.readResponse() == taken);
	EXPECT_EQ(bodyOf(client.readResponse()), "POST:last");
}

/* Raw writes beside answers, empty ones among them, leave in order and leave nothing behind. */
TEST(HTTPServerConnectionWriteTest, RawWritesBesideAnAnswerLeaveInOrderEmptyOnesIncluded)
{
	HTTPServer server{HTTPServerOptions{}};
	// The handler runs once per request and mixes raw writes with a normal answer. All of them
	// must share one output order, or "early " could end up after the head or inside the body.
	ASSERT_TRUE(server.start([] (const std::shared_ptr< HTTPServerConnection > & connection) {
		connection->write("");
		connection->write("early ");
		connection->respond(200, "text/plain", "ok");
		connection->write("");
	}));

	RawHTTPClient client{server.port()};
	const auto request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
	client.send(request + request);

	// The length is 2, for "ok" alone: bytes written raw are not counted in it.
	const std::string answer{"early HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok"};
	std::string received;
	EXPECT_TRUE(client.readUntil(answer + answer, received));
	// Equality over both answers shows that nothing came before, between or in place of them, and
	// that the empty writes put no bytes on the wire.
	EXPECT_EQ(received, answer + answer);

	server.stop();
}

/* A server that stops while a large event is still on its way to a slow reader finishes that event before the last
 * words of the stream: the reader never sees them inside half an event. */
TEST(HTTPServerConnectionWriteTest, TheLastWordsOfAStreamFollowTheEventOnItsWay)
{
	/* Past the largest send buffer the system grows (4 MiB): the event cannot leave whole into the kernel. */
	const std::string event{"data: " + std::string(std::size_t{8} << 20, 'x') + "\n\n"};
	// This and the event are captured by reference in the handlers. Both are declared before the
	// server, so they outlive it.
	constexpr std::string_view Farewell{"event: bye\n\n"};

	HTTPServer server{HTTPServerOptions{}};
	// The first handler starts the stream and queues the event; the second gives the farewell when
	// the server stops. The farewell must wait behind whatever part of the event is still unsent.
	ASSERT_TRUE(server.start(
		[&event] (const std::shared_ptr< HTTPServerConnection > & connection) {
			if ( connection->startStream("text/event-stream", {}, {}, 0) )
			{
				connection->sendStream(event);
			}
		},
		[&Farewell] (const std::shared_ptr< HTTPServerConnection > & connection) { connection->writeNowAndClose(Farewell); }));

	RawHTTPClient client{server.port(), 5, 4096};
	client.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
	std::string head;
	// This read may already take in some bytes of the event after the blank line, which is why
	// head and rest are joined again before the body is cut out.
	ASSERT_TRUE(client.readUntil("\r\n\r\n", head));
	/* The server is left waiting on a full socket, the event cut short. */
	std::this_thread::sleep_for(std::chrono::milliseconds{50});

	std::string rest;
	bool closed = false;
	// Reading has to go on while stop runs, because the remaining event can leave only as the
	// client makes room. Both results belong to this thread until join returns.
	std::thread reader{[&] { closed = client.readUntilClosed(rest); }};
	server.stop();
	reader.join();
	EXPECT_TRUE(closed);

	const auto received = head + rest;
	// If the blank line were missing, npos + 4 would wrap round to 3; the min keeps the position
	// within the text, so substr can't throw and the checks below report the failure.
	const auto body = received.substr(std::min(received.size(), received.find("\r\n\r\n") + 4));
	// The event is 6 + 8388608 + 2 bytes and the farewell 12, so 8388628 are expected. A cut event
	// or a lost farewell shows in the size before the content is compared.
	EXPECT_EQ(body.size(), event.size() + Farewell.size());
	EXPECT_TRUE(body == event + std::string{Farewell});
}

TEST_F(HTTPServerConnectionTest, AClientLeavingDuringALargeAnswerEndsOnlyItsConnection)
{
	this->startServer();
	constexpr size_t Rounds{3};

	/* A file sent from the kernel, and a body handed over in memory; the client's small window keeps the server
	 * waiting for room when it leaves. */
	for ( const std::string target : {"/large", "/taken"} )
	{
		const auto closedBefore = m_server->closedIds().size();

		for ( size_t round = 0; round < Rounds; ++round )
		{
			RawHTTPClient client{m_server->port(), 5, 4096};
			client.send("GET " + target + " HTTP/1.1\r\n" + m_host + "\r\n");
			std::string received;
			// Waiting for the end of the head makes sure that the answer has begun before the
			// client goes out of scope and closes.
			ASSERT_TRUE(client.readUntil("\r\n\r\n", received)) << target;
			/* Gone with most of the body unread: the server's next sends fail (reset or broken pipe). */
		}

		// The server notices a lost client only when a socket operation fails, some time after the
		// close, so the count is polled and not read once.
		EXPECT_TRUE(Ovl::Tests::eventually([&] { return m_server->closedIds().size() >= closedBefore + Rounds; }, std::chrono::seconds{5})) << target;
		// A new connection must still be served, and the same large target must still arrive
		// complete after its earlier answers were broken off.
		EXPECT_EQ(bodyOf(this->get("/file")), "0123456789") << target;
		EXPECT_TRUE(bodyOf(this->get(target)) == TestHTTPServer::largeFileContent()) << target;
	}
}

TEST_F(HTTPServerConnectionTest, StreamsSendEventsAndHeartbeatsUntilTheClientLeaves)
{
	this->startServer();
	// Set before the stream is requested, since the test then waits for a ping.
	m_server->heartbeatSeconds = 1;

	{
		RawHTTPClient client{m_server->port()};
		client.send("GET /stream HTTP/1.1\r\n" + m_host + "\r\n");
		std::string received;

		ASSERT_TRUE(client.readUntil(": ping\n\n", received));
		EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n"));
		// A stream has no known end, so it must not announce a length. For the same reason the
		// client reads up to a marker here and not with readResponse.
		EXPECT_EQ(received.find("Content-Length"), std::string::npos);
		// A missing greeting fails too: find then gives npos, which is not less than any position.
		EXPECT_LT(received.find(TestHTTPServer::StreamHello), received.find(": ping"));
	}

	/* The client has gone: the connection closes and reports its id once. */
	for ( int round = 0; round < 500 && m_server->closedIds().empty(); ++round )
	{
		// Waits 10 ms at most 500 times, about five seconds, and goes on as soon as an id appears.
		std::this_thread::sleep_for(std::chrono::milliseconds{10});
	}

	// Comparing the whole list catches a wrong id as well as one reported twice by this point.
	EXPECT_EQ(m_server->closedIds(), std::vector< uint64_t >{m_server->lastStreamId.load()});
}

TEST_F(HTTPServerConnectionTest, AnIdleClientIsClosedAfterTheIdleTimeOut)
{
	HTTPServerOptions options;
	options.idleTimeoutSeconds = 1;
	options.requestTimeoutSeconds = 1;
	this->startServer(options);

	RawHTTPClient idle{m_server->port()};
	RawHTTPClient partial{m_server->port()};
	// Announces ten body bytes and sends three, so the request stays unfinished, unlike the idle
	// client, which never starts one. The two take different paths to a time-out.
	partial.send("POST /echo HTTP/1.1\r\n" + m_host + "Content-Length: 10\r\n\r\nabc");

	std::string received;
	EXPECT_TRUE(idle.readUntilClosed(received));
	EXPECT_EQ(received, "");
	EXPECT_TRUE(partial.readUntilClosed(received));
	// Neither client gets an error answer: the connection just closes, without a single byte.
	EXPECT_EQ(received, "");
}
