/*
 * Binds three read-only console commands whose handlers build their text anew at each call, so
 * nothing is cached between two questions. The two that look at the active scene take its pointer
 * once, treat null as a warning rather than an error, and read the rest through that same pointer.
 */
#include "Manager.hpp"

#include <string>

#include "Scene.hpp"

/* The short questions about the registry and the active scene, answered as plain texts. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
	}

	void
	Manager::bindSceneQueryCommands ()
	{
		this->bindCommand("listScenes", "Lists every registered scene name.", CommandHint::ReadOnly,
			[this] {
				// With no scene registered, the answer is this header alone, still an info result.
				std::string text{"Scenes : \n"};

				for ( const auto & name : this->getSceneNames() )
				{
					text += " - '" + name + "'\n";
				}

				return CommandResult::info(std::move(text));
			});

		this->bindCommand("getActiveSceneName", "Returns the name of the currently active scene.", CommandHint::ReadOnly,
			[this] {
				const auto scene = this->activeScene();

				if ( scene == nullptr )
				{
					return CommandResult::warning("No active scene !");
				}

				return CommandResult::info("The active scene is '" + scene->name() + "'");
			});

		this->bindCommand("getWorldSoundCount", "Returns how many world sounds (Scene::playSoundAt(): sounds the scene owns, outliving the entity that caused them) still play in the active scene.", CommandHint::ReadOnly,
			[this] {
				const auto scene = this->activeScene();

				if ( scene == nullptr )
				{
					return CommandResult::warning("No active scene !");
				}

				// Reads as playing over capacity: 3 sounds give "3 / " followed by
				// WorldSoundVoiceCount.
				return CommandResult::info("World sounds playing: " + std::to_string(scene->activeWorldSoundCount()) + " / " + std::to_string(Scene::WorldSoundVoiceCount) + ".");
			});
	}
}
