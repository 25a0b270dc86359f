#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Support/ExternalTool.hpp"

/* Private networks for the tests that must not touch a real one (multicast, SSDP): network namespaces made
 * with the ip command, joined by veth pairs, and threads that run inside them. */
namespace Ovl::Tests
{
	/** @brief A network namespace of its own, deleted (with its interfaces) at destruction. */
	class NetworkNamespace final
	{
		public:

			/** @brief Creates "ovl-<tag>-<pid>-<n>" with its loopback up; valid() tells whether it worked. */
			explicit
			NetworkNamespace (const std::string & tag)
			{
				static std::atomic< int > counter{0};

				m_name = "ovl-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
				m_valid = runTool({"ip", "netns", "add", m_name}) == 0;

				if ( m_valid && !this->ip({"link", "set", "lo", "up"}) )
				{
					runTool({"ip", "netns", "del", m_name});
					m_valid = false;
				}
			}

			NetworkNamespace (const NetworkNamespace &) = delete;
			NetworkNamespace & operator= (const NetworkNamespace &) = delete;

			~NetworkNamespace ()
			{
				if ( m_valid )
				{
					runTool({"ip", "netns", "del", m_name});
				}
			}

			[[nodiscard]]
			bool valid () const noexcept { return m_valid; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			/** @brief Runs "ip -n <name> <arguments>"; true when it exits with 0. */
			bool
			ip (const std::vector< std::string > & arguments) const
			{
				std::vector< std::string > command{"ip", "-n", m_name};
				command.insert(command.end(), arguments.begin(), arguments.end());

				return runTool(command) == 0;
			}

			/**
			 * @brief Waits (up to 10 s) until the interface reports its carrier. A veth end without carrier holds
			 * its IPv6 addresses back (no local route yet, even for "nodad" ones), and the kernel reports a peer's
			 * carrier late on a loaded machine.
			 */
			[[nodiscard]]
			bool
			awaitCarrier (const std::string & interface) const
			{
				return this->awaitIPOutput({"-o", "link", "show", "dev", interface}, "LOWER_UP");
			}

			/** @brief Waits (up to 10 s) until the kernel routes the local address: address work ends asynchronously. */
			[[nodiscard]]
			bool
			awaitLocalAddress (const std::string & address) const
			{
				return this->awaitIPOutput({address.find(':') == std::string::npos ? "-4" : "-6", "route", "show", "table", "local", address}, "local");
			}

		private:

			/** @brief Runs "ip -n <name> <arguments>" until its output holds the text, for up to 10 s. */
			bool
			awaitIPOutput (const std::vector< std::string > & arguments, const std::string & text) const
			{
				const auto listing = std::filesystem::temp_directory_path() / (m_name + ".ip-output");
				const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
				std::vector< std::string > command{"ip", "-n", m_name};
				command.insert(command.end(), arguments.begin(), arguments.end());
				bool found = false;

				while ( !found && std::chrono::steady_clock::now() < deadline )
				{
					if ( runTool(command, listing) == 0 )
					{
						std::ifstream file{listing};
						const std::string output{std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
						found = output.find(text) != std::string::npos;
					}

					if ( !found )
					{
						std::this_thread::sleep_for(std::chrono::milliseconds{10});
					}
				}

				std::error_code ignored;
				std::filesystem::remove(listing, ignored);

				return found;
			}

		public:

			/** @brief Starts a thread that enters the namespace, then runs the work (which is skipped when entering failed). */
			[[nodiscard]]
			std::thread
			startInside (std::function< void (bool entered) > work) const
			{
				return std::thread{[path = "/run/netns/" + m_name, work = std::move(work)] {
					const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
					const bool entered = descriptor >= 0 && ::setns(descriptor, CLONE_NEWNET) == 0;

					if ( descriptor >= 0 )
					{
						::close(descriptor);
					}

					work(entered);
				}};
			}

			/** @brief Runs the work inside the namespace on a thread of its own and waits for it; false when it could not enter. */
			bool
			runInside (const std::function< void () > & work) const
			{
				bool ran = false;
				auto thread = this->startInside([&ran, &work] (bool entered) {
					if ( entered )
					{
						work();
						ran = true;
					}
				});
				thread.join();

				return ran;
			}

		private:

			std::string m_name;
			bool m_valid{false};
	};

	/**
	 * @brief Two namespaces joined by a veth pair: "ovl0" at 10.231.0.1/24 on the left, "ovl1" at 10.231.0.2/24 on the
	 * right (unless addressRight is false), both up, with a multicast route through the pair on each side.
	 */
	class NamespacePair final
	{
		public:

			static constexpr auto LeftAddress{"10.231.0.1"};
			static constexpr auto RightAddress{"10.231.0.2"};
			static constexpr auto LeftInterface{"ovl0"};
			static constexpr auto RightInterface{"ovl1"};

			explicit
			NamespacePair (bool addressRight = true)
				: m_left{"l"}, m_right{"r"}
			{
				m_valid = m_left.valid() && m_right.valid() &&
					runTool({"ip", "link", "add", LeftInterface, "netns", m_left.name(), "type", "veth", "peer", "name", RightInterface, "netns", m_right.name()}) == 0 &&
					m_left.ip({"addr", "add", std::string{LeftAddress} + "/24", "dev", LeftInterface}) &&
					m_left.ip({"link", "set", LeftInterface, "up"}) &&
					m_left.ip({"route", "add", "224.0.0.0/4", "dev", LeftInterface}) &&
					(!addressRight || m_right.ip({"addr", "add", std::string{RightAddress} + "/24", "dev", RightInterface})) &&
					m_right.ip({"link", "set", RightInterface, "up"}) &&
					(!addressRight || m_right.ip({"route", "add", "224.0.0.0/4", "dev", RightInterface})) &&
					m_left.awaitCarrier(LeftInterface) && m_right.awaitCarrier(RightInterface);
			}

			[[nodiscard]]
			bool valid () const noexcept { return m_valid; }

			[[nodiscard]]
			const NetworkNamespace & left () const noexcept { return m_left; }

			[[nodiscard]]
			const NetworkNamespace & right () const noexcept { return m_right; }

		private:

			NetworkNamespace m_left;
			NetworkNamespace m_right;
			bool m_valid{false};
	};
}

/**
 * @brief Ends the current test with a skip (also under CI) when network namespaces cannot be made here (no
 * privilege, no /run/netns): the test needs a private network and must not pass without one. The ip tool itself
 * is required (a failure under CI when missing).
 */
#define OVALIS_REQUIRE_NAMESPACES(pairObject) \
	do \
	{ \
		OVALIS_REQUIRE_TOOL("ip"); \
		if ( !(pairObject).valid() ) \
		{ \
			GTEST_SKIP() << "Network namespaces cannot be created here (ip netns add and a veth pair need CAP_SYS_ADMIN and CAP_NET_ADMIN): this test needs a private network and is skipped."; \
		} \
	} \
	while ( false )
