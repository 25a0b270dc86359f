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
