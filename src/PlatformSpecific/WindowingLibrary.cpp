#include "WindowingLibrary.hpp"

#include <array>
#include <cmath>

namespace Ovl::PlatformSpecific::WindowingLibrary
{
	namespace
	{
		constexpr size_t PixelCount{static_cast< size_t >(NotAllowedCursorSize) * NotAllowedCursorSize};

		/* A red ring with a bar from the top left to the bottom right, outlined in white so that it
		 * reads on dark and light backgrounds alike. */
		std::array< unsigned char, PixelCount * 4 >
		drawNotAllowed () noexcept
		{
			constexpr int Size{NotAllowedCursorSize};
			constexpr float Centre{(Size - 1) * 0.5F};
			constexpr float Outer{Size * 0.5F - 2.0F};
			constexpr float Inner{Outer - 3.0F};
			std::array< bool, PixelCount > red{};

			for ( int y = 0; y < Size; ++y )
			{
				for ( int x = 0; x < Size; ++x )
				{
					const float dx = static_cast< float >(x) - Centre;
					const float dy = static_cast< float >(y) - Centre;
					const float radius = std::sqrt(dx * dx + dy * dy);
					/* Distance to the diagonal x = y. */
					const float barDistance = std::abs(dx - dy) * 0.70710678F;

					red[static_cast< size_t >(y * Size + x)] = (radius >= Inner && radius <= Outer) || (radius < Inner && barDistance <= 1.5F);
				}
			}

			const auto isRed = [&red] (int x, int y) {
				return x >= 0 && y >= 0 && x < Size && y < Size && red[static_cast< size_t >(y * Size + x)];
			};

			std::array< unsigned char, PixelCount * 4 > pixels{};

			for ( int y = 0; y < Size; ++y )
			{
				for ( int x = 0; x < Size; ++x )
				{
					auto * pixel = &pixels[static_cast< size_t >(y * Size + x) * 4];

					if ( isRed(x, y) )
					{
						pixel[0] = 220;
						pixel[1] = 20;
						pixel[2] = 20;
						pixel[3] = 255;

						continue;
					}

					for ( int oy = -1; oy <= 1; ++oy )
					{
						for ( int ox = -1; ox <= 1; ++ox )
						{
							if ( isRed(x + ox, y + oy) )
							{
								pixel[0] = 255;
								pixel[1] = 255;
								pixel[2] = 255;
								pixel[3] = 255;
							}
						}
					}
				}
			}

			return pixels;
		}
	}

	int
	getPlatform () noexcept
	{
		return GLFW_PLATFORM_X11;
	}

	void
	initVulkanLoader (PFN_vkGetInstanceProcAddr /*getInstanceProcAddr*/) noexcept
	{
		/* The installed library has no way to receive the entry point: it opens "libvulkan.so.1"
		 * itself, and the dynamic linker hands it the library already opened by that name. */
	}

	const unsigned char *
	notAllowedCursorPixels () noexcept
	{
		static const auto pixels = drawNotAllowed();

		return pixels.data();
	}

	GLFWcursor *
	createStandardCursor (int shape) noexcept
	{
		if ( shape != GLFW_NOT_ALLOWED_CURSOR )
		{
			return glfwCreateStandardCursor(shape);
		}

		const GLFWimage image{NotAllowedCursorSize, NotAllowedCursorSize, const_cast< unsigned char * >(notAllowedCursorPixels())};

		return glfwCreateCursor(&image, NotAllowedCursorSize / 2, NotAllowedCursorSize / 2);
	}
}
