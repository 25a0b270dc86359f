#include "Renderer.hpp"

#include "Base/FastJSON.hpp"
#include "Graphics/MemoryReports.hpp"
#include "Vulkan/Device.hpp"

/* The GPU memory and texture memory reports: built on demand from snapshots, never waiting for the rendering thread. */

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief The nesting at which the allocator's statistics text is refused. */
		constexpr int32_t StatisticsNestingLimit{32};
	}

	Json::Value
	Renderer::gpuAllocationGroups (size_t top) const
	{
		const auto device = m_device;

		if ( device == nullptr )
		{
			return Json::Value{Json::arrayValue};
		}

		const auto statistics = device->memoryDetailedStatisticsJSON();

		if ( statistics.empty() )
		{
			return Json::Value{Json::arrayValue};
		}

		const auto root = Base::FastJSON::getRootFromString(statistics, StatisticsNestingLimit, true);

		if ( !root.has_value() )
		{
			return Json::Value{Json::arrayValue};
		}

		return MemoryReports::allocationGroups(*root, [&device] (uint32_t memoryTypeIndex) { return device->memoryTypeHeapIndex(memoryTypeIndex); }, top);
	}

	Json::Value
	Renderer::textureMemoryReport (size_t top) const
	{
		/* The texture resource classes and the standard material gather their records here once their containers exist;
		 * until then no texture or material is loaded and the report counts nothing. */
		const std::vector< MemoryReports::TextureRecord > textures;
		const std::vector< MemoryReports::MaterialRecord > materials;

		return MemoryReports::textureMemory(textures, materials, top);
	}
}
