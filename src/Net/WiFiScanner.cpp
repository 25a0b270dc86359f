/*
 * Turns the stations reported by the kernel's wireless interface into flat Network records. Both
 * scan() and getCurrentConnections() get their stations through stations(), which traces why a
 * scan gave nothing, and pass those they keep to describe(). That step derives channel, frequency
 * and signal quality from the reported numbers, and hands the raw information elements to
 * ssidFromElements() and securityFromElements(). Those two share one bounded walk, and BodyReader
 * applies the same bounds inside an RSN or WPA body. Nothing is kept between calls.
 */
#include "WiFiScanner.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "Base/String.hpp"
#include "PlatformSpecific/WirelessNetlink.hpp"
#include "Tracer.hpp"

namespace Ovl::Net
{
	namespace
	{
		constexpr uint8_t SSIDElement{0};
		constexpr uint8_t RSNElement{48};
		constexpr uint8_t VendorElement{221};
		constexpr size_t MaxSSIDBytes{32};

		/* An element's identifier and body; the walk stops at the first element that overruns the data. */
		template< typename visitor_t >
		void
		forEachElement (std::span< const uint8_t > elements, visitor_t && visitor)
		{
			size_t offset = 0;

			// The offset never passes the end, since it grows only by lengths checked below, so
			// this unsigned subtraction cannot wrap. A lone trailing byte has no room for a header
			// and ends the walk.
			while ( elements.size() - offset >= 2 )
			{
				const auto identifier = elements[offset];
				const size_t length = elements[offset + 1];

				if ( elements.size() - offset - 2 < length )
				{
					return;
				}

				visitor(identifier, elements.subspan(offset + 2, length));
				offset += 2 + length;
			}
		}

		/* A bounded reader of an element body. */
		class BodyReader final
		{
			public:

				explicit BodyReader (std::span< const uint8_t > body) noexcept : m_body{body} {}

				bool
				skip (size_t count) noexcept
				{
					if ( m_body.size() - m_offset < count )
					{
						return false;
					}

					m_offset += count;

					return true;
				}

				bool
				readCount (size_t & count) noexcept
				{
					if ( m_body.size() - m_offset < 2 )
					{
						return false;
					}

					count = static_cast< size_t >(m_body[m_offset]) | static_cast< size_t >(m_body[m_offset + 1]) << 8;
					m_offset += 2;

					return true;
				}

				/* A 4-byte suite selector: 3 bytes of organisation, 1 of type. */
				bool
				readSuite (uint32_t & organisation, uint8_t & type) noexcept
				{
					if ( m_body.size() - m_offset < 4 )
					{
						return false;
					}

					// The organisation is big-endian, unlike the counts: 00 0F AC gives 0x000FAC,
					// which compares directly with IEEEOrganisation.
					organisation = static_cast< uint32_t >(m_body[m_offset]) << 16 | static_cast< uint32_t >(m_body[m_offset + 1]) << 8 | m_body[m_offset + 2];
					type = m_body[m_offset + 3];
					m_offset += 4;

					return true;
				}

			private:

				std::span< const uint8_t > m_body;
				size_t m_offset{0};
		};

		constexpr uint32_t IEEEOrganisation{0x000FAC};
		constexpr uint32_t MicrosoftOrganisation{0x0050F2};

		uint32_t
		kindOfRSNKeyManagement (uint8_t type) noexcept
		{
			switch ( type )
			{
				/* 802.1X, fast transition 802.1X, 802.1X with SHA-256. */
				case 1 :
				case 3 :
				case 5 :
					return WiFiScanner::WPA2Enterprise;

				/* PSK, fast transition PSK, PSK with SHA-256. */
				case 2 :
				case 4 :
				case 6 :
					return WiFiScanner::WPA2Personal;

				/* SAE, fast transition SAE, SAE with group-dependent hashes. */
				case 8 :
				case 9 :
				case 24 :
				case 25 :
					return WiFiScanner::WPA3Personal;

				/* Suite B, Suite B 192-bit, fast transition 802.1X with SHA-384. */
				case 11 :
				case 12 :
				case 13 :
					return WiFiScanner::WPA3Enterprise;

				// An unlisted type adds no bit. A network offering nothing but unlisted RSN types
				// therefore ends as "Unknown" and not as "Open".
				default :
					return 0;
			}
		}

		/* Reads the key-management suites of an RSN or WPA body, after version, group suite and pairwise suites. */
		uint32_t
		keyManagementKinds (BodyReader reader, uint32_t organisation, bool wpa) noexcept
		{
			uint32_t kinds = 0;
			size_t count = 0;
			uint32_t suiteOrganisation = 0;
			uint8_t type = 0;

			// The tests run in body order and each consumes its field: 2 bytes of version, 4 of
			// group suite, the pairwise count and its suites, then the key-management count. One
			// variable holds both counts in turn, so only the second reaches the loop. The cap of
			// 64 limits the pairwise skip to 256 bytes; a body cut short before the second count
			// yields no kinds.
			if ( !reader.skip(2) || !reader.skip(4) || !reader.readCount(count) || count > 64 || !reader.skip(count * 4) || !reader.readCount(count) )
			{
				return 0;
			}

			// The second count needs no cap, since readSuite() fails at the end of the body: a
			// count of 5 with two suites present reads those two and keeps their kinds.
			for ( size_t index = 0; index < count && reader.readSuite(suiteOrganisation, type); ++index )
			{
				if ( suiteOrganisation != organisation )
				{
					continue;
				}

				if ( wpa )
				{
					kinds |= type == 1 ? WiFiScanner::WPAEnterprise : type == 2 ? WiFiScanner::WPAPersonal : 0U;
				}
				else
				{
					kinds |= kindOfRSNKeyManagement(type);
				}
			}

			return kinds;
		}

		std::string
		formatBSSID (const std::vector< uint8_t > & bytes)
		{
			if ( bytes.size() != 6 )
			{
				return {};
			}

			std::array< char, 18 > text{};
			std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);

			return text.data();
		}

		WiFiScanner::Network
		describe (const PlatformSpecific::WirelessNetlink::Station & station)
		{
			WiFiScanner::Network network;
			network.ssid = WiFiScanner::ssidFromElements(station.elements);
			network.bssid = formatBSSID(station.bssid);
			network.rssi = station.signalDBm;
			network.signalQuality = WiFiScanner::signalQualityFromRSSI(station.signalDBm);

			const auto reported = static_cast< int32_t >(std::min< uint32_t >(station.frequency, INT32_MAX));
			network.channel = WiFiScanner::channelFromFrequency(reported);

			/* The frequency follows from the channel; bands the channel rule does not cover keep the reported one. */
			const auto derived = WiFiScanner::frequencyFromChannel(network.channel);
			// Channel numbers repeat between bands: 5955 MHz gives channel 1, from which the rule
			// derives 2412, so the reported 5955 stays. A frequency outside the known bands has
			// channel 0 and is recorded as 0, not as reported.
			network.frequency = derived == reported || network.channel == 0 ? derived : reported;

			network.security = WiFiScanner::detectSecurity(WiFiScanner::securityFromElements(station.elements, station.privacy));
			network.mode = "Infra";

			return network;
		}

		/* Runs the kernel exchange; traces why the answer is empty when it must be. */
		std::vector< PlatformSpecific::WirelessNetlink::Station >
		stations (bool freshScan)
		{
			using PlatformSpecific::WirelessNetlink::Status;

			auto report = PlatformSpecific::WirelessNetlink::collectStations(freshScan);

			switch ( report.status )
			{
				case Status::Success :
					break;

				case Status::NoWirelessSupport :
					TraceInfo{WiFiScanner::TracerTag} << "No wireless hardware: the kernel offers no nl80211 interface (no Wi-Fi driver loaded), the Wi-Fi scan answers an empty list.";
					break;

				case Status::NoWirelessInterface :
					TraceInfo{WiFiScanner::TracerTag} << "No wireless interface on this machine: the Wi-Fi scan answers an empty list.";
					break;

				case Status::Failure :
					TraceWarning{WiFiScanner::TracerTag} << "The Wi-Fi scan failed (" << report.detail << "), answering an empty list.";
					break;
			}

			return std::move(report.stations);
		}
	}

	int32_t
	WiFiScanner::signalQualityFromRSSI (int32_t rssi) noexcept
	{
		// Widened first so that doubling an extreme rssi cannot overflow. For example -60 gives
		// 80, while -30 gives 140 and is cut to 100.
		const auto quality = 2 * static_cast< int64_t >(rssi) + 200;

		return static_cast< int32_t >(std::clamp< int64_t >(quality, 0, 100));
	}

	int32_t
	WiFiScanner::frequencyFromChannel (int32_t channel) noexcept
	{
		if ( channel == 14 )
		{
			return 2484;
		}

		if ( channel >= 1 && channel <= 13 )
		{
			return 2407 + 5 * channel;
		}

		if ( channel >= 36 && channel <= 200 )
		{
			return 5000 + 5 * channel;
		}

		return 0;
	}

	int32_t
	WiFiScanner::channelFromFrequency (int32_t megahertz) noexcept
	{
		if ( megahertz == 2484 )
		{
			return 14;
		}

		if ( megahertz >= 2412 && megahertz <= 2472 && (megahertz - 2407) % 5 == 0 )
		{
			return (megahertz - 2407) / 5;
		}

		if ( megahertz >= 5180 && megahertz <= 5885 && megahertz % 5 == 0 )
		{
			return (megahertz - 5000) / 5;
		}

		// The 6 GHz numbering restarts from its own base, so 6130 gives 36 just as 5180 does; the
		// channel alone does not tell the band.
		if ( megahertz >= 5955 && megahertz <= 7115 && (megahertz - 5950) % 5 == 0 )
		{
			return (megahertz - 5950) / 5;
		}

		return 0;
	}

	const char *
	WiFiScanner::detectSecurity (uint32_t kinds) noexcept
	{
		static constexpr std::array< std::pair< uint32_t, const char * >, 8 > Order{{
			{WPA3Enterprise, "WPA3-EAP"}, {WPA3Personal, "WPA3-SAE"}, {WPA2Enterprise, "WPA2-EAP"}, {WPA2Personal, "WPA2-PSK"},
			{WPAEnterprise, "WPA-EAP"}, {WPAPersonal, "WPA-PSK"}, {WEP, "WEP"}, {None, "Open"}
		}};

		// The first match wins, so the order of the table is the ranking: a network offering both
		// WPA2Personal and WPA3Personal is reported as "WPA3-SAE" only.
		for ( const auto & [kind, text] : Order )
		{
			if ( (kinds & kind) != 0 )
			{
				return text;
			}
		}

		return "Unknown";
	}

	uint32_t
	WiFiScanner::securityFromElements (std::span< const uint8_t > elements, bool privacy) noexcept
	{
		uint32_t kinds = 0;
		bool protectedAccess = false;

		forEachElement(elements, [&] (uint8_t identifier, std::span< const uint8_t > body) {
			if ( identifier == RSNElement )
			{
				// Set even when the body turns out unreadable, so that a damaged RSN element gives
				// "Unknown" instead of falling back to WEP or Open.
				protectedAccess = true;
				kinds |= keyManagementKinds(BodyReader{body}, IEEEOrganisation, false);
			}
			else if ( identifier == VendorElement && body.size() >= 4 && body[0] == 0x00 && body[1] == 0x50 && body[2] == 0xF2 && body[3] == 0x01 )
			{
				protectedAccess = true;
				// The first 4 bytes are the vendor selector matched above; past them the fields
				// are read as in an RSN body, version first.
				kinds |= keyManagementKinds(BodyReader{body.subspan(4)}, MicrosoftOrganisation, true);
			}
		});

		if ( !protectedAccess )
		{
			kinds |= privacy ? WEP : None;
		}

		return kinds;
	}

	std::string
	WiFiScanner::ssidFromElements (std::span< const uint8_t > elements)
	{
		std::string ssid;
		bool found = false;

		forEachElement(elements, [&] (uint8_t identifier, std::span< const uint8_t > body) {
			if ( found || identifier != SSIDElement )
			{
				return;
			}

			// Set before the body is looked at, so a second SSID element cannot replace an empty
			// first one.
			found = true;
			const auto kept = body.first(std::min(body.size(), MaxSSIDBytes));
			ssid.assign(kept.begin(), kept.end());
		});

		/* A hidden network announces its name as nothing or as zero bytes. */
		if ( std::all_of(ssid.begin(), ssid.end(), [] (char character) { return character == '\0'; }) )
		{
			// all_of also holds for an empty string, so a missing or empty SSID element ends here
			// too.
			return {};
		}

		auto safe = Base::String::utf16ToUTF8(Base::String::utf8ToUTF16(ssid));

		for ( auto & character : safe )
		{
			// As unsigned char, the bytes of multi-byte UTF-8 characters stay above 127; where
			// char is signed they would be negative and pass for control characters.
			const auto byte = static_cast< unsigned char >(character);

			if ( byte < 32 || byte == 127 )
			{
				character = '?';
			}
		}

		return safe;
	}

	std::vector< WiFiScanner::Network >
	WiFiScanner::scan ()
	{
		std::vector< Network > networks;

		for ( const auto & station : stations(true) )
		{
			networks.push_back(describe(station));
		}

		return networks;
	}

	std::vector< WiFiScanner::Network >
	WiFiScanner::getCurrentConnections ()
	{
		std::vector< Network > networks;

		for ( const auto & station : stations(false) )
		{
			// The first associated station ends the search, so the list holds at most one network.
			if ( station.associated )
			{
				networks.push_back(describe(station));

				break;
			}
		}

		return networks;
	}
}
