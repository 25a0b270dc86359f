/*
 * Keeps a fixed ring of the latest 64 notifications, to be read back from oldest to newest.
 * Recording fills the slot chosen by the running count and then raises that count; the readers
 * derive both the number held and the oldest slot from it. No lock guards the ring, so recording,
 * reading and clearing belong on one thread.
 */
#include "APIClient.hpp"

#include "Base/Logging.hpp"

namespace Ovl::Net
{
	APIClient::NotificationLog::NotificationLog () noexcept
		: m_startTime{std::chrono::steady_clock::now()}, m_ownerThread{std::this_thread::get_id()}
	{

	}

	void
	APIClient::NotificationLog::clear () noexcept
	{
		m_entries.fill(Entry{});
		m_startTime = std::chrono::steady_clock::now();
		m_received = 0;
	}

	size_t
	APIClient::NotificationLog::keptCount () const noexcept
	{
		return static_cast< size_t >(std::min< uint64_t >(m_received, Capacity));
	}

	const APIClient::NotificationLog::Entry &
	APIClient::NotificationLog::kept (size_t position) const noexcept
	{
		// Once the ring has wrapped, the next slot to overwrite holds the oldest entry: after 70
		// notifications, position 0 is slot 70 % 64 = 6, whose sequence is 7.
		if ( m_received > Capacity )
		{
			return m_entries[(position + m_received) % Capacity];
		}

		return m_entries[position % Capacity];
	}

	bool
	APIClient::NotificationLog::onNotification (const Base::ObservableTrait * /*observable*/, int32_t notificationCode, const Base::Any & data)
	{
		const auto count = m_received;
		const auto now = std::chrono::steady_clock::now();
		const auto thread = std::this_thread::get_id();
		// The range test comes before the narrowing, or a code of 257 would be stored as 1.
		const uint8_t code = notificationCode >= RequestStarted && notificationCode <= RequestsFinished ? static_cast< uint8_t >(notificationCode) : 0;
		int32_t ticket = 0;

		if ( code == RequestStarted || code == ResponseReceived )
		{
			if ( const auto * carried = data.get< int >(); carried != nullptr )
			{
				ticket = *carried;
			}
			else
			{
				Base::Logging::log(Base::Severity::Error, Tag, "A notification payload is not of the expected type (or is empty): the notification is ignored.");
			}
		}

		auto & entry = m_entries[count % Capacity];
		entry.sequence = count + 1;
		entry.elapsedMS = static_cast< uint64_t >(std::chrono::duration_cast< std::chrono::nanoseconds >(now - m_startTime).count()) / 1000000U;
		entry.ticket = ticket;
		entry.code = code;
		entry.onOwnerThread = thread == m_ownerThread;
		m_received = count + 1;

		return true;
	}

	void
	APIClient::onRegisterToConsole ()
	{
	}
}
