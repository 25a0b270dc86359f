/*
 * Checks the physical device wrapper in two ways. The static helpers are called with hand-made
 * values and need no Vulkan driver. The fixture tests build a fresh instance harness in SetUp,
 * take its first device through lavapipe(), and compare it with the output of vulkaninfo, with a
 * separate probe, and with wrappers built again from the same handle for a lower API version.
 */
#include <numeric>

#include <gtest/gtest.h>

#include "PlatformSpecific/SystemInfo.hpp"
#include "Support/VulkanTesting.hpp"
#include "Support/VulkaninfoSummary.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using Ovl::Vulkan::PhysicalDevice;

namespace
{
	constexpr uint64_t MiB{1024ULL * 1024};
	constexpr uint64_t GiB{1024 * MiB};
}

TEST(PhysicalDeviceTest, TextFormsOfIdentifiersAndVersions)
{
	std::array< uint8_t, VK_UUID_SIZE > uuid{};
	// Fills the bytes with 0 to 15, so a swapped or dropped byte would show in the text. The
	// expected form has four groups of four bytes, not the usual 8-4-4-4-12.
	std::iota(uuid.begin(), uuid.end(), uint8_t{0});

	EXPECT_EQ(PhysicalDevice::UUIDToString(uuid), "00010203-04050607-08090a0b-0c0d0e0f");

	EXPECT_EQ(PhysicalDevice::vendorToString(0x10DE), "Nvidia (4318)");
	EXPECT_EQ(PhysicalDevice::vendorToString(0x8086), "Intel (32902)");
	// An unrecognised vendor gives the bare decimal number: 0x1AE0 is 6880, with no name and no
	// parentheses.
	EXPECT_EQ(PhysicalDevice::vendorToString(0x1AE0), "6880");

	// The decoding depends on the driver. MoltenVK packs decimal digits: 10203 is 1 * 10000 + 2 *
	// 100 + 3, so 1.2.3.
	EXPECT_EQ(PhysicalDevice::driverVersionToString(10203, VK_DRIVER_ID_MOLTENVK, 0x106B), "MoltenVK 1.2.3");
	EXPECT_EQ(PhysicalDevice::driverVersionToString(VK_MAKE_API_VERSION(0, 22, 3, 6), VK_DRIVER_ID_MESA_RADV, 0x1002), "22.3.6");
	// The NVIDIA layout has four fields of 10, 8, 8 and 6 bits. The low six bits are left at zero
	// here, which gives the final ".0".
	EXPECT_EQ(PhysicalDevice::driverVersionToString((535U << 22) | (104U << 14) | (5U << 6), VK_DRIVER_ID_NVIDIA_PROPRIETARY, 0x10DE), "535.104.5.0");

	VkQueueFamilyProperties family{};
	// The extra 0x200 bit has no counterpart in the expected line: a flag without a name is left
	// out of the list.
	family.queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT | 0x200;
	family.queueCount = 2;
	family.timestampValidBits = 64;
	family.minImageTransferGranularity = {1, 1, 1};

	EXPECT_EQ(PhysicalDevice::queueFamilyLine(3, family), "\t#3 supports 2x {Graphics | Compute | Transfer} timestampValidBits: 64, minImageTransferGranularity(1, 1, 1)\n");
}

TEST(PhysicalDeviceTest, MappableDeviceLocalMemoryNeedsALargeShare)
{
	// Two conditions show in the rows. At exactly 256 MiB even a full share is refused, and one
	// byte more is accepted. Above that size the share decides: 6 of 8 GiB (75%) is too little,
	// while 8 of 10 GiB (80%) is enough.
	const struct
	{
		uint64_t deviceLocal;
		uint64_t mappable;
		bool expected;
	} cases[]{
		{256 * MiB, 256 * MiB, false},
		{256 * MiB + 1, 256 * MiB + 1, true},
		{8 * GiB, 6 * GiB, false},
		{8 * GiB, 8 * GiB, true},
		{10 * GiB, 8 * GiB, true},
		{8 * GiB, 0, false},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(PhysicalDevice::isMappableShareSufficient(entry.deviceLocal, entry.mappable), entry.expected) << entry.deviceLocal << " / " << entry.mappable;
	}
}

class PhysicalDeviceOnLavapipeTest : public ::testing::Test
{
	protected:

		void
		SetUp () override
		{
			m_harness.emplace();
			// A fatal failure in SetUp makes GoogleTest skip the test body, so lavapipe() can take
			// the first device without checking the list again.
			ASSERT_TRUE(m_harness->ready());
			ASSERT_FALSE(m_harness->instance().physicalDevices().empty());
		}

		void
		TearDown () override
		{
			m_harness.reset();
		}

		// The reference is reached through the harness, which TearDown destroys, so use it only
		// within the test body.
		const PhysicalDevice &
		lavapipe ()
		{
			return *m_harness->instance().physicalDevices().front();
		}

		std::optional< Ovl::Tests::VulkanInstanceHarness > m_harness;
};

TEST_F(PhysicalDeviceOnLavapipeTest, SnapshotAgreesWithVulkaninfo)
{
	const auto summary = Ovl::Tests::vulkaninfoSummary();
	// Fatal, because the at() lookups below need the parsed keys to be there.
	ASSERT_FALSE(summary.empty()) << "vulkaninfo --summary did not run";

	const auto & device = this->lavapipe();
	const auto & core = device.properties().properties;

	EXPECT_EQ(device.deviceName(), summary.at("deviceName"));
	EXPECT_EQ(Ovl::Vulkan::versionToString(core.apiVersion), summary.at("apiVersion"));
	EXPECT_EQ(device.DriverVersionString(), summary.at("driverVersion"));
	EXPECT_EQ(std::string{device.vulkan12Properties().driverName}, summary.at("driverName"));
	EXPECT_EQ(std::string{device.vulkan12Properties().driverInfo}, summary.at("driverInfo"));
	EXPECT_EQ(summary.at("deviceType"), "PHYSICAL_DEVICE_TYPE_CPU");
	EXPECT_EQ(core.deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU);

	/* vulkaninfo writes the UUID in the 8-4-4-4-12 grouping. */
	auto uuid = summary.at("deviceUUID");
	std::erase(uuid, '-');
	auto ours = PhysicalDevice::UUIDToString(std::span< const uint8_t, VK_UUID_SIZE >{device.vulkan11Properties().deviceUUID});
	// The two texts group their digits differently, so the dashes are removed from both and only
	// the hexadecimal digits are compared.
	std::erase(ours, '-');
	EXPECT_EQ(ours, uuid);
}

TEST_F(PhysicalDeviceOnLavapipeTest, ProbeListsTheSameDeviceWithoutTouchingVolk)
{
	const auto devices = Ovl::Vulkan::probePhysicalDevices(Ovl::PlatformSpecific::SystemInfo::getRealApplicationDir());

	EXPECT_TRUE(Ovl::Vulkan::Loader::globalEntryPointsLoaded()) << "the probe leaves the process loader's entry points alone";
	// Fatal, because devices[0] is read below.
	ASSERT_EQ(devices.size(), m_harness->instance().physicalDevices().size());

	const auto & device = this->lavapipe();
	EXPECT_EQ(devices[0].name, device.deviceName());
	EXPECT_TRUE(std::equal(devices[0].uuid.begin(), devices[0].uuid.end(), device.vulkan11Properties().deviceUUID));
	EXPECT_TRUE(devices[0].uuidValid);
	EXPECT_EQ(devices[0].vendorID, device.properties().properties.vendorID);
	EXPECT_EQ(devices[0].deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU);
	// The probe reports the size of the largest device-local heap, not the sum of the heaps.
	EXPECT_EQ(devices[0].deviceLocalMemory, device.largestDeviceLocalHeap());
	EXPECT_GT(devices[0].deviceLocalMemory, 0U);
}

TEST_F(PhysicalDeviceOnLavapipeTest, VersionTargetDecidesWhatIsRead)
{
	const auto & full = this->lavapipe();

	EXPECT_EQ(full.effectiveAPIVersion(), VK_API_VERSION_1_3);
	EXPECT_EQ(full.vulkan13Features().sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
	EXPECT_EQ(full.vulkan13Features().synchronization2, VK_TRUE);
	EXPECT_EQ(full.vulkan12Features().timelineSemaphore, VK_TRUE);
	EXPECT_FALSE(full.hasPortabilitySubset());

	// The patch number 7 is dropped: the effective version is plain 1.2. The 1.3 features, the 1.3
	// properties and the tool list then stay empty although the device supports 1.3, while the 1.2
	// block is still read.
	const PhysicalDevice at12{full.handle(), VK_MAKE_API_VERSION(0, 1, 2, 7)};
	EXPECT_EQ(at12.effectiveAPIVersion(), VK_API_VERSION_1_2);
	EXPECT_EQ(at12.vulkan13Features().synchronization2, VK_FALSE);
	EXPECT_EQ(at12.vulkan13Properties().maxInlineUniformBlockSize, 0U);
	EXPECT_TRUE(at12.tools().empty());
	EXPECT_EQ(at12.vulkan12Features().timelineSemaphore, VK_TRUE);

	/* Below 1.2 the identifiers and the driver still land in the 1.1 and 1.2 blocks. */
	const PhysicalDevice at11{full.handle(), VK_API_VERSION_1_1};
	// The 1.2 features are not read at this target, even though the driver name in the 1.2
	// properties is filled.
	EXPECT_EQ(at11.vulkan12Features().timelineSemaphore, VK_FALSE);
	EXPECT_TRUE(std::equal(std::begin(at11.vulkan11Properties().deviceUUID), std::end(at11.vulkan11Properties().deviceUUID), full.vulkan11Properties().deviceUUID));
	EXPECT_STREQ(at11.vulkan12Properties().driverName, full.vulkan12Properties().driverName);
	EXPECT_EQ(at11.queueFamilyProperties().size(), full.queueFamilyProperties().size());
}

TEST_F(PhysicalDeviceOnLavapipeTest, QueriesOnDemand)
{
	const auto & device = this->lavapipe();

	EXPECT_EQ(device.getFamilyQueueIndex(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT), std::optional< uint32_t >{0});
	EXPECT_GE(device.getTotalQueueCount(), 1U);
	EXPECT_FALSE(device.getExtensions(nullptr).empty());
	EXPECT_NE(device.getFormatProperties(VK_FORMAT_R8G8B8A8_UNORM).optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, 0U);
	EXPECT_GT(device.getImageFormatProperties(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_SAMPLED_BIT, 0).maxExtent.width, 0U);

	const auto report = device.getPhysicalDeviceInformation();
	// The expected prefix stops after "1.3.", so the patch number of the driver's API version may
	// vary.
	EXPECT_TRUE(report.starts_with("CPU device '" + device.deviceName() + "' : \n - API driver : 1.3."));
	EXPECT_NE(report.find(" - Queue family count : 1\n\t#0 supports "), std::string::npos);
}
