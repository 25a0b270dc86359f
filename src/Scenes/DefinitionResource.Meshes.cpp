/* The meshes a definition's visuals name, for a host that makes them before the scene is built. */

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <json/value.h>

#include "AbstractEntity.hpp"
#include "Base/FastJSON.hpp"
#include "DefinitionResource.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The array of that key of an object; null when there is none. */
		const Json::Value *
		arrayOf (const Json::Value & object, std::string_view key) noexcept
		{
			const auto * member = Base::FastJSON::findMember(object, key);

			return member != nullptr && member->isArray() ? member : nullptr;
		}

		/** @brief Adds the "Mesh" of each visual among the first components of an entry (those the build reads). */
		void
		addVisualMeshes (const Json::Value & entry, std::unordered_set< std::string > & names)
		{
			const auto * components = arrayOf(entry, "Components");

			if ( components == nullptr )
			{
				return;
			}

			const auto count = std::min< Json::ArrayIndex >(components->size(), static_cast< Json::ArrayIndex >(AbstractEntity::MaxComponents));

			for ( Json::ArrayIndex index = 0; index < count; ++index )
			{
				const auto & component = (*components)[index];
				const auto * type = Base::FastJSON::findMember(component, "Type");
				const auto * mesh = Base::FastJSON::findMember(component, "Mesh");

				if ( type != nullptr && type->isString() && type->asString() == "Visual" && mesh != nullptr && mesh->isString() )
				{
					names.insert(mesh->asString());
				}
			}
		}
	}

	std::unordered_set< std::string >
	DefinitionResource::visualMeshNames () const
	{
		std::unordered_set< std::string > names;

		/* The node tree is walked without recursion: a definition's nesting is its own. */
		std::vector< const Json::Value * > pending;

		if ( const auto * nodes = arrayOf(m_document, "Nodes"); nodes != nullptr )
		{
			pending.push_back(nodes);
		}

		while ( !pending.empty() )
		{
			const auto * nodes = pending.back();
			pending.pop_back();

			for ( const auto & node : *nodes )
			{
				addVisualMeshes(node, names);

				if ( const auto * children = arrayOf(node, "Nodes"); children != nullptr )
				{
					pending.push_back(children);
				}
			}
		}

		if ( const auto * entities = arrayOf(m_document, "StaticEntities"); entities != nullptr )
		{
			for ( const auto & entity : *entities )
			{
				addVisualMeshes(entity, names);
			}
		}

		return names;
	}
}
