#include "Window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Arguments.hpp"
#include "Identification.hpp"
#include "PlatformManager.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Surface.hpp"

namespace Ovl
{
	namespace
	{
		/* Settings keys and defaults. */
		constexpr auto ShowInformationKey{"Core/Video/ShowInformation"};
		constexpr auto SavePropertiesAtExitKey{"Core/Video/SavePropertiesAtExit"};
		constexpr auto PreferredMonitorKey{"Core/Video/PreferredMonitor"};
		constexpr auto FullscreenEnabledKey{"Core/Video/Fullscreen/Enabled"};
		constexpr auto FullscreenWidthKey{"Core/Video/Fullscreen/Width"};
		constexpr auto FullscreenHeightKey{"Core/Video/Fullscreen/Height"};
		constexpr auto FullscreenRefreshRateKey{"Core/Video/Fullscreen/RefreshRate"};
		constexpr auto FullscreenGammaKey{"Core/Video/Fullscreen/Gamma"};
		constexpr auto WindowWidthKey{"Core/Video/Window/Width"};
		constexpr auto WindowHeightKey{"Core/Video/Window/Height"};
		constexpr auto WindowFramelessKey{"Core/Video/Window/Frameless"};
		constexpr auto WindowAlwaysCenterKey{"Core/Video/Window/AlwaysCenterOnStartup"};
		constexpr auto WindowXPositionKey{"Core/Video/Window/XPosition"};
		constexpr auto WindowYPositionKey{"Core/Video/Window/YPosition"};
		constexpr auto WindowGammaKey{"Core/Video/Window/Gamma"};
		constexpr auto PreventDisplaySleepKey{"Core/Video/Window/PreventDisplaySleep"};

		constexpr int DefaultFullscreenWidth{1920};
		constexpr int DefaultFullscreenHeight{1080};
		constexpr int DefaultWindowPosition{64};
		constexpr uint32_t WindowlessScreenSize{4096};

		/* Clears the library's pending error before a query. */
		void
		clearLibraryError () noexcept
		{
			static_cast< void >(glfwGetError(nullptr));
		}

		/* The library's error after a query (and clears it). */
		int
		takeLibraryError () noexcept
		{
			return glfwGetError(nullptr);
		}

		/* The errors after which a size or scale query falls back to its default. */
		bool
		isQueryFailure (int error) noexcept
		{
			return error == GLFW_NOT_INITIALIZED || error == GLFW_PLATFORM_ERROR;
		}

		bool
		isPositionFailure (int error) noexcept
		{
			return isQueryFailure(error) || error == GLFW_FEATURE_UNAVAILABLE;
		}

		uint32_t
		nonNegative (int value) noexcept
		{
			return value > 0 ? static_cast< uint32_t >(value) : 0U;
		}
	}

	Window * Window::s_monitorCallbackReceiver{nullptr};

	Window::Window (PrimaryServices & primaryServices, Vulkan::Instance & instance, const Identification & identification) noexcept
		: ServiceInterface{ClassId},
		  ControllableTrait{ClassId},
		  m_primaryServices{primaryServices},
		  m_instance{instance},
		  m_title{identification.applicationIdentification()}
	{
		m_userPointer.window = this;
	}

	Window::~Window ()
	{
		m_monitors.clear();
		m_monitorCallbackRegistration.reset();
		this->releaseNativeWindow();
		m_displaySleepInhibitor.release();
		m_surface.reset();
		m_handle.reset();
	}

	bool
	Window::showInformation () const
	{
		if ( const auto & arguments = m_primaryServices.arguments(); arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-video-infos") )
		{
			return true;
		}

		return m_primaryServices.settings().getOrSetDefault< bool >(ShowInformationKey, false);
	}

	bool
	Window::onInitialize ()
	{
		const bool showInfo = this->showInformation();

		m_windowless = m_primaryServices.arguments().isSwitchPresent("-W", "--window-less");
		m_savePropertiesAtExit = m_primaryServices.settings().getOrSetDefault< bool >(SavePropertiesAtExitKey, true);

		if ( !m_instance.usable() )
		{
			TraceFatal{ClassId} << "There is no vulkan instance available !";

			return false;
		}

		if ( m_windowless )
		{
			TraceInfo{ClassId} << "Creating a fake window ...";

			this->initializeState(true);
			this->notify(Created);

			return true;
		}

		if ( !this->checkMonitors(showInfo) )
		{
			TraceFatal{ClassId} << "There is no monitor connected to the system !";

			return false;
		}

		const auto preferredMonitor = m_primaryServices.settings().getOrSetDefault< int >(PreferredMonitorKey, 0);

		glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);

		const bool fullscreen = m_primaryServices.settings().getOrSetDefault< bool >(FullscreenEnabledKey, false);
		float gamma = 1.0F;

		if ( fullscreen )
		{
			const auto width = m_primaryServices.settings().getOrSetDefault< int >(FullscreenWidthKey, DefaultFullscreenWidth);
			const auto height = m_primaryServices.settings().getOrSetDefault< int >(FullscreenHeightKey, DefaultFullscreenHeight);
			const auto refreshRate = m_primaryServices.settings().getOrSetDefault< int >(FullscreenRefreshRateKey, -1);

			if ( refreshRate >= 1 )
			{
				if ( showInfo )
				{
					TraceInfo{ClassId} << refreshRate << "Hz monitor refresh rate requested.";
				}

				glfwWindowHint(GLFW_REFRESH_RATE, refreshRate);
			}
			else
			{
				glfwWindowHint(GLFW_REFRESH_RATE, GLFW_DONT_CARE);
			}

			glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_TRUE);

			if ( !this->create(width, height, preferredMonitor, true) )
			{
				TraceFatal{ClassId} << "Unable to get a valid fullscreen window !";

				m_primaryServices.settings().set< int >(FullscreenWidthKey, DefaultFullscreenWidth);
				m_primaryServices.settings().set< int >(FullscreenHeightKey, DefaultFullscreenHeight);

				return false;
			}
		}
		else
		{
			auto width = m_primaryServices.settings().getOrSetDefault< int >(WindowWidthKey, static_cast< int >(DefaultWidth));
			auto height = m_primaryServices.settings().getOrSetDefault< int >(WindowHeightKey, static_cast< int >(DefaultHeight));

			if ( width < 1 || height < 1 )
			{
				TraceWarning{ClassId} << "The stored window size " << width << "x" << height << " is invalid : the default size " << DefaultWidth << "x" << DefaultHeight << " is used.";

				width = static_cast< int >(DefaultWidth);
				height = static_cast< int >(DefaultHeight);

				m_primaryServices.settings().set< int >(WindowWidthKey, width);
				m_primaryServices.settings().set< int >(WindowHeightKey, height);
			}

			const bool frameless = m_primaryServices.settings().getOrSetDefault< bool >(WindowFramelessKey, false);

			glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
			glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
			glfwWindowHint(GLFW_DECORATED, frameless ? GLFW_FALSE : GLFW_TRUE);
			glfwWindowHint(GLFW_FOCUSED, GLFW_TRUE);
			glfwWindowHint(GLFW_FLOATING, GLFW_FALSE);
			glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE);
			glfwWindowHint(GLFW_CENTER_CURSOR, GLFW_TRUE);
			glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_FALSE);
			glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
			glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);

			if ( !this->create(width, height, preferredMonitor, false) )
			{
				m_primaryServices.settings().set< int >(WindowWidthKey, static_cast< int >(DefaultWidth));
				m_primaryServices.settings().set< int >(WindowHeightKey, static_cast< int >(DefaultHeight));

				TraceFatal{ClassId} << "Unable to get a valid window !";

				return false;
			}

			this->resize(width, height);
		}

		if ( glfwGetWindowMonitor(m_handle.get()) == nullptr )
		{
			std::array< int32_t, 2 > position{};

			if ( m_primaryServices.settings().getOrSetDefault< bool >(WindowAlwaysCenterKey, false) )
			{
				const std::array< uint32_t, 2 > size{
					m_primaryServices.settings().getOrSetDefault< uint32_t >(WindowWidthKey, DefaultWidth),
					m_primaryServices.settings().getOrSetDefault< uint32_t >(WindowHeightKey, DefaultHeight)};

				position = this->getCenteredPosition(size, preferredMonitor);

				if ( showInfo )
				{
					TraceInfo{ClassId} << "Center the window position to X: " << position[0] << ", Y: " << position[1] << " ...";
				}
			}
			else
			{
				position[0] = m_primaryServices.settings().getOrSetDefault< int >(WindowXPositionKey, DefaultWindowPosition);
				position[1] = m_primaryServices.settings().getOrSetDefault< int >(WindowYPositionKey, DefaultWindowPosition);

				if ( showInfo )
				{
					TraceInfo{ClassId} << "Setting window position to X: " << position[0] << ", Y: " << position[1] << " ...";
				}
			}

			this->setPosition(position[0], position[1]);

			gamma = m_primaryServices.settings().getOrSetDefault< float >(WindowGammaKey, 1.0F);
		}
		else
		{
			gamma = m_primaryServices.settings().getOrSetDefault< float >(FullscreenGammaKey, 1.0F);
		}

		this->setGamma(gamma, preferredMonitor);

		if ( !this->createSurface() )
		{
			TraceFatal{ClassId} << "Unable to get a valid surface !";

			return false;
		}

		this->initializeState(false);
		this->applyTitleBarTheme();

		glfwShowWindow(m_handle.get());

		if ( m_primaryServices.settings().getOrSetDefault< bool >(PreventDisplaySleepKey, false) )
		{
			if ( m_displaySleepInhibitor.acquire() )
			{
				TraceInfo{ClassId} << "The display is kept awake while the window is open.";
			}
			else
			{
				TraceWarning{ClassId} << "Unable to keep the display awake (the system refused the power assertion).";
			}
		}

		if ( showInfo )
		{
			TraceInfo{ClassId} << this->getWindowStateString(false) << '\n' << this->getWindowAttribString();
			TraceSuccess{ClassId} << "A new " << m_state.framebufferWidth << "x" << m_state.framebufferHeight << " window created.";
		}

		this->notify(Created);

		if ( !this->initializeNativeWindow() )
		{
			TraceError{ClassId} << "Native dialogs are not available !";
		}

		return true;
	}

	bool
	Window::onTerminate ()
	{
		this->releaseNativeWindow();

		if ( m_savePropertiesAtExit )
		{
			if ( this->showInformation() )
			{
				TraceInfo{ClassId} << "Saving the window properties ...";
			}

			if ( (!m_windowless && this->isIconified()) || m_state.windowWidth == 0 || m_state.windowHeight == 0 )
			{
				TraceWarning{ClassId} << "The window is minimised or empty: its properties are not saved.";
			}
			else if ( !m_windowless && this->isFullscreenMode() )
			{
				m_primaryServices.settings().set< uint32_t >(FullscreenWidthKey, m_state.framebufferWidth);
				m_primaryServices.settings().set< uint32_t >(FullscreenHeightKey, m_state.framebufferHeight);
			}
			else
			{
				m_primaryServices.settings().set< int >(WindowXPositionKey, m_state.windowXPosition);
				m_primaryServices.settings().set< int >(WindowYPositionKey, m_state.windowYPosition);
				m_primaryServices.settings().set< uint32_t >(WindowWidthKey, m_state.windowWidth);
				m_primaryServices.settings().set< uint32_t >(WindowHeightKey, m_state.windowHeight);
			}
		}

		m_displaySleepInhibitor.release();
		this->destroySurface();
		m_handle.reset();
		m_monitorCallbackRegistration.reset();

		return true;
	}

	bool
	Window::create (int width, int height, int monitorIndex, bool fullscreen)
	{
		GLFWmonitor * monitor = nullptr;

		if ( fullscreen )
		{
			monitor = this->getMonitor(monitorIndex);

			if ( width == 0 || height == 0 )
			{
				const GLFWvidmode * mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;

				if ( mode == nullptr )
				{
					TraceError{ClassId} << "No video mode to take the automatic fullscreen size from !";

					return false;
				}

				width = mode->width;
				height = mode->height;
			}
		}

		if ( width <= 0 || height <= 0 )
		{
			TraceFatal{ClassId} << "Trying to create a window with invalid size (" << width << "x" << height << ") !";

			return false;
		}

		m_handle.reset(glfwCreateWindow(width, height, m_title.c_str(), monitor, nullptr));

		if ( m_handle == nullptr )
		{
			TraceFatal{ClassId} << "Unable to create a " << width << "x" << height << " window !";

			return false;
		}

		this->storeFramebufferSize(static_cast< uint32_t >(width), static_cast< uint32_t >(height));

		auto * window = m_handle.get();

		glfwSetWindowUserPointer(window, &m_userPointer);
		glfwSetWindowPosCallback(window, windowPositionCallback);
		glfwSetWindowSizeCallback(window, windowSizeCallback);
		glfwSetWindowCloseCallback(window, windowCloseCallback);
		glfwSetWindowRefreshCallback(window, windowRefreshCallback);
		glfwSetWindowFocusCallback(window, windowFocusCallback);
		glfwSetWindowIconifyCallback(window, windowIconifyCallback);
		glfwSetWindowMaximizeCallback(window, windowMaximizeCallback);
		glfwSetFramebufferSizeCallback(window, framebufferSizeCallback);
		glfwSetWindowContentScaleCallback(window, windowContentScaleCallback);

		return true;
	}

	bool
	Window::createSurface ()
	{
		VkSurfaceKHR surfaceHandle = VK_NULL_HANDLE;

		if ( const auto result = glfwCreateWindowSurface(m_instance.handle(), m_handle.get(), nullptr, &surfaceHandle); result != VK_SUCCESS )
		{
			TraceFatal{ClassId} << "Unable to create the Vulkan surface : " << Vulkan::vkResultToCString(result) << " !";

			return false;
		}

		/* The old surface goes first: the windowing system allows one swap chain target per window. */
		m_surface.reset();
		m_surface = std::make_unique< Vulkan::Surface >(m_instance, surfaceHandle);

		return true;
	}

	void
	Window::destroySurface () noexcept
	{
		m_surface.reset();
	}

	bool
	Window::recreateSurface ()
	{
		this->destroySurface();

		return this->createSurface();
	}

	void
	Window::storeFramebufferSize (uint32_t width, uint32_t height) noexcept
	{
		m_state.framebufferWidth = width;
		m_state.framebufferHeight = height;
		m_framebufferExtent.store(packExtent(width, height), std::memory_order_release);
	}

	Window::State
	Window::readDirectState () const
	{
		State state;
		auto * window = m_handle.get();

		if ( !m_windowless && !PlatformManager::isUsingWayland() )
		{
			int x = 0;
			int y = 0;

			clearLibraryError();
			glfwGetWindowPos(window, &x, &y);

			if ( !isPositionFailure(takeLibraryError()) )
			{
				state.windowXPosition = x;
				state.windowYPosition = y;
			}
		}

		const auto size = this->getSize();
		state.windowWidth = size[0];
		state.windowHeight = size[1];

		const auto borders = this->getBorderSize();
		state.borderLeftSize = borders[0];
		state.borderTopSize = borders[1];
		state.borderRightSize = borders[2];
		state.borderBottomSize = borders[3];

		const auto scale = this->getContentScale();
		state.contentXScale = scale[0];
		state.contentYScale = scale[1];

		const auto framebuffer = this->getFramebufferSize(false);
		state.framebufferWidth = framebuffer[0];
		state.framebufferHeight = framebuffer[1];

		return state;
	}

	void
	Window::initializeState (bool simulated)
	{
		if ( simulated )
		{
			m_state = State{};
			m_state.windowWidth = DefaultWidth;
			m_state.windowHeight = DefaultHeight;
			this->storeFramebufferSize(DefaultWidth, DefaultHeight);

			return;
		}

		m_state = this->readDirectState();
		this->storeFramebufferSize(m_state.framebufferWidth, m_state.framebufferHeight);
	}

	std::array< int, 2 >
	Window::chooseVideoMode (const std::vector< GLFWvidmode > & modes, int width, int height) noexcept
	{
		if ( modes.empty() )
		{
			return {DefaultFullscreenWidth, DefaultFullscreenHeight};
		}

		const GLFWvidmode * largestInside = nullptr;
		const GLFWvidmode * smallest = nullptr;

		const auto area = [] (const GLFWvidmode & mode) {
			return static_cast< int64_t >(mode.width) * static_cast< int64_t >(mode.height);
		};

		for ( const auto & mode : modes )
		{
			if ( mode.width == width && mode.height == height )
			{
				return {width, height};
			}

			if ( mode.width <= width && mode.height <= height && (largestInside == nullptr || area(mode) > area(*largestInside)) )
			{
				largestInside = &mode;
			}

			if ( smallest == nullptr || area(mode) < area(*smallest) )
			{
				smallest = &mode;
			}
		}

		const auto * chosen = largestInside != nullptr ? largestInside : smallest;

		return {chosen->width, chosen->height};
	}

	bool
	Window::resize (int width, int height)
	{
		if ( width <= 0 || height <= 0 )
		{
			TraceError{ClassId} << width << "x" << height << " is an invalid resolution.";

			return false;
		}

		if ( m_windowless )
		{
			m_state.windowWidth = static_cast< uint32_t >(width);
			m_state.windowHeight = static_cast< uint32_t >(height);
			this->storeFramebufferSize(static_cast< uint32_t >(width), static_cast< uint32_t >(height));

			this->notify(FramebufferResized);
			this->notify(RefreshRequested);
			this->notify(Resized);
			this->notify(Moved);

			return true;
		}

		if ( auto * monitor = glfwGetWindowMonitor(m_handle.get()); monitor != nullptr )
		{
			const auto chosen = chooseVideoMode(getMonitorModes(monitor), width, height);

			if ( chosen[0] != width || chosen[1] != height )
			{
				TraceWarning{ClassId} << "Monitor cannot window the desired resolution " << width << "x" << height << ". Setting to " << chosen[0] << "x" << chosen[1] << ".";

				width = chosen[0];
				height = chosen[1];
			}
		}

		glfwSetWindowSize(m_handle.get(), width, height);

		return true;
	}

	bool
	Window::setPosition (int x, int y)
	{
		if ( m_windowless )
		{
			TraceWarning{ClassId} << "This is a windowless instance, the position is disabled!";

			return false;
		}

		if ( PlatformManager::isUsingWayland() )
		{
			return false;
		}

		clearLibraryError();
		glfwSetWindowPos(m_handle.get(), x, y);

		if ( isPositionFailure(takeLibraryError()) )
		{
			return false;
		}

		this->notify(PositionSet);

		return true;
	}

	bool
	Window::centerPosition (int monitorIndex)
	{
		const auto position = this->getCenteredPosition(monitorIndex);

		return this->setPosition(position[0], position[1]);
	}

	std::array< int32_t, 2 >
	Window::getCenteredPosition (int monitorIndex) const
	{
		std::array< uint32_t, 2 > size{m_state.windowWidth, m_state.windowHeight};

		if ( !m_windowless )
		{
			int width = 0;
			int height = 0;

			clearLibraryError();
			glfwGetWindowSize(m_handle.get(), &width, &height);

			if ( takeLibraryError() != GLFW_NO_ERROR )
			{
				size = {DefaultWidth, DefaultHeight};
			}
			else
			{
				size = {nonNegative(width), nonNegative(height)};
			}
		}

		return this->getCenteredPosition(size, monitorIndex);
	}

	std::array< int32_t, 2 >
	Window::centerOn (const std::array< int32_t, 2 > & origin, const std::array< uint32_t, 2 > & screen, const std::array< uint32_t, 2 > & size) noexcept
	{
		std::array< int32_t, 2 > position{};

		for ( size_t axis = 0; axis < 2; ++axis )
		{
			const int64_t half = (static_cast< int64_t >(screen[axis]) - static_cast< int64_t >(size[axis])) / 2;

			position[axis] = static_cast< int32_t >(static_cast< int64_t >(origin[axis]) + std::max< int64_t >(0, half));
		}

		return position;
	}

	std::array< int32_t, 2 >
	Window::getCenteredPosition (const std::array< uint32_t, 2 > & size, int monitorIndex) const
	{
		auto * monitor = this->getMonitor(monitorIndex);
		const auto origin = this->getDesktopPosition(monitor);
		std::array< uint32_t, 2 > screen{WindowlessScreenSize, WindowlessScreenSize};

		if ( !m_windowless )
		{
			screen = {0, 0};

			if ( monitor == nullptr )
			{
				monitor = glfwGetPrimaryMonitor();

				if ( monitor == nullptr )
				{
					TraceError{ClassId} << "Unable to query the primary monitor !";
				}
			}

			if ( const GLFWvidmode * mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr; mode != nullptr )
			{
				screen = {nonNegative(mode->width), nonNegative(mode->height)};
			}
		}

		return centerOn(origin, screen, size);
	}

	void
	Window::switchToFullscreenMode (bool useMonitorMode, int monitorIndex) const
	{
		if ( m_windowless || this->isFullscreenMode() )
		{
			return;
		}

		auto * monitor = this->getMonitor(monitorIndex);

		const auto windowSize = this->getSize();
		m_primaryServices.settings().set< uint32_t >(WindowWidthKey, windowSize[0]);
		m_primaryServices.settings().set< uint32_t >(WindowHeightKey, windowSize[1]);

		const auto refreshRate = m_primaryServices.settings().getOrSetDefault< int >(FullscreenRefreshRateKey, -1);
		int width = 0;
		int height = 0;

		if ( !useMonitorMode )
		{
			width = m_primaryServices.settings().getOrSetDefault< int >(FullscreenWidthKey, DefaultFullscreenWidth);
			height = m_primaryServices.settings().getOrSetDefault< int >(FullscreenHeightKey, DefaultFullscreenHeight);

			if ( width <= 0 || height <= 0 )
			{
				width = DefaultFullscreenWidth;
				height = DefaultFullscreenHeight;

				m_primaryServices.settings().set< int >(FullscreenWidthKey, width);
				m_primaryServices.settings().set< int >(FullscreenHeightKey, height);
			}
		}
		else
		{
			auto * modeMonitor = monitor != nullptr ? monitor : glfwGetPrimaryMonitor();

			if ( modeMonitor == nullptr )
			{
				TraceError{ClassId} << "Unable to query the primary monitor !";
			}
			else if ( const GLFWvidmode * mode = glfwGetVideoMode(modeMonitor); mode != nullptr )
			{
				width = mode->width;
				height = mode->height;
			}
		}

		glfwSetWindowMonitor(m_handle.get(), monitor, 0, 0, width, height, refreshRate);
	}

	void
	Window::switchToWindowedMode () const
	{
		if ( m_windowless || !this->isFullscreenMode() )
		{
			return;
		}

		const auto width = m_primaryServices.settings().getOrSetDefault< int >(WindowWidthKey, static_cast< int >(DefaultWidth));
		const auto height = m_primaryServices.settings().getOrSetDefault< int >(WindowHeightKey, static_cast< int >(DefaultHeight));
		const auto x = m_primaryServices.settings().getOrSetDefault< int >(WindowXPositionKey, DefaultWindowPosition);
		const auto y = m_primaryServices.settings().getOrSetDefault< int >(WindowYPositionKey, DefaultWindowPosition);

		glfwSetWindowMonitor(m_handle.get(), nullptr, x, y, width, height, GLFW_DONT_CARE);
	}

	bool
	Window::isFullscreenMode () const noexcept
	{
		return !m_windowless && m_handle != nullptr && glfwGetWindowMonitor(m_handle.get()) != nullptr;
	}

	void
	Window::setGamma (float gamma, int monitorIndex) const
	{
		if ( m_windowless )
		{
			TraceWarning{ClassId} << "This is a windowless instance, the gamma is disabled!";

			return;
		}

		if ( !std::isfinite(gamma) || gamma <= 0.0F )
		{
			TraceWarning{ClassId} << "The gamma " << gamma << " is not a finite positive value, ignored !";

			return;
		}

		if ( auto * monitor = this->getMonitor(monitorIndex); monitor != nullptr )
		{
			glfwSetGamma(monitor, gamma);
		}
	}

	void
	Window::setTitle (const std::string & title)
	{
		if ( !m_windowless && m_handle != nullptr )
		{
			glfwSetWindowTitle(m_handle.get(), title.c_str());
		}

		this->notify(TitleChanged, Base::Any{title});
	}

	std::array< uint32_t, 2 >
	Window::maximumWindowSize () const
	{
		std::array< uint32_t, 2 > limit{std::numeric_limits< uint32_t >::max(), std::numeric_limits< uint32_t >::max()};

		if ( const auto & device = m_instance.graphicsDevice(); device != nullptr && device->physicalDevice() != nullptr )
		{
			const uint32_t dimension = device->physicalDevice()->properties().properties.limits.maxImageDimension2D;
			const std::array< float, 2 > scale{m_state.contentXScale, m_state.contentYScale};

			for ( size_t axis = 0; axis < 2; ++axis )
			{
				const double divisor = std::isfinite(scale[axis]) && scale[axis] > 0.0F ? static_cast< double >(scale[axis]) : 1.0;

				limit[axis] = static_cast< uint32_t >(std::min(std::floor(static_cast< double >(dimension) / divisor), static_cast< double >(std::numeric_limits< uint32_t >::max())));
			}
		}

		if ( m_windowless || this->isFullscreenMode() )
		{
			return limit;
		}

		uint32_t widest = 0;
		uint32_t tallest = 0;

		for ( auto * monitor : getMonitors() )
		{
			int x = 0;
			int y = 0;
			int width = 0;
			int height = 0;

			glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);

			widest = std::max(widest, nonNegative(width));
			tallest = std::max(tallest, nonNegative(height));
		}

		if ( widest != 0 && tallest != 0 )
		{
			return {std::min(widest, limit[0]), std::min(tallest, limit[1])};
		}

		return limit;
	}

	std::array< uint32_t, 2 >
	Window::getSize () const
	{
		if ( m_windowless )
		{
			return {m_state.windowWidth, m_state.windowHeight};
		}

		int width = 0;
		int height = 0;

		clearLibraryError();
		glfwGetWindowSize(m_handle.get(), &width, &height);

		if ( isQueryFailure(takeLibraryError()) )
		{
			return {DefaultWidth, DefaultHeight};
		}

		return {nonNegative(width), nonNegative(height)};
	}

	std::array< int32_t, 2 >
	Window::getPosition () const
	{
		if ( m_windowless || PlatformManager::isUsingWayland() )
		{
			return {0, 0};
		}

		int x = 0;
		int y = 0;

		clearLibraryError();
		glfwGetWindowPos(m_handle.get(), &x, &y);

		if ( takeLibraryError() != GLFW_NO_ERROR )
		{
			return {0, 0};
		}

		return {x, y};
	}

	std::array< int32_t, 4 >
	Window::getBorderSize () const
	{
		if ( m_windowless )
		{
			return {m_state.borderLeftSize, m_state.borderTopSize, m_state.borderRightSize, m_state.borderBottomSize};
		}

		int left = 0;
		int top = 0;
		int right = 0;
		int bottom = 0;

		clearLibraryError();
		glfwGetWindowFrameSize(m_handle.get(), &left, &top, &right, &bottom);

		if ( takeLibraryError() != GLFW_NO_ERROR )
		{
			return {0, 0, 0, 0};
		}

		return {left, top, right, bottom};
	}

	std::array< uint32_t, 2 >
	Window::toScreenCoordinates (int width, int height, float xScale, float yScale) noexcept
	{
		const auto usable = [] (float scale) {
			return std::isfinite(scale) && scale > 0.0F;
		};

		if ( usable(xScale) && usable(yScale) )
		{
			const auto divide = [] (int value, float scale) {
				const double result = std::floor(static_cast< double >(value) / static_cast< double >(scale));

				return result <= 0.0 ? 0U : static_cast< uint32_t >(std::min(result, static_cast< double >(std::numeric_limits< uint32_t >::max())));
			};

			return {divide(width, xScale), divide(height, yScale)};
		}

		return {nonNegative(width), nonNegative(height)};
	}

	std::array< uint32_t, 2 >
	Window::getFramebufferSize (bool inScreenCoordinates) const
	{
		if ( m_windowless )
		{
			return {m_state.windowWidth, m_state.windowHeight};
		}

		int width = 0;
		int height = 0;

		clearLibraryError();
		glfwGetFramebufferSize(m_handle.get(), &width, &height);

		if ( isQueryFailure(takeLibraryError()) )
		{
			width = static_cast< int >(DefaultWidth);
			height = static_cast< int >(DefaultHeight);
		}

		if ( !inScreenCoordinates )
		{
			return {nonNegative(width), nonNegative(height)};
		}

		const auto scale = this->getContentScale();

		return toScreenCoordinates(width, height, scale[0], scale[1]);
	}

	std::array< float, 2 >
	Window::getContentScale () const
	{
		if ( m_windowless )
		{
			return {m_state.contentXScale, m_state.contentYScale};
		}

		float x = 1.0F;
		float y = 1.0F;

		clearLibraryError();
		glfwGetWindowContentScale(m_handle.get(), &x, &y);

		if ( isQueryFailure(takeLibraryError()) )
		{
			return {1.0F, 1.0F};
		}

		return {x, y};
	}

	float
	Window::aspectRatio () const noexcept
	{
		if ( m_state.framebufferWidth == 0 || m_state.framebufferHeight == 0 )
		{
			return 1.0F;
		}

		return static_cast< float >(m_state.framebufferWidth) / static_cast< float >(m_state.framebufferHeight);
	}

	bool
	Window::isIconified () const
	{
		return !m_windowless && glfwGetWindowAttrib(m_handle.get(), GLFW_ICONIFIED) == GLFW_TRUE;
	}

	bool
	Window::isVisibleOnDesktop () const
	{
		return !m_windowless && glfwGetWindowAttrib(m_handle.get(), GLFW_ICONIFIED) == GLFW_FALSE;
	}

	bool
	Window::isSizeMaximized () const
	{
		return !m_windowless && glfwGetWindowAttrib(m_handle.get(), GLFW_MAXIMIZED) == GLFW_TRUE;
	}

	bool
	Window::isSizeReduced () const
	{
		return m_windowless || glfwGetWindowAttrib(m_handle.get(), GLFW_MAXIMIZED) == GLFW_FALSE;
	}

	bool
	Window::isFocused () const
	{
		return !m_windowless && glfwGetWindowAttrib(m_handle.get(), GLFW_FOCUSED) == GLFW_TRUE;
	}

	bool
	Window::isBlurred () const
	{
		return !m_windowless && glfwGetWindowAttrib(m_handle.get(), GLFW_FOCUSED) == GLFW_FALSE;
	}

	bool
	Window::isVisible () const
	{
		return !m_windowless && glfwGetWindowAttrib(m_handle.get(), GLFW_VISIBLE) == GLFW_TRUE;
	}

	bool
	Window::isHidden () const
	{
		return m_windowless || glfwGetWindowAttrib(m_handle.get(), GLFW_VISIBLE) == GLFW_FALSE;
	}

	void
	Window::iconify () const
	{
		if ( !m_windowless && !this->isIconified() )
		{
			glfwIconifyWindow(m_handle.get());
		}
	}

	void
	Window::getBackOnDesktop () const
	{
		if ( !m_windowless && this->isIconified() )
		{
			glfwRestoreWindow(m_handle.get());
		}
	}

	void
	Window::maximizeSize () const
	{
		if ( !m_windowless && !this->isSizeMaximized() )
		{
			glfwMaximizeWindow(m_handle.get());
		}
	}

	void
	Window::restoreSize () const
	{
		if ( !m_windowless && this->isSizeMaximized() )
		{
			glfwRestoreWindow(m_handle.get());
		}
	}

	void
	Window::focus () const
	{
		if ( !m_windowless && !this->isFocused() )
		{
			glfwFocusWindow(m_handle.get());
		}
	}

	void
	Window::hide () const
	{
		if ( !m_windowless && this->isVisible() )
		{
			glfwHideWindow(m_handle.get());
		}
	}

	void
	Window::show () const
	{
		if ( !m_windowless && !this->isVisible() )
		{
			glfwShowWindow(m_handle.get());
		}
	}

	bool
	Window::checkMonitors (bool showInformation)
	{
		this->refreshMonitorDevices();

		const auto monitors = getMonitors();

		if ( monitors.empty() )
		{
			TraceFatal{ClassId} << "There is no monitor on the system !";

			return false;
		}

		if ( showInformation )
		{
			TraceInfo{ClassId} << monitors.size() << " monitor(s) available(s).";

			for ( auto * monitor : monitors )
			{
				const auto modes = getMonitorModes(monitor);
				const char * name = glfwGetMonitorName(monitor);
				TraceInfo trace{ClassId};

				trace << "Monitor '" << (name != nullptr ? name : "Unknown") << "' added with " << modes.size() << " modes available :\n";

				for ( const auto & mode : modes )
				{
					trace << "\t - " << mode.width << "x" << mode.height << "x" << (mode.redBits + mode.greenBits + mode.blueBits) << "@" << mode.refreshRate << "hz\n";
				}
			}
		}

		if ( s_monitorCallbackReceiver == this )
		{
			return true;
		}

		if ( s_monitorCallbackReceiver != nullptr )
		{
			TraceError{ClassId} << "Another window already receives the monitor hot-plug events : this one will not.";

			return true;
		}

		s_monitorCallbackReceiver = this;
		glfwSetMonitorCallback(monitorConfigurationChanged);

		m_monitorCallbackRegistration = Base::ScopedRegistration{[] () {
			glfwSetMonitorCallback(nullptr);
			s_monitorCallbackReceiver = nullptr;
		}};

		return true;
	}

	void
	Window::refreshMonitorDevices ()
	{
		m_monitors.clear();

		auto * primary = glfwGetPrimaryMonitor();

		for ( auto * monitor : getMonitors() )
		{
			if ( m_monitors.size() >= MaxMonitors )
			{
				break;
			}

			MonitorDevice device;

			if ( const char * name = glfwGetMonitorName(monitor); name != nullptr )
			{
				device.name = name;
			}

			device.primary = monitor == primary;
			glfwGetMonitorPhysicalSize(monitor, &device.physicalWidth, &device.physicalHeight);
			glfwGetMonitorPos(monitor, &device.xPosition, &device.yPosition);

			if ( const GLFWvidmode * mode = glfwGetVideoMode(monitor); mode != nullptr )
			{
				device.modeWidth = mode->width;
				device.modeHeight = mode->height;
				device.refreshRate = mode->refreshRate;
				device.colorDepth = mode->redBits + mode->greenBits + mode->blueBits;
			}

			glfwGetMonitorContentScale(monitor, &device.xScale, &device.yScale);

			m_monitors.emplace_back(std::move(device));
		}
	}

	std::vector< GLFWmonitor * >
	Window::getMonitors ()
	{
		int count = 0;
		GLFWmonitor ** monitors = glfwGetMonitors(&count);

		if ( monitors == nullptr || count <= 0 )
		{
			return {};
		}

		return {monitors, monitors + count};
	}

	std::vector< GLFWvidmode >
	Window::getMonitorModes (GLFWmonitor * monitor)
	{
		int count = 0;
		const GLFWvidmode * modes = monitor != nullptr ? glfwGetVideoModes(monitor, &count) : nullptr;

		if ( modes == nullptr || count <= 0 )
		{
			return {};
		}

		return {modes, modes + count};
	}

	GLFWmonitor *
	Window::getMonitor (int index) const
	{
		const auto monitors = getMonitors();

		if ( monitors.empty() )
		{
			TraceError{ClassId} << "The is no monitor on this system !";

			return nullptr;
		}

		const uint32_t position = index < 0 ? m_primaryServices.settings().getOrSetDefault< uint32_t >(PreferredMonitorKey, 0) : static_cast< uint32_t >(index);

		if ( position < monitors.size() )
		{
			return monitors[position];
		}

		TraceError{ClassId} << "The monitor #" << position << " doesn't exists. Using the primary monitor.";

		return glfwGetPrimaryMonitor();
	}

	std::array< int32_t, 2 >
	Window::getDesktopPosition (GLFWmonitor * monitor) const
	{
		if ( m_windowless )
		{
			return {0, 0};
		}

		if ( monitor == nullptr )
		{
			monitor = glfwGetPrimaryMonitor();

			if ( monitor == nullptr )
			{
				TraceError{ClassId} << "Unable to query the primary monitor !";

				return {0, 0};
			}
		}

		int x = 0;
		int y = 0;

		clearLibraryError();
		glfwGetMonitorPos(monitor, &x, &y);

		if ( isQueryFailure(takeLibraryError()) )
		{
			return {0, 0};
		}

		return {x, y};
	}

	std::array< uint32_t, 2 >
	Window::getDesktopSize (GLFWmonitor * monitor) const
	{
		if ( m_windowless )
		{
			return {WindowlessScreenSize, WindowlessScreenSize};
		}

		if ( monitor == nullptr )
		{
			monitor = glfwGetPrimaryMonitor();

			if ( monitor == nullptr )
			{
				TraceError{ClassId} << "Unable to query the primary monitor !";

				return {0, 0};
			}
		}

		if ( const GLFWvidmode * mode = glfwGetVideoMode(monitor); mode != nullptr )
		{
			return {nonNegative(mode->width), nonNegative(mode->height)};
		}

		return {0, 0};
	}

	void
	Window::monitorConfigurationChanged (GLFWmonitor * /*monitor*/, int event)
	{
		if ( event == GLFW_CONNECTED )
		{
			TraceInfo{ClassId} << "New monitor added to the configuration !";
		}
		else if ( event == GLFW_DISCONNECTED )
		{
			TraceInfo{ClassId} << "New monitor removed from the configuration !";
		}

		if ( s_monitorCallbackReceiver != nullptr )
		{
			s_monitorCallbackReceiver->refreshMonitorDevices();
			s_monitorCallbackReceiver->notify(MonitorsChanged);
		}
	}

	Window *
	Window::fromHandle (GLFWwindow * window) noexcept
	{
		if ( window == nullptr )
		{
			return nullptr;
		}

		const auto * record = static_cast< const UserPointerRecord * >(glfwGetWindowUserPointer(window));

		return record != nullptr ? record->window : nullptr;
	}

	void
	Window::windowPositionCallback (GLFWwindow * window, int x, int y)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->m_state.windowXPosition = x;
			self->m_state.windowYPosition = y;
			self->notify(Moved);
		}
	}

	void
	Window::windowSizeCallback (GLFWwindow * window, int width, int height)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->m_state.windowWidth = nonNegative(width);
			self->m_state.windowHeight = nonNegative(height);
			glfwGetWindowFrameSize(window, &self->m_state.borderLeftSize, &self->m_state.borderTopSize, &self->m_state.borderRightSize, &self->m_state.borderBottomSize);
			self->notify(Resized);
		}
	}

	void
	Window::windowCloseCallback (GLFWwindow * window)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			/* The window never closes by itself: the engine decides. */
			glfwSetWindowShouldClose(window, GLFW_FALSE);
			self->notify(self->isDisplayConnectionLost() ? DisplayConnectionLost : CloseRequested);
		}
	}

	void
	Window::windowRefreshCallback (GLFWwindow * window)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(RefreshRequested);
		}
	}

	void
	Window::windowFocusCallback (GLFWwindow * window, int focused)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(focused == GLFW_TRUE ? Focused : Blurred);
		}
	}

	void
	Window::windowIconifyCallback (GLFWwindow * window, int iconified)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(iconified == GLFW_TRUE ? Iconified : Restored);
		}
	}

	void
	Window::windowMaximizeCallback (GLFWwindow * window, int maximized)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->notify(maximized == GLFW_TRUE ? Maximized : Unmaximized);
		}
	}

	void
	Window::framebufferSizeCallback (GLFWwindow * window, int width, int height)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->storeFramebufferSize(nonNegative(width), nonNegative(height));

			int windowWidth = 0;
			int windowHeight = 0;

			glfwGetWindowSize(window, &windowWidth, &windowHeight);

			if ( windowWidth > 0 && windowHeight > 0 )
			{
				self->m_state.windowWidth = static_cast< uint32_t >(windowWidth);
				self->m_state.windowHeight = static_cast< uint32_t >(windowHeight);
			}

			self->notify(FramebufferResized);
		}
	}

	void
	Window::windowContentScaleCallback (GLFWwindow * window, float xScale, float yScale)
	{
		if ( auto * self = fromHandle(window); self != nullptr )
		{
			self->m_state.contentXScale = xScale;
			self->m_state.contentYScale = yScale;
			self->notify(ContentScaleChanged);
		}
	}

	Base::ScopedRegistration
	Window::attachInputManager (Input::Manager & manager)
	{
		if ( m_userPointer.inputManager != nullptr )
		{
			TraceError{ClassId} << "An input manager is already attached to this window !";

			return {};
		}

		m_userPointer.inputManager = &manager;

		return Base::ScopedRegistration{[this] () {
			m_userPointer.inputManager = nullptr;
		}};
	}

	std::string
	Window::getWindowStateString (bool direct) const
	{
		const State state = direct && !m_windowless ? this->readDirectState() : m_state;
		const char * qualifier = direct ? " direct" : "";
		std::ostringstream text;

		text << "Desktop" << qualifier << " info :\n"
			 << " - Window X position : " << state.windowXPosition << "\n"
			 << " - Window Y position : " << state.windowYPosition << "\n"
			 << "Window" << qualifier << " info :\n"
			 << " - Width : " << state.windowWidth << "pt\n"
			 << " - Height : " << state.windowHeight << "pt\n"
			 << " - Left border size : " << state.borderLeftSize << "pt\n"
			 << " - Top border size : " << state.borderTopSize << "pt\n"
			 << " - Right border size : " << state.borderRightSize << "pt\n"
			 << " - Bottom border size : " << state.borderBottomSize << "pt\n"
			 << " - Content scale on X axis : " << state.contentXScale << "\n"
			 << " - Content scale on Y axis : " << state.contentYScale << "\n"
			 << "Framebuffer" << qualifier << " info :\n"
			 << " - Width : " << state.framebufferWidth << "px\n"
			 << " - Height : " << state.framebufferHeight << "px\n";

		return text.str();
	}

	std::string
	Window::getWindowAttribString () const
	{
		if ( m_windowless )
		{
			return "Windowless mode!";
		}

		struct Attribute
		{
			int code;
			const char * name;
		};

		static constexpr std::array< Attribute, 11 > WindowAttributes{{
			{GLFW_FOCUSED, "GLFW_FOCUSED"},
			{GLFW_ICONIFIED, "GLFW_ICONIFIED"},
			{GLFW_MAXIMIZED, "GLFW_MAXIMIZED"},
			{GLFW_HOVERED, "GLFW_HOVERED"},
			{GLFW_VISIBLE, "GLFW_VISIBLE"},
			{GLFW_RESIZABLE, "GLFW_RESIZABLE"},
			{GLFW_DECORATED, "GLFW_DECORATED"},
			{GLFW_AUTO_ICONIFY, "GLFW_AUTO_ICONIFY"},
			{GLFW_FLOATING, "GLFW_FLOATING"},
			{GLFW_TRANSPARENT_FRAMEBUFFER, "GLFW_TRANSPARENT_FRAMEBUFFER"},
			{GLFW_FOCUS_ON_SHOW, "GLFW_FOCUS_ON_SHOW"},
		}};

		static constexpr std::array< Attribute, 11 > ContextAttributes{{
			{GLFW_CLIENT_API, "GLFW_CLIENT_API"},
			{GLFW_CONTEXT_CREATION_API, "GLFW_CONTEXT_CREATION_API"},
			{GLFW_CONTEXT_VERSION_MAJOR, "GLFW_CONTEXT_VERSION_MAJOR"},
			{GLFW_CONTEXT_VERSION_MINOR, "GLFW_CONTEXT_VERSION_MINOR"},
			{GLFW_CONTEXT_REVISION, "GLFW_CONTEXT_REVISION"},
			{GLFW_OPENGL_FORWARD_COMPAT, "GLFW_OPENGL_FORWARD_COMPAT"},
			{GLFW_OPENGL_DEBUG_CONTEXT, "GLFW_OPENGL_DEBUG_CONTEXT"},
			{GLFW_OPENGL_PROFILE, "GLFW_OPENGL_PROFILE"},
			{GLFW_CONTEXT_RELEASE_BEHAVIOR, "GLFW_CONTEXT_RELEASE_BEHAVIOR"},
			{GLFW_CONTEXT_NO_ERROR, "GLFW_CONTEXT_NO_ERROR"},
			{GLFW_CONTEXT_ROBUSTNESS, "GLFW_CONTEXT_ROBUSTNESS"},
		}};

		std::ostringstream text;

		text << "Window related attributes :";

		for ( const auto & attribute : WindowAttributes )
		{
			text << "\n - " << attribute.name << " : " << glfwGetWindowAttrib(m_handle.get(), attribute.code);
		}

		text << "\n\nContext related attributes :";

		for ( const auto & attribute : ContextAttributes )
		{
			text << "\n - " << attribute.name << " : " << glfwGetWindowAttrib(m_handle.get(), attribute.code);
		}

		text << "\n";

		return text.str();
	}
}
