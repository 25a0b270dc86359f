#pragma once

#include <cstdint>
#include <utility>

#include "Base/Math/Vector.hpp"
#include "Base/StaticVector.hpp"
#include "PiecewiseCurve.hpp"

namespace Ovl::Physics
{
	/** @brief One wheel of a vehicle: lengths in metres, angles in radians, torques in N·m. */
	struct WheelSettings
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/** Suspension mount in the vehicle's local frame. */
		Vector3 position{};
		/** Unit direction from the mount towards the wheel. */
		Vector3 suspensionDirection{0.0F, -1.0F, 0.0F};
		/** Unit rolling direction, square to the suspension. */
		Vector3 forward{0.0F, 0.0F, -1.0F};
		PiecewiseCurve longitudinalCurve;
		PiecewiseCurve lateralCurve;
		float radius{0.3F};
		float lengthA{0.0F};
		float lengthB{0.0F};
		float restLength{0.3F};
		float frequency{1.5F};
		float dampingRatio{0.5F};
		/** 0: not steered. */
		float maxSteerAngle{0.0F};
		float maxBrakeTorque{1500.0F};
		float maxHandBrakeTorque{0.0F};
		float inertia{0.9F};
		float spinDamping{0.2F};
	};

	/** @brief A differential between two wheels. */
	struct DifferentialSettings
	{
		uint32_t leftWheel{0};
		uint32_t rightWheel{1};
		/** Final-drive ratio. */
		float ratio{3.42F};
		/** Share of the torque sent to the left wheel. */
		float split{0.5F};
		/** Limited-slip torque bias ratio (1: open). */
		float biasRatio{1.4F};
		/** Weight in the engine torque and in the drive-shaft averages. */
		float torqueShare{1.0F};
	};

	/** @brief Everything a vehicle is made of. */
	struct VehicleSettings
	{
		Base::StaticVector< WheelSettings, 8 > wheels;
		Base::StaticVector< DifferentialSettings, 4 > differentials;
		PiecewiseCurve engineTorqueCurve;
		float maxEngineTorque{500.0F};
		float idleRPM{1000.0F};
		float maxRPM{6000.0F};
		float engineInertia{0.5F};
		float engineDamping{0.2F};
		Base::StaticVector< float, 8 > forwardGearRatios;
		Base::StaticVector< float, 2 > reverseGearRatios;
		float shiftTime{0.2F};
		float clutchEngageTime{0.3F};
		float minShiftInterval{0.5F};
		float upshiftRPM{4000.0F};
		float downshiftRPM{2000.0F};
		float maxContactSlope{0.7853982F};
		float ackermannFactor{1.0F};
		float tractionControlLimit{1.0F};
		float antiLockLimit{1.0F};
		float antiLockMinimumSpeed{1.0F};
		bool tractionControl{false};
		bool antiLock{false};

		/** @brief Gives every wheel the default tyre curves, and the vehicle the default engine curve and gear ratios. */
		void useDefaultCurvesAndRatios ();

		/** @brief True when every rule holds (finite values, units, ranges, indices). */
		[[nodiscard]]
		bool isValid () const noexcept;
	};

	/** @brief The state of one wheel, written by the controller and copied back from the solver by the scene. */
	struct WheelState
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		Vector3 contactPoint{};
		Vector3 contactNormal{0.0F, 1.0F, 0.0F};
		float angularVelocity{0.0F};
		/** Roll angle for display, within (−2π, 2π). */
		float rotation{0.0F};
		float steerAngle{0.0F};
		float suspensionLength{0.0F};
		float driveTorque{0.0F};
		float brakeTorque{0.0F};
		/** Aid factors, 1 = no intervention. */
		float tractionFactor{1.0F};
		float brakeFactor{1.0F};
		float longitudinalSpeed{0.0F};
		/** N. */
		float load{0.0F};
		float slipRatio{0.0F};
		float slipAngle{0.0F};
		float suspensionImpulse{0.0F};
		float longitudinalImpulse{0.0F};
		float lateralImpulse{0.0F};
		bool contact{false};
	};

	/**
	 * @brief The drive train and driver of one wheeled vehicle: inputs become per-wheel steering angles, drive and
	 * brake torques once per cycle; the scene carries them to the solver's wheels and back. It never touches a body.
	 * @note Inert until setup() succeeds. Owned by the vehicle component; logics thread only.
	 */
	class VehicleController final
	{
		public:

			/** @brief rpm per rad/s. */
			static constexpr float RPMPerRadianPerSecond{9.549296F};

			/** @brief False (nothing changed) for invalid settings; else takes them and resets every state but the inputs. */
			bool setup (const VehicleSettings & settings);

			/** @brief False (nothing changed) when a value is not finite; else stores them clamped (throttle, steering to [−1, 1], brakes to [0, 1]). */
			bool setInput (float throttle, float steering, float brake, float handBrake) noexcept;

			/** @brief The current gear's ratio; 0 in neutral or past the ratio lists. */
			[[nodiscard]]
			float gearRatio () const noexcept;

			/** @brief Engages a gear (no range check): opens the clutch for the shift. */
			void shiftTo (int gear) noexcept;

			/** @brief The steering angle a wheel should have for the current input (Ackermann geometry when it applies). */
			[[nodiscard]]
			float targetSteerAngle (size_t wheelIndex) const noexcept;

			/** @brief True when throttle is given or a wheel must still steer; brakes alone do not wake a vehicle. */
			[[nodiscard]]
			bool wantsToMove () const noexcept;

			/** @brief Turns the inputs into steering, gearbox, clutch, engine and wheel torques; ignored for a non-finite speed or dt ≤ 0. */
			void prepareStep (float forwardSpeed, float dt) noexcept;

			/** @brief The aids alone: resets the factors, limits the drive torques (traction control) and sets the anti-lock factors. */
			void applyAids (const Base::StaticVector< float, 8 > & requestedBrakeTorques) noexcept;

			/** @brief Advances every wheel's roll angle. */
			void finishStep (float dt) noexcept;

			[[nodiscard]] const VehicleSettings & settings () const noexcept { return m_settings; }
			[[nodiscard]] const Base::StaticVector< WheelState, 8 > & wheelStates () const noexcept { return m_wheels; }
			[[nodiscard]] Base::StaticVector< WheelState, 8 > & wheelStates () noexcept { return m_wheels; }
			[[nodiscard]] float throttle () const noexcept { return m_throttle; }
			[[nodiscard]] float steering () const noexcept { return m_steering; }
			[[nodiscard]] float brake () const noexcept { return m_brake; }
			[[nodiscard]] float handBrake () const noexcept { return m_handBrake; }
			[[nodiscard]] float engineRPM () const noexcept { return m_engineRPM; }
			[[nodiscard]] float clutch () const noexcept { return m_clutch; }
			[[nodiscard]] int gear () const noexcept { return m_gear; }
			[[nodiscard]] bool usesAckermann () const noexcept { return m_useAckermann; }

		private:

			void shiftAutomatically (float forwardSpeed, float driveShaftRatio, float driveShaftRadius) noexcept;

			void updateClutch (float dt) noexcept;

			void distributeTorque (float engineTorque) noexcept;

			VehicleSettings m_settings;
			Base::StaticVector< WheelState, 8 > m_wheels;
			/* (longitudinal, lateral) of each wheel in the vehicle's plan. */
			Base::StaticVector< std::pair< float, float >, 8 > m_plan;
			float m_throttle{0.0F};
			float m_steering{0.0F};
			float m_brake{0.0F};
			float m_handBrake{0.0F};
			float m_engineRPM{0.0F};
			float m_clutch{0.0F};
			float m_shiftTimer{0.0F};
			float m_clutchTimer{0.0F};
			float m_timeSinceShift{0.0F};
			int m_gear{0};
			bool m_useAckermann{false};
	};
}
