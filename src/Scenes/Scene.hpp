#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Thread.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Node;
	class StaticEntity;

	/**
	 * @brief One world: the node tree under its root node, the static entities by name, their octrees, lighting and
	 * render state.
	 * @note Built so far: the node tree, the static-entity registry with its statistics texts, the scene clock the
	 * entities read (birth time, processed cycles) and the environment the bodies move in. Main-thread writers create
	 * and remove nodes and static entities under the scene manager's exclusive access; the logics thread walks them
	 * under m_nodeTreeMutex and m_staticEntitiesMutex, which are never held together. The log tag is "Scene".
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

			/** @brief A scene of a name, spanning −boundary to boundary on every axis, with its root node. */
			explicit Scene (std::string name, float boundary = 0.0F) noexcept;

			Scene (const Scene & copy) = delete;
			Scene (Scene && other) = delete;
			Scene & operator= (const Scene & copy) = delete;
			Scene & operator= (Scene && other) = delete;

			/** @brief Empties the static entities, then destroys the node tree and releases the root. */
			~Scene () override;

			/** @brief Keeps every subscription (the scene's reactions come with its notification handling). */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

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

			/* The clock and the environment the entities read. */

			[[nodiscard]] float boundary () const noexcept { return m_boundary; }
			/** @brief The scene time in milliseconds: the birth time of the entities created now. */
			[[nodiscard]] uint32_t lifetimeMS () const noexcept { return m_lifetimeMS; }
			/** @brief The logic cycles completed: the cycle the entities' animations play. */
			[[nodiscard]] uint64_t processedCycles () const noexcept { return m_processedCycles; }
			[[nodiscard]] const Physics::EnvironmentPhysicalProperties & environmentPhysicalProperties () const noexcept { return m_environmentPhysicalProperties; }

		private:

			friend class AbstractEntity;

			/** @brief The node count and depth, the walk's lock held by the caller. */
			[[nodiscard]]
			NodeStatistics nodeStatisticsNoLock () const noexcept;

			std::shared_ptr< Node > m_rootNode;
			std::map< std::string, std::shared_ptr< StaticEntity > > m_staticEntities;
			Physics::EnvironmentPhysicalProperties m_environmentPhysicalProperties;
			/** @brief The creation number of the next entity (AbstractEntity::allocateCreationNumber). */
			std::atomic< uint64_t > m_nextCreationNumber{0};
			float m_boundary;
			uint32_t m_lifetimeMS{0};
			uint64_t m_processedCycles{0};
			mutable Base::Mutex m_nodeTreeMutex;
			mutable Base::Mutex m_staticEntitiesMutex;
	};
}
