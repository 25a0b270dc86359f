/*
 * Holds the resources of one frame in flight and recycles them from frame to frame. A successful
 * initialize() comes first; after that, prepareForNewFrame() opens each frame by emptying the wait
 * lists, dropping idle command buffers and resetting the pool, and getCommandBuffer() then hands
 * out one buffer per render target. The preparation counter links the two: each request stamps its
 * entry with it, and the next preparations measure idleness from that stamp.
 */
#include "RendererFrameScope.hpp"

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics
{
	RendererFrameScope::RendererFrameScope () noexcept = default;

	RendererFrameScope::RendererFrameScope (RendererFrameScope && other) noexcept = default;

	RendererFrameScope & RendererFrameScope::operator= (RendererFrameScope && other) noexcept = default;

	RendererFrameScope::~RendererFrameScope ()
	{
		this->destroy();
	}

	bool
	RendererFrameScope::initialize (const std::shared_ptr< Vulkan::Device > & device, uint32_t frameIndex)
	{
		this->destroy();

		m_frameIndex = frameIndex;

		// A null device and a device without a graphics family both end as a null pool, so one
		// error path covers them.
		const auto family = device != nullptr ? device->graphicsFamilyIndex() : std::nullopt;
		auto commandPool = family.has_value() ? std::make_shared< Vulkan::CommandPool >(device, *family, true, false) : nullptr;

		if ( commandPool == nullptr || !commandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the command pool #" << frameIndex << "!";

			return false;
		}

		// Stored only once created. From here on a failure has to call destroy(), or the scope
		// would stay half built.
		m_commandPool = std::move(commandPool);

		/* Created signalled: the first wait on a fresh scope returns at once. */
		auto fence = std::make_unique< Vulkan::Sync::Fence >(device, VK_FENCE_CREATE_SIGNALED_BIT);

		if ( !fence->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a fence #" << frameIndex << " for in-flight!";

			this->destroy();

			return false;
		}

		m_inFlightFence = std::move(fence);

		auto semaphore = std::make_unique< Vulkan::Sync::Semaphore >(device);

		if ( !semaphore->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a semaphore #" << frameIndex << " for image available!";

			this->destroy();

			return false;
		}

		m_imageAvailableSemaphore = std::move(semaphore);

		m_primarySemaphores.reserve(ListCapacity);
		m_secondarySemaphores.reserve(ListCapacity);

		return true;
	}

	void
	RendererFrameScope::destroy () noexcept
	{
		m_imageAvailableSemaphore.reset();
		m_inFlightFence.reset();
		m_primarySemaphores.clear();
		m_secondarySemaphores.clear();
		/* The buffers go back to their pool before the pool goes. */
		m_commandBuffers.clear();
		m_commandPool.reset();
		// Safe to restart at zero only because the entries are gone: an old stamp above the
		// counter would wrap the unsigned subtraction in prepareForNewFrame().
		m_preparations = 0;
	}

	std::shared_ptr< Vulkan::CommandBuffer >
	RendererFrameScope::getCommandBuffer (const RenderTarget::Abstract * renderTarget)
	{
		if ( const auto found = m_commandBuffers.find(renderTarget); found != m_commandBuffers.end() )
		{
			/* The address alone may be that of a destroyed target: the entry counts only while its target lives. */
			if ( !found->second.targetShared || !found->second.target.expired() )
			{
				found->second.lastRequest = m_preparations;

				return found->second.commandBuffer;
			}

			// The stale entry must leave first, since emplace() below does not replace an existing
			// key.
			m_commandBuffers.erase(found);
		}

		std::shared_ptr< Vulkan::CommandBuffer > commandBuffer;

		if ( m_commandPool != nullptr && m_commandPool->isCreated() )
		{
			commandBuffer = std::make_shared< Vulkan::CommandBuffer >(m_commandPool, true);
		}

		if ( commandBuffer == nullptr || !commandBuffer->isCreated() )
		{
			TraceError{TracerTag} << "Unable to create a command buffer for render target '" << (renderTarget != nullptr ? renderTarget->id() : std::string{"(none)"}) << "' !";

			return nullptr;
		}

		TargetBuffer entry{commandBuffer, {}, false, m_preparations};

		if ( renderTarget != nullptr )
		{
			// A target not owned by a shared pointer has nothing to watch, so its entry, like the
			// one for a null target, is matched by address alone. The weak pointer does not keep
			// the target alive.
			if ( auto owner = renderTarget->weak_from_this(); !owner.expired() )
			{
				entry.target = std::static_pointer_cast< const void >(owner.lock());
				entry.targetShared = true;
			}
		}

		m_commandBuffers.emplace(renderTarget, std::move(entry));

		return commandBuffer;
	}

	void
	RendererFrameScope::declareSemaphore (const std::shared_ptr< Vulkan::Sync::Semaphore > & semaphore, bool primary)
	{
		if ( semaphore == nullptr )
		{
			return;
		}

		(primary ? m_primarySemaphores : m_secondarySemaphores).push_back(semaphore->handle());
	}

	void
	RendererFrameScope::promotePrimaryToSecondary ()
	{
		m_secondarySemaphores.insert(m_secondarySemaphores.end(), m_primarySemaphores.begin(), m_primarySemaphores.end());
		// Without this, the same handles would be in both lists and could be waited on twice for
		// one signal.
		m_primarySemaphores.clear();
	}

	bool
	RendererFrameScope::prepareForNewFrame ()
	{
		m_primarySemaphores.clear();
		m_secondarySemaphores.clear();

		// Advanced before the sweep, so the age counts this preparation. A buffer last requested
		// at preparation 10 survives preparation 74 (74 - 10 = 64) and is dropped at 75.
		++m_preparations;

		/* Buffers of targets that stopped asking (destroyed or remade elsewhere) go back to the pool. */
		std::erase_if(m_commandBuffers, [this] (const auto & entry) {
			return m_preparations - entry.second.lastRequest > UnusedBufferLifetime;
		});

		if ( m_commandPool == nullptr || !m_commandPool->isCreated() )
		{
			return false;
		}

		// Buffers that survived the sweep keep their objects but lose their recorded commands, so
		// they must be recorded again.
		return m_commandPool->resetCommandBuffers(false);
	}
}
