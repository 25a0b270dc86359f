#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Scenes/Loaders/GLTFImages.hpp"
#include "Scenes/Loaders/SceneData.hpp"

/**
 * @brief glTF materials as the engine's standard materials: a plain description of each material (its clamped factors,
 * the texture-coordinate set and transform of every map, the textures it samples), the setters it becomes, and the
 * registration of the plain, vertex-colour and primary-set variants with their 2D textures.
 * @note The description and its registration run on the importing thread; a material's loading function runs later
 * on the containers' loading tasks over its own copy. Messages go under "GLTFLoader".
 */
namespace Ovl::Graphics
{
	namespace Material
	{
		class StandardResource;
	}

	namespace TextureResource
	{
		class Texture2D;
	}
}

namespace Ovl::Scenes::Loaders::GLTF
{
	/** @brief How one map is sampled: its texture-coordinate set (0 or 1) and its KHR_texture_transform. */
	struct UVTransform
	{
		Base::Math::Vector< 2, float > scale{1.0F, 1.0F};
		Base::Math::Vector< 2, float > offset{0.0F, 0.0F};
		float rotation{0.0F};
		uint32_t texCoord{0};
		/** @brief Something must be applied: the reference has a transform or samples set 1. */
		bool enabled{false};
	};

	/** @brief The slots of one glTF texture's textures, by the usage they are made for. */
	enum class TextureUsage : uint8_t
	{
		Data = 0,
		SRGB = 1,
		NormalMap = 2
	};

	using TexturePointer = std::shared_ptr< Graphics::TextureResource::Texture2D >;

	/** @brief Everything a material's loading function needs, held by value (textures as shared pointers, empty = none). */
	struct MaterialDescription
	{
		using Color = Base::PixelFactory::Color< float >;
		using Channel = Base::PixelFactory::Channel;

		Color baseColor{1.0F, 1.0F, 1.0F, 1.0F};
		float roughness{1.0F};
		float metallic{1.0F};
		Channel roughnessChannel{Channel::Green};
		Channel metalnessChannel{Channel::Blue};
		float normalScale{0.0F};
		float occlusionStrength{0.0F};
		Channel occlusionChannel{Channel::Red};
		float emissionAmount{2000.0F};
		Color emissionColor{0.0F, 0.0F, 0.0F, 1.0F};
		bool emissionActive{false};
		float clearCoatFactor{0.0F};
		float clearCoatRoughness{0.0F};
		float clearCoatNormalScale{1.0F};
		Color sheenColor{0.0F, 0.0F, 0.0F, 0.0F};
		float sheenRoughness{0.0F};
		float transmissionFactor{0.0F};
		float iridescenceFactor{0.0F};
		float iridescenceIOR{1.3F};
		float iridescenceThicknessMinimum{100.0F};
		float iridescenceThicknessMaximum{400.0F};
		float anisotropyStrength{0.0F};
		/** @brief In turns. */
		float anisotropyRotation{0.0F};
		float specularFactor{1.0F};
		Color specularColor{1.0F, 1.0F, 1.0F, 1.0F};
		float ior{1.5F};
		float thickness{0.0F};
		float attenuationDistance{std::numeric_limits< float >::infinity()};
		Color attenuationColor{1.0F, 1.0F, 1.0F, 1.0F};
		float environmentReflection{0.0F};
		bool blend{false};
		bool alphaTest{false};
		float alphaCutoff{0.5F};

		/* Per map: its transform (the anisotropy, iridescence and volume maps sample set 0 untransformed). */
		UVTransform baseColorUV, metallicRoughnessUV, normalUV, occlusionUV, emissiveUV;
		UVTransform clearCoatUV, clearCoatRoughnessUV, clearCoatNormalUV, sheenColorUV, sheenRoughnessUV, specularUV, specularColorUV;

		TexturePointer baseColorTexture, metallicRoughnessTexture, normalTexture, occlusionTexture, emissiveTexture;
		TexturePointer sheenColorTexture, sheenRoughnessTexture, clearCoatTexture, clearCoatRoughnessTexture, clearCoatNormalTexture;
		TexturePointer thicknessTexture, iridescenceTexture, iridescenceThicknessTexture, anisotropyTexture, specularTexture, specularColorTexture;
	};

	/**
	 * @brief The transform of a reference (defaults without one): set 1 enables it; a set of 2 or more warns and stays
	 * on set 0; a KHR_texture_transform is copied and enables it.
	 */
	[[nodiscard]]
	UVTransform readUVTransform (const Material & material, const TextureReference * reference);

	/** @brief texCoord "/" scale "/" offset "/" rotation, in the stream's default formatting ("0/1,1/0,0/0" by default). */
	[[nodiscard]]
	std::string uvKey (const UVTransform & transform);

	/** @brief The factors and map transforms of a material, its textures left empty. Pure but for the warnings. */
	[[nodiscard]]
	MaterialDescription describeMaterial (const Material & material, const LoaderOptions & options);

	/**
	 * @brief Declares the description on a standard material still in its declaration (then marks it loaded).
	 * @return What setManualLoadSuccess(true) gives: the setters' own refusals do not change it. Any thread.
	 */
	bool applyMaterial (Graphics::Material::StandardResource & material, const MaterialDescription & description, bool primarySetOnly);

	/** @brief The materials and textures of one load, one slot per glTF material, respectively texture. */
	struct LoadedMaterials
	{
		std::vector< std::shared_ptr< Graphics::Material::Interface > > materials;
		std::vector< std::shared_ptr< Graphics::Material::Interface > > vertexColorMaterials;
		std::vector< std::shared_ptr< Graphics::Material::Interface > > primarySetMaterials;
		std::vector< uint8_t > samplesSecondarySet;
		std::vector< std::array< TexturePointer, 3 > > textures;
	};

	/**
	 * @brief Registers every material of the document ("Material/" keys of the prefix) with the variants its primitives
	 * need ("-vc" for COLOR_0, "-uv0" for a missing TEXCOORD_1) and the 2D textures it samples ("Texture/" keys).
	 * @return False when a plain material could not be created (the default stands in). On the importing thread.
	 */
	bool loadMaterials (Resources::Manager & resources, const Document & document, const std::string & resourcePrefix, const LoaderOptions & options, const LoadedImages & images, LoadedMaterials & loaded);
}
