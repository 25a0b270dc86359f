#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "MedianRatios.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/MemoryAllocator.hpp"

/* The allocator against its floor, a bump suballocator in one memory object, placing the same 256 buffer-like requests
 * (allocated, then freed), on lavapipe; and the deferred destructor's tick. Every case runs 5 repetitions, those of all
 * cases in random interleaving unless the command line says otherwise; the ratios printed at the end are of the median
 * real times, the allocator's over the floor's, for reference (no goal). */

namespace
{
	/** @brief One instance and graphics device for the whole program. */
	struct GPU
	{
		GPU ()
		{
			environment.SetUp();
			harness = std::make_unique< Ovl::Tests::VulkanInstanceHarness >();

			if ( harness->ready() )
			{
				device = harness->instance().getGraphicsDevice(nullptr);
				allocateMemory = reinterpret_cast< PFN_vkAllocateMemory >(harness->loader().getInstanceProcAddr()(harness->instance().handle(), "vkAllocateMemory"));
				freeMemory = reinterpret_cast< PFN_vkFreeMemory >(harness->loader().getInstanceProcAddr()(harness->instance().handle(), "vkFreeMemory"));
			}
		}

		Ovl::Tests::GPUEnvironment environment;
		std::unique_ptr< Ovl::Tests::VulkanInstanceHarness > harness;
		std::shared_ptr< Ovl::Vulkan::Device > device;
		PFN_vkAllocateMemory allocateMemory{nullptr};
		PFN_vkFreeMemory freeMemory{nullptr};
	};

	GPU &
	gpu ()
	{
		static GPU instance;

		return instance;
	}

	/** @brief Buffer-like requests from 256 bytes to the given size, host visible. */
	std::vector< VkMemoryRequirements >
	requests (Ovl::Vulkan::Device & device, size_t count, uint64_t largest)
	{
		std::mt19937 random{42};
		std::vector< VkMemoryRequirements > result;
		const auto type = device.findMemoryType(0xFFFFFFFF, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);

		for ( size_t index = 0; index < count; ++index )
		{
			result.push_back(VkMemoryRequirements{256 + random() % largest, 256, 1U << type.value_or(0)});
		}

		return result;
	}

	void
	BM_AllocatorAllocateFree (benchmark::State & state)
	{
		auto & context = gpu();

		if ( context.device == nullptr )
		{
			state.SkipWithError("No Vulkan device");

			return;
		}

		auto * allocator = context.device->allocator();
		const auto wanted = requests(*context.device, 256, static_cast< uint64_t >(state.range(0)));
		std::vector< Ovl::Vulkan::MemoryAllocation * > allocations(wanted.size());

		Ovl::Vulkan::AllocationCreateInfo createInfo;
		createInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		createInfo.kind = Ovl::Vulkan::AllocationKind::Buffer;

		for ( auto _ : state )
		{
			for ( size_t index = 0; index < wanted.size(); ++index )
			{
				allocations[index] = allocator->allocate(wanted[index], createInfo);
			}

			for ( auto * allocation : allocations )
			{
				allocator->free(allocation);
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * wanted.size()));
	}

	/**
	 * The floor of an allocator: the same buffers placed in one large memory object by a bump suballocator, each at its
	 * offset rounded up to the requirement's alignment (the allocator's rule for buffers), all freed at once by going
	 * back to the start. The memory object is made before the timing, as the allocator's block is kept between
	 * iterations; each allocation is recorded as the allocator's are (memory, offset, size).
	 */
	void
	BM_BumpFloor (benchmark::State & state)
	{
		auto & context = gpu();

		if ( context.device == nullptr || context.allocateMemory == nullptr )
		{
			state.SkipWithError("No Vulkan device");

			return;
		}

		struct Placement
		{
			VkDeviceMemory memory;
			VkDeviceSize offset;
			VkDeviceSize size;
		};

		const auto wanted = requests(*context.device, 256, static_cast< uint64_t >(state.range(0)));
		const auto type = context.device->findMemoryType(0xFFFFFFFF, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT).value_or(0);
		const auto alignedUp = [] (VkDeviceSize offset, VkDeviceSize alignment) { return (offset + alignment - 1) / alignment * alignment; };
		VkDeviceSize capacity = 0;

		for ( const auto & request : wanted )
		{
			capacity = alignedUp(capacity, request.alignment) + request.size;
		}

		VkDeviceMemory memory{VK_NULL_HANDLE};
		const VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, capacity, type};

		if ( context.allocateMemory(context.device->handle(), &allocateInfo, nullptr, &memory) != VK_SUCCESS )
		{
			state.SkipWithError("The floor's memory object could not be allocated");

			return;
		}

		std::vector< Placement > placements(wanted.size());

		for ( auto _ : state )
		{
			VkDeviceSize top = 0;

			for ( size_t index = 0; index < wanted.size(); ++index )
			{
				const auto offset = alignedUp(top, wanted[index].alignment);

				if ( offset + wanted[index].size > capacity )
				{
					state.SkipWithError("The floor's memory object is full");

					break;
				}

				placements[index] = {memory, offset, wanted[index].size};
				top = offset + wanted[index].size;
			}

			benchmark::DoNotOptimize(placements.data());
			benchmark::ClobberMemory();
		}

		context.freeMemory(context.device->handle(), memory, nullptr);
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * wanted.size()));
	}

	constexpr int PendingObjects{10'000};

	/* 10,000 entries old enough whose condition holds: one tick releases them all. */
	void
	BM_DeferredDestructorTickReleasing (benchmark::State & state)
	{
		Ovl::Vulkan::DeferredDestructor destructor{1};
		int released = 0;

		for ( auto _ : state )
		{
			state.PauseTiming();

			for ( int index = 0; index < PendingObjects; ++index )
			{
				destructor.retireObject(std::make_shared< int >(index));
				destructor.retireActionWhen([] { return true; }, [&released] { ++released; });
			}

			state.ResumeTiming();

			destructor.tick();
		}

		benchmark::DoNotOptimize(released);
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * PendingObjects * 2);
	}

	/* 10,000 entries old enough whose submissions are not reached: every tick asks every condition. */
	void
	BM_DeferredDestructorTickHeldBack (benchmark::State & state)
	{
		Ovl::Vulkan::DeferredDestructor destructor{1};
		bool reached = false;

		for ( int index = 0; index < PendingObjects; ++index )
		{
			destructor.retireActionWhen([&reached] { return reached; }, [] { });
		}

		for ( auto _ : state )
		{
			destructor.tick();
		}

		reached = true;
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * PendingObjects);
	}

	/* 10,000 entries younger than the delay: the tick stops at the first one. */
	void
	BM_DeferredDestructorTickYoung (benchmark::State & state)
	{
		Ovl::Vulkan::DeferredDestructor destructor{UINT32_MAX};

		for ( int index = 0; index < PendingObjects; ++index )
		{
			destructor.retireObject(std::make_shared< int >(index));
		}

		for ( auto _ : state )
		{
			destructor.tick();
		}
	}
}

BENCHMARK(BM_AllocatorAllocateFree)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BumpFloor)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DeferredDestructorTickReleasing)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DeferredDestructorTickHeldBack)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DeferredDestructorTickYoung)->Unit(benchmark::kNanosecond)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_AllocatorAllocateFree/4096", "BM_BumpFloor/4096", 0.0},
		{"BM_AllocatorAllocateFree/65536", "BM_BumpFloor/65536", 0.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
