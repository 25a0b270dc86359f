#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <volk.h>

#include "AccelerationStructure.hpp"
#include "Buffer.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class CommandPool;
	class Device;

	namespace Sync
	{
		class Fence;
	}

	/** @brief One triangle geometry of a bottom-level structure. Vertices start with three 32-bit floats. */
	struct BLASGeometryInput
	{
		VkBuffer vertexBuffer{VK_NULL_HANDLE};
		uint32_t vertexCount{0};
		uint32_t vertexStride{0};
		/** @brief May be null: the vertices are then taken three by three. */
		VkBuffer indexBuffer{VK_NULL_HANDLE};
		uint32_t firstIndex{0};
		uint32_t indexCount{0};
		/** @brief Every geometry is built opaque whatever this holds. */
		uint32_t opaque{1};
		/** @brief 32-bit indices on the host (may be null): a build copies them into a temporary buffer; a refit refuses them. */
		const uint32_t * cpuIndices{nullptr};
		uint32_t cpuIndexCount{0};
	};

	/** @brief One instance of a top-level structure. */
	struct TLASInstanceInput
	{
		VkDeviceAddress blasDeviceAddress{0};
		/** @brief The 3×4 row-major transform. */
		std::array< float, 12 > transform{1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F};
		/** @brief Low 24 bits used. */
		uint32_t customIndex{0};
		/** @brief Low 8 bits used. */
		uint32_t mask{0xFF};
		/** @brief Low 24 bits used. */
		uint32_t shaderBindingTableRecordOffset{0};
		/** @brief Low 8 bits used (VkGeometryInstanceFlagsKHR). */
		uint32_t flags{0};
	};

	/**
	 * @brief A prepared top-level build: the structure, its instance and scratch buffers and the build description.
	 * @note The description points into the request: it is held by pointer, and it must stay alive, with its buffers,
	 * until the GPU has executed the recorded build.
	 */
	struct TLASBuildRequest
	{
		std::unique_ptr< AccelerationStructure > tlas;
		std::unique_ptr< Buffer > instanceBuffer;
		std::unique_ptr< Buffer > scratchBuffer;
		VkAccelerationStructureBuildGeometryInfoKHR buildInfo{};
		VkAccelerationStructureGeometryKHR geometry{};
		VkAccelerationStructureGeometryInstancesDataKHR instancesData{};
		VkAccelerationStructureBuildRangeInfoKHR range{};
	};

	/** @brief Where the indices of a triangle geometry come from. */
	enum class IndexSource : uint8_t
	{
		None,
		Buffer,
		HostCopy
	};

	/** @brief The index source and build range of one triangle geometry (no device needed). */
	struct TriangleGeometryLayout
	{
		IndexSource indexSource{IndexSource::None};
		/** @brief The indices read (index data), else 0. */
		uint32_t indexCount{0};
		/** @brief The byte offset of the first index in the index buffer (0 for host indices and unindexed geometry). */
		uint32_t primitiveOffset{0};
		/** @brief Triangles: the index count (indexed) or the vertex count, divided by 3. */
		uint32_t primitiveCount{0};
		/** @brief The highest vertex index addressed. */
		uint32_t maxVertex{0};
	};

	/**
	 * @brief Builds bottom-level structures over triangle geometry (a one-shot submission of its own, waited for), records
	 * refits of updatable ones and prepares and records top-level builds over instances.
	 * @note buildBLAS() and prepareTLAS() are serialised by the builder (any thread); the record operations run on the
	 * caller's thread without locking. Destroyed with its device still alive.
	 */
	class AccelerationStructureBuilder final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanAccelerationStructureBuilder"};

			/** @brief The bytes of one instance record. */
			static constexpr VkDeviceSize InstanceRecordSize{64};

			/** @brief The alignment of scratch addresses (and the slack added to scratch buffers to reach it). */
			static constexpr VkDeviceSize ScratchAlignment{256};

			/** @brief The alignment the device requires of an instance buffer's address. */
			static constexpr VkDeviceAddress InstanceBufferAlignment{16};

			/** @brief Nothing is made on the device. */
			explicit AccelerationStructureBuilder (std::shared_ptr< Device > device) noexcept;

			AccelerationStructureBuilder (const AccelerationStructureBuilder & copy) = delete;
			AccelerationStructureBuilder (AccelerationStructureBuilder && other) = delete;
			AccelerationStructureBuilder & operator= (const AccelerationStructureBuilder & copy) = delete;
			AccelerationStructureBuilder & operator= (AccelerationStructureBuilder && other) = delete;

			/** @brief Releases the command buffer, the fence and the command pool, in that order. */
			~AccelerationStructureBuilder ();

			/**
			 * @brief Loads the build entry points and makes the command pool, its command buffer and the fence.
			 * @return false, with an Error, without a device, when an entry point is missing (a device without ray tracing)
			 * or when an object cannot be made.
			 */
			bool initialize ();

			/**
			 * @brief Builds a bottom-level structure over the geometries and waits for the GPU (after the pending uploads).
			 * @param allowUpdate Whether the structure can be refitted (its update scratch size is then recorded).
			 * @return Null, with an Error, on failure; null silently once ray tracing is disabled. Any thread.
			 */
			[[nodiscard]]
			std::unique_ptr< AccelerationStructure > buildBLAS (std::span< const BLASGeometryInput > inputs, bool allowUpdate);

			/**
			 * @brief Records the update of an updatable bottom-level structure over moved vertices. No barrier, no submission:
			 * the caller orders it and gives a scratch area of at least updateScratchSize() bytes, aligned for the device.
			 * Nothing is recorded once ray tracing is disabled, without inputs, or (with an Error) for host-side indices.
			 */
			void recordBLASRefit (VkCommandBuffer commandBuffer, const AccelerationStructure & blas, std::span< const BLASGeometryInput > inputs, VkDeviceAddress scratchAddress) const;

			/**
			 * @brief Prepares the top-level structure over the instances: instance records written, structure and scratch made.
			 * @return Null, with an Error, on failure; null silently once ray tracing is disabled. Any thread.
			 */
			[[nodiscard]]
			std::unique_ptr< TLASBuildRequest > prepareTLAS (std::span< const TLASInstanceInput > instances);

			/** @brief Records the prepared top-level build, then the barrier that makes it readable by fragment and compute shaders. */
			void recordTLASBuild (VkCommandBuffer commandBuffer, TLASBuildRequest & request) const;

			/** @brief The device address of a buffer; 0 for a null buffer or before initialize(). */
			[[nodiscard]]
			VkDeviceAddress getBufferDeviceAddress (VkBuffer buffer) const noexcept;

			/** @brief Whether buildBLAS() can build: initialize() succeeded and ray tracing is not disabled. */
			[[nodiscard]]
			bool canBuild () const noexcept { return m_cmdBuild != nullptr && !m_rayTracingDisabled; }

			/** @brief Whether ray tracing was disabled for the rest of the run (a failed wait or a lost device during a build). */
			[[nodiscard]]
			bool rayTracingDisabled () const noexcept { return m_rayTracingDisabled; }

			/* The arithmetic of the builds (no device needed). */

			/**
			 * @brief The index source and range of one geometry. Host-side indices count only for a build; a refit keeps the
			 * offsets of the build so that it reads the same primitives.
			 */
			[[nodiscard]]
			static TriangleGeometryLayout describeTriangles (const BLASGeometryInput & input, bool forBuild) noexcept;

			/** @brief The Vulkan instance record: the transform, custom index and mask, record offset and flags, the address. */
			[[nodiscard]]
			static VkAccelerationStructureInstanceKHR makeInstanceRecord (const TLASInstanceInput & instance) noexcept;

			/** @brief The byte size of a scratch buffer for a build scratch size (room to align its address). */
			[[nodiscard]]
			static VkDeviceSize scratchBufferSize (VkDeviceSize buildScratchSize) noexcept { return buildScratchSize + ScratchAlignment; }

			/** @brief A scratch buffer's address rounded up to the scratch alignment. */
			[[nodiscard]]
			static VkDeviceAddress alignScratchAddress (VkDeviceAddress address) noexcept { return (address + ScratchAlignment - 1) & ~(ScratchAlignment - 1); }

			/** @brief The byte size of the instance buffer of a top-level structure. */
			[[nodiscard]]
			static VkDeviceSize instanceBufferSize (size_t instanceCount) noexcept { return static_cast< VkDeviceSize >(instanceCount) * InstanceRecordSize; }

		private:

			/* The geometry descriptions and ranges of a build or a refit; the temporary index buffers of host indices are kept
			 * in temporaries. False, with an Error, when a temporary buffer cannot be made. */
			bool describeGeometries (std::span< const BLASGeometryInput > inputs, bool forBuild, std::vector< VkAccelerationStructureGeometryKHR > & geometries,
				std::vector< VkAccelerationStructureBuildRangeInfoKHR > & ranges, std::vector< std::unique_ptr< Buffer > > * temporaries) const;

			/* A device-local scratch buffer and its aligned address; null, with the error, on failure. */
			std::unique_ptr< Buffer > createScratchBuffer (VkDeviceSize buildScratchSize, VkDeviceAddress & address, const char * failure) const;

			/* Records, submits and waits for the build; false, with an Error, on failure. Under the lock. */
			bool submitOneShot (const VkAccelerationStructureBuildGeometryInfoKHR & buildInfo, const VkAccelerationStructureBuildRangeInfoKHR * ranges);

			std::shared_ptr< Device > m_device;
			std::shared_ptr< CommandPool > m_commandPool;
			std::unique_ptr< CommandBuffer > m_commandBuffer;
			std::unique_ptr< Sync::Fence > m_fence;
			mutable std::mutex m_lock;
			uint32_t m_queueFamilyIndex{0};
			PFN_vkGetAccelerationStructureBuildSizesKHR m_getBuildSizes{nullptr};
			PFN_vkCmdBuildAccelerationStructuresKHR m_cmdBuild{nullptr};
			PFN_vkGetBufferDeviceAddress m_getBufferDeviceAddress{nullptr};
			bool m_rayTracingDisabled{false};
	};
}
