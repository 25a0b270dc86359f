#pragma once

#include <string>
#include <string_view>

#include "Base/MemoryStream.hpp"
#include "Base/VertexFactory/FileFormatInterface.hpp"

namespace OvlTest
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

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

namespace OvlTest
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
}
