#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The byte images of the light uniform blocks ("ubLight", std140), one record per light, always in the
	 * full layout: the programs of a pass that declares fewer members read a prefix of it. Matrices are column-major,
	 * vectors are (x, y, z, w). The index members are floats that carry the bits of an unsigned 32-bit index (the
	 * shaders read them with floatBitsToUint); NoTextureIndex means no texture (or no animation frame).
	 */
	using LightVec4 = std::array< float, 4 >;
	using LightMat4 = std::array< float, 16 >;

	/** @brief The index bits of "no texture" and "no animation frame". */
	inline constexpr uint32_t NoTextureIndex{0xFFFFFFFFU};

	/** @brief The identity in column-major order. */
	inline constexpr LightMat4 IdentityLightMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

	/** @brief The float that carries the bits of an index. */
	[[nodiscard]]
	constexpr float
	indexBits (uint32_t index) noexcept
	{
		return std::bit_cast< float >(index);
	}

	/** @brief The index a float member carries. */
	[[nodiscard]]
	constexpr uint32_t
	indexOf (float bits) noexcept
	{
		return std::bit_cast< uint32_t >(bits);
	}

	/** @brief Block "DirectionalLight", 208 bytes. */
	struct DirectionalLightRecord
	{
		LightVec4 color{1, 1, 1, 1};
		/** @brief The unit direction the light travels in (w = 0). */
		LightVec4 directionWorldSpace{0, -1, 0, 0};
		float intensity{1};
		float colorProjectionIndex{indexBits(NoTextureIndex)};
		float colorProjectionBoost{0};
		float padding0{0};
		LightMat4 viewProjectionMatrix{IdentityLightMatrix};
		float pcfRadius{1};
		float shadowBias{0.005F};
		std::array< float, 2 > padding1{};
		LightMat4 cloudShadowMatrix{IdentityLightMatrix};
		float cloudShadowIndex{indexBits(NoTextureIndex)};
		std::array< float, 3 > padding2{};
	};

	/** @brief Block "DirectionalLightCSM" with its four cascades, 416 bytes. */
	struct DirectionalLightCSMRecord
	{
		static constexpr uint32_t MaxCascades{4};

		std::array< LightMat4, MaxCascades > cascadeViewProjectionMatrices{IdentityLightMatrix, IdentityLightMatrix, IdentityLightMatrix, IdentityLightMatrix};
		LightVec4 cascadeSplitDistances{0, 0, 0, 0};
		float cascadeCount{1};
		float shadowBias{0.005F};
		std::array< float, 2 > padding0{};
		LightVec4 color{1, 1, 1, 1};
		LightVec4 directionWorldSpace{0, -1, 0, 0};
		float intensity{1};
		std::array< float, 3 > padding1{};
		LightMat4 cloudShadowMatrix{IdentityLightMatrix};
		float cloudShadowIndex{indexBits(NoTextureIndex)};
		std::array< float, 3 > padding2{};
	};

	/** @brief Block "PointLight", 64 bytes. */
	struct PointLightRecord
	{
		LightVec4 color{1, 1, 1, 1};
		LightVec4 positionWorldSpace{0, 0, 0, 1};
		float intensity{1};
		/** @brief The reach in metres, 0 = unbounded. */
		float radius{0};
		float pcfRadius{1};
		float shadowBias{0.005F};
		float colorProjectionIndex{indexBits(NoTextureIndex)};
		float colorProjectionFrameIndex{indexBits(NoTextureIndex)};
		float colorProjectionBoost{0};
		float padding0{0};
	};

	/** @brief Block "SpotLight", 144 bytes. */
	struct SpotLightRecord
	{
		LightVec4 color{1, 1, 1, 1};
		LightVec4 positionWorldSpace{0, 0, 0, 1};
		LightVec4 directionWorldSpace{0, 0, -1, 0};
		float intensity{1};
		float radius{0};
		float innerCosAngle{1};
		float outerCosAngle{0.70710677F};
		LightMat4 viewProjectionMatrix{IdentityLightMatrix};
		float pcfRadius{1};
		float shadowBias{0.005F};
		float colorProjectionIndex{indexBits(NoTextureIndex)};
		float colorProjectionBoost{0};
	};

	/** @brief Block "LineLight", 176 bytes: nine polyline points in world space (w = 1). */
	struct LineLightRecord
	{
		static constexpr uint32_t MaxPoints{9};

		LightVec4 color{1, 1, 1, 1};
		float intensity{1000};
		float radius{0};
		float tubeRadius{0.01F};
		/** @brief How many points are used, as a float. */
		float pointCount{2};
		std::array< LightVec4, MaxPoints > points{LightVec4{0, 0, 0, 1}, LightVec4{1, 0, 0, 1}};
	};

	static_assert(sizeof(DirectionalLightRecord) == 208 && std::is_trivially_copyable_v< DirectionalLightRecord >);
	static_assert(sizeof(DirectionalLightCSMRecord) == 416 && std::is_trivially_copyable_v< DirectionalLightCSMRecord >);
	static_assert(sizeof(PointLightRecord) == 64 && std::is_trivially_copyable_v< PointLightRecord >);
	static_assert(sizeof(SpotLightRecord) == 144 && std::is_trivially_copyable_v< SpotLightRecord >);
	static_assert(sizeof(LineLightRecord) == 176 && std::is_trivially_copyable_v< LineLightRecord >);

	/** @brief The largest record: the element size of a buffer that holds any light's record. */
	inline constexpr size_t MaxLightRecordBytes{sizeof(DirectionalLightCSMRecord)};

	/** @brief Copies a matrix's 16 floats (column-major) into a record image at a byte offset; nothing past its end. */
	inline
	void
	writeRecordMatrix (std::span< std::byte > image, size_t offset, const float * columnMajor) noexcept
	{
		if ( offset + sizeof(LightMat4) <= image.size() )
		{
			std::memcpy(image.data() + offset, columnMajor, sizeof(LightMat4));
		}
	}

	/** @brief Copies a float into a record image at a byte offset; nothing past its end. */
	inline
	void
	writeRecordFloat (std::span< std::byte > image, size_t offset, float value) noexcept
	{
		if ( offset + sizeof(value) <= image.size() )
		{
			std::memcpy(image.data() + offset, &value, sizeof(value));
		}
	}

	/**
	 * @brief Copies a record's std140 image to the start of a buffer. @return false, writing nothing, when the buffer
	 * is smaller than the record. Any thread; the caller owns both.
	 */
	template< typename record_t >
	requires std::is_trivially_copyable_v< record_t >
	[[nodiscard]]
	bool
	writeUniformRecord (const record_t & record, std::span< std::byte > buffer) noexcept
	{
		if ( buffer.size() < sizeof(record_t) )
		{
			return false;
		}

		std::memcpy(buffer.data(), &record, sizeof(record_t));

		return true;
	}
}
