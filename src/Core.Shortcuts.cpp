/* The engine core: its keyboard shortcuts, the screenshot and the remote console opened from the keyboard. */

#include "Core.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <system_error>

#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "PlatformSpecific/Desktop/Commands.hpp"
#include "PlatformSpecific/Desktop/Dialog/Message.hpp"
#include "PlatformSpecific/Desktop/Dialog/TextInput.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Scene.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		using PlatformSpecific::Desktop::Dialog::Answer;
		using PlatformSpecific::Desktop::Dialog::ButtonLayout;
		using PlatformSpecific::Desktop::Dialog::Message;
		using PlatformSpecific::Desktop::Dialog::MessageType;
		using PlatformSpecific::Desktop::Dialog::TextInput;

		constexpr auto RemoteConsoleTitle{"Remote console"};

		/* The gamma the keypad keys 1, 2 and 3 give the window's monitor. */
		constexpr float KeypadGammas[]{0.8F, 1.0F, 1.2F};

		[[nodiscard]]
		bool
		held (int32_t modifiers, int32_t modifier) noexcept
		{
			return (modifiers & modifier) != 0;
		}

		/* Shows an error or information message dialog with its OK button. */
		void
		tellInDialog (const Window & window, const std::string & text, MessageType type)
		{
			Message dialog{RemoteConsoleTitle, text, ButtonLayout::OK, type};

			static_cast< void >(dialog.execute(window, true));
		}
	}

	bool
	Core::onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat)
	{
		if ( key == Input::KeyPause && !repeat )
		{
			if ( this->isPaused() )
			{
				this->resume();
			}
			else
			{
				this->pause();
			}

			return true;
		}

		return this->onCoreKeyPress(key, scancode, modifiers, repeat);
	}

	bool
	Core::onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers)
	{
		/* The core's Shift shortcuts come before the host's hook, which cannot take them. */
		if ( held(modifiers, Input::ModKeyShift) && this->runShiftShortcut(key, modifiers) )
		{
			return true;
		}

		if ( this->onCoreKeyRelease(key, scancode, modifiers) )
		{
			return true;
		}

		if ( m_coreShortcutsDisabled )
		{
			return false;
		}

		switch ( key )
		{
			case Input::KeySpace :
				return this->cycleViewerAnimation();

			/* Kept from the host: the grave accent opens a console overlay in other front ends. */
			case Input::KeyGraveAccent :
				return true;

			case Input::KeyEscape :
				TraceInfo{TracerTag} << "Stop requested by the Escape key.";

				this->stop(ExitSuccess);

				return true;

			default :
				return false;
		}
	}

	bool
	Core::onCharacterType (uint32_t unicode)
	{
		return this->onCoreCharacterType(unicode);
	}

	bool
	Core::runShiftShortcut (int32_t key, int32_t modifiers)
	{
		switch ( key )
		{
			case Input::KeyEscape :
				TraceInfo{TracerTag} << "Stop requested by the Escape key.";

				this->stop(ExitSuccess);
				break;

			case Input::KeyF1 :
				this->traceActiveSceneContent();
				break;

			case Input::KeyF2 :
				TraceInfo{TracerTag} << "The physical camera panel requires OVALIS_ENABLE_IMGUI.";
				break;

			case Input::KeyF3 :
				m_sceneManager.toggleEditorMode();
				break;

			case Input::KeyF4 :
				this->resetWindowSize();
				break;

			case Input::KeyF5 :
			{
				auto & settings = m_primaryServices.settings();

				m_notifier.push("Opening settings file ...", Notifier::DefaultDisplayTime);

				/* The file is the user's while the editor has it: the engine must not write over the edit at exit. */
				settings.enableChildProcessMode();

				static_cast< void >(PlatformSpecific::Desktop::openTextFile(settings, settings.filepath()));
			}
				break;

			case Input::KeyF6 :
				this->showDirectory("configuration", m_primaryServices.fileSystem().configDirectory());
				break;

			case Input::KeyF7 :
				this->showDirectory("cache", m_primaryServices.fileSystem().cacheDirectory());
				break;

			case Input::KeyF8 :
				this->showDirectory("user data", m_primaryServices.fileSystem().userDataDirectory());
				break;

			case Input::KeyF9 :
				m_notifier.push("Cleaning unused resources ...", Notifier::DefaultDisplayTime);

				TraceInfo{TracerTag} << m_resourceManager.unloadUnusedResources() << " resources cleaned !";
				break;

			case Input::KeyF10 :
				this->toggleRemoteConsoleFromKeyboard();
				break;

			case Input::KeyF11 :
				m_notifier.push("Toggling fullscreen mode ...", Notifier::DefaultDisplayTime);

				if ( m_window.isFullscreenMode() )
				{
					m_window.switchToWindowedMode();
				}
				else
				{
					m_window.switchToFullscreenMode(false, -1);
				}
				break;

			case Input::KeyF12 :
				if ( held(modifiers, Input::ModKeyControl) )
				{
					if ( this->rushRecording() )
					{
						this->stopAudioVideoRecording();
					}
					else
					{
						static_cast< void >(this->startAudioVideoRecording());
					}
				}
				else
				{
					static_cast< void >(this->screenshot());
				}
				break;

			case Input::KeyPad1 :
			case Input::KeyPad2 :
			case Input::KeyPad3 :
				m_window.setGamma(KeypadGammas[key - Input::KeyPad1], -1);
				break;

			case Input::KeyC :
				m_notifier.push("RenderDoc not available (not injected).", Notifier::DefaultDisplayTime);
				break;

			case Input::KeyR :
				TraceInfo{TracerTag} << "Toggling offscreen rendering ...";
				TraceWarning{TracerTag} << "This renderer always draws its shadow maps and render-to-texture targets: offscreen rendering stays on.";
				break;

			default :
				return false;
		}

		return true;
	}

	void
	Core::traceActiveSceneContent () const
	{
		/* Under the shared lock for the whole trace: the threads read on, no scene switch starts meanwhile. */
		m_sceneManager.waitForAnnouncedExclusiveAccesses();

		const std::shared_lock< std::shared_mutex > sceneLock{m_sceneManager.sceneMutex()};
		const auto & scene = m_sceneManager.activeSceneUnlocked();

		if ( scene == nullptr )
		{
			TraceInfo{TracerTag} << "No active scene !";

			return;
		}

		TraceInfo{TracerTag} << "Scene '" << scene->name() << "' content:\n"
			"Octree System : \n" << scene->getSectorSystemStatistics(true) <<
			"Static entities : \n" << scene->getStaticEntitySystemStatistics(true) <<
			"Node entities : \n" << scene->getNodeSystemStatistics(true) <<
			"Light set : \n" << Scenes::to_string(scene->lightSet());
	}

	void
	Core::showDirectory (const char * what, const std::filesystem::path & directory)
	{
		m_notifier.push(std::string{"Showing application "} + what + " directory ...", Notifier::DefaultDisplayTime);

		static_cast< void >(PlatformSpecific::Desktop::openFolder(directory));
	}

	void
	Core::resetWindowSize ()
	{
		if ( m_window.isFullscreenMode() )
		{
			return;
		}

		TraceInfo{TracerTag} << "Reset window size to default " << Window::DefaultWidth << "X" << Window::DefaultHeight;

		if ( m_window.resize(static_cast< int >(Window::DefaultWidth), static_cast< int >(Window::DefaultHeight)) )
		{
			static_cast< void >(m_window.centerPosition(-1));
		}
	}

	void
	Core::toggleRemoteConsoleFromKeyboard ()
	{
		/* The dialogs are modal: the engine waits paused behind them, and runs on as it was. */
		const bool wasPaused = this->isPaused();

		if ( !wasPaused )
		{
			this->pause();
		}

		if ( const auto endpoint = m_consoleController.remoteListenerEndpoint(); !endpoint.empty() )
		{
			Message question{RemoteConsoleTitle, "The remote console is listening on " + endpoint + ".\n\nClose it ? Connected clients will be disconnected.", ButtonLayout::YesNo, MessageType::Question};

			/* Dismissed, the console stays open: only a clear Yes disconnects the clients. */
			question.setDefaultAnswer(Answer::No);

			static_cast< void >(question.execute(m_window, true));

			if ( question.getAnswer() == Answer::Yes )
			{
				m_consoleController.stopRemoteListener();

				TraceInfo{TracerTag} << "Remote console closed from the keyboard (was " << endpoint << ").";
			}
		}
		else
		{
			this->openRemoteConsoleFromDialog();
		}

		if ( !wasPaused && this->isPaused() )
		{
			this->resume();
		}
	}

	void
	Core::openRemoteConsoleFromDialog ()
	{
		const auto defaultAddress = m_consoleController.remoteListenerDefaultAddress();
		const auto port = std::to_string(m_consoleController.remoteListenerPort());

		TextInput prompt{"Open the remote console",
			"The remote console is closed.\n\n"
			"Enter the TCP port to listen on, or an address and a port to accept other machines (for example " + port + " or 127.0.0.1:" + port + "). "
			"A bare port listens on " + defaultAddress + " (this machine only); the remote console only accepts loopback addresses.\n\n"
			"This choice applies to the current session only: the settings are not changed.",
			port};

		static_cast< void >(prompt.execute(m_window, true));

		if ( prompt.isCancelled() )
		{
			return;
		}

		const auto & text = prompt.getText();
		std::string address;
		uint16_t chosenPort = 0;

		if ( !Console::Controller::parseEndpoint(text, defaultAddress, address, chosenPort) )
		{
			tellInDialog(m_window, "'" + text + "' is not a valid port nor address:port. The console stays closed.", MessageType::Error);

			return;
		}

		/* The controller refuses any address other than a loopback one: another machine never reaches the console. */
		if ( !m_consoleController.startRemoteListener(address, chosenPort) )
		{
			tellInDialog(m_window, "Unable to listen on " + address + ":" + std::to_string(chosenPort) + " (port in use, or address not local). See the log.", MessageType::Error);

			return;
		}

		const auto endpoint = m_consoleController.remoteListenerEndpoint();

		TraceSuccess{TracerTag} << "Remote console opened from the keyboard on " << endpoint << " (this session only).";

		tellInDialog(m_window, "Listening on " + endpoint + ".\n\nExample: python3 tools/remote-console.py --host " + address + " --port " + std::to_string(chosenPort) + " \"Core.RendererService.getStatus()\"", MessageType::Info);
	}

	bool
	Core::screenshot ()
	{
		const auto result = m_renderer.captureFrames(1, false, ScreenshotTimeout, 0, {});

		if ( result.success && !result.files.empty() )
		{
			TraceSuccess{TracerTag} << "The screenshot is saved to " << result.files.front().string();

			return true;
		}

		TraceError{TracerTag} << "Unable to take the screenshot: " << result.error;

		return false;
	}

	bool
	Core::dumpFramebuffer () const
	{
		const auto directory = m_primaryServices.fileSystem().userDataDirectory(FramebufferSnapshotsDirectoryName);

		if ( Base::IO::directoryExists(directory) )
		{
			if ( !Base::IO::writable(directory) )
			{
				TraceError{TracerTag} << "Unable to write into directory '" << directory.string() << "' !";

				return false;
			}

			return true;
		}

		std::error_code error;

		if ( !std::filesystem::create_directories(directory, error) || error )
		{
			TraceError{TracerTag} << "Unable to create the directory '" << directory.string() << "' !";

			return false;
		}

		return true;
	}
}
