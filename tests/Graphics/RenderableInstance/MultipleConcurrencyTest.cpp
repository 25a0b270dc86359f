#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderer.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"

/* The logics thread rewrites a Multiple's records and active count while the rendering thread brings its frame
 * regions up and reads them: built under ThreadSanitizer as well, where a missing lock is a failure. */

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Frame = Abstract::Frame;
		using Vector3 = Abstract::Vector3;

		constexpr uint32_t Objects{64};

		/** @brief The frames of one update: every object at x = the generation, so a region is torn when two values mix. */
		[[nodiscard]]
		std::vector< Frame >
		generationFrames (uint32_t generation)
		{
			return std::vector< Frame >(Objects, Frame{Vector3{static_cast< float >(generation), 0.0F, 0.0F}});
		}
	}

	TEST(RenderableInstanceMultipleThreads, LogicsUpdatesAndFrameReadsNeverTearARegion)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		const auto renderable = std::make_shared< Tests::FakeRenderable >(Renderable::Abstract::IsReadyForInstantiation);
		const auto instance = std::make_shared< Multiple >(renderer, renderable, generationFrames(0), 0);
		ASSERT_FALSE(instance->isFlagEnabled(Abstract::BrokenState));

		const auto floats = instance->recordFloats();
		const auto regions = instance->regionCount();
		std::atomic_bool stop{false};
		std::atomic_uint32_t published{0};

		std::thread logics{[&] {
			for ( uint32_t generation = 1; !stop.load(std::memory_order_acquire) && generation < 100000; ++generation )
			{
				const auto frames = generationFrames(generation);

				if ( !instance->updateLocalData(frames, 0) || !instance->updateVideoMemory() )
				{
					ADD_FAILURE() << "update " << generation << " refused";

					break;
				}

				instance->setActiveInstanceCount(generation % (Objects + 1));
				published.store(generation, std::memory_order_release);
			}
		}};

		/* The rendering side, bounded in time: each frame brings its region up, then reads it as the GPU would. */
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{800};
		uint32_t frame = 0;
		size_t reads = 0;

		while ( std::chrono::steady_clock::now() < deadline )
		{
			const auto frameIndex = frame++ % regions;
			instance->syncFrameRegion(frameIndex);
			EXPECT_LE(instance->instanceCount(), Objects);

			const auto region = instance->readRegion(frameIndex);
			ASSERT_EQ(region.size(), static_cast< size_t >(Objects) * floats);

			/* The translation x of every record: one generation per region. */
			const float first = region[12];

			for ( uint32_t object = 1; object < Objects; ++object )
			{
				ASSERT_EQ(region[object * floats + 12], first) << "region " << frameIndex << " mixes two updates at object " << object;
			}

			++reads;
		}

		stop.store(true, std::memory_order_release);
		logics.join();

		EXPECT_GT(reads, 0U);
		EXPECT_GT(published.load(), 0U);

		/* Once the updates stop, the next frame of each region reads the last one. */
		const auto last = static_cast< float >(published.load());

		for ( uint32_t frameIndex = 0; frameIndex < regions; ++frameIndex )
		{
			instance->syncFrameRegion(frameIndex);
			EXPECT_EQ(instance->readRegion(frameIndex)[12], last) << "region " << frameIndex;
		}
	}
}
