/*
 * Tests parsing a request head into method, target, version and fields, and writing it back with
 * toString(). Failures in the constructor show in isValid() and in traced messages, which the
 * tests compare exactly. The last test joins both directions by parsing what a parsed request has
 * written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Network/HTTPRequest.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;

TEST(HTTPRequestTest, ParsesARequestLineWithTargetAndVersion)
{
	// The constructor takes the head without its closing blank line.
	const HTTPRequest request{"GET /x?y=1 HTTP/1.1\r\nHost: h"};

	EXPECT_EQ(request.method(), HTTPRequest::Method::GET);
	EXPECT_EQ(request.uri().path(), "/x");
	EXPECT_EQ(request.uri().query().value("y"), "1");
	EXPECT_EQ(request.version(), HTTPHeaders::Version::HTTP11);
	EXPECT_EQ(request.value("host"), "h");
	EXPECT_TRUE(request.isValid());
}

TEST(HTTPRequestTest, ARequestLineWithoutVersionStaysHTTP09)
{
	HTTPRequest request{"GET /x"};

	EXPECT_EQ(request.version(), HTTPHeaders::Version::HTTP09);
	request.add("A", "1");
	// Without a version in the request line, none is written back either, so the short form
	// survives a round trip.
	EXPECT_EQ(request.toString(), "GET /x\r\nA: 1\r\n\r\n");
}

TEST(HTTPRequestTest, BadRequestLinesAreRefused)
{
	struct Case
	{
		std::string head;
		std::string message;
	};

	// Methods are matched in upper case only, so "get" fails like the unknown BREW, while "GET"
	// alone fails earlier for want of a target.
	const std::vector< Case > cases{
		{"get /x HTTP/1.1", "parseFirstLine(), invalid method in the request line 'get /x HTTP/1.1'."},
		{"GET", "parseFirstLine(), invalid HTTP request line 'GET'."},
		{"BREW /pot HTTP/1.1", "parseFirstLine(), invalid method in the request line 'BREW /pot HTTP/1.1'."},
	};

	for ( const auto & testCase : cases )
	{
		// A new log for each row keeps the expected count at one.
		Ovl::Tests::CapturedLog log;
		const HTTPRequest request{testCase.head};

		EXPECT_EQ(log.count(Severity::Error, "Network::HTTPRequest", testCase.message), 1u) << testCase.head;
		EXPECT_EQ(log.count(Severity::Error, "Network::HTTPRequest", "HTTPRequest(), unable to parse the HTTP request."), 1u) << testCase.head;
		EXPECT_FALSE(request.isValid()) << testCase.head;
	}
}

TEST(HTTPRequestTest, WritesTheTargetWithALeadingSlash)
{
	const HTTPRequest star{"OPTIONS * HTTP/1.1"};
	EXPECT_EQ(star.toString(), "OPTIONS /* HTTP/1.1\r\n\r\n");

	HTTPRequest absolute;
	absolute.setMethod(HTTPRequest::Method::POST);
	absolute.setURI(URI{"https://user:pw@h.bcde.fg/api/v1?a=b#frag"});
	absolute.add("Content-Length", "0");
	// Only path and query reach the request line: scheme, user, host and fragment are left out. A
	// request built by hand is written as HTTP/1.1, unlike one parsed without a version.
	EXPECT_EQ(absolute.toString(), "POST /api/v1?a=b HTTP/1.1\r\nContent-Length: 0\r\n\r\n");

	Ovl::Tests::CapturedLog log;
	// An empty request writes nothing and traces an error, which callers can detect by the empty
	// text.
	EXPECT_EQ(HTTPRequest{}.toString(), "");
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPRequest", "toString(), the request has no method or no resource, nothing written."), 1u);
}

TEST(HTTPRequestTest, MethodNamesRoundTrip)
{
	// Relies on the methods being numbered 0 to 8 without gaps; one added after them needs a
	// higher bound here.
	for ( int value = 0; value <= 8; ++value )
	{
		const auto method = static_cast< HTTPRequest::Method >(value);

		ASSERT_NE(HTTPRequest::method(method), nullptr);
		EXPECT_EQ(HTTPRequest::parseMethod(HTTPRequest::method(method)), method);
	}

	// None has no text, so the result must be tested for null before it is used as a string.
	EXPECT_EQ(HTTPRequest::method(HTTPRequest::Method::None), nullptr);
	EXPECT_EQ(HTTPRequest::parseMethod("Get"), HTTPRequest::Method::None);
}

TEST(HTTPRequestTest, EveryTruncationOfAHeadParsesWithoutHarm)
{
	Ovl::Tests::CapturedLog log;
	// Mixes an escape, a parameter without value, bytes above 0x7F and a line without colon, so
	// cuts fall inside each of them.
	const std::string head{"POST /a%20b?x=1&y HTTP/1.1\r\nHost: 127.0.0.1:80\r\nContent-Length: 5\r\nX-Bytes: \x80\xFF\r\nBad Line\r\n"};

	for ( size_t length = 0; length <= head.size(); ++length )
	{
		const HTTPRequest request{head.substr(0, length)};
		const auto written = request.toString();

		// Short cuts such as "PO" have no method and write nothing, so there is nothing to parse
		// again. Otherwise the final CRLF, the blank line, is cut off before the text goes back to
		// the constructor.
		if ( !written.empty() )
		{
			/* What a parsed request writes parses again to the same method and target. */
			const HTTPRequest again{written.substr(0, written.size() - 2)};
			EXPECT_EQ(again.method(), request.method()) << length;
			EXPECT_EQ(again.uri().resource(), request.uri().resource()) << length;
		}
	}
}
