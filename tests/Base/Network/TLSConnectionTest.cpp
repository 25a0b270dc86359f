/*
 * Drives TLSConnection end to end against local peers: an OpenSSL test server for verified TLS, a
 * scripted peer for exact bytes and closes, and tinyproxy for tunnels. The fixture's context
 * trusts the test authority, and each connection object is used for one connection, since a second
 * connect is refused. Outcomes are judged by return values, by handshakeFailed(), which separates
 * TLS failures from TCP and proxy ones, and by log entries captured from the point where a
 * CapturedLog is created.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/Network/TLSConnection.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ScriptedPeer.hpp"
#include "Support/TestCertificatesFixture.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;
using Ovl::Tests::ScriptedPeer;

namespace
{
	// Log checks match on this tag, so entries from other components do not count.
	constexpr auto TracerTag{"Network::TLSConnection"};

	// Five seconds per phase keeps a hanging peer from stalling the suite, yet leaves room for a
	// slow machine.
	TLSConnectionOptions
	shortOptions ()
	{
		TLSConnectionOptions options;
		options.connectTimeout = std::chrono::milliseconds{5000};
		options.handshakeTimeout = std::chrono::milliseconds{5000};
		options.readTimeout = std::chrono::milliseconds{5000};
		options.writeTimeout = std::chrono::milliseconds{5000};

		return options;
	}

	// Compares only the start of a message, because the text after the final " : " comes from the
	// system or from OpenSSL and varies.
	bool
	containsMessage (const Ovl::Tests::CapturedLog & log, const std::string & prefix)
	{
		for ( const auto & entry : log.entries() )
		{
			if ( entry.tag == TracerTag && entry.message.starts_with(prefix) )
			{
				return true;
			}
		}

		return false;
	}

	/* Sends a request for the status page of "openssl s_server -www" and reads until the end of the stream. */
	std::string
	fetchStatusPage (TLSConnection & connection)
	{
		// An HTTP/1.0 request without keep-alive makes the server close after its answer, which is
		// what ends the read loop below.
		const std::string request{"GET / HTTP/1.0\r\n\r\n"};

		if ( !connection.write(request.data(), request.size()) )
		{
			return {};
		}

		std::string answer;
		char buffer[4096];

		while ( true )
		{
			const auto count = connection.read(buffer, sizeof(buffer));

			// An empty optional is a read error and 0 is the end of the stream. Both return what
			// has arrived so far, so callers check how the page begins.
			if ( !count || *count == 0 )
			{
				return answer;
			}

			answer.append(buffer, *count);
		}
	}

	class TLSConnectionTest : public Ovl::Tests::TestCertificatesFixture
	{
		protected:

			void
			setUpWithCertificates () override
			{
				// Without the test authority in the context, the handshakes that are expected to
				// succeed would fail on an unknown issuer.
				ASSERT_TRUE(TrustStore::applyCABundleFile(m_context, s_certificates->authority()));
			}

			/* An s_server with the named leaf certificate; extra arguments appended. */
			void
			startServer (Ovl::Tests::OpenSSLServer & server, const std::string & leaf, const std::vector< std::string > & extra = {})
			{
				ASSERT_TRUE(server.start(s_certificates->certificate(leaf), s_certificates->key(leaf), extra));
			}

			asio::ssl::context m_context{asio::ssl::context::tls_client};
	};
}

TEST(TLSConnectionAddressTest, PrivateRangesAreRecognised)
{
	const std::vector< std::pair< const char *, bool > > cases{
		{"10.1.2.3", true}, {"127.0.0.1", true}, {"169.254.1.1", true}, {"169.253.1.1", false},
		{"172.15.0.1", false}, {"172.16.0.1", true}, {"172.31.255.255", true}, {"172.32.0.1", false},
		{"192.168.0.1", true}, {"192.169.0.1", false}, {"0.0.0.0", false}, {"100.64.0.1", false}, {"224.0.0.1", false}, {"8.8.8.8", false},
		{"::1", true}, {"fe80::1", true}, {"febf::1", true}, {"fec0::1", false}, {"fd00::1", true}, {"fc00::1", true}, {"fe00::1", false},
		{"::", false}, {"2001:db8::1", false}, {"ff02::1", false}, {"::ffff:10.1.2.3", true}, {"::ffff:8.8.8.8", false},
	};

	for ( const auto & [text, isPrivate] : cases )
	{
		EXPECT_EQ(isPrivateNetworkAddress(asio::ip::make_address(text)), isPrivate) << text;
	}
}

TEST_F(TLSConnectionTest, VerifiedConnectionByNameAndByAddress)
{
	Ovl::Tests::OpenSSLServer server;
	this->startServer(server, "localhost");

	// One certificate has to match both a DNS name and an IP address, which are verified against
	// different kinds of entries in it.
	for ( const std::string host : {"localhost", "127.0.0.1"} )
	{
		TLSConnection connection{m_context, shortOptions()};

		ASSERT_TRUE(connection.connect(host, server.port())) << host;
		EXPECT_FALSE(connection.handshakeFailed());
		EXPECT_TRUE(fetchStatusPage(connection).starts_with("HTTP/1.0 200 ok")) << host;
		// Reading to the end of the stream has already ended the connection, with no explicit
		// close.
		EXPECT_FALSE(connection.isEstablished());
	}
}

TEST_F(TLSConnectionTest, UntrustworthyPeersFailTheHandshake)
{
	struct Case
	{
		const char * name;
		std::string leaf;
		std::vector< std::string > serverArguments;
		bool trustAuthority;
	};

	// Each case breaks one condition and keeps the others valid. Security level 0 lets an OpenSSL
	// 3 server speak TLS 1.1 at all; without it the server itself would fail, and the case would
	// say nothing about the client's minimum version.
	const std::vector< Case > cases{
		{"certificate for another host", "other", {}, true},
		{"expired certificate", "expired", {}, true},
		{"chain not leading to the trust store", "localhost", {}, false},
		{"server offering only TLS 1.1", "localhost", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, true},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::OpenSSLServer server;
		this->startServer(server, testCase.leaf, testCase.serverArguments);

		// Holds no authority, so the "localhost" certificate that m_context accepts has no trusted
		// issuer here.
		asio::ssl::context emptyContext{asio::ssl::context::tls_client};
		TLSConnection connection{testCase.trustAuthority ? m_context : emptyContext, shortOptions()};
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(connection.connect("localhost", server.port())) << testCase.name;
		EXPECT_TRUE(connection.handshakeFailed()) << testCase.name;
		EXPECT_TRUE(containsMessage(log, "performHandshake(), the TLS handshake with 'localhost' failed : ")) << testCase.name;
	}
}

TEST_F(TLSConnectionTest, AddressNotNamedByTheCertificateFails)
{
	Ovl::Tests::OpenSSLServer server;
	this->startServer(server, "other");

	// The issuer is trusted, so the address missing from the certificate is what must stop the
	// handshake.
	TLSConnection connection{m_context, shortOptions()};

	EXPECT_FALSE(connection.connect("127.0.0.1", server.port()));
	EXPECT_TRUE(connection.handshakeFailed());
}

TEST_F(TLSConnectionTest, SecondConnectIsRefusedAndTheFirstStaysUsable)
{
	Ovl::Tests::OpenSSLServer server;
	this->startServer(server, "localhost");

	TLSConnection connection{m_context, shortOptions()};
	ASSERT_TRUE(connection.connect("localhost", server.port()));

	// Created after the first connect, so the log holds only what the refused second call writes.
	const Ovl::Tests::CapturedLog log;
	EXPECT_FALSE(connection.connect("localhost", server.port()));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "connect(), the connection is already established (single-use object) !"), 1u);
	EXPECT_TRUE(fetchStatusPage(connection).starts_with("HTTP/1.0 200 ok"));
}

TEST_F(TLSConnectionTest, UnreachablePortIsNotAHandshakeFailure)
{
	const auto port = Ovl::Tests::freeLoopbackPort();
	TLSConnection connection{m_context, shortOptions()};
	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(connection.connect("127.0.0.1", port));
	// The TCP connection never came up, so no handshake began; callers can tell an unreachable
	// host from an untrusted one.
	EXPECT_FALSE(connection.handshakeFailed());
	EXPECT_TRUE(containsMessage(log, "establishTcp(), unable to reach '127.0.0.1:" + std::to_string(port) + "' : "));
}

TEST_F(TLSConnectionTest, CleartextToPrivatePeerSendsNoTLSBytes)
{
	std::string received;
	// The script stores the bytes before it answers, so once "pong" has been read, received is
	// filled and can be compared below.
	ScriptedPeer peer{[&received] (int descriptor) {
		received = ScriptedPeer::receiveUntil(descriptor, "\n");
		ScriptedPeer::send(descriptor, "pong");
	}};

	TLSConnection connection{m_context, shortOptions()};
	ASSERT_TRUE(connection.connectCleartextPrivate("127.0.0.1", peer.port()));
	EXPECT_TRUE(connection.isCleartext());
	ASSERT_TRUE(connection.write("ping\n", 5));

	char buffer[16];
	const auto count = connection.read(buffer, sizeof(buffer));
	ASSERT_TRUE(count.has_value());
	EXPECT_EQ(std::string(buffer, *count), "pong");

	/* The peer closed cleanly: 0 without a message, then the connection is no longer established. */
	const Ovl::Tests::CapturedLog log;
	// The end of the stream is reported once as 0, without a log entry. That read also ends the
	// connection, so the next one is a misuse and gives an empty optional with an error.
	EXPECT_EQ(connection.read(buffer, sizeof(buffer)), std::optional< size_t >{0});
	EXPECT_EQ(log.size(), 0u);
	EXPECT_FALSE(connection.read(buffer, sizeof(buffer)).has_value());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "read(), the connection is not established !"), 1u);
	EXPECT_EQ(received, "ping\n");
}

TEST_F(TLSConnectionTest, CleartextToPublicAddressIsRefusedBeforeConnecting)
{
	TLSConnection connection{m_context, shortOptions()};
	const Ovl::Tests::CapturedLog log;

	// The address is from a range reserved for documentation. The refusal rests on the resolved
	// address alone, so no connection attempt and no timeout is involved.
	EXPECT_FALSE(connection.connectCleartextPrivate("203.0.113.5", 80));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "establishTcp(), '203.0.113.5' resolves to the non-private address 203.0.113.5: refused without TLS."), 1u);
}

TEST_F(TLSConnectionTest, PassedDeadlineFailsAWaitingReadAtOnce)
{
	// The client never sends this word, so the peer stays silent and a read has nothing to return.
	ScriptedPeer peer{[] (int descriptor) {
		ScriptedPeer::receiveUntil(descriptor, "never");
	}};

	TLSConnection connection{m_context, shortOptions()};
	ASSERT_TRUE(connection.connectCleartextPrivate("127.0.0.1", peer.port()));
	// Set after connecting, so only the read meets the passed deadline. It overrides the 5 s read
	// timeout and surfaces as operation_aborted.
	connection.setDeadline(std::chrono::steady_clock::now() - std::chrono::seconds{1});

	const Ovl::Tests::CapturedLog log;
	char buffer[16];

	EXPECT_FALSE(connection.read(buffer, sizeof(buffer)).has_value());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "read(), unable to read from the peer : " + IO::systemErrorText(asio::error::operation_aborted)), 1u);
}

TEST_F(TLSConnectionTest, IdleTestSeesPendingBytesAndClosedPeers)
{
	// The first round sends a byte nobody asked for; in the second the script returns and the peer
	// closes. Either one makes a connection unfit for reuse.
	for ( const bool peerSends : {true, false} )
	{
		std::atomic< bool > release{false};
		ScriptedPeer peer{[peerSends, &release] (int descriptor) {
			ScriptedPeer::receiveUntil(descriptor, "\n");

			if ( peerSends )
			{
				ScriptedPeer::send(descriptor, "x");

				// Keeps the peer's end open after the byte, so this round tests pending data and
				// not a close.
				while ( !release )
				{
					std::this_thread::sleep_for(std::chrono::milliseconds{5});
				}
			}
		}};

		TLSConnection connection{m_context, shortOptions()};
		ASSERT_TRUE(connection.connectCleartextPrivate("127.0.0.1", peer.port()));
		// The peer is still waiting for a line, so there is neither data nor a close to see yet.
		EXPECT_TRUE(connection.isOpenAndIdle());
		ASSERT_TRUE(connection.write("go\n", 3));

		/* Bounded wait until the byte or the close has arrived. */
		bool idle = true;

		// Up to 500 rounds of 2 ms give the event at least a second to arrive, without a fixed
		// sleep.
		for ( int attempt = 0; attempt < 500 && idle; ++attempt )
		{
			idle = connection.isOpenAndIdle();

			if ( idle )
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{2});
			}
		}

		EXPECT_FALSE(idle) << peerSends;
		// A failed idle test also ends the connection, even in the round where the peer is still
		// open and only a byte was pending.
		EXPECT_FALSE(connection.isEstablished());
		// Ends the script's waiting loop, which would otherwise go on for as long as the flag is
		// false.
		release = true;
	}
}

TEST_F(TLSConnectionTest, ProxyAnswersAreJudgedByTheirStatus)
{
	struct Case
	{
		const char * name;
		std::string answer;
		// Only zero or not matters: 0 sends the answer in one piece, anything else sends it one
		// character at a time.
		size_t pieceSize;
		std::string message;
	};

	// The 8192 letters contain no line end, so the size limit has to stop the reading. The last
	// answer is a valid 200 cut into single bytes: the header must be put together across reads,
	// and the failure then moves on to the handshake, because the script ends without speaking
	// TLS.
	const std::vector< Case > cases{
		{"proxy authentication required", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 0, "tunnelThroughProxy(), the proxy refused the tunnel (status 407)."},
		{"no space in the status line", "HTTP/1.1\r\n\r\n", 0, "tunnelThroughProxy(), malformed proxy response status line."},
		{"endless header", std::string(8192, 'a'), 0, "tunnelThroughProxy(), the proxy response exceeds the size limit."},
		{"tunnel opened byte by byte, then no TLS", "HTTP/1.0 200 Connection established\r\n\r\n", 1, "performHandshake(), the TLS handshake with '[::1]' failed : "},
	};

	for ( const auto & testCase : cases )
	{
		std::string request;
		ScriptedPeer proxy{[&] (int descriptor) {
			request = ScriptedPeer::receiveUntil(descriptor, "\r\n\r\n");

			if ( testCase.pieceSize == 0 )
			{
				ScriptedPeer::send(descriptor, testCase.answer);
			}
			else
			{
				for ( const auto character : testCase.answer )
				{
					ScriptedPeer::send(descriptor, std::string(1, character));
				}
			}
		}};

		TLSConnection connection{m_context, shortOptions()};
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(connection.connectViaProxy("127.0.0.1", proxy.port(), "[::1]", 443)) << testCase.name;
		EXPECT_TRUE(containsMessage(log, testCase.message)) << testCase.name;
		// Only the byte-by-byte case gets past the proxy, so it alone counts as a handshake
		// failure; a refusal or a malformed answer does not.
		EXPECT_EQ(connection.handshakeFailed(), testCase.pieceSize != 0) << testCase.name;
		// The IPv6 target keeps its brackets in both places, as they separate the address from the
		// port.
		EXPECT_EQ(request, "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n") << testCase.name;
	}
}

TEST_F(TLSConnectionTest, TunnelThroughTinyproxyReachesTheServer)
{
	Ovl::Tests::OpenSSLServer server;
	this->startServer(server, "localhost");

	OVALIS_REQUIRE_TOOL("tinyproxy");

	Ovl::Tests::TinyProxy proxy;
	ASSERT_TRUE(proxy.start());

	TLSConnection connection{m_context, shortOptions()};

	// The first pair is the proxy to reach, the second the target it must open. The handshake runs
	// inside the tunnel and is verified against "localhost", not against the proxy's address.
	ASSERT_TRUE(connection.connectViaProxy("127.0.0.1", proxy.port(), "localhost", server.port()));
	EXPECT_TRUE(fetchStatusPage(connection).starts_with("HTTP/1.0 200 ok"));
}

TEST_F(TLSConnectionTest, ProxyRequiringCredentialsIsReportedAs407)
{
	OVALIS_REQUIRE_TOOL("tinyproxy");

	Ovl::Tests::TinyProxy proxy;
	ASSERT_TRUE(proxy.start("user", "secret"));

	TLSConnection connection{m_context, shortOptions()};
	const Ovl::Tests::CapturedLog log;

	// No credentials are passed, so the proxy answers 407 before the target on port 443 matters.
	EXPECT_FALSE(connection.connectViaProxy("127.0.0.1", proxy.port(), "localhost", 443));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "tunnelThroughProxy(), the proxy refused the tunnel (status 407)."), 1u);
}
