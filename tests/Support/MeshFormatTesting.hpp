#pragma once

#include <string>
#include <string_view>

#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatInterface.hpp"

namespace Ovl::Tests
{
	using LoadResult = Ovl::Base::VertexFactory::ShapeLoadResult< float, uint32_t >;

	/** @brief Runs a fresh codec of the given type over bytes held in memory. */
	template< typename codec_t >
	bool
	readWith (std::string_view bytes, LoadResult & result, const Ovl::Base::VertexFactory::ReadOptions & options = {})
	{
		Ovl::Base::IO::MemoryStream stream{reinterpret_cast< const std::byte * >(bytes.data()), bytes.size()};
		codec_t codec;

		return codec.readStream(stream, result, options);
	}

	/** @brief True when every triangle of the shape names existing vertices (what the file front door insists on). */
	inline bool
	indicesAreValid (const LoadResult & result)
	{
		for ( const auto & triangle : result.shape.triangles() )
		{
			for ( const auto index : triangle.vertexIndices )
			{
				if ( index >= result.shape.vertices().size() )
				{
					return false;
				}
			}
		}

		return true;
	}
}

#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/** @brief What the independent reader (the assimp command) says of a mesh file. */
	struct IndependentReading
	{
		uint64_t vertices{0};
		uint64_t faces{0};
		std::array< float, 3 > minimum{};
		std::array< float, 3 > maximum{};
	};

	/** @brief Runs "assimp info" on the file; nothing when the tool is missing or cannot read the file. */
	inline std::optional< IndependentReading >
	readIndependently (const std::filesystem::path & file, const Ovl::Tests::ScratchDirectory & scratch)
	{
		if ( !Ovl::Tests::toolAvailable("assimp") )
		{
			return std::nullopt;
		}

		const auto report = scratch / "assimp-info.txt";

		if ( Ovl::Tests::runTool({"assimp", "info", file.string()}, report) != 0 )
		{
			return std::nullopt;
		}

		std::istringstream text{Ovl::Tests::ScratchDirectory::read(report)};
		std::string line;
		IndependentReading reading;
		bool found = false;

		const auto point = [] (const std::string & from, std::array< float, 3 > & values) {
			std::istringstream numbers{from.substr(from.find('(') + 1)};
			numbers.imbue(std::locale::classic());
			numbers >> values[0] >> values[1] >> values[2];
		};

		while ( std::getline(text, line) )
		{
			if ( line.starts_with("Vertices:") )
			{
				reading.vertices = std::stoull(line.substr(9));
			}
			else if ( line.starts_with("Faces:") )
			{
				reading.faces = std::stoull(line.substr(6));
				found = true;
			}
			else if ( line.starts_with("Minimum point") )
			{
				point(line, reading.minimum);
			}
			else if ( line.starts_with("Maximum point") )
			{
				point(line, reading.maximum);
			}
		}

		return found ? std::optional< IndependentReading >{reading} : std::nullopt;
	}

	/**
	 * @brief Has the independent program write the source model in another format ("obj", "stl" for ASCII STL,
	 * "stlb" for binary STL, ... as "assimp listexport" names them). False when the tool is missing or fails.
	 */
	inline bool
	exportIndependently (const std::filesystem::path & source, const std::filesystem::path & target, const std::string & format)
	{
		return Ovl::Tests::toolAvailable("assimp") && Ovl::Tests::runTool({"assimp", "export", source.string(), target.string(), "-f" + format}, "/dev/null") == 0 && std::filesystem::exists(target);
	}

	/* A small house (box walls, pyramid roof; 14 triangles between (0, 0, 0) and (2, 1.5, 3)) for the independent
	 * program to convert into other formats; materials in "house.mtl" (HouseMaterials). */
	inline constexpr std::string_view HouseModel{
		"mtllib house.mtl\n"
		"o House\n"
		"v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 3\nv 2 0 3\nv 2 1 3\nv 0 1 3\nv 1 1.5 1.5\n"
		"g walls\nusemtl brick\n"
		"f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 1 5 8 4\n"
		"g roof\nusemtl tiles\n"
		"f 4 8 9\nf 8 7 9\nf 7 3 9\nf 3 4 9\n"};

	inline constexpr std::string_view HouseMaterials{"newmtl brick\nKd 0.7 0.3 0.2\nnewmtl tiles\nKd 0.3 0.3 0.3\n"};

	/** @brief Writes the house model into the scratch directory and returns the path of its OBJ file. */
	inline std::filesystem::path
	writeHouse (const Ovl::Tests::ScratchDirectory & scratch)
	{
		scratch.write("house.mtl", HouseMaterials);

		return scratch.write("house.obj", HouseModel);
	}

	/** @brief A box as (minimum, maximum) corners, in the axes of a model file. */
	using FileBox = std::pair< std::array< float, 3 >, std::array< float, 3 > >;

	/**
	 * @brief The box the independent reader reports for a Z-up model (it turns the file point (x, y, z) into
	 * (x, z, -y)), given back in the file's own axes.
	 */
	inline FileBox
	zUpFileBox (const IndependentReading & reading)
	{
		return {{reading.minimum[0], -reading.maximum[2], reading.minimum[1]}, {reading.maximum[0], -reading.minimum[2], reading.maximum[1]}};
	}

	/**
	 * @brief The box of a shape read from an ID Tech model (the file point (x, y, z) becomes (y, z, x) × 0.01),
	 * given back in the file's own axes and units.
	 */
	inline FileBox
	idTechFileBox (const LoadResult & result)
	{
		const auto & box = result.shape.boundingBox();

		return {{box.minimum[2] * 100.0F, box.minimum[0] * 100.0F, box.minimum[1] * 100.0F}, {box.maximum[2] * 100.0F, box.maximum[0] * 100.0F, box.maximum[1] * 100.0F}};
	}
}
