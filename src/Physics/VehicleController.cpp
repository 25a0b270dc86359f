/*
 * Checks a vehicle's settings and turns the driver's input into a steering angle, a drive torque
 * and a brake torque for each wheel. setup() must accept the settings first; setInput() then only
 * stores clamped input, which prepareStep() consumes in a fixed chain: steering, gear choice,
 * clutch, engine speed, torque split, driving aids, brakes. The chain reads each wheel's spin,
 * load, contact and longitudinal speed, none of which is computed here, so they must be up to date
 * before the call. finishStep() advances the wheels' rolling angle once the spin of the step is
 * known.
 */
#include "VehicleController.hpp"

#include <algorithm>
#include <cmath>

namespace Ovl::Physics
{
	using Vector3 = WheelSettings::Vector3;

	namespace
	{
		constexpr float HalfPi{1.5707964F};
		constexpr float TwoPi{6.2831855F};

		[[nodiscard]] bool finite (float value) noexcept { return std::isfinite(value); }
		// The finite test refuses infinity, which would pass a comparison with zero alone; the
		// same holds for positive().
		[[nodiscard]] bool notNegative (float value) noexcept { return std::isfinite(value) && value >= 0.0F; }
		[[nodiscard]] bool positive (float value) noexcept { return std::isfinite(value) && value > 0.0F; }
		[[nodiscard]] bool within (float value, float low, float high) noexcept { return std::isfinite(value) && value >= low && value <= high; }

		[[nodiscard]]
		bool
		isUnit (const Vector3 & vector) noexcept
		{
			return finite(vector[0]) && finite(vector[1]) && finite(vector[2]) && std::abs(vector.length() - 1.0F) <= 0.001F;
		}

		[[nodiscard]]
		PiecewiseCurve
		curveOf (std::initializer_list< PiecewiseCurve::Point > points)
		{
			PiecewiseCurve curve;

			for ( const auto & point : points )
			{
				curve.points.push_back(point);
			}

			return curve;
		}

		// The suspension and forward directions must be unit length and perpendicular within
		// 0.001, because setup() projects wheel positions on them and on their cross product to
		// measure distances.
		[[nodiscard]]
		bool
		isValid (const WheelSettings & wheel) noexcept
		{
			return finite(wheel.position[0]) && finite(wheel.position[1]) && finite(wheel.position[2]) &&
				isUnit(wheel.suspensionDirection) && isUnit(wheel.forward) &&
				std::abs(Vector3::dotProduct(wheel.suspensionDirection, wheel.forward)) <= 0.001F &&
				!wheel.longitudinalCurve.points.empty() && !wheel.lateralCurve.points.empty() &&
				positive(wheel.radius) && notNegative(wheel.lengthA) && notNegative(wheel.lengthB) && finite(wheel.restLength) && wheel.lengthB <= wheel.restLength &&
				positive(wheel.frequency) && notNegative(wheel.dampingRatio) && notNegative(wheel.maxSteerAngle) &&
				notNegative(wheel.maxBrakeTorque) && notNegative(wheel.maxHandBrakeTorque) && positive(wheel.inertia) && notNegative(wheel.spinDamping);
		}

		// Zero is refused because gearRatio() returns 0 for neutral; negative ratios pass, as
		// reverse gears use them.
		[[nodiscard]]
		bool
		isRatio (float ratio) noexcept
		{
			return finite(ratio) && ratio != 0.0F;
		}
	}

	void
	VehicleSettings::useDefaultCurvesAndRatios ()
	{
		for ( auto & wheel : wheels )
		{
			// Friction climbs to its peak of 1.2 at a small slip and falls to 1.0 beyond it;
			// applyAids() takes that peak as the most the tyre can hold.
			wheel.longitudinalCurve = curveOf({{0.0F, 0.0F}, {0.06F, 1.2F}, {0.2F, 1.0F}});
			wheel.lateralCurve = curveOf({{0.0F, 0.0F}, {3.0F, 1.2F}, {20.0F, 1.0F}});
		}

		// The abscissa is engine speed between idle (0) and maximum (1), the ordinate a fraction
		// of maxEngineTorque, as prepareStep() looks it up.
		engineTorqueCurve = curveOf({{0.0F, 0.8F}, {0.66F, 1.0F}, {1.0F, 0.8F}});
		forwardGearRatios.clear();

		for ( const float ratio : {2.66F, 1.78F, 1.30F, 1.00F, 0.74F} )
		{
			forwardGearRatios.push_back(ratio);
		}

		reverseGearRatios.clear();
		// The negative sign turns the positive engine torque into a backward drive torque.
		reverseGearRatios.push_back(-2.9F);
	}

	bool
	VehicleSettings::isValid () const noexcept
	{
		if ( wheels.empty() || forwardGearRatios.empty() || reverseGearRatios.empty() )
		{
			return false;
		}

		if ( !within(maxContactSlope, 0.0F, HalfPi) || !within(ackermannFactor, 0.0F, 1.0F) || !(finite(tractionControlLimit) && tractionControlLimit > 0.0F && tractionControlLimit <= 1.0F) ||
			!(finite(antiLockLimit) && antiLockLimit > 0.0F && antiLockLimit <= 1.0F) || !positive(antiLockMinimumSpeed) )
		{
			return false;
		}

		// Ackermann steering takes the tangent of the steering angle, which grows without bound at
		// a quarter turn. The negated comparison also refuses NaN.
		if ( ackermannFactor > 0.0F && std::any_of(wheels.begin(), wheels.end(), [] (const WheelSettings & wheel) { return !(wheel.maxSteerAngle < HalfPi); }) )
		{
			return false;
		}

		if ( !std::all_of(wheels.begin(), wheels.end(), [] (const WheelSettings & wheel) { return Ovl::Physics::isValid(wheel); }) )
		{
			return false;
		}

		// maxRPM must exceed idleRPM because their difference divides the engine speed when the
		// torque curve is looked up; the inertia is a divisor too.
		if ( engineTorqueCurve.points.empty() || !notNegative(maxEngineTorque) || !positive(idleRPM) || !finite(maxRPM) || !(maxRPM > idleRPM) || !positive(engineInertia) || !notNegative(engineDamping) )
		{
			return false;
		}

		if ( !std::all_of(forwardGearRatios.begin(), forwardGearRatios.end(), isRatio) || !std::all_of(reverseGearRatios.begin(), reverseGearRatios.end(), isRatio) )
		{
			return false;
		}

		// With the upshift speed strictly above the downshift speed, one estimate can never call
		// for both.
		if ( !notNegative(shiftTime) || !notNegative(clutchEngageTime) || !notNegative(minShiftInterval) || !positive(downshiftRPM) || !finite(upshiftRPM) || !(upshiftRPM > downshiftRPM) )
		{
			return false;
		}

		// The wheel indices are checked here because the step indexes the wheels with them
		// unchecked. A bias ratio of at least 1 keeps equally fast wheels on the plain split. No
		// differential at all is valid: no wheel is then driven.
		return std::all_of(differentials.begin(), differentials.end(), [this] (const DifferentialSettings & differential) {
			return differential.leftWheel < wheels.size() && differential.rightWheel < wheels.size() && isRatio(differential.ratio) &&
				within(differential.split, 0.0F, 1.0F) && finite(differential.biasRatio) && differential.biasRatio >= 1.0F && notNegative(differential.torqueShare);
		});
	}

	// Refused settings change nothing: the previous vehicle stays as it was.
	bool
	VehicleController::setup (const VehicleSettings & settings)
	{
		if ( !settings.isValid() )
		{
			return false;
		}

		m_settings = settings;
		m_wheels.clear();
		m_plan.clear();

		for ( const auto & wheel : m_settings.wheels )
		{
			WheelState state;
			state.suspensionLength = wheel.restLength;
			m_wheels.push_back(state);
			// Each wheel's place in the vehicle's plan: distance along forward, then distance
			// along the cross product of suspension direction and forward. For directions (0, -1,
			// 0) and (0, 0, -1) that second axis is (1, 0, 0).
			m_plan.push_back({Vector3::dotProduct(wheel.position, wheel.forward), Vector3::dotProduct(wheel.position, Vector3::crossProduct(wheel.suspensionDirection, wheel.forward))});
		}

		/* Ackermann geometry about the unsteered axle; steered wheels must lie more than 5 cm ahead of it. */
		m_useAckermann = false;

		if ( m_settings.ackermannFactor > 0.0F )
		{
			float sum = 0.0F;
			int count = 0;

			for ( size_t index = 0; index < m_plan.size(); ++index )
			{
				if ( m_settings.wheels[index].maxSteerAngle == 0.0F )
				{
					sum += m_plan[index].first;
					++count;
				}
			}

			// If every wheel steers there is no fixed axle to turn about, so the plain angles stay
			// in use.
			if ( count > 0 )
			{
				const float axle = sum / static_cast< float >(count);

				for ( auto & plan : m_plan )
				{
					// Measures the longitudinal distances from the mean unsteered axle: with that
					// axle at -1.4, a steered wheel at 1.2 becomes 2.6.
					plan.first -= axle;
				}

				m_useAckermann = true;

				for ( size_t index = 0; index < m_plan.size(); ++index )
				{
					if ( m_settings.wheels[index].maxSteerAngle > 0.0F && m_plan[index].first <= 0.05F )
					{
						m_useAckermann = false;
					}
				}
			}
		}

		m_engineRPM = m_settings.idleRPM;
		m_gear = 0;
		m_clutch = 1.0F;
		m_shiftTimer = 0.0F;
		m_clutchTimer = 0.0F;
		// Starts with the interval already elapsed so that the first gear can engage at once.
		m_timeSinceShift = m_settings.minShiftInterval;

		return true;
	}

	// One non-finite value rejects the whole call and keeps all four previous inputs. A negative
	// throttle asks for reverse.
	bool
	VehicleController::setInput (float throttle, float steering, float brake, float handBrake) noexcept
	{
		if ( !finite(throttle) || !finite(steering) || !finite(brake) || !finite(handBrake) )
		{
			return false;
		}

		m_throttle = std::clamp(throttle, -1.0F, 1.0F);
		m_steering = std::clamp(steering, -1.0F, 1.0F);
		m_brake = std::clamp(brake, 0.0F, 1.0F);
		m_handBrake = std::clamp(handBrake, 0.0F, 1.0F);

		return true;
	}

	// Gears count from 1 forward and from -1 in reverse, so gear 1 and gear -1 both read index 0
	// of their list; neutral gives 0.
	float
	VehicleController::gearRatio () const noexcept
	{
		if ( m_gear > 0 && static_cast< size_t >(m_gear) <= m_settings.forwardGearRatios.size() )
		{
			return m_settings.forwardGearRatios[static_cast< size_t >(m_gear - 1)];
		}

		if ( m_gear < 0 && static_cast< size_t >(-m_gear) <= m_settings.reverseGearRatios.size() )
		{
			return m_settings.reverseGearRatios[static_cast< size_t >(-m_gear - 1)];
		}

		return 0.0F;
	}

	// Asking for the current gear must not restart the timers, or the clutch would open again.
	// Both timers are loaded here, but the clutch timer only runs down once the shift timer has
	// run out.
	void
	VehicleController::shiftTo (int gear) noexcept
	{
		if ( gear == m_gear )
		{
			return;
		}

		m_gear = gear;
		m_shiftTimer = m_settings.shiftTime;
		m_clutchTimer = m_settings.clutchEngageTime;
		m_timeSinceShift = 0.0F;
	}

	float
	VehicleController::targetSteerAngle (size_t wheelIndex) const noexcept
	{
		if ( wheelIndex >= m_settings.wheels.size() )
		{
			return 0.0F;
		}

		const float maximum = m_settings.wheels[wheelIndex].maxSteerAngle;
		// Positive steering gives a negative angle.
		const float plain = -m_steering * maximum;

		if ( !m_useAckermann || !(maximum > 0.0F) || m_steering == 0.0F )
		{
			return plain;
		}

		/* The reference wheel, the steered one farthest out on the turn's side, turns by the full input. */
		const float sign = m_steering > 0.0F ? 1.0F : -1.0F;
		size_t reference = wheelIndex;

		for ( size_t index = 0; index < m_settings.wheels.size(); ++index )
		{
			if ( m_settings.wheels[index].maxSteerAngle > 0.0F && m_plan[index].second * sign > m_plan[reference].second * sign )
			{
				reference = index;
			}
		}

		const auto [longitudinalR, lateralR] = m_plan[reference];
		const auto [longitudinalI, lateralI] = m_plan[wheelIndex];
		const float t = std::tan(std::abs(m_steering) * m_settings.wheels[reference].maxSteerAngle);
		// All steered wheels aim at one turning centre on the axle line. For wheels 2.6 ahead at
		// lateral 0.75 and -0.75, full steering of 0.6 rad keeps the reference at 0.6, while the
		// other gets atan2(2.6, 3.80 + 1.5), about 0.456.
		const float ackermann = std::min(std::atan2(longitudinalI, longitudinalR / t + lateralR * sign - lateralI * sign), maximum);

		// Blends from the plain angle to the Ackermann one: with 0.456 above and a factor of 0.5,
		// -0.6 becomes about -0.528.
		return plain + (-sign * ackermann - plain) * m_settings.ackermannFactor;
	}

	bool
	VehicleController::wantsToMove () const noexcept
	{
		if ( m_wheels.empty() )
		{
			return false;
		}

		if ( m_throttle != 0.0F )
		{
			return true;
		}

		for ( size_t index = 0; index < m_wheels.size(); ++index )
		{
			// Exact comparison works because prepareStep() stores the result of this same
			// function; it differs only once the steering has changed.
			if ( m_wheels[index].steerAngle != this->targetSteerAngle(index) )
			{
				return true;
			}
		}

		return false;
	}

	void
	VehicleController::shiftAutomatically (float forwardSpeed, float driveShaftRatio, float driveShaftRadius) noexcept
	{
		// No new shift starts while one is under way, which keeps the gearbox from hunting.
		if ( m_shiftTimer > 0.0F || m_clutchTimer > 0.0F || m_timeSinceShift < m_settings.minShiftInterval )
		{
			return;
		}

		if ( m_throttle > 0.0F && forwardSpeed > -1.0F && m_gear <= 0 )
		{
			this->shiftTo(1);
		}
		else if ( m_throttle < 0.0F && forwardSpeed < 1.0F && m_gear >= 0 )
		{
			this->shiftTo(-1);
		}
		else if ( m_gear > 0 && driveShaftRadius > 0.0F )
		{
			// The estimate uses the vehicle's speed instead of the wheels' spin, so spinning
			// wheels cannot force an upshift. At 20 m/s, radius 0.34, shaft ratio 3.42 and gear
			// 2.66 it is about 535 rad/s before conversion.
			const float estimate = std::abs(driveShaftRatio * (forwardSpeed / driveShaftRadius) * this->gearRatio()) * RPMPerRadianPerSecond;

			if ( static_cast< size_t >(m_gear) < m_settings.forwardGearRatios.size() && estimate > m_settings.upshiftRPM )
			{
				this->shiftTo(m_gear + 1);
			}
			else if ( m_gear >= 2 && estimate < m_settings.downshiftRPM )
			{
				this->shiftTo(m_gear - 1);
			}
		}
	}

	// The clutch is fully open during a shift, then closes linearly. With an engage time of 0.5
	// and steps of 0.1, the first closing step leaves 0.4 on the timer and gives 0.2.
	void
	VehicleController::updateClutch (float dt) noexcept
	{
		if ( m_shiftTimer > 0.0F )
		{
			m_shiftTimer -= dt;
			m_clutch = 0.0F;

			return;
		}

		m_clutch = 1.0F;

		if ( m_clutchTimer > 0.0F )
		{
			m_clutchTimer -= dt;

			if ( m_settings.clutchEngageTime > 0.0F )
			{
				m_clutch = std::clamp(1.0F - m_clutchTimer / m_settings.clutchEngageTime, 0.0F, 1.0F);
			}
		}
	}

	void
	VehicleController::distributeTorque (float engineTorque) noexcept
	{
		// Cleared first because the torques are summed below: a wheel may belong to several
		// differentials.
		for ( auto & wheel : m_wheels )
		{
			wheel.driveTorque = 0.0F;
		}

		const float ratio = this->gearRatio();

		for ( const auto & differential : m_settings.differentials )
		{
			const float left = std::abs(m_wheels[differential.leftWheel].angularVelocity);
			const float right = std::abs(m_wheels[differential.rightWheel].angularVelocity);
			float split = differential.split;

			/* The limited slip sends torque away from the wheel that spins more than the bias allows. */
			if ( left != 0.0F && left > right * differential.biasRatio )
			{
				// With an even split, a bias of 1.4, left at 30 rad/s and right at 10, the left
				// share drops to 0.5 · 10 · 1.4 / 30, about 0.23. A stopped right wheel receives
				// everything.
				split = split * right * differential.biasRatio / left;
			}
			else if ( right != 0.0F && left * differential.biasRatio < right )
			{
				split = 1.0F - left * (1.0F - split) * differential.biasRatio / right;
			}

			const float torque = differential.ratio * ratio * engineTorque * m_clutch * differential.torqueShare;
			m_wheels[differential.leftWheel].driveTorque += torque * split;
			m_wheels[differential.rightWheel].driveTorque += torque * (1.0F - split);
		}
	}

	void
	VehicleController::applyAids (const Base::StaticVector< float, 8 > & requestedBrakeTorques) noexcept
	{
		for ( size_t index = 0; index < m_wheels.size(); ++index )
		{
			auto & wheel = m_wheels[index];
			const auto & settings = m_settings.wheels[index];
			// Reset on each step, so a wheel in the air keeps its full torques and no factor from
			// an earlier contact.
			wheel.tractionFactor = 1.0F;
			wheel.brakeFactor = 1.0F;

			if ( !wheel.contact )
			{
				continue;
			}

			// The largest torque the tyre can pass to the ground: a peak of 1.2, a load of 4000
			// and a radius of 0.34 give 1632.
			const float grip = std::max(settings.longitudinalCurve.peak(), 0.0F) * std::max(wheel.load, 0.0F) * settings.radius;

			if ( m_settings.tractionControl && wheel.driveTorque != 0.0F )
			{
				const float limited = std::clamp(wheel.driveTorque, -m_settings.tractionControlLimit * grip, m_settings.tractionControlLimit * grip);
				wheel.tractionFactor = std::abs(limited) / std::abs(wheel.driveTorque);
				wheel.driveTorque = limited;
			}

			const float requested = index < requestedBrakeTorques.size() ? requestedBrakeTorques[index] : 0.0F;

			if ( m_settings.antiLock && requested > 0.0F && std::abs(wheel.longitudinalSpeed) >= m_settings.antiLockMinimumSpeed )
			{
				// With a grip of 1632, a limit of 0.9 and 2000 requested, the factor is about
				// 0.73; a request below the limit stays whole.
				wheel.brakeFactor = std::min(grip * m_settings.antiLockLimit / requested, 1.0F);
			}
		}
	}

	// On a non-finite speed, or a dt that is NaN or not above 0, the previous step's angles and
	// torques stand.
	void
	VehicleController::prepareStep (float forwardSpeed, float dt) noexcept
	{
		if ( !finite(forwardSpeed) || !(dt > 0.0F) || m_wheels.empty() )
		{
			return;
		}

		for ( size_t index = 0; index < m_wheels.size(); ++index )
		{
			m_wheels[index].steerAngle = this->targetSteerAngle(index);
		}

		/* Drive-shaft averages, weighted by the differentials' shares. */
		float shaftSpeed = 0.0F;
		float shaftRatio = 0.0F;
		float shaftRadius = 0.0F;
		float shares = 0.0F;

		for ( const auto & differential : m_settings.differentials )
		{
			const float share = differential.torqueShare;
			shaftSpeed += share * differential.ratio * (m_wheels[differential.leftWheel].angularVelocity + m_wheels[differential.rightWheel].angularVelocity) * 0.5F;
			shaftRatio += share * differential.ratio;
			shaftRadius += share * (m_settings.wheels[differential.leftWheel].radius + m_settings.wheels[differential.rightWheel].radius) * 0.5F;
			shares += share;
		}

		// Without any share the averages stay 0, and the zero radius then disables the speed-based
		// shifts.
		if ( shares > 0.0F )
		{
			shaftSpeed /= shares;
			shaftRatio /= shares;
			shaftRadius /= shares;
		}

		m_timeSinceShift += dt;
		// Gear before clutch, and both before the ratio is read: a shift started here already
		// opens the clutch and cuts the torque in this step.
		this->shiftAutomatically(forwardSpeed, shaftRatio, shaftRadius);
		this->updateClutch(dt);

		const float ratio = this->gearRatio();
		float input = 0.0F;

		// Throttle against the engaged gear gives no engine input, so the engine does not push
		// while the gearbox waits to change direction.
		if ( m_gear > 0 )
		{
			input = m_throttle > 0.0F ? m_throttle : 0.0F;
		}
		else if ( m_gear < 0 )
		{
			input = m_throttle < 0.0F ? std::abs(m_throttle) : 0.0F;
		}

		/* The engine: free-running, then pulled towards the wheels' speed by the clutch. */
		const auto normalised = [this] (float rpm) noexcept {
			return (rpm - m_settings.idleRPM) / (m_settings.maxRPM - m_settings.idleRPM);
		};
		const float omega = m_engineRPM / RPMPerRadianPerSecond;
		const float curve = m_settings.engineTorqueCurve.lookup(normalised(m_engineRPM));
		// One explicit step of the engine's spin. The inertia cancels out of the damping term,
		// making damping a rate per second: 0.5 at 100 rad/s over 0.01 s removes 0.5 rad/s. The
		// lower clamp keeps the engine from stalling.
		const float free = std::clamp((omega + dt * (curve * m_settings.maxEngineTorque * input - m_settings.engineDamping * m_settings.engineInertia * omega) / m_settings.engineInertia) * RPMPerRadianPerSecond, m_settings.idleRPM, m_settings.maxRPM);

		if ( ratio != 0.0F )
		{
			const float driven = std::clamp(std::abs(shaftSpeed * ratio) * RPMPerRadianPerSecond, m_settings.idleRPM, m_settings.maxRPM);
			// An open clutch leaves the free speed, a closed one imposes the wheels': 3000 free,
			// 2000 driven and a clutch of 0.25 give 2750.
			m_engineRPM = free + (driven - free) * m_clutch;
		}
		else
		{
			m_engineRPM = free;
		}

		/* The rev limiter cuts the torque at the top. */
		const float engineTorque = m_engineRPM < m_settings.maxRPM ? input * m_settings.maxEngineTorque * m_settings.engineTorqueCurve.lookup(normalised(m_engineRPM)) : 0.0F;
		// Must run before applyAids(), which limits the drive torques written here.
		this->distributeTorque(engineTorque);

		Base::StaticVector< float, 8 > requested;

		for ( const auto & wheel : m_settings.wheels )
		{
			requested.push_back(wheel.maxBrakeTorque * m_brake);
		}

		this->applyAids(requested);

		for ( size_t index = 0; index < m_wheels.size(); ++index )
		{
			// Only the foot brake is scaled by the anti-lock; the hand brake is added in full and
			// can still lock a wheel.
			m_wheels[index].brakeTorque = requested[index] * m_wheels[index].brakeFactor + m_handBrake * m_settings.wheels[index].maxHandBrakeTorque;
		}
	}

	void
	VehicleController::finishStep (float dt) noexcept
	{
		if ( !(dt > 0.0F) )
		{
			return;
		}

		for ( auto & wheel : m_wheels )
		{
			// The wrap keeps the angle small, so precision does not fade over a long drive. The
			// result keeps its sign: it lies strictly between minus and plus one turn.
			wheel.rotation = std::fmod(wheel.angularVelocity * dt + wheel.rotation, TwoPi);
		}
	}
}
