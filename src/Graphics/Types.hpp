#pragma once

#include <cstdint>

/* The graphics enumerations shared by the renderer, the shader generators, the materials, the geometries and the
 * render targets. Only the enumerations the Vulkan layer reads are declared so far. */

namespace Ovl::Graphics
{
	/** @brief The render pass a program serves: the simple and ambient passes, then one pass per light type and shadow variant. */
	enum class RenderPassType : uint8_t
	{
		SimplePass = 0,
		AmbientPass = 1,
		DirectionalLightPass = 2,
		DirectionalLightPassShadowMap = 3,
		DirectionalLightPassCSM = 4,
		DirectionalLightPassColorMap = 5,
		DirectionalLightPassFull = 6,
		DirectionalLightPassFullCSM = 7,
		PointLightPass = 8,
		PointLightPassShadowMap = 9,
		PointLightPassColorMap = 10,
		PointLightPassFull = 11,
		SpotLightPass = 12,
		SpotLightPassColorMap = 13,
		SpotLightPassShadowMap = 14,
		SpotLightPassFull = 15,
		LineLightPass = 16,
		None = 17
	};

	/** @brief Primitive assembly: 0 to 10 are Vulkan's primitive topologies; CustomData marks a binding without a primitive stream. */
	enum class Topology : int32_t
	{
		Invalid = -1,
		PointList = 0,
		LineList = 1,
		LineStrip = 2,
		TriangleList = 3,
		TriangleStrip = 4,
		TriangleFan = 5,
		LineListWithAdjacency = 6,
		LineStripWithAdjacency = 7,
		TriangleListWithAdjacency = 8,
		TriangleStripWithAdjacency = 9,
		PatchList = 10,
		CustomData = 11
	};

	/** @brief How polygons are rasterized. */
	enum class PolygonMode : int32_t
	{
		Invalid = -1,
		Fill = 0,
		Line = 1,
		Point = 2,
		FillRectangle = 3
	};

	/** @brief Which faces are culled. */
	enum class CullingMode : int32_t
	{
		Invalid = -1,
		None = 0,
		Back = 1,
		Front = 2,
		Both = 3
	};

	/** @brief How a non-opaque material is blended over the target. */
	enum class BlendingMode : int32_t
	{
		None = -1,
		Normal = 0,
		Add = 1,
		Multiply = 2
	};

	/**
	 * @brief The vertex attribute slots. The value is also the location of the GLSL input attribute; a matrix
	 * attribute takes one value per location it occupies.
	 */
	enum class VertexAttributeType : uint8_t
	{
		Position = 0,
		Tangent = 1,
		Binormal = 2,
		Normal = 3,
		Primary2DTextureCoordinates = 4,
		Primary3DTextureCoordinates = 5,
		Secondary2DTextureCoordinates = 6,
		Secondary3DTextureCoordinates = 7,
		VertexColor = 8,
		ModelMatrix = 9,
		ModelMatrixR1 = 10,
		ModelMatrixR2 = 11,
		ModelMatrixR3 = 12,
		NormalModelMatrix = 13,
		NormalModelMatrixR1 = 14,
		NormalModelMatrixR2 = 15,
		ModelPosition = 16,
		ModelScaling = 17,
		BoneInfluence = 18,
		BoneWeight = 19,
		PreviousModelMatrix = 20,
		PreviousModelMatrixR1 = 21,
		PreviousModelMatrixR2 = 22,
		PreviousModelMatrixR3 = 23
	};

	/** @brief The number of vertex attribute slots. */
	static constexpr uint32_t VertexAttributeTypeCount{24};

	/** @brief The name of a vertex attribute slot (one name for every location of a matrix); nullptr past the last slot. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (VertexAttributeType type) noexcept
	{
		constexpr const char * Names[VertexAttributeTypeCount]{
			"Position", "Tangent", "Binormal", "Normal",
			"Primary2DTextureCoordinates", "Primary3DTextureCoordinates", "Secondary2DTextureCoordinates", "Secondary3DTextureCoordinates",
			"VertexColor", "ModelMatrix", "ModelMatrix", "ModelMatrix", "ModelMatrix",
			"NormalModelMatrix", "NormalModelMatrix", "NormalModelMatrix",
			"ModelPosition", "ModelScaling", "BoneInfluence", "BoneWeight",
			"PreviousModelMatrix", "PreviousModelMatrix", "PreviousModelMatrix", "PreviousModelMatrix"
		};

		const auto index = static_cast< uint32_t >(type);

		return index < VertexAttributeTypeCount ? Names[index] : nullptr;
	}
}
