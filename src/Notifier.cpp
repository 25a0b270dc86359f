/*
 * Shows short texts in a band at the bottom of the overlay and removes them when their time is up.
 * push() only lists a notice; the timer's tick() ages the list, redraws the band through
 * renderNotifications() and shows or hides the surface. m_mutex guards the list, the usable flag
 * and the shared pointers, while the surface's buffer mutex guards the pixmap and the text writer.
 * Where both are held, the buffer mutex is taken first. onInitialize() builds the screen, surface
 * and timer, and release() undoes them for both a failed start and onTerminate().
 */
#include "Notifier.hpp"

#include <limits>

#include "Graphics/FontResource.hpp"
#include "Overlay/Manager.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Resources/Types.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		constexpr auto TracerTag{Notifier::ClassId};

		/* The band: the full width, the bottom tenth of the window (top-left origin). */
		constexpr Overlay::Surface::Rectangle BandGeometry{0.0F, 0.9F, 1.0F, 1.0F};

		/* A pixmap the notifier can write into. */
		bool
		isDrawable (const Overlay::Framebuffer::Pixmap & pixmap) noexcept
		{
			return pixmap.isValid() && pixmap.width() != 0 && pixmap.height() != 0;
		}
	}

	Notifier::Notifier (Overlay::Manager & overlayManager, uint32_t tickInterval) noexcept
		: ServiceInterface{ClassId},
		m_overlayManager{overlayManager},
		m_tickInterval{tickInterval}
	{
		m_textProcessor.setColor(TextColor);
		m_textProcessor.setLineSpacing(0);
	}

	Notifier::~Notifier ()
	{
		/* The tick reaches the members: the timer goes (joined) before any of them. */
		m_timerRegistration.reset();
	}

	int32_t
	Notifier::storedDisplayTime (uint32_t displayTime) noexcept
	{
		// A plain cast would make a very long time negative, and the next tick would drop the
		// notice: 3000000000 is stored as 2147483647 instead.
		constexpr auto Longest = static_cast< uint32_t >(std::numeric_limits< int32_t >::max());

		return static_cast< int32_t >(displayTime > Longest ? Longest : displayTime);
	}

	std::string
	Notifier::composeText (const std::vector< Notice > & notices)
	{
		std::string text;

		// Walked backwards so that the newest notice comes first: pushing A, then B, gives B above
		// A, each ending with a line break.
		for ( auto notice = notices.rbegin(); notice != notices.rend(); ++notice )
		{
			text += notice->first;
			text += '\n';
		}

		return text;
	}

	void
	Notifier::push (const std::string & text, uint32_t displayTime)
	{
		const Base::MutexLock lock{m_mutex};

		if ( !m_usable )
		{
			return;
		}

		m_notices.emplace_back(text, storedDisplayTime(displayTime));
	}

	void
	Notifier::clear ()
	{
		{
			const Base::MutexLock lock{m_mutex};

			m_notices.clear();
		}

		this->clearDisplay(Base::PixelFactory::Transparent);
	}

	void
	Notifier::clearDisplay (const Base::PixelFactory::Color< float > & color) const
	{
		const auto surface = this->surface();

		if ( surface == nullptr )
		{
			return;
		}

		{
			const Base::MutexLock lock{surface->bufferMutex()};

			auto & pixmap = surface->activeFramebuffer().pixmap;

			if ( !isDrawable(pixmap) )
			{
				return;
			}

			pixmap.fill(color);
		}

		publish(*surface);
	}

	void
	Notifier::renderNotifications ()
	{
		std::shared_ptr< Overlay::Surface > surface;

		{
			const Base::MutexLock lock{m_mutex};

			// The copied pointer keeps the surface alive for this drawing even if release()
			// empties m_surface meanwhile.
			surface = m_surface;
		}

		if ( surface == nullptr )
		{
			return;
		}

		{
			const Base::MutexLock bufferLock{surface->bufferMutex()};

			/* A surface waiting for its new size is drawn by the next tick or the resize notification. */
			if ( surface->appliedGeneration() != surface->requestedGeneration() )
			{
				return;
			}

			auto & pixmap = surface->activeFramebuffer().pixmap;

			if ( !isDrawable(pixmap) )
			{
				return;
			}

			/* The pixmap may have been rebuilt at another size since the last drawing. */
			m_textProcessor.setPixmap(&pixmap);

			pixmap.fill(BackgroundColor);

			std::string text;

			{
				const Base::MutexLock lock{m_mutex};

				// Composed here and not in tick(), so a redraw after a resize also shows the
				// notices listed at that moment.
				text = composeText(m_notices);
			}

			if ( !text.empty() )
			{
				static_cast< void >(m_textProcessor.write(text));
			}
		}

		publish(*surface);
	}

	void
	Notifier::tick ()
	{
		std::shared_ptr< Overlay::Surface > surface;
		bool empty = false;

		{
			const Base::MutexLock lock{m_mutex};

			if ( !m_usable || m_notices.empty() )
			{
				return;
			}

			/* A notice with time left loses a period; one without is removed. */
			for ( auto notice = m_notices.begin(); notice != m_notices.end(); )
			{
				if ( notice->second > 0 )
				{
					// The last subtraction may go below zero, which the test treats like zero. A
					// time of two periods thus survives two ticks and goes at the third; a time of
					// 0 goes at the next tick.
					notice->second -= static_cast< int32_t >(TickPeriod);

					++notice;
				}
				else
				{
					notice = m_notices.erase(notice);
				}
			}

			empty = m_notices.empty();
			surface = m_surface;
		}

		if ( surface == nullptr )
		{
			return;
		}

		if ( empty )
		{
			surface->setVisible(false);
		}
		else
		{
			this->renderNotifications();

			surface->setVisible(true);
		}

		// renderNotifications() can return without publishing, and the hiding branch does not
		// publish, so the visibility change is signalled here.
		surface->notifyChange();
	}

	std::vector< Notifier::Notice >
	Notifier::notices () const
	{
		const Base::MutexLock lock{m_mutex};

		return m_notices;
	}

	std::shared_ptr< Overlay::Surface >
	Notifier::surface () const
	{
		const Base::MutexLock lock{m_mutex};

		return m_surface;
	}

	bool
	Notifier::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & /*data*/)
	{
		if ( observable == nullptr || !observable->is(Base::ObservableTrait::getClassUID(Overlay::Manager::ClassId)) )
		{
			return false;
		}

		if ( notificationCode == Overlay::Manager::OverlayResized )
		{
			this->renderNotifications();
		}

		return true;
	}

	void
	Notifier::publish (Overlay::Surface & surface)
	{
		// Cleared before the signal, so that whoever reacts to it finds the new pixels still to be
		// uploaded. Callers come here after releasing the buffer mutex.
		surface.setContentUploaded(false);
		surface.notifyChange();
	}

	bool
	Notifier::onInitialize ()
	{
		if ( !m_overlayManager.usable() )
		{
			TraceError{TracerTag} << "The overlay manager is not usable to build the notifier !";

			return false;
		}

		this->observe(&m_overlayManager);

		auto screen = m_overlayManager.createScreen(ScreenName, false, false);

		if ( screen == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a screen !";

			this->release(nullptr);

			return false;
		}

		auto surface = screen->createSurface(SurfaceName, BandGeometry, false);

		if ( surface == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a surface !";

			// The screen is passed as an argument because m_screen is not set until later in this
			// method.
			this->release(screen);

			return false;
		}

		std::shared_ptr< Graphics::FontResource > font;

		if ( auto * fonts = m_overlayManager.resourceManager().container< Graphics::FontResource >(); fonts != nullptr )
		{
			font = fonts->getResource(Resources::Default, false);
		}

		if ( font == nullptr )
		{
			TraceWarning{TracerTag} << "No default font: the notices show without their text !";
		}

		{
			const Base::MutexLock bufferLock{surface->bufferMutex()};

			auto & pixmap = surface->activeFramebuffer().pixmap;

			if ( isDrawable(pixmap) )
			{
				pixmap.fill(Base::PixelFactory::Transparent);

				m_textProcessor.setPixmap(&pixmap);
			}

			m_textProcessor.setGlyphArray(font != nullptr ? font->font().glyphs(FontSize) : nullptr);
		}

		publish(*surface);

		{
			const Base::MutexLock lock{m_mutex};

			m_screen = screen;
			m_surface = surface;
			// The font is kept because the text writer points at its glyphs, which must live as
			// long as it does so.
			m_font = font;
		}

		// With an interval of 0 no timer runs, and notices age only when tick() is called
		// directly.
		if ( m_tickInterval != 0 )
		{
			m_timerRegistration = this->createTimer([this] (uint32_t /*identifier*/) {
				this->tick();

				return false;
			}, m_tickInterval, false, true);

			if ( !m_timerRegistration )
			{
				TraceError{TracerTag} << "Unable to start the notifier's timer !";

				this->release(screen);

				return false;
			}
		}

		if ( !m_overlayManager.enableScreen(ScreenName) )
		{
			this->release(screen);

			return false;
		}

		const Base::MutexLock lock{m_mutex};

		// Set last: ticks may already be running, and until now they returned at once.
		m_usable = true;

		return true;
	}

	bool
	Notifier::onTerminate ()
	{
		std::shared_ptr< Overlay::UIScreen > screen;

		{
			const Base::MutexLock lock{m_mutex};

			m_usable = false;
			screen = m_screen;
		}

		/* The notices stay listed until the destructor. */
		this->release(screen);

		return true;
	}

	// The caller must hold neither mutex: the first step waits for a running tick, which may
	// itself need both to finish.
	void
	Notifier::release (const std::shared_ptr< Overlay::UIScreen > & screen)
	{
		/* Waits for a running tick. */
		m_timerRegistration.reset();

		std::shared_ptr< Overlay::Surface > surface;
		std::shared_ptr< Graphics::FontResource > font;

		{
			const Base::MutexLock lock{m_mutex};

			// Swapped into locals so that the references held here go at the end of the method,
			// after the writer has let go of pixmap and glyphs and with no lock held.
			surface.swap(m_surface);
			font.swap(m_font);
			m_screen.reset();
		}

		/* The writer must not keep pointing into the pixmap and the glyphs about to go. */
		if ( surface != nullptr )
		{
			const Base::MutexLock bufferLock{surface->bufferMutex()};

			m_textProcessor.setPixmap(nullptr);
			m_textProcessor.setGlyphArray(nullptr);
		}

		/* The band leaves the overlay with the notifier: nothing stale stays on screen, and a later start finds the names free. */
		if ( screen != nullptr && m_overlayManager.findScreen(ScreenName) == screen )
		{
			// Reached only when the name still leads to this very screen, so another screen
			// registered under it is left alone.
			static_cast< void >(m_overlayManager.destroyScreen(ScreenName));
		}

		this->forget(&m_overlayManager);
	}
}
