#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include "Base/Severity.hpp"
#include "Base/Thread.hpp"

namespace Ovl
{
	/** @brief Log file formats. */
	enum class LogFormat : uint8_t
	{
		Text = 0,
		JSON = 1,
		HTML = 2
	};

	/** @brief Converts a settings text: exactly "Text", "JSON" or "HTML"; anything else gives Text. */
	[[nodiscard]]
	LogFormat to_LogFormat (std::string_view text) noexcept;

	/** @brief Returns the file extension of a format: ".log", ".json" or ".html". */
	[[nodiscard]]
	const char * logFileExtension (LogFormat format) noexcept;

	/** @brief One message queued for the log file. */
	struct TracerEntry
	{
		/** Nanoseconds of the monotonic clock when the entry was queued. */
		int64_t time{0};
		/** The tag, kept by pointer: tags outlive the writer. */
		const char * tag{nullptr};
		std::string message;
		std::optional< std::source_location > location;
		std::thread::id thread;
		Base::Severity severity{Base::Severity::Info};
	};

	/**
	 * @brief Writes the tracer's messages to a log file in text, JSON or HTML.
	 * @note Tracing threads only append to a queue; a thread of its own writes the file.
	 * When that thread cannot be started, each entry is written and flushed synchronously.
	 * push() may be called from any thread; the rest belongs to the tracer's owner.
	 * JSON and HTML entries are escaped so both files stay valid documents.
	 */
	class TracerLogger final
	{
		public:

			/** @brief Creates (or empties) the file to check it is writable; see isFileUsable(). */
			TracerLogger (std::filesystem::path filepath, LogFormat format) noexcept;

			TracerLogger (const TracerLogger & copy) = delete;
			TracerLogger (TracerLogger && other) = delete;
			TracerLogger & operator= (const TracerLogger & copy) = delete;
			TracerLogger & operator= (TracerLogger && other) = delete;

			/** @brief Stops and joins the writer thread, which writes the remaining entries and the footer. */
			~TracerLogger ();

			/**
			 * @brief Starts the writer thread, or the synchronous fallback.
			 * @return false when the file is not usable, the thread already runs, or even the fallback cannot open the file.
			 */
			bool start () noexcept;

			/** @brief Queues (or, in synchronous mode, writes and flushes) one entry. Any thread. */
			void push (Base::Severity severity, const char * tag, std::string message, const std::optional< std::source_location > & location) noexcept;

			/** @brief Requests the writer thread to stop, without waiting. */
			void stop () noexcept;

			/** @brief Drops every queued, unwritten entry. Any thread. */
			void clear () noexcept;

			/** @brief Whether the constructor could create the file. */
			[[nodiscard]]
			bool isFileUsable () const noexcept { return m_fileUsable.load(); }

			/** @brief Why the constructor could not create the file (the system's error), empty when it could. Any thread. */
			[[nodiscard]]
			const std::error_code & openError () const noexcept { return m_openError; }

			/** @brief Whether the synchronous fallback is in use. */
			[[nodiscard]]
			bool isSynchronous () const noexcept { return m_synchronous.load(); }

			[[nodiscard]]
			const std::filesystem::path & filepath () const noexcept { return m_filepath; }

			[[nodiscard]]
			LogFormat format () const noexcept { return m_format; }

			/** @brief Writes the format's header. */
			void writeHeader (std::ostream & stream) const;

			/** @brief Writes one entry; the count of entries already written places the JSON separators. */
			void writeEntry (std::ostream & stream, const TracerEntry & entry, uint64_t entriesWritten) const;

			/** @brief Writes the format's footer. */
			void writeFooter (std::ostream & stream) const;

		private:

			void writerTask (std::stop_token stopToken) noexcept;

			[[nodiscard]]
			TracerEntry makeEntry (Base::Severity severity, const char * tag, std::string && message, const std::optional< std::source_location > & location) const;

			const std::filesystem::path m_filepath;
			const LogFormat m_format;
			std::deque< TracerEntry > m_queue;
			mutable Base::Mutex m_mutex;
			std::condition_variable_any m_condition;
			Base::Thread m_thread;
			std::ofstream m_synchronousStream;
			uint64_t m_synchronousEntries{0};
			std::atomic_bool m_fileUsable{false};
			std::error_code m_openError;
			std::atomic_bool m_synchronous{false};
	};
}
