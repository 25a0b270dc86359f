#pragma once

#include <functional>
#include <source_location>
#include <string_view>

#include "Severity.hpp"

/**
 * @brief The process-wide logging point of the Base utilities.
 * @note Base code cannot know the tracer; it logs here. The tracer installs a
 * forwarding sink during its early set-up; before that, messages go to the
 * console in a plain form: "[TAG] (Severity) message".
 * Every function here may be called from any thread.
 */
namespace Ovl::Base::Logging
{
	/** @brief A message receiver: severity, tag (may be null), message (valid only during the call). */
	using Sink = std::function< void (Severity, const char *, std::string_view) >;

	/**
	 * @brief Installs a sink and returns the previously installed one (empty if none).
	 * @note An empty sink uninstalls. A message being delivered through the old sink is not interrupted.
	 */
	Sink setSink (Sink sink);

	/**
	 * @brief Delivers a message to the installed sink, or prints it in the plain form.
	 * @param location The call site, which the sink may read through deliveredLocation() while it runs.
	 */
	void log (Severity severity, const char * tag, std::string_view message, const std::source_location & location = std::source_location::current());

	/** @brief log() with the severity Fatal. Does not end the process. */
	inline
	void
	fatal (const char * tag, std::string_view message, const std::source_location & location = std::source_location::current())
	{
		log(Severity::Fatal, tag, message, location);
	}

	/**
	 * @brief The call site of the message that log() is delivering on the calling thread, for a sink that tells where a
	 * message came from; an empty record (no file, line 0) outside a delivery.
	 */
	[[nodiscard]]
	std::source_location deliveredLocation () noexcept;

	/**
	 * @brief While alive, names what the messages of the calling thread are about (a file, a key), so that a bound on
	 * repeated messages tells distinct subjects of one call site apart: one file's fault repeated is bounded, another
	 * file's is still named. Scopes nest (the innermost names); an empty text names nothing.
	 * @note The text is kept by view: it must outlive the scope. Made and destroyed on one thread.
	 */
	class Subject final
	{
		public:

			explicit Subject (std::string_view subject) noexcept;

			Subject (const Subject & copy) = delete;
			Subject & operator= (const Subject & copy) = delete;

			~Subject ();

		private:

			const std::string_view * m_outer;
			std::string_view m_subject;
	};

	/** @brief The subject of the calling thread's innermost Subject scope; empty outside one. */
	[[nodiscard]]
	std::string_view currentSubject () noexcept;
}
