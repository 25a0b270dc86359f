/*
 * Tests the header storage and parsing shared by HTTP messages, using HTTPResponse as the concrete
 * type. Names and values are validated before they are stored, lookups ignore case, and refused
 * input leaves a trace that CapturedLog counts word for word. Rewording a log message therefore
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Network/HTTPResponse.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;

TEST(HTTPHeadersTest, FieldNamesMustBeTokensAndValuesFreeOfControls)
{
	EXPECT_FALSE(HTTPHeaders::isFieldNameValid(""));
	EXPECT_FALSE(HTTPHeaders::isFieldNameValid("a b"));
	EXPECT_FALSE(HTTPHeaders::isFieldNameValid("a:b"));
	// The two bytes of a UTF-8 letter are refused in a name, while bytes from 0x80 up are accepted
	// in a value below.
	EXPECT_FALSE(HTTPHeaders::isFieldNameValid("a\xC3\xA9"));
	EXPECT_TRUE(HTTPHeaders::isFieldNameValid("X-Custom_9"));
	// These are the punctuation characters the HTTP token grammar allows besides letters and
	// digits.
	EXPECT_TRUE(HTTPHeaders::isFieldNameValid("!#$%&'*+-.^_`|~"));

	EXPECT_TRUE(HTTPHeaders::isFieldValueValid(""));
	EXPECT_TRUE(HTTPHeaders::isFieldValueValid("a\tb"));
	EXPECT_TRUE(HTTPHeaders::isFieldValueValid("\x80\xFF"));
	EXPECT_FALSE(HTTPHeaders::isFieldValueValid("a\nb"));
	EXPECT_FALSE(HTTPHeaders::isFieldValueValid("a\rb"));
	// The explicit length 3 keeps the zero byte in the string; a bare literal would arrive as just
	// "a".
	EXPECT_FALSE(HTTPHeaders::isFieldValueValid(std::string{"a\0b", 3}));
	EXPECT_FALSE(HTTPHeaders::isFieldValueValid("\x7F"));
}

TEST(HTTPHeadersTest, AddKeepsTheFirstValueAndSetReplacesIt)
{
	HTTPResponse response;

	EXPECT_TRUE(response.add("Accept", "a"));
	// Adding a name that exists, in whatever case, succeeds but changes nothing: the first value
	// stays.
	EXPECT_TRUE(response.add("ACCEPT", "b"));
	EXPECT_EQ(response.value("accept"), "a");

	EXPECT_TRUE(response.set("accept", "c"));
	EXPECT_EQ(response.value("Accept"), "c");
	ASSERT_EQ(response.fields().size(), 1u);
	// set() replaces the value under the existing key, so the spelling from the first add() is the
	// one kept.
	EXPECT_EQ(response.fields().begin()->first, "Accept");
	// An absent field reads as empty text, so value() alone cannot tell it from a field stored
	// empty.
	EXPECT_EQ(response.value("missing"), "");
}

TEST(HTTPHeadersTest, RefusedFieldsAreTracedWithTheirEncodedName)
{
	Ovl::Tests::CapturedLog log;
	HTTPResponse response;

	EXPECT_FALSE(response.add("Bad Name", "v"));
	// A line break in the value would start a further header line once written out, so the field
	// is refused whole.
	EXPECT_FALSE(response.set("Good", "line\r\nInjected: yes"));
	EXPECT_TRUE(response.fields().empty());
	// The blank in the name appears as %20, which keeps a malformed name from distorting the log
	// line.
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPHeaders", "add(), the field 'Bad%20Name' has an invalid name or value, refused."), 1u);
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPHeaders", "set(), the field 'Good' has an invalid name or value, refused."), 1u);
}

TEST(HTTPHeadersTest, ParseStoresEveryAcceptableFieldAndReportsTheRest)
{
	Ovl::Tests::CapturedLog log;
	HTTPResponse response;

	// One bad line makes the result false, yet the good lines before it are kept. The blanks
	// around "1" are trimmed, and the last line is examined although no line end follows it.
	EXPECT_FALSE(response.parse("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-One:   1  \r\nno colon here\r\n:empty name"));
	EXPECT_EQ(response.statusCode(), 200);
	EXPECT_EQ(response.value("content-type"), "text/plain");
	EXPECT_EQ(response.value("x-one"), "1");
	EXPECT_EQ(response.fields().size(), 2u);
	EXPECT_EQ(log.count(Severity::Warning, "Network::HTTPHeaders", "parse(), unable to parse header line : no colon here"), 1u);
	EXPECT_EQ(log.count(Severity::Warning, "Network::HTTPHeaders", "parse(), unable to parse header line : :empty name"), 1u);
}

TEST(HTTPHeadersTest, ParseRefusesAnEmptyHeadOrABadStartLine)
{
	Ovl::Tests::CapturedLog log;
	HTTPResponse response;

	EXPECT_FALSE(response.parse("\r\n\r\n"));
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPHeaders", "parse(), the message head is empty, message rejected."), 1u);

	// Four digits are no valid status code. The start line is judged first, so the field after it
	// is never stored.
	EXPECT_FALSE(response.parse("HTTP/1.1 2000 OK\r\nA: b"));
	EXPECT_EQ(log.count(Severity::Error, "Network::HTTPHeaders", "parse(), the start line (request line or status line) was refused, message rejected."), 1u);
	EXPECT_TRUE(response.fields().empty());
}

TEST(HTTPHeadersTest, VersionTextsRoundTrip)
{
	for ( const auto version : {HTTPHeaders::Version::HTTP09, HTTPHeaders::Version::HTTP10, HTTPHeaders::Version::HTTP11, HTTPHeaders::Version::HTTP20,
			  HTTPHeaders::Version::HTTP30} )
	{
		EXPECT_EQ(HTTPHeaders::parseVersion(HTTPHeaders::version(version)), version);
	}

	// A value outside the enumeration gets the text of the oldest version instead of a null
	// pointer.
	EXPECT_STREQ(HTTPHeaders::version(static_cast< HTTPHeaders::Version >(99)), "HTTP/0.9");
	// Version text is case-sensitive, and unknown text gives HTTP09, so a caller cannot tell it
	// from a real HTTP/0.9.
	EXPECT_EQ(HTTPHeaders::parseVersion("http/1.1"), HTTPHeaders::Version::HTTP09);
}

TEST(HTTPHeadersTest, CaseInsensitiveHashAndEqualAgree)
{
	const HTTPHeaders::CaseInsensitiveHash hash;
	const HTTPHeaders::CaseInsensitiveEqual equal;

	// Names that compare equal must hash alike, or a hashed lookup would miss a field written in
	// another case.
	EXPECT_EQ(hash("Content-Length"), hash("content-LENGTH"));
	EXPECT_TRUE(equal("Content-Length", "CONTENT-length"));
	EXPECT_FALSE(equal("Content-Length", "Content-Lengt"));
	// '[' and '{' differ by 0x20, just as 'A' and 'a' do. Folding case by that bit for every
	// character would make them equal, so folding must be limited to letters.
	EXPECT_FALSE(equal("a[", "A{"));
	/* FNV-1a of the empty text is the offset basis. */
	EXPECT_EQ(hash(""), static_cast< size_t >(14695981039346656037ULL));
}
