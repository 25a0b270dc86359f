#pragma once

/* The steps that the ways of running a command share (the object tree, the controller's synchronous and background
 * paths, the remote console and MCP answers): within the console only. */

#include <string>
#include <vector>

#include "Output.hpp"

namespace Ovl::Console
{
	/** @brief The first Deferred output among the outputs, or their end. */
	[[nodiscard]]
	std::vector< Output >::iterator findDeferred (std::vector< Output > & outputs) noexcept;

	/**
	 * @brief Within a catch block: appends the error naming the command that threw, "The command 'name()' failed : what !"
	 * (or "… failed with an unknown exception !"), so that one call never ends the process for every client.
	 */
	void appendCommandFailure (const std::string & commandName, std::vector< Output > & outputs);

	/** @brief Repairs every message that is not valid UTF-8 (each invalid sequence becomes U+FFFD); whether one was. */
	bool replaceInvalidUTF8 (std::vector< Output > & outputs);
}
