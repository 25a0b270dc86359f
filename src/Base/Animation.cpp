/*
 * Instantiates the float animation templates once, matching the header's extern template
 * declarations.
 */
#include "Animation.hpp"

namespace Ovl::Base::Animation
{
	template struct AnimationChannel< float >;
	template struct Joint< float >;
	template struct AnimationClip< float >;
	template struct Skeleton< float >;
	template struct Skin< float >;
}
