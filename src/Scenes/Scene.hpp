#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Base/NameableTrait.hpp"

namespace Ovl::Scenes
{
	class AbstractEntity;

	/**
	 * @brief One world: the node tree, the static entities, their octrees, lighting and render state.
	 * @note Only the part that the entities take is built yet: the name and the creation counter that numbers the
	 * entities in creation order. The tree, the registry, the octrees, the logic cycle and the render-state hand-off
	 * are not built.
	 */
	class Scene final : public Base::NameableTrait
	{
		public:

			explicit Scene (std::string name) noexcept
				: NameableTrait{std::move(name)}
			{
			}

			Scene (const Scene & copy) = delete;
			Scene (Scene && other) = delete;
			Scene & operator= (const Scene & copy) = delete;
			Scene & operator= (Scene && other) = delete;
			~Scene () override = default;

		private:

			friend class AbstractEntity;

			/** @brief The creation number of the next entity (AbstractEntity::allocateCreationNumber). */
			std::atomic< uint64_t > m_nextCreationNumber{0};
	};
}
