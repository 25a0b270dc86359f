#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "Base/BlobTrait.hpp"
#include "Base/Logging.hpp"
#include "Base/Severity.hpp"
#include "TracerLogger.hpp"

namespace Ovl
{
	class Arguments;
	class FileSystem;
	class Settings;

	/* Defaults of the console decoration settings. */
	/**
	 * @brief The text with every control character (line feeds and tabs included) in caret notation ("^[", "^J", "^?"),
	 * and every C1 control (bytes 0x80 to 0x9F that are no UTF-8, or the code points U+0080 to U+009F) in meta notation
	 * ("M-^[" for CSI), for outside input that a trace shows on one line: it can neither drive a terminal nor forge a log line.
	 */
	[[nodiscard]]
	std::string toCaretNotation (std::string_view text);

	static constexpr auto DefaultTracerPrintOnlyErrors{false};
	static constexpr auto DefaultTracerEnableSourceLocation{false};
	static constexpr auto DefaultTracerEnableThreadInfos{false};

	/**
	 * @brief The process-wide tracer: every diagnostic of the engine goes through it.
	 * @note A message passes the disabled flag and the tag filters, then reaches every
	 * sink and the console as one coloured line. Any thread may trace. The flags and the
	 * filter list are configured on the main thread during start-up, before other threads trace.
	 */
	class Tracer final
	{
		public:

			/** @brief A message receiver: severity, tag, message (valid only during the call). */
			using Sink = Base::Logging::Sink;

			Tracer (const Tracer & copy) = delete;
			Tracer (Tracer && other) = delete;
			Tracer & operator= (const Tracer & copy) = delete;
			Tracer & operator= (Tracer && other) = delete;

			~Tracer ();

			/** @brief Returns the process-wide tracer, created on first use. Any thread. */
			[[nodiscard]]
			static Tracer & getInstance () noexcept;

			/**
			 * @brief First set-up, once the command line is parsed: Base logging forwarded here,
			 * process identifiers, "--filter-tags" and "-q"/"--disable-tracing". Main thread.
			 */
			void earlySetup (const Arguments & arguments, const std::string & processName, bool childProcess) noexcept;

			/**
			 * @brief Second set-up, once the settings have started: console decorations and the log file.
			 * A disabled tracer reads nothing. Main thread.
			 */
			void lateSetup (const Arguments & arguments, const FileSystem & fileSystem, Settings & settings) noexcept;

			/** @brief Whether the early set-up was told this is a child process. */
			[[nodiscard]]
			bool isChildProcess () const noexcept { return m_childProcess; }

			/**
			 * @brief The single entry point of ordinary messages. Any thread.
			 * @note Within a reading of the calling thread (TraceRepetitionLimit), a message whose call site and severity
			 * told enough is counted there and goes nowhere; the reading's end tells how many were left out.
			 * @param severity The severity of the message.
			 * @param tag The tag, never null; kept by pointer for the duration of the call.
			 * @param message The message text.
			 * @param location The call site.
			 */
			void trace (Base::Severity severity, const char * tag, std::string_view message, const std::source_location & location = {}) const noexcept;

			/**
			 * @brief The last words of a process that ends at once (the stop's watchdog): the message goes to the log file,
			 * and to the sinks and the console only when no other thread holds them (a console write waiting for a reader),
			 * the console only as far as it takes the line without waiting: a console that nobody reads cannot hold the
			 * end. Skips the repetition limits and the tag filters. Any thread.
			 */
			void traceLastWords (Base::Severity severity, const char * tag, std::string_view message, const std::source_location & location = std::source_location::current()) const noexcept;

			/** @brief Writes the text to the standard output (or error) as far as it goes without waiting; false when not all of it went. Any thread. */
			static bool writeToConsoleAtOnce (std::string_view text, bool errorStream) noexcept;

			/** @brief Flushes what the C streams stdout and stderr hold when it can go without waiting (else it stays). Any thread. */
			static void flushConsoleAtOnce () noexcept;

			/** @brief Traces a call of an API function at Info level, ignoring the disabled flag, the filters and print-only-errors. Any thread. */
			void traceAPI (const char * tag, const char * functionName, std::string_view message, const std::source_location & location = {}) const noexcept;

			/** @brief The windowing library's error callback: traces "description (errno:code)" as an Error under "GLFW". */
			static void traceGLFW (int code, const char * description) noexcept;

			/** @brief Traces a message with the severity Fatal. The caller aborts afterwards if it cannot continue. */
			static void fatal (const char * tag, std::string_view message, const std::source_location & location = std::source_location::current()) noexcept;

			/** @brief Appends a tag filter; duplicates stay. Main thread, during start-up. */
			void addTagFilter (const std::string & tag) noexcept;

			/** @brief Returns true when the filter list is empty or holds exactly this tag. */
			[[nodiscard]]
			bool filterTag (const char * tag) const noexcept;

			/** @brief Removes every tag filter. Main thread, during start-up. */
			void clearTagFilters () noexcept;

			/** @brief Appends a sink. Sinks are called under the tracer's mutex and must not trace. Any thread. */
			void addSink (Sink sink) noexcept;

			/** @brief Destroys every sink, last first. Any thread. */
			void removeAllSinks () noexcept;

			/** @brief Returns the system's numeric identifier of the calling thread. */
			[[nodiscard]]
			static uint64_t currentThreadID () noexcept;

			/** @brief Drops every ordinary message (traceAPI still prints). */
			void disableTracer (bool state) noexcept { m_disabled = state; }

			[[nodiscard]]
			bool isTracerDisabled () const noexcept { return m_disabled; }

			/** @brief Only Warning, Error and Fatal reach the console. */
			void enablePrintOnlyErrors (bool state) noexcept { m_printOnlyErrors = state; }

			[[nodiscard]]
			bool isPrintOnlyErrorsEnabled () const noexcept { return m_printOnlyErrors; }

			/** @brief Appends the call site to each console line. */
			void enableSourceLocation (bool state) noexcept { m_showLocation = state; }

			[[nodiscard]]
			bool isSourceLocationEnabled () const noexcept { return m_showLocation; }

			/** @brief Appends the parent process, process and thread identifiers to each console line. */
			void enableThreadInfos (bool state) noexcept { m_showThreadInfos = state; }

			[[nodiscard]]
			bool isThreadInfosEnabled () const noexcept { return m_showThreadInfos; }

			/** @brief Sets the process identifiers printed with the thread information (-1 until set). */
			void setProcessIdentifiers (int32_t parentProcessID, int32_t processID) noexcept
			{
				m_parentProcessID = parentProcessID;
				m_processID = processID;
			}

			/** @brief Installs the forwarding sink into Ovl::Base::Logging, so Base utilities trace through here. */
			void installLoggingForwarder () noexcept;

			/** @brief Sets the format of the next log file writer. Main thread, during start-up. */
			void setLogFormat (LogFormat format) noexcept { m_logFormat = format; }

			[[nodiscard]]
			LogFormat logFormat () const noexcept { return m_logFormat; }

			/** @brief Sets the directory of generated log file paths (the cache directory). Main thread, during start-up. */
			void setLogDirectory (const std::filesystem::path & directory) { m_logDirectory = directory; }

			/** @brief Sets the name that generated log file paths carry ("main" for the main process). */
			void setProcessName (const std::string & processName) { m_processName = processName; }

			[[nodiscard]]
			const std::string & processName () const noexcept { return m_processName; }

			/**
			 * @brief Starts writing every passing message to a log file; the file found at the path is kept under its previous name.
			 * @return true when a writer runs afterwards (also when one was already running); false with an Error trace otherwise.
			 * Main thread.
			 */
			bool enableLogger (const std::filesystem::path & filepath) noexcept;

			/** @brief Finishes and closes the log file, if any (traces meanwhile are safe). Main thread, or the stop's watchdog ending the process. */
			void disableLogger () noexcept;

			/** @brief Returns whether a log file writer exists. */
			[[nodiscard]]
			bool isLoggerEnabled () const noexcept;

			/** @brief Returns the log directory joined with "journal-", the name and the format's extension. */
			[[nodiscard]]
			std::filesystem::path generateLogFilepath (const std::string & name) const;

			/** @brief Returns the path beside the given one with ".previous" inserted before the extension. */
			[[nodiscard]]
			static std::filesystem::path previousLogFilepath (const std::filesystem::path & filepath);

		private:

			Tracer () noexcept = default;

			void appendProcessInformation (std::string & line) const;

			/** @brief The console line of a message, coloured for a terminal. */
			[[nodiscard]]
			std::string consoleLine (Base::Severity severity, const char * tag, std::string_view message, const std::source_location & location, bool toErrorStream) const;

			mutable std::mutex m_mutex;
			/* Guards the writer pointer: tracing threads push under a shared lock. */
			mutable std::shared_mutex m_loggerMutex;
			std::unique_ptr< TracerLogger > m_logger;
			std::filesystem::path m_logDirectory;
			std::string m_processName{"main"};
			std::vector< std::string > m_tagFilters;
			std::vector< Sink > m_sinks;
			int32_t m_parentProcessID{-1};
			int32_t m_processID{-1};
			LogFormat m_logFormat{LogFormat::Text};
			bool m_printOnlyErrors{false};
			bool m_showLocation{false};
			bool m_showThreadInfos{false};
			bool m_disabled{false};
			bool m_forwarderInstalled{false};
			bool m_childProcess{false};
	};

	/**
	 * @brief Base of the stream-style trace helpers: collects text with operator<<
	 * and traces it when it goes out of scope.
	 * @note The tag is kept by pointer: use string literals or texts that outlive the helper.
	 */
	template< typename helper_t, Base::Severity severity_t >
	class T_TraceHelperBase : public Base::BlobTrait
	{
		public:

			explicit T_TraceHelperBase (const char * tag, const std::source_location & location = std::source_location::current()) noexcept
				: m_tag{tag}, m_location{location}
			{
			}

			T_TraceHelperBase (const T_TraceHelperBase & copy) = delete;
			T_TraceHelperBase (T_TraceHelperBase && other) = delete;
			T_TraceHelperBase & operator= (const T_TraceHelperBase & copy) = delete;
			T_TraceHelperBase & operator= (T_TraceHelperBase && other) = delete;

			~T_TraceHelperBase () override
			{
				Tracer::getInstance().trace(severity_t, m_tag, this->get(), m_location);
			}

			/* Keep the chained type the helper's own, so temporaries read naturally. */
			template< typename value_t >
			helper_t &
			operator<< (const value_t & value)
			{
				Base::BlobTrait::operator<<(value);

				return static_cast< helper_t & >(*this);
			}

			helper_t &
			operator<< (std::ostream & (*manipulator)(std::ostream &))
			{
				Base::BlobTrait::operator<<(manipulator);

				return static_cast< helper_t & >(*this);
			}

		private:

			const char * m_tag;
			std::source_location m_location;
	};

	/** @brief Traces a Success message under a tag when it goes out of scope. */
	class TraceSuccess final : public T_TraceHelperBase< TraceSuccess, Base::Severity::Success >
	{
		public:

			using T_TraceHelperBase::T_TraceHelperBase;
	};

	/** @brief Traces an Info message under a tag when it goes out of scope. */
	class TraceInfo final : public T_TraceHelperBase< TraceInfo, Base::Severity::Info >
	{
		public:

			using T_TraceHelperBase::T_TraceHelperBase;
	};

	/** @brief Traces a Warning message under a tag when it goes out of scope. */
	class TraceWarning final : public T_TraceHelperBase< TraceWarning, Base::Severity::Warning >
	{
		public:

			using T_TraceHelperBase::T_TraceHelperBase;
	};

	/** @brief Traces an Error message under a tag when it goes out of scope. */
	class TraceError final : public T_TraceHelperBase< TraceError, Base::Severity::Error >
	{
		public:

			using T_TraceHelperBase::T_TraceHelperBase;
	};

	/** @brief Traces a Debug message under a tag when it goes out of scope. */
	class TraceDebug final : public T_TraceHelperBase< TraceDebug, Base::Severity::Debug >
	{
		public:

			using T_TraceHelperBase::T_TraceHelperBase;
	};

	/**
	 * @brief Traces a Fatal message under a tag when it goes out of scope.
	 * @note A fatal trace does not end the program: the caller returns a failure. A contract violation
	 * ends it through Ovl::Base::abortOnContractViolation (Base/Contract.hpp).
	 */
	class TraceFatal final : public Base::BlobTrait
	{
		public:

			explicit TraceFatal (const char * tag, const std::source_location & location = std::source_location::current()) noexcept
				: m_tag{tag}, m_location{location}
			{
			}

			TraceFatal (const TraceFatal & copy) = delete;
			TraceFatal (TraceFatal && other) = delete;
			TraceFatal & operator= (const TraceFatal & copy) = delete;
			TraceFatal & operator= (TraceFatal && other) = delete;

			~TraceFatal () override;

			template< typename value_t >
			TraceFatal &
			operator<< (const value_t & value)
			{
				Base::BlobTrait::operator<<(value);

				return *this;
			}

		private:

			const char * m_tag;
			std::source_location m_location;
	};
}
