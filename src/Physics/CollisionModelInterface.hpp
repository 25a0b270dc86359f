#pragma once

#include <cstdint>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"

namespace Ovl::Physics
{
	/** @brief The shape kinds of the collision models, in the order of their values. */
	enum class CollisionModelType : uint8_t
	{
		/** A model without volume. */
		Point = 0,
		Sphere = 1,
		Box = 2,
		Capsule = 3,
		TriangleMesh = 4
	};

	/**
	 * @brief The collision shape of a body, in the body's local space.
	 * @note A shape is either given by hand (its parameters overridden: the owner never reshapes it) or fitted to its
	 * owner's bounds (reset, then grown by each merge). Not synchronised: the owner guards it.
	 */
	class CollisionModelInterface
	{
		public:

			CollisionModelInterface (const CollisionModelInterface & copy) = delete;
			CollisionModelInterface (CollisionModelInterface && other) = delete;
			CollisionModelInterface & operator= (const CollisionModelInterface & copy) = delete;
			CollisionModelInterface & operator= (CollisionModelInterface && other) = delete;

			virtual ~CollisionModelInterface () = default;

			[[nodiscard]]
			virtual CollisionModelType modelType () const noexcept = 0;

			/** @brief The radius of the sphere about the local origin that holds the shape (0 for an empty shape). */
			[[nodiscard]]
			virtual float getRadius () const noexcept = 0;

			/** @brief The local bounds; the empty box for an empty shape. */
			[[nodiscard]]
			virtual Base::Math::Space3D::AACuboid< float > getAABB () const noexcept = 0;

			/** @brief The world bounds of the shape placed by a frame (scale applied); the empty box for an empty shape. */
			[[nodiscard]]
			virtual Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept = 0;

			/** @brief True when the shape was given by hand: the owner must not reset nor grow it. */
			[[nodiscard]]
			bool areShapeParametersOverridden () const noexcept { return m_shapeParametersOverridden; }

			/** @brief Empties the shape, before merges fit it again to the owner's bounds. */
			virtual void resetShapeParameters () noexcept = 0;

			/** @brief Grows the shape to contain a local box; an invalid box changes nothing. */
			virtual void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept = 0;

			/** @brief Grows the shape to contain a local sphere; a sphere of radius 0 or less changes nothing. */
			virtual void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept = 0;

		protected:

			explicit CollisionModelInterface (bool shapeParametersOverridden) noexcept
				: m_shapeParametersOverridden{shapeParametersOverridden}
			{
			}

		private:

			bool m_shapeParametersOverridden;
	};
}
