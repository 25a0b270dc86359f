#pragma once

#include <cstdint>
#include <vector>

namespace Ovl::Input
{
	class Manager;

	/**
	 * @brief Receives the pointer events of the input manager it is added to (Manager::addPointerListener).
	 * @note Every call runs on the main thread. Positions are in framebuffer pixels from the top-left corner (the
	 * manager's pointer scale applied); while the pointer is locked, moves are deltas for relative-mode listeners and
	 * the other positions are (0.5, 0.5). Each operation returns true when the listener consumed the event, which
	 * ends the dispatch unless the listener propagates. A listener destroyed while registered leaves its managers at
	 * once (even in the middle of a dispatch): it is never called afterwards.
	 */
	class PointerListenerInterface
	{
		public:

			PointerListenerInterface (const PointerListenerInterface & copy) = delete;
			PointerListenerInterface (PointerListenerInterface && other) = delete;
			PointerListenerInterface & operator= (const PointerListenerInterface & copy) = delete;
			PointerListenerInterface & operator= (PointerListenerInterface && other) = delete;

			/** @brief Leaves every manager the listener is still registered with. */
			virtual ~PointerListenerInterface ();

			virtual bool onPointerEnter (float /*x*/, float /*y*/) { return false; }

			virtual bool onPointerLeave (float /*x*/, float /*y*/) { return false; }

			/** @brief An absolute position, or a delta while the pointer is locked (relative mode). */
			virtual bool onPointerMove (float /*x*/, float /*y*/) { return false; }

			virtual bool onButtonPress (float /*x*/, float /*y*/, int32_t /*button*/, int32_t /*modifiers*/) { return false; }

			virtual bool onButtonRelease (float /*x*/, float /*y*/, int32_t /*button*/, int32_t /*modifiers*/) { return false; }

			/** @brief Offsets in wheel notches; a positive vertical offset scrolls up. */
			virtual bool onMouseWheel (float /*x*/, float /*y*/, float /*xOffset*/, float /*yOffset*/, int32_t /*modifiers*/) { return false; }

			[[nodiscard]]
			bool isListening () const noexcept { return m_listening; }

			[[nodiscard]]
			bool isPropagating () const noexcept { return m_propagate; }

			/** @brief Whether the listener takes pointer motion as deltas while the pointer is locked (and no absolute moves). */
			[[nodiscard]]
			bool isRelativeMode () const noexcept { return m_relativeMode; }

			/** @brief With the relative mode: a button press makes this listener receive the pointer events alone until the release. */
			[[nodiscard]]
			bool isTrackingOnPress () const noexcept { return m_trackingOnPress; }

		protected:

			PointerListenerInterface (bool listening, bool propagate, bool relativeMode, bool trackingOnPress) noexcept
				: m_listening{listening}, m_propagate{propagate}, m_relativeMode{relativeMode}, m_trackingOnPress{trackingOnPress}
			{
			}

			void enableListening (bool state) noexcept { m_listening = state; }

			void enablePropagation (bool state) noexcept { m_propagate = state; }

			void enableRelativeMode (bool state) noexcept { m_relativeMode = state; }

			void enableTrackingOnPress (bool state) noexcept { m_trackingOnPress = state; }

			/** @copydoc KeyboardListenerInterface::isEventInjected */
			[[nodiscard]]
			bool isEventInjected () const noexcept;

		private:

			friend class Manager;

			std::vector< Manager * > m_managers;
			bool m_listening;
			bool m_propagate;
			bool m_relativeMode;
			bool m_trackingOnPress;
	};
}
