#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Support/BulletReference.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		enum class Kind
		{
			Sphere,
			Box,
			Capsule
		};

		[[nodiscard]]
		const char *
		nameOf (Kind kind) noexcept
		{
			switch ( kind )
			{
				case Kind::Sphere : return "sphere";
				case Kind::Box : return "box";
				case Kind::Capsule : return "capsule";
			}

			return "?";
		}

		/* A model placed by a frame, and the same solid built for Bullet straight from the random draw (never through
		 * the narrow phase's own conversion). */
		struct Placement
		{
			std::unique_ptr< CollisionModelInterface > model;
			Frame frame;
			Tests::BulletBody bullet;
			/* The world box, for boxes. */
			Base::Math::Space3D::OrientedBox< float > box{};
		};

		/* Rotates v about a unit axis by an angle (Rodrigues). */
		[[nodiscard]]
		Vector3
		rotate (const Vector3 & v, const Vector3 & axis, float angle)
		{
			const float c = std::cos(angle);
			const float s = std::sin(angle);

			return v * c + Vector3::crossProduct(axis, v) * s + axis * (Vector3::dotProduct(axis, v) * (1.0F - c));
		}

		[[nodiscard]]
		Placement
		randomPlacement (Tests::RandomMath & random, Kind kind, const Vector3 & position)
		{
			const Vector3 axis = random.direction();
			const float angle = random.scalar(0.0F, 6.2831853F);
			const Vector3 right = rotate({1, 0, 0}, axis, angle);
			const Vector3 upward = rotate({0, 1, 0}, axis, angle);
			const Vector3 backward = rotate({0, 0, 1}, axis, angle);
			const auto place = [&] (const Vector3 & local) {
				return position + right * local[0] + upward * local[1] + backward * local[2];
			};

			Placement placement;

			switch ( kind )
			{
				case Kind::Sphere :
				{
					const float radius = random.scalar(0.1F, 1.0F);
					placement.model = std::make_unique< SphereCollisionModel >(radius, true);
					placement.frame = Frame{position, upward, backward};
					placement.bullet = Tests::toBullet(Base::Math::Space3D::Sphere< float >{position, radius});
					break;
				}

				case Kind::Box :
				{
					/* An off-centre local box under a non-uniform scale. */
					const Vector3 half{random.scalar(0.15F, 0.8F), random.scalar(0.15F, 0.8F), random.scalar(0.15F, 0.8F)};
					const Vector3 centre = random.vector< 3 >(-0.3F, 0.3F);
					const Vector3 scale{random.scalar(0.5F, 1.5F), random.scalar(0.5F, 1.5F), random.scalar(0.5F, 1.5F)};
					placement.model = std::make_unique< BoxCollisionModel >(Base::Math::Space3D::AACuboid< float >{centre + half, centre - half}, true);
					placement.frame = Frame{position, upward, backward, scale};

					Base::Math::Space3D::OrientedBox< float > box;
					box.centre = place({centre[0] * scale[0], centre[1] * scale[1], centre[2] * scale[2]});
					box.axes = {right, upward, backward};
					box.halfExtents = {half[0] * scale[0], half[1] * scale[1], half[2] * scale[2]};
					placement.bullet = Tests::toBullet(box);
					placement.box = box;
					break;
				}

				case Kind::Capsule :
				{
					const Vector3 start = random.vector< 3 >(-0.6F, 0.6F);
					const Vector3 end = random.vector< 3 >(-0.6F, 0.6F);
					const float radius = random.scalar(0.1F, 0.6F);
					placement.model = std::make_unique< CapsuleCollisionModel >(start, end, radius, true);
					/* The scale never reaches a capsule. */
					placement.frame = Frame{position, upward, backward, {2, 0.5F, 3}};
					placement.bullet = Tests::toBullet(Base::Math::Space3D::Capsule< float >{place(start), place(end), radius});
					break;
				}
			}

			return placement;
		}

		/* Moves b along a direction from a until Bullet's GJK distance says they touch (conservative advancement from
		 * far away), then by a further depth into a (a negative depth leaves a gap). */
		void
		placeNearContact (const Placement & a, Placement & b, const Vector3 & direction, float depth)
		{
			const btVector3 origin = b.bullet.transform.getOrigin();
			const Vector3 start = a.frame.position() + direction * 4.0F;
			float travelled = 0.0F;

			for ( int step = 0; step < 32; ++step )
			{
				b.bullet.transform.setOrigin(origin + Tests::toBullet(start - direction * travelled));
				const auto gap = Tests::bulletPenetration(a.bullet, b.bullet);

				if ( !gap.found || -gap.depth < 1e-5F )
				{
					break;
				}

				travelled += -gap.depth;
			}

			travelled += depth;
			const Vector3 offset = start - direction * travelled;
			b.bullet.transform.setOrigin(origin + Tests::toBullet(offset));
			b.frame.setPosition(b.frame.position() + offset);
			b.box.centre += offset;
		}

		/* Contacts as the solver meets them, from a touch to a few centimetres; deeper overlaps of boxes have several
		 * near-equal ways out, which each library chooses by its own heuristics. */
		constexpr float MaximumComparedDepth = 0.05F;

		/* The half width of a box along a unit direction. */
		[[nodiscard]]
		float
		projectedRadius (const Base::Math::Space3D::OrientedBox< float > & box, const Vector3 & direction)
		{
			float radius = 0.0F;

			for ( int axis = 0; axis < 3; ++axis )
			{
				radius += box.halfExtents[axis] * std::abs(Vector3::dotProduct(box.axes[axis], direction));
			}

			return radius;
		}

		/* Whether a normal other than Bullet's is a face normal of one of the boxes along which their projections
		 * overlap by at most 6 % more than the least depth, pointing from the first box to the second. */
		[[nodiscard]]
		bool
		isFaceBiased (const Base::Math::Space3D::OrientedBox< float > & first, const Base::Math::Space3D::OrientedBox< float > & second, const Vector3 & normal, float depth)
		{
			bool faceNormal = false;

			for ( const auto * box : {&first, &second} )
			{
				for ( const auto & axis : box->axes )
				{
					faceNormal = faceNormal || std::abs(Vector3::dotProduct(axis, normal)) > 0.99998F;
				}
			}

			const float separation = Vector3::dotProduct(second.centre - first.centre, normal);
			const float overlap = projectedRadius(first, normal) + projectedRadius(second, normal) - std::abs(separation);

			return faceNormal && separation > 0.0F && overlap >= depth - 1e-3F && overlap <= depth * 1.06F + 1e-3F;
		}

		struct PairFigures
		{
			int compared{0};
			float worstAngleDegrees{0.0F};
			float worstDepthError{0.0F};
			int overOneDegree{0};
			int faceBiased{0};
			int missed{0};
			int extra{0};
		};

		/* 10⁴ random placements of a pair: wherever Bullet finds an overlap over 1 mm, ours agrees within 1° and 1 mm. */
		[[nodiscard]]
		PairFigures
		crossCheck (Kind first, Kind second, uint32_t seed)
		{
			Tests::RandomMath random{seed};
			Tests::BulletNarrowPhase bullet;
			PairFigures figures;

			for ( int placement = 0; placement < 10000; ++placement )
			{
				const auto a = randomPlacement(random, first, random.vector< 3 >(-0.2F, 0.2F));
				auto b = randomPlacement(random, second, {});
				placeNearContact(a, b, random.direction(), random.scalar(-0.01F, 0.05F));

				NarrowPhase::Manifold manifold;
				const bool found = NarrowPhase::generate(*a.model, a.frame, *b.model, b.frame, 0.0F, manifold);
				/* Two boxes: the exact minimum translation (GJK and EPA); Bullet's box-box detector reports the deepest of
				 * its clipped points, which is not always the depth. */
				const bool boxes = first == Kind::Box && second == Kind::Box;
				const auto reference = boxes ? Tests::bulletPenetration(a.bullet, b.bullet) : bullet.collide(a.bullet, b.bullet);

				if ( !(reference.found && reference.depth > 1e-3F) )
				{
					/* Bullet sees at most a touch: ours may touch too, never overlap deeper than the tolerance. */
					if ( found && Tests::deepest(manifold) > 2e-3F )
					{
						++figures.extra;
					}

					continue;
				}

				if ( !found )
				{
					++figures.missed;
					continue;
				}

				if ( reference.depth > MaximumComparedDepth )
				{
					continue;
				}

				++figures.compared;

				const float cosine = std::clamp(Vector3::dotProduct(manifold.normal, reference.normal), -1.0F, 1.0F);
				const float angle = std::acos(cosine) * 57.29578F;
				const float depthError = std::abs(Tests::deepest(manifold) - reference.depth);

				if ( (angle > 1.0F || depthError > 1e-3F) && boxes && isFaceBiased(a.box, b.box, manifold.normal, reference.depth) )
				{
					/* The box-box routine prefers a face to an edge that separates less than 5 % more. */
					++figures.faceBiased;
					continue;
				}

				figures.worstAngleDegrees = std::max(figures.worstAngleDegrees, angle);
				figures.worstDepthError = std::max(figures.worstDepthError, depthError);
				figures.overOneDegree += angle > 1.0F ? 1 : 0;
				figures.worstDepthError = std::max(figures.worstDepthError, std::abs(Tests::deepest(manifold) - reference.depth));
			}

			return figures;
		}

		TEST(NarrowPhaseBulletTest, EveryPairAgreesWithBulletOnRandomPlacements)
		{
			struct Case
			{
				Kind first;
				Kind second;
			};

			const Case cases[] = {
				{Kind::Sphere, Kind::Sphere}, {Kind::Sphere, Kind::Box}, {Kind::Sphere, Kind::Capsule},
				{Kind::Box, Kind::Sphere}, {Kind::Box, Kind::Box}, {Kind::Box, Kind::Capsule},
				{Kind::Capsule, Kind::Sphere}, {Kind::Capsule, Kind::Box}, {Kind::Capsule, Kind::Capsule}
			};

			uint32_t seed = 4700U;

			for ( const auto & row : cases )
			{
				const std::string pair = std::string{nameOf(row.first)} + "–" + nameOf(row.second);
				const auto figures = crossCheck(row.first, row.second, ++seed);

				EXPECT_GT(figures.compared, 7000) << pair;
				/* Measured: 91 of 8068 box pairs (1.1 %). */
				EXPECT_LE(figures.faceBiased, figures.compared / 50) << pair;
				EXPECT_EQ(figures.missed, 0) << pair;
				EXPECT_EQ(figures.extra, 0) << pair;
				EXPECT_LE(figures.worstAngleDegrees, 1.0F) << pair;
				EXPECT_LE(figures.worstDepthError, 1e-3F) << pair;
				std::cout << "[ figures  ] " << pair << ": " << figures.compared << " compared, worst angle " << figures.worstAngleDegrees << "°, worst depth error " << figures.worstDepthError << " m, over 1° " << figures.overOneDegree << ", face-biased " << figures.faceBiased << ", missed " << figures.missed << ", extra " << figures.extra << '\n';
			}
		}
	}
}
