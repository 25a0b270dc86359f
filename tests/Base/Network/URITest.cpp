#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Network/URI.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;
using PercentEncoding::Component;

TEST(URITest, ParsesNormalisesAndPrintsAFullReference)
{
	const URI uri{"HTTP://Host.Bcde.Fg:8080/a/./b/../c?x=1#Top"};

	EXPECT_EQ(uri.scheme(), "http");
	EXPECT_EQ(uri.domain().hostname().name(), "host.bcde.fg");
	EXPECT_EQ(uri.domain().port(), 8080u);
	EXPECT_EQ(uri.encodedPath(), "/a/c");
	EXPECT_EQ(uri.encodedQuery(), "x=1");
	EXPECT_EQ(uri.query().value("x"), "1");
	EXPECT_EQ(uri.fragment(), "Top");
	EXPECT_EQ(to_string(uri), "http://host.bcde.fg:8080/a/c?x=1#Top");
	EXPECT_EQ(uri.resource(), "/a/c?x=1");
}

TEST(URITest, SplitsSchemeAuthorityAndPathLikeTheReferenceGrammar)
{
	struct Case
	{
		std::string text;
		std::string scheme;
		std::string host;
		uint32_t port;
		std::string encodedPath;
		std::string printed;
	};

	const std::vector< Case > cases{
		{"http://h", "http", "h", 0, "", "http://h"},
		{"file:///etc/x", "file", "", 0, "/etc/x", "file:/etc/x"},
		{"h:8080", "h", "", 0, "8080", "h:8080"},
		{"//h:8080/x", "", "h", 8080, "/x", "//h:8080/x"},
		{"1abc://h/x", "", "h", 0, "1abc:/x", "//h1abc:/x"},
		{":rest/of", "", "", 0, "rest/of", "rest/of"},
		{"//h.bcde.fg./", "", "h.bcde.fg", 0, "/", "//h.bcde.fg/"},
		{"a/./b/../c", "", "", 0, "a/./b/../c", "a/./b/../c"},
		{"https://[::1]:8443/p", "https", "[::1]", 8443, "/p", "https://[::1]:8443/p"},
		{"http://h:/p", "http", "h", 0, "/p", "http://h/p"},
		{"http://h:0/p", "http", "h", 0, "/p", "http://h/p"},
	};

	for ( const auto & testCase : cases )
	{
		const URI uri{testCase.text};

		EXPECT_EQ(uri.scheme(), testCase.scheme) << testCase.text;
		EXPECT_EQ(uri.domain().hostname().name(), testCase.host) << testCase.text;
		EXPECT_EQ(uri.domain().port(), testCase.port) << testCase.text;
		EXPECT_EQ(uri.encodedPath(), testCase.encodedPath) << testCase.text;
		EXPECT_EQ(to_string(uri), testCase.printed) << testCase.text;
	}

	EXPECT_EQ(URI{"http://h"}.resource(), "/");
}

TEST(URITest, ResolvesTheReferenceExamplesOfTheStandard)
{
	const URI base{"http://a/b/c/d;p?q"};

	const std::vector< std::pair< std::string, std::string > > cases{
		/* Normal examples. */
		{"g:h", "g:h"},
		{"g", "http://a/b/c/g"},
		{"./g", "http://a/b/c/g"},
		{"g/", "http://a/b/c/g/"},
		{"/g", "http://a/g"},
		{"//g", "http://g"},
		{"?y", "http://a/b/c/d;p?y"},
		{"g?y", "http://a/b/c/g?y"},
		{"#s", "http://a/b/c/d;p?q#s"},
		{"g#s", "http://a/b/c/g#s"},
		{"g?y#s", "http://a/b/c/g?y#s"},
		{";x", "http://a/b/c/;x"},
		{"g;x", "http://a/b/c/g;x"},
		{"g;x?y#s", "http://a/b/c/g;x?y#s"},
		{"", "http://a/b/c/d;p?q"},
		{".", "http://a/b/c/"},
		{"./", "http://a/b/c/"},
		{"..", "http://a/b/"},
		{"../", "http://a/b/"},
		{"../g", "http://a/b/g"},
		{"../..", "http://a/"},
		{"../../", "http://a/"},
		{"../../g", "http://a/g"},
		/* Abnormal examples. */
		{"../../../g", "http://a/g"},
		{"../../../../g", "http://a/g"},
		{"/./g", "http://a/g"},
		{"/../g", "http://a/g"},
		{"g.", "http://a/b/c/g."},
		{".g", "http://a/b/c/.g"},
		{"g..", "http://a/b/c/g.."},
		{"..g", "http://a/b/c/..g"},
		{"./../g", "http://a/b/g"},
		{"./g/.", "http://a/b/c/g/"},
		{"g/./h", "http://a/b/c/g/h"},
		{"g/../h", "http://a/b/c/h"},
		{"g;x=1/./y", "http://a/b/c/g;x=1/y"},
		{"g;x=1/../y", "http://a/b/c/y"},
		{"g?y/./x", "http://a/b/c/g?y/./x"},
		{"g?y/../x", "http://a/b/c/g?y/../x"},
		{"g#s/./x", "http://a/b/c/g#s/./x"},
		{"g#s/../x", "http://a/b/c/g#s/../x"},
		{"http:g", "http:g"},
	};

	for ( const auto & [reference, expected] : cases )
	{
		EXPECT_EQ(to_string(URI::resolve(base, reference)), expected) << "reference '" << reference << "'";
	}

	EXPECT_EQ(to_string(URI::resolve(URI{"http://a/b?q#frag"}, "")), "http://a/b?q");
	EXPECT_EQ(to_string(URI::resolve(URI{"http://a"}, "g")), "http://a/g");
}

TEST(URITest, ResolvedURIsKeepTheDecodedAndEncodedFormsInStep)
{
	const auto resolved = URI::resolve(URI{"http://a/b/c"}, "d%20e/f g?x=%41&y");

	EXPECT_EQ(resolved.encodedPath(), "/b/d%20e/f%20g");
	EXPECT_EQ(resolved.path(), "/b/d e/f g");
	EXPECT_EQ(resolved.query().value("x"), "A");
	EXPECT_TRUE(resolved.query().contains("y"));
}

TEST(URITest, AuthorityParsingKeepsUserInformationAndOptions)
{
	const URI uri{"https://user:p%40ss;mode=a@h.bcde.fg:444/p?secret=1#frag"};

	EXPECT_EQ(uri.domain().username(), "user");
	EXPECT_EQ(uri.domain().password(), "p@ss");
	ASSERT_EQ(uri.domain().options().size(), 1u);
	EXPECT_EQ(uri.domain().options().at("mode"), "a");
	EXPECT_EQ(uri.domain().userinfo(), "user:p%40ss;mode=a");
	EXPECT_EQ(to_string(uri), "https://user:p%40ss;mode=a@h.bcde.fg:444/p?secret=1#frag");

	const URI redactable{"https://user:pw@h:444/p?token=abc#f"};
	EXPECT_EQ(redactable.redacted(), "https://h:444/p?<redacted>");
}

TEST(URITest, BadUserInformationIsTracedAndSkipped)
{
	Ovl::Tests::CapturedLog log;

	const URIDomain twoColons{"a:b:c@h"};
	EXPECT_TRUE(twoColons.username().empty());
	EXPECT_TRUE(twoColons.password().empty());
	EXPECT_EQ(log.count(Severity::Warning, "Network::URIDomain", "parseUserInfos(), multiple ':' in user information."), 1u);

	const URIDomain options{"u;n=;=v@h"};
	EXPECT_EQ(log.count(Severity::Warning, "Network::URIDomain", "parseUserInfos(), invalid option 'n='."), 1u);
	ASSERT_EQ(options.options().size(), 1u);
	EXPECT_EQ(options.options().at(""), "v");
	EXPECT_EQ(options.username(), "u");
}

TEST(URITest, RefusedHostsAndPortsAreTracedAndLeftEmpty)
{
	struct Case
	{
		std::string authority;
		std::string host;
		uint32_t port;
		bool rejected;
		std::string message;
	};

	const std::string longLabel(63, 'a');
	const std::string host253 = longLabel + '.' + longLabel + '.' + longLabel + '.' + std::string(61, 'b');
	const std::string host254 = host253 + 'c';

	const std::vector< Case > cases{
		{"h:99999", "h", 0, true, "URIDomain(), port '99999' out of range, ignored."},
		{"h:99999999999999999999999", "h", 0, true, "URIDomain(), port '99999999999999999999999' out of range, ignored."},
		{"h:0", "h", 0, false, ""},
		{"[::1]:ab", "[::1]", 0, true, "URIDomain(), non-numeric port 'ab', ignored."},
		{"[::1]x", "", 0, false, "URIDomain(), junk after the IPv6 literal in '[::1]x'."},
		{"[::1", "", 0, false, "URIDomain(), unterminated IPv6 literal in '[::1'."},
		{"ab cd", "", 0, false, "URIDomain(), illegal host 'ab%20cd' refused."},
		{"ab%20cd", "", 0, false, "URIDomain(), illegal host 'ab%20cd' refused."},
		{"[zz]", "", 0, false, "URIDomain(), illegal host '%5Bzz%5D' refused."},
		{"a:b", "", 0, false, "URIDomain(), illegal host 'a:b' refused."},
		{host253, host253, 0, false, ""},
		{host254, "", 0, false, "URIDomain(), illegal host '" + host254 + "' refused."},
		{"Ex%41mple.COM:80", "example.com", 80, false, ""},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		const URIDomain domain{testCase.authority};

		EXPECT_EQ(domain.hostname().name(), testCase.host) << testCase.authority;
		EXPECT_EQ(domain.port(), testCase.port) << testCase.authority;
		EXPECT_EQ(domain.portRejected(), testCase.rejected) << testCase.authority;

		if ( testCase.message.empty() )
		{
			EXPECT_EQ(log.size(), 0u) << testCase.authority;
		}
		else
		{
			EXPECT_EQ(log.count(Severity::Error, "Network::URIDomain", testCase.message), 1u) << testCase.authority;
		}
	}
}

TEST(URITest, HostnamesSplitIntoSubdomainsAndRegistrableDomain)
{
	struct Case
	{
		std::string host;
		std::string subdomains;
		std::string registrable;
		std::string tld;
	};

	const std::vector< Case > cases{
		{"a.bcde.fg", "a", "bcde.fg", "fg"},
		{"a.bcde.xy.zw", "a", "bcde.xy.zw", "xy.zw"},
		{"p.q.rs.tu", "", "p.q.rs.tu", "q.rs.tu"},
		{"localhost", "", "localhost", ""},
		{"127.0.0.1", "", "127.0.0.1", "0.0.1"},
		{"", "", "", ""},
	};

	for ( const auto & testCase : cases )
	{
		const auto hostname = Hostname::fromString(testCase.host);

		EXPECT_EQ(hostname.subdomains, testCase.subdomains) << testCase.host;
		EXPECT_EQ(hostname.registrableDomain, testCase.registrable) << testCase.host;
		EXPECT_EQ(hostname.tld(), testCase.tld) << testCase.host;
		EXPECT_EQ(hostname.name(), testCase.host) << testCase.host;
	}
}

TEST(URITest, PathsKeepValidEscapesAndEscapeEverythingElse)
{
	const URI uri{"/a b/%7e/%zz"};

	EXPECT_EQ(uri.encodedPath(), "/a%20b/%7e/%25zz");
	EXPECT_EQ(uri.path(), "/a b/~/%zz");

	URI fromFile;
	fromFile.setPath("/x/../100% y");
	EXPECT_EQ(fromFile.encodedPath(), "/x/../100%25%20y");
	EXPECT_EQ(fromFile.path(), "/x/../100% y");
}

TEST(URITest, QueriesKeepTheFirstOccurrenceAndPrintSorted)
{
	const URI uri{"/p?b=2&a=1&a=3&&c&v=a+b"};

	EXPECT_EQ(uri.encodedQuery(), "b=2&a=1&a=3&&c&v=a+b");
	EXPECT_EQ(uri.query().value("a"), "1");
	EXPECT_EQ(uri.query().value("b"), "2");
	EXPECT_TRUE(uri.query().contains("c"));
	EXPECT_EQ(uri.query().value("v"), "a+b");

	URI rebuilt{"/p"};
	rebuilt.setQuery(uri.query());
	EXPECT_EQ(rebuilt.encodedQuery(), "a=1&b=2&c&v=a%2Bb");
	EXPECT_EQ(rebuilt.query(), uri.query());
}

TEST(URITest, PercentEncodingFollowsTheComponentTables)
{
	EXPECT_EQ(PercentEncoding::decode("%41%4a%zz%4"), "AJ%zz%4");
	EXPECT_EQ(PercentEncoding::decode("a+b%"), "a+b%");
	EXPECT_EQ(PercentEncoding::encode(" /\xC3\xA9", Component::PathSegment), "%20%2F%C3%A9");
	EXPECT_EQ(PercentEncoding::encode("a/b", Component::Path), "a/b");
	EXPECT_EQ(PercentEncoding::encode("&+;=?/", Component::QueryParameter), "%26%2B%3B%3D?/");
	EXPECT_EQ(PercentEncoding::encode("&+;=?/", Component::Query), "&+;=?/");
	EXPECT_EQ(PercentEncoding::encode(":@/", Component::UserInfo), ":%40%2F");
	EXPECT_EQ(PercentEncoding::encode(std::string{"\0", 1}, Component::Path), "%00");
	EXPECT_EQ(PercentEncoding::encodePreservingEscapes("%4a%%2", Component::Path), "%4a%25%252");

	for ( int byte = 0; byte < 256; ++byte )
	{
		const std::string single(1, static_cast< char >(byte));

		EXPECT_EQ(PercentEncoding::decode(PercentEncoding::encode(single, Component::QueryParameter)), single) << byte;
	}
}

TEST(URITest, EmptyTextLeavesOrKeepsTheValueWithAWarning)
{
	Ovl::Tests::CapturedLog log;

	const URI empty{""};
	EXPECT_EQ(empty, URI{});
	EXPECT_EQ(log.count(Severity::Warning, "Network::URI", "URI(), empty string, the URI stays empty."), 1u);

	URI kept{"http://h/p"};
	kept = std::string{};
	EXPECT_EQ(to_string(kept), "http://h/p");
	EXPECT_EQ(log.count(Severity::Warning, "Network::URI", "URI::operator=(), empty string, the URI keeps its previous value."), 1u);
}

TEST(URITest, HostileTextNeverBreaksTheInvariants)
{
	Ovl::Tests::CapturedLog log;
	const std::string sample{"hTTp://u:p;o=1@[::1]:80/a/../%zz/./b?x=%41&&y#%2F"};

	for ( size_t length = 1; length <= sample.size(); ++length )
	{
		for ( size_t start = 0; start + length <= sample.size(); start += 3 )
		{
			const URI uri{sample.substr(start, length)};

			EXPECT_EQ(uri.path(), PercentEncoding::decode(uri.encodedPath()));
			EXPECT_EQ(uri.query(), Query::fromString(uri.encodedQuery()));
			EXPECT_EQ(URI{to_string(uri).empty() ? std::string{"x"} : to_string(uri)}.hasHost() || !uri.hasHost(), true);
		}
	}
}
