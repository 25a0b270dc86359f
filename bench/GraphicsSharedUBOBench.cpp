/*
 * Times three ways of copying a 96-byte block for each of 4096 objects, one full pass over the
 * objects per benchmark iteration. The first two benchmarks take their device from the one context
 * that gpu() builds and skip when there is none, while the third works on heap memory and needs no
 * device. Buffers, slots and source block are prepared before the timed loop, so only the writes
 * are measured. Passes alternate between the two frame regions, and throughput is reported as
 * blocks per second.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/SharedUniformBuffer.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/*
 * Per-object block writes: into the slots of one shared uniform buffer, against one small uniform buffer per object
 * (what the shared buffer replaces) and against memcpy into one persistently mapped buffer (the floor). On lavapipe,
 * without the validation layer.
 */

namespace
{
	constexpr uint32_t BlockSize{96};
	constexpr uint32_t ObjectCount{4096};
	constexpr uint32_t FrameRegions{2};

	struct GPU
	{
		GPU ()
		{
			environment.SetUp();
			harness = std::make_unique< Ovl::Tests::VulkanInstanceHarness >(std::vector< std::string >{}, nullptr, false);

			if ( harness->ready() )
			{
				device = harness->instance().getGraphicsDevice(nullptr);
			}
		}

		GPU (const GPU &) = delete;
		GPU & operator= (const GPU &) = delete;

		// The device came from the harness's instance, so it is waited on and released before the
		// harness.
		~GPU ()
		{
			if ( device != nullptr )
			{
				device->waitIdle("GraphicsSharedUBOBench");
			}

			device.reset();
			harness.reset();
		}

		Ovl::Tests::GPUEnvironment environment;
		std::unique_ptr< Ovl::Tests::VulkanInstanceHarness > harness;
		std::shared_ptr< Ovl::Vulkan::Device > device;
	};

	// The static is built on the first call, so a run filtered to the memcpy benchmark never
	// starts Vulkan, and later callers reuse the same device.
	GPU &
	gpu ()
	{
		static GPU instance;

		return instance;
	}

	void
	SharedUniformBufferWrites (benchmark::State & state)
	{
		auto & context = gpu();

		if ( context.device == nullptr )
		{
			state.SkipWithError("No graphics device.");
			return;
		}

		const auto buffer = std::make_shared< Ovl::Graphics::SharedUniformBuffer >(context.device, BlockSize, ObjectCount, FrameRegions);
		std::vector< Ovl::Base::ScopedRegistration > seats;
		// Sized up front because addElement() is handed references into both vectors; growing them
		// during registration would move the elements.
		std::vector< uint32_t > indexes(ObjectCount);
		std::vector< int > owners(ObjectCount);

		for ( uint32_t object = 0; object < ObjectCount; ++object )
		{
			seats.emplace_back(buffer->addElement(&owners[object], indexes[object]));
		}

		std::array< std::byte, BlockSize > block{};
		uint32_t frame = 0;

		for ( auto _ : state )
		{
			for ( const auto index : indexes )
			{
				benchmark::DoNotOptimize(buffer->writeElementData(index, frame, block.data()));
			}

			frame = (frame + 1) % FrameRegions;
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * ObjectCount));
	}

	void
	OneUniformBufferPerObjectWrites (benchmark::State & state)
	{
		auto & context = gpu();

		if ( context.device == nullptr )
		{
			state.SkipWithError("No graphics device.");
			return;
		}

		std::vector< std::unique_ptr< Ovl::Vulkan::UniformBufferObject > > buffers;

		for ( uint32_t object = 0; object < ObjectCount; ++object )
		{
			// Each buffer holds both frame regions back to back: 2 x 96 = 192 bytes, with frame 1
			// written at offset 96.
			buffers.emplace_back(std::make_unique< Ovl::Vulkan::UniformBufferObject >(context.device, BlockSize * FrameRegions, BlockSize, true));

			if ( !buffers.back()->createOnHardware() )
			{
				state.SkipWithError("Unable to create the per-object buffers.");
				return;
			}
		}

		std::array< std::byte, BlockSize > block{};
		uint32_t frame = 0;

		for ( auto _ : state )
		{
			for ( const auto & buffer : buffers )
			{
				benchmark::DoNotOptimize(buffer->writeData(Ovl::Vulkan::MemoryRegion{block.data(), static_cast< uint64_t >(frame) * BlockSize, BlockSize}));
			}

			frame = (frame + 1) % FrameRegions;
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * ObjectCount));
	}

	void
	MappedMemcpyWrites (benchmark::State & state)
	{
		std::vector< std::byte > memory(static_cast< size_t >(ObjectCount) * 256 * FrameRegions);
		std::array< std::byte, BlockSize > block{};
		uint32_t frame = 0;

		for ( auto _ : state )
		{
			for ( uint32_t object = 0; object < ObjectCount; ++object )
			{
				// Blocks are 256 bytes apart though only 96 are copied: frame 1, object 2 lands at
				// (4096 + 2) * 256 = 1049088.
				std::memcpy(memory.data() + (static_cast< size_t >(frame) * ObjectCount + object) * 256, block.data(), BlockSize);
			}

			// Nothing reads the copies back, so without this barrier the compiler could drop them.
			benchmark::ClobberMemory();
			frame = (frame + 1) % FrameRegions;
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * ObjectCount));
	}
}

BENCHMARK(SharedUniformBufferWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneUniformBufferPerObjectWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(MappedMemcpyWrites)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
