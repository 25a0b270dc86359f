/*
 * Derives the overlay's size in points from the framebuffer's pixels and the display scale, and
 * prints the record as text.
 */
#include "FramebufferProperties.hpp"

#include <cmath>
#include <sstream>

namespace Ovl::Overlay
{
	void
	FramebufferProperties::reset () noexcept
	{
		*this = FramebufferProperties{};
	}

	void
	FramebufferProperties::updateScaledResolution () noexcept
	{
		// NaN fails the finite test, and zero or a negative scale fails the second one, so the
		// divisions below never get a zero divisor.
		const auto sanitize = [] (float scale) {
			return std::isfinite(scale) && scale > 0.0F ? scale : 1.0F;
		};

		scaleX = sanitize(scaleX);
		scaleY = sanitize(scaleY);
		inverseScaleX = 1.0F / scaleX;
		inverseScaleY = 1.0F / scaleY;
		// 2560 pixels at scale 2 give an inverse of 0.5 and 1280 points.
		resolutionWidth = static_cast< float >(framebufferWidth) * inverseScaleX;
		resolutionHeight = static_cast< float >(framebufferHeight) * inverseScaleY;
	}

	std::ostream &
	operator<< (std::ostream & out, const FramebufferProperties & properties)
	{
		return out <<
			"Framebuffer size : " << properties.framebufferWidth << "x" << properties.framebufferHeight << "px\n"
			"Screen scaling (HDPI). X : " << properties.scaleX << ", Y : " << properties.scaleY << "\n"
			"Resolution : " << properties.resolutionWidth << "x" << properties.resolutionHeight << "pt\n";
	}

	std::string
	to_string (const FramebufferProperties & properties)
	{
		std::ostringstream output;
		output << properties;

		return output.str();
	}
}
