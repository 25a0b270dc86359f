#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace Ovl::Console
{
	class ControllableTrait;
}

namespace Ovl::Scenes
{
	class Scene;

	/** @brief What the physics recording commands need from the object that offers them. */
	struct PhysicsRecordingCommandContext
	{
		/** @brief A reference to the active scene, taken under the active-scene lock, or null. Main thread. */
		std::function< std::shared_ptr< Scene > () > activeScene;
		/** @brief The directory the recordings are saved in: the user-data "captures" directory. */
		std::function< std::filesystem::path () > capturesDirectory;
		/** @brief The current time in whole seconds since the Unix epoch (system clock, truncated). */
		std::function< int64_t () > unixSeconds;
	};

	/**
	 * @brief Binds to a console object the four commands that drive the active scene's physics recorder:
	 * recordNodePhysics (nodeNames, firstCycle, cycleCount), getPhysicsRecordingStatus, stopPhysicsRecording and
	 * savePhysicsRecording, which writes the recording to the first free "physics-recording-" name of the current
	 * second in the captures directory and answers the file's path. Every command answers "No active scene !" without
	 * one. Main thread, while the object registers its commands.
	 */
	void bindPhysicsRecordingCommands (Console::ControllableTrait & object, PhysicsRecordingCommandContext context);

	/** @brief The current time in whole seconds since the Unix epoch, from the system clock. */
	[[nodiscard]]
	int64_t currentUnixSeconds () noexcept;
}
