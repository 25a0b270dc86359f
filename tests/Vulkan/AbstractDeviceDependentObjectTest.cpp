/*
 * Puts a set of Vulkan handle wrappers through the same lifecycle checks, using one table of
 * factories for both tests. Without a device, creation must fail with a single error and release
 * must stay silent. With the fixture's device, a handle must be released either by an explicit
 * call or by the destructor. A wrapper added to the table is covered by both tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using Factory = std::function< std::unique_ptr< AbstractDeviceDependentObject > (std::shared_ptr< Device >) >;

	// One row of the table. The name is more than a label: the test without a device expects it
	// word for word in the wrapper's error message, as in "No device to create this fence !". The
	// factory may be given a null device, so it must not dereference it.
	struct HandleCase
	{
		const char * name;
		Factory make;
	};

	/* Every wrapper of one handle made by the device, each ready to create. */
	std::vector< HandleCase >
	handleCases ()
	{
		return {
			{"event", [] (std::shared_ptr< Device > device) { return std::make_unique< Sync::Event >(std::move(device)); }},
			{"fence", [] (std::shared_ptr< Device > device) { return std::make_unique< Sync::Fence >(std::move(device)); }},
			{"semaphore", [] (std::shared_ptr< Device > device) { return std::make_unique< Sync::Semaphore >(std::move(device)); }},
			{"sampler", [] (std::shared_ptr< Device > device) {
				VkSamplerCreateInfo createInfo{};
				createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
				createInfo.maxLod = VK_LOD_CLAMP_NONE;

				return std::make_unique< Sampler >(std::move(device), createInfo);
			}},
			{"descriptor pool", [] (std::shared_ptr< Device > device) {
				return std::make_unique< DescriptorPool >(std::move(device), std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4}}, 4);
			}},
			{"descriptor set layout", [] (std::shared_ptr< Device > device) {
				auto layout = std::make_unique< DescriptorSetLayout >(std::move(device), "Lifecycle");
				// The binding is declared before the wrapper is handed out, so that the tests only
				// have to call createOnHardware().
				layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr});

				return layout;
			}},
			{"command pool", [] (std::shared_ptr< Device > device) { return std::make_unique< CommandPool >(std::move(device), 0, true, true); }},
			{"pipeline layout", [] (std::shared_ptr< Device > device) { return std::make_unique< PipelineLayout >(std::move(device), "Lifecycle", PipelineLayout::SetLayouts{}, PipelineLayout::PushConstantRanges{}); }},
		};
	}

	using AbstractDeviceDependentObjectTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST(AbstractDeviceDependentObjectWithoutDeviceTest, NothingMadeIsReleasedQuietly)
{
	for ( const auto & testCase : handleCases() )
	{
		SCOPED_TRACE(testCase.name);
		Ovl::Tests::TraceCapture capture;

		{
			// The inner scope makes the destructor run while the capture is still listening, so
			// its messages are counted too.
			auto object = testCase.make(nullptr);

			EXPECT_FALSE(object->createOnHardware());
			EXPECT_TRUE(object->destroyFromHardware()) << "nothing was made: nothing to release";
			EXPECT_FALSE(object->isCreated());
		}

		/* One refusal for the creation; neither the release nor the destructor complains. */
		size_t errors = 0;

		for ( const auto & entry : capture.entries() )
		{
			errors += entry.severity == Severity::Error ? 1U : 0U;
		}

		// Exactly one: zero would mean that the creation failed silently, two that the release or
		// the destructor also complained.
		EXPECT_EQ(errors, 1U);
		EXPECT_TRUE(capture.anyContains(std::string{"No device to create this "} + testCase.name + " !"));
	}
}

TEST_F(AbstractDeviceDependentObjectTest, CreatedHandlesAreReleasedOnceByDestroyOrDestructor)
{
	for ( const auto & testCase : handleCases() )
	{
		SCOPED_TRACE(testCase.name);

		// The factory gets its own shared pointer, and the fixture keeps the device for the next
		// rows.
		auto object = testCase.make(m_device);
		ASSERT_TRUE(object->createOnHardware());
		EXPECT_TRUE(object->isCreated());

		EXPECT_TRUE(object->destroyFromHardware());
		EXPECT_TRUE(object->isDestroyed());
		EXPECT_FALSE(object->isCreated());
		EXPECT_TRUE(object->destroyFromHardware()) << "a second release is a no-op";

		/* Left to the destructor: the validation layer reports a handle that outlives its device. */
		auto leftAlone = testCase.make(m_device);
		ASSERT_TRUE(leftAlone->createOnHardware());
		// Destroys the wrapper here, while the fixture still holds the device.
		leftAlone.reset();
	}
}
