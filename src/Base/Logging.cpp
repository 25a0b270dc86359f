#include "Logging.hpp"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace Ovl::Base::Logging
{
	namespace
	{
		/* Function-local statics: created on first use, safe against concurrent first use. */
		std::shared_mutex &
		lock () noexcept
		{
			static std::shared_mutex s_lock;

			return s_lock;
		}

		Sink &
		installedSink () noexcept
		{
			static Sink s_sink;

			return s_sink;
		}

		/* The call site of the message being delivered on this thread; null outside a delivery. */
		thread_local const std::source_location * t_delivered{nullptr};

		/* Names the call site of a delivery on this thread while it lives. */
		class DeliveredLocation final
		{
			public:

				explicit DeliveredLocation (const std::source_location & location) noexcept
					: m_outer{std::exchange(t_delivered, &location)}
				{
				}

				DeliveredLocation (const DeliveredLocation &) = delete;
				DeliveredLocation & operator= (const DeliveredLocation &) = delete;

				~DeliveredLocation () { t_delivered = m_outer; }

			private:

				const std::source_location * m_outer;
		};
	}

	namespace
	{
		/* The subject of the innermost scope of this thread; null outside one. */
		thread_local const std::string_view * t_subject{nullptr};
	}

	Subject::Subject (std::string_view subject) noexcept
		: m_outer{t_subject}, m_subject{subject}
	{
		t_subject = &m_subject;
	}

	Subject::~Subject ()
	{
		t_subject = m_outer;
	}

	std::string_view
	currentSubject () noexcept
	{
		return t_subject != nullptr ? *t_subject : std::string_view{};
	}

	Sink
	setSink (Sink sink)
	{
		const std::unique_lock< std::shared_mutex > guard{lock()};

		std::swap(installedSink(), sink);

		return sink;
	}

	std::source_location
	deliveredLocation () noexcept
	{
		return t_delivered != nullptr ? *t_delivered : std::source_location{};
	}

	void
	log (Severity severity, const char * tag, std::string_view message, const std::source_location & location)
	{
		Sink sink;

		{
			const std::shared_lock< std::shared_mutex > guard{lock()};

			sink = installedSink();
		}

		if ( sink )
		{
			/* A sink that logs again delivers its own message: the outer call site comes back after it. */
			const DeliveredLocation delivered{location};

			sink(severity, tag, message);

			return;
		}

		std::string line;
		line.reserve(message.size() + 32);
		line += '[';
		line += tag != nullptr ? tag : "";
		line += "] (";
		line += to_cstring(severity);
		line += ") ";
		line += message;
		line += '\n';

		/* One write per line keeps concurrent messages whole. */
		std::FILE * stream = isErrorStream(severity) ? stderr : stdout;
		std::fwrite(line.data(), 1, line.size(), stream);
	}
}
