#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Support/GPUEnvironment.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/MemoryAllocator.hpp"

/* The allocator against one vkAllocateMemory per buffer, on lavapipe; and the deferred destructor's tick. */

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

	void
	BM_OneMemoryObjectPerBuffer (benchmark::State & state)
	{
		auto & context = gpu();

		if ( context.device == nullptr || context.allocateMemory == nullptr )
		{
			state.SkipWithError("No Vulkan device");

			return;
		}

		const auto wanted = requests(*context.device, 256, static_cast< uint64_t >(state.range(0)));
		const auto type = context.device->findMemoryType(0xFFFFFFFF, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT).value_or(0);
		std::vector< VkDeviceMemory > memories(wanted.size());

		for ( auto _ : state )
		{
			for ( size_t index = 0; index < wanted.size(); ++index )
			{
				const VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, wanted[index].size, type};
				context.allocateMemory(context.device->handle(), &allocateInfo, nullptr, &memories[index]);
			}

			for ( auto memory : memories )
			{
				context.freeMemory(context.device->handle(), memory, nullptr);
			}
		}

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

BENCHMARK(BM_AllocatorAllocateFree)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneMemoryObjectPerBuffer)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeferredDestructorTickReleasing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeferredDestructorTickHeldBack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeferredDestructorTickYoung)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
