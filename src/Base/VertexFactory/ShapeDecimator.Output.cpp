/* The decimator's reduced shape: a vertex per welded vertex and texture variant, carrying its representative's
 * attributes, the kept triangles grouped as in the source, and the orientation taken from the source normals. */

#include "ShapeDecimator.hpp"

namespace Ovl::Base::VertexFactory
{
	namespace
	{
		/* Values and indices of the same width, a 16-byte register of each (GCC's vector extension: per-lane IEEE operations). */
		template< typename value_t >
		struct SampleLanes;

		template<>
		struct SampleLanes< float >
		{
			using Lane = uint32_t;
			typedef float Values __attribute__((vector_size(16)));
			typedef uint32_t Indices __attribute__((vector_size(16)));
		};

		template<>
		struct SampleLanes< double >
		{
			using Lane = uint64_t;
			typedef double Values __attribute__((vector_size(16)));
			typedef uint64_t Indices __attribute__((vector_size(16)));
		};
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::ShapeType
	ShapeDecimator< vertex_data_t, index_data_t >::buildOutputShape (const VertexList & vertexData, const TriangleList & triangleData, const CornerUVTable & cornerTable) const
	{
		const auto & sourceVertices = m_source.vertices();
		const auto & sourceTriangles = m_source.triangles();

		FlatHashMap< OutputVertexKey, uint32_t, OutputVertexKeyHash > outputIndex;
		const auto liveCount = static_cast< size_t >(std::count_if(triangleData.begin(), triangleData.end(), [] (const TriangleData & triangle) {
			return !triangle.removed;
		}));

		/* A closed surface has about half as many vertices as triangles: one entry per kept triangle leaves room for seams. */
		if ( !outputIndex.reserve(liveCount, m_stopToken) )
		{
			return {};
		}

		ShapeType output;
		auto & vertices = output.vertices();
		std::vector< std::array< uint32_t, 3 > > outputCorners(triangleData.size());

		for ( size_t index = 0; index < triangleData.size(); ++index )
		{
			if ( this->polledStop(index) )
			{
				return {};
			}

			const auto & triangle = triangleData[index];

			if ( triangle.removed )
			{
				continue;
			}

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto welded = triangle.corners[corner];
				const auto sourceCorner = sourceTriangles[index].vertexIndices[corner];
				const auto & representative = sourceVertices[vertexData[welded].sourceIndex];

				uint64_t variant = 0;
				Vector3 uv = representative.textureCoordinates;

				if ( cornerTable.hasVariants(welded) )
				{
					variant = cornerTable.nearestVariant(welded, sourceCorner);
					uv = cornerTable.variant(welded, static_cast< uint32_t >(variant));
				}

				const auto [slot, inserted] = outputIndex.tryEmplace(OutputVertexKey{welded, variant}, static_cast< uint32_t >(vertices.size()));

				if ( inserted )
				{
					ShapeVertex< vertex_data_t > vertex;
					vertex.position = vertexData[welded].position;
					vertex.tangent = representative.tangent;
					vertex.normal = representative.normal;
					vertex.handedness = representative.handedness;
					vertex.textureCoordinates = uv;
					/* A level of detail of a skinned mesh must still follow its joints. */
					vertex.influences = representative.influences;
					vertex.weights = representative.weights;
					vertex.secondaryTextureCoordinates = {0, 0};
					vertices.push_back(vertex);
				}

				outputCorners[index][corner] = *slot;
			}
		}

		output.setHasTextureCoordinates(true);

		std::vector< uint32_t > kept;
		kept.reserve(liveCount);

		for ( uint32_t index = 0; index < triangleData.size(); ++index )
		{
			if ( !triangleData[index].removed )
			{
				kept.push_back(index);
			}
		}

		std::stable_sort(kept.begin(), kept.end(), [&triangleData] (uint32_t lhs, uint32_t rhs) {
			return triangleData[lhs].group < triangleData[rhs].group;
		});

		auto & triangles = output.triangles();
		auto & groups = output.groups();
		triangles.reserve(kept.size());
		groups.clear();

		for ( size_t order = 0; order < kept.size(); ++order )
		{
			if ( this->polledStop(order) )
			{
				return {};
			}

			const auto group = triangleData[kept[order]].group;

			if ( order == 0 || group != triangleData[kept[order - 1]].group )
			{
				groups.push_back({static_cast< uint32_t >(order), 0});
			}

			ShapeTriangle< vertex_data_t, index_data_t > triangle;

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				triangle.vertexIndices[corner] = outputCorners[kept[order]][corner];
				triangle.vertexColorIndices[corner] = output.saveVertexColor({0, 0, 0, 0});
			}

			triangles.push_back(triangle);
			++groups.back().second;
		}

		output.computeTriangleTBNSpace();
		output.computeVertexTBNSpace();

		if ( !this->checkOrientation(output) )
		{
			return {};
		}

		output.updateProperties();

		return output;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::checkOrientation (ShapeType & output) const
	{
		auto & vertices = output.vertices();
		const auto & sourceVertices = m_source.vertices();
		const auto count = vertices.size();
		const auto samples = std::min< size_t >(count, 100);

		/* One pass over the source for all samples: each keeps the first source vertex at its smallest distance. The
		 * samples are laid out by component in vectors of the machine's 16-byte registers (the padding samples are
		 * NaN, never closer than anything); each lane computes Vector3::distanceSquared's operations in its order. */
		using Lane = typename SampleLanes< vertex_data_t >::Lane;
		using Values = typename SampleLanes< vertex_data_t >::Values;
		using Indices = typename SampleLanes< vertex_data_t >::Indices;
		constexpr size_t Width{16 / sizeof(vertex_data_t)};
		constexpr size_t Groups{(100 + Width - 1) / Width};

		const auto NaN = std::numeric_limits< vertex_data_t >::quiet_NaN();
		std::array< Values, Groups > sampleX;
		std::array< Values, Groups > sampleY;
		std::array< Values, Groups > sampleZ;
		std::array< Values, Groups > nearestDistance;
		std::array< Indices, Groups > nearestIndex;

		for ( size_t group = 0; group < Groups; ++group )
		{
			for ( size_t lane = 0; lane < Width; ++lane )
			{
				const auto sample = group * Width + lane;
				const auto position = sample < samples ? vertices[sample * count / samples].position : Vector3{NaN, NaN, NaN};

				sampleX[group][lane] = position[0];
				sampleY[group][lane] = position[1];
				sampleZ[group][lane] = position[2];
				nearestDistance[group][lane] = std::numeric_limits< vertex_data_t >::infinity();
				nearestIndex[group][lane] = 0;
			}
		}

		for ( size_t index = 0; index < sourceVertices.size(); ++index )
		{
			if ( this->polledStop(index) )
			{
				return false;
			}

			const auto & position = sourceVertices[index].position;
			const auto x = position[0];
			const auto y = position[1];
			const auto z = position[2];
			const auto current = static_cast< Lane >(index);

			for ( size_t group = 0; group < Groups; ++group )
			{
				const auto dx = sampleX[group] - x;
				const auto dy = sampleY[group] - y;
				const auto dz = sampleZ[group] - z;
				const auto distance = dx * dx + dy * dy + dz * dz;
				const auto closer = distance < nearestDistance[group];

				nearestDistance[group] = closer ? distance : nearestDistance[group];
				nearestIndex[group] = closer ? Indices{} + current : nearestIndex[group];
			}
		}

		const auto nearest = [&nearestIndex] (size_t sample) {
			return static_cast< size_t >(nearestIndex[sample / Width][sample % Width]);
		};

		size_t agree = 0;
		size_t disagree = 0;

		for ( size_t sample = 0; sample < samples; ++sample )
		{
			if ( Vector3::dotProduct(vertices[sample * count / samples].normal, sourceVertices[nearest(sample)].normal) > 0 )
			{
				++agree;
			}
			else
			{
				++disagree;
			}
		}

		if ( agree < disagree )
		{
			for ( auto & vertex : vertices )
			{
				vertex.normal = -vertex.normal;
			}

			for ( auto & triangle : output.triangles() )
			{
				triangle.normal = -triangle.normal;
			}
		}

		return true;
	}

	/* This part's members, for the one set of types the decimator is built for. */
	template ShapeDecimator< float, uint32_t >::ShapeType ShapeDecimator< float, uint32_t >::buildOutputShape (const VertexList &, const TriangleList &, const CornerUVTable &) const;
	template bool ShapeDecimator< float, uint32_t >::checkOrientation (ShapeType &) const;
}
