#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

/* The graphics enumerations shared by the renderer, the shader generators, the materials, the geometries and the
 * render targets. Every value has a text (to_cstring: nullptr for a value outside the enumeration); the readers
 * compare a text exactly and fall back to the enumeration's default with an error trace under "Graphics::Types".
 * Everything here may be called from any thread. */

namespace Ovl::Graphics
{
	class FramebufferPrecisions;

	/** @brief The kind of an offscreen render target. */
	enum class RenderTargetType : uint8_t
	{
		View = 0,
		CubicView = 1,
		ShadowMap = 2,
		ShadowCubemap = 3,
		Texture = 4,
		Cubemap = 5,
		SelectionDepth = 6
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (RenderTargetType value) noexcept;

	/** @brief The render pass a program serves: the simple and ambient passes, then one pass per light type with a shadow map,
	 * a colour-projection map or both (Full); CSM marks a cascaded shadow map. */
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

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (RenderPassType value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives None with an error trace. */
	[[nodiscard]]
	RenderPassType to_RenderPassType (std::string_view text) noexcept;

	/** @brief How a renderable instance hands its model matrices to the vertex stage. */
	enum class ModelMatrixType : int32_t
	{
		Invalid = -1,
		UniformBufferObject = 1,
		VertexBufferObject = 2
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (ModelMatrixType value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives Invalid with an error trace. */
	[[nodiscard]]
	ModelMatrixType to_ModelMatrixType (std::string_view text) noexcept;

	/** @brief How a material component is filled. */
	enum class FillingType : int32_t
	{
		None = -1,
		Value = 0,
		Color = 1,
		Gradient = 2,
		Texture = 3,
		VolumeTexture = 4,
		Cubemap = 5,
		AnimatedTexture = 6,
		AlphaChannelAsValue = 7,
		Automatic = 8
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (FillingType value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives None with an error trace. */
	[[nodiscard]]
	FillingType to_FillingType (std::string_view text) noexcept;

	/** @brief How a non-opaque material is blended over the target. */
	enum class BlendingMode : int32_t
	{
		None = -1,
		Normal = 0,
		Add = 1,
		Multiply = 2
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (BlendingMode value) noexcept;

	/** @brief Reads a blending mode; "Screen" has no value in an HDR target and gives Add with an error trace. Unknown texts give None with an error trace. */
	[[nodiscard]]
	BlendingMode to_BlendingMode (std::string_view text) noexcept;

	/** @brief The channels of a material. */
	enum class ComponentType : int32_t
	{
		Invalid = -1,
		Ambient = 0,
		Diffuse = 1,
		Specular = 2,
		Albedo = 3,
		AutoIlluminationColor = 4,
		Opacity = 5,
		Normal = 6,
		Displacement = 7,
		Reflection = 8,
		Refraction = 9,
		Roughness = 10,
		Metalness = 11,
		AmbientOcclusion = 12,
		ClearCoat = 13,
		ClearCoatRoughness = 14,
		Subsurface = 15,
		SubsurfaceThickness = 16,
		Sheen = 17,
		Anisotropy = 18,
		Transmission = 19,
		Iridescence = 20,
		ClearCoatNormal = 21,
		ReflectivityMap = 22,
		SpecularColor = 23,
		IridescenceThickness = 24,
		VolumeThickness = 25,
		SheenRoughness = 26
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (ComponentType value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives Invalid with an error trace. */
	[[nodiscard]]
	ComponentType to_ComponentType (std::string_view text) noexcept;

	/** @brief The direction an arrow points to; any other value leaves it along +Y. */
	enum class PointTo : uint8_t
	{
		PositiveX = 0,
		NegativeX = 1,
		PositiveY = 2,
		NegativeY = 3,
		PositiveZ = 4,
		NegativeZ = 5
	};

	/** @brief Primitive assembly: 0 to 10 are Vulkan's primitive topologies with the same numbers; CustomData marks a binding
	 * without a primitive stream (no input-assembly state, like Invalid). */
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

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (Topology value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives Invalid with an error trace. */
	[[nodiscard]]
	Topology to_TopologyType (std::string_view text) noexcept;

	/** @brief How polygons are rasterized (Invalid rasterizes as Fill). */
	enum class PolygonMode : int32_t
	{
		Invalid = -1,
		Fill = 0,
		Line = 1,
		Point = 2,
		FillRectangle = 3
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (PolygonMode value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives Invalid with an error trace. */
	[[nodiscard]]
	PolygonMode to_PolygonMode (std::string_view text) noexcept;

	/** @brief Which faces are culled (not Vulkan's numbering; Invalid culls back faces). */
	enum class CullingMode : int32_t
	{
		Invalid = -1,
		None = 0,
		Back = 1,
		Front = 2,
		Both = 3
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (CullingMode value) noexcept;

	/** @brief Reads a culling mode; "Invalid" is not accepted. Unknown texts give None with an error trace. */
	[[nodiscard]]
	CullingMode to_CullingMode (std::string_view text) noexcept;

	/** @brief A framebuffer plane. */
	enum class BufferType : int32_t
	{
		Invalid = -1,
		ColorBuffer = 0,
		DepthBuffer = 1,
		StencilBuffer = 2
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (BufferType value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives Invalid with an error trace. */
	[[nodiscard]]
	BufferType to_BufferType (std::string_view text) noexcept;

	/** @brief A cubemap face, in Vulkan's layer order. */
	enum class CubemapFace : uint8_t
	{
		PositiveX = 0,
		NegativeX = 1,
		PositiveY = 2,
		NegativeY = 3,
		PositiveZ = 4,
		NegativeZ = 5
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (CubemapFace value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives PositiveX with an error trace. */
	[[nodiscard]]
	CubemapFace to_CubemapFace (std::string_view text) noexcept;

	/** @brief A texture filtering quality. */
	enum class FilterQuality : uint8_t
	{
		None = 0,
		Custom = 1,
		Linear = 2,
		Bilinear = 3,
		Trilinear = 4
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (FilterQuality value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives None with an error trace. */
	[[nodiscard]]
	FilterQuality to_FilterQuality (std::string_view text) noexcept;

	/** @brief The procedural shapes of the shape generators. */
	enum class ShapeType : uint8_t
	{
		Custom = 0,
		ShapeTriangle = 1,
		Quad = 2,
		Cube = 3,
		Sphere = 4,
		GeodesicSphere = 5,
		Cylinder = 6,
		Cone = 7,
		Disk = 8,
		Torus = 9,
		Tetrahedron = 10,
		Hexahedron = 11,
		Octahedron = 12,
		Dodecahedron = 13,
		Icosahedron = 14,
		Arrow = 15,
		Axis = 16
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (ShapeType value) noexcept;

	/** @brief Reads the text of a value; an unknown text gives Cube with an error trace. */
	[[nodiscard]]
	ShapeType to_ShapeType (std::string_view text) noexcept;

	/** @brief A light's type. */
	enum class LightType : uint8_t
	{
		DirectionalLight = 0,
		PointLight = 1,
		SpotLight = 2,
		LineLight = 3
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (LightType value) noexcept;

	/** @brief An anti-aliasing technique. */
	enum class AntiAliasingType : uint8_t
	{
		MSAA = 0,
		SSAA = 1,
		TXAA = 2,
		FXAA = 3,
		SMAA = 4,
		TAA = 5
	};

	/** @brief The text of a value; nullptr for a value outside the enumeration. */
	[[nodiscard]]
	const char * to_cstring (AntiAliasingType value) noexcept;

	/**
	 * @brief The vertex attribute slots. The value is also the input location of the attribute in every generated vertex
	 * stage and vertex input layout; a matrix takes one location per column, and every column carries its matrix's text.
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
		ModelMatrixColumn0 = 9,
		ModelMatrixColumn1 = 10,
		ModelMatrixColumn2 = 11,
		ModelMatrixColumn3 = 12,
		NormalModelMatrixColumn0 = 13,
		NormalModelMatrixColumn1 = 14,
		NormalModelMatrixColumn2 = 15,
		ModelPosition = 16,
		ModelScaling = 17,
		BoneInfluence = 18,
		BoneWeight = 19,
		PreviousModelMatrixColumn0 = 20,
		PreviousModelMatrixColumn1 = 21,
		PreviousModelMatrixColumn2 = 22,
		PreviousModelMatrixColumn3 = 23,
		/* A matrix attribute as a whole is named by its first column. */
		ModelMatrix = ModelMatrixColumn0,
		NormalModelMatrix = NormalModelMatrixColumn0,
		PreviousModelMatrix = PreviousModelMatrixColumn0
	};

	/** @brief The number of vertex attribute slots. */
	static constexpr uint32_t VertexAttributeTypeCount{24};

	/** @brief The text of a slot (a matrix's text for each of its columns); nullptr past the last slot. */
	[[nodiscard]]
	const char * to_cstring (VertexAttributeType type) noexcept;

	/** @brief The number of 32-bit float components of a slot; 0 past the last slot. */
	[[nodiscard]]
	uint32_t vertexAttributeFloatCount (VertexAttributeType type) noexcept;

	/** @brief The size in bytes of a slot; 0 past the last slot. */
	[[nodiscard]]
	uint32_t vertexAttributeSize (VertexAttributeType type) noexcept;

	/**
	 * @brief Reads a slot. A matrix text gives its first column; "ModelPosition" and "ModelScaling" are not accepted.
	 * An unknown text gives Position with an error trace.
	 */
	[[nodiscard]]
	VertexAttributeType to_VertexAttributeType (std::string_view text) noexcept;

	/** @brief Prints the framebuffer precisions as a heading line, then the colour, depth, stencil and samples lines (no final line end). */
	std::ostream & operator<< (std::ostream & out, const FramebufferPrecisions & precisions);

	/** @brief The text printed by operator<<. */
	[[nodiscard]]
	std::string to_string (const FramebufferPrecisions & precisions);
}
