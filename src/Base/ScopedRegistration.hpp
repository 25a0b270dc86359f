#pragma once

#include <functional>

namespace Ovl::Base
{
	/**
	 * @brief A move-only token that runs an unregister action once: when reset, reassigned or destroyed.
	 * @note Registrations of listeners, timers and buffer elements return one; the registrant keeps it
	 * as a member. The action runs with the token already empty, so an action that re-enters the
	 * token finds nothing to do. Used by one thread at a time.
	 */
	class ScopedRegistration final
	{
		public:

			using Action = std::function< void () >;

			/** @brief An empty token. */
			ScopedRegistration () noexcept = default;

			/** @brief A token armed with an unregister action (an empty action gives an empty token). */
			explicit ScopedRegistration (Action unregister) noexcept : m_unregister{std::move(unregister)} { }

			ScopedRegistration (const ScopedRegistration & copy) = delete;
			ScopedRegistration & operator= (const ScopedRegistration & copy) = delete;

			/** @brief Takes the other token's action; the other becomes empty. */
			ScopedRegistration (ScopedRegistration && other) noexcept : m_unregister{std::move(other.m_unregister)}
			{
				other.m_unregister = nullptr;
			}

			/** @brief Runs the current action (reset), then takes the other's. Self-assignment does nothing. */
			ScopedRegistration & operator= (ScopedRegistration && other) noexcept;

			/** @brief reset(). */
			~ScopedRegistration () { this->reset(); }

			/** @brief Runs the action once and empties the token; an empty token does nothing. */
			void reset () noexcept;

			/** @brief True while the token holds an action. */
			[[nodiscard]]
			bool isArmed () const noexcept { return static_cast< bool >(m_unregister); }

			[[nodiscard]]
			explicit operator bool () const noexcept { return this->isArmed(); }

		private:

			Action m_unregister;
	};
}
