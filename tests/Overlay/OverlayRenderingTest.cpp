/*
 * Draws overlay screens through the real renderer and compares the captured frames with a
 * composite worked out from reference pixmaps. A case creates a screen and its surfaces, paints
 * them, enables the screen, then passes capture() to expectComposite() with the layers in drawing
 * order. The fixture starts the harness and borrows its overlay and input managers, which are used
 * only until TearDown stops it. The window case and the click case act on the window from outside
 * with a tool, so they must keep processing window events until the effect arrives.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <GLFW/glfw3.h>

#include "AcceleratedTesting.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/Font.hpp"
#include "Base/PixelFactory/TextProcessor.hpp"
#include "FileSystem.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Input/Manager.hpp"
#include "Overlay/Manager.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/OverlayHarness.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Window.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		namespace fs = std::filesystem;

		using namespace std::chrono_literals;
		using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;
		using Color = Base::PixelFactory::Color< float >;
		using Rectangle = Surface::Rectangle;

		// Both sizes divide evenly by the fractions used for the surfaces: a quarter is 32 × 24
		// and a half is 64 × 48, so edges fall on whole pixels and need no rounding.
		constexpr uint32_t WindowWidth{128};
		constexpr uint32_t WindowHeight{96};

		const Color ClearColor{0.25F, 0.5F, 0.75F, 1.0F};

		const fs::path FontFile{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

		/* A surface that records the presses and releases it consumes. */
		class ButtonSurface final : public Surface
		{
			public:

				ButtonSurface (const FramebufferProperties & properties, std::string name, const Rectangle & geometry, bool visible, std::vector< std::string > * log)
					: Surface{properties, std::move(name), geometry, visible}, m_log{log}
				{
					// Without this the surface would not be offered the pointer events it is here
					// to record.
					this->setListeningPointer(true);
				}

				bool
				onButtonPress (float x, float y, int32_t button, int32_t) override
				{
					// Coordinates are cut to whole numbers, so a press logs as "Button.press 20 30
					// 0".
					m_log->push_back(this->name() + ".press " + std::to_string(static_cast< int >(x)) + " " + std::to_string(static_cast< int >(y)) + " " + std::to_string(button));

					// Consuming the event is what keeps it from the scene's listener.
					return true;
				}

				bool
				onButtonRelease (float, float, int32_t button, int32_t) override
				{
					m_log->push_back(this->name() + ".release " + std::to_string(button));

					return true;
				}

			private:

				// Borrowed: the log must outlive the surface.
				std::vector< std::string > * m_log;
		};

		/* A surface that never reaches the GPU: it has no descriptor set to draw. */
		class HollowSurface final : public Surface
		{
			public:

				using Surface::Surface;

				// Reports success without making anything, so the surface is accepted into its
				// screen and the gap only shows when it is drawn.
				bool createOnHardware (Graphics::Renderer & /*renderer*/) { return true; }
		};

		/* The scene side: an ordinary pointer listener, behind the overlay. */
		class SceneListener final : public Input::PointerListenerInterface
		{
			public:

				explicit SceneListener (std::vector< std::string > * log) : PointerListenerInterface{true, false, false, false}, m_log{log} { }

				bool
				onButtonPress (float x, float y, int32_t button, int32_t) override
				{
					// Same format as the button surface and, in the click case, the same log, so
					// one list shows who got an event and in what order.
					m_log->push_back("Scene.press " + std::to_string(static_cast< int >(x)) + " " + std::to_string(static_cast< int >(y)) + " " + std::to_string(button));

					return true;
				}

				bool
				onButtonRelease (float, float, int32_t button, int32_t) override
				{
					m_log->push_back("Scene.release " + std::to_string(button));

					return true;
				}

			private:

				std::vector< std::string > * m_log;
		};

		/* An overlay manager started on a renderer with a small window and an input manager, in a scratch home. */
		class OverlayRenderingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start(WindowWidth, WindowHeight, ClearColor));
					// The references are plain 8-bit values; a UNORM format stores the blended
					// colours without an sRGB conversion, so the two can be compared directly.
					ASSERT_EQ(this->renderer().swapChainColorFormat(), VK_FORMAT_B8G8R8A8_UNORM);

					// Both pointers belong to the harness and are available only once it has
					// started.
					m_input = &m_harness.input();
					m_overlay = &m_harness.overlay();
					ASSERT_EQ(m_overlay->framebufferProperties().framebufferWidth, WindowWidth);
				}

				void
				TearDown () override
				{
					m_harness.stop();
				}

				[[nodiscard]]
				Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

				/* One frame captured by the renderer while frames are drawn with the overlay, read back as RGB. */
				Pixmap
				capture ()
				{
					return Tests::captureOverlayFrame(this->renderer(), *m_overlay);
				}

				/* Every pixel of the capture within 3 of the reference: the background, then each surface blended in drawing order. */
				static void
				expectComposite (const Pixmap & captured, const std::vector< Tests::OverlayLayer > & layers)
				{
					// The background is ClearColor scaled to 255 and rounded: 0.25 gives 63.75, so
					// 64, 0.5 gives 128 and 0.75 gives 191. Changing one means changing the other.
					Tests::expectOverlayComposite(captured, {64, 128, 191}, layers);
				}

				Tests::OverlayHarness m_harness;
				Input::Manager * m_input{nullptr};
				Manager * m_overlay{nullptr};
		};

		TEST_F(OverlayRenderingTest, TextAndImageOfTwoScreensBlendAtTheirPlaces)
		{
			Base::PixelFactory::Font font;
			ASSERT_TRUE(font.readFile(FontFile, 16, true));

			/* The text screen: white text over a translucent dark grey panel. */
			const auto textScreen = m_overlay->createScreen("Text", false, false);
			ASSERT_NE(textScreen, nullptr);
			// In pixels this spans x 8 to 72 and y 12 to 60, which gives the 64 × 48 buffer
			// checked below.
			const Rectangle textPlace{0.0625F, 0.125F, 0.5625F, 0.625F};
			const auto text = textScreen->createSurface("Label", textPlace, true);
			ASSERT_NE(text, nullptr);

			text->paint([&font] (Pixmap & pixmap) {
				pixmap.fill(Color{0.25F, 0.25F, 0.25F, 0.5F});

				Base::PixelFactory::TextProcessor writer;
				writer.setPixmap(&pixmap);
				writer.setFont(font, 16);
				writer.setColor(Color{1.0F, 1.0F, 1.0F, 1.0F});
				writer.setArea(2, 2, static_cast< int32_t >(pixmap.width()) - 2, static_cast< int32_t >(pixmap.height()) - 2);
				// A failed ASSERT inside a lambda leaves only the lambda; the test goes on, and
				// the ink count below is what then reveals missing text.
				ASSERT_TRUE(writer.write("Ovalis\nHUD"));
			});

			/* The image screen, created later, lies above and overlaps the text's corner. */
			const auto imageScreen = m_overlay->createScreen("Image", false, false);
			ASSERT_NE(imageScreen, nullptr);
			// This spans x 64 to 128 and y 48 to 96, so it shares an 8 × 12 pixel corner with the
			// text panel. Blending the two in the wrong order would show there.
			const Rectangle imagePlace{0.5F, 0.5F, 1.0F, 1.0F};
			const auto image = imageScreen->createSurface("Picture", imagePlace, true);
			ASSERT_NE(image, nullptr);

			image->paint([] (Pixmap & pixmap) {
				for ( uint32_t y = 0; y < pixmap.height(); ++y )
				{
					for ( uint32_t x = 0; x < pixmap.width(); ++x )
					{
						// Red follows x, green follows y and alpha grows from 0.15 to about 0.94
						// across the 64 × 48 buffer, so a shifted, flipped or stretched picture
						// does not match, and the layer below shows through everywhere.
						pixmap.setPixel(x, y, Color{static_cast< float >(x) / 63.0F, static_cast< float >(y) / 47.0F, 0.8F, 0.15F + static_cast< float >(x) / 80.0F});
					}
				}
			});

			ASSERT_TRUE(m_overlay->enableScreen("Text"));
			ASSERT_TRUE(m_overlay->enableScreen("Image"));

			Pixmap textPixels;
			Pixmap imagePixels;

			{
				// The pixels are copied under each surface's mutex, and the scope releases both
				// locks before a frame is drawn.
				const Base::MutexLock textLock{text->bufferMutex()};
				const Base::MutexLock imageLock{image->bufferMutex()};

				textPixels = text->activeFramebuffer().pixmap;
				imagePixels = image->activeFramebuffer().pixmap;
			}

			ASSERT_EQ(textPixels.width(), 64U);
			ASSERT_EQ(textPixels.height(), 48U);

			/* The text left white ink on the panel. */
			size_t ink = 0;

			for ( size_t index = 0; index < textPixels.data().size(); index += 4 )
			{
				// This reads the red byte of each RGBA pixel. The panel's own grey is about 64, so
				// a value above 200 can only come from the white text.
				ink += textPixels.data()[index] > 200 ? 1 : 0;
			}

			EXPECT_GT(ink, 20U);

			this->expectComposite(this->capture(), {{textPlace, &textPixels}, {imagePlace, &imagePixels}});

			/* Hidden screens leave the background. */
			m_overlay->disableAllScreens();
			this->expectComposite(this->capture(), {});
		}

		TEST_F(OverlayRenderingTest, EachProgramIsMadeWhenAShownScreenFirstNeedsItAndDrawsItsFlagsRight)
		{
			/* The stored bytes of each screen's plain surface, and what they mean as straight RGBA. */
			struct Case
			{
				const char * what;
				bool premultiplied;
				bool bgra;
				std::array< uint8_t, 4 > stored;
				std::array< uint8_t, 4 > straight;
			};

			// Premultiplied bytes are the straight colour times alpha: 128 × 128 / 255 is about
			// 64, and likewise 64 gives 32 and 32 gives 16. The BGRA rows hold the same colours
			// with the first and third bytes exchanged.
			const std::array< Case, 4 > cases{{
				{"straight RGBA", false, false, {200, 40, 90, 255}, {200, 40, 90, 255}},
				{"straight BGRA", false, true, {90, 40, 200, 255}, {200, 40, 90, 255}},
				{"premultiplied RGBA", true, false, {64, 32, 16, 128}, {128, 64, 32, 128}},
				{"premultiplied BGRA", true, true, {16, 32, 64, 128}, {128, 64, 32, 128}},
			}};

			// One digit per row of the table, in its order: "1000" means that only the straight
			// RGBA program exists.
			const auto programsMade = [this, &cases] {
				std::string made;

				for ( const auto & testCase : cases )
				{
					made += m_overlay->hasProgram(testCase.premultiplied, testCase.bgra) ? '1' : '0';
				}

				return made;
			};

			/* The start makes none, nor a frame with a hidden screen, nor one with a shown screen whose surfaces are hidden
			 * (the notifier's band between notices). */
			EXPECT_EQ(programsMade(), "0000");

			const Rectangle place{0.25F, 0.25F, 0.75F, 0.75F};
			const auto hidden = m_overlay->createScreen("Hidden", false, false);
			ASSERT_NE(hidden, nullptr);
			ASSERT_NE(hidden->createSurface("Shown", place, true), nullptr);
			this->expectComposite(this->capture(), {});
			EXPECT_EQ(programsMade(), "0000");

			const auto band = m_overlay->createScreen("Band", false, false);
			ASSERT_NE(band, nullptr);
			// The screen will be shown but its only surface is not, so there is still nothing to
			// draw.
			ASSERT_NE(band->createSurface("HiddenPanel", place, false), nullptr);
			ASSERT_TRUE(m_overlay->enableScreen("Band"));
			this->expectComposite(this->capture(), {});
			EXPECT_EQ(programsMade(), "0000");

			// Digits are only ever turned on, as a program stays once made: after the second case
			// this reads "1100".
			std::string expectedMade{"0000"};

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				const auto & testCase = cases[index];
				SCOPED_TRACE(testCase.what);

				const auto name = std::string{"Flags"} + std::to_string(index);
				const auto screen = m_overlay->createScreen(name, false, false);
				ASSERT_NE(screen, nullptr);
				screen->setPremultipliedAlpha(testCase.premultiplied);
				screen->setBGRAOrder(testCase.bgra);

				const auto surface = screen->createSurface("Panel", place, true);
				ASSERT_NE(surface, nullptr);

				surface->paint([&testCase] (Pixmap & pixmap) {
					auto & data = pixmap.data();

					for ( size_t byte = 0; byte < data.size(); ++byte )
					{
						// The bytes are written raw, bypassing the colour functions, so the buffer
						// holds exactly the stored layout under test.
						data[byte] = testCase.stored[byte % 4];
					}
				});

				/* Only this screen shows: the frame is its straight colour over the background. */
				m_overlay->disableAllScreens();
				ASSERT_TRUE(m_overlay->enableScreen(name));

				// The reference is straight RGBA whatever the surface stores, so a program that
				// ignores a flag gives visibly wrong colours.
				Pixmap reference;
				ASSERT_TRUE(reference.initialize(surface->pixelSize()[0], surface->pixelSize()[1], Base::PixelFactory::ChannelMode::RGBA));

				for ( size_t byte = 0; byte < reference.data().size(); ++byte )
				{
					reference.data()[byte] = testCase.straight[byte % 4];
				}

				this->expectComposite(this->capture(), {{place, &reference}});

				expectedMade[index] = '1';
				EXPECT_EQ(programsMade(), expectedMade) << "made at its first use, the others not yet";
			}
		}

		TEST_F(OverlayRenderingTest, AFrameSharedByAnotherDeviceIsDrawnOverTheScene)
		{
			// The provider gets its own logical device on the renderer's physical device, since
			// memory exported as an opaque descriptor can only be imported on the same physical
			// device.
			Tests::FrameProvider provider{m_harness.harness().platform().instance(), this->renderer().device()->physicalDevice()};
			// paint() uses the provider's queue and pool without checking them, so this must hold
			// first.
			ASSERT_TRUE(provider.ready());

			const auto screen = m_overlay->createScreen("Provider", false, false);
			ASSERT_NE(screen, nullptr);
			const Rectangle place{0.25F, 0.5F, 0.75F, 1.0F};
			const auto surface = screen->createSurface< Tests::AcceleratedSurface >("Browser", place, true);
			ASSERT_NE(surface, nullptr);

			const auto [width, height] = surface->pixelSize();
			ASSERT_EQ(width, 64U);
			ASSERT_EQ(height, 48U);

			/* Opaque on the left, half transparent on the right. */
			const auto painter = [] (uint32_t x, uint32_t y) {
				// The largest values are 63 × 4 = 252 and 47 × 5 = 235, so neither channel wraps
				// round in its byte.
				return Tests::Texel{static_cast< uint8_t >(x * 4), static_cast< uint8_t >(y * 5), 200, static_cast< uint8_t >(x < 32 ? 255 : 128)};
			};

			// paint() waits for its copy to finish and lets its image go before returning; from
			// then on the descriptor alone carries the pixels.
			ASSERT_TRUE(surface->importAcceleratedFrame(provider.paint(width, height, painter)));
			ASSERT_TRUE(m_overlay->enableScreen("Provider"));

			Pixmap expected;
			ASSERT_TRUE(expected.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA));
			std::ranges::copy(Tests::frameBytes(width, height, painter), expected.data().begin());

			this->expectComposite(this->capture(), {{place, &expected}});

			/* A host thread keeps sending the frame as CPU bytes while the rendering thread draws: both use the graphics queue. */
			const auto bytes = Tests::frameBytes(width, height, painter);
			std::atomic_bool sending{true};
			std::atomic_int sent{0};
			std::thread host{[&] {
				while ( sending.load() )
				{
					// EXPECT rather than ASSERT: a fatal failure would only leave the thread's
					// lambda and end the sending early.
					EXPECT_TRUE(surface->uploadAcceleratedFrameFromCPU(bytes, width, height));
					++sent;
				}
			}};

			// Captured while the host is still sending, then compared after the join. The thread
			// uses locals by reference, so it must end before they do.
			const auto captured = this->capture();
			sending = false;
			host.join();

			EXPECT_GT(sent.load(), 0);
			this->expectComposite(captured, {{place, &expected}});
		}

		TEST_F(OverlayRenderingTest, ASurfaceWithoutGPUResourcesIsSkippedWithAWarning)
		{
			const auto screen = m_overlay->createScreen("HUD", false, false);
			ASSERT_NE(screen, nullptr);
			const Rectangle place{0.25F, 0.25F, 0.75F, 0.75F};
			ASSERT_NE(screen->createSurface< HollowSurface >("Hollow", place, true), nullptr);
			// Placed after the hollow surface on the same screen, so its appearance proves that
			// the skip does not end the screen's drawing.
			const auto drawn = screen->createSurface("Drawn", Rectangle{0.0F, 0.0F, 0.25F, 0.25F}, true);
			ASSERT_NE(drawn, nullptr);
			ASSERT_TRUE(m_overlay->enableScreen("HUD"));

			const Color white{1.0F, 1.0F, 1.0F, 1.0F};
			drawn->paint([&white] (Pixmap & pixmap) { pixmap.fill(white); });

			const Tests::TraceCapture traces;
			// A quarter of 128 × 96 is 32 × 24. The hollow surface has no layer in the
			// expectation: its place must show the background.
			Pixmap whitePanel{32, 24, Base::PixelFactory::ChannelMode::RGBA, white};
			this->expectComposite(this->capture(), {{Rectangle{0.0F, 0.0F, 0.25F, 0.25F}, &whitePanel}});
			// At least one and not exactly one, since a capture may take several frames and the
			// warning can come with each.
			EXPECT_GE(traces.count(Base::Severity::Warning, UIScreen::TracerTag, "The surface Hollow doesn't have a descriptor set !"), 1U);
		}

		TEST_F(OverlayRenderingTest, AWindowResizeReLaysTheSurfacesAndATransitionCommitShowsTheNewSize)
		{
			OVALIS_REQUIRE_TOOL("xdotool");

			const auto screen = m_overlay->createScreen("HUD", false, false);
			ASSERT_NE(screen, nullptr);
			// The panel takes the top right quarter and the transition surface the bottom left
			// one, so they do not overlap and each can be judged alone.
			const Rectangle place{0.5F, 0.0F, 1.0F, 0.5F};
			const auto panel = screen->createSurface("Panel", place, true);
			const auto transit = screen->createSurface("Transit", Rectangle{0.0F, 0.5F, 0.5F, 1.0F}, true);
			ASSERT_NE(panel, nullptr);
			ASSERT_NE(transit, nullptr);
			// Set before the resize, as it decides whether the surface keeps showing its old
			// buffer or is rebuilt like the panel.
			transit->setTransitionBufferMode(true);
			ASSERT_TRUE(m_overlay->enableScreen("HUD"));

			const Color green{0.0F, 1.0F, 0.0F, 1.0F};
			const Color red{1.0F, 0.0F, 0.0F, 1.0F};
			panel->paint([&green] (Pixmap & pixmap) { pixmap.fill(green); });
			transit->paint([&red] (Pixmap & pixmap) { pixmap.fill(red); });

			Pixmap greenPanel{64, 48, Base::PixelFactory::ChannelMode::RGBA, green};
			Pixmap redPanel{64, 48, Base::PixelFactory::ChannelMode::RGBA, red};
			this->expectComposite(this->capture(), {{place, &greenPanel}, {{0.0F, 0.5F, 0.5F, 1.0F}, &redPanel}});

			/* The window grows from outside; the core would call onWindowResized() on the window's notification. */
			auto & window = m_harness.harness().platform().window();
			ASSERT_EQ(Tests::runTool({"xdotool", "windowsize", "--sync", std::to_string(window.getX11Window()), "160", "120"}), 0);
			// The tool returns once the window has its new size, but GLFW learns of it only when
			// events are processed here, so the loop pumps them until the reported extent agrees.
			ASSERT_TRUE(Tests::eventually([&window] () {
				glfwWaitEventsTimeout(0.01);

				return window.framebufferExtent() == Window::packExtent(160, 120);
			}, 10s));

			// Called only after the window reports 160 × 120; earlier the overlay could lay itself
			// out for the old size.
			ASSERT_TRUE(m_overlay->onWindowResized());

			/* The first frames find the chain stale and rebuild it at the new size. */
			ASSERT_TRUE(Tests::eventually([this] () {
				m_overlay->updateVideoMemory();
				// The result is dropped on purpose: a frame may fail while the chain is stale, and
				// the loop simply tries again until the width is 160.
				static_cast< void >(this->renderer().beginFrame());
				this->renderer().renderFrame(nullptr, m_overlay, nullptr);

				return this->renderer().swapChain() != nullptr && this->renderer().swapChain()->width() == 160U;
			}, 10s));

			panel->paint([&green] (Pixmap & pixmap) { pixmap.fill(green); });

			/* The panel was rebuilt at 80 × 60 and repainted; the transition surface still shows its old buffer, stretched. */
			Pixmap greenLarge{80, 60, Base::PixelFactory::ChannelMode::RGBA, green};
			// The old buffer is still 64 × 48, but one colour stretched is the same colour, so a
			// plain 80 × 60 reference serves.
			Pixmap redLarge{80, 60, Base::PixelFactory::ChannelMode::RGBA, red};
			const auto resized = this->capture();
			ASSERT_EQ(resized.width(), 160U);
			this->expectComposite(resized, {{place, &greenLarge}, {{0.0F, 0.5F, 0.5F, 1.0F}, &redLarge}});

			{
				const Base::MutexLock lock{panel->bufferMutex()};
				EXPECT_EQ(panel->activeFramebuffer().width(), 80U);
			}

			// The buffer at the new size may not exist right after the resize, so painting into it
			// has to wait.
			ASSERT_TRUE(Tests::eventually([&transit] () { return transit->isTransitionBufferReady(); }, 10s));

			const Color blue{0.0F, 0.0F, 1.0F, 1.0F};
			transit->paintTransition([&blue] (Pixmap & pixmap) {
				// Half of 160: the transition buffer already has the new size while the surface
				// still shows the old one.
				EXPECT_EQ(pixmap.width(), 80U);
				pixmap.fill(blue);
			});
			// Until this call the blue stays unseen; the commit makes it the shown buffer, and the
			// green panel is left as it was.
			ASSERT_TRUE(transit->commitTransitionBuffer());

			Pixmap blueLarge{80, 60, Base::PixelFactory::ChannelMode::RGBA, blue};
			this->expectComposite(this->capture(), {{place, &greenLarge}, {{0.0F, 0.5F, 0.5F, 1.0F}, &blueLarge}});
		}

		TEST_F(OverlayRenderingTest, AClickOverAScreenReachesItBeforeTheSceneAndOutsideReachesTheScene)
		{
			OVALIS_REQUIRE_TOOL("xdotool");

			std::vector< std::string > log;
			SceneListener scene{&log};
			// Declared after the listener and the log, so at the end of the test it is destroyed
			// before them.
			const auto registration = m_input->addPointerListener(&scene, false);

			const auto screen = m_overlay->createScreen("Buttons", false, true);
			ASSERT_NE(screen, nullptr);
			// The button covers x 0 to 64 and y 0 to 48 of the window.
			ASSERT_NE(screen->createSurface< ButtonSurface >("Button", Rectangle{0.0F, 0.0F, 0.5F, 0.5F}, true, &log), nullptr);
			ASSERT_TRUE(m_overlay->enableScreen("Buttons"));

			auto & window = m_harness.harness().platform().window();
			const auto id = std::to_string(window.getX11Window());
			// The tool moves the pointer in window coordinates while the surface is placed in
			// framebuffer pixels; equal sizes let the same numbers serve for both.
			ASSERT_EQ(window.getFramebufferSize(false), window.getSize());

			// Waits for the release and not just for a first entry, because press and release
			// arrive as separate events. The caller then compares the whole log, so an entry from
			// the wrong receiver also fails.
			const auto clickAt = [&] (const char * x, const char * y, const std::string & last) {
				log.clear();

				ASSERT_EQ(Tests::runTool({"xdotool", "mousemove", "--window", id, x, y}), 0);
				ASSERT_EQ(Tests::runTool({"xdotool", "click", "1"}), 0);
				ASSERT_TRUE(Tests::eventually([&] () {
					// The callbacks run on this thread during the wait, so the log needs no lock.
					m_input->waitSystemEvents(0.01);

					return !log.empty() && log.back() == last;
				}, 10s)) << testing::PrintToString(log);
			};

			// The point lies inside the button. The tool's button 1 is the left one, which arrives
			// as 0.
			clickAt("20", "30", "Button.release 0");
			EXPECT_EQ(log, (std::vector< std::string >{"Button.press 20 30 0", "Button.release 0"}));

			// The point is right of and below the button, so the shown screen has nothing there to
			// take the click.
			clickAt("100", "80", "Scene.release 0");
			EXPECT_EQ(log, (std::vector< std::string >{"Scene.press 100 80 0", "Scene.release 0"}));
		}
	}
}
