#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Logging.hpp"
#include "Base/Severity.hpp"

namespace Ovl::Tests
{
	/** @brief Records every message sent through Ovl::Base::Logging while it lives (any thread), then restores the previous sink. */
	class CapturedLog final
	{
		public:

			struct Entry
			{
				Ovl::Base::Severity severity;
				std::string tag;
				std::string message;
			};

			CapturedLog ();

			CapturedLog (const CapturedLog & copy) = delete;
			CapturedLog (CapturedLog && other) = delete;
			CapturedLog & operator= (const CapturedLog & copy) = delete;
			CapturedLog & operator= (CapturedLog && other) = delete;

			~CapturedLog ();

			/** @brief A copy of the messages received so far. */
			[[nodiscard]]
			std::vector< Entry > entries () const;

			/** @brief The number of messages with this severity and tag whose text equals message. */
			[[nodiscard]]
			size_t count (Ovl::Base::Severity severity, std::string_view tag, std::string_view message) const;

			/** @brief Forgets the messages received so far. */
			void clear ();

			/** @brief The number of messages received so far. */
			[[nodiscard]]
			size_t size () const;

		private:

			mutable std::mutex m_mutex;
			std::vector< Entry > m_entries;
			Ovl::Base::Logging::Sink m_previous;
	};
}
