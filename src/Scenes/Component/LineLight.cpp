/*
 * Holds a light shaped as a polyline: the points stay in entity space in m_points, and their
 * world-space copies go into the uniform record. Setters reject non-finite input, leaving the
 * state as it was, and a new polyline or entity location rebuilds the world points from m_points.
 * Brightness is stored as luminance, with luminous flux per metre converted to and from it through
 * the tube radius. The culling test reads a published slot, not the record being edited.
 */
#include "LineLight.hpp"

#include <algorithm>
#include <cmath>

#include "Scenes/Component/LightReach.hpp"

namespace Ovl::Scenes::Component
{
	LineLight::LineLight (const std::string & name, AbstractEntity & entity) noexcept
		: RecordedLightEmitter{name, entity, 0, 1000.0F}
	{
		this->takeEntityLocation();
	}

	// Spreads MaxPoints points evenly along the length of the line, so corners between them may be
	// cut. For x = 0, 2, 8 the total is 8 and the step 1; point 3 has target 3, skips the first
	// segment (start = 2) and lands at factor 1/6 of the second, x = 3.
	std::vector< LineLight::Point >
	LineLight::resampleByArcLength (std::span< const Point > points)
	{
		if ( points.size() < 2 )
		{
			return {points.begin(), points.end()};
		}

		std::vector< float > lengths(points.size() - 1);
		float total = 0.0F;

		for ( size_t index = 0; index < lengths.size(); ++index )
		{
			lengths[index] = Point::distance(points[index], points[index + 1]);
			total += lengths[index];
		}

		std::vector< Point > resampled(MaxPoints);

		for ( uint32_t pointIndex = 0; pointIndex < MaxPoints; ++pointIndex )
		{
			// Nine points bound eight equal intervals, hence the factor 0.125.
			const float target = static_cast< float >(pointIndex) * total * 0.125F;
			/* The segment that holds the arc length; rounding past the end leaves the last one. */
			size_t segment = 0;
			float start = 0.0F;

			while ( segment + 1 < lengths.size() && start + lengths[segment] < target )
			{
				start += lengths[segment];
				++segment;
			}

			// Repeated points give a zero-length segment, which would make the division below 0/0.
			if ( !(lengths[segment] > 0.0F) )
			{
				resampled[pointIndex] = points[segment];

				continue;
			}

			const float factor = std::clamp((target - start) / lengths[segment], 0.0F, 1.0F);

			resampled[pointIndex] = points[segment] + (points[segment + 1] - points[segment]) * factor;
		}

		// Rounding in the summed lengths could leave the last point just short of the true end.
		resampled.back() = points.back();

		return resampled;
	}

	void
	LineLight::setPolyline (std::span< const Point > points) noexcept
	{
		// One bad coordinate rejects the whole polyline; an empty one passes and leaves a point
		// count of 0.
		const bool finite = std::all_of(points.begin(), points.end(), [] (const Point & point) {
			return std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
		});

		if ( !finite )
		{
			this->traceNonFiniteValue("setPolyline");

			return;
		}

		// The record has room for nine points, so longer input is reduced here; doing it before
		// locking keeps the lock short.
		auto stored = points.size() > MaxPoints ? resampleByArcLength(points) : std::vector< Point >{points.begin(), points.end()};
		const auto lock = this->lockState();

		m_points = std::move(stored);

		this->updateWorldPoints(this->worldCoordinatesLocked());
		this->requestVideoMemoryUpdateLocked();
	}

	std::vector< LineLight::Point >
	LineLight::polyline () const
	{
		const auto lock = this->lockState();

		return m_points;
	}

	void
	LineLight::setLuminance (float nits) noexcept
	{
		if ( !std::isfinite(nits) )
		{
			this->traceNonFiniteValue("setLuminance");

			return;
		}

		this->setIntensity(std::max(nits, 0.0F));
	}

	void
	LineLight::setLuminousFluxPerMetre (float lumensPerMetre) noexcept
	{
		if ( !std::isfinite(lumensPerMetre) )
		{
			this->traceNonFiniteValue("setLuminousFluxPerMetre");

			return;
		}

		const float tube = this->tubeRadius();

		// Inverts luminousFluxPerMetre. Since only luminance is kept, a later change of tube
		// radius changes the flux.
		this->setIntensity(std::max(lumensPerMetre, 0.0F) / (tube * TwoPi * Pi));
	}

	float
	LineLight::luminousFluxPerMetre () const noexcept
	{
		// One lock covers both members, so the product never mixes an old intensity with a new
		// radius.
		const auto lock = this->lockState();

		// A diffuse surface emits pi times its luminance, over a circumference of 2 pi r per
		// metre: 1000 nits at 0.01 m give about 197 lm/m.
		return ((m_record.intensity * Pi) * 2.0F) * Pi * m_record.tubeRadius;
	}

	float
	LineLight::tubeRadius () const noexcept
	{
		return this->recordValue(&LineLightRecord::tubeRadius);
	}

	void
	LineLight::setTubeRadius (float radius) noexcept
	{
		// The lower bound matters because setLuminousFluxPerMetre divides by this radius.
		this->setRecordValue(&LineLightRecord::tubeRadius, radius, "setTubeRadius", [] (float value) noexcept { return std::max(MinimumTubeRadius, value); });
	}

	LineLight::PublishedLine
	LineLight::publishedLine (uint32_t slot) const noexcept
	{
		const auto & record = this->publishedRecord(slot);
		PublishedLine line;

		line.color = record.color;
		line.intensity = record.intensity;
		line.radius = record.radius;
		line.tubeRadius = record.tubeRadius;
		/* The record's count is a float: truncated, never negative nor past nine. */
		line.pointCount = record.pointCount > 0.0F ? std::min(static_cast< uint32_t >(record.pointCount), MaxPoints) : 0U;

		for ( uint32_t index = 0; index < line.pointCount; ++index )
		{
			line.points[index] = {record.points[index][0], record.points[index][1], record.points[index][2]};
		}

		return line;
	}

	bool
	LineLight::touch (const Base::Math::Space3D::Sphere< float > & sphere, uint32_t slot) const noexcept
	{
		const auto line = this->publishedLine(slot);

		if ( !(line.radius > 0.0F) )
		{
			return true;
		}

		// Without points the distance is infinite, so a light with a finite reach touches nothing.
		return distanceToPolyline(sphere.centre, std::span< const Point >{line.points.data(), line.pointCount}) <= line.radius + sphere.radius;
	}

	std::optional< AbstractLightEmitter::ShadowProjection >
	LineLight::shadowProjection () const noexcept
	{
		return std::nullopt;
	}

	void
	LineLight::onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		this->updateWorldPoints(worldCoordinates);
	}

	void
	LineLight::updateWorldPoints (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		const auto model = worldCoordinates.getModelMatrix();

		// Clearing first keeps points of a longer, earlier polyline out of the record.
		m_record.points = {};
		m_record.pointCount = static_cast< float >(m_points.size());

		for ( size_t index = 0; index < m_points.size(); ++index )
		{
			const auto world = model * Base::Math::Vector< 4, float >{m_points[index], 1.0F};

			m_record.points[index] = {world[0], world[1], world[2], 1.0F};
		}
	}
}
