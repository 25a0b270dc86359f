#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>

#include "Base/PixelFactory/FileIO.hpp"
#include "FileSystem.hpp"
#include "Graphics/FrameDiagnostics.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/Eventually.hpp"
#include "Support/FrameLoop.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/JSONQuery.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		namespace fs = std::filesystem;

		using namespace std::chrono_literals;
		using Bytes = std::array< uint8_t, 3 >;

		/* A small window, window-less or not: lavapipe clears every pixel on the CPU. */
		constexpr uint32_t WindowWidth{96};
		constexpr uint32_t WindowHeight{64};

		/* 0.25, 0.5, 0.75 as UNORM bytes, in R, G, B order: red and blue differ, so an exchange shows. */
		const Base::PixelFactory::Color< float > ClearColor{0.25F, 0.5F, 0.75F, 1.0F};
		constexpr Bytes ClearBytes{64, 128, 191};

		constexpr auto TimeoutAdvice{" ms: the capture was cancelled. The window is not rendering, or a load (an asset upload, a scene still building) is holding the frames back: retry once it is done."};

		using Tests::FrameLoop;

		/* Renders frames on the calling thread; counts those begun with an image. */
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

		/* A capture asked on another thread, as the console's thread asks while the rendering thread renders. */
		std::future< FrameCapture::Result >
		captureLater (Renderer & renderer, uint32_t count, bool temporal, std::chrono::milliseconds timeout)
		{
			auto result = std::async(std::launch::async, [&renderer, count, temporal, timeout] () {
				return renderer.captureFrames(count, temporal, timeout, 0, {});
			});

			EXPECT_TRUE(Tests::eventually([&renderer] () { return renderer.frameCapture().isAccepting(); }, 10s));

			return result;
		}

		/* The names in a directory, sorted. */
		std::vector< std::string >
		names (const fs::path & directory)
		{
			std::vector< std::string > result;

			for ( const auto & entry : fs::directory_iterator{directory} )
			{
				result.push_back(entry.path().filename().string());
			}

			std::ranges::sort(result);

			return result;
		}

		/* Every pixel of the PNG is the colour, read by the pixel factory and, from outside, by ImageMagick. */
		void
		expectUniformPNG (const fs::path & path, uint32_t width, uint32_t height, const Bytes & colour)
		{
			Base::PixelFactory::Pixmap< uint8_t > pixmap;
			ASSERT_TRUE(Base::PixelFactory::FileIO::read(path, pixmap)) << path;
			EXPECT_EQ(pixmap.width(), width);
			EXPECT_EQ(pixmap.height(), height);
			ASSERT_EQ(pixmap.channelCount(), 3U);

			size_t mismatches = 0;

			for ( size_t index = 0; index < pixmap.data().size(); ++index )
			{
				mismatches += std::abs(static_cast< int >(pixmap.data()[index]) - colour[index % 3]) > 1 ? 1 : 0;
			}

			EXPECT_EQ(mismatches, 0U) << path;

			const Tests::ScratchDirectory scratch;
			const auto description = scratch / "identify.txt";
			ASSERT_EQ(Tests::runTool({"identify", "-format", "%m %w %h %[channels]", path.string()}, description), 0);
			EXPECT_EQ(Tests::ScratchDirectory::read(description), "PNG " + std::to_string(width) + " " + std::to_string(height) + " srgb");

			const auto raw = scratch / "pixels.rgb";
			ASSERT_EQ(Tests::runTool({"convert", path.string(), "-depth", "8", "rgb:" + raw.string()}), 0);
			const auto bytes = Tests::ScratchDirectory::read(raw);
			ASSERT_EQ(bytes.size(), static_cast< size_t >(width) * height * 3);

			mismatches = 0;

			for ( size_t index = 0; index < bytes.size(); ++index )
			{
				mismatches += std::abs(static_cast< int >(static_cast< uint8_t >(bytes[index])) - colour[index % 3]) > 1 ? 1 : 0;
			}

			EXPECT_EQ(mismatches, 0U) << path << " read by ImageMagick";
		}

		/* A renderer started in a scratch home (so its user-data "captures" directory is the test's), primary services
		 * started (their thread pool writes the files). */
		class RendererCaptureTest : public ::testing::Test
		{
			protected:

				explicit RendererCaptureTest (std::vector< std::string > items = {"--window-less"}) : m_harness{std::move(items)} { }

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());

					m_environment.redirectHome(m_scratch.path().string());

					ASSERT_TRUE(m_harness.platform().primaryServices().initialize());

					auto & settings = m_harness.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(WindowWidth));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(WindowHeight));

					ASSERT_TRUE(m_harness.start());
					ASSERT_NE(this->renderer().swapChain(), nullptr);

					this->renderer().swapChain()->setClearColor(ClearColor);

					m_width = this->renderer().swapChain()->width();
					m_height = this->renderer().swapChain()->height();
					m_captures = m_harness.platform().primaryServices().fileSystem().userDataDirectory("captures");
					ASSERT_TRUE(fs::is_directory(m_captures)) << m_captures;
				}

				[[nodiscard]]
				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
				Tests::RendererHarness m_harness;
				fs::path m_captures;
				uint32_t m_width{0};
				uint32_t m_height{0};
		};

		class RendererWindowCaptureTest : public RendererCaptureTest
		{
			protected:

				RendererWindowCaptureTest () : RendererCaptureTest{{}} { }
		};
	}

	/* ---- Screenshots and sequences. ---- */

	TEST_F(RendererCaptureTest, AScreenshotIsOnePNGOfTheChainSizeInTheClearColour)
	{
		OVALIS_REQUIRE_TOOL("identify");
		OVALIS_REQUIRE_TOOL("convert");

		/* The window-less chain stores blue first: the file must still read red, green, blue. */
		ASSERT_EQ(this->renderer().swapChainColorFormat(), VK_FORMAT_B8G8R8A8_UNORM);

		FrameCapture::Result first;
		FrameCapture::Result second;

		{
			const FrameLoop loop{this->renderer()};

			first = this->renderer().captureFrames(1, false, 5000ms, 0, {});
			second = this->renderer().captureFrames(1, false, 5000ms, 0, {});
		}

		ASSERT_TRUE(first.success) << first.error;
		EXPECT_TRUE(first.error.empty());
		ASSERT_EQ(first.files.size(), 1U);
		EXPECT_EQ(first.files[0].parent_path(), m_captures);

		const auto stem = std::stoll(first.files[0].stem().string());
		EXPECT_EQ(first.files[0].filename(), std::to_string(stem) + ".png");
		EXPECT_NEAR(static_cast< double >(stem), static_cast< double >(std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count()), 60.0);

		expectUniformPNG(first.files[0], m_width, m_height, ClearBytes);

		/* The next capture takes a later stem, whatever the second it runs in; no sidecar for screenshots. */
		ASSERT_TRUE(second.success) << second.error;
		ASSERT_EQ(second.files.size(), 1U);
		EXPECT_GT(std::stoll(second.files[0].stem().string()), stem);
		EXPECT_EQ(names(m_captures), (std::vector< std::string >{first.files[0].filename().string(), second.files[0].filename().string()}));
		EXPECT_FALSE(this->renderer().frameCapture().busy());
	}

	TEST_F(RendererCaptureTest, AScreenshotEndsWhenItsCopyRetiresNotWhenItsSlotComesRoundAgain)
	{
		/* Two frames are rendered: with more slots than that, the copy's slot is not waited again before the end. */
		ASSERT_GT(this->renderer().frameScopeCount(), 2U);

		auto result = captureLater(this->renderer(), 1, false, 10s);

		ASSERT_EQ(renderFrames(this->renderer(), 1), 1U);
		this->renderer().device()->waitIdle("AScreenshotEndsWhenItsCopyRetires");

		/* The next frame finds the copy's fence signalled: no later frame is needed for the file. */
		ASSERT_EQ(renderFrames(this->renderer(), 1), 1U);
		ASSERT_EQ(result.wait_for(10s), std::future_status::ready);

		const auto capture = result.get();
		ASSERT_TRUE(capture.success) << capture.error;
		ASSERT_EQ(capture.files.size(), 1U);
		EXPECT_TRUE(fs::is_regular_file(capture.files[0]));
	}

	TEST_F(RendererCaptureTest, ATemporalCaptureWritesNumberedFramesThenTheirSidecar)
	{
		OVALIS_REQUIRE_TOOL("jq");
		OVALIS_REQUIRE_TOOL("identify");
		OVALIS_REQUIRE_TOOL("convert");

		uint32_t actions = 0;
		FrameCapture::Result result;

		{
			const FrameLoop loop{this->renderer()};

			result = this->renderer().captureFrames(3, true, 11500ms, 2, [&actions] () { ++actions; });
		}

		ASSERT_TRUE(result.success) << result.error;
		ASSERT_EQ(result.files.size(), 4U);
		EXPECT_EQ(actions, 1U);

		const auto stem = result.files.back().stem().string();
		const std::vector< std::string > pngs{stem + "-0.png", stem + "-1.png", stem + "-2.png"};

		for ( size_t index = 0; index < pngs.size(); ++index )
		{
			EXPECT_EQ(result.files[index], m_captures / pngs[index]);
			expectUniformPNG(result.files[index], m_width, m_height, ClearBytes);
		}

		const auto sidecar = result.files.back();
		EXPECT_EQ(sidecar, m_captures / (stem + ".json"));
		EXPECT_EQ(names(m_captures), (std::vector< std::string >{pngs[0], pngs[1], pngs[2], stem + ".json"}));

		EXPECT_EQ(Tests::jq("[.stem, .frameCount, .width, .height]", sidecar), "[" + stem + ",3," + std::to_string(m_width) + "," + std::to_string(m_height) + "]");
		EXPECT_EQ(Tests::jq("[.frames[].file]", sidecar), "[\"" + pngs[0] + "\",\"" + pngs[1] + "\",\"" + pngs[2] + "\"]");
		EXPECT_EQ(Tests::jq("[.frames[].index]", sidecar), "[0,1,2]");
		EXPECT_EQ(Tests::jq("[.frames[0].recordTimeMS, .frames[0].deltaMS]", sidecar), "[0,0]");
		/* Consecutive presented frames, later ones later; no camera, no jitter. */
		EXPECT_EQ(Tests::jq("[.frames[1].rendererFrame - .frames[0].rendererFrame, .frames[2].rendererFrame - .frames[1].rendererFrame]", sidecar), "[1,1]");
		EXPECT_EQ(Tests::jq("[.frames[1:][] | .deltaMS > 0]", sidecar), "[true,true]");
		/* Up to the rounding of nine significant digits (jq's length of a number is its magnitude). */
		EXPECT_EQ(Tests::jq(".frames[2].recordTimeMS - .frames[1].deltaMS - .frames[2].deltaMS | length < 0.001", sidecar), "true");
		EXPECT_EQ(Tests::jq("[.frames[] | .exposure]", sidecar), "[null,null,null]");
		EXPECT_EQ(Tests::jq("[.frames[] | .jitterPixels]", sidecar), "[[0,0],[0,0],[0,0]]");
		EXPECT_EQ(Tests::jq("[.frames[] | .viewMatrix | length]", sidecar), "[16,16,16]");
	}

	/* ---- Frames that never come. ---- */

	TEST_F(RendererCaptureTest, ATimedOutCaptureIsCancelledAndItsCopiesAreReleasedWhenTheirSlotRetires)
	{
		auto & renderer = this->renderer();

		/* Nothing rendered at all: nothing is on the GPU, so the next capture may start at once. */
		const auto idle = renderer.captureFrames(1, false, 150ms, 0, {});
		EXPECT_FALSE(idle.success);
		EXPECT_TRUE(idle.files.empty());
		EXPECT_EQ(idle.error, std::string{"No frame was presented within 150"} + TimeoutAdvice);
		EXPECT_FALSE(renderer.frameCapture().busy());

		/* One frame of two is copied, then the frames stop: its copy is still on the GPU when the wait ends. */
		auto pending = captureLater(renderer, 2, true, 400ms);
		EXPECT_EQ(renderFrames(renderer, 1), 1U);

		const auto timedOut = pending.get();
		EXPECT_FALSE(timedOut.success);
		EXPECT_EQ(timedOut.error, std::string{"No frame was presented within 400"} + TimeoutAdvice);
		EXPECT_TRUE(renderer.frameCapture().busy());
		EXPECT_FALSE(renderer.frameCapture().isAccepting());
		EXPECT_FALSE(renderer.frameCapture().framesDrained());

		const auto refused = renderer.captureFrames(1, false, 5000ms, 0, {});
		EXPECT_FALSE(refused.success);
		EXPECT_EQ(refused.error, "The previous capture timed out and its frames are still on the GPU: retry in a moment.");

		/* Once its frame slot comes round again the copy is released, and a new capture works. */
		const Tests::TraceCapture traces;

		EXPECT_EQ(renderFrames(renderer, renderer.frameScopeCount()), renderer.frameScopeCount());
		EXPECT_FALSE(renderer.frameCapture().busy());
		EXPECT_EQ(traces.count(Base::Severity::Info, FrameCapture::TracerTag, "A timed-out capture was cancelled and its frames released."), 1U);

		FrameCapture::Result result;

		{
			const FrameLoop loop{renderer};

			result = renderer.captureFrames(1, false, 5000ms, 0, {});
		}

		ASSERT_TRUE(result.success) << result.error;
		EXPECT_EQ(names(m_captures), std::vector< std::string >{result.files[0].filename().string()});
	}

	TEST_F(RendererCaptureTest, ASecondCaptureWhileOneRunsIsRefusedAndTheFirstCompletes)
	{
		auto & renderer = this->renderer();

		auto first = captureLater(renderer, 1, false, 5000ms);

		const auto second = renderer.captureFrames(1, false, 5000ms, 0, {});
		EXPECT_FALSE(second.success);
		EXPECT_EQ(second.error, "A capture is already in progress.");

		FrameCapture::Result result;

		{
			const FrameLoop loop{renderer};

			result = first.get();
		}

		ASSERT_TRUE(result.success) << result.error;
		EXPECT_EQ(result.files.size(), 1U);
	}

	TEST_F(RendererCaptureTest, ARecreatedChainEndsTheCaptureAndFramesGoOn)
	{
		auto & renderer = this->renderer();

		auto pending = captureLater(renderer, 3, true, 5000ms);
		EXPECT_EQ(renderFrames(renderer, 1), 1U);

		/* An image given back degrades the chain; the next frame rebuilds it at the same size. */
		ASSERT_TRUE(renderer.beginFrame());
		renderer.abandonFrame();
		EXPECT_FALSE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(renderer.swapChain()->status(), Vulkan::SwapChainStatus::Ready);

		const auto result = pending.get();
		EXPECT_FALSE(result.success);
		EXPECT_TRUE(result.files.empty());
		EXPECT_EQ(result.error, "The swap-chain was recreated during the capture.");
		EXPECT_TRUE(names(m_captures).empty());

		EXPECT_EQ(renderFrames(renderer, 5), 5U);
		EXPECT_FALSE(renderer.frameCapture().busy());
	}

	/* ---- Frames the capture cannot take. ---- */

	TEST_F(RendererCaptureTest, AFrameOfAnotherSizeOrANonByteFormatEndsTheCaptureWithItsReason)
	{
		auto & renderer = this->renderer();
		const auto & device = renderer.device();
		const auto pool = std::make_shared< Vulkan::CommandPool >(device, renderer.graphicsQueue()->familyIndex(), false, true);
		ASSERT_TRUE(pool->createOnHardware());
		const Vulkan::CommandBuffer commandBuffer{pool};

		const struct
		{
			VkFormat format;
			uint32_t width;
			const char * error;
		} cases[] = {
			{VK_FORMAT_R16G16B16A16_SFLOAT, 32, "The swap-chain format 97 is not an 8-bit RGBA/BGRA format: it cannot be written as a PNG."},
			{VK_FORMAT_A2B10G10R10_UNORM_PACK32, 32, "The swap-chain format 64 is not an 8-bit RGBA/BGRA format: it cannot be written as a PNG."},
			{VK_FORMAT_R8G8B8A8_UNORM, 48, "The swap-chain was resized during the capture."},
		};

		for ( const auto & testCase : cases )
		{
			Vulkan::Image image{device, VK_IMAGE_TYPE_2D, testCase.format, {testCase.width, 16, 1}, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
			ASSERT_TRUE(image.createOnHardware());

			/* The capture is armed for 32x16 frames by hand, as the renderer arms it for its chain. */
			FrameCapture capture;
			std::string error;
			ASSERT_TRUE(capture.arm(device, m_harness.platform().primaryServices().threadPool(), 32, 16, 2, m_captures, true, error)) << error;
			EXPECT_TRUE(capture.isAccepting());

			/* Refused before anything is recorded: nothing is on the GPU, so the result is there at once. */
			EXPECT_FALSE(capture.recordCopy(commandBuffer, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, {}));
			EXPECT_FALSE(capture.isAccepting());
			EXPECT_FALSE(capture.busy());

			const auto result = capture.waitForCompletion(0ms, 0, {});
			EXPECT_FALSE(result.success);
			EXPECT_TRUE(result.files.empty());
			EXPECT_EQ(result.error, testCase.error);
		}

		EXPECT_TRUE(names(m_captures).empty());
	}

	TEST_F(RendererCaptureTest, TheRendererStoppingDuringACaptureAnswersItsWaiter)
	{
		auto & renderer = this->renderer();

		auto pending = captureLater(renderer, 2, true, 10000ms);
		EXPECT_EQ(renderFrames(renderer, 1), 1U);

		m_harness.stop();

		const auto result = pending.get();
		EXPECT_FALSE(result.success);
		EXPECT_TRUE(result.files.empty());
		EXPECT_EQ(result.error, "The renderer is shutting down.");
		EXPECT_FALSE(renderer.frameCapture().busy());
		EXPECT_TRUE(names(m_captures).empty());
	}

	/* ---- Refusals. ---- */

	TEST_F(RendererCaptureTest, RefusalsOfTheArmingAreTheResult)
	{
		auto & renderer = this->renderer();

		const auto none = renderer.captureFrames(0, false, 5000ms, 0, {});
		EXPECT_FALSE(none.success);
		EXPECT_EQ(none.error, "Nothing to capture (empty swap-chain or zero frames).");

		/* The window-less ring takes the stored window size. */
		ASSERT_EQ(m_width, WindowWidth);
		ASSERT_EQ(m_height, WindowHeight);

		const auto huge = renderer.captureFrames(50000, true, 5000ms, 0, {});
		EXPECT_FALSE(huge.success);
		EXPECT_EQ(huge.error, "50000 frames of 96x64 need 1171 MiB of staging memory, above the 1024 MiB a capture may hold (at most 43690 frames at this size).");

		EXPECT_FALSE(renderer.frameCapture().busy());
		EXPECT_TRUE(names(m_captures).empty());

		/* Without a swap chain nothing is armed. */
		m_harness.stop();

		const auto stopped = renderer.captureFrames(1, false, 5000ms, 0, {});
		EXPECT_FALSE(stopped.success);
		EXPECT_EQ(stopped.error, "There is no swap-chain to capture.");
		EXPECT_FALSE(renderer.frameCapture().busy());
	}

	TEST_F(RendererCaptureTest, ACapturesDirectoryThatCannotBeWrittenIsReported)
	{
		auto & renderer = this->renderer();
		const auto expected = "Unable to write in the captures directory " + m_captures.string() + ".";

		ASSERT_TRUE(fs::remove(m_captures));

		const auto missing = renderer.captureFrames(1, false, 5000ms, 0, {});
		EXPECT_FALSE(missing.success);
		EXPECT_EQ(missing.error, expected);

		/* A file in its place (writable, but no directory). */
		m_scratch.write(fs::relative(m_captures, m_scratch.path()), "not a directory");

		const auto file = renderer.captureFrames(1, false, 5000ms, 0, {});
		EXPECT_FALSE(file.success);
		EXPECT_EQ(file.error, expected);
		EXPECT_FALSE(renderer.frameCapture().busy());
	}

	TEST_F(RendererCaptureTest, AnExistingFileIsNeverOverwrittenAndAFailedWriteIsReported)
	{
		auto & renderer = this->renderer();

		/* The names of the next seconds are taken: the capture goes past them. */
		const auto now = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();
		std::vector< std::string > taken;

		for ( int64_t stem = now; stem < now + 4; ++stem )
		{
			taken.push_back(std::to_string(stem) + ".png");
			m_scratch.write(fs::relative(m_captures / taken.back(), m_scratch.path()), "kept");
		}

		FrameCapture::Result written;
		FrameCapture::Result failed;

		{
			const FrameLoop loop{renderer};

			written = renderer.captureFrames(1, false, 5000ms, 0, {});

			/* Files cannot grow past 16 bytes meanwhile. */
			const Tests::FileSizeLimit limit{16};

			failed = renderer.captureFrames(1, false, 5000ms, 0, {});
		}

		ASSERT_TRUE(written.success) << written.error;
		ASSERT_EQ(written.files.size(), 1U);
		EXPECT_GE(std::stoll(written.files[0].stem().string()), now + 4);

		for ( const auto & name : taken )
		{
			EXPECT_EQ(Tests::ScratchDirectory::read(m_captures / name), "kept") << name;
		}

		/* The write that failed is an error, never a success, and leaves nothing behind. */
		EXPECT_FALSE(failed.success);
		EXPECT_TRUE(failed.files.empty());
		ASSERT_TRUE(failed.error.starts_with("Unable to write " + m_captures.string() + "/")) << failed.error;
		EXPECT_TRUE(failed.error.ends_with(".png (does it already exist?).")) << failed.error;

		auto expected = taken;
		expected.push_back(written.files[0].filename().string());
		std::ranges::sort(expected);
		EXPECT_EQ(names(m_captures), expected);
	}

	/* ---- Frame diagnostics. ---- */

	TEST_F(RendererCaptureTest, TheDiagnosticsRecordFollowsTheRenderedFrames)
	{
		auto & renderer = this->renderer();

		const auto initial = renderer.frameDiagnostics();
		EXPECT_EQ(initial.renderedFrame, 0U);
		EXPECT_EQ(initial.preExposure, 1.0F);
		EXPECT_FALSE(initial.sparseProjection);
		EXPECT_FALSE(initial.toneMapper);

		EXPECT_EQ(renderFrames(renderer, 3), 3U);

		/* Without a scene: the frame count and the projection layout, nothing of a tone mapper. */
		const auto record = renderer.frameDiagnostics();
		EXPECT_EQ(record.renderedFrame, 3U);
		EXPECT_EQ(record.sparseProjection, ViewReconstructionGLSL::isSparseProjection(renderer.swapChain()->viewMatrices().projectionMatrix(0)));
		EXPECT_EQ(record.preExposure, 1.0F);
		EXPECT_FALSE(record.preExposureOverridden);
		EXPECT_FALSE(record.toneMapper);
		EXPECT_FALSE(record.autoMetering);
		EXPECT_EQ(record.meteredLuminance, 0.0F);
		EXPECT_EQ(record.rejected, 0U);

		/* Another thread reads whole records while the frames publish theirs: the count never goes back. */
		const FrameLoop loop{renderer};
		uint64_t previous = record.renderedFrame;

		ASSERT_TRUE(Tests::eventually([&renderer, &previous] () {
			const auto current = renderer.frameDiagnostics();

			EXPECT_GE(current.renderedFrame, previous);
			EXPECT_EQ(current.preExposure, 1.0F);

			previous = current.renderedFrame;

			return current.renderedFrame >= 20;
		}, 30s));
	}

	/* ---- A window resized during a capture. ---- */

	TEST_F(RendererWindowCaptureTest, AResizeDuringACaptureEndsItAndTheNextCaptureHasTheNewSize)
	{
		OVALIS_REQUIRE_TOOL("xdotool");
		OVALIS_REQUIRE_TOOL("identify");
		OVALIS_REQUIRE_TOOL("convert");

		auto & renderer = this->renderer();
		auto & window = m_harness.platform().window();

		auto pending = captureLater(renderer, 3, true, 10000ms);
		EXPECT_EQ(renderFrames(renderer, 1), 1U);

		/* The window is resized from outside: the next frame finds the chain stale, the one after rebuilds it. */
		ASSERT_EQ(Tests::runTool({"xdotool", "windowsize", "--sync", std::to_string(window.getX11Window()), "120", "80"}), 0);
		ASSERT_TRUE(Tests::eventually([&window] () {
			glfwWaitEventsTimeout(0.01);

			return window.framebufferExtent() == Window::packExtent(120, 80);
		}, 10s));

		EXPECT_FALSE(renderer.beginFrame());
		renderer.renderFrame(nullptr, nullptr, nullptr);
		EXPECT_EQ(renderer.swapChain()->width(), 120U);

		const auto resized = pending.get();
		EXPECT_FALSE(resized.success);
		EXPECT_TRUE(resized.files.empty());
		EXPECT_EQ(resized.error, "The swap-chain was resized during the capture.");
		EXPECT_TRUE(names(m_captures).empty());

		/* Frames go on, and the next capture has the new size. */
		FrameCapture::Result result;

		{
			const FrameLoop loop{renderer};

			result = renderer.captureFrames(1, false, 5000ms, 0, {});
		}

		ASSERT_TRUE(result.success) << result.error;
		ASSERT_EQ(result.files.size(), 1U);
		expectUniformPNG(result.files[0], 120, 80, ClearBytes);
	}
}
