/*
 * Builds and samples a square height field whose heights lie row by row in m_heights, m_cellCount
 * + 1 points to a side. Both initializers check their arguments and end in reset(), which
 * allocates the points and flattens them. The derived grids (subGrid(), coarsened(), halvedTent())
 * start from an initialized result, then set its placement, fill its heights and call
 * updateBoundingBox() last, because the box depends on both. Point queries go through locate(),
 * while window queries go through windowOf(). The shaping methods rewrite heights in place and
 * either widen the box as they write or measure it again afterwards. dequantize() and
 * smoothBinomial() work on plain sample arrays instead of the grid's own heights.
 */
#include "Grid.hpp"

namespace Ovl::Base::VertexFactory
{
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector3
	Grid< number_t, index_t >::position (index_t x, index_t y) const noexcept
	{
		// Indices count from the lowest corner, so half the side is subtracted to centre the grid
		// before m_offset moves it. With 4 cells of size 2 and no offset, x = 0 gives -4 and x = 4
		// gives 4.
		return {
			static_cast< number_t >(x) * m_cellSize - m_halfSize + m_offset[0],
			this->height(x, y),
			static_cast< number_t >(y) * m_cellSize - m_halfSize + m_offset[1]
		};
	}

	// Undoes the row-by-row storage order: with 5 points to a side, index 7 is x = 2, y = 1.
	// m_pointCount is the divisor, so the grid must have been initialized.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector3
	Grid< number_t, index_t >::position (size_t index) const noexcept
	{
		return this->position(static_cast< index_t >(index % m_pointCount), static_cast< index_t >(index / m_pointCount));
	}

	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector2
	Grid< number_t, index_t >::textureCoordinates (index_t x, index_t y) const noexcept
	{
		// The divisor is the number of cells, not of points, so the last point reaches the full
		// multiplier: with 4 cells, x = 4 gives 4 / 4 = 1 and not 4 / 5.
		const auto cells = static_cast< number_t >(m_cellCount);

		return {
			m_uvOffset[0] + m_uvMultiplier[0] * static_cast< number_t >(x) / cells,
			m_uvOffset[1] + m_uvMultiplier[1] * static_cast< number_t >(y) / cells
		};
	}

	// Adds a third coordinate, the height's place between the bottom and the top of the bounding
	// box. It follows the box as it stands, so the box has to cover the heights for the value to
	// stay within 0 and 1.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector3
	Grid< number_t, index_t >::textureCoordinates3D (index_t x, index_t y) const noexcept
	{
		const number_t low = m_boundingBox.minimum[1];
		const number_t extent = m_boundingBox.maximum[1] - low;
		// A flat grid has no extent to divide by and an infinite one would give no usable ratio;
		// both get 0. A NaN extent fails the first comparison and ends there too.
		const number_t w = extent > 0 && std::isfinite(extent) ? (this->height(x, y) - low) / extent : number_t{0};

		return {this->textureCoordinates(x, y), w};
	}

	// Derives the cell size from the whole side: a size of 10 in 4 divisions gives cells of 2.5
	// and a half size of 5. Each refusal comes before reset(), so a grid already filled keeps its
	// content.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::initializeByGridSize (number_t gridSize, index_t division)
	{
		if ( !std::isfinite(gridSize) || !(gridSize > 0) )
		{
			Logging::log(Severity::Error, ClassId, "Grid::initializeByGridSize(), the grid size parameter must be finite and positive !");

			return false;
		}

		if ( division < 1 )
		{
			Logging::log(Severity::Error, ClassId, "Grid::initializeByGridSize(), the grid division parameter must be at least 1 !");

			return false;
		}

		// Points are numbered with index_t and there is one more per side than cells, so the limit
		// has to be tested before any index is computed.
		if ( division > MaximumCellCount )
		{
			Logging::log(Severity::Error, ClassId, "Grid::initializeByGridSize(), the grid division " + std::to_string(division) + " exceeds " + std::to_string(MaximumCellCount) + " (the point count would overflow the index type) !");

			return false;
		}

		return this->reset("Grid::initializeByGridSize()", division, gridSize / static_cast< number_t >(division), gridSize * number_t(0.5));
	}

	// The counterpart that derives the whole side from the cells: 4 cells of 2.5 give a half size
	// of 5. The derived grids use it because they know their cell size exactly.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::initializeByCellSize (index_t cellCount, number_t cellSize)
	{
		if ( cellCount < 1 )
		{
			Logging::log(Severity::Error, ClassId, "Grid::initializeByCellSize(), the cell count parameter must be at least 1 !");

			return false;
		}

		if ( cellCount > MaximumCellCount )
		{
			Logging::log(Severity::Error, ClassId, "Grid::initializeByCellSize(), the cell count " + std::to_string(cellCount) + " exceeds " + std::to_string(MaximumCellCount) + " (the point count would overflow the index type) !");

			return false;
		}

		if ( !std::isfinite(cellSize) || !(cellSize > 0) )
		{
			Logging::log(Severity::Error, ClassId, "Grid::initializeByCellSize(), the cell size parameter must be finite and positive !");

			return false;
		}

		return this->reset("Grid::initializeByCellSize()", cellCount, cellSize, static_cast< number_t >(cellCount) * cellSize * number_t(0.5));
	}

	// Gives the point indices of one cell: its lowest corner, the point one row further, the next
	// point in the row, then the opposite corner. With 4 cells to a side, quad (1, 2) gives 11,
	// 16, 12, 17. A cell outside the grid gives four zeros after a logged error.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	std::array< index_t, 4 >
	Grid< number_t, index_t >::quad (index_t x, index_t y) const
	{
		if ( x >= m_cellCount || y >= m_cellCount )
		{
			Logging::log(Severity::Error, ClassId, "Grid::quad(), quad indexes X:" + std::to_string(x) + ", Y:" + std::to_string(y) + " overflows " + std::to_string(m_cellCount) + " !");

			return {0, 0, 0, 0};
		}

		// A row holds m_pointCount points, one more than its cells, so that is the stride between
		// rows: 1 + 2 * 5 = 11 for the quad (1, 2) of a 4-cell grid.
		const index_t index = x + y * m_pointCount;

		return {index, static_cast< index_t >(index + m_pointCount), static_cast< index_t >(index + 1), static_cast< index_t >(index + m_pointCount + 1)};
	}

	// Sums the normals of the triangles around the point and normalizes the total. The caller
	// passes the point's own position, which must be that of (x, y), so that it is not computed
	// again for each triangle.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector3
	Grid< number_t, index_t >::normal (index_t x, index_t y, const Vector3 & position) const noexcept
	{
		Vector3 sum;

		this->forEachNeighbourTriangle(x, y, [&] (index_t ax, index_t ay, index_t cx, index_t cy) {
			sum += Vector3::normal(this->position(ax, ay), position, this->position(cx, cy));
		});

		// A sum close to zero has no direction, and normalizing it would divide by almost nothing;
		// straight up is the answer instead.
		if ( isNegligible(sum) )
		{
			return {0, 1, 0};
		}

		sum.normalize();

		return sum;
	}

	// Works as normal() does, with texture coordinates joined to the positions. They must be those
	// of textureCoordinates3D(x, y), whose third value depends on the bounding box, so the box
	// must be up to date before tangents are asked for.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector3
	Grid< number_t, index_t >::tangent (index_t x, index_t y, const Vector3 & position, const Vector3 & textureCoordinates) const noexcept
	{
		Vector3 sum;

		this->forEachNeighbourTriangle(x, y, [&] (index_t ax, index_t ay, index_t cx, index_t cy) {
			sum += Vector3::tangent(
				this->position(ax, ay), this->textureCoordinates3D(ax, ay),
				position, textureCoordinates,
				this->position(cx, cy), this->textureCoordinates3D(cx, cy)
			);
		});

		// Without a usable direction the tangent falls back to +X, the axis along which the first
		// texture coordinate runs.
		if ( isNegligible(sum) )
		{
			return {1, 0, 0};
		}

		sum.normalize();

		return sum;
	}

	// Blends the normals of the four corners of the cell under the point, first along x and then
	// along z. Each corner normal is computed afresh from its neighbours, so a call costs far more
	// than getHeightAt(). The blend is returned as it is and can be shorter than one. A grid
	// without cells answers straight up.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector3
	Grid< number_t, index_t >::getNormalAt (number_t x, number_t z) const noexcept
	{
		const auto cell = this->locate(x, z);

		if ( !cell )
		{
			return {0, 1, 0};
		}

		const auto cornerNormal = [this] (index_t px, index_t py) {
			return this->normal(px, py, this->position(px, py));
		};

		const auto n00 = cornerNormal(cell->x, cell->y);
		const auto n10 = cornerNormal(cell->x + 1, cell->y);
		const auto n01 = cornerNormal(cell->x, cell->y + 1);
		const auto n11 = cornerNormal(cell->x + 1, cell->y + 1);
		const auto a = n00 + (n10 - n00) * cell->tx;
		const auto b = n01 + (n11 - n01) * cell->tx;

		return a + (b - a) * cell->tz;
	}

	// Interpolates between the four corner heights, along x on both rows and then along z. Corners
	// h00 = 0, h10 = 4, h01 = 2, h11 = 6 with tx = 0.5 and tz = 0.25 give a = 2, b = 4 and a
	// height of 2.5. A grid without cells answers 0.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	number_t
	Grid< number_t, index_t >::getHeightAt (number_t x, number_t z) const noexcept
	{
		const auto cell = this->locate(x, z);

		if ( !cell )
		{
			return 0;
		}

		// Reading the points at + 1 stays inside the row and the column because locate() returns
		// no cell past the last one.
		const number_t h00 = this->height(cell->x, cell->y);
		const number_t h10 = this->height(cell->x + 1, cell->y);
		const number_t h01 = this->height(cell->x, cell->y + 1);
		const number_t h11 = this->height(cell->x + 1, cell->y + 1);
		const number_t a = h00 + (h10 - h00) * cell->tx;
		const number_t b = h01 + (h11 - h01) * cell->tx;

		return a + (b - a) * cell->tz;
	}

	// Answers the centre that subGrid() would give its result for the same arguments, without
	// copying heights. Both take it from windowOf() and apply the same formula, which has to stay
	// identical in the two places.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Vector2
	Grid< number_t, index_t >::subGridCenter (const Vector2 & center, index_t cellCount, index_t snap) const noexcept
	{
		const auto window = this->windowOf(center, cellCount, snap);

		return {
			static_cast< number_t >(window.cx) * m_cellSize - m_halfSize,
			static_cast< number_t >(window.cz) * m_cellSize - m_halfSize
		};
	}

	// Copies a square window of heights into a grid of its own, keeping the cell size and setting
	// the offsets so that the piece lies where it was cut. For an 8-cell source of cell size 1
	// without offset, 4 cells around point 5 start at source point 3: the piece's first x is 0 - 2
	// + 1 = -1, the source's is 3 - 4 = -1.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	Grid< number_t, index_t >
	Grid< number_t, index_t >::subGrid (const Vector2 & center, index_t cellCount, index_t snap) const
	{
		const auto window = this->windowOf(center, cellCount, snap);

		Grid result;

		// This also ends the empty cases: a request for no cells, or a source that has none, gives
		// a window of 0 cells, which the initializer refuses.
		if ( !result.initializeByCellSize(window.n, m_cellSize) )
		{
			return {};
		}

		const auto sourceCells = static_cast< number_t >(m_cellCount);
		const auto cells = static_cast< number_t >(window.n);

		for ( size_t axis = 0; axis < 2; ++axis )
		{
			// The piece spans only part of the source's texture range. For 4 cells out of 8
			// starting at point 3, the multiplier 1 becomes 0.5 and the offset 0.375, so the last
			// point gets 0.875, the same 7 / 8 as in the source.
			const number_t multiplier = m_uvMultiplier[axis] * cells / sourceCells;

			// Written as a test for a positive value so that zero, a negative number and NaN are
			// all replaced by 1.
			result.m_uvMultiplier[axis] = multiplier > 0 ? multiplier : number_t{1};
		}

		// These unsigned subtractions cannot wrap, because windowOf() keeps the centre at least
		// half a window from the low border. Its upper bound likewise keeps the last copied row
		// and column inside the source.
		const index_t sx = window.cx - window.half;
		const index_t sz = window.cz - window.half;

		result.m_uvOffset = m_uvOffset + m_uvMultiplier * Vector2{static_cast< number_t >(sx), static_cast< number_t >(sz)} / sourceCells;
		result.m_offset = {
			static_cast< number_t >(window.cx) * m_cellSize - m_halfSize,
			static_cast< number_t >(window.cz) * m_cellSize - m_halfSize
		};

		const size_t rowLength = result.m_pointCount;

		for ( size_t row = 0; row < rowLength; ++row )
		{
			// The source advances by its own row length and the result by its shorter one, so the
			// window is copied row by row rather than as one block.
			const auto source = m_heights.cbegin() + static_cast< std::ptrdiff_t >((sz + row) * m_pointCount + sx);

			std::copy_n(source, rowLength, result.m_heights.begin() + static_cast< std::ptrdiff_t >(row * rowLength));
		}

		result.updateBoundingBox();

		return result;
	}

	// Keeps one point out of every step and drops the others without averaging, so the kept points
	// hold their exact heights. With 8 cells and a step of 4, source points 0, 4 and 8 remain and
	// the cells grow fourfold, which leaves the side unchanged.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	Grid< number_t, index_t >
	Grid< number_t, index_t >::coarsened (index_t step) const
	{
		// The step must divide the cell count, otherwise the last kept point would miss the far
		// border. Zero is tested first because the remainder would divide by it.
		if ( step == 0 || m_cellCount == 0 || m_cellCount % step != 0 )
		{
			Logging::log(Severity::Error, ClassId, "Grid::coarsened(), the step (" + std::to_string(step) + ") must divide the cell count (" + std::to_string(m_cellCount) + ") !");

			return {};
		}

		Grid result;

		if ( !result.initializeByCellSize(m_cellCount / step, static_cast< number_t >(step) * m_cellSize) )
		{
			return {};
		}

		// This has to follow the initializer, whose reset() clears the offsets, and precede
		// updateBoundingBox(), which reads them.
		result.copyPlacement(*this);

		for ( index_t j = 0; j < result.m_pointCount; ++j )
		{
			for ( index_t i = 0; i < result.m_pointCount; ++i )
			{
				result.m_heights[static_cast< size_t >(i) + static_cast< size_t >(j) * result.m_pointCount] = this->height(i * step, j * step);
			}
		}

		result.updateBoundingBox();

		return result;
	}

	// Halves the resolution with a 1-2-1 filter in both directions, so dropped points still weigh
	// on the kept ones, unlike in coarsened(). The weights 0.25, 0.5 and 0.25 add up to 1, which
	// leaves a level surface level: in one direction, a lone 4 between zeros becomes 2.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	Grid< number_t, index_t >
	Grid< number_t, index_t >::halvedTent () const
	{
		if ( m_cellCount < 2 || m_cellCount % 2 != 0 )
		{
			Logging::log(Severity::Error, ClassId, "Grid::halvedTent(), the cell count (" + std::to_string(m_cellCount) + ") must be even and at least 2 !");

			return {};
		}

		Grid result;

		if ( !result.initializeByCellSize(m_cellCount / 2, 2 * m_cellSize) )
		{
			return {};
		}

		result.copyPlacement(*this);

		const auto last = static_cast< int64_t >(m_cellCount);
		// Past a border the border point is read again. A row that starts with 8, 4 gives 8 * 0.25
		// + 8 * 0.5 + 4 * 0.25 = 7 at its first point.
		const auto clampIndex = [last] (int64_t index) {
			return static_cast< index_t >(std::clamp< int64_t >(index, 0, last));
		};
		const auto horizontal = [&] (index_t row, int64_t column) {
			return this->height(clampIndex(column - 1), row) * number_t(0.25)
				+ this->height(clampIndex(column), row) * number_t(0.5)
				+ this->height(clampIndex(column + 1), row) * number_t(0.25);
		};

		for ( index_t j = 0; j < result.m_pointCount; ++j )
		{
			// Signed 64-bit on purpose: row - 1 is -1 on the first row and must reach the clamp as
			// such, where index_t would wrap to a huge value and select the last row.
			const int64_t row = 2 * static_cast< int64_t >(j);

			for ( index_t i = 0; i < result.m_pointCount; ++i )
			{
				const int64_t column = 2 * static_cast< int64_t >(i);
				const number_t above = horizontal(clampIndex(row - 1), column);
				const number_t middle = horizontal(clampIndex(row), column);
				const number_t below = horizontal(clampIndex(row + 1), column);

				result.m_heights[static_cast< size_t >(i) + static_cast< size_t >(j) * result.m_pointCount] = above * number_t(0.25) + middle * number_t(0.5) + below * number_t(0.25);
			}
		}

		result.updateBoundingBox();

		return result;
	}

	// Scans all the heights, so the box can shrink as well as grow. Call it once the heights,
	// m_offset and m_halfSize are final; a grid without heights gets a box between 0 and 0.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::updateBoundingBox () noexcept
	{
		number_t low = 0;
		number_t high = 0;

		if ( !m_heights.empty() )
		{
			const auto [minimum, maximum] = std::minmax_element(m_heights.cbegin(), m_heights.cend());

			low = *minimum;
			high = *maximum;
		}

		this->setBox(low, high);
	}

	// Merges a generated value into the present height, which is the left operand for Subtract and
	// Divide.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	number_t
	Grid< number_t, index_t >::combine (PointTransformationMode mode, number_t height, number_t value) noexcept
	{
		switch ( mode )
		{
			case PointTransformationMode::Replace :
				return value;

			case PointTransformationMode::Add :
				return height + value;

			case PointTransformationMode::Subtract :
				return height - value;

			case PointTransformationMode::Multiply :
				return height * value;

			case PointTransformationMode::Divide :
				return height / value;
		}

		// Reached when the mode is none of the enumerators: the height stays as it was. Having no
		// default label lets compilers warn about an enumerator that is not handled.
		return height;
	}

	// Generates a whole map with as many points to a side as the grid, then merges it point by
	// point. When the generator refuses its parameters, the heights and the box stay as they are.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::applyDiamondSquare (const DiamondSquareParams< number_t > & params, PointTransformationMode mode)
	{
		Algorithms::DiamondSquare< number_t > generator{static_cast< uint32_t >(params.seed)};

		if ( !generator.generate(m_pointCount, params.roughness, params.hurst, true) )
		{
			return;
		}

		this->applyTransformation([&] (index_t x, index_t y) {
			this->writeWidening(x, y, combine(mode, this->height(x, y), generator.value(x, y) * params.factor));
		});
	}

	// Samples the noise over the texture coordinates it is handed, scaled by size, so a larger
	// size packs more variation into the same coordinate range. The third noise coordinate stays
	// 0, which makes this a single flat slice.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::applyPerlinNoise (number_t size, number_t factor, PointTransformationMode mode)
	{
		const Algorithms::PerlinNoise< number_t > noise;

		this->applyTransformationWithUV([&] (index_t x, index_t y, number_t u, number_t v) {
			const number_t value = noise.generate(u * size, v * size, 0) * factor;

			this->writeWidening(x, y, combine(mode, this->height(x, y), value));
		});
	}

	// Adds up octaves of noise, each finer and weaker than the one before, and scales the total to
	// the requested amplitude. Sampling uses the placed x and z, offset included, so grids whose
	// points share a place draw the same relief there, up to rounding. Refused parameters give
	// false and leave the heights untouched.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::applyFractalNoise (const FractalNoiseParams< number_t > & params, PointTransformationMode mode)
	{
		if ( m_heights.empty() )
		{
			return false;
		}

		// This goes before the range tests because NaN makes each of their comparisons false and
		// would pass through them.
		if ( !std::isfinite(params.wavelength) || !std::isfinite(params.amplitude) || !std::isfinite(params.heightOffset) || !std::isfinite(params.lacunarity) || !std::isfinite(params.gain) )
		{
			return false;
		}

		// A lacunarity above 1 makes each octave finer, and a gain strictly between 0 and 1 makes
		// it weaker. At least one octave is needed, since norm would otherwise be 0 and divide the
		// sum.
		if ( params.wavelength <= 0 || params.lacunarity <= 1 || params.gain <= 0 || params.gain >= 1 || params.octaves == 0 || params.octaves > 16 )
		{
			return false;
		}

		// Adds up the octave weights, for instance 1 + 0.5 + 0.25 = 1.75 for three octaves and a
		// gain of 0.5. Dividing by it keeps the sum within -1 and 1 however many octaves are used,
		// as long as each one stays there.
		number_t norm = 0;
		number_t term = 1;

		for ( uint32_t octave = 0; octave < params.octaves; ++octave )
		{
			norm += term;
			term *= params.gain;
		}

		const Algorithms::PerlinNoise< number_t > noise{params.seed};

		this->applyTransformation([&] (index_t x, index_t y) {
			const Vector3 placed = this->position(x, y);
			number_t frequency = 1 / params.wavelength;
			number_t amplitude = 1;
			number_t sum = 0;

			for ( uint32_t octave = 0; octave < params.octaves; ++octave )
			{
				// Each octave reads its own slice of the noise, or all of them would coincide at
				// the origin, where scaling by the frequency changes nothing. The half keeps the
				// slices off the whole coordinates, where classic Perlin noise takes the same
				// value at each lattice point.
				const auto layer = static_cast< number_t >(octave) + number_t(0.5);

				// Maps noise from 0..1 onto -1..1, so octaves dig as well as raise.
				sum += (2 * noise.generate(placed[0] * frequency, placed[2] * frequency, layer) - 1) * amplitude;
				frequency *= params.lacunarity;
				amplitude *= params.gain;
			}

			number_t & point = this->heightAt(x, y);
			// An amplitude of 10 with a height offset of 5 turns the normalized sum -1..1 into
			// -5..15 before the mode is applied.
			point = combine(mode, point, sum / norm * params.amplitude + params.heightOffset);
		});

		this->updateBoundingBox();

		return true;
	}

	// Pulls the heights toward edgeHeight as they near the border and leaves the middle alone up
	// to start. The heights are written without touching the box, which is measured again at the
	// end.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::applyEdgeFalloff (const EdgeFalloffParams< number_t > & params)
	{
		// A start below 1 keeps 1 - start positive, and it is the divisor used for each point.
		if ( m_heights.empty() || m_cellCount == 0 || !std::isfinite(params.start) || !std::isfinite(params.edgeHeight) || params.start < 0 || params.start >= 1 )
		{
			return false;
		}

		const auto cells = static_cast< number_t >(m_cellCount);

		this->applyTransformation([&] (index_t x, index_t y) {
			const number_t nx = static_cast< number_t >(x) / cells * 2 - 1;
			const number_t ny = static_cast< number_t >(y) / cells * 2 - 1;
			// The distance is 0 at the centre and exactly 1 along all four borders, because either
			// factor drops to 0 there. Halfway to one border, nx = 0.5 and ny = 0 give 0.25.
			const number_t d = 1 - (1 - nx * nx) * (1 - ny * ny);
			const number_t t = std::clamp< number_t >((d - params.start) / (1 - params.start), 0, 1);
			// Smoothstep: the blend begins and ends with no slope, so no crease shows at start.
			// With start = 0.5, d = 0.75 gives t = 0.5 and s = 0.5, so a height of 10 with an edge
			// of 0 becomes 5.
			const number_t s = t * t * (3 - 2 * t);

			number_t & point = this->heightAt(x, y);
			point = (1 - s) * point + s * params.edgeHeight;
		});

		this->updateBoundingBox();

		return true;
	}

	// Smooths the steps of rounded samples while holding each one within tolerance of its input.
	// It builds ever smaller copies of the image, relaxes the smallest, then uses each result as
	// the start of the next larger one, because averaging neighbours alone would take many sweeps
	// to cross a wide plateau. Samples past width * height are neither read nor changed.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::dequantize (std::vector< number_t > & values, int64_t width, int64_t height, number_t tolerance)
	{
		if ( !hasSamples(values, width, height, "Grid::dequantize()") )
		{
			return;
		}

		// One size of the image: target holds the values to stay close to and solution the
		// smoothed values being worked out.
		struct Level
		{
			std::vector< number_t > target;
			std::vector< number_t > solution;
			int64_t width;
			int64_t height;
		};

		std::vector< Level > levels;
		levels.push_back({{values.begin(), values.begin() + width * height}, {}, width, height});
		levels.back().solution = levels.back().target;

		// Each turn halves both sides, rounding up, until one is below 17: a 33 by 33 image gets
		// levels of 33, 17 and 9.
		while ( levels.back().width >= 17 && levels.back().height >= 17 )
		{
			const Level & fine = levels.back();
			Level coarse{{}, {}, (fine.width + 1) / 2, (fine.height + 1) / 2};
			coarse.target.resize(static_cast< size_t >(coarse.width * coarse.height));

			for ( int64_t j = 0; j < coarse.height; ++j )
			{
				const int64_t y0 = 2 * j;
				const int64_t y1 = std::min(2 * j + 1, fine.height - 1);

				for ( int64_t i = 0; i < coarse.width; ++i )
				{
					const int64_t x0 = 2 * i;
					// An odd side leaves its last column without a partner, so it is paired with
					// itself: for a width of 17, i = 8 reads column 16 twice. The rows do the same
					// through y1.
					const int64_t x1 = std::min(2 * i + 1, fine.width - 1);
					const auto at = [&] (int64_t x, int64_t y) {
						return fine.target[static_cast< size_t >(y * fine.width + x)];
					};

					coarse.target[static_cast< size_t >(j * coarse.width + i)] = (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1)) * number_t(0.25);
				}
			}

			coarse.solution = coarse.target;
			// The push comes last because it can move the vector's storage, after which the
			// reference fine would no longer be valid.
			levels.push_back(std::move(coarse));
		}

		const auto clampTo = [tolerance] (number_t value, number_t target) {
			return std::min(std::max(value, target - tolerance), target + tolerance);
		};

		// Runs from the smallest level to the full image; testing before decrementing lets the
		// unsigned index stop after 0.
		for ( size_t levelIndex = levels.size(); levelIndex-- > 0; )
		{
			Level & level = levels[levelIndex];
			const int64_t w = level.width;
			const int64_t h = level.height;

			// The smallest level has nothing coarser to start from and keeps its own target as the
			// first guess. The others take the nearest coarser value, limited to their own
			// tolerance band.
			if ( levelIndex + 1 < levels.size() )
			{
				const Level & coarser = levels[levelIndex + 1];

				for ( int64_t y = 0; y < h; ++y )
				{
					for ( int64_t x = 0; x < w; ++x )
					{
						const auto index = static_cast< size_t >(y * w + x);

						level.solution[index] = clampTo(coarser.solution[static_cast< size_t >((y / 2) * coarser.width + x / 2)], level.target[index]);
					}
				}
			}

			// Each sweep reads one buffer and writes the other, so the result does not depend on
			// the order in which points are visited. The swap then makes the new values current.
			std::vector< number_t > next(level.solution.size());

			for ( int sweep = 0; sweep < 48; ++sweep )
			{
				const auto & current = level.solution;
				const auto at = [&] (int64_t x, int64_t y) {
					return current[static_cast< size_t >(y * w + x)];
				};

				for ( int64_t y = 0; y < h; ++y )
				{
					for ( int64_t x = 0; x < w; ++x )
					{
						const number_t self = at(x, y);
						// A neighbour missing at the border is extended in a straight line from
						// the opposite one: self = 3 and right = 5 give left = 1. Slopes thus run
						// on to the edge instead of flattening. An image one sample wide has no
						// opposite neighbour and uses the sample itself.
						const number_t left = x > 0 ? at(x - 1, y) : (w > 1 ? 2 * self - at(x + 1, y) : self);
						const number_t right = x + 1 < w ? at(x + 1, y) : (w > 1 ? 2 * self - at(x - 1, y) : self);
						const number_t above = y > 0 ? at(x, y - 1) : (h > 1 ? 2 * self - at(x, y + 1) : self);
						const number_t below = y + 1 < h ? at(x, y + 1) : (h > 1 ? 2 * self - at(x, y - 1) : self);
						const auto index = static_cast< size_t >(y * w + x);

						next[index] = clampTo((left + right + above + below) * number_t(0.25), level.target[index]);
					}
				}

				level.solution.swap(next);
			}
		}

		std::copy(levels.front().solution.cbegin(), levels.front().solution.cend(), values.begin());
	}

	// Blurs with the five weights of filterLine(), rows first and then columns, which equals a 5
	// by 5 filter at less cost. Each pass works on the result of the one before, and a count of
	// zero or less changes nothing.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::smoothBinomial (std::vector< number_t > & values, int64_t width, int64_t height, int32_t passes)
	{
		if ( !hasSamples(values, width, height, "Grid::smoothBinomial()") )
		{
			return;
		}

		std::vector< number_t > line;
		std::vector< number_t > filtered;
		std::vector< number_t > temporary(static_cast< size_t >(width * height));

		for ( int32_t pass = 0; pass < passes; ++pass )
		{
			/* Rows into the temporary image. */
			line.resize(static_cast< size_t >(width));
			// filterLine() writes as many values as the line holds, so both buffers are resized
			// together whenever the direction changes.
			filtered.resize(static_cast< size_t >(width));

			for ( int64_t y = 0; y < height; ++y )
			{
				std::copy_n(values.begin() + y * width, width, line.begin());
				filterLine(line, filtered);
				std::copy(filtered.cbegin(), filtered.cend(), temporary.begin() + y * width);
			}

			/* Columns back into the values. */
			line.resize(static_cast< size_t >(height));
			filtered.resize(static_cast< size_t >(height));

			// Columns start only once all the rows are filtered, since a column crosses each of
			// them. They are read from the temporary image, so writing into values disturbs none
			// still to come.
			for ( int64_t x = 0; x < width; ++x )
			{
				for ( int64_t y = 0; y < height; ++y )
				{
					line[static_cast< size_t >(y)] = temporary[static_cast< size_t >(y * width + x)];
				}

				filterLine(line, filtered);

				for ( int64_t y = 0; y < height; ++y )
				{
					values[static_cast< size_t >(y * width + x)] = filtered[static_cast< size_t >(y)];
				}
			}
		}
	}

	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	number_t &
	Grid< number_t, index_t >::heightAt (index_t x, index_t y) noexcept
	{
		// Both indices are widened before the multiplication so that it is not carried out in
		// index_t. The range is not checked: x and y must be below m_pointCount.
		return m_heights[static_cast< size_t >(x) + static_cast< size_t >(y) * m_pointCount];
	}

	// Gives the grid its dimensions with all heights at 0, no offset and a flat box.
	// m_uvMultiplier is not touched, so it outlasts a new initialization.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::reset (const char * method, index_t cellCount, number_t cellSize, number_t halfSize)
	{
		const size_t points = static_cast< size_t >(cellCount) + 1;
		std::vector< number_t > heights;

		// The heights are allocated in a local vector first; when that fails, no member has
		// changed and the grid remains usable with its former content.
		try
		{
			heights.assign(points * points, number_t{0});
		}
		catch ( const std::bad_alloc & )
		{
			Logging::log(Severity::Error, ClassId, std::string{method} + ", unable to allocate the heights of " + std::to_string(points) + " × " + std::to_string(points) + " points !");

			return false;
		}

		m_heights = std::move(heights);
		m_offset = {0, 0};
		m_uvOffset = {0, 0};
		m_cellCount = cellCount;
		m_pointCount = static_cast< index_t >(points);
		m_cellSize = cellSize;
		m_halfSize = halfSize;
		m_boundingBox.maximum = {m_halfSize, 0, m_halfSize};
		m_boundingBox.minimum = {-m_halfSize, 0, -m_halfSize};
		m_boundingSphere.centre = {0, 0, 0};
		m_boundingSphere.radius = m_halfSize;

		return true;
	}

	// Carries over the texture mapping and the position. It suits results that cover the same area
	// as their source, as coarsened() and halvedTent() do; subGrid() works out its own values.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::copyPlacement (const Grid & source) noexcept
	{
		m_uvMultiplier = source.m_uvMultiplier;
		m_offset = source.m_offset;
		m_uvOffset = source.m_uvOffset;
	}

	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::setBox (number_t lowY, number_t highY) noexcept
	{
		// The horizontal bounds come from the placement alone, so only the two heights have to be
		// supplied by the caller.
		const number_t x0 = m_offset[0] - m_halfSize;
		const number_t x1 = m_offset[0] + m_halfSize;
		const number_t z0 = m_offset[1] - m_halfSize;
		const number_t z1 = m_offset[1] + m_halfSize;

		m_boundingBox.minimum = {std::min(x0, x1), lowY, std::min(z0, z1)};
		m_boundingBox.maximum = {std::max(x0, x1), highY, std::max(z0, z1)};

		const Vector3 extent = m_boundingBox.maximum - m_boundingBox.minimum;

		m_boundingSphere.radius = std::abs(std::max({extent[0], extent[1], extent[2]}) * number_t(0.5));
	}

	// Stores a height and stretches the box to include it, which saves a scan but never shrinks
	// the box: if -2..5 is overwritten with heights in 0..3, it still says -2..5 until
	// updateBoundingBox() is called.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::writeWidening (index_t x, index_t y, number_t value) noexcept
	{
		this->heightAt(x, y) = value;

		m_boundingBox.maximum[1] = std::max(m_boundingBox.maximum[1], value);
		m_boundingBox.minimum[1] = std::min(m_boundingBox.minimum[1], value);
	}

	// Tests each component on its own against the type's epsilon. normal() and tangent() ask this
	// before they normalize a sum.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::isNegligible (const Vector3 & vector) noexcept
	{
		constexpr auto Epsilon = std::numeric_limits< number_t >::epsilon();

		return std::abs(vector[0]) <= Epsilon && std::abs(vector[1]) <= Epsilon && std::abs(vector[2]) <= Epsilon;
	}

	// Finds the cell under a point and how far across it the point lies, from 0 to 1 on each axis.
	// With 4 cells of size 2, x = 1 is scaled to 2.5: cell 2, fraction 0.5. Points outside are
	// moved to the nearest border, and a grid without cells gives no location.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	std::optional< typename Grid< number_t, index_t >::CellLocation >
	Grid< number_t, index_t >::locate (number_t x, number_t z) const noexcept
	{
		if ( m_cellCount == 0 )
		{
			return std::nullopt;
		}

		// Stopping just short of the border keeps a point on it inside the last cell.
		const number_t limit = m_halfSize - number_t(0.0001);
		const auto axis = [&] (number_t value, index_t & cell, number_t & fraction) {
			/* A NaN coordinate counts as the lowest border. */
			const number_t clamped = std::min(std::max(value, -limit), limit);
			// The lower bound of 0 matters for a tiny grid: with a half size under 0.0001 the
			// limit is negative and the scaled value could be too, which must not reach the
			// unsigned cast below.
			const number_t scaled = std::isnan(clamped) ? number_t{0} : std::max((clamped + m_halfSize) / m_cellSize, number_t{0});
			const number_t base = std::floor(scaled);
			const auto lastCell = static_cast< number_t >(m_cellCount - 1);

			// On a large grid the 0.0001 is lost to rounding, for a float half size of 4096 for
			// instance, and the far border then scales to m_cellCount. The minimum brings it back
			// to the last cell with a fraction of 1.
			cell = static_cast< index_t >(std::min(base, lastCell));
			fraction = std::min(scaled - static_cast< number_t >(cell), number_t{1});
		};

		CellLocation location{};

		axis(x, location.x, location.tx);
		axis(z, location.y, location.tz);

		return location;
	}

	// Turns a distance from the low border into a cell: with 4 cells of size 2, a distance of 5
	// gives cell 2 and 9 gives the last cell, 3.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	index_t
	Grid< number_t, index_t >::cellIndexOf (number_t distance) const noexcept
	{
		const number_t cell = std::floor(distance / m_cellSize);

		// Negated so that NaN is caught along with negative values; converting either to an
		// unsigned type would be undefined.
		if ( !(cell > 0) )
		{
			return 0;
		}

		return static_cast< index_t >(std::min(cell, static_cast< number_t >(m_cellCount - 1)));
	}

	// Gives the point at or just below a coordinate measured from the grid's centre. With 4 cells
	// of size 2, coordinate 1 gives point 2. The upper limit is m_cellCount itself, since there is
	// one more point than cells.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	index_t
	Grid< number_t, index_t >::pointIndexOf (number_t coordinate) const noexcept
	{
		const number_t index = std::floor((coordinate + m_halfSize) / m_cellSize);

		if ( !(index > 0) )
		{
			return 0;
		}

		return static_cast< index_t >(std::min(index, static_cast< number_t >(m_cellCount)));
	}

	// Chooses the window for subGrid() and subGridCenter(): at most as many cells as the grid has,
	// centred on a point close to the request and moved inward until it fits.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	typename Grid< number_t, index_t >::Window
	Grid< number_t, index_t >::windowOf (const Vector2 & center, index_t cellCount, index_t snap) const noexcept
	{
		Window window{};
		window.n = std::min(cellCount, m_cellCount);
		window.half = window.n / 2;
		window.cx = this->pointIndexOf(center[0]);
		window.cz = this->pointIndexOf(center[1]);

		index_t low = window.half;
		index_t high = m_cellCount - window.n + window.half;

		// A snap of 0 or 1 means no snapping, which also keeps the divisions below away from zero.
		if ( snap >= 2 )
		{
			// The bounds shrink to the multiples of snap between them. For 16 cells, a window of 4
			// and a snap of 4, the range 2..14 becomes 4..12. When none lies inside, as for a
			// 16-cell window and a snap of 5, the centre stays unsnapped.
			const index_t lowest = (low + snap - 1) / snap * snap;
			const index_t highest = high / snap * snap;

			if ( lowest <= highest )
			{
				const auto round = [snap] (index_t index) {
					// Rounds to the nearest multiple, upward from the middle: with a snap of 4, 5
					// gives 4 and 6 gives 8. The sum is formed in 64 bits so that it does not
					// wrap.
					return static_cast< index_t >((static_cast< uint64_t >(index) + snap / 2) / snap * snap);
				};

				window.cx = round(window.cx);
				window.cz = round(window.cz);
				low = lowest;
				high = highest;
			}
		}

		// Clamping follows the rounding, which can overshoot: in the example above, 15 rounds to
		// 16 and comes back to 12. As the bounds are multiples of snap by then, the centre remains
		// one.
		window.cx = std::clamp(window.cx, low, high);
		window.cz = std::clamp(window.cz, low, high);

		return window;
	}

	// Weights of four successive samples for a point at t between the second and the third. They
	// add up to 1; t = 0 selects the second sample alone, t = 1 the third, and t = 0.5 gives
	// -0.0625, 0.5625, 0.5625, -0.0625.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	std::array< number_t, 4 >
	Grid< number_t, index_t >::catmullRom (number_t t) noexcept
	{
		const number_t t2 = t * t;
		const number_t t3 = t2 * t;

		return {
			(-t3 + 2 * t2 - t) * number_t(0.5),
			(3 * t3 - 5 * t2 + 2) * number_t(0.5),
			(-3 * t3 + 4 * t2 + t) * number_t(0.5),
			(t3 - t2) * number_t(0.5)
		};
	}

	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	bool
	Grid< number_t, index_t >::hasSamples (const std::vector< number_t > & values, int64_t width, int64_t height, const char * method)
	{
		if ( width < 1 || height < 1 )
		{
			return false;
		}

		// Dividing instead of multiplying width by height avoids an overflow. Ten samples for 4 by
		// 3 are refused because 10 / 3 = 3 is less than 4. The test above has already excluded a
		// height of 0.
		if ( static_cast< uint64_t >(width) > values.size() / static_cast< uint64_t >(height) )
		{
			Logging::log(Severity::Error, ClassId, std::string{method} + ", the array holds fewer samples than width × height !");

			return false;
		}

		return true;
	}

	// Applies the weights 1, 4, 6, 4, 1 over 16 to one line. The output must be another vector of
	// at least the same length, because the inputs are still read while results are written.
	template< typename number_t, typename index_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	void
	Grid< number_t, index_t >::filterLine (const std::vector< number_t > & line, std::vector< number_t > & output) noexcept
	{
		const auto size = static_cast< int64_t >(line.size());

		// A single sample has no neighbour to extend a slope from, and the code below would read
		// line[1].
		if ( size == 1 )
		{
			output[0] = line[0];

			return;
		}

		// Extends the line past its ends along its last slope: for a line starting 2, 4, index -1
		// gives 0 and index -2 gives -2. A straight ramp therefore comes out unchanged up to its
		// ends.
		const auto sample = [&] (int64_t index) -> number_t {
			if ( index < 0 )
			{
				const auto steps = static_cast< number_t >(-index);

				return (1 + steps) * line[0] - steps * line[1];
			}

			if ( index >= size )
			{
				const auto steps = static_cast< number_t >(index - size + 1);

				return (1 + steps) * line[static_cast< size_t >(size - 1)] - steps * line[static_cast< size_t >(size - 2)];
			}

			return line[static_cast< size_t >(index)];
		};

		for ( int64_t index = 0; index < size; ++index )
		{
			output[static_cast< size_t >(index)] = (sample(index - 2) + 4 * sample(index - 1) + 6 * sample(index) + 4 * sample(index + 1) + sample(index + 2)) * number_t(0.0625);
		}
	}

	// The members above are defined in this unit, so another pair of number and index types needs
	// its own line here before calls to them can link.
	template class Grid< float, uint32_t >;
}
