#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/FlagArrayTrait.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/StaticVector.hpp"
#include "Base/Thread.hpp"
#include "LocatableInterface.hpp"
#include "OctreeSector.hpp"
#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	class MovableTrait;
}

namespace Ovl::Graphics::RenderableInstance
{
	class Abstract;
}

namespace Ovl::Graphics::Renderable
{
	class MeshResource;
}

namespace Ovl::Graphics::Material
{
	class StandardResource;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Scenes::Component
{
	class Abstract;
	class CharacterController;
	class Vehicle;
}

namespace Ovl::Scenes
{
	class RenderStateSlots;
	class Scene;

	template< typename component_t >
	class ComponentBuilder;

	/** @brief The debug visuals an entity can show of itself, each a Visual component of a reserved name (visualDebugComponentName). */
	enum class VisualDebugType : uint8_t
	{
		Axis = 0,
		Velocity = 1,
		CollisionShape = 2,
		RenderBoundingBox = 3,
		Camera = 4
	};

	/** @brief The component name of a kind ("+EntityAxis", "+EntityVelocity", "+EntityCollisionShape", "+EntityRenderBoundingBox", "+EntityCamera"); null for a value that names no kind. */
	[[nodiscard]]
	const char * visualDebugComponentName (VisualDebugType type) noexcept;

	/**
	 * @brief The common base of what a scene places in space (its nodes and static entities): a name, eight flags, up
	 * to eight components, the body properties derived from them, an optional collision model and the local box of
	 * what the components draw.
	 * @note Owned through a shared pointer. The logics thread runs processLogics() and so the components' logic; any
	 * other thread (the main one) links, removes and clears components: while a dispatch runs it waits for its end,
	 * and the dispatching thread itself is refused (a component cannot change its own entity's list from its logic).
	 * The entity notifies its observers (its scene) of each component that arrives or leaves (NotificationCode) and of
	 * each change of its content. Flags are atomic; the bounds and the two recorded components are read under the
	 * components lock.
	 */
	class AbstractEntity : public Base::FlagArrayTrait< 8 >, public Base::NameableTrait, public LocatableInterface, public Base::ObserverTrait, public Base::ObservableTrait
	{
		public:

			/** @brief The indices of the entity flags. */
			enum Flag : size_t
			{
				/** @brief At least one component gives a renderable instance (recomputed with the properties). */
				HasRenderable = 0,
				/** @brief No part in physics: no character controller and no massive component, unless locked by hand. */
				PhysicsExcluded = 1,
				/** @brief The body is at rest (the collision pass sets and clears it). */
				SimulationPaused = 2,
				/** @brief PhysicsExcluded was chosen by hand: recomputations leave it alone. */
				PhysicsExclusionLocked = 3,
				/** @brief No automatic collision model (a null model replaced an existing one). */
				CollisionModelDisabled = 4,
				/** @brief A node marked for removal from its tree. */
				Discarded = 5
			};

			/** @brief The codes an entity notifies; the payload of a component code is that component (see linkComponent). */
			enum NotificationCode : int32_t
			{
				EntityContentModified = 0,
				ComponentCreated = 1,
				ComponentDestroyed = 2,
				ModifierCreated = 3,
				ModifierDestroyed = 4,
				CameraCreated = 5,
				PrimaryCameraCreated = 6,
				CameraDestroyed = 7,
				MicrophoneCreated = 8,
				PrimaryMicrophoneCreated = 9,
				MicrophoneDestroyed = 10,
				DirectionalLightCreated = 11,
				DirectionalLightDestroyed = 12,
				PointLightCreated = 13,
				PointLightDestroyed = 14,
				SpotLightCreated = 15,
				SpotLightDestroyed = 16,
				LineLightCreated = 17,
				LineLightDestroyed = 18,
				SoundEmitterCreated = 19,
				VisualCreated = 21,
				MultipleVisualsCreated = 23,
				ParticlesEmitterCreated = 25,
				ParticlesEmitterDestroyed = 26,
				DirectionalPushModifierCreated = 27,
				SphericalPushModifierCreated = 29,
				WeightCreated = 31,
				CloudVolumeCreated = 33,
				CloudVolumeDestroyed = 34,
				CelestialClockCreated = 35,
				CelestialClockDestroyed = 36
			};

			/** @brief The most components an entity carries. */
			static constexpr size_t MaxComponents{8};

			static constexpr auto TracerTag{"AbstractEntity"};

			AbstractEntity (const AbstractEntity & copy) = delete;
			AbstractEntity (AbstractEntity && other) = delete;
			AbstractEntity & operator= (const AbstractEntity & copy) = delete;
			AbstractEntity & operator= (AbstractEntity && other) = delete;

			/** @brief Releases the components, the collision model and the body properties without notifications. */
			~AbstractEntity () override;

			/**
			 * @brief Sets a flag as FlagArrayTrait does; a change of HasRenderable is told to the scene's render side,
			 * whose view records keep it. Any thread.
			 */
			void setFlag (size_t index, bool state) noexcept;

			void enableFlag (size_t index) noexcept { this->setFlag(index, true); }

			void disableFlag (size_t index) noexcept { this->setFlag(index, false); }

			/** @brief Takes the scene's next creation number (atomically: entities may be created on any thread). */
			[[nodiscard]]
			static uint64_t allocateCreationNumber (Scene & scene) noexcept;

			/**
			 * @brief Attaches a component (shared ownership) at the end of the list, recomputes the properties,
			 * observes it and its body properties, and notifies ComponentCreated then the code of its exact class
			 * (a camera or microphone linked as the primary device gets the primary code).
			 * @return bool False, traced, for a null component, a component made for another entity or already linked,
			 * when called from the dispatching thread or with eight components linked.
			 */
			bool linkComponent (const std::shared_ptr< Component::Abstract > & component, bool primaryDevice = false) noexcept;

			/**
			 * @brief Detaches the first component of a name (later ones move down), notifies its departure and
			 * recomputes the properties.
			 * @return bool False when no component has the name, or (traced) from the dispatching thread.
			 */
			bool removeComponent (std::string_view name) noexcept;

			/**
			 * @brief Detaches every component, notifies their departures in list order and recomputes the properties.
			 * @return bool False, traced and with nothing removed, from the dispatching thread.
			 */
			bool clearComponents () noexcept;

			/** @brief Whether a component has exactly this name. Any thread. */
			[[nodiscard]]
			bool containsComponent (std::string_view name) const noexcept;

			/** @brief The first component of exactly this name, or null. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Component::Abstract > getComponent (std::string_view name) const noexcept;

			/** @brief A copy of the component list, in list order, taken under the components lock. Any thread. */
			[[nodiscard]]
			std::vector< std::shared_ptr< Component::Abstract > > components () const noexcept;

			/** @brief The component list held in place, without a heap block (MaxComponents at most). */
			using ComponentList = Base::StaticVector< std::shared_ptr< Component::Abstract >, MaxComponents >;

			/** @brief components() without its allocation, for the per-frame walks: a copy taken under the components lock. Any thread. */
			[[nodiscard]]
			ComponentList copyOfComponents () const noexcept;

			/**
			 * @brief Calls visitor(const Component::Abstract &) on each component in list order, in place: one take of
			 * the components lock for the whole visit, none for an entity whose list is empty when the visit begins (its
			 * count is read first), no copy of the list and no reference counted (the listings of a whole scene). Any
			 * thread; the list cannot change during the visit, but a component's logic may run
			 * meanwhile on the logics thread unless the caller holds the scene manager's exclusive access (the console
			 * listings do): the visitor reads what a component keeps from its construction (its name, its type) or holds
			 * that access. It must not call this entity's component functions (the lock is not recursive) nor keep the
			 * references past its call.
			 */
			template< typename visitor_t >
			void
			forEachComponent (visitor_t && visitor) const
			{
				/* Most entities of a large scene hold no component: the count spares them the lock. */
				if ( m_componentCount.load(std::memory_order_acquire) == 0 )
				{
					return;
				}

				const Base::MutexLock lock{m_componentsMutex};

				for ( const auto & component : m_components )
				{
					visitor(static_cast< const Component::Abstract & >(*component));
				}
			}

			/** @brief Asks for the memory of the components lock and list, which forEachComponent() reads first; a hint that reads nothing. Any thread. */
			void
			prefetchComponents () const noexcept
			{
				/* The count and the lock, the list's first items, and its count at its end. */
				__builtin_prefetch(&m_componentCount);
				__builtin_prefetch(&m_componentsMutex);
				__builtin_prefetch(&m_components);
				__builtin_prefetch(reinterpret_cast< const char * >(&m_components) + sizeof(m_components) - 1);
			}

			/**
			 * @brief Appends the renderable instances of the components to instances, in list order, those of particle
			 * emitters only when asked; read under a guard of their own, which is held only while they are copied or
			 * replaced, without a copy of the component list (the per-frame walks of the scene's populations). Any thread.
			 */
			void collectRenderableInstances (std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > & instances, bool withParticlesEmitters) const noexcept;

			/** @brief The plain pointers of an entity's renderable instances, one at most per component. */
			using InstancePointers = Base::StaticVector< Graphics::RenderableInstance::Abstract *, MaxComponents >;

			/**
			 * @brief collectRenderableInstances() as plain pointers, which replace what instances held, read without a
			 * lock or a reference count: a sequence count tells a read that met a change of the set, which reads again.
			 * The pointers stay valid while the scene may list them: an instance that leaves the set is kept by the scene
			 * until the rendering thread's next clear of its view lists (Scene::retireRenderableInstances()). Taken
			 * inline: the view populations read each seen entity's. Rendering thread.
			 */
			void
			collectRenderableInstancePointers (InstancePointers & instances, bool withParticlesEmitters) const noexcept
			{
				while ( true )
				{
					const uint32_t sequence = m_instancesSequence.load(std::memory_order_acquire);

					if ( (sequence & 1U) != 0 )
					{
						std::this_thread::yield();

						continue;
					}

					/* Acquiring loads: the second read of the count cannot come before them. */
					const uint32_t layout = m_publishedInstancesLayout.load(std::memory_order_acquire);
					const uint32_t count = std::min< uint32_t >(layout & 0xFFU, MaxComponents);
					const uint32_t emitterMask = layout >> 8;

					instances.clear();

					for ( uint32_t index = 0; index < count; ++index )
					{
						if ( withParticlesEmitters || (emitterMask & (1U << index)) == 0 )
						{
							instances.push_back(m_publishedInstances[index].load(std::memory_order_acquire));
						}
					}

					if ( m_instancesSequence.load(std::memory_order_relaxed) == sequence )
					{
						return;
					}

					/* Torn by a change of the set: read it again. */
				}
			}

			/** @brief The number of linked components. Any thread. */
			[[nodiscard]]
			size_t componentCount () const noexcept;

			/** @brief A builder that creates a component of class T named name on this entity (Scenes/ComponentBuilder.hpp). */
			template< typename component_t >
			[[nodiscard]]
			ComponentBuilder< component_t > componentBuilder (std::string name) noexcept;

			/**
			 * @brief The step of one engine cycle: runs the components' logic, drops the components that asked to go,
			 * applies a container move that arrived meanwhile, refits the collision shape when a component asked for it
			 * and runs the concrete class's logic.
			 * @return bool True when the entity moved. Logics thread.
			 */
			bool processLogics (Scene & scene, uint64_t engineCycle) noexcept;

			/** @brief Whether a component has work in the cycles that change nothing (Component::Abstract::hasCycleWork()). Any thread. */
			[[nodiscard]]
			bool componentsHaveCycleWork () const noexcept;

			/** @brief The entity's own reaction, then its components' in list order. */
			void suspend () noexcept;
			void wakeup () noexcept;

			/**
			 * @brief Copies the entity's state into a render-state slot, then, under the components lock, each
			 * component's in list order. Logics thread (the scene's publication).
			 */
			void publishStateForRendering (uint32_t slot) noexcept;

			/**
			 * @brief Replaces the collision model: a model clears CollisionModelDisabled; a null one sets it when a model
			 * existed (no automatic model any more). Notifies the content change.
			 */
			void setCollisionModel (std::unique_ptr< Physics::CollisionModelInterface > collisionModel) noexcept override;

			[[nodiscard]]
			bool hasCollisionModel () const noexcept override;

			/** @brief The model, or null; the caller serialises its use with the entity's changes. */
			[[nodiscard]]
			Physics::CollisionModelInterface * collisionModel () noexcept override;

			[[nodiscard]]
			const Physics::CollisionModelInterface * collisionModel () const noexcept override;

			/** @brief Refits a collision model that is not overridden to the bounds of the contributing components. */
			void refreshCollisionBoundaries () noexcept;

			/**
			 * @brief Recomputes what the entity derives from its components: HasRenderable, the render box, the
			 * collision shape (an automatic box, a character's capsule), the body properties, the recorded character
			 * controller and vehicle, and PhysicsExcluded; then notifies the content change.
			 */
			void updateEntityProperties () noexcept;

			/** @brief The world box of the render box placed by the world frame; the empty box when there is nothing drawn. */
			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getWorldRenderBoundingBox () const noexcept;

			/*
			 * The visual debug (AbstractEntity.VisualDebug.cpp): the entity's axes, velocity arrow, collision shape, render
			 * box and camera model, each a Visual linked under its kind's name that neither grows the render box nor joins
			 * the body properties. Their meshes and materials are made once in the resource manager and shared by every
			 * entity. On the thread that changes the entity's components; updateVisualDebug wherever the properties are
			 * recomputed (updateEntityProperties ends with it).
			 */

			/**
			 * @brief Links the kind's visual, fitted to the collision model or the render box, unless it is linked.
			 * Traced under "AbstractEntity.debug", with nothing linked, when the kind has no mesh (a collision shape without
			 * collision model, a value outside the kinds) or the component cannot be linked.
			 */
			void enableVisualDebug (Resources::Manager & resources, VisualDebugType type) noexcept;

			/** @brief Removes the kind's visual; nothing when it is off or for a value outside the kinds. */
			void disableVisualDebug (VisualDebugType type) noexcept;

			/**
			 * @brief Removes the kind's visual when it is linked (false), otherwise enables it.
			 * @return bool Whether the visual is linked afterwards: false when enabling it failed.
			 */
			bool toggleVisualDebug (Resources::Manager & resources, VisualDebugType type) noexcept;

			/** @brief Whether the kind's visual is linked; false for a value outside the kinds. Any thread. */
			[[nodiscard]]
			bool isVisualDebugEnabled (VisualDebugType type) const noexcept;

			/** @brief Refits the linked axes, render box and collision shape to the current collision model and render box. */
			void updateVisualDebug () noexcept;

			/** @brief The shared meshes of the visual debug, made on first use; null without the mesh container. Any thread. */
			static std::shared_ptr< Graphics::Renderable::MeshResource > getAxisVisualDebug (Resources::Manager & resources) noexcept;
			static std::shared_ptr< Graphics::Renderable::MeshResource > getVelocityVisualDebug (Resources::Manager & resources) noexcept;
			static std::shared_ptr< Graphics::Renderable::MeshResource > getBoundingSphereVisualDebug (Resources::Manager & resources) noexcept;
			static std::shared_ptr< Graphics::Renderable::MeshResource > getBoundingBoxVisualDebug (Resources::Manager & resources) noexcept;
			static std::shared_ptr< Graphics::Renderable::MeshResource > getRenderBoundingBoxVisualDebug (Resources::Manager & resources) noexcept;
			static std::shared_ptr< Graphics::Renderable::MeshResource > getCameraVisualDebug (Resources::Manager & resources) noexcept;

			/** @brief The shared materials of the visual debug ("+PlainVisualDebug", "+TranslucentVisualDebug"), made on first use; null without the material container. */
			static std::shared_ptr< Graphics::Material::StandardResource > getPlainVisualDebugMaterial (Resources::Manager & resources) noexcept;
			static std::shared_ptr< Graphics::Material::StandardResource > getTranslucentVisualDebugMaterial (Resources::Manager & resources) noexcept;

			/**
			 * @brief Gives the instance the local transformation that stretches the unit cube over the box (in every
			 * render-state slot); a box that is not valid (AACuboid::isValid) changes nothing.
			 */
			static void applyRenderBoundingBoxTransform (Graphics::RenderableInstance::Abstract & instance, const Base::Math::Space3D::AACuboid< float > & box) noexcept;

			/** @brief Reacts to its components and their body properties, then hands every notification to the concrete class. */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/* Read access. */

			[[nodiscard]] uint64_t creationNumber () const noexcept { return m_creationNumber; }
			/** @brief The scene time in milliseconds at creation. */
			[[nodiscard]] uint32_t birthTime () const noexcept { return m_birthTime; }
			/** @brief The engine cycle of the last processLogics() whose logic reported a move. */
			[[nodiscard]] uint64_t lastMoveCycle () const noexcept { return m_lastMoveCycle.load(std::memory_order_acquire); }
			[[nodiscard]] const Physics::BodyPhysicalProperties & bodyPhysicalProperties () const noexcept { return m_bodyPhysicalProperties; }
			/** @brief A copy of the local render box (the empty box when nothing is drawn). */
			[[nodiscard]] Base::Math::Space3D::AACuboid< float > renderBoundingBox () const noexcept;
			[[nodiscard]] std::shared_ptr< Component::CharacterController > characterController () const noexcept;
			[[nodiscard]] std::shared_ptr< Component::Vehicle > vehicle () const noexcept;

			/** @brief The stamp of the last rendering-octree walk that collected the entity (the scene's walks only). */
			[[nodiscard]] uint64_t walkStamp () const noexcept { return m_walkStamp; }
			void setWalkStamp (uint64_t stamp) noexcept { m_walkStamp = stamp; }

			/** @brief The world position, upward and backward vectors at the last octree placement (the scene's cycle only). */
			struct OctreeLocation
			{
				Vector3 position{};
				Vector3 upward{};
				Vector3 backward{};
			};

			/** @brief The sectors holding the entity in its scene's two octrees (under each tree's lock). */
			[[nodiscard]] OctreeLinks< AbstractEntity > & octreeLinks () noexcept { return m_octreeLinks; }
			[[nodiscard]] const OctreeLinks< AbstractEntity > & octreeLinks () const noexcept { return m_octreeLinks; }

			[[nodiscard]] bool hasLastOctreeLocation () const noexcept { return m_hasLastOctreeLocation; }
			[[nodiscard]] const OctreeLocation & lastOctreeLocation () const noexcept { return m_lastOctreeLocation; }

			void
			setLastOctreeLocation (const OctreeLocation & location) noexcept
			{
				m_lastOctreeLocation = location;
				m_hasLastOctreeLocation = true;
			}

			/* The operations of the concrete classes. */

			[[nodiscard]]
			virtual bool hasMovableAbility () const noexcept = 0;

			[[nodiscard]]
			virtual Physics::MovableTrait * getMovableTrait () noexcept = 0;

			[[nodiscard]]
			virtual const Physics::MovableTrait * getMovableTrait () const noexcept = 0;

			[[nodiscard]]
			virtual bool isMoving () const noexcept = 0;

			/** @brief The world frame published in a render-state slot. */
			[[nodiscard]]
			virtual const Frame & getWorldCoordinatesStateForRendering (uint32_t slot) const noexcept = 0;

			/** @brief The culling test against a view's frustum with what was published in a render-state slot. Rendering thread. */
			[[nodiscard]]
			virtual bool isVisibleToStateForRendering (const Graphics::Frustum & frustum, uint32_t slot) const noexcept = 0;

			/**
			 * @brief Asks for the memory of the flags, the render-state pointer and the instances' plain pointers with
			 * their sequence count, which a view population's visit reads first; a hint that reads nothing. Rendering
			 * thread.
			 */
			void
			prefetchForRendering () const noexcept
			{
				__builtin_prefetch(this);
				__builtin_prefetch(&m_renderStateSlots);
				__builtin_prefetch(&m_instancesSequence);
				__builtin_prefetch(m_publishedInstances.data());
			}

			/**
			 * @brief Asks for the memory of the entity's first renderable instance (the lines a population reads and
			 * writes of it, from just before it: its count, transform index and previous matrix), ready for writing,
			 * through a hint kept beside the instances; reads nothing. Rendering thread.
			 */
			[[gnu::always_inline]]
			void
			prefetchInstanceForRendering () const noexcept
			{
				prefetchInstanceForRendering(m_firstInstanceHint.load(std::memory_order_relaxed));
			}

			/**
			 * @brief The lines prefetchInstanceForRendering() asks for, of an instance at an address (none when null);
			 * reads nothing. Always inline: out of line, the compiler takes a function of hints alone for one without
			 * effect and drops its calls. Rendering thread.
			 */
			[[gnu::always_inline]]
			static
			void
			prefetchInstanceForRendering (const void * address) noexcept
			{
				/* An instance made by std::make_shared has its reference counts just before it: the first line is theirs. */
				constexpr std::ptrdiff_t CountsOffset{16};
				constexpr std::ptrdiff_t Line{64};

				if ( const auto * instance = static_cast< const char * >(address); instance != nullptr )
				{
					__builtin_prefetch(instance - CountsOffset, 1);

					for ( std::ptrdiff_t offset = Line - CountsOffset; offset < 4 * Line - CountsOffset; offset += Line )
					{
						__builtin_prefetch(instance + offset, 1);
					}
				}
			}

			/** @brief The render-state slots of the derived entity, read by the rendering thread; null before the derived class gives them. */
			[[nodiscard]]
			const RenderStateSlots * renderStateSlots () const noexcept { return m_renderStateSlots; }

		protected:

			/** @brief An entity of a scene, named, born at a scene time in milliseconds; it takes its creation number. */
			AbstractEntity (Scene & parentScene, std::string name, uint32_t birthTime) noexcept;

			/** @brief Where the derived entity keeps its render-state slots (renderStateSlots()), given once at its construction. */
			void setRenderStateSlots (const RenderStateSlots * slots) noexcept { m_renderStateSlots = slots; }

		public:

			/** @brief The scene that holds the entity (components reach its services through it). */
			[[nodiscard]] Scene & parentScene () noexcept { return m_parentScene; }
			[[nodiscard]] const Scene & parentScene () const noexcept { return m_parentScene; }

		protected:

			/**
			 * @brief Moves the components to the entity's new world frame; during a dispatch (whichever thread asks) the
			 * last frame received is kept and applied once the dispatch has ended.
			 */
			void onContainerMove (const Frame & worldCoordinates) noexcept;

			/**
			 * @brief The dispatch exclusion, with lock holding the components mutex: true when the calling thread runs
			 * the dispatch (the caller must refuse its change); otherwise false, once no dispatch is in progress.
			 */
			[[nodiscard]]
			bool awaitComponentDispatch (Base::MutexLock & lock) noexcept;

			/** @brief The lock of the components and the dispatch state, for awaitComponentDispatch(). */
			[[nodiscard]] Base::Mutex & componentsMutex () const noexcept { return m_componentsMutex; }

			virtual void onPublishStateForRendering (uint32_t slot) noexcept = 0;

			virtual void onSuspend () noexcept { }

			virtual void onWakeup () noexcept { }

			/** @brief The concrete class's logic of one cycle; true when the entity moved. */
			virtual bool onProcessLogics (Scene & scene) noexcept = 0;

			/** @brief Notifies EntityContentModified with the entity as its concrete class. */
			virtual void onContentModified () noexcept = 0;

			/** @brief Every notification the entity receives; false ends the observation unless the entity kept it. */
			virtual bool onUnhandledNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) noexcept = 0;

			virtual void onLocationDataUpdate () noexcept = 0;

			/**
			 * @brief Told when the entity changed (moved, a component came, went or announced new bounds, woke up): a
			 * class whose entities the scene may leave out of its cycles asks to be run and published again (nothing by
			 * default: the nodes run every cycle). Any thread that changes the entity; no entity lock is held.
			 */
			virtual void onChanged () noexcept { }

		private:

			/** @brief What a component recomputation accumulates (updateEntityProperties, step by step). */
			struct PropertySums;

			/** @brief updateEntityProperties() without the final notification, under the recomputation lock. */
			void recomputeEntityProperties () noexcept;

			/** @brief Observes the arrival of a component and notifies its codes. */
			void announceLinked (const std::shared_ptr< Component::Abstract > & component, bool primaryDevice) noexcept;

			/** @brief The departure notifications of a component already taken out of the list. */
			void unlinkComponent (const std::shared_ptr< Component::Abstract > & component) noexcept;

			/** @brief Grows the collision shape (not overridden) to a component's bounds, by the shape's type. Under the components lock. */
			void mergeIntoCollisionModel (const Component::Abstract & component) noexcept;

			/** @brief Gives the body properties the sums of the massive components, or the massless defaults. */
			void applyPropertySums (const PropertySums & sums) noexcept;

			/** @brief The renderable instances of the components in list order, with those of particle emitters marked. */
			struct RenderableInstances
			{
				uint8_t count{0};
				/** @brief Bit i: the instance i is a particle emitter's. */
				uint8_t emitterMask{0};
				std::array< std::shared_ptr< Graphics::RenderableInstance::Abstract >, MaxComponents > instances{};
			};

			/** @brief Takes the count and the instances of the component list again; under the components lock, after each change of the list. */
			void refreshRenderableInstances () noexcept;

			/** @brief Writes the plain pointers of a set for collectRenderableInstancePointers(); under the components lock. */
			void publishInstancePointers (const RenderableInstances & instances) noexcept;

			Scene & m_parentScene;
			/* What a population's visit reads of the entity past its flags, together: where its render state lies, the
			 * walk stamp, the components lock and the instances of the components (taken at each change of the list,
			 * since a component's instance is fixed from its construction), so that the visit never reaches the
			 * components themselves. */
			const RenderStateSlots * m_renderStateSlots{nullptr};
			uint64_t m_walkStamp{0};
			/* The address of the first of the instances, read without the lock for prefetching only (never followed). */
			std::atomic< const void * > m_firstInstanceHint{nullptr};
			mutable Base::Mutex m_componentsMutex;
			/* The size of m_components, written under the components lock after each change, read without it. */
			std::atomic< uint32_t > m_componentCount{0};
			/* Guards m_renderableInstances alone, for as long as a copy of a few references or a swap takes: the
			 * rendering thread reads them without the components lock, which their writer holds besides. */
			mutable std::atomic_flag m_renderableInstancesBusy;
			RenderableInstances m_renderableInstances;
			/* The same set as plain pointers, for the view populations: written by refreshRenderableInstances() between
			 * two steps of the sequence count (odd while it writes), read by collectRenderableInstancePointers(). */
			std::atomic< uint32_t > m_instancesSequence{0};
			std::atomic< uint32_t > m_publishedInstancesLayout{0};
			std::array< std::atomic< Graphics::RenderableInstance::Abstract * >, MaxComponents > m_publishedInstances{};
			ComponentList m_components;
			/* Serialises whole recomputations (updateEntityProperties, refreshCollisionBoundaries, setCollisionModel)
			 * between the threads; taken before the components mutex, recursive for observers that recompute. */
			mutable std::recursive_mutex m_propertiesMutex;
			Physics::BodyPhysicalProperties m_bodyPhysicalProperties;
			std::unique_ptr< Physics::CollisionModelInterface > m_collisionModel;
			std::shared_ptr< Component::CharacterController > m_characterController;
			std::shared_ptr< Component::Vehicle > m_vehicle;
			Base::Math::Space3D::AACuboid< float > m_renderBoundingBox{Base::Math::Space3D::AACuboid< float >::empty()};
			uint32_t m_birthTime;
			uint64_t m_creationNumber;
			std::atomic< uint64_t > m_lastMoveCycle{0};
			Frame m_pendingContainerFrame;
			OctreeLocation m_lastOctreeLocation;
			OctreeLinks< AbstractEntity > m_octreeLinks;
			std::atomic_bool m_collisionBoundariesRefreshRequested{false};
			std::condition_variable_any m_componentDispatchEnded;
			std::thread::id m_dispatchingThread;
			int32_t m_dispatchWaiters{0};
			bool m_componentDispatchInProgress{false};
			bool m_containerMovePending{false};
			bool m_hasLastOctreeLocation{false};
	};
}
