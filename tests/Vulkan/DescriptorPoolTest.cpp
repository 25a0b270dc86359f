#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	/** A created layout with one uniform buffer and the pools to allocate it from. */
	class DescriptorPoolTest : public Ovl::Tests::VulkanDeviceFixture
	{
		protected:

			void
			SetUp () override
			{
				VulkanDeviceFixture::SetUp();
				ASSERT_NE(m_device, nullptr);

				m_layout = std::make_unique< DescriptorSetLayout >(m_device, "OneUniform");
				ASSERT_TRUE(m_layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}));
				ASSERT_TRUE(m_layout->createOnHardware());
			}

			void
			TearDown () override
			{
				m_layout.reset();
				VulkanDeviceFixture::TearDown();
			}

			/** A created pool holding one set with one uniform buffer per page. */
			[[nodiscard]]
			std::unique_ptr< DescriptorPool >
			onePerPage (VkDescriptorPoolCreateFlags flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT) const
			{
				auto pool = std::make_unique< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}, 1, flags);
				EXPECT_TRUE(pool->createOnHardware());

				return pool;
			}

			std::unique_ptr< DescriptorSetLayout > m_layout;
	};

	constexpr auto PageTwoAdded{"The descriptor pool '' was exhausted (VK_ERROR_OUT_OF_POOL_MEMORY): page #2 added."};
	constexpr auto PageThreeAdded{"The descriptor pool '' was exhausted (VK_ERROR_OUT_OF_POOL_MEMORY): page #3 added."};
}

TEST(DescriptorPoolWithoutDeviceTest, RefusesEveryOperation)
{
	Ovl::Tests::TraceCapture capture;
	DescriptorPool pool{nullptr, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}, 1};
	DescriptorSetLayout layout{nullptr, "Detached"};

	EXPECT_FALSE(pool.createOnHardware());
	EXPECT_EQ(pool.allocateDescriptorSet(layout), VK_NULL_HANDLE);
	EXPECT_FALSE(pool.reset());
	EXPECT_EQ(pool.pageCount(), 0U);

	EXPECT_EQ(capture.count(Severity::Error, DescriptorPool::TracerTag, "No device to create this descriptor pool !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorPool::TracerTag, "Unable to allocate a descriptor set : the descriptor pool is not created !"), 1U);
}

TEST_F(DescriptorPoolTest, ExhaustedPoolGrowsByPagesAndFreesFromTheRightOne)
{
	Ovl::Tests::TraceCapture capture;
	const auto pool = this->onePerPage();

	const auto first = pool->allocateDescriptorSet(*m_layout);
	ASSERT_NE(first, VK_NULL_HANDLE);
	EXPECT_EQ(pool->pageCount(), 1U);
	EXPECT_EQ(capture.count(Severity::Info, DescriptorPool::TracerTag, PageTwoAdded), 0U);

	const auto second = pool->allocateDescriptorSet(*m_layout);
	ASSERT_NE(second, VK_NULL_HANDLE);
	EXPECT_EQ(pool->pageCount(), 2U);
	EXPECT_EQ(capture.count(Severity::Info, DescriptorPool::TracerTag, PageTwoAdded), 1U);
	EXPECT_EQ(pool->pageIndexOf(first), 0U);
	EXPECT_EQ(pool->pageIndexOf(second), 1U);

	const auto third = pool->allocateDescriptorSet(*m_layout);
	ASSERT_NE(third, VK_NULL_HANDLE);
	EXPECT_EQ(pool->pageIndexOf(third), 2U);
	EXPECT_EQ(capture.count(Severity::Info, DescriptorPool::TracerTag, PageThreeAdded), 1U);

	/* The validation layer fails the test if a set is freed from a pool it did not come from. */
	EXPECT_TRUE(pool->freeDescriptorSet(second));
	EXPECT_TRUE(pool->freeDescriptorSet(first));

	/* Allocation stays on the last page, which still has no room: one more page. */
	const auto fourth = pool->allocateDescriptorSet(*m_layout);
	EXPECT_EQ(pool->pageIndexOf(fourth), 3U);
	EXPECT_EQ(pool->pageCount(), 4U);

	EXPECT_TRUE(pool->destroyFromHardware());
	EXPECT_EQ(pool->pageCount(), 0U);
}

TEST_F(DescriptorPoolTest, FreedRoomOnTheLastPageIsUsedAgain)
{
	Ovl::Tests::TraceCapture capture;
	const auto pool = this->onePerPage();

	ASSERT_NE(pool->allocateDescriptorSet(*m_layout), VK_NULL_HANDLE);
	const auto onPage = pool->allocateDescriptorSet(*m_layout);
	ASSERT_EQ(pool->pageIndexOf(onPage), 1U);

	ASSERT_TRUE(pool->freeDescriptorSet(onPage));

	const auto again = pool->allocateDescriptorSet(*m_layout);
	EXPECT_EQ(pool->pageIndexOf(again), 1U);
	EXPECT_EQ(pool->pageCount(), 2U);
}

TEST_F(DescriptorPoolTest, ResetRecyclesEverySetAndKeepsThePages)
{
	const auto pool = this->onePerPage(0);

	ASSERT_NE(pool->allocateDescriptorSet(*m_layout), VK_NULL_HANDLE);
	ASSERT_NE(pool->allocateDescriptorSet(*m_layout), VK_NULL_HANDLE);
	ASSERT_EQ(pool->pageCount(), 2U);

	ASSERT_TRUE(pool->reset());
	EXPECT_EQ(pool->pageCount(), 2U);

	/* After the reset the last page serves first, then the pool grows again. */
	const auto afterReset = pool->allocateDescriptorSet(*m_layout);
	EXPECT_EQ(pool->pageIndexOf(afterReset), 1U);
	EXPECT_EQ(pool->pageCount(), 2U);

	const auto grown = pool->allocateDescriptorSet(*m_layout);
	EXPECT_EQ(pool->pageIndexOf(grown), 2U);
	EXPECT_EQ(pool->pageCount(), 3U);
}

TEST_F(DescriptorPoolTest, RefusalsAddNoPage)
{
	Ovl::Tests::TraceCapture capture;

	/* Freeing from a pool made without the free bit is refused before Vulkan sees it. */
	const auto fixed = this->onePerPage(0);
	const auto set = fixed->allocateDescriptorSet(*m_layout);
	ASSERT_NE(set, VK_NULL_HANDLE);
	EXPECT_FALSE(fixed->freeDescriptorSet(set));
	EXPECT_EQ(capture.count(Severity::Error, DescriptorPool::TracerTag, "Unable to free a descriptor set : the pool was not created with VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT !"), 1U);

	/* A set that needs a type the description lacks can never fit: no page is added for it. */
	DescriptorSetLayout storage{m_device, "OneStorage"};
	ASSERT_TRUE(storage.declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
	ASSERT_TRUE(storage.createOnHardware());
	EXPECT_EQ(fixed->allocateDescriptorSet(storage), VK_NULL_HANDLE);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorPool::TracerTag, "Unable to allocate a descriptor set : VK_ERROR_OUT_OF_POOL_MEMORY !"), 1U);

	/* Nor for a layout that is not created. */
	DescriptorSetLayout uncreated{m_device, "Uncreated"};
	EXPECT_EQ(fixed->allocateDescriptorSet(uncreated), VK_NULL_HANDLE);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorPool::TracerTag, "Unable to allocate a descriptor set : the descriptor set layout is not created !"), 1U);

	EXPECT_EQ(fixed->pageCount(), 1U);
}

TEST_F(DescriptorPoolTest, ThreadsShareOneGrowingPool)
{
	const auto pool = this->onePerPage();
	constexpr size_t Threads{4};
	constexpr size_t SetsPerThread{8};
	std::vector< std::vector< VkDescriptorSet > > sets(Threads);

	const auto inParallel = [&sets] (const auto & work) {
		std::vector< std::thread > workers;

		for ( auto & mine : sets )
		{
			workers.emplace_back([&work, &mine] { work(mine); });
		}

		for ( auto & worker : workers )
		{
			worker.join();
		}
	};

	inParallel([&pool, this] (std::vector< VkDescriptorSet > & mine) {
		for ( size_t index = 0; index < SetsPerThread; ++index )
		{
			mine.push_back(pool->allocateDescriptorSet(*m_layout));
		}
	});

	/* Freed concurrently: each set must go back to its own page (the validation layer checks). */
	inParallel([&pool] (std::vector< VkDescriptorSet > & mine) {
		for ( size_t index = 0; index < SetsPerThread; index += 2 )
		{
			EXPECT_TRUE(pool->freeDescriptorSet(mine[index]));
		}
	});

	/* One set per page: every allocation took a page of its own. */
	EXPECT_EQ(pool->pageCount(), Threads * SetsPerThread);

	for ( const auto & mine : sets )
	{
		for ( const auto set : mine )
		{
			EXPECT_NE(set, VK_NULL_HANDLE);
		}
	}
}
