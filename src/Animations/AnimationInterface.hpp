#pragma once

#include <cstdint>
#include <optional>

#include "Base/Variant.hpp"

namespace Ovl::Animations
{
	/**
	 * @brief Something that gives a value for a logic cycle (an interpolated curve, a sequence, a constant).
	 * @note Called on the logics thread by the animatable object it is attached to.
	 */
	class AnimationInterface
	{
		public:

			AnimationInterface (const AnimationInterface & copy) = delete;
			AnimationInterface (AnimationInterface && other) = delete;
			AnimationInterface & operator= (const AnimationInterface & copy) = delete;
			AnimationInterface & operator= (AnimationInterface && other) = delete;

			virtual ~AnimationInterface () = default;

			/** @brief The value of the animation for an engine cycle, or none when it has none for that cycle. */
			[[nodiscard]]
			virtual std::optional< Base::Variant > getValue (uint64_t cycle) noexcept = 0;

		protected:

			AnimationInterface () noexcept = default;
	};
}
