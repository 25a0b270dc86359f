/*
 * Measures buffer uploads, host writes and draw recording on a single Vulkan device shared by all
 * the benchmarks. Each benchmark first calls start(), which builds the shared GPU object on first
 * use and skips the benchmark when it is not ready. Buffers and source data are then prepared
 * outside the timed loop, so only the transfer, the write or the recording is measured. The host
 * write and draw pairs are each one template with a bool parameter, which keeps everything but the
 * compared calls identical.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Support/GPUEnvironment.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/*
 * Uploads through the transfer manager against memcpy into a mapped buffer, and the cost of recording a draw
 * through the command buffer against the raw Vulkan calls. On lavapipe, without the validation layer.
 */

namespace
{
	constexpr uint64_t NoTimeout{~0ULL};

	/** @brief One instance, graphics device and started transfer manager for the whole program. */
	struct GPU
	{
		// Sets up in dependency order and returns at the first step that yields nothing. The
		// members after that point stay null, which ready() reports and the destructor tolerates.
		GPU ()
		{
			environment.SetUp();
			harness = std::make_unique< Ovl::Tests::VulkanInstanceHarness >(std::vector< std::string >{}, nullptr, false);

			if ( !harness->ready() )
			{
				return;
			}

			device = harness->instance().getGraphicsDevice(nullptr);

			if ( device == nullptr )
			{
				return;
			}

			manager = std::make_unique< Ovl::Vulkan::TransferManager >();
			manager->setDevice(device);
			manager->initialize();

			pool = std::make_shared< Ovl::Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), false, true);
			pool->createOnHardware();

			/* The raw entry points, straight from the driver as the library's own. */
			const auto getInstanceProcAddr = harness->loader().getInstanceProcAddr();
			// Looked up in two steps: the instance gives vkGetDeviceProcAddr, which gives the
			// commands of this device. Pointers obtained this way may be used only with this
			// device and its command buffers.
			const auto getDeviceProcAddr = reinterpret_cast< PFN_vkGetDeviceProcAddr >(getInstanceProcAddr(harness->instance().handle(), "vkGetDeviceProcAddr"));
			cmdDraw = reinterpret_cast< PFN_vkCmdDraw >(getDeviceProcAddr(device->handle(), "vkCmdDraw"));
			cmdDrawIndexed = reinterpret_cast< PFN_vkCmdDrawIndexed >(getDeviceProcAddr(device->handle(), "vkCmdDrawIndexed"));
			cmdBindVertexBuffers = reinterpret_cast< PFN_vkCmdBindVertexBuffers >(getDeviceProcAddr(device->handle(), "vkCmdBindVertexBuffers"));
			cmdBindIndexBuffer = reinterpret_cast< PFN_vkCmdBindIndexBuffer >(getDeviceProcAddr(device->handle(), "vkCmdBindIndexBuffer"));
		}

		// Takes down in reverse order of creation. The wait comes first because Vulkan forbids
		// destroying objects the GPU still uses; the pool and the manager go before the device,
		// and the device before the harness that holds the instance.
		~GPU ()
		{
			if ( device != nullptr )
			{
				device->waitIdle("VulkanBufferBench");
			}

			pool.reset();

			if ( manager != nullptr && manager->usable() )
			{
				manager->terminate();
			}

			manager.reset();
			device.reset();
			harness.reset();
		}

		GPU (const GPU &) = delete;
		GPU & operator= (const GPU &) = delete;

		// The null checks come before the calls they protect, so this can be asked after a
		// constructor that stopped early.
		[[nodiscard]]
		bool ready () const noexcept { return device != nullptr && manager != nullptr && manager->usable() && pool != nullptr && pool->isCreated(); }

		Ovl::Tests::GPUEnvironment environment;
		std::unique_ptr< Ovl::Tests::VulkanInstanceHarness > harness;
		std::shared_ptr< Ovl::Vulkan::Device > device;
		std::unique_ptr< Ovl::Vulkan::TransferManager > manager;
		std::shared_ptr< Ovl::Vulkan::CommandPool > pool;
		PFN_vkCmdDraw cmdDraw{nullptr};
		PFN_vkCmdDrawIndexed cmdDrawIndexed{nullptr};
		PFN_vkCmdBindVertexBuffers cmdBindVertexBuffers{nullptr};
		PFN_vkCmdBindIndexBuffer cmdBindIndexBuffer{nullptr};
	};

	// Constructed on the first call, so a run whose filter selects no benchmark creates no device.
	// It is destroyed at program exit, after the buffers local to the benchmarks are gone.
	GPU &
	gpu ()
	{
		static GPU instance;

		return instance;
	}

	/* The program's GPU, or null with the benchmark skipped. */
	GPU *
	start (benchmark::State & state)
	{
		auto & context = gpu();

		if ( !context.ready() )
		{
			// The caller has to return on null without entering its loop; the error is already
			// recorded in the state.
			state.SkipWithError("No Vulkan device");

			return nullptr;
		}

		return &context;
	}

	/* Waits until the GPU finished every upload of the buffer. */
	void
	waitForUploads (const Ovl::Vulkan::Buffer & buffer)
	{
		// An upload may leave several points, each a queue with the value it has to reach. With no
		// points this returns at once.
		for ( const auto & point : buffer.pendingSubmissions().points() )
		{
			point.queue->waitUntilReached(point.value, NoTimeout);
		}
	}

	/* Upload through a staging slot, copy on the GPU included. */
	void
	BM_TransferManagerUpload (benchmark::State & state)
	{
		auto * context = start(state);

		if ( context == nullptr )
		{
			return;
		}

		const auto size = static_cast< uint64_t >(state.range(0));
		// The transfer destination usage is required because the data arrives by a GPU copy from
		// the staging slot.
		Ovl::Vulkan::Buffer buffer{context->device, 0, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false};
		buffer.createOnHardware();
		const std::vector< std::byte > data(size, std::byte{0x3C});

		for ( auto _ : state )
		{
			if ( !buffer.transferData(*context->manager, Ovl::Vulkan::MemoryRegion{data.data(), 0, size}) )
			{
				state.SkipWithError("Upload failed");

				break;
			}

			// Waiting in every iteration makes the figure the complete time of one upload, and
			// keeps a copy from overlapping the next.
			waitForUploads(buffer);
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * size));
	}

	/* Host writes into a host-visible buffer: a memcpy into a buffer mapped once (the floor), or writeData per call. */
	template< bool mappedOnce >
	void
	BM_HostWrite (benchmark::State & state)
	{
		auto * context = start(state);

		if ( context == nullptr )
		{
			return;
		}

		const auto size = static_cast< uint64_t >(state.range(0));
		Ovl::Vulkan::Buffer buffer{context->device, 0, size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true};
		buffer.createOnHardware();
		const std::vector< std::byte > data(size, std::byte{0x3C});
		// Mapped before the timing starts, so the memcpy variant pays for no mapping in the loop.
		// The other variant keeps null, which also skips the unmapping at the end.
		auto * mapped = mappedOnce ? buffer.mapMemory(0, size) : nullptr;

		for ( auto _ : state )
		{
			if constexpr ( mappedOnce )
			{
				std::memcpy(mapped, data.data(), size);
				// Makes the compiler assume the written memory is read, so it cannot drop the
				// repeated identical copies.
				benchmark::ClobberMemory();
			}
			else
			{
				buffer.writeData(Ovl::Vulkan::MemoryRegion{data.data(), 0, size});
			}
		}

		if ( mapped != nullptr )
		{
			buffer.unmapMemory(0, size);
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * size));
	}

	// A plain function gives the template instance a readable name in the results, such as
	// BM_MappedMemcpy/65536.
	void
	BM_MappedMemcpy (benchmark::State & state)
	{
		BM_HostWrite< true >(state);
	}

	void
	BM_BufferWriteData (benchmark::State & state)
	{
		BM_HostWrite< false >(state);
	}

	constexpr int DrawsPerRecording{1000};

	/* Per draw: bind a vertex and an index buffer, then an indexed draw and a plain draw. */
	template< bool wrapped >
	void
	BM_RecordDraws (benchmark::State & state)
	{
		auto * gpuContext = start(state);

		if ( gpuContext == nullptr )
		{
			return;
		}

		auto & context = *gpuContext;
		Ovl::Vulkan::VertexBufferObject vertices{context.device, 3, 4, false};
		Ovl::Vulkan::IndexBufferObject indices{context.device, 3};
		vertices.createOnHardware();
		indices.createOnHardware();

		// Both variants begin, end and reset through this same object, so their difference comes
		// from the four commands per draw alone.
		const Ovl::Vulkan::CommandBuffer commandBuffer{context.pool};
		const auto handle = commandBuffer.handle();
		// The raw bind call takes pointers to arrays of handles and offsets, hence these locals
		// whose addresses can be passed.
		const auto vertexHandle = vertices.handle();
		const VkDeviceSize offset = 0;

		/* Recorded, never submitted: nothing is bound for the draws to run with. */
		for ( auto _ : state )
		{
			commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);

			for ( int draw = 0; draw < DrawsPerRecording; ++draw )
			{
				if constexpr ( wrapped )
				{
					commandBuffer.bind(vertices, 0);
					commandBuffer.bind(indices, 0, VK_INDEX_TYPE_UINT32);
					commandBuffer.drawIndexed(0, 3, 1, 0);
					commandBuffer.draw(3, 1, 0, 0);
				}
				else
				{
					// These four calls have to stay the counterparts of the wrapped ones, in the
					// same order and with the same counts, or the two results no longer compare.
					context.cmdBindVertexBuffers(handle, 0, 1, &vertexHandle, &offset);
					context.cmdBindIndexBuffer(handle, indices.handle(), 0, VK_INDEX_TYPE_UINT32);
					context.cmdDrawIndexed(handle, 3, 1, 0, 0, 0);
					context.cmdDraw(handle, 3, 1, 0, 0);
				}
			}

			commandBuffer.end();
			// Makes the buffer ready for the next begin. Vulkan allows this only for a pool
			// created with individual reset, and only when the buffer is not pending, which holds
			// as it is never submitted.
			commandBuffer.reset(0);
		}

		// An item is one pass of the inner loop, two binds and two draws, not a single draw call.
		state.SetItemsProcessed(state.iterations() * DrawsPerRecording);
	}

	void
	BM_RecordDrawsCommandBuffer (benchmark::State & state)
	{
		BM_RecordDraws< true >(state);
	}

	void
	BM_RecordDrawsRawVulkan (benchmark::State & state)
	{
		BM_RecordDraws< false >(state);
	}
}

// Sizes of 64 KiB, 1 MiB and 16 MiB. Real time counts the wait for the GPU, during which the
// calling thread may use no CPU time; the host writes below work on that thread and keep the
// default CPU time.
BENCHMARK(BM_TransferManagerUpload)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();
BENCHMARK(BM_MappedMemcpy)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_BufferWriteData)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_RecordDrawsCommandBuffer);
BENCHMARK(BM_RecordDrawsRawVulkan);

BENCHMARK_MAIN();
