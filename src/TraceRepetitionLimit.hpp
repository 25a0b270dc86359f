#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>

#include "Base/Severity.hpp"

namespace Ovl
{
	/**
	 * @brief While alive, bounds how often the calling thread tells one message within one reading (a definition, a model,
	 * a console command): the messages of each call site (file, line and column) and severity pass the first
	 * MessagesPerSite times, the others are counted and dropped, and once the reading ends each call site that lost
	 * messages is told once, under the tag and severity of its first message: "N more messages of this kind were left
	 * out, the first of them: " and that message. A definition of a million nameless nodes logs a hundred lines, not a million.
	 * A message about a subject (Base::Logging::Subject: a file, a key) is counted by its call site and its subject: past
	 * the site's bound, the first message of each subject the site has not named yet is still told, for up to
	 * SubjectsPerSite subjects; the same subject's repeats are counted. 150 missing pictures are 150 lines, a million
	 * faults of one picture a hundred.
	 * @note Readings nest: the innermost counts; the summaries of an inner one are counted against the one around it.
	 * Work that a reading hands to another thread continues it there when that thread holds a scope made from current()
	 * (resource loads on the thread pool, a command's part on the console's worker); the summaries are told when its last
	 * scope ends, on that scope's thread. Messages of other threads are not counted. Made and destroyed on one thread.
	 */
	class TraceRepetitionLimit final
	{
		public:

			/** @brief How many messages of one call site and severity a reading tells before it counts them only. */
			static constexpr uint32_t MessagesPerSite{100};

			/** @brief How many distinct subjects of one call site and severity a reading names, each once, past MessagesPerSite. */
			static constexpr uint32_t SubjectsPerSite{1000};

			/** @brief The longest text of a message repeated in its summary, in bytes; a longer one is cut at a character boundary. */
			static constexpr size_t SummaryMessageLength{240};

			/** @brief One reading's counts, shared by the scopes that continue it on other threads. */
			class Reading;

			/** @brief Starts a reading of its own on the calling thread. */
			explicit TraceRepetitionLimit (uint32_t messagesPerSite = MessagesPerSite, uint32_t subjectsPerSite = SubjectsPerSite) noexcept;

			/** @brief Continues on the calling thread the reading that current() gave on another; a null one starts a reading of its own. */
			explicit TraceRepetitionLimit (std::shared_ptr< Reading > reading) noexcept;

			TraceRepetitionLimit (const TraceRepetitionLimit & copy) = delete;
			TraceRepetitionLimit (TraceRepetitionLimit && other) = delete;
			TraceRepetitionLimit & operator= (const TraceRepetitionLimit & copy) = delete;
			TraceRepetitionLimit & operator= (TraceRepetitionLimit && other) = delete;
			~TraceRepetitionLimit ();

			/** @brief The calling thread's innermost reading, for the work it hands to another thread; null when none. Any thread. */
			[[nodiscard]]
			static std::shared_ptr< Reading > current () noexcept;

			/**
			 * @brief Counts a message of the calling thread against its innermost reading; the tracer calls it for every message.
			 * @param tag Kept by pointer for the summary, as the log file keeps it: a text that outlives the tracer.
			 * @param subject What the message is about (empty for none): a subject the call site has not named yet is told past its bound.
			 * @return Whether the message is told (always when the thread reads nothing); false when its call site told enough.
			 */
			static bool admit (Base::Severity severity, const char * tag, std::string_view message, std::string_view subject, const std::source_location & location) noexcept;

		private:

			TraceRepetitionLimit * m_outer;
			std::shared_ptr< Reading > m_reading;
	};
}
