#pragma once

#include "InfluenceAreaInterface.hpp"

namespace Ovl::Scenes
{
	class AbstractEntity;

	/**
	 * @brief The spherical zone around an entity: full influence within the inner radius, none beyond the outer one,
	 * falling linearly in between. The zone follows its entity (its world position is read at every query).
	 * @note The entity must outlive the area. The radii stay positive and finite with inner ≤ outer: a setter refuses
	 * any other value with the warning "Radius must be positive !" and keeps the previous one. When both radii are
	 * equal, the zone is hard-edged: strength 1 up to and including the radius. Same thread contract as the interface.
	 */
	class SphericalInfluenceArea final : public InfluenceAreaInterface
	{
		public:

			static constexpr auto TracerTag{"SphericalInfluenceArea"};

			/** @brief A zone on the entity with two radii in either order (outer 1 and inner 0 stay for refused values). */
			SphericalInfluenceArea (const AbstractEntity & entity, float radiusA, float radiusB) noexcept;

			[[nodiscard]] bool isUnderInfluence (const Frame & worldCoordinates, const Sphere & sphere) const noexcept override;
			[[nodiscard]] float influenceStrength (const Frame & worldCoordinates, const Sphere & sphere) const noexcept override;
			[[nodiscard]] bool isUnderInfluence (const Frame & worldCoordinates, const Box & box) const noexcept override;
			[[nodiscard]] float influenceStrength (const Frame & worldCoordinates, const Box & box) const noexcept override;
			[[nodiscard]] bool isUnderInfluence (const Vector3 & position) const noexcept override;
			[[nodiscard]] float influenceStrength (const Vector3 & position) const noexcept override;

			/** @brief The edge of the zone; lowers the inner radius to it when that is larger. Refused unless positive and finite. */
			void setOuterRadius (float radius) noexcept;

			/** @brief The radius of full influence; raises the outer radius to it when that is smaller. Refused unless positive and finite. */
			void setInnerRadius (float radius) noexcept;

			[[nodiscard]] float outerRadius () const noexcept { return m_outerRadius; }
			[[nodiscard]] float innerRadius () const noexcept { return m_innerRadius; }

		private:

			/** @brief The strength at a distance from the zone's surface grown by a margin (a sphere's radius). */
			[[nodiscard]]
			float strengthAt (float distance) const noexcept;

			/** @brief The entity's world position now. */
			[[nodiscard]]
			Vector3 centre () const noexcept;

			const AbstractEntity & m_entity;
			float m_outerRadius{1.0F};
			float m_innerRadius{0.0F};
	};
}
