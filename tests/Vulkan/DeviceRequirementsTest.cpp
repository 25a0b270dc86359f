/*
 * Checks how a device request is turned into the chain of Vulkan feature structures, and which
 * request flags it ends up with. The blocks live inside the requirements object, and linking picks
 * the ones that suit an API version and an extension list, then joins them behind the head.
 * Linking may be repeated, and each run rebuilds the chain from scratch. Feature values that have
 * to move between blocks must be set before linking.
 */
#include <gtest/gtest.h>

#include "Vulkan/DeviceRequirements.hpp"

using Ovl::Vulkan::DeviceRequirements;

namespace
{
	/* The structure types along the chain, head excluded. */
	std::vector< VkStructureType >
	chainOf (const DeviceRequirements & requirements)
	{
		std::vector< VkStructureType > types;

		// Every chainable Vulkan structure begins with its type and next pointer, so one base type
		// is enough to walk blocks of different kinds.
		for ( const auto * block = static_cast< const VkBaseInStructure * >(requirements.chain()->pNext); block != nullptr; block = block->pNext )
		{
			types.push_back(block->sType);
		}

		return types;
	}
}

TEST(DeviceRequirementsTest, FeatureChainFollowsVersionAndExtensions)
{
	constexpr auto V11 = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
	constexpr auto V12 = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
	constexpr auto V13 = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
	constexpr auto Timeline = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES;
	constexpr auto Acceleration = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
	constexpr auto RayQuery = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR;
	constexpr auto Fault = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT;
	constexpr auto Mesh = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT;
	constexpr auto Portability = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR;

	// The expected order is fixed and does not follow the extension list: mesh shader is named
	// before acceleration structure in one case, yet comes after it in the chain. The 1.1 block
	// appears only from version 1.2, because Vulkan introduced that structure in 1.2. The timeline
	// block is used at 1.1 alone, since the 1.2 block already holds that feature and Vulkan
	// forbids chaining both. Swapchain adds no block, and patch 250 of version 1.3 counts as 1.3.
	const struct
	{
		uint32_t version;
		std::vector< const char * > extensions;
		std::vector< VkStructureType > expected;
	} cases[]{
		{VK_API_VERSION_1_3, {}, {V11, V12, V13}},
		{VK_MAKE_API_VERSION(0, 1, 3, 250), {}, {V11, V12, V13}},
		{VK_API_VERSION_1_2, {}, {V11, V12}},
		{VK_API_VERSION_1_1, {}, {}},
		{VK_API_VERSION_1_1, {"VK_KHR_timeline_semaphore"}, {Timeline}},
		{VK_API_VERSION_1_2, {"VK_KHR_timeline_semaphore"}, {V11, V12}},
		{VK_API_VERSION_1_3, {"VK_EXT_mesh_shader", "VK_KHR_acceleration_structure"}, {V11, V12, V13, Acceleration, Mesh}},
		{VK_API_VERSION_1_2, {"VK_KHR_portability_subset", "VK_EXT_device_fault", "VK_KHR_ray_query", "VK_KHR_swapchain"}, {V11, V12, RayQuery, Fault, Portability}},
		{VK_API_VERSION_1_1, {"VK_KHR_portability_subset", "VK_KHR_timeline_semaphore"}, {Timeline, Portability}},
	};

	for ( const auto & entry : cases )
	{
		// A new object for each case keeps links of the previous one from affecting the result.
		DeviceRequirements requirements{false, VK_NULL_HANDLE, true};

		requirements.linkFeatureChain(entry.version, entry.extensions);
		EXPECT_EQ(chainOf(requirements), entry.expected) << std::hex << entry.version << " with " << entry.extensions.size() << " extension(s)";
	}
}

TEST(DeviceRequirementsTest, RelinkingDropsBlocksNoLongerWanted)
{
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};

	EXPECT_TRUE(chainOf(requirements).empty()) << "construction links the head alone";

	// The first link brings in the 1.3 and portability blocks, and the second, with a lower
	// version and no extension, must leave both out.
	requirements.linkFeatureChain(VK_API_VERSION_1_3, {"VK_KHR_portability_subset"});
	requirements.linkFeatureChain(VK_API_VERSION_1_2, {});

	EXPECT_EQ(chainOf(requirements), (std::vector< VkStructureType >{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES}));
	// Dropped blocks also have their own next pointers cleared, so no old link survives in them.
	EXPECT_EQ(requirements.vulkan13Features().pNext, nullptr);
	EXPECT_EQ(requirements.portabilitySubsetFeatures().pNext, nullptr);
}

TEST(DeviceRequirementsTest, TimelineFlagIsCarriedBelowVersionOnePointTwo)
{
	// Both values are tried, because a single one could match the block's initial value without
	// anything having been copied.
	for ( const auto flag : {VK_TRUE, VK_FALSE} )
	{
		DeviceRequirements requirements{false, VK_NULL_HANDLE, true};
		// The request is written to the 1.2 block, which is not chained at version 1.1; linking
		// has to copy it into the separate timeline block that is.
		requirements.vulkan12Features().timelineSemaphore = flag;

		requirements.linkFeatureChain(VK_API_VERSION_1_1, {"VK_KHR_timeline_semaphore"});
		EXPECT_EQ(requirements.timelineSemaphoreFeatures().timelineSemaphore, flag);
	}
}

TEST(DeviceRequirementsTest, TextFormTellsTheRequests)
{
	// The handle is only stored and compared, so a made-up value will do.
	const auto fakeSurface = reinterpret_cast< VkSurfaceKHR >(uintptr_t{0x1234});

	const DeviceRequirements presenting{true, fakeSurface, false};
	EXPECT_EQ(presenting.surface(), fakeSurface);
	EXPECT_EQ(to_string(presenting), "Device requirements\n - Request graphics: yes\n - Request presentation: yes\n - Request compute: no\n");

	const DeviceRequirements computing{false, fakeSurface, true};
	EXPECT_EQ(computing.surface(), VK_NULL_HANDLE) << "presentation comes only with graphics";
	EXPECT_EQ(to_string(computing), "Device requirements\n - Request graphics: no\n - Request presentation: no\n - Request compute: yes\n");

	// Without a surface, asking for graphics does not bring presentation with it.
	DeviceRequirements windowless{true, VK_NULL_HANDLE, false};
	EXPECT_FALSE(windowless.requestPresentation());
	EXPECT_EQ(windowless.features().sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
	EXPECT_EQ(windowless.features().features.samplerAnisotropy, VK_FALSE);
}
