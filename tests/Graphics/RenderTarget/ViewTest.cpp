/*
 * Renders flat and cube views and captures them, to check colour, depth and stencil content and
 * the layout a pass leaves behind. The usual path is to create the view, call draw(), which runs
 * one pass and marks the view as rendered, then capture and compare the pixmaps. The order
 * matters, since a view that has not rendered refuses capture with an error. Tests that need
 * another harness, other clears or separate faces drive the painter themselves and set the mark by
 * hand. Flat views are checked at the centre, which the triangle covers, and at corners, which
 * keep the clear values.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/View.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/RenderPass.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		constexpr uint32_t Size{32};
		constexpr std::array< float, 4 > ClearColor{0.2F, 0.4F, 0.6F, 1.0F};
		constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};

		// The order is red, green, blue, alpha, depth and stencil bits, then the sample count.
		const FramebufferPrecisions ColorAndDepth{8, 8, 8, 8, 32, 0, 1};

		void
		expectPixel (const uint8_t * pixel, const std::array< float, 4 > & expected, size_t channels)
		{
			for ( size_t channel = 0; channel < channels; ++channel )
			{
				EXPECT_NEAR(pixel[channel], expected[channel] * 255.0F, 1.0F) << "channel " << channel;
			}
		}

		/* The triangle over the clear colour in an RGB or RGBA pixmap of Size x Size. */
		void
		expectTriangleOverClearColor (const Base::PixelFactory::Pixmap< uint8_t > & pixmap)
		{
			// A failed ASSERT leaves this helper but not the test that called it. It keeps the
			// reads below from running past a pixmap of another size.
			ASSERT_EQ(pixmap.width(), Size);
			ASSERT_EQ(pixmap.height(), Size);

			// The step comes from the pixmap, so captures with and without alpha share this
			// helper: the centre starts 48 bytes into row 16 for RGB and 64 for RGBA.
			const auto channels = pixmap.channelCount();
			const auto pixel = [&] (uint32_t x, uint32_t y) { return pixmap.row(y) + static_cast< size_t >(x) * channels; };

			expectPixel(pixel(Size / 2, Size / 2), Green, channels);

			for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{Size - 1, 0U}, std::pair{0U, Size - 1}, std::pair{Size - 1, Size - 1}} )
			{
				SCOPED_TRACE(::testing::Message() << "corner " << x << ", " << y);
				expectPixel(pixel(x, y), ClearColor, channels);
			}
		}

		class ViewTargetTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				/* One pass with the clears and the triangle, as the renderer draws a view, then the mark it sets. */
				void
				draw (Abstract & target, uint32_t stencil = 0) const
				{
					const Tests::TargetPainter painter{m_harness.renderer()};
					const auto pipeline = painter.makePipeline(target, *target.framebuffer());
					// A failed pass returns from here before the mark is set, so a new view stays
					// unrendered and its capture is refused.
					ASSERT_TRUE(painter.render(target, *target.framebuffer(), Tests::TargetPainter::clearValues(ClearColor, 1.0F, stencil), pipeline.get()));
					target.markRendered();
				}

				// Mutable so that draw(), which is const, can still get a modifiable renderer from
				// it.
				mutable Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	/* The pass leaves the colour in the presentation layout: the capture must read it from there. Read from the attachment
	 * layout, the validation layer reports the mismatch at the download's submission. */
	TEST_F(ViewTargetTest, AViewCapturesWhatWasRenderedFromTheLayoutThePassLeftItIn)
	{
		const auto view = std::make_shared< View2D >("Camera", Size, Size, ColorAndDepth, 100.0F, false);
		ASSERT_TRUE(view->createRenderTarget(this->renderer()));
		// Running without a window does not settle the layout. The presentation layout belongs to
		// the swapchain extension, so it is expected where the device has that extension, and the
		// transfer source layout otherwise.
		EXPECT_EQ(view->colorFinalLayout(), this->renderer().device()->hasExtension(VK_KHR_SWAPCHAIN_EXTENSION_NAME) ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

		auto & transfers = this->renderer().transferManager();
		Abstract::CapturePixmaps pixmaps;

		{
			// The view is created but not drawn yet, which is the state the refusal needs. The
			// scope ends the trace capture before drawing starts.
			Tests::TraceCapture traces;
			EXPECT_FALSE(view->capture(transfers, 0, false, true, false, pixmaps));
			EXPECT_EQ(traces.count(Base::Severity::Error, "View", "The view '" + view->id() + "' has not rendered yet: there is nothing to capture !"), 1U);
		}

		this->draw(*view);

		ASSERT_TRUE(view->capture(transfers, 0, false, true, false, pixmaps));
		EXPECT_EQ(pixmaps[0].channelCount(), 3U);
		expectTriangleOverClearColor(pixmaps[0]);
		// Slot 1 holds depth as bytes: the triangle lies about halfway at 128, and the corner
		// keeps the clear depth of 1.0 as 255.
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 128);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);

		/* The capture gives the image back in that layout: a second one and a second pass find it there. */
		ASSERT_TRUE(view->capture(transfers, 0, true, false, false, pixmaps));
		EXPECT_EQ(pixmaps[0].channelCount(), 4U);
		expectTriangleOverClearColor(pixmaps[0]);

		this->draw(*view);
		ASSERT_TRUE(view->capture(transfers, 0, true, false, false, pixmaps));
		expectTriangleOverClearColor(pixmaps[0]);
	}

	TEST(ViewTargetWindowedTest, AWindowedRunEndsTheColourInThePresentationLayoutAndCapturesFromIt)
	{
		// Started without the window-less argument, so this test owns its harness instead of using
		// the fixture. The expected layout below no longer depends on a check of the device.
		Tests::RendererHarness windowed;
		ASSERT_TRUE(windowed.start());

		const auto view = std::make_shared< View2D >("Camera", Size, Size, ColorAndDepth, 100.0F, false);
		ASSERT_TRUE(view->createRenderTarget(windowed.renderer()));
		EXPECT_EQ(view->colorFinalLayout(), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);

		// These are the steps of draw(), repeated because that method works on the fixture's
		// harness.
		const Tests::TargetPainter painter{windowed.renderer()};
		const auto pipeline = painter.makePipeline(*view, *view->framebuffer());
		ASSERT_TRUE(painter.render(*view, *view->framebuffer(), Tests::TargetPainter::clearValues(ClearColor), pipeline.get()));
		view->markRendered();

		Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(view->capture(windowed.renderer().transferManager(), 0, false, false, false, pixmaps));
		expectTriangleOverClearColor(pixmaps[0]);
	}

	TEST_F(ViewTargetTest, AMultisampledViewResolvesColourAndDepthIntoTheCapturedImages)
	{
		const auto view = std::make_shared< View2D >("Camera", Size, Size, FramebufferPrecisions{8, 8, 8, 8, 32, 0, 4}, 100.0F, false);
		ASSERT_TRUE(view->createRenderTarget(this->renderer()));

		// Both accessors must give the single-sample images the pass resolves into: Vulkan cannot
		// copy a multisampled image to a buffer, and the capture downloads these.
		EXPECT_EQ(view->colorImage()->createInfo().samples, VK_SAMPLE_COUNT_1_BIT);
		EXPECT_EQ(view->depthStencilImage()->createInfo().samples, VK_SAMPLE_COUNT_1_BIT);

		this->draw(*view);

		Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(view->capture(this->renderer().transferManager(), 0, false, true, false, pixmaps));
		expectTriangleOverClearColor(pixmaps[0]);
		// Centre and corner lie away from the triangle's edges, so the four samples of each pixel
		// agree and the values match those of a single-sampled view.
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 128);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);
	}

	/* Whatever format the device gives for the bits (24 depth bits may come with an unasked stencil), every aspect
	 * follows the passes' layouts, and a multisampled view resolves with modes the device accepts. */
	TEST_F(ViewTargetTest, ADepthAndStencilViewKeepsBothAspectsAndResolvesThemWhenMultisampled)
	{
		for ( const auto & [stencilBits, samples] : {std::pair{8U, 1U}, std::pair{8U, 4U}, std::pair{0U, 1U}, std::pair{0U, 4U}} )
		{
			SCOPED_TRACE(::testing::Message() << stencilBits << " stencil bits, " << samples << " samples");

			const auto view = std::make_shared< View2D >("Camera", Size, Size, FramebufferPrecisions{8, 8, 8, 8, 24, stencilBits, samples}, 100.0F, false);
			ASSERT_TRUE(view->createRenderTarget(this->renderer()));

			/* The pipeline leaves the stencil alone: it keeps the clear value everywhere. */
			this->draw(*view, 7);

			// Declared inside the loop so that slot 2 starts empty and cannot keep the stencil of
			// the previous round.
			Abstract::CapturePixmaps pixmaps;
			ASSERT_TRUE(view->capture(this->renderer().transferManager(), 0, false, true, true, pixmaps));
			expectTriangleOverClearColor(pixmaps[0]);
			EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 128);
			EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);

			if ( stencilBits > 0 )
			{
				ASSERT_EQ(pixmaps[2].channelCount(), 1U);
				// Stencil is an integer and is not scaled as depth is: the clear value 7 comes
				// back as byte 7.
				EXPECT_EQ(Tests::pixmapElement(pixmaps[2], Size / 2, Size / 2, 0), 7);
				EXPECT_EQ(Tests::pixmapElement(pixmaps[2], 0, 0, 0), 7);
			}
			else
			{
				// Stencil is asked for in every round. Without requested bits the capture still
				// succeeds and leaves this slot invalid, even if the format carries a stencil.
				EXPECT_FALSE(pixmaps[2].isValid());
			}
		}
	}

	TEST_F(ViewTargetTest, AViewWithoutBitsHasNoAttachmentAndADepthOnlyViewHasOne)
	{
		const auto empty = std::make_shared< View2D >("Nothing", Size, Size, FramebufferPrecisions{0, 0, 0, 0, 0, 0, 1}, 100.0F, false);
		// Creation succeeds without an attachment, unlike a texture with no colour channels, which
		// is refused. The null framebuffer and isReadyForRendering() are what tell a caller not to
		// draw.
		ASSERT_TRUE(empty->createRenderTarget(this->renderer()));
		EXPECT_EQ(empty->colorImage(), nullptr);
		EXPECT_EQ(empty->depthStencilImage(), nullptr);
		/* Nothing to draw into: no framebuffer, never drawn. */
		EXPECT_EQ(empty->framebuffer(), nullptr);
		EXPECT_FALSE(empty->isReadyForRendering());

		const auto depthOnly = std::make_shared< View2D >("Depth", Size, Size, FramebufferPrecisions{0, 0, 0, 0, 32, 0, 1}, 100.0F, false);
		ASSERT_TRUE(depthOnly->createRenderTarget(this->renderer()));

		const auto & renderPass = *depthOnly->framebuffer()->renderPass();
		ASSERT_EQ(renderPass.attachments().size(), 1U);
		EXPECT_EQ(renderPass.attachments()[0].format, depthOnly->depthStencilImage()->format());
		ASSERT_TRUE(renderPass.subPasses()[0].hasDepthStencilAttachment());
		// With no colour attachment in front of it, depth takes index 0.
		EXPECT_EQ(renderPass.subPasses()[0].depthStencilAttachment().attachment, 0U);

		const Tests::TargetPainter painter{this->renderer()};
		const auto pipeline = painter.makePipeline(*depthOnly, *depthOnly->framebuffer());
		const auto clears = Tests::TargetPainter::clearValues({});
		// Vulkan matches clear values to attachments by index. The colour entry comes first, so it
		// is cut off and the depth clear becomes entry 0.
		ASSERT_TRUE(painter.render(*depthOnly, *depthOnly->framebuffer(), std::span{clears}.subspan(1), pipeline.get()));
		depthOnly->markRendered();

		Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(depthOnly->capture(this->renderer().transferManager(), 0, false, true, false, pixmaps));
		// A capture without colour bits is no failure: slot 0 is left invalid and depth still
		// arrives in slot 1.
		EXPECT_FALSE(pixmaps[0].isValid());
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 128);
	}

	/* One six-view pass, or one pass per face where the device loses clipped primitives past the first view: either way a
	 * triangle cut by the near plane reaches every face, each in its own colour. */
	TEST_F(ViewTargetTest, ACubicViewDrawsSixFacesWithTheNearPlaneClippingEachOneAndCapturesTheFirst)
	{
		const auto view = std::make_shared< ViewCubic >("Cubic", Size, ColorAndDepth, 100.0F, false);
		Tests::TraceCapture creationTraces;
		ASSERT_TRUE(view->createRenderTarget(this->renderer()));
		EXPECT_EQ(view->renderTargetType(), RenderTargetType::CubicView);
		EXPECT_EQ(view->colorImage()->arrayLayers(), 6U);

		// The expected pass count, multiview flag and creation message all follow from this
		// answer: 6 passes without multiview, or 1 with it.
		const bool facePasses = this->renderer().device()->multiviewLosesClippedPrimitives();
		ASSERT_EQ(view->drawsFacesOneByOne(), facePasses);
		ASSERT_EQ(view->layerPassCount(), facePasses ? 6U : 1U);
		EXPECT_EQ(view->framebuffer(), view->layerFramebuffer(0));
		EXPECT_EQ(view->framebuffer()->renderPass()->isMultiviewEnabled(), !facePasses);
		EXPECT_EQ(creationTraces.anyContains("multiview pass into its first view only: the cubic view 'Cubic"), facePasses);

		const Tests::TargetPainter painter{this->renderer()};
		ASSERT_TRUE(painter.drawNearClippedFaces(*view, Tests::TargetPainter::clearValues(ClearColor)));
		view->markRendered();

		for ( uint32_t face = 0; face < 6; ++face )
		{
			// The painter reads each face from the layout the pass ended in, because capture()
			// gives only the first face of a view.
			Tests::expectNearClippedFace(painter.readColorLayer(*view->colorImage(), view->colorFinalLayout(), face), Size, face, ClearColor);
		}

		if ( facePasses )
		{
			Tests::TraceCapture traces;
			EXPECT_EQ(view->layerFramebuffer(6), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, ViewCubic::TracerTag, "Cube face pass index overflow !"), 1U);
		}

		Abstract::CapturePixmaps pixmaps;
		Tests::TraceCapture traces;

		ASSERT_TRUE(view->capture(this->renderer().transferManager(), 2, true, false, false, pixmaps));
		ASSERT_TRUE(pixmaps[0].isValid());
		// Layer 2 was asked for, but the pixels must carry the colour of face 0, which proves the
		// fallback that the warning announces.
		Tests::expectNearClippedFace(pixmaps[0].data(), Size, 0, ClearColor);
		EXPECT_EQ(traces.count(Base::Severity::Warning, "View", "View does not support layered images. Layer 2 requested, using layer 0 instead for view '" + view->id() + "'."), 1U);
	}

	TEST_F(ViewTargetTest, AViewIsNeverSampledAndKeepsItsAspectRatio)
	{
		const auto wide = std::make_shared< View2D >("Wide", 1920, 1080, ColorAndDepth, 100.0F, false);
		const auto cubic = std::make_shared< ViewCubic >("Cubic", 16, ColorAndDepth, 100.0F, false);
		const auto set = Tests::makeSamplerSet(this->renderer());

		// The ratio comes from the sizes given at construction, so it is known before creation. A
		// cubic view takes a single edge length, hence 1.
		EXPECT_FLOAT_EQ(wide->aspectRatio(), 1920.0F / 1080.0F);
		EXPECT_FLOAT_EQ(cubic->aspectRatio(), 1.0F);
		EXPECT_EQ(wide->videoType(), 1);
		EXPECT_EQ(wide->connexionType(), Scenes::AVConsole::ConnexionType::Both);

		/* Refused silently before and after creation (the creation itself may trace how the faces are drawn). */
		{
			Tests::TraceCapture traces;
			EXPECT_FALSE(cubic->writeCombinedImageSampler(*set, 0));
			EXPECT_TRUE(traces.entries().empty());
		}

		ASSERT_TRUE(cubic->createRenderTarget(this->renderer()));

		{
			// A new trace capture starts after creation, so that messages from the creation are
			// not counted against the refusal.
			Tests::TraceCapture traces;
			EXPECT_FALSE(cubic->writeCombinedImageSampler(*set, 0));
			EXPECT_TRUE(traces.entries().empty());
		}
	}
}
