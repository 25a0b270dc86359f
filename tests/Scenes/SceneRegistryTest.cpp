#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::Node;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;

namespace
{
	class SceneRegistryTest : public testing::Test
	{
		protected:

			Scenes::Scene m_scene{Tests::makeScene("Registry", 1000.0F)};
			Tests::TraceCapture m_traces;
	};
}

TEST_F(SceneRegistryTest, FindNodeWalksTheTreeInCrawlerOrderAndNeverAnswersTheRoot)
{
	const auto a = m_scene.root()->createChild("a");
	const auto b = m_scene.root()->createChild("b");
	const auto underA = a->createChild("twin");
	const auto underB = b->createChild("twin");

	EXPECT_EQ(m_scene.findNode("root"), nullptr);
	EXPECT_EQ(m_scene.findNode("absent"), nullptr);
	EXPECT_EQ(m_scene.findNode("a"), a);
	/* The walk takes "b" before "a". */
	EXPECT_EQ(m_scene.findNode("twin"), underB);

	b->discard();
	EXPECT_EQ(m_scene.findNode("twin"), underA);
}

TEST_F(SceneRegistryTest, ResetNodeTreeEmptiesTheTreeAndKeepsTheRoot)
{
	const auto child = m_scene.root()->createChild("child");
	child->createChild("grandchild");
	Tests::linkRecorder(*m_scene.root(), "onRoot");
	const auto root = m_scene.root();

	m_scene.resetNodeTree();

	EXPECT_EQ(m_scene.root(), root);
	EXPECT_FALSE(root->hasChildren());
	EXPECT_EQ(root->componentCount(), 0U);
	EXPECT_FALSE(child->hasChildren());
	EXPECT_EQ(m_scene.getNodeStatistics().count, 0U);
}

TEST_F(SceneRegistryTest, ATakenStaticEntityNameKeepsTheFirstEntity)
{
	const auto first = m_scene.createStaticEntity("prop", Frame{Vector3{1, 0, 0}});
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(m_scene.isObserving(first.get()));
	EXPECT_EQ(first->birthTime(), m_scene.lifetimeMS());
	EXPECT_EQ(first->weak_from_this().lock(), first);

	EXPECT_EQ(m_scene.createStaticEntity("prop", Frame{Vector3{2, 0, 0}}), nullptr);

	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Scene", "A static entity named 'prop' is already in the scene 'Registry' ! The new one is DISCARDED — name it differently."), 1U);
	EXPECT_EQ(m_scene.findStaticEntity("prop"), first);
	EXPECT_EQ(m_scene.staticEntityCount(), 1U);
	EXPECT_EQ(first->getWorldCoordinates().position(), (Vector3{1, 0, 0}));
}

/* The registry's index holds its own entries in name order after each kind of change: a change it missed would leave
 * an entry out, or one the registry has freed. */
TEST_F(SceneRegistryTest, TheStaticEntityIndexFollowsTheRegistryThroughEachChange)
{
	struct Step
	{
		const char * label;
		std::function< void () > change;
		std::vector< std::string > names;
	};

	const std::vector< Step > steps{
		{"created out of order", [&] { for ( const char * name : {"Rock", "Crate", "Tree", "Bench"} ) { ASSERT_NE(m_scene.createStaticEntity(name, Frame{}), nullptr); } }, {"Bench", "Crate", "Rock", "Tree"}},
		{"a taken name refused", [&] { EXPECT_EQ(m_scene.createStaticEntity("Rock", Frame{}), nullptr); }, {"Bench", "Crate", "Rock", "Tree"}},
		{"the first removed", [&] { ASSERT_TRUE(m_scene.removeStaticEntity("Bench")); }, {"Crate", "Rock", "Tree"}},
		{"the last removed", [&] { ASSERT_TRUE(m_scene.removeStaticEntity("Tree")); }, {"Crate", "Rock"}},
		{"an unknown name removed", [&] { EXPECT_FALSE(m_scene.removeStaticEntity("Lamp")); }, {"Crate", "Rock"}},
		{"created between", [&] { ASSERT_NE(m_scene.createStaticEntity("Lamp", Frame{}), nullptr); }, {"Crate", "Lamp", "Rock"}},
	};

	for ( const auto & [label, change, names] : steps )
	{
		change();
		std::vector< const Scenes::StaticEntity * > registry;
		m_scene.forEachStaticEntity([&registry] (const std::shared_ptr< Scenes::StaticEntity > & entity) { registry.push_back(entity.get()); });

		std::vector< std::string > indexedNames;
		std::vector< const Scenes::StaticEntity * > indexed;
		m_scene.withStaticEntitiesInOrder([&] (const auto & entries) {
			entries.forEach([&] (const auto & held) {
				indexedNames.emplace_back(held.name());
				indexed.push_back(held.object());
				EXPECT_EQ(held.entry().first, held.name()) << label;
				EXPECT_EQ(held.entry().second.get(), held.object()) << label;
			});
		});

		EXPECT_EQ(indexedNames, names) << label;
		EXPECT_EQ(indexed, registry) << label;
	}
}

TEST_F(SceneRegistryTest, RemovingAStaticEntityClearsItsComponentsAndStopsObservingIt)
{
	const auto entity = m_scene.createStaticEntity("prop", Frame{});
	Tests::linkRecorder(*entity, "component");
	m_traces.clear();

	EXPECT_FALSE(m_scene.removeStaticEntity("absent"));
	EXPECT_TRUE(m_traces.entries().empty());

	EXPECT_TRUE(m_scene.removeStaticEntity("prop"));

	EXPECT_EQ(m_scene.findStaticEntity("prop"), nullptr);
	EXPECT_EQ(entity->componentCount(), 0U);
	EXPECT_FALSE(m_scene.isObserving(entity.get()));

	/* The name is free again. */
	EXPECT_NE(m_scene.createStaticEntity("prop", Frame{}), nullptr);
}

TEST_F(SceneRegistryTest, StatisticsOfASceneWithOnlyItsRoot)
{
	EXPECT_EQ(m_scene.getNodeSystemStatistics(false), "Node system: \nNode count: 0\nNode depth: 0\n");
	EXPECT_EQ(m_scene.getStaticEntitySystemStatistics(true), "Static entity system: \nNo static entity !\n");
}

TEST_F(SceneRegistryTest, NodeSystemStatisticsListTheTreeInWalkOrderWithComponents)
{
	const auto ship = m_scene.root()->createChild("ship", Frame{Vector3{1, 2, 3}}, 0);
	const auto turret = ship->createChild("turret", Frame{Vector3{0, 1, 0}}, 0);
	m_scene.root()->createChild("anchor");
	Tests::linkRecorder(*turret, "gun");
	Tests::linkRecorder(*turret, "sight");

	const auto statistics = m_scene.getNodeStatistics();
	EXPECT_EQ(statistics.count, 3U);
	EXPECT_EQ(statistics.depth, 1U);

	EXPECT_EQ(m_scene.getNodeSystemStatistics(true),
		"Node system: \n"
		"Node count: 3\n"
		"Node depth: 1\n"
		"[Node:root][Location: Vector3([      0.00000000,       0.00000000,       0.00000000]), direction: Vector3([     -0.00000000,      -0.00000000,      -1.00000000])] (Empty node)\n"
		"[Node:ship][Location: Vector3([      1.00000000,       2.00000000,       3.00000000]), direction: Vector3([     -0.00000000,      -0.00000000,      -1.00000000])] (Empty node)\n"
		"  [Node:turret][Location: Vector3([      1.00000000,       3.00000000,       3.00000000]), direction: Vector3([     -0.00000000,      -0.00000000,      -1.00000000])] \n"
		"   {Recorder:gun}\n"
		"   {Recorder:sight}\n"
		"[Node:anchor][Location: Vector3([      0.00000000,       0.00000000,       0.00000000]), direction: Vector3([     -0.00000000,      -0.00000000,      -1.00000000])] (Empty node)\n");
}

TEST_F(SceneRegistryTest, StaticEntityStatisticsListTheEntitiesInNameOrder)
{
	const auto zebra = m_scene.createStaticEntity("zebra", Frame{Vector3{5, 0, 0}});
	m_scene.createStaticEntity("ant", Frame{});
	Tests::linkRecorder(*zebra, "stripes");

	EXPECT_EQ(m_scene.getStaticEntitySystemStatistics(false), "Static entity system: \nStatic entity count: 2\n");
	EXPECT_EQ(m_scene.getStaticEntitySystemStatistics(true),
		"Static entity system: \n"
		"Static entity count: 2\n"
		"[Static entity #0:ant][Location: Vector3([      0.00000000,       0.00000000,       0.00000000]), direction: Vector3([     -0.00000000,      -0.00000000,      -1.00000000])] (Empty static entity)\n"
		"[Static entity #1:zebra][Location: Vector3([      5.00000000,       0.00000000,       0.00000000]), direction: Vector3([     -0.00000000,      -0.00000000,      -1.00000000])] \n"
		"   {Recorder:stripes}\n");
}

TEST_F(SceneRegistryTest, EntitiesAreNumberedInCreationOrderAcrossTreeAndRegistry)
{
	const auto first = m_scene.root()->createChild("first");
	const auto second = m_scene.createStaticEntity("second", Frame{});
	const auto third = first->createChild("third");

	EXPECT_LT(m_scene.root()->creationNumber(), first->creationNumber());
	EXPECT_LT(first->creationNumber(), second->creationNumber());
	EXPECT_LT(second->creationNumber(), third->creationNumber());
}
