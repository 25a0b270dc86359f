/*
 * Routes key, character, pointer, button and wheel events to the surfaces of a screen and answers
 * whether one of them consumed the event. Handlers that need the stack take it from
 * inputTargets(), where the last surface is the front one, hence the reversed walks. Pointer
 * events look first for a captured surface, then for the exclusive one, and only then at the
 * stack; keyboard events know no capture. A press consumed on the stack starts the capture and the
 * release of the last held button ends it, so onButtonPress() and onButtonRelease() share the
 * button bits and the pass-through list.
 */
#include "UIScreen.hpp"

#include <ranges>

namespace Ovl::Overlay
{
	namespace
	{
		bool
		takesKeyboard (const Surface & surface) noexcept
		{
			return surface.isVisible() && surface.isListeningKeyboard() && surface.isFocused();
		}

		bool
		takesPointer (const Surface & surface) noexcept
		{
			return surface.isVisible() && surface.isListeningPointer();
		}

		// Maps a button to one bit of a byte, so that held buttons can be kept as a mask: button 0
		// gives 1, button 3 gives 8. The modulo keeps the shift below 8, so button 9 shares the
		// bit of button 1.
		uint8_t
		buttonBit (int32_t button) noexcept
		{
			return static_cast< uint8_t >(1U << (static_cast< uint32_t >(button) % 8U));
		}

		/* Keyboard routing: the exclusive surface alone, else front to back until one consumes. */
		template< typename deliver_t >
		bool
		routeKeyboard (const UIScreen::InputTargets & targets, deliver_t && deliver)
		{
			if ( targets.inputExclusiveSurface != nullptr )
			{
				// An exclusive surface that is hidden, unfocused or not listening leaves the event
				// unconsumed; the stack is not tried in its place.
				return takesKeyboard(*targets.inputExclusiveSurface) && deliver(*targets.inputExclusiveSurface);
			}

			for ( const auto & surface : targets.surfaces | std::views::reverse )
			{
				if ( takesKeyboard(*surface) && deliver(*surface) )
				{
					return true;
				}
			}

			return false;
		}

		/* The first surface, front to back, that takes the pointer, is hit and consumes. */
		template< typename deliver_t >
		bool
		routeHitFrontToBack (const UIScreen::InputTargets & targets, float x, float y, deliver_t && deliver)
		{
			for ( const auto & surface : targets.surfaces | std::views::reverse )
			{
				if ( takesPointer(*surface) && surface->isBelowPoint(x, y) && deliver(*surface) )
				{
					return true;
				}
			}

			return false;
		}

		/* The tap gets a copy of the move unless it is the surface that already had it. */
		void
		tapPointerMove (const UIScreen::InputTargets & targets, const Surface * alreadyServed, float x, float y)
		{
			const auto & tap = targets.pointerMoveTapSurface;

			if ( tap != nullptr && tap.get() != alreadyServed && takesPointer(*tap) )
			{
				// The answer is dropped, so a tap can watch a move here without consuming it.
				static_cast< void >(tap->onPointerMove(x, y));
			}
		}

		/* Enter and move, or leave, for one surface that takes the pointer; answers the move's answer when hit. */
		bool
		hoverAndMove (Surface & surface, bool hit, float x, float y)
		{
			if ( hit )
			{
				if ( !surface.isPointerInside() )
				{
					// The flag reduces a run of hits to one enter, sent before the first move.
					surface.setPointerInside(true);
					surface.onPointerEnter(x, y);
				}

				return surface.onPointerMove(x, y);
			}

			if ( surface.isPointerInside() )
			{
				surface.setPointerInside(false);
				surface.onPointerLeave(x, y);
			}

			return false;
		}
	}

	bool
	UIScreen::onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat) const
	{
		return routeKeyboard(this->inputTargets(), [&] (Surface & surface) { return surface.onKeyPress(key, scancode, modifiers, repeat); });
	}

	bool
	UIScreen::onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers) const
	{
		return routeKeyboard(this->inputTargets(), [&] (Surface & surface) { return surface.onKeyRelease(key, scancode, modifiers); });
	}

	bool
	UIScreen::onCharacterType (uint32_t unicode) const
	{
		return routeKeyboard(this->inputTargets(), [&] (Surface & surface) { return surface.onCharacterType(unicode); });
	}

	bool
	UIScreen::onPointerMove (float x, float y) const
	{
		// Fetched before the capture test because the tap is served during a capture too. If the
		// captured surface no longer takes the pointer, the move follows the normal route while
		// the capture stays set.
		const auto targets = this->inputTargets();

		/* A capture sends the moves to the captured surface, hit or not; hover states wait for its end. */
		if ( const auto captured = m_capturedSurface.lock(); captured != nullptr && takesPointer(*captured) )
		{
			tapPointerMove(targets, captured.get(), x, y);

			return captured->onPointerMove(x, y);
		}

		if ( const auto & exclusive = targets.inputExclusiveSurface; exclusive != nullptr )
		{
			tapPointerMove(targets, exclusive.get(), x, y);

			const bool hit = exclusive->isBelowPoint(x, y);

			if ( !takesPointer(*exclusive) )
			{
				// Without the pointer the surface gets no enter or leave callback, but its flag
				// still follows the position.
				exclusive->setPointerInside(hit);

				return false;
			}

			return hoverAndMove(*exclusive, hit, x, y);
		}

		return this->routePointerMoveThroughStack(targets, x, y);
	}

	// Hover state is kept up during the walk, so surfaces that are missed must be visited too:
	// they may be owed a leave. That is why routeHitFrontToBack() does not fit here.
	bool
	UIScreen::routePointerMoveThroughStack (const InputTargets & targets, float x, float y) const
	{
		const Surface * consumer = nullptr;

		for ( const auto & surface : targets.surfaces | std::views::reverse )
		{
			const bool hit = surface->isBelowPoint(x, y);

			if ( !takesPointer(*surface) )
			{
				surface->setPointerInside(hit);

				continue;
			}

			if ( hoverAndMove(*surface, hit, x, y) )
			{
				consumer = surface.get();

				// Surfaces behind the consumer are not visited and keep their inside flag as it
				// was.
				break;
			}
		}

		tapPointerMove(targets, consumer, x, y);

		return consumer != nullptr;
	}

	bool
	UIScreen::onButtonPress (float x, float y, int32_t button, int32_t modifiers) const
	{
		const auto bit = buttonBit(button);

		if ( const auto captured = m_capturedSurface.lock(); captured != nullptr )
		{
			// A further button joins the running capture without a hit test. It is not added to
			// m_passThroughButtons, since the surfaces above the consumer do not see this press.
			m_capturedButtons |= bit;

			return captured->onButtonPress(x, y, button, modifiers);
		}

		const auto targets = this->inputTargets();

		if ( const auto & exclusive = targets.inputExclusiveSurface; exclusive != nullptr )
		{
			if ( takesPointer(*exclusive) && exclusive->isBelowPoint(x, y) )
			{
				exclusive->setFocused(true);

				return exclusive->onButtonPress(x, y, button, modifiers);
			}

			// A press that misses the exclusive surface takes its focus away, which also stops its
			// keyboard input in routeKeyboard().
			exclusive->setFocused(false);

			return false;
		}

		// Leftovers of an earlier press must go before the walk fills the list again.
		m_passThroughSurfaces.clear();
		m_passThroughButtons = 0;

		for ( const auto & surface : targets.surfaces | std::views::reverse )
		{
			if ( !takesPointer(*surface) || !surface->isBelowPoint(x, y) )
			{
				surface->setFocused(false);

				continue;
			}

			surface->setFocused(true);

			if ( surface->onButtonPress(x, y, button, modifiers) )
			{
				/* The consumer captures the pointer until its last button is released. */
				m_capturedSurface = surface;
				m_capturedButtons = bit;
				m_passThroughButtons = bit;

				return true;
			}

			// Hit but not consuming: remembered in case a surface further back captures, because
			// this one must then get the matching release.
			m_passThroughSurfaces.emplace_back(surface);
		}

		// Nobody consumed, so no capture starts and no release is owed; the release will be routed
		// by its own hit test.
		m_passThroughSurfaces.clear();

		return false;
	}

	bool
	UIScreen::onButtonRelease (float x, float y, int32_t button, int32_t modifiers) const
	{
		const auto bit = buttonBit(button);

		if ( const auto captured = m_capturedSurface.lock(); captured != nullptr )
		{
			const bool answer = captured->onButtonRelease(x, y, button, modifiers);

			/* The surfaces above the consumer saw the press: they are owed its release. */
			if ( (m_passThroughButtons & bit) != 0 )
			{
				for ( const auto & weak : m_passThroughSurfaces )
				{
					if ( const auto surface = weak.lock(); surface != nullptr )
					{
						static_cast< void >(surface->onButtonRelease(x, y, button, modifiers));
					}
				}

				m_passThroughButtons = static_cast< uint8_t >(m_passThroughButtons & ~bit);
			}

			// With buttons 0 and 1 held the mask is 3; releasing button 0 leaves 2 and the capture
			// goes on, releasing button 1 leaves 0 and ends it.
			m_capturedButtons = static_cast< uint8_t >(m_capturedButtons & ~bit);

			if ( m_capturedButtons == 0 )
			{
				m_capturedSurface.reset();
				m_passThroughSurfaces.clear();
				m_passThroughButtons = 0;
			}

			return answer;
		}

		const auto targets = this->inputTargets();

		if ( const auto & exclusive = targets.inputExclusiveSurface; exclusive != nullptr )
		{
			return takesPointer(*exclusive) && exclusive->isBelowPoint(x, y) && exclusive->onButtonRelease(x, y, button, modifiers);
		}

		return routeHitFrontToBack(targets, x, y, [&] (Surface & surface) { return surface.onButtonRelease(x, y, button, modifiers); });
	}

	bool
	UIScreen::onMouseWheel (float x, float y, float xOffset, float yOffset, int32_t modifiers) const
	{
		if ( const auto captured = m_capturedSurface.lock(); captured != nullptr )
		{
			// During a capture the wheel goes to the captured surface wherever the pointer is.
			return captured->onMouseWheel(x, y, xOffset, yOffset, modifiers);
		}

		const auto targets = this->inputTargets();

		if ( const auto & exclusive = targets.inputExclusiveSurface; exclusive != nullptr )
		{
			return takesPointer(*exclusive) && exclusive->isBelowPoint(x, y) && exclusive->onMouseWheel(x, y, xOffset, yOffset, modifiers);
		}

		return routeHitFrontToBack(targets, x, y, [&] (Surface & surface) { return surface.onMouseWheel(x, y, xOffset, yOffset, modifiers); });
	}
}
