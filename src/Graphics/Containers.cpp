/*
 * Registers the graphics resource classes with the resource manager, tying each class to a label
 * and a store name, in two groups that the caller declares separately.
 */
#include "Containers.hpp"

#include "CloudShapeResource.hpp"
#include "CompressedImageResource.hpp"
#include "CubemapMovieResource.hpp"
#include "CubemapResource.hpp"
#include "FontResource.hpp"
#include "ImageResource.hpp"
#include "MovieResource.hpp"
#include "Resources/Manager.hpp"
#include "StarCatalogueResource.hpp"
#include "TextureResource/AnimatedTexture2D.hpp"
#include "TextureResource/AnimatedTextureCubemap.hpp"
#include "TextureResource/Texture1D.hpp"
#include "TextureResource/Texture2D.hpp"
#include "TextureResource/Texture3D.hpp"
#include "TextureResource/TextureCubemap.hpp"
#include "VolumetricImageResource.hpp"

namespace Ovl::Graphics
{
	// The order of the calls is the order in the manager's table. Each source class comes before
	// the texture class that shares its store, for example MovieResource before AnimatedTexture2D,
	// both on "Movies".
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< StarCatalogueResource >("Star catalogue manager", "StarCatalogues");
		manager.declareContainer< FontResource >("Font manager", "Fonts");
		manager.declareContainer< ImageResource >("Image manager", "Images");
		manager.declareContainer< CompressedImageResource >("Compressed image manager", "GPUTextures");
		manager.declareContainer< CubemapResource >("Cubemap manager", "Cubemaps");
		manager.declareContainer< MovieResource >("Movie manager", "Movies");
		// With ImageResource, four containers name the "Images" store, so a store name alone does
		// not identify a container.
		manager.declareContainer< TextureResource::Texture1D >("Texture 1D manager", "Images");
		manager.declareContainer< TextureResource::Texture2D >("Texture 2D manager", "Images");
		manager.declareContainer< TextureResource::Texture3D >("Texture 3D manager", "Images");
		// Volumetric images have a store of their own; Texture3D above names "Images", not this
		// one.
		manager.declareContainer< VolumetricImageResource >("Volumetric image manager", "VolumetricImages");
		manager.declareContainer< TextureResource::TextureCubemap >("Texture cubemap manager", "Cubemaps");
		manager.declareContainer< TextureResource::AnimatedTexture2D >("Animated texture 2D manager", "Movies");
		manager.declareContainer< CubemapMovieResource >("Cubemap movie manager", "CubemapMovies");
		manager.declareContainer< TextureResource::AnimatedTextureCubemap >("Animated texture cubemap manager", "CubemapMovies");
	}

	// Being a separate call, it lets the caller declare other containers between the two groups.
	void
	declareCloudShapeContainer (Resources::Manager & manager)
	{
		manager.declareContainer< CloudShapeResource >("Cloud shape manager", "CloudShapes");
	}
}
