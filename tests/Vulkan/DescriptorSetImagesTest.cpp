/*
 * Builds one descriptor set with three image-type bindings and checks which writes it accepts. The
 * fixture creates layout, pool, set, image, view and sampler in that order, since each later
 * object is made from earlier ones, and the tests then write to bindings 0, 1 and 2 as declared
 * there. One test passes complete objects through the write overloads and expects success. The
 * other runs a table of writes that each lack one object, and expects a refusal with one exact
 * error message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Tests::TextureDouble;
using Ovl::Tests::TraceCapture;

namespace
{
	/* A set with a sampler (0), a combined image sampler (1) and a storage image (2), and a complete texture. */
	class DescriptorSetImagesTest : public Ovl::Tests::VulkanDeviceFixture
	{
		protected:

			void
			SetUp () override
			{
				VulkanDeviceFixture::SetUp();

				m_layout = std::make_shared< DescriptorSetLayout >(m_device, "Images");
				ASSERT_TRUE(m_layout->declare({0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
				ASSERT_TRUE(m_layout->declare({1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
				ASSERT_TRUE(m_layout->declare({2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				ASSERT_TRUE(m_layout->createOnHardware());

				// Room for two sets with two descriptors of each type, although the fixture itself
				// allocates only one.
				m_pool = std::make_shared< DescriptorPool >(m_device,
					std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_SAMPLER, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2}}, 2,
					VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
				ASSERT_TRUE(m_pool->createOnHardware());

				m_set = std::make_unique< DescriptorSet >(m_pool, m_layout);
				ASSERT_TRUE(m_set->create());

				// Both usage bits are needed because the same view goes into the sampled binding 1
				// and the storage binding 2.
				m_image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{8, 8, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT);
				ASSERT_TRUE(m_image->createOnHardware());
				m_image->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

				m_view = std::make_shared< ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
				ASSERT_TRUE(m_view->createOnHardware());

				m_sampler = std::make_shared< Sampler >(m_device, Ovl::Tests::linearSamplerInfo());
				ASSERT_TRUE(m_sampler->createOnHardware());
			}

			void
			TearDown () override
			{
				// Release runs against the order of creation: the set goes while its pool still
				// exists, the view before its image, and the base fixture comes last because the
				// objects were made from its device.
				m_set.reset();
				m_sampler.reset();
				m_view.reset();
				m_image.reset();
				m_pool.reset();
				m_layout.reset();
				VulkanDeviceFixture::TearDown();
			}

			std::shared_ptr< DescriptorSetLayout > m_layout;
			std::shared_ptr< DescriptorPool > m_pool;
			std::unique_ptr< DescriptorSet > m_set;
			std::shared_ptr< Image > m_image;
			std::shared_ptr< ImageView > m_view;
			std::shared_ptr< Sampler > m_sampler;
	};
}

TEST_F(DescriptorSetImagesTest, CompleteObjectsAreWritten)
{
	const TextureDouble texture{m_image, m_view, m_sampler};

	EXPECT_TRUE(m_set->writeSampler(0, texture));
	EXPECT_TRUE(m_set->writeCombinedImageSampler(1, texture));
	EXPECT_TRUE(m_set->writeCombinedImageSampler(1, *m_image, *m_view, *m_sampler));
	// Without an image argument the caller has to name the layout itself, unlike in the call
	// above.
	EXPECT_TRUE(m_set->writeCombinedImageSampler(1, *m_view, *m_sampler, VK_IMAGE_LAYOUT_GENERAL));
	EXPECT_TRUE(m_set->writeStorageImage(2, *m_view, VK_IMAGE_LAYOUT_GENERAL));
}

TEST_F(DescriptorSetImagesTest, MissingObjectsAreRefusedWithTheirMessage)
{
	const TextureDouble withoutView{m_image, nullptr, m_sampler};
	// This image and the sampler below are only constructed; createOnHardware() is deliberately
	// not called on them, nor create() on the set.
	const Image unmade{m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{8, 8, 1}, VK_IMAGE_USAGE_SAMPLED_BIT};
	const Sampler unmadeSampler{m_device, Ovl::Tests::linearSamplerInfo()};
	DescriptorSet unallocated{m_pool, m_layout};

	struct Case
	{
		const char * what;
		// Stored as a callable so that the write runs inside the loop, under the capture of its
		// own case, and not while the table is being built.
		std::function< bool () > write;
		const char * message;
	};

	const std::vector< Case > cases{
		{"a sampler of an incomplete texture", [&] { return m_set->writeSampler(0, withoutView); }, "The texture is not created !"},
		{"a combined sampler of an incomplete texture", [&] { return m_set->writeCombinedImageSampler(1, withoutView); }, "The texture resource is not created !"},
		{"an image not created", [&] { return m_set->writeCombinedImageSampler(1, unmade, *m_view, *m_sampler); }, "The image is not created !"},
		{"a sampler not created", [&] { return m_set->writeCombinedImageSampler(1, *m_view, unmadeSampler, VK_IMAGE_LAYOUT_GENERAL); }, "The sampler is not created !"},
		{"a set not allocated", [&] { return unallocated.writeStorageImage(2, *m_view, VK_IMAGE_LAYOUT_GENERAL); }, "The descriptor set is not yet created ! Unable to write into it."},
	};

	for ( const auto & testCase : cases )
	{
		// A fresh capture for each case, so the count of 1 cannot include a message left by an
		// earlier case.
		TraceCapture capture;
		EXPECT_FALSE(testCase.write()) << testCase.what;
		EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, testCase.message), 1U) << testCase.what;
	}
}
