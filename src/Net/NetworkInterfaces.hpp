#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/**
 * @brief The machine's network interfaces as seen by hosts: one record per IPv4 or IPv6 address.
 * @note Stateless: no lock, no trace; every function may run on any thread.
 */
namespace Ovl::Net::NetworkInterfaces
{
	enum class AddressFamily : uint8_t
	{
		IPv4 = 0,
		IPv6 = 1
	};

	/** @brief "IPv6" for IPv6, "IPv4" for every other value. */
	[[nodiscard]]
	const char * to_cstring (AddressFamily family) noexcept;

	/** @brief One address of one interface. */
	struct Interface final
	{
		/** @brief The interface name (the address label for an IPv4 alias); empty when the entry has none. */
		std::string name;
		/** @brief Dotted quad, or the standard IPv6 text without a scope suffix. */
		std::string address;
		/** @brief The mask in text form; empty without a usable mask. */
		std::string netmask;
		/** @brief Six lower-case hexadecimal bytes joined by colons; empty without a usable hardware address. */
		std::string macAddress;
		/** @brief Index of the interface; 0 when unknown. */
		uint32_t index{0};
		/** @brief Scope of an IPv6 address; 0 for IPv4. */
		uint32_t scopeId{0};
		/** @brief Leading one bits of the mask; 255 without a mask or for a non-contiguous one. */
		uint8_t prefixLength{255};
		AddressFamily family{AddressFamily::IPv4};
		bool isLoopback{false};
		/** @brief Both up and running. */
		bool isUp{false};
		bool supportsMulticast{false};
	};

	/**
	 * @brief Every address of every interface, in the system's order.
	 * @return An empty vector when the system list cannot be obtained.
	 */
	[[nodiscard]]
	std::vector< Interface > enumerate ();

	/** @brief The records of enumerate() usable for IPv4 multicast: IPv4, up, with an address and the multicast flag (loopback included). */
	[[nodiscard]]
	std::vector< Interface > enumerateMulticastCapable ();

	/**
	 * @brief The number of leading one bits of a mask, most significant bit of the first byte first.
	 * @return 255 when a one bit follows a zero bit.
	 */
	[[nodiscard]]
	uint8_t prefixLengthFromMask (std::span< const uint8_t > mask) noexcept;

	/** @brief A 6-byte hardware address as "xx:xx:xx:xx:xx:xx"; empty for another length or six zero bytes. */
	[[nodiscard]]
	std::string formatHardwareAddress (std::span< const uint8_t > address);
}
