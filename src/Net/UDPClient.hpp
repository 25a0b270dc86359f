#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ovl::Net
{
	/** @brief What a receive learnt about one datagram. */
	struct DatagramInfo final
	{
		/** @brief The sender's dotted IPv4 address. */
		std::string sourceAddress;
		/** @brief The datagram's dotted destination address; empty when the system did not give it. */
		std::string destinationAddress;
		/** @brief The interface it arrived on; 0 when not given. */
		uint32_t interfaceIndex{0};
		uint16_t sourcePort{0};
		/** @brief The destination is a multicast address (224.0.0.0/4). */
		bool isMulticast{false};
		/** @brief No datagram arrived within the time-out, or the wait was cancelled by close(). */
		bool timedOut{false};
		/** @brief The datagram was longer than the buffer: only its beginning was received, the rest is lost. */
		bool truncated{false};
	};

	/** @brief One answer to an SSDP search. Its texts come from the network: treat them as data (never fetch LOCATION unasked). */
	struct SSDPDevice final
	{
		/** @brief The answering host's dotted IPv4 address. */
		std::string address;
		uint16_t port{0};
		/** @brief The header fields under upper-case names, and the status code under "_STATUS". */
		std::map< std::string, std::string > headers;
	};

	/**
	 * @brief An IPv4 datagram socket for hosts: datagrams with time-outs, broadcast, multicast groups, and SSDP search.
	 * @note send(), both receive() forms and close() may run on different threads at once: close() ends a waiting
	 * receive within 50 ms. The other operations must not overlap with close() or with each other. Addresses are
	 * IPv4 literals; host names are never resolved. Failures are reported by the results only; nothing is traced.
	 * Movable, not copyable.
	 */
	class UDPClient final
	{
		public:

			/** @brief The largest datagram a receive can get (the IPv4 payload limit, rounded up). */
			static constexpr size_t MaxDatagramBytes{65536};
			/** @brief The size bound of one SSDP answer; longer answers are cut. */
			static constexpr size_t MaxSSDPAnswerBytes{4095};
			/** @brief Header lines longer than this in an SSDP answer are skipped. */
			static constexpr size_t MaxSSDPLineBytes{1024};
			/** @brief Header fields kept per SSDP answer; further lines are ignored. */
			static constexpr size_t MaxSSDPHeaders{64};
			/** @brief Answers kept by one search; further ones are ignored. */
			static constexpr size_t MaxSSDPAnswers{256};

			UDPClient () noexcept = default;

			UDPClient (const UDPClient & copy) = delete;
			UDPClient & operator= (const UDPClient & copy) = delete;

			/** @brief Takes the socket, its memberships and settings; the source is left closed. */
			UDPClient (UDPClient && other) noexcept;

			/** @brief Closes this client, then takes the other's socket as the move constructor does. */
			UDPClient & operator= (UDPClient && other) noexcept;

			~UDPClient ();

			/** @brief Creates the socket (address reuse on, datagram information on); true at once when open. */
			bool open ();

			[[nodiscard]]
			bool isOpen () const noexcept { return m_descriptor >= 0; }

			/** @brief Ends waiting receives, forgets memberships and settings, closes the socket. Never fails. */
			void close () noexcept;

			/**
			 * @brief Binds the socket. Empty address: 127.0.0.1 (loopback); "0.0.0.0": every interface (needed to
			 * receive multicast from the network); otherwise the literal given.
			 * @return false when closed, for a host name, or when the system refuses.
			 */
			bool bind (uint16_t port, const std::string & localAddress = {});

			/** @brief The bound dotted address and port; false (outputs untouched) when closed or on failure. */
			bool getLocalAddress (std::string & address, uint16_t & port) const;

			/** @brief Sends one datagram (size 0: an empty one). @return The bytes sent; -1 when closed, for a bad address or on failure. */
			int send (const std::string & address, uint16_t port, const void * data, size_t size) noexcept;

			int send (const std::string & address, uint16_t port, const std::string & data) noexcept { return this->send(address, port, data.data(), data.size()); }

			/**
			 * @brief Receives one datagram (cut to the capacity), waiting at most the time-out (0: a single poll).
			 * @param timedOut When given, set to whether the time passed (or close() cancelled the wait) without a datagram.
			 * @return The bytes received (0 for an empty datagram); 0 on time-out; -1 when closed or on failure.
			 */
			int receive (void * buffer, size_t capacity, std::string & senderAddress, uint16_t & senderPort, uint32_t timeoutMilliseconds, bool * timedOut = nullptr) noexcept;

			/** @brief One datagram of at most maxBytes (bounded by MaxDatagramBytes) as a string; empty on time-out or failure. */
			[[nodiscard]]
			std::string receiveString (size_t maxBytes, std::string & senderAddress, uint16_t & senderPort, uint32_t timeoutMilliseconds);

			/** @brief As the other form, and fills the datagram's destination, arrival interface and truncation. */
			int receive (void * buffer, size_t capacity, DatagramInfo & info, uint32_t timeoutMilliseconds) noexcept;

			/** @brief Asks the system for each datagram's destination and arrival interface; false when closed or refused. */
			bool enableDatagramInfo () noexcept;

			bool setBroadcast (bool enable) noexcept;

			/**
			 * @brief Joins a group on an interface (empty: the system chooses); joining twice asks the system once.
			 * @return false when closed, for a bad address, or when the system refuses.
			 */
			bool joinMulticastGroup (const std::string & groupAddress, const std::string & interfaceAddress = {});

			/** @brief Leaves a joined group; true without asking the system for a group never joined. */
			bool leaveMulticastGroup (const std::string & groupAddress, const std::string & interfaceAddress = {});

			bool setMulticastTTL (uint8_t hops) noexcept;

			bool setMulticastLoopback (bool enable) noexcept;

			/** @brief The interface multicast datagrams leave by (empty: the system chooses). */
			bool setMulticastInterface (const std::string & interfaceAddress = {}) noexcept;

			/**
			 * @brief Multicasts one SSDP M-SEARCH for the target and collects the answers for timeoutSeconds (up to 500 ms more).
			 * @param searchTarget 1 to 256 bytes without control characters; otherwise nothing is sent.
			 * @return The answers in arrival order (a device that answers twice is listed twice), at most MaxSSDPAnswers;
			 * empty for a bad target, a time-out of 0 or less, or when the socket cannot be made. Any thread.
			 */
			[[nodiscard]]
			static std::vector< SSDPDevice > ssdpDiscover (const std::string & searchTarget, int timeoutSeconds);

			/**
			 * @brief Reads one SSDP answer (at most MaxSSDPAnswerBytes of it): the status code of its first line under
			 * "_STATUS", then header fields under upper-case names with leading blanks removed from the values.
			 * @note Lines longer than MaxSSDPLineBytes, names that are not tokens and values holding a control
			 * character other than tab are skipped; at most MaxSSDPHeaders fields are kept. Pure.
			 */
			[[nodiscard]]
			static SSDPDevice parseSSDPAnswer (std::string_view datagram, const std::string & address, uint16_t port);

		private:

			/* The locks live apart so that a move leaves them where waiting calls see them. */
			struct Shared
			{
				std::shared_mutex descriptorLock;
				std::atomic< bool > cancelled{false};
			};

			bool setOption (int level, int name, const void * value, unsigned size) noexcept;

			std::unique_ptr< Shared > m_shared;
			std::vector< std::pair< uint32_t, uint32_t > > m_groups;
			/* Atomic so that isOpen() and the receives of other threads read them safely while close() runs. */
			std::atomic< int > m_descriptor{-1};
			std::atomic< bool > m_datagramInfo{false};
	};
}
