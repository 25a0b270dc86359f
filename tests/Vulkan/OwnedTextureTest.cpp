#include <gtest/gtest.h>

#include <memory>

#include "Support/TextureDouble.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/OwnedTexture.hpp"
#include "Vulkan/Sampler.hpp"

using namespace Ovl::Vulkan;

namespace
{
	using OwnedTextureTest = Ovl::Tests::VulkanDeviceFixture;

	/** @brief A created 2D image, a view over it and a sampler, kept apart so that a test sees what a texture did to them. */
	struct Objects
	{
		std::shared_ptr< Image > image;
		std::shared_ptr< ImageView > view;
		std::shared_ptr< Sampler > sampler;
	};

	[[nodiscard]]
	Objects
	makeObjects (const std::shared_ptr< Device > & device)
	{
		Objects objects;
		objects.image = std::make_shared< Image >(device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{4, 4, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
		EXPECT_TRUE(objects.image->createOnHardware());
		objects.view = std::make_shared< ImageView >(objects.image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
		EXPECT_TRUE(objects.view->createOnHardware());
		objects.sampler = std::make_shared< Sampler >(device, Ovl::Tests::linearSamplerInfo());
		EXPECT_TRUE(objects.sampler->createOnHardware());

		return objects;
	}

	/** @brief A holder that makes its objects into the protected members, as the engine's textures do. */
	class MadeTexture final : public OwnedTexture
	{
		public:

			explicit MadeTexture (const Objects & objects) noexcept
				: OwnedTexture{Flat2D}
			{
				m_image = objects.image;
				m_imageView = objects.view;
				m_sampler = objects.sampler;
			}
	};
}

TEST(OwnedTextureShapeTest, AnswersTheShapeItWasGivenAndHoldsNothingYet)
{
	const OwnedTexture::Shape cases[]{
		OwnedTexture::Flat1D,
		OwnedTexture::Flat2D,
		OwnedTexture::Cubemap,
		OwnedTexture::Volume3D,
		{VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, false, true},
		{VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 3, true, true},
	};

	for ( const auto & shape : cases )
	{
		OwnedTexture texture{shape};

		EXPECT_EQ(texture.type(), shape.viewType);
		EXPECT_EQ(texture.dimensions(), shape.dimensions);
		EXPECT_EQ(texture.isCubemapTexture(), shape.isCubemap);
		EXPECT_EQ(texture.request3DTextureCoordinates(), shape.request3DTextureCoordinates);
		EXPECT_FALSE(texture.isCreated());
		EXPECT_EQ(texture.image(), nullptr);
		EXPECT_EQ(texture.imageView(), nullptr);
		EXPECT_EQ(texture.sampler(), nullptr);

		/* Never created: destroy() has nothing to release, twice over, and the shape stays. */
		texture.destroy();
		texture.destroy();
		EXPECT_FALSE(texture.isCreated());
		EXPECT_EQ(texture.type(), shape.viewType);
	}
}

TEST_F(OwnedTextureTest, IsCreatedOnlyWithAllThreeObjectsCreated)
{
	struct Case
	{
		const char * what;
		bool withImage;
		bool withView;
		bool withSampler;
		bool samplerCreated;
		bool created;
	};

	const Case cases[]{
		{"all three", true, true, true, true, true},
		{"no image", false, true, true, true, false},
		{"no view", true, false, true, true, false},
		{"no sampler", true, true, false, true, false},
		{"a sampler not created", true, true, true, false, false},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.what);

		auto objects = makeObjects(m_device);

		if ( !testCase.samplerCreated )
		{
			objects.sampler = std::make_shared< Sampler >(m_device, Ovl::Tests::linearSamplerInfo());
		}

		/* No view is left over an image the texture destroys. */
		if ( !testCase.withView )
		{
			OwnedTexture::releaseView(objects.view);
		}

		const OwnedTexture texture{OwnedTexture::Flat2D, testCase.withImage ? objects.image : nullptr, objects.view, testCase.withSampler ? objects.sampler : nullptr};

		EXPECT_EQ(texture.isCreated(), testCase.created);
		EXPECT_EQ(texture.image(), testCase.withImage ? objects.image : nullptr);
		EXPECT_EQ(texture.imageView(), objects.view);
		EXPECT_EQ(texture.sampler(), testCase.withSampler ? objects.sampler : nullptr);
	}

	/* A view destroyed behind the texture's back makes it not created. */
	auto objects = makeObjects(m_device);
	const MadeTexture texture{objects};
	ASSERT_TRUE(texture.isCreated());
	objects.view->destroyFromHardware();
	EXPECT_FALSE(texture.isCreated());
}

TEST_F(OwnedTextureTest, DestroyReleasesTheViewAndTheImageAndDropsTheSharedSampler)
{
	const auto objects = makeObjects(m_device);
	MadeTexture texture{objects};

	ASSERT_TRUE(texture.isCreated());
	EXPECT_EQ(texture.image(), objects.image);
	EXPECT_EQ(texture.imageView(), objects.view);
	EXPECT_EQ(texture.sampler(), objects.sampler);

	const auto info = texture.getDescriptorInfo();
	EXPECT_EQ(info.imageView, objects.view->handle());
	EXPECT_EQ(info.sampler, objects.sampler->handle());

	texture.destroy();

	EXPECT_FALSE(texture.isCreated());
	EXPECT_EQ(texture.image(), nullptr);
	EXPECT_EQ(texture.imageView(), nullptr);
	EXPECT_EQ(texture.sampler(), nullptr);

	/* The view and the image are gone from the device, even though others still hold them; the sampler belongs to a
	 * cache shared by many textures and stays. */
	EXPECT_FALSE(objects.view->isCreated());
	EXPECT_FALSE(objects.image->isCreated());
	EXPECT_TRUE(objects.sampler->isCreated());
	EXPECT_EQ(objects.sampler.use_count(), 1);

	/* A second destroy() finds nothing. */
	texture.destroy();
	EXPECT_FALSE(texture.isCreated());
}

TEST_F(OwnedTextureTest, TheDestructorReleasesAsDestroyAndReleaseViewSparesTheRest)
{
	const auto objects = makeObjects(m_device);

	{
		const OwnedTexture texture{OwnedTexture::Cubemap, objects.image, objects.view, objects.sampler};
		ASSERT_TRUE(texture.isCreated());
	}

	EXPECT_FALSE(objects.view->isCreated());
	EXPECT_FALSE(objects.image->isCreated());
	EXPECT_TRUE(objects.sampler->isCreated());

	/* releaseView() destroys one view only, and takes an empty one. */
	const auto other = makeObjects(m_device);
	auto view = other.view;
	OwnedTexture::releaseView(view);
	EXPECT_EQ(view, nullptr);
	EXPECT_FALSE(other.view->isCreated());
	EXPECT_TRUE(other.image->isCreated());
	OwnedTexture::releaseView(view);
	EXPECT_EQ(view, nullptr);
}
