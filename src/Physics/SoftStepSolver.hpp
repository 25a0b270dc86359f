#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Quaternion.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/StaticVector.hpp"
#include "PiecewiseCurve.hpp"

namespace Ovl::Physics
{
	class MovableTrait;

	/* The records a caller fills for the solver, at namespace level so that a header can name them in a declaration
	 * without the solver; the solver names them again as its own (SoftStepSolver::Body, ...). */

	/** @brief One body of the cycle, filled by the caller. */
	struct SoftStepBody
	{
		/** The simulated object, only tested for null; null for static and kinematic bodies. */
		const MovableTrait * movable{nullptr};
		/** World position of the centre of mass; advanced. */
		Base::Math::Vector< 3, float > position{};
		/** World offset from the object's frame origin to its centre of mass; untouched. */
		Base::Math::Vector< 3, float > centerOfMassOffset{};
		Base::Math::Quaternion< float > orientation{};
		Base::Math::Vector< 3, float > linearVelocity{};
		/** rad/s, world axes. */
		Base::Math::Vector< 3, float > angularVelocity{};
		/** Zero for a body that must not rotate. */
		Base::Math::Matrix< 3, float > inverseInertiaWorld{Base::Math::Matrix< 3, float >::zero()};
		/** Translation and rotation of the current cycle; reset by step(). */
		Base::Math::Vector< 3, float > deltaPosition{};
		Base::Math::Quaternion< float > deltaRotation{};
		/** 0 for an immovable body. */
		float inverseMass{0.0F};
		uint8_t affectedByGravity{0};
		/** Takes impulses, rotates and falls; false for static, kinematic and sleeping bodies. */
		uint8_t awake{0};
	};

	/** @brief One contact point: the caller gives position, separation and id, the rest at zero. */
	struct SoftStepManifoldPoint
	{
		Base::Math::Vector< 3, float > position{};
		Base::Math::Vector< 3, float > anchorA{};
		Base::Math::Vector< 3, float > anchorB{};
		/** Velocity of B's material point minus A's at the start of the cycle. */
		Base::Math::Vector< 3, float > relativeVelocity{};
		/** Signed distance along the normal: negative when overlapping, positive for a speculative gap. */
		float separation{0.0F};
		float adjustedSeparation{0.0F};
		float normalMass{0.0F};
		float tangentMass1{0.0F};
		float tangentMass2{0.0F};
		float normalImpulse{0.0F};
		float tangentImpulse1{0.0F};
		float tangentImpulse2{0.0F};
		float maxNormalImpulse{0.0F};
		float relativeNormalVelocity{0.0F};
		/** Feature identifier matching the point from one cycle to the next. */
		uint32_t id{0};
	};

	/** @brief Identifies a touching pair (and sub-shape) from one cycle to the next. */
	struct SoftStepCacheKey
	{
		std::array< uint64_t, 3 > values{};

		[[nodiscard]] bool operator== (const SoftStepCacheKey & other) const noexcept = default;
	};

	struct SoftStepCacheKeyHash
	{
		[[nodiscard]]
		size_t operator() (const SoftStepCacheKey & key) const noexcept;
	};

	/** @brief One touching pair. */
	struct SoftStepManifold
	{
		/** Unit normal from body A towards body B. */
		Base::Math::Vector< 3, float > normal{};
		Base::Math::Vector< 3, float > tangent1{};
		Base::Math::Vector< 3, float > tangent2{};
		Base::StaticVector< SoftStepManifoldPoint, 4 > points;
		SoftStepCacheKey key{};
		uint32_t indexA{0};
		uint32_t indexB{0};
		float friction{0.0F};
		/** 0 = no bounce. */
		float restitution{0.0F};
	};

	/** @brief One wheel of a vehicle, filled by the caller each cycle. */
	struct SoftStepWheel
	{
		Base::Math::Vector< 3, float > contactPoint{};
		/** Ground normal towards the chassis. */
		Base::Math::Vector< 3, float > normal{};
		/** Unit rolling direction on the ground plane. */
		Base::Math::Vector< 3, float > forward{};
		/** Unit sideways direction on the ground plane. */
		Base::Math::Vector< 3, float > lateral{};
		Base::Math::Vector< 3, float > anchorChassis{};
		Base::Math::Vector< 3, float > anchorGround{};
		/** Friction against the absolute slip ratio. */
		const PiecewiseCurve * longitudinalCurve{nullptr};
		/** Friction against the slip angle in degrees. */
		const PiecewiseCurve * lateralCurve{nullptr};
		uint32_t chassisIndex{0};
		uint32_t groundIndex{0};
		float suspensionLength{0.0F};
		float adjustedSeparation{0.0F};
		float restLength{0.0F};
		float frequency{0.0F};
		float dampingRatio{0.0F};
		float radius{0.0F};
		float inertia{0.0F};
		float spinDamping{0.0F};
		/** Spin, rad/s: given, solved, read back. */
		float angularVelocity{0.0F};
		float driveTorque{0.0F};
		float brakeTorque{0.0F};
		float normalMass{0.0F};
		float longitudinalMass{0.0F};
		float chassisLongitudinalMass{0.0F};
		float lateralMass{0.0F};
		float longitudinalSpeed{0.0F};
		float slipRatio{0.0F};
		float slipAngle{0.0F};
		float longitudinalFriction{0.0F};
		float lateralFriction{0.0F};
		float peakLongitudinalFriction{0.0F};
		float peakLateralFriction{0.0F};
		float suspensionImpulse{0.0F};
		float longitudinalImpulse{0.0F};
		float lateralImpulse{0.0F};
		float brakeImpulse{0.0F};
		uint8_t contact{0};
	};

	/**
	 * @brief Resolves, once per logic cycle, the rigid-body contacts and the vehicle wheels of a scene with soft
	 * constraints: four sub-steps, each relaxed, restitution at the end, and the contact impulses of each pair kept
	 * so that the next cycle starts warm.
	 * @note Bodies are addressed by their index in the caller's body array; the solver knows no entity. The scene owns
	 * one solver for its whole life (the warm-start cache lives in it). Logics thread only; no lock.
	 */
	class SoftStepSolver final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Quaternion = Base::Math::Quaternion< float >;
			using Matrix3 = Base::Math::Matrix< 3, float >;

			/** @brief Sub-steps of a cycle. */
			static constexpr int SubSteps{4};
			/** @brief Damping ratio of the contact springs. */
			static constexpr float ContactDampingRatio{10.0F};
			/** @brief Highest contact spring frequency (Hz). */
			static constexpr float MaximumContactFrequency{30.0F};
			/** @brief Fastest push-out of an overlap (m/s). */
			static constexpr float MaximumPushOutSpeed{3.0F};
			/** @brief Slowest approach that bounces (m/s). */
			static constexpr float RestitutionThreshold{1.0F};

			using Body = SoftStepBody;
			using ManifoldPoint = SoftStepManifoldPoint;
			using CacheKey = SoftStepCacheKey;
			using CacheKeyHash = SoftStepCacheKeyHash;
			using Manifold = SoftStepManifold;
			using Wheel = SoftStepWheel;

			struct CachedPoint
			{
				uint32_t id{0};
				float normalImpulse{0.0F};
				float tangentImpulse1{0.0F};
				float tangentImpulse2{0.0F};
			};

			struct CachedManifold
			{
				Base::StaticVector< CachedPoint, 4 > points;
				uint64_t lastStep{0};
			};

			/**
			 * @brief Solves one cycle in place: contacts, wheels, velocities and positions.
			 * @note Nothing happens without bodies or for a dt not above 0 (NaN included); the cache then stays as it
			 * was. Every body index of the manifolds and wheels must lie in the body array and the two of a pair must
			 * differ: a caller that breaks this aborts the process.
			 */
			void step (std::vector< Body > & bodies, std::vector< Manifold > & manifolds, std::vector< Wheel > & wheels, const Vector3 & gravity, float dt);

			/** @brief The cycles solved so far (calls that did not return at once). */
			[[nodiscard]] uint64_t stepCount () const noexcept { return m_stepCounter; }

			/** @brief The impulses kept for a pair, or null. */
			[[nodiscard]] const CachedManifold * cached (const CacheKey & key) const noexcept;

		private:

			/** @brief The soft-contact coefficients of a sub-step. */
			struct Softness
			{
				float biasRate{0.0F};
				float massScale{1.0F};
				float impulseScale{0.0F};
			};

			void prepare (const std::vector< Body > & bodies, std::vector< Manifold > & manifolds) const noexcept;

			static void prepareWheels (const std::vector< Body > & bodies, std::vector< Wheel > & wheels) noexcept;

			static void warmStart (std::vector< Body > & bodies, const std::vector< Manifold > & manifolds) noexcept;

			static void warmStartWheels (std::vector< Body > & bodies, std::vector< Wheel > & wheels) noexcept;

			static void solveContacts (std::vector< Body > & bodies, std::vector< Manifold > & manifolds, const Softness & softness, float inverseSubStep, bool useBias) noexcept;

			static void solveWheels (std::vector< Body > & bodies, std::vector< Wheel > & wheels, float subStep, bool useBias) noexcept;

			static void integrate (std::vector< Body > & bodies, float subStep) noexcept;

			static void applyRestitution (std::vector< Body > & bodies, std::vector< Manifold > & manifolds) noexcept;

			void storeImpulses (const std::vector< Manifold > & manifolds);

			std::unordered_map< CacheKey, CachedManifold, CacheKeyHash > m_cache;
			uint64_t m_stepCounter{0};
	};

	/** @brief Takes an impulse from the first body and gives it to the second, through their anchors; sleeping bodies are untouched. */
	void applyImpulse (SoftStepSolver::Body & first, SoftStepSolver::Body & second, const SoftStepSolver::Vector3 & anchorFirst, const SoftStepSolver::Vector3 & anchorSecond, const SoftStepSolver::Vector3 & impulse) noexcept;
}
