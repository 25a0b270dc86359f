#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct nlmsghdr;

/** @brief The Linux side of the Wi-Fi scan: the kernel's nl80211 interface through libnl. */
namespace Ovl::PlatformSpecific::WirelessNetlink
{
	/** @brief One access point of a scan, as the kernel reports it. */
	struct Station
	{
		std::vector< uint8_t > bssid;
		/** @brief The beacon's or probe answer's information elements. */
		std::vector< uint8_t > elements;
		int32_t signalDBm{0};
		uint32_t frequency{0};
		/** @brief The capability field's privacy bit (encryption required). */
		bool privacy{false};
		/** @brief The machine is associated with (or has joined) this station. */
		bool associated{false};
	};

	enum class Status : uint8_t
	{
		Success = 0,
		/** @brief The kernel offers no nl80211 family: no wireless driver is loaded. */
		NoWirelessSupport = 1,
		/** @brief nl80211 exists but lists no wireless interface. */
		NoWirelessInterface = 2,
		/** @brief The netlink exchange failed; the detail says how. */
		Failure = 3
	};

	struct Report
	{
		std::vector< Station > stations;
		std::string detail;
		Status status{Status::Failure};
	};

	/**
	 * @brief The stations known to every wireless interface; with freshScan a scan is started first and awaited
	 * (10 s at most); when the kernel refuses to start one (no privilege, busy), the last scan's results are read.
	 * @note Blocks the calling thread; any thread.
	 */
	[[nodiscard]]
	Report collectStations (bool freshScan);

	/** @brief Decodes one scan-dump message of nl80211 (its station attributes); empty when it carries no station. */
	[[nodiscard]]
	std::optional< Station > decodeStation (const nlmsghdr * message);
}
