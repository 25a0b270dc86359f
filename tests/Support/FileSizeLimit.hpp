#pragma once

#include <csignal>

#include <sys/resource.h>

namespace Ovl::Tests
{
	/** @brief Every write to a regular file past the limit fails with EFBIG while it lives (process-wide; SIGXFSZ ignored meanwhile). */
	class FileSizeLimit final
	{
		public:

			explicit FileSizeLimit (rlim_t bytes)
			{
				::getrlimit(RLIMIT_FSIZE, &m_previous);
				m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);

				rlimit limit{m_previous};
				limit.rlim_cur = bytes;
				::setrlimit(RLIMIT_FSIZE, &limit);
			}

			FileSizeLimit (const FileSizeLimit &) = delete;
			FileSizeLimit & operator= (const FileSizeLimit &) = delete;

			~FileSizeLimit ()
			{
				::setrlimit(RLIMIT_FSIZE, &m_previous);
				std::signal(SIGXFSZ, m_previousHandler);
			}

		private:

			rlimit m_previous{};
			void (*m_previousHandler)(int){nullptr};
	};
}
