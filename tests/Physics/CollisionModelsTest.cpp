/*
 * Checks the box, sphere, capsule and triangle-mesh collision models: their local and world
 * bounds, radius, inertia and centre, and how they are overridden, merged and reset. Helpers
 * compare vectors, boxes and tensors component by component within a tolerance. The first three
 * models change shape in place, and a reset leaves them empty until the next merge gives them
 * bounds again. The mesh is built once from a shape and ignores those calls. World placement goes
 * through a frame given as position, upward axis, backward axis and scale, from which the right
 * axis is derived.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Sphere = Base::Math::Space3D::Sphere< float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix3 = CollisionModelInterface::Matrix3;
		using Shape = Base::VertexFactory::Shape< float, uint32_t >;

		// The box type takes its maximum first. This helper swaps the order so that the tests can
		// be read from minimum to maximum.
		[[nodiscard]]
		Box
		box (Vector3 minimum, Vector3 maximum)
		{
			return {maximum, minimum};
		}

		// Compares each axis on its own, so a failure names the axis and the case instead of two
		// whole vectors.
		void
		expectVector (const Vector3 & actual, const Vector3 & expected, float tolerance, const std::string & what)
		{
			for ( int axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual[axis], expected[axis], tolerance) << what << ", axis " << axis;
			}
		}

		void
		expectBox (const Box & actual, const Box & expected, const std::string & what = {})
		{
			expectVector(actual.maximum, expected.maximum, 1e-5F, what + " maximum");
			expectVector(actual.minimum, expected.minimum, 1e-5F, what + " minimum");
		}

		// The presence check comes first and leaves the helper when it fails, because reading an
		// empty optional is undefined. Expected values are listed row by row: row 1, column 2 is
		// element 5.
		void
		expectTensor (const std::optional< Matrix3 > & actual, const std::array< float, 9 > & expectedRowMajor, float tolerance, const std::string & what)
		{
			ASSERT_TRUE(actual.has_value()) << what;

			for ( size_t row = 0; row < 3; ++row )
			{
				for ( size_t column = 0; column < 3; ++column )
				{
					EXPECT_NEAR((*actual)(row, column), expectedRowMajor[row * 3 + column], tolerance) << what << " (" << row << ", " << column << ")";
				}
			}
		}

		/* Box model. */

		TEST(CollisionModelsTest, ABoxGivesItsSizeCentreAndSolidInertia)
		{
			/* 2 × 4 × 6 at the origin, 12 kg: m/12 (4² + 6², 2² + 6², 2² + 4²). */
			const BoxCollisionModel model{box({-1, -2, -3}, {1, 2, 3}), false};

			// The radius is the largest half extent, 3 out of 1, 2 and 3, and not the half
			// diagonal of about 3.74.
			EXPECT_FLOAT_EQ(model.getRadius(), 3.0F);
			expectTensor(model.solidInertia(12.0F, {1, 1, 1}), {52, 0, 0, 0, 40, 0, 0, 0, 20}, 1e-4F, "unit scale");
			/* The scale stretches the extents, and the centre. */
			expectTensor(model.solidInertia(12.0F, {2, 1, 1}), {52, 0, 0, 0, 52, 0, 0, 0, 32}, 1e-4F, "scale x2 on X");

			const BoxCollisionModel offset{box({1, 1, 1}, {3, 2, 5}), false};
			expectVector(offset.centerOfMassOffset({1, 1, 1}), {2, 1.5F, 3}, 1e-6F, "unit scale");
			// The centre (2, 1.5, 3) is multiplied axis by axis. A negative scale keeps its sign
			// here: 1.5 × -1 = -1.5.
			expectVector(offset.centerOfMassOffset({2, -1, 0.5F}), {4, -1.5F, 1.5F}, 1e-6F, "scaled");
		}

		TEST(CollisionModelsTest, ABoxWithoutVolumeOrMassGivesNothing)
		{
			struct Case
			{
				const char * name;
				Box shape;
				float mass;
				Vector3 scale;
			};

			// Each row breaks a single condition and is otherwise a valid unit box, so a failure
			// points at one rule.
			const Case cases[] = {
				{"no mass", box({0, 0, 0}, {1, 1, 1}), 0.0F, {1, 1, 1}},
				{"negative mass", box({0, 0, 0}, {1, 1, 1}), -1.0F, {1, 1, 1}},
				{"infinite mass", box({0, 0, 0}, {1, 1, 1}), INFINITY, {1, 1, 1}},
				{"flat box", box({0, 0, 0}, {1, 0, 1}), 1.0F, {1, 1, 1}},
				{"empty box", Box::empty(), 1.0F, {1, 1, 1}},
				{"infinite scale", box({0, 0, 0}, {1, 1, 1}), 1.0F, {INFINITY, 1, 1}}
			};

			for ( const auto & row : cases )
			{
				const BoxCollisionModel model{row.shape, false};

				EXPECT_FALSE(model.solidInertia(row.mass, row.scale).has_value()) << row.name;
			}

			// One missing extent is enough: the radius is 0 although X and Z are 2 wide, and the
			// centre is the origin rather than (1, 0, 1).
			const BoxCollisionModel flat{box({0, 0, 0}, {2, 0, 2}), false};
			EXPECT_EQ(flat.getRadius(), 0.0F);
			EXPECT_EQ(flat.centerOfMassOffset({1, 1, 1}), Vector3{});
		}

		TEST(CollisionModelsTest, ABoxOverridesAndMergesBySizeAboutACentre)
		{
			BoxCollisionModel model{box({0, 0, 0}, {1, 1, 1}), false};

			/* A negative size spans the same box. */
			model.overrideShapeParameters({-2, 4, 2}, {1, 0, 0});
			// Half of -2 × 4 × 2, taken without sign, is 1 × 2 × 1 about (1, 0, 0), so X runs from
			// 0 to 2.
			expectBox(model.getAABB(), box({0, -2, -1}, {2, 2, 1}));
			EXPECT_TRUE(model.areShapeParametersOverridden());

			model.mergeShapeParameters({2, 2, 2}, {5, 0, 0});
			// The merged box spans 4 to 6 on X. The result is the union, so the gap from 2 to 4 is
			// covered as well.
			expectBox(model.getAABB(), box({0, -2, -1}, {6, 2, 1}));

			/* Spheres add their bounding box; a box or a sphere without volume is ignored. */
			model.mergeShapeParameters(Sphere{{0, 5, 0}, 1.0F});
			model.mergeShapeParameters(Sphere{{0, 50, 0}, 0.0F});
			// This box has no width on X. Were it taken, the bounds would jump out to -9.
			model.mergeShapeParameters(box({-9, -9, -9}, {-9, 9, 9}));
			// The sphere of radius 1 about (0, 5, 0) spans -1 to 1 on X and 4 to 6 on Y, which
			// moves the minimum X to -1 and the maximum Y to 6.
			expectBox(model.getAABB(), box({-1, -2, -1}, {6, 6, 1}));

			/* A reset keeps the mark. */
			model.resetShapeParameters();
			EXPECT_FALSE(model.getAABB().isValid());
			EXPECT_TRUE(model.areShapeParametersOverridden());

			// The mark comes from an override alone: a merge followed by a reset leaves it unset.
			BoxCollisionModel fitted{Box::empty(), false};
			fitted.mergeShapeParameters({1, 1, 1}, {0, 0, 0});
			fitted.resetShapeParameters();
			EXPECT_FALSE(fitted.areShapeParametersOverridden());
		}

		TEST(CollisionModelsTest, TheWorldBoxPlacesTheLocalShapeByTheFrame)
		{
			const BoxCollisionModel model{box({0, 0, 0}, {1, 2, 3}), true};
			const Frame frame{Vector3{10, 20, 30}, Vector3{2, 1, 1}};

			// The scale works on the local shape before the shift: X from 0 to 1 becomes 0 to 2,
			// then 10 to 12.
			expectBox(model.getAABB(frame), box({10, 20, 30}, {12, 22, 33}));

			/* A quarter turn about Y swaps X and Z. */
			const Frame turned{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
			// The right axis is (0, 1, 0) × (1, 0, 0) = (0, 0, -1), so local X runs towards
			// negative Z and local Z, 3 long, lies on world X.
			expectBox(model.getAABB(turned), box({0, 0, -1}, {3, 2, 0}), "turned");

			const SphereCollisionModel sphere{1.0F, true};
			expectBox(sphere.getAABB(Frame{Vector3{0, 5, 0}}), box({-1, 4, -1}, {1, 6, 1}));
			// A sphere without a radius has no bounds, not a box of one point at the frame's
			// position.
			EXPECT_FALSE((SphereCollisionModel{0.0F, true}).getAABB(frame).isValid());
		}

		/* Capsule model. */

		TEST(CollisionModelsTest, ACapsuleOverrideStandsUprightInItsBox)
		{
			struct Case
			{
				const char * name;
				Vector3 size;
				Vector3 centre;
				Vector3 start;
				Vector3 end;
				float radius;
			};

			// The radius is half the larger of the X and Z sizes, and the segment takes the height
			// left between the caps. Standing: 3 / 2 - 0.5 = 1 on each side of the centre. The
			// squat row would get 0.5 - 1, so its segment is held at zero and the capsule ends up
			// taller than the size asked for.
			const Case cases[] = {
				{"standing", {1, 3, 1}, {0, 1, 0}, {0, 0, 0}, {0, 2, 0}, 0.5F},
				{"wider along Z", {1, 4, 2}, {3, 0, -1}, {3, -1, -1}, {3, 1, -1}, 1.0F},
				/* Shorter than it is wide: a zero-length segment. */
				{"squat", {2, 1, 2}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, 1.0F}
			};

			for ( const auto & row : cases )
			{
				CapsuleCollisionModel model{{}, false};
				model.overrideShapeParameters(row.size, row.centre);

				expectVector(model.capsule().start, row.start, 1e-6F, row.name);
				expectVector(model.capsule().end, row.end, 1e-6F, row.name);
				EXPECT_FLOAT_EQ(model.capsule().radius, row.radius) << row.name;
				EXPECT_TRUE(model.areShapeParametersOverridden()) << row.name;
			}
		}

		TEST(CollisionModelsTest, ACapsuleMergeAveragesTheMiddleAndKeepsTheLongerSegment)
		{
			/* Ends (0, 0, 0)–(0, 2, 0), radius 0.5: middle 1, half length 1. */
			CapsuleCollisionModel model{Vector3{0, 0, 0}, Vector3{0, 2, 0}, 0.5F, false};

			/* A 2 × 6 × 1 box about (4, 3, 4): radius 1, half length 2; middle (1 + 3) / 2 = 2; X and Z replaced. */
			model.mergeShapeParameters(box({3, 0, 3.5F}, {5, 6, 4.5F}));
			expectVector(model.capsule().start, {4, 0, 4}, 1e-6F, "box start");
			expectVector(model.capsule().end, {4, 4, 4}, 1e-6F, "box end");
			EXPECT_FLOAT_EQ(model.capsule().radius, 1.0F);

			/* A small sphere: the segment keeps its length, the middle moves halfway to the sphere's height. */
			model.mergeShapeParameters(Sphere{{0, 10, 0}, 0.25F});
			// The middle goes from 2 to (2 + 10) / 2 = 6, and the half length stays 2, hence 4 to
			// 8. X and Z are taken from the sphere, not averaged.
			expectVector(model.capsule().start, {0, 4, 0}, 1e-6F, "sphere start");
			expectVector(model.capsule().end, {0, 8, 0}, 1e-6F, "sphere end");
			EXPECT_FLOAT_EQ(model.capsule().radius, 1.0F);

			/* By size: a thinner, longer shape; the radius never shrinks. */
			model.mergeShapeParameters({0.5F, 10.5F, 0.5F}, {0, 6, 0});
			// The size gives a radius of 0.25 and a half length of 5.25 - 0.25 = 5. Both middles
			// are at 6, so the segment runs from 1 to 11.
			expectVector(model.capsule().start, {0, 1, 0}, 1e-6F, "size start");
			expectVector(model.capsule().end, {0, 11, 0}, 1e-6F, "size end");
			EXPECT_FLOAT_EQ(model.capsule().radius, 1.0F);
			EXPECT_FALSE(model.areShapeParametersOverridden());

			/* Nothing without volume. */
			model.mergeShapeParameters(Box::empty());
			// A negative radius counts as no volume. The height of 100 would show at once in the
			// end point if it were used.
			model.mergeShapeParameters(Sphere{{0, 100, 0}, -1.0F});
			expectVector(model.capsule().end, {0, 11, 0}, 1e-6F, "ignored");

			model.resetShapeParameters();
			EXPECT_EQ(model.capsule().radius, 0.0F);
			// After a reset the segment has shrunk to a point with radius 0, which stands for no
			// shape, so there are no bounds.
			EXPECT_EQ(model.capsule().start, model.capsule().end);
			EXPECT_FALSE(model.getAABB().isValid());
			EXPECT_EQ(model.getRadius(), 0.0F);
		}

		TEST(CollisionModelsTest, ACapsuleGivesTheInertiaOfACylinderBetweenTwoHemispheres)
		{
			/* No segment: a solid sphere, 2/5 m r². */
			const CapsuleCollisionModel ball{Vector3{0, 1, 0}, Vector3{0, 1, 0}, 1.0F, false};
			expectTensor(ball.solidInertia(1.0F, {1, 1, 1}), {0.4F, 0, 0, 0, 0.4F, 0, 0, 0, 0.4F}, 1e-6F, "zero length");

			/* Upright, r 0.5, h 1, 10 kg, computed apart from the model. */
			const float r = 0.5F;
			const float h = 1.0F;
			// The mass is shared by volume between the cylinder and the two caps, which together
			// make one sphere. Here 0.785 and 0.524 give 6 kg and 4 kg.
			const float cylinder = 3.14159265F * r * r * h;
			const float spheres = 4.18879F * r * r * r;
			const float mc = 10.0F * cylinder / (cylinder + spheres);
			const float ms = 10.0F - mc;
			// About the long axis, a solid cylinder and a solid sphere: 0.75 + 0.4 = 1.15.
			const float axial = mc * r * r / 2 + 0.4F * ms * r * r;
			// Across the axis, the caps also count for their distance from the middle. The last
			// term is there because the centre of mass of a hemisphere lies 3/8 r beyond its flat
			// side. The sum is 0.875 + 2.15 = 3.025.
			const float transverse = mc * (r * r / 4 + h * h / 12) + ms * (0.4F * r * r + h * h / 4 + 0.375F * h * r);

			const CapsuleCollisionModel upright{Vector3{0, 0, 0}, Vector3{0, 1, 0}, r, false};
			expectTensor(upright.solidInertia(10.0F, {1, 1, 1}), {transverse, 0, 0, 0, axial, 0, 0, 0, transverse}, 1e-4F, "upright");

			/* Lying along X: the axial moment moves to X. The scale changes nothing. */
			const CapsuleCollisionModel lying{Vector3{-0.5F, 0, 0}, Vector3{0.5F, 0, 0}, r, false};
			// An uneven scale is passed on purpose: the result must equal that of the upright
			// capsule with only the axes exchanged.
			expectTensor(lying.solidInertia(10.0F, {3, 0.5F, 7}), {axial, 0, 0, 0, transverse, 0, 0, 0, transverse}, 1e-4F, "lying");
			EXPECT_EQ(lying.centerOfMassOffset({1, 1, 1}), lying.centerOfMassOffset({3, 0.5F, 7}));

			/* Diagonal in XY: off-diagonal terms (Ia − It) / 2. */
			const CapsuleCollisionModel slanted{Vector3{0, 0, 0}, Vector3{0.70710678F, 0.70710678F, 0}, r, false};
			// The slanted segment also has length 1, so the same two moments apply: the mean is
			// 2.0875 and the cross term -0.9375. Z is perpendicular to the segment and keeps the
			// transverse moment.
			const float mean = (axial + transverse) / 2;
			const float cross = (axial - transverse) / 2;
			expectTensor(slanted.solidInertia(10.0F, {1, 1, 1}), {mean, cross, 0, cross, mean, 0, 0, 0, transverse}, 1e-4F, "slanted");

			EXPECT_FALSE(upright.solidInertia(0.0F, {1, 1, 1}).has_value());
			EXPECT_FALSE((CapsuleCollisionModel{Vector3{}, Vector3{}, 0.0F, false}).solidInertia(1.0F, {1, 1, 1}).has_value());
		}

		TEST(CollisionModelsTest, ACapsuleIsPlacedByTheFrameAxesAndNeverItsScale)
		{
			const CapsuleCollisionModel model{Vector3{0, 0, 0}, Vector3{0, 2, 0}, -0.5F, true};

			/* Turned so that local +Y lands on world +X; the scale (3, 3, 3) is ignored. */
			const Frame frame{{10, 0, 0}, {1, 0, 0}, {0, 0, 1}, {3, 3, 3}};
			const auto placed = model.toWorldCapsule(frame);

			expectVector(placed.start, {10, 0, 0}, 1e-6F, "start");
			// Two units along the upward axis lead from 10 to 12; with the scale applied the end
			// would be at 16.
			expectVector(placed.end, {12, 0, 0}, 1e-6F, "end");
			// The model was given -0.5: the sign is dropped, so the placed radius is positive.
			EXPECT_FLOAT_EQ(placed.radius, 0.5F);

			const CapsuleCollisionModel upright{Vector3{1, 0, 0}, Vector3{1, 2, 0}, 0.5F, true};
			// The bounds are the segment widened by the radius on every side, so Y runs from -0.5
			// to 2.5.
			expectBox(upright.getAABB(), box({0.5F, -0.5F, -0.5F}, {1.5F, 2.5F, 0.5F}));
			/* Local +X lands on world −Y here (right = upward × backward). */
			expectBox(upright.getAABB(frame), box({9.5F, -1.5F, -0.5F}, {12.5F, -0.5F, 0.5F}), "placed");
			// Half the segment plus the radius, 1 + 0.5. The offset of the capsule from the origin
			// does not count.
			EXPECT_FLOAT_EQ(upright.getRadius(), 1.5F);
		}

		TEST(CollisionModelsTest, ADegenerateFrameKeepsItsRightAxisFinite)
		{
			/* Axes scaled far below the smallest normal squared length: rescaled before the normalisation. */
			const CapsuleCollisionModel model{Vector3{1, 0, 0}, Vector3{1, 0, 0}, 0.5F, true};
			// The cross product of these axes is about 1e-40 long, and its square underflows to 0
			// as a float. Dividing by that length would lose the right axis.
			const Frame tiny{{0, 0, 0}, {0, 1e-20F, 0}, {0, 0, 1e-20F}};

			expectVector(model.toWorldCapsule(tiny).start, {1, 0, 0}, 1e-6F, "tiny axes");

			/* A zero cross product stays zero. */
			const Frame parallel{{0, 0, 0}, {0, 1, 0}, {0, 1, 0}};
			// With both axes equal there is no right direction, so the local offset of 1 on X
			// vanishes. The zero tolerance also catches NaN.
			expectVector(model.toWorldCapsule(parallel).start, {0, 0, 0}, 0.0F, "parallel axes");
		}

		TEST(CollisionModelsTest, AResetShapeIsEmptyAndTheFirstMergeTakesTheBounds)
		{
			// The models are used through their common interface, so one loop holds all three to
			// the same contract for reset and merge.
			const std::array< std::unique_ptr< CollisionModelInterface >, 3 > models{
				std::make_unique< BoxCollisionModel >(box({-1, -1, -1}, {1, 1, 1}), false),
				std::make_unique< SphereCollisionModel >(2.0F, false),
				std::make_unique< CapsuleCollisionModel >(Vector3{0, 0, 0}, Vector3{0, 1, 0}, 0.5F, false)
			};

			for ( const auto & model : models )
			{
				const auto type = static_cast< int >(model->modelType());

				model->resetShapeParameters();
				EXPECT_FALSE(model->getAABB().isValid()) << type;
				EXPECT_EQ(model->getRadius(), 0.0F) << type;

				// Shapes without volume must not count as the first merge, otherwise the model
				// would get bounds around a point.
				model->mergeShapeParameters(Box{});
				model->mergeShapeParameters(Sphere{{1, 1, 1}, 0.0F});
				EXPECT_FALSE(model->getAABB().isValid()) << type;

				model->mergeShapeParameters(box({-1, -1, -1}, {1, 1, 1}));
				const auto bounds = model->getAABB();
				ASSERT_TRUE(bounds.isValid()) << type;
				// Only the X faces are compared, and as limits rather than equal values, because a
				// rounded shape may reach further than the box it was fitted to.
				EXPECT_GE(bounds.maximum[0], 1.0F - 1e-5F) << type;
				EXPECT_LE(bounds.minimum[0], -1.0F + 1e-5F) << type;
			}
		}

		/* Triangle-mesh model. */

		/* A unit square in XZ at height y, its vertex normals along ±Y. */
		[[nodiscard]]
		Shape
		square (float y, float normalY, bool flipFirst = false)
		{
			Shape shape;
			const Vector3 normal{0, normalY, 0};
			shape.vertices() = {{{0, y, 0}, normal, {}}, {{1, y, 0}, normal, {}}, {{1, y, 1}, normal, {}}, {{0, y, 1}, normal, {}}};

			Shape::Triangle first;
			// From corner 0, the order 0, 2, 1 gives edges (1, 0, 1) and (1, 0, 0), whose cross
			// product points up. The order 0, 1, 2 points down. The two triangles share the
			// diagonal from 0 to 2.
			first.vertexIndices = flipFirst ? std::array< uint32_t, 3 >{0, 1, 2} : std::array< uint32_t, 3 >{0, 2, 1};
			Shape::Triangle second;
			second.vertexIndices = {0, 3, 2};
			shape.triangles() = {first, second};

			return shape;
		}

		TEST(CollisionModelsTest, AMeshFromAShapeIsWoundByItsVertexNormals)
		{
			/* Normals up: (0, 2, 1) has an upward face normal, (0, 1, 2) would point down and is turned. */
			const auto model = TriangleMeshCollisionModel::fromShape(square(0.0F, 1.0F, true), false, 0.9961947F);
			ASSERT_NE(model, nullptr);
			// Turning a triangle must not drop it: both are still there.
			ASSERT_EQ(model->mesh()->triangleCount(), 2U);

			for ( const auto & normal : model->mesh()->normals() )
			{
				expectVector(normal, {0, 1, 0}, 1e-6F, "face normal");
			}

			/* The two triangles are coplanar: their shared edge is internal, the outline active. */
			for ( const auto flags : model->mesh()->activeEdges() )
			{
				// The low three bits hold one flag for each edge. Two of them set means that the
				// diagonal is off and the two outer sides are on.
				EXPECT_EQ(std::popcount(static_cast< unsigned >(flags & 0x7U)), 2) << static_cast< int >(flags);
			}

			EXPECT_FALSE(model->isTwoSided());
			EXPECT_TRUE(model->areShapeParametersOverridden());
			EXPECT_EQ(model->centerOfMassOffset({1, 1, 1}), Vector3{});
			EXPECT_FALSE(model->solidInertia(1.0F, {1, 1, 1}).has_value());
			// A flat square would have no thickness, so the bounds are widened by 0.001 on each
			// side.
			expectBox(model->getAABB(), box({-0.001F, -0.001F, -0.001F}, {1.001F, 0.001F, 1.001F}));
			// Half the diagonal of the unit square, about 0.707; the margin is not part of it.
			EXPECT_FLOAT_EQ(model->getRadius(), std::sqrt(2.0F) * 0.5F);

			/* Normals down: the same square faces down. */
			const auto downward = TriangleMeshCollisionModel::fromShape(square(0.0F, -1.0F), true, 0.9961947F);
			ASSERT_NE(downward, nullptr);
			// Here both triangles are wound upward and the vertex normals point down, so both have
			// to be turned.
			for ( const auto & normal : downward->mesh()->normals() )
			{
				expectVector(normal, {0, -1, 0}, 1e-6F, "face normal");
			}
		}

		TEST(CollisionModelsTest, AMeshFromABadShapeIsRefused)
		{
			auto outOfRange = square(0.0F, 1.0F);
			// The square has vertices 0 to 3, so index 4 is the first one past the end. One bad
			// index refuses the whole shape.
			outOfRange.triangles()[1].vertexIndices = {0, 3, 4};
			EXPECT_EQ(TriangleMeshCollisionModel::fromShape(outOfRange, false, 0.9961947F), nullptr);

			auto degenerate = square(0.0F, 1.0F);
			for ( auto & vertex : degenerate.vertices() )
			{
				// With all corners at one point, the indices stay valid but no triangle has an
				// area, so nothing usable is left.
				vertex.position = {1, 1, 1};
			}
			EXPECT_EQ(TriangleMeshCollisionModel::fromShape(degenerate, false, 0.9961947F), nullptr);
			EXPECT_EQ(TriangleMeshCollisionModel::fromShape(Shape{}, false, 0.9961947F), nullptr);
			EXPECT_EQ(TriangleMeshCollisionModel::fromShape(square(0.0F, 1.0F), false, 2.0F), nullptr);
		}

		TEST(CollisionModelsTest, AMeshNeverChangesAndAnEmptyOneHasNoBounds)
		{
			const TriangleMeshCollisionModel empty{nullptr, true};
			// Even when built from null, the model hands out a mesh, so callers can read it
			// without a null check.
			ASSERT_NE(empty.mesh(), nullptr);
			EXPECT_FALSE(empty.getAABB().isValid());
			EXPECT_FALSE(empty.getAABB(Frame{}).isValid());
			EXPECT_EQ(empty.getRadius(), 0.0F);

			auto model = TriangleMeshCollisionModel::fromShape(square(2.0F, 1.0F), true, 0.9961947F);
			ASSERT_NE(model, nullptr);
			// Kept for comparison: the four calls below would each change the bounds of a box,
			// sphere or capsule model, and here must leave them as they are.
			const auto before = model->getAABB();

			model->overrideShapeParameters({10, 10, 10}, {});
			model->mergeShapeParameters(box({-10, -10, -10}, {10, 10, 10}));
			model->mergeShapeParameters(Sphere{{}, 50.0F});
			model->resetShapeParameters();
			expectBox(model->getAABB(), before);

			/* Placed: shifted and scaled, the margin stays 0.001; a zero scale component gives no bounds. */
			expectBox(model->getAABB(Frame{Vector3{5, 0, 0}, Vector3{2, 1, 3}}), box({4.999F, 1.999F, -0.001F}, {7.001F, 2.001F, 3.001F}));
			// A scale of 0 on Y flattens the mesh, and such a placement could not be mapped back.
			EXPECT_FALSE(model->getAABB(Frame{Vector3{}, Vector3{1, 0, 1}}).isValid());
		}

		TEST(CollisionModelsTest, AWorldTransformMapsBothWaysAndNamesMirrors)
		{
			const Frame frame{{1, 2, 3}, {0, 0, 1}, {0, -1, 0}, {-1, 2, 4}};
			const auto transform = TriangleMeshCollisionModel::WorldTransform::of(frame);

			ASSERT_TRUE(transform.valid);
			// One negative factor out of three turns the space inside out.
			EXPECT_TRUE(transform.mirrored);

			const Vector3 local{0.5F, -1.0F, 2.0F};
			// The scale is applied first, giving (-0.5, -2, 8), and these amounts are then laid
			// along the right, upward and backward axes from the position. The result is (0.5, -6,
			// 1).
			const Vector3 world = transform.toWorld(local);
			/* right = upward × backward = (0, 0, 1) × (0, −1, 0) = (1, 0, 0). */
			expectVector(world, Vector3{1, 2, 3} + Vector3{1, 0, 0} * -0.5F + Vector3{0, 0, 1} * -2.0F + Vector3{0, -1, 0} * 8.0F, 1e-5F, "to world");
			// Going back divides by the scale, so it depends on a valid transform, in which no
			// factor is zero.
			expectVector(transform.toLocal(world), local, 1e-5F, "back");

			/* A mirror swaps corners, never the order of the result. */
			const auto mirror = TriangleMeshCollisionModel::WorldTransform::of(Frame{Vector3{}, Vector3{-1, 1, 1}});
			ASSERT_TRUE(mirror.valid);
			EXPECT_TRUE(mirror.mirrored);
			Vector3 minimum;
			Vector3 maximum;
			mirror.localBounds({1, 0, 0}, {2, 1, 1}, minimum, maximum);
			// World X from 1 to 2 maps to -1 and -2. The two are put in order again, so the
			// minimum is -2.
			expectVector(minimum, {-2, 0, 0}, 1e-6F, "minimum");
			expectVector(maximum, {-1, 1, 1}, 1e-6F, "maximum");

			struct Case
			{
				const char * name;
				Vector3 scale;
			};

			// Each row spoils one factor only. The tiny one is not zero, so the rule must be a
			// threshold rather than a comparison with 0.
			const Case refused[] = {{"zero", {1, 0, 1}}, {"tiny", {1, 1, 5e-7F}}, {"infinite", {INFINITY, 1, 1}}, {"not a number", {NAN, 1, 1}}};

			for ( const auto & row : refused )
			{
				const auto invalid = TriangleMeshCollisionModel::WorldTransform::of(Frame{Vector3{}, row.scale});
				EXPECT_FALSE(invalid.valid) << row.name;
				// A refused transform does not claim a mirror either, so the flag has a meaning
				// only together with the valid one.
				EXPECT_FALSE(invalid.mirrored) << row.name;
			}

			EXPECT_FALSE(TriangleMeshCollisionModel::WorldTransform::of(Frame{}).mirrored);
		}
	}
}
