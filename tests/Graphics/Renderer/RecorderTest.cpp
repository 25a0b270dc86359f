#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/AddressSpaceLimit.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RecordingTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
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

/* The recorder's frame-copy protocol with real recordings: the renderer's frames, or frames the test plays by hand
 * through the hooks, become IVF files in the test's scratch directory, whose decoded frames tell which copies were
 * harvested, in which order and with which pixels. */

namespace Ovl::Graphics
{
	namespace
	{
		using namespace std::chrono_literals;
		using State = Recorder::ReadbackState;
		using Tests::RGB;

		constexpr auto Tag{"GraphicsRecorderService"};

		/* Small images: lavapipe copies every byte on the CPU. */
		constexpr uint32_t Width{96};
		constexpr uint32_t Height{64};

		/* More frame slots than copy slots, to keep five copies on the GPU at once. */
		constexpr uint32_t FrameSlots{5};

		/* A frame's colour: the red channel tells the frames apart (by more than the codec's error). */
		RGB
		frameRGB (uint8_t red) noexcept
		{
			return {red, 128, 64};
		}

		Base::PixelFactory::Color< float >
		frameColor (uint8_t red) noexcept
		{
			return {static_cast< float >(red) / 255.0F, 128.0F / 255.0F, 64.0F / 255.0F, 1.0F};
		}

		std::vector< RGB >
		framesOf (std::initializer_list< uint8_t > reds)
		{
			std::vector< RGB > colours;

			for ( const auto red : reds )
			{
				colours.push_back(frameRGB(red));
			}

			return colours;
		}

		/* Waits (bounded) until the session's thread has encoded that many captured pictures. */
		bool
		awaitEncoded (const Recorder::EncodingSession & session, uint64_t pictures)
		{
			/* Captured pictures only: a slow run harvests a frame past its period, and the session fills that period with
			 * the previous picture, which returns no bytes to the pool. */
			const auto captured = [&session] {
				const auto encoded = session.framesEncoded();

				return encoded - std::min(encoded, session.fillerFrames());
			};
			const auto deadline = std::chrono::steady_clock::now() + 10s;

			while ( captured() < pictures && std::chrono::steady_clock::now() < deadline )
			{
				std::this_thread::sleep_for(1ms);
			}

			return captured() == pictures;
		}

		/* A started window-less renderer whose recorder is enabled, recording into a scratch directory. */
		class RecorderTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());

					auto & settings = m_harness.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(Width));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(Height));
					settings.set< bool >(Recorder::EnableVideoKey, true);
					settings.set< uint32_t >(Recorder::VideoFramerateKey, m_frameRate);

					ASSERT_TRUE(m_harness.start());
					ASSERT_TRUE(this->recorder().usable());
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Recorder & recorder () noexcept { return m_harness.renderer().recorder(); }

				/* Frames that capture nothing until the stopped recording's last copies have retired. */
				void
				retireRendererCopies ()
				{
					for ( uint32_t frame = 0; frame < 8 && this->recorder().isActive(); ++frame )
					{
						ASSERT_TRUE(this->renderer().beginFrame());
						this->renderer().renderFrame(nullptr, nullptr, nullptr);
					}

					ASSERT_FALSE(this->recorder().isActive());
				}

				/* The finished file holds flat frames of one colour, as many as it says, from its first timestamp on. */
				::testing::AssertionResult
				recordingOfOneColour (const std::filesystem::path & path, const RGB & colour)
				{
					if ( !Tests::awaitFinishedFile(path) )
					{
						return ::testing::AssertionFailure() << path << " was not finalised";
					}

					const auto file = Tests::readIVFFile(path);

					if ( !file.has_value() || file->records.empty() )
					{
						return ::testing::AssertionFailure() << path << " holds no frame";
					}

					return Tests::recordingShows(path, Width, Height, std::vector< RGB >(file->records.size(), colour), file->records.front().index, m_scratch.path());
				}

				uint32_t m_frameRate{30};
				Tests::ScratchDirectory m_scratch;
				Tests::RendererHarness m_harness{{"--window-less"}};
		};

		/* The recorder at 240 frames per second: most frames the renderer draws are taken. */
		class RecorderAtTwoHundredFortyTest : public RecorderTest
		{
			protected:

				RecorderAtTwoHundredFortyTest () { m_frameRate = 240; }
		};

		/*
		 * The renderer's side of the protocol played by hand on images of the test: each frame slot has a command buffer
		 * and a fence; a frame clears an image to its colour, leaves it as a colour attachment, lets the recorder copy it,
		 * submits and confirms; retiring a slot waits for its fence and tells the recorder. The recorder's clock moves one
		 * period after each copy: the copies carry slots 0, 1, 2 and so on.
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

					OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

					this->recorder().setClock([this] () { return Recorder::Clock::time_point{} + m_elapsed; });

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

						/* The next copy falls in the next period, as the renderer's gate has it. */
						m_elapsed += std::chrono::nanoseconds{1'000'000'000 / 30 + 1};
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

				/* The file of a stopped recording holds these frames, from that timestamp on. */
				::testing::AssertionResult
				recordingShows (const std::filesystem::path & path, const std::vector< RGB > & colours, int64_t firstTimestamp = 0)
				{
					return Tests::recordingShows(path, Width, Height, colours, firstTimestamp, m_scratch.path());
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
				std::chrono::nanoseconds m_elapsed{0};
		};
	}

	/* ---- Through the renderer's frames. ---- */

	TEST_F(RecorderTest, AtThirtyFramesPerSecondOneFrameInFourOfAHundredAndTwentyIsCopiedWithItsSlot)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

		auto & renderer = this->renderer();
		auto & recorder = this->recorder();
		const auto swapChain = renderer.swapChain();
		swapChain->setClearColor(frameColor(200));

		/* A clock the test moves: frame k begins at k / 120 s. */
		std::chrono::nanoseconds elapsed{0};
		recorder.setClock([&elapsed] () { return Recorder::Clock::time_point{} + elapsed; });

		Tests::TraceCapture traces;
		const auto path = m_scratch / "quarter.ivf";
		ASSERT_TRUE(recorder.startRecording(path));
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

		/* The copies leave the image presentable: frames go on. A second later the copy carries slot 39, past a gap. */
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
		this->retireRendererCopies();

		/* Slots 0 to 9, then slot 39: the 29 periods between repeat the tenth capture. */
		EXPECT_TRUE(Tests::recordingShows(path, Width, Height, std::vector< RGB >(40, frameRGB(200)), 0, m_scratch.path()));
		/* The session's thread traces the end after it has put the finished file in place. */
		EXPECT_TRUE(Tests::eventually([&] { return traces.anyContains("Encoding session finalized: 40 frames written to " + path.string() + " (29 CFR filler frames, 0 captures skipped by backpressure)."); }, 10s));
	}

	TEST_F(RecorderAtTwoHundredFortyTest, RecordingsStartAndStopOnTheMainThreadWhileTheRenderingThreadDraws)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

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
		std::vector< std::filesystem::path > paths;
		uint64_t captures = 0;

		for ( uint32_t attempt = 0; attempt < 2000 && paths.size() < 6; ++attempt )
		{
			const auto path = m_scratch / ("rush-" + std::to_string(paths.size()) + ".ivf");

			/* A start right after a stop may find the last copies still on the GPU: it is refused, and tried again. */
			if ( !recorder.startRecording(path) )
			{
				std::this_thread::sleep_for(1ms);

				continue;
			}

			paths.push_back(path);
			auto * session = recorder.session();
			/* A recording lasts 40 ms, and until its first capture is out: a loaded machine may draw no frame in 40 ms. */
			const auto firstCaptureDeadline = std::chrono::steady_clock::now() + 10s;
			std::this_thread::sleep_for(40ms);

			while ( session->capturesSubmitted() == 0 && std::chrono::steady_clock::now() < firstCaptureDeadline )
			{
				std::this_thread::sleep_for(1ms);
			}

			captures += session->capturesSubmitted();
			EXPECT_TRUE(recorder.stopRecording());
		}

		drawing.store(false, std::memory_order_release);
		renderingThread.join();

		EXPECT_EQ(paths.size(), 6U);
		EXPECT_GT(captures, 0U);

		/* The device is idle after the last frames: the copies still in flight close the last session. */
		renderer.device()->waitIdle("RecorderTest");
		recorder.onDeviceIdle();
		EXPECT_FALSE(recorder.isActive());

		/* Each recording is a whole file of its own, its frames in time order, every one the frames' colour. */
		for ( const auto & path : paths )
		{
			EXPECT_TRUE(this->recordingOfOneColour(path, frameRGB(90))) << path;
		}
	}

	TEST(RecorderOnAWindow, TheImagesOfAWindowAreCopiedFromTheirPresentLayout)
	{
		OVALIS_REQUIRE_TOOLS("ffprobe", "ffmpeg");

		Tests::ScratchDirectory scratch;
		Tests::RendererHarness harness;
		auto & settings = harness.platform().settings();
		settings.set< int >("Core/Video/Window/Width", static_cast< int >(Width));
		settings.set< int >("Core/Video/Window/Height", static_cast< int >(Height));
		settings.set< bool >(Recorder::EnableVideoKey, true);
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
		const auto path = scratch / "window.ivf";
		ASSERT_TRUE(recorder.startRecording(path));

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
		const auto width = session->width();
		const auto height = session->height();
		EXPECT_EQ(session->capturesSubmitted(), static_cast< uint64_t >(Frames));
		EXPECT_EQ(session->capturesSkipped(), 0U);
		EXPECT_TRUE(recorder.stopRecording());

		for ( uint32_t frame = 0; frame < renderer.frameScopeCount() && recorder.isActive(); ++frame )
		{
			ASSERT_TRUE(renderer.beginFrame());
			renderer.renderFrame(nullptr, nullptr, nullptr);
		}

		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(swapChain->status(), Vulkan::SwapChainStatus::Ready);
		EXPECT_TRUE(Tests::recordingShows(path, width, height, std::vector< RGB >(static_cast< size_t >(Frames), frameRGB(150)), 0, scratch.path()));
	}

	TEST(RecorderService, ADisabledRecorderRefusesEveryRecording)
	{
		Tests::ScratchDirectory scratch;
		Tests::RendererHarness harness{{"--window-less"}};
		auto & settings = harness.platform().settings();
		settings.set< int >("Core/Video/Window/Width", static_cast< int >(Width));
		settings.set< int >("Core/Video/Window/Height", static_cast< int >(Height));

		Tests::TraceCapture traces;
		ASSERT_TRUE(harness.start());

		auto & recorder = harness.renderer().recorder();
		EXPECT_FALSE(recorder.usable());
		/* Off by its setting, as shipped: no failure, said at Info with the setting. */
		EXPECT_EQ(traces.count(Base::Severity::Info, "RendererService", "GraphicsRecorderService service disabled (Core/Reelwright/EnableVideo = false)."), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, "RendererService", "GraphicsRecorderService service failed or disabled at startup!"), 0U);

		const auto path = scratch / "refused.ivf";
		EXPECT_FALSE(recorder.startRecording(path));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "The video recorder was not initialized."), 1U);
		EXPECT_FALSE(recorder.isRecording());
		EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

		/* The frames go on without it. */
		ASSERT_TRUE(harness.renderer().beginFrame());
		harness.renderer().renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(harness.renderer().presentedFrames(), 1U);
	}

	/* ---- The hooks, on the test's own frames. ---- */

	TEST_F(RecorderFrameCopyTest, EachCopyCarriesItsFramesPixelsInHarvestOrderAndASecondStartIsRefused)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;

		const auto path = m_scratch / "copies.ivf";
		ASSERT_TRUE(recorder.startRecording(path));
		EXPECT_FALSE(recorder.startRecording(m_scratch / "second.ivf"));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "Already recording !"), 1U);
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "second.ivf.part"));

		auto * session = recorder.session();
		ASSERT_NE(session, nullptr);
		EXPECT_EQ(session->width(), Width);
		EXPECT_EQ(session->height(), Height);
		EXPECT_EQ(session->path(), path);

		constexpr std::array< uint8_t, 3 > Reds{40, 120, 200};

		for ( uint32_t slot = 0; slot < 3; ++slot )
		{
			ASSERT_TRUE(this->frame(slot, Reds[slot]));
			EXPECT_EQ(recorder.readbackSlotState(slot), State::Submitted);
		}

		/* Retirement follows the frame slots, in any order. */
		this->retire(1);
		EXPECT_EQ(recorder.readbackSlotState(1), State::Free);
		EXPECT_EQ(recorder.readbackSlotState(0), State::Submitted);
		this->retire(0);
		this->retire(2);

		/* The encoding thread gives each frame's bytes back (a harvest after the first encode already reuses them, so
		 * the three frames took one to three vectors); the next harvest reuses one instead of allocating. */
		ASSERT_TRUE(awaitEncoded(*session, 3));
		const auto pooled = session->recycledVectors();
		EXPECT_GE(pooled, 1U);
		EXPECT_LE(pooled, 3U);
		ASSERT_TRUE(this->frame(0, 80));
		this->retire(0);
		ASSERT_TRUE(awaitEncoded(*session, 4));
		EXPECT_EQ(session->recycledVectors(), pooled);
		EXPECT_EQ(session->capturesSubmitted(), 4U);

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(recorder.closingSessionCount(), 1U);

		/* Slot 1 came first: slot 0 arrived late and took the next period; nothing is at timestamp 0. */
		EXPECT_TRUE(this->recordingShows(path, framesOf({120, 40, 200, 80}), 1));
	}

	TEST_F(RecorderFrameCopyTest, ASizeMismatchWarnsOnceAndSkipsUntilTheSizeComesBack)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;
		const auto smaller = this->makeImage(80, 48);
		ASSERT_NE(smaller, nullptr);

		const auto path = m_scratch / "sizes.ivf";
		ASSERT_TRUE(recorder.startRecording(path));

		EXPECT_FALSE(this->frame(0, 10, true, smaller.get()));
		this->retire(0);
		EXPECT_FALSE(this->frame(1, 20, true, smaller.get()));
		this->retire(1);

		const auto warning = "The swap-chain is 80x48 while the rush records 96x64: frames are no longer captured until it comes back to that size.";
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, warning), 1U);
		EXPECT_EQ(recorder.session()->capturesSkipped(), 0U);

		/* Back to the recording size: captured again, without a second warning. */
		ASSERT_TRUE(this->frame(2, 170));
		this->retire(2);
		EXPECT_FALSE(this->frame(3, 30, true, smaller.get()));
		this->retire(3);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, warning), 1U);

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_TRUE(this->recordingShows(path, framesOf({170})));
	}

	TEST_F(RecorderFrameCopyTest, ACopyThatIsNotSubmittedFreesItsSlotAtOnce)
	{
		auto & recorder = this->recorder();
		const auto first = m_scratch / "unsubmitted.ivf";
		ASSERT_TRUE(recorder.startRecording(first));

		ASSERT_TRUE(this->frame(0, 1, false));
		EXPECT_EQ(recorder.readbackSlotState(0), State::Free);
		const auto * firstSession = recorder.session();
		ASSERT_NE(firstSession, nullptr);
		EXPECT_EQ(firstSession->capturesSubmitted(), 0U);

		/* No copy in flight: the stop closes the session at once; its file holds no frame. */
		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.isActive());
		EXPECT_TRUE(this->recordingShows(first, {}));
		ASSERT_TRUE(Tests::eventually([firstSession] { return firstSession->isFinished(); }));

		/* A stop that waits for a copy is completed by the failed submission of that copy. */
		const auto second = m_scratch / "abandoned.ivf";
		ASSERT_TRUE(recorder.startRecording(second));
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

		/* The second start destroyed the first session, finished by then; the second one is kept until the next start. */
		EXPECT_EQ(recorder.closingSessionCount(), 1U);
		EXPECT_TRUE(this->recordingShows(second, {}));
	}

	TEST_F(RecorderFrameCopyTest, AStopWithTwoCopiesInFlightClosesWhenBothSlotsRetired)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;
		const auto path = m_scratch / "in-flight.ivf";
		ASSERT_TRUE(recorder.startRecording(path));

		ASSERT_TRUE(this->frame(0, 60));
		ASSERT_TRUE(this->frame(1, 160));
		const auto * closedSession = recorder.session();
		ASSERT_NE(closedSession, nullptr);

		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_FALSE(recorder.isRecording());
		EXPECT_TRUE(recorder.isActive());

		/* No capture while the stop waits. */
		EXPECT_FALSE(this->frame(2, 250));

		const auto closing = "The previous rush is still closing (its last frame copies are on the GPU): retry in a moment.";
		const auto next = m_scratch / "next.ivf";
		EXPECT_FALSE(recorder.startRecording(next));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, closing), 1U);

		this->retire(0);
		EXPECT_TRUE(recorder.isActive());
		EXPECT_FALSE(recorder.startRecording(next));
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, closing), 2U);
		EXPECT_FALSE(std::filesystem::exists(m_scratch / "next.ivf.part"));

		this->retire(1);
		EXPECT_FALSE(recorder.isActive());
		EXPECT_EQ(recorder.session(), nullptr);
		EXPECT_EQ(recorder.closingSessionCount(), 1U);

		/* The closed session wrote both frames. */
		EXPECT_TRUE(this->recordingShows(path, framesOf({60, 160})));

		/* Once its thread has finished, the next start destroys it. */
		ASSERT_TRUE(Tests::eventually([closedSession] { return closedSession->isFinished(); }));
		this->retire(2);
		EXPECT_TRUE(recorder.startRecording(next));
		EXPECT_EQ(recorder.closingSessionCount(), 0U);
		EXPECT_TRUE(this->frame(3, 33));
	}

	TEST_F(RecorderFrameCopyTest, BackPressureSkipsTheFifthCopyInFlight)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;

		/* Four busy slots: the fifth copy without a retirement is skipped. */
		const auto path = m_scratch / "pressure.ivf";
		ASSERT_TRUE(recorder.startRecording(path));
		auto * session = recorder.session();

		constexpr std::array< uint8_t, 4 > Reds{20, 70, 120, 170};

		for ( uint32_t slot = 0; slot < 4; ++slot )
		{
			ASSERT_TRUE(this->frame(slot, Reds[slot]));
		}

		EXPECT_FALSE(this->frame(4, 250));
		EXPECT_EQ(session->capturesSkipped(), 1U);
		EXPECT_EQ(session->capturesSubmitted(), 4U);

		for ( uint32_t slot = 0; slot < FrameSlots; ++slot )
		{
			this->retire(slot);
		}

		/* A slot is free again: copies go on. */
		ASSERT_TRUE(this->frame(0, 220));
		this->retire(0);
		EXPECT_TRUE(recorder.stopRecording());

		EXPECT_TRUE(this->recordingShows(path, framesOf({20, 70, 120, 170, 220})));
		/* The session's thread traces the end after it has put the finished file in place. */
		EXPECT_TRUE(Tests::eventually([&] { return traces.anyContains("Encoding session finalized: 5 frames written to " + path.string() + " (0 CFR filler frames, 1 captures skipped by backpressure)."); }, 10s));
	}

	TEST_F(RecorderFrameCopyTest, AFailedOutputStopsTheRecordingAtTheNextCopy)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;
		const auto path = m_scratch / "failed.ivf";
		ASSERT_TRUE(recorder.startRecording(path));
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
		EXPECT_FALSE(recorder.stopRecording());

		/* The session writes nothing more and says its file is cut (its thread traces that after it closed the file). */
		ASSERT_TRUE(Tests::awaitFinishedFile(path));
		const auto truncated = "Encoding session TRUNCATED: 0 frames written to " + path.string() + " before a write failed, the frames after it are lost.";
		EXPECT_TRUE(Tests::eventually([&] { return traces.count(Base::Severity::Error, Tag, truncated) > 0; }, 10s));
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, truncated), 1U);
		const auto file = Tests::readIVFFile(path);
		ASSERT_TRUE(file.has_value());
		EXPECT_TRUE(file->records.empty());
	}

	TEST_F(RecorderFrameCopyTest, TheSecondHopThroughATransferQueueDeliversTheSamePixels)
	{
		auto & recorder = this->recorder();
		Tests::TraceCapture traces;

		/* lavapipe has no transfer family of its own: the graphics queue stands in for one. */
		recorder.setTransferQueueOverride(this->renderer().graphicsQueue());
		const auto path = m_scratch / "second-hop.ivf";
		ASSERT_TRUE(recorder.startRecording(path));
		EXPECT_TRUE(recorder.dmaReadback());
		EXPECT_EQ(traces.count(Base::Severity::Info, Tag, "Dedicated transfer queue detected (family 0), enabling DMA readback path."), 1U);
		EXPECT_TRUE(traces.anyContains("Recording started : 96x64 @ 30 FPS [Studio / Medium] -> " + path.string() + " [DMA readback]"));

		ASSERT_TRUE(this->frame(0, 30));
		ASSERT_TRUE(this->frame(1, 130));
		this->retire(0);

		/* The retired copy goes on to the transfer queue; a later retirement harvests it once its fence signalled. */
		const auto hop = recorder.readbackSlotState(0);
		EXPECT_TRUE(hop == State::Transferring || hop == State::Free);
		this->renderer().device()->waitIdle("RecorderFrameCopyTest");
		this->retire(1);
		EXPECT_EQ(recorder.readbackSlotState(0), State::Free);
		EXPECT_NE(recorder.readbackSlotState(1), State::Submitted);

		/* A stop while a hop is on the queue waits for it; the slots never used have no hop to wait for. */
		ASSERT_TRUE(this->frame(2, 230));
		this->retire(2);
		EXPECT_TRUE(recorder.stopRecording());
		this->renderer().device()->waitIdle("RecorderFrameCopyTest");
		recorder.onDeviceIdle();
		EXPECT_FALSE(recorder.isActive());

		EXPECT_TRUE(this->recordingShows(path, framesOf({30, 130, 230})));

		/* Without the override the device's choice holds: no second hop here. */
		recorder.setTransferQueueOverride(nullptr);
		ASSERT_TRUE(recorder.startRecording(m_scratch / "direct.ivf"));
		EXPECT_FALSE(recorder.dmaReadback());
	}

	TEST_F(RecorderFrameCopyTest, CopySlotsThatCannotBeMadeRefuseTheStartWithTheirMessage)
	{
		if ( const auto * reason = Tests::AddressSpaceLimit::unsupportedReason(); reason != nullptr )
		{
			GTEST_SKIP() << reason;
		}

		auto & recorder = this->recorder();
		auto & renderer = this->renderer();

		/* Buffers above half a memory block get memory of their own, so each slot maps its own bytes. The chain is
		 * recreated at that size; nothing is drawn into it. */
		constexpr uint32_t LargeWidth{8192};
		constexpr uint32_t LargeHeight{4608};
		constexpr uint64_t SlotBytes{uint64_t{LargeWidth} * LargeHeight * 4};

		const auto resizeChain = [&] (uint32_t width, uint32_t height) {
			/* A window-less renderer does not follow the window: the chain is marked for recreation at the new size. */
			ASSERT_TRUE(m_harness.platform().window().resize(static_cast< int >(width), static_cast< int >(height)));
			renderer.setSwapChainDegraded();

			for ( uint32_t attempt = 0; attempt < 4 && renderer.swapChain()->width() != width; ++attempt )
			{
				/* A frame that finds the chain degraded recreates it. */
				static_cast< void >(renderer.beginFrame());
				renderer.renderFrame(nullptr, nullptr, nullptr);
			}

			ASSERT_EQ(renderer.swapChain()->width(), width);
			ASSERT_EQ(renderer.swapChain()->height(), height);
		};

		resizeChain(LargeWidth, LargeHeight);

		const struct
		{
			const char * name;
			Vulkan::Queue * transferQueue;
			uint64_t headroom;
			const char * message;
		} cases[] = {
			{"the third staging buffer", nullptr, SlotBytes * 5 / 2, "Unable to create async readback staging buffer #2 !"},
			{"the first intermediate buffer", renderer.graphicsQueue(), SlotBytes * 3 / 2, "Unable to create device-local intermediate buffer #0 !"}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			Tests::TraceCapture traces;
			recorder.setTransferQueueOverride(testCase.transferQueue);
			const auto path = m_scratch / "large.ivf";

			{
				const Tests::ExpectedDriverError outOfMemory{"VK_ERROR_OUT_OF_DEVICE_MEMORY"};
				const Tests::AddressSpaceLimit limit{testCase.headroom};
				ASSERT_TRUE(limit.applied());

				EXPECT_FALSE(recorder.startRecording(path));
			}

			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, testCase.message), 1U);
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Failed to create async readback resources !"), 1U);
			EXPECT_FALSE(recorder.isRecording());
			EXPECT_FALSE(recorder.isActive());
			EXPECT_EQ(recorder.session(), nullptr);
			EXPECT_FALSE(recorder.dmaReadback());
			EXPECT_TRUE(std::filesystem::is_empty(m_scratch.path()));
		}

		/* Nothing is left half-made: a recording starts once memory is back. */
		recorder.setTransferQueueOverride(nullptr);
		resizeChain(Width, Height);

		const auto path = m_scratch / "after.ivf";
		ASSERT_TRUE(recorder.startRecording(path));
		EXPECT_TRUE(this->frame(0, 80));
		this->retire(0);
		EXPECT_TRUE(recorder.stopRecording());
		EXPECT_TRUE(this->recordingShows(path, framesOf({80})));
	}
}
