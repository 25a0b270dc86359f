#include <gtest/gtest.h>

#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics
{
	TEST(RendererStartUp, AWindowedAndAWindowlessRunGetTheDeviceTheQueueTheServicesAndThePool)
	{
		for ( const auto & items : {std::vector< std::string >{}, std::vector< std::string >{"--window-less"}} )
		{
			SCOPED_TRACE(items.empty() ? "windowed" : "window-less");

			Tests::RendererHarness harness{items};

			ASSERT_TRUE(harness.start());

			auto & renderer = harness.renderer();

			EXPECT_EQ(renderer.isWindowless(), !items.empty());
			ASSERT_NE(renderer.device(), nullptr);
			EXPECT_NE(renderer.graphicsQueue(), nullptr);
			ASSERT_NE(renderer.descriptorPool(), nullptr);
			EXPECT_TRUE(renderer.descriptorPool()->isCreated());

			for ( const ServiceInterface * service : {static_cast< ServiceInterface * >(&renderer.shaderManager()), static_cast< ServiceInterface * >(&renderer.transferManager()), static_cast< ServiceInterface * >(&renderer.layoutManager()), static_cast< ServiceInterface * >(&renderer.sharedUBOManager()), static_cast< ServiceInterface * >(&renderer.vertexBufferFormatManager())} )
			{
				EXPECT_TRUE(service->usable()) << service->name();
			}

			EXPECT_GE(renderer.framesInFlight(), 1U);
			EXPECT_LE(renderer.framesInFlight(), Renderer::MaxFrames);

			for ( uint32_t index = 0; index < renderer.framesInFlight(); ++index )
			{
				ASSERT_NE(renderer.presentSemaphore(index), nullptr);
				EXPECT_TRUE(renderer.presentSemaphore(index)->isCreated());
			}

			EXPECT_EQ(renderer.presentSemaphore(renderer.framesInFlight()), nullptr);

			harness.stop();

			EXPECT_FALSE(renderer.usable());
			EXPECT_EQ(renderer.device(), nullptr);
			EXPECT_FALSE(renderer.shaderManager().usable());
		}
	}

	TEST(RendererStartUp, TheRenderingSystemRefusesZeroAndMoreThanFiveImages)
	{
		Tests::RendererHarness harness;

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		const auto before = renderer.framesInFlight();

		for ( const uint32_t count : {0U, 6U} )
		{
			Tests::TraceCapture traces;

			EXPECT_FALSE(renderer.createRenderingSystem(count));
			EXPECT_TRUE(traces.anyContains("A swap-chain of " + std::to_string(count) + " images cannot be rendered: the renderer handles 1 to 5 !")) << count;
			EXPECT_EQ(renderer.framesInFlight(), before);
		}

		EXPECT_TRUE(renderer.createRenderingSystem(5));
		EXPECT_EQ(renderer.framesInFlight(), 5U);
		EXPECT_NE(renderer.presentSemaphore(4), nullptr);
	}
}
