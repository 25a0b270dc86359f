/*
 * Runs the window's life: it reads the settings, creates the window and its Vulkan surface,
 * records the geometry, and on exit saves that geometry and tears everything down. onInitialize()
 * drives the steps in order: monitors, window, placement, surface, state, then showing it. m_state
 * holds the last known geometry, and storeFramebufferSize() also publishes the framebuffer size
 * through an atomic. A window-less run skips the library window and the surface and fills m_state
 * from the settings. Teardown goes the other way, with the surface destroyed before the window it
 * was made from.
 */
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
#include "Window.Internal.hpp"

namespace Ovl
{
	using namespace WindowDetail;

	// The library holds one monitor callback for the whole process, so at most one window can be
	// its receiver.
	Window * Window::s_monitorCallbackReceiver{nullptr};

	// Creates nothing in the library yet. The user pointer record is filled here, and create()
	// gives the library its address, so the Window must stay at the same address while its handle
	// lives.
	Window::Window (PrimaryServices & primaryServices, Vulkan::Instance & instance, const Identification & identification) noexcept
		: ServiceInterface{ClassId},
		  ControllableTrait{ClassId},
		  m_primaryServices{primaryServices},
		  m_instance{instance},
		  m_title{identification.applicationIdentification()}
	{
		m_userPointer.window = this;
	}

	// Releases whatever onTerminate() has not released already. The order matters: on X11
	// releaseNativeWindow() finds the display through m_handle, and a Vulkan surface must be
	// destroyed before its window.
	Window::~Window ()
	{
		m_monitors.clear();
		m_monitorCallbackRegistration.reset();
		this->releaseNativeWindow();
		m_displaySleepInhibitor.release();
		m_surface.reset();
		m_handle.reset();
	}

	// Either command line switch wins, and the setting is then not read at all.
	bool
	Window::showInformation () const
	{
		if ( const auto & arguments = m_primaryServices.arguments(); arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-video-infos") )
		{
			return true;
		}

		return m_primaryServices.settings().getOrSetDefault< bool >(ShowInformationKey, false);
	}

	// A false return stops the start. Missing native dialogs or a refused sleep inhibition are
	// only reported, and the window opens without them.
	bool
	Window::onInitialize ()
	{
		const bool showInfo = this->showInformation();

		m_windowless = m_primaryServices.arguments().isSwitchPresent("-W", "--window-less");
		m_savePropertiesAtExit = m_primaryServices.settings().getOrSetDefault< bool >(SavePropertiesAtExitKey, true);

		// Checked before the window-less branch, so even a run without a window needs a usable
		// Vulkan instance.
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

		// The library must not create an OpenGL context: glfwCreateWindowSurface() refuses a
		// window that was made with one.
		glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);

		const bool fullscreen = m_primaryServices.settings().getOrSetDefault< bool >(FullscreenEnabledKey, false);

		if ( fullscreen ? !this->createFullscreenWindow(preferredMonitor, showInfo) : !this->createDesktopWindow(preferredMonitor) )
		{
			return false;
		}

		this->placeWindow(preferredMonitor, showInfo);

		if ( !this->createSurface() )
		{
			TraceFatal{ClassId} << "Unable to get a valid surface !";

			return false;
		}

		// The state is read after placement, so it holds the size and position the window really
		// got, not the stored ones.
		this->initializeState(false);
		this->applyTitleBarTheme();

		// A desktop window was created hidden and becomes visible only here, once it has its size,
		// its place and its surface.
		glfwShowWindow(m_handle.get());

		this->keepDisplayAwakeIfAsked();

		if ( showInfo )
		{
			TraceInfo{ClassId} << this->getWindowStateString(false) << '\n' << this->getWindowAttribString();
			TraceSuccess{ClassId} << "A new " << m_state.framebufferWidth << "x" << m_state.framebufferHeight << " window created.";
		}

		// Observers are told last among the creation steps, when the surface and m_state can
		// already be read.
		this->notify(Created);

		if ( !this->initializeNativeWindow() )
		{
			TraceError{ClassId} << "Native dialogs are not available !";
		}

		return true;
	}

	// A stored width or height of 0 asks create() for the monitor's current mode. If creation
	// fails, the stored size goes back to 1920x1080, so the refused size is not read again.
	bool
	Window::createFullscreenWindow (int preferredMonitor, bool showInfo)
	{
		const auto width = m_primaryServices.settings().getOrSetDefault< int >(FullscreenWidthKey, DefaultFullscreenWidth);
		const auto height = m_primaryServices.settings().getOrSetDefault< int >(FullscreenHeightKey, DefaultFullscreenHeight);
		const auto refreshRate = m_primaryServices.settings().getOrSetDefault< int >(FullscreenRefreshRateKey, -1);

		// The default -1, like any value below 1, leaves the choice of the rate to the library.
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

		// The window minimises and the monitor gets its former video mode back when a fullscreen
		// window loses the focus.
		glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_TRUE);

		if ( !this->create(width, height, preferredMonitor, true) )
		{
			TraceFatal{ClassId} << "Unable to get a valid fullscreen window !";

			m_primaryServices.settings().set< int >(FullscreenWidthKey, DefaultFullscreenWidth);
			m_primaryServices.settings().set< int >(FullscreenHeightKey, DefaultFullscreenHeight);

			return false;
		}

		return true;
	}

	// Gives a size of at least 1x1. One bad dimension discards both: a stored 1280x0 yields
	// DefaultWidth x DefaultHeight, not 1280 x DefaultHeight, and the defaults are written back to
	// the settings. Desktop and window-less starts share this rule.
	std::array< uint32_t, 2 >
	Window::storedWindowSize ()
	{
		const auto width = m_primaryServices.settings().getOrSetDefault< int >(WindowWidthKey, static_cast< int >(DefaultWidth));
		const auto height = m_primaryServices.settings().getOrSetDefault< int >(WindowHeightKey, static_cast< int >(DefaultHeight));

		if ( width < 1 || height < 1 )
		{
			TraceWarning{ClassId} << "The stored window size " << width << "x" << height << " is invalid : the default size " << DefaultWidth << "x" << DefaultHeight << " is used.";

			m_primaryServices.settings().set< int >(WindowWidthKey, static_cast< int >(DefaultWidth));
			m_primaryServices.settings().set< int >(WindowHeightKey, static_cast< int >(DefaultHeight));

			return {DefaultWidth, DefaultHeight};
		}

		return {static_cast< uint32_t >(width), static_cast< uint32_t >(height)};
	}

	bool
	Window::createDesktopWindow (int preferredMonitor)
	{
		const auto size = this->storedWindowSize();
		const auto width = static_cast< int >(size[0]);
		const auto height = static_cast< int >(size[1]);

		const bool frameless = m_primaryServices.settings().getOrSetDefault< bool >(WindowFramelessKey, false);

		glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
		// Kept hidden so that the resizing and moving in placeWindow() are not seen.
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
			// Writing the defaults back keeps a size that could not be opened from being tried
			// again from the settings.
			m_primaryServices.settings().set< int >(WindowWidthKey, static_cast< int >(DefaultWidth));
			m_primaryServices.settings().set< int >(WindowHeightKey, static_cast< int >(DefaultHeight));

			TraceFatal{ClassId} << "Unable to get a valid window !";

			return false;
		}

		this->resize(width, height);

		return true;
	}

	// Must run after create() and before initializeState(), which records the result. It moves and
	// resizes desktop windows only, but sets the gamma in both modes.
	void
	Window::placeWindow (int preferredMonitor, bool showInfo)
	{
		float gamma = 1.0F;

		// The library is asked, not the fullscreen setting: a window without a monitor is a
		// desktop window, even when fullscreen was requested and no monitor was found.
		if ( glfwGetWindowMonitor(m_handle.get()) == nullptr )
		{
			auto & settings = m_primaryServices.settings();
			const bool centred = settings.getOrSetDefault< bool >(WindowAlwaysCenterKey, false);
			// The position stays 0,0 when centring, since the plan then computes it. The lower
			// bound of 1 keeps the planned window from being empty.
			DesktopArea wanted{0, 0, std::max< uint32_t >(1, settings.getOrSetDefault< uint32_t >(WindowWidthKey, DefaultWidth)), std::max< uint32_t >(1, settings.getOrSetDefault< uint32_t >(WindowHeightKey, DefaultHeight))};

			if ( !centred )
			{
				wanted.x = settings.getOrSetDefault< int >(WindowXPositionKey, DefaultWindowPosition);
				wanted.y = settings.getOrSetDefault< int >(WindowYPositionKey, DefaultWindowPosition);
			}

			/* The stored geometry may come from another monitor, the default from none: the window opens inside the screen. */
			const auto areas = getMonitorWorkAreas();
			const auto placement = planFirstPlacement(wanted, this->getBorderSize(), areas, preferredMonitor, centred);
			const auto & area = placement.workArea;
			const auto & window = placement.window;

			if ( placement.resized )
			{
				TraceInfo{ClassId} << "The window size " << wanted.width << "x" << wanted.height << " does not fit the monitor's work area " << area.width << "x" << area.height
					<< "+" << area.x << "+" << area.y << " : the window opens at " << window.width << "x" << window.height << ".";

				// The size is applied before the position, because the planned position was
				// computed for this size.
				this->resize(static_cast< int >(window.width), static_cast< int >(window.height));
			}

			if ( placement.moved )
			{
				TraceInfo{ClassId} << "The window position X: " << wanted.x << ", Y: " << wanted.y << " leaves the window outside the monitor's work area " << area.width << "x" << area.height
					<< "+" << area.x << "+" << area.y << " : the window opens at X: " << window.x << ", Y: " << window.y << ".";
			}

			if ( showInfo )
			{
				TraceInfo{ClassId} << (centred ? "Center the window position to X: " : "Setting window position to X: ") << window.x << ", Y: " << window.y << " ...";
			}

			this->setPosition(window.x, window.y);

			// Desktop and fullscreen modes each keep their own gamma, with 1.0 as the default.
			gamma = m_primaryServices.settings().getOrSetDefault< float >(WindowGammaKey, 1.0F);
		}
		else
		{
			gamma = m_primaryServices.settings().getOrSetDefault< float >(FullscreenGammaKey, 1.0F);
		}

		this->setGamma(gamma, preferredMonitor);
	}

	// The inhibition acquired here is held until onTerminate() or the destructor releases it.
	void
	Window::keepDisplayAwakeIfAsked ()
	{
		if ( !m_primaryServices.settings().getOrSetDefault< bool >(PreventDisplaySleepKey, false) )
		{
			return;
		}

		if ( m_displaySleepInhibitor.acquire() )
		{
			TraceInfo{ClassId} << "The display is kept awake while the window is open.";
		}
		else
		{
			TraceWarning{ClassId} << "Unable to keep the display awake (the system refused the power assertion).";
		}
	}

	// Saving comes before the teardown, since it still asks the window about its mode. With a lost
	// display connection, m_state is the source of the saved values and the handle is abandoned
	// instead of destroyed.
	bool
	Window::onTerminate ()
	{
		// Done first because it needs m_handle to reach the display and remove the handlers that
		// point to this object.
		this->releaseNativeWindow();

		if ( m_savePropertiesAtExit )
		{
			if ( this->showInformation() )
			{
				TraceInfo{ClassId} << "Saving the window properties ...";
			}

			/* A lost display connection is not asked anything (Xlib would end the process): the last known state is saved. */
			if ( (!m_windowless && !this->isDisplayConnectionLost() && this->isIconified()) || m_state.windowWidth == 0 || m_state.windowHeight == 0 )
			{
				TraceWarning{ClassId} << "The window is minimised or empty: its properties are not saved.";
			}
			else if ( !m_windowless && this->isFullscreenMode() )
			{
				// The fullscreen size goes under its own keys, so the desktop size and position
				// from earlier runs survive a fullscreen session.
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
		// The surface has to go while its window still exists.
		this->destroySurface();

		/* Destroying the window sends requests on the connection: on a lost one Xlib would end the process. The window
		 * went with the display server; only the library's record is left behind. */
		if ( this->isDisplayConnectionLost() )
		{
			// release() gives up ownership without running the deleter, so the reset() below finds
			// an empty handle and does nothing.
			static_cast< void >(m_handle.release());
		}

		m_handle.reset();
		// Runs the cleanup set up in checkMonitors(), if this window was the receiver, so no later
		// hot-plug event reaches it.
		m_monitorCallbackRegistration.reset();

		return true;
	}

	// Opens the library window and connects its callbacks. The window hints must be set
	// beforehand, as the library reads them at creation. On failure it returns false and leaves
	// the settings to the callers, which put their own defaults back.
	bool
	Window::create (int width, int height, int monitorIndex, bool fullscreen)
	{
		GLFWmonitor * monitor = nullptr;

		if ( fullscreen )
		{
			monitor = this->getMonitor(monitorIndex);

			// One zero is enough to take both dimensions from the monitor: 0x1080 on a 2560x1440
			// monitor opens at 2560x1440, which avoids mixing two modes.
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

		// Catches negative sizes in both modes, and zeros for desktop windows, which get no
		// automatic size.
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

		// A provisional value: the requested size is in screen coordinates, not pixels. At a
		// framebuffer scale of 2, a 1280x720 window has 2560x1440 pixels; initializeState() stores
		// the measured size later.
		this->storeFramebufferSize(static_cast< uint32_t >(width), static_cast< uint32_t >(height));

		auto * window = m_handle.get();

		// The library keeps only this address. The static callbacks get back to the window through
		// it, and an input manager attached later becomes visible through the same record.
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

	// Needs a live m_handle and Vulkan instance. When the library refuses, the function returns
	// before it touches m_surface.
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

	// Destroys the old surface before asking for the new one, so a failure leaves the window
	// without a surface.
	bool
	Window::recreateSurface ()
	{
		this->destroySurface();

		return this->createSurface();
	}

	// Single entry point for the framebuffer size, which keeps the plain fields and the atomic
	// copy equal. Packing both dimensions into one value means a concurrent reader cannot see a
	// new width with an old height.
	void
	Window::storeFramebufferSize (uint32_t width, uint32_t height) noexcept
	{
		m_state.framebufferWidth = width;
		m_state.framebufferHeight = height;
		m_framebufferExtent.store(packExtent(width, height), std::memory_order_release);
	}

	// Asks the library for the current geometry and returns it without changing m_state. Values
	// that cannot be read keep the defaults of State.
	Window::State
	Window::readDirectState () const
	{
		State state;
		auto * window = m_handle.get();

		// Wayland does not tell a client where its window is, so the position is not even queried
		// there.
		if ( !m_windowless && !PlatformManager::isUsingWayland() )
		{
			int x = 0;
			int y = 0;

			// The position query returns nothing, so a stale error has to be cleared for the check
			// below to judge this call alone.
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

	// Fills m_state once at start. The simulated form makes window and framebuffer equally large,
	// so a stored 1280x720 gives a 1280x720 framebuffer.
	void
	Window::initializeState (bool simulated)
	{
		if ( simulated )
		{
			/* The stored size, as a desktop window would open: a window-less run renders at the size it is given. */
			const auto size = this->storedWindowSize();

			// The reset must precede the sizes, as it puts every field back to its default.
			m_state = State{};
			m_state.windowWidth = size[0];
			m_state.windowHeight = size[1];
			this->storeFramebufferSize(size[0], size[1]);

			return;
		}

		m_state = this->readDirectState();
		// m_state already holds these numbers; the call is needed to publish them to the atomic
		// extent, which still has the requested size from create().
		this->storeFramebufferSize(m_state.framebufferWidth, m_state.framebufferHeight);
	}

	// Accepts one input manager at a time; a second one gets an empty registration and the first
	// stays attached. The returned registration holds a pointer to this window, so it must be let
	// go before the window is destroyed.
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
		// A window-less run has nothing to query, so a direct request then reports the stored
		// state.
		const State state = direct && !m_windowless ? this->readDirectState() : m_state;
		const char * qualifier = direct ? " direct" : "";
		std::ostringstream text;

		// Window and border sizes are printed in screen units (pt) and the framebuffer in pixels
		// (px), so the two sizes may differ for the same window.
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

	// Outside window-less mode it needs an open window, because the library's attribute query
	// requires a valid handle.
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

		// The library offers no names for its codes, so each is paired with its own. The array
		// size must follow the number of entries: one too many does not compile, and one too few
		// leaves a null name to be streamed.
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
			// Values are printed as raw integers: a focused window shows "GLFW_FOCUSED : 1".
			text << "\n - " << attribute.name << " : " << glfwGetWindowAttrib(m_handle.get(), attribute.code);
		}

		text << "\n\nContext related attributes :";

		for ( const auto & attribute : ContextAttributes )
		{
			// The window was created with GLFW_NO_API, so GLFW_CLIENT_API prints as 0 here.
			text << "\n - " << attribute.name << " : " << glfwGetWindowAttrib(m_handle.get(), attribute.code);
		}

		text << "\n";

		return text.str();
	}
}
