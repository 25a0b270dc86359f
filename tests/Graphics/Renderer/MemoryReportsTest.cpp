/*
 * Checks the two memory reports: GPU allocations grouped by heap, kind and usage, and textures
 * with the materials that sample them. The first four tests need no device: they feed hand-written
 * JSON and records to the functions of MemoryReports, so each expected total can be worked out
 * from the input. The last two start a window-less renderer, create real resources and compare the
 * renderer's reports with what the device allocated. Sizes are reported in MiB and turned back
 * into bytes for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/Containers.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/Containers.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/MemoryReports.hpp"
#include "Graphics/TextureResource/Texture1D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"
#include "Support/Eventually.hpp"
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
		// A power of two, so dividing a byte count by it and multiplying back gives the same
		// double. This is what lets the tests below compare sizes with EXPECT_EQ.
		constexpr double MiB{1024.0 * 1024.0};
		// The heap number expected in a group when heapOf() returns no value: the largest
		// uint32_t, which no real heap of these tests uses.
		constexpr uint32_t UnknownHeap{4294967295U};

		// Text that cannot be parsed fails the running test but does not stop it: the caller gets
		// a null value and its own expectations fail in turn.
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
			// Numbers above 9 have no heap either, so a name such as "Type -1" wrongly wrapped to
			// 4294967295 would appear under UnknownHeap instead of the heap of its parent.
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
			// The map sorts by key, so comparing it says nothing about the order of the groups,
			// which the caller checks on the array itself.
			std::map< std::string, std::string > result;

			for ( const auto & group : groups )
			{
				// Two groups with the same key would overwrite each other here, so the number of
				// groups has to be checked separately. Sizes go through std::to_string(double),
				// for example "2 4000.000000 3000.000000".
				result[std::to_string(group["heap"].asUInt()) + "/" + group["kind"].asString() + "/" + group["usage"].asString()] =
					std::to_string(group["count"].asUInt64()) + " " + std::to_string(group["MiB"].asDouble() * MiB) + " " + std::to_string(group["largestMiB"].asDouble() * MiB);
			}

			return result;
		}

		// Formats a size exactly as groupsByKey() does, so that the expected strings match to the
		// last decimal.
		std::string
		bytes (double count)
		{
			return std::to_string(count);
		}

		// Each call makes a new pointer, which serves as the identity of the image: two calls give
		// two images even at equal sizes, while copies of one record stand for the same image. The
		// 7 is the mip count, a full chain for a width of 64.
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
			// Selects the image or the buffer names, because the same bit means different things:
			// 0x80 is INPUT_ATTACHMENT for an image and VERTEX for a buffer.
			bool image;
			uint64_t usage;
			const char * names;
		};

		// The names follow the table, not the bit values: 0x82 is 0x80 (VERTEX) plus 0x2
		// (TRANSFER_DST), and the higher bit is named first. 0xBF sets the eight lowest bits
		// except 0x40.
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
		// A format that gets no short name is shown by its number, so the report stays readable
		// for it.
		EXPECT_EQ(MemoryReports::formatName(static_cast< VkFormat >(140)), "VkFormat(140)");
	}

	TEST(GPUMemoryReport, OnlyAllocationsUnderAMemoryTypeCountGroupedAndLargestFirst)
	{
		// "Total" looks like an allocation but sits under no "Type N" member, so its 999999 bytes
		// must not count. The FREE range and the 7000-byte entry without "Usage" are left out too.
		// "Type 007" reads as 7, which is heap 1, and both image tilings fall under the kind
		// IMAGE.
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

		// Usage 130 is 0x82: 1000 + 3000 gives 4000 bytes with 3000 as the largest. The two images
		// give 4096 + 2048 = 6144 bytes in heap 1.
		EXPECT_EQ(byKey, (std::map< std::string, std::string >{
			{"0/BUFFER/VERTEX|TRANSFER_DST", "2 " + bytes(4000) + " " + bytes(3000)},
			{"1/IMAGE/SAMPLED|TRANSFER_DST", "2 " + bytes(6144) + " " + bytes(4096)},
			{std::to_string(UnknownHeap) + "/UNKNOWN/NONE", "1 " + bytes(10) + " " + bytes(10)},
			/* Memory type 2 holds the three badly named members; "Type 3" sets heap 1. */
			{"0/BUFFER/UNIFORM", "3 " + bytes(300) + " " + bytes(100)},
			{"1/BUFFER/UNIFORM", "1 " + bytes(50) + " " + bytes(50)}
		}));

		// Shows that no two groups shared a key in the map above, and guards the indexing that
		// follows.
		ASSERT_EQ(groups.size(), 5U);
		// By total bytes the order is 6144, 4000, 300, 50, 10: the images come first and the 10
		// bytes of the unknown heap last.
		EXPECT_EQ(groups[0]["kind"].asString(), "IMAGE");
		EXPECT_EQ(groups[4]["heap"].asUInt(), UnknownHeap);

		// The limit counts groups, not allocations, and a limit of 0 gives an empty list.
		EXPECT_EQ(MemoryReports::allocationGroups(statistics, heapOf, 2).size(), 2U);
		EXPECT_EQ(MemoryReports::allocationGroups(statistics, heapOf, 0).size(), 0U);
	}

	TEST(GPUMemoryReport, StructuresDeeperThanSixteenLevelsAreNotVisited)
	{
		// Puts the allocation inside depth - 1 arrays. For 16 there are 15 arrays, at levels 1 to
		// 15, and the object lands on level 16. Both loops must run the same number of times or
		// the text is not valid JSON.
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
		// One more array moves the same allocation to level 17, where it is no longer reached.
		EXPECT_EQ(MemoryReports::allocationGroups(parse(nested(17)), heapOf, 10).size(), 0U);
	}

	TEST(TextureMemoryReport, SharedImagesCountOnceInTotalsAndOncePerMaterial)
	{
		// Copies of this record keep the same pointer, so every texture and component given it
		// refers to one 4 MiB image.
		const auto shared = imageOf(4 << 20);
		const auto small = imageOf(1 << 20, VK_FORMAT_BC7_UNORM_BLOCK);
		// These pointers are the identities of textures, apart from the identity of their images;
		// the integers they hold are not looked at.
		const auto albedo = std::make_shared< int >(1);
		const auto normals = std::make_shared< int >(2);

		const std::vector< MemoryReports::TextureRecord > textures{
			{"Small", "Texture2DResource", small},
			{"Albedo", "Texture2DResource", shared},
			{"AlbedoAlias", "Texture2DResource", shared}
		};

		// The fourth value of a component is its binding and the fifth its channel. Stone covers
		// the edge cases: a binding used twice, a component without a texture, a texture without
		// an image, and a channel number out of range. Plain has no component, so it counts as a
		// material but not as a textured one.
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
		// 4 + 1 MiB: the image behind Albedo and AlbedoAlias is added once, although both names
		// count as textures.
		EXPECT_DOUBLE_EQ(report["textureMiB"].asDouble(), 5.0);
		ASSERT_EQ(report["textures"].size(), 3U);
		// Each alias still shows the full 4 MiB on its own line, so the listed sizes add up to 9
		// and not to the total.
		EXPECT_DOUBLE_EQ(report["textures"][0]["MiB"].asDouble(), 4.0);
		EXPECT_DOUBLE_EQ(report["textures"][1]["MiB"].asDouble(), 4.0);
		EXPECT_EQ(report["textures"][2]["name"].asString(), "Small");
		EXPECT_EQ(report["textures"][2]["format"].asString(), "BC7_UNORM");
		EXPECT_EQ(report["textures"][2]["mips"].asUInt(), 7U);

		EXPECT_EQ(report["materialCount"].asUInt(), 3U);
		EXPECT_EQ(report["texturedMaterialCount"].asUInt(), 2U);
		// Four components of Stone and one of Moss; the one without a texture is included.
		EXPECT_EQ(report["textureComponentCount"].asUInt(), 5U);
		// Bindings are counted per material: 1, 2 and 3 in Stone, then 0 in Moss.
		EXPECT_EQ(report["bindingCount"].asUInt(), 4U);

		// Stone and Moss both hold 4 MiB, and Stone is expected first, as in the input.
		const auto & stone = report["materials"][0];
		EXPECT_EQ(stone["name"].asString(), "Stone");
		EXPECT_DOUBLE_EQ(stone["MiB"].asDouble(), 4.0);
		EXPECT_EQ(stone["textureComponents"].asUInt(), 4U);
		/* Albedo, Normals and the component without a texture. */
		EXPECT_EQ(stone["distinctTextures"].asUInt(), 3U);
		EXPECT_EQ(stone["bindings"].asUInt(), 3U);
		EXPECT_EQ(stone["components"][2]["texture"].asString(), "(none)");
		// Channel 3 is the fourth letter of "rgba"; the 9 of the last component has no letter and
		// gives "?".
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

		// The buffer and the image must outlive the call that gathers the groups, since the report
		// describes live allocations.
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

		// With -e, jq exits with 0 when its last result is neither false nor null, so the exit
		// code is the verdict of the filter. Its keys function sorts by code point, which is why
		// "MiB" comes first in the expected list. The buffer is tested with >= 3 because its group
		// may hold other allocations too.
		EXPECT_EQ(Tests::runTool({"jq", "-e", filter, (scratch / "groups.json").string()}, scratch / "answer"), 0) << Base::FastJSON::stringify(groups);

		EXPECT_TRUE(harness.renderer().gpuAllocationGroups(0).empty());
	}

	/* The loaded textures of the texture containers, read from the device: their count, their images by size and the
	 * memory those images hold; a texture still loading, or built outside the containers, is not counted. */
	TEST(TextureMemoryReportOnTheDevice, TheLoadedTexturesOfTheContainersAreCounted)
	{
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());
		/* Uncompressed RGBA8 and one level each: the texel bytes of every image are known. */
		harness.platform().settings().set(TextureResource::BlockCompressionKey, false);
		harness.platform().settings().set< uint32_t >(TextureResource::MipMappingLevelsKey, 1);

		auto & resources = harness.resources();
		// Both sets of containers are declared before the manager is initialized; the container
		// lookups further down depend on them.
		declareContainers(resources);
		Material::declareContainers(resources);
		ASSERT_TRUE(resources.initialize());

		/* Before any texture: nothing is counted. */
		const auto empty = harness.renderer().textureMemoryReport(10);
		EXPECT_EQ(empty["textureCount"].asUInt(), 0U);
		EXPECT_EQ(empty["textureMiB"].asDouble(), 0.0);

		const auto image = [&resources] (const std::string & name, uint32_t width, uint32_t height) {
			Pixmap8 pixmap{width, height, Base::PixelFactory::ChannelMode::RGBA};
			std::fill(pixmap.data().begin(), pixmap.data().end(), uint8_t{0x80});

			auto resource = std::make_shared< ImageResource >(resources, name);
			// EXPECT rather than ASSERT, here and in the next lambda: ASSERT returns without a
			// value, which a function returning a resource cannot do.
			EXPECT_TRUE(resource->load(std::move(pixmap)));

			return resource;
		};

		/* One texture built and loaded outside any container, so that its class is the container's. */
		const auto loaded = [&image, &resources] < typename texture_t > (Resources::Container< texture_t > & container, const std::string & name, uint32_t width, uint32_t height, bool add) {
			auto texture = std::make_shared< texture_t >(resources, name);
			EXPECT_TRUE(texture->load(image(name, width, height)));
			// The status is read straight after load(), so the test expects loading to be complete
			// when that call returns.
			EXPECT_EQ(texture->status(), Resources::Status::Loaded) << name;

			if ( add )
			{
				EXPECT_TRUE(container.addResource(texture));
			}

			return texture;
		};

		auto & textures2D = *resources.container< TextureResource::Texture2D >();
		auto & textures1D = *resources.container< TextureResource::Texture1D >();

		const auto wall = loaded(textures2D, "Wall", 64, 64, true);
		const auto tile = loaded(textures2D, "Tile", 16, 8, true);
		const auto ramp = loaded(textures1D, "Ramp", 128, 1, true);
		// Same class and same loading as the others, but never given to the container, so the
		// report has no way to list it.
		const auto outside = loaded(textures2D, "Outside", 32, 32, false);

		/* A texture of the container that is still declaring its data has no image to count. */
		const auto pending = std::make_shared< TextureResource::Texture2D >(resources, "Pending");
		// Opens manual loading and leaves it open, so the texture stays in the container without
		// being loaded until the end of the test.
		ASSERT_TRUE(pending->initializeEnqueuing(true));
		ASSERT_TRUE(textures2D.addResource(pending));

		const auto report = harness.renderer().textureMemoryReport(10);
		ASSERT_EQ(report["textureCount"].asUInt(), 3U) << Base::FastJSON::stringify(report);
		ASSERT_EQ(report["textures"].size(), 3U);

		/* Largest first; each entry as the texture was made. */
		struct Expected
		{
			// Not owned: wall, ramp and tile keep the textures alive for the whole test.
			const TextureResource::Abstract * texture;
			const char * name;
			const char * classLabel;
			uint32_t width;
			uint32_t height;
			/* The texel bytes of the image: the device holds at least these. */
			uint64_t texelBytes;
		};

		// Ramp and Tile both hold 512 texel bytes (128 * 4 and 16 * 8 * 4), so their relative
		// order rests on the allocated sizes or on how the report orders equal ones, not on the
		// texel bytes.
		const std::vector< Expected > expected{
			{wall.get(), "Wall", "Texture2DResource", 64, 64, 64 * 64 * 4},
			{ramp.get(), "Ramp", "Texture1DResource", 128, 1, 128 * 4},
			{tile.get(), "Tile", "Texture2DResource", 16, 8, 16 * 8 * 4},
		};

		uint64_t totalBytes = 0;

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			const auto & want = expected[index];
			const auto & entry = report["textures"][static_cast< Json::ArrayIndex >(index)];
			SCOPED_TRACE(want.name);

			// The device may round an allocation up for alignment, so the reported size is
			// compared exactly with this value, and the texel bytes serve as a lower bound.
			const auto bytes = want.texture->image()->allocatedSize();
			totalBytes += bytes;

			EXPECT_EQ(entry["name"].asString(), want.name);
			EXPECT_EQ(entry["class"].asString(), want.classLabel);
			EXPECT_EQ(entry["width"].asUInt(), want.width);
			EXPECT_EQ(entry["height"].asUInt(), want.height);
			EXPECT_EQ(entry["depth"].asUInt(), 1U);
			EXPECT_EQ(entry["layers"].asUInt(), 1U);
			EXPECT_EQ(entry["mips"].asUInt(), 1U);
			// A search limited to position 0 tests the prefix, which accepts both the UNORM and
			// the SRGB variant.
			EXPECT_EQ(entry["format"].asString().rfind("R8G8B8A8_", 0), 0U) << entry["format"].asString();
			EXPECT_GE(bytes, want.texelBytes);
			EXPECT_EQ(entry["MiB"].asDouble() * MiB, static_cast< double >(bytes));
		}

		EXPECT_EQ(report["textureMiB"].asDouble() * MiB, static_cast< double >(totalBytes));
		EXPECT_GT(outside->image()->allocatedSize(), 0U) << "the texture outside the containers has an image, not counted";

		/* The limit lists the largest only; the totals stay. */
		const auto top = harness.renderer().textureMemoryReport(1);
		ASSERT_EQ(top["textures"].size(), 1U);
		EXPECT_EQ(top["textures"][0]["name"].asString(), "Wall");
		EXPECT_EQ(top["textureCount"].asUInt(), 3U);

		EXPECT_EQ(report["materialCount"].asUInt(), 0U);

		/* A loaded material of the container samples the wall twice and the tile once: its images count once each. */
		auto material = std::make_shared< Material::StandardResource >(resources, "Brick");
		ASSERT_TRUE(material->initializeEnqueuing(true));
		// Roughness and metalness read two channels of the same texture, which makes two
		// components but one distinct texture.
		ASSERT_TRUE(material->setRoughnessComponent(wall, 1.0F, false, Material::Component::Texture::Channel::Green));
		ASSERT_TRUE(material->setMetalnessComponent(wall, 1.0F, Material::Component::Texture::Channel::Blue));
		ASSERT_TRUE(material->setAmbientOcclusionComponent(tile, 1.0F, Material::Component::Texture::Channel::Red));
		ASSERT_TRUE(material->setManualLoadSuccess(true));
		// Waits for either final state, so a failed load ends the wait at once and is reported by
		// the next assertion instead of by a timeout.
		ASSERT_TRUE(Tests::eventually([&material] { return material->status() == Resources::Status::Loaded || material->status() == Resources::Status::Failed; }));
		ASSERT_EQ(material->status(), Resources::Status::Loaded);
		// Added once loaded, since the report is expected to count it as a loaded material.
		ASSERT_TRUE(resources.container< Material::StandardResource >()->addResource(material));

		const auto withMaterial = harness.renderer().textureMemoryReport(10);
		EXPECT_EQ(withMaterial["materialCount"].asUInt(), 1U);
		EXPECT_EQ(withMaterial["texturedMaterialCount"].asUInt(), 1U);
		EXPECT_EQ(withMaterial["textureComponentCount"].asUInt(), 3U);
		ASSERT_EQ(withMaterial["materials"].size(), 1U) << Base::FastJSON::stringify(withMaterial);

		const auto & brick = withMaterial["materials"][0];
		EXPECT_EQ(brick["name"].asString(), "Brick");
		EXPECT_EQ(brick["distinctTextures"].asUInt(), 2U);
		// The wall enters the sum once although two components sample it.
		EXPECT_EQ(brick["MiB"].asDouble() * MiB, static_cast< double >(wall->image()->allocatedSize() + tile->image()->allocatedSize()));
		ASSERT_EQ(brick["components"].size(), 3U);

		// A multiset ignores the order of the components but keeps duplicates, so a missing second
		// "Wall" would be noticed.
		std::multiset< std::string > sampled;

		for ( const auto & component : brick["components"] )
		{
			sampled.insert(component["texture"].asString());
		}

		EXPECT_EQ(sampled, (std::multiset< std::string >{"Tile", "Wall", "Wall"}));

		// Closes the loading opened by initializeEnqueuing(), so that no resource is left half
		// loaded when the harness is destroyed.
		EXPECT_TRUE(pending->abandonLoading());
	}
}
