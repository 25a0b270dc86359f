/*
 * Turns plain records and an allocator statistics document into JSON reports on GPU memory,
 * without touching a device itself. The allocation report walks the document recursively, adds
 * each allocation to a map keyed by heap, kind and usage text, then copies the map into a list it
 * can sort and cut. The texture report takes two passes, one over textures and one over materials,
 * and recognises shared images by the address of their identity. Both reports sort by bytes before
 * they apply the limit, so the limit shortens the lists while the texture report's totals still
 * cover the whole input.
 */
#include "MemoryReports.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "Base/FastJSON.hpp"

namespace Ovl::Graphics::MemoryReports
{
	namespace
	{
		/** @brief The deepest level the allocation walk visits below the root. */
		constexpr int32_t MaxWalkDepth{16};

		/** @brief The heap given when the device cannot tell it. */
		constexpr uint32_t UnknownHeap{std::numeric_limits< uint32_t >::max()};

		using GroupKey = std::tuple< uint32_t, std::string, std::string >;

		// Running totals of one group. The zero defaults matter: the map creates a missing group
		// on first access, and the first allocation is then added like the later ones.
		struct AllocationGroup
		{
			uint64_t bytes{0};
			uint64_t largestBytes{0};
			uint64_t count{0};
		};

		// Converts to double before dividing, so fractions survive: 1572864 bytes give 1.5.
		double
		toMiB (uint64_t bytes) noexcept
		{
			return static_cast< double >(bytes) / static_cast< double >(1U << 20U);
		}

		/** @brief The memory type a member name announces: "Type", one blank and a whole decimal number of 32 bits. */
		std::optional< uint32_t >
		memoryTypeOfMember (std::string_view name) noexcept
		{
			constexpr std::string_view Prefix{"Type "};

			// A bare prefix with no digits is refused here; otherwise the loop below would not run
			// and the name would pass as memory type 0.
			if ( !name.starts_with(Prefix) || name.size() == Prefix.size() )
			{
				return std::nullopt;
			}

			uint64_t value = 0;

			for ( const auto character : name.substr(Prefix.size()) )
			{
				if ( character < '0' || character > '9' )
				{
					return std::nullopt;
				}

				value = value * 10 + static_cast< uint64_t >(character - '0');

				// Checking after each digit keeps the value within 32 bits before the next
				// multiplication, so the 64-bit arithmetic cannot wrap however long the name is.
				// "Type 4294967296" is refused at its last digit.
				if ( value > std::numeric_limits< uint32_t >::max() )
				{
					return std::nullopt;
				}
			}

			return static_cast< uint32_t >(value);
		}

		// Walks the document depth first and carries down the memory type announced by the nearest
		// enclosing member, so an allocation need not name its own type index. Results gather in
		// groups, which the recursive calls share.
		void
		collectAllocations (const Json::Value & node, std::optional< uint32_t > memoryType, const HeapOfMemoryType & heapOf, std::map< GroupKey, AllocationGroup > & groups, int32_t depth)
		{
			// The root has depth 0, so depth 16 is still read and depth 17 is not. Arrays use up a
			// level just as objects do.
			if ( depth > MaxWalkDepth )
			{
				return;
			}

			if ( node.isArray() )
			{
				for ( const auto & item : node )
				{
					collectAllocations(item, memoryType, heapOf, groups, depth + 1);
				}

				return;
			}

			if ( !node.isObject() )
			{
				return;
			}

			const auto * type = Base::FastJSON::findMember(node, "Type");
			const auto * size = Base::FastJSON::findMember(node, "Size");
			const auto * usage = Base::FastJSON::findMember(node, "Usage");

			// An object that fails this test, or whose numbers cannot be read below, is not
			// dropped: it is treated as a container and its members are walked.
			if ( memoryType.has_value() && type != nullptr && type->isString() && size != nullptr && usage != nullptr )
			{
				const auto sizeValue = Base::FastJSON::asValue< unsigned long long >(*size);
				const auto usageValue = Base::FastJSON::asValue< unsigned long long >(*usage);

				if ( sizeValue.has_value() && usageValue.has_value() )
				{
					const auto typeText = type->asString();

					// Free ranges add nothing to the groups, but they still reach the return below
					// and are not searched further.
					if ( typeText != "FREE" )
					{
						const bool image = typeText.starts_with("IMAGE");
						// Calling an empty std::function would throw, so a missing callback is
						// handled like a heap that cannot be told.
						const auto heap = heapOf ? heapOf(*memoryType) : std::nullopt;
						// Kinds that start with "IMAGE" fall into one group; other kinds keep
						// their own text. As the key holds the usage names and not the raw bits,
						// allocations that differ only in unlisted bits share a group, and so do
						// memory types of the same heap.
						auto & group = groups[std::make_tuple(heap.value_or(UnknownHeap), image ? std::string{"IMAGE"} : typeText, usageNames(image, *usageValue))];

						group.bytes += *sizeValue;
						group.largestBytes = std::max< uint64_t >(group.largestBytes, *sizeValue);
						group.count += 1;
					}

					// A recognised allocation ends the descent, so nothing nested inside it can be
					// counted a second time.
					return;
				}
			}

			for ( auto memberIt = node.begin(); memberIt != node.end(); ++memberIt )
			{
				// A newly announced type replaces the inherited one for that member's subtree
				// only; its siblings keep the outer type.
				const auto announced = memoryTypeOfMember(memberIt.name());

				collectAllocations(*memberIt, announced.has_value() ? announced : memoryType, heapOf, groups, depth + 1);
			}
		}

		/** @brief A list sorted by a size, largest first; equal sizes keep their order. */
		template< typename entry_t, typename size_t_ >
		void
		sortLargestFirst (std::vector< entry_t > & entries, size_t_ sizeOf)
		{
			// Stability makes the output repeatable: groups arrive in map order, so groups of
			// equal bytes stay ordered by heap, kind and usage.
			std::stable_sort(entries.begin(), entries.end(), [&sizeOf] (const entry_t & left, const entry_t & right) { return sizeOf(left) > sizeOf(right); });
		}

		const char *
		channelName (uint8_t channel) noexcept
		{
			constexpr std::array< const char *, 4 > Names{"r", "g", "b", "a"};

			return channel < Names.size() ? Names[channel] : "?";
		}
	}

	std::string
	usageNames (bool image, uint64_t usage)
	{
		// The table order decides the text, not the bit order: image usage 0x6 gives
		// "SAMPLED|TRANSFER_DST". Bits without an entry are left out silently.
		static constexpr std::array< std::pair< uint64_t, const char * >, 7 > ImageBits{{
			{0x4, "SAMPLED"}, {0x8, "STORAGE"}, {0x10, "COLOR_ATTACHMENT"}, {0x20, "DEPTH_STENCIL"}, {0x80, "INPUT_ATTACHMENT"}, {0x1, "TRANSFER_SRC"}, {0x2, "TRANSFER_DST"}
		}};
		// The same bit means different things in the two tables, for example 0x10 is UNIFORM here
		// and COLOR_ATTACHMENT for images, so the image flag must match the origin of the usage
		// value.
		static constexpr std::array< std::pair< uint64_t, const char * >, 10 > BufferBits{{
			{0x80, "VERTEX"}, {0x40, "INDEX"}, {0x10, "UNIFORM"}, {0x20, "STORAGE"}, {0x100, "INDIRECT"}, {0x1, "TRANSFER_SRC"}, {0x2, "TRANSFER_DST"},
			{0x20000, "DEVICE_ADDRESS"}, {0x100000, "AS_STORAGE"}, {0x80000, "AS_INPUT"}
		}};

		std::string names;

		const auto append = [&names, usage] (const auto & table) {
			for ( const auto & [bit, name] : table )
			{
				if ( (usage & bit) != 0 )
				{
					if ( !names.empty() )
					{
						names += '|';
					}

					names += name;
				}
			}
		};

		if ( image )
		{
			append(ImageBits);
		}
		else
		{
			append(BufferBits);
		}

		return names.empty() ? std::string{"NONE"} : names;
	}

	std::string
	formatName (VkFormat format)
	{
		switch ( format )
		{
			case VK_FORMAT_R8_UNORM : return "R8_UNORM";
			case VK_FORMAT_R8G8_UNORM : return "R8G8_UNORM";
			case VK_FORMAT_R8G8B8A8_UNORM : return "R8G8B8A8_UNORM";
			case VK_FORMAT_R8G8B8A8_SRGB : return "R8G8B8A8_SRGB";
			case VK_FORMAT_B8G8R8A8_UNORM : return "B8G8R8A8_UNORM";
			case VK_FORMAT_B8G8R8A8_SRGB : return "B8G8R8A8_SRGB";
			case VK_FORMAT_R16G16B16A16_SFLOAT : return "R16G16B16A16_SFLOAT";
			case VK_FORMAT_R32G32B32A32_SFLOAT : return "R32G32B32A32_SFLOAT";
			case VK_FORMAT_BC1_RGB_UNORM_BLOCK : return "BC1_RGB_UNORM";
			case VK_FORMAT_BC1_RGB_SRGB_BLOCK : return "BC1_RGB_SRGB";
			case VK_FORMAT_BC1_RGBA_UNORM_BLOCK : return "BC1_RGBA_UNORM";
			case VK_FORMAT_BC1_RGBA_SRGB_BLOCK : return "BC1_RGBA_SRGB";
			case VK_FORMAT_BC2_UNORM_BLOCK : return "BC2_UNORM";
			case VK_FORMAT_BC2_SRGB_BLOCK : return "BC2_SRGB";
			case VK_FORMAT_BC3_UNORM_BLOCK : return "BC3_UNORM";
			case VK_FORMAT_BC3_SRGB_BLOCK : return "BC3_SRGB";
			case VK_FORMAT_BC4_UNORM_BLOCK : return "BC4_UNORM";
			case VK_FORMAT_BC5_UNORM_BLOCK : return "BC5_UNORM";
			case VK_FORMAT_BC6H_UFLOAT_BLOCK : return "BC6H_UFLOAT";
			case VK_FORMAT_BC7_UNORM_BLOCK : return "BC7_UNORM";
			case VK_FORMAT_BC7_SRGB_BLOCK : return "BC7_SRGB";
			// Both ETC2 names also shorten R8G8B8A8 to RGBA8, so they cannot be turned back into
			// the enum name by adding prefix and suffix.
			case VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK : return "ETC2_RGBA8_UNORM";
			case VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK : return "ETC2_RGBA8_SRGB";
			case VK_FORMAT_ASTC_4x4_UNORM_BLOCK : return "ASTC_4x4_UNORM";
			case VK_FORMAT_ASTC_4x4_SRGB_BLOCK : return "ASTC_4x4_SRGB";
			// Formats without a case keep their numeric code, so VK_FORMAT_UNDEFINED reads
			// "VkFormat(0)".
			default : return "VkFormat(" + std::to_string(static_cast< int64_t >(format)) + ")";
		}
	}

	Json::Value
	allocationGroups (const Json::Value & statistics, const HeapOfMemoryType & heapOf, size_t top)
	{
		Json::Value result{Json::arrayValue};

		std::map< GroupKey, AllocationGroup > groups;

		// The walk starts without a memory type, so allocations found before any announcing member
		// are not counted.
		collectAllocations(statistics, std::nullopt, heapOf, groups, 0);

		// A map cannot be reordered by bytes, hence the copy into a vector.
		std::vector< std::pair< GroupKey, AllocationGroup > > sorted{groups.begin(), groups.end()};
		sortLargestFirst(sorted, [] (const auto & entry) { return entry.second.bytes; });

		for ( size_t index = 0; index < std::min(top, sorted.size()); ++index )
		{
			const auto & [key, group] = sorted[index];

			Json::Value item{Json::objectValue};
			// A heap that could not be told appears in the report as 4294967295.
			item["heap"] = Json::UInt{std::get< 0 >(key)};
			item["kind"] = std::get< 1 >(key);
			item["usage"] = std::get< 2 >(key);
			item["count"] = Json::UInt64{group.count};
			item["MiB"] = toMiB(group.bytes);
			item["largestMiB"] = toMiB(group.largestBytes);

			result.append(std::move(item));
		}

		return result;
	}

	Json::Value
	textureMemory (const std::vector< TextureRecord > & textures, const std::vector< MaterialRecord > & materials, size_t top)
	{
		Json::Value report{Json::objectValue};

		/* Textures: an image several textures share counts once in the total. */
		std::vector< const TextureRecord * > textureEntries;
		// Addresses identify images reliably here because the records hold shared ownership during
		// the call, so no address can be reused.
		std::set< const void * > seenImages;
		uint64_t textureTotal = 0;

		for ( const auto & texture : textures )
		{
			// Two textures sharing one 8 MiB image add 8 to the total, yet both are listed below
			// with 8 each.
			if ( seenImages.insert(texture.image.identity.get()).second )
			{
				textureTotal += texture.image.bytes;
			}

			// The list borrows pointers into the caller's vector, which stays unchanged during the
			// call; sorting moves pointers, not records.
			textureEntries.push_back(&texture);
		}

		sortLargestFirst(textureEntries, [] (const TextureRecord * entry) { return entry->image.bytes; });

		report["textureCount"] = Json::UInt64{textureEntries.size()};
		report["textureMiB"] = toMiB(textureTotal);
		report["textures"] = Json::Value{Json::arrayValue};

		for ( size_t index = 0; index < std::min(top, textureEntries.size()); ++index )
		{
			const auto & texture = *textureEntries[index];

			Json::Value item{Json::objectValue};
			item["name"] = texture.name;
			item["class"] = texture.classLabel;
			item["format"] = formatName(texture.image.format);
			item["width"] = texture.image.extent.width;
			item["height"] = texture.image.extent.height;
			item["depth"] = texture.image.extent.depth;
			item["layers"] = texture.image.layers;
			item["mips"] = texture.image.mips;
			item["MiB"] = toMiB(texture.image.bytes);

			report["textures"].append(std::move(item));
		}

		/* Materials: an image counts once per material, in every material that uses it. */
		struct MaterialEntry
		{
			const MaterialRecord * material;
			uint64_t distinctTextures;
			uint64_t distinctBindings;
			uint64_t bytes;
		};

		std::vector< MaterialEntry > materialEntries;
		uint64_t componentTotal = 0;
		uint64_t bindingTotal = 0;

		for ( const auto & material : materials )
		{
			// Materials without components are left out of the list and of the textured count, but
			// materialCount below still includes them.
			if ( material.components.empty() )
			{
				continue;
			}

			std::set< const void * > distinctTextures;
			std::set< uint32_t > distinctBindings;
			std::set< const void * > materialImages;
			uint64_t bytes = 0;

			for ( const auto & component : material.components )
			{
				distinctTextures.insert(component.texture.get());
				distinctBindings.insert(component.binding);

				// The order of the tests matters: the image is read only once it is known to
				// exist, and the insertion comes last so that it records only images that count.
				if ( component.texture != nullptr && component.image.has_value() && materialImages.insert(component.image->identity.get()).second )
				{
					bytes += component.image->bytes;
				}
			}

			materialEntries.push_back({&material, distinctTextures.size(), distinctBindings.size(), bytes});
			componentTotal += material.components.size();
			// Bindings are distinct within a material only. Components on bindings 0, 0, 1 and 2
			// add 3, and another material using binding 0 adds it again.
			bindingTotal += distinctBindings.size();
		}

		sortLargestFirst(materialEntries, [] (const MaterialEntry & entry) { return entry.bytes; });

		Json::Value materialItems{Json::arrayValue};

		for ( size_t index = 0; index < std::min(top, materialEntries.size()); ++index )
		{
			const auto & entry = materialEntries[index];

			Json::Value item{Json::objectValue};
			item["name"] = entry.material->name;
			item["textureComponents"] = Json::UInt64{entry.material->components.size()};
			item["distinctTextures"] = Json::UInt64{entry.distinctTextures};
			item["bindings"] = Json::UInt64{entry.distinctBindings};
			// Images shared between materials are included in each one's size, so these values can
			// add up to more than textureMiB.
			item["MiB"] = toMiB(entry.bytes);
			item["components"] = Json::Value{Json::arrayValue};

			for ( const auto & component : entry.material->components )
			{
				Json::Value componentItem{Json::objectValue};
				componentItem["component"] = component.component;
				componentItem["texture"] = component.texture != nullptr ? component.textureName : std::string{"(none)"};
				componentItem["channel"] = channelName(component.channel);
				componentItem["binding"] = component.binding;

				item["components"].append(std::move(componentItem));
			}

			materialItems.append(std::move(item));
		}

		report["materialCount"] = Json::UInt64{materials.size()};
		report["texturedMaterialCount"] = Json::UInt64{materialEntries.size()};
		report["textureComponentCount"] = Json::UInt64{componentTotal};
		report["bindingCount"] = Json::UInt64{bindingTotal};
		report["materials"] = std::move(materialItems);

		return report;
	}
}
