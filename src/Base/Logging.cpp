#include "Logging.hpp"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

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
	}

	Sink
	setSink (Sink sink)
	{
		const std::unique_lock< std::shared_mutex > guard{lock()};

		std::swap(installedSink(), sink);

		return sink;
	}

	void
	log (Severity severity, const char * tag, std::string_view message)
	{
		Sink sink;

		{
			const std::shared_lock< std::shared_mutex > guard{lock()};

			sink = installedSink();
		}

		if ( sink )
		{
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
