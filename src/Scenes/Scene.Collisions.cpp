/*
 * Runs one physics pass over the scene's octree, from gathering the entities to writing the solved
 * motion back. resolveCollisions drives the stages in a fixed order, and they hand data on through
 * the shared workspace behind m_collisionPass. Slot 0 of the entity and body tables is an empty
 * static body; from slot 1 on, bodies[i] belongs to entities[i]. Characters move first, then the
 * bodies are laid out, pairs and ground give manifolds, the solver steps them, and the results go
 * back to the movable traits. The accessors expose the workspace's own lists, which the next pass
 * clears.
 */
#include "Scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "AbstractEntity.hpp"
#include "CollisionPass.hpp"
#include "Component/CharacterController.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "GroundLevelInterface.hpp"
#include "Physics/MovableTrait.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Body = Physics::SoftStepSolver::Body;
		using Matrix3 = Base::Math::Matrix< 3, float >;
		using Vector3 = CollisionVector3;
		using Physics::CollisionModelType;

		/** @brief The step of every pass: one sixtieth of a second. */
		constexpr float PassStep{0.016666668F};
		/** @brief A kinematic body's velocity per unit of displacement since its previous pass. */
		constexpr float KinematicVelocityScale{59.999996F};
		/** @brief Above this squared speed a kinematic body wakes the sleepers it touches. */
		constexpr float KinematicWakingSpeedSquared{1.0000001e-6F};
		// Rotations whose quaternion, sine or angle falls below this count as no turn in
		// writeBackBodies; the impact report uses it to tell a vanishing impulse sum.
		constexpr float QuaternionEpsilon{1.1920929e-07F};

		/** @brief Whether a body is moved by the solver and takes part in this pass. */
		[[nodiscard]] bool isAwakeSolved (const Body & body) noexcept { return body.movable != nullptr && body.awake != 0; }

		/** @brief rot(q, v) = v + 2w(q⃗ × v) + 2q⃗ × (q⃗ × v). */
		[[nodiscard]]
		Vector3
		rotated (const Base::Math::Quaternion< float > & rotation, const Vector3 & vector) noexcept
		{
			// Needs a unit quaternion. A quarter turn about Z, (0, 0, 0.7071, 0.7071), takes (1,
			// 0, 0) to (0, 1, 0): the second term adds (0, 1, 0) and the third takes away (1, 0,
			// 0).
			const Vector3 axis{rotation.x(), rotation.y(), rotation.z()};
			const auto twice = Vector3::crossProduct(axis, vector) * 2.0F;

			return vector + twice * rotation.w() + Vector3::crossProduct(axis, twice);
		}

		/**
		 * @brief Walks an octree depth first with one stack holding the elements of the current sector and of its
		 * ancestors; work(sector, first own element) runs for each sector once its elements are on the stack.
		 */
		template< typename work_t >
		void
		walkSectors (const Scene::PhysicsOctree & sector, std::vector< std::shared_ptr< AbstractEntity > > & stack, work_t && work)
		{
			const auto entryLength = stack.size();

			for ( const auto & element : sector.elements() )
			{
				stack.push_back(element);
			}

			// Called before the sub-sectors are entered, so from entryLength to the end the stack
			// holds just this sector's own elements.
			work(sector, entryLength);

			if ( sector.isExpanded() )
			{
				for ( const auto & subSector : sector.subSectors() )
				{
					if ( subSector != nullptr )
					{
						walkSectors(*subSector, stack, work);
					}
				}
			}

			// Drops this sector's elements so that the next sibling sees only its ancestors on the
			// stack.
			stack.resize(entryLength);
		}

		/**
		 * @brief Appends an entry for each element of the subtree that has a slot in the pass, numbering the elements in
		 * the order of the octree walk (a sector's elements, then its sub-sectors in slot order) and the sectors depth first.
		 */
		void
		gatherPairSweep (const Scene::PhysicsOctree & sector, CollisionPassWorkspace & workspace, uint32_t & sectorCount, uint32_t & elementCount)
		{
			auto & entries = workspace.pairSweepEntries;
			// A sector's subtree covers the numbers from its own up to, but not including,
			// sectorEnd. For a root with children A and B, where A has one child, the ranges are
			// root [0, 4), A [1, 3), A's child [2, 3) and B [3, 4).
			const auto sectorNumber = sectorCount++;
			const auto firstOwn = entries.size();

			for ( const auto & element : sector.elements() )
			{
				// Counted before the slot lookup, so an element without a slot still uses up its
				// place in the walk.
				const auto walkOrder = elementCount++;
				const auto found = workspace.slotByEntity.find(element.get());

				if ( found == workspace.slotByEntity.end() )
				{
					continue;
				}

				const bool active = element->hasCollisionModel() && element->hasMovableAbility() && element->getMovableTrait() != nullptr;
				entries.push_back({grownBox(workspace.worldBoxes[found->second], CollisionMargin), found->second, walkOrder, sectorNumber, 0, active});
			}

			// Taken before the recursion, which appends the entries of the sub-sectors behind this
			// sector's own.
			const auto ownEnd = entries.size();

			if ( sector.isExpanded() )
			{
				for ( const auto & subSector : sector.subSectors() )
				{
					if ( subSector != nullptr )
					{
						gatherPairSweep(*subSector, workspace, sectorCount, elementCount);
					}
				}
			}

			// The end is only known once the whole subtree is numbered. Indices are used since the
			// recursion may have reallocated the vector.
			for ( auto index = firstOwn; index < ownEnd; ++index )
			{
				entries[index].sectorEnd = sectorCount;
			}
		}

		/** @brief The axis along which the centres of the finite boxes vary most (the first of equals). */
		[[nodiscard]]
		size_t
		sweepAxis (const std::vector< PairSweepEntry > & entries) noexcept
		{
			std::array< double, 3 > sums{};
			std::array< double, 3 > squareSums{};
			size_t count = 0;

			for ( const auto & entry : entries )
			{
				const auto centre = (entry.grownBox.minimum + entry.grownBox.maximum) * 0.5F;

				// One infinite or undefined centre would spoil the sums of an axis for all the
				// others.
				if ( !std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]) )
				{
					continue;
				}

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					sums[axis] += static_cast< double >(centre[axis]);
					squareSums[axis] += static_cast< double >(centre[axis]) * static_cast< double >(centre[axis]);
				}

				++count;
			}

			size_t widest = 0;
			// Starting below zero lets an axis with no spread win too. Without any finite box the
			// loop does not run and X is returned.
			double widestVariance = -1.0;

			for ( size_t axis = 0; count > 0 && axis < 3; ++axis )
			{
				const auto mean = sums[axis] / static_cast< double >(count);
				// Mean of the squares minus square of the mean. Centres at X 0 and 10 give 50 - 25
				// = 25, centres at Y 0 and 2 give 2 - 1 = 1, so X is swept.
				const auto variance = squareSums[axis] / static_cast< double >(count) - mean * mean;

				if ( variance > widestVariance )
				{
					widest = axis;
					widestVariance = variance;
				}
			}

			return widest;
		}

		/**
		 * @brief Appends the pair of two entries when the octree walk pairs them (one sector, or one's sector above the
		 * other's), one of them is active and their grown boxes overlap.
		 */
		void
		addPairCandidate (const PairSweepEntry & first, const PairSweepEntry & second, std::vector< PairCandidate > & candidates)
		{
			if ( !first.active && !second.active )
			{
				return;
			}

			const bool sameSector = first.sectorFirst == second.sectorFirst;
			// A sector lies above another when the other's number falls inside its range. With the
			// range [1, 3), sector 2 is below it and sector 3 is beside it.
			const bool firstAbove = first.sectorFirst < second.sectorFirst && second.sectorFirst < first.sectorEnd;
			const bool secondAbove = second.sectorFirst < first.sectorFirst && first.sectorFirst < second.sectorEnd;

			/* In sectors side by side: the walk never pairs them. */
			if ( !sameSector && !firstAbove && !secondAbove )
			{
				return;
			}

			if ( !boxesOverlap(first.grownBox, second.grownBox) )
			{
				return;
			}

			/* The walk reaches the pair in the sector of the deeper element, or of the earlier one in one sector. */
			const bool firstOwns = sameSector ? first.walkOrder < second.walkOrder : secondAbove;
			const auto & own = firstOwns ? first : second;
			const auto & other = firstOwns ? second : first;
			const uint64_t aboveBit = sameSector ? 0 : uint64_t{1} << 31;

			// The key sorts by the owning element, then puts its partners from the same sector
			// before those from sectors above, then goes by the partner's walk order. Orders 3 and
			// 7 in one sector give 3 in the high half and 7 in the low half; an owner 5 with a
			// partner 2 from above gives 5, and 2 with bit 31 set. Walk orders must therefore stay
			// below 2^31.
			candidates.push_back({(uint64_t{own.walkOrder} << 32) | aboveBit | other.walkOrder, own.slot, other.slot});
		}
	}

	const std::vector< std::shared_ptr< Component::CharacterController > > &
	Scene::steppedCharacterControllers () const noexcept
	{
		return m_collisionPass->characterControllers;
	}

	const std::vector< Physics::SoftStepManifold > &
	Scene::physicsManifolds () const noexcept
	{
		return m_collisionPass->manifolds;
	}

	const std::vector< Physics::SoftStepWheel > &
	Scene::physicsWheels () const noexcept
	{
		return m_collisionPass->wheels;
	}

	const std::vector< Physics::SoftStepBody > &
	Scene::physicsBodies () const noexcept
	{
		return m_collisionPass->bodies;
	}

	bool
	Scene::isPhysicsThread () const noexcept
	{
		// True only on the thread running a pass, and only during it: afterwards the stored id is
		// the default one, which no running thread has.
		return m_collisionPass->thread.load() == std::this_thread::get_id();
	}

	// The order of the stages matters, since each reads what earlier ones left in the workspace.
	// The method is const because the pass state is reached through a pointer; the entities
	// themselves do change. Both output lists are emptied first, also when there is no octree.
	void
	Scene::resolveCollisions (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities, std::vector< PhysicsImpact > & physicsImpacts) const noexcept
	{
		auto & workspace = *m_collisionPass;

		movedEntities.clear();
		physicsImpacts.clear();

		const Base::MutexLock lock{m_physicsOctreeMutex};

		if ( m_physicsOctree == nullptr )
		{
			return;
		}

		workspace.thread.store(std::this_thread::get_id());

		workspace.bodies.clear();
		workspace.entities.clear();

		for ( auto & manifold : workspace.manifolds )
		{
			manifold.points.clear();
		}

		workspace.manifolds.clear();
		workspace.wheels.clear();
		workspace.wheelOwners.clear();
		workspace.bodyIndexByEntity.clear();

		// Characters are stepped on the plain sorted list, before the empty slot 0 goes in front.
		// Later stages count from 1, so moving the insertion would shift their indices.
		this->collectPhysicsEntities();

		workspace.characterControllers.clear();

		/* Up is against the gravity; (0, 1, 0) without gravity. */
		const auto & gravity = m_environmentPhysicalProperties.surfaceGravity;
		const auto gravityMagnitude = gravity.length();
		const auto up = gravityMagnitude > 0.0F ? -gravity / gravityMagnitude : Vector3{0.0F, 1.0F, 0.0F};

		this->stepCharacters(movedEntities, up, gravityMagnitude);

		// The static body and the null entity go in together to keep both tables parallel.
		// Whatever has no movable trait is handled as body 0.
		workspace.bodies.emplace_back();
		workspace.entities.insert(workspace.entities.begin(), nullptr);

		// Comes after the characters so that frames and boxes are taken at their new places.
		this->buildBodyTable();

		// The lift, pair and ground stages skip bodies by their awake flag, so the waking has to
		// be settled before them.
		this->wakeAroundDepartedBodies();
		this->propagateWaking();

		this->castVehicleWheels();

		// Lifting changes frames and world boxes, which the pair sweep then reads.
		if ( m_groundLevel != nullptr )
		{
			this->liftBodiesOutOfGround(movedEntities);
		}

		this->collidePairs();

		// Follows the pairs because a contact there can wake a sleeper. That body is solved in
		// this pass and needs its ground contacts, or it would sink.
		if ( m_groundLevel != nullptr )
		{
			this->collectGroundContacts();
		}

		// Sorting by key makes the order independent of how the contacts were found. It also puts
		// the manifolds of one pair next to each other, which reportImpactsAndGrounding needs for
		// its runs.
		std::sort(workspace.manifolds.begin(), workspace.manifolds.end(), [] (const auto & lhs, const auto & rhs) {
			return lhs.key.values < rhs.key.values;
		});

		workspace.solver.step(workspace.bodies, workspace.manifolds, workspace.wheels, m_environmentPhysicalProperties.surfaceGravity, PassStep);

		this->readBackWheels();

		this->sweepFastBodies(physicsImpacts);
		// Must precede the boundary stage, which reads the entity's place and the trait's velocity
		// rather than the body table.
		this->writeBackBodies(movedEntities);
		this->reportImpactsAndGrounding(physicsImpacts);
		this->keepBodiesInsideBoundaries(movedEntities);
		this->putStillIslandsToSleep();
		this->rememberBodyBoxes();

		// Back to the id of no thread, so isPhysicsThread is false between passes.
		workspace.thread.store(std::thread::id{});
	}

	void
	Scene::collectPhysicsEntities () const noexcept
	{
		auto & workspace = *m_collisionPass;

		workspace.pairWalkStack.clear();

		// Only a sector's own elements are taken; those of its ancestors are still on the stack
		// but were collected at their own sector.
		walkSectors(*m_physicsOctree, workspace.pairWalkStack, [&workspace] (const PhysicsOctree & /*sector*/, size_t firstOwn) {
			for ( auto index = firstOwn; index < workspace.pairWalkStack.size(); ++index )
			{
				if ( workspace.pairWalkStack[index]->hasCollisionModel() )
				{
					workspace.entities.push_back(workspace.pairWalkStack[index]);
				}
			}
		});

		// Slots follow the age of the entities and not the octree's layout, which changes as they
		// move.
		std::sort(workspace.entities.begin(), workspace.entities.end(), [] (const auto & lhs, const auto & rhs) {
			return lhs->creationNumber() < rhs->creationNumber();
		});
	}

	// The gravity parameter is a magnitude; its direction is given by the up vector. A character
	// is moved right here, ahead of the solver, and its entity then enters the body table at the
	// new place.
	void
	Scene::stepCharacters (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities, const Vector3 & up, float gravity) const noexcept
	{
		auto & workspace = *m_collisionPass;

		constexpr float CapsuleTolerance{1e-6F};

		/* No empty front slot yet: a character's index is its place in the sorted list. */
		for ( uint32_t index = 0; index < workspace.entities.size(); ++index )
		{
			const auto & entity = workspace.entities[index];
			const auto character = entity->characterController();

			if ( character == nullptr )
			{
				continue;
			}

			auto & controller = character->controller();
			// A character can lack a movable trait: it is still stepped and moved, but has no fly
			// mode and no grounded state to update.
			auto * trait = entity->hasMovableAbility() ? entity->getMovableTrait() : nullptr;
			controller.setFlying(trait != nullptr && trait->isFreeFlyModeEnabled());

			/* The entity's shape is the controller's capsule; its change is placed again after the pass. */
			const auto capsule = controller.localCapsule();
			const auto * model = entity->collisionModel();
			bool matches = model != nullptr && model->modelType() == CollisionModelType::Capsule;

			if ( matches )
			{
				// The cast relies on the model type having been checked just above.
				const auto & current = static_cast< const Physics::CapsuleCollisionModel & >(*model).capsule();
				matches = std::abs(current.radius - capsule.radius) <= CapsuleTolerance && (current.start - capsule.start).length() <= CapsuleTolerance && (current.end - capsule.end).length() <= CapsuleTolerance;
			}

			if ( !matches )
			{
				// Set before the step, since insideBoundaries below measures the entity's current
				// model. The tolerance avoids building a new model when the capsules differ by
				// rounding only.
				entity->setCollisionModel(std::make_unique< Physics::CapsuleCollisionModel >(capsule, true));
			}

			SceneCharacterWorld world{m_groundLevel.get(), workspace.entities, workspace.kinematicPreviousCenters, m_cycle, index, PassStep};
			const auto start = entity->getWorldCoordinates().position();
			auto next = character->step(world, start, up, gravity, PassStep);

			/* Inside the cube: the shape's world box at the new place, pushed back face by face. */
			next = this->insideBoundaries(*entity, next);

			if ( (next - start).squaredLength() > 0.0F )
			{
				entity->setPosition(next, Base::Math::TransformSpace::World);
				movedEntities.push_back(entity);
			}

			if ( trait != nullptr )
			{
				if ( character->isGrounded() )
				{
					// A support key of -1 stands for the ground; another key means that the
					// character stands on an entity.
					trait->setGrounded(character->supportKey() != -1 ? Physics::GroundedSource::Entity : Physics::GroundedSource::Ground);
				}
				else
				{
					trait->clearGrounded();
				}
			}

			// Characters that stayed in place are listed as well.
			workspace.characterControllers.push_back(character);
		}
	}

	// Caches each entity's frame, world box and body index for the stages that follow. A stage
	// that moves an entity before the solver step has to refresh its frame and box here, as the
	// ground lift does.
	void
	Scene::buildBodyTable () const noexcept
	{
		auto & workspace = *m_collisionPass;

		// The count includes the empty slot 0, whose frame and box are never filled, hence the
		// loops from 1.
		const auto count = workspace.entities.size();
		workspace.frames.resize(count);
		workspace.worldBoxes.resize(count);
		workspace.bodyIndexBySlot.assign(count, 0);
		workspace.slotByEntity.clear();

		for ( size_t slot = 1; slot < count; ++slot )
		{
			const auto & entity = *workspace.entities[slot];
			workspace.frames[slot] = entity.getWorldCoordinates();
			workspace.worldBoxes[slot] = entity.collisionModel()->getAABB(workspace.frames[slot]);
			workspace.slotByEntity[&entity] = static_cast< uint32_t >(slot);
			this->appendBody(entity, workspace.frames[slot]);
			// Without a movable trait this is 0; otherwise it equals the slot.
			workspace.bodyIndexBySlot[slot] = workspace.bodyIndexByEntity[&entity];
		}

		/* A centre not seen in this pass is stale: a body that comes back starts again from rest. */
		std::erase_if(workspace.kinematicPreviousCenters, [this] (const auto & entry) {
			return entry.second.pass != m_cycle;
		});
	}

	// Adds exactly one body for each entity, which keeps the tables parallel. There are three
	// outcomes: a static placeholder, a solved body with its movable set, or a kinematic body
	// whose movable stays null and which only carries a velocity.
	void
	Scene::appendBody (const AbstractEntity & entity, const Base::Math::CartesianFrame< float > & frame) const noexcept
	{
		auto & workspace = *m_collisionPass;

		const auto * trait = entity.hasMovableAbility() ? entity.getMovableTrait() : nullptr;
		auto & body = workspace.bodies.emplace_back();

		if ( trait == nullptr )
		{
			// The entry just added stays as an empty placeholder; the entity itself points to the
			// static body.
			workspace.bodyIndexByEntity[&entity] = 0;

			return;
		}

		workspace.bodyIndexByEntity[&entity] = static_cast< uint32_t >(workspace.bodies.size() - 1);

		const auto rotation = frameRotation(frame);
		const auto offset = rotation * scaledCenterOfMass(entity, frame);
		const auto & properties = entity.bodyPhysicalProperties();
		const auto * model = entity.collisionModel();

		// The body's position is its centre of mass in the world, not the frame's origin. The
		// offset between them is kept for writeBackBodies, which needs it to get back to the
		// origin.
		body.position = frame.position() + offset;
		body.centerOfMassOffset = offset;
		body.orientation = frame.toQuaternion();

		if ( isSolvedBody(entity, trait) )
		{
			body.movable = trait;
			body.linearVelocity = trait->linearVelocity();
			body.inverseMass = properties.inverseMass();

			if ( trait->isRotationEnabled() )
			{
				body.angularVelocity = trait->angularVelocity();

				auto inertia = properties.inertiaTensor();

				// A tensor set on the properties has priority; otherwise one is worked out from
				// the shape, the mass and the scale.
				if ( !inertia.has_value() && model != nullptr )
				{
					inertia = model->solidInertia(properties.mass(), frame.scalingFactor());
				}

				if ( inertia.has_value() )
				{
					if ( const auto inverse = inertia->tryInverse(); inverse.has_value() )
					{
						// Turns the local inverse tensor into world axes. For a diagonal (1, 2,
						// 3), a quarter turn about Z gives (2, 1, 3). A tensor that cannot be
						// inverted leaves the field at its default, as does a body with rotation
						// disabled.
						body.inverseInertiaWorld = rotation * *inverse * rotation.transposed();
					}
				}
			}

			body.affectedByGravity = !trait->isFreeFlyModeEnabled() && properties.mass() > 0.0F ? 1 : 0;
			body.awake = entity.isFlagEnabled(AbstractEntity::SimulationPaused) ? 0 : 1;

			return;
		}

		/* Kinematic: infinite mass, moving at its displacement since the previous pass, and only from that one (a centre
		 * from an older pass would turn the whole way since into one cycle's velocity). */
		auto & previous = workspace.kinematicPreviousCenters[entity.creationNumber()];

		// Pass 0 counts as never seen; without that test such an entry would look like the
		// previous pass in cycle 1. If the last pass was 41 and this is 42, a move of 0.05 gives a
		// speed of about 3; from pass 40 the velocity is left unset.
		if ( previous.pass != 0 && previous.pass + 1 == m_cycle )
		{
			body.linearVelocity = (body.position - previous.centre) * KinematicVelocityScale;
		}

		// Stored after the velocity is worked out, which still needs the old centre.
		previous = {body.position, m_cycle};
	}

	void
	Scene::liftBodiesOutOfGround (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities) const noexcept
	{
		auto & workspace = *m_collisionPass;

		for ( size_t index = 1; index < workspace.bodies.size(); ++index )
		{
			auto & body = workspace.bodies[index];
			const auto & entity = workspace.entities[index];

			if ( !isAwakeSolved(body) || !entity->hasCollisionModel() )
			{
				continue;
			}

			const auto & model = *entity->collisionModel();
			const auto & frame = workspace.frames[index];
			const auto worldBox = workspace.worldBoxes[index];

			GroundHeightProbe probe{model, frame};
			m_groundLevel->visitTriangles(grownBox(worldBox, CollisionMargin), probe);

			// Written as a negated comparison so that a height that is not a number is skipped
			// too.
			if ( !probe.found() || !(probe.height() < 0.0F) )
			{
				continue;
			}

			// Brings the bottom of the box up to the level body.position[1] - height(), which lies
			// above the centre of mass as the height is negative. With the centre at 1, a height
			// of -0.5 and a bottom at 0, the level is 1.5 and so is the lift.
			const auto lift = (body.position[1] - probe.height()) - worldBox.minimum[1];

			if ( !(lift > 0.0F) || !std::isfinite(lift) )
			{
				continue;
			}

			// Body, entity, frame and box all have to move together: the solver starts from the
			// body, while the contact tests use the cached frame and box.
			body.position[1] += lift;
			entity->getMovableTrait()->moveFromPhysics({0.0F, lift, 0.0F});
			movedEntities.push_back(entity);
			workspace.frames[index] = entity->getWorldCoordinates();
			workspace.worldBoxes[index] = model.getAABB(workspace.frames[index]);

			const auto & normal = probe.normal();
			const auto normalSpeed = Vector3::dotProduct(body.linearVelocity, normal);

			if ( normalSpeed < 0.0F )
			{
				const auto bounciness = std::max(0.0F, entity->bodyPhysicalProperties().bounciness());
				// Reverses only the speed into the ground: at -2 along the normal with a
				// bounciness of 0.5, it becomes -2 + 3 = 1. The trait gets the new velocity later,
				// from writeBackBodies.
				body.linearVelocity -= normal * (normalSpeed * (1.0F + bounciness));
			}
		}
	}

	// Finds the candidates first and tests them afterwards. The sweep visits pairs along one axis,
	// whereas the contact tests must run in the order of the octree walk, so the candidates are
	// sorted again in between.
	void
	Scene::collidePairs () const noexcept
	{
		auto & workspace = *m_collisionPass;

		workspace.pairSweepEntries.clear();
		workspace.pairSweepUnsorted.clear();
		workspace.pairCandidates.clear();

		uint32_t sectorCount = 0;
		uint32_t elementCount = 0;
		gatherPairSweep(*m_physicsOctree, workspace, sectorCount, elementCount);

		/* The pairs whose grown boxes overlap, found by a sweep along the axis where the boxes spread most; the boxes that
		 * are not numbers on it meet every other. */
		auto & entries = workspace.pairSweepEntries;
		const auto axis = sweepAxis(entries);

		for ( const auto & entry : entries )
		{
			if ( std::isnan(entry.grownBox.minimum[axis]) || std::isnan(entry.grownBox.maximum[axis]) )
			{
				// Such a box cannot be sorted: comparing it would break the strict ordering that
				// std::sort requires.
				workspace.pairSweepUnsorted.push_back(entry);
			}
		}

		std::erase_if(entries, [axis] (const PairSweepEntry & entry) {
			return std::isnan(entry.grownBox.minimum[axis]) || std::isnan(entry.grownBox.maximum[axis]);
		});

		std::sort(entries.begin(), entries.end(), [axis] (const PairSweepEntry & lhs, const PairSweepEntry & rhs) {
			if ( lhs.grownBox.minimum[axis] != rhs.grownBox.minimum[axis] )
			{
				return lhs.grownBox.minimum[axis] < rhs.grownBox.minimum[axis];
			}

			// Equal minimums fall back on the walk order, which differs for every element, so the
			// result is fixed.
			return lhs.walkOrder < rhs.walkOrder;
		});

		/* Along the axis, the entries from one's minimum to its maximum; across, the boxes apart are left out first. */
		const auto across = (axis + 1) % 3;
		const auto other = (axis + 2) % 3;

		for ( size_t first = 0; first < entries.size(); ++first )
		{
			const auto & box = entries[first].grownBox;
			const auto reach = box.maximum[axis];

			// The entries are sorted by their minimum, so the first one beyond the reach ends the
			// search. For [0, 2], [1, 3] and [2.5, 4], the first meets the second and stops at the
			// third. Boxes that just touch are kept.
			for ( auto second = first + 1; second < entries.size() && !(entries[second].grownBox.minimum[axis] > reach); ++second )
			{
				const auto & secondBox = entries[second].grownBox;

				if ( box.minimum[across] > secondBox.maximum[across] || secondBox.minimum[across] > box.maximum[across] || box.minimum[other] > secondBox.maximum[other] || secondBox.minimum[other] > box.maximum[other] )
				{
					continue;
				}

				addPairCandidate(entries[first], entries[second], workspace.pairCandidates);
			}
		}

		const auto & unsorted = workspace.pairSweepUnsorted;

		for ( size_t first = 0; first < unsorted.size(); ++first )
		{
			for ( const auto & entry : entries )
			{
				addPairCandidate(unsorted[first], entry, workspace.pairCandidates);
			}

			// Starting behind the first gives each pair of unsorted boxes once.
			for ( auto second = first + 1; second < unsorted.size(); ++second )
			{
				addPairCandidate(unsorted[first], unsorted[second], workspace.pairCandidates);
			}
		}

		/* A contact wakes a sleeper, which the later pairs then see awake: the pairs are tested in the walk's order. */
		std::sort(workspace.pairCandidates.begin(), workspace.pairCandidates.end(), [] (const PairCandidate & lhs, const PairCandidate & rhs) {
			return lhs.key < rhs.key;
		});

		for ( const auto & candidate : workspace.pairCandidates )
		{
			this->collidePair(candidate.firstSlot, candidate.secondSlot);
		}
	}

	// Tests one candidate and appends its manifolds. The awake flags are read at this moment, so a
	// body woken by an earlier candidate already counts as awake.
	void
	Scene::collidePair (uint32_t firstSlot, uint32_t secondSlot) const noexcept
	{
		auto & workspace = *m_collisionPass;

		// The older entity is always A, whichever one the walk reached first. This keeps the
		// manifold's key and the side its normal points to stable.
		const bool firstIsOlder = workspace.entities[firstSlot]->creationNumber() < workspace.entities[secondSlot]->creationNumber();
		const auto slotA = firstIsOlder ? firstSlot : secondSlot;
		const auto slotB = firstIsOlder ? secondSlot : firstSlot;
		const auto & entityA = *workspace.entities[slotA];
		const auto & entityB = *workspace.entities[slotB];

		const auto a = workspace.bodyIndexBySlot[slotA];
		const auto b = workspace.bodyIndexBySlot[slotB];
		auto & bodyA = workspace.bodies[a];
		auto & bodyB = workspace.bodies[b];

		const auto solvedAwake = [] (uint32_t index, const Body & body) { return index != 0 && isAwakeSolved(body); };
		const auto solvedAsleep = [] (uint32_t index, const Body & body) { return index != 0 && body.movable != nullptr && body.awake == 0; };
		const auto kinematicMoving = [] (uint32_t index, const Body & body) { return index != 0 && body.movable == nullptr && body.linearVelocity.squaredLength() > KinematicWakingSpeedSquared; };

		// At least one side must be solved and awake, or a moving kinematic body must meet a
		// sleeper. Two sleepers, or a sleeper on a static entity, are left out. A kinematic body
		// at a speed of 0.1 (0.01 squared) wakes a sleeper, one at 0.0005 does not.
		const bool tested = solvedAwake(a, bodyA) || solvedAwake(b, bodyB) || (kinematicMoving(a, bodyA) && solvedAsleep(b, bodyB)) || (kinematicMoving(b, bodyB) && solvedAsleep(a, bodyA));

		if ( !tested )
		{
			return;
		}

		const auto & frameA = workspace.frames[slotA];
		const auto & frameB = workspace.frames[slotB];
		const auto & modelA = *entityA.collisionModel();
		const auto & modelB = *entityB.collisionModel();

		if ( !boxesOverlap(workspace.worldBoxes[slotA], workspace.worldBoxes[slotB], CollisionMargin) )
		{
			return;
		}

		const auto & propertiesA = entityA.bodyPhysicalProperties();
		const auto & propertiesB = entityB.bodyPhysicalProperties();
		// The geometric mean lets a slippery side dominate: 0.4 and 0.9 give 0.6, and a zero on
		// either side gives no friction. For the bounce the livelier side decides.
		const auto friction = std::sqrt(propertiesA.stickiness() * propertiesB.stickiness());
		const auto restitution = std::max(propertiesA.bounciness(), propertiesB.bounciness());
		const bool meshA = modelA.modelType() == CollisionModelType::TriangleMesh;
		const bool meshB = modelB.modelType() == CollisionModelType::TriangleMesh;

		// Two triangle meshes get no contact with each other, even if one of them is solved.
		if ( meshA && meshB )
		{
			return;
		}

		const auto manifoldsBefore = workspace.manifolds.size();
		Physics::NarrowPhase::Manifold contact;

		if ( meshA || meshB )
		{
			const auto & mesh = static_cast< const Physics::TriangleMeshCollisionModel & >(meshA ? modelA : modelB);
			const auto & meshFrame = meshA ? frameA : frameB;
			const auto & shape = meshA ? modelB : modelA;
			const auto & shapeFrame = meshA ? frameB : frameA;

			// Only the triangles near the other shape's grown box are visited, and each can give
			// its own manifold.
			forEachMeshTriangle(mesh, meshFrame, grownBox(workspace.worldBoxes[meshA ? slotB : slotA], CollisionMargin), [&] (const WorldMeshTriangle & triangle) {
				if ( !Physics::NarrowPhase::generateMeshTriangle(shape, shapeFrame, triangle.triangle, triangle.normal, triangle.activeEdges, mesh.isTwoSided(), CollisionMargin, contact) )
				{
					return;
				}

				/* The narrow phase's normal runs from the shape to the mesh: from B to A when A is the mesh. */
				if ( meshA )
				{
					contact.normal = -contact.normal;
				}

				// The triangle's index plus one goes into the key, as 0 marks a pair without a
				// mesh. Triangle 0 becomes 1, triangle 4 becomes 5.
				appendManifold(contact, a, b, entityA.creationNumber(), entityB.creationNumber(), uint64_t{triangle.index} + 1, friction, restitution, workspace.manifolds);
			});
		}
		else if ( Physics::NarrowPhase::generate(modelA, frameA, modelB, frameB, CollisionMargin, contact) )
		{
			appendManifold(contact, a, b, entityA.creationNumber(), entityB.creationNumber(), 0, friction, restitution, workspace.manifolds);
		}

		// Overlapping boxes without a real contact wake nobody.
		if ( workspace.manifolds.size() == manifoldsBefore )
		{
			return;
		}

		/* A contact wakes a sleeper; its island follows at the next pass. */
		this->wakeBody(a);
		this->wakeBody(b);
	}

	void
	Scene::collectGroundContacts () const noexcept
	{
		auto & workspace = *m_collisionPass;

		for ( size_t index = 1; index < workspace.bodies.size(); ++index )
		{
			const auto & body = workspace.bodies[index];
			const auto & entity = workspace.entities[index];

			if ( !isAwakeSolved(body) || !entity->hasCollisionModel() )
			{
				continue;
			}

			const auto & model = *entity->collisionModel();
			const auto & frame = workspace.frames[index];
			const auto & properties = entity->bodyPhysicalProperties();

			// The ground has no properties of its own here: a stickiness of 0.25 gives a friction
			// of 0.5, the same as a pair whose other side has a stickiness of 1. Only the body's
			// bounciness counts, with negative values taken as 0.
			GroundContactCollector collector{model, frame, static_cast< uint32_t >(index), entity->creationNumber(), std::sqrt(properties.stickiness()), std::max(0.0F, properties.bounciness()), workspace.manifolds};
			m_groundLevel->visitTriangles(grownBox(workspace.worldBoxes[index], CollisionMargin), collector);
		}
	}

	// Applies the step's changes to the entities as differences, not as absolute places. A lift
	// out of the ground was already applied to the entity, so it is not part of deltaPosition.
	void
	Scene::writeBackBodies (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities) const noexcept
	{
		auto & workspace = *m_collisionPass;

		for ( size_t index = 1; index < workspace.bodies.size(); ++index )
		{
			const auto & body = workspace.bodies[index];

			if ( !isAwakeSolved(body) )
			{
				continue;
			}

			const auto & entity = workspace.entities[index];
			auto & trait = *entity->getMovableTrait();

			trait.setLinearVelocity(body.linearVelocity);
			trait.onImpulse();

			if ( trait.isRotationEnabled() )
			{
				trait.setAngularVelocity(body.angularVelocity);
				trait.onImpulse();
			}

			/* The frame origin follows the centre of mass turned about itself. */
			const auto & turn = body.deltaRotation;
			// The origin swings around the centre of mass when the body turns. With an offset of
			// (0, 1, 0), a half turn about Z and no shift of the centre, the turned offset is (0,
			// -1, 0) and the origin moves by (0, 2, 0).
			const auto displacement = body.deltaPosition + body.centerOfMassOffset - rotated(turn, body.centerOfMassOffset);
			const bool displaced = displacement.squaredLength() > 0.0F;

			if ( displaced )
			{
				trait.moveFromPhysics(displacement);
			}

			float angle = 0.0F;
			// This axis stays in use when the sine is too small to divide by.
			Vector3 axis{0.0F, 1.0F, 0.0F};
			const Vector3 vectorPart{turn.x(), turn.y(), turn.z()};

			if ( vectorPart.squaredLength() + turn.w() * turn.w() > QuaternionEpsilon )
			{
				const auto sine = vectorPart.length();
				// The half angle comes from both parts of the quaternion, so a length slightly off
				// 1 does not matter. With a sine and a w of 0.7071 each, the angle is 2 x 45 = 90
				// degrees.
				angle = 2.0F * std::atan2(sine, turn.w());

				if ( sine > QuaternionEpsilon )
				{
					axis = vectorPart / sine;
				}
			}

			if ( std::abs(angle) > QuaternionEpsilon )
			{
				trait.rotateFromPhysics(angle, axis);
				// Added once here, whether the body turned, moved or did both. The ground lift may
				// have listed it before, so the list can hold an entity twice.
				movedEntities.push_back(entity);
			}
			else if ( displaced )
			{
				movedEntities.push_back(entity);
			}
		}
	}

	void
	Scene::reportImpact (const std::shared_ptr< AbstractEntity > & entity, float approachSpeed, std::vector< PhysicsImpact > & physicsImpacts) noexcept
	{
		// The mean force that would stop the mass within one step: a mass of 2 at a speed of 3
		// gives about 360.
		physicsImpacts.push_back({entity, entity->bodyPhysicalProperties().mass() * approachSpeed / PassStep});
	}

	void
	Scene::reportImpactsAndGrounding (std::vector< PhysicsImpact > & physicsImpacts) const noexcept
	{
		auto & workspace = *m_collisionPass;

		constexpr float ImpactSpeed{0.05F};
		constexpr float GroundingCosine{0.7F};

		const auto & gravity = m_environmentPhysicalProperties.surfaceGravity;
		// Without gravity this is the zero vector: each alignment below is then 0 and no contact
		// grounds a body.
		const auto gravityDirection = gravity.squaredLength() > 0.0F ? gravity.normalized() : Vector3{};
		const auto & manifolds = workspace.manifolds;

		// Static, kinematic and sleeping bodies get no report of their own, though the other side
		// of the contact still can.
		const auto reportBody = [&workspace, &physicsImpacts] (uint32_t index, float speed) {
			if ( index != 0 && isAwakeSolved(workspace.bodies[index]) )
			{
				reportImpact(workspace.entities[index], speed, physicsImpacts);
			}
		};

		/* Impacts: one per entity pair (a run of manifolds, one per mesh or ground triangle). */
		for ( size_t first = 0; first < manifolds.size(); )
		{
			auto last = first + 1;

			// Relies on the manifolds being sorted by key. The last key value, which tells
			// triangles apart, is left out on purpose: a box on ten triangles is a single impact.
			while ( last < manifolds.size() && manifolds[last].indexA == manifolds[first].indexA && manifolds[last].indexB == manifolds[first].indexB && manifolds[last].key.values[0] == manifolds[first].key.values[0] && manifolds[last].key.values[1] == manifolds[first].key.values[1] )
			{
				++last;
			}

			Vector3 impulseSum{};
			float normalApproach = 0.0F;
			bool pushed = false;

			for ( auto index = first; index < last; ++index )
			{
				for ( const auto & point : manifolds[index].points )
				{
					const auto impulse = std::max(point.normalImpulse, point.maxNormalImpulse);
					impulseSum += manifolds[index].normal * impulse;
					// Kept as the fallback for impulses that cancel each other out, where no
					// common direction exists.
					normalApproach = std::max(normalApproach, -point.relativeNormalVelocity);
					pushed = pushed || impulse > 0.0F;
				}
			}

			if ( pushed )
			{
				auto approach = normalApproach;

				if ( const auto length = impulseSum.length(); length > QuaternionEpsilon )
				{
					const auto direction = impulseSum / length;
					approach = 0.0F;

					for ( auto index = first; index < last; ++index )
					{
						for ( const auto & point : manifolds[index].points )
						{
							// The triangles of one run can face different ways, so the speed is
							// measured along their combined push. It is negated because closing in
							// gives a negative value: -3 along the direction is an approach of 3.
							approach = std::max(approach, -Vector3::dotProduct(point.relativeVelocity, direction));
						}
					}
				}

				// Slower contacts, such as a body at rest, are not reported.
				if ( approach > ImpactSpeed )
				{
					reportBody(manifolds[first].indexA, approach);
					reportBody(manifolds[first].indexB, approach);
				}
			}

			first = last;
		}

		/* Grounding: the first pushing point of each manifold, by the normal's agreement with the gravity. */
		for ( const auto & manifold : manifolds )
		{
			const bool pushing = std::any_of(manifold.points.begin(), manifold.points.end(), [] (const auto & point) {
				return point.maxNormalImpulse > 0.0F || point.normalImpulse > 0.0F;
			});

			if ( !pushing )
			{
				continue;
			}

			// The normal runs from A to B, so a positive value means that B lies below A. The
			// limit of 0.7 accepts slopes up to about 45 degrees: a flat floor gives 1, a slope of
			// 60 degrees gives 0.5 and does not ground.
			const auto alignment = Vector3::dotProduct(manifold.normal, gravityDirection);
			const auto & bodyA = workspace.bodies[manifold.indexA];
			const auto & bodyB = workspace.bodies[manifold.indexB];

			if ( manifold.indexA != 0 && isAwakeSolved(bodyA) && alignment > GroundingCosine )
			{
				auto & trait = *workspace.entities[manifold.indexA]->getMovableTrait();

				if ( manifold.key.values[1] == GroundManifoldKey )
				{
					trait.setGrounded(Physics::GroundedSource::Ground);
				}
				else
				{
					// The movable is null when the support is static or kinematic.
					trait.setGrounded(Physics::GroundedSource::Entity, bodyB.movable);
				}
			}

			// The mirrored case, in which B rests on A.
			if ( manifold.indexB != 0 && isAwakeSolved(bodyB) && alignment < -GroundingCosine )
			{
				workspace.entities[manifold.indexB]->getMovableTrait()->setGrounded(Physics::GroundedSource::Entity, bodyA.movable);
			}
		}
	}

	void
	Scene::keepBodiesInsideBoundaries (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities) const noexcept
	{
		auto & workspace = *m_collisionPass;

		/* The boundary stage: each awake body pushed back inside the scene cube, its outward velocity reflected and a
		 * floor crossing grounded on the boundary. */
		for ( size_t index = 1; index < workspace.bodies.size(); ++index )
		{
			if ( isAwakeSolved(workspace.bodies[index]) )
			{
				const auto & entity = workspace.entities[index];

				// The result is not needed, since the call itself adds the entity to the list when
				// it moves it. Coming after the contacts, a boundary grounding is set last.
				static_cast< void >(this->keepBodyInsideBoundaries(entity, *entity->getMovableTrait(), movedEntities));
			}
		}
	}
}
