#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <volk.h>

#include "AbstractObject.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandPool;
	class IndexBufferObject;
	class VertexBufferObject;

	namespace Sync
	{
		class BufferMemoryBarrier;
		class Event;
		class ImageMemoryBarrier;
		class MemoryBarrier;
	}

	/**
	 * @brief One command buffer allocated from a command pool, with one thin recording operation per Vulkan command the
	 * engine records. The buffer keeps its pool (and through it the device) alive.
	 * @note Recording operations forward to the Vulkan command: no state tracking, no validation, no lock. Recording
	 * into one buffer from several threads is the caller's fault (Vulkan's external synchronisation rules).
	 */
	class CommandBuffer final : public AbstractObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanCommandBuffer"};

			/**
			 * @brief Allocates the buffer at once; it counts as created exactly when the allocation succeeded.
			 * @param commandPool The pool (created).
			 * @param primaryLevel Primary (true) or secondary (false) level.
			 */
			explicit CommandBuffer (std::shared_ptr< CommandPool > commandPool, bool primaryLevel = true) noexcept;

			CommandBuffer (const CommandBuffer & copy) = delete;
			CommandBuffer (CommandBuffer && other) = delete;
			CommandBuffer & operator= (const CommandBuffer & copy) = delete;
			CommandBuffer & operator= (CommandBuffer && other) = delete;

			/** @brief Frees the buffer through its pool (an Error, and nothing freed, when the pool is missing or not created). */
			~CommandBuffer () override;

			[[nodiscard]]
			VkCommandBuffer handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const std::shared_ptr< CommandPool > & commandPool () const noexcept { return m_commandPool; }

			[[nodiscard]]
			bool isPrimary () const noexcept { return m_primaryLevel; }

			/* Control. */

			/** @brief Begins recording with the usage flags, no inheritance. @return false, with an Error, when not created or on failure. */
			bool begin (VkCommandBufferUsageFlags usage = 0) const;

			/** @brief Ends recording. @return false, with an Error, when not created or on failure. */
			bool end () const;

			/** @brief Resets the buffer (its pool must allow it). @return false, with an Error, when not created or on failure. */
			bool reset (VkCommandBufferResetFlags flags = 0) const;

			/**
			 * @brief Records a device checkpoint when the device supports them. Only the pointer is kept: pass a text of
			 * static storage (a literal), the device-lost report prints it after the buffer ran.
			 */
			void setCheckpoint (const char * label) const noexcept;

			/* Buffer transfers. */

			/** @brief Inline update of at most 65536 bytes (size a multiple of 4). */
			void update (const Buffer & buffer, VkDeviceSize offset, VkDeviceSize size, const void * data) const noexcept;

			/** @brief Fills a range (VK_WHOLE_SIZE for the rest) with a 32-bit value. */
			void fill (const Buffer & buffer, VkDeviceSize offset, VkDeviceSize size, uint32_t value) const noexcept;

			/** @brief Copies one region between two buffers. */
			void copy (const Buffer & source, const Buffer & destination, VkDeviceSize sourceOffset, VkDeviceSize destinationOffset, VkDeviceSize size) const noexcept;

			/* Synchronisation (stage masks and dependency flags are passed through unchanged). */

			/** @brief One barrier command with the three lists. */
			void pipelineBarrier (std::span< const VkMemoryBarrier > memoryBarriers, std::span< const VkBufferMemoryBarrier > bufferBarriers, std::span< const VkImageMemoryBarrier > imageBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void pipelineBarrier (std::span< const VkMemoryBarrier > memoryBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void pipelineBarrier (std::span< const VkBufferMemoryBarrier > bufferBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void pipelineBarrier (std::span< const VkImageMemoryBarrier > imageBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void pipelineBarrier (const Sync::MemoryBarrier & barrier, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void pipelineBarrier (const Sync::BufferMemoryBarrier & barrier, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void pipelineBarrier (const Sync::ImageMemoryBarrier & barrier, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags = 0) const noexcept;

			void setEvent (const Sync::Event & event, VkPipelineStageFlags stageMask) const noexcept;

			void resetEvent (const Sync::Event & event, VkPipelineStageFlags stageMask) const noexcept;

			void waitEvents (std::span< const VkEvent > events, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, std::span< const VkMemoryBarrier > memoryBarriers = {}, std::span< const VkBufferMemoryBarrier > bufferBarriers = {}, std::span< const VkImageMemoryBarrier > imageBarriers = {}) const noexcept;

			/* Buffer binds and plain draws. */

			/** @brief One vertex buffer at binding 0. */
			void bind (const VertexBufferObject & vertexBuffer, VkDeviceSize offset = 0) const noexcept;

			void bind (const IndexBufferObject & indexBuffer, VkDeviceSize offset = 0, VkIndexType indexType = VK_INDEX_TYPE_UINT32) const noexcept;

			void draw (uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance) const noexcept;

			/** @brief Note the argument order; the vertex offset is always 0. */
			void drawIndexed (uint32_t firstIndex, uint32_t indexCount, uint32_t instanceCount, uint32_t firstInstance) const noexcept;

			void drawIndexedIndirect (VkBuffer buffer, VkDeviceSize offset, uint32_t drawCount, uint32_t stride) const noexcept;

			void dispatch (uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) const noexcept;

			/** @brief Mesh-shader draws; without the device's entry point nothing is recorded and an Error is traced. */
			void drawMeshTasks (uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) const noexcept;

			void drawMeshTasksIndirect (VkBuffer buffer, VkDeviceSize offset, uint32_t drawCount, uint32_t stride) const noexcept;

			void drawMeshTasksIndirectCount (VkBuffer buffer, VkDeviceSize offset, VkBuffer countBuffer, VkDeviceSize countOffset, uint32_t maxDrawCount, uint32_t stride) const noexcept;

			/*
			 * Operations on images, render passes, pipelines, descriptor sets and geometries follow, each area in its own
			 * block below and its own source file (CommandBuffer.<Area>.cpp), so that this header builds without those types.
			 */

			/* ---- Image transfers, blits and clears (CommandBuffer.Images.cpp) ---- */

			/* ---- Render passes, pipeline and descriptor-set binds, geometry binds and draws (CommandBuffer.Pipelines.cpp) ---- */

		private:

			VkCommandBuffer m_handle{VK_NULL_HANDLE};
			std::shared_ptr< CommandPool > m_commandPool;
			bool m_primaryLevel;
	};
}
