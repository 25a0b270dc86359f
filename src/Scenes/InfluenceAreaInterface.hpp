#pragma once

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The zone in which a modifier acts: whether an object (a sphere placed by a frame, a world box or a point)
	 * is under its influence, and how strongly, from 1 (full) to 0 (none).
	 * @note The queries read the zone's entity where it stands now; they run on the thread that moves that entity (the
	 * logics thread), and the setters of an implementation run there too.
	 */
	class InfluenceAreaInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Frame = Base::Math::CartesianFrame< float >;
			using Sphere = Base::Math::Space3D::Sphere< float >;
			using Box = Base::Math::Space3D::AACuboid< float >;

			InfluenceAreaInterface (const InfluenceAreaInterface & copy) = delete;
			InfluenceAreaInterface (InfluenceAreaInterface && other) = delete;
			InfluenceAreaInterface & operator= (const InfluenceAreaInterface & copy) = delete;
			InfluenceAreaInterface & operator= (InfluenceAreaInterface && other) = delete;

			virtual ~InfluenceAreaInterface () = default;

			/** @brief Whether a sphere of the radius centred on the frame's position touches the zone. */
			[[nodiscard]]
			virtual bool isUnderInfluence (const Frame & worldCoordinates, const Sphere & sphere) const noexcept = 0;

			/** @brief The strength on a sphere of the radius centred on the frame's position, in [0, 1]. */
			[[nodiscard]]
			virtual float influenceStrength (const Frame & worldCoordinates, const Sphere & sphere) const noexcept = 0;

			/** @brief Whether a box, read in world space as it is, touches the zone. */
			[[nodiscard]]
			virtual bool isUnderInfluence (const Frame & worldCoordinates, const Box & box) const noexcept = 0;

			/** @brief The strength on a box read in world space as it is, in [0, 1]. */
			[[nodiscard]]
			virtual float influenceStrength (const Frame & worldCoordinates, const Box & box) const noexcept = 0;

			/** @brief Whether a world point lies in the zone. */
			[[nodiscard]]
			virtual bool isUnderInfluence (const Vector3 & position) const noexcept = 0;

			/** @brief The strength at a world point, in [0, 1]. */
			[[nodiscard]]
			virtual float influenceStrength (const Vector3 & position) const noexcept = 0;

		protected:

			InfluenceAreaInterface () noexcept = default;
	};
}
