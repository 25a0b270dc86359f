#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/Thread.hpp"
#include "FramebufferProperties.hpp"
#include "Input/KeyboardListenerInterface.hpp"
#include "Input/PointerListenerInterface.hpp"
#include "ServiceInterface.hpp"
#include "UIScreen.hpp"

namespace Ovl
{
	class PrimaryServices;
	class Window;
}

namespace Ovl::Input
{
	class Manager;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics::Geometry
{
	class IndexedVertexResource;
}

namespace Ovl::Tessaline
{
	class Program;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSetLayout;
	class LayoutManager;
}

namespace Ovl::Overlay
{
	/**
	 * @brief The overlay service: named UI screens of host-painted surfaces, uploaded on the rendering thread, drawn over
	 * the finished frame, and routed the input first (priority pointer listener and keyboard listener of the input manager).
	 * @note Screens are created and destroyed on the thread that built the manager (the main thread; refused elsewhere).
	 * updateVideoMemory() and render() run on the rendering thread; onWindowResized(), enable() and the input on the main
	 * thread; visibility changes and look-ups on any thread. Screens are drawn back to front and tried front to back in
	 * their order: their depth (UIScreen::setDepth), then their creation order. Lock order: the video-memory mutex before
	 * the screens mutex. No notification leaves the manager while the video-memory mutex is held.
	 */
	class Manager final : public ServiceInterface, public Base::ObserverTrait, public Base::ObservableTrait, public Input::KeyboardListenerInterface, public Input::PointerListenerInterface
	{
		public:

			/** @brief The class identifier, service name and trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("OverlayManagerService");

			/** @brief The name of the quad geometry every surface is drawn with. */
			static constexpr auto QuadGeometryName{"OverlayQuad"};

			/** @brief Settings keys. */
			static constexpr auto EnableUploadStatisticsKey{"Core/Video/Overlay/EnableUploadStatistics"};
			static constexpr auto ForceScaleKey{"Core/Video/Overlay/ForceScale"};
			static constexpr auto ScaleXKey{"Core/Video/Overlay/ScaleX"};
			static constexpr auto ScaleYKey{"Core/Video/Overlay/ScaleY"};

			/** @brief The notifications sent to the observers. */
			enum NotificationCode : int32_t
			{
				/** @brief Payload: std::shared_ptr< UIScreen > of the new screen. */
				ScreenCreated = 0,
				/** @brief Payload: std::shared_ptr< UIScreen > of the screen, before its removal. */
				ScreenDestroying = 1,
				/** @brief Payload: the screen's name (std::string), after its removal. */
				ScreenDestroyed = 2,
				/** @brief Payload: std::array< uint32_t, 2 >, the window's framebuffer size. */
				OverlayResized = 3,
				/** @brief No payload: something needs a new frame. */
				RedrawRequested = 4,
				/** @brief Payload: std::array< float, 2 >, the new scale. */
				ScaleChanged = 5
			};

			/** @brief What the screens' redraw callbacks reach the manager through, without keeping it alive. */
			struct RedrawLink
			{
				std::atomic< Manager * > manager{nullptr};
				std::atomic_int32_t users{0};
			};

			/** @brief A screen and the input it may take, copied under the screens mutex. */
			struct InputTargets
			{
				/** @brief Every screen, front first (the order input tries them). */
				std::vector< std::shared_ptr< UIScreen > > screens;
				std::shared_ptr< UIScreen > inputExclusiveScreen;
			};

			/**
			 * @brief An unstarted service that observes the renderer's window.
			 * @note The references must outlive the service. The renderer is the resource manager's graphics renderer.
			 */
			Manager (PrimaryServices & primaryServices, Resources::Manager & resourceManager) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Severs the redraw link and leaves the input manager. */
			~Manager () override;

			/* Service and wiring. */

			/** @brief The resource manager the overlay was built with (the writers of surfaces take their fonts there). Any thread. */
			[[nodiscard]]
			Resources::Manager & resourceManager () const noexcept { return m_resourceManager; }

			/**
			 * @brief Registers (true) or unregisters (false) the listeners, and asks for a redraw when a screen is shown;
			 * Warning and nothing else before the start. Main thread.
			 */
			void enable (Input::Manager & inputManager, bool state);

			[[nodiscard]]
			bool isEnabled () const noexcept { return m_enabled.load(std::memory_order_acquire); }

			/** @brief Makes every later screen callback inert and waits for the running ones. */
			void severRedrawLink ();

			/* Screens. */

			/**
			 * @brief A new hidden screen on top of the screens of depth 0 (no redraw: nothing shows until it is enabled).
			 * @return Null, traced, on another thread than the owner's or for a name in use.
			 */
			std::shared_ptr< UIScreen > createScreen (const std::string & name, bool listensToKeyboard, bool listensToPointer);

			/** @brief Removes the screen (also from the input exclusivity); false, traced, on another thread or for an unknown name. */
			bool destroyScreen (const std::string & name);

			/** @brief Removes every screen (owner thread only). */
			void clearScreens ();

			/** @brief Shows the screen; false with a Warning for an unknown name. */
			bool enableScreen (const std::string & name);

			/** @brief Inverts the screen's visibility; false with a Warning for an unknown name. */
			bool toggleScreen (const std::string & name);

			/** @brief Hides the screen; false with a Warning for an unknown name. */
			bool disableScreen (const std::string & name);

			/** @brief Hides every screen. */
			void disableAllScreens ();

			/** @brief Puts the screen above every other screen (the highest depth, the latest in the order); false with a Warning for an unknown name. */
			bool bringScreenOnTop (const std::string & name);

			/** @brief Every screen's name, back to front. */
			[[nodiscard]]
			std::vector< std::string > screensNameList () const;

			/** @brief The visible screens' names, back to front. */
			[[nodiscard]]
			std::vector< std::string > activeScreensNameList () const;

			/** @brief The screen or null, silently. */
			[[nodiscard]]
			std::shared_ptr< UIScreen > findScreen (const std::string & name) const;

			/** @brief The screen or null with a Warning. */
			[[nodiscard]]
			std::shared_ptr< UIScreen > screen (const std::string & name);

			[[nodiscard]]
			std::shared_ptr< const UIScreen > screen (const std::string & name) const;

			/** @brief Gives the screen the whole input; false, traced, for an unknown name (the former one stays). */
			bool setInputExclusiveScreen (const std::string & name);

			/** @brief Ends any input exclusivity. */
			void clearInputExclusiveScreen ();

			/** @brief The screen that has the whole input, or null. */
			[[nodiscard]]
			std::shared_ptr< UIScreen > inputExclusiveScreen () const;

			[[nodiscard]]
			InputTargets inputTargets () const;

			/* Drawing space, updates and drawing. */

			/** @brief Reads the window's framebuffer size and scale (or the forced scale of the settings). */
			void updateFramebufferProperties ();

			/** @brief The live drawing-space record. */
			[[nodiscard]]
			const FramebufferProperties & framebufferProperties () const noexcept { return m_framebufferProperties; }

			/** @brief Uploads the visible screens' surfaces (rendering thread, before each frame). */
			void updateVideoMemory ();

			/** @brief Follows a changed window: new drawing space, every surface re-evaluates its size (main thread). */
			bool onWindowResized ();

			/** @brief Records every visible screen's surfaces, back to front, inside the frame's pass (rendering thread). */
			void render (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer) const;

			/** @brief One overlay program: premultiplied alpha or not, BGRA order or not; null, traced, on failure. */
			[[nodiscard]]
			std::shared_ptr< Tessaline::Program > generateShaderProgram (bool premultipliedAlpha, bool bgra) const;

			/**
			 * @brief Whether the program of those flags exists. The programs are made on the rendering thread by the first
			 * update (or drawing) that meets a shown screen with a shown surface and those flags, not at the start. Any thread.
			 */
			[[nodiscard]]
			bool hasProgram (bool premultipliedAlpha, bool bgra) const;

			/** @brief The descriptor-set layout of one surface ("OverlayManagerService"): one combined image sampler for the fragment stage. Null on failure. */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager);

			/** @brief The program index of a screen's flags: premultiplied + 2 × BGRA. */
			[[nodiscard]]
			static constexpr size_t programIndex (bool premultipliedAlpha, bool bgra) noexcept { return (premultipliedAlpha ? 1U : 0U) + (bgra ? 2U : 0U); }

			/**
			 * @brief Sorts screens into the drawing order: depth, then creation order (back first).
			 * @note The order never depends on names or on the hash map.
			 */
			static void sortBackToFront (std::vector< std::shared_ptr< UIScreen > > & screens);

			/* Input listener (main thread). */

			bool onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat) override;

			bool onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers) override;

			bool onCharacterType (uint32_t unicode) override;

			bool onPointerMove (float x, float y) override;

			bool onButtonPress (float x, float y, int32_t button, int32_t modifiers) override;

			bool onButtonRelease (float x, float y, int32_t button, int32_t modifiers) override;

			bool onMouseWheel (float x, float y, float xOffset, float yOffset, int32_t modifiers) override;

			/** @brief Writes the upload statistics of the screens of the snapshot when due (inside updateVideoMemory()). */
			void dumpUploadStatistics ();

			/** @brief The text of one surface's statistics line over the elapsed seconds; empty when it did not upload. */
			[[nodiscard]]
			static std::string uploadStatisticsLine (const std::string & surfaceName, const Surface::UploadCounters & counters, double seconds);

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/** @brief The renderer reached through the resource manager; null before it attached. */
			[[nodiscard]]
			Graphics::Renderer * renderer () const noexcept;

			/** @brief Whether the calling thread is the owner; Error naming the refused operation otherwise. */
			[[nodiscard]]
			bool isOwnerThread (const char * operationName) const;

			/** @brief A redraw notification now, or after the update when called from the updating thread. */
			void requestRedraw ();

			/** @brief Whether a shown screen exists (a redraw changes nothing otherwise). */
			[[nodiscard]]
			bool hasVisibleScreen () const;

			/** @brief Sends the redraw deferred during an update. */
			void flushRedrawRequest ();

			/** @brief Removes the entry only if the name still maps to that screen; releases its exclusivity. */
			bool eraseScreen (const std::string & name, const std::shared_ptr< UIScreen > & screen);

			/** @brief Under the screens mutex: the snapshot, back to front. */
			void snapshotScreens ();

			/** @brief Sets a screen's visibility through a function; Warning with the verb when the name is unknown. */
			bool changeVisibility (const std::string & name, const char * failure, bool (*change) (bool visible));

			/**
			 * @brief The program of a screen's flags, made at its first request; null when it cannot be made (traced once:
			 * a failed program is not tried again before the next start). Under the video-memory mutex.
			 */
			const Tessaline::Program * programFor (const UIScreen & screen) const;

			/** @brief The input walk of every listener operation. */
			template< typename deliver_t >
			bool routeInput (bool keyboard, deliver_t && deliver) const;

			PrimaryServices & m_primaryServices;
			Resources::Manager & m_resourceManager;
			FramebufferProperties m_framebufferProperties;
			std::shared_ptr< Graphics::Geometry::IndexedVertexResource > m_quadGeometry;
			/* Made at their first use; guarded by the video-memory mutex. */
			mutable std::array< std::shared_ptr< Tessaline::Program >, 4 > m_programs;
			mutable std::array< bool, 4 > m_programAttempted{};
			std::unordered_map< std::string, std::shared_ptr< UIScreen > > m_screens;
			std::vector< std::shared_ptr< UIScreen > > m_screensSnapshot;
			std::shared_ptr< UIScreen > m_inputExclusiveScreen;
			mutable Base::Mutex m_videoMemoryMutex;
			mutable Base::Mutex m_screensMutex;
			std::thread::id m_ownerThread;
			std::atomic< std::thread::id > m_updatingThread{};
			std::atomic_bool m_redrawRequestedDuringUpdate{false};
			std::shared_ptr< RedrawLink > m_redrawLink;
			Base::ScopedRegistration m_keyboardRegistration;
			Base::ScopedRegistration m_pointerRegistration;
			std::atomic_bool m_enabled{false};
			bool m_uploadStatisticsEnabled{false};
			std::chrono::steady_clock::time_point m_lastStatisticsTime;
			uint64_t m_nextCreationSerial{0};
			Window * m_observedWindow{nullptr};
	};
}
