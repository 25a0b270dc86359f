#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Console/ControllableTrait.hpp"
#include "Console/Expression.hpp"

namespace Ovl::Tests
{
	/** @brief A controllable object whose registration step is given by the test; counts how often it ran. */
	class TestControllable final : public Console::ControllableTrait
	{
		public:

			explicit TestControllable (std::string name, std::function< void (TestControllable &) > onRegister = {})
				: ControllableTrait{std::move(name)}, m_onRegister{std::move(onRegister)}
			{
			}

			[[nodiscard]]
			int registrations () const noexcept { return m_registrations; }

		private:

			void
			onRegisterToConsole () override
			{
				++m_registrations;

				if ( m_onRegister )
				{
					m_onRegister(*this);
				}
			}

			std::function< void (TestControllable &) > m_onRegister;
			int m_registrations{0};
	};

	/** @brief Runs a console line routed down from an object and returns the command's success and its outputs. */
	inline
	std::pair< bool, std::vector< Console::Output > >
	executeLine (Console::ControllableTrait & from, const std::string & line)
	{
		Console::Expression expression{line};
		std::vector< Console::Output > outputs;
		const bool success = from.execute(expression, outputs);

		return {success, std::move(outputs)};
	}

	/** @brief What a command answered: its success, its outputs' messages and kinds, and the last JSON document among them (null when none). */
	struct CommandReply
	{
		bool success{false};
		std::vector< std::string > messages;
		std::vector< Console::OutputKind > kinds;
		Json::Value state;
		std::vector< Base::Severity > severities;
	};

	/** @brief Runs a console line routed down from an object; a JSON output that does not parse fails the test. */
	inline
	CommandReply
	runCommand (Console::ControllableTrait & from, const std::string & line)
	{
		const auto [success, outputs] = executeLine(from, line);
		CommandReply reply{success, {}, {}, {}, {}};

		for ( const auto & output : outputs )
		{
			reply.messages.push_back(output.message);
			reply.kinds.push_back(output.kind);
			reply.severities.push_back(output.severity);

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
