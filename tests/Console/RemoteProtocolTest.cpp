/*
 * Pins the exact JSON text that the serialize functions produce, and the check that tells an HTTP
 * line from a console command. Nearly every expectation compares the whole string, so key order,
 * spacing and escaping count as part of the protocol and any change to them fails here. No
 * listener or socket is involved: each test passes values straight to a static function and shares
 * nothing with the others.
 */
#include <gtest/gtest.h>

#include "Console/RemoteProtocol.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;

TEST(RemoteProtocolTest, ResponseListsEveryOutputWithItsKindPayload)
{
	std::vector< Output > outputs;
	outputs.emplace_back(Severity::Success, "done");

	Output json{Severity::Info, R"({"a":1})"};
	json.kind = OutputKind::Json;
	outputs.push_back(json);

	Output binary{Severity::Info, "bytes"};
	binary.kind = OutputKind::Binary;
	binary.mimeType = "application/octet-stream";
	// These bytes are the ASCII text foo, which Base64 encodes as the Zm9v expected below.
	binary.data = {0x66, 0x6F, 0x6F};
	// Set on purpose: a binary output sends its data and must not reveal the path.
	binary.path = "/never/shown";
	outputs.push_back(binary);

	Output image{Severity::Success, "shot"};
	image.kind = OutputKind::Image;
	image.mimeType = "image/png";
	image.path = "/tmp/shot.png";
	// The reverse of the binary case: with a path set, the image sends that path and its data is
	// left out.
	image.data = {1};
	outputs.push_back(image);

	EXPECT_EQ(RemoteProtocol::serializeResponse(true, outputs),
		R"({"ok":true,"outputs":[)"
		R"({"kind":"text","message":"done","severity":"Success"},)"
		R"({"kind":"json","message":"{\"a\":1}","severity":"Info"},)"
		R"({"data":"Zm9v","kind":"binary","message":"bytes","mimeType":"application/octet-stream","severity":"Info"},)"
		R"({"kind":"image","message":"shot","mimeType":"image/png","path":"/tmp/shot.png","severity":"Success"}]})");

	EXPECT_EQ(RemoteProtocol::serializeResponse(false, {}), R"({"ok":false,"outputs":[]})");
}

TEST(RemoteProtocolTest, SeverityAndKindNames)
{
	const struct
	{
		// Plain integers let the table hold values beyond the named ones: severity 9 must read as
		// Unknown, and kind 7 must fall back to text.
		int severity;
		int kind;
		const char * expected;
	} cases[] = {
		{0, 0, R"("kind":"text","message":"","severity":"Debug")"},
		{2, 0, R"("kind":"text","message":"","severity":"Info")"},
		{3, 0, R"("kind":"text","message":"","severity":"Warning")"},
		{4, 0, R"("kind":"text","message":"","severity":"Error")"},
		{5, 0, R"("kind":"text","message":"","severity":"Fatal")"},
		{9, 0, R"("kind":"text","message":"","severity":"Unknown")"},
		{1, 7, R"("kind":"text","message":"","severity":"Success")"},
	};

	for ( const auto & entry : cases )
	{
		Output output;
		output.severity = static_cast< Severity >(entry.severity);
		output.kind = static_cast< OutputKind >(entry.kind);

		EXPECT_EQ(RemoteProtocol::serializeResponse(true, {output}), std::string{R"({"ok":true,"outputs":[{)"} + entry.expected + "}]}");
	}
}

TEST(RemoteProtocolTest, OneLineEvenForMultiLineAndNonASCIIMessages)
{
	const auto line = RemoteProtocol::serializeResponse(true, {Output{Severity::Info, "a\nb \xE2\x80\x94 \"c\""}});

	// A raw newline would split one answer in two for a client that reads line by line, so it must
	// leave as an escape, while the UTF-8 bytes of the dash pass unchanged.
	EXPECT_EQ(line.find('\n'), std::string::npos);
	EXPECT_EQ(line, "{\"ok\":true,\"outputs\":[{\"kind\":\"text\",\"message\":\"a\\nb \xE2\x80\x94 \\\"c\\\"\",\"severity\":\"Info\"}]}");
}

TEST(RemoteProtocolTest, ErrorAndWelcomeLines)
{
	EXPECT_EQ(RemoteProtocol::serializeError("Line too long."),
		R"({"ok":false,"outputs":[{"kind":"text","message":"Line too long.","severity":"Error"}]})");

	EXPECT_EQ(RemoteProtocol::serializeWelcome(),
		R"({"ok":true,"outputs":[{"kind":"text","message":"Welcome to Ovalis-Engine AI Remote Console. One command per line; one JSON response per line.","severity":"Info"}],"protocol":1})");
}

TEST(RemoteProtocolTest, HTTPRequestAndHeaderLinesAreRecognised)
{
	// The false cases are near misses: a request quoted inside a command, a colon inside an
	// argument or after a JSON key, a protocol without its slash and version, a request with no
	// target between its two spaces, and a header with an empty name.
	const struct
	{
		const char * line;
		bool http;
	} cases[] = {
		{"POST / HTTP/1.1", true},
		{"GET /index.html?x=1 HTTP/1.0", true},
		{"OPTIONS * HTTP/2", true},
		{"Host: 127.0.0.1:7777", true},
		{"content-type:text/plain", true},
		{"X-Custom-Header: 1", true},
		{"Core.help()", false},
		{"help", false},
		{"Core.Settings.set(\"Core/Key\", \"a: b\")", false},
		{"Core.say(\"GET / HTTP/1.1\")", false},
		{"{\"scene\": 1}", false},
		{"GET / HTTPS", false},
		{"GET  HTTP/1.1", false},
		{": value", false},
		{"", false},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(RemoteProtocol::looksLikeHTTP(entry.line), entry.http) << entry.line;
	}
}
