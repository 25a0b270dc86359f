#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "Abstract.hpp"
#include "Base/Thread.hpp"
#include "Scenes/RenderStateSlotCount.hpp"
#include "Scenes/SkyState.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that drives a scene's sky: it keeps the sky state it applied and publishes it into each
	 * render-state slot, where the scene hands it to the renderer (Scene::skyStateForRendering). Its entity's scene
	 * takes the last clock linked as its own.
	 * @note The astronomy (the sun, the moons and the planets from the clock's time, its options and the lights it binds)
	 * is not built yet: the clock publishes the sky it is given (setSkyState), and its construction says so once.
	 * setSkyState and the running switch take any thread; processLogics and publishStateForRendering run on the logics
	 * thread, publishedSkyState on the rendering thread for the slot it draws. The log tag is "CelestialClock".
	 */
	class CelestialClock final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("CelestialClock", Abstract);

			CelestialClock (std::string name, AbstractEntity & parentEntity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief The sky applied from now on, published from the next publication. Any thread. */
			void setSkyState (const SkyState & state) noexcept;

			/** @brief A copy of the sky applied last; the default (not valid) state until one is applied. Any thread. */
			[[nodiscard]] SkyState skyState () const noexcept;

			/** @brief While running, each logic cycle counts one cycle of the clock's time; a new clock stands still. Any thread. */
			void setRunning (bool state) noexcept { m_running.store(state); }

			[[nodiscard]] bool isRunning () const noexcept { return m_running.load(); }

			/** @brief The logic cycles counted while running. */
			[[nodiscard]] uint64_t cycleCount () const noexcept { return m_cycleCount.load(); }

			/** @brief Counts the cycle while running. Logics thread. */
			void processLogics (Scene & scene) noexcept override;

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

			/** @brief Copies the sky applied last into the slot; a slot past the three is a contract violation. Logics thread. */
			void publishStateForRendering (uint32_t slot) noexcept override;

			/**
			 * @brief The sky published into a slot (the default state before the first publication there); a slot past the
			 * three is a contract violation. Rendering thread, for the slot the hand-off gave it.
			 */
			[[nodiscard]] const SkyState & publishedSkyState (uint32_t slot) const noexcept;

		private:

			mutable Base::Mutex m_skyMutex;
			SkyState m_skyState;
			std::array< SkyState, RenderStateSlotCount > m_publishedSkyStates{};
			std::atomic_bool m_running{false};
			std::atomic< uint64_t > m_cycleCount{0};
	};
}
