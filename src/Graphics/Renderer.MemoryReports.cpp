#include "Renderer.hpp"

#include <optional>
#include <string_view>

#include "Base/FastJSON.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/MemoryReports.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/AnimatedTextureCubemap.hpp"
#include "Graphics/TextureResource/Texture1D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Graphics/TextureResource/Texture3D.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Graphics/Types.hpp"
#include "Resources/Manager.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"

/* The GPU memory and texture memory reports: built on demand from snapshots, never waiting for the rendering thread. */

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief The nesting at which the allocator's statistics text is refused. */
		constexpr int32_t StatisticsNestingLimit{32};

		/**
		 * @brief The container of a resource class among the manager's, or null: a missing one is no failure here. The
		 * manager makes one container per class, of that class's container type, named by the class identifier.
		 */
		template< typename resource_t >
		Resources::Container< resource_t > *
		findContainer (const Resources::Manager & manager)
		{
			for ( auto * container : manager.containers() )
			{
				if ( std::string_view{container->resourceClassId()} == std::string_view{resource_t::ClassId} )
				{
					return static_cast< Resources::Container< resource_t > * >(container);
				}
			}

			return nullptr;
		}

		/** @brief Appends the live resources of one texture class. */
		template< typename texture_t >
		void
		appendTextures (const Resources::Manager & manager, std::vector< std::shared_ptr< TextureResource::Abstract > > & textures)
		{
			if ( const auto * container = findContainer< texture_t >(manager); container != nullptr )
			{
				for ( auto & texture : container->resourcesSnapshot() )
				{
					textures.push_back(std::move(texture));
				}
			}
		}

		/** @brief The image of a loaded texture, described; none when the texture is not loaded or has no image. */
		std::optional< MemoryReports::ImageRecord >
		loadedImage (const TextureResource::Abstract * texture)
		{
			if ( texture == nullptr || texture->status() != Resources::Status::Loaded )
			{
				return std::nullopt;
			}

			auto image = texture->image();

			if ( image == nullptr )
			{
				return std::nullopt;
			}

			MemoryReports::ImageRecord record;
			record.format = image->format();
			record.extent = image->extent();
			record.layers = image->arrayLayers();
			record.mips = image->mipLevels();
			record.bytes = image->allocatedSize();
			record.identity = std::move(image);

			return record;
		}

		/** @brief The loaded textures of the six texture classes that have an image, in class order. */
		std::vector< MemoryReports::TextureRecord >
		loadedTextures (const Resources::Manager & manager)
		{
			std::vector< std::shared_ptr< TextureResource::Abstract > > textures;
			appendTextures< TextureResource::Texture1D >(manager, textures);
			appendTextures< TextureResource::Texture2D >(manager, textures);
			appendTextures< TextureResource::Texture3D >(manager, textures);
			appendTextures< TextureResource::TextureCubemap >(manager, textures);
			appendTextures< TextureResource::AnimatedTexture2D >(manager, textures);
			appendTextures< TextureResource::AnimatedTextureCubemap >(manager, textures);

			std::vector< MemoryReports::TextureRecord > records;

			for ( const auto & texture : textures )
			{
				if ( auto image = loadedImage(texture.get()); image.has_value() )
				{
					records.push_back({texture->name(), texture->classLabel(), std::move(*image)});
				}
			}

			return records;
		}

		/** @brief The loaded standard materials with their texture components. */
		std::vector< MemoryReports::MaterialRecord >
		loadedMaterials (const Resources::Manager & manager)
		{
			std::vector< MemoryReports::MaterialRecord > records;
			const auto * container = findContainer< Material::StandardResource >(manager);

			if ( container == nullptr )
			{
				return records;
			}

			for ( const auto & material : container->resourcesSnapshot() )
			{
				if ( material == nullptr || material->status() != Resources::Status::Loaded )
				{
					continue;
				}

				MemoryReports::MaterialRecord record;
				record.name = material->name();

				for ( const auto & usage : material->textureUsages() )
				{
					MemoryReports::ComponentRecord component;
					component.texture = usage.resource;
					component.textureName = usage.resource != nullptr ? usage.resource->name() : std::string{};
					component.component = to_cstring(usage.type);
					component.binding = usage.binding;
					component.channel = usage.sourceChannel;
					component.image = loadedImage(usage.resource.get());

					record.components.push_back(std::move(component));
				}

				records.push_back(std::move(record));
			}

			return records;
		}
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
		const auto textures = loadedTextures(m_resourceManager);
		const auto materials = loadedMaterials(m_resourceManager);

		return MemoryReports::textureMemory(textures, materials, top);
	}
}
