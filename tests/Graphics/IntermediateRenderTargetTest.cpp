/*
 * Exercises a render target on a real Vulkan device by making it, asking its accessors, drawing
 * into it and comparing texels on the CPU. Each test owns its local targets, while the fixture
 * supplies the renderer and the read-back path. readBack() lets the test record commands on the
 * target first, then hands the target to the fixture, and expectEveryTexel() checks the resulting
 * floats exactly. A target that is read back has to be created with the ReadBack usage, since
 * copying an image out needs it as a transfer source.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Support/EffectDrawing.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/RenderPass.hpp"

/*
 * The chain's offscreen colour target on the renderer: cleared and sampled-ready when made, its pass drawn into and
 * read back in the layout it ends in, made once until recreated, one sampler for every target, emptied by destroy().
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::EffectInputs;
		using Tests::Offscreen::FloatImage;

		// Width and height differ, so a target that swapped the two fails the size checks.
		constexpr uint32_t Width{16};
		constexpr uint32_t Height{12};
		constexpr auto HalfFloat{VK_FORMAT_R16G16B16A16_SFLOAT};
		/* Read back by the fixture, which copies the image out. */
		constexpr uint32_t ReadBack{VK_IMAGE_USAGE_TRANSFER_SRC_BIT};

		class IntermediateRenderTargetTest : public Tests::Offscreen::EffectTest
		{
			protected:

				IntermediateRenderTargetTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					/* The read-back goes through the fixture's inputs, which the target never reads. */
					const size_t texels = static_cast< size_t >(Width) * Height;
					// A fatal failure inside a helper leaves only that helper; the macro makes
					// SetUp() return as well, so later steps do not run on missing inputs.
					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
						.depth = std::vector< float >(texels, 1.0F),
						.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}}));
				}

				/* The target read back, after the recording (nothing by default) ran on it. */
				FloatImage
				readBack (const IntermediateRenderTarget & target, const std::function< void (const Vulkan::CommandBuffer &) > & record = {})
				{
					// The return type is spelled out because a lambda without it deduces a value,
					// not a reference to the caller's target.
					return this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs &) -> const Vulkan::TextureInterface & {
						// Calling an empty std::function throws, so the default argument has to be
						// skipped here.
						if ( record )
						{
							record(commandBuffer);
						}

						return target;
					});
				}

				// Walks the image as rows of four interleaved floats: texel 17, channel 2 is
				// element 70. The sizes are asserted first because the loop's bounds come from the
				// constants, not from the image.
				static void
				expectEveryTexel (const FloatImage & image, const std::array< float, 4 > & expected)
				{
					ASSERT_EQ(image.width(), Width);
					ASSERT_EQ(image.height(), Height);

					for ( size_t texel = 0; texel < static_cast< size_t >(Width) * Height; ++texel )
					{
						for ( size_t channel = 0; channel < 4; ++channel )
						{
							// Equality is exact, so callers pass values the target's format can
							// hold. The first mismatch ends the helper instead of reporting up to
							// 768 of them.
							ASSERT_EQ(image.data()[texel * 4 + channel], expected[channel]) << "texel " << texel << ", channel " << channel;
						}
					}
				}
		};
	}

	TEST_F(IntermediateRenderTargetTest, AFreshTargetIsClearedAndRestsInTheShaderReadLayout)
	{
		IntermediateRenderTarget target;
		ASSERT_TRUE(target.create(this->renderer(), Width, Height, HalfFloat, "Fresh", ReadBack));

		EXPECT_TRUE(target.isCreated());
		EXPECT_EQ(target.width(), Width);
		EXPECT_EQ(target.height(), Height);
		EXPECT_EQ(target.format(), HalfFloat);
		EXPECT_EQ(target.type(), VK_IMAGE_VIEW_TYPE_2D);
		EXPECT_EQ(target.dimensions(), 2U);
		EXPECT_FALSE(target.isCubemapTexture());
		EXPECT_FALSE(target.request3DTextureCoordinates());
		ASSERT_NE(target.image(), nullptr);
		EXPECT_EQ(target.image()->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		// The whole mask is compared: a lost flag fails, and so does one nobody asked for.
		EXPECT_EQ(target.image()->usage(), VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | ReadBack);

		expectEveryTexel(this->readBack(target), {0.0F, 0.0F, 0.0F, 0.0F});
	}

	/* What a fullscreen pass needs of it: its pass begun on its framebuffer over the whole target, written, and left
	 * where the next reader, a fragment shader, samples it. */
	TEST_F(IntermediateRenderTargetTest, ItsPassIsDrawnIntoAndEndsWhereAFragmentShaderReadsIt)
	{
		IntermediateRenderTarget target;
		ASSERT_TRUE(target.create(this->renderer(), Width, Height, HalfFloat, "Drawn", ReadBack));

		const auto & renderPass = *target.renderPass();
		ASSERT_EQ(renderPass.attachments().size(), 1U);
		const auto & attachment = renderPass.attachments()[0];
		EXPECT_EQ(attachment.format, HalfFloat);
		// The earlier content is not loaded, so whoever uses this pass must write the full target;
		// the clear below covers all of it.
		EXPECT_EQ(attachment.loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
		EXPECT_EQ(attachment.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
		EXPECT_EQ(attachment.finalLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		ASSERT_EQ(renderPass.dependencies().size(), 2U);
		// The first dependency makes the pass wait for fragment shaders still sampling the
		// previous content; the second makes the new colour visible to shader reads that follow.
		EXPECT_EQ(renderPass.dependencies()[0].srcStageMask, static_cast< VkPipelineStageFlags >(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT));
		EXPECT_EQ(renderPass.dependencies()[1].dstAccessMask, static_cast< VkAccessFlags >(VK_ACCESS_SHADER_READ_BIT));
		ASSERT_NE(target.framebuffer(), nullptr);

		const auto clearAttachments = this->vulkanFunction< PFN_vkCmdClearAttachments >("vkCmdClearAttachments");
		ASSERT_NE(clearAttachments, nullptr);

		/* Values a half float holds exactly. */
		const std::array< float, 4 > written{0.25F, 0.5F, 0.75F, 1.0F};
		// vkCmdClearAttachments is valid only inside a render pass and needs no pipeline, so it
		// stands in for a fullscreen draw between begin and end.
		const auto drawn = this->readBack(target, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			target.beginRenderPass(commandBuffer);

			VkClearAttachment clear{};
			clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
			clear.colorAttachment = 0;
			clear.clearValue.color = VkClearColorValue{{written[0], written[1], written[2], written[3]}};
			const VkClearRect rect{{{0, 0}, {Width, Height}}, 0, 1};
			clearAttachments(commandBuffer.handle(), 1, &clear, 1, &rect);

			// Ending the pass also moves the image to the attachment's final layout, so no barrier
			// of its own is recorded here.
			IntermediateRenderTarget::endRenderPass(commandBuffer);
		});

		expectEveryTexel(drawn, written);
	}

	TEST_F(IntermediateRenderTargetTest, CreatingAgainKeepsTheTargetAndRecreatingRebuildsItWithoutTheExtraUsage)
	{
		IntermediateRenderTarget target;
		ASSERT_TRUE(target.create(this->renderer(), Width, Height, HalfFloat, "Resized", ReadBack));
		// Kept to tell by identity whether the image was replaced: the same after a second
		// create(), another one after recreate().
		const auto firstImage = target.image();

		/* Another size or format: nothing changes. */
		EXPECT_TRUE(target.create(this->renderer(), 2 * Width, Height / 2, VK_FORMAT_R8G8B8A8_UNORM, "Resized"));
		EXPECT_EQ(target.image(), firstImage);
		EXPECT_EQ(target.width(), Width);
		EXPECT_EQ(target.height(), Height);
		EXPECT_EQ(target.format(), HalfFloat);

		ASSERT_TRUE(target.recreate(this->renderer(), 2 * Width, Height / 2, VK_FORMAT_R8G8B8A8_UNORM, "Resized"));
		EXPECT_TRUE(target.isCreated());
		EXPECT_NE(target.image(), firstImage);
		EXPECT_EQ(target.width(), 2 * Width);
		EXPECT_EQ(target.height(), Height / 2);
		EXPECT_EQ(target.format(), VK_FORMAT_R8G8B8A8_UNORM);
		EXPECT_EQ(target.image()->extent().width, 2 * Width);
		EXPECT_EQ(target.image()->usage() & ReadBack, 0U) << "recreate() kept the extra usage of the first create()";
	}

	TEST_F(IntermediateRenderTargetTest, TargetsOfOtherNamesAndFormatsShareOneSampler)
	{
		IntermediateRenderTarget colour;
		IntermediateRenderTarget mask;
		ASSERT_TRUE(colour.create(this->renderer(), Width, Height, HalfFloat, "Colour"));
		ASSERT_TRUE(mask.create(this->renderer(), Width / 2, Height / 2, VK_FORMAT_R8G8B8A8_UNORM, "Mask"));

		// Checked first because two missing samplers would compare equal.
		ASSERT_NE(colour.sampler(), nullptr);
		EXPECT_EQ(colour.sampler(), mask.sampler());
	}

	TEST_F(IntermediateRenderTargetTest, DestroyingEmptiesTheTargetAndItCanBeMadeAgain)
	{
		IntermediateRenderTarget never;
		// Destroying a target that was never created must leave it simply not created.
		never.destroy();
		EXPECT_FALSE(never.isCreated());

		IntermediateRenderTarget target;
		ASSERT_TRUE(target.create(this->renderer(), Width, Height, HalfFloat, "Emptied"));
		target.destroy();

		EXPECT_FALSE(target.isCreated());
		EXPECT_EQ(target.framebuffer(), nullptr);
		EXPECT_EQ(target.renderPass(), nullptr);
		EXPECT_EQ(target.image(), nullptr);
		EXPECT_EQ(target.imageView(), nullptr);
		EXPECT_EQ(target.sampler(), nullptr);
		EXPECT_EQ(target.width(), 0U);
		EXPECT_EQ(target.height(), 0U);
		EXPECT_EQ(target.format(), VK_FORMAT_UNDEFINED);

		// A second destroy() on an emptied target must not stand in the way of the create() that
		// follows, which adds ReadBack because this time the texels are checked.
		target.destroy();
		ASSERT_TRUE(target.create(this->renderer(), Width, Height, HalfFloat, "Emptied", ReadBack));
		expectEveryTexel(this->readBack(target), {0.0F, 0.0F, 0.0F, 0.0F});
	}
}
