#pragma once

/* Running the commands of a component console adapter as the console does, and reading their replies. */

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Console/Expression.hpp"
#include "Console/Output.hpp"
#include "Support/ConsoleObjects.hpp"

namespace Ovl::Tests
{
	/** @brief A command's success, its outputs' messages and kinds, and the state document it answered, if any. */
	struct AdapterReply
	{
		bool success{false};
		std::vector< std::string > messages;
		std::vector< Console::OutputKind > kinds;
		Json::Value state;
	};

	/** @brief Runs a command path ("SceneManagerService.<adapter>.<command>(...)") routed from the object that stands for the scene manager's. */
	inline AdapterReply
	runAdapterCommand (TestControllable & managerObject, const std::string & path)
	{
		Console::Expression expression{path};
		expression.nextIdentifier();
		std::vector< Console::Output > outputs;

		AdapterReply reply;
		reply.success = managerObject.execute(expression, outputs);

		for ( const auto & output : outputs )
		{
			reply.messages.push_back(output.message);
			reply.kinds.push_back(output.kind);

			if ( output.kind == Console::OutputKind::Json )
			{
				const auto root = Base::FastJSON::getRootFromString(output.message, 16, false);
				EXPECT_TRUE(root.has_value()) << output.message;
				reply.state = root.value_or(Json::Value{});
			}
		}

		return reply;
	}
}
