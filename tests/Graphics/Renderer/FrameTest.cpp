#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;
		using SteadyClock = std::chrono::steady_clock;
		using Bytes = std::array< uint8_t, 3 >;

		/* Small windows: lavapipe clears every pixel on the CPU. */
		constexpr uint32_t WindowWidth{96};
		constexpr uint32_t WindowHeight{64};
		constexpr uint32_t FrameCount{300};

		/* 0.25, 0.5, 0.75 as UNORM bytes, in R, G, B order. */
		const Base::PixelFactory::Color< float > ClearColor{0.25F, 0.5F, 0.75F, 1.0F};
		constexpr Bytes ClearBytes{64, 128, 191};

		void
		configure (Tests::RendererHarness & harness)
		{
			auto & settings = harness.platform().settings();
			settings.set< int >("Core/Video/Window/Width", static_cast< int >(WindowWidth));
			settings.set< int >("Core/Video/Window/Height", static_cast< int >(WindowHeight));
		}

		/* Frames begun and rendered; counts the turns whose frame was begun with an image. */
		uint32_t
		renderFrames (Renderer & renderer, uint32_t count)
		{
			uint32_t begun = 0;

			for ( uint32_t frame = 0; frame < count; ++frame )
			{
				begun += renderer.beginFrame() ? 1 : 0;
				renderer.renderFrame(nullptr, nullptr, nullptr);
			}

			return begun;
		}

		void
		expectBytesNear (const Bytes & actual, const Bytes & expected)
		{
			for ( size_t channel = 0; channel < actual.size(); ++channel )
			{
				EXPECT_NEAR(actual[channel], expected[channel], 1) << "channel " << channel;
			}
		}

		/* The middle pixel of the last image presented by a window-less chain, as R, G, B. */
		Bytes
		readPresentedImage (Renderer & renderer)
		{
			const auto rgba = Tests::presentedImage(renderer);
			const auto width = static_cast< size_t >(renderer.swapChain()->width());

			if ( width == 0 || rgba.size() < width * 4 )
			{
				return {};
			}

			const auto offset = ((rgba.size() / 4 / width) / 2 * width + width / 2) * 4;

			return {rgba[offset], rgba[offset + 1], rgba[offset + 2]};
		}

		/* The middle pixel of the window as the X server shows it, grabbed by ImageMagick. */
		Bytes
		grabWindowPixel (const Window & window, uint32_t width, uint32_t height)
		{
			const Tests::ScratchDirectory scratch;
			const auto output = scratch.path() / "pixel.rgb";
			const auto crop = "1x1+" + std::to_string(width / 2) + "+" + std::to_string(height / 2);

			EXPECT_EQ(Tests::runTool({"import", "-window", std::to_string(window.getX11Window()), "-crop", crop, "-depth", "8", "rgb:" + output.string()}), 0);

			std::ifstream file{output, std::ios::binary};
			const std::vector< char > bytes{std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};

			if ( bytes.size() < 3 )
			{
				ADD_FAILURE() << "import gave " << bytes.size() << " bytes";

				return {};
			}

			return {static_cast< uint8_t >(bytes[0]), static_cast< uint8_t >(bytes[1]), static_cast< uint8_t >(bytes[2])};
		}

		int
		xdotool (const std::vector< std::string > & arguments)
		{
			std::vector< std::string > command{"xdotool"};
			command.insert(command.end(), arguments.begin(), arguments.end());

			return Tests::runTool(command);
		}

		/* A started window-less renderer with a small image ring. */
		class WindowlessFrameTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					configure(m_harness);

					ASSERT_TRUE(m_harness.start());
					ASSERT_NE(m_harness.renderer().swapChain(), nullptr);
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	/* ---- Frames on the window-less ring and on a window. ---- */

	TEST_F(WindowlessFrameTest, ThreeHundredFramesArePresentedInTheClearColour)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();
		swapChain->setClearColor(ClearColor);

		const auto slots = renderer.frameScopeCount();
		ASSERT_GT(slots, 0U);

		EXPECT_EQ(renderFrames(renderer, FrameCount), FrameCount);
		EXPECT_EQ(renderer.presentedFrames(), FrameCount);
		EXPECT_EQ(renderer.frameCounter(), FrameCount);
		EXPECT_EQ(renderer.currentFrameIndex(), FrameCount % slots);
		EXPECT_FALSE(renderer.isImageAcquired());
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);
		EXPECT_FALSE(renderer.owesSwapChainRecreation());
		EXPECT_FALSE(renderer.isPresentBlocking());

		/* Each frame was sampled when its slot came round again, all but the last one. */
		EXPECT_EQ(renderer.frameStatistics().topCount(), FrameCount - 1);
		EXPECT_EQ(renderer.frameStatistics().droppedSamples(), 0U);

		expectBytesNear(readPresentedImage(renderer), ClearBytes);

		/* Another colour is taken by the next frame. */
		swapChain->setClearColor({1.0F, 0.0F, 0.0F, 1.0F});
		EXPECT_EQ(renderFrames(renderer, 1), 1U);
		expectBytesNear(readPresentedImage(renderer), {255, 0, 0});

		/* The queries follow the image of the last frame; without a swap chain they answer nothing. */
		const auto & frame = swapChain->frames()[renderer.acquiredImageIndex()];
		EXPECT_EQ(renderer.currentSwapChainColorImage(), frame.colorImage);
		EXPECT_EQ(renderer.currentSwapChainDepthStencilImage(), frame.depthStencilImage);
		/* The overlay is recorded in the pass that ends the frame: its pipelines are built for that pass. */
		EXPECT_EQ(renderer.overlayFramebuffer(), frame.postProcessFramebuffer.get());
		EXPECT_EQ(renderer.swapChainColorFormat(), VK_FORMAT_B8G8R8A8_UNORM);
		EXPECT_NE(renderer.swapChainDepthStencilFormat(), VK_FORMAT_UNDEFINED);
		EXPECT_EQ(renderer.swapChainFinalColorLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

		m_harness.stop();

		EXPECT_EQ(renderer.currentSwapChainColorImage(), nullptr);
		EXPECT_EQ(renderer.overlayFramebuffer(), nullptr);
		EXPECT_EQ(renderer.swapChainColorFormat(), VK_FORMAT_UNDEFINED);
		EXPECT_EQ(renderer.swapChainDepthStencilFormat(), VK_FORMAT_UNDEFINED);
		EXPECT_EQ(renderer.swapChainFinalColorLayout(), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
		EXPECT_FALSE(renderer.beginFrame());
	}

	/* A host changes the clear colour from its own thread while the rendering thread records frames with it: every
	 * frame clears with one whole colour of the two, never a mix (ThreadSanitizer watches the hand-over). */
	TEST_F(WindowlessFrameTest, TheClearColourCanBeChangedFromAnotherThreadWhileFramesAreRecorded)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();
		swapChain->setClearColor({1.0F, 0.0F, 0.0F, 1.0F});

		std::atomic_bool stop{false};
		std::thread writer{[&] {
			for ( uint32_t index = 0; !stop.load(); ++index )
			{
				swapChain->setClearColor(index % 2 == 0 ? Base::PixelFactory::Color< float >{0.0F, 0.0F, 1.0F, 1.0F} : Base::PixelFactory::Color< float >{1.0F, 0.0F, 0.0F, 1.0F});
				std::this_thread::yield();
			}
		}};

		for ( uint32_t frame = 0; frame < 20; ++frame )
		{
			ASSERT_EQ(renderFrames(renderer, 1), 1U);

			const auto bytes = readPresentedImage(renderer);
			ASSERT_GE(bytes.size(), 3U);
			const Bytes first{bytes[0], bytes[1], bytes[2]};
			EXPECT_TRUE(first == Bytes({255, 0, 0}) || first == Bytes({0, 0, 255})) << "frame " << frame << " cleared with " << int(first[0]) << ", " << int(first[1]) << ", " << int(first[2]);
		}

		stop.store(true);
		writer.join();
	}

	/* A frame the GPU has not run yet (its queue held by a submission that waits for the host) is waited for by its
	 * timeline point alone: meanwhile another thread's submission goes through, and the wait ends with the frame. A
	 * device-wide idle would hold that submission behind the held queue until the release. */
	TEST_F(WindowlessFrameTest, AWaitForTheFramesInFlightHoldsNoOtherSubmission)
	{
		auto & renderer = m_harness.renderer();
		const auto & device = renderer.device();
		auto * queue = device->getPrimaryQueue(Vulkan::QueuePriority::High);
		ASSERT_NE(queue, nullptr);

		EXPECT_EQ(renderer.framesInFlightPoint().value, 0U);

		ASSERT_EQ(renderFrames(renderer, 1), 1U);
		renderer.waitForFramesInFlight();

		const auto drawn = renderer.framesInFlightPoint();
		EXPECT_EQ(drawn.queue, queue);
		EXPECT_GT(drawn.value, 0U);
		EXPECT_TRUE(queue->isReached(drawn.value));

		auto pool = std::make_shared< Vulkan::CommandPool >(device, queue->familyIndex(), true, false);
		ASSERT_TRUE(pool->createOnHardware());
		Vulkan::Sync::Event release{device};
		ASSERT_TRUE(release.createOnHardware());
		const Vulkan::CommandBuffer hold{pool};
		ASSERT_TRUE(hold.isCreated());
		const std::array< VkEvent, 1 > events{release.handle()};
		ASSERT_TRUE(hold.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		hold.waitEvents(events, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		ASSERT_TRUE(hold.end());

		/* The processor (lavapipe) blocks a submission until what it waits for is signalled: the frame's acquisition is
		 * done before the hold, so that only the frame's execution waits behind it. */
		ASSERT_TRUE(renderer.beginFrame());
		ASSERT_TRUE(queue->waitIdle());
		ASSERT_TRUE(queue->submit(hold.handle()));
		renderer.renderFrame(nullptr, nullptr, nullptr);

		const auto held = renderer.framesInFlightPoint();
		EXPECT_EQ(held.queue, queue);
		EXPECT_GT(held.value, drawn.value);
		EXPECT_FALSE(queue->isReached(held.value));

		std::atomic_bool framesDone{false};
		std::thread waiter{[&] {
			renderer.waitForFrames(held);
			framesDone.store(true);
		}};
		/* What replaces a device-wide idle before freeing GPU objects at once waits the same way. */
		std::atomic_bool framesAndUploadsDone{false};
		std::thread uploadsWaiter{[&] {
			renderer.waitForFramesAndUploads();
			framesAndUploadsDone.store(true);
		}};
		/* So does the wait before the swap chain is made again, until the frames are done. */
		std::atomic_bool renderingIdle{false};
		std::thread idleWaiter{[&] {
			renderer.waitForRenderingIdle();
			renderingIdle.store(true);
		}};

		std::this_thread::sleep_for(100ms);
		EXPECT_FALSE(framesDone.load());
		EXPECT_FALSE(framesAndUploadsDone.load());
		EXPECT_FALSE(renderingIdle.load());

		std::atomic_bool submitted{false};
		std::thread submitter{[&] {
			uint64_t value = 0;
			Vulkan::SynchInfo synchInfo{};
			synchInfo.trackedValue = &value;
			submitted.store(queue->submit(VK_NULL_HANDLE, synchInfo));
		}};

		EXPECT_TRUE(Tests::eventually([&] { return submitted.load(); }, 5s)) << "a submission was held while the frames were waited for";
		EXPECT_FALSE(framesDone.load());
		EXPECT_FALSE(framesAndUploadsDone.load());
		EXPECT_FALSE(renderingIdle.load());

		ASSERT_TRUE(release.set());
		submitter.join();
		waiter.join();
		uploadsWaiter.join();
		idleWaiter.join();

		EXPECT_TRUE(framesDone.load());
		EXPECT_TRUE(framesAndUploadsDone.load());
		EXPECT_TRUE(renderingIdle.load());
		EXPECT_TRUE(queue->isReached(held.value));
	}

	TEST(RendererFramesOnAWindow, ThreeHundredFramesArePresentedAndAResizeIsRecovered)
	{
		OVALIS_REQUIRE_TOOL("import");
		OVALIS_REQUIRE_TOOL("xdotool");

		Tests::RendererHarness harness;
		configure(harness);

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		auto & window = harness.platform().window();
		const auto swapChain = renderer.swapChain();
		ASSERT_NE(swapChain, nullptr);
		swapChain->setClearColor(ClearColor);

		EXPECT_EQ(renderFrames(renderer, FrameCount), FrameCount);
		EXPECT_EQ(renderer.presentedFrames(), FrameCount);
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);

		renderer.device()->waitIdle("FrameTest");
		glfwPollEvents();
		expectBytesNear(grabWindowPixel(window, WindowWidth, WindowHeight), ClearBytes);

		/* The window is resized from outside: the next frame finds the chain stale, the one after recreates it. */
		ASSERT_EQ(xdotool({"windowsize", "--sync", std::to_string(window.getX11Window()), "120", "80"}), 0);
		ASSERT_TRUE(Tests::eventually([&window] () {
			glfwWaitEventsTimeout(0.01);

			return window.framebufferExtent() == Window::packExtent(120, 80);
		}, std::chrono::seconds{10}));

		EXPECT_FALSE(renderer.beginFrame());
		EXPECT_TRUE(renderer.isSwapChainDegraded());
		EXPECT_TRUE(renderer.owesSwapChainRecreation());

		renderer.renderFrame(nullptr, nullptr, nullptr);

		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);
		EXPECT_EQ(swapChain->width(), 120U);
		EXPECT_EQ(swapChain->height(), 80U);
		EXPECT_EQ(renderer.swapChainRetry().attempts(), 0U);

		const auto presented = renderer.presentedFrames();
		swapChain->setClearColor({0.0F, 1.0F, 0.0F, 1.0F});
		EXPECT_EQ(renderFrames(renderer, 10), 10U);
		EXPECT_EQ(renderer.presentedFrames(), presented + 10);

		renderer.device()->waitIdle("FrameTest");
		glfwPollEvents();
		expectBytesNear(grabWindowPixel(window, 120, 80), {0, 255, 0});

		/* An image of the surface that is given back degrades the chain; it is recreated and frames go on. */
		ASSERT_TRUE(renderer.beginFrame());
		renderer.abandonFrame();
		EXPECT_TRUE(renderer.isSwapChainDegraded());
		EXPECT_FALSE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);
		EXPECT_EQ(renderFrames(renderer, 5), 5U);
	}

	/* ---- Failed chains. ---- */

	TEST_F(WindowlessFrameTest, AFailedOrUninitializedChainIsRebuiltLikeADegradedOne)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();

		for ( const auto status : {Vulkan::SwapChainStatus::Failed, Vulkan::SwapChainStatus::Uninitialized} )
		{
			SCOPED_TRACE(static_cast< int >(status));

			const auto presented = renderer.presentedFrames();
			swapChain->setStatus(status);

			EXPECT_FALSE(renderer.beginFrame());
			EXPECT_TRUE(renderer.owesSwapChainRecreation());
			renderer.renderFrame(nullptr, nullptr, nullptr);
			EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);
			EXPECT_EQ(renderFrames(renderer, 5), 5U);
			EXPECT_EQ(renderer.presentedFrames(), presented + 5);
		}
	}

	/* ---- Images given back. ---- */

	TEST_F(WindowlessFrameTest, AnAbandonedFrameDegradesTheChainWhichTheNextFramesRecreate)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();

		/* Nothing to give back. */
		renderer.abandonFrame();
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);

		ASSERT_TRUE(renderer.beginFrame());
		EXPECT_TRUE(renderer.isImageAcquired());

		renderer.abandonFrame();
		EXPECT_FALSE(renderer.isImageAcquired());
		EXPECT_TRUE(renderer.isSwapChainDegraded());
		EXPECT_EQ(renderer.presentedFrames(), 0U);

		/* The degraded chain gives no image; the frame without one recreates it; then frames go on. */
		EXPECT_FALSE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);

		EXPECT_EQ(renderFrames(renderer, 5), 5U);
		EXPECT_EQ(renderer.presentedFrames(), 5U);

		/* An image begun and left for the next turn is given back by it (its semaphore must be consumed). */
		ASSERT_TRUE(renderer.beginFrame());
		EXPECT_FALSE(renderer.beginFrame());
		EXPECT_TRUE(renderer.isSwapChainDegraded());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(renderFrames(renderer, 3), 3U);

		/* After the shutdown request frames are still begun, the loop abandons them. */
		renderer.requestShutdown();
		EXPECT_TRUE(renderer.isShutdownRequested());
	}

	/* ---- Swap-chain recovery. ---- */

	TEST(RendererSwapChainRetry, FailuresAreReportedOnAttemptsOneTenTwentyAndTheThirtiethGivesUp)
	{
		const auto start = SteadyClock::now();
		const struct
		{
			const char * name;
			SteadyClock::time_point lastOutOfMemory;
			Renderer::SwapChainRetry::Verdict verdict;
			const char * fatal;
		} cases[] = {
			{"no out-of-memory event", SteadyClock::time_point{}, Renderer::SwapChainRetry::Verdict::GiveUp,
				"Unable to refresh the swap-chain after 30 consecutive attempts: the renderer gives up, the engine stops."},
			{"an old out-of-memory event", start - 31s, Renderer::SwapChainRetry::Verdict::GiveUp,
				"Unable to refresh the swap-chain after 30 consecutive attempts: the renderer gives up, the engine stops."},
			{"a recent out-of-memory event", start, Renderer::SwapChainRetry::Verdict::GiveUpOnVideoMemory,
				"Unable to refresh the swap-chain after 30 consecutive attempts: the video memory is exhausted, the renderer gives up, the engine stops."}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			Tests::TraceCapture traces;
			Renderer::SwapChainRetry retry;
			auto now = start;

			EXPECT_TRUE(retry.due(now));

			for ( uint32_t attempt = 1; attempt < Renderer::MaxSwapChainRetries; ++attempt )
			{
				ASSERT_EQ(retry.recordFailure(now, testCase.lastOutOfMemory), Renderer::SwapChainRetry::Verdict::Retry);

				/* The next attempt waits 100 ms after a failure. */
				EXPECT_FALSE(retry.due(now + 99ms));
				now += 100ms;
				EXPECT_TRUE(retry.due(now));
			}

			EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 1/30), retrying every 100 ms."), 1U);
			EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 10/30), retrying every 100 ms."), 1U);
			EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 20/30), retrying every 100 ms."), 1U);
			EXPECT_EQ(std::ranges::count_if(traces.entries(), [] (const auto & entry) { return entry.severity == Base::Severity::Error; }), 3);

			EXPECT_EQ(retry.recordFailure(now, testCase.lastOutOfMemory), testCase.verdict);
			EXPECT_EQ(retry.attempts(), 30U);
			EXPECT_EQ(traces.count(Base::Severity::Fatal, "RendererService", testCase.fatal), 1U);
		}
	}

	TEST(RendererSwapChainRetry, ASuccessAfterFailuresIsReportedAndStartsTheCountAgain)
	{
		Tests::TraceCapture traces;
		Renderer::SwapChainRetry retry;
		const auto now = SteadyClock::now();

		/* The out-of-memory event 30 s old still counts; the success forgets it. */
		static_cast< void >(retry.recordFailure(now, now - 30s));
		static_cast< void >(retry.recordFailure(now + 100ms, SteadyClock::time_point{}));
		EXPECT_TRUE(retry.recentOutOfMemory());

		retry.recordSuccess();

		EXPECT_EQ(traces.count(Base::Severity::Info, "RendererService", "The swap-chain was recreated after 2 failed attempt(s)."), 1U);
		EXPECT_EQ(retry.attempts(), 0U);
		EXPECT_FALSE(retry.recentOutOfMemory());
		EXPECT_TRUE(retry.due(now));

		/* A later degradation starts again at attempt 1; a success without failures says nothing. */
		static_cast< void >(retry.recordFailure(now + 1s, SteadyClock::time_point{}));
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 1/30), retrying every 100 ms."), 2U);

		Renderer::SwapChainRetry fresh;
		fresh.recordSuccess();
		EXPECT_EQ(traces.count(Base::Severity::Info, "RendererService", "The swap-chain was recreated after 0 failed attempt(s)."), 0U);
	}

	TEST_F(WindowlessFrameTest, FailingRecreationsAreRetriedEveryHundredMillisecondsThenTheChainComesBack)
	{
		Tests::TraceCapture traces;
		auto & renderer = m_harness.renderer();
		uint32_t recreations = 0;

		renderer.setSwapChainRecreationOverride([&recreations] (bool full) {
			EXPECT_FALSE(full);
			++recreations;

			return false;
		});

		renderer.setSwapChainDegraded();

		/* The first frame tries; the frames of the next 100 ms do not. */
		for ( uint32_t frame = 0; frame < 5; ++frame )
		{
			EXPECT_FALSE(renderer.beginFrame());
			renderer.renderFrame(nullptr, nullptr, nullptr);
		}

		EXPECT_EQ(recreations, 1U);
		EXPECT_EQ(renderer.swapChainRetry().attempts(), 1U);
		EXPECT_TRUE(renderer.owesSwapChainRecreation());
		EXPECT_FALSE(renderer.hasGivenUp());
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to refresh the swap-chain (attempt 1/30), retrying every 100 ms."), 1U);

		/* The real recreation succeeds after the interval. */
		renderer.setSwapChainRecreationOverride({});
		std::this_thread::sleep_for(Renderer::SwapChainRetryInterval);

		EXPECT_FALSE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);

		EXPECT_EQ(renderer.swapChain()->status(), Vulkan::SwapChainStatus::Ready);
		EXPECT_EQ(renderer.swapChainRetry().attempts(), 0U);
		EXPECT_EQ(traces.count(Base::Severity::Info, "RendererService", "The swap-chain was recreated after 1 failed attempt(s)."), 1U);
		EXPECT_EQ(renderFrames(renderer, 3), 3U);
	}

	/* ---- Frame-rate limiter. ---- */

	TEST(RendererFrameRateLimiter, ThePeriodAndThePlanFollowTheLimit)
	{
		EXPECT_EQ(Renderer::framePeriodFor(0), 0);
		EXPECT_EQ(Renderer::framePeriodFor(60), 16'666'666);
		EXPECT_EQ(Renderer::framePeriodFor(144), 6'944'444);
		EXPECT_EQ(Renderer::framePeriodFor(1'000'000'000), 1);

		constexpr int64_t period{16'666'666};
		constexpr int64_t spin{Renderer::LimiterSpinTime.count()};

		const struct
		{
			int64_t period;
			int64_t elapsed;
			int64_t sleep;
			bool yield;
		} cases[] = {
			{0, 0, 0, false},                            /* no limit */
			{period, period, 0, false},                  /* the frame took the whole period */
			{period, period + 5, 0, false},              /* late */
			{period, 0, period - spin, true},            /* all but the spin time is slept */
			{period, period - spin, 0, true},            /* exactly the spin time left: only yields */
			{period, period - spin - 1, 1, true},
			{period, period - 1, 0, true}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testing::Message{} << testCase.period << " / " << testCase.elapsed);

			const auto plan = Renderer::planFrameRateLimit(testCase.period, testCase.elapsed);

			EXPECT_EQ(plan.sleep.count(), testCase.sleep);
			EXPECT_EQ(plan.yield, testCase.yield);
		}
	}

	TEST(RendererFrameRateLimiter, TheSettingSetsTheLimiterAtStartUp)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		configure(harness);
		harness.platform().settings().set< uint32_t >("Core/Video/FrameRateLimit", 250);

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		EXPECT_EQ(renderer.framePeriod(), 4'000'000);

		/* Ten limited frames take at least ten periods. */
		const auto start = SteadyClock::now();
		EXPECT_EQ(renderFrames(renderer, 10), 10U);
		EXPECT_GE(SteadyClock::now() - start, std::chrono::nanoseconds{9 * renderer.framePeriod()});
	}

	/* ---- Window notifications. ---- */

	TEST(RendererWindowNotifications, AResizeOrAScaleChangeDegradesTheChainAndOtherObservablesAreLeft)
	{
		Tests::RendererHarness harness;
		configure(harness);

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		auto & window = harness.platform().window();

		EXPECT_TRUE(window.isObservedBy(&renderer));

		for ( const auto code : {static_cast< int32_t >(Window::FramebufferResized), static_cast< int32_t >(Window::ContentScaleChanged)} )
		{
			SCOPED_TRACE(code);

			renderer.swapChain()->setStatus(Vulkan::SwapChainStatus::Ready);
			window.notify(code);
			EXPECT_TRUE(renderer.isSwapChainDegraded());
		}

		/* Other window codes change nothing. */
		renderer.swapChain()->setStatus(Vulkan::SwapChainStatus::Ready);
		window.notify(Window::Focused);
		EXPECT_FALSE(renderer.isSwapChainDegraded());
		EXPECT_TRUE(window.isObservedBy(&renderer));

		/* The renderer leaves an observable that is not the window. */
		Renderer & other = renderer;
		class Stranger final : public Base::ObservableTrait
		{
			public:
				uint64_t classUID () const noexcept override { return getClassUID("Stranger"); }
				bool is (uint64_t classUID) const noexcept override { return classUID == this->classUID(); }
		} stranger;

		other.observe(&stranger);
		stranger.notify(0);
		EXPECT_FALSE(stranger.isObservedBy(&renderer));
	}
}
