/*
 * Checks, on a real device started without a window, that GPU-written textures get the image,
 * views and sampler their role or constructor arguments ask for. The fixture starts a renderer for
 * each test and captures its traces, so a refused creation can be checked by its message as well
 * as by its return value. Each test then follows a texture's life: state before create(), the
 * Vulkan create infos after it, and, where creation succeeds or is refused, what remains after
 * destroy() or a second attempt. The expected values sit in small tables, and one loop body checks
 * them all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graphics/IBLTexture.hpp"
#include "Graphics/StorageTextures.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// GoogleTest builds a new fixture object for each test, so no renderer, texture or
		// captured trace carries over from one test to the next.
		class GPUMadeTextureTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here makes GoogleTest skip the test body, so the tests can
					// use the renderer without checking it again.
					ASSERT_TRUE(m_harness.start());
				}

				void
				TearDown () override
				{
					// TearDown() runs even when SetUp() failed, and then there may be no device to
					// wait for.
					if ( m_harness.renderer().device() != nullptr )
					{
						m_harness.renderer().device()->waitIdle("GPUMadeTextureTest");
					}
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				// Constructed with the fixture, before SetUp() runs, so it already exists while
				// the renderer starts. Being declared last, it is destroyed before the harness.
				Tests::TraceCapture m_traces;
		};

		// One row of expectations per role. The size is the side of the square base level, and the
		// magnification filter also stands for the minification filter, which is checked against
		// the same field.
		struct RoleCase
		{
			IBLTexture::Role role;
			const char * name;
			uint32_t size;
			uint32_t levels;
			const char * sampler;
			VkFilter magFilter;
			VkSamplerMipmapMode mipmapMode;
			VkSamplerAddressMode addressMode;
			// 0 pins sampling to the base level, while 1000 is Vulkan's "no clamp" value and
			// leaves the whole mip chain reachable.
			float maxLod;
		};
	}

	TEST_F(GPUMadeTextureTest, EachIBLRoleMakesItsImageViewsAndSampler)
	{
		using enum IBLTexture::Role;

		// The level counts differ in where the chain stops: 128 with 6 levels goes 128, 64, 32,
		// 16, 8, 4, while 64 with 7 levels goes all the way down to 1.
		const std::vector< RoleCase > cases{
			{BRDFLut, "BRDFLut", 128, 1, "IBLBrdfLut", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0F},
			{IrradianceCubemap, "IrradianceCubemap", 32, 1, "IBLIrradiance", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT, 0.0F},
			{PrefilteredCubemap, "PrefilteredCubemap", 128, 6, "IBLPrefiltered", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1000.0F},
			{EnvironmentCapture, "EnvironmentCapture", 64, 7, "IBLPrefiltered", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1000.0F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			IBLTexture texture{test.role};
			const bool cubemap = test.role != BRDFLut;
			const uint32_t layers = cubemap ? 6 : 1;

			EXPECT_STREQ(IBLTexture::parameters(test.role).name, test.name);
			// Before creation there are no levels, so even level 0 has no storage view.
			EXPECT_EQ(texture.mipLevels(), 0U);
			EXPECT_EQ(texture.storageView(0), nullptr);
			EXPECT_FALSE(texture.isCreated());

			// Fatal on failure, because the checks below dereference the image, the views and the
			// sampler.
			ASSERT_TRUE(texture.create(m_harness.renderer()));
			ASSERT_TRUE(texture.isCreated());

			/* The image: RGBA16F, square, the role's levels; only the capture accepts transfer writes. */
			const auto & image = *texture.image();
			EXPECT_EQ(image.format(), VK_FORMAT_R16G16B16A16_SFLOAT);
			EXPECT_EQ(image.width(), test.size);
			EXPECT_EQ(image.height(), test.size);
			EXPECT_EQ(image.mipLevels(), test.levels);
			EXPECT_EQ(texture.mipLevels(), test.levels);
			EXPECT_EQ(image.arrayLayers(), layers);
			// Vulkan demands this flag on an image before a cube view can be made from it.
			EXPECT_EQ((image.createInfo().flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0, cubemap);
			EXPECT_EQ((image.createInfo().usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0, test.role == EnvironmentCapture);
			// The mask leaves out the transfer destination bit, which depends on the role and is
			// checked above. The three others must all be present.
			EXPECT_EQ(image.createInfo().usage & (VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT),
				VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT});

			/* The texture contract. */
			EXPECT_EQ(texture.type(), cubemap ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D);
			EXPECT_EQ(texture.dimensions(), cubemap ? 3U : 2U);
			EXPECT_EQ(texture.isCubemapTexture(), cubemap);
			EXPECT_EQ(texture.request3DTextureCoordinates(), cubemap);
			EXPECT_EQ(texture.frameCount(), 1U);

			/* The sampled view covers everything; one storage view per level, a 2D array of the faces for a cubemap. */
			const auto & sampled = texture.imageView()->createInfo();
			EXPECT_EQ(sampled.viewType, texture.type());
			EXPECT_EQ(sampled.subresourceRange.levelCount, test.levels);
			EXPECT_EQ(sampled.subresourceRange.layerCount, layers);

			for ( uint32_t level = 0; level < test.levels; ++level )
			{
				const auto view = texture.storageView(level);
				ASSERT_NE(view, nullptr) << level;
				EXPECT_TRUE(view->isCreated());
				// Storage access addresses a cubemap's faces as layers 0 to 5, hence an array view
				// here where the sampled view is a cube.
				EXPECT_EQ(view->createInfo().viewType, cubemap ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D);
				EXPECT_EQ(view->createInfo().subresourceRange.baseMipLevel, level);
				EXPECT_EQ(view->createInfo().subresourceRange.levelCount, 1U);
				EXPECT_EQ(view->createInfo().subresourceRange.layerCount, layers);
				EXPECT_EQ(std::max(image.width() >> level, 1U), std::max(test.size >> level, 1U));
			}

			// One past the last level, such as 6 for the prefiltered role, must give null rather
			// than a view.
			EXPECT_EQ(texture.storageView(test.levels), nullptr);

			/* The sampler, shared by name and content. */
			const auto & sampler = texture.sampler()->createInfo();
			EXPECT_EQ(sampler.magFilter, test.magFilter);
			EXPECT_EQ(sampler.minFilter, test.magFilter);
			EXPECT_EQ(sampler.mipmapMode, test.mipmapMode);
			EXPECT_EQ(sampler.addressModeU, test.addressMode);
			EXPECT_EQ(sampler.addressModeW, test.addressMode);
			EXPECT_EQ(sampler.maxLod, test.maxLod);

			/* A second create makes nothing; destroy goes back to the constructed state, the role kept. */
			const auto kept = texture.image();
			EXPECT_TRUE(texture.create(m_harness.renderer()));
			EXPECT_EQ(texture.image(), kept);

			texture.destroy();
			EXPECT_FALSE(texture.isCreated());
			EXPECT_EQ(texture.mipLevels(), 0U);
			EXPECT_EQ(texture.storageView(0), nullptr);
			EXPECT_EQ(texture.role(), test.role);
			EXPECT_TRUE(texture.create(m_harness.renderer()));
		}

		/* The prefiltered and capture roles share one sampler. */
		IBLTexture prefiltered{PrefilteredCubemap};
		IBLTexture capture{EnvironmentCapture};
		ASSERT_TRUE(prefiltered.create(m_harness.renderer()));
		ASSERT_TRUE(capture.create(m_harness.renderer()));
		// Compares the sampler objects themselves, not their settings. Both textures are still
		// alive, so equal pointers really mean one shared sampler, although the images differ in
		// size and level count.
		EXPECT_EQ(prefiltered.sampler(), capture.sampler());
	}

	TEST_F(GPUMadeTextureTest, AnUnknownIBLRoleIsRefused)
	{
		// The value 4 matches no known role: the parameters fall back to the name "Unknown" and a
		// size of 0, and it is create() that refuses.
		IBLTexture texture{static_cast< IBLTexture::Role >(4)};

		EXPECT_STREQ(IBLTexture::parameters(texture.role()).name, "Unknown");
		EXPECT_EQ(IBLTexture::parameters(texture.role()).size, 0U);
		EXPECT_FALSE(texture.create(m_harness.renderer()));
		EXPECT_FALSE(texture.isCreated());
		EXPECT_TRUE(m_traces.anyContains("Unable to create the IBL texture image (Unknown) !"));

		// Destroying a texture whose creation failed must be harmless.
		texture.destroy();
	}

	TEST_F(GPUMadeTextureTest, StorageTexturesKeepTheirFormatWhileCreated)
	{
		// Unequal sides, 48 by 24, would reveal a swapped width and height.
		StorageTexture2D flat{"SkyView", VkExtent2D{48, 24}, VK_FORMAT_R16G16B16A16_SFLOAT};
		StorageTexture3D volume{"AerialPerspective", VkExtent3D{8, 8, 4}, VK_FORMAT_R16G16B16A16_SFLOAT};

		/* Before creation the format may change. */
		EXPECT_TRUE(flat.setFormat(VK_FORMAT_R32G32B32A32_SFLOAT));
		EXPECT_FALSE(flat.isCreated());

		ASSERT_TRUE(flat.create(m_harness.renderer()));
		ASSERT_TRUE(volume.create(m_harness.renderer()));

		// The base class pointer lets the 2D and the 3D texture go through the same checks. A 2D
		// extent is written with a depth of 1, as Vulkan stores it.
		struct Expectation
		{
			const StorageTexture * texture;
			VkImageType imageType;
			VkImageViewType viewType;
			VkExtent3D extent;
			VkFormat format;
			uint32_t dimensions;
		};

		for ( const auto & [texture, imageType, viewType, extent, format, dimensions] : {
			Expectation{&flat, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, {48, 24, 1}, VK_FORMAT_R32G32B32A32_SFLOAT, 2},
			Expectation{&volume, VK_IMAGE_TYPE_3D, VK_IMAGE_VIEW_TYPE_3D, {8, 8, 4}, VK_FORMAT_R16G16B16A16_SFLOAT, 3}} )
		{
			SCOPED_TRACE(texture->name());

			const auto & image = *texture->image();
			EXPECT_EQ(image.createInfo().imageType, imageType);
			EXPECT_EQ(image.createInfo().extent.width, extent.width);
			EXPECT_EQ(image.createInfo().extent.height, extent.height);
			EXPECT_EQ(image.createInfo().extent.depth, extent.depth);
			EXPECT_EQ(image.format(), format);
			EXPECT_EQ(image.mipLevels(), 1U);
			// Compared whole, not masked: unlike the IBL images, these carry no transfer usage at
			// all.
			EXPECT_EQ(image.createInfo().usage, VkImageUsageFlags{VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT});
			/* No transition at creation: the user moves the image out of the undefined layout. */
			EXPECT_EQ(image.currentLayout(), VK_IMAGE_LAYOUT_UNDEFINED);

			EXPECT_EQ(texture->type(), viewType);
			EXPECT_EQ(texture->dimensions(), dimensions);
			EXPECT_FALSE(texture->isCubemapTexture());
			EXPECT_EQ(texture->request3DTextureCoordinates(), dimensions == 3);
			ASSERT_NE(texture->storageView(), nullptr);
			// The view for shader writes and the one for sampling are separate objects, even
			// though both have the same type.
			EXPECT_NE(texture->storageView(), texture->imageView());
			EXPECT_EQ(texture->storageView()->createInfo().viewType, viewType);
			EXPECT_EQ(texture->imageView()->createInfo().viewType, viewType);

			const auto & sampler = texture->sampler()->createInfo();
			EXPECT_EQ(sampler.minFilter, VK_FILTER_LINEAR);
			EXPECT_EQ(sampler.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
			EXPECT_EQ(sampler.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			// W matters for the volume, whose third coordinate is a real axis.
			EXPECT_EQ(sampler.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(sampler.maxLod, 0.0F);
		}

		/* Created: the format stays. */
		EXPECT_FALSE(flat.setFormat(VK_FORMAT_R8G8B8A8_UNORM));
		EXPECT_EQ(flat.format(), VK_FORMAT_R32G32B32A32_SFLOAT);
		EXPECT_TRUE(m_traces.anyContains("The format of 'SkyView' cannot change once it is created !"));

		/* Destroyed: name, extent and format survive, the format may change and the texture be made again. */
		flat.destroy();
		EXPECT_FALSE(flat.isCreated());
		EXPECT_EQ(flat.extent().width, 48U);
		EXPECT_TRUE(flat.setFormat(VK_FORMAT_R8G8B8A8_UNORM));
		ASSERT_TRUE(flat.create(m_harness.renderer()));
		// The new image takes the format set between destroy() and create(), not the one it had
		// before.
		EXPECT_EQ(flat.image()->format(), VK_FORMAT_R8G8B8A8_UNORM);
	}

	TEST_F(GPUMadeTextureTest, AStorageTextureTheDeviceCannotMakeFailsWithItsName)
	{
		/* A depth format is no storage format. */
		StorageTexture2D texture{"Impossible", VkExtent2D{4, 4}, VK_FORMAT_D32_SFLOAT};

		EXPECT_FALSE(texture.create(m_harness.renderer()));
		EXPECT_FALSE(texture.isCreated());
		// Matches just the quoted name and the end of the message, whatever the text before it
		// says.
		EXPECT_TRUE(m_traces.anyContains("'Impossible' !"));

		/* Not created, so the format may be mended and the creation tried again. */
		EXPECT_TRUE(texture.setFormat(VK_FORMAT_R16G16B16A16_SFLOAT));
		// A failed creation must leave nothing behind that blocks the next one on the same object.
		EXPECT_TRUE(texture.create(m_harness.renderer()));
	}
}
