#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <volk.h>

#include "AbstractObject.hpp"
#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Graphics::Geometry
{
	class Interface;
}

namespace Ovl::Vulkan
{
	class Buffer;
	class ComputePipeline;
	class DescriptorSet;
	class Framebuffer;
	class GraphicsPipeline;
	class Image;
	class PipelineLayout;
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

			/**
			 * @brief One buffer-to-image copy per array layer into mip 0 (image in the transfer-destination layout): layer i
			 * reads from i × one layer's bytes, tightly packed. A format outside the pixel-byte table records nothing (Error).
			 * @param unused Kept for the callers; the copies start at buffer offset 0.
			 */
			void copy (const Buffer & source, const Image & destination, VkDeviceSize unused = 0) const noexcept;

			/** @brief Mip 0 of every layer, colour aspect, full extent, from the image's current layout to buffer offset 0, tightly packed. */
			void copy (const Image & source, const Buffer & destination) const noexcept;

			/** @brief Mip 0 of every layer (each image its own layer count), colour aspect, the source's full extent, each image in its current layout. */
			void copy (const Image & source, const Image & destination) const noexcept;

			/** @brief Mip 0, layer 0 of the aspect, full extent, from the given layout to buffer offset 0, tightly packed. */
			void copyImageToBuffer (const Image & source, VkImageLayout sourceLayout, const Buffer & destination, VkImageAspectFlags aspectMask) const noexcept;

			void copyImageToBuffer (const Image & source, VkImageLayout sourceLayout, const Buffer & destination, const VkBufferImageCopy & region) const noexcept;

			/** @brief Copies one region from a buffer into an image in the given layout. */
			void copyBufferToImage (const Buffer & source, const Image & destination, VkImageLayout destinationLayout, std::span< const VkBufferImageCopy > regions) const noexcept;

			/** @brief Mip 0, layer 0 of the aspect on both sides, the common width and height, depth 1. */
			void copyImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, VkImageAspectFlags aspectMask) const noexcept;

			void copyImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, const VkImageCopy & region) const noexcept;

			/** @brief Linear blit of mip 0 of every layer of each image, whole extents, transfer-source to transfer-destination layouts. */
			void blit (const Image & source, const Image & destination) const noexcept;

			/** @brief Blit of mip 0, layer 0, colour aspect, whole extents (depth 1). */
			void blitImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, VkFilter filter) const noexcept;

			void blitImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, const VkImageBlit & region, VkFilter filter) const noexcept;

			/** @brief Clears every mip and layer of the colour aspect. */
			void clearColor (const Image & image, VkImageLayout layout, const Base::PixelFactory::Color< float > & color) const noexcept;

			/** @brief Clears every mip and layer of the depth and stencil aspects to 0. */
			void clearDepthStencil (const Image & image, VkImageLayout layout) const noexcept;

			/* ---- Render passes, pipeline and descriptor-set binds (CommandBuffer.Pipelines.cpp) ---- */

			/** @brief Begins the framebuffer's render pass on it, with exactly the two clear values given. */
			void beginRenderPass (const Framebuffer & framebuffer, const VkRect2D & renderArea, const std::array< VkClearValue, 2 > & clearValues, VkSubpassContents subpassContents = VK_SUBPASS_CONTENTS_INLINE) const noexcept;

			/** @brief Begins the framebuffer's pass with one clear value per attachment (passes of more than two attachments). */
			void beginRenderPass (const Framebuffer & framebuffer, const VkRect2D & renderArea, std::span< const VkClearValue > clearValues, VkSubpassContents subpassContents = VK_SUBPASS_CONTENTS_INLINE) const noexcept;

			void endRenderPass () const noexcept;

			/** @brief At the graphics bind point. */
			void bind (const GraphicsPipeline & pipeline) const noexcept;

			/** @brief At the compute bind point. */
			void bind (const ComputePipeline & pipeline) const noexcept;

			/** @brief One set at the set index, no dynamic offset. */
			void bind (const DescriptorSet & descriptorSet, const PipelineLayout & layout, VkPipelineBindPoint bindPoint, uint32_t setIndex) const noexcept;

			/** @brief One set at the set index with exactly one dynamic offset. */
			void bind (const DescriptorSet & descriptorSet, const PipelineLayout & layout, VkPipelineBindPoint bindPoint, uint32_t setIndex, uint32_t dynamicOffset) const noexcept;

			/** @brief Records push constants for the stages of the layout's range at offset (size bytes from data). */
			void pushConstants (const PipelineLayout & layout, VkShaderStageFlags stages, uint32_t offset, uint32_t size, const void * data) const noexcept;

			/* ---- Geometry binds and draws, the engine-aware part (CommandBuffer.Geometry.cpp) ---- */

			/**
			 * @brief The geometry's vertex buffer (when it has one) at binding 0, then its index buffer (32-bit indices) when it
			 * draws indexed. The sub-geometry index does not change what is bound.
			 */
			void bind (const Graphics::Geometry::Interface & geometry, uint32_t subGeometryIndex = 0) const noexcept;

			/** @brief The geometry's vertex buffer at binding 0 and the instance buffer at binding 1, then the index buffer as above. */
			void bind (const Graphics::Geometry::Interface & geometry, const VertexBufferObject & instanceBuffer, uint32_t subGeometryIndex, VkDeviceSize instanceOffset) const noexcept;

			/**
			 * @brief The whole geometry, one instance: every index of an indexed geometry, else every vertex of its vertex
			 * buffer, else the range of sub-geometry 0.
			 */
			void draw (const Graphics::Geometry::Interface & geometry) const noexcept { this->drawWithFirstInstance(geometry, 0U, 1U); }

			void draw (const Graphics::Geometry::Interface & geometry, uint32_t instanceCount) const noexcept { this->drawWithFirstInstance(geometry, 0U, instanceCount); }

			/** @brief One sub-geometry: its range of indices, or of vertices when the geometry is not indexed. */
			void draw (const Graphics::Geometry::Interface & geometry, uint32_t subGeometryIndex, uint32_t instanceCount) const noexcept { this->drawWithFirstInstance(geometry, 0U, subGeometryIndex, instanceCount); }

			void drawWithFirstInstance (const Graphics::Geometry::Interface & geometry, uint32_t firstInstance, uint32_t instanceCount) const noexcept;

			void drawWithFirstInstance (const Graphics::Geometry::Interface & geometry, uint32_t firstInstance, uint32_t subGeometryIndex, uint32_t instanceCount) const noexcept;

		private:

			VkCommandBuffer m_handle{VK_NULL_HANDLE};
			std::shared_ptr< CommandPool > m_commandPool;
			bool m_primaryLevel;
	};
}
