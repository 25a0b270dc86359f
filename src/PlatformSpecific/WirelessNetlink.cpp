#include "WirelessNetlink.hpp"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace Ovl::PlatformSpecific::WirelessNetlink
{
	namespace
	{
		using Socket = std::unique_ptr< nl_sock, decltype(&::nl_socket_free) >;
		using Message = std::unique_ptr< nl_msg, decltype(&::nlmsg_free) >;

		constexpr std::chrono::seconds ScanBudget{10};
		/* The capability field's privacy bit. */
		constexpr uint16_t CapabilityPrivacy{0x0010};

		Socket
		openSocket ()
		{
			Socket socket{::nl_socket_alloc(), &::nl_socket_free};

			if ( socket != nullptr && ::genl_connect(socket.get()) != 0 )
			{
				socket.reset();
			}

			return socket;
		}

		/* Sends one nl80211 request and runs the callback on every answer until the kernel is done. */
		int
		exchange (nl_sock * socket, int family, uint8_t command, int flags, int interfaceIndex, nl_recvmsg_msg_cb_t callback, void * context)
		{
			Message message{::nlmsg_alloc(), &::nlmsg_free};

			if ( message == nullptr || ::genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, flags, command, 0) == nullptr )
			{
				return -NLE_NOMEM;
			}

			if ( interfaceIndex > 0 && ::nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, static_cast< uint32_t >(interfaceIndex)) != 0 )
			{
				return -NLE_NOMEM;
			}

			if ( callback != nullptr )
			{
				::nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, callback, context);
			}

			if ( const auto sent = ::nl_send_auto(socket, message.get()); sent < 0 )
			{
				return sent;
			}

			return callback != nullptr ? ::nl_recvmsgs_default(socket) : ::nl_wait_for_ack(socket);
		}

		int
		collectInterface (nl_msg * message, void * context)
		{
			auto & indices = *static_cast< std::vector< int > * >(context);
			std::array< nlattr *, NL80211_ATTR_MAX + 1 > attributes{};
			auto * header = static_cast< genlmsghdr * >(::nlmsg_data(::nlmsg_hdr(message)));

			if ( ::nla_parse(attributes.data(), NL80211_ATTR_MAX, ::genlmsg_attrdata(header, 0), ::genlmsg_attrlen(header, 0), nullptr) == 0 &&
				attributes[NL80211_ATTR_IFINDEX] != nullptr )
			{
				indices.push_back(static_cast< int >(::nla_get_u32(attributes[NL80211_ATTR_IFINDEX])));
			}

			return NL_OK;
		}

		int
		collectStation (nl_msg * message, void * context)
		{
			auto & stations = *static_cast< std::vector< Station > * >(context);

			if ( auto station = decodeStation(::nlmsg_hdr(message)) )
			{
				stations.push_back(std::move(*station));
			}

			return NL_OK;
		}

		struct ScanWait
		{
			int interfaceIndex{0};
			bool finished{false};
		};

		int
		watchScanEvent (nl_msg * message, void * context)
		{
			auto & wait = *static_cast< ScanWait * >(context);
			auto * header = static_cast< genlmsghdr * >(::nlmsg_data(::nlmsg_hdr(message)));
			std::array< nlattr *, NL80211_ATTR_MAX + 1 > attributes{};

			if ( (header->cmd == NL80211_CMD_NEW_SCAN_RESULTS || header->cmd == NL80211_CMD_SCAN_ABORTED) &&
				::nla_parse(attributes.data(), NL80211_ATTR_MAX, ::genlmsg_attrdata(header, 0), ::genlmsg_attrlen(header, 0), nullptr) == 0 &&
				attributes[NL80211_ATTR_IFINDEX] != nullptr && static_cast< int >(::nla_get_u32(attributes[NL80211_ATTR_IFINDEX])) == wait.interfaceIndex )
			{
				wait.finished = true;
			}

			return NL_OK;
		}

		/* Starts a scan on one interface and waits for its end; false when the kernel refused or time ran out. */
		bool
		runScan (nl_sock * socket, int family, int interfaceIndex)
		{
			auto events = openSocket();

			if ( events == nullptr )
			{
				return false;
			}

			const auto group = ::genl_ctrl_resolve_grp(events.get(), "nl80211", "scan");

			if ( group < 0 || ::nl_socket_add_membership(events.get(), group) != 0 )
			{
				return false;
			}

			::nl_socket_disable_seq_check(events.get());

			if ( exchange(socket, family, NL80211_CMD_TRIGGER_SCAN, 0, interfaceIndex, nullptr, nullptr) < 0 )
			{
				return false;
			}

			ScanWait wait{interfaceIndex, false};
			::nl_socket_modify_cb(events.get(), NL_CB_VALID, NL_CB_CUSTOM, &watchScanEvent, &wait);
			const auto deadline = std::chrono::steady_clock::now() + ScanBudget;

			while ( !wait.finished )
			{
				const auto left = std::chrono::duration_cast< std::chrono::milliseconds >(deadline - std::chrono::steady_clock::now()).count();

				if ( left <= 0 )
				{
					return false;
				}

				pollfd readable{::nl_socket_get_fd(events.get()), POLLIN, 0};

				if ( ::poll(&readable, 1, static_cast< int >(left)) <= 0 || ::nl_recvmsgs_default(events.get()) < 0 )
				{
					return false;
				}
			}

			return true;
		}
	}

	std::optional< Station >
	decodeStation (const nlmsghdr * message)
	{
		if ( message == nullptr || message->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN )
		{
			return std::nullopt;
		}

		auto * header = static_cast< genlmsghdr * >(::nlmsg_data(message));
		std::array< nlattr *, NL80211_ATTR_MAX + 1 > attributes{};

		if ( ::nla_parse(attributes.data(), NL80211_ATTR_MAX, ::genlmsg_attrdata(header, 0), ::genlmsg_attrlen(header, 0), nullptr) != 0 ||
			attributes[NL80211_ATTR_BSS] == nullptr )
		{
			return std::nullopt;
		}

		std::array< nlattr *, NL80211_BSS_MAX + 1 > bss{};

		if ( ::nla_parse_nested(bss.data(), NL80211_BSS_MAX, attributes[NL80211_ATTR_BSS], nullptr) != 0 )
		{
			return std::nullopt;
		}

		Station station;

		if ( const auto * bssid = bss[NL80211_BSS_BSSID]; bssid != nullptr && ::nla_len(bssid) == 6 )
		{
			const auto * bytes = static_cast< const uint8_t * >(::nla_data(bssid));
			station.bssid.assign(bytes, bytes + 6);
		}

		const auto * elements = bss[NL80211_BSS_INFORMATION_ELEMENTS] != nullptr ? bss[NL80211_BSS_INFORMATION_ELEMENTS] : bss[NL80211_BSS_BEACON_IES];

		if ( elements != nullptr && ::nla_len(elements) > 0 )
		{
			const auto * bytes = static_cast< const uint8_t * >(::nla_data(elements));
			station.elements.assign(bytes, bytes + ::nla_len(elements));
		}

		if ( bss[NL80211_BSS_SIGNAL_MBM] != nullptr && ::nla_len(bss[NL80211_BSS_SIGNAL_MBM]) >= 4 )
		{
			station.signalDBm = static_cast< int32_t >(::nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM])) / 100;
		}

		if ( bss[NL80211_BSS_FREQUENCY] != nullptr && ::nla_len(bss[NL80211_BSS_FREQUENCY]) >= 4 )
		{
			station.frequency = ::nla_get_u32(bss[NL80211_BSS_FREQUENCY]);
		}

		if ( bss[NL80211_BSS_CAPABILITY] != nullptr && ::nla_len(bss[NL80211_BSS_CAPABILITY]) >= 2 )
		{
			station.privacy = (::nla_get_u16(bss[NL80211_BSS_CAPABILITY]) & CapabilityPrivacy) != 0;
		}

		if ( bss[NL80211_BSS_STATUS] != nullptr && ::nla_len(bss[NL80211_BSS_STATUS]) >= 4 )
		{
			const auto status = ::nla_get_u32(bss[NL80211_BSS_STATUS]);
			station.associated = status == NL80211_BSS_STATUS_ASSOCIATED || status == NL80211_BSS_STATUS_IBSS_JOINED;
		}

		return station;
	}

	Report
	collectStations (bool freshScan)
	{
		Report report;
		auto socket = openSocket();

		if ( socket == nullptr )
		{
			report.detail = "unable to open a generic netlink socket";

			return report;
		}

		const auto family = ::genl_ctrl_resolve(socket.get(), "nl80211");

		if ( family < 0 )
		{
			report.status = Status::NoWirelessSupport;

			return report;
		}

		std::vector< int > interfaces;

		if ( const auto result = exchange(socket.get(), family, NL80211_CMD_GET_INTERFACE, NLM_F_DUMP, 0, &collectInterface, &interfaces); result < 0 )
		{
			report.detail = std::string{"listing the wireless interfaces failed: "} + ::nl_geterror(result);

			return report;
		}

		if ( interfaces.empty() )
		{
			report.status = Status::NoWirelessInterface;

			return report;
		}

		for ( const auto interfaceIndex : interfaces )
		{
			if ( freshScan )
			{
				/* Refused (no privilege, a scan already running): the last scan's results still answer. */
				runScan(socket.get(), family, interfaceIndex);
			}

			if ( const auto result = exchange(socket.get(), family, NL80211_CMD_GET_SCAN, NLM_F_DUMP, interfaceIndex, &collectStation, &report.stations); result < 0 )
			{
				report.detail = std::string{"reading the scan results failed: "} + ::nl_geterror(result);

				return report;
			}
		}

		report.status = Status::Success;

		return report;
	}
}
