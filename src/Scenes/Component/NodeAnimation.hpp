#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Abstract.hpp"
#include "Animations/PlaybackWrap.hpp"
#include "Base/Animation.hpp"
#include "Base/Thread.hpp"

namespace Ovl::Animations
{
	class AnimationClipResource;
}

namespace Ovl::Scenes
{
	class Node;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that plays key-framed clips on scene nodes: each channel's target index is bound to a node,
	 * whose translation, rotation or scale the channel drives; the nodes go back to the frames they had when bound once
	 * the playback stops.
	 * @note Each logic cycle of a playing clip advances its time by speed / 60 s and wraps or ends it by the wrap mode
	 * (processLogics). Any thread may bind, add, play and stop; one lock guards the state. Nodes are held weakly: a bound
	 * node that is gone is skipped.
	 */
	class NodeAnimation final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("NodeAnimation", Abstract);

			using Clip = Base::Animation::AnimationClip< float >;

			NodeAnimation (std::string name, AbstractEntity & parentEntity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief Drives a node by the channels of a target index; a null node or a negative index is ignored. */
			void bindTarget (int32_t index, const std::shared_ptr< Node > & node) noexcept;

			/** @brief Keeps a clip under its name, replacing one of the same name; a null clip is ignored. */
			void addClip (std::shared_ptr< const Clip > clip) noexcept;

			/** @brief addClip() with the clip of a loaded resource, which it keeps alive; a null resource is ignored. */
			void addClip (const std::shared_ptr< const Animations::AnimationClipResource > & resource) noexcept;

			/**
			 * @brief Plays a clip from its start with a wrap mode, its first frame applied at once.
			 * @return bool False, with nothing changed, when no clip has exactly that name.
			 */
			bool play (const std::string & clipName, Animations::PlaybackWrap wrap) noexcept;

			/** @brief Stops: no active clip, the time at 0, every bound node still there back on its rest frame. */
			void stop () noexcept;

			/** @brief A finite speed multiplier (negative plays backwards); a non-finite one is refused with a trace. */
			bool setSpeed (float speed) noexcept;

			/** @brief The names of the clips, in ascending order. */
			[[nodiscard]] std::vector< std::string > clipNames () const noexcept;

			/** @brief The active clip's name, empty when none. */
			[[nodiscard]] std::string activeClipName () const noexcept;

			[[nodiscard]] bool isPlaying () const noexcept;
			[[nodiscard]] Animations::PlaybackWrap wrap () const noexcept;
			[[nodiscard]] float speed () const noexcept;
			/** @brief Seconds into the active clip. */
			[[nodiscard]] double clipTime () const noexcept;

			/** @brief One cycle of a playing clip: the time advanced, the frame applied. Logics thread. */
			void processLogics (Scene & scene) noexcept override;

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

		private:

			/** @brief A bound node and the frame it had when bound. */
			struct Target
			{
				std::weak_ptr< Node > node;
				Base::Math::CartesianFrame< float > restFrame;
			};

			/** @brief Gives every bound node the active clip's values at the current time. Under the lock. */
			void applyFrame () const noexcept;

			mutable Base::Mutex m_mutex;
			std::map< int32_t, Target > m_targets;
			std::map< std::string, std::shared_ptr< const Clip > > m_clips;
			std::shared_ptr< const Clip > m_activeClip;
			Animations::PlaybackCursor m_cursor;
			Animations::PlaybackWrap m_wrap{Animations::PlaybackWrap::Once};
			float m_speed{1.0F};
	};
}
