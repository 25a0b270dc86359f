#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>

#include "Base/Math/CartesianFrame.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	class Abstract;
}

namespace Ovl::Scenes
{
	/** @brief One draw item of a scene's render lists: which instance, where, which layer and which level of detail. */
	struct RenderBatch
	{
		/**
		 * @brief Sorted draw items, in ascending key order; equal keys keep their insertion order. Its nodes come from the
		 * memory resource it was made with (the default one unless given), so that a list refilled every frame takes them
		 * back from a pool rather than from the heap.
		 */
		using List = std::pmr::multimap< uint64_t, RenderBatch >;

		/**
		 * @brief Adds an opaque item under its state key (RenderListRules::stateKey): grouped by render state, material
		 * and geometry, nearer first within a group. An instance without renderable gets the distance field alone.
		 */
		static void createStateSorted (List & list, float distance, const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel) noexcept;

		/** @brief Kept alive until the lists are cleared. */
		std::shared_ptr< Graphics::RenderableInstance::Abstract > renderableInstance;
		/** @brief The entity's world coordinates of the read slot; null for identity placement. */
		const Base::Math::CartesianFrame< float > * worldCoordinates{nullptr};
		/** @brief The renderable's layer (also its sub-geometry). */
		uint32_t layerIndex{0};
		uint32_t lodLevel{0};
	};
}
