#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Ovl::Overlay
{
	/**
	 * @brief The overlay's drawing space: the window framebuffer in pixels, its HDPI scale and the size in points.
	 * @note A plain record owned by the overlay manager. Screens and surfaces keep a reference to it and read it at each
	 * use; the manager writes it on the main thread while holding its video-memory mutex.
	 */
	struct FramebufferProperties final
	{
		uint32_t framebufferWidth{0};
		uint32_t framebufferHeight{0};
		float scaleX{1.0F};
		float scaleY{1.0F};
		float inverseScaleX{1.0F};
		float inverseScaleY{1.0F};
		float resolutionWidth{0.0F};
		float resolutionHeight{0.0F};

		/** @brief Back to (0, 0, 1, 1, 1, 1, 0, 0). */
		void reset () noexcept;

		/**
		 * @brief Replaces each scale that is not a finite number above 0 by 1, then derives the inverse scales and the
		 * resolution in points (framebuffer size × inverse scale).
		 */
		void updateScaledResolution () noexcept;

		/** @brief Sets the framebuffer size and the scales, then updateScaledResolution(). */
		void
		set (uint32_t width, uint32_t height, float newScaleX, float newScaleY) noexcept
		{
			framebufferWidth = width;
			framebufferHeight = height;
			scaleX = newScaleX;
			scaleY = newScaleY;

			this->updateScaledResolution();
		}
	};

	std::ostream & operator<< (std::ostream & out, const FramebufferProperties & properties);

	[[nodiscard]]
	std::string to_string (const FramebufferProperties & properties);
}
