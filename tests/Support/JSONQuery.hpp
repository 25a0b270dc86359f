#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The compact output of jq's filter over a JSON file, without its last line feed; "" with a test failure
	 * when jq fails. A reader other than the engine's: the test calls OVALIS_REQUIRE_TOOL("jq") first.
	 */
	inline
	std::string
	jq (const std::string & filter, const std::filesystem::path & file)
	{
		const ScratchDirectory scratch;
		const auto output = scratch / "jq.out";

		if ( runTool({"jq", "-c", filter, file.string()}, output) != 0 )
		{
			ADD_FAILURE() << "jq '" << filter << "' failed on " << file;

			return {};
		}

		auto text = ScratchDirectory::read(output);

		if ( !text.empty() && text.back() == '\n' )
		{
			text.pop_back();
		}

		return text;
	}
}
