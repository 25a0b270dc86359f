#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Logging.hpp"
#include "Tracer.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief Collects every message that reaches the tracer's sinks while it lives.
	 * @note The tracer has no per-sink removal: the destructor removes every sink.
	 */
	class TraceCapture final
	{
		public:

			struct Entry
			{
				Base::Severity severity;
				std::string tag;
				std::string message;
			};

			TraceCapture ()
			{
				Tracer::getInstance().addSink([this] (Base::Severity severity, const char * tag, std::string_view message) {
					const std::lock_guard< std::mutex > guard{m_lock};
					m_entries.push_back({severity, tag != nullptr ? tag : "", std::string{message}});
				});
			}

			TraceCapture (const TraceCapture &) = delete;
			TraceCapture & operator= (const TraceCapture &) = delete;

			~TraceCapture ()
			{
				Tracer::getInstance().removeAllSinks();
			}

			/** @brief A copy of the messages received so far. */
			[[nodiscard]]
			std::vector< Entry >
			entries () const
			{
				const std::lock_guard< std::mutex > guard{m_lock};

				return m_entries;
			}

			/** @brief The number of messages with this severity and tag whose text equals message. */
			[[nodiscard]]
			size_t
			count (Base::Severity severity, std::string_view tag, std::string_view message) const
			{
				return this->countIf([&] (const Entry & entry) {
					return entry.severity == severity && entry.tag == tag && entry.message == message;
				});
			}

			/** @brief The number of messages with this severity and tag whose text begins with prefix. */
			[[nodiscard]]
			size_t
			countStarting (Base::Severity severity, std::string_view tag, std::string_view prefix) const
			{
				return this->countIf([&] (const Entry & entry) {
					return entry.severity == severity && entry.tag == tag && entry.message.starts_with(prefix);
				});
			}

			/** @brief Where the first message with this severity, tag and text stands among those received; empty when none. */
			[[nodiscard]]
			std::optional< size_t >
			positionOf (Base::Severity severity, std::string_view tag, std::string_view message) const
			{
				const std::lock_guard< std::mutex > guard{m_lock};

				for ( size_t index = 0; index < m_entries.size(); ++index )
				{
					const auto & entry = m_entries[index];

					if ( entry.severity == severity && entry.tag == tag && entry.message == message )
					{
						return index;
					}
				}

				return std::nullopt;
			}

			/** @brief Whether any message's text contains the fragment. */
			[[nodiscard]]
			bool
			anyContains (std::string_view fragment) const
			{
				const std::lock_guard< std::mutex > guard{m_lock};

				for ( const auto & entry : m_entries )
				{
					if ( entry.message.find(fragment) != std::string::npos )
					{
						return true;
					}
				}

				return false;
			}

			void
			clear ()
			{
				const std::lock_guard< std::mutex > guard{m_lock};

				m_entries.clear();
			}

		private:

			/** @brief The number of messages the predicate accepts. */
			template< typename predicate_t >
			[[nodiscard]]
			size_t
			countIf (const predicate_t & predicate) const
			{
				const std::lock_guard< std::mutex > guard{m_lock};
				size_t total = 0;

				for ( const auto & entry : m_entries )
				{
					total += predicate(entry) ? 1 : 0;
				}

				return total;
			}

			mutable std::mutex m_lock;
			std::vector< Entry > m_entries;
	};

	/**
	 * @brief Undoes what the tracer's two set-up steps change: closes the log file, clears the tag
	 * filters, enables tracing with the default console flags and the text format, forgets the process
	 * identifiers and sends the Base log back to the console. The sinks stay.
	 */
	inline
	void
	restoreTracerSetUp ()
	{
		auto & tracer = Tracer::getInstance();
		tracer.disableLogger();
		tracer.clearTagFilters();
		tracer.disableTracer(false);
		tracer.enablePrintOnlyErrors(false);
		tracer.enableSourceLocation(false);
		tracer.enableThreadInfos(false);
		tracer.setLogFormat(LogFormat::Text);
		tracer.setProcessIdentifiers(-1, -1);
		Base::Logging::setSink({});
	}
}
