#pragma once

#include <cstdint>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/ShapeCast.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "CollisionModelInterface.hpp"

/**
 * @brief The narrow phase: contacts and sweeps of collision models placed in the world by a frame.
 * @note Pure functions of their arguments, callable from any thread on distinct outputs; nothing allocates. A
 * manifold's normal points from the first shape to the second, a depth is positive when the shapes overlap (margin
 * included); "reset" leaves a zero normal and no point. Unusable input (a box without volume or not finite, a mesh
 * where a primitive is needed, a radius not above 0 for the capsule operations, a degenerate triangle) gives false.
 * A box without volume on one axis never collides; the model then says so once, naming its entity. The vertical axis
 * of the ground queries is Y.
 */
namespace Ovl::Physics::NarrowPhase
{
	using Frame = Base::Math::CartesianFrame< float >;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Triangle = Base::Math::Space3D::Triangle< float >;
	using Capsule = Base::Math::Space3D::Capsule< float >;
	using Manifold = Base::Math::Space3D::ContactManifold< float >;
	using CastHit = Base::Math::Space3D::CastHit< float >;

	/** @brief Contacts of two placed models; the first is inflated by margin (speculative contacts within it). */
	bool generate (const CollisionModelInterface & modelA, const Frame & frameA, const CollisionModelInterface & modelB, const Frame & frameB, float margin, Manifold & manifold) noexcept;

	/** @brief Contacts of an inflated placed model against one two-sided triangle, without edge correction. */
	bool generate (const CollisionModelInterface & model, const Frame & frame, const Triangle & triangle, float margin, Manifold & manifold) noexcept;

	/** @brief Contacts against a one-sided ground triangle (facing +Y): shapes below it get none. */
	bool generateGround (const CollisionModelInterface & model, const Frame & frame, const Triangle & ground, float margin, Manifold & manifold) noexcept;

	/**
	 * @brief The height of the model's reference point (centre, or segment middle) over a ground triangle it lies over
	 * in the XZ plane, and the triangle's upward normal.
	 * @return bool False outside the triangle, for a degenerate or vertical triangle or an unusable model.
	 */
	bool heightOverGround (const CollisionModelInterface & model, const Frame & frame, const Triangle & ground, float & height, Vector3 & normal) noexcept;

	/**
	 * @brief Contacts against one triangle of a mesh: pushed through a one-sided face from behind gives none; contacts
	 * on internal edges (activeEdges, bit k for edge k) take the face normal.
	 */
	bool generateMeshTriangle (const CollisionModelInterface & model, const Frame & frame, const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, float margin, Manifold & manifold) noexcept;

	/** @brief Contacts of a world capsule against a placed model. */
	bool capsuleContacts (const Capsule & capsule, const CollisionModelInterface & model, const Frame & frame, Manifold & manifold) noexcept;

	/** @brief Contacts of a world capsule against a one-sided ground triangle. */
	bool capsuleGroundContacts (const Capsule & capsule, const Triangle & ground, Manifold & manifold) noexcept;

	/** @brief As generateMeshTriangle() for a world capsule. */
	bool capsuleMeshTriangleContacts (const Capsule & capsule, const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, Manifold & manifold) noexcept;

	/** @brief The radius of the model's core: a sphere's radius, a box's smallest half extent, a capsule's radius; 0 when unusable. */
	[[nodiscard]]
	float coreRadius (const CollisionModelInterface & model, const Frame & frame) noexcept;

	/** @brief Casts A's core along a displacement against a placed model; the hit's normal points from B towards A. */
	bool sweepCore (const CollisionModelInterface & modelA, const Frame & frameA, const Vector3 & displacement, const CollisionModelInterface & modelB, const Frame & frameB, CastHit & hit) noexcept;

	/** @brief Casts a model's core along a displacement against a triangle. */
	bool sweepCore (const CollisionModelInterface & model, const Frame & frame, const Vector3 & displacement, const Triangle & triangle, CastHit & hit) noexcept;

	/** @brief Casts a world capsule along a displacement against a placed model. */
	bool sweepCapsule (const Capsule & capsule, const Vector3 & displacement, const CollisionModelInterface & model, const Frame & frame, CastHit & hit) noexcept;

	/** @brief Casts a world capsule along a displacement against a triangle. */
	bool sweepCapsule (const Capsule & capsule, const Vector3 & displacement, const Triangle & triangle, CastHit & hit) noexcept;

	/**
	 * @brief Whether a cast hit on a mesh triangle stands: a one-sided face refuses hits from behind (the hit unchanged);
	 * a hit on an internal feature takes the face normal.
	 */
	bool acceptMeshHit (const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, CastHit & hit) noexcept;
}
