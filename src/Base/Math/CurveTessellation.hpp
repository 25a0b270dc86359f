#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "BSpline.hpp"
#include "Vector.hpp"

/**
 * @brief Turns curves into polylines, and resamples and frames polylines for ribbons.
 * @note Smooth curves are converted into cubic Bezier pieces and split in halves until their
 * control points lie within a chord tolerance. Nothing here throws or keeps state; the output
 * vectors are built by appending. Any thread.
 */
namespace Ovl::Base::Math::CurveTessellation
{
	template< typename number_t >
	using Points = std::vector< Vector< 3, number_t > >;

	template< typename number_t >
	using PointSpan = std::type_identity_t< std::span< const Vector< 3, number_t > > >;

	/** Points closer than this to the previous one are duplicates. */
	inline constexpr double DuplicateDistance{1e-6};

	/** The recursion depth up to which appendCubic() may still split (one cubic gives at most 2^16 points). */
	inline constexpr uint32_t MaximumSplitDepth{15};

	/** No limit on the points a tessellation appends. */
	inline constexpr size_t Unbounded{std::numeric_limits< size_t >::max()};

	/**
	 * @brief The points in order without those within 1e-6 of the last one kept; when closed, a
	 * last point within 1e-6 of the first is dropped too.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	withoutDuplicates (PointSpan< number_t > points, bool closed)
	{
		constexpr auto limit = static_cast< number_t >(DuplicateDistance);
		Points< number_t > result;
		result.reserve(points.size());

		for ( const auto & point : points )
		{
			if ( result.empty() || Vector< 3, number_t >::distance(point, result.back()) > limit )
			{
				result.push_back(point);
			}
		}

		if ( closed && result.size() > 1 && Vector< 3, number_t >::distance(result.back(), result.front()) <= limit )
		{
			result.pop_back();
		}

		return result;
	}

	/** @brief The de-duplicated points; a closed polyline of at least three points returns to its start. */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	polyline (PointSpan< number_t > points, bool closed)
	{
		auto result = withoutDuplicates< number_t >(points, closed);

		if ( closed && result.size() >= 3 )
		{
			result.push_back(result.front());
		}

		return result;
	}

	/**
	 * @brief Flattens the cubic Bezier p0..p3 into output, without its start point (callers put it first).
	 * @note Splits in halves while an inner control point lies farther than tolerance from the
	 * chord (or a distance is NaN), up to depth 15; then appends the end point. Once output holds
	 * more than maximumPoints points nothing more is appended (the caller sees the overflow).
	 */
	template< typename number_t = float >
	void
	appendCubic (const Vector< 3, number_t > & p0, const Vector< 3, number_t > & p1, const Vector< 3, number_t > & p2, const Vector< 3, number_t > & p3, number_t tolerance, Points< number_t > & output, size_t maximumPoints = Unbounded, uint32_t depth = 0)
	{
		using Vector3 = Vector< 3, number_t >;

		if ( output.size() > maximumPoints )
		{
			return;
		}

		if ( depth <= MaximumSplitDepth )
		{
			const auto chord = p3 - p0;
			const auto chordSquared = Vector3::dotProduct(chord, chord);

			const auto distanceToChord = [&] (const Vector3 & point) {
				if ( chordSquared <= std::numeric_limits< number_t >::min() )
				{
					return (point - p0).length();
				}

				const auto u = std::clamp(Vector3::dotProduct(point - p0, chord) / chordSquared, number_t(0), number_t(1));

				return (point - (p0 + chord * u)).length();
			};

			const auto d1 = distanceToChord(p1);
			const auto d2 = distanceToChord(p2);

			if ( !(tolerance >= d1 && tolerance >= d2) )
			{
				const auto p01 = (p0 + p1) / number_t(2);
				const auto p12 = (p1 + p2) / number_t(2);
				const auto p23 = (p2 + p3) / number_t(2);
				const auto p012 = (p01 + p12) / number_t(2);
				const auto p123 = (p12 + p23) / number_t(2);
				const auto middle = (p012 + p123) / number_t(2);

				appendCubic(p0, p01, p012, middle, tolerance, output, maximumPoints, depth + 1);
				appendCubic(middle, p123, p23, p3, tolerance, output, maximumPoints, depth + 1);

				return;
			}
		}

		output.push_back(p3);
	}

	/**
	 * @brief The polyline of a Bezier path: the first anchor, then each segment by the curve type
	 * of the anchor that starts it (straight, quadratic raised to a cubic, or cubic).
	 * @note Stops once it holds more than maximumPoints points.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	bezierPath (const BSpline< 3, number_t > & spline, number_t tolerance, size_t maximumPoints = Unbounded)
	{
		Points< number_t > result;

		if ( spline.points.empty() )
		{
			return result;
		}

		result.push_back(spline.points.front().position);

		for ( size_t index = 1; index < spline.points.size() && result.size() <= maximumPoints; ++index )
		{
			const auto & from = spline.points[index - 1];
			const auto & to = spline.points[index];

			switch ( from.curveType )
			{
				case CurveType::Cubic :
					appendCubic(from.position, from.position + from.handleOut, to.position + to.handleIn, to.position, tolerance, result, maximumPoints);
					break;

				case CurveType::Quadratic :
				{
					constexpr auto TwoThirds = static_cast< number_t >(0.6666667F);
					const auto control = from.position + from.handleOut;
					appendCubic(from.position, from.position + (control - from.position) * TwoThirds, to.position + (control - to.position) * TwoThirds, to.position, tolerance, result, maximumPoints);
				}
					break;

				default :
					result.push_back(to.position);
					break;
			}
		}

		return result;
	}

	/**
	 * @brief The uniform cubic B-spline of the points: smooth, not through the inner points; an
	 * open curve starts and ends at the end points, a closed one joins smoothly.
	 * @note One point or less (or two when closed) comes back de-duplicated as it is. Stops once it
	 * holds more than maximumPoints points.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	uniformBSpline (PointSpan< number_t > points, number_t tolerance, bool closed, size_t maximumPoints = Unbounded)
	{
		const auto unique = withoutDuplicates< number_t >(points, closed);
		const auto count = unique.size();

		if ( count <= 1 || (closed && count == 2) )
		{
			return unique;
		}

		Points< number_t > controls;
		controls.reserve(count + 4);

		if ( closed )
		{
			controls = unique;
			controls.push_back(unique[0]);
			controls.push_back(unique[1]);
			controls.push_back(unique[2]);
		}
		else
		{
			controls.push_back(unique.front());
			controls.push_back(unique.front());
			controls.insert(controls.end(), unique.begin(), unique.end());
			controls.push_back(unique.back());
			controls.push_back(unique.back());
		}

		constexpr auto Sixth = static_cast< number_t >(0.16666667F);
		constexpr auto Third = static_cast< number_t >(0.33333334F);

		Points< number_t > result;

		for ( size_t index = 0; index + 3 < controls.size() && result.size() <= maximumPoints; ++index )
		{
			const auto & c0 = controls[index];
			const auto & c1 = controls[index + 1];
			const auto & c2 = controls[index + 2];
			const auto & c3 = controls[index + 3];

			const auto b0 = (c1 * number_t(4) + c0 + c2) * Sixth;
			const auto b1 = (c1 * number_t(2) + c2) * Third;
			const auto b2 = (c2 * number_t(2) + c1) * Third;
			const auto b3 = (c2 * number_t(4) + c1 + c3) * Sixth;

			if ( result.empty() )
			{
				result.push_back(b0);
			}

			appendCubic(b0, b1, b2, b3, tolerance, result, maximumPoints);
		}

		return result;
	}

	/**
	 * @brief The Catmull–Rom spline through every point.
	 * @param alpha The parameterization exponent: 0 uniform, 0.5 centripetal, 1 chordal.
	 * @note An open curve mirrors its end points to make the missing neighbours. Two points or
	 * less come back de-duplicated as they are. Stops once it holds more than maximumPoints points.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	catmullRom (PointSpan< number_t > points, number_t tolerance, number_t alpha, bool closed, size_t maximumPoints = Unbounded)
	{
		const auto unique = withoutDuplicates< number_t >(points, closed);
		const auto count = unique.size();

		if ( count <= 2 )
		{
			return unique;
		}

		constexpr auto Third = static_cast< number_t >(0.33333334F);

		Points< number_t > result;
		result.push_back(unique[0]);

		const auto segmentCount = closed ? count : count - 1;

		for ( size_t segment = 0; segment < segmentCount && result.size() <= maximumPoints; ++segment )
		{
			Vector< 3, number_t > p0;
			Vector< 3, number_t > p3;
			const auto & p1 = unique[segment];
			const auto & p2 = unique[(segment + 1) % count];

			if ( closed )
			{
				p0 = unique[(segment + count - 1) % count];
				p3 = unique[(segment + 2) % count];
			}
			else
			{
				p0 = segment == 0 ? unique[0] * number_t(2) - unique[1] : unique[segment - 1];
				p3 = segment + 2 < count ? unique[segment + 2] : unique[count - 1] * number_t(2) - unique[count - 2];
			}

			const auto d01 = std::pow((p1 - p0).length(), alpha);
			const auto d12 = std::pow((p2 - p1).length(), alpha);
			const auto d23 = std::pow((p3 - p2).length(), alpha);

			const auto b1 = p1 + ((((p1 - p0) / d01 - (p2 - p0) / (d01 + d12)) * d12 + (p2 - p1)) * Third);
			const auto b2 = p2 - ((((p3 - p2) / d23 - (p3 - p1) / (d12 + d23)) * d12 + (p2 - p1)) * Third);

			appendCubic(p1, b1, b2, p2, tolerance, result, maximumPoints);
		}

		return result;
	}

	/**
	 * @brief Resamples a polyline into about segmentCount pieces of equal length.
	 * @note Every input point is kept; each segment gets ⌈length / step − 0.0001⌉ pieces. No
	 * points give an empty result; one point, a count of 1 or less, or a zero total length give a copy.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	subdivided (PointSpan< number_t > points, uint32_t segmentCount)
	{
		if ( points.empty() )
		{
			return {};
		}

		if ( points.size() == 1 || segmentCount <= 1 )
		{
			return {points.begin(), points.end()};
		}

		number_t totalLength{0};

		for ( size_t index = 1; index < points.size(); ++index )
		{
			totalLength += (points[index] - points[index - 1]).length();
		}

		if ( totalLength <= std::numeric_limits< number_t >::min() )
		{
			return {points.begin(), points.end()};
		}

		const auto step = totalLength / static_cast< number_t >(segmentCount);

		Points< number_t > result;
		result.push_back(points.front());

		for ( size_t index = 1; index < points.size(); ++index )
		{
			const auto & from = points[index - 1];
			const auto delta = points[index] - from;
			const auto pieces = std::ceil(delta.length() / step - number_t(0.0001));
			const auto pieceCount = pieces > number_t(0) ? static_cast< uint64_t >(pieces) : uint64_t{0};

			for ( uint64_t piece = 1; piece < pieceCount; ++piece )
			{
				result.push_back(from + delta * (static_cast< number_t >(piece) / static_cast< number_t >(pieceCount)));
			}

			result.push_back(points[index]);
		}

		return result;
	}

	/**
	 * @brief Rotation-minimizing unit normals along a polyline (double reflection), one per point.
	 * @note Fewer than two points give an empty result. The first normal is tangent × (0, 1, 0), or
	 * tangent × (1, 0, 0) for a nearly vertical start.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Points< number_t >
	rotationMinimizingNormals (PointSpan< number_t > points)
	{
		using Vector3 = Vector< 3, number_t >;
		constexpr auto Small = number_t(1e-12);

		const auto count = points.size();

		if ( count < 2 )
		{
			return {};
		}

		Points< number_t > result;
		result.reserve(count);

		auto tangent = (points[1] - points[0]).normalized();
		const Vector3 reference = std::abs(tangent[1]) < number_t(0.99) ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
		result.push_back(Vector3::crossProduct(tangent, reference).normalized());

		for ( size_t index = 1; index < count; ++index )
		{
			const auto nextTangent = (points[std::min(index + 1, count - 1)] - points[index - 1]).normalized();
			const auto v1 = points[index] - points[index - 1];
			const auto c1 = Vector3::dotProduct(v1, v1);

			if ( c1 <= Small )
			{
				result.push_back(result.back());
			}
			else
			{
				auto normal = result.back() - v1 * ((number_t(2) / c1) * Vector3::dotProduct(v1, result.back()));
				const auto reflectedTangent = tangent - v1 * ((number_t(2) / c1) * Vector3::dotProduct(v1, tangent));
				const auto v2 = nextTangent - reflectedTangent;
				const auto c2 = Vector3::dotProduct(v2, v2);

				if ( c2 > Small )
				{
					normal = normal - v2 * ((number_t(2) / c2) * Vector3::dotProduct(v2, normal));
				}

				result.push_back((normal - nextTangent * Vector3::dotProduct(normal, nextTangent)).normalized());
			}

			tangent = nextTangent;
		}

		return result;
	}
}
