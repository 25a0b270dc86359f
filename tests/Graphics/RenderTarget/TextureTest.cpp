/*
 * Runs flat and cube texture targets on a live renderer and checks the pixels, samplers, layouts
 * and messages that come back. The drawing tests share one path: create the target on the
 * fixture's renderer, let a painter run a pass into its framebuffer, then read the result through
 * capture() or straight from the image. Creation has to come first, since the framebuffer, image
 * and sampler are taken from the created target. Messages are counted by a trace capture opened
 * before the call expected to emit them. The remaining tests check precisions, mip levels,
 * projection values or sampler settings without drawing.
 */
#include <array>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		// As bytes this is 51, 102, 153 and 255: the four values differ, so swapped channels fail
		// the comparison.
		constexpr std::array< float, 4 > ClearColor{0.2F, 0.4F, 0.6F, 1.0F};
		constexpr auto ShaderRead{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};

		/* A pixel of RGBA8 bytes against a colour of floats, one step of rounding allowed. */
		void
		expectPixel (const uint8_t * rgba, const std::array< float, 4 > & expected, size_t channels = 4)
		{
			// Callers pass 3 for a capture without alpha, which keeps the read inside the pixel.
			// An expected 0.2 becomes 51, so bytes 50 to 52 pass.
			for ( size_t channel = 0; channel < channels; ++channel )
			{
				EXPECT_NEAR(rgba[channel], expected[channel] * 255.0F, 1.0F) << "channel " << channel;
			}
		}

		class TextureTargetTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure in SetUp keeps the test body from running, so the tests use
					// renderer() without checking it.
					ASSERT_TRUE(m_harness.start());
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	TEST_F(TextureTargetTest, ColourChannelsFillRedGreenBlueThenAlphaAndNoChannelIsRefused)
	{
		struct Case
		{
			uint32_t channels;
			std::array< uint32_t, 4 > bits;
		};

		// Channels fill from the left: asking for 3 gives 8, 8, 8, 0.
		for ( const auto & [channels, bits] : {Case{1, {8, 0, 0, 0}}, Case{2, {8, 8, 0, 0}}, Case{3, {8, 8, 8, 0}}, Case{4, {8, 8, 8, 8}}, Case{0, {0, 0, 0, 0}}} )
		{
			SCOPED_TRACE(::testing::Message() << channels << " channels");

			const auto target = std::make_shared< Texture2D >("Mirror", 16, 16, channels, 100.0F, false);
			const auto & precisions = target->precisions();

			EXPECT_EQ((std::array< uint32_t, 4 >{precisions.redBits(), precisions.greenBits(), precisions.blueBits(), precisions.alphaBits()}), bits);
			EXPECT_EQ(precisions.depthBits(), 32U);
			EXPECT_EQ(target->videoType(), 2);
			EXPECT_FALSE(target->isRenderedEveryFrame());

			// A target without channels can be built; the refusal comes from createRenderTarget(),
			// with one error carrying the id.
			if ( channels == 0 )
			{
				Tests::TraceCapture traces;

				EXPECT_FALSE(target->createRenderTarget(this->renderer()));
				EXPECT_EQ(traces.count(Base::Severity::Error, "Texture", "No color bits requested for texture '" + target->id() + "' !"), 1U);
			}
		}
	}

	TEST_F(TextureTargetTest, AHighRangeCubemapLowersThePreExposureAndAConvolvedOneGetsAMipChain)
	{
		// The last argument is the bits per colour channel: 16 brings the pre-exposure to 1/16,
		// while 8 keeps the value of a default-built matrices block.
		EXPECT_FLOAT_EQ(TextureCubemap("Probe", 16, 4, 100.0F, false, 16).viewMatrices().preExposure(), 0.0625F);
		EXPECT_FLOAT_EQ(TextureCubemap("Probe", 16, 4, 100.0F, false, 8).viewMatrices().preExposure(), ViewMatrices3DUBO{}.preExposure());

		// Resolution 16 gives the full chain 16, 8, 4, 2, 1, so 5 levels. 512 would reach 10 that
		// way but is held to 6, ending at 16.
		for ( const auto & [resolution, levels] : {std::pair{512U, 6U}, std::pair{16U, 5U}, std::pair{1U, 1U}} )
		{
			TextureCubemap probe{"Probe", resolution, 4, 100.0F, false, 8};

			EXPECT_EQ(probe.colorMipLevels(), 1U);
			probe.setProbeConvolution(true);
			EXPECT_EQ(probe.colorMipLevels(), levels) << resolution;
		}

		/* An 8-bit probe cannot take the convolution's RGBA16F writes: it is created with its chain, says it stays
		 * sharp and is sampled at its level 0 alone. */
		for ( const auto & [resolution, levels] : {std::pair{16U, 5U}, std::pair{1U, 1U}} )
		{
			SCOPED_TRACE(::testing::Message() << "resolution " << resolution);

			const auto probe = std::make_shared< TextureCubemap >("Probe", resolution, 4, 100.0F, false, 8);
			// Must precede createRenderTarget(), which allocates the image with the level count
			// known at that moment.
			probe->setProbeConvolution(true);

			Tests::TraceCapture traces;
			ASSERT_TRUE(probe->createRenderTarget(this->renderer()));

			EXPECT_EQ(probe->image()->mipLevels(), levels);
			EXPECT_NE(probe->image()->usage() & VK_IMAGE_USAGE_STORAGE_BIT, 0U);
			EXPECT_EQ(probe->imageView()->createInfo().viewType, VK_IMAGE_VIEW_TYPE_CUBE);
			if ( levels > 1 )
			{
				EXPECT_EQ(probe->imageView()->createInfo().subresourceRange.levelCount, 1U);
			}

			EXPECT_EQ(probe->probeConvolver(), nullptr);
			EXPECT_EQ(probe->sampler()->createInfo().addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(probe->sampler()->createInfo().mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
			// The missing convolver is an error only when there are further levels to fill:
			// resolution 16 logs it once, resolution 1 stays silent.
			EXPECT_EQ(traces.count(Base::Severity::Error, "Texture", "Unable to create the GGX probe convolver for '" + probe->id() + "' \u2014 the probe will stay mirror-sharp."), levels > 1 ? 1U : 0U);
		}
	}

	TEST_F(TextureTargetTest, ATwoDimensionalTargetIsDrawnSampledAndCaptured)
	{
		/* Not square: a viewport that swapped or missed a side would move the triangle off the centre or the corners. */
		const auto target = std::make_shared< Texture2D >("Mirror", 32, 16, 4, 100.0F, false);
		ASSERT_TRUE(target->createRenderTarget(this->renderer()));
		EXPECT_TRUE(target->isCreated());
		EXPECT_FLOAT_EQ(target->aspectRatio(), 2.0F);

		const auto set = Tests::makeSamplerSet(this->renderer());
		// The descriptor can be written as soon as the target exists, before a pass has rendered
		// into it.
		EXPECT_TRUE(target->writeCombinedImageSampler(*set, 0));

		const Tests::TargetPainter painter{this->renderer()};
		const auto pipeline = painter.makePipeline(*target, *target->framebuffer());
		const auto clears = Tests::TargetPainter::clearValues(ClearColor);
		ASSERT_TRUE(painter.render(*target, *target->framebuffer(), clears, pipeline.get()));

		auto & transfers = this->renderer().transferManager();
		Abstract::CapturePixmaps pixmaps;

		// The three flags ask for kept alpha, depth and stencil. Colour lands in slot 0 and depth
		// in slot 1.
		ASSERT_TRUE(target->capture(transfers, 0, false, true, false, pixmaps));
		ASSERT_EQ(pixmaps[0].channelCount(), 3U);
		ASSERT_EQ(pixmaps[0].width(), 32U);
		ASSERT_EQ(pixmaps[0].height(), 16U);

		// Three bytes per pixel because this capture drops alpha: (16, 8) is 48 bytes into row 8.
		// The offset would be wrong for the four-channel pixmap captured later.
		const auto pixel = [&] (uint32_t x, uint32_t y) { return pixmaps[0].row(y) + static_cast< size_t >(x) * 3; };

		expectPixel(pixel(16, 8), {0.0F, 1.0F, 0.0F, 1.0F}, 3);

		for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{31U, 0U}, std::pair{0U, 15U}, std::pair{31U, 15U}} )
		{
			SCOPED_TRACE(::testing::Message() << "corner " << x << ", " << y);
			expectPixel(pixel(x, y), ClearColor, 3);
		}

		// Depth is read as a byte: 128 under the triangle, about halfway through the range, and
		// 255 in a corner it leaves uncovered.
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 16, 8, 0), 128);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);

		/* Kept alpha: the pixmap as downloaded; a second capture finds the image where the first left it. */
		ASSERT_TRUE(target->capture(transfers, 0, true, false, false, pixmaps));
		EXPECT_EQ(pixmaps[0].channelCount(), 4U);
		expectPixel(pixmaps[0].row(0), ClearColor);

		/* Another pass starts from the resting layout. */
		ASSERT_TRUE(painter.render(*target, *target->framebuffer(), Tests::TargetPainter::clearValues({1.0F, 0.0F, 0.0F, 1.0F}), nullptr));
		// That pass had no pipeline, so it only cleared. Red here proves the image was written
		// again after the two captures.
		expectPixel(painter.readColorLayer(*target->image(), ShaderRead, 0).data(), {1.0F, 0.0F, 0.0F, 1.0F});

		Tests::TraceCapture traces;
		// A layer out of range is not fatal for a flat texture: the capture succeeds on layer 0
		// with one warning.
		EXPECT_TRUE(target->capture(transfers, 2, false, false, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Warning, "Texture", "Single-layer texture does not support layer 2. Using layer 0 instead for texture '" + target->id() + "'."), 1U);
	}

	TEST_F(TextureTargetTest, ALaterPassSamplesWhatWasRendered)
	{
		const auto target = std::make_shared< Texture2D >("Mirror", 32, 32, 4, 100.0F, false);
		const auto reader = std::make_shared< View2D >("Reader", 32, 32, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
		ASSERT_TRUE(target->createRenderTarget(this->renderer()));
		ASSERT_TRUE(reader->createRenderTarget(this->renderer()));

		const Tests::TargetPainter painter{this->renderer()};
		const auto pipeline = painter.makePipeline(*target, *target->framebuffer());
		ASSERT_TRUE(painter.render(*target, *target->framebuffer(), Tests::TargetPainter::clearValues(ClearColor), pipeline.get()));

		const auto set = Tests::makeSamplerSet(this->renderer());
		ASSERT_TRUE(target->writeCombinedImageSampler(*set, 0));
		// The strings give the sampler type and the expression for the fragment's colour. Both
		// targets are 32 x 32, so the reader should match the target pixel for pixel.
		ASSERT_TRUE(painter.renderFullScreen(*reader, "sampler2D", "texture(uTexture, uv)", *set));
		// A view refuses capture until it has been rendered, so the test sets the mark after its
		// own pass. The texture targets are captured without this step.
		reader->markRendered();

		Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(reader->capture(this->renderer().transferManager(), 0, true, false, false, pixmaps));
		expectPixel(pixmaps[0].row(16) + 16 * 4, {0.0F, 1.0F, 0.0F, 1.0F});
		expectPixel(pixmaps[0].row(0), ClearColor);
		expectPixel(pixmaps[0].row(31) + 31 * 4, ClearColor);
	}

	/* One six-view pass, or one pass per face where the device loses clipped primitives past the first view: either way a
	 * triangle cut by the near plane reaches every face, each in its own colour. */
	TEST_F(TextureTargetTest, ACubemapDrawsItsSixFacesWithTheNearPlaneClippingEachOne)
	{
		const auto target = std::make_shared< TextureCubemap >("Probe", 16, 4, 100.0F, false, 8);
		// Opened before creation, because the message about how the faces are drawn is emitted
		// there.
		Tests::TraceCapture creationTraces;
		ASSERT_TRUE(target->createRenderTarget(this->renderer()));

		EXPECT_EQ(target->colorImageView()->createInfo().viewType, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
		EXPECT_EQ(target->imageView()->createInfo().viewType, VK_IMAGE_VIEW_TYPE_CUBE);
		EXPECT_EQ(target->depthStencilImage()->arrayLayers(), 6U);

		// The device decides which path runs, and the expectations follow its answer, so the test
		// holds on both kinds of device.
		const bool facePasses = this->renderer().device()->multiviewLosesClippedPrimitives();
		ASSERT_EQ(target->drawsFacesOneByOne(), facePasses);
		ASSERT_EQ(target->layerPassCount(), facePasses ? 6U : 1U);
		// In either mode framebuffer() is that of pass 0: with multiview it covers six faces,
		// otherwise just the first.
		EXPECT_EQ(target->framebuffer(), target->layerFramebuffer(0));
		EXPECT_EQ(target->framebuffer()->renderPass()->isMultiviewEnabled(), !facePasses);
		EXPECT_EQ(creationTraces.anyContains("multiview pass into its first view only: the cubemap 'Probe"), facePasses);

		const Tests::TargetPainter painter{this->renderer()};
		ASSERT_TRUE(painter.drawNearClippedFaces(*target, Tests::TargetPainter::clearValues(ClearColor)));

		for ( uint32_t face = 0; face < 6; ++face )
		{
			Tests::expectNearClippedFace(painter.readColorLayer(*target->image(), ShaderRead, face), 16, face, ClearColor);
		}

		if ( facePasses )
		{
			Tests::TraceCapture traces;
			// Valid pass indexes are 0 to 5; one past the end gives a null framebuffer and one
			// error.
			EXPECT_EQ(target->layerFramebuffer(6), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, TextureCubemap::TracerTag, "Cube face pass index overflow !"), 1U);
		}

		auto & transfers = this->renderer().transferManager();
		Abstract::CapturePixmaps pixmaps;
		Tests::TraceCapture traces;

		ASSERT_TRUE(target->capture(transfers, 5, true, false, false, pixmaps));
		expectPixel(pixmaps[0].row(1) + 1 * 4, {Tests::faceRed(5), 1.0F, 0.0F, 1.0F});
		// With real layers to choose from, a bad index fails the call instead of falling back to
		// layer 0 as a flat texture does.
		EXPECT_FALSE(target->capture(transfers, 6, false, false, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Error, "Texture", "Invalid layer index 6 (max: 5) for texture '" + target->id() + "' !"), 1U);
	}

	TEST_F(TextureTargetTest, ATargetTakesTheSourcesProjectionKindAndIgnoresNonPositiveNearestDistances)
	{
		const auto target = std::make_shared< Texture2D >("Mirror", 32, 32, 4, 100.0F, false);
		auto & viewMatrices = target->typedViewMatrices();
		const auto nearest = viewMatrices.nearestObjectDistance();

		// The target is not created on the renderer here: its projection values can be set and
		// read without it.
		target->updateVideoDeviceProperties(0.5F, 40.0F, true);
		EXPECT_TRUE(target->isOrthographicProjection());
		EXPECT_FLOAT_EQ(viewMatrices.nearPlane(), 0.5F);
		EXPECT_FLOAT_EQ(target->viewDistance(), 40.0F);

		for ( const float distance : {0.0F, -3.0F} )
		{
			target->updateNearestObjectDistance(distance);
			EXPECT_FLOAT_EQ(viewMatrices.nearestObjectDistance(), nearest);
		}

		target->updateNearestObjectDistance(2.5F);
		EXPECT_FLOAT_EQ(viewMatrices.nearestObjectDistance(), 2.5F);
	}

	TEST_F(TextureTargetTest, TheSamplerFollowsTheTextureSettings)
	{
		auto & settings = this->renderer().primaryServices().settings();

		// The sampler is built from the settings during createRenderTarget(), so the keys have to
		// be set first.
		for ( const auto * key : {Texture2D::MagFilterKey, Texture2D::MinFilterKey, Texture2D::MipFilterKey} )
		{
			ASSERT_TRUE(settings.set< std::string >(key, "linear"));
		}

		ASSERT_TRUE(settings.set< float >(Texture2D::AnisotropyLevelsKey, 8.0F));

		const auto target = std::make_shared< Texture2D >("Mirror", 16, 16, 4, 100.0F, false);
		ASSERT_TRUE(target->createRenderTarget(this->renderer()));

		const auto & createInfo = target->sampler()->createInfo();
		const auto & device = *this->renderer().device();

		EXPECT_EQ(createInfo.magFilter, VK_FILTER_LINEAR);
		EXPECT_EQ(createInfo.minFilter, VK_FILTER_LINEAR);
		EXPECT_EQ(createInfo.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
		EXPECT_FLOAT_EQ(createInfo.maxLod, 1.0F);

		if ( device.samplerAnisotropyEnabled() )
		{
			EXPECT_EQ(createInfo.anisotropyEnable, VK_TRUE);
			// The setting is clamped to the device limit: 8 stays 8 under a limit of 16 and would
			// become 4 under a limit of 4.
			EXPECT_FLOAT_EQ(createInfo.maxAnisotropy, std::min(8.0F, device.physicalDevice()->properties().properties.limits.maxSamplerAnisotropy));
		}
		else
		{
			EXPECT_EQ(createInfo.anisotropyEnable, VK_FALSE);
			EXPECT_FLOAT_EQ(createInfo.maxAnisotropy, 1.0F);
		}

		/* Equal descriptions share the sampler. */
		const auto other = std::make_shared< Texture2D >("Screen", 16, 16, 3, 100.0F, false);
		ASSERT_TRUE(other->createRenderTarget(this->renderer()));
		// Name and channel count differ, but neither changes the sampler's description, so both
		// targets hold the same object.
		EXPECT_EQ(other->sampler(), target->sampler());
	}
}
