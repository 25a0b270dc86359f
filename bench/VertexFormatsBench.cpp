/*
 * Times the parsing of one generated grid mesh from memory as OBJ text, binary STL and ASCII STL.
 * The OBJ text is the root of the data: it is parsed once into a shape, and both STL forms are
 * written from that shape. Each form is a function-local static built on first use, and the
 * benchmarks ask for it while evaluating the arguments of the shared timing loop, so its
 * construction stays outside the measured time.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatOBJ.hpp"
#include "Base/VertexFactory/FileFormatSTL.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::VertexFactory;

namespace
{
	constexpr int GridSize{256};

	/* A wavy grid of GridSize² quads as OBJ text with positions, texture coordinates, normals and v/vt/vn faces. */
	const std::string &
	objText ()
	{
		static const std::string text = [] {
			std::string result;
			char line[128];

			for ( int row = 0; row <= GridSize; ++row )
			{
				for ( int column = 0; column <= GridSize; ++column )
				{
					// The longest text here is 82 characters, within the 128 of the buffer.
					// Dividing by a double matters: integer division would give 0 for each texture
					// coordinate below the last row or column.
					std::snprintf(line, sizeof(line), "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn 0.000000 1.000000 0.000000\n", column * 0.1, 0.05 * ((row * 7 + column * 3) % 11), row * 0.1, column / double(GridSize), row / double(GridSize));
					result += line;
				}
			}

			for ( int row = 0; row < GridSize; ++row )
			{
				for ( int column = 0; column < GridSize; ++column )
				{
					// OBJ indices start at 1 and a row holds GridSize + 1 = 257 points. The first
					// quad is therefore a = 1, b = 2, c = 259, d = 258, in order around its
					// border.
					const int a = row * (GridSize + 1) + column + 1;
					const int b = a + 1;
					const int c = a + GridSize + 2;
					const int d = a + GridSize + 1;
					std::snprintf(line, sizeof(line), "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d, d, d);
					result += line;
				}
			}

			return result;
		}();

		return text;
	}

	/* The same grid as a shape, written once as binary and once as ASCII STL. */
	const Shape< float, uint32_t > &
	gridShape ()
	{
		static const Shape< float, uint32_t > shape = [] {
			ShapeLoadResult< float, uint32_t > result;
			// The OBJ reader itself makes the shape, so a change in how it splits quads also
			// changes the STL inputs.
			IO::MemoryStream stream{reinterpret_cast< const std::byte * >(objText().data()), objText().size()};
			FileFormatOBJ< float, uint32_t >{}.readStream(stream, result, {});

			return result.shape;
		}();

		return shape;
	}

	const std::vector< std::byte > &
	binarySTL ()
	{
		static const std::vector< std::byte > bytes = [] {
			std::vector< std::byte > output;
			IO::MemoryStream stream{output};
			FileFormatSTL< float, uint32_t >{}.writeStream(stream, gridShape(), {});

			return output;
		}();

		return bytes;
	}

	const std::string &
	asciiSTL ()
	{
		static const std::string text = [] {
			std::string result{"solid grid\n"};
			char line[160];

			for ( const auto & triangle : gridShape().triangles() )
			{
				result += "  facet normal 0.000000e+00 1.000000e+00 0.000000e+00\n    outer loop\n";

				// STL has no shared vertices, so the positions are looked up and written out again
				// for each triangle.
				for ( const auto index : triangle.vertexIndices )
				{
					const auto & position = gridShape().vertices()[index].position;
					std::snprintf(line, sizeof(line), "      vertex %e %e %e\n", position[0], position[1], position[2]);
					result += line;
				}

				result += "    endloop\n  endfacet\n";
			}

			return result + "endsolid grid\n";
		}();

		return text;
	}

	template< typename codec_t >
	void
	parse (benchmark::State & state, const std::byte * bytes, size_t size)
	{
		for ( auto _ : state )
		{
			// Result, stream and codec are made anew in each iteration, so that each parse begins
			// at the start of the bytes with an empty shape. Their construction and destruction
			// count in the time.
			ShapeLoadResult< float, uint32_t > result;
			IO::MemoryStream stream{bytes, size};
			codec_t codec;
			benchmark::DoNotOptimize(codec.readStream(stream, result, {}));
			benchmark::DoNotOptimize(result.shape.triangles().data());
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * static_cast< int64_t >(size));
	}
}

static void
ParseOBJ (benchmark::State & state)
{
	parse< FileFormatOBJ< float, uint32_t > >(state, reinterpret_cast< const std::byte * >(objText().data()), objText().size());
}

static void
ParseBinarySTL (benchmark::State & state)
{
	parse< FileFormatSTL< float, uint32_t > >(state, binarySTL().data(), binarySTL().size());
}

static void
ParseAsciiSTL (benchmark::State & state)
{
	parse< FileFormatSTL< float, uint32_t > >(state, reinterpret_cast< const std::byte * >(asciiSTL().data()), asciiSTL().size());
}

BENCHMARK(ParseOBJ)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseBinarySTL)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAsciiSTL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
