#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Ovl::Vulkan
{
	class TextureInterface;
}

namespace Ovl::Graphics::Material
{
	/**
	 * @brief One material of the ray-tracing material table: 7 vec4 of the storage block "MaterialData" (std430),
	 * written by the material (exportRTMaterialData) and completed by the table's builder (texture indices, texture bits).
	 * The member initialisers are the neutral record.
	 */
	struct GPURTMaterialData
	{
		/** @brief The flag bits, named as the ray-tracing shaders name them. */
		enum FlagBits : uint32_t
		{
			HasAlbedoTexture = 1U << 0,
			HasNormalTexture = 1U << 1,
			HasRoughnessTexture = 1U << 2,
			HasMetalnessTexture = 1U << 3,
			HasEmissionTexture = 1U << 4,
			HasClearCoat = 1U << 5,
			IsEmissive = 1U << 6,
			HasOpacityTexture = 1U << 7,
			IsAlphaTest = 1U << 8,
			RoughnessTexInverted = 1U << 9,
			IsBlended = 1U << 10,
			IsLightFace = 1U << 11
		};

		/** @brief Where the source channels of the roughness, metalness and opacity textures sit (2 bits each). */
		static constexpr uint32_t RoughnessChannelShift{16};
		static constexpr uint32_t MetalnessChannelShift{18};
		static constexpr uint32_t RTOpacityChannelShift{20};

		std::array< float, 4 > baseColor{0.5F, 0.5F, 0.5F, 1.0F};
		float roughness{0.5F};
		float metalness{0.0F};
		float ior{1.5F};
		float specularFactor{1.0F};
		std::array< float, 4 > specularColor{1.0F, 1.0F, 1.0F, 1.0F};
		std::array< float, 4 > emissionColor{0.0F, 0.0F, 0.0F, 0.0F};
		float emissionStrength{1.0F};
		float clearCoatFactor{0.0F};
		float clearCoatRoughness{0.0F};
		uint32_t flags{0};
		int32_t albedoTextureIndex{-1};
		int32_t normalTextureIndex{-1};
		int32_t roughnessTextureIndex{-1};
		int32_t metalnessTextureIndex{-1};
		int32_t emissionTextureIndex{-1};
		int32_t opacityTextureIndex{-1};
		float alphaCutoff{0.5F};
		float normalScale{1.0F};
	};

	static_assert(sizeof(GPURTMaterialData) == 112, "The ray-tracing shaders read a material as 7 vec4.");
	static_assert(offsetof(GPURTMaterialData, specularColor) == 32 && offsetof(GPURTMaterialData, emissionColor) == 48);
	static_assert(offsetof(GPURTMaterialData, flags) == 76 && offsetof(GPURTMaterialData, albedoTextureIndex) == 80);
	static_assert(offsetof(GPURTMaterialData, alphaCutoff) == 104 && offsetof(GPURTMaterialData, normalScale) == 108);

	/** @brief A texture a material offers to the ray-tracing passes: its slot (0 albedo .. 5 opacity) and source channel. */
	struct RTTextureSlot
	{
		uint8_t slot{0};
		uint8_t sourceChannel{0};
		std::shared_ptr< Vulkan::TextureInterface > texture;
	};
}
