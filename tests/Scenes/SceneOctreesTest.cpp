/*
 * Checks how a scene builds, rebuilds and updates its two octrees, one for rendering and one for
 * physics, as entities move, leave the cube, are excluded or are removed. The helpers create
 * static entities ready for one tree or the other, and the tests then call rehomeEntity to place
 * them. Where an entity ended up is read from its octree links, with sector< true >() for physics
 * and sector< false >() for rendering. The last test compares those links with a brute-force
 * search over the whole physics tree.
 */
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/BoxCollisionModel.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::StaticEntity;
using Box = Base::Math::Space3D::AACuboid< float >;
using Frame = StaticEntity::Frame;
using Vector3 = StaticEntity::Vector3;
using PhysicsOctree = Scenes::Scene::PhysicsOctree;

namespace
{
	/** @brief A static entity whose physics box is a cube of a half-size around its position. */
	std::shared_ptr< StaticEntity >
	boxEntity (Scenes::Scene & scene, const std::string & name, const Vector3 & position, float halfSize)
	{
		auto entity = scene.createStaticEntity(name, Frame{position});
		// The box is relative to the entity: a half-size of 1 at {50, 50, 50} gives a world box
		// from 49 to 51 on each axis.
		entity->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(halfSize), Vector3::fill(-halfSize)}, true));

		return entity;
	}

	/** @brief A static entity taken for a renderable one, placed in the rendering octree by its position. */
	std::shared_ptr< StaticEntity >
	renderablePoint (Scenes::Scene & scene, const std::string & name, const Vector3 & position)
	{
		auto entity = scene.createStaticEntity(name, Frame{position});
		// There is no collision model here, so the entity stays out of the physics octree and
		// counts as a point in the rendering one.
		entity->enableFlag(AbstractEntity::HasRenderable);

		return entity;
	}

	// Faces are inclusive: on one axis, 24 to 25 lies in 0 to 25 while 24 to 26 does not. The
	// brute-force check relies on this being the octree's own rule.
	[[nodiscard]]
	bool
	holdsWhole (const Box & outer, const Box & inner)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			if ( inner.minimum[axis] < outer.minimum[axis] || inner.maximum[axis] > outer.maximum[axis] )
			{
				return false;
			}
		}

		return true;
	}

	/** @brief Every sector of a tree with its distance from the root. */
	void
	collectSectors (const PhysicsOctree & sector, size_t distance, std::vector< std::pair< const PhysicsOctree *, size_t > > & sectors)
	{
		// The sector goes in before its children, so the root comes first with distance 0. The raw
		// pointers hold only as long as the tree is not changed.
		sectors.emplace_back(&sector, distance);

		// An unexpanded sector is a leaf, and the recursion ends there.
		if ( sector.isExpanded() )
		{
			for ( const auto & subSector : sector.subSectors() )
			{
				collectSectors(*subSector, distance + 1, sectors);
			}
		}
	}
}

TEST(SceneOctreesTest, BoundaryZeroBuildsNoOctree)
{
	// The capture has to start before the scene is made, because the error is traced during
	// construction.
	Tests::TraceCapture traces;
	Scenes::Scene scene{Tests::makeScene("Flat", 0.0F)};

	EXPECT_EQ(traces.count(Base::Severity::Error, "Scene", "The scene boundary is null ! Unable to create an octree root sector !"), 1U);
	EXPECT_EQ(scene.renderingOctree(), nullptr);
	EXPECT_EQ(scene.physicsOctree(), nullptr);
	EXPECT_EQ(scene.getSectorSystemStatistics(true), "No rendering octree enabled !\nNo physics octree enabled !\n");

	EXPECT_FALSE(scene.rebuildRenderingOctree(true));
	EXPECT_FALSE(scene.rebuildPhysicsOctree(true));
	// One error for each of the two rebuilds; the message differs from the one traced at
	// construction.
	EXPECT_EQ(traces.count(Base::Severity::Error, "Scene", "The scene boundary is null ! Unable to rebuild an octree !"), 2U);

	/* Placements find nothing to place into. */
	const auto entity = boxEntity(scene, "box", {0, 0, 0}, 1);
	// With no tree to search, the call must simply return and leave the link null.
	scene.rehomeEntity(entity);
	EXPECT_EQ(entity->octreeLinks().sector< true >(), nullptr);
}

TEST(SceneOctreesTest, DefaultOptionsGiveDepthsZeroAndThree)
{
	Scenes::Scene scene{Tests::makeScene("Defaults", 100.0F)};

	// Depth 0 is the root alone. Depth 3 fully split gives 1 + 8 + 64 + 512 = 585 sectors.
	EXPECT_EQ(scene.getSectorSystemStatistics(false),
		"Rendering octree :\nSector depth: 0\nSector count: 1\nRoot element count: 0\n"
		"Physics octree :\nSector depth: 3\nSector count: 585\nRoot element count: 0\n");

	const auto & box = scene.renderingOctree()->box();
	// The boundary is a half-size: 100 gives a cube 200 wide, centred on the origin.
	EXPECT_EQ(box.maximum, Vector3::fill(100));
	EXPECT_EQ(box.minimum, Vector3::fill(-100));

	/* Building again keeps the trees. */
	Tests::TraceCapture traces;
	// Holding the first tree keeps its address in use, so a replacement could not pass the
	// comparison below by chance.
	const auto physics = scene.physicsOctree();
	// Finding the trees already there is a success with a warning for each, not a failure.
	EXPECT_TRUE(scene.buildOctrees({}));
	EXPECT_EQ(scene.physicsOctree(), physics);
	EXPECT_EQ(traces.count(Base::Severity::Warning, "Scene", "The rendering octree already exists !"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Warning, "Scene", "The physics octree already exists !"), 1U);
}

TEST(SceneOctreesTest, ContainsHoldsOnTheFacesAndNotBeyond)
{
	const Scenes::Scene scene{Tests::makeScene("Cube", 100.0F)};

	// The second row is a corner, on three faces at once, and counts as inside; 0.01 beyond a
	// single face is already outside.
	const struct
	{
		Vector3 position;
		bool inside;
	} cases[]{
		{{0, 0, 0}, true},
		{{100, -100, 100}, true},
		{{100.01F, 0, 0}, false},
		{{0, -100.01F, 0}, false},
		{{0, 0, 1e9F}, false}
	};

	for ( const auto & [position, inside] : cases )
	{
		EXPECT_EQ(scene.contains(position), inside) << position;
	}
}

TEST(SceneOctreesTest, ARenderableEntityLeavingTheCubeGoesToTheOutsideSetAndBack)
{
	Scenes::Scene scene{Tests::makeScene("Outside", 100.0F)};
	const auto entity = renderablePoint(scene, "wanderer", {10, 0, 0});

	scene.rehomeEntity(entity);
	EXPECT_NE(entity->octreeLinks().sector< false >(), nullptr);
	EXPECT_FALSE(scene.isOutsideRenderingOctree(entity));

	// 500 is past the face at 100. The entity leaves its sector but is remembered in the outside
	// set, so that it is not lost to rendering.
	entity->setPosition({500, 0, 0}, Base::Math::TransformSpace::World);
	scene.rehomeEntity(entity);
	EXPECT_EQ(entity->octreeLinks().sector< false >(), nullptr);
	EXPECT_TRUE(scene.isOutsideRenderingOctree(entity));

	/* A rebuild that keeps the elements puts it back outside; one that does not forgets everything. */
	const auto inside = renderablePoint(scene, "resident", {-5, 5, 5});
	scene.rehomeEntity(inside);
	EXPECT_TRUE(scene.rebuildRenderingOctree(true));
	EXPECT_TRUE(scene.isOutsideRenderingOctree(entity));
	EXPECT_NE(inside->octreeLinks().sector< false >(), nullptr);
	// The outside entity is not part of the tree's count, which covers the resident alone.
	EXPECT_EQ(scene.renderingOctree()->subtreeElementCount(), 1U);

	entity->setPosition({0, 0, 0}, Base::Math::TransformSpace::World);
	scene.rehomeEntity(entity);
	EXPECT_FALSE(scene.isOutsideRenderingOctree(entity));
	EXPECT_EQ(scene.renderingOctree()->subtreeElementCount(), 2U);

	// Both entities still exist in the scene; only their placement is dropped, from the tree and
	// from the outside set.
	EXPECT_TRUE(scene.rebuildRenderingOctree(false));
	EXPECT_EQ(scene.renderingOctree()->subtreeElementCount(), 0U);
	EXPECT_FALSE(scene.isOutsideRenderingOctree(entity));
}

TEST(SceneOctreesTest, APhysicsRebuildIsNotPreExpandedAndKeepsThePhysicalEntities)
{
	Scenes::Scene scene{Tests::makeScene("Rebuild", 100.0F)};
	const auto kept = boxEntity(scene, "kept", {50, 50, 50}, 1);
	// In the tree split at the start, the box from 49 to 51 crosses the plane at 50, so it goes no
	// deeper than the first-level sector from 0 to 100.
	scene.rehomeEntity(kept);

	EXPECT_TRUE(scene.rebuildPhysicsOctree(true));

	// The rebuilt tree begins as a bare root, unlike the first one with its depth of 3, so the
	// kept entity can only be linked to the root.
	EXPECT_EQ(scene.physicsOctree()->getDepth(), 0U);
	EXPECT_EQ(kept->octreeLinks().sector< true >(), scene.physicsOctree().get());
}

TEST(SceneOctreesTest, AnEntityExcludedFromPhysicsIsNeitherInsertedNorRemoved)
{
	Scenes::Scene scene{Tests::makeScene("Excluded", 100.0F)};
	const auto entity = boxEntity(scene, "box", {10, 10, 10}, 1);
	scene.rehomeEntity(entity);
	const auto * placed = entity->octreeLinks().sector< true >();
	ASSERT_NE(placed, nullptr);

	entity->enableFlag(AbstractEntity::PhysicsExcluded);
	entity->setPosition({-60, -60, -60}, Base::Math::TransformSpace::World);
	scene.rehomeEntity(entity);
	// The box now spans -61 to -59, far from the sector it is still linked to. An unchanged link
	// shows that rehomeEntity left an excluded entity alone.
	EXPECT_EQ(entity->octreeLinks().sector< true >(), placed);

	/* Excluded before its model arrives: the content change the model reports does not place it either. */
	const auto fresh = scene.createStaticEntity("fresh", Frame{Vector3{0, 0, 0}});
	fresh->enableFlag(AbstractEntity::PhysicsExcluded);
	fresh->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(1.0F), Vector3::fill(-1.0F)}, true));
	scene.rehomeEntity(fresh);
	EXPECT_EQ(fresh->octreeLinks().sector< true >(), nullptr);
}

TEST(SceneOctreesTest, AMovedStaticEntityIsDisplacedAndReHomedAboveTheFloatSpacing)
{
	Scenes::Scene scene{Tests::makeScene("Threshold", 100.0F)};
	const auto entity = boxEntity(scene, "box", {0, 0, 0}, 0.5F);

	// An entity that was never placed counts as displaced, so the first pass picks it up.
	EXPECT_TRUE(Scenes::Scene::isDisplacedSinceOctreePlacement(*entity));
	scene.rehomeEntity(entity);
	EXPECT_FALSE(Scenes::Scene::isDisplacedSinceOctreePlacement(*entity));

	// Near zero a float holds 1e-8 without trouble, so the move is real and it is the tolerance
	// that ignores it.
	entity->moveX(1e-8F, Base::Math::TransformSpace::World);
	EXPECT_FALSE(Scenes::Scene::isDisplacedSinceOctreePlacement(*entity));

	// The moves add up from the last placement: about 1.01e-6 in total is over the tolerance.
	entity->moveX(1e-6F, Base::Math::TransformSpace::World);
	EXPECT_TRUE(Scenes::Scene::isDisplacedSinceOctreePlacement(*entity));

	/* Its logic never reports the move: the frame change alone re-homes it, into a sector holding its new box. */
	const auto * before = entity->octreeLinks().sector< true >();
	entity->setPosition({80, 80, 80}, Base::Math::TransformSpace::World);
	// The logic step reports no move, so a caller relying on its result alone would leave the
	// entity in its old sector.
	EXPECT_FALSE(entity->processLogics(scene, 1));
	ASSERT_TRUE(Scenes::Scene::isDisplacedSinceOctreePlacement(*entity));
	scene.rehomeEntity(entity);

	const auto * after = entity->octreeLinks().sector< true >();
	ASSERT_NE(after, nullptr);
	// The first box straddles the origin and stays in the root; the new one, 79.5 to 80.5, fits a
	// sector from 75 to 100.
	EXPECT_NE(after, before);
	EXPECT_TRUE(holdsWhole(after->box(), entity->collisionModel()->getAABB(entity->getWorldCoordinates())));
}

TEST(SceneOctreesTest, RemovingAStaticEntityTakesItOutOfBothOctrees)
{
	Scenes::Scene scene{Tests::makeScene("Removal", 100.0F)};
	const auto entity = boxEntity(scene, "box", {10, 0, 0}, 1);
	entity->enableFlag(AbstractEntity::HasRenderable);
	scene.rehomeEntity(entity);
	ASSERT_NE(entity->octreeLinks().sector< true >(), nullptr);
	ASSERT_NE(entity->octreeLinks().sector< false >(), nullptr);

	// Removal goes by name. The test's own pointer keeps the entity alive, so its links can be
	// read afterwards.
	EXPECT_TRUE(scene.removeStaticEntity("box"));

	EXPECT_EQ(entity->octreeLinks().sector< true >(), nullptr);
	EXPECT_EQ(entity->octreeLinks().sector< false >(), nullptr);
	EXPECT_EQ(scene.physicsOctree()->subtreeElementCount(), 0U);
}

TEST(SceneOctreesTest, AfterRandomMovesEveryBoxLiesInTheDeepestSectorHoldingItWhole)
{
	constexpr size_t EntityCount{10000};
	// The clock starts before the scene is filled, so placing and moving the entities use up part
	// of the 20 seconds.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};

	Scenes::Scene scene{Tests::makeScene("Random", 1000.0F)};
	// A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
	std::mt19937 random{0x0c7ee};
	// Coordinates reach 990 and half-sizes 10, so a box goes no further than 1000 and stays inside
	// the cube.
	std::uniform_real_distribution< float > coordinate{-990.0F, 990.0F};
	std::uniform_real_distribution< float > halfSize{0.05F, 10.0F};
	std::bernoulli_distribution moved{0.5};

	std::vector< std::shared_ptr< StaticEntity > > entities;
	entities.reserve(EntityCount);

	for ( size_t index = 0; index < EntityCount; ++index )
	{
		const Vector3 position{coordinate(random), coordinate(random), coordinate(random)};
		entities.push_back(boxEntity(scene, "box" + std::to_string(index), position, halfSize(random)));
		scene.rehomeEntity(entities.back());
	}

	/* Two rounds of moves of about half the entities, each re-homed because its frame changed. */
	for ( int round = 0; round < 2; ++round )
	{
		for ( const auto & entity : entities )
		{
			if ( moved(random) )
			{
				entity->setPosition({coordinate(random), coordinate(random), coordinate(random)}, Base::Math::TransformSpace::World);
			}

			// Entities that drew no move are skipped here, and their earlier placement has to
			// remain right while the tree changes around them.
			if ( Scenes::Scene::isDisplacedSinceOctreePlacement(*entity) )
			{
				scene.rehomeEntity(entity);
			}
		}
	}

	// Gathered after the last move, since placing entities can split sectors and make an earlier
	// list out of date.
	std::vector< std::pair< const PhysicsOctree *, size_t > > sectors;
	collectSectors(*scene.physicsOctree(), 0, sectors);
	// The physics tree starts with 585 sectors. More than that proves that it split further, so
	// the check below covers new sectors as well as the first ones.
	ASSERT_GT(sectors.size(), 585U) << "the tree never split past its reserve";

	size_t checked = 0;

	for ( const auto & entity : entities )
	{
		// Each entity is tested against every sector, more than 5.8 million box tests in all.
		// Stopping early leaves the count short, which fails the test at the end.
		if ( std::chrono::steady_clock::now() > deadline )
		{
			break;
		}

		const auto box = entity->collisionModel()->getAABB(entity->getWorldCoordinates());

		/* The brute force: the deepest of all the sectors that hold the box whole. */
		const PhysicsOctree * deepest = nullptr;
		size_t deepestDistance = 0;

		for ( const auto & [sector, distance] : sectors )
		{
			// Sectors at the same distance share at most a face, and these boxes have thickness,
			// so no two of them can hold the same box. The deepest match is therefore unique.
			if ( holdsWhole(sector->box(), box) && (deepest == nullptr || distance > deepestDistance) )
			{
				deepest = sector;
				deepestDistance = distance;
			}
		}

		ASSERT_EQ(entity->octreeLinks().sector< true >(), deepest) << entity->name() << " at distance " << deepestDistance;
		++checked;
	}

	EXPECT_EQ(checked, EntityCount) << "the check took longer than its time bound";
	// Moves must neither lose an entity nor count it twice.
	EXPECT_EQ(scene.physicsOctree()->subtreeElementCount(), EntityCount);
}
