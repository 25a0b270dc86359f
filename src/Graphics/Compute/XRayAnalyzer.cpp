/*
 * Cuts placed triangle meshes with planes at chosen depths along a view axis and tells, pixel by
 * pixel, whether the plane point lies inside, by the parity of the surface crossings ahead of it.
 * prepare() does the work shared by the slices: it moves the triangles to view space, bins them
 * into a 2D grid and builds the pipeline and buffers. runSlice() then dispatches the shader for
 * one depth and reads back one bit per pixel, which scan() and scanAll() expand into pixmaps. All
 * of this shares the state of Impl, so shapes and viewpoint must be set before prepare(), and a
 * scan yields nothing until prepare() has succeeded.
 */
#include "XRayAnalyzer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"

namespace Ovl::Graphics::Compute
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		// Must equal the shader's local_size_x and local_size_y: the group counts are derived from
		// it, and a larger value here would leave the last columns and rows undispatched.
		constexpr uint32_t WorkgroupSize{16};
		// Widened to 64 bits before the product, so that the multiplication cannot wrap in 32
		// bits.
		constexpr uint64_t GridCellCount{uint64_t{XRayAnalyzer::GridResolution} * XRayAnalyzer::GridResolution};
		/* A triangle's cell range reaches this fraction of a cell past its footprint, so that rounding never leaves it out
		 * of a cell whose pixel centres its edges pass through (the ray test alone decides the crossings). */
		constexpr double BinningMargin{0.01};

		/* One triangle of the triangle buffer (the shader's Triangle, std430): its vertices in view space (right, up,
		 * forward from the viewpoint), w 0; the shader's rays all run along the forward axis. */
		struct GPUTriangle
		{
			std::array< float, 4 > v0;
			std::array< float, 4 > v1;
			std::array< float, 4 > v2;
		};

		// Three vec4 of 16 bytes give the array stride the shader uses; any other size would shift
		// every triangle after the first.
		static_assert(sizeof(GPUTriangle) == 48);

		/* The push constants (the shader's PushConstants block). */
		struct PushConstants
		{
			std::array< float, 4 > rayOriginBase;
			std::array< float, 4 > rayDirRight;
			std::array< float, 4 > rayDirUp;
			std::array< float, 4 > rayDirForward;
			// From here on the order and types follow the shader's block one for one, since the
			// bytes are pushed without conversion.
			uint32_t resolution;
			uint32_t gridResolution;
			// View-space depth of the cutting plane; the shader subtracts it from the vertex
			// depths, so that positive means ahead of the plane.
			float sliceDepthZ;
			float squareSize;
			float squareMinX;
			float squareMinY;
			float pad0;
			float pad1;
		};

		// Four vec4 (64 bytes) and eight 4-byte scalars (32 bytes), which stays below the 128
		// bytes of push constants that Vulkan guarantees.
		static_assert(sizeof(PushConstants) == 96);

		[[nodiscard]]
		std::array< float, 4 >
		padded (const Vector3 & vector) noexcept
		{
			return {vector[0], vector[1], vector[2], 0.0F};
		}

		// One NaN or infinite component is enough to refuse the vector.
		[[nodiscard]]
		bool
		isFinite (const Vector3 & vector) noexcept
		{
			return std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]);
		}

		/* The cell range of a view-space interval along one axis of the square, clamped to the grid. */
		[[nodiscard]]
		std::array< uint32_t, 2 >
		cellRange (double minimum, double maximum, double squareMinimum, double squareSize) noexcept
		{
			constexpr double Last{XRayAnalyzer::GridResolution - 1};
			// The clamp comes before the cast because converting a double outside the range of
			// uint32_t is undefined. A NaN would go through the clamp unchanged, hence the finite
			// checks in prepare() before any binning.
			const auto cellOf = [&] (double value, double margin) {
				return static_cast< uint32_t >(std::clamp(std::floor((value - squareMinimum) / squareSize * XRayAnalyzer::GridResolution + margin), 0.0, Last));
			};

			// Both ends are inclusive, and the margin pushes them apart. With 10 cells over a
			// square from 0 to 10, the interval 2.0 to 3.5 gives floor(1.99) = 1 and floor(3.51) =
			// 3, so cells 1 to 3.
			return {cellOf(minimum, -BinningMargin), cellOf(maximum, BinningMargin)};
		}

		/* The word count of a slice: ⌈resolution² / 32⌉. */
		[[nodiscard]]
		uint64_t
		wordCount (uint32_t resolution) noexcept
		{
			// Computed in 64 bits, since resolution² passes 32 bits from 65536 on. A resolution of
			// 100 gives (10000 + 31) / 32 = 313 words, the last one partly used.
			return (uint64_t{resolution} * resolution + 31) / 32;
		}
	}

	struct XRayAnalyzer::Impl
	{
		/* A caller's mesh and its placement. */
		struct ShapeEntry
		{
			// Not owned: prepare() reads the mesh through this pointer on each call, so the shape
			// must stay alive and in place until the last prepare(). The scans use the uploaded
			// triangles instead.
			const Shape * shape;
			// A copy, so moving the caller's frame afterwards has no effect on this entry.
			Frame frame;
		};

		/* The view coordinates of a world point. */
		[[nodiscard]]
		Vector3
		viewOf (const Vector3 & world) const noexcept
		{
			// Uses the basis stored by prepare(), which has to be set before the first call. The
			// axes are unit vectors, so each dot product is a distance along one of them; z is
			// negative behind the viewpoint.
			const auto relative = world - viewpointPosition;

			return {Vector3::dotProduct(relative, right), Vector3::dotProduct(relative, up), Vector3::dotProduct(relative, forward)};
		}

		/* Releases every GPU object: the set before its pool, the command buffer before its pool. */
		void
		clearPrepared () noexcept
		{
			// The resets run in the exact reverse of the creation order. Resetting an empty
			// pointer does nothing, so this also works on a half-built state after a failure, and
			// when called twice.
			prepared = false;
			commandBuffer.reset();
			commandPool.reset();
			descriptorSet.reset();
			descriptorPool.reset();
			stagingBuffer.reset();
			outputBuffer.reset();
			gridIndexBuffer.reset();
			gridCellBuffer.reset();
			triangleBuffer.reset();
			computePipeline.reset();
			pipelineLayout.reset();
			descriptorSetLayout.reset();
			shaderModule.reset();
		}

		[[nodiscard]] bool checkDeviceLimits (uint64_t triangles, uint64_t indexEntries) const;
		[[nodiscard]] bool createPipeline ();
		[[nodiscard]] bool createBuffers (const std::vector< GPUTriangle > & list, const std::vector< std::array< uint32_t, 2 > > & cells, const std::vector< uint32_t > & indices);
		[[nodiscard]] bool createDescriptorsAndCommands ();
		[[nodiscard]] bool runSlice (float depth, std::vector< uint32_t > & words, double * gpuMilliseconds, double * readbackMilliseconds) const;

		std::shared_ptr< Vulkan::Device > device;
		// Not owned; prepare() compiles the shader through it, so the manager must outlive the
		// last prepare().
		Tessaline::ShaderManager * shaderManager;
		std::vector< ShapeEntry > shapeEntries;
		// The viewpoint last requested, which may differ from the one the current buffers were
		// built for.
		Frame viewpoint;
		std::shared_ptr< Vulkan::ShaderModule > shaderModule;
		std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout;
		std::shared_ptr< Vulkan::PipelineLayout > pipelineLayout;
		std::unique_ptr< Vulkan::ComputePipeline > computePipeline;
		std::unique_ptr< Vulkan::ShaderStorageBufferObject > triangleBuffer;
		std::unique_ptr< Vulkan::Buffer > outputBuffer;
		std::unique_ptr< Vulkan::Buffer > stagingBuffer;
		std::unique_ptr< Vulkan::ShaderStorageBufferObject > gridCellBuffer;
		std::unique_ptr< Vulkan::ShaderStorageBufferObject > gridIndexBuffer;
		std::shared_ptr< Vulkan::DescriptorPool > descriptorPool;
		std::unique_ptr< Vulkan::DescriptorSet > descriptorSet;
		std::shared_ptr< Vulkan::CommandPool > commandPool;
		std::unique_ptr< Vulkan::CommandBuffer > commandBuffer;
		// In view space, not world space, and with the margin included; component 2 is the depth
		// at which a scan fraction of 0 cuts.
		std::array< float, 3 > boundsMinimum{};
		std::array< float, 3 > boundsMaximum{};
		// View-space corner of pixel (0, 0); x and y grow from it by squareSize over the whole
		// image.
		std::array< float, 2 > squareMinimum{};
		float squareSize{0.0F};
		float depthRange{0.0F};
		/* The viewpoint as it was prepared (a later setViewpoint() waits for the next prepare()). */
		Vector3 viewpointPosition;
		Vector3 forward;
		Vector3 right;
		Vector3 up;
		// Pixels per side. The buffer sizes, the dispatch and the decoding are all derived from
		// it, so it must not change while prepared is true.
		uint32_t resolution{0};
		uint32_t triangleCount{0};
		// Set as the last step of prepare() and dropped first by clearPrepared(), so true means
		// that every GPU object exists.
		bool prepared{false};
	};

	// Runs on the counts alone, before any GPU object is made, and relies on resolution being
	// stored already. Each limit has its own message, so the log tells whether to lower the
	// resolution or the triangle count.
	bool
	XRayAnalyzer::Impl::checkDeviceLimits (uint64_t triangles, uint64_t indexEntries) const
	{
		const auto & limits = device->physicalDevice()->properties().properties.limits;
		// Each buffer is bound whole as one storage descriptor, so its full size has to fit this
		// range.
		const uint64_t range{limits.maxStorageBufferRange};
		const uint64_t outputBytes = wordCount(resolution) * sizeof(uint32_t);
		// Rounded up so that a partial group covers the remainder: 100 pixels give 115 / 16 = 7
		// groups, spanning 112 pixels, and the shader returns at once for the 12 in excess.
		const uint64_t groups = (uint64_t{resolution} + WorkgroupSize - 1) / WorkgroupSize;

		if ( outputBytes > range )
		{
			TraceError{TracerTag} << "A resolution of " << resolution << " needs an output of " << outputBytes << " bytes, beyond the device's storage buffer range of " << range << " bytes !";

			return false;
		}

		// The dispatch is square, so the smaller of the X and Y limits decides.
		if ( groups > std::min(limits.maxComputeWorkGroupCount[0], limits.maxComputeWorkGroupCount[1]) )
		{
			TraceError{TracerTag} << "A resolution of " << resolution << " needs " << groups << " workgroups per side, beyond the device's limit of " << std::min(limits.maxComputeWorkGroupCount[0], limits.maxComputeWorkGroupCount[1]) << " !";

			return false;
		}

		if ( triangles * sizeof(GPUTriangle) > range )
		{
			TraceError{TracerTag} << "The " << triangles << " triangles need " << triangles * sizeof(GPUTriangle) << " bytes, beyond the device's storage buffer range of " << range << " bytes !";

			return false;
		}

		if ( indexEntries * sizeof(uint32_t) > range )
		{
			TraceError{TracerTag} << "The grid index list of " << indexEntries << " entries needs " << indexEntries * sizeof(uint32_t) << " bytes, beyond the device's storage buffer range of " << range << " bytes !";

			return false;
		}

		return true;
	}

	// Builds from the shader up: module, set layout, pipeline layout, pipeline, each needed by a
	// later one. On failure it returns with what it has made so far still in place, and prepare()
	// releases it.
	bool
	XRayAnalyzer::Impl::createPipeline ()
	{
		shaderModule = shaderManager->getShaderModuleFromSourceCode(device, "XRayComputeShader", Tessaline::ShaderType::ComputeShader, ComputeShaderSource);

		if ( shaderModule == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile compute shader !";

			return false;
		}

		descriptorSetLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, "XRayDSLayout");

		// Bindings 0 to 3 are the shader's four storage buffers: triangles, output, grid cells,
		// grid indices.
		for ( uint32_t binding = 0; binding < 4; ++binding )
		{
			if ( !descriptorSetLayout->declare({binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) )
			{
				TraceError{TracerTag} << "Failed to create descriptor set layout !";

				return false;
			}
		}

		if ( !descriptorSetLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create descriptor set layout !";

			return false;
		}

		// One range covers the whole block from offset 0 for the compute stage; runSlice() has to
		// push with the same stage, offset and size.
		pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, "XRayPipelineLayout", Vulkan::PipelineLayout::SetLayouts{descriptorSetLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants)}});

		if ( !pipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create pipeline layout !";

			return false;
		}

		computePipeline = std::make_unique< Vulkan::ComputePipeline >(device, pipelineLayout);

		if ( !computePipeline->setShaderModule(*shaderModule) || !computePipeline->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create compute pipeline !";

			return false;
		}

		return true;
	}

	// Uploads the three input buffers, then makes the output and staging buffers, whose size comes
	// from resolution. The vectors are copied, so the caller may drop them afterwards; on failure
	// the caller releases the buffers already made.
	bool
	XRayAnalyzer::Impl::createBuffers (const std::vector< GPUTriangle > & list, const std::vector< std::array< uint32_t, 2 > > & cells, const std::vector< uint32_t > & indices)
	{
		/* Step 7: the triangles (an empty buffer is refused). */
		triangleBuffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(device, list.size() * sizeof(GPUTriangle));

		if ( !triangleBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create triangle SSBO !";

			return false;
		}

		// Maps, copies and unmaps the first bytes of a buffer. It returns false if the mapping
		// fails and leaves the message to the caller, which knows which buffer it was.
		const auto upload = [] (const Vulkan::Buffer & buffer, const void * data, size_t bytes) {
			auto * mapped = buffer.mapMemory(0, bytes);

			if ( mapped == nullptr )
			{
				return false;
			}

			std::memcpy(mapped, data, bytes);
			buffer.unmapMemory(0, bytes);

			return true;
		};

		if ( !upload(*triangleBuffer, list.data(), list.size() * sizeof(GPUTriangle)) )
		{
			TraceError{TracerTag} << "Failed to map triangle SSBO !";

			return false;
		}

		/* Step 9: the grid. */
		gridCellBuffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(device, cells.size() * sizeof(cells[0]));

		if ( !gridCellBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create grid cell SSBO !";

			return false;
		}

		if ( !upload(*gridCellBuffer, cells.data(), cells.size() * sizeof(cells[0])) )
		{
			TraceError{TracerTag} << "Failed to map grid cell SSBO !";

			return false;
		}

		// Never of size zero: prepare() hands over at least one index, even when no cell lists a
		// triangle.
		gridIndexBuffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(device, indices.size() * sizeof(uint32_t));

		if ( !gridIndexBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create grid index SSBO !";

			return false;
		}

		if ( !upload(*gridIndexBuffer, indices.data(), indices.size() * sizeof(uint32_t)) )
		{
			TraceError{TracerTag} << "Failed to map grid index SSBO !";

			return false;
		}

		TraceInfo{TracerTag} << "GPU grid: " << GridResolution << "x" << GridResolution << " cells, " << indices.size() << " index entries.";

		/* Step 10: the slice's output and its read-back copy. */
		const auto outputBytes = wordCount(resolution) * sizeof(uint32_t);

		// Three uses for the three steps of a slice: transfer destination for the clearing fill,
		// storage for the shader's atomicOr, transfer source for the copy to staging.
		outputBuffer = std::make_unique< Vulkan::Buffer >(device, 0, outputBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);

		if ( !outputBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create output SSBO !";

			return false;
		}

		// The copy that the host maps after each slice; it has the same byte size as the output,
		// so the whole result is copied from offset 0 to offset 0.
		stagingBuffer = std::make_unique< Vulkan::Buffer >(device, 0, outputBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
		stagingBuffer->setHostReadable(true);

		if ( !stagingBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create staging buffer !";

			return false;
		}

		return true;
	}

	// Needs the set layout from createPipeline() and the buffers from createBuffers(), so it comes
	// last. The descriptors are written once and stay valid for all slices, because the buffers
	// are not replaced until the next prepare().
	bool
	XRayAnalyzer::Impl::createDescriptorsAndCommands ()
	{
		/* Step 11: the four bindings, whole buffers, in one update. */
		descriptorPool = std::make_shared< Vulkan::DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4}}, 1, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !descriptorPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create descriptor pool !";

			return false;
		}

		descriptorSet = std::make_unique< Vulkan::DescriptorSet >(descriptorPool, descriptorSetLayout);

		if ( !descriptorSet->create() )
		{
			TraceError{TracerTag} << "Failed to allocate descriptor set !";

			return false;
		}

		// The position in this array is the binding number. All four are storage buffers, so a
		// swapped pair would still match the layout and show only as wrong slices.
		const std::array< const Vulkan::Buffer *, 4 > bound{triangleBuffer.get(), outputBuffer.get(), gridCellBuffer.get(), gridIndexBuffer.get()};
		// The writes point into this array, so it must live until vkUpdateDescriptorSets()
		// returns.
		std::array< VkDescriptorBufferInfo, 4 > infos{};
		std::array< VkWriteDescriptorSet, 4 > writes{};

		for ( uint32_t binding = 0; binding < 4; ++binding )
		{
			infos[binding] = {bound[binding]->handle(), 0, VK_WHOLE_SIZE};
			writes[binding] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, descriptorSet->handle(), binding, 0, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &infos[binding], nullptr};
		}

		vkUpdateDescriptorSets(device->handle(), static_cast< uint32_t >(writes.size()), writes.data(), 0, nullptr);

		/* Step 12: the command pool on the compute family when there is one, and the slices' command buffer. */
		const auto familyIndex = device->computeQueues().enabled() ? device->computeQueues().familyIndex() : device->graphicsQueues().familyIndex();
		// The family must be the one whose queue runSlice() submits to, as a command buffer can
		// only go to a queue of its pool's family; both places therefore make the same
		// compute-or-graphics choice.
		commandPool = std::make_shared< Vulkan::CommandPool >(device, familyIndex, true, true);

		if ( !commandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create command pool !";

			return false;
		}

		commandBuffer = std::make_unique< Vulkan::CommandBuffer >(commandPool);

		if ( !commandBuffer->isCreated() )
		{
			TraceError{TracerTag} << "Failed to create command pool !";

			return false;
		}

		return true;
	}

	// Records, submits and waits for one slice, then leaves its bits in words. Although const, it
	// reuses the single command buffer, output and staging buffer, so two slices must not run at
	// the same time.
	bool
	XRayAnalyzer::Impl::runSlice (float depth, std::vector< uint32_t > & words, double * gpuMilliseconds, double * readbackMilliseconds) const
	{
		using Clock = std::chrono::steady_clock;

		const auto bytes = wordCount(resolution) * sizeof(uint32_t);
		const auto & buffer = *commandBuffer;

		if ( !buffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Failed to begin the slice's command buffer !";

			return false;
		}

		/* Steps 2 to 5: cleared output, one dispatch, copied into the staging buffer for the host. */
		buffer.fill(*outputBuffer, 0, VK_WHOLE_SIZE, 0);
		// The shader only ever sets bits, so the fill has to be complete before its first
		// atomicOr; otherwise bits of the previous slice could survive or new ones be erased.
		buffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{outputBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* The block's ray fields give the slice in the world; the shader itself reads the view-space square and depth. */
		const auto origin = viewpointPosition + right * squareMinimum[0] + up * squareMinimum[1];
		// World size of one pixel, as the square is split evenly into resolution steps.
		const auto step = squareSize / static_cast< float >(resolution);
		// Filled by position, so the values must keep the order of the struct's fields.
		const PushConstants constants{padded(origin), padded(right * step), padded(up * step), padded(forward), resolution, GridResolution, depth, squareSize, squareMinimum[0], squareMinimum[1], 0.0F, 0.0F};
		const auto groups = static_cast< uint32_t >((uint64_t{resolution} + WorkgroupSize - 1) / WorkgroupSize);

		buffer.bind(*computePipeline);
		buffer.bind(*descriptorSet, *pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		buffer.pushConstants(*pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants), &constants);
		buffer.dispatch(groups, groups, 1);
		// Makes the shader's writes visible to the copy, which could otherwise read words not yet
		// written.
		buffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{outputBuffer->handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		buffer.copy(*outputBuffer, *stagingBuffer, 0, 0, bytes);
		// Waiting for the queue does not by itself make the transfer's writes visible to the host;
		// this barrier does, for the mapping further down.
		buffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{stagingBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

		if ( !buffer.end() )
		{
			TraceError{TracerTag} << "Failed to end the slice's command buffer !";

			return false;
		}

		/* Step 6: submitted to the first compute queue (the first graphics one without), waited for. */
		const auto & queues = device->computeQueues().enabled() ? device->computeQueues() : device->graphicsQueues();
		auto * queue = queues.queue(Vulkan::QueuePriority::High);
		// The reported GPU time is host time from here to the end of the wait, so it includes the
		// submission and any other work pending on the queue.
		const auto submitted = Clock::now();

		if ( queue == nullptr || !queue->submit(buffer.handle()) )
		{
			TraceError{TracerTag} << "Failed to submit the slice at depth " << depth << " !";

			return false;
		}

		// Needed before both steps that follow: a command buffer may not be reset while pending,
		// and the staging words are complete only once the copy has run.
		if ( !queue->waitIdle() )
		{
			TraceError{TracerTag} << "Failed to wait for the slice at depth " << depth << " !";

			return false;
		}

		const auto computed = Clock::now();

		// The result is dropped on purpose in the cast: the slice is already computed, and a
		// failure here does not undo it.
		static_cast< void >(buffer.reset());

		/* Step 7: the words read back. */
		const auto * mapped = static_cast< const uint32_t * >(stagingBuffer->mapMemory(0, bytes));

		if ( mapped == nullptr )
		{
			TraceError{TracerTag} << "Failed to map the staging buffer of the slice at depth " << depth << " !";

			return false;
		}

		// Copied out before the unmapping ends the pointer's validity. assign() sets the exact
		// size and reuses the capacity when the caller passes the same vector again.
		words.assign(mapped, mapped + wordCount(resolution));
		stagingBuffer->unmapMemory(0, bytes);

		// The timings are written only when both pointers are given; scanAll() passes null for
		// both.
		if ( gpuMilliseconds != nullptr && readbackMilliseconds != nullptr )
		{
			*gpuMilliseconds = std::chrono::duration< double, std::milli >(computed - submitted).count();
			*readbackMilliseconds = std::chrono::duration< double, std::milli >(Clock::now() - computed).count();
		}

		return true;
	}

	XRayAnalyzer::XRayAnalyzer (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager)
		: m_impl{std::make_unique< Impl >()}
	{
		m_impl->device = std::move(device);
		m_impl->shaderManager = &shaderManager;
	}

	XRayAnalyzer::~XRayAnalyzer ()
	{
		// Done here explicitly so that the GPU objects go in their fixed order while Impl still
		// holds the device.
		m_impl->clearPrepared();
	}

	void
	XRayAnalyzer::addShape (const Shape & shape, const Frame & frame)
	{
		// Only recorded; the shape shows up in the slices after the next prepare().
		m_impl->shapeEntries.push_back({&shape, frame});
	}

	void
	XRayAnalyzer::setViewpoint (const Frame & viewpoint) noexcept
	{
		m_impl->viewpoint = viewpoint;
	}

	bool
	XRayAnalyzer::isPrepared () const noexcept
	{
		return m_impl->prepared;
	}

	// Does all the host work first (placing, bounds, cell ranges, limits), then creates the GPU
	// objects. Each failure after the initial argument check leaves the analyzer unprepared, so
	// that a scan returns nothing rather than a slice of stale data.
	bool
	XRayAnalyzer::prepare (uint32_t resolution)
	{
		auto & impl = *m_impl;

		/* Step 1. */
		if ( impl.shapeEntries.empty() || resolution == 0 )
		{
			// Returns before anything is cleared, so an earlier successful preparation stays
			// usable.
			return false;
		}

		impl.clearPrepared();
		impl.resolution = resolution;

		/* Step 2: the viewing basis, the bounds empty. */
		const auto & viewpoint = impl.viewpoint;
		// A snapshot for viewOf() and runSlice(), so that the slices keep matching the uploaded
		// triangles whatever setViewpoint() receives later.
		impl.viewpointPosition = viewpoint.position();
		impl.forward = -viewpoint.backwardVector();
		impl.right = Vector3::crossProduct(viewpoint.upwardVector(), viewpoint.backwardVector()).normalized();
		// With upward (0, 1, 0) and backward (0, 0, 1), right is (1, 0, 0) and this product is (0,
		// -1, 0): the axis runs against the viewpoint's upward vector, so that pixel rows go from
		// the top of the view downwards.
		impl.up = Vector3::crossProduct(impl.right, viewpoint.backwardVector()).normalized();

		// Inverted bounds: the minimum starts at the largest float and the maximum at the lowest,
		// so the first vertex replaces both.
		std::array< float, 3 > minimum{std::numeric_limits< float >::max(), std::numeric_limits< float >::max(), std::numeric_limits< float >::max()};
		std::array< float, 3 > maximum{-minimum[0], -minimum[1], -minimum[2]};

		/* Step 3: every triangle placed in the world by its entry's frame (the frame's own axes; no scale). */
		std::vector< GPUTriangle > list;
		// Parallel to list: entry i describes triangle i, and the index stored in the grid serves
		// for both.
		std::vector< std::array< float, 5 > > footprints;

		for ( size_t entryIndex = 0; entryIndex < impl.shapeEntries.size(); ++entryIndex )
		{
			const auto & [shape, frame] = impl.shapeEntries[entryIndex];
			const auto frameRight = frame.rightVector();
			const auto & vertices = shape->vertices();
			const auto & shapeTriangles = shape->triangles();

			for ( size_t triangleIndex = 0; triangleIndex < shapeTriangles.size(); ++triangleIndex )
			{
				const auto & triangle = shapeTriangles[triangleIndex];
				GPUTriangle placed{};
				/* View x range, y range, largest depth. */
				std::array< float, 5 > footprint{std::numeric_limits< float >::max(), -std::numeric_limits< float >::max(), std::numeric_limits< float >::max(), -std::numeric_limits< float >::max(), -std::numeric_limits< float >::max()};

				for ( size_t corner = 0; corner < 3; ++corner )
				{
					const auto & local = vertices[triangle.vertexIndices[corner]].position;
					// Local x, y and z are laid along the frame's right, upward and backward axes.
					// In a frame at (10, 0, 0) with world-aligned axes, the vertex (1, 2, 3) lands
					// on (11, 2, 3).
					const auto world = frame.position() + frameRight * local[0] + frame.upwardVector() * local[1] + frame.backwardVector() * local[2];
					const auto view = impl.viewOf(world);

					/* A non-finite coordinate would reach the float-to-integer conversions of the binning. */
					if ( !isFinite(world) || !isFinite(view) )
					{
						TraceError{TracerTag} << "Shape #" << entryIndex << " has a vertex that is not finite once placed (triangle #" << triangleIndex << ") !";

						return false;
					}

					// The bounds are taken on view coordinates, so the square fits the meshes as
					// seen from the viewpoint, whatever their orientation in the world.
					for ( size_t axis = 0; axis < 3; ++axis )
					{
						minimum[axis] = std::min(minimum[axis], view[axis]);
						maximum[axis] = std::max(maximum[axis], view[axis]);
					}

					footprint[0] = std::min(footprint[0], view[0]);
					footprint[1] = std::max(footprint[1], view[0]);
					footprint[2] = std::min(footprint[2], view[1]);
					footprint[3] = std::max(footprint[3], view[1]);
					// The largest of the three depths decides whether any of the triangle lies
					// ahead of a plane; it is the sort key of the cell lists and matches the
					// shader's stop test.
					footprint[4] = std::max(footprint[4], view[2]);
					(corner == 0 ? placed.v0 : corner == 1 ? placed.v1 : placed.v2) = padded(view);
				}

				list.push_back(placed);
				footprints.push_back(footprint);
			}
		}

		// May be 0 when the shapes hold no triangle. The bounds are then still inverted, which is
		// why the finite test below looks at this count first.
		const uint64_t triangles = list.size();

		/* Step 4: the bounds widened, the square centred on them. */
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// A flat mesh has an extent of 0 on one axis; the margin widens it by BoundsMargin on
			// each side. This matters because cellRange() divides by the square's size.
			minimum[axis] -= BoundsMargin;
			maximum[axis] += BoundsMargin;
		}

		const float extentX = maximum[0] - minimum[0];
		const float extentY = maximum[1] - minimum[1];
		impl.boundsMinimum = minimum;
		impl.boundsMaximum = maximum;
		impl.squareSize = std::max(extentX, extentY);
		// The shorter side is padded equally on both ends. With x from 0 to 4 and y from 0 to 10,
		// the square is 10 wide and starts at x = 0 - 3 = -3, so it spans -3 to 7 around the same
		// centre.
		impl.squareMinimum = {minimum[0] - (impl.squareSize - extentX) / 2.0F, minimum[1] - (impl.squareSize - extentY) / 2.0F};
		impl.depthRange = maximum[2] - minimum[2];

		/* Finite vertices whose spread passes the float range would still give the binning an infinite square. */
		if ( triangles > 0 && !(std::isfinite(impl.squareSize) && std::isfinite(impl.squareMinimum[0]) && std::isfinite(impl.squareMinimum[1]) && std::isfinite(impl.depthRange)) )
		{
			TraceError{TracerTag} << "The placed meshes spread beyond the float range (square of " << impl.squareSize << ", depth range of " << impl.depthRange << ") !";

			return false;
		}

		/* The cell ranges, and the index list counted before anything is allocated. */
		std::vector< std::array< uint32_t, 4 > > ranges;
		ranges.reserve(footprints.size());
		uint64_t indexEntries = 0;

		for ( const auto & footprint : footprints )
		{
			const auto cellsX = cellRange(footprint[0], footprint[1], impl.squareMinimum[0], impl.squareSize);
			const auto cellsY = cellRange(footprint[2], footprint[3], impl.squareMinimum[1], impl.squareSize);

			ranges.push_back({cellsX[0], cellsX[1], cellsY[0], cellsY[1]});

			// An inverted range would wrap in the unsigned subtraction below. It counts for
			// nothing here, just as the binning loops run zero times on it.
			if ( cellsX[0] <= cellsX[1] && cellsY[0] <= cellsY[1] )
			{
				// Inclusive ranges, hence the + 1: cells 3 to 5 by 7 to 8 give 3 × 2 = 6 entries.
				// The sum is kept in 64 bits because large triangles are listed in many cells.
				indexEntries += uint64_t{cellsX[1] - cellsX[0] + 1} * (cellsY[1] - cellsY[0] + 1);
			}
		}

		// The device's range is itself a 32-bit byte count, so passing this check also proves that
		// the triangle count and the index offsets fit in the uint32_t used from here on.
		if ( !impl.checkDeviceLimits(triangles, std::max< uint64_t >(indexEntries, 1)) )
		{
			return false;
		}

		impl.triangleCount = static_cast< uint32_t >(triangles);

		/* Step 5. */
		TraceInfo{TracerTag} << "GPU XRay: " << impl.triangleCount << " triangles, " << resolution << "x" << resolution << " resolution.";

		/* Step 6. */
		if ( !impl.createPipeline() )
		{
			impl.clearPrepared();

			return false;
		}

		/* Step 8: the triangles binned into every cell of their footprint, cell y outer, cell x inner. */
		std::vector< uint32_t > perCell(GridCellCount, 0);

		// First pass: counts the entries of each cell. It must walk the same ranges as the filling
		// pass below, or the lists would overlap.
		for ( const auto & range : ranges )
		{
			for ( uint32_t cellY = range[2]; cellY <= range[3]; ++cellY )
			{
				for ( uint32_t cellX = range[0]; cellX <= range[1]; ++cellX )
				{
					++perCell[cellY * GridResolution + cellX];
				}
			}
		}

		std::vector< std::array< uint32_t, 2 > > cells(GridCellCount);
		uint32_t offset = 0;

		// A running sum turns the counts into start offsets: counts of 2, 0 and 3 give starts of
		// 0, 2 and 2. The second component starts at 0, as the filling pass uses it as a cursor.
		for ( size_t cell = 0; cell < GridCellCount; ++cell )
		{
			cells[cell] = {offset, 0};
			offset += perCell[cell];
		}

		// One unused zero entry when nothing was binned, so that the buffer is not empty; the
		// cells' counts of 0 keep the shader from reading it.
		std::vector< uint32_t > indices(std::max< uint64_t >(indexEntries, 1), 0);

		for ( uint32_t triangle = 0; triangle < impl.triangleCount; ++triangle )
		{
			const auto & range = ranges[triangle];

			for ( uint32_t cellY = range[2]; cellY <= range[3]; ++cellY )
			{
				for ( uint32_t cellX = range[0]; cellX <= range[1]; ++cellX )
				{
					auto & cell = cells[cellY * GridResolution + cellX];
					// The cell's count doubles as its write position, and ends as the number of
					// triangles the shader reads. A triangle spanning several cells is listed in
					// each, but a pixel reads one cell only, so it is not counted twice.
					indices[cell[0] + cell[1]++] = triangle;
				}
			}
		}

		/* Each cell from its farthest triangle to its nearest: a ray stops at the first one wholly behind its plane. */
		for ( const auto & [start, count] : cells )
		{
			// Largest depths of 5, 2 and 9 become 9, 5, 2; for a plane at 4 the shader tests the
			// first two and stops at the third. Parity does not depend on the order, but without
			// it that early stop would skip triangles still ahead of the plane. Ties keep their
			// triangle order.
			std::stable_sort(indices.begin() + start, indices.begin() + start + count, [&footprints] (uint32_t first, uint32_t second) {
				return footprints[first][4] > footprints[second][4];
			});
		}

		/* Steps 7, 9 and 10. */
		if ( !impl.createBuffers(list, cells, indices) )
		{
			impl.clearPrepared();

			return false;
		}

		/* Steps 11 and 12. */
		if ( !impl.createDescriptorsAndCommands() )
		{
			impl.clearPrepared();

			return false;
		}

		/* Step 13. */
		impl.prepared = true;

		TraceInfo{TracerTag} << "GPU XRay prepared successfully.";

		return true;
	}

	// Cuts at boundsMinimum[2] + depthRange × fraction: with a nearest depth of 2 and a range of
	// 8, a fraction of 0.25 cuts at depth 4. The result is an opaque RGBA image, white inside the
	// meshes and black elsewhere, or an empty pixmap on failure.
	XRayAnalyzer::Pixmap
	XRayAnalyzer::scan (float fraction)
	{
		const auto & impl = *m_impl;

		if ( !impl.prepared )
		{
			return {};
		}

		std::vector< uint32_t > words;
		double gpuMilliseconds = 0.0;
		double readbackMilliseconds = 0.0;

		if ( !impl.runSlice(impl.boundsMinimum[2] + impl.depthRange * fraction, words, &gpuMilliseconds, &readbackMilliseconds) )
		{
			return {};
		}

		Pixmap slice{impl.resolution, impl.resolution, Base::PixelFactory::ChannelMode::RGBA, Base::PixelFactory::Color< float >{0.0F, 0.0F, 0.0F, 1.0F}};

		if ( !slice.isValid() )
		{
			return {};
		}

		auto & data = slice.data();
		const uint64_t pixels = uint64_t{impl.resolution} * impl.resolution;

		for ( uint64_t pixel = 0; pixel < pixels; ++pixel )
		{
			// The same addressing as the shader's: pixel 70 is bit 6 of word 2. Pixels count row
			// by row, y × resolution + x, so the bit index is also the pixmap's pixel index.
			if ( ((words[pixel / 32] >> (pixel % 32)) & 1U) != 0 )
			{
				// Four bytes per pixel; alpha is already 255 from the fill colour.
				std::fill_n(data.begin() + static_cast< std::ptrdiff_t >(pixel * 4), 4, uint8_t{255});
			}
		}

		TraceInfo{TracerTag} << "GPU: " << static_cast< uint64_t >(gpuMilliseconds) << " ms, readback: " << static_cast< uint64_t >(readbackMilliseconds) << " ms.";

		return slice;
	}

	// Runs the slices from the smallest depth to the largest and calls back after each one, on the
	// calling thread. With decode off the slices are still computed and read back, but the
	// callback receives an empty pixmap.
	void
	XRayAnalyzer::scanAll (uint32_t sliceCount, const SliceCallback & callback, bool decode)
	{
		const auto & impl = *m_impl;

		if ( sliceCount == 0 || !impl.prepared )
		{
			return;
		}

		// Shared by all slices, so the read-back does not allocate again for each one.
		std::vector< uint32_t > words(wordCount(impl.resolution), 0);
		const Pixmap empty;
		Pixmap mask;

		if ( decode )
		{
			// One channel, so a byte offset in the data is a pixel index. The same pixmap is
			// refilled for each slice: its content holds only until the next one is decoded.
			mask = Pixmap{impl.resolution, impl.resolution, Base::PixelFactory::ChannelMode::Grayscale, Base::PixelFactory::Color< float >{0.0F, 0.0F, 0.0F, 1.0F}};

			if ( !mask.isValid() )
			{
				TraceError{TracerTag} << "Unable to make the " << impl.resolution << "x" << impl.resolution << " slice pixmap !";

				return;
			}
		}

		const uint64_t pixels = uint64_t{impl.resolution} * impl.resolution;

		// The first and last slices fall on the two ends of the depth range: 5 slices cut at 0,
		// 0.25, 0.5, 0.75 and 1. A count of 1 would divide by zero, hence its own case.
		for ( uint32_t slice = 0; slice < sliceCount; ++slice )
		{
			/* A single slice cuts the middle of the depth range. */
			const float position = sliceCount == 1 ? 0.5F : static_cast< float >(slice) / static_cast< float >(sliceCount - 1);

			// A failed slice ends the whole run; the slices before it have already been handed to
			// the callback, and runSlice() has logged the reason.
			if ( !impl.runSlice(impl.boundsMinimum[2] + impl.depthRange * position, words, nullptr, nullptr) )
			{
				return;
			}

			if ( !decode )
			{
				callback(slice, empty);

				continue;
			}

			auto * bytes = mask.data().data();
			// Only set bits are written below, so the previous slice has to be wiped first.
			std::fill_n(bytes, pixels, uint8_t{0});

			for ( uint64_t word = 0; word < words.size(); ++word )
			{
				// Visits the set bits alone, as bits & (bits - 1) drops the lowest one: in word 3,
				// the value 0b10100 gives bits 2 and 4, so pixels 98 and 100. The spare bits of
				// the last word stay 0, because the shader skips pixels outside the image, and so
				// no write passes the end of the mask.
				for ( uint32_t bits = words[word]; bits != 0; bits &= bits - 1 )
				{
					bytes[word * 32 + static_cast< uint32_t >(std::countr_zero(bits))] = 255;
				}
			}

			callback(slice, mask);
		}
	}
}
