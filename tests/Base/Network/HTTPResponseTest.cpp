#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Network/HTTPResponse.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;
using Version = HTTPHeaders::Version;

TEST(HTTPResponseTest, StatusLinesGiveVersionCodeAndPhrase)
{
	struct Case
	{
		std::string line;
		bool accepted;
		Version version;
		int code;
		std::string phrase;
	};

	const std::vector< Case > cases{
		{"HTTP/1.1 404 Not Found", true, Version::HTTP11, 404, "Not Found"},
		{"HTTP/1.1 204", true, Version::HTTP11, 204, ""},
		{"HTTP/1.1 204 ", true, Version::HTTP11, 204, ""},
		{"HTTP/1.5 200 OK", true, Version::HTTP11, 200, "OK"},
		{"HTTP/1.0 200 OK", true, Version::HTTP10, 200, "OK"},
		{"HTTP/0.9 200 OK", true, Version::HTTP09, 200, "OK"},
		{"HTTP/1.1 200 A phrase with spaces", true, Version::HTTP11, 200, "A phrase with spaces"},
	};

	for ( const auto & testCase : cases )
	{
		HTTPResponse response;

		EXPECT_EQ(response.parseFirstLine(testCase.line), testCase.accepted) << testCase.line;
		EXPECT_EQ(response.version(), testCase.version) << testCase.line;
		EXPECT_EQ(response.statusCode(), testCase.code) << testCase.line;
		EXPECT_EQ(response.reasonPhrase(), testCase.phrase) << testCase.line;
	}
}

TEST(HTTPResponseTest, BadStatusLinesAreRefusedWithTheirReason)
{
	const std::vector< std::pair< std::string, std::string > > cases{
		{"HTTP/2 200 OK", "parseFirstLine(), invalid HTTP version : HTTP/2 200 OK"},
		{"HTTP/1.1x 200 OK", "parseFirstLine(), invalid HTTP version : HTTP/1.1x 200 OK"},
		{"HTTP/2.0 200 OK", "parseFirstLine(), invalid HTTP version : HTTP/2.0 200 OK"},
		{"HTTP/1.1 99 Low", "parseFirstLine(), invalid HTTP status code : HTTP/1.1 99 Low"},
		{"HTTP/1.1 600 High", "parseFirstLine(), invalid HTTP status code : HTTP/1.1 600 High"},
		{"HTTP/1.1 2000 Long", "parseFirstLine(), invalid HTTP status code : HTTP/1.1 2000 Long"},
		{"HTTP/1.1 +20 Sign", "parseFirstLine(), invalid HTTP status code : HTTP/1.1 +20 Sign"},
		{"HTTP/1.1", "parseFirstLine(), invalid HTTP status line : HTTP/1.1"},
		{"HTTP/1.1 200 O\x01K", "parseFirstLine(), a control character in the reason phrase, refused."},
	};

	for ( const auto & [line, message] : cases )
	{
		Ovl::Tests::CapturedLog log;
		HTTPResponse response;

		EXPECT_FALSE(response.parseFirstLine(line)) << line;
		EXPECT_EQ(log.count(Severity::Error, "Network::HTTPResponse", message), 1u) << line;
		EXPECT_EQ(response.reasonPhrase(), "") << line;
	}
}

TEST(HTTPResponseTest, KeepAliveFollowsVersionAndConnectionField)
{
	struct Case
	{
		Version version;
		std::string connection;
		bool keepAlive;
	};

	const std::vector< Case > cases{
		{Version::HTTP11, "", true},
		{Version::HTTP11, "CLOSE", false},
		{Version::HTTP11, "close", false},
		{Version::HTTP11, "keep-alive, Upgrade", true},
		{Version::HTTP10, "Keep-Alive", true},
		{Version::HTTP10, "", false},
		{Version::HTTP20, "", false},
	};

	for ( const auto & testCase : cases )
	{
		HTTPResponse response{200, "OK", testCase.version};

		if ( !testCase.connection.empty() )
		{
			response.add("Connection", testCase.connection);
		}

		EXPECT_EQ(response.keepConnectionAlive(), testCase.keepAlive) << testCase.connection;
	}
}

TEST(HTTPResponseTest, WritesTheHeadAndNothingForHTTP09)
{
	EXPECT_EQ(HTTPResponse(200, "", Version::HTTP11).toString(), "HTTP/1.1 200 \r\n\r\n");

	HTTPResponse withField{404, "Not Found"};
	withField.add("Content-Length", "0");
	EXPECT_EQ(withField.toString(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

	EXPECT_EQ(HTTPResponse(200, "OK", Version::HTTP09).toString(), "");

	const HTTPResponse fresh;
	EXPECT_EQ(fresh.statusCode(), 0);
	EXPECT_EQ(fresh.version(), Version::HTTP11);
	EXPECT_FALSE(fresh.isValid());
}

TEST(HTTPResponseTest, ControlCharactersNeverReachThePhrase)
{
	Ovl::Tests::CapturedLog log;

	const HTTPResponse constructed{200, "O\r\nK"};
	EXPECT_EQ(constructed.reasonPhrase(), "");
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPResponse", "HTTPResponse(), a control character in the reason phrase, refused: the text stays empty."), 1u);

	HTTPResponse response{200, "OK"};
	EXPECT_FALSE(response.setTextResponse("bad\n"));
	EXPECT_EQ(response.reasonPhrase(), "OK");
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPResponse", "setTextResponse(), a control character in the reason phrase, refused."), 1u);
	EXPECT_TRUE(response.setTextResponse("Fine\tnow"));
	EXPECT_EQ(response.reasonPhrase(), "Fine\tnow");
}

TEST(HTTPResponseTest, AHeadFedOneByteAtATimeParsesLikeOneBlock)
{
	const std::string wire{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\nX-Empty:\r\n\r\n"};

	HTTPResponse whole;
	ASSERT_TRUE(whole.parse(wire.substr(0, wire.size() - 2)));

	/* A receiver collects bytes until the blank line, then parses the head once. */
	std::string collected;
	HTTPResponse piecewise;
	bool parsed = false;

	for ( const auto byte : wire )
	{
		collected.push_back(byte);

		if ( collected.ends_with("\r\n\r\n") )
		{
			ASSERT_TRUE(piecewise.parse(collected.substr(0, collected.size() - 2)));
			parsed = true;
		}
	}

	ASSERT_TRUE(parsed);
	EXPECT_EQ(piecewise.toString(), whole.toString());
	EXPECT_EQ(piecewise.fields(), whole.fields());
	EXPECT_EQ(piecewise.reasonPhrase(), "Partial Content");
}
