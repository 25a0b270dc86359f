/*
 * Moves an upright capsule through a world that answers sweeps and overlap queries. step() clears
 * the event flags, pushes the capsule out of overlaps, then either hands over to fly() or builds
 * one displacement from the wanted velocity, jump, gravity and platform motion. slide() spends
 * that displacement contact by contact and may end it with stepUp(); otherwise probeGround() helps
 * decide whether the character stands, snaps down or falls. Contacts are left with a gap of Skin,
 * so that the next sweep starts clear of the surface. The up direction is used as a unit vector
 * throughout, and the ground normal and support velocity kept by one step shape the next one's
 * displacement.
 */
#include "CharacterController.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ovl::Physics
{
	using Vector3 = CharacterController::Vector3;
	using Hit = CharacterWorldInterface::Hit;

	namespace
	{
		/** @brief v without its part along an axis. */
		[[nodiscard]]
		Vector3
		withoutAlong (const Vector3 & v, const Vector3 & axis) noexcept
		{
			// Holds for a unit axis only, as nothing is normalised here: (3, 4, 0) without (0, 1,
			// 0) gives (3, 0, 0).
			return v - axis * Vector3::dotProduct(v, axis);
		}

		[[nodiscard]]
		bool
		isFinite (const Vector3 & v) noexcept
		{
			return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
		}

		/** @brief A hit preset for a sweep: the whole way free. */
		[[nodiscard]]
		Hit
		freshHit () noexcept
		{
			return Hit{};
		}
	}

	// The feet are taken to be at Y = 0, so the height is the upper end plus the radius: ends at
	// 0.4 and 1.4 with radius 0.4 give 1.8. The lower end plays no other part.
	CharacterController::CharacterController (const Capsule & localCapsule) noexcept
		: m_radius{std::abs(localCapsule.radius)}, m_height{std::max(localCapsule.start[1], localCapsule.end[1]) + std::abs(localCapsule.radius)}
	{
	}

	bool
	CharacterController::setSize (float radius, float height) noexcept
	{
		// At exactly twice the radius the segment has no length and the capsule is a sphere; any
		// lower and its ends would swap.
		if ( !std::isfinite(radius) || !(radius > 0.0F) || !std::isfinite(height) || !(height >= 2.0F * radius) )
		{
			return false;
		}

		m_radius = radius;
		m_height = height;

		return true;
	}

	bool
	CharacterController::setStepHeight (float metres) noexcept
	{
		if ( !std::isfinite(metres) || metres < 0.0F )
		{
			return false;
		}

		m_stepHeight = metres;

		return true;
	}

	bool
	CharacterController::setMaxSlope (float degrees) noexcept
	{
		// NaN fails both comparisons, so the negated range refuses it too. The 89 degree limit
		// keeps the cosine above 0, so a vertical wall is not walkable.
		if ( !(degrees >= 0.0F && degrees <= 89.0F) )
		{
			return false;
		}

		m_maxSlopeCosine = std::cos(degrees * std::numbers::pi_v< float > / 180.0F);

		return true;
	}

	bool
	CharacterController::setSnapDistance (float metres) noexcept
	{
		if ( !std::isfinite(metres) || metres < 0.0F )
		{
			return false;
		}

		m_snapDistance = metres;

		return true;
	}

	bool
	CharacterController::setAirControl (float factor) noexcept
	{
		if ( !(factor >= 0.0F && factor <= 1.0F) )
		{
			return false;
		}

		m_airControl = factor;

		return true;
	}

	bool
	CharacterController::setPushForce (float newtons) noexcept
	{
		if ( !std::isfinite(newtons) || newtons < 0.0F )
		{
			return false;
		}

		m_pushForce = newtons;

		return true;
	}

	bool
	CharacterController::setWantedVelocity (const Vector3 & velocity) noexcept
	{
		if ( !isFinite(velocity) )
		{
			return false;
		}

		m_wantedVelocity = velocity;

		return true;
	}

	bool
	CharacterController::jump (float takeOffSpeed) noexcept
	{
		if ( !std::isfinite(takeOffSpeed) || !(takeOffSpeed > 0.0F) )
		{
			return false;
		}

		// Only stored here; the next step consumes it. A second request before that step replaces
		// the first speed.
		m_jumpSpeed = takeOffSpeed;
		m_jumpRequested = true;

		return true;
	}

	void
	CharacterController::setFlying (bool state) noexcept
	{
		// Without this return, repeating setFlying(true) in flight would overwrite the blended fly
		// velocity with the achieved one.
		if ( state == m_flying )
		{
			return;
		}

		if ( m_flying )
		{
			// fly() leaves the ground normal equal to up, so after a flying step this splits along
			// up: (3, 2, 0) becomes a vertical speed of 2 and a planar (3, 0, 0).
			m_verticalSpeed = Vector3::dotProduct(m_velocity, m_groundNormal);
			m_planarVelocity = m_velocity - m_groundNormal * m_verticalSpeed;
		}
		else
		{
			m_flyVelocity = m_velocity;
		}

		m_flying = state;
	}

	CharacterController::Capsule
	CharacterController::localCapsule () const noexcept
	{
		return {{0.0F, m_radius, 0.0F}, {0.0F, m_height - m_radius, 0.0F}, std::abs(m_radius)};
	}

	CharacterController::Capsule
	CharacterController::capsuleAt (const Vector3 & position, const Vector3 & up) const noexcept
	{
		return {position + up * m_radius, position + up * (m_height - m_radius), std::abs(m_radius)};
	}

	bool
	CharacterController::isWalkable (const Vector3 & normal, const Vector3 & up) const noexcept
	{
		// A flatter surface has a larger cosine, hence the >= test; both vectors must be unit.
		return Vector3::dotProduct(normal, up) >= m_maxSlopeCosine;
	}

	void
	CharacterController::depenetrate (const CharacterWorldInterface & world, Vector3 & position, const Vector3 & up) const noexcept
	{
		// Leaving one obstacle may push the capsule into another, so the query is repeated, three
		// times at most.
		for ( int pass = 0; pass < 3; ++pass )
		{
			auto capsule = this->capsuleAt(position, up);
			// The query capsule is one skin thicker than the real one, which restores the gap that
			// the sweeps rely on.
			capsule.radius = std::abs(m_radius + Skin);
			Vector3 correction = world.penetrationCorrection(capsule);
			const float squared = correction.squaredLength();

			if ( squared < 1e-12F )
			{
				return;
			}

			/* A push out of walkable ground lifts straight up, so that standing on a slope never slides. */
			const float d = Vector3::dotProduct(correction, up);

			// Compares the push's angle with the slope limit without a square root. Squaring loses
			// the sign, so d > 0 is tested first.
			if ( d > 0.0F && d * d >= m_maxSlopeCosine * m_maxSlopeCosine * squared )
			{
				// This lift clears the surface as far as the original push did. For (0.06, 0.08,
				// 0), squared is 0.01 and d is 0.08, so the lift is 0.125, whose part along the
				// push is 0.125 × 0.8 = 0.1, the push's own length.
				correction = up * (squared / d);
			}

			position += correction;
		}
	}

	Vector3
	CharacterController::fly (CharacterWorldInterface & world, const Vector3 & position, const Vector3 & startingPosition, const Vector3 & up, float dt) noexcept
	{
		// Dropped, so that a request made in flight does not fire on the first walking step.
		m_jumpRequested = false;
		// The share of the velocity gap closed in this step: 0.16 for a dt of 0.016. The cap at 1
		// prevents overshoot once dt exceeds 0.1.
		const float k = std::min(10.0F * dt, 1.0F);
		m_flyVelocity += (m_wantedVelocity - m_flyVelocity) * k;

		bool steppedUp = false;
		const Vector3 result = this->slide(world, position, m_flyVelocity * dt, up, false, dt, steppedUp);

		if ( m_grounded )
		{
			m_leftGround = true;
		}

		m_grounded = false;
		m_verticalSpeed = 0.0F;
		m_groundNormal = up;
		m_supportVelocity = {};
		m_supportKey = 0;
		// Measured from the position before overlaps were resolved, so it holds the motion
		// achieved, while m_flyVelocity keeps the blended intent.
		m_velocity = (result - startingPosition) / dt;

		return result;
	}

	Vector3
	CharacterController::step (CharacterWorldInterface & world, const Vector3 & position, const Vector3 & up, float gravity, float dt) noexcept
	{
		// Cleared before the input check, so a refused step does not repeat the previous step's
		// events.
		m_landingSpeed = 0.0F;
		m_landed = false;
		m_leftGround = false;
		m_blocked = false;

		if ( !isFinite(position) || !isFinite(up) || !std::isfinite(gravity) || !(dt > 0.0F) )
		{
			return position;
		}

		Vector3 p = position;
		this->depenetrate(world, p, up);

		if ( m_flying )
		{
			return this->fly(world, p, position, up, dt);
		}

		/* Walking. */
		const bool wasGrounded = m_grounded;
		bool jumped = false;

		if ( m_jumpRequested )
		{
			// Consumed whether grounded or not: a jump asked for in the air is lost, not queued
			// until landing.
			m_jumpRequested = false;

			if ( wasGrounded )
			{
				m_verticalSpeed = m_jumpSpeed;
				m_grounded = false;
				jumped = true;
			}
		}

		const bool groundedMode = wasGrounded && !jumped;

		if ( groundedMode )
		{
			m_verticalSpeed = 0.0F;
		}
		else
		{
			// A jump takes gravity in its first step already: a take-off speed of 5 with gravity
			// 9.81 and dt 0.016 leaves about 4.84.
			m_verticalSpeed -= gravity * dt;
		}

		// Kept because slide() may zero the vertical speed on contact, and the landing speed is
		// needed afterwards.
		const float verticalBeforeSlide = m_verticalSpeed;
		const Vector3 wanted = withoutAlong(m_wantedVelocity, up);

		if ( groundedMode )
		{
			m_planarVelocity = wanted;
		}
		else
		{
			// Airborne steering is gradual, whereas on the ground the wanted velocity applies at
			// once. With air control 0.2 and dt 0.016, k is 0.032.
			const float k = std::min(m_airControl * 10.0F * dt, 1.0F);
			m_planarVelocity += (wanted - m_planarVelocity) * k;
		}

		Vector3 displacement = m_planarVelocity * dt;

		if ( groundedMode )
		{
			/* Along the ground plane, and with the platform. */
			const float dn = Vector3::dotProduct(m_groundNormal, up);

			if ( dn > 0.0F )
			{
				// Changes only the height, so the horizontal speed is the same on a slope. For the
				// normal (0.6, 0.8, 0) and a displacement of (0.1, 0, 0), 0.06 / 0.8 lowers the
				// end by 0.075.
				displacement -= up * (Vector3::dotProduct(m_groundNormal, displacement) / dn);
			}

			displacement += m_supportVelocity * dt;
		}

		displacement += up * (m_verticalSpeed * dt);

		bool steppedUp = false;
		p = this->slide(world, p, displacement, up, wasGrounded && !jumped, dt, steppedUp);

		/* Ground resolution. */
		bool land = false;

		if ( steppedUp )
		{
			// The climb already ended on a surface, so no probe follows; the ground counts as flat
			// and still until a later probe reads it.
			m_groundNormal = up;
			m_supportVelocity = {};
			land = true;
		}
		else if ( !jumped && !(m_verticalSpeed > 0.0F) )
		{
			// A grounded character reaches down to follow slopes and steps; an airborne one
			// reaches 0.02 only, so that it is not pulled to the ground early.
			const float distance = wasGrounded ? m_snapDistance + Skin : 0.02F;
			Hit hit = freshHit();

			if ( this->probeGround(world, p, up, distance, hit) )
			{
				// Goes down to one skin above the contact: a distance of 0.21 met at fraction 0.5
				// lowers the feet by 0.095.
				p -= up * std::max(distance * hit.fraction - Skin, 0.0F);
				m_groundNormal = hit.normal;
				m_supportVelocity = hit.velocity;
				m_supportKey = hit.key;
				land = true;
			}
		}

		if ( land )
		{
			if ( !wasGrounded )
			{
				m_landed = true;
				m_landingSpeed = std::max(-verticalBeforeSlide, 0.0F);
			}

			m_verticalSpeed = 0.0F;
			m_grounded = true;
		}
		else
		{
			if ( wasGrounded )
			{
				m_leftGround = true;
				// Ground motion included the platform's velocity separately, so on leaving, its
				// horizontal part joins the planar velocity and the character keeps its momentum.
				m_planarVelocity += withoutAlong(m_supportVelocity, up);
			}

			m_groundNormal = up;
			m_supportVelocity = {};
			m_supportKey = 0;
			m_grounded = false;
		}

		m_velocity = (p - position) / dt;

		return p;
	}

	Vector3
	CharacterController::slide (CharacterWorldInterface & world, const Vector3 & position, Vector3 displacement, const Vector3 & up, bool canStep, float dt, bool & steppedUp) noexcept
	{
		Vector3 p = position;
		steppedUp = false;

		// Each contact redirects what is left of the displacement; whatever remains after the
		// fourth is dropped.
		for ( int iteration = 0; iteration < 4; ++iteration )
		{
			const float length = displacement.length();

			if ( length < 1e-6F )
			{
				break;
			}

			Hit hit = freshHit();

			if ( !world.sweep(this->capsuleAt(p, up), displacement, hit) )
			{
				p += displacement;
				break;
			}

			/* Stop one skin short of the contact. */
			const float t = std::max(hit.fraction * length - Skin, 0.0F) / length;
			// For a length of 0.1 met at fraction 0.5, t is (0.05 − 0.01) / 0.1 = 0.4. The clamp
			// at 0 prevents backing away when already within the skin.
			p += displacement * t;

			if ( hit.pushable && m_pushForce > 0.0F )
			{
				// Points into the obstacle and stays horizontal, so a body stood upon, whose
				// normal is up, gets no push.
				Vector3 direction = withoutAlong(-hit.normal, up);

				if ( direction.squaredLength() > 1e-6F )
				{
					direction /= direction.length();
					world.push(hit.bodyIndex, hit.point, direction * (m_pushForce * dt));
				}
			}

			Vector3 remaining = displacement * (1.0F - t);
			const float nu = Vector3::dotProduct(hit.normal, up);

			if ( nu >= m_maxSlopeCosine )
			{
				if ( Vector3::dotProduct(remaining, hit.normal) < 0.0F )
				{
					remaining -= hit.normal * Vector3::dotProduct(remaining, hit.normal);
				}

				// Ground stops a fall but leaves an upward speed alone. The contact does not count
				// as blocked.
				m_verticalSpeed = std::max(m_verticalSpeed, 0.0F);
				displacement = remaining;

				continue;
			}

			// Only a grounded character climbs, and contacts facing clearly downwards, such as
			// ceilings, are left out.
			if ( canStep && m_stepHeight > 0.0F && nu > -0.3F )
			{
				Vector3 landing;

				if ( this->stepUp(world, p, withoutAlong(remaining, up), up, landing) )
				{
					steppedUp = true;

					return landing;
				}
			}

			/* A wall: slide along its plane; a steep slope's normal is flattened so that it never lifts the character. */
			Vector3 plane = hit.normal;
			const Vector3 horizontal = withoutAlong(hit.normal, up);

			if ( nu > 0.0F && horizontal.squaredLength() > 1e-6F )
			{
				plane = horizontal / horizontal.length();
			}

			if ( Vector3::dotProduct(remaining, plane) < 0.0F )
			{
				remaining -= plane * Vector3::dotProduct(remaining, plane);
			}

			// A ceiling ends the rise at once, so gravity takes over from the next step.
			if ( nu < -0.3F && m_verticalSpeed > 0.0F )
			{
				m_verticalSpeed = 0.0F;
				remaining = withoutAlong(remaining, up);
			}

			m_blocked = true;
			displacement = remaining;
		}

		return p;
	}

	bool
	CharacterController::walkableBeyond (const CharacterWorldInterface & world, const Vector3 & point, const Vector3 & direction, const Vector3 & up) const noexcept
	{
		// A tiny sphere (both ends equal) starts just past the edge and 0.05 above it, then sweeps
		// to 0.05 below, so it meets the top surface and not the edge itself.
		const Vector3 centre = point + direction * 0.02F + up * 0.05F;
		Hit hit = freshHit();

		return world.sweep({centre, centre, 0.005F}, up * -0.1F, hit) && this->isWalkable(hit.normal, up);
	}

	bool
	CharacterController::probeGround (const CharacterWorldInterface & world, const Vector3 & position, const Vector3 & up, float distance, Hit & hit) const noexcept
	{
		const Vector3 down = up * -distance;

		if ( !world.sweep(this->capsuleAt(position, up), down, hit) )
		{
			return false;
		}

		if ( this->isWalkable(hit.normal, up) )
		{
			return true;
		}

		/* On a ledge: the bottom sphere meets the edge, the top beyond may be walkable. */
		const Vector3 bottom = position + up * m_radius;
		const Vector3 h = withoutAlong(hit.point - bottom, up);

		/* An edge above the step height is a wall the capsule leans on, not ground. */
		if ( h.squaredLength() > 1e-6F && Vector3::dotProduct(hit.point - position, up) <= m_stepHeight )
		{
			const Vector3 direction = isFinite(h) ? h / h.length() : Vector3{};

			if ( this->walkableBeyond(world, hit.point, direction, up) )
			{
				// Only the normal is replaced; the fraction still belongs to the full capsule's
				// contact, which step() needs for the snap.
				hit.normal = up;

				return true;
			}
		}

		/* Narrow fallback: a thinner capsule reaches ground the full one rests beside. */
		const float half = m_radius * 0.5F;
		// Has the same feet level at half the radius: by default the segment runs from 0.2 to 1.2
		// with radius 0.2.
		const Capsule narrow{position + up * half, position + up * (m_height - 3.0F * half), std::abs(half)};

		return world.sweep(narrow, down, hit) && this->isWalkable(hit.normal, up);
	}

	// Three sweeps try the climb: up, forward, then down. Nothing moves meanwhile, and the landing
	// is written only on success.
	bool
	CharacterController::stepUp (const CharacterWorldInterface & world, const Vector3 & position, const Vector3 & horizontal, const Vector3 & up, Vector3 & landing) const noexcept
	{
		const float length = horizontal.length();

		if ( length < 1e-6F )
		{
			return false;
		}

		/* Rise. */
		float rise = m_stepHeight;
		Hit hit = freshHit();

		if ( world.sweep(this->capsuleAt(position, up), up * m_stepHeight, hit) )
		{
			// A low ceiling shortens the rise: a step height of 0.3 met at fraction 0.5 leaves
			// 0.14.
			rise = hit.fraction * m_stepHeight - Skin;

			if ( rise <= 0.0F )
			{
				return false;
			}
		}

		if ( rise < 0.01F )
		{
			return false;
		}

		/* Forward. */
		const Vector3 raised = position + up * rise;
		Vector3 forward = horizontal;
		hit = freshHit();

		if ( world.sweep(this->capsuleAt(raised, up), horizontal, hit) )
		{
			forward = horizontal * (std::max(hit.fraction * length - Skin, 0.0F) / length);
		}

		if ( forward.length() < 0.001F )
		{
			return false;
		}

		/* Down onto the step. */
		const Vector3 over = raised + forward;
		hit = freshHit();

		// Reaches one skin below the starting level; meeting nothing means a drop lies beyond, not
		// a step.
		if ( !world.sweep(this->capsuleAt(over, up), up * -(rise + Skin), hit) )
		{
			return false;
		}

		/* An edge counts only when the top beyond it is walkable and it lies within the step height: otherwise the
		 * rounded bottom of the capsule would ride up any edge lower than its radius, step after step. */
		if ( !this->isWalkable(hit.normal, up) && !(Vector3::dotProduct(hit.point - position, up) <= m_stepHeight && this->walkableBeyond(world, hit.point, horizontal / length, up)) )
		{
			return false;
		}

		// Stops one skin above the step: a rise of 0.3 met at fraction 0.5 comes down 0.145, a net
		// climb of 0.155.
		landing = over - up * std::max((rise + Skin) * hit.fraction - Skin, 0.0F);

		return true;
	}
}
