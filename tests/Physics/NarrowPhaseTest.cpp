#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Base/Severity.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Box = Base::Math::Space3D::AACuboid< float >;
		using NarrowPhase::Manifold;
		using NarrowPhase::Triangle;
		using NarrowPhase::CastHit;

		[[nodiscard]]
		std::unique_ptr< BoxCollisionModel >
		unitCube ()
		{
			return std::make_unique< BoxCollisionModel >(Box{{0.5F, 0.5F, 0.5F}, {-0.5F, -0.5F, -0.5F}}, true);
		}

		/* A point model: no class of the engine reports it, the narrow phase still understands it. */
		class PointModel final : public CollisionModelInterface
		{
			public:

				PointModel () noexcept : CollisionModelInterface{true} {}

				[[nodiscard]] CollisionModelType modelType () const noexcept override { return CollisionModelType::Point; }
				[[nodiscard]] Box getAABB () const noexcept override { return Box::empty(); }
				[[nodiscard]] Box getAABB (const Frame & /*frame*/) const noexcept override { return Box::empty(); }
				[[nodiscard]] float getRadius () const noexcept override { return 0.0F; }
				[[nodiscard]] Vector3 centerOfMassOffset (const Vector3 & /*scale*/) const noexcept override { return {}; }
				[[nodiscard]] std::optional< Matrix3 > solidInertia (float /*mass*/, const Vector3 & /*scale*/) const noexcept override { return std::nullopt; }
				void overrideShapeParameters (const Vector3 & /*size*/, const Vector3 & /*centre*/) noexcept override {}
				void mergeShapeParameters (const Vector3 & /*size*/, const Vector3 & /*centre*/) noexcept override {}
				void mergeShapeParameters (const Box & /*box*/) noexcept override {}
				void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & /*sphere*/) noexcept override {}
				void resetShapeParameters () noexcept override {}
		};

		/* A large ground triangle at height y, wound either way. */
		[[nodiscard]]
		Triangle
		groundAt (float y, bool clockwise = false)
		{
			if ( clockwise )
			{
				return Triangle{{Vector3{-10, y, -10}, Vector3{10, y, -10}, Vector3{0, y, 10}}};
			}

			return Triangle{{Vector3{-10, y, -10}, Vector3{0, y, 10}, Vector3{10, y, -10}}};
		}

		TEST(NarrowPhaseTest, AMarginTurnsANearMissIntoASpeculativeContact)
		{
			const auto first = unitCube();
			const auto second = unitCube();
			const Frame frameA{};
			const Frame frameB{Vector3{1.01F, 0, 0}};
			Manifold manifold;

			ASSERT_TRUE(NarrowPhase::generate(*first, frameA, *second, frameB, 0.02F, manifold));
			EXPECT_NEAR(Tests::deepest(manifold), 0.01F, 1e-4F);
			/* From the first to the second. */
			EXPECT_NEAR(manifold.normal[0], 1.0F, 1e-5F);

			EXPECT_FALSE(NarrowPhase::generate(*first, frameA, *second, frameB, 0.0F, manifold));
			EXPECT_TRUE(Tests::isEmptyManifold(manifold));

			/* The margin inflates the first model only. */
			EXPECT_FALSE(NarrowPhase::generate(*first, frameA, *second, Frame{Vector3{1.03F, 0, 0}}, 0.02F, manifold));
		}

		TEST(NarrowPhaseTest, AFlatBoxNeverCollidesAndSaysSoOnceNamingItsEntity)
		{
			const Tests::TraceCapture capture;
			BoxCollisionModel plate{Box{{5, 0, 5}, {-5, 0, -5}}, true};
			plate.setOwnerName("Imported floor");
			const auto cube = unitCube();
			const Frame cubeFrame{Vector3{0, 0.2F, 0}};
			Manifold manifold;

			for ( int cycle = 0; cycle < 3; ++cycle )
			{
				EXPECT_FALSE(NarrowPhase::generate(*cube, cubeFrame, plate, Frame{}, 0.02F, manifold));
				EXPECT_TRUE(Tests::isEmptyManifold(manifold));
				EXPECT_FALSE(NarrowPhase::generate(plate, Frame{}, *cube, cubeFrame, 0.02F, manifold));
			}

			CastHit hit;
			EXPECT_FALSE(NarrowPhase::sweepCore(*cube, Frame{Vector3{0, 3, 0}}, {0, -5, 0}, plate, Frame{}, hit));
			EXPECT_EQ(NarrowPhase::coreRadius(plate, Frame{}), 0.0F);

			EXPECT_EQ(capture.count(Base::Severity::Warning, "CollisionModel", "The collision model of 'Imported floor' never collides: its box has no extent along at least one axis."), 1U);

			/* Once per model: a second flat model says so too; an emptied (reset) box is not flat and says nothing. */
			BoxCollisionModel other{Box{{1, 1, 0}, {0, 0, 0}}, true};
			EXPECT_FALSE(NarrowPhase::generate(*cube, cubeFrame, other, Frame{}, 0.0F, manifold));
			BoxCollisionModel emptied{Box::empty(), false};
			EXPECT_FALSE(NarrowPhase::generate(*cube, cubeFrame, emptied, Frame{}, 0.0F, manifold));
			EXPECT_EQ(capture.entries().size(), 2U);
			EXPECT_TRUE(capture.anyContains("'an unnamed entity'"));
		}

		TEST(NarrowPhaseTest, AMeshIsNeverAPrimitiveAndAPointIsASphereOfTheMargin)
		{
			const TriangleMeshCollisionModel mesh{nullptr, true};
			const auto cube = unitCube();
			Manifold manifold;

			EXPECT_FALSE(NarrowPhase::generate(mesh, Frame{}, *cube, Frame{}, 0.0F, manifold));
			EXPECT_FALSE(NarrowPhase::generate(*cube, Frame{}, mesh, Frame{}, 0.0F, manifold));
			EXPECT_FALSE(NarrowPhase::generate(mesh, Frame{}, groundAt(0.0F), 0.0F, manifold));
			EXPECT_EQ(NarrowPhase::coreRadius(mesh, Frame{}), 0.0F);

			/* A point just inside the cube's face: depth 0.1 with margin 0; with margin 0.2, 0.3. */
			const PointModel point;
			const Frame inside{Vector3{0.4F, 0, 0}};
			ASSERT_TRUE(NarrowPhase::generate(point, inside, *cube, Frame{}, 0.0F, manifold));
			EXPECT_NEAR(Tests::deepest(manifold), 0.1F, 1e-5F);
			ASSERT_TRUE(NarrowPhase::generate(point, inside, *cube, Frame{}, 0.2F, manifold));
			EXPECT_NEAR(Tests::deepest(manifold), 0.3F, 1e-5F);
			EXPECT_EQ(NarrowPhase::coreRadius(point, inside), 0.0F);
		}

		TEST(NarrowPhaseTest, TheGroundIsOneSided)
		{
			const SphereCollisionModel ball{0.5F, true};
			Manifold manifold;

			for ( const bool clockwise : {false, true} )
			{
				/* Resting 0.1 deep from above: a contact pushing down into the ground. */
				ASSERT_TRUE(NarrowPhase::generateGround(ball, Frame{Vector3{1, 0.4F, 1}}, groundAt(0.0F, clockwise), 0.0F, manifold)) << clockwise;
				EXPECT_NEAR(manifold.normal[1], -1.0F, 1e-5F);
				EXPECT_NEAR(Tests::deepest(manifold), 0.1F, 1e-5F);

				/* Touching from below: nothing. */
				EXPECT_FALSE(NarrowPhase::generateGround(ball, Frame{Vector3{1, -0.4F, 1}}, groundAt(0.0F, clockwise), 0.0F, manifold)) << clockwise;
				EXPECT_TRUE(Tests::isEmptyManifold(manifold));

				const Base::Math::Space3D::Capsule< float > below{{1, -0.9F, 1}, {1, -0.4F, 1}, 0.5F};
				EXPECT_FALSE(NarrowPhase::capsuleGroundContacts(below, groundAt(0.0F, clockwise), manifold));
				const Base::Math::Space3D::Capsule< float > above{{1, 0.4F, 1}, {1, 1.4F, 1}, 0.5F};
				EXPECT_TRUE(NarrowPhase::capsuleGroundContacts(above, groundAt(0.0F, clockwise), manifold));
			}

			/* Two-sided triangles answer from both sides. */
			EXPECT_TRUE(NarrowPhase::generate(ball, Frame{Vector3{1, -0.4F, 1}}, groundAt(0.0F), 0.0F, manifold));

			/* Degenerate ground, or a capsule without radius. */
			const Triangle line{{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}}};
			EXPECT_FALSE(NarrowPhase::generateGround(ball, Frame{}, line, 0.0F, manifold));
			EXPECT_FALSE(NarrowPhase::capsuleGroundContacts({{0, 0, 0}, {0, 1, 0}, 0.0F}, groundAt(0.0F), manifold));
		}

		TEST(NarrowPhaseTest, TheHeightOverGroundIsMeasuredAlongY)
		{
			const auto cube = unitCube();
			/* A slope rising 1 in 2 along +X through (0, 1, 0). */
			const Triangle slope{{Vector3{-4, -1, -4}, Vector3{-4, -1, 4}, Vector3{4, 3, 0}}};

			struct Case
			{
				const char * name;
				Vector3 position;
				bool over;
				float height;
			};

			const Case cases[] = {
				{"above the middle", {0, 5, 0}, true, 4.0F},
				{"below the slope still answers", {2, -3, 0}, true, -5.0F},
				{"on the edge counts as inside", {-4, 0, 0}, true, 1.0F},
				{"outside in XZ", {5, 5, 0}, false, 0.0F}
			};

			for ( const auto & row : cases )
			{
				float height = -1.0F;
				Vector3 normal;

				ASSERT_EQ(NarrowPhase::heightOverGround(*cube, Frame{row.position}, slope, height, normal), row.over) << row.name;

				if ( row.over )
				{
					EXPECT_NEAR(height, row.height, 1e-4F) << row.name;
					EXPECT_GT(normal[1], 0.0F) << row.name;
					EXPECT_NEAR(normal.length(), 1.0F, 1e-5F) << row.name;
				}
			}

			/* A capsule's reference point is its segment middle. */
			const CapsuleCollisionModel capsule{Vector3{0, 0, 0}, Vector3{0, 2, 0}, 0.3F, true};
			float height = 0.0F;
			Vector3 normal;
			ASSERT_TRUE(NarrowPhase::heightOverGround(capsule, Frame{Vector3{0, 2, 0}}, slope, height, normal));
			EXPECT_NEAR(height, 2.0F, 1e-4F);

			/* A vertical triangle gives no height. */
			const Triangle wall{{Vector3{-1, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 5, 0}}};
			EXPECT_FALSE(NarrowPhase::heightOverGround(*cube, Frame{Vector3{0, 1, 0}}, wall, height, normal));
		}

		TEST(NarrowPhaseTest, AOneSidedMeshRefusesBackContactsAndInternalEdgesKeepTheFaceNormal)
		{
			/* Two coplanar triangles facing +Y sharing the internal edge from (0, 0, −1) to (0, 0, 1). */
			const Triangle left{{Vector3{-2, 0, -1}, Vector3{0, 0, 1}, Vector3{0, 0, -1}}};
			const Vector3 up{0, 1, 0};
			/* Bit 1: the edge from vertex 1 to vertex 2 (the shared one) is internal; the other two active. */
			constexpr uint8_t outlineOnly = 0b101;
			const SphereCollisionModel ball{0.5F, true};
			Manifold manifold;

			/* From behind, one-sided: refused; two-sided: kept. */
			const Frame below{Vector3{-0.5F, -0.4F, 0}};
			EXPECT_FALSE(NarrowPhase::generateMeshTriangle(ball, below, left, up, outlineOnly, false, 0.0F, manifold));
			EXPECT_TRUE(Tests::isEmptyManifold(manifold));
			EXPECT_TRUE(NarrowPhase::generateMeshTriangle(ball, below, left, up, outlineOnly, true, 0.0F, manifold));

			/* A ball over the internal edge, slightly past it: the edge's slanted normal becomes the face normal. */
			const Frame pastTheEdge{Vector3{0.2F, 0.4F, 0}};
			ASSERT_TRUE(NarrowPhase::generateMeshTriangle(ball, pastTheEdge, left, up, outlineOnly, false, 0.0F, manifold));
			EXPECT_NEAR(manifold.normal[1], -1.0F, 1e-5F) << manifold.normal;

			/* Two-sided, the same: the face normal on the ball's side. */
			ASSERT_TRUE(NarrowPhase::generateMeshTriangle(ball, Frame{Vector3{0.2F, -0.4F, 0}}, left, up, outlineOnly, true, 0.0F, manifold));
			EXPECT_NEAR(manifold.normal[1], 1.0F, 1e-5F) << manifold.normal;

			/* The capsule form follows the same rules. */
			const Base::Math::Space3D::Capsule< float > lying{{-1.5F, -0.2F, 0}, {-0.5F, -0.2F, 0}, 0.3F};
			EXPECT_FALSE(NarrowPhase::capsuleMeshTriangleContacts(lying, left, up, outlineOnly, false, manifold));
			EXPECT_TRUE(NarrowPhase::capsuleMeshTriangleContacts(lying, left, up, outlineOnly, true, manifold));
			EXPECT_FALSE(NarrowPhase::capsuleMeshTriangleContacts({lying.start, lying.end, 0.0F}, left, up, outlineOnly, true, manifold));
		}

		TEST(NarrowPhaseTest, SweepsFindTheFirstTouchAndMeshHitsHonourTheFaces)
		{
			const SphereCollisionModel ball{0.5F, true};
			const auto cube = unitCube();
			CastHit hit;

			/* A ball 3 m above a cube, moving 4 m down: touches after 2 m. */
			ASSERT_TRUE(NarrowPhase::sweepCore(ball, Frame{Vector3{0, 3, 0}}, {0, -4, 0}, *cube, Frame{}, hit));
			EXPECT_NEAR(hit.fraction, 0.5F, 1e-3F);
			EXPECT_NEAR(hit.normal[1], 1.0F, 1e-3F);

			/* The cube as the moving core against the ball. */
			ASSERT_TRUE(NarrowPhase::sweepCore(*cube, Frame{Vector3{0, 3, 0}}, {0, -4, 0}, ball, Frame{}, hit));
			EXPECT_NEAR(hit.fraction, 0.5F, 1e-3F);

			/* Moving away: no hit. */
			EXPECT_FALSE(NarrowPhase::sweepCore(ball, Frame{Vector3{0, 3, 0}}, {0, 4, 0}, *cube, Frame{}, hit));

			/* A capsule swept down onto the ground triangle, 1 m of gap out of 2. */
			const Base::Math::Space3D::Capsule< float > capsule{{0, 1.5F, 0}, {0, 2.5F, 0}, 0.5F};
			ASSERT_TRUE(NarrowPhase::sweepCapsule(capsule, {0, -2, 0}, groundAt(0.0F), hit));
			EXPECT_NEAR(hit.fraction, 0.5F, 1e-3F);
			ASSERT_TRUE(NarrowPhase::sweepCapsule(capsule, {0, -2, 0}, *cube, Frame{Vector3{0, -0.5F, 0}}, hit));
			EXPECT_NEAR(hit.fraction, 0.5F, 1e-3F);
			EXPECT_FALSE(NarrowPhase::sweepCapsule({capsule.start, capsule.end, 0.0F}, {0, -2, 0}, groundAt(0.0F), hit));
			ASSERT_TRUE(NarrowPhase::sweepCore(ball, Frame{Vector3{0, 2, 0}}, {0, -4, 0}, groundAt(0.0F), hit));
			EXPECT_NEAR(hit.fraction, 0.375F, 1e-3F);

			/* A ball swept up into the back of a one-sided mesh face is refused, accepted when two-sided. */
			const Triangle face = groundAt(1.0F);
			const Vector3 up{0, 1, 0};
			ASSERT_TRUE(NarrowPhase::sweepCore(ball, Frame{Vector3{0, -1, 0}}, {0, 3, 0}, face, hit));
			const CastHit fromBelow = hit;
			EXPECT_FALSE(NarrowPhase::acceptMeshHit(face, up, 0b111, false, hit));
			EXPECT_EQ(hit.normal, fromBelow.normal);
			EXPECT_TRUE(NarrowPhase::acceptMeshHit(face, up, 0b111, true, hit));

			/* A box's core is its smallest half extent. */
			const BoxCollisionModel plank{Box{{0.5F, 1, 1.5F}, {-0.5F, -1, -1.5F}}, true};
			EXPECT_FLOAT_EQ(NarrowPhase::coreRadius(plank, Frame{}), 0.5F);
			EXPECT_FLOAT_EQ(NarrowPhase::coreRadius(ball, Frame{}), 0.5F);
		}
	}
}
