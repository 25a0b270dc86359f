#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class CommandPool;
	class Device;

	namespace Sync
	{
		class Fence;
		class Semaphore;
	}
}

namespace Ovl::Graphics
{
	namespace RenderTarget
	{
		class Abstract;
	}

	/**
	 * @brief What one frame in flight needs and must not touch while the GPU still executes it: a command pool with one
	 * primary command buffer per render target, the in-flight fence, the image-available semaphore and the two lists of
	 * semaphores the frame's submissions wait on.
	 * @note Only the rendering thread touches a scope, and only while its fence says the GPU is done with it: no lock.
	 * The semaphore handles in the lists are not owned (the targets and passes that declared them own them).
	 */
	class RendererFrameScope final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"RendererFrameScope"};

			/** @brief The semaphores a list holds without allocating (a larger frame grows it once). */
			static constexpr size_t ListCapacity{16};

			/**
			 * @brief The preparations a command buffer survives without being asked for; then it is freed, so that
			 * targets destroyed and made again (a resize) do not pile up buffers in the scope.
			 */
			static constexpr uint32_t UnusedBufferLifetime{64};

			/** @brief Everything empty, index 0. */
			RendererFrameScope () noexcept;

			RendererFrameScope (const RendererFrameScope & copy) = delete;
			RendererFrameScope (RendererFrameScope && other) noexcept;
			RendererFrameScope & operator= (const RendererFrameScope & copy) = delete;
			RendererFrameScope & operator= (RendererFrameScope && other) noexcept;

			/** @brief Destroys the semaphore and the fence, releases the buffers, then the pool. */
			~RendererFrameScope ();

			/**
			 * @brief Creates the transient command pool on the device's graphics family, the in-flight fence (signalled)
			 * and the image-available semaphore. A second call replaces them (and forgets the command buffers).
			 * @return false, with an Error, on the first failure.
			 */
			bool initialize (const std::shared_ptr< Vulkan::Device > & device, uint32_t frameIndex);

			/** @brief Releases everything; the scope is empty again (index kept). */
			void destroy () noexcept;

			/**
			 * @brief The primary command buffer of a render target in this scope, allocated at its first request. A target
			 * made at the address of a destroyed one gets a buffer of its own, never the other's.
			 * @return An empty pointer, with an Error, when the allocation fails (the next call tries again).
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::CommandBuffer > getCommandBuffer (const RenderTarget::Abstract * renderTarget);

			/** @brief Appends the semaphore's handle to the primary list when primary is true, else to the secondary list. A null semaphore is ignored. */
			void declareSemaphore (const std::shared_ptr< Vulkan::Sync::Semaphore > & semaphore, bool primary);

			/** @brief Moves every primary handle, in order, to the end of the secondary list. */
			void promotePrimaryToSecondary ();

			/** @brief Empties the primary list (a submission consumed its waits). */
			void clearPrimarySemaphores () noexcept { m_primarySemaphores.clear(); }

			/** @brief Empties both semaphore lists (their waits were consumed by a submission). */
			void clearDeclaredSemaphores () noexcept;

			/** @brief Empties both lists and resets every command buffer of the pool at once, keeping their memory. */
			bool prepareForNewFrame ();

			[[nodiscard]]
			const std::unique_ptr< Vulkan::Sync::Fence > & inFlightFence () const noexcept { return m_inFlightFence; }

			[[nodiscard]]
			const std::unique_ptr< Vulkan::Sync::Semaphore > & imageAvailableSemaphore () const noexcept { return m_imageAvailableSemaphore; }

			[[nodiscard]]
			const std::vector< VkSemaphore > & primarySemaphores () const noexcept { return m_primarySemaphores; }

			[[nodiscard]]
			const std::vector< VkSemaphore > & secondarySemaphores () const noexcept { return m_secondarySemaphores; }

			[[nodiscard]]
			uint32_t frameIndex () const noexcept { return m_frameIndex; }

			/** @brief The command buffers the scope holds. */
			[[nodiscard]]
			size_t commandBufferCount () const noexcept { return m_commandBuffers.size(); }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::CommandPool > & commandPool () const noexcept { return m_commandPool; }

		private:

			/**
			 * @brief A command buffer, the target it was made for (when the target is held by shared pointers) and the
			 * preparation at which it was last asked for.
			 */
			struct TargetBuffer
			{
				std::shared_ptr< Vulkan::CommandBuffer > commandBuffer;
				std::weak_ptr< const void > target;
				bool targetShared{false};
				uint64_t lastRequest{0};
			};

			std::shared_ptr< Vulkan::CommandPool > m_commandPool;
			std::unordered_map< const RenderTarget::Abstract *, TargetBuffer > m_commandBuffers;
			std::vector< VkSemaphore > m_primarySemaphores;
			std::vector< VkSemaphore > m_secondarySemaphores;
			std::unique_ptr< Vulkan::Sync::Fence > m_inFlightFence;
			std::unique_ptr< Vulkan::Sync::Semaphore > m_imageAvailableSemaphore;
			uint64_t m_preparations{0};
			uint32_t m_frameIndex{0};
	};
}
