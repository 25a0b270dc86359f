#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Severity.hpp"

namespace Ovl
{
	/**
	 * @brief While alive, keeps the text of every Warning, Error or Fatal message traced by the thread that made it
	 * (also when tracing is disabled or the tag filtered), so that a command answering a failure can give the reason its
	 * callees traced. Captures nest: the innermost receives. Made and destroyed on one thread.
	 */
	class TraceReasons final
	{
		public:

			/** @brief Whether the messages kept are traced as well, or held back for the capture's owner to tell in its own words. */
			enum class Keeping : uint8_t
			{
				Told,
				Held
			};

			/** @brief How many of the messages kept a summary() gives by default. */
			static constexpr size_t SummaryLines{10};

			explicit TraceReasons (Keeping keeping = Keeping::Told) noexcept;
			TraceReasons (const TraceReasons & copy) = delete;
			TraceReasons (TraceReasons && other) = delete;
			TraceReasons & operator= (const TraceReasons & copy) = delete;
			TraceReasons & operator= (TraceReasons && other) = delete;
			~TraceReasons ();

			/** @brief The messages kept so far, in order. */
			[[nodiscard]]
			const std::vector< std::string > & reasons () const noexcept { return m_reasons; }

			/** @brief The messages kept so far joined by a space; empty when none. */
			[[nodiscard]]
			std::string joined () const;

			/** @brief The text followed by a space and the joined messages; the text alone when none was kept. */
			[[nodiscard]]
			std::string after (std::string text) const;

			/**
			 * @brief What the capture kept, for the answer of a call made by a client that sees no console: a line that
			 * counts the messages, then the first `most` of them; empty when none was kept.
			 */
			[[nodiscard]]
			std::vector< std::string > summary (size_t most = SummaryLines) const;

			/**
			 * @brief Hands a traced message to the calling thread's innermost capture, if any; the tracer calls it for every message.
			 * @return Whether that capture holds the message back (the tracer then does not tell it).
			 */
			static bool keep (Base::Severity severity, std::string_view message) noexcept;

		private:

			TraceReasons * m_outer;
			Keeping m_keeping;
			std::vector< std::string > m_reasons;
	};
}
