/*
 * Logs the payload mismatch out of line, so anyValue() instances share one message.
 */
#include "Any.hpp"

namespace Ovl::Base
{
	void
	reportUnexpectedPayload (const char * tag)
	{
		Logging::log(Severity::Error, tag, "A notification payload is not of the expected type (or is empty): the notification is ignored.");
	}
}
