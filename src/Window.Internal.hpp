#pragma once

#include <cstdint>

#include "PlatformSpecific/WindowingLibrary.hpp"

/* What the parts of the window service (Window.cpp, Window.Geometry.cpp, Window.Monitors.cpp,
 * Window.Callbacks.cpp) share: the settings keys and the windowing library's error queries. */
namespace Ovl::WindowDetail
{
	/* Settings keys and defaults. */
	inline constexpr auto ShowInformationKey{"Core/Video/ShowInformation"};
	inline constexpr auto SavePropertiesAtExitKey{"Core/Video/SavePropertiesAtExit"};
	inline constexpr auto PreferredMonitorKey{"Core/Video/PreferredMonitor"};
	inline constexpr auto FullscreenEnabledKey{"Core/Video/Fullscreen/Enabled"};
	inline constexpr auto FullscreenWidthKey{"Core/Video/Fullscreen/Width"};
	inline constexpr auto FullscreenHeightKey{"Core/Video/Fullscreen/Height"};
	inline constexpr auto FullscreenRefreshRateKey{"Core/Video/Fullscreen/RefreshRate"};
	inline constexpr auto FullscreenGammaKey{"Core/Video/Fullscreen/Gamma"};
	inline constexpr auto WindowWidthKey{"Core/Video/Window/Width"};
	inline constexpr auto WindowHeightKey{"Core/Video/Window/Height"};
	inline constexpr auto WindowFramelessKey{"Core/Video/Window/Frameless"};
	inline constexpr auto WindowAlwaysCenterKey{"Core/Video/Window/AlwaysCenterOnStartup"};
	inline constexpr auto WindowXPositionKey{"Core/Video/Window/XPosition"};
	inline constexpr auto WindowYPositionKey{"Core/Video/Window/YPosition"};
	inline constexpr auto WindowGammaKey{"Core/Video/Window/Gamma"};
	inline constexpr auto PreventDisplaySleepKey{"Core/Video/Window/PreventDisplaySleep"};

	inline constexpr int DefaultFullscreenWidth{1920};
	inline constexpr int DefaultFullscreenHeight{1080};
	inline constexpr int DefaultWindowPosition{64};
	inline constexpr uint32_t WindowlessScreenSize{4096};

	/* Clears the library's pending error before a query. */
	inline
	void
	clearLibraryError () noexcept
	{
		static_cast< void >(glfwGetError(nullptr));
	}

	/* The library's error after a query (and clears it). */
	inline
	int
	takeLibraryError () noexcept
	{
		return glfwGetError(nullptr);
	}

	/* The errors after which a size or scale query falls back to its default. */
	inline
	bool
	isQueryFailure (int error) noexcept
	{
		return error == GLFW_NOT_INITIALIZED || error == GLFW_PLATFORM_ERROR;
	}

	inline
	bool
	isPositionFailure (int error) noexcept
	{
		return isQueryFailure(error) || error == GLFW_FEATURE_UNAVAILABLE;
	}

	inline
	uint32_t
	nonNegative (int value) noexcept
	{
		return value > 0 ? static_cast< uint32_t >(value) : 0U;
	}
}
