/*
 * Derives shading and bounding data from the vertex and triangle lists, writing the results back
 * into those same lists. The compute methods first pass through checkGeometry(), so an empty shape
 * or a bad index makes them return false before any element changes. Data flows from positions and
 * texture coordinates to the triangles, then from the triangles to their vertices, so the triangle
 * step has to run before the matching vertex step. The bounds are a separate cache of the
 * positions, refreshed by updateProperties().
 */
#pragma once

/* The shape's computations (included by Shape.hpp after the class): the index checks, the triangle and vertex
 * normals and tangents, the bounds, the transform and the finiteness test. */

#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	// Stops at the first bad index, reporting it under the caller's name. With 3 vertices, index 2
	// passes and index 3 fails. A shape without triangles passes, which is why checkGeometry()
	// tests for emptiness first.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::trianglesReferToVertices (const char * operationName) const
	{
		const auto vertexCount = m_vertices.size();

		for ( const auto & triangle : m_triangles )
		{
			for ( const auto index : triangle.vertexIndices )
			{
				if ( index >= vertexCount )
				{
					Internal::shapeError(std::string{"Shape::"} + operationName + "(), a triangle refers to a vertex that does not exist, nothing computed !");

					return false;
				}
			}
		}

		return true;
	}

	// emptyMessage is reported as it stands, while operationName is the bare method name from
	// which the index error is built.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::checkGeometry (const char * emptyMessage, const char * operationName) const
	{
		if ( m_triangles.empty() || m_vertices.empty() )
		{
			Internal::shapeError(emptyMessage);

			return false;
		}

		return this->trianglesReferToVertices(operationName);
	}

	// Indexes the lists without any check, so the triangle indices must already be known to be
	// valid. Triangles (0,1,2) and (0,2,3) give vertex 0 the list [0,1], vertex 1 [0], vertex 2
	// [0,1] and vertex 3 [1]. Each list is in ascending triangle order; a vertex no triangle uses
	// keeps an empty one, and a triangle naming a vertex twice is listed twice.
	template< typename vertex_data_t, typename index_data_t >
	std::vector< std::vector< uint64_t > >
	Shape< vertex_data_t, index_data_t >::buildVertexToTriangleAdjacency () const
	{
		std::vector< std::vector< uint64_t > > adjacency(m_vertices.size());

		for ( size_t triangleIndex = 0; triangleIndex < m_triangles.size(); ++triangleIndex )
		{
			for ( const auto vertexIndex : m_triangles[triangleIndex].vertexIndices )
			{
				adjacency[vertexIndex].push_back(triangleIndex);
			}
		}

		return adjacency;
	}

	// Inverting only negates the stored normal: the order of the corners, and so the winding,
	// stays the same.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleNormal (bool inverted)
	{
		if ( !this->checkGeometry("Shape::computeTriangleNormal(), geometry data is empty !", "computeTriangleNormal") )
		{
			return false;
		}

		for ( auto & triangle : m_triangles )
		{
			const auto & corners = triangle.vertexIndices;
			auto normal = Vector3::normal(m_vertices[corners[0]].position, m_vertices[corners[1]].position, m_vertices[corners[2]].position);

			triangle.normal = inverted ? -normal : normal;
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleTangent ()
	{
		if ( !m_hasTextureCoordinates )
		{
			Internal::shapeError("Shape::computeTriangleTangent(), there is no texture coordinates !");

			return false;
		}

		if ( !this->checkGeometry("Shape::computeTriangleTangent(), geometry data is empty !", "computeTriangleTangent") )
		{
			return false;
		}

		for ( auto & triangle : m_triangles )
		{
			const auto & v0 = m_vertices[triangle.vertexIndices[0]];
			const auto & v1 = m_vertices[triangle.vertexIndices[1]];
			const auto & v2 = m_vertices[triangle.vertexIndices[2]];
			const auto & uv0 = v0.textureCoordinates;
			const auto & uv1 = v1.textureCoordinates;
			const auto & uv2 = v2.textureCoordinates;

			auto tangent = Vector3::tangent(v0.position, uv0, v1.position, uv1, v2.position, uv2);
			// Twice the signed area of the triangle in texture space; its sign tells whether the
			// mapping is mirrored. Coordinates (0,0), (1,0), (0,1) give 1 × 1 - 0 × 0 = 1, so the
			// tangent is negated and the handedness is -1. Swapping the last two corners gives -1
			// and keeps the tangent. A zero area falls in the second case, with handedness 1.
			const auto orientation = (uv2[1] - uv0[1]) * (uv1[0] - uv0[0]) - (uv1[1] - uv0[1]) * (uv2[0] - uv0[0]);

			if ( orientation > 0 )
			{
				triangle.tangent = -tangent;
				triangle.handedness = -1;
			}
			else
			{
				triangle.tangent = tangent;
				triangle.handedness = 1;
			}
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleTBNSpace ()
	{
		if ( !m_hasTextureCoordinates )
		{
			Internal::shapeError("Shape::computeTriangleTBNSpace(), there is no texture coordinates !");

			return false;
		}

		if ( !this->checkGeometry("Shape::computeTriangleTBNSpace(), geometry data is empty !", "computeTriangleTBNSpace") )
		{
			return false;
		}

		/* The checks above are those of both steps: neither can fail now. */
		this->computeTriangleTangent();

		// Overwrites any earlier triangle normal with the plain one, so an inversion asked of
		// computeTriangleNormal() does not survive this call.
		for ( auto & triangle : m_triangles )
		{
			const auto & corners = triangle.vertexIndices;

			triangle.normal = Vector3::normal(m_vertices[corners[0]].position, m_vertices[corners[1]].position, m_vertices[corners[2]].position);
		}

		return true;
	}

	// Gives a tangent to shapes without texture coordinates. It reads triangle.normal, which must
	// already be computed and of unit length for the projection to hold.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleTangentFromEdge ()
	{
		if ( !this->checkGeometry("Shape::computeTriangleTangentFromEdge(), geometry data is empty !", "computeTriangleTangentFromEdge") )
		{
			return false;
		}

		for ( auto & triangle : m_triangles )
		{
			const auto & normal = triangle.normal;
			const auto edge = m_vertices[triangle.vertexIndices[1]].position - m_vertices[triangle.vertexIndices[0]].position;
			// Removes the part of the first edge that lies along the normal, leaving a vector in
			// the plane of the triangle.
			const auto projected = edge - normal * Vector3::dotProduct(edge, normal);
			const auto length = projected.length();

			// A first edge that is almost null or parallel to the normal leaves nothing reliable
			// to divide by its length.
			if ( length > vertex_data_t(1e-6) )
			{
				triangle.tangent = projected / length;
			}
			else
			{
				// The helper axis must not be parallel to the normal, or the cross product would
				// vanish. Y serves unless the normal is nearly vertical: for (0,1,0), X is taken
				// and the tangent becomes (0,0,-1).
				const auto axis = std::abs(normal[1]) < vertex_data_t(0.999) ? Vector3{0, 1, 0} : Vector3{1, 0, 0};

				triangle.tangent = normalize(Vector3::crossProduct(normal, axis));
			}

			triangle.handedness = 1;
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeVertexNormal ()
	{
		if ( !this->checkGeometry("Shape::computeVertexNormal(), geometry is empty !", "computeVertexNormal") )
		{
			return false;
		}

		this->averageTriangleNormals();

		return true;
	}

	// Reads the tangent and handedness of the triangles, so one of the triangle tangent steps must
	// come first.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeVertexTangent ()
	{
		if ( !this->checkGeometry("Shape::computeVertexTangent(), geometry is empty !", "computeVertexTangent") )
		{
			return false;
		}

		/* Two passes over the triangles, each adding to every vertex in triangle order (once per corner): the
		 * handedness balance, then the tangents of the majority handedness. A shape of a few vertices (a tile, a
		 * glyph, built by the thousand) sums on the stack. */
		constexpr size_t localVertexCount{32};
		// Left uninitialised here; the fills below set just the entries in use, one for each
		// vertex.
		std::array< int64_t, localVertexCount > localBalances;
		std::array< Vector3, localVertexCount > localSums;
		std::vector< int64_t > listedBalances;
		std::vector< Vector3 > listedSums;
		const bool local = m_vertices.size() <= localVertexCount;

		if ( !local )
		{
			listedBalances.resize(m_vertices.size());
			listedSums.resize(m_vertices.size());
		}

		// The spans let both passes run the same code on either storage. The vectors must already
		// have their final size, as a later resize could leave the spans dangling.
		const std::span< int64_t > balances{local ? localBalances.data() : listedBalances.data(), m_vertices.size()};
		const std::span< Vector3 > sums{local ? localSums.data() : listedSums.data(), m_vertices.size()};
		std::fill(balances.begin(), balances.end(), 0);
		std::fill(sums.begin(), sums.end(), Vector3{0, 0, 0});

		for ( const auto & triangle : m_triangles )
		{
			for ( const auto vertexIndex : triangle.vertexIndices )
			{
				balances[vertexIndex] += triangle.handedness >= 0 ? 1 : -1;
			}
		}

		// Needs the finished balances, hence a separate pass. Opposite tangents on a mirrored seam
		// could cancel out if summed together. Handedness 1, 1 and -1 around a vertex balance to
		// 1, so the third tangent is left out; a tie counts as 1.
		for ( const auto & triangle : m_triangles )
		{
			for ( const auto vertexIndex : triangle.vertexIndices )
			{
				if ( triangle.handedness == (balances[vertexIndex] < 0 ? vertex_data_t(-1) : vertex_data_t(1)) )
				{
					sums[vertexIndex] += triangle.tangent;
				}
			}
		}

		for ( size_t vertexIndex = 0; vertexIndex < m_vertices.size(); ++vertexIndex )
		{
			m_vertices[vertexIndex].tangent = normalize(sums[vertexIndex]);
			m_vertices[vertexIndex].handedness = balances[vertexIndex] < 0 ? -1 : 1;
		}

		return true;
	}

	// Uses the triangles' normals, tangents and handedness, so computeTriangleTBNSpace() or its
	// separate equivalents must run before it.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeVertexTBNSpace ()
	{
		if ( !this->checkGeometry("Shape::computeVertexTBNSpace(), geometry is empty !", "computeVertexTBNSpace") )
		{
			return false;
		}

		/* The checks above are those of the tangent step: it cannot fail now. */
		this->computeVertexTangent();

		this->averageTriangleNormals();

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::updateProperties () noexcept
	{
		// Without this exit, front() below would be called on an empty list, which is undefined
		// behaviour.
		if ( m_vertices.empty() )
		{
			m_boundingBox = emptyBox();
			m_boundingSphere = {};

			return true;
		}

		auto minimum = m_vertices.front().position;
		auto maximum = minimum;

		for ( const auto & vertex : m_vertices )
		{
			minimum = Vector3::min(minimum, vertex.position);
			maximum = Vector3::max(maximum, vertex.position);
		}

		m_boundingBox = {maximum, minimum};

		const auto centre = (minimum + maximum) / vertex_data_t(2);
		vertex_data_t radius = 0;

		// The sphere is centred on the box but reaches only to the farthest vertex, not to the box
		// corners. Vertices (±1,0,0) and (0,±1,0) give a radius of 1, where the corners would give
		// about 1.41.
		for ( const auto & vertex : m_vertices )
		{
			radius = std::max(radius, Vector3::distance(centre, vertex.position));
		}

		m_boundingSphere = {centre, radius};

		return true;
	}

	// With update false the bounds keep describing the old positions until updateProperties() is
	// called.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::transform (const Matrix4 & matrix, bool update)
	{
		// Elements 12 to 14 hold the translation. Only the sign of the determinant is used,
		// negative meaning that the matrix mirrors.
		auto linear = matrix;
		linear[12] = 0;
		linear[13] = 0;
		linear[14] = 0;

		const auto determinant = linear.determinant();
		const vertex_data_t sign = determinant < 0 ? -1 : 1;

		/* The cofactor matrix of the upper-left 3 × 3 part (|det| times its inverse transpose), signed:
		 * its columns are the cross products of the other two columns. */
		const Vector3 column0{matrix[0], matrix[1], matrix[2]};
		const Vector3 column1{matrix[4], matrix[5], matrix[6]};
		const Vector3 column2{matrix[8], matrix[9], matrix[10]};
		// Normals must stay perpendicular to the surface under uneven scaling. Scaling X by 2
		// gives columns (1,0,0), (0,2,0), (0,0,2): a normal along (1,1,0) becomes (1,2,0), still
		// perpendicular to the surface direction (1,-1,0), now (2,-1,0). Nothing is divided by the
		// determinant, and the sign keeps a mirrored normal on its own side of the surface.
		const auto cofactor0 = Vector3::crossProduct(column1, column2) * sign;
		const auto cofactor1 = Vector3::crossProduct(column2, column0) * sign;
		const auto cofactor2 = Vector3::crossProduct(column0, column1) * sign;

		for ( auto & vertex : m_vertices )
		{
			vertex.position = matrix.transformPoint(vertex.position);

			const auto & n = vertex.normal;
			const auto normal = normalize(cofactor0 * n[0] + cofactor1 * n[1] + cofactor2 * n[2]);
			auto tangent = matrix.transformDirection(vertex.tangent);

			// The transformed tangent may no longer be perpendicular to the new normal, so its
			// part along that normal is removed before normalising.
			tangent = normalize(tangent - normal * Vector3::dotProduct(tangent, normal));

			vertex.normal = normal;
			vertex.tangent = tangent;

			if ( determinant < 0 )
			{
				// A mirror reverses the cross product of normal and tangent, so the handedness
				// changes sign to keep the third axis on the transformed surface.
				vertex.handedness = -vertex.handedness;
			}
		}

		if ( update )
		{
			this->updateProperties();
		}

		return true;
	}

	// Empty lists pass. Only vertices and colours are examined, not the values stored on the
	// triangles.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::hasOnlyFiniteData () const noexcept
	{
		const auto vertexFinite = [] (const Vertex & vertex) {
			return vertex.position.isFinite() && vertex.tangent.isFinite() && vertex.normal.isFinite() && vertex.textureCoordinates.isFinite() && vertex.secondaryTextureCoordinates.isFinite() && vertex.weights.isFinite() && std::isfinite(vertex.handedness);
		};

		return std::all_of(m_vertices.begin(), m_vertices.end(), vertexFinite) && std::all_of(m_vertexColors.begin(), m_vertexColors.end(), [] (const Color & color) { return color.isFinite(); });
	}

	// Silent, noexcept counterpart of trianglesReferToVertices(). Colour indices are compared only
	// when withColors is set; then an empty colour list fails as soon as there is one triangle.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::triangleIndicesValid (bool withColors) const noexcept
	{
		const auto vertexCount = m_vertices.size();
		const auto colorCount = m_vertexColors.size();

		return std::all_of(m_triangles.begin(), m_triangles.end(), [&] (const Triangle & triangle) {
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				if ( triangle.vertexIndices[corner] >= vertexCount || (withColors && triangle.vertexColorIndices[corner] >= colorCount) )
				{
					return false;
				}
			}

			return true;
		});
	}
}
