#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <span>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "CollisionModelInterface.hpp"
#include "EnvironmentPhysicalProperties.hpp"

namespace Ovl::Physics
{
	class BodyPhysicalProperties;
	class ForceFieldInterface;

	/**
	 * @brief One light particle of an emitter: a placed frame with a velocity, a size (the frame's scale) and a lifetime
	 * in logic cycles (0: dead).
	 * @note A plain record that its emitter updates in place on the logics thread; nothing allocates. The random
	 * offsets are drawn from the generator its emitter owns, so one seed gives one sequence of placements. A particle
	 * has no parent (parent and world spaces are the same) and no collision model.
	 */
	class Particle final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Frame = Base::Math::CartesianFrame< float >;
			using TransformSpace = Base::Math::TransformSpace;
			/** @brief The random source of the jitter: one per emitter, never shared between threads. */
			using Generator = std::mt19937;

			/** @brief The fixed time step of the logic cycle (1/60 s). */
			static constexpr float CycleDuration{1.0F / EnvironmentPhysicalProperties::UpdatesPerSecond};

			/**
			 * @brief The logic cycles of a time in milliseconds: the smallest whole number covering it, in 64 bits (ms × 60
			 * passes 32 bits). Particle lifetimes and timed emissions count with it.
			 */
			[[nodiscard]]
			static constexpr uint64_t
			cyclesOf (uint32_t milliseconds) noexcept
			{
				return (static_cast< uint64_t >(milliseconds) * 60U + 999U) / 1000U;
			}

			/**
			 * @brief The milliseconds an emitter gives initialize() for a lifetime in cycles: rounded down, so that n cycles
			 * stay n once initialize() rounds them up again; held at the largest 32-bit time.
			 */
			[[nodiscard]]
			static constexpr uint32_t
			millisecondsOf (uint64_t cycles) noexcept
			{
				constexpr uint64_t Largest{0xFFFFFFFFULL};

				return cycles > Largest * 60U / 1000U ? static_cast< uint32_t >(Largest) : static_cast< uint32_t >(cycles * 1000U / 60U);
			}

			/**
			 * @brief Brings the particle to life: no velocity, a lifetime of the smallest whole number of cycles covering
			 * the time (0 ms: dead at once), the size's magnitude, the frame jittered along its own axes by chaos, its
			 * scale the size.
			 */
			void initialize (uint32_t lifetimeMilliseconds, float size, float chaos, const Frame & frame, Generator & generator) noexcept;

			/** @brief Moves the frame along its own axes by a random offset of each component in [−|chaos|/2, |chaos|/2). */
			void shiftLocation (float chaos, Generator & generator) noexcept;

			/**
			 * @brief Integrates the velocity over one cycle: the force fields (on a sphere of half the size at the
			 * world frame), gravity, then air drag.
			 * @return bool True when the particle moves; false for a massless body (velocity untouched) or no speed.
			 */
			bool updateSimulation (const EnvironmentPhysicalProperties & environment, const BodyPhysicalProperties & properties, const Frame & worldFrame, std::span< const ForceFieldInterface * const > forceFields = {}) noexcept;

			/**
			 * @brief Advances one cycle: the lifetime, the size growth (a negative size kills at once), then, unless it
			 * died this cycle, the move by the velocity and the jitter.
			 */
			void update (const Vector3 & velocity, float sizeChange, float chaos, Generator & generator) noexcept;

			[[nodiscard]] bool isDead () const noexcept { return m_lifetime == 0; }
			[[nodiscard]] uint64_t lifetime () const noexcept { return m_lifetime; }
			[[nodiscard]] float size () const noexcept { return m_size; }
			[[nodiscard]] const Vector3 & velocity () const noexcept { return m_velocity; }

			/* Placement. Every space above World is ignored. */

			void setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept;
			void setXPosition (float value, TransformSpace transformSpace) noexcept;
			void setYPosition (float value, TransformSpace transformSpace) noexcept;
			void setZPosition (float value, TransformSpace transformSpace) noexcept;

			/** @brief Moves along the particle's own axes (local) or by the displacement as given. */
			void move (const Vector3 & distance, TransformSpace transformSpace) noexcept;
			void moveX (float distance, TransformSpace transformSpace) noexcept;
			void moveY (float distance, TransformSpace transformSpace) noexcept;
			void moveZ (float distance, TransformSpace transformSpace) noexcept;

			/** @brief Turns about an axis taken in the particle's own axes (local) or the world's. */
			void rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept;
			void pitch (float radian, TransformSpace transformSpace) noexcept;
			void yaw (float radian, TransformSpace transformSpace) noexcept;
			void roll (float radian, TransformSpace transformSpace) noexcept;

			/** @brief Replace the frame's scale (the size itself is not changed). */
			void setScalingFactor (const Vector3 & factor) noexcept;
			void scale (const Vector3 & factor, TransformSpace transformSpace) noexcept;
			void scale (float factor, TransformSpace transformSpace) noexcept;
			void scaleX (float factor, TransformSpace transformSpace) noexcept;
			void scaleY (float factor, TransformSpace transformSpace) noexcept;
			void scaleZ (float factor, TransformSpace transformSpace) noexcept;

			/** @brief Points the backward axis along position − target (towards the target when flipped). */
			void lookAt (const Vector3 & target, bool flipped) noexcept;

			void setLocalCoordinates (const Frame & coordinates) noexcept { m_frame = coordinates; }
			[[nodiscard]] Frame & localCoordinates () noexcept { return m_frame; }
			[[nodiscard]] const Frame & localCoordinates () const noexcept { return m_frame; }
			/** @brief The frame itself: a particle has no parent. */
			[[nodiscard]] Frame getWorldCoordinates () const noexcept { return m_frame; }

			/** @brief A particle has no collision model: the one given is discarded. */
			void setCollisionModel (std::unique_ptr< CollisionModelInterface > collisionModel) noexcept { collisionModel.reset(); }
			[[nodiscard]] static constexpr bool hasCollisionModel () noexcept { return false; }
			[[nodiscard]] static constexpr CollisionModelInterface * collisionModel () noexcept { return nullptr; }

		private:

			static constexpr bool PositionComponent{false};
			static constexpr bool ScaleComponent{true};

			/** @brief Sets one component of the position or of the scale, in a known space. */
			void setComponent (bool scaleComponent, size_t axis, float value, TransformSpace transformSpace) noexcept;

			Frame m_frame{};
			Vector3 m_velocity{};
			uint64_t m_lifetime{0};
			float m_size{0.0F};
	};
}
