/*
 * Swaps in a logging sink that copies each message into a list, and puts the former sink back on
 * destruction. The sink and the readers lock the same mutex, so a test can query while other
 * threads log.
 */
#include "CapturedLog.hpp"

#include <algorithm>

namespace Ovl::Tests
{
	CapturedLog::CapturedLog ()
	{
		// The sink captures this, so the object must keep its address while the sink is installed.
		m_previous = Ovl::Base::Logging::setSink([this] (Ovl::Base::Severity severity, const char * tag, std::string_view message) {
			const std::lock_guard< std::mutex > lock{m_mutex};

			// A null tag is stored as an empty string, which count() then matches with "".
			m_entries.push_back({severity, tag != nullptr ? tag : "", std::string{message}});
		});
	}

	CapturedLog::~CapturedLog ()
	{
		Ovl::Base::Logging::setSink(std::move(m_previous));
	}

	std::vector< CapturedLog::Entry >
	CapturedLog::entries () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_entries;
	}

	size_t
	CapturedLog::count (Ovl::Base::Severity severity, std::string_view tag, std::string_view message) const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return static_cast< size_t >(std::count_if(m_entries.begin(), m_entries.end(), [&] (const Entry & entry) {
			return entry.severity == severity && entry.tag == tag && entry.message == message;
		}));
	}

	size_t
	CapturedLog::size () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_entries.size();
	}

	void
	CapturedLog::clear ()
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_entries.clear();
	}
}
