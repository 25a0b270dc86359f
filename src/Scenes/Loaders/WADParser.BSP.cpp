#include "WADParser.Internal.hpp"

#include <algorithm>
#include <limits>

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::WAD::Internal
{
	void
	Parser::assignSubsectorSectors ()
	{
		m_subsectorSectors.assign(m_subsectors.size(), -1);

		for ( size_t index = 0; index < m_subsectors.size(); ++index )
		{
			const auto & subsector = m_subsectors[index];

			for ( size_t step = 0; step < subsector.segCount; ++step )
			{
				const auto segIndex = size_t{subsector.firstSeg} + step;

				if ( segIndex >= m_segs.size() )
				{
					continue;
				}

				const auto & seg = m_segs[segIndex];

				if ( seg.linedef >= m_linedefs.size() )
				{
					continue;
				}

				const auto & line = m_linedefs[seg.linedef];
				const auto side = seg.direction != 0 ? line.back : line.front;

				if ( side < 0 || static_cast< size_t >(side) >= m_sidedefs.size() )
				{
					continue;
				}

				m_subsectorSectors[index] = m_sidedefs[static_cast< size_t >(side)].sector;

				break;
			}
		}
	}

	namespace
	{
		/** @brief The side value of a point: sign × its offset from the directed line (x0, y0) + t (dx, dy), left positive. */
		[[nodiscard]]
		float
		sideOf (const Point & point, float x0, float y0, float dx, float dy, float sign) noexcept
		{
			return sign * (dx * (point.y - y0) - dy * (point.x - x0));
		}

		/**
		 * @brief Calls visit(current, next, currentSide, nextSide) for each edge of a polygon, in order, each vertex's
		 * side value computed once as sideOf() gives it.
		 */
		template< typename visit_t >
		void
		forEachEdge (const Polygon & polygon, float x0, float y0, float dx, float dy, float sign, visit_t && visit)
		{
			const auto count = polygon.size();

			if ( count == 0 )
			{
				return;
			}

			const auto firstSide = sideOf(polygon[0], x0, y0, dx, dy, sign);
			auto currentSide = firstSide;

			for ( size_t index = 0; index < count; ++index )
			{
				const auto nextIndex = index + 1 == count ? 0 : index + 1;
				const auto nextSide = nextIndex == 0 ? firstSide : sideOf(polygon[nextIndex], x0, y0, dx, dy, sign);
				visit(polygon[index], polygon[nextIndex], currentSide, nextSide);
				currentSide = nextSide;
			}
		}

		/** @brief Whether an edge goes from beyond the tolerance on one side to beyond it on the other (either way). */
		[[nodiscard]]
		bool
		crosses (float currentSide, float nextSide) noexcept
		{
			/* Without branches: the sides of a cut polygon's edges do not follow a pattern a predictor learns. */
			return ((currentSide > ClippingTolerance) & (nextSide < -ClippingTolerance)) | ((currentSide < -ClippingTolerance) & (nextSide > ClippingTolerance));
		}

		/**
		 * @brief Writes the vertices a cut keeps into a polygon without a branch on whether each is kept: every
		 * candidate is stored, and only a kept one advances the end. Sized for a convex cut (two more vertices), it
		 * doubles in the rare case a cut keeps more.
		 */
		class PolygonWriter final
		{
			public:

				/** @brief Over a polygon whose content is stale (only its storage is reused): it is only sized here. */
				PolygonWriter (Polygon & polygon, size_t sourceCount)
					: m_polygon{polygon}
				{
					m_polygon.resize(sourceCount + 2);
				}

				/** @brief Makes room for the two candidates of one edge. */
				void
				prepareEdge ()
				{
					if ( m_kept + 2 > m_polygon.size() )
					{
						m_polygon.resize(2 * m_polygon.size());
					}
				}

				void
				appendIf (const Point & point, bool kept) noexcept
				{
					m_polygon[m_kept] = point;
					m_kept += kept ? 1 : 0;
				}

				/** @brief Cuts the polygon to the kept vertices. */
				void finish () { m_polygon.resize(m_kept); }

			private:

				Polygon & m_polygon;
				size_t m_kept{0};
		};

		[[nodiscard]]
		Point
		crossingPoint (const Point & current, const Point & next, float currentSide, float nextSide) noexcept
		{
			const auto t = currentSide / (currentSide - nextSide);

			return {current.x + t * (next.x - current.x), current.y + t * (next.y - current.y)};
		}
	}

	void
	Parser::clipPolygon (const Polygon & polygon, float x0, float y0, float dx, float dy, bool keepRight, Polygon & clipped)
	{
		PolygonWriter writer{clipped, polygon.size()};

		forEachEdge(polygon, x0, y0, dx, dy, keepRight ? -1.0F : 1.0F, [&writer] (const Point & current, const Point & next, float currentSide, float nextSide) {
			writer.prepareEdge();
			writer.appendIf(current, currentSide >= -ClippingTolerance);
			writer.appendIf(crossingPoint(current, next, currentSide, nextSide), crosses(currentSide, nextSide));
		});

		writer.finish();
		this->chargePolygonVertices(clipped.size());
	}

	void
	Parser::splitPolygon (const Polygon & polygon, const BspNode & node, Polygon & right, Polygon & left)
	{
		PolygonWriter rightWriter{right, polygon.size()};
		PolygonWriter leftWriter{left, polygon.size()};

		/* The left side's values; the right side's are their negations, as clipPolygon() computes them. */
		forEachEdge(polygon, node.x, node.y, node.dx, node.dy, 1.0F, [&rightWriter, &leftWriter] (const Point & current, const Point & next, float currentLeft, float nextLeft) {
			const auto currentRight = -currentLeft;
			const auto nextRight = -nextLeft;
			/* The same test for both sides: the negations swap its two halves. */
			const bool crossing = crosses(currentLeft, nextLeft);

			rightWriter.prepareEdge();
			leftWriter.prepareEdge();
			rightWriter.appendIf(current, currentRight >= -ClippingTolerance);
			leftWriter.appendIf(current, currentLeft >= -ClippingTolerance);
			rightWriter.appendIf(crossingPoint(current, next, currentRight, nextRight), crossing);
			leftWriter.appendIf(crossingPoint(current, next, currentLeft, nextLeft), crossing);
		});

		rightWriter.finish();
		leftWriter.finish();

		this->chargePolygonVertices(right.size());
		this->chargePolygonVertices(left.size());
	}

	void
	Parser::chargePolygonVertices (size_t count) noexcept
	{
		/* Every vertex a cut keeps is charged: cuts within the tolerance may grow polygons with the depth of the tree. */
		m_polygonVertices += count;

		if ( m_polygonVertices > FloorPolygonVertexBudget )
		{
			m_polygonBudgetExceeded = true;
		}
	}

	Polygon
	Parser::takePolygon ()
	{
		if ( m_sparePolygons.empty() )
		{
			return {};
		}

		/* Not cleared: its next writer sizes it, and what it held is written over or cut off. */
		auto polygon = std::move(m_sparePolygons.back());
		m_sparePolygons.pop_back();

		return polygon;
	}

	void
	Parser::giveBackPolygon (Polygon && polygon)
	{
		m_sparePolygons.push_back(std::move(polygon));
	}

	void
	Parser::clipSubsector (size_t index, Polygon polygon)
	{
		if ( index >= m_subsectors.size() )
		{
			this->giveBackPolygon(std::move(polygon));

			return;
		}

		const auto & subsector = m_subsectors[index];
		auto clipped = this->takePolygon();

		for ( size_t step = 0; step < subsector.segCount && polygon.size() >= 3 && !m_polygonBudgetExceeded; ++step )
		{
			const auto segIndex = size_t{subsector.firstSeg} + step;

			if ( segIndex >= m_segs.size() )
			{
				continue;
			}

			const auto & seg = m_segs[segIndex];

			if ( seg.start >= m_vertices.size() || seg.end >= m_vertices.size() )
			{
				continue;
			}

			const auto & start = m_vertices[seg.start];
			const auto & end = m_vertices[seg.end];
			this->clipPolygon(polygon, start.x, start.y, end.x - start.x, end.y - start.y, true, clipped);
			std::swap(polygon, clipped);
		}

		this->giveBackPolygon(std::move(clipped));

		/* Kept in the one list of floor points (a subsector reached again keeps its last polygon); the storage goes back. */
		if ( polygon.size() >= 3 && !m_polygonBudgetExceeded )
		{
			m_subsectorPolygons[index] = {m_flatPoints.size(), polygon.size()};
			m_flatPoints.insert(m_flatPoints.end(), polygon.begin(), polygon.end());
		}

		this->giveBackPolygon(std::move(polygon));
	}

	Polygon
	Parser::rootPolygon () const
	{
		auto minimumX = std::numeric_limits< float >::max();
		auto minimumY = std::numeric_limits< float >::max();
		auto maximumX = -std::numeric_limits< float >::max();
		auto maximumY = -std::numeric_limits< float >::max();

		for ( const auto & vertex : m_vertices )
		{
			minimumX = std::min(minimumX, vertex.x);
			minimumY = std::min(minimumY, vertex.y);
			maximumX = std::max(maximumX, vertex.x);
			maximumY = std::max(maximumY, vertex.y);
		}

		minimumX -= RootPolygonMargin;
		minimumY -= RootPolygonMargin;
		maximumX += RootPolygonMargin;
		maximumY += RootPolygonMargin;

		return {{minimumX, minimumY}, {maximumX, minimumY}, {maximumX, maximumY}, {minimumX, maximumY}};
	}

	bool
	Parser::walkBSP ()
	{
		m_subsectorPolygons.assign(m_subsectors.size(), {0, 0});
		m_flatPoints.clear();

		/* Without vertices there is no box to cut: no floor. */
		if ( m_vertices.empty() )
		{
			return true;
		}

		const auto budgetExceeded = [this] {
			TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : the BSP floor polygons exceed " << FloorPolygonVertexBudget << " vertices !";

			return false;
		};

		const auto lump = this->findMapLump("NODES");

		if ( !lump || m_lumps[*lump].size < NodeBytes )
		{
			if ( !m_subsectors.empty() )
			{
				this->clipSubsector(0, this->rootPolygon());
			}

			return m_polygonBudgetExceeded ? budgetExceeded() : true;
		}

		const auto read = this->readRecords("NODES", *lump, NodeBytes, m_nodes, [] (std::span< const std::byte > bytes, size_t at) {
			return BspNode{
				static_cast< float >(readLE< int16_t >(bytes, at)), static_cast< float >(readLE< int16_t >(bytes, at + 2)),
				static_cast< float >(readLE< int16_t >(bytes, at + 4)), static_cast< float >(readLE< int16_t >(bytes, at + 6)),
				readLE< uint16_t >(bytes, at + 24), readLE< uint16_t >(bytes, at + 26)
			};
		});

		if ( !read )
		{
			return false;
		}

		std::vector< uint8_t > visited(m_nodes.size(), 0);
		std::vector< std::pair< uint16_t, Polygon > > stack;
		stack.emplace_back(static_cast< uint16_t >(m_nodes.size() - 1), this->rootPolygon());

		while ( !stack.empty() )
		{
			auto [child, polygon] = std::move(stack.back());
			stack.pop_back();

			if ( (child & SubsectorChildBit) != 0 )
			{
				this->clipSubsector(child & static_cast< uint16_t >(~SubsectorChildBit), std::move(polygon));
			}
			else if ( child < m_nodes.size() && polygon.size() >= 3 )
			{
				if ( visited[child] != 0 )
				{
					TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : the BSP node #" << child << " is reached twice (a cycle) !";

					return false;
				}

				visited[child] = 1;

				const auto & node = m_nodes[child];
				auto right = this->takePolygon();
				auto left = this->takePolygon();
				this->splitPolygon(polygon, node, right, left);

				if ( right.size() >= 3 )
				{
					stack.emplace_back(node.right, std::move(right));
				}
				else
				{
					this->giveBackPolygon(std::move(right));
				}

				if ( left.size() >= 3 )
				{
					stack.emplace_back(node.left, std::move(left));
				}
				else
				{
					this->giveBackPolygon(std::move(left));
				}

				this->giveBackPolygon(std::move(polygon));
			}

			if ( m_polygonBudgetExceeded )
			{
				return budgetExceeded();
			}
		}

		return true;
	}
}
