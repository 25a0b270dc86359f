/*
 * Implements the box, sphere, capsule and triangle mesh collision shapes: their bounds, debug
 * radius, solid inertia and the ways they are fitted to an owner. Small helpers carry the shared
 * geometry, so that each shape mostly turns its parameters into points or a box and passes them
 * on. Fitted shapes start from resetShapeParameters() and grow with each merge, while an override
 * replaces the shape and marks it so that the owner leaves it alone. World placement follows two
 * routes: box and sphere bounds go through an oriented cuboid, whereas capsules and meshes build
 * the right axis from the frame's other two. Invalid input ends in an empty box, zero or no tensor
 * instead of an error.
 */
#include "BoxCollisionModel.hpp"
#include "CapsuleCollisionModel.hpp"
#include "SphereCollisionModel.hpp"
#include "TriangleMeshCollisionModel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Base/Math/OrientedCuboid.hpp"
#include "Tracer.hpp"

namespace Ovl::Physics
{
	using Base::Math::CartesianFrame;
	using Base::Math::Space3D::AACuboid;
	using Base::Math::Space3D::Capsule;
	using Base::Math::Space3D::Sphere;
	using Vector3 = CollisionModelInterface::Vector3;
	using Matrix3 = CollisionModelInterface::Matrix3;

	namespace
	{
		/** @brief The world bounds of a local box placed by a frame (scale applied); the empty box for an invalid one. */
		[[nodiscard]]
		AACuboid< float >
		worldBoundsOf (const AACuboid< float > & localBox, const CartesianFrame< float > & worldFrame) noexcept
		{
			Base::Math::OrientedCuboid< float > placed;

			if ( !placed.set(localBox, worldFrame) )
			{
				return AACuboid< float >::empty();
			}

			return placed.getAxisAlignedBox();
		}

		/** @brief The local box of a sphere; an invalid box for a radius of 0 or less (or not finite). */
		[[nodiscard]]
		AACuboid< float >
		boundsOf (const Sphere< float > & sphere) noexcept
		{
			const Vector3 extent{sphere.radius, sphere.radius, sphere.radius};

			// The maximum corner comes first, so a negative radius puts it below the minimum and
			// gives an invalid box.
			return {sphere.centre + extent, sphere.centre - extent};
		}

		/** @brief The box of a size about a centre; a negative size spans the same box. */
		[[nodiscard]]
		AACuboid< float >
		boxOf (const Vector3 & size, const Vector3 & centre) noexcept
		{
			AACuboid< float > box;

			for ( int axis = 0; axis < 3; ++axis )
			{
				// Both ends are computed and then sorted, so the sign of the size does not matter:
				// a centre of 1 with size −2 gives 0 and 2, hence a minimum of 0 and a maximum of
				// 2.
				const float first = centre[axis] + size[axis] * 0.5F;
				const float second = centre[axis] - size[axis] * 0.5F;
				box.maximum[axis] = std::max(first, second);
				box.minimum[axis] = std::min(first, second);
			}

			return box;
		}

		/** @brief The bounds of a set of points enlarged on every side by a margin. */
		template< size_t count_t >
		[[nodiscard]]
		AACuboid< float >
		boundsOfPoints (const std::array< Vector3, count_t > & points, float margin) noexcept
		{
			// Starts from the first point, so the array must hold at least one. A single point
			// with no margin gives a box without volume.
			AACuboid< float > bounds{points[0], points[0]};

			for ( const auto & point : points )
			{
				for ( int axis = 0; axis < 3; ++axis )
				{
					bounds.maximum[axis] = std::max(bounds.maximum[axis], point[axis]);
					bounds.minimum[axis] = std::min(bounds.minimum[axis], point[axis]);
				}
			}

			const Vector3 enlargement{margin, margin, margin};
			bounds.maximum += enlargement;
			bounds.minimum -= enlargement;

			return bounds;
		}

		/** @brief The eight corners of a box given by its two corners. */
		[[nodiscard]]
		std::array< Vector3, 8 >
		cornersOf (const Vector3 & minimum, const Vector3 & maximum) noexcept
		{
			std::array< Vector3, 8 > corners;

			for ( size_t index = 0; index < corners.size(); ++index )
			{
				// Each bit of the index picks one axis: 4 for X, 2 for Y, 1 for Z. Index 5 is thus
				// maximum X, minimum Y, maximum Z.
				corners[index] = {(index & 4U) != 0 ? maximum[0] : minimum[0], (index & 2U) != 0 ? maximum[1] : minimum[1], (index & 1U) != 0 ? maximum[2] : minimum[2]};
			}

			return corners;
		}

		/**
		 * @brief A frame's right axis, upward × backward made unit; a vector too small or too large for its squared
		 * length is first divided by its largest component; a non-finite or zero one stays as it is.
		 */
		[[nodiscard]]
		Vector3
		rightAxisOf (const CartesianFrame< float > & frame) noexcept
		{
			Vector3 right = Vector3::crossProduct(frame.upwardVector(), frame.backwardVector());
			const float squared = right.squaredLength();

			// Below the smallest normal float the squared length has lost precision or become 0,
			// and above the largest it is infinite. Either would spoil the division, and NaN fails
			// both tests as well.
			if ( squared >= std::numeric_limits< float >::min() && squared <= std::numeric_limits< float >::max() )
			{
				return right / std::sqrt(squared);
			}

			if ( !std::isfinite(right[0]) || !std::isfinite(right[1]) || !std::isfinite(right[2]) )
			{
				return right;
			}

			// Dividing by the largest component first brings the squared length between 1 and 3.
			// For (1e-25, 0, 0) the plain square underflows to 0, but this route gives (1, 0, 0).
			const float largest = std::max({std::abs(right[0]), std::abs(right[1]), std::abs(right[2])});

			if ( !(largest > 0.0F) )
			{
				return right;
			}

			right /= largest;

			return right / right.length();
		}

		[[nodiscard]]
		Matrix3
		diagonal (float x, float y, float z) noexcept
		{
			return Matrix3{std::array< float, 9 >{x, 0.0F, 0.0F, 0.0F, y, 0.0F, 0.0F, 0.0F, z}};
		}
	}

	void
	CollisionModelInterface::reportNeverColliding (std::string_view reason) const noexcept
	{
		// The exchange sets the flag and returns its former value in one atomic operation, so of
		// several threads reporting together only one goes on to write the warning.
		if ( m_neverCollidingReported.exchange(true) )
		{
			return;
		}

		TraceWarning{"CollisionModel"} << "The collision model of '" << (m_ownerName.empty() ? std::string_view{"an unnamed entity"} : std::string_view{m_ownerName}) << "' never collides: " << reason;
	}

	/* Box. */

	AACuboid< float >
	BoxCollisionModel::getAABB () const noexcept
	{
		return m_box;
	}

	AACuboid< float >
	BoxCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		// The scale is applied here with the rest of the frame, so m_box itself stays unscaled.
		return worldBoundsOf(m_box, worldFrame);
	}

	float
	BoxCollisionModel::getRadius () const noexcept
	{
		if ( !m_box.isValid() )
		{
			return 0.0F;
		}

		const Vector3 sides = m_box.maximum - m_box.minimum;

		return std::max({sides[0], sides[1], sides[2]}) * 0.5F;
	}

	Vector3
	BoxCollisionModel::centerOfMassOffset (const Vector3 & scale) const noexcept
	{
		if ( !m_box.isValid() )
		{
			return {};
		}

		const Vector3 centre = (m_box.maximum + m_box.minimum) * 0.5F;

		// The scale acts about the body's origin, so it moves the centre too: a box from 1 to 3 on
		// X with a scale of 2 has its centre at 4.
		return {centre[0] * scale[0], centre[1] * scale[1], centre[2] * scale[2]};
	}

	std::optional< Matrix3 >
	BoxCollisionModel::solidInertia (float mass, const Vector3 & scale) const noexcept
	{
		// Written as a negation so that a NaN mass is refused along with 0 and negative ones.
		if ( !(mass > 0.0F) || !std::isfinite(mass) || !m_box.isValid() )
		{
			return std::nullopt;
		}

		const Vector3 sides = m_box.maximum - m_box.minimum;
		// A negative scale may leave a negative extent here, which has no effect because only
		// squares are used below.
		const Vector3 e{sides[0] * scale[0], sides[1] * scale[1], sides[2] * scale[2]};

		if ( !std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) )
		{
			return std::nullopt;
		}

		const float share = mass / 12.0F;

		// For a mass of 12 and extents (1, 2, 3) the share is 1, and the moments are 4 + 9 = 13, 1
		// + 9 = 10 and 1 + 4 = 5.
		return diagonal(share * (e[1] * e[1] + e[2] * e[2]), share * (e[0] * e[0] + e[2] * e[2]), share * (e[0] * e[0] + e[1] * e[1]));
	}

	void
	BoxCollisionModel::overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept
	{
		// Assigned, not merged, so an override can also make the box smaller.
		m_box = boxOf(size, centre);
		this->markShapeParametersOverridden();
	}

	void
	BoxCollisionModel::mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept
	{
		m_box.merge(boxOf(size, centre));
	}

	void
	BoxCollisionModel::mergeShapeParameters (const AACuboid< float > & boundingBox) noexcept
	{
		m_box.merge(boundingBox);
	}

	void
	BoxCollisionModel::mergeShapeParameters (const Sphere< float > & boundingSphere) noexcept
	{
		/* A sphere without a positive radius makes an invalid box, which the merge ignores. */
		m_box.merge(boundsOf(boundingSphere));
	}

	void
	BoxCollisionModel::resetShapeParameters () noexcept
	{
		m_box = AACuboid< float >::empty();
	}

	/* Sphere. */

	AACuboid< float >
	SphereCollisionModel::getAABB () const noexcept
	{
		// The sphere has no centre of its own: it sits at the body's origin, and the radius is its
		// only parameter.
		return m_radius > 0.0F ? boundsOf({{}, m_radius}) : AACuboid< float >::empty();
	}

	AACuboid< float >
	SphereCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		// What gets placed is the cube around the sphere, so a rotated frame gives wider bounds
		// than the ball needs: a 45 degree turn about one axis stretches two sides by about 1.41.
		return worldBoundsOf(this->getAABB(), worldFrame);
	}

	std::optional< Matrix3 >
	SphereCollisionModel::solidInertia (float mass, const Vector3 & scale) const noexcept
	{
		// A sphere can't be stretched unevenly, so the largest scale counts, without its sign: a
		// radius of 0.5 under (1, −3, 2) becomes 1.5.
		const float radius = m_radius * std::max({std::abs(scale[0]), std::abs(scale[1]), std::abs(scale[2])});

		if ( !(mass > 0.0F) || !std::isfinite(mass) || !(radius > 0.0F) || !std::isfinite(radius) )
		{
			return std::nullopt;
		}

		// The solid sphere's 2/5 m r²: a mass of 10 and a radius of 0.5 give 1 on each axis.
		const float moment = 0.4F * mass * radius * radius;

		return diagonal(moment, moment, moment);
	}

	void
	SphereCollisionModel::overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept
	{
		// The merge keeps the larger radius, so without this zero an override could not shrink the
		// sphere.
		m_radius = 0.0F;
		this->mergeShapeParameters(size, centre);
		this->markShapeParametersOverridden();
	}

	void
	SphereCollisionModel::mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept
	{
		this->mergeShapeParameters(boxOf(size, centre));
	}

	void
	SphereCollisionModel::mergeShapeParameters (const AACuboid< float > & boundingBox) noexcept
	{
		if ( !boundingBox.isValid() )
		{
			return;
		}

		/* The farthest corner from the origin, axis by axis. */
		float squared = 0.0F;

		for ( int axis = 0; axis < 3; ++axis )
		{
			// The sphere stays centred on the origin, so it must reach the farthest corner. A box
			// from (−1, 0, 0) to (2, 2, 1) has reaches of 2, 2 and 1, hence a radius of √9 = 3.
			const float reach = std::max(std::abs(boundingBox.maximum[axis]), std::abs(boundingBox.minimum[axis]));
			squared += reach * reach;
		}

		m_radius = std::max(m_radius, std::sqrt(squared));
	}

	void
	SphereCollisionModel::mergeShapeParameters (const Sphere< float > & boundingSphere) noexcept
	{
		if ( boundingSphere.radius > 0.0F && std::isfinite(boundingSphere.radius) )
		{
			// The far side of the merged sphere lies at its centre's distance plus its radius: a
			// centre of (3, 4, 0) with radius 1 needs 6.
			m_radius = std::max(m_radius, boundingSphere.centre.length() + boundingSphere.radius);
		}
	}

	/* Capsule. */

	Capsule< float >
	CapsuleCollisionModel::toWorldCapsule (const CartesianFrame< float > & worldFrame) const noexcept
	{
		// The scale is left out on purpose of keeping a capsule's size. The upward and backward
		// axes are used as the frame gives them; only the right axis is rebuilt and made unit.
		const Vector3 right = rightAxisOf(worldFrame);
		const auto place = [&] (const Vector3 & point) noexcept {
			return worldFrame.position() + right * point[0] + worldFrame.upwardVector() * point[1] + worldFrame.backwardVector() * point[2];
		};

		return {place(m_capsule.start), place(m_capsule.end), std::abs(m_capsule.radius)};
	}

	AACuboid< float >
	CapsuleCollisionModel::getAABB () const noexcept
	{
		// The bounds of the two ends, enlarged by the radius, enclose the whole capsule, since
		// each cap is a ball around its end.
		return boundsOfPoints(std::array< Vector3, 2 >{m_capsule.start, m_capsule.end}, m_capsule.radius);
	}

	AACuboid< float >
	CapsuleCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		const auto placed = this->toWorldCapsule(worldFrame);

		// The ends are placed before the margin is added, so the bounds stay tight at any
		// rotation, unlike those of a rotated local box.
		return boundsOfPoints(std::array< Vector3, 2 >{placed.start, placed.end}, m_capsule.radius);
	}

	float
	CapsuleCollisionModel::getRadius () const noexcept
	{
		if ( !(m_capsule.radius > 0.0F) )
		{
			return 0.0F;
		}

		// Reaches from the segment's middle to the tip of a cap: a radius of 0.4 with a segment of
		// 1 gives 0.9.
		return m_capsule.radius + (m_capsule.end - m_capsule.start).length() * 0.5F;
	}

	Vector3
	CapsuleCollisionModel::centerOfMassOffset (const Vector3 & /*scale*/) const noexcept
	{
		return (m_capsule.start + m_capsule.end) * 0.5F;
	}

	std::optional< Matrix3 >
	CapsuleCollisionModel::solidInertia (float mass, const Vector3 & /*scale*/) const noexcept
	{
		const float r = m_capsule.radius;
		const Vector3 segment = m_capsule.end - m_capsule.start;
		const float h = segment.length();

		// A segment of length 0 is accepted and treated as a sphere below, but a radius of 0 is
		// refused, as there would be no volume to share the mass.
		if ( !(mass > 0.0F) || !std::isfinite(mass) || !(r > 0.0F) || !std::isfinite(r) || !std::isfinite(h) )
		{
			return std::nullopt;
		}

		/* The cylinder and the two hemispheres share the mass by volume. */
		const float cylinderVolume = std::numbers::pi_v< float > * r * r * h;
		const float sphereVolume = 4.0F / 3.0F * std::numbers::pi_v< float > * r * r * r;
		float axial = 0.0F;
		float transverse = 0.0F;

		// For a tiny radius the products can underflow to 0, and the division would then give NaN;
		// both moments stay 0 instead.
		if ( cylinderVolume + sphereVolume > 0.0F )
		{
			// For a radius of 1 and a segment of 4/3 both volumes are 4π/3, so each part gets half
			// of the mass.
			const float cylinderMass = mass * cylinderVolume / (cylinderVolume + sphereVolume);
			const float hemispheresMass = mass - cylinderMass;

			// Around the segment's direction the offset of the caps doesn't matter: the cylinder
			// adds 1/2 m r² and the two hemispheres together 2/5 m r², as one sphere would.
			axial = cylinderMass * r * r / 2.0F + 0.4F * hemispheresMass * r * r;
			// Across the segment the hemispheres sit away from the middle. The terms in h carry
			// that offset, 0.375 coming from a hemisphere's centre of mass lying 3/8 r from its
			// flat face.
			transverse = cylinderMass * (r * r / 4.0F + h * h / 12.0F) + hemispheresMass * (0.4F * r * r + h * h / 4.0F + 0.375F * h * r);
		}

		// Without a length there is no direction to divide by. The cylinder's mass is then 0 and
		// both moments equal a sphere's, so the choice of axis is free.
		if ( !(h > 0.0F) )
		{
			return diagonal(transverse, axial, transverse);
		}

		/* It × identity + (Ia − It) × u uᵀ along the unit segment direction u. */
		const Vector3 u = segment / h;
		Matrix3 tensor = diagonal(transverse, transverse, transverse);

		for ( size_t row = 0; row < 3; ++row )
		{
			for ( size_t column = 0; column < 3; ++column )
			{
				// Swaps the transverse moment for the axial one along u and leaves the other
				// directions alone. For u = (0, 1, 0) only the middle element changes, which gives
				// (transverse, axial, transverse).
				tensor(row, column) += (axial - transverse) * u[row] * u[column];
			}
		}

		return tensor;
	}

	void
	CapsuleCollisionModel::overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept
	{
		// A size of (0.8, 1.8, 0.6) gives a radius of 0.4 and a half length of (1.8 − 0.8) / 2 =
		// 0.5. When the height is below the width, the half length stops at 0 and the shape is a
		// sphere.
		const float radius = std::max(size[0], size[2]) / 2.0F;
		const float halfLength = std::max((size[1] - 2.0F * radius) / 2.0F, 0.0F);

		m_capsule.start = {centre[0], centre[1] - halfLength, centre[2]};
		m_capsule.end = {centre[0], centre[1] + halfLength, centre[2]};
		m_capsule.radius = std::abs(radius);
		this->markShapeParametersOverridden();
	}

	void
	CapsuleCollisionModel::refit (const Vector3 & centre, float newRadius, float newHalfLength) noexcept
	{
		// The old length is measured along the segment itself, so a tilted capsule keeps its
		// length when it is set upright here. It must be read before the ends are replaced.
		const float oldHalfLength = (m_capsule.end - m_capsule.start).length() / 2.0F;
		const float middle = ((m_capsule.start[1] + m_capsule.end[1]) / 2.0F + centre[1]) / 2.0F;
		// Length and radius each keep their larger value, so a merge can't reduce either, though
		// it does move the capsule to the new centre's X and Z.
		const float half = std::max(newHalfLength, oldHalfLength);

		m_capsule.start = {centre[0], middle - half, centre[2]};
		m_capsule.end = {centre[0], middle + half, centre[2]};
		m_capsule.radius = std::abs(std::max(newRadius, m_capsule.radius));
	}

	void
	CapsuleCollisionModel::mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept
	{
		const float radius = std::max(size[0], size[2]) / 2.0F;

		this->refit(centre, radius, std::max((size[1] - 2.0F * radius) / 2.0F, 0.0F));
	}

	void
	CapsuleCollisionModel::mergeShapeParameters (const AACuboid< float > & boundingBox) noexcept
	{
		// The subtraction below would turn an invalid box into negative sizes, and the refit would
		// still move the capsule, so it is refused first.
		if ( !boundingBox.isValid() )
		{
			return;
		}

		this->mergeShapeParameters(boundingBox.maximum - boundingBox.minimum, (boundingBox.maximum + boundingBox.minimum) * 0.5F);
	}

	void
	CapsuleCollisionModel::mergeShapeParameters (const Sphere< float > & boundingSphere) noexcept
	{
		if ( !(boundingSphere.radius > 0.0F) || !std::isfinite(boundingSphere.radius) )
		{
			return;
		}

		// A sphere brings no length of its own: the old half length is kept, while the radius may
		// grow and the middle shifts.
		this->refit(boundingSphere.centre, boundingSphere.radius, 0.0F);
	}

	void
	CapsuleCollisionModel::resetShapeParameters () noexcept
	{
		m_capsule = {};
	}

	/* Triangle mesh. */

	TriangleMeshCollisionModel::WorldTransform
	TriangleMeshCollisionModel::WorldTransform::of (const CartesianFrame< float > & worldFrame) noexcept
	{
		WorldTransform transform;
		transform.right = rightAxisOf(worldFrame);
		transform.upward = worldFrame.upwardVector();
		transform.backward = worldFrame.backwardVector();
		transform.position = worldFrame.position();
		transform.scale = worldFrame.scalingFactor();

		for ( int axis = 0; axis < 3; ++axis )
		{
			const float scale = transform.scale[axis];

			// A scale this close to 0 has no usable inverse. Returning here skips the line that
			// sets valid, so callers must test valid before they use the transform, as getAABB()
			// does.
			if ( !std::isfinite(scale) || std::abs(scale) < 1e-6F )
			{
				return transform;
			}

			transform.inverseScale[axis] = 1.0F / scale;
		}

		// An odd number of negative scales turns the shape inside out: (−1, 1, 1) is mirrored,
		// (−1, −1, 1) is only a half turn.
		transform.mirrored = transform.scale[0] * transform.scale[1] * transform.scale[2] < 0.0F;
		transform.valid = true;

		return transform;
	}

	Vector3
	TriangleMeshCollisionModel::WorldTransform::toWorld (const Vector3 & local) const noexcept
	{
		// The order is scale, rotate, translate. With a scale of 2, a position of 10 and right
		// along X, a local 3 on X lands at 16.
		return position + right * (scale[0] * local[0]) + upward * (scale[1] * local[1]) + backward * (scale[2] * local[2]);
	}

	Vector3
	TriangleMeshCollisionModel::WorldTransform::toLocal (const Vector3 & world) const noexcept
	{
		const Vector3 offset = world - position;

		// Undoes toWorld() in reverse order. The dot products invert the rotation only when the
		// axes are unit and perpendicular. The example goes back as (16 − 10) × 0.5 = 3.
		return {Vector3::dotProduct(offset, right) * inverseScale[0], Vector3::dotProduct(offset, upward) * inverseScale[1], Vector3::dotProduct(offset, backward) * inverseScale[2]};
	}

	void
	TriangleMeshCollisionModel::WorldTransform::localBounds (const Vector3 & worldMinimum, const Vector3 & worldMaximum, Vector3 & localMinimum, Vector3 & localMaximum) const noexcept
	{
		// A rotation can make any corner the extreme one on a local axis, so all eight are
		// converted; the result encloses the world box and may be larger.
		std::array< Vector3, 8 > corners = cornersOf(worldMinimum, worldMaximum);

		for ( auto & corner : corners )
		{
			corner = this->toLocal(corner);
		}

		const auto bounds = boundsOfPoints(corners, 0.0F);
		localMinimum = bounds.minimum;
		localMaximum = bounds.maximum;
	}

	// Built as overridden, so the owner doesn't try to fit it to its bounds. A null mesh is
	// replaced by an empty one, which lets the methods read m_mesh without a null test and fall
	// back on its triangle count of 0.
	TriangleMeshCollisionModel::TriangleMeshCollisionModel (std::shared_ptr< const Mesh > mesh, bool twoSided) noexcept
		: CollisionModelInterface{true}, m_mesh{mesh != nullptr ? std::move(mesh) : std::make_shared< const Mesh >()}, m_twoSided{twoSided}
	{
	}

	// Flattens the shape into positions and indices for Mesh::build(). The result is null when a
	// triangle names a vertex that does not exist or when the build fails, so callers must test
	// it.
	std::unique_ptr< TriangleMeshCollisionModel >
	TriangleMeshCollisionModel::fromShape (const Base::VertexFactory::Shape< float, uint32_t > & shape, bool twoSided, float flatCosine)
	{
		const auto & vertices = shape.vertices();
		std::vector< Vector3 > positions;
		positions.reserve(vertices.size());

		for ( const auto & vertex : vertices )
		{
			positions.push_back(vertex.position);
		}

		std::vector< uint32_t > indices;
		indices.reserve(shape.triangles().size() * 3);

		for ( const auto & triangle : shape.triangles() )
		{
			const auto & index = triangle.vertexIndices;

			// Checked before the positions are read below; one bad triangle rejects the whole
			// shape.
			if ( index[0] >= positions.size() || index[1] >= positions.size() || index[2] >= positions.size() )
			{
				return nullptr;
			}

			/* Wound to agree with the vertices' normals. */
			const Vector3 faceCross = Vector3::crossProduct(positions[index[1]] - positions[index[0]], positions[index[2]] - positions[index[0]]);
			const Vector3 normals = vertices[index[0]].normal + vertices[index[1]].normal + vertices[index[2]].normal;

			// Only the sign matters, so neither vector is made unit. Swapping the last two indices
			// reverses the face; a result of 0, as for a triangle without area, keeps the given
			// order.
			if ( Vector3::dotProduct(normals, faceCross) < 0.0F )
			{
				indices.insert(indices.end(), {index[0], index[2], index[1]});
			}
			else
			{
				indices.insert(indices.end(), {index[0], index[1], index[2]});
			}
		}

		auto mesh = std::make_shared< Mesh >();

		if ( !mesh->build(positions, indices, flatCosine) )
		{
			return nullptr;
		}

		return std::make_unique< TriangleMeshCollisionModel >(std::move(mesh), twoSided);
	}

	AACuboid< float >
	TriangleMeshCollisionModel::getAABB () const noexcept
	{
		if ( m_mesh->triangleCount() == 0 )
		{
			return AACuboid< float >::empty();
		}

		// The margin gives a flat mesh some thickness: a floor at Y = 0 gets bounds from −0.001 to
		// 0.001.
		return boundsOfPoints(std::array< Vector3, 2 >{m_mesh->boundsMinimum(), m_mesh->boundsMaximum()}, 0.001F);
	}

	AACuboid< float >
	TriangleMeshCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		const auto transform = WorldTransform::of(worldFrame);

		if ( m_mesh->triangleCount() == 0 || !transform.valid )
		{
			return AACuboid< float >::empty();
		}

		std::array< Vector3, 8 > corners = cornersOf(m_mesh->boundsMinimum(), m_mesh->boundsMaximum());

		for ( auto & corner : corners )
		{
			corner = transform.toWorld(corner);
		}

		// Added after the placement, so the margin is the same in world units whatever the scale.
		return boundsOfPoints(corners, 0.001F);
	}

	float
	TriangleMeshCollisionModel::getRadius () const noexcept
	{
		if ( m_mesh->triangleCount() == 0 )
		{
			return 0.0F;
		}

		// Half the diagonal of the local bounds, without any scale: sides of 2, 3 and 6 give 7 / 2
		// = 3.5.
		return (m_mesh->boundsMaximum() - m_mesh->boundsMinimum()).length() * 0.5F;
	}
}
