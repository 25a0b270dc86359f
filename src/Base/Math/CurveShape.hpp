#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "BSpline.hpp"
#include "CurveTessellation.hpp"
#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/** @brief How a curve shape reads its control points. */
	enum class CurveKind : uint8_t
	{
		Polyline = 0,
		BezierPath = 1,
		UniformBSpline = 2,
		CatmullRom = 3
	};

	/** @brief Returns the name of a curve kind, "Unknown" for any other value. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (CurveKind kind) noexcept
	{
		switch ( kind )
		{
			case CurveKind::Polyline :
				return "Polyline";
			case CurveKind::BezierPath :
				return "BezierPath";
			case CurveKind::UniformBSpline :
				return "UniformBSpline";
			case CurveKind::CatmullRom :
				return "CatmullRom";
		}

		return "Unknown";
	}

	/**
	 * @brief An editable curve description that tessellates into a polyline: control points read
	 * as a polyline, a uniform cubic B-spline or a Catmull–Rom spline, or a Bezier path.
	 * @note Not synchronized: the owner serializes its edits and tessellations.
	 */
	struct CurveShape final
	{
		using Vector3 = Vector< 3, float >;

		/** @brief Kind Polyline: copies the points and sets closed. */
		void
		setPolyline (std::span< const Vector3 > controlPoints, bool isClosed)
		{
			kind = CurveKind::Polyline;
			points.assign(controlPoints.begin(), controlPoints.end());
			closed = isClosed;
		}

		/** @brief Kind UniformBSpline: copies the points and sets closed. */
		void
		setUniformBSpline (std::span< const Vector3 > controlPoints, bool isClosed)
		{
			kind = CurveKind::UniformBSpline;
			points.assign(controlPoints.begin(), controlPoints.end());
			closed = isClosed;
		}

		/**
		 * @brief Kind CatmullRom: copies the points, sets closed and the exponent clamped to [0, 1].
		 * @note The caller rejects non-finite points and a non-finite exponent first.
		 */
		void
		setCatmullRom (std::span< const Vector3 > controlPoints, bool isClosed, float parameterization)
		{
			kind = CurveKind::CatmullRom;
			points.assign(controlPoints.begin(), controlPoints.end());
			closed = isClosed;
			alpha = std::clamp(parameterization, 0.0F, 1.0F);
		}

		/** @brief Kind BezierPath: copies the spline, lists its anchor positions in points, clears closed. */
		void
		setBezierPath (const BSpline< 3, float > & spline)
		{
			kind = CurveKind::BezierPath;
			bezier = spline;
			points.clear();
			points.reserve(spline.points.size());

			for ( const auto & anchor : spline.points )
			{
				points.push_back(anchor.position);
			}

			closed = false;
		}

		/**
		 * @brief Moves one Bezier anchor by rebuilding the spline (its default segment count clamped
		 * to 1). Each anchor keeps its handles and curve type, and its segment count when not zero.
		 * @note An index past the last anchor moves nothing. The points list is not touched.
		 */
		void
		moveAnchor (size_t index, const Vector3 & position)
		{
			BSpline< 3, float > rebuilt{bezier.segments, bezier.curveType};
			rebuilt.points.reserve(bezier.points.size());

			for ( size_t place = 0; place < bezier.points.size(); ++place )
			{
				const auto & anchor = bezier.points[place];
				auto & added = rebuilt.addPoint(place == index ? position : anchor.position, anchor.handleIn, anchor.handleOut);
				added.curveType = anchor.curveType;
				added.setSegments(anchor.segments);
			}

			bezier = std::move(rebuilt);
		}

		/**
		 * @brief The polyline of the curve.
		 * @param tolerance The chord tolerance of the smooth kinds.
		 * @param maximumPoints Past this many points the smooth kinds stop tessellating: a result
		 * longer than it means the curve would take more (a polyline is only ever as long as its points, plus one when closed).
		 * @return An empty vector for an unknown kind.
		 */
		[[nodiscard]]
		std::vector< Vector3 >
		tessellate (float tolerance, size_t maximumPoints = CurveTessellation::Unbounded) const
		{
			switch ( kind )
			{
				case CurveKind::Polyline :
					return CurveTessellation::polyline(points, closed);

				case CurveKind::BezierPath :
					return CurveTessellation::bezierPath(bezier, tolerance, maximumPoints);

				case CurveKind::UniformBSpline :
					return CurveTessellation::uniformBSpline(points, tolerance, closed, maximumPoints);

				case CurveKind::CatmullRom :
					return CurveTessellation::catmullRom(points, tolerance, alpha, closed, maximumPoints);
			}

			return {};
		}

		/** The anchors of the Bezier-path kind. */
		BSpline< 3, float > bezier{};
		/** The control points of the other kinds (the anchor positions after setBezierPath()). */
		std::vector< Vector3 > points{};
		/** The Catmull–Rom exponent in [0, 1]: 0 uniform, 0.5 centripetal, 1 chordal. */
		float alpha{0.5F};
		CurveKind kind{CurveKind::Polyline};
		bool closed{false};
	};
}
