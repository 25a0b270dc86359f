/*
 * Reads and changes the window's size, position, display mode and visibility. A windowless
 * instance answers mostly from m_state, while a real window is asked through GLFW. Many of those
 * queries clear the library error, make the call, then take the error and fall back to a default
 * when it failed. The choices of mode, position and placement are computed by functions that work
 * on plain values, which the other methods feed with what GLFW and the settings report. Resizing a
 * real window is only a request: m_state follows when the size callbacks run.
 */
#include "Window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "PlatformManager.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Surface.hpp"
#include "Window.Internal.hpp"

namespace Ovl
{
	using namespace WindowDetail;

	// An exact match wins, then the largest mode that fits inside the request, then the smallest
	// mode of all. With 1280x720, 1920x1080 and 2560x1440 on offer, 2000x1200 gives 1920x1080 and
	// 800x600 gives 1280x720.
	std::array< int, 2 >
	Window::chooseVideoMode (const std::vector< GLFWvidmode > & modes, int width, int height) noexcept
	{
		if ( modes.empty() )
		{
			return {DefaultFullscreenWidth, DefaultFullscreenHeight};
		}

		const GLFWvidmode * largestInside = nullptr;
		const GLFWvidmode * smallest = nullptr;

		// Multiplied in 64 bits so that large dimensions cannot overflow an int.
		const auto area = [] (const GLFWvidmode & mode) {
			return static_cast< int64_t >(mode.width) * static_cast< int64_t >(mode.height);
		};

		for ( const auto & mode : modes )
		{
			if ( mode.width == width && mode.height == height )
			{
				return {width, height};
			}

			// Both dimensions must fit; the area only ranks the modes that do. For a 1280x720
			// request, 1024x768 is left out although its area is smaller. The strict comparison
			// keeps the first of equal areas, such as one size listed at several refresh rates.
			if ( mode.width <= width && mode.height <= height && (largestInside == nullptr || area(mode) > area(*largestInside)) )
			{
				largestInside = &mode;
			}

			if ( smallest == nullptr || area(mode) < area(*smallest) )
			{
				smallest = &mode;
			}
		}

		// The smallest mode cannot be null here: the list is not empty and the first mode visited
		// sets it.
		const auto * chosen = largestInside != nullptr ? largestInside : smallest;

		return {chosen->width, chosen->height};
	}

	// True means that the size was requested, possibly after a change to a listed mode; false is
	// returned only for a zero or negative dimension.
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
			// Without a GLFW window no callback will follow, so the state is stored and the events
			// are sent from here. Both sizes are set before the first notification, so observers
			// never see one without the other.
			m_state.windowWidth = static_cast< uint32_t >(width);
			m_state.windowHeight = static_cast< uint32_t >(height);
			this->storeFramebufferSize(static_cast< uint32_t >(width), static_cast< uint32_t >(height));

			this->notify(FramebufferResized);
			this->notify(RefreshRequested);
			this->notify(Resized);
			this->notify(Moved);

			return true;
		}

		// GLFW gives a monitor only for a full-screen window. There the size selects a video mode,
		// so the request is first brought to one that the monitor lists.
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

		// Wayland does not let a client place its own windows, so the request is refused before
		// GLFW is called.
		if ( PlatformManager::isUsingWayland() )
		{
			return false;
		}

		// An error left by an earlier call would be mistaken for a failure of this one, so it is
		// cleared just before. Keep nothing between the clear, the call and the take.
		clearLibraryError();
		glfwSetWindowPos(m_handle.get(), x, y);

		if ( isPositionFailure(takeLibraryError()) )
		{
			return false;
		}

		// Sent once the request has gone through; Moved is sent separately by
		// windowPositionCallback().
		this->notify(PositionSet);

		return true;
	}

	bool
	Window::centerPosition (int monitorIndex)
	{
		const auto position = this->getCenteredPosition(monitorIndex);

		return this->setPosition(position[0], position[1]);
	}

	// Centers the window at its present size. A real window is asked for its live size instead of
	// the cached one, and any library error here leads to the default size.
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

	// Gives the top-left corner that centers a size on a screen. On an axis with origin 1920,
	// screen 2560 and size 1280, the margin is 640 and the result 2560. A size larger than the
	// screen starts at the origin.
	std::array< int32_t, 2 >
	Window::centerOn (const std::array< int32_t, 2 > & origin, const std::array< uint32_t, 2 > & screen, const std::array< uint32_t, 2 > & size) noexcept
	{
		std::array< int32_t, 2 > position{};

		for ( size_t axis = 0; axis < 2; ++axis )
		{
			// Widened to signed 64 bits first: an unsigned subtraction would wrap when the window
			// is larger than the screen.
			const int64_t half = (static_cast< int64_t >(screen[axis]) - static_cast< int64_t >(size[axis])) / 2;

			position[axis] = static_cast< int32_t >(static_cast< int64_t >(origin[axis]) + std::max< int64_t >(0, half));
		}

		return position;
	}

	// Fits a wanted client area, with its frame, into one monitor's work area. The frame is given
	// as left, top, right, bottom. The work is done on the outer rectangle, frame included, and
	// converted back to the client area at the end.
	Window::FirstPlacement
	Window::planFirstPlacement (const DesktopArea & wanted, const std::array< int32_t, 4 > & frame, std::span< const DesktopArea > workAreas, int preferredMonitor, bool centred) noexcept
	{
		// Negative borders count as none. The left and top ones go into before, the right and
		// bottom ones into after, so index 0 is the horizontal axis and index 1 the vertical one.
		const std::array< int64_t, 2 > before{std::max(0, frame[0]), std::max(0, frame[1])};
		const std::array< int64_t, 2 > after{std::max(0, frame[2]), std::max(0, frame[3])};
		const std::array< int64_t, 2 > corner{static_cast< int64_t >(wanted.x) - before[0], static_cast< int64_t >(wanted.y) - before[1]};

		// The right and bottom edges are excluded, so a point on the border of two adjacent
		// monitors belongs to one only: an area at 0 of width 1920 holds 1919 but not 1920.
		const auto holds = [] (const DesktopArea & area, const std::array< int64_t, 2 > & point) {
			return point[0] >= area.x && point[0] < static_cast< int64_t >(area.x) + area.width &&
				point[1] >= area.y && point[1] < static_cast< int64_t >(area.y) + area.height;
		};

		/* The monitor the window was left on, else the preferred one; empty areas (a monitor without a mode) are none. */
		const auto usable = [] (const DesktopArea & candidate) {
			return candidate.width > 0 && candidate.height > 0;
		};

		const auto first = std::ranges::find_if(workAreas, usable);

		// With no usable area there is nothing to fit into: the request comes back unchanged, also
		// as the work area, with both flags false.
		if ( first == workAreas.end() )
		{
			return {wanted, wanted, false, false};
		}

		const DesktopArea * area = nullptr;

		// A centred placement ignores the wanted position, so it goes straight to the preferred
		// monitor. Otherwise the frame's top-left corner decides; a corner on no monitor, as after
		// one is unplugged, leaves the choice to the fallback below.
		if ( !centred )
		{
			if ( const auto holder = std::ranges::find_if(workAreas, [&] (const DesktopArea & candidate) { return usable(candidate) && holds(candidate, corner); }); holder != workAreas.end() )
			{
				area = &*holder;
			}
		}

		if ( area == nullptr )
		{
			// The order of the tests matters: the negative check precedes the cast to size_t, and
			// the range check precedes the indexing. A bad index or an empty area falls back to
			// the first usable one.
			const bool inRange = preferredMonitor >= 0 && static_cast< size_t >(preferredMonitor) < workAreas.size() && usable(workAreas[static_cast< size_t >(preferredMonitor)]);

			area = inRange ? &workAreas[static_cast< size_t >(preferredMonitor)] : &*first;
		}

		const std::array< int64_t, 2 > origin{area->x, area->y};
		const std::array< int64_t, 2 > extent{area->width, area->height};
		const std::array< int64_t, 2 > wantedSize{wanted.width, wanted.height};
		std::array< int64_t, 2 > size{};
		std::array< int64_t, 2 > position{};

		// Each axis is solved alone. For an area at 0 of width 1920, borders of 8 on both sides,
		// and a wanted x of 100 and width of 1910, the room is 1904, so the width becomes 1904 and
		// the outer width 1920. The last corner is then 0, the corner 92 is pulled back to 0, and
		// the client area starts at 8.
		for ( size_t axis = 0; axis < 2; ++axis )
		{
			/* The client area shrinks first: the frame is the window manager's. */
			const int64_t room = std::max< int64_t >(1, extent[axis] - before[axis] - after[axis]);

			// The room is at least 1, which keeps the bounds in order as std::clamp requires and
			// gives a wanted size of 0 one pixel.
			size[axis] = std::clamp< int64_t >(wantedSize[axis], 1, room);

			const int64_t outer = size[axis] + before[axis] + after[axis];
			// A frame thicker than the area would put the last corner before the origin; the
			// maximum keeps the clamp bounds ordered and the top-left corner on the monitor.
			const int64_t lastCorner = std::max(origin[axis], origin[axis] + extent[axis] - outer);
			const int64_t outerCorner = centred ? origin[axis] + std::max< int64_t >(0, (extent[axis] - outer) / 2) : std::clamp(corner[axis], origin[axis], lastCorner);

			position[axis] = outerCorner + before[axis];
		}

		FirstPlacement placement;
		placement.window = {static_cast< int32_t >(position[0]), static_cast< int32_t >(position[1]), static_cast< uint32_t >(size[0]), static_cast< uint32_t >(size[1])};
		placement.workArea = *area;
		placement.resized = placement.window.width != wanted.width || placement.window.height != wanted.height;
		// A centred placement never reports a move, since the wanted position was not used.
		placement.moved = !centred && (placement.window.x != wanted.x || placement.window.y != wanted.y);

		return placement;
	}

	std::vector< Window::DesktopArea >
	Window::getMonitorWorkAreas ()
	{
		std::vector< DesktopArea > areas;

		for ( auto * monitor : getMonitors() )
		{
			int x = 0;
			int y = 0;
			int width = 0;
			int height = 0;

			clearLibraryError();
			glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);

			/* A monitor the library cannot describe gives an empty area, which placements ignore. */
			if ( isQueryFailure(takeLibraryError()) )
			{
				width = 0;
				height = 0;
			}

			// An area is added for each monitor, even an empty one, so that an index into this
			// list matches the same monitor in getMonitors(). Skipping one would shift the
			// preferred index of planFirstPlacement().
			areas.push_back({x, y, nonNegative(width), nonNegative(height)});
		}

		return areas;
	}

	std::array< int32_t, 2 >
	Window::getCenteredPosition (const std::array< uint32_t, 2 > & size, int monitorIndex) const
	{
		auto * monitor = this->getMonitor(monitorIndex);
		const auto origin = this->getDesktopPosition(monitor);
		std::array< uint32_t, 2 > screen{WindowlessScreenSize, WindowlessScreenSize};

		if ( !m_windowless )
		{
			// Stays 0x0 when no monitor or mode can be read; centerOn() then returns the origin
			// itself.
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

		// The size is saved before the switch because afterwards getSize() would give the
		// full-screen one. switchToWindowedMode() reads it back under the same two keys.
		const auto windowSize = this->getSize();
		m_primaryServices.settings().set< uint32_t >(WindowWidthKey, windowSize[0]);
		m_primaryServices.settings().set< uint32_t >(WindowHeightKey, windowSize[1]);

		// The default of -1 equals GLFW_DONT_CARE, which leaves the refresh rate to GLFW.
		const auto refreshRate = m_primaryServices.settings().getOrSetDefault< int >(FullscreenRefreshRateKey, -1);
		int width = 0;
		int height = 0;

		if ( !useMonitorMode )
		{
			width = m_primaryServices.settings().getOrSetDefault< int >(FullscreenWidthKey, DefaultFullscreenWidth);
			height = m_primaryServices.settings().getOrSetDefault< int >(FullscreenHeightKey, DefaultFullscreenHeight);

			// One unusable dimension replaces both, so that a stored width is never paired with a
			// default height. The corrected pair is written back to the settings.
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
			// Without a chosen monitor, the size is taken from the primary monitor's current mode.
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

		// A null monitor is what makes GLFW leave full screen; the position and size then describe
		// the client area, and the refresh rate is ignored.
		glfwSetWindowMonitor(m_handle.get(), nullptr, x, y, width, height, GLFW_DONT_CARE);
	}

	// Also tests the handle, so it can be called while no GLFW window exists and then answers
	// false.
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

		// NaN compares false with everything, so the test against zero alone would let it through.
		if ( !std::isfinite(gamma) || gamma <= 0.0F )
		{
			TraceWarning{ClassId} << "The gamma " << gamma << " is not a finite positive value, ignored !";

			return;
		}

		// The gamma ramp belongs to the monitor, so the change affects everything shown on it, not
		// just this window.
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

		// Sent even when there is no GLFW window to rename, so observers still learn the title.
		this->notify(TitleChanged, Base::Any{title});
	}

	// Gives the largest size in screen coordinates, from the device's image limit and, for a
	// desktop window, the work areas. Without a graphics device the first limit is the largest
	// 32-bit value, which means none.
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

				// The image limit is in pixels, hence the division by the scale: 16384 at 1.5
				// gives 10922. Rounding down keeps the framebuffer within the limit, and the
				// minimum keeps a scale below 1 from overflowing the cast.
				limit[axis] = static_cast< uint32_t >(std::min(std::floor(static_cast< double >(dimension) / divisor), static_cast< double >(std::numeric_limits< uint32_t >::max())));
			}
		}

		if ( m_windowless || this->isFullscreenMode() )
		{
			return limit;
		}

		// The two maxima may come from different monitors: work areas of 1920x1040 and 1200x1880
		// give 1920x1880.
		uint32_t widest = 0;
		uint32_t tallest = 0;

		for ( const auto & area : getMonitorWorkAreas() )
		{
			widest = std::max(widest, area.width);
			tallest = std::max(tallest, area.height);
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
		// Wayland does not tell a client where its window is, so the origin stands for an unknown
		// position.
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

	// The order is left, top, right, bottom, the one planFirstPlacement() expects. Any library
	// error gives no borders at all.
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

	// Converts pixels to screen coordinates by dividing by the content scale: 1920x1080 at 1.5
	// gives 1280x720. Both scales must be finite and positive; if one is not, neither dimension is
	// divided.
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

				// Negative values become 0, and a very small scale is capped, because converting
				// an out-of-range double to an unsigned integer is undefined.
				return result <= 0.0 ? 0U : static_cast< uint32_t >(std::min(result, static_cast< double >(std::numeric_limits< uint32_t >::max())));
			};

			return {divide(width, xScale), divide(height, yScale)};
		}

		return {nonNegative(width), nonNegative(height)};
	}

	std::array< uint32_t, 2 >
	Window::getFramebufferSize (bool inScreenCoordinates) const
	{
		// Without a window, the window size is returned in both units and the content scale is not
		// applied.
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
			// The default size replaces the pixel size, so it still goes through the conversion
			// below when screen coordinates are asked for.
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
			// A scale of 1 on both axes leaves sizes unchanged in toScreenCoordinates().
			return {1.0F, 1.0F};
		}

		return {x, y};
	}

	float
	Window::aspectRatio () const noexcept
	{
		// A minimized window can have an empty framebuffer; 1 avoids a division by zero. The
		// cached size is used, so this works without a window too.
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

	// Not the plain opposite of isIconified(): a windowless instance answers false to both.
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

	// A windowless instance counts as reduced, so this is the exact opposite of isSizeMaximized(),
	// unlike the iconified and focused pairs.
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

	// A windowless instance counts as hidden.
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
		// glfwRestoreWindow() also undoes a maximization, so without this test a maximized window
		// already on the desktop would lose its size.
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
		// By default GLFW also gives focus to a window it shows; the test keeps a repeated call
		// from taking the focus again.
		if ( !m_windowless && !this->isVisible() )
		{
			glfwShowWindow(m_handle.get());
		}
	}
}
