/*
 * Grows and prunes a tree of named nodes, places each in the world through its ancestors, and runs
 * its logic cycle. A parent owns its children through a map mirrored by an ordered index, while a
 * child holds only a weak link upward, which the world computations climb. A later change of a
 * node's frame has to reach onLocationDataUpdate(), which passes it down the subtree.
 * Notifications go the other way: a parent observes its children and emits theirs again.
 */
#include "Node.hpp"

#include <cmath>
#include <vector>

#include "Base/Contract.hpp"
#include "Component/Abstract.hpp"
#include "Component/AbstractModifier.hpp"
#include "Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief Under a paused body that does not turn, a physics correction shorter than this leaves it paused. */
		constexpr float RestingCorrection{0.02F};

		/**
		 * @brief The frame of a model matrix: its position and axes, and per axis the length that the matrix really
		 * gives that axis, signed as the product of the scalings along the chain (a mirror stays a mirror).
		 */
		[[nodiscard]]
		Node::Frame
		frameOfModelMatrix (const Base::Math::Matrix< 4, float > & model, const Node::Vector3 & scalingProduct) noexcept
		{
			Node::Vector3 scaling;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// Measured on the matrix, since the product of scalings fails once a rotation
				// stands between them: under a parent scaled (2, 1, 1), an unscaled child turned
				// 90 degrees about Z has its X axis along the parent's Y, so the length is 1 where
				// the product says 2.
				const auto length = Node::Vector3{model.column(axis)}.length();

				// A length has no sign, so a mirror is read from the product; two mirrors on one
				// axis cancel out.
				scaling[axis] = std::signbit(scalingProduct[axis]) ? -length : length;
			}

			return Node::Frame{model, scaling};
		}
	}

	Node::Node (Scene & scene) noexcept
		: AbstractEntity{scene, RootName, 0},
		m_renderState{Frame{}},
		m_depth{0}
	{
		this->setRenderStateSlots(&m_renderState);
		this->setMovable(false);
		this->stopMovement();
	}

	Node::Node (ChildKey /*key*/, std::string name, const std::shared_ptr< Node > & parent, uint32_t birthTime, const Frame & coordinates) noexcept
		: AbstractEntity{parent->parentScene(), std::move(name), birthTime},
		m_parent{parent},
		m_logicStateCoordinates{coordinates},
		m_renderState{Frame{}},
		m_depth{parent->m_depth + 1}
	{
		this->setRenderStateSlots(&m_renderState);
		/* Every slot starts where the node is born: the first frames never show it at the origin. */
		m_renderState = RenderStateSlots{this->getWorldCoordinates()};
	}

	Node::~Node ()
	{
		if ( const auto parent = m_parent.lock(); parent != nullptr )
		{
			parent->forget(this);
		}
	}

	std::shared_ptr< Node >
	Node::self () noexcept
	{
		// No owner exists yet inside the constructor, nor any more inside the destructor, so tree
		// changes cannot start from there.
		auto self = this->weak_from_this().lock();

		if ( self == nullptr )
		{
			Base::abortOnContractViolation(TracerTag, "The node '" + this->name() + "' is not owned through a shared pointer : its tree cannot be changed !");
		}

		return self;
	}

	std::shared_ptr< Node >
	Node::createChild (const std::string & name, const Frame & coordinates, uint32_t birthTime) noexcept
	{
		if ( name == RootName )
		{
			TraceError{TracerTag} << "The node name '" << RootName << "' is reserved !";

			return nullptr;
		}

		if ( m_children.contains(name) )
		{
			TraceError{TracerTag} << "The node name '" << name << "' is already used at this level !";

			return nullptr;
		}

		// The limit is tested on the parent: a node at MaxDepth - 1 can still take a child, one at
		// MaxDepth cannot.
		if ( m_depth >= MaxDepth )
		{
			TraceError{TracerTag} << "The node '" << name << "' would sit " << m_depth + 1 << " levels under the root, beyond the " << MaxDepth << " allowed : refused !";

			return nullptr;
		}

		const auto self = this->self();

		this->notify(SubNodeCreating, Base::Any{self});

		auto child = std::make_shared< Node >(ChildKey{}, name, self, birthTime, coordinates);

		// The map comes first, because the index keeps the address of the map's own entry.
		m_childOrder.insert(*m_children.emplace(name, child).first);

		this->observe(child.get());

		this->notify(SubNodeCreated, Base::Any{child});

		return child;
	}

	std::shared_ptr< Node >
	Node::findChild (const std::string & name) const noexcept
	{
		const auto found = m_children.find(name);

		return found != m_children.end() ? found->second : nullptr;
	}

	// Empties the child but leaves it in the map and the index, so that a caller can be walking
	// the map; the caller must erase it from both afterwards.
	void
	Node::releaseChild (const std::shared_ptr< Node > & child) noexcept
	{
		this->notify(SubNodeDeleting, Base::Any{child});

		// The child is still observed while its subtree goes, so the deletions below it are
		// relayed upward; forgetting it first would silence them.
		child->clearComponents();
		child->destroyChildren();

		/* A removed node that someone still holds no longer speaks for the tree. */
		this->forget(child.get());
	}

	bool
	Node::destroyChild (const std::string & name) noexcept
	{
		const auto found = m_children.find(name);

		if ( found == m_children.end() )
		{
			return false;
		}

		/* The reference keeps the child alive until its notifications are out. */
		const auto child = found->second;

		this->releaseChild(child);

		// The index goes first, because it reads a name longer than 15 characters from the map's
		// entry.
		m_childOrder.erase(name);
		m_children.erase(name);

		this->notify(SubNodeDeleted, Base::Any{this->self()});

		return true;
	}

	void
	Node::destroyChildren () noexcept
	{
		if ( m_children.empty() )
		{
			return;
		}

		// Nothing is erased during the walk, which keeps the iteration valid. Five children give
		// five SubNodeDeleting but a single SubNodeDeleted.
		for ( const auto & [name, child] : m_children )
		{
			this->releaseChild(child);
		}

		m_childOrder.clear();
		m_children.clear();

		this->notify(SubNodeDeleted, Base::Any{this->self()});
	}

	void
	Node::destroyTree () noexcept
	{
		this->clearComponents();
		this->destroyChildren();
	}

	void
	Node::discard () noexcept
	{
		if ( this->isRoot() )
		{
			TraceError{TracerTag} << "You cannot discard the root Node !";

			return;
		}

		// Only a mark: the node stays in the tree until trimTree() reaches its parent.
		this->enableFlag(Discarded);
	}

	void
	Node::trimTree () noexcept
	{
		for ( auto iterator = m_children.begin(); iterator != m_children.end(); )
		{
			// A copy, not a reference: it keeps the child alive after its entry is erased, until
			// SubNodeDeleted is out.
			const auto child = iterator->second;

			if ( !child->isFlagEnabled(Discarded) )
			{
				child->trimTree();
				++iterator;

				continue;
			}

			this->releaseChild(child);

			m_childOrder.erase(iterator->first);
			iterator = m_children.erase(iterator);

			this->notify(SubNodeDeleted, Base::Any{this->self()});
		}
	}

	std::shared_ptr< Node >
	Node::getRoot () noexcept
	{
		auto node = this->self();

		while ( auto parent = node->m_parent.lock() )
		{
			node = std::move(parent);
		}

		return node;
	}

	std::shared_ptr< const Node >
	Node::getRoot () const noexcept
	{
		return const_cast< Node * >(this)->getRoot();
	}

	size_t
	Node::getDepth () const noexcept
	{
		// The root (0) and its direct children (1) both give 0 here; a grandchild of the root
		// gives 1.
		return m_depth > 0 ? m_depth - 1 : 0;
	}

	Node::Frame
	Node::getWorldCoordinates () const noexcept
	{
		auto ancestor = m_parent.lock();

		/* The root, an orphan and a direct child of the root are placed by their own frame: the root's never applies. */
		if ( ancestor == nullptr || ancestor->isRoot() )
		{
			return m_logicStateCoordinates;
		}

		auto model = m_logicStateCoordinates.getModelMatrix();
		auto scalingProduct = m_logicStateCoordinates.scalingFactor();

		while ( ancestor != nullptr && !ancestor->isRoot() )
		{
			// Each ancestor multiplies from the left, so that the node's own frame applies first:
			// at (1, 0, 0) under an unrotated parent at (5, 0, 0) scaled by 2, the node lands at
			// (7, 0, 0).
			model = ancestor->m_logicStateCoordinates.getModelMatrix() * model;
			scalingProduct *= ancestor->m_logicStateCoordinates.scalingFactor();
			ancestor = ancestor->m_parent.lock();
		}

		return frameOfModelMatrix(model, scalingProduct);
	}

	Node::Vector3
	Node::getWorldPosition () const noexcept
	{
		return this->getWorldCoordinates().position();
	}

	Node::Vector3
	Node::getWorldVelocity () const noexcept
	{
		auto velocity = this->linearVelocity();

		for ( auto ancestor = m_parent.lock(); ancestor != nullptr; ancestor = ancestor->m_parent.lock() )
		{
			velocity += ancestor->linearVelocity();
		}

		return velocity;
	}

	Node::Vector3
	Node::getWorldCenterOfMass () const noexcept
	{
		if ( this->isRoot() )
		{
			return {};
		}

		const auto world = this->getWorldCoordinates();
		const auto & centerOfMass = this->bodyPhysicalProperties().centerOfMass();

		if ( !centerOfMass.has_value() )
		{
			return world.position();
		}

		const auto offset = centerOfMass.value() * world.scalingFactor();

		return world.position() + world.rightVector() * offset[0] + world.upwardVector() * offset[1] + world.backwardVector() * offset[2];
	}

	void
	Node::accelerate (float value) noexcept
	{
		if ( this->isRoot() )
		{
			TraceWarning{TracerTag} << "You can't set impulse to the root node !";

			return;
		}

		this->addForce(-this->getWorldCoordinates().backwardVector() * value);
	}

	void
	Node::onLocationDataUpdate () noexcept
	{
		if ( this->isRoot() )
		{
			TraceWarning{TracerTag} << "The root node cannot changes its location !";

			return;
		}

		this->onContainerMove(this->getWorldCoordinates());

		// The children's world frames derive from this one, so the whole subtree is told, and each
		// node in it leaves its pause.
		for ( const auto & [name, child] : m_children )
		{
			child->onLocationDataUpdate();
		}

		this->disableFlag(SimulationPaused);
	}

	bool
	Node::isVisibleTo (const Graphics::Frustum & frustum) const noexcept
	{
		return RenderStateSlots::isVisibleAt(frustum, *this, this->getWorldCoordinates());
	}

	void
	Node::onCollision (float impulse) noexcept
	{
		this->notify(NodeCollision, Base::Any{impulse});
	}

	void
	Node::moveFromPhysics (const Vector3 & displacement) noexcept
	{
		// Read before the move, since onLocationDataUpdate() clears the flag.
		const bool wasPaused = this->isFlagEnabled(SimulationPaused);

		this->move(displacement, TransformSpace::World);

		// A paused body that does not turn returns to its pause after a push of 0.01, but stays
		// awake after one of exactly RestingCorrection.
		if ( wasPaused && displacement.length() < RestingCorrection && !(this->angularSpeed() > 0.0F) )
		{
			this->enableFlag(SimulationPaused);
		}
	}

	void
	Node::rotateFromPhysics (float radian, const Vector3 & worldAxis) noexcept
	{
		if ( this->isRoot() )
		{
			return;
		}

		const auto world = this->getWorldCoordinates();
		// The dot products express the world axis in the node's own axes: if its right vector
		// points along world Z, the world axis (0, 0, 1) becomes (1, 0, 0).
		const Vector3 localAxis{
			Vector3::dotProduct(worldAxis, world.rightVector()),
			Vector3::dotProduct(worldAxis, world.upwardVector()),
			Vector3::dotProduct(worldAxis, world.backwardVector())
		};

		m_logicStateCoordinates.rotate(radian, localAxis, true);

		// The frame was changed directly, so the update has to be called here.
		this->onLocationDataUpdate();
	}

	void
	Node::onPublishStateForRendering (uint32_t slot) noexcept
	{
		const auto world = this->getWorldCoordinates();

		m_renderState.publish(slot, world, RenderStateSlots::cullingBoxOf(*this, world));
	}

	bool
	Node::onProcessLogics (Scene & scene) noexcept
	{
		this->updateAnimations(scene.processedCycles());

		++m_lifeCycles;
		// Computed from the cycle count, so rounding does not pile up: 60 cycles give exactly
		// 1'000'000, where adding 16'666 each time would give 999'960.
		m_lifetimeUS = m_lifeCycles * 1'000'000 / 60;

		if ( !this->isMovable() || this->isFlagEnabled(PhysicsExcluded) || this->isFlagEnabled(CollisionModelDisabled) )
		{
			return false;
		}

		/* A modifier never pushes the node that carries it. */
		for ( const auto & modifier : scene.cycleModifiers() )
		{
			if ( &modifier->parentEntity() != this )
			{
				this->addForce(modifier->getForceAppliedTo(static_cast< const LocatableInterface & >(*this)));
			}
		}

		// Tested after the modifiers, so a paused node still receives their forces.
		if ( this->isFlagEnabled(SimulationPaused) )
		{
			return false;
		}

		return this->updateSimulation(scene.environmentPhysicalProperties(), this->hasCollisionModel());
	}

	void
	Node::onContentModified () noexcept
	{
		// Unlike in self(), a missing owner is no error here: the notification is just skipped.
		if ( const auto self = this->weak_from_this().lock(); self != nullptr )
		{
			this->notify(EntityContentModified, Base::Any{self});
		}
	}

	bool
	Node::onUnhandledNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) noexcept
	{
		if ( observable->is(Component::Abstract::ClassUID) || observable->is(Physics::BodyPhysicalProperties::ClassUID) )
		{
			return true;
		}

		if ( observable->is(ClassUID) )
		{
			const auto * child = dynamic_cast< const Node * >(observable);

			if ( child != nullptr && child->m_parent.lock().get() == this )
			{
				// Code and data pass on unchanged, and the parent does the same in turn, so a
				// notification climbs level by level up to the root's observers.
				this->notify(notificationCode, data);

				return true;
			}
		}

		return false;
	}
}
