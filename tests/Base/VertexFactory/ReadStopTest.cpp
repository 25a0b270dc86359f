#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Base/IO.hpp"
#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatNative.hpp"
#include "Base/VertexFactory/FileIO.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using Ovl::Tests::ByteBuilder;
using Ovl::Tests::CapturedLog;

namespace
{
	using Result = ShapeLoadResult< float, uint32_t >;

	/* Far more items than the readers' look interval: a reader that does not look reads them all. */
	constexpr uint32_t Items{200000};

	/* A strip of quads in OBJ text, positions only. */
	std::string
	objStrip (uint32_t quads)
	{
		std::string text;

		for ( uint32_t index = 0; index <= quads; ++index )
		{
			text += "v " + std::to_string(index) + " 0 0\nv " + std::to_string(index) + " 1 0\n";
		}

		for ( uint32_t index = 0; index < quads; ++index )
		{
			const auto first = 2 * index + 1;
			text += "f " + std::to_string(first) + " " + std::to_string(first + 2) + " " + std::to_string(first + 3) + " " + std::to_string(first + 1) + "\n";
		}

		return text;
	}

	/* ASCII STL facets of one triangle each. */
	std::string
	asciiStl (uint32_t facets)
	{
		std::string text{"solid strip\n"};

		for ( uint32_t index = 0; index < facets; ++index )
		{
			const auto x = std::to_string(index);
			text += "facet normal 0 0 1\nouter loop\nvertex " + x + " 0 0\nvertex " + x + ".5 0 0\nvertex " + x + " 1 0\nendloop\nendfacet\n";
		}

		return text + "endsolid strip\n";
	}

	/* Binary STL of as many triangles. */
	std::string
	binaryStl (uint32_t facets)
	{
		ByteBuilder bytes;
		bytes.text("binary", 80).u32(facets);

		for ( uint32_t index = 0; index < facets; ++index )
		{
			const auto x = static_cast< float >(index);
			bytes.f32(0).f32(0).f32(1).f32(x).f32(0).f32(0).f32(x + 0.5F).f32(0).f32(0).f32(x).f32(1).f32(0).u16(0);
		}

		return bytes.bytes();
	}

	/* An MD2 model of one frame of three vertices and as many triangles over them (then the closing GL command). */
	std::string
	md2Triangles (uint32_t triangles)
	{
		ByteBuilder bytes;
		const int32_t texOffset = 68;
		const int32_t triOffset = texOffset + 3 * 4;
		const int32_t frameOffset = triOffset + static_cast< int32_t >(triangles) * 12;
		const int32_t commandOffset = frameOffset + 40 + 3 * 4;
		const int32_t end = commandOffset + 4;
		bytes.text("IDP2").i32(8).i32(128).i32(64).i32(40 + 12).i32(0).i32(3).i32(3).i32(static_cast< int32_t >(triangles)).i32(1).i32(1)
			.i32(0).i32(texOffset).i32(triOffset).i32(frameOffset).i32(commandOffset).i32(end);
		bytes.i16(64).i16(32).i16(0).i16(0).i16(128).i16(64);

		for ( uint32_t index = 0; index < triangles; ++index )
		{
			bytes.u16(0).u16(1).u16(2).u16(0).u16(1).u16(2);
		}

		bytes.f32(1).f32(1).f32(1).f32(0).f32(0).f32(0).text("frame0", 16);
		bytes.i8(1).i8(2).i8(3).i8(5).i8(4).i8(0).i8(0).i8(5).i8(0).i8(4).i8(0).i8(5);
		bytes.i32(0);

		return bytes.bytes();
	}

	/* An MD5 mesh of one joint and a strip of triangles, each vertex on one weight. */
	std::string
	md5Strip (uint32_t triangles)
	{
		const auto vertices = triangles + 2;
		std::string text{"MD5Version 10\ncommandline \"\"\n\nnumJoints 1\nnumMeshes 1\n\njoints {\n\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n}\n\nmesh {\n\tshader \"skin\"\n"};
		text += "\tnumverts " + std::to_string(vertices) + "\n";

		for ( uint32_t index = 0; index < vertices; ++index )
		{
			text += "\tvert " + std::to_string(index) + " ( 0 0 ) " + std::to_string(index) + " 1\n";
		}

		text += "\tnumtris " + std::to_string(triangles) + "\n";

		for ( uint32_t index = 0; index < triangles; ++index )
		{
			text += "\ttri " + std::to_string(index) + " " + std::to_string(index) + " " + std::to_string(index + 1) + " " + std::to_string(index + 2) + "\n";
		}

		text += "\tnumweights " + std::to_string(vertices) + "\n";

		for ( uint32_t index = 0; index < vertices; ++index )
		{
			text += "\tweight " + std::to_string(index) + " 0 1 ( " + std::to_string(index / 2) + " " + std::to_string(index % 2) + " 0 )\n";
		}

		return text + "}\n";
	}

	/* The engine's own mesh file of a sphere of as many triangles or so. */
	std::string
	nativeSphere (uint32_t triangles)
	{
		const auto rings = static_cast< uint32_t >(std::sqrt(static_cast< double >(triangles) / 2.0));
		const auto shape = ShapeGenerator::generateSphere< float, uint32_t >(1.0F, rings, rings, ShapeBuilderOptions< float >{});
		std::vector< std::byte > bytes;
		Ovl::Base::IO::MemoryStream stream{bytes};
		FileFormatNative< float, uint32_t > format;
		EXPECT_TRUE(format.writeStream(stream, shape, {}));

		return {reinterpret_cast< const char * >(bytes.data()), bytes.size()};
	}

	struct Case
	{
		const char * name;
		const char * fileName;
		std::function< std::string () > make;
		/* Whether parsing, not the bytes' read, makes most of the file's time: a stopped read then takes a fraction of it. */
		bool parsingDominates;
	};

	std::chrono::nanoseconds
	timedRead (const std::filesystem::path & path, Result & result, const ReadOptions & options, bool & read)
	{
		const auto start = std::chrono::steady_clock::now();
		read = FileIO::read(path, result, options);

		return std::chrono::steady_clock::now() - start;
	}
}

/* Each mesh reader, given a load whose stop is requested, gives up long before the end of its file: false, nothing
 * but the one Info line telling the read cancelled (no Error), and no shape left; the same file reads whole without a stop. */
TEST(ReadStopTest, EveryMeshReaderGivesUpWhenItsLoadIsAskedToStop)
{
	const Case cases[]{
		{"OBJ", "strip.obj", [] { return objStrip(Items); }, true},
		{"ASCII STL", "strip.stl", [] { return asciiStl(Items); }, true},
		{"binary STL", "binary.stl", [] { return binaryStl(Items); }, false},
		{"MD2", "model.md2", [] { return md2Triangles(Items); }, true},
		{"MD5 mesh", "strip.md5mesh", [] { return md5Strip(Items / 4); }, true},
		{"engine mesh", "sphere.ov3d", [] { return nativeSphere(Items); }, false},
	};

	Ovl::Tests::ScratchDirectory scratch;

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const auto path = scratch.path() / testCase.fileName;
		ASSERT_TRUE(Ovl::Base::IO::filePutContents(path, testCase.make()));

		Result whole;
		bool read = false;
		const auto wholeTime = timedRead(path, whole, {}, read);
		ASSERT_TRUE(read);
		ASSERT_FALSE(whole.shape.triangles().empty());

		std::stop_source stopSource;
		stopSource.request_stop();
		ReadOptions options;
		options.stopToken = stopSource.get_token();

		const CapturedLog log;
		Result stopped;
		const auto stoppedTime = timedRead(path, stopped, options, read);

		EXPECT_FALSE(read);
		EXPECT_TRUE(stopped.shape.triangles().empty());
		EXPECT_EQ(log.count(Severity::Info, "VertexFactory::FileIO", "read(), the read of '" + path.string() + "' is cancelled: its load was asked to stop."), 1U);
		EXPECT_EQ(log.size(), 1U);

		if ( testCase.parsingDominates )
		{
			EXPECT_LT(stoppedTime * 3, wholeTime) << "stopped read " << stoppedTime.count() << " ns, whole read " << wholeTime.count() << " ns";
		}
	}
}

/* A stop asked while a reader runs (from another thread, as the engine's stop does) ends the read early too. */
TEST(ReadStopTest, AStopAskedDuringTheReadEndsIt)
{
	Ovl::Tests::ScratchDirectory scratch;
	const auto path = scratch.path() / "long.obj";
	ASSERT_TRUE(Ovl::Base::IO::filePutContents(path, objStrip(5 * Items)));

	std::stop_source stopSource;
	ReadOptions options;
	options.stopToken = stopSource.get_token();
	Result result;
	bool read = true;

	std::jthread asker{[&stopSource] {
		std::this_thread::sleep_for(std::chrono::milliseconds{20});
		stopSource.request_stop();
	}};

	const auto start = std::chrono::steady_clock::now();
	read = FileIO::read(path, result, options);
	const auto elapsed = std::chrono::steady_clock::now() - start;
	asker.join();

	EXPECT_FALSE(read);

	/* The whole file takes seconds in a sanitized build; the stop is seen within a look interval of it. */
	Result whole;
	const auto wholeStart = std::chrono::steady_clock::now();
	ASSERT_TRUE(FileIO::read(path, whole, {}));
	EXPECT_LT(elapsed * 2, std::chrono::steady_clock::now() - wholeStart);
}
