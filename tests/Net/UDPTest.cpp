/*
 * Runs UDPClient against real sockets: on loopback, against socat, and across a pair of network
 * namespaces for multicast, broadcast and SSDP discovery. The SSDP answer parser needs no socket
 * and is checked from a table of datagrams. For discovery, a scripted device answers from its own
 * thread and records what it saw; the test reads the record after that thread has been joined. A
 * receive gives 0 both for an empty datagram and for a time-out, so the tests rely on the timedOut
 * flag to tell them apart, and -1 stands for a refusal.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Net/UDPClient.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/NetworkNamespace.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ovl::Tests::NamespacePair;
using Headers = std::map< std::string, std::string >;

namespace
{
	/* A client bound to a loopback port chosen by the system. */
	class UDPTest : public ::testing::Test
	{
		protected:

			// Opening comes before binding, because bind() on a closed client fails. The port is
			// read back since 0 leaves the choice to the system.
			void
			SetUp () override
			{
				ASSERT_TRUE(m_receiver.open());
				ASSERT_TRUE(m_receiver.bind(0));
				std::string address;
				ASSERT_TRUE(m_receiver.getLocalAddress(address, m_port));
				ASSERT_EQ(address, "127.0.0.1");
				// The sender is opened but not bound here; the system gives an unbound socket its
				// port when it first sends.
				ASSERT_TRUE(m_sender.open());
			}

			UDPClient m_receiver;
			UDPClient m_sender;
			uint16_t m_port{0};
	};
}

TEST_F(UDPTest, DatagramsTravelWithTheirSender)
{
	EXPECT_EQ(m_sender.send("127.0.0.1", m_port, std::string{"datagram"}), 8);

	char buffer[64];
	std::string sender;
	uint16_t senderPort = 0;
	// Starts out true, so the check for false shows that receive() really wrote the flag.
	bool timedOut = true;
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), sender, senderPort, 2000, &timedOut), 8);
	EXPECT_EQ(std::string(buffer, 8), "datagram");
	EXPECT_FALSE(timedOut);
	EXPECT_EQ(sender, "127.0.0.1");

	std::string senderLocal;
	uint16_t senderLocalPort = 0;
	// Asked after the send, when the port is settled. Only the port is compared, as an unbound
	// socket need not report the loopback address as its own.
	ASSERT_TRUE(m_sender.getLocalAddress(senderLocal, senderLocalPort));
	EXPECT_EQ(senderPort, senderLocalPort);

	/* An answer goes back to the port the datagram came from. */
	EXPECT_EQ(m_receiver.send(sender, senderPort, std::string{"answer"}), 6);
	std::string from;
	uint16_t fromPort = 0;
	EXPECT_EQ(m_sender.receiveString(64, from, fromPort, 2000), "answer");
	EXPECT_EQ(fromPort, m_port);
}

TEST_F(UDPTest, EmptyDatagramIsNotATimeOut)
{
	// A null pointer with size 0 still puts a real datagram without content on the wire, which UDP
	// allows.
	EXPECT_EQ(m_sender.send("127.0.0.1", m_port, nullptr, 0), 0);

	char buffer[8];
	std::string sender;
	uint16_t senderPort = 0;
	bool timedOut = true;
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), sender, senderPort, 2000, &timedOut), 0);
	EXPECT_FALSE(timedOut);
	// A filled-in sender is the second sign that something arrived: after a time-out it would have
	// kept its old value.
	EXPECT_EQ(sender, "127.0.0.1");
	EXPECT_NE(senderPort, 0);

	EXPECT_EQ(m_sender.send("127.0.0.1", m_port, std::string{}), 0);
	DatagramInfo info;
	// Preset to true for the same reason as above: the receive has to clear it.
	info.timedOut = true;
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), info, 2000), 0);
	EXPECT_FALSE(info.timedOut);
	// Both datagrams left the same socket, so the source port must not change between the two
	// receive forms.
	EXPECT_EQ(info.sourcePort, senderPort);
}

TEST_F(UDPTest, TimeOutsPollAndWait)
{
	char buffer[8];
	std::string sender{"untouched"};
	uint16_t senderPort = 0;
	bool timedOut = false;

	auto start = Clock::now();
	// Here a time-out of 0 looks once and returns, unlike the TCP classes, where 0 waits without
	// limit.
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), sender, senderPort, 0, &timedOut), 0);
	EXPECT_TRUE(timedOut);
	EXPECT_LT(Clock::now() - start, 100ms);
	EXPECT_EQ(sender, "untouched");

	start = Clock::now();
	DatagramInfo info;
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), info, 150), 0);
	EXPECT_TRUE(info.timedOut);
	// 145 ms leaves 5 ms of slack under the 150 ms asked for.
	EXPECT_GE(Clock::now() - start, 145ms);
	EXPECT_LT(Clock::now() - start, 1s);
	// A time-out and an empty datagram both give an empty string in this form; it has no flag to
	// tell them apart.
	EXPECT_EQ(m_receiver.receiveString(16, sender, senderPort, 0), "");
}

TEST_F(UDPTest, CloseEndsAWaitingReceiveQuickly)
{
	// -2 is outside the results receive() gives in these tests, so a thread that stored nothing
	// cannot pass for one that did.
	std::atomic< int > result{-2};
	std::atomic< bool > timedOut{false};
	// Not atomic: it is written by the thread and read only after the join.
	Clock::time_point returned;

	std::thread waiting{[this, &result, &timedOut, &returned] {
		char buffer[8];
		std::string sender;
		uint16_t senderPort = 0;
		// receive() wants a pointer to a plain bool, so the flag is local and copied to the atomic
		// afterwards.
		bool flag = false;
		// Ten seconds is far beyond the 500 ms allowed below, so only a wake-up caused by close()
		// can pass the test.
		result = m_receiver.receive(buffer, sizeof(buffer), sender, senderPort, 10000, &flag);
		timedOut = flag;
		returned = Clock::now();
	}};

	std::this_thread::sleep_for(100ms);
	const auto closing = Clock::now();
	m_receiver.close();
	waiting.join();

	// A close during the wait is reported like a time-out, 0 with the flag set, and not as a
	// failure.
	EXPECT_EQ(result.load(), 0);
	EXPECT_TRUE(timedOut.load());
	EXPECT_LT(returned - closing, 500ms);
	EXPECT_FALSE(m_receiver.isOpen());
}

TEST_F(UDPTest, DatagramInfoOnLoopback)
{
	// Asks for the details a plain receive does not deliver, such as the destination address and
	// the arriving interface.
	ASSERT_TRUE(m_receiver.enableDatagramInfo());
	// 100 bytes meet a buffer of 40: the first 40 are delivered and the other 60 are dropped with
	// the datagram.
	ASSERT_EQ(m_sender.send("127.0.0.1", m_port, std::string(100, 'd')), 100);

	char buffer[40];
	DatagramInfo info;
	/* The buffer holds only the beginning of the datagram: the rest is lost, and said so. */
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), info, 2000), 40);
	EXPECT_FALSE(info.timedOut);
	EXPECT_TRUE(info.truncated);
	EXPECT_EQ(info.sourceAddress, "127.0.0.1");
	EXPECT_EQ(info.destinationAddress, "127.0.0.1");
	EXPECT_FALSE(info.isMulticast);
	EXPECT_EQ(info.interfaceIndex, ::if_nametoindex("lo"));

	// The next receive must give the new datagram and not the 60 missing bytes. It also shows that
	// truncated is written anew each time and does not stick.
	ASSERT_EQ(m_sender.send("127.0.0.1", m_port, std::string{"short"}), 5);
	EXPECT_EQ(m_receiver.receive(buffer, sizeof(buffer), info, 2000), 5);
	EXPECT_FALSE(info.truncated);
}

TEST_F(UDPTest, BindAddressesAndClosedClient)
{
	// The address asked for and the one the socket must report; an empty request means loopback,
	// not all interfaces.
	struct Case
	{
		const char * requested;
		const char * bound;
	};

	for ( const auto & testCase : {Case{"", "127.0.0.1"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"0.0.0.0", "0.0.0.0"}} )
	{
		UDPClient client;
		ASSERT_TRUE(client.open());
		EXPECT_TRUE(client.bind(0, testCase.requested)) << testCase.requested;
		std::string address;
		uint16_t port = 0;
		ASSERT_TRUE(client.getLocalAddress(address, port));
		EXPECT_EQ(address, testCase.bound);
		EXPECT_NE(port, 0);
	}

	// Only a complete IPv4 address in numbers is accepted: a name, three parts, an IPv6 address
	// and a part above 255 are each refused.
	for ( const char * refused : {"localhost", "1.2.3", "::1", "256.1.1.1"} )
	{
		UDPClient client;
		ASSERT_TRUE(client.open());
		EXPECT_FALSE(client.bind(0, refused)) << refused;
	}

	// send() does not resolve names either, so "localhost" fails here although
	// TCPClient::connect() takes it.
	EXPECT_EQ(m_sender.send("localhost", m_port, std::string{"x"}), -1);
	EXPECT_EQ(m_sender.send("not an address", m_port, std::string{"x"}), -1);

	UDPClient closed;
	char buffer[4];
	std::string sender;
	uint16_t port = 0;
	EXPECT_FALSE(closed.isOpen());
	EXPECT_FALSE(closed.bind(0));
	EXPECT_FALSE(closed.getLocalAddress(sender, port));
	EXPECT_EQ(closed.send("127.0.0.1", m_port, std::string{"x"}), -1);
	// On a closed client the result is -1 and not the 0 of a time-out, so a caller polling in a
	// loop can tell the two apart.
	EXPECT_EQ(closed.receive(buffer, sizeof(buffer), sender, port, 10), -1);
	DatagramInfo info;
	EXPECT_EQ(closed.receive(buffer, sizeof(buffer), info, 10), -1);
	EXPECT_FALSE(closed.enableDatagramInfo());
	EXPECT_FALSE(closed.setBroadcast(true));
	EXPECT_FALSE(closed.joinMulticastGroup("239.1.2.3"));
	EXPECT_FALSE(closed.leaveMulticastGroup("239.1.2.3"));
	EXPECT_FALSE(closed.setMulticastTTL(2));
	EXPECT_FALSE(closed.setMulticastLoopback(false));
	EXPECT_FALSE(closed.setMulticastInterface());
	// Closing a client that was never opened must do no harm.
	closed.close();

	/* Open twice is harmless; a moved client leaves a closed one behind. */
	EXPECT_TRUE(m_sender.open());
	UDPClient moved{std::move(m_sender)};
	EXPECT_TRUE(moved.isOpen());
	EXPECT_FALSE(m_sender.isOpen());
	// The moved-to client owns a working socket, and the receiver sees its datagram as before.
	EXPECT_EQ(moved.send("127.0.0.1", m_port, std::string{"moved"}), 5);
	EXPECT_EQ(m_receiver.receiveString(16, sender, port, 2000), "moved");

	/* A closed client opens again. */
	moved.close();
	// Opening after a close makes a new socket, so sending works again without further set-up.
	EXPECT_TRUE(moved.open());
	EXPECT_EQ(moved.send("127.0.0.1", m_port, std::string{"again"}), 5);
	EXPECT_EQ(m_receiver.receiveString(16, sender, port, 2000), "again");
}

TEST(UDPSocatTest, SocatEchoesDatagrams)
{
	OVALIS_REQUIRE_TOOL("socat");

	Ovl::Tests::ScratchDirectory directory;
	Ovl::Tests::ChildProcess socat;
	const auto port = Ovl::Tests::freeLoopbackPort();
	ASSERT_NE(port, 0);
	// UDP4-RECVFROM with fork handles each datagram in a child of its own, and PIPE sends the
	// content back to where it came from.
	ASSERT_TRUE(socat.start({"socat", "UDP4-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork", "PIPE"}, directory / "socat.log"));

	UDPClient client;
	ASSERT_TRUE(client.open());
	ASSERT_TRUE(client.bind(0));

	/* socat starts in the background: ask until it answers. */
	std::string echo;
	std::string sender;
	uint16_t senderPort = 0;

	// UDP has no handshake that would show socat is ready, so probes are sent until one returns:
	// at most 100 tries of 50 ms each. Lost probes are expected, which is why the result of send()
	// is not looked at.
	for ( int attempt = 0; attempt < 100 && echo.empty(); ++attempt )
	{
		client.send("127.0.0.1", port, std::string{"probe"});
		echo = client.receiveString(64, sender, senderPort, 50);
	}

	ASSERT_EQ(echo, "probe");
	EXPECT_EQ(sender, "127.0.0.1");

	const std::string large(8000, 'L');
	EXPECT_EQ(client.send("127.0.0.1", port, large), 8000);

	/* Probes sent while socat was starting may be echoed late: they come before the answer and are passed over. */
	std::string answer;

	// A time-out gives an empty string, which also ends the loop; the comparison below then fails
	// instead of waiting forever.
	do
	{
		answer = client.receiveString(65536, sender, senderPort, 2000);
	}
	while ( answer == "probe" );

	EXPECT_EQ(answer, large);
}

TEST(SSDPAnswerTest, AnswersAreParsedUnderBounds)
{
	// datagram is a std::string and not a C string because some cases contain zero bytes. expected
	// is the complete header map, including the _STATUS entry where there is one.
	struct Case
	{
		const char * name;
		std::string datagram;
		Headers expected;
	};

	std::string manyHeaders{"HTTP/1.1 200 OK\r\n"};
	Headers firstSixtyFour{{"_STATUS", "200"}};

	// Names H1000 to H1099. The first 64 are to be kept and the other 36 dropped, so with _STATUS
	// the expected map has 65 entries.
	for ( int index = 0; index < 100; ++index )
	{
		const auto name = "H" + std::to_string(1000 + index);
		manyHeaders += name + ": " + std::to_string(index) + "\r\n";

		if ( index < 64 )
		{
			firstSixtyFour[name] = std::to_string(index);
		}
	}

	// Makes a line longer than the parser accepts. The pad lines below have 904 bytes before their
	// line end and are still accepted.
	const std::string longValue(2000, 'v');
	/* Bytes past the 4095th are cut away: the fifth pad line is cut short, the last header is gone. */
	std::string oversized{"HTTP/1.1 200 OK\r\n"};
	Headers cutShort{{"_STATUS", "200"}};

	for ( int index = 0; index < 5; ++index )
	{
		const auto name = "P" + std::to_string(index);
		oversized += name + ": " + std::string(900, 'p') + "\r\n";
		cutShort[name] = std::string(index < 4 ? 900 : 4095 - 17 - 4 * 906 - 4, 'p');
	}

	oversized += "LATE: yes\r\n\r\n";

	// Names come out in upper case, which is why "a: 2" replaces "A: 1". _STATUS is the second
	// word of the first line, so a NOTIFY line gives "*", and a first line without a blank gives
	// no entry. A faulty line costs only itself: the headers after it are still read. Datagrams
	// containing zero bytes are built with an explicit length, since a literal alone would end at
	// the first zero.
	const std::vector< Case > cases{
		{"standard answer",
			"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: http://192.168.1.20:49152/desc.xml\r\nST: upnp:rootdevice\r\nUSN: uuid:1::upnp:rootdevice\r\n\r\n",
			{{"_STATUS", "200"}, {"CACHE-CONTROL", "max-age=1800"}, {"LOCATION", "http://192.168.1.20:49152/desc.xml"}, {"ST", "upnp:rootdevice"}, {"USN", "uuid:1::upnp:rootdevice"}}},
		{"mixed-case names and leading blanks", "HTTP/1.1 200 OK\r\nCache-Control:    max-age=60\r\nst:ssdp:all\r\n",
			{{"_STATUS", "200"}, {"CACHE-CONTROL", "max-age=60"}, {"ST", "ssdp:all"}}},
		{"status line without reason", "HTTP/1.1 404\r\nX: 1\r\n", {{"_STATUS", "404"}, {"X", "1"}}},
		{"first line without blank", "HTTP/1.1\r\nX: 1\r\n", {{"X", "1"}}},
		{"notify line", "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\n", {{"_STATUS", "*"}, {"NT", "upnp:rootdevice"}}},
		{"bare line feeds", "HTTP/1.1 200 OK\nA: 1\nB: 2\n\nC: 3\n", {{"_STATUS", "200"}, {"A", "1"}, {"B", "2"}}},
		{"empty line ends the header", "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB: 2\r\n", {{"_STATUS", "200"}, {"A", "1"}}},
		{"line without colon skipped", "HTTP/1.1 200 OK\r\ngarbage\r\nA: 1\r\n", {{"_STATUS", "200"}, {"A", "1"}}},
		{"blank-only value kept", "HTTP/1.1 200 OK\r\nEXT:   \r\n", {{"_STATUS", "200"}, {"EXT", "   "}}},
		{"empty value", "HTTP/1.1 200 OK\r\nEXT:\r\n", {{"_STATUS", "200"}, {"EXT", ""}}},
		{"repeated name replaces", "HTTP/1.1 200 OK\r\nA: 1\r\na: 2\r\n", {{"_STATUS", "200"}, {"A", "2"}}},
		{"truncated mid-line", "HTTP/1.1 200 OK\r\nST: upnp:root", {{"_STATUS", "200"}, {"ST", "upnp:root"}}},
		{"truncated in the status line", "HTTP/1.1 2", {{"_STATUS", "2"}}},
		{"truncated after a name", "HTTP/1.1 200 OK\r\nLOCATION", {{"_STATUS", "200"}}},
		{"control character in a value", "HTTP/1.1 200 OK\r\nA: x\x01y\r\nB: tab\tkept\r\nC: bell\x07\r\nD: del\x7f\r\n", {{"_STATUS", "200"}, {"B", "tab\tkept"}}},
		{"carriage return inside a value", "HTTP/1.1 200 OK\r\nA: one\rtwo\r\nB: 2\r\n", {{"_STATUS", "200"}, {"B", "2"}}},
		{"names that are not tokens", "HTTP/1.1 200 OK\r\nBad Name: 1\r\n: empty\r\n(x): 2\r\nGood-Name_1: 3\r\n", {{"_STATUS", "200"}, {"GOOD-NAME_1", "3"}}},
		{"over-long line skipped", "HTTP/1.1 200 OK\r\nLONG: " + longValue + "\r\nAFTER: 1\r\n", {{"_STATUS", "200"}, {"AFTER", "1"}}},
		{"over-long status line", std::string(2000, 'S') + " 200 OK\r\nA: 1\r\n", {{"A", "1"}}},
		{"header count bounded", manyHeaders, firstSixtyFour},
		{"answer size bounded", oversized, cutShort},
		{"zero bytes in the status", std::string{"HTTP/1.1 2\0\x30 OK\r\nA: 1\r\n", 22}, {{"A", "1"}}},
		{"binary noise", std::string{"\xff\xfe\x00\x01\x02:\x80\x81\r\n", 11}, {}},
		{"empty datagram", "", {}},
		{"line ends only", "\r\n\r\n\r\n", {}}
	};

	for ( const auto & testCase : cases )
	{
		// Address and port are passed in by the caller and must come back unchanged even when the
		// datagram yields no header.
		const auto device = UDPClient::parseSSDPAnswer(testCase.datagram, "10.0.0.5", 1900);

		EXPECT_EQ(device.address, "10.0.0.5") << testCase.name;
		EXPECT_EQ(device.port, 1900) << testCase.name;
		// Whole maps are compared, so a header too many fails just like a missing one.
		EXPECT_EQ(device.headers, testCase.expected) << testCase.name;
	}
}

namespace
{
	/* An SSDP device inside the right namespace, on 239.255.255.250:1900 through the pair: it records every
	 * search it receives, answers the searches with "MX: 1" with the scripted datagrams, and watches the
	 * TCP port its LOCATION names for a connection that must never come. */
	class ScriptedSSDPDevice final
	{
		public:

			ScriptedSSDPDevice (const NamespacePair & pair, std::vector< std::string > answers)
				: m_answers{std::move(answers)}
			{
				// The lambda sets m_ready to the outcome of the socket calls. The && reads it
				// after runInside() has returned, so the final value needs both to have succeeded.
				m_ready = pair.right().runInside([this] {
					// Sockets stay in the namespace they were created in, so the serving thread
					// can use them later without entering it.
					m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
					m_watch = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
					const int enable = 1;
					::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
					::setsockopt(m_watch, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));

					sockaddr_in local{};
					local.sin_family = AF_INET;
					local.sin_port = htons(1900);
					// Bound to any address, because the searches are addressed to the group and
					// not to this host's own address.
					local.sin_addr.s_addr = htonl(INADDR_ANY);

					// Joining through the right end's address picks the interface of the pair on
					// which the group is received.
					ip_mreq membership{};
					::inet_pton(AF_INET, "239.255.255.250", &membership.imr_multiaddr);
					::inet_pton(AF_INET, NamespacePair::RightAddress, &membership.imr_interface);

					sockaddr_in watched{};
					watched.sin_family = AF_INET;
					// The same port as in the LOCATION of the scripted answer, so that a fetch of
					// the description would arrive here.
					watched.sin_port = htons(8080);
					::inet_pton(AF_INET, NamespacePair::RightAddress, &watched.sin_addr);

					// The chain stops at the first failure, so the device counts as ready only
					// when both sockets are fully set up.
					m_ready = ::bind(m_socket, reinterpret_cast< sockaddr * >(&local), sizeof(local)) == 0 &&
						::setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0 &&
						::bind(m_watch, reinterpret_cast< sockaddr * >(&watched), sizeof(watched)) == 0 &&
						::listen(m_watch, 4) == 0;
				}) && m_ready;

				// Without a ready device there is no thread, and the destructor has just the
				// descriptors to close.
				if ( m_ready )
				{
					m_thread = std::thread{[this] { this->serve(); }};
				}
			}

			// Not copyable: the object owns two descriptors, and its thread holds a pointer to it.
			ScriptedSSDPDevice (const ScriptedSSDPDevice &) = delete;
			ScriptedSSDPDevice & operator= (const ScriptedSSDPDevice &) = delete;

			// The thread is joined before the descriptors are closed, since it polls them until
			// then. After finish() it is no longer joinable, and this part is skipped.
			~ScriptedSSDPDevice ()
			{
				m_stop = true;

				if ( m_thread.joinable() )
				{
					m_thread.join();
				}

				::close(m_socket);
				::close(m_watch);
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_ready; }

			/* Stops serving and returns the searches received and whether anything connected to the LOCATION port. */
			std::pair< std::vector< std::string >, bool >
			finish ()
			{
				m_stop = true;

				if ( m_thread.joinable() )
				{
					m_thread.join();
				}

				// The list and the flag have no lock of their own; reading them is sound only
				// because the thread that writes them has been joined.
				return {m_searches, m_fetched};
			}

		private:

			void
			serve ()
			{
				while ( !m_stop )
				{
					std::array< pollfd, 2 > watched{pollfd{m_socket, POLLIN, 0}, pollfd{m_watch, POLLIN, 0}};

					// Waking at least every 20 ms bounds how long a stop request goes unnoticed. A
					// time-out and an error are treated alike: try again.
					if ( ::poll(watched.data(), watched.size(), 20) <= 0 )
					{
						continue;
					}

					if ( (watched[1].revents & POLLIN) != 0 )
					{
						// Recording the connection is enough for the test. It is accepted and
						// closed so that the listening socket does not keep reporting it as
						// waiting.
						m_fetched = true;
						::close(::accept(m_watch, nullptr, nullptr));
					}

					if ( (watched[0].revents & POLLIN) == 0 )
					{
						continue;
					}

					std::array< char, 2048 > buffer{};
					sockaddr_in source{};
					socklen_t length = sizeof(source);
					const auto received = ::recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast< sockaddr * >(&source), &length);

					if ( received < 0 )
					{
						continue;
					}

					// Recorded before the filter below, so a search with MX 0 is in the list
					// although it gets no answer.
					m_searches.emplace_back(buffer.data(), static_cast< size_t >(received));

					// The line ends are part of the pattern, so a value such as "MX: 10" does not
					// match.
					if ( m_searches.back().find("\r\nMX: 1\r\n") == std::string::npos )
					{
						continue;
					}

					// Each answer leaves as a datagram of its own, in the given order, and goes to
					// the address the search came from.
					for ( const auto & answer : m_answers )
					{
						::sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast< sockaddr * >(&source), length);
					}
				}
			}

			std::vector< std::string > m_answers;
			std::vector< std::string > m_searches;
			std::thread m_thread;
			// Atomic because one thread sets it while the serving thread reads it.
			std::atomic< bool > m_stop{false};
			int m_socket{-1};
			int m_watch{-1};
			bool m_ready{false};
			bool m_fetched{false};
	};
}

TEST(UDPNamespaceTest, MulticastGroupsAreJoinedAndLeft)
{
	NamespacePair pair;
	OVALIS_REQUIRE_NAMESPACES(pair);

	// A fixed port does not clash with the host here, as both sockets live in namespaces of their
	// own.
	constexpr uint16_t Port = 45454;
	// Both clients are declared out here but opened inside their namespaces; the sockets keep that
	// namespace when used later from the test's own thread.
	UDPClient receiver;
	UDPClient sender;
	uint32_t interfaceIndex = 0;

	ASSERT_TRUE(pair.left().runInside([&] {
		// Interface indexes belong to a namespace, so the number has to be looked up in the left
		// one.
		interfaceIndex = ::if_nametoindex(NamespacePair::LeftInterface);
		EXPECT_TRUE(receiver.open());
		// A socket bound to the interface's own address would not be given datagrams addressed to
		// the group.
		EXPECT_TRUE(receiver.bind(Port, "0.0.0.0"));
		EXPECT_TRUE(receiver.joinMulticastGroup("239.1.2.3", NamespacePair::LeftAddress));
		/* A second join of the same pair is remembered, not repeated (the system would refuse it). */
		EXPECT_TRUE(receiver.joinMulticastGroup("239.1.2.3", NamespacePair::LeftAddress));
		EXPECT_FALSE(receiver.joinMulticastGroup("not-a-group", NamespacePair::LeftAddress));
		EXPECT_FALSE(receiver.joinMulticastGroup("239.1.2.3", "not-an-interface"));
	}));
	ASSERT_TRUE(pair.right().runInside([&] {
		EXPECT_TRUE(sender.open());
		// The sender chooses its outgoing interface explicitly, so the datagram does not depend on
		// a multicast route.
		EXPECT_TRUE(sender.setMulticastInterface(NamespacePair::RightAddress));
		EXPECT_TRUE(sender.setMulticastTTL(1));
		EXPECT_TRUE(sender.setMulticastLoopback(false));
	}));

	ASSERT_EQ(sender.send("239.1.2.3", Port, std::string{"to the group"}), 12);

	char buffer[64];
	DatagramInfo info;
	// Destination and interface are expected to be filled in although this test makes no call to
	// enableDatagramInfo().
	ASSERT_EQ(receiver.receive(buffer, sizeof(buffer), info, 2000), 12);
	EXPECT_EQ(std::string(buffer, 12), "to the group");
	EXPECT_EQ(info.sourceAddress, NamespacePair::RightAddress);
	EXPECT_EQ(info.destinationAddress, "239.1.2.3");
	EXPECT_TRUE(info.isMulticast);
	EXPECT_EQ(info.interfaceIndex, interfaceIndex);

	/* A datagram to the interface's own address is not multicast. */
	ASSERT_EQ(sender.send(NamespacePair::LeftAddress, Port, std::string{"direct"}), 6);
	ASSERT_EQ(receiver.receive(buffer, sizeof(buffer), info, 2000), 6);
	EXPECT_EQ(info.destinationAddress, NamespacePair::LeftAddress);
	EXPECT_FALSE(info.isMulticast);

	EXPECT_TRUE(receiver.leaveMulticastGroup("239.1.2.3", NamespacePair::LeftAddress));
	/* Never joined (any more): true without asking the system. */
	EXPECT_TRUE(receiver.leaveMulticastGroup("239.1.2.3", NamespacePair::LeftAddress));
	EXPECT_TRUE(receiver.leaveMulticastGroup("239.9.9.9"));

	// Sending still succeeds: UDP does not tell the sender whether anyone listens.
	ASSERT_EQ(sender.send("239.1.2.3", Port, std::string{"after leaving"}), 13);
	// Nothing may arrive within 300 ms. The preceding datagrams were received over the same path,
	// so the silence is due to leaving.
	EXPECT_EQ(receiver.receive(buffer, sizeof(buffer), info, 300), 0);
	EXPECT_TRUE(info.timedOut);

	/* A reopened client has forgotten its groups and joins again. */
	receiver.close();
	ASSERT_TRUE(pair.left().runInside([&] {
		EXPECT_TRUE(receiver.open());
		EXPECT_TRUE(receiver.bind(Port, "0.0.0.0"));
		EXPECT_TRUE(receiver.joinMulticastGroup("239.1.2.3", NamespacePair::LeftAddress));
	}));
	ASSERT_EQ(sender.send("239.1.2.3", Port, std::string{"rejoined"}), 8);
	ASSERT_EQ(receiver.receive(buffer, sizeof(buffer), info, 2000), 8);
	EXPECT_EQ(info.destinationAddress, "239.1.2.3");
}

TEST(UDPNamespaceTest, BroadcastNeedsItsOption)
{
	NamespacePair pair;
	OVALIS_REQUIRE_NAMESPACES(pair);

	constexpr uint16_t Port = 45455;
	UDPClient receiver;
	UDPClient sender;
	ASSERT_TRUE(pair.left().runInside([&] {
		EXPECT_TRUE(receiver.open());
		EXPECT_TRUE(receiver.bind(Port, "0.0.0.0"));
	}));
	ASSERT_TRUE(pair.right().runInside([&] { EXPECT_TRUE(sender.open()); }));

	// The system refuses a broadcast address until the socket has the broadcast option, so the
	// same call gives -1 first and 3 once the option is set.
	EXPECT_EQ(sender.send("10.231.0.255", Port, std::string{"all"}), -1);
	ASSERT_TRUE(sender.setBroadcast(true));
	EXPECT_EQ(sender.send("10.231.0.255", Port, std::string{"all"}), 3);

	char buffer[8];
	DatagramInfo info;
	ASSERT_EQ(receiver.receive(buffer, sizeof(buffer), info, 2000), 3);
	EXPECT_EQ(info.destinationAddress, "10.231.0.255");
	// A broadcast destination reaches several hosts too, but must not be reported as multicast.
	EXPECT_FALSE(info.isMulticast);
}

TEST(UDPNamespaceTest, SSDPDiscoveryCollectsAnswersAndFetchesNothing)
{
	NamespacePair pair;
	OVALIS_REQUIRE_NAMESPACES(pair);

	// "Location" in mixed case with two blanks checks, over the network, that the name is put in
	// upper case and the leading blanks are dropped.
	const std::string answer{"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLocation:  http://10.231.0.2:8080/desc.xml\r\nST: upnp:rootdevice\r\nUSN: uuid:device-1::upnp:rootdevice\r\n\r\n"};
	std::string flood{"HTTP/1.1 200 OK\r\n"};

	// 500 short headers, X0 to X499. The limit of 64 is reached with X63, about 519 bytes in, so
	// here the header count decides and not the size of the answer.
	for ( int index = 0; index < 500; ++index )
	{
		flood += "X" + std::to_string(index) + ": v\r\n";
	}

	// Five answers per search: the same one twice, the flood, six bytes without a usable header,
	// and an empty datagram. The last is not to be listed, which leaves four.
	ScriptedSSDPDevice device{pair, {answer, answer, flood, std::string{"\x00\xff\r\n\r\n", 6}, std::string{}}};
	ASSERT_TRUE(device.ready());

	std::vector< SSDPDevice > found;
	std::vector< std::vector< SSDPDevice > > refused;
	Clock::duration elapsed{};
	Clock::duration refusalTime{};

	ASSERT_TRUE(pair.left().runInside([&] {
		const auto refusalStart = Clock::now();

		// Search targets that must be refused: empty, 257 characters long, or containing a control
		// character. A line end would otherwise let the target add a header line to the request.
		for ( const auto & target : {std::string{}, std::string(257, 'a'), std::string{"ssdp:all\r\nX: injected"}, std::string{"a\nb"}, std::string{"a\x7f"}} )
		{
			refused.push_back(UDPClient::ssdpDiscover(target, 1));
		}

		/* No time to wait: the search goes out (MX 0) and nothing is collected. */
		refused.push_back(UDPClient::ssdpDiscover("ssdp:all", 0));
		// Covers the five refusals and the search with no waiting time, which together must stay
		// under 500 ms.
		refusalTime = Clock::now() - refusalStart;

		const auto start = Clock::now();
		// 256 characters is the longest target accepted, one less than the refused one above.
		found = UDPClient::ssdpDiscover(std::string(256, 'u'), 1);
		elapsed = Clock::now() - start;
	}));

	const auto [searches, fetched] = device.finish();

	for ( const auto & list : refused )
	{
		EXPECT_TRUE(list.empty());
	}

	EXPECT_LT(refusalTime, 500ms);
	// The search keeps collecting for its full second even though the device answers at once,
	// since more devices could still reply.
	EXPECT_GE(elapsed, 1s);
	EXPECT_LT(elapsed, 1800ms);

	/* Only the two valid searches reached the network, in the documented form. */
	ASSERT_EQ(searches.size(), 2U);
	EXPECT_EQ(searches[0], "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 0\r\nST: ssdp:all\r\n\r\n");
	// MX carries the waiting time in seconds that was passed in, and the target goes into ST
	// unchanged.
	EXPECT_EQ(searches[1], "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + std::string(256, 'u') + "\r\n\r\n");

	/* Every non-empty answer is listed, in arrival order, duplicates included. */
	ASSERT_EQ(found.size(), 4U);

	for ( const auto & entry : found )
	{
		EXPECT_EQ(entry.address, NamespacePair::RightAddress);
		EXPECT_EQ(entry.port, 1900);
	}

	EXPECT_EQ(found[0].headers.at("LOCATION"), "http://10.231.0.2:8080/desc.xml");
	EXPECT_EQ(found[0].headers.at("_STATUS"), "200");
	EXPECT_EQ(found[0].headers, found[1].headers);
	// 64 kept headers and the _STATUS entry, which does not count towards the limit.
	EXPECT_EQ(found[2].headers.size(), UDPClient::MaxSSDPHeaders + 1);
	// An answer that yields nothing is still listed with its sender, just with an empty map.
	EXPECT_TRUE(found[3].headers.empty());

	/* The LOCATION is data: nothing connected to it. */
	EXPECT_FALSE(fetched);
}

TEST(UDPNamespaceTest, SSDPDiscoveryWithSocatAsTheDevice)
{
	NamespacePair pair;
	OVALIS_REQUIRE_NAMESPACES(pair);
	OVALIS_REQUIRE_TOOL("socat");

	Ovl::Tests::ScratchDirectory directory;
	const auto answer = directory.write("answer.txt", "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nUSN: uuid:socat-renderer\r\nLOCATION: http://10.231.0.2:8080/renderer.xml\r\n\r\n");

	/* socat joins the group in the right namespace and answers each search with the file, as its own datagram. */
	Ovl::Tests::ChildProcess socat;
	// Started through "ip netns exec" so that socat runs in the right namespace. With fork, a new
	// child answers each search and the group stays joined for the next attempt.
	ASSERT_TRUE(socat.start({"ip", "netns", "exec", pair.right().name(), "socat",
		std::string{"UDP4-RECVFROM:1900,reuseaddr,fork,ip-add-membership=239.255.255.250:"} + NamespacePair::RightAddress,
		"SYSTEM:cat " + answer.string()}, directory / "socat.log"));

	std::vector< SSDPDevice > found;

	/* socat needs a moment to join: search until it answers. */
	for ( int attempt = 0; attempt < 5 && found.empty(); ++attempt )
	{
		// Every attempt searches for one second, so the loop gives up after about five. found is
		// replaced each time, so it holds the answers to a single search.
		ASSERT_TRUE(pair.left().runInside([&found] {
			found = UDPClient::ssdpDiscover("urn:schemas-upnp-org:device:MediaRenderer:1", 1);
		}));
	}

	// Exactly one entry, because socat sends the file as one datagram. On failure its log is
	// printed, as that is where a problem on its side would show.
	ASSERT_EQ(found.size(), 1U) << Ovl::Tests::ScratchDirectory::read(directory / "socat.log");
	EXPECT_EQ(found[0].address, NamespacePair::RightAddress);
	EXPECT_EQ(found[0].port, 1900);
	EXPECT_EQ(found[0].headers.at("_STATUS"), "200");
	EXPECT_EQ(found[0].headers.at("ST"), "urn:schemas-upnp-org:device:MediaRenderer:1");
	EXPECT_EQ(found[0].headers.at("USN"), "uuid:socat-renderer");
	EXPECT_EQ(found[0].headers.at("LOCATION"), "http://10.231.0.2:8080/renderer.xml");
}
