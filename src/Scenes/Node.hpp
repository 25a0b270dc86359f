#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "AbstractEntity.hpp"
#include "Animations/AnimatableInterface.hpp"
#include "Base/ClassIdentity.hpp"
#include "NameOrderIndex.hpp"
#include "Physics/MovableTrait.hpp"
#include "RenderStateSlots.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The entity of the scene tree: placed by a local frame in its parent's space, it owns its children by
	 * name, moves its components and its whole sub-tree when it moves, and carries the simulation state of a body.
	 * @note Always owned through a shared pointer (the root by its scene, every other node by its parent): the tree
	 * operations take shared ownership from the node's self reference. The tree is changed on the main thread under
	 * the scene's exclusive access and walked and ticked on the logics thread, which the scene serialises with its
	 * node-tree mutex; the node itself takes no lock but its entity's components mutex. A node observes its children
	 * and re-emits their notifications unchanged, so that the scene, observing the root, hears the whole tree.
	 */
	class Node final : public std::enable_shared_from_this< Node >, public AbstractEntity, public Physics::MovableTrait, public Animations::AnimatableInterface
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Node");

			using Vector3 = LocatableInterface::Vector3;

			static constexpr auto TracerTag{"Node"};

			/** @brief The name of a scene's root node, reserved at every level of the tree. */
			static constexpr auto RootName{"root"};

			/** @brief The deepest level a node may have under the root (the root is level 0). */
			static constexpr uint32_t MaxDepth{256};

			/** @brief The codes a node notifies, after those of the entity base. */
			enum NotificationCode : int32_t
			{
				/** @brief createChild() before the child exists; the payload is this node. */
				SubNodeCreating = 37,
				/** @brief createChild() once the child is stored; the payload is the child. */
				SubNodeCreated = 38,
				/** @brief Before a child leaves the tree; the payload is that child. */
				SubNodeDeleting = 39,
				/** @brief After the removal (once per destroyChildren()); the payload is this node. */
				SubNodeDeleted = 40,
				/** @brief onCollision(); the payload is the impulse (float). */
				NodeCollision = 41
			};

			/** @brief The identifiers of the node's animated properties: twelve per transform space (Local, Parent, World). */
			enum AnimationID : uint8_t
			{
				LocalCoordinates = 0,
				LocalPosition = 1,
				LocalXPosition, LocalYPosition, LocalZPosition,
				LocalTranslation, LocalXTranslation, LocalYTranslation, LocalZTranslation,
				LocalRotation, LocalXRotation, LocalYRotation, LocalZRotation,
				ParentPosition = 13,
				WorldPosition = 25,
				WorldZRotation = 36
			};

			/** @brief Makes the constructor of a child available to createChild() only. */
			class ChildKey final
			{
				private:

					friend class Node;

					ChildKey () noexcept = default;
			};

			/** @brief The root of a scene's tree: "root", identity frame, birth time 0, depth 0, not movable and stopped. */
			explicit Node (Scene & scene) noexcept;

			/** @brief A child (see createChild()): its scene and depth come from the parent, held by a weak reference. */
			Node (ChildKey key, std::string name, const std::shared_ptr< Node > & parent, uint32_t birthTime, const Frame & coordinates) noexcept;

			/** @brief The parent, when still alive, stops observing the node. */
			~Node () override;

			/* The tree. */

			/**
			 * @brief Creates a child placed by a frame in this node's space, born at a scene time in milliseconds.
			 * @return std::shared_ptr< Node > Null, with an error, for the name "root", a name already used among the
			 * children, or below a node 256 levels deep.
			 */
			std::shared_ptr< Node > createChild (const std::string & name, const Frame & coordinates, uint32_t birthTime) noexcept;

			/** @brief createChild() at the identity frame and birth time 0. */
			std::shared_ptr< Node > createChild (const std::string & name) noexcept { return this->createChild(name, {}, 0); }

			/** @brief The direct child of a name, or null. */
			[[nodiscard]]
			std::shared_ptr< Node > findChild (const std::string & name) const noexcept;

			/** @brief Clears a child's components and sub-tree and drops it; false when no child has the name. */
			bool destroyChild (const std::string & name) noexcept;

			/** @brief Drops every child, each after its components and sub-tree (SubNodeDeleting each, then one SubNodeDeleted). */
			void destroyChildren () noexcept;

			/** @brief Clears this node's components and drops its children; the node itself stays. */
			void destroyTree () noexcept;

			/** @brief Marks the node for removal at the next trimTree() of an ancestor; refused (error) on the root. */
			void discard () noexcept;

			/** @brief Drops the discarded nodes of the sub-tree, each with its own sub-tree. */
			void trimTree () noexcept;

			[[nodiscard]] bool isRoot () const noexcept { return m_parent.expired(); }
			[[nodiscard]] std::shared_ptr< Node > parent () const noexcept { return m_parent.lock(); }
			[[nodiscard]] const std::map< std::string, std::shared_ptr< Node > > & children () const noexcept { return m_children; }
			/** @brief The entries of children(), in its order, side by side (the walks of whole trees read ahead in them). Same access as children(). */
			[[nodiscard]] const NameOrderIndex< std::shared_ptr< Node > > & childrenInOrder () const noexcept { return m_childOrder; }
			/** @brief Asks for the memory of the children's index, which childrenInOrder() reads; a hint that reads nothing. Any thread. */
			void prefetchChildren () const noexcept { __builtin_prefetch(&m_childOrder); }
			[[nodiscard]] bool hasChildren () const noexcept { return !m_children.empty(); }

			[[nodiscard]] std::shared_ptr< Node > getRoot () noexcept;
			[[nodiscard]] std::shared_ptr< const Node > getRoot () const noexcept;

			/** @brief 0 for the root and its children, 1 for their children, and so on. */
			[[nodiscard]]
			size_t getDepth () const noexcept;

			/** @brief The level under the root: 0 for the root, 1 for its children. */
			[[nodiscard]] uint32_t level () const noexcept { return m_depth; }

			[[nodiscard]] uint64_t lifeCycles () const noexcept { return m_lifeCycles; }
			[[nodiscard]] uint64_t lifetimeUS () const noexcept { return m_lifetimeUS; }

			/* The frames. */

			/**
			 * @brief The world frame: the local frames of the ancestors below the root, multiplied from the top down, with
			 * the scaling that product really applies along each axis. A direct child of the root answers its local frame.
			 */
			[[nodiscard]]
			Frame getWorldCoordinates () const noexcept override;

			[[nodiscard]]
			Vector3 getWorldPosition () const noexcept;

			/** @brief The node's linear velocity plus that of every ancestor, the root included. */
			[[nodiscard]]
			Vector3 getWorldVelocity () const noexcept;

			/** @brief The world position moved by the body's explicit centre of mass (scaled), if any; (0, 0, 0) for the root. */
			[[nodiscard]]
			Vector3 getWorldCenterOfMass () const noexcept;

			/** @brief Pushes the node along its forward direction; refused (warning) on the root. */
			void accelerate (float value) noexcept;

			/* The location operations: each changes the local frame, then moves the components and the sub-tree. */

			void setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept override;
			void setXPosition (float value, TransformSpace transformSpace) noexcept override;
			void setYPosition (float value, TransformSpace transformSpace) noexcept override;
			void setZPosition (float value, TransformSpace transformSpace) noexcept override;
			void move (const Vector3 & distance, TransformSpace transformSpace) noexcept override;
			void moveX (float distance, TransformSpace transformSpace) noexcept override;
			void moveY (float distance, TransformSpace transformSpace) noexcept override;
			void moveZ (float distance, TransformSpace transformSpace) noexcept override;
			void rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept override;
			void pitch (float radian, TransformSpace transformSpace) noexcept override;
			void yaw (float radian, TransformSpace transformSpace) noexcept override;
			void roll (float radian, TransformSpace transformSpace) noexcept override;
			void setScalingFactor (const Vector3 & factor) noexcept override;
			void scale (const Vector3 & factor, TransformSpace transformSpace) noexcept override;
			void scale (float factor, TransformSpace transformSpace) noexcept override;
			void scaleX (float factor, TransformSpace transformSpace) noexcept override;
			void scaleY (float factor, TransformSpace transformSpace) noexcept override;
			void scaleZ (float factor, TransformSpace transformSpace) noexcept override;

			/** @brief Turns the backward axis away from a target of the parent's space (towards it when flipped). */
			void lookAt (const Vector3 & target, bool flipped) noexcept override;

			/** @brief Replaces the local frame and nothing else (call onLocationDataUpdate() to move the rest). */
			void setLocalCoordinates (const Frame & coordinates) noexcept override { m_logicStateCoordinates = coordinates; }

			[[nodiscard]] Frame & localCoordinates () noexcept override { return m_logicStateCoordinates; }
			[[nodiscard]] const Frame & localCoordinates () const noexcept override { return m_logicStateCoordinates; }

			/** @brief The live culling test (main thread); the rendering thread culls from its slot. */
			[[nodiscard]]
			bool isVisibleTo (const Graphics::Frustum & frustum) const noexcept override;

			/** @brief Moves the components to the world frame and the sub-tree with them; wakes the body. Refused on the root. */
			void onLocationDataUpdate () noexcept override;

			/* The physics hooks of the collision pass. */

			[[nodiscard]]
			const Physics::BodyPhysicalProperties & getBodyPhysicalProperties () const noexcept override { return this->bodyPhysicalProperties(); }

			/** @brief Notifies NodeCollision with the impulse. */
			void onCollision (float impulse) noexcept;

			/** @brief Wakes the body. */
			void onImpulse () noexcept { this->disableFlag(SimulationPaused); }

			/** @brief Moves in world space; a resting body stays at rest through a correction shorter than 0.02 without turning. */
			void moveFromPhysics (const Vector3 & displacement) noexcept;

			/** @brief Turns about an axis of world space; the root does not turn. */
			void rotateFromPhysics (float radian, const Vector3 & worldAxis) noexcept;

			/* The entity's operations. */

			[[nodiscard]] bool hasMovableAbility () const noexcept override { return true; }
			[[nodiscard]] Physics::MovableTrait * getMovableTrait () noexcept override { return this; }
			[[nodiscard]] const Physics::MovableTrait * getMovableTrait () const noexcept override { return this; }
			[[nodiscard]] bool isMoving () const noexcept override { return this->linearSpeed() > 0.0F; }

			[[nodiscard]]
			const Frame & getWorldCoordinatesStateForRendering (uint32_t slot) const noexcept override { return m_renderState.frame(slot); }

			[[nodiscard]]
			bool isVisibleToStateForRendering (const Graphics::Frustum & frustum, uint32_t slot) const noexcept override { return m_renderState.isVisibleTo(frustum, slot); }

			/** @brief The culling box published in a slot (the empty box: culled as the slot frame's position). */
			[[nodiscard]]
			const RenderStateSlots::Box & getCullingBoxStateForRendering (uint32_t slot) const noexcept { return m_renderState.cullingBox(slot); }

			/** @brief Stores the world frame and the world culling box in a render-state slot. Logics thread. */
			void onPublishStateForRendering (uint32_t slot) noexcept override;

			/** @brief Plays an animated value on the location operation of an identifier (0 to 36); false for any other. */
			bool playAnimation (uint8_t identifier, const Base::Variant & value, uint64_t cycle) noexcept override;

		protected:

			/** @brief The animations, the life time, the scene's forces and the body's simulation step. */
			bool onProcessLogics (Scene & scene) noexcept override;

			void onContentModified () noexcept override;

			/** @brief Keeps components and body properties observed; re-emits what a direct child notifies. */
			bool onUnhandledNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) noexcept override;

		private:

			/** @brief The node's shared ownership; a node owned otherwise ends the process (contract violation). */
			[[nodiscard]]
			std::shared_ptr< Node > self () noexcept;

			/** @brief The steps of a location operation around a change of the local frame (none on the root). */
			template< typename change_t >
			void changeLocation (change_t && change) noexcept;

			/** @brief setXPosition() to setZPosition() by axis index. */
			void setAxisPosition (size_t axis, float value, TransformSpace transformSpace) noexcept;

			/** @brief scaleX() to scaleZ() by axis index. */
			void scaleAxis (size_t axis, float factor, TransformSpace transformSpace) noexcept;

			/** @brief The local position that puts the node at a world position under a non-root parent. */
			[[nodiscard]]
			static Vector3 localPositionFor (const Node & parent, const Vector3 & worldPosition) noexcept;

			/** @brief SubNodeDeleting, then the child's components and sub-tree go and it is no longer observed. The caller erases it and notifies SubNodeDeleted. */
			void releaseChild (const std::shared_ptr< Node > & child) noexcept;

			std::weak_ptr< Node > m_parent;
			std::map< std::string, std::shared_ptr< Node > > m_children;
			NameOrderIndex< std::shared_ptr< Node > > m_childOrder;
			Frame m_logicStateCoordinates;
			RenderStateSlots m_renderState;
			uint64_t m_lifeCycles{0};
			uint64_t m_lifetimeUS{0};
			uint32_t m_depth;
	};
}
