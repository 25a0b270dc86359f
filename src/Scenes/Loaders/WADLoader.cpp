#include "WADLoader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "Base/IO.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using WAD::TracerTag;

	namespace
	{
		using Graphics::Geometry::IndexedVertexResource;
		using Graphics::ImageResource;
		using Graphics::Material::StandardResource;
		using Graphics::MovieResource;
		using Graphics::TextureResource::AnimatedTexture2D;
		using Graphics::TextureResource::Texture2D;
		using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;
		using TexturePointer = std::shared_ptr< Graphics::TextureResource::Abstract >;

		/** @brief What a surface's material is made of: a texture (none for the grey albedo) and whether holes are cut out. */
		struct MaterialRecipe
		{
			TexturePointer texture;
			bool masked{false};
		};

		/** @brief The whole file, refused above the cap before anything is read; false after an error. */
		[[nodiscard]]
		bool
		readWholeFile (const std::filesystem::path & filepath, std::vector< std::byte > & bytes)
		{
			std::ifstream stream;

			if ( !Base::IO::openInputFile(filepath, stream, std::ios::binary) )
			{
				TraceError{TracerTag} << "Unable to open the WAD file " << filepath << " !";

				return false;
			}

			const auto size = Base::IO::fileSizeFromStream(stream);

			if ( size == Base::IO::UnknownSize )
			{
				TraceError{TracerTag} << "The size of the WAD file " << filepath << " is unknown !";

				return false;
			}

			if ( const auto refusal = Base::IO::readLimitRefusal(filepath, size, {"WAD file", WAD::MaxFileSize}); refusal.has_value() )
			{
				TraceError{TracerTag} << *refusal;

				return false;
			}

			bytes.resize(static_cast< size_t >(size));
			stream.read(reinterpret_cast< char * >(bytes.data()), static_cast< std::streamsize >(size));

			if ( stream.fail() )
			{
				TraceError{TracerTag} << "Unable to read the WAD file " << filepath << " whole !";

				return false;
			}

			return true;
		}

		/** @brief The sRGB textures of the composed textures and flats, by name (an entry may be null). Their palette
		 * texels stay exact: pixel art of a few kilobytes each, whose holes the masked materials alpha-test, not worth a
		 * block-compression pass per texture. */
		[[nodiscard]]
		std::map< std::string, TexturePointer >
		createStaticTextures (Resources::Manager & resources, const std::string & prefix, WAD::Level & level)
		{
			std::map< std::string, TexturePointer > textures;
			auto * images = resources.container< ImageResource >();
			auto * textureContainer = resources.container< Texture2D >();

			for ( auto & [name, texture] : level.textures )
			{
				std::shared_ptr< ImageResource > image;

				if ( images != nullptr )
				{
					image = images->getOrCreateResource(prefix + "Image/" + name, [pixels = std::move(texture.pixels), width = texture.width, height = texture.height] (ImageResource & resource) {
						/* The pixmap refuses a zero side, a size it cannot address and a byte count other than width × height × 4. */
						Pixmap pixmap;

						return pixmap.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA, std::span< const uint8_t >{pixels}) && resource.load(std::move(pixmap));
					});
				}

				if ( image == nullptr )
				{
					TraceWarning{TracerTag} << "Texture or flat '" << name << "' could not be created.";

					continue;
				}

				if ( textureContainer != nullptr )
				{
					textures[name] = textureContainer->getOrCreateResourceSync(prefix + "Texture/" + name, [image] (Texture2D & resource) {
						return resource.enableSRGB(true) && resource.enableExactPixels(true) && resource.load(image);
					});
				}
				else
				{
					textures[name] = nullptr;
				}
			}

			return textures;
		}

		/** @brief The animated textures of the animated ranges, by frame name (a later range wins a name met twice), their
		 * texels exact as the static ones'. */
		[[nodiscard]]
		std::map< std::string, TexturePointer >
		createAnimatedTextures (Resources::Manager & resources, const std::string & prefix, WAD::Level & level)
		{
			std::map< std::string, TexturePointer > animated;
			auto * movies = resources.container< MovieResource >();
			auto * animatedTextures = resources.container< AnimatedTexture2D >();

			if ( movies == nullptr || animatedTextures == nullptr )
			{
				return animated;
			}

			for ( auto & range : level.animatedRanges )
			{
				std::vector< MovieResource::Frame > frames;
				frames.reserve(range.frames.size());

				for ( auto & pixmap : range.frames )
				{
					auto & frame = frames.emplace_back();
					frame.pixmap = std::move(pixmap);
					frame.duration = WAD::AnimationFrameDurationMS;
				}

				const auto movie = movies->getOrCreateResource(prefix + "Movie/" + range.name, [frames = std::move(frames)] (MovieResource & resource) mutable {
					return resource.load(std::move(frames));
				});

				if ( movie == nullptr )
				{
					continue;
				}

				const auto texture = animatedTextures->getOrCreateResourceSync(prefix + "AnimTexture/" + range.name, [movie] (AnimatedTexture2D & resource) {
					return resource.enableSRGB(true) && resource.enableExactPixels(true) && resource.load(movie);
				});

				if ( texture == nullptr )
				{
					continue;
				}

				for ( const auto & frameName : range.frameNames )
				{
					animated.insert_or_assign(frameName, texture);
				}
			}

			return animated;
		}

		/** @brief The mean natural logarithm of the relative luminance of an RGBA texture's texels (sRGB-encoded), each at least MeteringFloor. */
		[[nodiscard]]
		double
		meanLogLuminance (const WAD::Texture & texture) noexcept
		{
			/* The darkest luminance the meter tells apart, as a frame's metering does not let a black texel weigh without bound. */
			constexpr double MeteringFloor{1.0 / 1024.0};
			static const auto decoded = [] {
				std::array< float, 256 > table{};

				for ( size_t value = 0; value < table.size(); ++value )
				{
					table[value] = Base::PixelFactory::sRGBToLinear(static_cast< float >(value) / 255.0F);
				}

				return table;
			}();
			const size_t texels = texture.pixels.size() / 4;

			if ( texels == 0 )
			{
				return std::log(MeteringFloor);
			}

			double sum = 0.0;

			for ( size_t texel = 0; texel < texels; ++texel )
			{
				const auto * rgba = &texture.pixels[texel * 4];
				const Base::PixelFactory::Color< float > linear{decoded[rgba[0]], decoded[rgba[1]], decoded[rgba[2]], 1.0F};
				const double luminance = linear.luminance(Base::PixelFactory::GrayscaleConversionMode::Rec709Luma);
				sum += std::log(std::max(luminance, MeteringFloor));
			}

			return sum / static_cast< double >(texels);
		}

		/** @brief Vertex-coloured and unlit: the texture as albedo (holes cut out at 0.5 when masked), else a plain grey. */
		bool
		applyRecipe (StandardResource & material, const MaterialRecipe & recipe)
		{
			material.enableVertexColor();

			if ( recipe.texture != nullptr )
			{
				if ( !material.setAlbedoComponent(recipe.texture, recipe.masked) )
				{
					return material.setManualLoadSuccess(false);
				}

				if ( recipe.masked )
				{
					static_cast< void >(material.enableAlphaTest(0.5F));
				}
			}
			else if ( !material.setAlbedoComponent(StandardResource::Color{0.5F, 0.5F, 0.5F, 1.0F}) )
			{
				return material.setManualLoadSuccess(false);
			}

			material.enableUnlit();
			static_cast< void >(material.setAutoIlluminationComponent(1.0F));
			static_cast< void >(material.setEmissiveStrength(WADLoader::EmissiveStrength));

			return material.setManualLoadSuccess(true);
		}
	}

	float
	WADLoader::meterPlan (const WAD::Level & level) noexcept
	{
		if ( level.shape == nullptr )
		{
			return 0.0F;
		}

		/* The plain grey albedo of a surface without a texture. */
		const double greyLog = std::log(0.5);
		const auto & shape = *level.shape;
		const auto & groups = shape.groups();
		const auto & triangles = shape.triangles();
		const auto & vertices = shape.vertices();
		const auto & colours = shape.vertexColors();
		std::map< std::string, double > textureLogs;
		double weighted = 0.0;
		double area = 0.0;

		for ( size_t surface = 0; surface < level.surfaces.size() && surface < groups.size(); ++surface )
		{
			const auto & name = level.surfaces[surface].textureName;
			auto textureLog = textureLogs.find(name);

			if ( textureLog == textureLogs.end() )
			{
				const auto texture = level.textures.find(name);
				textureLog = textureLogs.emplace(name, texture != level.textures.end() ? meanLogLuminance(texture->second) : greyLog).first;
			}

			const auto [first, count] = groups[surface];

			for ( auto index = first; index < first + count && index < triangles.size(); ++index )
			{
				const auto & triangle = triangles[index];
				const auto & a = vertices[triangle.vertexIndices[0]];

				/* Walls stand; floors and ceilings (normals along Y) are what is seen from above. */
				if ( std::abs(a.normal[1]) < 0.5F )
				{
					continue;
				}

				const auto & b = vertices[triangle.vertexIndices[1]];
				const auto & c = vertices[triangle.vertexIndices[2]];
				const double plan = 0.5 * std::abs((static_cast< double >(b.position[0]) - a.position[0]) * (static_cast< double >(c.position[2]) - a.position[2]) - (static_cast< double >(c.position[0]) - a.position[0]) * (static_cast< double >(b.position[2]) - a.position[2]));
				const auto colour = triangle.vertexColorIndices[0];
				const double light = colour < colours.size() ? std::max(static_cast< double >(colours[colour][0]), 1.0 / 255.0) : 1.0;

				weighted += plan * (std::log(light) + textureLog->second);
				area += plan;
			}
		}

		return area > 0.0 ? static_cast< float >(static_cast< double >(EmissiveStrength) * std::exp(weighted / area)) : 0.0F;
	}

	std::string
	WADLoader::resourcePrefix (const std::filesystem::path & filepath)
	{
		return fileResourcePrefix("WAD", filepath);
	}

	bool
	WADLoader::supportsExtension (std::string_view extension) const
	{
		return extension == ".wad" || extension == ".WAD";
	}

	bool
	WADLoader::load (const std::filesystem::path & filepath, SceneData & sceneData)
	{
		/* A reading: a message of each entry of the file (and of the loads it starts) is told a bounded number of times. */
		const TraceRepetitionLimit reading;

		/* Step: the bytes, then the map. */
		std::vector< std::byte > bytes;

		if ( !readWholeFile(filepath, bytes) || this->cancelled(TracerTag, filepath.string()) )
		{
			return false;
		}

		auto level = WAD::parse(bytes, m_selection, filepath.string(), options.scale);
		bytes = {};

		if ( !level || this->cancelled(TracerTag, filepath.string()) )
		{
			return false;
		}

		m_levelName = level->name;
		m_startPosition = level->startPosition;
		m_startDirection = level->startDirection;
		m_planLuminance = meterPlan(*level);

		/* Step: textures and flats, then the animated ranges that replace some of them. */
		auto & resources = this->resources();
		const auto prefix = resourcePrefix(filepath);
		const auto staticTextures = createStaticTextures(resources, prefix, *level);
		const auto animatedTextures = createAnimatedTextures(resources, prefix, *level);

		if ( this->cancelled(TracerTag, filepath.string()) )
		{
			return false;
		}

		/* Step: the level geometry. */
		std::shared_ptr< IndexedVertexResource > geometry;

		if ( auto * geometries = resources.container< IndexedVertexResource >(); geometries != nullptr )
		{
			using namespace Graphics::Geometry;

			geometry = geometries->getOrCreateResource(prefix + m_levelName + "/Geometry/Level", [shape = level->shape] (IndexedVertexResource & resource) {
				return shape != nullptr && resource.load(*shape);
			}, EnableNormal | EnablePrimaryTextureCoordinates | EnableVertexColor);
		}

		if ( geometry == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the level geometry for map " << m_levelName << " !";

			return false;
		}

		/* Step: one material and one unculled layer per surface (layer k draws group k of the shape). */
		auto * materials = resources.container< StandardResource >();
		std::vector< MeshLayer > layers;
		layers.reserve(level->surfaces.size());

		for ( const auto & surface : level->surfaces )
		{
			MaterialRecipe recipe;
			recipe.masked = surface.masked;

			if ( const auto animated = animatedTextures.find(surface.textureName); animated != animatedTextures.end() )
			{
				recipe.texture = animated->second;
			}
			else if ( const auto fixed = staticTextures.find(surface.textureName); fixed != staticTextures.end() )
			{
				recipe.texture = fixed->second;
			}

			auto & layer = layers.emplace_back();
			layer.options.cullingMode = Graphics::CullingMode::None;

			if ( materials != nullptr )
			{
				const auto name = prefix + "Material/" + surface.textureName + (surface.masked ? "/Masked" : "");
				layer.material = materials->getOrCreateResource(name, [recipe] (StandardResource & material) {
					return applyRecipe(material, recipe);
				});
			}
		}

		/* Step: the mesh. */
		auto mesh = createMeshRenderable(resources, prefix + m_levelName + "/Mesh/Level", geometry, layers, nullptr);

		if ( mesh == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the level mesh for map " << m_levelName << " !";

			return false;
		}

		/* Step: the hand-over, one node carrying the mesh. */
		MeshDescriptor descriptor;
		descriptor.renderable = std::move(mesh);
		descriptor.geometry = geometry;
		descriptor.lighting = Graphics::RenderableInstance::Lighting::Disabled;

		for ( const auto & layer : layers )
		{
			descriptor.materials.push_back(layer.material);
		}

		sceneData.meshes.push_back(std::move(descriptor));

		if ( options.meshDescribed )
		{
			options.meshDescribed(sceneData.meshes.back());
		}

		NodeDescriptor node;
		node.name = m_levelName;
		node.meshIndex = sceneData.meshes.size() - 1;
		sceneData.nodes.push_back(std::move(node));
		sceneData.rootNodes.push_back(sceneData.nodes.size() - 1);

		TraceInfo{TracerTag} << "Map " << m_levelName << " materialized: " << level->surfaces.size() << " textures, " << (level->shape != nullptr ? level->shape->vertexColors().size() : 0) << " light levels.";

		return true;
	}
}
