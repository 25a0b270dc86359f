/*
 * Keeps a beam's drawn data in step with its curve: the stations, their normals and places along
 * the beam, the length and the bounds. An end move edits a copy of the curve's shape and offers it
 * to replaceCurve(), so a refusal leaves the current curve alone. rebuild() then resamples, bumps
 * the revision and refits the bounds from the new stations, and writeSlot() hands out the prepared
 * points.
 */
#include "Beam.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Base/Math/CurveTessellation.hpp"
#include "Graphics/Material/BeamResource.hpp"
#include "Graphics/RenderableInstance/PathPoints.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/** @brief The smallest margin of the bounds around the stations. */
		constexpr float MinimumMargin{0.001F};

		[[nodiscard]]
		bool
		isFinite (const Base::Math::Vector< 3, float > & vector) noexcept
		{
			return std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]);
		}

		/** @brief Where a point of an entity's space lies in another entity's space. */
		[[nodiscard]]
		Base::Math::Vector< 3, float >
		expressedIn (const AbstractEntity & space, const AbstractEntity & from, const Base::Math::Vector< 3, float > & point) noexcept
		{
			using Vector4 = Base::Math::Vector< 4, float >;

			// The w of 1 makes the translations count. With unrotated, unscaled entities, from at
			// (5, 0, 0) and space at (2, 0, 0), the point (1, 0, 0) becomes (6, 0, 0) in the
			// world, then (4, 0, 0) in space.
			const Vector4 world = from.getWorldCoordinates().getModelMatrix() * Vector4{point[0], point[1], point[2], 1.0F};
			const Vector4 local = space.getWorldCoordinates().getInvertedModelMatrix() * world;

			return {local[0], local[1], local[2]};
		}
	}

	Beam::Beam (std::string name, AbstractEntity & parentEntity, uint32_t segmentCount, Resources::AbstractServiceProvider * resources) noexcept
		: AbstractRibbon{std::move(name), parentEntity},
		m_segmentCount{std::max(segmentCount, 1U)}
	{
		auto * drawing = ribbonResources(parentEntity, resources);
		m_material = createRibbonMaterial< Graphics::Material::BeamResource >(drawing, parentEntity, this->name(), ClassId);
		this->setInstance(createRibbonInstance(drawing, parentEntity, this->name(), ClassId, m_material, this->pathPoints()));

		/* The first curve, without a revision of its own: the slots record none yet. */
		const std::array< Vector3, 2 > points{Vector3{0.0F, 0.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}};
		Base::Math::CurveShape shape;
		shape.setPolyline(points, false);

		// The steps of rebuild() less bumpRevision(), in the same order since the box is made from
		// the stations.
		if ( this->assignCurve(std::move(shape), this->tolerance()) )
		{
			this->resample();
			this->updateBounds();
		}
	}

	void
	Beam::processLogics (Scene & /*scene*/) noexcept
	{
		// Locking keeps the target alive for the whole step; once it is gone, or when none was
		// set, the end stays where it last was.
		const auto target = m_endTarget.lock();

		if ( target == nullptr || this->sourcePoints().empty() )
		{
			return;
		}

		const auto end = expressedIn(this->parentEntity(), *target, m_endTargetOffset);

		/* A refused end (past the points limit) is traced and tried again at the next cycle. */
		if ( end != this->sourcePoints().back() )
		{
			// setEnd() would not do here, as it forgets the target.
			static_cast< void >(this->moveEndPoint(true, end));
		}
	}

	bool
	Beam::setStart (const Vector3 & position) noexcept
	{
		if ( !isFinite(position) )
		{
			this->traceNonFiniteValue("setStart");

			return false;
		}

		return this->moveEndPoint(false, position);
	}

	bool
	Beam::setEnd (const Vector3 & position) noexcept
	{
		if ( !isFinite(position) )
		{
			this->traceNonFiniteValue("setEnd");

			return false;
		}

		if ( !this->moveEndPoint(true, position) )
		{
			return false;
		}

		// Reached only once the move is taken, so a refused end goes on following its target.
		m_endTarget.reset();
		m_endTargetOffset = {};

		return true;
	}

	bool
	Beam::moveEndPoint (bool last, const Vector3 & position) noexcept
	{
		auto shape = this->curve().shape();

		if ( !shape.points.empty() )
		{
			const size_t index = last ? shape.points.size() - 1 : 0;

			// A Bezier path has anchors besides its points, so both have to move.
			if ( shape.kind == Base::Math::CurveKind::BezierPath )
			{
				shape.moveAnchor(index, position);
			}

			shape.points[index] = position;
		}

		return this->replaceCurve(std::move(shape), this->tolerance());
	}

	void
	Beam::setEndTarget (const std::shared_ptr< const AbstractEntity > & target, const Vector3 & offset) noexcept
	{
		if ( !isFinite(offset) )
		{
			this->traceNonFiniteValue("setEndTarget");

			return;
		}

		// Held weakly, so the beam does not keep the target alive; a null target stops the
		// following.
		m_endTarget = target;
		m_endTargetOffset = offset;
	}

	bool
	Beam::setBezierPath (const Base::Math::BSpline< 3, float > & spline) noexcept
	{
		const bool finite = std::all_of(spline.points.begin(), spline.points.end(), [] (const auto & anchor) {
			return isFinite(anchor.position) && isFinite(anchor.handleIn) && isFinite(anchor.handleOut);
		});

		if ( !finite )
		{
			this->traceNonFiniteValue("setBezierPath");

			return false;
		}

		Base::Math::CurveShape shape;
		shape.setBezierPath(spline);

		return this->replaceCurve(std::move(shape), this->tolerance());
	}

	void
	Beam::rebuild () noexcept
	{
		this->resample();
		this->bumpRevision();

		this->updateBounds();
	}

	void
	Beam::resample () noexcept
	{
		m_stations = Base::Math::CurveTessellation::subdivided< float >(this->curve().polyline(), m_segmentCount);

		const auto placed = RibbonCurve::withLengths(m_stations);
		const auto normals = Base::Math::CurveTessellation::rotationMinimizingNormals< float >(m_stations);

		// The fourth component of a placed station is its length from the start, so the last one
		// holds the total.
		m_length = placed.empty() ? 0.0F : placed.back()[3];
		m_stationPoints.clear();

		// Without one normal per station the points stay empty, while the stations and the length
		// are still updated.
		if ( normals.size() != m_stations.size() )
		{
			return;
		}

		m_stationPoints.reserve(m_stations.size() * 2);

		for ( size_t index = 0; index < placed.size(); ++index )
		{
			const auto & station = placed[index];

			// A station 1 unit along a beam of length 4 gets 0.25; a beam of zero length gets 0
			// instead of a division by zero.
			m_stationPoints.emplace_back(station[0], station[1], station[2], m_length > 0.0F ? station[3] / m_length : 0.0F);
			m_stationPoints.emplace_back(normals[index][0], normals[index][1], normals[index][2], 0.0F);
		}
	}

	float
	Beam::margin () const noexcept
	{
		/* The ribbon reaches its half width beyond the stations, and the arc its amplitude across them. */
		if ( m_material == nullptr )
		{
			return MinimumMargin;
		}

		const auto data = m_material->uniformData();

		// A half width of 0.05 and an amplitude of 0.2 give 0.25; with both at 0 the box still
		// keeps MinimumMargin.
		return std::max(MinimumMargin, data[Graphics::Material::RibbonMaterial::FirstVector] + data[Graphics::Material::RibbonMaterial::FirstVector + 1]);
	}

	void
	Beam::updateBounds () noexcept
	{
		m_followedMargin = this->margin();

		this->updateBoundsOf(m_stations, m_followedMargin);
	}

	void
	Beam::followMaterial () noexcept
	{
		if ( this->margin() != m_followedMargin )
		{
			this->updateBounds();
		}
	}

	void
	Beam::writeSlot (Slot & slot, bool shown) const noexcept
	{
		if ( shown )
		{
			slot.points = m_stationPoints;
		}

		// 65 stations, so 130 points, give 64 * 6 = 384 vertices. The test for 2 stations also
		// keeps the unsigned subtraction from wrapping at 0.
		const auto stationCount = static_cast< uint32_t >(slot.points.size() / 2);
		slot.vertexCount = stationCount >= 2 ? (stationCount - 1) * VerticesPerSegment : 0U;
	}
}
