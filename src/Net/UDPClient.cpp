/*
 * Sends and receives IPv4 datagrams over one socket that another thread may close while a receive
 * waits, and finds devices with SSDP. open() creates the socket, which bind(), the options and the
 * transfers need; after close(), open() can start anew. send() and both receive() forms hold
 * descriptorLock shared, while open() and close() take it exclusively to change the descriptor,
 * and the cancelled flag makes waiting receives let go. ssdpDiscover() uses none of that state: it
 * has a socket of its own and turns each answer into an SSDPDevice through parseSSDPAnswer().
 */
#include "UDPClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include "Base/Network/SocketHelpers.hpp"
#include "Base/String.hpp"

namespace Ovl::Net
{
	namespace
	{
		using Clock = std::chrono::steady_clock;

		constexpr auto SSDPGroup{"239.255.255.250"};
		constexpr uint16_t SSDPPort{1900};
		constexpr size_t MaxSearchTargetBytes{256};
		/* The longest slice of a wait, so that a cancelled receive notices it quickly. */
		constexpr int64_t WaitSliceMilliseconds{50};

		/* An IPv4 literal in network byte order; empty for anything else. */
		std::optional< uint32_t >
		parseAddress (const std::string & text) noexcept
		{
			in_addr address{};

			if ( ::inet_pton(AF_INET, text.c_str(), &address) != 1 )
			{
				return std::nullopt;
			}

			return address.s_addr;
		}

		/* An interface address: empty is the any-address. */
		std::optional< uint32_t >
		parseInterfaceAddress (const std::string & text) noexcept
		{
			if ( text.empty() )
			{
				return htonl(INADDR_ANY);
			}

			return parseAddress(text);
		}

		std::string
		dottedText (const in_addr & address)
		{
			std::array< char, INET_ADDRSTRLEN > text{};

			if ( ::inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr )
			{
				return {};
			}

			return text.data();
		}

		/* Waits in slices of at most 50 ms until the descriptor is readable, the time passed or the wait was cancelled. */
		bool
		waitReadableUnlessCancelled (int descriptor, uint32_t timeoutMilliseconds, const std::atomic< bool > & cancelled) noexcept
		{
			const auto deadline = Base::Network::steadyDeadline(std::chrono::milliseconds{timeoutMilliseconds});

			while ( true )
			{
				if ( cancelled.load() )
				{
					return false;
				}

				// For 120 ms the waits are about 50, 50 and 20 ms; once less than 1 ms is left the
				// slice is 0 and this round, a mere poll, is the last. Time already used up gives
				// the same single poll, so a datagram that has arrived is still found.
				const auto remaining = std::chrono::duration_cast< std::chrono::microseconds >(deadline - Clock::now()).count();
				int64_t slice = 0;
				bool last = true;

				if ( remaining > 0 )
				{
					slice = std::min< int64_t >(remaining / 1000, WaitSliceMilliseconds);
					last = remaining < 1000;
				}

				const auto result = Base::Network::waitReadable(descriptor, std::chrono::milliseconds{slice});

				if ( result > 0 )
				{
					return true;
				}

				if ( result < 0 )
				{
					return false;
				}

				if ( last )
				{
					return false;
				}
			}
		}

		/* RFC 9110 token characters. */
		bool
		isTokenCharacter (unsigned char character) noexcept
		{
			if ( (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') )
			{
				return true;
			}

			return std::string_view{"!#$%&'*+-.^_`|~"}.find(static_cast< char >(character)) != std::string_view::npos;
		}

		bool
		holdsControlCharacter (std::string_view text) noexcept
		{
			return std::any_of(text.begin(), text.end(), [] (char character) {
				// Plain char may be signed: without the cast byte 0xE9 would read as -23 and count
				// as a control character. Tabs and bytes from 128 up are let through.
				const auto byte = static_cast< unsigned char >(character);

				return (byte < 32 && byte != '\t') || byte == 127;
			});
		}
	}

	// The lock and the cancelled flag stay in place behind the moved pointer; the atomics are
	// copied by value because they cannot be moved. The source keeps no Shared and descriptor -1,
	// so its close() does nothing and its transfers return -1, until open() gives it a new Shared.
	UDPClient::UDPClient (UDPClient && other) noexcept
		: m_shared{std::move(other.m_shared)}, m_groups{std::move(other.m_groups)}, m_descriptor{other.m_descriptor.load()}, m_datagramInfo{other.m_datagramInfo.load()}
	{
		other.m_groups.clear();
		other.m_descriptor = -1;
		other.m_datagramInfo = false;
	}

	UDPClient &
	UDPClient::operator= (UDPClient && other) noexcept
	{
		if ( this == &other )
		{
			return *this;
		}

		this->close();

		m_shared = std::move(other.m_shared);
		m_groups = std::move(other.m_groups);
		m_descriptor = other.m_descriptor.load();
		m_datagramInfo = other.m_datagramInfo.load();

		other.m_groups.clear();
		other.m_descriptor = -1;
		other.m_datagramInfo = false;

		return *this;
	}

	UDPClient::~UDPClient ()
	{
		this->close();
	}

	bool
	UDPClient::open ()
	{
		if ( m_descriptor >= 0 )
		{
			return true;
		}

		if ( m_shared == nullptr )
		{
			m_shared = std::make_unique< Shared >();
		}
		else
		{
			// close() left the flag set; unless it is cleared, every later receive would end at
			// once as timed out.
			m_shared->cancelled = false;
		}

		const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);

		if ( descriptor < 0 )
		{
			return false;
		}

		// Both options have to precede bind() and let several sockets share one port. Their
		// results are not checked, so a refusal shows at bind() at the earliest.
		const int enable = 1;
		::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
		::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof(enable));

		{
			const std::unique_lock< std::shared_mutex > lock{m_shared->descriptorLock};
			m_descriptor = descriptor;
		}

		if ( !m_datagramInfo )
		{
			// The result can be ignored: the receive() form with DatagramInfo tries again while
			// the flag is false.
			this->enableDatagramInfo();
		}

		return true;
	}

	// Wakes waiting receives before it asks for the exclusive lock. The flag is set first, then
	// the socket is shut down under the shared lock, which a waiting receive also holds; when that
	// receive returns, the exclusive lock is granted and the descriptor closed. Asking for it at
	// once could last as long as the receive's own time-out, and closing without it could let the
	// system reuse the number while a call still works with it.
	void
	UDPClient::close () noexcept
	{
		if ( m_shared == nullptr )
		{
			return;
		}

		m_groups.clear();
		m_datagramInfo = false;
		m_shared->cancelled = true;

		{
			const std::shared_lock< std::shared_mutex > lock{m_shared->descriptorLock};

			if ( m_descriptor < 0 )
			{
				return;
			}

			::shutdown(m_descriptor, SHUT_RDWR);
		}

		const std::unique_lock< std::shared_mutex > lock{m_shared->descriptorLock};

		// Checked again because another close() may have finished between the two locks.
		if ( m_descriptor >= 0 )
		{
			::close(m_descriptor);
			m_descriptor = -1;
		}
	}

	bool
	UDPClient::bind (uint16_t port, const std::string & localAddress)
	{
		if ( m_descriptor < 0 )
		{
			return false;
		}

		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(port);

		// An empty address binds to loopback, so datagrams from other machines need the
		// any-address or an interface address.
		if ( localAddress.empty() )
		{
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		}
		else if ( localAddress == "0.0.0.0" )
		{
			address.sin_addr.s_addr = htonl(INADDR_ANY);
		}
		else if ( const auto parsed = parseAddress(localAddress) )
		{
			address.sin_addr.s_addr = *parsed;
		}
		else
		{
			return false;
		}

		return ::bind(m_descriptor, reinterpret_cast< const sockaddr * >(&address), sizeof(address)) == 0;
	}

	bool
	UDPClient::getLocalAddress (std::string & address, uint16_t & port) const
	{
		if ( m_descriptor < 0 )
		{
			return false;
		}

		sockaddr_in local{};
		socklen_t length = sizeof(local);

		if ( ::getsockname(m_descriptor, reinterpret_cast< sockaddr * >(&local), &length) != 0 || local.sin_family != AF_INET )
		{
			return false;
		}

		address = dottedText(local.sin_addr);
		port = ntohs(local.sin_port);

		return true;
	}

	int
	UDPClient::send (const std::string & address, uint16_t port, const void * data, size_t size) noexcept
	{
		// The size is capped at INT_MAX because the count comes back as an int; an empty datagram
		// may come with a null pointer.
		if ( m_shared == nullptr || (data == nullptr && size != 0) || size > INT_MAX )
		{
			return -1;
		}

		const std::shared_lock< std::shared_mutex > lock{m_shared->descriptorLock};
		const auto destination = parseAddress(address);

		if ( m_descriptor < 0 || !destination )
		{
			return -1;
		}

		sockaddr_in target{};
		target.sin_family = AF_INET;
		target.sin_port = htons(port);
		target.sin_addr.s_addr = *destination;

		return static_cast< int >(::sendto(m_descriptor, data, size, MSG_NOSIGNAL, reinterpret_cast< const sockaddr * >(&target), sizeof(target)));
	}

	// A return of 0 has two meanings, told apart by timedOut: true after a time-out or a close(),
	// with the sender outputs untouched; false for a datagram that gave no bytes, with the sender
	// filled in. A return of -1 leaves it false.
	int
	UDPClient::receive (void * buffer, size_t capacity, std::string & senderAddress, uint16_t & senderPort, uint32_t timeoutMilliseconds, bool * timedOut) noexcept
	{
		if ( timedOut != nullptr )
		{
			*timedOut = false;
		}

		if ( m_shared == nullptr || (buffer == nullptr && capacity != 0) )
		{
			return -1;
		}

		// Held through the whole wait, so close() cannot release the descriptor before this call
		// returns.
		const std::shared_lock< std::shared_mutex > lock{m_shared->descriptorLock};

		if ( m_descriptor < 0 )
		{
			return -1;
		}

		if ( !waitReadableUnlessCancelled(m_descriptor, timeoutMilliseconds, m_shared->cancelled) )
		{
			if ( timedOut != nullptr )
			{
				*timedOut = true;
			}

			return 0;
		}

		sockaddr_in source{};
		socklen_t length = sizeof(source);
		// MSG_DONTWAIT matters although the wait reported data: another receive may have taken the
		// datagram first, and a blocking call would then wait past the time-out. That case is
		// answered below as a time-out.
		const auto received = ::recvfrom(m_descriptor, buffer, std::min< size_t >(capacity, INT_MAX), MSG_DONTWAIT, reinterpret_cast< sockaddr * >(&source), &length);

		/* A socket shut down by close() reads as an empty datagram from port 0. */
		if ( (received == 0 && source.sin_port == 0) || (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) )
		{
			if ( timedOut != nullptr )
			{
				*timedOut = true;
			}

			return 0;
		}

		if ( received >= 0 )
		{
			senderAddress = dottedText(source.sin_addr);
			senderPort = ntohs(source.sin_port);
		}

		return static_cast< int >(received);
	}

	std::string
	UDPClient::receiveString (size_t maxBytes, std::string & senderAddress, uint16_t & senderPort, uint32_t timeoutMilliseconds)
	{
		std::string text(std::min(maxBytes, MaxDatagramBytes), '\0');
		const auto received = this->receive(text.data(), text.size(), senderAddress, senderPort, timeoutMilliseconds);

		text.resize(received > 0 ? static_cast< size_t >(received) : 0);

		return text;
	}

	bool
	UDPClient::enableDatagramInfo () noexcept
	{
		// The flag mirrors the socket option: a repeated call skips the system, and close() resets
		// it because a new socket starts without the option.
		if ( m_datagramInfo )
		{
			return true;
		}

		const int enable = 1;

		if ( !this->setOption(IPPROTO_IP, IP_PKTINFO, &enable, sizeof(enable)) )
		{
			return false;
		}

		m_datagramInfo = true;

		return true;
	}

	int
	UDPClient::receive (void * buffer, size_t capacity, DatagramInfo & info, uint32_t timeoutMilliseconds) noexcept
	{
		if ( m_shared == nullptr || (buffer == nullptr && capacity != 0) )
		{
			return -1;
		}

		const std::shared_lock< std::shared_mutex > lock{m_shared->descriptorLock};

		if ( m_descriptor < 0 )
		{
			return -1;
		}

		if ( !m_datagramInfo )
		{
			const int enable = 1;

			if ( ::setsockopt(m_descriptor, IPPROTO_IP, IP_PKTINFO, &enable, sizeof(enable)) != 0 )
			{
				return -1;
			}

			m_datagramInfo = true;
		}

		info = DatagramInfo{};

		if ( !waitReadableUnlessCancelled(m_descriptor, timeoutMilliseconds, m_shared->cancelled) )
		{
			info.timedOut = true;

			return 0;
		}

		sockaddr_in source{};
		iovec part{buffer, std::min< size_t >(capacity, INT_MAX)};
		alignas(cmsghdr) std::array< char, 512 > control{};
		msghdr message{};
		message.msg_name = &source;
		message.msg_namelen = sizeof(source);
		message.msg_iov = &part;
		message.msg_iovlen = 1;
		message.msg_control = control.data();
		message.msg_controllen = control.size();

		const auto received = ::recvmsg(m_descriptor, &message, MSG_DONTWAIT);

		if ( received < 0 )
		{
			if ( errno == EAGAIN || errno == EWOULDBLOCK )
			{
				info.timedOut = true;

				return 0;
			}

			return -1;
		}

		std::optional< in_addr > destination;

		for ( auto * header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header) )
		{
			// The length is checked before the copy, so a shorter message is not read past its
			// end. CMSG_DATA may be unaligned, hence the memcpy.
			if ( header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO && header->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo)) )
			{
				in_pktinfo packet{};
				std::memcpy(&packet, CMSG_DATA(header), sizeof(packet));
				info.interfaceIndex = static_cast< uint32_t >(packet.ipi_ifindex);
				// ipi_addr is the destination from the packet's header, so for a multicast
				// datagram it is the group and not the local address.
				destination = packet.ipi_addr;
			}
		}

		// The socket was shut down by close(): what the loop above may have filled in is cleared
		// again and a time-out reported.
		if ( received == 0 && source.sin_port == 0 )
		{
			info = DatagramInfo{};
			info.timedOut = true;

			return 0;
		}

		info.sourceAddress = dottedText(source.sin_addr);
		info.sourcePort = ntohs(source.sin_port);
		info.truncated = (message.msg_flags & MSG_TRUNC) != 0;

		if ( destination )
		{
			info.destinationAddress = dottedText(*destination);
			// IPv4 multicast addresses begin with the bits 1110: a first byte of 239 (0xEF) gives
			// 0xE and counts, 192 (0xC0) gives 0xC and does not. ntohl() first brings that byte to
			// the top.
			info.isMulticast = (ntohl(destination->s_addr) >> 28) == 0xE;
		}

		return static_cast< int >(received);
	}

	bool
	UDPClient::setOption (int level, int name, const void * value, unsigned size) noexcept
	{
		return m_descriptor >= 0 && ::setsockopt(m_descriptor, level, name, value, size) == 0;
	}

	bool
	UDPClient::setBroadcast (bool enable) noexcept
	{
		const int value = enable ? 1 : 0;

		return this->setOption(SOL_SOCKET, SO_BROADCAST, &value, sizeof(value));
	}

	bool
	UDPClient::joinMulticastGroup (const std::string & groupAddress, const std::string & interfaceAddress)
	{
		const auto group = parseAddress(groupAddress);
		const auto interface = parseInterfaceAddress(interfaceAddress);

		if ( m_descriptor < 0 || !group || !interface )
		{
			return false;
		}

		// The pair is the key, in network byte order: the same group on another interface is a
		// separate membership. A repeat is answered from the list, as the system would refuse to
		// join it twice.
		const std::pair membership{*group, *interface};

		if ( std::find(m_groups.begin(), m_groups.end(), membership) != m_groups.end() )
		{
			return true;
		}

		ip_mreq request{};
		request.imr_multiaddr.s_addr = *group;
		request.imr_interface.s_addr = *interface;

		if ( !this->setOption(IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) )
		{
			return false;
		}

		m_groups.push_back(membership);

		return true;
	}

	bool
	UDPClient::leaveMulticastGroup (const std::string & groupAddress, const std::string & interfaceAddress)
	{
		const auto group = parseAddress(groupAddress);
		const auto interface = parseInterfaceAddress(interfaceAddress);

		if ( m_descriptor < 0 || !group || !interface )
		{
			return false;
		}

		const std::pair membership{*group, *interface};
		const auto found = std::find(m_groups.begin(), m_groups.end(), membership);

		// A membership that is not in the list counts as left already.
		if ( found == m_groups.end() )
		{
			return true;
		}

		m_groups.erase(found);

		ip_mreq request{};
		request.imr_multiaddr.s_addr = *group;
		request.imr_interface.s_addr = *interface;

		return this->setOption(IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof(request));
	}

	bool
	UDPClient::setMulticastTTL (uint8_t hops) noexcept
	{
		return this->setOption(IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof(hops));
	}

	bool
	UDPClient::setMulticastLoopback (bool enable) noexcept
	{
		const uint8_t value = enable ? 1 : 0;

		return this->setOption(IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof(value));
	}

	bool
	UDPClient::setMulticastInterface (const std::string & interfaceAddress) noexcept
	{
		const auto interface = parseInterfaceAddress(interfaceAddress);

		if ( !interface )
		{
			return false;
		}

		// An empty address has become the any-address here, which hands the choice of interface
		// back to the system.
		in_addr value{};
		value.s_addr = *interface;

		return this->setOption(IPPROTO_IP, IP_MULTICAST_IF, &value, sizeof(value));
	}

	// Reads the answer line by line up to a blank line, the end of the text or the header bound.
	// Lines it cannot use are skipped, so the result holds at least the address and port. Keys are
	// stored in upper case, and of a repeated name the last value stays.
	SSDPDevice
	UDPClient::parseSSDPAnswer (std::string_view datagram, const std::string & address, uint16_t port)
	{
		SSDPDevice device;
		device.address = address;
		device.port = port;

		auto text = datagram.substr(0, MaxSSDPAnswerBytes);
		bool firstLine = true;

		while ( !text.empty() )
		{
			const auto end = text.find('\n');
			auto line = text.substr(0, end);
			// The npos case is split off because npos + 1 wraps to 0: the text would stay the same
			// and the loop would never end.
			text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

			if ( firstLine )
			{
				firstLine = false;

				/* "HTTP/1.1 200 OK": the code is the word after the first blank. */
				if ( const auto blank = line.find(' '); !line.empty() && blank != std::string_view::npos && line.size() <= MaxSSDPLineBytes )
				{
					// From "HTTP/1.1 200 OK" rest is "200 OK" and code "200"; without a reason
					// phrase the code still carries the carriage return, which is cut below.
					const auto rest = line.substr(blank + 1);
					auto code = rest.substr(0, rest.find(' '));

					if ( !code.empty() && code.back() == '\r' )
					{
						code.remove_suffix(1);
					}

					if ( !holdsControlCharacter(code) )
					{
						device.headers["_STATUS"] = std::string{code};
					}
				}

				continue;
			}

			if ( !line.empty() && line.back() == '\r' )
			{
				line.remove_suffix(1);
			}

			if ( line.empty() )
			{
				break;
			}

			const auto colon = line.find(':');

			if ( colon == std::string_view::npos || colon == 0 || line.size() > MaxSSDPLineBytes )
			{
				continue;
			}

			// Splits at the first colon only: "ST: upnp:rootdevice" gives the name "ST" and the
			// value "upnp:rootdevice".
			const auto name = line.substr(0, colon);
			auto value = line.substr(colon + 1);

			if ( const auto first = value.find_first_not_of(' '); first != std::string_view::npos )
			{
				value.remove_prefix(first);
			}

			if ( !std::all_of(name.begin(), name.end(), [] (char character) { return isTokenCharacter(static_cast< unsigned char >(character)); }) || holdsControlCharacter(value) )
			{
				continue;
			}

			auto key = Base::String::toUpper(std::string{name});

			// The status entry takes up no place. At the bound a known name may still replace its
			// value, while the first new one ends the parse.
			const auto fields = device.headers.size() - device.headers.count("_STATUS");

			if ( fields >= MaxSSDPHeaders && !device.headers.contains(key) )
			{
				break;
			}

			device.headers[std::move(key)] = std::string{value};
		}

		return device;
	}

	std::vector< SSDPDevice >
	UDPClient::ssdpDiscover (const std::string & searchTarget, int timeoutSeconds)
	{
		std::vector< SSDPDevice > devices;

		// The target goes unchanged into the ST line, where a line break would end that header and
		// start another.
		if ( searchTarget.empty() || searchTarget.size() > MaxSearchTargetBytes ||
			std::any_of(searchTarget.begin(), searchTarget.end(), [] (char character) {
				const auto byte = static_cast< unsigned char >(character);

				return byte < 32 || byte == 127;
			}) )
		{
			return devices;
		}

		const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);

		if ( descriptor < 0 )
		{
			return devices;
		}

		const int enable = 1;
		const uint8_t hops = 2;
		::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
		::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof(hops));

		// The port stays 0, so the system chooses a free one; the answers come back to it as
		// unicast datagrams.
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = htonl(INADDR_ANY);

		if ( ::bind(descriptor, reinterpret_cast< const sockaddr * >(&local), sizeof(local)) != 0 )
		{
			::close(descriptor);

			return devices;
		}

		std::string request{"M-SEARCH * HTTP/1.1\r\n"};
		request += Base::String::concatenate("HOST: ", SSDPGroup, ":", std::to_string(SSDPPort), "\r\n");
		request += "MAN: \"ssdp:discover\"\r\n";
		// MX is the longest delay, in seconds, that a device may take before it answers, capped at
		// 3: a time-out of 10 sends 3, one of 2 sends 2.
		request += Base::String::concatenate("MX: ", std::to_string(std::min(timeoutSeconds, 3)), "\r\n");
		request += Base::String::concatenate("ST: ", searchTarget, "\r\n", "\r\n");

		sockaddr_in group{};
		group.sin_family = AF_INET;
		group.sin_port = htons(SSDPPort);
		group.sin_addr.s_addr = *parseAddress(SSDPGroup);
		::sendto(descriptor, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast< const sockaddr * >(&group), sizeof(group));

		const auto deadline = Base::Network::steadyDeadline(std::chrono::seconds{timeoutSeconds});
		std::array< char, MaxSSDPAnswerBytes > answer{};

		// Ends at the deadline, at MaxSSDPAnswers or when a wait fails. The clock is read between
		// waits of up to 500 ms, so the last one may run past the deadline by that much. A device
		// that answers twice is listed twice.
		while ( Clock::now() < deadline && devices.size() < MaxSSDPAnswers )
		{
			const auto ready = Base::Network::waitReadable(descriptor, std::chrono::milliseconds{500});

			if ( ready < 0 )
			{
				break;
			}

			if ( ready == 0 )
			{
				continue;
			}

			sockaddr_in source{};
			socklen_t length = sizeof(source);
			/* A longer datagram is cut to the answer bound (its rest is dropped by the system). */
			const auto received = ::recvfrom(descriptor, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast< sockaddr * >(&source), &length);

			if ( received > 0 )
			{
				devices.push_back(parseSSDPAnswer({answer.data(), static_cast< size_t >(received)}, dottedText(source.sin_addr), ntohs(source.sin_port)));
			}
		}

		::close(descriptor);

		return devices;
	}
}
