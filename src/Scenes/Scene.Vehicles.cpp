/* The vehicle stage of the collision pass: each awake vehicle's wheels cast against the ground and the other entities
 * into the solver's wheel records, and the solved records read back into the vehicles' wheel states. */

#include "Scene.hpp"

#include <cmath>
#include <optional>

#include "AbstractEntity.hpp"
#include "CollisionPass.hpp"
#include "Component/Vehicle.hpp"
#include "Physics/MovableTrait.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = CollisionVector3;
		using Physics::NarrowPhase::CastHit;

		/** @brief The step of every pass: one sixtieth of a second. */
		constexpr float PassStep{0.016666668F};
		/** @brief The solver's sub-steps per second: a suspension impulse per sub-step times this is a load in newtons. */
		constexpr float SubStepRate{239.99998F};
		/** @brief Below this squared length a forward axis turned into the contact plane is kept as it was. */
		constexpr float DegenerateProjection{1e-6F};

		/** @brief An axis turned by an angle about a unit axis (Rodrigues' rotation). */
		[[nodiscard]]
		Vector3
		turnedAbout (const Vector3 & vector, const Vector3 & axis, float angle) noexcept
		{
			const auto cosine = std::cos(angle);
			const auto sine = std::sin(angle);

			return vector * cosine + Vector3::crossProduct(axis, vector) * sine + axis * (Vector3::dotProduct(axis, vector) * (1.0F - cosine));
		}

		/**
		 * @brief The nearest hit of a wheel's sphere swept against a placed model within the contact angle: for a mesh, the
		 * nearest of its triangles that its faces accept.
		 */
		[[nodiscard]]
		std::optional< CastHit >
		castWheelAgainst (const Base::Math::Space3D::Capsule< float > & sphere, const Vector3 & sweep, const Vector3 & up, float minimumCosine, const Physics::CollisionModelInterface & model, const CollisionFrame & frame, const CollisionBox & query) noexcept
		{
			if ( model.modelType() != Physics::CollisionModelType::TriangleMesh )
			{
				CastHit hit;

				if ( Physics::NarrowPhase::sweepCapsule(sphere, sweep, model, frame, hit) && Vector3::dotProduct(hit.normal, up) >= minimumCosine )
				{
					return hit;
				}

				return std::nullopt;
			}

			const auto & mesh = static_cast< const Physics::TriangleMeshCollisionModel & >(model);
			std::optional< CastHit > best;

			forEachMeshTriangle(mesh, frame, query, [&] (const WorldMeshTriangle & triangle) {
				CastHit hit;

				if ( !Physics::NarrowPhase::sweepCapsule(sphere, sweep, triangle.triangle, hit) || Vector3::dotProduct(hit.normal, up) < minimumCosine )
				{
					return;
				}

				if ( best.has_value() && hit.fraction >= best->fraction )
				{
					return;
				}

				if ( Physics::NarrowPhase::acceptMeshHit(triangle.triangle, triangle.normal, triangle.activeEdges, mesh.isTwoSided(), hit) )
				{
					best = hit;
				}
			});

			return best;
		}
	}

	void
	Scene::castVehicleWheels () const noexcept
	{
		auto & workspace = *m_collisionPass;

		workspace.wheels.clear();
		workspace.wheelOwners.clear();

		for ( uint32_t slot = 1; slot < workspace.entities.size(); ++slot )
		{
			auto & entity = *workspace.entities[slot];
			const auto vehicle = entity.vehicle();
			auto & body = workspace.bodies[slot];

			if ( vehicle == nullptr || vehicle->controller().settings().wheels.empty() || body.movable == nullptr )
			{
				continue;
			}

			auto & controller = vehicle->controller();

			/* A driver's input wakes a parked vehicle, and its island with it at the next pass. */
			if ( body.awake == 0 && controller.wantsToMove() )
			{
				auto & trait = *entity.getMovableTrait();
				body.awake = 1;
				trait.setIslandKey(0);
				trait.setStillCycles(0);
				entity.disableFlag(AbstractEntity::SimulationPaused);
			}

			if ( body.awake == 0 )
			{
				continue;
			}

			const auto & frame = workspace.frames[slot];
			controller.prepareStep(-Vector3::dotProduct(body.linearVelocity, frame.backwardVector()), PassStep);

			for ( size_t wheel = 0; wheel < controller.settings().wheels.size(); ++wheel )
			{
				this->castWheel(slot, *vehicle, wheel);
				workspace.wheelOwners.emplace_back(vehicle, static_cast< uint32_t >(wheel));
			}
		}
	}

	void
	Scene::castWheel (uint32_t vehicleSlot, const Component::Vehicle & vehicle, size_t wheelIndex) const noexcept
	{
		auto & workspace = *m_collisionPass;

		const auto & settings = vehicle.controller().settings();
		const auto & setting = settings.wheels[wheelIndex];
		const auto & state = vehicle.controller().wheelStates()[wheelIndex];
		const auto & frame = workspace.frames[vehicleSlot];
		const auto rotation = frameRotation(frame);

		/* The suspension runs from the attach point towards the ground; the wheel's up axis is against it. */
		const auto attach = frame.position() + rotation * setting.position;
		const auto down = rotation * setting.suspensionDirection;
		const auto up = -down;
		const auto radius = std::abs(setting.radius);
		const auto sweep = down * setting.restLength;
		const Base::Math::Space3D::Capsule< float > sphere{attach, attach, radius};
		const auto query = sweptCapsuleBounds(sphere, sweep);
		const auto minimumCosine = std::cos(settings.maxContactSlope);

		std::optional< CastHit > best;
		uint32_t groundIndex = 0;

		if ( m_groundLevel != nullptr )
		{
			WheelGroundCast cast{{attach, radius}, sweep, up, minimumCosine};
			m_groundLevel->visitTriangles(query, cast);

			if ( cast.found() )
			{
				best = cast.hit();
			}
		}

		for ( uint32_t slot = 1; slot < workspace.entities.size(); ++slot )
		{
			const auto & entity = *workspace.entities[slot];

			if ( slot == vehicleSlot || !entity.hasCollisionModel() || entity.isFlagEnabled(AbstractEntity::PhysicsExcluded) || !boxesOverlap(workspace.worldBoxes[slot], query) )
			{
				continue;
			}

			const auto hit = castWheelAgainst(sphere, sweep, up, minimumCosine, *entity.collisionModel(), workspace.frames[slot], query);

			if ( hit.has_value() && (!best.has_value() || hit->fraction < best->fraction) )
			{
				best = hit;
				groundIndex = workspace.bodyIndexBySlot[slot];
			}
		}

		auto & record = workspace.wheels.emplace_back();
		record.chassisIndex = vehicleSlot;
		record.groundIndex = groundIndex;
		record.longitudinalCurve = &setting.longitudinalCurve;
		record.lateralCurve = &setting.lateralCurve;
		record.restLength = setting.restLength;
		record.radius = radius;
		record.frequency = setting.frequency;
		record.dampingRatio = setting.dampingRatio;
		record.inertia = setting.inertia;
		record.spinDamping = setting.spinDamping;
		record.angularVelocity = state.angularVelocity;
		record.driveTorque = state.driveTorque;
		record.brakeTorque = state.brakeTorque;
		record.contact = best.has_value() ? 1 : 0;

		if ( !best.has_value() )
		{
			record.suspensionLength = setting.restLength;
			record.normal = {0.0F, 1.0F, 0.0F};

			return;
		}

		/* A wheel already in the surface is fully compressed and pushed straight along its suspension. */
		if ( best->initiallyOverlapping )
		{
			record.suspensionLength = 0.0F;
			record.contactPoint = attach + down * radius;
			record.normal = up;
		}
		else
		{
			record.suspensionLength = best->fraction * setting.restLength;
			record.contactPoint = best->point;
			record.normal = best->normal;
		}

		/* The rolling direction steered about the up axis, then laid into the contact plane. */
		const auto turned = turnedAbout(rotation * setting.forward, up, state.steerAngle);
		const auto projected = turned - record.normal * Vector3::dotProduct(turned, record.normal);

		record.forward = projected.squaredLength() > DegenerateProjection ? projected.normalized() : turned;
		record.lateral = Vector3::crossProduct(record.normal, record.forward);
	}

	void
	Scene::readBackWheels () const noexcept
	{
		auto & workspace = *m_collisionPass;

		for ( size_t index = 0; index < workspace.wheels.size(); ++index )
		{
			const auto & record = workspace.wheels[index];
			const auto & [vehicle, wheel] = workspace.wheelOwners[index];
			auto & controller = vehicle->controller();
			auto & state = controller.wheelStates()[wheel];
			const bool contact = record.contact != 0;

			state.contactPoint = record.contactPoint;
			state.contactNormal = record.normal;
			state.angularVelocity = record.angularVelocity;
			state.suspensionLength = record.suspensionLength;
			state.contact = contact;
			state.longitudinalSpeed = contact ? record.longitudinalSpeed : 0.0F;
			state.load = contact ? record.suspensionImpulse * SubStepRate : 0.0F;
			state.slipRatio = record.slipRatio;
			state.slipAngle = record.slipAngle;
			state.suspensionImpulse = record.suspensionImpulse;
			state.longitudinalImpulse = record.longitudinalImpulse;
			state.lateralImpulse = record.lateralImpulse;

			/* The last wheel of its vehicle ends the vehicle's step. */
			if ( index + 1 == workspace.wheels.size() || workspace.wheelOwners[index + 1].first != vehicle )
			{
				controller.finishStep(PassStep);
			}
		}
	}
}
