/*
 * Checks the native binary mesh format from both sides: shapes are written to memory and read
 * back, and hand-built files are given to the reader to see what it accepts. header() builds the
 * 56 bytes that precede the records, while readBytes() and writeShape() each run a new format
 * object over a byte vector. Refusals are checked by the message in the captured log as well as by
 * the return value. The finite and index checks belong to readFiniteStream(), so tests of those
 * call it in place of readBytes().
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/FileStream.hpp"
#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatNative.hpp"
#include "Base/VertexFactory/FileIO.hpp"
#include "ShapeSamples.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using Ovl::Base::IO::MemoryStream;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Native = FileFormatNative< float, uint32_t >;
	using Result = ShapeLoadResult< float, uint32_t >;
	using Bytes = std::vector< std::byte >;

	constexpr auto TracerTag{"VertexFactory::FileFormatNative"};

	/** @brief Appends the little-endian bytes of a value. */
	template< typename value_t >
	void
	append (Bytes & bytes, const value_t & value)
	{
		// The argument's type decides how many bytes are added, so callers must pass the exact
		// field type: a plain 0 would add four bytes where uint8_t{0} adds one. memcpy is used
		// because the offset need not be aligned for the type.
		const auto offset = bytes.size();
		bytes.resize(offset + sizeof(value_t));
		std::memcpy(bytes.data() + offset, &value, sizeof(value_t));
	}

	/** @brief A header of the given version and element sizes, followed by the three counts. */
	Bytes
	header (uint16_t version, uint64_t vertexCount, uint64_t triangleCount, uint64_t colorCount, uint8_t floatSize = 4, uint8_t indexSize = 4)
	{
		// Seven characters, a zero byte, a two-byte version and two one-byte sizes fill bytes 0 to
		// 11. Zeros follow up to byte 31, then three eight-byte counts bring the total to 56. No
		// records are added, so a non-zero count promises data that the caller has to append.
		Bytes bytes;
		for ( const char character : std::string{"OV3D_V1"} )
		{
			append(bytes, character);
		}
		append(bytes, uint8_t{0});
		append(bytes, version);
		append(bytes, floatSize);
		append(bytes, indexSize);
		bytes.resize(32, std::byte{0});
		append(bytes, vertexCount);
		append(bytes, triangleCount);
		append(bytes, colorCount);

		return bytes;
	}

	// Calls readStream() directly, so the result has not passed the finite and index checks of
	// readFiniteStream().
	bool
	readBytes (const Bytes & bytes, Result & result)
	{
		MemoryStream stream{bytes.data(), bytes.size()};
		Native format;

		return format.readStream(stream, result, {});
	}

	// The stream is built on the vector itself, so the written bytes land in the returned value. A
	// failed write is reported but does not stop the test, which goes on with whatever bytes are
	// there.
	Bytes
	writeShape (const TestShape & shape)
	{
		Bytes bytes;
		MemoryStream stream{bytes};
		Native format;

		EXPECT_TRUE(format.writeStream(stream, shape, {}));

		return bytes;
	}

	/** @brief A small shape with every field set to a distinct value, two triangles and three colours. */
	TestShape
	detailedShape ()
	{
		TestShape shape;

		for ( int index = 0; index < 4; ++index )
		{
			const auto base = float(index) * 10;
			shape.addVertex({base, base + 1, base + 2}, TestShape::Vector3{0, 1, 0}, {base + 0.25F, base + 0.5F, base + 0.75F});
			auto & vertex = shape.vertices().back();
			vertex.tangent = {1, 0, 0};
			// A negative index and one above 16 bits show that influences keep their sign and full
			// width.
			vertex.influences = {index, -1, 3, 1 << 20};
			vertex.weights = {0.5F, 0.25F, 0.125F, 0.125F};
			vertex.handedness = index % 2 == 0 ? 1.0F : -1.0F;
			vertex.secondaryTextureCoordinates = {base + 0.1F, base + 0.2F};
		}

		for ( int index = 0; index < 3; ++index )
		{
			shape.addVertexColor({float(index) / 3, 0.5F, 1, 1});
		}

		TestShape::Triangle first;
		first.vertexIndices = {0, 1, 2};
		first.vertexColorIndices = {0, 1, 2};
		first.tangent = {1, 0, 0};
		first.normal = {0, 0, 1};
		first.handedness = -1;
		shape.addTriangle(first);

		// Tangent, normal and handedness keep their defaults here, so a round trip covers both a
		// filled record and a plain one.
		TestShape::Triangle second;
		second.vertexIndices = {2, 1, 3};
		second.vertexColorIndices = {2, 2, 0};
		shape.addTriangle(second);

		return shape;
	}

	// Vertices are compared as raw bytes, which also tells -0 from 0. Triangles are compared field
	// by field because their edge indices may differ: the expected shape can carry half-edges,
	// while a shape just read must hold NoIndex in all three. A failed size check leaves only this
	// helper, and the calling test carries on.
	void
	expectSameRecords (const TestShape & actual, const TestShape & expected)
	{
		ASSERT_EQ(actual.vertices().size(), expected.vertices().size());
		ASSERT_EQ(actual.triangles().size(), expected.triangles().size());
		ASSERT_EQ(actual.vertexColors(), expected.vertexColors());

		for ( size_t index = 0; index < expected.vertices().size(); ++index )
		{
			EXPECT_EQ(std::memcmp(&actual.vertices()[index], &expected.vertices()[index], sizeof(TestShape::Vertex)), 0) << "vertex " << index;
		}

		for ( size_t index = 0; index < expected.triangles().size(); ++index )
		{
			const auto & got = actual.triangles()[index];
			const auto & want = expected.triangles()[index];
			EXPECT_EQ(got.vertexIndices, want.vertexIndices);
			EXPECT_EQ(got.vertexColorIndices, want.vertexColorIndices);
			EXPECT_EQ(got.tangent, want.tangent);
			EXPECT_EQ(got.normal, want.normal);
			EXPECT_EQ(got.handedness, want.handedness);
			EXPECT_EQ(got.edgeIndices, (std::array< uint32_t, 3 >{NoIndex, NoIndex, NoIndex}));
		}
	}
}

// Eight vertices of 92 bytes and twelve triangles of 64 bytes follow the 56 header bytes: 56 + 736
// + 768 = 1560.
TEST(FileFormatNativeTest, CubeFileHasTheDocumentedSizeAndReadsBack)
{
	TestShape cube;
	ASSERT_TRUE(cube.build([] (auto &, auto & vertices, auto & triangles) {
		for ( const auto & triangle : Ovl::Tests::VertexFactory::unitCubeTriangles() )
		{
			std::array< uint32_t, 3 > indices{};
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & position = triangle[corner].position;
				// Each positive coordinate sets one bit, x 1, y 2 and z 4, so a corner at (0.5,
				// -0.5, 0.5) becomes vertex 5. The loop below turns the same bits back into
				// positions, so both must keep the same order.
				const auto bits = (position[0] > 0 ? 1U : 0U) | (position[1] > 0 ? 2U : 0U) | (position[2] > 0 ? 4U : 0U);
				indices[corner] = bits;
			}
			TestShape::Triangle record;
			record.vertexIndices = indices;
			triangles.push_back(record);
		}
		vertices.resize(8);
		for ( uint32_t bits = 0; bits < 8; ++bits )
		{
			vertices[bits].position = {(bits & 1) != 0 ? 0.5F : -0.5F, (bits & 2) != 0 ? 0.5F : -0.5F, (bits & 4) != 0 ? 0.5F : -0.5F};
		}
		return true;
	}, false, false));
	cube.rebuildEdges();

	const auto bytes = writeShape(cube);
	EXPECT_EQ(bytes.size(), 32U + 24U + 736U + 768U);

	Result result;
	ASSERT_TRUE(readBytes(bytes, result));
	expectSameRecords(result.shape, cube);
	EXPECT_EQ(result.shape.groups(), (std::vector< TestShape::Group >{{0, 0}}));
	EXPECT_FALSE(result.shape.hasNormals());
	EXPECT_EQ(result.shape.boundingBox().maximum, TestShape::Vector3(0.5F, 0.5F, 0.5F));
}

TEST(FileFormatNativeTest, ShapesAndFilesRoundTripByteExact)
{
	/* Builder shapes carry half-edges; the file holds none, so a file read and written again is the same file. */
	for ( const auto & shape : {detailedShape(), Ovl::Tests::VertexFactory::unitCube()} )
	{
		const auto first = writeShape(shape);

		Result result;
		ASSERT_TRUE(readBytes(first, result));
		expectSameRecords(result.shape, shape);

		const auto second = writeShape(result.shape);
		EXPECT_EQ(second, first);
	}
}

TEST(FileFormatNativeTest, EmptyFileOfZeroCountsIsAnEmptyShape)
{
	const auto bytes = header(3, 0, 0, 0);
	ASSERT_EQ(bytes.size(), 56U);

	MemoryStream stream{bytes.data(), bytes.size()};
	Native format;
	Result result;
	// The result starts with one vertex, so an empty list afterwards shows that the read replaced
	// the old content.
	result.shape.addVertex({1, 1, 1}, {0, 0, 1}, {0, 0, 0});

	ASSERT_TRUE(readFiniteStream(format, stream, result, {}));
	EXPECT_TRUE(result.shape.vertices().empty());
	EXPECT_TRUE(result.shape.triangles().empty());
}

TEST(FileFormatNativeTest, VersionTwoRecordsLackSecondaryCoordinates)
{
	auto shape = detailedShape();
	auto bytes = header(2, 1, 0, 0);
	const auto & vertex = shape.vertices()[1];
	const auto offset = bytes.size();
	// A version 2 vertex record equals the first 84 bytes of the vertex in memory; the last 8 of
	// its 92 bytes are the two secondary coordinates. Copying this prefix gives a valid record
	// only while those coordinates remain the last member.
	bytes.resize(offset + 84);
	std::memcpy(bytes.data() + offset, &vertex, 84);

	Result result;
	ASSERT_TRUE(readBytes(bytes, result));
	ASSERT_EQ(result.shape.vertices().size(), 1U);

	auto expected = vertex;
	expected.secondaryTextureCoordinates = {0, 0};
	EXPECT_EQ(std::memcmp(&result.shape.vertices()[0], &expected, sizeof(expected)), 0);
}

TEST(FileFormatNativeTest, HostileHeadersAreRefusedWithTheirMessage)
{
	const auto huge = std::numeric_limits< uint64_t >::max();

	struct Case
	{
		const char * name;
		Bytes bytes;
		std::string message;
	};

	auto badMagic = header(3, 0, 0, 0);
	badMagic[3] = std::byte{'X'};
	auto oddReserved = header(3, 0, 0, 0);
	oddReserved[7] = std::byte{9};
	oddReserved[20] = std::byte{9};
	auto noCounts = header(3, 0, 0, 0);
	noCounts.resize(40);

	// The wrapping cases use counts whose byte size overflows 64 bits. With 64-byte triangles,
	// huge / 64 + 2 is 2^58 + 1 and the product wraps to 64; with 16-byte colours, 2^60 wraps to
	// 0, which would seem to fit the empty rest of the stream. A plain 64-bit multiplication is
	// therefore not enough to check a count.
	const std::vector< Case > cases{
		{"short header", Bytes(5, std::byte{'O'}), "readStream(), unable to read header !"},
		{"magic", badMagic, "readStream(), invalid magic !"},
		{"version 1", header(1, 0, 0, 0), "readStream(), unsupported version 1 — this build reads versions 2 and 3; a version-1 file predates the tangent handedness and must be re-exported from its source asset !"},
		{"version 4", header(4, 0, 0, 0), "readStream(), unsupported version 4 — this build reads versions 2 and 3; a version-1 file predates the tangent handedness and must be re-exported from its source asset !"},
		{"double floats", header(3, 0, 0, 0, 8, 4), "readStream(), precision mismatch !"},
		{"short indices", header(3, 0, 0, 0, 4, 2), "readStream(), precision mismatch !"},
		{"no counts", noCounts, "readStream(), unable to read metadata !"},
		{"vertices", header(3, 1, 0, 0), "readStream(), vertex count exceeds the stream size !"},
		{"huge vertices", header(3, huge, 0, 0), "readStream(), vertex count exceeds the stream size !"},
		{"huge triangles", header(3, 0, huge, 0), "readStream(), triangle count exceeds the stream size !"},
		{"wrapping triangles", header(3, 0, huge / 64 + 2, 0), "readStream(), triangle count exceeds the stream size !"},
		{"huge colours", header(3, 0, 0, huge), "readStream(), color count exceeds the stream size !"},
		{"wrapping colours", header(3, 0, 0, (huge >> 4) + 1), "readStream(), color count exceeds the stream size !"},
	};

	for ( const auto & testCase : cases )
	{
		CapturedLog log;
		Result result;

		EXPECT_FALSE(readBytes(testCase.bytes, result)) << testCase.name;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.name;
		EXPECT_EQ(log.size(), 1U) << testCase.name;
		EXPECT_TRUE(result.shape.vertices().empty()) << testCase.name << ": refused before any list is sized";
		EXPECT_TRUE(result.shape.triangles().empty()) << testCase.name;
		EXPECT_TRUE(result.shape.vertexColors().empty()) << testCase.name;
	}

	/* Byte 7 and the reserved bytes are not examined. */
	Result result;
	EXPECT_TRUE(readBytes(oddReserved, result));
}

// The full file takes 56 + 4 * 92 + 2 * 64 + 3 * 16 = 600 bytes, so the cuts fall inside the
// header, the counts and all three lists. The whole file is read at the end to show that the cut
// alone causes the refusal.
TEST(FileFormatNativeTest, EveryTruncationIsRefused)
{
	const auto bytes = writeShape(detailedShape());

	for ( size_t length = 0; length < bytes.size(); ++length )
	{
		CapturedLog log;
		const Bytes truncated(bytes.begin(), bytes.begin() + static_cast< std::ptrdiff_t >(length));
		Result result;

		EXPECT_FALSE(readBytes(truncated, result)) << length;
		EXPECT_EQ(log.size(), 1U) << length;
	}

	Result result;
	EXPECT_TRUE(readBytes(bytes, result));
}

TEST(FileFormatNativeTest, WriterRefusesEmptyShapesAndClosedStreams)
{
	CapturedLog log;
	Native format;
	Bytes bytes;
	MemoryStream stream{bytes};

	EXPECT_FALSE(format.writeStream(stream, TestShape{}, {}));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "writeStream(), geometry is invalid !"), 1U);
	// The shape is checked before a byte goes out, so a refused write leaves the target empty.
	EXPECT_TRUE(bytes.empty());

	Ovl::Tests::ScratchDirectory scratch;
	// The parent directory is not created, so opening fails and leaves a closed stream for both
	// the writer and the reader check.
	Ovl::Base::IO::FileStream closed{scratch / "missing" / "mesh.ov3d", Ovl::Base::IO::FileStream::Mode::Write};
	ASSERT_FALSE(closed.isOpen());
	EXPECT_FALSE(format.writeStream(closed, detailedShape(), {}));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "writeStream(), stream is not open !"), 1U);

	Result result;
	EXPECT_FALSE(format.readStream(closed, result, {}));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "readStream(), stream is not open !"), 1U);
}

// The writer lets the NaN through, as writeShape() expects success. It is caught on the way back
// by readFiniteStream(), which must also leave the shape empty.
TEST(FileFormatNativeTest, NonFiniteWeightIsRefusedByTheFiniteCheck)
{
	auto shape = detailedShape();
	shape.vertices()[2].weights[1] = std::numeric_limits< float >::quiet_NaN();
	const auto bytes = writeShape(shape);

	CapturedLog log;
	MemoryStream stream{bytes.data(), bytes.size()};
	Native format;
	Result result;

	EXPECT_FALSE(readFiniteStream(format, stream, result, {}));
	EXPECT_EQ(log.count(Severity::Error, "VertexFactory", "readFiniteStream(), the geometry holds a NaN or an infinite value, refused !"), 1U);
	EXPECT_TRUE(result.shape.vertices().empty());
	EXPECT_TRUE(result.shape.triangles().empty());
}

TEST(FileFormatNativeTest, DanglingIndicesInAFileAreRefusedByTheIndexCheck)
{
	struct Case
	{
		const char * name;
		void (*spoil) (TestShape &);
	};

	// The shape has four vertices and three colours, so 4 and 3 are the first indices outside
	// their tables.
	const std::vector< Case > cases{
		{"vertex", [] (TestShape & shape) { shape.triangles()[1].vertexIndices[2] = 4; }},
		{"colour", [] (TestShape & shape) { shape.triangles()[0].vertexColorIndices[1] = 3; }},
		{"huge vertex", [] (TestShape & shape) { shape.triangles()[0].vertexIndices[0] = NoIndex; }},
	};

	for ( const auto & testCase : cases )
	{
		auto shape = detailedShape();
		testCase.spoil(shape);
		const auto bytes = writeShape(shape);

		CapturedLog log;
		MemoryStream stream{bytes.data(), bytes.size()};
		Native format;
		Result result;

		EXPECT_FALSE(readFiniteStream(format, stream, result, {})) << testCase.name;
		EXPECT_EQ(log.count(Severity::Error, "VertexFactory", "readFiniteStream(), a triangle holds an index outside its table, refused !"), 1U) << testCase.name;
		EXPECT_TRUE(result.shape.triangles().empty()) << testCase.name;
	}

	/* Without any colour, colour indices are not examined. */
	auto colourless = detailedShape();
	// The triangles still hold colour indices up to 2 with no colour left to point to, and the
	// read must succeed all the same.
	colourless.vertexColors().clear();
	const auto bytes = writeShape(colourless);
	MemoryStream stream{bytes.data(), bytes.size()};
	Native format;
	Result result;
	EXPECT_TRUE(readFiniteStream(format, stream, result, {}));
}
