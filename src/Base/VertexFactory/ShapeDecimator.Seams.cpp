/* What the decimator holds in place: the penalty quadrics of open boundaries, texture seams and group borders,
 * and the test that keeps a collapse from folding a triangle over in texture space. */

#include "ShapeDecimator.hpp"

#include <numeric>

namespace Ovl::Base::VertexFactory
{
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::applyBoundaryAndSeamPenalties (VertexList & vertexData, const TriangleList & triangleData) const
	{
		const auto weight = static_cast< double >(m_penaltyWeight);
		const auto & sourceTriangles = m_source.triangles();
		const auto & sourceVertices = m_source.vertices();

		/* Boundary edges: the corner edges (triangle t, corner c: from corner c to corner c + 1, 3t + c) whose undirected
		 * edge no other corner edge shares, degenerate triangles included. The corner edges are grouped by their
		 * lower vertex (a counting sort), each group sorted by the other vertex, and a run of one is a boundary edge. */
		struct CornerEdge
		{
			uint32_t other{0};
			uint32_t id{0};
		};

		const auto lower = [&triangleData] (uint32_t id) {
			const auto & corners = triangleData[id / 3].corners;

			return std::min(corners[id % 3], corners[(id % 3 + 1) % 3]);
		};
		const auto upper = [&triangleData] (uint32_t id) {
			const auto & corners = triangleData[id / 3].corners;

			return std::max(corners[id % 3], corners[(id % 3 + 1) % 3]);
		};
		const auto cornerEdgeCount = static_cast< uint32_t >(3 * triangleData.size());
		std::vector< uint32_t, LargePageAllocator< uint32_t > > groupStart(vertexData.size() + 1, 0);
		size_t counter = 0;

		for ( uint32_t id = 0; id < cornerEdgeCount; ++id )
		{
			if ( this->polledStop(counter++) )
			{
				return false;
			}

			++groupStart[lower(id) + 1];
		}

		std::partial_sum(groupStart.begin(), groupStart.end(), groupStart.begin());

		std::vector< CornerEdge, LargePageAllocator< CornerEdge > > grouped(cornerEdgeCount);

		{
			std::vector< uint32_t, LargePageAllocator< uint32_t > > fill(groupStart.begin(), groupStart.end() - 1);

			for ( uint32_t id = 0; id < cornerEdgeCount; ++id )
			{
				grouped[fill[lower(id)]++] = {upper(id), id};
			}
		}

		std::vector< uint32_t > boundary;

		for ( size_t vertex = 0; vertex < vertexData.size(); ++vertex )
		{
			if ( this->polledStop(counter++) )
			{
				return false;
			}

			const auto begin = grouped.begin() + groupStart[vertex];
			const auto end = grouped.begin() + groupStart[vertex + 1];

			std::sort(begin, end, [] (const CornerEdge & lhs, const CornerEdge & rhs) {
				return lhs.other < rhs.other;
			});

			for ( auto run = begin; run != end; )
			{
				const auto next = std::find_if(run, end, [run] (const CornerEdge & edge) {
					return edge.other != run->other;
				});

				if ( next - run == 1 )
				{
					boundary.push_back(run->id);
				}

				run = next;
			}
		}

		/* Each boundary edge pulls both its ends towards the plane through it, perpendicular to its triangle; the
		 * planes are added in triangle order. */
		std::sort(boundary.begin(), boundary.end());

		for ( const auto id : boundary )
		{
			const auto & corners = triangleData[id / 3].corners;
			const auto first = corners[id % 3];
			const auto second = corners[(id % 3 + 1) % 3];
			auto & a = vertexData[first];
			auto & b = vertexData[second];
			const auto direction = (b.position - a.position).normalized();
			const auto faceNormal = this->boundaryFaceNormal(vertexData, triangleData, first, second);
			auto c = Vector3::crossProduct(direction, faceNormal);

			if ( c.squaredLength() <= direction.squaredLength() * faceNormal.squaredLength() * DegenerateRatio )
			{
				continue;
			}

			c = c.normalized();

			const auto d = -(static_cast< double >(c[0]) * a.position[0] + static_cast< double >(c[1]) * a.position[1] + static_cast< double >(c[2]) * a.position[2]);
			const auto quadric = Quadric::plane(c[0], c[1], c[2], d).scaled(weight);

			a.quadric += quadric;
			b.quadric += quadric;
		}

		for ( uint32_t index = 0; index < vertexData.size(); ++index )
		{
			if ( this->polledStop(counter++) )
			{
				return false;
			}

			auto & vertex = vertexData[index];

			if ( vertex.triangles.size < 2 )
			{
				continue;
			}

			bool seam = false;
			const auto firstGroup = triangleData[vertex.triangles[0]].group;
			Vector3 firstUV;

			for ( uint32_t position = 0; position < vertex.triangles.size && !seam; ++position )
			{
				const auto triangleIndex = vertex.triangles[position];
				const auto & triangle = triangleData[triangleIndex];

				if ( triangle.group != firstGroup )
				{
					seam = true;

					break;
				}

				const auto corner = static_cast< size_t >(std::find(triangle.corners.begin(), triangle.corners.end(), index) - triangle.corners.begin());
				const auto & uv = sourceVertices[sourceTriangles[triangleIndex].vertexIndices[corner]].textureCoordinates;

				if ( position == 0 )
				{
					firstUV = uv;
				}
				else if ( Vector3::distanceSquared(uv, firstUV) > vertex_data_t(1e-6) )
				{
					seam = true;
				}
			}

			if ( !seam )
			{
				continue;
			}

			const auto px = static_cast< double >(vertex.position[0]);
			const auto py = static_cast< double >(vertex.position[1]);
			const auto pz = static_cast< double >(vertex.position[2]);
			auto & q = vertex.quadric.q;

			q[0] += weight;
			q[4] += weight;
			q[7] += weight;
			q[3] -= weight * px;
			q[6] -= weight * py;
			q[8] -= weight * pz;
			q[9] += weight * (px * px + py * py + pz * pz);
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::Vector3
	ShapeDecimator< vertex_data_t, index_data_t >::boundaryFaceNormal (const VertexList & vertexData, const TriangleList & triangleData, uint32_t a, uint32_t b) noexcept
	{
		for ( const auto triangleIndex : vertexData[a].triangles )
		{
			const auto & corners = triangleData[triangleIndex].corners;

			if ( std::find(corners.begin(), corners.end(), b) == corners.end() )
			{
				continue;
			}

			const auto normal = Vector3::normal(vertexData[corners[0]].position, vertexData[corners[1]].position, vertexData[corners[2]].position);

			if ( std::abs(normal[0]) > UsableComponent || std::abs(normal[1]) > UsableComponent || std::abs(normal[2]) > UsableComponent )
			{
				return normal;
			}
		}

		return {0, 1, 0};
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::checkUVFoldOver (const VertexList & vertexData, const TriangleList & triangleData, const CornerUVTable & cornerTable, uint32_t first, uint32_t second) const
	{
		const auto & sourceTriangles = m_source.triangles();

		for ( const auto triangleIndex : vertexData[second].triangles )
		{
			const auto & triangle = triangleData[triangleIndex];

			if ( triangle.removed || std::find(triangle.corners.begin(), triangle.corners.end(), first) != triangle.corners.end() )
			{
				continue;
			}

			std::array< Vector3, 3 > before;
			std::array< Vector3, 3 > after;

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto sourceCorner = [&sourceTriangles, triangleIndex, corner] {
					return sourceTriangles[triangleIndex].vertexIndices[corner];
				};

				before[corner] = cornerTable.nearestCoordinates(triangle.corners[corner], sourceCorner);
				after[corner] = triangle.corners[corner] == second ? cornerTable.nearestCoordinates(first, sourceCorner) : before[corner];
			}

			const auto areaBefore = doubledUVArea(before);

			if ( areaBefore == 0 )
			{
				continue;
			}

			const auto areaAfter = doubledUVArea(after);

			if ( areaAfter == 0 || (areaAfter > 0) != (areaBefore > 0) )
			{
				return true;
			}
		}

		return false;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	vertex_data_t
	ShapeDecimator< vertex_data_t, index_data_t >::doubledUVArea (const std::array< Vector3, 3 > & uv) noexcept
	{
		return (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1]);
	}

	/* This part's members, for the one set of types the decimator is built for. */
	template bool ShapeDecimator< float, uint32_t >::applyBoundaryAndSeamPenalties (VertexList &, const TriangleList &) const;
	template ShapeDecimator< float, uint32_t >::Vector3 ShapeDecimator< float, uint32_t >::boundaryFaceNormal (const VertexList &, const TriangleList &, uint32_t, uint32_t) noexcept;
	template bool ShapeDecimator< float, uint32_t >::checkUVFoldOver (const VertexList &, const TriangleList &, const CornerUVTable &, uint32_t, uint32_t) const;
	template float ShapeDecimator< float, uint32_t >::doubledUVArea (const std::array< Vector3, 3 > &) noexcept;
}
