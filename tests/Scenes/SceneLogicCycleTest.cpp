#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/BoxCollisionModel.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Scenes::StaticEntity;
using Base::Math::TransformSpace;
using Box = Base::Math::Space3D::AACuboid< float >;
using Frame = StaticEntity::Frame;
using Vector3 = StaticEntity::Vector3;
using PhysicsOctree = Scenes::Scene::PhysicsOctree;

namespace
{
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

	/** @brief Gives an entity a drawing component of a mass (so HasRenderable, in physics) and a physics cube of a half-size. */
	std::shared_ptr< Tests::ComponentDouble >
	makeDrawnBox (AbstractEntity & entity, float halfSize)
	{
		const Box box{Vector3::fill(halfSize), Vector3::fill(-halfSize)};
		auto component = std::make_shared< Tests::ComponentDouble >("Mesh", entity);
		component->draws(box);
		component->bodyPhysicalProperties().setMass(1.0F, false);
		entity.linkComponent(component);
		entity.setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(box, true));

		return component;
	}

	/** @brief The physics sector holding an entity, checked to hold its world box whole. */
	const PhysicsOctree *
	physicsSectorOf (const AbstractEntity & entity)
	{
		const auto * sector = entity.octreeLinks().sector< true >();

		if ( sector != nullptr )
		{
			EXPECT_TRUE(holdsWhole(sector->box(), entity.collisionModel()->getAABB(entity.getWorldCoordinates())));
		}

		return sector;
	}

	class SceneLogicCycleTest : public testing::Test
	{
		protected:

			/** @brief Runs cycles with the simulation on, numbering the engine cycles from 1. */
			void
			runCycles (uint64_t count, bool simulation = true)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					m_scene.processLogics(++m_engineCycle, simulation);
				}
			}

			/** @brief Links to an entity a component that writes the entity's name into the journal at each logic step. */
			void
			journalLogics (AbstractEntity & entity, const std::function< void () > & extra = {})
			{
				auto component = std::make_shared< Tests::ComponentDouble >("Probe", entity);
				component->onLogics = [this, name = entity.name(), extra] (Scenes::Scene &) {
					m_journal.push_back(name);

					if ( extra )
					{
						extra();
					}
				};
				component->journal = [this, name = entity.name()] (const std::string & event) { m_journal.push_back(event + " of " + name); };
				entity.linkComponent(component);
			}

			Scenes::Scene m_scene{Tests::makeScene("Cycle", 100.0F)};
			uint64_t m_engineCycle{0};
			std::vector< std::string > m_journal;
	};
}

TEST_F(SceneLogicCycleTest, TheClockCountsSixtiethsOfASecondInIntegers)
{
	struct Case
	{
		uint64_t cycles;
		uint32_t milliseconds;
		uint64_t microseconds;
	};

	/* Each case runs on from the previous one, with the simulation switch on or off: the clock ignores it. */
	const std::vector< Case > cases{
		{1, 16, 16666},
		{2, 33, 33333},
		{3, 50, 50000},
		{60, 1000, 1000000},
		{61, 1016, 1016666},
		{3600, 60000, 60000000},
	};

	EXPECT_EQ(m_scene.lifetimeMS(), 0U);
	EXPECT_EQ(m_scene.lifetimeUS(), 0U);

	for ( const auto & [cycles, milliseconds, microseconds] : cases )
	{
		this->runCycles(cycles - m_scene.cycle(), cycles % 2 == 0);

		EXPECT_EQ(m_scene.cycle(), cycles);
		EXPECT_EQ(m_scene.processedCycles(), cycles);
		EXPECT_EQ(m_scene.lifetimeMS(), milliseconds) << cycles << " cycles";
		EXPECT_EQ(m_scene.lifetimeUS(), microseconds) << cycles << " cycles";
	}

	/* The entities created now are born at the scene's time. */
	EXPECT_EQ(m_scene.createStaticEntity("late", Frame{})->birthTime(), 60000U);
}

TEST_F(SceneLogicCycleTest, ANodeCarriedByItsParentIsReHomedInThatCycle)
{
	const auto parent = m_scene.root()->createChild("carrier", Frame{Vector3{12, 12, 12}}, 0);
	const auto child = parent->createChild("cargo", Frame{Vector3{1, 1, 1}}, 0);
	makeDrawnBox(*child, 0.5F);
	ASSERT_TRUE(child->isFlagEnabled(AbstractEntity::HasRenderable));

	/* Without the simulation, which would let the massive box fall. A drawn node that never moved is placed at its
	 * first cycle, for it has no placement yet. */
	this->runCycles(1, false);
	ASSERT_TRUE(child->hasLastOctreeLocation());
	const auto * before = physicsSectorOf(*child);
	ASSERT_NE(before, nullptr);
	EXPECT_EQ(child->lastOctreeLocation().position, (Vector3{13, 13, 13}));

	/* The parent moves between cycles; the child's own step reports nothing. */
	parent->setPosition({-60, 40, -60}, TransformSpace::World);
	this->runCycles(1, false);

	EXPECT_EQ(child->lastOctreeLocation().position, (Vector3{-59, 41, -59}));
	const auto * after = physicsSectorOf(*child);
	ASSERT_NE(after, nullptr);
	EXPECT_NE(after, before);
	EXPECT_FALSE(holdsWhole(before->box(), child->collisionModel()->getAABB(child->getWorldCoordinates())));

	/* The parent draws nothing: it is never placed. */
	EXPECT_FALSE(parent->hasLastOctreeLocation());
	EXPECT_EQ(parent->octreeLinks().sector< true >(), nullptr);
}

TEST_F(SceneLogicCycleTest, AChangeReHomesANodeOnlyBeyondTheFloatSpacingAtOne)
{
	struct Case
	{
		const char * change;
		std::function< void (Node &) > apply;
		bool rehomed;
	};

	/* The tolerance is 2^-23 (about 1.19e-7) on each component of the position, upward and backward vectors. */
	const std::vector< Case > cases{
		{"move 1e-8", [] (Node & node) { node.moveX(1e-8F, TransformSpace::World); }, false},
		{"move 1e-7", [] (Node & node) { node.moveX(1e-7F, TransformSpace::World); }, false},
		{"move 1e-6", [] (Node & node) { node.moveX(1e-6F, TransformSpace::World); }, true},
		{"move -1e-6", [] (Node & node) { node.moveZ(-1e-6F, TransformSpace::World); }, true},
		{"yaw 1e-8", [] (Node & node) { node.yaw(1e-8F, TransformSpace::Local); }, false},
		{"yaw 1e-6", [] (Node & node) { node.yaw(1e-6F, TransformSpace::Local); }, true},
	};

	/* The cycles run without the simulation, which would let the massive boxes fall. */
	for ( const auto & [change, apply, rehomed] : cases )
	{
		SCOPED_TRACE(change);

		const auto node = m_scene.root()->createChild(change, Frame{}, 0);
		makeDrawnBox(*node, 0.5F);
		this->runCycles(1, false);
		ASSERT_TRUE(node->hasLastOctreeLocation());

		const auto placed = node->lastOctreeLocation();
		const auto frameBefore = node->getWorldCoordinates();
		apply(*node);
		const auto frameAfter = node->getWorldCoordinates();

		/* The change is real: the world frame differs. */
		ASSERT_TRUE(frameAfter.position() != frameBefore.position() || frameAfter.backwardVector() != frameBefore.backwardVector());

		this->runCycles(1, false);

		const auto & now = node->lastOctreeLocation();

		if ( rehomed )
		{
			EXPECT_EQ(now.position, frameAfter.position());
			EXPECT_EQ(now.backward, frameAfter.backwardVector());
		}
		else
		{
			EXPECT_EQ(now.position, placed.position);
			EXPECT_EQ(now.backward, placed.backward);
		}

		node->discard();
		this->runCycles(1, false);
	}
}

TEST_F(SceneLogicCycleTest, AMovedStaticEntityIsReHomedAlthoughItReportsNoMove)
{
	/* One drawn, one that only takes part in physics: both keep their octree place in step with their frame. */
	const auto drawn = m_scene.createStaticEntity("drawn", Frame{Vector3{10, 10, 10}});
	makeDrawnBox(*drawn, 1.0F);

	const auto solid = m_scene.createStaticEntity("solid", Frame{Vector3{-10, 10, 10}});
	const Box box{Vector3::fill(1), Vector3::fill(-1)};
	solid->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(box, true));
	ASSERT_FALSE(solid->isFlagEnabled(AbstractEntity::HasRenderable));

	this->runCycles(1);

	for ( const auto & entity : {drawn, solid} )
	{
		SCOPED_TRACE(entity->name());

		const auto * before = physicsSectorOf(*entity);
		ASSERT_NE(before, nullptr);

		entity->setPosition({70, -70, 70}, TransformSpace::World);
		ASSERT_FALSE(entity->processLogics(m_scene, 99));
		this->runCycles(1);

		EXPECT_EQ(entity->lastOctreeLocation().position, (Vector3{70, -70, 70}));
		const auto * after = physicsSectorOf(*entity);
		ASSERT_NE(after, nullptr);
		EXPECT_NE(after, before);
	}

	/* The drawn one is held by the rendering tree as well. */
	EXPECT_FALSE(m_scene.isOutsideRenderingOctree(drawn));
	EXPECT_NE(drawn->octreeLinks().sector< false >(), nullptr);
}

TEST_F(SceneLogicCycleTest, AStaticEntityMovedOutOfTheCubeGoesToTheOutsideSet)
{
	const auto drawn = m_scene.createStaticEntity("drawn", Frame{Vector3{10, 10, 10}});
	makeDrawnBox(*drawn, 1.0F);
	this->runCycles(1);
	ASSERT_FALSE(m_scene.isOutsideRenderingOctree(drawn));

	drawn->setPosition({500, 0, 0}, TransformSpace::World);
	this->runCycles(1);
	EXPECT_TRUE(m_scene.isOutsideRenderingOctree(drawn));

	drawn->setPosition({0, 0, 0}, TransformSpace::World);
	this->runCycles(1);
	EXPECT_FALSE(m_scene.isOutsideRenderingOctree(drawn));
}

TEST_F(SceneLogicCycleTest, StaticEntitiesThenNodesAreTickedInWalkOrderWhateverTheSimulationSwitch)
{
	for ( const auto & name : {"zeta", "alpha"} )
	{
		this->journalLogics(*m_scene.createStaticEntity(name, Frame{}));
	}

	const auto & root = m_scene.root();
	const auto a = root->createChild("a");
	const auto b = root->createChild("b");
	const auto a1 = a->createChild("a1");

	for ( const auto & node : {root, a, b, a1} )
	{
		this->journalLogics(*node);
	}

	for ( const bool simulation : {true, false} )
	{
		SCOPED_TRACE(simulation ? "simulation on" : "simulation off");
		m_journal.clear();

		this->runCycles(1, simulation);

		/* Name order for the static entities; descending siblings, each followed by its sub-tree; the root is not ticked. */
		EXPECT_EQ(m_journal, (std::vector< std::string >{"alpha", "zeta", "b", "a", "a1"}));
	}

	EXPECT_EQ(root->lifeCycles(), 0U);
	EXPECT_EQ(a1->lifeCycles(), 2U);
}

TEST_F(SceneLogicCycleTest, DiscardedNodesAreSkippedAndTrimmedAtTheEndOfTheWalk)
{
	const auto & root = m_scene.root();
	const auto gone = root->createChild("gone");
	const auto goneChild = gone->createChild("goneChild");
	const auto leaving = root->createChild("leaving");
	const auto orphan = leaving->createChild("orphan");
	const auto stays = root->createChild("stays");

	for ( const auto & node : {gone, goneChild, orphan, stays} )
	{
		this->journalLogics(*node);
	}

	/* Discarding itself during its own step: its children are stacked already and still ticked this cycle. */
	this->journalLogics(*leaving, [&leaving] { leaving->discard(); });

	gone->discard();

	this->runCycles(1);

	EXPECT_EQ(m_journal, (std::vector< std::string >{"stays", "leaving", "orphan"}));
	EXPECT_EQ(gone->lifeCycles(), 0U);
	EXPECT_EQ(goneChild->lifeCycles(), 0U);

	/* Both discarded nodes are gone from the tree at the end of that cycle. */
	EXPECT_EQ(root->children().size(), 1U);
	EXPECT_TRUE(root->children().contains("stays"));
	EXPECT_EQ(m_scene.findNode("orphan"), nullptr);

	m_journal.clear();
	this->runCycles(1);
	EXPECT_EQ(m_journal, (std::vector< std::string >{"stays"}));
}

TEST_F(SceneLogicCycleTest, SuspensionAndWakeupReachStaticEntitiesThenEveryNode)
{
	for ( const auto & name : {"zeta", "alpha"} )
	{
		this->journalLogics(*m_scene.createStaticEntity(name, Frame{}));
	}

	const auto a = m_scene.root()->createChild("a");
	const auto b = m_scene.root()->createChild("b");
	const auto a1 = a->createChild("a1");
	const auto skipped = b->createChild("skipped");

	for ( const auto & node : {a, b, a1, skipped} )
	{
		this->journalLogics(*node);
	}

	/* A discarded node is no longer part of the walk. */
	skipped->discard();

	m_scene.suspendAllEntities();
	EXPECT_EQ(m_journal, (std::vector< std::string >{"suspend Probe of alpha", "suspend Probe of zeta", "suspend Probe of b", "suspend Probe of a", "suspend Probe of a1"}));

	m_journal.clear();
	m_scene.wakeupAllEntities();
	EXPECT_EQ(m_journal, (std::vector< std::string >{"wakeup Probe of alpha", "wakeup Probe of zeta", "wakeup Probe of b", "wakeup Probe of a", "wakeup Probe of a1"}));

	/* Neither touches the clock. */
	EXPECT_EQ(m_scene.cycle(), 0U);
}
