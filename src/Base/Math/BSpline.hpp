#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Logging.hpp"
#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/** @brief The kind of the segment that starts at a Bezier anchor. */
	enum class CurveType : uint8_t
	{
		Straight = 0,
		Quadratic = 1,
		Cubic = 2
	};

	/**
	 * @brief Returns the segment count, or 1 when it is 0.
	 * @note A zero count logs one Error under "Math::BSpline": the context followed by
	 * ", 0 segment requested: clamped to 1 !". Any thread.
	 */
	inline
	uint32_t
	clampBSplineSegments (uint32_t count, std::string_view context)
	{
		if ( count != 0 )
		{
			return count;
		}

		std::string message{context};
		message += ", 0 segment requested: clamped to 1 !";
		Logging::log(Severity::Error, "Math::BSpline", message);

		return 1;
	}

	/**
	 * @brief One anchor of a Bezier path with its two handles.
	 * @tparam dim_t The dimension of the positions (the engine uses 3).
	 * @tparam number_t The scalar type.
	 */
	template< size_t dim_t = 3, typename number_t = float >
	struct BSplinePoint final
	{
		using VectorType = Vector< dim_t, number_t >;

		/**
		 * @brief An anchor; a segment count of 0 is clamped to 1 (with an Error logged).
		 */
		BSplinePoint (const VectorType & anchor, const VectorType & inHandle, const VectorType & outHandle, CurveType type, uint32_t segmentCount)
			: position{anchor}, handleIn{inHandle}, handleOut{outHandle}, curveType{type},
			segments{clampBSplineSegments(segmentCount, "BSplinePoint::BSplinePoint()")}
		{
		}

		/**
		 * @brief Sets the segment count of the editing code.
		 * @return false, with an Error logged under "Math::BSpline" and the count unchanged, for 0.
		 */
		bool
		setSegments (uint32_t count)
		{
			if ( count == 0 )
			{
				Logging::log(Severity::Error, "Math::BSpline", "BSplinePoint::setSegments(), segment should at least be 1 !");

				return false;
			}

			segments = count;

			return true;
		}

		/** The anchor. */
		VectorType position;
		/** The incoming handle, relative to the position. */
		VectorType handleIn;
		/** The outgoing handle, relative to the position. */
		VectorType handleOut;
		/** The kind of the segment from this anchor to the next. */
		CurveType curveType;
		/** Stored for the editing code, not used by the tessellation; at least 1. */
		uint32_t segments;
	};

	/**
	 * @brief A Bezier path: anchors with handles, plus the defaults of the anchors added to it.
	 * @tparam dim_t The dimension of the positions (the engine uses 3).
	 * @tparam number_t The scalar type.
	 */
	template< size_t dim_t = 3, typename number_t = float >
	struct BSpline final
	{
		using PointType = BSplinePoint< dim_t, number_t >;
		using VectorType = Vector< dim_t, number_t >;

		/** @brief An empty path; a default segment count of 0 is clamped to 1 (with an Error logged). */
		explicit BSpline (uint32_t segmentCount = 1, CurveType type = CurveType::Cubic)
			: segments{clampBSplineSegments(segmentCount, "BSpline::BSpline()")}, curveType{type}
		{
		}

		/** @brief Appends an anchor with the path's default segment count and curve type. */
		PointType &
		addPoint (const VectorType & position, const VectorType & handleIn = {}, const VectorType & handleOut = {})
		{
			return points.emplace_back(position, handleIn, handleOut, curveType, segments);
		}

		/** @brief Removes the anchor at index; false when there is none. */
		bool
		removePoint (size_t index)
		{
			if ( index >= points.size() )
			{
				return false;
			}

			points.erase(points.begin() + static_cast< std::ptrdiff_t >(index));

			return true;
		}

		std::vector< PointType > points;
		/** The segment count of the anchors added; at least 1. */
		uint32_t segments;
		/** The curve type of the anchors added. */
		CurveType curveType;
	};
}
