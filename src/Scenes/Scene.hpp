#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "AVConsole/Manager.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Thread.hpp"
#include "Base/ScopedRegistration.hpp"
#include "LightSet.hpp"
#include "NodeController.hpp"
#include "OctreeSector.hpp"
#include "OrbitController.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "BindlessTextureSet.hpp"
#include "RenderStateSlotCount.hpp"
#include "SceneInstanceTransforms.hpp"
#include "SceneOctreeOptions.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Audio
{
	class Manager;
}

namespace Ovl::Input
{
	class Manager;
}

namespace Ovl::Graphics
{
	class FramebufferPrecisions;
	class Renderer;
	class ViewMatrices2DUBO;
	class ViewMatrices3DUBO;
	class ViewMatricesCascadedUBO;
}

namespace Ovl::Graphics::Renderable
{
	class AbstractBackground;
}

namespace Ovl::Graphics::RenderTarget
{
	class Abstract;

	template< typename view_matrices_t >
	class ShadowMap;

	template< typename view_matrices_t >
	class Texture;

	template< typename view_matrices_t >
	class View;
}

namespace Ovl::Graphics::TextureResource
{
	class TextureCubemap;
}

namespace Ovl::Scenes::Component
{
	class Camera;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
	class GroundLevelInterface;
	class Node;
	class SeaLevelInterface;
	class StaticEntity;

	/**
	 * @brief One world: the node tree under its root node, the static entities by name, their octrees, its audio-video
	 * console, its lights, its render targets and the render state handed to the rendering thread.
	 * @note Built so far: the node tree, the static-entity registry with its statistics texts, the two octrees with the
	 * outside set, the logic cycle and its clock, the hand-off, the notification handling, the console with the default
	 * devices of enable(), the light set's register, the render-target sets and the highlights. Main-thread writers
	 * create and remove nodes and static entities under the scene manager's exclusive access; the logics thread walks
	 * them under m_nodeTreeMutex and m_staticEntitiesMutex, which are never held together. The log tag is "Scene".
	 */
	class Scene final : public Base::NameableTrait, public Base::ObserverTrait
	{
		public:

			static constexpr auto TracerTag{"Scene"};

			/** @brief The node count and the deepest level (Node::getDepth()) of the tree. */
			struct NodeStatistics
			{
				size_t count{0};
				size_t depth{0};
			};

			using RenderingOctree = OctreeSector< AbstractEntity, false >;
			using PhysicsOctree = OctreeSector< AbstractEntity, true >;

			/** @brief The settings read at construction, with their defaults. */
			static constexpr auto LODScreenCoverageThresholdKey{"Core/Graphics/LOD/ScreenCoverageThreshold"};
			static constexpr float DefaultGraphicsLODScreenCoverageThreshold{0.75F};
			static constexpr auto CascadeBlendRatioKey{"Core/Graphics/ShadowMapping/CascadeBlendRatio"};
			static constexpr float DefaultGraphicsShadowMappingCascadeBlendRatio{0.1F};
			static constexpr float DefaultGraphicsRayTracingTLASDistance{1000.0F};

			/** @brief The names of the default devices enable() makes for a scene without camera or microphone. */
			static constexpr auto DefaultCameraNodeName{"DefaultCameraNode"};
			static constexpr auto DefaultCameraName{"DefaultCamera"};
			static constexpr auto DefaultMicrophoneNodeName{"DefaultMicrophoneNode"};
			static constexpr auto DefaultMicrophoneName{"DefaultMicrophone"};

			/**
			 * @brief A scene of a name over the engine's renderer and audio manager, spanning −boundary to boundary on every
			 * axis, with its root node, its audio-video console and, when the boundary is positive, its two octrees (an
			 * error is traced otherwise). The background, the ground and the sea level may be null. Over a renderer that is
			 * not started the scene has no GPU side (no per-frame instance transforms). Main thread.
			 */
			Scene (Graphics::Renderer & renderer, Audio::Manager & audioManager, std::string name, float boundary = 0.0F, std::shared_ptr< Graphics::Renderable::AbstractBackground > background = {}, std::shared_ptr< GroundLevelInterface > groundLevel = {}, std::shared_ptr< SeaLevelInterface > seaLevel = {}, const SceneOctreeOptions & octreeOptions = {}) noexcept;

			Scene (const Scene & copy) = delete;
			Scene (Scene && other) = delete;
			Scene & operator= (const Scene & copy) = delete;
			Scene & operator= (Scene && other) = delete;

			/**
			 * @brief Empties the render-target sets, releases the octrees, the lights and the console's devices, the
			 * scene-level renderables and the static entities, then destroys the node tree and releases the root.
			 */
			~Scene () override;

			/* Enabling (Scene.cpp). Main thread, under the scene manager's exclusive access. */

			/**
			 * @brief The first time: the default camera ("DefaultCamera" on "DefaultCameraNode") and microphone when the
			 * scene has none, the renderer's main render target as primary video output (and view target), the primary
			 * routes and the light set's initialization. Every time: the environment cubemap to the bindless set, then every
			 * entity wakes up. False, traced, at the first failing step; the first-time work then runs again next time.
			 * The node controller then listens to the input manager's keyboard and the orbit controller to its pointer.
			 */
			bool enable (Input::Manager & inputManager, Settings & settings) noexcept;

			/**
			 * @brief Drops both controllers' input registrations, their nodes, the node controller's gamepad and a drag in
			 * progress, then suspends every entity; the first-time work stays done.
			 */
			void disable () noexcept;

			/** @brief The keypad and gamepad controller of one chosen node. Main thread (its update() runs in the tick). */
			[[nodiscard]] NodeController & nodeController () noexcept { return m_nodeController; }

			/** @brief The pointer controller orbiting a camera node around a target. Main thread. */
			[[nodiscard]] OrbitController & orbitController () noexcept { return m_orbitController; }

			/** @brief Whether the first-time work of enable() was done. */
			[[nodiscard]] bool isInitialized () const noexcept { return m_initialized; }

			/** @brief The scene's audio-video console: its cameras, microphones, targets and speakers. Any thread. */
			[[nodiscard]] AVConsole::Manager & AVConsoleManager () noexcept { return m_AVConsoleManager; }
			[[nodiscard]] const AVConsole::Manager & AVConsoleManager () const noexcept { return m_AVConsoleManager; }

			[[nodiscard]] Graphics::Renderer & renderer () const noexcept { return m_renderer; }

			/** @brief The camera the scene is seen from, null when none or gone. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Component::Camera > activeCamera () const noexcept;

			void setActiveCamera (const std::shared_ptr< Component::Camera > & camera) noexcept;

			/** @brief Routes a camera to the primary video output and makes it the active one; false for null or when the console refuses. */
			bool switchToCamera (const std::shared_ptr< Component::Camera > & camera) noexcept;

			/** @brief The environment cubemap of the image-based lighting: the renderer's default one until a background gives its own. */
			[[nodiscard]] const std::shared_ptr< Graphics::TextureResource::TextureCubemap > & environmentCubemap () const noexcept { return m_environmentCubemap; }

			[[nodiscard]] BindlessTextureSet & bindlessTextureSet () noexcept { return m_bindlessTextureSet; }
			[[nodiscard]] SceneInstanceTransforms & instanceTransforms () noexcept { return m_instanceTransforms; }

			[[nodiscard]] float LODScreenCoverageThreshold () const noexcept { return m_LODScreenCoverageThreshold; }
			[[nodiscard]] float cascadeBlendRatio () const noexcept { return m_cascadeBlendRatio; }
			[[nodiscard]] float TLASDistance () const noexcept { return m_TLASDistance; }

			/* The render targets the scene draws into, by kind; each set has its own mutex. A render-target creator locks
			 * a set before the console: the scene never locks a set while it holds the console's lock. */

			using RenderTargetSet = std::set< std::weak_ptr< Graphics::RenderTarget::Abstract >, std::owner_less< std::weak_ptr< Graphics::RenderTarget::Abstract > > >;

			/** @brief The live targets of a set, in set order; the caller holds the set's mutex. The kind names the set in traces only. */
			[[nodiscard]]
			static std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > liveRenderTargets (const RenderTargetSet & targets, const char * kind) noexcept;

			/** @brief Copies of the live targets of each set, each taken under its mutex. Any thread. */
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > shadowMapTargets () const noexcept;
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > textureTargets () const noexcept;
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > viewTargets () const noexcept;

			/** @brief Asks the next frame start to re-render the targets refreshed when content arrives. Any thread. */
			void signalOnDemandRenderTargets () noexcept { m_renderTargetsSignalRequested.store(true); }

			/*
			 * The creators of the targets that draw the scene (Scene.RenderTargets.cpp). Each makes the target and its GPU
			 * side, registers it with the console as a video device named as asked and files it in its kind's set; the
			 * caller owns it. Null, traced, when a video device of that name exists, the GPU side cannot be made or the
			 * console refuses it. Each holds its set's mutex, then takes the console's. Any thread that may make GPU objects.
			 */

			/** @brief A 2D shadow map: orthographic for directional lights, in perspective for spot lights. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices2DUBO > > createRenderToShadowMap (const std::string & name, uint32_t resolution, float viewDistance, bool isOrthographicProjection) noexcept;

			/** @brief A depth cubemap (point lights). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices3DUBO > > createRenderToCubicShadowMap (const std::string & name, uint32_t resolution, float viewDistance) noexcept;

			/** @brief A map of cascades that follow the view (directional lights); its success is traced. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatricesCascadedUBO > > createRenderToCascadedShadowMap (const std::string & name, uint32_t resolution, float viewDistance, uint32_t cascadeCount, float lambda) noexcept;

			/** @brief A 2D texture rendered every frame from its first one. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices2DUBO > > createRenderToTexture2D (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection) noexcept;

			/**
			 * @brief A cubemap rendered every frame from its first one (once only while a reflection provider stands in),
			 * with the mip chain of a probe convolution.
			 */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices3DUBO > > createRenderToCubemap (const std::string & name, uint32_t size, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept;

			/** @brief A view, filed in the views set; with primaryDevice, the console's primary video output. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices2DUBO > > createRenderToView (const std::string & name, uint32_t width, uint32_t height, const Graphics::FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept;

			/** @brief A cubic view, as createRenderToView(). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices3DUBO > > createRenderToCubicView (const std::string & name, uint32_t size, const Graphics::FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept;

			/* Highlight and selection: the highlighted entities, published with their world boxes per render-state slot. */

			/** @brief A highlighted entity as a slot holds it: a weak reference and its world render box at publication. */
			struct PublishedHighlight
			{
				std::weak_ptr< AbstractEntity > entity;
				Base::Math::Space3D::AACuboid< float > worldBoundingBox;
			};

			/** @brief The set becomes this entity alone, or empty for null. Any thread. */
			void setHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept;

			/** @brief The set becomes these entities, nulls and duplicates dropped, order kept. Any thread. */
			void setHighlightedEntities (const std::vector< std::shared_ptr< AbstractEntity > > & entities) noexcept;

			/** @brief False for null or an entity already highlighted. Any thread. */
			bool addHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept;

			/** @brief True when the entity was highlighted. Any thread. */
			bool removeHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept;

			void clearHighlightedEntities () noexcept;

			/** @brief The live highlighted entities, in order. Any thread. */
			[[nodiscard]]
			std::vector< std::shared_ptr< AbstractEntity > > highlightedEntities () const noexcept;

			/** @brief One box per live highlighted entity from the read slot's entries; the empty box for one highlighted since. Rendering thread. */
			[[nodiscard]]
			std::vector< Base::Math::Space3D::AACuboid< float > > highlightedWorldBoundingBoxes () const noexcept;

			/* The notification handling (Scene.Notifications.cpp). Notifications arrive on the notifier's thread; the
			 * handlers take only the scene's fine-grained locks, never the node-tree or the static-entities mutex. A
			 * handled code whose payload is empty or of another type is traced and changes nothing. */

			/**
			 * @brief Routes the notifications of the root node (which re-emits the whole tree's), of the static entities,
			 * of the scene's console and of the renderer. False, so that the observable detaches the scene, for any other
			 * observable.
			 */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/** @brief The scene's lights. */
			[[nodiscard]] LightSet & lightSet () noexcept { return m_lightSet; }
			[[nodiscard]] const LightSet & lightSet () const noexcept { return m_lightSet; }

			/* The registry. */

			/** @brief The root of the node tree. */
			[[nodiscard]] const std::shared_ptr< Node > & root () const noexcept { return m_rootNode; }

			/**
			 * @brief The first node of a name in the walk order of NodeCrawler (the root is not a candidate), or null.
			 * @note Takes no lock: call it while no logic cycle runs (the scene manager's exclusive access).
			 */
			[[nodiscard]]
			std::shared_ptr< Node > findNode (const std::string & name) const noexcept;

			/** @brief Destroys the tree under the root, under the node-tree mutex. */
			void resetNodeTree () const noexcept;

			/**
			 * @brief Creates a static entity at a world frame, born at the scene's current time, and observes it.
			 * @return std::shared_ptr< StaticEntity > Null, with an error, when the name is taken (the first one stays).
			 */
			std::shared_ptr< StaticEntity > createStaticEntity (const std::string & name, const Base::Math::CartesianFrame< float > & coordinates) noexcept;

			/** @brief Clears a static entity's components, stops observing it and drops it; false when no entity has the name. */
			bool removeStaticEntity (const std::string & name) noexcept;

			/** @brief The static entity of a name, or null. Any thread. */
			[[nodiscard]]
			std::shared_ptr< StaticEntity > findStaticEntity (const std::string & name) const noexcept;

			/** @brief The number of static entities. Any thread. */
			[[nodiscard]]
			size_t staticEntityCount () const noexcept;

			/* The statistics texts; the node walks take the node-tree mutex, so a debug key may print them at any time. */

			[[nodiscard]]
			NodeStatistics getNodeStatistics () const noexcept;

			/** @brief "Node system: " with the count and depth, and one entry per node when asked. */
			[[nodiscard]]
			std::string getNodeSystemStatistics (bool showTree) const noexcept;

			/** @brief "Static entity system: " with the count, and one entry per entity in name order when asked. */
			[[nodiscard]]
			std::string getStaticEntitySystemStatistics (bool showList) const noexcept;

			/* The render-state hand-off (Scene.HandOff.cpp): three slots of everything the renderer reads. The logics
			 * thread fills one and publishes it; the rendering thread takes the latest at the start of a frame. The two
			 * meet only through one atomic exchange, and neither waits for the other. */

			/** @brief The hand-off's measures since the last reset; a copy. */
			struct StateSyncStatistics
			{
				/** @brief The frames ended. */
				uint64_t framesMeasured{0};
				/** @brief The frames whose read slot the logics thread wrote while they were drawn; 0 while the hand-off holds. */
				uint64_t latchedStateOverwritten{0};
				/** @brief The publications made between the start and the end of each frame, summed over the frames. */
				uint64_t publicationsInsideFrames{0};
				uint64_t maxPublicationsInsideFrame{0};
				/** @brief The durations from the start of each frame (its latch) to its end, in milliseconds. */
				double latchToEndTotalMs{0.0};
				double latchToEndMaxMs{0.0};

				[[nodiscard]] bool operator== (const StateSyncStatistics & other) const noexcept = default;
			};

			static constexpr uint32_t RenderStateSlotCount{Scenes::RenderStateSlotCount};

			/**
			 * @brief Fills the logics thread's slot with the state of the static entities (name order), then of the nodes
			 * (crawler order, the root excepted), each entity before its components, and publishes it as the latest slot.
			 * Logics thread, after the logic cycle and the host's hook.
			 */
			void publishStateForRendering () noexcept;

			/**
			 * @brief Takes the latest published slot when one is fresh (otherwise the frame redraws the slot it holds) and
			 * latches the slot's generation, the publication count and the time. Rendering thread, at the start of a frame.
			 * @note Calling it again before endRenderFrame() is a contract violation (the process ends).
			 */
			void beginRenderFrame () noexcept;

			/**
			 * @brief Adds the frame to the statistics: whether its slot was written meanwhile, the publications made during
			 * it and its duration since the latch. Rendering thread, at the end of a frame begun by beginRenderFrame() (a
			 * frame not begun is a contract violation).
			 */
			void endRenderFrame () noexcept;

			/** @brief A copy of the hand-off's statistics, all set to zero afterwards when asked. Any thread. */
			[[nodiscard]]
			StateSyncStatistics stateSyncStatistics (bool reset) noexcept;

			/** @brief The slot the rendering thread draws from (0 before the first frame). Rendering thread. */
			[[nodiscard]] uint32_t renderReadSlot () const noexcept { return m_renderReadSlot; }

			/** @brief The publications made so far; the core draws no scene while this is 0. Any thread. */
			[[nodiscard]] uint64_t publicationCount () const noexcept { return m_publicationCount.load(); }

			/**
			 * @brief The environment revision published in the read slot: a change between two frames means the
			 * environment or the lighting changed. Rendering thread.
			 */
			[[nodiscard]] uint64_t publishedEnvironmentRevision () const noexcept { return m_publishedEnvironmentRevision[m_renderReadSlot]; }

			/* The octrees (SceneOctrees.cpp). Each tree has its own mutex; code holding both takes the rendering one first. */

			/**
			 * @brief Builds the two octrees over the scene's cube, pre-expanded as the options say; an existing tree is kept
			 * (warning). Any thread.
			 * @return bool False, with an error, for a boundary of 0 or less.
			 */
			bool buildOctrees (const SceneOctreeOptions & options) noexcept;

			/**
			 * @brief Replaces the rendering octree by a new root with the old one's settings, holding again, when asked,
			 * its renderable entities and those of the outside set. Any thread.
			 * @return bool False, with an error, for a boundary of 0 or less or (traced) without a rendering octree.
			 */
			bool rebuildRenderingOctree (bool keepElements) noexcept;

			/** @brief The same for the physics octree and its entities that take part in physics. */
			bool rebuildPhysicsOctree (bool keepElements) noexcept;

			/** @brief Releases both octrees and empties the outside set. Any thread. */
			void destroyOctrees () noexcept;

			/**
			 * @brief Places an entity again in both octrees after it moved or changed: a renderable one in the rendering
			 * octree, or in the outside set when it lies wholly outside the cube; one with a valid collision box in the
			 * physics octree unless it is excluded from physics. Takes each tree's mutex in turn. Logics thread.
			 */
			void checkEntityLocationInOctrees (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/**
			 * @brief Whether an entity's world frame left its last octree placement: never placed, or a component of its
			 * position, upward or backward vector off by more than 2^-23. Logics thread.
			 */
			[[nodiscard]]
			static bool isDisplacedSinceOctreePlacement (const AbstractEntity & entity) noexcept;

			/**
			 * @brief checkEntityLocationInOctrees(), then the entity's world frame recorded as its last octree placement.
			 * The logic cycle re-homes this way what moved, nodes and static entities alike. Logics thread.
			 */
			void rehomeEntity (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/** @brief Erases an entity from both octrees and the outside set. Any thread. */
			void eraseFromOctrees (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/** @brief True when each coordinate lies in [−boundary, boundary]. Any thread, no lock. */
			[[nodiscard]]
			bool contains (const Base::Math::Vector< 3, float > & position) const noexcept;

			/** @brief The depth, sector count and root element count of each octree, and their entities when asked. Any thread. */
			[[nodiscard]]
			std::string getSectorSystemStatistics (bool showElements) const noexcept;

			/** @brief The rendering octree's root (null without one); hold renderingOctreeMutex() while using it. */
			[[nodiscard]] const std::shared_ptr< RenderingOctree > & renderingOctree () const noexcept { return m_renderingOctree; }
			[[nodiscard]] const std::shared_ptr< PhysicsOctree > & physicsOctree () const noexcept { return m_physicsOctree; }
			[[nodiscard]] Base::Mutex & renderingOctreeMutex () const noexcept { return m_renderingOctreeMutex; }
			[[nodiscard]] Base::Mutex & physicsOctreeMutex () const noexcept { return m_physicsOctreeMutex; }

			/** @brief Whether the rendering octree refused an entity (it lies outside the cube). Any thread. */
			[[nodiscard]]
			bool isOutsideRenderingOctree (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/* The logic cycle (Scene.Logic.cpp). */

			/** @brief A contact the collision pass hands to the entity's movable trait: the entity and the impulse. */
			struct PhysicsImpact
			{
				std::shared_ptr< AbstractEntity > entity;
				float impulse{0.0F};
			};

			/**
			 * @brief One logic cycle: advances the clock by a sixtieth of a second, ticks the static entities then the nodes
			 * (the engine cycle handed to each), re-homes in the octrees what moved or was carried, trims the discarded
			 * nodes, and with the simulation switch on works off the collision pass. Logics thread, on the active scene.
			 */
			void processLogics (uint64_t engineCycle, bool physicalSimulation) noexcept;

			/** @brief Suspends every static entity in name order, then every node of the tree. Main thread (disable). */
			void suspendAllEntities () noexcept;

			/** @brief Wakes every static entity in name order, then every node of the tree. Main thread (enable). */
			void wakeupAllEntities () noexcept;

			/** @brief The logic cycles started, kept while the scene is disabled. */
			[[nodiscard]] uint64_t cycle () const noexcept { return m_cycle; }
			/** @brief The scene time in microseconds, from the cycle count alone. */
			[[nodiscard]] uint64_t lifetimeUS () const noexcept { return m_lifetimeUS; }

		private:

			/** @brief What a creator of render targets says of its kind. */
			struct RenderTargetKind
			{
				/** @brief The words after "Render to " in the traces ("shadow map", "cubemap", "view", ...). */
				const char * words;
				/** @brief The views: "A virtual device named" in the clash trace, and the primary-device switch. */
				bool isView;
			};

			/**
			 * @brief The steps of the creators: the name checked against the console's video devices, the target made
			 * (make()), its GPU side created, its registration with the console and its filing in the set.
			 */
			template< typename target_t, typename make_t >
			std::shared_ptr< target_t > createRenderTarget (RenderTargetSet & targets, Base::Mutex & targetsMutex, const std::string & name, const RenderTargetKind & kind, bool primaryDevice, make_t make) noexcept;

			/** @brief The manager's code 1: a removed render target leaves the view, texture and shadow-map sets. */
			/** @brief Releases the node controller's node when it is the leaving node or lies below it. */
			void releaseControlledNodeBelow (const std::shared_ptr< Node > & leaving) noexcept;

			void checkAVConsoleNotification (int32_t notificationCode, const Base::Any & data) noexcept;

			/** @brief A camera or microphone of the payload's type joins the console (primary or not) or leaves it. */
			template< typename device_t >
			void updateAVConsole (const Base::Any & data, bool added, bool primary) noexcept;

			/** @brief The default camera's or microphone's node and component, made for the console's enable. */
			template< typename device_t >
			std::shared_ptr< AVConsole::AbstractVirtualDevice > createDefaultDevice (const char * nodeName, const char * componentName) noexcept;

			/** @brief The node-tree codes: a node being deleted leaves both octrees. True for the codes 37 to 40. */
			bool checkRootNodeNotification (int32_t notificationCode, const Base::Any & data) noexcept;

			/** @brief The component codes of an entity: cameras and microphones, lights. True when the code is handled. */
			bool checkEntityNotification (int32_t notificationCode, const Base::Any & data) noexcept;

			/** @brief An entity changed: out of the physics octree when excluded from it, then placed again in both. */
			void onEntityContentModified (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/** @brief Runs the light set's add or remove with a light of the payload's type. */
			template< typename light_t >
			void updateLightSet (const Base::Any & data, bool added) noexcept;

			/** @brief Runs the static entities' logic and re-homes those that moved or whose frame changed. */
			void processStaticEntitiesLogics (uint64_t engineCycle) noexcept;

			/** @brief Runs the nodes' logic, re-homes the moved or carried renderable ones, then trims the tree. */
			void processNodesLogics (uint64_t engineCycle) noexcept;

			/** @brief Runs an operation on every static entity in name order, then on every node of the walk. */
			void applyToAllEntities (void (AbstractEntity::*operation) () noexcept) noexcept;

			/** @brief Re-homes the entities the collision pass moved and delivers its impacts; empties both lists. */
			void processCollisionPassResults () noexcept;

			/* The lists the collision pass fills; they keep their storage from cycle to cycle. */
			std::vector< std::shared_ptr< AbstractEntity > > m_movedEntities;
			std::vector< PhysicsImpact > m_physicsImpacts;
			uint64_t m_cycle{0};
			uint64_t m_lifetimeUS{0};

		public:

			/* The clock and the environment the entities read. */

			[[nodiscard]] float boundary () const noexcept { return m_boundary; }
			/** @brief The scene time in milliseconds: the birth time of the entities created now. */
			[[nodiscard]] uint32_t lifetimeMS () const noexcept { return m_lifetimeMS; }
			/** @brief The logic cycles completed: the cycle the entities' animations play. */
			[[nodiscard]] uint64_t processedCycles () const noexcept { return m_processedCycles; }
			[[nodiscard]] const Physics::EnvironmentPhysicalProperties & environmentPhysicalProperties () const noexcept { return m_environmentPhysicalProperties; }

		private:

			friend class AbstractEntity;

			/* The render-state hand-off. m_latestSlot holds the waiting slot in bits 0 to 30 and, in bit 31, whether
			 * the logics thread deposited it since the rendering thread last took it. The three slot indices are always
			 * a permutation of 0, 1 and 2. */
			static constexpr uint32_t FreshSlotBit{0x80000000U};

			/** @brief The slot the logics thread fills next. Logics thread. */
			uint32_t m_writeSlot{1};
			std::atomic< uint32_t > m_latestSlot{2};
			/** @brief The slot the rendering thread draws from. Rendering thread. */
			uint32_t m_renderReadSlot{0};
			/** @brief Per slot, incremented when the logics thread starts filling it. */
			std::array< std::atomic< uint64_t >, RenderStateSlotCount > m_slotGenerations{};
			std::atomic< uint64_t > m_publicationCount{0};
			/** @brief Changes of the environment the scene is drawn in (the sky, the ambience). */
			std::atomic< uint64_t > m_environmentRevision{0};
			/** @brief Per slot, written with the slot by the logics thread. */
			std::array< uint64_t, RenderStateSlotCount > m_publishedEnvironmentRevision{};
			/* Rendering thread: what beginRenderFrame() latched for endRenderFrame(). */
			uint64_t m_latchedSlotGeneration{0};
			uint64_t m_latchedPublicationCount{0};
			std::chrono::steady_clock::time_point m_latchTime;
			bool m_renderFrameBegun{false};
			StateSyncStatistics m_stateSyncStatistics;
			Base::Mutex m_renderStatisticsMutex;

			/** @brief The node count and depth, the walk's lock held by the caller. */
			[[nodiscard]]
			NodeStatistics nodeStatisticsNoLock () const noexcept;

			/* Declared first: the other members may use them while they are built and destroyed. */
			Graphics::Renderer & m_renderer;
			std::shared_ptr< Node > m_rootNode;
			std::shared_ptr< Graphics::Renderable::AbstractBackground > m_background;
			std::shared_ptr< Graphics::TextureResource::TextureCubemap > m_environmentCubemap;
			std::shared_ptr< GroundLevelInterface > m_groundLevel;
			std::shared_ptr< SeaLevelInterface > m_seaLevel;
			AVConsole::Manager m_AVConsoleManager;
			LightSet m_lightSet;
			BindlessTextureSet m_bindlessTextureSet;
			SceneInstanceTransforms m_instanceTransforms;
			float m_TLASDistance{DefaultGraphicsRayTracingTLASDistance};
			float m_LODScreenCoverageThreshold{DefaultGraphicsLODScreenCoverageThreshold};
			float m_cascadeBlendRatio{DefaultGraphicsShadowMappingCascadeBlendRatio};
			RenderTargetSet m_shadowMapTargets;
			RenderTargetSet m_textureTargets;
			RenderTargetSet m_viewTargets;
			mutable Base::Mutex m_shadowMapTargetsMutex;
			mutable Base::Mutex m_textureTargetsMutex;
			mutable Base::Mutex m_viewTargetsMutex;
			std::atomic_bool m_renderTargetsSignalRequested{false};
			std::atomic_bool m_ambientRefreshRequested{false};
			std::vector< std::weak_ptr< AbstractEntity > > m_highlightedEntities;
			mutable Base::Mutex m_highlightMutex;
			/** @brief Per slot, written with the slot by the logics thread. */
			std::array< std::vector< PublishedHighlight >, RenderStateSlotCount > m_publishedHighlights;
			mutable Base::Mutex m_activeCameraMutex;
			std::weak_ptr< Component::Camera > m_activeCamera;
			bool m_initialized{false};
			std::map< std::string, std::shared_ptr< StaticEntity > > m_staticEntities;
			std::shared_ptr< RenderingOctree > m_renderingOctree;
			/* Placements are const operations of the scene, under the rendering octree mutex. */
			mutable std::unordered_set< std::shared_ptr< AbstractEntity > > m_entitiesOutsideRenderingOctree;
			std::shared_ptr< PhysicsOctree > m_physicsOctree;
			Physics::EnvironmentPhysicalProperties m_environmentPhysicalProperties;
			/** @brief The creation number of the next entity (AbstractEntity::allocateCreationNumber). */
			std::atomic< uint64_t > m_nextCreationNumber{0};
			float m_boundary;
			uint32_t m_lifetimeMS{0};
			uint64_t m_processedCycles{0};
			mutable Base::Mutex m_nodeTreeMutex;
			mutable Base::Mutex m_staticEntitiesMutex;
			mutable Base::Mutex m_renderingOctreeMutex;
			mutable Base::Mutex m_physicsOctreeMutex;
			NodeController m_nodeController;
			OrbitController m_orbitController;
			/* Declared after the controllers: dropped first, so the input manager never holds a destroyed listener. */
			Base::ScopedRegistration m_keyboardRegistration;
			Base::ScopedRegistration m_pointerRegistration;
	};
}
