/*
 * Checks the OBJ reader and writer, mainly by passing short texts to readWith() and inspecting the
 * shape that comes back. The reader makes one vertex per distinct combination of position, texture
 * coordinate and normal, and splits vertices further for mirrored textures and for flat shading.
 * Refused input is checked by the exact message in the captured log. Some tests go through
 * FileIO::read() with files in a scratch directory and use external programs to produce the input
 * or to confirm the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatOBJ.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/MeshFormatTesting.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::LoadResult;

namespace
{
	constexpr auto TracerTag{"VertexFactory::FileFormatOBJ"};
	using OBJ = FileFormatOBJ< float, uint32_t >;
	using Vector3 = Math::Vector< 3, float >;

	/* A unit cube with one normal per face, v//vn corners. */
	const std::string CubeWithFaceNormals{
		"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
		"vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n"
		"f 1//1 4//1 3//1 2//1\nf 5//2 6//2 7//2 8//2\nf 1//3 2//3 6//3 5//3\n"
		"f 4//4 8//4 7//4 3//4\nf 1//5 5//5 8//5 4//5\nf 2//6 3//6 7//6 6//6\n"};

	// Keeps the triangles in their stored order, so a single comparison covers their number, order
	// and winding.
	std::vector< std::array< uint32_t, 3 > >
	triangleIndices (const LoadResult & result)
	{
		std::vector< std::array< uint32_t, 3 > > indices;

		for ( const auto & triangle : result.shape.triangles() )
		{
			indices.push_back(triangle.vertexIndices);
		}

		return indices;
	}
}

TEST(FileFormatOBJTest, PolygonsAreFannedAroundTheirFirstCorner)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 1 0\nf 1 2 3 4\nf 1 2 3 4 5\n", result));

	using Triangle = std::array< uint32_t, 3 >;
	// A face of n corners gives n - 2 triangles that all start at its first corner. File indices
	// count from 1 and those of the shape from 0, so 1 2 3 4 becomes (0, 1, 2) and (0, 2, 3). The
	// second face reuses the same corners, so five vertices serve both.
	EXPECT_EQ(triangleIndices(result), (std::vector< Triangle >{{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
	EXPECT_EQ(result.shape.vertices().size(), 5U);
	EXPECT_FALSE(result.shape.hasNormals());
	EXPECT_FALSE(result.shape.hasTextureCoordinates());
	EXPECT_EQ(result.shape.boundingBox().minimum, (Vector3{-1, 0, 0}));
}

// One face line is v/vt and the other v//vn, and the reader settles on V_VT for the whole file.
// The first face gives three vertices with texture coordinates. The second names the same
// positions without a texture index, which is another combination, so three more vertices follow
// and index 4 is the second corner of that face.
TEST(FileFormatOBJTest, FileModeIsTheHighestOfItsFaceLines)
{
	OBJ reader;
	LoadResult result;
	IO::MemoryStream stream{nullptr, 0};
	const std::string text{"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nf 1/1 2/2 3/3\nf 1//1 2//1 3//1\n"};
	IO::MemoryStream input{reinterpret_cast< const std::byte * >(text.data()), text.size()};
	ASSERT_TRUE(reader.readStream(input, result, {}));
	EXPECT_EQ(reader.faceDeclarationMode(), FaceDeclarationMode::V_VT);

	/* The v//vn corners give no texture index, and normals are not used in this mode. */
	EXPECT_EQ(result.shape.vertices().size(), 6U);
	EXPECT_EQ(result.shape.vertices()[1].textureCoordinates, (Vector3{1, 0, 0}));
	EXPECT_EQ(result.shape.vertices()[4].textureCoordinates, (Vector3{0, 0, 0}));
	EXPECT_EQ(result.shape.vertices()[4].normal, (Vector3{0, 0, 0}));
	EXPECT_TRUE(result.shape.hasTextureCoordinates());
	EXPECT_FALSE(result.shape.hasNormals());

	EXPECT_EQ(OBJ::determineFaceDeclarationMode("f 1 2 3"), FaceDeclarationMode::V);
	EXPECT_EQ(OBJ::determineFaceDeclarationMode("f 1//1 2//2 3//3"), FaceDeclarationMode::V_VN);
	EXPECT_EQ(OBJ::determineFaceDeclarationMode("f 1/1 2/2 3/3"), FaceDeclarationMode::V_VT);
	EXPECT_EQ(OBJ::determineFaceDeclarationMode("f 1/1/1 2/2/2 3/3/3"), FaceDeclarationMode::V_VT_VN);
}

// A negative index counts back from the last element read before the face line. The first face
// sees three positions, so -3 is index 0; the second sees six, so -3 is index 3. Resolving both at
// the end of the file would give 3, 4, 5 twice.
TEST(FileFormatOBJTest, RelativeIndicesNameTheMostRecentElements)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf -3 -2 -1\n", result));
	ASSERT_EQ(result.shape.triangles().size(), 2U);
	EXPECT_EQ(result.shape.triangles()[0].vertexIndices, (std::array< uint32_t, 3 >{0, 1, 2}));
	EXPECT_EQ(result.shape.triangles()[1].vertexIndices, (std::array< uint32_t, 3 >{3, 4, 5}));
}

// Indices may point to elements further down the file, so attribute values can only be looked up
// once those lines have been read.
TEST(FileFormatOBJTest, FaceBeforeItsVerticesTakesTheirRealValues)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("f 1/1/1 2/2/1 3/3/1\nv 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.25 0.5\nvt 1 0\nvt 0 1\nvn 0 1 0\n", result));
	ASSERT_EQ(result.shape.vertices().size(), 3U);
	EXPECT_EQ(result.shape.vertices()[0].position, (Vector3{1, 2, 3}));
	EXPECT_EQ(result.shape.vertices()[2].position, (Vector3{7, 8, 9}));
	EXPECT_EQ(result.shape.vertices()[0].textureCoordinates, (Vector3{0.25F, 0.5F, 0}));
	EXPECT_EQ(result.shape.vertices()[1].normal, (Vector3{0, 1, 0}));
}

// Six faces of four corners each bring their own normal, so the eight positions become 6 * 4 = 24
// vertices. In the second file 1/1 and 1/4 differ while 2/2 and 3/3 are used again, which leaves
// four.
TEST(FileFormatOBJTest, DistinctAttributeCombinationsMakeDistinctVertices)
{
	LoadResult cube;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(CubeWithFaceNormals, cube));
	EXPECT_EQ(cube.shape.vertices().size(), 24U);
	EXPECT_EQ(cube.shape.triangles().size(), 12U);
	EXPECT_TRUE(cube.shape.hasNormals());

	/* Position 1 with two texture coordinates. */
	LoadResult twoUVs;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvt -1 -1\nf 1/1 2/2 3/3\nf 1/4 2/2 3/3\n", twoUVs));
	EXPECT_EQ(twoUVs.shape.vertices().size(), 4U);
}

TEST(FileFormatOBJTest, MirroredTextureSidesSplitSharedCorners)
{
	/* Two triangles over the edge 2-3; the second maps its texture mirrored across that edge. */
	const std::string text{
		"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
		"vt 0 0\nvt 1 0\nvt 0 1\n"
		"f 1/1 2/2 3/3\nf 2/2 4/1 3/3\n"};
	// In texture space the first triangle runs (0, 0), (1, 0), (0, 1) with a cross product of +1;
	// the second runs (1, 0), (0, 0), (0, 1) with -1. The pairs 2/2 and 3/3 are the same in both,
	// so comparing index pairs alone would merge them.
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(text, result));

	/* The second triangle winds the other way in texture space: its corners 2 and 3 get vertices of their own. */
	EXPECT_EQ(result.shape.vertices().size(), 6U);

	// Here corner 4 maps to (1, 1), both cross products are +1, and 2/2 and 3/3 can be shared.
	const std::string sameSide{
		"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
		"vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
		"f 1/1 2/2 3/3\nf 2/2 4/4 3/3\n"};
	LoadResult shared;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(sameSide, shared));
	EXPECT_EQ(shared.shape.vertices().size(), 4U);
}

TEST(FileFormatOBJTest, OutOfRangeIndicesAreRefused)
{
	// The file has three positions, one texture coordinate and one normal. Zero is out of range
	// because counting starts at 1. A negative index may go back no further than the first
	// element, so -4 fails for positions and -2 for the other two.
	const char * faces[]{
		"f 0 1 2",
		"f 1 2 4",
		"f -4 1 2",
		"f 1/4 2/1 3/1",
		"f 1/1/2 2/1/1 3/1/1",
		"f 1/-2 2/1 3/1",
		"f 1//-2 2//1 3//1",
	};

	for ( const auto * face : faces )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< OBJ >(std::string{"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"} + face + "\n", result)) << face;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "face references an out-of-range index !"), 1U) << face;
	}
}

TEST(FileFormatOBJTest, MalformedFacesAndFilesAreRefusedWithTheirMessage)
{
	struct Case
	{
		const char * text;
		const char * message;
	};

	// The two faces with only two corners stop in different places: "f 1 1" is refused by
	// analyseFileContent(), while the doubled space in the other gets past that count and leaves
	// the refusal to extractFaceIndices(). An empty file reports the missing vertices and not the
	// missing faces, so the vertex check comes first. The number 99999999999 does not fit a 32-bit
	// index.
	const Case cases[]{
		{"v 0 0 0\nf 1/ 1 1\n", "extractFaceIndices(), failed to parse face token '1/' in line: 'f 1/ 1 1'"},
		{"v 0 0 0\nf a b c\n", "extractFaceIndices(), failed to parse face token 'a' in line: 'f a b c'"},
		{"v 0 0 0\nf 99999999999 1 1\n", "extractFaceIndices(), failed to parse face token '99999999999' in line: 'f 99999999999 1 1'"},
		{"v 0 0 0\nf +1 1 1\n", "extractFaceIndices(), failed to parse face token '+1' in line: 'f +1 1 1'"},
		{"v 0 0 0\nf 1  1\n", "extractFaceIndices(), face must have at least 3 vertices, got 2: 'f 1  1'"},
		{"v 0 0 0\nf 1 1\n", "analyseFileContent(), this OBJ loader requires at least 3 vertices per face (got 2) !"},
		{"f 1 2 3\n", "analyseFileContent(), there is no vertex definition in the OBJ file. Aborting."},
		{"v 0 0 0\n# nothing else\n", "analyseFileContent(), there is no face definition in the OBJ file. Aborting."},
		{"", "analyseFileContent(), there is no vertex definition in the OBJ file. Aborting."},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< OBJ >(testCase.text, result)) << testCase.text;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.text;
	}
}

TEST(FileFormatOBJTest, TokensReadTheirLeadingDigits)
{
	// The variables keep their values between calls: -1/-2/-3 leaves -2 in vt, so "4//5" must set
	// it back to 0, the value for a missing part. Text after the last number is ignored, which
	// also covers a carriage return.
	int32_t v = 0;
	int32_t vt = 0;
	int32_t vn = 0;

	EXPECT_TRUE(OBJ::parseFaceToken("7abc", v, vt, vn));
	EXPECT_EQ(v, 7);
	EXPECT_TRUE(OBJ::parseFaceToken("-1/-2/-3", v, vt, vn));
	EXPECT_EQ((std::array< int32_t, 3 >{v, vt, vn}), (std::array< int32_t, 3 >{-1, -2, -3}));
	EXPECT_TRUE(OBJ::parseFaceToken("4//5\r", v, vt, vn));
	EXPECT_EQ((std::array< int32_t, 3 >{v, vt, vn}), (std::array< int32_t, 3 >{4, 0, 5}));

	// The position is required, a final slash must be followed by a number, and a lone minus sign
	// has no digits to read.
	for ( const auto * token : {"", "/1", "1//", "1/2/", "1/x", "-"} )
	{
		EXPECT_FALSE(OBJ::parseFaceToken(token, v, vt, vn)) << token;
	}
}

TEST(FileFormatOBJTest, AttributeLinesToleratePartialAndOddlySpacedNumbers)
{
	LoadResult result;
	// Missing numbers count as 0 and extra ones are dropped, so "v 1 2" gives (1, 2, 0) and a
	// fourth number changes nothing. A line with a tab directly after the v is not taken as a
	// position; if it were, corner 3 would be (8, 8, 8) and not (7, 0, 0).
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("# comment\r\nmtllib a.mtl\r\no thing\r\nv 1 2\r\nv \t3 4 5 6\r\nv\t8 8 8\r\nv  7\r\nv\r\nvt 0.5 0.5 0.25\r\nvt 1 1\r\nvt 0 1\r\nusemtl red\r\ns 1\r\nf 1/1 2/2 3/3 \r\n", result));
	ASSERT_EQ(result.shape.vertices().size(), 3U);
	EXPECT_EQ(result.shape.vertices()[0].position, (Vector3{1, 2, 0}));
	EXPECT_EQ(result.shape.vertices()[1].position, (Vector3{3, 4, 5}));
	EXPECT_EQ(result.shape.vertices()[2].position, (Vector3{7, 0, 0}));
	EXPECT_EQ(result.shape.vertices()[0].textureCoordinates, (Vector3{0.5F, 0.5F, 0}));
}

TEST(FileFormatOBJTest, GroupLinesOpenGroupsOnceTrianglesExist)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng first\nf 1 2 3\nf 2 4 3\ng second\nf 1 2 4\n", result));

	using Group = std::pair< uint32_t, uint32_t >;
	// Each pair holds the first triangle and the number of triangles. "g first" comes before any
	// triangle and leaves no empty group behind; "g second" starts the next group at triangle 2.
	EXPECT_EQ(result.shape.groups(), (std::vector< Group >{{0, 2}, {2, 1}}));
}

TEST(FileFormatOBJTest, OptionsFlipAndScaleAttributes)
{
	const std::string text{"v 1 2 3\nv 2 2 3\nv 1 3 3\nvt 0.25 0.5\nvn 1 0 0\nf 1/1 2/1 3/1\n"};

	// The flip and the scale both apply to positions: (1, 2, 3) becomes (-2, 4, 6). flipV negates
	// the second texture coordinate, so 0.5 becomes -0.5; it does not compute 1 - v. The faces are
	// v/vt, so the file's vn line is not used and the normals are computed.
	ReadOptions options;
	options.flipXAxis = true;
	options.flipV = true;
	options.scaleFactor = 2.0F;
	options.requestNormals = true;

	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(text, result, options));
	EXPECT_EQ(result.shape.vertices()[0].position, (Vector3{-2, 4, 6}));
	EXPECT_EQ(result.shape.vertices()[0].textureCoordinates, (Vector3{0.25F, -0.5F, 0}));

	/* The mirror turns the triangle around in space; its computed normal is negated to keep facing the viewer. */
	EXPECT_EQ(result.shape.triangles()[0].normal, (Vector3{0, 0, 1}));
	EXPECT_TRUE(result.shape.hasNormals());

	// Two mirrors cancel out: the triangle winds as it did in the file, so its normal points along
	// +z without being negated. The factor 1.00000001F rounds to 1.0F, so the positions keep their
	// size.
	options.flipYAxis = true;
	options.scaleFactor = 1.00000001F;
	LoadResult twoFlips;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(text, twoFlips, options));
	EXPECT_EQ(twoFlips.shape.vertices()[0].position, (Vector3{-1, -2, 3}));
	EXPECT_EQ(twoFlips.shape.triangles()[0].normal, (Vector3{0, 0, 1}));
}

/* assimp's box.obj: a cube of eight shared positions, four-corner faces and no normals nor "s" line. */
const std::string CubeWithoutNormals{
	"v -0.5 -0.5 0.5\nv -0.5 -0.5 -0.5\nv -0.5 0.5 -0.5\nv -0.5 0.5 0.5\n"
	"v 0.5 -0.5 0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv 0.5 0.5 0.5\n"};
// Held apart from the positions so that an "s" line can be put between the two.
const std::string CubeFaces{"f 4 3 2 1\nf 2 6 5 1\nf 3 7 6 2\nf 8 7 3 4\nf 5 8 4 1\nf 6 7 8 5\n"};

TEST(FileFormatOBJTest, ComputedNormalsFollowTheSmoothingGroups)
{
	struct Case
	{
		const char * name;
		std::string text;
		bool requestNormals;
		bool requestTangentSpace;
		size_t vertices;
		bool flat;
	};

	// Flat shading needs the face's own normal at each corner, so six quads give 24 vertices. With
	// one smoothing group, or without computed normals, the eight positions stay eight vertices. A
	// request for tangent space brings flat normals along even when requestNormals is off.
	const std::vector< Case > cases{
		{"no s line: every face flat", CubeWithoutNormals + CubeFaces, true, false, 24, true},
		{"s off", CubeWithoutNormals + "s off\n" + CubeFaces, true, false, 24, true},
		{"s 0", CubeWithoutNormals + "s 0\n" + CubeFaces, true, false, 24, true},
		{"tangent space request, texture coordinates", CubeWithoutNormals + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
			"f 4/1 3/2 2/3 1/4\nf 2/1 6/2 5/3 1/4\nf 3/1 7/2 6/3 2/4\nf 8/1 7/2 3/3 4/4\nf 5/1 8/2 4/3 1/4\nf 6/1 7/2 8/3 5/4\n", false, true, 24, true},
		{"one smoothing group: the corners are shared", CubeWithoutNormals + "s 1\n" + CubeFaces, true, false, 8, false},
		{"no normal request: one vertex per position", CubeWithoutNormals + CubeFaces, false, false, 8, false},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);
		ReadOptions options;
		options.requestNormals = entry.requestNormals;
		options.requestTangentSpace = entry.requestTangentSpace;

		LoadResult result;
		ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(entry.text, result, options));
		EXPECT_EQ(result.shape.triangles().size(), 12U);
		EXPECT_EQ(result.shape.vertices().size(), entry.vertices);

		if ( !entry.flat )
		{
			continue;
		}

		/* Flat: each corner's normal is its face's outward axis (the face centre's dominant axis on a centred cube). */
		for ( const auto & triangle : result.shape.triangles() )
		{
			// This is the sum of three corners and is not divided: along the face's axis it is 3 *
			// 0.5 = 1.5 in size, along the other two only 0.5, since two of the corners cancel
			// out. The limit of 1.0 below therefore picks out the face's axis.
			Vector3 centre{0, 0, 0};

			for ( const auto index : triangle.vertexIndices )
			{
				centre += result.shape.vertices()[index].position;
			}

			for ( const auto index : triangle.vertexIndices )
			{
				const auto & normal = result.shape.vertices()[index].normal;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					const auto expected = std::abs(centre[axis]) > 1.0F ? std::copysign(1.0F, centre[axis]) : 0.0F;
					EXPECT_NEAR(normal[axis], expected, 1e-6F) << "corner " << index << " axis " << axis;
				}
			}
		}
	}
}

TEST(FileFormatOBJTest, SmoothingGroupsShareCornersOnlyWithinAGroup)
{
	/* Two quads meeting at a right angle along the edge x = 0: a ridge smoothed by one group, or split by two. */
	const std::string ridge{"v 0 0 0\nv 0 0 1\nv 1 0 1\nv 1 0 0\nv 0 1 0\nv 0 1 1\n"};
	ReadOptions options;
	options.requestNormals = true;

	LoadResult smoothed;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(ridge + "s 3\nf 1 2 3 4\nf 1 5 6 2\n", smoothed, options));
	EXPECT_EQ(smoothed.shape.vertices().size(), 6U);
	/* The shared edge's corners average the two faces' normals (0, 1, 0) and (1, 0, 0) - up to the files' winding. */
	const auto & shared = smoothed.shape.vertices()[0].normal;
	EXPECT_NEAR(std::abs(shared[0]), 0.70710677F, 1e-5F);
	EXPECT_NEAR(std::abs(shared[1]), 0.70710677F, 1e-5F);

	// Two groups keep the faces apart, so the two positions on the ridge are doubled: 6 + 2 = 8
	// vertices.
	LoadResult split;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(ridge + "s 3\nf 1 2 3 4\ns 4\nf 1 5 6 2\n", split, options));
	EXPECT_EQ(split.shape.vertices().size(), 8U);

	for ( const auto & vertex : split.shape.vertices() )
	{
		// The absolute parts of a unit normal along an axis add up to 1; an averaged normal on
		// this ridge would give about 1.414.
		EXPECT_NEAR(std::abs(vertex.normal[0]) + std::abs(vertex.normal[1]) + std::abs(vertex.normal[2]), 1.0F, 1e-6F) << "a split corner keeps its face's flat normal";
	}

	/* Vertex colours stay those of the positions when corners are split. */
	options.requestVertexColors = true;
	LoadResult coloured;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nv 1 1 0 1 1 1\nf 1 2 3\nf 2 4 3\n", coloured, options));
	EXPECT_EQ(coloured.shape.vertices().size(), 6U);
	// Colours are stored per position and not per vertex: six vertices, but four colours. The
	// second face, 2 4 3, therefore points to colours 1, 3 and 2.
	ASSERT_EQ(coloured.shape.vertexColors().size(), 4U);
	EXPECT_EQ(coloured.shape.triangles()[1].vertexColorIndices, (std::array< uint32_t, 3 >{1, 3, 2}));
}

TEST(FileFormatOBJTest, TangentSpaceRequestKeepsFileNormals)
{
	ReadOptions options;
	options.requestTangentSpace = true;

	LoadResult result;
	// The first texture coordinate grows along x, so the tangent is (1, 0, 0), already at right
	// angles to the file's normal. That normal differs from the triangle's own, (0, 0, 1), so
	// finding it unchanged shows that it was not recomputed.
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0.6 0.8\nf 1/1/1 2/2/1 3/3/1\n", result, options));
	EXPECT_EQ(result.shape.vertices()[0].normal, (Vector3{0, 0.6F, 0.8F}));
	EXPECT_NEAR(result.shape.vertices()[0].tangent[0], 1.0F, 1e-6F);
	EXPECT_EQ(result.shape.vertices()[0].handedness, -1.0F);
}

TEST(FileFormatOBJTest, WrittenTextReadsBackToTheSameShape)
{
	LoadResult source;
	// The writer prints 0.1F as 0.100000001. Nine significant digits are enough to give back the
	// same float, which is why the copy is compared below without a tolerance.
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >("v 0.1 2 -3.5\nv 1e-7 0 0\nv 0 1 123456.789\nvt 0.5 0.25\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n", source));

	std::vector< std::byte > output;
	IO::MemoryStream stream{output};
	ASSERT_TRUE(OBJ{}.writeStream(stream, source.shape, {}));

	const std::string text(reinterpret_cast< const char * >(output.data()), output.size());
	EXPECT_TRUE(text.starts_with("# Exported by Ovalis-Engine\no Geometry\nv 0.100000001 2 -3.5\n")) << text;
	EXPECT_NE(text.find("\nvt 0.5 0.25\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\ns off\nf 1/1 2/2 3/3\n"), std::string::npos) << text;

	LoadResult copy;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(text, copy));
	ASSERT_EQ(copy.shape.vertices().size(), 3U);

	for ( size_t index = 0; index < 3; ++index )
	{
		EXPECT_EQ(copy.shape.vertices()[index].position, source.shape.vertices()[index].position);
		EXPECT_EQ(copy.shape.vertices()[index].textureCoordinates, source.shape.vertices()[index].textureCoordinates);
	}

	Ovl::Tests::CapturedLog log;
	EXPECT_FALSE(OBJ{}.writeStream(stream, Shape< float, uint32_t >{}, {}));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "writeStream(), geometry is invalid !"), 1U);
}

TEST(FileFormatOBJTest, EveryTruncatedFileIsReadOrRefusedSafely)
{
	// A cut can leave a shorter but complete file, such as one that ends after the first face
	// line, or it can break a corner in the middle. Both outcomes are therefore accepted: a shape
	// with valid indices, or a refusal that logs at least one entry.
	for ( size_t length = 0; length <= CubeWithFaceNormals.size(); ++length )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;

		if ( Ovl::Tests::readWith< OBJ >(std::string_view{CubeWithFaceNormals}.substr(0, length), result) )
		{
			EXPECT_TRUE(Ovl::Tests::indicesAreValid(result)) << length;
		}
		else
		{
			EXPECT_GE(log.size(), 1U) << length;
		}
	}
}

#include "Base/VertexFactory/FileIO.hpp"

TEST(FileFormatOBJTest, RealisticFileAgreesWithAnIndependentReader)
{
	Ovl::Tests::ScratchDirectory scratch;
	scratch.write("crate.mtl", "newmtl wood\nKd 0.6 0.4 0.2\nnewmtl metal\nKd 0.5 0.5 0.5\n");
	// With eight positions, four texture coordinates and six normals read, the relative corner
	// -4/-4/-5 means 5/1/2. Each of the six faces has its own normal, so no corner is shared and 6
	// * 4 = 24 vertices result. The upper-case extension, carriage returns and doubled or trailing
	// spaces must not change that.
	const auto path = scratch.write("Crate.OBJ",
		"# exported by another program\r\n"
		"mtllib crate.mtl\r\n"
		"o Crate\r\n"
		"v -1 -1 -1\r\nv 1 -1 -1\r\nv 1 1 -1\r\nv -1 1 -1\r\n"
		"v  -1 -1  2 \r\nv 1 -1 2\r\nv 1 1 2\r\nv -1 1 2\r\n"
		"vt 0 0\r\nvt 1 0\r\nvt 1 1\r\nvt 0 1\r\n"
		"vn 0 0 -1\r\nvn 0 0 1\r\nvn 0 -1 0\r\nvn 0 1 0\r\nvn -1 0 0\r\nvn 1 0 0\r\n"
		"g lid\r\nusemtl wood\r\ns off\r\n"
		"f 1/1/1 4/4/1 3/3/1 2/2/1\r\n"
		"f -4/-4/-5 -3/-3/-5 -2/-2/-5 -1/-1/-5\r\n"
		"g sides\r\nusemtl metal\r\n"
		"f 1/1/3  2/2/3 6/3/3 5/4/3 \r\n"
		"f 4/1/4 8/2/4 7/3/4 3/4/4\r\n"
		"f 1/1/5 5/2/5 8/3/5 4/4/5\r\n"
		"f 2/1/6 3/2/6 7/3/6 6/4/6\r\n");

	ShapeLoadResult< float, uint32_t > result;
	ASSERT_TRUE(FileIO::read(path, result, {}));
	EXPECT_EQ(result.shape.triangles().size(), 12U);
	EXPECT_EQ(result.shape.vertices().size(), 24U);
	EXPECT_EQ(result.shape.groups().size(), 2U);
	EXPECT_EQ(result.shape.boundingBox().minimum, (Vector3{-1, -1, -1}));
	EXPECT_EQ(result.shape.boundingBox().maximum, (Vector3{1, 1, 2}));

	// The checks above need no external program, so they come before this requirement. The face
	// count compared below is that of triangles, 12, and not of the six polygons in the file.
	OVALIS_REQUIRE_TOOL("assimp");
	const auto reference = Ovl::Tests::readIndependently(path, scratch);
	ASSERT_TRUE(reference) << "the independent reader refused the file";

	EXPECT_EQ(reference->faces, result.shape.triangles().size());
	EXPECT_EQ(reference->vertices, result.shape.vertices().size());

	for ( size_t axis = 0; axis < 3; ++axis )
	{
		EXPECT_FLOAT_EQ(reference->minimum[axis], result.shape.boundingBox().minimum[axis]);
		EXPECT_FLOAT_EQ(reference->maximum[axis], result.shape.boundingBox().maximum[axis]);
	}
}

TEST(FileFormatOBJTest, FileWrittenByAnotherProgramAgreesWithItsReader)
{
	Ovl::Tests::ScratchDirectory scratch;
	const auto path = scratch / "exported.obj";

	// Here the external program also produces the input, so nothing can be checked before this
	// line.
	OVALIS_REQUIRE_TOOL("assimp");

	/* The other program writes its own layout: a header comment, "mtllib", doubled spaces, v//vn corners. */
	ASSERT_TRUE(Ovl::Tests::exportIndependently(Ovl::Tests::writeHouse(scratch), path, "obj"));

	ShapeLoadResult< float, uint32_t > result;
	ASSERT_TRUE(FileIO::read(path, result, {}));
	EXPECT_EQ(result.shape.triangles().size(), 14U);
	EXPECT_EQ(result.shape.groups().size(), 2U);
	EXPECT_EQ(result.shape.boundingBox().minimum, (Vector3{0, 0, 0}));
	EXPECT_EQ(result.shape.boundingBox().maximum, (Vector3{2, 1.5F, 3}));

	/* Every distinct corner of the file's face lines is one vertex (the file lists no position twice). */
	std::set< std::string > corners;
	std::istringstream lines{Ovl::Tests::ScratchDirectory::read(path)};

	for ( std::string line; std::getline(lines, line); )
	{
		if ( line.starts_with("f ") )
		{
			// Corner texts such as 3//2 go into the set as they stand, so its size is the number
			// of distinct combinations. Reading with >> skips doubled spaces, which would
			// otherwise add an empty entry.
			std::istringstream tokens{line.substr(2)};

			for ( std::string corner; tokens >> corner; )
			{
				corners.insert(corner);
			}
		}
	}

	EXPECT_EQ(result.shape.vertices().size(), corners.size());

	const auto reference = Ovl::Tests::readIndependently(path, scratch);
	ASSERT_TRUE(reference) << "the independent reader refused the file";
	EXPECT_EQ(reference->faces, result.shape.triangles().size());
	EXPECT_EQ(reference->vertices, result.shape.vertices().size());

	for ( size_t axis = 0; axis < 3; ++axis )
	{
		EXPECT_FLOAT_EQ(reference->minimum[axis], result.shape.boundingBox().minimum[axis]);
		EXPECT_FLOAT_EQ(reference->maximum[axis], result.shape.boundingBox().maximum[axis]);
	}
}

TEST(FileFormatOBJTest, VertexColoursAreReadWhenRequested)
{
	/* Two triangles sharing an edge; the fourth position has no colour, the fifth has a "w" weight, not a colour. */
	const std::string text{
		"v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0\nv 2 2 0 1\n"
		"vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
		"f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"};

	using Color = Shape< float, uint32_t >::Color;
	// One entry per position in the file, even for the fifth, which no face uses. Three numbers
	// after the position make a colour with alpha 1; positions without a colour get white.
	const std::vector< Color > expected{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
	const std::vector< Vector3 > positions{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

	for ( const bool requested : {false, true} )
	{
		SCOPED_TRACE(requested ? "requested" : "not requested");
		ReadOptions options;
		options.requestVertexColors = requested;

		LoadResult result;
		ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(text, result, options));
		ASSERT_EQ(result.shape.triangles().size(), 2U);
		EXPECT_EQ(result.shape.hasVertexColors(), requested);

		if ( !requested )
		{
			EXPECT_TRUE(result.shape.vertexColors().empty());

			continue;
		}

		ASSERT_EQ(result.shape.vertexColors(), expected);

		/* Each corner's colour is its position's. */
		const auto & shape = result.shape;
		for ( const auto & triangle : shape.triangles() )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & position = shape.vertices()[triangle.vertexIndices[corner]].position;
				const auto source = static_cast< size_t >(std::find(positions.begin(), positions.end(), position) - positions.begin());
				// A position that is not found gives 4, which is still a valid index into the five
				// expected colours. Without this assertion it would be compared with white and
				// could pass.
				ASSERT_LT(source, positions.size());
				EXPECT_EQ(shape.vertexColors()[triangle.vertexColorIndices[corner]], expected[source]);
			}
		}
	}

	/* A file without colours keeps none, even when they are requested. */
	ReadOptions options;
	options.requestVertexColors = true;
	LoadResult plain;
	ASSERT_TRUE(Ovl::Tests::readWith< OBJ >(CubeWithFaceNormals, plain, options));
	EXPECT_FALSE(plain.shape.hasVertexColors());
	EXPECT_TRUE(plain.shape.vertexColors().empty());
}

TEST(FileFormatOBJTest, TextInOtherUnicodeEncodingsReadsAsItsUTF8Form)
{
	OVALIS_REQUIRE_TOOL("iconv");

	Ovl::Tests::ScratchDirectory scratch;
	/* A name outside ASCII, and one outside the basic plane (a surrogate pair in UTF-16). */
	const auto source = scratch.write("plain.obj", "# caf\xC3\xA9 \xF0\x9F\x98\x80\r\ng d\xC3\xA9" "cor\r\n" + CubeWithFaceNormals);

	LoadResult expected;
	ASSERT_TRUE(FileIO::read(source, expected, {}));

	struct Case
	{
		const char * encoding;
		const char * mark;
	};

	/* iconv's "UTF-16" writes a byte order mark, the named byte orders write none. */
	const Case cases[] = {{"UTF-16", ""}, {"UTF-16LE", ""}, {"UTF-16BE", ""}, {"UTF-8", "\xEF\xBB\xBF"}};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.encoding);
		const auto converted = scratch / "converted.obj";
		ASSERT_EQ(Ovl::Tests::runTool({"iconv", "-f", "UTF-8", "-t", entry.encoding, source.string()}, converted), 0);

		if ( entry.mark[0] != '\0' )
		{
			scratch.write("converted.obj", entry.mark + Ovl::Tests::ScratchDirectory::read(converted));
		}

		Ovl::Tests::CapturedLog log;
		LoadResult result;
		ASSERT_TRUE(FileIO::read(converted, result, {}));
		EXPECT_EQ(result.shape.vertices().size(), expected.shape.vertices().size());
		EXPECT_EQ(triangleIndices(result), triangleIndices(expected));
		EXPECT_EQ(result.shape.groups(), expected.shape.groups());
		EXPECT_EQ(result.shape.boundingBox().maximum, (Vector3{1, 1, 1}));
	}

	/* UTF-16 that cannot be text: the message names the encoding. */
	struct Refusal
	{
		std::string bytes;
		const char * message;
	};

	// The lengths are given because the bytes contain zeros, at which a plain C string would end.
	// The first text has a two-byte mark, two full units and one byte left over. The second
	// starts, after its mark, with the unit DC00 in little-endian order, the latter half of a
	// surrogate pair with no first half before it.
	const Refusal refusals[] = {
		{std::string{"\xFF\xFEv\0 \0" "1", 7}, "readStream(), the file is UTF-16 text with an odd number of bytes, refused !"},
		{std::string{"\xFF\xFE\x00\xDCv\0", 6}, "readStream(), the file is UTF-16 text with an unpaired surrogate, refused !"},
	};

	for ( const auto & refusal : refusals )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< OBJ >(refusal.bytes, result));
		EXPECT_EQ(log.count(Severity::Error, TracerTag, refusal.message), 1U);
	}
}
