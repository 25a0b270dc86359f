#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Base/Animation.hpp"

namespace Ovl::Animations
{
	class SkeletonResource;
	class AnimationClipResource;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The skeletal-animation data of a renderable that can be skinned: its skeleton, the binding of its vertices to
	 * the skeleton, the clips that play on it and how the first one starts. A mix-in without virtual members, found by a
	 * dynamic cast from Renderable::Abstract.
	 * @note Written by the loaders before the renderable is ready, read afterwards without a lock.
	 */
	class SkeletalDataTrait
	{
		public:

			/** @brief Replaces the skeleton, the skin and the clips (the start clip and auto-play stay). */
			void
			setSkeletalData (std::shared_ptr< Animations::SkeletonResource > skeleton, Base::Animation::Skin< float > skin, std::vector< std::shared_ptr< Animations::AnimationClipResource > > clips) noexcept
			{
				m_skeleton = std::move(skeleton);
				m_skin = std::move(skin);
				m_animationClips = std::move(clips);
			}

			/** @brief The skeleton; null when the renderable has no skeletal data. */
			[[nodiscard]]
			const std::shared_ptr< Animations::SkeletonResource > & skeleton () const noexcept { return m_skeleton; }

			[[nodiscard]]
			const Base::Animation::Skin< float > & skin () const noexcept { return m_skin; }

			[[nodiscard]]
			const std::vector< std::shared_ptr< Animations::AnimationClipResource > > & animationClips () const noexcept { return m_animationClips; }

			/** @brief The clip to start automatically; empty for the first clip. */
			[[nodiscard]]
			const std::string & startClip () const noexcept { return m_startClip; }

			void setStartClip (std::string name) noexcept { m_startClip = std::move(name); }

			/** @brief Whether a visual component made for the renderable starts a clip by itself. */
			[[nodiscard]]
			bool autoPlay () const noexcept { return m_autoPlay; }

			void setAutoPlay (bool state) noexcept { m_autoPlay = state; }

		private:

			std::shared_ptr< Animations::SkeletonResource > m_skeleton;
			Base::Animation::Skin< float > m_skin;
			std::vector< std::shared_ptr< Animations::AnimationClipResource > > m_animationClips;
			std::string m_startClip;
			bool m_autoPlay{true};
	};
}
