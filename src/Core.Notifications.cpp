/* The engine core: what it does with the notifications of the services it owns. */

#include "Core.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "Net/Manager.hpp"
#include "PlatformSpecific/HeapMemory.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	bool
	Core::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data)
	{
		/* The first service that matches decides; what none of them handles is the host's. */
		if ( observable == &m_consoleController )
		{
			switch ( notificationCode )
			{
				case Console::Controller::ExitRequested :
					TraceInfo{TracerTag} << "Stop requested by the console.";

					this->stop(ExitSuccess);

					return true;

				case Console::Controller::HardExitRequested :
					TraceWarning{TracerTag} << "The console asks the application to exit at once: nothing is saved.";

					std::_Exit(EXIT_SUCCESS);

				default :
					return true;
			}
		}

		if ( observable == &m_primaryServices.netManager() )
		{
			return true;
		}

		if ( observable == &m_window )
		{
			this->onWindowNotification(notificationCode);

			return true;
		}

		if ( observable == &m_inputManager )
		{
			if ( notificationCode == Input::Manager::FilesDropped )
			{
				if ( const auto * paths = Base::anyValue< std::vector< std::filesystem::path > >(data, TracerTag); paths != nullptr && !paths->empty() )
				{
					const bool queued = !m_droppedFiles.empty();
					m_droppedFiles.insert(m_droppedFiles.end(), paths->begin(), paths->end());
					this->openDroppedFiles();

					if ( !m_droppedFiles.empty() && !queued )
					{
						TraceInfo{TracerTag} << "The dropped file(s) open once the opening under way ends.";
					}
				}
			}

			return true;
		}

		if ( observable == &m_renderer )
		{
			if ( notificationCode == Graphics::Renderer::RenderingSystemRecreated )
			{
				m_windowChanged.store(true, std::memory_order_release);
			}

			return true;
		}

		if ( observable == &m_renderer.shaderManager() )
		{
			if ( notificationCode == Tessaline::ShaderManager::ShaderCompilationFailed )
			{
				if ( const auto * report = Base::anyValue< std::pair< std::string, std::string > >(data, TracerTag); report != nullptr )
				{
					this->onCoreShaderCompilationFailed(report->first, report->second);
				}
			}

			return true;
		}

		if ( observable == &m_overlayManager )
		{
			if ( notificationCode == Overlay::Manager::RedrawRequested )
			{
				this->requestRedraw();
			}

			return true;
		}

		if ( auto * trackMixer = m_audioManager.trackMixer(); trackMixer != nullptr && observable == trackMixer )
		{
			this->showTrackMixerNotice(notificationCode, data);

			return this->onCoreNotification(observable, notificationCode, data);
		}

		if ( observable == &m_sceneManager )
		{
			switch ( notificationCode )
			{
				case Scenes::Manager::SceneEnabled :
				case Scenes::Manager::SceneDisabled :
					this->requestRedraw();
					break;

				case Scenes::Manager::SceneDeleted :
					this->sweepUnusedResources();
					break;

				default :
					break;
			}

			return true;
		}

		return this->onCoreNotification(observable, notificationCode, data);
	}

	void
	Core::showTrackMixerNotice (int32_t notificationCode, const Base::Any & data)
	{
		switch ( notificationCode )
		{
			case Audio::TrackMixer::TrackStarted :
			case Audio::TrackMixer::TrackFading :
				if ( const auto * text = data.get< std::string >(); text != nullptr )
				{
					m_notifier.push(*text);
				}
				break;

			case Audio::TrackMixer::Paused :
				m_notifier.push("Music paused!");
				break;

			case Audio::TrackMixer::Resumed :
				m_notifier.push("Music resumed!");
				break;

			case Audio::TrackMixer::Stopped :
				m_notifier.push("Music stopped!");
				break;

			default :
				break;
		}
	}

	void
	Core::onWindowNotification (int32_t notificationCode)
	{
		switch ( notificationCode )
		{
			/* Regaining the window resumes any pause, also one made with the Pause key. */
			case Window::Focused :
			case Window::Restored :
				if ( this->isPaused() )
				{
					this->resume();
				}

				this->requestRedraw();
				break;

			case Window::Blurred :
			case Window::Iconified :
				if ( m_pauseOnFocusLoss )
				{
					this->pause();
				}
				break;

			case Window::FramebufferResized :
			case Window::ContentScaleChanged :
				if ( notificationCode == Window::ContentScaleChanged )
				{
					this->updatePointerScaling();
				}

				/* The main loop rebuilds what depends on the surface before the frame is drawn again. */
				m_windowChanged.store(true, std::memory_order_release);

				this->requestRedraw();
				break;

			case Window::CloseRequested :
				TraceInfo{TracerTag} << "Stop requested by the window system (close request).";

				this->stop(ExitSuccess);
				break;

			/* A termination signal reaches the core once, through the main loop's processSystemQuitRequest(). */
			case Window::SystemQuitRequested :
				break;

			case Window::DisplayConnectionLost :
				this->stopOnDisplayLoss();
				break;

			default :
				break;
		}
	}

	void
	Core::sweepUnusedResources ()
	{
		const std::lock_guard< std::mutex > guard{m_resourceSweepMutex};

		/* Each sweep follows the one before: two would only race for the same resources. */
		m_resourceSweep = std::async(std::launch::async, [this, previous = m_resourceSweep] () {
			if ( previous.valid() )
			{
				previous.wait();
			}

			/* What a deleted scene held is unused once it is destroyed. */
			m_sceneManager.waitForRetiredScenes();

			static_cast< void >(m_resourceManager.unloadUnusedResources());

			/* The scene and what it alone used are freed: the C heap's arenas give back the pages left free, which the
			 * next model's small blocks would otherwise keep resident beside a few live ones. */
			static_cast< void >(PlatformSpecific::giveBackFreedMemory());
		}).share();
	}

	std::shared_future< void >
	Core::lastResourceSweep () const
	{
		const std::lock_guard< std::mutex > guard{m_resourceSweepMutex};

		return m_resourceSweep;
	}
}
