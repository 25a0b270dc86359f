#pragma once

#include <array>
#include <memory>

#include "Graphics/Renderer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"

namespace Ovl::Tests
{
	namespace Detail
	{
		/**
		 * @brief A queue that runs nothing submitted after hold() until release(): the held submission waits on the queue
		 * for an event the host sets. The destructor releases it and waits for the queue, so that a failed test leaves
		 * nothing running. Test thread.
		 */
		class QueueHold final
		{
			public:

				QueueHold (const std::shared_ptr< Vulkan::Device > & device, Vulkan::Queue * queue) : m_queue{queue}
				{
					if ( device == nullptr || queue == nullptr )
					{
						return;
					}

					m_pool = std::make_shared< Vulkan::CommandPool >(device, queue->familyIndex(), true, false);
					m_release = std::make_unique< Vulkan::Sync::Event >(device);

					if ( !m_pool->createOnHardware() || !m_release->createOnHardware() )
					{
						return;
					}

					m_hold = std::make_unique< Vulkan::CommandBuffer >(m_pool);
					const std::array< VkEvent, 1 > events{m_release->handle()};
					m_ready = m_hold->isCreated() && m_hold->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);

					if ( m_ready )
					{
						m_hold->waitEvents(events, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
						m_ready = m_hold->end();
					}
				}

				QueueHold (const QueueHold &) = delete;
				QueueHold (QueueHold &&) = delete;
				QueueHold & operator= (const QueueHold &) = delete;
				QueueHold & operator= (QueueHold &&) = delete;

				~QueueHold ()
				{
					if ( m_held )
					{
						static_cast< void >(this->release());
						static_cast< void >(m_queue->waitIdle());
					}
				}

				/** @brief Submits the hold. @return false when it could not be made or submitted, or is held already. */
				[[nodiscard]]
				bool
				hold ()
				{
					if ( !m_ready || m_held || !m_queue->submit(m_hold->handle()) )
					{
						return false;
					}

					m_held = true;

					return true;
				}

				/** @brief Sets the event: what was submitted after the hold runs. */
				bool
				release ()
				{
					m_held = false;

					return m_release->set();
				}

				[[nodiscard]]
				Vulkan::Queue * queue () const noexcept { return m_queue; }

			private:

				Vulkan::Queue * m_queue;
				std::shared_ptr< Vulkan::CommandPool > m_pool;
				std::unique_ptr< Vulkan::Sync::Event > m_release;
				std::unique_ptr< Vulkan::CommandBuffer > m_hold;
				bool m_ready{false};
				bool m_held{false};
		};
	}

	/** @brief A frame of a started renderer that the GPU does not run until release(): its queue held before it. Test thread. */
	class HeldFrame final
	{
		public:

			explicit HeldFrame (Graphics::Renderer & renderer) : m_renderer{renderer}, m_queue{renderer.device(), renderer.device()->getPrimaryQueue(Vulkan::QueuePriority::High)} { }

			/**
			 * @brief Begins and renders a frame behind the hold. The processor (lavapipe) blocks a submission until what it
			 * waits for is signalled: the frame's acquisition is done before the hold, so that only the frame's execution
			 * waits behind it. @return false when the hold could not be made or submitted.
			 */
			[[nodiscard]]
			bool
			hold ()
			{
				if ( m_queue.queue() == nullptr || !m_renderer.beginFrame() || !m_queue.queue()->waitIdle() || !m_queue.hold() )
				{
					return false;
				}

				m_renderer.renderFrame(nullptr, nullptr, nullptr);

				return true;
			}

			/** @brief The held frame runs. */
			bool release () { return m_queue.release(); }

		private:

			Graphics::Renderer & m_renderer;
			Detail::QueueHold m_queue;
	};
}
