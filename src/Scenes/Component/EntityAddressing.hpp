#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

	/** @brief One entity of a visit and its address: views into the scene and the walk, valid during the call only. */
	struct AddressedEntity
	{
		const AbstractEntity & entity;
		/** @brief The entity's name, as the scene keys it (the same text as entity.name()). */
		std::string_view name;
		std::string_view address;
		/** @brief The node's parent node; null when the parent is the root, and for a static entity. */
		const AbstractEntity * parent{nullptr};
		/** @brief The parent node's name; empty without a parent node. */
		std::string_view parentName;
		/** @brief A node, else a static entity. */
		bool isNode{false};
	};

	/**
	 * @brief Visits every node under the root depth first, each before its descendants (siblings in descending name
	 * order), then every static entity in name order, each with its address: one walk of the scene, on the scene's
	 * own entries (no reference counted, no lock of an entity taken). The callers hold the exclusive access.
	 */
	void visitAddressedEntities (const Scene & scene, const std::function< void (const AddressedEntity &) > & visitor) noexcept;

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
