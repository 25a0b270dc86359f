/*
 * Builds engine resources and scene data from an FBX file. The full load reads and analyses the
 * file into one asset, then makes images, textures, materials and meshes in that order, because
 * each of these stages selects from the one before by index. A failed image or material is
 * replaced by a default and the load goes on, whereas a failed mesh makes it return false. A
 * second route bakes clips against a skeleton given by the caller and shares the clip
 * registration. Embedded images can be read again later through a static method, whose size cap is
 * an atomic shared by all loaders.
 */
#include "FBXLoader.hpp"

#include <array>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Animations/AnimationClipResource.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Base/IO.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/TexturePacker.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/GLTFImages.hpp"
#include "Scenes/Loaders/GLTFParser.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using FBX::TracerTag;

	namespace
	{
		using Format = Base::PixelFactory::Pixmap< uint8_t >::Format;
		using Graphics::Geometry::IndexedVertexResource;
		using Graphics::Material::StandardResource;
		using Graphics::TextureResource::Texture2D;
		using MaterialPointer = std::shared_ptr< Graphics::Material::Interface >;
		using TexturePointer = std::shared_ptr< Texture2D >;
		using ClipPointer = std::shared_ptr< Animations::AnimationClipResource >;
		using Channel = Base::PixelFactory::Channel;

		/** @brief The cap the embedded images' reader applies when it reads a file again (the last load's). */
		std::atomic< uint64_t > ReReadCap{FBX::DefaultMaxFileSize};

		/** @brief The reader of an embedded image's encoded source. */
		bool
		embeddedProvider (const Graphics::EncodedSource & source, uint32_t index, std::vector< std::byte > & output)
		{
			// Needs no loader instance, so a bare function can be stored in the encoded source;
			// the size cap therefore comes from ReReadCap and not from a loader's own setting.
			return FBXLoader::readEmbeddedTexture(source.path, index, output);
		}

		/** @brief The images, one per FBX texture, never null: failures take the container's default. */
		[[nodiscard]]
		std::vector< std::shared_ptr< Graphics::ImageResource > >
		loadImages (Resources::Manager & resources, const FBX::Asset & asset, const std::filesystem::path & filepath, const std::filesystem::path & directory)
		{
			auto * images = resources.container< Graphics::ImageResource >();
			// Sized like asset.images and filled by position, because a texture slot's
			// textureIndex selects from it. Without an image container the entries stay null, and
			// TextureCache::texture() then answers null for them.
			std::vector< std::shared_ptr< Graphics::ImageResource > > loaded(asset.images.size());

			if ( images == nullptr )
			{
				return loaded;
			}

			const auto defaultImage = images->getResource(Resources::Default, false);
			// Worked out once for the file; each loading function below keeps its own copy.
			const auto budget = modelPictureBudget(resources, filepath);
			bool failed = false;

			for ( size_t index = 0; index < asset.images.size(); ++index )
			{
				const auto & image = asset.images[index];

				switch ( image.source )
				{
					case FBX::ImageSource::Embedded :
					{
						Graphics::EncodedSource encoded;
						encoded.path = filepath;
						// For an embedded image the offset holds its index in asset.images, not a
						// byte position.
						encoded.offset = index;
						encoded.length = image.embeddedSize;
						encoded.provider = embeddedProvider;
						encoded.format = image.format;
						encoded.kind = Graphics::EncodedSource::Embedded;
						// The capture copies encoded as it is here, so its fields have to be set
						// before this call. Null embedded data makes the loading function return
						// false.
						loaded[index] = images->getOrCreateResource(image.imageKey, [bytes = image.embeddedData, encoded, budget] (Graphics::ImageResource & resource) {
							return bytes != nullptr && decodeImageInto(resource, *bytes, static_cast< Format >(encoded.format), encoded, budget);
						});
						break;
					}

					case FBX::ImageSource::File :
					{
						/* A file that is not there fails here, once, with where it was looked for, rather than as an image
						 * whose load fails later (through each texture made of it). */
						if ( std::error_code error; !std::filesystem::exists(image.filePath, error) && !error )
						{
							// Reached only when exists() says no without an error of its own. If
							// the check itself fails, the image takes the normal path and the
							// loading function's read decides. No resource is created under the
							// image's key for a missing file.
							TraceWarning{TracerTag} << "Image " << index << " ('" << image.imageKey << "') failed to load, using default: the FBX names the file '" << image.writtenPath <<
								"', looked for at '" << image.filePath.string() << "', which does not exist.";
							loaded[index] = defaultImage;
							failed = true;
							break;
						}

						Graphics::EncodedSource encoded;
						encoded.path = image.filePath;
						// The format is narrowed to a byte for the encoded source and cast back to
						// Format when the loading function decodes.
						encoded.format = static_cast< uint8_t >(imageFileFormat(image.relativePath));
						encoded.kind = Graphics::EncodedSource::File;
						loaded[index] = images->getOrCreateResource(image.imageKey, [directory, relative = image.relativePath, encoded, budget] (Graphics::ImageResource & resource) {
							std::vector< std::byte > bytes;

							// The read goes by directory and relative path, capped at
							// GLTF::MaxImageFileBytes, while encoded.path keeps the joined path.
							// Nothing is decoded unless the read succeeded.
							return GLTF::readConfinedFile(directory, relative, GLTF::MaxImageFileBytes, bytes) && decodeImageInto(resource, bytes, static_cast< Format >(encoded.format), encoded, budget);
						});
						break;
					}

					// Leaves the entry null for the default below. It counts as a failure in the
					// summary warning but gets no message of its own here.
					case FBX::ImageSource::Unresolved :
						failed = true;
						break;

					// Also ends with the default image, but is not counted as a failure.
					case FBX::ImageSource::NotFile :
						break;
				}

				// Null here means an unresolved image, one that is not a file, or a container that
				// gave nothing. A missing file was already given the default above, so when that
				// default exists it is not warned about twice.
				if ( loaded[index] == nullptr )
				{
					if ( image.source == FBX::ImageSource::Embedded || image.source == FBX::ImageSource::File )
					{
						TraceWarning{TracerTag} << "Image " << index << " ('" << image.imageKey << "') failed to load, using default.";
						failed = true;
					}

					loaded[index] = defaultImage;
				}
			}

			if ( failed )
			{
				TraceWarning{TracerTag} << "Some images failed to load, continuing with defaults.";
			}

			return loaded;
		}

		/** @brief The 2D textures of one load, one per FBX texture and usage (data, sRGB, normal map). */
		class TextureCache final
		{
			public:

				// Keeps references to the asset and the images, so both must outlive the cache;
				// load() declares them before it.
				TextureCache (Resources::Manager & resources, const FBX::Asset & asset, const std::vector< std::shared_ptr< Graphics::ImageResource > > & images) noexcept
					: m_container{resources.container< Texture2D >()}, m_asset{asset}, m_images{images}, m_textures(images.size())
				{
				}

				[[nodiscard]]
				TexturePointer
				texture (const std::optional< FBX::TextureSlot > & slot, bool normalMap)
				{
					// No slot, an index past the images, no container or a null image all answer
					// null, which applyRecipe() takes as "no texture" and replaces with the
					// material's plain value where it has one.
					if ( !slot || slot->textureIndex >= m_images.size() || m_container == nullptr || m_images[slot->textureIndex] == nullptr )
					{
						return nullptr;
					}

					// One image can serve several usages that need different texture settings, so
					// each has its own column and name suffix. An image with key K used as sRGB
					// base colour and as plain roughness gives "K-srgb" (column 1) and "K-data"
					// (column 0); a normal map takes column 2.
					const size_t usage = normalMap ? 2 : (slot->srgb ? 1 : 0);
					auto & cached = m_textures[slot->textureIndex][usage];

					// Only a successful result counts as cached: after a failure the entry is
					// still null and the next request asks the container again.
					if ( cached != nullptr )
					{
						return cached;
					}

					static constexpr std::array< const char *, 3 > Suffixes{"-data", "-srgb", "-normal"};
					const auto name = m_asset.images[slot->textureIndex].textureKey + Suffixes[usage];
					// Both switches are set before load(), and if either refuses, the chain stops
					// and the texture is not loaded.
					cached = m_container->getOrCreateResourceSync(name, [image = m_images[slot->textureIndex], srgb = slot->srgb, normalMap] (Texture2D & resource) {
						return resource.enableSRGB(srgb) && resource.enableNormalMap(normalMap) && resource.load(image);
					});

					return cached;
				}

			private:

				Resources::Container< Texture2D > * m_container;
				const FBX::Asset & m_asset;
				const std::vector< std::shared_ptr< Graphics::ImageResource > > & m_images;
				// One row per image, one column per usage, in the order of Suffixes.
				std::vector< std::array< TexturePointer, 3 > > m_textures;
		};

		/** @brief What a material's loading function declares: its values, chosen textures and their channels. */
		struct MaterialRecipe
		{
			// A copy, because the material's loading function carries the whole recipe with it.
			FBX::Material values;
			TexturePointer albedo, roughness, metalness, normal, occlusion, emissive, opacity;
			// Red holds for a map sampled from its own texture; recipeOf() changes the channel
			// only when the map comes from a packed image.
			Channel roughnessChannel{Channel::Red};
			Channel metalnessChannel{Channel::Red};
			Channel occlusionChannel{Channel::Red};
			Channel opacityChannel{Channel::Red};
		};

		// Body of a material's loading function. Where a map exists it takes precedence over the
		// plain value; the setters' results are dropped, and only setManualLoadSuccess() decides
		// what is returned.
		bool
		applyRecipe (StandardResource & material, const MaterialRecipe & recipe)
		{
			using Color = StandardResource::Color;
			const auto & values = recipe.values;
			const Color baseColor{values.baseColor[0], values.baseColor[1], values.baseColor[2], values.baseColor[3]};

			// With a texture, the base colour is set separately after the component; without one,
			// the colour is itself the component.
			if ( recipe.albedo != nullptr )
			{
				static_cast< void >(material.setAlbedoComponent(recipe.albedo, false));
				material.setAlbedoColor(baseColor);
			}
			else
			{
				static_cast< void >(material.setAlbedoComponent(baseColor));
			}

			// The material's own roughness and metalness values are used only when there is no
			// map.
			static_cast< void >(recipe.roughness != nullptr ? material.setRoughnessComponent(recipe.roughness, 1.0F, false, recipe.roughnessChannel) : material.setRoughnessComponent(values.roughness));
			static_cast< void >(recipe.metalness != nullptr ? material.setMetalnessComponent(recipe.metalness, 1.0F, recipe.metalnessChannel) : material.setMetalnessComponent(values.metalness));

			if ( recipe.normal != nullptr )
			{
				static_cast< void >(material.setNormalComponent(recipe.normal, 1.0F));
			}

			if ( recipe.occlusion != nullptr )
			{
				static_cast< void >(material.setAmbientOcclusionComponent(recipe.occlusion, 1.0F, recipe.occlusionChannel));
			}

			// A map wins over the emissive colour, and both use the same strength. With neither a
			// map nor hasEmission, the material's emission is left untouched.
			if ( recipe.emissive != nullptr )
			{
				static_cast< void >(material.setAutoIlluminationComponent(recipe.emissive, values.emissiveStrength));
			}
			else if ( values.hasEmission )
			{
				const Color emission{values.emissiveColor[0], values.emissiveColor[1], values.emissiveColor[2], values.emissiveColor[3]};
				static_cast< void >(material.setAutoIlluminationComponent(emission, values.emissiveStrength));
			}

			// An opacity map turns blending on even when the plain opacity is 1.
			if ( recipe.opacity != nullptr )
			{
				static_cast< void >(material.setOpacityComponent(recipe.opacity, values.opacity, recipe.opacityChannel));
				material.enableBlending(Graphics::BlendingMode::Normal);
			}
			else if ( values.opacity < 0.999F )
			{
				// The threshold keeps nearly opaque materials out of blending: 0.9995 sets nothing
				// here, 0.5 sets the opacity and enables blending.
				static_cast< void >(material.setOpacityComponent(values.opacity));
				material.enableBlending(Graphics::BlendingMode::Normal);
			}

			if ( values.physicallyBased )
			{
				material.setSpecularFactor(values.specularFactor);
				material.setSpecularColor(StandardResource::Vector3{values.specularColor[0], values.specularColor[1], values.specularColor[2]});
			}

			return material.setManualLoadSuccess(true);
		}

		/**
		 * @brief The textures of a material: the single-channel maps and the base colour offered to the packer first (one
		 * packed image may serve several), each map not packed from its own texture, sampled on red.
		 */
		[[nodiscard]]
		MaterialRecipe
		recipeOf (const FBX::Material & values, TextureCache & textures, const Graphics::TexturePacker & packer, const std::vector< std::shared_ptr< Graphics::ImageResource > > & images)
		{
			using Graphics::ComponentType;
			// The table below pushes at most five sources, one per row, so MaxCandidates must not
			// be lower than that.
			Base::StaticVector< Graphics::PackSource, Graphics::TexturePacker::MaxCandidates > sources;

			for ( const auto & [slot, type] : std::array< std::pair< const std::optional< FBX::TextureSlot > *, ComponentType >, 5 >{{
				{&values.baseColorTexture, ComponentType::Albedo},
				{&values.opacityTexture, ComponentType::Opacity},
				{&values.occlusionTexture, ComponentType::AmbientOcclusion},
				{&values.roughnessTexture, ComponentType::Roughness},
				{&values.metalnessTexture, ComponentType::Metalness}
			}} )
			{
				// The table holds pointers to the optionals: the first test asks whether the slot
				// is set, the second whether its index falls within the images.
				if ( *slot && (*slot)->textureIndex < images.size() )
				{
					sources.push_back({images[(*slot)->textureIndex], std::string{}, type, 0});
				}
			}

			const auto packed = packer.pack({sources.data(), sources.size()}, values.name);
			// Positional initialisation: the order must follow MaterialRecipe's fields (values,
			// albedo, roughness, metalness, normal, occlusion, emissive, opacity). Normal and
			// emissive maps are not offered to the packer, so they are resolved here; the nulls
			// are filled by choose() below.
			MaterialRecipe recipe{values, nullptr, nullptr, nullptr, textures.texture(values.normalTexture, true), nullptr, textures.texture(values.emissiveTexture, false), nullptr};
			// Takes the first packed entry of the wanted type that has a texture, along with its
			// channel. Otherwise it asks the cache for the slot's own texture and leaves the
			// channel on red; an empty slot then gives null.
			const auto choose = [&packed, &textures] (const std::optional< FBX::TextureSlot > & slot, ComponentType type, TexturePointer & texture, Channel * channel) {
				for ( const auto & entry : packed )
				{
					if ( entry.type == type && entry.texture != nullptr )
					{
						texture = entry.texture;

						if ( channel != nullptr )
						{
							*channel = static_cast< Channel >(entry.channel);
						}

						return;
					}
				}

				texture = textures.texture(slot, false);
			};

			// Passes no channel pointer, as the recipe keeps no channel for the base colour.
			choose(values.baseColorTexture, ComponentType::Albedo, recipe.albedo, nullptr);
			choose(values.roughnessTexture, ComponentType::Roughness, recipe.roughness, &recipe.roughnessChannel);
			choose(values.metalnessTexture, ComponentType::Metalness, recipe.metalness, &recipe.metalnessChannel);
			choose(values.occlusionTexture, ComponentType::AmbientOcclusion, recipe.occlusion, &recipe.occlusionChannel);
			choose(values.opacityTexture, ComponentType::Opacity, recipe.opacity, &recipe.opacityChannel);

			return recipe;
		}

		/** @brief The standard materials, one per FBX material, the default where creation failed. */
		[[nodiscard]]
		std::vector< MaterialPointer >
		loadMaterials (Resources::Manager & resources, const FBX::Asset & asset, TextureCache & textures, const std::vector< std::shared_ptr< Graphics::ImageResource > > & images, const MaterialPointer & defaultMaterial)
		{
			auto * container = resources.container< StandardResource >();
			const Graphics::TexturePacker packer{resources};
			std::vector< MaterialPointer > materials;
			bool failed = false;

			// Pushes exactly one entry per FBX material, so that a mesh part's materialIndex can
			// select from the result directly.
			for ( size_t index = 0; index < asset.materials.size(); ++index )
			{
				const auto & values = asset.materials[index];
				MaterialPointer material;

				if ( container != nullptr )
				{
					// The recipe is built while the arguments are evaluated, so packing and
					// texture creation happen here, before the container is asked, even if it
					// already holds a material of that name.
					material = container->getOrCreateResource(values.name, [recipe = recipeOf(values, textures, packer, images)] (StandardResource & resource) {
						return applyRecipe(resource, recipe);
					});
				}

				if ( material == nullptr )
				{
					TraceWarning{TracerTag} << "Material " << index << " ('" << values.name << "') failed to create, using default.";
					// May itself be null when there is no standard material container.
					material = defaultMaterial;
					failed = true;
				}

				materials.push_back(std::move(material));
			}

			if ( failed )
			{
				TraceWarning{TracerTag} << "Some materials failed to load, continuing with defaults.";
			}

			return materials;
		}

		/** @brief What the mesh resources hand back to the load. */
		struct BuiltMeshes
		{
			// Renderables really created for skinned meshes, each with its index in asset.skins;
			// load() binds skeletons to them afterwards.
			std::vector< std::pair< std::shared_ptr< Graphics::Renderable::Abstract >, uint32_t > > skinned;
			// Turns false at the first mesh that takes a default. The loop still goes through the
			// remaining meshes, and load() reports the failure after it.
			bool allBuilt{true};
		};

		// Appends exactly one descriptor per FBX mesh, in the asset's order, including those that
		// fall back. load() passes the scene data's own list, so the descriptors are already there
		// when it returns false for a failed mesh.
		[[nodiscard]]
		BuiltMeshes
		loadMeshes (Resources::Manager & resources, const FBX::Asset & asset, const std::vector< MaterialPointer > & materials, const MaterialPointer & defaultMaterial, const LoaderOptions & options, std::vector< MeshDescriptor > & descriptors)
		{
			auto * geometries = resources.container< IndexedVertexResource >();
			auto * meshContainer = resources.container< Graphics::Renderable::MeshResource >();
			const auto defaultMesh = [meshContainer] () -> std::shared_ptr< Graphics::Renderable::Abstract > {
				return meshContainer != nullptr ? meshContainer->getResource(Resources::Default, false) : nullptr;
			};
			BuiltMeshes built;
			// Room for the whole loop, so its pushes do not reallocate the list while
			// meshDescribed is being handed elements of it.
			descriptors.reserve(descriptors.size() + asset.meshes.size());

			const auto describe = [&options, &descriptors] (MeshDescriptor descriptor) {
				descriptors.push_back(std::move(descriptor));

				// Tells the caller of each mesh as soon as it is described, defaults included,
				// before the next one is started.
				if ( options.meshDescribed )
				{
					options.meshDescribed(descriptors.back());
				}
			};
			const auto fallBack = [&] () {
				MeshDescriptor descriptor;
				descriptor.renderable = defaultMesh();
				descriptor.materials.push_back(defaultMaterial);
				describe(std::move(descriptor));
				built.allBuilt = false;
			};

			for ( const auto & mesh : asset.meshes )
			{
				if ( mesh.shape == nullptr )
				{
					fallBack();

					continue;
				}

				/* Step: the geometry, its tangents computed on the loading task. */
				using namespace Graphics::Geometry;
				uint32_t flags = EnableTangentSpace | EnablePrimaryTextureCoordinates;

				// Only a skinned mesh needs the joint influences and weights in its vertices.
				if ( mesh.skinIndex )
				{
					flags |= EnableInfluence | EnableWeight;
				}

				std::shared_ptr< IndexedVertexResource > geometry;

				if ( geometries != nullptr )
				{
					// The closure holds the shape through its own copy of the pointer. Tangents
					// are computed before load(), because the flags ask for tangent space in the
					// vertices.
					geometry = geometries->getOrCreateResource(mesh.geometryKey, [shape = mesh.shape] (IndexedVertexResource & resource) {
						static_cast< void >(shape->computeTriangleTangent());
						static_cast< void >(shape->computeVertexTangent());

						return resource.load(*shape);
					}, flags);
				}

				if ( geometry == nullptr )
				{
					TraceWarning{TracerTag} << "Failed to create geometry for mesh '" << mesh.meshKey << "', using default.";
					fallBack();

					continue;
				}

				/* Step: one layer per part, then the renderable. */
				std::vector< MeshLayer > layers;

				for ( const auto & part : mesh.parts )
				{
					auto & layer = layers.emplace_back();
					// A part with no material index, an index out of range or a null entry takes
					// the default: index 7 with three materials, for example.
					layer.material = part.materialIndex && *part.materialIndex < materials.size() && materials[*part.materialIndex] != nullptr ? materials[*part.materialIndex] : defaultMaterial;
					// Culling is decided per layer: one double-sided part does not change the
					// others, while disableFaceCulling overrides them all.
					layer.options.cullingMode = part.doubleSided || options.disableFaceCulling ? Graphics::CullingMode::None : Graphics::CullingMode::Back;
				}

				auto renderable = createMeshRenderable(resources, mesh.meshKey, geometry, layers, defaultMaterial);

				if ( renderable == nullptr )
				{
					TraceWarning{TracerTag} << "Failed to create renderable for mesh '" << mesh.meshKey << "', using default.";
					// Only the renderable is replaced; the descriptor below still carries the
					// mesh's geometry and layer materials.
					renderable = defaultMesh();
					built.allBuilt = false;
				}
				else if ( mesh.skinIndex )
				{
					// Copies the pointer before the descriptor takes it by move. A default mesh
					// does not get here, so no skeleton is bound to it.
					built.skinned.emplace_back(renderable, *mesh.skinIndex);
				}

				MeshDescriptor descriptor;
				descriptor.renderable = std::move(renderable);
				descriptor.geometry = geometry;

				for ( const auto & layer : layers )
				{
					descriptor.materials.push_back(layer.material);
				}

				describe(std::move(descriptor));
			}

			return built;
		}

		/** @brief Registers the clips and appends every one the container gives. */
		void
		registerClips (Resources::Manager & resources, std::vector< FBX::Clip > & source, std::vector< ClipPointer > & out)
		{
			auto * container = resources.container< Animations::AnimationClipResource >();

			for ( auto & clip : source )
			{
				if ( container == nullptr )
				{
					return;
				}

				// Captures the clip by reference and moves its channels out, so the function must
				// run before this call returns, and a source clip is not to be used again after
				// loading.
				auto resource = container->getOrCreateResourceSync(clip.key, [&clip] (Animations::AnimationClipResource & target) {
					return target.load(Base::Animation::AnimationClip< float >{clip.name, std::move(clip.channels), clip.duration});
				});

				// A clip that fails is left out without a message; loadAnimationClipsOnly()
				// notices only when none was added.
				if ( resource != nullptr )
				{
					out.push_back(std::move(resource));
				}
			}
		}

		/** @brief The file name without directory and last extension. */
		[[nodiscard]]
		std::string
		stemOf (const std::filesystem::path & path)
		{
			// Only the last extension goes: "walk.cycle.fbx" gives "walk.cycle".
			return path.stem().string();
		}
	}

	std::string
	FBXLoader::resourcePrefix (const std::filesystem::path & filepath)
	{
		return fileResourcePrefix("FBX", filepath);
	}

	bool
	FBXLoader::supportsExtension (std::string_view extension) const
	{
		// An exact comparison: ".fbx" matches, "fbx" and ".FBX" do not.
		return extension == ".fbx";
	}

	bool
	FBXLoader::load (const std::filesystem::path & filepath, SceneData & sceneData)
	{
		/* A reading: a message of each entry of the file (and of the loads it starts) is told a bounded number of times. */
		const TraceRepetitionLimit reading;

		const auto name = filepath.string();

		/* Step: the file, read through assimp and converted. */
		if ( !Base::IO::isReadableRegularFile(filepath) )
		{
			TraceError{TracerTag} << "The FBX '" << name << "' is not a readable file !";

			return false;
		}

		// Kept for embedded images read again after this load. Relaxed order is enough because the
		// number stands alone and publishes no other data.
		ReReadCap.store(m_maxFileSize, std::memory_order_relaxed);
		FBX::ReadOptions readOptions{true, m_maxFileSize};
		readOptions.stopToken = options.stopToken;
		const auto scene = FBX::readScene(filepath, readOptions);

		// The only cancellation test in this function; once past it, the stages below run through.
		if ( !scene || this->cancelled(TracerTag, name) )
		{
			return false;
		}

		const auto prefix = resourcePrefix(filepath);
		const auto directory = filepath.parent_path();
		// Not const: its clips, nodes, root nodes and joint nodes are moved out further down.
		auto asset = FBX::analyse(*scene, prefix, directory, options);

		/* Step: images, textures and materials, then the meshes. */
		auto & resources = this->resources();
		auto * standardMaterials = resources.container< StandardResource >();
		const MaterialPointer defaultMaterial = standardMaterials != nullptr ? standardMaterials->getResource(Resources::Default, false) : nullptr;
		const auto images = loadImages(resources, asset, filepath, directory);
		TextureCache textures{resources, asset, images};
		const auto materials = loadMaterials(resources, asset, textures, images, defaultMaterial);
		const auto built = loadMeshes(resources, asset, materials, defaultMaterial, options, sceneData.meshes);

		// A file without meshes, with only nodes or animations, carries on.
		if ( !asset.meshes.empty() && !built.allBuilt )
		{
			TraceError{TracerTag} << "Failed to load meshes !";

			return false;
		}

		/* Step: skeletons and clips; the clips reach only the meshes of the skin they were baked for. */
		std::vector< std::shared_ptr< Animations::SkeletonResource > > skeletons(asset.skins.size());

		// The list stays parallel to asset.skins: an empty skin, a failed load or a missing
		// container leaves null at that index.
		if ( auto * container = resources.container< Animations::SkeletonResource >(); container != nullptr )
		{
			for ( size_t index = 0; index < asset.skins.size(); ++index )
			{
				if ( auto & skin = asset.skins[index]; skin )
				{
					// Copies the skeleton into the closure, which is mutable so that it can move
					// it on. asset.skins stays intact, as the binding loop below still reads it.
					skeletons[index] = container->getOrCreateResourceSync(skin->name, [skeleton = skin->skeleton] (Animations::SkeletonResource & resource) mutable {
						return resource.load(std::move(skeleton));
					});
				}
			}
		}

		std::vector< ClipPointer > clips;
		registerClips(resources, asset.clips, clips);

		for ( const auto & [renderable, skinIndex] : built.skinned )
		{
			auto * skeletal = dynamic_cast< Graphics::Renderable::SkeletalDataTrait * >(renderable.get());

			// Binding needs all of these: a renderable that accepts skeletal data, a valid index,
			// a loaded skeleton and the skin itself. Otherwise the mesh stays in the scene
			// unbound.
			if ( skeletal == nullptr || skinIndex >= skeletons.size() || skeletons[skinIndex] == nullptr || !asset.skins[skinIndex] )
			{
				continue;
			}

			if ( skinIndex != 0 && !clips.empty() )
			{
				TraceWarning{TracerTag} << "A mesh is bound to skin " << skinIndex << ", whose joints the clips (baked for skin 0) do not animate: it gets no clip.";
			}

			// Clips are baked for skin 0 only: with four clips, a mesh of skin 0 receives all four
			// and a mesh of skin 1 an empty list, but still its skeleton and skin.
			skeletal->setSkeletalData(skeletons[skinIndex], asset.skins[skinIndex]->skin, skinIndex == 0 ? clips : std::vector< ClipPointer >{});
		}

		/* Step: the hand-over. */
		sceneData.skeletons = std::move(skeletons);
		// Has to come after the binding loop, which passes these same clips to the skinned meshes.
		sceneData.animationClips = std::move(clips);
		sceneData.nodes = std::move(asset.nodes);
		sceneData.rootNodes = std::move(asset.rootNodes);
		sceneData.jointNodes = std::move(asset.jointNodes);

		return true;
	}

	bool
	FBXLoader::loadAnimationClipsOnly (const std::filesystem::path & filepath, const Animations::SkeletonResource & skeleton, std::vector< ClipPointer > & clips)
	{
		const TraceRepetitionLimit reading;

		const auto name = filepath.string();

		// Tested before the file is touched, since the clips are baked against these joints and
		// none could be animated.
		if ( skeleton.skeleton().joints.empty() )
		{
			TraceError{TracerTag} << "Cannot load animation clips: target skeleton '" << skeleton.name() << "' is empty.";

			return false;
		}

		if ( !Base::IO::isReadableRegularFile(filepath) )
		{
			TraceError{TracerTag} << "The FBX '" << name << "' is not a readable file !";

			return false;
		}

		const auto scene = FBX::readScene(filepath, {false, m_maxFileSize}, "Failed to parse animation file '");

		if ( !scene )
		{
			return false;
		}

		// Stops before the baking when the file holds no animation at all.
		if ( scene->stacks.empty() )
		{
			TraceWarning{TracerTag} << "No animation stacks in '" << name << "'.";

			return false;
		}

		// Bakes for the caller's skeleton instead of a skin of this file; the file's stem is
		// handed over along with the same resource prefix that load() uses.
		auto baked = FBX::analyseClipsOnly(*scene, skeleton.skeleton(), stemOf(filepath), resourcePrefix(filepath), options);
		const auto before = clips.size();
		registerClips(this->resources(), baked, clips);

		// The caller's list may already hold clips, so success is measured by growth: three before
		// and three after means nothing was produced.
		if ( clips.size() == before )
		{
			TraceWarning{TracerTag} << "Animation file '" << name << "' produced no clips.";

			return false;
		}

		return true;
	}

	bool
	FBXLoader::readEmbeddedTexture (const std::filesystem::path & filepath, uint32_t textureIndex, std::vector< std::byte > & bytes)
	{
		if ( !Base::IO::isReadableRegularFile(filepath) )
		{
			TraceError{TracerTag} << "The FBX '" << filepath.string() << "' is not a readable file !";

			return false;
		}

		// The cap is that of the latest load() by any loader, or DefaultMaxFileSize before the
		// first one; loadAnimationClipsOnly() does not change it.
		return FBX::readEmbeddedContent(filepath, textureIndex, ReReadCap.load(std::memory_order_relaxed), bytes);
	}
}
