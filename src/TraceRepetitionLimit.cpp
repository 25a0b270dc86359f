#include "TraceRepetitionLimit.hpp"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* The innermost scope of the calling thread; null when none. */
		thread_local TraceRepetitionLimit * t_innermost{nullptr};

		/* The text of a message cut to at most a length, at a character boundary, with "..." when cut. */
		std::string
		shortened (std::string_view message, size_t length)
		{
			if ( message.size() <= length )
			{
				return std::string{message};
			}

			/* A UTF-8 continuation byte (10xxxxxx) is never the first of a character. */
			while ( length > 0 && (static_cast< unsigned char >(message[length]) & 0xC0U) == 0x80U )
			{
				--length;
			}

			return std::string{message.substr(0, length)} + "...";
		}

		/* The summary of a call site: how many of its messages were left out, and the first of them. */
		std::string
		summaryText (uint64_t leftOut, std::string_view first)
		{
			if ( leftOut == 1 )
			{
				return "1 more message of this kind was left out: " + std::string{first};
			}

			return std::to_string(leftOut) + " more messages of this kind were left out, the first of them: " + std::string{first};
		}
	}

	class TraceRepetitionLimit::Reading final
	{
		public:

			Reading (uint32_t messagesPerSite, uint32_t subjectsPerSite) noexcept
				: m_messagesPerSite{messagesPerSite}, m_subjectsPerSite{subjectsPerSite}
			{
			}

			Reading (const Reading & copy) = delete;
			Reading (Reading && other) = delete;
			Reading & operator= (const Reading & copy) = delete;
			Reading & operator= (Reading && other) = delete;

			/* The last scope of the reading has ended: each call site that lost messages is told once, in the order they
			 * first came. */
			~Reading ()
			{
				/* The counts of the threads that continued the reading are taken under their lock; told outside it. */
				std::vector< Site > sites;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					sites.swap(m_sites);
				}

				for ( const auto & site : sites )
				{
					if ( site.leftOut == 0 )
					{
						continue;
					}

					try
					{
						Tracer::getInstance().trace(site.severity, site.tag, summaryText(site.leftOut, site.firstLeftOut), site.location);
					}
					catch ( ... )
					{
						/* A summary lost to memory exhaustion: its messages stay left out. */
					}
				}
			}

			bool
			admit (Base::Severity severity, const char * tag, std::string_view message, std::string_view subject, const std::source_location & location) noexcept
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				try
				{
					const auto [entry, added] = m_index.try_emplace(SiteKey{location, severity, tag}, m_sites.size());

					if ( added )
					{
						m_sites.push_back(Site{location, severity, tag, {}, {}, 0, 0});
					}

					auto & site = m_sites[entry->second];

					/* A subject is named once past the bound: those told within it are remembered too. */
					const bool newSubject = !subject.empty() && site.subjects.size() < m_subjectsPerSite &&
						site.subjects.insert(std::hash< std::string_view >{}(subject)).second;

					if ( site.told < m_messagesPerSite )
					{
						++site.told;

						return true;
					}

					if ( newSubject )
					{
						return true;
					}

					if ( site.leftOut == 0 )
					{
						site.firstLeftOut = shortened(message, SummaryMessageLength);
					}

					++site.leftOut;

					return false;
				}
				catch ( ... )
				{
					/* Not counted for want of memory: told, as without a reading. */
					return true;
				}
			}

		private:

			/* A call site: where the message is made, its severity and its tag (two tags of one line are two sites). */
			struct SiteKey
			{
				std::source_location location;
				Base::Severity severity;
				const char * tag;

				bool
				operator== (const SiteKey & other) const noexcept
				{
					return location.line() == other.location.line() && location.column() == other.location.column() && severity == other.severity &&
						std::strcmp(location.file_name(), other.location.file_name()) == 0 && std::strcmp(tag, other.tag) == 0;
				}
			};

			/* The line and column tell most sites apart; the file and the tag are compared on a match. */
			struct SiteHash
			{
				size_t
				operator() (const SiteKey & key) const noexcept
				{
					return (static_cast< size_t >(key.location.line()) << 20U) ^ (static_cast< size_t >(key.location.column()) << 4U) ^ static_cast< size_t >(key.severity);
				}
			};

			struct Site
			{
				std::source_location location;
				Base::Severity severity;
				const char * tag;
				std::string firstLeftOut;
				/* The digests of the subjects named, at most the reading's subjects per site. */
				std::unordered_set< size_t > subjects;
				uint64_t leftOut;
				uint32_t told;
			};

			const uint32_t m_messagesPerSite;
			const uint32_t m_subjectsPerSite;
			std::mutex m_mutex;
			std::unordered_map< SiteKey, size_t, SiteHash > m_index;
			std::vector< Site > m_sites;
	};

	namespace
	{
		/* A new reading's counts; null without the memory for them (the scope then bounds nothing: its messages are told). */
		std::shared_ptr< TraceRepetitionLimit::Reading >
		newReading (uint32_t messagesPerSite, uint32_t subjectsPerSite) noexcept
		{
			try
			{
				return std::make_shared< TraceRepetitionLimit::Reading >(messagesPerSite, subjectsPerSite);
			}
			catch ( ... )
			{
				return nullptr;
			}
		}
	}

	TraceRepetitionLimit::TraceRepetitionLimit (uint32_t messagesPerSite, uint32_t subjectsPerSite) noexcept
		: m_outer{t_innermost}, m_reading{newReading(messagesPerSite, subjectsPerSite)}
	{
		t_innermost = this;
	}

	TraceRepetitionLimit::TraceRepetitionLimit (std::shared_ptr< Reading > reading) noexcept
		: m_outer{t_innermost}, m_reading{reading != nullptr ? std::move(reading) : newReading(MessagesPerSite, SubjectsPerSite)}
	{
		t_innermost = this;
	}

	TraceRepetitionLimit::~TraceRepetitionLimit ()
	{
		t_innermost = m_outer;

		/* The summaries, when this was the reading's last scope, are counted against the scope around this one. */
		m_reading.reset();
	}

	std::shared_ptr< TraceRepetitionLimit::Reading >
	TraceRepetitionLimit::current () noexcept
	{
		return t_innermost != nullptr ? t_innermost->m_reading : nullptr;
	}

	bool
	TraceRepetitionLimit::admit (Base::Severity severity, const char * tag, std::string_view message, std::string_view subject, const std::source_location & location) noexcept
	{
		if ( t_innermost == nullptr || t_innermost->m_reading == nullptr )
		{
			return true;
		}

		return t_innermost->m_reading->admit(severity, tag != nullptr ? tag : "", message, subject, location);
	}
}
