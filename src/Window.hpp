#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/StaticVector.hpp"
#include "Console/ControllableTrait.hpp"
#include "PlatformSpecific/NativeWindow.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class Identification;
	class PrimaryServices;

	namespace Input
	{
		class Manager;
	}

	namespace Vulkan
	{
		class Instance;
		class Surface;
	}

	/**
	 * @brief The application window service: one window made with the windowing library (no client graphics API) and
	 * its Vulkan surface; or, with "-W"/"--window-less", a windowless instance whose state is simulated.
	 * @note Everything runs on the main thread (start, stop, the library's callbacks during the event wait, the console),
	 * except framebufferExtent(), read by the rendering thread, and recreateSurface(), called by the swap chain there.
	 * Events become notifications (NotificationCode), delivered synchronously on the notifying thread.
	 */
	class Window final : public ServiceInterface, public Console::ControllableTrait, public Base::ObservableTrait
	{
		public:

			/** @brief The class identifier, also the service name, console name and trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("WindowService");

			/** @brief The size used when the windowing library cannot report one. */
			static constexpr uint32_t DefaultWidth{1280};
			static constexpr uint32_t DefaultHeight{720};

			/** @brief The most monitors listed. */
			static constexpr size_t MaxMonitors{16};

			/** @brief The notification codes (codes 1 and 18 are reserved and not emitted). */
			enum NotificationCode : int32_t
			{
				Created = 0,
				PositionSet = 2,
				TitleChanged = 3,
				Focused = 4,
				Blurred = 5,
				Moved = 6,
				Restored = 7,
				Iconified = 8,
				Maximized = 9,
				Unmaximized = 10,
				Resized = 11,
				FramebufferResized = 12,
				ContentScaleChanged = 13,
				RefreshRequested = 14,
				CloseRequested = 15,
				MonitorsChanged = 16,
				SystemQuitRequested = 17,
				DisplayConnectionLost = 19
			};

			/** @brief One monitor as last read. */
			struct MonitorDevice final
			{
				std::string name{"Unknown"};
				bool primary{false};
				int32_t physicalWidth{0};
				int32_t physicalHeight{0};
				int32_t modeWidth{0};
				int32_t modeHeight{0};
				int32_t xPosition{0};
				int32_t yPosition{0};
				int32_t refreshRate{0};
				int32_t colorDepth{0};
				float xScale{1.0F};
				float yScale{1.0F};
			};

			/** @brief The cached window state. */
			struct State final
			{
				int32_t windowXPosition{0};
				int32_t windowYPosition{0};
				uint32_t windowWidth{0};
				uint32_t windowHeight{0};
				int32_t borderLeftSize{0};
				int32_t borderTopSize{0};
				int32_t borderRightSize{0};
				int32_t borderBottomSize{0};
				float contentXScale{1.0F};
				float contentYScale{1.0F};
				uint32_t framebufferWidth{0};
				uint32_t framebufferHeight{0};
			};

			/** @brief A rectangle of the desktop in screen coordinates: its top-left corner and its size. */
			struct DesktopArea final
			{
				int32_t x{0};
				int32_t y{0};
				uint32_t width{0};
				uint32_t height{0};

				bool operator== (const DesktopArea & other) const noexcept = default;
			};

			/** @brief Where the first desktop window opens (planFirstPlacement()). */
			struct FirstPlacement final
			{
				/** @brief The client area: its position and size. */
				DesktopArea window;
				/** @brief The work area it was fitted into (the wanted geometry itself without any). */
				DesktopArea workArea;
				/** @brief Whether the size had to shrink to fit. */
				bool resized{false};
				/** @brief Whether the stored position had to change to fit (never for a centred window). */
				bool moved{false};

				bool operator== (const FirstPlacement & other) const noexcept = default;
			};

			/** @brief The record handed to the windowing library as the window's user pointer. */
			struct UserPointerRecord final
			{
				Window * window{nullptr};
				Input::Manager * inputManager{nullptr};
			};

			/**
			 * @brief An unstarted service with no window; the title is the application identification.
			 * @note The references must outlive the service.
			 */
			Window (PrimaryServices & primaryServices, Vulkan::Instance & instance, const Identification & identification) noexcept;

			Window (const Window & copy) = delete;
			Window (Window && other) = delete;
			Window & operator= (const Window & copy) = delete;
			Window & operator= (Window && other) = delete;

			/** @brief Releases the hot-plug registration, the native hooks, the display-sleep suspension, the surface and the window. */
			~Window () override;

			/** @brief True with "--show-all-infos" or "--show-video-infos", else the setting "Core/Video/ShowInformation". */
			[[nodiscard]]
			bool showInformation () const;

			/* Creation and surface. */

			/** @brief Creates the library window (fullscreen on the indexed monitor, size 0 taking its mode); false with a trace. */
			bool create (int width, int height, int monitorIndex, bool fullscreen);

			/* The steps of onInitialize(). */

			/** @brief The fullscreen window of the settings (size, refresh rate) on the monitor; false (traced) on failure, the stored size reset. */
			bool createFullscreenWindow (int preferredMonitor, bool showInfo);

			/** @brief The desktop window of the settings (size, frame); false (traced) on failure, the stored size reset. */
			bool createDesktopWindow (int preferredMonitor);

			/**
			 * @brief The window size the settings store; an invalid one (a side below 1) is replaced in them by the
			 * default size, with a warning.
			 */
			[[nodiscard]]
			std::array< uint32_t, 2 > storedWindowSize ();

			/**
			 * @brief Places a desktop window (centred or at the stored position), fitted into its monitor's work area (see
			 * planFirstPlacement()), and applies the gamma of its mode.
			 */
			void placeWindow (int preferredMonitor, bool showInfo);

			/** @brief Keeps the display awake while the window is open, when the settings ask it. */
			void keepDisplayAwakeIfAsked ();

			/** @brief Creates the Vulkan surface of the window and replaces the previous one; false (Fatal) on failure. */
			bool createSurface ();

			/** @brief Destroys the surface. */
			void destroySurface () noexcept;

			/** @brief Destroys, then creates the surface (the swap chain's full recreation; rendering thread). */
			bool recreateSurface ();

			/** @brief Fills the cached state: simulated (the stored window size, no borders), or read from the library with its fallbacks. */
			void initializeState (bool simulated);

			/* Geometry and mode. */

			/** @brief Resizes (windowless: simulated, with notifications); false (Error) for a size not positive. */
			bool resize (int width, int height);

			/** @brief Moves the window; false windowless (Warning), under Wayland or when the library fails. */
			bool setPosition (int x, int y);

			/** @brief Moves the window to the centre of a monitor (negative index: the preferred one). */
			bool centerPosition (int monitorIndex);

			/** @brief The position centring the current window size on a monitor. */
			[[nodiscard]]
			std::array< int32_t, 2 > getCenteredPosition (int monitorIndex) const;

			/** @brief The position centring a size on a monitor. */
			[[nodiscard]]
			std::array< int32_t, 2 > getCenteredPosition (const std::array< uint32_t, 2 > & size, int monitorIndex) const;

			/** @brief Puts the window on a monitor in fullscreen, at the settings' size or the monitor's mode. */
			void switchToFullscreenMode (bool useMonitorMode, int monitorIndex) const;

			/** @brief Back to windowed mode at the stored windowed geometry. */
			void switchToWindowedMode () const;

			/** @brief Not windowless and the window has a monitor. */
			[[nodiscard]]
			bool isFullscreenMode () const noexcept;

			/** @brief Sets a monitor's gamma; a value not finite and positive is refused with a Warning. */
			void setGamma (float gamma, int monitorIndex) const;

			/** @brief Sets the window title (not windowless) and notifies TitleChanged in every case. */
			void setTitle (const std::string & title);

			/** @brief The largest size the window may take (device image limit, monitor work areas). */
			[[nodiscard]]
			std::array< uint32_t, 2 > maximumWindowSize () const;

			[[nodiscard]]
			std::array< uint32_t, 2 > getSize () const;

			[[nodiscard]]
			std::array< int32_t, 2 > getPosition () const;

			[[nodiscard]]
			std::array< int32_t, 4 > getBorderSize () const;

			[[nodiscard]]
			std::array< uint32_t, 2 > getFramebufferSize (bool inScreenCoordinates) const;

			[[nodiscard]]
			std::array< float, 2 > getContentScale () const;

			/** @brief Framebuffer width ÷ height from the cached state; 1 when either is 0. */
			[[nodiscard]]
			float aspectRatio () const noexcept;

			[[nodiscard]]
			bool isIconified () const;

			[[nodiscard]]
			bool isVisibleOnDesktop () const;

			[[nodiscard]]
			bool isSizeMaximized () const;

			[[nodiscard]]
			bool isSizeReduced () const;

			[[nodiscard]]
			bool isFocused () const;

			[[nodiscard]]
			bool isBlurred () const;

			[[nodiscard]]
			bool isVisible () const;

			[[nodiscard]]
			bool isHidden () const;

			void iconify () const;

			void getBackOnDesktop () const;

			void maximizeSize () const;

			void restoreSize () const;

			void focus () const;

			void hide () const;

			void show () const;

			/* Monitors. */

			/** @brief Lists the monitors and takes the hot-plug events when no other window does; false without a monitor. */
			bool checkMonitors (bool showInformation);

			/** @brief Re-reads the monitor list (at most 16). */
			void refreshMonitorDevices ();

			[[nodiscard]]
			static std::vector< GLFWmonitor * > getMonitors ();

			[[nodiscard]]
			static std::vector< GLFWvidmode > getMonitorModes (GLFWmonitor * monitor);

			/** @brief The indexed monitor (negative: the preferred one); the primary one for an index out of range. */
			[[nodiscard]]
			GLFWmonitor * getMonitor (int index) const;

			[[nodiscard]]
			std::array< int32_t, 2 > getDesktopPosition (GLFWmonitor * monitor) const;

			[[nodiscard]]
			std::array< uint32_t, 2 > getDesktopSize (GLFWmonitor * monitor) const;

			/** @brief The hot-plug callback of the windowing library. */
			static void monitorConfigurationChanged (GLFWmonitor * monitor, int event);

			/* Events and input. */

			static void windowPositionCallback (GLFWwindow * window, int x, int y);
			static void windowSizeCallback (GLFWwindow * window, int width, int height);
			static void windowCloseCallback (GLFWwindow * window);
			static void windowRefreshCallback (GLFWwindow * window);
			static void windowFocusCallback (GLFWwindow * window, int focused);
			static void windowIconifyCallback (GLFWwindow * window, int iconified);
			static void windowMaximizeCallback (GLFWwindow * window, int maximized);
			static void framebufferSizeCallback (GLFWwindow * window, int width, int height);
			static void windowContentScaleCallback (GLFWwindow * window, float xScale, float yScale);

			/** @brief Attaches the input service; an empty registration (Error) when one is already attached. */
			[[nodiscard]]
			Base::ScopedRegistration attachInputManager (Input::Manager & manager);

			/* Diagnostics. */

			[[nodiscard]]
			std::string getWindowStateString (bool direct) const;

			[[nodiscard]]
			std::string getWindowAttribString () const;

			/* Native integration (display server). */

			/** @brief Watches the display connection, whose loss becomes DisplayConnectionLost; true. */
			bool initializeNativeWindow ();

			/** @brief Stops watching the display connection. */
			void releaseNativeWindow () noexcept;

			/**
			 * @brief Turns a pending termination signal (caught while a PlatformSpecific::TerminationSignalCatcher lives) into the
			 * system's quit request: traces it, holds it until answered and notifies SystemQuitRequested (empty payload).
			 * @return The signal's name, or null when none was pending. Main thread (the main loop asks every cycle).
			 */
			const char * processSystemQuitRequest ();

			/** @brief The name of the signal whose quit request waits for the application's answer; null when none. Main thread. */
			[[nodiscard]]
			const char * pendingQuitRequest () const noexcept { return m_pendingQuitRequest; }

			/**
			 * @brief Answers the held quit request as cancelled (the application runs on) and releases it; nothing when none is
			 * held. Stopping the window releases a held request without cancelling it: the quit goes on. Main thread.
			 */
			void cancelQuitRequest () noexcept;

			/** @brief No effect on this platform. */
			void disableTitleBar () noexcept;

			/** @brief No effect on this platform. */
			void applyTitleBarTheme () noexcept;

			/** @brief Whether the connection to the display server was lost. Any thread. */
			[[nodiscard]]
			bool isDisplayConnectionLost () const noexcept { return m_displayConnectionLost.load(std::memory_order_acquire); }

			/** @brief Marks the display connection lost and notifies DisplayConnectionLost, once (the connection's loss hook). */
			void onDisplayConnectionLost ();

			/** @brief Whether the X window was destroyed from outside (another client); its later requests fail quietly. Any thread. */
			[[nodiscard]]
			bool isWindowLost () const noexcept { return m_windowLost.load(std::memory_order_acquire); }

			/** @brief Marks the window lost and notifies CloseRequested, once (the protocol-error hook, when an error names the window). */
			void onWindowLost ();

			/** @brief Pending display events are processed by the main thread's event wait: no effect here. Rendering thread. */
			void drainDisplayConnection () const noexcept;

			/** @brief The X connection of the windowing library; null without a window. */
			[[nodiscard]]
			_XDisplay * getX11Display () const noexcept;

			/** @brief The X window; 0 without a window. */
			[[nodiscard]]
			unsigned long getX11Window () const noexcept;

			/** @brief Sets or clears the window's urgency hint (attention request); false without a window. */
			bool setUrgencyHint (bool urgent) const noexcept;

			/* Accessors. */

			[[nodiscard]]
			GLFWwindow * handle () const noexcept { return m_handle.get(); }

			[[nodiscard]]
			Vulkan::Surface * surface () const noexcept { return m_surface.get(); }

			/** @brief The framebuffer size, width in the upper 32 bits. Rendering thread. */
			[[nodiscard]]
			uint64_t framebufferExtent () const noexcept { return m_framebufferExtent.load(std::memory_order_acquire); }

			[[nodiscard]]
			static uint64_t packExtent (uint32_t width, uint32_t height) noexcept
			{
				return (static_cast< uint64_t >(width) << 32) | height;
			}

			[[nodiscard]]
			bool isWindowless () const noexcept { return m_windowless; }

			[[nodiscard]]
			const Base::StaticVector< MonitorDevice, MaxMonitors > & monitors () const noexcept { return m_monitors; }

			[[nodiscard]]
			const State & state () const noexcept { return m_state; }

			[[nodiscard]]
			const std::string & title () const noexcept { return m_title; }

			[[nodiscard]]
			Input::Manager * inputManager () const noexcept { return m_userPointer.inputManager; }

			/** @brief The window receiving the monitor hot-plug events, or null. */
			[[nodiscard]]
			static Window * monitorCallbackReceiver () noexcept { return s_monitorCallbackReceiver; }

			/** @brief The framebuffer size in screen coordinates: each axis divided by a finite positive scale, rounded down. */
			[[nodiscard]]
			static std::array< uint32_t, 2 > toScreenCoordinates (int width, int height, float xScale, float yScale) noexcept;

			/** @brief The video mode a fullscreen resize takes: the exact size, else the largest inside, else the smallest. */
			[[nodiscard]]
			static std::array< int, 2 > chooseVideoMode (const std::vector< GLFWvidmode > & modes, int width, int height) noexcept;

			/**
			 * @brief Fits the first desktop window into a monitor's work area: the area holding the top-left corner of the
			 * wanted window (frame included), else the preferred monitor's (the first area for an index out of range). A size
			 * that does not fit with its frame shrinks to the area (at least 1x1); a window sticking out of the area moves
			 * inside, the top-left corner first; a centred window is centred in the preferred monitor's area.
			 * @param wanted The stored (or default) position and size of the client area.
			 * @param frame The frame's left, top, right and bottom extents (negative ones count as 0).
			 * @param workAreas The monitors' work areas, the primary monitor first; empty areas are ignored, and without any
			 * the wanted geometry is kept.
			 */
			[[nodiscard]]
			static FirstPlacement planFirstPlacement (const DesktopArea & wanted, const std::array< int32_t, 4 > & frame, std::span< const DesktopArea > workAreas, int preferredMonitor, bool centred) noexcept;

			/** @brief The work areas of the connected monitors (position and size), the primary monitor first. Main thread. */
			[[nodiscard]]
			static std::vector< DesktopArea > getMonitorWorkAreas ();

			/** @brief The centring position of a size on a screen of the given size, from the screen's origin. */
			[[nodiscard]]
			static std::array< int32_t, 2 > centerOn (const std::array< int32_t, 2 > & origin, const std::array< uint32_t, 2 > & screen, const std::array< uint32_t, 2 > & size) noexcept;

		private:

			struct WindowDeleter final
			{
				void
				operator() (GLFWwindow * window) const noexcept
				{
					glfwDestroyWindow(window);
				}
			};

			bool onInitialize () override;

			bool onTerminate () override;

			void onRegisterToConsole () override;

			/** @brief The window of a library window's user-pointer record, or null. */
			static Window * fromHandle (GLFWwindow * window) noexcept;

			void storeFramebufferSize (uint32_t width, uint32_t height) noexcept;

			/** @brief Reads the current state from the library (with the fallbacks) into a record. */
			State readDirectState () const;

			static Window * s_monitorCallbackReceiver;

			PrimaryServices & m_primaryServices;
			Vulkan::Instance & m_instance;
			std::string m_title;
			State m_state;
			std::unique_ptr< GLFWwindow, WindowDeleter > m_handle;
			UserPointerRecord m_userPointer;
			std::unique_ptr< Vulkan::Surface > m_surface;
			PlatformSpecific::DisplaySleepInhibitor m_displaySleepInhibitor;
			std::atomic< uint64_t > m_framebufferExtent{0};
			Base::ScopedRegistration m_monitorCallbackRegistration;
			std::atomic_bool m_displayConnectionLost{false};
			std::atomic_bool m_windowLost{false};
			const char * m_pendingQuitRequest{nullptr};
			bool m_nativeWindowInitialized{false};
			bool m_windowless{false};
			bool m_savePropertiesAtExit{false};
			Base::StaticVector< MonitorDevice, MaxMonitors > m_monitors;
	};
}
