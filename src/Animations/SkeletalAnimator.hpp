#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Animation.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Thread.hpp"
#include "PlaybackWrap.hpp"

namespace Ovl::Animations
{
	class AnimationClipResource;
	class SkeletonResource;

	/**
	 * @brief Plays a skinned renderable's clips on its skeleton and poses it: one skinning matrix per skin slot (the
	 * slot's joint in model space times its inverse bind matrix), which the visual hands to its renderable instance.
	 * @note A clip's channels name skeleton joints; a joint no channel drives keeps its rest translation, rotation and
	 * scale. A new or stopped animator holds the rest pose. Each advance() moves a playing clip by speed / 60 s and
	 * wraps or ends it by its mode. Any thread; one lock guards the state. The log tag is "SkeletalAnimator".
	 */
	class SkeletalAnimator final
	{
		public:

			static constexpr auto TracerTag{"SkeletalAnimator"};

			using Matrix4 = Base::Math::Matrix< 4, float >;
			using Clip = Base::Animation::AnimationClip< float >;

			/**
			 * @brief An animator of a skeleton bound by a skin, with the clips it may play (null clips ignored); the rest
			 * pose is posed at once. A null skeleton or a skin that does not fit it gives no matrices (traced).
			 */
			SkeletalAnimator (std::shared_ptr< const SkeletonResource > skeleton, Base::Animation::Skin< float > skin, const std::vector< std::shared_ptr< AnimationClipResource > > & clips) noexcept;

			/**
			 * @brief Plays a clip from its start with a wrap mode, its first frame posed at once.
			 * @return bool False, with nothing changed, when no clip has exactly that name.
			 */
			bool play (const std::string & clipName, PlaybackWrap wrap) noexcept;

			/** @brief Stops: no active clip, the time at 0, the rest pose. */
			void stop () noexcept;

			/** @brief A finite speed multiplier (negative plays backwards); a non-finite one is refused with a trace. */
			bool setSpeed (float speed) noexcept;

			/** @brief One logic cycle of a playing clip: the time advanced, the pose computed. Logics thread. */
			void advance () noexcept;

			/** @brief Copies the skinning matrices, one per skin slot, into the list (its storage reused). */
			void copySkinningMatrices (std::vector< Matrix4 > & matrices) const;

			/** @brief Increases by one at each change of the pose, so that an unchanged pose need not be handed over again. */
			[[nodiscard]] uint64_t poseRevision () const noexcept;

			[[nodiscard]] std::vector< std::string > clipNames () const noexcept;
			[[nodiscard]] std::string activeClipName () const noexcept;
			[[nodiscard]] bool isPlaying () const noexcept;
			[[nodiscard]] PlaybackWrap wrap () const noexcept;
			/** @brief Seconds into the active clip. */
			[[nodiscard]] double clipTime () const noexcept;

			/**
			 * @brief The skinning matrices of a skeleton at a time of a clip (the rest pose without a clip): each joint's
			 * local transform (translation, then rotation, then scale) under its parent's, the roots under the skin's root
			 * transform, then each slot's joint times its inverse bind matrix. The joints must name earlier parents and the
			 * skin must fit the skeleton. The model-space joint list is scratch storage, reused.
			 */
			static void pose (const Base::Animation::Skeleton< float > & skeleton, const Base::Animation::Skin< float > & skin, const Clip * clip, float time, std::vector< Matrix4 > & jointsInModelSpace, std::vector< Matrix4 > & skinningMatrices);

		private:

			/** @brief Poses the skeleton at the cursor's time; under the lock. */
			void poseNoLock () noexcept;

			mutable Base::Mutex m_mutex;
			std::shared_ptr< const SkeletonResource > m_skeleton;
			Base::Animation::Skin< float > m_skin;
			std::vector< std::shared_ptr< AnimationClipResource > > m_clips;
			std::shared_ptr< AnimationClipResource > m_activeClip;
			PlaybackCursor m_cursor;
			PlaybackWrap m_wrap{PlaybackWrap::Once};
			float m_speed{1.0F};
			bool m_posable{false};
			std::vector< Matrix4 > m_jointsInModelSpace;
			std::vector< Matrix4 > m_skinningMatrices;
			uint64_t m_poseRevision{0};
	};
}
