#pragma once

#include <memory>

#include "Base/Math/Space3D/TriangleMesh.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief A welded triangle mesh with active-edge flags and a bounding volume hierarchy: static scenery.
	 * @note Never changes after construction (the override, merge and reset operations do nothing), so several models
	 * and threads may share one mesh read-only. The mesh is never null. A one-sided mesh refuses contacts and cast hits
	 * against the back of its triangles.
	 */
	class TriangleMeshCollisionModel final : public CollisionModelInterface
	{
		public:

			using Mesh = Base::Math::Space3D::TriangleMesh< float >;

			/** @brief The placement of a mesh in the world: a mesh point (x, y, z) lands at position + right·sx·x + upward·sy·y + backward·sz·z. */
			struct WorldTransform
			{
				Vector3 right{};
				Vector3 upward{};
				Vector3 backward{};
				Vector3 position{};
				Vector3 scale{};
				Vector3 inverseScale{};
				/** True when the scale turns the mesh inside out (an odd number of negative components): face normals flip. */
				bool mirrored{false};
				/** False when a scale component is not finite or below 1e-6 in magnitude. */
				bool valid{false};

				/** @brief The placement by a frame (its axes, position and scale). */
				[[nodiscard]]
				static WorldTransform of (const Base::Math::CartesianFrame< float > & worldFrame) noexcept;

				/** @brief A mesh point in the world. */
				[[nodiscard]]
				Vector3 toWorld (const Vector3 & local) const noexcept;

				/** @brief A world point in mesh space (a valid transform only). */
				[[nodiscard]]
				Vector3 toLocal (const Vector3 & world) const noexcept;

				/** @brief The mesh-space bounds of the eight corners of a world box, to query the mesh's hierarchy. */
				void localBounds (const Vector3 & worldMinimum, const Vector3 & worldMaximum, Vector3 & localMinimum, Vector3 & localMaximum) const noexcept;
			};

			/** @brief A model of a shared mesh; a null mesh gives an empty one. */
			TriangleMeshCollisionModel (std::shared_ptr< const Mesh > mesh, bool twoSided) noexcept;

			/**
			 * @brief Builds a model from a shape's positions and triangles, each triangle wound to agree with its
			 * vertices' normals, edges flatter than flatCosine inactive.
			 * @return A model, or null when an index is out of range or the mesh cannot be built.
			 */
			[[nodiscard]]
			static std::unique_ptr< TriangleMeshCollisionModel > fromShape (const Base::VertexFactory::Shape< float, uint32_t > & shape, bool twoSided, float flatCosine);

			[[nodiscard]]
			CollisionModelType modelType () const noexcept override { return CollisionModelType::TriangleMesh; }

			[[nodiscard]] const std::shared_ptr< const Mesh > & mesh () const noexcept { return m_mesh; }
			[[nodiscard]] bool isTwoSided () const noexcept { return m_twoSided; }

			/** @brief The mesh bounds enlarged by 0.001 on every side; the empty box for an empty mesh. */
			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB () const noexcept override;

			/** @brief The world bounds of the placed mesh bounds, enlarged by 0.001; the empty box for an empty mesh or an invalid placement. */
			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept override;

			/** @brief Half the diagonal of the mesh bounds; 0 for an empty mesh. */
			[[nodiscard]]
			float getRadius () const noexcept override;

			[[nodiscard]]
			Vector3 centerOfMassOffset (const Vector3 & /*scale*/) const noexcept override { return {}; }

			/** @brief None: scenery gives no inertia. */
			[[nodiscard]]
			std::optional< Matrix3 > solidInertia (float /*mass*/, const Vector3 & /*scale*/) const noexcept override { return std::nullopt; }

			[[nodiscard]]
			bool areShapeParametersOverridden () const noexcept override { return true; }

			void overrideShapeParameters (const Vector3 & /*size*/, const Vector3 & /*centre*/) noexcept override {}
			void mergeShapeParameters (const Vector3 & /*size*/, const Vector3 & /*centre*/) noexcept override {}
			void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & /*boundingBox*/) noexcept override {}
			void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & /*boundingSphere*/) noexcept override {}
			void resetShapeParameters () noexcept override {}

		private:

			std::shared_ptr< const Mesh > m_mesh;
			bool m_twoSided;
	};
}
