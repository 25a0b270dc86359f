#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <volk.h>

/* The pieces of the renderer's GPU memory and texture memory reports that work on plain values. */

namespace Ovl::Graphics::MemoryReports
{
	/** @brief The heap of a memory type; empty when it cannot be told. */
	using HeapOfMemoryType = std::function< std::optional< uint32_t > (uint32_t memoryTypeIndex) >;

	/**
	 * @brief The set usage bits by name, joined by "|", in the order of the image table (image) or the buffer table;
	 * "NONE" when no listed bit is set.
	 */
	[[nodiscard]]
	std::string usageNames (bool image, uint64_t usage);

	/** @brief The format's Vulkan name without "VK_FORMAT_" and "_BLOCK" for the common texture formats; else "VkFormat(<code>)". */
	[[nodiscard]]
	std::string formatName (VkFormat format);

	/**
	 * @brief Groups the allocations of an allocator statistics document by (heap, kind, usage), largest first, and lists
	 * at most top groups: objects "heap", "kind", "usage", "count", "MiB", "largestMiB". Only allocations beneath a member
	 * named "Type <index>" and having "Type", "Size" and "Usage" count; structures deeper than 16 levels are not visited.
	 */
	[[nodiscard]]
	Json::Value allocationGroups (const Json::Value & statistics, const HeapOfMemoryType & heapOf, size_t top);

	/** @brief What the texture report reads of one image. */
	struct ImageRecord
	{
		/** @brief Shared ownership of the image: keeps it alive while the report is built, and tells two images apart. */
		std::shared_ptr< const void > identity;
		VkFormat format{VK_FORMAT_UNDEFINED};
		VkExtent3D extent{0, 0, 0};
		uint32_t layers{0};
		uint32_t mips{0};
		uint64_t bytes{0};
	};

	/** @brief A loaded texture that has an image. */
	struct TextureRecord
	{
		std::string name;
		std::string classLabel;
		ImageRecord image;
	};

	/** @brief One texture component of a material. */
	struct ComponentRecord
	{
		/** @brief The texture resource (empty: the component has no texture). */
		std::shared_ptr< const void > texture;
		std::string textureName;
		std::string component;
		uint32_t binding{0};
		uint8_t channel{0};
		/** @brief The image of the texture when it is loaded and has one. */
		std::optional< ImageRecord > image;
	};

	/** @brief A loaded standard material and its texture components, in ascending binding order. */
	struct MaterialRecord
	{
		std::string name;
		std::vector< ComponentRecord > components;
	};

	/**
	 * @brief The texture memory report: "textureCount", "textureMiB" (distinct images), the top largest "textures",
	 * "materialCount", "texturedMaterialCount", "textureComponentCount", "bindingCount" and the top largest "materials".
	 */
	[[nodiscard]]
	Json::Value textureMemory (const std::vector< TextureRecord > & textures, const std::vector< MaterialRecord > & materials, size_t top);
}
