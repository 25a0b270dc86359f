#pragma once

#include <memory>
#include <string>

#include "Console/CommandResult.hpp"
#include "Node.hpp"
#include "Scene.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The work's answer on the root-level node of exactly that name (case included; a nested node is never
	 * found), or the error "Node '…' not found !". Main thread, under the caller's access to the scene.
	 */
	template< typename work_t >
	[[nodiscard]]
	Console::CommandResult
	onNamedRootNode (const Scene & scene, const std::string & nodeName, work_t && work)
	{
		const auto root = scene.root();
		const auto node = root != nullptr ? root->findChild(nodeName) : nullptr;

		if ( node == nullptr )
		{
			return Console::CommandResult::error("Node '" + nodeName + "' not found !");
		}

		return work(node);
	}

	/** @brief The first component of that class linked to an entity, taken under its components lock, or null. Any thread. */
	template< typename component_t >
	[[nodiscard]]
	std::shared_ptr< component_t >
	firstComponentOf (const AbstractEntity & entity) noexcept
	{
		for ( const auto & component : entity.copyOfComponents() )
		{
			if ( auto typed = std::dynamic_pointer_cast< component_t >(component); typed != nullptr )
			{
				return typed;
			}
		}

		return nullptr;
	}
}
