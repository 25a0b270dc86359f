/* The engine core: its console commands ("Core." + command). They run on the main thread, during the console's poll. */

#include "Core.hpp"

#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "Console/CommandResult.hpp"
#include "Console/MCP/Server.hpp"
#include "FileSystem.hpp"
#include "Net/APIClient.hpp"
#include "Net/Manager.hpp"
#include "Settings.hpp"
#include "TraceReasons.hpp"

namespace Ovl
{
	void
	Core::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		m_primaryServices.arguments().registerToObject(*this);
		m_primaryServices.fileSystem().registerToObject(*this);
		m_primaryServices.settings().registerToObject(*this);
		m_primaryServices.netManager().registerToObject(*this);
		m_primaryServices.apiClient().registerToObject(*this);

		this->bindCommand("remoteConsoleStatus", "Returns the remote console state as JSON (running, endpoint), and the MCP endpoint (null when the MCP server is off).", CommandHint::ReadOnly, [this] {
			return CommandResult::json(this->remoteConsoleStatus());
		});

		this->bindCommand("restartRemoteConsole", "Moves the remote console to another endpoint on the next cycle (this connection is closed).", CommandHint::None,
			[this] (const std::string & endpoint) {
				std::string address;
				uint16_t port = 0;

				if ( !Console::Controller::parseEndpoint(endpoint, m_consoleController.remoteListenerDefaultAddress(), address, port) )
				{
					return CommandResult::error("Invalid endpoint. Expected a port (1-65535), address:port or [ipv6]:port.");
				}

				/* Refused here rather than at the move: the caller learns it, and the console it came through stays where it is. */
				if ( !Console::Controller::isLoopbackAddress(address) )
				{
					return CommandResult::error("The remote console listens on loopback addresses only (127.0.0.0/8 or ::1): '" + address + "' is refused.");
				}

				m_consoleController.requestRemoteListenerRestart(address, port);

				return CommandResult::success("The remote console will move to " + address + ":" + std::to_string(port) + " on the next cycle; this connection closes. Reconnect there.");
			},
			Parameter{"endpoint", "A port (1-65535), address:port or [ipv6]:port."});

		this->bindCommand("toggleRecording", "Toggles the Reelwright audio/video recording (same as Shift+Ctrl+F12).", CommandHint::None, [this] {
			if ( this->rushRecording() )
			{
				this->stopAudioVideoRecording();

				return CommandResult::success("Recording stopped (encoding finishes in background).");
			}

			/* A refusal says why: what the recorders traced on the way. */
			const TraceReasons reasons;

			if ( this->startAudioVideoRecording() )
			{
				return CommandResult::success("Recording started.");
			}

			return CommandResult::error(reasons.after("Unable to start the recording !"));
		});

		this->bindCommand("togglePhysicalSimulation", "Toggles the physical simulation (collisions, boundaries, ground response) of the active scene.", CommandHint::None, [this] {
			/* One atomic inversion: the logics thread reads the switch once per cycle. */
			bool wasEnabled = m_collisionsEnabled.load(std::memory_order_acquire);

			while ( !m_collisionsEnabled.compare_exchange_weak(wasEnabled, !wasEnabled, std::memory_order_acq_rel) )
			{
			}

			if ( wasEnabled )
			{
				return CommandResult::success("Physical simulation DISABLED (entities move, nothing collides).");
			}

			return CommandResult::success("Physical simulation ENABLED.");
		});

		/* Only the files beneath "Core/Console/OpenFilesRoot" are opened from here: a console or MCP client names paths
		 * on the user's machine. */
		this->bindCommand("openFiles", "Opens files as if they were dropped onto the window (viewers, audio, JSON stores or scene). A running demo scene is never disturbed.", CommandHint::None,
			[this] (const std::vector< std::string > & filepaths) {
				std::vector< Console::Output > outputs;
				auto accepted = this->acceptConsoleFiles(filepaths, outputs);

				if ( accepted.empty() )
				{
					return CommandResult::fromOutputs(std::move(outputs), false);
				}

				/* An import may take minutes: it runs off the main thread, which goes on answering the other clients; the
				 * caller is answered when it ends. The refusals of the paths come first. */
				auto opening = CommandResult::offMainThread([this, accepted = std::move(accepted)] {
					std::vector< Console::Output > openingOutputs;
					const bool taken = this->openAcceptedConsoleFiles(accepted, openingOutputs);

					return CommandResult::fromOutputs(std::move(openingOutputs), taken);
				});

				for ( auto & output : outputs )
				{
					opening.add(std::move(output));
				}

				return opening;
			},
			Parameter{"filepaths", std::string{"Absolute paths of the files to open, "} + PrimaryServices::ConsoleFilesRootRule + "; quote a path that contains a comma or a parenthesis."}.needingOne());

		this->bindCommand("cycleAnimation", "Walks the animations of the model shown by the viewer: OFF -> clip 1 -> ... -> OFF (same as the space bar).", CommandHint::None, [this] {
			if ( this->cycleViewerAnimation() )
			{
				return CommandResult::success("Animation cycled.");
			}

			return CommandResult::error("Nothing to cycle: the model viewer must be the active scene and its asset must carry animations.");
		});

		this->bindCommand("resetAnimation", "Forces the model shown by the viewer back to its rest pose, in one call and without drawing a notification. Use it before an automated capture.", CommandHint::Idempotent, [this] {
			if ( this->resetViewerAnimation() )
			{
				return CommandResult::success("Animation reset to the rest pose.");
			}

			return CommandResult::error("The model viewer is not the active scene.");
		});

		/* The stop protocol decides what follows: the host may refuse or delay it. */
		this->bindCommand("exit,quit,shutdown", "Quits the application (settings are saved).", CommandHint::Destructive, [this] {
			this->stop(ExitSuccess);

			return CommandResult::info("Shutdown procedure called from console ...");
		});
	}

	std::string
	Core::remoteConsoleStatus () const
	{
		Json::Value status{Json::objectValue};
		const auto endpoint = m_consoleController.remoteListenerEndpoint();

		status["running"] = !endpoint.empty();

		if ( !endpoint.empty() )
		{
			status["endpoint"] = endpoint;
		}

		const auto * server = m_consoleController.mcpServer();
		status["mcp"] = server != nullptr && server->isRunning() ? Json::Value{server->endpoint()} : Json::Value{Json::nullValue};

		return Base::FastJSON::stringify(status);
	}
}
