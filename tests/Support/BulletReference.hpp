#pragma once

/* Test and benchmark bridge to Bullet, the reference library of the collision cross-checks.
 * Header only: only the math and physics test suites and the collision benchmark link Bullet. */

#include <algorithm>
#include <memory>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include "Base/Math/Space3D/ConvexDistance.hpp"
#include "Base/Math/Space3D/Shapes.hpp"

namespace Ovl::Tests
{
	using BulletVector3 = ::btVector3;

	inline
	BulletVector3
	toBullet (const Base::Math::Vector< 3, float > & vector)
	{
		return {vector[0], vector[1], vector[2]};
	}

	inline
	Base::Math::Vector< 3, float >
	fromBullet (const BulletVector3 & vector)
	{
		return {vector.x(), vector.y(), vector.z()};
	}

	/** A Bullet collision shape with its world transform, made from one of our shapes. */
	struct BulletBody
	{
		std::unique_ptr< btCollisionShape > shape;
		btTransform transform{btTransform::getIdentity()};
	};

	inline
	BulletBody
	toBullet (const Base::Math::Space3D::Sphere< float > & sphere)
	{
		BulletBody body;
		body.shape = std::make_unique< btSphereShape >(sphere.radius);
		body.transform.setOrigin(toBullet(sphere.centre));

		return body;
	}

	/** Boxes get no collision margin, so that their corners stay sharp like ours. */
	inline
	BulletBody
	toBullet (const Base::Math::Space3D::OrientedBox< float > & box)
	{
		BulletBody body;
		auto shape = std::make_unique< btBoxShape >(toBullet(box.halfExtents));
		shape->setMargin(0);
		body.shape = std::move(shape);

		const auto & a = box.axes;
		body.transform.setBasis(btMatrix3x3{a[0][0], a[1][0], a[2][0], a[0][1], a[1][1], a[2][1], a[0][2], a[1][2], a[2][2]});
		body.transform.setOrigin(toBullet(box.centre));

		return body;
	}

	/** Bullet's capsule runs along its local Y axis: the basis turns Y onto the segment. */
	inline
	BulletBody
	toBullet (const Base::Math::Space3D::Capsule< float > & capsule)
	{
		const BulletVector3 start = toBullet(capsule.start);
		const BulletVector3 end = toBullet(capsule.end);
		const BulletVector3 axis = end - start;

		BulletBody body;
		body.shape = std::make_unique< btCapsuleShape >(capsule.radius, axis.length());
		body.transform.setOrigin((start + end) * 0.5F);

		if ( axis.length2() > 1e-12F )
		{
			body.transform.setRotation(shortestArcQuat(BulletVector3{0, 1, 0}, axis.normalized()));
		}

		return body;
	}

	/** The deepest contact Bullet finds between two bodies: normal from the first to the second, depth > 0 when overlapping. */
	struct BulletContact
	{
		bool found{false};
		Base::Math::Vector< 3, float > normal;
		float depth{0};
	};

	/** Runs Bullet's narrow-phase algorithm for a pair of shapes, as its collision world would. */
	class BulletNarrowPhase final
	{
		public:

			BulletNarrowPhase ()
				: m_dispatcher{&m_configuration}
			{
			}

			BulletContact
			collide (const BulletBody & first, const BulletBody & second)
			{
				btCollisionObject objectA;
				btCollisionObject objectB;
				objectA.setCollisionShape(first.shape.get());
				objectA.setWorldTransform(first.transform);
				objectB.setCollisionShape(second.shape.get());
				objectB.setWorldTransform(second.transform);

				const btCollisionObjectWrapper wrapperA{nullptr, first.shape.get(), &objectA, first.transform, -1, -1};
				const btCollisionObjectWrapper wrapperB{nullptr, second.shape.get(), &objectB, second.transform, -1, -1};
				btCollisionAlgorithm * algorithm = m_dispatcher.findAlgorithm(&wrapperA, &wrapperB, nullptr, BT_CONTACT_POINT_ALGORITHMS);
				btManifoldResult result{&wrapperA, &wrapperB};
				btDispatcherInfo info;
				algorithm->processCollision(&wrapperA, &wrapperB, info, &result);

				btManifoldArray manifolds;
				algorithm->getAllContactManifolds(manifolds);

				BulletContact contact;

				for ( int index = 0; index < manifolds.size(); ++index )
				{
					const btPersistentManifold * manifold = manifolds[index];
					const bool swapped = manifold->getBody0() != &objectA;

					for ( int point = 0; point < manifold->getNumContacts(); ++point )
					{
						const btManifoldPoint & contactPoint = manifold->getContactPoint(point);
						const float depth = -contactPoint.getDistance();

						if ( !contact.found || depth > contact.depth )
						{
							contact.found = true;
							contact.depth = depth;
							/* Bullet's normal points from the second body towards the first. */
							contact.normal = fromBullet(swapped ? contactPoint.m_normalWorldOnB : -contactPoint.m_normalWorldOnB);
						}
					}
				}

				algorithm->~btCollisionAlgorithm();
				m_dispatcher.freeCollisionAlgorithm(algorithm);

				return contact;
			}

		private:

			btDefaultCollisionConfiguration m_configuration;
			btCollisionDispatcher m_dispatcher;
	};

	/** The exact minimum translation between two convex bodies by Bullet's GJK and EPA (depth < 0: separated). */
	inline
	BulletContact
	bulletPenetration (const BulletBody & first, const BulletBody & second)
	{
		btVoronoiSimplexSolver simplex;
		btGjkEpaPenetrationDepthSolver penetration;
		btGjkPairDetector detector{static_cast< const btConvexShape * >(first.shape.get()), static_cast< const btConvexShape * >(second.shape.get()), &simplex, &penetration};
		btGjkPairDetector::ClosestPointInput input;
		input.m_transformA = first.transform;
		input.m_transformB = second.transform;
		btPointCollector output;
		detector.getClosestPoints(input, output, nullptr);

		BulletContact contact;
		contact.found = output.m_hasResult;
		contact.depth = -output.m_distance;
		/* The collector's normal points from the second body towards the first. */
		contact.normal = fromBullet(-output.m_normalOnBInWorld);

		return contact;
	}

	/** Bullet's GJK distance between the hulls of two point sets (no margin); negative or zero when they overlap. */
	inline
	float
	bulletDistance (const Base::Math::Space3D::ConvexPolytope< float > & first, const Base::Math::Space3D::ConvexPolytope< float > & second)
	{
		btConvexHullShape hullA;
		btConvexHullShape hullB;

		for ( const auto & vertex : first.vertices )
		{
			hullA.addPoint(toBullet(vertex), false);
		}

		for ( const auto & vertex : second.vertices )
		{
			hullB.addPoint(toBullet(vertex), false);
		}

		hullA.recalcLocalAabb();
		hullB.recalcLocalAabb();
		hullA.setMargin(0);
		hullB.setMargin(0);

		btVoronoiSimplexSolver simplex;
		btGjkEpaPenetrationDepthSolver penetration;
		btGjkPairDetector detector{&hullA, &hullB, &simplex, &penetration};
		btGjkPairDetector::ClosestPointInput input;
		input.m_transformA.setIdentity();
		input.m_transformB.setIdentity();
		btPointCollector output;
		detector.getClosestPoints(input, output, nullptr);

		return output.m_hasResult ? output.m_distance : 0.0F;
	}
}
