#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "AnimationInterface.hpp"
#include "Base/Thread.hpp"
#include "Base/Variant.hpp"

namespace Ovl::Animations
{
	/**
	 * @brief The mix-in of an object whose properties animations drive: each attached animation, under a one-byte
	 * identifier that the owner interprets (for instance 'C' for a colour), hands its value for a cycle to the owner's
	 * playAnimation().
	 * @note Animations are attached and detached from any thread; updateAnimations() runs on the logics thread and calls
	 * playAnimation() without holding the animation lock.
	 */
	class AnimatableInterface
	{
		public:

			AnimatableInterface (const AnimatableInterface & copy) = delete;
			AnimatableInterface (AnimatableInterface && other) = delete;
			AnimatableInterface & operator= (const AnimatableInterface & copy) = delete;
			AnimatableInterface & operator= (AnimatableInterface && other) = delete;

			virtual ~AnimatableInterface () = default;

			/**
			 * @brief Attaches an animation under an identifier, replacing the one it had.
			 * @return bool False for a null animation.
			 */
			bool addAnimation (uint8_t identifier, const std::shared_ptr< AnimationInterface > & animation) noexcept;

			/** @brief Detaches the animation of an identifier; false when there was none. */
			bool removeAnimation (uint8_t identifier) noexcept;

			/** @brief Detaches every animation. */
			void clearAnimations () noexcept;

			/** @brief The number of attached animations. */
			[[nodiscard]]
			size_t animationCount () const noexcept;

			/**
			 * @brief For every attached animation that has a value for the cycle, in identifier order, plays it on the
			 * owner; a refused value is traced (Error, tag "AnimatableInterface").
			 */
			void updateAnimations (uint64_t cycle) noexcept;

		protected:

			AnimatableInterface () noexcept = default;

			/**
			 * @brief Applies an animated value to the owner's property of that identifier.
			 * @return bool False when the owner has no such property or refuses the value.
			 */
			virtual bool playAnimation (uint8_t identifier, const Base::Variant & value, uint64_t cycle) noexcept = 0;

			/** @brief Told after an animation was attached, without the animation lock (nothing by default). The attaching thread. */
			virtual void onAnimationAttached () noexcept { }

		private:

			mutable Base::Mutex m_animationsMutex;
			std::map< uint8_t, std::shared_ptr< AnimationInterface > > m_animations;
	};
}
