/*
 * Writes trace entries to a file as plain text, a JSON document or an HTML page. The constructor
 * empties the file, then a successful start picks between a background writer and, when no thread
 * can be had, writing on the tracing thread. In the first case push fills a queue under the mutex
 * and the writer drains it in batches; in the second push formats and flushes the entry itself.
 * Both produce a header, numbered entries and a footer through the same functions, and the
 * destructor makes sure the footer is attempted before the object goes.
 */
#include "TracerLogger.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "Base/SourcePath.hpp"
#include "Base/String.hpp"

namespace Ovl
{
	namespace
	{
		constexpr auto EngineText{"Ovalis 1.3.0"};

		// Nanoseconds of a clock that never runs backwards but has no calendar meaning: only
		// differences count, such as an entry's time minus the header's "Beginning at" value.
		int64_t
		steadyNow () noexcept
		{
			return std::chrono::duration_cast< std::chrono::nanoseconds >(std::chrono::steady_clock::now().time_since_epoch()).count();
		}

		/* Messages may hold any bytes; the JSON and HTML files must stay valid UTF-8. */
		std::string
		repairedUTF8 (std::string_view text)
		{
			if ( Base::String::isValidUTF8(text) )
			{
				return std::string{text};
			}

			// Only invalid text pays for the round trip through UTF-16; valid text returned above
			// byte for byte.
			return Base::String::utf16ToUTF8(Base::String::utf8ToUTF16(text));
		}

		void
		writeJSONString (std::ostream & stream, std::string_view rawText)
		{
			const auto text = repairedUTF8(rawText);

			stream << '"';

			for ( const char character : text )
			{
				switch ( character )
				{
					case '"' :
						stream << "\\\"";
						break;

					case '\\' :
						stream << "\\\\";
						break;

					case '\n' :
						stream << "\\n";
						break;

					case '\r' :
						stream << "\\r";
						break;

					case '\t' :
						stream << "\\t";
						break;

					default :
						// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would
						// be negative, compare below 0x20 and be escaped as a control character.
						if ( static_cast< unsigned char >(character) < 0x20 || character == 0x7F )
						{
							char buffer[8];
							std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast< unsigned >(static_cast< unsigned char >(character)));
							stream << buffer;
						}
						else
						{
							stream << character;
						}
						break;
				}
			}

			stream << '"';
		}

		void
		writeHTMLText (std::ostream & stream, std::string_view rawText)
		{
			const auto text = repairedUTF8(rawText);

			for ( const char character : text )
			{
				switch ( character )
				{
					case '&' :
						stream << "&amp;";
						break;

					case '<' :
						stream << "&lt;";
						break;

					case '>' :
						stream << "&gt;";
						break;

					case '"' :
						stream << "&quot;";
						break;

					case '\'' :
						stream << "&#39;";
						break;

					default :
						/* Control characters other than line breaks and tabs are not allowed in HTML text. */
						if ( (static_cast< unsigned char >(character) < 0x20 && character != '\n' && character != '\t' && character != '\r') || character == 0x7F )
						{
							stream << "&#xFFFD;";
						}
						else
						{
							stream << character;
						}
						break;
				}
			}
		}

		// Gives path:line:column and the function in backquotes, for example "src/A.cpp:12:5 `void
		// f()`". Without a location the same shape remains with zeros and empty names.
		std::string
		locationText (const std::optional< std::source_location > & location)
		{
			std::string text;

			if ( location )
			{
				text += Base::sourceRelativePath(location->file_name());
				text += ':';
				text += std::to_string(location->line());
				text += ':';
				text += std::to_string(location->column());
				text += " `";
				text += location->function_name();
				text += '`';
			}
			else
			{
				text = ":0:0 ``";
			}

			return text;
		}

		// A thread identifier offers no portable number, only stream output, hence the string
		// stream.
		std::string
		threadText (std::thread::id thread)
		{
			std::ostringstream stream;
			stream << thread;

			return stream.str();
		}
	}

	// The match is exact and case-sensitive: "json" or an empty text falls back to Text.
	LogFormat
	to_LogFormat (std::string_view text) noexcept
	{
		if ( text == "JSON" )
		{
			return LogFormat::JSON;
		}

		if ( text == "HTML" )
		{
			return LogFormat::HTML;
		}

		return LogFormat::Text;
	}

	const char *
	logFileExtension (LogFormat format) noexcept
	{
		switch ( format )
		{
			case LogFormat::JSON :
				return ".json";

			case LogFormat::HTML :
				return ".html";

			case LogFormat::Text :
				break;
		}

		return ".log";
	}

	// Probes the path by opening it with truncation, so earlier content is gone even if start is
	// never called. The probe closes at the end of the constructor; later opens append to the
	// emptied file.
	TracerLogger::TracerLogger (std::filesystem::path filepath, LogFormat format) noexcept
		: m_filepath{std::move(filepath)}, m_format{format}
	{
		// Cleared first so that a stale error is not taken for this one; EIO stands in when the
		// failed open leaves errno at zero.
		errno = 0;

		std::ofstream probe{m_filepath, std::ios::out | std::ios::trunc | std::ios::binary};

		m_fileUsable = probe.is_open();

		if ( !m_fileUsable )
		{
			m_openError = std::error_code{errno != 0 ? errno : EIO, std::generic_category()};
		}
	}

	TracerLogger::~TracerLogger ()
	{
		// The stop request must precede the join, since the writer loop ends only on a stop with
		// an empty queue. Joining here also keeps the members alive while the writer uses them.
		m_thread.requestStop();

		if ( m_thread.isRunning() )
		{
			m_thread.join();
		}

		if ( m_synchronous )
		{
			const Base::MutexLock lock{m_mutex};

			this->writeFooter(m_synchronousStream);
			m_synchronousStream.close();
		}
	}

	// Succeeds at most once: an unusable file, a running writer or synchronous mode all return
	// false.
	bool
	TracerLogger::start () noexcept
	{
		if ( !m_fileUsable || m_thread.isRunning() || m_synchronous )
		{
			return false;
		}

		if ( m_thread.start([this] (std::stop_token stopToken) { this->writerTask(std::move(stopToken)); }) )
		{
			return true;
		}

		/* No thread: write each entry on the tracing thread. */
		const Base::MutexLock lock{m_mutex};

		m_synchronousStream.open(m_filepath, std::ios::out | std::ios::app | std::ios::binary);

		if ( !m_synchronousStream.is_open() )
		{
			return false;
		}

		this->writeHeader(m_synchronousStream);
		m_synchronousStream.flush();
		// Set only after the stream is open, because the destructor relies on it to decide whether
		// this stream needs a footer.
		m_synchronous = true;

		return true;
	}

	// Runs on the tracing thread, so the time and thread identifier are those of the message, not
	// of the later write.
	TracerEntry
	TracerLogger::makeEntry (Base::Severity severity, const char * tag, std::string && message, const std::optional< std::source_location > & location) const
	{
		TracerEntry entry;
		entry.time = steadyNow();
		entry.tag = tag;
		entry.message = std::move(message);
		entry.location = location;
		entry.thread = std::this_thread::get_id();
		entry.severity = severity;

		return entry;
	}

	void
	TracerLogger::push (Base::Severity severity, const char * tag, std::string message, const std::optional< std::source_location > & location) noexcept
	{
		try
		{
			if ( m_synchronous )
			{
				const Base::MutexLock lock{m_mutex};

				// The counter yields 0 for the first entry, which tells the JSON format to omit
				// the separator.
				this->writeEntry(m_synchronousStream, this->makeEntry(severity, tag, std::move(message), location), m_synchronousEntries++);
				m_synchronousStream.flush();

				return;
			}

			{
				const Base::MutexLock lock{m_mutex};

				// Built under the lock, so queue order agrees with the entry times.
				m_queue.emplace_back(this->makeEntry(severity, tag, std::move(message), location));
			}

			m_condition.notify_one();
		}
		catch ( ... )
		{
			/* A message that cannot be queued is lost; tracing never throws. */
		}
	}

	// Only asks the writer to finish and returns without waiting; the join is left to the
	// destructor.
	void
	TracerLogger::stop () noexcept
	{
		m_thread.requestStop();
	}

	void
	TracerLogger::clear () noexcept
	{
		// Declared before the lock, so it is destroyed after the unlock and the entries are freed
		// without holding up tracing threads. A batch the writer has already taken is still
		// written.
		std::deque< TracerEntry > dropped;

		const Base::MutexLock lock{m_mutex};

		m_queue.swap(dropped);
	}

	void
	TracerLogger::writerTask (std::stop_token stopToken) noexcept
	{
		try
		{
			std::ofstream stream{m_filepath, std::ios::out | std::ios::app | std::ios::binary};

			this->writeHeader(stream);
			stream.flush();

			uint64_t entriesWritten = 0;
			std::deque< TracerEntry > batch;

			while ( true )
			{
				{
					Base::MutexLock lock{m_mutex};

					// Returns when entries are queued or a stop is requested. With both, the queue
					// is not empty and the loop goes on, so a stop still drains what is waiting.
					m_condition.wait(lock, stopToken, [this] { return !m_queue.empty(); });

					if ( m_queue.empty() )
					{
						/* Stop requested and nothing left to write. */
						break;
					}

					// The batch is empty here, so the swap empties the queue at once and the slow
					// file output happens outside the lock.
					batch.swap(m_queue);
				}

				for ( const auto & entry : batch )
				{
					// The count runs on across batches; restarting it would lose the JSON
					// separator between two of them.
					this->writeEntry(stream, entry, entriesWritten++);
				}

				batch.clear();
				stream.flush();
			}

			this->writeFooter(stream);
		}
		catch ( ... )
		{
			/* Write errors after the start are not reported. */
		}
	}

	// Opens the structure that writeFooter closes: a JSON file lacking its footer does not parse.
	void
	TracerLogger::writeHeader (std::ostream & stream) const
	{
		switch ( m_format )
		{
			case LogFormat::Text :
				stream << "====== " << EngineText << " execution. Beginning at " << steadyNow() << " ======\n";
				break;

			case LogFormat::JSON :
				stream << "{\n\t\"entries\" : [\n";
				break;

			case LogFormat::HTML :
				stream <<
					"<!DOCTYPE html>\n<html>\n\t<head>\n\t\t<title>" << EngineText << " execution</title>\n\t</head>\n\t<body>\n"
					"\t\t<h1>" << EngineText << " execution</h1>\n\t\t<p>Beginning at " << steadyNow() << "</p>\n";
				break;
		}
	}

	void
	TracerLogger::writeEntry (std::ostream & stream, const TracerEntry & entry, uint64_t entriesWritten) const
	{
		// A null tag becomes an empty one, as neither a stream nor a string view accepts a null
		// pointer.
		const char * tag = entry.tag != nullptr ? entry.tag : "";
		const char * severity = Base::to_cstring(entry.severity);

		switch ( m_format )
		{
			case LogFormat::Text :
				stream << '[' << entry.time << "][" << tag << "][" << severity << "][" << locationText(entry.location) << "]\n" << entry.message << '\n';
				break;

			case LogFormat::JSON :
			{
				/* Entries form the array opened by the header; a separator line precedes every entry but the first. */
				if ( entriesWritten > 0 )
				{
					stream << "\t,\n";
				}

				stream << "\t{\n\t\t\"tag\" : ";
				writeJSONString(stream, tag);
				stream << ",\n\t\t\"filename\" : ";
				writeJSONString(stream, entry.location ? Base::sourceRelativePath(entry.location->file_name()) : std::string_view{});
				stream << ",\n\t\t\"line\" : " << (entry.location ? entry.location->line() : 0U);
				stream << ",\n\t\t\"column\" : " << (entry.location ? entry.location->column() : 0U);
				stream << ",\n\t\t\"function\" : ";
				writeJSONString(stream, entry.location ? entry.location->function_name() : "");
				stream << ",\n\t\t\"time\" : " << entry.time;
				stream << ",\n\t\t\"thread\" : ";
				writeJSONString(stream, threadText(entry.thread));
				stream << ",\n\t\t\"severity\" : ";
				writeJSONString(stream, severity);
				stream << ",\n\t\t\"message\" : ";
				writeJSONString(stream, entry.message);
				stream << "\n\t}\n";
				break;
			}

			case LogFormat::HTML :
				stream << "\t\t<div>\n\t\t\t<h2 class=\"entry-tag\">";
				writeHTMLText(stream, tag);
				stream << " @ <small><i>";
				writeHTMLText(stream, locationText(entry.location));
				stream << "</i></small></h2>\n\t\t\t<p class=\"entry-time\">Time: " << entry.time << "</p>\n"
					"\t\t\t<p class=\"entry-thread\">Thread: " << threadText(entry.thread) << "</p>\n"
					"\t\t\t<p class=\"entry-severity\">Severity: " << severity << "</p>\n"
					"\t\t\t<pre class=\"entry-message\">\n";
				// HTML parsers drop one line feed right after the opening pre tag, so the one
				// written above is not displayed and a message's own leading line feed survives.
				writeHTMLText(stream, entry.message);
				stream << "\n\t\t\t</pre>\n\t\t</div>\n";
				break;
		}
	}

	void
	TracerLogger::writeFooter (std::ostream & stream) const
	{
		switch ( m_format )
		{
			case LogFormat::Text :
				stream << "====== Log file closed properly ======\n";
				break;

			case LogFormat::JSON :
				stream << "\t]\n}\n";
				break;

			case LogFormat::HTML :
				stream << "\t\t<p>Ending at " << steadyNow() << "</p>\n\t</body>\n</html>\n";
				break;
		}
	}
}
