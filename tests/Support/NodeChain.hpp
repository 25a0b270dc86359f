#pragma once

#include <string>

/* A scene definition whose node tree is as deep as asked: what the definition readers' nesting limit is checked with. */

namespace Ovl::Tests
{
	/**
	 * @brief The text of a definition named "Chain" whose nodes are a chain of that many nested nodes "N0", "N1"... ending
	 * with a node "Leaf", as make-heavy.py's "chain" kind appends it. Each node takes two levels of nesting ("Nodes", then
	 * its entry) and the root one: the leaf lies 2 * levels + 3 deep.
	 */
	[[nodiscard]]
	inline
	std::string
	nodeChainDefinition (int levels)
	{
		std::string text{R"({"Name": "Chain", "Nodes": [)"};

		for ( int level = 0; level < levels; ++level )
		{
			text += R"({"Name": "N)" + std::to_string(level) + R"(", "Nodes": [)";
		}

		text += R"({"Name": "Leaf"})";

		for ( int level = 0; level < levels; ++level )
		{
			text += "]}";
		}

		return text + "]}";
	}
}
