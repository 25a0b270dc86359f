/*
 * Keeps the overlay's named screens, decides their order and routes input to them. Screens are
 * created and destroyed on the owner thread, while lookups work on copies taken under the screens
 * mutex, so that observers and input handlers run without that lock and may call back into the
 * manager. A change on a screen travels through its callback and the shared redraw link to
 * requestRedraw(), which notifies the observers or defers to the end of a running update. Start-up
 * prepares the drawing space, the quad and the descriptor layout; termination cuts the event
 * sources before it releases the screens, the programs and the quad.
 */
#include "Manager.hpp"

#include <algorithm>
#include <ranges>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Input/Manager.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl::Overlay
{
	static constexpr auto TracerTag{Manager::ClassId};

	// The constructing thread becomes the owner thread that isOwnerThread() checks against. A
	// missing renderer is accepted here: onInitialize() then starts observing the window, and
	// fails if there is still no renderer.
	Manager::Manager (PrimaryServices & primaryServices, Resources::Manager & resourceManager) noexcept
		: ServiceInterface{ClassId},
		KeyboardListenerInterface{true, false, true},
		PointerListenerInterface{true, false, false, true},
		m_primaryServices{primaryServices},
		m_resourceManager{resourceManager},
		m_ownerThread{std::this_thread::get_id()},
		m_redrawLink{std::make_shared< RedrawLink >()}
	{
		m_redrawLink->manager.store(this, std::memory_order_release);

		if ( auto * renderer = this->renderer(); renderer != nullptr )
		{
			m_observedWindow = &renderer->window();

			this->observe(m_observedWindow);
		}
	}

	Manager::~Manager ()
	{
		// Cut first, before the members that a late screen callback would use are destroyed. After
		// onTerminate() the link is already null and this changes nothing.
		this->severRedrawLink();

		m_keyboardRegistration.reset();
		m_pointerRegistration.reset();
	}

	Graphics::Renderer *
	Manager::renderer () const noexcept
	{
		return m_resourceManager.graphicsRenderer();
	}

	bool
	Manager::isOwnerThread (const char * operationName) const
	{
		if ( std::this_thread::get_id() == m_ownerThread )
		{
			return true;
		}

		TraceError{TracerTag} << "Manager::" << operationName << "() refused: the screens are created and destroyed on the overlay's main thread only.";

		return false;
	}

	bool
	Manager::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & /*data*/)
	{
		if ( observable->is(getClassUID(Window::ClassId)) )
		{
			// Other window codes are accepted without effect; a resize is handled by
			// onWindowResized().
			if ( notificationCode == Window::Created )
			{
				this->updateFramebufferProperties();
			}

			return true;
		}

		return false;
	}

	void
	Manager::enable (Input::Manager & inputManager, bool state)
	{
		// Refused before any listener is registered, so an unstarted manager receives no input.
		if ( !this->usable() )
		{
			TraceWarning{TracerTag} << "The overlay manager is not available !";

			return;
		}

		if ( state )
		{
			m_keyboardRegistration = inputManager.addKeyboardListener(this);
			m_pointerRegistration = inputManager.addPointerListener(this, true);
		}
		else
		{
			m_keyboardRegistration.reset();
			m_pointerRegistration.reset();
		}

		// updateVideoMemory() and render() both test this flag. Clearing it stops uploads and
		// drawing, yet each screen keeps its own visibility for the next time the overlay is
		// enabled.
		m_enabled.store(state, std::memory_order_release);

		/* Only a shown screen changes the frame: an overlay without one draws nothing either way. */
		if ( this->hasVisibleScreen() )
		{
			this->requestRedraw();
		}
	}

	bool
	Manager::hasVisibleScreen () const
	{
		const Base::MutexLock lock{m_screensMutex};

		return std::ranges::any_of(m_screens, [] (const auto & entry) { return entry.second->isVisible(); });
	}

	// Detaches the screens' callbacks from the manager, then waits for the user count to reach
	// zero. It must not be called from inside such a callback, whose own count would keep the wait
	// from ending.
	void
	Manager::severRedrawLink ()
	{
		if ( m_redrawLink == nullptr )
		{
			return;
		}

		m_redrawLink->manager.store(nullptr, std::memory_order_release);

		/* A callback that already holds the link finishes before the manager goes away. */
		for ( auto users = m_redrawLink->users.load(std::memory_order_acquire); users != 0; users = m_redrawLink->users.load(std::memory_order_acquire) )
		{
			// Sleeps until the count differs from the value just read; the loop then reads it
			// again, because one callback may have left while another is still running.
			m_redrawLink->users.wait(users, std::memory_order_acquire);
		}
	}

	// A request made by the thread that is inside an update pass is noted for
	// flushRedrawRequest(). A request from another thread, or outside a pass, is notified at once.
	void
	Manager::requestRedraw ()
	{
		if ( m_updatingThread.load(std::memory_order_acquire) == std::this_thread::get_id() )
		{
			m_redrawRequestedDuringUpdate.store(true, std::memory_order_release);

			return;
		}

		this->notify(RedrawRequested);
	}

	void
	Manager::flushRedrawRequest ()
	{
		// Reading and clearing in one step turns several requests made during a pass into one
		// notification, and a request that arrives afterwards is kept for the next flush.
		if ( m_redrawRequestedDuringUpdate.exchange(false, std::memory_order_acq_rel) )
		{
			this->notify(RedrawRequested);
		}
	}

	bool
	Manager::onInitialize ()
	{
		auto * renderer = this->renderer();

		if ( renderer == nullptr )
		{
			TraceError{TracerTag} << "Unable to generate a geometry for UI surfaces !";

			return false;
		}

		// Still null when the renderer did not exist at construction; the test prevents a second
		// registration otherwise.
		if ( m_observedWindow == nullptr )
		{
			m_observedWindow = &renderer->window();

			this->observe(m_observedWindow);
		}

		this->updateFramebufferProperties();

		m_quadGeometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(m_resourceManager, QuadGeometryName, Graphics::Geometry::EnablePrimaryTextureCoordinates);

		if ( !m_quadGeometry->load(Base::VertexFactory::ShapeGenerator::generateScreenQuad< float, uint32_t >()) || !m_quadGeometry->isCreated() )
		{
			TraceError{TracerTag} << "Unable to generate a geometry for UI surfaces !";

			// render() takes a null quad as nothing to draw, so a failed start must not leave a
			// half-made geometry behind.
			m_quadGeometry.reset();

			return false;
		}

		/* The programs are made at their first use: a frame without a shown screen draws none of them. Their layout is
		 * made now, so that a renderer that cannot make it refuses the start-up as before. */
		if ( getDescriptorSetLayout(renderer->layoutManager()) == nullptr )
		{
			TraceError{TracerTag} << "Unable to generate an overlay manager shader program !";

			m_quadGeometry.reset();

			return false;
		}

		m_uploadStatisticsEnabled = m_primaryServices.settings().getOrSetDefault< bool >(EnableUploadStatisticsKey, false);
		// Starts the first statistics interval here, so that its rates cover only the time since
		// start-up.
		m_lastStatisticsTime = std::chrono::steady_clock::now();

		if ( m_uploadStatisticsEnabled )
		{
			TraceInfo{TracerTag} << "Overlay GPU upload statistics enabled (" << EnableUploadStatisticsKey << ").";
		}

		return true;
	}

	bool
	Manager::onTerminate ()
	{
		if ( m_observedWindow != nullptr )
		{
			this->forget(m_observedWindow);

			m_observedWindow = nullptr;
		}

		// Comes before the screens are released, so that changes they report while going away no
		// longer lead to a redraw request.
		this->severRedrawLink();

		m_keyboardRegistration.reset();
		m_pointerRegistration.reset();
		m_enabled.store(false, std::memory_order_release);

		std::unordered_map< std::string, std::shared_ptr< UIScreen > > screens;

		{
			const Base::MutexLock videoLock{m_videoMemoryMutex};
			const Base::MutexLock lock{m_screensMutex};

			// The swap empties the registry under the locks and leaves the last registry
			// references in the local map.
			screens.swap(m_screens);
			// Cleared as well, since this reference alone would keep its screen alive.
			m_inputExclusiveScreen.reset();
		}

		/* The screens (and their surfaces) are released here, outside the locks. */
		screens.clear();

		{
			const Base::MutexLock videoLock{m_videoMemoryMutex};

			// render() reads the table under the same mutex, so no recording is using a program
			// when its reference is dropped. The attempt flags go too; otherwise programFor()
			// would go on returning null.
			m_programs.fill(nullptr);
			m_programAttempted.fill(false);
		}

		m_quadGeometry.reset();

		return true;
	}

	/* Screens. */

	std::shared_ptr< UIScreen >
	Manager::createScreen (const std::string & name, bool listensToKeyboard, bool listensToPointer)
	{
		if ( !this->isOwnerThread("createScreen") )
		{
			return nullptr;
		}

		auto * renderer = this->renderer();

		if ( renderer == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the UI screen '" << name << "' : there is no renderer !";

			return nullptr;
		}

		std::shared_ptr< UIScreen > screen;

		{
			const Base::MutexLock lock{m_screensMutex};

			if ( m_screens.contains(name) )
			{
				TraceError{TracerTag} << "An UI screen named '" << name << "' already exists !";

				return nullptr;
			}

			// The screen keeps a reference to m_framebufferProperties, so a caller holding the
			// returned pointer has to let go of it before the manager is destroyed.
			screen = std::make_shared< UIScreen >(name, m_framebufferProperties, *renderer, listensToKeyboard, listensToPointer, m_ownerThread);
			// The serial settles the order of screens of equal depth: the later one is in front.
			screen->setCreationSerial(m_nextCreationSerial++);
			// A weak pointer, because a screen held by a caller can outlive the manager and its
			// link; the callback then returns without doing anything.
			screen->setChangeCallback([weakLink = std::weak_ptr< RedrawLink >{m_redrawLink}] () {
				const auto link = weakLink.lock();

				if ( link == nullptr )
				{
					return;
				}

				// Counted before the manager pointer is read and released after the call, as
				// severRedrawLink() waits for this count.
				link->users.fetch_add(1, std::memory_order_acq_rel);

				if ( auto * manager = link->manager.load(std::memory_order_acquire); manager != nullptr )
				{
					manager->requestRedraw();
				}

				link->users.fetch_sub(1, std::memory_order_acq_rel);
				// Wakes a severRedrawLink() that sleeps on the count.
				link->users.notify_all();
			});

			m_screens.emplace(name, screen);
		}

		/* The screen is born hidden: the frame does not change until it is shown (which asks for the redraw). */
		this->notify(ScreenCreated, screen);

		return screen;
	}

	// Removes the entry only if the name still belongs to this very screen. The caller's lookup
	// and this call take the lock separately, and in between an observer may have destroyed the
	// screen and created another under the same name.
	bool
	Manager::eraseScreen (const std::string & name, const std::shared_ptr< UIScreen > & screen)
	{
		const Base::MutexLock lock{m_screensMutex};

		const auto position = m_screens.find(name);

		if ( position == m_screens.end() || position->second != screen )
		{
			return false;
		}

		m_screens.erase(position);

		/* A destroyed screen takes its exclusivity with it: the input goes back to the other screens. */
		if ( m_inputExclusiveScreen == screen )
		{
			m_inputExclusiveScreen.reset();
		}

		return true;
	}

	bool
	Manager::destroyScreen (const std::string & name)
	{
		if ( !this->isOwnerThread("destroyScreen") )
		{
			return false;
		}

		const auto screen = this->findScreen(name);

		if ( screen == nullptr )
		{
			TraceError{TracerTag} << "Unable to find '" << name << "' UI screen to erase it !";

			return false;
		}

		// Sent while the screen is still registered, so observers can find it and release what
		// they hold on it. ScreenDestroyed follows after the removal and carries only the name.
		this->notify(ScreenDestroying, screen);

		// An observer of the notification above may have destroyed the screen itself; this call
		// then returns false and sends no second ScreenDestroyed.
		if ( !this->eraseScreen(name, screen) )
		{
			TraceWarning{TracerTag} << "The UI screen '" << name << "' was destroyed by another caller meanwhile.";

			return false;
		}

		this->notify(ScreenDestroyed, name);

		// The local shared pointer keeps the erased screen readable. A hidden one was not in the
		// frame, so its removal needs no redraw.
		if ( screen->isVisible() )
		{
			this->requestRedraw();
		}

		return true;
	}

	void
	Manager::clearScreens ()
	{
		if ( !this->isOwnerThread("clearScreens") )
		{
			return;
		}

		// Works on a copy, since the observers notified in the loop may create or destroy screens.
		// A screen they create meanwhile is not in the copy and stays.
		std::vector< std::shared_ptr< UIScreen > > screens;

		{
			const Base::MutexLock lock{m_screensMutex};

			for ( const auto & entry : m_screens )
			{
				screens.push_back(entry.second);
			}
		}

		sortBackToFront(screens);

		bool visibleRemoved = false;

		for ( const auto & screen : screens )
		{
			this->notify(ScreenDestroying, screen);

			if ( this->eraseScreen(screen->name(), screen) )
			{
				visibleRemoved |= screen->isVisible();

				this->notify(ScreenDestroyed, screen->name());
			}
		}

		// One request for the whole batch, and none when all the removed screens were hidden.
		if ( visibleRemoved )
		{
			this->requestRedraw();
		}
	}

	// Common part of enabling, disabling and toggling: the function receives the current
	// visibility and returns the new one. No lock is held during the change, because
	// notifyChange() can lead to observers that call the manager again. The change is reported
	// even if the visibility stays the same.
	bool
	Manager::changeVisibility (const std::string & name, const char * failure, bool (*change) (bool visible))
	{
		const auto screen = this->findScreen(name);

		if ( screen == nullptr )
		{
			TraceWarning{TracerTag} << "Unable to find the UI screen '" << name << "' to " << failure << " !";

			return false;
		}

		screen->setVisible(change(screen->isVisible()));
		screen->notifyChange();

		return true;
	}

	bool
	Manager::enableScreen (const std::string & name)
	{
		return this->changeVisibility(name, "activate it", [] (bool) { return true; });
	}

	bool
	Manager::toggleScreen (const std::string & name)
	{
		return this->changeVisibility(name, "toggle it", [] (bool visible) { return !visible; });
	}

	bool
	Manager::disableScreen (const std::string & name)
	{
		return this->changeVisibility(name, "disable it", [] (bool) { return false; });
	}

	void
	Manager::disableAllScreens ()
	{
		for ( const auto & screen : this->inputTargets().screens )
		{
			screen->setVisible(false);
			screen->notifyChange();
		}
	}

	// Gives the screen the highest depth in use and a fresh serial. With depths 0, 5 and 5, the
	// screen at 0 moves to 5 and, having the latest serial, sorts after both others: it is drawn
	// last and offered input first.
	bool
	Manager::bringScreenOnTop (const std::string & name)
	{
		const auto screen = this->findScreen(name);

		if ( screen == nullptr )
		{
			TraceWarning{TracerTag} << "Unable to find the UI screen '" << name << "' to bring it on top !";

			return false;
		}

		{
			const Base::MutexLock lock{m_screensMutex};

			int32_t highest = screen->depth();

			for ( const auto & entry : m_screens )
			{
				highest = std::max(highest, entry.second->depth());
			}

			/* The highest depth, and the latest in the creation order among the screens of that depth. */
			screen->setDepth(highest);
			screen->setCreationSerial(m_nextCreationSerial++);
		}

		// Called after the lock is released, as the callback may end in an observer that needs the
		// screens mutex.
		screen->notifyChange();

		return true;
	}

	// Orders by depth, then by serial. Serials are not reused, so two screens never tie and the
	// result does not depend on the map's iteration order. Depths 1, 0, 0 with serials 0, 1, 2
	// give the serial order 1, 2, 0.
	void
	Manager::sortBackToFront (std::vector< std::shared_ptr< UIScreen > > & screens)
	{
		std::ranges::sort(screens, [] (const auto & lhs, const auto & rhs) {
			const auto lhsDepth = lhs->depth();
			const auto rhsDepth = rhs->depth();

			return lhsDepth != rhsDepth ? lhsDepth < rhsDepth : lhs->creationSerial() < rhs->creationSerial();
		});
	}

	std::vector< std::string >
	Manager::screensNameList () const
	{
		auto screens = this->inputTargets().screens;

		// inputTargets() lists the front screen first; reversed, the names run from back to front.
		std::ranges::reverse(screens);

		std::vector< std::string > names;

		for ( const auto & screen : screens )
		{
			names.push_back(screen->name());
		}

		return names;
	}

	std::vector< std::string >
	Manager::activeScreensNameList () const
	{
		auto screens = this->inputTargets().screens;

		std::ranges::reverse(screens);

		std::vector< std::string > names;

		for ( const auto & screen : screens )
		{
			if ( screen->isVisible() )
			{
				names.push_back(screen->name());
			}
		}

		return names;
	}

	// Silent when the name is unknown, unlike screen(), which warns. The shared pointer keeps the
	// screen alive after the lock is released, even if it is erased right away.
	std::shared_ptr< UIScreen >
	Manager::findScreen (const std::string & name) const
	{
		const Base::MutexLock lock{m_screensMutex};

		const auto position = m_screens.find(name);

		return position != m_screens.end() ? position->second : nullptr;
	}

	std::shared_ptr< UIScreen >
	Manager::screen (const std::string & name)
	{
		auto screen = this->findScreen(name);

		if ( screen == nullptr )
		{
			TraceWarning{TracerTag} << "There is no screen named '" << name << "' !";
		}

		return screen;
	}

	std::shared_ptr< const UIScreen >
	Manager::screen (const std::string & name) const
	{
		// Casting the constness away is sound because the other overload only looks up and traces.
		return const_cast< Manager * >(this)->screen(name);
	}

	bool
	Manager::setInputExclusiveScreen (const std::string & name)
	{
		const auto screen = this->screen(name);

		if ( screen == nullptr )
		{
			return false;
		}

		const Base::MutexLock lock{m_screensMutex};

		/* Removed meanwhile: an erased screen never becomes exclusive. */
		if ( const auto position = m_screens.find(name); position == m_screens.end() || position->second != screen )
		{
			return false;
		}

		// Visibility is not required. A hidden screen can be made exclusive, and input then
		// reaches no screen until it is shown or the exclusivity is cleared.
		m_inputExclusiveScreen = screen;

		return true;
	}

	void
	Manager::clearInputExclusiveScreen ()
	{
		const Base::MutexLock lock{m_screensMutex};

		m_inputExclusiveScreen.reset();
	}

	std::shared_ptr< UIScreen >
	Manager::inputExclusiveScreen () const
	{
		const Base::MutexLock lock{m_screensMutex};

		return m_inputExclusiveScreen;
	}

	// Copies the screens and the exclusive one under a single lock, so that both describe the same
	// moment, then sorts front to back without it.
	Manager::InputTargets
	Manager::inputTargets () const
	{
		InputTargets targets;

		{
			const Base::MutexLock lock{m_screensMutex};

			targets.screens.reserve(m_screens.size());

			for ( const auto & entry : m_screens )
			{
				targets.screens.push_back(entry.second);
			}

			targets.inputExclusiveScreen = m_inputExclusiveScreen;
		}

		sortBackToFront(targets.screens);
		std::ranges::reverse(targets.screens);

		return targets;
	}

	/* Input. */

	template< typename deliver_t >
	bool
	Manager::routeInput (bool keyboard, deliver_t && deliver) const
	{
		// Delivery runs on this copy with no lock held, so a handler may create, destroy or
		// reorder screens; the change takes effect from the next event.
		const auto targets = this->inputTargets();

		const auto accepts = [keyboard] (const UIScreen & screen) {
			return screen.isVisible() && (keyboard ? screen.isListeningKeyboard() : screen.isListeningPointer()) && screen.hasSurfaces();
		};

		if ( targets.inputExclusiveScreen != nullptr )
		{
			// The exclusive screen is the sole candidate: if it does not accept or consume the
			// event, the result is false and the others are not tried.
			return accepts(*targets.inputExclusiveScreen) && deliver(*targets.inputExclusiveScreen);
		}

		for ( const auto & screen : targets.screens )
		{
			// The front screen is asked first. If it returns false the event goes on to the next
			// one behind it; the first true ends the search.
			if ( accepts(*screen) && deliver(*screen) )
			{
				return true;
			}
		}

		return false;
	}

	bool
	Manager::onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat)
	{
		// True selects the keyboard listeners, false the pointer ones. Capturing by reference
		// works because the delivery ends before routeInput() returns.
		return this->routeInput(true, [&] (const UIScreen & screen) { return screen.onKeyPress(key, scancode, modifiers, repeat); });
	}

	bool
	Manager::onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers)
	{
		return this->routeInput(true, [&] (const UIScreen & screen) { return screen.onKeyRelease(key, scancode, modifiers); });
	}

	bool
	Manager::onCharacterType (uint32_t unicode)
	{
		return this->routeInput(true, [&] (const UIScreen & screen) { return screen.onCharacterType(unicode); });
	}

	bool
	Manager::onPointerMove (float x, float y)
	{
		return this->routeInput(false, [&] (const UIScreen & screen) { return screen.onPointerMove(x, y); });
	}

	bool
	Manager::onButtonPress (float x, float y, int32_t button, int32_t modifiers)
	{
		return this->routeInput(false, [&] (const UIScreen & screen) { return screen.onButtonPress(x, y, button, modifiers); });
	}

	bool
	Manager::onButtonRelease (float x, float y, int32_t button, int32_t modifiers)
	{
		return this->routeInput(false, [&] (const UIScreen & screen) { return screen.onButtonRelease(x, y, button, modifiers); });
	}

	bool
	Manager::onMouseWheel (float x, float y, float xOffset, float yOffset, int32_t modifiers)
	{
		// The wheel follows the pointer rules, so a front screen that consumes it keeps it from
		// those behind.
		return this->routeInput(false, [&] (const UIScreen & screen) { return screen.onMouseWheel(x, y, xOffset, yOffset, modifiers); });
	}
}
