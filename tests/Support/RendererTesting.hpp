#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Resources/Manager.hpp"
#include "Support/PlatformTesting.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The engine's start-up chain up to the renderer: platform manager, Vulkan instance (validation layer with a
	 * guard failing the test on validation errors), window, then the renderer service; stopped in reverse.
	 * @note Needs the GPU environment (a display and lavapipe). Build it inside a test; pass "-W" for a window-less run.
	 * The resource manager is built, not started: the renderer only holds it (a test that starts it has it stopped first).
	 */
	class RendererHarness final
	{
		public:

			/**
			 * @param items The command line after the binary path (the layer option is added).
			 * @param validation Whether the validation layer and its guard are on (benchmarks measure without them).
			 */
			explicit RendererHarness (std::vector< std::string > items = {}, bool validation = true) : m_platform{std::move(items), validation} { }

			RendererHarness (const RendererHarness &) = delete;
			RendererHarness & operator= (const RendererHarness &) = delete;

			~RendererHarness () { this->stop(); }

			/** @brief Starts the platform, the instance, the window and the renderer; false when one fails. */
			bool
			start ()
			{
				return m_platform.startPlatform() && m_platform.startWindow() && m_renderer.initialize();
			}

			/** @brief Stops a started resource manager as the core does: background work, unused resources, then its own stop. */
			void
			stopResources ()
			{
				if ( m_resources.usable() )
				{
					m_resources.stopBackgroundWork();
					static_cast< void >(m_resources.unloadUnusedResources());
					static_cast< void >(m_resources.terminate());
				}
			}

			/** @brief Stops the resource manager when a test started it, the renderer, then the rest. */
			void
			stop ()
			{
				this->stopResources();

				if ( m_renderer.usable() )
				{
					m_renderer.terminate();
				}

				m_platform.stop();
			}

			[[nodiscard]]
			PlatformHarness & platform () noexcept { return m_platform; }

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_renderer; }

			/** @brief The resource manager (the renderer's service provider for GPU resources); built, not started. */
			[[nodiscard]]
			Resources::Manager & resources () noexcept { return m_resources; }

		private:

			PlatformHarness m_platform;
			Resources::Manager m_resources{m_platform.primaryServices()};
			Graphics::Renderer m_renderer{m_platform.primaryServices(), m_resources, m_platform.instance(), m_platform.window()};
	};

	/**
	 * @brief The image the renderer's swap chain presented last, as RGBA8 rows (the chain's images hold B, G, R, A), after
	 * the device went idle. Empty, with a test failure, when it cannot be read back.
	 */
	[[nodiscard]]
	inline std::vector< uint8_t >
	presentedImage (Graphics::Renderer & renderer)
	{
		const auto & swapChain = renderer.swapChain();
		renderer.device()->waitIdle("presentedImage");

		Base::PixelFactory::Pixmap< uint8_t > pixmap;
		EXPECT_TRUE(renderer.transferManager().downloadImage(*swapChain->frames()[renderer.acquiredImageIndex()].colorImage, swapChain->finalColorLayout(), VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

		std::vector< uint8_t > rgba(pixmap.data().begin(), pixmap.data().end());

		for ( size_t pixel = 0; pixel + 3 < rgba.size(); pixel += 4 )
		{
			std::swap(rgba[pixel], rgba[pixel + 2]);
		}

		return rgba;
	}
}
