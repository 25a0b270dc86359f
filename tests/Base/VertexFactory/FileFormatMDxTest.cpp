/*
 * Builds tiny MD2, MD3 and MDL models byte by byte, loads them through the ID Tech reader and
 * checks the shape or the logged error. The refusal tests take the same models and overwrite a
 * field at a fixed byte offset, so the layout of a builder and the offsets used further down must
 * change together. Expected positions follow one conversion, file (x, y, z) to engine (y, z, x)
 * divided by 100, and the corners of a triangle arrive in reverse order. The last test compares
 * the boxes and counts with those of a second reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatMDx.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/MeshFormatTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::ByteBuilder;
using Ovl::Tests::LoadResult;

namespace
{
	constexpr auto TracerTag{"VertexFactory::FileFormatMDx"};
	using MDx = FileFormatMDx< float, uint32_t >;
	using Vector3 = Math::Vector< 3, float >;

	/* Where the frame of md2Triangle() ends: what follows is its GL command list, which the reader does not use. */
	constexpr size_t Md2GeometryEnd{68 + 3 * 4 + 12 + 40 + 3 * 4};

	/*
	 * One triangle over the file points (1, 2, 3), (4, 0, 0), (0, 4, 0), normal entry 5 (+Z), 128 × 64 skin, no skin
	 * name. As in files of other programs, a GL command list (one strip of the triangle, then the closing 0) follows
	 * the frame.
	 */
	std::string
	md2Triangle ()
	{
		ByteBuilder bytes;
		// The header is the marker and sixteen 32-bit values, 68 bytes. The parts follow without
		// gaps: texture coordinates at 68, the triangle at 80, the frame at 92, the commands at
		// 144 and the end at 188.
		const int32_t texOffset = 68;
		const int32_t triOffset = texOffset + 3 * 4;
		const int32_t frameOffset = triOffset + 12;
		const int32_t commandOffset = frameOffset + 40 + 3 * 4;
		const int32_t commandCount = 1 + 3 * 3 + 1;
		const int32_t end = commandOffset + commandCount * 4;
		// In byte offsets: skin size at 8 and 12, vertex count at 24, texture coordinate count at
		// 28, triangle count at 32, frame count at 40, and the part offsets from 44 on. The
		// patches below rely on these places.
		bytes.text("IDP2").i32(8).i32(128).i32(64).i32(40 + 12).i32(0).i32(3).i32(3).i32(1).i32(commandCount).i32(1)
			.i32(0).i32(texOffset).i32(triOffset).i32(frameOffset).i32(commandOffset).i32(end);
		// Pairs in skin pixels: (64, 32) on the 128 × 64 skin loads as (0.5, 0.5), and (128, 64)
		// as (1, 1).
		bytes.i16(64).i16(32).i16(0).i16(0).i16(128).i16(64);
		// Three vertex indices come first, then three texture coordinate indices, which are
		// checked against their own count.
		bytes.u16(0).u16(1).u16(2).u16(0).u16(1).u16(2);
		// Scale 1 and translation 0 let the position bytes of the next line stand for the file
		// coordinates as they are. Six floats and the 16-byte name make up the 40 bytes in front
		// of the vertices.
		bytes.f32(1).f32(1).f32(1).f32(0).f32(0).f32(0).text("frame0", 16);
		bytes.i8(1).i8(2).i8(3).i8(5).i8(4).i8(0).i8(0).i8(5).i8(0).i8(4).i8(0).i8(5);
		bytes.i32(3).f32(0.5F).f32(0.5F).i32(0).f32(0).f32(0).i32(1).f32(1).f32(1).i32(2).i32(0);

		return bytes.bytes();
	}

	/* One surface of one triangle; vertex 0 at (64, 128, 192) in 1/64 units, normal bytes 0. */
	std::string
	md3Triangle ()
	{
		ByteBuilder bytes;
		// The file header takes 108 bytes, with the surface count at 84 and the offset of the
		// first surface at 100.
		bytes.text("IDP3").i32(15).text("model", 64).i32(0).i32(1).i32(0).i32(1).i32(0).i32(108).i32(108).i32(108).i32(0);
		// Offsets inside a surface count from the start of that surface, whose own header is 108
		// bytes as well. The triangle at 108 is therefore at byte 216 of the file.
		const int32_t triangles = 108;
		const int32_t shaders = triangles + 12;
		const int32_t texture = shaders;
		const int32_t vertices = texture + 3 * 8;
		const int32_t end = vertices + 3 * 8;
		bytes.text("IDP3").text("surface", 64).i32(0).i32(1).i32(0).i32(3).i32(1).i32(triangles).i32(shaders).i32(texture).i32(vertices).i32(end);
		bytes.i32(0).i32(1).i32(2);
		bytes.f32(0.25F).f32(0.5F).f32(1).f32(0).f32(0).f32(1);
		bytes.i16(64).i16(128).i16(192).i8(0).i8(0);
		bytes.i16(64).i16(0).i16(0).i8(0).i8(0);
		// The second normal byte alone is set. It turns the normal about the pole, and at the pole
		// that changes nothing.
		bytes.i16(0).i16(64).i16(0).i8(0).i8(64);

		return bytes.bytes();
	}

	/* Two triangles (back-facing, then front-facing) over a seam vertex; one skin of 8 × 4, one simple frame. */
	std::string
	mdlTwoTriangles (int32_t frameType = 0)
	{
		ByteBuilder bytes;
		// The header takes 84 bytes: skin count at 48, skin width and height at 52 and 56, then
		// the vertex, triangle and frame counts at 60, 64 and 68.
		bytes.text("IDPO").i32(6).f32(1).f32(1).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0)
			.i32(1).i32(8).i32(4).i32(3).i32(2).i32(1).i32(0).i32(0).f32(1);
		// A 0 marks a single skin, followed by one byte for each of its 8 × 4 pixels. This part
		// ends at byte 120.
		bytes.i32(0).zeros(8 * 4);
		// Seam flag, s and t for each vertex. Vertex 0 alone has the flag set, so the other two
		// keep their coordinates on a back-facing triangle too.
		bytes.i32(1).i32(2).i32(1).i32(0).i32(0).i32(0).i32(0).i32(3).i32(3);
		// The leading value of each triangle tells front (1) from back (0); both triangles use
		// vertices 0, 1 and 2.
		bytes.i32(0).i32(0).i32(1).i32(2).i32(1).i32(0).i32(1).i32(2);

		if ( frameType == 0 )
		{
			bytes.i32(0);
		}
		else
		{
			// A group of two frames: its count, two 4-byte bounds, then one time per frame. The
			// two frames written below hold the same vertices, so the expected shape is that of a
			// single frame.
			bytes.i32(1).i32(2).zeros(8).f32(0.1F).f32(0.2F);
		}

		const auto simpleFrame = [&bytes] {
			bytes.zeros(8).text("frame", 16);
			bytes.i8(1).i8(2).i8(3).i8(5).i8(4).i8(0).i8(0).i8(5).i8(0).i8(4).i8(0).i8(5);
		};

		simpleFrame();

		if ( frameType != 0 )
		{
			simpleFrame();
		}

		return bytes.bytes();
	}

	void
	expectNear (const Vector3 & actual, const Vector3 & expected)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], 1e-6F) << axis;
		}
	}

	/* The corner of the shape's first triangle at slot. */
	const ShapeVertex< float > &
	corner (const LoadResult & result, size_t triangle, size_t slot)
	{
		// Goes through the triangle's indices, so the tests don't depend on the order in which the
		// vertices are stored. Slot 0 holds the file's corner 2, and slot 2 its corner 0.
		return result.shape.vertices()[result.shape.triangles()[triangle].vertexIndices[slot]];
	}
}

TEST(FileFormatMDxTest, NormalTableHoldsTheUnitVectorsOfTheFormat)
{
	std::set< std::array< float, 3 > > distinct;

	for ( const auto & normal : MDx::s_anorms )
	{
		// The entries are written with six decimals, so their length can miss 1 by a little more
		// than float rounding.
		EXPECT_NEAR(std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 1.0F, 2e-6F);
		distinct.insert(normal);
	}

	// The set drops repeated entries, so a line copied twice in the table would bring this below
	// 162.
	EXPECT_EQ(distinct.size(), 162U);
	// Files store an index into the table, so the order matters as much as the values; the first,
	// a middle and the last entry are checked for it.
	EXPECT_EQ(MDx::s_anorms[0], (std::array< float, 3 >{-0.525731F, 0.0F, 0.850651F}));
	EXPECT_EQ(MDx::s_anorms[5], (std::array< float, 3 >{0.0F, 0.0F, 1.0F}));
	EXPECT_EQ(MDx::s_anorms[161], (std::array< float, 3 >{-0.688191F, -0.587785F, -0.425325F}));
}

TEST(FileFormatMDxTest, MD2FirstFrameBecomesAYUpShapeWithReversedWinding)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< MDx >(md2Triangle(), result));
	ASSERT_EQ(result.shape.triangles().size(), 1U);
	ASSERT_EQ(result.shape.vertices().size(), 3U);

	/* File corners 0, 1, 2 arrive as 2, 1, 0. */
	expectNear(corner(result, 0, 2).position, {0.02F, 0.03F, 0.01F});
	// File (4, 0, 0) lies on file X, which is engine Z: 4 / 100 = 0.04 on the last axis.
	expectNear(corner(result, 0, 1).position, {0.0F, 0.0F, 0.04F});
	expectNear(corner(result, 0, 0).position, {0.04F, 0.0F, 0.0F});
	// Entry 5 is +Z in the file, which is up, and up is +Y in the engine.
	expectNear(corner(result, 0, 2).normal, {0, 1, 0});
	expectNear(corner(result, 0, 2).textureCoordinates, {0.5F, 0.5F, 0});
	expectNear(corner(result, 0, 0).textureCoordinates, {1.0F, 1.0F, 0});
}

TEST(FileFormatMDxTest, MD3NormalsAndUnitsDecode)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< MDx >(md3Triangle(), result));
	ASSERT_EQ(result.shape.triangles().size(), 1U);

	// Positions are stored in steps of 1/64: 64, 128 and 192 are the file point (1, 2, 3), which
	// then converts as in the other formats.
	expectNear(corner(result, 0, 2).position, {0.02F, 0.03F, 0.01F});
	expectNear(corner(result, 0, 2).normal, {0, 1, 0});
	expectNear(corner(result, 0, 2).textureCoordinates, {0.25F, 0.5F, 0});
	/* Latitude 64 steps (a quarter turn) with longitude 0 is still the pole. */
	expectNear(corner(result, 0, 0).normal, {0, 1, 0});
}

TEST(FileFormatMDxTest, MDLBackFacingSeamVerticesShiftByHalfTheSkin)
{
	// A single frame and a group of frames must give the same shape.
	for ( const int32_t frameType : {0, 1} )
	{
		LoadResult result;
		ASSERT_TRUE(Ovl::Tests::readWith< MDx >(mdlTwoTriangles(frameType), result)) << frameType;
		ASSERT_EQ(result.shape.triangles().size(), 2U);

		/* Vertex 0 is on the seam: (2 + 4 + 0.5) / 8 behind, (2 + 0.5) / 8 in front. */
		expectNear(corner(result, 0, 2).textureCoordinates, {6.5F / 8.0F, 1.5F / 4.0F, 0});
		// The vertical coordinate does not move: (1 + 0.5) / 4 on both sides. Both triangles use
		// file vertex 0 with different coordinates, so the shape can't share one vertex between
		// them.
		expectNear(corner(result, 1, 2).textureCoordinates, {2.5F / 8.0F, 1.5F / 4.0F, 0});
		expectNear(corner(result, 0, 2).position, {0.02F, 0.03F, 0.01F});
	}
}

TEST(FileFormatMDxTest, FormatComesFromTheContent)
{
	struct Case
	{
		std::string bytes;
		bool accepted;
	};

	// The first text is shorter than a four-byte marker. The last one does contain the MD5 marker,
	// but on its second line: a marker counts only at the very start.
	const Case cases[]{{"ID", false}, {"solid\nfoo\n", false}, {"hello\nMD5Version 10\n", false}};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< MDx >(testCase.bytes, result));
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "readStream(), unknown format !"), 1U) << testCase.bytes;
	}
}

TEST(FileFormatMDxTest, WritingIsRefused)
{
	Ovl::Tests::CapturedLog log;
	std::vector< std::byte > output;
	IO::MemoryStream stream{output};
	EXPECT_FALSE(MDx{}.writeStream(stream, Shape< float, uint32_t >{}, {}));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "writeStream(), the engine is read-only for ID Tech 3D file format."), 1U);
	// The refusal has to come before anything is written to the stream.
	EXPECT_TRUE(output.empty());
}

TEST(FileFormatMDxTest, HostileFieldsAreRefusedWithTheirMessage)
{
	struct Case
	{
		const char * name;
		std::string bytes;
		const char * message;
	};

	// Builds a fresh model and overwrites one value in it. The type of the value is part of a
	// case: int32_t for header fields, uint16_t for MD2 indices and uint8_t for normal entries, to
	// match the width of the field.
	const auto md2 = [] (size_t offset, auto value) {
		ByteBuilder bytes;
		bytes.text(md2Triangle());
		bytes.patch(offset, value);
		return bytes.bytes();
	};
	const auto md3 = [] (size_t offset, auto value) {
		ByteBuilder bytes;
		bytes.text(md3Triangle());
		bytes.patch(offset, value);
		return bytes.bytes();
	};
	const auto mdl = [] (size_t offset, auto value) {
		ByteBuilder bytes;
		bytes.text(mdlTwoTriangles());
		bytes.patch(offset, value);
		return bytes.bytes();
	};

	// The sums follow the layouts above. For MD2, 68 + 12 is the first vertex index, 6 bytes
	// further is the first texture coordinate index, and 68 + 24 + 40 + 3 is the normal byte of
	// the first vertex. A frame moved to 150 would need bytes up to 202 of a file of 188. For MD3,
	// the surface header starts at 108, so 108 + 84 is its triangle count.
	const Case cases[]{
		{"md2 skin width 0", md2(8, int32_t{0}), "loadMD2(), unreadable header or a skin size that is not positive !"},
		{"md2 texcoord count", md2(28, int32_t{-1}), "readStream(), texcoord count exceeds the stream size !"},
		{"md2 triangle count", md2(32, int32_t{1000000}), "readStream(), triangle count exceeds the stream size !"},
		{"md2 frame count", md2(40, int32_t{0x7FFFFFFF}), "readStream(), frame count exceeds the stream size !"},
		{"md2 vertex count", md2(24, int32_t{-5}), "loadMD2(), vertex count exceeds the stream size !"},
		{"md2 negative offset", md2(48, int32_t{-100}), "loadMD2(), truncated file !"},
		{"md2 offset past the end", md2(52, int32_t{0x7FFFFFF0}), "loadMD2(), truncated file !"},
		{"md2 frame past the end", md2(56, int32_t{150}), "loadMD2(), truncated file !"},
		{"md2 no frame", md2(40, int32_t{0}), "loadMD2(), no frame to build the geometry from !"},
		{"md2 vertex index", md2(68 + 12, uint16_t{3}), "loadMD2(), triangle vertex/texcoord index out of range !"},
		{"md2 texcoord index", md2(68 + 12 + 6, uint16_t{7}), "loadMD2(), triangle vertex/texcoord index out of range !"},
		{"md2 normal index", md2(68 + 24 + 40 + 3, uint8_t{162}), "loadMD2(), normal index out of range !"},
		{"md3 surface count", md3(84, int32_t{-1}), "readStream(), surface count exceeds the stream size !"},
		{"md3 no surface", md3(84, int32_t{0}), "loadMD3(), no triangle to build the geometry from !"},
		{"md3 surface offset", md3(100, int32_t{-4}), "loadMD3(), unreadable surface header !"},
		{"md3 negative triangles", md3(108 + 84, int32_t{-1}), "loadMD3(), negative triangle count !"},
		{"md3 no triangle", md3(108 + 84, int32_t{0}), "loadMD3(), no triangle to build the geometry from !"},
		{"md3 triangle total", md3(108 + 84, int32_t{100000}), "loadMD3(), triangle total exceeds the stream size !"},
		{"md3 vertex count", md3(108 + 80, int32_t{-1}), "readStream(), vertex count exceeds the stream size !"},
		{"md3 triangle offset", md3(108 + 88, int32_t{1 << 30}), "loadMD3(), truncated file !"},
		{"md3 vertex index", md3(216 + 4, int32_t{3}), "loadMD3(), triangle vertex index out of range !"},
		{"md3 negative vertex index", md3(216, int32_t{-1}), "loadMD3(), triangle vertex index out of range !"},
		{"md3 second surface past the end", [&] {
			 // Two surfaces are declared and one is present. The first says it is 168 bytes long,
			 // so the second would start at 108 + 168 = 276, just where the file ends.
			 auto bytes = md3(84, int32_t{2});
			 return bytes;
		 }(), "loadMD3(), unreadable surface header !"},
		{"mdl skin height", mdl(56, int32_t{-3}), "loadMDL(), unreadable header or a skin size that is not positive !"},
		{"mdl skin count", mdl(48, int32_t{1 << 24}), "readStream(), skin count exceeds the stream size !"},
		{"mdl vertex count", mdl(60, int32_t{-1}), "readStream(), texcoord count exceeds the stream size !"},
		{"mdl triangle count", mdl(64, int32_t{1 << 20}), "readStream(), triangle count exceeds the stream size !"},
		{"mdl frame count", mdl(68, int32_t{-2}), "readStream(), frame count exceeds the stream size !"},
		{"mdl skin group", mdl(84, int32_t{1}), "loadMDL(), invalid skin group !"},
		{"mdl skin size", [] {
			 ByteBuilder bytes;
			 bytes.text(mdlTwoTriangles());
			 // Two fields have to change at once, which the helper above can't do. Both sides are
			 // 2 to the power 30; their product is 0 in 32-bit arithmetic and would pass for an
			 // empty skin, so it has to be computed in a wider type.
			 bytes.patch(52, int32_t{0x40000000}).patch(56, int32_t{0x40000000});
			 return bytes.bytes();
		 }(), "loadMDL(), skin size exceeds the stream size !"},
		{"mdl vertex index", mdl(84 + 4 + 32 + 36 + 4, int32_t{3}), "loadMDL(), triangle vertex index out of range !"},
		{"mdl normal index", mdl(84 + 4 + 32 + 36 + 32 + 4 + 24 + 3, uint8_t{200}), "loadMDL(), normal index out of range !"},
		{"mdl no frame", mdl(68, int32_t{0}), "loadMDL(), no frame to build the geometry from !"},
		{"mdl frame group", mdl(84 + 4 + 32 + 36 + 32, int32_t{1}), "loadMDL(), invalid frame group !"},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< MDx >(testCase.bytes, result)) << testCase.name;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.name;
		// Nothing else may be logged: the load stops at its first fault.
		EXPECT_EQ(log.size(), 1U) << testCase.name;
	}
}

TEST(FileFormatMDxTest, ZeroTrianglesFailWithoutMessage)
{
	for ( const auto & bytes : {md2Triangle(), mdlTwoTriangles()} )
	{
		ByteBuilder patched;
		// The fourth byte is the last letter of the marker: '2' for MD2, whose triangle count is
		// at 32, and 'O' for MDL, which has it at 64. MD3 is left out, as it reports a missing
		// triangle with a message.
		patched.text(bytes).patch(bytes[3] == '2' ? 32 : 64, int32_t{0});

		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< MDx >(patched.bytes(), result));
		EXPECT_EQ(log.size(), 0U);
	}
}

TEST(FileFormatMDxTest, EveryTruncatedModelIsRefusedWithAMessage)
{
	struct Case
	{
		std::string bytes;
		// The shortest length that still loads: 144 of 188 bytes for MD2, the whole file for the
		// others.
		size_t needed;
	};

	/* Cutting the unused MD2 GL command list loses nothing the reader needs. */
	const Case cases[]{{md2Triangle(), Md2GeometryEnd}, {md3Triangle(), md3Triangle().size()}, {mdlTwoTriangles(0), mdlTwoTriangles(0).size()}, {mdlTwoTriangles(1), mdlTwoTriangles(1).size()}};

	for ( const auto & [bytes, needed] : cases )
	{
		for ( size_t length = 0; length < bytes.size(); ++length )
		{
			Ovl::Tests::CapturedLog log;
			LoadResult result;
			// An MD2 cut between 144 and 187 bytes must load, although its header still gives 188
			// as the end and an offset for the commands.
			EXPECT_EQ(Ovl::Tests::readWith< MDx >(std::string_view{bytes}.substr(0, length), result), length >= needed) << bytes.substr(0, 4) << " " << length;
			// A refused cut logs exactly one message, and an accepted one logs none.
			EXPECT_EQ(log.size(), length >= needed ? 0U : 1U) << bytes.substr(0, 4) << " " << length;
		}
	}
}

#include "Base/VertexFactory/FileIO.hpp"

TEST(FileFormatMDxTest, ModelsAgreeWithAnIndependentReader)
{
	Ovl::Tests::ScratchDirectory scratch;

	/* An MD3 held in a file named .md2 is still read as MD3 (the independent reader goes by the name: not compared). */
	for ( const auto & [name, bytes] : {std::pair{"triangle.md2", md2Triangle()}, std::pair{"triangle.md3", md3Triangle()}, std::pair{"surface.md2", md3Triangle()}} )
	{
		const auto path = scratch.write(name, bytes);
		ShapeLoadResult< float, uint32_t > result;
		ASSERT_TRUE(FileIO::read(path, result, {})) << name;
		ASSERT_EQ(result.shape.triangles().size(), 1U) << name;

		// The name is a plain character pointer; the view makes this a comparison of the text and
		// not of addresses.
		if ( std::string_view{name} == "surface.md2" )
		{
			continue;
		}

		OVALIS_REQUIRE_TOOL("assimp");
		const auto reference = Ovl::Tests::readIndependently(path, scratch);

		ASSERT_TRUE(reference) << name << ": the independent reader refused the file";
		EXPECT_EQ(reference->faces, result.shape.triangles().size()) << name;
		EXPECT_EQ(reference->vertices, result.shape.vertices().size()) << name;

		/* Both readers turn the Z-up file their own way: compare the boxes in the file's axes and units. */
		const auto [ourMinimum, ourMaximum] = Ovl::Tests::idTechFileBox(result);
		const auto [theirMinimum, theirMaximum] = Ovl::Tests::zUpFileBox(*reference);

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// The boxes are compared in file units, where the largest coordinate is 4.
			EXPECT_NEAR(ourMinimum[axis], theirMinimum[axis], 1e-4F) << name << " " << axis;
			EXPECT_NEAR(ourMaximum[axis], theirMaximum[axis], 1e-4F) << name << " " << axis;
		}
	}
}
