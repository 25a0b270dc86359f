#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AbstractRibbon.hpp"
#include "Base/Math/BSpline.hpp"

namespace Ovl::Graphics::Material
{
	class BeamResource;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief Draws a light beam (a lightning arc, a laser, an energy bolt) along a curve of its entity's space with its
	 * own beam material: the curve's polyline is resampled into about its segment count of stations of equal length,
	 * each with a rotation-minimising normal across which the material arcs it. Its end may follow another entity: each
	 * logic cycle, while that entity exists, the end becomes the target's origin plus an offset in the target's space,
	 * expressed in the beam entity's space.
	 * @note Threads and refusals as AbstractRibbon; processLogics runs on the logics thread. Each slot holds two points
	 * per station: the station (w: its place along the beam, 0 to 1) then its normal. Without resources to draw with
	 * (no running renderer) or a material, the beam has no material and no instance, and draws nothing.
	 */
	class Beam final : public AbstractRibbon
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Beam", AbstractRibbon);

			/** @brief The segments of a beam built without a count. */
			static constexpr uint32_t DefaultSegmentCount{64};

			/** @brief The vertices the beam's shaders make per segment between two stations. */
			static constexpr uint32_t VerticesPerSegment{6};

			/**
			 * @brief A shown polyline beam from (0, 0, 0) to (1, 0, 0), tolerance 0.01, of that many segments (at least 1).
			 * Its material and instance come from the resources given (when they have a renderer), else from the resource
			 * manager of the scene's running renderer.
			 */
			Beam (std::string name, AbstractEntity & parentEntity, uint32_t segmentCount = DefaultSegmentCount, Resources::AbstractServiceProvider * resources = nullptr) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief Moves the end onto the followed entity while it exists, rebuilding when the end moves. Logics thread. */
			void processLogics (Scene & scene) noexcept override;

			/**
			 * @brief Replaces the first point of the curve (and anchor of a Bezier path) when it has points, then rebuilds.
			 * False, nothing changed, when refused (a non-finite value, or a curve that would pass the points limit).
			 */
			bool setStart (const Vector3 & position) noexcept;

			/**
			 * @brief Forgets the end target, replaces the last point (and anchor) when the curve has points, then rebuilds.
			 * False, nothing changed (the target kept), when refused as setStart().
			 */
			bool setEnd (const Vector3 & position) noexcept;

			/** @brief The end follows that entity from the next logic cycle (offset in the target's space); no rebuild now. */
			void setEndTarget (const std::shared_ptr< const AbstractEntity > & target, const Vector3 & offset) noexcept;

			/** @brief A Bezier path of anchors and handles (open); false, the curve kept, when refused as setStart(). */
			bool setBezierPath (const Base::Math::BSpline< 3, float > & spline) noexcept;

			/** @brief Resamples the stations of the curve's polyline, moves the revision and updates the bounds. */
			void rebuild () noexcept;

			[[nodiscard]] uint32_t segmentCount () const noexcept { return m_segmentCount; }
			/** @brief The drawn polyline, in the entity's space. */
			[[nodiscard]] const std::vector< Vector3 > & stations () const noexcept { return m_stations; }
			/** @brief The length of the drawn polyline. */
			[[nodiscard]] float length () const noexcept { return m_length; }
			[[nodiscard]] const std::weak_ptr< const AbstractEntity > & endTarget () const noexcept { return m_endTarget; }
			[[nodiscard]] const Vector3 & endTargetOffset () const noexcept { return m_endTargetOffset; }
			/** @brief The beam material; empty when it could not be made. */
			[[nodiscard]] const std::shared_ptr< Graphics::Material::BeamResource > & material () const noexcept { return m_material; }

		private:

			/** @brief Moves one end point (and anchor) of the curve, when it has points, then rebuilds; whether it was taken. */
			bool moveEndPoint (bool last, const Vector3 & position) noexcept;

			/** @brief The stations of the polyline with their normals and their places, and the length. */
			void resample () noexcept;

			/** @brief The stations' box, widened by the material's half width and arc amplitude (at least 0.001). */
			void updateBounds () noexcept;

			/** @brief How far the ribbon reaches beyond its stations: the material's half width and arc amplitude, at least 0.001. */
			[[nodiscard]] float margin () const noexcept;

			/** @brief A new width or arc amplitude of the material refits the bounds. */
			void followMaterial () noexcept override;

			/** @brief rebuild(). */
			void onCurveChanged () noexcept override { this->rebuild(); }

			/** @brief The stations with their normals (none while hidden) and the vertices to draw. */
			void writeSlot (Slot & slot, bool shown) const noexcept override;

			std::vector< Vector3 > m_stations;
			/** @brief Two points per station: the station with its place along the beam, then its normal. */
			std::vector< Vector4 > m_stationPoints;
			std::shared_ptr< Graphics::Material::BeamResource > m_material;
			std::weak_ptr< const AbstractEntity > m_endTarget;
			Vector3 m_endTargetOffset{};
			float m_length{0.0F};
			/** @brief The margin the bounds last followed. */
			float m_followedMargin{0.0F};
			uint32_t m_segmentCount;
	};
}
