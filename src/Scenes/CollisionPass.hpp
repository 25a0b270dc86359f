#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "GroundLevelInterface.hpp"
#include "Physics/CharacterController.hpp"
#include "Physics/CollisionModelInterface.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/SoftStepSolver.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"

/* The helpers of a scene's collision pass: which bodies the solver moves, how contacts become solver manifolds, the
 * visitors of the ground triangles and the world a character steps through. Logics thread, inside the pass. */

namespace Ovl::Physics
{
	class MovableTrait;
}

namespace Ovl::Scenes::Component
{
	class CharacterController;
	class Vehicle;
}

namespace Ovl::Scenes
{
	class AbstractEntity;

	using CollisionFrame = Base::Math::CartesianFrame< float >;
	using CollisionBox = Base::Math::Space3D::AACuboid< float >;
	using CollisionVector3 = Base::Math::Vector< 3, float >;

	/** @brief The key of a ground manifold's second body (all bits set). */
	inline constexpr uint64_t GroundManifoldKey{~uint64_t{0}};

	/** @brief The contact margin of the pass: speculative contacts within it, boxes grown by it. */
	inline constexpr float CollisionMargin{0.02F};

	/** @brief Where a kinematic body's centre of mass was, and in which pass. */
	struct KinematicCentre
	{
		CollisionVector3 centre{};
		uint64_t pass{0};
	};

	/** @brief Kinematic centres by creation number. */
	using KinematicCentres = std::unordered_map< uint64_t, KinematicCentre >;

	/** @brief One obstacle of the continuous-collision stage of the collision pass. */
	struct ContinuousObstacle
	{
		/** The entity's world frame; a moving obstacle's is moved to its end-of-step place. */
		CollisionFrame frame;
		CollisionBox worldBox;
		/** The entity's model (not owned). */
		const Physics::CollisionModelInterface * model{nullptr};
		/** The entity's slot in the pass. */
		uint32_t bodyIndex{0};
		/** The entity's body is solved and awake. */
		bool moving{false};
	};

	/**
	 * @brief One element of the physics octree in the pair sweep: its world box grown by the contact margin, its slot in
	 * the pass, its place in the depth-first walk of the octree, and its sector as the range of the sectors' walk numbers
	 * that its subtree covers.
	 */
	struct PairSweepEntry
	{
		CollisionBox grownBox;
		uint32_t slot{0};
		uint32_t walkOrder{0};
		uint32_t sectorFirst{0};
		uint32_t sectorEnd{0};
		/** The element has a collision model and a movable trait: a pair needs one such element. */
		bool active{false};
	};

	/**
	 * @brief A pair of slots the sweep found, with its key in the octree walk: the walk order of the element whose sector
	 * the walk was in (the later one's, or the first one's in one sector), 1 when the other is in an ancestor sector (0 in
	 * the same one), then the other's walk order (walk orders stay below 2^31).
	 */
	struct PairCandidate
	{
		uint64_t key{0};
		uint32_t firstSlot{0};
		uint32_t secondSlot{0};
	};

	/**
	 * @brief The workspace of a scene's collision pass: its solver and the tables of one pass, which keep their
	 * storage from pass to pass, with what a pass remembers for the next.
	 * @note Owned by the scene for its whole life. Under the scene's physics octree mutex, except the running thread,
	 * which any thread reads.
	 */
	struct CollisionPassWorkspace
	{
		std::vector< Physics::SoftStepSolver::Body > bodies;
		std::vector< std::shared_ptr< AbstractEntity > > entities;
		std::vector< Physics::SoftStepSolver::Manifold > manifolds;
		std::vector< Physics::SoftStepSolver::Wheel > wheels;
		/** @brief Per wheel record: its vehicle and the wheel's index in it. */
		std::vector< std::pair< std::shared_ptr< Component::Vehicle >, uint32_t > > wheelOwners;
		std::unordered_map< const AbstractEntity *, uint32_t > bodyIndexByEntity;
		/** @brief Per slot of the pass: the entity's world frame and world box at the start of the step. */
		std::vector< CollisionFrame > frames;
		std::vector< CollisionBox > worldBoxes;
		std::unordered_map< const AbstractEntity *, uint32_t > slotByEntity;
		/** @brief Per slot of the pass: its body index (the slot, or 0 for an entity on the world body). */
		std::vector< uint32_t > bodyIndexBySlot;
		std::vector< std::shared_ptr< AbstractEntity > > pairWalkStack;
		/** @brief The entries of the pair sweep (sorted along its axis) and those whose box is not a number on it. */
		std::vector< PairSweepEntry > pairSweepEntries;
		std::vector< PairSweepEntry > pairSweepUnsorted;
		/** @brief The pairs the sweep found, in the order of the octree walk once sorted. */
		std::vector< PairCandidate > pairCandidates;
		/** @brief Each kinematic body's centre of mass with the pass that saw it; stale entries are dropped. */
		KinematicCentres kinematicPreviousCenters;
		std::vector< ContinuousObstacle > continuousObstacles;
		std::vector< uint32_t > obstacleIndexByBody;
		std::vector< std::pair< float, uint32_t > > movingObstacleOrder;
		/** @brief The largest X extent among the moving obstacles. */
		float widestMovingObstacle{0.0F};
		std::vector< uint64_t > wakingIslandKeys;
		std::vector< uint32_t > islandParents;
		std::vector< uint8_t > islandMaySleep;
		std::vector< uint64_t > islandKeys;
		/** @brief The world boxes of the last pass's entities by creation number, to wake what a departed entity supported. */
		std::unordered_map< uint64_t, CollisionBox > lastBodyBoxes;
		std::unordered_map< uint64_t, CollisionBox > currentBodyBoxes;
		std::vector< CollisionBox > departedBoxes;
		std::vector< std::shared_ptr< Component::CharacterController > > characterControllers;
		Physics::SoftStepSolver solver;
		/** @brief The passes run so far (the kinematic centres are dated with it). */
		uint64_t passCount{0};
		/** @brief The ground the last pass saw: another one wakes every sleeper. */
		const GroundLevelInterface * lastPassGround{nullptr};
		/** @brief The thread running a pass now; none between passes. */
		std::atomic< std::thread::id > thread{};
	};

	/**
	 * @brief Whether the solver moves an entity's body: a trait whose movable switch is on, no character controller, and
	 * no collision model or one that is not a triangle mesh. False without a trait.
	 */
	[[nodiscard]]
	bool isSolvedBody (const AbstractEntity & entity, const Physics::MovableTrait * trait) noexcept;

	/**
	 * @brief Appends one solver manifold for a contact that has points (nothing otherwise): the normal, each point with
	 * separation 0.02 − depth and its feature id, the three keys, the two bodies, friction and restitution.
	 */
	void appendManifold (const Physics::NarrowPhase::Manifold & contact, uint32_t bodyA, uint32_t bodyB, uint64_t keyA, uint64_t keyB, uint64_t featureKey, float friction, float restitution, std::vector< Physics::SoftStepSolver::Manifold > & manifolds);

	/** @brief The box covering a capsule at its start and moved by a displacement. */
	[[nodiscard]]
	CollisionBox sweptCapsuleBounds (const Base::Math::Space3D::Capsule< float > & capsule, const CollisionVector3 & displacement) noexcept;

	/**
	 * @brief An entity's local centre of mass scaled by its frame: the body properties' one when set, else its model's
	 * offset, else zero.
	 */
	[[nodiscard]]
	CollisionVector3 scaledCenterOfMass (const AbstractEntity & entity, const CollisionFrame & frame) noexcept;

	/** @brief The rotation of a frame: columns right (upward × backward, normalised), upward and backward. */
	[[nodiscard]]
	Base::Math::Matrix< 3, float > frameRotation (const CollisionFrame & frame) noexcept;

	/** @brief Whether two boxes overlap, each grown by a slack (touching counts). */
	[[nodiscard]]
	bool boxesOverlap (const CollisionBox & first, const CollisionBox & second, float slack = 0.0F) noexcept;

	/** @brief A box grown by a distance on every side. */
	[[nodiscard]]
	CollisionBox grownBox (const CollisionBox & box, float distance) noexcept;

	/** @brief One mesh triangle in the world: its vertices, unit face normal (flipped for a mirroring placement), active edges and index. */
	struct WorldMeshTriangle
	{
		Physics::NarrowPhase::Triangle triangle;
		CollisionVector3 normal;
		uint8_t activeEdges{0};
		uint32_t index{0};
	};

	/**
	 * @brief Calls visitor(WorldMeshTriangle) for each triangle of a placed mesh whose own box overlaps a world box,
	 * walking the mesh's hierarchy over the box brought into mesh space; degenerate triangles are skipped.
	 */
	template< typename visitor_t >
	void
	forEachMeshTriangle (const Physics::TriangleMeshCollisionModel & model, const CollisionFrame & frame, const CollisionBox & worldBox, visitor_t && visitor)
	{
		const auto & mesh = model.mesh();
		const auto transform = Physics::TriangleMeshCollisionModel::WorldTransform::of(frame);

		if ( mesh == nullptr || !transform.valid )
		{
			return;
		}

		CollisionVector3 localMinimum;
		CollisionVector3 localMaximum;
		transform.localBounds(worldBox.minimum, worldBox.maximum, localMinimum, localMaximum);

		const auto & triangles = mesh->triangles();
		const auto & activeEdges = mesh->activeEdges();

		mesh->forEachOverlapping(localMinimum, localMaximum, [&] (uint32_t index) {
			const auto & local = triangles[index];

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const auto low = std::min({local.vertices[0][axis], local.vertices[1][axis], local.vertices[2][axis]});
				const auto high = std::max({local.vertices[0][axis], local.vertices[1][axis], local.vertices[2][axis]});

				if ( high < localMinimum[axis] || low > localMaximum[axis] )
				{
					return;
				}
			}

			WorldMeshTriangle world;
			world.triangle.vertices = {transform.toWorld(local.vertices[0]), transform.toWorld(local.vertices[1]), transform.toWorld(local.vertices[2])};
			auto normal = CollisionVector3::crossProduct(world.triangle.vertices[1] - world.triangle.vertices[0], world.triangle.vertices[2] - world.triangle.vertices[0]);

			if ( normal.squaredLength() <= 1e-12F )
			{
				return;
			}

			normal = normal.normalized();
			world.normal = transform.mirrored ? -normal : normal;
			world.activeEdges = index < activeEdges.size() ? activeEdges[index] : uint8_t{0x07};
			world.index = index;

			visitor(world);
		});
	}

	/**
	 * @brief Casts a wheel's sphere along its sweep against the ground triangles and keeps the nearest hit whose normal
	 * points up (Y > 0), lies within the contact angle of the up axis and is nearer than the best kept.
	 */
	class WheelGroundCast final : public GroundTriangleVisitor
	{
		public:

			WheelGroundCast (const Base::Math::Space3D::Sphere< float > & sphere, const CollisionVector3 & sweep, const CollisionVector3 & up, float minimumCosine) noexcept
				: m_sphere{sphere}, m_sweep{sweep}, m_up{up}, m_minimumCosine{minimumCosine}
			{
			}

			void onTriangle (const Triangle & triangle, uint32_t triangleIndex) override;

			[[nodiscard]] bool found () const noexcept { return m_found; }
			[[nodiscard]] const Physics::NarrowPhase::CastHit & hit () const noexcept { return m_hit; }

		private:

			Base::Math::Space3D::Sphere< float > m_sphere;
			CollisionVector3 m_sweep;
			CollisionVector3 m_up;
			float m_minimumCosine;
			Physics::NarrowPhase::CastHit m_hit{};
			bool m_found{false};
	};

	/** @brief The height of a model's centre over the first ground triangle under it (negative below) and that triangle's upward normal. */
	class GroundHeightProbe final : public GroundTriangleVisitor
	{
		public:

			GroundHeightProbe (const Physics::CollisionModelInterface & model, const CollisionFrame & frame) noexcept
				: m_model{model}, m_frame{frame}
			{
			}

			void onTriangle (const Triangle & triangle, uint32_t triangleIndex) override;

			[[nodiscard]] bool found () const noexcept { return m_found; }
			[[nodiscard]] float height () const noexcept { return m_height; }
			[[nodiscard]] const CollisionVector3 & normal () const noexcept { return m_normal; }

		private:

			const Physics::CollisionModelInterface & m_model;
			const CollisionFrame & m_frame;
			CollisionVector3 m_normal{0.0F, 1.0F, 0.0F};
			float m_height{0.0F};
			bool m_found{false};
	};

	/** @brief Appends a ground manifold (body B 0, key B all ones, feature triangle index + 1) for each ground triangle a model touches. */
	class GroundContactCollector final : public GroundTriangleVisitor
	{
		public:

			GroundContactCollector (const Physics::CollisionModelInterface & model, const CollisionFrame & frame, uint32_t bodyIndex, uint64_t key, float friction, float restitution, std::vector< Physics::SoftStepSolver::Manifold > & manifolds) noexcept
				: m_model{model}, m_frame{frame}, m_manifolds{manifolds}, m_key{key}, m_bodyIndex{bodyIndex}, m_friction{friction}, m_restitution{restitution}
			{
			}

			void onTriangle (const Triangle & triangle, uint32_t triangleIndex) override;

		private:

			const Physics::CollisionModelInterface & m_model;
			const CollisionFrame & m_frame;
			std::vector< Physics::SoftStepSolver::Manifold > & m_manifolds;
			Physics::NarrowPhase::Manifold m_contact;
			uint64_t m_key;
			uint32_t m_bodyIndex;
			float m_friction;
			float m_restitution;
	};

	/** @brief The earliest hit of a model's core swept along a displacement against a ground triangle facing up, not started inside. */
	class ContinuousGroundSweep final : public GroundTriangleVisitor
	{
		public:

			ContinuousGroundSweep (const Physics::CollisionModelInterface & model, const CollisionFrame & frame, const CollisionVector3 & displacement) noexcept
				: m_model{model}, m_frame{frame}, m_displacement{displacement}
			{
			}

			void onTriangle (const Triangle & triangle, uint32_t triangleIndex) override;

			[[nodiscard]] bool found () const noexcept { return m_found; }
			[[nodiscard]] float fraction () const noexcept { return m_fraction; }
			[[nodiscard]] const CollisionVector3 & normal () const noexcept { return m_normal; }
			[[nodiscard]] const CollisionVector3 & point () const noexcept { return m_point; }

		private:

			const Physics::CollisionModelInterface & m_model;
			const CollisionFrame & m_frame;
			CollisionVector3 m_displacement;
			CollisionVector3 m_normal{};
			CollisionVector3 m_point{};
			float m_fraction{1.0F};
			bool m_found{false};
	};

	/**
	 * @brief The world a character of the pass steps through: the scene ground (key 0) and the other entities of the
	 * pass (key creation number + 1, body index their place in the list). Pushing acts on a solved body's trait, and
	 * such a body never pushes the character back.
	 * @note Built per character with its own index in the list, which it ignores. Logics thread, inside the pass.
	 */
	class SceneCharacterWorld final : public Physics::CharacterWorldInterface
	{
		public:

			/**
			 * @param pass The number of the current pass: a kinematic centre recorded at pass − 1 gives the obstacle's
			 * velocity, an older one none.
			 */
			SceneCharacterWorld (const GroundLevelInterface * ground, const std::vector< std::shared_ptr< AbstractEntity > > & entities, const KinematicCentres & kinematicCentres, uint64_t pass, uint32_t selfIndex, float timeStep) noexcept
				: m_ground{ground}, m_entities{entities}, m_kinematicCentres{kinematicCentres}, m_pass{pass}, m_selfIndex{selfIndex}, m_timeStep{timeStep}
			{
			}

			bool sweep (const Base::Math::Space3D::Capsule< float > & capsule, const Vector3 & displacement, Hit & hit) const noexcept override;

			/** @brief The push-out from the ground and the obstacles the character does not push (a solved body it overlaps is the solver's to separate). */
			[[nodiscard]]
			Vector3 penetrationCorrection (const Base::Math::Space3D::Capsule< float > & capsule) const noexcept override;

			void push (uint32_t bodyIndex, const Vector3 & point, const Vector3 & impulse) noexcept override;

		private:

			/** @brief The velocity of an obstacle: its trait's for a solved body, measured from its last centre for a kinematic one. */
			[[nodiscard]]
			Vector3 obstacleVelocity (const AbstractEntity & entity) const noexcept;

			/**
			 * @brief Calls visitor(index, entity, model, world frame) for each entity of the list that takes part (not the
			 * character, a model, not excluded from physics) and whose world box meets the query box.
			 */
			template< typename visitor_t >
			void forEachObstacle (const CollisionBox & query, visitor_t && visitor) const;

			const GroundLevelInterface * m_ground;
			const std::vector< std::shared_ptr< AbstractEntity > > & m_entities;
			const KinematicCentres & m_kinematicCentres;
			uint64_t m_pass;
			uint32_t m_selfIndex;
			float m_timeStep;
	};
}
