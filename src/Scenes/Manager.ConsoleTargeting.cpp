/*
 * Binds the console commands that choose a scene, then list or choose its root-level nodes and
 * static entities. Control starts with targetActiveScene or targetScene, which store the scene in
 * the manager; the other commands lock that reference and answer with an error when it gives
 * nothing. A node or static entity is searched for in the targeted scene and stored beside it.
 * Manager::eraseUnlocked() clears the three targets when the targeted scene leaves the registry.
 */
#include "Manager.hpp"

#include <string>

#include "Node.hpp"
#include "Scene.hpp"
#include "StaticEntity.hpp"

/* The console's targets: a scene chosen to work on (active or not), and one of its root-level nodes or static
 * entities. The targets are weak references kept between calls, read and written on the main thread only. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		constexpr auto NoTargetedScene{"You must target a scene before !"};
	}

	// The lambdas capture this, so the commands must not be run once the manager is gone.
	void
	Manager::bindTargetingCommands ()
	{
		this->bindCommand("targetActiveScene", "Targets the active scene for subsequent node/entity commands (listNodes, targetNode, ...).", CommandHint::Idempotent,
			[this] {
				const auto scene = this->activeScene();

				if ( scene == nullptr )
				{
					return CommandResult::error("No active scene !");
				}

				// The target is this very scene, not whichever one is active: enabling another
				// scene later leaves it unchanged.
				m_targetedScene = scene;

				return CommandResult::success("Now targeting scene '" + scene->name() + "'.");
			});

		this->bindCommand("targetScene", "Targets the named scene for subsequent node/entity commands.", CommandHint::Idempotent,
			[this] (const std::string & sceneName) {
				const auto scene = this->getScene(sceneName);

				if ( scene == nullptr )
				{
					return CommandResult::error("The scene '" + sceneName + "' doesn't exists !");
				}

				m_targetedScene = scene;

				return CommandResult::success("Now targeting scene '" + scene->name() + "'.");
			},
			Parameter{"sceneName", "The scene name (listScenes() lists them)."});

		/* The root's children are read with the scene to ourselves: when the targeted scene is the active one, the
		 * logics thread may be changing its tree. */
		this->bindCommand("listNodes", "Lists root-level nodes of the currently targeted scene. Requires targetScene() or targetActiveScene() first.", CommandHint::ReadOnly,
			[this] {
				// Null when nothing was targeted and also when the targeted scene has been
				// destroyed since; both get the same answer. Otherwise the locked pointer keeps
				// the scene alive until the command has answered.
				const auto scene = m_targetedScene.lock();

				if ( scene == nullptr )
				{
					return CommandResult::error(NoTargetedScene);
				}

				// A root without children gives this heading alone, as an info and not an error.
				std::string text{"Nodes : \n"};

				{
					const ExclusiveAccess access{*this};

					for ( const auto & [name, node] : scene->root()->children() )
					{
						text += " - '" + name + "'\n";
					}
				}

				return CommandResult::info(std::move(text));
			});

		this->bindCommand("targetNode", "Targets a root-level node of the currently targeted scene.", CommandHint::Idempotent,
			[this] (const std::string & nodeName) {
				const auto scene = m_targetedScene.lock();

				if ( scene == nullptr )
				{
					return CommandResult::error(NoTargetedScene);
				}

				// Declared outside the block to outlive the exclusive access: the shared pointer
				// keeps the node alive even if the tree changes once the other threads run again.
				std::shared_ptr< Node > node;

				{
					const ExclusiveAccess access{*this};
					node = scene->root()->findChild(nodeName);
				}

				if ( node == nullptr )
				{
					return CommandResult::error("The node '" + nodeName + "' doesn't exists !");
				}

				// Reached only when the node was found: a failed search leaves the former target
				// in place.
				m_targetedNode = node;

				return CommandResult::success("Now targeting node '" + node->name() + "' from scene '" + scene->name() + "'.");
			},
			Parameter{"nodeName", "The node name (listNodes() lists them)."});

		this->bindCommand("listStaticEntities", "Lists static entities of the currently targeted scene.", CommandHint::ReadOnly,
			[this] {
				const auto scene = m_targetedScene.lock();

				if ( scene == nullptr )
				{
					return CommandResult::error(NoTargetedScene);
				}

				std::string text{"Static entities : \n"};

				for ( const auto & name : scene->staticEntityNames() )
				{
					text += " - '" + name + "'\n";
				}

				return CommandResult::info(std::move(text));
			});

		this->bindCommand("targetStaticEntity", "Targets a static entity of the currently targeted scene.", CommandHint::Idempotent,
			[this] (const std::string & name) {
				const auto scene = m_targetedScene.lock();

				if ( scene == nullptr )
				{
					return CommandResult::error(NoTargetedScene);
				}

				const auto entity = scene->findStaticEntity(name);

				if ( entity == nullptr )
				{
					return CommandResult::error("The static entity '" + name + "' doesn't exists !");
				}

				// Stored apart from the node target: choosing an entity does not clear the chosen
				// node.
				m_targetedStaticEntity = entity;

				return CommandResult::success("Now targeting static entity '" + entity->name() + "' from scene '" + scene->name() + "'.");
			},
			Parameter{"name", "The static entity name (listStaticEntities() lists them)."});
	}
}
