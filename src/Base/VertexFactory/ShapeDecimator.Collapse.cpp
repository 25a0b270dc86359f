/* The decimator's quadric collapse: the face quadrics, the candidates and their queue, the collapse loop with
 * its link-condition, normal-flip and sliver tests, and the requeueing of the survivor's edges. */

#include "ShapeDecimator.hpp"

#include "CollapseQueue.hpp"

namespace Ovl::Base::VertexFactory
{
	// Picks where the merged vertex of an edge goes. The point of least quadric error solves A·x =
	// -b, with b = (q3, q6, q8); it is used when the system is well conditioned and the answer
	// lies near the edge. Otherwise the cheapest of the midpoint and the two ends is taken, so a
	// position is returned even for flat or empty quadrics.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::Vector3
	ShapeDecimator< vertex_data_t, index_data_t >::computeOptimalPosition (const Quadric & quadric, const Vector3 & p1, const Vector3 & p2) noexcept
	{
		const auto & q = quadric.q;
		const auto mid = (p1 + p2) * vertex_data_t(0.5);
		const auto trace = q[0] + q[4] + q[7];

		// Face quadrics are unit-normal planes scaled by area, so the trace is the total area
		// summed in. It is 0 when only degenerate faces touched both ends, and there is then
		// nothing to solve.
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

			// The determinant grows with the cube of the trace, which makes this test independent
			// of the mesh's scale. Three perpendicular planes of area 1 give trace 3 and det 1,
			// far above 2.7e-9. A flat patch or a straight crease gives a det near 0: its minimum
			// is a whole plane or line, not one point.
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

				// Accepts the solution up to two edge lengths from the midpoint: for an edge of
				// length 1, a distance of 2 passes and 2.1 does not. Nearly parallel planes can
				// meet far from the surface and would throw out a spike. A NaN compares false here
				// and also falls through to the three fixed points.
				if ( 4 * (p2 - p1).squaredLength() >= (x - mid).squaredLength() )
				{
					return x;
				}
			}
		}

		const auto cost1 = evaluateQuadric(quadric, p1);
		const auto costMid = evaluateQuadric(quadric, mid);
		const auto cost2 = evaluateQuadric(quadric, p2);

		// Ties go to the midpoint, then to p1. On a flat patch where the three costs are equal,
		// the edge shrinks evenly towards its middle.
		if ( costMid <= cost1 && costMid <= cost2 )
		{
			return mid;
		}

		return cost1 <= cost2 ? p1 : p2;
	}

	// Adds the area-weighted plane quadric of each face to its three corners. The sums are added
	// to what the vertices already hold, so a second run on the same data would count the faces
	// twice. It must finish before any candidate is made, since costs read these quadrics.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::computeInitialQuadrics (VertexList & vertexData, const TriangleList & triangleData) const
	{
		for ( size_t index = 0; index < triangleData.size(); ++index )
		{
			// On a stop the sums made so far stay in vertexData; false tells the caller that they
			// are incomplete.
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

			// The squared cross product is |e1|²·|e2|²·sin², so this compares the squared sine of
			// the corner's angle with the ratio, whatever the triangle's size. An edge of zero
			// length gives 0 <= 0 and is skipped too, before the normal is computed from a null
			// vector.
			if ( lengthSquared <= e1.squaredLength() * e2.squaredLength() * DegenerateRatio )
			{
				continue;
			}

			// Weighting by area lets a large face count for more than a tiny one. Edges (3, 0, 0)
			// and (0, 4, 0) give n = (0, 0, 12) and an area of 6.
			const auto area = 0.5 * static_cast< double >(std::sqrt(lengthSquared));
			const auto normal = n.normalized();
			// The plane is normal·p + d = 0: a face at z = 2 with normal (0, 0, 1) has d = -2. The
			// products are taken in double to lose less precision far from the origin.
			const auto d = -(static_cast< double >(normal[0]) * p0[0] + static_cast< double >(normal[1]) * p0[1] + static_cast< double >(normal[2]) * p0[2]);
			const auto quadric = Quadric::plane(normal[0], normal[1], normal[2], d).scaled(area);

			for ( const auto corner : corners )
			{
				vertexData[corner].quadric += quadric;
			}
		}

		return true;
	}

	// Repeats the computation makeCandidate() did for the cost, because the candidate is not given
	// the position there. Both must keep using the same quadric sum and the same order of ends, or
	// the vertex would move to a point other than the one that was priced.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::Vector3
	ShapeDecimator< vertex_data_t, index_data_t >::collapsePosition (const VertexList & vertexData, uint32_t first, uint32_t second) noexcept
	{
		const auto & a = vertexData[first];
		const auto & b = vertexData[second];

		return computeOptimalPosition(a.quadric + b.quadric, a.position, b.position);
	}

	// Prices the edge at the position its collapse would give. The ends' versions enter the
	// tie-break key, so a survivor's version must be raised before its edges are priced again.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	CollapseCandidate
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

	// Makes one candidate for each distinct edge and records its slot in the edge lists of both
	// ends. The lists are both the duplicate test used here and what requeueEdges() later follows.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	ShapeDecimator< vertex_data_t, index_data_t >::buildCollapseQueue (VertexList & vertexData, const TriangleList & triangleData, CollapseQueue & queue, std::pmr::memory_resource & arena) const
	{
		// A closed mesh has three edges for two triangles: a cube of 12 triangles has 18 edges,
		// and room for 24 is asked. Open borders raise the number of edges per triangle.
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

				// A triangle naming the same vertex twice has no edge there. An inner edge is met
				// again from its second triangle, usually in the opposite direction, which is why
				// known() accepts both orders.
				if ( a == b || known(a, b) )
				{
					continue;
				}

				const auto slot = queue.allocate(makeCandidate(vertexData, a, b));

				// Both ends must list the slot before the next edge is looked at, since known()
				// searches only the shorter of the two lists.
				vertexData[a].edges.pushBack(slot, arena);
				vertexData[b].edges.pushBack(slot, arena);
				queue.append(slot);
			}
		}

		return true;
	}

	// Collapses the cheapest edges until the live triangles are down to the target. The first end
	// survives and takes over the second's quadric, triangles and neighbours. False means a stop
	// was requested; true also covers a queue that ran dry above the target. liveCount is a copy,
	// so the caller does not see its final value.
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

			// Polled at the first pop and then at intervals, with refused candidates counted as
			// well. Testing between collapses means a stop never leaves one half applied.
			if ( pops++ % CollapsePollInterval == 0 && m_stopToken.stop_requested() )
			{
				return false;
			}

			/* Every queued candidate is current: a collapse gives the edges around it new candidates at once. */
			const auto slot = queue.pop();
			// Taken by value, as the queue's slots are rewritten and allocated during the collapse
			// while the two ends are still needed.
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

					// These are only hints: removing them or changing the offsets affects speed,
					// not the result.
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

			// The first test returns true when the collapse is allowed, the other two when it must
			// be refused. A refused edge stays in its ends' edge lists, so a later collapse beside
			// it can price it again in requeueEdges().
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

			// From here on the mesh changes, so the position and the tests above must be done
			// with. Summing the quadrics lets the survivor remember the planes of the faces that
			// both ends have stood for.
			first.position = position;
			first.quadric += second.quadric;

			for ( const auto triangleIndex : second.triangles )
			{
				auto & triangle = triangleData[triangleIndex];

				// A removed triangle is purged only from the survivor's list below. Its third
				// corner keeps the stale index, so a vertex's triangle list can hold removed
				// entries.
				if ( triangle.removed )
				{
					continue;
				}

				// With first = 4 and second = 7, corners {7, 2, 9} become {4, 2, 9} and move to
				// the survivor, while {4, 7, 9} becomes {4, 4, 9} and is removed. An inner edge
				// normally loses two triangles, so the count can end one below the target.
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
				// Without the first test the survivor would become its own neighbour.
				if ( neighbourIndex == candidate.first || vertexData[neighbourIndex].removed )
				{
					continue;
				}

				auto & neighbour = vertexData[neighbourIndex];

				insertUnique(first.neighbours, neighbourIndex, arena);
				// Neighbour lists are kept symmetric: whoever lists the removed vertex must list
				// the survivor instead. A vertex next to both ends already has it, and the unique
				// insertion then adds nothing.
				eraseValue(neighbour.neighbours, candidate.second);
				insertUnique(neighbour.neighbours, candidate.first, arena);
			}

			eraseValue(first.neighbours, candidate.second);
			// The survivor's own triangles that held both ends were marked through the second's
			// list, so this purge has to follow that loop.
			first.triangles.eraseIf([&triangleData] (uint32_t triangleIndex) {
				return triangleData[triangleIndex].removed;
			});

			// The flag, the version, the merged quadric and the final neighbour list must all be
			// in place before the edges are requeued, since the new candidates are made from them.
			second.removed = true;
			++first.version;

			requeueEdges(vertexData, queue, arena, slot, candidate.first, candidate.second, scratch);
		}

		return true;
	}

	// Rebuilds the survivor's edge list with one freshly priced edge for each live neighbour,
	// reusing the slots of the old edges where it can. Other edges of the neighbours keep their
	// candidates: neither of their ends has moved or changed quadric. The scratch vector belongs
	// to the caller so that its storage serves from one collapse to the next.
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

				// The far end is whichever end is neither the survivor nor the removed vertex: for
				// first = 4 and second = 7, an edge (7, 9) is stored with 9.
				scratch.push_back({edge, a == first || a == second ? b : a});
			}
		}

		// Both lists are emptied only now that scratch holds their slots; the loop below refills
		// the survivor's.
		survivor.edges.size = 0;
		removed.edges.size = 0;

		for ( const auto neighbourIndex : survivor.neighbours )
		{
			auto & neighbour = vertexData[neighbourIndex];

			if ( neighbour.removed )
			{
				continue;
			}

			// A neighbour of both old ends has two entries here. The survivor's edge is found
			// first, as its list was copied first, and the removed vertex's duplicate stays for
			// the clean-up below.
			const auto reused = std::find_if(scratch.begin(), scratch.end(), [neighbourIndex] (const std::pair< uint32_t, uint32_t > & entry) {
				return entry.first != Unused && entry.second == neighbourIndex;
			});
			uint32_t edge = 0;

			if ( reused != scratch.end() )
			{
				edge = reused->first;
				// Marks the entry as taken, so that the clean-up does not release a slot that is
				// in use again.
				reused->first = Unused;
			}
			else
			{
				// The empty candidate is a placeholder until the update below gives it its ends
				// and cost. Only a new slot has to be added to the neighbour's list; a reused one
				// is already there.
				edge = queue.allocate(CollapseCandidate{});
				neighbour.edges.pushBack(edge, arena);
			}

			survivor.edges.pushBack(edge, arena);
			// Rewrites the ends as well as the cost, so an edge that led to the removed vertex now
			// leads to the survivor.
			queue.update(edge, makeCandidate(vertexData, first, neighbourIndex));
		}

		/* Edges left over join a vertex that is no longer a neighbour (or duplicate a kept one): they go. */
		for ( const auto & [edge, farEnd] : scratch )
		{
			if ( edge == Unused )
			{
				continue;
			}

			// The far end must forget the slot before it is released, or its list would point at
			// an edge that allocate() may hand out again.
			eraseValue(vertexData[farEnd].edges, edge);
			queue.release(edge);
		}

		// Released after the allocations above, so none of them can receive this slot. The two
		// lists that named it were emptied earlier.
		queue.release(collapsedSlot);
	}

	// Counts the vertices adjacent to both ends. An inner edge of a plain surface has two, the
	// tips of its two triangles, and a border edge has one. On a tube with a triangular section, a
	// ring edge also shares the ring's third vertex; that makes three, and the collapse that would
	// pinch the tube shut is refused.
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

	// Returns true when moving either end to the new position would spoil a triangle, by turning
	// it too far or making it too thin. The vertices are still unchanged at this point, so the new
	// corners are substituted on the fly.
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

			// The quotient is the cosine between the old and new normals; below 0.2, a turn of
			// more than about 78 degrees, the collapse is refused. The squared lengths were
			// checked above, which keeps null normals out of the division.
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

			// Area over squared perimeter depends on shape, not size. An equilateral triangle of
			// side 1 gives 0.433 · 6.928 / 9 = 0.333. One with base 1 and height 0.02 gives about
			// 0.01 · 6.928 / 4 = 0.017 and is refused.
			return area * vertex_data_t(6.928203) / (perimeter * perimeter) < vertex_data_t(0.02);
		});
	}

	/* This part's members, for the one set of types the decimator is built for. */
	template ShapeDecimator< float, uint32_t >::Vector3 ShapeDecimator< float, uint32_t >::computeOptimalPosition (const Quadric &, const Vector3 &, const Vector3 &) noexcept;
	// The bodies above are visible only in this source file, so callers elsewhere link against
	// these instantiations. A changed signature must be changed here as well.
	template bool ShapeDecimator< float, uint32_t >::computeInitialQuadrics (VertexList &, const TriangleList &) const;
	template ShapeDecimator< float, uint32_t >::Vector3 ShapeDecimator< float, uint32_t >::collapsePosition (const VertexList &, uint32_t, uint32_t) noexcept;
	template CollapseCandidate ShapeDecimator< float, uint32_t >::makeCandidate (const VertexList &, uint32_t, uint32_t);
	template bool ShapeDecimator< float, uint32_t >::buildCollapseQueue (VertexList &, const TriangleList &, CollapseQueue &, std::pmr::memory_resource &) const;
	template bool ShapeDecimator< float, uint32_t >::collapse (VertexList &, TriangleList &, const CornerUVTable &, CollapseQueue &, std::pmr::memory_resource &, size_t, size_t) const;
	template void ShapeDecimator< float, uint32_t >::requeueEdges (VertexList &, CollapseQueue &, std::pmr::memory_resource &, uint32_t, uint32_t, uint32_t, std::vector< std::pair< uint32_t, uint32_t > > &);
	template bool ShapeDecimator< float, uint32_t >::checkLinkCondition (const VertexList &, uint32_t, uint32_t) noexcept;
	template bool ShapeDecimator< float, uint32_t >::checkMovedTriangles (const VertexList &, const TriangleList &, uint32_t, uint32_t, const Vector3 &);
}
