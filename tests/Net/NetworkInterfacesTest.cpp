/*
 * Compares interface enumeration with known answers from three sides: fixed tables for the mask,
 * hardware-address and family helpers, the machine's own list against the JSON output of the ip
 * command, and network namespaces prepared with chosen addresses. For the machine comparison both
 * lists are flattened into the same tuple type and held in sets, so the order of the records does
 * not matter. The namespace tests change links through ip first, then enumerate inside the
 * namespace and check the copied records afterwards.
 */
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <json/json.h>

#include "Net/NetworkInterfaces.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/NetworkNamespace.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Net::NetworkInterfaces;
using Ovl::Tests::NamespacePair;
using Ovl::Tests::NetworkNamespace;

namespace
{
	/* What both sides say of one address: name, address, prefix, hardware address, index, family, up, loopback, multicast. */
	using Row = std::tuple< std::string, std::string, int, std::string, uint32_t, std::string, bool, bool, bool >;

	std::set< Row >
	rowsOf (const std::vector< Interface > & records)
	{
		std::set< Row > rows;

		for ( const auto & record : records )
		{
			// The family goes in as text, so to_cstring() and the "IPv4" and "IPv6" literals in
			// rowsOfIpCommand() must agree letter for letter.
			rows.emplace(record.name, record.address, record.prefixLength, record.macAddress, record.index, to_cstring(record.family),
				record.isUp, record.isLoopback, record.supportsMulticast);
		}

		return rows;
	}

	// A link without a "flags" member gives a null value, which iterates as empty, so the answer
	// is then false.
	bool
	hasFlag (const Json::Value & flags, const char * flag)
	{
		return std::any_of(flags.begin(), flags.end(), [flag] (const Json::Value & value) { return value.asString() == flag; });
	}

	/* The same rows from "ip -j addr": the address label names an IPv4 address, the link its IPv6 ones. */
	std::set< Row >
	rowsOfIpCommand (const Json::Value & links)
	{
		std::set< Row > rows;

		for ( const auto & link : links )
		{
			const auto & flags = link["flags"];
			/* ip prints NO-CARRIER for an interface that is up but not running. */
			const bool up = hasFlag(flags, "UP") && !hasFlag(flags, "NO-CARRIER");
			auto mac = link["address"].asString();

			// Mirrors the rule of formatHardwareAddress(): an all-zero address counts as none. The
			// loopback has link type "loopback" and zeros for an address, so its rows carry an
			// empty string.
			if ( link["link_type"].asString() != "ether" || mac == "00:00:00:00:00:00" )
			{
				mac.clear();
			}

			// One row per address, so a link without addresses adds nothing, just as enumerate()
			// gives no record for it.
			for ( const auto & address : link["addr_info"] )
			{
				const bool ipv4 = address["family"].asString() == "inet";
				// Label and link name can differ: an alias labelled eth0:1 still has the ifname
				// eth0, and the IPv4 row must carry the label.
				const auto name = ipv4 && address.isMember("label") ? address["label"].asString() : link["ifname"].asString();

				rows.emplace(name, address["local"].asString(), address["prefixlen"].asInt(), mac, link["ifindex"].asUInt(), ipv4 ? "IPv4" : "IPv6",
					up, hasFlag(flags, "LOOPBACK"), hasFlag(flags, "MULTICAST"));
			}
		}

		return rows;
	}

	// The prefix words land between "ip" and "-j", where ip expects its global options: {"-n",
	// "x"} gives "ip -n x -j addr". With no prefix the current namespace is listed.
	Json::Value
	ipAddressList (const std::vector< std::string > & prefix = {})
	{
		Ovl::Tests::ScratchDirectory directory;
		std::vector< std::string > command{"ip"};
		command.insert(command.end(), prefix.begin(), prefix.end());
		command.insert(command.end(), {"-j", "addr"});
		const auto output = directory.path() / "addr.json";

		Json::Value links;

		if ( Ovl::Tests::runTool(command, output) != 0 )
		{
			// Still a null value here, which the caller's isArray() check turns into a failure.
			return links;
		}

		Json::CharReaderBuilder builder;
		std::string errors;
		std::ifstream stream{output};
		Json::parseFromStream(builder, stream, &links, &errors);

		return links;
	}
}

// 255 is the answer for a mask with a hole. It cannot be mistaken for a length, since the longest
// valid prefix is 128.
TEST(NetworkInterfacesTest, PrefixLengthCountsLeadingOnesAndRefusesHoles)
{
	struct Case
	{
		std::vector< uint8_t > mask;
		uint8_t expected;
	};

	const std::vector< Case > cases{
		{{255, 255, 255, 0}, 24},
		{{255, 255, 255, 255}, 32},
		{{0, 0, 0, 0}, 0},
		{{255, 255, 255, 128}, 25},
		{{255, 0, 255, 0}, 255},
		{{255, 255, 255, 1}, 255},
		{{0x7F, 0, 0, 0}, 255},
		{{255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}, 64},
		{std::vector< uint8_t >(16, 255), 128},
		{{255, 255, 255, 255, 255, 255, 255, 254, 0, 0, 0, 0, 0, 0, 0, 1}, 255},
		{{}, 0}
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(prefixLengthFromMask(testCase.mask), testCase.expected) << ::testing::PrintToString(testCase.mask);
	}
}

TEST(NetworkInterfacesTest, HardwareAddressIsSixNonZeroBytes)
{
	struct Case
	{
		std::vector< uint8_t > bytes;
		std::string expected;
	};

	// Five, eight and zero bytes all give an empty string, as do six zeros. Six 0xFF bytes are
	// still formatted. Digits are lower case and padded to two.
	const std::vector< Case > cases{
		{{0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}, "02:42:ac:11:00:02"},
		{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "ff:ff:ff:ff:ff:ff"},
		{{0, 0, 0, 0, 0, 0}, ""},
		{{0x02, 0x42, 0xAC, 0x11, 0x00}, ""},
		{{0x02, 0x42, 0xAC, 0x11, 0x00, 0x02, 0x03, 0x04}, ""},
		{{}, ""}
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(formatHardwareAddress(testCase.bytes), testCase.expected) << ::testing::PrintToString(testCase.bytes);
	}
}

TEST(NetworkInterfacesTest, FamilyNames)
{
	EXPECT_STREQ(to_cstring(AddressFamily::IPv4), "IPv4");
	EXPECT_STREQ(to_cstring(AddressFamily::IPv6), "IPv6");
	// A value outside the enumeration falls back to "IPv4", so callers get a printable name and no
	// null pointer.
	EXPECT_STREQ(to_cstring(static_cast< AddressFamily >(7)), "IPv4");
}

TEST(NetworkInterfacesTest, ListAgreesWithTheIpCommand)
{
	OVALIS_REQUIRE_TOOL("ip");

	const auto links = ipAddressList();
	ASSERT_TRUE(links.isArray() && !links.empty());

	const auto records = enumerate();
	EXPECT_EQ(rowsOf(records), rowsOfIpCommand(links));

	for ( const auto & record : records )
	{
		if ( record.family == AddressFamily::IPv4 )
		{
			EXPECT_EQ(record.scopeId, 0U) << record.name;
		}

		/* The mask text says what the prefix says. */
		if ( record.prefixLength != 255 && !record.netmask.empty() && record.family == AddressFamily::IPv4 )
		{
			// Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart. For prefix
			// 20 the shift is 12, giving 0xFFFFF000, which prints as 255.255.240.0.
			const uint32_t bits = record.prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - record.prefixLength);
			const auto expected = std::to_string(bits >> 24) + "." + std::to_string((bits >> 16) & 255) + "." + std::to_string((bits >> 8) & 255) + "." + std::to_string(bits & 255);
			EXPECT_EQ(record.netmask, expected) << record.name;
		}
	}
}

TEST(NetworkInterfacesTest, InterfaceWithSeveralAddressesAndOneWithoutAny)
{
	NamespacePair pair{false};
	OVALIS_REQUIRE_NAMESPACES(pair);

	const auto & space = pair.left();
	ASSERT_TRUE(space.ip({"addr", "add", "10.231.5.7/16", "dev", NamespacePair::LeftInterface}));
	// nodad skips duplicate address detection, so the address is usable at once and does not start
	// out tentative.
	ASSERT_TRUE(space.ip({"addr", "add", "fd00:231::7/64", "dev", NamespacePair::LeftInterface, "nodad"}));
	/* A link with no IP address gives no record. */
	ASSERT_TRUE(space.ip({"link", "add", "ovlquiet", "type", "veth", "peer", "name", "ovlquiet2"}));
	// The peer stays down, so this link has no carrier and gets no automatic IPv6 link-local
	// address, which would otherwise give it a record.
	ASSERT_TRUE(space.ip({"link", "set", "ovlquiet", "up"}));
	/* The loopback, once flagged multicast, is usable for IPv4 multicast. */
	ASSERT_TRUE(space.ip({"link", "set", "lo", "multicast", "on"}));

	std::vector< Interface > records;
	std::vector< Interface > multicast;
	uint32_t index = 0;
	// Interface indexes belong to a namespace, so if_nametoindex() has to run in the same one as
	// the two enumerations.
	ASSERT_TRUE(space.runInside([&] {
		records = enumerate();
		multicast = enumerateMulticastCapable();
		index = ::if_nametoindex(NamespacePair::LeftInterface);
	}));

	std::vector< Interface > ofPair;
	std::copy_if(records.begin(), records.end(), std::back_inserter(ofPair), [] (const Interface & record) { return record.name == NamespacePair::LeftInterface; });

	std::set< std::pair< std::string, int > > addresses;
	std::string mac;

	for ( const auto & record : ofPair )
	{
		EXPECT_EQ(record.index, index);
		// Six pairs of digits and five colons make 17 characters.
		EXPECT_EQ(record.macAddress.size(), 17U);
		// The first record sets the value and the later ones must repeat it: the hardware address
		// belongs to the link, not to one IP address.
		mac = mac.empty() ? record.macAddress : mac;
		EXPECT_EQ(record.macAddress, mac);

		if ( record.family == AddressFamily::IPv6 && record.address.starts_with("fe80:") )
		{
			/* The link-local address carries its interface as scope. */
			EXPECT_EQ(record.scopeId, index);

			// The kernel picks this address itself, so it stays out of the set of known addresses
			// compared below.
			continue;
		}

		addresses.emplace(record.address, record.prefixLength);
	}

	const std::set< std::pair< std::string, int > > expected{{"10.231.0.1", 24}, {"10.231.5.7", 16}, {"fd00:231::7", 64}};
	EXPECT_EQ(addresses, expected);

	const auto v4 = std::find_if(ofPair.begin(), ofPair.end(), [] (const Interface & record) { return record.address == "10.231.5.7"; });
	ASSERT_NE(v4, ofPair.end());
	EXPECT_EQ(v4->netmask, "255.255.0.0");
	const auto v6 = std::find_if(ofPair.begin(), ofPair.end(), [] (const Interface & record) { return record.address == "fd00:231::7"; });
	ASSERT_NE(v6, ofPair.end());
	EXPECT_EQ(v6->netmask, "ffff:ffff:ffff:ffff::");

	EXPECT_TRUE(std::none_of(records.begin(), records.end(), [] (const Interface & record) { return record.name == "ovlquiet"; }));

	const auto loopback = std::find_if(multicast.begin(), multicast.end(), [] (const Interface & record) { return record.isLoopback; });
	ASSERT_NE(loopback, multicast.end());
	EXPECT_EQ(loopback->address, "127.0.0.1");
	// all_of is also true for an empty list; the loopback found just above rules that case out.
	EXPECT_TRUE(std::all_of(multicast.begin(), multicast.end(), [] (const Interface & record) {
		return record.family == AddressFamily::IPv4 && record.isUp && record.supportsMulticast && !record.address.empty();
	}));
	/* Both IPv4 addresses of the pair's interface are multicast-capable, its IPv6 one is not listed. */
	EXPECT_EQ(std::count_if(multicast.begin(), multicast.end(), [] (const Interface & record) { return record.name == NamespacePair::LeftInterface; }), 2);
}

TEST(NetworkInterfacesTest, InterfaceWithoutCarrierIsNotUp)
{
	/* The right end has no address; once it is down, the left end is up without carrier: not running. */
	NamespacePair pair{true};
	OVALIS_REQUIRE_NAMESPACES(pair);

	ASSERT_TRUE(pair.right().ip({"link", "set", NamespacePair::RightInterface, "down"}));

	/* The kernel's link watch turns the carrier loss into the running flag a moment later. */
	std::vector< Interface > records;
	// Searches anew on each call, because every enumeration replaces the vector and invalidates
	// iterators into the old one.
	const auto left = [&records] {
		return std::find_if(records.begin(), records.end(), [] (const Interface & record) { return record.address == NamespacePair::LeftAddress; });
	};
	EXPECT_TRUE(Ovl::Tests::eventually([&] {
		pair.left().runInside([&records] { records = enumerate(); });

		// The first half guards the second: left() may only be dereferenced once the record is
		// found.
		return left() != records.end() && !left()->isUp;
	}, std::chrono::seconds{3}));

	const auto found = left();
	ASSERT_NE(found, records.end());
	// Only the running state is lost with the carrier; the multicast flag, address and mask
	// remain.
	EXPECT_TRUE(found->supportsMulticast);
	EXPECT_FALSE(found->isLoopback);
	EXPECT_EQ(found->prefixLength, 24);
	EXPECT_EQ(found->netmask, "255.255.255.0");
}
