#pragma once

#include <cstdint>
#include <string>

#include "Base/Animation.hpp"
#include "Base/ClassIdentity.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Animations
{
	/**
	 * @brief An animation clip as a shared resource: the key-framed channels that skinned meshes (joint targets) or the
	 * node-animation component (node targets) play. Clips come from imported files (load(clip)); the "Default" resource is
	 * an empty clip of no duration.
	 * @note The clip is written by its load and read afterwards, without a lock, by any thread. Messages go under
	 * "AnimationClipResource".
	 */
	class AnimationClipResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("AnimationClipResource");
			static constexpr uint8_t Complexity{0};

			AnimationClipResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief An empty clip named after the resource, of duration 0. */
			bool load () override;

			using ResourceTrait::load;

			/** @brief Refused: clips are made by the importers (Error, the resource fails). */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Takes the clip (moved in). A duration that is negative or not finite, or a channel whose keys are not
			 * in increasing time order, fails the resource (false, traced).
			 */
			bool load (Base::Animation::AnimationClip< float > && clip);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The clip; empty until loaded. */
			[[nodiscard]]
			const Base::Animation::AnimationClip< float > & clip () const noexcept { return m_clip; }

			/** @brief The clip's own name (the resource name may differ). */
			[[nodiscard]]
			const std::string & clipName () const noexcept { return m_clip.name; }

			/** @brief The duration in seconds. */
			[[nodiscard]]
			float duration () const noexcept { return m_clip.duration; }

		private:

			Base::Animation::AnimationClip< float > m_clip;
	};
}
