#pragma once

#include <cstdint>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Physics
{
	/** @brief What a character controller asks of the world it moves in; the scene implements it. */
	class CharacterWorldInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			/** @brief The first contact of a sweep. */
			struct Hit
			{
				Vector3 point{};
				/** Unit, out of the obstacle towards the character. */
				Vector3 normal{};
				/** The obstacle's velocity. */
				Vector3 velocity{};
				uint64_t key{0};
				/** Portion of the displacement travelled before contact (the controller presets 1). */
				float fraction{1.0F};
				uint32_t bodyIndex{0};
				/** A dynamic body that may be pushed. */
				bool pushable{false};
			};

			CharacterWorldInterface () noexcept = default;
			CharacterWorldInterface (const CharacterWorldInterface &) = delete;
			CharacterWorldInterface & operator= (const CharacterWorldInterface &) = delete;
			virtual ~CharacterWorldInterface () = default;

			/** @brief Casts a world capsule against everything solid but the character; false when the whole way is free. */
			virtual bool sweep (const Base::Math::Space3D::Capsule< float > & capsule, const Vector3 & displacement, Hit & hit) const noexcept = 0;

			/** @brief The displacement that separates the capsule from what it overlaps; zero when nothing. */
			[[nodiscard]]
			virtual Vector3 penetrationCorrection (const Base::Math::Space3D::Capsule< float > & capsule) const noexcept = 0;

			/** @brief Applies an impulse (N·s) to a body at a world point. */
			virtual void push (uint32_t bodyIndex, const Vector3 & point, const Vector3 & impulse) noexcept = 0;
	};

	/**
	 * @brief A character's walking (or flying) body: an upright capsule standing on its origin, moved by collide-and-
	 * slide through the world given to each step (overlaps resolved, walls slid along, steps climbed, slopes followed,
	 * the ground snapped to, platforms ridden, light bodies pushed).
	 * @note Keeps no reference to the world. Setters refuse invalid values with false (nothing changed, no trace).
	 * Logics thread only; nothing allocates.
	 */
	class CharacterController final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Capsule = Base::Math::Space3D::Capsule< float >;

			static constexpr float Skin{0.01F};

			/** @brief A 0.4 m × 1.8 m character. */
			CharacterController () noexcept = default;

			/** @brief A controller whose local capsule (standing on the origin, upright) is the given one. */
			explicit CharacterController (const Capsule & localCapsule) noexcept;

			/* Settings. */

			/** @brief Radius finite and > 0, height finite and at least twice the radius. */
			bool setSize (float radius, float height) noexcept;
			/** @brief Finite and not negative. */
			bool setStepHeight (float metres) noexcept;
			/** @brief 0 to 89 degrees. */
			bool setMaxSlope (float degrees) noexcept;
			bool setSnapDistance (float metres) noexcept;
			/** @brief 0 to 1. */
			bool setAirControl (float factor) noexcept;
			bool setPushForce (float newtons) noexcept;
			/** @brief All components finite. */
			bool setWantedVelocity (const Vector3 & velocity) noexcept;
			/** @brief Requests a jump at a take-off speed (finite, > 0) for the next step; dropped if airborne then. */
			bool jump (float takeOffSpeed) noexcept;
			/** @brief Switches flying; leaving it splits the achieved velocity into vertical and planar parts. */
			void setFlying (bool state) noexcept;

			/* Shape. */

			/** @brief The capsule from (0, radius, 0) to (0, height − radius, 0). */
			[[nodiscard]]
			Capsule localCapsule () const noexcept;

			/** @brief The capsule placed with its feet at a position, standing along up. */
			[[nodiscard]]
			Capsule capsuleAt (const Vector3 & position, const Vector3 & up) const noexcept;

			/* Steps. */

			/**
			 * @brief One walking or flying step from the feet position; returns the new feet position.
			 * @note A non-finite position, up or gravity, or dt ≤ 0, returns the position unchanged (the event flags cleared).
			 */
			Vector3 step (CharacterWorldInterface & world, const Vector3 & position, const Vector3 & up, float gravity, float dt) noexcept;

			/** @brief The flying part of a step alone; the velocity is measured from the starting position. */
			Vector3 fly (CharacterWorldInterface & world, const Vector3 & position, const Vector3 & startingPosition, const Vector3 & up, float dt) noexcept;

			/** @brief Collide-and-slide of a displacement, up to 4 contacts; may climb a step when canStep. */
			Vector3 slide (CharacterWorldInterface & world, const Vector3 & position, Vector3 displacement, const Vector3 & up, bool canStep, float dt, bool & steppedUp) noexcept;

			/** @brief Looks for walkable ground within a distance below (a ledge's edge counts when the top beyond is walkable). */
			bool probeGround (const CharacterWorldInterface & world, const Vector3 & position, const Vector3 & up, float distance, CharacterWorldInterface::Hit & hit) const noexcept;

			/** @brief Whether the surface just beyond an edge point, in a direction, is walkable. */
			[[nodiscard]]
			bool walkableBeyond (const CharacterWorldInterface & world, const Vector3 & point, const Vector3 & direction, const Vector3 & up) const noexcept;

			/** @brief Tries to climb over an obstacle along a horizontal displacement; the landing position on success. */
			bool stepUp (const CharacterWorldInterface & world, const Vector3 & position, const Vector3 & horizontal, const Vector3 & up, Vector3 & landing) const noexcept;

			/* State. */

			[[nodiscard]] const Vector3 & wantedVelocity () const noexcept { return m_wantedVelocity; }
			[[nodiscard]] const Vector3 & planarVelocity () const noexcept { return m_planarVelocity; }
			[[nodiscard]] const Vector3 & flyVelocity () const noexcept { return m_flyVelocity; }
			[[nodiscard]] const Vector3 & velocity () const noexcept { return m_velocity; }
			[[nodiscard]] const Vector3 & groundNormal () const noexcept { return m_groundNormal; }
			[[nodiscard]] const Vector3 & supportVelocity () const noexcept { return m_supportVelocity; }
			[[nodiscard]] uint64_t supportKey () const noexcept { return m_supportKey; }
			[[nodiscard]] float landingSpeed () const noexcept { return m_landingSpeed; }
			[[nodiscard]] bool landed () const noexcept { return m_landed; }
			[[nodiscard]] bool leftGround () const noexcept { return m_leftGround; }
			[[nodiscard]] bool blocked () const noexcept { return m_blocked; }
			[[nodiscard]] float radius () const noexcept { return m_radius; }
			[[nodiscard]] float height () const noexcept { return m_height; }
			[[nodiscard]] float stepHeight () const noexcept { return m_stepHeight; }
			[[nodiscard]] float maxSlopeCosine () const noexcept { return m_maxSlopeCosine; }
			[[nodiscard]] float verticalSpeed () const noexcept { return m_verticalSpeed; }
			[[nodiscard]] bool isGrounded () const noexcept { return m_grounded; }
			[[nodiscard]] bool isJumpRequested () const noexcept { return m_jumpRequested; }
			[[nodiscard]] bool isFlying () const noexcept { return m_flying; }

		private:

			[[nodiscard]] bool isWalkable (const Vector3 & normal, const Vector3 & up) const noexcept;

			void depenetrate (const CharacterWorldInterface & world, Vector3 & position, const Vector3 & up) const noexcept;

			Vector3 m_wantedVelocity{};
			Vector3 m_planarVelocity{};
			Vector3 m_flyVelocity{};
			Vector3 m_velocity{};
			Vector3 m_groundNormal{0.0F, 1.0F, 0.0F};
			Vector3 m_supportVelocity{};
			uint64_t m_supportKey{0};
			float m_landingSpeed{0.0F};
			bool m_landed{false};
			bool m_leftGround{false};
			bool m_blocked{false};
			float m_radius{0.4F};
			float m_height{1.8F};
			float m_stepHeight{0.3F};
			float m_maxSlopeCosine{0.70710678F};
			float m_snapDistance{0.2F};
			float m_airControl{0.2F};
			float m_pushForce{0.0F};
			float m_verticalSpeed{0.0F};
			float m_jumpSpeed{0.0F};
			bool m_grounded{false};
			bool m_jumpRequested{false};
			bool m_flying{false};
	};
}
