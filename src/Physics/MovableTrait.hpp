#pragma once

#include "Base/Math/Vector.hpp"
#include "EnvironmentPhysicalProperties.hpp"

namespace Ovl::Physics
{
	class BodyPhysicalProperties;

	/**
	 * @brief The per-body simulation state of a body that moves on its own: velocities, accumulated forces and the
	 * switches of the simulation.
	 * @note The integration is not built yet: updateSimulation() moves nothing and traces so once. The logics thread
	 * owns the state.
	 */
	class MovableTrait
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			MovableTrait (const MovableTrait & copy) = delete;
			MovableTrait (MovableTrait && other) = delete;
			MovableTrait & operator= (const MovableTrait & copy) = delete;
			MovableTrait & operator= (MovableTrait && other) = delete;

			virtual ~MovableTrait () = default;

			/** @brief The properties the simulation reads (the owner's). */
			[[nodiscard]]
			virtual const BodyPhysicalProperties & getBodyPhysicalProperties () const noexcept = 0;

			[[nodiscard]] const Vector3 & linearVelocity () const noexcept { return m_linearVelocity; }
			[[nodiscard]] const Vector3 & angularVelocity () const noexcept { return m_angularVelocity; }
			[[nodiscard]] float linearSpeed () const noexcept { return m_linearSpeed; }
			[[nodiscard]] float angularSpeed () const noexcept { return m_angularSpeed; }

			/** @brief The movable switch (console key "movable"): off, the body is not simulated. */
			[[nodiscard]] bool isMovable () const noexcept { return m_movable; }
			void setMovable (bool state) noexcept { m_movable = state; }

			/** @brief Accumulates a force for the next simulation step. */
			void addForce (const Vector3 & force) noexcept { m_accumulatedForce += force; }

			/** @brief Zeroes the velocities, the two speeds and the accumulated forces. */
			void stopMovement () noexcept;

			/**
			 * @brief One simulation step of the body in an environment.
			 * @return bool True when the body moved in this step; false while the integration is not built.
			 */
			bool updateSimulation (const EnvironmentPhysicalProperties & environment, bool hasCollisionModel) noexcept;

		protected:

			MovableTrait () noexcept = default;

		private:

			Vector3 m_linearVelocity{};
			Vector3 m_angularVelocity{};
			Vector3 m_accumulatedForce{};
			float m_linearSpeed{0.0F};
			float m_angularSpeed{0.0F};
			bool m_movable{true};
	};
}
