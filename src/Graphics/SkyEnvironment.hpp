#pragma once

#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	/** @brief Turns a physical sky into image-based lighting. */
	class SkyEnvironment final
	{
		public:

			/** @brief The sky's colour grading: rgb tint and intensity in a, then the saturation. */
			struct Grading
			{
				Base::Math::Vector< 4, float > tintIntensity{1.0F, 1.0F, 1.0F, 1.0F};
				float saturation{1.0F};
			};
	};
}
