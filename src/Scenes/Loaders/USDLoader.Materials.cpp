/*
 * Turns parsed USD material values into standard material resources, with their textures taken
 * from an archive or from files by the stage. buildMaterials() resolves the four texture paths of
 * a material first, each going from path to image resource to texture, then hands the results to
 * the material's loading function as a recipe. A path that cannot be resolved gives a null
 * texture, and the material is still made. The archive, the resource prefix and the picture budget
 * are members read throughout, so they must be set before materials are built.
 */
#include "USDLoader.hpp"

#include <array>
#include <cctype>
#include <system_error>
#include <utility>

#include "Base/IO.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using USD::TracerTag;

	namespace
	{
		using Format = Base::PixelFactory::Pixmap< uint8_t >::Format;
		using Graphics::ImageResource;
		using Graphics::Material::StandardResource;
		using Graphics::TextureResource::Texture2D;
		using Graphics::TextureResource::Usage;
		using TexturePointer = std::shared_ptr< Texture2D >;

		/** @brief The extensions a texture file beside the stage may have (the file reader's formats). */
		constexpr std::array< std::string_view, 7 > FileTextureExtensions{".jpg", ".jpeg", ".png", ".tga", ".hdr", ".tif", ".tiff"};

		[[nodiscard]]
		std::string
		lowerCase (std::string text)
		{
			// Works byte by byte: in the default "C" locale only A to Z change, so "Brick.JPG"
			// becomes "brick.jpg" and the bytes of an accented letter stay as they are.
			for ( auto & character : text )
			{
				character = static_cast< char >(std::tolower(static_cast< unsigned char >(character)));
			}

			return text;
		}

		/** @brief What a material's loading function applies. */
		struct MaterialRecipe
		{
			// A copy, not a reference: the loading function that owns the recipe does not depend
			// on the caller's vector of materials.
			USD::Material values;
			// Null means no texture: the constant in values is used instead, or no normal
			// component is set.
			TexturePointer baseColor, roughness, metallic, normal;
		};

		bool
		applyRecipe (StandardResource & material, const MaterialRecipe & recipe)
		{
			const auto & values = recipe.values;
			const auto red = Base::PixelFactory::Channel::Red;

			// The texture replaces the constant colour; the two are not multiplied here.
			if ( recipe.baseColor != nullptr )
			{
				static_cast< void >(material.setAlbedoComponent(recipe.baseColor, false));
			}
			else
			{
				static_cast< void >(material.setAlbedoComponent(StandardResource::Color{values.baseColor[0], values.baseColor[1], values.baseColor[2], values.baseColor[3]}));
			}

			// Roughness and metalness textures are read from their red channel; the scalar value
			// counts only when there is no texture.
			static_cast< void >(recipe.roughness != nullptr ? material.setRoughnessComponent(recipe.roughness, 1.0F, false, red) : material.setRoughnessComponent(values.roughness));
			static_cast< void >(recipe.metallic != nullptr ? material.setMetalnessComponent(recipe.metallic, 1.0F, red) : material.setMetalnessComponent(values.metallic));

			if ( recipe.normal != nullptr )
			{
				static_cast< void >(material.setNormalComponent(recipe.normal, 1.0F));
			}

			// Cutout wins: a material marked both cutout and translucent gets the alpha test and
			// no opacity component.
			if ( values.cutout )
			{
				static_cast< void >(material.enableAlphaTest(values.opacityThreshold));
			}
			else if ( values.translucent )
			{
				static_cast< void >(material.setOpacityComponent(values.opacity));
			}

			// The setters' results are discarded above, so this call alone decides what the
			// loading function answers.
			return material.setManualLoadSuccess(true);
		}

		/** @brief The name suffix of a texture made for a usage. */
		[[nodiscard]]
		const char *
		usageSuffix (const Usage & usage) noexcept
		{
			// The suffix keeps one image used in two ways apart: "wood.png" gives "wood.png-srgb"
			// as a colour and "wood.png-data" as roughness. The normal map test comes first, so
			// sRGB is not looked at for one.
			if ( usage.normalMap )
			{
				return "-normal";
			}

			return usage.sRGB ? "-srgb" : "-data";
		}
	}

	std::vector< std::shared_ptr< Graphics::Material::Interface > >
	USDLoader::buildMaterials (const std::vector< USD::Material > & materials, const std::filesystem::path & baseDirectory)
	{
		auto * container = this->resources().container< StandardResource >();
		std::vector< std::shared_ptr< Graphics::Material::Interface > > built;
		built.reserve(materials.size());

		for ( const auto & values : materials )
		{
			MaterialRecipe recipe{values, nullptr, nullptr, nullptr, nullptr};
			// Only the base colour is decoded as sRGB. Roughness and metalness hold plain data, so
			// a file named by both resolves to the same "-data" texture key.
			recipe.baseColor = resolveTexture(values.baseColorTexture, Usage{.sRGB = true}, baseDirectory);
			recipe.roughness = resolveTexture(values.roughnessTexture, Usage{}, baseDirectory);
			recipe.metallic = resolveTexture(values.metallicTexture, Usage{}, baseDirectory);
			recipe.normal = resolveTexture(values.normalTexture, Usage{.normalMap = true}, baseDirectory);

			std::shared_ptr< Graphics::Material::Interface > material;

			if ( container != nullptr )
			{
				// The material's name is the whole key; no prefix is added here, unlike for images
				// and textures. The recipe is moved away, but values still refers to the input, so
				// the name stays readable.
				material = container->getOrCreateResource(values.name, [recipe = std::move(recipe)] (StandardResource & resource) {
					return applyRecipe(resource, recipe);
				});
			}

			// Pushed even when null, so material i of the input is at index i of the result.
			built.push_back(std::move(material));
		}

		return built;
	}

	std::shared_ptr< Texture2D >
	USDLoader::textureOf (const std::shared_ptr< ImageResource > & image, const std::string & name, Usage usage)
	{
		auto * textures = this->resources().container< Texture2D >();

		// Callers pass the image on unchecked; a null one is turned into a null texture here.
		if ( image == nullptr || textures == nullptr )
		{
			return nullptr;
		}

		// Both usage flags are set before load(), and a refused flag stops the chain, so the image
		// is not loaded with the wrong usage.
		return textures->getOrCreateResourceSync(m_resourcePrefix + "/texture/" + name + usageSuffix(usage), [image, usage] (Texture2D & texture) {
			return texture.enableSRGB(usage.sRGB) && texture.enableNormalMap(usage.normalMap) && texture.load(image);
		});
	}

	std::shared_ptr< Texture2D >
	USDLoader::resolveTexture (const std::string & assetPath, Usage usage, const std::filesystem::path & baseDirectory)
	{
		if ( assetPath.empty() )
		{
			return nullptr;
		}

		// With an archive open, it is the only place searched: a missing entry does not fall back
		// to the disk.
		if ( m_archive != nullptr )
		{
			return archiveTexture(assetPath, usage);
		}

		/* Step: the file beneath the stage's directory (an absolute path by its file name there), its case forgiven. */
		const std::filesystem::path asset{assetPath};
		// "/art/wood.png" is looked for as "wood.png" in baseDirectory. A relative path for which
		// beneathRelativePath() gives no value leaves file empty, which is reported below as not
		// found.
		const auto relative = asset.is_absolute() ? std::optional< std::filesystem::path >{asset.filename()} : Base::IO::beneathRelativePath(asset);
		std::filesystem::path file;
		std::error_code error;

		if ( relative.has_value() && !relative->empty() )
		{
			file = baseDirectory / *relative;

			// The exact spelling is tried first, so the directory is scanned only on a miss. The
			// error code overload reports a failure without throwing.
			if ( !std::filesystem::is_regular_file(file, error) )
			{
				const auto found = findCaseInsensitive(file);

				if ( !found.empty() )
				{
					TraceWarning{TracerTag} << "Texture '" << assetPath << "' only matched by IGNORING CASE: '" << found.filename().string() << "'. The asset's spelling is wrong for a case-sensitive filesystem.";
				}

				// An empty result is stored too, so a failed search ends in the not-found branch
				// below.
				file = found;
			}
		}

		if ( file.empty() )
		{
			TraceWarning{TracerTag} << "Texture '" << assetPath << "' not found next to the stage.";

			return nullptr;
		}

		const auto fileName = file.filename().string();
		const auto extension = lowerCase(file.extension().string());

		// Tested before the image is requested, so an unsupported file registers no resource.
		if ( std::find(FileTextureExtensions.begin(), FileTextureExtensions.end(), extension) == FileTextureExtensions.end() )
		{
			TraceWarning{TracerTag} << "Texture '" << fileName << "' uses the unsupported '" << extension << "' format; the material keeps its flat colour. PixelFactory reads JPEG, PNG, Targa, TIFF and HDR.";

			return nullptr;
		}

		/* Step: the image, read from its file again whenever its pixels were dropped. */
		auto * images = this->resources().container< ImageResource >();

		if ( images == nullptr )
		{
			return nullptr;
		}

		// The path and the budget are captured by value: the budget's copy keeps the account alive
		// for the raw pointer passed to the read.
		const auto image = images->getOrCreateResource(m_resourcePrefix + "/image/" + fileName, [file, budget = m_pictureBudget] (ImageResource & resource) {
			Base::PixelFactory::Pixmap< uint8_t > pixmap;

			if ( !Base::PixelFactory::FileIO::read(file, pixmap, {false, false, Base::PixelFactory::ChannelMode::RGBA, budget.maxPixels, budget.account.get()}) )
			{
				return false;
			}

			Graphics::EncodedSource source;
			source.path = file;
			source.kind = Graphics::EncodedSource::File;
			resource.setOwnSource(source);

			// The emptiness tests must stay ahead of load(), which is given the moved pixmap.
			return pixmap.width() != 0 && pixmap.height() != 0 && !pixmap.data().empty() && resource.load(std::move(pixmap));
		});

		return textureOf(image, fileName, usage);
	}

	std::shared_ptr< Texture2D >
	USDLoader::archiveTexture (const std::string & assetPath, Usage usage)
	{
		std::string entry;

		// resolve() writes the entry's name; from here on that name, not assetPath, serves for the
		// extension, the resource keys and the byte lookup.
		if ( m_archive == nullptr || !m_archive->resolve(assetPath, {}, entry) )
		{
			TraceWarning{TracerTag} << "Texture '" << assetPath << "' is not in the archive; the material keeps its flat colour.";

			return nullptr;
		}

		const auto dot = entry.rfind('.');
		// The dot is left out here, unlike in resolveTexture(): "textures/wood.PNG" has its last
		// dot at 13 and gives "png". Without a dot the extension is empty and the entry is refused
		// below.
		const auto extension = lowerCase(dot == std::string::npos ? std::string{} : entry.substr(dot + 1));
		Format format{Format::None};

		if ( extension == "jpg" || extension == "jpeg" )
		{
			format = Format::Jpeg;
		}
		else if ( extension == "png" )
		{
			format = Format::PNG;
		}
		else if ( extension == "tga" )
		{
			format = Format::Targa;
		}
		else
		{
			TraceWarning{TracerTag} << "Archived texture '" << entry << "' uses the '" << extension << "' format, which cannot be decoded from memory; the material keeps its flat colour. StreamIO reads JPEG, PNG and Targa.";

			return nullptr;
		}

		/* Step: the image, decoded from the archive's bytes; an archive file in place lets it decode again from its range. */
		std::optional< Graphics::EncodedSource > source;

		// Without a range the source stays empty, and decodeImageInto() then records none on the
		// resource.
		if ( const auto range = m_archive->entryRange(entry); range.has_value() )
		{
			source.emplace();
			source->path = m_archive->archivePath();
			source->offset = range->first;
			source->length = range->second;
			source->format = static_cast< uint8_t >(format);
			source->kind = Graphics::EncodedSource::FileRange;
		}

		auto * images = this->resources().container< ImageResource >();

		if ( images == nullptr )
		{
			return nullptr;
		}

		// Everything the loading function needs is captured by value, so it does not reach back
		// into the loader.
		const auto image = images->getOrCreateResource(m_resourcePrefix + "/image/" + entry, [archive = m_archive, entry, format, source, budget = m_pictureBudget] (ImageResource & resource) {
			size_t size = 0;
			const auto * bytes = archive->bytes(entry, size);

			return bytes != nullptr && decodeImageInto(resource, {bytes, size}, format, source, budget);
		});

		return textureOf(image, entry, usage);
	}

	std::filesystem::path
	USDLoader::findCaseInsensitive (const std::filesystem::path & path)
	{
		const auto directory = path.parent_path();
		std::error_code error;

		if ( !std::filesystem::is_directory(directory, error) || error )
		{
			return {};
		}

		// Only the file name is compared without case; the directory part must match as written.
		// "Maps/Wood.PNG" finds "Maps/wood.png", but a search in "maps" does not look in "Maps" on
		// a case-sensitive filesystem.
		const auto wanted = lowerCase(path.filename().string());

		// The error is tested before an entry is read, so a failed open or step ends the search as
		// no match. If several names differ only by case, the first one listed wins, and the
		// listing order is unspecified.
		for ( std::filesystem::directory_iterator entries{directory, std::filesystem::directory_options::skip_permission_denied, error}; !error && entries != std::filesystem::directory_iterator{}; entries.increment(error) )
		{
			if ( lowerCase(entries->path().filename().string()) == wanted )
			{
				return entries->path();
			}
		}

		return {};
	}
}
