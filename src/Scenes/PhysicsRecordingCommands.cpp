/* The console commands of the physics recorder: arming, status, stop and saving into the captures directory. */

#include "PhysicsRecordingCommands.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "Console/CommandResult.hpp"
#include "Console/ControllableTrait.hpp"
#include "PhysicsRecorder.hpp"
#include "Scene.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		constexpr auto NoActiveScene{"No active scene !"};
	}

	int64_t
	currentUnixSeconds () noexcept
	{
		// Two saves within one second get the same value; the numbered file names then tell them
		// apart.
		return std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();
	}

	void
	bindPhysicsRecordingCommands (Console::ControllableTrait & object, PhysicsRecordingCommandContext context)
	{
		// The four commands outlive this call, so they share ownership of the context instead of
		// referring to the parameter.
		auto shared = std::make_shared< PhysicsRecordingCommandContext >(std::move(context));

		object.bindCommand("recordNodePhysics", "Records the physics state of root-level nodes of the active scene on EVERY logic cycle of a range, on the logic thread (after the collisions): the same cycles for every run, no sampling gap. Then getPhysicsRecordingStatus() until Complete, and savePhysicsRecording().", CommandHint::None, [shared] (std::string nodeNames, int32_t firstCycle, int32_t cycleCount) {
			// The scene is asked for at each command, so a command acts on the scene active at
			// that moment. This pointer also keeps the scene, and the recorder reached through it,
			// alive until the command returns.
			const auto scene = shared->activeScene();

			if ( scene == nullptr )
			{
				return CommandResult::error(NoActiveScene);
			}

			// Tested while still signed: cast to uint64_t, a first cycle of -1 would become
			// 18446744073709551615, a cycle the scene would never reach. The upper limits and the
			// names are left to start().
			if ( firstCycle < 0 || cycleCount < 1 )
			{
				return CommandResult::error("firstCycle must be >= 0 and cycleCount > 0 !");
			}

			auto & recorder = scene->physicsRecorder();
			std::string error;

			if ( !recorder.start(PhysicsRecorder::parseNodeNames(nodeNames), static_cast< uint64_t >(firstCycle), static_cast< uint64_t >(cycleCount), error) )
			{
				return CommandResult::error(error);
			}

			// The state may already be Recording here, as the logics thread can sample between the
			// two calls.
			return CommandResult::json(recorder.status());
		}, Parameter{"nodeNames", R"(The root node names, comma-separated, as ONE quoted argument ("A,B,C"), 1 to 64.)"}, Parameter{"firstCycle", "The first scene cycle to record (a cycle already past starts at once)."}, Parameter{"cycleCount", "The number of cycles to record (1 to 36000, 10 min at 60 Hz)."});

		object.bindCommand("getPhysicsRecordingStatus", "Returns the state of the active scene's physics recording as JSON: state (Idle, Waiting, Recording, Complete), firstCycle, cycleCount, recordedCycles, nodes.", CommandHint::ReadOnly, [shared] () {
			const auto scene = shared->activeScene();

			if ( scene == nullptr )
			{
				return CommandResult::error(NoActiveScene);
			}

			return CommandResult::json(scene->physicsRecorder().status());
		});

		object.bindCommand("stopPhysicsRecording", "Stops the active scene's physics recording; the cycles recorded so far can still be saved.", CommandHint::None, [shared] () {
			const auto scene = shared->activeScene();

			if ( scene == nullptr )
			{
				return CommandResult::error(NoActiveScene);
			}

			auto & recorder = scene->physicsRecorder();
			recorder.stop();

			// The answer shows what is left to save: Complete if at least one cycle was recorded,
			// Idle if the recording was still waiting.
			return CommandResult::json(recorder.status());
		});

		object.bindCommand("savePhysicsRecording", "Writes the completed physics recording of the active scene to a JSON file in the captures directory, releases it, and answers the file path.", CommandHint::None, [shared] () {
			const auto scene = shared->activeScene();

			if ( scene == nullptr )
			{
				return CommandResult::error(NoActiveScene);
			}

			std::string error;
			// The directory and the time are read at the save, not when the commands are bound.
			const auto path = scene->physicsRecorder().writeToFreeName(shared->capturesDirectory(), shared->unixSeconds(), error);

			if ( !path.has_value() )
			{
				// After a failed write the recording is still held, so the same command can be
				// given again.
				return CommandResult::error(error);
			}

			return CommandResult::info(path->string());
		});
	}
}
