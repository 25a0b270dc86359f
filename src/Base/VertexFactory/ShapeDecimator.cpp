#include "ShapeDecimator.hpp"

#include <numeric>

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

		std::pmr::monotonic_buffer_resource arena{largePageResource()};
		VertexList vertexData;
		TriangleList triangleData;

		if ( !this->initializeData(mesh, &arena, vertexData, triangleData) )
		{
			return {};
		}

		const CornerUVTable cornerTable{m_source, mesh, &arena, m_stopToken};

		if ( cornerTable.cancelled )
		{
			return {};
		}

		CollapseQueue queue;

		if ( !this->computeInitialQuadrics(vertexData, triangleData) || !this->applyBoundaryAndSeamPenalties(vertexData, triangleData) || !this->buildCollapseQueue(vertexData, triangleData, queue, arena) )
		{
			return {};
		}

		if ( !this->collapse(vertexData, triangleData, cornerTable, queue, arena, triangleCount, target) || m_stopToken.stop_requested() )
		{
			return {};
		}

		auto output = this->buildOutputShape(vertexData, triangleData, cornerTable);

		if ( m_stopToken.stop_requested() )
		{
			return {};
		}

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
	typename ShapeDecimator< vertex_data_t, index_data_t >::NormalMap
	ShapeDecimator< vertex_data_t, index_data_t >::bakeNormalMap (const ShapeType & low, uint32_t size) const
	{
		NormalMap map{size, size, PixelFactory::ChannelMode::RGBA, PixelFactory::Color< float >{0.5F, 0.5F, 1.0F, 1.0F}};

		if ( !map.isValid() )
		{
			return {};
		}

		CellGrid detailGrid;
		CellGrid uvGrid;

		if ( !this->fillDetailGrid(detailGrid) || !fillUVGrid(low, uvGrid, m_stopToken) )
		{
			return {};
		}

		const BakeContext context{low, detailGrid, uvGrid, map.data().data(), size};

		if ( m_threadPool != nullptr )
		{
			m_threadPool->parallelFor(uint32_t{0}, size, [this, &context] (uint32_t row) {
				this->bakeRow(context, row);
			}, uint32_t{1});
		}
		else
		{
			for ( uint32_t row = 0; row < size; ++row )
			{
				this->bakeRow(context, row);
			}
		}

		dilateNormalMap(map, DilationIterations);

		if ( m_stopToken.stop_requested() )
		{
			return {};
		}

		return map;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	void
	ShapeDecimator< vertex_data_t, index_data_t >::dilateNormalMap (NormalMap & map, uint32_t iterations)
	{
		const auto channels = map.channelCount();

		if ( !map.isValid() || channels < 3 || iterations == 0 )
		{
			return;
		}

		const auto width = static_cast< int64_t >(map.width());
		const auto height = static_cast< int64_t >(map.height());
		auto & pixels = map.data();

		std::vector< uint8_t > filled(static_cast< size_t >(width * height));

		for ( size_t pixel = 0; pixel < filled.size(); ++pixel )
		{
			const auto * texel = pixels.data() + pixel * channels;

			filled[pixel] = !(texel[0] == 128 && texel[1] == 128 && texel[2] == 255);
		}

		constexpr std::array< std::array< int64_t, 2 >, 8 > neighbours{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

		for ( uint32_t iteration = 0; iteration < iterations; ++iteration )
		{
			auto nextPixels = pixels;
			auto nextFilled = filled;

			for ( int64_t row = 0; row < height; ++row )
			{
				for ( int64_t column = 0; column < width; ++column )
				{
					const auto pixel = static_cast< size_t >(row * width + column);

					if ( filled[pixel] )
					{
						continue;
					}

					for ( const auto & [rowOffset, columnOffset] : neighbours )
					{
						const auto neighbourRow = row + rowOffset;
						const auto neighbourColumn = column + columnOffset;

						if ( neighbourRow < 0 || neighbourRow >= height || neighbourColumn < 0 || neighbourColumn >= width )
						{
							continue;
						}

						const auto neighbour = static_cast< size_t >(neighbourRow * width + neighbourColumn);

						if ( filled[neighbour] )
						{
							std::copy_n(pixels.data() + neighbour * channels, channels, nextPixels.data() + pixel * channels);
							nextFilled[pixel] = 1;

							break;
						}
					}
				}
			}

			pixels = std::move(nextPixels);
			filled = std::move(nextFilled);
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	size_t
	ShapeDecimator< vertex_data_t, index_data_t >::targetTriangleCount (size_t triangleCount, float targetRatio) noexcept
	{
		const auto wanted = std::round(static_cast< float >(triangleCount) * targetRatio);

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
	typename ShapeDecimator< vertex_data_t, index_data_t >::Vector3
	ShapeDecimator< vertex_data_t, index_data_t >::computeOptimalPosition (const Quadric & quadric, const Vector3 & p1, const Vector3 & p2) noexcept
	{
		const auto & q = quadric.q;
		const auto mid = (p1 + p2) * vertex_data_t(0.5);
		const auto trace = q[0] + q[4] + q[7];

		if ( trace > 0 )
		{
			/* A = [[q0, q1, q2], [q1, q4, q5], [q2, q5, q7]], symmetric: its cofactors form the inverse numerator. */
			const auto c00 = q[4] * q[7] - q[5] * q[5];
			const auto c01 = q[2] * q[5] - q[1] * q[7];
			const auto c02 = q[1] * q[5] - q[2] * q[4];
			const auto c11 = q[0] * q[7] - q[2] * q[2];
			const auto c12 = q[1] * q[2] - q[0] * q[5];
			const auto c22 = q[0] * q[4] - q[1] * q[1];
			const auto det = q[0] * c00 + q[1] * c01 + q[2] * c02;

			if ( std::abs(det) > 1e-10 * trace * trace * trace )
			{
				const auto bx = -q[3];
				const auto by = -q[6];
				const auto bz = -q[8];
				const Vector3 x{
					static_cast< vertex_data_t >((c00 * bx + c01 * by + c02 * bz) / det),
					static_cast< vertex_data_t >((c01 * bx + c11 * by + c12 * bz) / det),
					static_cast< vertex_data_t >((c02 * bx + c12 * by + c22 * bz) / det)
				};

				if ( 4 * (p2 - p1).squaredLength() >= (x - mid).squaredLength() )
				{
					return x;
				}
			}
		}

		const auto cost1 = evaluateQuadric(quadric, p1);
		const auto costMid = evaluateQuadric(quadric, mid);
		const auto cost2 = evaluateQuadric(quadric, p2);

		if ( costMid <= cost1 && costMid <= cost2 )
		{
			return mid;
		}

		return cost1 <= cost2 ? p1 : p2;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	int64_t
	ShapeDecimator< vertex_data_t, index_data_t >::weldComponent (vertex_data_t coordinate) noexcept
	{
		const auto steps = std::round(coordinate * vertex_data_t(10000));
		constexpr auto limit = vertex_data_t(9223372036854775808.0);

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
						insertUnique(vertex.neighbours, triangle.corners[other], *arena);
					}
				}
			}
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::computeInitialQuadrics (VertexList & vertexData, const TriangleList & triangleData) const
	{
		for ( size_t index = 0; index < triangleData.size(); ++index )
		{
			if ( this->polledStop(index) )
			{
				return false;
			}

			const auto & corners = triangleData[index].corners;
			const auto & p0 = vertexData[corners[0]].position;
			const auto e1 = vertexData[corners[1]].position - p0;
			const auto e2 = vertexData[corners[2]].position - p0;
			const auto n = Vector3::crossProduct(e1, e2);
			const auto lengthSquared = n.squaredLength();

			if ( lengthSquared <= e1.squaredLength() * e2.squaredLength() * DegenerateRatio )
			{
				continue;
			}

			const auto area = 0.5 * static_cast< double >(std::sqrt(lengthSquared));
			const auto normal = n.normalized();
			const auto d = -(static_cast< double >(normal[0]) * p0[0] + static_cast< double >(normal[1]) * p0[1] + static_cast< double >(normal[2]) * p0[2]);
			const auto quadric = Quadric::plane(normal[0], normal[1], normal[2], d).scaled(area);

			for ( const auto corner : corners )
			{
				vertexData[corner].quadric += quadric;
			}
		}

		return true;
	}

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
	typename ShapeDecimator< vertex_data_t, index_data_t >::Vector3
	ShapeDecimator< vertex_data_t, index_data_t >::collapsePosition (const VertexList & vertexData, uint32_t first, uint32_t second) noexcept
	{
		const auto & a = vertexData[first];
		const auto & b = vertexData[second];

		return computeOptimalPosition(a.quadric + b.quadric, a.position, b.position);
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::CollapseCandidate
	ShapeDecimator< vertex_data_t, index_data_t >::makeCandidate (const VertexList & vertexData, uint32_t first, uint32_t second)
	{
		const auto & a = vertexData[first];
		const auto & b = vertexData[second];
		const auto quadric = a.quadric + b.quadric;
		const auto position = computeOptimalPosition(quadric, a.position, b.position);

		CollapseCandidate candidate;
		candidate.first = first;
		candidate.second = second;
		candidate.cost = evaluateQuadric(quadric, position);
		candidate.tieBreakKey = tieBreakKey(first, second, a.version, b.version);

		return candidate;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::buildCollapseQueue (VertexList & vertexData, const TriangleList & triangleData, CollapseQueue & queue, std::pmr::memory_resource & arena) const
	{
		queue.reserve(2 * triangleData.size());

		/* An edge seen before is in the edge lists of both its ends: the shorter list tells (a fan's centre stays cheap). */
		const auto known = [&vertexData, &queue] (uint32_t a, uint32_t b) {
			const auto & shorter = vertexData[a].edges.size <= vertexData[b].edges.size ? vertexData[a].edges : vertexData[b].edges;

			return std::any_of(shorter.begin(), shorter.end(), [&queue, a, b] (uint32_t edge) {
				const auto & ends = queue.ends(edge);

				return (ends[0] == a && ends[1] == b) || (ends[0] == b && ends[1] == a);
			});
		};

		for ( size_t index = 0; index < triangleData.size(); ++index )
		{
			if ( this->polledStop(index) )
			{
				return false;
			}

			const auto & corners = triangleData[index].corners;

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto a = corners[corner];
				const auto b = corners[(corner + 1) % 3];

				if ( a == b || known(a, b) )
				{
					continue;
				}

				const auto slot = queue.allocate(makeCandidate(vertexData, a, b));

				vertexData[a].edges.pushBack(slot, arena);
				vertexData[b].edges.pushBack(slot, arena);
				queue.append(slot);
			}
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::collapse (VertexList & vertexData, TriangleList & triangleData, const CornerUVTable & cornerTable, CollapseQueue & queue, std::pmr::memory_resource & arena, size_t liveCount, size_t target) const
	{
		size_t pops = 0;
		std::vector< std::pair< uint32_t, uint32_t > > scratch;

		while ( liveCount > target )
		{
			if ( queue.empty() )
			{
				break;
			}

			if ( pops++ % CollapsePollInterval == 0 && m_stopToken.stop_requested() )
			{
				return false;
			}

			/* Every queued candidate is current: a collapse gives the edges around it new candidates at once. */
			const auto slot = queue.pop();
			const auto candidate = queue.candidate(slot);

			auto & first = vertexData[candidate.first];
			auto & second = vertexData[candidate.second];

			/* The records of the next top's ends are asked for now (its slot's line was, by the pop), so that the next
			 * collapse finds them in the cache; the next top is usually the next candidate. */
			if ( !queue.empty() )
			{
				const auto [nextFirst, nextSecond] = queue.ends(queue.top());

				for ( const auto index : {nextFirst, nextSecond} )
				{
					const auto * record = reinterpret_cast< const char * >(&vertexData[index]);

					__builtin_prefetch(record);
					__builtin_prefetch(record + 64);
					__builtin_prefetch(record + 128);
					__builtin_prefetch(record + 192);
				}
			}

			/* The tests read the triangles of both ends and the positions of their neighbours, scattered in memory:
			 * all those lines are asked for at once so that the misses overlap. */
			for ( const auto * end : {&first, &second} )
			{
				for ( const auto triangleIndex : end->triangles )
				{
					__builtin_prefetch(&triangleData[triangleIndex]);
				}

				for ( const auto neighbourIndex : end->neighbours )
				{
					__builtin_prefetch(&vertexData[neighbourIndex].position);
				}

				/* The queue places of the edges, so that their queue entries can be asked for once the tests pass. */
				for ( const auto edge : end->edges )
				{
					queue.prefetchPlace(edge);
				}
			}

			const auto position = collapsePosition(vertexData, candidate.first, candidate.second);

			if ( !this->checkLinkCondition(vertexData, candidate.first, candidate.second) ||
				this->checkMovedTriangles(vertexData, triangleData, candidate.first, candidate.second, position) ||
				this->checkUVFoldOver(vertexData, triangleData, cornerTable, candidate.first, candidate.second) )
			{
				continue;
			}

			/* The collapse rewrites the neighbours' lists, and their new candidates read their quadrics. */
			for ( const auto * end : {&first, &second} )
			{
				for ( const auto neighbourIndex : end->neighbours )
				{
					const auto * record = reinterpret_cast< const char * >(&vertexData[neighbourIndex]);

					/* The quadric's first line, then the lines of the neighbour list. */
					__builtin_prefetch(record);
					__builtin_prefetch(record + 128);
					__builtin_prefetch(record + 192);
				}

				/* Every edge of both ends gets a new candidate or goes: its slot and its queue entry are written. */
				for ( const auto edge : end->edges )
				{
					queue.prefetch(edge);
					queue.prefetchEntry(edge);
				}
			}

			first.position = position;
			first.quadric += second.quadric;

			for ( const auto triangleIndex : second.triangles )
			{
				auto & triangle = triangleData[triangleIndex];

				if ( triangle.removed )
				{
					continue;
				}

				std::replace(triangle.corners.begin(), triangle.corners.end(), candidate.second, candidate.first);

				if ( triangle.corners[0] == triangle.corners[1] || triangle.corners[1] == triangle.corners[2] || triangle.corners[0] == triangle.corners[2] )
				{
					triangle.removed = true;
					--liveCount;
				}
				else
				{
					insertUnique(first.triangles, triangleIndex, arena);
				}
			}

			for ( const auto neighbourIndex : second.neighbours )
			{
				if ( neighbourIndex == candidate.first || vertexData[neighbourIndex].removed )
				{
					continue;
				}

				auto & neighbour = vertexData[neighbourIndex];

				insertUnique(first.neighbours, neighbourIndex, arena);
				eraseValue(neighbour.neighbours, candidate.second);
				insertUnique(neighbour.neighbours, candidate.first, arena);
			}

			eraseValue(first.neighbours, candidate.second);
			first.triangles.eraseIf([&triangleData] (uint32_t triangleIndex) {
				return triangleData[triangleIndex].removed;
			});

			second.removed = true;
			++first.version;

			requeueEdges(vertexData, queue, arena, slot, candidate.first, candidate.second, scratch);
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	void
	ShapeDecimator< vertex_data_t, index_data_t >::requeueEdges (VertexList & vertexData, CollapseQueue & queue, std::pmr::memory_resource & arena, uint32_t collapsedSlot, uint32_t first, uint32_t second, std::vector< std::pair< uint32_t, uint32_t > > & scratch)
	{
		auto & survivor = vertexData[first];
		auto & removed = vertexData[second];

		/* The old edges of both ends but the collapsed one, with their far ends: each can carry one of the survivor's new edges. */
		scratch.clear();

		for ( const auto * list : {&survivor.edges, &removed.edges} )
		{
			for ( const auto edge : *list )
			{
				if ( edge == collapsedSlot )
				{
					continue;
				}

				const auto & [a, b] = queue.ends(edge);

				scratch.push_back({edge, a == first || a == second ? b : a});
			}
		}

		survivor.edges.size = 0;
		removed.edges.size = 0;

		for ( const auto neighbourIndex : survivor.neighbours )
		{
			auto & neighbour = vertexData[neighbourIndex];

			if ( neighbour.removed )
			{
				continue;
			}

			const auto reused = std::find_if(scratch.begin(), scratch.end(), [neighbourIndex] (const std::pair< uint32_t, uint32_t > & entry) {
				return entry.first != Unused && entry.second == neighbourIndex;
			});
			uint32_t edge = 0;

			if ( reused != scratch.end() )
			{
				edge = reused->first;
				reused->first = Unused;
			}
			else
			{
				edge = queue.allocate(CollapseCandidate{});
				neighbour.edges.pushBack(edge, arena);
			}

			survivor.edges.pushBack(edge, arena);
			queue.update(edge, makeCandidate(vertexData, first, neighbourIndex));
		}

		/* Edges left over join a vertex that is no longer a neighbour (or duplicate a kept one): they go. */
		for ( const auto & [edge, farEnd] : scratch )
		{
			if ( edge == Unused )
			{
				continue;
			}

			eraseValue(vertexData[farEnd].edges, edge);
			queue.release(edge);
		}

		queue.release(collapsedSlot);
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::checkLinkCondition (const VertexList & vertexData, uint32_t first, uint32_t second) noexcept
	{
		const auto & secondNeighbours = vertexData[second].neighbours;
		uint32_t shared = 0;

		for ( const auto neighbour : vertexData[first].neighbours )
		{
			if ( neighbour != second && secondNeighbours.contains(neighbour) )
			{
				++shared;
			}
		}

		return shared <= 2;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::checkMovedTriangles (const VertexList & vertexData, const TriangleList & triangleData, uint32_t first, uint32_t second, const Vector3 & position)
	{
		return anyMovingTriangle(vertexData, triangleData, first, second, [&] (const std::array< uint32_t, 3 > & corners, uint32_t moving) {
			const auto & p0 = vertexData[corners[0]].position;
			const auto & p1 = vertexData[corners[1]].position;
			const auto & p2 = vertexData[corners[2]].position;
			const auto & q0 = corners[0] == moving ? position : p0;
			const auto & q1 = corners[1] == moving ? position : p1;
			const auto & q2 = corners[2] == moving ? position : p2;
			const auto before = Vector3::crossProduct(p1 - p0, p2 - p0);
			const auto after = Vector3::crossProduct(q1 - q0, q2 - q0);
			const auto beforeSquared = before.squaredLength();
			const auto afterSquared = after.squaredLength();

			/* Normal flip. */
			if ( beforeSquared < vertex_data_t(1e-20) || afterSquared < vertex_data_t(1e-20) )
			{
				return true;
			}

			if ( Vector3::dotProduct(before, after) / std::sqrt(afterSquared * beforeSquared) < vertex_data_t(0.2) )
			{
				return true;
			}

			/* Sliver, of the moved triangle. */
			const auto perimeter = ((q2 - q1).length() + (q1 - q0).length()) + (q0 - q2).length();

			if ( perimeter < vertex_data_t(1e-10) )
			{
				return true;
			}

			const auto area = vertex_data_t(0.5) * std::sqrt(afterSquared);

			return area * vertex_data_t(6.928203) / (perimeter * perimeter) < vertex_data_t(0.02);
		});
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

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::fillDetailGrid (CellGrid & grid) const
	{
		const auto & box = m_detail.boundingBox();

		grid.resolution = {DetailGridResolution, DetailGridResolution, DetailGridResolution};
		grid.minimum = box.minimum;
		grid.cellSize = (box.maximum - box.minimum) / static_cast< vertex_data_t >(DetailGridResolution);

		return fillGrid(grid, m_detail, &ShapeVertex< vertex_data_t >::position, m_stopToken);
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::fillUVGrid (const ShapeType & low, CellGrid & grid, const std::stop_token & stopToken)
	{
		grid.resolution = {UVGridResolution, UVGridResolution, 1};
		grid.minimum = {0, 0, 0};
		grid.cellSize = Vector3::fill(vertex_data_t(1) / static_cast< vertex_data_t >(UVGridResolution));

		/* One cell deep: the w coordinate always falls into it. */
		return fillGrid(grid, low, &ShapeVertex< vertex_data_t >::textureCoordinates, stopToken);
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::fillGrid (CellGrid & grid, const ShapeType & shape, Vector3 ShapeVertex< vertex_data_t >::*attribute, const std::stop_token & stopToken)
	{
		const auto & vertices = shape.vertices();
		const auto & triangles = shape.triangles();
		const auto itemCount = triangles.size();
		const auto bounds = [&] (size_t index, std::array< uint32_t, 3 > & low, std::array< uint32_t, 3 > & high) {
			const auto & corners = triangles[index].vertexIndices;

			if ( corners[0] >= vertices.size() || corners[1] >= vertices.size() || corners[2] >= vertices.size() )
			{
				return false;
			}

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const auto a = (vertices[corners[0]].*attribute)[axis];
				const auto b = (vertices[corners[1]].*attribute)[axis];
				const auto c = (vertices[corners[2]].*attribute)[axis];

				low[axis] = grid.cellOf(axis, std::min({a, b, c}));
				high[axis] = grid.cellOf(axis, std::max({a, b, c}));
			}

			return true;
		};

		const auto cellCount = static_cast< size_t >(grid.resolution[0]) * grid.resolution[1] * grid.resolution[2];

		grid.offsets.assign(cellCount + 1, 0);

		const auto visit = [&] (auto && function) {
			std::array< uint32_t, 3 > low{};
			std::array< uint32_t, 3 > high{};

			for ( size_t item = 0; item < itemCount; ++item )
			{
				if ( item % PollInterval == 0 && stopToken.stop_requested() )
				{
					return false;
				}

				if ( !bounds(item, low, high) )
				{
					continue;
				}

				for ( auto z = low[2]; z <= high[2]; ++z )
				{
					for ( auto y = low[1]; y <= high[1]; ++y )
					{
						for ( auto x = low[0]; x <= high[0]; ++x )
						{
							function(grid.cellIndex(x, y, z), item);
						}
					}
				}
			}

			return true;
		};

		if ( !visit([&grid] (size_t cell, size_t) { ++grid.offsets[cell + 1]; }) )
		{
			return false;
		}

		for ( size_t cell = 0; cell < cellCount; ++cell )
		{
			grid.offsets[cell + 1] += grid.offsets[cell];
		}

		grid.items.resize(grid.offsets[cellCount]);

		std::vector< uint32_t > cursor(grid.offsets.begin(), grid.offsets.end() - 1);

		return visit([&grid, &cursor] (size_t cell, size_t item) { grid.items[cursor[cell]++] = static_cast< uint32_t >(item); });
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	void
	ShapeDecimator< vertex_data_t, index_data_t >::bakeRow (const BakeContext & context, uint32_t row) const
	{
		if ( m_stopToken.stop_requested() )
		{
			return;
		}

		const auto & lowVertices = context.low.vertices();
		const auto & lowTriangles = context.low.triangles();
		const auto texelSize = 1.0F / static_cast< float >(context.size);
		const auto v = (static_cast< float >(row) + 0.5F) * texelSize;

		for ( uint32_t column = 0; column < context.size; ++column )
		{
			const auto u = (static_cast< float >(column) + 0.5F) * texelSize;
			const auto [cellBegin, cellEnd] = context.uvGrid.cell(context.uvGrid.cellIndex(context.uvGrid.cellOf(0, u), context.uvGrid.cellOf(1, v), 0));

			/* The first triangle of the cell whose texture-space triangle holds the texel centre. */
			const ShapeTriangle< vertex_data_t, index_data_t > * found = nullptr;
			vertex_data_t b0{0};
			vertex_data_t b1{0};
			vertex_data_t b2{0};

			for ( const auto * item = cellBegin; item != cellEnd && found == nullptr; ++item )
			{
				const auto & triangle = lowTriangles[*item];
				const auto & a0 = lowVertices[triangle.vertexIndices[0]].textureCoordinates;
				const auto & a1 = lowVertices[triangle.vertexIndices[1]].textureCoordinates;
				const auto & a2 = lowVertices[triangle.vertexIndices[2]].textureCoordinates;
				const auto e0u = a1[0] - a0[0];
				const auto e0v = a1[1] - a0[1];
				const auto e1u = a2[0] - a0[0];
				const auto e1v = a2[1] - a0[1];
				const auto pu = u - a0[0];
				const auto pv = v - a0[1];
				const auto d00 = e0u * e0u + e0v * e0v;
				const auto d01 = e0u * e1u + e0v * e1v;
				const auto d11 = e1u * e1u + e1v * e1v;
				const auto d20 = pu * e0u + pv * e0v;
				const auto d21 = pu * e1u + pv * e1v;
				const auto denominator = d00 * d11 - d01 * d01;

				if ( std::abs(denominator) < vertex_data_t(1e-10) )
				{
					continue;
				}

				const auto c1 = (d11 * d20 - d01 * d21) / denominator;
				const auto c2 = (d00 * d21 - d01 * d20) / denominator;
				const auto c0 = vertex_data_t(1) - c1 - c2;

				if ( c2 < 0 || c1 < 0 || c0 < 0 )
				{
					continue;
				}

				found = &triangle;
				b0 = c0;
				b1 = c1;
				b2 = c2;
			}

			if ( found == nullptr )
			{
				continue;
			}

			const auto & v0 = lowVertices[found->vertexIndices[0]];
			const auto & v1 = lowVertices[found->vertexIndices[1]];
			const auto & v2 = lowVertices[found->vertexIndices[2]];
			const auto normal = (v0.normal * b0 + v1.normal * b1 + v2.normal * b2).normalized();
			const auto tangent = (v0.tangent * b0 + v1.tangent * b1 + v2.tangent * b2).normalized();
			const auto point = v0.position * b0 + v1.position * b1 + v2.position * b2;
			const auto bitangent = Vector3::crossProduct(normal, tangent).normalized();

			Vector3 encoded{0, 0, 1};
			Vector3 detailNormal;

			if ( this->traceDetail(context.detailGrid, point, normal, detailNormal) )
			{
				encoded = Vector3{Vector3::dotProduct(detailNormal, tangent), Vector3::dotProduct(detailNormal, bitangent), Vector3::dotProduct(detailNormal, normal)}.normalized();
			}

			auto * texel = context.pixels + 4 * (static_cast< size_t >(row) * context.size + column);

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				texel[channel] = PixelFactory::Internal::toElement< uint8_t >(std::clamp(static_cast< float >(encoded[channel]) * 0.5F + 0.5F, 0.0F, 1.0F));
			}

			texel[3] = 255;
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::traceDetail (const CellGrid & grid, const Vector3 & point, const Vector3 & direction, Vector3 & detailNormal) const
	{
		const auto & vertices = m_detail.vertices();
		const auto & triangles = m_detail.triangles();
		const auto last = DetailGridResolution - 1;
		std::array< uint32_t, 3 > centre{};

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			centre[axis] = grid.cellOf(axis, point[axis]);
		}

		auto bestDistance = std::numeric_limits< vertex_data_t >::max();
		bool hit = false;

		for ( auto z = centre[2] == 0 ? 0 : centre[2] - 1; z <= std::min(centre[2] + 1, last); ++z )
		{
			for ( auto y = centre[1] == 0 ? 0 : centre[1] - 1; y <= std::min(centre[1] + 1, last); ++y )
			{
				for ( auto x = centre[0] == 0 ? 0 : centre[0] - 1; x <= std::min(centre[0] + 1, last); ++x )
				{
					const auto [cellBegin, cellEnd] = grid.cell(grid.cellIndex(x, y, z));

					for ( const auto * item = cellBegin; item != cellEnd; ++item )
					{
						const auto & corners = triangles[*item].vertexIndices;
						const auto & q0 = vertices[corners[0]].position;
						const auto e1 = vertices[corners[1]].position - q0;
						const auto e2 = vertices[corners[2]].position - q0;
						const auto h = Vector3::crossProduct(direction, e2);
						const auto det = Vector3::dotProduct(e1, h);

						if ( std::abs(det) < vertex_data_t(1e-7) )
						{
							continue;
						}

						const auto s = point - q0;
						const auto alpha = Vector3::dotProduct(s, h) / det;

						if ( alpha < 0 || alpha > 1 )
						{
							continue;
						}

						const auto k = Vector3::crossProduct(s, e1);
						const auto beta = Vector3::dotProduct(direction, k) / det;

						if ( beta < 0 || alpha + beta > 1 )
						{
							continue;
						}

						const auto distance = std::abs(Vector3::dotProduct(e2, k) / det);

						if ( distance < bestDistance )
						{
							bestDistance = distance;
							hit = true;
							detailNormal = (vertices[corners[0]].normal * (1 - alpha - beta) + vertices[corners[1]].normal * alpha + vertices[corners[2]].normal * beta).normalized();
						}
					}
				}
			}
		}

		return hit;
	}

	template class ShapeDecimator< float, uint32_t >;
}
