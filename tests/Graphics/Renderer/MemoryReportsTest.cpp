#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/MemoryReports.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr double MiB{1024.0 * 1024.0};
		constexpr uint32_t UnknownHeap{4294967295U};

		Json::Value
		parse (const std::string & text)
		{
			auto root = Base::FastJSON::getRootFromString(text, 64, false);
			EXPECT_TRUE(root.has_value()) << text;

			return root.value_or(Json::Value{});
		}

		/** @brief Memory types 0 to 9 live in heap type % 2; type 5 in a heap the device cannot tell. */
		std::optional< uint32_t >
		heapOf (uint32_t memoryType)
		{
			if ( memoryType == 5 || memoryType > 9 )
			{
				return std::nullopt;
			}

			return memoryType % 2;
		}

		/** @brief The groups by "heap/kind/usage", to "count MiB largestMiB". */
		std::map< std::string, std::string >
		groupsByKey (const Json::Value & groups)
		{
			std::map< std::string, std::string > result;

			for ( const auto & group : groups )
			{
				result[std::to_string(group["heap"].asUInt()) + "/" + group["kind"].asString() + "/" + group["usage"].asString()] =
					std::to_string(group["count"].asUInt64()) + " " + std::to_string(group["MiB"].asDouble() * MiB) + " " + std::to_string(group["largestMiB"].asDouble() * MiB);
			}

			return result;
		}

		std::string
		bytes (double count)
		{
			return std::to_string(count);
		}

		MemoryReports::ImageRecord
		imageOf (uint64_t size, VkFormat format = VK_FORMAT_R8G8B8A8_SRGB)
		{
			return {std::make_shared< int >(0), format, VkExtent3D{64, 32, 1}, 1, 7, size};
		}
	}

	TEST(GPUMemoryReport, UsageBitsAreNamedInTheOrderOfTheirTable)
	{
		struct Case
		{
			bool image;
			uint64_t usage;
			const char * names;
		};

		const std::vector< Case > cases{
			{true, 0, "NONE"},
			{false, 0, "NONE"},
			{true, 0x6, "SAMPLED|TRANSFER_DST"},
			{false, 0x82, "VERTEX|TRANSFER_DST"},
			{true, 0xBF, "SAMPLED|STORAGE|COLOR_ATTACHMENT|DEPTH_STENCIL|INPUT_ATTACHMENT|TRANSFER_SRC|TRANSFER_DST"},
			{false, 0x1A01F1, "VERTEX|INDEX|UNIFORM|STORAGE|INDIRECT|TRANSFER_SRC|DEVICE_ADDRESS|AS_STORAGE|AS_INPUT"},
			/* Bits outside the table are not named. */
			{true, 0x40, "NONE"},
			{false, 0x200, "NONE"}
		};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(MemoryReports::usageNames(testCase.image, testCase.usage), testCase.names) << testCase.usage;
		}

		EXPECT_EQ(MemoryReports::formatName(VK_FORMAT_BC7_SRGB_BLOCK), "BC7_SRGB");
		EXPECT_EQ(MemoryReports::formatName(VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK), "ETC2_RGBA8_UNORM");
		EXPECT_EQ(MemoryReports::formatName(static_cast< VkFormat >(140)), "VkFormat(140)");
	}

	TEST(GPUMemoryReport, OnlyAllocationsUnderAMemoryTypeCountGroupedAndLargestFirst)
	{
		const auto statistics = parse(R"({
			"Total": {"Type": "BUFFER", "Size": 999999, "Usage": 128},
			"DefaultPools": {
				"Type 0": {"Blocks": [{"Suballocations": [
					{"Type": "BUFFER", "Size": 1000, "Usage": 130},
					{"Type": "FREE", "Size": 5000, "Usage": 0},
					{"Type": "BUFFER", "Size": 3000, "Usage": 130},
					{"Type": "BUFFER", "Size": 7000}
				]}]},
				"Type 007": {"DedicatedAllocations": [
					{"Type": "IMAGE_OPTIMAL", "Size": 4096, "Usage": 6},
					{"Type": "IMAGE_LINEAR", "Size": 2048, "Usage": 6}
				]},
				"Type 5": [{"Type": "UNKNOWN", "Size": 10, "Usage": 0}],
				"Type 2": {
					"Type 7a": [{"Type": "BUFFER", "Size": 100, "Usage": 16}],
					"Type -1": [{"Type": "BUFFER", "Size": 100, "Usage": 16}],
					"Type 4294967296": [{"Type": "BUFFER", "Size": 100, "Usage": 16}],
					"Type 3": [{"Type": "BUFFER", "Size": 50, "Usage": 16}]
				}
			}
		})");

		const auto groups = MemoryReports::allocationGroups(statistics, heapOf, 100);
		const auto byKey = groupsByKey(groups);

		EXPECT_EQ(byKey, (std::map< std::string, std::string >{
			{"0/BUFFER/VERTEX|TRANSFER_DST", "2 " + bytes(4000) + " " + bytes(3000)},
			{"1/IMAGE/SAMPLED|TRANSFER_DST", "2 " + bytes(6144) + " " + bytes(4096)},
			{std::to_string(UnknownHeap) + "/UNKNOWN/NONE", "1 " + bytes(10) + " " + bytes(10)},
			/* Memory type 2 holds the three badly named members; "Type 3" sets heap 1. */
			{"0/BUFFER/UNIFORM", "3 " + bytes(300) + " " + bytes(100)},
			{"1/BUFFER/UNIFORM", "1 " + bytes(50) + " " + bytes(50)}
		}));

		ASSERT_EQ(groups.size(), 5U);
		EXPECT_EQ(groups[0]["kind"].asString(), "IMAGE");
		EXPECT_EQ(groups[4]["heap"].asUInt(), UnknownHeap);

		EXPECT_EQ(MemoryReports::allocationGroups(statistics, heapOf, 2).size(), 2U);
		EXPECT_EQ(MemoryReports::allocationGroups(statistics, heapOf, 0).size(), 0U);
	}

	TEST(GPUMemoryReport, StructuresDeeperThanSixteenLevelsAreNotVisited)
	{
		const auto nested = [] (int depth) {
			std::string text{R"({"Type 1": )"};

			for ( int level = 1; level < depth; ++level )
			{
				text += "[";
			}

			text += R"({"Type": "BUFFER", "Size": 64, "Usage": 128})";

			for ( int level = 1; level < depth; ++level )
			{
				text += "]";
			}

			return text + "}";
		};

		/* The root is level 0, the member's value level 1: the allocation object sits at the given depth. */
		EXPECT_EQ(MemoryReports::allocationGroups(parse(nested(16)), heapOf, 10).size(), 1U);
		EXPECT_EQ(MemoryReports::allocationGroups(parse(nested(17)), heapOf, 10).size(), 0U);
	}

	TEST(TextureMemoryReport, SharedImagesCountOnceInTotalsAndOncePerMaterial)
	{
		const auto shared = imageOf(4 << 20);
		const auto small = imageOf(1 << 20, VK_FORMAT_BC7_UNORM_BLOCK);
		const auto albedo = std::make_shared< int >(1);
		const auto normals = std::make_shared< int >(2);

		const std::vector< MemoryReports::TextureRecord > textures{
			{"Small", "Texture2DResource", small},
			{"Albedo", "Texture2DResource", shared},
			{"AlbedoAlias", "Texture2DResource", shared}
		};

		const std::vector< MemoryReports::MaterialRecord > materials{
			{"Plain", {}},
			{"Stone", {
				{albedo, "Albedo", "AlbedoColor", 1, 0, shared},
				{albedo, "Albedo", "Roughness", 2, 3, shared},
				{nullptr, "", "Normal", 2, 1, std::nullopt},
				{normals, "Normals", "Normal", 3, 9, std::nullopt}
			}},
			{"Moss", {{albedo, "Albedo", "AlbedoColor", 0, 1, shared}}}
		};

		const auto report = MemoryReports::textureMemory(textures, materials, 10);

		EXPECT_EQ(report["textureCount"].asUInt(), 3U);
		EXPECT_DOUBLE_EQ(report["textureMiB"].asDouble(), 5.0);
		ASSERT_EQ(report["textures"].size(), 3U);
		EXPECT_DOUBLE_EQ(report["textures"][0]["MiB"].asDouble(), 4.0);
		EXPECT_DOUBLE_EQ(report["textures"][1]["MiB"].asDouble(), 4.0);
		EXPECT_EQ(report["textures"][2]["name"].asString(), "Small");
		EXPECT_EQ(report["textures"][2]["format"].asString(), "BC7_UNORM");
		EXPECT_EQ(report["textures"][2]["mips"].asUInt(), 7U);

		EXPECT_EQ(report["materialCount"].asUInt(), 3U);
		EXPECT_EQ(report["texturedMaterialCount"].asUInt(), 2U);
		EXPECT_EQ(report["textureComponentCount"].asUInt(), 5U);
		EXPECT_EQ(report["bindingCount"].asUInt(), 4U);

		const auto & stone = report["materials"][0];
		EXPECT_EQ(stone["name"].asString(), "Stone");
		EXPECT_DOUBLE_EQ(stone["MiB"].asDouble(), 4.0);
		EXPECT_EQ(stone["textureComponents"].asUInt(), 4U);
		/* Albedo, Normals and the component without a texture. */
		EXPECT_EQ(stone["distinctTextures"].asUInt(), 3U);
		EXPECT_EQ(stone["bindings"].asUInt(), 3U);
		EXPECT_EQ(stone["components"][2]["texture"].asString(), "(none)");
		EXPECT_EQ(stone["components"][1]["channel"].asString(), "a");
		EXPECT_EQ(stone["components"][3]["channel"].asString(), "?");

		/* Another material using the same image counts it too. */
		EXPECT_DOUBLE_EQ(report["materials"][1]["MiB"].asDouble(), 4.0);

		/* top = 0: no list, every total. */
		const auto totals = MemoryReports::textureMemory(textures, materials, 0);
		EXPECT_EQ(totals["textures"].size(), 0U);
		EXPECT_EQ(totals["materials"].size(), 0U);
		EXPECT_EQ(totals["textureCount"].asUInt(), 3U);
		EXPECT_EQ(totals["bindingCount"].asUInt(), 4U);
	}

	TEST(GPUMemoryReportOnTheDevice, TheLiveAllocationsAreReportedAsValidJSON)
	{
		OVALIS_REQUIRE_TOOL("jq");

		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());

		const auto & device = harness.renderer().device();

		Vulkan::Buffer vertices{device, 0, 3 << 20, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
		ASSERT_TRUE(vertices.createOnHardware());

		Vulkan::Image image{device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{256, 256, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT};
		ASSERT_TRUE(image.createOnHardware());

		const auto groups = harness.renderer().gpuAllocationGroups(100);

		ASSERT_TRUE(groups.isArray());
		ASSERT_FALSE(groups.empty());

		Tests::ScratchDirectory scratch;
		scratch.write("groups.json", Base::FastJSON::stringify(groups));

		/* The text is JSON, each group has its six members with their types, the sizes are sorted, and both allocations are there. */
		const std::string filter{
			R"(type == "array" and all(.[]; (keys == ["MiB", "count", "heap", "kind", "largestMiB", "usage"]) and (.heap | type) == "number" and (.count | type) == "number" and (.MiB >= .largestMiB))
			and ([.[].MiB] == ([.[].MiB] | sort | reverse))
			and any(.[]; .kind == "BUFFER" and (.usage | split("|") | index("VERTEX")) != null and .MiB >= 3)
			and any(.[]; .kind == "IMAGE" and .usage == "SAMPLED|TRANSFER_DST"))"};

		EXPECT_EQ(Tests::runTool({"jq", "-e", filter, (scratch / "groups.json").string()}, scratch / "answer"), 0) << Base::FastJSON::stringify(groups);

		EXPECT_TRUE(harness.renderer().gpuAllocationGroups(0).empty());

		/* No texture resource is loaded: the report counts nothing and lists nothing. */
		const auto textures = harness.renderer().textureMemoryReport(10);
		EXPECT_EQ(textures["textureCount"].asUInt(), 0U);
		EXPECT_EQ(textures["materialCount"].asUInt(), 0U);
	}
}
