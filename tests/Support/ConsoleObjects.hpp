#pragma once

#include <functional>
#include <string>
#include <utility>

#include "Console/ControllableTrait.hpp"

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
}
