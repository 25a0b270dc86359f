#include "PlatformManager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>

#include "Arguments.hpp"
#include "Base/WakeUpSignal.hpp"
#include "FileSystem.hpp"
#include "PlatformSpecific/DisplayWake.hpp"
#include "PlatformSpecific/Environment.hpp"
#include "PlatformSpecific/NativeWindow.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace fs = std::filesystem;

	std::shared_mutex PlatformManager::s_GLFWAccess;
	bool PlatformManager::s_GLFWReady{false};
	PlatformManager * PlatformManager::s_running{nullptr};

	namespace
	{
		/* The event wait of a run without the windowing library: woken by postEmptyEvent() alone. */
		Base::WakeUpSignal s_eventWakeUp;

		/* The longest single wait without the library: a longer time-out ends early, as an event wait may. */
		constexpr std::chrono::hours LongestEventWait{24};

		/* Why the windowing library refused to start in a window-less run (written on the main thread, during the start). */
		std::string s_windowingRefusal;

		void
		recordWindowingRefusal (int /*code*/, const char * description) noexcept
		{
			try
			{
				if ( s_windowingRefusal.empty() && description != nullptr )
				{
					s_windowingRefusal = description;
				}
			}
			catch ( ... )
			{
				/* The reason is only traced. */
			}
		}
	}

	PlatformManager::GLFWLibrary::~GLFWLibrary ()
	{
		this->terminate();
	}

	bool
	PlatformManager::GLFWLibrary::initialize () noexcept
	{
		if ( m_initialized )
		{
			return true;
		}

		const std::unique_lock< std::shared_mutex > lock{s_GLFWAccess};

		m_initialized = glfwInit() == GLFW_TRUE;
		s_GLFWReady = m_initialized;

		return m_initialized;
	}

	void
	PlatformManager::GLFWLibrary::terminate () noexcept
	{
		if ( !m_initialized )
		{
			return;
		}

		const std::unique_lock< std::shared_mutex > lock{s_GLFWAccess};

		s_GLFWReady = false;

		/* The library's termination destroys its windows and closes the display: on a broken connection Xlib would end the
		 * process there. The connection went with the display server; the library's records are left behind. */
		if ( !PlatformSpecific::displayConnectionBroke() )
		{
			glfwTerminate();
		}

		m_initialized = false;
	}

	PlatformManager::PlatformManager (PrimaryServices & primaryServices) noexcept
		: ServiceInterface{ClassId}, m_primaryServices{primaryServices}
	{
	}

	PlatformManager::~PlatformManager ()
	{
		if ( s_running == this )
		{
			s_running = nullptr;
		}

		m_GLFWLibrary.terminate();
		m_displayHold.release();
		m_vulkanLoader.close();
	}

	bool
	PlatformManager::prepareVulkanLoaderEnvironment ()
	{
		return prepareVulkanLoaderEnvironment(PlatformSpecific::SystemInfo::getRealApplicationDir());
	}

	bool
	PlatformManager::prepareVulkanLoaderEnvironment (const fs::path & executableDirectory)
	{
		if ( executableDirectory.empty() )
		{
			return false;
		}

		const auto resourcesDirectory = FileSystem::resourcesDirectory(executableDirectory);
		const auto layerDirectory = resourcesDirectory / "vulkan" / "explicit_layer.d";

		std::error_code error;
		const bool result = fs::is_directory(layerDirectory, error) && PlatformSpecific::prependVulkanLayerDirectory(layerDirectory);

		/* Asked in every case; what it chose is not needed here. */
		static_cast< void >(PlatformSpecific::pinVulkanLoaderToBundledDriver(resourcesDirectory));

		return result;
	}

	void
	PlatformManager::postEmptyEvent () noexcept
	{
		const std::shared_lock< std::shared_mutex > lock{s_GLFWAccess};

		if ( s_GLFWReady )
		{
			glfwPostEmptyEvent();

			return;
		}

		try
		{
			s_eventWakeUp.notify();
		}
		catch ( ... )
		{
			/* A mutex that cannot be locked: the wait ends at its time-out. */
		}
	}

	void
	PlatformManager::waitEvents (double timeout) noexcept
	{
		const bool bounded = timeout > 0.0 && std::isfinite(timeout);

		/* The main thread starts and stops the library: it cannot go away during this wait. */
		if ( isGLFWReady() )
		{
			/* The library refuses an infinite time-out: an unbounded wait is the wait without one. */
			if ( bounded )
			{
				glfwWaitEventsTimeout(timeout);
			}
			else
			{
				glfwWaitEvents();
			}

			return;
		}

		try
		{
			if ( bounded )
			{
				const auto seconds = std::chrono::duration< double >{std::min(timeout, std::chrono::duration< double >{LongestEventWait}.count())};

				static_cast< void >(s_eventWakeUp.waitFor(std::chrono::duration_cast< std::chrono::steady_clock::duration >(seconds)));
			}
			else
			{
				while ( !s_eventWakeUp.waitFor(LongestEventWait) )
				{
					/* Only a wake-up ends an unbounded wait. */
				}
			}
		}
		catch ( ... )
		{
			/* A mutex that cannot be locked: the caller's loop comes back. */
		}
	}

	bool
	PlatformManager::isGLFWReady () noexcept
	{
		const std::shared_lock< std::shared_mutex > lock{s_GLFWAccess};

		return s_GLFWReady;
	}

	bool
	PlatformManager::isMacOS () noexcept
	{
		return PlatformSpecific::WindowingLibrary::getPlatform() == GLFW_PLATFORM_COCOA;
	}

	bool
	PlatformManager::isWindows () noexcept
	{
		return PlatformSpecific::WindowingLibrary::getPlatform() == GLFW_PLATFORM_WIN32;
	}

	bool
	PlatformManager::isUsingX11 () noexcept
	{
		return PlatformSpecific::WindowingLibrary::getPlatform() == GLFW_PLATFORM_X11;
	}

	bool
	PlatformManager::isUsingWayland () noexcept
	{
		return PlatformSpecific::WindowingLibrary::getPlatform() == GLFW_PLATFORM_WAYLAND;
	}

	bool
	PlatformManager::isLinux () noexcept
	{
		return isUsingWayland() || isUsingX11();
	}

	bool
	PlatformManager::onInitialize ()
	{
		/* The setting first, so that its key is created with its default. */
		m_showInformation = m_primaryServices.settings().getOrSetDefault< bool >("Core/Video/ShowInformation", false);

		if ( !m_showInformation )
		{
			const auto & arguments = m_primaryServices.arguments();

			m_showInformation = arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-video-infos");
		}

		glfwSetErrorCallback(Tracer::traceGLFW);

		glfwInitHint(GLFW_JOYSTICK_HAT_BUTTONS, GLFW_TRUE);
		glfwInitHint(GLFW_COCOA_CHDIR_RESOURCES, GLFW_TRUE);
		glfwInitHint(GLFW_COCOA_MENUBAR, GLFW_TRUE);

		this->traceLayerSearchPath();

		if ( const auto driverFiles = PlatformSpecific::readEnvironmentVariable("VK_DRIVER_FILES"); !driverFiles.empty() )
		{
			TraceInfo{ClassId} << "Vulkan loader restricted to the driver manifest '" << driverFiles << "'.";
		}

		PlatformSpecific::disableWindowStateRestoration();

		/* A window-less run shows nothing: no display needs to be awake, nor to exist. */
		m_windowless = m_primaryServices.arguments().isSwitchPresent("-W", "--window-less");
		m_windowingRefusalTold = false;

		/* One connection is held from here until the library's own is closed: a server that resets when its last
		 * client leaves would otherwise reset between the two, and refuse the library's. */
		m_missingDisplay.clear();

		if ( !m_windowless )
		{
			if ( !m_displayHold.acquire(DisplayConnectAttempts, DisplayConnectRetryDelay) )
			{
				const auto display = PlatformSpecific::readEnvironmentVariable("DISPLAY");

				m_missingDisplay = display.empty() ? std::string{"DISPLAY is not set"} : "the X server '" + display + "' does not answer";
			}

			this->wakeDisplaysForTheWindow();
		}

		/* The driver compiles the pipelines' shaders to machine code (on a CPU device this is most of the first frames);
		 * kept beside the application's other caches, a warm cache directory starts warm, a new one cold. */
		if ( const auto & cache = m_primaryServices.fileSystem().cacheDirectory(); !cache.empty() && PlatformSpecific::keepDriverShaderCacheIn(cache / DriverShaderCacheDirectoryName) )
		{
			TraceInfo{ClassId} << "The Vulkan driver keeps its shader cache in " << cache / DriverShaderCacheDirectoryName << '.';
		}

		if ( !m_vulkanLoader.open(m_primaryServices.fileSystem().binaryDirectory(), Vulkan::Loader::VolkBinding::Global) )
		{
			return false;
		}

		PlatformSpecific::WindowingLibrary::initVulkanLoader(m_vulkanLoader.getInstanceProcAddr());

		/* A window-less run leaves the library (its display connection, input method and its own look for every Vulkan
		 * driver) until something needs it: the opened loader is the whole answer to whether Vulkan is there. */
		if ( !m_windowless && !this->startWindowingLibrary() )
		{
			return false;
		}

		s_running = this;

		return true;
	}

	void
	PlatformManager::traceLayerSearchPath () const
	{
		if ( const auto layerPath = PlatformSpecific::readEnvironmentVariable("VK_ADD_LAYER_PATH"); layerPath.find("explicit_layer.d") != std::string::npos )
		{
			TraceInfo{ClassId} << "Vulkan layer search path : '" << layerPath << "'.";
		}
		else if ( m_showInformation )
		{
			TraceInfo{ClassId} << "No shipped layer directory in VK_ADD_LAYER_PATH (no 'vulkan/explicit_layer.d' beside the binary, or main() did not call "
				"PlatformManager::prepareVulkanLoaderEnvironment() before any thread) : the loader finds the layers installed on the system.";
		}
	}

	void
	PlatformManager::wakeDisplaysForTheWindow ()
	{
		switch ( PlatformSpecific::wakeDisplays(DisplayWakeTimeoutMilliseconds, m_displayHold.display()) )
		{
			case PlatformSpecific::WakeDisplaysResult::Failed :
			{
				const auto display = PlatformSpecific::readEnvironmentVariable("DISPLAY");

				TraceWarning{ClassId} << "Unable to check or wake the displays (X server screen saver and DPMS power management) : "
					<< (display.empty() ? std::string{"DISPLAY is not set"} : "the X server '" + display + "' does not answer") << ".";
			}
				break;

			case PlatformSpecific::WakeDisplaysResult::TimedOut :
				TraceWarning{ClassId} << "Every display is asleep and none woke up within " << DisplayWakeTimeoutMilliseconds << " ms : the window may find no monitor.";
				break;

			case PlatformSpecific::WakeDisplaysResult::Woken :
				TraceInfo{ClassId} << "Every display was asleep : woken to create the window.";
				break;

			case PlatformSpecific::WakeDisplaysResult::AlreadyAwake :
				break;
		}
	}

	bool
	PlatformManager::requireWindowingLibrary ()
	{
		if ( s_running == nullptr )
		{
			TraceError{ClassId} << "The windowing library is asked for outside the service's run !";

			return false;
		}

		return s_running->startWindowingLibrary();
	}

	bool
	PlatformManager::startWindowingLibrary ()
	{
		if ( m_GLFWLibrary.isInitialized() )
		{
			return true;
		}

		if ( !m_windowless )
		{
			if ( !m_GLFWLibrary.initialize() )
			{
				if ( m_missingDisplay.empty() )
				{
					TraceFatal{ClassId} << "Unable to initialize GLFW. Aborting ...";
				}
				else
				{
					TraceFatal{ClassId} << "Unable to initialize GLFW. Aborting ... No display for the window (" << m_missingDisplay << "): run window-less with -W (--window-less) to run without one.";
				}

				return false;
			}
		}
		else if ( !this->startWindowingLibraryQuietly() )
		{
			return false;
		}

		/* The library finds Vulkan by itself: without it, it can make no surface. */
		if ( glfwVulkanSupported() == GLFW_FALSE )
		{
			TraceFatal{ClassId} << "Vulkan API is not supported by this system ! Aborting ...";

			m_GLFWLibrary.terminate();

			return false;
		}

		if ( m_showInformation )
		{
			int major = 0;
			int minor = 0;
			int revision = 0;

			glfwGetVersion(&major, &minor, &revision);

			TraceSuccess{ClassId} << "GLFW version : " << major << "." << minor << "." << revision << " initialized !";
		}

		return true;
	}

	bool
	PlatformManager::startWindowingLibraryQuietly ()
	{
		/* Without a display server the library's refusal is the expected outcome: its reason goes into one trace,
		 * not into an error. */
		s_windowingRefusal.clear();
		glfwSetErrorCallback(recordWindowingRefusal);

		const bool started = m_GLFWLibrary.initialize();

		glfwSetErrorCallback(Tracer::traceGLFW);

		if ( !started && !m_windowingRefusalTold )
		{
			m_windowingRefusalTold = true;

			TraceInfo{ClassId} << "The windowing library cannot start (" << (s_windowingRefusal.empty() ? std::string{"no reason given"} : s_windowingRefusal)
				<< ") : this window-less run goes on without it, with no window-system events (the engine's own wake-ups end the event waits).";
		}

		return started;
	}

	bool
	PlatformManager::onTerminate ()
	{
		if ( s_running == this )
		{
			s_running = nullptr;
		}

		m_GLFWLibrary.terminate();
		m_displayHold.release();

		glfwSetErrorCallback(nullptr);

		m_vulkanLoader.close();

		return true;
	}
}
