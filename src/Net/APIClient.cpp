#include "APIClient.hpp"

#include <algorithm>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Base/Network/ASIO.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Base/String.hpp"
#include "Identification.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Net
{
	using namespace Base::Network;

	namespace
	{
		bool
		sameFieldName (std::string_view left, std::string_view right) noexcept
		{
			return HTTPHeaders::CaseInsensitiveEqual{}(left, right);
		}

		/* The media type of a Content-Type value: lower-cased, parameters cut. */
		std::string
		mediaType (const std::string & contentType)
		{
			return Base::String::toLower(contentType.substr(0, contentType.find(';')));
		}
	}

	const char *
	to_cstring (APIRequestStatus status) noexcept
	{
		switch ( status )
		{
			case APIRequestStatus::Pending :
				return "Pending";

			case APIRequestStatus::InFlight :
				return "InFlight";

			case APIRequestStatus::Error :
				return "Error";

			case APIRequestStatus::Done :
				return "Done";

			case APIRequestStatus::Cancelled :
				return "Cancelled";

			default :
				return "Unknown";
		}
	}

	void
	APIRequestItem::finishAsCancelled () noexcept
	{
		std::string{}.swap(body);
		json = Json::Value{};
		jsonParsed = false;
		status = APIRequestStatus::Cancelled;
		this->releaseRequestPayload();
	}

	void
	APIRequestItem::releaseRequestPayload () noexcept
	{
		std::vector< std::pair< std::string, std::string > >{}.swap(options.headers);
		std::string{}.swap(options.body);
		std::string{}.swap(options.contentType);
		options.cancelFlag = nullptr;
	}

	struct APIClient::Impl
	{
		asio::ssl::context context{asio::ssl::context::tls_client};
		std::unique_ptr< HTTPSClient > client;
	};

	APIClient::APIClient (Settings & settings, const std::shared_ptr< Base::ThreadPool > & threadPool) noexcept
		: ServiceInterface{ClassId},
		Console::ControllableTrait{ClassId},
		m_settings{settings},
		m_threadPool{threadPool},
		m_impl{std::make_unique< Impl >()}
	{

	}

	APIClient::~APIClient ()
	{
		this->requestStop();
		m_taskGroup.wait();
	}

	void
	APIClient::requestStop () noexcept
	{
		{
			const std::lock_guard lock{m_ticketMutex};

			m_terminating = true;
		}

		m_stopping.store(true, std::memory_order_release);
		m_taskGroup.requestStop();
	}

	bool
	APIClient::onInitialize ()
	{
		if ( !m_settings.getOrSetDefault< bool >(EnabledKey, true) )
		{
			TraceInfo{ClassId} << "API calls disabled (" << EnabledKey << " = false).";

			const std::lock_guard lock{m_ticketMutex};
			m_disabledReason = "the setting Core/Net/API/Enabled is false";

			return true;
		}

		/* The bundles are parsed when the first call connects: a run without API calls never pays for it. */
		if ( !TrustStore::systemTrustStoreAvailable() )
		{
			TraceError{ClassId} << "Unable to load the system trust store, API calls disabled.";

			const std::lock_guard lock{m_ticketMutex};
			m_disabledReason = "the system trust store could not be loaded";

			return true;
		}

		std::filesystem::path extraBundle;

		if ( const auto bundle = m_settings.getOrSetDefault< std::string >(CABundleFileKey, std::string{}); !bundle.empty() )
		{
			if ( Base::IO::fileExists(bundle) )
			{
				extraBundle = bundle;
			}
			else
			{
				TraceWarning{ClassId} << "Unable to load the CA bundle '" << bundle << "' (" << CABundleFileKey << "), continuing with the system trust store alone.";
			}
		}

		const auto maxRetained = m_settings.getOrSetDefault< uint32_t >(MaxRetainedTicketsKey, DefaultMaxRetainedTickets);
		const auto maxResponseBytes = m_settings.getOrSetDefault< uint64_t >(MaxResponseBytesKey, DefaultMaxResponseBytes);
		const auto timeoutSeconds = m_settings.getOrSetDefault< uint32_t >(TimeoutSecondsKey, DefaultTimeoutSeconds);

		HTTPSClientOptions options;
		options.userAgent = std::string{"OvalisBase/1.6.0 ("} + Identification::PlatformTag + ")";
		options.totalTimeoutMs = static_cast< uint64_t >(timeoutSeconds) * 1000;
		options.maxMemoryBodyBytes = maxResponseBytes;
		options.prepareTrust = TrustStore::loaderOnFirstUse(m_impl->context, std::move(extraBundle));

		{
			const std::lock_guard lock{m_ticketMutex};

			m_maxRetainedTickets = maxRetained;
			m_maxResponseBytes = maxResponseBytes;
			m_impl->client = std::make_unique< HTTPSClient >(m_impl->context, std::move(options));
			m_enabled = true;
			m_disabledReason.clear();
		}

		TraceSuccess{ClassId} << "API calls enabled (trust store loaded on first use, response ceiling "
			<< maxResponseBytes << " bytes, keeping " << maxRetained << " terminal ticket(s)).";

		return true;
	}

	bool
	APIClient::onTerminate ()
	{
		this->requestStop();
		m_taskGroup.wait();

		const std::lock_guard lock{m_ticketMutex};

		m_tickets.clear();
		m_defaultHeaders.clear();
		/* No worker runs any more, and the jobs dropped unrun never counted themselves out. */
		m_inFlight = 0;
		m_impl->client.reset();

		return true;
	}

	int
	APIClient::request (HTTPRequest::Method method, const URI & uri, HTTPRequestOptions options)
	{
		{
			const std::lock_guard lock{m_ticketMutex};

			if ( !m_enabled )
			{
				return 0;
			}
		}

		if ( Base::String::toLower(uri.scheme()) != "https" )
		{
			TraceError{ClassId} << "Only https:// URLs are callable, '" << uri.redacted() << "' refused.";

			return 0;
		}

		const auto * methodName = HTTPRequest::method(method);

		if ( methodName == nullptr )
		{
			TraceError{ClassId} << "The HTTP method is not valid, '" << uri.redacted() << "' not issued.";

			return 0;
		}

		/* The default headers come first, minus those the call sets itself. */
		{
			const std::lock_guard lock{m_ticketMutex};

			if ( m_terminating )
			{
				return 0;
			}

			std::vector< std::pair< std::string, std::string > > merged;
			merged.reserve(m_defaultHeaders.size() + options.headers.size());

			for ( const auto & header : m_defaultHeaders )
			{
				const bool overridden = std::ranges::any_of(options.headers, [&header] (const auto & own) {
					return sameFieldName(own.first, header.first);
				});

				if ( !overridden )
				{
					merged.push_back(header);
				}
			}

			std::ranges::move(options.headers, std::back_inserter(merged));
			options.headers = std::move(merged);
		}

		for ( const auto & [name, value] : options.headers )
		{
			if ( !HTTPSClient::isRequestHeaderAcceptable(name, value) )
			{
				TraceError{ClassId} << "The request header '" << name << "' is refused, '" << uri.redacted() << "' not issued.";

				return 0;
			}
		}

		int ticket = 0;

		{
			const std::lock_guard lock{m_ticketMutex};

			/* terminate() may have run while the headers were checked. */
			if ( m_terminating )
			{
				return 0;
			}

			ticket = m_nextTicket++;
			m_tickets.emplace(ticket, APIRequestItem{method, uri, std::move(options)});
			this->enforceRetentionCeiling();

			/* Queued with the count's change, so that a dispatch never sees the one without the other. */
			if ( m_inFlight++ == 0 )
			{
				const std::lock_guard eventLock{m_eventMutex};

				m_events.push_back({ticket, RequestStarted});
			}
		}

		const auto pool = m_threadPool;
		bool submitted = false;

		if ( pool == nullptr )
		{
			TraceError{ClassId} << "No thread pool available, '" << uri.redacted() << "' fails.";
		}
		else
		{
			submitted = pool->submit(m_taskGroup, [this, ticket] (std::stop_token serviceStop) {
				this->performRequest(ticket, serviceStop);
			});

			if ( !submitted )
			{
				/* A stop that came in after the call was accepted closes the group: not a fault. */
				if ( m_stopping.load(std::memory_order_acquire) )
				{
					TraceWarning{ClassId} << "API calls are stopping, '" << uri.redacted() << "' cancelled.";
				}
				else
				{
					TraceError{ClassId} << "The thread pool refused the task, '" << uri.redacted() << "' fails.";
				}
			}
		}

		if ( !submitted )
		{
			const std::lock_guard lock{m_ticketMutex};

			this->failUnrunTicket(ticket);
		}

		return ticket;
	}

	int
	APIClient::get (const URI & uri)
	{
		return this->request(HTTPRequest::Method::GET, uri, {});
	}

	int
	APIClient::post (const URI & uri, std::string body, std::string contentType)
	{
		HTTPRequestOptions options;
		options.body = std::move(body);
		options.contentType = std::move(contentType);

		return this->request(HTTPRequest::Method::POST, uri, std::move(options));
	}

	void
	APIClient::failUnrunTicket (int ticket)
	{
		if ( const auto found = m_tickets.find(ticket); found != m_tickets.end() )
		{
			auto & item = found->second;
			item.outcome = DownloadOutcome::BadRequest;
			item.httpStatus = 0;
			item.status = APIRequestStatus::Error;
			item.releaseRequestPayload();
		}

		if ( m_inFlight > 0 )
		{
			--m_inFlight;
		}

		/* Lock order: ticket mutex, then event mutex. */
		this->queueTerminalEvent(ticket, false);
	}

	void
	APIClient::performRequest (int ticket, const std::stop_token & serviceStop)
	{
		URI uri;
		HTTPRequest::Method method{HTTPRequest::Method::GET};
		HTTPRequestOptions options;
		std::stop_source abort;
		const HTTPSClient * client = nullptr;

		{
			const std::lock_guard lock{m_ticketMutex};
			const auto found = m_tickets.find(ticket);

			if ( found == m_tickets.end() )
			{
				--m_inFlight;

				return;
			}

			auto & item = found->second;

			if ( item.cancelRequested )
			{
				item.finishAsCancelled();
				--m_inFlight;

				return;
			}

			if ( m_terminating || m_impl->client == nullptr )
			{
				this->failUnrunTicket(ticket);

				return;
			}

			uri = item.uri;
			method = item.method;
			options = item.options;
			abort = item.abort;
			client = m_impl->client.get();
			item.status = APIRequestStatus::InFlight;
		}

		/* The exchange ends at once when its ticket is cancelled, when the service stops, or when the caller's own token
		 * asks it (a callback on a token already stopped runs here). */
		const auto abortOnStop = [abort] () mutable noexcept {
			static_cast< void >(abort.request_stop());
		};
		const std::stop_callback serviceStopped{serviceStop, abortOnStop};
		const std::stop_callback callerStopped{options.stopToken, abortOnStop};
		options.stopToken = abort.get_token();

		TraceInfo{ClassId} << "Calling " << HTTPRequest::method(method) << " '" << uri.redacted() << "' (ticket #" << ticket << ") ...";

		/* The client lives until terminate(), which waits for this job first. */
		DownloadReport report;
		auto response = client->request(method, uri, std::move(options), &report);

		std::optional< Json::Value > document;

		if ( response.has_value() && !response->second.empty() && mediaType(report.contentType).find("json") != std::string::npos )
		{
			document = Base::FastJSON::getRootFromString(response->second, JSONStackLimit, true);

			if ( !document.has_value() )
			{
				TraceWarning{ClassId} << "'" << uri.redacted() << "' (ticket #" << ticket << ") declared '" << report.contentType
					<< "' but its body is not valid JSON; it stays readable as text.";
			}
		}

		{
			const std::lock_guard lock{m_ticketMutex};
			const auto found = m_tickets.find(ticket);

			if ( found == m_tickets.end() )
			{
				--m_inFlight;

				return;
			}

			auto & item = found->second;

			const bool cancelled = item.cancelRequested;

			if ( cancelled )
			{
				/* A call interrupted on the wire keeps how it ended (Cancelled). */
				if ( !response.has_value() )
				{
					item.outcome = report.outcome;
				}

				item.finishAsCancelled();
			}
			else if ( response.has_value() )
			{
				item.response = std::move(response->first);
				item.body = std::move(response->second);
				item.outcome = report.outcome;
				item.httpStatus = report.httpStatus;
				item.status = APIRequestStatus::Done;
				item.releaseRequestPayload();

				if ( document.has_value() )
				{
					item.json = std::move(*document);
					item.jsonParsed = true;
				}

				TraceSuccess{ClassId} << "'" << uri.redacted() << "' (ticket #" << ticket << ") answered HTTP " << item.httpStatus << " (" << item.body.size() << " bytes).";
			}
			else
			{
				item.outcome = report.outcome;
				item.httpStatus = report.httpStatus;
				item.status = APIRequestStatus::Error;
				item.releaseRequestPayload();

				const auto statusText = report.httpStatus != 0 ? " (HTTP " + std::to_string(report.httpStatus) + ")" : std::string{};

				/* A stop ended the call: no fault of the call. */
				if ( report.outcome == DownloadOutcome::Cancelled )
				{
					TraceWarning{ClassId} << "'" << uri.redacted() << "' (ticket #" << ticket << ") failed: " << Base::Network::to_cstring(report.outcome)
						<< (serviceStop.stop_requested() ? " (the service stops: the call was interrupted)." : ".");
				}
				else
				{
					TraceError{ClassId} << "'" << uri.redacted() << "' (ticket #" << ticket << ") failed: " << Base::Network::to_cstring(report.outcome) << statusText << ".";
				}
			}

			--m_inFlight;
			/* Under the ticket mutex: a dispatch that finds nothing in flight has every answer's event. */
			this->queueTerminalEvent(ticket, cancelled);
		}
	}

	void
	APIClient::queueTerminalEvent (int ticket, bool cancelled)
	{
		if ( cancelled )
		{
			return;
		}

		const std::lock_guard lock{m_eventMutex};

		m_events.push_back({ticket, ResponseReceived});
	}

	void
	APIClient::dispatchCompleted ()
	{
		std::list< Event > events;
		bool finished = false;

		/* The events and the count are taken together (workers change both under the ticket mutex),
		 * so RequestsFinished never overtakes the answer of the last call. */
		{
			const std::lock_guard lock{m_ticketMutex};
			const std::lock_guard eventLock{m_eventMutex};

			events.swap(m_events);
			finished = m_inFlight == 0 && m_wasBusy;
			m_wasBusy = m_inFlight != 0;
		}

		for ( const auto & event : events )
		{
			this->notify(event.code, Base::Any{event.ticket});
		}

		if ( finished )
		{
			this->notify(RequestsFinished);
		}
	}

	void
	APIClient::enforceRetentionCeiling ()
	{
		if ( m_maxRetainedTickets == 0 || m_tickets.size() <= m_maxRetainedTickets )
		{
			return;
		}

		bool dropped = false;

		for ( auto entry = m_tickets.begin(); entry != m_tickets.end() && m_tickets.size() > m_maxRetainedTickets; )
		{
			if ( entry->second.isTerminal() )
			{
				entry = m_tickets.erase(entry);
				dropped = true;
			}
			else
			{
				++entry;
			}
		}

		if ( dropped && !m_retentionWarned )
		{
			m_retentionWarned = true;

			TraceWarning{ClassId} << "The retention ceiling (" << m_maxRetainedTickets << ", " << MaxRetainedTicketsKey
				<< ") dropped the oldest terminal ticket(s). Call release(ticket) once a response has been read, otherwise a response may be evicted before anything reads it.";
		}
	}

	bool
	APIClient::setDefaultHeader (const std::string & name, const std::string & value)
	{
		if ( !HTTPSClient::isRequestHeaderAcceptable(name, value) )
		{
			TraceError{ClassId} << "The default header '" << name << "' is refused: bad field name, control character in the value, or a framing header the HTTPS client owns.";

			return false;
		}

		const std::lock_guard lock{m_ticketMutex};

		const auto existing = std::ranges::find_if(m_defaultHeaders, [&name] (const auto & header) {
			return sameFieldName(header.first, name);
		});

		if ( existing != m_defaultHeaders.end() )
		{
			existing->second = value;
		}
		else
		{
			m_defaultHeaders.emplace_back(name, value);
		}

		return true;
	}

	bool
	APIClient::removeDefaultHeader (const std::string & name)
	{
		const std::lock_guard lock{m_ticketMutex};

		return std::erase_if(m_defaultHeaders, [&name] (const auto & header) {
			return sameFieldName(header.first, name);
		}) > 0;
	}

	void
	APIClient::clearDefaultHeaders ()
	{
		const std::lock_guard lock{m_ticketMutex};

		m_defaultHeaders.clear();
	}

	std::vector< std::pair< std::string, std::string > >
	APIClient::defaultHeaders () const
	{
		const std::lock_guard lock{m_ticketMutex};

		return m_defaultHeaders;
	}

	bool
	APIClient::cancel (int ticket)
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		if ( found == m_tickets.end() || found->second.cancelRequested )
		{
			return false;
		}

		auto & item = found->second;
		item.cancelRequested = true;

		if ( item.isTerminal() )
		{
			item.finishAsCancelled();
		}
		else
		{
			/* A call on the wire is interrupted: its worker ends the ticket as Cancelled. */
			static_cast< void >(item.abort.request_stop());
		}

		return true;
	}

	bool
	APIClient::release (int ticket)
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		if ( found == m_tickets.end() || !found->second.isTerminal() )
		{
			return false;
		}

		m_tickets.erase(found);

		return true;
	}

	APIRequestStatus
	APIClient::requestStatus (int ticket) const
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		return found != m_tickets.end() ? found->second.status : APIRequestStatus::Unknown;
	}

	uint16_t
	APIClient::responseStatusCode (int ticket) const
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		return found != m_tickets.end() ? found->second.httpStatus : 0;
	}

	std::string
	APIClient::responseBody (int ticket) const
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		if ( found == m_tickets.end() || found->second.status != APIRequestStatus::Done )
		{
			return {};
		}

		return found->second.body;
	}

	bool
	APIClient::responseJSON (int ticket, Json::Value & document) const
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		if ( found == m_tickets.end() || found->second.status != APIRequestStatus::Done || !found->second.jsonParsed )
		{
			return false;
		}

		document = found->second.json;

		return true;
	}

	std::string
	APIClient::responseHeader (int ticket, const std::string & name) const
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		if ( found == m_tickets.end() || found->second.status != APIRequestStatus::Done )
		{
			return {};
		}

		return found->second.response.value(name);
	}

	APIClient::Failure
	APIClient::requestFailure (int ticket) const
	{
		const std::lock_guard lock{m_ticketMutex};
		const auto found = m_tickets.find(ticket);

		if ( found == m_tickets.end() )
		{
			return {};
		}

		return {found->second.outcome, found->second.httpStatus};
	}

	size_t
	APIClient::retainedCount () const
	{
		const std::lock_guard lock{m_ticketMutex};

		return m_tickets.size();
	}

	uint64_t
	APIClient::inFlightCount () const
	{
		const std::lock_guard lock{m_ticketMutex};

		return m_inFlight;
	}

	std::vector< APIClient::HeldTicket >
	APIClient::heldTickets () const
	{
		const std::lock_guard lock{m_ticketMutex};
		std::vector< HeldTicket > held;
		held.reserve(m_tickets.size());

		for ( const auto & [ticket, item] : m_tickets )
		{
			const auto * method = HTTPRequest::method(item.method);
			held.push_back({ticket, method != nullptr ? method : "", item.uri.redacted(), item.status, item.httpStatus});
		}

		return held;
	}

	bool
	APIClient::isEnabled () const
	{
		const std::lock_guard lock{m_ticketMutex};

		return m_enabled && !m_terminating;
	}

	std::string
	APIClient::disabledReason () const
	{
		const std::lock_guard lock{m_ticketMutex};

		if ( m_terminating )
		{
			return "the service is stopping";
		}

		return m_enabled ? std::string{} : m_disabledReason;
	}

	uint64_t
	APIClient::maxRetainedTickets () const
	{
		const std::lock_guard lock{m_ticketMutex};

		return m_maxRetainedTickets;
	}
}
