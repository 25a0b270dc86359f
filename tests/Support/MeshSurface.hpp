#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/VertexFactory/Shape.hpp"

/* Reference surfaces for level-of-detail tests and benchmarks, and a symmetric Hausdorff distance between two triangle meshes. */
namespace Ovl::Tests
{
	using SurfaceShape = Ovl::Base::VertexFactory::Shape< float, uint32_t >;

	/** @brief A triangle of the given corners, every other field at its default. */
	inline Ovl::Base::VertexFactory::ShapeTriangle< float, uint32_t >
	makeTriangle (uint32_t a, uint32_t b, uint32_t c)
	{
		Ovl::Base::VertexFactory::ShapeTriangle< float, uint32_t > triangle;
		triangle.vertexIndices = {a, b, c};

		return triangle;
	}

	/** @brief Positions and three corner indices per triangle. */
	struct TriangleSoup
	{
		std::vector< std::array< double, 3 > > positions;
		std::vector< uint32_t > indices;
	};

	/** @brief The triangles of a shape, optionally only some of its groups' ranges. */
	inline TriangleSoup
	soupOf (const SurfaceShape & shape)
	{
		TriangleSoup soup;

		for ( const auto & vertex : shape.vertices() )
		{
			soup.positions.push_back({vertex.position[0], vertex.position[1], vertex.position[2]});
		}

		for ( const auto & triangle : shape.triangles() )
		{
			soup.indices.insert(soup.indices.end(), triangle.vertexIndices.begin(), triangle.vertexIndices.end());
		}

		return soup;
	}

	/** @brief A soup over the positions of a shape and an index list (as meshoptimizer returns it). */
	inline TriangleSoup
	soupOf (const SurfaceShape & shape, std::vector< uint32_t > indices)
	{
		auto soup = soupOf(shape);
		soup.indices = std::move(indices);

		return soup;
	}

	/** @brief The first joint index of the rows in a skinned patch. */
	inline constexpr int32_t SkinnedRowJoint{1000};

	/** @brief Settings of the reference patch. */
	struct PatchOptions
	{
		/** @brief Quads per side: the patch has 2 × cells² triangles. */
		uint32_t cells{224};
		/** @brief Row (a z line) along which the texture coordinates jump: the vertices there are doubled. 0 for none. */
		uint32_t seamRow{0};
		/** @brief Column (an x line) that splits the triangles into two groups (left columns first). 0 for one group. */
		uint32_t groupColumn{0};
		/** @brief Gives every vertex the influences (column, SkinnedRowJoint + row) with weights (0.25 + 0.5 × column / cells, the rest). */
		bool skinned{false};
	};

	/** @brief The height of the rolling reference surface over (x, z) in [-1, 1]². */
	inline float
	patchHeight (float x, float z) noexcept
	{
		return 0.12F * std::sin(3.1F * x + 0.4F) * std::cos(2.3F * z) + 0.05F * std::sin(7.0F * x * z + 1.0F) + 0.03F * std::cos(5.0F * z - 2.0F * x);
	}

	/**
	 * @brief A rolling height field over [-1, 1]² with an open square boundary, cut into cells² quads
	 * (two triangles each), with an optional texture seam, two groups and skinning.
	 */
	inline SurfaceShape
	makeRollingPatch (const PatchOptions & options)
	{
		using Vector3 = SurfaceShape::Vector3;

		SurfaceShape shape;
		const auto n = options.cells;
		auto & vertices = shape.vertices();

		const auto makeVertex = [&] (uint32_t column, uint32_t row, float uOffset) {
			const auto x = -1.0F + 2.0F * static_cast< float >(column) / static_cast< float >(n);
			const auto z = -1.0F + 2.0F * static_cast< float >(row) / static_cast< float >(n);

			Ovl::Base::VertexFactory::ShapeVertex< float > vertex{Vector3{x, patchHeight(x, z), z}, Vector3{0, 1, 0}, Vector3{static_cast< float >(column) / static_cast< float >(n) + uOffset, static_cast< float >(row) / static_cast< float >(n), 0}};

			if ( options.skinned )
			{
				/* Joint indices name the grid column and row; the weights follow the column, so every vertex's skinning tells where it came from. */
				const auto share = 0.25F + 0.5F * static_cast< float >(column) / static_cast< float >(n);

				vertex.influences = {static_cast< int32_t >(column), static_cast< int32_t >(SkinnedRowJoint + row), -1, -1};
				vertex.weights = {share, 1.0F - share, 0, 0};
			}

			vertices.push_back(vertex);
		};

		/* Grid vertices row by row; the seam row gets a second copy whose u is shifted by 0.5. */
		std::vector< uint32_t > lower((n + 1) * (n + 1));
		std::vector< uint32_t > upper((n + 1) * (n + 1));

		for ( uint32_t row = 0; row <= n; ++row )
		{
			for ( uint32_t column = 0; column <= n; ++column )
			{
				const auto at = row * (n + 1) + column;

				lower[at] = static_cast< uint32_t >(vertices.size());
				upper[at] = lower[at];
				makeVertex(column, row, 0.0F);

				if ( options.seamRow != 0 && row == options.seamRow )
				{
					upper[at] = static_cast< uint32_t >(vertices.size());
					makeVertex(column, row, 0.5F);
				}
			}
		}

		auto & triangles = shape.triangles();
		auto & groups = shape.groups();
		groups.clear();

		const auto emitColumns = [&] (uint32_t firstColumn, uint32_t lastColumn) {
			const auto first = static_cast< uint32_t >(triangles.size());

			for ( uint32_t row = 0; row < n; ++row )
			{
				for ( uint32_t column = firstColumn; column < lastColumn; ++column )
				{
					/* Quads above the seam row use its second copy. */
					const auto & bottom = row == options.seamRow && options.seamRow != 0 ? upper : lower;
					const auto a = bottom[row * (n + 1) + column];
					const auto b = bottom[row * (n + 1) + column + 1];
					const auto c = lower[(row + 1) * (n + 1) + column + 1];
					const auto d = lower[(row + 1) * (n + 1) + column];

					Ovl::Base::VertexFactory::ShapeTriangle< float, uint32_t > triangle;
					triangle.vertexIndices = {a, d, c};
					triangles.push_back(triangle);
					triangle.vertexIndices = {a, c, b};
					triangles.push_back(triangle);
				}
			}

			groups.push_back({first, static_cast< uint32_t >(triangles.size()) - first});
		};

		if ( options.groupColumn != 0 )
		{
			emitColumns(0, options.groupColumn);
			emitColumns(options.groupColumn, n);
		}
		else
		{
			emitColumns(0, n);
		}

		shape.setHasTextureCoordinates(true);
		shape.computeTriangleTBNSpace();
		shape.computeVertexTBNSpace();
		shape.updateProperties();

		return shape;
	}

	namespace Internal
	{
		using Point = std::array< double, 3 >;

		inline Point sub (const Point & a, const Point & b) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

		inline double dot (const Point & a, const Point & b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

		inline Point along (const Point & a, const Point & direction, double t) noexcept { return {a[0] + direction[0] * t, a[1] + direction[1] * t, a[2] + direction[2] * t}; }

		/* Closest point of triangle abc to p (Voronoi regions). */
		inline Point
		closestOnTriangle (const Point & p, const Point & a, const Point & b, const Point & c) noexcept
		{
			const auto ab = sub(b, a);
			const auto ac = sub(c, a);
			const auto ap = sub(p, a);
			const auto d1 = dot(ab, ap);
			const auto d2 = dot(ac, ap);

			if ( d1 <= 0 && d2 <= 0 )
			{
				return a;
			}

			const auto bp = sub(p, b);
			const auto d3 = dot(ab, bp);
			const auto d4 = dot(ac, bp);

			if ( d3 >= 0 && d4 <= d3 )
			{
				return b;
			}

			const auto vc = d1 * d4 - d3 * d2;

			if ( vc <= 0 && d1 >= 0 && d3 <= 0 )
			{
				return along(a, ab, d1 / (d1 - d3));
			}

			const auto cp = sub(p, c);
			const auto d5 = dot(ab, cp);
			const auto d6 = dot(ac, cp);

			if ( d6 >= 0 && d5 <= d6 )
			{
				return c;
			}

			const auto vb = d5 * d2 - d1 * d6;

			if ( vb <= 0 && d2 >= 0 && d6 <= 0 )
			{
				return along(a, ac, d2 / (d2 - d6));
			}

			const auto va = d3 * d6 - d5 * d4;

			if ( va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0 )
			{
				return along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
			}

			const auto denominator = 1.0 / (va + vb + vc);
			const auto v = vb * denominator;
			const auto w = vc * denominator;

			return {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
		}

		/* Triangles of a soup binned in a uniform grid, for nearest-surface queries. */
		class SurfaceGrid final
		{
			public:

				explicit SurfaceGrid (const TriangleSoup & soup) : m_soup{soup}
				{
					m_minimum = {std::numeric_limits< double >::max(), std::numeric_limits< double >::max(), std::numeric_limits< double >::max()};
					Point maximum{-m_minimum[0], -m_minimum[1], -m_minimum[2]};

					for ( const auto index : soup.indices )
					{
						for ( size_t axis = 0; axis < 3; ++axis )
						{
							m_minimum[axis] = std::min(m_minimum[axis], soup.positions[index][axis]);
							maximum[axis] = std::max(maximum[axis], soup.positions[index][axis]);
						}
					}

					const auto triangleCount = soup.indices.size() / 3;
					const auto extent = std::max({maximum[0] - m_minimum[0], maximum[1] - m_minimum[1], maximum[2] - m_minimum[2], 1e-9});

					m_cellSize = extent / std::clamp(std::sqrt(static_cast< double >(triangleCount)) / 2.0, 1.0, 256.0);

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						m_resolution[axis] = static_cast< int64_t >((maximum[axis] - m_minimum[axis]) / m_cellSize) + 1;
					}

					m_cells.resize(static_cast< size_t >(m_resolution[0] * m_resolution[1] * m_resolution[2]));
					m_stamp.assign(triangleCount, 0);

					for ( uint32_t triangle = 0; triangle < triangleCount; ++triangle )
					{
						std::array< int64_t, 3 > low{};
						std::array< int64_t, 3 > high{};

						for ( size_t axis = 0; axis < 3; ++axis )
						{
							const auto a = soup.positions[soup.indices[3 * triangle]][axis];
							const auto b = soup.positions[soup.indices[3 * triangle + 1]][axis];
							const auto c = soup.positions[soup.indices[3 * triangle + 2]][axis];

							low[axis] = this->cellOf(axis, std::min({a, b, c}));
							high[axis] = this->cellOf(axis, std::max({a, b, c}));
						}

						for ( auto z = low[2]; z <= high[2]; ++z )
						{
							for ( auto y = low[1]; y <= high[1]; ++y )
							{
								for ( auto x = low[0]; x <= high[0]; ++x )
								{
									m_cells[this->index(x, y, z)].push_back(triangle);
								}
							}
						}
					}
				}

				/* Distance from p to the nearest point of the surface. */
				double
				distance (const Point & p)
				{
					++m_query;

					std::array< int64_t, 3 > centre{};

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						centre[axis] = this->cellOf(axis, p[axis]);
					}

					auto best = std::numeric_limits< double >::max();
					const auto largest = std::max({m_resolution[0], m_resolution[1], m_resolution[2]});

					for ( int64_t radius = 0; radius <= largest; ++radius )
					{
						for ( auto z = centre[2] - radius; z <= centre[2] + radius; ++z )
						{
							for ( auto y = centre[1] - radius; y <= centre[1] + radius; ++y )
							{
								for ( auto x = centre[0] - radius; x <= centre[0] + radius; ++x )
								{
									const auto shell = std::max({std::abs(x - centre[0]), std::abs(y - centre[1]), std::abs(z - centre[2])});

									if ( shell != radius || x < 0 || y < 0 || z < 0 || x >= m_resolution[0] || y >= m_resolution[1] || z >= m_resolution[2] )
									{
										continue;
									}

									for ( const auto triangle : m_cells[this->index(x, y, z)] )
									{
										if ( m_stamp[triangle] == m_query )
										{
											continue;
										}

										m_stamp[triangle] = m_query;

										const auto & a = m_soup.positions[m_soup.indices[3 * triangle]];
										const auto & b = m_soup.positions[m_soup.indices[3 * triangle + 1]];
										const auto & c = m_soup.positions[m_soup.indices[3 * triangle + 2]];
										const auto offset = sub(p, closestOnTriangle(p, a, b, c));

										best = std::min(best, dot(offset, offset));
									}
								}
							}
						}

						/* Every cell beyond this shell lies at least radius cells away. */
						if ( best <= std::pow(static_cast< double >(radius) * m_cellSize, 2) )
						{
							break;
						}
					}

					return std::sqrt(best);
				}

			private:

				int64_t
				cellOf (size_t axis, double value) const noexcept
				{
					const auto cell = static_cast< int64_t >(std::floor((value - m_minimum[axis]) / m_cellSize));

					return std::clamp< int64_t >(cell, 0, m_resolution[axis] - 1);
				}

				size_t index (int64_t x, int64_t y, int64_t z) const noexcept { return static_cast< size_t >((z * m_resolution[1] + y) * m_resolution[0] + x); }

				const TriangleSoup & m_soup;
				Point m_minimum{};
				double m_cellSize{1};
				std::array< int64_t, 3 > m_resolution{1, 1, 1};
				std::vector< std::vector< uint32_t > > m_cells;
				std::vector< uint64_t > m_stamp;
				uint64_t m_query{0};
		};

		/* The largest distance from sample points of "from" (corners and centroids) to the surface "to". */
		inline double
		oneSidedDistance (const TriangleSoup & from, const TriangleSoup & to)
		{
			SurfaceGrid grid{to};
			double largest = 0;

			for ( size_t triangle = 0; 3 * triangle + 2 < from.indices.size(); ++triangle )
			{
				const auto & a = from.positions[from.indices[3 * triangle]];
				const auto & b = from.positions[from.indices[3 * triangle + 1]];
				const auto & c = from.positions[from.indices[3 * triangle + 2]];
				const std::array< Point, 4 > samples{{a, b, c, {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3}}};

				for ( const auto & sample : samples )
				{
					largest = std::max(largest, grid.distance(sample));
				}
			}

			return largest;
		}
	}

	/** @brief The symmetric Hausdorff distance between two triangle surfaces, sampled at corners and centroids. */
	inline double
	hausdorffDistance (const TriangleSoup & a, const TriangleSoup & b)
	{
		return std::max(Internal::oneSidedDistance(a, b), Internal::oneSidedDistance(b, a));
	}

	/** @brief FNV-1a over the bytes of a value, folded into a running hash. */
	template< typename value_t >
	void
	hashBytes (uint64_t & hash, const value_t & value)
	{
		unsigned char bytes[sizeof(value_t)];
		std::memcpy(bytes, &value, sizeof(value_t));

		for ( const auto byte : bytes )
		{
			hash = (hash ^ byte) * 0x100000001B3ULL;
		}
	}

	/** @brief A fingerprint of everything a reduction decides: positions, texture coordinates, corners and groups. */
	inline uint64_t
	shapeFingerprint (const SurfaceShape & shape)
	{
		uint64_t hash = 0xCBF29CE484222325ULL;

		for ( const auto & vertex : shape.vertices() )
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				hashBytes(hash, vertex.position[axis]);
				hashBytes(hash, vertex.textureCoordinates[axis]);
			}
		}

		for ( const auto & triangle : shape.triangles() )
		{
			hashBytes(hash, triangle.vertexIndices);
		}

		for ( const auto & group : shape.groups() )
		{
			hashBytes(hash, group);
		}

		return hash;
	}
}
