/*
 * Registers the manager's console object and gives its commands their ways into the active scene.
 * Registration records the calling thread, gathers and registers the component adapters, then
 * binds the command families. A command reaches the scene either by reference under exclusive
 * access or through a shared pointer without it, and both ways answer the same error when no work
 * could run. A call made from another thread can be handed to the recorded one through an
 * installed runner.
 */
#include "Manager.hpp"

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Component/ConsoleAdapterGroups.hpp"
#include "Scene.hpp"
#include "TraceReasons.hpp"
#include "Tracer.hpp"

/* The scene manager's console object: the component adapters hang below it, then its own command families bind. */

namespace Ovl::Scenes
{
	using Console::CommandResult;

	void
	Manager::onRegisterToConsole ()
	{
		// The thread that registers becomes the reference movedToConsoleThread() compares callers
		// with.
		m_consoleThread = std::this_thread::get_id();

		/* The adapters reach the active scene through the exclusive access. */
		const Component::ActiveSceneAccess access = [this] (const std::function< void (Scene &) > & function) {
			this->withExclusiveActiveScene(function);
		};

		Component::appendLightConsoleAdapters(access, m_consoleAdapters);
		Component::appendCameraConsoleAdapters(access, m_consoleAdapters);
		Component::appendEnvironmentConsoleAdapters(access, m_consoleAdapters);
		Component::appendAnimationConsoleAdapters(access, m_consoleAdapters);
		Component::appendPhysicsConsoleAdapters(access, m_consoleAdapters);
		Component::appendAudioConsoleAdapters(access, m_consoleAdapters);
		Component::appendVisualConsoleAdapters(access, m_consoleAdapters);
		Component::appendBeamConsoleAdapters(access, m_consoleAdapters);
		Component::appendPathConsoleAdapters(access, m_consoleAdapters);

		for ( const auto & adapter : m_consoleAdapters )
		{
			static_cast< void >(adapter->registerToObject(*this));
		}

		this->bindEntityListingCommands();
		this->bindSceneRegistryCommands();
		this->bindRootNodeCommands();
		this->bindGroundCommands();
		this->bindContentLoadingCommands();
		this->bindBackgroundCommands();
		this->bindSceneQueryCommands();
		this->bindTargetingCommands();
		this->bindDiagnosticsCommands();
		this->bindNodeInspectionCommands();
		this->bindTexturedShapeCommands();
		this->bindControllerCommands();
		this->bindPhysicsRecordingCommands();
		this->bindPlacementCommands();
		this->bindRenderTargetDumpCommands();
	}

	void
	Manager::setConsoleThreadRunner (std::function< bool (const std::function< void () > &) > runner)
	{
		m_consoleThreadRunner = std::move(runner);
	}

	// False tells the caller to make the call itself, on its own thread. True means the matter is
	// settled here, even when the runner refused the call.
	bool
	Manager::movedToConsoleThread (const std::function< void () > & call) const
	{
		if ( !m_consoleThreadRunner || m_consoleThread == std::thread::id{} || std::this_thread::get_id() == m_consoleThread )
		{
			return false;
		}

		/* The reasons the call traces on the console's thread are the caller's: a command answering its failure gives them. */
		std::vector< std::string > reasons;
		// Both captures refer to locals, so the runner must be finished with this function before
		// it returns.
		const auto ran = m_consoleThreadRunner([&call, &reasons] {
			const TraceReasons capture;

			call();

			// Copied out while the capture still exists, for the waiting caller's thread.
			reasons = capture.reasons();
		});

		for ( const auto & reason : reasons )
		{
			static_cast< void >(TraceReasons::keep(Base::Severity::Warning, reason));
		}

		if ( !ran )
		{
			TraceError{ClassId} << "A change of the active scene asked off the console's thread was not made : the console stops.";
		}

		return true;
	}

	CommandResult
	Manager::onExclusiveActiveScene (const std::function< CommandResult (Scene &) > & work) const
	{
		// This error stays the answer unless the work runs and replaces it.
		auto result = CommandResult::error("No active scene !");

		this->withExclusiveActiveScene([&result, &work] (Scene & scene) {
			result = work(scene);
		});

		return result;
	}

	CommandResult
	Manager::onActiveSceneSnapshot (const std::function< CommandResult (const std::shared_ptr< Scene > &) > & work) const
	{
		// This pointer keeps the scene alive until the work returns, even if another becomes
		// active meanwhile.
		const auto scene = this->activeScene();

		if ( scene == nullptr )
		{
			return CommandResult::error("No active scene !");
		}

		return work(scene);
	}
}
