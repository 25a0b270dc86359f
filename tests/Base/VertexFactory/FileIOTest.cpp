/*
 * Checks how FileIO::read picks a codec from the extension, refuses paths it cannot serve and
 * reports one error for each refusal. Tests on real files write them into a scratch directory,
 * using a native cube from writeCube where valid content is needed. The check made by
 * readFiniteStream is tested apart from any file: PreparedFormat plays the codec and hands over a
 * shape chosen by the test, so shapes that a real codec might refuse itself can reach it. A
 * CapturedLog has to be alive before the call whose messages it counts.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatNative.hpp"
#include "Base/VertexFactory/FileIO.hpp"
#include "ShapeSamples.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Result = ShapeLoadResult< float, uint32_t >;

	constexpr auto TracerTag{"VertexFactory::FileIO"};

	/** @brief A codec double that hands out a prepared shape. */
	class PreparedFormat final : public FileFormatInterface< float, uint32_t >
	{
		public:

			// The succeed flag sets the verdict of readStream, independently of whether the shape
			// is valid.
			explicit PreparedFormat (TestShape shape, bool succeed = true) : m_shape{std::move(shape)}, m_succeed{succeed} {}

			bool
			readStream (Ovl::Base::IO::ByteStream &, Result & result, const ReadOptions &) override
			{
				// The shape is handed over even when the verdict is false, so a caller sees a
				// refusal that comes with a filled result.
				result.shape = m_shape;

				return m_succeed;
			}

			bool
			writeStream (Ovl::Base::IO::ByteStream &, const TestShape &, const WriteOptions &) const override
			{
				return false;
			}

		private:

			TestShape m_shape;
			bool m_succeed;
	};

	// Passes the shape through readFiniteStream and returns its verdict. The stream has zero
	// length because PreparedFormat never reads from it.
	bool
	runFiniteCheck (const TestShape & shape, Result & result, bool succeed = true)
	{
		PreparedFormat format{shape, succeed};
		std::vector< std::byte > nothing;
		Ovl::Base::IO::MemoryStream stream{nothing.data(), 0};

		return readFiniteStream(format, stream, result, {});
	}

	// Writes a native cube and returns the path, so the call can stand directly inside a read. It
	// uses EXPECT because the ASSERT macros only compile in functions returning void; a failed
	// write is therefore recorded and the test carries on.
	std::filesystem::path
	writeCube (const std::filesystem::path & path)
	{
		std::vector< std::byte > bytes;
		Ovl::Base::IO::MemoryStream stream{bytes};
		FileFormatNative< float, uint32_t > format;
		EXPECT_TRUE(format.writeStream(stream, Ovl::Tests::VertexFactory::unitCube(), {}));
		EXPECT_TRUE(Ovl::Base::IO::filePutContentsAside(path, bytes));

		return path;
	}
}

TEST(FileIOTest, NativeFileIsReadWhateverTheExtensionCase)
{
	Ovl::Tests::ScratchDirectory scratch;
	const auto cube = Ovl::Tests::VertexFactory::unitCube();

	for ( const auto * name : {"cube.ov3d", "Cube.OV3D"} )
	{
		Result result;
		ASSERT_TRUE(FileIO::read(writeCube(scratch / name), result)) << name;
		EXPECT_EQ(result.shape.vertices().size(), cube.vertices().size());
		// Six faces of two triangles each.
		EXPECT_EQ(result.shape.triangles().size(), 12U);
		EXPECT_FALSE(result.skeleton.has_value());
	}
}

// Removes one byte from a valid file, so only the last record is incomplete.
TEST(FileIOTest, TruncatedFileOnDiskIsRefusedByItsCodec)
{
	CapturedLog log;
	Ovl::Tests::ScratchDirectory scratch;
	const auto path = writeCube(scratch / "cube.ov3d");
	std::vector< std::byte > bytes;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(path, bytes));
	bytes.resize(bytes.size() - 1);
	ASSERT_TRUE(Ovl::Base::IO::filePutContentsAside(path, bytes));

	Result result;
	EXPECT_FALSE(FileIO::read(path, result));
	/* The last record is the builder's single colour. */
	EXPECT_EQ(log.count(Severity::Error, "VertexFactory::FileFormatNative", "readStream(), color count exceeds the stream size !"), 1U);
	// The codec's message is the only one: FileIO::read adds none of its own, and preparing the
	// file logged nothing.
	EXPECT_EQ(log.size(), 1U);
}

// One log spans all four refusals, so the closing size of 4 proves that each gives a single
// message.
TEST(FileIOTest, RefusalsNameThePath)
{
	CapturedLog log;
	Ovl::Tests::ScratchDirectory scratch;
	Result result;

	const auto missing = scratch / "missing.ov3d";
	EXPECT_FALSE(FileIO::read(missing, result));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "read(), the file '" + missing.string() + "' doesn't exist !"), 1U);

	// The folder exists and has a readable extension, yet it is reported as a file that doesn't
	// exist: only a file counts.
	const auto folder = scratch / "folder.ov3d";
	std::filesystem::create_directory(folder);
	EXPECT_FALSE(FileIO::read(folder, result));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "read(), the file '" + folder.string() + "' doesn't exist !"), 1U);

	const auto ply = scratch.write("cube.ply", "ply\n");
	EXPECT_FALSE(FileIO::read(ply, result));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "read(), the file '" + ply.string() + "' format is not handled !"), 1U);

	// A name without any extension gets the same answer as an unknown one.
	const auto bare = scratch.write("cube", "ply\n");
	EXPECT_FALSE(FileIO::read(bare, result));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "read(), the file '" + bare.string() + "' format is not handled !"), 1U);
	EXPECT_EQ(log.size(), 4U);
}

/* Each format's file past its limit (a sparse file: gigabytes that cost nothing) is refused before it is read, naming the
 * file, its size and the cap. */
TEST(FileIOTest, AFilePastItsFormatsLimitIsRefusedBeforeItIsRead)
{
	Ovl::Tests::ScratchDirectory scratch;
	const std::vector< std::pair< std::string, uint64_t > > limits{
		{"ov3d", FileIO::MaxNativeFileBytes}, {"obj", FileIO::MaxOBJFileBytes}, {"stl", FileIO::MaxSTLFileBytes},
		{"mdl", FileIO::MaxIdModelFileBytes}, {"md2", FileIO::MaxIdModelFileBytes}, {"md3", FileIO::MaxIdModelFileBytes}, {"md5mesh", FileIO::MaxIdModelFileBytes}};
	// Forces a new readable extension to get its own row here, otherwise the test fails.
	ASSERT_EQ(limits.size(), FileIO::ReadableExtensions.size());

	for ( const auto & [extension, limit] : limits )
	{
		SCOPED_TRACE(extension);
		CapturedLog log;
		const auto path = scratch.write("past." + extension, "");
		// One byte over the cap is the smallest size that must be refused.
		std::filesystem::resize_file(path, limit + 1);
		Result result;
		EXPECT_FALSE(FileIO::read(path, result));
		ASSERT_EQ(log.size(), 1U);
		EXPECT_EQ(log.entries().front().tag, TracerTag);
		// The words between "The " and the path differ by format, so only the start and the end of
		// the message are compared.
		EXPECT_TRUE(log.entries().front().message.starts_with("The ")) << log.entries().front().message;
		EXPECT_TRUE(log.entries().front().message.ends_with(" '" + path.string() + "' is " + std::to_string(limit + 1) + " bytes, above the cap of " + std::to_string(limit) + " bytes, refused !"))
			<< log.entries().front().message;
	}
}

// Vectors compare element by element, so the order of the extensions is fixed as well as their
// names.
TEST(FileIOTest, ReadableExtensionsAreTheDocumentedList)
{
	EXPECT_EQ(std::vector< std::string_view >(FileIO::ReadableExtensions.begin(), FileIO::ReadableExtensions.end()), (std::vector< std::string_view >{"ov3d", "obj", "stl", "mdl", "md2", "md3", "md5mesh"}));
}

// The refused shape is a valid cube, so the false verdict can only come from the codec.
// readFiniteStream must return it without adding a message.
TEST(FileIOTest, FiniteCheckPassesTheCodecVerdictThrough)
{
	CapturedLog log;
	Result result;

	EXPECT_FALSE(runFiniteCheck(Ovl::Tests::VertexFactory::unitCube(), result, false));
	EXPECT_EQ(log.size(), 0U) << "a codec refusal is its own message";
	EXPECT_TRUE(runFiniteCheck(Ovl::Tests::VertexFactory::unitCube(), result));
	EXPECT_EQ(result.shape.triangles().size(), 12U);
}

// The cube has 12 triangles with three edges each, so valid edge indices run from 0 to 35. NoIndex
// means that the edge is absent and is accepted, while 36 is the first index outside the table and
// is refused.
TEST(FileIOTest, FiniteCheckRefusesDanglingEdgesButNotMissingOnes)
{
	auto cube = Ovl::Tests::VertexFactory::unitCube();
	ASSERT_EQ(cube.edges().size(), 36U);

	Result result;
	cube.triangles()[5].edgeIndices[1] = NoIndex;
	EXPECT_TRUE(runFiniteCheck(cube, result));

	CapturedLog log;
	cube.triangles()[5].edgeIndices[1] = 36;
	EXPECT_FALSE(runFiniteCheck(cube, result));
	EXPECT_EQ(log.count(Severity::Error, "VertexFactory", "readFiniteStream(), a triangle holds an index outside its table, refused !"), 1U);
	// The codec had already filled the result, so a refusal must clear it: no triangle remains and
	// the groups go back to a single {0, 0}.
	EXPECT_TRUE(result.shape.triangles().empty());
	EXPECT_EQ(result.shape.groups(), (std::vector< TestShape::Group >{{0, 0}}));
}
