#include "EntityAddressing.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

#include "Abstract.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/** @brief One collected entity and its path, top first. */
		struct AddressedEntity
		{
			std::shared_ptr< AbstractEntity > entity;
			std::vector< std::string > path;
		};

		/** @brief The last count names of a path joined by "/". */
		[[nodiscard]]
		std::string
		suffixOf (const std::vector< std::string > & path, size_t count)
		{
			const size_t first = path.size() - count;
			std::string suffix;

			for ( size_t index = first; index < path.size(); ++index )
			{
				if ( index > first )
				{
					suffix += '/';
				}

				suffix += path[index];
			}

			return suffix;
		}

		/**
		 * @brief The nodes depth first, each before its descendants (siblings come off the stack in descending name
		 * order), then the static entities in name order; one removed meanwhile is skipped.
		 */
		[[nodiscard]]
		std::vector< AddressedEntity >
		collectEntities (const Scene & scene)
		{
			std::vector< AddressedEntity > collected;
			std::vector< std::pair< std::shared_ptr< Node >, std::vector< std::string > > > stack;

			if ( const auto & root = scene.root(); root != nullptr )
			{
				for ( const auto & [name, child] : root->children() )
				{
					stack.emplace_back(child, std::vector< std::string >{name});
				}
			}

			while ( !stack.empty() )
			{
				auto [node, path] = std::move(stack.back());
				stack.pop_back();

				for ( const auto & [name, child] : node->children() )
				{
					auto childPath = path;
					childPath.push_back(name);
					stack.emplace_back(child, std::move(childPath));
				}

				collected.push_back({std::move(node), std::move(path)});
			}

			for ( const auto & name : scene.staticEntityNames() )
			{
				if ( auto entity = scene.findStaticEntity(name); entity != nullptr )
				{
					collected.push_back({std::move(entity), std::vector< std::string >{name}});
				}
			}

			return collected;
		}

		[[nodiscard]]
		std::map< const AbstractEntity *, std::string >
		addressesOf (const std::vector< AddressedEntity > & collected)
		{
			std::unordered_map< std::string, size_t > occurrences;

			for ( const auto & [entity, path] : collected )
			{
				for ( size_t count = 1; count <= path.size(); ++count )
				{
					++occurrences[suffixOf(path, count)];
				}
			}

			std::map< const AbstractEntity *, std::string > addresses;

			for ( const auto & [entity, path] : collected )
			{
				std::string address = suffixOf(path, path.size());

				for ( size_t count = 1; count <= path.size(); ++count )
				{
					if ( auto suffix = suffixOf(path, count); occurrences[suffix] == 1 )
					{
						address = std::move(suffix);

						break;
					}
				}

				addresses.emplace(entity.get(), std::move(address));
			}

			return addresses;
		}

		/** @brief Whether a suffix of the path, tried from the shortest while not longer than the address, is the address. */
		[[nodiscard]]
		bool
		fits (const std::vector< std::string > & path, const std::string & address)
		{
			for ( size_t count = 1; count <= path.size(); ++count )
			{
				const auto suffix = suffixOf(path, count);

				if ( suffix == address )
				{
					return true;
				}

				if ( suffix.size() >= address.size() )
				{
					return false;
				}
			}

			return false;
		}
	}

	std::map< const AbstractEntity *, std::string >
	entityAddresses (const Scene & scene) noexcept
	{
		return addressesOf(collectEntities(scene));
	}

	bool
	resolveEntity (const Scene & scene, const std::string & address, std::shared_ptr< AbstractEntity > & entity, std::string & error) noexcept
	{
		const auto collected = collectEntities(scene);
		std::vector< const AddressedEntity * > candidates;

		for ( const auto & addressed : collected )
		{
			if ( fits(addressed.path, address) )
			{
				candidates.push_back(&addressed);
			}
		}

		if ( candidates.empty() )
		{
			error = "No entity at '" + address + "' in the scene '" + scene.name() + "' (SceneManager listEntities() gives every entity's address).";

			return false;
		}

		if ( candidates.size() == 1 )
		{
			entity = candidates.front()->entity;

			return true;
		}

		/* An entity whose whole path is the address wins over those it merely ends: otherwise a static entity B beside a
		 * node A/B, whose address is its full path "B", could never be reached. */
		const AddressedEntity * exact = nullptr;
		size_t exactCount = 0;

		for ( const auto * candidate : candidates )
		{
			if ( suffixOf(candidate->path, candidate->path.size()) == address )
			{
				exact = candidate;
				++exactCount;
			}
		}

		if ( exactCount == 1 )
		{
			entity = exact->entity;

			return true;
		}

		const auto addresses = addressesOf(collected);

		error = "'" + address + "' names " + std::to_string(candidates.size()) + " entities of the scene '" + scene.name() + "': give a longer path, one of";

		for ( const auto * candidate : candidates )
		{
			error += " '" + addresses.at(candidate->entity.get()) + "'";
		}

		error += ".";

		return false;
	}

	bool
	resolveComponent (const Scene & scene, const std::string & address, const std::string & componentName, std::shared_ptr< Abstract > & component, std::string & error) noexcept
	{
		std::shared_ptr< AbstractEntity > entity;

		if ( !resolveEntity(scene, address, entity, error) )
		{
			return false;
		}

		auto found = entity->getComponent(componentName);

		if ( found == nullptr )
		{
			error = "'" + address + "' has no component named '" + componentName + "' (SceneManager listEntityComponents(entity) lists them).";

			return false;
		}

		component = std::move(found);

		return true;
	}
}
