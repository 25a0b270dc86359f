#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Overlay/Surface.hpp"
#include "Overlay/UIScreen.hpp"
#include "Support/RendererTesting.hpp"

namespace Ovl::Overlay::Tests
{
	/** @brief What the probes were called with, in call order: "<surface>:<hook>". */
	using EventLog = std::vector< std::string >;

	/**
	 * @brief A surface without GPU objects that records its input hooks: its createOnHardware() hides the base one, so a
	 * screen creates it without a device. Consumes the hooks listed in `consumes` ("move", "press", "release", "wheel", "key").
	 */
	class ProbeSurface final : public Surface
	{
		public:

			ProbeSurface (const FramebufferProperties & properties, std::string name, const Rectangle & geometry, bool visible, EventLog * log, std::vector< std::string > consumes = {})
				: Surface{properties, std::move(name), geometry, visible}, m_log{log}, m_consumes{std::move(consumes)}
			{
				this->setListeningKeyboard(true);
				this->setListeningPointer(true);
			}

			/** @brief Stands for the GPU creation; runs the hook when one is set. */
			bool
			createOnHardware (Graphics::Renderer & /*renderer*/)
			{
				return onCreate ? onCreate() : true;
			}

			bool onKeyPress (int32_t, int32_t, int32_t, bool) override { return this->record("key"); }

			bool onCharacterType (uint32_t) override { return this->record("char"); }

			void onPointerEnter (float, float) override { static_cast< void >(this->record("enter")); }

			void onPointerLeave (float, float) override { static_cast< void >(this->record("leave")); }

			bool onPointerMove (float, float) override { return this->record("move"); }

			bool onButtonPress (float, float, int32_t, int32_t) override { return this->record("press"); }

			bool onButtonRelease (float, float, int32_t, int32_t) override { return this->record("release"); }

			bool onMouseWheel (float, float, float, float, int32_t) override { return this->record("wheel"); }

			/** @brief Runs instead of the GPU creation. */
			inline static std::function< bool () > onCreate;

		private:

			bool
			record (const std::string & hook)
			{
				if ( m_log != nullptr )
				{
					m_log->push_back(this->name() + ":" + hook);
				}

				return std::ranges::find(m_consumes, hook) != m_consumes.end();
			}

			EventLog * m_log;
			std::vector< std::string > m_consumes;
	};

	/** @brief A surface with the base input hooks (they answer the blocks-events flag), created without a device. */
	class PlainSurface final : public Surface
	{
		public:

			using Surface::Surface;

			bool createOnHardware (Graphics::Renderer & /*renderer*/) { return true; }
	};

	/** @brief A screen on an unstarted renderer, owned by the calling thread, over a 1000 × 500 px framebuffer. */
	class ScreenFixture
	{
		public:

			ScreenFixture ()
			{
				properties.set(1000, 500, 1.0F, 1.0F);
			}

			/** @brief A probe at a rectangle in normalised coordinates. */
			std::shared_ptr< ProbeSurface >
			add (const std::string & name, Surface::Rectangle rectangle = {0.0F, 0.0F, 1.0F, 1.0F}, std::vector< std::string > consumes = {})
			{
				return screen.createSurface< ProbeSurface >(name, rectangle, true, &log, std::move(consumes));
			}

			Ovl::Tests::RendererHarness harness{{"-W"}};
			FramebufferProperties properties;
			UIScreen screen{"HUD", properties, harness.renderer(), true, true, std::this_thread::get_id()};
			EventLog log;
	};
}
