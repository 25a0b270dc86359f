#include "Tracer.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "Base/SourcePath.hpp"
#include "PlatformSpecific/ConsoleWrite.hpp"
#include "Base/String.hpp"
#include "FileSystem.hpp"
#include "Settings.hpp"
#include "TraceReasons.hpp"
#include "TraceRepetitionLimit.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace Ovl
{
	namespace
	{
		constexpr char Escape{'\x1B'};

		/* Colour text after the escape character, or null for an uncoloured severity. */
		constexpr const char *
		colorCode (Base::Severity severity) noexcept
		{
			switch ( severity )
			{
				case Base::Severity::Debug :
					return "[1;36m";
				case Base::Severity::Success :
					return "[1;92m";
				case Base::Severity::Warning :
					return "[1;35m";
				case Base::Severity::Error :
					return "[1;91m";
				case Base::Severity::Fatal :
					return "[1;41m";
				case Base::Severity::Info :
					break;
			}

			return nullptr;
		}

		/* Colour codes go only to a terminal: a file or a pipe gets plain lines. Asked for each line, the streams may be redirected meanwhile. */
		bool
		isTerminal (bool errorStream) noexcept
		{
			return ::isatty(errorStream ? STDERR_FILENO : STDOUT_FILENO) == 1;
		}

		constexpr bool
		isKnown (Base::Severity severity) noexcept
		{
			return static_cast< uint8_t >(severity) <= static_cast< uint8_t >(Base::Severity::Fatal);
		}

		/* Messages can carry outside input: control characters other than line feeds and tabs (unless
		 * told otherwise) are shown in caret notation so they cannot drive the terminal. The C1 controls
		 * (0x80 to 0x9F: CSI is 0x9B) are shown in meta notation ("M-^["), whether they come as bytes that
		 * are no UTF-8 or as the UTF-8 form of U+0080 to U+009F; every other character passes as it is. */
		void
		appendNeutralised (std::string & line, std::string_view message, bool keepLineBreaks = true)
		{
			size_t position = 0;

			while ( position < message.size() )
			{
				const auto code = static_cast< unsigned char >(message[position]);

				if ( code < 0x80 )
				{
					if ( (code < 0x20 && (!keepLineBreaks || (code != '\n' && code != '\t'))) || code == 0x7F )
					{
						line += '^';
						line += static_cast< char >(code ^ 0x40);
					}
					else
					{
						line += static_cast< char >(code);
					}

					++position;

					continue;
				}

				const auto decoded = Base::String::decodeUTF8Character(message, position);
				const bool controlCodePoint = decoded.valid && decoded.codePoint <= 0x9F;
				const bool controlByte = !decoded.valid && code <= 0x9F;

				if ( controlCodePoint || controlByte )
				{
					const auto control = controlCodePoint ? decoded.codePoint : code;
					line += "M-^";
					line += static_cast< char >((control - 0x80) ^ 0x40);
				}
				else
				{
					line.append(message.substr(position, decoded.valid ? decoded.length : 1));
				}

				/* An ill-formed sequence is passed one byte at a time: its continuation bytes are looked at again. */
				position += decoded.valid ? decoded.length : 1;
			}
		}

		void
		appendLocation (std::string & line, const std::source_location & location)
		{
			line += '[';
			line += Base::sourceRelativePath(location.file_name());
			line += ':';
			line += std::to_string(location.line());
			line += ':';
			line += std::to_string(location.column());
			line += " `";
			line += location.function_name();
			line += "`]";
		}
	}

	std::string
	toCaretNotation (std::string_view text)
	{
		std::string shown;
		shown.reserve(text.size());
		appendNeutralised(shown, text, false);

		return shown;
	}

	Tracer::~Tracer ()
	{
		if ( m_forwarderInstalled )
		{
			Base::Logging::setSink({});
		}

		this->disableLogger();
		this->removeAllSinks();
	}

	Tracer &
	Tracer::getInstance () noexcept
	{
		static Tracer s_instance;

		return s_instance;
	}

	void
	Tracer::earlySetup (const Arguments & arguments, const std::string & processName, bool childProcess) noexcept
	{
		try
		{
			m_processName = processName;
			m_childProcess = childProcess;

			this->installLoggingForwarder();

			m_parentProcessID = static_cast< int32_t >(::getppid());
			m_processID = static_cast< int32_t >(::getpid());

			if ( const auto filters = arguments.get("--filter-tags"); filters.has_value() )
			{
				for ( const auto & part : Base::String::explode(*filters, ',') )
				{
					const auto tag = Base::String::trim(part, " \f\n\r\t\v");

					if ( !tag.empty() )
					{
						this->addTagFilter(tag);
					}
				}
			}

			if ( arguments.isSwitchPresent("-q", "--disable-tracing") )
			{
				std::cout << "Tracer disabled on startup !\n";

				m_disabled = true;
			}
		}
		catch ( ... )
		{
			/* Set-up keeps the defaults for what it could not read. */
		}
	}

	void
	Tracer::lateSetup (const Arguments & arguments, const FileSystem & fileSystem, Settings & settings) noexcept
	{
		if ( m_disabled )
		{
			return;
		}

		try
		{
			m_printOnlyErrors = settings.getOrSetDefault< bool >("Core/Tracer/PrintOnlyErrors", DefaultTracerPrintOnlyErrors);
			m_showLocation = settings.getOrSetDefault< bool >("Core/Tracer/EnableSourceLocation", DefaultTracerEnableSourceLocation);
			m_showThreadInfos = settings.getOrSetDefault< bool >("Core/Tracer/EnableThreadInfos", DefaultTracerEnableThreadInfos);

			m_logDirectory = fileSystem.cacheDirectory();
			m_logFormat = to_LogFormat(settings.getOrSetDefault< std::string >("Core/Tracer/LogFormat", std::string{"Text"}));

			const auto logFilepath = arguments.get("-l", "--enable-log");
			const bool enabledBySettings = settings.getOrSetDefault< bool >("Core/Tracer/EnableLogger", false);

			if ( (enabledBySettings || (logFilepath.has_value() && !logFilepath->empty())) && !arguments.isSwitchPresent("--disable-log") )
			{
				this->enableLogger(logFilepath.has_value() && !logFilepath->empty() ? std::filesystem::path{*logFilepath} : this->generateLogFilepath(m_processName));
			}
		}
		catch ( ... )
		{
			/* Set-up keeps the defaults for what it could not read. */
		}
	}

	void
	Tracer::appendProcessInformation (std::string & line) const
	{
		line += "\n\t[PPID:";
		line += std::to_string(m_parentProcessID);
		line += "][PID:";
		line += std::to_string(m_processID);
		line += "][TID:";
		line += std::to_string(currentThreadID());
		line += ']';
	}

	void
	Tracer::trace (Base::Severity severity, const char * tag, std::string_view message, const std::source_location & location) const noexcept
	{
		/* A reading that told this call site's message often enough counts it only: no capture keeps it either. */
		if ( !TraceRepetitionLimit::admit(severity, tag, message, Base::Logging::currentSubject(), location) )
		{
			return;
		}

		/* A message held back by a capture is told by its owner, in a line of its own. */
		if ( TraceReasons::keep(severity, message) )
		{
			return;
		}

		if ( m_disabled || !this->filterTag(tag) )
		{
			return;
		}

		try
		{
			{
				const std::shared_lock< std::shared_mutex > loggerLock{m_loggerMutex};

				if ( m_logger != nullptr )
				{
					m_logger->push(severity, tag, std::string{message}, location);
				}
			}

			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				for ( const auto & sink : m_sinks )
				{
					sink(severity, tag, message);
				}
			}

			if ( !isKnown(severity) )
			{
				return;
			}

			const bool toErrorStream = Base::isErrorStream(severity);

			if ( !toErrorStream && m_printOnlyErrors )
			{
				return;
			}

			const auto line = this->consoleLine(severity, tag, message, location, toErrorStream);

			const std::lock_guard< std::mutex > lock{m_mutex};

			if ( toErrorStream )
			{
				std::cerr << line;
			}
			else
			{
				/* Redirected to a file or a pipe, the output is block-buffered: a reader must see each line that matters at once. */
				std::cout << line;

				if ( severity >= Base::Severity::Info )
				{
					std::cout.flush();
				}
			}
		}
		catch ( ... )
		{
			/* Tracing never throws; a failed console write is ignored. */
		}
	}

	std::string
	Tracer::consoleLine (Base::Severity severity, const char * tag, std::string_view message, const std::source_location & location, bool toErrorStream) const
	{
		std::string line;
		line.reserve(message.size() + 64);
		line += '[';
		line += Base::to_cstring(severity);
		line += "][";
		line += tag;
		line += ']';

		if ( const auto * color = colorCode(severity); color != nullptr && isTerminal(toErrorStream) )
		{
			line += ' ';
			line += Escape;
			line += color;
			appendNeutralised(line, message);
			line += Escape;
			line += "[0m ";
		}
		else
		{
			line += ' ';
			appendNeutralised(line, message);
			line += ' ';
		}

		if ( m_showThreadInfos )
		{
			this->appendProcessInformation(line);
		}

		if ( m_showLocation )
		{
			appendLocation(line, location);
		}

		line += '\n';

		return line;
	}

	void
	Tracer::traceLastWords (Base::Severity severity, const char * tag, std::string_view message, const std::source_location & location) const noexcept
	{
		try
		{
			{
				const std::shared_lock< std::shared_mutex > loggerLock{m_loggerMutex};

				if ( m_logger != nullptr )
				{
					m_logger->push(severity, tag, std::string{message}, location);
				}
			}

			/* A thread that holds the console (its write waiting for a reader) keeps it: these words go to the log alone. */
			const std::unique_lock< std::mutex > lock{m_mutex, std::try_to_lock};

			if ( !lock.owns_lock() )
			{
				return;
			}

			for ( const auto & sink : m_sinks )
			{
				sink(severity, tag, message);
			}

			const bool toErrorStream = Base::isErrorStream(severity);

			if ( m_disabled || !isKnown(severity) || (!toErrorStream && m_printOnlyErrors) )
			{
				return;
			}

			static_cast< void >(writeToConsoleAtOnce(this->consoleLine(severity, tag, message, location, toErrorStream), toErrorStream));
		}
		catch ( ... )
		{
			/* Tracing never throws. */
		}
	}

	bool
	Tracer::writeToConsoleAtOnce (std::string_view text, bool errorStream) noexcept
	{
		return PlatformSpecific::writeWithoutWaiting(errorStream ? STDERR_FILENO : STDOUT_FILENO, text);
	}

	void
	Tracer::flushConsoleAtOnce () noexcept
	{
		for ( auto * stream : {stdout, stderr} )
		{
			PlatformSpecific::flushWithoutWaiting(stream);
		}
	}

	void
	Tracer::traceAPI (const char * tag, const char * functionName, std::string_view message, const std::source_location & location) const noexcept
	{
		try
		{
			{
				const std::shared_lock< std::shared_mutex > loggerLock{m_loggerMutex};

				if ( m_logger != nullptr )
				{
					std::string text{functionName};
					text += "() : ";
					text += message;

					m_logger->push(Base::Severity::Info, tag, std::move(text), location);
				}
			}

			std::string text{functionName};

			if ( message.empty() )
			{
				text += "() called !";
			}
			else
			{
				text += "() : ";
				text += message;
			}

			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				for ( const auto & sink : m_sinks )
				{
					sink(Base::Severity::Info, tag, text);
				}
			}

			const bool colored = isTerminal(false);
			std::string line;
			line += '[';
			line += tag;
			line += "] ";

			if ( colored )
			{
				line += Escape;
				line += "[1;93m";
			}

			line += functionName;

			if ( message.empty() )
			{
				line += "() called !";
			}
			else
			{
				line += "(), ";
				appendNeutralised(line, message);
			}

			if ( colored )
			{
				line += Escape;
				line += "[0m";
			}

			line += ' ';

			if ( m_showLocation )
			{
				line += "\n\t";
				appendLocation(line, location);
			}

			if ( m_showThreadInfos )
			{
				this->appendProcessInformation(line);
			}

			line += '\n';

			const std::lock_guard< std::mutex > lock{m_mutex};

			std::cout << line << std::flush;
		}
		catch ( ... )
		{
			/* Tracing never throws. */
		}
	}

	void
	Tracer::traceGLFW (int code, const char * description) noexcept
	{
		try
		{
			std::string text{description != nullptr ? description : ""};
			text += " (errno:";
			text += std::to_string(code);
			text += ')';

			getInstance().trace(Base::Severity::Error, "GLFW", text);
		}
		catch ( ... )
		{
			/* Tracing never throws. */
		}
	}

	void
	Tracer::fatal (const char * tag, std::string_view message, const std::source_location & location) noexcept
	{
		getInstance().trace(Base::Severity::Fatal, tag, message, location);
	}

	void
	Tracer::addTagFilter (const std::string & tag) noexcept
	{
		m_tagFilters.emplace_back(tag);
	}

	bool
	Tracer::filterTag (const char * tag) const noexcept
	{
		if ( m_tagFilters.empty() )
		{
			return true;
		}

		const std::string_view view{tag != nullptr ? tag : ""};

		for ( const auto & filter : m_tagFilters )
		{
			if ( filter == view )
			{
				return true;
			}
		}

		return false;
	}

	void
	Tracer::clearTagFilters () noexcept
	{
		m_tagFilters.clear();
	}

	void
	Tracer::addSink (Sink sink) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_sinks.emplace_back(std::move(sink));
	}

	void
	Tracer::removeAllSinks () noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		while ( !m_sinks.empty() )
		{
			m_sinks.pop_back();
		}
	}

	uint64_t
	Tracer::currentThreadID () noexcept
	{
		return static_cast< uint64_t >(::syscall(SYS_gettid));
	}

	void
	Tracer::installLoggingForwarder () noexcept
	{
		Base::Logging::setSink([this] (Base::Severity severity, const char * tag, std::string_view message) {
			this->trace(severity, tag != nullptr ? tag : "", message, Base::Logging::deliveredLocation());
		});

		m_forwarderInstalled = true;
	}

	bool
	Tracer::enableLogger (const std::filesystem::path & filepath) noexcept
	{
		/* Main thread only: the lock is taken just to install the writer, so traces
		 * emitted on the way (which read the writer pointer) cannot deadlock. */
		if ( this->isLoggerEnabled() )
		{
			return true;
		}

		try
		{
			std::error_code errorCode;

			if ( std::filesystem::exists(std::filesystem::symlink_status(filepath, errorCode)) )
			{
				const auto previous = previousLogFilepath(filepath);

				std::filesystem::rename(filepath, previous, errorCode);

				if ( errorCode )
				{
					TraceWarning{"Tracer"} <<
						"Unable to keep the previous log file as '" << previous.string() << "' (" << Base::IO::systemErrorText(errorCode) << "), it will be overwritten.";
				}
			}

			auto logger = std::make_unique< TracerLogger >(filepath, m_logFormat);

			if ( logger->start() )
			{
				const std::unique_lock< std::shared_mutex > loggerLock{m_loggerMutex};

				m_logger = std::move(logger);

				return true;
			}

			/* The file the user named and why the system refused it: a missing folder is the usual cause. */
			if ( logger->openError() )
			{
				std::error_code ignored;
				const auto folder = filepath.has_parent_path() ? filepath.parent_path() : std::filesystem::path{"."};
				const auto reason = !std::filesystem::exists(folder, ignored) ? "its folder '" + folder.string() + "' does not exist" : Base::IO::systemErrorText(logger->openError());

				TraceError{"Tracer"} << "Unable to create the log file '" << filepath.string() << "': " << reason << ".";
			}
			else
			{
				TraceError{"Tracer"} << "Unable to start writing the log file '" << filepath.string() << "'.";
			}
		}
		catch ( ... )
		{
			/* Reported below. */
		}

		TraceError{"Tracer"} << "Unable to enable the tracer logger!";

		return false;
	}

	void
	Tracer::disableLogger () noexcept
	{
		std::unique_ptr< TracerLogger > logger;

		{
			const std::unique_lock< std::shared_mutex > loggerLock{m_loggerMutex};

			logger = std::move(m_logger);
		}

		/* Destroyed outside the lock: the writer thread finishes the file meanwhile. */
		logger.reset();
	}

	bool
	Tracer::isLoggerEnabled () const noexcept
	{
		const std::shared_lock< std::shared_mutex > loggerLock{m_loggerMutex};

		return m_logger != nullptr;
	}

	std::filesystem::path
	Tracer::generateLogFilepath (const std::string & name) const
	{
		return m_logDirectory / ("journal-" + name + logFileExtension(m_logFormat));
	}

	std::filesystem::path
	Tracer::previousLogFilepath (const std::filesystem::path & filepath)
	{
		auto previous = filepath;
		previous.replace_filename(filepath.stem().string() + ".previous" + filepath.extension().string());

		return previous;
	}

	TraceFatal::~TraceFatal ()
	{
		Tracer::getInstance().trace(Base::Severity::Fatal, m_tag, this->get(), m_location);
	}
}
