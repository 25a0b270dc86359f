#pragma once

#include <ostream>

namespace Ovl::Base::Math::Space2D
{
	/** @brief Axis-aligned rectangle: top-left corner then bottom-right corner (y grows downwards). */
	template< typename T >
	struct AARectangle
	{
		T left{0};
		T top{0};
		T right{0};
		T bottom{0};

		/** @brief right − left, or 0 when left is not below right. */
		[[nodiscard]]
		T
		width () const noexcept
		{
			return left < right ? right - left : T{0};
		}

		/** @brief bottom − top, or 0 when top is not below bottom. */
		[[nodiscard]]
		T
		height () const noexcept
		{
			return top < bottom ? bottom - top : T{0};
		}
	};

	/** @brief Writes the rectangle's corners and dimensions with the stream's current number format. */
	inline
	std::ostream &
	operator<< (std::ostream & out, const AARectangle< float > & rectangle)
	{
		return out << "Axis-Aligned rectangle data :" << '\n'
			<< "Position (top-left) : X " << rectangle.left << ", Y " << rectangle.top << '\n'
			<< "Position (bottom-right) : X " << rectangle.right << ", Y " << rectangle.bottom << '\n'
			<< "Dimensions : " << rectangle.width() << " X " << rectangle.height() << '\n';
	}
}
