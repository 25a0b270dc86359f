/*
 * Checks the life of a descriptor set: allocation from a pool, buffer writes, and its return to
 * the pool on destruction. The fixture supplies a layout, a pool with two sets per page, and one
 * memory-backed buffer that serves both bindings. Refused calls are recognised by a false result
 * together with the traced error, and pool behaviour is read from the page count, which grows when
 * a set finds no room. Several tests therefore depend on the exact pool sizes, and on the scopes
 * that decide when sets are destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/DeviceMemory.hpp"
#include "Vulkan/UniformBufferObject.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	/** A layout with a uniform buffer (binding 0) and a storage buffer (binding 1), a pool, and a bound buffer for both. */
	class DescriptorSetTest : public Ovl::Tests::VulkanDeviceFixture
	{
		protected:

			void
			SetUp () override
			{
				VulkanDeviceFixture::SetUp();
				ASSERT_NE(m_device, nullptr);

				m_layout = std::make_shared< DescriptorSetLayout >(m_device, "UniformAndStorage");
				ASSERT_TRUE(m_layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				ASSERT_TRUE(m_layout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				ASSERT_TRUE(m_layout->createOnHardware());

				// Two sets per page is a number the page-count tests rely on: a larger page would
				// hide a set that was not given back.
				m_pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}}, 2, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
				ASSERT_TRUE(m_pool->createOnHardware());

				// One buffer is written to the uniform and the storage binding, so it needs both
				// usages.
				m_buffer = this->createBuffer(256, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
				ASSERT_NE(m_buffer, VK_NULL_HANDLE);

				VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, this->bufferRequirements(m_buffer)};
				m_memory = std::make_unique< DeviceMemory >(m_device, requirements, 0);
				ASSERT_TRUE(m_memory->createOnHardware());
				// Vulkan requires a non-sparse buffer to be bound to memory before a descriptor
				// refers to it.
				ASSERT_TRUE(this->bindBuffer(m_buffer, m_memory->handle(), 0));
			}

			void
			TearDown () override
			{
				// The buffer is a raw handle that no smart pointer releases, so it is destroyed by
				// hand, and before the memory it is bound to.
				this->destroyBuffer(m_buffer);
				m_memory.reset();
				m_pool.reset();
				m_layout.reset();
				VulkanDeviceFixture::TearDown();
			}

			std::shared_ptr< DescriptorSetLayout > m_layout;
			std::shared_ptr< DescriptorPool > m_pool;
			VkBuffer m_buffer{VK_NULL_HANDLE};
			std::unique_ptr< DeviceMemory > m_memory;
	};

	constexpr auto NotCreated{"The descriptor set is not yet created ! Unable to write into it."};
}

TEST(DescriptorSetWithoutPoolTest, CreateAndDestroyAreRefused)
{
	Ovl::Tests::TraceCapture capture;
	DescriptorSet set{nullptr, nullptr};

	EXPECT_FALSE(set.create());
	EXPECT_FALSE(set.destroy());
	// The handle values of 1 are fake but not null, so both writes are refused because the set is
	// not created and not because of a null handle. That is why the message is counted twice
	// below.
	EXPECT_FALSE(set.writeUniformBuffer(0, {reinterpret_cast< VkBuffer >(uintptr_t{1}), 0, VK_WHOLE_SIZE}));
	EXPECT_FALSE(set.writeAccelerationStructure(0, reinterpret_cast< VkAccelerationStructureKHR >(uintptr_t{1})));

	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, "Descriptor pool is null or not created to allocate this descriptor set !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, "No or uninitialized descriptor pool to destroy this descriptor set !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, NotCreated), 2U);
}

TEST_F(DescriptorSetTest, WritesBufferDescriptorsIntoACreatedSet)
{
	DescriptorSet set{m_pool, m_layout};
	ASSERT_TRUE(set.create());
	EXPECT_TRUE(set.isCreated());

	/* The validation layer checks each write against the layout's binding type and the buffer's usage. */
	EXPECT_TRUE(set.writeUniformBuffer(0, {m_buffer, 0, 64}));
	// VK_WHOLE_SIZE from offset 0 covers all 256 bytes, while the uniform write above describes
	// only the first 64.
	EXPECT_TRUE(set.writeStorageBuffer(1, {m_buffer, 0, VK_WHOLE_SIZE}));

	EXPECT_TRUE(set.destroy());
	EXPECT_EQ(set.handle(), VK_NULL_HANDLE);
	EXPECT_TRUE(set.isDestroyed());
}

TEST_F(DescriptorSetTest, WritesAreRefusedBeforeCreationAndForNullHandles)
{
	Ovl::Tests::TraceCapture capture;
	DescriptorSet set{m_pool, m_layout};

	// Binding and buffer are valid here, so the missing create() is the only cause of refusal.
	EXPECT_FALSE(set.writeStorageBuffer(1, {m_buffer, 0, VK_WHOLE_SIZE}));
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, NotCreated), 1U);

	ASSERT_TRUE(set.create());

	struct Case
	{
		const char * what;
		bool written;
		const char * message;
	};

	// The writes run while this array is initialised, all under the capture opened at the top of
	// the test, and the loop below only inspects their results.
	const Case cases[]{
		{"uniform buffer", set.writeUniformBuffer(0, {VK_NULL_HANDLE, 0, 64}), "The descriptor buffer info has a null buffer handle !"},
		{"storage buffer", set.writeStorageBuffer(1, {VK_NULL_HANDLE, 0, 64}), "The descriptor buffer info has a null buffer handle !"},
		{"acceleration structure", set.writeAccelerationStructure(2, VK_NULL_HANDLE), "The acceleration structure handle is null !"},
	};

	for ( const auto & test : cases )
	{
		EXPECT_FALSE(test.written) << test.what;
		// At least one, not exactly one: the two buffer cases share a message, which has already
		// been traced twice when the loop starts.
		EXPECT_GE(capture.count(Severity::Error, DescriptorSet::TracerTag, test.message), 1U) << test.what;
	}
}

TEST_F(DescriptorSetTest, DestructionGivesTheSetBackToItsPool)
{
	/* The pool holds two sets per page: without the sets going back, the third round would add a page. */
	for ( int round = 0; round < 3; ++round )
	{
		// Each round takes both places on the page, and leaving the loop body destroys the two
		// sets. Six allocations thus fit in one page.
		DescriptorSet first{m_pool, m_layout};
		DescriptorSet second{m_pool, m_layout};
		ASSERT_TRUE(first.create());
		ASSERT_TRUE(second.create());
	}

	EXPECT_EQ(m_pool->pageCount(), 1U);
}

TEST_F(DescriptorSetTest, SetsOfAFixedPoolAreReclaimedByItsReset)
{
	Ovl::Tests::TraceCapture capture;
	// No flags are passed, so the pool lacks the free bit, and its page has room for a single set.
	const auto fixed = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);
	ASSERT_TRUE(fixed->createOnHardware());

	{
		DescriptorSet set{fixed, m_layout};
		ASSERT_TRUE(set.create());
		/* Its pool cannot free sets one by one: destruction forgets the handle quietly. */
	}

	EXPECT_EQ(capture.count(Severity::Error, DescriptorPool::TracerTag, "Unable to free a descriptor set : the pool was not created with VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT !"), 0U);
	EXPECT_EQ(capture.count(Severity::Error, "VulkanObject", "A Vulkan object is not correctly destroyed !"), 0U);

	EXPECT_TRUE(fixed->reset());
	DescriptorSet again{fixed, m_layout};
	// The page holds one set, so a second page would have been needed if the reset had not
	// reclaimed the first set's place.
	ASSERT_TRUE(again.create());
	EXPECT_EQ(fixed->pageCount(), 1U);
}

/* A set that outlives its pool's reset must not free what the pool handed out since (the same handle may name a newer
 * set): its destruction leaves the pool alone, and the newer set stays allocated. */
TEST_F(DescriptorSetTest, SetOutlivingItsPoolsResetFreesNothing)
{
	Ovl::Tests::TraceCapture capture;
	// Held by pointer so that its destruction can be placed after the reset and after the newer
	// allocations.
	auto stale = std::make_unique< DescriptorSet >(m_pool, m_layout);
	ASSERT_TRUE(stale->create());

	ASSERT_TRUE(m_pool->reset());

	DescriptorSet newer{m_pool, m_layout};
	ASSERT_TRUE(newer.create());
	DescriptorSet third{m_pool, m_layout};
	ASSERT_TRUE(third.create());
	ASSERT_EQ(m_pool->pageCount(), 1U);

	// Runs the destructor of the stale set while newer and third fill the two places of the page.
	// If it freed anything, the next set would fit on that page and the count would stay at 1.
	stale.reset();

	/* Both sets of the page are still held: a third one needs a new page. */
	DescriptorSet fourth{m_pool, m_layout};
	ASSERT_TRUE(fourth.create());
	EXPECT_EQ(m_pool->pageCount(), 2U);
	// Page indices start at 0: newer is still recorded on the first page, while fourth caused the
	// second.
	EXPECT_EQ(m_pool->pageIndexOf(newer.handle()), 0U);
	EXPECT_FALSE(capture.anyContains("Unable to free a descriptor set"));

	/* Freeing by handle what the pool does not hold is refused without touching Vulkan. */
	EXPECT_TRUE(m_pool->freeDescriptorSet(fourth.handle()));
	// The call above made the pool drop this set, so the repeated handle is no longer one it
	// holds.
	EXPECT_FALSE(m_pool->freeDescriptorSet(fourth.handle()));
	EXPECT_TRUE(capture.anyContains("the pool does not hold it"));
}

TEST_F(DescriptorSetTest, UniformBufferObjectWritesStayInsideTheBuffer)
{
	Ovl::Tests::TraceCapture capture;

	auto layout = std::make_shared< DescriptorSetLayout >(m_device, "StaticAndDynamic");
	ASSERT_TRUE(layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}));
	ASSERT_TRUE(layout->declare({1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}));
	ASSERT_TRUE(layout->createOnHardware());

	const auto pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1}}, 1);
	ASSERT_TRUE(pool->createOnHardware());

	DescriptorSet set{pool, layout};

	// 256 bytes in blocks of 64 give elements 0 to 3.
	UniformBufferObject blocks{m_device, 256, 64};
	// Neither the set nor the buffer object is created yet, and the set is reported first: the
	// buffer object's own message is counted only for the two calls after create().
	EXPECT_FALSE(set.writeUniformBufferObject(0, blocks, 0));
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, NotCreated), 1U);

	ASSERT_TRUE(set.create());
	EXPECT_FALSE(set.writeUniformBufferObject(0, blocks, 0));
	EXPECT_FALSE(set.writeUniformBufferObjectDynamic(1, blocks));
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, "The uniform buffer object is not created !"), 2U);

	ASSERT_TRUE(blocks.createOnHardware());

	struct Case
	{
		uint32_t element;
		bool written;
	};

	/* Four blocks of 64 bytes: the last one ends at the buffer's end; the next would read past it. */
	const Case cases[]{{0, true}, {3, true}, {4, false}, {0x04000000U, false}};

	for ( const auto & test : cases )
	{
		// Element 3 covers bytes 192 to 256 and fits; element 4 would start at 256, where the
		// buffer ends. For the last case, an offset computed in 32 bits would look like that of
		// element 0 and be accepted.
		EXPECT_EQ(set.writeUniformBufferObject(0, blocks, test.element), test.written) << test.element;
	}

	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, "The element #4 lies outside the uniform buffer object !"), 1U);
	/* 0x04000000 × 64 wraps to 0 in 32 bits. */
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSet::TracerTag, "The element #67108864 lies outside the uniform buffer object !"), 1U);

	// No element is given because Vulkan takes the offset of a dynamic uniform buffer when the set
	// is bound.
	EXPECT_TRUE(set.writeUniformBufferObjectDynamic(1, blocks));

	/* Without blocks the whole buffer is written, without the object's warning. */
	UniformBufferObject whole{m_device, 128};
	ASSERT_TRUE(whole.createOnHardware());
	// Element 7 is not refused here: with no block size there are no elements to select, so the
	// index has no bearing on the write.
	EXPECT_TRUE(set.writeUniformBufferObject(0, whole, 7));
	EXPECT_FALSE(capture.anyContains("has been built with no block size"));

	EXPECT_TRUE(whole.destroyFromHardware());
	EXPECT_TRUE(blocks.destroyFromHardware());
}
