#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Scenes/DirectionalShadowOptions.hpp"
#include "Scenes/InstanceClusters.hpp"
#include "Scenes/Loaders/SceneData.hpp"

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Node;
	class Scene;

	/**
	 * @brief Turns a filled scene-data bundle into scene content. With a parent node it rebuilds the hierarchy under
	 * that node (node mode: frames, node animations), or hangs every mesh on it (flattenHierarchy); without one it bakes
	 * every placed node into a static entity at its world frame. Instance sets always become clusters in the scene's world.
	 * @note Made, configured, used for one build() and dropped. build() runs on the thread holding exclusive access to
	 * the scene. Messages go under "SceneDataConsumer".
	 */
	class SceneDataConsumer final
	{
		public:

			/**
			 * @brief Builds the bundle's content into the scene, under the parent when one is given.
			 * @return False when a node could not be created (a duplicate name, or too deep): the rest is still built.
			 */
			bool build (const Loaders::SceneData & sceneData, Scene & scene, const std::shared_ptr< Node > & parent);

			/** @brief Places every instance set as clusters at the import frame. @return The number of cells created. */
			size_t buildInstanceSets (const Loaders::SceneData & sceneData, Scene & scene, const Base::Math::CartesianFrame< float > & importFrame) const;

			/** @brief Indices of the nodes a node-animation channel targets; rebuilt by every build(). */
			std::unordered_set< size_t > animatedNodes;
			/** @brief The nodes built for animated indices, by index; rebuilt by every build(). */
			std::unordered_map< size_t, std::shared_ptr< Node > > animatedTargets;
			DirectionalShadowOptions shadowOptions;
			InstanceClusterOptions clusterOptions;
			/** @brief Node mode only: every mesh on the parent (the first) or on a child of it, at the identity frame. */
			bool flattenHierarchy{false};
			/** @brief Instantiates the nodes' lights. */
			bool createLights{false};
			/** @brief Set during build() when a node could not be created. */
			bool buildFailed{false};

		private:

			void collectAnimatedNodeIndices (const Loaders::SceneData & sceneData);

			void processNodeAsStatic (const Loaders::SceneData & sceneData, Scene & scene, std::vector< uint8_t > & visited, size_t rootIndex, const Base::Math::CartesianFrame< float > & importFrame);

			void processNodeAsNode (const Loaders::SceneData & sceneData, Scene & scene, std::vector< uint8_t > & visited, size_t rootIndex, const std::shared_ptr< Node > & parent);

			void buildFlat (const Loaders::SceneData & sceneData, Scene & scene, const std::shared_ptr< Node > & parent);

			void attachNodeAnimations (const Loaders::SceneData & sceneData, const std::shared_ptr< Node > & parent);

			void attachLight (const Loaders::SceneData & sceneData, const Loaders::NodeDescriptor & node, AbstractEntity & entity) const;
	};
}
