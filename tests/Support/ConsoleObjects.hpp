#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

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
}
