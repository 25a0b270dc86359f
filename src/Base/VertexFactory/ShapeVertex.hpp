#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Base/Math/Vector.hpp"

namespace Ovl::Base::VertexFactory
{
	/** @brief The index value that names nothing (no twin half-edge, no edge, a refused index). */
	inline constexpr uint32_t NoIndex{0xFFFFFFFFU};

	/**
	 * @brief One vertex of a shape.
	 * @note The field order and widths are also the vertex record of the native mesh file (92 bytes for float).
	 */
	template< typename vertex_data_t = float >
	requires std::is_floating_point_v< vertex_data_t >
	struct ShapeVertex
	{
		Math::Vector< 3, vertex_data_t > position{0, 0, 0};
		Math::Vector< 3, vertex_data_t > tangent{1, 0, 0};
		Math::Vector< 3, vertex_data_t > normal{0, 0, 1};
		/** @brief u, v, w. */
		Math::Vector< 3, vertex_data_t > textureCoordinates{0, 0, 0};
		/** @brief Joint indices; -1 names no joint. */
		std::array< int32_t, 4 > influences{-1, -1, -1, -1};
		Math::Vector< 4, vertex_data_t > weights{0, 0, 0, 0};
		/** @brief +1 or -1: the sign of the binormal against cross(normal, tangent). */
		vertex_data_t handedness{1};
		/** @brief u, v of the second texture set (lightmaps). */
		Math::Vector< 2, vertex_data_t > secondaryTextureCoordinates{0, 0};

		constexpr ShapeVertex () noexcept = default;

		/** @brief A vertex of the given position, normal and texture coordinates; every other field at its default. */
		constexpr ShapeVertex (const Math::Vector< 3, vertex_data_t > & vertexPosition, const Math::Vector< 3, vertex_data_t > & vertexNormal, const Math::Vector< 3, vertex_data_t > & vertexTextureCoordinates) noexcept
			: position{vertexPosition}, normal{vertexNormal}, textureCoordinates{vertexTextureCoordinates}
		{
		}
	};

	/**
	 * @brief One triangle of a shape: its face tangent space and the indices of its corners.
	 * @note Edge k runs from corner k to corner (k + 1) mod 3. The field order and widths are also the
	 * triangle record of the native mesh file (64 bytes for float and uint32).
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	struct ShapeTriangle
	{
		Math::Vector< 3, vertex_data_t > tangent{0, 0, 0};
		Math::Vector< 3, vertex_data_t > normal{0, 0, 0};
		vertex_data_t handedness{1};
		std::array< index_data_t, 3 > vertexIndices{0, 0, 0};
		std::array< index_data_t, 3 > vertexColorIndices{0, 0, 0};
		/** @brief Half-edge of each side, NoIndex when it has none. */
		std::array< index_data_t, 3 > edgeIndices{NoIndex, NoIndex, NoIndex};
	};

	/** @brief A directed edge between two vertices, with the index of its twin (the other direction) or NoIndex. */
	template< typename index_data_t = uint32_t >
	requires std::is_unsigned_v< index_data_t >
	struct ShapeEdge
	{
		index_data_t firstVertexIndex{0};
		index_data_t secondVertexIndex{0};
		index_data_t twinEdgeIndex{NoIndex};
	};

	static_assert(sizeof(ShapeVertex< float >) == 92);
	static_assert(sizeof(ShapeTriangle< float, uint32_t >) == 64);
	static_assert(offsetof(ShapeVertex< float >, influences) == 48 && offsetof(ShapeVertex< float >, secondaryTextureCoordinates) == 84);
	static_assert(offsetof(ShapeTriangle<>, vertexIndices) == 28 && offsetof(ShapeTriangle<>, edgeIndices) == 52);
	static_assert(std::is_trivially_copyable_v< ShapeVertex< float > >);
	static_assert(std::is_trivially_copyable_v< ShapeTriangle< float, uint32_t > >);
}
