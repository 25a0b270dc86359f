/*
 * Checks that LayoutManager hands out one shared object per distinct content: descriptor set
 * layouts cached by name, pipeline layouts cached by a text key built from set layouts, push
 * constant ranges and creation flags. The key tests use layouts without a device, because the key
 * comes from declared content alone. The other cached cases run on the fixture's device, where a
 * set layout is prepared, declared, created through the manager and then passed to
 * getPipelineLayout(). Failures are checked by their return value and by the exact error message
 * in a trace capture.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	/** A started manager on the fixture's device. */
	class LayoutManagerTest : public Ovl::Tests::VulkanDeviceFixture
	{
		protected:

			void
			SetUp () override
			{
				// The base fixture goes first because it supplies m_device, which the manager
				// needs before initialize().
				VulkanDeviceFixture::SetUp();
				ASSERT_NE(m_device, nullptr);

				m_manager.setDevice(m_device);
				ASSERT_TRUE(m_manager.initialize());
			}

			void
			TearDown () override
			{
				// The manager lets go of its device and caches before the base fixture tears down.
				// A test may already have called terminate() itself, so the result is not checked
				// here.
				m_manager.terminate();
				VulkanDeviceFixture::TearDown();
			}

			/** A created and cached layout with one uniform buffer at binding 0. */
			std::shared_ptr< DescriptorSetLayout >
			cachedLayout (const std::string & name, VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT)
			{
				auto layout = m_manager.prepareNewDescriptorSetLayout(name);
				// The fields are binding 0, the type, a count of 1, the stages and no immutable
				// samplers. Varying the stages gives layouts of different content under different
				// names.
				EXPECT_TRUE(layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr}));
				// The call takes the pointer by reference and may replace it with an already
				// cached layout, so what is returned below is the object the manager holds.
				EXPECT_TRUE(m_manager.createDescriptorSetLayout(layout));

				return layout;
			}

			LayoutManager m_manager;
	};

	// Builds a layout with a null device, which is declared but never created. That is enough for
	// pipelineLayoutKey(), and the flags argument allows two layouts of one name to differ in
	// their binding flags only.
	std::shared_ptr< DescriptorSetLayout >
	detachedLayout (const std::string & name, VkDescriptorBindingFlags flags = 0)
	{
		auto layout = std::make_shared< DescriptorSetLayout >(nullptr, name);
		EXPECT_TRUE(layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}, flags));

		return layout;
	}
}

TEST(LayoutManagerServiceTest, RefusesToStartWithoutDevice)
{
	Ovl::Tests::TraceCapture capture;
	LayoutManager manager;

	EXPECT_FALSE(manager.initialize());
	EXPECT_FALSE(manager.usable());
	// Exactly one error is expected: usable() on the stopped manager must not log a second one.
	EXPECT_EQ(capture.count(Severity::Error, LayoutManager::ClassId, "No device set !"), 1U);
}

TEST(LayoutManagerKeyTest, KeysTellEveryContentApart)
{
	const auto a = detachedLayout("A");
	const auto b = detachedLayout("B");
	const auto ab = detachedLayout("AB");
	const auto c = detachedLayout("C");
	const auto bc = detachedLayout("BC");
	// Shares its name with the first layout and differs only in the binding flags, so a key made
	// from names alone would collide here.
	const auto aFlagged = detachedLayout("A", VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT);

	const PipelineLayout::PushConstantRanges vertex16{{VK_SHADER_STAGE_VERTEX_BIT, 0, 16}};
	const PipelineLayout::PushConstantRanges twoRanges{{VK_SHADER_STAGE_VERTEX_BIT, 0, 16}, {VK_SHADER_STAGE_FRAGMENT_BIT, 16, 16}};
	// Holds the same two ranges as the previous list in reverse. Their order is part of the key,
	// so both lists must give different keys.
	const PipelineLayout::PushConstantRanges swapped{{VK_SHADER_STAGE_FRAGMENT_BIT, 16, 16}, {VK_SHADER_STAGE_VERTEX_BIT, 0, 16}};

	struct Case
	{
		const char * what;
		std::string key;
	};

	// The order of the rows matters: the checks after the loop expect the plain "A" row at index 5
	// and the "nothing" row last. Add new rows between those two.
	const std::vector< Case > cases{
		{"A then BC", LayoutManager::pipelineLayoutKey({a, bc}, {}, 0)},
		{"AB then C", LayoutManager::pipelineLayoutKey({ab, c}, {}, 0)},
		{"A then B", LayoutManager::pipelineLayoutKey({a, b}, {}, 0)},
		{"B then A", LayoutManager::pipelineLayoutKey({b, a}, {}, 0)},
		{"A with binding flags", LayoutManager::pipelineLayoutKey({aFlagged}, {}, 0)},
		{"A", LayoutManager::pipelineLayoutKey({a}, {}, 0)},
		{"A and a range", LayoutManager::pipelineLayoutKey({a}, vertex16, 0)},
		{"two ranges", LayoutManager::pipelineLayoutKey({}, twoRanges, 0)},
		{"the ranges swapped", LayoutManager::pipelineLayoutKey({}, swapped, 0)},
		{"creation flags", LayoutManager::pipelineLayoutKey({}, {}, VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT)},
		{"nothing", LayoutManager::pipelineLayoutKey({}, {}, 0)},
	};

	// Compares each pair once, since the inner loop starts behind the outer index: 11 rows give 55
	// comparisons.
	for ( size_t index = 0; index < cases.size(); ++index )
	{
		for ( size_t other = index + 1; other < cases.size(); ++other )
		{
			EXPECT_NE(cases[index].key, cases[other].key) << cases[index].what << " / " << cases[other].what;
		}
	}

	EXPECT_EQ(cases.back().key, "");
	// The range is written as stage mask, offset and size: the vertex bit has the value 1, the
	// offset is 0 and the size 16, hence "PC1:0:16".
	EXPECT_EQ(LayoutManager::pipelineLayoutKey({}, vertex16, 0), "PC1:0:16");
	/* The same content under a new object gives the same key. */
	EXPECT_EQ(LayoutManager::pipelineLayoutKey({detachedLayout("A")}, {}, 0), cases[5].key);
}

TEST_F(LayoutManagerTest, PipelineLayoutsAreSharedByContent)
{
	const auto a = this->cachedLayout("A");
	const auto b = this->cachedLayout("B");
	const PipelineLayout::PushConstantRanges ranges{{VK_SHADER_STAGE_VERTEX_BIT, 0, 16}, {VK_SHADER_STAGE_FRAGMENT_BIT, 16, 16}};
	// Same ranges in the other order, to show that the cache treats order as content.
	const PipelineLayout::PushConstantRanges swapped{ranges[1], ranges[0]};

	const auto first = m_manager.getPipelineLayout({a, b}, ranges);
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(first->isCreated());
	// The layout carries its cache key as identifier, so the key computed by the static function
	// must match the one used inside getPipelineLayout().
	EXPECT_EQ(first->identifier(), LayoutManager::pipelineLayoutKey({a, b}, ranges, 0));

	// Comparing shared pointers tests identity: an equal but newly created layout would fail.
	EXPECT_EQ(m_manager.getPipelineLayout({a, b}, ranges), first);

	const auto other = m_manager.getPipelineLayout({a, b}, swapped);
	ASSERT_NE(other, nullptr);
	EXPECT_NE(other, first);

	const auto reversed = m_manager.getPipelineLayout({b, a}, ranges);
	ASSERT_NE(reversed, nullptr);
	EXPECT_NE(reversed, first);

	/* No set layouts and no ranges: the empty key is a valid key. */
	const auto empty = m_manager.getPipelineLayout({});
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(m_manager.getPipelineLayout({}), empty);
}

TEST_F(LayoutManagerTest, NamesThatRunTogetherDoNotShareALayout)
{
	/* "A"+"BC" and "AB"+"C" read the same without the length prefixes; their sets differ. */
	const auto a = this->cachedLayout("A", VK_SHADER_STAGE_VERTEX_BIT);
	const auto bc = this->cachedLayout("BC", VK_SHADER_STAGE_FRAGMENT_BIT);
	const auto ab = this->cachedLayout("AB", VK_SHADER_STAGE_COMPUTE_BIT);
	const auto c = this->cachedLayout("C", VK_SHADER_STAGE_VERTEX_BIT);

	const auto first = m_manager.getPipelineLayout({a, bc});
	const auto second = m_manager.getPipelineLayout({ab, c});
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(first, second);
	// Different pointers alone would not show which sets were used, so the second layout is also
	// checked to hold its own first set.
	EXPECT_EQ(second->setLayouts()[0], ab);
}

TEST_F(LayoutManagerTest, FailedPipelineLayoutIsNotCachedAndIsTriedAgain)
{
	Ovl::Tests::TraceCapture capture;
	const auto limit = m_device->physicalDevice()->properties().properties.limits.maxPushConstantsSize;
	// Four bytes past the device's limit. Vulkan wants push constant sizes in multiples of four,
	// so the step of 4 leaves the limit as the rule that is broken.
	const PipelineLayout::PushConstantRanges tooLarge{{VK_SHADER_STAGE_VERTEX_BIT, 0, limit + 4}};
	const auto message = "The pipeline layout '" + LayoutManager::pipelineLayoutKey({}, tooLarge, 0) + "' is not created !";

	EXPECT_EQ(m_manager.getPipelineLayout({}, tooLarge), nullptr);
	EXPECT_EQ(capture.count(Severity::Error, LayoutManager::ClassId, message), 1U);

	EXPECT_EQ(m_manager.getPipelineLayout({}, tooLarge), nullptr);
	// The count is cumulative: a second message shows that creation was attempted again, and that
	// the first failure was not remembered under the key.
	EXPECT_EQ(capture.count(Severity::Error, LayoutManager::ClassId, message), 2U);
}

TEST_F(LayoutManagerTest, DescriptorSetLayoutsAreCachedByName)
{
	Ovl::Tests::TraceCapture capture;
	EXPECT_EQ(m_manager.getDescriptorSetLayout("Overlay"), nullptr);

	const auto cached = this->cachedLayout("Overlay");
	EXPECT_TRUE(cached->isCreated());
	EXPECT_EQ(m_manager.getDescriptorSetLayout("Overlay"), cached);

	/* Another thread's layout of the same name and content: the caller gets the cached one, its own stays uncreated. */
	auto late = m_manager.prepareNewDescriptorSetLayout("Overlay");
	ASSERT_TRUE(late->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}));
	// createDescriptorSetLayout() redirects the pointer it is given, so a second reference is kept
	// to inspect the object that was passed in.
	const auto lateOriginal = late;
	EXPECT_TRUE(m_manager.createDescriptorSetLayout(late));
	EXPECT_EQ(late, cached);
	EXPECT_FALSE(lateOriginal->isCreated());

	/* The same name with other bindings would hand out a layout that does not match: refused. */
	auto clash = m_manager.prepareNewDescriptorSetLayout("Overlay");
	// Only the descriptor type differs from the cached layout: storage buffer against uniform
	// buffer, with the same binding, count and stage.
	ASSERT_TRUE(clash->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}));
	EXPECT_FALSE(m_manager.createDescriptorSetLayout(clash));
	EXPECT_EQ(capture.count(Severity::Error, LayoutManager::ClassId, "The descriptor set layout 'Overlay' is already cached with another content !"), 1U);
	// The refused layout must not have displaced the cached one.
	EXPECT_EQ(m_manager.getDescriptorSetLayout("Overlay"), cached);

	/* A failed creation caches nothing. */
	auto empty = m_manager.prepareNewDescriptorSetLayout("Empty");
	// No binding was declared, and that is what makes this creation fail.
	EXPECT_FALSE(m_manager.createDescriptorSetLayout(empty));
	EXPECT_EQ(capture.count(Severity::Error, LayoutManager::ClassId, "The descriptor set layout 'Empty' is not created !"), 1U);
	EXPECT_EQ(m_manager.getDescriptorSetLayout("Empty"), nullptr);
}

TEST_F(LayoutManagerTest, TerminationEmptiesTheCachesAndLayoutsLiveOnInTheirHolders)
{
	const auto cached = this->cachedLayout("Kept");
	const auto pipelineLayout = m_manager.getPipelineLayout({cached});
	ASSERT_NE(pipelineLayout, nullptr);

	EXPECT_TRUE(m_manager.terminate());
	EXPECT_EQ(m_manager.getDescriptorSetLayout("Kept"), nullptr);
	EXPECT_EQ(m_manager.device(), nullptr);

	// The test's own shared pointers keep both objects alive after the caches are emptied. They
	// are released at the end of the test body, before TearDown() reaches the device.
	EXPECT_TRUE(cached->isCreated());
	EXPECT_TRUE(pipelineLayout->isCreated());
}

TEST_F(LayoutManagerTest, ConcurrentRequestsForOneContentShareOneLayout)
{
	const auto layout = this->cachedLayout("Shared");
	// Sized before the threads start, so the references to its elements stay valid and each thread
	// writes a slot of its own.
	std::vector< std::shared_ptr< PipelineLayout > > results(4);
	std::vector< std::thread > threads;

	for ( auto & result : results )
	{
		// The result reference is captured per iteration, while the layout is shared and only
		// read. All four requests have the same set and range, hence the same key.
		threads.emplace_back([this, &layout, &result] {
			result = m_manager.getPipelineLayout({layout}, {{VK_SHADER_STAGE_VERTEX_BIT, 0, 32}});
		});
	}

	for ( auto & thread : threads )
	{
		// Joining comes before the results are read, as it makes the threads' writes visible here.
		// A std::thread destroyed while still joinable would end the process.
		thread.join();
	}

	// Without this check four null results would be equal to each other and pass the loop below.
	ASSERT_NE(results[0], nullptr);

	for ( const auto & result : results )
	{
		EXPECT_EQ(result, results[0]);
	}
}
