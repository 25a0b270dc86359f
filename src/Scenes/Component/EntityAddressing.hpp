#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Scene;
}

namespace Ovl::Scenes::Component
{
	class Abstract;

	/*
	 * The addresses by which console commands name the entities of a scene. An entity's path is the names from the top
	 * of the scene down to it (a node's ancestors under the root, then its own name; a static entity's name alone); its
	 * address is the shortest suffix of its path, joined by "/", that no suffix of another entity equals, else its full
	 * path. Nothing is cached: every call walks the scene again. The callers hold the scene manager's exclusive access
	 * to the scene; the functions only read it, trace nothing and answer their failures as texts.
	 */

	/** @brief The parent index of an entity that has no parent node: a node under the root, or a static entity. */
	inline constexpr uint32_t NoParent{std::numeric_limits< uint32_t >::max()};

	/** @brief An entity of the scene and its address. */
	struct AddressedEntity
	{
		std::shared_ptr< AbstractEntity > entity;
		std::string address;
		/** @brief Where the node's parent stands in the same list; NoParent when the parent is the root or for a static entity. */
		uint32_t parent{NoParent};
		/** @brief A node, else a static entity. */
		bool isNode{false};
	};

	/**
	 * @brief Every node under the root depth first, each before its descendants (siblings in descending name order),
	 * then every static entity in name order, each with its address: one walk of the scene.
	 */
	[[nodiscard]]
	std::vector< AddressedEntity > addressedEntities (const Scene & scene) noexcept;

	/** @brief Every node under the root and every static entity of the scene, with its address. */
	[[nodiscard]]
	std::map< const AbstractEntity *, std::string > entityAddresses (const Scene & scene) noexcept;

	/**
	 * @brief The one entity that an address names: true with the entity set; false with the error text set (none, or
	 * several listed by their addresses), the entity untouched. The address is matched exactly; among several entities
	 * whose paths end with it, the one whose whole path it is wins.
	 */
	bool resolveEntity (const Scene & scene, const std::string & address, std::shared_ptr< AbstractEntity > & entity, std::string & error) noexcept;

	/** @brief resolveEntity(), then the entity's component of that exact name; false with the error text otherwise. */
	bool resolveComponent (const Scene & scene, const std::string & address, const std::string & componentName, std::shared_ptr< Abstract > & component, std::string & error) noexcept;
}
