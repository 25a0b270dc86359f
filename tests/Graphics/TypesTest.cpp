/*
 * Pins the conversions between the graphics enumerations and their texts, in both directions.
 * Reader checks go through checkReader, which walks a table of cases and lets readWithTrace
 * collect the value and the traced error of a call. Printing checks call to_cstring directly, and
 * a round trip joins the two directions. The tables spell out numeric values, so renumbering a
 * listed enumerator fails here. The last test compares the printed form of FramebufferPrecisions
 * from the stream operator and from to_string.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/Types.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto Tag{"Graphics::Types"};

		/* Reads a text and tells what came back and which error, if any, was traced. */
		template< typename reader_t >
		auto
		readWithTrace (reader_t reader, std::string_view text)
		{
			// The capture must exist before the reader runs, or the error traced by that call
			// would be missed. A fresh one per call keeps the errors of earlier cases out of the
			// result.
			const Tests::TraceCapture capture;
			const auto value = reader(text);
			std::string error;

			// Entries with another severity or tag are skipped. With several matching errors the
			// last message wins; with none the text stays empty.
			for ( const auto & entry : capture.entries() )
			{
				if ( entry.severity == Base::Severity::Error && entry.tag == Tag )
				{
					error = entry.message;
				}
			}

			return std::make_pair(value, error);
		}

		struct ReaderCase
		{
			const char * text;
			// Held as int so that one case type serves different enumerations, including those
			// whose fallback is -1.
			int expected;
			// The complete message, compared as a whole; an empty text demands that no error
			// message came back.
			const char * error;
		};

		template< typename enum_t, typename reader_t >
		void
		checkReader (reader_t reader, std::initializer_list< ReaderCase > cases)
		{
			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.text);
				const auto [value, error] = readWithTrace(reader, testCase.text);

				EXPECT_EQ(static_cast< int >(value), testCase.expected);
				EXPECT_EQ(error, testCase.error);
			}
		}
	}

	TEST(GraphicsTypes, ReadersAcceptExactTextsAndFallBackWithTheirMessage)
	{
		checkReader< Topology >(to_TopologyType, {
			{"Invalid", -1, ""},
			{"TriangleStrip", 4, ""},
			{"CustomData", 11, ""},
			{"invalid", -1, "to_TopologyType() : Unknown 'invalid' type ! Returning 'Invalid' by default."},
		});
		// 'Screen' is recognised yet refused: it gives 'Add' (1), not the 'None' (-1) of an
		// unknown text, and has a message of its own.
		checkReader< BlendingMode >(to_BlendingMode, {
			{"None", -1, ""},
			{"Multiply", 2, ""},
			{"Screen", 1, "to_BlendingMode() : 'Screen' blending is undefined in an HDR (nits) target ! Returning 'Add'."},
			{"", -1, "to_BlendingMode() : Unknown '' type ! Returning 'None' by default."},
		});
		// A matrix text reads as the location of its first column: 'ModelMatrix' gives 9 although
		// 10 and 12 print the same text. 'ModelPosition' is refused even though location 16 prints
		// it, so it falls back to 'Position' (0).
		checkReader< VertexAttributeType >(to_VertexAttributeType, {
			{"NormalModelMatrix", 13, ""},
			{"ModelMatrix", 9, ""},
			{"PreviousModelMatrix", 20, ""},
			{"BoneWeight", 19, ""},
			{"ModelScaling", 0, "to_VertexAttributeType() : Unknown 'ModelScaling' type ! Returning 'Position' by default."},
			{"ModelPosition", 0, "to_VertexAttributeType() : Unknown 'ModelPosition' type ! Returning 'Position' by default."},
		});
		checkReader< CullingMode >(to_CullingMode, {
			{"Front", 2, ""},
			{"Invalid", 0, "to_CullingMode() : Unknown 'Invalid' type ! Returning 'None' by default."},
		});
		// The fallback is 17, neither 0 nor -1, and a difference in letter case is enough to reach
		// it.
		checkReader< RenderPassType >(to_RenderPassType, {
			{"SpotLightPassShadowMap", 14, ""},
			{"PointLightPassShadowMap", 9, ""},
			{"ambientpass", 17, "to_RenderPassType() : Unknown 'ambientpass' type ! Returning 'None' by default."},
		});
		// The trailing space counts: the text is not trimmed before it is compared.
		checkReader< ModelMatrixType >(to_ModelMatrixType, {
			{"VertexBufferObject", 2, ""},
			{"UniformBufferObject ", -1, "to_ModelMatrixType() : Unknown 'UniformBufferObject ' type ! Returning 'Invalid' by default."},
		});
		checkReader< FillingType >(to_FillingType, {{"Automatic", 8, ""}, {"None", -1, ""}, {"Colour", -1, "to_FillingType() : Unknown 'Colour' type ! Returning 'None' by default."}});
		checkReader< ComponentType >(to_ComponentType, {{"SheenRoughness", 26, ""}, {"Gloss", -1, "to_ComponentType() : Unknown 'Gloss' type ! Returning 'Invalid' by default."}});
		checkReader< PolygonMode >(to_PolygonMode, {{"FillRectangle", 3, ""}, {"Wire", -1, "to_PolygonMode() : Unknown 'Wire' type ! Returning 'Invalid' by default."}});
		checkReader< BufferType >(to_BufferType, {{"StencilBuffer", 2, ""}, {"Stencil", -1, "to_BufferType() : Unknown 'Stencil' type ! Returning 'Invalid' by default."}});
		checkReader< CubemapFace >(to_CubemapFace, {{"NegativeZ", 5, ""}, {"+X", 0, "to_CubemapFace() : Unknown '+X' type ! Returning 'PositiveX' by default."}});
		checkReader< FilterQuality >(to_FilterQuality, {{"Trilinear", 4, ""}, {"Cubic", 0, "to_FilterQuality() : Unknown 'Cubic' type ! Returning 'None' by default."}});
		// 'Custom' is value 0 while the fallback is 'Cube' (3), so a zero from this reader is a
		// real match.
		checkReader< ShapeType >(to_ShapeType, {{"Axis", 16, ""}, {"Custom", 0, ""}, {"Box", 3, "to_ShapeType() : Unknown 'Box' type ! Returning 'Cube' by default."}});
	}

	/* Every text read back gives the value it was printed from (a matrix column gives its first column). */
	TEST(GraphicsTypes, TextsOfEveryReadableValueReadBackToTheValue)
	{
		const Tests::TraceCapture capture;

		// Runs up to 26, the highest value in the reader tables ('SheenRoughness'). Values that an
		// enumeration lacks are cast as well; to_cstring answers them with nullptr and check
		// passes over them.
		for ( int value = -1; value <= 26; ++value )
		{
			const auto check = [value] (auto enumValue, auto reader) {
				if ( const auto * text = to_cstring(enumValue); text != nullptr )
				{
					EXPECT_EQ(reader(text), enumValue) << text;
				}
			};

			check(static_cast< Topology >(value), to_TopologyType);
			check(static_cast< FillingType >(value), to_FillingType);
			check(static_cast< ComponentType >(value), to_ComponentType);
			check(static_cast< BlendingMode >(value), to_BlendingMode);
			check(static_cast< PolygonMode >(value), to_PolygonMode);
			check(static_cast< BufferType >(value), to_BufferType);
			check(static_cast< ModelMatrixType >(value), to_ModelMatrixType);

			// These four fall back to values from 0 upwards (17, 0, 0 and 3), whereas the seven
			// above have an enumerator at -1.
			if ( value >= 0 )
			{
				check(static_cast< RenderPassType >(value), to_RenderPassType);
				check(static_cast< CubemapFace >(value), to_CubemapFace);
				check(static_cast< FilterQuality >(value), to_FilterQuality);
				check(static_cast< ShapeType >(value), to_ShapeType);
			}
		}

		// Covers the whole loop: a text printed by to_cstring but unknown to its reader would
		// leave an error here, even where the fallback happened to equal the value.
		EXPECT_TRUE(capture.entries().empty());
	}

	TEST(GraphicsTypes, ValuesOutsideAnEnumerationHaveNoText)
	{
		// 0 is a gap inside the enumeration, between 'Invalid' (-1) and 'VertexBufferObject' (2),
		// while 18 two lines below lies just past RenderPassType's 'None' (17).
		EXPECT_EQ(to_cstring(static_cast< ModelMatrixType >(0)), nullptr);
		EXPECT_EQ(to_cstring(static_cast< RenderTargetType >(7)), nullptr);
		EXPECT_EQ(to_cstring(static_cast< RenderPassType >(18)), nullptr);
		EXPECT_EQ(to_cstring(static_cast< LightType >(4)), nullptr);
		EXPECT_EQ(to_cstring(static_cast< AntiAliasingType >(6)), nullptr);
		EXPECT_EQ(to_cstring(static_cast< VertexAttributeType >(VertexAttributeTypeCount)), nullptr);
		EXPECT_EQ(vertexAttributeSize(static_cast< VertexAttributeType >(VertexAttributeTypeCount)), 0U);

		EXPECT_STREQ(to_cstring(RenderTargetType::SelectionDepth), "SelectionDepth");
		EXPECT_STREQ(to_cstring(LightType::LineLight), "LineLight");
		EXPECT_STREQ(to_cstring(AntiAliasingType::TAA), "TAA");
		EXPECT_STREQ(to_cstring(RenderPassType::SpotLightPassColorMap), "SpotLightPassColorMap");
	}

	TEST(GraphicsTypes, VertexAttributeColumnsShareTheirMatrixTextAndSizes)
	{
		struct Case
		{
			uint32_t location;
			const char * text;
			uint32_t floats;
		};

		for ( const auto & [location, text, floats] : std::initializer_list< Case >{
			{0, "Position", 3}, {4, "Primary2DTextureCoordinates", 2}, {8, "VertexColor", 4},
			{9, "ModelMatrix", 4}, {10, "ModelMatrix", 4}, {12, "ModelMatrix", 4},
			{13, "NormalModelMatrix", 3}, {15, "NormalModelMatrix", 3}, {16, "ModelPosition", 3},
			{18, "BoneInfluence", 4}, {23, "PreviousModelMatrix", 4}} )
		{
			const auto type = static_cast< VertexAttributeType >(location);

			EXPECT_STREQ(to_cstring(type), text) << location;
			EXPECT_EQ(vertexAttributeFloatCount(type), floats) << location;
			// Sizes are in bytes, four per float: a ModelMatrix column takes 16, a
			// NormalModelMatrix column 12.
			EXPECT_EQ(vertexAttributeSize(type), floats * 4) << location;
		}
	}

	TEST(GraphicsTypes, FramebufferPrecisionsPrintFourLinesWithoutFinalLineEnd)
	{
		// In order: four colour channels, depth, stencil, samples. Depth, stencil and samples
		// differ from one another, so swapping two of them in the output would show.
		const FramebufferPrecisions precisions{8, 8, 8, 8, 32, 0, 4};
		std::ostringstream stream;
		stream << precisions;

		constexpr auto Expected{"Framebuffer precisions data :\nColor buffer bits : 8, 8, 8, 8\nDepth buffer bits : 32\nStencil buffer bits : 0\nSamples : 4"};

		EXPECT_EQ(stream.str(), Expected);
		EXPECT_EQ(to_string(precisions), Expected);
	}
}
