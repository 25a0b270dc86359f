/*
 * Builds ray tracing acceleration structures on the GPU. A bottom-level build completes within the
 * call: buildBLAS describes the geometries, creates the structure and its scratch memory, then
 * submitOneShot submits one command buffer and waits on a fence. A top-level build is split:
 * prepareTLAS creates the resources and recordTLASBuild writes the commands into the caller's
 * command buffer, as recordBLASRefit does for updates. initialize must succeed first, as it loads
 * the function pointers and creates the command buffer and fence that one-shot builds share. A
 * failed transfer or fence wait sets a flag that stops later builds, refits and preparations.
 */
#include "AccelerationStructureBuilder.hpp"

#include <algorithm>
#include <sstream>

#include "Buffer.hpp"
#include "CommandBuffer.hpp"
#include "CommandPool.hpp"
#include "Device.hpp"
#include "MemoryRegion.hpp"
#include "Queue.hpp"
#include "Sync/Fence.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Vulkan requires scratch memory to be a storage buffer, and the build receives it as a
		// device address, not as a handle.
		constexpr VkBufferUsageFlags ScratchUsage{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT};
		// Build inputs are passed by address too, so they need the device address bit besides the
		// read-only build input bit.
		constexpr VkBufferUsageFlags HostIndexUsage{VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR};
		constexpr VkBufferUsageFlags InstanceUsage{VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR};

		const char *
		loaded (const void * function) noexcept
		{
			return function != nullptr ? "OK" : "NULL";
		}
	}

	AccelerationStructureBuilder::AccelerationStructureBuilder (std::shared_ptr< Device > device) noexcept
		: m_device{std::move(device)}
	{
	}

	AccelerationStructureBuilder::~AccelerationStructureBuilder ()
	{
		// The command buffer was allocated from the pool, so it goes first; the explicit resets
		// keep this order independent of how the members are declared.
		m_commandBuffer.reset();
		m_fence.reset();
		m_commandPool.reset();
	}

	bool
	AccelerationStructureBuilder::initialize ()
	{
		if ( m_device == nullptr || m_device->handle() == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "No device provided !";

			return false;
		}

		const auto device = m_device->handle();
		m_getBuildSizes = reinterpret_cast< PFN_vkGetAccelerationStructureBuildSizesKHR >(vkGetDeviceProcAddr(device, "vkGetAccelerationStructureBuildSizesKHR"));
		m_cmdBuild = reinterpret_cast< PFN_vkCmdBuildAccelerationStructuresKHR >(vkGetDeviceProcAddr(device, "vkCmdBuildAccelerationStructuresKHR"));
		m_getBufferDeviceAddress = reinterpret_cast< PFN_vkGetBufferDeviceAddress >(vkGetDeviceProcAddr(device, "vkGetBufferDeviceAddress"));

		// The function is core since Vulkan 1.2; a device that offers it through the extension has
		// it under the KHR name, with the same signature.
		if ( m_getBufferDeviceAddress == nullptr )
		{
			m_getBufferDeviceAddress = reinterpret_cast< PFN_vkGetBufferDeviceAddress >(vkGetDeviceProcAddr(device, "vkGetBufferDeviceAddressKHR"));
		}

		if ( m_getBuildSizes == nullptr || m_cmdBuild == nullptr || m_getBufferDeviceAddress == nullptr )
		{
			TraceError{TracerTag} << "Unable to load acceleration structure build function pointers ! GetBuildSizes=" << loaded(reinterpret_cast< const void * >(m_getBuildSizes))
								  << " CmdBuild=" << loaded(reinterpret_cast< const void * >(m_cmdBuild))
								  << " GetBufferDeviceAddress=" << loaded(reinterpret_cast< const void * >(m_getBufferDeviceAddress)) << " !";

			// Cleared together, so that a partial load leaves m_cmdBuild null, which is what the
			// build and record methods test before they go on.
			m_getBuildSizes = nullptr;
			m_cmdBuild = nullptr;
			m_getBufferDeviceAddress = nullptr;

			return false;
		}

		const auto family = m_device->graphicsFamilyIndex();

		if ( !family.has_value() )
		{
			TraceError{TracerTag} << "Unable to create the command pool !";

			return false;
		}

		// The pool and its command buffer are bound to this family, which is why submitOneShot has
		// to pick a graphics queue.
		m_queueFamilyIndex = *family;
		m_commandPool = std::make_shared< CommandPool >(m_device, m_queueFamilyIndex, true, true);

		if ( !m_commandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the command pool !";

			m_commandPool.reset();

			return false;
		}

		// From here on the method sets up the command buffer and the fence, which buildBLAS reuses
		// under the same lock.
		const std::lock_guard< std::mutex > lock{m_lock};

		m_commandBuffer = std::make_unique< CommandBuffer >(m_commandPool, true);

		if ( !m_commandBuffer->isCreated() )
		{
			TraceError{TracerTag} << "Unable to create the command buffer !";

			return false;
		}

		m_fence = std::make_unique< Sync::Fence >(m_device);

		if ( !m_fence->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the fence !";

			return false;
		}

		TraceSuccess{TracerTag} << "Acceleration structure builder initialized.";

		return true;
	}

	// Chooses where the indices come from and derives the counts. Host indices win over an index
	// buffer, but only for a build; a refit ignores them. With an index buffer, firstIndex 300 and
	// indexCount 36 give a byte offset of 1200 and 12 triangles. Without any indices, 36 vertices
	// also give 12 triangles.
	TriangleGeometryLayout
	AccelerationStructureBuilder::describeTriangles (const BLASGeometryInput & input, bool forBuild) noexcept
	{
		TriangleGeometryLayout layout;

		if ( forBuild && input.cpuIndices != nullptr && input.cpuIndexCount > 0 )
		{
			layout.indexSource = IndexSource::HostCopy;
			layout.indexCount = input.cpuIndexCount;
		}
		else if ( input.indexBuffer != VK_NULL_HANDLE )
		{
			layout.indexSource = IndexSource::Buffer;
			layout.indexCount = input.indexCount;
			layout.primitiveOffset = input.firstIndex * static_cast< uint32_t >(sizeof(uint32_t));
		}

		// The integer division drops an incomplete last triangle: 10 vertices without indices give
		// 3 triangles.
		layout.primitiveCount = (layout.indexSource != IndexSource::None ? layout.indexCount : input.vertexCount) / 3;
		/* An empty geometry addresses no vertex (and must not wrap around to the largest index). */
		layout.maxVertex = input.vertexCount > 0 ? input.vertexCount - 1 : 0;

		return layout;
	}

	VkAccelerationStructureInstanceKHR
	AccelerationStructureBuilder::makeInstanceRecord (const TLASInstanceInput & instance) noexcept
	{
		VkAccelerationStructureInstanceKHR record{};

		// The source holds three rows of four values one after the other, so row 1 copies elements
		// 4 to 7; at least 12 elements must be there.
		for ( size_t row = 0; row < 3; ++row )
		{
			std::copy_n(instance.transform.begin() + static_cast< std::ptrdiff_t >(row * 4), 4, record.transform.matrix[row]);
		}

		// These fields are bit-fields of 24 or 8 bits. The masks make the truncation explicit: a
		// custom index of 0x1000001 is stored as 1.
		record.instanceCustomIndex = instance.customIndex & 0xFFFFFFU;
		record.mask = instance.mask & 0xFFU;
		record.instanceShaderBindingTableRecordOffset = instance.shaderBindingTableRecordOffset & 0xFFFFFFU;
		record.flags = instance.flags & 0xFFU;
		record.accelerationStructureReference = instance.blasDeviceAddress;

		return record;
	}

	// Returns 0 for a null buffer or before the function is loaded; describeGeometries takes an
	// index address of 0 as "no indices".
	VkDeviceAddress
	AccelerationStructureBuilder::getBufferDeviceAddress (VkBuffer buffer) const noexcept
	{
		if ( buffer == VK_NULL_HANDLE || m_getBufferDeviceAddress == nullptr || m_device == nullptr )
		{
			return 0;
		}

		VkBufferDeviceAddressInfo info{};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
		info.buffer = buffer;

		return m_getBufferDeviceAddress(m_device->handle(), &info);
	}

	// Fills two parallel arrays, where ranges[i] belongs to geometries[i]. Host indices are copied
	// into new buffers appended to temporaries, which the caller must keep until the GPU has
	// finished the build. After a false return the arrays may be partly filled and must not be
	// used.
	bool
	AccelerationStructureBuilder::describeGeometries (std::span< const BLASGeometryInput > inputs, bool forBuild, std::vector< VkAccelerationStructureGeometryKHR > & geometries,
		std::vector< VkAccelerationStructureBuildRangeInfoKHR > & ranges, std::vector< std::unique_ptr< Buffer > > * temporaries) const
	{
		geometries.clear();
		ranges.clear();
		geometries.reserve(inputs.size());
		ranges.reserve(inputs.size());

		for ( const auto & input : inputs )
		{
			const auto layout = describeTriangles(input, forBuild);
			VkDeviceAddress indexAddress = 0;

			if ( layout.indexSource == IndexSource::HostCopy && temporaries != nullptr )
			{
				// Indices are 32 bits wide, so 36 of them take 144 bytes.
				const auto bytes = static_cast< VkDeviceSize >(input.cpuIndexCount) * sizeof(uint32_t);
				auto indexBuffer = std::make_unique< Buffer >(m_device, 0, bytes, HostIndexUsage, true);

				if ( !indexBuffer->createOnHardware() )
				{
					TraceError{TracerTag} << "Unable to create temporary index buffer for BLAS build !";

					return false;
				}

				if ( !indexBuffer->writeData(MemoryRegion{input.cpuIndices, 0, bytes}) )
				{
					TraceError{TracerTag} << "Unable to write temporary index data for BLAS build !";

					return false;
				}

				indexAddress = this->getBufferDeviceAddress(indexBuffer->handle());
				// Moving the pointer does not move the buffer, so the address taken just before
				// stays valid.
				temporaries->push_back(std::move(indexBuffer));
			}
			else if ( layout.indexSource == IndexSource::Buffer )
			{
				indexAddress = this->getBufferDeviceAddress(input.indexBuffer);
			}

			VkAccelerationStructureGeometryKHR geometry{};
			geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
			geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
			// Opaque geometry lets the traversal accept a hit without calling an any-hit shader.
			geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;

			auto & triangles = geometry.geometry.triangles;
			triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
			triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
			triangles.vertexData.deviceAddress = this->getBufferDeviceAddress(input.vertexBuffer);
			triangles.vertexStride = input.vertexStride;
			triangles.maxVertex = layout.maxVertex;
			triangles.indexType = indexAddress != 0 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_NONE_KHR;
			triangles.indexData.deviceAddress = indexAddress;
			// A null address means no per-geometry transform: vertices are used as stored, and
			// placement comes from the instance records.
			triangles.transformData.deviceAddress = 0;

			geometries.push_back(geometry);
			// In order: primitive count, primitive offset, first vertex, transform offset. For
			// indexed triangles the primitive offset is counted in bytes into the index data,
			// hence the multiplication in describeTriangles.
			ranges.push_back({layout.primitiveCount, layout.primitiveOffset, 0, 0});
		}

		return true;
	}

	// Returns the buffer together with the address to give to the build. On failure it traces the
	// caller's message, returns null and leaves the address unchanged. The buffer must outlive the
	// build that uses the address.
	std::unique_ptr< Buffer >
	AccelerationStructureBuilder::createScratchBuffer (VkDeviceSize buildScratchSize, VkDeviceAddress & address, const char * failure) const
	{
		auto scratch = std::make_unique< Buffer >(m_device, 0, scratchBufferSize(buildScratchSize), ScratchUsage, false);

		if ( !scratch->createOnHardware() )
		{
			TraceError{TracerTag} << failure;

			return nullptr;
		}

		// The aligned address may lie past the start of the buffer, so the size has to go through
		// scratchBufferSize() rather than be the bare size from the query.
		address = alignScratchAddress(this->getBufferDeviceAddress(scratch->handle()));

		return scratch;
	}

	// Blocks until the GPU has finished, so the returned structure is ready for use and the
	// scratch and temporary index buffers can be freed on return. A null result means that nothing
	// was built, and what had been created is released by its owning pointers.
	std::unique_ptr< AccelerationStructure >
	AccelerationStructureBuilder::buildBLAS (std::span< const BLASGeometryInput > inputs, bool allowUpdate)
	{
		if ( inputs.empty() )
		{
			TraceError{TracerTag} << "No geometries provided for BLAS build !";

			return nullptr;
		}

		// Held through the fence wait, because the single command buffer and fence can serve only
		// one build at a time.
		const std::lock_guard< std::mutex > lock{m_lock};

		if ( m_rayTracingDisabled || m_cmdBuild == nullptr )
		{
			return nullptr;
		}

		// Uploads may still be writing the vertex and index buffers. A failure here turns ray
		// tracing off, and nothing in this code turns it on again.
		if ( !m_device->waitTransferQueuesIdle() )
		{
			TraceError{TracerTag} << "Transfer queues wait failed !";

			m_rayTracingDisabled = true;

			return nullptr;
		}

		std::vector< VkAccelerationStructureGeometryKHR > geometries;
		std::vector< VkAccelerationStructureBuildRangeInfoKHR > ranges;
		std::vector< std::unique_ptr< Buffer > > temporaries;

		if ( !this->describeGeometries(inputs, true, geometries, ranges, &temporaries) )
		{
			return nullptr;
		}

		VkAccelerationStructureBuildGeometryInfoKHR buildInfo{};
		buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
		buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
		// An update is legal only on a structure built with the update flag, so allowUpdate has to
		// be decided now; recordBLASRefit relies on it.
		buildInfo.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR | (allowUpdate ? VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR : 0);
		buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
		buildInfo.geometryCount = static_cast< uint32_t >(geometries.size());
		buildInfo.pGeometries = geometries.data();

		std::vector< uint32_t > maxPrimitives;
		maxPrimitives.reserve(ranges.size());

		// The size query wants one primitive count per geometry, in the same order as the
		// geometries.
		for ( const auto & range : ranges )
		{
			maxPrimitives.push_back(range.primitiveCount);
		}

		VkAccelerationStructureBuildSizesInfoKHR sizes{};
		sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
		// The query ignores the destination and scratch fields, which is why they can be filled in
		// later, once these sizes have served to create both.
		m_getBuildSizes(m_device->handle(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo, maxPrimitives.data(), &sizes);

		auto blas = std::make_unique< AccelerationStructure >(m_device, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, sizes.accelerationStructureSize);

		if ( !blas->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create BLAS (" << sizes.accelerationStructureSize << " bytes) !";

			return nullptr;
		}

		// Without allowUpdate the stored size remains 0, which marks a structure that cannot be
		// refitted.
		if ( allowUpdate )
		{
			blas->setUpdateScratchSize(sizes.updateScratchSize);
		}

		VkDeviceAddress scratchAddress = 0;
		const auto scratch = this->createScratchBuffer(sizes.buildScratchSize, scratchAddress, "Unable to create BLAS scratch buffer !");

		if ( scratch == nullptr )
		{
			return nullptr;
		}

		buildInfo.dstAccelerationStructure = blas->handle();
		buildInfo.scratchData.deviceAddress = scratchAddress;

		if ( !this->submitOneShot(buildInfo, ranges.data()) )
		{
			TraceError{TracerTag} << "BLAS build command submission failed !";

			return nullptr;
		}

		return blas;
	}

	// Records, submits and waits for one build. The caller must hold the lock, and ranges must
	// point to one entry per geometry of buildInfo.
	bool
	AccelerationStructureBuilder::submitOneShot (const VkAccelerationStructureBuildGeometryInfoKHR & buildInfo, const VkAccelerationStructureBuildRangeInfoKHR * ranges)
	{
		const auto & commandBuffer = *m_commandBuffer;

		if ( !commandBuffer.reset() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		commandBuffer.setCheckpoint("AS-build:begin");

		/* Vertex and index data written by transfers (or the host) before are visible to the build. */
		VkMemoryBarrier barrier{};
		barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
		barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		// The build stage reads its vertex and index inputs as shader reads, and its scratch
		// memory through the acceleration structure read and write accesses.
		barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
		commandBuffer.pipelineBarrier(std::span< const VkMemoryBarrier >{&barrier, 1}, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR);

		// Vulkan expects an array with one range pointer per build. There is one build here, so
		// the address of the local pointer serves as that array.
		m_cmdBuild(commandBuffer.handle(), 1, &buildInfo, &ranges);

		commandBuffer.setCheckpoint("AS-build:end");

		if ( !commandBuffer.end() )
		{
			return false;
		}

		auto * queue = m_device->graphicsQueues().enabled() ? m_device->graphicsQueues().queue(QueuePriority::High) : nullptr;

		if ( queue == nullptr )
		{
			TraceError{TracerTag} << "No graphics queue available for AS build !";

			return false;
		}

		// The previous build left the fence signaled; without the reset the wait below would
		// return before this build had finished.
		if ( !m_fence->reset() )
		{
			return false;
		}

		/* Pending uploads of the vertex and index data complete first. */
		const auto frontier = m_device->uploadFrontier();
		SynchInfo synchInfo{};
		// The span only views the frontier, so the named local must live until submit() returns.
		synchInfo.completionPoints = std::span< const SubmissionPoint >{frontier.data(), frontier.size()};
		synchInfo.fence = m_fence->handle();

		if ( !queue->submit(commandBuffer.handle(), synchInfo) )
		{
			TraceError{TracerTag} << "Queue submit failed !";

			return false;
		}

		if ( !m_fence->wait(UINT64_MAX) )
		{
			TraceError{TracerTag} << "DEVICE LOST detected on acceleration-structure build fence wait — ray tracing is now disabled for this session. Look at the messages just BEFORE this one for the faulting command.";

			// With an unlimited timeout, a failed wait is treated as a lost device. The flag makes
			// later calls give up early, and the idle wait comes before the return because the
			// caller then frees the buffers this build was using.
			m_rayTracingDisabled = true;
			m_device->waitIdle("AccelerationStructureBuilder::submitOneShot - recovery");

			return false;
		}

		return true;
	}

	// Records an in-place update without submitting or waiting, and adds no barrier of its own:
	// ordering against vertex writes and later reads is up to the caller. The structure must have
	// been built with allowUpdate from the same geometry layout, and the scratch memory must hold
	// updateScratchSize() bytes and live until the commands have run.
	void
	AccelerationStructureBuilder::recordBLASRefit (VkCommandBuffer commandBuffer, const AccelerationStructure & blas, std::span< const BLASGeometryInput > inputs, VkDeviceAddress scratchAddress) const
	{
		if ( m_rayTracingDisabled || m_cmdBuild == nullptr || inputs.empty() )
		{
			return;
		}

		// Host indices would need a temporary buffer that outlives this call, and nothing here
		// could own it until the GPU is done.
		if ( std::any_of(inputs.begin(), inputs.end(), [] (const auto & input) { return input.cpuIndices != nullptr && input.cpuIndexCount > 0; }) )
		{
			TraceError{TracerTag} << "BLAS refit does not support CPU-side indices !";

			return;
		}

		std::vector< VkAccelerationStructureGeometryKHR > geometries;
		std::vector< VkAccelerationStructureBuildRangeInfoKHR > ranges;

		if ( !this->describeGeometries(inputs, false, geometries, ranges, nullptr) )
		{
			return;
		}

		VkAccelerationStructureBuildGeometryInfoKHR buildInfo{};
		buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
		buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
		// Vulkan requires an update to repeat the flags of the original build; this is the same
		// pair that buildBLAS sets when allowUpdate is true.
		buildInfo.flags = VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR | VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
		buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR;
		// The same handle as source and destination refits in place, so the device address held by
		// instance records stays valid.
		buildInfo.srcAccelerationStructure = blas.handle();
		buildInfo.dstAccelerationStructure = blas.handle();
		buildInfo.geometryCount = static_cast< uint32_t >(geometries.size());
		buildInfo.pGeometries = geometries.data();
		buildInfo.scratchData.deviceAddress = scratchAddress;

		// The local arrays may end with this call, since Vulkan reads the geometry and range
		// descriptions while recording; only the memory behind the device addresses must last
		// until execution.
		const auto * rangePointer = ranges.data();
		m_cmdBuild(commandBuffer, 1, &buildInfo, &rangePointer);
	}

	// Creates all that a top-level build needs but submits nothing. The returned request owns the
	// instance, scratch and structure buffers, so it must be kept until the recorded build has
	// finished on the GPU. An empty instance list is refused with null.
	std::unique_ptr< TLASBuildRequest >
	AccelerationStructureBuilder::prepareTLAS (std::span< const TLASInstanceInput > instances)
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		if ( m_rayTracingDisabled || m_cmdBuild == nullptr )
		{
			return nullptr;
		}

		if ( instances.empty() )
		{
			TraceError{TracerTag} << "No instances provided for TLAS prepare !";

			return nullptr;
		}

		std::vector< VkAccelerationStructureInstanceKHR > records;
		records.reserve(instances.size());

		for ( const auto & instance : instances )
		{
			records.push_back(makeInstanceRecord(instance));
		}

		auto request = std::make_unique< TLASBuildRequest >();
		const auto bytes = instanceBufferSize(records.size());
		request->instanceBuffer = std::make_unique< Buffer >(m_device, 0, bytes, InstanceUsage, true);
		// Set before creation, because the alignment has to be known when the buffer gets its
		// memory.
		request->instanceBuffer->setMinimumAlignment(InstanceBufferAlignment);

		if ( !request->instanceBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create TLAS instance buffer !";

			return nullptr;
		}

		if ( !request->instanceBuffer->writeData(MemoryRegion{records.data(), 0, bytes}) )
		{
			TraceError{TracerTag} << "Unable to write TLAS instance data !";

			return nullptr;
		}

		const auto instanceAddress = this->getBufferDeviceAddress(request->instanceBuffer->handle());

		// Checked on the final address, as Vulkan requires 16-byte alignment for an instance
		// array: 0x1008 leaves a remainder of 8 and is refused, 0x1010 passes.
		if ( instanceAddress % InstanceBufferAlignment != 0 )
		{
			std::ostringstream address;
			address << std::hex << instanceAddress;

			TraceError{TracerTag} << "The TLAS instance buffer address 0x" << address.str() << " is not 16-byte aligned, the build is refused !";

			return nullptr;
		}

		request->instancesData.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
		request->instancesData.arrayOfPointers = VK_FALSE;
		request->instancesData.data.deviceAddress = instanceAddress;

		request->geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
		request->geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
		request->geometry.geometry.instances = request->instancesData;

		auto & buildInfo = request->buildInfo;
		buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
		buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
		buildInfo.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
		buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
		buildInfo.geometryCount = 1;
		// Points into the request itself, which is on the heap: passing the unique_ptr on is fine,
		// but a copied or moved TLASBuildRequest would still point to the old geometry.
		buildInfo.pGeometries = &request->geometry;

		const auto instanceCount = static_cast< uint32_t >(records.size());
		VkAccelerationStructureBuildSizesInfoKHR sizes{};
		sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
		// For a top-level structure the primitives are the instances, and with one geometry a
		// single count is enough.
		m_getBuildSizes(m_device->handle(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo, &instanceCount, &sizes);

		request->tlas = std::make_unique< AccelerationStructure >(m_device, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, sizes.accelerationStructureSize);

		if ( !request->tlas->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create TLAS (" << sizes.accelerationStructureSize << " bytes) !";

			return nullptr;
		}

		VkDeviceAddress scratchAddress = 0;
		request->scratchBuffer = this->createScratchBuffer(sizes.buildScratchSize, scratchAddress, "Unable to create TLAS scratch buffer !");

		if ( request->scratchBuffer == nullptr )
		{
			return nullptr;
		}

		buildInfo.dstAccelerationStructure = request->tlas->handle();
		buildInfo.scratchData.deviceAddress = scratchAddress;
		// One range covers all the instances from the start of the buffer; five instances give {5,
		// 0, 0, 0}.
		request->range = {instanceCount, 0, 0, 0};

		return request;
	}

	// Writes the prepared build into the caller's command buffer, followed by the barrier its
	// readers need. Without a loaded build function neither is recorded.
	void
	AccelerationStructureBuilder::recordTLASBuild (VkCommandBuffer commandBuffer, TLASBuildRequest & request) const
	{
		if ( m_cmdBuild == nullptr )
		{
			return;
		}

		const auto * range = &request.range;
		m_cmdBuild(commandBuffer, 1, &request.buildInfo, &range);

		// Makes the finished structure visible to fragment and compute shaders later in the queue.
		// Without it they could trace against a half-written structure; a reader in another shader
		// stage would need its stage added to the destination mask.
		VkMemoryBarrier barrier{};
		barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
		barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
		barrier.dstAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_SHADER_READ_BIT;
		vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0,
			nullptr, 0, nullptr);
	}
}
