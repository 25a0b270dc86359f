#pragma once

/* The windowing library (GLFW) as the engine uses it: Vulkan declarations first, so that the surface
 * functions are declared, and the few names of the newer library versions that the installed 3.3 lacks. */

#include <volk.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#ifndef GLFW_PLATFORM_X11
	#define GLFW_ANY_PLATFORM 0x00060000
	#define GLFW_PLATFORM_WIN32 0x00060001
	#define GLFW_PLATFORM_COCOA 0x00060002
	#define GLFW_PLATFORM_WAYLAND 0x00060003
	#define GLFW_PLATFORM_X11 0x00060004
	#define GLFW_PLATFORM_NULL 0x00060005
#endif

#ifndef GLFW_FEATURE_UNAVAILABLE
	#define GLFW_FEATURE_UNAVAILABLE 0x0001000C
#endif

#ifndef GLFW_CURSOR_CAPTURED
	/* A cursor mode of the newer library (visible, confined to the window): never reported by the installed one. */
	#define GLFW_CURSOR_CAPTURED 0x00034004
#endif

#ifndef GLFW_POINTING_HAND_CURSOR
	#define GLFW_POINTING_HAND_CURSOR GLFW_HAND_CURSOR
	#define GLFW_RESIZE_EW_CURSOR GLFW_HRESIZE_CURSOR
	#define GLFW_RESIZE_NS_CURSOR GLFW_VRESIZE_CURSOR
	/* Not a shape of the installed library: drawn by the engine (see createStandardCursor()). */
	#define GLFW_NOT_ALLOWED_CURSOR 0x0003600A
#endif

namespace Ovl::PlatformSpecific::WindowingLibrary
{
	/** @brief The size in pixels of the engine's own "not allowed" cursor image (square). */
	static constexpr int NotAllowedCursorSize{24};

	/**
	 * @brief The windowing platform in use (GLFW_PLATFORM_*). The installed library is built for X11 only.
	 * @note Meaningful once the library is initialised. Main thread.
	 */
	[[nodiscard]]
	int getPlatform () noexcept;

	/**
	 * @brief Hands the engine's Vulkan loader entry point to the windowing library.
	 * @note The installed library opens the system loader by its soname itself, which is the library the
	 * engine opens unless the application ships its own copy. Main thread, before the library starts.
	 */
	void initVulkanLoader (PFN_vkGetInstanceProcAddr getInstanceProcAddr) noexcept;

	/**
	 * @brief Creates a cursor of a standard shape, GLFW_NOT_ALLOWED_CURSOR included (drawn here: a red
	 * circle with a bar, hot spot at its centre).
	 * @return The cursor, or null when the library cannot make it (it reports the error). Main thread.
	 */
	[[nodiscard]]
	GLFWcursor * createStandardCursor (int shape) noexcept;

	/** @brief The RGBA pixels of the engine's "not allowed" cursor, rows from the top. */
	[[nodiscard]]
	const unsigned char * notAllowedCursorPixels () noexcept;
}
