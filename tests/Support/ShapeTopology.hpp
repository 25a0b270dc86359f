#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Vector.hpp"
#include "Base/VertexFactory/Shape.hpp"

namespace Ovl::Tests
{
	/** @brief Expects each component of a 3-vector within the tolerance of the expected one. */
	inline
	void
	expectNear (const Ovl::Base::Math::Vector< 3, float > & actual, const Ovl::Base::Math::Vector< 3, float > & expected, float tolerance = 1e-5F)
	{
		EXPECT_NEAR(actual[0], expected[0], tolerance);
		EXPECT_NEAR(actual[1], expected[1], tolerance);
		EXPECT_NEAR(actual[2], expected[2], tolerance);
	}

	/**
	 * @brief The surface of a shape with its vertices welded by position (texture seams and flat-shaded
	 * corners split vertices that are one point of the surface) and its degenerate triangles left out.
	 */
	struct ShapeTopology
	{
		/** @brief Welded points used by at least one kept triangle. */
		size_t vertices{0};
		/** @brief Undirected edges of the kept triangles. */
		size_t edges{0};
		/** @brief Kept (non-degenerate) triangles. */
		size_t faces{0};
		/** @brief Triangles dropped because two corners weld to one point. */
		size_t degenerateFaces{0};
		/** @brief Edges used by one triangle only. */
		size_t boundaryEdges{0};
		/** @brief Edges crossed twice in the same direction or used by more than two triangles. */
		size_t badEdges{0};
		/** @brief Sum of a · (b × c) / 6 over the kept triangles: positive for a closed surface wound outward. */
		double signedVolume{0};

		[[nodiscard]] long long eulerCharacteristic () const { return static_cast< long long >(vertices) - static_cast< long long >(edges) + static_cast< long long >(faces); }

		/** @brief Every edge shared by exactly two triangles crossing it in opposite directions. */
		[[nodiscard]] bool isClosedAndConsistent () const { return faces > 0 && boundaryEdges == 0 && badEdges == 0; }
	};

	/** @brief Welds the shape's positions closer than the tolerance and counts its surface. */
	inline
	ShapeTopology
	analyzeTopology (const Ovl::Base::VertexFactory::Shape< float, uint32_t > & shape, double tolerance = 1e-4)
	{
		using Cell = std::array< long long, 3 >;

		/* Weld: each vertex joins the first earlier point within the tolerance in its or a neighbouring cell. */
		std::map< Cell, std::vector< size_t > > cells;
		std::vector< std::array< double, 3 > > points;
		std::vector< size_t > weld(shape.vertices().size());

		for ( size_t index = 0; index < shape.vertices().size(); ++index )
		{
			const auto & position = shape.vertices()[index].position;
			const std::array< double, 3 > point{position[0], position[1], position[2]};
			const Cell cell{std::llround(point[0] / tolerance), std::llround(point[1] / tolerance), std::llround(point[2] / tolerance)};
			size_t found = points.size();

			for ( long long dx = -1; dx <= 1 && found == points.size(); ++dx )
			{
				for ( long long dy = -1; dy <= 1 && found == points.size(); ++dy )
				{
					for ( long long dz = -1; dz <= 1 && found == points.size(); ++dz )
					{
						const auto entry = cells.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});

						if ( entry == cells.end() )
						{
							continue;
						}

						for ( const size_t candidate : entry->second )
						{
							const auto & other = points[candidate];

							if ( std::abs(other[0] - point[0]) <= tolerance && std::abs(other[1] - point[1]) <= tolerance && std::abs(other[2] - point[2]) <= tolerance )
							{
								found = candidate;

								break;
							}
						}
					}
				}
			}

			if ( found == points.size() )
			{
				points.push_back(point);
				cells[cell].push_back(found);
			}

			weld[index] = found;
		}

		ShapeTopology result;
		std::map< std::pair< size_t, size_t >, size_t > directed;
		std::vector< bool > used(points.size(), false);

		for ( const auto & triangle : shape.triangles() )
		{
			const std::array< size_t, 3 > corner{weld[triangle.vertexIndices[0]], weld[triangle.vertexIndices[1]], weld[triangle.vertexIndices[2]]};

			if ( corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0] )
			{
				++result.degenerateFaces;

				continue;
			}

			++result.faces;

			for ( size_t k = 0; k < 3; ++k )
			{
				used[corner[k]] = true;
				++directed[{corner[k], corner[(k + 1) % 3]}];
			}

			const auto & a = points[corner[0]];
			const auto & b = points[corner[1]];
			const auto & c = points[corner[2]];

			result.signedVolume += (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
		}

		for ( const bool flag : used )
		{
			result.vertices += flag ? 1 : 0;
		}

		for ( const auto & [edge, count] : directed )
		{
			const auto reverse = directed.find({edge.second, edge.first});
			const size_t reverseCount = reverse == directed.end() ? 0 : reverse->second;

			/* Each undirected edge is looked at once, from its smaller end. */
			if ( reverseCount > 0 && edge.first > edge.second )
			{
				continue;
			}

			++result.edges;

			if ( count > 1 || reverseCount > 1 )
			{
				++result.badEdges;
			}
			else if ( reverseCount == 0 )
			{
				++result.boundaryEdges;
			}
		}

		return result;
	}

	/**
	 * @brief The generalised winding number of the shape's triangles around a point: the sum of the solid angles they
	 * span seen from it over 4π; about 1 inside a closed surface wound outward, about 0 outside.
	 */
	inline
	double
	windingNumber (const Ovl::Base::VertexFactory::Shape< float, uint32_t > & shape, const std::array< double, 3 > & point)
	{
		double total = 0;

		for ( const auto & triangle : shape.triangles() )
		{
			std::array< std::array< double, 3 >, 3 > r{};
			std::array< double, 3 > length{};

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & position = shape.vertices()[triangle.vertexIndices[corner]].position;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					r[corner][axis] = position[axis] - point[axis];
				}

				length[corner] = std::sqrt(r[corner][0] * r[corner][0] + r[corner][1] * r[corner][1] + r[corner][2] * r[corner][2]);
			}

			const auto dot = [] (const std::array< double, 3 > & a, const std::array< double, 3 > & b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
			const auto & [a, b, c] = r;
			const double triple = a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
			const double denominator = length[0] * length[1] * length[2] + dot(a, b) * length[2] + dot(a, c) * length[1] + dot(b, c) * length[0];

			/* Van Oosterom and Strackee: the solid angle of the triangle is twice this angle. */
			total += 2.0 * std::atan2(triple, denominator);
		}

		return total / (4.0 * std::acos(-1.0));
	}

	/**
	 * @brief The triangles of a closed shape whose winding turns their front side inwards: a point just in front of the
	 * triangle's centre (at relativeStep × the bounding box's diagonal) is not outside, or one just behind it is not
	 * inside. Triangles with almost no area are skipped.
	 */
	inline
	std::vector< size_t >
	inwardFacingTriangles (const Ovl::Base::VertexFactory::Shape< float, uint32_t > & shape, double relativeStep = 1e-6)
	{
		std::array< double, 3 > low{HUGE_VAL, HUGE_VAL, HUGE_VAL};
		std::array< double, 3 > high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

		for ( const auto & vertex : shape.vertices() )
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				low[axis] = std::min< double >(low[axis], vertex.position[axis]);
				high[axis] = std::max< double >(high[axis], vertex.position[axis]);
			}
		}

		const double diagonal = std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) + (high[2] - low[2]) * (high[2] - low[2]));
		const double step = relativeStep * diagonal;
		std::vector< size_t > inward;

		for ( size_t index = 0; index < shape.triangles().size(); ++index )
		{
			const auto & triangle = shape.triangles()[index];
			std::array< std::array< double, 3 >, 3 > p{};

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & position = shape.vertices()[triangle.vertexIndices[corner]].position;
				p[corner] = {position[0], position[1], position[2]};
			}

			const std::array< double, 3 > u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
			const std::array< double, 3 > v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
			std::array< double, 3 > n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
			const double doubleArea = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);

			if ( doubleArea <= 1e-10 * diagonal * diagonal )
			{
				continue;
			}

			std::array< double, 3 > front{};
			std::array< double, 3 > back{};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const double centre = (p[0][axis] + p[1][axis] + p[2][axis]) / 3.0;

				n[axis] /= doubleArea;
				front[axis] = centre + step * n[axis];
				back[axis] = centre - step * n[axis];
			}

			if ( std::abs(windingNumber(shape, front)) > 0.5 || windingNumber(shape, back) < 0.5 )
			{
				inward.push_back(index);
			}
		}

		return inward;
	}
}
