#include "PlatformManager.hpp"

#include <mutex>
#include <string>

#include "Arguments.hpp"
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
		m_GLFWLibrary.terminate();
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

		if ( const auto layerPath = PlatformSpecific::readEnvironmentVariable("VK_ADD_LAYER_PATH"); layerPath.find("explicit_layer.d") != std::string::npos )
		{
			TraceInfo{ClassId} << "Vulkan layer search path : '" << layerPath << "'.";
		}
		else
		{
			TraceWarning{ClassId} << "No shipped layer directory in VK_ADD_LAYER_PATH : either main() did not call "
				"PlatformManager::prepareVulkanLoaderEnvironment() before any thread, or no 'vulkan/explicit_layer.d' sits beside "
				"the binary (nor in a macOS bundle's Contents/Resources). The validation layer may not be found.";
		}

		if ( const auto driverFiles = PlatformSpecific::readEnvironmentVariable("VK_DRIVER_FILES"); !driverFiles.empty() )
		{
			TraceInfo{ClassId} << "Vulkan loader restricted to the driver manifest '" << driverFiles << "'.";
		}

		PlatformSpecific::disableWindowStateRestoration();

		switch ( PlatformSpecific::wakeDisplays(DisplayWakeTimeoutMilliseconds) )
		{
			case PlatformSpecific::WakeDisplaysResult::Failed :
				TraceWarning{ClassId} << "Unable to check or wake the displays (CoreGraphics / IOKit power management).";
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

		if ( !m_vulkanLoader.open(m_primaryServices.fileSystem().binaryDirectory(), Vulkan::Loader::VolkBinding::Global) )
		{
			return false;
		}

		PlatformSpecific::WindowingLibrary::initVulkanLoader(m_vulkanLoader.getInstanceProcAddr());

		if ( !m_GLFWLibrary.isInitialized() && !m_GLFWLibrary.initialize() )
		{
			TraceFatal{ClassId} << "Unable to initialize GLFW. Aborting ...";

			return false;
		}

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
	PlatformManager::onTerminate ()
	{
		m_GLFWLibrary.terminate();

		glfwSetErrorCallback(nullptr);

		m_vulkanLoader.close();

		return true;
	}
}
