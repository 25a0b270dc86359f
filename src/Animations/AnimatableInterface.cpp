/*
 * Keeps one animation per 8-bit identifier under a mutex, and on each update passes the value each
 * gives for the cycle to playAnimation(). The mutex is held only to read or change the table,
 * never while a value is computed or played.
 */
#include "AnimatableInterface.hpp"

#include <utility>
#include <vector>

#include "Tracer.hpp"

namespace Ovl::Animations
{
	bool
	AnimatableInterface::addAnimation (uint8_t identifier, const std::shared_ptr< AnimationInterface > & animation) noexcept
	{
		if ( animation == nullptr )
		{
			return false;
		}

		{
			const Base::MutexLock lock{m_animationsMutex};

			// An identifier already in use has its animation replaced.
			m_animations[identifier] = animation;
		}

		// Called after the lock's scope ends, so an override can use the methods here without
		// locking the mutex twice.
		this->onAnimationAttached();

		return true;
	}

	bool
	AnimatableInterface::removeAnimation (uint8_t identifier) noexcept
	{
		const Base::MutexLock lock{m_animationsMutex};

		return m_animations.erase(identifier) > 0;
	}

	void
	AnimatableInterface::clearAnimations () noexcept
	{
		const Base::MutexLock lock{m_animationsMutex};

		m_animations.clear();
	}

	size_t
	AnimatableInterface::animationCount () const noexcept
	{
		const Base::MutexLock lock{m_animationsMutex};

		return m_animations.size();
	}

	void
	AnimatableInterface::updateAnimations (uint64_t cycle) noexcept
	{
		std::vector< std::pair< uint8_t, std::shared_ptr< AnimationInterface > > > animations;

		{
			const Base::MutexLock lock{m_animationsMutex};

			if ( m_animations.empty() )
			{
				return;
			}

			// The copied pointers keep each animation alive if it is removed meanwhile; it may
			// then still play once.
			animations.assign(m_animations.begin(), m_animations.end());
		}

		for ( const auto & [identifier, animation] : animations )
		{
			const auto value = animation->getValue(cycle);

			if ( !value.has_value() )
			{
				continue;
			}

			if ( !this->playAnimation(identifier, value.value(), cycle) )
			{
				TraceError{"AnimatableInterface"} << "Unable to play animation '" << static_cast< char >(identifier) << "' !";
			}
		}
	}
}
