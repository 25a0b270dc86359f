#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Logging.hpp"
#include "FileFormatInterface.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief The engine's own binary mesh file ("ov3d"): a 32-byte header with the magic "OV3D_V1", the vertex, triangle
	 * and colour counts, then the records of the three lists as they lie in memory, little-endian.
	 * @note Version 3 is written; versions 2 (no secondary texture coordinates) and 3 are read. Groups and edges are not
	 * stored: triangles are written and read with no half-edge. Every count is checked against the stream's size before
	 * anything is allocated. Stateless; one object per call, any thread.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	class FileFormatNative final : public FileFormatInterface< vertex_data_t, index_data_t >
	{
		public:

			static constexpr auto ClassId{"VertexFactory::FileFormatNative"};

			using ShapeType = Shape< vertex_data_t, index_data_t >;

			static constexpr std::string_view Magic{"OV3D_V1"};
			static constexpr uint16_t Version{3};
			static constexpr uint64_t HeaderSize{32};
			static constexpr uint64_t CountsSize{24};
			static constexpr uint64_t VertexRecordSize{92};
			static constexpr uint64_t Version2VertexRecordSize{84};
			static constexpr uint64_t TriangleRecordSize{64};
			static constexpr uint64_t ColorRecordSize{16};

			static_assert(std::endian::native == std::endian::little, "The records are written as they lie in memory.");
			static_assert(sizeof(typename ShapeType::Vertex) == VertexRecordSize);
			static_assert(sizeof(typename ShapeType::Triangle) == TriangleRecordSize);
			static_assert(sizeof(typename ShapeType::Color) == ColorRecordSize);

			/**
			 * @brief Reads a native mesh into the result's shape (cleared first; left partly filled after a late failure).
			 * @note The groups stay one group (0, 0), the availability flags stay false, edge indices are NoIndex.
			 */
			bool
			readStream (IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result, const ReadOptions & options) override
			{
				auto & shape = result.shape;

				shape.clear();

				if ( !stream.isOpen() )
				{
					return failure("readStream(), stream is not open !");
				}

				std::array< uint8_t, HeaderSize > header{};

				if ( !stream.read(header.data(), header.size()) )
				{
					return failure("readStream(), unable to read header !");
				}

				if ( std::memcmp(header.data(), Magic.data(), Magic.size()) != 0 )
				{
					return failure("readStream(), invalid magic !");
				}

				const auto version = static_cast< uint16_t >(header[8] | (header[9] << 8));

				if ( version != 2 && version != 3 )
				{
					return failure("readStream(), unsupported version " + std::to_string(version) + " — this build reads versions 2 and 3; a version-1 file predates the tangent handedness and must be re-exported from its source asset !");
				}

				if ( header[10] != sizeof(vertex_data_t) || header[11] != sizeof(index_data_t) )
				{
					return failure("readStream(), precision mismatch !");
				}

				std::array< uint64_t, 3 > counts{};

				if ( !stream.read(counts.data(), CountsSize) )
				{
					return failure("readStream(), unable to read metadata !");
				}

				const auto [vertexCount, triangleCount, colorCount] = counts;
				const auto streamSize = stream.size();
				const auto recordSize = version == 3 ? VertexRecordSize : Version2VertexRecordSize;
				constexpr auto DataStart = HeaderSize + CountsSize;

				/* Each product below is bounded by the bytes left, so no sum or product can overflow. */
				if ( streamSize < DataStart )
				{
					return failure("readStream(), stream smaller than its own header !");
				}

				auto remaining = streamSize - DataStart;

				if ( remaining / recordSize < vertexCount )
				{
					return failure("readStream(), vertex count exceeds the stream size !");
				}

				remaining -= recordSize * vertexCount;

				if ( remaining / TriangleRecordSize < triangleCount )
				{
					return failure("readStream(), triangle count exceeds the stream size !");
				}

				remaining -= TriangleRecordSize * triangleCount;

				if ( remaining / ColorRecordSize < colorCount )
				{
					return failure("readStream(), color count exceeds the stream size !");
				}

				auto & vertices = shape.vertices();
				auto & triangles = shape.triangles();
				auto & colors = shape.vertexColors();

				vertices.resize(vertexCount);
				triangles.resize(triangleCount);
				colors.resize(colorCount);

				/* Its blocks are read whole (a file is at most FileIO::MaxNativeFileBytes): the stop is looked at between them. */
				const auto & stopToken = options.stopToken;

				if ( !readVertices(stream, vertices, version) )
				{
					return failure("readStream(), failed to read vertices !");
				}

				if ( stopToken.stop_requested() )
				{
					return false;
				}

				if ( !readBlock(stream, triangles) )
				{
					return failure("readStream(), failed to read triangles !");
				}

				if ( stopToken.stop_requested() )
				{
					return false;
				}

				for ( auto & triangle : triangles )
				{
					triangle.edgeIndices = {NoIndex, NoIndex, NoIndex};
				}

				if ( !readBlock(stream, colors) )
				{
					return failure("readStream(), failed to read vertex colors !");
				}

				shape.updateProperties();

				return true;
			}

			/**
			 * @brief Writes the shape as a version-3 file. Refuses (logged) a shape without triangle and a closed stream;
			 * a failed write returns false without a message.
			 * @note The half-edges are not stored, so the triangles' edge indices are written as NoIndex: the file
			 * never refers to a table it does not hold, and reading it and writing it again gives the same bytes.
			 */
			bool
			writeStream (IO::ByteStream & stream, const ShapeType & shape, const WriteOptions & /*options*/) const override
			{
				if ( shape.triangles().empty() )
				{
					return failure("writeStream(), geometry is invalid !");
				}

				if ( !stream.isOpen() )
				{
					return failure("writeStream(), stream is not open !");
				}

				std::array< uint8_t, HeaderSize > header{};
				std::memcpy(header.data(), Magic.data(), Magic.size());
				header[8] = static_cast< uint8_t >(Version & 0xFF);
				header[9] = static_cast< uint8_t >(Version >> 8);
				header[10] = sizeof(vertex_data_t);
				header[11] = sizeof(index_data_t);

				const std::array< uint64_t, 3 > counts{shape.vertices().size(), shape.triangles().size(), shape.vertexColors().size()};

				auto triangles = shape.triangles();

				for ( auto & triangle : triangles )
				{
					triangle.edgeIndices = {NoIndex, NoIndex, NoIndex};
				}

				return stream.write(header.data(), header.size())
					&& stream.write(counts.data(), CountsSize)
					&& writeBlock(stream, shape.vertices())
					&& writeBlock(stream, triangles)
					&& writeBlock(stream, shape.vertexColors());
			}

		private:

			static bool
			failure (std::string_view message)
			{
				Logging::log(Severity::Error, ClassId, message);

				return false;
			}

			template< typename element_t, typename allocator_t >
			static bool
			writeBlock (IO::ByteStream & stream, const std::vector< element_t, allocator_t > & elements)
			{
				return elements.empty() || stream.write(elements.data(), sizeof(element_t) * elements.size());
			}

			template< typename element_t, typename allocator_t >
			static bool
			readBlock (IO::ByteStream & stream, std::vector< element_t, allocator_t > & elements)
			{
				return elements.empty() || stream.read(elements.data(), sizeof(element_t) * elements.size());
			}

			/** @brief Reads the vertex records; a version-2 record lacks the trailing secondary texture coordinates. */
			static bool
			readVertices (IO::ByteStream & stream, typename ShapeType::VertexArray & vertices, uint16_t version)
			{
				if ( version == 3 )
				{
					return readBlock(stream, vertices);
				}

				std::vector< std::byte > scratch(Version2VertexRecordSize * vertices.size());

				if ( !readBlock(stream, scratch) )
				{
					return false;
				}

				for ( size_t index = 0; index < vertices.size(); ++index )
				{
					std::memcpy(static_cast< void * >(&vertices[index]), scratch.data() + index * Version2VertexRecordSize, Version2VertexRecordSize);
				}

				return true;
			}
	};

	extern template class FileFormatNative< float, uint32_t >;
}
