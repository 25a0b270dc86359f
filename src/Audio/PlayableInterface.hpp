#pragma once

#include <cstddef>
#include <memory>

namespace Ovl::Audio
{
	class Buffer;

	/**
	 * @brief What a source can play: one static buffer (a sound) or a queue of buffers (streamed music).
	 * @note Implementers put this interface first among their bases. The thread that drives the source.
	 */
	class PlayableInterface
	{
		public:

			PlayableInterface (const PlayableInterface & copy) = delete;
			PlayableInterface (PlayableInterface && other) = delete;
			PlayableInterface & operator= (const PlayableInterface & copy) = delete;
			PlayableInterface & operator= (PlayableInterface && other) = delete;

			virtual ~PlayableInterface () = default;

			/** @brief The number of buffers to queue for streamed playback; 0 to play the one static buffer. */
			[[nodiscard]]
			virtual size_t streamable () const noexcept = 0;

			/** @brief The buffer at this index; empty when it does not exist (yet). */
			[[nodiscard]]
			virtual std::shared_ptr< Buffer > buffer (size_t index) const noexcept = 0;

			/** @brief Deletes the playable's OpenAL buffers (before the device closes). */
			virtual void releaseBuffers () noexcept = 0;

		protected:

			PlayableInterface () noexcept = default;
	};
}
