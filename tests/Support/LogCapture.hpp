/*
 * Swaps a recording sink into the logging point on construction, collects entries under a mutex,
 * and puts the former sink back on destruction.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Base/Logging.hpp"

namespace Ovl::Testing
{
	/** Installs a sink that records every message of the Base logging point while it lives. */
	class LogCapture final
	{
		public:

			struct Entry
			{
				Base::Severity severity;
				std::string tag;
				std::string message;
			};

			LogCapture ()
				: m_previous{Base::Logging::setSink([this] (Base::Severity severity, const char * tag, std::string_view message) {
					const std::lock_guard lock{m_mutex};
					m_entries.push_back({severity, tag != nullptr ? tag : "", std::string{message}});
				})}
			{
			}

			// The installed sink holds this object's address, so the object must stay in place.
			LogCapture (const LogCapture &) = delete;
			LogCapture & operator= (const LogCapture &) = delete;

			~LogCapture ()
			{
				// Nested captures must end in reverse order, or a stale sink is reinstalled.
				Base::Logging::setSink(m_previous);
			}

			std::vector< Entry >
			entries () const
			{
				const std::lock_guard lock{m_mutex};

				return m_entries;
			}

		private:

			mutable std::mutex m_mutex;
			std::vector< Entry > m_entries;
			// Declared last: its initializer installs the sink, which needs the mutex and vector
			// already built.
			Base::Logging::Sink m_previous;
	};
}
