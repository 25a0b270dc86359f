#pragma once

/* A small physics pass for the solver's scenarios: bodies carrying a collision model over a static ground box, their
 * contacts from the narrow phase, one soft-step solve per 1/60 s cycle, and the frames written back. The scene's own
 * pass is built elsewhere; this one only feeds the solver the way the scene does (its pairs from a sweep over the bounds). Bullet's btDiscreteDynamicsWorld
 * runs the same scene beside it. */

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/SoftStepSolver.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Support/BulletReference.hpp"

namespace Ovl::Tests
{
	/** One body of a scenario: a sphere or a box, static when its mass is 0. */
	struct ScenarioBody
	{
		std::unique_ptr< Physics::CollisionModelInterface > model;
		Base::Math::CartesianFrame< float > frame;
		float mass{0.0F};
		/** Local inertia diagonal. */
		Base::Math::Vector< 3, float > inertia{};
		Base::Math::Vector< 3, float > linearVelocity{};
		Base::Math::Vector< 3, float > angularVelocity{};
		Base::Math::Quaternion< float > orientation{};
		float friction{0.5F};
		float restitution{0.0F};
		/** Bullet's side: the shape in its local frame. */
		std::unique_ptr< btCollisionShape > bulletShape;
	};

	class SolverPass final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			static constexpr float CycleDuration{1.0F / 60.0F};
			static constexpr float Margin{0.02F};

			Vector3 gravity{0.0F, -9.807F, 0.0F};

			/** A sphere of a radius and mass (0: static) at a position. */
			size_t
			addSphere (const Vector3 & position, float radius, float mass, float restitution = 0.0F)
			{
				auto & body = m_bodies.emplace_back();
				body.model = std::make_unique< Physics::SphereCollisionModel >(radius, true);
				body.frame = Base::Math::CartesianFrame< float >{position};
				body.mass = mass;
				const float moment = 0.4F * mass * radius * radius;
				body.inertia = {moment, moment, moment};
				body.restitution = restitution;
				body.bulletShape = std::make_unique< btSphereShape >(radius);

				return m_bodies.size() - 1;
			}

			/** A box of half extents and mass (0: static) centred at a position. */
			size_t
			addBox (const Vector3 & position, const Vector3 & half, float mass, float restitution = 0.0F)
			{
				auto & body = m_bodies.emplace_back();
				body.model = std::make_unique< Physics::BoxCollisionModel >(Base::Math::Space3D::AACuboid< float >{half, -half}, true);
				body.frame = Base::Math::CartesianFrame< float >{position};
				body.mass = mass;
				const Vector3 e = half * 2.0F;
				body.inertia = Vector3{e[1] * e[1] + e[2] * e[2], e[0] * e[0] + e[2] * e[2], e[0] * e[0] + e[1] * e[1]} * (mass / 12.0F);
				body.restitution = restitution;
				auto shape = std::make_unique< btBoxShape >(toBullet(half));
				shape->setMargin(0.0F);
				body.bulletShape = std::move(shape);

				return m_bodies.size() - 1;
			}

			[[nodiscard]] ScenarioBody & body (size_t index) noexcept { return m_bodies[index]; }
			[[nodiscard]] const std::vector< ScenarioBody > & bodies () const noexcept { return m_bodies; }
			[[nodiscard]] const std::vector< Physics::SoftStepSolver::Manifold > & lastManifolds () const noexcept { return m_manifolds; }

			/** One cycle: contacts of every pair with a moving body, then the solve, then the frames. */
			void
			cycle ()
			{
				this->gatherBodies();
				this->gatherContacts();
				std::vector< Physics::SoftStepSolver::Wheel > wheels;
				m_solver.step(m_solved, m_manifolds, wheels, gravity, CycleDuration);
				this->writeBack();
			}

			/** Kinetic plus potential energy (the ground at y = 0). */
			[[nodiscard]]
			double
			energy () const noexcept
			{
				double total = 0.0;

				for ( const auto & body : m_bodies )
				{
					if ( body.mass > 0.0F )
					{
						const auto & v = body.linearVelocity;
						const auto & w = body.angularVelocity;
						total += 0.5 * body.mass * v.squaredLength() + 0.5 * (body.inertia[0] * w[0] * w[0] + body.inertia[1] * w[1] * w[1] + body.inertia[2] * w[2] * w[2]);
						total += static_cast< double >(body.mass) * -gravity[1] * body.frame.position()[1];
					}
				}

				return total;
			}

			/** FNV-1a over the bits of every body's position, orientation and velocities. */
			[[nodiscard]]
			uint64_t
			stateHash () const noexcept
			{
				uint64_t hash{0xcbf29ce484222325ULL};
				const auto mix = [&hash] (float value) noexcept {
					uint32_t bits;
					std::memcpy(&bits, &value, sizeof(bits));

					for ( int byte = 0; byte < 4; ++byte )
					{
						hash = (hash ^ ((bits >> (byte * 8)) & 0xFFU)) * 0x100000001b3ULL;
					}
				};

				for ( const auto & body : m_bodies )
				{
					for ( int axis = 0; axis < 3; ++axis )
					{
						mix(body.frame.position()[axis]);
						mix(body.linearVelocity[axis]);
						mix(body.angularVelocity[axis]);
					}

					mix(body.orientation.x());
					mix(body.orientation.y());
					mix(body.orientation.z());
					mix(body.orientation.w());
				}

				return hash;
			}

		private:

			void
			gatherBodies ()
			{
				m_solved.resize(m_bodies.size());

				for ( size_t index = 0; index < m_bodies.size(); ++index )
				{
					const auto & body = m_bodies[index];
					auto & solved = m_solved[index];
					const bool moving = body.mass > 0.0F;

					solved = {};
					solved.position = body.frame.position();
					solved.orientation = body.orientation;
					solved.linearVelocity = body.linearVelocity;
					solved.angularVelocity = body.angularVelocity;
					solved.inverseMass = moving ? 1.0F / body.mass : 0.0F;
					solved.affectedByGravity = moving ? 1 : 0;
					solved.awake = moving ? 1 : 0;

					if ( moving )
					{
						/* R diag(1/I) Rᵀ. */
						const auto rotation = Base::Math::Matrix< 3, float >{body.frame.getRotationMatrix3()};
						auto inverseLocal = Base::Math::Matrix< 3, float >::zero();
						for ( size_t axis = 0; axis < 3; ++axis )
						{
							inverseLocal(axis, axis) = 1.0F / body.inertia[axis];
						}
						solved.inverseInertiaWorld = rotation * inverseLocal * rotation.transposed();
					}
				}
			}

			/* The pairs whose bounds, grown by the margin, overlap: a sweep along X, then sorted as (a, b) so that the
			 * manifolds come in the order of a loop over every pair. */
			void
			gatherCandidatePairs ()
			{
				m_bounds.resize(m_bodies.size());
				m_order.resize(m_bodies.size());

				for ( uint32_t index = 0; index < m_bodies.size(); ++index )
				{
					auto bounds = m_bodies[index].model->getAABB(m_bodies[index].frame);
					bounds.minimum -= Vector3::fill(Margin);
					bounds.maximum += Vector3::fill(Margin);
					m_bounds[index] = bounds;
					m_order[index] = index;
				}

				std::sort(m_order.begin(), m_order.end(), [this] (uint32_t lhs, uint32_t rhs) {
					return m_bounds[lhs].minimum[0] < m_bounds[rhs].minimum[0] || (m_bounds[lhs].minimum[0] == m_bounds[rhs].minimum[0] && lhs < rhs);
				});

				m_pairs.clear();

				for ( size_t first = 0; first < m_order.size(); ++first )
				{
					const auto a = m_order[first];

					for ( size_t second = first + 1; second < m_order.size() && m_bounds[m_order[second]].minimum[0] <= m_bounds[a].maximum[0]; ++second )
					{
						const auto b = m_order[second];

						if ( (m_bodies[a].mass <= 0.0F && m_bodies[b].mass <= 0.0F) ||
							 m_bounds[a].minimum[1] > m_bounds[b].maximum[1] || m_bounds[b].minimum[1] > m_bounds[a].maximum[1] ||
							 m_bounds[a].minimum[2] > m_bounds[b].maximum[2] || m_bounds[b].minimum[2] > m_bounds[a].maximum[2] )
						{
							continue;
						}

						m_pairs.emplace_back(std::min(a, b), std::max(a, b));
					}
				}

				std::sort(m_pairs.begin(), m_pairs.end());
			}

			void
			gatherContacts ()
			{
				this->gatherCandidatePairs();
				m_manifolds.clear();

				for ( const auto & [a, b] : m_pairs )
				{
					Physics::NarrowPhase::Manifold contacts;

					if ( !Physics::NarrowPhase::generate(*m_bodies[a].model, m_bodies[a].frame, *m_bodies[b].model, m_bodies[b].frame, Margin, contacts) )
					{
						continue;
					}

					auto & manifold = m_manifolds.emplace_back();
					manifold.normal = contacts.normal;
					manifold.indexA = a;
					manifold.indexB = b;
					manifold.key.values = {a, b, 0};
					manifold.friction = std::sqrt(m_bodies[a].friction * m_bodies[b].friction);
					manifold.restitution = std::max(m_bodies[a].restitution, m_bodies[b].restitution);

					for ( const auto & contact : contacts.points )
					{
						Physics::SoftStepSolver::ManifoldPoint point;
						point.position = contact.position;
						/* The depth includes the first shape's margin. */
						point.separation = Margin - contact.depth;
						point.id = contact.featureId;
						manifold.points.push_back(point);
					}
				}
			}

			void
			writeBack ()
			{
				for ( size_t index = 0; index < m_bodies.size(); ++index )
				{
					auto & body = m_bodies[index];
					const auto & solved = m_solved[index];

					if ( body.mass <= 0.0F )
					{
						continue;
					}

					body.linearVelocity = solved.linearVelocity;
					body.angularVelocity = solved.angularVelocity;
					body.orientation = solved.orientation;
					body.frame = Base::Math::CartesianFrame< float >{solved.position, solved.orientation * Vector3{0, 1, 0}, solved.orientation * Vector3{0, 0, 1}};
				}
			}

			std::vector< ScenarioBody > m_bodies;
			std::vector< Physics::SoftStepSolver::Body > m_solved;
			std::vector< Physics::SoftStepSolver::Manifold > m_manifolds;
			std::vector< Base::Math::Space3D::AACuboid< float > > m_bounds;
			std::vector< uint32_t > m_order;
			std::vector< std::pair< uint32_t, uint32_t > > m_pairs;
			Physics::SoftStepSolver m_solver;
	};

	/**
	 * How far soft contacts let box `level` (1 at the bottom) of a column of `count` unit boxes of 1 kg sink below where
	 * rigid contacts hold it. At steady state a point carrying an impulse P per sub-step sits P / (m_eff h² ω²) deep
	 * (ω = 2π 30 Hz); the four corners of a box share its load, a corner's effective mass being 1/4 kg on the ground
	 * (1 + 3 from the rotation) and 1/8 kg between two boxes. Each box sinks by the yield of every contact below it.
	 */
	[[nodiscard]]
	inline float
	softColumnYield (size_t level, size_t count, float gravity = 9.807F) noexcept
	{
		const float omega = 2.0F * 3.14159265F * 30.0F;
		const float yieldPerKilogram = gravity / (omega * omega);
		float sunk = 0.0F;

		for ( size_t index = 1; index <= level; ++index )
		{
			const auto load = static_cast< float >(count + 1 - index);
			const float effectiveMass = index == 1 ? 0.25F : 0.125F;
			sunk += load / 4.0F / effectiveMass * yieldPerKilogram;
		}

		return sunk;
	}

	/** The same scene in Bullet's discrete dynamics world: 1/60 s cycles of 4 sub-steps of 1/240 s. */
	class BulletWorld final
	{
		public:

			explicit BulletWorld (const SolverPass & pass, int iterations = 10)
				: m_dispatcher{&m_configuration}, m_world{&m_dispatcher, &m_broadphase, &m_solver, &m_configuration}
			{
				m_world.setGravity(toBullet(pass.gravity));
				m_world.getSolverInfo().m_numIterations = iterations;

				for ( const auto & body : pass.bodies() )
				{
					btTransform transform;
					transform.setIdentity();
					transform.setOrigin(toBullet(body.frame.position()));
					auto state = std::make_unique< btDefaultMotionState >(transform);
					btRigidBody::btRigidBodyConstructionInfo info{body.mass, state.get(), body.bulletShape.get(), toBullet(body.inertia)};
					info.m_friction = body.friction;
					info.m_restitution = body.restitution;
					auto rigid = std::make_unique< btRigidBody >(info);
					rigid->setLinearVelocity(toBullet(body.linearVelocity));
					rigid->setActivationState(DISABLE_DEACTIVATION);
					m_world.addRigidBody(rigid.get());
					m_states.push_back(std::move(state));
					m_bodies.push_back(std::move(rigid));
				}
			}

			BulletWorld (const BulletWorld &) = delete;
			BulletWorld & operator= (const BulletWorld &) = delete;

			~BulletWorld ()
			{
				for ( auto & body : m_bodies )
				{
					m_world.removeRigidBody(body.get());
				}
			}

			void cycle () { m_world.stepSimulation(SolverPass::CycleDuration, 4, SolverPass::CycleDuration / 4.0F); }

			/**
			 * @brief Lets the moving bodies sleep, island by island, once below a speed (m/s) and a turn rate (rad/s) for
			 * a time (s); they never sleep otherwise. The time is Bullet's, shared by every world of the program.
			 */
			void
			allowSleeping (float linearSpeed, float angularSpeed, float seconds) noexcept
			{
				gDeactivationTime = seconds;

				for ( auto & body : m_bodies )
				{
					if ( !body->isStaticOrKinematicObject() )
					{
						body->setSleepingThresholds(linearSpeed, angularSpeed);
						body->forceActivationState(ACTIVE_TAG);
						body->setDeactivationTime(0.0F);
					}
				}
			}

			/** @brief How many moving bodies sleep. */
			[[nodiscard]]
			size_t
			sleepingBodies () const noexcept
			{
				size_t sleeping = 0;

				for ( const auto & body : m_bodies )
				{
					sleeping += !body->isStaticOrKinematicObject() && body->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
				}

				return sleeping;
			}

			[[nodiscard]] Base::Math::Vector< 3, float > position (size_t index) const { return fromBullet(m_bodies[index]->getWorldTransform().getOrigin()); }
			[[nodiscard]] Base::Math::Vector< 3, float > velocity (size_t index) const { return fromBullet(m_bodies[index]->getLinearVelocity()); }

		private:

			btDefaultCollisionConfiguration m_configuration;
			btCollisionDispatcher m_dispatcher;
			btDbvtBroadphase m_broadphase;
			btSequentialImpulseConstraintSolver m_solver;
			btDiscreteDynamicsWorld m_world;
			std::vector< std::unique_ptr< btDefaultMotionState > > m_states;
			std::vector< std::unique_ptr< btRigidBody > > m_bodies;
	};
}
