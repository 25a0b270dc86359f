#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Ovl::Net
{
	/**
	 * @brief The Wi-Fi networks in range and the one the machine is connected to, as flat records.
	 * @note Stateless; every operation may run on any thread. Without wireless hardware (or without the
	 * kernel's wireless interface) both operations answer an empty list and trace why under "WiFiScanner".
	 */
	class WiFiScanner final
	{
		public:

			static constexpr auto TracerTag{"WiFiScanner"};

			/** @brief One network (one access point). */
			struct Network final
			{
				/** @brief The network name as UTF-8 (ill-formed bytes and control characters replaced); empty when hidden. */
				std::string ssid;
				/** @brief The access point's hardware address, "xx:xx:xx:xx:xx:xx"; empty when not given. */
				std::string bssid;
				/** @brief Received signal strength in dBm. */
				int32_t rssi{0};
				/** @brief 2 x (rssi + 100), limited to 0..100. */
				int32_t signalQuality{0};
				/** @brief Centre frequency in MHz; 0 when unknown. */
				int32_t frequency{0};
				/** @brief Channel number; 0 when unknown. */
				int32_t channel{0};
				/** @brief "WPA3-EAP", "WPA3-SAE", "WPA2-EAP", "WPA2-PSK", "WPA-EAP", "WPA-PSK", "WEP", "Open" or "Unknown". */
				std::string security;
				/** @brief Always "Infra". */
				std::string mode;
			};

			/** @brief The security kinds a network offers, as bits. */
			enum SecurityKind : uint32_t
			{
				None = 1U << 0,
				WEP = 1U << 1,
				WPAPersonal = 1U << 2,
				WPAEnterprise = 1U << 3,
				WPA2Personal = 1U << 4,
				WPA2Enterprise = 1U << 5,
				WPA3Personal = 1U << 6,
				WPA3Enterprise = 1U << 7
			};

			/**
			 * @brief The networks of a fresh scan (the last scan's results when the system refuses to start one).
			 * @return An empty list without wireless hardware or when the scan fails (traced). Blocks for the scan's duration.
			 */
			[[nodiscard]]
			static std::vector< Network > scan ();

			/** @brief The network the machine is associated with, or an empty list (traced when there is no wireless hardware). */
			[[nodiscard]]
			static std::vector< Network > getCurrentConnections ();

			/** @brief 2 x rssi + 200, limited to 0..100. */
			[[nodiscard]]
			static int32_t signalQualityFromRSSI (int32_t rssi) noexcept;

			/** @brief 2484 for channel 14, 2407 + 5 x channel for 1 to 13, 5000 + 5 x channel from 36 on; 0 otherwise. */
			[[nodiscard]]
			static int32_t frequencyFromChannel (int32_t channel) noexcept;

			/** @brief The channel of a centre frequency in the 2.4, 5 and 6 GHz bands; 0 otherwise. */
			[[nodiscard]]
			static int32_t channelFromFrequency (int32_t megahertz) noexcept;

			/** @brief The text of the strongest kind offered, WPA3 Enterprise first and none ("Open") last; "Unknown" for no kind. */
			[[nodiscard]]
			static const char * detectSecurity (uint32_t kinds) noexcept;

			/**
			 * @brief The security kinds announced by a beacon's information elements (RSN and WPA elements) and its privacy bit.
			 * @note Bounded reading: a truncated element ends the walk; what was read before it counts. Pure.
			 */
			[[nodiscard]]
			static uint32_t securityFromElements (std::span< const uint8_t > elements, bool privacy) noexcept;

			/** @brief The network name of the SSID element, made safe (see Network::ssid); empty without one. Pure. */
			[[nodiscard]]
			static std::string ssidFromElements (std::span< const uint8_t > elements);
	};
}
