/*
 * Turns the system's interface address list into one record per IPv4 or IPv6 address. enumerate()
 * walks the list twice: a first pass gathers hardware addresses by interface name, a second builds
 * the records and looks the names up in that map. Entries that readAddress() rejects,
 * packet-family ones among them, yield no record of their own. Masks pass through
 * prefixLengthFromMask(), and enumerateMulticastCapable() filters the finished records. Nothing is
 * kept between calls, so each call reflects the interfaces at that moment.
 */
#include "NetworkInterfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

namespace Ovl::Net::NetworkInterfaces
{
	const char *
	to_cstring (AddressFamily family) noexcept
	{
		return family == AddressFamily::IPv6 ? "IPv6" : "IPv4";
	}

	uint8_t
	prefixLengthFromMask (std::span< const uint8_t > mask) noexcept
	{
		unsigned ones = 0;
		bool zeroSeen = false;

		for ( const auto byte : mask )
		{
			for ( int bit = 7; bit >= 0; --bit )
			{
				if ( ((byte >> bit) & 1U) != 0 )
				{
					if ( zeroSeen )
					{
						return 255;
					}

					++ones;
				}
				else
				{
					zeroSeen = true;
				}
			}
		}

		// 255 is reserved for "no length", so a count that would reach it or overflow the byte is
		// reported that way too.
		return ones > 254 ? 255 : static_cast< uint8_t >(ones);
	}

	std::string
	formatHardwareAddress (std::span< const uint8_t > address)
	{
		if ( address.size() != 6 || std::all_of(address.begin(), address.end(), [] (uint8_t byte) { return byte == 0; }) )
		{
			return {};
		}

		// Six pairs of digits and five colons make 17 characters, plus the terminator.
		std::array< char, 18 > text{};
		std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3], address[4], address[5]);

		return text.data();
	}

	namespace
	{
		using AddressList = std::unique_ptr< ifaddrs, decltype(&::freeifaddrs) >;

		/* Hardware addresses come from the packet-family entries of the list, one per interface name. */
		std::map< std::string, std::string >
		collectHardwareAddresses (const ifaddrs * entries)
		{
			std::map< std::string, std::string > addresses;

			for ( const auto * entry = entries; entry != nullptr; entry = entry->ifa_next )
			{
				if ( entry->ifa_name == nullptr || entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET )
				{
					continue;
				}

				const auto * link = reinterpret_cast< const sockaddr_ll * >(entry->ifa_addr);
				// The length is reported by the kernel and can exceed the eight bytes this
				// structure holds. A 20-byte address is cut to 8 here, and formatHardwareAddress()
				// then turns it into an empty text because it is not 6.
				const auto length = std::min< size_t >(link->sll_halen, sizeof(link->sll_addr));
				addresses[entry->ifa_name] = formatHardwareAddress({link->sll_addr, length});
			}

			return addresses;
		}

		/* Fills address, family and scope; false when the entry carries no IP address. */
		bool
		readAddress (const sockaddr * address, Interface & record)
		{
			// 46 bytes hold the longest IPv6 text with its terminator, so both families fit.
			std::array< char, 46 > text{};

			if ( address == nullptr )
			{
				return false;
			}

			if ( address->sa_family == AF_INET )
			{
				const auto * ipv4 = reinterpret_cast< const sockaddr_in * >(address);

				if ( ::inet_ntop(AF_INET, &ipv4->sin_addr, text.data(), text.size()) == nullptr )
				{
					return false;
				}

				record.family = AddressFamily::IPv4;
				record.scopeId = 0;
			}
			else if ( address->sa_family == AF_INET6 )
			{
				const auto * ipv6 = reinterpret_cast< const sockaddr_in6 * >(address);

				if ( ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text.data(), text.size()) == nullptr )
				{
					return false;
				}

				record.family = AddressFamily::IPv6;
				record.scopeId = ipv6->sin6_scope_id;
			}
			else
			{
				return false;
			}

			record.address = text.data();

			return !record.address.empty();
		}

		void
		readMask (const sockaddr * mask, Interface & record)
		{
			if ( mask == nullptr )
			{
				return;
			}

			std::array< char, 46 > text{};

			if ( mask->sa_family == AF_INET )
			{
				const auto * ipv4 = reinterpret_cast< const sockaddr_in * >(mask);
				const auto * bytes = reinterpret_cast< const uint8_t * >(&ipv4->sin_addr);

				if ( ::inet_ntop(AF_INET, &ipv4->sin_addr, text.data(), text.size()) != nullptr )
				{
					record.netmask = text.data();
				}

				// The address is stored in network byte order, so its bytes in memory already run
				// from most to least significant, as the count needs. The length is set even if
				// the text conversion failed.
				record.prefixLength = prefixLengthFromMask({bytes, 4});
			}
			else if ( mask->sa_family == AF_INET6 )
			{
				const auto * ipv6 = reinterpret_cast< const sockaddr_in6 * >(mask);

				if ( ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text.data(), text.size()) != nullptr )
				{
					record.netmask = text.data();
				}

				record.prefixLength = prefixLengthFromMask({ipv6->sin6_addr.s6_addr, 16});
			}
		}
	}

	std::vector< Interface >
	enumerate ()
	{
		std::vector< Interface > records;
		ifaddrs * rawEntries = nullptr;

		if ( ::getifaddrs(&rawEntries) != 0 )
		{
			return records;
		}

		// Owns the list from here on, so it is freed on return and also when building a record
		// throws. The names and addresses read below point into it.
		const AddressList entries{rawEntries, &::freeifaddrs};
		// Done before the main loop because a packet entry may stand anywhere in the list, even
		// after the IP entries that need it.
		const auto hardwareAddresses = collectHardwareAddresses(entries.get());

		for ( const auto * entry = entries.get(); entry != nullptr; entry = entry->ifa_next )
		{
			Interface record;

			if ( !readAddress(entry->ifa_addr, record) )
			{
				continue;
			}

			if ( entry->ifa_name != nullptr )
			{
				record.name = entry->ifa_name;
				record.index = ::if_nametoindex(entry->ifa_name);

				/* An IPv4 alias is listed under its label ("eth0:1"): its hardware address is its interface's. */
				auto found = hardwareAddresses.find(record.name);

				if ( found == hardwareAddresses.end() )
				{
					// "eth0:1" is cut at position 4 to "eth0". A name without a colon stays whole,
					// so the second search simply misses again.
					found = hardwareAddresses.find(record.name.substr(0, record.name.find(':')));
				}

				if ( found != hardwareAddresses.end() )
				{
					record.macAddress = found->second;
				}
			}

			readMask(entry->ifa_netmask, record);

			record.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
			// IFF_UP alone says the interface was enabled; IFF_RUNNING adds that it is
			// operational, so an enabled port without a link does not count as up.
			record.isUp = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
			record.supportsMulticast = (entry->ifa_flags & IFF_MULTICAST) != 0;

			records.push_back(std::move(record));
		}

		return records;
	}

	std::vector< Interface >
	enumerateMulticastCapable ()
	{
		auto records = enumerate();

		// Removes in place, so the remaining records keep the order of enumerate().
		std::erase_if(records, [] (const Interface & record) {
			return record.family != AddressFamily::IPv4 || !record.isUp || record.address.empty() || !record.supportsMulticast;
		});

		return records;
	}
}
