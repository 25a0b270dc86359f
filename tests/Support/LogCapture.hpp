#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Base/Logging.hpp"

namespace Ovl::Tests
{
	/** @brief One message received by the Base logging point. */
	struct LoggedMessage
	{
		Base::Severity severity;
		std::string tag;
		std::string message;
	};

	/**
	 * @brief Collects every message of the Base logging point while it lives, then puts
	 * the previous sink back. Messages may arrive from any thread.
	 */
	class LogCapture final
	{
		public:

			LogCapture ()
				: m_previous{Base::Logging::setSink([this] (Base::Severity severity, const char * tag, std::string_view message) {
					  const std::lock_guard< std::mutex > guard{m_lock};
					  m_messages.push_back({severity, tag != nullptr ? tag : "", std::string{message}});
				  })}
			{
			}

			LogCapture (const LogCapture &) = delete;
			LogCapture & operator= (const LogCapture &) = delete;

			~LogCapture ()
			{
				Base::Logging::setSink(std::move(m_previous));
			}

			/** @brief Returns a copy of the messages received so far. */
			[[nodiscard]]
			std::vector< LoggedMessage >
			messages () const
			{
				const std::lock_guard< std::mutex > guard{m_lock};

				return m_messages;
			}

			/** @brief Forgets the messages received so far. */
			void
			clear ()
			{
				const std::lock_guard< std::mutex > guard{m_lock};

				m_messages.clear();
			}

		private:

			mutable std::mutex m_lock;
			std::vector< LoggedMessage > m_messages;
			Base::Logging::Sink m_previous;
	};
}
