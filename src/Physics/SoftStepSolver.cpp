/*
 * Advances rigid bodies, their contacts and their wheels by one time step with accumulated
 * impulses. step() checks the body indices, prepares the constraints from the starting poses, then
 * in each sub-step adds gravity, warm starts, solves with push-out, moves the bodies and solves
 * again without it. Restitution and the impulse cache come last. Constraints affect one another
 * through the body velocities, and the solvers follow separations through the position and
 * rotation deltas that integrate() gathers, with no new collision detection. Contact impulses
 * carry over to the next step through the cache; wheel impulses start again from zero.
 */
#include "SoftStepSolver.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "Base/Contract.hpp"

namespace Ovl::Physics
{
	using Vector3 = SoftStepSolver::Vector3;
	using Quaternion = SoftStepSolver::Quaternion;
	using Body = SoftStepSolver::Body;

	namespace
	{
		// 2⁻²³, the gap between 1 and the next float. It is the tolerance on a squared quaternion
		// length and the smallest angle integrate() turns by.
		constexpr float Epsilon{1.1920929e-7F};
		// 180 / π; the slip angle, and so the x of a lateral curve, is in degrees.
		constexpr float DegreesPerRadian{57.295776F};

		[[nodiscard]]
		Vector3
		cross (const Vector3 & lhs, const Vector3 & rhs) noexcept
		{
			return Vector3::crossProduct(lhs, rhs);
		}

		[[nodiscard]]
		float
		dot (const Vector3 & lhs, const Vector3 & rhs) noexcept
		{
			return Vector3::dotProduct(lhs, rhs);
		}

		/** @brief The velocity of a body's material point at an anchor. */
		[[nodiscard]]
		Vector3
		pointVelocity (const Body & body, const Vector3 & anchor) noexcept
		{
			return body.linearVelocity + cross(body.angularVelocity, anchor);
		}

		/** @brief What one body gives to the inverse effective mass along a direction; nothing when it takes no impulse. */
		[[nodiscard]]
		float
		inverseMassAlong (const Body & body, const Vector3 & anchor, const Vector3 & direction) noexcept
		{
			if ( body.awake == 0 )
			{
				return 0.0F;
			}

			// An off-centre push also turns the body, so the point yields more easily. An inverse
			// mass of 1, an inverse inertia of 2 and an arm of length 0.5 give 1 + 0.25 × 2 = 1.5.
			const Vector3 arm = cross(anchor, direction);

			return body.inverseMass + dot(arm, body.inverseInertiaWorld * arm);
		}

		/**
		 * @brief The inverse effective mass of two bodies along a direction through their anchors.
		 * @note A body that is not awake never moves (applyImpulse() leaves it alone), so it counts as immovable here:
		 * a sleeping body is a wall to an awake one, not half of one.
		 */
		[[nodiscard]]
		float
		inverseEffectiveMass (const Body & a, const Body & b, const Vector3 & anchorA, const Vector3 & anchorB, const Vector3 & direction) noexcept
		{
			return inverseMassAlong(a, anchorA, direction) + inverseMassAlong(b, anchorB, direction);
		}

		// A sum of 0 (neither body can take an impulse) or NaN gives mass 0, so a speed error
		// along that direction calls for no impulse instead of an infinite one.
		[[nodiscard]]
		float
		massOf (float inverse) noexcept
		{
			return inverse > 0.0F ? 1.0F / inverse : 0.0F;
		}

		/** @brief Unit, unchanged when already unit within 2⁻²³, identity when too short. */
		[[nodiscard]]
		Quaternion
		normalised (const Quaternion & q) noexcept
		{
			const float squared = q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w();

			if ( std::abs(squared) <= Epsilon )
			{
				return {};
			}

			if ( std::abs(squared - 1.0F) <= Epsilon )
			{
				return q;
			}

			return q * (1.0F / std::sqrt(squared));
		}

		/** @brief The point of a body's frame that moved by its deltas: translation plus the turned anchor. */
		[[nodiscard]]
		Vector3
		movedAnchor (const Body & body, const Vector3 & anchor) noexcept
		{
			return body.deltaPosition + body.deltaRotation * anchor;
		}

		/** @brief The slip angle in degrees (0 to 90), 0 when both speeds are 0. */
		[[nodiscard]]
		float
		slipAngleOf (float longitudinal, float lateral) noexcept
		{
			if ( longitudinal == 0.0F && lateral == 0.0F )
			{
				return 0.0F;
			}

			// The absolute values fold the four quadrants into one: −3 forward and 3 sideways give
			// 45°, just as 3 and 3 do.
			return std::atan2(std::abs(lateral), std::abs(longitudinal)) * DegreesPerRadian;
		}

		// A missing curve gives no grip. A negative y is raised to 0 because tyreStep() turns the
		// result into the ± bounds of std::clamp, which need low ≤ high.
		[[nodiscard]]
		float
		frictionOf (const PiecewiseCurve * curve, float x) noexcept
		{
			return curve != nullptr ? std::max(curve->lookup(x), 0.0F) : 0.0F;
		}

		// Independent of slip, so prepareWheels() takes it once per step.
		[[nodiscard]]
		float
		peakOf (const PiecewiseCurve * curve) noexcept
		{
			return curve != nullptr ? std::max(curve->peak(), 0.0F) : 0.0F;
		}

		/** @brief Aborts when a pair names a body outside the array, or the same body twice. */
		void
		checkPair (uint32_t first, uint32_t second, size_t bodyCount, const char * what, size_t index) noexcept
		{
			// The solver indexes the bodies unchecked after this. A body paired with itself would
			// receive each impulse together with its opposite.
			if ( first >= bodyCount || second >= bodyCount || first == second )
			{
				const std::string message = std::string{what} + " " + std::to_string(index) + " names bodies " + std::to_string(first) + " and " + std::to_string(second) + " of " + std::to_string(bodyCount) + " (each must exist, and differ) ! Aborting.";
				Base::abortOnContractViolation("SoftStepSolver", message);
			}
		}

		/** @brief The new totals (longitudinal, lateral) of a tyre step, limited by the friction ellipse. */
		struct TyreTotals
		{
			// Both are impulses accumulated since prepareWheels(), not the change of one pass;
			// solveWheels() subtracts the wheel's stored totals to find what to apply.
			float longitudinal{0.0F};
			float lateral{0.0F};
		};

		// Leaves the bodies and the stored impulses alone, so solveWheels() can try a locked wheel
		// and drop the result. The slip and friction fields are overwritten, and a following
		// rolling call computes them afresh. surfaceSpeed is radius × spin, or 0 for a locked
		// wheel.
		[[nodiscard]]
		TyreTotals
		tyreStep (SoftStepSolver::Wheel & wheel, float mass, float surfaceSpeed, float forwardSpeed, float lateralSpeed) noexcept
		{
			// The floor keeps the division finite at standstill. A surface speed of 11 over a
			// forward speed of 10 gives 0.1; a locked wheel at 10 gives −1.
			wheel.slipRatio = (surfaceSpeed - forwardSpeed) / std::max(std::abs(forwardSpeed), 0.001F);
			wheel.slipAngle = slipAngleOf(forwardSpeed, lateralSpeed);
			wheel.longitudinalFriction = frictionOf(wheel.longitudinalCurve, std::abs(wheel.slipRatio));
			wheel.lateralFriction = frictionOf(wheel.lateralCurve, wheel.slipAngle);

			// The suspension total serves as the load, so the suspension has to be solved before
			// the tyre. A wheel that bears nothing has limits of 0 and no grip.
			const float load = wheel.suspensionImpulse;
			const float longitudinalLimit = wheel.longitudinalFriction * load;
			const float lateralLimit = wheel.lateralFriction * load;

			TyreTotals totals;
			// A surface faster than the ground drives the chassis forward. With no impulse yet, a
			// mass of 100, surface speed 11 and forward speed 10, the tyre asks for 100; a
			// friction of 1 under a load of 50 lets it have 50.
			totals.longitudinal = std::clamp(wheel.longitudinalImpulse - (forwardSpeed - surfaceSpeed) * mass, -longitudinalLimit, longitudinalLimit);
			totals.lateral = std::clamp(wheel.lateralImpulse - lateralSpeed * wheel.lateralMass, -lateralLimit, lateralLimit);

			const float longitudinalPeak = wheel.peakLongitudinalFriction * load;
			const float lateralPeak = wheel.peakLateralFriction * load;

			// With the load or a peak at 0, the clamps above have already brought that total to 0,
			// and dividing by it would fail.
			if ( longitudinalPeak > 0.0F && lateralPeak > 0.0F )
			{
				const float l = totals.longitudinal / longitudinalPeak;
				const float t = totals.lateral / lateralPeak;
				const float ellipse = l * l + t * t;

				if ( ellipse > 1.0F )
				{
					// One factor for both totals keeps the direction of the force. Both at their
					// peak give 1 + 1 = 2, so each is divided by about 1.41.
					const float root = std::sqrt(ellipse);
					totals.longitudinal /= root;
					totals.lateral /= root;
				}
			}

			return totals;
		}
	}

	/* Impulses. */

	void
	applyImpulse (Body & first, Body & second, const Vector3 & anchorFirst, const Vector3 & anchorSecond, const Vector3 & impulse) noexcept
	{
		// The impulse acts on the second body and its opposite on the first. Contacts pass A then
		// B, with the normal pointing from A to B; wheels pass the ground then the chassis. The
		// awake tests must agree with inverseMassAlong(), or the effective masses would count a
		// body that does not respond.
		if ( first.awake != 0 )
		{
			first.linearVelocity -= impulse * first.inverseMass;
			first.angularVelocity -= first.inverseInertiaWorld * cross(anchorFirst, impulse);
		}

		if ( second.awake != 0 )
		{
			second.linearVelocity += impulse * second.inverseMass;
			second.angularVelocity += second.inverseInertiaWorld * cross(anchorSecond, impulse);
		}
	}

	size_t
	SoftStepCacheKeyHash::operator() (const SoftStepCacheKey & key) const noexcept
	{
		// Each word is mixed into the shifted state left by those before it, so the order of the
		// three matters. The unsigned arithmetic wraps on overflow by definition.
		constexpr uint64_t C{0x9e3779b97f4a7c15ULL};
		uint64_t s = key.values[0] * C;
		s ^= key.values[1] + C + (s << 6) + (s >> 2);
		s ^= key.values[2] + C + (s << 6) + (s >> 2);

		return static_cast< size_t >(s);
	}

	// Null when the manifold had no entry from the last step. The pointer leads into m_cache, so
	// it must not be kept past storeImpulses(), which rewrites and erases entries.
	const SoftStepSolver::CachedManifold *
	SoftStepSolver::cached (const CacheKey & key) const noexcept
	{
		const auto found = m_cache.find(key);

		return found != m_cache.end() ? &found->second : nullptr;
	}

	/* Step. */

	void
	SoftStepSolver::step (std::vector< Body > & bodies, std::vector< Manifold > & manifolds, std::vector< Wheel > & wheels, const Vector3 & gravity, float dt)
	{
		// Written as a negation so that a NaN dt is turned away too; the division by the sub-step
		// below needs dt above 0. Returning here keeps the cache and the step counter as they
		// were.
		if ( bodies.empty() || !(dt > 0.0F) )
		{
			return;
		}

		/* Once per step, before anything reads a body through an index. */
		for ( size_t index = 0; index < manifolds.size(); ++index )
		{
			checkPair(manifolds[index].indexA, manifolds[index].indexB, bodies.size(), "Manifold", index);
		}

		for ( size_t index = 0; index < wheels.size(); ++index )
		{
			checkPair(wheels[index].chassisIndex, wheels[index].groundIndex, bodies.size(), "Wheel", index);
		}

		++m_stepCounter;

		// A quarter of dt, so SubSteps has to be 4 for the sub-steps to add up to the whole step.
		const float subStep = dt * 0.25F;
		const float inverseSubStep = 1.0F / subStep;

		/* The soft contact: a spring of min(1/dt, 30) Hz damped ten times critically. */
		const float frequency = std::min(0.25F * inverseSubStep, MaximumContactFrequency);
		const float omega = 2.0F * std::numbers::pi_v< float > * frequency;
		// With dt = 1/60, 30 Hz and a damping ratio of 10, omega is about 188.5, a1 20.8 and a2
		// 16.3. This gives an impulseScale of 0.058, a massScale of 0.942 (the two add up to 1)
		// and a biasRate of 9.1 per second.
		const float a1 = 2.0F * ContactDampingRatio + subStep * omega;
		const float a2 = subStep * omega * a1;
		Softness softness;
		softness.impulseScale = 1.0F / (1.0F + a2);
		softness.massScale = a2 * softness.impulseScale;
		softness.biasRate = omega / a1;

		for ( auto & body : bodies )
		{
			// The deltas count from the poses that prepare() and prepareWheels() take their
			// anchors from, so they restart with each step.
			body.deltaPosition = {};
			body.deltaRotation = Quaternion{};
		}

		// Runs before gravity and any impulse of this step, so the approach speed it keeps for
		// restitution is the incoming one.
		this->prepare(bodies, manifolds);
		prepareWheels(bodies, wheels);

		for ( int iteration = 0; iteration < SubSteps; ++iteration )
		{
			for ( auto & body : bodies )
			{
				if ( body.affectedByGravity != 0 && body.awake != 0 )
				{
					body.linearVelocity += gravity * subStep;
				}
			}

			// The full accumulated impulses are applied again in each sub-step, as a first guess
			// against the gravity just added. A stored total is therefore the impulse of one
			// sub-step, not of the whole step.
			warmStart(bodies, manifolds);
			warmStartWheels(bodies, wheels);
			solveContacts(bodies, manifolds, softness, inverseSubStep, true);
			solveWheels(bodies, wheels, subStep, true);
			integrate(bodies, subStep);
			// Solved again after the move, without push-out, to take back the speed that the bias
			// added. Otherwise overlapping bodies would keep it and fly apart.
			solveContacts(bodies, manifolds, softness, inverseSubStep, false);
			solveWheels(bodies, wheels, subStep, false);
		}

		// Done after the last relax pass, which would cancel the bounce. Several passes are made
		// because a bounce at one point changes the speed at the others of the same bodies.
		for ( int pass = 0; pass < SubSteps; ++pass )
		{
			applyRestitution(bodies, manifolds);
		}

		this->storeImpulses(manifolds);
	}

	void
	SoftStepSolver::prepare (const std::vector< Body > & bodies, std::vector< Manifold > & manifolds) const noexcept
	{
		constexpr float InverseRootThree{0.57735F};

		for ( auto & manifold : manifolds )
		{
			const auto & a = bodies[manifold.indexA];
			const auto & b = bodies[manifold.indexB];
			const auto & normal = manifold.normal;

			// A unit vector has at least one component no larger than 1/√3, so the axis picked is
			// well away from the normal and the cross product is not short. The normal (0, 1, 0)
			// picks x, which gives the tangents (0, 0, −1) and (−1, 0, 0).
			Vector3 reference{0.0F, 0.0F, 1.0F};

			if ( std::abs(normal[0]) < InverseRootThree )
			{
				reference = {1.0F, 0.0F, 0.0F};
			}
			else if ( std::abs(normal[1]) < InverseRootThree )
			{
				reference = {0.0F, 1.0F, 0.0F};
			}

			const Vector3 side = cross(normal, reference);
			const float sideLength = side.length();
			// A zero normal gives two zero tangents, and so no friction, instead of a division by
			// zero.
			manifold.tangent1 = sideLength > 0.0F && std::isfinite(sideLength) ? side / sideLength : Vector3{};
			manifold.tangent2 = cross(normal, manifold.tangent1);

			const CachedManifold * cachedManifold = this->cached(manifold.key);

			for ( auto & point : manifold.points )
			{
				point.anchorA = point.position - a.position;
				point.anchorB = point.position - b.position;
				// Takes out the starting anchor offset, which solveContacts() adds back with the
				// deltas. A separation of −0.02 with an offset of −1 along the normal stores 0.98;
				// once B has moved 0.01 along the normal, −0.99 + 0.98 gives −0.01.
				point.adjustedSeparation = point.separation - dot(normal, point.anchorB - point.anchorA);
				// The three masses are computed once and kept for all sub-steps, although the
				// bodies turn meanwhile.
				point.normalMass = massOf(inverseEffectiveMass(a, b, point.anchorA, point.anchorB, normal));
				point.tangentMass1 = massOf(inverseEffectiveMass(a, b, point.anchorA, point.anchorB, manifold.tangent1));
				point.tangentMass2 = massOf(inverseEffectiveMass(a, b, point.anchorA, point.anchorB, manifold.tangent2));
				point.relativeVelocity = pointVelocity(b, point.anchorB) - pointVelocity(a, point.anchorA);
				// Negative when the bodies approach; applyRestitution() reads it after the solves
				// have changed the velocities.
				point.relativeNormalVelocity = dot(normal, point.relativeVelocity);
				point.normalImpulse = 0.0F;
				point.tangentImpulse1 = 0.0F;
				point.tangentImpulse2 = 0.0F;
				point.maxNormalImpulse = 0.0F;

				if ( cachedManifold == nullptr )
				{
					continue;
				}

				for ( const auto & cachedPoint : cachedManifold->points )
				{
					// Matched by id, not by place, since the points may come in another order. A
					// point with no match starts from zero. The tangents derive from the normal
					// alone, so with an unchanged normal the stored friction still acts along the
					// same directions.
					if ( cachedPoint.id == point.id )
					{
						point.normalImpulse = cachedPoint.normalImpulse;
						point.tangentImpulse1 = cachedPoint.tangentImpulse1;
						point.tangentImpulse2 = cachedPoint.tangentImpulse2;
						break;
					}
				}
			}
		}
	}

	void
	SoftStepSolver::warmStart (std::vector< Body > & bodies, const std::vector< Manifold > & manifolds) noexcept
	{
		for ( const auto & manifold : manifolds )
		{
			auto & a = bodies[manifold.indexA];
			auto & b = bodies[manifold.indexB];

			for ( const auto & point : manifold.points )
			{
				const Vector3 impulse = manifold.normal * point.normalImpulse + manifold.tangent1 * point.tangentImpulse1 + manifold.tangent2 * point.tangentImpulse2;
				applyImpulse(a, b, point.anchorA, point.anchorB, impulse);
			}
		}
	}

	void
	SoftStepSolver::solveContacts (std::vector< Body > & bodies, std::vector< Manifold > & manifolds, const Softness & softness, float inverseSubStep, bool useBias) noexcept
	{
		// Each point sees the velocities already changed by the points before it, so the order of
		// manifolds and points influences the result.
		for ( auto & manifold : manifolds )
		{
			auto & a = bodies[manifold.indexA];
			auto & b = bodies[manifold.indexB];
			const auto & normal = manifold.normal;

			for ( auto & point : manifold.points )
			{
				/* The normal constraint, soft while biased, rigid in the relax pass, speculative across a gap. */
				const Vector3 moved = movedAnchor(b, point.anchorB) - movedAnchor(a, point.anchorA);
				const float separation = dot(normal, moved) + point.adjustedSeparation;
				float bias = 0.0F;
				float massScale = 1.0F;
				float impulseScale = 0.0F;

				if ( separation > 0.0F )
				{
					// Lets the bodies close the gap within this sub-step but no faster: 0.01 at
					// 240 sub-steps per second allows an approach speed of 2.4. This holds in both
					// passes.
					bias = separation * inverseSubStep;
				}
				else if ( useBias )
				{
					// The separation is 0 or negative here, so the bias asks for a parting speed:
					// −0.02 at a rate of 9.1 asks for about 0.18. The cap keeps a deep overlap
					// from throwing the bodies apart.
					bias = std::max(softness.biasRate * separation, -MaximumPushOutSpeed);
					massScale = softness.massScale;
					impulseScale = softness.impulseScale;
				}

				const float normalSpeed = dot(normal, pointVelocity(b, point.anchorB) - pointVelocity(a, point.anchorA));
				const float change = -point.normalMass * massScale * (normalSpeed + bias) - impulseScale * point.normalImpulse;
				// The total is clamped, not the change, so a pass may take back earlier impulse
				// but the contact cannot pull. A total of 5 with a change of −8 becomes 0, and −5
				// is applied.
				const float total = std::max(point.normalImpulse + change, 0.0F);
				const float applied = total - point.normalImpulse;
				point.normalImpulse = total;
				// Keeps the largest single increase, not the total. It stays 0 when no solve
				// raised the impulse, and applyRestitution() then skips the point.
				point.maxNormalImpulse = std::max(point.maxNormalImpulse, applied);
				applyImpulse(a, b, point.anchorA, point.anchorB, normal * applied);

				/* Friction in a circular cone, never softened. */
				const Vector3 relative = pointVelocity(b, point.anchorB) - pointVelocity(a, point.anchorA);
				float candidate1 = point.tangentImpulse1 - dot(relative, manifold.tangent1) * point.tangentMass1;
				float candidate2 = point.tangentImpulse2 - dot(relative, manifold.tangent2) * point.tangentMass2;
				// Uses the normal total just solved, so a point that has let go gives up its
				// friction as well.
				const float limit = manifold.friction * point.normalImpulse;
				const float squared = candidate1 * candidate1 + candidate2 * candidate2;

				// Limits the length of the pair, not each axis, so the grip is the same in every
				// tangent direction: (3, 4) against a limit of 2.5 becomes (1.5, 2).
				if ( squared > limit * limit )
				{
					const float scale = squared > 0.0F ? limit / std::sqrt(squared) : 0.0F;
					candidate1 *= scale;
					candidate2 *= scale;
				}

				const float applied1 = candidate1 - point.tangentImpulse1;
				const float applied2 = candidate2 - point.tangentImpulse2;
				point.tangentImpulse1 = candidate1;
				point.tangentImpulse2 = candidate2;
				applyImpulse(a, b, point.anchorA, point.anchorB, manifold.tangent1 * applied1 + manifold.tangent2 * applied2);
			}
		}
	}

	void
	SoftStepSolver::integrate (std::vector< Body > & bodies, float subStep) noexcept
	{
		for ( auto & body : bodies )
		{
			const Vector3 translation = body.linearVelocity * subStep;
			body.position += translation;
			// Kept apart from the position so that movedAnchor() can work with small displacements
			// since the start of the step.
			body.deltaPosition += translation;

			// The negated test also skips a NaN angular velocity, which keeps it out of the
			// orientation.
			if ( body.awake == 0 || !(body.angularVelocity.squaredLength() > 0.0F) )
			{
				continue;
			}

			const Vector3 turn = body.angularVelocity * subStep;
			const float angle = turn.length();
			Quaternion rotation{};

			// A smaller angle leaves the identity, which avoids dividing by almost nothing to find
			// the axis.
			if ( angle > Epsilon )
			{
				const Vector3 axis = turn / angle;
				const float s = std::sin(angle * 0.5F);
				// A quaternion holds the half angle: a turn of 90° gives a sine and a cosine of
				// 0.707.
				rotation = {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle * 0.5F)};
			}

			// Multiplied from the left because the angular velocity is in world axes. Normalising
			// each time stops rounding errors from building up.
			body.orientation = normalised(rotation * body.orientation);
			body.deltaRotation = normalised(rotation * body.deltaRotation);
		}
	}

	void
	SoftStepSolver::applyRestitution (std::vector< Body > & bodies, std::vector< Manifold > & manifolds) noexcept
	{
		for ( auto & manifold : manifolds )
		{
			if ( !(manifold.restitution > 0.0F) )
			{
				continue;
			}

			auto & a = bodies[manifold.indexA];
			auto & b = bodies[manifold.indexB];

			for ( auto & point : manifold.points )
			{
				// Slow approaches get no bounce, so that resting bodies settle instead of
				// trembling.
				if ( point.relativeNormalVelocity > -RestitutionThreshold || !(point.maxNormalImpulse > 0.0F) )
				{
					continue;
				}

				const float normalSpeed = dot(manifold.normal, pointVelocity(b, point.anchorB) - pointVelocity(a, point.anchorA));
				// Aims at a parting speed of restitution times the approach speed. An approach of
				// −4 with a restitution of 0.5 and a current speed of 0 gives −mass × (0 − 2),
				// which sends the bodies apart at 2.
				const float change = -point.normalMass * (normalSpeed + manifold.restitution * point.relativeNormalVelocity);
				const float total = std::max(point.normalImpulse + change, 0.0F);
				const float applied = total - point.normalImpulse;
				point.normalImpulse = total;
				point.maxNormalImpulse = std::max(point.maxNormalImpulse, applied);
				applyImpulse(a, b, point.anchorA, point.anchorB, manifold.normal * applied);
			}
		}
	}

	void
	SoftStepSolver::storeImpulses (const std::vector< Manifold > & manifolds)
	{
		for ( const auto & manifold : manifolds )
		{
			// Creates the entry when the key is new. The points are rewritten in full, so those
			// that have vanished are forgotten; of two manifolds with one key, the later wins.
			auto & entry = m_cache[manifold.key];
			entry.points.clear();
			entry.lastStep = m_stepCounter;

			for ( const auto & point : manifold.points )
			{
				entry.points.push_back({point.id, point.normalImpulse, point.tangentImpulse1, point.tangentImpulse2});
			}
		}

		// Drops the entries not stamped in this step, which bounds the cache by the current
		// manifolds. A pair that parts for a single step starts again without a first guess.
		std::erase_if(m_cache, [this] (const auto & entry) noexcept {
			return entry.second.lastStep != m_stepCounter;
		});
	}

	/* Wheels. */

	void
	SoftStepSolver::prepareWheels (const std::vector< Body > & bodies, std::vector< Wheel > & wheels) noexcept
	{
		for ( auto & wheel : wheels )
		{
			// Cleared before the contact test, so a wheel that has left the ground cannot warm
			// start with an old push.
			wheel.suspensionImpulse = 0.0F;
			wheel.longitudinalImpulse = 0.0F;
			wheel.lateralImpulse = 0.0F;
			wheel.brakeImpulse = 0.0F;

			if ( wheel.contact == 0 )
			{
				continue;
			}

			const auto & chassis = bodies[wheel.chassisIndex];
			const auto & ground = bodies[wheel.groundIndex];

			wheel.anchorChassis = wheel.contactPoint - chassis.position;
			wheel.anchorGround = wheel.contactPoint - ground.position;
			// The contact scheme again, with the suspension length in place of the separation and
			// the offset taken from ground to chassis.
			wheel.adjustedSeparation = wheel.suspensionLength - dot(wheel.normal, wheel.anchorChassis - wheel.anchorGround);

			const auto k = [&] (const Vector3 & direction) noexcept {
				return inverseEffectiveMass(chassis, ground, wheel.anchorChassis, wheel.anchorGround, direction);
			};
			const float forward = k(wheel.forward);

			wheel.normalMass = massOf(k(wheel.normal));
			wheel.lateralMass = massOf(k(wheel.lateral));
			// For a wheel locked by its brake, which cannot yield by turning. A forward sum of
			// 0.001 gives 1000 here, while a radius of 0.5 with an inertia of 1 adds 0.25 below
			// and leaves about 4.
			wheel.chassisLongitudinalMass = massOf(forward);
			/* Couples the chassis with the wheel's spin. */
			wheel.longitudinalMass = wheel.inertia > 0.0F ? massOf(forward + wheel.radius * wheel.radius / wheel.inertia) : 0.0F;

			const Vector3 relative = pointVelocity(chassis, wheel.anchorChassis) - pointVelocity(ground, wheel.anchorGround);
			wheel.longitudinalSpeed = dot(relative, wheel.forward);
			const float lateralSpeed = dot(relative, wheel.lateral);

			// tyreStep() replaces the slips and frictions whenever it solves the wheel; the peaks
			// below hold for the whole step.
			wheel.slipRatio = (wheel.radius * wheel.angularVelocity - wheel.longitudinalSpeed) / std::max(std::abs(wheel.longitudinalSpeed), 0.001F);
			wheel.slipAngle = slipAngleOf(wheel.longitudinalSpeed, lateralSpeed);
			wheel.longitudinalFriction = frictionOf(wheel.longitudinalCurve, std::abs(wheel.slipRatio));
			wheel.lateralFriction = frictionOf(wheel.lateralCurve, wheel.slipAngle);
			wheel.peakLongitudinalFriction = peakOf(wheel.longitudinalCurve);
			wheel.peakLateralFriction = peakOf(wheel.lateralCurve);
		}
	}

	void
	SoftStepSolver::warmStartWheels (std::vector< Body > & bodies, std::vector< Wheel > & wheels) noexcept
	{
		for ( auto & wheel : wheels )
		{
			// Comes before the contact test because a brake also slows a wheel in the air. A wheel
			// without inertia has no spin to change.
			if ( wheel.inertia > 0.0F )
			{
				wheel.angularVelocity += wheel.brakeImpulse / wheel.inertia;
			}

			if ( wheel.contact == 0 )
			{
				continue;
			}

			const Vector3 impulse = wheel.normal * wheel.suspensionImpulse + wheel.forward * wheel.longitudinalImpulse + wheel.lateral * wheel.lateralImpulse;
			applyImpulse(bodies[wheel.groundIndex], bodies[wheel.chassisIndex], wheel.anchorGround, wheel.anchorChassis, impulse);

			if ( wheel.inertia > 0.0F )
			{
				// The reaction of the tyre: what pushes the chassis forward slows the wheel.
				wheel.angularVelocity -= wheel.longitudinalImpulse * wheel.radius / wheel.inertia;
			}
		}
	}

	void
	SoftStepSolver::solveWheels (std::vector< Body > & bodies, std::vector< Wheel > & wheels, float subStep, bool useBias) noexcept
	{
		for ( auto & wheel : wheels )
		{
			const bool spins = wheel.inertia > 0.0F;

			// Only in the biased pass, so that the drive torque and the damping enter once per
			// sub-step.
			if ( useBias && spins )
			{
				// Dividing by the damping, rather than subtracting it, cannot reverse the spin
				// however strong it is. A spin of 10 with a damping of 60 over 1/240 s becomes 10
				// / 1.25 = 8.
				wheel.angularVelocity = (wheel.angularVelocity + wheel.driveTorque / wheel.inertia * subStep) / (1.0F + wheel.spinDamping * subStep);
			}

			const auto brake = [&] () noexcept {
				if ( wheel.brakeTorque > 0.0F && spins )
				{
					const float limit = wheel.brakeTorque * subStep;
					// Aims at stopping the spin, within torque × time over the whole sub-step. An
					// inertia of 1, a spin of 10 and a limit of 2 give a total of −2 and leave a
					// spin of 8.
					const float total = std::clamp(wheel.brakeImpulse - wheel.inertia * wheel.angularVelocity, -limit, limit);
					wheel.angularVelocity += (total - wheel.brakeImpulse) / wheel.inertia;
					wheel.brakeImpulse = total;
				}
			};

			if ( wheel.contact == 0 )
			{
				brake();
				continue;
			}

			auto & chassis = bodies[wheel.chassisIndex];
			auto & ground = bodies[wheel.groundIndex];
			const auto relativeVelocity = [&] () noexcept {
				return pointVelocity(chassis, wheel.anchorChassis) - pointVelocity(ground, wheel.anchorGround);
			};
			const auto push = [&] (const Vector3 & impulse) noexcept {
				applyImpulse(ground, chassis, wheel.anchorGround, wheel.anchorChassis, impulse);
			};

			/* The suspension: a soft one-sided spring of the wheel's own, the same in both passes. */
			{
				const float omega = 2.0F * std::numbers::pi_v< float > * wheel.frequency;
				const float a1 = 2.0F * wheel.dampingRatio + subStep * omega;
				const float a2 = subStep * omega * a1;
				const float impulseScale = 1.0F / (1.0F + a2);
				const float massScale = a2 * impulseScale;
				// With a frequency and damping ratio of 0, a1 is 0. The guard avoids 0 / 0, and
				// massScale 0 with impulseScale 1 then makes the suspension push nothing.
				const float biasRate = a1 > 0.0F ? omega / a1 : 0.0F;
				const Vector3 moved = movedAnchor(chassis, wheel.anchorChassis) - movedAnchor(ground, wheel.anchorGround);
				// Negative when the spring is shorter than at rest: a length of 0.3 against 0.5
				// gives −0.2, which raises the push. The clamp below keeps a stretched spring from
				// pulling the chassis down.
				const float compression = (dot(wheel.normal, moved) + wheel.adjustedSeparation) - wheel.restLength;
				const float normalSpeed = dot(wheel.normal, relativeVelocity());
				const float change = -wheel.normalMass * massScale * (normalSpeed + biasRate * compression) - impulseScale * wheel.suspensionImpulse;
				const float total = std::max(wheel.suspensionImpulse + change, 0.0F);
				const float applied = total - wheel.suspensionImpulse;
				wheel.suspensionImpulse = total;
				push(wheel.normal * applied);
			}

			// Read after the suspension push, which may have changed the speeds at the contact.
			const Vector3 relative = relativeVelocity();
			const float forwardSpeed = dot(relative, wheel.forward);
			const float lateralSpeed = dot(relative, wheel.lateral);

			/* A brake that can hold the wheel locks it. */
			if ( wheel.brakeTorque > 0.0F )
			{
				const auto locked = tyreStep(wheel, wheel.chassisLongitudinalMass, 0.0F, forwardSpeed, lateralSpeed);
				const float longitudinalChange = locked.longitudinal - wheel.longitudinalImpulse;
				// The brake impulse that leaves no spin: it must cancel both the present spin and
				// the turn given by the tyre's reaction. A change of −20 at a radius of 0.5, with
				// an inertia of 1 and a spin of 4, needs −10 − 4 = −14. A torque of 6000 over
				// 1/240 s allows 25, so the wheel locks.
				const float needed = longitudinalChange * wheel.radius + (wheel.brakeImpulse - wheel.inertia * wheel.angularVelocity);

				if ( std::abs(needed) <= wheel.brakeTorque * subStep )
				{
					push(wheel.forward * longitudinalChange + wheel.lateral * (locked.lateral - wheel.lateralImpulse));
					// Both reactions on the spin are already counted in the needed impulse, so it
					// is set to 0 directly and brake() is not called.
					wheel.angularVelocity = 0.0F;
					wheel.brakeImpulse = needed;
					wheel.longitudinalImpulse = locked.longitudinal;
					wheel.lateralImpulse = locked.lateral;

					continue;
				}
			}

			/* Rolling. */
			const auto rolling = tyreStep(wheel, wheel.longitudinalMass, wheel.radius * wheel.angularVelocity, forwardSpeed, lateralSpeed);
			const float longitudinalChange = rolling.longitudinal - wheel.longitudinalImpulse;
			push(wheel.forward * longitudinalChange + wheel.lateral * (rolling.lateral - wheel.lateralImpulse));

			if ( spins )
			{
				wheel.angularVelocity -= longitudinalChange * wheel.radius / wheel.inertia;
			}

			wheel.longitudinalImpulse = rolling.longitudinal;
			wheel.lateralImpulse = rolling.lateral;

			// Comes last, to act on the spin that the tyre has just changed; here the brake slips
			// and gives at most its limit.
			brake();
		}
	}
}
