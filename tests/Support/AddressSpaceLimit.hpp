#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace Ovl::Tests
{
	/**
	 * @brief While it lives, the process may map at most headroom more bytes than it maps now (process-wide soft limit
	 * on the address space): a larger allocation fails the way it does when memory runs out. Keep the scope short, on
	 * one thread: every thread's allocations count.
	 * @note Use supported() first: the sanitizers' runtimes map memory of their own at any time.
	 */
	class AddressSpaceLimit final
	{
		public:

			/** @brief Why the limit cannot be used here, or null when it can. */
			[[nodiscard]]
			static
			const char *
			unsupportedReason () noexcept
			{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
				return "A sanitizer's runtime maps memory of its own under the limit.";
#else
				return nullptr;
#endif
			}

			explicit AddressSpaceLimit (uint64_t headroom)
			{
				::getrlimit(RLIMIT_AS, &m_previous);

				const auto mapped = mappedBytes();
				rlimit limit{m_previous};
				limit.rlim_cur = mapped + headroom;
				m_applied = mapped != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
			}

			AddressSpaceLimit (const AddressSpaceLimit &) = delete;
			AddressSpaceLimit & operator= (const AddressSpaceLimit &) = delete;

			~AddressSpaceLimit ()
			{
				::setrlimit(RLIMIT_AS, &m_previous);
			}

			/** @brief Whether the limit is in force. */
			[[nodiscard]]
			bool applied () const noexcept { return m_applied; }

			/** @brief The process's mapped bytes ("VmSize" of /proc/self/status); 0 when unreadable. */
			[[nodiscard]]
			static
			uint64_t
			mappedBytes ()
			{
				std::ifstream status{"/proc/self/status"};
				std::string key;

				while ( status >> key )
				{
					if ( key == "VmSize:" )
					{
						uint64_t kibibytes = 0;
						status >> kibibytes;

						return kibibytes * 1024;
					}

					status.ignore(4096, '\n');
				}

				return 0;
			}

		private:

			rlimit m_previous{};
			bool m_applied{false};
	};
}
