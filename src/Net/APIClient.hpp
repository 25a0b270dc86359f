#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Base/ClassIdentity.hpp"
#include "Base/Network/HTTPRequest.hpp"
#include "Base/Network/HTTPResponse.hpp"
#include "Base/Network/HTTPSClient.hpp"
#include "Base/Network/URI.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/TaskGroup.hpp"
#include "Base/ThreadPool.hpp"
#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Net
{
	/** @brief The state of a ticket; the names are also the words of the console answers. */
	enum class APIRequestStatus : uint8_t
	{
		/** @brief Accepted, waiting for a worker. */
		Pending = 0,
		/** @brief A worker runs the exchange. */
		InFlight = 1,
		/** @brief No HTTP response: the outcome tells why. */
		Error = 2,
		/** @brief A response arrived, whatever its status (a 404 is Done). */
		Done = 3,
		/** @brief Cancelled; body and JSON dropped. */
		Cancelled = 4,
		/** @brief Only answered for a ticket that is not held. */
		Unknown = 5
	};

	/** @brief "Pending", "InFlight", "Error", "Done", "Cancelled"; "Unknown" for any other value. */
	[[nodiscard]]
	const char * to_cstring (APIRequestStatus status) noexcept;

	/** @brief One held ticket: the call, and once it ended, its answer. Movable, never copied. */
	struct APIRequestItem final
	{
		APIRequestItem (Base::Network::HTTPRequest::Method callMethod, Base::Network::URI callURI, Base::Network::HTTPRequestOptions callOptions) noexcept
			: uri{std::move(callURI)}, options{std::move(callOptions)}, method{callMethod}
		{
		}

		APIRequestItem (const APIRequestItem & copy) = delete;
		APIRequestItem & operator= (const APIRequestItem & copy) = delete;
		APIRequestItem (APIRequestItem && other) noexcept = default;
		APIRequestItem & operator= (APIRequestItem && other) noexcept = default;
		~APIRequestItem () = default;

		/** @brief Drops the body and the JSON (memory given back) and ends the ticket as Cancelled; outcome, status code and headers stay. */
		void finishAsCancelled () noexcept;

		/** @brief Drops the request's headers, body and content type (memory given back); the URI stays. */
		void releaseRequestPayload () noexcept;

		[[nodiscard]]
		bool
		isTerminal () const noexcept
		{
			return status == APIRequestStatus::Error || status == APIRequestStatus::Done || status == APIRequestStatus::Cancelled;
		}

		Base::Network::URI uri;
		Base::Network::HTTPRequestOptions options;
		Base::Network::HTTPResponse response;
		std::string body;
		Json::Value json;
		Base::Network::DownloadOutcome outcome{Base::Network::DownloadOutcome::Success};
		Base::Network::HTTPRequest::Method method;
		APIRequestStatus status{APIRequestStatus::Pending};
		uint16_t httpStatus{0};
		/* Stopped by a cancel of the ticket or the stop of the service: the exchange ends at once (its socket closed). */
		std::stop_source abort;
		bool jsonParsed{false};
		bool cancelRequested{false};
	};

	/**
	 * @brief The engine service that calls HTTPS REST endpoints without blocking: every call is answered
	 * at once with a ticket, runs on a worker of the engine thread pool through one shared HTTPS client,
	 * and its answer (status, headers, body, parsed JSON) stays readable under the ticket until released
	 * or dropped by the retention ceiling.
	 * @note Calls, readers and default-header operations may come from any thread; dispatchCompleted()
	 * and therefore every notification run on the main thread. Messages go to the tracer under
	 * "NetAPIClientService"; URIs appear in them only redacted, header values never.
	 */
	class APIClient final : public ServiceInterface, public Base::ObservableTrait, public Console::ControllableTrait
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			OVL_DECLARE_CLASS_IDENTITY("NetAPIClientService");

			/* Settings keys. */
			static constexpr auto EnabledKey{"Core/Net/API/Enabled"};
			static constexpr auto CABundleFileKey{"Core/Net/CABundleFile"};
			static constexpr auto MaxRetainedTicketsKey{"Core/Net/API/MaxRetainedTickets"};
			static constexpr auto MaxResponseBytesKey{"Core/Net/API/MaxResponseBytes"};
			static constexpr auto TimeoutSecondsKey{"Core/Net/API/TimeoutSeconds"};

			static constexpr uint32_t DefaultMaxRetainedTickets{64};
			static constexpr uint64_t DefaultMaxResponseBytes{16ULL * 1024 * 1024};
			static constexpr uint32_t DefaultTimeoutSeconds{30};
			/** @brief The nesting depth at which a JSON answer is refused (kept as text). */
			static constexpr int32_t JSONStackLimit{16};
			static constexpr auto UserAgent{"OvalisBase/1.6.0 (linux-64bit-x86_64)"};

			/** @brief The notification codes of the service. */
			enum NotificationCode : int32_t
			{
				/** @brief A call was accepted while nothing was in flight; payload: the ticket (int). */
				RequestStarted = 1,
				/** @brief A ticket reached Done or Error; payload: the ticket (int). */
				ResponseReceived = 2,
				/** @brief A dispatch finds nothing in flight after the previous one found something; no payload. */
				RequestsFinished = 3
			};

			/** @brief One held ticket as listed by heldTickets(). */
			struct HeldTicket
			{
				int ticket{0};
				std::string method;
				/** @brief The redacted URI. */
				std::string url;
				APIRequestStatus status{APIRequestStatus::Unknown};
				uint16_t httpStatus{0};
			};

			/** @brief How a ticket failed: the transport outcome and the HTTP status (0 when none). */
			struct Failure
			{
				Base::Network::DownloadOutcome outcome{Base::Network::DownloadOutcome::Success};
				uint16_t httpStatus{0};
			};

			/**
			 * @brief The recorder of the service's own notifications for the console (watchEvents/events):
			 * a ring of the latest 64, with the time since the last clear and whether each ran on the
			 * thread that built the service.
			 * @note Recording allocates nothing. The entries have no lock: they are written and read on
			 * the main thread, where the service notifies.
			 */
			class NotificationLog final : public Base::ObserverTrait
			{
				public:

					static constexpr size_t Capacity{64};
					static constexpr auto TracerTag{"Net::APIClient::NotificationLog"};

					struct Entry
					{
						/** @brief The count before this notification plus one (the first after a clear is 1). */
						uint64_t sequence{0};
						/** @brief Whole milliseconds since the start time. */
						uint64_t elapsedMS{0};
						/** @brief The ticket carried, 0 for none. */
						int32_t ticket{0};
						/** @brief 1, 2 or 3; 0 for any other code. */
						uint8_t code{0};
						bool onOwnerThread{false};
					};

					/** @brief An empty log owned by the calling thread. */
					NotificationLog () noexcept;

					/** @brief Zeroes the entries and the count and restarts the clock; the owner thread stays. */
					void clear () noexcept;

					/** @brief The number of entries held: min(received, 64). */
					[[nodiscard]]
					size_t keptCount () const noexcept;

					/** @brief The held entry at a position counted from the oldest (position < keptCount()). */
					[[nodiscard]]
					const Entry & kept (size_t position) const noexcept;

					/** @brief Notifications recorded since the last clear (keeps counting past the capacity). */
					[[nodiscard]]
					uint64_t received () const noexcept { return m_received; }

					/** @brief Records one notification; always stays attached. */
					bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

				private:

					std::array< Entry, Capacity > m_entries{};
					std::chrono::steady_clock::time_point m_startTime;
					uint64_t m_received{0};
					std::thread::id m_ownerThread;
			};

			/**
			 * @brief Builds the service, disabled until initialised.
			 * @param settings Read at initialisation.
			 * @param threadPool The owner's pool handle, read at each call (it may still be empty now).
			 */
			APIClient (Settings & settings, const std::shared_ptr< Base::ThreadPool > & threadPool) noexcept;

			APIClient (const APIClient & copy) = delete;
			APIClient (APIClient && other) = delete;
			APIClient & operator= (const APIClient & copy) = delete;
			APIClient & operator= (APIClient && other) = delete;

			/** @brief Stops and waits for the workers still running (the owner normally terminated the service first). */
			~APIClient () override;

			/**
			 * @brief Refuses every later call and stops the service's queued jobs (dropped unrun); running
			 * exchanges end at once (their sockets closed), their tickets as Error with the outcome Cancelled.
			 * Returns at once.
			 * @note For the owner's shutdown: call it before waiting for the thread pool. Any thread.
			 */
			void requestStop () noexcept;

			/**
			 * @brief Issues a call.
			 * @return The ticket (1 upward), or 0 when refused: disabled, terminating, not https, invalid
			 * method or a refused header (traced, except while disabled or terminating). Any thread.
			 */
			int request (Base::Network::HTTPRequest::Method method, const Base::Network::URI & uri, Base::Network::HTTPRequestOptions options);

			/** @brief request() with GET and empty options. */
			int get (const Base::Network::URI & uri);

			/** @brief request() with POST, no extra header, that body and content type. */
			int post (const Base::Network::URI & uri, std::string body, std::string contentType);

			/** @brief Sets a header sent with every later call (replacing one of the same name, any case); false when refused (traced). */
			bool setDefaultHeader (const std::string & name, const std::string & value);

			/** @brief Removes the default headers of that name (any case); false when there was none. */
			bool removeDefaultHeader (const std::string & name);

			void clearDefaultHeaders ();

			/** @brief A copy of the default headers, in order. */
			[[nodiscard]]
			std::vector< std::pair< std::string, std::string > > defaultHeaders () const;

			/**
			 * @brief Abandons a ticket: a terminal one becomes Cancelled at once (body dropped); a running one is
			 * interrupted (its connection closed) and becomes Cancelled as its worker ends, without notification.
			 * @return false when the ticket is not held or was already cancelled.
			 */
			bool cancel (int ticket);

			/** @brief Drops a terminal ticket; false when not held or still Pending/InFlight. */
			bool release (int ticket);

			/** @brief The ticket's state; Unknown when not held. */
			[[nodiscard]]
			APIRequestStatus requestStatus (int ticket) const;

			/** @brief The HTTP status held for the ticket; 0 when none or not held. */
			[[nodiscard]]
			uint16_t responseStatusCode (int ticket) const;

			/** @brief A copy of the answer's body; empty unless Done. */
			[[nodiscard]]
			std::string responseBody (int ticket) const;

			/** @brief Copies the parsed answer out; false (document untouched) unless Done with a JSON body that parsed. */
			bool responseJSON (int ticket, Json::Value & document) const;

			/** @brief The value of one answer header (name in any case); empty when absent or not Done. */
			[[nodiscard]]
			std::string responseHeader (int ticket, const std::string & name) const;

			/** @brief The outcome and HTTP status of the ticket; Success and 0 when not held. */
			[[nodiscard]]
			Failure requestFailure (int ticket) const;

			/** @brief The number of held tickets. */
			[[nodiscard]]
			size_t retainedCount () const;

			/** @brief Calls accepted whose worker has not finished. */
			[[nodiscard]]
			uint64_t inFlightCount () const;

			/** @brief Every held ticket, oldest first. */
			[[nodiscard]]
			std::vector< HeldTicket > heldTickets () const;

			/** @brief Whether calls are accepted (initialised with the setting on and a trust store). */
			[[nodiscard]]
			bool isEnabled () const;

			/** @brief Why calls are disabled; empty when enabled. */
			[[nodiscard]]
			std::string disabledReason () const;

			/** @brief The retention ceiling (0: none). */
			[[nodiscard]]
			uint64_t maxRetainedTickets () const;

			/**
			 * @brief Publishes the queued events as notifications (RequestStarted, ResponseReceived) in order,
			 * then RequestsFinished when nothing is in flight any more. Main thread only, once per cycle.
			 */
			void dispatchCompleted ();

			/** @brief The recorder of the console commands watchEvents/events. */
			[[nodiscard]]
			NotificationLog & notificationLog () noexcept { return m_notificationLog; }

			[[nodiscard]]
			const NotificationLog & notificationLog () const noexcept { return m_notificationLog; }

		private:

			struct Event
			{
				int ticket;
				int32_t code;
			};

			struct Impl;

			bool onInitialize () override;

			bool onTerminate () override;

			void onRegisterToConsole () override;

			/* The command groups onRegisterToConsole() binds (APIClient.Console.cpp). */
			void bindCallCommands ();
			void bindTicketCommands ();
			void bindHeaderCommands ();
			void bindEventCommands ();

			/** @brief The worker body of one ticket; the group's token is the service's stop. */
			void performRequest (int ticket, const std::stop_token & serviceStop);

			/** @brief Drops the oldest terminal tickets above the ceiling (ticket mutex held). */
			void enforceRetentionCeiling ();

			/** @brief Queues ResponseReceived unless the ticket was cancelled (ticket mutex held). */
			void queueTerminalEvent (int ticket, bool cancelled);

			/** @brief Ends a ticket whose worker could not run as Error/BadRequest and queues its event (ticket mutex held). */
			void failUnrunTicket (int ticket);

			Settings & m_settings;
			const std::shared_ptr< Base::ThreadPool > & m_threadPool;
			std::unique_ptr< Impl > m_impl;
			mutable std::mutex m_ticketMutex;
			std::map< int, APIRequestItem > m_tickets;
			std::vector< std::pair< std::string, std::string > > m_defaultHeaders;
			std::mutex m_eventMutex;
			std::list< Event > m_events;
			int m_nextTicket{1};
			uint64_t m_inFlight{0};
			uint64_t m_maxRetainedTickets{0};
			std::string m_disabledReason{"the service is not initialised"};
			uint64_t m_maxResponseBytes{DefaultMaxResponseBytes};
			bool m_wasBusy{false};
			bool m_enabled{false};
			bool m_terminating{false};
			bool m_retentionWarned{false};
			/* Set at stop (the running exchanges end through the group's stop token): a refused submission is then no fault. */
			std::atomic_bool m_stopping{false};
			/* Built on the constructing (main) thread, which it records as its owner. */
			NotificationLog m_notificationLog;
			Base::TaskGroup m_taskGroup;
	};
}
