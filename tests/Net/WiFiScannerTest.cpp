#include <gtest/gtest.h>

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Net/WiFiScanner.hpp"
#include "PlatformSpecific/WirelessNetlink.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Net::WiFiScanner;
using Bytes = std::vector< uint8_t >;

namespace
{
	/* One information element: identifier, length, body. */
	Bytes
	element (uint8_t identifier, const Bytes & body)
	{
		Bytes bytes{identifier, static_cast< uint8_t >(body.size())};
		bytes.insert(bytes.end(), body.begin(), body.end());

		return bytes;
	}

	Bytes
	join (std::initializer_list< Bytes > parts)
	{
		Bytes bytes;

		for ( const auto & part : parts )
		{
			bytes.insert(bytes.end(), part.begin(), part.end());
		}

		return bytes;
	}

	/* An RSN element body: version 1, CCMP group and pairwise suites, then the key-management suite types of 00-0F-AC. */
	Bytes
	rsn (const Bytes & keyManagement)
	{
		Bytes body{1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, static_cast< uint8_t >(keyManagement.size()), 0};

		for ( const auto type : keyManagement )
		{
			body.insert(body.end(), {0x00, 0x0F, 0xAC, type});
		}

		return element(48, body);
	}

	/* A WPA vendor element: 00-50-F2 type 1, version 1, TKIP group and pairwise, key-management types of 00-50-F2. */
	Bytes
	wpa (const Bytes & keyManagement)
	{
		Bytes body{0x00, 0x50, 0xF2, 1, 1, 0, 0x00, 0x50, 0xF2, 2, 1, 0, 0x00, 0x50, 0xF2, 2, static_cast< uint8_t >(keyManagement.size()), 0};

		for ( const auto type : keyManagement )
		{
			body.insert(body.end(), {0x00, 0x50, 0xF2, type});
		}

		return element(221, body);
	}

	const Bytes HomeSSID = element(0, {'H', 'o', 'm', 'e'});
}

TEST(WiFiScannerTest, SignalQualityFromStrength)
{
	const std::vector< std::pair< int32_t, int32_t > > cases{
		{-30, 100}, {-50, 100}, {-51, 98}, {-60, 80}, {-75, 50}, {-99, 2}, {-100, 0}, {-120, 0}, {0, 100}, {INT32_MIN, 0}, {INT32_MAX, 100}
	};

	for ( const auto & [rssi, quality] : cases )
	{
		EXPECT_EQ(WiFiScanner::signalQualityFromRSSI(rssi), quality) << rssi;
	}
}

TEST(WiFiScannerTest, ChannelsAndFrequencies)
{
	const std::vector< std::pair< int32_t, int32_t > > fromChannel{
		{1, 2412}, {6, 2437}, {13, 2472}, {14, 2484}, {36, 5180}, {149, 5745}, {165, 5825},
		{0, 0}, {-1, 0}, {15, 0}, {20, 0}, {35, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}
	};

	for ( const auto & [channel, frequency] : fromChannel )
	{
		EXPECT_EQ(WiFiScanner::frequencyFromChannel(channel), frequency) << channel;
	}

	const std::vector< std::pair< int32_t, int32_t > > fromFrequency{
		{2412, 1}, {2437, 6}, {2472, 13}, {2484, 14}, {5180, 36}, {5745, 149}, {5825, 165},
		/* 6 GHz channels are numbered from 5950 MHz. */
		{5955, 1}, {6115, 33}, {7115, 233},
		{2407, 0}, {2413, 0}, {2477, 0}, {5000, 0}, {5181, 0}, {0, 0}, {-2412, 0}, {INT32_MAX, 0}
	};

	for ( const auto & [frequency, channel] : fromFrequency )
	{
		EXPECT_EQ(WiFiScanner::channelFromFrequency(frequency), channel) << frequency;
	}

	/* 2.4 and 5 GHz go round trip. */
	for ( const int32_t channel : {1, 6, 11, 13, 14, 36, 40, 100, 149, 165} )
	{
		EXPECT_EQ(WiFiScanner::channelFromFrequency(WiFiScanner::frequencyFromChannel(channel)), channel);
	}
}

TEST(WiFiScannerTest, SecurityWordsFollowTheirOrder)
{
	const std::vector< std::pair< uint32_t, const char * > > cases{
		{WiFiScanner::WPA3Enterprise | WiFiScanner::WPA2Enterprise, "WPA3-EAP"},
		{WiFiScanner::WPA2Personal | WiFiScanner::WPA3Personal, "WPA3-SAE"},
		{WiFiScanner::WPA2Enterprise | WiFiScanner::WPA2Personal, "WPA2-EAP"},
		{WiFiScanner::WPA2Personal | WiFiScanner::WPAPersonal, "WPA2-PSK"},
		{WiFiScanner::WPAEnterprise | WiFiScanner::WPAPersonal, "WPA-EAP"},
		{WiFiScanner::WPAPersonal, "WPA-PSK"},
		{WiFiScanner::WEP, "WEP"},
		{WiFiScanner::None, "Open"},
		{WiFiScanner::None | WiFiScanner::WPA2Personal, "WPA2-PSK"},
		{0, "Unknown"},
		{1U << 20, "Unknown"},
		{~0U, "WPA3-EAP"}
	};

	for ( const auto & [kinds, text] : cases )
	{
		EXPECT_STREQ(WiFiScanner::detectSecurity(kinds), text) << kinds;
	}
}

TEST(WiFiScannerTest, SecurityFromBeaconElements)
{
	struct Case
	{
		const char * name;
		Bytes elements;
		bool privacy;
		const char * expected;
	};

	auto truncatedList = rsn({2, 8});
	truncatedList.resize(truncatedList.size() - 4);
	truncatedList[1] = static_cast< uint8_t >(truncatedList.size() - 2);

	auto hugePairwiseCount = rsn({2});
	hugePairwiseCount[2 + 6] = 0xFF;
	hugePairwiseCount[2 + 7] = 0xFF;

	const std::vector< Case > cases{
		{"open network", HomeSSID, false, "Open"},
		{"no elements at all", {}, false, "Open"},
		{"privacy without RSN or WPA is WEP", HomeSSID, true, "WEP"},
		{"WPA2 personal", join({HomeSSID, rsn({2})}), true, "WPA2-PSK"},
		{"WPA2 personal with SHA-256", join({HomeSSID, rsn({6})}), true, "WPA2-PSK"},
		{"WPA2/WPA3 transition", join({HomeSSID, rsn({2, 8})}), true, "WPA3-SAE"},
		{"WPA3 personal", join({HomeSSID, rsn({8})}), true, "WPA3-SAE"},
		{"WPA2 enterprise", join({HomeSSID, rsn({1})}), true, "WPA2-EAP"},
		{"WPA3 enterprise 192-bit", join({HomeSSID, rsn({12})}), true, "WPA3-EAP"},
		{"WPA personal only", join({HomeSSID, wpa({2})}), true, "WPA-PSK"},
		{"WPA enterprise only", join({HomeSSID, wpa({1})}), true, "WPA-EAP"},
		{"WPA and WPA2", join({HomeSSID, wpa({2}), rsn({2})}), true, "WPA2-PSK"},
		{"opportunistic encryption is no known kind", join({HomeSSID, rsn({18})}), false, "Unknown"},
		{"key-management list cut short", join({HomeSSID, truncatedList}), true, "WPA2-PSK"},
		{"RSN with only a version", join({HomeSSID, element(48, {1, 0})}), true, "Unknown"},
		{"RSN with an absurd pairwise count", join({HomeSSID, hugePairwiseCount}), true, "Unknown"},
		{"element running past the end", Bytes{0, 4, 'H', 'o', 48, 200, 1, 0}, true, "WEP"},
		{"another vendor element", join({HomeSSID, element(221, {0x00, 0x50, 0xF2, 2, 1, 1})}), false, "Open"},
		{"a lone length byte", Bytes{48}, false, "Open"}
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_STREQ(WiFiScanner::detectSecurity(WiFiScanner::securityFromElements(testCase.elements, testCase.privacy)), testCase.expected) << testCase.name;
	}
}

TEST(WiFiScannerTest, NetworkNamesAreMadeSafe)
{
	struct Case
	{
		const char * name;
		Bytes elements;
		std::string expected;
	};

	const std::vector< Case > cases{
		{"plain name", HomeSSID, "Home"},
		{"UTF-8 name", element(0, {0xC3, 0xA9, 't', 0xC3, 0xA9}), "\xC3\xA9t\xC3\xA9"},
		{"hidden, empty", element(0, {}), ""},
		{"hidden, zero bytes", element(0, Bytes(8, 0)), ""},
		{"ill-formed UTF-8", element(0, {'a', 0xFF, 'b'}), "a\xEF\xBF\xBD" "b"},
		{"terminal escape", element(0, {0x1B, '[', '2', 'J', 'x'}), "?[2Jx"},
		{"over-long name cut to 32 bytes", element(0, Bytes(40, 'n')), std::string(32, 'n')},
		{"first name wins", join({HomeSSID, element(0, {'O', 't', 'h'})}), "Home"},
		{"no name element", rsn({2}), ""},
		{"name running past the end", Bytes{0, 10, 'H', 'o'}, ""}
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(WiFiScanner::ssidFromElements(testCase.elements), testCase.expected) << testCase.name;
	}
}

namespace
{
	using Message = std::unique_ptr< nl_msg, decltype(&::nlmsg_free) >;

	/* A scan-dump message as nl80211 sends it, built with libnl. */
	Message
	scanMessage (bool withStation, const Bytes & bssid, const Bytes & elements, uint32_t status)
	{
		Message message{::nlmsg_alloc(), &::nlmsg_free};
		::genlmsg_put(message.get(), 0, 0, 0x1C, 0, NLM_F_MULTI, NL80211_CMD_NEW_SCAN_RESULTS, 0);
		::nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, 3);

		if ( withStation )
		{
			auto * nest = ::nla_nest_start(message.get(), NL80211_ATTR_BSS);
			::nla_put(message.get(), NL80211_BSS_BSSID, static_cast< int >(bssid.size()), bssid.data());
			::nla_put_u32(message.get(), NL80211_BSS_FREQUENCY, 5745);
			::nla_put_u32(message.get(), NL80211_BSS_SIGNAL_MBM, static_cast< uint32_t >(-6700));
			::nla_put_u16(message.get(), NL80211_BSS_CAPABILITY, 0x0411);
			::nla_put(message.get(), NL80211_BSS_INFORMATION_ELEMENTS, static_cast< int >(elements.size()), elements.data());
			::nla_put_u32(message.get(), NL80211_BSS_STATUS, status);
			::nla_nest_end(message.get(), nest);
		}

		return message;
	}
}

TEST(WirelessNetlinkTest, ScanMessagesDecodeIntoStations)
{
	const auto elements = join({HomeSSID, rsn({2, 8})});
	const auto message = scanMessage(true, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, elements, NL80211_BSS_STATUS_ASSOCIATED);
	const auto station = Ovl::PlatformSpecific::WirelessNetlink::decodeStation(::nlmsg_hdr(message.get()));

	ASSERT_TRUE(station.has_value());
	EXPECT_EQ(station->bssid, (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
	EXPECT_EQ(station->frequency, 5745U);
	EXPECT_EQ(station->signalDBm, -67);
	EXPECT_TRUE(station->privacy);
	EXPECT_TRUE(station->associated);
	EXPECT_EQ(station->elements, elements);
	EXPECT_EQ(WiFiScanner::ssidFromElements(station->elements), "Home");

	/* An authenticated but not associated station, with a BSSID of the wrong length. */
	const auto other = scanMessage(true, {1, 2, 3}, HomeSSID, NL80211_BSS_STATUS_AUTHENTICATED);
	const auto partial = Ovl::PlatformSpecific::WirelessNetlink::decodeStation(::nlmsg_hdr(other.get()));
	ASSERT_TRUE(partial.has_value());
	EXPECT_TRUE(partial->bssid.empty());
	EXPECT_FALSE(partial->associated);

	const auto empty = scanMessage(false, {}, {}, 0);
	EXPECT_FALSE(Ovl::PlatformSpecific::WirelessNetlink::decodeStation(::nlmsg_hdr(empty.get())).has_value());
	EXPECT_FALSE(Ovl::PlatformSpecific::WirelessNetlink::decodeStation(nullptr).has_value());

	/* A header that claims less than a generic netlink header. */
	nlmsghdr shortHeader{};
	shortHeader.nlmsg_len = NLMSG_HDRLEN;
	EXPECT_FALSE(Ovl::PlatformSpecific::WirelessNetlink::decodeStation(&shortHeader).has_value());
}

TEST(WiFiScannerTest, WithoutWirelessHardwareTheListsAreEmptyAndSaySo)
{
	std::error_code error;
	const bool radios = std::filesystem::exists("/sys/class/ieee80211", error) && !std::filesystem::is_empty("/sys/class/ieee80211", error);

	if ( radios )
	{
		GTEST_SKIP() << "This machine has wireless hardware.";
	}

	Ovl::Tests::TraceCapture capture;

	EXPECT_TRUE(WiFiScanner::scan().empty());
	EXPECT_TRUE(WiFiScanner::getCurrentConnections().empty());

	const auto entries = capture.entries();
	const auto explained = std::count_if(entries.begin(), entries.end(), [] (const auto & entry) {
		return entry.tag == WiFiScanner::TracerTag && entry.message.find("No wireless") != std::string::npos && entry.message.find("empty list") != std::string::npos;
	});
	EXPECT_EQ(explained, 2);
}
