#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/ObserverTrait.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/TextProcessor.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/Thread.hpp"
#include "Base/Time/EventTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl::Graphics
{
	class FontResource;
}

namespace Ovl::Overlay
{
	class Manager;
	class Surface;
	class UIScreen;
}

namespace Ovl
{
	/**
	 * @brief Shows short text notices in a translucent band across the bottom tenth of the window, newest on top, each
	 * for its display time. A timer ages the notices every 500 ms, redraws the band and hides it once the list is empty.
	 * @note Draws through the overlay service: the UI screen "NotifierScreen" holding the surface "Notifier", written with
	 * the resource manager's default font. push(), clear(), the accessors and tick() may be called from any thread;
	 * initialize() and terminate() on the overlay manager's main thread. Lock order: the surface's buffer mutex, then
	 * the notifier's mutex; the notifier's mutex is never held while drawing.
	 */
	class Notifier final : public ServiceInterface, public Base::ObserverTrait, public Base::Time::EventTrait< uint32_t, std::milli >
	{
		public:

			/** @brief The class identifier, service name and trace tag. */
			static constexpr auto ClassId{"NotifierService"};

			/** @brief The overlay objects the notifier draws on. */
			static constexpr auto ScreenName{"NotifierScreen"};
			static constexpr auto SurfaceName{"Notifier"};

			/** @brief The time one tick takes off every notice, in milliseconds, and the production timer's period. */
			static constexpr uint32_t TickPeriod{500};

			/** @brief The display time of the engine's own notices, in milliseconds. */
			static constexpr uint32_t DefaultDisplayTime{3000};

			/** @brief The pixel size of the glyphs the notices are written with. */
			static constexpr uint32_t FontSize{16};

			/** @brief The band behind the text and the text's colour. */
			static constexpr Base::PixelFactory::Color< float > BackgroundColor{Base::PixelFactory::TranslucentDarkGrey};
			static constexpr Base::PixelFactory::Color< float > TextColor{Base::PixelFactory::White};

			/** @brief One notice: its text and its remaining display time in milliseconds. */
			using Notice = std::pair< std::string, int32_t >;

			/**
			 * @brief An unstarted notifier drawing through the overlay manager, which must outlive it.
			 * @param tickInterval The period of the timer that calls tick(), in milliseconds; 0 starts no timer and leaves
			 * the ticks to the owner (tests drive them). Each tick takes TickPeriod off every notice whatever the interval.
			 */
			explicit Notifier (Overlay::Manager & overlayManager, uint32_t tickInterval = TickPeriod) noexcept;

			Notifier (const Notifier & copy) = delete;
			Notifier (Notifier && other) = delete;
			Notifier & operator= (const Notifier & copy) = delete;
			Notifier & operator= (Notifier && other) = delete;

			/** @brief Stops the timer (waiting for a running tick), then releases the notices and the references. */
			~Notifier () override;

			/**
			 * @brief Appends a notice shown from the next tick for about that long; draws nothing by itself. Any thread.
			 * @note Dropped silently while the notifier is not started. Display times beyond the largest signed 32-bit value
			 * are clamped to it (about 24.8 days).
			 */
			void push (const std::string & text, uint32_t displayTime = DefaultDisplayTime);

			/** @brief Drops every notice and makes the band transparent; its visibility is left as it is. Any thread. */
			void clear ();

			/** @brief Fills the band with a colour and publishes it; nothing without a surface. Any thread. */
			void clearDisplay (const Base::PixelFactory::Color< float > & color) const;

			/**
			 * @brief Draws the notices, newest on the top line, over the band's background and publishes it. Any thread.
			 * @note Skipped, silently, without a surface, while the surface waits for a resize, or when its pixmap is empty.
			 */
			void renderNotifications ();

			/**
			 * @brief The timer's work: ages every notice by TickPeriod, removes the ones that had no time left, then hides the
			 * band when the list became empty or redraws and shows it. Nothing when no notice is listed or when not started.
			 * @note The timer's thread, or the owner's when the notifier was built without a timer.
			 */
			void tick ();

			/** @brief A copy of the notices, oldest first. Any thread. */
			[[nodiscard]]
			std::vector< Notice > notices () const;

			/** @brief The surface the notices are drawn on; null when not started. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Overlay::Surface > surface () const;

			/** @brief Whether a timer drives the ticks (a running notifier built with a non-zero interval). Any thread. */
			[[nodiscard]]
			bool isTimerRunning () const noexcept { return this->timerCount() != 0; }

			/** @brief The notice time as stored: the display time, clamped to the largest signed 32-bit value. */
			[[nodiscard]]
			static int32_t storedDisplayTime (uint32_t displayTime) noexcept;

			/** @brief The text drawn for the notices (oldest first in the list): newest first, one line feed after each. */
			[[nodiscard]]
			static std::string composeText (const std::vector< Notice > & notices);

			/** @brief Answers the overlay manager: a resized framebuffer redraws the notices. Other observables are left. */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Marks the surface's content for upload and asks for a redraw. */
			static void publish (Overlay::Surface & surface);

			/** @brief Stops the timer (waiting for a running tick), drops the references, removes the screen when given and stops observing. */
			void release (const std::shared_ptr< Overlay::UIScreen > & screen);

			Overlay::Manager & m_overlayManager;
			std::shared_ptr< Overlay::UIScreen > m_screen;
			std::shared_ptr< Overlay::Surface > m_surface;
			std::shared_ptr< Graphics::FontResource > m_font;
			/* Guarded by the surface's buffer mutex. */
			Base::PixelFactory::TextProcessor m_textProcessor;
			mutable Base::Mutex m_mutex;
			std::vector< Notice > m_notices;
			bool m_usable{false};
			const uint32_t m_tickInterval;
			Base::ScopedRegistration m_timerRegistration;
	};
}
