#include "EntityAddressing.hpp"

#include <algorithm>
#include <string_view>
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
		struct CollectedEntity
		{
			std::shared_ptr< AbstractEntity > entity;
			std::vector< std::string > path;
			bool isNode{false};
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
		 * order), then the static entities in name order, under the static-entity lock.
		 */
		[[nodiscard]]
		std::vector< CollectedEntity >
		collectEntities (const Scene & scene)
		{
			std::vector< CollectedEntity > collected;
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

				collected.push_back({std::move(node), std::move(path), true});
			}

			scene.forEachStaticEntity([&collected] (const std::shared_ptr< StaticEntity > & entity) {
				collected.push_back({entity, std::vector< std::string >{entity->name()}, false});
			});

			return collected;
		}

		/**
		 * @brief The address of each collected entity, in order: the suffixes of every path are joined once, shortest
		 * first, and counted over the scene; the first counted once is the address.
		 */
		[[nodiscard]]
		std::vector< std::string >
		addressesOf (const std::vector< CollectedEntity > & collected)
		{
			std::vector< std::vector< std::string > > suffixes(collected.size());
			size_t suffixCount = 0;

			for ( size_t index = 0; index < collected.size(); ++index )
			{
				const auto & path = collected[index].path;
				auto & list = suffixes[index];
				list.reserve(path.size());
				list.push_back(path.back());

				for ( size_t name = path.size() - 1; name-- > 0; )
				{
					std::string longer;
					longer.reserve(path[name].size() + 1 + list.back().size());
					longer += path[name];
					longer += '/';
					longer += list.back();
					list.push_back(std::move(longer));
				}

				suffixCount += list.size();
			}

			/* The views point into the lists, which no longer change. */
			std::unordered_map< std::string_view, uint32_t > occurrences;
			occurrences.reserve(suffixCount);

			for ( const auto & list : suffixes )
			{
				for ( const auto & suffix : list )
				{
					++occurrences[suffix];
				}
			}

			std::vector< std::string > addresses;
			addresses.reserve(collected.size());

			/* Copied, not moved: the counts are keyed by views of these texts. */
			for ( const auto & list : suffixes )
			{
				const auto unique = std::ranges::find_if(list, [&occurrences] (const std::string & suffix) { return occurrences.find(suffix)->second == 1; });
				addresses.push_back(unique != list.end() ? *unique : list.back());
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

	std::vector< AddressedEntity >
	addressedEntities (const Scene & scene) noexcept
	{
		auto collected = collectEntities(scene);
		auto addresses = addressesOf(collected);
		std::vector< AddressedEntity > entities;
		entities.reserve(collected.size());

		for ( size_t index = 0; index < collected.size(); ++index )
		{
			entities.push_back({std::move(collected[index].entity), std::move(addresses[index]), collected[index].isNode});
		}

		return entities;
	}

	std::map< const AbstractEntity *, std::string >
	entityAddresses (const Scene & scene) noexcept
	{
		std::map< const AbstractEntity *, std::string > addresses;

		for ( auto & [entity, address, isNode] : addressedEntities(scene) )
		{
			addresses.emplace(entity.get(), std::move(address));
		}

		return addresses;
	}

	bool
	resolveEntity (const Scene & scene, const std::string & address, std::shared_ptr< AbstractEntity > & entity, std::string & error) noexcept
	{
		const auto collected = collectEntities(scene);
		std::vector< size_t > candidates;

		for ( size_t index = 0; index < collected.size(); ++index )
		{
			if ( fits(collected[index].path, address) )
			{
				candidates.push_back(index);
			}
		}

		if ( candidates.empty() )
		{
			error = "No entity at '" + address + "' in the scene '" + scene.name() + "' (SceneManager listEntities() gives every entity's address).";

			return false;
		}

		if ( candidates.size() == 1 )
		{
			entity = collected[candidates.front()].entity;

			return true;
		}

		/* An entity whose whole path is the address wins over those it merely ends: otherwise a static entity B beside a
		 * node A/B, whose address is its full path "B", could never be reached. */
		size_t exact = 0;
		size_t exactCount = 0;

		for ( const auto candidate : candidates )
		{
			if ( const auto & path = collected[candidate].path; suffixOf(path, path.size()) == address )
			{
				exact = candidate;
				++exactCount;
			}
		}

		if ( exactCount == 1 )
		{
			entity = collected[exact].entity;

			return true;
		}

		const auto addresses = addressesOf(collected);

		error = "'" + address + "' names " + std::to_string(candidates.size()) + " entities of the scene '" + scene.name() + "': give a longer path, one of";

		for ( const auto candidate : candidates )
		{
			error += " '" + addresses[candidate] + "'";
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
