/*
 * Turns placed collision models into world-space primitives and runs contact generation or shape
 * casts on them. toWorldShape() reduces a model, its frame and a margin to a tagged WorldShape,
 * and visit() hands the tagged primitive to the matching overload of the geometry library. The
 * ground and mesh variants then pass the result through a filter that refuses the wrong side of a
 * face and, for meshes, corrects normals on internal edges. A shape flagged invalid ends the query
 * with false (0 for a radius) before any geometry runs. Shapes are rebuilt on each call, so
 * nothing is carried from one query to the next.
 */
#include "NarrowPhase.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Math/Space3D/BoxBoxContact.hpp"
#include "Base/Math/Space3D/BoxTriangleContact.hpp"
#include "Base/Math/Space3D/TriangleContacts.hpp"
#include "Base/Math/Space3D/TriangleMesh.hpp"
#include "BoxCollisionModel.hpp"
#include "CapsuleCollisionModel.hpp"

namespace Ovl::Physics::NarrowPhase
{
	namespace Space3D = Base::Math::Space3D;

	namespace
	{
		/** @brief The world primitive of one placed model. */
		struct WorldShape
		{
			// The tag says which one of the three primitives below was filled in; the other two
			// keep their defaults and must not be read.
			enum class Kind : uint8_t
			{
				Sphere = 0,
				Box = 1,
				Capsule = 2
			};

			Space3D::Sphere< float > sphere{};
			Space3D::OrientedBox< float > box{};
			Space3D::Capsule< float > capsule{};
			Kind kind{Kind::Sphere};
			// Tested by the callers before visit(), which looks at the kind alone and would pass
			// on a default primitive.
			bool valid{true};
		};

		[[nodiscard]]
		WorldShape
		invalidShape () noexcept
		{
			WorldShape shape;
			shape.valid = false;

			return shape;
		}

		/** @brief A finite box whose maximum reaches its minimum on at least one axis and never falls below it. */
		[[nodiscard]]
		bool
		isFlat (const Space3D::AACuboid< float > & box) noexcept
		{
			bool flat = false;

			// An inverted or non-finite axis overrides a flat one found earlier: from minimum (0,
			// 0, 0), a maximum of (2, 0, 2) is flat, but (2, 0, -1) is not.
			for ( int axis = 0; axis < 3; ++axis )
			{
				if ( !std::isfinite(box.maximum[axis]) || !std::isfinite(box.minimum[axis]) || box.maximum[axis] < box.minimum[axis] )
				{
					return false;
				}

				flat = flat || box.maximum[axis] == box.minimum[axis];
			}

			return flat;
		}

		[[nodiscard]]
		WorldShape
		boxShape (const CollisionModelInterface & model, const Frame & frame, float margin) noexcept
		{
			// Confirms the type announced by modelType(); a model that claims to be a box without
			// being this class gives an invalid shape instead of a bad cast.
			const auto * boxModel = dynamic_cast< const BoxCollisionModel * >(&model);

			if ( boxModel == nullptr )
			{
				return invalidShape();
			}

			const auto & localBox = boxModel->box();

			if ( !localBox.isValid() )
			{
				/* Kept as it is (a flat box never collides), but said once, so that a body falling through it is explained. */
				if ( isFlat(localBox) )
				{
					model.reportNeverColliding("its box has no extent along at least one axis.");
				}

				return invalidShape();
			}

			WorldShape shape;
			shape.kind = WorldShape::Kind::Box;
			shape.box = Space3D::OrientedBox< float >::fromCuboid(localBox, frame);
			// The margin is added to each half extent, in the box's own axes: (1, 0.5, 2) with a
			// margin of 0.1 becomes (1.1, 0.6, 2.1), so the full size grows by twice the margin.
			shape.box.halfExtents += Vector3{margin, margin, margin};
			// Checked again because the frame and the margin came in after the test on the local
			// box.
			shape.valid = shape.box.isValid();

			return shape;
		}

		/** @brief The world primitive of a placed model (a mesh gives an invalid one: meshes go triangle by triangle). */
		[[nodiscard]]
		WorldShape
		toWorldShape (const CollisionModelInterface & model, const Frame & frame, float margin) noexcept
		{
			WorldShape shape;

			switch ( model.modelType() )
			{
				case CollisionModelType::Point :
					// A point has no radius of its own, so with a zero margin it becomes a sphere
					// of radius 0. The sweeps refuse such a sphere as a target but accept it as
					// the moving core.
					shape.sphere = {frame.position(), margin};
					return shape;

				case CollisionModelType::Sphere :
					shape.sphere = {frame.position(), margin + model.getRadius()};
					return shape;

				case CollisionModelType::Box :
					return boxShape(model, frame, margin);

				case CollisionModelType::Capsule :
				{
					const auto * capsuleModel = dynamic_cast< const CapsuleCollisionModel * >(&model);

					if ( capsuleModel == nullptr )
					{
						return invalidShape();
					}

					shape.kind = WorldShape::Kind::Capsule;
					shape.capsule = capsuleModel->toWorldCapsule(frame);
					// Replaces the radius that toWorldCapsule() gave with the model's local radius
					// plus the margin, for example 0.4 + 0.05 = 0.45.
					shape.capsule.radius = std::abs(margin + capsuleModel->capsule().radius);

					return shape;
				}

				case CollisionModelType::TriangleMesh :
				default:
					return invalidShape();
			}
		}

		/** @brief Calls a visitor with the shape's primitive. */
		template< typename visitor_t >
		decltype(auto)
		visit (const WorldShape & shape, visitor_t && visitor) noexcept
		{
			// The return type is deduced, so a visitor must return the same type for all three
			// primitives. The sphere shares the default branch, which leaves no path without a
			// return.
			switch ( shape.kind )
			{
				case WorldShape::Kind::Box :
					return visitor(shape.box);

				case WorldShape::Kind::Capsule :
					return visitor(shape.capsule);

				case WorldShape::Kind::Sphere :
				default:
					return visitor(shape.sphere);
			}
		}

		// Nested visits resolve both primitive types, so the overload for the pair is chosen at
		// compile time. The order A then B is kept throughout, because the manifold's normal
		// points from the first to the second.
		bool
		contactsOf (const WorldShape & shapeA, const WorldShape & shapeB, Manifold & manifold) noexcept
		{
			if ( !shapeA.valid || !shapeB.valid )
			{
				// Clears contacts left by an earlier query, as callers may reuse one manifold.
				manifold.reset();

				return false;
			}

			return visit(shapeA, [&] (const auto & first) noexcept {
				return visit(shapeB, [&] (const auto & second) noexcept {
					return Space3D::computeContactManifold(first, second, manifold);
				});
			});
		}

		// The triangle is already a primitive, so a single visit is enough. No side of the face is
		// refused here; that is left to keepGroundContacts() and keepMeshContacts().
		bool
		contactsWithTriangle (const WorldShape & shape, const Triangle & triangle, Manifold & manifold) noexcept
		{
			if ( !shape.valid )
			{
				manifold.reset();

				return false;
			}

			return visit(shape, [&] (const auto & primitive) noexcept {
				return Space3D::computeContactManifold(primitive, triangle, manifold);
			});
		}

		/** @brief The unit upward (+Y side) normal of a ground triangle; false when degenerate. */
		bool
		upwardNormal (const Triangle & ground, Vector3 & normal) noexcept
		{
			const auto & t = ground.vertices;
			const Vector3 cross = Vector3::crossProduct(t[1] - t[0], t[2] - t[0]);
			const float squared = cross.squaredLength();

			// The cross product's length is twice the area, so this refuses triangles whose area
			// is about 5e-7 or less and keeps the division below away from zero.
			if ( squared <= 1e-12F )
			{
				return false;
			}

			normal = cross / std::sqrt(squared);

			// Makes the result independent of the winding: (0,0,0), (1,0,0), (0,0,1) gives
			// (0,-1,0), which is turned into (0,1,0). A vertical triangle has a zero Y and keeps
			// the side its winding gives.
			if ( normal[1] < 0.0F )
			{
				normal = -normal;
			}

			return true;
		}

		/** @brief The one-sided ground test of a manifold already computed: contacts from below are refused. */
		bool
		keepGroundContacts (bool found, const Vector3 & upward, Manifold & manifold) noexcept
		{
			if ( !found )
			{
				return false;
			}

			// The normal points from the shape to the ground, so a shape on top of flat ground
			// gives (0,-1,0) · (0,1,0) = -1 and is kept, while one pushing up from below gives +1
			// and is refused. A perpendicular normal (0) is kept.
			if ( Vector3::dotProduct(manifold.normal, upward) > 0.0F )
			{
				manifold.reset();

				return false;
			}

			return true;
		}

		/** @brief Back-face refusal and internal-edge correction of a manifold found against a mesh triangle. */
		bool
		keepMeshContacts (bool found, const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, Manifold & manifold) noexcept
		{
			if ( !found )
			{
				return false;
			}

			// Must run before the edge correction, which can rewrite the very normal that tells
			// which side the contact came from.
			if ( !twoSided && Vector3::dotProduct(manifold.normal, faceNormal) > 0.0F )
			{
				manifold.reset();

				return false;
			}

			Space3D::TriangleMesh< float >::correctInternalEdgeNormal(triangle, faceNormal, activeEdges, manifold);

			return true;
		}

		/** @brief A valid capsule shape wrapping a world capsule. */
		[[nodiscard]]
		WorldShape
		capsuleShape (const Capsule & capsule) noexcept
		{
			// Nothing is checked here: the shape counts as valid whatever the capsule holds, so
			// the radius has to be tested before the call.
			WorldShape shape;
			shape.kind = WorldShape::Kind::Capsule;
			shape.capsule = capsule;

			return shape;
		}

		/** @brief Casts a segment core against a world shape target. */
		bool
		castSegmentCore (const Vector3 & start, const Vector3 & end, float radius, const Vector3 & displacement, const WorldShape & target, CastHit & hit) noexcept
		{
			// A point target has radius 0 and cannot be hit. The negated comparison also refuses a
			// NaN radius.
			if ( target.kind == WorldShape::Kind::Sphere && !(target.sphere.radius > 0.0F) )
			{
				return false;
			}

			return visit(target, [&] (const auto & primitive) noexcept {
				return Space3D::ShapeCastDetail::castCore(start, end, radius, displacement, primitive, hit);
			});
		}

		/** @brief Casts the core of a world shape against a target primitive. */
		template< typename target_t >
		bool
		castShapeCore (const WorldShape & core, const Vector3 & displacement, const target_t & target, CastHit & hit) noexcept
		{
			switch ( core.kind )
			{
				case WorldShape::Kind::Box :
					return Space3D::ShapeCastDetail::castBoxCore(core.box, displacement, target, hit);

				case WorldShape::Kind::Capsule :
					if ( !(core.capsule.radius > 0.0F) )
					{
						return false;
					}

					return Space3D::ShapeCastDetail::castCore(core.capsule.start, core.capsule.end, core.capsule.radius, displacement, target, hit);

				case WorldShape::Kind::Sphere :
				default:
					// A sphere is cast as a segment of zero length, with its centre as both ends,
					// so spheres and capsules share castCore().
					return Space3D::ShapeCastDetail::castCore(core.sphere.centre, core.sphere.centre, std::max(core.sphere.radius, 0.0F), displacement, target, hit);
			}
		}
	}

	bool
	generate (const CollisionModelInterface & modelA, const Frame & frameA, const CollisionModelInterface & modelB, const Frame & frameB, float margin, Manifold & manifold) noexcept
	{
		// Only A is inflated, so the margin counts once. Two spheres of radius 1 whose centres are
		// 2.05 apart, with a margin of 0.1, reach 2.1 together and overlap by 0.05 although the
		// real surfaces do not touch.
		return contactsOf(toWorldShape(modelA, frameA, margin), toWorldShape(modelB, frameB, 0.0F), manifold);
	}

	bool
	generate (const CollisionModelInterface & model, const Frame & frame, const Triangle & triangle, float margin, Manifold & manifold) noexcept
	{
		return contactsWithTriangle(toWorldShape(model, frame, margin), triangle, manifold);
	}

	bool
	generateGround (const CollisionModelInterface & model, const Frame & frame, const Triangle & ground, float margin, Manifold & manifold) noexcept
	{
		// Needed before the degenerate test, whose early return would otherwise leave the caller's
		// old contacts in place.
		manifold.reset();

		Vector3 upward;

		if ( !upwardNormal(ground, upward) )
		{
			return false;
		}

		// The inner call is an argument, so the manifold is filled before keepGroundContacts()
		// starts to read its normal.
		return keepGroundContacts(contactsWithTriangle(toWorldShape(model, frame, margin), ground, manifold), upward, manifold);
	}

	bool
	heightOverGround (const CollisionModelInterface & model, const Frame & frame, const Triangle & ground, float & height, Vector3 & normal) noexcept
	{
		// No margin here, as the height is measured from the real shape's reference point.
		const auto shape = toWorldShape(model, frame, 0.0F);

		if ( !shape.valid )
		{
			return false;
		}

		Vector3 reference;

		switch ( shape.kind )
		{
			case WorldShape::Kind::Box :
				reference = shape.box.centre;
				break;

			case WorldShape::Kind::Capsule :
				reference = (shape.capsule.start + shape.capsule.end) * 0.5F;
				break;

			case WorldShape::Kind::Sphere :
			default:
				reference = shape.sphere.centre;
				break;
		}

		/* Inside in the XZ plane, in either winding; the edges count as inside. */
		const auto & t = ground.vertices;
		// The sign tells on which side of the edge a-b the reference lies in XZ. With a = (0,0), b
		// = (4,0) and the reference at (1,1), it is 1 × 4 - 1 × 0 = 4.
		const auto side = [&reference] (const Vector3 & a, const Vector3 & b) noexcept {
			return (reference[2] - a[2]) * (b[0] - a[0]) - (reference[0] - a[0]) * (b[2] - a[2]);
		};
		const float e0 = side(t[0], t[1]);
		const float e1 = side(t[1], t[2]);
		const float e2 = side(t[2], t[0]);

		// For the XZ triangle (0,0), (4,0), (0,4) and the reference (1,1) the three values are 4,
		// 8 and 4, hence inside; the opposite winding makes them all negative. A NaN fails both
		// groups and counts as outside.
		if ( !((e0 >= 0.0F && e1 >= 0.0F && e2 >= 0.0F) || (e0 <= 0.0F && e1 <= 0.0F && e2 <= 0.0F)) )
		{
			return false;
		}

		Vector3 upward;

		// A vertical triangle projects to a line in XZ and can pass the test above, so its zero Y
		// must be caught before the division.
		if ( !upwardNormal(ground, upward) || upward[1] == 0.0F )
		{
			return false;
		}

		// Solves the triangle's plane for Y at the reference's X and Z. On a slope through the
		// origin rising 1 per unit of X, the normal is about (-0.707, 0.707, 0); at X = 2 the
		// ground is at 2, and a reference at Y = 5 is 3 above it.
		const float groundY = t[0][1] - ((reference[0] - t[0][0]) * upward[0] + (reference[2] - t[0][2]) * upward[2]) / upward[1];

		// The outputs are written only on success. The height is vertical, not perpendicular to
		// the face, and is negative when the reference is below the ground.
		normal = upward;
		height = reference[1] - groundY;

		return true;
	}

	bool
	generateMeshTriangle (const CollisionModelInterface & model, const Frame & frame, const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, float margin, Manifold & manifold) noexcept
	{
		const bool found = contactsWithTriangle(toWorldShape(model, frame, margin), triangle, manifold);

		// The face normal is used as given, not recomputed from the triangle, so it has to belong
		// to this very face.
		return keepMeshContacts(found, triangle, faceNormal, activeEdges, twoSided, manifold);
	}

	bool
	capsuleContacts (const Capsule & capsule, const CollisionModelInterface & model, const Frame & frame, Manifold & manifold) noexcept
	{
		manifold.reset();

		if ( !(capsule.radius > 0.0F) )
		{
			return false;
		}

		// The capsule goes first, so the normal points from the capsule to the model.
		return contactsOf(capsuleShape(capsule), toWorldShape(model, frame, 0.0F), manifold);
	}

	bool
	capsuleGroundContacts (const Capsule & capsule, const Triangle & ground, Manifold & manifold) noexcept
	{
		manifold.reset();

		Vector3 upward;

		if ( !(capsule.radius > 0.0F) || !upwardNormal(ground, upward) )
		{
			return false;
		}

		// The capsule is already in world space, so it goes straight to the contact function
		// without a WorldShape.
		return keepGroundContacts(Space3D::computeContactManifold(capsule, ground, manifold), upward, manifold);
	}

	bool
	capsuleMeshTriangleContacts (const Capsule & capsule, const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, Manifold & manifold) noexcept
	{
		manifold.reset();

		if ( !(capsule.radius > 0.0F) )
		{
			return false;
		}

		return keepMeshContacts(Space3D::computeContactManifold(capsule, triangle, manifold), triangle, faceNormal, activeEdges, twoSided, manifold);
	}

	float
	coreRadius (const CollisionModelInterface & model, const Frame & frame) noexcept
	{
		const auto shape = toWorldShape(model, frame, 0.0F);

		if ( !shape.valid )
		{
			return 0.0F;
		}

		switch ( shape.kind )
		{
			case WorldShape::Kind::Box :
				// The radius of the largest sphere that fits at the box's centre: half extents of
				// (2, 0.1, 1) give 0.1.
				return std::min({shape.box.halfExtents[0], shape.box.halfExtents[1], shape.box.halfExtents[2]});

			case WorldShape::Kind::Capsule :
				return std::max(shape.capsule.radius, 0.0F);

			case WorldShape::Kind::Sphere :
			default:
				return shape.sphere.radius;
		}
	}

	bool
	sweepCore (const CollisionModelInterface & modelA, const Frame & frameA, const Vector3 & displacement, const CollisionModelInterface & modelB, const Frame & frameB, CastHit & hit) noexcept
	{
		// Both shapes are taken without margin, so the sweep meets the real surfaces.
		const auto core = toWorldShape(modelA, frameA, 0.0F);
		const auto target = toWorldShape(modelB, frameB, 0.0F);

		if ( !core.valid || !target.valid )
		{
			return false;
		}

		// Same refusal of point targets as in castSegmentCore(), repeated because this path does
		// not go through it.
		if ( target.kind == WorldShape::Kind::Sphere && !(target.sphere.radius > 0.0F) )
		{
			return false;
		}

		// visit() resolves the target's type, then castShapeCore() resolves the moving shape's.
		return visit(target, [&] (const auto & primitive) noexcept {
			return castShapeCore(core, displacement, primitive, hit);
		});
	}

	bool
	sweepCore (const CollisionModelInterface & model, const Frame & frame, const Vector3 & displacement, const Triangle & triangle, CastHit & hit) noexcept
	{
		const auto core = toWorldShape(model, frame, 0.0F);

		if ( !core.valid )
		{
			return false;
		}

		return castShapeCore(core, displacement, triangle, hit);
	}

	bool
	sweepCapsule (const Capsule & capsule, const Vector3 & displacement, const CollisionModelInterface & model, const Frame & frame, CastHit & hit) noexcept
	{
		if ( !(capsule.radius > 0.0F) )
		{
			return false;
		}

		const auto target = toWorldShape(model, frame, 0.0F);

		if ( !target.valid )
		{
			return false;
		}

		return castSegmentCore(capsule.start, capsule.end, capsule.radius, displacement, target, hit);
	}

	bool
	sweepCapsule (const Capsule & capsule, const Vector3 & displacement, const Triangle & triangle, CastHit & hit) noexcept
	{
		if ( !(capsule.radius > 0.0F) )
		{
			return false;
		}

		return Space3D::ShapeCastDetail::castCore(capsule.start, capsule.end, capsule.radius, displacement, triangle, hit);
	}

	bool
	acceptMeshHit (const Triangle & triangle, const Vector3 & faceNormal, uint8_t activeEdges, bool twoSided, CastHit & hit) noexcept
	{
		// A cast normal points from the target towards the moving shape, the reverse of a manifold
		// normal, so the sign is reversed too: landing on a floor gives (0,1,0) · (0,1,0) = 1 and
		// stands. A perpendicular hit (0) is refused here, whereas keepMeshContacts() keeps it.
		if ( !twoSided && Vector3::dotProduct(hit.normal, faceNormal) <= 0.0F )
		{
			return false;
		}

		// The correction works on a copy, and the hit takes the result only when the function
		// reports true.
		Vector3 normal = hit.normal;

		if ( Space3D::TriangleMesh< float >::correctInternalEdgeNormal(triangle, faceNormal, activeEdges, hit.point, normal) )
		{
			hit.normal = normal;
		}

		return true;
	}
}
