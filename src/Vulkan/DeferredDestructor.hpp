#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Ovl::Vulkan
{
	/**
	 * @brief Delays the release of GPU objects by a number of rendered frames: an entry is released by the first
	 * tick that finds it old enough and its condition (if any) true.
	 * @note Every operation may be called from any thread. Actions run and objects are released outside the lock,
	 * so an action may retire further objects. After shutdown() every retirement executes at once on the caller's thread.
	 */
	class DeferredDestructor final
	{
		public:

			/** @brief The default number of frames an entry waits. */
			static constexpr uint32_t DefaultFrameDelay{5};

			/** @brief One queued release. */
			struct Entry
			{
				uint64_t retiredAtFrame{0};
				std::shared_ptr< void > object;
				std::function< void () > action;
				std::function< bool () > condition;
			};

			/** @param frameDelay The frames an entry waits before its release. */
			explicit DeferredDestructor (uint32_t frameDelay = DefaultFrameDelay) noexcept : m_frameDelay{frameDelay} { }

			DeferredDestructor (const DeferredDestructor & copy) = delete;
			DeferredDestructor (DeferredDestructor && other) = delete;
			DeferredDestructor & operator= (const DeferredDestructor & copy) = delete;
			DeferredDestructor & operator= (DeferredDestructor && other) = delete;

			/** @brief Releases what is still queued, as flush() does. */
			~DeferredDestructor ();

			/** @brief Queues the release of a reference; an empty pointer is ignored. */
			void retireObject (std::shared_ptr< void > object);

			/** @brief Queues the deletion of an exclusively owned object; an empty pointer is ignored. */
			template< typename object_t >
			void
			retireObject (std::unique_ptr< object_t > object)
			{
				if ( object != nullptr )
				{
					this->retireObject(std::shared_ptr< void >{object.release(), [] (void * pointer) { delete static_cast< object_t * >(pointer); }});
				}
			}

			/** @brief Queues an action; an empty action is ignored. */
			void retireAction (std::function< void () > action);

			/** @brief Queues an action that also waits for its condition; an empty action is ignored. The condition is asked under the lock. */
			void retireActionWhen (std::function< bool () > condition, std::function< void () > action);

			/** @brief Advances the frame counter and releases every entry old enough whose condition holds. Rendering thread. */
			void tick ();

			/** @brief Runs every queued action, whatever its age or condition, and releases every queued object. */
			void flush ();

			/** @brief From now on, every retirement executes at once, until reopen(). */
			void shutdown ();

			/**
			 * @brief Sets the frames an entry waits (a new frame count of the rendering system) and makes
			 * retirements queue again after a shutdown(). Entries already queued wait the new count from their retirement.
			 */
			void reopen (uint32_t frameDelay);

			/** @brief The frame counter. */
			[[nodiscard]]
			uint64_t frameCounter () const;

			/** @brief The number of queued entries. */
			[[nodiscard]]
			size_t pendingCount () const;

			/** @brief Whether retirements execute at once. */
			[[nodiscard]]
			bool isImmediate () const;

			/** @brief The frames an entry waits. */
			[[nodiscard]]
			uint32_t frameDelay () const;

		private:

			/** @brief Queues an entry, or hands it back for immediate execution. */
			bool enqueue (Entry & entry);

			static void release (std::deque< Entry > & entries) noexcept;

			mutable std::mutex m_lock;
			std::deque< Entry > m_queue;
			uint64_t m_frameCounter{0};
			uint32_t m_frameDelay;
			bool m_immediate{false};
	};
}
