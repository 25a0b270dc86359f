#include "Manager.hpp"

#include "FileSystem.hpp"
#include "PhysicsRecordingCommands.hpp"
#include "PrimaryServices.hpp"
#include "Scene.hpp"

/* The physics recorder of the active scene, driven from the console. The recorder serialises its own state, so the
 * commands only copy the active scene's pointer; recordings go to the user-data captures directory. */

namespace Ovl::Scenes
{
	void
	Manager::bindPhysicsRecordingCommands ()
	{
		Scenes::bindPhysicsRecordingCommands(*this, {
			[this] () {
				return this->activeScene();
			},
			[this] () {
				return m_primaryServices.fileSystem().userDataDirectory("captures");
			},
			currentUnixSeconds
		});
	}
}
