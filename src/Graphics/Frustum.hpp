#pragma once

#include <array>
#include <iosfwd>
#include <string>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The six planes of a view volume, taken from a projection × view matrix, for point, sphere and box
	 * visibility tests. A plain value type; every operation may be called from any thread on its own copy.
	 * @note A point on a plane is inside. The near plane is taken as row 3 + row 2, looser than the [0, 1] depth
	 * range of the projections, never stricter; a shadow-caster volume does not test it at all.
	 */
	class Frustum final
	{
		public:

			/** @brief A plane: the signed distance of p is dot(normal, p) + distance. */
			struct Plane
			{
				Base::Math::Vector< 3, float > normal{0.0F, 0.0F, 1.0F};
				float distance{0.0F};
			};

			/** @brief The planes in their storage order. */
			enum PlaneIndex : size_t
			{
				Right = 0,
				Left = 1,
				Bottom = 2,
				Top = 3,
				Far = 4,
				Near = 5
			};

			/** @brief Sees the half-space z ≥ 0 until the first update. */
			Frustum () noexcept = default;

			/** @brief Rebuilds the six planes from a projection × view matrix. Keeps the shadow-caster flag. */
			void update (const Base::Math::Matrix< 4, float > & projectionView) noexcept;

			[[nodiscard]]
			bool isSeeing (const Base::Math::Vector< 3, float > & point) const noexcept;

			[[nodiscard]]
			bool isSeeing (const Base::Math::Space3D::Sphere< float > & sphere) const noexcept;

			/** @brief Conservative: a box near a corner of the volume, outside it, may be reported as seen. */
			[[nodiscard]]
			bool isSeeing (const Base::Math::Space3D::AACuboid< float > & box) const noexcept;

			/** @brief A copy that ignores the near plane, so that casters between the eye and the near plane are kept. */
			[[nodiscard]]
			Frustum
			shadowCasterVolume () const noexcept
			{
				auto copy = *this;
				copy.m_shadowCaster = true;

				return copy;
			}

			[[nodiscard]]
			bool isShadowCasterVolume () const noexcept { return m_shadowCaster; }

			[[nodiscard]]
			const Plane & plane (PlaneIndex index) const noexcept { return m_planes[index]; }

		private:

			/* Tests every plane but the near one (skipped for a shadow-caster volume) with the signed distance of the
			 * plane's test point; outside when below the threshold. */
			template< typename distance_t >
			[[nodiscard]]
			bool
			passes (distance_t distanceOf, float threshold) const noexcept
			{
				for ( size_t index = Right; index <= Far; ++index )
				{
					if ( distanceOf(m_planes[index]) < threshold )
					{
						return false;
					}
				}

				return m_shadowCaster || !(distanceOf(m_planes[Near]) < threshold);
			}

			std::array< Plane, 6 > m_planes{};
			bool m_shadowCaster{false};
	};

	/** @brief "Frustum data :\n" then "Right ", "Left ", "Bottom ", "Top ", "Far ", "Near " each with its plane. */
	std::ostream & operator<< (std::ostream & out, const Frustum & frustum);

	[[nodiscard]]
	std::string to_string (const Frustum & frustum);
}
