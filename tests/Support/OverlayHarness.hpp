#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Input/Manager.hpp"
#include "Overlay/Manager.hpp"
#include "Overlay/Surface.hpp"
#include "Resources/Manager.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A window on lavapipe, in a scratch home, with a started input manager and a started overlay manager wired to
	 * it (as the core has them); stopped in reverse. Build it inside a test.
	 */
	class OverlayHarness final
	{
		public:

			OverlayHarness () = default;

			OverlayHarness (const OverlayHarness &) = delete;
			OverlayHarness & operator= (const OverlayHarness &) = delete;

			~OverlayHarness () { this->stop(); }

			/**
			 * @brief Starts the window at that size with the swap chain cleared to the colour, the resource manager when
			 * containers are declared, the input manager and the overlay manager, sized to the window.
			 * @return false, with a test failure naming the step, at the first step that fails.
			 */
			bool
			start (uint32_t width, uint32_t height, const Base::PixelFactory::Color< float > & clearColor, const std::function< void (Resources::Manager & resources) > & declareContainers = {})
			{
				m_environment.redirectHome(m_scratch.path().string());

				if ( !m_harness.platform().primaryServices().initialize() )
				{
					return fail("the primary services");
				}

				auto & settings = m_harness.platform().settings();
				settings.set< int >("Core/Video/Window/Width", static_cast< int >(width));
				settings.set< int >("Core/Video/Window/Height", static_cast< int >(height));

				if ( !m_harness.start() || m_harness.renderer().swapChain() == nullptr )
				{
					return fail("the renderer and its swap chain");
				}

				m_harness.renderer().swapChain()->setClearColor(clearColor);

				if ( declareContainers )
				{
					declareContainers(m_harness.resources());

					if ( !m_harness.resources().initialize() )
					{
						return fail("the resource manager");
					}
				}

				m_input = std::make_unique< Input::Manager >(m_harness.platform().primaryServices(), m_harness.platform().window());

				if ( !m_input->initialize() )
				{
					return fail("the input manager");
				}

				m_overlay = std::make_unique< Overlay::Manager >(m_harness.platform().primaryServices(), m_harness.resources());

				if ( !m_overlay->initialize() )
				{
					return fail("the overlay manager");
				}

				m_overlay->enable(*m_input, true);

				if ( !m_overlay->isEnabled() || !m_overlay->onWindowResized() )
				{
					return fail("the overlay's wiring");
				}

				return true;
			}

			/** @brief Waits for the device, then stops the overlay, the input and the resource manager (the renderer goes with the harness). */
			void
			stop ()
			{
				if ( m_harness.renderer().device() != nullptr )
				{
					m_harness.renderer().device()->waitIdle("OverlayHarness");
				}

				if ( m_overlay != nullptr && m_overlay->usable() )
				{
					m_overlay->terminate();
				}

				m_overlay.reset();

				if ( m_input != nullptr && m_input->usable() )
				{
					m_input->terminate();
				}

				m_input.reset();

				/* The containers go before the renderer and the device, also when the manager was never started: the
				 * resources a test made in them (a compass's spheres, the fonts) hold device buffers. */
				auto & resources = m_harness.resources();
				resources.stopBackgroundWork();
				static_cast< void >(resources.unloadUnusedResources());
				static_cast< void >(resources.terminate());
			}

			[[nodiscard]]
			RendererHarness & harness () noexcept { return m_harness; }

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

			[[nodiscard]]
			Input::Manager & input () noexcept { return *m_input; }

			[[nodiscard]]
			Overlay::Manager & overlay () noexcept { return *m_overlay; }

		private:

			static bool
			fail (const char * step)
			{
				ADD_FAILURE() << "Unable to start " << step << ".";

				return false;
			}

			ScratchDirectory m_scratch;
			ScopedEnvironment m_environment;
			RendererHarness m_harness;
			std::unique_ptr< Input::Manager > m_input;
			std::unique_ptr< Overlay::Manager > m_overlay;
	};

	/** @brief Renders on a thread of its own as the engine's rendering thread does: overlay update, then the frame with the overlay. */
	class OverlayFrameLoop final
	{
		public:

			OverlayFrameLoop (Graphics::Renderer & renderer, Overlay::Manager & overlay)
				: m_thread{[&renderer, &overlay] (const std::stop_token & stop) {
					while ( !stop.stop_requested() )
					{
						overlay.updateVideoMemory();
						static_cast< void >(renderer.beginFrame());
						renderer.renderFrame(nullptr, &overlay, nullptr);
						std::this_thread::sleep_for(std::chrono::milliseconds{1});
					}
				}}
			{

			}

		private:

			std::jthread m_thread;
	};

	/** @brief One frame captured by the renderer while frames are drawn with the overlay, read back as RGB (empty, with a test failure, when none came). */
	[[nodiscard]]
	inline Base::PixelFactory::Pixmap< uint8_t >
	captureOverlayFrame (Graphics::Renderer & renderer, Overlay::Manager & overlay)
	{
		Graphics::FrameCapture::Result result;

		{
			const OverlayFrameLoop loop{renderer, overlay};

			result = renderer.captureFrames(1, false, std::chrono::milliseconds{10000}, 0, {});
		}

		Base::PixelFactory::Pixmap< uint8_t > pixmap;

		EXPECT_TRUE(result.success) << result.error;

		if ( result.success && result.files.size() == 1 )
		{
			EXPECT_TRUE(Base::PixelFactory::FileIO::read(result.files[0], pixmap));
			std::filesystem::remove(result.files[0]);
		}

		return pixmap;
	}

	/** @brief An RGBA source pixel over an RGB destination with a straight alpha, as bytes. */
	[[nodiscard]]
	inline std::array< uint8_t, 3 >
	blendOver (const uint8_t * source, const std::array< uint8_t, 3 > & destination)
	{
		const auto alpha = static_cast< float >(source[3]) / 255.0F;
		std::array< uint8_t, 3 > result{};

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			result[channel] = static_cast< uint8_t >(std::lround(static_cast< float >(source[channel]) * alpha + static_cast< float >(destination[channel]) * (1.0F - alpha)));
		}

		return result;
	}

	/** @brief A surface's RGBA pixels at its normalised place in the frame. */
	using OverlayLayer = std::pair< Overlay::Surface::Rectangle, const Base::PixelFactory::Pixmap< uint8_t > * >;

	/** @brief Every pixel of an RGB capture within 3 of the reference: the background, then each layer blended in drawing order. */
	inline void
	expectOverlayComposite (const Base::PixelFactory::Pixmap< uint8_t > & captured, const std::array< uint8_t, 3 > & background, const std::vector< OverlayLayer > & layers)
	{
		ASSERT_EQ(captured.channelCount(), 3U);

		const auto width = captured.width();
		const auto height = captured.height();
		size_t mismatches = 0;
		std::string first;

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				auto expected = background;

				for ( const auto & [rectangle, pixmap] : layers )
				{
					const auto left = static_cast< uint32_t >(std::lround(rectangle.left * static_cast< float >(width)));
					const auto top = static_cast< uint32_t >(std::lround(rectangle.top * static_cast< float >(height)));

					if ( x >= left && y >= top && x - left < pixmap->width() && y - top < pixmap->height() )
					{
						expected = blendOver(pixmap->row(y - top) + static_cast< size_t >(x - left) * 4, expected);
					}
				}

				const auto * actual = captured.row(y) + static_cast< size_t >(x) * 3;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					if ( std::abs(static_cast< int >(actual[channel]) - static_cast< int >(expected[channel])) > 3 )
					{
						if ( mismatches == 0 )
						{
							first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(channel) + ": " + std::to_string(actual[channel]) + " instead of " + std::to_string(expected[channel]);
						}

						++mismatches;
					}
				}
			}
		}

		EXPECT_EQ(mismatches, 0U) << "first: " << first;
	}
}
