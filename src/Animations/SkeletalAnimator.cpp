/*
 * Turns a skeleton, a skin and an optional clip into skinning matrices. play(), stop() and
 * advance() change the cursor under the mutex, then call poseNoLock(), which runs the static
 * pose() over the member lists and raises the revision. Readers take the same mutex and receive
 * copies, so they do not see a half-computed pose. The constructor decides once whether the skin
 * fits the skeleton; when it does not, a clip can still be played and its time still runs, but no
 * matrix is made.
 */
#include "SkeletalAnimator.hpp"

#include <algorithm>
#include <cmath>

#include "AnimationClipResource.hpp"
#include "SkeletonResource.hpp"
#include "Tracer.hpp"

namespace Ovl::Animations
{
	namespace
	{
		using Joint = Base::Animation::Joint< float >;
		using Matrix4 = SkeletalAnimator::Matrix4;

		/** @brief A joint's translation, rotation and scale: its rest values where the clip drives none. */
		struct LocalPose
		{
			Base::Math::Vector< 3, float > translation;
			Base::Math::Quaternion< float > rotation;
			Base::Math::Vector< 3, float > scale;

			[[nodiscard]]
			Matrix4
			matrix () const noexcept
			{
				// The scale acts first, then the rotation, then the translation, so a joint's own
				// scale does not stretch its offset: with a translation of (1, 0, 0) and a scale
				// of 2, the joint's origin stays at 1, not 2.
				return Matrix4::translation(translation) * rotation.toMatrix4() * Matrix4::scaling(scale);
			}
		};
	}

	SkeletalAnimator::SkeletalAnimator (std::shared_ptr< const SkeletonResource > skeleton, Base::Animation::Skin< float > skin, const std::vector< std::shared_ptr< AnimationClipResource > > & clips) noexcept
		: m_skeleton{std::move(skeleton)},
		m_skin{std::move(skin)}
	{
		// Dropping null clips here lets play() and clipNames() dereference each entry without a
		// test.
		std::ranges::copy_if(clips, std::back_inserter(m_clips), [] (const auto & clip) { return clip != nullptr; });

		if ( m_skeleton == nullptr )
		{
			TraceError{TracerTag} << "A skeletal animator without a skeleton poses nothing !";

			return;
		}

		const auto & joints = m_skeleton->skeleton();

		// Checked once, because pose() indexes parents and skin slots without bounds checks.
		m_posable = joints.checkHierarchy() && m_skin.validate(joints.joints.size());

		if ( !m_posable )
		{
			TraceError{TracerTag} << "The skin does not fit the skeleton '" << m_skeleton->name() << "': the animator poses nothing !";

			return;
		}

		this->poseNoLock();
	}

	bool
	SkeletalAnimator::play (const std::string & clipName, PlaybackWrap wrap) noexcept
	{
		const Base::MutexLock lock{m_mutex};

		// When several clips share a name, the first one given to the constructor is played.
		const auto clip = std::ranges::find_if(m_clips, [&clipName] (const auto & candidate) { return candidate->clipName() == clipName; });

		if ( clip == m_clips.end() )
		{
			return false;
		}

		m_activeClip = *clip;
		// Time 0, forward, playing: asking for the clip that already plays restarts it. The speed
		// is left as setSpeed() last set it.
		m_cursor = {0.0, false, true};
		m_wrap = wrap;

		this->poseNoLock();

		return true;
	}

	void
	SkeletalAnimator::stop () noexcept
	{
		const Base::MutexLock lock{m_mutex};

		m_cursor = {};
		// The clip must go before the pose is computed, since a null clip is what makes pose()
		// give the rest pose.
		m_activeClip.reset();

		this->poseNoLock();
	}

	bool
	SkeletalAnimator::setSpeed (float speed) noexcept
	{
		if ( !std::isfinite(speed) )
		{
			TraceError{TracerTag} << "setSpeed() refused a non-finite value (NaN or infinity), the previous one is kept.";

			return false;
		}

		const Base::MutexLock lock{m_mutex};

		m_speed = speed;

		return true;
	}

	void
	SkeletalAnimator::advance () noexcept
	{
		const Base::MutexLock lock{m_mutex};

		// A clip played once keeps its active clip after its end and only stops playing, so it
		// returns here: the end pose is held and the revision does not move.
		if ( m_activeClip == nullptr || !m_cursor.playing )
		{
			return;
		}

		// At a speed of 2, a call moves the time by 2 / 60 s, so a looping clip of 1 s comes round
		// in 30 calls.
		m_cursor = advancePlayback(m_cursor, m_wrap, static_cast< double >(m_activeClip->duration()), m_speed);

		this->poseNoLock();
	}

	void
	SkeletalAnimator::copySkinningMatrices (std::vector< Matrix4 > & matrices) const
	{
		const Base::MutexLock lock{m_mutex};

		matrices.assign(m_skinningMatrices.begin(), m_skinningMatrices.end());
	}

	uint64_t
	SkeletalAnimator::poseRevision () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_poseRevision;
	}

	std::vector< std::string >
	SkeletalAnimator::clipNames () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		std::vector< std::string > names;
		names.reserve(m_clips.size());

		for ( const auto & clip : m_clips )
		{
			names.push_back(clip->clipName());
		}

		return names;
	}

	std::string
	SkeletalAnimator::activeClipName () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_activeClip != nullptr ? m_activeClip->clipName() : std::string{};
	}

	bool
	SkeletalAnimator::isPlaying () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_cursor.playing;
	}

	PlaybackWrap
	SkeletalAnimator::wrap () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_wrap;
	}

	double
	SkeletalAnimator::clipTime () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_cursor.time;
	}

	void
	SkeletalAnimator::poseNoLock () noexcept
	{
		// This also covers a null skeleton, because the flag becomes true only when there is one.
		if ( !m_posable )
		{
			return;
		}

		pose(m_skeleton->skeleton(), m_skin, m_activeClip != nullptr ? &m_activeClip->clip() : nullptr, static_cast< float >(m_cursor.time), m_jointsInModelSpace, m_skinningMatrices);

		++m_poseRevision;
	}

	void
	SkeletalAnimator::pose (const Base::Animation::Skeleton< float > & skeleton, const Base::Animation::Skin< float > & skin, const Clip * clip, float time, std::vector< Matrix4 > & jointsInModelSpace, std::vector< Matrix4 > & skinningMatrices)
	{
		const auto & joints = skeleton.joints;
		std::vector< LocalPose > locals;
		locals.reserve(joints.size());

		for ( const Joint & joint : joints )
		{
			// Starting from the rest values means that a clip which only rotates a joint leaves
			// its translation and scale at rest.
			locals.push_back({joint.localTranslation, joint.localRotation, joint.localScale});
		}

		if ( clip != nullptr )
		{
			for ( const auto & channel : clip->channels )
			{
				// A negative target names no joint, and one past the end does not exist in this
				// skeleton. The sign is tested before the cast to an unsigned index.
				if ( channel.targetJoint < 0 || static_cast< size_t >(channel.targetJoint) >= locals.size() )
				{
					continue;
				}

				auto & local = locals[static_cast< size_t >(channel.targetJoint)];

				switch ( channel.targetPath )
				{
					case Base::Animation::TargetPath::Translation :
						local.translation = channel.sampleVector(time);
						break;

					case Base::Animation::TargetPath::Rotation :
						local.rotation = channel.sampleQuaternion(time);
						break;

					case Base::Animation::TargetPath::Scale :
						local.scale = channel.sampleVector(time);
						break;
				}
			}
		}

		/* The parents come first: each joint finds its parent's model-space transform made. */
		jointsInModelSpace.resize(joints.size());

		for ( size_t index = 0; index < joints.size(); ++index )
		{
			const auto parent = joints[index].parentIndex;
			// The list was resized before the loop, so this reference stays valid. For a chain 0,
			// 1, 2, the last joint becomes root * L0 * L1 * L2.
			const auto & above = parent < 0 ? skin.rootTransform : jointsInModelSpace[static_cast< size_t >(parent)];

			jointsInModelSpace[index] = above * locals[index].matrix();
		}

		skinningMatrices.resize(skin.joints.size());

		for ( size_t slot = 0; slot < skin.joints.size(); ++slot )
		{
			// Slots follow the skin's order, not the skeleton's: slot 0 may name joint 5. The
			// inverse bind matrix acts first, bringing a vertex into the joint's space, and the
			// posed joint then carries it back to model space.
			skinningMatrices[slot] = jointsInModelSpace[static_cast< size_t >(skin.joints[slot])] * skin.inverseBindMatrices[slot];
		}
	}
}
