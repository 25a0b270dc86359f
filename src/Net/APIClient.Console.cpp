/*
 * Puts the API client under console control with commands that issue calls, follow tickets, edit
 * the default headers and record notifications. A call command answers with a ticket number, and
 * status(), header(), release() and cancel() take that number to reach the call later. Data goes
 * back as JSON put together by hand, with escapeJSON preparing the free text and shownHeaderValue
 * masking credentials before that. Notifications go into a ring buffer: watchEvents(1) clears it
 * and attaches it to the client, onNotification fills it, and events() reads it from the oldest
 * entry on.
 */
#include "APIClient.hpp"

#include <optional>
#include <sstream>

#include "Base/Logging.hpp"

namespace Ovl::Net
{
	using namespace Base::Network;
	using Console::CommandHint;
	using Console::CommandResult;
	using Console::Parameter;

	namespace
	{
		/** The text to put between the double quotes of a JSON string; bytes of 0x80 and above pass unchanged. */
		std::string
		escapeJSON (const std::string & text)
		{
			static constexpr char Hex[]{"0123456789abcdef"};

			std::string escaped;
			// Leaves room for a few escapes; a text that needs more simply grows the string.
			escaped.reserve(text.size() + 16);

			for ( const char character : text )
			{
				// Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the
				// test for being below 0x20. The cast keeps such bytes out of the control
				// character branch.
				const auto byte = static_cast< unsigned char >(character);

				switch ( byte )
				{
					// An unescaped quote would end the JSON string early, and an unescaped
					// backslash would change the meaning of the character after it.
					case '"' :
						escaped += "\\\"";
						break;

					case '\\' :
						escaped += "\\\\";
						break;

					case '\n' :
						escaped += "\\n";
						break;

					case '\r' :
						escaped += "\\r";
						break;

					case '\t' :
						escaped += "\\t";
						break;

					default :
						// JSON allows no raw control character inside a string. The byte 0x1B is
						// written with four hex digits, 001b: the high half 1 picks '1' and the
						// low half 11 picks 'b'.
						if ( byte < 0x20 )
						{
							escaped += "\\u00";
							escaped.push_back(Hex[byte >> 4]);
							escaped.push_back(Hex[byte & 0x0F]);
						}
						else
						{
							escaped.push_back(character);
						}
						break;
				}
			}

			return escaped;
		}

		/** The word of a notification code. */
		const char *
		notificationWord (uint8_t code) noexcept
		{
			// Any other value still gets a word, so events() never has to stream a null pointer.
			switch ( code )
			{
				case APIClient::RequestStarted :
					return "RequestStarted";

				case APIClient::ResponseReceived :
					return "ResponseReceived";

				case APIClient::RequestsFinished :
					return "RequestsFinished";

				default :
					return "Unknown";
			}
		}

		/** A header value as the console shows it: credentials never in clear. */
		std::string
		shownHeaderValue (const std::string & name, const std::string & value)
		{
			// The header's name decides, not the look of its value. An empty value is shown as it
			// is, so that a missing credential does not appear to be set.
			return Console::isSecretName(name) && !value.empty() ? std::string{Console::MaskedSecret} : value;
		}

		// Gives the JSON literals; a bool streamed directly would print as 1 or 0.
		const char *
		boolText (bool value) noexcept
		{
			return value ? "true" : "false";
		}

		// Turns a call's ticket into the console's answer. Ticket 0 means a refused call and is
		// tested before the status. An empty status leaves out the parenthesis, so ticket 7 reads
		// "Ticket #7. Poll with status(7).".
		CommandResult
		issued (int ticket, const std::optional< APIRequestStatus > & status)
		{
			if ( ticket == 0 )
			{
				return CommandResult::error("Call refused (disabled, not https, malformed header, or no thread pool). See the log.");
			}

			std::ostringstream sentence;
			sentence << "Ticket #" << ticket;

			if ( status.has_value() )
			{
				sentence << " (" << to_cstring(*status) << ")";
			}

			sentence << ". Poll with status(" << ticket << ").";

			return CommandResult::success(sentence.str());
		}
	}
	// The constructing thread becomes the owner thread that onNotification compares with, and
	// clear() does not change it. The start time is the zero point of elapsedMS until clear()
	// moves it.
	APIClient::NotificationLog::NotificationLog () noexcept
		: m_startTime{std::chrono::steady_clock::now()}, m_ownerThread{std::this_thread::get_id()}
	{

	}

	// Begins a new recording: the next entry has sequence 1, and elapsedMS counts from this
	// moment.
	void
	APIClient::NotificationLog::clear () noexcept
	{
		m_entries.fill(Entry{});
		m_startTime = std::chrono::steady_clock::now();
		m_received = 0;
	}

	// m_received counts everything since the last clear, overwritten entries included, so it is
	// capped at the size of the ring. If Capacity were 4, then 6 received would give 4 kept, and
	// events() would report 2 dropped.
	size_t
	APIClient::NotificationLog::keptCount () const noexcept
	{
		return static_cast< size_t >(std::min< uint64_t >(m_received, Capacity));
	}

	// Position 0 is the oldest entry kept, and the position must be below keptCount() to reach a
	// recorded one. The reference points into the ring, so a later notification or clear() can
	// change what it shows.
	const APIClient::NotificationLog::Entry &
	APIClient::NotificationLog::kept (size_t position) const noexcept
	{
		// After an overwrite the oldest entry sits in the slot due to be written next. With a
		// Capacity of 4 and 6 received, the slots hold sequences 5, 6, 3, 4; position 0 gives (0 +
		// 6) % 4 = 2, which is sequence 3. A ring that is exactly full has lost nothing yet and
		// still starts at slot 0.
		if ( m_received > Capacity )
		{
			return m_entries[(position + m_received) % Capacity];
		}

		return m_entries[position % Capacity];
	}

	// Stores one record in the next slot of the ring, replacing the oldest once the ring is full.
	// It works on the thread that calls it, and whether that is the owner thread is part of the
	// record.
	bool
	APIClient::NotificationLog::onNotification (const Base::ObservableTrait * /*observable*/, int32_t notificationCode, const Base::Any & data)
	{
		const auto count = m_received;
		const auto now = std::chrono::steady_clock::now();
		const auto thread = std::this_thread::get_id();
		// The range is tested before the value is narrowed; otherwise 257 would wrap to 1 and
		// could pass for another code. Codes outside the range are stored as 0.
		const uint8_t code = notificationCode >= RequestStarted && notificationCode <= RequestsFinished ? static_cast< uint8_t >(notificationCode) : 0;
		int32_t ticket = 0;

		// The payload is read as a ticket number for these two codes only. For the others the
		// ticket stays 0, which makes events() leave the field out.
		if ( code == RequestStarted || code == ResponseReceived )
		{
			if ( const auto * carried = data.get< int >(); carried != nullptr )
			{
				ticket = *carried;
			}
			else
			{
				Base::Logging::log(Base::Severity::Error, TracerTag, "A notification payload is not of the expected type (or is empty): the notification is ignored.");
			}
		}

		auto & entry = m_entries[count % Capacity];
		// Sequences start at 1 and count overwritten entries too, so after 2 dropped entries the
		// first one that events() shows has sequence 3.
		entry.sequence = count + 1;
		// The division rounds down: 2999999 nanoseconds count as 2 milliseconds.
		entry.elapsedMS = static_cast< uint64_t >(std::chrono::duration_cast< std::chrono::nanoseconds >(now - m_startTime).count()) / 1000000U;
		entry.ticket = ticket;
		entry.code = code;
		entry.onOwnerThread = thread == m_ownerThread;
		m_received = count + 1;

		return true;
	}

	// The handlers bound here capture this, so the client must still exist whenever one of them
	// runs.
	void
	APIClient::onRegisterToConsole ()
	{
		this->bindCallCommands();
		this->bindTicketCommands();
		this->bindHeaderCommands();
		this->bindEventCommands();
	}

	/* The calls: request, get, post. */
	void
	APIClient::bindCallCommands ()
	{
		const Parameter url{"url", "The https:// URL of the call."};

		// The general form of get and post. A missing body or content type arrives as an empty
		// optional, which keeps an omitted body distinct from an empty one.
		this->bindCommand("request", "Issues an API call and returns a ticket, e.g. request(POST, https://api.example.com/actors, '{\"name\":\"x\"}', application/json).", CommandHint::None,
			[this] (const std::string & methodName, const std::string & target, const std::optional< std::string > & body, const std::optional< std::string > & contentType) {
				const auto method = HTTPRequest::parseMethod(methodName);

				// Rejected before a URI is built or a ticket is requested.
				if ( method == HTTPRequest::Method::None )
				{
					return CommandResult::error("Unknown HTTP method '" + methodName + "'.");
				}

				HTTPRequestOptions options;

				// A body given as empty text still counts as a body and gets a content type.
				// Without a body, the content type argument is not looked at.
				if ( body.has_value() )
				{
					options.body = *body;
					options.contentType = contentType.value_or("application/json");
				}

				const auto ticket = this->request(method, URI{target}, std::move(options));

				// The status is asked for even when the ticket is 0; issued() checks the ticket
				// first and then ignores it.
				return issued(ticket, this->requestStatus(ticket));
			},
			Parameter{"method", "The HTTP method: GET, POST, PUT, PATCH, DELETE, HEAD or OPTIONS."},
			url,
			Parameter{"body", "The request body, verbatim (quote it when it contains a comma or a parenthesis); none when omitted."},
			Parameter{"contentType", "The Content-Type of the body; application/json when omitted (ignored without a body)."});

		this->bindCommand("get", "Issues a GET and returns a ticket.", CommandHint::None,
			[this] (const std::string & target) {
				// No status is read back here, so the answer holds the ticket number alone.
				return issued(this->get(URI{target}), std::nullopt);
			},
			url);

		// The default content type stands in the Parameter, so the handler takes a plain string,
		// where request takes an optional and applies the default itself.
		this->bindCommand("post", "Issues a POST carrying a body and returns a ticket.", CommandHint::None,
			[this] (const std::string & target, const std::string & body, const std::string & contentType) {
				return issued(this->post(URI{target}, body, contentType), std::nullopt);
			},
			url,
			Parameter{"body", "The request body, verbatim (quote it when it contains a comma or a parenthesis)."},
			Parameter{"contentType", "The Content-Type of the body.", "application/json"});
	}

	/* The tickets: status, header, list, release, cancel. */
	void
	APIClient::bindTicketCommands ()
	{
		const Parameter ticketNumber{"ticket", "The ticket number."};

		this->bindCommand("status",
			"Returns a ticket as JSON (status, httpStatus, contentType, body when Done, reason when Error). A ticket is Done even on a 404: read httpStatus. "
			"Unknown = not held (never issued, released, or dropped by the retention ceiling).",
			CommandHint::ReadOnly,
			[this] (int32_t ticket) {
				// Read once, so that the printed status and the branch taken below agree.
				const auto status = this->requestStatus(ticket);
				std::ostringstream json;
				json << "{\"ticket\":" << ticket << ",\"status\":\"" << to_cstring(status) << "\"";

				switch ( status )
				{
					case APIRequestStatus::Error :
					{
						const auto failure = this->requestFailure(ticket);
						json << ",\"reason\":\"" << Base::Network::to_cstring(failure.outcome) << "\"";

						// A status of 0 means there is none to report, so the field is left out
						// instead of showing a misleading number.
						if ( failure.httpStatus != 0 )
						{
							json << ",\"httpStatus\":" << failure.httpStatus;
						}

						break;
					}

					case APIRequestStatus::Done :
					{
						const auto body = this->responseBody(ticket);
						// The parsed value is thrown away; only whether the body parses is
						// reported. The body itself goes out as an escaped string either way, so
						// one that is not JSON cannot break the answer.
						Json::Value scratch;
						const bool parsed = this->responseJSON(ticket, scratch);

						// bodyBytes is the size before escaping: a body of two double quotes
						// counts as 2, although it takes four characters in the answer.
						json << ",\"httpStatus\":" << this->responseStatusCode(ticket)
							<< ",\"contentType\":\"" << escapeJSON(this->responseHeader(ticket, "Content-Type")) << "\""
							<< ",\"bodyBytes\":" << body.size()
							<< ",\"jsonParsed\":" << boolText(parsed)
							<< ",\"body\":\"" << escapeJSON(body) << "\"";
						break;
					}

					case APIRequestStatus::Unknown :
						json << ",\"note\":\"not held: never issued, released, or dropped by the retention ceiling (" << MaxRetainedTicketsKey << ")\"";
						break;

					// The remaining states have no result to show and get just the common fields.
					default :
						break;
				}

				// Added for every status, Unknown included, and closes the object opened above.
				json << ",\"inFlight\":" << this->inFlightCount() << ",\"retained\":" << this->retainedCount() << "}";

				return CommandResult::json(json.str());
			},
			Parameter{"ticket", "The ticket number returned by request(), get() or post()."});

		this->bindCommand("header", "Returns one response header of a ticket as JSON (empty value when absent).", CommandHint::ReadOnly,
			[this] (int32_t ticket, const std::string & name) {
				// Masking goes by the name the user typed and comes before escaping. An absent
				// header gives an empty value, which is not masked and so still reads as absent.
				const auto value = shownHeaderValue(name, this->responseHeader(ticket, name));

				return CommandResult::json("{\"name\":\"" + escapeJSON(name) + "\",\"value\":\"" + escapeJSON(value) + "\"}");
			},
			ticketNumber,
			Parameter{"name", "The header field name, case-insensitive (e.g. Content-Type)."});

		this->bindCommand("list", "Lists every held ticket as JSON (ticket, method, url, status, httpStatus).", CommandHint::ReadOnly,
			[this] () {
				std::ostringstream json;
				json << "[";
				bool first = true;

				for ( const auto & held : this->heldTickets() )
				{
					// The comma goes in front of each element but the first, since JSON allows
					// none after the last. With no held ticket the answer is an empty array.
					json << (first ? "" : ",") << "{\"ticket\":" << held.ticket << ",\"method\":\"" << held.method << "\",\"url\":\"" << escapeJSON(held.url)
						<< "\",\"status\":\"" << to_cstring(held.status) << "\",\"httpStatus\":" << held.httpStatus << "}";
					first = false;
				}

				json << "]";

				return CommandResult::json(json.str());
			});

		this->bindCommand("release", "Drops a terminal ticket and the response it holds (a response lives in RAM until released).", CommandHint::Destructive,
			[this] (int32_t ticket) {
				// A false result covers both an unknown ticket and one still in flight, so the
				// message has to name both.
				return this->release(ticket) ? CommandResult::success("Ticket released.") : CommandResult::error("Unknown ticket, or it is still in flight (cancel it instead).");
			},
			Parameter{"ticket", "The ticket number; it must be terminal (Done, Error or Cancelled)."});

		this->bindCommand("cancel", "Abandons a ticket: its result is dropped and no notification is emitted. A call on the wire is interrupted (its connection closed).", CommandHint::Destructive,
			[this] (int32_t ticket) {
				return this->cancel(ticket) ? CommandResult::success("Ticket abandoned; a call already on the wire is interrupted (its connection closed), its response is dropped.")
											: CommandResult::error("Unknown ticket, or it was already cancelled.");
			},
			ticketNumber);
	}

	/* The default headers: setHeader, removeHeader, headers. */
	void
	APIClient::bindHeaderCommands ()
	{
		this->bindCommand("setHeader", "Sets a header sent with every subsequent call (where an Authorization belongs), e.g. setHeader(Authorization, Bearer xxx).", CommandHint::Idempotent,
			[this] (const std::string & name, const std::string & value) {
				// The answer does not repeat the value, because it may be a credential.
				return this->setDefaultHeader(name, value)
					? CommandResult::success("Default header set; it is sent with every subsequent call.")
					: CommandResult::error("Header refused: bad field name, control character in the value, or a framing header the HTTPS client owns.");
			},
			Parameter{"name", "The header field name."},
			Parameter{"value", "The header value, verbatim (quote it when it contains a comma or a parenthesis)."});

		this->bindCommand("removeHeader", "Removes a default header.", CommandHint::None,
			[this] (const std::string & name) {
				return this->removeDefaultHeader(name) ? CommandResult::success("Default header removed.") : CommandResult::error("No such default header.");
			},
			Parameter{"name", "The header field name."});

		this->bindCommand("headers", "Lists the default headers as JSON; the values of credential headers (Authorization, cookies, tokens) are masked.", CommandHint::ReadOnly,
			[this] () {
				std::ostringstream json;
				json << "[";
				bool first = true;

				for ( const auto & [name, value] : this->defaultHeaders() )
				{
					// The mask is chosen from the raw name, and the result is escaped afterwards,
					// so the secret itself never enters the JSON text.
					json << (first ? "" : ",") << "{\"name\":\"" << escapeJSON(name) << "\",\"value\":\"" << escapeJSON(shownHeaderValue(name, value)) << "\"}";
					first = false;
				}

				json << "]";

				return CommandResult::json(json.str());
			});
	}

	/* The notifications and the service state: watchEvents, events, isEnabled. */
	void
	APIClient::bindEventCommands ()
	{
		this->bindCommand("watchEvents",
			"Starts (1) or stops (0) recording the service's notifications (RequestStarted, ResponseReceived, RequestsFinished) for events(). Starting clears the log. "
			"Off by default: nothing observes API responses unless asked.",
			CommandHint::Idempotent,
			[this] (bool enabled) {
				if ( enabled )
				{
					// Cleared before the log is attached, so that a notification arriving right
					// after attaching is not wiped. Repeating watchEvents(1) while recording
					// therefore restarts the log.
					m_notificationLog.clear();

					// Keeps a repeated start from attaching the same log a second time.
					if ( !m_notificationLog.isObserving(this) )
					{
						m_notificationLog.observe(this);
					}

					return CommandResult::success("Notification recording started, log cleared: read it with events().");
				}

				// The entries are left alone, so events() can read them until the next start
				// clears them.
				m_notificationLog.forget(this);

				return CommandResult::success("Notification recording stopped; events() still shows the log.");
			},
			Parameter{"enabled", "1 (true) attaches the recorder and clears its log, 0 (false) detaches it (the log is kept for events())."});

		this->bindCommand("events",
			"Returns the notifications recorded since watchEvents(1), oldest first, as JSON: sequence, elapsedMS, code, ticket (none for RequestsFinished), "
			"and whether it ran on the thread that built the service (the main thread).",
			CommandHint::ReadOnly,
			[this] () {
				// Taken once, so the dropped count and the loop below use the same number.
				const auto kept = m_notificationLog.keptCount();
				std::ostringstream json;
				json << "{\"watching\":" << boolText(m_notificationLog.isObserving(this)) << ",\"received\":" << m_notificationLog.received()
					 << ",\"dropped\":" << (m_notificationLog.received() - kept) << ",\"events\":[";

				for ( size_t position = 0; position < kept; ++position )
				{
					const auto & entry = m_notificationLog.kept(position);
					json << (position == 0 ? "" : ",") << "{\"sequence\":" << entry.sequence << ",\"elapsedMS\":" << entry.elapsedMS << ",\"code\":\"" << notificationWord(entry.code) << "\"";

					if ( entry.ticket != 0 )
					{
						json << ",\"ticket\":" << entry.ticket;
					}

					json << ",\"onOwnerThread\":" << boolText(entry.onOwnerThread) << "}";
				}

				json << "]}";

				return CommandResult::json(json.str());
			});

		this->bindCommand("isEnabled", "Returns whether API calls are enabled, and the ticket accounting, as JSON.", CommandHint::ReadOnly,
			[this] () {
				// Read once, so a reason appears exactly when the answer says false.
				const bool enabled = this->isEnabled();
				std::ostringstream json;
				json << "{\"enabled\":" << boolText(enabled);

				if ( !enabled )
				{
					json << ",\"reason\":\"" << escapeJSON(this->disabledReason()) << "\"";
				}

				json << ",\"retentionCeiling\":" << this->maxRetainedTickets() << ",\"retained\":" << this->retainedCount() << ",\"inFlight\":" << this->inFlightCount() << "}";

				return CommandResult::json(json.str());
			});
	}
}
