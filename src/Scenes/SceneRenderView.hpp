#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Thread.hpp"
#include "Scene.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief What the render side (SceneRenderer) reads of its scene beyond the scene's public interface: the light
	 * set, the hand-off's read slot, the registry under its two locks, the rendering octree's walks and the state the
	 * view records share with them, the console's video devices, the ambient refresh and the wind. Nothing else of the
	 * scene's own state is open to the render side.
	 * @note Made by the scene renderer over its scene, and no longer lived than it. Each operation names its thread
	 * and its lock, which are the scene's.
	 */
	class SceneRenderView final
	{
		public:

			/** @brief The slot of the scene-level visuals (Scene::sceneVisuals()) that holds the background. */
			static constexpr size_t BackgroundVisualSlot{Scene::BackgroundVisualSlot};

			/** @brief A view of this scene. Main thread, as the scene renderer is made. */
			explicit SceneRenderView (Scene & scene) noexcept : m_scene{scene} {}

			/** @brief The scene's name, for the render side's messages. Any thread. */
			[[nodiscard]] const std::string & sceneName () const noexcept { return m_scene.name(); }

			/** @brief The scene's lights; they take their own mutex. Rendering thread. */
			[[nodiscard]] const LightSet & lightSet () const noexcept { return m_scene.m_lightSet; }

			/** @brief The render-state slot that the rendering thread draws from in this frame. Rendering thread. */
			[[nodiscard]] uint32_t renderReadSlot () const noexcept { return m_scene.m_renderReadSlot; }

			/* The registry, each half under its own lock: the two are never held together. */

			/** @brief Takes the static entities' lock for the scope of the result. Any thread not holding the node tree's. */
			[[nodiscard]] Base::MutexLock lockStaticEntities () const { return Base::MutexLock{m_scene.m_staticEntitiesMutex}; }

			/** @brief The static entities by name; hold lockStaticEntities() while using them. */
			[[nodiscard]] const std::map< std::string, std::shared_ptr< StaticEntity > > & staticEntities () const noexcept { return m_scene.m_staticEntities; }

			/** @brief Takes the node tree's lock for the scope of the result. Any thread not holding the static entities'. */
			[[nodiscard]] Base::MutexLock lockNodeTree () const { return Base::MutexLock{m_scene.m_nodeTreeMutex}; }

			/** @brief The root of the node tree; hold lockNodeTree() while walking it. */
			[[nodiscard]] const std::shared_ptr< Node > & rootNode () const noexcept { return m_scene.m_rootNode; }

			/* The walks of the rendering octree and of the registry (Scene.RenderingWalks.cpp). Rendering thread. */

			/** @brief Scene::collectRenderingEntities(): the entities of the sectors that pass the test, the visit begun. */
			void
			collectRenderingEntities (const SceneSectorTest & isSeen, SceneEntityList & output, std::vector< Base::Math::Space3D::AACuboid< float > > & wholeSectors) const noexcept
			{
				m_scene.collectRenderingEntities(isSeen, output, wholeSectors);
			}

			/** @brief Ends the visit of the collected entities (or of the view records' entities). */
			void endWalkedEntitiesVisit () const noexcept { m_scene.endWalkedEntitiesVisit(); }

			/** @brief Whether the scene has a rendering octree, asked under its mutex. */
			[[nodiscard]] bool hasRenderingOctree () const noexcept { return m_scene.hasRenderingOctree(); }

			/** @brief Each static entity in name order, then each node of the tree, each under its lock: the walk of a scene without rendering octree. */
			void visitEveryEntity (const std::function< void (AbstractEntity &) > & visitor) const noexcept { m_scene.visitEveryEntity(visitor); }

			/* The view records' share of the walks' state; the caller holds Scene::renderingOctreeMutex(). */

			/** @brief A new walk stamp, as a walk of the octree takes one. */
			[[nodiscard]] uint64_t nextWalkStamp () const noexcept { return ++m_scene.m_octreeWalkStamp; }

			/** @brief The entities the rendering octree refused (they lie outside the cube). */
			[[nodiscard]] const std::unordered_set< std::shared_ptr< AbstractEntity > > & entitiesOutsideRenderingOctree () const noexcept { return m_scene.m_entitiesOutsideRenderingOctree; }

			/**
			 * @brief Begins the visit of the records' entities, as a walk does: what the octree drops meanwhile waits for
			 * endWalkedEntitiesVisit(), and what leaves the scene waits for the frame's end, since the lists may point at it.
			 */
			void
			beginRecordedEntitiesVisit () const noexcept
			{
				m_scene.m_walkedEntitiesInVisit = true;
				m_scene.m_entitiesMayBeListed = true;
			}

			/* The rest the render targets and the frame upload read. */

			/** @brief The scene's audio-video console, where the render targets are video devices. Main thread. */
			[[nodiscard]] AVConsole::Manager & avConsoleManager () const noexcept { return *m_scene.m_AVConsoleManager; }

			/** @brief Asks the logics thread to refresh the ambient lighting (a new render target needs it). Any thread. */
			void requestAmbientRefresh () const noexcept { m_scene.m_ambientRefreshRequested.store(true); }

			/** @brief The wind the frame upload hands to the instance transforms: direction and strength, and the gusts' strength. Rendering thread. */
			[[nodiscard]] const Base::Math::Vector< 4, float > & wind () const noexcept { return m_scene.m_wind; }
			[[nodiscard]] float windGustStrength () const noexcept { return m_scene.m_windGustStrength; }

		private:

			Scene & m_scene;
	};
}
