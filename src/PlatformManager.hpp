#pragma once

#include <chrono>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "PlatformSpecific/DisplayWake.hpp"
#include "ServiceInterface.hpp"
#include "Vulkan/Loader.hpp"

namespace Ovl
{
	class PrimaryServices;

	/**
	 * @brief The first secondary service of the engine: starts the windowing library (GLFW), opens the Vulkan loader and
	 * binds the Vulkan function loader (volk) to it, and refuses to start when the system offers no Vulkan. The driver is
	 * told to keep its shader cache in the application's cache directory (DriverShaderCacheDirectoryName).
	 * A window-less run ("-W") starts no windowing library: it needs no display, and the library starts only when
	 * something asks for it (requireWindowingLibrary()); when no display server answers it goes on without it (traced
	 * once). waitEvents() and postEmptyEvent() wait and wake without the library as long as it is not started.
	 * @note The service runs on the main thread. postEmptyEvent() may be called from any thread;
	 * prepareVulkanLoaderEnvironment() belongs to the process and runs in main() before any thread.
	 */
	class PlatformManager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the service name and trace tag. */
			static constexpr auto ClassId{"PlatformManagerService"};

			/** @brief How long the start waits for a sleeping display to wake. */
			static constexpr uint32_t DisplayWakeTimeoutMilliseconds{5000};

			/** @brief The tries of the first display connection of a windowed start, and the wait between two (a display
			 * server that resets when its last client leaves refuses the connections it receives meanwhile). */
			static constexpr uint32_t DisplayConnectAttempts{5};
			static constexpr std::chrono::milliseconds DisplayConnectRetryDelay{100};

			/** @brief The folder of the cache directory where the Vulkan driver keeps the code it compiled for the application. */
			static constexpr auto DriverShaderCacheDirectoryName{"driver-shaders"};

			/** @brief Holds the windowing library initialised on behalf of one manager. */
			class GLFWLibrary final
			{
				public:

					GLFWLibrary () noexcept = default;

					GLFWLibrary (const GLFWLibrary & copy) = delete;
					GLFWLibrary (GLFWLibrary && other) = delete;
					GLFWLibrary & operator= (const GLFWLibrary & copy) = delete;
					GLFWLibrary & operator= (GLFWLibrary && other) = delete;

					/** @brief Terminates the library when this holder initialised it. */
					~GLFWLibrary ();

					/** @brief Initialises the library under the exclusive access lock; true at once when already done. Main thread. */
					bool initialize () noexcept;

					/** @brief Terminates the library under the exclusive access lock; nothing unless initialised. Main thread. */
					void terminate () noexcept;

					[[nodiscard]]
					bool isInitialized () const noexcept { return m_initialized; }

				private:

					bool m_initialized{false};
			};

			/**
			 * @brief An idle service.
			 * @param primaryServices The command line, the settings and the file system (for the directory of the real
			 * executable); must outlive the service.
			 */
			explicit PlatformManager (PrimaryServices & primaryServices) noexcept;

			PlatformManager (const PlatformManager & copy) = delete;
			PlatformManager (PlatformManager && other) = delete;
			PlatformManager & operator= (const PlatformManager & copy) = delete;
			PlatformManager & operator= (PlatformManager && other) = delete;

			/** @brief Terminates the windowing library and closes the loader when that has not happened. */
			~PlatformManager () override;

			/**
			 * @brief Points the Vulkan loader at the layer directory shipped beside the executable ("vulkan/explicit_layer.d"),
			 * without overriding the user's choices.
			 * @note Changes the environment: call it first in main(), before any thread exists.
			 * @return true when the shipped layer directory was added to the loader's layer search path.
			 */
			static bool prepareVulkanLoaderEnvironment ();

			/** @brief The same preparation for a given directory of the real executable (empty: nothing changes, false). */
			static bool prepareVulkanLoaderEnvironment (const std::filesystem::path & executableDirectory);

			/**
			 * @brief Wakes the main thread's event wait (the windowing library's, or the one waitEvents() runs without it);
			 * a wake-up posted while nobody waits ends the next wait at once. Any thread.
			 */
			static void postEmptyEvent () noexcept;

			/**
			 * @brief Waits for window-system events (their callbacks run inside), at most timeout seconds when it is above 0
			 * and finite, else until an event or postEmptyEvent(). Without the windowing library (a window-less run without
			 * a display) it waits for postEmptyEvent() alone. Main thread.
			 */
			static void waitEvents (double timeout) noexcept;

			/**
			 * @brief Starts the windowing library when it is not yet started: at the start of a run with a window, and on
			 * first need in a window-less one. In a window-less run a refusal (no display server) is traced once, as an
			 * Info; otherwise it is fatal (traced as such). The library belongs to the process: this asks the manager that
			 * runs (an Error when none does).
			 * @return Whether the library is started. Main thread.
			 */
			static bool requireWindowingLibrary ();

			/** @brief Whether the windowing library is initialised (between a successful start and its termination). Any thread. */
			[[nodiscard]]
			static bool isGLFWReady () noexcept;

			/* The windowing platform, meaningful once the library is initialised. */

			[[nodiscard]]
			static bool isMacOS () noexcept;

			[[nodiscard]]
			static bool isWindows () noexcept;

			[[nodiscard]]
			static bool isUsingX11 () noexcept;

			[[nodiscard]]
			static bool isUsingWayland () noexcept;

			[[nodiscard]]
			static bool isLinux () noexcept;

			/** @brief The Vulkan loader opened by the start. */
			[[nodiscard]]
			const Vulkan::Loader & vulkanLoader () const noexcept { return m_vulkanLoader; }

			/** @brief Whether start-up details are traced. */
			[[nodiscard]]
			bool showInformation () const noexcept { return m_showInformation; }

			/**
			 * @brief What the start found of the display a window needs: empty when it found one (or the run is window-less),
			 * else why there is none ("DISPLAY is not set", "the X server ':5' does not answer"). Main thread.
			 */
			[[nodiscard]]
			const std::string & missingDisplay () const noexcept { return m_missingDisplay; }

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Traces where the loader looks for layers (details only: the instance warns of a missing requested layer). */
			void traceLayerSearchPath () const;

			/** @brief requireWindowingLibrary() for this manager. */
			bool startWindowingLibrary ();

			/** @brief The window-less start of the library: a refusal (no display server) is traced once, as an Info. */
			bool startWindowingLibraryQuietly ();

			/** @brief Wakes sleeping displays before the window looks for its monitor (not in a window-less run). */
			void wakeDisplaysForTheWindow ();

			/* Guards the library's start and stop against the readers of s_GLFWReady. */
			static std::shared_mutex s_GLFWAccess;
			/* Written only under the exclusive lock, read only under the shared lock. */
			static bool s_GLFWReady;
			/* The manager between its start and its stop (main thread only). */
			static PlatformManager * s_running;

			PrimaryServices & m_primaryServices;
			Vulkan::Loader m_vulkanLoader;
			GLFWLibrary m_GLFWLibrary;
			/* Held from before the library's connection opens until after it closes (see DisplayHold). */
			PlatformSpecific::DisplayHold m_displayHold;
			bool m_showInformation{false};
			bool m_windowless{false};
			/* A window-less run tells the library's refusal once. */
			bool m_windowingRefusalTold{false};
			/* Why a run with a window found no display, empty when it did. */
			std::string m_missingDisplay;
	};
}
