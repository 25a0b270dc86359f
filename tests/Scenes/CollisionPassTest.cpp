/*
 * Tests the helpers of the collision pass one by one: the choice of solved bodies, the building of
 * manifolds, the ground visitors and the world a character moves in. The ground visitors share one
 * pattern: build the visitor from a shape and its frame or sweep, pass it to visitTriangles with a
 * box around the region, then read the result from the visitor or from the list it fills. Expected
 * values are worked out by hand from simple shapes, such as spheres over flat, tilted or stepped
 * grounds. Tests that need entities use a scene fixture.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/BoxCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Scenes/CollisionPass.hpp"
#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/GroundDouble.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Box = Base::Math::Space3D::AACuboid< float >;
using Capsule = Base::Math::Space3D::Capsule< float >;
using Frame = Base::Math::CartesianFrame< float >;
using Vector3 = Base::Math::Vector< 3, float >;
using Tests::GroundDouble;

namespace
{
	// Used for heights and normals. Results of a sweep or cast are compared with wider bounds,
	// 1e-3 or 2e-3.
	constexpr float Tolerance{1e-4F};

	class CollisionPassHelpersTest : public testing::Test
	{
		protected:

			// GoogleTest builds a new fixture for each test, so names such as "box" can be used
			// again without meeting an entity from another test.
			Scenes::Scene m_scene{Tests::makeScene("Helpers", 100.0F)};
	};
}

TEST_F(CollisionPassHelpersTest, OnlyAMovableTraitWithoutCharacterOrMeshIsSolved)
{
	const auto box = Tests::addBox(m_scene, "box", {0, 1, 0}, Vector3::fill(0.5F));
	const auto bare = m_scene.root()->createChild("bare");
	const auto plate = Tests::addPlate(m_scene, "plate", {0, 0, 0}, 1.0F);
	const auto stopped = Tests::addBox(m_scene, "stopped", {3, 1, 0}, Vector3::fill(0.5F));
	// This box is made like the first one, so the switch alone accounts for the different answer.
	stopped->setMovable(false);
	const auto character = m_scene.root()->createChild("character");
	character->linkComponent(std::make_shared< Scenes::Component::CharacterController >("Walker", *character, Capsule{{0, 0.4F, 0}, {0, 1.4F, 0}, 0.4F}));
	const auto statue = m_scene.createStaticEntity("statue", Frame{});

	struct Case
	{
		const char * name;
		// A reference only: the shared pointers above must outlive the table.
		const AbstractEntity & entity;
		// The trait is passed next to the entity because an entity may have none: the static one
		// gives null, which must answer false.
		const Physics::MovableTrait * trait;
		bool solved;
	};

	const std::vector< Case > cases{
		{"box", *box, box.get(), true},
		{"no collision model", *bare, bare.get(), true},
		{"triangle mesh", *plate, plate.get(), false},
		{"movable switch off", *stopped, stopped.get(), false},
		{"character controller", *character, character.get(), false},
		{"no trait", *statue, nullptr, false},
	};

	for ( const auto & [name, entity, trait, solved] : cases )
	{
		EXPECT_EQ(Scenes::isSolvedBody(entity, trait), solved) << name;
	}
}

TEST(CollisionPassHelpers, AManifoldKeepsItsPointsAsSeparationsWithItsKeysAndASurfaceLessContactAddsNothing)
{
	std::vector< Physics::SoftStepSolver::Manifold > manifolds;
	Physics::NarrowPhase::Manifold contact;

	// The contact has neither normal nor points yet, and the list must stay empty rather than
	// receive a manifold with nothing to solve.
	Scenes::appendManifold(contact, 1, 2, 7, 9, 0, 0.5F, 0.2F, manifolds);
	EXPECT_TRUE(manifolds.empty());

	contact.normal = {0, 1, 0};
	contact.addPoint({1, 0, 0}, 0.05F, 11);
	contact.addPoint({-1, 0, 0}, 0.0F, 12);
	// After the contact come the two body indices (3, 0), the two keys (7 and the ground's), the
	// feature key 4, then friction and restitution. The keys and the feature together form the
	// manifold's three-part key.
	Scenes::appendManifold(contact, 3, 0, 7, Scenes::GroundManifoldKey, 4, 0.6F, 0.3F, manifolds);

	ASSERT_EQ(manifolds.size(), 1U);
	const auto & manifold = manifolds[0];
	EXPECT_EQ(manifold.normal, (Vector3{0, 1, 0}));
	ASSERT_EQ(manifold.points.size(), 2U);
	/* The narrow phase's depth includes the 0.02 margin: 0.05 deep is 0.03 into the other body, 0 deep a 0.02 gap. */
	EXPECT_NEAR(manifold.points[0].separation, -0.03F, 1e-6F);
	EXPECT_NEAR(manifold.points[1].separation, 0.02F, 1e-6F);
	EXPECT_EQ(manifold.points[0].id, 11U);
	EXPECT_EQ(manifold.points[1].position, (Vector3{-1, 0, 0}));
	// The solver's impulse starts at zero; appending a contact doesn't fill in one from an earlier
	// step.
	EXPECT_EQ(manifold.points[0].normalImpulse, 0.0F);
	EXPECT_EQ(manifold.key.values, (std::array< uint64_t, 3 >{7, Scenes::GroundManifoldKey, 4}));
	EXPECT_EQ(manifold.indexA, 3U);
	EXPECT_EQ(manifold.indexB, 0U);
	EXPECT_FLOAT_EQ(manifold.friction, 0.6F);
	EXPECT_FLOAT_EQ(manifold.restitution, 0.3F);
}

TEST(CollisionPassHelpers, ASweptCapsuleBoxCoversBothEndsOfTheMove)
{
	struct Case
	{
		Capsule capsule;
		Vector3 displacement;
		Vector3 minimum;
		Vector3 maximum;
	};

	const std::vector< Case > cases{
		/* A sphere (a capsule of zero length) cast down by 2. */
		{{{0, 1, 0}, {0, 1, 0}, 0.5F}, {0, -2, 0}, {-0.5F, -1.5F, -0.5F}, {0.5F, 1.5F, 0.5F}},
		/* An upright capsule moved along +X and −Z. */
		{{{0, 0.4F, 0}, {0, 1.4F, 0}, 0.4F}, {3, 0, -1}, {-0.4F, 0.0F, -1.4F}, {3.4F, 1.8F, 0.4F}},
	};

	for ( const auto & [capsule, displacement, minimum, maximum] : cases )
	{
		// The result is the union of the capsule's box at the start and at the end. In the first
		// case y covers 0.5 to 1.5 before the move and −1.5 to −0.5 after it, hence −1.5 to 1.5.
		const auto box = Scenes::sweptCapsuleBounds(capsule, displacement);

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(box.minimum[axis], minimum[axis], 1e-6F) << axis;
			EXPECT_NEAR(box.maximum[axis], maximum[axis], 1e-6F) << axis;
		}
	}
}

TEST(CollisionPassHelpers, GroundContactsAreGroundManifoldsOfTheTouchedTrianglesAndNoneUnderTheGround)
{
	const auto ground = GroundDouble::flat(0.0F, 10.0F, 10.0F);
	const Physics::BoxCollisionModel model{Box{Vector3::fill(0.5F), Vector3::fill(-0.5F)}, true};
	std::vector< Physics::SoftStepSolver::Manifold > manifolds;

	/* Resting 1 mm deep on the ground, across the diagonal of a cell: both triangles of the cell touch it. */
	const Frame resting{Vector3{0.0F, 0.499F, 0.0F}};
	// The collector writes into the caller's list during the visit. Here 5 is the body index, 42
	// the body key, and 0.7 and 0.1 the friction and restitution copied to each manifold.
	Scenes::GroundContactCollector collector{model, resting, 5, 42, 0.7F, 0.1F, manifolds};
	ground->visitTriangles(model.getAABB(resting), collector);

	ASSERT_FALSE(manifolds.empty());

	for ( const auto & manifold : manifolds )
	{
		EXPECT_EQ(manifold.indexA, 5U);
		EXPECT_EQ(manifold.indexB, 0U);
		EXPECT_EQ(manifold.key.values[0], 42U);
		EXPECT_EQ(manifold.key.values[1], Scenes::GroundManifoldKey);
		/* Feature key: the triangle index + 1, never 0. */
		EXPECT_GE(manifold.key.values[2], 1U);
		// The bound is inclusive because the key is the index plus one: the last triangle's key
		// equals the triangle count.
		EXPECT_LE(manifold.key.values[2], ground->triangles().size());
		/* From the body towards the ground. */
		EXPECT_NEAR(manifold.normal[1], -1.0F, Tolerance);
		EXPECT_FLOAT_EQ(manifold.friction, 0.7F);

		for ( const auto & point : manifold.points )
		{
			// The overlap is reported without the margin: a depth of 0.021 less 0.02 gives 0.001.
			EXPECT_NEAR(point.separation, -0.001F, 1e-4F);
		}
	}

	/* Wholly below the one-sided ground: nothing. */
	manifolds.clear();
	// With its centre at −2 the box spans y from −2.5 to −1.5, entirely under the surface at 0.
	const Frame buried{Vector3{0.0F, -2.0F, 0.0F}};
	Scenes::GroundContactCollector below{model, buried, 5, 42, 0.7F, 0.1F, manifolds};
	ground->visitTriangles(model.getAABB(buried), below);
	EXPECT_TRUE(manifolds.empty());
}

TEST(CollisionPassHelpers, TheHeightProbeMeasuresTheCentreOverTheTriangleUnderIt)
{
	const Physics::SphereCollisionModel sphere{0.5F, true};

	struct Case
	{
		const char * name;
		std::shared_ptr< GroundDouble > ground;
		Vector3 centre;
		bool found;
		float height;
		Vector3 normal;
	};

	const float slope = 0.5F;
	// The height is the centre's y less the ground's y at the same x and z, negative when sunk:
	// 0.25 − 1 = −0.75. Over the tilt the ground at x = 2 is at 1, so the height is 3 − 1 = 2,
	// whereas the distance to the plane would be about 1.79.
	const std::vector< Case > cases{
		{"above a flat ground", GroundDouble::flat(1.0F), {3, 2.5F, 4}, true, 1.5F, {0, 1, 0}},
		{"sunk into a flat ground", GroundDouble::flat(1.0F), {3, 0.25F, 4}, true, -0.75F, {0, 1, 0}},
		/* Height along Y over the plane y = x / 2, not the distance to the plane. */
		{"over a tilt", GroundDouble::tilted(slope), {2, 3.0F, 0}, true, 2.0F, Vector3{-slope, 1, 0}.normalized()},
		{"on the upper terrace", GroundDouble::stepped(0.0F, 0.2F), {1, 0.5F, 0}, true, 0.3F, {0, 1, 0}},
		{"off the ground", GroundDouble::flat(0.0F, 10.0F), {50, 1, 0}, false, 0.0F, {0, 1, 0}},
	};

	for ( const auto & [name, ground, centre, found, height, normal] : cases )
	{
		const Frame frame{centre};
		Scenes::GroundHeightProbe probe{sphere, frame};
		// The box is the sphere's radius plus 0.02 on each side. In the first case it reaches down
		// to 1.98 only, with the ground at 1, and a height is still expected: the visit must offer
		// the triangle under the centre whatever its height.
		ground->visitTriangles(Box{centre + Vector3::fill(0.52F), centre - Vector3::fill(0.52F)}, probe);

		ASSERT_EQ(probe.found(), found) << name;

		// Height and normal are compared only after a hit; without one the table's values are
		// fillers.
		if ( found )
		{
			EXPECT_NEAR(probe.height(), height, Tolerance) << name;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(probe.normal()[axis], normal[axis], Tolerance) << name;
			}
		}
	}
}

TEST(CollisionPassHelpers, TheContinuousGroundSweepKeepsTheEarliestHitFromAboveOnly)
{
	const auto ground = GroundDouble::stepped(0.0F, 1.0F, 20.0F);
	const Physics::SphereCollisionModel sphere{0.1F, true};

	struct Case
	{
		const char * name;
		Vector3 start;
		Vector3 displacement;
		bool found;
		float fraction;
	};

	// The fraction is the free part of the move. Over the upper terrace the centre starts at 2 and
	// touches when it is 0.1 above 1, so it travels 0.9 of 3, or 0.3.
	const std::vector< Case > cases{
		/* Down 3 from a height of 2 over the lower terrace: the core touches it after 1.9. */
		{"falling on the lower terrace", {-5, 2, 0}, {0, -3, 0}, true, 1.9F / 3.0F},
		{"falling on the upper terrace", {5, 2, 0}, {0, -3, 0}, true, 0.9F / 3.0F},
		{"rising from under the ground", {-5, -1, 0}, {0, 3, 0}, false, 1.0F},
		{"moving along above it", {-5, 0.5F, 0}, {-3, 0, 0}, false, 1.0F},
	};

	for ( const auto & [name, start, displacement, found, fraction] : cases )
	{
		const Frame frame{start};
		Scenes::ContinuousGroundSweep sweep{sphere, frame, displacement};
		auto box = sphere.getAABB(frame);
		// The shape only translates, so the boxes at both ends merged hold every position between
		// them. The start box alone would miss the ground 2 m below.
		box.merge(sphere.getAABB(Frame{start + displacement}));
		ground->visitTriangles(box, sweep);

		ASSERT_EQ(sweep.found(), found) << name;
		// Also checked without a hit: the fraction must then stay at 1, the whole move being free.
		EXPECT_NEAR(sweep.fraction(), fraction, 1e-3F) << name;

		if ( found )
		{
			// This normal points up from the ground, the opposite of the ground manifolds, whose
			// normal points from the body to the ground.
			EXPECT_GT(sweep.normal()[1], 0.99F) << name;
		}
	}
}

TEST(CollisionPassHelpers, AWheelCastKeepsTheNearestHitWithinItsContactAngle)
{
	/* A wheel of radius 0.3 whose attach point is 1 m above the ground, cast down by its rest length 1; inside a cell,
	 * away from the vertices and edges of the ground triangles. */
	const Vector3 sweep{0, -1, 0};
	const Vector3 up{0, 1, 0};

	struct Case
	{
		const char * name;
		std::shared_ptr< GroundDouble > ground;
		Base::Math::Space3D::Sphere< float > wheel;
		float minimumCosine;
		bool found;
		float fraction;
	};

	// The angle limit is a minimum cosine between the ground normal and the up axis. For 45° the
	// cosine is about 0.707: cos(0.9) is about 0.622 and lets the slope through, cos(0.7) is about
	// 0.765 and refuses it. On the slope the centre starts 1 above the plane and touches at 0.3 ×
	// √2 above it, so the fraction is about 0.576.
	const std::vector< Case > cases{
		{"flat", GroundDouble::flat(0.0F), {{3, 1, 6}, 0.3F}, std::cos(0.8F), true, 0.7F},
		/* A slope of 45° (height x): its normal is 45° off the wheel's up axis. */
		{"slope within the angle", GroundDouble::tilted(1.0F), {{3, 4, 6}, 0.3F}, std::cos(0.9F), true, 1.0F - 0.3F * std::sqrt(2.0F)},
		{"slope beyond the angle", GroundDouble::tilted(1.0F), {{3, 4, 6}, 0.3F}, std::cos(0.7F), false, 0.0F},
	};

	for ( const auto & [name, ground, wheel, minimumCosine, found, fraction] : cases )
	{
		Scenes::WheelGroundCast cast{wheel, sweep, up, minimumCosine};
		// A capsule with both ends at the wheel's centre is a sphere, so the capsule helper also
		// gives the bounds of the wheel's sweep.
		ground->visitTriangles(Scenes::sweptCapsuleBounds({wheel.centre, wheel.centre, wheel.radius}, sweep), cast);

		ASSERT_EQ(cast.found(), found) << name;

		if ( found )
		{
			EXPECT_NEAR(cast.hit().fraction, fraction, 2e-3F) << name;
			EXPECT_FALSE(cast.hit().initiallyOverlapping) << name;
		}
	}

	/* Starting inside the ground the cast reports an overlap at once. */
	Scenes::WheelGroundCast inside{{{3, 0.1F, 6}, 0.3F}, sweep, up, 0.5F};
	// The ground is a temporary that ends with this statement; the checks below read only the
	// cast's own hit. The centre is 0.1 above the ground with a radius of 0.3, so the wheel starts
	// 0.2 deep.
	GroundDouble::flat(0.0F)->visitTriangles(Scenes::sweptCapsuleBounds({{3, 0.1F, 6}, {3, 0.1F, 6}, 0.3F}, sweep), inside);
	ASSERT_TRUE(inside.found());
	EXPECT_TRUE(inside.hit().initiallyOverlapping);
	EXPECT_EQ(inside.hit().fraction, 0.0F);
}

TEST_F(CollisionPassHelpersTest, ACharacterWorldSeesTheGroundAndTheOtherEntitiesButNotItself)
{
	const auto ground = GroundDouble::flat(0.0F);
	const auto box = Tests::addBox(m_scene, "box", {2, 0.5F, 0}, Vector3::fill(0.5F), {4.0F});
	const auto walker = Tests::addBox(m_scene, "walker", {0, 0.9F, 0}, {0.4F, 0.9F, 0.4F});
	const std::vector< std::shared_ptr< AbstractEntity > > entities{box, walker};
	const Scenes::KinematicCentres centres;

	// The 10 is the current pass and the 1 is the character's own place in the list. That index
	// matters: the walker's box surrounds the capsule, so without the exclusion each sweep would
	// start inside it.
	Scenes::SceneCharacterWorld world{ground.get(), entities, centres, 10, 1, 1.0F / 60.0F};
	const Capsule capsule{{0, 0.41F, 0}, {0, 1.4F, 0}, 0.4F};

	/* Sideways into the box (key: its creation number + 1; body index: its place in the list), not into itself. */
	Physics::CharacterWorldInterface::Hit hit;
	ASSERT_TRUE(world.sweep(capsule, {3, 0, 0}, hit));
	// The added 1 keeps key 0 free for the ground, even for an entity whose creation number is 0.
	EXPECT_EQ(hit.key, box->creationNumber() + 1);
	EXPECT_EQ(hit.bodyIndex, 0U);
	EXPECT_TRUE(hit.pushable);
	// The box's near face is at x = 1.5 and the capsule's side at 0.4, which leaves 1.1 of the 3
	// to travel.
	EXPECT_NEAR(hit.fraction, (1.5F - 0.4F) / 3.0F, 1e-3F);
	EXPECT_NEAR(hit.normal[0], -1.0F, Tolerance);

	/* Down onto the ground: key 0, not pushable. */
	Physics::CharacterWorldInterface::Hit down;
	ASSERT_TRUE(world.sweep(capsule, {0, -1, 0}, down));
	EXPECT_EQ(down.key, 0U);
	EXPECT_FALSE(down.pushable);
	// The capsule's lowest point is 0.41 − 0.4 = 0.01 above the ground, and the move is 1 long.
	EXPECT_NEAR(down.fraction, 0.01F, 1e-3F);

	/* Sunk 0.1 into the ground: pushed back up by that much. */
	const auto correction = world.penetrationCorrection({{0, 0.3F, 0}, {0, 1.3F, 0}, 0.4F});
	EXPECT_NEAR(correction[1], 0.1F, 1e-3F);
	EXPECT_NEAR(correction[0], 0.0F, 1e-4F);

	/* A push changes the solved box's velocity by impulse × inverse mass and wakes it; the character itself is never pushed. */
	box->enableFlag(AbstractEntity::SimulationPaused);
	// The arguments are the body index, the point and the impulse. With the 4 given when the box
	// was made as its mass, 2 / 4 gives 0.5. The point is level with the centre and the impulse
	// runs through it, so there is no lever arm to add spin.
	world.push(0, {1.5F, 0.5F, 0}, {2, 0, 0});
	EXPECT_NEAR(box->linearVelocity()[0], 0.5F, 1e-6F);
	EXPECT_FALSE(box->isFlagEnabled(AbstractEntity::SimulationPaused));

	world.push(1, {0, 0.5F, 0}, {2, 0, 0});
	EXPECT_EQ(walker->linearVelocity()[0], 0.0F);
}

TEST_F(CollisionPassHelpersTest, ACharacterWorldTakesAKinematicVelocityOnlyFromThePreviousPass)
{
	const auto plate = Tests::addPlate(m_scene, "lift", {0, 0, 0}, 2.0F);
	// The angle is −π/2, a quarter turn, made before the world is built so that the sweep meets
	// the plate in its final orientation.
	plate->pitch(-1.5707964F, Base::Math::TransformSpace::World);
	const std::vector< std::shared_ptr< AbstractEntity > > entities{plate};
	const Capsule capsule{{0, 1.0F, 0}, {0, 2.0F, 0}, 0.4F};

	struct Case
	{
		const char * name;
		uint64_t recordedPass;
		float velocity;
	};

	/* The plate was 0.1 lower when it was recorded. */
	const std::vector< Case > cases{
		{"recorded at the previous pass", 9, 6.0F},
		{"recorded long ago", 3, 0.0F},
	};

	for ( const auto & [name, recordedPass, velocity] : cases )
	{
		// Centres are stored by creation number, each with the pass that recorded it. The plate is
		// now at y = 0, so it rose 0.1 in one step of 1/60 s, which makes 6 per second. A record
		// from pass 3 is stale at pass 10 and must give no velocity.
		const Scenes::KinematicCentres centres{{plate->creationNumber(), {{0, -0.1F, 0}, recordedPass}}};
		// There is no ground here, so only the plate can be hit. The character's index 7 lies
		// outside the one-entry list, so no entity is left out as the character itself.
		const Scenes::SceneCharacterWorld world{nullptr, entities, centres, 10, 7, 1.0F / 60.0F};

		Physics::CharacterWorldInterface::Hit hit;
		ASSERT_TRUE(world.sweep(capsule, {0, -1, 0}, hit)) << name;
		EXPECT_NEAR(hit.velocity[1], velocity, 1e-3F) << name;
		// The plate is a triangle mesh and thus not a solved body, so a push would have nothing to
		// act on.
		EXPECT_FALSE(hit.pushable) << name;
	}
}
