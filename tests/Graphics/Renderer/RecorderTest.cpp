#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/AddressSpaceLimit.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;
		using State = Recorder::ReadbackState;
		using Pixel = std::array< uint8_t, 4 >;

		constexpr auto Tag{"GraphicsRecorderService"};

		/* Small images: lavapipe copies every byte on the CPU. */
		constexpr uint32_t Width{96};
		constexpr uint32_t Height{64};

		/* More frame slots than copy slots, to keep five copies on the GPU at once. */
		constexpr uint32_t FrameSlots{5};

		/* A frame's colour as the B8G8R8A8 bytes the copy carries: the red byte tells the frames apart. */
		Pixel
		framePixel (uint8_t red) noexcept
		{
			return {64, 128, red, 255};
		}

		Base::PixelFactory::Color< float >
		frameColor (uint8_t red) noexcept
		{
			return {static_cast< float >(red) / 255.0F, 128.0F / 255.0F, 64.0F / 255.0F, 1.0F};
		}

		/* Whether every pixel of a captured frame is that one (a UNORM clear may round by one). */
		::testing::AssertionResult
		everyPixelIs (const std::vector< uint8_t > & bytes, const Pixel & expected, uint32_t width = Width, uint32_t height = Height)
		{
			if ( bytes.size() != static_cast< size_t >(width) * height * 4 )
			{
				return ::testing::AssertionFailure() << bytes.size() << " bytes";
			}

			for ( size_t offset = 0; offset < bytes.size(); offset += 4 )
			{
				for ( size_t channel = 0; channel < 4; ++channel )
				{
					const int difference = static_cast< int >(bytes[offset + channel]) - static_cast< int >(expected[channel]);

					if ( difference < -1 || difference > 1 )
					{
						return ::testing::AssertionFailure() << "pixel " << offset / 4 << " channel " << channel << " is " << static_cast< int >(bytes[offset + channel])
							<< " for " << static_cast< int >(expected[channel]);
					}
				}
			}

			return ::testing::AssertionSuccess();
		}

		/* The frames a session holds, taken from its queue in order. */
		std::vector< Recorder::FrameSlot >
		takeFrames (Recorder::EncodingSession & session)
		{
			std::vector< Recorder::FrameSlot > frames;

			for ( auto frame = session.popFrame(); frame.has_value(); frame = session.popFrame() )
			{
				frames.push_back(std::move(*frame));
			}

			return frames;
		}

		/* A started window-less renderer whose recorder is enabled. */
		class RecorderTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					auto & settings = m_harness.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(Width));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(Height));
					settings.set< bool >("Core/Reelwright/EnableVideo", true);

					ASSERT_TRUE(m_harness.start());
					ASSERT_TRUE(this->recorder().usable());
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Recorder & recorder () noexcept { return m_harness.renderer().recorder(); }

				Tests::RendererHarness m_harness{{"--window-less"}};
		};

		/*
		 * The renderer's side of the protocol played by hand on images of the test: each frame slot has a command buffer
		 * and a fence; a frame clears an image to its colour, leaves it as a colour attachment, lets the recorder copy it,
		 * submits and confirms; retiring a slot waits for its fence and tells the recorder.
		 */
		class RecorderFrameCopyTest : public RecorderTest
		{
			protected:

				void
				SetUp () override
				{
					RecorderTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					const auto & device = this->renderer().device();
					m_pool = std::make_shared< Vulkan::CommandPool >(device, this->renderer().graphicsQueue()->familyIndex(), false, true);
					ASSERT_TRUE(m_pool->createOnHardware());

					for ( auto & slot : m_slots )
					{
						slot.commandBuffer = std::make_unique< Vulkan::CommandBuffer >(m_pool);
						slot.fence = std::make_unique< Vulkan::Sync::Fence >(device);
						ASSERT_TRUE(slot.commandBuffer->isCreated());
						ASSERT_TRUE(slot.fence->createOnHardware());
					}

					m_image = this->makeImage(Width, Height);
					ASSERT_NE(m_image, nullptr);
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("RecorderFrameCopyTest");
					}
				}

				std::shared_ptr< Vulkan::Image >
				makeImage (uint32_t width, uint32_t height)
				{
					auto image = std::make_shared< Vulkan::Image >(this->renderer().device(), VK_IMAGE_TYPE_2D, VK_FORMAT_B8G8R8A8_UNORM, VkExtent3D{width, height, 1},
						VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);

					return image->createOnHardware() ? image : nullptr;
				}

				/* One frame on a slot; the answer of recordFrameCopy. Without submission the recorder is told so. */
				bool
				frame (uint32_t slotIndex, uint8_t red, bool submit = true, const Vulkan::Image * image = nullptr)
				{
					const auto & target = image != nullptr ? *image : *m_image;
					auto & slot = m_slots[slotIndex];
					const auto & commandBuffer = *slot.commandBuffer;
					constexpr VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

					EXPECT_TRUE(commandBuffer.reset());
					EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

					/* After every earlier use of the image on the queue (the recorder's copies included). */
					const Vulkan::Sync::ImageMemoryBarrier toClear{target.handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range};
					commandBuffer.pipelineBarrier(toClear, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
					commandBuffer.clearColor(target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, frameColor(red));

					const Vulkan::Sync::ImageMemoryBarrier toAttachment{target.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
						VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, range};
					commandBuffer.pipelineBarrier(toAttachment, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);

					const bool copied = this->recorder().recordFrameCopy(commandBuffer, target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, slotIndex);

					EXPECT_TRUE(commandBuffer.end());

					if ( submit )
					{
						EXPECT_TRUE(slot.fence->reset());

						Vulkan::SynchInfo synchInfo{};
						synchInfo.fence = slot.fence->handle();
						EXPECT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
						slot.submitted = true;
					}

					if ( copied )
					{
						this->recorder().confirmSubmit(submit);
					}

					return copied;
				}

				void
				retire (uint32_t slotIndex)
				{
					auto & slot = m_slots[slotIndex];

					if ( slot.submitted )
					{
						EXPECT_TRUE(slot.fence->wait(10'000'000'000ULL));
						slot.submitted = false;
					}

					this->recorder().onFrameSlotRetired(slotIndex);
				}

				struct Slot
				{
					std::unique_ptr< Vulkan::CommandBuffer > commandBuffer;
					std::unique_ptr< Vulkan::Sync::Fence > fence;
					bool submitted{false};
				};

				std::shared_ptr< Vulkan::CommandPool > m_pool;
				std::array< Slot, FrameSlots > m_slots;
				std::shared_ptr< Vulkan::Image > m_image;
		};
	}

	/* ---- Through the renderer's frames. ---- */

	TEST_F(RecorderTest, AtThirtyFramesPerSecondOneFrameInFourOfAHundredAndTwentyIsCopiedWithItsSlot)
	{
		auto & renderer = this->renderer();
		auto & recorder = this->recorder();
		const auto swapChain = renderer.swapChain();
		swapChain->setClearColor(frameColor(200));

		/* A clock the test moves: frame k begins at k / 120 s. */
		std::chrono::nanoseconds elapsed{0};
		recorder.setClock([&elapsed] () { return Recorder::Clock::time_point{} + elapsed; });

		Tests::TraceCapture traces;
		ASSERT_TRUE(recorder.startRecording(swapChain->width(), swapChain->height(), 30));
		EXPECT_TRUE(recorder.isRecording());
		EXPECT_TRUE(recorder.isActive());

		/* The slot of an instant, around the first boundaries. */
		EXPECT_EQ(recorder.cfrSlotAt(Recorder::Clock::time_point{}), 0);
		EXPECT_EQ(recorder.cfrSlotAt(Recorder::Clock::time_point{} + 33'333'333ns), 0);
		EXPECT_EQ(recorder.cfrSlotAt(Recorder::Clock::time_point{} + 33'333'334ns), 1);
		EXPECT_EQ(recorder.cfrSlotAt(Recorder::Clock::time_point{} + 1s), 30);

		constexpr int64_t Frames{40};

		for ( int64_t frame = 0; frame < Frames; ++frame )
		{
			elapsed = std::chrono::nanoseconds{(frame * 1'000'000'000 + 119) / 120};

			ASSERT_TRUE(renderer.beginFrame());
			renderer.renderFrame(nullptr, nullptr, nullptr);
		}

		/* Frames that begin no new period are not taken. */
		EXPECT_FALSE(recorder.shouldCaptureFrame());

		/* The recreation of the swap chain waits for the device: the copies still on the GPU are harvested then. */
		renderer.setSwapChainDegraded();
		EXPECT_FALSE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		ASSERT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);

		for ( size_t slot = 0; slot < Recorder::ReadbackSlotCount; ++slot )
		{
			EXPECT_EQ(recorder.readbackSlotState(slot), State::Free);
		}

		auto * session = recorder.session();
		ASSERT_NE(session, nullptr);
		EXPECT_EQ(session->capturesSubmitted(), 10U);
		EXPECT_EQ(session->capturesSkipped(), 0U);

		const auto frames = takeFrames(*session);
		ASSERT_EQ(frames.size(), 10U);

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			SCOPED_TRACE(index);

			EXPECT_EQ(frames[index].cfrSlot, static_cast< int64_t >(index));
			EXPECT_TRUE(everyPixelIs(frames[index].bytes, framePixel(200), swapChain->width(), swapChain->height()));
		}

		/* The copies leave the image presentable: frames go on. */
		elapsed += 1s;
		ASSERT_TRUE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);

		/* lavapipe has a single queue family: the copies reach the host without a second hop. */
		EXPECT_FALSE(recorder.dmaReadback());
		EXPECT_EQ(renderer.device()->transferQueues().enabled(), false);
		EXPECT_EQ(traces.count(Base::Severity::Info, Tag, "Dedicated transfer queue detected (family 0), enabling DMA readback path."), 0U);

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.stopRecording());
	}

	TEST_F(RecorderTest, RecordingsStartAndStopOnTheMainThreadWhileTheRenderingThreadDraws)
	{
		auto & renderer = this->renderer();
		const auto swapChain = renderer.swapChain();
		swapChain->setClearColor(frameColor(90));

		std::atomic_bool drawing{true};
		std::thread renderingThread{[&renderer, &drawing] () {
			while ( drawing.load(std::memory_order_acquire) )
			{
				if ( renderer.beginFrame() )
				{
					renderer.renderFrame(nullptr, nullptr, nullptr);
				}
			}
		}};

		auto & recorder = this->recorder();
		Recorder::EncodingSession * last = nullptr;
		uint32_t recordings = 0;
		uint64_t captures = 0;

		for ( uint32_t attempt = 0; attempt < 2000 && recordings < 6; ++attempt )
		{
			/* A start right after a stop may find the last copies still on the GPU: it is refused, and tried again. */
			if ( !recorder.startRecording(swapChain->width(), swapChain->height(), 240) )
			{
				std::this_thread::sleep_for(1ms);

				continue;
			}

			++recordings;
			last = recorder.session();
			std::this_thread::sleep_for(40ms);
			EXPECT_TRUE(recorder.stopRecording());

			/* The session lives until the next start. */
			captures += last->capturesSubmitted();
		}

		drawing.store(false, std::memory_order_release);
		renderingThread.join();

		EXPECT_EQ(recordings, 6U);

		/* The device is idle after the last frames: the copies still in flight close the last session. */
		renderer.device()->waitIdle("RecorderTest");
		recorder.onDeviceIdle();
		EXPECT_FALSE(recorder.isActive());

		ASSERT_NE(last, nullptr);
		const auto frames = takeFrames(*last);
		EXPECT_EQ(frames.size(), last->capturesSubmitted());
		EXPECT_GT(captures, 0U);

		for ( const auto & frame : frames )
		{
			EXPECT_TRUE(everyPixelIs(frame.bytes, framePixel(90), swapChain->width(), swapChain->height()));
		}
	}

	TEST(RecorderOnAWindow, TheImagesOfAWindowAreCopiedFromTheirPresentLayout)
	{
		Tests::RendererHarness harness;
		auto & settings = harness.platform().settings();
		settings.set< int >("Core/Video/Window/Width", static_cast< int >(Width));
		settings.set< int >("Core/Video/Window/Height", static_cast< int >(Height));
		settings.set< bool >("Core/Reelwright/EnableVideo", true);
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		auto & recorder = renderer.recorder();
		const auto swapChain = renderer.swapChain();
		ASSERT_EQ(renderer.swapChainFinalColorLayout(), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
		swapChain->setClearColor(frameColor(150));

		/* Two frames per period: every other frame is taken, so that the copies in flight never fill the four slots
		 * whatever the image count of the chain. */
		std::chrono::nanoseconds elapsed{0};
		recorder.setClock([&elapsed] () { return Recorder::Clock::time_point{} + elapsed; });
		ASSERT_TRUE(recorder.startRecording(swapChain->width(), swapChain->height(), 30));

		constexpr int64_t Frames{8};

		for ( int64_t frame = 0; frame < 2 * Frames; ++frame )
		{
			elapsed = std::chrono::nanoseconds{(frame * 1'000'000'000 + 59) / 60};

			ASSERT_TRUE(renderer.beginFrame());
			renderer.renderFrame(nullptr, nullptr, nullptr);
		}

		/* The stop waits for the copies on the GPU; the next frames retire their slots and close the session. */
		auto * session = recorder.session();
		ASSERT_NE(session, nullptr);
		EXPECT_TRUE(recorder.stopRecording());

		for ( uint32_t frame = 0; frame < renderer.frameScopeCount() && recorder.isActive(); ++frame )
		{
			ASSERT_TRUE(renderer.beginFrame());
			renderer.renderFrame(nullptr, nullptr, nullptr);
		}

		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(session->capturesSubmitted(), static_cast< uint64_t >(Frames));
		EXPECT_EQ(session->capturesSkipped(), 0U);

		const auto frames = takeFrames(*session);
		ASSERT_EQ(frames.size(), static_cast< size_t >(Frames));

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			SCOPED_TRACE(index);

			EXPECT_EQ(frames[index].cfrSlot, static_cast< int64_t >(index));
			EXPECT_TRUE(everyPixelIs(frames[index].bytes, framePixel(150), swapChain->width(), swapChain->height()));
		}

		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);
	}

	TEST(RecorderService, ADisabledRecorderRefusesEveryRecording)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		auto & settings = harness.platform().settings();
		settings.set< int >("Core/Video/Window/Width", static_cast< int >(Width));
		settings.set< int >("Core/Video/Window/Height", static_cast< int >(Height));

		Tests::TraceCapture traces;
		ASSERT_TRUE(harness.start());

		auto & recorder = harness.renderer().recorder();
		EXPECT_FALSE(recorder.usable());
		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", "GraphicsRecorderService service failed or disabled at startup!"), 1U);

		EXPECT_FALSE(recorder.startRecording(Width, Height, 30));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "The video recorder was not initialized."), 1U);
		EXPECT_FALSE(recorder.isRecording());

		/* The frames go on without it. */
		ASSERT_TRUE(harness.renderer().beginFrame());
		harness.renderer().renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(harness.renderer().presentedFrames(), 1U);
	}

	/* ---- The hooks, on the test's own frames. ---- */

	TEST_F(RecorderFrameCopyTest, EachCopyCarriesItsFramesPixelsAndASecondStartIsRefused)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;

		/* An odd size records the even size below it. */
		ASSERT_TRUE(recorder.startRecording(Width + 1, Height + 1, 30));
		EXPECT_FALSE(recorder.startRecording(Width, Height, 30));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "Already recording !"), 1U);

		auto * session = recorder.session();
		ASSERT_NE(session, nullptr);
		EXPECT_EQ(session->width(), Width);
		EXPECT_EQ(session->height(), Height);

		for ( uint32_t slot = 0; slot < 3; ++slot )
		{
			ASSERT_TRUE(this->frame(slot, static_cast< uint8_t >(10 + slot)));
			EXPECT_EQ(recorder.readbackSlotState(slot), State::Submitted);

			/* One copy per frame: the slot stays pending until the renderer confirms the submission. */
		}

		/* Retirement follows the frame slots, in any order. */
		this->retire(1);
		EXPECT_EQ(recorder.readbackSlotState(1), State::Free);
		EXPECT_EQ(recorder.readbackSlotState(0), State::Submitted);
		this->retire(0);
		this->retire(2);

		const auto frames = takeFrames(*session);
		ASSERT_EQ(frames.size(), 3U);
		EXPECT_TRUE(everyPixelIs(frames[0].bytes, framePixel(11)));
		EXPECT_TRUE(everyPixelIs(frames[1].bytes, framePixel(10)));
		EXPECT_TRUE(everyPixelIs(frames[2].bytes, framePixel(12)));

		/* Recycled byte vectors are reused by the next harvests. */
		for ( const auto & frame : frames )
		{
			session->recycle(frame.bytes);
		}

		EXPECT_EQ(session->recycledVectors(), 3U);
		ASSERT_TRUE(this->frame(0, 20));
		this->retire(0);
		EXPECT_EQ(session->recycledVectors(), 2U);
		EXPECT_EQ(session->queuedFrames(), 1U);
		EXPECT_EQ(session->capturesSubmitted(), 4U);

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(recorder.closingSessionCount(), 1U);
	}

	TEST_F(RecorderFrameCopyTest, ASizeMismatchWarnsOnceAndSkipsUntilTheSizeComesBack)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;
		const auto smaller = this->makeImage(80, 48);
		ASSERT_NE(smaller, nullptr);

		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));

		EXPECT_FALSE(this->frame(0, 1, true, smaller.get()));
		this->retire(0);
		EXPECT_FALSE(this->frame(1, 2, true, smaller.get()));
		this->retire(1);

		const auto warning = "The swap-chain is 80x48 while the rush records 96x64: frames are no longer captured until it comes back to that size.";
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, warning), 1U);
		EXPECT_EQ(recorder.session()->capturesSkipped(), 0U);

		/* Back to the recording size: captured again, without a second warning. */
		ASSERT_TRUE(this->frame(2, 3));
		this->retire(2);
		EXPECT_FALSE(this->frame(3, 4, true, smaller.get()));
		this->retire(3);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, warning), 1U);

		const auto frames = takeFrames(*recorder.session());
		ASSERT_EQ(frames.size(), 1U);
		EXPECT_TRUE(everyPixelIs(frames[0].bytes, framePixel(3)));
	}

	TEST_F(RecorderFrameCopyTest, ACopyThatIsNotSubmittedFreesItsSlotAtOnce)
	{
		auto & recorder = this->recorder();
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));

		ASSERT_TRUE(this->frame(0, 1, false));
		EXPECT_EQ(recorder.readbackSlotState(0), State::Free);
		EXPECT_EQ(recorder.session()->capturesSubmitted(), 0U);

		/* No copy in flight: the stop closes the session at once. */
		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.isActive());

		/* A stop that waits for a copy is completed by the failed submission of that copy. */
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
		auto & commandBuffer = *m_slots[1].commandBuffer;
		ASSERT_TRUE(commandBuffer.reset());
		ASSERT_TRUE(commandBuffer.begin());
		ASSERT_TRUE(recorder.recordFrameCopy(commandBuffer, *m_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 1));

		/* A second copy in the same frame is refused. */
		EXPECT_FALSE(recorder.recordFrameCopy(commandBuffer, *m_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 1));

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_TRUE(recorder.isActive());
		ASSERT_TRUE(commandBuffer.end());
		recorder.confirmSubmit(false);
		EXPECT_FALSE(recorder.isActive());

		/* The second start dropped the first closed session; the second one is kept until the next start. */
		EXPECT_EQ(recorder.closingSessionCount(), 1U);
	}

	TEST_F(RecorderFrameCopyTest, AStopWithTwoCopiesInFlightClosesWhenBothSlotsRetired)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
		auto * session = recorder.session();

		ASSERT_TRUE(this->frame(0, 30));
		ASSERT_TRUE(this->frame(1, 31));

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.isRecording());
		EXPECT_TRUE(recorder.isActive());

		/* No capture while the stop waits. */
		EXPECT_FALSE(this->frame(2, 32));

		const auto closing = "The previous rush is still closing (its last frame copies are on the GPU): retry in a moment.";
		EXPECT_FALSE(recorder.startRecording(Width, Height, 30));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, closing), 1U);

		this->retire(0);
		EXPECT_TRUE(recorder.isActive());
		EXPECT_FALSE(recorder.startRecording(Width, Height, 30));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, closing), 2U);

		this->retire(1);
		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(recorder.session(), nullptr);
		EXPECT_EQ(recorder.closingSessionCount(), 1U);

		/* The closed session kept both frames. */
		const auto frames = takeFrames(*session);
		ASSERT_EQ(frames.size(), 2U);
		EXPECT_TRUE(everyPixelIs(frames[0].bytes, framePixel(30)));
		EXPECT_TRUE(everyPixelIs(frames[1].bytes, framePixel(31)));

		this->retire(2);
		EXPECT_TRUE(recorder.startRecording(Width, Height, 30));
		EXPECT_EQ(recorder.closingSessionCount(), 0U);
		EXPECT_TRUE(this->frame(3, 33));
	}

	TEST_F(RecorderFrameCopyTest, BackPressureSkipsTheFifthCopyInFlightAndACopyIntoAFullQueue)
	{
		auto & recorder = this->recorder();

		/* Four busy slots: the fifth copy without a retirement is skipped. */
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
		auto * session = recorder.session();

		for ( uint32_t slot = 0; slot < 4; ++slot )
		{
			ASSERT_TRUE(this->frame(slot, static_cast< uint8_t >(40 + slot)));
		}

		EXPECT_FALSE(this->frame(4, 44));
		EXPECT_EQ(session->capturesSkipped(), 1U);
		EXPECT_EQ(session->capturesSubmitted(), 4U);

		for ( uint32_t slot = 0; slot < FrameSlots; ++slot )
		{
			this->retire(slot);
		}

		const auto frames = takeFrames(*session);
		ASSERT_EQ(frames.size(), 4U);

		for ( uint32_t index = 0; index < 4; ++index )
		{
			EXPECT_TRUE(everyPixelIs(frames[index].bytes, framePixel(static_cast< uint8_t >(40 + index))));
		}

		ASSERT_TRUE(this->frame(0, 45));
		this->retire(0);
		EXPECT_TRUE(recorder.stopRecording());

		/* A queue holding its maximum skips the copy before a slot is taken. */
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30, 3));
		session = recorder.session();
		EXPECT_EQ(session->maxQueuedFrames(), 3U);

		for ( uint32_t slot = 0; slot < 3; ++slot )
		{
			ASSERT_TRUE(this->frame(slot, 50));
			this->retire(slot);
		}

		EXPECT_FALSE(this->frame(3, 51));
		EXPECT_EQ(session->capturesSkipped(), 1U);
		EXPECT_EQ(recorder.readbackSlotState(0), State::Free);

		/* Once the encoding side took a frame, copies go on. */
		ASSERT_TRUE(session->popFrame().has_value());
		EXPECT_TRUE(this->frame(4, 52));
		this->retire(4);
		EXPECT_EQ(session->queuedFrames(), 3U);
	}

	TEST_F(RecorderFrameCopyTest, AFailedOutputStopsTheRecordingAtTheNextCopy)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
		auto * session = recorder.session();

		ASSERT_TRUE(this->frame(0, 60));
		session->setWriteFailed();

		EXPECT_FALSE(this->frame(1, 61));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Recording stopped: its output file can no longer be written."), 1U);
		EXPECT_FALSE(recorder.isRecording());

		/* The copy already on the GPU is waited for before the session closes. */
		EXPECT_TRUE(recorder.isActive());
		this->retire(1);
		EXPECT_TRUE(recorder.isActive());
		this->retire(0);
		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(session->queuedFrames(), 1U);

		EXPECT_FALSE(recorder.stopRecording());
	}

	TEST_F(RecorderFrameCopyTest, TheSecondHopThroughATransferQueueDeliversTheSamePixels)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;

		/* lavapipe has no transfer family of its own: the graphics queue stands in for one. */
		recorder.setTransferQueueOverride(this->renderer().graphicsQueue());
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
		EXPECT_TRUE(recorder.dmaReadback());
		EXPECT_EQ(traces.count(Base::Severity::Info, Tag, "Dedicated transfer queue detected (family 0), enabling DMA readback path."), 1U);
		auto * session = recorder.session();

		ASSERT_TRUE(this->frame(0, 70));
		ASSERT_TRUE(this->frame(1, 71));
		this->retire(0);

		/* The retired copy goes on to the transfer queue; a later retirement harvests it once its fence signalled. */
		const auto hop = recorder.readbackSlotState(0);
		EXPECT_TRUE(hop == State::Transferring || hop == State::Free);
		this->renderer().device()->waitIdle("RecorderFrameCopyTest");
		this->retire(1);
		EXPECT_EQ(recorder.readbackSlotState(0), State::Free);
		EXPECT_NE(recorder.readbackSlotState(1), State::Submitted);

		/* A stop while a hop is on the queue waits for it; the slots never used have no hop to wait for. */
		ASSERT_TRUE(this->frame(2, 72));
		this->retire(2);
		EXPECT_TRUE(recorder.stopRecording());
		this->renderer().device()->waitIdle("RecorderFrameCopyTest");
		recorder.onDeviceIdle();
		EXPECT_FALSE(recorder.isActive());

		const auto frames = takeFrames(*session);
		ASSERT_EQ(frames.size(), 3U);
		EXPECT_TRUE(everyPixelIs(frames[0].bytes, framePixel(70)));
		EXPECT_TRUE(everyPixelIs(frames[1].bytes, framePixel(71)));
		EXPECT_TRUE(everyPixelIs(frames[2].bytes, framePixel(72)));

		/* Without the override the device's choice holds: no second hop here. */
		recorder.setTransferQueueOverride(nullptr);
		ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
		EXPECT_FALSE(recorder.dmaReadback());
	}

	TEST_F(RecorderFrameCopyTest, CopySlotsThatCannotBeMadeRefuseTheStartWithTheirMessage)
	{
		if ( const auto * reason = Tests::AddressSpaceLimit::unsupportedReason(); reason != nullptr )
		{
			GTEST_SKIP() << reason;
		}

		auto & recorder = this->recorder();

		/* Buffers above half a memory block get memory of their own, so each slot maps its own bytes. */
		constexpr uint32_t LargeWidth{8192};
		constexpr uint32_t LargeHeight{4608};
		constexpr uint64_t SlotBytes{uint64_t{LargeWidth} * LargeHeight * 4};

		const struct
		{
			const char * name;
			Vulkan::Queue * transferQueue;
			uint64_t headroom;
			const char * message;
		} cases[] = {
			{"the third staging buffer", nullptr, SlotBytes * 5 / 2, "Unable to create async readback staging buffer #2 !"},
			{"the first intermediate buffer", this->renderer().graphicsQueue(), SlotBytes * 3 / 2, "Unable to create device-local intermediate buffer #0 !"}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			Tests::TraceCapture traces;
			recorder.setTransferQueueOverride(testCase.transferQueue);

			{
				const Tests::ExpectedDriverError outOfMemory{"VK_ERROR_OUT_OF_DEVICE_MEMORY"};
				const Tests::AddressSpaceLimit limit{testCase.headroom};
				ASSERT_TRUE(limit.applied());

				EXPECT_FALSE(recorder.startRecording(LargeWidth, LargeHeight, 30));
			}

			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, testCase.message), 1U);
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Failed to create async readback resources !"), 1U);
			EXPECT_FALSE(recorder.isRecording());
			EXPECT_FALSE(recorder.isActive());
			EXPECT_EQ(recorder.session(), nullptr);
			EXPECT_FALSE(recorder.dmaReadback());

			/* Nothing is left half-made: a recording starts once memory is back. */
			ASSERT_TRUE(recorder.startRecording(Width, Height, 30));
			EXPECT_TRUE(this->frame(0, 80));
			this->retire(0);
			EXPECT_TRUE(recorder.stopRecording());
		}
	}
}
