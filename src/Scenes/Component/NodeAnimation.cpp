/*
 * Moves scene nodes by sampling the channels of one active clip at a playback cursor. Binding
 * fills a map from target index to node, and adding fills a map from name to clip; play() picks a
 * clip, rewinds the cursor and poses the nodes, then processLogics() advances the cursor and poses
 * them again each cycle. stop() drops the clip and puts back the frames recorded at binding.
 * Public methods take the mutex, and applyFrame() expects it to be held.
 */
#include "NodeAnimation.hpp"

#include <cmath>

#include "Animations/AnimationClipResource.hpp"
#include "Scenes/Node.hpp"

namespace Ovl::Scenes::Component
{
	NodeAnimation::NodeAnimation (std::string name, AbstractEntity & parentEntity) noexcept
		: Abstract{std::move(name), parentEntity}
	{
	}

	void
	NodeAnimation::bindTarget (int32_t index, const std::shared_ptr< Node > & node) noexcept
	{
		if ( node == nullptr || index < 0 )
		{
			return;
		}

		const Base::MutexLock lock{m_mutex};

		// Binding an index again replaces both the node and its rest frame, so stop() no longer
		// restores the former node. The rest frame is the pose at this moment, even in the middle
		// of a playback.
		m_targets[index] = Target{node, node->localCoordinates()};
	}

	void
	NodeAnimation::addClip (std::shared_ptr< const Clip > clip) noexcept
	{
		if ( clip == nullptr )
		{
			return;
		}

		const Base::MutexLock lock{m_mutex};

		// std::move is just a cast here: the pointer is emptied inside the assignment, after its
		// name has served as the key. If the replaced clip is playing, m_activeClip keeps it alive
		// and it plays on.
		m_clips[clip->name] = std::move(clip);
	}

	void
	NodeAnimation::addClip (const std::shared_ptr< const Animations::AnimationClipResource > & resource) noexcept
	{
		if ( resource == nullptr )
		{
			return;
		}

		/* The clip lives inside the resource: the pointer shares the resource's ownership. */
		this->addClip(std::shared_ptr< const Clip >{resource, &resource->clip()});
	}

	bool
	NodeAnimation::play (const std::string & clipName, Animations::PlaybackWrap wrap) noexcept
	{
		const Base::MutexLock lock{m_mutex};

		const auto clip = m_clips.find(clipName);

		if ( clip == m_clips.end() )
		{
			return false;
		}

		m_activeClip = clip->second;
		m_cursor = {0.0, false, true};
		m_wrap = wrap;

		this->applyFrame();

		return true;
	}

	void
	NodeAnimation::stop () noexcept
	{
		const Base::MutexLock lock{m_mutex};

		m_cursor = {};
		m_activeClip.reset();

		// Every bound node is put back, including those that no channel of the clip has moved.
		for ( const auto & [index, target] : m_targets )
		{
			if ( const auto node = target.node.lock(); node != nullptr )
			{
				node->setLocalCoordinates(target.restFrame);
			}
		}
	}

	bool
	NodeAnimation::setSpeed (float speed) noexcept
	{
		if ( !std::isfinite(speed) )
		{
			this->traceNonFiniteValue("setSpeed");

			return false;
		}

		const Base::MutexLock lock{m_mutex};

		m_speed = speed;

		return true;
	}

	std::vector< std::string >
	NodeAnimation::clipNames () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		std::vector< std::string > names;
		names.reserve(m_clips.size());

		/* The map keeps them in ascending order. */
		for ( const auto & [name, clip] : m_clips )
		{
			names.push_back(name);
		}

		return names;
	}

	std::string
	NodeAnimation::activeClipName () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_activeClip != nullptr ? m_activeClip->name : std::string{};
	}

	bool
	NodeAnimation::isPlaying () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_cursor.playing;
	}

	Animations::PlaybackWrap
	NodeAnimation::wrap () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_wrap;
	}

	float
	NodeAnimation::speed () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_speed;
	}

	double
	NodeAnimation::clipTime () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_cursor.time;
	}

	void
	NodeAnimation::processLogics (Scene & /*scene*/) noexcept
	{
		const Base::MutexLock lock{m_mutex};

		if ( m_activeClip == nullptr || !m_cursor.playing )
		{
			return;
		}

		// With a speed of 0.5 a cycle adds 0.5 / 60, about 0.0083 s. The frame is applied even if
		// this step ends the playback, so the nodes show the final pose and hold it until stop()
		// or another play().
		m_cursor = Animations::advancePlayback(m_cursor, m_wrap, static_cast< double >(m_activeClip->duration), m_speed);

		this->applyFrame();
	}

	void
	NodeAnimation::applyFrame () const noexcept
	{
		if ( m_activeClip == nullptr )
		{
			return;
		}

		const auto time = static_cast< float >(m_cursor.time);

		for ( const auto & channel : m_activeClip->channels )
		{
			const auto target = m_targets.find(channel.targetJoint);

			if ( target == m_targets.end() )
			{
				continue;
			}

			const auto node = target->second.node.lock();

			if ( node == nullptr )
			{
				continue;
			}

			// Starts from the node's current frame and changes one part of it. Because each
			// channel writes its result back, a translation and a rotation channel on the same
			// node add up instead of undoing each other.
			auto frame = node->localCoordinates();

			switch ( channel.targetPath )
			{
				case Base::Animation::TargetPath::Translation :
					frame.setPosition(channel.sampleVector(time));
					break;

				case Base::Animation::TargetPath::Rotation :
				{
					const auto rotation = channel.sampleQuaternion(time);
					// The frame is rebuilt from the rotated Y and Z axes, so position and scale
					// must be carried over by hand. A quarter turn about X takes Y (0, 1, 0) to
					// (0, 0, 1) and Z (0, 0, 1) to (0, -1, 0).
					frame = Base::Math::CartesianFrame< float >{frame.position(), rotation * Base::Math::Vector< 3, float >{0.0F, 1.0F, 0.0F},
						rotation * Base::Math::Vector< 3, float >{0.0F, 0.0F, 1.0F}, frame.scalingFactor()};
					break;
				}

				case Base::Animation::TargetPath::Scale :
					frame.setScalingFactor(channel.sampleVector(time));
					break;
			}

			node->setLocalCoordinates(frame);
		}
	}
}
