/*
 * Tests the incremental HTTP response parser: bytes go in through feed(), finish() marks the end
 * of the stream, and the result says whether more is needed, the response is complete or it
 * failed. The helper parse() drives one parser over a text, in one block or in pieces, and
 * collects what the tests compare. Many tests run the same bytes whole and one at a time, because
 * the outcome must not depend on how the network splits them. Failures are also identified by
 * their single traced reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Network/HTTPResponseParser.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;

namespace
{
	using Parser = HTTPResponseParser;
	using Result = HTTPResponseParser::Result;
	using State = HTTPResponseParser::State;

	constexpr auto TracerTag{"Network::HTTPResponseParser"};

	// What is left to compare after a parser has run. The defaults match a parser that was never
	// fed, which is what empty text in pieces gives, as the loop then makes no call.
	struct Outcome
	{
		Result result{Result::NeedMore};
		State state{State::ReadingHead};
		int status{0};
		std::string body;
		uint64_t bodyBytes{0};
	};

	/* Feeds the text in pieces of the given size (0: one block), then finish() when asked. */
	Outcome
	parse (const std::string & text, size_t pieceSize = 0, bool finishStream = false, Parser::Limits limits = {}, bool headRequest = false)
	{
		Parser parser{limits, headRequest};
		Outcome outcome;

		if ( pieceSize == 0 )
		{
			outcome.result = parser.feed(text.data(), text.size());
		}
		else
		{
			// Feeding goes on after a failure, and only the last answer is kept. The tests thus
			// rely on Failed staying in force for all later pieces.
			for ( size_t offset = 0; offset < text.size(); offset += pieceSize )
			{
				// The last piece may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
				outcome.result = parser.feed(text.data() + offset, std::min(pieceSize, text.size() - offset));
			}
		}

		if ( finishStream )
		{
			// The answer of finish() replaces that of the last feed().
			outcome.result = parser.finish();
		}

		outcome.state = parser.state();
		outcome.status = parser.response().statusCode();
		outcome.body = parser.body();
		outcome.bodyBytes = parser.bodyBytesReceived();

		return outcome;
	}

	// Builds the full message traced for a reason, so the tables hold just the part that varies.
	std::string
	failure (const char * text)
	{
		return std::string{"parsing failed : "} + text;
	}

	// Two chunks of 4 and 5 bytes that join to "Wikipedia". The second size line carries an
	// extension, which must be skipped without entering the body.
	const std::string Chunked{
		"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
		"4\r\nWiki\r\n"
		"5;name=value\r\npedia\r\n"
		"0\r\n\r\n"};
}

TEST(HTTPResponseParserTest, PiecesOfAnySizeParseLikeOneBlock)
{
	const std::vector< std::string > responses{
		"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: b\r\n\r\nhello",
		Chunked,
		"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
		"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n",
	};

	for ( const auto & response : responses )
	{
		const auto whole = parse(response);

		// Stops here if the whole block fails, since the comparisons with the pieces would mean
		// nothing.
		ASSERT_EQ(whole.result, Result::Complete) << response;

		// Pieces of one byte put a boundary between any two bytes, so line ends, size lines, chunk
		// data and trailers all get split. Larger pieces move the boundaries and mix several parts
		// in one call.
		for ( size_t piece = 1; piece <= 7; ++piece )
		{
			const auto pieces = parse(response, piece);

			EXPECT_EQ(pieces.result, Result::Complete) << response << " in pieces of " << piece;
			EXPECT_EQ(pieces.status, whole.status);
			EXPECT_EQ(pieces.body, whole.body);
			EXPECT_EQ(pieces.bodyBytes, whole.bodyBytes);
		}
	}
}

TEST(HTTPResponseParserTest, HeadTerminatorSplitAcrossBlocksIsFound)
{
	const std::string response{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nZ"};
	const auto headEnd = response.find("\r\n\r\n");

	// The five splits leave 0 to 4 bytes of the terminator in the first block. The search must
	// therefore look back up to three bytes into what came before. Even with the whole terminator
	// present the answer is NeedMore, since the one body byte is still to come.
	for ( size_t split = headEnd; split <= headEnd + 4; ++split )
	{
		Parser parser{{}};

		EXPECT_EQ(parser.feed(response.data(), split), Result::NeedMore) << split;
		EXPECT_EQ(parser.feed(response.data() + split, response.size() - split), Result::Complete) << split;
		EXPECT_EQ(parser.body(), "Z");
	}
}

// Pins the order in which framing is chosen. HEAD, 204 and 304 have no body whatever the length
// says, then Transfer-Encoding goes before Content-Length, and with neither the body runs until
// the stream closes.
TEST(HTTPResponseParserTest, FramingDecidesWhereTheBodyEnds)
{
	struct Case
	{
		const char * name;
		std::string input;
		bool finishStream;
		bool headRequest;
		Result result;
		int status;
		std::string body;
	};

	// Transfer-Encoding is decoded when it is exactly "chunked", in any case. With "gzip, chunked"
	// the chunk framing stays in the body as received. Sizes are hexadecimal, so A announces ten
	// bytes, while Content-Length 05 is decimal five. Interim 100 and 103 responses are skipped,
	// and the final status is reported.
	const std::vector< Case > cases{
		{"zero length completes at the head", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false, Result::Complete, 200, ""},
		{"leading zero length", "HTTP/1.1 200 OK\r\nContent-Length: 05\r\n\r\nabcde", false, false, Result::Complete, 200, "abcde"},
		{"chunked with extension", Chunked, false, false, Result::Complete, 200, "Wikipedia"},
		{"last chunk written 0000", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0000\r\n\r\n", false, false, Result::Complete, 200, "ab"},
		{"upper-case hex size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", false, false, Result::Complete, 200, "0123456789"},
		{"transfer-encoding wins over length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", false, false, Result::Complete, 200, "x"},
		{"other coding reads until close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nx", true, false, Result::Complete, 200, "1\r\nx"},
		{"no framing reads until close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, false, Result::Complete, 200, "until the end"},
		{"no framing waits for the end", "HTTP/1.1 200 OK\r\n\r\nsome", false, false, Result::NeedMore, 200, "some"},
		{"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, false, Result::Complete, 204, ""},
		{"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false, false, Result::Complete, 304, ""},
		{"HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false, true, Result::Complete, 200, ""},
		{"interim then final", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!", false, false, Result::Complete, 200, "!"},
	};

	for ( const auto & testCase : cases )
	{
		const auto outcome = parse(testCase.input, 0, testCase.finishStream, {}, testCase.headRequest);

		EXPECT_EQ(outcome.result, testCase.result) << testCase.name;
		EXPECT_EQ(outcome.status, testCase.status) << testCase.name;
		EXPECT_EQ(outcome.body, testCase.body) << testCase.name;
		// The counter covers decoded body bytes, not the chunk sizes and line ends around them.
		EXPECT_EQ(outcome.bodyBytes, testCase.body.size()) << testCase.name;
	}
}

TEST(HTTPResponseParserTest, HostileOrMalformedResponsesFailWithTheirReason)
{
	struct Case
	{
		const char * name;
		std::string input;
		const char * reason;
	};

	// Repeated lengths are refused even when they agree. The 20-digit length is above 2^64 - 1,
	// and the chunk size of 1 with sixteen zeros is exactly 2^64, the first value that no longer
	// fits. The run of 2000 zeros is valid hexadecimal throughout, so nothing but the length of
	// the line can stop it.
	const std::vector< Case > cases{
		{"plus sign length", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", "invalid header section"},
		{"two values with a space", "HTTP/1.1 200 OK\r\nContent-Length: 5 5\r\n\r\n", "invalid header section"},
		{"two values with a comma", "HTTP/1.1 200 OK\r\nContent-Length: 5,5\r\n\r\n", "invalid header section"},
		{"duplicate agreeing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", "invalid header section"},
		{"duplicate lower-case with blank before colon", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length : 5\r\n\r\n", "invalid header section"},
		{"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "invalid header section"},
		{"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "invalid header section"},
		{"status out of range", "HTTP/1.1 600 Odd\r\n\r\n", "invalid header section"},
		{"garbage status line", "SSH-2.0-OpenSSH\r\n\r\n", "invalid header section"},
		{"five interim responses", "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 A\r\n\r\n", "invalid header section"},
		{"space before chunk line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4 \r\nWiki\r\n", "malformed chunk size"},
		{"non-hex chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4g\r\nWiki\r\n", "malformed chunk size"},
		{"0x chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x4\r\nWiki\r\n", "malformed chunk size"},
		{"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-4\r\nWiki\r\n", "malformed chunk size"},
		{"empty size before extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;x\r\nWiki\r\n", "malformed chunk size"},
		{"chunk size beyond 64 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "malformed chunk size"},
		{"bare line feed after size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\nWiki\r\n", "malformed chunk-size line terminator"},
		{"empty chunk-size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "malformed chunk-size line terminator"},
		{"data without line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiXY0\r\n\r\n", "malformed chunk data terminator"},
		{"endless chunk-size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, '0'), "chunk-size line exceeds the length limit"},
		{"endless trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(9000, 'a'), "trailer section exceeds the size limit"},
		{"header flood", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'h'), "header section exceeds the size limit"},
	};

	for ( const auto & testCase : cases )
	{
		// Zero feeds the input as one block, one feeds it byte by byte.
		for ( const size_t piece : {size_t{0}, size_t{1}} )
		{
			const Ovl::Tests::CapturedLog log;
			const auto outcome = parse(testCase.input, piece);

			EXPECT_EQ(outcome.result, Result::Failed) << testCase.name << " piece " << piece;
			EXPECT_EQ(outcome.state, State::Failed) << testCase.name;
			// Exactly one trace is expected, even byte by byte, where many bytes follow the one
			// that caused the failure.
			EXPECT_EQ(log.count(Severity::Error, TracerTag, failure(testCase.reason)), 1u) << testCase.name << " piece " << piece;
		}
	}
}

TEST(HTTPResponseParserTest, ExtraBytesAfterTheResponseAreDroppedWithAWarning)
{
	const Ovl::Tests::CapturedLog log;
	// Ten bytes follow a head that announces five. The response is complete and keeps "hello", and
	// the remaining "world" costs a warning, not a failure.
	const auto outcome = parse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloworld");

	EXPECT_EQ(outcome.result, Result::Complete);
	EXPECT_EQ(outcome.body, "hello");
	EXPECT_EQ(log.count(Severity::Warning, TracerTag, "unexpected data past the end of the response."), 1u);
}

TEST(HTTPResponseParserTest, HeadSizeLimitCountsTheTerminator)
{
	const std::string head{"HTTP/1.1 204 No Content\r\nX: y\r\n\r\n"};
	Parser::Limits limits;

	// A limit equal to the head including its final CRLFCRLF passes, and one byte less fails. Both
	// sizes of piece must agree, so the check cannot depend on how much arrived in one call.
	limits.maxHeaderBytes = head.size();
	EXPECT_EQ(parse(head, 0, false, limits).result, Result::Complete);
	EXPECT_EQ(parse(head, 1, false, limits).result, Result::Complete);

	limits.maxHeaderBytes = head.size() - 1;
	EXPECT_EQ(parse(head, 0, false, limits).result, Result::Failed);
	EXPECT_EQ(parse(head, 1, false, limits).result, Result::Failed);
}

TEST(HTTPResponseParserTest, BodyLimitHoldsForEveryFraming)
{
	Parser::Limits limits;
	limits.maxBodyBytes = 4;

	EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 0, false, limits).result, Result::Complete);
	// Fails on the announced length alone, before any body byte has arrived.
	EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 0, false, limits).result, Result::Failed);
	// No single chunk exceeds 4, but 3 + 2 = 5 does, so the limit applies to the sum.
	EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 0, false, limits).result, Result::Failed);

	// Created after the failures above, so that their traces do not count towards the one expected
	// here.
	const Ovl::Tests::CapturedLog log;
	EXPECT_EQ(parse("HTTP/1.1 200 OK\r\n\r\nabcde", 1, false, limits).result, Result::Failed);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, failure("body exceeds the size limit")), 1u);
}

TEST(HTTPResponseParserTest, UnsuccessfulBodyKeepsToItsOwnLimit)
{
	Parser::Limits limits;
	limits.maxBodyBytes = 8;
	limits.maxUnsuccessfulBodyBytes = 4;

	// Status 200 may use the full 8 bytes, also after an interim 100. The statuses 302, 404 and
	// 500 are held to 4, with the same result for announced, chunked and open-ended bodies.
	const std::vector< std::pair< std::string, Result > > cases{
		{"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nabcdefgh", Result::Complete},
		{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nabcdefgh", Result::Complete},
		{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nabcd", Result::Complete},
		{"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nabcde", Result::Failed},
		{"HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", Result::Failed},
		{"HTTP/1.1 500 Internal Server Error\r\n\r\nabcde", Result::Failed},
	};

	for ( const auto & [bytes, expected] : cases )
	{
		for ( const size_t step : {size_t{0}, size_t{1}} )
		{
			EXPECT_EQ(parse(bytes, step, false, limits).result, expected) << bytes << " step " << step;
		}
	}

	/* The lower bound wins when the unsuccessful one is the larger. */
	limits.maxUnsuccessfulBodyBytes = 100;
	// Nine bytes pass the larger limit of 100 but not the general 8, so raising the unsuccessful
	// limit cannot widen the general one.
	EXPECT_EQ(parse("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nabcdefghi", 0, false, limits).result, Result::Failed);
}

TEST(HTTPResponseParserTest, DrainedBodyStillCountsAgainstTheLimit)
{
	Parser::Limits limits;
	limits.maxBodyBytes = 6;
	Parser parser{limits};
	const std::string head{"HTTP/1.1 200 OK\r\n\r\n"};

	ASSERT_EQ(parser.feed(head.data(), head.size()), Result::NeedMore);
	ASSERT_EQ(parser.feed("abcd", 4), Result::NeedMore);
	// A caller may take the bytes out while the response is still arriving. The limit follows the
	// running count and not the size of the buffer: 4 + 3 = 7 exceeds 6 although the buffer is
	// empty.
	parser.body().clear();
	EXPECT_EQ(parser.feed("efg", 3), Result::Failed);
	// The refused block is not counted in part: the total stays at 4.
	EXPECT_EQ(parser.bodyBytesReceived(), 4u);

	Parser appender{limits};
	EXPECT_TRUE(appender.appendBody("abcdef", 6));
	// The limit also holds for bytes appended directly, and a refused append leaves the body
	// unchanged.
	EXPECT_FALSE(appender.appendBody("g", 1));
	EXPECT_EQ(appender.body(), "abcdef");
}

TEST(HTTPResponseParserTest, EveryTruncationFailsAtTheEndOfTheStream)
{
	const std::vector< std::string > responses{
		Chunked,
		"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
	};

	for ( const auto & response : responses )
	{
		// Includes length 0: a stream that ends before its first byte is a truncated response as
		// well.
		for ( size_t length = 0; length < response.size(); ++length )
		{
			const Ovl::Tests::CapturedLog log;
			const auto outcome = parse(response.substr(0, length), 0, true);

			EXPECT_EQ(outcome.result, Result::Failed) << length;
			EXPECT_EQ(log.count(Severity::Error, TracerTag, failure("the stream ended on a truncated response")), 1u) << length;
		}

		// The full text passes with the same finish() call, so the failures come from the cut and
		// not from finish() itself.
		EXPECT_EQ(parse(response, 0, true).result, Result::Complete);
	}
}

TEST(HTTPResponseParserTest, FailedParserAnswersFailedWithoutTracingAgain)
{
	const Ovl::Tests::CapturedLog log;
	Parser parser{{}};
	const std::string bad{"garbage\r\n\r\n"};

	ASSERT_EQ(parser.feed(bad.data(), bad.size()), Result::Failed);
	// Taken after the first failure, so the two feeds below are held to adding no entry of any
	// severity.
	const auto tracedOnce = log.size();

	// A valid response cannot revive a failed parser. A new response needs a new parser.
	EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\n\r\n", 19), Result::Failed);
	EXPECT_EQ(parser.feed(nullptr, 0), Result::Failed);
	EXPECT_EQ(log.size(), tracedOnce);

	// Unlike feed(), finish() still traces the truncation once on a parser that has already
	// failed.
	EXPECT_EQ(parser.finish(), Result::Failed);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, failure("the stream ended on a truncated response")), 1u);
}

TEST(HTTPResponseParserTest, RandomBytesNeverCrashTheParser)
{
	/* A fixed pseudo-random stream: deterministic, and under the sanitizers it proves bounds. */
	uint32_t seed = 12345;
	// Changes the captured seed on each call. The top byte is returned because the low bits of
	// such a generator repeat after very short periods.
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return static_cast< char >(seed >> 24);
	};

	// The prefixes start the noise in three places: in chunk framing, in a body that runs until
	// the close, and in the head itself.
	const std::string prefixes[]{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 200 OK\r\n", ""};

	for ( const auto & prefix : prefixes )
	{
		for ( int round = 0; round < 50; ++round )
		{
			std::string input = prefix;

			for ( int index = 0; index < 300; ++index )
			{
				// Even rounds use raw bytes. Odd rounds draw from the 19 characters of chunk
				// syntax, which get deeper into the decoder before failing. The cast to unsigned
				// char keeps the index from becoming negative.
				input.push_back(round % 2 == 0 ? next() : "0123456789abcdef;\r\n"[static_cast< unsigned char >(next()) % 19]);
			}

			const Ovl::Tests::CapturedLog log;
			Parser::Limits limits;
			limits.maxBodyBytes = 1000;
			Parser parser{limits};

			for ( size_t offset = 0; offset < input.size(); offset += 7 )
			{
				// The answers are ignored on purpose: feeding continues after a failure or a
				// completion, which the parser must also withstand.
				parser.feed(input.data() + offset, std::min< size_t >(7, input.size() - offset));
			}

			parser.finish();
			EXPECT_LE(parser.bodyBytesReceived(), 1000u);
		}
	}
}
