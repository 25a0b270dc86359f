#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "Base/ByteStream.hpp"
#include "Base/Logging.hpp"
#include "FileFormatInterface.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief Runs a codec on a stream and refuses a result that holds a NaN or an infinity, or a triangle whose vertex,
	 * colour (when the shape has colours) or edge index lies outside its table.
	 * @return The codec's result; false with one message under "VertexFactory" (and the shape cleared) on a refusal.
	 */
	template< typename vertex_data_t, typename index_data_t >
	bool
	readFiniteStream (FileFormatInterface< vertex_data_t, index_data_t > & format, IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result, const ReadOptions & options)
	{
		constexpr auto TracerTag{"VertexFactory"};

		if ( !format.readStream(stream, result, options) )
		{
			return false;
		}

		auto & shape = result.shape;

		if ( !shape.hasOnlyFiniteData() )
		{
			Logging::log(Severity::Error, TracerTag, "readFiniteStream(), the geometry holds a NaN or an infinite value, refused !");
			shape.clear();

			return false;
		}

		const auto vertexCount = shape.vertices().size();
		const auto colorCount = shape.vertexColors().size();
		const auto edgeCount = shape.edges().size();

		for ( const auto & triangle : shape.triangles() )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto edge = triangle.edgeIndices[corner];

				if ( triangle.vertexIndices[corner] >= vertexCount || (colorCount > 0 && triangle.vertexColorIndices[corner] >= colorCount) || (edge != NoIndex && edge >= edgeCount) )
				{
					Logging::log(Severity::Error, TracerTag, "readFiniteStream(), a triangle holds an index outside its table, refused !");
					shape.clear();

					return false;
				}
			}
		}

		return true;
	}

	/** @brief The front door of mesh files. */
	namespace FileIO
	{
		/** @brief The extensions read() accepts (compared lower-cased). */
		inline constexpr std::array< std::string_view, 7 > ReadableExtensions{"ov3d", "obj", "stl", "mdl", "md2", "md3", "md5mesh"};

		/**
		 * @brief The largest file read() takes of each format, refused before it is read: every codec reads its file whole
		 * (or allocates the records its header declares) before it parses it, and the shape costs several times that. The
		 * engine's own, OBJ and STL files: 1 GiB, the glTF reader's default cap (tens of millions of triangles).
		 */
		inline constexpr uint64_t MaxNativeFileBytes{uint64_t{1} << 30};
		inline constexpr uint64_t MaxOBJFileBytes{uint64_t{1} << 30};
		inline constexpr uint64_t MaxSTLFileBytes{uint64_t{1} << 30};
		/** @brief The id Software formats (MDL, MD2, MD3, MD5 meshes): their largest game models weigh a few MiB; 256 MiB, the WAD reader's cap. */
		inline constexpr uint64_t MaxIdModelFileBytes{uint64_t{256} << 20};

		/**
		 * @brief Reads a mesh file into the result with the codec chosen by the file's extension (lower-cased), through readFiniteStream().
		 * @return false with one message under "VertexFactory::FileIO" for a missing file, a file that cannot be opened, an
		 * extension without a codec or a file past its format's limit (naming the file, its size and the limit); otherwise
		 * readFiniteStream()'s result. A read that the options' stop token cancelled answers false with one Info message
		 * naming the file ("... is cancelled ..."). Any thread, each with its own result.
		 */
		bool read (const std::filesystem::path & path, ShapeLoadResult< float, uint32_t > & result, const ReadOptions & options = {});
	}
}
