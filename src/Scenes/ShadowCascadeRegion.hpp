#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/Frustum.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The part of the main camera's view a cascade of a cascaded shadow map covers, as planes a caster's box must
	 * reach once extruded along the light: the camera's four side planes, a near cut and, unless the cascade is the last,
	 * a far cut. A plain value; any thread.
	 */
	struct ShadowCascadeRegion
	{
		using Plane = Graphics::Frustum::Plane;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Box = Base::Math::Space3D::AACuboid< float >;

		/** @brief The lowest height of the light's direction the extrusion is computed with (a light near the horizon). */
		static constexpr float MinimumLightDescent{0.05F};
		static constexpr float ExtrusionScale{2.0F};

		/** @brief What the region of one cascade is made of. */
		struct Inputs
		{
			/** @brief The main camera's four side planes (its frustum's first four). */
			std::array< Plane, 4 > sidePlanes{};
			Vector3 cameraPosition{};
			/** @brief The camera's forward direction, unit length. */
			Vector3 forward{0.0F, 0.0F, -1.0F};
			uint32_t cascadeIndex{0};
			uint32_t cascadeCount{1};
			/** @brief The split distance of each cascade, at least cascadeIndex + 1 of them. */
			std::array< float, 8 > splitDistances{};
			/** @brief The share of the previous cascade the near cut reaches back into, in [0, 0.5]. */
			float blendRatio{0.0F};
			/** @brief The direction light travels in. */
			Vector3 lightDirection{0.0F, -1.0F, 0.0F};
		};

		/** @brief The region of a cascade. */
		[[nodiscard]]
		static ShadowCascadeRegion
		of (const Inputs & inputs) noexcept
		{
			ShadowCascadeRegion region;
			region.lightDirection = inputs.lightDirection;
			region.extrusionFactor = ExtrusionScale / std::max(MinimumLightDescent, -inputs.lightDirection[1]);

			for ( const auto & plane : inputs.sidePlanes )
			{
				region.planes.emplace_back(plane);
			}

			const auto index = inputs.cascadeIndex;
			float nearDistance = 0.0F;

			if ( index > 0 && index <= inputs.splitDistances.size() )
			{
				const float previous = inputs.splitDistances[index - 1];
				const float beforePrevious = index >= 2 ? inputs.splitDistances[index - 2] : 0.0F;

				nearDistance = previous - (previous - beforePrevious) * inputs.blendRatio;
			}

			region.planes.emplace_back(planeThrough(inputs.forward, inputs.cameraPosition + inputs.forward * nearDistance));

			if ( index + 1 < inputs.cascadeCount && index < inputs.splitDistances.size() )
			{
				region.planes.emplace_back(planeThrough(-inputs.forward, inputs.cameraPosition + inputs.forward * inputs.splitDistances[index]));
			}

			return region;
		}

		/** @brief The plane of a normal through a point. */
		[[nodiscard]]
		static Plane
		planeThrough (const Vector3 & normal, const Vector3 & point) noexcept
		{
			return {normal, -Vector3::dotProduct(normal, point)};
		}

		/**
		 * @brief Whether a caster's box can throw a shadow into the region: for each plane, the box corner farthest
		 * along the normal, lifted by the box's height extruded along the light where the light goes toward the inside,
		 * is not behind it. An invalid box passes (nothing to test).
		 */
		[[nodiscard]]
		bool
		reaches (const Box & box) const noexcept
		{
			if ( !box.isValid() )
			{
				return true;
			}

			const float height = box.maximum[1] - box.minimum[1];

			for ( const auto & plane : planes )
			{
				Vector3 corner;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					corner[axis] = plane.normal[axis] >= 0.0F ? box.maximum[axis] : box.minimum[axis];
				}

				const float extrusion = std::max(0.0F, Vector3::dotProduct(plane.normal, lightDirection) * height * extrusionFactor);

				if ( Vector3::dotProduct(plane.normal, corner) + plane.distance + extrusion < 0.0F )
				{
					return false;
				}
			}

			return true;
		}

		Base::StaticVector< Plane, 6 > planes;
		Vector3 lightDirection{0.0F, -1.0F, 0.0F};
		float extrusionFactor{0.0F};
	};
}
