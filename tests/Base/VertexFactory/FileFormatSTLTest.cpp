/*
 * Checks the STL codec by feeding it small ASCII and binary files and comparing the resulting
 * shape, the returned verdict and the logged error. One unit square exists both as text and as
 * generated bytes, and expectSquare holds every reading of it to the same result. Most tests hand
 * their data straight to readWith, while the last two go through FileIO::read on scratch files and
 * compare the outcome with an external tool. The shared fixtures are constant or rebuilt on each
 * call, so no test depends on the order in which they run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatSTL.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/MeshFormatTesting.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::LoadResult;

namespace
{
	// Errors are counted by severity, this tag and the exact text, so a changed tag or wording in
	// the codec makes the counts below drop to 0.
	constexpr auto TracerTag{"VertexFactory::FileFormatSTL"};
	using STL = FileFormatSTL< float, uint32_t >;

	/* Two facets of a unit square in the XY plane. */
	const std::string SquareAscii{
		"solid square\n"
		"  facet normal 0 0 1\n"
		"    outer loop\n"
		"      vertex 0 0 0\n"
		"      vertex 1 0 0\n"
		"      vertex 1 1 0\n"
		"    endloop\n"
		"  endfacet\n"
		"  facet normal 0 0 1\r\n"
		"    outer loop\r\n"
		"\tvertex 0 0 0\r\n"
		"\tvertex 1 1 0\r\n"
		"\tvertex 0 1 0\r\n"
		"    endloop\r\n"
		"  endfacet\n"
		"endsolid square\n"};

	// Builds the same two facets as SquareAscii in binary form: an 80-byte header, a 32-bit count,
	// then 50 bytes per facet (normal 12, corners 36, attribute 2). The total is 80 + 4 + 2 * 50 =
	// 184 bytes, which the truncation and count tests rely on. The header text is a parameter so
	// that a test can make it resemble ASCII.
	std::string
	squareBinary (std::string_view header = "binary square")
	{
		Ovl::Tests::ByteBuilder bytes;
		bytes.text(header, 80).u32(2);

		const float corners[2][9]{{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}};

		for ( const auto & facet : corners )
		{
			bytes.f32(0).f32(0).f32(1);

			for ( const auto value : facet )
			{
				bytes.f32(value);
			}

			// The two attribute bytes close the record. Without them the second facet would start
			// two bytes early and the file would be shorter than its count announces.
			bytes.u16(0);
		}

		return bytes.bytes();
	}

	// Holds a loaded square to three vertices of its own per triangle, in file order. The ASSERT
	// lines on the sizes come first because the indexed reads after them would otherwise run past
	// the end. A failed ASSERT leaves only this helper, so the calling test goes on.
	void
	expectSquare (const LoadResult & result)
	{
		const auto & shape = result.shape;
		ASSERT_EQ(shape.vertices().size(), 6U);
		ASSERT_EQ(shape.triangles().size(), 2U);
		// Vertices 4 and 5 are the second and third corners of the second facet. Corner (1, 1, 0)
		// also occurs at index 2, so this shows that equal corners are not merged.
		EXPECT_EQ(shape.vertices()[4].position, (Math::Vector< 3, float >{1, 1, 0}));
		EXPECT_EQ(shape.vertices()[5].position, (Math::Vector< 3, float >{0, 1, 0}));

		for ( const auto & vertex : shape.vertices() )
		{
			EXPECT_EQ(vertex.normal, (Math::Vector< 3, float >{0, 0, 1}));
			// STL stores no tangent, so this value is supplied on the reading side for both
			// encodings.
			EXPECT_EQ(vertex.tangent, (Math::Vector< 3, float >{1, 0, 0}));
		}

		EXPECT_EQ(shape.triangles()[1].vertexIndices, (std::array< uint32_t, 3 >{3, 4, 5}));
		// Triangles read from STL carry no edge references; NoIndex marks the slot as unset.
		EXPECT_EQ(shape.triangles()[1].edgeIndices[0], NoIndex);
		EXPECT_TRUE(shape.vertexColors().empty());
		EXPECT_EQ(shape.groups().size(), 1U);
		EXPECT_FALSE(shape.hasTextureCoordinates());
		EXPECT_EQ(shape.boundingBox().maximum, (Math::Vector< 3, float >{1, 1, 0}));
	}
}

// The second facet of the text uses CRLF line ends and tab indents, so equality with the binary
// form also proves that the ASCII reader tolerates both.
TEST(FileFormatSTLTest, AsciiAndBinaryOfTheSameObjectGiveTheSameTriangles)
{
	LoadResult ascii;
	LoadResult binary;
	ASSERT_TRUE(Ovl::Tests::readWith< STL >(SquareAscii, ascii));
	ASSERT_TRUE(Ovl::Tests::readWith< STL >(squareBinary(), binary));

	expectSquare(ascii);
	expectSquare(binary);
}

// The word "solid" at the start is not enough to choose the ASCII reader: here it opens an 80-byte
// binary header, and the file must still give the square.
TEST(FileFormatSTLTest, BinaryWhoseHeaderStartsWithSolidIsReadAsBinary)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< STL >(squareBinary("solid but binary"), result));
	expectSquare(result);
}

TEST(FileFormatSTLTest, AsciiVertexAcceptsSignsAndBareDecimalPoints)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< STL >("solid x\nfacet normal 0 0 1\nouter loop\nvertex +1.5 -2 .5\nvertex 0 0 0\nvertex 1e0 0x1p1 0\nendloop\nendfacet\n", result));
	ASSERT_EQ(result.shape.vertices().size(), 3U);
	EXPECT_EQ(result.shape.vertices()[0].position, (Math::Vector< 3, float >{1.5F, -2.0F, 0.5F}));
	EXPECT_EQ(result.shape.vertices()[2].position, (Math::Vector< 3, float >{1.0F, 2.0F, 0.0F}));
}

// A loop of four vertices and a loop of one are both dropped while the read still succeeds. The
// vertex list must be empty too, so a dropped loop may not leave its corners behind.
TEST(FileFormatSTLTest, LoopOfOtherThanThreeVerticesAddsNoTriangle)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< STL >("solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nendloop\n", result));
	EXPECT_TRUE(result.shape.triangles().empty());
	EXPECT_TRUE(result.shape.vertices().empty());
}

TEST(FileFormatSTLTest, MalformedAsciiLinesAreRefusedWithTheirLineNumber)
{
	struct Case
	{
		const char * text;
		const char * message;
	};

	const Case cases[]{
		{"solid x\nfacet normal 0 0 1 2\n", "readAscii(), line 2: a malformed or non-finite facet normal, the file is refused !"},
		{"solid x\n\n\nfacet normal 0 0\n", "readAscii(), line 4: a malformed or non-finite facet normal, the file is refused !"},
		{"solid x\nfacet normal nan 0 1\n", "readAscii(), line 2: a malformed or non-finite facet normal, the file is refused !"},
		{"solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2 1e39\n", "readAscii(), line 4: a malformed or non-finite vertex, the file is refused !"},
		{"solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2 x\n", "readAscii(), line 4: a malformed or non-finite vertex, the file is refused !"},
		{"solid x\nfacet normal 0 0 1\nouter loop\nvertex ++1 2 3\n", "readAscii(), line 4: a malformed or non-finite vertex, the file is refused !"},
		{"solid x\nfacet normal 0 0 1\nouter loop\nvertex 1,5 2 3\n", "readAscii(), line 4: a malformed or non-finite vertex, the file is refused !"},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< STL >(testCase.text, result)) << testCase.text;
		// Exactly one error is expected, so reading must not report the same line twice.
		EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.text;
	}
}

// The file holds two facets, so a count of 3 needs 84 + 150 = 234 bytes against the 184 present.
// The large counts catch a size check done in 32 bits: 0x80000000 * 50 wraps to 0, and 0xFFFFFFFF
// * 50 + 84 wraps to 34, both of which would seem to fit.
TEST(FileFormatSTLTest, BinaryCountsBeyondTheFileAreRefused)
{
	for ( const uint32_t count : {3U, 0xFFFFFFFFU, 0x80000000U} )
	{
		auto bytes = squareBinary();
		// The triangle count sits right after the 80-byte header.
		std::memcpy(bytes.data() + 80, &count, sizeof(count));

		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< STL >(bytes, result)) << count;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "readBinary(), triangle count exceeds the stream size !"), 1U) << count;
		EXPECT_TRUE(result.shape.vertices().empty());
	}
}

// Tries each length from 0 to 183. At 183 only the last attribute byte is absent, and the file
// must be refused all the same.
TEST(FileFormatSTLTest, EveryTruncatedBinaryFileIsRefused)
{
	const auto bytes = squareBinary();

	for ( size_t length = 0; length < bytes.size(); ++length )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< STL >(std::string_view{bytes}.substr(0, length), result)) << length;
	}
}

// A cut text may be accepted or refused depending on where it ends, so the verdict itself is not
// tested. When it is accepted, the three-to-one ratio shows that no half-read loop left vertices
// in the shape.
TEST(FileFormatSTLTest, EveryTruncatedAsciiFileGivesWholeTrianglesOnly)
{
	for ( size_t length = 0; length < SquareAscii.size(); ++length )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;

		if ( Ovl::Tests::readWith< STL >(std::string_view{SquareAscii}.substr(0, length), result) )
		{
			EXPECT_TRUE(Ovl::Tests::indicesAreValid(result)) << length;
			EXPECT_EQ(result.shape.vertices().size(), 3 * result.shape.triangles().size()) << length;
		}
	}
}

TEST(FileFormatSTLTest, WriterGivesBinaryThatReadsBack)
{
	LoadResult source;
	ASSERT_TRUE(Ovl::Tests::readWith< STL >(SquareAscii, source));

	std::vector< std::byte > output;
	IO::MemoryStream stream{output};
	ASSERT_TRUE(STL{}.writeStream(stream, source.shape, {}));
	// Two triangles in binary form: 80 + 4 + 2 * 50.
	ASSERT_EQ(output.size(), 184U);
	// The text has 25 characters and the 26th byte is its terminating zero. Both lengths are given
	// explicitly because a view built from the literal alone would stop before that zero.
	EXPECT_EQ(std::string_view(reinterpret_cast< const char * >(output.data()), 26), std::string_view("Exported by Ovalis-Engine\0", 26));

	LoadResult copy;
	ASSERT_TRUE(Ovl::Tests::readWith< STL >({reinterpret_cast< const char * >(output.data()), output.size()}, copy));
	ASSERT_EQ(copy.shape.vertices().size(), 6U);

	for ( size_t index = 0; index < 6; ++index )
	{
		EXPECT_EQ(copy.shape.vertices()[index].position, source.shape.vertices()[index].position);
		// The source normals are (0, 0, 1) and the reader keeps normals found in a binary file, so
		// zeros here mean that the writer stores a zero normal for each facet.
		EXPECT_EQ(copy.shape.vertices()[index].normal, (Math::Vector< 3, float >{0, 0, 0}));
	}
}

// Covers a shape with no geometry and a shape whose triangle names vertex 2 while only vertices 0
// and 1 exist. Both blocks share one output, so its final emptiness shows that neither refusal
// wrote a byte; the indices must therefore be checked before the header goes out.
TEST(FileFormatSTLTest, WriterRefusesShapesItCannotWrite)
{
	std::vector< std::byte > output;
	IO::MemoryStream stream{output};

	{
		Ovl::Tests::CapturedLog log;
		EXPECT_FALSE(STL{}.writeStream(stream, Shape< float, uint32_t >{}, {}));
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "writeStream(), geometry is invalid !"), 1U);
	}

	{
		Shape< float, uint32_t > shape;
		shape.vertices().resize(2);
		ShapeTriangle< float, uint32_t > triangle;
		triangle.vertexIndices = {0, 1, 2};
		shape.triangles().push_back(triangle);

		Ovl::Tests::CapturedLog log;
		EXPECT_FALSE(STL{}.writeStream(stream, shape, {}));
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "writeStream(), a triangle refers to a vertex that does not exist !"), 1U);
		EXPECT_TRUE(output.empty());
	}
}

// The text is what follows the keyword on a line, hence the leading blanks. Trailing blanks and a
// carriage return are accepted, but a fourth number, glued letters or a sign separated from its
// digits are not. Only the verdict is compared here, not the parsed values.
TEST(FileFormatSTLTest, ParseThreeFloatsTakesExactlyThreeFiniteNumbers)
{
	struct Case
	{
		const char * text;
		bool accepted;
	};

	const Case cases[]{
		{" 1 2 3", true}, {"\t1\t2\t3\r", true}, {" +.5 -2 +3", true}, {" 1 2", false}, {" 1 2 3 4", false},
		{" 1 2 3x", false}, {" 1 2 inf", false}, {"", false}, {" + 1 2 3", false}, {" 1 2 3 \r ", true},
	};

	for ( const auto & testCase : cases )
	{
		std::array< float, 3 > numbers{};
		EXPECT_EQ(STL::parseThreeFloats(testCase.text, numbers), testCase.accepted) << testCase.text;
	}
}

#include "Base/VertexFactory/FileIO.hpp"

// The upper-case extension on the binary file also checks that the choice of codec ignores case.
TEST(FileFormatSTLTest, AsciiAndBinaryFilesAgreeWithAnIndependentReader)
{
	Ovl::Tests::ScratchDirectory scratch;
	const auto ascii = scratch.write("square.stl", SquareAscii);
	const auto binary = scratch.write("square-binary.STL", squareBinary());

	for ( const auto & path : {ascii, binary} )
	{
		ShapeLoadResult< float, uint32_t > result;
		ASSERT_TRUE(FileIO::read(path, result, {})) << path;
		expectSquare(result);

		// Placed after expectSquare so that the first file is checked by our own reader before the
		// tool is needed.
		OVALIS_REQUIRE_TOOL("assimp");
		const auto reference = Ovl::Tests::readIndependently(path, scratch);
		ASSERT_TRUE(reference) << path << ": the independent reader refused the file";

		// Face count and extents are compared because they do not depend on how the other reader
		// orders or shares its vertices.
		EXPECT_EQ(reference->faces, result.shape.triangles().size()) << path;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_FLOAT_EQ(reference->minimum[axis], result.shape.boundingBox().minimum[axis]) << path;
			EXPECT_FLOAT_EQ(reference->maximum[axis], result.shape.boundingBox().maximum[axis]) << path;
		}
	}
}

TEST(FileFormatSTLTest, AsciiAndBinaryFilesOfAnotherProgramGiveTheSameTriangles)
{
	Ovl::Tests::ScratchDirectory scratch;

	OVALIS_REQUIRE_TOOL("assimp");

	/* The same object written by the other program as ASCII ("stl") and as binary ("stlb") STL. */
	const auto source = Ovl::Tests::writeHouse(scratch);
	const auto ascii = scratch / "house-ascii.stl";
	const auto binary = scratch / "house-binary.stl";
	ASSERT_TRUE(Ovl::Tests::exportIndependently(source, ascii, "stl"));
	ASSERT_TRUE(Ovl::Tests::exportIndependently(source, binary, "stlb"));
	ASSERT_TRUE(Ovl::Tests::ScratchDirectory::read(ascii).starts_with("solid"));
	// 84 bytes of header and count plus 14 records of 50 give 784, which confirms that the export
	// really is binary, as the "solid" test does for the text one.
	ASSERT_EQ(std::filesystem::file_size(binary), 84U + 14U * 50U);

	// Both results are kept until after the loop, where they are compared with each other.
	std::vector< ShapeLoadResult< float, uint32_t > > results(2);

	for ( size_t index = 0; index < 2; ++index )
	{
		const auto & path = index == 0 ? ascii : binary;
		auto & result = results[index];
		ASSERT_TRUE(FileIO::read(path, result, {})) << path;
		EXPECT_EQ(result.shape.triangles().size(), 14U) << path;
		EXPECT_EQ(result.shape.vertices().size(), 3U * 14U) << path;
		EXPECT_EQ(result.shape.boundingBox().minimum, (Math::Vector< 3, float >{0, 0, 0})) << path;
		EXPECT_EQ(result.shape.boundingBox().maximum, (Math::Vector< 3, float >{2, 1.5F, 3})) << path;

		const auto reference = Ovl::Tests::readIndependently(path, scratch);
		ASSERT_TRUE(reference) << path << ": the independent reader refused the file";
		EXPECT_EQ(reference->faces, result.shape.triangles().size()) << path;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_FLOAT_EQ(reference->minimum[axis], result.shape.boundingBox().minimum[axis]) << path;
			EXPECT_FLOAT_EQ(reference->maximum[axis], result.shape.boundingBox().maximum[axis]) << path;
		}
	}

	const auto & fromAscii = results[0].shape;
	const auto & fromBinary = results[1].shape;
	ASSERT_EQ(fromAscii.vertices().size(), fromBinary.vertices().size());

	for ( size_t index = 0; index < fromAscii.vertices().size(); ++index )
	{
		EXPECT_EQ(fromAscii.vertices()[index].position, fromBinary.vertices()[index].position) << index;
		EXPECT_EQ(fromAscii.vertices()[index].normal, fromBinary.vertices()[index].normal) << index;
	}

	// Equal indices on top of equal vertices show that both encodings keep the facets in the same
	// order.
	for ( size_t index = 0; index < fromAscii.triangles().size(); ++index )
	{
		EXPECT_EQ(fromAscii.triangles()[index].vertexIndices, fromBinary.triangles()[index].vertexIndices) << index;
	}
}
