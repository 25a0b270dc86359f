#pragma once

#include <cstdint>

#include "Base/Math/Vector.hpp"
#include "EnvironmentPhysicalProperties.hpp"

namespace Ovl::Physics
{
	class BodyPhysicalProperties;

	/** @brief What a body last stood on. */
	enum class GroundedSource : uint8_t
	{
		None = 0,
		/** The scene's ground or terrain. */
		Ground = 1,
		/** The scene's boundary. */
		Boundary = 2,
		/** Another body, named by groundedOn(). */
		Entity = 3
	};

	/**
	 * @brief The simulation state of one movable body and the simple integrator that moves the bodies the contact
	 * solver does not handle.
	 * @note The owner (a scene node) implements the hooks. Each logic cycle it adds the forces of the cycle, then calls
	 * updateSimulation(). Only the logics thread touches the trait: no locking. Every operation is constant-time and
	 * allocation-free.
	 */
	class MovableTrait
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			/** @brief The fixed time step of the logic cycle (1/60 s). */
			static constexpr float CycleDuration{1.0F / EnvironmentPhysicalProperties::UpdatesPerSecond};

			/** @brief The cycles a grounded state lasts without renewal (a quarter of a second). */
			static constexpr uint8_t GroundedLease{15};

			MovableTrait (const MovableTrait & copy) = delete;
			MovableTrait (MovableTrait && other) = delete;
			MovableTrait & operator= (const MovableTrait & copy) = delete;
			MovableTrait & operator= (MovableTrait && other) = delete;

			virtual ~MovableTrait () = default;

			/* Hooks implemented by the owner. */

			/** @brief The body's velocity in world space (the owner adds its ancestors' velocities to its own). */
			[[nodiscard]]
			virtual Vector3 getWorldVelocity () const noexcept = 0;

			/** @brief The world position of the body's centre of mass. */
			[[nodiscard]]
			virtual Vector3 getWorldCenterOfMass () const noexcept = 0;

			/** @brief The properties the simulation reads (the owner's). */
			[[nodiscard]]
			virtual const BodyPhysicalProperties & getBodyPhysicalProperties () const noexcept = 0;

			/** @brief Told after a physics cycle that the body took an impact of this (positive) strength. */
			virtual void onCollision (float impactStrength) noexcept = 0;

			/** @brief Told that the velocity was changed from outside the integrator: the owner wakes its simulation. */
			virtual void onImpulse () noexcept = 0;

			/** @brief Moves the owner by a displacement in metres, world axes. */
			virtual void moveFromPhysics (const Vector3 & displacement) noexcept = 0;

			/** @brief Rotates the owner by an angle (radians) about a unit axis in world axes. */
			virtual void rotateFromPhysics (float angle, const Vector3 & axis) noexcept = 0;

			/** @brief The world position of the owner's frame origin. */
			[[nodiscard]]
			virtual Vector3 getWorldPosition () const noexcept = 0;

			/* State. */

			[[nodiscard]] const Vector3 & linearVelocity () const noexcept { return m_linearVelocity; }
			[[nodiscard]] const Vector3 & angularVelocity () const noexcept { return m_angularVelocity; }
			[[nodiscard]] float linearSpeed () const noexcept { return m_linearSpeed; }
			[[nodiscard]] float angularSpeed () const noexcept { return m_angularSpeed; }

			/** @brief Sets the velocity (the physics pass writes the solved one back); the speed follows. */
			void setLinearVelocity (const Vector3 & velocity) noexcept;

			/** @brief Sets the angular velocity (rad/s, world axes); the angular speed follows. */
			void setAngularVelocity (const Vector3 & velocity) noexcept;

			/** @brief The movable switch (console key "movable"): off, the owner runs no physics step. */
			[[nodiscard]] bool isMovable () const noexcept { return m_movable; }
			void setMovable (bool state) noexcept { m_movable = state; }

			/** @brief The rotation switch: off, the angular velocity is neither damped nor applied. */
			[[nodiscard]] bool isRotationEnabled () const noexcept { return m_rotationEnabled; }
			void setRotationEnabled (bool state) noexcept { m_rotationEnabled = state; }

			/** @brief The free flight switch: on, no gravity is applied to the body. */
			[[nodiscard]] bool isFreeFlyModeEnabled () const noexcept { return m_freeFlyMode; }
			void setFreeFlyMode (bool state) noexcept { m_freeFlyMode = state; }

			/** @brief The sleep island the body fell asleep in (0 while awake), kept for the scene's collision pass. */
			[[nodiscard]] uint64_t islandKey () const noexcept { return m_islandKey; }
			void setIslandKey (uint64_t key) noexcept { m_islandKey = key; }

			/** @brief The consecutive passes the body ended still, saturated at 0xFFFF. */
			[[nodiscard]] uint16_t stillCycles () const noexcept { return m_stillCycles; }
			void setStillCycles (uint16_t cycles) noexcept { m_stillCycles = cycles; }

			/* Operations. */

			/**
			 * @brief Applies a force (newtons) for one cycle: velocity += force × inverse mass × 1/60, then onImpulse().
			 * @note A body without positive mass is left alone (no hook called).
			 */
			void addForce (const Vector3 & force) noexcept;

			/**
			 * @brief Makes the body move at least as fast as a velocity, axis by axis: the larger of the same-signed
			 * values (the more negative when both are negative), the sum of opposite-signed ones; then onImpulse().
			 */
			void setMinimalVelocity (const Vector3 & velocity) noexcept;

			/** @brief Zeroes both velocities and speeds; the grounded state and the switches stay; no hook called. */
			void stopMovement () noexcept;

			/**
			 * @brief One integration step of 1/60 s in an environment: the grounded countdown, gravity, air drag and
			 * angular damping, then the move and the rotation through the hooks.
			 * @param solvedExternally True when the contact solver integrates this body: gravity and the moves are
			 * left to it, drag and damping still apply.
			 * @return bool True when the body was moved or rotated (always false when solved externally).
			 */
			bool updateSimulation (const EnvironmentPhysicalProperties & environment, bool solvedExternally) noexcept;

			/** @brief Renews the grounded lease for 15 cycles on a source (and the body stood on, for Entity). */
			void setGrounded (GroundedSource source, const MovableTrait * on = nullptr) noexcept;

			/** @brief Ends the grounded state at once. */
			void clearGrounded () noexcept;

			/** @brief The grounded countdown alone, for owners that do not run updateSimulation(). */
			void updateGroundedState () noexcept;

			[[nodiscard]] bool isGrounded () const noexcept { return m_groundedCycles != 0; }
			[[nodiscard]] bool isGroundedOnTerrain () const noexcept { return this->groundedSource() == GroundedSource::Ground; }
			[[nodiscard]] bool isGroundedOnBoundary () const noexcept { return this->groundedSource() == GroundedSource::Boundary; }
			[[nodiscard]] bool isGroundedOnEntity () const noexcept { return this->groundedSource() == GroundedSource::Entity; }

			/** @brief True while grounded on another body that is this one. */
			[[nodiscard]] bool isGroundedOn (const MovableTrait * other) const noexcept { return this->isGroundedOnEntity() && m_groundedOn == other; }

			/** @brief The source while grounded, else None. */
			[[nodiscard]] GroundedSource groundedSource () const noexcept { return this->isGrounded() ? m_groundedSource : GroundedSource::None; }

			/** @brief The body stood on (not owned), or null. */
			[[nodiscard]] const MovableTrait * groundedOn () const noexcept { return m_groundedOn; }

			/** @brief The cycles left before the grounded state expires. */
			[[nodiscard]] uint8_t groundedCycles () const noexcept { return m_groundedCycles; }

		protected:

			/** @brief A movable trait at rest; a scene's root node passes false. */
			explicit MovableTrait (bool movable = true) noexcept
				: m_movable{movable}
			{
			}

		private:

			void applyAirDrag (const EnvironmentPhysicalProperties & environment, const BodyPhysicalProperties & properties) noexcept;

			void applyAngularDamping (const BodyPhysicalProperties & properties) noexcept;

			Vector3 m_linearVelocity{};
			Vector3 m_angularVelocity{};
			const MovableTrait * m_groundedOn{nullptr};
			float m_linearSpeed{0.0F};
			float m_angularSpeed{0.0F};
			uint64_t m_islandKey{0};
			uint16_t m_stillCycles{0};
			GroundedSource m_groundedSource{GroundedSource::None};
			uint8_t m_groundedCycles{0};
			bool m_movable;
			bool m_rotationEnabled{true};
			bool m_freeFlyMode{false};
	};
}
