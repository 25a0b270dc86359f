/*
 * Checks how a Vulkan swap-chain picks its format, image count, present mode, extent and resolve
 * modes, then how a running chain delivers frames and changes status. The choice tests pass
 * hand-written tables to static functions and start no renderer. The other tests write settings
 * through configure(), start a harness on a window or window-less, and take the chain from its
 * renderer. FrameDriver stands in for the render loop there: it acquires, clears, submits, waits
 * and presents, and can return the middle pixel for comparison. Status checks and captured traces
 * then show which path the chain took, so a capture has to exist before the call it observes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/Surface.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"
#include "Window.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Sixty seconds, counted in nanoseconds as Vulkan timeouts are. It is long enough that a
		// slow CPU renderer does not fail an acquisition by being slow.
		constexpr uint64_t AcquireTimeout{60'000'000'000ULL};

		/* Small windows: lavapipe clears every pixel on the CPU. */
		constexpr uint32_t WindowWidth{96};
		// With a width of 96 this gives the aspect ratio of 1.5 that the window test expects.
		constexpr uint32_t WindowHeight{64};

		using Bytes = std::array< uint8_t, 4 >;

		/* The harness with a small window and the given settings written before the start. */
		void
		configure (Tests::RendererHarness & harness, bool tripleBuffering = true, bool vSync = true, bool sRGB = false, uint32_t samples = 1, uint32_t stencilBits = 0)
		{
			// All seven keys are written on each call, defaults included, so a test does not
			// depend on what the settings held before. The chain is built during start(), so a
			// later call would not shape it.
			auto & settings = harness.platform().settings();
			settings.set< int >("Core/Video/Window/Width", static_cast< int >(WindowWidth));
			settings.set< int >("Core/Video/Window/Height", static_cast< int >(WindowHeight));
			settings.set< bool >(VideoEnableTripleBufferingKey, tripleBuffering);
			settings.set< bool >(VideoEnableVSyncKey, vSync);
			settings.set< bool >(VideoEnableSRGBKey, sRGB);
			settings.set< uint32_t >("Core/Video/Framebuffer/Samples", samples);
			settings.set< uint32_t >("Core/Video/Framebuffer/StencilBits", stencilBits);
		}

		/*
		 * What the renderer's frame loop does around the chain, reduced to a clear: acquire, clear in the main pass,
		 * continue in the post-process pass (which leaves the image presentable), submit, optionally read the image back,
		 * present. One frame at a time (the fence is waited for), so one image-available semaphore is enough.
		 */
		class FrameDriver final
		{
			public:

				// The pool, semaphore and fence get their Vulkan objects in the body, and the
				// command buffer is made last because it is allocated from a pool that must
				// already exist on the hardware. The EXPECT checks let construction finish after a
				// failure, since a constructor cannot return a result.
				explicit FrameDriver (Graphics::Renderer & renderer)
					: m_renderer{renderer},
					m_pool{std::make_shared< CommandPool >(renderer.device(), renderer.graphicsQueue()->familyIndex(), false, true)},
					m_imageAvailable{renderer.device()},
					m_fence{renderer.device()}
				{
					EXPECT_TRUE(m_pool->createOnHardware());
					EXPECT_TRUE(m_imageAvailable.createOnHardware());
					EXPECT_TRUE(m_fence.createOnHardware());

					m_commandBuffer = std::make_unique< CommandBuffer >(m_pool);
					EXPECT_TRUE(m_commandBuffer->isCreated());
				}

				/* One frame cleared to the colour; the read-back bytes (in the image's B, G, R, A order) when asked. */
				std::optional< Bytes >
				frame (SwapChain & swapChain, const std::array< float, 4 > & color, bool readBack)
				{
					// The acquisition selects the image that the framebuffer calls below refer to,
					// so it has to come first. Its semaphore is signalled when the image may be
					// written.
					const auto index = swapChain.acquireNextImage(&m_imageAvailable, AcquireTimeout);

					if ( !index.has_value() )
					{
						// Leaving before anything is recorded or submitted means the fence is
						// never waited for without a submission to signal it, and the same driver
						// can be tried again once the chain is recreated.
						return std::nullopt;
					}

					VkClearValue clearColor{};
					// Vulkan matches clear values to attachments by position, so the colour has to
					// be first in the lists below and the depth-stencil second.
					clearColor.color = {{color[0], color[1], color[2], color[3]}};
					VkClearValue clearDepth{};
					clearDepth.depthStencil = {1.0F, 0};

					EXPECT_TRUE(m_commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
					// No draw is recorded between begin and end: the clear at the start of the
					// main pass produces the colour. The post-process pass has to follow it,
					// because it continues from that result and moves the image to its final
					// layout.
					m_commandBuffer->beginRenderPass(*swapChain.framebuffer(), swapChain.renderArea(), {clearColor, clearDepth});
					m_commandBuffer->endRenderPass();
					m_commandBuffer->beginRenderPass(*swapChain.postProcessFramebuffer(), swapChain.renderArea(), {clearColor, clearDepth});
					m_commandBuffer->endRenderPass();
					EXPECT_TRUE(m_commandBuffer->end());

					const std::array< VkSemaphore, 1 > waits{m_imageAvailable.handle()};
					// The wait applies where colour is written, so earlier pipeline stages may
					// start while the image is still unavailable, but no clear reaches it too
					// soon.
					const std::array< VkPipelineStageFlags, 1 > stages{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
					// This semaphore is picked by image index, not by frame number. A presentation
					// may still be using the semaphore of another image, while the one for this
					// image is free again once the image has been reacquired.
					const std::array< VkSemaphore, 1 > signals{m_renderer.presentSemaphore(*index)->handle()};
					SynchInfo synchInfo{};
					synchInfo.waitSemaphores = waits;
					synchInfo.waitStages = stages;
					synchInfo.signalSemaphores = signals;
					synchInfo.fence = m_fence.handle();

					EXPECT_TRUE(m_renderer.graphicsQueue()->submit(m_commandBuffer->handle(), synchInfo));
					// Waiting here is what allows one command buffer, one semaphore and one fence
					// to serve all frames: the GPU has finished with them before the next call
					// records again. It also guarantees that the clear is complete before the
					// read-back.
					EXPECT_TRUE(m_fence.waitAndReset(Ovl::Tests::GPUWaitLimit));

					Bytes bytes{};

					if ( readBack )
					{
						Base::PixelFactory::Pixmap< uint8_t > pixmap;

						// The read-back comes before the presentation, since a presented image
						// belongs to the presentation engine until it is acquired again. The
						// layout is asked from the chain because it differs: present-source on a
						// window, colour attachment when window-less.
						EXPECT_TRUE(m_renderer.transferManager().downloadImage(*swapChain.currentColorImage(), swapChain.finalColorLayout(), VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

						// If the download left the pixmap empty, the bytes stay zero and the
						// caller's colour comparison fails, instead of the copy reading out of
						// range.
						if ( pixmap.data().size() >= 4 )
						{
							/* The middle pixel. */
							const auto offset = (static_cast< size_t >(pixmap.height() / 2) * pixmap.width() + pixmap.width() / 2) * 4;
							// At 96 x 64 the offset is (32 * 96 + 48) * 4 = 12480. The factor 4
							// relies on pixels of four one-byte channels.
							std::copy_n(pixmap.data().begin() + static_cast< std::ptrdiff_t >(offset), 4, bytes.begin());
						}
					}

					// Waits on the semaphore the submission signalled. A failure is not returned
					// here; it shows in the chain's status, which the lost-device test reads.
					swapChain.present(*index, m_renderer.graphicsQueue(), m_renderer.presentSemaphore(*index)->handle());

					// A filled optional means that an image was acquired and passed to present().
					// Without a read-back its bytes are all zero and carry no colour.
					return bytes;
				}

				/* Frames until one was presented (a degraded chain gives none), at most a few. */
				uint32_t
				frames (SwapChain & swapChain, uint32_t count, const std::array< float, 4 > & color)
				{
					// Counts the calls for which frame() returned a value. The loop runs all its
					// turns even when one gives no image, so callers compare the total with the
					// number they asked for.
					uint32_t presented = 0;

					for ( uint32_t frameIndex = 0; frameIndex < count; ++frameIndex )
					{
						presented += this->frame(swapChain, color, false).has_value() ? 1 : 0;
					}

					return presented;
				}

				// The fence covers the submitted commands but not the presentation that follows
				// them. Tests call this before they let the driver go out of scope and before a
				// full recreation, so that no semaphore or image is destroyed while in use.
				void
				waitIdle () const
				{
					m_renderer.device()->waitIdle("FrameDriver");
				}

			private:

				// Held by reference, so the renderer has to outlive the driver. The tests ensure
				// it by declaring the driver after the harness, which destroys it first.
				Graphics::Renderer & m_renderer;
				// Declared before the command buffer, hence destroyed after it: the buffer is gone
				// by the time the driver gives up its hold on the pool.
				std::shared_ptr< CommandPool > m_pool;
				std::unique_ptr< CommandBuffer > m_commandBuffer;
				Sync::Semaphore m_imageAvailable;
				Sync::Fence m_fence;
		};

		/* 0.25, 0.5, 0.75 as UNORM bytes, stored B, G, R, A. */
		constexpr std::array< float, 4 > ClearColor{0.25F, 0.5F, 0.75F, 1.0F};
		// Blue comes first: 0.75 * 255 = 191.25 gives 191, 0.5 * 255 = 127.5 gives 128, and 0.25 *
		// 255 = 63.75 gives 64. Three different values make swapped channels visible.
		constexpr Bytes ClearBytes{191, 128, 64, 255};

		void
		expectBytesNear (const Bytes & actual, const Bytes & expected)
		{
			for ( size_t channel = 0; channel < 4; ++channel )
			{
				// One step of tolerance is needed because 127.5 lies between two bytes, so both
				// 127 and 128 are acceptable for the 0.5 channel.
				EXPECT_NEAR(actual[channel], expected[channel], 1) << "channel " << channel;
			}
		}

		// Puts the program name in front of the arguments and hands back the tool's result
		// unchecked; the caller compares it with 0.
		int
		xdotool (const std::vector< std::string > & arguments)
		{
			std::vector< std::string > command{"xdotool"};
			command.insert(command.end(), arguments.begin(), arguments.end());

			return Tests::runTool(command);
		}
		/* A started window-less renderer with the default settings and its chain. */
		class WindowlessSwapChainTest : public ::testing::Test
		{
			protected:

				// A fatal assertion in SetUp() makes GoogleTest skip the test body, which is why
				// the bodies below use the chain without testing it for null.
				void
				SetUp () override
				{
					configure(m_harness);

					ASSERT_TRUE(m_harness.start());
					ASSERT_NE(m_harness.renderer().swapChain(), nullptr);
				}

				// GoogleTest builds a new fixture object for each test, so a chain left degraded
				// or a device marked as lost does not reach the next test.
				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	/* ---- The choices, from tables of what surfaces and devices report. ---- */

	TEST(SwapChainChoices, SurfaceFormatFollowsTheSRGBSettingAndFallsBackToTheFirstFormat)
	{
		const VkSurfaceFormatKHR unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
		const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
		const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
		// Same pixel format as the first entry but in another colour space. It shows that the
		// match is made on the pair, not on the format alone.
		const VkSurfaceFormatKHR unormOtherSpace{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};

		// The fallback is the first listed format, not the nearest one: with sRGB missing, {rgba,
		// unorm} gives the RGBA format although the usual UNORM one is present. Those traces print
		// raw Vulkan enum values, 37 for R8G8B8A8_UNORM and 44 for B8G8R8A8_UNORM.
		const struct
		{
			const char * label;
			std::vector< VkSurfaceFormatKHR > formats;
			bool sRGB;
			VkFormat expected;
			const char * trace;
		} cases[] = {
			{"UNORM wanted, listed second", {srgb, unorm}, false, VK_FORMAT_B8G8R8A8_UNORM, "The swap-chain will use UNORM surface format (VK_FORMAT_B8G8R8A8_UNORM)."},
			{"sRGB wanted, listed second", {unorm, srgb}, true, VK_FORMAT_B8G8R8A8_SRGB, "The swap-chain will use SRGB surface format (VK_FORMAT_B8G8R8A8_SRGB)."},
			{"sRGB missing", {rgba, unorm}, true, VK_FORMAT_R8G8B8A8_UNORM, "The SRGB surface format (VK_FORMAT_B8G8R8A8_SRGB) is not available! Falling back to format 37 with color space 0. This may cause incorrect color rendering."},
			{"right format, wrong colour space", {unormOtherSpace}, false, VK_FORMAT_B8G8R8A8_UNORM, "The UNORM surface format (VK_FORMAT_B8G8R8A8_UNORM) is not available! Falling back to format 44 with color space 1000104001."}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);

			// A capture for each case, opened before the call, so a message from an earlier row
			// cannot satisfy a later one.
			Tests::TraceCapture traces;
			const auto chosen = SwapChain::chooseSurfaceFormat(testCase.formats, testCase.sRGB, true);

			ASSERT_TRUE(chosen.has_value());
			EXPECT_EQ(chosen->format, testCase.expected);
			EXPECT_TRUE(traces.anyContains(testCase.trace));
		}

		Tests::TraceCapture traces;
		// An empty list leaves nothing to fall back to, so the result is an empty optional. The
		// error is expected even with the last argument false, while the calls above pass true.
		EXPECT_FALSE(SwapChain::chooseSurfaceFormat({}, false, false).has_value());
		EXPECT_TRUE(traces.anyContains("The surface reports no format (lost or not presentable by this device) ! Unable to create the swap-chain."));
	}

	TEST(SwapChainChoices, ImageCountFollowsTripleBufferingWithinTheSurfaceLimits)
	{
		const struct
		{
			const char * label;
			uint32_t minimum;
			// Zero follows the Vulkan convention of no upper limit, so it must not be used as a
			// bound: minimum 2 with maximum 0 still yields 3 images.
			uint32_t maximum;
			bool tripleBuffering;
			bool vSync;
			// Triple buffering asks for 3 images, held between the two limits. The flags are
			// separate from the count: with both limits at 2 the count is 2 and the flag stays on,
			// while a minimum of 3 turns the flag on even when the setting is off.
			SwapChain::ImageCountChoice expected;
		} cases[] = {
			{"single image switches both off", 1, 1, true, true, {1, false, false}},
			{"triple buffering, no limit", 2, 0, true, true, {3, true, true}},
			{"triple buffering, limit 8", 2, 8, true, false, {3, true, false}},
			{"triple buffering, limit 2 keeps the minimum", 2, 2, true, true, {2, true, true}},
			{"double buffering takes the minimum", 2, 8, false, true, {2, false, true}},
			{"a minimum of 3 forces triple buffering", 3, 8, false, true, {3, true, true}},
			{"a minimum above 3 is kept", 4, 0, true, true, {4, true, true}}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);

			VkSurfaceCapabilitiesKHR capabilities{};
			capabilities.minImageCount = testCase.minimum;
			capabilities.maxImageCount = testCase.maximum;

			const auto choice = SwapChain::chooseImageCount(capabilities, testCase.tripleBuffering, testCase.vSync);

			EXPECT_EQ(choice.imageCount, testCase.expected.imageCount);
			EXPECT_EQ(choice.tripleBufferingEnabled, testCase.expected.tripleBufferingEnabled);
			EXPECT_EQ(choice.vSyncEnabled, testCase.expected.vSyncEnabled);
		}

		// The loop compares values only, so the single-image case is run once more for its
		// warning.
		Tests::TraceCapture traces;
		VkSurfaceCapabilitiesKHR single{};
		single.minImageCount = 1;
		single.maxImageCount = 1;
		static_cast< void >(SwapChain::chooseImageCount(single, true, true));
		EXPECT_TRUE(traces.anyContains("The swap-chain can only use 1 image. Disabling double buffering and V-Sync !"));
	}

	TEST(SwapChainChoices, PresentModeTakesTheFirstAvailablePreferenceOfTheSwitches)
	{
		// The lists are in differing orders on purpose: noMailbox starts with IMMEDIATE, yet
		// V-sync with triple buffering must pick FIFO-relaxed from it. The order of preference
		// belongs to the switches, not to the surface's list.
		const std::vector< VkPresentModeKHR > all{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
		const std::vector< VkPresentModeKHR > noMailbox{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR};
		const std::vector< VkPresentModeKHR > noImmediate{VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
		const std::vector< VkPresentModeKHR > relaxedOnly{VK_PRESENT_MODE_FIFO_RELAXED_KHR};
		// FIFO is the mode Vulkan requires surfaces to support, so it is the last resort even when
		// the list does not name it.
		const std::vector< VkPresentModeKHR > none{};

		const struct
		{
			// A reference, so the vectors above have to live as long as the table.
			const std::vector< VkPresentModeKHR > & modes;
			bool vSync;
			bool tripleBuffering;
			// Preferences by switches: V-sync alone takes FIFO; V-sync with triple buffering tries
			// MAILBOX, FIFO-relaxed, FIFO; triple buffering alone tries IMMEDIATE, MAILBOX,
			// FIFO-relaxed, FIFO. With neither, MAILBOX is passed over: noImmediate offers it, but
			// FIFO-relaxed is expected.
			VkPresentModeKHR expected;
			const char * reason;
		} cases[] = {
			{all, true, false, VK_PRESENT_MODE_FIFO_KHR, "vsync without triple-buffer (classic double-buffered)"},
			{all, true, true, VK_PRESENT_MODE_MAILBOX_KHR, "vsync + triple-buffer (optimal)"},
			{noMailbox, true, true, VK_PRESENT_MODE_FIFO_RELAXED_KHR, "vsync + triple-buffer (MAILBOX unavailable)"},
			{none, true, true, VK_PRESENT_MODE_FIFO_KHR, "vsync + triple-buffer (only FIFO available)"},
			{all, false, true, VK_PRESENT_MODE_IMMEDIATE_KHR, "no vsync + triple-buffer (lowest latency)"},
			{noImmediate, false, true, VK_PRESENT_MODE_MAILBOX_KHR, "no vsync + triple-buffer (IMMEDIATE unavailable)"},
			{relaxedOnly, false, true, VK_PRESENT_MODE_FIFO_RELAXED_KHR, "no vsync + triple-buffer (IMMEDIATE/MAILBOX unavailable)"},
			{none, false, true, VK_PRESENT_MODE_FIFO_KHR, "no vsync + triple-buffer (only FIFO available, forced vsync)"},
			{all, false, false, VK_PRESENT_MODE_IMMEDIATE_KHR, "no vsync, no triple-buffer (lowest latency)"},
			{noImmediate, false, false, VK_PRESENT_MODE_FIFO_RELAXED_KHR, "no vsync, no triple-buffer (IMMEDIATE unavailable)"},
			{none, false, false, VK_PRESENT_MODE_FIFO_KHR, "no vsync, no triple-buffer (only FIFO available, forced vsync)"}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.reason);

			const auto choice = SwapChain::choosePresentMode(testCase.modes, testCase.vSync, testCase.tripleBuffering, false);

			EXPECT_EQ(choice.presentMode, testCase.expected);
			// Compares the text, since two equal C strings may have different addresses. The
			// reason also shows which branch was taken when several branches end in the same mode.
			EXPECT_STREQ(choice.reason, testCase.reason);
		}

		Tests::TraceCapture traces;
		// The last argument is true here to obtain the traces, whereas the table passes false. The
		// value 77 is a mode the naming function does not know; it has to be listed as unknown
		// without disturbing the choice.
		static_cast< void >(SwapChain::choosePresentMode({VK_PRESENT_MODE_MAILBOX_KHR, static_cast< VkPresentModeKHR >(77)}, true, true, true));
		EXPECT_TRUE(traces.anyContains("Present modes available:\n - VK_PRESENT_MODE_MAILBOX_KHR\n - VK_PRESENT_MODE_UNKNOWN_KHR\n"));
		EXPECT_TRUE(traces.anyContains("Present mode selected: VK_PRESENT_MODE_MAILBOX_KHR [vsync + triple-buffer (optimal)]"));

		/* Presentation blocks the rendering thread in the FIFO modes, never in a window-less run. */
		EXPECT_TRUE(SwapChain::isPresentationBlocking(VK_PRESENT_MODE_FIFO_KHR, false));
		EXPECT_TRUE(SwapChain::isPresentationBlocking(VK_PRESENT_MODE_FIFO_RELAXED_KHR, false));
		EXPECT_FALSE(SwapChain::isPresentationBlocking(VK_PRESENT_MODE_MAILBOX_KHR, false));
		EXPECT_FALSE(SwapChain::isPresentationBlocking(VK_PRESENT_MODE_FIFO_KHR, true));
	}

	TEST(SwapChainChoices, ExtentClampsTheFramebufferToTheSurfaceLimitsAndCountsAreBounded)
	{
		VkSurfaceCapabilitiesKHR capabilities{};
		// Deliberately above the maximum: the results below show that the size comes from the
		// framebuffer arguments and the limits, not from this field.
		capabilities.currentExtent = {5000, 5000};
		capabilities.minImageExtent = {16, 16};
		capabilities.maxImageExtent = {1024, 512};

		const auto within = SwapChain::chooseExtent(capabilities, 300, 200);
		EXPECT_EQ(within.width, 300U);
		EXPECT_EQ(within.height, 200U);

		// Each axis is clamped by itself: 4 is raised to the minimum of 16, and 4000 is lowered to
		// the maximum height of 512.
		const auto clamped = SwapChain::chooseExtent(capabilities, 4, 4000);
		EXPECT_EQ(clamped.width, 16U);
		EXPECT_EQ(clamped.height, 512U);

		// The values just outside the accepted range of 1 to 5; both ends of the range are tried
		// after the loop.
		for ( const uint32_t count : {0U, 6U} )
		{
			Tests::TraceCapture traces;

			EXPECT_FALSE(SwapChain::acceptImageCount(count));
			EXPECT_TRUE(traces.anyContains("The driver created a swap-chain of " + std::to_string(count) + " images; the engine handles 1 to 5 : the swap-chain is refused !"));
		}

		EXPECT_TRUE(SwapChain::acceptImageCount(1));
		EXPECT_TRUE(SwapChain::acceptImageCount(5));
	}

	TEST(SwapChainChoices, DepthStencilResolveModesAreOnesTheDeviceAccepts)
	{
		// The row with independentResolve alone is absent because Vulkan ties it to
		// independentResolveNone. Where a lone "none" is allowed, the stencil resolve is dropped
		// even if the device could do it.
		const struct
		{
			const char * label;
			VkBool32 independentResolveNone;
			VkBool32 independentResolve;
			VkResolveModeFlagBits stencil;
		} cases[] = {
			/* lavapipe: neither, so the stencil must be resolved as the depth is. */
			{"no independence", VK_FALSE, VK_FALSE, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT},
			{"a lone none", VK_TRUE, VK_FALSE, VK_RESOLVE_MODE_NONE},
			{"independent resolves", VK_TRUE, VK_TRUE, VK_RESOLVE_MODE_NONE}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);

			VkPhysicalDeviceDepthStencilResolveProperties properties{};
			// Sample zero is the one mode offered for both aspects, so the depth result is the
			// same in all rows and the stencil result depends on the two flags alone.
			properties.supportedDepthResolveModes = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
			properties.supportedStencilResolveModes = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
			properties.independentResolveNone = testCase.independentResolveNone;
			properties.independentResolve = testCase.independentResolve;

			const auto modes = SwapChain::chooseResolveModes(properties);

			EXPECT_EQ(modes.depth, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
			EXPECT_EQ(modes.stencil, testCase.stencil);
		}
	}

	/* ---- On a real window. ---- */

	TEST(SwapChainOnAWindow, HundredClearedFramesArePresentedAndAResizeRecreatesTheChain)
	{
		OVALIS_REQUIRE_TOOL("xdotool");

		Tests::RendererHarness harness;
		configure(harness);

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		const auto swapChain = renderer.swapChain();

		ASSERT_NE(swapChain, nullptr);
		// Compares addresses after a cast to the base type: the renderer's main target has to be
		// this same object.
		EXPECT_EQ(renderer.mainRenderTarget(), std::static_pointer_cast< Graphics::RenderTarget::Abstract >(swapChain));
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);
		EXPECT_TRUE(swapChain->isReadyForRendering());
		EXPECT_FALSE(swapChain->isHeadless());
		EXPECT_NE(swapChain->handle(), VK_NULL_HANDLE);
		EXPECT_EQ(swapChain->width(), WindowWidth);
		EXPECT_EQ(swapChain->height(), WindowHeight);
		EXPECT_FLOAT_EQ(swapChain->aspectRatio(), 1.5F);
		EXPECT_EQ(swapChain->imageCount(), renderer.framesInFlight());
		EXPECT_EQ(swapChain->frames().size(), swapChain->imageCount());
		EXPECT_EQ(swapChain->colorFormat(), VK_FORMAT_B8G8R8A8_UNORM);
		EXPECT_EQ(swapChain->finalColorLayout(), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
		EXPECT_NE(swapChain->depthStencilFormat(), VK_FORMAT_UNDEFINED);
		// Searching backwards from position 0 can match at the start only, so this tests for a
		// prefix.
		EXPECT_EQ(swapChain->id().rfind("VulkanSwapChain_", 0), 0U);
		EXPECT_EQ(swapChain->videoType(), 1);
		EXPECT_EQ(swapChain->semaphore(), nullptr);

		/* The chain wraps the surface's images; each render pass takes its layouts from the part of the frame it draws. */
		const auto & first = swapChain->frames()[0];
		EXPECT_TRUE(first.colorImage->isSwapChainImage());
		// One sample and no stencil bits: there is no multisampled image and no stencil view, and
		// the main pass has just a colour and a depth attachment.
		EXPECT_EQ(first.msaaColorImage, nullptr);
		EXPECT_EQ(first.stencilImageView, nullptr);
		EXPECT_EQ(first.framebuffer->renderPass()->attachments().size(), 2U);
		// The post-process and composite passes both have to end in the present layout, so the
		// image can be presented after either of them.
		EXPECT_EQ(first.postProcessFramebuffer->renderPass()->attachments()[0].finalLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
		EXPECT_EQ(first.offscreenCompositeFramebuffer->renderPass()->attachments()[0].finalLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);

		FrameDriver driver{renderer};

		for ( uint32_t frame = 0; frame < 99; ++frame )
		{
			// Red steps through 0.0 to 0.9 and starts again each ten frames, so neighbouring
			// frames differ.
			const std::array< float, 4 > color{static_cast< float >(frame % 10) / 10.0F, 0.0F, 1.0F, 1.0F};

			ASSERT_TRUE(driver.frame(*swapChain, color, false).has_value()) << "frame " << frame;
		}

		// The hundredth frame, after the 99 above, and the one whose pixel is read back.
		const auto bytes = driver.frame(*swapChain, ClearColor, true);
		ASSERT_TRUE(bytes.has_value());
		expectBytesNear(*bytes, ClearBytes);
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);

		/* The window is resized from outside: the chain notices at the start of the next frame and is recreated. */
		auto & window = harness.platform().window();
		// The tool waits for the new size on the X11 side. GLFW learns of it when its events are
		// processed, which the next statement takes care of.
		ASSERT_EQ(xdotool({"windowsize", "--sync", std::to_string(window.getX11Window()), "120", "80"}), 0);
		ASSERT_TRUE(Tests::eventually([&window] () {
			// Pumps events for up to 10 ms per try. Without it the window object would keep its
			// old framebuffer size and the condition could not become true.
			glfwWaitEventsTimeout(0.01);

			return window.framebufferExtent() == Window::packExtent(120, 80);
		}, std::chrono::seconds{10}));

		/* The renderer follows the window's resize notification; the frame's own extent check finds the stale chain too. */
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Degraded);
		// Puts the status back by hand so that the second way of noticing the resize is tested by
		// itself; a chain still degraded by the notification would pass the next check whatever
		// the call did.
		swapChain->setStatus(SwapChainStatus::Ready);

		{
			Tests::TraceCapture traces;

			swapChain->degradeIfExtentIsStale();

			EXPECT_EQ(swapChain->status(), SwapChainStatus::Degraded);
			EXPECT_TRUE(traces.anyContains("The swap-chain extent 96x64 no longer matches the window framebuffer (120x80): recreated on the next frame."));
			// No image is expected from a degraded chain, so no semaphore is supplied to be
			// signalled.
			EXPECT_FALSE(swapChain->acquireNextImage(nullptr, AcquireTimeout).has_value());
		}

		ASSERT_TRUE(swapChain->recreate());
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);
		EXPECT_EQ(swapChain->width(), 120U);
		EXPECT_EQ(swapChain->height(), 80U);
		// Checks the images as well as the size the chain reports.
		EXPECT_EQ(swapChain->frames()[0].colorImage->width(), 120U);

		/* A chain that fits is left alone. */
		swapChain->degradeIfExtentIsStale();
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);

		// The driver is reused across the recreation: it asks the chain for its framebuffers and
		// render area in each frame and keeps none of them.
		EXPECT_EQ(driver.frames(*swapChain, 10, ClearColor), 10U);
		const auto resized = driver.frame(*swapChain, ClearColor, true);
		ASSERT_TRUE(resized.has_value());
		expectBytesNear(*resized, ClearBytes);

		/* A new surface as well. */
		driver.waitIdle();
		ASSERT_TRUE(swapChain->fullRecreate());
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);
		EXPECT_EQ(driver.frames(*swapChain, 5, ClearColor), 5U);

		driver.waitIdle();
	}

	TEST(SwapChainOnAWindow, TheSettingsChooseTheFormatThePresentModeTheImageCountAndTheSamples)
	{
		Tests::RendererHarness harness;
		// Triple buffering and V-sync off, sRGB on, four samples, and no stencil bits by default.
		configure(harness, false, false, true, 4);

		ASSERT_TRUE(harness.start());

		const auto swapChain = harness.renderer().swapChain();
		// The expectations below are worked out from what this surface reports, so the test does
		// not depend on one driver's modes or image limits.
		const auto * surface = harness.platform().window().surface();

		ASSERT_NE(swapChain, nullptr);
		ASSERT_NE(surface, nullptr);

		EXPECT_EQ(swapChain->colorFormat(), VK_FORMAT_B8G8R8A8_SRGB);

		/* Without V-sync nor triple buffering: IMMEDIATE first, else FIFO-relaxed, else FIFO. */
		const auto & modes = surface->presentModes();
		const auto offered = [&modes] (VkPresentModeKHR mode) {
			return std::ranges::find(modes, mode) != modes.end();
		};
		// MAILBOX is left out of the sequence, in line with the choice table for both switches
		// off.
		const auto expectedMode = offered(VK_PRESENT_MODE_IMMEDIATE_KHR) ? VK_PRESENT_MODE_IMMEDIATE_KHR : (offered(VK_PRESENT_MODE_FIFO_RELAXED_KHR) ? VK_PRESENT_MODE_FIFO_RELAXED_KHR : VK_PRESENT_MODE_FIFO_KHR);

		EXPECT_EQ(swapChain->presentMode(), expectedMode);
		// If IMMEDIATE was not taken, the remaining candidates are the two FIFO modes, and both
		// block on a window.
		EXPECT_EQ(swapChain->isPresentationBlocking(), expectedMode != VK_PRESENT_MODE_IMMEDIATE_KHR);

		/* Double buffering asks for the surface minimum (a minimum of 3 switches triple buffering back on). */
		EXPECT_EQ(swapChain->createInfo().minImageCount, surface->capabilities().minImageCount);
		// A surface minimum of 2 leaves triple buffering off as configured; a minimum of 3 turns
		// it on again.
		EXPECT_EQ(swapChain->isTripleBufferingEnabled(), surface->capabilities().minImageCount >= 3);

		/* Four samples resolve into the surface's own images. */
		EXPECT_EQ(swapChain->samples(), 4U);
		// The colour and depth-stencil attachments are each joined by a single-sampled resolve
		// target: 2 + 2 = 4, against 2 in the chain without multisampling.
		EXPECT_EQ(swapChain->frames()[0].framebuffer->renderPass()->attachments().size(), 4U);
		EXPECT_TRUE(swapChain->frames()[0].colorImage->isSwapChainImage());

		/* An sRGB image stores the clear colour encoded: full and empty channels stay exact. */
		FrameDriver driver{harness.renderer()};
		// Zero and one are unchanged by the sRGB encoding. A middle value would not be: 0.5 is
		// stored as about 188, not 128.
		const auto bytes = driver.frame(*swapChain, {1.0F, 0.0F, 1.0F, 1.0F}, true);
		ASSERT_TRUE(bytes.has_value());
		expectBytesNear(*bytes, {255, 0, 255, 255});

		driver.waitIdle();
	}

	/* ---- Window-less: the engine-owned ring. ---- */

	TEST_F(WindowlessSwapChainTest, TheRingAcquiresInTurnPresentsAndKeepsTheClearColour)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();

		EXPECT_TRUE(swapChain->isHeadless());
		EXPECT_EQ(swapChain->handle(), VK_NULL_HANDLE);
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);
		// The default configuration enables triple buffering, and the number of frames in flight
		// follows the number of images.
		EXPECT_EQ(swapChain->imageCount(), 3U);
		EXPECT_EQ(renderer.framesInFlight(), 3U);
		EXPECT_GE(swapChain->width(), 1U);
		EXPECT_GE(swapChain->height(), 1U);
		// There is no presentation engine to hand the image to, so it ends in the colour
		// attachment layout instead of the present one.
		EXPECT_EQ(swapChain->finalColorLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		EXPECT_FALSE(swapChain->isPresentationBlocking());
		EXPECT_EQ(swapChain->colorFormat(), VK_FORMAT_B8G8R8A8_UNORM);
		// The transfer-source usage is what lets the driver copy these images back to the CPU.
		EXPECT_EQ(swapChain->createInfo().imageUsage, static_cast< VkImageUsageFlags >(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT));

		const auto & first = swapChain->frames()[0];
		EXPECT_FALSE(first.colorImage->isSwapChainImage());
		EXPECT_EQ(first.postProcessFramebuffer->renderPass()->attachments()[0].finalLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		EXPECT_EQ(first.offscreenCompositeFramebuffer->renderPass()->attachments()[0].finalLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

		FrameDriver driver{renderer};

		/* The first acquisition takes image 1, then the ring turns. */
		for ( uint32_t frame = 0; frame < 99; ++frame )
		{
			ASSERT_TRUE(driver.frame(*swapChain, {0.0F, 1.0F, 0.0F, 1.0F}, false).has_value());
			// Frame 0 gives image 1, frame 1 gives image 2, and frame 2 wraps round to image 0. A
			// skipped or repeated image would break the sequence.
			EXPECT_EQ(swapChain->currentImageIndex(), (frame + 1) % 3) << "frame " << frame;
		}

		const auto bytes = driver.frame(*swapChain, ClearColor, true);
		ASSERT_TRUE(bytes.has_value());
		expectBytesNear(*bytes, ClearBytes);

		driver.waitIdle();
		// Both ways of recreating have to work without a surface, and the GPU is made idle first
		// because the images are about to be replaced.
		ASSERT_TRUE(swapChain->recreate());
		ASSERT_TRUE(swapChain->fullRecreate());
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);
		// Three frames make one full turn of a three-image ring, so each recreated image is used.
		EXPECT_EQ(driver.frames(*swapChain, 3, ClearColor), 3U);

		driver.waitIdle();
	}

	TEST(SwapChainWindowless, FourSamplesResolveIntoTheImageWithModesTheDeviceSupports)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		// Double buffering with V-sync, UNORM, four samples and 8 stencil bits. The stencil is
		// requested so that its images, views and resolve mode exist to be examined.
		configure(harness, false, true, false, 4, 8);

		ASSERT_TRUE(harness.start());

		const auto swapChain = harness.renderer().swapChain();

		ASSERT_NE(swapChain, nullptr);
		ASSERT_EQ(swapChain->samples(), 4U);
		EXPECT_EQ(swapChain->imageCount(), 2U);

		const auto & first = swapChain->frames()[0];
		ASSERT_NE(first.msaaColorImage, nullptr);
		EXPECT_EQ(first.msaaColorImage->createInfo().samples, VK_SAMPLE_COUNT_4_BIT);
		ASSERT_NE(first.msaaDepthStencilImage, nullptr);
		EXPECT_NE(first.msaaDepthImageView, nullptr);
		EXPECT_NE(first.msaaStencilImageView, nullptr);
		EXPECT_NE(first.stencilImageView, nullptr);

		const auto & renderPass = *first.framebuffer->renderPass();
		// Fatal on mismatch, because the checks below index up to attachment 2.
		ASSERT_EQ(renderPass.attachments().size(), 4U);
		EXPECT_EQ(renderPass.attachments()[0].samples, VK_SAMPLE_COUNT_4_BIT);
		// Attachment 2 is single-sampled, as a target that receives a four-sample resolve has to
		// be.
		EXPECT_EQ(renderPass.attachments()[2].samples, VK_SAMPLE_COUNT_1_BIT);
		// Resolving depth and stencil is described by a structure that the second version of the
		// Vulkan render pass functions accepts, so the original creation call is not enough.
		EXPECT_TRUE(renderPass.needsRenderPass2());

		/* The modes follow the device: lavapipe takes no lone "none", so the stencil is resolved like the depth. */
		const auto properties = swapChain->device()->physicalDevice()->getDepthStencilResolveProperties();
		const auto & subPass = renderPass.subPasses()[0];
		EXPECT_EQ(subPass.depthResolveMode(), VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
		// The "none" mode has the value 0, so the bit test can never accept it and it needs a
		// condition of its own.
		EXPECT_TRUE((properties.supportedStencilResolveModes & subPass.stencilResolveMode()) != 0 || subPass.stencilResolveMode() == VK_RESOLVE_MODE_NONE);

		// With neither kind of independence the two modes have to be equal. On a device that
		// offers one of them this check does not apply.
		if ( properties.independentResolveNone == VK_FALSE && properties.independentResolve == VK_FALSE )
		{
			EXPECT_EQ(subPass.stencilResolveMode(), subPass.depthResolveMode());
		}

		// The first renderer is stopped before the second is started, so the two do not run at the
		// same time.
		harness.stop();

		/* Frames are drawn without the stencil: lavapipe resolves a multisampled stencil on a path that takes seconds per
		 * frame of this tiny chain (page faults in every rendering thread), which a test cannot afford. */
		Tests::RendererHarness drawing{{"--window-less"}};
		configure(drawing, false, true, false, 4, 0);

		ASSERT_TRUE(drawing.start());

		const auto drawn = drawing.renderer().swapChain();

		ASSERT_NE(drawn, nullptr);
		ASSERT_EQ(drawn->samples(), 4U);

		FrameDriver driver{drawing.renderer()};
		// Four frames go round the two-image ring twice before the pixel of the fifth is read.
		EXPECT_EQ(driver.frames(*drawn, 4, ClearColor), 4U);

		const auto bytes = driver.frame(*drawn, ClearColor, true);
		ASSERT_TRUE(bytes.has_value());
		// The clear gives all four samples of a pixel the same colour, so resolving them must
		// return the single-sample bytes.
		expectBytesNear(*bytes, ClearBytes);

		driver.waitIdle();
	}

	/* ---- Status transitions. ---- */

	TEST_F(WindowlessSwapChainTest, DegradedChainsGiveNoImageUntilRecreatedAndARaceKeepsTheDegradation)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();

		/* A chain that was never created has nothing to draw into. */
		{
			// Built on a running renderer, but no creation call follows, so the getters below have
			// to answer without any image.
			const auto fresh = std::make_shared< SwapChain >(renderer, m_harness.platform().settings(), false);

			EXPECT_EQ(fresh->status(), SwapChainStatus::Uninitialized);
			EXPECT_FALSE(fresh->isReadyForRendering());
			EXPECT_EQ(fresh->depthStencilFormat(), VK_FORMAT_UNDEFINED);
			EXPECT_EQ(fresh->framebuffer(), nullptr);
			// The extent is still empty, and the ratio is expected to be 0 rather than the result
			// of a division by a zero height.
			EXPECT_EQ(fresh->aspectRatio(), 0.0F);
			EXPECT_FALSE(fresh->acquireNextImage(nullptr, AcquireTimeout).has_value());
		}

		// Goes through the renderer and not the chain's own setter, so the path from one to the
		// other is covered too.
		renderer.setSwapChainDegraded();

		EXPECT_EQ(swapChain->status(), SwapChainStatus::Degraded);
		EXPECT_FALSE(swapChain->isReadyForRendering());
		EXPECT_FALSE(swapChain->acquireNextImage(nullptr, AcquireTimeout).has_value());

		/* A resize that lands while the chain is being created wins over the end of the creation. */
		{
			Tests::TraceCapture traces;

			// Called while the status is already degraded, which is the state a resize during
			// creation would leave behind. Publishing must not overwrite it, or the chain would go
			// on with an outdated size.
			swapChain->publishReady();

			EXPECT_EQ(swapChain->status(), SwapChainStatus::Degraded);
			EXPECT_TRUE(traces.anyContains("The window was resized during the swap-chain (re)creation: it stays degraded and is recreated on the next frame."));
		}

		// Recreation is the way out of the degraded state: it ends in Ready, since nothing
		// degrades the chain meanwhile.
		ASSERT_TRUE(swapChain->recreate());
		EXPECT_EQ(swapChain->status(), SwapChainStatus::Ready);

		/* A swap chain is not captured as a target. */
		Tests::TraceCapture traces;
		Graphics::RenderTarget::Abstract::CapturePixmaps pixmaps;
		EXPECT_FALSE(swapChain->capture(renderer.transferManager(), 0, false, false, false, pixmaps));
		EXPECT_TRUE(traces.anyContains("A swap-chain is captured inside its frame: use Renderer::captureFrames() (Graphics::FrameCapture)."));

		/* Before the first source, the view keeps no projection; a camera's announcement sets it for the extent. */
		swapChain->updateVideoDeviceProperties(60.0F, 500.0F, false);
		EXPECT_TRUE(swapChain->isPerspectiveProjection());
		EXPECT_FLOAT_EQ(swapChain->viewDistance(), 500.0F);
		// A later explicit distance replaces the one that came with the video properties.
		swapChain->setViewDistance(800.0F);
		EXPECT_FLOAT_EQ(swapChain->viewDistance(), 800.0F);
	}

	TEST_F(WindowlessSwapChainTest, SubmissionsOnALostDeviceFailTheChainWithTheirMessages)
	{
		auto & renderer = m_harness.renderer();
		const auto swapChain = renderer.swapChain();

		// Makes the submissions of both halves fail on demand. The mark stays on this device, so
		// these checks have a test to themselves.
		renderer.device()->markDeviceLost();

		{
			Tests::TraceCapture traces;

			// Window-less, the chain has to signal the semaphore by a submission of its own, which
			// is what fails here. The message names image 1 because a new ring hands that one out
			// first.
			EXPECT_FALSE(swapChain->acquireNextImage(nullptr, AcquireTimeout).has_value());
			EXPECT_EQ(swapChain->status(), SwapChainStatus::Failed);
			EXPECT_TRUE(traces.anyContains("Unable to signal the image-available semaphore of the headless image #1 !"));
		}

		// Without this reset, the Failed status left by the acquisition would satisfy the check
		// below even if present() changed nothing.
		swapChain->setStatus(SwapChainStatus::Ready);

		Tests::TraceCapture traces;
		// The index is passed directly, without acquiring that image, and the message has to name
		// this number and not the image of the failed acquisition.
		swapChain->present(2, renderer.graphicsQueue(), VK_NULL_HANDLE);

		EXPECT_EQ(swapChain->status(), SwapChainStatus::Failed);
		EXPECT_TRUE(traces.anyContains("Unable to consume the render-finished semaphore of the headless image #2 !"));
	}
}
