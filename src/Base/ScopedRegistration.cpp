#include "ScopedRegistration.hpp"

#include <utility>

namespace Ovl::Base
{
	ScopedRegistration &
	ScopedRegistration::operator= (ScopedRegistration && other) noexcept
	{
		if ( this != &other )
		{
			this->reset();

			m_unregister = std::move(other.m_unregister);
			other.m_unregister = nullptr;
		}

		return *this;
	}

	void
	ScopedRegistration::reset () noexcept
	{
		if ( !m_unregister )
		{
			return;
		}

		/* Moved out first: the token is already empty while the action runs. */
		Action unregister{std::move(m_unregister)};
		m_unregister = nullptr;

		unregister();
	}
}
