#pragma once

#include "Base/Math/Vector.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The sea of a scene: one water level, and whether and how deep a point lies under it.
	 * @note The answers never fail and are safe from any thread once the sea's load has ended.
	 */
	class SeaLevelInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			SeaLevelInterface (const SeaLevelInterface & copy) = delete;
			SeaLevelInterface (SeaLevelInterface && other) = delete;
			SeaLevelInterface & operator= (const SeaLevelInterface & copy) = delete;
			SeaLevelInterface & operator= (SeaLevelInterface && other) = delete;

			virtual ~SeaLevelInterface () = default;

			/** @brief The height of the water surface. */
			[[nodiscard]]
			virtual float getLevel () const noexcept = 0;

			/** @brief The level under a position (the same everywhere). */
			[[nodiscard]]
			virtual float getLevelAt (const Vector3 & worldPosition) const noexcept = 0;

			/** @brief The point (x, level + offset, z). */
			[[nodiscard]]
			virtual Vector3 getLevelAt (float x, float z, float offset) const noexcept = 0;

			/** @brief The surface normal under a position. */
			[[nodiscard]]
			virtual Vector3 getNormalAt (const Vector3 & worldPosition) const noexcept = 0;

			/** @brief True when the level lies strictly above the position's Y. */
			[[nodiscard]]
			virtual bool isSubmerged (const Vector3 & worldPosition) const noexcept = 0;

			/** @brief The level minus the position's Y: positive under water, negative above. */
			[[nodiscard]]
			virtual float getDepthAt (const Vector3 & worldPosition) const noexcept = 0;

			/** @brief The hook for surfaces that adapt to the viewer (logics thread); nothing by default. */
			virtual void updateVisibility (const Vector3 & /*worldPosition*/) noexcept { }

		protected:

			SeaLevelInterface () noexcept = default;
	};
}
