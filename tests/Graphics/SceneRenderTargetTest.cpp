/*
 * Builds off-screen scene targets with different sets of attachments and checks their layout,
 * passes, framebuffers and the pixels read back. An undefined format leaves an attachment out, and
 * those present close up in a fixed order, colour first and depth-stencil last, which the clear
 * values follow. Layout and view matrices can be tested without a device. The pixel tests call
 * createRenderTarget(), render through a painter, mark the target as rendered and then capture it.
 * The scene pass clears its attachments, while the resume and post-process passes keep what is
 * there.
 */
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/RenderPass.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Width and height of the test targets, small enough to read back cheaply; the centre
		// pixel used below is (16, 16).
		constexpr uint32_t Size{32};
		constexpr auto RGBA8{VK_FORMAT_R8G8B8A8_UNORM};
		constexpr auto Depth{VK_FORMAT_D32_SFLOAT};
		// Given as a format, this means that the target has no such attachment.
		constexpr auto None{VK_FORMAT_UNDEFINED};
		// The channels land on whole 8-bit values, 51, 102, 153 and 255, and they all differ, so a
		// swapped channel would show.
		constexpr std::array< float, 4 > ClearColor{0.2F, 0.4F, 0.6F, 1.0F};
		// The colour expected where the painter's triangle covers the target.
		constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};

		[[nodiscard]]
		VkClearValue
		colorValue (float red, float green, float blue, float alpha)
		{
			VkClearValue value{};
			// VkClearValue is a union, and the four floats fill all its 16 bytes, so colour values
			// can later be compared as raw memory.
			value.color = {{red, green, blue, alpha}};

			return value;
		}

		/* Every slot a distinct colour, the depth-stencil 1.0 and 0. */
		[[nodiscard]]
		SceneRenderTarget::ClearPalette
		distinctPalette ()
		{
			SceneRenderTarget::ClearPalette palette;
			palette.color = colorValue(ClearColor[0], ClearColor[1], ClearColor[2], ClearColor[3]);
			palette.normals = colorValue(0.5F, 0.5F, 1.0F, 1.0F);
			palette.materialProperties = colorValue(1.0F, 0.0F, 0.0F, 1.0F);
			palette.albedo = colorValue(0.0F, 0.0F, 1.0F, 1.0F);
			palette.velocity = colorValue(0.0F, 0.0F, 0.0F, 0.0F);
			palette.reactive = colorValue(1.0F, 1.0F, 1.0F, 1.0F);
			palette.depthStencil.depthStencil = {1.0F, 0};

			return palette;
		}

		// Scales the expected floats from the 0 to 1 range to 8 bits and allows one step of
		// difference for rounding: 0.5 gives 127.5, so both 127 and 128 pass. The pixel must hold
		// at least the given number of channels, 3 for a capture without alpha and 4 with it.
		void
		expectPixel (const uint8_t * pixel, const float * expected, size_t channels)
		{
			for ( size_t channel = 0; channel < channels; ++channel )
			{
				EXPECT_NEAR(pixel[channel], expected[channel] * 255.0F, 1.0F) << "channel " << channel;
			}
		}

		// The formats come in attachment order, except for the main colour, which is last so that
		// it can have a default. The final constructor argument is the view distance. No device is
		// needed here, as the images are made later by createRenderTarget().
		[[nodiscard]]
		std::shared_ptr< SceneRenderTarget >
		makeTarget (VkFormat normals, VkFormat materialProperties, VkFormat albedo, VkFormat velocity, VkFormat reactive, VkFormat depth, VkFormat color = RGBA8)
		{
			return std::make_shared< SceneRenderTarget >("SceneRenderTarget", Size, Size, color, normals, materialProperties, albedo, velocity, reactive, depth, 1000.0F);
		}

		// GoogleTest makes a new fixture for each test and skips the body when SetUp() fails
		// fatally, so the tests can use the renderer without checking that it started.
		class SceneRenderTargetTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				// As a member of the fixture, the harness outlives the targets and painters
				// created in a test body, which work on its device.
				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	TEST(SceneRenderTargetLayout, TheAttachmentsFollowTheFormatsGiven)
	{
		// clearCount is the number of attachments, depth-stencil included, and reactiveIndex is
		// the position left for the reactive attachment once the absent ones before it are
		// skipped.
		struct Case
		{
			const char * label;
			std::shared_ptr< SceneRenderTarget > target;
			size_t clearCount;
			std::optional< uint32_t > reactiveIndex;
		};

		// In the last case the order is colour 0, albedo 1, reactive 2, which makes three values
		// with no depth. With everything present, reactive is at 5 and the depth-stencil at 6, out
		// of seven.
		const std::array< Case, 4 > cases{{
			{"colour and depth", makeTarget(None, None, None, None, None, Depth), 2, std::nullopt},
			{"all seven", makeTarget(RGBA8, RGBA8, RGBA8, RGBA8, RGBA8, Depth), 7, 5},
			{"reactive alone", makeTarget(None, None, None, None, RGBA8, Depth), 3, 1},
			{"albedo and reactive, no depth", makeTarget(None, None, RGBA8, None, RGBA8, None), 3, 2},
		}};

		const auto palette = distinctPalette();

		for ( const auto & [label, target, clearCount, reactiveIndex] : cases )
		{
			SCOPED_TRACE(label);

			const auto values = target->clearValues(palette);

			ASSERT_EQ(values.size(), clearCount);
			EXPECT_EQ(target->reactiveColorAttachmentIndex(), reactiveIndex);
			// The comparison covers the whole union whichever member was set, so a returned value
			// must be a full copy of its palette entry.
			EXPECT_EQ(std::memcmp(&values[0], &palette.color, sizeof(VkClearValue)), 0);

			// The depth-stencil value follows the colours, so it is found at the last index, for
			// example 1 of 2 or 6 of 7. Without depth, the last value is a colour and is not
			// tested here.
			if ( target->depthStencilFormat() != None )
			{
				EXPECT_EQ(std::memcmp(&values[clearCount - 1], &palette.depthStencil, sizeof(VkClearValue)), 0);
			}

			if ( reactiveIndex.has_value() )
			{
				EXPECT_EQ(std::memcmp(&values[*reactiveIndex], &palette.reactive, sizeof(VkClearValue)), 0);
			}
		}

		const auto target = makeTarget(None, None, None, None, None, Depth);
		EXPECT_EQ(target->renderTargetType(), RenderTargetType::View);
		EXPECT_EQ(target->connexionType(), Scenes::AVConsole::ConnexionType::Both);
		EXPECT_EQ(target->videoType(), 1);
		EXPECT_TRUE(target->isSyncPrimitiveEnabled());
		EXPECT_EQ(target->precisions().depthBits(), 24U);
		EXPECT_FALSE(target->isRefreshRequested());
	}

	TEST(SceneRenderTargetLayout, BorrowedViewMatricesAnswerTheViewDistanceWhileTheOwnOnesTakeTheChanges)
	{
		const auto target = makeTarget(None, None, None, None, None, Depth);
		ViewMatrices2DUBO borrowed;
		// The far plane of 250 differs from the distances given to the target, so a reading tells
		// which matrices answered.
		borrowed.updatePerspectiveViewProperties(Size, Size, 60.0F, 250.0F);

		target->setViewDistance(800.0F);
		EXPECT_FLOAT_EQ(target->viewDistance(), 800.0F);

		// The target keeps a pointer to this object and hands the same one back, so the matrices
		// must live until the borrowing is ended with a null pointer.
		target->setSharedViewMatrices(&borrowed);
		EXPECT_EQ(&target->viewMatrices(), &borrowed);
		EXPECT_FLOAT_EQ(target->viewDistance(), 250.0F);

		// The change goes to the target's own matrices while the borrowed ones answer. It is
		// therefore invisible now, leaves the lender at 250, and shows as 900 once the borrowing
		// ends.
		target->setViewDistance(900.0F);
		EXPECT_FLOAT_EQ(target->viewDistance(), 250.0F);
		EXPECT_FLOAT_EQ(borrowed.farPlane(), 250.0F);

		target->setSharedViewMatrices(nullptr);
		EXPECT_FLOAT_EQ(target->viewDistance(), 900.0F);

		/* The source's kind is taken; a nearest distance that is not positive changes nothing. */
		target->updateVideoDeviceProperties(0.5F, 300.0F, true);
		EXPECT_TRUE(target->isOrthographicProjection());
		EXPECT_FLOAT_EQ(target->viewMatrices().nearPlane(), 0.5F);
		// The ratio comes from the target's extent: 32 / 32 = 1.
		EXPECT_FLOAT_EQ(target->aspectRatio(), 1.0F);
	}

	TEST_F(SceneRenderTargetTest, ThePassesAndFramebuffersTakeThePresentAttachmentsAndTheResumePassKeepsTheContents)
	{
		// Three layouts: colour with depth, everything, and colour with normals but no depth.
		for ( const auto & target : {makeTarget(None, None, None, None, None, Depth), makeTarget(RGBA8, RGBA8, RGBA8, RGBA8, RGBA8, Depth), makeTarget(RGBA8, None, None, None, None, None)} )
		{
			ASSERT_TRUE(target->createRenderTarget(this->renderer()));

			// There is one clear value per attachment, so the size of this list, 2, 7 and 2 for
			// the three targets, is also the count due in the framebuffers and passes.
			const auto expected = target->clearValues(distinctPalette()).size();

			for ( const auto * framebuffer : {target->framebuffer(), target->resumeFramebuffer(), target->postProcessFramebuffer()} )
			{
				ASSERT_NE(framebuffer, nullptr);
				EXPECT_EQ(framebuffer->attachments().size(), expected);
				EXPECT_EQ(framebuffer->renderPass()->attachments().size(), expected);
			}

			const bool withDepth = target->depthStencilFormat() != None;

			EXPECT_EQ(target->framebuffer()->renderPass()->subPasses()[0].hasDepthStencilAttachment(), withDepth);
			EXPECT_EQ(target->depthStencilImage() != nullptr, withDepth);

			// Loading needs a defined starting layout, since Vulkan may discard the contents of an
			// image that starts as undefined. With equal first and last layouts, the pass leaves
			// the images ready to be resumed again.
			for ( const auto & attachment : target->resumeFramebuffer()->renderPass()->attachments() )
			{
				EXPECT_EQ(attachment.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
				EXPECT_EQ(attachment.initialLayout, attachment.finalLayout);
				EXPECT_NE(attachment.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
			}

			// A pass that clears has no use for the old contents, so it may start from the
			// undefined layout, which also suits images that were just created.
			for ( const auto & attachment : target->framebuffer()->renderPass()->attachments() )
			{
				EXPECT_EQ(attachment.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
				EXPECT_EQ(attachment.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
			}

			EXPECT_EQ(target->postProcessFramebuffer()->renderPass()->dependencies().size(), 2U);

			// The target object survives the call, but its getters return null and it is no longer
			// ready, so pointers taken from it before must not be used after this.
			EXPECT_TRUE(target->destroyRenderTarget());
			EXPECT_FALSE(target->isReadyForRendering());
			EXPECT_EQ(target->framebuffer(), nullptr);
			EXPECT_EQ(target->colorImage(), nullptr);
		}
	}

	TEST_F(SceneRenderTargetTest, TheScenePassClearsEveryAttachmentAndDrawsAndTheResumeAndPostProcessPassesKeepIt)
	{
		/* A depth format with stencil: the passes must carry both aspects through their layouts. */
		const auto target = makeTarget(RGBA8, RGBA8, RGBA8, RGBA8, RGBA8, VK_FORMAT_D32_SFLOAT_S8_UINT);
		ASSERT_TRUE(target->createRenderTarget(this->renderer()));

		const Tests::TargetPainter painter{this->renderer()};
		const auto palette = distinctPalette();
		const auto clears = target->clearValues(palette);

		// With no pipeline nothing is drawn, so what the images hold afterwards comes from the
		// pass's clears alone.
		ASSERT_TRUE(painter.render(*target, *target->framebuffer(), std::span{clears.data(), clears.size()}, nullptr));

		/* Each colour image holds its own clear value. */
		const std::array< const VkClearValue *, SceneRenderTarget::ColorSlotCount > expected{&palette.color, &palette.normals, &palette.materialProperties, &palette.albedo, &palette.velocity, &palette.reactive};

		// The expected values stand in slot order, so the same number picks both the image and its
		// clear value.
		for ( uint32_t slot = SceneRenderTarget::Color; slot < SceneRenderTarget::ColorSlotCount; ++slot )
		{
			SCOPED_TRACE(::testing::Message() << "slot " << slot);

			// The layout named here has to be the one the scene pass left the image in, or the
			// read-back could return undefined contents.
			const auto pixels = painter.readColorLayer(*target->image(static_cast< SceneRenderTarget::ColorSlot >(slot)), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0);
			ASSERT_FALSE(pixels.empty());
			// Byte offset of the centre pixel with rows packed without padding: (16 * 32 + 16) * 4
			// = 2112.
			expectPixel(pixels.data() + (Size / 2 * Size + Size / 2) * 4, expected[slot]->color.float32, 4);
		}

		/* The resume pass loads: a triangle drawn through it lands over the first pass's clear. */
		const auto pipeline = painter.makePipeline(*target, *target->resumeFramebuffer());
		// The clear values are passed again, but Vulkan ignores them for attachments that load
		// their contents.
		ASSERT_TRUE(painter.render(*target, *target->resumeFramebuffer(), std::span{clears.data(), clears.size()}, pipeline.get()));

		/* The post-process pass loads and stores without drawing: the contents stay. */
		ASSERT_TRUE(painter.render(*target, *target->postProcessFramebuffer(), std::span{clears.data(), clears.size()}, nullptr));
		// Records that the images now hold a frame; a target that has been neither rendered nor
		// marked refuses to be captured.
		target->markRendered();

		RenderTarget::Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(target->capture(this->renderer().transferManager(), 0, true, true, false, pixmaps));
		ASSERT_EQ(pixmaps[0].width(), Size);
		// The triangle covers the centre, while the first pixel of the first row lies outside it
		// and still has the clear colour. With alpha kept, a pixel takes 4 bytes.
		expectPixel(pixmaps[0].row(Size / 2) + Size / 2 * 4, Green.data(), 4);
		expectPixel(pixmaps[0].row(0), ClearColor.data(), 4);
		// Depth is read as 8 bits in the second pixmap. The cleared corner, at 1.0, gives 255, and
		// 128 at the centre matches a triangle at depth 0.5, or 127.5 rounded up.
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 128);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);
	}

	TEST_F(SceneRenderTargetTest, CaptureWarnsAboutLayersReadsNoDepthWithoutOneAndFailsOnAnUnreadableColour)
	{
		const auto noDepth = makeTarget(None, None, None, None, None, None);
		const auto halfFloat = makeTarget(None, None, None, None, None, Depth, VK_FORMAT_R16G16B16A16_SFLOAT);

		for ( const auto & target : {noDepth, halfFloat} )
		{
			ASSERT_TRUE(target->createRenderTarget(this->renderer()));
		}

		const Tests::TargetPainter painter{this->renderer()};
		auto & transfers = this->renderer().transferManager();
		RenderTarget::Abstract::CapturePixmaps pixmaps;
		Tests::TraceCapture traces;

		// The images exist at this point but nothing has been rendered into them, and the capture
		// returns false.
		EXPECT_FALSE(noDepth->capture(transfers, 0, false, true, false, pixmaps));

		for ( const auto & target : {noDepth, halfFloat} )
		{
			const auto clears = target->clearValues(distinctPalette());
			ASSERT_TRUE(painter.render(*target, *target->framebuffer(), std::span{clears.data(), clears.size()}, nullptr));
			target->markRendered();
		}

		// The missing layer is replaced by layer 0 with a warning and the capture succeeds.
		// Without alpha the colour has 3 channels. Depth was asked for as well, but its absence
		// leaves the second pixmap invalid instead of making the call fail.
		ASSERT_TRUE(noDepth->capture(transfers, 2, false, true, false, pixmaps));
		EXPECT_EQ(pixmaps[0].channelCount(), 3U);
		expectPixel(pixmaps[0].row(0), ClearColor.data(), 3);
		EXPECT_FALSE(pixmaps[1].isValid());
		EXPECT_EQ(traces.count(Base::Severity::Warning, "SceneRenderTarget", "SceneRenderTarget does not support layered images. Layer 2 requested, using layer 0 instead for '" + noDepth->id() + "'."), 1U);

		// This target renders normally, yet its half-float colour cannot be captured. Unlike a
		// missing depth, a colour that cannot be read makes the whole capture fail.
		EXPECT_FALSE(halfFloat->capture(transfers, 0, false, true, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Error, "SceneRenderTarget", "Failed to capture color buffer for '" + halfFloat->id() + "' !"), 1U);
	}

	/* As the renderer builds it: from the swap chain's extent and formats, drawing with the swap chain's view matrices. */
	TEST(SceneRenderTargetFromSwapChain, IsBuiltFromTheSwapChainAndDrawsWithItsViewMatrices)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		const auto & swapChain = renderer.swapChain();
		// A window-less renderer still has a swap chain, from which the size, formats and matrices
		// below are taken.
		ASSERT_NE(swapChain, nullptr);

		const auto viewDistance = renderer.primaryServices().settings().get< float >(Vulkan::GraphicsViewDistanceKey, Vulkan::DefaultGraphicsViewDistance);
		const auto target = std::make_shared< SceneRenderTarget >("SceneRenderTarget", swapChain->width(), swapChain->height(), swapChain->colorFormat(), None, None, None, None, None, swapChain->depthStencilFormat(), viewDistance);

		ASSERT_TRUE(target->createRenderTarget(renderer));
		// From here the view distance is answered by the swap chain's far plane, and the distance
		// given to the constructor stays in the target's own matrices.
		target->setSharedViewMatrices(&swapChain->viewMatrices());

		EXPECT_EQ(target->extent().width, swapChain->width());
		EXPECT_EQ(target->extent().height, swapChain->height());
		EXPECT_EQ(&target->viewMatrices(), &swapChain->viewMatrices());
		EXPECT_FLOAT_EQ(target->viewDistance(), swapChain->viewMatrices().farPlane());

		/* Magenta and green read the same whatever the channel order or the sRGB encoding of the chain's format. */
		SceneRenderTarget::ClearPalette palette;
		// The sRGB curve maps 0 to 0 and 1 to 1, and exchanging red and blue changes neither
		// colour, so one expectation fits the formats a swap chain may have.
		palette.color = colorValue(1.0F, 0.0F, 1.0F, 1.0F);
		palette.depthStencil.depthStencil = {1.0F, 0};
		const auto clears = target->clearValues(palette);

		const Tests::TargetPainter painter{renderer};
		// The pipeline is made from the same framebuffer it is used with, because a Vulkan
		// pipeline has to be compatible with the render pass it runs in.
		const auto pipeline = painter.makePipeline(*target, *target->framebuffer());
		ASSERT_TRUE(painter.render(*target, *target->framebuffer(), std::span{clears.data(), clears.size()}, pipeline.get()));
		target->markRendered();

		RenderTarget::Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(target->capture(renderer.transferManager(), 0, false, true, false, pixmaps));
		ASSERT_EQ(pixmaps[0].width(), swapChain->width());

		constexpr std::array< float, 4 > Magenta{1.0F, 0.0F, 1.0F, 1.0F};
		const auto width = pixmaps[0].width();
		const auto height = pixmaps[0].height();
		// Without alpha a pixel is 3 bytes wide, so columns are multiplied by 3 here. The centre
		// is covered by the triangle, and two opposite corners, first pixel and last, keep the
		// clear colour.
		expectPixel(pixmaps[0].row(height / 2) + width / 2 * 3, Green.data(), 3);
		expectPixel(pixmaps[0].row(0), Magenta.data(), 3);
		expectPixel(pixmaps[0].row(height - 1) + (width - 1) * 3, Magenta.data(), 3);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], width / 2, height / 2, 0), 128);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);

		// Released while the renderer is still running, since the images and framebuffers belong
		// to its device.
		EXPECT_TRUE(target->destroyRenderTarget());
	}
}
