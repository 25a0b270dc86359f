#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace Ovl::Base::VertexFactory
{
	/** @brief The normal block of an interleaved vertex: none, normal (3), tangent and normal (6), tangent, binormal and normal (9). */
	enum class NormalType : uint8_t
	{
		None = 0,
		Normal = 1,
		TangentAndNormal = 2,
		TangentSpace = 3
	};

	/** @brief A texture-coordinate block: none, u v (2) or u v w (3). Used for the primary and the secondary set. */
	enum class TextureCoordinatesType : uint8_t
	{
		None = 0,
		UV = 1,
		UVW = 2
	};

	/** @brief The colour block: none, red only (1), red green blue (3), red green blue alpha (4). */
	enum class VertexColorType : uint8_t
	{
		None = 0,
		Gray = 1,
		RGB = 2,
		RGBA = 3
	};

	/** @brief The skinning block: three or four influences, optionally followed by as many weights. */
	enum class SkeletalAnimationType : uint8_t
	{
		None = 0,
		ThreeInfluences = 1,
		FourInfluences = 2,
		ThreeInfluencesAndWeights = 3,
		FourInfluencesAndWeights = 4
	};

	/** @brief The number of floats of one interleaved vertex of this format. */
	[[nodiscard]]
	constexpr uint32_t
	vertexStride (NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept
	{
		constexpr uint32_t NormalFloats[]{0, 3, 6, 9};
		constexpr uint32_t TextureCoordinatesFloats[]{0, 2, 3};
		constexpr uint32_t ColorFloats[]{0, 1, 3, 4};
		constexpr uint32_t SkeletalFloats[]{0, 3, 4, 6, 8};

		const auto pick = [] (const auto & table, auto value) -> uint32_t {
			const auto index = static_cast< size_t >(value);

			return index < std::size(table) ? table[index] : 0;
		};

		return 3 + pick(NormalFloats, normalType) + pick(TextureCoordinatesFloats, textureCoordinatesType) + pick(TextureCoordinatesFloats, secondaryTextureCoordinatesType) + pick(ColorFloats, vertexColorType) + pick(SkeletalFloats, skeletalAnimationType);
	}
}
