/*
 * Turns the materials of a parsed glTF document into registered standard materials, in two stages
 * joined by a plain description. loadMaterials first scans the meshes to learn which variants are
 * needed, then fills one description per material, factors before textures, and registers the
 * variants from it. Each variant's loading function replays its own copy through applyMaterial, so
 * the description must be complete, textures included, before anything is registered. Textures are
 * shared between materials through the slots of LoadedMaterials, which must be sized before the
 * first texture is made.
 */
#include "GLTFMaterials.hpp"

#include <algorithm>
#include <locale>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TexturePacker.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		using MapType = Graphics::ComponentType;
		using Graphics::Material::StandardResource;
		using Color = MaterialDescription::Color;
		using Channel = MaterialDescription::Channel;

		/* The places of the references, as the parser keys them. */
		constexpr auto BaseColorPlace{"pbrMetallicRoughness.baseColorTexture"};
		// One texture feeds two components: glTF keeps roughness in its green channel and
		// metalness in its blue one.
		constexpr auto MetallicRoughnessPlace{"pbrMetallicRoughness.metallicRoughnessTexture"};
		// describeMaterial and makeTextures look maps up by the same constants, so a map's
		// transform and its texture come from the same reference.
		constexpr auto NormalPlace{"normalTexture"};
		constexpr auto OcclusionPlace{"occlusionTexture"};
		constexpr auto EmissivePlace{"emissiveTexture"};
		constexpr auto SheenColorPlace{"KHR_materials_sheen.sheenColorTexture"};
		constexpr auto SheenRoughnessPlace{"KHR_materials_sheen.sheenRoughnessTexture"};
		constexpr auto ClearCoatPlace{"KHR_materials_clearcoat.clearcoatTexture"};
		constexpr auto ClearCoatRoughnessPlace{"KHR_materials_clearcoat.clearcoatRoughnessTexture"};
		constexpr auto ClearCoatNormalPlace{"KHR_materials_clearcoat.clearcoatNormalTexture"};
		constexpr auto ThicknessPlace{"KHR_materials_volume.thicknessTexture"};
		constexpr auto IridescencePlace{"KHR_materials_iridescence.iridescenceTexture"};
		constexpr auto IridescenceThicknessPlace{"KHR_materials_iridescence.iridescenceThicknessTexture"};
		constexpr auto AnisotropyPlace{"KHR_materials_anisotropy.anisotropyTexture"};
		constexpr auto SpecularPlace{"KHR_materials_specular.specularTexture"};
		constexpr auto SpecularColorPlace{"KHR_materials_specular.specularColorTexture"};

		// Limits each component to 0..1 on its own, without rescaling the others: (1.5, 0.2, -0.1,
		// 1) becomes (1, 0.2, 0, 1).
		[[nodiscard]]
		Color
		clampedColor (float red, float green, float blue, float alpha) noexcept
		{
			return {std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F), std::clamp(blue, 0.0F, 1.0F), std::clamp(alpha, 0.0F, 1.0F)};
		}

		// For the glTF factors that have no alpha; the colour is made opaque.
		[[nodiscard]]
		Color
		clampedColor (const std::array< float, 3 > & rgb) noexcept
		{
			return clampedColor(rgb[0], rgb[1], rgb[2], 1.0F);
		}

		/** @brief The transform of a map on its component: its coordinate set and KHR_texture_transform. */
		void
		applyTransform (StandardResource & material, MapType component, const UVTransform & transform)
		{
			// A disabled transform means set 0 with no KHR_texture_transform, so the component
			// keeps what its setter gave it.
			if ( !transform.enabled )
			{
				return;
			}

			// A map that merely samples set 1 also comes through here, with the identity: scale
			// (1, 1), offset (0, 0), rotation 0.
			static_cast< void >(material.setComponentUVWTransform(component, transform.scale, transform.offset, transform.rotation));

			// readUVTransform yields 0 or 1 and nothing else, so set 0 needs no call.
			if ( transform.texCoord == 1 )
			{
				static_cast< void >(material.setComponentUVWChannel(component, 1));
			}
		}

		/** @brief Makes the 2D textures of the glTF textures on demand, one per texture and usage. */
		class TextureMaker final
		{
			public:

				// Keeps references to the document, prefix, images and result, which must all
				// outlive the maker. The texture container may be null, in which case make() gives
				// no texture.
				TextureMaker (Resources::Manager & resources, const Document & document, const std::string & prefix, const LoadedImages & images, LoadedMaterials & loaded) noexcept
					: m_textures{resources.container< Graphics::TextureResource::Texture2D >()}, m_document{document}, m_prefix{prefix}, m_images{images}, m_loaded{loaded}
				{

				}

				/** @brief The image index of a texture's source (or its KHR_texture_basisu, then EXT_texture_webp one). */
				[[nodiscard]]
				std::optional< uint64_t >
				imageOf (const Texture & texture) const noexcept
				{
					if ( texture.source )
					{
						return texture.source;
					}

					// Reached when the texture has no plain source. With neither extension source
					// present the result is empty, and make() then returns null.
					return texture.basisuSource ? texture.basisuSource : texture.webpSource;
				}

				/** @brief The sampler of a texture, when it names one that exists. */
				[[nodiscard]]
				const Sampler *
				samplerOf (const Texture & texture) const noexcept
				{
					// Null covers both a texture without a sampler and an index past the end;
					// callers then assume REPEAT on both axes, the glTF default.
					return texture.sampler && *texture.sampler < m_document.samplers.size() ? &m_document.samplers[*texture.sampler] : nullptr;
				}

				// Returns the texture of a reference for one usage, creating it on the first
				// request and handing out the same pointer afterwards. Null means there is nothing
				// to sample: no reference, an index out of range, no container, or an image that
				// was not loaded. The description then keeps an empty pointer and applyMaterial
				// uses the plain factor.
				[[nodiscard]]
				TexturePointer
				make (const TextureReference * reference, TextureUsage usage)
				{
					if ( reference == nullptr || reference->index >= m_document.textures.size() || m_textures == nullptr )
					{
						return nullptr;
					}

					const auto index = reference->index;
					// The document bound checked above also covers this access, because
					// loadMaterials gives loaded.textures one entry per glTF texture. The usage
					// value (0 to 2) picks one of its three slots.
					auto & slot = m_loaded.textures[index][static_cast< size_t >(usage)];

					// Two materials sampling glTF texture 4 as sRGB share one resource; a third
					// sampling it as data fills another slot of the same entry.
					if ( slot != nullptr )
					{
						return slot;
					}

					const auto & texture = m_document.textures[index];
					const auto image = this->imageOf(texture);

					// The slot is still null on these early exits, so a later request for the same
					// texture goes through the checks again.
					if ( !image || *image >= m_images.images.size() )
					{
						return nullptr;
					}

					auto uncompressed = m_images.images[*image];
					// The compressed list may be shorter than the image list, so it has its own
					// bound check; past its end the image counts as having no compressed form.
					auto compressed = *image < m_images.compressedImages.size() ? m_images.compressedImages[*image] : nullptr;

					if ( uncompressed == nullptr && compressed == nullptr )
					{
						return nullptr;
					}

					using Graphics::TextureResource::AddressMode;
					// A wrap value other than the two named ones, REPEAT included, gives Repeat.
					const auto modeOf = [] (uint64_t wrap) {
						switch ( wrap )
						{
							case Sampler::ClampToEdge :
								return AddressMode::ClampToEdge;

							case Sampler::MirroredRepeat :
								return AddressMode::MirroredRepeat;

							default :
								return AddressMode::Repeat;
						}
					};

					const auto * sampler = this->samplerOf(texture);
					const auto modeU = sampler != nullptr ? modeOf(sampler->wrapS) : AddressMode::Repeat;
					const auto modeV = sampler != nullptr ? modeOf(sampler->wrapT) : AddressMode::Repeat;
					// The usage is part of the key because the same glTF texture can be registered
					// once per usage, with different sRGB and normal-map settings. Without the
					// suffix those resources would compete for one name.
					const auto * suffix = usage == TextureUsage::NormalMap ? "-normal" : (usage == TextureUsage::SRGB ? "-srgb" : "-data");
					const bool sRGB = usage == TextureUsage::SRGB;
					const bool normalMap = usage == TextureUsage::NormalMap;

					// The function captures by value: the images as shared pointers, which keeps
					// them alive for as long as it exists, and the modes and flags as plain
					// copies. It refers to neither the maker nor the document.
					slot = m_textures->getOrCreateResourceSync(buildResourceKey(m_prefix, "Texture/", texture.name, index) + suffix, [=] (Graphics::TextureResource::Texture2D & resource) {
						// The colour space and the normal-map flag are declared before the image
						// is handed over; a refusal of either one fails the load.
						if ( !resource.enableSRGB(sRGB) || !resource.enableNormalMap(normalMap) )
						{
							return false;
						}

						resource.setAddressModes(modeU, modeV);

						// When an image exists in both forms, the compressed one is used.
						return compressed != nullptr ? resource.load(compressed) : resource.load(uncompressed);
					});

					return slot;
				}

				/**
				 * @brief The image a map offers the packer: the texture's own source, uncompressed, sampled with REPEAT on
				 * both axes; empty otherwise.
				 */
				[[nodiscard]]
				std::shared_ptr< Graphics::ImageResource >
				packableImage (const TextureReference * reference) const
				{
					if ( reference == nullptr || reference->index >= m_document.textures.size() )
					{
						return nullptr;
					}

					const auto & texture = m_document.textures[reference->index];

					// Looks at the plain source alone, unlike imageOf(): a texture that has just a
					// Basis Universal or WebP source is not packed and goes through make()
					// instead.
					if ( !texture.source || *texture.source >= m_images.images.size() )
					{
						return nullptr;
					}

					// An image that has a compressed form is kept out of packing, even if its
					// uncompressed form is loaded too; make() will use the compressed one.
					if ( *texture.source < m_images.compressedImages.size() && m_images.compressedImages[*texture.source] != nullptr )
					{
						return nullptr;
					}

					// A packed texture takes the place of several maps, and the wrap modes of each
					// are not passed on to the packer. Maps that clamp or mirror on either axis
					// therefore keep a texture of their own.
					if ( const auto * sampler = this->samplerOf(texture); sampler != nullptr && (sampler->wrapS != Sampler::Repeat || sampler->wrapT != Sampler::Repeat) )
					{
						return nullptr;
					}

					// May still be null when the image did not load; the packer receives such
					// sources as they are.
					return m_images.images[*texture.source];
				}

			private:

				Resources::Container< Graphics::TextureResource::Texture2D > * m_textures;
				const Document & m_document;
				const std::string & m_prefix;
				const LoadedImages & m_images;
				// The maker writes into its texture slots, while loadMaterials fills the material
				// lists of the same object.
				LoadedMaterials & m_loaded;
		};

		/** @brief The textures of a described material, packing its roughness, metalness and occlusion where it can. */
		void
		makeTextures (Resources::Manager & resources, const Material & material, const LoaderOptions & options, TextureMaker & maker, MaterialDescription & description)
		{
			// This step reads the transforms already in the description, so describeMaterial must
			// have run on it before.
			const auto * metallicRoughness = material.texture(MetallicRoughnessPlace);
			const auto * occlusion = material.texture(OcclusionPlace);

			description.baseColorTexture = maker.make(material.texture(BaseColorPlace), TextureUsage::SRGB);

			/* Step: packing. */
			const auto metallicRoughnessKey = uvKey(description.metallicRoughnessUV);
			const auto metallicRoughnessImage = maker.packableImage(metallicRoughness);
			// The three sources follow the glTF channel layout: occlusion in red, roughness in
			// green, metalness in blue. Each one carries its uvKey, so that the packer is told how
			// the map is sampled as well as which image it reads. Roughness and metalness share
			// one image and one key.
			const std::array< Graphics::PackSource, 3 > sources{{
				{metallicRoughnessImage, metallicRoughnessKey, MapType::Roughness, static_cast< uint8_t >(Channel::Green)},
				{metallicRoughnessImage, metallicRoughnessKey, MapType::Metalness, static_cast< uint8_t >(Channel::Blue)},
				{maker.packableImage(occlusion), uvKey(description.occlusionUV), MapType::AmbientOcclusion, static_cast< uint8_t >(Channel::Red)}
			}};
			// The result lists the maps that were packed, each with the channel it now occupies.
			// An empty list leaves each map with its own texture.
			const auto packed = Graphics::TexturePacker{resources}.pack(sources, material.name);
			// These flags decide, per texture, between the packed result and an individual one. A
			// map left out of packing also keeps the description's default channel: green, blue or
			// red.
			bool metallicRoughnessPacked = false;
			bool occlusionPacked = false;

			for ( const auto & entry : packed )
			{
				switch ( entry.type )
				{
					case MapType::Roughness :
						description.roughnessChannel = static_cast< Channel >(entry.channel);
						metallicRoughnessPacked = true;
						break;

					case MapType::Metalness :
						description.metalnessChannel = static_cast< Channel >(entry.channel);
						metallicRoughnessPacked = true;
						break;

					case MapType::AmbientOcclusion :
						description.occlusionChannel = static_cast< Channel >(entry.channel);
						occlusionPacked = true;
						break;

					default :
						break;
				}
			}

			// One texture is taken from the last entry and used for every packed map, which relies
			// on the entries of one pack() call sharing it.
			const TexturePointer packedTexture = packed.empty() ? nullptr : packed[packed.size() - 1].texture;

			// The individual texture is made just when packing did not take the map, so no
			// separate resource is registered for a map that the packed texture already covers.
			description.metallicRoughnessTexture = metallicRoughnessPacked ? packedTexture : maker.make(metallicRoughness, TextureUsage::Data);
			description.normalTexture = maker.make(material.texture(NormalPlace), TextureUsage::NormalMap);
			description.occlusionTexture = occlusionPacked ? packedTexture : maker.make(occlusion, TextureUsage::Data);

			// For a listed name the texture stays empty, and describeMaterial has set
			// emissionActive to false, so neither emission branch of applyMaterial runs.
			if ( !options.nonEmissiveMaterialNames.contains(material.name) )
			{
				description.emissiveTexture = maker.make(material.texture(EmissivePlace), TextureUsage::SRGB);
			}

			/* Step: the extensions' maps. */
			description.sheenColorTexture = maker.make(material.texture(SheenColorPlace), TextureUsage::SRGB);
			// Colour maps are made as sRGB, while maps that hold factors, thicknesses or
			// directions are made as data, because an sRGB decode would change their stored
			// numbers.
			description.sheenRoughnessTexture = maker.make(material.texture(SheenRoughnessPlace), TextureUsage::Data);
			description.clearCoatTexture = maker.make(material.texture(ClearCoatPlace), TextureUsage::Data);
			description.clearCoatRoughnessTexture = maker.make(material.texture(ClearCoatRoughnessPlace), TextureUsage::Data);
			description.clearCoatNormalTexture = maker.make(material.texture(ClearCoatNormalPlace), TextureUsage::NormalMap);
			description.thicknessTexture = maker.make(material.texture(ThicknessPlace), TextureUsage::Data);
			description.iridescenceTexture = maker.make(material.texture(IridescencePlace), TextureUsage::Data);
			description.iridescenceThicknessTexture = maker.make(material.texture(IridescenceThicknessPlace), TextureUsage::Data);
			description.anisotropyTexture = maker.make(material.texture(AnisotropyPlace), TextureUsage::Data);
			description.specularTexture = maker.make(material.texture(SpecularPlace), TextureUsage::Data);
			description.specularColorTexture = maker.make(material.texture(SpecularColorPlace), TextureUsage::SRGB);
		}

		/** @brief Registers one variant of a material; its loading function owns a copy of the description. */
		[[nodiscard]]
		std::shared_ptr< Graphics::Material::Interface >
		createMaterial (Resources::Container< StandardResource > * container, const std::string & key, const MaterialDescription & description, bool vertexColor, bool primarySetOnly)
		{
			// A null result is how the caller learns of a failure; it then substitutes the default
			// or leaves the variant's slot empty.
			if ( container == nullptr )
			{
				return nullptr;
			}

			// The description is captured by value because the function may run after
			// loadMaterials has returned. The copy also holds shared pointers to the textures, so
			// they live at least as long as the function does.
			return container->getOrCreateResource(key, [description, vertexColor, primarySetOnly] (StandardResource & material) {
				if ( vertexColor )
				{
					material.enableVertexColor();
				}

				return applyMaterial(material, description, primarySetOnly);
			});
		}
	}

	UVTransform
	readUVTransform (const Material & material, const TextureReference * reference)
	{
		UVTransform transform;

		if ( reference == nullptr )
		{
			return transform;
		}

		const auto set = reference->effectiveTexCoord();

		// Set 1 enables the transform even without KHR_texture_transform, since applyTransform
		// would otherwise return before choosing the channel.
		if ( set == 1 )
		{
			transform.texCoord = 1;
			transform.enabled = true;
		}
		else if ( set >= 2 )
		{
			// The transform keeps set 0. A reference asking for set 3 with no
			// KHR_texture_transform thus ends up disabled, exactly like a plain map on set 0,
			// apart from this message.
			TraceWarning{TracerTag} << "Material '" << material.name << "': texture coordinate set " << set << " is not supported (sets 0 and 1), set 0 is used.";
		}

		// Independent of the set chosen above: a reference on set 1 with a scale of (2, 2) yields
		// texCoord 1, scale (2, 2) and enabled true.
		if ( reference->transform )
		{
			transform.scale = {reference->transform->scale[0], reference->transform->scale[1]};
			transform.offset = {reference->transform->offset[0], reference->transform->offset[1]};
			transform.rotation = reference->transform->rotation;
			transform.enabled = true;
		}

		return transform;
	}

	std::string
	uvKey (const UVTransform & transform)
	{
		std::ostringstream stream;
		// The classic locale fixes the decimal point and adds no digit grouping. A locale with a
		// decimal comma would blend into the separators and make the key depend on the user's
		// settings.
		stream.imbue(std::locale::classic());
		// Set 1, scale (0.5, 0.5), offset (0.25, 0) and no rotation give "1/0.5,0.5/0.25,0/0". The
		// enabled flag is left out, as it follows from how the reference was written and not from
		// where the map is sampled.
		stream << transform.texCoord << '/' << transform.scale[0] << ',' << transform.scale[1] << '/' << transform.offset[0] << ',' << transform.offset[1] << '/' << transform.rotation;

		return stream.str();
	}

	MaterialDescription
	describeMaterial (const Material & material, const LoaderOptions & options)
	{
		MaterialDescription description;
		const auto & base = material.baseColorFactor;

		description.baseColor = clampedColor(base[0], base[1], base[2], base[3]);
		// Roughness and metalness are copied as they are; clamping applies to colours here.
		description.roughness = material.roughnessFactor;
		description.metallic = material.metallicFactor;

		if ( const auto * normal = material.texture(NormalPlace) )
		{
			// The scale belongs to the texture reference, so without a normal map the description
			// keeps its default, which applyMaterial does not read in that case.
			description.normalScale = normal->scale;
		}

		if ( const auto * occlusion = material.texture(OcclusionPlace) )
		{
			// For the occlusion reference, the scale field holds the occlusion strength.
			description.occlusionStrength = occlusion->scale;
		}

		// Each map has its own transform, since glTF attaches the coordinate set and
		// KHR_texture_transform to the reference and not to the material. An unsupported set is
		// reported once per map that asks for it.
		description.baseColorUV = readUVTransform(material, material.texture(BaseColorPlace));
		description.metallicRoughnessUV = readUVTransform(material, material.texture(MetallicRoughnessPlace));
		description.normalUV = readUVTransform(material, material.texture(NormalPlace));
		description.occlusionUV = readUVTransform(material, material.texture(OcclusionPlace));
		description.emissiveUV = readUVTransform(material, material.texture(EmissivePlace));

		/* Emission. */
		description.emissionAmount = material.emissiveStrength * 2000.0F;
		// Colour and intensity travel apart: a factor of (1, 0.5, 0) with a strength of 5 gives
		// that same colour and an amount of 10000. Clamping the colour does not limit the amount.
		description.emissionColor = clampedColor(material.emissiveFactor);
		// Matters for materials without an emissive texture: the colour is then applied if some
		// component is above zero and the name is not listed.
		description.emissionActive = !options.nonEmissiveMaterialNames.contains(material.name) &&
			std::any_of(material.emissiveFactor.begin(), material.emissiveFactor.end(), [] (float component) { return component > 0.0F; });

		/* Clear coat. */
		if ( material.clearcoatFactor > 0.0F )
		{
			// Without a positive factor both values stay 0, and applyMaterial skips the whole
			// coat, maps included.
			description.clearCoatFactor = material.clearcoatFactor;
			description.clearCoatRoughness = material.clearcoatRoughnessFactor;
		}

		if ( const auto * coatNormal = material.texture(ClearCoatNormalPlace) )
		{
			description.clearCoatNormalScale = coatNormal->scale;
		}

		description.clearCoatUV = readUVTransform(material, material.texture(ClearCoatPlace));
		description.clearCoatRoughnessUV = readUVTransform(material, material.texture(ClearCoatRoughnessPlace));
		description.clearCoatNormalUV = readUVTransform(material, material.texture(ClearCoatNormalPlace));

		/* Sheen: only with some colour. */
		if ( std::any_of(material.sheenColorFactor.begin(), material.sheenColorFactor.end(), [] (float component) { return component > 0.0F; }) )
		{
			// For a black sheen the roughness is dropped as well. Keeping it would pass
			// applyMaterial's test, which accepts either a roughness or a colour above zero.
			description.sheenColor = clampedColor(material.sheenColorFactor);
			description.sheenRoughness = material.sheenRoughnessFactor;
		}

		description.sheenColorUV = readUVTransform(material, material.texture(SheenColorPlace));
		description.sheenRoughnessUV = readUVTransform(material, material.texture(SheenRoughnessPlace));

		// Negative values become 0, and so does NaN, because it fails the comparison.
		description.transmissionFactor = material.transmissionFactor > 0.0F ? material.transmissionFactor : 0.0F;
		description.iridescenceFactor = material.iridescenceFactor;
		description.iridescenceIOR = material.iridescenceIor;
		description.iridescenceThicknessMinimum = material.iridescenceThicknessMinimum;
		description.iridescenceThicknessMaximum = material.iridescenceThicknessMaximum;
		description.anisotropyStrength = material.anisotropyStrength;
		// glTF gives the angle in radians and the description holds turns: a quarter turn,
		// 1.5707964, becomes 0.25.
		description.anisotropyRotation = material.anisotropyRotation / 6.2831855F;
		description.specularFactor = material.specularFactor;
		// Not clamped, unlike the other colours: KHR_materials_specular allows components above 1.
		description.specularColor = {material.specularColorFactor[0], material.specularColorFactor[1], material.specularColorFactor[2], 1.0F};
		description.specularUV = readUVTransform(material, material.texture(SpecularPlace));
		description.specularColorUV = readUVTransform(material, material.texture(SpecularColorPlace));
		description.ior = material.ior;
		description.thickness = material.thicknessFactor;
		description.attenuationDistance = material.attenuationDistance;
		description.attenuationColor = clampedColor(material.attenuationColor);

		description.environmentReflection = options.environmentReflection;

		/* Alpha: a name listed as alpha-tested is tested, never blended. */
		const bool listedAlphaTested = options.alphaTestedMaterialNames.contains(material.name);
		// A Blend material whose name is listed ends with blend false and alphaTest true;
		// unlisted, it gets the opposite. Mask gives alphaTest in both cases, and Opaque is tested
		// just when listed.
		description.blend = material.alphaMode == AlphaMode::Blend && !listedAlphaTested;
		description.alphaTest = material.alphaMode == AlphaMode::Mask || listedAlphaTested;
		// Copied whatever the mode, so a material tested through the list uses the cutoff of its
		// glTF definition.
		description.alphaCutoff = material.alphaCutoff;

		/* The anisotropy, iridescence and volume maps sample set 0 whatever they ask. */
		constexpr std::array< const char *, 4 > SetZeroPlaces{AnisotropyPlace, IridescencePlace, IridescenceThicknessPlace, ThicknessPlace};
		// Drives the warning alone. These maps have no transform field in the description, so
		// there is nothing to correct.
		const bool otherSet = std::any_of(SetZeroPlaces.begin(), SetZeroPlaces.end(), [&material] (const char * place) {
			const auto * reference = material.texture(place);

			return reference != nullptr && reference->effectiveTexCoord() != 0;
		});

		if ( otherSet )
		{
			TraceWarning{TracerTag} << "Material '" << material.name << "': an anisotropy, iridescence or volume map samples a texture coordinate set other than 0, which those maps do not support; they sample set 0.";
		}

		return description;
	}

	// Most groups follow one pattern: with a texture, the setter takes it along with its factor
	// and applyTransform follows for that component; without one, the factor is set alone. The
	// results of the setters are discarded, so a refused component does not stop those after it.
	bool
	applyMaterial (StandardResource & material, const MaterialDescription & description, bool primarySetOnly)
	{
		const auto & d = description;

		/* Base colour: the factor multiplies the texture. */
		if ( d.baseColorTexture != nullptr )
		{
			static_cast< void >(material.setAlbedoComponent(d.baseColorTexture, false));
			material.setAlbedoColor(d.baseColor);
			applyTransform(material, MapType::Albedo, d.baseColorUV);
		}
		else
		{
			static_cast< void >(material.setAlbedoComponent(d.baseColor));
		}

		/* Roughness and metalness. */
		if ( d.metallicRoughnessTexture != nullptr )
		{
			// The same texture is declared for two components, each reading its own channel. The
			// channels are green and blue for the glTF texture, or whatever the packer assigned.
			static_cast< void >(material.setRoughnessComponent(d.metallicRoughnessTexture, d.roughness, false, d.roughnessChannel));
			static_cast< void >(material.setMetalnessComponent(d.metallicRoughnessTexture, d.metallic, d.metalnessChannel));
			// Transforms are stored per component, so the single glTF transform is applied twice.
			applyTransform(material, MapType::Roughness, d.metallicRoughnessUV);
			applyTransform(material, MapType::Metalness, d.metallicRoughnessUV);
		}
		else
		{
			static_cast< void >(material.setRoughnessComponent(d.roughness));
			static_cast< void >(material.setMetalnessComponent(d.metallic));
		}

		// Comes from the loader options and not from the glTF material; 0 declares no reflection.
		if ( d.environmentReflection > 0.0F )
		{
			static_cast< void >(material.setReflectionComponentFromEnvironmentCubemap(d.environmentReflection));
		}

		if ( d.normalTexture != nullptr )
		{
			static_cast< void >(material.setNormalComponent(d.normalTexture, d.normalScale));
			applyTransform(material, MapType::Normal, d.normalUV);
		}

		if ( d.occlusionTexture != nullptr )
		{
			static_cast< void >(material.setAmbientOcclusionComponent(d.occlusionTexture, d.occlusionStrength, d.occlusionChannel));
			applyTransform(material, MapType::AmbientOcclusion, d.occlusionUV);
		}

		/* Emission. */
		if ( d.emissiveTexture != nullptr )
		{
			// emissionActive is not consulted here: a texture with a black factor is still
			// declared, and the black colour multiplies it.
			static_cast< void >(material.setAutoIlluminationComponent(d.emissiveTexture, d.emissionAmount));
			material.setAutoIlluminationColor(d.emissionColor);
			applyTransform(material, MapType::AutoIlluminationColor, d.emissiveUV);
		}
		else if ( d.emissionActive )
		{
			static_cast< void >(material.setAutoIlluminationComponent(d.emissionColor, d.emissionAmount));
		}

		/* Clear coat: the setters take their two factors in opposite orders. */
		if ( d.clearCoatFactor > 0.0F )
		{
			if ( d.clearCoatTexture != nullptr )
			{
				// The channels follow KHR_materials_clearcoat: red for the coat's factor, green
				// for its roughness.
				static_cast< void >(material.setClearCoatComponent(d.clearCoatTexture, d.clearCoatRoughness, d.clearCoatFactor, Channel::Red));
			}
			else
			{
				static_cast< void >(material.setClearCoatComponent(d.clearCoatFactor, d.clearCoatRoughness));
			}

			if ( d.clearCoatRoughnessTexture != nullptr )
			{
				// Factor first and roughness second here, the reverse of the textured coat setter
				// above. Both are floats, so the compiler would not notice a swap.
				static_cast< void >(material.setClearCoatRoughnessComponent(d.clearCoatRoughnessTexture, d.clearCoatFactor, d.clearCoatRoughness, Channel::Green));
				applyTransform(material, MapType::ClearCoatRoughness, d.clearCoatRoughnessUV);
			}

			// Needs no texture test: without a coat reference the transform is disabled and
			// applyTransform returns at once.
			applyTransform(material, MapType::ClearCoat, d.clearCoatUV);

			if ( d.clearCoatNormalTexture != nullptr )
			{
				static_cast< void >(material.setClearCoatNormalComponent(d.clearCoatNormalTexture, d.clearCoatNormalScale));
				applyTransform(material, MapType::ClearCoatNormal, d.clearCoatNormalUV);
			}
		}

		/* Sheen. */
		if ( d.sheenRoughness > 0.0F || d.sheenColor.red() > 0.0F || d.sheenColor.green() > 0.0F || d.sheenColor.blue() > 0.0F )
		{
			if ( d.sheenColorTexture != nullptr )
			{
				static_cast< void >(material.setSheenComponent(d.sheenColorTexture, d.sheenRoughness));
			}
			else
			{
				static_cast< void >(material.setSheenComponent(d.sheenColor, d.sheenRoughness));
			}

			applyTransform(material, MapType::Sheen, d.sheenColorUV);

			if ( d.sheenRoughnessTexture != nullptr )
			{
				// KHR_materials_sheen stores roughness in the alpha channel of its texture.
				static_cast< void >(material.setSheenRoughnessComponent(d.sheenRoughnessTexture, d.sheenColor, d.sheenRoughness, Channel::Alpha));
				applyTransform(material, MapType::SheenRoughness, d.sheenRoughnessUV);
			}
		}

		if ( d.transmissionFactor > 0.0F )
		{
			// The attenuation colour passed here is the default one. The material's own is set
			// just below, so this call has to stay ahead of the volume setters.
			static_cast< void >(material.setTransmissionComponentFromGrabPass(d.transmissionFactor, StandardResource::DefaultAttenuationColor, 1.0F, 1.0F));
		}

		/* Volume, always. */
		material.setThicknessFactor(d.thickness);
		// Infinity, the description's default, means that the medium does not absorb light.
		material.setAttenuationDistance(d.attenuationDistance);
		material.setAttenuationColor(d.attenuationColor);

		if ( d.thicknessTexture != nullptr )
		{
			static_cast< void >(material.setVolumeThicknessComponent(d.thicknessTexture));
		}

		if ( d.iridescenceFactor > 0.0F )
		{
			if ( d.iridescenceTexture != nullptr )
			{
				static_cast< void >(material.setIridescenceComponent(d.iridescenceTexture, d.iridescenceIOR, d.iridescenceThicknessMinimum, d.iridescenceThicknessMaximum));
			}
			else
			{
				static_cast< void >(material.setIridescenceComponent(d.iridescenceFactor, d.iridescenceIOR, d.iridescenceThicknessMinimum, d.iridescenceThicknessMaximum));
			}

			if ( d.iridescenceThicknessTexture != nullptr )
			{
				// The minimum and maximum are passed again because the thickness map is
				// interpreted between those two bounds.
				static_cast< void >(material.setIridescenceThicknessComponent(d.iridescenceThicknessTexture, d.iridescenceThicknessMinimum, d.iridescenceThicknessMaximum));
			}
		}

		if ( d.anisotropyStrength > 0.0F )
		{
			if ( d.anisotropyTexture != nullptr )
			{
				// The rotation is given in turns, as describeMaterial converted it.
				static_cast< void >(material.setAnisotropyComponent(d.anisotropyTexture, d.anisotropyStrength, d.anisotropyRotation));
			}
			else
			{
				static_cast< void >(material.setAnisotropyComponent(d.anisotropyStrength, d.anisotropyRotation));
			}
		}

		/* Specular. */
		if ( d.specularTexture != nullptr )
		{
			static_cast< void >(material.setSpecularComponent(d.specularTexture, d.specularFactor));
			applyTransform(material, MapType::Specular, d.specularUV);
		}
		else
		{
			// Specular strength and specular colour are chosen separately, so a material may use a
			// map for one and a plain value for the other.
			material.setSpecularFactor(d.specularFactor);
		}

		if ( d.specularColorTexture != nullptr )
		{
			static_cast< void >(material.setSpecularColorComponent(d.specularColorTexture, d.specularColor));
			applyTransform(material, MapType::SpecularColor, d.specularColorUV);
		}
		else
		{
			material.setSpecularColor(d.specularColor);
		}

		material.setIOR(d.ior);

		// describeMaterial never sets both blend and alphaTest, so at most one of these two calls
		// is made.
		if ( d.blend )
		{
			material.enableBlending(Graphics::BlendingMode::Normal);
		}

		if ( d.alphaTest )
		{
			static_cast< void >(material.enableAlphaTest(d.alphaCutoff));
		}

		// Placed after the last applyTransform call, since those may have selected set 1 for some
		// maps and this variant is meant for geometry without that set.
		if ( primarySetOnly )
		{
			static_cast< void >(material.usePrimaryTextureCoordinatesOnly());
		}

		return material.setManualLoadSuccess(true);
	}

	// Works in three passes: size the slots, scan the primitives for the variants they need, then
	// build and register. The scan comes first because one material can serve many primitives, and
	// its variants are registered together from a single description.
	bool
	loadMaterials (Resources::Manager & resources, const Document & document, const std::string & resourcePrefix, const LoaderOptions & options, const LoadedImages & images, LoadedMaterials & loaded)
	{
		const auto count = document.materials.size();

		/* Step: one slot per material and texture. */
		loaded.materials.assign(count, nullptr);
		loaded.vertexColorMaterials.assign(count, nullptr);
		loaded.primarySetMaterials.assign(count, nullptr);
		loaded.samplesSecondarySet.assign(count, 0);
		// Each entry starts as three null pointers, one per TextureUsage, which make() reads as
		// not created yet.
		loaded.textures.assign(document.textures.size(), {});

		if ( count == 0 )
		{
			return true;
		}

		/* Step: which materials draw vertex colours, sample set 1, and miss it on some primitive. */
		std::unordered_set< uint64_t > vertexColored;
		std::unordered_set< uint64_t > primarySet;

		for ( size_t index = 0; index < count; ++index )
		{
			// Must be complete before the mesh scan below, which reads it for each primitive.
			loaded.samplesSecondarySet[index] = materialSamplesSecondarySet(document.materials[index]) ? 1 : 0;
		}

		for ( const auto & mesh : document.meshes )
		{
			for ( const auto & primitive : mesh.primitives )
			{
				// A primitive without a material, or with an index out of range, requests no
				// variant.
				if ( !primitive.material || *primitive.material >= count )
				{
					continue;
				}

				const auto material = *primitive.material;

				// One coloured primitive is enough to request the variant. The plain material is
				// still registered, for the primitives without colours.
				if ( primitive.attribute("COLOR_0") )
				{
					vertexColored.insert(material);
				}

				// The insertion comes last in the condition, so it happens just for a real
				// mismatch, and its result limits the warning to one per material. If two meshes
				// lack the set for material 3, the first one is named and the second is silent.
				if ( loaded.samplesSecondarySet[material] != 0 && !primitive.attribute("TEXCOORD_1") && primarySet.insert(material).second )
				{
					TraceWarning{TracerTag} << "Material " << material << " samples TEXCOORD_1, which a primitive of mesh '" << mesh.name << "' lacks (invalid glTF): that primitive samples TEXCOORD_0.";
				}
			}
		}

		/* Step: each material, its textures, then its variants. */
		auto * materials = resources.container< StandardResource >();
		// Fetched once and shared by the materials that fail. It is null when there is no
		// container, and the failed slots are then null too.
		const std::shared_ptr< Graphics::Material::Interface > fallback = materials != nullptr ? materials->getResource(Resources::Default, false) : nullptr;
		TextureMaker maker{resources, document, resourcePrefix, images, loaded};
		bool allCreated = true;

		for ( size_t index = 0; index < count; ++index )
		{
			const auto & material = document.materials[index];
			const auto key = buildResourceKey(resourcePrefix, "Material/", material.name, index);
			// Not const, because makeTextures completes it with the textures and the packed
			// channels. The variants below copy the same finished description.
			auto description = describeMaterial(material, options);
			makeTextures(resources, material, options, maker, description);

			loaded.materials[index] = createMaterial(materials, key, description, false, false);

			if ( loaded.materials[index] == nullptr )
			{
				TraceWarning{TracerTag} << "Material " << index << " ('" << key << "') failed to create, using default.";
				loaded.materials[index] = fallback;
				// Lowered for plain materials alone; a variant that fails leaves its slot null and
				// does not change the result.
				allCreated = false;
			}

			// A material in both sets gets two separate variants, "-vc" and "-uv0"; neither
			// combines the two settings.
			if ( vertexColored.contains(index) )
			{
				loaded.vertexColorMaterials[index] = createMaterial(materials, key + "-vc", description, true, false);

				if ( loaded.vertexColorMaterials[index] == nullptr )
				{
					TraceWarning{TracerTag} << "Material " << index << " ('" << key << "-vc') vertex-colour variant failed to create, falling back to the plain one — its COLOR_0 will be ignored.";
				}
			}

			if ( primarySet.contains(index) )
			{
				loaded.primarySetMaterials[index] = createMaterial(materials, key + "-uv0", description, false, true);

				if ( loaded.primarySetMaterials[index] == nullptr )
				{
					TraceWarning{TracerTag} << "Material " << index << " ('" << key << "-uv0') primary-set variant failed to create; the primitives lacking TEXCOORD_1 use the default material.";
				}
			}
		}

		return allCreated;
	}
}
