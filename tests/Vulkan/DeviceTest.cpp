/*
 * Covers the logical device in two parts. The static choices of queue families and sample counts
 * are tested on plain tables, without a device. The rest runs on the fixture's device: memory
 * lookups and reports, formats, upload points, delayed releases, the pipeline cache and the
 * device-lost report. The release tests share one pattern: a submission is held open on a queue, a
 * release is tied to its timeline value, and the release must not run until the submission has
 * been let go. Trace capture confirms what is logged and how often.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	constexpr VkQueueFlags G{VK_QUEUE_GRAPHICS_BIT};
	constexpr VkQueueFlags C{VK_QUEUE_COMPUTE_BIT};
	constexpr VkQueueFlags T{VK_QUEUE_TRANSFER_BIT};
	constexpr VkQueueFlags S{VK_QUEUE_SPARSE_BINDING_BIT};

	using DeviceTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST(DeviceFamilyChoiceTest, FamiliesFollowTheirRoles)
{
	// An empty optional means that no family fits the role. In the pair, graphics comes first and
	// compute second.
	struct Case
	{
		std::vector< VkQueueFlags > families;
		std::optional< std::pair< uint32_t, uint32_t > > graphicsAndCompute;
		std::optional< uint32_t > graphics;
		std::optional< uint32_t > compute;
		std::optional< uint32_t > transfer;
	};

	// In the second case the pair takes the last compute-only family, 2, while the compute choice
	// alone takes the first, 1. In the third, graphics skips family 0, which does everything, for
	// the graphics-only family 1, and transfer picks 4, not 3. Family 2 there can transfer as
	// well, but is not transfer-only. With a lone compute family there is no pair, although
	// compute itself is found.
	const std::vector< Case > cases{
		/* One family does everything: no transfer-only family. */
		{{G | C | T}, std::make_pair(0U, 0U), 0U, 0U, std::nullopt},
		{{G | C, C, C}, std::make_pair(0U, 2U), 0U, 1U, std::nullopt},
		{{G | C | T, G, C | T, T, T | S}, std::make_pair(1U, 2U), 1U, 2U, 4U},
		{{C}, std::nullopt, std::nullopt, 0U, std::nullopt},
		{{T}, std::nullopt, std::nullopt, std::nullopt, 0U},
		{{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}
	};

	for ( size_t index = 0; index < cases.size(); ++index )
	{
		const auto & testCase = cases[index];

		// An empty presentation list puts no restriction on the graphics families.
		EXPECT_EQ(Device::chooseGraphicsAndComputeFamilies(testCase.families, {}), testCase.graphicsAndCompute) << "case " << index;
		EXPECT_EQ(Device::chooseGraphicsFamily(testCase.families, {}), testCase.graphics) << "case " << index;
		EXPECT_EQ(Device::chooseComputeFamily(testCase.families), testCase.compute) << "case " << index;
		EXPECT_EQ(Device::chooseTransferFamily(testCase.families), testCase.transfer) << "case " << index;
	}
}

TEST(DeviceFamilyChoiceTest, PresentationRestrictsGraphicsCandidates)
{
	// Families 0 and 1 have the same flags, so only the presentation list, indexed by family, can
	// decide between them.
	const std::vector< VkQueueFlags > families{G | C, G | C, C};
	const std::array< bool, 3 > presentable{false, true, false};

	EXPECT_EQ(Device::chooseGraphicsFamily(families, presentable), std::optional< uint32_t >{1});
	// Compute goes to family 2 although it cannot present: the restriction touches graphics alone.
	EXPECT_EQ(Device::chooseGraphicsAndComputeFamilies(families, presentable), std::make_optional(std::make_pair(1U, 2U)));

	// When no graphics family can present, the answer is empty and does not fall back to one that
	// cannot.
	const std::array< bool, 3 > none{false, false, false};
	EXPECT_FALSE(Device::chooseGraphicsFamily(families, none).has_value());
}

TEST(DeviceFamilyChoiceTest, SampleCountFlags)
{
	for ( const uint32_t count : {2U, 4U, 8U, 16U, 32U, 64U} )
	{
		// Vulkan gives each sample-count bit the value of its count, so 8 samples is the bit with
		// value 8 and the two compare directly.
		EXPECT_EQ(static_cast< uint32_t >(Device::getSampleCountFlag(count)), count);
	}

	// Zero, counts that are not powers of two, and counts above 64 all come back as one sample.
	for ( const uint32_t count : {0U, 1U, 3U, 5U, 128U} )
	{
		EXPECT_EQ(Device::getSampleCountFlag(count), VK_SAMPLE_COUNT_1_BIT);
	}
}

TEST_F(DeviceTest, LavapipeGetsOneFamilyForGraphicsAndComputeWithTimelines)
{
	EXPECT_TRUE(m_device->isCreated());
	EXPECT_TRUE(m_device->isSingleQueueFamily());
	EXPECT_TRUE(m_device->graphicsQueues().enabled());
	// These are the queues of a transfer-only family; the single family here also draws, so there
	// are none.
	EXPECT_FALSE(m_device->transferQueues().enabled());
	EXPECT_EQ(m_device->apiVersion(), VK_API_VERSION_1_3);
	EXPECT_EQ(m_device->name(), m_device->physicalDevice()->deviceName());
	EXPECT_TRUE(m_device->useVMA());
	/* lavapipe has no descriptor indexing. */
	EXPECT_FALSE(m_device->bindlessAvailable());

	for ( const auto & queue : m_device->queues() )
	{
		EXPECT_NE(queue->timeline(), VK_NULL_HANDLE);
	}

	/* Without transfer-only queues, the transfer wait covers the graphics queues. */
	EXPECT_TRUE(m_device->waitTransferQueuesIdle());
}

TEST_F(DeviceTest, FindMemoryTypeAnswersNoneWhenNoTypeQualifies)
{
	// An empty type mask rules out every type, even with no property asked for. The next call
	// allows every type but asks for a property that none of them has.
	EXPECT_FALSE(m_device->findMemoryType(0, 0).has_value());
	EXPECT_FALSE(m_device->findMemoryType(0xFFFFFFFF, VK_MEMORY_PROPERTY_PROTECTED_BIT).has_value());

	const auto hostVisible = m_device->findMemoryType(0xFFFFFFFF, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
	ASSERT_TRUE(hostVisible.has_value());
	EXPECT_EQ(m_device->memoryTypeHeapIndex(*hostVisible), m_device->physicalDevice()->memoryProperties().memoryProperties.memoryTypes[*hostVisible].heapIndex);
	// 32 is Vulkan's limit on memory types, so it lies past the end of the table. The type count,
	// checked next, is the first index the device does not fill.
	EXPECT_FALSE(m_device->memoryTypeHeapIndex(32).has_value());
	EXPECT_FALSE(m_device->memoryTypeHeapIndex(m_device->physicalDevice()->memoryProperties().memoryProperties.memoryTypeCount).has_value());
}

TEST_F(DeviceTest, MemoryReportsOfAFreshAllocator)
{
	EXPECT_EQ(m_device->memoryStatisticsString(), "GPU memory: 0 MiB used in 0 allocations, 0 MiB reserved in 0 blocks.");

	// One budget is given for each heap, in the order of the heaps, which is why index 0 can be
	// compared on both sides.
	const auto budgets = m_device->memoryBudgets();
	const auto & heaps = m_device->physicalDevice()->memoryProperties().memoryProperties;
	ASSERT_EQ(budgets.size(), heaps.memoryHeapCount);
	EXPECT_EQ(budgets[0].heapSize, heaps.memoryHeaps[0].size);
	/* lavapipe has no memory-budget extension: 80 % of the heap. */
	EXPECT_EQ(budgets[0].budget, heaps.memoryHeaps[0].size * 8 / 10);
	EXPECT_FALSE(m_device->memoryDetailedStatisticsJSON().empty());

	// Without an allocator the reports turn empty and do not fail. The heap lookup depends on the
	// allocator too: even type 0, which the device has, gives no answer afterwards.
	m_device->destroyMemoryAllocator();
	EXPECT_EQ(m_device->memoryStatisticsString(), "No memory allocator.");
	EXPECT_TRUE(m_device->memoryBudgets().empty());
	EXPECT_TRUE(m_device->memoryDetailedStatisticsJSON().empty());
	EXPECT_FALSE(m_device->memoryTypeHeapIndex(0).has_value());
}

TEST_F(DeviceTest, FormatsAndSampleCounts)
{
	// The undefined format supports nothing, so the search has to pass over it and take the second
	// candidate.
	const std::array< VkFormat, 2 > candidates{VK_FORMAT_UNDEFINED, VK_FORMAT_R8G8B8A8_UNORM};
	EXPECT_EQ(m_device->findSupportedFormat(candidates, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT), VK_FORMAT_R8G8B8A8_UNORM);
	EXPECT_EQ(m_device->findSupportedFormat({}, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT), VK_FORMAT_UNDEFINED);
	// Asking for no features would suit any format, so it is the unknown tiling that makes this
	// search fail.
	EXPECT_EQ(m_device->findSupportedFormat(candidates, static_cast< VkImageTiling >(77), 0), VK_FORMAT_UNDEFINED);

	const std::array< VkFormat, 1 > depthOnly{VK_FORMAT_D32_SFLOAT};
	EXPECT_EQ(m_device->findSupportedFormat(depthOnly, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT), VK_FORMAT_UNDEFINED);

	const auto & limits = m_device->physicalDevice()->properties().properties.limits;
	// Colour and depth are drawn together, so a count is usable only if both masks contain it.
	const auto supported = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;

	/* A count the device does not draw with is lowered to the largest one below it that it does, and said. */
	Ovl::Tests::TraceCapture capture;

	// 3 and 6 are not powers of two and must be lowered, to at most 2 and 4. A request for 1 can
	// be met as it is, and the result for 64 depends on the device.
	for ( const uint32_t request : {1U, 3U, 6U, 64U} )
	{
		const auto samples = m_device->checkMultisampleCount(request);
		EXPECT_LE(samples, request);
		EXPECT_TRUE(samples == 1 || (supported & samples) != 0);

		const auto told = std::to_string(request) + " samples requested, which the device cannot draw colour and depth with: " + std::to_string(samples) + " sample(s) used, the largest count below it that it can.";
		// The message must appear exactly when the count was lowered. It starts with the request,
		// so messages kept from earlier turns of the loop do not match.
		EXPECT_EQ(capture.anyContains(told), samples < request) << request;
	}

}

TEST_F(DeviceTest, UploadFrontierKeepsTheLargestValuePerQueue)
{
	const auto & first = *m_device->queues()[0];

	// A value of 0 stands for no upload and adds no entry.
	m_device->publishUploadPoint(first, 0);
	EXPECT_TRUE(m_device->uploadFrontier().empty());

	m_device->publishUploadPoint(first, 7);
	// Publishing 3 after 7 must not move the queue's point backwards.
	m_device->publishUploadPoint(first, 3);

	const auto frontier = m_device->uploadFrontier();
	ASSERT_EQ(frontier.size(), 1U);
	EXPECT_EQ(frontier[0].queue, &first);
	EXPECT_EQ(frontier[0].value, 7U);
}

TEST_F(DeviceTest, DeferredReleaseWaitsForItsSubmissionAndFrames)
{
	// The fixture leaves a submission unfinished on the queue; its value is the timeline point
	// reached once the hold is released.
	const auto held = this->holdPrimaryQueue();
	ASSERT_NE(held.queue, nullptr);
	auto & queue = *held.queue;
	const auto value = held.value;

	DeferredDestructor destructor;
	m_device->setDeferredDestructor(&destructor);

	bool released = false;
	SubmissionPoints points;
	points.push_back(SubmissionPoint{&queue, value});
	m_device->destroyAfter(points, [&released] { released = true; });

	// These ticks use up the frames that a release has to wait for, so from here on the unfinished
	// submission alone holds it back. That is why a single tick is enough after the hold is
	// released.
	for ( int frame = 0; frame < 20; ++frame )
	{
		destructor.tick();
	}

	EXPECT_FALSE(released) << "released while its submission still runs";

	ASSERT_TRUE(held.release());
	destructor.tick();
	EXPECT_TRUE(released);

	// The destructor is a local object, so the device must let go of its address before the test
	// ends.
	m_device->setDeferredDestructor(nullptr);
	// The event may be destroyed only now, since the held submission was still using it.
	EXPECT_TRUE(held.event->destroyFromHardware());
}

TEST_F(DeviceTest, ReleaseWithoutDestructorWaitsAndATimedOutWaitKeepsIt)
{
	/* No points: at once, with or without a destructor. */
	bool immediate = false;
	m_device->destroyAfter({}, [&immediate] { immediate = true; });
	EXPECT_TRUE(immediate);

	const auto held = this->holdPrimaryQueue();
	ASSERT_NE(held.queue, nullptr);
	auto & queue = *held.queue;
	const auto value = held.value;

	SubmissionPoints points;
	points.push_back(SubmissionPoint{&queue, value});

	Ovl::Tests::TraceCapture capture;
	// No destructor is installed, so the device waits by itself. The submission cannot finish
	// before the hold is released, which means this wait is bound to time out.
	m_device->setDestructionWaitTimeout(1'000'000);
	bool released = false;
	m_device->destroyAfter(points, [&released] { released = true; });

	EXPECT_FALSE(released);
	// After the timeout the release is kept and not run, because the GPU may still be using what
	// it would destroy.
	EXPECT_EQ(m_device->heldReleaseCount(), 1U);
	EXPECT_EQ(capture.count(Severity::Error, Device::TracerTag, "A pending submission could not be waited for before a destruction !"), 1U);

	/* Once reached, the next release carries the kept one out. */
	ASSERT_TRUE(held.release());
	bool second = false;
	m_device->destroyAfter(points, [&second] { second = true; });
	EXPECT_TRUE(released);
	EXPECT_TRUE(second);
	EXPECT_EQ(m_device->heldReleaseCount(), 0U);

	EXPECT_TRUE(held.event->destroyFromHardware());
}

TEST_F(DeviceTest, KeptReleaseMovesToTheNextInstalledDestructor)
{
	const auto held = this->holdPrimaryQueue();
	ASSERT_NE(held.queue, nullptr);
	auto & queue = *held.queue;
	const auto value = held.value;

	SubmissionPoints points;
	points.push_back(SubmissionPoint{&queue, value});

	Ovl::Tests::TraceCapture capture;
	m_device->setDestructionWaitTimeout(0);
	bool released = false;
	// With a timeout of zero the release is put aside at once, which leaves one for the destructor
	// to take over.
	m_device->destroyAfter(points, [&released] { released = true; });
	ASSERT_EQ(m_device->heldReleaseCount(), 1U);

	DeferredDestructor destructor{1};
	// Installing a destructor hands it the kept release together with its submission points. The
	// device's count drops to 0, but the release still waits: the tick before the hold ends does
	// not run it.
	m_device->setDeferredDestructor(&destructor);
	EXPECT_EQ(m_device->heldReleaseCount(), 0U);
	destructor.tick();
	EXPECT_FALSE(released);

	ASSERT_TRUE(held.release());
	destructor.tick();
	EXPECT_TRUE(released);

	m_device->setDeferredDestructor(nullptr);
	EXPECT_TRUE(held.event->destroyFromHardware());
}

TEST_F(DeviceTest, PipelineCacheIsCreatedOnceRestoredOnceAndReadBack)
{
	Ovl::Tests::TraceCapture capture;
	std::vector< std::byte > data;

	// Before the cache is created, reading it fails and its handle is null.
	EXPECT_FALSE(m_device->getPipelineCacheData(data));
	EXPECT_EQ(m_device->pipelineCache(), VK_NULL_HANDLE);

	ASSERT_TRUE(m_device->createPipelineCache());
	const auto live = m_device->pipelineCache();
	EXPECT_NE(live, VK_NULL_HANDLE);
	// A second creation counts as a success but keeps the existing handle and only warns.
	EXPECT_TRUE(m_device->createPipelineCache());
	EXPECT_EQ(m_device->pipelineCache(), live);
	EXPECT_EQ(capture.count(Severity::Warning, Device::TracerTag, "The pipeline cache already exists !"), 1U);

	/* An empty cache still has its header. */
	ASSERT_TRUE(m_device->getPipelineCacheData(data));
	// The standard header is four 32-bit fields, 16 bytes, followed by the cache UUID.
	EXPECT_GE(data.size(), 16U + VK_UUID_SIZE);

	// Empty data is refused without using up the single restore, so the real one below still
	// succeeds.
	EXPECT_FALSE(m_device->restorePipelineCache({}));
	EXPECT_EQ(capture.count(Severity::Error, Device::TracerTag, "No pipeline cache data to restore !"), 1U);

	ASSERT_TRUE(m_device->restorePipelineCache(data));
	const auto restored = m_device->pipelineCache();
	// Restoring puts a new cache in place, so handles read earlier are out of date.
	EXPECT_NE(restored, live);

	EXPECT_FALSE(m_device->restorePipelineCache(data));
	EXPECT_EQ(capture.count(Severity::Warning, Device::TracerTag, "The pipeline cache was already restored !"), 1U);
	EXPECT_EQ(m_device->pipelineCache(), restored);

	std::vector< std::byte > merged;
	// Reading after a restore merges the restored and live caches, which the trace confirms.
	ASSERT_TRUE(m_device->getPipelineCacheData(merged));
	EXPECT_FALSE(merged.empty());
	EXPECT_TRUE(capture.anyContains("The restored and live pipeline caches merged in "));
}

TEST_F(DeviceTest, SecondDeviceLostReportIsSilent)
{
	Ovl::Tests::TraceCapture capture;

	// The first report marks the device as lost and later ones return without a trace, so the
	// first reason is not buried by those that follow.
	m_device->dumpDeviceLostDiagnostics("first");
	m_device->dumpDeviceLostDiagnostics("second");

	EXPECT_TRUE(m_device->isDeviceLost());
	EXPECT_EQ(capture.count(Severity::Error, Device::TracerTag,
		"DEVICE LOST (first): no GPU diagnostic extension available (VK_EXT_device_fault / VK_NV_device_diagnostic_checkpoints) — cannot retrieve fault details."), 1U);
	EXPECT_FALSE(capture.anyContains("second"));
}
