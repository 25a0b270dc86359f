/* The decimator's run: the checks of the source, the welding of its vertices and the working records, then the
 * steps of the other parts in order. */

#include "ShapeDecimator.hpp"

#include "CollapseQueue.hpp"

namespace Ovl::Base::VertexFactory
{
	// Validates a source shape, turns it into welded working records and drives the collapse down
	// to a target triangle count, then optionally bakes a normal map. Positions become integer
	// grid keys, the keys become dense welded numbers, and those numbers index the vertex records,
	// their adjacency lists and the corner texture table. The records and the arena behind their
	// lists live only for one call, while the baked map stays in the object. The steps must run in
	// the written order, since each reads what the previous one filled in. A failed check or a
	// stop request ends the run with an empty shape.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::ShapeType
	ShapeDecimator< vertex_data_t, index_data_t >::decimate () const
	{
		const auto & sourceTriangles = m_source.triangles();

		if ( sourceTriangles.empty() || m_targetRatio >= 1.0F )
		{
			return m_source;
		}

		const auto vertexCount = m_source.vertices().size();

		/* Vertices and triangle corners are numbered in 32 bits. */
		if ( vertexCount > std::numeric_limits< uint32_t >::max() || sourceTriangles.size() > std::numeric_limits< uint32_t >::max() / 3 )
		{
			Logging::log(Severity::Error, ClassId, "ShapeDecimator::decimate(), the shape is too large to be decimated !");

			return {};
		}

		// Later steps index the vertex array with these values without checking them, so every
		// index is verified before any welding starts.
		for ( const auto & triangle : sourceTriangles )
		{
			for ( const auto index : triangle.vertexIndices )
			{
				if ( index >= vertexCount )
				{
					Logging::log(Severity::Error, ClassId, "ShapeDecimator::decimate(), a source triangle refers to a vertex that does not exist !");

					return {};
				}
			}
		}

		WorkMesh mesh;

		if ( !this->buildWorkMesh(mesh) )
		{
			return {};
		}

		const auto triangleCount = sourceTriangles.size();
		const auto target = targetTriangleCount(triangleCount, m_targetRatio);

		// Declared before the records because their lists keep raw pointers into its blocks.
		// Nothing is freed list by list: the arena releases everything at once when the call
		// returns, on the early exits too.
		std::pmr::monotonic_buffer_resource arena{largePageResource()};
		VertexList vertexData;
		TriangleList triangleData;

		if ( !this->initializeData(mesh, &arena, vertexData, triangleData) )
		{
			return {};
		}

		// The table keeps references to the source and the mesh, so both must stay alive until the
		// output has been built.
		const CornerUVTable cornerTable{m_source, mesh, &arena, m_stopToken};

		if ( cornerTable.cancelled )
		{
			return {};
		}

		CollapseQueue queue;

		// Short-circuit order matters: the penalties are added to the initial quadrics, and only
		// then is the queue filled, because a candidate reads the quadrics of its two ends.
		if ( !this->computeInitialQuadrics(vertexData, triangleData) || !this->applyBoundaryAndSeamPenalties(vertexData, triangleData) || !this->buildCollapseQueue(vertexData, triangleData, queue, arena) )
		{
			return {};
		}

		if ( !this->collapse(vertexData, triangleData, cornerTable, queue, arena, triangleCount, target) || m_stopToken.stop_requested() )
		{
			return {};
		}

		auto output = this->buildOutputShape(vertexData, triangleData, cornerTable);

		// The output step has no way to report a stop, so the token is read again here before its
		// shape is used.
		if ( m_stopToken.stop_requested() )
		{
			return {};
		}

		// The bake needs texture coordinates of the low shape inside the unit square, hence the
		// lightmap step first. It works on the output itself, so the returned shape and the map
		// share the same coordinates.
		if ( m_normalMapSize != 0 )
		{
			ShapeProcessor< vertex_data_t, index_data_t > processor{&output, vertex_data_t(0.0001)};
			processor.generateLightmapUV(vertex_data_t(0.002));

			m_normalMap = this->bakeNormalMap(output, m_normalMapSize);
		}

		if ( m_stopToken.stop_requested() )
		{
			return {};
		}

		return output;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	size_t
	ShapeDecimator< vertex_data_t, index_data_t >::targetTriangleCount (size_t triangleCount, float targetRatio) noexcept
	{
		// For example, 1000 triangles at 0.25 give 250, while 10 at 0.1 give 1, which is raised to
		// 4.
		const auto wanted = std::round(static_cast< float >(triangleCount) * targetRatio);

		// Written as a negation so that a NaN ratio, for which every comparison is false, also
		// ends at 4 and never reaches the integer cast.
		if ( !(wanted >= 4.0F) )
		{
			return 4;
		}

		if ( wanted >= static_cast< float >(triangleCount) )
		{
			return triangleCount;
		}

		return static_cast< size_t >(wanted);
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	int64_t
	ShapeDecimator< vertex_data_t, index_data_t >::weldComponent (vertex_data_t coordinate) noexcept
	{
		// Rounding to a grid, not a distance test: 0.12336 and 0.12344 both give 1234 and weld,
		// whereas 0.00004 and 0.00006 give 0 and 1 and stay apart.
		const auto steps = std::round(coordinate * vertex_data_t(10000));
		// This is 2^63, exact in floating point. The largest int64_t is not exact in float, so the
		// upper bound is this value, excluded.
		constexpr auto limit = vertex_data_t(9223372036854775808.0);

		// Casting NaN or an out-of-range value to an integer is undefined, so all of these share
		// the lowest key instead.
		if ( !(steps >= -limit && steps < limit) )
		{
			return std::numeric_limits< int64_t >::min();
		}

		return static_cast< int64_t >(steps);
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::polledStop (size_t counter) const noexcept
	{
		return counter % PollInterval == 0 && m_stopToken.stop_requested();
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::buildWorkMesh (WorkMesh & mesh) const
	{
		const auto & vertices = m_source.vertices();
		const auto & triangles = m_source.triangles();

		FlatHashMap< WeldKey, uint32_t, WeldKeyHash > welded;

		if ( !welded.reserve(vertices.size(), m_stopToken) )
		{
			return false;
		}

		std::vector< uint32_t > weldOf(vertices.size());

		for ( size_t index = 0; index < vertices.size(); ++index )
		{
			if ( this->polledStop(index) )
			{
				return false;
			}

			const auto & position = vertices[index].position;
			const WeldKey key{weldComponent(position[0]), weldComponent(position[1]), weldComponent(position[2])};
			// The offered number is the next free one and is kept only for a new key, so welded
			// numbers stay dense. If source vertices 0 and 2 coincide, the representatives are {0,
			// 1} and weldOf is {0, 1, 0}.
			const auto [slot, inserted] = welded.tryEmplace(key, static_cast< uint32_t >(mesh.representatives.size()));

			if ( inserted )
			{
				mesh.representatives.push_back(static_cast< uint32_t >(index));
			}

			weldOf[index] = *slot;
		}

		mesh.corners.resize(3 * triangles.size());

		for ( size_t triangle = 0; triangle < triangles.size(); ++triangle )
		{
			if ( this->polledStop(triangle) )
			{
				return false;
			}

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				mesh.corners[3 * triangle + corner] = weldOf[triangles[triangle].vertexIndices[corner]];
			}
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::initializeData (const WorkMesh & mesh, std::pmr::memory_resource * arena, VertexList & vertexData, TriangleList & triangleData) const
	{
		const auto & vertices = m_source.vertices();
		const auto & groups = m_source.groups();
		const auto triangleCount = mesh.corners.size() / 3;
		// Runs on through both loops, so polling keeps its spacing: with 5000 vertices, the stop
		// after 4096 is at 8192, which is triangle 3192.
		size_t counter = 0;

		vertexData.resize(mesh.representatives.size());

		for ( size_t index = 0; index < vertexData.size(); ++index, ++counter )
		{
			if ( this->polledStop(counter) )
			{
				return false;
			}

			auto & vertex = vertexData[index];
			vertex.position = vertices[mesh.representatives[index]].position;
			vertex.sourceIndex = mesh.representatives[index];
		}

		/* The group of each triangle: where ranges overlap the later group wins, outside every range 0. */
		std::vector< uint32_t > groupOf(triangleCount, 0);

		for ( size_t group = 0; group < groups.size(); ++group )
		{
			// Clamping both ends keeps the fill inside the array: with 10 triangles, a group
			// starting at 8 with 5 triangles covers only 8 and 9.
			const auto first = std::min< size_t >(groups[group].first, triangleCount);
			const auto last = std::min< size_t >(first + groups[group].second, triangleCount);

			std::fill(groupOf.begin() + static_cast< ptrdiff_t >(first), groupOf.begin() + static_cast< ptrdiff_t >(last), static_cast< uint32_t >(group));
		}

		triangleData.resize(triangleCount);

		for ( size_t index = 0; index < triangleCount; ++index, ++counter )
		{
			if ( this->polledStop(counter) )
			{
				return false;
			}

			auto & triangle = triangleData[index];
			triangle.corners = {mesh.corners[3 * index], mesh.corners[3 * index + 1], mesh.corners[3 * index + 2]};
			triangle.group = groupOf[index];
			// Welding can merge two corners of a triangle. It is then marked instead of erased,
			// because a triangle's index must remain that of its source, and it is kept out of the
			// adjacency lists so that no vertex neighbours itself.
			triangle.removed = triangle.corners[0] == triangle.corners[1] || triangle.corners[1] == triangle.corners[2] || triangle.corners[0] == triangle.corners[2];

			if ( triangle.removed )
			{
				continue;
			}

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				auto & vertex = vertexData[triangle.corners[corner]];

				insertUnique(vertex.triangles, static_cast< uint32_t >(index), *arena);

				for ( size_t other = 0; other < 3; ++other )
				{
					if ( other != corner )
					{
						// Triangles sharing an edge offer the same neighbour twice: (0, 1, 2) and
						// (0, 2, 3) must leave vertex 0 with 1, 2, 3, since the link condition
						// counts shared neighbours.
						insertUnique(vertex.neighbours, triangle.corners[other], *arena);
					}
				}
			}
		}

		return true;
	}

	/* The class with the members of the header and of this file; each part file (ShapeDecimator.Concern.cpp)
	 * instantiates its own members. */
	template class ShapeDecimator< float, uint32_t >;
}
