#pragma once
// Local build stub until the math branch is merged (not committed).
namespace Ovl::Base::Math::Space2D
{
	template< typename T >
	struct AARectangle
	{
		T left{0};
		T top{0};
		T right{0};
		T bottom{0};
		[[nodiscard]] T width () const noexcept { return left < right ? right - left : T{0}; }
		[[nodiscard]] T height () const noexcept { return top < bottom ? bottom - top : T{0}; }
	};
}
