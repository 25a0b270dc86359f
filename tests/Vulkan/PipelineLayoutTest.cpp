/*
 * Checks how a pipeline layout is hashed, printed, compared, created and destroyed. The tests on
 * hashing, text and the refusal without a device pass a null device and need no driver; the
 * fixture tests create real layouts. Set layouts come from one helper that only declares them, so
 * a test that needs a real one has to call createOnHardware() on it before creating the pipeline
 * layout. Refusals are checked by their exact trace message as well as by the returned value.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	class PipelineLayoutTest : public Ovl::Tests::VulkanDeviceFixture
	{
		protected:

			[[nodiscard]]
			uint32_t
			pushConstantLimit () const
			{
				// Read from the device in use, so the cases built on it follow whatever limit the
				// driver reports.
				return m_device->physicalDevice()->properties().properties.limits.maxPushConstantsSize;
			}
	};

	// Declares a single uniform buffer at binding 0 for the vertex stage and leaves the layout
	// uncreated. A null device is enough for the tests that only hash or print it.
	std::shared_ptr< DescriptorSetLayout >
	uniformLayout (std::shared_ptr< Device > device, const std::string & name, VkDescriptorBindingFlags flags = 0)
	{
		auto layout = std::make_shared< DescriptorSetLayout >(std::move(device), name);
		// EXPECT rather than ASSERT, because a fatal GoogleTest assertion cannot be used in a
		// function that returns a value.
		EXPECT_TRUE(layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}, flags));

		return layout;
	}
}

TEST(PipelineLayoutHashTest, SumsCountsFlagsAndRangesAndSeesTheSetLayoutsContent)
{
	PipelineLayout::PushConstantRanges ranges{{VK_SHADER_STAGE_VERTEX_BIT, 16, 64}};

	/* 0 set layouts + flags 2 + 1 range + stage 1 + offset 16 + size 64. */
	EXPECT_EQ(PipelineLayout::computeHash({}, ranges, 2), 84U);

	// Both layouts have the same name and binding and differ only in the binding flags, so the
	// hash has to take in the content of the set layouts, not just their number.
	const auto plain = uniformLayout(nullptr, "A");
	const auto flagged = uniformLayout(nullptr, "A", VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT);
	EXPECT_NE(PipelineLayout::computeHash({plain}, ranges, 0), PipelineLayout::computeHash({flagged}, ranges, 0));
}

TEST(PipelineLayoutWithoutDeviceTest, CreationIsRefused)
{
	Ovl::Tests::TraceCapture capture;
	PipelineLayout layout{nullptr, "", {}, {}};

	EXPECT_FALSE(layout.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, PipelineLayout::TracerTag, "No device to create this pipeline layout !"), 1U);
}

TEST(PipelineLayoutTextTest, NamesItselfAndItsSetLayouts)
{
	const auto first = uniformLayout(nullptr, "A");
	const auto second = uniformLayout(nullptr, "B");
	PipelineLayout layout{nullptr, "AB", {first, second}, {}};

	std::ostringstream expected;
	// The addresses of the set layouts follow one another with no separator, in the order in which
	// they were given.
	expected << "Pipeline layout @" << static_cast< const void * >(&layout) << " :\n" << static_cast< const void * >(first.get()) << static_cast< const void * >(second.get());

	EXPECT_EQ(to_string(layout), expected.str());
	EXPECT_TRUE(layout == layout);
	// Equality is by identity: a second layout built from the same arguments is not equal to the
	// first.
	EXPECT_FALSE(layout == PipelineLayout(nullptr, "AB", {first, second}, {}));
}

TEST_F(PipelineLayoutTest, PushConstantRangesAgainstTheGuaranteeAndTheDeviceLimit)
{
	const auto limit = this->pushConstantLimit();
	// Vulkan guarantees at least 128 bytes, and the first case needs all of them.
	ASSERT_GE(limit, 128U);

	struct Case
	{
		const char * what;
		uint32_t offset;
		uint32_t size;
		bool created;
		bool warned;
		// Held in 64 bits because offset + size can exceed 32 bits. In the last case 0xFFFFFFF0 +
		// 0x20 is 0x100000010; cut to 32 bits it would be 16 and would pass both limits.
		uint64_t reportedEnd;
	};

	const Case cases[]{
		{"ends at the guarantee", 0, 128, true, false, 128},
		{"ends past the guarantee", 64, 68, true, true, 132},
		{"ends past the device limit", 0, limit + 4, false, false, uint64_t{limit} + 4},
		{"wraps around 32 bits", 0xFFFFFFF0U, 0x20, false, false, 0x100000010ULL},
	};

	for ( const auto & test : cases )
	{
		// On a device whose limit is exactly 128, the range ending at 64 + 68 = 132 could not be
		// created, so that case is skipped. The sum cannot wrap here, because the wrapping case
		// has created set to false and is ruled out first.
		if ( test.created && test.offset + test.size > limit )
		{
			continue;
		}

		Ovl::Tests::TraceCapture capture;
		PipelineLayout layout{m_device, "", {}, {{VK_SHADER_STAGE_VERTEX_BIT, test.offset, test.size}}};

		EXPECT_EQ(layout.createOnHardware(), test.created) << test.what;
		EXPECT_EQ(layout.handle() != VK_NULL_HANDLE, test.created) << test.what;

		const auto warning = "A push constant range ends at " + std::to_string(test.reportedEnd) + " bytes, above the 128-byte Vulkan minimum guarantee ! This pipeline layout will fail to create on min-spec devices.";
		// A range above the device limit gives only the error: the two refused cases expect no
		// warning.
		EXPECT_EQ(capture.count(Severity::Warning, PipelineLayout::TracerTag, warning), test.warned ? 1U : 0U) << test.what;

		const auto error = "A push constant range ends at " + std::to_string(test.reportedEnd) + " bytes, above the device limit of " + std::to_string(limit) + " bytes ! Pipeline layout creation aborted.";
		EXPECT_EQ(capture.count(Severity::Error, PipelineLayout::TracerTag, error), test.created ? 0U : 1U) << test.what;

		// Also runs for the refused cases, so destroying a layout that never got a handle has to
		// succeed.
		EXPECT_TRUE(layout.destroyFromHardware());
	}
}

TEST_F(PipelineLayoutTest, CreatesWithSetLayoutsInOrder)
{
	const auto first = uniformLayout(m_device, "First");
	const auto second = uniformLayout(m_device, "Second");
	// The set layouts have to exist on the device before the pipeline layout that refers to them.
	ASSERT_TRUE(first->createOnHardware());
	ASSERT_TRUE(second->createOnHardware());

	PipelineLayout layout{m_device, "FirstSecond", {first, second}, {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}}};
	ASSERT_TRUE(layout.createOnHardware());
	EXPECT_TRUE(layout.isCreated());
	EXPECT_EQ(layout.createInfo().setLayoutCount, 2U);
	EXPECT_EQ(layout.createInfo().pushConstantRangeCount, 1U);

	EXPECT_TRUE(layout.destroyFromHardware());
	EXPECT_EQ(layout.handle(), VK_NULL_HANDLE);
	EXPECT_TRUE(layout.isDestroyed());
}

TEST_F(PipelineLayoutTest, RefusesSetLayoutsThatAreNotCreated)
{
	Ovl::Tests::TraceCapture capture;
	const auto created = uniformLayout(m_device, "Created");
	ASSERT_TRUE(created->createOnHardware());
	const auto uncreated = uniformLayout(m_device, "Uncreated");

	PipelineLayout layout{m_device, "", {created, uncreated}, {}};

	EXPECT_FALSE(layout.createOnHardware());
	EXPECT_EQ(layout.handle(), VK_NULL_HANDLE);
	// The index in the message counts from zero, so #1 is the second set layout. The first one is
	// valid, which shows that each entry is checked and not just the front one.
	EXPECT_EQ(capture.count(Severity::Error, PipelineLayout::TracerTag, "The descriptor set layout #1 is not created ! Pipeline layout creation aborted."), 1U);
}
