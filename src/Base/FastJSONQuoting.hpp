#pragma once

#include <string>
#include <string_view>

namespace Ovl::Base::FastJSON
{
	/**
	 * @brief Appends a text as a JSON string, quoted and escaped byte for byte as stringify() writes a string value, to
	 * a JSON text written by hand (listings large enough that building a Json::Value first would dominate). Any thread.
	 */
	void appendQuoted (std::string & json, std::string_view text);

	/** @brief Appends a text escaped as appendQuoted() writes it, without the quotes (a string written in pieces). Any thread. */
	void appendEscaped (std::string & json, std::string_view text);
}
