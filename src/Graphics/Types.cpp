/*
 * Converts the graphics enumerations to text and back through constant tables, one per
 * enumeration, kept next to the functions that use them. Writers look a value up and return null
 * when the table lacks it; readers look a text up and, when it is unknown, trace an error and
 * return a default, so reading never fails outright. Vertex attributes work differently: their
 * texts and float counts sit in an array indexed by the enumeration value, with a separate table
 * for reading. The end of the code prints framebuffer precisions.
 */
#include "Types.hpp"

#include <array>
#include <ostream>
#include <sstream>
#include <utility>

#include "FramebufferPrecisions.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto TracerTag{"Graphics::Types"};

		// The count must equal the number of rows. Too many rows do not compile, but too few leave
		// trailing entries with a null text, which readFrom() would then compare with a string
		// view, and that is undefined behaviour. Change the count whenever a row is added or
		// removed.
		template< typename enum_t, size_t count >
		using TextTable = std::array< std::pair< enum_t, const char * >, count >;

		/* The text of a value, nullptr when the table lacks it. */
		template< typename enum_t, size_t count >
		const char *
		textOf (const TextTable< enum_t, count > & table, enum_t value) noexcept
		{
			// A linear scan by value: the order of the rows is free and need not follow the
			// enumeration. The returned text is a string literal, so it stays valid for the whole
			// run and is never freed.
			for ( const auto & [entry, text] : table )
			{
				if ( entry == value )
				{
					return text;
				}
			}

			return nullptr;
		}

		/* The first entry whose text equals the given one; the default with an error trace otherwise. */
		template< typename enum_t, size_t count >
		enum_t
		readFrom (const TextTable< enum_t, count > & table, std::string_view text, const char * readerName, enum_t fallback, const char * fallbackText) noexcept
		{
			for ( const auto & [entry, entryText] : table )
			{
				// The comparison is exact and case-sensitive, without trimming: "view" or "View "
				// does not match "View". No table holds an empty text, so an empty input ends at
				// the default too.
				if ( text == entryText )
				{
					return entry;
				}
			}

			// The default is given twice, as a value to return and as a text for this message;
			// nothing ties the two together, so a caller that changes one must change the other.
			// The function is noexcept: an exception escaping from the trace would end the
			// program.
			TraceError{TracerTag} << readerName << "() : Unknown '" << text << "' type ! Returning '" << fallbackText << "' by default.";

			return fallback;
		}
	}

	namespace
	{
		// Used in one direction only, from value to text.
		constexpr TextTable< RenderTargetType, 7 > RenderTargetTypeTexts{{
			{RenderTargetType::View, "View"},
			{RenderTargetType::CubicView, "CubicView"},
			{RenderTargetType::ShadowMap, "ShadowMap"},
			{RenderTargetType::ShadowCubemap, "ShadowCubemap"},
			{RenderTargetType::Texture, "Texture"},
			{RenderTargetType::Cubemap, "Cubemap"},
			{RenderTargetType::SelectionDepth, "SelectionDepth"}
		}};
	}

	const char *
	to_cstring (RenderTargetType value) noexcept
	{
		// A value without a row gives null, here as in the other writers, so the result must be
		// checked before it is streamed or made into a string.
		return textOf(RenderTargetTypeTexts, value);
	}

	namespace
	{
		// These texts are also what to_RenderPassType() accepts, so renaming one changes what can
		// be read as well as what is printed.
		constexpr TextTable< RenderPassType, 18 > RenderPassTypeTexts{{
			{RenderPassType::SimplePass, "SimplePass"},
			{RenderPassType::AmbientPass, "AmbientPass"},
			{RenderPassType::DirectionalLightPass, "DirectionalLightPass"},
			{RenderPassType::DirectionalLightPassShadowMap, "DirectionalLightPassShadowMap"},
			{RenderPassType::DirectionalLightPassCSM, "DirectionalLightPassCSM"},
			{RenderPassType::DirectionalLightPassColorMap, "DirectionalLightPassColorMap"},
			{RenderPassType::DirectionalLightPassFull, "DirectionalLightPassFull"},
			{RenderPassType::DirectionalLightPassFullCSM, "DirectionalLightPassFullCSM"},
			{RenderPassType::PointLightPass, "PointLightPass"},
			{RenderPassType::PointLightPassShadowMap, "PointLightPassShadowMap"},
			{RenderPassType::PointLightPassColorMap, "PointLightPassColorMap"},
			{RenderPassType::PointLightPassFull, "PointLightPassFull"},
			{RenderPassType::SpotLightPass, "SpotLightPass"},
			{RenderPassType::SpotLightPassColorMap, "SpotLightPassColorMap"},
			{RenderPassType::SpotLightPassShadowMap, "SpotLightPassShadowMap"},
			{RenderPassType::SpotLightPassFull, "SpotLightPassFull"},
			{RenderPassType::LineLightPass, "LineLightPass"},
			{RenderPassType::None, "None"}
		}};
	}

	const char *
	to_cstring (RenderPassType value) noexcept
	{
		return textOf(RenderPassTypeTexts, value);
	}

	RenderPassType
	to_RenderPassType (std::string_view text) noexcept
	{
		// "None" is a row of its own and is read silently, while an unknown text returns the same
		// value after a trace. The caller cannot tell the two apart from the result.
		return readFrom(RenderPassTypeTexts, text, "to_RenderPassType", RenderPassType::None, "None");
	}

	namespace
	{
		constexpr TextTable< ModelMatrixType, 3 > ModelMatrixTypeTexts{{
			{ModelMatrixType::Invalid, "Invalid"},
			{ModelMatrixType::UniformBufferObject, "UniformBufferObject"},
			{ModelMatrixType::VertexBufferObject, "VertexBufferObject"}
		}};
	}

	const char *
	to_cstring (ModelMatrixType value) noexcept
	{
		return textOf(ModelMatrixTypeTexts, value);
	}

	ModelMatrixType
	to_ModelMatrixType (std::string_view text) noexcept
	{
		// Unlike the pass reader, the default is the Invalid value, so a caller can detect a bad
		// text by testing for it, except that the text "Invalid" is itself accepted without a
		// trace.
		return readFrom(ModelMatrixTypeTexts, text, "to_ModelMatrixType", ModelMatrixType::Invalid, "Invalid");
	}

	namespace
	{
		// Texts are matched whole, so "Texture", "VolumeTexture" and "AnimatedTexture" cannot be
		// mistaken for one another, whatever the order of the rows.
		constexpr TextTable< FillingType, 10 > FillingTypeTexts{{
			{FillingType::None, "None"},
			{FillingType::Value, "Value"},
			{FillingType::Color, "Color"},
			{FillingType::Gradient, "Gradient"},
			{FillingType::Texture, "Texture"},
			{FillingType::VolumeTexture, "VolumeTexture"},
			{FillingType::Cubemap, "Cubemap"},
			{FillingType::AnimatedTexture, "AnimatedTexture"},
			{FillingType::AlphaChannelAsValue, "AlphaChannelAsValue"},
			{FillingType::Automatic, "Automatic"}
		}};
	}

	const char *
	to_cstring (FillingType value) noexcept
	{
		return textOf(FillingTypeTexts, value);
	}

	FillingType
	to_FillingType (std::string_view text) noexcept
	{
		// An unknown text ends as None, the same value as a component explicitly written as
		// "None"; only the trace shows the difference.
		return readFrom(FillingTypeTexts, text, "to_FillingType", FillingType::None, "None");
	}

	namespace
	{
		constexpr TextTable< BlendingMode, 4 > BlendingModeTexts{{
			{BlendingMode::None, "None"},
			{BlendingMode::Normal, "Normal"},
			{BlendingMode::Add, "Add"},
			{BlendingMode::Multiply, "Multiply"}
		}};
	}

	const char *
	to_cstring (BlendingMode value) noexcept
	{
		return textOf(BlendingModeTexts, value);
	}

	BlendingMode
	to_BlendingMode (std::string_view text) noexcept
	{
		// Caught before the table, which has no "Screen" row; the general path would return None
		// instead of Add. The screen formula a + b - ab expects values from 0 to 1: with a = b = 3
		// it gives 3 + 3 - 9 = -3, a negative light.
		if ( text == "Screen" )
		{
			TraceError{TracerTag} << "to_BlendingMode() : '" << text << "' blending is undefined in an HDR (nits) target ! Returning 'Add'.";

			return BlendingMode::Add;
		}

		// Any text other than "Screen" follows the common rule, and its default None differs from
		// the Add returned above.
		return readFrom(BlendingModeTexts, text, "to_BlendingMode", BlendingMode::None, "None");
	}

	namespace
	{
		// The longest of the tables, scanned from the top for each call. A new component needs a
		// row here, or it is written as null and its name is read as Invalid.
		constexpr TextTable< ComponentType, 28 > ComponentTypeTexts{{
			{ComponentType::Invalid, "Invalid"},
			{ComponentType::Ambient, "Ambient"},
			{ComponentType::Diffuse, "Diffuse"},
			{ComponentType::Specular, "Specular"},
			{ComponentType::Albedo, "Albedo"},
			{ComponentType::AutoIlluminationColor, "AutoIlluminationColor"},
			{ComponentType::Opacity, "Opacity"},
			{ComponentType::Normal, "Normal"},
			{ComponentType::Displacement, "Displacement"},
			{ComponentType::Reflection, "Reflection"},
			{ComponentType::Refraction, "Refraction"},
			{ComponentType::Roughness, "Roughness"},
			{ComponentType::Metalness, "Metalness"},
			{ComponentType::AmbientOcclusion, "AmbientOcclusion"},
			{ComponentType::ClearCoat, "ClearCoat"},
			{ComponentType::ClearCoatRoughness, "ClearCoatRoughness"},
			{ComponentType::Subsurface, "Subsurface"},
			{ComponentType::SubsurfaceThickness, "SubsurfaceThickness"},
			{ComponentType::Sheen, "Sheen"},
			{ComponentType::Anisotropy, "Anisotropy"},
			{ComponentType::Transmission, "Transmission"},
			{ComponentType::Iridescence, "Iridescence"},
			{ComponentType::ClearCoatNormal, "ClearCoatNormal"},
			{ComponentType::ReflectivityMap, "ReflectivityMap"},
			{ComponentType::SpecularColor, "SpecularColor"},
			{ComponentType::IridescenceThickness, "IridescenceThickness"},
			{ComponentType::VolumeThickness, "VolumeThickness"},
			{ComponentType::SheenRoughness, "SheenRoughness"}
		}};
	}

	const char *
	to_cstring (ComponentType value) noexcept
	{
		return textOf(ComponentTypeTexts, value);
	}

	ComponentType
	to_ComponentType (std::string_view text) noexcept
	{
		// Related names are distinct entries: "ClearCoat", "ClearCoatRoughness" and
		// "ClearCoatNormal" each give their own value, with no prefix matching.
		return readFrom(ComponentTypeTexts, text, "to_ComponentType", ComponentType::Invalid, "Invalid");
	}

	namespace
	{
		constexpr TextTable< Topology, 13 > TopologyTexts{{
			{Topology::Invalid, "Invalid"},
			{Topology::PointList, "PointList"},
			{Topology::LineList, "LineList"},
			{Topology::LineStrip, "LineStrip"},
			{Topology::TriangleList, "TriangleList"},
			{Topology::TriangleStrip, "TriangleStrip"},
			{Topology::TriangleFan, "TriangleFan"},
			{Topology::LineListWithAdjacency, "LineListWithAdjacency"},
			{Topology::LineStripWithAdjacency, "LineStripWithAdjacency"},
			{Topology::TriangleListWithAdjacency, "TriangleListWithAdjacency"},
			{Topology::TriangleStripWithAdjacency, "TriangleStripWithAdjacency"},
			{Topology::PatchList, "PatchList"},
			{Topology::CustomData, "CustomData"}
		}};
	}

	const char *
	to_cstring (Topology value) noexcept
	{
		return textOf(TopologyTexts, value);
	}

	Topology
	to_TopologyType (std::string_view text) noexcept
	{
		// The function name ends in "Type" although the enumeration is Topology; the first
		// argument after the text is only the label shown in the trace, so it must be kept in step
		// by hand if the function is renamed.
		return readFrom(TopologyTexts, text, "to_TopologyType", Topology::Invalid, "Invalid");
	}

	namespace
	{
		constexpr TextTable< PolygonMode, 5 > PolygonModeTexts{{
			{PolygonMode::Invalid, "Invalid"},
			{PolygonMode::Fill, "Fill"},
			{PolygonMode::Line, "Line"},
			{PolygonMode::Point, "Point"},
			{PolygonMode::FillRectangle, "FillRectangle"}
		}};
	}

	const char *
	to_cstring (PolygonMode value) noexcept
	{
		return textOf(PolygonModeTexts, value);
	}

	PolygonMode
	to_PolygonMode (std::string_view text) noexcept
	{
		// "Invalid" is accepted here and gives PolygonMode::Invalid without a trace, in contrast
		// to the culling reader below.
		return readFrom(PolygonModeTexts, text, "to_PolygonMode", PolygonMode::Invalid, "Invalid");
	}

	namespace
	{
		// For writing only; reading goes through the shorter table below. A new mode that must
		// work both ways needs a row in each.
		constexpr TextTable< CullingMode, 5 > CullingModeTexts{{
			{CullingMode::Invalid, "Invalid"},
			{CullingMode::None, "None"},
			{CullingMode::Back, "Back"},
			{CullingMode::Front, "Front"},
			{CullingMode::Both, "Both"}
		}};
	}

	const char *
	to_cstring (CullingMode value) noexcept
	{
		return textOf(CullingModeTexts, value);
	}

	namespace
	{
		/* The reader refuses "Invalid". */
		constexpr TextTable< CullingMode, 4 > CullingModeAccepted{{
			{CullingMode::None, "None"},
			{CullingMode::Back, "Back"},
			{CullingMode::Front, "Front"},
			{CullingMode::Both, "Both"}
		}};
	}

	CullingMode
	to_CullingMode (std::string_view text) noexcept
	{
		// The round trip is not complete: CullingMode::Invalid is written as "Invalid", which is
		// then read as None with an error trace. The result is therefore never Invalid.
		return readFrom(CullingModeAccepted, text, "to_CullingMode", CullingMode::None, "None");
	}

	namespace
	{
		constexpr TextTable< BufferType, 4 > BufferTypeTexts{{
			{BufferType::Invalid, "Invalid"},
			{BufferType::ColorBuffer, "ColorBuffer"},
			{BufferType::DepthBuffer, "DepthBuffer"},
			{BufferType::StencilBuffer, "StencilBuffer"}
		}};
	}

	const char *
	to_cstring (BufferType value) noexcept
	{
		return textOf(BufferTypeTexts, value);
	}

	BufferType
	to_BufferType (std::string_view text) noexcept
	{
		// The texts carry the "Buffer" suffix, so "Depth" alone is unknown and returns Invalid.
		return readFrom(BufferTypeTexts, text, "to_BufferType", BufferType::Invalid, "Invalid");
	}

	namespace
	{
		constexpr TextTable< CubemapFace, 6 > CubemapFaceTexts{{
			{CubemapFace::PositiveX, "PositiveX"},
			{CubemapFace::NegativeX, "NegativeX"},
			{CubemapFace::PositiveY, "PositiveY"},
			{CubemapFace::NegativeY, "NegativeY"},
			{CubemapFace::PositiveZ, "PositiveZ"},
			{CubemapFace::NegativeZ, "NegativeZ"}
		}};
	}

	const char *
	to_cstring (CubemapFace value) noexcept
	{
		return textOf(CubemapFaceTexts, value);
	}

	CubemapFace
	to_CubemapFace (std::string_view text) noexcept
	{
		// The table has no invalid face, so an unknown text yields a real one, PositiveX. A caller
		// that must reject bad input cannot do it from the result.
		return readFrom(CubemapFaceTexts, text, "to_CubemapFace", CubemapFace::PositiveX, "PositiveX");
	}

	namespace
	{
		constexpr TextTable< FilterQuality, 5 > FilterQualityTexts{{
			{FilterQuality::None, "None"},
			{FilterQuality::Custom, "Custom"},
			{FilterQuality::Linear, "Linear"},
			{FilterQuality::Bilinear, "Bilinear"},
			{FilterQuality::Trilinear, "Trilinear"}
		}};
	}

	const char *
	to_cstring (FilterQuality value) noexcept
	{
		return textOf(FilterQualityTexts, value);
	}

	FilterQuality
	to_FilterQuality (std::string_view text) noexcept
	{
		// None stands both for the text "None" and for an unknown one, while "Custom" is an
		// ordinary row with its own value.
		return readFrom(FilterQualityTexts, text, "to_FilterQuality", FilterQuality::None, "None");
	}

	namespace
	{
		// The triangle is spelled "ShapeTriangle", prefix included, so the text "Triangle" is
		// unknown to the reader.
		constexpr TextTable< ShapeType, 17 > ShapeTypeTexts{{
			{ShapeType::Custom, "Custom"},
			{ShapeType::ShapeTriangle, "ShapeTriangle"},
			{ShapeType::Quad, "Quad"},
			{ShapeType::Cube, "Cube"},
			{ShapeType::Sphere, "Sphere"},
			{ShapeType::GeodesicSphere, "GeodesicSphere"},
			{ShapeType::Cylinder, "Cylinder"},
			{ShapeType::Cone, "Cone"},
			{ShapeType::Disk, "Disk"},
			{ShapeType::Torus, "Torus"},
			{ShapeType::Tetrahedron, "Tetrahedron"},
			{ShapeType::Hexahedron, "Hexahedron"},
			{ShapeType::Octahedron, "Octahedron"},
			{ShapeType::Dodecahedron, "Dodecahedron"},
			{ShapeType::Icosahedron, "Icosahedron"},
			{ShapeType::Arrow, "Arrow"},
			{ShapeType::Axis, "Axis"}
		}};
	}

	const char *
	to_cstring (ShapeType value) noexcept
	{
		return textOf(ShapeTypeTexts, value);
	}

	ShapeType
	to_ShapeType (std::string_view text) noexcept
	{
		// An unknown shape becomes a cube rather than Custom: the caller receives a definite
		// shape, and the trace is the only sign of the replacement.
		return readFrom(ShapeTypeTexts, text, "to_ShapeType", ShapeType::Cube, "Cube");
	}

	namespace
	{
		constexpr TextTable< LightType, 4 > LightTypeTexts{{
			{LightType::DirectionalLight, "DirectionalLight"},
			{LightType::PointLight, "PointLight"},
			{LightType::SpotLight, "SpotLight"},
			{LightType::LineLight, "LineLight"}
		}};
	}

	const char *
	to_cstring (LightType value) noexcept
	{
		return textOf(LightTypeTexts, value);
	}

	namespace
	{
		// No row stands for the absence of anti-aliasing; a value outside these six is written as
		// null.
		constexpr TextTable< AntiAliasingType, 6 > AntiAliasingTypeTexts{{
			{AntiAliasingType::MSAA, "MSAA"},
			{AntiAliasingType::SSAA, "SSAA"},
			{AntiAliasingType::TXAA, "TXAA"},
			{AntiAliasingType::FXAA, "FXAA"},
			{AntiAliasingType::SMAA, "SMAA"},
			{AntiAliasingType::TAA, "TAA"}
		}};
	}

	const char *
	to_cstring (AntiAliasingType value) noexcept
	{
		return textOf(AntiAliasingTypeTexts, value);
	}

	namespace
	{
		// One row describes one attribute slot; a matrix takes several rows, one per column.
		struct VertexAttributeEntry
		{
			const char * text;
			// Number of float components, not bytes; vertexAttributeSize() converts it.
			uint32_t floats;
		};

		// The position of a row is its enumeration value, so the rows must follow the order of
		// VertexAttributeType exactly; inserting a value there without its row here shifts every
		// later text and size. The four ModelMatrix rows of 4 floats add up to 16 floats, and the
		// three NormalModelMatrix rows of 3 floats to 9.
		constexpr std::array< VertexAttributeEntry, VertexAttributeTypeCount > VertexAttributes{{
			{"Position", 3},
			{"Tangent", 3},
			{"Binormal", 3},
			{"Normal", 3},
			{"Primary2DTextureCoordinates", 2},
			{"Primary3DTextureCoordinates", 3},
			{"Secondary2DTextureCoordinates", 2},
			{"Secondary3DTextureCoordinates", 3},
			{"VertexColor", 4},
			{"ModelMatrix", 4},
			{"ModelMatrix", 4},
			{"ModelMatrix", 4},
			{"ModelMatrix", 4},
			{"NormalModelMatrix", 3},
			{"NormalModelMatrix", 3},
			{"NormalModelMatrix", 3},
			{"ModelPosition", 3},
			{"ModelScaling", 3},
			{"BoneInfluence", 4},
			{"BoneWeight", 4},
			{"PreviousModelMatrix", 4},
			{"PreviousModelMatrix", 4},
			{"PreviousModelMatrix", 4},
			{"PreviousModelMatrix", 4}
		}};

		/* The reader's accepted texts: matrices by their first column, the model position and scaling not at all. */
		constexpr TextTable< VertexAttributeType, 14 > VertexAttributeAccepted{{
			{VertexAttributeType::Position, "Position"},
			{VertexAttributeType::Tangent, "Tangent"},
			{VertexAttributeType::Binormal, "Binormal"},
			{VertexAttributeType::Normal, "Normal"},
			{VertexAttributeType::Primary2DTextureCoordinates, "Primary2DTextureCoordinates"},
			{VertexAttributeType::Primary3DTextureCoordinates, "Primary3DTextureCoordinates"},
			{VertexAttributeType::Secondary2DTextureCoordinates, "Secondary2DTextureCoordinates"},
			{VertexAttributeType::Secondary3DTextureCoordinates, "Secondary3DTextureCoordinates"},
			{VertexAttributeType::VertexColor, "VertexColor"},
			{VertexAttributeType::ModelMatrixColumn0, "ModelMatrix"},
			{VertexAttributeType::NormalModelMatrixColumn0, "NormalModelMatrix"},
			{VertexAttributeType::BoneInfluence, "BoneInfluence"},
			{VertexAttributeType::BoneWeight, "BoneWeight"},
			{VertexAttributeType::PreviousModelMatrixColumn0, "PreviousModelMatrix"}
		}};
	}

	const char *
	to_cstring (VertexAttributeType type) noexcept
	{
		const auto index = static_cast< uint32_t >(type);

		// The bound is checked before indexing, so the count itself or anything above it gives
		// null. All the columns of a matrix give the same text, and reading that text back returns
		// column 0, whichever column was written.
		return index < VertexAttributeTypeCount ? VertexAttributes[index].text : nullptr;
	}

	uint32_t
	vertexAttributeFloatCount (VertexAttributeType type) noexcept
	{
		const auto index = static_cast< uint32_t >(type);

		// Zero marks a value outside the table, as no row has a zero count. For a matrix column
		// this is the count of that column alone.
		return index < VertexAttributeTypeCount ? VertexAttributes[index].floats : 0;
	}

	uint32_t
	vertexAttributeSize (VertexAttributeType type) noexcept
	{
		// With 4-byte floats, VertexColor takes 4 x 4 = 16 bytes and one NormalModelMatrix column
		// 3 x 4 = 12. A value outside the table gives 0 bytes, which adds nothing to a running
		// offset.
		return vertexAttributeFloatCount(type) * static_cast< uint32_t >(sizeof(float));
	}

	VertexAttributeType
	to_VertexAttributeType (std::string_view text) noexcept
	{
		// "ModelPosition" and "ModelScaling" can be written by to_cstring() but are unknown here,
		// so they come back as Position with an error trace.
		return readFrom(VertexAttributeAccepted, text, "to_VertexAttributeType", VertexAttributeType::Position, "Position");
	}

	std::ostream &
	operator<< (std::ostream & out, const FramebufferPrecisions & precisions)
	{
		// The colour bits are listed as red, green, blue, alpha. No line break follows the sample
		// count, so the caller ends the line, and the stream is returned for chaining.
		return out <<
			"Framebuffer precisions data :\n"
			"Color buffer bits : " << precisions.redBits() << ", " << precisions.greenBits() << ", " << precisions.blueBits() << ", " << precisions.alphaBits() << "\n"
			"Depth buffer bits : " << precisions.depthBits() << "\n"
			"Stencil buffer bits : " << precisions.stencilBits() << "\n"
			"Samples : " << precisions.samples();
	}

	std::string
	to_string (const FramebufferPrecisions & precisions)
	{
		// A fresh stream keeps the default number format, whatever flags the caller has set on its
		// own streams, and reuses the operator above so that both outputs stay identical in
		// layout.
		std::ostringstream output;
		output << precisions;

		return output.str();
	}
}
