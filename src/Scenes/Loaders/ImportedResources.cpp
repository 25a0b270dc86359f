/*
 * Decodes encoded picture bytes into image resources under a per-model limit, and chooses and
 * registers the renderable that draws a mesh. A ModelPictureBudget is made first and handed to
 * decodeImageInto() with the bytes and the format hint; copies of it share one account, so
 * pictures decoded through them are counted together. Mesh building is independent of this path:
 * it puts what a renderable needs into a loading function given to its container.
 */
#include "ImportedResources.hpp"

#include <cctype>
#include <utility>

#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"

namespace Ovl::Scenes::Loaders
{
	namespace
	{
		using Format = Base::PixelFactory::Pixmap< uint8_t >::Format;
		using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;
		using Graphics::Geometry::IndexedVertexResource;
		using Graphics::Renderable::MeshResource;
		using Graphics::Renderable::MultiLayerMeshResource;
		using MaterialPointer = std::shared_ptr< Graphics::Material::Interface >;

		/** @brief Every 8-bit image read here: rows as stored, no premultiplication, RGBA (a missing alpha opaque). */
		const Base::PixelFactory::ReadOptions ImageReadOptions{false, false, Base::PixelFactory::ChannelMode::RGBA};
	}

	ModelPictureBudget
	modelPictureBudget (Resources::Manager & resources, const std::filesystem::path & modelPath)
	{
		auto & settings = resources.primaryServices().settings();
		ModelPictureBudget budget;
		budget.maxPixels = Graphics::ImageResource::maxPixels(settings);
		// Copying the budget copies this pointer, so the account lives as long as the last loading
		// function that holds a copy.
		budget.account = std::make_shared< Base::PixelFactory::PictureAccount >(Graphics::ImageResource::modelImagesMaxBytes(settings), modelPath.string(), Graphics::ImageResource::ModelImagesMaxBytesKey);

		return budget;
	}

	Format
	imageFileFormat (const std::filesystem::path & path) noexcept
	{
		auto extension = path.extension().string();

		for ( auto & character : extension )
		{
			// std::tolower() is undefined for negative values other than EOF, so a byte such as
			// 0xE9 must become 233 first, not -23 where char is signed.
			character = static_cast< char >(std::tolower(static_cast< unsigned char >(character)));
		}

		if ( extension == ".png" )
		{
			return Format::PNG;
		}

		if ( extension == ".jpg" || extension == ".jpeg" )
		{
			return Format::Jpeg;
		}

		if ( extension == ".webp" )
		{
			return Format::WebP;
		}

		// A path without an extension also ends here as None; only the last extension counts, so
		// "wall.png.bak" is None.
		return extension == ".tga" ? Format::Targa : Format::None;
	}

	bool
	decodeImageInto (Graphics::ImageResource & resource, std::span< const std::byte > bytes, Format format, const std::optional< Graphics::EncodedSource > & encodedSource, const ModelPictureBudget & budget)
	{
		if ( format == Format::None )
		{
			return false;
		}

		Pixmap pixmap;
		auto options = ImageReadOptions;
		options.maxPixels = budget.maxPixels;
		// Borrowed pointer: the caller's budget keeps the account alive during the read. A default
		// budget gives null here.
		options.account = budget.account.get();

		/* A file is named by its path; a picture held inside another file by the resource it becomes (the model's name in it). */
		const auto source = encodedSource.has_value() && encodedSource->kind == Graphics::EncodedSource::File ? encodedSource->path.string() : resource.name();

		if ( !Base::PixelFactory::StreamIO::read(bytes.data(), bytes.size(), format, pixmap, options, source) )
		{
			return false;
		}

		// Reached only once the read has succeeded, so bytes that do not decode leave the
		// resource's source untouched.
		if ( encodedSource.has_value() )
		{
			resource.setOwnSource(*encodedSource);
		}

		if ( pixmap.width() == 0 || pixmap.height() == 0 || pixmap.data().empty() )
		{
			return false;
		}

		return resource.load(std::move(pixmap));
	}

	std::shared_ptr< Graphics::Renderable::Abstract >
	createMeshRenderable (Resources::Manager & resources, const std::string & key, const std::shared_ptr< IndexedVertexResource > & geometry, const std::vector< MeshLayer > & layers, const MaterialPointer & defaultMaterial)
	{
		if ( layers.size() <= 1 )
		{
			auto * container = resources.container< MeshResource >();

			if ( container == nullptr )
			{
				return nullptr;
			}

			// The layer is copied and then captured by value, so the loading function does not
			// depend on the caller's vector.
			const auto layer = layers.empty() ? MeshLayer{defaultMaterial, {}} : layers.front();

			return container->getOrCreateResource(key, [geometry, layer] (MeshResource & mesh) {
				return mesh.load(geometry, layer.material, layer.options);
			});
		}

		auto * container = resources.container< MultiLayerMeshResource >();

		if ( container == nullptr )
		{
			return nullptr;
		}

		// Two parallel lists: entry i of both describes layer i, so three layers give three
		// materials and three sets of options, in layer order.
		std::vector< MaterialPointer > materials;
		std::vector< Graphics::RasterizationOptions > options;

		for ( const auto & layer : layers )
		{
			materials.push_back(layer.material);
			options.push_back(layer.options);
		}

		return container->getOrCreateResource(key, [geometry, materials = std::move(materials), options = std::move(options)] (MultiLayerMeshResource & mesh) {
			return mesh.load(geometry, materials, options);
		});
	}
}
